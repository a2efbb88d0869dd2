// The linking palette's small functions and its window's open state: the
// "Name#n" field form, the field list order the field hot keys index, the
// hot key tables, the edit hot key's Key selection, the data status line,
// and showing and hiding by the palette's real state.
#include "shell/palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/source_block.h"
#include "host/ui/dialog_picture.h"
#include "host/win/native_windows.h"
#include "shell/commands.h"
#include "shell/data_sources.h"
#include "shell/palette_fields.h"
#include "shell/palette_keys.h"
#include "shell/palette_window.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace {

// Each byte is widened through unsigned char, so a byte above 0x7F keeps its value where a signed
// char would extend to 0xFF80 and up. The result is a temporary: c_str() on it is valid until the
// end of the full expression, which is why the tests call it inside the argument list.
std::basic_string<UChar> U(const char* s) {
  std::basic_string<UChar> out;
  for (; *s; s++) out.push_back((UChar)(unsigned char)*s);
  return out;
}

// The cast to char keeps one byte of each unit, so this suits the ASCII texts compared here and
// would garble others.
std::string Narrow(const UChar* s) {
  std::string out;
  for (; *s; s++) out.push_back((char)UCharCode(*s));
  return out;
}

// The rows separate three outcomes: no "#" at all, a "#" whose number is unusable, and a good
// split. An unusable number still yields the name before the "#". The last two rows both spell 1
// and differ in length alone, so they pin a limit on the count of digits, apart from the limit on
// the value.
TEST(ParseFieldIndexTest, SplitsAtTheLastHashAndRefusesNumbersOutOfRange) {
  struct Case {
    const char* text;
    int16_t result;
    const char* name;
    int32_t index;
  } cases[] = {
      {"Size", FIELDINDEX_NONE, "", 0},
      {"Size#3", FIELDINDEX_OK, "Size", 3},
      {"Size#0", FIELDINDEX_BAD, "Size", 0},
      {"Size#", FIELDINDEX_BAD, "Size", 0},
      {"Size#x", FIELDINDEX_BAD, "Size", 0},
      {"Size#3x", FIELDINDEX_BAD, "Size", 0},
      {"Size#-3", FIELDINDEX_BAD, "Size", 0},
      {"Size# 3", FIELDINDEX_BAD, "Size", 0},
      {"No#1#2", FIELDINDEX_OK, "No#1", 2},  // the name keeps its own "#"
      {"#4", FIELDINDEX_OK, "", 4},
      {"Size#2147483647", FIELDINDEX_OK, "Size", 2147483647},
      // One past the 32-bit range, and 2^32 + 1, which wrapped would be 1.
      {"Size#2147483648", FIELDINDEX_BAD, "Size", 0},
      {"Size#4294967297", FIELDINDEX_BAD, "Size", 0},
      {"Size#00000000000000000000000000000001", FIELDINDEX_BAD, "Size", 0},  // 32 digits
      {"Size#0000000000000000000000000000001", FIELDINDEX_OK, "Size", 1},    // 31 digits
  };
  for (const Case& c : cases) {
    UChar name[kFieldNameUnits];
    // An impossible start value makes an accepted row fail if the parser reports success without
    // storing the number.
    int32_t index = -7;
    EXPECT_EQ(c.result, ParseFieldIndex(U(c.text).c_str(), name, &index)) << c.text;
    // Without a "#" the parser need not fill name, and the array starts uninitialised, so it is
    // read just for the other two results.
    if (c.result != FIELDINDEX_NONE) {
      EXPECT_EQ(c.name, Narrow(name)) << c.text;
    }
    // When the result is not FIELDINDEX_OK both sides become 0, which leaves open what the parser
    // stores in index for a refused text.
    EXPECT_EQ(c.index, c.result == FIELDINDEX_OK ? index : 0) << c.text;
  }
}

// The limit counts the terminator. A name of kFieldNameUnits characters has no room for it and
// gives FIELDINDEX_NONE, not FIELDINDEX_BAD, although the number after the "#" is good.
TEST(ParseFieldIndexTest, ANameTooLongForAFieldIsNoField) {
  std::string text(kFieldNameUnits, 'n');
  text += "#2";
  UChar name[kFieldNameUnits];
  int32_t index = 0;
  EXPECT_EQ(FIELDINDEX_NONE, ParseFieldIndex(U(text.c_str()).c_str(), name, &index));
  text.erase(0, 1);  // 63 units: a field's name can be that long
  EXPECT_EQ(FIELDINDEX_OK, ParseFieldIndex(U(text.c_str()).c_str(), name, &index));
  EXPECT_EQ(kFieldNameUnits - 1, UStrLen(name));
}

