// Fuzz target for picture names from data: any bytes as a name are judged
// without fault, an accepted name never holds what could leave its folder,
// and trimming any path to any number of levels keeps a tail of it.
#include <cstdlib>
#include <cstring>

#include "host/testkit/fuzz_host.h"
#include "links/picture_links.h"
#include "support/host_interface.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300) return 0;
  int32_t levels = (int8_t)data[0];
  char name[301];
  std::memcpy(name, data + 1, size - 1);
  name[size - 1] = 0;
  if (IsAcceptablePictureName(name)) {
    if (std::strpbrk(name, "*?") || name[0] == '\\' || name[0] == '/') abort();
    // No component is made of dots and spaces only ("..", "...", ". .").
    for (const char* c = name; *c;) {
      size_t n = std::strcspn(c, "\\/");
      if (std::strspn(c, ". ") >= n) abort();
      c += n + (c[n] ? 1 : 0);
    }
  }
  size_t length = std::strlen(name);
  HostHandle text = HostNewHandle((int32_t)(length * sizeof(UChar)));
  if (!text) return 0;
  UChar* units = (UChar*)HostGetHandlePointer(text);
  for (size_t i = 0; i < length; i++) units[i] = (UChar)(uint8_t)name[i];
  FieldValue value{text, 0, (int32_t)length};
  TrimPathLevels(&value, levels);
  if (value.length < 0 || value.length > (int32_t)length) abort();
  for (int32_t i = 0; i < value.length; i++)
    if (UCharCode(units[i]) != (uint8_t)name[length - value.length + i]) abort();
  HostDisposeHandle(text);
  return 0;
}
