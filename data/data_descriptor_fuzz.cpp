// Fuzz target for the data descriptor reader: the input is a descriptor
// file in a set folder; every map read is selected in turn.
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/data_descriptor.h"
#include "host/files/files.h"
#include "host/testkit/fuzz_host.h"
#include "host/testkit/temp_folder.h"
#include "support/files.h"

namespace {
std::string gFolder;
FileSpec gSet;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  static TempFolder folder("vyddfuzz");  // removed when the run ends
  if (folder.Path().empty() || !vyhost::MapDrive('D', folder.Path())) abort();
  gFolder = folder.Path();
  if (MakeFileSpec(&gSet, 0, 0, "D:\\") != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(gFolder + "/F.dd", std::ios::binary).write((const char*)data, (std::streamsize)size);
  DataDescriptor* dd = nullptr;
  int16_t result = ReadDataDescriptor(&dd, &gSet, UTEXT("F.dd"), UTEXT(""), nullptr);
  if ((result == 1) != (dd != nullptr)) abort();
  if (dd) {
    if (dd->fieldCount < 1 || dd->fieldCount > kMaxDescriptorFields) abort();
    if (dd->modifiers.keyField < 0 || dd->modifiers.keyField >= dd->fieldCount) abort();
    UChar name[kMapNameUnits];
    for (int32_t i = 0; GetMapNameAt(dd, i, name); i++) {
      if (!SelectMap(dd, name)) abort();
      for (int32_t n = 0; n < dd->fieldCount; n++)
        if (dd->fields[n].dataColumn < -1 || dd->fields[n].dataColumn >= kMaxDataColumn) abort();
    }
  }
  FreeDataDescriptor(&dd);
  return 0;
}
