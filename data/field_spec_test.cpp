// Field definitions: names and key marks, every modifier's bits, quoted
// values and their pending letter, sub-field separators, key types,
// encodings, and the problem codes that stop a parse.
#include "data/field_spec.h"

#include <string>

#include "data/link_record.h"
#include "host/testkit/plugin_test.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// Fixture that runs ParseFieldSpec against one descriptor kept for a whole test and a field wiped
// before each parse. A test can therefore chain several Parse calls to see what adds up or is
// overwritten in the descriptor, while everything found in the field comes from the latest call.
class FieldSpecTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    memset(&descriptor, 0, sizeof descriptor);
    // The zeroed value would name field 0 as the key, so a key mark on any other field would be
    // refused as a second key. -1 means no field is marked yet.
    descriptor.keyField = -1;
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_WINDOWS_LATIN;
  }
  // Parses into a fresh field; the descriptor carries over between calls.
  int16_t Parse(const UString& spec, int16_t index = 0) {
    // The output field starts as all zeros, so a nonzero value after the call was written by the
    // parser. defaultValue is deliberately left out: it still holds the previous parse's text, and
    // the parser has to empty it itself.
    memset(&field, 0, sizeof field);
    return ParseFieldSpec(spec.c_str(), &descriptor, &field, index, defaultValue);
  }
  DescriptorModifiers descriptor;
  FieldSpec field;
  // Room for the 255 units a quoted value keeps, plus the terminator.
  UChar defaultValue[kFieldValueUnits];
};

TEST_F(FieldSpecTest, NamesAndKeyMarks) {
  // Five spellings of one definition: '*' or the letter k in either case, inside brackets or bare
  // before the name, and brackets before or after it. Spaces around the name do not become part of
  // it.
  const UChar* keyed[] = {UTEXT("Item[*]"), UTEXT("*Item"), UTEXT("[*]Item"), UTEXT("[k]Item"), UTEXT("  Item [K] ")};
  for (const UChar* spec : keyed) {
    // Without this reset the 2 set by an earlier spelling would still be there, and the check
    // below would pass for a spelling that marks nothing.
    descriptor.keyField = -1;
    ASSERT_EQ(FIELDSPEC_OK, Parse(spec, 2));
    EXPECT_EQ(UString(UTEXT("Item")), field.name);
    EXPECT_EQ(2, descriptor.keyField);
  }
  // This builds on the loop above having left field 2 as the key. Field 3 is refused and the
  // stored index stays at 2.
  EXPECT_EQ(FIELDSPEC_SECOND_KEY_FIELD, Parse(UTEXT("Other[*]"), 3));
  EXPECT_EQ(2, descriptor.keyField);
  EXPECT_EQ(FIELDSPEC_OK, Parse(UTEXT("*Item[*]"), 2));  // the same field twice is one key

  // Outer spaces are dropped and each inner run shrinks to one space, also when the brackets come
  // first.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("[G]   Grand   Total  "), 4));
  EXPECT_EQ(UString(UTEXT("Grand Total")), field.name);
  // Outside brackets ']' and '"' have no special meaning and stay in the name.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("a]b\"c"), 4));
  EXPECT_EQ(UString(UTEXT("a]b\"c")), field.name);
}

TEST_F(FieldSpecTest, NameLengthLimit) {
  // 63 units and the terminator exactly fill the 64-unit name array; one unit more is a problem,
  // not a silent cut.
  EXPECT_EQ(FIELDSPEC_OK, Parse(UString(63, u'n')));
  EXPECT_EQ(63, UStrLen(field.name));
  EXPECT_EQ(FIELDSPEC_NAME_TOO_LONG, Parse(UString(64, u'n')));
  EXPECT_EQ(128, FieldSpecProblemEntry(FIELDSPEC_NAME_TOO_LONG));
}

