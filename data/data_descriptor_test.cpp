// Tests of the data descriptor reader: every message with its level and
// whether the read fails, fields and maps, map selection, the queries, the
// stored reference, and running out of memory at every allocation.
#include "data/data_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_descriptor_ref.h"
#include "data/data_descriptor_test_fixture.h"
#include "data/price_styles.h"
#include "host/core/standin.h"
#include "host/files/files.h"
#include "support/record.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using vytest::DescriptorTest;
using vytest::ToUtf8;

// Builds the runs that pass a limit by one: 256 characters where 255 fit, 64 where 63 fit, or 512
// tabs, which make 513 columns of a line that starts with a map name.
std::string Repeat(char c, int n) { return std::string((size_t)n, c); }

TEST_F(DescriptorTest, CatalogFieldsMapsAndSelection) {
  Install("catalog", {"Catalog.dd", "(Price Styles)"});
  // An empty map name asks for no map, so the read ends with map 0 in use.
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  // The styles file's own problems: a name too long, two unknown flags.
  EXPECT_EQ(3, log_.counts[LOGLEVEL_ERROR]);
  EXPECT_EQ(LOGLEVEL_ERROR, log_.highestLevel);
  EXPECT_NE(std::string::npos, Utf8(log_.highestLine).find("of style #3 is too long (it must be 63"))
      << Utf8(log_.highestLine);
  ASSERT_EQ(5, dd_->fieldCount);
  EXPECT_EQ(0, dd_->modifiers.keyField);
  EXPECT_EQ(1, dd_->modifiers.globalFieldCount);
  EXPECT_EQ(UTEXT("SKU"), UString(dd_->fields[0].name));
  EXPECT_EQ(UTEXT("Title"), UString(dd_->fields[1].name));
  EXPECT_TRUE(dd_->fields[2].flagsA & FIELDA_PRICE);
  // A field holds only a slot for its default value. The text is fetched through the descriptor
  // and taken by the slot's length, not up to a closing 0.
  EXPECT_EQ(UTEXT("n/a"), UString(DescriptorTextAt(dd_, dd_->fields[2].defaultValue),
                                  dd_->fields[2].defaultValue.length));
  EXPECT_EQ(0, dd_->fields[2].reservedText.length);
  EXPECT_EQ(TEXTENC_WINDOWS_LATIN, dd_->modifiers.inputEncoding);

  // Map 0 (line 1) maps field n to column n; the blank line adds no map.
  ASSERT_EQ(3, GetMapCount(dd_));
  UChar name[kMapNameUnits];
  // Map names are asked for by index. With three maps, indexes 0 to 2 answer 1 and index 3 answers
  // 0.
  ASSERT_EQ(1, GetMapNameAt(dd_, 1, name));
  EXPECT_EQ(UTEXT("Web"), UString(name));
  ASSERT_EQ(1, GetMapNameAt(dd_, 2, name));
  EXPECT_EQ(UTEXT("Print"), UString(name));
  EXPECT_EQ(0, GetMapNameAt(dd_, 3, name));
  // Columns are stored from 0 while the file writes positions from 1. Asking for map names above
  // has not changed the selection, so map 0's columns still stand.
  for (int n = 0; n < 5; n++) EXPECT_EQ(n, dd_->fields[n].dataColumn);

  // Web: Title at column 3 with both overrides.
  ASSERT_EQ(1, SelectMap(dd_, UTEXT("WEB")));
  GetCurrentMapName(dd_, name);
  // The current map name is the text that was asked for, "WEB", and not the file's spelling "Web".
  EXPECT_EQ(UTEXT("WEB"), UString(name));
  // Position 3 is stored as column 2. A field that the map gives no position gets -1, here the
  // last two.
  EXPECT_EQ((std::vector<int32_t>{0, 2, 1, -1, -1}), Columns());
  EXPECT_EQ(UTEXT("web_title"), UString(dd_->fields[1].columnName));
  EXPECT_EQ(UTEXT("web"), UString(dd_->fields[1].tableName));
  // Print: " 7 " is column 7, "5x" column 5; Title keeps Web's overrides.
  ASSERT_EQ(1, SelectMap(dd_, UTEXT("print")));
  EXPECT_EQ((std::vector<int32_t>{0, 6, -1, 4, -1}), Columns());
  // Selecting a map sets every column anew, but a column or table name changes only when the map's
  // line gives an override. The result for names thus depends on which maps were selected before.
  EXPECT_EQ(UTEXT("web_title"), UString(dd_->fields[1].columnName));
  // A map that does not exist answers 0 and leaves the selection alone, so the current name is
  // still the one of the last successful call.
  EXPECT_EQ(0, SelectMap(dd_, UTEXT("Nowhere")));
  GetCurrentMapName(dd_, name);
  EXPECT_EQ(UTEXT("print"), UString(name));
  // A name with nothing after the map name adds no map either.
  EXPECT_EQ(-1, MapEntries(GetMapHandle(dd_, 2))[4].position);

  EXPECT_EQ(1, FindFieldIndex(dd_, UTEXT("title")));
  // The whole name has to match; a field name that is only the beginning of the text asked for is
  // not found.
  EXPECT_EQ(-1, FindFieldIndex(dd_, UTEXT("Titles")));
  EXPECT_EQ(-1, FindFieldIndex(nullptr, UTEXT("SKU")));
  GetDataDescriptorName(dd_, name);
  UChar text[kDescriptorNameUnits];
  GetDataDescriptorName(dd_, text);
  EXPECT_EQ(UTEXT("Catalog.dd"), UString(text));
  GetDataDescriptorSetName(dd_, text);
  EXPECT_EQ(UTEXT("catalog"), UString(text));
}

