// Loading documents from JSON and dumping them back. Defaults are left out
// of a dump, so a dump is the canonical form of what it describes.
#include "host/document/document_json.h"

#include <nlohmann/json.hpp>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <exception>
#include <set>

#include "host/document/model.h"
#include "support/attribute_records.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost::doc {
namespace {

using nlohmann::json;

// A tag holds its first character in the lowest byte, the order TagName and TagFromName use. These
// two kinds have short forms in story text, {link} and {/link}.
constexpr FourCharCode kLinkStart = 0x41495044;  // "DPIA"
constexpr FourCharCode kLinkEnd = 0x41495024;    // "$PIA"
// The unit stored for a page number character. What makes it one is the pageKind of its
// attributes; StoryNotation looks at that and not at this unit.
constexpr char16_t kPageCharUnit = u'#';
// Groups and tables in groups: the loader and the dump recurse once a level.
constexpr int kMaxNesting = 256;

// ---- reading with checks ------------------------------------------------------
// Every value is checked for its type and range before it is used: a
// document is outside input, and a bad one is refused with the path of the
// field at fault ("spreads[0].items[2].columns: ...").

class LoadError : public std::exception {
 public:
  // The message is set where the fault is found; the path is added on the way out, one segment for
  // each Within the exception passes through.
  explicit LoadError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // Names the field or list entry the fault lies in, innermost first.
  void Within(std::string segment) { path_.push_back(std::move(segment)); }
  // The path (its middle left out when it is long) and the message.
  std::string Text() const {
    // Turns the segments round to outermost first and joins an index to the name before it: "[2]",
    // "items", "[0]", "spreads" gives "spreads[0].items[2]".
    std::vector<std::string> parts;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it)
      if (!it->empty() && (*it)[0] == '[' && !parts.empty()) parts.back() += *it;
      else parts.push_back(*it);
    // More than six parts, as in deeply nested groups, are cut to the first two and the last three
    // with "..." between.
    if (parts.size() > 6) {
      parts.erase(parts.begin() + 2, parts.end() - 3);
      parts.insert(parts.begin() + 2, "...");
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : ".") + p;
    return out.empty() ? message_ : out + ": " + message_;
  }

 private:
  std::string message_;
  std::vector<std::string> path_;
};

// About max bytes of outside text for a message (cut where a character
// starts), control characters shown as \xHH: a name may be any length.
std::string Excerpt(const std::string& s, size_t max) {
  // The limit is on the output, where an escaped control character counts four bytes.
  std::string out;
  char hex[8];
  size_t i = 0;
  for (; i < s.size(); i++) {
    // Stops at max bytes once the next byte starts a character. The second test ends the wait
    // after three more bytes, so a long run of continuation bytes cannot carry the text past the
    // limit.
    if (out.size() >= max && (((uint8_t)s[i] & 0xC0) != 0x80 || out.size() >= max + 3)) break;
    if ((uint8_t)s[i] < 0x20 || s[i] == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", (uint8_t)s[i]);
      out += hex;
    } else {
      out += s[i];
    }
  }
  return i < s.size() ? out + "..." : out;
}
std::string Quote(const std::string& s) { return "\"" + Excerpt(s, 40) + "\""; }

// Runs read, naming segment in the path of any LoadError it throws.
template <class Read>
auto Within(const std::string& segment, Read&& read) -> decltype(read()) {
  // Catches by reference and throws the same object again, so each level adds its segment to one
  // path.
  try {
    return read();
  } catch (LoadError& e) {
    e.Within(segment);
    throw;
  }
}

const json& AsObject(const json& v) {
  if (!v.is_object()) throw LoadError("must be an object");
  return v;
}
const json& AsArray(const json& v) {
  if (!v.is_array()) throw LoadError("must be a list");
  return v;
}
std::string AsString(const json& v) {
  if (!v.is_string()) throw LoadError("must be a string");
  return v.get<std::string>();
}
bool AsBool(const json& v) {
  if (!v.is_boolean()) throw LoadError("must be true or false");
  return v.get<bool>();
}
// A whole number from lo to hi; a number written with a fraction or an
// exponent counts when its value is whole.
int64_t AsWhole(const json& v, int64_t lo, int64_t hi) {
  // Up to 2^53 a whole number is exact as a double, which the floating-point branch below needs
  // for its range test.
  assert(lo >= -(int64_t(1) << 53) && hi <= (int64_t(1) << 53));  // exact as doubles
  bool fits = false;
  int64_t n = 0;
  // Has to come before the signed test, because the library's is_number_integer holds for unsigned
  // values too. A value past the signed range turns negative in n, but the test on u refuses it.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    n = (int64_t)u;
    fits = u <= (uint64_t)hi && n >= lo;
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
    fits = n >= lo && n <= hi;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // The range is tested before the conversion, since converting a double that does not fit the
    // integer is undefined. 2.0 and 1e3 pass, 2.5 does not.
    fits = d >= (double)lo && d <= (double)hi && d == std::floor(d);
    if (fits) n = (int64_t)d;
  }
  if (!fits) throw LoadError("must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return n;
}
template <class T>
T AsInt(const json& v) {
  // The type's own limits are the range: a uint8_t field takes 0 to 255.
  return (T)AsWhole(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}
// Points in 16.16 fixed point, rounded to the nearest 1/65536.
constexpr const char* kPointsRange = "a number from -32768 to 32767.99998";
bool FitsFixed(double points) {
  // The limits lie half a step outside the 32-bit range, as far as rounding still lands inside it.
  // They are strict because llround takes halves away from zero, so 2147483647.5 would round to
  // 2147483648.
  double scaled = points * 65536.0;
  return scaled > -2147483648.5 && scaled < 2147483647.5;  // false for NaN too
}
Fixed FixedOfPoints(double points) {
  if (!FitsFixed(points)) throw LoadError(std::string("must be ") + kPointsRange);
  // 14.4 points become 943718.4 and so 943718.
  return (Fixed)std::llround(points * 65536.0);
}
Fixed AsFixed(const json& v) {
  if (!v.is_number()) throw LoadError("must be a number");
  return FixedOfPoints(v.get<double>());
}
template <size_t N>
std::array<Fixed, N> AsFixedList(const json& v) {
  if (!v.is_array() || v.size() != N) throw LoadError("must be a list of " + std::to_string(N) + " numbers");
  std::array<Fixed, N> out;
  for (size_t k = 0; k < N; k++) out[k] = Within("[" + std::to_string(k) + "]", [&] { return AsFixed(v[k]); });
  return out;
}

// The field's value, null when the object lacks it.
const json* Field(const json& obj, const char* key) {
  // The pointer leads into obj, which must outlive it. A field that holds a JSON null is present
  // and goes on to its type check.
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
// read(value) of a field the object must have.
template <class Read>
decltype(auto) Required(const json& obj, const char* key, Read&& read) {
  const json* v = Field(obj, key);
  // Thrown outside Within, so the path names the object that lacks the field and the message names
  // the field.
  if (!v) throw LoadError(std::string("\"") + key + "\" is missing");
  return Within(key, [&] { return read(*v); });
}
// read(value) of a field, or otherwise when the object lacks it.
template <class T, class Read>
T Optional(const json& obj, const char* key, T otherwise, Read&& read) {
  const json* v = Field(obj, key);
  // Otherwise is returned unchecked; only a value from the document goes through read.
  return v ? Within(key, [&] { return (T)read(*v); }) : otherwise;
}
std::string StringField(const json& obj, const char* key, const std::string& otherwise = "") {
  return Optional(obj, key, otherwise, AsString);
}
bool BoolField(const json& obj, const char* key, bool otherwise) { return Optional(obj, key, otherwise, AsBool); }
template <class T>
T IntField(const json& obj, const char* key, T otherwise) {
  return Optional(obj, key, otherwise, AsInt<T>);
}
Fixed FixedField(const json& obj, const char* key, Fixed otherwise) { return Optional(obj, key, otherwise, AsFixed); }

// each(entry) for every entry of a list, naming the entry in errors.
template <class Each>
void ForEntries(const json& v, Each&& each) {
  const json& list = AsArray(v);
  // The index becomes a path segment, "[2]" for the third entry.
  for (size_t k = 0; k < list.size(); k++) Within("[" + std::to_string(k) + "]", [&] { each(list[k]); });
}
// The same for the list in a field; a list the object lacks is empty
// unless required.
template <class Each>
void ForList(const json& obj, const char* key, bool required, Each&& each) {
  if (required) Required(obj, key, [&](const json& v) { ForEntries(v, each); });
  else if (const json* v = Field(obj, key)) Within(key, [&] { ForEntries(*v, each); });
}
std::vector<std::string> AsStringList(const json& v) {
  std::vector<std::string> out;
  ForEntries(v, [&](const json& e) { out.push_back(AsString(e)); });
  return out;
}

// A whole number written in the story notation (decimal or hex digits),
// for what needs it.
int64_t WholeOfText(const std::string& what, const std::string& s, int base, int64_t lo, int64_t hi) {
  int64_t n = 0;
  // The end must be the end of the text, so "12x" is refused, as are numbers too large for 64
  // bits. from_chars takes a minus sign but no plus sign and no leading space.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < lo || n > hi)
    throw LoadError(what + " needs a " + (base == 16 ? "hex " : "") + "number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + ", not " + Quote(s));
  return n;
}
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// True for an empty string; callers that need digits check the length themselves.
bool AllHex(const std::string& s) {
  for (char c : s)
    if (HexDigit(c) < 0) return false;
  return true;
}

// ---- small conversions -------------------------------------------------------

// Whole points are written as integers, the rest as the exact binary fraction.
json FixedToJson(Fixed f) {
  // 98304 becomes 1.5 and 131072 the integer 2. A double holds each 16.16 value exactly, so
  // FixedOfPoints gets the same number back.
  if (f % kFixedOne == 0) return f / kFixedOne;
  return f / 65536.0;
}

json RectToJson(const std::array<Fixed, 4>& r) {
  return json::array({FixedToJson(r[0]), FixedToJson(r[1]), FixedToJson(r[2]), FixedToJson(r[3])});
}

// The backslash starts an escape, and braces and quotes would end or confuse the {...} escape the
// bytes stand in, so these are escaped along with what is not printable ASCII. The bytes 'A', 0,
// '{' become A\x00\x7B.
std::string BytesNotation(const uint8_t* bytes, size_t n) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < n; i++) {
    uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '{' && b != '}' && b != '"') {
      out += (char)b;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

// The inverse of BytesNotation, though more lenient: bytes that form would have escaped are taken
// as they are, the backslash excepted.
std::vector<uint8_t> BytesFromNotation(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      out.push_back((uint8_t)s[i]);
      continue;
    }
    // The last digit is at i + 3, so an escape cut short at the end is refused before its digits
    // are read.
    if (i + 3 >= s.size() || s[i + 1] != 'x' || HexDigit(s[i + 2]) < 0 || HexDigit(s[i + 3]) < 0)
      throw LoadError("a byte escape needs \\x and two hex digits");
    out.push_back((uint8_t)(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3])));
    i += 3;
  }
  return out;
}