// The result is compared as a number because it is not a plain yes or no: 1 to 3 give 1, while 7
// and -1 come back unchanged.
TEST(IsOnlineKindTest, OnlyTheSnapshotIsOffline) {
  EXPECT_EQ(0, IsOnlineKind(0));
  for (int kind = 1; kind <= 3; kind++) EXPECT_EQ(1, IsOnlineKind(kind));
  EXPECT_EQ(7, IsOnlineKind(7));
  EXPECT_EQ(-1, IsOnlineKind(-1));
}

// A descriptor of named fields; a '!' first marks a generated field.
struct Descriptor {
  // The vector gets its full size before the body runs, and dd.fields then points into its
  // storage. Fields must not be added or removed afterwards, and a copy of this struct would still
  // point at the first one's vector.
  explicit Descriptor(const std::vector<const char*>& names) : fields(names.size()) {
    for (size_t i = 0; i < names.size(); i++) {
      const char* n = names[i];
      if (*n == '!') {
        // The mark is stripped before the name is stored: "!Seq" becomes the field "Seq" with the
        // generated flag.
        fields[i].flagsA = FIELDA_GENERATED;
        n++;
      }
      // EXPECT is used because a constructor cannot contain gtest's ASSERT macros, which return
      // from the function.
      EXPECT_EQ(0, UStrFromCString(fields[i].name, kFieldNameUnits, n));
    }
    dd.fieldCount = (int16_t)fields.size();
    dd.fields = fields.data();
  }
  DataDescriptor dd{};
  std::vector<FieldSpec> fields;
};

TEST(PaletteFieldAtTest, CountsTheFieldsTheListShowsNotTheDescriptorsFields) {
  // The list shows Title, Price, Size: a hot key for field 1 is Price,
  // though the descriptor's field 1 is the generated Seq.
  Descriptor d({"Title", "!Seq", "", "Price", "Size"});
  EXPECT_EQ(0, PaletteFieldAt(&d.dd, 0));
  // The descriptor holds Title 0, Seq 1, a nameless field 2, Price 3 and Size 4. Generated and
  // nameless fields are skipped without being counted, so list positions 0, 1 and 2 become
  // descriptor indexes 0, 3 and 4.
  EXPECT_EQ(3, PaletteFieldAt(&d.dd, 1));
  EXPECT_EQ(4, PaletteFieldAt(&d.dd, 2));
  EXPECT_EQ(-1, PaletteFieldAt(&d.dd, 3)) << "the descriptor has five fields, the list three";
  EXPECT_EQ(-1, PaletteFieldAt(&d.dd, -1));
  EXPECT_EQ(-1, PaletteFieldAt(nullptr, 0));
}

// Both ends of each range are probed together with the key just outside, since the count is an
// exclusive bound: 0x70 plus 8 is 0x78, the first function key refused. The two tables do not mix,
// so a keypad code under the function table gives -1.
TEST(MapFieldHotKeyTest, EachTableHasItsOwnKeys) {
  EXPECT_EQ(0, MapFieldHotKeyIn(FIELDHOTKEYS_FUNCTION, 0x70));  // F1
  EXPECT_EQ(7, MapFieldHotKeyIn(FIELDHOTKEYS_FUNCTION, 0x77));  // F8
  EXPECT_EQ(-1, MapFieldHotKeyIn(FIELDHOTKEYS_FUNCTION, 0x78)); // F9
  EXPECT_EQ(-1, MapFieldHotKeyIn(FIELDHOTKEYS_FUNCTION, 0x61));
  EXPECT_EQ(0, MapFieldHotKeyIn(FIELDHOTKEYS_KEYPAD, 0x61));    // keypad 1
  EXPECT_EQ(8, MapFieldHotKeyIn(FIELDHOTKEYS_KEYPAD, 0x69));    // keypad 9
  EXPECT_EQ(-1, MapFieldHotKeyIn(FIELDHOTKEYS_KEYPAD, 0x60));   // keypad 0
  EXPECT_EQ(-1, MapFieldHotKeyIn(FIELDHOTKEYS_KEYPAD, 0x70));
  EXPECT_EQ(-1, MapFieldHotKeyIn(FIELDHOTKEYS_NONE, 0x70));
  // A table number that is neither of the two known ones takes the same path as no table, even for
  // a key the function table would accept.
  EXPECT_EQ(-1, MapFieldHotKeyIn(3, 0x70));
}

