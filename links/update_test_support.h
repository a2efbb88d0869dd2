// The fixture of the update engine tests: the catalogue of testdata/catalogue
// (its data descriptor set on D:\Cat, its snapshot on D:\Data, its document
// loaded into the stand-in), the plug-in's resources and log module, and a
// walk run inside a log session whose message lines are kept.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_descriptor.h"
#include "data/data_source.h"
#include "data/snapshot_format.h"
#include "data/snapshot_source.h"
#include "host/core/standin.h"
#include "host/core/utf8.h"
#include "host/files/files.h"
#include "host/testkit/catalogue_files.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/temp_drives.h"
#include "host/ui/modal_dialogs.h"
#include "host/win/modules.h"
#include "links/link_test_support.h"
#include "links/update_session.h"
#include "links/update_walkers.h"
#include "support/files.h"
#include "support/session_log.h"
#include "support/text_test_support.h"
#include "support/windows_services.h"

namespace vytest {

// A log line as UTF-8, whichever text the build writes its log in.
inline std::string LogLineUtf8(const std::string& line) {
  if constexpr (kHostVersion != 6) return line;
  std::u16string wide;
  for (unsigned char c : line) wide += (char16_t)DecodeWinLatinByte(c);
  return vyhost::ToUtf8(wide);
}

class UpdateTest : public LinkTest {
 protected:
  static constexpr int32_t kLogCallback = 7001;
  static constexpr int16_t kSessionEntry = 2;

  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(drives_.Map("CD"));
    ASSERT_TRUE(StartOwnResources(activation_, values_, 0));
    vyhost::SetDialogCallback(kLogCallback, LogDialogHandler);
    ASSERT_EQ(1, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry, kLogCallback));
    for (const char* file : {"Catalogue.dd", "(Price Styles)", "(Vextil Initialization)"})
      drives_.Write(std::string("D:\\Cat\\") + file, CatalogueFile(file));
    drives_.Write(kSnapshotPath, CatalogueFile("Catalogue.txt"));
    ASSERT_EQ(0, MakeFileSpec(&setFolder_, 0, 0, "D:\\Cat"));
    ASSERT_EQ(1, ReadDataDescriptor(&dd_, &setFolder_, UTEXT("Catalogue.dd"), UTEXT(""), nullptr));
    InitSnapshotFormat(&format_);
    log_ = std::make_unique<SessionLog>();
    std::memset(log_.get(), 0, sizeof(SessionLog));
    LoadCatalogue();
  }
  void TearDown() override {
    CloseDataSource(&source_, dd_, nullptr);
    FreeDataDescriptor(&dd_);
    DisposeInterfaceGlobals();
    EXPECT_EQ(0u, vyhost::PendingDialogScripts()) << "a scripted dialog never came";
    LinkTest::TearDown();
  }

  void LoadCatalogue() {
    std::string error;
    doc_ = vyhost::doc::LoadDocumentJson(CatalogueFile("catalogue.json"), &error);
    ASSERT_NE(kNoDocument, doc_) << error;
  }

  // The snapshot as a source (updateable for the walks that write data).
  void OpenData(bool updateable) {
    FileSpec spec;
    ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, kSnapshotPath));
    ASSERT_TRUE(OpenSnapshotSource(&source_, &spec, updateable, true, &format_, 0, dd_, nullptr));
  }
  // Closing an updated source writes the snapshot again: its bytes.
  std::string CloseData() {
    CloseDataSource(&source_, dd_, nullptr);
    return drives_.Read(kSnapshotPath);
  }

  // Runs the walk inside a log session; the message lines (without their
  // bullets) go to lines_.
  template <typename Walk>
  int16_t Logged(Walk walk) {
    lines_.clear();
    BeginLogSession(log_.get(), kSessionEntry, LOGLEVEL_DETAIL, 0);
    int16_t result = walk();
    int32_t messages = 0;
    for (int32_t level = 0; level <= LOGLEVEL_FATAL_ERROR; level++) messages += log_->counts[level];
    if (messages) {
      std::vector<vyhost::DialogStep> steps;
      steps.push_back(vyhost::InspectStep([this](HostDialog) {
        std::string file = drives_.Read(vyhost::TemporaryFolderPath() + "Log.txt");
        std::stringstream in(file);
        std::string line;
        const std::string bullet = kHostVersion == 6 ? "\x95" : "\xE2\x80\xA2";
        while (std::getline(in, line, '\n')) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.compare(0, bullet.size(), bullet) == 0) lines_.push_back(LogLineUtf8(line.substr(bullet.size())));
        }
      }));
      steps.push_back(vyhost::AcceptStep());
      vyhost::ScriptModalDialog(kLogDialogId, std::move(steps));
    }
    EndLogSession(log_.get());
    return result;
  }

  int16_t UpdateAll(int32_t op, int32_t flags = 0, const UChar* filter = nullptr) {
    linkCount_ = 0;
    return Logged([&] {
      return UpdatePageRange(doc_, 1, 1, 2, filter, op, flags, dd_, source_, source_, log_.get(), &linkCount_);
    });
  }

  std::string Story(const std::string& box) { return StoryOf(Named(doc_, box)); }

  static constexpr const char* kSnapshotPath = "D:\\Data\\Catalogue.txt";
  TempDrives drives_;
  uint16_t values_[2] = {};
  HostActivationRecord activation_{};
  FileSpec setFolder_{};
  DataDescriptor* dd_ = nullptr;
  SnapshotFormat format_{};
  DataSource* source_ = nullptr;
  std::unique_ptr<SessionLog> log_;
  std::vector<std::string> lines_;
  int32_t linkCount_ = 0;
};

}  // namespace vytest
