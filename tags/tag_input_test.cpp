// The reader's input layer: translations inline and from files, encoding
// switches, stream failures, push-back and saved positions, the nested
// reset's return to what the initialization text set up.
#include "tags/tag_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/files.h"
#include "host/testkit/temp_drives.h"
#include "host/win/win_standin.h"
#include "support/files.h"
#include "tags/tag_reader_test_support.h"

namespace {

using tagtest::TagReaderTest;
using Events = std::vector<std::string>;

// Both sources match at "abc" and the longer wins, so "ab" becomes x and the c stays; "ac" matches
// only "a" and gives yc. Trying "a" first would give "ybc yc".
TEST_F(TagReaderTest, InlineTranslationsLongestFirst) {
  EXPECT_EQ((Events{"TEXT xc yc", "END"}), Read("<&tte(ab,x)><&tte(a,y)>abc ac"));
}

// Translation output goes to the reader without another match. If it were matched again, the b
// from a's target would turn into Q, and its leading a would match without end.
TEST_F(TagReaderTest, TranslatedTextIsNotTranslatedAgain) {
  EXPECT_EQ((Events{"TEXT abab", "END"}), Read("<&tte(a,ab)><&tte(b,Q)>aa"));
}

TEST_F(TagReaderTest, InlineTranslationForms) {
  // A source alone translates to nothing; a backslash escape needs "2".
  EXPECT_EQ((Events{"TEXT ab", "END"}), Read("<&tte(x)>axb"));
  // Added in the middle of a segment: the next segment sees it.
  EXPECT_EQ((Events{"TEXT a", "TEXT Xc", "END"}), Read("a<&tte(b,X)>bc"));
  // The C++ literal leaves two backslashes and a t in the tag, and the resulting source still
  // matches the one real tab in the text.
  EXPECT_EQ((Events{"TEXT aTb", "END"}), Read("<&tt2e(\\\\t,T)>a\tb"));
  // An argument that is no parenthesized list, or no argument at all, is error 1. Reading goes on
  // after the tag in both cases.
  EXPECT_EQ((Events{"ERROR 1", "TEXT b", "END"}), Read("<&tte x>b"));
  EXPECT_EQ((Events{"ERROR 1", "TEXT b", "END"}), Read("<&tte>b"));
}

#if VY_HOST != 6
// Needs 16-bit units, so it is left out of the host-6 build, where a unit is a byte.
TEST_F(TagReaderTest, TranslationOfAUnitAbove255) {
  EXPECT_EQ((Events{"TEXT xZy", "END"}), Reread(u"<&tte(\u0100,Z)>x\u0100y"));
}

// The text is already UTF-16, so the unit 0xE9 must survive a switch that would make a lone 0xE9
// byte malformed.
TEST_F(TagReaderTest, EncodingTagInUnicodeTextChangesNothing) {
  EXPECT_EQ((Events{"TEXT \\u00E9", "END"}), Reread(u"<e9>\r\u00E9"));
}
#endif

TEST_F(TagReaderTest, EncodingSwitchesReadTheRestAnew) {
  EXPECT_EQ((Events{"TEXT \\u00E9\\u000D", "TEXT \\u00E9", "END"}),
            Read("<e9>\r\xC3\xA9\r<e1>\r\xE9"));
  EXPECT_EQ(1, state_->tagsEncoding);
  // Number 0 is Mac Roman, where byte 0xE9 is U+00C8.
  EXPECT_EQ((Events{"TEXT \\u00C8", "END"}), Read("<e0>\r\xE9"));
}

// Reading opens at byte 4, and the tag with its return takes 5 bytes, so the switch must resume at
// byte 9. Counting from the buffer's beginning would resume at byte 5, inside the tag.
TEST_F(TagReaderTest, EncodingSwitchCountsFromTheOpenedStart) {
  std::string text = "\xC3\xA9\xC3\xA9<e9>\r\xC3\xA9";
  StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text.data(), 4,
                        (int32_t)text.size(), kNoDocument);
  Install();
  EXPECT_EQ((Events{"TEXT \\u00E9", "END"}), Drain());
}

// Every switch seeks to where reading stands, so alternating switches
// through a long text take time in proportion to its length.
TEST_F(TagReaderTest, AlternatingEncodingSwitchesAreLinear) {
  std::string text;
  // Each round is 13 bytes with two switches and two letters, which gives 260,000 bytes and the
  // 40,000 units expected below.
  for (int k = 0; k < 20000; k++) text += "<e9>\r\xC3\xA9<e1>\r\xE9";
  auto start = std::chrono::steady_clock::now();
  StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text.data(), 0,
                        (int32_t)text.size(), kNoDocument);
  Install();
  size_t units = 0;
  do {
    ReadTaggedTextEvents(state_.get());
    ASSERT_NE(TAGEVENT_ERROR, state_->pending);
    // The run is checked before the loop tests for the end, so text delivered together with the
    // end event is counted too.
    for (int16_t k = 0; k < state_->runLength; k++) {
      ASSERT_EQ(0xE9, UCharCode(state_->run[k]));
      units++;
    }
  } while (state_->pending != TAGEVENT_END);
  EXPECT_EQ(40000u, units);
  // A loose limit: it is meant to catch time that grows with the square of the length, not small
  // slowdowns.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A malformed sequence ends the input with a problem, after the text read
