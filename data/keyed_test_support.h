// For tests: a keyed file on a temporary drive, read back as bytes and
// checked, and string keys in the layout the B-tree stores.
#pragma once
#include <string>

#include "data/index_record.h"
#include "data/keyed_file.h"
#include "data/keyed_file_checker.h"
#include "data/keyed_index.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/host_interface.h"
#include "support/text_test_support.h"
#include "support/files.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

class KeyedFileTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives.Map("D"));
    drives.Write(path, "");
    ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, path, SPEC_LITERAL));
  }
  // A new keyed file with one key.
  KeyedFile Create(int16_t blockBytes, int32_t growth, int16_t capacity, int16_t keyBytes) {
    HostHandle table = HostNewZeroedHandle(KeyTableBytes(1));
    uint8_t* t = (uint8_t*)HostGetHandlePointer(table);
    RecPutI16(t, 0, 1);
    RecPutI16(t, 2 + KEYD_CAPACITY, capacity);
    RecPutI16(t, 2 + KEYD_KEY_BYTES, keyBytes);
    KeyedFile file = 0;
    EXPECT_EQ(0, CreateKeyedFile(&file, &spec, blockBytes, growth, table));
    HostDisposeHandle(table);
    return file;
  }
  KeyedFile Open(int16_t permission = 2, OSErr expected = 0) {
    KeyedFile file = 0;
    EXPECT_EQ(expected, OpenKeyedFile(&file, &spec, permission));
    return file;
  }
  std::string Bytes() const { return drives.Read(path); }
  void SetBytes(const std::string& bytes) const { drives.Write(path, bytes); }
  static CheckedKeyedFile Check(const std::string& bytes) {
    return CheckKeyedFileBytes(bytes, [](const std::string& a, const std::string& b) {
      return (int)CompareKeysExact(a.data(), b.data(), (int16_t)a.size());
    });
  }
  // A key of keyBytes bytes holding text, terminated when it fits.
  static std::string Key(const UString& text, int keyBytes) {
    std::string key(keyBytes, '\0');
    std::memcpy(key.data(), text.data(), std::min<size_t>(text.size() * sizeof(UChar), keyBytes));
    return key;
  }
  // One operation; the found key of a step comes back in *foundKey.
  static int16_t Op(KeyedFile file, int16_t op, const std::string& key, int32_t* value,
                    OSErr* err = nullptr, std::string* foundKey = nullptr,
                    BTreeComparison compare = CompareKeysExact) {
    std::string copy = key;
    void* k = copy.data();
    int16_t code = op;
    OSErr e = KeyedIndexOp(file, 0, &code, value, &k, (int16_t)key.size(), compare);
    if (err) *err = e;
    else EXPECT_EQ(0, e);
    if (k != copy.data()) {
      if (foundKey) *foundKey = std::string((const char*)k, key.size());
      HostDisposePointer(k);
    }
    return code;
  }
  TempDrives drives;
  const char* path = "D:\\cat.txt.x";
  FileSpec spec;
};