// Written as four characters only when each is printable and means nothing in the story notation.
// A space forces the hex form too, since it separates a marker's kind from its data.
std::string TagName(FourCharCode tag) {
  std::string s;
  for (int k = 0; k < 4; k++) {
    char c = (char)((tag >> (8 * k)) & 0xFF);
    if (c <= 0x20 || c >= 0x7F || c == '{' || c == '}' || c == '\\' || c == '"') {
      char hex[16];
      // The hex form shows the whole number, so its digits run from the last character to the
      // first.
      std::snprintf(hex, sizeof hex, "0x%08X", tag);
      return hex;
    }
    s += c;
  }
  return s;
}

FourCharCode TagFromName(const std::string& s) {
  // The length tells the forms apart: ten characters for the hex form, four for the characters
  // themselves.
  if (s.size() == 10 && s.compare(0, 2, "0x") == 0 && AllHex(s.substr(2)))
    return (FourCharCode)WholeOfText("a tag", s.substr(2), 16, 0, 0xFFFFFFFF);
  if (s.size() != 4) throw LoadError("a four-character tag needs four characters or 0x and eight hex digits: " + Quote(s));
  FourCharCode tag = 0;
  for (int k = 0; k < 4; k++) tag |= (FourCharCode)(uint8_t)s[k] << (8 * k);
  return tag;
}

json DataToJson(const DataByTag& data) {
  json j = json::object();
  for (auto& entry : data) j[TagName(entry.first)] = BytesNotation(entry.second.data(), entry.second.size());
  return j;
}
DataByTag DataFromJson(const json& j) {
  DataByTag data;
  // Two keys may spell one tag, by its characters and in hex; the one visited later replaces the
  // other's bytes. Keys are cut for the path because they may be of any length.
  for (auto& entry : AsObject(j).items())
    Within(Excerpt(entry.key(), 40), [&] { data[TagFromName(entry.key())] = BytesFromNotation(AsString(entry.value())); });
  return data;
}

// Trailing zero bytes are dropped, so a record of 01 A0 00 00 is "01A0" and one of zeros is empty.
// BytesOfHex fills the record up again to its size.
std::string HexOf(const std::vector<uint8_t>& bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) n--;
  std::string out;
  char hex[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}
std::vector<uint8_t> BytesOfHex(const std::string& s, size_t size) {
  // Text shorter than the record is fine, the rest stays zero. With a size of 0 only empty text
  // passes.
  if (s.size() % 2 || s.size() / 2 > size || !AllHex(s)) throw LoadError("must be pairs of hex digits that fit the record");
  std::vector<uint8_t> out(size, 0);
  for (size_t i = 0; i < s.size(); i += 2) out[i / 2] = (uint8_t)(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
  return out;
}

// ---- attributes ---------------------------------------------------------------

std::string QuoteValue(const std::string& s) {
  // Puts a backslash before quotes and backslashes; ParseAttrs takes it off again.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string NumberText(double v) {
  char buf[32];
  // Ten digits are enough to get the same 16.16 value back: with five digits before the point the
  // error is at most 0.000005, less than half of 1/65536, about 0.0000076.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The attributes tagged text sets besides the basic ones.
std::string TextAttrsNotation(const CharAttrs& a) {
  // Compared with a fresh CharAttrs, which ParseAttrs starts from as well, so what is left out
  // comes back as the default.
  CharAttrs d;
  std::string out;
  if (a.vertical != d.vertical) out += " vertical=1";
  if (a.shade != d.shade) out += " shade=" + NumberText(a.shade / 65536.0);
  if (a.kern != d.kern) out += " kern=" + NumberText(a.kern / 65536.0);
  if (a.track != d.track) out += " track=" + NumberText(a.track / 65536.0);
  if (a.shift != d.shift) out += " shift=" + NumberText(a.shift / 65536.0);
  if (a.value3 != d.value3) out += " value3=" + std::to_string(a.value3);
  if (a.features != d.features) {
    std::string names;
    const std::vector<uint32_t>& tags = OpenTypeFeatureTags();
    // Bit k stands for the k-th tag in the list, so its order fixes the meaning of the bits.
    for (size_t k = 0; k < tags.size(); k++)
      if (a.features & (1u << k)) names += (names.empty() ? "" : " ") + OpenTypeFeatureName(tags[k]);
    out += " features=" + QuoteValue(names);
  }
  return out;
}

std::string AttrsNotation(const CharAttrs& a) {
  // The notation states the whole set against the defaults and not the change from the text
  // before. Plain "{c}" therefore goes back to the defaults.
  CharAttrs d;
  std::string out = "{c";
  if (a.font != d.font) out += " font=" + QuoteValue(a.font);
  if (a.size != d.size) out += " size=" + NumberText(a.size / 65536.0);
  if (a.hscale != d.hscale) out += " hscale=" + NumberText(a.hscale / 65536.0);
  if (a.face != d.face) out += " face=" + std::to_string(a.face);
  if (a.colour != d.colour) out += " colour=" + QuoteValue(a.colour);
  if (a.style != d.style) out += " style=" + std::to_string(a.style);
  out += TextAttrsNotation(a);
  return out + "}";
}

// "liga smcp": OpenType features the stand-in knows, each once.
uint32_t FeatureBits(const std::string& value) {
  // Names are separated by one or more spaces; an empty value means no features.
  uint32_t bits = 0;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      i++;
      continue;
    }
    size_t end = value.find(' ', i);
    std::string name = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? value.size() : end;
    int32_t bit = -1;
    // Packed with the first character in the lowest byte, as tags are elsewhere. A name of another
    // length keeps bit at -1 and is refused as unknown.
    if (name.size() == 4)
      bit = OpenTypeFeatureBit((uint32_t)(uint8_t)name[0] | (uint32_t)(uint8_t)name[1] << 8 |
                               (uint32_t)(uint8_t)name[2] << 16 | (uint32_t)(uint8_t)name[3] << 24);
    if (bit < 0) throw LoadError("unknown OpenType feature " + Quote(name));
    if (bits & (1u << bit)) throw LoadError("OpenType feature " + Quote(name) + " given twice");
    bits |= 1u << bit;
  }
  return bits;
}

