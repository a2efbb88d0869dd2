// The delimited record reader: quoting and doubled quotes, the FoxBase/Pro
// variant, separators, line ends, the character filter, the field limit,
// memory failure, every encoding of the fixture snapshots and their
// byte-order marks; and the file stamp of a format.
#include "data/delimited_reader.h"

#include <string>
#include <vector>

#include "host/files/files.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/file_spec.h"
#include "support/text_test_support.h"
#include "support/files.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using Fields = std::vector<UString>;

// What one read gave back. The code comes first because the other two mean different things under
// different codes: after IOCI_DIERR_NOMEM, for instance, the fields are those stored before memory
// ran out.
struct Record {
  int16_t code;
  Fields fields;  // up to the last non-empty entry
  // Next starts this at -1, so a read that leaves it alone can be told from one that ends at
  // position 0.
  int32_t end;
};

// One row of a table-driven test: the bytes, read under the format, must give exactly these
// records and then IOCI_DIERR_EOF. The label is printed on failure, since all rows share the same
// assertions.
struct RecordCase {
  const char* label;
  SnapshotFormat format;
  std::string bytes;
  std::vector<Fields> records;
};

// The defaults are a tab between fields and the double quotation mark (34) around them. A quote of
// -1 turns quoting off, so that quotation marks come out as ordinary text.
SnapshotFormat Format(int16_t fieldSeparator = 9, int16_t flags = 0, int16_t quote = 34) {
  SnapshotFormat f;
  InitSnapshotFormat(&f);
  f.fieldSeparator = fieldSeparator;
  f.flags = flags;
  f.quote = quote;
  return f;
}

SnapshotFormat Comma() { return Format(44); }

// Holds one reader and one record text handle for a whole test. Each read writes its text from the
// start of the same handle, so a record's fields have to be copied out before the next read; Next
// does that.
class DelimitedReaderTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The size is in bytes, not units. Tests of growth and memory failure replace this handle with
    // a smaller one, and TearDown disposes of whichever is current.
    text_ = HostNewHandle(textBytes_);
    ASSERT_NE(0u, text_);
  }
  void TearDown() override {
    // Runs after every test, so each test must have initialised the stream, through Open or by
    // itself, and must leave it in a state where closing gives 0.
    EXPECT_EQ(0, CloseStream(&reader_.stream));
    HostDisposeHandle(text_);
    PluginTest::TearDown();
  }

  void Open(const std::string& bytes, const SnapshotFormat& format,
            TextEncoding encoding = TEXTENC_WINDOWS_LATIN, bool detect = false) {
    // The stream is handed a bare pointer, and callers pass temporaries, so the bytes are kept in
    // the fixture for as long as the stream reads them.
    bytes_ = bytes;
    reader_.format = format;
    // Set for every format, as on opening a snapshot. It has an effect only together with
    // SNAPSHOT_SKIP_HEADER.
    reader_.headerPending = 1;
    InitStream(&reader_.stream);
    OpenStreamOnBlock(&reader_.stream, bytes_.data(), (int32_t)bytes_.size());
    SetStreamEncoding(&reader_.stream, encoding, detect);
  }

  Record Next(int32_t capacity = 512) {
    // The table gets one entry more than the reader is told about. -7 is neither a length nor a
    // start the reader could produce, so a changed last entry means a write past the capacity.
    std::vector<FieldRange> table(capacity + 1, FieldRange{-7, -7});
    Record r{0, {}, -1};
    r.code = ReadDelimitedRecord(&reader_, table.data(), capacity, text_, &r.end);
    EXPECT_EQ(-7, table[capacity].length) << "wrote past the table";
    // The pointer is fetched after the read, because growing the record text can move its units.
    const UChar* units = (const UChar*)HostGetHandlePointer(text_);
    // Fields lie end to end, and unused entries are empty ones at the running total. For "ab\tc"
    // the starts are 0, 2, 3, 3 and so on, so the check holds over the whole table and not just
    // over the filled part.
    int32_t last = -1;
    for (int32_t i = 0; i < capacity; i++) {
      if (table[i].length > 0) last = i;
      if (i > 0) {
        EXPECT_EQ(table[i - 1].start + table[i - 1].length, table[i].start);
      }
    }
    // Trailing empty fields are dropped here, so "a" and "a,," compare equal and a blank line
    // gives an empty list. Expected values in the tests are written accordingly.
    for (int32_t i = 0; i <= last; i++) r.fields.emplace_back(units + table[i].start, table[i].length);
    return r;
  }

  // Every record up to the end of the data.
  std::vector<Fields> All(int16_t* outLastCode = nullptr) {
    std::vector<Fields> records;
    for (;;) {
      Record r = Next();
      // Any code but OK ends the loop, a field or memory limit as well as the end of the data. A
      // test that cares which it was has to look at outLastCode.
      if (r.code != IOCI_DIERR_OK) {
        if (outLastCode) *outLastCode = r.code;
        // A read that ends the data must not leave fields of the previous record in the table.
        EXPECT_TRUE(r.fields.empty());
        return records;
      }
      records.push_back(r.fields);
    }
  }

  // Every record of the bytes, and then the end of the data.
  void ExpectRecords(const RecordCase& c) {
    Open(c.bytes, c.format);
    int16_t last = 0;
    EXPECT_EQ(c.records, All(&last)) << c.label;
    EXPECT_EQ(IOCI_DIERR_EOF, last) << c.label;
  }

  int32_t textBytes_ = 2048;
  std::string bytes_;
  DelimitedReader reader_;
  HostHandle text_ = 0;
};

