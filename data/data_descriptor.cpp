// Reading a data descriptor file into a DataDescriptor: line 1 gives the
// fields (one field definition per column after the map name), every further
// line one map (a map name, then one position entry per field).
// Each problem is logged as one message of string list 29590.
#include "data/data_descriptor.h"

#include <cstring>

#include "data/delimited_reader.h"
#include "data/index_record.h"
#include "data/price_styles.h"
#include "data/set_folder_files.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/session_log.h"
#include "support/text_stream.h"

namespace {

constexpr int32_t kRecordTextBytes = 2048;
constexpr int32_t kOpenRetries = 30;
constexpr int32_t kQuotedTextUnits = 256;  // quoted texts are cut at 255 units
constexpr int32_t kLongestSpecUnits = 255;
// Sixty-three units, because the 64-unit override buffers in a map entry also hold a terminator.
constexpr int32_t kLongestOverrideUnits = kOverrideUnits - 1;
// Capacities run 1, 2, 4 and so on up to 16384. One more doubling gives 32768, which an int16
// cannot hold, so AppendMap refuses to grow a list of this capacity.
constexpr int16_t kMaxMapCapacity = 0x4000;  // the list's capacity is an int16

// Message entries of string list 29590.
enum : int16_t {
  MSG_CANNOT_OPEN = 121,
  MSG_BAD_FIELD_LINE = 122,
  MSG_MAP_NAME_TOO_LONG = 123,
  MSG_SPEC_TOO_LONG = 124,
  MSG_NO_KEY_FIELD = 131,
  MSG_DUPLICATE_MAP = 132,
  MSG_POSITION_TOO_LONG = 133,
  MSG_OVERRIDE_TOO_LONG = 134,
  MSG_POSITION_NOT_A_NUMBER = 135,
  MSG_POSITION_OUT_OF_RANGE = 136,
  MSG_KEY_MAPPED_ELSEWHERE = 137,
  MSG_READ_ERROR = 138,
  MSG_TOO_MANY_COLUMNS = 139,
  MSG_LINE_NO_MEMORY = 140,
  MSG_NO_SUCH_MAP = 141,
  MSG_NO_SUCH_PRICE_STYLE = 142,
  MSG_NO_MEMORY = 143,
};

// What a position entry turned out to be.
enum PositionResult {
  POSITION_OK,
  POSITION_OVERRIDE_TOO_LONG,
  POSITION_NOT_A_NUMBER,
  POSITION_OUT_OF_RANGE,
  POSITION_BAD_LETTER,  // unmapped without a message
};

// The state of one read, passed to all its steps. recordText holds the text of the current line
// and columns hold ranges into it, so ReadLine overwrites both: anything needed from a line must
// be copied before the next call. dd stays null until ReadFieldLine has created the descriptor.
struct Reading {
  DataDescriptor* dd;
  SessionLog* log;
  const UChar* name;  // ^1 of every message
  DelimitedReader reader;
  HostHandle recordText;
  FieldRange columns[kMaxDescriptorColumns];
  int32_t lastColumn;  // index of the last non-empty column, -1 none
};

// The descriptor's name is put in front of args, so kinds needs a leading 'x' for it: "xd"
// describes the name and one number passed by the caller.
template <typename... Args>
void Report(const Reading* r, int32_t level, int16_t entry, const char* kinds, Args... args) {
  LogMessage(r->log, 0, level, -1, entry, kinds, {LogArg(r->name), LogArg(args)...});
}

// Column 0 is the map name, so lastColumn is also the number of field columns in use: a name
// followed by three definitions gives 3. Empty columns at the end are dropped, while empty ones
// between filled columns still count. After any code but IOCI_DIERR_OK it is -1.
int16_t ReadLine(Reading* r) {
  int32_t end;
  int16_t code =
      ReadDelimitedRecord(&r->reader, r->columns, kMaxDescriptorColumns, r->recordText, &end);
  r->lastColumn = -1;
  if (code == IOCI_DIERR_OK)
    for (int32_t i = kMaxDescriptorColumns - 1; i >= 0 && r->lastColumn < 0; i--)
      if (r->columns[i].length > 0) r->lastColumn = i;
  return code;
}

// Points into the recordText handle and has no terminator of its own, so it must be used together
// with ColumnLength and not kept past the next ReadLine.
const UChar* ColumnUnits(const Reading* r, int32_t column) {
  if (column >= kMaxDescriptorColumns) return UTEXT("");  // as ColumnLength: no such column
  return (const UChar*)HostGetHandlePointer(r->recordText) + r->columns[column].start;
}
int32_t ColumnLength(const Reading* r, int32_t column) {
  return column < kMaxDescriptorColumns ? r->columns[column].length : 0;
}

// A column as a terminated text; the caller has checked that it fits.
void CopyColumn(const Reading* r, int32_t column, UChar* out, int32_t capacity) {
  UStrCopyRun(out, capacity, ColumnUnits(r, column), ColumnLength(r, column));
}
// A column too long to quote whole, shortened in the middle.
void QuoteColumn(const Reading* r, int32_t column, UChar* out) {
  UStrTruncateMiddle(out, kDescriptorNameUnits, ColumnUnits(r, column), ColumnLength(r, column));
}

// ---- maps ----------------------------------------------------------------------

int32_t MapBytes(int32_t fieldCount) {
  return (int32_t)(sizeof(DataDescriptorMap) + (size_t)fieldCount * sizeof(DataDescriptorMapEntry));
}

// A zero-filled map whose fields are all unmapped; 0 when memory fails.
HostHandle NewMap(int32_t fieldCount) {
  HostHandle map = HostNewZeroedHandle(MapBytes(fieldCount));
  if (!map) return 0;
  DataDescriptorMapEntry* entries = MapEntries(map);
  // Position 0 is a real data column, the first one, so the zero fill alone would map every field
  // to it.
  for (int32_t n = 0; n < fieldCount; n++) entries[n].position = -1;
  return map;
}

// Fetched anew at each use, because resizing the list handle may move its bytes.
uint8_t* MapList(const DataDescriptor* dd) { return (uint8_t*)HostGetHandlePointer(dd->mapList); }

// Appends a new unmapped map to the list, doubling the list when full.
HostHandle AppendMap(DataDescriptor* dd) {
  int16_t count = RecGetI16(MapList(dd), kMapListCountOffset);
  int16_t capacity = RecGetI16(MapList(dd), kMapListCapacityOffset);
  if (count == capacity) {
    if (capacity >= kMaxMapCapacity) return 0;
    int16_t larger = (int16_t)(capacity * 2);
    // The size is the 4-byte header plus 4 bytes a map: growing from 2 maps to 4 asks for 20
    // bytes.
    HostSetHandleSize(dd->mapList, kMapListMapsOffset + larger * 4);
    if (HostGetMemoryError() != 0) return 0;
    // Written only once the resize has succeeded, so a failure leaves the list with its old
    // capacity and maps.
    RecPutI16(MapList(dd), kMapListCapacityOffset, larger);
  }
  // Made before the count changes. If this fails, the list merely has room to spare and no slot
  // without a map is ever counted.
  HostHandle map = NewMap(dd->fieldCount);
  if (!map) return 0;
  uint8_t* list = MapList(dd);
  RecPutU32(list, kMapListMapsOffset + count * 4, map);
  RecPutI16(list, kMapListCountOffset, (int16_t)(count + 1));
  return map;
}

bool IsDuplicateMapName(const DataDescriptor* dd, const UChar* name) {
  int32_t last = GetMapCount(dd) - 1;  // the map being read
  for (int32_t i = 0; i < last; i++) {
    const DataDescriptorMap* map = (const DataDescriptorMap*)HostGetHandlePointer(GetMapHandle(dd, i));
    if (UStrCompareNoCase(map->name, name) == 0) return true;
  }
  return false;
}

// Digits after the sign and any leading zeros: a number of more than four is
// outside every data column, whatever a 32-bit reading would make of it.
int32_t SignificantDigits(const UChar* s) {
  while (*s == ' ' || *s == '\t') s++;
  // One sign at most is skipped. "+0012" has two significant digits, and "4294967297", which is
  // 2^32 + 1, has ten and is refused even if a 32-bit reading of it came out as 1.
  if (*s == '-' || *s == '+') s++;
  while (*s == '0') s++;
  int32_t digits = 0;
  while (s[digits] >= '0' && s[digits] <= '9') digits++;
  return digits;
}

// Parses a position entry of n units (under 256) into entry: a
// column number with optional [D"table" F"column"] overrides.
PositionResult ParsePosition(const UChar* text, int32_t n, DataDescriptorMapEntry* entry) {
  // Text outside brackets collects in number, and quoted text inside them in value. For 12
  // [D"Items" F"Price"] the number is "12", giving position 11, with table name Items and column
  // name Price.
  enum { kOutside, kInBrackets, kInQuotes } state = kOutside;
  // No bound check is needed where this fills up: each unit of the entry adds at most one here,
  // and the caller passes at most 255, which leaves room for the terminator.
  UChar number[kQuotedTextUnits] = {0};
  int32_t numberLength = 0;
  UChar value[kQuotedTextUnits];
  int32_t valueLength = 0;
  // Stays null until a D or F is met, so a quoted value before any letter is dropped. It is not
  // reset after a value, so a second quoted value replaces the first.
  UChar* pending = nullptr;  // the override the next quoted value sets

  entry->position = -1;
  entry->columnName[0] = 0;
  entry->tableName[0] = 0;
  for (int32_t i = 0; i < n; i++) {
    UChar c = text[i];
    if (state == kOutside) {
      if (c == '[')
        state = kInBrackets;
      else
        number[numberLength++] = c;
    } else if (state == kInBrackets) {
      if (c == ' ') continue;
      if (c == ']') {
        state = kOutside;
      } else if (c == '"') {
        state = kInQuotes;
        valueLength = 0;
      } else if (c == 'D' || c == 'd') {
        pending = entry->tableName;
      } else if (c == 'F' || c == 'f') {
        pending = entry->columnName;
      } else {
        // A refused entry leaves no trace: the overrides set so far are emptied and the position
        // is still -1 from the start.
        entry->columnName[0] = entry->tableName[0] = 0;
        return POSITION_BAD_LETTER;
      }
    } else if (c == '"') {
      state = kInBrackets;
      // An override is stored only at its closing quote, so a value whose quote is never closed
      // sets nothing.
      if (pending) {
        if (valueLength > kLongestOverrideUnits) {
          entry->columnName[0] = entry->tableName[0] = 0;
          return POSITION_OVERRIDE_TOO_LONG;
        }
        UStrCopyRun(pending, kOverrideUnits, value, valueLength);
      }
    } else {
      // A backslash takes the next unit literally, which lets a value contain a quote. As the last
      // unit of the entry it stands for itself.
      if (c == '\\' && i + 1 < n) c = text[++i];
      if (valueLength < kQuotedTextUnits - 1) value[valueLength++] = c;
    }
  }
  number[numberLength] = 0;
  CollapseSpaces(number);
  // Without a number the field stays unmapped, but overrides are kept: [F"Price"] gives position
  // -1 and column name Price. An empty entry ends here as well.
  if (number[0] == 0) return POSITION_OK;
  int32_t column;
  PositionResult result = POSITION_OK;
  if (UStrParseInt(number, &column) != 0)
    result = POSITION_NOT_A_NUMBER;
  else if (SignificantDigits(number) > 4 || column < 1 || column > kMaxDataColumn)
    result = POSITION_OUT_OF_RANGE;
  if (result != POSITION_OK) {
    entry->columnName[0] = entry->tableName[0] = 0;
    return result;
  }
  // The file counts data columns from 1 and the entry from 0, so the accepted 1 to 512 become 0 to
  // 511 and -1 is free to mean unmapped.
  entry->position = (int16_t)(column - 1);
  return POSITION_OK;
}

// Reads the positions of one map line into the map just appended.
void ReadMapPositions(Reading* r, HostHandle map) {
  DataDescriptor* dd = r->dd;
  UChar mapName[kMapNameUnits];
  UChar quoted[kDescriptorNameUnits];
  // A copy, so the messages below do not depend on a pointer into the map's handle.
  UStrCopy(mapName, kMapNameUnits, ((DataDescriptorMap*)HostGetHandlePointer(map))->name);
  for (int32_t n = 0; n < dd->fieldCount; n++) {
    int32_t column = n + 1;
    int32_t length = ColumnLength(r, column);
    int32_t number = n + 1;
    if (length > kLongestSpecUnits) {
      QuoteColumn(r, column, quoted);
      Report(r, LOGLEVEL_ERROR, MSG_POSITION_TOO_LONG, "xxxdd", mapName, quoted, number,
             kLongestSpecUnits);
      // The rest of the line is given up. This field and those after it keep the -1 that NewMap
      // set, earlier ones keep their positions, and the file is read on with the next line.
      return;
    }
    DataDescriptorMapEntry* entry = &MapEntries(map)[n];
    PositionResult result =
        ParsePosition(length ? ColumnUnits(r, column) : nullptr, length, entry);
    if (result != POSITION_OK && result != POSITION_BAD_LETTER) {
      // The whole entry fits: its length was checked above to be at most 255 units, and quoted has
      // room for 256.
      CopyColumn(r, column, quoted, kDescriptorNameUnits);
      if (result == POSITION_OVERRIDE_TOO_LONG)
        Report(r, LOGLEVEL_ERROR, MSG_OVERRIDE_TOO_LONG, "xxxdd", mapName, quoted, number,
               kLongestOverrideUnits);
      else if (result == POSITION_NOT_A_NUMBER)
        Report(r, LOGLEVEL_ERROR, MSG_POSITION_NOT_A_NUMBER, "xxxd", mapName, quoted, number);
      else
        Report(r, LOGLEVEL_ERROR, MSG_POSITION_OUT_OF_RANGE, "xxxdd", mapName, quoted, number,
               kMaxDataColumn);
    }
    int16_t key = dd->modifiers.keyField;
    // The key field must sit at its own index in every map. If field 2 is the key, its entry must
    // read 3, giving position 2; an empty entry gives -1 and is refused too. The fields after the
    // key then stay unmapped.
    if (n == key && entry->position != key) {
      Report(r, LOGLEVEL_ERROR, MSG_KEY_MAPPED_ELSEWHERE, "xxxd", mapName, dd->fields[key].name,
             key + 1);
      return;
    }
  }
}

// Every line after the first: one map each. False after a fatal message.
bool ReadMapLines(Reading* r) {
  for (int32_t lineNumber = 2;; lineNumber++) {
    int16_t code = ReadLine(r);
    if (code == IOCI_DIERR_EOF) return true;
    if (code == IOCI_DIERR_NOMEM) {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_LINE_NO_MEMORY, "xd", lineNumber);
      return false;
    }
    if (code == IOCI_DIERR_TOOMANYFIELDS) {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_TOO_MANY_COLUMNS, "xdd", lineNumber,
             kMaxDescriptorColumns);
      return false;
    }
    if (code != IOCI_DIERR_OK) {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_READ_ERROR, "xd", lineNumber);
      return false;
    }
    // Blank lines and lines with only a map name end up here.
    if (r->lastColumn < 1) continue;  // no position: no map

    // The map joins the list before its name is checked. A line refused below therefore still has
    // its map in the list, with all fields unmapped.
    HostHandle map = AppendMap(r->dd);
    if (!map) {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_NO_MEMORY, "x");
      return false;
    }
    if (ColumnLength(r, 0) > kLongestSpecUnits) {
      UChar quoted[kDescriptorNameUnits];
      QuoteColumn(r, 0, quoted);
      Report(r, LOGLEVEL_ERROR, MSG_MAP_NAME_TOO_LONG, "xxdd", quoted, lineNumber,
             kLongestSpecUnits);
      continue;
    }
    UChar name[kMapNameUnits];
    UStrCopyRun(name, kMapNameUnits, ColumnUnits(r, 0), ColumnLength(r, 0));
    UStrCopy(((DataDescriptorMap*)HostGetHandlePointer(map))->name, kMapNameUnits, name);
    if (IsDuplicateMapName(r->dd, name)) {
      Report(r, LOGLEVEL_ERROR, MSG_DUPLICATE_MAP, "xxd", name, lineNumber);
      // The duplicate keeps its name but gets no positions. SelectMap takes the first match, so
      // asking for this name still finds the earlier map.
      continue;
    }
    ReadMapPositions(r, map);
  }
}