void ApplyAttrKey(CharAttrs& a, const std::string& key, const std::string& value) {
  auto points = [&] {
    double v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // Tests the range here, ahead of FixedOfPoints, so that the message can name the attribute.
    // from_chars also reads "inf" and "nan", which FitsFixed turns down.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !FitsFixed(v))
      throw LoadError("character attribute " + key + " needs " + kPointsRange + ", not " + Quote(value));
    return FixedOfPoints(v);
  };
  auto whole = [&] { return (int32_t)WholeOfText("character attribute " + key, value, 10, INT32_MIN, INT32_MAX); };
  if (key == "font") a.font = value;
  else if (key == "size") a.size = points();
  else if (key == "hscale") a.hscale = points();
  else if (key == "face") a.face = whole();
  else if (key == "colour") a.colour = value;
  else if (key == "style") a.style = whole();
  else if (key == "vertical") a.vertical = whole() != 0;
  else if (key == "shade") a.shade = points();
  else if (key == "kern") a.kern = points();
  else if (key == "track") a.track = points();
  else if (key == "shift") a.shift = points();
  else if (key == "value3") a.value3 = whole();
  else if (key == "features") a.features = FeatureBits(value);
  else throw LoadError("unknown character attribute " + Quote(key));
}

CharAttrs ParseAttrs(const std::string& body) {
  // Attributes that the body does not name keep their defaults; one named twice takes its last
  // value.
  CharAttrs a;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && body[i] == ' ') i++;
    if (i >= body.size()) break;
    // The key is everything up to the next equals sign, so a word without a value runs into the
    // following key and is refused as an unknown attribute.
    size_t eq = body.find('=', i);
    if (eq == std::string::npos) throw LoadError("a character attribute needs key=value");
    std::string key = body.substr(i, eq - i), value;
    i = eq + 1;
    if (i < body.size() && body[i] == '"') {
      // A quoted value may hold spaces, and a backslash takes the next character as it is, so \"
      // does not end it.
      for (i++; i < body.size() && body[i] != '"'; i++) {
        if (body[i] == '\\' && i + 1 < body.size()) i++;
        value += body[i];
      }
      // The loop ran out of text without meeting the closing quote.
      if (i >= body.size()) throw LoadError("unterminated quoted attribute value");
      i++;
    } else {
      while (i < body.size() && body[i] != ' ') value += body[i++];
    }
    ApplyAttrKey(a, key, value);
  }
  return a;
}

void TextParaToJson(const ParaAttrs& p, json& j) {
  // Zero and false are left out here and are what TextParaFromJson fills in for a missing field.
  if (p.spaceBefore) j["spaceBefore"] = FixedToJson(p.spaceBefore);
  if (p.spaceAfter) j["spaceAfter"] = FixedToJson(p.spaceAfter);
  if (p.hj) j["hj"] = p.hj;
  if (p.keepWithNext) j["keepWithNext"] = true;
}

void TextParaFromJson(const json& j, ParaAttrs& p) {
  p.spaceBefore = FixedField(j, "spaceBefore", 0);
  p.spaceAfter = FixedField(j, "spaceAfter", 0);
  p.hj = IntField<int32_t>(j, "hj", 0);
  p.keepWithNext = BoolField(j, "keepWithNext", false);
}

// Trailing empty texts are left out.
json IndexToJson(const std::vector<IndexEntry>& index) {
  json a = json::array();
  for (auto& e : index) {
    json texts = json::array();
    // Empty texts before a filled one stay, because a text's place in the list tells which it is:
    // "a", "", "b" is written with all three.
    size_t n = e.texts.size();
    while (n > 0 && e.texts[n - 1].empty()) n--;
    for (size_t k = 0; k < n; k++) texts.push_back(ToUtf8(e.texts[k]));
    json je = {{"id", e.id}, {"texts", texts}};
    if (e.charStyle) je["charStyle"] = e.charStyle;
    if (e.scopeKind || e.scopeValue) je["scope"] = {e.scopeKind, e.scopeValue};
    a.push_back(je);
  }
  return a;
}

std::vector<IndexEntry> IndexFromJson(const json& j) {
  std::vector<IndexEntry> out;
  ForEntries(j, [&](const json& je) {
    AsObject(je);
    IndexEntry e;
    e.id = Required(je, "id", [](const json& v) { return (int32_t)AsWhole(v, 1, INT32_MAX); });
    // Each id must be greater than the one before, which rules out duplicates as well; gaps are
    // allowed.
    if (!out.empty() && e.id <= out.back().id) throw LoadError("index entry ids must rise");
    std::vector<std::string> texts = Optional(je, "texts", std::vector<std::string>{}, AsStringList);
    if (texts.size() > e.texts.size()) throw LoadError("an index entry has at most six texts");
    for (size_t k = 0; k < texts.size(); k++) {
      e.texts[k] = FromUtf8(texts[k]);
      // Measured after the conversion, in UTF-16 units and not in the bytes of the JSON text.
      if (e.texts[k].size() > kIndexEntryTextUnits) throw LoadError("an index text is too long");
    }
    e.charStyle = IntField<int16_t>(je, "charStyle", 0);
    if (const json* scope = Field(je, "scope"))
      Within("scope", [&] {
        if (!scope->is_array() || scope->size() != 2) throw LoadError("must be a list of a kind and a value");
        e.scopeKind = Within("[0]", [&] { return (int32_t)AsWhole((*scope)[0], 0, 6); });
        e.scopeValue = Within("[1]", [&] { return (int32_t)AsInt<int16_t>((*scope)[1]); });
      });
    out.push_back(e);
  });
  return out;
}

json HyperlinksToJson(const std::vector<Hyperlink>& links) {
  json a = json::array();
  for (auto& h : links) {
    json jh = {{"id", h.id}, {"name", ToUtf8(h.name)}};
    // A link leads to a page or to a target; page is -1 when it has none, which is also the
    // loader's default.
    if (h.page >= 0) jh["page"] = h.page;
    else jh["target"] = ToUtf8(h.target);
    a.push_back(jh);
  }
  return a;
}

