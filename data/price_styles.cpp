// The price style list (a handle of entries over a text pool), the number
// split that classifies a value, thousands grouping, template expansion and
// the reader of the price styles file.
#include "data/price_styles.h"

#include <cstring>

#include "data/delimited_reader.h"
#include "data/set_folder.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/text_stream.h"

namespace {

// Turns the raw text of a number into formatted text through named templates, and builds the list
// of those templates from tab-delimited lines. Reading adds one entry per accepted line and copies
// its template texts into a pool shared by the whole list, which entries refer to by start and
// length. Applying a style looks up the entry by name, splits the value into digits and a class,
// then expands the template of that class into the caller's buffer. A list has to come from
// NewPriceStyleList, because growth relies on the pool and the nonzero capacities set there.
constexpr int32_t kInitialPoolUnits = 1024;
constexpr int32_t kMaxDigits = kPriceDigitsUnits - 1;
const UChar kBuiltInTemplate[] = UTEXT("^W^.^F");

// The pointer is good only until the list handle is resized; AddStyleEntry fetches it again after
// growing.
PriceStyleListHeader* ListHeader(HostHandle list) {
  return (PriceStyleListHeader*)HostGetHandlePointer(list);
}

PriceStyle* ListEntries(HostHandle list) {
  return (PriceStyle*)((uint8_t*)HostGetHandlePointer(list) + sizeof(PriceStyleListHeader));
}

int32_t ListBytes(int32_t capacity) {
  return (int32_t)(sizeof(PriceStyleListHeader) + (size_t)capacity * sizeof(PriceStyle));
}

// Appends text to the pool, doubling it as needed; false when memory fails.
bool AppendToPool(HostHandle list, const UChar* text, int32_t n, PoolSlot* outSlot) {
  // This header pointer survives the resize below, which touches the pool's handle and not the
  // list's.
  PriceStyleListHeader* h = ListHeader(list);
  if (h->poolUsed + n > h->poolCapacity) {
    // Counted in 64 bits so doubling cannot overflow before the size check. With 1000 units used
    // and 1100 to add, 2100 are needed, so 1024 becomes 2048 and then 4096.
    int64_t capacity = h->poolCapacity;
    while (capacity < (int64_t)h->poolUsed + n) capacity *= 2;
    if (capacity * 2 > INT32_MAX) return false;
    HostSetHandleSize(h->pool, (int32_t)(capacity * 2));
    if (HostGetMemoryError() != 0) return false;
    // Recorded only after the resize succeeded, so a failure leaves the header matching the old
    // pool.
    h->poolCapacity = (int32_t)capacity;
  }
  // Fetched after any growth, since resizing may move the pool's block. Slots store offsets and
  // not pointers for the same reason.
  UChar* pool = (UChar*)HostGetHandlePointer(h->pool);
  if (n > 0) memcpy(pool + h->poolUsed, text, (size_t)n * sizeof(UChar));
  outSlot->start = h->poolUsed;
  outSlot->length = n;
  h->poolUsed += n;
  return true;
}

// A new zeroed entry at the end, the list doubling when full; its index,
// or -1 when memory fails.
int32_t AddStyleEntry(HostHandle list) {
  PriceStyleListHeader* h = ListHeader(list);
  if (h->count == h->capacity) {
    // Doubling works only because the capacity starts at 1; from 0 it would never grow.
    int32_t capacity = h->capacity * 2;
    HostSetHandleSize(list, ListBytes(capacity));
    if (HostGetMemoryError() != 0) return -1;
    ListHeader(list)->capacity = capacity;
  }
  // The resize may have moved the list, so the earlier header pointer can no longer be used.
  h = ListHeader(list);
  int32_t index = h->count++;
  memset(&ListEntries(list)[index], 0, sizeof(PriceStyle));
  return index;
}

bool IsDigit(UChar c) { return c >= '0' && c <= '9'; }

// Appends a unit to a digit buffer of kPriceDigitsUnits, dropping what
// would not fit.
void PutDigit(UChar* buffer, int32_t* n, UChar c) {
  // Stops at 255 units, which leaves the last one of the 256 for the terminator the caller writes.
  if (*n < kMaxDigits) buffer[(*n)++] = c;
}

// Strips leading '0's, keeping at least one digit, after an optional sign.
void StripLeadingZeros(UChar* digits) {
  UChar* d = digits[0] == '-' ? digits + 1 : digits;
  int32_t n = UStrLen(d);
  int32_t skip = 0;
  while (skip < n - 1 && d[skip] == '0') skip++;
  // The extra unit moves the terminator along. "-007" becomes "-7" and "000" becomes "0"; an empty
  // string stays empty.
  memmove(d, d + skip, (size_t)(n - skip + 1) * sizeof(UChar));
}

// A minus sign is passed over, so "-00" counts as zero. An empty string does too, which is how a
// fraction of no decimals is classed as zero.
bool AllZeros(const UChar* digits) {
  for (; *digits; digits++) {
    if (*digits != '0' && *digits != '-') return false;
  }
  return true;
}

// Appends n units to out within room; false when they do not fit.
bool PutUnits(UChar* out, int32_t room, int32_t* used, const UChar* text, int32_t n) {
  // Compares with the room that is left instead of adding to the used count, so a large n cannot
  // overflow the sum. Nothing is written on failure.
  if (n > room - *used) return false;
  memcpy(out + *used, text, (size_t)n * sizeof(UChar));
  *used += n;
  return true;
}

}  // namespace

