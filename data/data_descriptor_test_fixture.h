// The fixture of the data descriptor tests: the plug-in's own resources
// registered (messages come from its string lists), drive D: on a fresh
// folder holding the set "D:\set" (or a copy of a set under testdata/sets),
// and a log that counts and keeps every message without a session file.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_descriptor.h"
#include "host/core/utf8.h"
#include "host/resources/resources.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "host/win/modules.h"
#include "support/files.h"
#include "support/session_log.h"
#include "support/text_test_support.h"
#include "support/windows_services.h"

namespace vytest {

using vyhost::ToUtf8;
using vytest::Utf8;

class DescriptorTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(StartOwnResources(activation_, values_, 7));
    ASSERT_EQ(1, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry, 0));
    ASSERT_TRUE(drives_.Map("D"));
    UseSet("set");
    Reset();
  }
  void TearDown() override {
    FreeDataDescriptor(&dd_);
    DisposeInterfaceGlobals();
    PluginTest::TearDown();
  }

  // A new descriptor and a log without messages; the files stay.
  void Reset() {
    FreeDataDescriptor(&dd_);
    ClearLog();
  }
  void ClearLog() {
    std::memset(&log_, 0, sizeof log_);
    log_.minLevel = LOGLEVEL_DETAIL;
    log_.depth = 1;
  }
  // The set folder D:\<name>, created when missing.
  void UseSet(const std::string& name) {
    setPath_ = "D:\\" + name;
    std::filesystem::create_directories(drives_.Real(setPath_));
    ASSERT_EQ(0, MakeFileSpec(&folder_, 0, 0, setPath_.c_str()));
  }
  // Copies files of testdata/sets/<set> into D:\<set>, which becomes the set.
  void Install(const std::string& set, std::initializer_list<std::string> files) {
    for (const std::string& file : files) {
      std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/sets/" + set + "/" + file,
                       std::ios::binary);
      ASSERT_TRUE(in.good()) << file;
      std::stringstream bytes;
      bytes << in.rdbuf();
      drives_.Write("D:\\" + set + "\\" + file, bytes.str());
    }
    UseSet(set);
  }
  void Write(const std::string& file, const std::string& bytes) {
    drives_.Write(setPath_ + "\\" + file, bytes);
  }
  int16_t Read(const UChar* name, const UChar* map) {
    FreeDataDescriptor(&dd_);
    return ReadDataDescriptor(&dd_, &folder_, name, map, &log_);
  }
  // The data column of every field.
  std::vector<int32_t> Columns() const {
    std::vector<int32_t> out;
    for (int n = 0; n < dd_->fieldCount; n++) out.push_back(dd_->fields[n].dataColumn);
    return out;
  }

  TempDrives drives_;
  std::string setPath_;
  FileSpec folder_;
  DataDescriptor* dd_ = nullptr;
  SessionLog log_;
  uint16_t values_[2];
  HostActivationRecord activation_{};
};

}  // namespace vytest
