// A link in memory (LinkRecord) and in its coded form (LinkCode), the byte
// string that box data, text markers and link tags store. A code is a run of
// elements, each a kind byte and a tag byte, then for most kinds length
// digits and content: B flag; D one-digit number; N/M number as decimal
// text with 1/2 length digits; Z/Y/X UTF-8 text with 1/2/3 length digits;
// T/U/S Windows Latin text (read only) with 1/2/3 length digits.
#pragma once
#include <cstdint>

#include "support/ustr.h"

enum : uint8_t {
  LINK_FLAG_PRICE = 0x01,
  LINK_FLAG_TAGGED = 0x02,
  LINK_FLAG_NOQUOTES = 0x04,
  LINK_FLAG_O = 0x08,
};

// Where a link takes its key from.
enum : int32_t {
  KEY_FROM_LINK = 0,
  KEY_FROM_GROUP = 1,
  KEY_FROM_TEXT_BEFORE = 2,
  KEY_FROM_TEXT_AFTER = 3,
  KEY_FROM_CONTENTS = 4,
};

// How a linked picture is fitted to its box; the values between the two
// ends belong to the picture import.
enum : int32_t {
  FIT_AS_IS = 0,
  FIT_WIDTH_BOX_TO_HEIGHT = 7,
};

// Capacities in UTF-16 units, the terminator included.
constexpr int32_t kLinkDescriptorNameUnits = 256;
constexpr int32_t kLinkKeyUnits = 256;
constexpr int32_t kLinkFieldNameUnits = 64;
constexpr int32_t kLinkPriceStyleUnits = 64;

// The longest LinkCode: the room every encoder caller gives, and the most
// any link storage (text link or box link) reads back.
constexpr int32_t kMaxLinkCodeBytes = 2048;

struct LinkRecord {
  UChar dataDescriptorName[kLinkDescriptorNameUnits];
  uint8_t flags;
  UChar key[kLinkKeyUnits];
  UChar fieldName[kLinkFieldNameUnits];
  int32_t subFieldIndex;  // 0 = the whole field
  int32_t keySource;      // KEY_FROM_LINK .. KEY_FROM_CONTENTS
  int32_t fitMode;        // FIT_AS_IS .. FIT_WIDTH_BOX_TO_HEIGHT
  UChar priceStyleName[kLinkPriceStyleUnits];
};

void ClearLinkRecord(LinkRecord* link);

// 1 and the code's byte length, or 0 when the room is too small or a text
// cannot be converted.
[[nodiscard]] int16_t EncodeLinkRecord(const LinkRecord* link, uint8_t* out, int32_t room, int32_t* outLength);

// 1, or 0 when the code is malformed or a text does not fit its field. The
// record is cleared first; on failure it keeps what came before the fault.
// Codes are outside input: every length and value is checked, and no more
// than kMaxLinkCodeBytes of a longer code is looked at.
[[nodiscard]] int16_t DecodeLinkRecord(const uint8_t* code, int32_t length, LinkRecord* link);