// before it.
TEST_F(TagReaderTest, UndecodableInputIsReported) {
  // 0xFF can't occur in UTF-8, and the "zz" after it is never delivered. In the next case 0xC3
  // lacks its second byte because the input ends.
  EXPECT_EQ((Events{"TEXT ab", "ERROR 12", "END"}), Read("<e9>\rab\xFF\xFEzz"));
  EXPECT_EQ((Events{"TEXT a", "ERROR 12", "END"}), Read("<e9>\ra<B>\xC3"));
}

TEST_F(TagReaderTest, PushBackAndSavedPositions) {
  std::string text = "abcdef";
  StartTagReaderOnBytes(state_.get(), 0, (const uint8_t*)text.data(), 0, 6, kNoDocument);
  EXPECT_EQ('a', GetInputChar(state_.get()));
  UngetInputChar(state_.get());
  EXPECT_EQ('a', GetInputChar(state_.get()));
  ASSERT_TRUE(SaveInputState(state_.get()));
  EXPECT_EQ('b', GetInputChar(state_.get()));
  EXPECT_EQ('c', GetInputChar(state_.get()));
  EXPECT_EQ(1, RestoreInputState(state_.get()));
  // The first restore also drops the save, so the second finds none and must leave the position
  // alone: b is still the next unit.
  EXPECT_EQ(0, RestoreInputState(state_.get()));
  EXPECT_EQ('b', GetInputChar(state_.get()));
}

TEST_F(TagReaderTest, Tables) {
  struct Control {
    int32_t in, out;
  };
  // The value -2 marks a dropped unit. Codes 16 and 31 stay as they are in the byte build but
  // become Unicode characters elsewhere.
  for (Control c : {Control{0, -2}, Control{7, 7}, Control{8, -2}, Control{10, -2}, Control{13, 13},
                    Control{16, VY_HOST == 6 ? 16 : 0x2008}, Control{27, -2}, Control{29, 29},
                    Control{31, VY_HOST == 6 ? 31 : 0xAD}, Control{0x20, 0x20}})
    EXPECT_EQ(c.out, MapTagsControlChar(c.in)) << c.in;
  EXPECT_EQ(TEXTENC_MAC_ROMAN, MapTagsEncoding(0));
  EXPECT_EQ(TEXTENC_UTF16LE, MapTagsEncoding(8));
  EXPECT_EQ(0, MapTagsEncoding(5));
  EXPECT_TRUE(IsOpeningContext(13, '"'));
  EXPECT_TRUE(IsOpeningContext('[', '\''));
  EXPECT_FALSE(IsOpeningContext('a', '"'));
#if VY_HOST != 6
  EXPECT_TRUE(IsOpeningContext(0x2018, '"'));
  // An opening single quote lets a double quote open after it, but not another single quote.
  EXPECT_FALSE(IsOpeningContext(0x2018, '\''));
  EXPECT_TRUE(IsOpeningContext(0x3000, '"'));  // a space by the host's account
#endif
}

// ---- translation files -----------------------------------------------------

class TranslationFileTest : public TagReaderTest {
 protected:
  void SetUp() override {
    TagReaderTest::SetUp();
    ASSERT_TRUE(drives_.Map("D"));
    for (const char* name : {"translations_utf8.txt", "translations_escapes.txt"}) {
      // Binary mode keeps the encoded bytes and line ends of the test data unchanged in the copy.
      std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/tags/" + name, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      drives_.Write(std::string("D:\\Set\\") + name, bytes.str());
    }
    // The list is static and outlives each fixture, so names from an earlier test must be cleared
    // here.
    asked_.clear();
  }

  // The client's resolver: the data descriptor set's folder.
  static int16_t Resolve(FileSpec* outSpec, const char* name, TagReaderState*) {
    // Recorded before the spec is made, so a name counts as asked even when no such file exists.
    asked_.push_back(name);
    return MakeFileSpec(outSpec, 0, 0, (std::string("D:\\Set\\") + name).c_str());
  }

  Events ReadWithResolver(const std::string& text) {
    // The reader is started on a pointer into these bytes, so they are kept in the fixture instead
    // of the caller's temporary.
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0,
                          (int32_t)text_.size(), kNoDocument);
    state_->resolver = Resolve;
    Install();
    return Drain();
  }

  TempDrives drives_;
  // Static because the resolver is a plain function pointer and has no fixture object to reach.
  static inline std::vector<std::string> asked_;
};

TEST_F(TranslationFileTest, ReadsAFileInItsOwnEncoding) {
  // The accented letter is the single byte 0xE9 in the text, yet it matches the source from the
  // file. "zz" translates to nothing, which leaves two spaces side by side.
  EXPECT_EQ((Events{"TEXT CAFE X  # ", "END"}),
            ReadWithResolver("<&tt\"translations_utf8.txt\">caf\xE9 ab zz q# "));
  EXPECT_EQ((std::vector<std::string>{"translations_utf8.txt"}), asked_);
}

