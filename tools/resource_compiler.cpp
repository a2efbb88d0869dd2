// The resource compiler: the statement reader, the Windows Latin check and
// the binary forms of string lists, menus, dialogs, bitmaps and version
// values (layouts in resources/resource_container.h).
#include "tools/resource_compiler.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

using vyres::Resource;

// Code page 1252 at 0x80-0x9F (0 = unmapped); 0xA0-0xFF are Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps one code point to its Windows Latin byte, or to -1 when it has none. U+00E9 passes through
// as 0xE9, while U+2019 stands at index 18 of the table and becomes 0x92. Code points U+0080 to
// U+009F give -1, since the table assigns other characters to those bytes.
int WindowsLatinByte(uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return (int)codePoint;
  for (int i = 0; i < 32; i++)
    if (kCp1252High[i] && kCp1252High[i] == codePoint) return 0x80 + i;
  return -1;
}

// A quoted token may be empty or may spell a keyword, so the parser tests this flag before it
// compares text. An unquoted token has at least one character.
struct Token {
  std::string text;
  bool quoted = false;
};

// Reads sources line by line and appends finished resources to the caller's vector. A block's
// opening line resets the state for its kind, the lines inside add to that state, and the closing
// "end" turns it into bytes. The first failure ends the run: each step returns false and its
// callers pass that up, so no state is repaired afterwards.
class Compiler {
 public:
  Compiler(std::vector<Resource>* out, std::string* error) : out_(out), error_(error) {}

