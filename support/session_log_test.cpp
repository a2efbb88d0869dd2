// The session log: the log file byte for byte, the summary for each mix of
// levels, the Log dialog's items, View Log, temporary-name exhaustion and a
// file that could not be opened, placeholders and the escaped writing.
#include "support/session_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/utf8.h"
#include "host/core/date_time.h"
#include "host/document/model.h"
#include "host/document/new_documents.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/document_builder.h"
#include "host/files/files.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "host/resources/resources.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"
#include "host/win/modules.h"
#include "support/host_interface.h"
#include "support/windows_services.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// The log file is UTF-8 after a byte-order mark, in host 6 Windows Latin
// without one.
const std::string kFileStart = kHostVersion == 6 ? "" : "\xEF\xBB\xBF";

// In host 6 a unit is already one Windows Latin byte, so the units are copied straight into the
// string; in the other builds they are encoded as UTF-8. Expected file contents therefore have to
// go through here, while plain ASCII such as "\r\n" may be appended directly.
std::string FileText(std::u16string_view text) {
  vytest::UString units = vytest::MakeUText(text);
  if constexpr (kHostVersion == 6) return std::string(units.begin(), units.end());
  return Utf8(units);
}

// The build's text as the dialog shows it (the stand-in's UTF-16).
std::u16string Wide(const vytest::UString& text) {
  // The cast to uint8_t comes before decoding because a host 6 unit is a plain char, which can be
  // negative for bytes from 0x80. The bullet, byte 0x95, thus reaches the decoder as 149 and
  // becomes U+2022.
  std::u16string out;
  for (UChar u : text)
    out += (char16_t)(kHostVersion == 6 ? DecodeWinLatinByte((uint8_t)u) : UCharCode(u));
  return out;
}

}  // namespace

namespace {

using vyhost::ToUtf8;

constexpr int32_t kLogCallback = 7001;
constexpr int16_t kSessionUpdateDocument = 2;  // "Update document from data"
constexpr int16_t kMsgOutOfMemory = 27;        // "Out of memory" (no title)
// The part before "|" is dropped by SplitTitleText, and ^1 takes the first argument, so tests use
// this entry when the value itself matters.
constexpr int16_t kMsgOdbcHandle = 192;        // "...|The ODBC connection handle can’t be made: ^1"


// What the Log dialog showed.
struct LogDialogView {
  std::u16string title, highest, summary;
  int16_t viewState = 0, saveState = 0;
};

// Each test gets a mapped drive, a started module and a fresh log. EndLogSession runs the dialog
// before it returns, so a test scripts the dialog first, then ends the session, and only then
// reads what the script collected.
class SessionLogTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    StartPlugin();
    // The log lives on the heap and stays at one address, because its open stream points into the
    // object itself. It is also large: the nine arguments of 256 units alone take 2304 units.
    log_ = std::make_unique<SessionLog>();
  }
  void TearDown() override {
    log_.reset();
    DisposeInterfaceGlobals();
    EXPECT_EQ(0u, vyhost::PendingDialogScripts()) << "a scripted dialog never came";
    PluginTest::TearDown();
  }

  // The plug-in's own resources and the log module, as start-up sets them.
  void StartPlugin() {
    // An ASSERT here leaves only StartPlugin, not the test that called it, though the failure is
    // still recorded.
    ASSERT_TRUE(StartOwnResources(activation_, values_, 0));
    vyhost::SetDialogCallback(kLogCallback, LogDialogHandler);
    // The configuration is a static of the module and outlives a test, so setting it here also
    // replaces whatever the previous test left and clears the view request.
    ASSERT_EQ(1, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry,
                               kLogCallback));
  }

  uint16_t values_[2] = {};
  HostActivationRecord activation_{};

  std::string TempPath(const std::string& name) {
    // The name is appended without a separator, so this relies on the folder path ending in one.
    return vyhost::TemporaryFolderPath() + name;
  }

  // Scripts the Log dialog: looks at it (and at the log file, which is
  // deleted when the session ends), then presses OK or View Log.
  void ExpectLogDialog(LogDialogView* view, std::string* file, bool pressViewLog = false) {
    // The steps run in order inside EndLogSession, so the inspection must precede the press that
    // closes the dialog.
    std::vector<vyhost::DialogStep> steps;
    // The two pointers are kept by value until the dialog runs. What they point to must live until
    // EndLogSession has returned.
    steps.push_back(vyhost::InspectStep([this, view, file](HostDialog d) {
      view->title = vyhost::DialogTitle(d);
      view->highest = vyhost::DialogItem(d, LOGITEM_HIGHEST_LINE)->text;
      view->summary = vyhost::DialogItem(d, LOGITEM_SUMMARY)->text;
      view->viewState = vyhost::DialogItem(d, LOGITEM_VIEW_LOG)->state;
      view->saveState = vyhost::DialogItem(d, LOGITEM_SAVE_LOG)->state;
      // By now FinishLogFile has written the end line and closed the stream, so the whole file is
      // on disk, not just the part flushed so far. "Log.txt" is the first name tried, so this
      // reads the right file only while that name was free.
      if (file) *file = drives_.Read(TempPath("Log.txt"));
    }));
    // The click reaches the handler as DLGMSG_ITEM and sets the view request; accepting sends
    // DLGMSG_ACCEPT, which clears it.
    steps.push_back(pressViewLog ? vyhost::ClickStep(LOGITEM_VIEW_LOG) : vyhost::AcceptStep());
    vyhost::ScriptModalDialog(kLogDialogId, std::move(steps));
  }

  TempDrives drives_;
  std::unique_ptr<SessionLog> log_;
};

