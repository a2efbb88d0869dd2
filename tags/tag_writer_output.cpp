// The writer's output forms: tag framing and argument separators, numbers,
// measurements, colours and strings, the story characters with their
// escapes, the private-data tag and the page-number characters.
#include <array>
#include <cstring>

#include "support/encodings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/tag_writer.h"

namespace {

constexpr int16_t kMeasureUnitBase = 10000;

void Put(TagWriter* writer, int32_t c) { WriteStreamChar(writer->stream, c); }

// By code point: strings reach here as code points in every build.
bool IsTypographicQuote(int32_t c) { return c == 0x201C || c == 0x201D; }

// A character of a string argument. The reader reads a backslash and the
// next character as that character, so the escape also covers the curly
// quotes, which would end a quoted string. A character the stream cannot
// carry is written as "\#U" and six digits: inside an argument the tag form
// "<\#U...>" would be read as its own characters, and a shorter code would
// take in a hexadecimal digit that follows it.
void PutStringChar(TagWriter* writer, int32_t c, bool quote, bool escape) {
  if (c < 0x20) return;
  if (escape && (c == '"' || c == '\\' || IsTypographicQuote(c) ||
                 (!quote && (c == ':' || c == '>' || c == '=')))) {
    Put(writer, '\\');
  }
  TextStream* stream = writer->stream;
  // The host-6 stream takes the build's Windows Latin bytes.
  if constexpr (kHostVersion == 6) {
    int32_t byte = c >= 0x80 ? EncodeWinLatinChar(c) : -1;
    if (byte >= 0) c = byte;
  }
  if (c < 0x80 || CanStreamEncodeChar(c, stream)) {
    Put(writer, c);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  WriteAscii(writer, "\\#U");
  for (int shift = 20; shift >= 0; shift -= 4) Put(writer, kHex[(c >> shift) & 0xF]);
}

// The code point of a Windows Latin byte; 0 when the byte has none.
int32_t WinLatinCodePoint(uint8_t byte) {
  if (byte < 0x80) return byte;
  if constexpr (kHostVersion == 6) return DecodeWinLatinByte(byte);
  UChar unit = 0;
  int32_t room = 1;
  if (!ConvertToUnicode(&byte, 1, TEXTENC_WINDOWS_LATIN, &unit, &room) || room != 1) return 0;
  return UCharCode(unit);
}

void WriteEscape(TagWriter* writer, const char* escape) {
  OpenTagItem(writer);
  Put(writer, '\\');
  WriteAscii(writer, escape);
  CloseTagItem(writer);
}

// A column or box break: the escape, then the tag syntax's line continuation.
void WriteBreakEscape(TagWriter* writer, char letter) {
  OpenTagItem(writer);
  Put(writer, '\\');
  Put(writer, letter);
  Put(writer, ':');
  Put(writer, 0x0D);
  CloseTagItem(writer);
}

// "\!" and the letter for no-break runs, "\" and the letter otherwise.
void WriteBreakableEscape(TagWriter* writer, char letter, bool noBreak) {
  char escape[3] = {noBreak ? '!' : letter, noBreak ? letter : '\0', '\0'};
  WriteEscape(writer, escape);
}

// The units both tables write alike; false for any other.
bool WriteCommonUnit(TagWriter* writer, int32_t u, bool noBreak) {
  switch (u) {
    case 0x07: WriteEscape(writer, "n"); return true;
    case 0x09:
      if (noBreak) WriteEscape(writer, "t");
      else Put(writer, 0x09);
      return true;
    case 0x0B: WriteBreakEscape(writer, 'c'); return true;
    case 0x0C: WriteBreakEscape(writer, 'b'); return true;
    case 0x0D: Put(writer, 0x0D); return true;
    case 0x1D: WriteEscape(writer, "d"); return true;
    case 0x1E: WriteEscape(writer, "i"); return true;
    case 0x20:
      if (noBreak) WriteEscape(writer, "!s");
      else Put(writer, 0x20);
      return true;
    case 0x2D:
      if (noBreak) WriteEscape(writer, "!-");
      else Put(writer, 0x2D);
      return true;
    case 0x3C: WriteEscape(writer, "<"); return true;
    case 0x3E: WriteEscape(writer, ">"); return true;
    case 0x40: WriteEscape(writer, "@"); return true;
    case 0x5C: WriteEscape(writer, "\\"); return true;
    default: return false;
  }
}

#if VY_HOST != 6
// What an ASCII unit of story text is: written as it is, written as it is
// unless the run is no-break (space, hyphen), or escaped or dropped.
enum : uint8_t { kAsciiPlain = 1, kAsciiBreakable = 2 };
constexpr auto kAsciiKinds = [] {
  std::array<uint8_t, 0x80> kinds{};
  for (int u = 0x21; u < 0x7F; u++) kinds[u] = kAsciiPlain;
  for (int u : {'<', '>', '@', '\\'}) kinds[u] = 0;
  kinds[' '] = kinds['-'] = kAsciiBreakable;
  return kinds;
}();

// A unit from 0x80 up that a UTF-16 stream takes as it is.
bool IsPlainWideUnit(int32_t u) {
  return u != 0xAD && (u < 0x2002 || u > 0x200B) && u != 0x2014 && u != 0x2060;
}

bool IsUtf16(const TextStream* stream) {
  return stream->encoding == TEXTENC_UTF16LE || stream->encoding == TEXTENC_UTF16BE;
}

// One unit of story text by the escape table of the 16-bit builds; next is
// the unit after it (0 at the end), which pairs a high surrogate. The count
// of units taken.
int32_t WriteStoryUnit(TagWriter* writer, int32_t u, int32_t next, bool noBreak) {
  static const char kSpaceLetters[] = "em5$^8p[{z";  // U+2002 to U+200B
  if (WriteCommonUnit(writer, u, noBreak)) return 1;
  switch (u) {
    case 0x0F: WriteBreakableEscape(writer, 'f', noBreak); return 1;
    case 0xAD: WriteBreakableEscape(writer, 'h', noBreak); return 1;
    case 0x2014: WriteBreakableEscape(writer, '_', noBreak); return 1;
    case 0x2060: WriteBreakableEscape(writer, 'j', noBreak); return 1;
    default: break;
  }
  if (u >= 0x2002 && u <= 0x200B) {
    WriteBreakableEscape(writer, kSpaceLetters[u - 0x2002], noBreak);
    return 1;
  }
  if (u < 0x20 || u == 0x7F) return 1;
  // A pair goes out as one code point where the stream is not UTF-16: its
  // halves escaped one by one would come back as two replacement marks.
  if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF &&
      !IsUtf16(writer->stream)) {
    (void)WriteUnicodeChar(writer->stream, (u - 0xD800) * 0x400 + (next - 0xDC00) + 0x10000);  // errors stay in the stream
    return 2;
  }
  if (IsUtf16(writer->stream)) Put(writer, u);
  else (void)WriteUnicodeChar(writer->stream, u);  // errors stay in the stream
  return 1;
}
#else
// One byte of host-6 story text (Windows Latin) by its escape table.
int32_t WriteStoryUnit(TagWriter* writer, int32_t b, int32_t next, bool noBreak) {
  if (WriteCommonUnit(writer, b, noBreak)) return 1;
  switch (b) {
    case 0x0F: WriteBreakableEscape(writer, 'q', noBreak); return 1;
    case 0x10: WriteBreakableEscape(writer, 'p', noBreak); return 1;
    case 0x1F: WriteBreakableEscape(writer, 'h', noBreak); return 1;
    case 0x97: WriteBreakableEscape(writer, 'm', noBreak); return 1;
    case 0xA0: WriteBreakableEscape(writer, 'f', noBreak); return 1;
    default: break;
  }
  if (b < 0x20 || b == 0x7F) return 1;
  (void)WriteChar(writer->stream, (uint8_t)b);  // errors stay in the stream
  return 1;
}
#endif

}  // namespace