TEST_F(FieldSpecTest, DefaultsBeforeParsing) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Name")));
  // Parse zeroed the field, so the 5 here and the '~' below are defaults that ParseFieldSpec puts
  // in before it reads the definition.
  EXPECT_EQ(kNoDefaultKeySource, field.defaultKeySource);
  EXPECT_EQ(u'~', field.char7Substitute);
  EXPECT_EQ(0, defaultValue[0]);
  EXPECT_EQ(0, field.flagsA | field.flagsB | field.flagsC);
}

TEST_F(FieldSpecTest, ModifierBits) {
  // a, b and c are the complete expected values of flagsA, flagsB and flagsC, so a stray extra bit
  // fails just like a missing one. For example "x[,T]" must end as 0x04 alone: the price and comma
  // bits (0x42) set by ',' are gone again. "x[#]" must give 0x1E in flagsB.
  struct Case {
    const UChar* spec;
    uint8_t a, b, c;
  } cases[] = {
      {UTEXT("x[N]"), FIELDA_GENERATED, FIELDB_SEQUENCE, 0},
      {UTEXT("x[#]"), FIELDA_GENERATED,
       FIELDB_PAGE_NUMBER | FIELDB_GLOBAL | FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {UTEXT("x[g]"), 0, FIELDB_GLOBAL | FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {UTEXT("x[M]"), 0, FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {UTEXT("x[R]"), 0, FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {UTEXT("x[Q]"), 0, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[T]"), FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[U]"), FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[P]"), FIELDA_PRICE, 0, 0},
      {UTEXT("x[,]"), FIELDA_PRICE | FIELDA_COMMA, 0, 0},
      {UTEXT("x[U,]"), FIELDA_PRICE | FIELDA_COMMA | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      // Letters whose bits overlap, in both orders: the later one decides.
      {UTEXT("x[,T]"), FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},  // T clears price and comma
      {UTEXT("x[T,]"), FIELDA_PRICE | FIELDA_COMMA, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[UT]"), FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},  // T clears no-quote-conversion
      {UTEXT("x[TU]"), FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[,U]"), FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[PT]"), FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[TP]"), FIELDA_PRICE, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[UP]"), FIELDA_PRICE | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[PU]"), FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {UTEXT("x[P,]"), FIELDA_PRICE | FIELDA_COMMA, 0, 0},
      {UTEXT("x[,P]"), FIELDA_PRICE | FIELDA_COMMA, 0, 0},  // P keeps the comma
      // The bits T leaves alone stay, whichever comes first.
      {UTEXT("x[NBIOT]"), FIELDA_GENERATED | FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY |
                       FIELDA_TAGGED, FIELDB_SEQUENCE, FIELDC_QUOTE_KEY},
      {UTEXT("x[TNBIO]"), FIELDA_GENERATED | FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY |
                       FIELDA_TAGGED, FIELDB_SEQUENCE, FIELDC_QUOTE_KEY},
      {UTEXT("x[a b c e i o s ' w z]"),
       FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY,
       FIELDB_CASE_SENSITIVE_KEYS | FIELDB_CREATE | FIELDB_REPORT_BLANK_KEYS,
       FIELDC_KEEP_SPACES | FIELDC_QUOTE_VALUE | FIELDC_KEY_IS_CONDITION | FIELDC_NO_SPACERS},
      {UTEXT("x[^DFYV@L?~&$!%X]"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    descriptor.keyField = -1;
    SCOPED_TRACE(Utf8(c.spec));
    ASSERT_EQ(FIELDSPEC_OK, Parse(c.spec));
    EXPECT_EQ(c.a, field.flagsA);
    EXPECT_EQ(c.b, field.flagsB);
    EXPECT_EQ(c.c, field.flagsC);
  }
}

TEST_F(FieldSpecTest, UnknownModifiersFail) {
  // A plain space between modifiers is accepted elsewhere, but a tab is not. "x[O-]" has to stay
  // last, because the checks after the loop look at the field it leaves: O had set the read-only
  // bit (0x80) before '-' stopped the parse.
  const UChar* cases[] = {UTEXT("x[H]"), UTEXT("x[j]"), UTEXT("x[1]"), UTEXT("x[(]"), UTEXT("x[\t]"), UText(u"x[\u00e9]"),
                             UTEXT("x[_]"), UTEXT("x[[]"), UTEXT("x[O-]")};
  for (const UChar* spec : cases) {
    EXPECT_EQ(FIELDSPEC_UNKNOWN_MODIFIER, Parse(spec));
  }
  // What came before the problem stays.
  EXPECT_EQ(FIELDA_READ_ONLY, field.flagsA);
  EXPECT_EQ(UString(UTEXT("x")), field.name);
}

TEST_F(FieldSpecTest, CountsOfGlobalAndSequenceFields) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("[G G]Total"), 1));
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("[#]Page"), 2));
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("[N N]Seq"), 3));
  // Three marks set the global bit, two G on one field and a '#' on the next, yet the count is 2,
  // so repeating G is not counted like repeating N.
  EXPECT_EQ(2, descriptor.globalFieldCount);
  EXPECT_EQ(2, descriptor.sequenceFieldCount);  // every N counts
}

