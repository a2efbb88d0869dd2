// Fuzz target for the price styles file and for price formatting: the input
// is a styles file; every style read is applied to values cut from it.
#include <cstdlib>
#include <vector>

#include "data/delimited_reader.h"
#include "data/price_styles.h"
#include "host/testkit/fuzz_host.h"

namespace {
void IgnoreProblem(void*, int16_t, int32_t, const UChar*, int32_t, int32_t) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DelimitedReader reader;
  InitTabTextFormat(&reader.format);
  reader.headerPending = 1;
  InitStream(&reader.stream);
  std::vector<uint8_t> bytes(data, data + size);
  OpenStreamOnBlock(&reader.stream, bytes.data(), (int32_t)bytes.size());
  SetStreamEncoding(&reader.stream, TEXTENC_WINDOWS_LATIN, true);
  HostHandle list = 0;
  int16_t result = ReadPriceStyleFile(&reader, &list, IgnoreProblem, nullptr);
  (void)CloseStream(&reader.stream);  // a memory stream: its close cannot fail
  if ((result == 1) != (list != 0)) abort();

  // Values: the input's bytes as text, in pieces.
  std::vector<UChar> value(bytes.begin(), bytes.end());
  UChar name[256];
  for (int32_t i = 0; GetPriceStyleNameAt(list, i, name); i++) {
    for (size_t start = 0; start < value.size() || start == 0; start += 7) {
      int32_t n = (int32_t)std::min<size_t>(value.size() - start, 40);
      UChar out[512];
      int32_t room = (int32_t)(start % 512) + 1;
      int32_t given = room;
      int16_t r = ApplyPriceStyle(list, name, value.data() + start, n, ',', '.', out, &room);
      if (r == PRICESTYLE_NO_SUCH_STYLE || (r == PRICESTYLE_DONE && room > given)) abort();
      if (value.empty()) break;
    }
  }
  FreePriceStyles(&list);
  return 0;
}
