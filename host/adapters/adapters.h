// What the host-7 and host-6 adapters share: the crossing of their 8-bit
// texts (zero-terminated and length-prefixed Windows Latin) into the one
// model's UTF-16 strings and back, and files named without file references.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_types.h"

namespace vyhost {

// A string object made for one call and released when the scope ends.
class TempString {
 public:
  explicit TempString(const std::u16string& text);
  ~TempString();
  TempString(const TempString&) = delete;
  TempString& operator=(const TempString&) = delete;
  HostString id() const { return id_; }

 private:
  HostString id_;
};

std::u16string FromCText(const char* text);
// A counted string's bytes (length byte first).
std::u16string FromCounted(const uint8_t* counted);
std::string CountedBytes(const uint8_t* counted);
// Windows Latin, "?" for each unit it lacks.
std::string ToWinLatinLossy(const std::u16string& text);
// Into a caller's 256-byte buffer: cut to 255 bytes and terminated.
void PutCText(char* out, const std::u16string& text);
// Into a 256-byte buffer as a counted string (at most 255 bytes).
void PutCounted(uint8_t* out, const std::string& bytes);
// The text of a string object the host made for an answer, which is then
// released; empty for none.
std::u16string TakeString(HostString string);

// Calls use(ref) with a file reference set to spec, released afterwards;
// use's result, or the failure to make the reference.
OSErr WithFileRef(const FileSpec* spec, OSErr (*use)(HostFileRef ref, void* context), void* context);
template <class Use>
OSErr WithFileRef(const FileSpec* spec, Use use) {
  return WithFileRef(
      spec, [](HostFileRef ref, void* context) { return (*(Use*)context)(ref); }, &use);
}
// An answer that arrives as a string object (then released) into a
// caller's 256-byte buffer; the buffer is emptied when err is not 0.
OSErr AnswerCText(OSErr err, HostString string, char* out);
template <class Call>
OSErr AnswerCText(char* out, Call call) {
  HostString string = 0;
  OSErr err = call(&string);
  return AnswerCText(err, string, out);
}

// The Windows path (Windows Latin) of a FileSpec.
OSErr PathOfSpec(const FileSpec* spec, std::string* outPath);
// Imports the file a StoredFileRef handle names (i16 preview word, i16
// volume, i32 folder id, zero-terminated name) into a box, as the host's
// import of that kind (kImportKindPicture for pictures).
constexpr int16_t kImportKindPicture = 0;
OSErr ImportStoredRef(HostItem box, HostHandle storedRef, int16_t kind, int32_t flags, int32_t* outResult);


}  // namespace vyhost