// ---- framing ---------------------------------------------------------------------

void OpenTagItem(TagWriter* writer) {
  if (!writer->combineTags || !writer->tagOpen) {
    Put(writer, '<');
    writer->tagOpen = 1;
  }
}

void CloseTagItem(TagWriter* writer) {
  if (!writer->combineTags) Put(writer, '>');
}

void BeginCombinedTags(TagWriter* writer, bool combine) {
  writer->tagOpen = 0;
  writer->combineTags = combine ? 1 : 0;
}

void EndCombinedTags(TagWriter* writer) {
  if (writer->combineTags && writer->tagOpen) Put(writer, '>');
  writer->tagOpen = 0;
  writer->combineTags = 0;
}

void BeginTagArguments(TagWriter* writer, const char* name) {
  writer->argCount = 0;
  WriteAscii(writer, name);
  Put(writer, '(');
}

void NextTagArgument(TagWriter* writer) {
  if (++writer->argCount > 1) Put(writer, ',');
}

void EndTagArguments(TagWriter* writer) { Put(writer, ')'); }

void WriteAscii(TagWriter* writer, const char* text) {
  for (; *text; text++) Put(writer, (uint8_t)*text);
}

// ---- characters and strings ----------------------------------------------------------

int32_t WriteChar(TextStream* stream, uint8_t byte) {
  if (byte < 0x80) {
    WriteStreamChar(stream, byte);
  } else {
    int32_t c = WinLatinCodePoint(byte);
    if (c == 0) WriteStreamChar(stream, '?');
    else (void)WriteUnicodeChar(stream, c);  // the error is read below
  }
  return stream->error != 0 && stream->error != kEofErr ? -1 : byte;
}