TEST_F(DescriptorTest, RequestedMapIsSelectedWhenRead) {
  Install("catalog", {"Catalog.dd"});
  // The requested name is matched without regard to case, and gives the same columns as a later
  // SelectMap call does in the test above.
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("web")));
  EXPECT_EQ((std::vector<int32_t>{0, 2, 1, -1, -1}), Columns());
}

// One row per message: the descriptor's text, the map asked for, whether the
// read succeeds, the messages per level (warning, error, fatal) and a piece
// of the line of the worst one.
struct MessageCase {
  const char* what;
  std::string text;
  UString map;
  int16_t result;
  int warnings, errors, fatals;
  std::string worst;
};

TEST_F(DescriptorTest, EveryMessageWithItsLevelAndEffect) {
  // The shortest valid first line: an empty map name, then one field K marked as the key. Rows
  // start from it so that the warning about a missing key field does not add to their counts.
  const std::string K = "\tK[*]";
  const MessageCase cases[] = {
      {"empty file", "", UTEXT(""), 0, 0, 0, 1, "The first line of data descriptor ‘T.dd’ can’t be read"},
      {"line 1 without fields", "Default\t\t\r\n", UTEXT(""), 0, 0, 0, 1, "names no fields"},
      {"line 1 map name too long", Repeat('A', 256) + "\tF", UTEXT(""), 0, 0, 0, 1,
       "on line 1 of data descriptor ‘T.dd’ is too long (it must be 255 characters or less)"},
      {"map line name too long", K + "\r\n" + Repeat('B', 256) + "\t1\r\n", UTEXT(""), 1, 0, 1, 0,
       "on line 2 of data descriptor"},
      {"definition too long", "\t" + Repeat('F', 256), UTEXT(""), 0, 0, 0, 1,
       "of field #1 in data descriptor ‘T.dd’ is too long (it must be 255"},
      {"unknown modifier", K + "\tX[H]", UTEXT(""), 1, 0, 1, 0,
       "The definition ‘X[H]’ of field #2 in data descriptor ‘T.dd’ has an unknown modifier."},
      {"price style name too long", K + "\tP[P\"" + Repeat('s', 64) + "\"]", UTEXT(""), 1, 0, 1, 0,
       "(it must be 63 characters or less)"},
      {"second key field", K + "\tB[K]", UTEXT(""), 1, 0, 1, 0, "marks a second key field"},
      {"field name too long fails the read", K + "\t" + Repeat('N', 64), UTEXT(""), 0, 0, 1, 0,
       "field #2 in data descriptor ‘T.dd’ is too long (it must be 63"},
      {"bad sub-field separator", K + "\tR[R\"300\"]", UTEXT(""), 1, 0, 1, 0, "bad sub-field separator"},
      {"unknown key type", K + "\tL[L\"Z\"]", UTEXT(""), 1, 0, 1, 0, "unknown default key type"},
      {"unknown encoding", K + "\tE[%\"latin\"]", UTEXT(""), 1, 0, 1, 0, "unknown character encoding"},
      {"no key field", "\tFirst\tSecond", UTEXT(""), 1, 1, 0, 0,
       "marks no key field, so the first field ‘First’ is the key."},
      {"duplicate map name", K + "\r\nA\t1\r\n\r\na\t1\r\n", UTEXT(""), 1, 0, 1, 0,
       "The map ‘a’ on line 4 of data descriptor ‘T.dd’ is defined twice"},
      {"position too long", K + "\r\nM\t" + Repeat('1', 256), UTEXT(""), 1, 0, 1, 0,
       "of field #1 in map ‘M’ of data descriptor ‘T.dd’ is too long (it must be 255"},
      {"override too long", K + "\tT\r\nM\t1\t2[F\"" + Repeat('c', 64) + "\"]", UTEXT(""), 1, 0, 1, 0,
       "of field #2 in map ‘M’ of data descriptor ‘T.dd’ is too long (it must be 63"},
      {"position not a number", K + "\tT\r\nM\t1\tx2", UTEXT(""), 1, 0, 1, 0,
       "The position ‘x2’ of field #2 in map ‘M’ of data descriptor ‘T.dd’ is not a number."},
      {"position 0", K + "\tT\r\nM\t1\t0", UTEXT(""), 1, 0, 1, 0, "‘0’ of field #2 in map ‘M’ of data descriptor ‘T.dd’ is not between 1 and 512."},
      {"position 513", K + "\tT\r\nM\t1\t513", UTEXT(""), 1, 0, 1, 0, "is not between 1 and 512."},
      {"position past 32 bits", K + "\tT\r\nM\t1\t4294967297", UTEXT(""), 1, 0, 1, 0,
       "is not between 1 and 512."},
      {"key field mapped elsewhere", "\tA\tB\tK[*]\r\nM\t1\t2\t5\t4\r\n", UTEXT(""), 1, 0, 1, 0,
       "Map ‘M’ of data descriptor ‘T.dd’ moves the key field ‘K’ (field #3)."},
      {"too many columns", K + "\r\nM" + Repeat('\t', 512) + "1\r\n", UTEXT(""), 0, 0, 0, 1,
       "Line 2 of data descriptor ‘T.dd’ has too many columns (there must be 512 or less)."},
      {"requested map not defined", K + "\r\nA\t1\r\n", UTEXT("B"), 0, 0, 0, 1,
       "The map ‘B’ is not defined in data descriptor ‘T.dd’."},
      {"price style not defined", K + "\tCost[P\"Gone\"]\tList[P]", UTEXT(""), 1, 0, 1, 0,
       "The price style ‘Gone’ of field ‘Cost’ in data descriptor ‘T.dd’ is not defined."},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts are compared exactly, so each row needs a log without the messages of the row
    // before.
    Reset();
    Write("T.dd", c.text);
    EXPECT_EQ(c.result, Read(UTEXT("T.dd"), c.map.c_str()));
    // A descriptor exists exactly when the read answers 1. Rows with only an error or a warning
    // can still have one, but the row with the long field name fails with an error and no fatal
    // message.
    EXPECT_EQ(c.result == 1, dd_ != nullptr);
    EXPECT_EQ(c.warnings, log_.counts[LOGLEVEL_WARNING]);
    EXPECT_EQ(c.errors, log_.counts[LOGLEVEL_ERROR]);
    EXPECT_EQ(c.fatals, log_.counts[LOGLEVEL_FATAL_ERROR]);
    // Only a piece of the line is looked for, so a row can leave out the level's prefix and the
    // parts other rows already cover.
    EXPECT_NE(std::string::npos, Utf8(log_.highestLine).find(c.worst)) << Utf8(log_.highestLine);
    FreeDataDescriptor(&dd_);
  }
}

