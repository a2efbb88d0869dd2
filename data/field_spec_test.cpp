// Field definitions: names and key marks, every modifier's bits, quoted
// values and their pending letter, sub-field separators, key types,
// encodings, and the problem codes that stop a parse.
#include "data/field_spec.h"

#include <string>

#include "data/link_record.h"
#include "host/testkit/plugin_test.h"

namespace {

class FieldSpecTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    memset(&descriptor, 0, sizeof descriptor);
    descriptor.keyField = -1;
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_WINDOWS_LATIN;
  }
  // Parses into a fresh field; the descriptor carries over between calls.
  int16_t Parse(const std::u16string& spec, int16_t index = 0) {
    memset(&field, 0, sizeof field);
    return ParseFieldSpec(spec.c_str(), &descriptor, &field, index, defaultValue);
  }
  DescriptorModifiers descriptor;
  FieldSpec field;
  UChar defaultValue[kFieldValueUnits];
};

TEST_F(FieldSpecTest, NamesAndKeyMarks) {
  const char16_t* keyed[] = {u"Item[*]", u"*Item", u"[*]Item", u"[k]Item", u"  Item [K] "};
  for (const char16_t* spec : keyed) {
    descriptor.keyField = -1;
    ASSERT_EQ(FIELDSPEC_OK, Parse(spec, 2));
    EXPECT_EQ(std::u16string(u"Item"), field.name);
    EXPECT_EQ(2, descriptor.keyField);
  }
  EXPECT_EQ(FIELDSPEC_SECOND_KEY_FIELD, Parse(u"Other[*]", 3));
  EXPECT_EQ(2, descriptor.keyField);
  EXPECT_EQ(FIELDSPEC_OK, Parse(u"*Item[*]", 2));  // the same field twice is one key

  ASSERT_EQ(FIELDSPEC_OK, Parse(u"[G]   Grand   Total  ", 4));
  EXPECT_EQ(std::u16string(u"Grand Total"), field.name);
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"a]b\"c", 4));
  EXPECT_EQ(std::u16string(u"a]b\"c"), field.name);
}

TEST_F(FieldSpecTest, NameLengthLimit) {
  EXPECT_EQ(FIELDSPEC_OK, Parse(std::u16string(63, u'n')));
  EXPECT_EQ(63, UStrLen(field.name));
  EXPECT_EQ(FIELDSPEC_NAME_TOO_LONG, Parse(std::u16string(64, u'n')));
  EXPECT_EQ(128, FieldSpecProblemEntry(FIELDSPEC_NAME_TOO_LONG));
}

TEST_F(FieldSpecTest, DefaultsBeforeParsing) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Name"));
  EXPECT_EQ(kNoDefaultKeySource, field.defaultKeySource);
  EXPECT_EQ(u'~', field.char7Substitute);
  EXPECT_EQ(0, defaultValue[0]);
  EXPECT_EQ(0, field.flagsA | field.flagsB | field.flagsC);
}

