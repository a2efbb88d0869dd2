// Putting what the reader read into a host story: text runs with their
// character record, the current character and paragraph attributes (only
// what differs from what was applied last), the items its item tags
// describe, and index entries through the host's optional index service.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "tags/tag_reader.h"

extern int32_t gIndexComponent;
extern HostHandle gHostIndexService;
extern int16_t gIndexAvailable;

// Once at start-up.
void LinkIndexComponent(void);

// The host's error, if any (the position then stays where it was).
[[nodiscard]] OSErr InsertTextRun(TagReaderState* state, HostStory story, bool applyParagraph,
                                  bool withoutAttributes, int32_t* ioPosition, int32_t count, const UChar* units);
void ApplyCharAttributes(TagReaderState* state, HostStory story, bool applyParagraph, bool skipPageNumber);
void ApplyParagraphAttributes(TagReaderState* state, HostStory story);
// Anchors the item the last item tag described at *ioPosition, in the
// current character attributes, and moves the position past it; the apply
// caches are stale afterwards. The item takes no picture here: its path
// comes from data and is for the client to look up. The host's error.
[[nodiscard]] OSErr InsertSpecItem(TagReaderState* state, HostStory story, int32_t* ioPosition, HostItem* outItem);
// Places a picture just imported into box as the item description asks:
// the box fitted to it first when any fit is asked for (no larger than the
// box is), then the picture fitted by the description's mode. The fitting
// result (FIT_DONE when no fit was asked for); FIT_NO_CONTENT and results
// other than FIT_NO_FIT leave the picture as it came in.
[[nodiscard]] int16_t FitSpecPicture(const TagReaderState* state, HostItem box);
// True when the index service put units into the text (the position moved
// past them).
bool InsertIndexRangeEntry(TagReaderState* state, HostStory story, int32_t* ioPosition);
bool InsertIndexPointEntry(TagReaderState* state, HostStory story, int32_t* ioPosition);
// Whether two tab lists hold the same stops: counts, handles and the stops'
// bytes over count x stop size (never past the smaller handle).
bool SameTabList(const uint8_t* a, const uint8_t* b);