TEST_F(DescriptorTest, MissingFileLogsTheSystemError) {
  // The set folder exists and holds another descriptor, so it is the name alone that makes the
  // read fail.
  Write("T.dd", "\tK[*]");
  EXPECT_EQ(0, Read(UTEXT("Missing.dd"), UTEXT("")));
  EXPECT_EQ(1, log_.counts[LOGLEVEL_FATAL_ERROR]);
  EXPECT_EQ("Fatal error: The data descriptor file ‘Missing.dd’ can’t be opened (error -43).",
            Utf8(log_.highestLine));
  // Without a log nothing is logged and the read still fails.
  Reset();
  EXPECT_EQ(0, ReadDataDescriptor(&dd_, &folder_, UTEXT("Missing.dd"), UTEXT(""), nullptr));
  // A failed read leaves the caller's pointer null, so it can be handed to FreeDataDescriptor or
  // to the next Read as it is.
  EXPECT_EQ(nullptr, dd_);
}

TEST_F(DescriptorTest, EmptyColumnsAndRejectedEntriesStayUnmapped) {
  // Field 2 has an empty definition; the key is field 3.
  Write("T.dd",
        "\tA\t\tK[*]\r\n"
        "Keys\t1\t2\t3\r\n"
        "Moved\t1\t2\t5\t4\r\n"
        "Odd\t0\t[Q\"x\"]2\t3\r\n"
        "Quoted\t [ d \"t\\\"1\" f\"c\" ] 1\t2[F\"\"]\t3\r\n");
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("")));
  ASSERT_EQ(3, dd_->fieldCount);
  EXPECT_EQ(UTEXT(""), UString(dd_->fields[1].name));
  // Moved: the key field's line stops at it; fields 1 and 2 keep theirs.
  ASSERT_EQ(1, SelectMap(dd_, UTEXT("Moved")));
  // The message about a moved key field does not refuse the entry: the key takes position 5,
  // stored as column 4. The fourth position, 4, has no field to go to.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 4}), Columns());
  // Odd: 0 is refused with a message, a letter in brackets without one.
  ASSERT_EQ(1, SelectMap(dd_, UTEXT("Odd")));
  // Moved had left columns 0 and 1 in the first two fields. That they are -1 now shows that a
  // selection starts from unmapped fields and a refused entry does not keep the earlier column.
  EXPECT_EQ((std::vector<int32_t>{-1, -1, 2}), Columns());
  EXPECT_EQ(2, log_.counts[LOGLEVEL_ERROR]);  // 137 and 136 only
  // Quoted: blanks inside brackets ignored, a backslash keeps a quote, an
  // empty override leaves the field's value.
  ASSERT_EQ(1, SelectMap(dd_, UTEXT("Quoted")));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Columns());
  // The bracket letters work in lower case too: d gives the table name and f the column name. The
  // file holds t\"1 between the quotes, and the backslash is dropped from the stored name.
  EXPECT_EQ(UTEXT("t\"1"), UString(dd_->fields[0].tableName));
  EXPECT_EQ(UTEXT("c"), UString(dd_->fields[0].columnName));
  EXPECT_EQ(UTEXT(""), UString(dd_->fields[1].columnName));
}

