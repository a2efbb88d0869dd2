// velarion-host render: each page as an SVG file in page coordinates
// (points): the page, then its spread's items back to front (boxes with
// their frames, composed text lines as text runs with their fonts and sizes,
// pictures or a drawn placeholder, lines, tables and groups), link markers.
#include "host/cli/render.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/state.h"
#include "host/core/utf8.h"
#include "host/document/composer.h"
#include "host/files/files.h"
#include "support/line_record.h"
#include "support/record.h"

namespace vyhost {
namespace {

namespace fs = std::filesystem;
using doc::Document;
using doc::Item;
using doc::Story;

// A Fixed counts 65536ths of a point, so 98304 gives 1.5.
double Pt(Fixed f) { return f / 65536.0; }

// Three decimals at most, with no trailing zeros. The format always prints a decimal point, so
// stripping zeros stops there and cannot eat those of a whole number: 100 becomes "100.000", then
// "100.", then "100".
std::string Num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative value prints as "-0.000" and is stripped to "-0", which is written as plain
  // zero.
  return s == "-0" ? "0" : s;
}

// Names in the model are Windows Latin.
std::string XmlLatin(const std::string& latin) { return XmlText(WinLatinToUnicode(latin)); }

// A file path as a URL reference: unreserved characters and '/' as they
// are, every other byte percent-encoded.
std::string UrlPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte has to be unsigned: std::isalnum is undefined for negative values, and the shift
  // below must give an index from 0 to 15. A space (0x20) comes out as %20, and a UTF-8 "ä" as
  // %C3%A4.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Matches the name exactly, case included. Every name outside the table, "Black" among them, is
// drawn black.
std::string ColourOf(const std::string& name) {
  static const std::pair<const char*, const char*> known[] = {
      {"White", "#ffffff"}, {"Red", "#ff0000"}, {"Green", "#00a000"}, {"Blue", "#0000ff"},
      {"Cyan", "#00ffff"},  {"Magenta", "#ff00ff"}, {"Yellow", "#ffff00"}};
  for (const auto& [n, value] : known)
    if (name == n) return value;
  return "#000000";
}

// Rectangles are top, left, bottom, right. The comparisons are strict, so an item that only
// touches a page's edge is not on that page, while one that crosses from one page to the next is
// drawn on both.
bool Overlaps(const std::array<Fixed, 4>& a, const std::array<Fixed, 4>& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// Builds the SVG text of one page at a time. The drawing methods append to the shared out_, and
// SVG paints later elements over earlier ones, so the order of the calls is the stacking order.
class PageWriter {
 public:
  PageWriter(Document& d, const RenderOptions& o, const fs::path& outDir) : doc_(d), options_(o), outDir_(outDir) {}

  std::string Page(const doc::Page& page, const doc::Spread& spread) {
    const auto& r = page.rect;
    // The stream is reused from page to page; without emptying it each file would also hold the
    // pages before it.
    out_.str("");
    // The viewBox begins at the page's own corner, so items are written in their spread
    // coordinates without shifting. A page from 612 to 1224 points across gets a viewBox starting
    // at x 612 with width 612.
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
         << Num(Pt(r[3] - r[1])) << "pt\" height=\"" << Num(Pt(r[2] - r[0])) << "pt\" viewBox=\"" << Num(Pt(r[1]))
         << ' ' << Num(Pt(r[0])) << ' ' << Num(Pt(r[3] - r[1])) << ' ' << Num(Pt(r[2] - r[0])) << "\">\n";
    out_ << "<rect class=\"page\" x=\"" << Num(Pt(r[1])) << "\" y=\"" << Num(Pt(r[0])) << "\" width=\""
         << Num(Pt(r[3] - r[1])) << "\" height=\"" << Num(Pt(r[2] - r[0]))
         << "\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    // Only the spread's top-level items are tested against the page; the members of a group or
    // table are drawn with their parent, wherever they lie.
    for (HostItem id : spread.items)
      if (const Item* item = doc::FindItem(id); item && Overlaps(doc::ItemRect(*item), r)) DrawItem(*item, 1);
    out_ << "</svg>\n";
    return out_.str();
  }

 private:
  // An item is hidden by its own flag or by its layer. A layer index outside the document's list
  // counts as visible.
  bool Shown(const Item& item) const {
    if (item.rec[kBoxLayoutHost8.flags] & kBoxHiddenBit) return false;
    return item.layer < 0 || item.layer >= (int32_t)doc_.layers.size() || doc_.layers[item.layer].visible;
  }

  // The style text goes into the tag as it is, so it must be complete attributes, already escaped.
  void Rect(const std::array<Fixed, 4>& r, const char* cls, const std::string& style) {
    out_ << "<rect class=\"" << cls << "\" x=\"" << Num(Pt(r[1])) << "\" y=\"" << Num(Pt(r[0])) << "\" width=\""
         << Num(Pt(r[3] - r[1])) << "\" height=\"" << Num(Pt(r[2] - r[0])) << "\" " << style << "/>\n";
  }

  // A frame of its width, or a thin guide where the box has none.
  void Frame(const Item& item) {
    Fixed frame = doc::RecFixed(item, kBoxLayoutHost8.frame);
    Rect(doc::ItemRect(item), "frame",
         frame > 0 ? "fill=\"none\" stroke=\"#000000\" stroke-width=\"" + Num(Pt(frame)) + "\""
                   : std::string("fill=\"none\" stroke=\"#b0b0b0\" stroke-width=\"0.25\""));
  }

  void DrawItem(const Item& item, int depth) {
    // Returning before the members are reached means that a hidden group or table hides everything
    // in it.
    if (!Shown(item)) return;
    out_ << "<g class=\"item\" data-name=\"" << XmlLatin(item.name) << "\">\n";
    switch (item.Kind()) {
      case BOXKIND_GROUP:
      case BOXKIND_TABLE:
        // A table's frame goes down before its members, so they paint over it; a group has no
        // frame of its own.
        if (item.Kind() == BOXKIND_TABLE) Frame(item);
        // The model nests at most 256 deep (document_json.h).
        for (HostItem id : item.members)
          if (const Item* member = doc::FindItem(id)) DrawItem(*member, depth + 1);
        break;
      case BOXKIND_LINE: {
        auto r = doc::ItemRect(item);
        // For a line the frame field holds the stroke's width; zero or less is drawn 1 point wide.
        Fixed width = doc::RecFixed(item, kBoxLayoutHost8.frame);
        out_ << "<line x1=\"" << Num(Pt(r[1])) << "\" y1=\"" << Num(Pt(r[0])) << "\" x2=\"" << Num(Pt(r[3]))
             << "\" y2=\"" << Num(Pt(r[2])) << "\" stroke=\"#000000\" stroke-width=\"" << Num(width > 0 ? Pt(width) : 1)
             << "\"/>\n";
        break;
      }
      case BOXKIND_PICTURE:
        DrawPicture(item);
        // The frame follows the picture, which would otherwise cover the inner half of its stroke.
        Frame(item);
        break;
      case BOXKIND_TEXT:
        Frame(item);
        DrawText(item);
        break;
      default:
        Frame(item);
        break;
    }
    out_ << "</g>\n";
  }

  void DrawPicture(const Item& item) {
    auto r = doc::ItemRect(item);
    const doc::Picture& p = item.picture;
    // Stays empty when the box has no picture, an empty one or one without a path; each of these
    // leads to the placeholder below.
    std::string real = p.present && !p.empty && !p.path.empty() ? HostPathOf(p.path) : "";
    std::error_code ec;
    // With the error code passed, a path that cannot be examined counts as no file and gets the
    // placeholder instead of throwing.
    if (!real.empty() && fs::is_regular_file(real, ec)) {
      // The picture at its scale and offset from the box's corner, cut to the box.
      Fixed inset = doc::RecFixed(item, kBoxLayoutHost8.frame);
      // A scale of zero is taken as 1. Bounds 200 points wide at a scale of 0.5 give a width of
      // 100.
      double sx = Pt(doc::RecFixed(item, kBoxLayoutHost8.scaleAcross)), sy = Pt(doc::RecFixed(item, kBoxLayoutHost8.scaleDown));
      double w = Pt(p.bounds[3] - p.bounds[1]) * (sx ? sx : 1), h = Pt(p.bounds[2] - p.bounds[0]) * (sy ? sy : 1);
      // Bounds that give no usable size make the picture fill the box.
      if (w <= 0 || h <= 0) w = Pt(r[3] - r[1]), h = Pt(r[2] - r[0]);
      // The item's id in the name keeps pictures on one page from sharing a clip.
      std::string clip = "clip" + std::to_string(item.id);
      out_ << "<clipPath id=\"" << clip << "\"><rect x=\"" << Num(Pt(r[1])) << "\" y=\"" << Num(Pt(r[0]))
           << "\" width=\"" << Num(Pt(r[3] - r[1])) << "\" height=\"" << Num(Pt(r[2] - r[0])) << "\"/></clipPath>\n";
      // The picture's origin lies inside the frame, hence the inset added to both offsets. The
      // aspect ratio is not preserved because the two scales may differ.
      out_ << "<image clip-path=\"url(#" << clip << ")\" x=\""
           << Num(Pt(r[1] + inset + doc::RecFixed(item, kBoxLayoutHost8.offsetAcross))) << "\" y=\""
           << Num(Pt(r[0] + inset + doc::RecFixed(item, kBoxLayoutHost8.offsetDown))) << "\" width=\"" << Num(w)
           << "\" height=\"" << Num(h) << "\" preserveAspectRatio=\"none\" xlink:href=\"" << XmlText(FromUtf8(Href(real)))
           << "\"/>\n";
      return;
    }
    // No picture to show: the box crossed, with the name of what is missing.
    Rect(r, "placeholder", "fill=\"#eeeeee\" stroke=\"#909090\" stroke-width=\"0.5\"");
    out_ << "<path d=\"M" << Num(Pt(r[1])) << ' ' << Num(Pt(r[0])) << "L" << Num(Pt(r[3])) << ' ' << Num(Pt(r[2]))
         << "M" << Num(Pt(r[3])) << ' ' << Num(Pt(r[0])) << "L" << Num(Pt(r[1])) << ' ' << Num(Pt(r[2]))
         << "\" stroke=\"#c0c0c0\" stroke-width=\"0.5\"/>\n";
    // Without any separator find_last_of gives npos, and adding 1 wraps it to 0, so the whole path
    // is the label. "C:\Pics\a.tif" gives "a.tif".
    std::string label = p.path.empty() ? item.name : p.path.substr(p.path.find_last_of("\\/") + 1);
    out_ << "<text class=\"placeholder\" x=\"" << Num(Pt(r[1]) + 2) << "\" y=\"" << Num(Pt(r[0]) + 10)
         << "\" font-family=\"Helvetica\" font-size=\"8\" fill=\"#606060\">" << XmlLatin(label) << "</text>\n";
  }

  // Relative to the output folder when both lie on one tree, else a file URL.
  std::string Href(const std::string& real) const {
    std::error_code ec;
    // For the output folder /out, the file /data/a b.png becomes ../data/a%20b.png, so the link
    // holds as long as both keep their places relative to each other.
    fs::path relative = fs::relative(fs::absolute(real, ec), fs::absolute(outDir_, ec), ec);
    if (!ec && !relative.empty()) return UrlPath(relative.generic_string());
    return "file://" + UrlPath(fs::absolute(real, ec).generic_string());
  }

  void DrawText(const Item& box) {
    Story* story = doc::FindStory(box.story);
    if (story) {
      // The layout must be up to date before the box's line records are read.
      doc::EnsureLayout(*story);
      for (size_t at = 0; at + kLineRecordSize <= box.lines.size(); at += kLineRecordSize) {
        const uint8_t* rec = &box.lines[at];
        // Records whose mark is kLineMarkMin or higher are not drawn as text.
        if (RecGetI32(rec, LINEREC_MARK) >= kLineMarkMin) continue;
        DrawLine(box, *story, rec);
      }
    }
    // The callback is optional. Its coordinates and pen width are already in points, so they skip
    // Pt; the first three pen values are colour percentages. Markers come last, on top of the
    // text.
    if (options_.markersOf)
      for (const doc::DrawnLine& line : options_.markersOf(box))
        out_ << "<line class=\"marker\" x1=\"" << Num(line.from[0]) << "\" y1=\"" << Num(line.from[1]) << "\" x2=\""
             << Num(line.to[0]) << "\" y2=\"" << Num(line.to[1]) << "\" stroke=\"rgb(" << Num(line.pen[0]) << "%,"
             << Num(line.pen[1]) << "%," << Num(line.pen[2]) << "%)\" stroke-width=\"" << Num(line.pen[4]) << "\"/>\n";
  }

  // One composed line as runs of like characters; each run starts where
  // the composer puts its first character, and is as long as its advances.
  void DrawLine(const Item& box, Story& story, const uint8_t* rec) {
    Fixed left = 0, top = 0;
    doc::ColumnOrigin(box, RecGetI32(rec, LINEREC_COLUMN), &left, &top);
    // The record counts from the box's first character, the story from its own start. With
    // firstOffset 120, a record start of 30 and a length of 40, the line covers 150 up to 190, or
    // up to 180 if the story ends there.
    int32_t start = box.firstOffset + RecGetI32(rec, LINEREC_START);
    int32_t end = std::min(start + RecGetI32(rec, LINEREC_LENGTH), story.Length());
    Fixed lineAcross = Across(story, start);
    double baseline = Pt(top + RecGetI32(rec, LINEREC_TOP) + RecGetI32(rec, LINEREC_ASCENT));
    // Tabs, line ends and positions that are not characters draw nothing. They end a run, and the
    // next one is placed by its own offset, so a tab's gap survives.
    auto breaksRun = [&](int32_t pos) {
      char16_t c = story.units[pos];
      return story.kinds[pos] != doc::POS_CHAR || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\n';
    };
    for (int32_t pos = start; pos < end;) {
      if (breaksRun(pos)) {
        pos++;
        continue;
      }
      // A run goes on while the characters look alike; their advances may still differ.
      const doc::CharAttrs& a = doc::AttrsAt(doc_, story, pos);
      auto alike = [&](const doc::CharAttrs& b) { return b.font == a.font && b.size == a.size && b.colour == a.colour; };
      // The first character is compared with itself, so a run holds at least one character and the
      // outer loop moves on.
      int32_t runEnd = pos;
      Fixed width = 0;
      while (runEnd < end && !breaksRun(runEnd) && alike(doc::AttrsAt(doc_, story, runEnd)))
        width += doc::CharAdvance(doc::AttrsAt(doc_, story, runEnd++));
      // The distance from the line's start is added to the line's left edge in its column. With
      // the column at 72, the line's left at 10 and a run 50 further on, x is 132.
      double x = Pt(left + RecGetI32(rec, LINEREC_LEFT) + Across(story, pos) - lineAcross);
      // The textLength makes the viewer fit the run to the composer's width, even when it
      // substitutes another font.
      out_ << "<text x=\"" << Num(x) << "\" y=\"" << Num(baseline) << "\" font-family=\"" << XmlLatin(a.font)
           << "\" font-size=\"" << Num(Pt(a.size)) << "\" fill=\"" << ColourOf(a.colour) << "\" textLength=\""
           << Num(Pt(width)) << "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">"
           << XmlText(std::u16string_view(story.units).substr(pos, runEnd - pos)) << "</text>\n";
      pos = runEnd;
    }
  }

  // Where the composer places an offset across its column (0 when it shows none).
  Fixed Across(Story& story, int32_t offset) {
    HostItem box = 0;
    Fixed across = 0, down = 0;
    return doc::LocateOffset(story, offset, &box, &across, &down) ? across : 0;
  }

  Document& doc_;
  const RenderOptions& options_;
  fs::path outDir_;
  std::ostringstream out_;
};

// The whole file under a temporary name first, so that a page file is
// never half-written.
bool WriteWhole(const fs::path& path, const std::string& text, std::string* error) {
  // The partial file lies in the same folder as the page, so the rename stays within one file
  // system and replaces an earlier page in one step.
  fs::path partial = path;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the test flushes the buffer, so a write that fails only then, as on a full
    // disk, is still noticed.
    file.close();
    if (!file) {
      std::error_code ec;
      fs::remove(partial, ec);
      *error = "cannot write " + path.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(partial, path, ec);
  if (ec) {
    fs::remove(partial, ec);
    *error = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

// The folder must already exist. The first page that cannot be written stops the run; the pages
// before it stay on disk and in the written list.
bool RenderPages(HostDocument document, const std::string& outDir, const RenderOptions& options,
                 std::vector<std::string>* written, std::string* error) {
  Document* d = doc::FindDocument(document);
  if (!d) {
    *error = "no such document";
    return false;
  }
  PageWriter writer(*d, options, outDir);
  int number = 0;
  for (const doc::Spread& spread : d->spreads) {
    for (const doc::Page& page : spread.pages) {
      char name[32];
      // Pages are numbered from 1 through the whole document, across spreads: the seventh is
      // page-007.svg. Beyond 999 the number simply grows wider.
      std::snprintf(name, sizeof name, "page-%03d.svg", ++number);
      fs::path path = fs::path(outDir) / name;
      if (!WriteWhole(path, writer.Page(page, spread), error)) return false;
      if (written) written->push_back(path.string());
    }
  }
  return true;
}

int RenderCommand(HostDocument document, const char* outDir) {
  std::error_code ec;
  fs::create_directories(outDir, ec);
  // An existing folder is no error, so rendering again into it replaces pages of the same name.
  if (ec || !fs::is_directory(outDir, ec)) {
    std::fprintf(stderr, "velarion-host: cannot make the folder %s\n", outDir);
    return 1;
  }
  std::vector<std::string> written;
  std::string error;
  if (!RenderPages(document, outDir, RenderOptions{}, &written, &error)) {
    std::fprintf(stderr, "velarion-host: %s\n", error.c_str());
    return 1;
  }
  // The paths are printed only once every page is written, so a failed run lists none.
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  return 0;
}

}  // namespace vyhost