// A quotation mark closes a field only when a separator, a record end or the end of the data
// follows. In "\"ab\"cd\tx" the second mark is followed by c, so it is kept as text, quoting goes
// on, and the tab becomes part of the single field ab"cd\tx. With another mark before the tab the
// field closes there and x is a field of its own.
TEST_F(DelimitedReaderTest, QuotingCases) {
  const RecordCase cases[] = {
      {"comma inside quotes", Comma(), "a,\"b,c\",d", {{UTEXT("a"), UTEXT("b,c"), UTEXT("d")}}},
      {"doubled quotes", Comma(), "\"say \"\"hi\"\"\"", {{UTEXT("say \"hi\"")}}},
      {"doubled quotes kept (FoxBase/Pro)", Format(9, SNAPSHOT_FOXBASE), "\"say \"\"hi\"\"\"",
       {{UTEXT("say \"\"hi\"\"")}}},
      {"lone quote inside a run", Format(), "\"ab\"cd\tx", {{UTEXT("ab\"cd\tx")}}},
      {"lone quote, run closed later", Format(), "\"ab\"cd\"\tx", {{UTEXT("ab\"cd"), UTEXT("x")}}},
      {"quote inside an unquoted field", Comma(), "ab\"c,d\"", {{UTEXT("ab\"c"), UTEXT("d\"")}}},
      {"separators inside quotes", Format(), "\"a\tb\rc\r\nd\"\te",
       {{UTEXT("a\tb\rc\rd"), UTEXT("e")}}},
      {"unquoted fields", Format(9, 0, -1), "\"a\"\t\"b\tc\"", {{UTEXT("\"a\""), UTEXT("\"b"), UTEXT("c\"")}}},
      {"quoted sub-field", Format(), "x\x1d\"y\"\tz", {{UText(u"x\u001dy"), UTEXT("z")}}},
      {"sub-field after a closing quote", Format(), "\"x\"\x1dy", {{UText(u"x\u001dy")}}},
      {"empty quoted field", Comma(), "\"\",b", {{UTEXT(""), UTEXT("b")}}},
      {"quote at the end of the data", Comma(), "\"abc", {{UTEXT("abc")}}},
      {"closing quote at the end", Comma(), "\"abc\"", {{UTEXT("abc")}}},
      {"record ends after a closing quote", Comma(), "\"a\"\r\nb\n", {{UTEXT("a")}, {UTEXT("b")}}},
  };
  for (const RecordCase& c : cases) ExpectRecords(c);
}

