// The argument readers (numbers, strings, lists), character codes and
// macros, each driven on the text that follows a tag letter.
#include "tags/tag_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/tag_reader_test_support.h"

namespace {

using tagtest::TagReaderTest;
using Events = std::vector<std::string>;

// Checks the argument readers, the character-code reader, the list readers and the macro store on
// short texts: the value given, the problem recorded and the unit left for the next read. On opens
// the shared reader state on a string, the reader under test consumes from it, and Next shows what
// it left. List tests pass a handler that turns its calls into strings, collected in gCalls, so
// their order and indexes are compared as one vector. The expansion tests send whole tagged text
// through Read and compare the events.
class TagArgumentsTest : public TagReaderTest {
 protected:
  // Opens the reader on the text the reader under test starts from.
  void On(const std::string& text, int32_t encoding = 1) {
    // The reader gets a pointer to these bytes, so they are kept in a member: callers pass
    // temporaries that are gone once On returns.
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0,
                          (int32_t)text_.size(), kNoDocument);
    // Set after the start call, so that it replaces whatever encoding the start leaves. The
    // default 1 is Windows Latin, 0 is Mac Roman.
    state_->tagsEncoding = encoding;
  }
  // Consumes the unit it returns; -1 means the input is used up.
  int32_t Next() { return GetInputChar(state_.get()); }
};

// A row whose result is 0 has value equal to start: a failed read leaves the caller's variable as
// it was.
struct NumberCase {
  const char* text;
  NumberArgFlags flags;
  Fixed start;  // the current value
  Fixed min, max;
  int16_t result;
  Fixed value;
  TagProblem problem;
};