void WriteCString(TagWriter* writer, const char* text, bool quote, bool escape) {
  if (quote) Put(writer, '"');
  int32_t length = (int32_t)strnlen(text, 0x7FFF);
  for (int32_t i = 0; i < length; i++) {
    int32_t c = WinLatinCodePoint((uint8_t)text[i]);
    PutStringChar(writer, c != 0 ? c : '?', quote, escape);
  }
  if (quote) Put(writer, '"');
}

void WriteUnicodeString(TagWriter* writer, const UChar* text, bool quote, bool escape) {
  if (quote) Put(writer, '"');
  for (const UChar* p = text; *p; p++) {
    int32_t c = UCharCode(*p);
    if constexpr (VY_HOST == 6) {
      c = WinLatinCodePoint((uint8_t)c);
      if (c == 0) c = '?';
    } else if (c >= 0xD800 && c <= 0xDBFF && UCharCode(p[1]) >= 0xDC00 &&
               UCharCode(p[1]) <= 0xDFFF) {
      c = (c - 0xD800) * 0x400 + (UCharCode(p[1]) - 0xDC00) + 0x10000;
      p++;
    }
    PutStringChar(writer, c, quote, escape);
  }
  if (quote) Put(writer, '"');
}

// ---- numbers and colours --------------------------------------------------------------

void WriteDecimal(TagWriter* writer, int32_t value) {
  char digits[12];
  int count = 0;
  // Counted in the unsigned magnitude: -INT32_MIN does not fit a signed word.
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) Put(writer, '-');
  while (count > 0) Put(writer, digits[--count]);
}

void WriteMeasure(TagWriter* writer, Fixed value, int16_t unit) {
  // A whole number reads the same in any form: it is written without the
  // host's formatter, which costs more than the rest of a run's items.
  if (unit == 100 && (value & 0xFFFF) == 0) {
    WriteDecimal(writer, value >> 16);
    return;
  }
  UChar text[32];
  if (FormatMeasurement(value, (int16_t)(kMeasureUnitBase + unit), text, 32) == 0) {
    WriteUnicodeString(writer, text, false, false);
    return;
  }
  // Without the host's formatter: points to three decimals, as the reader's
  // number arguments take them.
  int64_t thousandths = ((int64_t)value * 1000 + (value < 0 ? -32768 : 32768)) / 65536;
  if (thousandths < 0) Put(writer, '-');
  uint64_t magnitude = thousandths < 0 ? (uint64_t)-thousandths : (uint64_t)thousandths;
  WriteDecimal(writer, (int32_t)(magnitude / 1000));
  uint32_t fraction = (uint32_t)(magnitude % 1000);
  if (fraction != 0) {
    Put(writer, '.');
    char f[4] = {(char)('0' + fraction / 100), (char)('0' + fraction / 10 % 10),
                 (char)('0' + fraction % 10), 0};
    for (int end = 2; end > 0 && f[end] == '0'; end--) f[end] = 0;
    WriteAscii(writer, f);
  }
}