// CR, LF and CR LF each end one record, so two CR LF pairs in a row give two empty records and not
// one or three. Inside quotes the same characters are data and go through the filter instead.
TEST_F(DelimitedReaderTest, RecordEndsAndTheFilter) {
  const RecordCase cases[] = {
      {"CR LF, CR and LF", Format(), "a\r\nb\rc\nd", {{UTEXT("a")}, {UTEXT("b")}, {UTEXT("c")}, {UTEXT("d")}}},
      {"empty lines are records", Format(), "\r\n\r\nx", {{}, {}, {UTEXT("x")}}},
      {"a CR LF in quotes is one CR", Format(), "\"a\r\nb\"", {{UTEXT("a\rb")}}},
      {"VT becomes CR, other controls go", Format(), "a\x0b" "b\x01\x7f" "c\x1f", {{UTEXT("a\rbc")}}},
      {"tab kept in a comma snapshot", Comma(), "a\tb,c", {{UTEXT("a\tb"), UTEXT("c")}}},
      {"empty fields keep their places", Comma(), ",,x", {{UTEXT(""), UTEXT(""), UTEXT("x")}}},
  };
  for (const RecordCase& c : cases) ExpectRecords(c);
  // Another record separator: CR and LF are then only filtered.
  SnapshotFormat f = Format();
  // 30 is 0x1E, the byte in the data below. The literal there is split because a hex escape takes
  // in every hex digit that follows, and b is one.
  f.recordSeparator = 30;
  Open("a\x1e" "b\nc\r\x1e", f);
  EXPECT_EQ((std::vector<Fields>{{UTEXT("a")}, {UTEXT("bc\r")}}), All());
}

// A replacement of 0 removes the character, any other value takes its place. The data is quoted so
// that CR and LF are content and do not end the record: a CR b gives ab, VT gives a space, LF
// gives a slash, together "ab c/d".
TEST_F(DelimitedReaderTest, Replacements) {
  SnapshotFormat f = Format();
  f.crReplacement = 0;
  f.vtReplacement = ' ';
  f.lfReplacement = '/';
  Open("\"a\rb\x0b" "c\nd\"", f);
  EXPECT_EQ((std::vector<Fields>{{UTEXT("ab c/d")}}), All());
}

TEST_F(DelimitedReaderTest, EndPositionsStartTheNextRecord) {
  Open("one\r\ntwo\tx\rthree", Format());
  // Declarators are initialised from left to right, so these are four reads in order.
  Record a = Next(), b = Next(), c = Next(), d = Next();
  // "one" and CR LF are 5 bytes, "two", tab, "x" and CR are 6 more, and "three" is 5 more. The
  // last record has no separator, so its end is the length of the data, 16.
  EXPECT_EQ(5, a.end);
  EXPECT_EQ(11, b.end);
  EXPECT_EQ(16, c.end);
  EXPECT_EQ(IOCI_DIERR_EOF, d.code);
  // Back to a known position, as a fetch by key does.
  SeekStream(&reader_.stream, a.end, 0);
  EXPECT_EQ((Fields{UTEXT("two"), UTEXT("x")}), Next().fields);
}

TEST_F(DelimitedReaderTest, EmptyDataAndUnusedEntries) {
  Open("", Format());
  // Filled with 9 so that zeros afterwards can only come from the read, which clears the table
  // even when there is no record.
  std::vector<FieldRange> table(4, FieldRange{9, 9});
  int32_t end = -1;
  EXPECT_EQ(IOCI_DIERR_EOF, ReadDelimitedRecord(&reader_, table.data(), 4, text_, &end));
  for (const FieldRange& e : table) {
    EXPECT_EQ(0, e.length);
    EXPECT_EQ(0, e.start);
  }
  EXPECT_EQ(0, end);

  Open("ab\tc", Format());
  ASSERT_EQ(IOCI_DIERR_OK, ReadDelimitedRecord(&reader_, table.data(), 4, text_, &end));
  EXPECT_EQ(0, table[2].length);
  EXPECT_EQ(3, table[2].start);  // the running total
  EXPECT_EQ(3, table[3].start);
}

TEST_F(DelimitedReaderTest, TooManyFieldsReadsTheRecordToItsEnd) {
  std::string line;
  // The fields are the numbers 0 to 512, one more than the table holds, and each field's text is
  // its index. Entry 511 must therefore read "511", and the field "512" has no place.
  for (int i = 0; i < 513; i++) line += (i ? "\t" : "") + std::to_string(i);
  Open(line + "\r\nnext\r\n", Format());
  Record r = Next(512);
  EXPECT_EQ(IOCI_DIERR_TOOMANYFIELDS, r.code);
  ASSERT_EQ(512u, r.fields.size());
  EXPECT_EQ(UTEXT("511"), r.fields[511]);
  // The next read starts at the following line only because the failed one went on to the end of
  // its record.
  EXPECT_EQ((Fields{UTEXT("next")}), Next(512).fields);
}