// ---- the field line ------------------------------------------------------------

// The block, its pool and map 0 for fieldCount fields; null when memory fails.
DataDescriptor* NewDataDescriptor(int16_t fieldCount) {
  // Header and field records share one block, which is why `fields` is never freed on its own.
  size_t bytes = sizeof(DataDescriptor) + (size_t)fieldCount * sizeof(FieldSpec);
  DataDescriptor* dd = (DataDescriptor*)HostNewZeroedPointer((int32_t)bytes);
  if (!dd) return nullptr;
  dd->valid = 1;
  dd->fields = (FieldSpec*)(dd + 1);
  dd->fieldCount = fieldCount;
  // Means that no key has been named yet; ReadFieldSpecs replaces a value still negative after the
  // last definition.
  dd->modifiers.keyField = -1;
  dd->modifiers.inputEncoding = TEXTENC_WINDOWS_LATIN;
  dd->modifiers.outputEncoding = TEXTENC_WINDOWS_LATIN;
  dd->pool.capacity = kInitialDescriptorPoolUnits;
  dd->pool.text = HostNewHandle(kInitialDescriptorPoolUnits * (int32_t)sizeof(UChar));
  // Room for the header and one map handle. The zero fill makes the count 0, so the list can be
  // freed before a map has been entered.
  dd->mapList = HostNewZeroedHandle(kMapListMapsOffset + 4);
  HostHandle map0 = NewMap(fieldCount);
  if (!dd->pool.text || !dd->mapList || !map0) {
    // Map 0 is not in the list yet, so FreeDataDescriptor would not find it.
    if (map0) HostDisposeHandle(map0);
    FreeDataDescriptor(&dd);
    return nullptr;
  }
  uint8_t* list = MapList(dd);
  RecPutI16(list, kMapListCountOffset, 1);
  RecPutI16(list, kMapListCapacityOffset, 1);
  RecPutU32(list, kMapListMapsOffset, map0);
  DataDescriptorMapEntry* entries = MapEntries(map0);
  for (int16_t n = 0; n < fieldCount; n++) entries[n].position = n;
  return dd;
}