TEST_F(SessionLogTest, InitRegistersTheTotalFailureTextOrFailsWithoutMemory) {
  // The fixture's start-up registered the first error text of this host.
  EXPECT_EQ(u"Logging module total failure--no log produced.", vyhost::RegisteredErrorText(20000));
  // The allocation that fails is the 256-byte copy of the error text. The configuration is stored
  // before it, so even this failed call has set it.
  vyhost::FailAllocation(1);
  EXPECT_EQ(0, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry,
                             kLogCallback));
}

// ---- the file ----------------------------------------------------------------------

TEST_F(SessionLogTest, FileHoldsStartMessagesAndEndLineByteForByte) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_DETAIL, 0x33525058);
  EXPECT_EQ(kSessionLogSignature, log_->signature);
  // Box 0 gives no page reference, and the -1 says there is no text offset, so the label is
  // followed directly by ": ".
  LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOutOfMemory, "");
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "x", {UTEXT("IM002")});
  LogMessage(log_.get(), 0, LOGLEVEL_FATAL_ERROR, -1, kMsgOutOfMemory, "");
  // The label entry of this level is empty, so neither a label nor ": " is written and the line
  // starts with the text. Coming after the fatal error, the message must also leave the highest
  // line alone.
  LogMessage(log_.get(), 0, LOGLEVEL_DETAIL, -1, kMsgOdbcHandle, "d", {-7});

  LogDialogView view;
  std::string file;
  ExpectLogDialog(&view, &file);
  EndLogSession(log_.get());

  std::string expected = kFileStart + FileText(u"Starting session ‘Update document from data’ at 02/03/2001 04:05:06") +
                         "\r\n" + FileText(u"•Warning: Out of memory") + "\r\n" +
                         FileText(u"•Error: The ODBC connection handle can’t be made: IM002") + "\r\n" +
                         FileText(u"•Fatal error: Out of memory") + "\r\n" +
                         FileText(u"•The ODBC connection handle can’t be made: -7") + "\r\n" +
                         FileText(u"Ending session ‘Update document from data’ at 02/03/2001 04:05:06") +
                         "\r\n";
  EXPECT_EQ(expected, file);
  // Nothing is left behind.
  EXPECT_EQ("", drives_.Read(TempPath("Log.txt")));
  // The title and the base of the file name both come from the name entry of the messages list.
  EXPECT_EQ(u"Log", view.title);
  EXPECT_EQ(u"Fatal error: Out of memory", view.highest);
}

TEST_F(SessionLogTest, MessagesBelowTheMinimumAreNeitherCountedNorWritten) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  LogMessage(log_.get(), 0, LOGLEVEL_INFORMATIONAL, -1, kMsgOutOfMemory, "");
  // Out-of-range levels are ignored, not used as an index.
  LogMessage(log_.get(), 0, 6, -1, kMsgOutOfMemory, "");
  // The first -1 is the level, the second the text offset. The counts have six entries, 0 to 5, so
  // both 6 and -1 would fall outside the array.
  LogMessage(log_.get(), 0, -1, -1, kMsgOutOfMemory, "");
  for (int32_t count : log_->counts) EXPECT_EQ(0, count);
  EXPECT_EQ(0, log_->highestLevel);
  // A session without a message shows no dialog and leaves no file.
  EndLogSession(log_.get());
  // The dialog needs a highest level of at least LOGLEVEL_DETAIL, and here it is still 0. The file
  // had been created and received its two session lines, yet it is deleted all the same.
  EXPECT_TRUE(vyhost::ModalDialogRuns().empty());
  EXPECT_EQ("", drives_.Read(TempPath("Log.txt")));
}

