// Global, page-number and sequence fields written into a snapshot, and
// change marks on linked text.
#include "links/global_fields.h"

#include <gtest/gtest.h>

#include "host/core/standin.h"
#include "links/update_session_test_support.h"

namespace {

// The values index descriptor_->fields, so their order must match the list SetUp gives to
// Describe. F_FIXED has to stay last, because Field sizes and loops over its saved flags by it.
enum : int16_t { F_CODE, F_NAME, F_TOTAL, F_PAGE, F_SEQ, F_FIXED };

// Record puts a value into the session, WriteFor writes the session's nearest values into source_,
// and Field reads the record back, so the tests check stored data rather than session state alone.
// SetUp opens the source before it loads the document, and a test that needs other pages or text
// calls Load again.
class GlobalFields : public UpdateSessionTest {
 protected:
  void SetUp() override {
    UpdateSessionTest::SetUp();
    Describe({{"Code"},
              {"Name"},
              {"Total", 0, FIELDB_GLOBAL},
              {"Page", FIELDA_GENERATED, FIELDB_GLOBAL | FIELDB_PAGE_NUMBER},
              {"Seq", FIELDA_GENERATED, FIELDB_SEQUENCE},
              {"Fixed", FIELDA_READ_ONLY, 0}});
    // The four columns after the name start empty, so text read back from one of them was put
    // there by the test itself.
    drives_.Write(path_, "A1\tOne\t\t\t\t\r\nA2\tTwo\t\t\t\t\r\nA3\tThree\t\t\t\t\r\n");
    ASSERT_TRUE(Open(true));
    Load(1, "plain text");
  }
  void Load(int pages, const std::string& text) {
    LoadDocument(pages, text, [] {});
  }
  // RecordGlobalFieldValue takes its value from session_->value, not from an argument. The buffer
  // is grown before its pointer is fetched, and the length counts units, not bytes, with no
  // terminator. A failed ASSERT here leaves only this helper; the calling test runs on.
  void SetValue(const std::string& text) {
    UString units = U(text);
    ASSERT_EQ(1, GrowTextBuffer(session_, (int32_t)units.size()));
    std::memcpy(HostGetHandlePointer(session_->value.text), units.data(), units.size() * sizeof(UChar));
    session_->value.start = 0;
    session_->value.length = (int32_t)units.size();
  }
  int16_t Record(int16_t page, const std::string& value, int16_t field = F_TOTAL) {
    SetValue(value);
    return RecordGlobalFieldValue(1, page, box_, descriptor_, log_.get(), field, session_);
  }
  int16_t WriteFor(const char* key, int16_t page, int16_t spread = 1) {
    return WriteGlobalFieldsForKey(spread, page, U(key).c_str(), box_, 0, 0, nullptr, source_, log_.get(), session_,
                                   descriptor_);
  }
  // Global fields are write-only for get field with key: read as plain ones.
  std::string Field(const char* key, const char* field) {
    // The flags are put back after the read because later WriteFor calls in the same test still
    // need Total and Page to be global.
    uint8_t saved[F_FIXED + 1];
    for (int k = 0; k <= F_FIXED; k++) {
      saved[k] = descriptor_->fields[k].flagsB;
      descriptor_->fields[k].flagsB &= (uint8_t)~FIELDB_GLOBAL;
    }
    std::string value = Utf8(Get(U(key), field));
    for (int k = 0; k <= F_FIXED; k++) descriptor_->fields[k].flagsB = saved[k];
    return value;
  }
};

TEST_F(GlobalFields, ARecordGetsTheValueRecordedNearestToItsPage) {
  // With values on pages 3 and 7, page 6 is three pages from one and one page from the other, so
  // it takes "seven"; page 1 is two and six away and takes "three".
  ASSERT_EQ(1, Record(3, "three"));
  ASSERT_EQ(1, Record(7, "seven"));
  struct Case {
    const char* key;
    int16_t page;
    const char* total;
  } cases[] = {{"A1", 5, "three"}, {"A2", 6, "seven"}, {"A3", 1, "three"}};  // 5: a tie goes to the lower page
  for (const Case& c : cases) {
    EXPECT_EQ(1, WriteFor(c.key, c.page));
    EXPECT_EQ(c.total, Field(c.key, "Total")) << c.key;
  }
  EXPECT_EQ(0, Logged(LOGLEVEL_WARNING) + Logged(LOGLEVEL_ERROR));
}

TEST_F(GlobalFields, PasteboardAndSecondLinksAreWarnedAboutAndNeverUsed) {
  EXPECT_EQ(1, Record(2001, "pasteboard"));
  EXPECT_EQ(1, Record(2002, "pasteboard"));
  EXPECT_EQ(2, Logged(LOGLEVEL_WARNING));
  ClearLog();
  EXPECT_EQ(1, Record(4, "first"));
  EXPECT_EQ(1, Record(4, "second"));
  EXPECT_EQ(1, Logged(LOGLEVEL_WARNING));
  EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("Page 4 has a second link of global field ‘Total’"))
      << Utf8(HighestLine());
  EXPECT_EQ(1, session_->globalCount);
  // By number alone page 2000 lies next to 2001 and 1996 pages from page 4. Getting "first"
  // therefore shows that the pasteboard values were not kept as distant candidates.
  EXPECT_EQ(1, WriteFor("A1", 2000));
  EXPECT_EQ("first", Field("A1", "Total"));
}

