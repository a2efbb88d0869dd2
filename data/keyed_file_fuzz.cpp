// Fuzz target: a keyed file made of arbitrary bytes is opened, searched,
// changed (enough inserts and deletes to split, borrow and merge nodes) and
// scanned with KEYOP_NEXT, then searched long enough for the searches to
// take the tree's upper levels into one array; damage must give error codes, never a crash, a
// hang or a read or write outside the file. Header byte 3, which opening
// ignores, picks the held-back writes of a build over write-through.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/index_record.h"
#include "data/keyed_file.h"
#include "data/keyed_index.h"
#include "host/core/standin.h"
#include "support/files.h"
#include "host/files/files.h"
#include "host/testkit/temp_folder.h"
#include "support/host_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempFolder temp("vyfuzz");  // removed when the run ends
  const std::string& folder = temp.Path();
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) abort();  // a fresh stand-in serves them all
  vyhost::MapDrive('D', folder);
  DeclareIndexKeyPrefixes();  // the searches through the upper levels halve prefixes
  std::ofstream(folder + "/f.x", std::ios::binary).write((const char*)data, (std::streamsize)size);
  FileSpec spec;
  if (MakeFileSpec(&spec, 0, 0, "D:\\f.x", SPEC_LITERAL) != 0) abort();  // the file was just written
  KeyedFile file = 0;
  if (OpenKeyedFile(&file, &spec, 2) == 0) {
    UChar key[kIndexKeyUnits] = {u'A', u'B', 0};
    for (int16_t op : {KEYOP_FIND, KEYOP_PREV, KEYOP_INSERT, KEYOP_DELETE}) {
      void* k = key;
      int16_t code = op;
      int32_t value = 5;
      // Damage must answer an error code; which one does not matter here.
      (void)KeyedIndexOp(file, 0, &code, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase);
      if (k != key) HostDisposePointer(k);
    }
    if (size > 3 && (data[3] & 1) == 0) SetKeyedWriteThrough(file, false);
    for (int16_t op : {KEYOP_INSERT, KEYOP_DELETE}) {
      for (int i = 0; i < 16; i++) {
        UChar text[kIndexKeyUnits] = {(UChar)(u'A' + i % 4), (UChar)(u'0' + i), 0};
        void* k = text;
        int16_t code = op;
        int32_t value = i;
        if (KeyedIndexOp(file, 0, &code, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase)) break;
      }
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
    for (int i = 0; i < 300; i++) {
      UChar text[kIndexKeyUnits] = {(UChar)(u'A' + i % 5), (UChar)(u'0' + i % 17), 0};
      void* k = text;
      int16_t code = KEYOP_FIND;
      int32_t value = 0;
      if (KeyedIndexOp(file, 0, &code, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase)) break;
    }
    (void)CloseKeyedFile(file);  // a damaged file may fail its close: an answer, not a crash
  }
  ReleaseHostTables();
  vyhost::ResetStandIn();
  return 0;
}