  // May be called repeatedly on one object. A source that succeeds leaves no block open, so the
  // next one starts at top level, while out_ keeps growing and lets duplicates be found across
  // sources.
  bool Compile(const ResourceSource& source) {
    path_ = source.path;
    lineNumber_ = 0;
    size_t pos = 0;
    const std::string& text = source.text;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      // Lines may end in CR LF; without this the CR would stick to the last word and spoil keyword
      // and number matches.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // For a last line without a newline this gives size + 1, which ends the loop.
      pos = end + 1;
      lineNumber_++;
      std::vector<Token> tokens;
      if (!Tokenize(line, &tokens)) return false;
      if (tokens.empty()) continue;
      if (!Statement(tokens)) return false;
    }
    // A block may not continue in another source. The position reported is the last line read, and
    // the name is that of the innermost open block.
    if (!blocks_.empty()) return Fail("'" + blocks_.back() + "' is not closed by 'end'");
    return true;
  }

 private:
  // Returns false so that a caller can write "return Fail(...)". A later call replaces the message
  // of an earlier one, which some callers use to give a broader description.
  bool Fail(const std::string& why) {
    *error_ = path_ + ":" + std::to_string(lineNumber_) + ": " + why;
    return false;
  }

  // Splits a line into words and quoted texts; quoted texts are converted
  // from UTF-8 to Windows Latin here, so every text in a resource is checked.
  bool Tokenize(const std::string& line, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ' || c == '\t') {
        i++;
        continue;
      }
      // Starts a comment running to the end of the line. Inside quotes '#' is an ordinary
      // character, because the quoted branch consumes the whole text itself.
      if (c == '#') break;
      if (c == '"') {
        std::string piece;
        i++;
        bool closed = false;
        while (i < line.size()) {
          char d = line[i];
          if (d == '"') {
            closed = true;
            i++;
            break;
          }
          if (d == '\\') {
            if (i + 1 >= line.size()) return Fail("escape at the end of the line");
            char e = line[i + 1];
            i += 2;
            // Escapes add their byte directly, without passing through the UTF-8 and Windows Latin
            // steps below.
            switch (e) {
              case '"': piece += '"'; break;
              case '\\': piece += '\\'; break;
              case 't': piece += '\t'; break;
              case 'r': piece += '\r'; break;
              case 'n': piece += '\n'; break;
              default: return Fail(std::string("unknown escape \\") + e);
            }
            continue;
          }
          uint32_t cp;
          int n = DecodeUtf8(line, i, &cp);
          if (n == 0) return Fail("text is not valid UTF-8");
          int b = WindowsLatinByte(cp);
          if (b < 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", cp);
            return Fail(std::string("text does not map to Windows Latin (") + hex + ")");
          }
          // Texts are written with a closing 0 and mostly without a length, so a 0 inside one
          // would end it early for a reader.
          if (b == 0) return Fail("a text may not hold character 0");
          piece += (char)b;
          i += n;
        }
        if (!closed) return Fail("text not closed by '\"'");
        tokens->push_back({piece, true});
        continue;
      }
      // A word also ends at a quote or '#', so name"text" yields two tokens even without a space
      // between them.
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' &&
             line[i] != '#')
        i++;
      tokens->push_back({line.substr(start, i - start), false});
    }
    return true;
  }

  // Decodes the character at s[i] and returns its length in bytes, or 0 if the lead byte is no
  // valid start, the string ends too soon or a following byte is not 10xxxxxx. For C3 A9 the
  // length is 2, the lead keeps its low 5 bits (3), and 3 << 6 | 0x29 gives U+00E9. *cp is set
  // only on success.
  static int DecodeUtf8(const std::string& s, size_t i, uint32_t* cp) {
    uint8_t b = (uint8_t)s[i];
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // The lead byte of an n-byte sequence holds its value in the low 7 - n bits: 0x1F for two
    // bytes, 0x0F for three, 0x07 for four.
    uint32_t v = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; k++) {
      uint8_t c = (uint8_t)s[i + k];
      if ((c & 0xC0) != 0x80) return 0;
      v = (v << 6) | (c & 0x3F);
    }
    *cp = v;
    return n;
  }

  // Reads token i as an integer within min and max, both included. A missing or quoted token
  // fails, so callers need not check the token count first. *v is written only on success.
  bool Number(const std::vector<Token>& t, size_t i, long min, long max, long* v) {
    if (i >= t.size() || t[i].quoted) return Fail("number expected");
    const std::string& s = t[i].text;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8, while 08 is refused because
    // parsing stops at the 8. A value too large for long is clamped to the limit of long.
    long n = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end) return Fail("'" + s + "' is not a number");
    if (n < min || n > max) return Fail("number " + s + " out of range");
    *v = n;
    return true;
  }

  // Accepts an empty quoted text; only a missing or unquoted token fails.
  bool Text(const std::vector<Token>& t, size_t i, std::string* v) {
    if (i >= t.size() || !t[i].quoted) return Fail("text in double quotes expected");
    *v = t[i].text;
    return true;
  }

  // Called with the index after the last token understood, so that trailing words are reported and
  // not silently dropped.
  bool NoMore(const std::vector<Token>& t, size_t i) {
    if (i < t.size()) return Fail("unexpected '" + t[i].text + "'");
    return true;
  }

  // "end" is tested first because it closes the innermost block whatever its kind. Other lines go
  // by the outermost block, blocks_.front(), so a line inside nested popups still reaches
  // MenuLine.
  bool Statement(const std::vector<Token>& t) {
    if (t[0].quoted) return Fail("statement expected");
    const std::string& word = t[0].text;
    if (word == "end") return End(t);
    if (blocks_.empty()) return TopLevel(t);
    const std::string& block = blocks_.front();
    if (block == "strings") return StringEntry(t);
    if (block == "menu") return MenuLine(t);
    if (block == "dialog") return DialogItem(t);
    if (block == "bitmap" || block == "icon") return PictureLine(t);
    if (block == "version") return VersionValue(t);
    if (block == "data") return DataLine(t);
    return Fail("unexpected '" + word + "'");
  }

  // Opens a block: checks its heading, clears the state that its lines will fill and pushes its
  // name. Data blocks branch off early because their type text comes before the id.
  bool TopLevel(const std::vector<Token>& t) {
    const std::string& word = t[0].text;
    long id;
    if (word != "strings" && word != "menu" && word != "dialog" && word != "bitmap" &&
        word != "icon" && word != "version" && word != "data")
      return Fail("unknown statement '" + word + "'");
    if (word == "data") return DataStart(t);
    if (!Number(t, 1, -32768, 32767, &id)) return false;
    // A fresh Resource drops the bytes of the previous block; End and DataLine append to
    // current_.data.
    current_ = Resource();
    current_.id = (int32_t)id;
    current_.language = vyres::kLanguageEnglishUS;
    size_t next = 2;
    if (word == "strings") {
      current_.type = vyres::kTypeStringList;
      entries_.clear();
      declaredCount_ = 0;
      // The optional count lets a list be longer than its highest entry. Zero means undeclared, so
      // "count 0" has the same effect as leaving it out.
      if (next < t.size() && !t[next].quoted && t[next].text == "count") {
        if (!Number(t, next + 1, 0, 65535, &declaredCount_)) return false;
        next += 2;
      }
    } else if (word == "menu") {
      current_.type = vyres::kTypeMenu;
      menuItems_.clear();
      // The first list holds the top level of the menu and stays until the next menu begins.
      menuItems_.emplace_back();
    } else if (word == "dialog") {
      current_.type = vyres::kTypeDialog;
      // Heading example: dialog 128 300 200 "About" default 1, which is id, width, height, title
      // and then the optional default item number.
      long w, h;
      if (!Number(t, 2, 1, 32767, &w) || !Number(t, 3, 1, 32767, &h)) return false;
      if (!Text(t, 4, &dialogTitle_)) return false;
      dialogWidth_ = (uint16_t)w;
      dialogHeight_ = (uint16_t)h;
      dialogDefault_ = 0;
      dialogItems_.clear();
      dialogNumbers_.clear();
      next = 5;
      if (next < t.size() && !t[next].quoted && t[next].text == "default") {
        long d;
        if (!Number(t, next + 1, 0, 65535, &d)) return false;
        dialogDefault_ = (uint16_t)d;
        next += 2;
      }
    } else if (word == "bitmap" || word == "icon") {
      current_.type = word == "bitmap" ? vyres::kTypeBitmap : vyres::kTypeIcon;
      if (next >= t.size() || t[next].quoted || t[next].text != "bits")
        return Fail("'bits' expected");
      if (!Number(t, next + 1, 1, 24, &bits_)) return false;
      if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24)
        return Fail("bits must be 1, 4, 8 or 24");
      next += 2;
      colors_.clear();
      rows_.clear();
    } else {
      current_.type = vyres::kTypeVersion;
      versionValues_.clear();
    }
    // Type and id together identify a resource, so a menu and a dialog may share an id. The open
    // block is not in out_ yet and cannot match itself.
    for (const Resource& r : *out_)
      if (r.type == current_.type && r.id == current_.id)
        return Fail(word + " " + std::to_string(id) + " is defined twice");
    blocks_.push_back(word);
    return NoMore(t, next);
  }

  // data "<type>" <id>: a resource of any four-character type whose bytes
  // are given as hex lines.
  bool DataStart(const std::vector<Token>& t) {
    std::string type;
    long id;
    if (!Text(t, 1, &type)) return false;
    // The size is taken after conversion to Windows Latin, so an accented letter counts as one
    // character.
    if (type.size() != 4) return Fail("a data type has four characters");
    if (!Number(t, 2, -32768, 32767, &id) || !NoMore(t, 3)) return false;
    current_ = Resource();
    // The first character goes into the lowest byte: "ABCD" gives 0x44434241. The uint8_t casts
    // keep characters above 0x7F from being sign-extended into the other bytes.
    current_.type = (uint32_t)(uint8_t)type[0] | (uint32_t)(uint8_t)type[1] << 8 |
                    (uint32_t)(uint8_t)type[2] << 16 | (uint32_t)(uint8_t)type[3] << 24;
    current_.id = (int32_t)id;
    current_.language = vyres::kLanguageEnglishUS;
    for (const Resource& r : *out_)
      if (r.type == current_.type && r.id == current_.id)
        return Fail("data \"" + type + "\" " + std::to_string(id) + " is defined twice");
    blocks_.push_back("data");
    return true;
  }

  // Successive hex lines are joined in order. Each must hold whole bytes, so a pair cannot be
  // split across two lines.
  bool DataLine(const std::vector<Token>& t) {
    if (t.size() != 2 || t[0].text != "hex" || t[1].quoted) return Fail("'hex <bytes>' expected");
    const std::string& h = t[1].text;
    if (h.size() % 2) return Fail("hex bytes come in pairs");
    for (size_t i = 0; i < h.size(); i += 2) {
      long b;
      if (!Hex(h.substr(i, 2), 2, &b)) return false;
      current_.data.push_back((uint8_t)b);
    }
    return true;
  }

  // Entries may come in any order, since the map sorts them for End. Numbers start at 1.
  bool StringEntry(const std::vector<Token>& t) {
    long entry;
    std::string text;
    if (!Number(t, 0, 1, 65535, &entry) || !Text(t, 1, &text) || !NoMore(t, 2)) return false;
    if (entries_.count((int)entry)) return Fail("entry " + std::to_string(entry) + " given twice");
    entries_[(int)entry] = text;
    return true;
  }

  // Menu items are collected per open popup; "end" writes the popup's items.
  bool MenuLine(const std::vector<Token>& t) {
    const std::string& word = t[0].text;
    MenuItem item;
    size_t next = 1;
    // A separator has no text or id; both keep their empty defaults and are still written out.
    if (word == "separator") {
      item.flags = vyres::kMenuFlagSeparator;
    } else if (word == "item" || word == "popup") {
      if (!Text(t, 1, &item.text)) return false;
      next = 2;
      // Only "item" takes an id. After a popup's text the word "id" is left for NoMore, which
      // reports it.
      if (word == "item" && next < t.size() && !t[next].quoted && t[next].text == "id") {
        long id;
        if (!Number(t, next + 1, 0, 65535, &id)) return false;
        item.id = (uint16_t)id;
        next += 2;
      }
      if (word == "popup") item.flags = vyres::kMenuFlagPopup;
    } else {
      return Fail("'item', 'popup' or 'separator' expected");
    }
    if (!NoMore(t, next)) return false;
    if (word == "popup") {
      // The popup's own record goes into the enclosing list before the new list is opened. End
      // relies on it being the last item there when it attaches the children.
      menuItems_.back().push_back(item);
      menuItems_.emplace_back();
      blocks_.push_back("popup");
    } else {
      menuItems_.back().push_back(item);
    }
    return true;
  }

  // Checks one item line and appends its finished record to dialogItems_. The order is kind,
  // number, x, y, width, height, then an optional text and an optional "options" value. "popup" is
  // just an item kind here and opens no block.
  bool DialogItem(const std::vector<Token>& t) {
    static const std::map<std::string, uint16_t> kKinds = {
        {"static", vyres::kItemStatic},     {"button", vyres::kItemButton},
        {"checkbox", vyres::kItemCheckBox}, {"radio", vyres::kItemRadio},
        {"edit", vyres::kItemEdit},         {"password", vyres::kItemPassword},
        {"popup", vyres::kItemPopup},       {"combo", vyres::kItemCombo},
        {"list", vyres::kItemList},         {"hotkey", vyres::kItemHotKey},
        {"user", vyres::kItemUser},         {"picture", vyres::kItemPicture},
        {"icon", vyres::kItemIcon},         {"tab", vyres::kItemTab},
        {"separator", vyres::kItemSeparator}, {"group", vyres::kItemGroup}};
    auto kind = kKinds.find(t[0].text);
    if (kind == kKinds.end()) return Fail("unknown dialog item kind '" + t[0].text + "'");
    long number, x, y, w, h, options = 0;
    if (!Number(t, 1, 1, 65535, &number) || !Number(t, 2, -32768, 32767, &x) ||
        !Number(t, 3, -32768, 32767, &y) || !Number(t, 4, 0, 32767, &w) ||
        !Number(t, 5, 0, 32767, &h))
      return false;
    std::string text;
    size_t next = 6;
    if (next < t.size() && t[next].quoted) text = t[next++].text;
    if (next < t.size() && !t[next].quoted && t[next].text == "options") {
      if (!Number(t, next + 1, 0, 65535, &options)) return false;
      next += 2;
    }
    if (!NoMore(t, next)) return false;
    // Item numbers must be unique within a dialog. Each item inserts exactly one, so the size of
    // this set is also the item count that End writes.
    if (!dialogNumbers_.insert((int)number).second)
      return Fail("item " + std::to_string(number) + " given twice");
    std::vector<uint8_t>& d = dialogItems_;
    // Seven 16-bit fields, 14 bytes, then the text and its 0. Negative positions are stored in
    // two's complement: x = -1 becomes 0xFFFF.
    PutU16(d, (uint16_t)number);
    PutU16(d, kind->second);
    PutU16(d, (uint16_t)x);
    PutU16(d, (uint16_t)y);
    PutU16(d, (uint16_t)w);
    PutU16(d, (uint16_t)h);
    PutU16(d, (uint16_t)options);
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
    return true;
  }

  // Takes one "color" or "row" line of a bitmap or icon. A colour must be given before the first
  // row that uses it, and giving an index again replaces its colour.
  bool PictureLine(const std::vector<Token>& t) {
    if (t[0].text == "color") {
      long index;
      if (bits_ == 24) return Fail("a 24-bit image has no colour table");
      // The highest index depends on the depth: 1 for 1 bit, 15 for 4 bits, 255 for 8 bits.
      if (!Number(t, 1, 0, (1L << bits_) - 1, &index)) return false;
      if (t.size() < 3 || t[2].quoted) return Fail("colour RRGGBB expected");
      long rgb;
      if (!Hex(t[2].text, 6, &rgb) || !NoMore(t, 3)) return false;
      colors_[(int)index] = (uint32_t)rgb;
      return true;
    }
    if (t[0].text == "row") {
      std::vector<uint32_t> row;
      if (bits_ == 24) {
        // Each pixel is a separate RRGGBB word here, unlike the indexed depths, where one word
        // holds the whole row.
        for (size_t i = 1; i < t.size(); i++) {
          long rgb;
          if (t[i].quoted || !Hex(t[i].text, 6, &rgb)) return Fail("RRGGBB expected");
          row.push_back((uint32_t)rgb);
        }
      } else {
        if (t.size() != 2 || t[1].quoted) return Fail("one word of pixels expected");
        for (char c : t[1].text) {
          // One character is one pixel: 0-9 give 0 to 9, a-z give 10 to 35 and A-Z give 36 to 61.
          // Case matters: at 4 bits 'f' is 15 and valid, but 'F' is 41 and refused.
          int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'z' ? c - 'a' + 10
                  : c >= 'A' && c <= 'Z' ? c - 'A' + 36
                                         : -1;
          if (v < 0 || v >= (1 << bits_)) return Fail(std::string("bad pixel '") + c + "'");
          if (!colors_.count(v)) return Fail(std::string("pixel '") + c + "' has no colour");
          row.push_back((uint32_t)v);
        }
      }
      if (row.empty()) return Fail("an empty row");
      // WriteDib takes the width from the first row and indexes every other row by it.
      if (!rows_.empty() && rows_[0].size() != row.size()) return Fail("rows differ in width");
      rows_.push_back(row);
      return true;
    }
    return Fail("'color' or 'row' expected");
  }

  // Accepts a key with either a quoted text or hex bytes. Pairs are kept in source order, and a
  // repeated key is stored again.
  bool VersionValue(const std::vector<Token>& t) {
    std::string key;
    if (t[0].text != "value" || !Text(t, 1, &key)) return Fail("'value <key> ...' expected");
    std::vector<uint8_t> value;
    if (t.size() == 3 && t[2].quoted) {
      value.assign(t[2].text.begin(), t[2].text.end());
      // The closing 0 belongs to the value and counts in its length: "1.0" is stored as 4 bytes.
      value.push_back(0);
    } else if (t.size() == 4 && !t[2].quoted && t[2].text == "hex" && !t[3].quoted) {
      const std::string& h = t[3].text;
      if (h.size() % 2) return Fail("hex bytes come in pairs");
      for (size_t i = 0; i < h.size(); i += 2) {
        long b;
        if (!Hex(h.substr(i, 2), 2, &b)) return false;
        value.push_back((uint8_t)b);
      }
    } else {
      return Fail("a text or 'hex <bytes>' expected");
    }
    // Both lengths are written as 16-bit fields by End.
    if (key.size() > 65535 || value.size() > 65535) return Fail("value too long");
    versionValues_.emplace_back(key, value);
    return true;
  }

  // The exact length is demanded before conversion, so a colour such as F00 is refused and not
  // read as 000F00.
  bool Hex(const std::string& s, size_t digits, long* v) {
    if (s.size() != digits) return Fail("'" + s + "' is not " + std::to_string(digits) + " hex digits");
    char* end = nullptr;
    *v = std::strtol(s.c_str(), &end, 16);
    if (*end) return Fail("'" + s + "' is not hexadecimal");
    return true;
  }

  // Closes the innermost block. A popup is folded into its parent and writes nothing yet; any
  // other block is turned into bytes and appended to out_.
  bool End(const std::vector<Token>& t) {
    if (blocks_.empty()) return Fail("'end' without a block");
    if (!NoMore(t, 1)) return false;
    std::string block = blocks_.back();
    blocks_.pop_back();
    if (block == "popup") {
      std::vector<MenuItem> items = std::move(menuItems_.back());
      menuItems_.pop_back();
      // No item can join the enclosing list while the popup is open, so its last item is the popup
      // that this "end" closes.
      menuItems_.back().back().children = std::move(items);
      return true;
    }
    std::vector<uint8_t>& d = current_.data;
    if (block == "strings") {
      // The map is sorted, so its last key is the highest entry. Entries 1 and 3 alone give a
      // count of 3, with entry 2 written as an empty text, which keeps each text at the position
      // of its number.
      int count = entries_.empty() ? 0 : entries_.rbegin()->first;
      if (declaredCount_ && declaredCount_ < count)
        return Fail("count is below the highest entry");
      if (declaredCount_) count = (int)declaredCount_;
      PutU16(d, (uint16_t)count);
      for (int e = 1; e <= count; e++) {
        auto it = entries_.find(e);
        if (it != entries_.end()) d.insert(d.end(), it->second.begin(), it->second.end());
        d.push_back(0);
      }
    } else if (block == "menu") {
      // The end of a level is marked on its last item, so a top level without items would have
      // nowhere to carry the mark.
      if (menuItems_[0].empty()) return Fail("a menu needs items");
      WriteMenuItems(menuItems_[0], d);
    } else if (block == "dialog") {
      PutU16(d, dialogWidth_);
      PutU16(d, dialogHeight_);
      // The count precedes the items but is known only now, which is why the item records were
      // gathered in a separate buffer.
      PutU16(d, (uint16_t)dialogNumbers_.size());
      PutU16(d, dialogDefault_);
      d.insert(d.end(), dialogTitle_.begin(), dialogTitle_.end());
      d.push_back(0);
      d.insert(d.end(), dialogItems_.begin(), dialogItems_.end());
    } else if (block == "bitmap" || block == "icon") {
      if (rows_.empty()) return Fail("an image needs rows");
      WriteDib(d);
    } else if (block == "data") {
      if (d.empty()) return Fail("data needs bytes");
    } else if (block == "version") {
      // A 32-bit count, then for each pair both lengths followed by the key and value bytes. The
      // lengths delimit the key, so it gets no closing 0.
      PutU32(d, (uint32_t)versionValues_.size());
      for (auto& kv : versionValues_) {
        PutU16(d, (uint16_t)kv.first.size());
        PutU16(d, (uint16_t)kv.second.size());
        d.insert(d.end(), kv.first.begin(), kv.first.end());
        d.insert(d.end(), kv.second.begin(), kv.second.end());
      }
    }
    out_->push_back(current_);
    return true;
  }

  // One menu entry; children is filled only for popups, when their "end" is reached.
  struct MenuItem {
    uint16_t flags = 0;
    uint16_t id = 0;
    std::string text;
    std::vector<MenuItem> children;
  };

  // Writes one level depth first: a popup's record is followed directly by its children, then by
  // its next sibling. Each level carries its own end flag, so a popup that is last in its level
  // has the flag and its children still follow.
  static void WriteMenuItems(const std::vector<MenuItem>& items, std::vector<uint8_t>& d) {
    for (size_t i = 0; i < items.size(); i++) {
      const MenuItem& item = items[i];
      // The end mark is added to a local copy and depends on position alone: with three items only
      // the third gets it.
      uint16_t flags = item.flags | (i + 1 == items.size() ? vyres::kMenuFlagEnd : 0);
      PutU16(d, flags);
      PutU16(d, item.id);
      d.insert(d.end(), item.text.begin(), item.text.end());
      d.push_back(0);
      if (item.flags & vyres::kMenuFlagPopup) {
        if (item.children.empty()) {
          // An empty popup still needs its end mark: one empty separator.
          PutU16(d, vyres::kMenuFlagSeparator | vyres::kMenuFlagEnd);
          PutU16(d, 0);
          d.push_back(0);
        } else {
          WriteMenuItems(item.children, d);
        }
      }
    }
  }

  // A device-independent bitmap as Windows keeps it in a resource: the
  // 40-byte BITMAPINFOHEADER, the colour table (2^bits entries of B, G, R,
  // 0) and the rows bottom-up, each padded to 4 bytes.
  void WriteDib(std::vector<uint8_t>& d) {
    int32_t width = (int32_t)rows_[0].size();
    int32_t height = (int32_t)rows_.size();
    int32_t colors = bits_ == 24 ? 0 : 1 << bits_;
    // Rounds the row up to whole 32-bit units. Ten pixels at 4 bits are 40 bits: (40 + 31) / 32 =
    // 2 units, so 8 bytes. Three pixels at 24 bits need 9 bytes and take 12.
    int32_t stride = ((width * bits_ + 31) / 32) * 4;
    PutU32(d, 40);
    PutU32(d, (uint32_t)width);
    // A positive height is what tells Windows that the rows are stored bottom-up, matching the
    // loop below.
    PutU32(d, (uint32_t)height);
    PutU16(d, 1);
    PutU16(d, (uint16_t)bits_);
    PutU32(d, 0);  // BI_RGB
    PutU32(d, (uint32_t)(stride * height));
    // Horizontal and vertical resolution in pixels per metre, about 72 dots per inch.
    PutU32(d, 2835);
    PutU32(d, 2835);
    PutU32(d, (uint32_t)colors);
    PutU32(d, 0);
    for (int32_t i = 0; i < colors; i++) {
      // The table is written in full; indices without a "color" line become black.
      uint32_t rgb = colors_.count(i) ? colors_[i] : 0;
      d.push_back((uint8_t)rgb);
      d.push_back((uint8_t)(rgb >> 8));
      d.push_back((uint8_t)(rgb >> 16));
      d.push_back(0);
    }
    for (int32_t y = height - 1; y >= 0; y--) {
      // Starting from zeros supplies the padding bytes and lets packed pixels be combined with |=.
      std::vector<uint8_t> line(stride, 0);
      for (int32_t x = 0; x < width; x++) {
        uint32_t v = rows_[y][x];
        if (bits_ == 24) {
          // The value is 0xRRGGBB, so its low byte is blue and the file order B, G, R is lowest
          // byte first.
          line[x * 3] = (uint8_t)v;
          line[x * 3 + 1] = (uint8_t)(v >> 8);
          line[x * 3 + 2] = (uint8_t)(v >> 16);
        } else {
          int perByte = 8 / bits_;
          // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0; at 1 bit, x = 0 shifts by 7.
          int shift = (perByte - 1 - x % perByte) * bits_;
          line[x / perByte] |= (uint8_t)(v << shift);
        }
      }
      d.insert(d.end(), line.begin(), line.end());
    }
  }

  // Integers are written lowest byte first, independent of the byte order of the machine running
  // the tool.
  static void PutU16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back((uint8_t)v);
    d.push_back((uint8_t)(v >> 8));
  }
  static void PutU32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
  }

  // Owned by the caller, like error_; both must outlive the compiler. Resources finished before a
  // failure remain in it.
  std::vector<Resource>* out_;
  std::string* error_;
  std::string path_;
  int lineNumber_ = 0;
  // Open blocks, outermost first. Only "popup" is pushed on top of another block, so the depth
  // exceeds one only inside menus.
  std::vector<std::string> blocks_;
  Resource current_;
  std::map<int, std::string> entries_;
  long declaredCount_ = 0;
  // One list per open menu level: the top level first, then one for each open popup. New items go
  // to the last list.
  std::vector<std::vector<MenuItem>> menuItems_;
  uint16_t dialogWidth_ = 0, dialogHeight_ = 0, dialogDefault_ = 0;
  std::string dialogTitle_;
  // Item records already in binary form, copied behind the title when the dialog ends.
  std::vector<uint8_t> dialogItems_;
  std::set<int> dialogNumbers_;
  long bits_ = 0;
  // Colours as 0xRRGGBB by palette index; stays empty for 24-bit images.
  std::map<int, uint32_t> colors_;
  // Rows from top to bottom as written in the source, holding palette indices, or 0xRRGGBB values
  // at 24 bits.
  std::vector<std::vector<uint32_t>> rows_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> versionValues_;
};

}  // namespace