// The character search comes before onHotKey is looked at. That is why "12-34" selects 2 to 3 even
// with the undefined value 9, while "1234" with 9 finds no character and falls to the default
// case. An empty key still succeeds when the whole key is asked for.
TEST(FindKeySelectionTest, TheCharacterFirstThenTheConfiguredPlace) {
  struct Case {
    const char* key;
    int32_t onHotKey;
    int32_t character;  // 0: none configured
    bool found;
    int32_t start, end;
  } cases[] = {
      {"12-34", 1, '-', true, 2, 3},
      {"1234", 1, '-', true, 0, kSelectionEnd},
      {"1234", 2, '-', true, 0, 0},
      {"1234", 3, 0, true, kSelectionEnd, kSelectionEnd},
      {"a-b-c", 2, '-', true, 1, 2},  // the first one
      {"", 1, '-', true, 0, kSelectionEnd},
      // A damaged record's value: nothing to select, not a stale end.
      {"1234", 0, 0, false, -1, -1},
      {"1234", 9, '-', false, -1, -1},
      {"12-34", 9, '-', true, 2, 3},
  };
  for (const Case& c : cases) {
    // Starting both ends at 99 shows that the failing rows really store -1 and do not just leave
    // the caller's values alone.
    int32_t start = 99, end = 99;
    EXPECT_EQ(c.found, FindKeySelection(U(c.key).c_str(), c.onHotKey, c.character != 0, c.character,
                                        &start, &end))
        << c.key << " " << c.onHotKey;
    EXPECT_EQ(c.start, start) << c.key << " " << c.onHotKey;
    EXPECT_EQ(c.end, end) << c.key << " " << c.onHotKey;
  }
}

#if VY_HOST != 6
// The key needs 16-bit units to hold a surrogate pair, hence the condition around this test.
TEST(FindKeySelectionTest, APairCountsAsOneCharacter) {
  const UChar key[] = {u'a', 0xD83D, 0xDE00, u'-', u'b', 0};  // a, U+1F600, -, b
  int32_t start = 0, end = 0;
  ASSERT_TRUE(FindKeySelection(key, 1, true, '-', &start, &end));
  // The hyphen is unit 3 of the array but character 2: the loop moves the pointer by two units
  // over the pair and the position by one.
  EXPECT_EQ(2, start);
  EXPECT_EQ(3, end);
  ASSERT_TRUE(FindKeySelection(key, 1, true, 0x1F600, &start, &end));
  EXPECT_EQ(1, start);
  EXPECT_EQ(2, end);
}
#endif

class PaletteShellTest : public RunningShellTest {};

// The first argument is the kind of source. Kind 1 without a source has an offline text, but kind
// 2 without a source has no text at all and the function returns false.
TEST_F(PaletteShellTest, TheStatusLineNamesTheSourceAndNeverItsPassword) {
  UChar text[256], tip[256];
  ASSERT_TRUE(PaletteStatusText(0, nullptr, text, tip, 256));
  EXPECT_EQ("(No data snapshot open.)", Narrow(text));
  ASSERT_TRUE(PaletteStatusText(1, nullptr, text, tip, 256));
  EXPECT_EQ("Offline with ODBC", Narrow(text));
  EXPECT_EQ("Offline with ODBC", Narrow(tip));
  EXPECT_FALSE(PaletteStatusText(2, nullptr, text, tip, 256));

  DataSource source{};
  source.kind = 1;
  // The name field receives a whole connection string, user and password included, so the status
  // text has to cut the password out itself.
  ASSERT_EQ(0, UStrFromCString(source.odbc.dataSourceName, kOdbcNameUnits,
                               "DSN=Shop;UID=ann;PWD=secret;"));
  ASSERT_TRUE(PaletteStatusText(1, &source, text, tip, 256));
  std::string shown = Narrow(text);
  // Finding the text at position 0 means the line begins with it. What stands between the user
  // name and the closing quote is left open, except that the password must not be there.
  EXPECT_EQ(0u, shown.find("Online w/ODBC DSN \"DSN=Shop;UID=ann")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("secret")) << shown;
  EXPECT_EQ(std::string::npos, Narrow(tip).find("secret"));
  // The closing quote must survive the removal of the password, which was the last part of the
  // string.
  EXPECT_EQ('"', shown.back());
}

