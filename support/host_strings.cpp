// Crossings between the plug-in's strings and the host's string objects.
#include "support/host_strings.h"

#include <cstring>

#include "support/host_interface.h"
#include "host6/host6_strings.h"
#include "support/encodings.h"
#include "support/record.h"
#include "support/own_resources.h"

#if VY_HOST != 6
namespace {

// Reports a bad argument of ConvertHostText in the host's error state.
void SignalArgumentError(int16_t code) {
  HostSetErrorState(code, 0);
  HostSignalError();
  HostRestoreErrorState();
}

}  // namespace
#endif

// ---- host strings --------------------------------------------------------------

// Host 6 has no string objects: its texts arrive as counted bytes.
#if VY_HOST == 6
int16_t UStrAppendHostString(UChar* dst, int32_t capacity, const uint8_t* counted) {
  // The count is in byte 0 and the text starts at byte 1: {3, 'a', 'b', 'c'} appends three
  // characters. The cast binds before the + 1, which works because UChar is one byte wide in this
  // build.
  return UStrAppendN(dst, capacity, (const UChar*)counted + 1, counted[0]);
}

int16_t UStrFromHostString(UChar* dst, int32_t capacity, const uint8_t* counted) {
  if (capacity > 0) dst[0] = 0;
  return UStrAppendHostString(dst, capacity, counted);
}
#else
// Answers 0 when the whole string fitted, else -1. With capacity 10, 4 units in dst and a string
// of 8, room is 6, so 5 units are copied, the terminator lands at index 9 and the answer is -1
// with the cut text kept.
int16_t UStrAppendHostString(UChar* dst, int32_t capacity, HostString string) {
  int32_t length = 0;
  while (length < capacity && dst[length]) length++;
  // No terminator within capacity means there is no end to append to; a capacity of 0 ends here
  // too, before anything is written.
  if (length >= capacity) return -1;
  // A string whose length the host cannot give copies nothing; that is a
  // failure, not an empty success.
  int32_t n = 0;
  if (HostGetStringLength(string, &n) != 0) return -1;
  int32_t room = capacity - length;
  int16_t result = 0;
  // A string of exactly room units is cut as well, because the terminator needs one of them.
  if (n >= room) {
    n = room - 1;
    result = -1;
  }
  if (n > 0 && HostCopyStringChars(string, 0, n, (char16_t*)(void*)(dst + length)) != 0) {
    // The failed copy may have written some units, so the terminator goes back to the old end and
    // dst keeps its former text.
    dst[length] = 0;
    return -1;
  }
  dst[length + n] = 0;
  return result;
}

OSErr NewHostStringOfUText(const UChar* text, HostString* outString) {
  // There is no null check here; MakeHostString makes it before calling. On success the new string
  // is the caller's to dispose of.
  return HostNewStringFromUnicode((const char16_t*)(const void*)text, UStrLen(text), outString);
}

int16_t UStrFromHostString(UChar* dst, int32_t capacity, HostString string) {
  if (capacity > 0) dst[0] = 0;
  return UStrAppendHostString(dst, capacity, string);
}

// Works like UStrAppendHostString, but through an 8-bit conversion whose byte count includes the
// terminator. With capacity 10, 4 bytes in dst and a byteCount of 9, the count is cut to 6, 5
// bytes are copied and the terminator goes to index 9.
int16_t CStringAppendHostString(char* dst, int32_t capacity, HostString string) {
  int32_t length = (int32_t)strnlen(dst, capacity > 0 ? (size_t)capacity : 0);
  if (length >= capacity) return -1;
  int32_t count = 0;
  const char16_t* units = nullptr;
  if (HostGetStringLength(string, &count) != 0 || HostGetStringChars(string, &units) != 0)
    return -1;
  int32_t byteCount = 0;
  char* text = nullptr;
  bool converted = false;
  ConvertHostText(units, count, &byteCount, &text, &converted);
  // An empty host string ends here too: ConvertHostText refuses a count of 0, so dst stays as it
  // was and the answer is -1.
  if (!converted || !text) return -1;
  int32_t room = capacity - length;
  int16_t result = 0;
  // Unlike the test in UStrAppendHostString this is a plain greater-than, since byteCount already
  // counts the terminator.
  if (byteCount > room) {
    byteCount = room;
    result = -1;
  }
  if (byteCount > 1) std::memcpy(dst + length, text, (size_t)byteCount - 1);
  dst[length + (byteCount > 0 ? byteCount - 1 : 0)] = 0;
  HostFreeConvertedText(text);
  return result;
}