TEST_F(DescriptorTest, ManyMapsAndALargePool) {
  // 40 maps double the list from 1 to 64; 600 default values of 10 units
  // outgrow the pool's first 1024 units.
  std::string text;
  // Only F0 is marked as the key; a second mark would log an error. Each field brings a default
  // value of ten units for the pool.
  for (int n = 0; n < 300; n++) text += "\tF" + std::to_string(n) + (n ? "" : "[*]") + "[?\"0123456789\"]";
  text += "\r\n";
  for (int m = 0; m < 40; m++) text += "M" + std::to_string(m) + "\t1\r\n";
  Write("T.dd", text);
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("M39")));
  // The 40 map lines and map 0 of the first line make 41.
  EXPECT_EQ(41, GetMapCount(dd_));
  // The capacity is read straight from the list's record. Doubling from 1 passes 32, which is too
  // small for 41 maps, and stops at 64.
  EXPECT_EQ(64, RecGetI16((const uint8_t*)HostGetHandlePointer(dd_->mapList), kMapListCapacityOffset));
  // The 300 default values of ten units need 3000 units between them.
  EXPECT_GE(dd_->pool.capacity, 3000);
  // The first 1024 units have room for 102 such values, so the text of a late field shows that its
  // slot is still good after the pool has grown.
  const PoolSlot last = dd_->fields[299].defaultValue;
  EXPECT_EQ(UTEXT("0123456789"), UString(DescriptorTextAt(dd_, last), last.length));
}

