// Fuzz target: any text given to the document loader is refused with a
// short message that leaves nothing behind, or loads into a document whose
// dump loads again and dumps to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/standin.h"
#include "host/testkit/document_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vyhost::ResetStandIn();
  std::string problem = vytest::RoundTripProblem(std::string((const char*)data, size));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.substr(0, 4000).c_str());
    std::abort();
  }
  return 0;
}