TEST_F(SessionLogTest, NullLogDoesNothing) {
  BeginLogSession(nullptr, kSessionUpdateDocument, 0, 0);
  LogMessage(nullptr, 0, LOGLEVEL_FATAL_ERROR, -1, kMsgOutOfMemory, "");
  EndLogSession(nullptr);
  EXPECT_TRUE(vyhost::ModalDialogRuns().empty());
}

// ---- the summary ------------------------------------------------------------------

TEST_F(SessionLogTest, SummaryForEachMixOfLevels) {
  struct Case {
    std::vector<int32_t> levels;
    const UChar* summary;  // as the dialog shows it
  };
  // InitLogDialog appends this to its own copy for the dialog, and only when there is a summary;
  // log->summary never contains it.
  const UChar* press = UTEXT(" (Press 'View Log...' to see them.)");
  // BuildSummary first takes the highest message out of its count, since the dialog shows it
  // separately. Three errors and a warning leave 2 and 1: "2 other error, 1 warning", and the rest
  // of 3 picks the plural ending. A warning and a fatal error leave 1 and 0: the zero is skipped,
  // no level says "other", and the rest of 1 picks the singular.
  const Case cases[] = {
      {{LOGLEVEL_ERROR}, UTEXT("")},
      {{LOGLEVEL_ERROR, LOGLEVEL_ERROR}, UTEXT("...and 1 other error message.")},
      {{LOGLEVEL_ERROR, LOGLEVEL_ERROR, LOGLEVEL_ERROR, LOGLEVEL_WARNING},
       UTEXT("...and 2 other error, 1 warning messages.")},
      {{LOGLEVEL_WARNING, LOGLEVEL_FATAL_ERROR}, UTEXT("...and 1 warning message.")},
      {{LOGLEVEL_DETAIL, LOGLEVEL_INFORMATIONAL, LOGLEVEL_WARNING, LOGLEVEL_ERROR,
        LOGLEVEL_FATAL_ERROR, LOGLEVEL_FATAL_ERROR},
       UTEXT("...and 1 other fatal error, 1 error, 1 warning, 1 informational, 1 detail messages.")},
      {{LOGLEVEL_DETAIL, LOGLEVEL_DETAIL, LOGLEVEL_DETAIL}, UTEXT("...and 2 other detail messages.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "levels " << c.levels.size() << " first " << c.levels[0]);
    // One log serves all cases, because beginning a session zeroes the counts, the highest level
    // and the summary of the one before.
    BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_DETAIL, 0);
    for (int32_t level : c.levels)
      LogMessage(log_.get(), 0, level, -1, kMsgOdbcHandle, "d", {level});
    LogDialogView view;
    ExpectLogDialog(&view, nullptr);
    EndLogSession(log_.get());
    // The summary can still be read after the session has ended; only the next BeginLogSession
    // clears it.
    EXPECT_EQ(UString(c.summary), UString(log_->summary));
    EXPECT_EQ(c.summary[0] ? Wide(UString(c.summary) + press) : std::u16string(), view.summary);
  }
}

TEST_F(SessionLogTest, HighestLineIsTheFirstMessageOfTheHighestLevel) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_DETAIL, 0);
  LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOdbcHandle, "d", {1});
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "d", {2});
  // The highest line is replaced only by a strictly higher level. The first error (4 > 3) took the
  // place of the warning, but here 4 > 4 fails, so the line with argument 2 stays.
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "d", {3});
  LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOdbcHandle, "d", {4});
  EXPECT_EQ(UText(u"Error: The ODBC connection handle can’t be made: 2"),
            UString(log_->highestLine));
  LogDialogView view;
  // The view goes unused, but the session has messages and so runs a dialog, which needs a script
  // to close it.
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
}

// ---- the dialog -------------------------------------------------------------------

TEST_F(SessionLogTest, DialogCutsLongLinesAndEnablesViewLogWithAFile) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_DETAIL, 0);
  // A value of 250 units fits an argument of 256 uncut. With the 49 units of label and text before
  // it the line has 299, which is within the 512 of a log line but over the 255 the dialog shows.
  UString longValue(250, u'v');
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "x", {longValue.c_str()});
  UString line = UText(u"Error: The ODBC connection handle can’t be made: ") + longValue;
  ASSERT_GT(line.size(), 255u);
  ASSERT_EQ(line, UString(log_->highestLine));

  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
  // The cut text is 254 units and the ellipsis, 255 in all.
  EXPECT_EQ(Wide(line.substr(0, 254)) + u"…", view.highest);
  // The only message is the highest one, so its count drops from 1 to 0 and nothing is left to
  // summarise.
  EXPECT_EQ(u"", view.summary);
  EXPECT_EQ(ITEMSTATE_ENABLED, view.viewState);
  EXPECT_EQ(ITEMSTATE_HIDDEN, view.saveState);
  ASSERT_EQ(1u, vyhost::ModalDialogRuns().size());
  const vyhost::ModalDialogRun& run = vyhost::ModalDialogRuns()[0];
  EXPECT_EQ(kModalAccepted, run.result);
  // The order matters to the handler: DLGMSG_CREATED stores the log in gDialogLog, and DLGMSG_INIT
  // fills the items from it. DLGMSG_CLOSING is not handled and changes nothing.
  EXPECT_EQ((std::vector<int32_t>{DLGMSG_GET_RESOURCE, DLGMSG_DECLARE_ITEMS, DLGMSG_CREATED,
                                  DLGMSG_INIT, DLGMSG_ACCEPT, DLGMSG_CLOSING}),
            run.messages);
  EXPECT_FALSE(LogViewRequested());
}