OSErr NewPriceStyleList(HostHandle* outList) {
  *outList = 0;
  HostHandle list = HostNewZeroedHandle(ListBytes(1));
  if (!list) return kMemFullErr;
  HostHandle pool = HostNewHandle(kInitialPoolUnits * (int32_t)sizeof(UChar));
  if (!pool) {
    HostDisposeHandle(list);
    return kMemFullErr;
  }
  // The handle came zeroed, so the used counts already start at 0. The capacity must be set before
  // the first AddStyleEntry, which then finds room for entry 0 without growing.
  PriceStyleListHeader* h = ListHeader(list);
  h->pool = pool;
  h->poolCapacity = kInitialPoolUnits;
  h->capacity = 1;
  int32_t index = AddStyleEntry(list);
  PriceStyle* builtIn = &ListEntries(list)[index];
  PoolSlot slot;
  AppendToPool(list, kBuiltInTemplate, UStrLen(kBuiltInTemplate), &slot);  // fits the new pool
  // Templates 1 to 5 keep length 0, which makes ApplyPriceStyle use template 0 for every class.
  builtIn->templates[0] = slot;
  *outList = list;
  return 0;
}

void FreePriceStyles(HostHandle* inOutList) {
  if (*inOutList == 0) return;
  // The pool goes first, because its handle is stored inside the list that is disposed next.
  HostDisposeHandle(ListHeader(*inOutList)->pool);
  HostDisposeHandle(*inOutList);
  *inOutList = 0;
}

int32_t FindPriceStyle(HostHandle list, const UChar* name) {
  if (list == 0) return -1;
  int32_t count = ListHeader(list)->count;
  const PriceStyle* styles = ListEntries(list);
  // Names are not checked for duplicates when read, so of two equal names only the earlier entry
  // can be found.
  for (int32_t i = 0; i < count; i++) {
    if (UStrCompareNoCase(styles[i].name, name) == 0) return i;
  }
  return -1;
}

bool GetPriceStyleNameAt(HostHandle list, int32_t index, UChar* outName) {
  if (list == 0 || index < 0 || index >= ListHeader(list)->count) return false;
  UStrCopy(outName, 256, ListEntries(list)[index].name);
  return true;
}