// Ids are the places in the list, from 1.
template <class Each>
void ForNumbered(const json& j, const char* key, Each&& each) {
  int32_t k = 0;
  ForList(j, key, false, [&](const json& je) {
    AsObject(je);
    k++;
    // The id adds nothing to the place, but a list that was reordered or lost an entry is refused
    // instead of renumbered, since items refer to hyperlinks by id.
    if (Required(je, "id", AsInt<int32_t>) != k) throw LoadError(std::string(key) + " are numbered from 1 in order");
    each(je, k);
  });
}

std::u16string ShortText(const json& j, const char* key) {
  std::u16string text = FromUtf8(StringField(j, key));
  if (text.size() > 255) throw LoadError(std::string(key) + " is longer than 255 units");
  return text;
}

json ParaToJson(const ParaAttrs& p) {
  json j = json::object();
  ParaAttrs d;
  if (p.style != d.style) j["style"] = p.style;
  if (p.align != d.align) j["align"] = p.align;
  if (p.leading != d.leading) j["leading"] = FixedToJson(p.leading);
  if (p.leftIndent) j["leftIndent"] = FixedToJson(p.leftIndent);
  if (p.firstIndent) j["firstIndent"] = FixedToJson(p.firstIndent);
  if (p.rightIndent) j["rightIndent"] = FixedToJson(p.rightIndent);
  if (!p.tabs.empty()) {
    json tabs = json::array();
    for (auto& t : p.tabs) {
      json jt = {{"position", FixedToJson(t.position)}};
      if (t.align) jt["align"] = t.align;
      // The fill is a code unit written as a number: a dot is 46. The usual space is left out.
      if (t.fill != u' ') jt["fill"] = (int)t.fill;
      tabs.push_back(jt);
    }
    j["tabs"] = tabs;
  }
  TextParaToJson(p, j);
  return j;
}

std::vector<TabStop> TabsFromJson(const json& j) {
  std::vector<TabStop> tabs;
  ForEntries(j, [&](const json& jt) {
    TabStop t;
    t.position = Required(AsObject(jt), "position", AsFixed);
    t.align = IntField<int32_t>(jt, "align", 0);
    t.fill = IntField<char16_t>(jt, "fill", u' ');
    tabs.push_back(t);
  });
  return tabs;
}

json TabsToJson(const std::vector<TabStop>& tabs) {
  // Goes through ParaToJson so tabs have one form in paragraphs and styles. That leaves out an
  // empty list, so callers must pass at least one tab.
  ParaAttrs p;
  p.tabs = tabs;
  return ParaToJson(p)["tabs"];
}

ParaAttrs ParaFromJson(const json& j) {
  AsObject(j);
  ParaAttrs p;
  p.style = IntField<int32_t>(j, "style", 0);
  p.align = IntField<int32_t>(j, "align", 0);
  p.leading = FixedField(j, "leading", 0);
  p.leftIndent = FixedField(j, "leftIndent", 0);
  p.firstIndent = FixedField(j, "firstIndent", 0);
  p.rightIndent = FixedField(j, "rightIndent", 0);
  p.tabs = Optional(j, "tabs", std::vector<TabStop>{}, TabsFromJson);
  TextParaFromJson(j, p);
  return p;
}

// ---- items ----------------------------------------------------------------------

const char* KindName(uint8_t kind) {
  switch (kind) {
    case BOXKIND_TEXT: return "text";
    case BOXKIND_PICTURE: return "picture";
    case BOXKIND_GROUP: return "group";
    case BOXKIND_TABLE: return "table";
    case BOXKIND_LINE: return "line";
    case BOXKIND_EMPTY: return "empty";
  }
  return "other";
}

uint8_t KindFromName(const std::string& s) {
  if (s == "text") return BOXKIND_TEXT;
  if (s == "picture") return BOXKIND_PICTURE;
  if (s == "group") return BOXKIND_GROUP;
  if (s == "table") return BOXKIND_TABLE;
  if (s == "line") return BOXKIND_LINE;
  if (s == "empty") return BOXKIND_EMPTY;
  throw LoadError("unknown item kind " + Quote(s));
}

// Reads the values from the item's box record and recurses for the members of groups and tables.
// What is left out must match what LoadItem assumes for a missing field.
json ItemToJson(const Item& item) {
  json j;
  j["name"] = item.name;
  j["kind"] = KindName(item.Kind());
  j["rect"] = RectToJson(ItemRect(item));
  const uint8_t* rec = item.rec.data();
  if (rec[BOXREC_FLAGS] & kBoxHiddenBit) j["hidden"] = true;
  if (RecGetI32(rec, BOXREC_FRAME)) j["frame"] = FixedToJson(RecGetI32(rec, BOXREC_FRAME));
  if (item.layer) j["layer"] = item.layer;
  if (!item.data.empty()) j["data"] = DataToJson(item.data);
  if (!item.altData.empty()) j["altData"] = DataToJson(item.altData);
  if (item.hyperlink) j["hyperlink"] = item.hyperlink;
  switch (item.Kind()) {
    case BOXKIND_TEXT:
      // A single column is the loader's default.
      if (rec[BOXREC_COLUMNS] != 1) j["columns"] = rec[BOXREC_COLUMNS];
      if (RecGetI32(rec, BOXREC_GUTTER)) j["gutter"] = FixedToJson(RecGetI32(rec, BOXREC_GUTTER));
      // All four insets are written when one of them is set, in the order top, left, bottom,
      // right.
      if (RecGetI32(rec, BOXREC_INSET_TOP) || RecGetI32(rec, BOXREC_INSET_LEFT) ||
          RecGetI32(rec, BOXREC_INSET_BOTTOM) || RecGetI32(rec, BOXREC_INSET_RIGHT))
        j["insets"] = RectToJson({RecGetI32(rec, BOXREC_INSET_TOP), RecGetI32(rec, BOXREC_INSET_LEFT),
                                  RecGetI32(rec, BOXREC_INSET_BOTTOM), RecGetI32(rec, BOXREC_INSET_RIGHT)});
      if (rec[BOXREC_TEXT_FLAGS] & kAutoTextBoxBit) j["auto"] = true;
      if (rec[BOXREC_VERTICAL_ALIGN]) j["valign"] = rec[BOXREC_VERTICAL_ALIGN];
      break;
    case BOXKIND_PICTURE: {
      const Picture& p = item.picture;
      if (p.present) {
        json jp;
        if (!p.path.empty()) jp["path"] = p.path;
        if (p.fileType) jp["type"] = TagName(p.fileType);
        jp["bounds"] = RectToJson(p.bounds);
        if (p.empty) jp["empty"] = true;
        Picture d;
        if (p.matrix != d.matrix) {
          json m = json::array();
          for (Fixed f : p.matrix) m.push_back(FixedToJson(f));
          jp["matrix"] = m;
        }
        j["picture"] = jp;
      }
      // Scale, offset and import are written even without a picture, since they belong to the box
      // record and not to the picture.
      Fixed sa = RecGetI32(rec, BOXREC_SCALE_ACROSS), sd = RecGetI32(rec, BOXREC_SCALE_DOWN);
      if (sa != kFixedOne || sd != kFixedOne) j["scale"] = {FixedToJson(sa), FixedToJson(sd)};
      Fixed oa = RecGetI32(rec, BOXREC_OFFSET_ACROSS), od = RecGetI32(rec, BOXREC_OFFSET_DOWN);
      if (oa || od) j["offset"] = {FixedToJson(oa), FixedToJson(od)};
      if (rec[BOXREC_IMPORT_MODE] || rec[BOXREC_IMPORT_FLAG] || rec[BOXREC_IMPORT_DEPTH])
        j["import"] = {rec[BOXREC_IMPORT_MODE], rec[BOXREC_IMPORT_FLAG], rec[BOXREC_IMPORT_DEPTH]};
      break;
    }
    case BOXKIND_GROUP: {
      // Members are written whole inside their group; ids whose item is gone are passed over.
      json members = json::array();
      for (HostItem m : item.members)
        if (const Item* it = FindItem(m)) members.push_back(ItemToJson(*it));
      j["items"] = members;
      break;
    }
    case BOXKIND_TABLE: {
      j["rows"] = item.rows;
      j["columns"] = item.columns;
      // The cells go out in the order of the member list, which the loader fills row by row.
      json cells = json::array();
      for (HostItem m : item.members)
        if (const Item* it = FindItem(m)) cells.push_back(ItemToJson(*it));
      j["cells"] = cells;
      break;
    }
  }
  return j;
}