int16_t CStringFromHostString(char* dst, int32_t capacity, HostString string) {
  if (capacity > 0) dst[0] = 0;
  return CStringAppendHostString(dst, capacity, string);
}

// Returns nothing: the outcome is in outSuccess and in the host's error state. The caller releases
// the text with HostFreeConvertedText.
void ConvertHostText(const char16_t* units, int32_t count, int32_t* outByteCount, char** outText,
                     bool* outSuccess) {
  HostSetErrorState(0, 0);
  // Checked first because the flag must be false before any other argument is refused. The codes
  // tell which argument was bad, from 4 for count to 8 for outSuccess.
  if (!outSuccess) return SignalArgumentError(8);
  *outSuccess = false;
  if (count <= 0) return SignalArgumentError(4);
  if (!units) return SignalArgumentError(5);
  if (!outByteCount) return SignalArgumentError(6);
  if (!outText) return SignalArgumentError(7);
  HostTextConverter converter = 0;
  OSErr err = HostNewTextConverter(&converter);
  if (err == 0) {
    err = HostConvertText(converter, units, count, outByteCount, outText);
    if (err == 0) *outSuccess = true;
    // The converter is released whether or not the conversion worked; err keeps the conversion's
    // code for the error state below.
    HostDisposeTextConverter(converter);
  }
  HostSetErrorState(err, 0);
  HostRestoreErrorState();
}
#endif

// ---- messages, registration -----------------------------------------------------


namespace {

// Shared by all calls of LoadStrqUString and overwritten by each, so two calls must not overlap.
// Its size is the 256 bytes LoadStrqCString needs.
char gStrqScratch[256];

#if VY_HOST == 6
// Host 6 takes texts as length-prefixed strings (cut to 255 bytes).
struct Counted {
  // The bytes live inside the object. In a call such as Host6SetItemText(..., Counted(text).bytes)
  // the temporary lasts only until that call's statement ends, so the pointer must not be kept. A
  // null text becomes an empty string.
  uint8_t bytes[kCountedSize];
  explicit Counted(const char* text) {
    (void)SetCountedFromText(bytes, 0, text ? (int32_t)std::strlen(text) : 0, text ? text : "");  // always 0
  }
};

// A text the host answered in its shared buffer, copied into a 256-byte
// byte string.
void CopySharedText(char* out) {
  const uint8_t* shared = Host6SharedText();
  // The length byte is at most 255, so with the terminator out needs up to 256 bytes.
  std::memcpy(out, shared + 1, shared[0]);
  out[shared[0]] = 0;
}

// The host call is written as the first argument, so it has finished and filled the shared buffer
// before this body reads it. On an error out is left empty.
OSErr TakeSharedText(OSErr err, UChar* out, int32_t capacity) {
  if (out && capacity > 0) out[0] = 0;
  if (err == 0 && out && capacity > 0) (void)UStrFromHostString(out, capacity, Host6SharedText());  // a cut text is kept as far as it goes
  return err;
}
#endif

#if VY_HOST != 6
// A host string of the text, or 0 for a null text (or when none can be made).
HostString MakeHostString(const UChar* text) {
  HostString s = 0;
  // A failed creation sets s back to 0, so callers can take nonzero to mean a string they must
  // dispose of.
  if (text && NewHostStringOfUText(text, &s) != 0) s = 0;
  return s;
}

HostString MakeHostStringFromC(const char* text) {
  // A null text becomes an empty string here, where MakeHostString would answer 0 for it.
  UChar units[256];
  // The texts made so are resource strings, which fit 255 units.
  (void)UStrFromCString(units, 256, text ? text : "");
  return MakeHostString(units);
}

// Copies a string the host made into out, when out is given, and releases it.
void TakeHostString(HostString s, UChar* out, int32_t capacity) {
  // Emptied before the check of s, so a missing string reads as empty text. The string is released
  // further down even when out is null.
  if (out && capacity > 0) out[0] = 0;
  if (!s) return;
  if (out && capacity > 0) (void)UStrFromHostString(out, capacity, s);  // cut to the room
  HostDisposeString(s);
}
#endif

}  // namespace