TEST_F(GlobalFields, ARecordGetsItsGlobalFieldsOncePerPageAndSpread) {
  ASSERT_EQ(1, Record(1, "one"));
  EXPECT_EQ(1, WriteFor("A1", 1));
  EXPECT_EQ("one", Field("A1", "Total"));
  // The edit works as a sentinel: it survives if the next write is skipped and is overwritten if
  // the write happens.
  EXPECT_EQ(0, Set(U("A1"), "Total", U("edited")));
  EXPECT_EQ(1, WriteFor("A1", 1));  // the same page: not again
  EXPECT_EQ("edited", Field("A1", "Total"));
  EXPECT_EQ(1, WriteFor("A1", 2));  // another page
  EXPECT_EQ("one", Field("A1", "Total"));
  EXPECT_EQ(0, Set(U("A1"), "Total", U("edited")));
  EXPECT_EQ(1, WriteFor("A1", 1, 2));  // another spread starts the list again
  EXPECT_EQ("one", Field("A1", "Total"));
}

TEST_F(GlobalFields, ManyValuesAndPairsOutgrowTheirFirstRoom) {
  // Page 77 has a value of its own, so reading "p77" back also shows that the entries survive the
  // growth of the list.
  for (int16_t page = 1; page <= 120; page++) ASSERT_EQ(1, Record(page, "p" + std::to_string(page)));
  EXPECT_EQ(120, session_->globalCount);
  EXPECT_EQ(1, WriteFor("A2", 77));
  EXPECT_EQ("p77", Field("A2", "Total"));
  for (int16_t page = 1; page <= 150; page++) EXPECT_EQ(1, WriteFor("A3", page));
  // A3 adds 150 pairs of page and key to the one A2 left for page 77. The last write is for page
  // 150, whose nearest recorded page is 120.
  EXPECT_EQ(151, session_->pageKeyCount);
  EXPECT_EQ("p120", Field("A3", "Total"));
}

TEST_F(GlobalFields, NoMemoryForAGlobalValueStopsTheWalk) {
  for (int nth = 1; nth <= 2; nth++) {
    Load(1, "x");
    ClearLog();
    // The value is set before the failure is armed, so that the allocation counted as nth falls
    // inside RecordGlobalFieldValue and not in the helper. The two rounds fail its first and its
    // second allocation.
    SetValue("value");
    vyhost::FailAllocation(nth);
    EXPECT_EQ(0, RecordGlobalFieldValue(1, 3, box_, descriptor_, log_.get(), F_TOTAL, session_)) << nth;
    vyhost::FailAllocation(0);
    EXPECT_EQ(1, Logged(LOGLEVEL_ERROR)) << nth;
    EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("global field ‘Total’ on page 3")) << Utf8(HighestLine());
  }
}