TEST_F(SessionLogTest, WithoutATemporaryFolderTheSessionGoesOnWithoutAFile) {
  // No drive: no temporary folder, and never the current folder instead.
  DisposeInterfaceGlobals();
  ReleaseHostTables();
  // The reset loses the drive that SetUp mapped, and no Map call follows. The dialog callback and
  // the module are then set up again by StartPlugin.
  vyhost::ResetStandIn();
  ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
  StartPlugin();
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  EXPECT_EQ(0, log_->fileExists);
  EXPECT_NE(0, log_->fileError);
  // Without an open stream the message is still counted and formatted; only the writing is
  // skipped. The recorded file failure already holds the fatal level, so the warning cannot
  // displace it.
  LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOutOfMemory, "");
  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
  // BeginLogSession puts the name into the FileSpec before it tries to create the file, so the
  // message can name it even though no folder was found.
  EXPECT_EQ(u"Can't make temporary log file “Log.txt” (system error -43).", view.highest);
  EXPECT_EQ(u"...and 1 warning message. (Press 'View Log...' to see them.)", view.summary);
  EXPECT_EQ(ITEMSTATE_DISABLED, view.viewState);
}

TEST_F(SessionLogTest, AllTemporaryNamesTakenGivesMinus48) {
  drives_.Write(TempPath("Log.txt"), "x");
  // Together with "Log.txt" these are 101 names, "Log.00.txt" to "Log.99.txt" being the numbered
  // ones.
  for (int n = 0; n < 100; n++) {
    char name[16];
    snprintf(name, sizeof name, "Log.%02d.txt", n);
    drives_.Write(TempPath(name), "x");
  }
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  EXPECT_EQ(kDuplicateNameErr, log_->fileError);
  EXPECT_EQ(0, log_->fileExists);
  // The FileSpec keeps the last name tried, which is the one reported.
  EXPECT_EQ(UText(u"Can't make temporary log file “Log.99.txt” (system error -48)."),
            UString(log_->highestLine));
  // RecordFileFailure sets the level and its count directly, without LogMessage, so the dialog
  // comes up although no message was logged.
  EXPECT_EQ(LOGLEVEL_FATAL_ERROR, log_->highestLevel);
  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
  // fileExists is 0 here, which disables the button and also keeps EndLogSession from deleting:
  // the FileSpec names "Log.99.txt", a file the session did not make.
  EXPECT_EQ(ITEMSTATE_DISABLED, view.viewState);
  // The files that were there stay.
  EXPECT_EQ("x", drives_.Read(TempPath("Log.99.txt")));
}

TEST_F(SessionLogTest, FileThatCouldNotBeOpenedIsStillDeleted) {
  // Creating the file succeeds and only opening the stream on it is refused.
  vyhost::AnswerNextOpens(kFileBusyErr, 1);
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  EXPECT_EQ(kFileBusyErr, log_->fileError);
  // The flag is set between creating and opening, so that a failed open still leaves the file
  // marked for deletion.
  EXPECT_EQ(1, log_->fileExists);
  EXPECT_EQ(UText(u"Can't open temporary log file “Log.txt” (system error -49)."),
            UString(log_->highestLine));
  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
  // No line was ever written, so a leftover file would be empty and Read would return "" just as
  // for a missing one. Only asking whether it exists tells them apart.
  EXPECT_FALSE(std::filesystem::exists(drives_.Real(TempPath("Log.txt"))));
}

TEST_F(SessionLogTest, AFileThatLostLinesIsNotOfferedToViewLog) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  ASSERT_EQ(1, log_->fileExists);
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOutOfMemory, "");
  // The lines are buffered: the first write is the one the close makes.
  vyhost::FailWrite(1);
  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
  vyhost::FailWrite(0);
  // FinishLogFile takes the error from the close or, when that reports none, from the stream.
  EXPECT_EQ(kDiskFullErr, log_->fileError);
  // The file still exists at this point; it is the error kept in the closed stream that disables
  // the button.
  EXPECT_EQ(ITEMSTATE_DISABLED, view.viewState);
  // Unlike a file that cannot be created or opened, a lost write does not become a message of the
  // session.
  EXPECT_EQ(u"Error: Out of memory", view.highest);
  EXPECT_FALSE(std::filesystem::exists(drives_.Real(TempPath("Log.txt"))));
}