void LoadStrqCString(char* out, int16_t listId, int16_t entry) {
  // out must hold 256 bytes. It is emptied first, so an entry that cannot be read gives an empty
  // text; there is no other sign of failure.
  out[0] = 0;
#if VY_HOST == 7
  // Host 7 hands the entry over as an 8-bit string.
  char text[256] = "";
  if (Host7GetIndexedString(listId, entry, gOwnResources, text) == 0) {
    // Bounds the strlen below, whatever the host wrote into the buffer.
    text[255] = 0;
    std::memcpy(out, text, std::strlen(text) + 1);
  }
  return;
#elif VY_HOST == 6
  if (Host6GetIndexedString(listId, entry, gOwnResources) == 0)
    (void)AppendCountedTextConverted(Host6SharedText(), out, 256);  // at most 255 bytes: always fits
  return;
#else
  HostString s = 0;
  if (HostGetIndexedString(listId, entry, gOwnResources, &s) != 0 || !s) return;
  (void)CStringFromHostString(out, 256, s);  // list entries fit 255 bytes
  HostDisposeString(s);
#endif
}

void LoadStrqUString(UChar* out, int32_t capacity, int16_t listId, int16_t entry) {
  // The entry passes through 8-bit text on all hosts and is widened afterwards, so at most 255
  // bytes of it arrive whatever the capacity.
  LoadStrqCString(gStrqScratch, listId, entry);
  (void)UStrFromCString(out, capacity, gStrqScratch);  // cut to the caller's room
}

int16_t RegisterErrorText(const char* text) {
#if VY_HOST == 6
  int16_t registered = 0;
  // 0 stands for "not registered", both here and in the other branch, where number starts at 0.
  if (Host6RegisterErrorString(Counted(text).bytes, &registered) != 0) return 0;
  return registered;
#else
  HostString s = MakeHostStringFromC(text);
  if (!s) return 0;
  int16_t number = 0;
  (void)HostRegisterErrorString(s, &number);  // refused, number stays 0
  HostDisposeString(s);
  return number;
#endif
}

int16_t CallHostWithOwnResources(int32_t reserved, int16_t listId, int16_t undoEntry,
                                 int16_t redoEntry) {
  // Adds gOwnResources, the same value LoadStrqCString reads its lists with, so callers name only
  // the list and its two entries.
  return HostRegisterUndoName(reserved, gOwnResources, listId, undoEntry, redoEntry);
}

// ---- dialog items -------------------------------------------------------------

