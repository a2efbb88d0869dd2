// Loading documents from JSON and dumping them back. Defaults are left out
// of a dump, so a dump is the canonical form of what it describes.
#include "host/document/document_json.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "host/document/model.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost::doc {
namespace {

using nlohmann::json;

constexpr FourCharCode kLinkStart = 0x41495044;  // "DPIA"
constexpr FourCharCode kLinkEnd = 0x41495024;    // "$PIA"
constexpr char16_t kPageCharUnit = u'#';

struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- small conversions -------------------------------------------------------

// Whole points are written as integers, the rest as the exact binary fraction.
json FixedToJson(Fixed f) {
  if (f % kFixedOne == 0) return f / kFixedOne;
  return f / 65536.0;
}
Fixed FixedFromJson(const json& j) { return (Fixed)std::llround(j.get<double>() * 65536.0); }

json RectToJson(const std::array<Fixed, 4>& r) {
  return json::array({FixedToJson(r[0]), FixedToJson(r[1]), FixedToJson(r[2]), FixedToJson(r[3])});
}
std::array<Fixed, 4> RectFromJson(const json& j) {
  if (!j.is_array() || j.size() != 4) throw LoadError("a rectangle needs four numbers");
  return {FixedFromJson(j[0]), FixedFromJson(j[1]), FixedFromJson(j[2]), FixedFromJson(j[3])};
}

std::string BytesNotation(const uint8_t* bytes, size_t n) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < n; i++) {
    uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '{' && b != '}') {
      out += (char)b;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::vector<uint8_t> BytesFromNotation(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      out.push_back((uint8_t)s[i]);
      continue;
    }
    if (i + 3 >= s.size() || s[i + 1] != 'x' || !isxdigit((unsigned char)s[i + 2]) ||
        !isxdigit((unsigned char)s[i + 3]))
      throw LoadError("a byte escape needs \\x and two hex digits");
    out.push_back((uint8_t)std::stoi(s.substr(i + 2, 2), nullptr, 16));
    i += 3;
  }
  return out;
}

std::string TagName(FourCharCode tag) {
  std::string s;
  for (int k = 0; k < 4; k++) {
    char c = (char)((tag >> (8 * k)) & 0xFF);
    if (c <= 0x20 || c >= 0x7F || c == '{' || c == '}' || c == '\\') {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", tag);
      return hex;
    }
    s += c;
  }
  return s;
}

FourCharCode TagFromName(const std::string& s) {
  if (s.size() == 10 && s.compare(0, 2, "0x") == 0) return (FourCharCode)std::stoul(s.substr(2), nullptr, 16);
  if (s.size() != 4) throw LoadError("a four-character tag needs four characters: " + s);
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
  for (auto& entry : j.items()) data[TagFromName(entry.key())] = BytesFromNotation(entry.value().get<std::string>());
  return data;
}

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
  if (s.size() % 2 || s.size() / 2 > size) throw LoadError("a record's hex bytes do not fit it");
  std::vector<uint8_t> out(size, 0);
  for (size_t i = 0; i < s.size(); i += 2) out[i / 2] = (uint8_t)std::stoi(s.substr(i, 2), nullptr, 16);
  return out;
}

// ---- attributes ---------------------------------------------------------------

