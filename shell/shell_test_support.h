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

// The plug-in started as the host starts it, its menu built, and drive D:
// holding a data descriptor set "D:\set" with "Cat.dd" (the default map,
// "A" and "B")
// and a tab-delimited snapshot "D:\data\items.tsv". Menu items are chosen
// by their paths after a menu-update event, as a user sees them.
#include "host/core/host_ops_impl.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/testkit/catalogue_files.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/temp_drives.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"
#include "host/ui/plugin_shell.h"
#include "host/ui/user_actions.h"
#include "host/win/modules.h"
#include "host/win/win.h"
#include "shell/activation.h"
#include "shell/commands.h"
#include "support/record.h"

class RunningShellTest : public PrefsFolderTest {
 protected:
  static constexpr const char* kDescriptor =
      "\tID[K]\tTitle\tPrice\r\nA\t1\t3\t2\r\nB\t1\t2\t3\r\n";
  static constexpr const char* kSnapshot = "K1\tFirst\t1.50\r\nK2\tSecond\t2.50\r\n";

  void SetUp() override {
    PrefsFolderTest::SetUp();
    ReleaseHostTables();  // start-up obtains them itself
    ASSERT_TRUE(DllMainAttach(vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt"), 1, nullptr));
    ASSERT_TRUE(drives_.Map("CD"));  // C: holds the temporary folder of the logs
    drives_.Write("D:\\set\\Cat.dd", kDescriptor);
    drives_.Write("D:\\data\\items.tsv", kSnapshot);
    ASSERT_EQ(0, vyhost::StartPlugin(XTActivateCallback));
    started_ = true;
    vyhost::SendPluginEvent(vyhost::PluginEvent::Menus);
  }
  void TearDown() override {
    EXPECT_EQ(0u, vyhost::PendingFileDialogScripts()) << "a scripted file dialog never came";
    EXPECT_EQ(0u, vyhost::PendingDialogScripts()) << "a scripted dialog never came";
    Stop();
    PrefsFolderTest::TearDown();
  }
  void Stop() {
    if (started_) vyhost::StopPlugin();
    started_ = false;
  }

  std::string Tree() {
    vyhost::SendPluginEvent(vyhost::PluginEvent::MenuStates);
    return vyhost::MenuTree();
  }
  const vyhost::MenuItemModel* Item(const std::string& path) {
    vyhost::SendPluginEvent(vyhost::PluginEvent::MenuStates);
    return vyhost::FindMenuItem(vyhost::FindMenuItemByPath(path));
  }
  bool Enabled(const std::string& path) {
    const vyhost::MenuItemModel* item = Item(path);
    return item && item->enabled;
  }
  bool Checked(const std::string& path) {
    const vyhost::MenuItemModel* item = Item(path);
    return item && item->checked;
  }
  // Chooses an enabled item, as the user can.
  void Choose(const std::string& path) {
    const vyhost::MenuItemModel* item = Item(path);
    ASSERT_NE(nullptr, item) << path;
    ASSERT_TRUE(item->enabled) << path << " is disabled";
    uint8_t record[16] = {};
    RecPutI16(record, 8, item->commandId);
    vyhost::SendPluginEvent(vyhost::PluginEvent::MenuCommand, record);
  }
  void ChooseDescriptor(const std::string& windowsPath = "D:\\set\\Cat.dd") {
    vyhost::ScriptFileDialog(windowsPath);
    Choose("Velarion/Select Data Descriptor...");
  }
  // A one-spread document with a text box "T" holding text, made current.
  HostDocument OpenDocument(const std::string& text = "Hello") {
    HostDocument doc =
        vytest::DocBuilder().Spread().Add(vytest::TextBox("T", vytest::Rect(0, 0, 100, 100))).Story({"T"}, text).Load();
    vyhost::doc::SetCurrentDocument(doc);
    return doc;
  }
  // The one-spread document current and the set's "Cat.dd" chosen.
  void OpenDocumentWithDescriptor() {
    OpenDocument();
    ChooseDescriptor();
    ASSERT_TRUE(HasDataDescriptor());
  }
  // How often the plug-in told the main window that a walk ended.
  int WalkDoneMessages() {
    int n = 0;
    for (const vyhost::WindowCall& c : vyhost::WindowCalls())
      if (c.call == "PostMessageA" && c.window == vyhost::MainWindow() && c.a == 2026) n++;
    return n;
  }

  TempDrives drives_;
  bool started_ = false;
};

// The catalogue of the update engine's tests: its set in D:\Cat, its
// snapshot, its document current and its data descriptor chosen.
class CatalogueShellTest : public RunningShellTest {
 protected:
  static constexpr const char* kCatalogueSnapshot = "D:\\Data\\Catalogue.txt";
  static std::string CatalogueFile(const std::string& name) { return vytest::CatalogueFile(name); }
  void SetUp() override {
    RunningShellTest::SetUp();
    for (const char* file : {"Catalogue.dd", "(Price Styles)", "(Vextil Initialization)"})
      drives_.Write(std::string("D:\\Cat\\") + file, CatalogueFile(file));
    drives_.Write(kCatalogueSnapshot, CatalogueFile("Catalogue.txt"));
    std::string error;
    doc_ = vyhost::doc::LoadDocumentJson(CatalogueFile("catalogue.json"), &error);
    ASSERT_NE(kNoDocument, doc_) << error;
    vyhost::doc::SetCurrentDocument(doc_);
    ChooseDescriptor("D:\\Cat\\Catalogue.dd");
    ASSERT_TRUE(HasDataDescriptor());
    vyhost::ClearWindowCalls();
  }

  HostDocument doc_ = kNoDocument;
};