// Uses one compiler for all sources, so a type and id defined in two of them is an error, as is
// one already in *out. It stops at the first source that fails, with *error giving path, line and
// reason.
bool CompileResourceSources(const std::vector<ResourceSource>& sources,
                            std::vector<vyres::Resource>* out, std::string* error) {
  Compiler compiler(out, error);
  for (const ResourceSource& source : sources)
    if (!compiler.Compile(source)) return false;
  return true;
}

// Builds the text of a C++ source that embeds the container as a constant array, with an accessor
// returning its address and optionally its size.
std::string GenerateContainerSource(const std::vector<uint8_t>& container) {
  std::string s =
      "// Generated at build time by the resource compiler from resources/*.vyr.\n"
      "// The plug-in's own resources as one container (resources/resource_container.h).\n"
      "#include \"support/own_resources.h\"\n\n"
      "namespace {\nconst uint8_t kOwnResourceContainer[" +
      std::to_string(container.size()) + "] = {";
  for (size_t i = 0; i < container.size(); i++) {
    // Sixteen decimal values to a line; the comma after the last one is allowed in a C++
    // initializer.
    if (i % 16 == 0) s += "\n ";
    s += " " + std::to_string(container[i]) + ",";
  }
  s += "\n};\n}  // namespace\n\n"
       "const uint8_t* GetOwnResourceContainer(int32_t* outSize) {\n"
       "  if (outSize) *outSize = (int32_t)sizeof kOwnResourceContainer;\n"
       "  return kOwnResourceContainer;\n}\n";
  return s;
}
