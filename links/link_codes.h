// The stored forms of a link and the reading of their codes: the marker and
// box data kinds, the host's marker queries, and decoding the LinkCode of a
// box or of a selection link's end marker (nothing resolved: key sources are
// the key resolution's).
#pragma once
#include <cstdint>

#include "data/link_record.h"
#include "support/host_types.h"

constexpr FourCharCode MARKER_LINK_START = 0x41495044;  // "DPIA"
constexpr FourCharCode MARKER_LINK_END = 0x41495024;    // "$PIA"
constexpr FourCharCode DATA_BOX_LINK = 0x64504941;      // "AIPd"
constexpr FourCharCode DATA_BOX_SKIP = 0x41495043;      // "CPIA"

// The spacer: a zero-width space, or character 29 of the host-6 build's text.
constexpr int32_t kLinkSpacerCode = VY_HOST == 6 ? 29 : 0x200B;

// Host wrappers. The value the run-end query delivers, -1 when none.
int32_t GetTextMarkerValue(HostStory story, int32_t position, int32_t mode, int16_t selector);
// direction 1 forward to limit, 0 backward to limit; on success *ioPosition
// is the marker's position and *outData its data length.
bool FindTextMarker(HostStory story, int32_t* ioPosition, int16_t direction, FourCharCode kind,
                    int32_t* outData, int32_t limit);

// The link code a box carries as its data "AIPd": 1 when decoded. Box
// data is outside input: a code longer than any link can be is no link.
int16_t ReadBoxLinkCode(LinkRecord* outLink, HostItem box);
// The code of a selection link whose end marker's data is [codeStart, runEnd).
int16_t ReadTextLinkRecord(LinkRecord* outLink, HostStory story, int32_t codeStart, int32_t runEnd);