TEST_F(SessionLogTest, ViewLogMakesALetterDocumentHoldingTheFileAsText) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  // Tag-like text in a message stays text in the document.
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "x", {UTEXT("<B>bold<$>")});
  LogDialogView view;
  std::string file;
  ExpectLogDialog(&view, &file, /*pressViewLog=*/true);
  EndLogSession(log_.get());
  // The request outlives the session; the next dialog or InitLogModule clears it.
  EXPECT_TRUE(LogViewRequested());
  ASSERT_EQ(1u, vyhost::ModalDialogRuns().size());
  EXPECT_EQ(LOGITEM_VIEW_LOG, vyhost::ModalDialogRuns()[0].closedBy);
  EXPECT_NE(kModalAccepted, vyhost::ModalDialogRuns()[0].result);

  HostDocument front = vyhost::doc::CurrentDocument();
  ASSERT_NE(kNoDocument, front);
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(front);
  EXPECT_EQ("Log", d->name);
  ASSERT_EQ(1u, d->spreads.size());
  EXPECT_EQ((std::array<Fixed, 4>{0, 0, 792 * kFixedOne, 612 * kFixedOne}),
            d->spreads[0].pages[0].rect);
  HostItem box = d->spreads[0].items.at(0);
  const vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  // Rectangles run top, left, bottom, right. With 36 points of margin on a page of 612 by 792, the
  // bottom is 792 - 36 = 756 and the right 612 - 36 = 576.
  EXPECT_EQ((std::array<Fixed, 4>{36 * kFixedOne, 36 * kFixedOne, 756 * kFixedOne, 576 * kFixedOne}),
            vyhost::doc::ItemRect(*item));
  const vyhost::doc::Story* story = vyhost::doc::FindStory(item->story);
  // In the story a paragraph ends in a single CR, and the byte-order mark does not arrive as a
  // character.
  std::u16string expected =
      u"Starting session ‘Update document from data’ at 02/03/2001 04:05:06\r"
      u"•Error: The ODBC connection handle can’t be made: <B>bold<$>\r"
      u"Ending session ‘Update document from data’ at 02/03/2001 04:05:06\r";
  EXPECT_EQ(expected, story->units);
  EXPECT_EQ(0, story->selStart);
  EXPECT_EQ(0, story->selEnd);
  EXPECT_EQ(box, vyhost::doc::CurrentBox());
  EXPECT_EQ(std::vector<int16_t>{0}, vyhost::DocumentPagesShown());
  EXPECT_EQ(std::vector<HostItem>{box}, vyhost::ItemsScrolledIntoView());
  EXPECT_TRUE(vyhost::ErrorAlertsShown().empty());
  // The file is gone once the document holds its text.
  EXPECT_FALSE(std::filesystem::exists(drives_.Real(TempPath("Log.txt"))));
}

TEST_F(SessionLogTest, ViewLogShowsAFailedImport) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOutOfMemory, "");
  // The file goes away while the dialog is up.
  vyhost::ScriptModalDialog(kLogDialogId, {vyhost::InspectStep([this](HostDialog) {
                                             std::filesystem::remove(drives_.Real(TempPath("Log.txt")));
                                           }),
                                           vyhost::ClickStep(LOGITEM_VIEW_LOG)});
  EndLogSession(log_.get());
  // ViewLog shows either its own error or the import's result, never both, so one failure gives
  // one alert.
  ASSERT_EQ(1u, vyhost::ErrorAlertsShown().size());
  EXPECT_NE(0, vyhost::ErrorAlertsShown()[0]);
  // The document is made before the import is tried and stays open when that fails.
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(vyhost::doc::CurrentDocument());
  ASSERT_NE(nullptr, d);
  EXPECT_EQ("Log", d->name);
}

// ---- page references ---------------------------------------------------------------