// Skips to the first digit or decimal separator, collects the digits on both sides of the
// separator, fits the fraction to the wanted decimals and then picks the class. With ',' and '.'
// and 2 decimals, "1,234.567" gives "1234" and "56": surplus decimals are cut off, not rounded.
// Both output buffers need kPriceDigitsUnits units.
int16_t SplitPriceNumber(const UChar* value, int32_t length, UChar thousandsSeparator,
                         UChar decimalSeparator, int32_t decimals, bool keepWholeZeros,
                         bool keepFractionZeros, UChar* outWhole, UChar* outFraction,
                         bool* outThousandsSeen) {
  *outThousandsSeen = false;
  int32_t wholeN = 0, fractionN = 0;
  int32_t i = 0;
  while (i < length && !IsDigit(value[i]) && value[i] != decimalSeparator) i++;
  // A minus sign before the number, blanks between allowed, makes it negative.
  bool negative = false;
  // Only the nearest character that is not a blank decides, so "$- 5" is negative.
  for (int32_t k = i - 1; k >= 0; k--) {
    if (value[k] == ' ') continue;
    negative = value[k] == '-';
    break;
  }
  if (negative) PutDigit(outWhole, &wholeN, '-');
  bool wholeDigits = false;
  if (i < length && IsDigit(value[i])) {
    for (; i < length && (IsDigit(value[i]) || value[i] == thousandsSeparator); i++) {
      if (value[i] == thousandsSeparator) {
        *outThousandsSeen = true;
      } else {
        PutDigit(outWhole, &wholeN, value[i]);
        wholeDigits = true;
      }
    }
  }
  bool fractionDigits = false;
  if (i < length && value[i] == decimalSeparator) {
    for (i++; i < length && IsDigit(value[i]); i++) {
      PutDigit(outFraction, &fractionN, value[i]);
      fractionDigits = true;
    }
  }

  // Text without digits, such as "N/A", is passed on as the whole part so a template can still
  // show it. The copy starts at the front of the buffer and replaces a sign already put there.
  if (length > 0 && !wholeDigits && !fractionDigits) {
    UStrCopyRun(outWhole, kPriceDigitsUnits, value, length);
    outFraction[0] = 0;
    return PRICECLASS_NOT_A_NUMBER;
  }
  // A value such as ".5" gets a whole part of "0", and "-.5" gets "-0".
  if (!wholeDigits) PutDigit(outWhole, &wholeN, '0');
  outWhole[wholeN] = 0;
  // Keeps the padding and the terminator inside the 256-unit fraction buffer.
  if (decimals > kMaxDigits) decimals = kMaxDigits;
  if (decimals < 0) decimals = 0;
  if (fractionN > decimals) fractionN = decimals;
  while (fractionN < decimals) outFraction[fractionN++] = '0';
  outFraction[fractionN] = 0;
  // Tested only now so that an empty value still leaves terminated digits, "0" and "00" for 2
  // decimals.
  if (length <= 0) return PRICECLASS_EMPTY;

  if (!keepWholeZeros) StripLeadingZeros(outWhole);
  // Judged after the cut to the wanted decimals: "5.001" with 2 decimals has the fraction "00" and
  // is whole only.
  bool fractionZero = AllZeros(outFraction);
  if (!AllZeros(outWhole)) {
    return fractionZero ? PRICECLASS_WHOLE_ONLY : PRICECLASS_WHOLE_AND_FRACTION;
  }
  if (fractionZero) {
    // Minus zero is zero.
    if (outWhole[0] == '-') memmove(outWhole, outWhole + 1, (size_t)UStrLen(outWhole) * sizeof(UChar));
    return PRICECLASS_ZERO;
  }
  // For ".05" the fraction "05" becomes "5" unless the style keeps its zeros. This happens only in
  // this class; with a nonzero whole part the zeros stay, so 3.05 keeps "05".
  if (!keepFractionZeros) StripLeadingZeros(outFraction);
  return PRICECLASS_FRACTION_ONLY;
}

void GroupThousands(UChar* digits, UChar separator) {
  UChar* d = digits[0] == '-' ? digits + 1 : digits;  // the sign is no digit
  int32_t total = UStrLen(digits);
  int32_t n = UStrLen(d);
  // The total includes the sign, since sign and separators share the same 255 units.
  if (n <= 3 || total >= kMaxDigits) return;
  // Insert from the right, so each insertion leaves the groups to its right alone.
  for (int32_t at = n - 3; at > 0 && total < kMaxDigits; at -= 3) {
    memmove(d + at + 1, d + at, (size_t)(UStrLen(d + at) + 1) * sizeof(UChar));
    d[at] = separator;
    total++;
  }
}