// The field definitions of line 1. False after a message that fails the read.
bool ReadFieldSpecs(Reading* r) {
  DataDescriptor* dd = r->dd;
  for (int16_t n = 0; n < dd->fieldCount; n++) {
    int32_t column = n + 1;
    int32_t number = n + 1;
    UChar spec[kFieldSpecUnits];
    if (ColumnLength(r, column) > kLongestSpecUnits) {
      QuoteColumn(r, column, spec);
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_SPEC_TOO_LONG, "xxdd", spec, number, kLongestSpecUnits);
      return false;
    }
    CopyColumn(r, column, spec, kFieldSpecUnits);
    UChar defaultValue[kFieldValueUnits];
    FieldSpec* field = &dd->fields[n];
    // Receives the descriptor's modifiers along with the field, since a definition can also set
    // values for the whole descriptor, such as the key field.
    int16_t problem = ParseFieldSpec(spec, &dd->modifiers, field, n, defaultValue);
    if (problem != FIELDSPEC_OK) {
      int16_t entry = FieldSpecProblemEntry(problem);
      if (problem == FIELDSPEC_STYLE_NAME_TOO_LONG || problem == FIELDSPEC_NAME_TOO_LONG)
        Report(r, LOGLEVEL_ERROR, entry, "xxdd", spec, number, kFieldNameUnits - 1);
      else
        Report(r, LOGLEVEL_ERROR, entry, "xxd", spec, number);
      // Only a field name that is too long fails the read. After any other problem the field stays
      // in the descriptor, is given no pool text here, and the next definition is read.
      if (problem == FIELDSPEC_NAME_TOO_LONG) return false;
      continue;
    }
    // The first call stores no text but records where the pool stands. With 5 units used and the
    // default "abc", reservedText becomes start 5, length 0 and defaultValue start 5, length 3.
    if (!AppendDescriptorText(dd, defaultValue, 0, &field->reservedText) ||
        !AppendDescriptorText(dd, defaultValue, UStrLen(defaultValue), &field->defaultValue)) {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_NO_MEMORY, "x");
      return false;
    }
  }
  // Settled before any map line is read, because ReadMapPositions checks each map against the key
  // field. Field 0 exists: ReadFieldLine refuses a line without definitions.
  if (dd->modifiers.keyField < 0) {
    dd->modifiers.keyField = 0;
    Report(r, LOGLEVEL_WARNING, MSG_NO_KEY_FIELD, "xx", dd->fields[0].name);
  }
  return true;
}

