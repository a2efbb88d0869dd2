// The batch folder watcher as the host drives it, at idle events a second
// apart: a control file run once and deleted, its kept log, the refusals
// of what it names, files that cannot be deleted, busy files, a snapshot
// the user holds open, and no poll while a modal dialog is up. Any modal
// dialog met unscripted is misuse, so every test also shows that a batch
// run never waits on one.
#include "shell/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "data/source_block.h"
#include "host/files/files.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/shell_test_support.h"
#include "shell/startup.h"
#include "support/files.h"

namespace {

// The trailing backslash lets a test append a bare file name, as in kFolder + "job.vbc".
constexpr const char* kFolder = "C:\\Host\\Velarion\\batch\\";
// The log file's quotes: UTF-8, Windows Latin in host 6.
const std::string kOpen = kHostVersion == 6 ? "\x91" : "\xE2\x80\x98";
const std::string kClose = kHostVersion == 6 ? "\x92" : "\xE2\x80\x99";

// The catalogue, its document as it was before any batch run.
class BatchTest : public CatalogueShellTest {
 protected:
  // The base fixture goes first because the dump needs doc_, which this class does not declare
  // itself. The dump comes last, so before_ is the state just ahead of the test body.
  void SetUp() override {
    CatalogueShellTest::SetUp();
    ResetBatchWatcher();
    before_ = vyhost::doc::DumpDocumentJson(doc_);
  }
  // The count is read before the base class tears the host down. As it sits here, the check covers
  // each BatchTest, whatever its body does.
  void TearDown() override {
    EXPECT_EQ(0, WalkDoneMessages()) << "a batch run posts nothing to the host";
    CatalogueShellTest::TearDown();
  }

  // Writing the file starts nothing: the watcher sees it at the next idle event at which a poll is
  // due.
  void Drop(const std::string& name, const std::string& bytes) { drives_.Write(kFolder + name, bytes); }
  // Real turns the Windows path into the place on the test machine's own disk, where
  // std::filesystem can look.
  bool Exists(const std::string& windowsPath) { return std::filesystem::exists(drives_.Real(windowsPath)); }
  // The log kept for control file <name>.vbc ("" when there is none).
  std::string KeptLog(const std::string& name) {
    // An emptied log also reads as "", just like a missing one. Tests rely on this: they overwrite
    // the log with nothing, poll again, and take "" as proof that no new session was written.
    std::string path = kFolder + name + ".log";
    return Exists(path) ? drives_.Read(path) : "";
  }
  // An idle event a second after the last poll.
  void IdleAfterASecond() {
    // The delay counts ticks, 60 to the second, so a poll is due by the time the event arrives.
    HostDelay(60);
    vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);
  }
  // before_ is taken once in SetUp and not renewed, so after a run has changed the document this
  // stays true. A test that needs a later baseline must take its own dump.
  bool DocumentChanged() { return vyhost::doc::DumpDocumentJson(doc_) != before_; }

  std::string before_;
};

// Follows one control file through a poll that comes too early, the run itself, and a further poll
// that must find nothing.
TEST_F(BatchTest, AControlFileIsRunOnceWithoutADialogAndDeletedLeavingItsLog) {
  Drop("job.vbc", "Catalogue job\r\n" + std::string(kCatalogueSnapshot) + "\r\nignored\r\n");
  // 30 ticks are half a second, so this idle event must pass without a poll.
  HostDelay(30);
  vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);
  EXPECT_TRUE(Exists(kFolder + std::string("job.vbc"))) << "less than a second since the last poll";

  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_TRUE(DocumentChanged());
  EXPECT_EQ(CatalogueFile("Catalogue.txt"), drives_.Read(kCatalogueSnapshot)) << "the data is only read";
  // Slot 0 is where the user's open snapshot would be. The run must neither leave its own source
  // there nor need one there.
  EXPECT_EQ(nullptr, gOpenDataSources[0]) << "the run's source is its own";
  EXPECT_TRUE(vyhost::ModalDialogRuns().empty());
  std::string log = KeptLog("job");
  EXPECT_NE(std::string::npos, log.find("Starting session " + kOpen + "Batch update document from data")) << log;
  EXPECT_NE(std::string::npos, log.find("Ending session")) << log;
  // The menu's Update Document reports the catalogue's missing key Z999;
  // a batch run takes missing keys as no error.
  EXPECT_EQ(std::string::npos, log.find("Z999")) << log;

  // The run has changed the document, so before_ no longer serves; the second poll is compared
  // with this new dump.
  std::string after = vyhost::doc::DumpDocumentJson(doc_);
  // Emptying the log makes a second run visible, since any session would write to it again.
  drives_.Write(kFolder + std::string("job.log"), "");
  IdleAfterASecond();
  EXPECT_EQ("", KeptLog("job")) << "nothing left to run";
  EXPECT_EQ(after, vyhost::doc::DumpDocumentJson(doc_));
}