// Long runs of plain characters, across the stream's buffer, with every
// kind of character that must stop a run at its end or inside it.
TEST_F(DelimitedReaderTest, LongRunsKeepEveryStop) {
  std::string a(700, 'a'), b(600, 'b');
  // The second field is quoted and holds a doubled quote, stored as one, and a tab, kept as data.
  // In the third, 0x1D is stored as it is and 0x01 disappears. The last record ends with the data.
  Open(a + "\t\"" + b + "\"\"" + b + "\t" + b + "\"\t" + a + "\x1d" + b + "\x01" + a + "\r\n" + b, Format());
  UString ua(700, u'a'), ub(600, u'b');
  EXPECT_EQ((std::vector<Fields>{{ua, ub + UTEXT("\"") + ub + UTEXT("\t") + ub, ua + UText(u"\u001d") + ub + ua},
                                 {ub}}),
            All());
}

// A character that stops a plain run, at every place within the groups of
// bytes a run is taken in, and the run going on after it.
TEST_F(DelimitedReaderTest, AStopAnywhereInARunEndsItThere) {
  const UString e = UText(u"\u00e9");
  // Moving the stop one place at a time from 0 to 40 puts it at the start, inside and at the end
  // of a group, and after several whole groups.
  for (int32_t p = 0; p <= 40; p++) {
    std::string x((size_t)p, 'x'), y(20, 'y');
    UString ux((size_t)p, u'x'), uy(20, u'y');
    // 0xE9 is the Windows Latin byte of U+00E9, a letter that is kept but is not ASCII. The CR LF
    // row expects no fields when p is 0, since Next drops a lone empty field.
    const struct {
      std::string stop;
      std::vector<Fields> records;
    } cases[] = {
        {"\t", {{ux, uy}}},
        {"\x1d", {{ux + UText(u"\u001d") + uy}}},
        {"\x01", {{ux + uy}}},
        {"\x7f", {{ux + uy}}},
        {"\xe9", {{ux + e + uy}}},
        {"\r\n", {p ? Fields{ux} : Fields{}, {uy}}},
    };
    for (const auto& c : cases) {
      Open(x + c.stop + y, Format());
      EXPECT_EQ(c.records, All()) << p << " plain characters before " << (int)(uint8_t)c.stop[0];
    }
    Open(x + "," + y + "\t", Comma());  // a printable separator, and a tab kept
    EXPECT_EQ((std::vector<Fields>{{ux, uy + UTEXT("\t")}}), All()) << p;
    // Inside quotes a separator is kept, and a quote ends the run (one not
    // before a separator is kept as it stands).
    Open("\"" + x + "\t" + y + "\"z", Format());
    EXPECT_EQ((std::vector<Fields>{{ux + UTEXT("\t") + uy + UTEXT("\"z")}}), All()) << p;
  }
}

