// Fuzz target of the writer: any tagged text read into a story, written
// back and read again reaches a fixed point after one write, without
// fault, leak or misuse of the host.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/standin.h"
#include "host/testkit/fuzz_host.h"
#include "tags/tag_writer_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = tagtest::WriterFuzzFailure(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    abort();
  }
  if (!vyhost::Misuses().empty()) abort();
  return 0;
}