TEST_F(GlobalFields, PageNumberFieldsTakeEachPagesNumberText) {
  Load(3, "x");
  EXPECT_EQ(1, CollectPageNumberFields(session_, 1, descriptor_, log_.get()));
  EXPECT_EQ(3, session_->globalCount);
  EXPECT_EQ(1, WriteFor("A1", 2));
  EXPECT_EQ("2", Field("A1", "Page"));
  // Page 9 does not exist in this document of three pages; the nearest number recorded is that of
  // page 3.
  EXPECT_EQ(1, WriteFor("A2", 9));
  EXPECT_EQ("3", Field("A2", "Page"));
  EXPECT_EQ("", Field("A2", "Total"));  // nothing recorded for it: not written
  // A spread that is not there is an error, and the walk goes on.
  EXPECT_EQ(1, CollectPageNumberFields(session_, 9, descriptor_, log_.get()));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
}

TEST_F(GlobalFields, SequenceFieldsTakeTheLinkCount) {
  EXPECT_EQ(1, WriteSequenceFields(U("A3").c_str(), box_, 0, 0, nullptr, source_, log_.get(), 3, session_,
                                   descriptor_));
  EXPECT_EQ("3", Field("A3", "Seq"));
  // A second write replaces the count: "12" follows "3" and is not appended to it.
  EXPECT_EQ(1, WriteSequenceFields(U("A3").c_str(), box_, 0, 0, nullptr, source_, log_.get(), 12, session_,
                                   descriptor_));
  EXPECT_EQ("12", Field("A3", "Seq"));
  // A missing record is reported and the walk goes on.
  EXPECT_EQ(1, WriteSequenceFields(U("Z9").c_str(), box_, 0, 0, nullptr, source_, log_.get(), 4, session_,
                                   descriptor_));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
}

TEST_F(GlobalFields, AReadOnlyGeneratedFieldIsReported) {
  // The flag makes a read-only field one that WriteSequenceFields must try to write. The error has
  // to name Fixed without ending the walk or keeping Seq from its count.
  descriptor_->fields[F_FIXED].flagsB |= FIELDB_SEQUENCE;
  EXPECT_EQ(1, WriteSequenceFields(U("A1").c_str(), box_, 0, 0, nullptr, source_, log_.get(), 1, session_,
                                   descriptor_));
  EXPECT_EQ("1", Field("A1", "Seq"));
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("Fixed")) << Utf8(HighestLine());
}

TEST_F(GlobalFields, ChangeMarksStayInsideTheLinkAndLeavePageNumbersAlone) {
  // Positions count story units, and the braced style notes take none, while {page} takes one. In
  // the first row [1, 7) runs from b through the page number at 6, yet only b to f are marked.
  // Style bits combine: 4 with 0x200 shows as face 516, and 4 with 0x1000 as 4100.
  struct Case {
    int32_t start, end;
    int16_t on;
    uint16_t style;
    const char* before;
    const char* after;
  } cases[] = {
      {1, 7, 1, 4, "ab{c face=4}cd{c}ef{page}gh", "a{c face=4}bcdef{c}{page}gh"},
      {1, 7, 0, 4, "a{c face=4}bcdef{c}{page}gh", "abcdef{page}gh"},
      {2, 4, 0, 4, "a{c face=4}bcdef{c}gh", "a{c face=4}b{c}cd{c face=4}ef{c}gh"},  // only the link's part
      {0, 3, 0, 4, "abc", "abc"},                                                  // no marks: nothing changes
      {0, 3, 1, 0x200, "a{c face=4}b{c}c", "{c face=512}a{c face=516}b{c face=512}c"},
      // A mark of two bits of which the text has one: taken off without
      // putting on the other.
      {0, 3, 0, 0x1004, "{c face=4}abc", "abc"},
      {0, 3, 1, 0x1004, "{c face=4}ab{c}c", "{c face=4}ab{c face=4100}c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Load(1, c.before);
    // The style comes from the global settings, not from an argument, so each case must set it
    // before the call.
    gLinkSettings.changeMarkStyle = c.style;
    EXPECT_EQ(1, ApplyChangeMarks(box_, story_, c.start, c.end, c.on, session_, log_.get()));
    EXPECT_EQ(c.after, Story());
  }
}

TEST_F(GlobalFields, UnreadableRunsStopChangeMarks) {
  // The first allocation made by the call fails. The story must come out unchanged, with a fatal
  // error logged and the walk stopped.
  vyhost::FailAllocation(1);
  EXPECT_EQ(0, ApplyChangeMarks(box_, story_, 0, 5, 1, session_, log_.get()));
  vyhost::FailAllocation(0);
  EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
  EXPECT_EQ("plain text", Story());
}

}  // namespace