TEST_F(FieldSpecTest, ModifierBits) {
  struct Case {
    const char16_t* spec;
    uint8_t a, b, c;
  } cases[] = {
      {u"x[N]", FIELDA_GENERATED, FIELDB_SEQUENCE, 0},
      {u"x[#]", FIELDA_GENERATED,
       FIELDB_PAGE_NUMBER | FIELDB_GLOBAL | FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {u"x[g]", 0, FIELDB_GLOBAL | FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {u"x[M]", 0, FIELDB_ADD_SUBFIELD | FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {u"x[R]", 0, FIELDB_REPEATING, FIELDC_QUOTE_KEY},
      {u"x[Q]", 0, 0, FIELDC_QUOTE_KEY},
      {u"x[T]", FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},
      {u"x[U]", FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {u"x[P]", FIELDA_PRICE, 0, 0},
      {u"x[,]", FIELDA_PRICE | FIELDA_COMMA, 0, 0},
      {u"x[U,]", FIELDA_PRICE | FIELDA_COMMA | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      // Letters whose bits overlap, in both orders: the later one decides.
      {u"x[,T]", FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},  // T clears price and comma
      {u"x[T,]", FIELDA_PRICE | FIELDA_COMMA, 0, FIELDC_QUOTE_KEY},
      {u"x[UT]", FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},  // T clears no-quote-conversion
      {u"x[TU]", FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {u"x[,U]", FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {u"x[PT]", FIELDA_TAGGED, 0, FIELDC_QUOTE_KEY},
      {u"x[TP]", FIELDA_PRICE, 0, FIELDC_QUOTE_KEY},
      {u"x[UP]", FIELDA_PRICE | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {u"x[PU]", FIELDA_TAGGED | FIELDA_NO_QUOTE_CONVERSION, 0, FIELDC_QUOTE_KEY},
      {u"x[P,]", FIELDA_PRICE | FIELDA_COMMA, 0, 0},
      {u"x[,P]", FIELDA_PRICE | FIELDA_COMMA, 0, 0},  // P keeps the comma
      // The bits T leaves alone stay, whichever comes first.
      {u"x[NBIOT]", FIELDA_GENERATED | FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY |
                       FIELDA_TAGGED, FIELDB_SEQUENCE, FIELDC_QUOTE_KEY},
      {u"x[TNBIO]", FIELDA_GENERATED | FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY |
                       FIELDA_TAGGED, FIELDB_SEQUENCE, FIELDC_QUOTE_KEY},
      {u"x[a b c e i o s ' w z]",
       FIELDA_BREAKS_TO_SPACES | FIELDA_EXPORT_OPTION | FIELDA_READ_ONLY,
       FIELDB_CASE_SENSITIVE_KEYS | FIELDB_CREATE | FIELDB_REPORT_BLANK_KEYS,
       FIELDC_KEEP_SPACES | FIELDC_QUOTE_VALUE | FIELDC_KEY_IS_CONDITION | FIELDC_NO_SPACERS},
      {u"x[^DFYV@L?~&$!%X]", 0, 0, 0},
  };
  for (const Case& c : cases) {
    descriptor.keyField = -1;
    std::u16string spec = c.spec;
    SCOPED_TRACE(std::string(spec.begin(), spec.end()));
    ASSERT_EQ(FIELDSPEC_OK, Parse(c.spec));
    EXPECT_EQ(c.a, field.flagsA);
    EXPECT_EQ(c.b, field.flagsB);
    EXPECT_EQ(c.c, field.flagsC);
  }
}

TEST_F(FieldSpecTest, UnknownModifiersFail) {
  const char16_t* cases[] = {u"x[H]", u"x[j]", u"x[1]", u"x[(]", u"x[\t]", u"x[\u00e9]",
                             u"x[_]", u"x[[]", u"x[O-]"};
  for (const char16_t* spec : cases) {
    EXPECT_EQ(FIELDSPEC_UNKNOWN_MODIFIER, Parse(spec));
  }
  // What came before the problem stays.
  EXPECT_EQ(FIELDA_READ_ONLY, field.flagsA);
  EXPECT_EQ(std::u16string(u"x"), field.name);
}

TEST_F(FieldSpecTest, CountsOfGlobalAndSequenceFields) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"[G G]Total", 1));
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"[#]Page", 2));
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"[N N]Seq", 3));
  EXPECT_EQ(2, descriptor.globalFieldCount);
  EXPECT_EQ(2, descriptor.sequenceFieldCount);  // every N counts
}

TEST_F(FieldSpecTest, PriceAndTaggedOrder) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Price[T P\"Retail\"]"));
  EXPECT_EQ(FIELDA_PRICE, field.flagsA);
  EXPECT_EQ(std::u16string(u"Retail"), field.priceStyleName);

  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Price[P\"Retail\" T]"));
  EXPECT_EQ(FIELDA_TAGGED, field.flagsA);
  EXPECT_EQ(std::u16string(u"Retail"), field.priceStyleName);

  EXPECT_EQ(FIELDSPEC_OK, Parse(u"p[P\"" + std::u16string(63, u's') + u"\"]"));
  EXPECT_EQ(FIELDSPEC_STYLE_NAME_TOO_LONG, Parse(u"p[P\"" + std::u16string(64, u's') + u"\"]"));
}