// Line 1 and the descriptor built from it. False after a fatal message.
bool ReadFieldLine(Reading* r, const FileSpec* setFolder, const UChar* mapName) {
  // An empty file fails here, as does a first line holding only a map name.
  if (ReadLine(r) != IOCI_DIERR_OK || r->lastColumn < 1) {
    Report(r, LOGLEVEL_FATAL_ERROR, MSG_BAD_FIELD_LINE, "x");
    return false;
  }
  if (ColumnLength(r, 0) > kLongestSpecUnits) {
    UChar quoted[kDescriptorNameUnits];
    QuoteColumn(r, 0, quoted);
    Report(r, LOGLEVEL_FATAL_ERROR, MSG_MAP_NAME_TOO_LONG, "xxdd", quoted, 1, kLongestSpecUnits);
    return false;
  }
  // At most 511, the last index of the 512 columns, so the cast loses nothing.
  DataDescriptor* dd = NewDataDescriptor((int16_t)r->lastColumn);
  if (!dd) {
    Report(r, LOGLEVEL_FATAL_ERROR, MSG_NO_MEMORY, "x");
    return false;
  }
  // Handed over before the definitions are parsed, so that ReadDataDescriptor can free the
  // descriptor if they fail.
  r->dd = dd;
  dd->setFolder = *setFolder;
  UStrCopy(dd->name, kDescriptorNameUnits, r->name);
  UStrCopy(dd->currentMapName, kMapNameUnits, mapName);
  DataDescriptorMap* map0 = (DataDescriptorMap*)HostGetHandlePointer(GetMapHandle(dd, 0));
  UStrCopyRun(map0->name, kMapNameUnits, ColumnUnits(r, 0), ColumnLength(r, 0));
  return ReadFieldSpecs(r);
}