TEST_F(TagArgumentsTest, Numbers) {
  const Fixed one = kFixedOne;
  // The operator has to stand inside the parentheses: from 3, (.+1.5) gives 4.5, while .+(1.5)
  // gives back 3. 50 as a percentage is one half, 1in is 72 points, and a division by zero gives
  // the upper limit instead of failing.
  const NumberCase cases[] = {
      {"5>", NUMARG_PLAIN, 0, 0, 100 * one, 1, 5 * one, 0},
      {"-2.5", NUMARG_PLAIN, 0, -10 * one, 10 * one, 1, -5 * one / 2, 0},
      {">", 0, 7 * one, 2 * one, 720 * one, 1, 2 * one, 0},  // missing: 0, clamped
      {">", NUMARG_STRICT, 7 * one, 2 * one, 720 * one, 0, 7 * one, TAGPROBLEM_OUT_OF_RANGE},
      {"50", NUMARG_PERCENT, 0, 0, one, 1, one / 2, 0},
      {"(1in)", 0, 0, 0, 1000 * one, 1, 72 * one, 0},
      {"( 2   pt )", 0, 0, 0, 1000 * one, 1, 2 * one, 0},
      {"(.*2)", NUMARG_RELATIVE, 3 * one, 0, 100 * one, 1, 6 * one, 0},
      {".+(1.5)", NUMARG_RELATIVE | NUMARG_PLAIN, 3 * one, 0, 100 * one, 1, 3 * one, 0},
      {"(.+1.5)", NUMARG_RELATIVE | NUMARG_PLAIN, 3 * one, 0, 100 * one, 1, 9 * one / 2, 0},
      {"(./0)", NUMARG_RELATIVE, 3 * one, 0, 0x7FFF0000, 1, 0x7FFF0000, 0},
      {".", NUMARG_RELATIVE, 3 * one, 0, 100 * one, 1, 3 * one, 0},
      {"$", 0, 3 * one, 0, 100 * one, 0, 3 * one, TAGPROBLEM_NO_DEFAULT},
      {"$", NUMARG_DEFAULT, 3 * one, 0, 100 * one, 1, 11 * one, 0},
      {"(2x)", 0, 3 * one, 0, 100 * one, 0, 3 * one, TAGPROBLEM_MALFORMED_NUMBER},
      {"(1", 0, 3 * one, 0, 100 * one, 0, 3 * one, TAGPROBLEM_UNEXPECTED_END_OF_INPUT},
      {"(1\r", 0, 3 * one, 0, 100 * one, 0, 3 * one, TAGPROBLEM_UNEXPECTED_END_OF_LINE},
      {"", 0, 3 * one, 0, 100 * one, 0, 3 * one, TAGPROBLEM_UNEXPECTED_END_OF_INPUT},
  };
  for (const NumberCase& c : cases) {
    On(c.text);
    Fixed value = c.start;
    // The default passed is 11, so a value of 11 shows that $ took it; without NUMARG_DEFAULT the
    // same $ fails.
    EXPECT_EQ(c.result, ReadNumberArg(state_.get(), &value, 11 * one, c.flags, c.min, c.max)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
    EXPECT_EQ(c.problem, state_->problem) << c.text;
  }
}

TEST_F(TagArgumentsTest, NumberEdges) {
  // Units need parentheses: the letters are left for the tag parser.
  On("12pt");
  Fixed value = 0;
  EXPECT_EQ(1, ReadNumberArg(state_.get(), &value, 0, 0, 0, 100 * kFixedOne));
  EXPECT_EQ(12 * kFixedOne, value);
  EXPECT_EQ('p', Next());

  // The digits are too many for the reader, yet it reads on through the closing parenthesis, so
  // parsing can go on at x.
  On("(" + std::string(300, '1') + ")x");
  EXPECT_EQ(0, ReadNumberArg(state_.get(), &value, 0, 0, 0, 100 * kFixedOne));
  EXPECT_EQ(TAGPROBLEM_NUMBER_TOO_LONG, state_->problem);
  EXPECT_EQ('x', Next());

  int16_t whole = 4;
  On("300");
  EXPECT_EQ(1, ReadIntArg(state_.get(), &whole, NUMARG_STRICT, 0, 0, 106));
  EXPECT_EQ(106, whole);  // clamped: whole-number arguments are never strict
}

TEST_F(TagArgumentsTest, CharacterCodes) {
  // A code of 0 means that no code was found; next then shows the input untouched, as with u41,
  // where the small letter does not count.
  struct CodeCase {
    const char* text;
    int32_t encoding;
    bool raw;
    int32_t code;
    int32_t next;
  };
  // U takes up to six hexadecimal digits, so U01F6000 leaves its last 0. Surrogates, U110000 and
  // decimal 256 become a question mark. Code 233 in Mac Roman is the letter at 200 in Windows
  // Latin, unless raw asks for the number itself.
  const CodeCase cases[] = {
      {"U+1F600>", 1, false, VY_HOST == 6 ? '?' : 0x1F600, '>'},
      {"U01F6000", 1, false, VY_HOST == 6 ? '?' : 0x1F600, '0'},
      {"u41", 1, false, 0, 'u'},
      {"U41>", 1, false, 'A', '>'},
      {"UD800>", 1, false, '?', '>'},
      {"UDFFF>", 1, false, '?', '>'},
      {"U110000", 1, false, '?', -1},
      {"233>", 1, false, VY_HOST == 6 ? 233 : 0xE9, '>'},
      {"233>", 0, false, VY_HOST == 6 ? 200 : 0xC8, '>'},
      {"233>", 0, true, 233, '>'},
      {"256x", 1, false, '?', 'x'},
      {"65x", 1, false, 65, 'x'},
      {"x", 1, false, 0, 'x'},
  };
  for (const CodeCase& c : cases) {
    On(c.text, c.encoding);
    EXPECT_EQ(c.code, ReadCharCode(state_.get(), c.raw)) << c.text;
    EXPECT_EQ(c.next, Next()) << c.text;
  }
}

TEST_F(TagArgumentsTest, Strings) {
  // Once the C++ escapes are resolved, the reader sees an escaped quote, the code 65 for A and a
  // control unit 1, which is dropped.
  On("  \"a\\\"b\\#65\x01\" rest");
  ASSERT_EQ(1, ReadStringArg(state_.get(), nullptr));
  EXPECT_EQ(0, UStrCompare(state_->token, UTEXT("a\"bA")));
  On("$");
  ASSERT_EQ(1, ReadStringArg(state_.get(), "Standard"));
  EXPECT_EQ(0, UStrCompare(state_->token, UTEXT("Standard")));
  // The > in place of a string gives an empty token and is consumed, as the x read next shows.
  On(">x");
  ASSERT_EQ(1, ReadStringArg(state_.get(), nullptr));
  EXPECT_EQ(0, state_->token[0]);
  EXPECT_EQ('x', Next());
  // Without quotes the string is a single unit, so y stays in the input.
  On("xy");
  ASSERT_EQ(1, ReadStringArg(state_.get(), nullptr));
  EXPECT_EQ(0, UStrCompare(state_->token, UTEXT("x")));
  // Too long for the token, but the rest up to the closing quote is still consumed, so reading
  // goes on at z.
  On("\"" + std::string(300, 'a') + "\"z");
  EXPECT_EQ(0, ReadStringArg(state_.get(), nullptr));
  EXPECT_EQ(TAGPROBLEM_STRING_TOO_LONG, state_->problem);
  EXPECT_EQ('z', Next());
  // The return ends the string as an error and stays in the input: the next read gives 13.
  On("\"ab\rc");
  EXPECT_EQ(0, ReadStringArg(state_.get(), nullptr));
  EXPECT_EQ(TAGPROBLEM_UNEXPECTED_END_OF_LINE, state_->problem);
  EXPECT_EQ(13, Next());
}

TEST_F(TagArgumentsTest, TextUntilATerminator) {
  // Starts as true, so the check below shows that the reader clears it.
  bool tooLong = true;
  // The escaped colon belongs to the text, so reading stops at the second colon.
  On("na\\:me:rest");
  EXPECT_EQ(':', ReadTextUntil(state_.get(), &tooLong, ":>\r"));
  EXPECT_EQ(0, UStrCompare(state_->token, UTEXT("na:me")));
  EXPECT_FALSE(tooLong);
  On(std::string(300, 'a'));
  EXPECT_EQ(-1, ReadTextUntil(state_.get(), &tooLong, ">"));
  EXPECT_TRUE(tooLong);
}

// ---- lists -------------------------------------------------------------------

std::vector<std::string> gCalls;

// Writes one call as text: sub-element 1 of element 0 holding c becomes 0.1=c. Start, end and the
// empty list give their index alone, and q marks a quoted whole element.
void Record(TagReaderState* state, int16_t element, int16_t sub, int32_t, int32_t) {
  std::string call = std::to_string(element);
  if (sub >= 0) call += "." + std::to_string(sub);
  if (element >= -1) {
    call += "=";
    for (const UChar* at = state->token; *at; at++) call += (char)UCharCode(*at);
    if (state->quoted && sub < 0) call += " q";
  }
  gCalls.push_back(call);
}

// Raw lists deliver an element in data with a length, not as a token, so the length ends the copy.
void RecordBytes(TagReaderState* state, int16_t element, int16_t sub, int32_t, int32_t) {
  std::string call = std::to_string(element);
  if (element >= 0) call += "=" + std::string((const char*)state->data, (size_t)state->dataLength);
  gCalls.push_back(call);
}

struct ListCase {
  const char* text;
  std::vector<std::string> calls;
  TagProblem problem;
  int32_t next;
};

TEST_F(TagArgumentsTest, Lists) {
  // An empty element gets no call but uses up its index, so b in (a,,b) is element 2. Sub-list
  // elements come before the element around them, whose text ad joins the parts on both sides.
  // Text straight after a closing quote starts a new element. A failed list still ends with -3, so
  // a handler has to look at the problem before it acts on the end.
  const ListCase cases[] = {
      {"( a , b  c ,d )>", {"-4", "0=a", "1=b c", "2=d", "-3"}, 0, '>'},
      {"(a,,b)", {"-4", "0=a", "2=b", "-3"}, 0, -1},
      {"(\"x, y\"z,w)", {"-4", "0=x, y q", "1=z", "2=w", "-3"}, 0, -1},
      {"(\"x\"  ,w)", {"-4", "0=x q", "1=w", "-3"}, 0, -1},
      {"(a(b, c )d,e)", {"-4", "0.0=b", "0.1=c", "0=ad", "1=e", "-3"}, 0, -1},
      {"(a\\,b\\#66)", {"-4", "0=a,bB", "-3"}, 0, -1},
      {"(a\tb)", {"-4", "0=a b", "-3"}, 0, -1},
      {"  12.5x", {"-4", "-1=12.5", "-3"}, 0, 'x'},
      {"y", {"-4", "-1=y", "-3"}, 0, -1},
      {">", {"-4", "-2", "-3"}, 0, '>'},
      {"(a>b)", {"-4", "-3"}, TAGPROBLEM_MALFORMED_TAG, 'b'},
      {"(a\rb)", {"-4", "-3"}, TAGPROBLEM_UNEXPECTED_END_OF_LINE, 13},
      {"(a", {"-4", "-3"}, TAGPROBLEM_UNEXPECTED_END_OF_INPUT, -1},
      {"", {"-4", "-3"}, TAGPROBLEM_UNEXPECTED_END_OF_INPUT, -1},
  };
  for (const ListCase& c : cases) {
    On(c.text);
    // The handler appends to a global, so each row has to start with an empty one.
    gCalls.clear();
    EXPECT_EQ(c.problem == 0, ReadParenList(state_.get(), Record, 0, 0)) << c.text;
    EXPECT_EQ(c.calls, gCalls) << c.text;
    EXPECT_EQ(c.problem, state_->problem) << c.text;
    EXPECT_EQ(c.next, Next()) << c.text;
  }
}

TEST_F(TagArgumentsTest, ListUpToTheEndOfTheTag) {
  // Elements follow the opening letter and end at the tag's ">", which is
  // left for the parser; empty elements count here.
  On("Ca,,b>");
  gCalls.clear();
  // C plays the part of the opening parenthesis, so it is consumed and does not reach element 0.
  EXPECT_TRUE(ReadListArg(state_.get(), Record, 0, 0, 'C', '>', ',', false));
  EXPECT_EQ((std::vector<std::string>{"-4", "0=a", "1=", "2=b", "-3"}), gCalls);
  EXPECT_EQ('>', Next());
}

TEST_F(TagArgumentsTest, RawListElements) {
  // Element 1 is taken literally; the others lose their quotes and outer
  // blanks.
  On("(7, \"a b\" , \"c d\" )");
  gCalls.clear();
  EXPECT_TRUE(ReadListArg(state_.get(), RecordBytes, 0, 1, '(', ')', ',', true));
  EXPECT_EQ((std::vector<std::string>{"-4", "0=7", "1= \"a b\" ", "2=c d", "-3"}), gCalls);
  // One element of 3000 bytes exceeds what a raw element can hold; subPosition then reads 1 for
  // the first element.
  On("(" + std::string(3000, 'z') + ")");
  EXPECT_FALSE(ReadListArg(state_.get(), RecordBytes, 0, 0, '(', ')', ',', true));
  EXPECT_EQ(TAGPROBLEM_ELEMENT_TOO_LONG, state_->problem);
  EXPECT_EQ(1, state_->subPosition);
}

// ---- macros ------------------------------------------------------------------

struct MacroCase {
  // Becomes part of the test's name through the lambda below, so it must be unique and free of
  // blanks and punctuation.
  const char* name;
  std::string text;
  Events events;
};

class TagMacroTest : public TagReaderTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(TagMacroTest, Expands) {
  EXPECT_EQ(GetParam().events, Read(GetParam().text));
}

// A body such as >!1-!2< fits a call whose tag is still open. In WholeArguments the reader sees
// >a-b<> after the call: the first > ends the tag, a-b is text, and the < pairs with the source's
// own > as an empty tag.
INSTANTIATE_TEST_SUITE_P(
    Macros, TagMacroTest,
    ::testing::Values(
        MacroCase{"WholeArguments", "<&!(p,\">!1-!2<\")><!p(a,b)>", {"TEXT a-b", "END"}},
        // -1 is the last character; 0 and below count from there.
        MacroCase{"LastCharacter", "<&!(p,\">!(1 -1)<\")><!p(xyz)>", {"TEXT z", "END"}},
        MacroCase{"FromToTheEnd", "<&!(p,\">!( 1 2: )<\")><!p(xyz)>", {"TEXT yz", "END"}},
        MacroCase{"Span", "<&!(p,\">!(1 1:2)<\")><!p(xyz)>", {"TEXT xy", "END"}},
        MacroCase{"SpanPastTheEnd", "<&!(p,\">!(1 2:9)<\")><!p(xyz)>", {"TEXT yz", "END"}},
        MacroCase{"StartPastTheEnd", "<&!(p,\">.!(1 5).<\")><!p(xyz)>", {"TEXT ..", "END"}},
        MacroCase{"MissingArgument", "<&!(p,\">.!3.<\")><!p(a)>", {"TEXT ..", "END"}},
        MacroCase{"EscapedBang", "<&!(p,\">!!<\")><!p()>", {"TEXT !", "END"}},
        MacroCase{"SubstitutedTextIsNotScanned", "<&!(p,\">!1<\")><!p(!2)>", {"TEXT !2", "END"}},
        MacroCase{"Redefinition", "<&!(p,\">1<\")><&!(p,\">2<\")><!p()>", {"TEXT 2", "END"}},
        MacroCase{"BadReference", "<&!(p,\">!(1 x)<\")><!p(a)>x", {"ERROR 35", "TEXT x", "END"}},
        // The arguments of a missing macro are read and dropped.
        MacroCase{"NoSuchMacro", "<!q(a)>x", {"ERROR 32", "TEXT x", "END"}},
        // The call inside the expansion is refused before it could overwrite
        // the expansion being read; reading then goes on to the end.
        MacroCase{"NestedCall", "<&!(m,\"!!m()\")><!m()>x",
                  {"ERROR 31", "ERROR 2", "TEXT x", "END"}},
        // Written with a single "!", the body's reference form gives the
        // letter itself: no call, and the reader ends.
        MacroCase{"SingleBangBody", "<&!(m,\"!m()\")><!m()>x",
                  {"ERROR 2", "ERROR 2", "ERROR 2", "TEXT x", "END"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagArgumentsTest, ExpansionTooLong) {
  // A body of 20 pieces of 200 units and 17 references, called with 250
  // units: 8,250 units do not fit the expansion.
  std::string text = "<&!(p";
  for (int k = 0; k < 20; k++) text += "," + std::string(200, 'a');
  text += ",";
  for (int k = 0; k < 17; k++) text += "!1";
  text += ")><!p(" + std::string(250, 'b') + ")>";
  Events events = Read(text);
  ASSERT_FALSE(events.empty());
  // Compares the first event alone; what the reader reports while it recovers is left open.
  EXPECT_EQ("ERROR 36", events.front());
}

TEST_F(TagArgumentsTest, MacroLookup) {
  // No text is needed: the macro list lives in the reader state and is called directly.
  On("");
  const UChar name[] = {UTEXT('m')};
  const UChar body[] = {UTEXT('x'), UTEXT('y')};
  DefineMacro(state_.get(), name, 1, body, 2, UTEXT(';'));
  UChar out[4];
  // Room in out on the way in, body length on the way out. One unit cannot hold xy, so the first
  // lookup fails, and the length is set again before the next.
  int32_t length = 1;
  UChar separator = 0;
  EXPECT_FALSE(FindMacro(state_.get(), out, &length, name, 1, &separator));
  EXPECT_EQ(TAGPROBLEM_MACRO_BODY_TOO_LONG, state_->problem);
  length = 4;
  ASSERT_TRUE(FindMacro(state_.get(), out, &length, name, 1, &separator));
  EXPECT_EQ(2, length);
  EXPECT_EQ(UTEXT(';'), separator);
  // Names are compared with case: M does not find m.
  const UChar other[] = {UTEXT('M')};
  EXPECT_FALSE(FindMacro(state_.get(), out, &length, other, 1, &separator));
  EXPECT_EQ(TAGPROBLEM_NO_SUCH_MACRO, state_->problem);
  // With 16-bit units one record takes 12 + (1 + 2 + 1) * 2 = 20 bytes, so 500 of them need
  // 10,000.
  for (int k = 0; k < 500; k++) DefineMacro(state_.get(), name, 1, body, 2, UTEXT(','));
  EXPECT_EQ(TAGPROBLEM_NO_SUCH_MACRO, state_->problem);  // growing set nothing new
}

}  // namespace