TEST_F(FieldSpecTest, QuotedValuesGoToThePendingLetter) {
  // F twice: the second wins; a value-less letter between keeps F pending.
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[F\"one\"\"two\"]"));
  EXPECT_EQ(std::u16string(u"two"), field.columnName);
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[F\"one\" O \"three\"]"));
  EXPECT_EQ(std::u16string(u"three"), field.columnName);
  // No pending letter: ignored.
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[\"lost\" O]"));
  EXPECT_EQ(0, field.columnName[0]);

  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[D\"Tab\\\"le\" Y\"K\\\\ey\" @\"Other\" V\"a > 1\" ?\"n/a\" ~\"#\"]"));
  EXPECT_EQ(std::u16string(u"Tab\"le"), field.tableName);
  EXPECT_EQ(std::u16string(u"K\\ey"), field.keyColumnName);
  EXPECT_EQ(std::u16string(u"Other"), field.indirectKeyFieldName);
  EXPECT_EQ(std::u16string(u"a > 1"), field.extraCondition);
  EXPECT_EQ(std::u16string(u"n/a"), defaultValue);
  EXPECT_EQ(u'#', field.char7Substitute);

  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[~\"\"]"));
  EXPECT_EQ(0, field.char7Substitute);

  // A value keeps 255 units; the rest is dropped.
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"c[?\"" + std::u16string(300, u'v') + u"\"]"));
  EXPECT_EQ(255, UStrLen(defaultValue));

  struct Case {
    std::u16string spec;
    int16_t problem;
  } tooLong[] = {
      {u"c[D\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
      {u"c[F\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
      {u"c[Y\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
      {u"c[@\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
      {u"c[&\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
      {u"c[?\"value\" F\"" + std::u16string(64, u't') + u"\"]", FIELDSPEC_NAME_TOO_LONG},
  };
  for (const Case& c : tooLong) {
    EXPECT_EQ(c.problem, Parse(c.spec));
    EXPECT_EQ(0, defaultValue[0]);  // a failed field has no default value
  }
}

TEST_F(FieldSpecTest, UnfinishedTextIsNoError) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Name[O"));
  EXPECT_EQ(FIELDA_READ_ONLY, field.flagsA);
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Name[F\"unfinished"));
  EXPECT_EQ(0, field.columnName[0]);
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"Name[F\"ends in \\"));
  EXPECT_EQ(0, field.columnName[0]);
}

TEST_F(FieldSpecTest, SubFieldSeparators) {
  struct Case {
    const char16_t* spec;
    int16_t problem;
    uint16_t separator;
  } cases[] = {
      {u"r[R\"|\"]", FIELDSPEC_OK, '|'},
      {u"r[R\"124\"]", FIELDSPEC_OK, '|'},
      {u"r[M\"9\"]", FIELDSPEC_OK, '9'},
      {u"r[G\"0\"]", FIELDSPEC_OK, '0'},
      {u"r[#\"09\"]", FIELDSPEC_OK, 9},
      {u"r[R\" +59x\"]", FIELDSPEC_OK, ';'},
      {u"r[R\"\"]", FIELDSPEC_OK, 0},
      {u"r[R\"300\"]", FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {u"r[R\"00\"]", FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {u"r[R\"-5\"]", FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
      {u"r[R\"ab\"]", FIELDSPEC_BAD_SUBFIELD_SEPARATOR, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.problem, Parse(c.spec)) << std::string(c.spec, c.spec + 8);
    EXPECT_EQ(c.separator, field.subFieldSeparator);
  }
}

TEST_F(FieldSpecTest, DefaultKeyTypes) {
  struct Case {
    const char16_t* spec;
    int16_t problem;
    int32_t source;
  } cases[] = {
      {u"k[L\"L\"]", FIELDSPEC_OK, KEY_FROM_LINK},
      {u"k[L\"g\"]", FIELDSPEC_OK, KEY_FROM_GROUP},
      {u"k[L\"B\"]", FIELDSPEC_OK, KEY_FROM_TEXT_BEFORE},
      {u"k[L\"F\"]", FIELDSPEC_OK, KEY_FROM_TEXT_AFTER},
      {u"k[l\"c\"]", FIELDSPEC_OK, KEY_FROM_CONTENTS},
      {u"k[L\"Z\"]", FIELDSPEC_UNKNOWN_KEY_TYPE, kNoDefaultKeySource},
      {u"k[L\"\U0001F600\"]", FIELDSPEC_UNKNOWN_KEY_TYPE, kNoDefaultKeySource},
      {u"k[L\"FB\"]", FIELDSPEC_OK, kNoDefaultKeySource},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.problem, Parse(c.spec)) << std::string(c.spec, c.spec + 8);
    EXPECT_EQ(c.source, field.defaultKeySource);
  }
}

TEST_F(FieldSpecTest, DescriptorWideValues) {
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"a[&\"Catalog\" $\"editor\" !\"pw\" X\"\U0001F600\"]"));
  ASSERT_EQ(FIELDSPEC_OK, Parse(u"b[&\"Stock\" X\"\"]", 1));  // the last one given wins
  EXPECT_EQ(std::u16string(u"Stock"), descriptor.dataSourceName);
  EXPECT_EQ(std::u16string(u"editor"), descriptor.userName);
  EXPECT_EQ(std::u16string(u"pw"), descriptor.password);
  EXPECT_EQ(0x1F600, descriptor.keyPrefixSeparator);  // an empty value changes nothing
}

TEST_F(FieldSpecTest, Encodings) {
  struct Case {
    const char16_t* value;
    int16_t problem;
    TextEncoding input, output;
  } cases[] = {
      {u"mac:utf-8", FIELDSPEC_OK, TEXTENC_MAC_ROMAN, TEXTENC_UTF8},
      {u"Unicode", FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_UTF16LE},
      {u"UTF-16:win", FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_WINDOWS_LATIN},
      {u"utf16", FIELDSPEC_OK, TEXTENC_UTF16LE, TEXTENC_UTF16LE},
      {u"u", FIELDSPEC_OK, TEXTENC_UTF8, TEXTENC_UTF8},
      {u":m", FIELDSPEC_OK, TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN},
      {u"", FIELDSPEC_OK, TEXTENC_WINDOWS_LATIN, TEXTENC_WINDOWS_LATIN},
      {u"latin", FIELDSPEC_UNKNOWN_ENCODING, TEXTENC_WINDOWS_LATIN, TEXTENC_WINDOWS_LATIN},
      {u"mac:ebcdic", FIELDSPEC_UNKNOWN_ENCODING, TEXTENC_MAC_ROMAN, TEXTENC_WINDOWS_LATIN},
  };
  for (const Case& c : cases) {
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_WINDOWS_LATIN;
    EXPECT_EQ(c.problem, Parse(u"e[%\"" + std::u16string(c.value) + u"\"]")) << c.input;
    EXPECT_EQ(c.input, descriptor.inputEncoding);
    EXPECT_EQ(c.output, descriptor.outputEncoding);
  }
  EXPECT_EQ(144, FieldSpecProblemEntry(FIELDSPEC_UNKNOWN_ENCODING));
}

}  // namespace