TEST_F(SessionLogTest, PageReferencesNameThePageOrNothingOffThePages) {
  vytest::DocBuilder builder("Catalogue");
  // The three spreads hold four pages, the last spread having two. The boxes are added to that
  // spread: a left edge of 700 falls on its second page, page 4, and one of -400 lies left of the
  // pages.
  builder.Spread().Spread().Spread(2);
  builder.Add(vytest::TextBox("onThird", vytest::Rect(100, 100, 200, 200)));
  builder.Add(vytest::TextBox("onFourth", vytest::Rect(100, 700, 200, 800)));
  builder.Add(vytest::TextBox("pasteboard", vytest::Rect(100, -400, 200, -300)));
  // The list counts pages from 0, so "iv" belongs to the fourth page, matching the index - 1 that
  // FormatPageRef passes. An empty entry leaves the plain number, hence "3".
  builder.Json()["pageNumberTexts"] = {"", "", "", "iv"};
  HostDocument document = builder.Load();

  const struct {
    const char* box;
    const UChar* ref;
  } cases[] = {{"onThird", UTEXT("3")}, {"onFourth", UTEXT("iv")}, {"pasteboard", UTEXT("")}};
  for (const auto& c : cases) {
    UChar ref[kLogPageRefSize];
    FormatPageRef(vytest::Named(document, c.box), -1, ref, kLogPageRefSize);
    EXPECT_EQ(UString(c.ref), UString(ref)) << c.box;
  }
  // The buffer starts with text in it, so the check shows that a null box still clears the output.
  UChar none[8] = {'x', 0};
  FormatPageRef(0, -1, none, 8);
  EXPECT_EQ(0, none[0]);

  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  LogMessage(log_.get(), vytest::Named(document, "onThird"), LOGLEVEL_ERROR, -1, kMsgOutOfMemory, "");
  EXPECT_EQ(UTEXT("Error, p. 3: Out of memory"), UString(log_->line));
  LogMessage(log_.get(), vytest::Named(document, "pasteboard"), LOGLEVEL_WARNING, -1,
             kMsgOutOfMemory, "");
  EXPECT_EQ(UTEXT("Warning: Out of memory"), UString(log_->line));
  // A level without a label and a page: the reference alone.
  log_->minLevel = 0;
  // Level 0 passes only because the minimum was lowered. Its label is empty, so no ", " comes
  // before the reference.
  LogMessage(log_.get(), vytest::Named(document, "onFourth"), LOGLEVEL_NONE, -1, kMsgOutOfMemory, "");
  EXPECT_EQ(UTEXT("p. iv: Out of memory"), UString(log_->line));
  // The document is open: its name is in the first and last lines.
  LogDialogView view;
  std::string file;
  ExpectLogDialog(&view, &file);
  EndLogSession(log_.get());
  // Position 0 means nothing but the byte-order mark, where there is one, precedes the start line.
  EXPECT_EQ(0u, file.find(kFileStart + FileText(u"Starting session ‘Update document from data’ with document ‘Catalogue’ at 02/03/2001 04:05:06\r\n")));
  EXPECT_NE(std::string::npos, file.find(FileText(u"\r\nEnding session ‘Update document from data’ with document ‘Catalogue’ at")));
}

TEST_F(SessionLogTest, BoxesOnMasterPagesNameTheirMaster) {
  vytest::DocBuilder builder("Catalogue");
  builder.Spread().Add(vytest::TextBox("onPage", vytest::Rect(100, 100, 200, 200)));
  // This page has both an index (1) and a master. FormatPageRef uses the master's name only when
  // the index is 0, so the box on the page is "1".
  builder.Json()["spreads"][0]["pages"][0]["master"] = 2;
  builder.Master("A-Master A", 2);
  builder.AddToMaster(vytest::TextBox("leftFolio", vytest::Rect(740, 36, 770, 576)));
  builder.AddToMaster(vytest::TextBox("rightFolio", vytest::Rect(740, 648, 770, 1188)));
  builder.AddToMaster(vytest::TextBox("slug", vytest::Rect(-100, -300, -50, -200)));
  builder.Master("B-Prices").AddToMaster(vytest::PictureBox("logo", vytest::Rect(10, 10, 50, 50)));
  // The story lets offset 5 be looked up through the text, while -1 goes straight to the box's
  // page; both must give the same master.
  builder.Story({"rightFolio"}, "Spring prices");
  HostDocument document = builder.Load();

  // A page based on a master is still named by its number; the master's
  // pasteboard gives no reference, as a spread's does.
  const struct {
    const char* box;
    int32_t offset;
    const UChar* ref;
  } cases[] = {{"leftFolio", -1, UTEXT("A-Master A")}, {"rightFolio", -1, UTEXT("A-Master A")}, {"rightFolio", 5, UTEXT("A-Master A")},
               {"logo", -1, UTEXT("B-Prices")},        {"slug", -1, UTEXT("")},                {"onPage", -1, UTEXT("1")}};
  for (const auto& c : cases) {
    UChar ref[kLogPageRefSize];
    FormatPageRef(vytest::Named(document, c.box), c.offset, ref, kLogPageRefSize);
    EXPECT_EQ(UString(c.ref), UString(ref)) << c.box << " at " << c.offset;
  }

  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  LogMessage(log_.get(), vytest::Named(document, "logo"), LOGLEVEL_ERROR, -1, kMsgOutOfMemory, "");
  EXPECT_EQ(UTEXT("Error, p. B-Prices: Out of memory"), UString(log_->line));
  LogDialogView view;
  std::string file;
  ExpectLogDialog(&view, &file);
  EndLogSession(log_.get());
}