OSErr SetItemUText(HostDialog dialog, int16_t item, const UChar* text) {
#if VY_HOST == 6
  return Host6SetItemText(dialog, item, Counted(text).bytes);
#else
  // For a null text, or when no string can be made, s is 0 and the host is still called with it;
  // only a real string is disposed of afterwards. The other setters do the same, except
  // AppendListItemUText.
  HostString s = MakeHostString(text);
  OSErr err = HostSetItemText(dialog, item, s);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr SetControlUText(HostDialog dialog, int16_t item, const UChar* text, int32_t flag) {
#if VY_HOST == 6
  return Host6SetControlText(dialog, item, Counted(text).bytes, flag);
#else
  HostString s = MakeHostString(text);
  OSErr err = HostSetControlText(dialog, item, s, flag);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr GetControlUText(HostDialog dialog, int16_t item, UChar* out, int32_t capacity,
                      int32_t value1, int32_t value2) {
#if VY_HOST == 6
  return TakeSharedText(Host6GetControlText(dialog, item, value1, value2), out, capacity);
#else
  // Starts at 0 so that a call which fails without answering a string leaves TakeHostString
  // nothing to release. A string that did come is released even if err is set.
  HostString s = 0;
  OSErr err = HostGetControlText(dialog, item, &s, value1, value2);
  TakeHostString(s, out, capacity);
  return err;
#endif
}

OSErr SetComboUText(HostDialog dialog, int16_t item, const UChar* text, int32_t value1,
                    int32_t value2) {
#if VY_HOST == 6
  return Host6SetComboText(dialog, item, Counted(text).bytes, value1, value2);
#else
  HostString s = MakeHostString(text);
  OSErr err = HostSetComboText(dialog, item, s, value1, value2);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr GetComboUText(HostDialog dialog, int16_t item, UChar* out, int32_t capacity,
                    int32_t value1, int32_t value2, int32_t value3) {
#if VY_HOST == 6
  return TakeSharedText(Host6GetComboText(dialog, item, value1, value2, value3), out, capacity);
#else
  HostString s = 0;
  OSErr err = HostGetComboText(dialog, item, &s, value1, value2, value3);
  TakeHostString(s, out, capacity);
  return err;
#endif
}

OSErr SetListItemUText(HostDialog dialog, int16_t item, int32_t index, const UChar* text) {
#if VY_HOST == 6
  return Host6SetListItemText(dialog, item, index, Counted(text).bytes);
#else
  HostString s = MakeHostString(text);
  OSErr err = HostSetListItemText(dialog, item, index, s);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr AppendListItemUText(HostDialog dialog, int16_t item, const UChar* text) {
#if VY_HOST == 6
  return Host6AppendListEntry(dialog, item, Counted(text).bytes);
#else
  HostString s = MakeHostString(text);
  // A null text gives 0 as well and so is refused with this code, whereas the host 6 branch
  // appends an empty entry for it.
  if (!s) return kMemFullErr;  // an entry the host cannot hold is not appended
  OSErr err = HostAppendListEntry(dialog, item, s);
  HostDisposeString(s);
  return err;
#endif
}

OSErr GetListItemUText(HostDialog dialog, int16_t item, int32_t index, UChar* out,
                       int32_t capacity) {
#if VY_HOST == 6
  return TakeSharedText(Host6GetListItemText(dialog, item, index), out, capacity);
#else
  HostString s = 0;
  OSErr err = HostGetListItemText(dialog, item, index, &s);
  TakeHostString(s, out, capacity);
  return err;
#endif
}

OSErr SetDialogUTitle(const UChar* title) {
  // A null title is answered without calling the host, so the strings below are made from a real
  // text.
  if (!title) return 12;
#if VY_HOST == 6
  return Host6SetDialogTitle(Counted(title).bytes);
#else
  HostString s = MakeHostString(title);
  OSErr err = HostSetDialogTitle(s);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr SetControlUHelp(HostDialog dialog, int16_t item, const UChar* help) {
  // Help tips go to hosts 7 and 6 as 8-bit strings.
#if VY_HOST == 7
  char bytes[256] = "";
  // The array starts empty because the call appends; a null help therefore sends an empty tip.
  if (help) (void)CStringAppendUStr(bytes, 256, help);  // a tip cut to 255 bytes is still shown
  return Host7SetControlHelp(dialog, item, bytes);
#elif VY_HOST == 6
  return Host6SetControlHelp(dialog, item, Counted(help).bytes);
#else
  HostString s = MakeHostString(help);
  OSErr err = HostSetControlHelp(dialog, item, s);
  if (s) HostDisposeString(s);
  return err;
#endif
}

// ---- colours, fonts, style-sheet names -------------------------------------------

OSErr FindColorByCName(int32_t document, const char* name, int32_t* outColor) {
#if VY_HOST == 7
  return Host7FindColorByName(document, name, outColor);
#elif VY_HOST == 6
  return Host6FindColorByName(document, Counted(name).bytes, outColor);
#else
  HostString s = MakeHostStringFromC(name);
  OSErr err = HostFindColorByName(document, s, outColor);
  if (s) HostDisposeString(s);
  return err;
#endif
}

OSErr GetColorCName(int32_t document, int32_t color, int32_t value1, int32_t value2,
                    char* outName) {
  // outName must hold 256 bytes: the host 7 branch writes its index 255 and the others fill up to
  // that size.
  outName[0] = 0;
#if VY_HOST == 7
  OSErr answer = Host7GetColorName(document, color, value1, value2, outName);
  outName[255] = 0;
  return answer;
#elif VY_HOST == 6
  OSErr answer = Host6GetColorName(document, color, value1, value2);
  if (answer == 0) CopySharedText(outName);
  return answer;
#else
  HostStringHolder holder = 0;
  OSErr err = HostNewStringHolder(&holder);
  if (err) return err;
  err = HostGetColorName(document, color, value1, value2, holder);
  HostString s = 0;
  // The holder is read even if the name request failed, but err still goes back to the caller.
  // Only the holder is disposed of; the string taken from it is not released separately.
  if (HostGetHolderString(holder, &s) == 0 && s)
    (void)CStringFromHostString(outName, 256, s);  // color names fit 255 bytes
  HostDisposeStringHolder(holder);
  return err;
#endif
}

bool FindFontByCName(int32_t document, char* inOutName, int32_t value1, int32_t value2) {
#if VY_HOST == 7
  // The host may respell the name, so it works on a copy and inOutName stays untouched without a
  // hit. The copy is unbounded: the name must fit 255 bytes, and inOutName needs 256 for the
  // answer.
  char spelled[256];
  std::memcpy(spelled, inOutName, std::strlen(inOutName) + 1);
  uint8_t hit = 0;
  if (Host7FindFontByName(document, spelled, &hit, value1, value2) != 0 || !hit) return false;
  spelled[255] = 0;
  if (spelled[0]) std::memcpy(inOutName, spelled, std::strlen(spelled) + 1);
  return true;
#elif VY_HOST == 6
  Counted name(inOutName);
  uint8_t hit = 0;
  if (Host6FindFontByName(document, name.bytes, &hit, value1, value2) != 0 || !hit) return false;
  // An empty spelling would wipe the name, so the caller's own is kept then.
  if (name.bytes[0]) {
    std::memcpy(inOutName, name.bytes + 1, name.bytes[0]);
    inOutName[name.bytes[0]] = 0;
  }
  return true;
#else
  char16_t units[256];
  int32_t n = 0;
  // Stops at 255 units; no terminator is added because the holder is made from a count.
  for (; inOutName[n] && n < 255; n++) units[n] = (char16_t)DecodeWinLatinByte((uint8_t)inOutName[n]);
  HostStringHolder holder = 0;
  if (HostNewStringHolderFromText(units, n, &holder) != 0) return false;
  uint8_t found = 0;
  OSErr err = HostFindFontByName(document, holder, &found, value1, value2);
  HostString s = 0;
  if (HostGetHolderString(holder, &s) == 0 && s) {
    char spelled[256] = "";
    // A cut or empty spelling is not taken over: CStringFromHostString answers -1 for both.
    if (CStringFromHostString(spelled, 256, s) == 0 && spelled[0])
      std::memcpy(inOutName, spelled, std::strlen(spelled) + 1);
  }
  HostDisposeStringHolder(holder);
  return err == 0 && found;
#endif
}

// Hosts 7 and 6 keep the name as Windows Latin bytes (host 7 converts to
// and from its UTF-16 text, host 6's text is those bytes).
void SetStyleSheetUName(uint8_t* record, const UChar* name) {
#if VY_HOST == 8
  int32_t n = name ? UStrLen(name) : 0;
  if (n > kStyleNameUnits - 1) n = kStyleNameUnits - 1;
  // Writes the whole field, so nothing of a longer earlier name remains. "Body" puts its units at
  // offsets 0, 2, 4 and 6, zeros from 8 on, and a length of 4.
  for (int32_t i = 0; i < kStyleNameUnits; i++) RecPutU16(record, 2 * i, i < n ? name[i] : 0);
#else
  char bytes[kStyleNameUnits] = "";
  // Cut to 63 bytes, "?" for characters without a byte: the name as it fits.
  if (name) (void)CStringAppendUStr(bytes, kStyleNameUnits, name);
  int32_t n = (int32_t)std::strlen(bytes);
  std::memset(record, 0, kStyleNameLengthOffset);
  std::memcpy(record, bytes, (size_t)n);
#endif
  // The length counts UTF-16 units on host 8 and bytes on the older hosts; GetStyleSheetUName
  // reads it the same way.
  RecPutI32(record, kStyleNameLengthOffset, n);
}

void GetStyleSheetUName(const uint8_t* record, UChar* out) {
  int32_t n = RecGetI32(record, kStyleNameLengthOffset);
  // The stored length is forced into 0 to kStyleNameUnits - 1 before it serves as a loop bound or
  // copy size. out needs kStyleNameUnits units.
  if (n < 0) n = 0;
  if (n > kStyleNameUnits - 1) n = kStyleNameUnits - 1;
#if VY_HOST == 8
  for (int32_t i = 0; i < n; i++) out[i] = RecGetU16(record, 2 * i);
  out[n] = 0;
#else
  char bytes[kStyleNameUnits];
  std::memcpy(bytes, record, (size_t)n);
  bytes[n] = 0;
  out[0] = 0;
  // Never cut: 63 bytes give at most 63 units.
  (void)UStrFromCString(out, kStyleNameUnits, bytes);
#endif
}

int16_t ParseMeasurement(const UChar* text, Fixed* outValue, int16_t defaultUnit) {
  Fixed value = 0;
  uint8_t valid = 0;
  OSErr err;
#if VY_HOST == 6
  uint8_t counted[kCountedSize];
  (void)SetCountedFromBytes(counted, 0, UStrLen(text), (const uint8_t*)text);  // always 0
  err = Host6ParseMeasurement(counted, &value, defaultUnit, 0, 0, &valid);
#elif VY_HOST == 7
  char bytes[256] = "";
  (void)CStringAppendUStr(bytes, 256, text);  // a cut text is no measurement the host reads
  err = Host7ParseMeasurement(bytes, &value, defaultUnit, 0, 0, &valid);
#else
  HostString string = 0;
  if (HostNewStringFromUnicode(text, UStrLen(text), &string) != 0) return -1;
  err = HostParseMeasurement(string, &value, defaultUnit, 0, 0, &valid);
  // Released before the result is looked at, so a refused text does not leak the string.
  HostDisposeString(string);
#endif
  // Both must hold: the call succeeded and the host found a measurement in the text. Otherwise
  // *outValue is left as it was.
  if (err != 0 || !valid) return -1;
  *outValue = value;
  return 0;
}

int16_t FormatMeasurement(Fixed value, int16_t unit, UChar* buffer, int32_t capacity) {
  uint8_t valid = 0;
#if VY_HOST == 6
  // The answer comes zero-terminated in the shared buffer.
  uint8_t* shared = Host6SharedText();
  // The formatting call is an argument, so the buffer is filled before MakeCountedInPlace turns it
  // into a counted string, and valid is read only after both.
  if (MakeCountedInPlace(shared, Host6FormatMeasurement(value, unit, 0, &valid)) != 0 || !valid)
    return -1;
  return UStrFromHostString(buffer, capacity, shared);
#elif VY_HOST == 7
  char bytes[256] = "";
  if (Host7FormatMeasurement(value, bytes, unit, 0, &valid) != 0 || !valid) return -1;
  return UStrFromCString(buffer, capacity, bytes);
#else
  HostString string = 0;
  if (HostFormatMeasurement(value, &string, unit, 0, &valid) != 0) return -1;
  // An invalid answer gives -1 but does not return at once, since the host may still have made a
  // string to dispose of. A text cut to capacity also gives -1.
  int16_t result = valid ? UStrFromHostString(buffer, capacity, string) : -1;
  if (string) HostDisposeString(string);
  return result;
#endif
}
