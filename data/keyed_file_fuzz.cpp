// Fuzz target: a keyed file made of arbitrary bytes is opened and searched
// (finds, then a scan with KEYOP_NEXT); damage must give error codes, never
// a crash or a read or write outside the file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/index_record.h"
#include "data/keyed_file.h"
#include "data/keyed_index.h"
#include "host/core/standin.h"
#include "host/files/files.h"
#include "host/testkit/temp_folder.h"
#include "support/host_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempFolder temp("vyfuzz");  // removed when the run ends
  const std::string& folder = temp.Path();
  vyhost::ResetStandIn();
  ObtainHostTables(vyhost::StartupRecord());
  vyhost::MapDrive('D', folder);
  std::ofstream(folder + "/f.x", std::ios::binary).write((const char*)data, (std::streamsize)size);
  FileSpec spec;
  HostMakeFileSpec(0, 0, "D:\\f.x", &spec);
  KeyedFile file = 0;
  if (OpenKeyedFile(&file, &spec, 2) == 0) {
    UChar key[kIndexKeyUnits] = {u'A', u'B', 0};
    for (int16_t op : {KEYOP_FIND, KEYOP_PREV, KEYOP_INSERT, KEYOP_DELETE}) {
      void* k = key;
      int16_t code = op;
      int32_t value = 5;
      KeyedIndexOp(file, 0, &code, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase);
      if (k != key) HostDisposePointer(k);
    }
    std::memset(key, 0, sizeof key);
    for (int i = 0; i < 2000; i++) {
      void* k = key;
      int16_t code = KEYOP_NEXT;
      int32_t value = 0;
      if (KeyedIndexOp(file, 0, &code, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase) ||
          code != KEYRES_FOUND)
        break;
      std::memcpy(key, k, sizeof key);
      HostDisposePointer(k);
    }
    CloseKeyedFile(file);
  }
  ReleaseHostTables();
  vyhost::ResetStandIn();
  return 0;
}