TEST_F(SessionLogTest, TextOffsetsArePlacedByTheBoxThatShowsThem) {
  vytest::DocBuilder builder;
  builder.Spread().Spread();
  builder.Add(vytest::TextBox("second", vytest::Rect(100, 100, 400, 400)));
  // The box goes into the first spread by hand because the builder adds to the latest one. It is
  // only 20 points high, so the 400 characters run on into the box on the second page.
  builder.Json()["spreads"][0]["items"].push_back(vytest::TextBox("first", vytest::Rect(100, 100, 120, 400)));
  builder.Story({"first", "second"}, std::string(400, 'w'));
  HostDocument document = builder.Load();
  HostItem first = vytest::Named(document, "first");
  UChar ref[kLogPageRefSize];
  FormatPageRef(first, 0, ref, kLogPageRefSize);
  EXPECT_EQ(UTEXT("1"), UString(ref));
  // The box passed is still the first one; the page comes from the box in which the last
  // character, 399, is shown.
  FormatPageRef(first, 399, ref, kLogPageRefSize);
  EXPECT_EQ(UTEXT("2"), UString(ref));
}

// ---- placeholders and escaping -------------------------------------------------------

TEST_F(SessionLogTest, SubstituteLogArgsFillsOnlyDigitPlaceholders) {
  struct Case {
    const UChar* text;
    int32_t capacity;
    const UChar* result;
  };
  // With capacity 6 there is room for five units: "[^2]" gives "[", "two" and "^", and the
  // terminator takes the sixth. With capacity 5 the second "one" is cut after its "o". In "^^1"
  // the first "^" is not followed by a digit, so it is copied and the scan goes on at the second.
  const Case cases[] = {
      {UTEXT("a ^1 b ^2 c"), 512, UTEXT("a one b two^3 c")},
      {UTEXT("^x stays, ^1 goes"), 512, UTEXT("^x stays, one goes")},
      {UTEXT("^^1"), 512, UTEXT("^one")},
      {UTEXT("end ^"), 512, UTEXT("end ^")},
      {UTEXT("^0 and ^9"), 512, UTEXT("^0 and ")},       // ^9 is empty: both characters go
      {UTEXT("[^2]"), 6, UTEXT("[two^")},                // cut so the terminator fits
      {UTEXT("^1^1"), 5, UTEXT("oneo")},
  };
  // The start line has left the date and time in the third argument, so a second pass over "two^3"
  // would show it in the result. The ninth argument is still empty.
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  UStrCopy(log_->args[0], kLogArgSize, UTEXT("one"));
  UStrCopy(log_->args[1], kLogArgSize, UTEXT("two^3"));  // not examined again
  for (const Case& c : cases) {
    UChar text[512];
    UStrCopy(text, 512, c.text);
    SubstituteLogArgs(log_.get(), text, c.capacity);
    EXPECT_EQ(UString(c.result), UString(text)) << (const char*)Utf8(c.text).c_str();
  }
  EndLogSession(log_.get());
}

TEST_F(SessionLogTest, KindLettersTakeTheirArgumentsInOrder) {
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
  // 's' takes Windows Latin bytes; a letter whose argument has another type,
  // an unknown letter and a letter without an argument leave ^1 empty.
  const struct {
    const char* kinds;
    std::vector<LogArg> args;
    const UChar* line;
  } cases[] = {
      {"s", {"caf\xE9"}, UText(u"Warning: The ODBC connection handle can’t be made: café")},
      {"D", {2147483647}, UText(u"Warning: The ODBC connection handle can’t be made: 2147483647")},
      {"d", {UTEXT("text")}, UText(u"Warning: The ODBC connection handle can’t be made: ")},
      {"q", {5}, UText(u"Warning: The ODBC connection handle can’t be made: ")},
      {"x", {}, UText(u"Warning: The ODBC connection handle can’t be made: ")},
  };
  for (const auto& c : cases) {
    // An initializer list cannot be built from a vector at run time, so the calls with no argument
    // and with one are written out.
    switch (c.args.size()) {
      case 0:
        LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOdbcHandle, c.kinds);
        break;
      default:
        LogMessage(log_.get(), 0, LOGLEVEL_WARNING, -1, kMsgOdbcHandle, c.kinds, {c.args[0]});
        break;
    }
    EXPECT_EQ(UString(c.line), UString(log_->line)) << c.kinds;
  }
  LogDialogView view;
  ExpectLogDialog(&view, nullptr);
  EndLogSession(log_.get());
}

