// Crossings between the plug-in's strings and the host's string objects.
#include "support/host_strings.h"

#include <cstring>

#include "support/host_interface.h"

namespace {

// Reports a bad argument of ConvertHostText in the host's error state.
void SignalArgumentError(int16_t code) {
  HostSetErrorState(code, 0);
  HostSignalError();
  HostRestoreErrorState();
}

}  // namespace

// ---- host strings --------------------------------------------------------------

int16_t UStrAppendHostString(UChar* dst, int32_t capacity, HostString string) {
  int32_t length = 0;
  while (length < capacity && dst[length]) length++;
  if (length >= capacity) return -1;
  // A string whose length the host cannot give copies nothing; that is a
  // failure, not an empty success.
  int32_t n = 0;
  if (HostGetStringLength(string, &n) != 0) return -1;
  int32_t room = capacity - length;
  int16_t result = 0;
  if (n >= room) {
    n = room - 1;
    result = -1;
  }
  if (n > 0 && HostCopyStringChars(string, 0, n, dst + length) != 0) {
    dst[length] = 0;
    return -1;
  }
  dst[length + n] = 0;
  return result;
}

int16_t UStrFromHostString(UChar* dst, int32_t capacity, HostString string) {
  if (capacity > 0) dst[0] = 0;
  return UStrAppendHostString(dst, capacity, string);
}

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
  if (!converted || !text) return -1;
  int32_t room = capacity - length;
  int16_t result = 0;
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

void ConvertHostText(const char16_t* units, int32_t count, int32_t* outByteCount, char** outText,
                     bool* outSuccess) {
  HostSetErrorState(0, 0);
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
    HostDisposeTextConverter(converter);
  }
  HostSetErrorState(err, 0);
  HostRestoreErrorState();
}
