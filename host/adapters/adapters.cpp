// The shared part of the host-7 and host-6 adapters: 8-bit texts, paths and imports.
#include "host/adapters/adapters.h"

#include <cstring>

#include "host/core/host_ops_impl.h"
#include "host/core/state.h"
#include "support/file_spec.h"
#include "support/record.h"

namespace vyhost {

TempString::TempString(const std::u16string& text) : id_(MakeString(text)) {}
TempString::~TempString() {
  if (id_) HostDisposeString(id_);
}

std::u16string FromCText(const char* text) {
  return text ? WinLatinToUnicode(std::string(text)) : std::u16string();
}

std::string CountedBytes(const uint8_t* counted) {
  if (!counted) return std::string();
  return std::string((const char*)counted + 1, counted[0]);
}

std::u16string FromCounted(const uint8_t* counted) { return WinLatinToUnicode(CountedBytes(counted)); }

std::string ToWinLatinLossy(const std::u16string& text) {
  std::string out, one;
  for (char16_t unit : text) out.push_back(UnicodeToWinLatin(std::u16string(1, unit), &one) ? one[0] : '?');
  return out;
}

void PutCText(char* out, const std::u16string& text) {
  if (!out) return;
  std::string bytes = ToWinLatinLossy(text);
  if (bytes.size() > 255) bytes.resize(255);
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = 0;
}

void PutCounted(uint8_t* out, const std::string& bytes) {
  size_t n = bytes.size() > 255 ? 255 : bytes.size();
  out[0] = (uint8_t)n;
  std::memcpy(out + 1, bytes.data(), n);
}

std::u16string TakeString(HostString string) {
  std::u16string text;
  if (string) {
    StringText(string, &text);
    HostDisposeString(string);
  }
  return text;
}

OSErr WithFileRef(const FileSpec* spec, OSErr (*use)(HostFileRef ref, void* context), void* context) {
  HostFileRef ref = 0;
  OSErr err = HostNewFileRef(&ref);
  if (err) return err;
  err = HostSetFileRefSpec(ref, spec);
  if (err == 0) err = use(ref, context);
  HostDisposeFileRef(ref);
  return err;
}

OSErr AnswerCText(OSErr err, HostString string, char* out) {
  std::u16string text = TakeString(string);
  if (!out) return kParamErr;
  out[0] = 0;
  if (err == 0) PutCText(out, text);
  return err;
}

OSErr PathOfSpec(const FileSpec* spec, std::string* outPath) {
  outPath->clear();
  std::u16string text;
  OSErr err = WithFileRef(spec, [&](HostFileRef ref) {
    HostStringHolder holder = 0;
    OSErr e = HostNewStringHolder(&holder);
    if (e == 0) e = HostGetFileRefPath(ref, holder);
    HostString s = 0;
    if (e == 0 && HostGetHolderString(holder, &s) == 0) StringText(s, &text);
    if (holder) HostDisposeStringHolder(holder);
    return e;
  });
  if (err == 0) *outPath = ToWinLatinLossy(text);
  return err;
}

OSErr ImportStoredRef(HostItem box, HostHandle storedRef, int16_t kind, int32_t flags, int32_t* outResult) {
  if (outResult) *outResult = 0;
  int32_t size = HostGetHandleSize(storedRef);
  if (size < 9) return kParamErr;
  const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(storedRef);
  std::string name((const char*)bytes + 8, strnlen((const char*)bytes + 8, (size_t)size - 8));
  FileSpec spec;
  OSErr err = HostMakeFileSpec(RecGetI16(bytes, 2), RecGetI32(bytes, 4), name.c_str(), &spec);
  if (err) return err;
  return WithFileRef(&spec, [&](HostFileRef ref) { return HostImportFileIntoBox(box, ref, kind, flags, outResult); });
}

}  // namespace vyhost