// A lookup splits a record only up to the field it asks for: those fields
// must come out exactly as a whole read gives them, the rest untouched.
TEST_F(DelimitedReaderTest, SplitUpToAFieldMatchesTheWholeRead) {
  const struct {
    const char* label;
    SnapshotFormat format;
    std::string bytes;
    // Empty fields count as well: ",,b," has 4. For the row with a header this is the count of the
    // first record after it.
    int32_t fields;  // of the first record read
  } cases[] = {
      {"plain", Format(), "k\tname\tprice\tlong description\r\nnext", 4},
      {"separators inside quotes", Format(), "\"a\tb\"\t\"c\r\nd\"\te\r\n", 3},
      {"doubled quote and sub-field", Format(), "\"x\"\"y\"\tp\x1dq\t\"z\"\n", 3},
      {"empty fields", Comma(), ",,b,\r\n", 4},
      {"no record end", Comma(), "a,\"b", 2},
      {"header skipped", Format(9, SNAPSHOT_SKIP_HEADER), "H1\tH2\tH3\r\nv1\tv2\tv3\r\n", 3},
  };
  for (const auto& c : cases) {
    Open(c.bytes, c.format);
    std::vector<FieldRange> whole(512);
    int32_t wholeEnd = 0;
    ASSERT_EQ(IOCI_DIERR_OK, ReadDelimitedRecord(&reader_, whole.data(), 512, text_, &wholeEnd)) << c.label;
    const UChar* units = (const UChar*)HostGetHandlePointer(text_);
    // The last entry carries the running total even when unused, so its end is the length of all
    // the text. The text is copied because the partial reads below write into the same handle.
    UString wholeText(units, (size_t)(whole[511].start + whole[511].length));
    // Goes one past the field count, to cover a request for a field the record does not have.
    for (int32_t wanted = 1; wanted <= c.fields + 1; wanted++) {
      // Opened afresh for each count, so that every read starts at position 0 with the header
      // still pending.
      Open(c.bytes, c.format);
      std::vector<FieldRange> part(512, FieldRange{-7, -7});
      int32_t end = 0;
      bool isWhole = true;
      ASSERT_EQ(IOCI_DIERR_OK,
                ReadDelimitedFields(&reader_, part.data(), 512, wanted, text_, &end, &isWhole))
          << c.label << " " << wanted;
      // Asking for exactly the number of fields present counts as a whole read, because the record
      // does not go on after the last of them.
      EXPECT_EQ(wanted >= c.fields, isWhole) << c.label << " " << wanted;
      units = (const UChar*)HostGetHandlePointer(text_);
      for (int32_t i = 0; i < wanted && i < c.fields; i++) {
        EXPECT_EQ(whole[i].start, part[i].start) << c.label << " " << wanted << " " << i;
        EXPECT_EQ(whole[i].length, part[i].length) << c.label << " " << wanted << " " << i;
        EXPECT_EQ(wholeText.substr(whole[i].start, whole[i].length),
                  UString(units + part[i].start, part[i].length))
            << c.label << " " << wanted << " " << i;
      }
      if (isWhole) {
        EXPECT_EQ(wholeEnd, end) << c.label;
        // A whole read also sets the unused entries, here to the same running total.
        EXPECT_EQ(whole[511].start, part[511].start) << c.label;
      } else {
        // (a skipped header was split whole into the same table first)
        if (!(c.format.flags & SNAPSHOT_SKIP_HEADER)) {
          // The entry just after the wanted ones still holds the filler, which shows that
          // splitting stopped there.
          EXPECT_EQ(-7, part[wanted].length) << c.label;
        }
        // The end of a partial read is no record start, so it must not be taken for the position
        // of the next record.
        EXPECT_LT(end, wholeEnd) << c.label;
      }
    }
  }
}

TEST_F(DelimitedReaderTest, HeaderRecordSkippedOnce) {
  Open("Key\tName\r\nK1\tOne\r\nK2\tTwo\r\n", Format(9, SNAPSHOT_SKIP_HEADER));
  EXPECT_EQ((std::vector<Fields>{{UTEXT("K1"), UTEXT("One")}, {UTEXT("K2"), UTEXT("Two")}}), All());
  // The first read clears the word after passing the header, so later reads return every record.
  EXPECT_EQ(0, reader_.headerPending);

  // Without the flag the word stays set and nothing is skipped.
  Open("Key\r\nK1\r\n", Format());
  EXPECT_EQ((std::vector<Fields>{{UTEXT("Key")}, {UTEXT("K1")}}), All());
  EXPECT_EQ(1, reader_.headerPending);

  // The header is the only record, so the read that skips it goes straight on to the end of the
  // data.
  Open("Key only", Format(9, SNAPSHOT_SKIP_HEADER));
  EXPECT_EQ(IOCI_DIERR_EOF, Next().code);
}

TEST_F(DelimitedReaderTest, RecordTextGrowsByDoubling) {
  HostDisposeHandle(text_);
  text_ = HostNewHandle(4);
  // The expected text is 1 unit for the key, 5000 for the run and 2 for U+1F600, which is four
  // bytes in UTF-8 but a surrogate pair in UTF-16: 5003 units in all.
  UString big(5000, u'x');
  big += UText(u"\U0001F600");
  Open("k\t" + std::string(5000, 'x') + "\xf0\x9f\x98\x80\r\n", Format(), TEXTENC_UTF8);
  Record r = Next();
  ASSERT_EQ(IOCI_DIERR_OK, r.code);
  EXPECT_EQ((Fields{UTEXT("k"), big}), r.fields);
  int32_t size = HostGetHandleSize(text_);
  // Strictly greater, because one unit beyond the text is kept spare.
  EXPECT_GT(size, (int32_t)sizeof(UChar) * 5003);
  // A power of two has a single bit set, so this is 0 only if the size is one. The 5003 two-byte
  // units take 10006 bytes, and the next power of two is 16384.
  EXPECT_EQ(0, size & (size - 1)) << "grown only by doubling from 64";
}

