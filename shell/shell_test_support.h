// For the shell's tests: a stand-in with a fresh preferences folder, the
// plug-in's own resources bound, and helpers that put a settings record
// into "Velarion.prf" or read it back as the file holds it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/resources/resources.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/plugin_test.h"
#include "shell/settings.h"
#include "support/host_interface.h"
#include "support/windows_services.h"

// A stand-in whose preferences folder is a fresh temporary folder.
class PrefsFolderTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "vy_shell_XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    prefsFolder_ = pattern;
    vyhost::SetPreferencesFolder(prefsFolder_);
  }
  void TearDown() override {
    PluginTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(prefsFolder_, ec);
  }
  std::string prefsFolder_;
};

class ShellTest : public PrefsFolderTest {
 protected:
  void SetUp() override {
    PrefsFolderTest::SetUp();
    ASSERT_TRUE(StartOwnResources(activation_, values_, 0));
    ASSERT_GT(gPrefsResFile, 0);
  }

  void TearDown() override {
    if (gSettings) (void)SaveSettingsIfChanged(1);  // the test's record goes, written or not
    DisposeInterfaceGlobals();
    PrefsFolderTest::TearDown();
  }

  // Closes and reopens the preferences file, so what follows reads the disk.
  void ReopenPreferences() {
    DisposeInterfaceGlobals();
    ASSERT_EQ(1, InitInterfaceGlobals(&activation_));
    ASSERT_GT(gPrefsResFile, 0);
  }

  void StoreRecord(const std::vector<uint8_t>& bytes) {
    UsePrefsOrOwnResFile(1);
    HostHandle h = HostGetResource(kSettingsResType, kSettingsResId);
    bool existed = h != 0;
    if (!h) h = HostNewHandle(0);
    HostSetHandleSize(h, (int32_t)bytes.size());
    if (!bytes.empty()) std::memcpy(HostGetHandlePointer(h), bytes.data(), bytes.size());
    if (existed)
      HostMarkResourceChanged(h);
    else
      HostAddResource(h, kSettingsResType, kSettingsResId, "Velarion Settings");
    EXPECT_EQ(0, HostWriteResource(h));
    HostReleaseResource(h);
    UsePrefsOrOwnResFile(0);
    ReopenPreferences();
  }

  // The record in the file (empty when there is none).
  std::vector<uint8_t> StoredRecord() {
    ReopenPreferences();
    UsePrefsOrOwnResFile(1);
    std::vector<uint8_t> out;
    HostHandle h = HostGetResource(kSettingsResType, kSettingsResId);
    if (h) {
      const uint8_t* p = (const uint8_t*)HostGetHandlePointer(h);
      out.assign(p, p + HostGetHandleSize(h));
      HostReleaseResource(h);
    }
    UsePrefsOrOwnResFile(0);
    return out;
  }

  HostActivationRecord activation_{};
  uint16_t values_[2] = {};
};