// Shows that one poll serves one file: after the first second a.vbc is gone and b.vbc still waits,
// and after the next b.vbc is gone too.
TEST_F(BatchTest, TwoControlFilesAreRunAtPollsASecondApart) {
  Drop("a.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  Drop("b.vbc", std::string("\r") + kCatalogueSnapshot);  // the last line may end with the file
  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("a.vbc")));
  EXPECT_TRUE(Exists(kFolder + std::string("b.vbc")));
  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("b.vbc")));
  EXPECT_NE("", KeptLog("a"));
  EXPECT_NE(std::string::npos, KeptLog("b").find("Ending session")) << KeptLog("b");
}

TEST_F(BatchTest, AUtf16ControlFileIsReadByItsByteOrderMark) {
  std::u16string text = u"\uFEFF\u4E00 job\r\n" + std::u16string(kCatalogueSnapshot, kCatalogueSnapshot + std::strlen(kCatalogueSnapshot)) + u"\r\n";
  std::string bytes;
  for (char16_t unit : text) {
    // The low byte goes first, so the mark U+FEFF is written as FF FE, which means little-endian
    // UTF-16.
    bytes += (char)(unit & 0xFF);
    bytes += (char)(unit >> 8);
  }
  Drop("job.vbc", bytes);
  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_TRUE(DocumentChanged());
  EXPECT_EQ(std::string::npos, KeptLog("job").find("Fatal")) << KeptLog("job");
}