TEST_F(PaletteShellTest, ShowingAndHidingFollowTheWindowNotTheSetting) {
  Choose("Velarion/Show Data Linker");
  ASSERT_TRUE(vyhost::IsPaletteWindowOpen());
  // The setting out of step with the window: the toggle still closes it.
  RecPutI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN, 0);
  // A toggle that trusted the setting would see 0 here and try to open a palette that is already
  // open.
  TogglePalette();
  EXPECT_FALSE(vyhost::IsPaletteWindowOpen());
  // The hot key code tests this handle to tell whether the palette is open, so closing has to
  // clear it as well as the host's window.
  EXPECT_EQ(0, gPaletteWindow);
  // And the other way round: shown set, but no window, opens it.
  RecPutI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN, 1);
  TogglePalette();
  EXPECT_TRUE(vyhost::IsPaletteWindowOpen());
  EXPECT_EQ(1, RecGetI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN));
  EXPECT_TRUE(IsPaletteOpen());
}

TEST_F(PaletteShellTest, FieldHotKeysAndTheSelectionCharacterComeFromTheSettings) {
  uint8_t* rec = SettingsRecord();
  ASSERT_NE(nullptr, rec);
  RecPutI32(rec, SETTINGS_FIELD_HOT_KEYS, FIELDHOTKEYS_KEYPAD);
  // The third key of the table gives index 2: 0x63 minus 0x61. The function key 0x72 is outside
  // that table until the setting changes, and then gives 2 as well, 0x72 minus 0x70. The table is
  // read from the record on each call, so no reload is needed between the two.
  EXPECT_EQ(2, MapFieldHotKey(0x63));
  EXPECT_EQ(-1, MapFieldHotKey(0x72));
  RecPutI32(rec, SETTINGS_FIELD_HOT_KEYS, FIELDHOTKEYS_FUNCTION);
  EXPECT_EQ(2, MapFieldHotKey(0x72));

  int32_t c = 7;
  // Sixteen units is the whole stored list as KeySelectCharacter reads it; its size in bytes
  // depends on the width of UChar. An empty list is one whose first unit is 0.
  std::memset(rec + SETTINGS_KEY_SELECT_CHARS, 0, sizeof(UChar) * 16);
  EXPECT_FALSE(KeySelectCharacter(&c));
  // The layout follows KeySelectCharacter: units lie two bytes apart where UChar is 16 bits wide,
  // and one byte apart otherwise. Two characters are stored to show that the second has no effect.
  if constexpr (sizeof(UChar) == 2) {
    RecPutU16(rec, SETTINGS_KEY_SELECT_CHARS, '-');
    RecPutU16(rec, SETTINGS_KEY_SELECT_CHARS + 2, ':');
  } else {
    rec[SETTINGS_KEY_SELECT_CHARS] = '-';
    rec[SETTINGS_KEY_SELECT_CHARS + 1] = ':';
  }
  ASSERT_TRUE(KeySelectCharacter(&c));
  EXPECT_EQ('-', c);
}

}  // namespace

