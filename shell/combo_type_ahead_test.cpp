// Type-ahead in the palette's field combo box: what the edit shows and
// where the caret stands after the user types, over the entries
// "(No Link)", "ID", "Price" and "Product".
#include "shell/combo_type_ahead.h"

#include <gtest/gtest.h>

#include <string>

#include "host/ui/dialog_windows.h"
#include "host/win/native_windows.h"
#include "shell/commands.h"
#include "shell/palette.h"
#include "shell/palette_window.h"
#include "shell/shell_test_support.h"

namespace {

class ComboTypeAheadTest : public RunningShellTest {
 protected:
  void SetUp() override {
    RunningShellTest::SetUp();
    drives_.Write("D:\\set\\Shop.dd", "\tID[K]\tPrice\tProduct\r\nA\t1\t2\t3\r\n");
    ChooseDescriptor("D:\\set\\Shop.dd");
    Choose("Velarion/Show Data Linker");
    ASSERT_NE(0, gPaletteWindow);
    window_ = (HostDialog)gPaletteWindow;
    field_ = vyhost::DialogItem(window_, PALITEM_FIELD);
    ASSERT_NE(nullptr, field_);
    ASSERT_EQ((std::vector<std::u16string>{u"(No Link)", u"ID", u"Price", u"Product"}), field_->entries);
  }
  // Starts from an empty field and types the characters into it.
  void Type(const std::string& characters) {
    vyhost::FocusItem(window_, PALITEM_FIELD);
    ASSERT_EQ(1, SendMessageA(vyhost::ItemEditOf(window_, PALITEM_FIELD), WM_SETTEXT, 0, (LPARAM) ""));
    vyhost::TypeCharacters(characters);
  }
  HostDialog window_ = 0;
  vyhost::DialogItemModel* field_ = nullptr;
};

TEST_F(ComboTypeAheadTest, TypingCompletesToTheFirstEntryWithTheCaretAfterWhatWasTyped) {
  struct Case {
    const char* typed;
    const char16_t* shown;
    int32_t caret;
  } cases[] = {
      {"P", u"Price", 1},
      {"Pro", u"Product", 3},   // "o" is not Price's third: the completion moves on
      {"pr", u"Price", 2},      // any case; the entry shows its own
      {"PRODU", u"Product", 5},
      {"(n", u"(No Link)", 2},
      {"Prx", u"Prx", 3},       // no entry: what was typed, nothing more
      {"X", u"X", 1},
      {"Xy", u"Xy", 2},
      {"Pro\b", u"Price", 2},   // backspace steps back over the completion, deletes nothing
      {"P\b", u"", 0},          // at the first character it empties the field
      {"Pz\b", u"Price", 1},    // without a match it deletes as usual, then completes
  };
  for (const Case& c : cases) {
    Type(c.typed);
    EXPECT_EQ(std::u16string(c.shown), field_->text) << c.typed;
    EXPECT_EQ(c.caret, field_->selectionStart) << c.typed;
    EXPECT_EQ(c.caret, field_->selectionEnd) << c.typed << ": a caret, nothing selected";
  }
}

TEST_F(ComboTypeAheadTest, ControlCharactersAreLeftToTheEdit) {
  Type("Pr");
  vyhost::TypeCharacters("\t");
  EXPECT_EQ(u"Price", field_->text);
  EXPECT_EQ(2, field_->selectionStart);
}

TEST_F(ComboTypeAheadTest, InstallingTwiceKeepsOneStateAndTheEditGivesItBack) {
  HWND combo = vyhost::ItemWindowOf(window_, PALITEM_FIELD);
  HWND edit = vyhost::ItemEditOf(window_, PALITEM_FIELD);
  HANDLE state = GetPropA(edit, "vylib6998");
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(0, ComboEditWndProc(combo, WM_APP, 0, 0));
  EXPECT_EQ(state, GetPropA(edit, "vylib6998"));
  Type("Pro");
  EXPECT_EQ(u"Product", field_->text) << "typed once, completed once";

  TogglePalette();  // the windows go; the block with them
  for (const std::string& live : vyhost::LiveObjects())
    EXPECT_EQ(std::string::npos, live.find("global memory block")) << live;
}

}  // namespace
