// The palette's field text parsing, its field list order and its data
// status line (see the header).
#include "shell/palette_fields.h"

#include <cassert>

#include "data/odbc_source.h"
#include "data/source_block.h"
#include "support/files.h"
#include "support/host_strings.h"

namespace {

constexpr int16_t kPaletteTexts = 29580;
constexpr int16_t kTextNoSnapshot = 7;
constexpr int16_t kTextOnlineOpen = 10;
constexpr int16_t kTextOnlineClose = 11;
constexpr int16_t kTextOffline = 12;
constexpr int32_t kMaxIndexDigits = 31;

}  // namespace

int16_t ParseFieldIndex(const UChar* text, UChar* outName, int32_t* outIndex) {
  assert(text && outName && outIndex);
  outName[0] = 0;
  *outIndex = 0;
  const UChar* hash = UStrFindLastChar(text, '#');
  if (!hash) return FIELDINDEX_NONE;
  int32_t nameUnits = (int32_t)(hash - text);
  if (nameUnits >= kFieldNameUnits) return FIELDINDEX_NONE;
  (void)UStrCopyRun(outName, kFieldNameUnits, text, nameUnits);  // fits: checked above
  // Read digit by digit against the limit, so that a long run of digits is
  // refused instead of wrapping into a small, valid-looking number.
  int64_t value = 0;
  int32_t digits = 0;
  for (const UChar* p = hash + 1; *p; p++) {
    int32_t c = UCharCode(*p);
    if (c < '0' || c > '9' || ++digits > kMaxIndexDigits) return FIELDINDEX_BAD;
    value = value * 10 + (c - '0');
    if (value > kMaxSubFieldIndex) return FIELDINDEX_BAD;
  }
  if (digits == 0 || value < 1) return FIELDINDEX_BAD;
  *outIndex = (int32_t)value;
  return FIELDINDEX_OK;
}

int16_t IsOnlineKind(int32_t kind) {
  if (kind == 0) return 0;
  if (kind >= 1 && kind <= 3) return 1;
  return (int16_t)kind;
}

bool IsPaletteField(const FieldSpec* field) {
  return (field->flagsA & FIELDA_GENERATED) == 0 && field->name[0] != 0;
}

int16_t PaletteFieldAt(const DataDescriptor* descriptor, int32_t n) {
  if (!descriptor || n < 0) return -1;
  for (int16_t i = 0; i < descriptor->fieldCount; i++) {
    if (!IsPaletteField(&descriptor->fields[i])) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

bool PaletteStatusText(int32_t kind, const DataSource* source, UChar* outText, UChar* outTip,
                       int32_t capacity) {
  assert(outText && outTip && capacity > 0);
  outText[0] = outTip[0] = 0;
  if (kind == 0) {
    if (!source) {
      LoadStrqUString(outText, capacity, kPaletteTexts, kTextNoSnapshot);
    } else {
      char path[256];
      if (FileSpecToPath(&source->snapshotFile, path) != 0) path[0] = 0;  // shown empty
      (void)UStrFromCString(outText, capacity, path);  // a longer path is cut to the line
    }
  } else if (kind == 1) {
    if (!source) {
      LoadStrqUString(outText, capacity, kPaletteTexts, kTextOffline);
    } else {
      // The name is kept without a password, but a connection string is
      // shown through the same filter again: a status line is no place
      // for one under any circumstances.
      UChar name[kOdbcNameUnits];
      CopyWithoutPassword(name, kOdbcNameUnits, source->odbc.dataSourceName);
      UChar piece[64];
      LoadStrqUString(piece, 64, kPaletteTexts, kTextOnlineOpen);
      (void)UStrCopy(outText, capacity, piece);
      (void)UStrAppendN(outText, capacity, name, UStrLen(name));  // cut to the line
      LoadStrqUString(piece, 64, kPaletteTexts, kTextOnlineClose);
      (void)UStrAppendN(outText, capacity, piece, UStrLen(piece));
    }
  } else {
    return false;
  }
  (void)UStrCopy(outTip, capacity, outText);
  return true;
}
