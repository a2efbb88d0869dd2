// Where links live in a document. A box link is the box's data "AIPd",
// holding the LinkCode. A selection link is two text markers around the
// linked text, "DPIA" in front and "$PIA" after it, the end marker
// carrying the LinkCode as its data; a spacer may stand inside each end:
//   S start marker | S+1 spacer? | linked text | E-1 spacer? | E end marker | E+1 .. R-1 code
// The link text is [S+1, E), the link's extent [S, R).
#pragma once
#include <cstdint>

#include "data/link_record.h"
#include "links/link_codes.h"
#include "support/host_types.h"

struct DataDescriptor;

// What a link writer did to the spacers; positions after the link start
// move by +1 for inserted, -1 for removed, 0 otherwise.
enum : int32_t {
  SPACER_CHANGE_NONE = 0,
  SPACER_CHANGE_INSERTED = 1,
  SPACER_CHANGE_REMOVED = 2,
  SPACER_CHANGE_BOTH = 3,
};

// Box links.
int16_t ReadBoxLink(LinkRecord* outLink, int16_t* outKeyFromOther, int16_t keepBraces, HostItem box,
                    int16_t noKey);
int16_t WriteBoxLink(const LinkRecord* link, int16_t selectAll, HostItem box);
int16_t RemoveBoxLink(HostItem box);

// Selection links.
int16_t FindTextLinkAroundSelection(HostItem box, HostStory* outStory, int32_t* outStart, int32_t* outEnd,
                                    int32_t* outCodeStart, int32_t* outRunEnd, int16_t* outPartial);
int16_t HasTextLinkStart(HostItem box);
int16_t ReadTextLinkAtSelection(LinkRecord* outLink, int16_t* outPartial, int32_t* outStart,
                                int32_t* outRunEnd, int16_t keepBraces, HostItem box,
                                int16_t* outKeyFromOther);
// [*ioStart, *ioEnd) is the range to link; on return S and R of the link.
int16_t WriteTextLinkMarkers(HostStory story, int32_t* ioStart, int32_t* ioEnd, const LinkRecord* link,
                             const DataDescriptor* descriptor, int32_t* outChange);
int16_t WriteTextLinkAtSelection(int32_t* outStart, int32_t* outEnd, const LinkRecord* link,
                                 int16_t selectWholeLink, const DataDescriptor* descriptor, HostItem box);
int16_t RemoveTextLinks(HostItem box, int16_t all);
int16_t RemoveAllTextLinks(HostItem box);
// ioChange may be null.
void InsertLinkSpacers(int32_t start, int32_t* ioEnd, HostStory story, int32_t* ioChange);
void RemoveLinkSpacers(HostStory story, int32_t start, int32_t* ioEnd, int32_t* outChange);

// Whether the unit at position is a spacer; a unit that cannot be read is none.
bool IsLinkSpacerAt(HostStory story, int32_t position);
// The link text [textStart, textEnd) without its spacers; never inverted:
// a text that is a single spacer gives an empty range.
void LinkTextWithoutSpacers(HostStory story, int32_t textStart, int32_t textEnd, int32_t* outStart,
                            int32_t* outEnd);