TEST_F(BatchTest, TheTickCountWrappingMakesTheNextPollRunAtOnce) {
  Drop("job.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  // The last poll now lies 30 ticks ahead of the clock. No HostDelay follows, so the file can only
  // be gone if a negative gap counts as due; otherwise polling would stall until the clock caught
  // up.
  gLastBatchPoll = HostGetTickCount() + 30;  // as if the count had wrapped since
  vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
}

// Each control file fails with one fatal message in its log, the document
// and every file it names untouched, and the control file deleted.
TEST_F(BatchTest, EveryRefusalIsOneMessageInTheLogAndTouchesNothing) {
  drives_.Write("D:\\Data\\Catalogue.dd", "not a snapshot");
  // The name ends in .txt like a real data file, so the refusal has to come from what is on the
  // disk, hence -43 and not -37.
  std::filesystem::create_directories(drives_.Real("D:\\Data\\folder.txt"));
  drives_.Write("D:\\Data\\real.txt", "K1\tOne\r\n");
  // Only the .lnk file exists, not short.txt, so a path to short.txt shows whether the shortcut is
  // tried in its place.
  drives_.Write("D:\\Data\\short.txt.lnk", "not followed");
  std::string longLine(1500, 'x');
  // 8 characters of folder, 250 of name and 4 of suffix make 262. That is far shorter than the
  // other overlong lines, yet it must be refused with the same -50.
  std::string longPath = "D:\\Data\\" + std::string(250, 'p') + ".txt";
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  } cases[] = {
      {"line 1 past its buffer", longLine + "\r" + kCatalogueSnapshot + "\r", "line #1 of the batch control file failed (error #-50)"},
      {"line 2 past its buffer", "\r" + std::string(1100, 'y') + "\r", "line #2 of the batch control file failed (error #-50)"},
      {"a path too long", "\r" + longPath + "\r", "line #2 of the batch control file failed (error #-50)"},
      {"a single line", "only a line", "file " + kOpen + kClose + " failed (error #-37)"},
      {"LF line ends", std::string("x\n") + kCatalogueSnapshot + "\n", "failed (error #-37)"},
      {"a network path", "\r\\\\server\\share\\Catalogue.txt\r", "\\\\server\\share\\Catalogue.txt" + kClose + " failed (error #-37)"},
      {"a device", "\rD:\\Data\\CON.txt\r", "CON.txt" + kClose + " failed (error #-37)"},
      {"a numbered device", "\rD:\\Data\\lpt1 .csv\r", "failed (error #-37)"},
      {"a step up", "\rD:\\Data\\..\\Data\\Catalogue.txt\r", "failed (error #-37)"},
      {"a relative path", "\rCatalogue.txt\r", "failed (error #-37)"},
      {"a stream name", "\rD:\\Data\\real.txt:hidden\r", "failed (error #-37)"},
      {"not a delimited file", "\rD:\\Data\\Catalogue.dd\r", "Catalogue.dd" + kClose + " failed (error #-37)"},
      {"a shortcut", "\rD:\\Data\\short.txt.lnk\r", "failed (error #-37)"},
      {"a shortcut's name without it", "\rD:\\Data\\short.txt\r", "short.txt"},
      {"a folder", "\rD:\\Data\\folder.txt\r", "folder.txt" + kClose + " failed (error #-43)"},
  };
  // The cases share one control file name and one fixture. Each must delete job.vbc before the
  // next drops it again, and since before_ is never renewed, a change made by one case would also
  // show in those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drop("job.vbc", c.content);
    IdleAfterASecond();
    EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
    std::string log = KeptLog("job");
    EXPECT_NE(std::string::npos, log.find(c.expected)) << log;
    EXPECT_NE(std::string::npos, log.find("Fatal error")) << log;
    EXPECT_FALSE(DocumentChanged());
  }
  EXPECT_EQ("not a snapshot", drives_.Read("D:\\Data\\Catalogue.dd"));
  EXPECT_EQ("not followed", drives_.Read("D:\\Data\\short.txt.lnk"));
  EXPECT_TRUE(std::filesystem::is_directory(drives_.Real("D:\\Data\\folder.txt")));
  // A source opened on real.txt would have left this companion file, so its absence shows that the
  // path was refused before any open.
  EXPECT_FALSE(Exists("D:\\Data\\real.txt.x")) << "no data/index file for a refused path";
  EXPECT_FALSE(Exists("D:\\Data\\Catalogue.dd.x"));
}

