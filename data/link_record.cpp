// Encoding and decoding of LinkCode: the elements of a LinkRecord written in
// a fixed order (key source, flags, fit mode, descriptor, key, field,
// sub-field, price style), each only when it carries something, and read
// back in any order with every length checked against what remains.
#include "data/link_record.h"

#include <cstring>

#include "support/encodings.h"
#include "support/host_interface.h"

namespace {

// Longest decimal text a number element may carry.
constexpr int32_t kMaxNumberText = 15;
// A text of 255 units needs at most three UTF-8 bytes per unit.
constexpr int32_t kMaxTextBytes = 3 * 255;

struct CodeWriter {
  uint8_t* out;
  int32_t room;  // bytes left
  int32_t used;
};

// Units before the terminator, never past the capacity.
int32_t BoundedLength(const UChar* text, int32_t capacity) {
  int32_t n = 0;
  while (n < capacity - 1 && text[n] != 0) n++;
  return n;
}

// A lone surrogate would be written as bytes no UTF-8 reader accepts, and
// the link could never be read back: such a text counts as unconvertible.
bool HasLoneSurrogate(const UChar* text, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    int32_t u = UCharCode(text[i]);
    if (u >= 0xD800 && u <= 0xDBFF) {
      int32_t next = i + 1 < n ? UCharCode(text[i + 1]) : 0;
      if (next < 0xDC00 || next > 0xDFFF) return true;
      i++;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// Writes kind, tag, the length in `digits` decimal digits and the content,
// when the whole element fits the room left.
bool PutElement(CodeWriter* w, uint8_t kind, uint8_t tag, int32_t digits, const uint8_t* content,
                int32_t n) {
  int32_t size = 2 + digits + n;
  if (size > w->room) return false;
  uint8_t* p = w->out + w->used;
  *p++ = kind;
  *p++ = tag;
  int32_t value = n;
  for (int32_t i = digits - 1; i >= 0; i--) {
    p[i] = (uint8_t)('0' + value % 10);
    value /= 10;
  }
  p += digits;
  if (n > 0) memcpy(p, content, (size_t)n);
  w->used += size;
  w->room -= size;
  return true;
}

bool PutNumber(CodeWriter* w, uint8_t tag, int32_t value) {
  if (value >= 1 && value <= 9) {
    uint8_t digit = (uint8_t)('0' + value);
    return PutElement(w, 'D', tag, 0, &digit, 1);
  }
  uint8_t text[12];
  int32_t n = 0;
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  uint8_t reversed[10];
  int32_t k = 0;
  do {
    reversed[k++] = (uint8_t)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[n++] = '-';
  while (k > 0) text[n++] = reversed[--k];
  if (n < 10) return PutElement(w, 'N', tag, 1, text, n);
  return PutElement(w, 'M', tag, 2, text, n);
}

// Empty texts write nothing and succeed.
bool PutText(CodeWriter* w, uint8_t tag, const UChar* text, int32_t capacity) {
  int32_t units = BoundedLength(text, capacity);
  if (units == 0) return true;
  if (HasLoneSurrogate(text, units)) return false;
  uint8_t bytes[kMaxTextBytes + 1];
  int32_t n = kMaxTextBytes + 1;
  if (!ConvertFromUnicode(text, units, TEXTENC_UTF8, bytes, &n)) return false;
  int32_t digits = n < 10 ? 1 : n < 100 ? 2 : 3;
  uint8_t kind = n < 10 ? 'Z' : n < 100 ? 'Y' : 'X';
  return PutElement(w, kind, tag, digits, bytes, n);
}

// The field a text tag fills, with its capacity; null for tags the record
// has no field for.
UChar* TextField(LinkRecord* link, uint8_t tag, int32_t* outCapacity) {
  switch (tag) {
    case 'D':
      *outCapacity = kLinkDescriptorNameUnits;
      return link->dataDescriptorName;
    case 'K':
      *outCapacity = kLinkKeyUnits;
      return link->key;
    case 'F':
      *outCapacity = kLinkFieldNameUnits;
      return link->fieldName;
    case 'S':
      *outCapacity = kLinkPriceStyleUnits;
      return link->priceStyleName;
    default:
      return nullptr;
  }
}

// Stores a number under its tag; false when the value is outside what the
// field can hold.
bool SetNumber(LinkRecord* link, uint8_t tag, int32_t value) {
  switch (tag) {
    case 'E':
      if (value < KEY_FROM_LINK || value > KEY_FROM_CONTENTS) return false;
      link->keySource = value;
      return true;
    case 'C':
      if (value < FIT_AS_IS || value > FIT_WIDTH_BOX_TO_HEIGHT) return false;
      link->fitMode = value;
      return true;
    case '#':
      link->subFieldIndex = value;
      return true;
    default:
      return true;
  }
}

void SetFlag(LinkRecord* link, uint8_t tag) {
  switch (tag) {
    case 'P': link->flags |= LINK_FLAG_PRICE; break;
    case 'T': link->flags |= LINK_FLAG_TAGGED; break;
    case 'U': link->flags |= LINK_FLAG_NOQUOTES; break;
    case 'O': link->flags |= LINK_FLAG_O; break;
    default: break;
  }
}

// Length digits of an element: 1, 2 or 3 after the tag; 0 for kinds without
// a length, -1 for unknown kinds.
int32_t LengthDigits(uint8_t kind) {
  switch (kind) {
    case 'B':
    case 'D': return 0;
    case 'N':
    case 'T':
    case 'Z': return 1;
    case 'M':
    case 'U':
    case 'Y': return 2;
    case 'S':
    case 'X': return 3;
    default: return -1;
  }
}

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

void ClearLinkRecord(LinkRecord* link) { memset(link, 0, sizeof *link); }

int16_t EncodeLinkRecord(const LinkRecord* link, uint8_t* out, int32_t room, int32_t* outLength) {
  *outLength = 0;
  CodeWriter w{out, room < 0 ? 0 : room, 0};
  if (link->keySource != 0 && !PutNumber(&w, 'E', link->keySource)) return 0;
  static const struct {
    uint8_t flag;
    uint8_t letter;
  } kFlags[] = {{LINK_FLAG_PRICE, 'P'}, {LINK_FLAG_TAGGED, 'T'}, {LINK_FLAG_NOQUOTES, 'U'},
                {LINK_FLAG_O, 'O'}};
  for (const auto& f : kFlags) {
    if ((link->flags & f.flag) && !PutElement(&w, 'B', f.letter, 0, nullptr, 0)) return 0;
  }
  if (link->fitMode != 0 && !PutNumber(&w, 'C', link->fitMode)) return 0;
  if (!PutText(&w, 'D', link->dataDescriptorName, kLinkDescriptorNameUnits)) return 0;
  if (!PutText(&w, 'K', link->key, kLinkKeyUnits)) return 0;
  if (!PutText(&w, 'F', link->fieldName, kLinkFieldNameUnits)) return 0;
  if (link->subFieldIndex != 0 && !PutNumber(&w, '#', link->subFieldIndex)) return 0;
  if (!PutText(&w, 'S', link->priceStyleName, kLinkPriceStyleUnits)) return 0;
  *outLength = w.used;
  return 1;
}

int16_t DecodeLinkRecord(const uint8_t* code, int32_t length, LinkRecord* link) {
  ClearLinkRecord(link);
  if (length > kMaxLinkCodeBytes) length = kMaxLinkCodeBytes;
  int32_t pos = 0;
  while (pos < length) {
    int32_t remain = length - pos;
    if (remain < 2) return 0;
    uint8_t kind = code[pos];
    uint8_t tag = code[pos + 1];
    int32_t digits = LengthDigits(kind);
    if (digits < 0) return 0;
    if (kind == 'B') {
      SetFlag(link, tag);
      pos += 2;
      continue;
    }
    if (kind == 'D') {
      if (remain < 3 || !IsDigit(code[pos + 2])) return 0;
      if (!SetNumber(link, tag, code[pos + 2] - '0')) return 0;
      pos += 3;
      continue;
    }
    if (remain < 2 + digits) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < digits; i++) {
      uint8_t b = code[pos + 2 + i];
      if (!IsDigit(b)) return 0;
      n = n * 10 + (b - '0');
    }
    if (n > remain - 2 - digits) return 0;
    const uint8_t* content = code + pos + 2 + digits;
    pos += 2 + digits + n;

    if (kind == 'N' || kind == 'M') {
      if (n > kMaxNumberText) return 0;
      char text[kMaxNumberText];
      if (n > 0) memcpy(text, content, (size_t)n);
      int32_t value = 0;
      if (HostStringToNumber(text, n, &value) != 0) return 0;
      if (!SetNumber(link, tag, value)) return 0;
      continue;
    }

    int32_t capacity = 0;
    UChar* field = TextField(link, tag, &capacity);
    if (!field) continue;
    TextEncoding encoding = (kind == 'Z' || kind == 'Y' || kind == 'X') ? TEXTENC_UTF8
                                                                         : TEXTENC_WINDOWS_LATIN;
    // Converted aside, so a text that fails leaves the field as it was.
    UChar units[kLinkKeyUnits];
    int32_t room = capacity - 1;
    if (n > 0 && !ConvertToUnicode(content, n, encoding, units, &room)) return 0;
    if (n == 0) room = 0;
    memcpy(field, units, (size_t)room * sizeof(UChar));
    field[room] = 0;
  }
  return 1;
}