json SpreadToJson(const Spread& sp) {
  json pages = json::array(), items = json::array();
  for (auto& p : sp.pages) {
    json jp = {{"rect", RectToJson(p.rect)}};
    if (p.master) jp["master"] = p.master;
    pages.push_back(jp);
  }
  for (HostItem id : sp.items)
    if (const Item* it = FindItem(id)) items.push_back(ItemToJson(*it));
  return {{"pages", pages}, {"items", items}};
}

// What one load carries from item to item: names are unique over the whole document, so byName
// serves chains, anchors and the current box alike.
struct Loader {
  Document& doc;
  std::map<std::string, HostItem> byName;
  std::set<HostItem> anchorable;  // the items of the stories' anchored lists

  // The pages and items of spread number (a master page's for a negative
  // one); a document spread must list its pages.
  void LoadSpread(const json& j, int16_t number, bool pagesRequired) {
    AsObject(j);
    ForList(j, "pages", pagesRequired, [&](const json& jp) {
      Page p;
      p.rect = Required(AsObject(jp), "rect", AsFixedList<4>);
      p.master = IntField<int16_t>(jp, "master", 0);
      // The spread must already be in the document under this number; LoadDocument adds it before
      // calling. The first master page is -1, the first document spread 1.
      SpreadNumbered(doc, number)->pages.push_back(p);
    });
    ForList(j, "items", false, [&](const json& ji) {
      // Only the outermost items are listed in the spread; what they hold is reached through their
      // members.
      HostItem id = LoadItem(ji, number, 0, 0).id;
      SpreadNumbered(doc, number)->items.push_back(id);
    });
  }

  // An item and, for groups and tables, what it holds; depth is the
  // number of groups and tables around it.
  Item& LoadItem(const json& j, int16_t spread, HostItem parent, int depth) {
    AsObject(j);
    // Keeps the recursion bounded on documents nested without end. An outermost item has depth 0.
    if (depth > kMaxNesting) throw LoadError("groups and tables nest more than " + std::to_string(kMaxNesting) + " deep");
    Item& item = NewItem(doc, Required(j, "kind", [](const json& v) { return KindFromName(AsString(v)); }));
    // The default name comes from the number of items so far. It can meet a name given in the
    // document, which is then refused like any other duplicate.
    item.name = "item" + std::to_string(doc.items.size());
    item.name = StringField(j, "name", item.name);
    if (byName.count(item.name)) throw LoadError("two items are named " + Quote(item.name));
    // Entered before the members are loaded, so a member cannot take its group's name.
    byName[item.name] = item.id;
    item.spread = spread;
    item.parent = parent;
    uint8_t* rec = item.rec.data();
    if (const json* rect = Field(j, "rect")) SetItemRect(item, Within("rect", [&] { return AsFixedList<4>(*rect); }));
    if (BoolField(j, "hidden", false)) rec[BOXREC_FLAGS] |= kBoxHiddenBit;
    RecPutI32(rec, BOXREC_FRAME, FixedField(j, "frame", 0));
    item.layer = IntField<int32_t>(j, "layer", 0);
    // Layers are numbered from 0 and must be loaded before any item.
    if (item.layer < 0 || item.layer >= (int32_t)doc.layers.size())
      throw LoadError("item " + Quote(item.name) + " names no layer");
    item.data = Optional(j, "data", DataByTag{}, DataFromJson);
    item.altData = Optional(j, "altData", DataByTag{}, DataFromJson);
    item.hyperlink = IntField<int32_t>(j, "hyperlink", 0);
    // 0 means no hyperlink; the list has to be loaded by now.
    if (item.hyperlink && !FindHyperlink(doc, item.hyperlink))
      throw LoadError("item " + Quote(item.name) + " names no hyperlink");
    // Members are new items of the document, so from here on the item is found again by its id
    // instead of relying on the reference across those calls.
    HostItem id = item.id;
    switch (item.Kind()) {
      case BOXKIND_TEXT:
        // 0 is accepted here; the composer counts it as one column.
        rec[BOXREC_COLUMNS] = IntField<uint8_t>(j, "columns", 1);
        RecPutI32(rec, BOXREC_GUTTER, FixedField(j, "gutter", 0));
        if (const json* insets = Field(j, "insets")) {
          auto in = Within("insets", [&] { return AsFixedList<4>(*insets); });
          RecPutI32(rec, BOXREC_INSET_TOP, in[0]);
          RecPutI32(rec, BOXREC_INSET_LEFT, in[1]);
          RecPutI32(rec, BOXREC_INSET_BOTTOM, in[2]);
          RecPutI32(rec, BOXREC_INSET_RIGHT, in[3]);
        }
        if (BoolField(j, "auto", false)) rec[BOXREC_TEXT_FLAGS] |= kAutoTextBoxBit;
        rec[BOXREC_VERTICAL_ALIGN] = IntField<uint8_t>(j, "valign", 0);
        break;
      case BOXKIND_PICTURE: {
        // Without this field the box stays a picture box with no picture in it.
        if (const json* picture = Field(j, "picture")) Within("picture", [&] { LoadPicture(item.picture, *picture); });
        if (const json* scale = Field(j, "scale")) {
          auto sc = Within("scale", [&] { return AsFixedList<2>(*scale); });
          RecPutI32(rec, BOXREC_SCALE_ACROSS, sc[0]);
          RecPutI32(rec, BOXREC_SCALE_DOWN, sc[1]);
        }
        if (const json* offset = Field(j, "offset")) {
          auto off = Within("offset", [&] { return AsFixedList<2>(*offset); });
          RecPutI32(rec, BOXREC_OFFSET_ACROSS, off[0]);
          RecPutI32(rec, BOXREC_OFFSET_DOWN, off[1]);
        }
        if (const json* import = Field(j, "import"))
          Within("import", [&] {
            if (!import->is_array() || import->size() != 3) throw LoadError("must be a list of three bytes");
            int k = 0;
            // The list's order is mode, flag, depth, the same as in ItemToJson.
            for (int off : {BOXREC_IMPORT_MODE, BOXREC_IMPORT_FLAG, BOXREC_IMPORT_DEPTH}) {
              rec[off] = Within("[" + std::to_string(k) + "]", [&] { return AsInt<uint8_t>((*import)[k]); });
              k++;
            }
          });
        break;
      }
      case BOXKIND_GROUP:
        ForList(j, "items", true, [&](const json& jm) {
          HostItem m = LoadItem(jm, spread, id, depth + 1).id;
          FindItem(id)->members.push_back(m);
        });
        break;
      case BOXKIND_TABLE: {
        int32_t rows = Required(j, "rows", [](const json& v) { return (int32_t)AsWhole(v, 1, INT32_MAX); });
        int32_t columns = Required(j, "columns", [](const json& v) { return (int32_t)AsWhole(v, 1, INT32_MAX); });
        const json& cells = Required(j, "cells", [](const json& v) -> const json& { return AsArray(v); });
        // Multiplied in 64 bits: 65536 rows by 65536 columns would not fit in 32.
        if ((int64_t)cells.size() != (int64_t)rows * columns)
          throw LoadError("table " + Quote(FindItem(id)->name) + " needs rows x columns cells");
        int32_t k = 0;
        ForList(j, "cells", true, [&](const json& jc) {
          // A cell belongs to its table through table, row and column, and its parent is 0, unlike
          // a group's member.
          Item& cell = LoadItem(jc, spread, 0, depth + 1);
          // Tested after the cell is loaded, so a refused cell is already in the document; the
          // caller closes that document whole.
          if (cell.Kind() != BOXKIND_TEXT && cell.Kind() != BOXKIND_PICTURE)
            throw LoadError("a table cell is a text or picture box");
          cell.table = id;
          // Cells come row by row: in a table of three columns, cell 4 is row 1, column 1,
          // counting from 0.
          cell.row = k / columns;
          cell.column = k % columns;
          k++;
          FindItem(id)->members.push_back(cell.id);
        });
        Item& table = *FindItem(id);
        table.rows = rows;
        table.columns = columns;
        break;
      }
    }
    return *FindItem(id);
  }