namespace {

// Dialog items hold 16-bit text whatever the width of UChar, so expected item texts come from here
// and not from U. Each char is converted on its own, which is right for ASCII.
std::u16string U16(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Tests that need a descriptor call OpenWithDescriptor first, may then change its field flags, and
// call Open last, because the palette fills its field list from the descriptor when it opens.
class PaletteWindowTest : public RunningShellTest {
 protected:
  void OpenWithDescriptor() {
    ChooseDescriptor();
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(nullptr, gCurrentDataDescriptor);
    ASSERT_EQ(3, gCurrentDataDescriptor->fieldCount);  // ID, Title, Price
  }
  // The palette over a text box "T" of a fresh document, under the content
  // tool: its link items are usable once a descriptor is chosen.
  void Open() {
    // Document, box and tool are set before the palette appears, since these three are the
    // selection it reads from the host.
    document_ = OpenDocument();
    vyhost::doc::SetCurrentBoxId(vytest::Named(document_, "T"));
    vyhost::HostSetCurrentTool(1);
    Choose("Velarion/Show Data Linker");
    ASSERT_NE(0, gPaletteWindow);
    window_ = (HostDialog)gPaletteWindow;
    Tick();  // the host's first tick: the palette takes in the document
  }
  void Tick() { vyhost::SendDialogMessage(window_, DLGMSG_PERIODIC, 0, 0); }
  // The check is an EXPECT because ASSERT needs a function returning void. The item's number goes
  // into the message, as the caller's line alone would not tell which one was absent.
  vyhost::DialogItemModel* ItemOf(int16_t item) {
    vyhost::DialogItemModel* m = vyhost::DialogItem(window_, item);
    EXPECT_NE(nullptr, m) << "item " << item;
    return m;
  }
  // Sends the message HandlePaletteHotKey sends for a field key, bypassing the key tables and the
  // settings. The argument is a position among the fields shown, counted from 0 and without "(No
  // Link)".
  int32_t HotKey(int32_t n) { return vyhost::SendDialogMessage(window_, DLGMSG_PRIVATE, PALITEM_FIELD, n); }
  HostDialog window_ = 0;
  HostDocument document_ = kNoDocument;
};

TEST_F(PaletteWindowTest, OpensFromItsResourceWithTheDescriptorsFieldsAndLine) {
  OpenWithDescriptor();
  gCurrentDataDescriptor->fields[1].flagsA |= FIELDA_GENERATED;  // Title: the plug-in makes it
  Open();
  EXPECT_EQ(U16("Velarion Data Linker"), vyhost::DialogTitle(window_));
  ASSERT_NE(nullptr, ItemOf(PALITEM_FIELD));
  EXPECT_EQ((std::vector<std::u16string>{U16("(No Link)"), U16("ID"), U16("Price")}),
            ItemOf(PALITEM_FIELD)->entries);
  EXPECT_EQ(U16("DD \"Cat.dd\" set \"set\""), ItemOf(PALITEM_DD_LINE)->text);
  EXPECT_EQ(ItemOf(PALITEM_DD_LINE)->text, ItemOf(PALITEM_DD_LINE)->help);
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_PRICE_STYLE)->state);
  EXPECT_EQ((std::vector<std::u16string>{U16("None"), U16("Unknown")}), ItemOf(PALITEM_PRICE_STYLE)->entries);
  // The count is asserted first so that reading the last entry stays within the vector.
  ASSERT_EQ(5u, ItemOf(PALITEM_KEY_SOURCE)->entries.size());
  EXPECT_EQ(U16("Key from contents"), ItemOf(PALITEM_KEY_SOURCE)->entries[4]);
  ASSERT_EQ(8u, ItemOf(PALITEM_PLACEMENT)->entries.size());
  EXPECT_EQ(U16("As-is"), ItemOf(PALITEM_PLACEMENT)->entries[0]);
  EXPECT_EQ(0, gPaletteRefresh) << "opening refreshes at once";
  // Closing through the host forgets the window.
  TogglePalette();
  EXPECT_EQ(0, gPaletteWindow);
  EXPECT_FALSE(vyhost::IsPaletteWindowOpen());
}

TEST_F(PaletteWindowTest, WithoutADescriptorTheLineSaysSoAndTheListHasNoFields) {
  Open();
  EXPECT_EQ(U16("(No data descriptor selected.)"), ItemOf(PALITEM_DD_LINE)->text);
  EXPECT_EQ(std::vector<std::u16string>{U16("(No Link)")}, ItemOf(PALITEM_FIELD)->entries);
  gPaletteRevertPending = 0;
  // The beep count runs on from earlier activity, so the test compares it with the count taken
  // just before the key.
  int beeps = vyhost::NativeBeeps();
  HotKey(0);
  EXPECT_EQ(1, gPaletteRevertPending) << "no descriptor: the hot key is refused";
  EXPECT_EQ(beeps + 1, vyhost::NativeBeeps());
}

