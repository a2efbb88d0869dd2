// Parsing of one field definition: a character-by-character walk in
// three states (outside brackets, inside brackets, inside a quoted value)
// that sets the field's flag bits and values as each modifier is met.
#include "data/field_spec.h"

#include <cstring>

#include "data/index_record.h"
#include "support/code_points.h"
#include "support/host_protocol.h"

namespace {

enum SpecState { kOutside, kInBrackets, kInQuotes };

// What one parse works on. The pointers belong to the caller of ParseFieldSpec, and the modifiers
// write straight through them, so whatever was set before a problem stays set.
struct SpecParse {
  DescriptorModifiers* descriptor;
  FieldSpec* field;
  int16_t fieldIndex;
  // Must have room for kFieldValueUnits units.
  UChar* defaultValue;
  // It outlasts its value and the brackets: only the next value-taking letter replaces it. In
  // [DQ"x"] the Q takes no value, so x still goes to D.
  int32_t pending;  // the last value-taking modifier, upper case; 0 none
};

int32_t UpperAscii(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The code point at s[*i], a surrogate pair taken whole.
// The code point of the character at s[*i]; host 6 reads one byte, its
// Windows Latin character.
int32_t NextChar(const UChar* s, int32_t* i) {
  if constexpr (kHostVersion == 6) return DecodeWinLatinByte((uint8_t)UCharCode(s[(*i)++]));
  int32_t units = 0;
  // A pair advances the index by 2, another character by 1. The fallback of 1 keeps the walk
  // moving if no units are reported.
  int32_t c = CodePointAtTerminated(s + *i, &units);
  *i += units ? units : 1;
  return c;
}

// Copies a value into a 64-unit field when it is under 64 units.
bool SetShortText(UChar* dst, const UChar* value) {
  // The limit includes the terminator, so 63 units is the longest text. A longer one is refused
  // whole and dst keeps what it had.
  if (UStrLen(value) >= kFieldNameUnits) return false;
  UStrCopy(dst, kFieldNameUnits, value);
  return true;
}

int16_t MarkKey(SpecParse* p) {
  // A negative index means no key field yet, so the caller has to set that before the first field.
  // Marking the same field twice, as in *Name[K], is accepted.
  int16_t& key = p->descriptor->keyField;
  if (key >= 0 && key != p->fieldIndex) return FIELDSPEC_SECOND_KEY_FIELD;
  key = p->fieldIndex;
  return FIELDSPEC_OK;
}

// Zero is tested first because strchr finds the terminator when asked for 0.
bool TakesValue(int32_t m) { return m != 0 && strchr("#GMRPDFY@VL?~&$!%X", m) != nullptr; }

// A modifier letter (upper case) met inside the brackets.
int16_t ApplyModifier(SpecParse* p, int32_t m) {
  FieldSpec* f = p->field;
  DescriptorModifiers* d = p->descriptor;
  switch (m) {
    case '*':
    case 'K':
      return MarkKey(p);
    case 'N':
      f->flagsA |= FIELDA_GENERATED;
      f->flagsB |= FIELDB_SEQUENCE;
      d->sequenceFieldCount++;
      break;
    case '#':
    case 'G':
    case 'M':
    case 'R':
      // The four letters build on one another: R only repeats, M also adds sub-fields, G is also
      // global, and # is also a generated page number.
      if (m == '#') {
        f->flagsB |= FIELDB_PAGE_NUMBER;
        f->flagsA |= FIELDA_GENERATED;
      }
      if (m == '#' || m == 'G') {
        // Counted only when the flag is not yet set, so [G#] adds one global field, not two.
        if (!(f->flagsB & FIELDB_GLOBAL)) d->globalFieldCount++;
        f->flagsB |= FIELDB_GLOBAL;
      }
      if (m != 'R') f->flagsB |= FIELDB_ADD_SUBFIELD;
      f->flagsB |= FIELDB_REPEATING;
      f->flagsC |= FIELDC_QUOTE_KEY;
      break;
    case 'Q': f->flagsC |= FIELDC_QUOTE_KEY; break;
    case 'T':
    case 'U':
      // The mask 0xB5 clears the bits 0x4A before the tagged bit is set, so a later T or U
      // overrides what earlier letters put there.
      f->flagsA = (uint8_t)((f->flagsA & 0xB5) | FIELDA_TAGGED);
      if (m == 'U') f->flagsA |= FIELDA_NO_QUOTE_CONVERSION;
      f->flagsC |= FIELDC_QUOTE_KEY;
      break;
    // Price and tagged exclude each other here: in [TP] the P removes what T set.
    case 'P': f->flagsA = (uint8_t)((f->flagsA & ~FIELDA_TAGGED) | FIELDA_PRICE); break;
    case ',':
      f->flagsA = (uint8_t)((f->flagsA & ~FIELDA_TAGGED) | FIELDA_PRICE | FIELDA_COMMA);
      break;
    case 'A': f->flagsB |= FIELDB_CASE_SENSITIVE_KEYS; break;
    case 'B': f->flagsA |= FIELDA_BREAKS_TO_SPACES; break;
    case 'C': f->flagsB |= FIELDB_CREATE; break;
    case 'E': f->flagsB |= FIELDB_REPORT_BLANK_KEYS; break;
    case 'I': f->flagsA |= FIELDA_EXPORT_OPTION; break;
    case 'O': f->flagsA |= FIELDA_READ_ONLY; break;
    case 'S': f->flagsC |= FIELDC_KEEP_SPACES; break;
    case '\'': f->flagsC |= FIELDC_QUOTE_VALUE; break;
    case 'W': f->flagsC |= FIELDC_KEY_IS_CONDITION; break;
    case 'Z': f->flagsC |= FIELDC_NO_SPACERS; break;
    // Known letters that set no flag. All but ^ take a value, and ApplyValue does their work when
    // it arrives.
    case 'D': case 'F': case 'Y': case '@': case 'V': case 'L': case '?': case '~':
    case '&': case '$': case '!': case '%': case 'X': case '^':
      break;
    default:
      return FIELDSPEC_UNKNOWN_MODIFIER;
  }
  return FIELDSPEC_OK;
}

int16_t ApplySubFieldSeparator(FieldSpec* f, const UChar* value) {
  int32_t n = UStrLen(value);
  if (n == 0) return FIELDSPEC_OK;
  // A single character stands for itself, even a digit: "9" gives the character 9, code 57, while
  // "29" is read as the number 29.
  if (n == 1) {
    f->subFieldSeparator = value[0];
    return FIELDSPEC_OK;
  }
  int32_t code = 0;
  (void)UStrParseInt(value, &code);  // no digits leave 0, refused just below
  if (code < 1 || code > 255) return FIELDSPEC_BAD_SUBFIELD_SEPARATOR;
  f->subFieldSeparator = (uint16_t)code;
  return FIELDSPEC_OK;
}

int16_t ApplyKeySource(FieldSpec* f, const UChar* value) {
  int32_t i = 0;
  if (value[0] == 0) return FIELDSPEC_OK;
  int32_t c = NextChar(value, &i);
  if (value[i] != 0) return FIELDSPEC_OK;  // not one character: ignored
  const char* letters = "LGBFC";
  // strchr compares as char, so without the limit U+014C would be cut to 0x4C and pass for L.
  const char* hit = (c < 0x80) ? strchr(letters, UpperAscii(c)) : nullptr;
  if (!hit || c == 0) return FIELDSPEC_UNKNOWN_KEY_TYPE;
  // The stored value is the position in the list, L 0 to C 4, so the order of the letters must not
  // change.
  f->defaultKeySource = (int32_t)(hit - letters);
  return FIELDSPEC_OK;
}

// Where the value of a letter that takes a 64-unit text goes.
UChar* ShortTextFor(SpecParse* p, int32_t letter) {
  // The default is the password, so a new letter sent here needs its own case or its text would
  // end up there.
  switch (letter) {
    case 'D': return p->field->tableName;
    case 'F': return p->field->columnName;
    case 'Y': return p->field->keyColumnName;
    case '@': return p->field->indirectKeyFieldName;
    case '&': return p->descriptor->dataSourceName;
    case '$': return p->descriptor->userName;
    default: return p->descriptor->password;  // '!'
  }
}

// A finished quoted value goes to the pending modifier.
int16_t ApplyValue(SpecParse* p, const UChar* value) {
  FieldSpec* f = p->field;
  DescriptorModifiers* d = p->descriptor;
  switch (p->pending) {
    case '#':
    case 'G':
    case 'M':
    case 'R':
      return ApplySubFieldSeparator(f, value);
    case 'P':
      return SetShortText(f->priceStyleName, value) ? FIELDSPEC_OK : FIELDSPEC_STYLE_NAME_TOO_LONG;
    case 'D':
    case 'F':
    case 'Y':
    case '@':
    case '&':
    case '$':
    case '!':
      return SetShortText(ShortTextFor(p, p->pending), value) ? FIELDSPEC_OK
                                                              : FIELDSPEC_NAME_TOO_LONG;
    case 'V':
      // Unlike the names, a long condition reports no problem.
      UStrCopy(f->extraCondition, kExtraConditionUnits, value);
      return FIELDSPEC_OK;
    case 'L':
      return ApplyKeySource(f, value);
    case '?':
      UStrCopy(p->defaultValue, kFieldValueUnits, value);
      return FIELDSPEC_OK;
    case '~':
      // An empty value stores 0 and so replaces the '~' that ParseFieldSpec sets.
      f->char7Substitute = value[0];
      return FIELDSPEC_OK;
    case '%':
      return ParseEncodingPair(value, &d->inputEncoding, &d->outputEncoding)
                 ? FIELDSPEC_OK
                 : FIELDSPEC_UNKNOWN_ENCODING;
    case 'X':
      // An empty value keeps the separator that was there, and of a longer one only the first
      // character counts.
      if (value[0] != 0) {
        int32_t i = 0;
        d->keyPrefixSeparator = NextChar(value, &i);
      }
      return FIELDSPEC_OK;
    default:
      return FIELDSPEC_OK;  // no pending letter: the value is ignored
  }
}

int16_t WalkSpec(SpecParse* p, const UChar* spec) {
  // Written only as characters arrive, so for a spec without a name, such as [K], the name must
  // already be terminated on entry.
  UChar* name = p->field->name;
  int32_t nameLength = 0;
  UChar value[kFieldValueUnits];
  int32_t valueLength = 0;
  SpecState state = kOutside;
  int32_t i = 0;
  while (spec[i] != 0) {
    int32_t c = NextChar(spec, &i);
    switch (state) {
      case kOutside: {
        if (c == '[') {
          state = kInBrackets;
        } else if (c == '*') {
          int16_t problem = MarkKey(p);
          if (problem) return problem;
        } else {
          int32_t units = UStrCharUnits(c);
          // Leaves one unit for the terminator, which is rewritten after each character so that
          // the name is valid on every early return.
          if (nameLength + units >= kFieldNameUnits) return FIELDSPEC_NAME_TOO_LONG;
          nameLength += UStrPutChar(name + nameLength, c);
          name[nameLength] = 0;
        }
        break;
      }
      case kInBrackets: {
        if (c == ' ') break;
        if (c == ']') {
          state = kOutside;
          break;
        }
        if (c == '"') {
          state = kInQuotes;
          valueLength = 0;
          break;
        }
        // Only printable ASCII can be a modifier; this also keeps larger code points away from
        // strchr in TakesValue.
        if (c < 0x20 || c > 0x7E) return FIELDSPEC_UNKNOWN_MODIFIER;
        int32_t m = UpperAscii(c);
        int16_t problem = ApplyModifier(p, m);
        if (problem) return problem;
        if (TakesValue(m)) p->pending = m;
        break;
      }
      case kInQuotes: {
        if (c == '"') {
          // A value takes effect at its closing quote, so a spec that ends inside quotes leaves it
          // unapplied.
          value[valueLength] = 0;
          int16_t problem = ApplyValue(p, value);
          if (problem) return problem;
          state = kInBrackets;
          break;
        }
        // A backslash makes the next character plain text, which is how a quote gets into a value:
        // a\"b gives a"b. At the end of the spec it is dropped.
        if (c == '\\') {
          if (spec[i] == 0) break;
          c = NextChar(spec, &i);
        }
        int32_t units = c > 0xFFFF ? 2 : 1;
        // Characters that no longer fit are dropped without a problem, a pair as a whole, so there
        // is room for the terminator at the closing quote.
        if (valueLength + units < kFieldValueUnits) valueLength += UStrPutChar(value + valueLength, c);
        break;
      }
    }
  }
  return FIELDSPEC_OK;
}

}  // namespace

// Turns a problem code into an entry number; 0 means there is none, as for FIELDSPEC_OK.
int16_t FieldSpecProblemEntry(int16_t problem) {
  switch (problem) {
    case FIELDSPEC_UNKNOWN_MODIFIER: return 125;
    case FIELDSPEC_STYLE_NAME_TOO_LONG: return 126;
    case FIELDSPEC_SECOND_KEY_FIELD: return 127;
    case FIELDSPEC_NAME_TOO_LONG: return 128;
    case FIELDSPEC_BAD_SUBFIELD_SEPARATOR: return 129;
    case FIELDSPEC_UNKNOWN_KEY_TYPE: return 130;
    case FIELDSPEC_UNKNOWN_ENCODING: return 144;
    default: return 0;
  }
}

// Sets just these defaults and otherwise adds to what the structures hold, so the caller prepares
// the flags, the name and the descriptor. After a problem the default value is emptied, but
// modifiers already applied remain.
int16_t ParseFieldSpec(const UChar* spec, DescriptorModifiers* descriptor, FieldSpec* field,
                       int16_t fieldIndex, UChar* outDefault) {
  field->defaultKeySource = kNoDefaultKeySource;
  field->char7Substitute = '~';
  outDefault[0] = 0;
  SpecParse p{descriptor, field, fieldIndex, outDefault, 0};
  int16_t problem = WalkSpec(&p, spec);
  CollapseSpaces(field->name);
  if (problem) outDefault[0] = 0;
  return problem;
}

// The first letter decides, in either case. Among words with U, "unicode", "utf16" and "utf-16"
// give UTF-16LE and any other, such as "utf8", gives UTF-8. An empty word succeeds and keeps the
// encoding.
bool ParseEncodingName(const UChar* word, TextEncoding* inOutEncoding) {
  switch (UpperAscii(word[0])) {
    case 0: return true;
    case 'M': *inOutEncoding = TEXTENC_MAC_ROMAN; return true;
    case 'W': *inOutEncoding = TEXTENC_WINDOWS_LATIN; return true;
    case 'U': {
      bool utf16 = UStrCompareCStringNoCase(word, "unicode") == 0 ||
                   UStrCompareCStringNoCase(word, "utf16") == 0 ||
                   UStrCompareCStringNoCase(word, "utf-16") == 0;
      *inOutEncoding = utf16 ? TEXTENC_UTF16LE : TEXTENC_UTF8;
      return true;
    }
    default: return false;
  }
}

// "mac:utf8" sets Mac Roman for input and UTF-8 for output, ":utf8" changes the output alone, and
// "mac" sets both.
bool ParseEncodingPair(const UChar* text, TextEncoding* inOutInput, TextEncoding* inOutOutput) {
  UChar word[kFieldValueUnits];
  const UChar* colon = UStrFindChar(text, ':');
  if (!colon) {
    if (!ParseEncodingName(text, inOutInput)) return false;
    *inOutOutput = *inOutInput;
    return true;
  }
  UStrCopyRun(word, kFieldValueUnits, text, (int32_t)(colon - text));
  // The input is set before the output word is looked at, so a bad second word leaves the input
  // already changed.
  return ParseEncodingName(word, inOutInput) && ParseEncodingName(colon + 1, inOutOutput);
}