TEST_F(DescriptorTest, EveryAllocationFailingInTurnFailsCleanly) {
  Install("catalog", {"Catalog.dd", "(Price Styles)", "(Vextil Initialization)"});
  // Each round makes a different allocation of the same read fail. A round whose number lies past
  // the read's last allocation runs without a failure and has to meet the same conditions.
  for (int nth = 1; nth < 200; nth++) {
    SCOPED_TRACE(nth);
    Reset();
    vyhost::FailAllocation(nth);
    int16_t result = Read(UTEXT("Catalog.dd"), UTEXT("Web"));
    // The failure is switched off before the checks, so that an allocation of theirs or of the
    // clean-up is not the one that fails.
    vyhost::FailAllocation(0);
    // A read that fails halfway must not hand out a partly built descriptor.
    EXPECT_EQ(result == 1, dd_ != nullptr);
    if (result == 0) {
      // Running out of memory must still leave a fatal message in the log, though the message has
      // to be made when memory is short.
      EXPECT_EQ(LOGLEVEL_FATAL_ERROR, log_.highestLevel);
    }
    FreeDataDescriptor(&dd_);
  }
}

TEST_F(DescriptorTest, LinkNamesMatchWithOrWithoutExtension) {
  Write("Cat.dd", "\tK[*]");
  ASSERT_EQ(1, Read(UTEXT("Cat.dd"), UTEXT("")));
  struct {
    const UChar* link;
    bool matches;
  } cases[] = {{UTEXT("Cat.dd"), true}, {UTEXT("CAT.DD"), true}, {UTEXT("cat"), true}, {UTEXT("Cat.txt"), false},
               {UTEXT("Cat.d"), false}, {UTEXT("Cat.ddx"), false}, {UTEXT("Ca"), false}, {UTEXT(""), false}};
  // The descriptor is "Cat.dd", so a link may leave out the extension but not replace or shorten
  // it: "cat" matches, "Cat.txt" and "Cat.d" do not.
  for (auto& c : cases) EXPECT_EQ(c.matches, LinkUsesDataDescriptor(c.link, dd_)) << Utf8(c.link);
  FreeDataDescriptor(&dd_);
  Write("Cat", "\tK[*]");
  ASSERT_EQ(1, Read(UTEXT("Cat"), UTEXT("")));
  // For a descriptor named without an extension, a link may add .txt or .dd in any case. Other
  // extensions, such as .csv, do not match.
  EXPECT_TRUE(LinkUsesDataDescriptor(UTEXT("cat.TXT"), dd_));
  EXPECT_TRUE(LinkUsesDataDescriptor(UTEXT("Cat.Dd"), dd_));
  EXPECT_FALSE(LinkUsesDataDescriptor(UTEXT("Cat.csv"), dd_));
  // Without a descriptor no link matches, not even one with the right name.
  EXPECT_FALSE(LinkUsesDataDescriptor(UTEXT("Cat"), nullptr));
}