  static void LoadPicture(Picture& p, const json& jp) {
    AsObject(jp);
    // The object being there makes the picture present; its path and type may be missing, its
    // bounds may not.
    p.present = true;
    p.path = StringField(jp, "path");
    p.fileType = Optional(jp, "type", (FourCharCode)0, [](const json& v) { return TagFromName(AsString(v)); });
    p.bounds = Required(jp, "bounds", AsFixedList<4>);
    p.empty = BoolField(jp, "empty", false);
    if (const json* matrix = Field(jp, "matrix")) p.matrix = Within("matrix", [&] { return AsFixedList<6>(*matrix); });
  }

  HostItem Named(const std::string& name) {
    auto it = byName.find(name);
    if (it == byName.end()) throw LoadError("no item is named " + Quote(name));
    return it->second;
  }

  // Plain text gathers in pending and goes into the story in runs of one attribute set. Escapes
  // add markers, anchors and page numbers, or switch the set for what follows.
  void LoadStoryText(Story& story, const std::string& utf8) {
    std::u16string text = FromUtf8(utf8);
    int32_t attr = 0;
    std::u16string pending;
    auto flush = [&] {
      AppendText(doc, story, pending, attr);
      pending.clear();
    };
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] != u'{') {
        pending += text[i];
        continue;
      }
      // Two opening braces stand for one. A closing brace outside an escape is plain text.
      if (i + 1 < text.size() && text[i + 1] == u'{') {
        pending += u'{';
        i++;
        continue;
      }
      // Looks for the closing brace outside quotes, so a font name may contain one. Inside quotes
      // a backslash skips the next character, which keeps \" from ending the quotes.
      size_t close = i + 1;
      bool quoted = false;
      for (; close < text.size(); close++) {
        if (text[close] == u'"') quoted = !quoted;
        else if (text[close] == u'\\' && quoted) close++;
        else if (text[close] == u'}' && !quoted) break;
      }
      if (close >= text.size()) throw LoadError("unterminated { in story text");
      std::string body = ToUtf8(text.substr(i + 1, close - i - 1));
      i = close;
      // The word ends at the first space and the rest keeps further spaces, which may be part of a
      // marker's data.
      std::string word = body.substr(0, body.find(' '));
      std::string rest = body.size() > word.size() ? body.substr(word.size() + 1) : "";
      // Text gathered so far must go in before the escape acts, both for its place and for the
      // attributes it was read under.
      flush();
      // The short form has no data; a link start with data is written as {marker ...}.
      if (word == "link" && rest.empty()) {
        AppendMarker(story, kLinkStart, {}, attr);
      } else if (word == "/link") {
        AppendMarker(story, kLinkEnd, BytesFromNotation(rest), attr);
      } else if (word == "marker") {
        std::string kind = rest.substr(0, rest.find(' '));
        std::string data = rest.size() > kind.size() ? rest.substr(kind.size() + 1) : "";
        AppendMarker(story, TagFromName(kind), BytesFromNotation(data), attr);
      } else if (word == "anchor") {
        HostItem item = Named(rest);
        // A spread's item in text would stand in two places.
        if (!anchorable.count(item)) throw LoadError("item " + Quote(rest) + " is in no anchored list");
        // Together with the check at the end of LoadDocument this lets each listed item stand in
        // exactly one place in the text.
        if (FindItem(item)->anchorStory) throw LoadError("item " + Quote(rest) + " is anchored twice");
        AppendAnchor(story, item, attr);
      } else if (word == "page") {
        // Only this one character gets the page kind. attr itself is unchanged, so the text after
        // it goes on with the plain set. Without a number the kind is 6.
        CharAttrs a = doc.attrTable[attr];
        a.pageKind = rest.empty() ? 6 : (int32_t)WholeOfText("{page}", rest, 10, 1, INT16_MAX);
        AppendText(doc, story, std::u16string(1, kPageCharUnit), InternAttrs(doc, a));
      } else if (word == "c") {
        // Starts from the defaults and not from the set in force, so attributes that should go on
        // have to be named again.
        attr = InternAttrs(doc, ParseAttrs(rest));
      } else if (word == "u") {
        if (rest.size() > 4) throw LoadError("{u} needs one to four hex digits, not " + Quote(rest));
        // One UTF-16 unit, lone surrogates included, which could not be written as UTF-8 text.
        pending += (char16_t)WholeOfText("{u}", rest, 16, 0, 0xFFFF);
      } else {
        throw LoadError("unknown story escape " + Quote("{" + body + "}"));
      }
    }
    flush();
  }
};

json StyleToJson(const StyleSheet& s, bool tabs) {
  json j = {{"id", s.id}, {"name", s.name}};
  std::string hex = HexOf(s.record);
  // A record of nothing but zero bytes is left out; the loader makes the same one for a missing
  // field.
  if (!hex.empty()) j["record"] = hex;
  if (tabs && !s.tabs.empty()) j["tabs"] = TabsToJson(s.tabs);
  return j;
}

std::vector<StyleSheet> StylesFromJson(const json& j, size_t size) {
  std::vector<StyleSheet> out;
  ForEntries(j, [&](const json& js) {
    StyleSheet s;
    s.id = Required(AsObject(js), "id", AsInt<int32_t>);
    s.name = StringField(js, "name");
    // The record always has the size of its kind of style, shorter hex being filled with zeros.
    s.record = Optional(js, "record", std::vector<uint8_t>(size, 0),
                        [&](const json& v) { return BytesOfHex(AsString(v), size); });
    s.tabs = Optional(js, "tabs", std::vector<TabStop>{}, TabsFromJson);
    out.push_back(std::move(s));
  });
  return out;
}

bool TrivialStory(const Story& s) {
  // An empty story of one box need not be written, because the loader makes one for each text box
  // that is in no chain.
  return s.units.empty() && s.chain.size() <= 1 && s.selStart == 0 && s.selEnd == 0 && s.index.empty() &&
         s.paras.size() == 1 && s.paras[0] == ParaAttrs{};
}