TEST_F(SessionLogTest, SplitTitleTextKeepsTextOrTitle) {
  const struct {
    const UChar* entry;
    bool keepText;
    const UChar* result;
  } cases[] = {
      {UTEXT("Title|Text"), true, UTEXT("Text")},   {UTEXT("Title|Text"), false, UTEXT("Title")},
      {UTEXT("No bar"), true, UTEXT("No bar")},     {UTEXT("No bar"), false, UTEXT("No bar")},
      {UTEXT("a|b|c"), true, UTEXT("b|c")},         {UTEXT("|Text"), false, UTEXT("")},
  };
  for (const auto& c : cases) {
    // SplitTitleText works in place, so each case needs a writable copy. It splits at the first
    // bar only: "a|b|c" keeps "b|c".
    UChar text[64];
    UStrCopy(text, 64, c.entry);
    SplitTitleText(text, c.keepText);
    EXPECT_EQ(UString(c.result), UString(text));
  }
}

TEST_F(SessionLogTest, EscapedWritingKeepsLinesWholeAndCharactersWhole) {
  // Control characters, CR and LF among them, are escaped; a surrogate pair
  // is one four-byte character in the file and a lone surrogate U+FFFD.
  BeginLogSession(log_.get(), kSessionUpdateDocument, LOGLEVEL_WARNING, 0);
#if VY_HOST == 6
  // Host 6 has no pairs: a byte from 0x80 goes out as it is.
  const UChar value[] = {'a', 7, '\t', '\r', '\n', 127, 0x1F, (UChar)0x95, 'b', 0};
  // The literal is split before "b" because b is a hex digit and would otherwise be read as part
  // of the escape.
  const std::string written = "a<07>\t<0D><0A><7F><1F>\x95" "b\r\n";
#else
  // The pair D83D DE00 is U+1F600 and is written as the four bytes F0 9F 98 80. D800 is followed
  // by "b" and DC00 by the terminator, so neither has a partner and each becomes EF BF BD. Control
  // codes are written as two hex digits: 127 is 7 * 16 + 15, hence "<7F>", while the tab passes
  // unchanged.
  const UChar value[] = {'a', 7, '\t', '\r', '\n', 127, 0x1F, 0xD83D, 0xDE00, 0xD800, 'b', 0xDC00, 0};
  const std::string written =
      "a<07>\t<0D><0A><7F><1F>\xF0\x9F\x98\x80\xEF\xBF\xBD" "b\xEF\xBF\xBD\r\n";
#endif
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "x", {value});
  // The value contains a line break and then what looks like a message line; it must stay inside
  // its own line.
  LogMessage(log_.get(), 0, LOGLEVEL_ERROR, -1, kMsgOdbcHandle, "x", {UText(u"A\r\n•Fatal error: forged")});
  LogDialogView view;
  std::string file;
  ExpectLogDialog(&view, &file);
  EndLogSession(log_.get());
  EXPECT_NE(std::string::npos,
            file.find(FileText(u"•Error: The ODBC connection handle can’t be made: ") + written));
  EXPECT_NE(std::string::npos, file.find(FileText(u"made: A<0D><0A>•Fatal error: forged\r\n")));
  EXPECT_EQ(std::string::npos, file.find(FileText(u"\r\n•Fatal")));
}

#if VY_HOST != 6
TEST_F(SessionLogTest, EscapedWritingToUtf16KeepsPairsAsUnits) {
  HostHandle h = HostNewHandle(0);
  TextStream s;
  InitStream(&s);
  ASSERT_EQ(0, OpenStreamOnHandle(&s, h));
  ASSERT_EQ(TEXTENC_UTF16LE, s.encoding);
  const UChar text[] = {'a', '\r', 0xD83D, 0xDE00, 0xDC00, 0};
  WriteEscapedText(text, &s);
  // The stream buffers its output, so without the flush the handle would not yet hold the bytes.
  FlushStream(&s);
  std::string bytes((const char*)HostGetHandlePointer(h), s.length);
  // Eight units make 16 bytes: a, <, 0, D, >, the two halves of the pair and U+FFFD for the lone
  // DC00. The length is given because the literal contains zero bytes, and it is split so that
  // "\0" followed by the digit 0 is not read as one octal escape.
  EXPECT_EQ(std::string("a\0<\0" "0\0D\0>\0\x3D\xD8\x00\xDE\xFD\xFF", 16), bytes);
  // The stream is closed while its handle still exists, and only then is the handle disposed of.
  EXPECT_EQ(0, CloseStream(&s));
  HostDisposeHandle(h);
}
#endif

}  // namespace
