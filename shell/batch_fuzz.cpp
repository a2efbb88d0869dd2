// Fuzz target for batch control files: any bytes read as the watcher reads
// them, its two lines without fault; a line read without error fits its
// Windows Latin buffer.
#include <cstdlib>
#include <cstring>

#include "host/testkit/fuzz_host.h"
#include "shell/batch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) size = 16384;
  void* block = std::malloc(size ? size : 1);
  if (!block) return 0;
  if (size) std::memcpy(block, data, size);
  TextStream stream;
  InitStream(&stream);
  OpenStreamOnBlock(&stream, block, (int32_t)size);
  for (int line = 0; line < 2; line++) {
    char out[kBatchPathBytes + 1];
    out[kBatchPathBytes] = 0x5A;  // past the buffer: must stay
    OSErr err = ReadBatchLine(&stream, out);
    if (out[kBatchPathBytes] != 0x5A) abort();
    if (err == 0 && std::strlen(out) >= (size_t)kBatchPathBytes) abort();
  }
  (void)CloseStream(&stream);  // a block holds nothing to close
  std::free(block);
  return 0;
}