TEST_F(FieldSpecTest, PriceAndTaggedOrder) {
  // P comes last, so it clears the tagged bit, and as the pending letter it takes "Retail" as its
  // style name.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Price[T P\"Retail\"]")));
  EXPECT_EQ(FIELDA_PRICE, field.flagsA);
  EXPECT_EQ(UString(UTEXT("Retail")), field.priceStyleName);

  // In the other order T clears the price bit but leaves the style name stored, so a filled
  // priceStyleName does not prove that the field is a price.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Price[P\"Retail\" T]")));
  EXPECT_EQ(FIELDA_TAGGED, field.flagsA);
  EXPECT_EQ(UString(UTEXT("Retail")), field.priceStyleName);

  // The style name has the same 63-unit limit as the field name, but overrunning it gives a
  // problem code of its own.
  EXPECT_EQ(FIELDSPEC_OK, Parse(UTEXT("p[P\"") + UString(63, u's') + UTEXT("\"]")));
  EXPECT_EQ(FIELDSPEC_STYLE_NAME_TOO_LONG, Parse(UTEXT("p[P\"") + UString(64, u's') + UTEXT("\"]")));
}

TEST_F(FieldSpecTest, QuotedValuesGoToThePendingLetter) {
  // F twice: the second wins; a value-less letter between keeps F pending.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[F\"one\"\"two\"]")));
  // The first value does not use up the pending letter, so the second goes to F as well and
  // overwrites "one".
  EXPECT_EQ(UString(UTEXT("two")), field.columnName);
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[F\"one\" O \"three\"]")));
  EXPECT_EQ(UString(UTEXT("three")), field.columnName);
  // No pending letter: ignored.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[\"lost\" O]")));
  EXPECT_EQ(0, field.columnName[0]);

  // Without the C++ escapes the first two values read "Tab\"le" and "K\\ey". A backslash is
  // dropped and the unit after it kept, so the escaped quote does not end the value.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[D\"Tab\\\"le\" Y\"K\\\\ey\" @\"Other\" V\"a > 1\" ?\"n/a\" ~\"#\"]")));
  EXPECT_EQ(UString(UTEXT("Tab\"le")), field.tableName);
  EXPECT_EQ(UString(UTEXT("K\\ey")), field.keyColumnName);
  EXPECT_EQ(UString(UTEXT("Other")), field.indirectKeyFieldName);
  EXPECT_EQ(UString(UTEXT("a > 1")), field.extraCondition);
  EXPECT_EQ(UString(UTEXT("n/a")), defaultValue);
  EXPECT_EQ(u'#', field.char7Substitute);

  // An empty value counts here: it replaces the default '~' with 0. An empty X value, by contrast,
  // leaves the descriptor unchanged.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[~\"\"]")));
  EXPECT_EQ(0, field.char7Substitute);

  // A value keeps 255 units; the rest is dropped.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("c[?\"") + UString(300, u'v') + UTEXT("\"]")));
  EXPECT_EQ(255, UStrLen(defaultValue));

  struct Case {
    UString spec;
    int16_t problem;
  } tooLong[] = {
      {UTEXT("c[D\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
      {UTEXT("c[F\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
      {UTEXT("c[Y\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
      {UTEXT("c[@\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
      {UTEXT("c[&\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
      {UTEXT("c[?\"value\" F\"") + UString(64, u't') + UTEXT("\"]"), FIELDSPEC_NAME_TOO_LONG},
  };
  // When the loop starts defaultValue still holds the 255 units from above, so the first case
  // shows that a failing parse empties it. The last case goes further: ?"value" has been read
  // before F fails, and must not be left behind.
  for (const Case& c : tooLong) {
    EXPECT_EQ(c.problem, Parse(c.spec));
    EXPECT_EQ(0, defaultValue[0]);  // a failed field has no default value
  }
}

TEST_F(FieldSpecTest, UnfinishedTextIsNoError) {
  // A missing ']' just ends the definition; O took effect as soon as it was read.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Name[O")));
  EXPECT_EQ(FIELDA_READ_ONLY, field.flagsA);
  // A value is delivered only at its closing quote, so an unfinished one is dropped whole, also
  // when it ends in a backslash with nothing to escape.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Name[F\"unfinished")));
  EXPECT_EQ(0, field.columnName[0]);
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("Name[F\"ends in \\")));
  EXPECT_EQ(0, field.columnName[0]);
}

TEST_F(FieldSpecTest, SubFieldSeparators) {
  // A value of one character is the separator itself, so "9" is the digit. A longer one is read as
  // a decimal number: "124" gives '|', "09" gives character 9, and " +59x" gives 59, which is ';',
  // with the trailing x ignored. "300" is too large, and "00", "-5" and "ab" give no positive
  // number.
  struct Case {
    const UChar* spec;
    int16_t problem;
    uint16_t separator;
  } cases[] = {
      {UTEXT("r[R\"|\"]"), FIELDSPEC_OK, '|'},
      {UTEXT("r[R\"124\"]"), FIELDSPEC_OK, '|'},
      {UTEXT("r[M\"9\"]"), FIELDSPEC_OK, '9'},
      {UTEXT("r[G\"0\"]"), FIELDSPEC_OK, '0'},
      {UTEXT("r[#\"09\"]"), FIELDSPEC_OK, 9},
      {UTEXT("r[R\" +59x\"]"), FIELDSPEC_OK, ';'},
      {UTEXT("r[R\"\"]"), FIELDSPEC_OK, 0},
      {UTEXT("r[R\"300\"]"), FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {UTEXT("r[R\"00\"]"), FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {UTEXT("r[R\"-5\"]"), FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {UTEXT("r[R\"ab\"]"), FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.problem, Parse(c.spec)) << std::string(c.spec, c.spec + 8);
    // Checked for refused values too: they leave 0, which stands for the data source's own
    // separator.
    EXPECT_EQ(c.separator, field.subFieldSeparator);
  }
}

TEST_F(FieldSpecTest, DefaultKeyTypes) {
  // The letter may be in either case. "FB" has two characters and is passed over without a
  // problem, but U+1F600, also two units long, is reported as an unknown type, so the length is
  // judged in characters and not in units.
  struct Case {
    const UChar* spec;
    int16_t problem;
    int32_t source;
  } cases[] = {
      {UTEXT("k[L\"L\"]"), FIELDSPEC_OK, KEY_FROM_LINK},
      {UTEXT("k[L\"g\"]"), FIELDSPEC_OK, KEY_FROM_GROUP},
      {UTEXT("k[L\"B\"]"), FIELDSPEC_OK, KEY_FROM_TEXT_BEFORE},
      {UTEXT("k[L\"F\"]"), FIELDSPEC_OK, KEY_FROM_TEXT_AFTER},
      {UTEXT("k[l\"c\"]"), FIELDSPEC_OK, KEY_FROM_CONTENTS},
      {UTEXT("k[L\"Z\"]"), FIELDSPEC_UNKNOWN_KEY_TYPE, kNoDefaultKeySource},
      {UText(u"k[L\"\U0001F600\"]"), FIELDSPEC_UNKNOWN_KEY_TYPE, kNoDefaultKeySource},
      {UTEXT("k[L\"FB\"]"), FIELDSPEC_OK, kNoDefaultKeySource},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.problem, Parse(c.spec)) << std::string(c.spec, c.spec + 8);
    EXPECT_EQ(c.source, field.defaultKeySource);
  }
}

TEST_F(FieldSpecTest, DescriptorWideValues) {
  // Both parses write to the same descriptor. Field b replaces the data source name, while the
  // user name and password it does not mention keep what field a gave.
  ASSERT_EQ(FIELDSPEC_OK, Parse(UText(u"a[&\"Catalog\" $\"editor\" !\"pw\" X\"\U0001F600\"]")));
  ASSERT_EQ(FIELDSPEC_OK, Parse(UTEXT("b[&\"Stock\" X\"\"]"), 1));  // the last one given wins
  EXPECT_EQ(UString(UTEXT("Stock")), descriptor.dataSourceName);
  EXPECT_EQ(UString(UTEXT("editor")), descriptor.userName);
  EXPECT_EQ(UString(UTEXT("pw")), descriptor.password);
  // An empty value changes nothing; host 6 read "?" for U+1F600.
  EXPECT_EQ(kHostVersion == 6 ? '?' : 0x1F600, descriptor.keyPrefixSeparator);
}

TEST_F(FieldSpecTest, Encodings) {
  // A lone "u" means UTF-8, since only the listed full words select UTF-16. In ":m" the empty
  // first word leaves the input encoding as it was. "mac:ebcdic" fails on its second word, after
  // the input encoding has already changed to Mac Roman.
  struct Case {
    const UChar* value;
    int16_t problem;
    TextEncoding input, output;
  } cases[] = {
      {UTEXT("mac:utf-8"), FIELDSPEC_OK, TEXTENC_MAC_ROMAN, TEXTENC_UTF8},
      {UTEXT("Unicode"), FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_UTF16LE},
      {UTEXT("UTF-16:win"), FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_WINDOWS_LATIN},
      {UTEXT("utf16"), FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_UTF16LE},
      {UTEXT("u"), FIELDSPEC_OK, TEXTENC_UTF8, TEXTENC_UTF8},
      {UTEXT(":m"), FIELDSPEC_OK, TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN},
      {UTEXT(""), FIELDSPEC_OK, TEXTENC_WINDOWS_LATIN, TEXTENC_WINDOWS_LATIN},
      {UTEXT("latin"), FIELDSPEC_UNKNOWN_ENCODING, TEXTENC_WINDOWS_LATIN, TEXTENC_WINDOWS_LATIN},
      {UTEXT("mac:ebcdic"), FIELDSPEC_UNKNOWN_ENCODING, TEXTENC_MAC_ROMAN, TEXTENC_WINDOWS_LATIN},
  };
  for (const Case& c : cases) {
    // Encodings persist in the descriptor, so each case needs the same start for "unchanged" to
    // show as Windows Latin.
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_WINDOWS_LATIN;
    EXPECT_EQ(c.problem, Parse(UTEXT("e[%\"") + UString(c.value) + UTEXT("\"]"))) << c.input;
    EXPECT_EQ(c.input, descriptor.inputEncoding);
    EXPECT_EQ(c.output, descriptor.outputEncoding);
  }
  // Message entries do not follow the problem codes at a fixed distance: code 4 gives 128 and code
  // 9 gives 144.
  EXPECT_EQ(144, FieldSpecProblemEntry(FIELDSPEC_UNKNOWN_ENCODING));
}

}  // namespace
