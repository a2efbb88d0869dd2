// Fuzz target for stored settings records: any bytes, as a record of any
// size, upgrade without fault, and what the upgrade accepts is a complete
// version-3 record.
#include <cstdlib>
#include <cstring>

#include "host/testkit/fuzz_host.h"
#include "shell/settings.h"
#include "support/record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) size = 8192;
  HostHandle handle = HostNewHandle((int32_t)size);
  if (!handle) return 0;
  if (size) std::memcpy(HostGetHandlePointer(handle), data, size);
  if (UpgradeSettingsRecord(handle)) {
    if (HostGetHandleSize(handle) < kSettingsSize) abort();
    if (RecGetI32((const uint8_t*)HostGetHandlePointer(handle), SETTINGS_VERSION) != kSettingsVersion)
      abort();
  }
  HostDisposeHandle(handle);
  return 0;
}