// Every price field's style must be in the set's styles.
void CheckPriceStyles(const Reading* r) {
  // Only logs: a missing style leaves the descriptor read and usable by the caller.
  const DataDescriptor* dd = r->dd;
  for (int32_t n = 0; n < dd->fieldCount; n++) {
    const FieldSpec* field = &dd->fields[n];
    if ((field->flagsA & FIELDA_PRICE) && FindPriceStyle(dd->priceStyles, field->priceStyleName) < 0)
      Report(r, LOGLEVEL_ERROR, MSG_NO_SUCH_PRICE_STYLE, "xxx", field->name,
             field->priceStyleName);
  }
}

const UChar kEmptyText[1] = {0};

}  // namespace

// ---- reading and freeing ---------------------------------------------------------

int16_t ReadDataDescriptor(DataDescriptor** outDescriptor, const FileSpec* setFolder,
                           const UChar* name, const UChar* mapName, SessionLog* log) {
  *outDescriptor = nullptr;
  // Done before the first Report, which puts the name in every message.
  if (!name) name = kEmptyText;
  if (!mapName) mapName = kEmptyText;
  // Zero-filled, so dd is null and the clean-up at the end does nothing if no descriptor was ever
  // created.
  Reading reading = {};
  Reading* r = &reading;
  r->log = log;
  r->name = name;

  char fileName[kPathSize] = {0};
  // A name that Windows Latin cannot carry whole names no file: cut or with
  // '?' in it, it could only open some other one.
  OSErr err = CStringAppendUStr(fileName, kPathSize, name) == 0 ? (OSErr)0 : (OSErr)kFileNotFoundErr;
  FileSpec spec;
  bool isFolder = false, resolved = false;
  // Each step runs only if those before it succeeded, and the first error is the one reported
  // below.
  if (err == 0) err = MakeFileSpecInFolder(setFolder, fileName, &spec);
  if (err == 0) err = ResolveShortcut(&spec, &isFolder, &resolved);
  InitTabTextFormat(&r->reader.format);
  r->reader.headerPending = 1;
  InitStream(&r->reader.stream);
  SetStreamEncoding(&r->reader.stream, TEXTENC_WINDOWS_LATIN, true);
  if (err == 0) err = OpenStreamOnFile(&r->reader.stream, &spec, STREAM_READ, kOpenRetries);
  if (err != 0) {
    Report(r, LOGLEVEL_FATAL_ERROR, MSG_CANNOT_OPEN, "xd", (int32_t)err);
    return 0;
  }

  bool ok = false;
  r->recordText = HostNewHandle(kRecordTextBytes);
  if (!r->recordText) {
    Report(r, LOGLEVEL_FATAL_ERROR, MSG_NO_MEMORY, "x");
  } else if (ReadFieldLine(r, setFolder, mapName) && ReadMapLines(r)) {
    // An empty map name is no wildcard: it is compared like any other and selects only a map whose
    // name is empty.
    if (SelectMap(r->dd, mapName)) {
      ok = true;
    } else {
      Report(r, LOGLEVEL_FATAL_ERROR, MSG_NO_SUCH_MAP, "xx", mapName);
    }
  }
  (void)CloseStream(&r->reader.stream);  // read only: its close loses nothing
  if (r->recordText) HostDisposeHandle(r->recordText);

  if (ok) {
    // Runs only for a descriptor that has been read and had its map selected. The styles are
    // checked only if they could be read, and failing to read them does not fail the descriptor.
    if (ReadPriceStyles(r->dd, log)) CheckPriceStyles(r);
    ReadTagsInitFile(r->dd, log);
    *outDescriptor = r->dd;
  } else {
    FreeDataDescriptor(&r->dd);
  }
  return ok ? 1 : 0;
}