int16_t ApplyPriceStyle(HostHandle list, const UChar* styleName, const UChar* value,
                        int32_t length, UChar thousandsSeparator, UChar decimalSeparator,
                        UChar* out, int32_t* inOutRoom) {
  int32_t index = FindPriceStyle(list, styleName);
  if (index < 0) return PRICESTYLE_NO_SUCH_STYLE;
  // A copy, so the style does not depend on a pointer into the list.
  PriceStyle style = ListEntries(list)[index];
  UChar whole[kPriceDigitsUnits], fraction[kPriceDigitsUnits];
  bool thousandsSeen;
  int16_t valueClass = SplitPriceNumber(value, length, thousandsSeparator, decimalSeparator,
                                        style.decimals,
                                        (style.flags & PRICESTYLE_KEEP_WHOLE_ZEROS) != 0,
                                        (style.flags & PRICESTYLE_KEEP_FRACTION_ZEROS) != 0,
                                        whole, fraction, &thousandsSeen);
  // The other classes are left out: the whole part is then zero or, for text that is no number,
  // the value itself.
  if ((valueClass == PRICECLASS_WHOLE_AND_FRACTION || valueClass == PRICECLASS_WHOLE_ONLY) &&
      (style.flags & PRICESTYLE_GROUP_THOUSANDS)) {
    GroupThousands(whole, thousandsSeparator);
  }
  PoolSlot slot = style.templates[valueClass];
  // A class without a template of its own falls back to template 0.
  if (slot.length == 0) slot = style.templates[0];
  int32_t room = *inOutRoom;
  if (slot.length > room) return PRICESTYLE_TOO_LONG;
  const UChar* t = (const UChar*)HostGetHandlePointer(ListHeader(list)->pool) + slot.start;
  int32_t used = 0;
  for (int32_t i = 0; i < slot.length; i++) {
    bool ok;
    // Reads as 0 past the end, so a '^' in the last place is copied as it is, like one before an
    // unknown letter.
    UChar next = i + 1 < slot.length ? t[i + 1] : 0;
    if (t[i] == '^' && (next == 'W' || next == 'w')) {
      ok = PutUnits(out, room, &used, whole, UStrLen(whole));
      i++;
    } else if (t[i] == '^' && (next == 'F' || next == 'f')) {
      ok = PutUnits(out, room, &used, fraction, UStrLen(fraction));
      i++;
    } else if (t[i] == '^' && next == '.') {
      ok = PutUnits(out, room, &used, &decimalSeparator, 1);
      i++;
    } else {
      ok = PutUnits(out, room, &used, &t[i], 1);
    }
    // The caller's room count is left unchanged here, though out may already hold part of the
    // result.
    if (!ok) return PRICESTYLE_TOO_LONG;
  }
  *inOutRoom = used;
  return PRICESTYLE_DONE;
}

namespace {

// The style a line adds: name and flags; false when memory fails.
bool AddStyleLine(HostHandle list, const UChar* units, const FieldRange* columns,
                  int32_t styleNumber, PriceStyleProblemProc report, void* context) {
  const UChar* name = units + columns[0].start;
  int32_t index = AddStyleEntry(list);
  if (index < 0) return false;
  PriceStyle* style = &ListEntries(list)[index];
  UStrCopyRun(style->name, kFieldNameUnits, name, columns[0].length);
  // Stands unless a digit from 1 to 5 follows among the flags; the last such digit wins. "T3"
  // means grouped thousands and three decimals.
  style->decimals = 2;
  const UChar* flags = units + columns[1].start;
  for (int32_t i = 0; i < columns[1].length; i++) {
    UChar c = flags[i];
    if (c == 'T' || c == 't' || c == ',') {
      style->flags |= PRICESTYLE_GROUP_THOUSANDS;
    } else if (c == 'U' || c == 'u') {
      style->flags |= PRICESTYLE_KEEP_WHOLE_ZEROS;
    } else if (c == 'F' || c == 'f') {
      style->flags |= PRICESTYLE_KEEP_FRACTION_ZEROS;
    } else if (c >= '1' && c <= '5') {
      style->decimals = c - '0';
    } else if (c != '-') {
      // The flag's character: in host 6 that of its Windows Latin byte.
      int32_t character = kHostVersion == 6 ? DecodeWinLatinByte((uint8_t)c) : UCharCode(c);
      report(context, PRICEPROBLEM_UNKNOWN_FLAG, styleNumber, name, columns[0].length, character);
    }
  }
  for (int32_t k = 0; k < kPriceClassCount; k++) {
    const FieldRange& column = columns[2 + k];
    PoolSlot slot;
    // On failure the entry is left half filled, which is harmless only because the caller then
    // discards the whole list.
    if (!AppendToPool(list, units + column.start, column.length, &slot)) return false;
    style->templates[k] = slot;  // only the pool grows here; the entry stays put
  }
  return true;
}

}  // namespace