TEST_F(DelimitedReaderTest, OutOfMemoryReadsTheRecordToItsEnd) {
  HostDisposeHandle(text_);
  text_ = HostNewHandle(16);
  Open("ab\t" + std::string(100, 'y') + "\tc\r\nnext\r\n", Format());
  // The 102 characters of the first two fields do not fit in the 16-byte handle, so the read has
  // to grow it, and that fails. Allocation is made to work again before the next read.
  vyhost::FailAllocation(1);
  Record r = Next();
  vyhost::FailAllocation(0);
  EXPECT_EQ(IOCI_DIERR_NOMEM, r.code);
  // The field being stored when memory failed and the one after it come out empty, not cut short.
  EXPECT_EQ((Fields{UTEXT("ab")}), r.fields);  // fields before the failure stay
  EXPECT_EQ((Fields{UTEXT("next")}), Next().fields);
}

TEST_F(DelimitedReaderTest, StreamErrors) {
  // A malformed character ends the record where it stands; the error shows
  // at the next read.
  Open("ab\tc\xff" "d\r\nnext\r\n", Format(), TEXTENC_UTF8);
  Record r = Next();
  EXPECT_EQ(IOCI_DIERR_OK, r.code);
  EXPECT_EQ((Fields{UTEXT("ab"), UTEXT("c")}), r.fields);
  // The text behind the bad byte, "d" and the record "next", is not reached.
  EXPECT_EQ(IOCI_DIERR_IOERR, Next().code);
}

TEST_F(DelimitedReaderTest, ByteOrderMarkIsNoData) {
  struct Case {
    // Rows with zero bytes give their length, because a plain C string would end at the first one:
    // 2 bytes of mark and 5 units of 2 make 12, 4 bytes of mark and 5 of 4 make 24. The literals
    // are split before the digit 1, which would otherwise join the octal escape.
    std::string bytes;
    TextEncoding encoding;
    // Rows with detection name Windows Latin on purpose, so they pass only if the mark overrides
    // the given encoding. The UTF-32LE mark FF FE 00 00 starts with the UTF-16LE mark FF FE, so
    // the two bytes after it decide.
    bool detect;
  } cases[] = {
      {"\xef\xbb\xbfK1\tA\r\n", TEXTENC_UTF8, false},
      {"\xef\xbb\xbfK1\tA\r\n", TEXTENC_WINDOWS_LATIN, true},
      {std::string("\xff\xfeK\0" "1\0\t\0A\0\r\0", 12), TEXTENC_UTF16LE, false},
      {std::string("\xfe\xff\0K\0" "1\0\t\0A\0\r", 12), TEXTENC_UTF16BE, false},
      {std::string("\xff\xfe\0\0K\0\0\0" "1\0\0\0\t\0\0\0A\0\0\0\r\0\0\0", 24), TEXTENC_UTF32LE, false},
      {std::string("\0\0\xfe\xff\0\0\0K\0\0\0" "1\0\0\0\t\0\0\0A\0\0\0\r", 24), TEXTENC_UTF32BE, false},
      // Detected from the mark itself.
      {std::string("\xff\xfeK\0" "1\0\t\0A\0\r\0", 12), TEXTENC_WINDOWS_LATIN, true},
      {std::string("\xfe\xff\0K\0" "1\0\t\0A\0\r", 12), TEXTENC_WINDOWS_LATIN, true},
      {std::string("\xff\xfe\0\0K\0\0\0" "1\0\0\0\t\0\0\0A\0\0\0\r\0\0\0", 24), TEXTENC_WINDOWS_LATIN, true},
  };
  for (const Case& c : cases) {
    Open(c.bytes, Format(), c.encoding, c.detect);
    EXPECT_EQ((std::vector<Fields>{{UTEXT("K1"), UTEXT("A")}}), All()) << c.encoding;
    // Read again from the start, as a fetch of the first record does.
    SeekStream(&reader_.stream, 0, 0);
    // Position 0 is in front of the mark, so it has to be passed over again and must not turn up
    // in the key.
    EXPECT_EQ((Fields{UTEXT("K1"), UTEXT("A")}), Next().fields) << c.encoding;
  }
  // Only at the start of the data: elsewhere U+FEFF is a character.
  Open("a\r\xef\xbb\xbf" "b\r", Format(), TEXTENC_UTF8);
  EXPECT_EQ((std::vector<Fields>{{UTEXT("a")}, {UText(u"\ufeffb")}}), All());
  Open("\xef\xbb\xbf", Format(), TEXTENC_UTF8);
  // Nothing but a mark is empty data, not one empty record.
  EXPECT_EQ(IOCI_DIERR_EOF, Next().code);
}