void FreeDataDescriptor(DataDescriptor** ioDescriptor) {
  DataDescriptor* dd = *ioDescriptor;
  if (!dd) return;
  if (dd->pool.text) HostDisposeHandle(dd->pool.text);
  if (dd->mapList) {
    // The maps go first, since their handles can be found only through the list.
    int32_t count = GetMapCount(dd);
    for (int32_t i = 0; i < count; i++) HostDisposeHandle(GetMapHandle(dd, i));
    HostDisposeHandle(dd->mapList);
  }
  FreePriceStyles(&dd->priceStyles);
  FreeTagsInit(dd);
  HostDisposePointer(dd);
  *ioDescriptor = nullptr;
}

// ---- the text pool ----------------------------------------------------------------

bool AppendDescriptorText(DataDescriptor* dd, const UChar* text, int32_t n, PoolSlot* outSlot) {
  DescriptorTextPool* pool = &dd->pool;
  // Computed in 64 bits so that the sum cannot overflow. With 1000 units used of 1024, adding 100
  // needs 1100 and doubles the capacity to 2048. The resize may move the pool, so text must not
  // point into it.
  if ((int64_t)pool->used + n > pool->capacity) {
    int64_t capacity = pool->capacity;
    while (capacity < (int64_t)pool->used + n) capacity *= 2;
    if (capacity * (int64_t)sizeof(UChar) > INT32_MAX) return false;
    HostSetHandleSize(pool->text, (int32_t)(capacity * (int64_t)sizeof(UChar)));
    if (HostGetMemoryError() != 0) return false;
    // Updated only after the resize succeeded; a failure leaves the pool and its slots as they
    // were.
    pool->capacity = (int32_t)capacity;
  }
  UChar* units = (UChar*)HostGetHandlePointer(pool->text);
  if (n > 0) std::memcpy(units + pool->used, text, (size_t)n * sizeof(UChar));
  outSlot->start = pool->used;
  outSlot->length = n;
  pool->used += n;
  return true;
}