json DocumentToJson(const Document& doc) {
  // The library's object keeps its keys sorted, so the order of the assignments here does not show
  // in the dump.
  json j;
  j["name"] = doc.name;
  if (!doc.file.empty()) j["file"] = doc.file;
  if (doc.firstPageIndex != 1) j["firstPageIndex"] = doc.firstPageIndex;
  if (!doc.pageNumberTexts.empty()) j["pageNumberTexts"] = doc.pageNumberTexts;
  // Left out when there is just the plain layer named "Default"; a document without the field
  // keeps the layers NewDocument gave it.
  if (doc.layers.size() != 1 || doc.layers[0].name != "Default" || !doc.layers[0].visible ||
      doc.layers[0].flagged || doc.layers[0].locked || doc.layers[0].colour) {
    json layers = json::array();
    for (auto& l : doc.layers) {
      json jl = {{"name", l.name}};
      if (!l.visible) jl["visible"] = false;
      if (l.flagged) jl["flagged"] = true;
      if (l.locked) jl["locked"] = true;
      if (l.colour) jl["colour"] = l.colour;
      layers.push_back(jl);
    }
    j["layers"] = layers;
  }
  if (!doc.colours.empty()) {
    json colours = json::array();
    for (auto& c : doc.colours) colours.push_back({{"name", c.name}, {"value", c.value}});
    j["colours"] = colours;
  }
  if (!doc.fonts.empty()) j["fonts"] = doc.fonts;
  // Leaves out empty lists. Only paragraph styles pass true and so write their tabs.
  auto styles = [&](const char* key, const std::vector<StyleSheet>& list, bool tabs) {
    if (list.empty()) return;
    json a = json::array();
    for (auto& s : list) a.push_back(StyleToJson(s, tabs));
    j[key] = a;
  };
  styles("charStyles", doc.charStyles, false);
  styles("paraStyles", doc.paraStyles, true);
  styles("hyphJusts", doc.hyphJusts, false);
  styles("lineStyles", doc.lineStyles, false);
  if (!doc.data.empty()) j["data"] = DataToJson(doc.data);
  if (!doc.hyperlinks.empty()) j["hyperlinks"] = HyperlinksToJson(doc.hyperlinks);
  if (!doc.textAnchors.empty()) {
    json a = json::array();
    for (auto& t : doc.textAnchors) a.push_back({{"id", t.id}, {"name", ToUtf8(t.name)}});
    j["textAnchors"] = a;
  }
  if (!doc.masters.empty()) {
    json masters = json::array();
    for (auto& m : doc.masters) {
      json jm = {{"name", m.name}};
      if (!m.altName.empty()) jm["altName"] = m.altName;
      if (!m.spread.pages.empty() || !m.spread.items.empty()) {
        // Pages and items stand in the master page's own object, where LoadSpread reads them.
        json sp = SpreadToJson(m.spread);
        jm["pages"] = sp["pages"];
        jm["items"] = sp["items"];
      }
      masters.push_back(jm);
    }
    j["masters"] = masters;
  }
  json spreads = json::array();
  for (auto& sp : doc.spreads) spreads.push_back(SpreadToJson(sp));
  j["spreads"] = spreads;
  json stories = json::array();
  for (HostStory id : doc.stories) {
    const Story* s = FindStory(id);
    if (!s || TrivialStory(*s)) continue;
    json js;
    json chain = json::array();
    for (HostItem b : s->chain)
      if (const Item* it = FindItem(b)) chain.push_back(it->name);
    js["chain"] = chain;
    js["text"] = StoryNotation(id);
    if (!s->index.empty()) js["index"] = IndexToJson(s->index);
    // Anchored items stand in no spread's list, so the story carries them; its text refers to them
    // by name.
    if (!s->anchors.empty()) {
      json anchored = json::array();
      for (auto& a : s->anchors)
        if (const Item* it = FindItem(a.second)) anchored.push_back(ItemToJson(*it));
      js["anchored"] = anchored;
    }
    // The loader wants one entry per paragraph, so one paragraph that is not plain makes all of
    // them be written.
    bool plain = true;
    for (auto& p : s->paras) plain = plain && p == ParaAttrs{};
    if (!plain) {
      json paras = json::array();
      for (auto& p : s->paras) paras.push_back(ParaToJson(p));
      js["paragraphs"] = paras;
    }
    if (s->selStart || s->selEnd) js["selection"] = {s->selStart, s->selEnd};
    stories.push_back(js);
  }
  if (!stories.empty()) j["stories"] = stories;
  // The current box is shared by all documents, so it is written only when it belongs to this one.
  if (const Item* box = FindItem(CurrentBox()); box && box->doc == doc.id) j["currentBox"] = box->name;
  return j;
}

// The order of the steps matters: items refer to layers and hyperlinks, and stories to items, so
// each is loaded before what names it. On an error the half-filled document is left to the caller.
void LoadDocument(Document& doc, const json& j) {
  Loader loader{doc, {}, {}};
  doc.file = StringField(j, "file");
  doc.firstPageIndex = IntField<int16_t>(j, "firstPageIndex", 1);
  doc.pageNumberTexts = Optional(j, "pageNumberTexts", std::vector<std::string>{}, AsStringList);
  if (Field(j, "layers")) {
    // The listed layers take the place of the ones a new document starts with.
    doc.layers.clear();
    ForList(j, "layers", false, [&](const json& jl) {
      AsObject(jl);
      doc.layers.push_back({Required(jl, "name", AsString), BoolField(jl, "visible", true),
                            BoolField(jl, "flagged", false), BoolField(jl, "locked", false),
                            IntField<uint32_t>(jl, "colour", 0)});
    });
    if (doc.layers.empty()) throw LoadError("a document has at least one layer");
  }
  ForList(j, "colours", false, [&](const json& jc) {
    doc.colours.push_back({Required(AsObject(jc), "name", AsString), StringField(jc, "value")});
  });
  doc.fonts = Optional(j, "fonts", std::vector<std::string>{}, AsStringList);
  auto styles = [&](const char* key, size_t size) {
    return Optional(j, key, std::vector<StyleSheet>{}, [&](const json& v) { return StylesFromJson(v, size); });
  };
  doc.charStyles = styles("charStyles", kCharStyleRecordSize);
  doc.paraStyles = styles("paraStyles", kParaStyleRecordSize);
  doc.hyphJusts = styles("hyphJusts", kHyphJustRecordSize);
  // Line styles have no record here, so a size of 0 refuses any bytes given for one.
  doc.lineStyles = styles("lineStyles", 0);
  doc.data = Optional(j, "data", DataByTag{}, DataFromJson);
  ForNumbered(j, "hyperlinks", [&](const json& jh, int32_t id) {
    Hyperlink h{id, ShortText(jh, "name"), ShortText(jh, "target"), IntField<int16_t>(jh, "page", -1)};
    // -1 stands for no page. A page together with a target is refused, as is a number below -1.
    if (h.page < -1 || (h.page >= 0 && !h.target.empty())) throw LoadError("a hyperlink has a target or a page");
    doc.hyperlinks.push_back(h);
  });
  ForNumbered(j, "textAnchors",
              [&](const json& ja, int32_t id) { doc.textAnchors.push_back({id, ShortText(ja, "name")}); });
  ForList(j, "masters", false, [&](const json& jm) {
    // Numbers are 16-bit and signed, and master pages use the negative half: at most 32767,
    // numbered -1 to -32767.
    if (doc.masters.size() >= 0x7FFF) throw LoadError("too many master pages");
    doc.masters.push_back({Required(AsObject(jm), "name", AsString), StringField(jm, "altName"), {}});
    // The size after the push gives the number, so SpreadNumbered finds the page just added.
    loader.LoadSpread(jm, -(int16_t)doc.masters.size(), false);
  });
  ForList(j, "spreads", true, [&](const json& js) {
    if (doc.spreads.size() >= 0x7FFF) throw LoadError("too many spreads");
    doc.spreads.emplace_back();
    loader.LoadSpread(js, (int16_t)doc.spreads.size(), true);
  });
  // Anchored items first: a story's text may anchor an item another story's chain names.
  ForList(j, "stories", false, [&](const json& js) {
    ForList(AsObject(js), "anchored", false,
            [&](const json& ji) { loader.anchorable.insert(loader.LoadItem(ji, 0, 0, 0).id); });
  });
  ForList(j, "stories", false, [&](const json& js) {
    Story& story = NewStory(doc);
    ForList(js, "chain", true, [&](const json& jb) {
      Item* box = FindItem(loader.Named(AsString(jb)));
      if (!box->IsText()) throw LoadError("story chain names " + Quote(box->name) + ", no text box");
      // A box shows one story. This also catches a box named twice in the same chain.
      if (box->story) throw LoadError("text box " + Quote(box->name) + " is in two chains");
      box->story = story.id;
      story.chain.push_back(box->id);
    });
    std::string text = StringField(js, "text");
    // The text comes first, because it makes the paragraphs and the length that the fields below
    // are checked against.
    Within("text", [&] { loader.LoadStoryText(story, text); });
    if (const json* index = Field(js, "index"))
      Within("index", [&] { story.index = IndexFromJson(*index); });
    if (const json* paras = Field(js, "paragraphs"))
      Within("paragraphs", [&] {
        // Must match the paragraphs the text made, so the writes to story.paras below stay within
        // it.
        if (!paras->is_array() || paras->size() != story.paras.size())
          throw LoadError("a story needs a list of one entry per paragraph");
        size_t k = 0;
        ForEntries(*paras, [&](const json& jp) { story.paras[k++] = ParaFromJson(jp); });
      });
    if (const json* sel = Field(js, "selection"))
      Within("selection", [&] {
        if (!sel->is_array() || sel->size() != 2) throw LoadError("must be a list of a start and an end");
        story.selStart = Within("[0]", [&] { return AsInt<int32_t>((*sel)[0]); });
        story.selEnd = Within("[1]", [&] { return AsInt<int32_t>((*sel)[1]); });
        // Start and end may be equal, and the end may be the story's length, just after its last
        // character.
        if (story.selStart < 0 || story.selEnd < story.selStart || story.selEnd > story.Length())
          throw LoadError("a story's selection lies outside it");
      });
  });
  // An item in no text would be in the document but be reached from nowhere, and a dump would lose
  // it.
  for (HostItem id : loader.anchorable)
    if (!FindItem(id)->anchorStory)
      throw LoadError("item " + Quote(FindItem(id)->name) + " of an anchored list stands in no story's text");
  // Gives each text box left without a chain an empty story of its own, cells and anchored boxes
  // included. The loop runs over a copy of the list, so it does not depend on what NewStory does
  // to the document.
  for (HostItem id : std::vector<HostItem>(doc.items)) {
    Item* item = FindItem(id);
    if (!item->IsText() || item->story) continue;
    Story& story = NewStory(doc);
    story.chain.push_back(id);
    FindItem(id)->story = story.id;
  }
  // Done last, so a document refused for another fault has not changed the current box.
  if (const json* box = Field(j, "currentBox"))
    SetCurrentBoxId(Within("currentBox", [&] { return loader.Named(AsString(*box)); }));
}

}  // namespace