TEST_F(PaletteWindowTest, AFieldHotKeyPicksTheEntryShownAtItsPlace) {
  OpenWithDescriptor();
  gCurrentDataDescriptor->fields[1].flagsA |= FIELDA_GENERATED;  // the list: ID, Price
  // The Price field carries both default flags, so picking it must set both check boxes from the
  // descriptor.
  gCurrentDataDescriptor->fields[2].flagsA |= FIELDA_PRICE | FIELDA_TAGGED;
  Open();
  gPaletteRevertPending = 0;
  HotKey(1);  // the second field shown is Price, not the descriptor's second field
  EXPECT_EQ(0, gPaletteRevertPending);
  // The item's value is the entry's index with "(No Link)" at 0, one more than the hot key's
  // position: position 1 is entry 2.
  EXPECT_EQ(2, ItemOf(PALITEM_FIELD)->value);
  EXPECT_EQ(U16("Price"), ItemOf(PALITEM_FIELD)->text);
  // Its defaults are shown, the link is not changed.
  EXPECT_EQ(1, ItemOf(PALITEM_PRICE)->value);
  EXPECT_EQ(1, ItemOf(PALITEM_TAGGED)->value);
  EXPECT_EQ(1, ItemOf(PALITEM_QUOTES)->value);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_PRICE_STYLE)->state);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_QUOTES)->state);

  // Picking a field without the price flag must take back the check and the style box that Price
  // had switched on.
  HotKey(0);
  EXPECT_EQ(U16("ID"), ItemOf(PALITEM_FIELD)->text);
  EXPECT_EQ(0, ItemOf(PALITEM_PRICE)->value);
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_PRICE_STYLE)->state);

  // Past the list (though within the descriptor's three fields): refused,
  // and nothing changes.
  HotKey(2);
  EXPECT_EQ(1, gPaletteRevertPending);
  EXPECT_EQ(U16("ID"), ItemOf(PALITEM_FIELD)->text);
  EXPECT_EQ(1, ItemOf(PALITEM_FIELD)->value);
  // The flag stays set after a refusal, so it is cleared to make the next refusal visible on its
  // own.
  gPaletteRevertPending = 0;
  HotKey(-1);
  EXPECT_EQ(1, gPaletteRevertPending);
}

}  // namespace