std::string QuoteValue(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The attributes tagged text sets besides the basic ones.
std::string TextAttrsNotation(const CharAttrs& a) {
  CharAttrs d;
  std::string out;
  if (a.vertical != d.vertical) out += " vertical=1";
  if (a.shade != d.shade) out += " shade=" + NumberText(a.shade / 65536.0);
  if (a.kern != d.kern) out += " kern=" + NumberText(a.kern / 65536.0);
  if (a.track != d.track) out += " track=" + NumberText(a.track / 65536.0);
  if (a.shift != d.shift) out += " shift=" + NumberText(a.shift / 65536.0);
  if (a.value3 != d.value3) out += " value3=" + std::to_string(a.value3);
  return out;
}

bool ApplyTextAttrKey(CharAttrs& a, const std::string& key, const std::string& value) {
  auto fixed = [&] { return (Fixed)std::llround(std::stod(value) * 65536.0); };
  if (key == "vertical") a.vertical = std::stoi(value) != 0;
  else if (key == "shade") a.shade = fixed();
  else if (key == "kern") a.kern = fixed();
  else if (key == "track") a.track = fixed();
  else if (key == "shift") a.shift = fixed();
  else if (key == "value3") a.value3 = std::stoi(value);
  else return false;
  return true;
}

std::string AttrsNotation(const CharAttrs& a) {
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

void ApplyAttrKey(CharAttrs& a, const std::string& key, const std::string& value) {
  try {
    if (key == "font") a.font = value;
    else if (key == "size") a.size = (Fixed)std::llround(std::stod(value) * 65536.0);
    else if (key == "hscale") a.hscale = (Fixed)std::llround(std::stod(value) * 65536.0);
    else if (key == "face") a.face = std::stoi(value);
    else if (key == "colour") a.colour = value;
    else if (key == "style") a.style = std::stoi(value);
    else if (ApplyTextAttrKey(a, key, value)) {}
    else throw LoadError("unknown character attribute " + key);
  } catch (const std::logic_error&) {
    throw LoadError("bad value for character attribute " + key);
  }
}

CharAttrs ParseAttrs(const std::string& body) {
  CharAttrs a;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && body[i] == ' ') i++;
    if (i >= body.size()) break;
    size_t eq = body.find('=', i);
    if (eq == std::string::npos) throw LoadError("a character attribute needs key=value");
    std::string key = body.substr(i, eq - i), value;
    i = eq + 1;
    if (i < body.size() && body[i] == '"') {
      for (i++; i < body.size() && body[i] != '"'; i++) {
        if (body[i] == '\\' && i + 1 < body.size()) i++;
        value += body[i];
      }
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
  if (p.spaceBefore) j["spaceBefore"] = FixedToJson(p.spaceBefore);
  if (p.spaceAfter) j["spaceAfter"] = FixedToJson(p.spaceAfter);
  if (p.hj) j["hj"] = p.hj;
  if (p.keepWithNext) j["keepWithNext"] = true;
}

void TextParaFromJson(const json& j, ParaAttrs& p) {
  if (j.contains("spaceBefore")) p.spaceBefore = FixedFromJson(j["spaceBefore"]);
  if (j.contains("spaceAfter")) p.spaceAfter = FixedFromJson(j["spaceAfter"]);
  p.hj = j.value("hj", 0);
  p.keepWithNext = j.value("keepWithNext", false);
}

json IndexToJson(const std::vector<IndexEntry>& index) {
  json a = json::array();
  for (auto& e : index) {
    json je = {{"start", e.start}, {"end", e.end}, {"text", ToUtf8(e.text)}};
    if (e.level) je["level"] = e.level;
    a.push_back(je);
  }
  return a;
}

std::vector<IndexEntry> IndexFromJson(const json& j, int32_t length) {
  std::vector<IndexEntry> out;
  for (auto& je : j) {
    IndexEntry e;
    e.start = je.at("start").get<int32_t>();
    e.end = je.at("end").get<int32_t>();
    e.level = je.value("level", 0);
    e.text = FromUtf8(je.value("text", ""));
    if (e.start < 0 || e.end < e.start || e.end > length) throw LoadError("an index entry lies outside its story");
    out.push_back(e);
  }
  return out;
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
  for (auto& jt : j) {
    TabStop t;
    t.position = FixedFromJson(jt.at("position"));
    t.align = jt.value("align", 0);
    t.fill = (char16_t)jt.value("fill", (int)u' ');
    tabs.push_back(t);
  }
  return tabs;
}

json TabsToJson(const std::vector<TabStop>& tabs) {
  ParaAttrs p;
  p.tabs = tabs;
  return ParaToJson(p)["tabs"];
}

ParaAttrs ParaFromJson(const json& j) {
  ParaAttrs p;
  p.style = j.value("style", 0);
  p.align = j.value("align", 0);
  if (j.contains("leading")) p.leading = FixedFromJson(j["leading"]);
  if (j.contains("leftIndent")) p.leftIndent = FixedFromJson(j["leftIndent"]);
  if (j.contains("firstIndent")) p.firstIndent = FixedFromJson(j["firstIndent"]);
  if (j.contains("rightIndent")) p.rightIndent = FixedFromJson(j["rightIndent"]);
  if (j.contains("tabs")) p.tabs = TabsFromJson(j["tabs"]);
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
  }
  return "other";
}

uint8_t KindFromName(const std::string& s) {
  if (s == "text") return BOXKIND_TEXT;
  if (s == "picture") return BOXKIND_PICTURE;
  if (s == "group") return BOXKIND_GROUP;
  if (s == "table") return BOXKIND_TABLE;
  if (s == "line") return BOXKIND_LINE;
  throw LoadError("unknown item kind " + s);
}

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
  switch (item.Kind()) {
    case BOXKIND_TEXT:
      if (rec[BOXREC_COLUMNS] != 1) j["columns"] = rec[BOXREC_COLUMNS];
      if (RecGetI32(rec, BOXREC_GUTTER)) j["gutter"] = FixedToJson(RecGetI32(rec, BOXREC_GUTTER));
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
      Fixed sa = RecGetI32(rec, BOXREC_SCALE_ACROSS), sd = RecGetI32(rec, BOXREC_SCALE_DOWN);
      if (sa != kFixedOne || sd != kFixedOne) j["scale"] = {FixedToJson(sa), FixedToJson(sd)};
      Fixed oa = RecGetI32(rec, BOXREC_OFFSET_ACROSS), od = RecGetI32(rec, BOXREC_OFFSET_DOWN);
      if (oa || od) j["offset"] = {FixedToJson(oa), FixedToJson(od)};
      if (rec[BOXREC_IMPORT_MODE] || rec[BOXREC_IMPORT_FLAG] || rec[BOXREC_IMPORT_DEPTH])
        j["import"] = {rec[BOXREC_IMPORT_MODE], rec[BOXREC_IMPORT_FLAG], rec[BOXREC_IMPORT_DEPTH]};
      break;
    }
    case BOXKIND_GROUP: {
      json members = json::array();
      for (HostItem m : item.members)
        if (const Item* it = FindItem(m)) members.push_back(ItemToJson(*it));
      j["items"] = members;
      break;
    }
    case BOXKIND_TABLE: {
      j["rows"] = item.rows;
      j["columns"] = item.columns;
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

struct Loader {
  Document& doc;
  std::map<std::string, HostItem> byName;

  // The pages and items of spread number (a master page's for a negative
  // one); a document spread must list its pages.
  void LoadSpread(const json& j, int16_t number, bool pagesRequired) {
    const json noList = json::array();
    const json& pages = pagesRequired ? j.at("pages") : j.contains("pages") ? j["pages"] : noList;
    for (auto& jp : pages) {
      Page p;
      p.rect = RectFromJson(jp.at("rect"));
      p.master = jp.value("master", (int16_t)0);
      SpreadNumbered(doc, number)->pages.push_back(p);
    }
    if (j.contains("items"))
      for (auto& ji : j["items"]) {
        HostItem id = LoadItem(ji, number, 0).id;
        SpreadNumbered(doc, number)->items.push_back(id);
      }
  }

  Item& LoadItem(const json& j, int16_t spread, HostItem parent) {
    Item& item = NewItem(doc, KindFromName(j.at("kind").get<std::string>()));
    item.name = j.value("name", "item" + std::to_string(doc.items.size()));
    if (byName.count(item.name)) throw LoadError("two items are named " + item.name);
    byName[item.name] = item.id;
    item.spread = spread;
    item.parent = parent;
    uint8_t* rec = item.rec.data();
    if (j.contains("rect")) SetItemRect(item, RectFromJson(j["rect"]));
    if (j.value("hidden", false)) rec[BOXREC_FLAGS] |= kBoxHiddenBit;
    if (j.contains("frame")) RecPutI32(rec, BOXREC_FRAME, FixedFromJson(j["frame"]));
    item.layer = j.value("layer", 0);
    if (item.layer < 0 || item.layer >= (int32_t)doc.layers.size()) throw LoadError("item " + item.name + " names no layer");
    if (j.contains("data")) item.data = DataFromJson(j["data"]);
    if (j.contains("altData")) item.altData = DataFromJson(j["altData"]);
    HostItem id = item.id;
    switch (item.Kind()) {
      case BOXKIND_TEXT:
        rec[BOXREC_COLUMNS] = (uint8_t)j.value("columns", 1);
        if (j.contains("gutter")) RecPutI32(rec, BOXREC_GUTTER, FixedFromJson(j["gutter"]));
        if (j.contains("insets")) {
          auto in = RectFromJson(j["insets"]);
          RecPutI32(rec, BOXREC_INSET_TOP, in[0]);
          RecPutI32(rec, BOXREC_INSET_LEFT, in[1]);
          RecPutI32(rec, BOXREC_INSET_BOTTOM, in[2]);
          RecPutI32(rec, BOXREC_INSET_RIGHT, in[3]);
        }
        if (j.value("auto", false)) rec[BOXREC_TEXT_FLAGS] |= kAutoTextBoxBit;
        rec[BOXREC_VERTICAL_ALIGN] = (uint8_t)j.value("valign", 0);
        break;
      case BOXKIND_PICTURE: {
        if (j.contains("picture")) {
          const json& jp = j["picture"];
          Picture& p = item.picture;
          p.present = true;
          p.path = jp.value("path", "");
          if (jp.contains("type")) p.fileType = TagFromName(jp["type"].get<std::string>());
          p.bounds = RectFromJson(jp.at("bounds"));
          p.empty = jp.value("empty", false);
          if (jp.contains("matrix")) {
            if (jp["matrix"].size() != 6) throw LoadError("a picture matrix needs six numbers");
            for (int k = 0; k < 6; k++) p.matrix[k] = FixedFromJson(jp["matrix"][k]);
          }
        }
        if (j.contains("scale")) {
          RecPutI32(rec, BOXREC_SCALE_ACROSS, FixedFromJson(j["scale"].at(0)));
          RecPutI32(rec, BOXREC_SCALE_DOWN, FixedFromJson(j["scale"].at(1)));
        }
        if (j.contains("offset")) {
          RecPutI32(rec, BOXREC_OFFSET_ACROSS, FixedFromJson(j["offset"].at(0)));
          RecPutI32(rec, BOXREC_OFFSET_DOWN, FixedFromJson(j["offset"].at(1)));
        }
        if (j.contains("import")) {
          rec[BOXREC_IMPORT_MODE] = j["import"].at(0).get<uint8_t>();
          rec[BOXREC_IMPORT_FLAG] = j["import"].at(1).get<uint8_t>();
          rec[BOXREC_IMPORT_DEPTH] = j["import"].at(2).get<uint8_t>();
        }
        break;
      }
      case BOXKIND_GROUP:
        for (auto& jm : j.at("items")) {
          HostItem m = LoadItem(jm, spread, id).id;
          FindItem(id)->members.push_back(m);
        }
        break;
      case BOXKIND_TABLE: {
        int32_t rows = j.at("rows").get<int32_t>(), columns = j.at("columns").get<int32_t>();
        const json& cells = j.at("cells");
        if (rows < 1 || columns < 1 || (int64_t)cells.size() != (int64_t)rows * columns)
          throw LoadError("table " + FindItem(id)->name + " needs rows x columns cells");
        for (size_t k = 0; k < cells.size(); k++) {
          Item& cell = LoadItem(cells[k], spread, 0);
          if (cell.Kind() != BOXKIND_TEXT && cell.Kind() != BOXKIND_PICTURE)
            throw LoadError("a table cell is a text or picture box");
          cell.table = id;
          cell.row = (int32_t)k / columns;
          cell.column = (int32_t)k % columns;
          FindItem(id)->members.push_back(cell.id);
        }
        Item& table = *FindItem(id);
        table.rows = rows;
        table.columns = columns;
        break;
      }
    }
    return *FindItem(id);
  }

  HostItem Named(const std::string& name) {
    auto it = byName.find(name);
    if (it == byName.end()) throw LoadError("no item is named " + name);
    return it->second;
  }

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
      if (i + 1 < text.size() && text[i + 1] == u'{') {
        pending += u'{';
        i++;
        continue;
      }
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
      std::string word = body.substr(0, body.find(' '));
      std::string rest = body.size() > word.size() ? body.substr(word.size() + 1) : "";
      flush();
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
        Item* it = FindItem(item);
        if (it->anchorStory) throw LoadError("item " + rest + " is anchored twice");
        AppendAnchor(story, item, attr);
      } else if (word == "page") {
        CharAttrs a = doc.attrTable[attr];
        a.pageKind = rest.empty() ? 6 : std::stoi(rest);
        AppendText(doc, story, std::u16string(1, kPageCharUnit), InternAttrs(doc, a));
      } else if (word == "c") {
        attr = InternAttrs(doc, ParseAttrs(rest));
      } else if (word == "u") {
        pending += (char16_t)std::stoul(rest, nullptr, 16);
      } else {
        throw LoadError("unknown story escape {" + body + "}");
      }
    }
    flush();
  }
};

