// Fuzz target for link codes: any bytes decode without fault, and whatever
// decodes encodes again into a code that decodes to the same link.
#include <cstdlib>
#include <cstring>

#include "data/link_record.h"
#include "host/testkit/fuzz_host.h"

namespace {
bool SameText(const UChar* a, const UChar* b) { return UStrCompare(a, b) == 0; }

bool SameLink(const LinkRecord& a, const LinkRecord& b) {
  return SameText(a.dataDescriptorName, b.dataDescriptorName) && a.flags == b.flags &&
         SameText(a.key, b.key) && SameText(a.fieldName, b.fieldName) &&
         a.subFieldIndex == b.subFieldIndex && a.keySource == b.keySource &&
         a.fitMode == b.fitMode && SameText(a.priceStyleName, b.priceStyleName);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LinkRecord link;
  if (!DecodeLinkRecord(data, (int32_t)(size > 4096 ? 4096 : size), &link)) return 0;
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  if (!EncodeLinkRecord(&link, code, sizeof code, &length)) abort();
  LinkRecord again;
  if (!DecodeLinkRecord(code, length, &again) || !SameLink(link, again)) abort();
  return 0;
}