namespace {

// These tests press keys through the host, so a key passes the event handler, the settings and the
// palette in turn, where PaletteWindowTest sends the palette its message directly.
class PaletteKeysTest : public PaletteWindowTest {
 protected:
  static constexpr uint8_t kKeyE = 0x45;
  // Both bits lie inside kHotKeyModifierMask; a bit outside it would be ignored in the comparison.
  static constexpr uint16_t kCtrl = 0x08, kShift = 0x04;
  void SetEditHotKey(uint8_t key, uint8_t modifiers) {
    uint8_t* rec = SettingsRecord();
    // IsHotKey accepts a hot key only when this mark is exactly 256, so without it the modifiers
    // and key code below would have no effect.
    RecPutI16(rec, SETTINGS_EDIT_HOT_KEY + kHotKeyStoredOffset, 256);
    rec[SETTINGS_EDIT_HOT_KEY + kHotKeyModifiersOffset] = modifiers;
    RecPutU16(rec, SETTINGS_EDIT_HOT_KEY + kHotKeyVirtualKeyOffset, key);
  }
  // Writes the first unit of the list and leaves the rest as it is, which is enough because
  // KeySelectCharacter takes the first character.
  void SetSelectCharacter(char c) {
    uint8_t* rec = SettingsRecord();
    if constexpr (sizeof(UChar) == 2) {
      RecPutU16(rec, SETTINGS_KEY_SELECT_CHARS, (uint16_t)c);
    } else {
      rec[SETTINGS_KEY_SELECT_CHARS] = (uint8_t)c;
    }
  }
};

TEST_F(PaletteKeysTest, TheEditHotKeyIsConsumedEvenWithThePaletteClosed) {
  SetEditHotKey(kKeyE, kCtrl);
  // With no palette there is nothing to select, yet HandlePaletteHotKey returns true, so the key
  // does not reach the document.
  EXPECT_TRUE(vyhost::PressKey(kKeyE, kCtrl));
  EXPECT_FALSE(vyhost::PressKey(kKeyE, 0)) << "other modifiers: another key";
  // The masked modifiers must be equal, not merely include the wanted ones: 0x0C is not 0x08.
  EXPECT_FALSE(vyhost::PressKey(kKeyE, kCtrl | kShift));
  EXPECT_FALSE(vyhost::PressKey(27, 0)) << "Escape is left to the host";
  RecPutI16(SettingsRecord(), SETTINGS_EDIT_HOT_KEY + kHotKeyStoredOffset, 0);
  EXPECT_FALSE(vyhost::PressKey(kKeyE, kCtrl)) << "a hot key the preferences never stored";
}

TEST_F(PaletteKeysTest, TheEditHotKeySelectsInTheKeyOrTheField) {
  OpenWithDescriptor();
  Open();
  SetEditHotKey(kKeyE, kCtrl);
  SetSelectCharacter('-');
  ItemOf(PALITEM_KEY)->text = U16("12-34");
  // The setting asks for the caret at the end, but the hyphen at position 2 takes precedence and
  // is selected as 2 to 3. The setting takes effect below, once the key has no hyphen.
  RecPutI32(SettingsRecord(), SETTINGS_ON_HOT_KEY, ONHOTKEY_KEY_END);
  ASSERT_TRUE(vyhost::PressKey(kKeyE, kCtrl));
  EXPECT_EQ(2, ItemOf(PALITEM_KEY)->selectionStart);
  EXPECT_EQ(3, ItemOf(PALITEM_KEY)->selectionEnd);

  ItemOf(PALITEM_KEY)->text = U16("1234");
  ASSERT_TRUE(vyhost::PressKey(kKeyE, kCtrl));
  EXPECT_EQ(kSelectionEnd, ItemOf(PALITEM_KEY)->selectionStart) << "no hyphen: the caret at the end";
  EXPECT_EQ(kSelectionEnd, ItemOf(PALITEM_KEY)->selectionEnd);

  // A damaged onHotKey selects nothing: the selection stays as it was.
  RecPutI32(SettingsRecord(), SETTINGS_ON_HOT_KEY, 9);
  // A caret at 1 matches none of the results the settings could produce here, so finding it again
  // proves the selection was not touched. The key press itself still counts as used.
  ItemOf(PALITEM_KEY)->selectionStart = ItemOf(PALITEM_KEY)->selectionEnd = 1;
  EXPECT_TRUE(vyhost::PressKey(kKeyE, kCtrl));
  EXPECT_EQ(1, ItemOf(PALITEM_KEY)->selectionStart);
  EXPECT_EQ(1, ItemOf(PALITEM_KEY)->selectionEnd);

  // This value is handled before the Key text is read, so the selection character plays no part.
  RecPutI32(SettingsRecord(), SETTINGS_ON_HOT_KEY, ONHOTKEY_SELECT_FIELD);
  ASSERT_TRUE(vyhost::PressKey(kKeyE, kCtrl));
  EXPECT_EQ(0, ItemOf(PALITEM_FIELD)->selectionStart);
  EXPECT_EQ(kSelectionEnd, ItemOf(PALITEM_FIELD)->selectionEnd);
}

TEST_F(PaletteKeysTest, FieldHotKeysPickFieldsWhileThePaletteIsOpen) {
  OpenWithDescriptor();
  RecPutI32(SettingsRecord(), SETTINGS_FIELD_HOT_KEYS, FIELDHOTKEYS_FUNCTION);
  // Unlike the edit hot key, a field hot key is left to the host while the palette is closed.
  EXPECT_FALSE(vyhost::PressKey(0x71, 0)) << "the palette is closed";
  Open();
  // 0x71 minus 0x70 is position 1. No field is marked generated in this test, so that is Title,
  // entry 2 of the list.
  EXPECT_TRUE(vyhost::PressKey(0x71, 0));  // F2: the second field
  EXPECT_EQ(U16("Title"), ItemOf(PALITEM_FIELD)->text);
  EXPECT_EQ(2, ItemOf(PALITEM_FIELD)->value);
  EXPECT_FALSE(vyhost::PressKey(0x78, 0)) << "F9 is no field hot key";
  gPaletteRevertPending = 0;
  // The table maps eight keys whatever the list holds: 0x74 gives position 4, the key is consumed,
  // and the palette then refuses the position and keeps the field it had.
  EXPECT_TRUE(vyhost::PressKey(0x74, 0)) << "F5: used, though the list has three fields";
  EXPECT_EQ(1, gPaletteRevertPending);
  EXPECT_EQ(U16("Title"), ItemOf(PALITEM_FIELD)->text);
}

}  // namespace

