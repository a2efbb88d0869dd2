// Test fixture for snapshot sources: fresh drives (C: for the stand-in, D:
// for the data), the plug-in's own resources for the log's messages, a data
// descriptor made from a list of fields, and short forms of the operations.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/data_descriptor.h"
#include "data/data_source.h"
#include "data/index_file.h"
#include "data/keyed_file.h"
#include "data/snapshot_format.h"
#include "data/snapshot_source.h"
#include "host/files/files.h"
#include "host/resources/resources.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "host/win/modules.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/windows_services.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

// Gives snapshot source tests a prepared environment and short calls on one shared source. SetUp
// maps the drives, starts the resources, clears the log and describes six default fields; a test
// may call Describe again with its own list. Open, Get, Set and Close all work on source_ and
// descriptor_, so Describe must come before Open. The index helpers bypass the source and read its
// file from disk.
struct TestField {
  const char* name;
  uint8_t flagsA = 0;
  uint8_t flagsB = 0;
  uint8_t flagsC = 0;
  uint16_t separator = 0;
  int32_t column = -2;  // -2: the field's own index
  const char* indirect = "";
};

inline UString U(const std::string& s) {
  UString out;
  for (unsigned char c : s) out += (UChar)c;
  return out;
}

class SnapshotTest : public PluginTest {
 public:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so descriptor_
  // starts as null and FreeDescriptor checks for it.
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives_.Map("CD"));
    ASSERT_TRUE(StartOwnResources(activation_, values_, 7));
    log_ = std::make_unique<SessionLog>();
    std::memset(log_.get(), 0, sizeof(SessionLog));
    // Must follow the zeroing, which would wipe the level again.
    log_->minLevel = LOGLEVEL_DETAIL;
    InitSnapshotFormat(&format_);
    Describe({{"Code"}, {"Name"}, {"Price"}, {"Colours", 0, FIELDB_REPEATING}, {"Picture"},
              {"Description", FIELDA_TAGGED}});
  }
  // The source goes first because closing it still takes the descriptor; both go before the base
  // class tears down.
  void TearDown() override {
    CloseDataSource(&source_, descriptor_, nullptr);
    FreeDescriptor();
    DisposeInterfaceGlobals();
    PluginTest::TearDown();
  }

  // The first field is the key.
  void Describe(const std::vector<TestField>& fields, int16_t keyField = 0) {
    FreeDescriptor();
    // One zeroed block holds the descriptor and, right behind it, its fields, so a single dispose
    // in FreeDescriptor releases both. Two fields take sizeof(DataDescriptor) + 2 *
    // sizeof(FieldSpec) bytes.
    int32_t bytes = (int32_t)(sizeof(DataDescriptor) + fields.size() * sizeof(FieldSpec));
    descriptor_ = (DataDescriptor*)HostNewZeroedPointer(bytes);
    descriptor_->valid = 1;
    descriptor_->fields = (FieldSpec*)(descriptor_ + 1);
    descriptor_->fieldCount = (int16_t)fields.size();
    descriptor_->modifiers.keyField = keyField;
    EXPECT_EQ(0, UStrFromCString(descriptor_->name, kDescriptorNameUnits, "Catalogue.dd"));
    for (size_t i = 0; i < fields.size(); i++) {
      FieldSpec& f = descriptor_->fields[i];
      EXPECT_EQ(0, UStrFromCString(f.name, kFieldNameUnits, fields[i].name));
      EXPECT_EQ(0, UStrFromCString(f.indirectKeyFieldName, kFieldNameUnits, fields[i].indirect));
      f.flagsA = fields[i].flagsA;
      f.flagsB = fields[i].flagsB;
      f.flagsC = fields[i].flagsC;
      f.subFieldSeparator = fields[i].separator;
      // Any column but -2 is passed on as it stands, -1 included. In the default list Price, the
      // third field, gets column 2.
      f.dataColumn = fields[i].column == -2 ? (int32_t)i : fields[i].column;
    }
  }
  void FreeDescriptor() {
    if (descriptor_) HostDisposePointer(descriptor_);
    descriptor_ = nullptr;
  }

  FileSpec Spec(const std::string& path) {
    FileSpec spec;
    // A missing file is no failure here, so a test can also name one that is yet to be made; the
    // spec is returned either way.
    OSErr err = MakeFileSpec(&spec, 0, 0, path.c_str(), SPEC_LITERAL);
    EXPECT_TRUE(err == 0 || err == kFileNotFoundErr) << path;
    return spec;
  }

  // Closes a source left open by an earlier call, so a test can reopen with other settings without
  // calling Close.
  bool Open(bool updateable, bool recreate = true, int16_t charSet = 0) {
    CloseDataSource(&source_, descriptor_, log_.get());
    FileSpec spec = Spec(path_);
    return OpenSnapshotSource(&source_, &spec, updateable, recreate, &format_, charSet, descriptor_,
                              log_.get());
  }
  void Close() { CloseDataSource(&source_, descriptor_, log_.get()); }

  // The value, or "!" and the code.
  UString Get(const UString& key, const char* field, int32_t sub = -1) {
    FieldValue value{};
    int32_t number = 0;
    char text[kErrorTextBytes];
    UString name = U(field);
    int16_t result = GetFieldWithKey(&value, &number, text, key.c_str(), name.c_str(), sub,
                                     source_, descriptor_);
    // A failure comes back as text, so one comparison checks either outcome: a result of -3 reads
    // "!-3".
    if (result != GFWK_OK) return UTEXT("!") + U(std::to_string(result));
    const UChar* units = (const UChar*)HostGetHandlePointer(value.text) + value.start;
    return UString(units, (size_t)value.length);
  }
  int16_t Set(const UString& key, const char* field, const UString& value,
              int32_t sub = -1, bool create = false) {
    // The two extra bytes keep the handle from being empty when the value is: no units give 2
    // bytes, three two-byte units give 8.
    HostHandle text = HostNewHandle((int32_t)(value.size() * sizeof(UChar) + 2));
    std::memcpy(HostGetHandlePointer(text), value.data(), value.size() * sizeof(UChar));
    FieldValue v{text, 0, (int32_t)value.size()};
    UString name = U(field);
    // Blanked so that text from an earlier Set cannot pass for this one's; errorNumber_ is not
    // reset here.
    errorText_[0] = 0;
    int16_t result = SetFieldWithKey(&errorNumber_, errorText_, &v, key.c_str(), name.c_str(), sub,
                                     nullptr, source_, descriptor_, create);
    HostDisposeHandle(text);
    return result;
  }

  // The data/index file's header as it is on disk.
  std::string IndexHeader() { return drives_.Read(path_ + ".x").substr(0, kKeyedHeaderBytes); }
  int32_t IndexWord(int offset) {
    std::string h = IndexHeader();
    // -999 marks a header that is too short, so a test can tell it from a stored 0.
    return h.size() < (size_t)kKeyedHeaderBytes ? -999 : RecGetI32((const uint8_t*)h.data(), offset);
  }
  uint8_t IndexByte(int offset) {
    std::string h = IndexHeader();
    // A header that is too short answers 0 here, the same as a stored zero byte.
    return h.size() < (size_t)kKeyedHeaderBytes ? 0 : (uint8_t)h[offset];
  }
  void Dates(const std::string& path, uint32_t* created, uint32_t* modified) {
    FileSpec spec = Spec(path);
    ASSERT_EQ(0, GetFileDates(&spec, created, modified)) << path;
  }
  void SetDates(const std::string& path, uint32_t created, uint32_t modified) {
    FileSpec spec = Spec(path);
    ASSERT_EQ(0, SetFileDates(&spec, created, modified)) << path;
  }
  int32_t Logged(int32_t level) const { return log_->counts[level]; }
  UString HighestLine() const { return log_->highestLine; }
  // Leaves minLevel alone, so the level chosen in SetUp still holds.
  void ClearLog() {
    std::memset(log_->counts, 0, sizeof log_->counts);
    log_->highestLevel = 0;
    log_->highestLine[0] = 0;
  }

  TempDrives drives_;
  uint16_t values_[2];
  HostActivationRecord activation_{};
  std::unique_ptr<SessionLog> log_;
  SnapshotFormat format_;
  DataDescriptor* descriptor_ = nullptr;
  DataSource* source_ = nullptr;
  std::string path_ = "D:\\Data\\Catalogue.txt";
  int32_t errorNumber_ = 0;
  char errorText_[kErrorTextBytes];
};
