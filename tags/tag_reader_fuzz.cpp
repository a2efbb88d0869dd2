// Fuzz target for the tagged-text reader: any bytes, in each input
// encoding and with any options, read to the end without fault, loop or
// leak, with a full and then a nested reset.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "host/testkit/fuzz_host.h"
#include "tags/tag_reader_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tagtest::ReadFuzzInput(data, size)) abort();
  std::vector<std::string> live = vyhost::LiveObjects();
  if (!live.empty() || !vyhost::Misuses().empty()) abort();
  return 0;
}