void WritePercent(TagWriter* writer, Fixed fraction) {
  WriteMeasure(writer, HostFixedMultiply(fraction, 0x640000), 100);
}

void WriteColorRef(TagWriter* writer, int16_t color, bool letters) {
  if (letters) {
    const char* letter = color == 0   ? "W"
                         : color == 1 ? "K"
                         : color == 5 ? "C"
                         : color == 6 ? "M"
                         : color == 7 ? "Y"
                                      : nullptr;
    if (letter) {
      WriteAscii(writer, letter);
      return;
    }
  }
  char name[256];
  if (GetColorCName(writer->document, color, 0, 0, name) != 0 || name[0] == 0)
    std::strcpy(name, "?");
  WriteCString(writer, name, true, true);
}

// ---- story characters, private data, page numbers ---------------------------------------

void WriteRunUnits(TagWriter* writer, const char16_t* units, int32_t count,
                   const CharAttributes* attributes) {
  bool noBreak = (RecGetU16(attributes->bytes, kCharStyleBitsOffset) & CHARSTYLE_NO_BREAK) != 0;
#if VY_HOST != 6
  // Most units are written as they are: those straight to the stream, the
  // rest by the escape table. The ASCII test is one look-up: this loop is
  // most of an export's time.
  bool wide = IsUtf16(writer->stream);
  TextStream* stream = writer->stream;
  const uint8_t plainAscii = noBreak ? kAsciiPlain : kAsciiPlain | kAsciiBreakable;
  auto plain = [&](int32_t u) { return u < 0x80 ? (kAsciiKinds[u] & plainAscii) != 0 : wide && IsPlainWideUnit(u); };
#endif
  for (int32_t i = 0; i < count;) {
    int32_t u = units[i];
#if VY_HOST != 6
    if (plain(u)) {
      // The run of plain units from here goes out in one call.
      int32_t end = i + 1;
      while (end < count && plain(units[end])) end++;
      WriteStreamUnits(stream, units + i, end - i);
      i = end;
      continue;
    }
#endif
    int32_t next = i + 1 < count ? units[i + 1] : 0;
    if constexpr (VY_HOST == 6) {
      // Host-6 story text is Windows Latin.
      if (u >= 0x80) {
        u = EncodeWinLatinChar(u);
        if (u < 0) u = '?';
      }
    }
    i += WriteStoryUnit(writer, u, next, noBreak);
  }
}

void WriteCodedByte(TagWriter* writer, uint8_t b) {
  if (b == '"' || b == '\\' || b == ')' || b == ',' || b < 0x20 || b >= 0x7F) {
    char code[6] = {'\\', '#', (char)('0' + b / 100), (char)('0' + b / 10 % 10),
                    (char)('0' + b % 10), 0};
    WriteAscii(writer, code);
  } else {
    Put(writer, b);
  }
}

void WritePrivateDataTag(TagWriter* writer, uint32_t type, const uint8_t* bytes, int32_t count) {
  writer->argCount = 0;
  OpenTagItem(writer);
  BeginTagArguments(writer, "A");
  NextTagArgument(writer);
  Put(writer, '3');
  NextTagArgument(writer);
  Put(writer, '"');
  for (int shift = 24; shift >= 0; shift -= 8) WriteCodedByte(writer, (uint8_t)(type >> shift));
  Put(writer, '"');
  NextTagArgument(writer);
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; i++) {
    WriteCodedByte(writer, bytes[i]);
    sum += bytes[i];
  }
  EndTagArguments(writer);
  Put(writer, '[');
  WriteDecimal(writer, (int32_t)sum);  // at most 2048 x 255: never negative
  Put(writer, ']');
  CloseTagItem(writer);
}

void WritePageNumberChar(TagWriter* writer, int32_t kind) {
  if (kind == 5) WriteEscape(writer, "2");
  else if (kind == 6) WriteEscape(writer, "3");
  else if (kind == 7) WriteEscape(writer, "4");
}