// Field names are found case-blind: ASCII folds on a quick path, other
// characters by the host's case, and both answer as UStrCompareNoCase does.
TEST_F(DescriptorTest, FieldNamesMatchAsTheCaseBlindComparisonDoes) {
  // The names hold the traps of folding. '@' and '[' lie next to the letters and differ from '`'
  // and '{' by the same 0x20 that parts upper from lower case, so a fold that only sets that bit
  // would confuse them. U+212A is the Kelvin sign, a character outside ASCII whose lower case is
  // the ASCII letter k.
  const UChar* names[] = {UTEXT("Code"), UTEXT("Name@"), UTEXT("a[b"), UText(u"Pr\u00E9is"),
                          UText(u"\u00C5rstal X"), UTEXT("Price"), UText(u"Ke\u212Ay")};
  std::vector<FieldSpec> fields(std::size(names));
  for (size_t i = 0; i < fields.size(); i++) UStrCopy(fields[i].name, kFieldNameUnits, names[i]);
  // Built by hand with just the fields and their count. The fields belong to the vector, so this
  // descriptor must not be given to FreeDataDescriptor.
  DataDescriptor dd{};
  dd.fields = fields.data();
  dd.fieldCount = (int16_t)fields.size();
  struct {
    const UChar* asked;
    // The value -2 stands for no fixed answer: the row is then held only against
    // UStrCompareNoCase, since the host's case tables decide it.
    int16_t found;  // where no host case decides
  } cases[] = {{UTEXT("code"), 0},   {UTEXT("CODE"), 0},     {UTEXT("Cod"), -1},
               {UTEXT("Codes"), -1}, {UTEXT("NAME@"), 1},    {UTEXT("name`"), -1},
               {UTEXT("A[B"), 2},    {UTEXT("a{b"), -1},     {UTEXT("PRICE"), 5},
               {UTEXT(""), -1},      {UText(u"PR\u00C9IS"), -2}, {UText(u"pr\u00E9is"), 3},
               {UText(u"\u00E5RSTAL x"), -2}, {UTEXT("KEKY"), -2}, {UTEXT("Pr?is"), -1}};
  for (auto& c : cases) {
    int16_t expected = -1;
    // The slow search that FindFieldIndex has to agree with: the first field that compares equal,
    // or -1.
    for (int16_t n = 0; n < dd.fieldCount && expected < 0; n++)
      if (UStrCompareNoCase(fields[n].name, c.asked) == 0) expected = n;
    EXPECT_EQ(expected, FindFieldIndex(&dd, c.asked)) << Utf8(c.asked);
    // A fixed answer also checks the comparison itself; otherwise both ways could be wrong
    // together and still agree.
    if (c.found != -2) {
      EXPECT_EQ(c.found, expected) << Utf8(c.asked);
    }
  }
}

