// FieldSpec: one field of a data descriptor, made from one column of the
// descriptor's field line. Grammar: the field name, '*' marking the key, and
// modifiers in brackets, where a letter takes effect at once and a quoted
// value ("..." with '\' escapes) goes to the last value-taking letter.
#pragma once
#include <cstdint>

#include "support/encodings.h"
#include "support/ustr.h"

enum : uint8_t {
  FIELDA_GENERATED = 0x01,
  FIELDA_PRICE = 0x02,
  FIELDA_TAGGED = 0x04,
  FIELDA_NO_QUOTE_CONVERSION = 0x08,
  FIELDA_EXPORT_OPTION = 0x10,
  FIELDA_BREAKS_TO_SPACES = 0x20,
  FIELDA_COMMA = 0x40,
  FIELDA_READ_ONLY = 0x80,
};

enum : uint8_t {
  FIELDB_CREATE = 0x01,
  FIELDB_REPEATING = 0x02,
  FIELDB_GLOBAL = 0x04,
  FIELDB_ADD_SUBFIELD = 0x08,
  FIELDB_PAGE_NUMBER = 0x10,
  FIELDB_SEQUENCE = 0x20,
  FIELDB_REPORT_BLANK_KEYS = 0x40,
  FIELDB_CASE_SENSITIVE_KEYS = 0x80,
};

enum : uint8_t {
  FIELDC_KEEP_SPACES = 0x01,
  FIELDC_QUOTE_KEY = 0x02,
  FIELDC_QUOTE_VALUE = 0x04,
  FIELDC_KEY_IS_CONDITION = 0x08,
  FIELDC_NO_SPACERS = 0x10,
};

// The default key source of a field that names none.
constexpr int32_t kNoDefaultKeySource = 5;

// Problems of ParseFieldSpec; parsing stops at the first.
enum : int16_t {
  FIELDSPEC_OK = 0,
  FIELDSPEC_UNKNOWN_MODIFIER = 1,
  FIELDSPEC_STYLE_NAME_TOO_LONG = 2,
  FIELDSPEC_SECOND_KEY_FIELD = 3,
  FIELDSPEC_NAME_TOO_LONG = 4,  // the name or a 64-unit value: the descriptor cannot be read
  FIELDSPEC_BAD_SUBFIELD_SEPARATOR = 5,
  FIELDSPEC_UNKNOWN_KEY_TYPE = 6,
  FIELDSPEC_UNKNOWN_ENCODING = 9,
};

// The message entry that reports a problem (string list 29590), 0 for none.
int16_t FieldSpecProblemEntry(int16_t problem);

constexpr int32_t kFieldNameUnits = 64;
constexpr int32_t kFieldSpecUnits = 256;    // a definition is shorter
constexpr int32_t kFieldValueUnits = 256;   // a quoted value keeps 255 units
constexpr int32_t kExtraConditionUnits = 256;

// A text in the descriptor's pool.
struct PoolSlot {
  int32_t start;
  int32_t length;
};

struct FieldSpec {
  uint8_t flagsA;
  uint8_t flagsB;
  uint8_t flagsC;
  int32_t defaultKeySource;   // KEY_FROM_LINK .. KEY_FROM_CONTENTS, or 5 none
  UChar priceStyleName[kFieldNameUnits];
  uint16_t subFieldSeparator; // 0: the data source's own
  uint16_t char7Substitute;   // the data character for the document's character 7
  PoolSlot reservedText;      // always empty
  PoolSlot defaultValue;      // inserted when a key is not found
  int32_t dataColumn;         // in the current map, -1 not mapped
  UChar name[kFieldNameUnits];
  UChar columnName[kFieldNameUnits];
  UChar tableName[kFieldNameUnits];
  UChar keyColumnName[kFieldNameUnits];
  UChar indirectKeyFieldName[kFieldNameUnits];
  UChar extraCondition[kExtraConditionUnits];
};

// What field definitions set for the whole descriptor; the descriptor
// holds one of these, and the last definition that gives a value wins.
struct DescriptorModifiers {
  int32_t globalFieldCount;
  int32_t sequenceFieldCount;
  int16_t keyField;  // -1 until a field is marked
  UChar dataSourceName[kFieldNameUnits];
  UChar userName[kFieldNameUnits];
  UChar password[kFieldNameUnits];
  TextEncoding inputEncoding;
  TextEncoding outputEncoding;
  int32_t keyPrefixSeparator;  // code point, 0 none
};

// Parses the definition (under 256 units) of field fieldIndex into field
// and the descriptor-wide values; outDefault (256 units) receives the
// field's default value, empty unless the parse succeeded.
[[nodiscard]] int16_t ParseFieldSpec(const UChar* spec, DescriptorModifiers* descriptor, FieldSpec* field,
                       int16_t fieldIndex, UChar* outDefault);

// One encoding word: empty leaves the encoding; M Mac Roman, W Windows
// Latin, U UTF-16LE ("unicode", "utf16", "utf-16") or else UTF-8.
[[nodiscard]] bool ParseEncodingName(const UChar* word, TextEncoding* inOutEncoding);
// "input:output", or one word for both.
[[nodiscard]] bool ParseEncodingPair(const UChar* text, TextEncoding* inOutInput, TextEncoding* inOutOutput);