int16_t ReadPriceStyleFile(DelimitedReader* reader, HostHandle* outList,
                           PriceStyleProblemProc report, void* context) {
  *outList = 0;
  HostHandle list = 0;
  if (NewPriceStyleList(&list) != 0) {
    report(context, PRICEPROBLEM_NO_MEMORY_LIST, 0, nullptr, 0, 0);
    return 0;
  }
  HostHandle text = HostNewHandle(2048);
  int16_t failure = text ? 0 : PRICEPROBLEM_NO_MEMORY_LINE;
  int32_t styleNumber = 0;
  while (failure == 0) {
    FieldRange columns[kPriceStyleColumns];
    int32_t end;
    // Counted before the read and for skipped lines too, so reported numbers match records and not
    // list indexes.
    styleNumber++;
    int16_t code = ReadDelimitedRecord(reader, columns, kPriceStyleColumns, text, &end);
    if (code == IOCI_DIERR_EOF) break;
    if (code == IOCI_DIERR_IOERR) failure = PRICEPROBLEM_READ_ERROR;
    if (code == IOCI_DIERR_TOOMANYFIELDS) failure = PRICEPROBLEM_TOO_MANY_COLUMNS;
    if (code == IOCI_DIERR_NOMEM) failure = PRICEPROBLEM_NO_MEMORY_LINE;
    if (failure) break;
    // Fetched again for each record, after the read that fills the handle.
    const UChar* units = (const UChar*)HostGetHandlePointer(text);
    // Skipped without a report. This also keeps the empty name reserved for the built-in style.
    if (columns[0].length == 0) continue;
    // A name needs one unit for its terminator, so a length equal to the field size is already too
    // long.
    if (columns[0].length >= kFieldNameUnits) {
      report(context, PRICEPROBLEM_NAME_TOO_LONG, styleNumber, units + columns[0].start,
             columns[0].length, 0);
      continue;
    }
    if (!AddStyleLine(list, units, columns, styleNumber, report, context)) {
      report(context, PRICEPROBLEM_NO_MEMORY_LIST, styleNumber, nullptr, 0, 0);
      // Sets the list to 0, which makes the result 0. The failure code stays 0, so the block after
      // the loop does not report the problem a second time.
      FreePriceStyles(&list);
      break;
    }
  }
  // Also reached when the line buffer could not be allocated; the style number is then 0.
  if (failure) {
    report(context, failure, styleNumber, nullptr, 0, 0);
    FreePriceStyles(&list);
  }
  if (text) HostDisposeHandle(text);
  *outList = list;
  return list != 0;
}

namespace {

// Turns the error code of NewPriceStyleList into this reader's result: 1 with a list, 0 after
// reporting that memory failed.
int16_t BuiltInStyleOnly(HostHandle* outList, PriceStyleProblemProc report, void* context) {
  if (NewPriceStyleList(outList) == 0) return 1;
  report(context, PRICEPROBLEM_NO_MEMORY_LIST, 0, nullptr, 0, 0);
  return 0;
}

}  // namespace

int16_t ReadPriceStylesInFolder(const FileSpec* setFolder, const char* fileName,
                                HostHandle* outList, PriceStyleProblemProc report, void* context) {
  *outList = 0;
  FileSpec spec;
  if (!FindSetFolderFile(setFolder, fileName, &spec)) {
    return BuiltInStyleOnly(outList, report, context);
  }
  DelimitedReader reader;
  InitTabTextFormat(&reader.format);
  reader.headerPending = 1;
  InitStream(&reader.stream);
  SetStreamEncoding(&reader.stream, TEXTENC_WINDOWS_LATIN, true);
  OSErr err = OpenStreamOnFile(&reader.stream, &spec, STREAM_READ, 30);
  if (err != 0) {
    UChar name[kPathSize];
    (void)UStrFromCString(name, kPathSize, FileSpecName(&spec));  // a name fits its path room
    report(context, PRICEPROBLEM_CANNOT_OPEN, 0, name, UStrLen(name), err);
    return BuiltInStyleOnly(outList, report, context);
  }
  // Unlike a file that cannot be opened, one that fails during reading gives no list and result 0,
  // without falling back to the built-in style. The result is held so the stream is closed either
  // way.
  int16_t result = ReadPriceStyleFile(&reader, outList, report, context);
  (void)CloseStream(&reader.stream);  // read only: its close loses nothing
  return result;
}