// Reads files where the base class reads memory. A stream on a file has to be closed before
// ReadFixture is called again, as InitStream sets it up anew; TearDown closes the last one.
class SnapshotFixtureTest : public DelimitedReaderTest {
 protected:
  // Reads a fixture from testdata/snapshots through the stand-in's files.
  std::vector<Fields> ReadFixture(const char* name, const SnapshotFormat& format,
                                  TextEncoding encoding, bool detect) {
    EXPECT_TRUE(vyhost::MapDrive('T', VY_SOURCE_DIR "/testdata/snapshots"));
    FileSpec spec;
    EXPECT_EQ(0, MakeFileSpec(&spec, 0, 0, (std::string("T:\\") + name).c_str(), SPEC_LITERAL));
    reader_.format = format;
    reader_.headerPending = 1;
    InitStream(&reader_.stream);
    SetStreamEncoding(&reader_.stream, encoding, detect);
    EXPECT_EQ(0, OpenStreamOnFile(&reader_.stream, &spec, STREAM_READ | STREAM_BINARY, 0));
    return All();
  }
};

TEST_F(SnapshotFixtureTest, EveryEncoding) {
  // The format does not skip the header, so the header comes back as the first record.
  const Fields header{UTEXT("Key"), UTEXT("Name")};
  struct Case {
    const char* file;
    TextEncoding encoding;
    bool detect;
    // Mac Roman and Windows Latin have no U+1F600, so their files end in the euro sign, which the
    // two encodings place at different bytes.
    UString name;
  } cases[] = {
      {"utf8_bom.txt", TEXTENC_UTF8, false, UText(u"Caf\u00e9 \U0001F600")},
      {"utf8_bom.txt", TEXTENC_WINDOWS_LATIN, true, UText(u"Caf\u00e9 \U0001F600")},
      {"utf16le_bom.txt", TEXTENC_UTF16LE, false, UText(u"Caf\u00e9 \U0001F600")},
      {"utf16le_bom.txt", TEXTENC_WINDOWS_LATIN, true, UText(u"Caf\u00e9 \U0001F600")},
      {"utf16be_bom.txt", TEXTENC_UTF16BE, true, UText(u"Caf\u00e9 \U0001F600")},
      {"mac_roman.txt", TEXTENC_MAC_ROMAN, false, UText(u"Caf\u00e9 \u20ac")},
      {"windows_latin.txt", TEXTENC_WINDOWS_LATIN, true, UText(u"Caf\u00e9 \u20ac")},
  };
  for (const Case& c : cases) {
    std::vector<Fields> want{header, {UTEXT("K1"), c.name}};
    EXPECT_EQ(want, ReadFixture(c.file, Format(), c.encoding, c.detect)) << c.file;
    EXPECT_EQ(0, CloseStream(&reader_.stream));
  }
}