TEST_F(DescriptorTest, ReferenceSavedAndLoadedByteForByte) {
  Install("catalog", {"Catalog.dd"});
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("Print")));
  DataDescriptorRef ref;
  // The filler shows up any byte that saving leaves unwritten, such as the reserved bytes or the
  // unused rest of the alias and the texts.
  std::memset(ref.bytes, 0xEE, sizeof ref.bytes);
  // Messages of the read above would otherwise count as messages of the save.
  ClearLog();
  SaveDataDescriptorRef(dd_, &ref, &log_);
  EXPECT_EQ(0, log_.highestLevel);

  // Expected bytes: valid, reserved, the alias of the folder ("D:\catalog"),
  // the names: UTF-16 at 4100 and 4612 (4740 bytes), in host 6 Windows
  // Latin at 4100 and 4356 (4420 bytes).
  std::ifstream fixture(std::string(VY_SOURCE_DIR) + "/testdata/sets/descriptor_ref" +
                            (kHostVersion == 6 ? "6" : "8") + ".bin",
                        std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  ASSERT_EQ(kHostVersion == 6 ? 4420u : 4740u, expected.size());
  // The line above checks the fixture and this one the build's constant, so that the loop below
  // stays inside both.
  ASSERT_EQ((size_t)kDataDescriptorRefSize, expected.size());
  for (int i = 0; i < kDataDescriptorRefSize; i++) ASSERT_EQ((uint8_t)expected[i], ref.bytes[i]) << i;

  DataDescriptor* loaded = nullptr;
  ASSERT_EQ(1, LoadDataDescriptorRef(&ref, &loaded));
  ASSERT_NE(nullptr, loaded);
  UChar text[kDescriptorNameUnits];
  GetCurrentMapName(loaded, text);
  // The map name travels with the reference: loading selects Print again, which puts Title at
  // position 7, stored as column 6.
  EXPECT_EQ(UTEXT("Print"), UString(text));
  EXPECT_EQ(6, loaded->fields[1].dataColumn);
  FreeDataDescriptor(&loaded);

  // An invalid reference reads nothing; a lost folder gives its error.
  DataDescriptorRef none;
  // The bytes of this reference are not set beforehand, so the 0 read next must have been written
  // by the save.
  SaveDataDescriptorRef(nullptr, &none, &log_);
  EXPECT_EQ(0, RecGetI16(none.bytes, 0));
  EXPECT_EQ(0, LoadDataDescriptorRef(&none, &loaded));
  // Overwrites the path inside the alias, which begins 8 bytes into it. The 9 bytes are the 8
  // characters of the path and the closing 0.
  std::memcpy(ref.bytes + 4 + 8, "D:\\gone\\", 9);
  // A positive result is the error of resolving the alias, as distinct from 0 for an invalid
  // reference.
  EXPECT_GT(0, LoadDataDescriptorRef(&ref, &loaded));
  EXPECT_EQ(nullptr, loaded);
  // A damaged size field never reads past the alias bytes.
  RecPutI16(ref.bytes, 4 + 4, 0x7FFF);
  // 0x7FFF claims 32767 bytes where 4096 are stored. Which failure comes back is left open; it
  // just must not be 1.
  EXPECT_NE(1, LoadDataDescriptorRef(&ref, &loaded));
}

TEST_F(DescriptorTest, AliasFailureKeepsTheOldAliasBytes) {
  Install("catalog", {"Catalog.dd"});
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  DataDescriptorRef ref;
  std::memset(ref.bytes, 0xAB, sizeof ref.bytes);
  // Changed only after the read, which needs the real folder. From here on the alias cannot be
  // made.
  SetFileSpecVolume(&dd_->setFolder, 999);  // no such drive: no path for it
  ClearLog();
  SaveDataDescriptorRef(dd_, &ref, &log_);
  EXPECT_EQ(1, log_.counts[LOGLEVEL_ERROR]);
  EXPECT_NE(std::string::npos, Utf8(log_.highestLine).find("Error: ")) << Utf8(log_.highestLine);
  // The reference still counts as valid, since that tells whether there was a descriptor and not
  // whether the alias could be made.
  EXPECT_EQ(1, RecGetI16(ref.bytes, 0));
  for (int i = 4; i < 4100; i++) ASSERT_EQ(0xAB, ref.bytes[i]) << i;
  // The names are written even though the alias failed: the first unit is the C of "Catalog.dd",
  // one byte wide in host 6 and two bytes otherwise.
  EXPECT_EQ('C', kRefUnitBytes == 1 ? ref.bytes[4100] : RecGetU16(ref.bytes, 4100));
}

}  // namespace