// Texts lie end to end without terminators, so the caller must stop after slot.length units.
const UChar* DescriptorTextAt(const DataDescriptor* dd, PoolSlot slot) {
  return (const UChar*)HostGetHandlePointer(dd->pool.text) + slot.start;
}

// ---- maps and queries --------------------------------------------------------------

int32_t GetMapCount(const DataDescriptor* dd) {
  // Gives 0 for a null descriptor, which makes GetMapHandle and GetMapNameAt report that there is
  // no such map.
  return dd && dd->mapList ? RecGetI16(MapList(dd), kMapListCountOffset) : 0;
}

HostHandle GetMapHandle(const DataDescriptor* dd, int32_t index) {
  if (index < 0 || index >= GetMapCount(dd)) return 0;
  return RecGetU32(MapList(dd), kMapListMapsOffset + index * 4);
}

DataDescriptorMapEntry* MapEntries(HostHandle map) {
  return (DataDescriptorMapEntry*)((uint8_t*)HostGetHandlePointer(map) + sizeof(DataDescriptorMap));
}

int16_t SelectMap(DataDescriptor* dd, const UChar* mapName) {
  int32_t count = GetMapCount(dd);
  for (int32_t i = 0; i < count; i++) {
    HostHandle map = GetMapHandle(dd, i);
    if (UStrCompareNoCase(((DataDescriptorMap*)HostGetHandlePointer(map))->name, mapName) != 0)
      continue;
    // Stores the spelling the caller used: asking for "SALES" when the file says "Sales" makes the
    // current name "SALES".
    UStrCopy(dd->currentMapName, kMapNameUnits, mapName);
    const DataDescriptorMapEntry* entries = MapEntries(map);
    for (int32_t n = 0; n < dd->fieldCount; n++) {
      FieldSpec* field = &dd->fields[n];
      // An unmapped field gets -1 here, replacing the column it had under the map selected before.
      field->dataColumn = entries[n].position;
      if (entries[n].columnName[0]) UStrCopy(field->columnName, kFieldNameUnits, entries[n].columnName);
      if (entries[n].tableName[0]) UStrCopy(field->tableName, kFieldNameUnits, entries[n].tableName);
    }
    return 1;
  }
  return 0;
}