TEST_F(BatchTest, NoDocumentAndNoDescriptorAreOneMessageEach) {
  // Takes the current document away while doc_ itself stays open, so DocumentChanged can still
  // dump it at the end.
  vyhost::doc::SetCurrentDocument(kNoDocument);
  Drop("job.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  IdleAfterASecond();
  EXPECT_NE(std::string::npos, KeptLog("job").find("No document open for batch operation.")) << KeptLog("job");

  vyhost::doc::SetCurrentDocument(doc_);
  // The document is back in place, so the missing descriptor is the one thing left to refuse.
  FreeDataDescriptor(&gCurrentDataDescriptor);
  Drop("job.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  IdleAfterASecond();
  EXPECT_NE(std::string::npos, KeptLog("job").find("no data descriptor in effect")) << KeptLog("job");
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_FALSE(DocumentChanged());
}

TEST_F(BatchTest, OnlyTheExactSuffixIsAControlFile) {
  // These two names contain ".vbc" without ending in it, and the folder below ends in it without
  // being a file. All three must survive a poll that was due.
  Drop("job.vbcx", std::string("\r") + kCatalogueSnapshot + "\r");
  Drop("job.vbc.txt", std::string("\r") + kCatalogueSnapshot + "\r");
  std::filesystem::create_directories(drives_.Real(kFolder + std::string("dir.vbc")));
  IdleAfterASecond();
  EXPECT_TRUE(Exists(kFolder + std::string("job.vbcx")));
  EXPECT_TRUE(Exists(kFolder + std::string("job.vbc.txt")));
  EXPECT_TRUE(Exists(kFolder + std::string("dir.vbc")));
  EXPECT_FALSE(DocumentChanged());
}

TEST_F(BatchTest, AControlFileThatCannotBeDeletedRunsOnceAndIsPassedOver) {
  Drop("a.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  Drop("b.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  // Held open elsewhere: deleting it fails.
  int16_t held = 0;
  FileSpec spec;
  ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, (kFolder + std::string("a.vbc")).c_str(), SPEC_LITERAL));
  // This handle stays open until the last line of the test, so each attempt to delete a.vbc in
  // between fails.
  ASSERT_EQ(0, OpenFileBySpec(&spec, kPermRead, &held));
  IdleAfterASecond();
  EXPECT_TRUE(DocumentChanged());
  // This must hold first: without a log from the first run, the emptied log below would prove
  // nothing.
  ASSERT_NE("", KeptLog("a"));
  drives_.Write(kFolder + std::string("a.log"), "");
  // The second poll has to step over a.vbc, which still sorts first, and reach b.vbc. Otherwise
  // one file that cannot be deleted would block the rest.
  IdleAfterASecond();
  EXPECT_EQ("", KeptLog("a")) << "not run again";
  EXPECT_FALSE(Exists(kFolder + std::string("b.vbc"))) << "the next file is served";
  IdleAfterASecond();
  EXPECT_EQ("", KeptLog("a"));
  EXPECT_TRUE(Exists(kFolder + std::string("a.vbc")));
  EXPECT_EQ(0, HostCloseFile(held));
}

TEST_F(BatchTest, ABusyControlFileStaysAndIsRunAtALaterPoll) {
  Drop("job.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  // Just the next open answers busy. The first poll spends it on the control file, and the second
  // poll opens the file normally.
  vyhost::AnswerNextOpens(kFileBusyErr, 1);
  IdleAfterASecond();
  EXPECT_TRUE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_EQ("", KeptLog("job")) << "no session for a file not opened";
  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_TRUE(DocumentChanged());
}

TEST_F(BatchTest, TheSnapshotTheUserHoldsOpenIsReadWhereItIs) {
  // The answer is scripted before the command is chosen, because Choose runs the file dialog
  // before it returns.
  vyhost::ScriptFileDialog(kCatalogueSnapshot);
  Choose("Velarion/Open Data File...");
  DataSource* open = gOpenDataSources[0];
  ASSERT_NE(nullptr, open);
  // Counted from here, so that dialogs run while opening the file are not laid to the batch run.
  size_t dialogs = vyhost::ModalDialogRuns().size();
  ASSERT_EQ(0, open->cachedRecordValid) << "nothing read from it yet";
  // The same snapshot in other letter case: the user's open source must be recognised whatever the
  // case of the path.
  Drop("job.vbc", "\rD:\\DATA\\catalogue.TXT\r");
  IdleAfterASecond();
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
  EXPECT_TRUE(DocumentChanged());
  EXPECT_EQ(open, gOpenDataSources[0]) << "the user's source stays open";
  EXPECT_NE(0, open->cachedRecordValid) << "the walk read from the user's source, not a second open";
  EXPECT_EQ(dialogs, vyhost::ModalDialogRuns().size());
  EXPECT_EQ(std::string::npos, KeptLog("job").find("Fatal")) << KeptLog("job");
}

TEST_F(BatchTest, NoPollWhileAModalDialogIsUp) {
  Drop("job.vbc", std::string("\r") + kCatalogueSnapshot + "\r");
  // Makes a poll due before the dialog opens, so that the dialog is the only thing left to hold it
  // back.
  HostDelay(60);
  // The steps are only stored here. ShowAboutBox runs them: the first sends an idle event from
  // inside the dialog, the second closes it.
  vyhost::ScriptModalDialog(29550, {vyhost::InspectStep([&](HostDialog) {
                                      vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);
                                    }),
                                    vyhost::AcceptStep()});
  ShowAboutBox();
  EXPECT_TRUE(Exists(kFolder + std::string("job.vbc")));
  // Sent without another delay: the event refused during the dialog must not have counted as a
  // poll, or the file would have to wait a further second.
  vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);
  EXPECT_FALSE(Exists(kFolder + std::string("job.vbc")));
}

}  // namespace