std::string DataNotation(const uint8_t* bytes, size_t n) { return BytesNotation(bytes, n); }

// Writes what LoadStoryText reads, for whole stories; an unknown story gives an empty string.
std::string StoryNotation(HostStory id) {
  const Story* s = FindStory(id);
  const Document* doc = s ? FindDocument(s->doc) : nullptr;
  if (!doc) return "";
  std::string out;
  // The loader starts each text on entry 0 of the attribute table; here it is taken as the
  // defaults, so plain text begins without a {c}.
  CharAttrs current;
  for (int32_t i = 0; i < s->Length(); i++) {
    CharAttrs a = AttrsAt(*doc, *s, i);
    int32_t pageKind = a.pageKind;
    // The page kind shows in {page} and is cleared before comparing, so a page number in plain
    // text does not put a {c} on both of its sides.
    a.pageKind = 0;
    if (!(a == current)) {
      out += AttrsNotation(a);
      current = a;
    }
    char16_t u = s->units[i];
    switch (s->kinds[i]) {
      case POS_CHAR:
        if (pageKind) out += pageKind == 6 ? "{page}" : "{page " + std::to_string(pageKind) + "}";
        else if (u == u'{') out += "{{";
        else if (u >= 0xD800 && u < 0xDC00 && i + 1 < s->Length() && s->kinds[i + 1] == POS_CHAR &&
                 s->units[i + 1] >= 0xDC00 && s->units[i + 1] < 0xE000) {
          // A surrogate pair has to be converted in one piece, since each half alone would become
          // U+FFFD. The second unit is skipped.
          out += ToUtf8(s->units.substr(i, 2));
          i++;
        } else if ((u >= 0xD800 && u < 0xE000) || u == u'\u200B') {  // the spacer of links is invisible otherwise
          char hex[16];
          // Lone surrogates are kept as {u D800} and the like, for UTF-8 cannot hold them.
          std::snprintf(hex, sizeof hex, "{u %04X}", u);
          out += hex;
        } else {
          out += ToUtf8(std::u16string(1, u));
        }
        break;
      case POS_MARKER: {
        const Marker* m = MarkerAt(*s, i);
        std::vector<uint8_t> data;
        // A marker's data follows it in the story, one byte to a unit.
        for (int32_t k = 1; m && k <= m->dataLength; k++) data.push_back((uint8_t)s->units[i + k]);
        std::string bytes = BytesNotation(data.data(), data.size());
        FourCharCode kind = m ? m->kind : 0;
        // The short form is used only without data, because LoadStoryText reads nothing after
        // {link}.
        if (kind == kLinkStart && data.empty()) out += "{link}";
        else if (kind == kLinkEnd) out += data.empty() ? "{/link}" : "{/link " + bytes + "}";
        else out += "{marker " + TagName(kind) + (data.empty() ? "" : " " + bytes) + "}";
        // Steps over the data units; the loop itself steps over the marker.
        i += m ? m->dataLength : 0;
        break;
      }
      case POS_ANCHOR:
        for (auto& a2 : s->anchors)
          if (a2.first == i)
            if (const Item* it = FindItem(a2.second)) out += "{anchor " + it->name + "}";
        break;
      default:
        break;
    }
  }
  return out;
}

// Either the whole document loads or none stays open: errors come back as text with kNoDocument,
// and error may be null.
HostDocument LoadDocumentJson(const std::string& text, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return kNoDocument;
  };
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    // The parser's message ends in the token it read, which may be the rest
    // of a cut-off file.
    std::string what = e.what();
    // Drops the library's own "[json.exception...]" prefix, of which the first 16 characters are
    // fixed and the rest up to "] " varies.
    if (what.compare(0, 16, "[json.exception.") == 0 && what.find("] ") != std::string::npos)
      what = what.substr(what.find("] ") + 2);
    return refuse("not JSON: " + Excerpt(what, 160));
  }
  if (!j.is_object()) return refuse("a document is a JSON object");
  HostDocument id = kNoDocument;
  try {
    Document& doc = NewDocument(StringField(j, "name", "Untitled"));
    // Set as soon as the document exists. Until then, as when the name is not a string, id is
    // still kNoDocument.
    id = doc.id;
    LoadDocument(doc, j);
    return id;
  } catch (const LoadError& e) {
    // Closes the half-loaded document, with the items and stories made so far, before reporting
    // the fault with its path.
    CloseDocument(id);
    return refuse(e.Text());
  } catch (const std::exception& e) {  // out of memory
    CloseDocument(id);
    return refuse(Excerpt(e.what(), 160));
  }
}

std::string DumpDocumentJson(HostDocument id) {
  const Document* doc = FindDocument(id);
  if (!doc) return "";
  // The library refuses to dump strings that are not UTF-8; data bytes meet that because
  // BytesNotation escapes all but printable ASCII.
  return DocumentToJson(*doc).dump(2) + "\n";
}

}  // namespace vyhost::doc