json StyleToJson(const StyleSheet& s, bool tabs) {
  json j = {{"id", s.id}, {"name", s.name}};
  std::string hex = HexOf(s.record);
  if (!hex.empty()) j["record"] = hex;
  if (tabs && !s.tabs.empty()) j["tabs"] = TabsToJson(s.tabs);
  return j;
}

std::vector<StyleSheet> StylesFromJson(const json& j, size_t size) {
  std::vector<StyleSheet> out;
  for (auto& js : j) {
    StyleSheet s;
    s.id = js.at("id").get<int32_t>();
    s.name = js.value("name", "");
    s.record = BytesOfHex(js.value("record", ""), size);
    if (js.contains("tabs")) s.tabs = TabsFromJson(js["tabs"]);
    out.push_back(std::move(s));
  }
  return out;
}

bool TrivialStory(const Story& s) {
  return s.units.empty() && s.chain.size() <= 1 && s.selStart == 0 && s.selEnd == 0 && s.index.empty() &&
         s.paras.size() == 1 && s.paras[0] == ParaAttrs{};
}

json DocumentToJson(const Document& doc) {
  json j;
  j["name"] = doc.name;
  if (!doc.file.empty()) j["file"] = doc.file;
  if (doc.firstPageIndex != 1) j["firstPageIndex"] = doc.firstPageIndex;
  if (!doc.pageNumberTexts.empty()) j["pageNumberTexts"] = doc.pageNumberTexts;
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
  if (!doc.masters.empty()) {
    json masters = json::array();
    for (auto& m : doc.masters) {
      json jm = {{"name", m.name}};
      if (!m.altName.empty()) jm["altName"] = m.altName;
      if (!m.spread.pages.empty() || !m.spread.items.empty()) {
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
    if (!s->anchors.empty()) {
      json anchored = json::array();
      for (auto& a : s->anchors)
        if (const Item* it = FindItem(a.second)) anchored.push_back(ItemToJson(*it));
      js["anchored"] = anchored;
    }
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
  if (const Item* box = FindItem(CurrentBox()); box && box->doc == doc.id) j["currentBox"] = box->name;
  return j;
}

void LoadDocument(Document& doc, const json& j) {
  Loader loader{doc, {}};
  doc.file = j.value("file", "");
  doc.firstPageIndex = j.value("firstPageIndex", (int16_t)1);
  if (j.contains("pageNumberTexts")) doc.pageNumberTexts = j["pageNumberTexts"].get<std::vector<std::string>>();
  if (j.contains("layers")) {
    doc.layers.clear();
    for (auto& jl : j["layers"])
      doc.layers.push_back({jl.at("name").get<std::string>(), jl.value("visible", true), jl.value("flagged", false),
                            jl.value("locked", false), jl.value("colour", 0u)});
    if (doc.layers.empty()) throw LoadError("a document has at least one layer");
  }
  if (j.contains("colours"))
    for (auto& jc : j["colours"]) doc.colours.push_back({jc.at("name").get<std::string>(), jc.value("value", "")});
  if (j.contains("fonts")) doc.fonts = j["fonts"].get<std::vector<std::string>>();
  if (j.contains("charStyles")) doc.charStyles = StylesFromJson(j["charStyles"], kCharStyleRecordSize);
  if (j.contains("paraStyles")) doc.paraStyles = StylesFromJson(j["paraStyles"], kParaStyleRecordSize);
  if (j.contains("hyphJusts")) doc.hyphJusts = StylesFromJson(j["hyphJusts"], kHyphJustRecordSize);
  if (j.contains("lineStyles")) doc.lineStyles = StylesFromJson(j["lineStyles"], 0);
  if (j.contains("data")) doc.data = DataFromJson(j["data"]);
  if (j.contains("masters")) {
    if (j["masters"].size() > 0x7FFF) throw LoadError("too many master pages");
    for (auto& jm : j["masters"]) {
      doc.masters.push_back({jm.at("name").get<std::string>(), jm.value("altName", ""), {}});
      loader.LoadSpread(jm, -(int16_t)doc.masters.size(), false);
    }
  }
  if (j.at("spreads").size() > 0x7FFF) throw LoadError("too many spreads");
  for (auto& js : j.at("spreads")) {
    doc.spreads.emplace_back();
    loader.LoadSpread(js, (int16_t)doc.spreads.size(), true);
  }
  const json noStories = json::array();
  const json& stories = j.contains("stories") ? j["stories"] : noStories;
  // Anchored items first: a story's text may anchor an item another story's chain names.
  for (auto& js : stories)
    if (js.contains("anchored"))
      for (auto& ji : js["anchored"]) loader.LoadItem(ji, 0, 0);
  for (auto& js : stories) {
    Story& story = NewStory(doc);
    for (auto& jb : js.at("chain")) {
      Item* box = FindItem(loader.Named(jb.get<std::string>()));
      if (!box->IsText()) throw LoadError("story chain names " + box->name + ", no text box");
      if (box->story) throw LoadError("text box " + box->name + " is in two chains");
      box->story = story.id;
      story.chain.push_back(box->id);
    }
    loader.LoadStoryText(story, js.value("text", ""));
    if (js.contains("index")) story.index = IndexFromJson(js["index"], story.Length());
    if (js.contains("paragraphs")) {
      if (js["paragraphs"].size() != story.paras.size())
        throw LoadError("a story needs one paragraph entry per paragraph");
      for (size_t k = 0; k < story.paras.size(); k++) story.paras[k] = ParaFromJson(js["paragraphs"][k]);
    }
    if (js.contains("selection")) {
      story.selStart = js["selection"].at(0).get<int32_t>();
      story.selEnd = js["selection"].at(1).get<int32_t>();
      if (story.selStart < 0 || story.selEnd < story.selStart || story.selEnd > story.Length())
        throw LoadError("a story's selection lies outside it");
    }
  }
  for (HostItem id : std::vector<HostItem>(doc.items)) {
    Item* item = FindItem(id);
    if (!item->IsText() || item->story) continue;
    Story& story = NewStory(doc);
    story.chain.push_back(id);
    FindItem(id)->story = story.id;
  }
  if (j.contains("currentBox")) SetCurrentBoxId(loader.Named(j["currentBox"].get<std::string>()));
}

}  // namespace

std::string StoryNotation(HostStory id) {
  const Story* s = FindStory(id);
  const Document* doc = s ? FindDocument(s->doc) : nullptr;
  if (!doc) return "";
  std::string out;
  CharAttrs current;
  for (int32_t i = 0; i < s->Length(); i++) {
    CharAttrs a = AttrsAt(*doc, *s, i);
    int32_t pageKind = a.pageKind;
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
          out += ToUtf8(s->units.substr(i, 2));
          i++;
        } else if (u >= 0xD800 && u < 0xE000) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "{u %04X}", u);
          out += hex;
        } else {
          out += ToUtf8(std::u16string(1, u));
        }
        break;
      case POS_MARKER: {
        const Marker* m = MarkerAt(*s, i);
        std::vector<uint8_t> data;
        for (int32_t k = 1; m && k <= m->dataLength; k++) data.push_back((uint8_t)s->units[i + k]);
        std::string bytes = BytesNotation(data.data(), data.size());
        FourCharCode kind = m ? m->kind : 0;
        if (kind == kLinkStart && data.empty()) out += "{link}";
        else if (kind == kLinkEnd) out += data.empty() ? "{/link}" : "{/link " + bytes + "}";
        else out += "{marker " + TagName(kind) + (data.empty() ? "" : " " + bytes) + "}";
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

HostDocument LoadDocumentJson(const std::string& text, std::string* error) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    if (error) *error = std::string("not JSON: ") + e.what();
    return kNoDocument;
  }
  if (!j.is_object()) {
    if (error) *error = "a document is a JSON object";
    return kNoDocument;
  }
  Document& doc = NewDocument(j.value("name", "Untitled"));
  HostDocument id = doc.id;
  try {
    LoadDocument(doc, j);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    CloseDocument(id);
    return kNoDocument;
  }
  return id;
}

std::string DumpDocumentJson(HostDocument id) {
  const Document* doc = FindDocument(id);
  if (!doc) return "";
  return DocumentToJson(*doc).dump(2) + "\n";
}

}  // namespace vyhost::doc