// A read that fails at the start of a record (here the file was closed
// under the stream) is an I/O error, not the end of the data, and again at
// the next record.
TEST_F(SnapshotFixtureTest, AReadFailingAtARecordsStartIsAnIoError) {
  ASSERT_TRUE(vyhost::MapDrive('T', VY_SOURCE_DIR "/testdata/snapshots"));
  FileSpec spec;
  ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, "T:\\comma.csv", SPEC_LITERAL));
  int16_t ref = 0;
  // The test opens the file itself so that it holds the reference number and can close the file
  // behind the stream's back.
  ASSERT_EQ(0, OpenFileBySpec(&spec, kPermRead, &ref));
  reader_.format = Comma();
  reader_.headerPending = 0;
  InitStream(&reader_.stream);
  ASSERT_EQ(0, AttachStreamToFile(&reader_.stream, ref, false));
  SetStreamEncoding(&reader_.stream, TEXTENC_WINDOWS_LATIN, false);
  EXPECT_EQ(IOCI_DIERR_OK, Next().code);
  // Back at position 0, so the failure falls on the first character of a record. Failing inside a
  // record would end that record instead.
  SeekStream(&reader_.stream, 0, 0);
  ASSERT_EQ(0, HostCloseFile(ref));
  Record r = Next();
  EXPECT_EQ(IOCI_DIERR_IOERR, r.code);
  EXPECT_TRUE(r.fields.empty());
  EXPECT_EQ(IOCI_DIERR_IOERR, Next().code);
  // The failed reads are recorded by the host as misuses. They are expected here, so the list is
  // cleared once it has been checked.
  EXPECT_FALSE(vyhost::Misuses().empty());  // the reads of a closed file
  vyhost::ClearMisuses();
}

TEST_F(SnapshotFixtureTest, CommaAndFoxBaseSnapshots) {
  // The comma in "Widget, large" survives because the field is quoted. The third record has two
  // fields and needs no filler for a third.
  EXPECT_EQ((std::vector<Fields>{{UTEXT("A1"), UTEXT("Widget, large"), UTEXT("12.50")},
                                 {UTEXT("A2"), UTEXT("Say \"hi\""), UTEXT("3")},
                                 {UTEXT("A3"), UTEXT("plain \"quote\"")}}),
            ReadFixture("comma.csv", Format(44, SNAPSHOT_SKIP_HEADER), TEXTENC_WINDOWS_LATIN, true));
  EXPECT_EQ(0, CloseStream(&reader_.stream));
  // The FoxBase/Pro format keeps both marks of a doubled quote where the comma snapshot gives one.
  EXPECT_EQ((std::vector<Fields>{{UTEXT("A1"), UTEXT("Say \"\"hi\"\"")}, {UTEXT("A2"), UTEXT("x")}}),
            ReadFixture("foxbase.txt", Format(9, SNAPSHOT_FOXBASE), TEXTENC_WINDOWS_LATIN, true));
}

TEST(SnapshotFormatTest, FileStamps) {
  SnapshotFormat f;
  InitSnapshotFormat(&f);
  // The stamps are fixed numbers, so any change to how they are computed shows up here even if
  // formats still differ from one another.
  EXPECT_EQ(0xD8, ComputeFileStamp(&f));
  f.reserved = 77;  // takes no part
  EXPECT_EQ(0xD8, ComputeFileStamp(&f));
  // An assignment yields f itself, so its address can be taken in the same expression.
  EXPECT_EQ(0x22, ComputeFileStamp(&(f = Comma())));
  EXPECT_EQ(0xE5, ComputeFileStamp(&(f = Format(9, SNAPSHOT_FOXBASE))));
  EXPECT_EQ(0x50, ComputeFileStamp(&(f = Format(9, 0, -1))));
  EXPECT_NE(0xD8, ComputeFileStamp(&(f = Format(9, SNAPSHOT_SKIP_HEADER))));
}

TEST(SnapshotFormatTest, StoredForm) {
  SnapshotFormat f = Format(44, SNAPSHOT_FOXBASE, -1);
  f.reserved = 0x1234;
  // Two bytes larger than the stored form, which is written from index 1, so the form must not
  // depend on starting at the beginning of a buffer or at an even index.
  uint8_t rec[kSnapshotFormatBytes + 2] = {};
  PutSnapshotFormat(rec, 1, &f);
  EXPECT_EQ(0x02, rec[1]);
  EXPECT_EQ(44, rec[3]);
  // The quote of -1 fills both of its bytes with 0xFF.
  EXPECT_EQ(0xFF, rec[9]);
  EXPECT_EQ(0xFF, rec[10]);
  // The high byte of 0x1234 comes second: words are stored low byte first.
  EXPECT_EQ(0x12, rec[18]);
  EXPECT_EQ(0, rec[19]);
  SnapshotFormat back;
  GetSnapshotFormat(rec, 1, &back);
  // Compares the structures byte by byte, so reserved has to survive the round trip too, although
  // it takes no part in the stamp.
  EXPECT_EQ(0, memcmp(&f, &back, sizeof f));
}

}  // namespace