TEST_F(TranslationFileTest, EscapesInSourcesWithTwo) {
  // With 2 the file's escaped source matches the real tab and the whole text is replaced; without
  // it the same file leaves the text alone.
  EXPECT_EQ((Events{"TEXT TAB", "END"}), ReadWithResolver("<&tt2\"translations_escapes.txt\">x\ty"));
  EXPECT_EQ((Events{"TEXT x\\u0009y", "END"}), ReadWithResolver("<&tt\"translations_escapes.txt\">x\ty"));
}

TEST_F(TranslationFileTest, MissingFileAndQuietForm) {
  EXPECT_EQ((Events{"ERROR 16", "TEXT a", "END"}), ReadWithResolver("<&tt\"none.txt\">a"));
  EXPECT_EQ((Events{"TEXT a", "END"}), ReadWithResolver("<&ttw\"none.txt\">a"));
}

// Names from the text are leaf names: no folder, drive or parent reaches
// the resolver or the file system.
TEST_F(TranslationFileTest, PathsAreRefused) {
  for (const char* name : {"..\\\\Set\\\\translations_utf8.txt", "D:translations_utf8.txt",
                           "Set/translations_utf8.txt", "..", ""}) {
    EXPECT_EQ((Events{"ERROR 16", "END"}),
              ReadWithResolver(std::string("<&tt\"") + name + "\">"))
        << name;
  }
  // Checked after the loop, so it covers all five names, the empty one included.
  EXPECT_TRUE(asked_.empty());
}

// Without the resolver's answer the host's "Vextil" folder comes first, then
// the folders of VYVEXTILPATH; the current folder is never looked in.
TEST_F(TranslationFileTest, SupportFoldersAndNotTheCurrentFolder) {
  TempDrives host;
  ASSERT_TRUE(host.Map("C"));
  vyhost::SetHostApplicationPath("C:\\Host\\host.exe");
  drives_.Write("D:\\Work\\t.txt", "#\r\nw\tWORK\r\n");
  drives_.Write("D:\\Work\\only.txt", "#\r\nw\tWORK\r\n");
  drives_.Write("D:\\Extra\\t.txt", "#\r\nw\tEXTRA\r\n");
  ASSERT_TRUE(vyhost::SetCurrentFolder("D:\\Work"));
  // The first folder listed doesn't exist, so the search has to go on to the second.
  vyhost::SetEnvironmentValue("VYVEXTILPATH", "D:\\Missing;D:\\Extra");
  // The resolver names a file in D:\Set that isn't there yet, and so the support folders are
  // tried. The files added below make each later read find an earlier place: EXTRA, then HOST,
  // then SET.
  EXPECT_EQ((Events{"TEXT EXTRA", "END"}), ReadWithResolver("<&tt\"t.txt\">w"));
  EXPECT_EQ((Events{"ERROR 16", "TEXT w", "END"}), ReadWithResolver("<&tt\"only.txt\">w"));
  host.Write("C:\\Host\\Vextil\\t.txt", "#\r\nw\tHOST\r\n");
  EXPECT_EQ((Events{"TEXT HOST", "END"}), ReadWithResolver("<&tt\"t.txt\">w"));
  drives_.Write("D:\\Set\\t.txt", "#\r\nw\tSET\r\n");
  EXPECT_EQ((Events{"TEXT SET", "END"}), ReadWithResolver("<&tt\"t.txt\">w"));
}

// ---- the nested reset ------------------------------------------------------

#if VY_HOST != 6
TEST_F(TagReaderTest, NestedResetReturnsToTheInitializationSetup) {
  // The macro's text closes the tag, writes M and opens a new tag, which is why M is a run of its
  // own when the macro is used below.
  EXPECT_EQ((Events{"END"}), Read("<&!(m,\">M<\")><&tte(a,A)><v3>\r"));
  EXPECT_EQ(3 * kFixedOne, state_->tagsVersion);
  // One field value changes everything it can...
  EXPECT_EQ((Events{"TEXT AB", "END"}), Reread(u"<&!(m,\">X<\")><&tte(b,B)><&tte(a,Y)><v5>\rab"));
  // ...and the next one reads as the initialization text left things.
  EXPECT_EQ((Events{"TEXT M", "TEXT Ab", "END"}), Reread(u"<!m()>ab"));
  EXPECT_EQ(3 * kFixedOne, state_->tagsVersion);
}

TEST_F(TranslationFileTest, NestedResetBringsBackAReplacedList) {
  EXPECT_EQ((Events{"END"}), ReadWithResolver("<&tte(a,A)>"));
  // Loading a file replaces the list instead of adding to it, so the last a is no longer
  // translated. The next read has a to A again and nothing from the file.
  EXPECT_EQ((Events{"TEXT CAFEa", "END"}), Reread(u"<&tt\"translations_utf8.txt\">caf\u00E9a"));
  EXPECT_EQ((Events{"TEXT cAf\\u00E9A", "END"}), Reread(u"caf\u00E9a"));
}
#endif

}  // namespace