namespace {

TEST_F(PaletteWindowTest, APictureOfThePaletteShowsItsItemsAsTheyStand) {
  OpenWithDescriptor();
  gCurrentDataDescriptor->fields[2].flagsA |= FIELDA_PRICE;
  Open();
  HotKey(2);  // Price, with the price box checked and its style enabled
  ASSERT_EQ(0, vyhost::HostSetItemState(window_, PALITEM_QUOTES, ITEMSTATE_HIDDEN));

  std::vector<vyhost::DrawnItem> drawn = vyhost::DrawDialog(window_);
  // The pointer refers into drawn, so it holds as long as that vector is unchanged. A null result
  // means the item was not drawn.
  auto find = [&](int16_t item) -> const vyhost::DrawnItem* {
    for (const vyhost::DrawnItem& d : drawn)
      if (d.item == item) return &d;
    return nullptr;
  };
  ASSERT_NE(nullptr, find(PALITEM_FIELD));
  EXPECT_EQ(U16("Price"), find(PALITEM_FIELD)->text);
  ASSERT_NE(nullptr, find(PALITEM_PRICE));
  EXPECT_EQ(1, find(PALITEM_PRICE)->value);
  EXPECT_EQ(U16("Price w/ style:"), find(PALITEM_PRICE)->text);
  ASSERT_NE(nullptr, find(PALITEM_PRICE_STYLE));
  EXPECT_TRUE(find(PALITEM_PRICE_STYLE)->enabled);
  EXPECT_EQ(U16("None"), find(PALITEM_PRICE_STYLE)->text);
  ASSERT_NE(nullptr, find(PALITEM_KEY_SOURCE));
  EXPECT_EQ(U16("Key from link"), find(PALITEM_KEY_SOURCE)->text);
  EXPECT_EQ(nullptr, find(PALITEM_QUOTES)) << "a hidden item is not drawn";
  EXPECT_EQ(nullptr, find(3)) << "nor the item of no size";

  std::string path = (std::filesystem::path(prefsFolder_) / "palette.svg").string();
  ASSERT_TRUE(vyhost::WriteDialogSvg(window_, path));
  std::ifstream in(path);
  std::stringstream svg;
  svg << in.rdbuf();
  EXPECT_EQ(0u, svg.str().find("<svg "));
  EXPECT_NE(std::string::npos, svg.str().find("Velarion Data Linker"));
  // The quotes of the descriptor line must be escaped in the SVG text, so the search uses the
  // escaped form.
  EXPECT_NE(std::string::npos, svg.str().find("DD &quot;Cat.dd&quot; set &quot;set&quot;"));
  EXPECT_NE(std::string::npos, svg.str().find("<g id=\"item9\">"));
  EXPECT_EQ(std::string::npos, svg.str().find("<g id=\"item15\">"));
  // The file on disk and the text made in memory must agree, so a check on either one covers both.
  EXPECT_EQ(svg.str(), vyhost::DialogSvg(window_));
}

}  // namespace

namespace {

TEST_F(PaletteWindowTest, PriceAndTaggedExcludeEachOtherAndEnableTheirOptions) {
  Open();
  // The handler reads the box's new state from the item, so the value has to be set before the
  // message goes out.
  auto click = [&](int16_t item, int32_t value) {
    ItemOf(item)->value = value;  // as the user's click leaves it
    vyhost::SendDialogMessage(window_, DLGMSG_ITEM, item, 1);
  };
  click(PALITEM_PRICE, 1);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_PRICE_STYLE)->state);
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_QUOTES)->state);
  // The click leaves its item as the pending one, whose edit the next Return applies.
  EXPECT_EQ(PALITEM_PRICE, gPalettePendingItem);
  click(PALITEM_TAGGED, 1);
  EXPECT_EQ(0, ItemOf(PALITEM_PRICE)->value) << "checking tagged unchecks price";
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_PRICE_STYLE)->state);
  EXPECT_EQ(ITEMSTATE_ENABLED, ItemOf(PALITEM_QUOTES)->state);
  // The exclusion works in one direction: checking one box clears the other, but clearing a box
  // does not check its partner, so both can be off with both options disabled.
  click(PALITEM_TAGGED, 0);
  EXPECT_EQ(0, ItemOf(PALITEM_PRICE)->value) << "unchecking checks nothing";
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_QUOTES)->state);
  EXPECT_EQ(ITEMSTATE_DISABLED, ItemOf(PALITEM_PRICE_STYLE)->state);
}

}  // namespace
