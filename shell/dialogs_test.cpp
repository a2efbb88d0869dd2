// The small dialogs driven by script: the ODBC Login dialog (when it comes,
// where the focus is, the stored password never shown, its place kept for
// the run) and the on-line update confirmation.
#include "shell/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "shell/shell_test_support.h"
#include "support/files.h"

namespace {

// Runs the dialogs against a scripted host: a test queues steps for a dialog id, then calls the
// function that shows that dialog, and the steps inspect it, type into it, move it, accept or
// cancel. The script has to be queued before the call, since the dialog has come and gone when the
// call returns. What a step sees is therefore copied into locals and compared afterwards. The
// error table, the wiping and the failing bitmap are checked by direct calls. The saved Login
// position is shared between prompts, so the set-up clears it for each test.
class DialogsTest : public RunningShellTest {
 protected:
  void SetUp() override {
    RunningShellTest::SetUp();
    // The position is a global that outlives the dialog and the test. Left as it was, the order of
    // the tests would decide where the Login dialog opens.
    gOdbcLoginPosition = {kNoDialogPosition, kNoDialogPosition};
  }
  // The capacity passed on is that of the three record fields, so out must have room for
  // kOdbcLoginUnits units.
  static void Put(UChar* out, const char* text) { (void)UStrFromCString(out, kOdbcLoginUnits, text); }
  // Appends the code of each unit up to the terminating zero, so that a UChar text compares by
  // content with a u"" literal.
  static std::u16string Wide(const UChar* text) {
    std::u16string out;
    for (; *text; text++) out += (char16_t)UCharCode(*text);
    return out;
  }
  OdbcLoginRecord Login(const char* dsn, const char* user, const char* password) {
    OdbcLoginRecord login;
    // Clears the two flags and the tails of the text fields too, so a prompt starts from nothing
    // but the three texts given here.
    std::memset(&login, 0, sizeof login);
    Put(login.dataSourceName, dsn);
    Put(login.userName, user);
    Put(login.password, password);
    return login;
  }
};

// One prompt per row. Each row that asks is ended by a cancel, so the answer is false exactly
// where a dialog was due, and true where nothing had to be asked.
TEST_F(DialogsTest, TheLoginDialogComesOnlyForALoneQuestionMarkWithTheFocusOnWhatWasAsked) {
  const struct {
    const char* dsn;
    const char* user;
    const char* password;
    bool asks;
    // The number of the item with the focus: 6 is the user name, 8 the password. It is 0, and not
    // looked at, in the rows without a dialog.
    int16_t focus;
    const char16_t* userShown;
  } kCases[] = {
      {"Cat", "?", "pw", true, 6, u""},
      {"Cat", "bob", "?", true, 8, u"bob"},
      {"Cat", "?", "?", true, 6, u""},
      {"Cat", "", "?", true, 6, u""},          // no user name and a plain DSN: the user is asked too
      {"DSN=Cat", "", "?", true, 8, u""},      // a connection string may carry its own user
      {"Cat", "bob", "pw", false, 0, u""},
      {"Cat", "??", "?x", false, 0, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.password + " / " + c.dsn);
    OdbcLoginRecord login = Login(c.dsn, c.user, c.password);
    // Taken before the prompt because the list of runs grows over all rows; only the difference of
    // 1 or 0 says whether this row showed a dialog.
    size_t runs = vyhost::ModalDialogRuns().size();
    // Copies: the models go with the dialog.
    vyhost::DialogControlModel user, password;
    vyhost::DialogItemModel userItem, passwordItem;  // the selections are the items' own
    bool declared = false;
    std::u16string shown;
    if (c.asks)
      vyhost::ScriptModalDialog(29660, {vyhost::InspectStep([&](HostDialog d) {
                                          // A control the dialog did not declare comes back as
                                          // null, so both are tested before they are copied. The
                                          // result is kept in declared and asserted after the
                                          // dialog has closed.
                                          const vyhost::DialogControlModel* u = vyhost::DialogControl(d, 6);
                                          const vyhost::DialogControlModel* p = vyhost::DialogControl(d, 8);
                                          declared = u && p;
                                          if (u) user = *u;
                                          if (p) password = *p;
                                          userItem = *vyhost::DialogItem(d, 6);
                                          passwordItem = *vyhost::DialogItem(d, 8);
                                          shown = userItem.text;
                                        }),
                                        vyhost::CancelStep()});
    bool goOn = PromptOdbcLogin(&login);
    EXPECT_EQ(!c.asks, goOn) << "a cancelled dialog does not go on";
    EXPECT_EQ(runs + (c.asks ? 1 : 0), vyhost::ModalDialogRuns().size());
    // Without a dialog the inspecting step never ran and the copies hold nothing to compare.
    if (!c.asks) continue;
    // A fatal check: it leaves the whole test, not just the row, before the copied controls are
    // read.
    ASSERT_TRUE(declared);
    EXPECT_EQ(0x2000, user.editOption);
    EXPECT_EQ(1000, password.maxLength);
    EXPECT_EQ(26, password.editKind);
    // The selection shows the focus: the item asked about starts at 0, the other stays at -1. For
    // "bob" with "?" the user item gives -1 and the password item 0 to 0x7FFF, an end beyond the
    // 1000 characters the field takes.
    EXPECT_EQ(c.focus == 6 ? 0 : -1, userItem.selectionStart);
    EXPECT_EQ(c.focus == 8 ? 0 : -1, passwordItem.selectionStart);
    EXPECT_EQ(c.focus == 8 ? 0x7FFF : -1, passwordItem.selectionEnd);
    EXPECT_EQ(c.userShown, shown);
  }
}

TEST_F(DialogsTest, AStoredPasswordIsNeverShownAndStaysWhenTheFieldIsLeftEmpty) {
  OdbcLoginRecord login = Login("Cat", "?", "secret");
  // Starts as a text the dialog would not show, so that the empty text expected below can only
  // come from the step having read the item.
  std::u16string shown = u"unset";
  vyhost::ScriptModalDialog(29660, {vyhost::InspectStep([&](HostDialog d) { shown = vyhost::DialogItem(d, 8)->text; }),
                                    vyhost::SetTextStep(6, u"ann"), vyhost::AcceptStep()});
  ASSERT_TRUE(PromptOdbcLogin(&login));
  EXPECT_EQ(u"", shown);
  EXPECT_EQ(u"ann", Wide(login.userName));
  EXPECT_EQ(u"secret", Wide(login.password)) << "the stored password is used";

  // The record is filled again because the accepted prompt put "ann" in place of the "?"; with a
  // user name and a password present no dialog would come up.
  login = Login("Cat", "?", "secret");
  vyhost::ScriptModalDialog(29660, {vyhost::SetTextStep(6, u"ann"), vyhost::SetTextStep(8, u"typed"), vyhost::AcceptStep()});
  ASSERT_TRUE(PromptOdbcLogin(&login));
  EXPECT_EQ(u"typed", Wide(login.password)) << "a typed password replaces it";

  // An asked password is what was typed, even nothing.
  login = Login("Cat", "bob", "?");
  // Nothing is typed, so the "?" has to be replaced by the empty text and not be kept as if it
  // were a password.
  vyhost::ScriptModalDialog(29660, {vyhost::AcceptStep()});
  ASSERT_TRUE(PromptOdbcLogin(&login));
  EXPECT_EQ(u"", Wide(login.password));
}

// The data source text carries a password of its own after PWD=, so wiping the password field
// alone would not be enough.
TEST_F(DialogsTest, WipingTheLoginLeavesNoTextBehind) {
  OdbcLoginRecord login = Login("Cat;PWD=inline", "bob", "secret");
  WipeOdbcLogin(&login);
  OdbcLoginRecord zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares the full arrays and not the strings: a wipe that only put a zero in front would leave
  // the rest of the text behind and fail here.
  EXPECT_EQ(0, std::memcmp(login.dataSourceName, zero.dataSourceName, sizeof zero.dataSourceName));
  EXPECT_EQ(0, std::memcmp(login.userName, zero.userName, sizeof zero.userName));
  EXPECT_EQ(0, std::memcmp(login.password, zero.password, sizeof zero.password));
}

TEST_F(DialogsTest, TheLoginDialogReopensWhereItWasClosed) {
  OdbcLoginRecord login = Login("Cat", "?", "pw");
  // The move happens while the dialog is up and a cancel follows, so this also shows that the
  // position is saved when the login is not accepted.
  vyhost::ScriptModalDialog(29660, {vyhost::InspectStep([](HostDialog d) { vyhost::MoveDialogTo(d, 300, 210); }),
                                    vyhost::CancelStep()});
  EXPECT_FALSE(PromptOdbcLogin(&login));
  // A copy, so that it does not depend on the list of runs, which grows with the next dialog.
  const vyhost::ModalDialogRun first = vyhost::ModalDialogRuns().back();
  EXPECT_EQ(vyhost::kDefaultDialogLeft, first.openedAt[0]) << "never saved: the host places it";
  EXPECT_EQ(vyhost::kDefaultDialogTop, first.openedAt[1]);
  EXPECT_EQ(300, gOdbcLoginPosition.left);
  EXPECT_EQ(210, gOdbcLoginPosition.top);

  login = Login("Cat", "?", "pw");
  std::array<int16_t, 4> rect{};
  vyhost::ScriptModalDialog(29660, {vyhost::InspectStep([&](HostDialog d) { rect = vyhost::DialogRect(d); }),
                                    vyhost::CancelStep()});
  EXPECT_FALSE(PromptOdbcLogin(&login));
  EXPECT_EQ(300, rect[0]);
  EXPECT_EQ(210, rect[1]);
  // The dialog is 400 wide and 168 high, so with its corner at (300, 210) the right edge is 700
  // and the bottom 378. Other values would mean that the move had stretched it.
  EXPECT_EQ(300 + 2 * 200, rect[2]) << "the size is kept";
  EXPECT_EQ(210 + 2 * 84, rect[3]);
}

TEST_F(DialogsTest, TheConfirmationShowsTheQuestionAndCountsOnlyAnAccept) {
  UChar question[64];
  (void)UStrFromCString(question, 64, "Update the data now?");
  // second starts as "unset" so that the empty text expected of item 4 proves the item was read
  // and really shows nothing.
  std::u16string shown, second = u"unset";
  vyhost::ScriptModalDialog(29650, {vyhost::InspectStep([&](HostDialog d) {
                                      shown = vyhost::DialogItem(d, 3)->text;
                                      second = vyhost::DialogItem(d, 4)->text;
                                    }),
                                    vyhost::AcceptStep()});
  EXPECT_TRUE(ConfirmOnlineUpdate(question));
  EXPECT_EQ(u"Update the data now?", shown);
  EXPECT_EQ(u"", second);
  vyhost::ScriptModalDialog(29650, {vyhost::CancelStep()});
  EXPECT_FALSE(ConfirmOnlineUpdate(question));
}

TEST_F(DialogsTest, TheErrorTableRegistersEachTextAndFallsBackToTheFirst) {
  ASSERT_EQ(0, LoadErrorTable(29570, 12));
  int16_t first = GetErrorNumber(1);
  EXPECT_NE(0, first);
  EXPECT_EQ(u"You can't use this field, as it's not declared in the current data descriptor.",
            vyhost::RegisteredErrorText(GetErrorNumber(5)));
  // Entry 2 lies within 1 to 12, so it does not fall back to the first entry: it answers -1 for
  // itself, unlike the indexes 0, 13 and -3 below.
  EXPECT_EQ(-1, GetErrorNumber(1 + 1)) << "an empty entry has no number";
  EXPECT_EQ(first, GetErrorNumber(0));
  EXPECT_EQ(first, GetErrorNumber(13));
  EXPECT_EQ(first, GetErrorNumber(-3));
  // Loaded again on purpose without a dispose between, as the load has to release the earlier
  // table itself.
  ASSERT_EQ(0, LoadErrorTable(29570, 12)) << "a second load lets the first go";
  DisposeErrorTable();
  EXPECT_EQ(0, GetErrorNumber(1));
}

TEST_F(DialogsTest, WithoutMemoryTheErrorTableFailsAndLeaksNothing) {
  vyhost::FailAllocation(1);
  EXPECT_EQ(-1, LoadErrorTable(29570, 12)) << "no table";
  EXPECT_EQ(0, GetErrorNumber(1));
  // Whichever later allocation fails, what was made is let go with the table.
  int failed = 0;
  // Moves the failure one allocation further each round. Once n is beyond what a load allocates,
  // the load succeeds, hence both results are accepted here and the count of failures is checked
  // after the loop.
  for (int n = 2; n <= 40; n++) {
    vyhost::FailAllocation(n);
    int16_t result = LoadErrorTable(29570, 12);
    EXPECT_TRUE(result == 0 || result == -1) << n;
    failed += result == -1;
    // Needed after a failed round too, since a failed load may leave a table that is partly
    // filled.
    DisposeErrorTable();
  }
  // Switches the failure off, so that an allocation made later in the test is not hit by the last
  // round's setting.
  vyhost::FailAllocation(0);
  EXPECT_GT(failed, 0) << "a copy that cannot be made fails the load";
}

TEST_F(DialogsTest, TheAboutBoxShowsTheVersionInformation) {
  std::u16string version;
  vyhost::ScriptModalDialog(29550, {vyhost::InspectStep([&](HostDialog d) { version = vyhost::DialogItem(d, 5)->text; }),
                                    vyhost::AcceptStep()});
  Choose("Velarion/About");
  UChar expected[256];
  ASSERT_EQ(1, GetVersionStrings(nullptr, expected));
  EXPECT_EQ(Wide(expected), version);
  // Without this, two empty texts would pass as equal above.
  EXPECT_FALSE(version.empty());
  const vyhost::ModalDialogRun& run = vyhost::ModalDialogRuns().back();
  EXPECT_NE(run.declaredItems.end(), std::find(run.declaredItems.begin(), run.declaredItems.end(),
                                                std::pair<int16_t, int16_t>{2, DLGITEM_PICTURE}));
}

// The About box's picture item: loaded by the "pPIA" kind when the box
// comes up, measured and drawn with white transparent, let go with the box
// (a picture left alive would show as a leak at the end of the test).
TEST_F(DialogsTest, TheAboutBoxPictureIsDrawnByTheBitmapItemKind) {
  vyhost::CustomItemModel seen;
  bool found = false;
  COLORREF corner = 0, opaque = 0;
  vyhost::ScriptModalDialog(29550, {vyhost::InspectStep([&](HostDialog d) {
                                      HDC dc = vyhost::NewCanvas(120, 120, 0x00A0B0);
                                      // Drawing has to happen inside the step, while the item
                                      // still holds its bitmap; the canvas colour is one that can
                                      // be told from white.
                                      vyhost::DrawCustomItems(d, dc);
                                      const vyhost::CustomItemModel* item = vyhost::CustomItemOf(d, 2);
                                      found = item != nullptr;
                                      if (item) seen = *item;
                                      // Item 2 stands at (8, 8) dialog units: 16 pixels.
                                      corner = vyhost::CanvasPixel(dc, 16, 16);
                                      opaque = vyhost::CanvasPixel(dc, 16 + 4, 16);
                                    }),
                                    vyhost::AcceptStep()});
  Choose("Velarion/About");
  ASSERT_TRUE(found);
  EXPECT_EQ(29560, seen.parameter);
  EXPECT_TRUE(seen.hasData);
  EXPECT_EQ(264 | kCustomItemHasData, seen.flags) << "the item's flags with the data bit";
  EXPECT_EQ(16, seen.width);
  EXPECT_EQ(14, seen.height);
  // One call to DrawCustomItems must reach the item once, no more.
  EXPECT_EQ(1, seen.draws);
  // The canvas colour is still there at the item's corner, so the white pixel of the bitmap was
  // left out; four pixels to the right the bitmap's own colour has been drawn.
  EXPECT_EQ(0x00A0B0u, corner) << "white is transparent";
  EXPECT_EQ(0x933A1Fu, opaque);
}

TEST_F(DialogsTest, ABitmapThatCannotBeLoadedLeavesTheItemEmpty) {
  CustomItemEvent event{};
  event.message = CUSTOMMSG_LOAD;
  event.parameter = 1234;  // no such bitmap: nothing is handed to the host
  EXPECT_EQ(0, BitmapItemProc(&event));
  EXPECT_EQ(1, event.handled);
  // Each message comes in a fresh zeroed event, as for an item whose load gave no data. All three
  // must still be marked as handled.
  for (int32_t message : {CUSTOMMSG_MEASURE, CUSTOMMSG_DRAW, CUSTOMMSG_DISPOSE}) {
    CustomItemEvent later{};
    later.message = message;
    // Set to -1 so that the zeros expected after measuring show that the callback wrote them.
    later.width = later.height = -1;
    later.dc = vyhost::NewCanvas(4, 4, 0);
    EXPECT_EQ(0, BitmapItemProc(&later));
    EXPECT_EQ(1, later.handled) << message;
    if (message == CUSTOMMSG_MEASURE) {
      EXPECT_EQ(0, later.width);
      EXPECT_EQ(0, later.height) << "an empty item has no size";
    }
  }
  CustomItemEvent other{};
  other.message = 2;
  (void)BitmapItemProc(&other);
  EXPECT_EQ(0, other.handled) << "other messages are not the kind's";
}

// About box items 5 and 4 are 300 and 100 pixels wide: 50 and 16 characters
// of the host's system font.
TEST_F(DialogsTest, APathItemShowsThePathShortenedToItsWidth) {
  // 58 characters. Item 5 has room for 50, and dropping only "catalogues" would still leave more
  // than that, 51, so "spring collection" goes as well and 33 remain. Item 4 has room for 16,
  // which "D:\...\items.tsv" fills exactly.
  const std::string deep = "D:\\catalogues\\spring collection\\prices and stock\\items.tsv";
  drives_.Write(deep, "K1\tx\r\n");
  FileSpec shallow, nested, lost;
  ASSERT_EQ(0, MakeFileSpec(&shallow, 0, 0, "D:\\data\\items.tsv"));
  ASSERT_EQ(0, MakeFileSpec(&nested, 0, 0, deep.c_str()));
  MakeFileSpecRecord(&lost, 99, 4321, "lost.tsv");
  const struct {
    const FileSpec* spec;
    int16_t item;
    const char16_t* shown;
  } kCases[] = {
      {&shallow, 5, u"D:\\data\\items.tsv"},
      {&nested, 5, u"D:\\...\\prices and stock\\items.tsv"},
      {&nested, 4, u"D:\\...\\items.tsv"},
      {&lost, 5, u"...\\lost.tsv"},  // no path: the name alone
  };
  for (const auto& c : kCases) {
    std::u16string shown;
    vyhost::ScriptModalDialog(29550, {vyhost::InspectStep([&](HostDialog d) {
                                        // Called from the step because the item exists only while
                                        // the dialog is up, and read back at once for the same
                                        // reason.
                                        SetPathItemText(d, c.spec, c.item);
                                        shown = vyhost::DialogItem(d, c.item)->text;
                                      }),
                                      vyhost::AcceptStep()});
    Choose("Velarion/About");
    EXPECT_EQ(c.shown, shown);
    EXPECT_LE(shown.size() * vyhost::kSystemFontAdvance, c.item == 5 ? 300u : 100u);
  }
}

}  // namespace