int16_t GetMapNameAt(const DataDescriptor* dd, int32_t index, UChar* outName) {
  HostHandle map = GetMapHandle(dd, index);
  // outName is left untouched in this case. Callers can list all maps by counting up from 0 until
  // the result is 0.
  if (!map) return 0;
  UStrCopy(outName, kMapNameUnits, ((DataDescriptorMap*)HostGetHandlePointer(map))->name);
  return 1;
}

void GetCurrentMapName(const DataDescriptor* dd, UChar* outName) {
  UStrCopy(outName, kMapNameUnits, dd->currentMapName);
}

void GetDataDescriptorName(const DataDescriptor* dd, UChar* outName) {
  UStrCopy(outName, kDescriptorNameUnits, dd->name);
}

void GetDataDescriptorSetName(const DataDescriptor* dd, UChar* outName) {
  outName[0] = 0;
  char path[kPathSize];
  if (FileSpecToPath(&dd->setFolder, path) != 0) return;
  size_t length = std::strlen(path);
  if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) path[length - 1] = 0;
  char leaf[kPathSize];
  // A folder name is cut to the room like any shown name.
  (void)UStrFromCString(outName, kDescriptorNameUnits, GetPathLeafName(path, leaf));
}

namespace {

// Whether two field names are the same, case-blind. Every lookup names its
// field, so the ASCII units of the usual names fold here (a mismatch is
// mostly found at the first unit); from the first other unit on, the
// string library's comparison, which knows the host's case, decides.
bool SameFieldName(const UChar* a, const UChar* b) {
  for (;; a++, b++) {
    uint32_t ua = (uint32_t)UCharCode(*a), ub = (uint32_t)UCharCode(*b);
    // Or-ing the codes tests both at once: the result reaches 0x80 as soon as either unit is
    // outside ASCII. All units before this point have matched, so comparing just the remainder is
    // enough.
    if ((ua | ub) >= 0x80) return UStrCompareNoCase(a, b) == 0;
    if (ua == ub) {
      if (ua == 0) return true;
      continue;
    }
    uint32_t la = ua | 0x20;
    // Setting bit 0x20 folds A to a but also pairs other characters, so the result must be a
    // letter. '[' and '{' both give 0x7B, which is 26 past 'a' and refused. The end of a text
    // against a space gives 0x20, which wraps to a huge unsigned value and is refused too.
    if (la != (ub | 0x20) || la - 'a' >= 26u) return false;
  }
}

}  // namespace

int16_t FindFieldIndex(const DataDescriptor* dd, const UChar* fieldName) {
  if (!dd) return -1;
  // If several fields share a name, the lowest index wins.
  for (int16_t n = 0; n < dd->fieldCount; n++)
    if (SameFieldName(dd->fields[n].name, fieldName)) return n;
  return -1;
}

bool LinkUsesDataDescriptor(const UChar* linkName, const DataDescriptor* dd) {
  if (!dd || !linkName) return false;
  const UChar* a = linkName;
  const UChar* b = dd->name;
  int32_t la = UStrLen(a), lb = UStrLen(b);
  // Names of equal length cannot differ by an added extension, so they must match whole.
  if (la == lb) return UStrCompareNoCase(a, b) == 0;
  const UChar* shorter = la < lb ? a : b;
  const UChar* longer = la < lb ? b : a;
  int32_t ls = la < lb ? la : lb;
  int32_t rest = (la < lb ? lb : la) - ls;
  // The shorter name must be the beginning of the longer one. "Prices" and "Prices.txt" share 6
  // units and leave a rest of 4, ".txt", which is accepted. "Prices.dd" and "Prices.txt" already
  // differ within the first 9 units, so two different extensions do not match.
  if (UStrCompareNNoCase(shorter, longer, ls) != 0) return false;
  const UChar* extension = longer + ls;
  return (rest == 4 && UStrCompareCStringNoCase(extension, ".txt") == 0) ||
         (rest == 3 && UStrCompareCStringNoCase(extension, ".dd") == 0);
}
