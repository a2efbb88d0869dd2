// The composer: each box of a chain takes lines until its columns are full;
// the rest goes on in the next box or, in the last one, overflows. Lines
// break after spaces (which hang past the edge), at paragraph ends and at
// forced line breaks; a word longer than the line is broken where it stops.
#include "host/document/composer.h"

#include <algorithm>

#include "support/line_record.h"
#include "support/record.h"

namespace vyhost::doc {
namespace {

// Used past the last of a paragraph's own tab stops: 36 points, half an inch.
constexpr Fixed kDefaultTabInterval = 36 * kFixedOne;

// The product of two 16.16 numbers has 32 fraction bits and may need more than 32 bits in all, so
// it is formed in 64 and shifted back.
Fixed MulFixed(Fixed a, Fixed b) { return (Fixed)(((int64_t)a * b) >> 16); }

struct Geometry {
  Fixed textHeight = 0;
  Fixed columnWidth = 0;
  int columns = 1;
};

// The room for text once frame and insets are taken off both sides. A box 70 points wide with two
// columns, a gutter of 10 and no frame or insets gives columns of (70 - 10) / 2 = 30. A stored
// column count of 0 counts as 1, which keeps the division defined.
Geometry BoxGeometry(const Item& box) {
  auto r = ItemRect(box);
  Fixed frame = RecFixed(box, BOXREC_FRAME);
  Geometry g;
  g.columns = std::max<int>(1, box.rec[BOXREC_COLUMNS]);
  Fixed width = r[3] - r[1] - 2 * frame - RecFixed(box, BOXREC_INSET_LEFT) - RecFixed(box, BOXREC_INSET_RIGHT);
  g.textHeight = r[2] - r[0] - 2 * frame - RecFixed(box, BOXREC_INSET_TOP) - RecFixed(box, BOXREC_INSET_BOTTOM);
  g.columnWidth = (width - (g.columns - 1) * RecFixed(box, BOXREC_GUTTER)) / g.columns;
  return g;
}

// One built line: end is the story offset just past it, left and right count from the column's
// left edge.
struct Line {
  int32_t end = 0;
  Fixed left = 0, right = 0, leading = 0, ascent = 0;
  uint16_t flags = 0;
};

// Takes the first listed stop beyond x, so the list has to be in rising order for that to be the
// nearest. With no stop left, x = 40 points goes to 72, an advance of 32; an x standing exactly on
// a stop moves on to the next.
Fixed TabAdvance(const ParaAttrs& para, Fixed x) {
  for (const TabStop& tab : para.tabs)
    if (tab.position > x) return tab.position - x;
  return (x / kDefaultTabInterval + 1) * kDefaultTabInterval - x;
}

// An item that is gone has no width and leaves the height as the caller set it.
Fixed ItemWidth(HostItem id, Fixed* height) {
  const Item* item = FindItem(id);
  if (!item) return 0;
  auto r = ItemRect(*item);
  if (height) *height = r[2] - r[0];
  return r[3] - r[1];
}

Fixed Indent(const ParaAttrs& para, bool startsParagraph) {
  return para.leftIndent + (startsParagraph ? para.firstIndent : 0);
}

// The kind is tested too because a marker's data lies in the same units and may hold the value of
// a return.
bool StartsParagraph(const Story& s, int32_t pos) {
  return pos == 0 || (s.kinds[pos - 1] == POS_CHAR && s.units[pos - 1] == u'\r');
}

// The binary search relies on the anchors being sorted by position.
HostItem AnchorAt(const Story& s, int32_t pos) {
  auto it = std::lower_bound(s.anchors.begin(), s.anchors.end(), pos,
                             [](const auto& a, int32_t p) { return a.first < p; });
  return it != s.anchors.end() && it->first == pos ? it->second : 0;
}

// Lays out one line from pos in a column of the given width.
Line BuildLine(const Document& doc, const Story& s, int32_t pos, const ParaAttrs& para, Fixed width) {
  Line line;
  Fixed x = Indent(para, StartsParagraph(s, pos));
  line.left = x;
  Fixed limit = width - para.rightIndent;
  // The right edge after the last visible thing; spaces and tabs move x but not this, so they
  // hang.
  Fixed textRight = x, maxSize = 0, maxHeight = 0;
  // The last place a line may end, with the measures the line had there, to go back to when a
  // later word does not fit.
  int32_t lastBreak = -1;
  Fixed rightAtBreak = 0, sizeAtBreak = 0, heightAtBreak = 0;
  bool pendingBreak = false, visible = false;
  int32_t len = s.Length();
  int32_t i = pos;
  int32_t end = -1;
  for (; i < len; i++) {
    uint8_t kind = s.kinds[i];
    // Markers have no width and leave a pending break as it is, so a marker between a space and a
    // word does not hide the break.
    if (kind == POS_MARKER || kind == POS_MARKER_DATA) continue;
    const CharAttrs& attrs = AttrsAt(doc, s, i);
    char16_t u = s.units[i];
    Fixed w, h = 0;
    if (kind == POS_ANCHOR) {
      w = ItemWidth(AnchorAt(s, i), &h);
    } else if (u == u'\r') {
      line.flags |= LINEFLAG_PARA_END;
      end = i + 1;
      break;
    } else if (u == u'\v' || u == u'\n') {
      line.flags |= LINEFLAG_LINE_BREAK;
      end = i + 1;
      break;
    } else if (u == u'\t') {
      x += TabAdvance(para, x);
      pendingBreak = true;
      continue;
    } else {
      w = CharAdvance(attrs);
      if (u == u' ') {
        x += w;
        pendingBreak = true;
        continue;
      }
    }
    // A break counts once something visible follows the space. In "aaa bbb ccc" the breaks are at
    // 4 and 8, the starts of the words. Leading spaces make none, since a line ending there would
    // show nothing.
    if (pendingBreak && visible) {
      lastBreak = i;
      rightAtBreak = textRight;
      sizeAtBreak = maxSize;
      heightAtBreak = maxHeight;
    }
    pendingBreak = false;
    // The first visible thing is placed even when it is wider than the column; without that the
    // line would be empty and Compose would not move on.
    if (visible && x + w > limit) {
      if (lastBreak > pos) {
        end = lastBreak;
        // Sizes met in the word that moves down must not make this line taller.
        textRight = rightAtBreak;
        maxSize = sizeAtBreak;
        maxHeight = heightAtBreak;
      } else {
        end = i;
        line.flags |= LINEFLAG_WORD_BROKEN;
      }
      break;
    }
    x += w;
    textRight = x;
    visible = true;
    maxSize = std::max(maxSize, attrs.size);
    maxHeight = std::max(maxHeight, h);
  }
  line.end = end < 0 ? len : end;
  // The story's last line ends its last paragraph.
  if (line.end == len && !(line.flags & LINEFLAG_WORD_BROKEN)) line.flags |= LINEFLAG_PARA_END;
  // A line of spaces or of a return alone takes its height from the text at its start; the clamp
  // keeps the offset at the last unit, or at 0 in an empty story.
  if (maxSize == 0 && maxHeight == 0) maxSize = AttrsAt(doc, s, std::min(pos, std::max(0, len - 1))).size;
  line.right = textRight;
  line.ascent = std::max(maxSize, maxHeight);
  // 0x13333 is 1.2 in 16.16, so 12-point text gets about 14.4 points. An anchored item taller than
  // that sets the leading, unless the paragraph gives its own.
  line.leading = para.leading ? para.leading : std::max(MulFixed(maxSize, 0x13333), maxHeight);
  return line;
}

// A record that stands between or after lines and carries a mark instead of a line's measures.
void PutMark(std::vector<uint8_t>& lines, int32_t start, int32_t mark) {
  size_t at = lines.size();
  lines.resize(at + kLineRecordSize, 0);
  RecPutI32(&lines[at], LINEREC_START, start);
  RecPutI32(&lines[at], LINEREC_MARK, mark);
}

void PutLine(std::vector<uint8_t>& lines, int32_t start, const Line& line, int32_t column, Fixed top) {
  size_t at = lines.size();
  lines.resize(at + kLineRecordSize, 0);
  // Taken after the resize, which may move the bytes.
  uint8_t* rec = &lines[at];
  RecPutI32(rec, LINEREC_START, start);
  RecPutU16(rec, LINEREC_FLAGS, line.flags);
  RecPutI32(rec, LINEREC_LEFT, line.left);
  RecPutI32(rec, LINEREC_RIGHT, line.right);
  RecPutI32(rec, LINEREC_LENGTH, line.end - start);
  RecPutI32(rec, LINEREC_COLUMN, column);
  RecPutI32(rec, LINEREC_LEADING, line.leading);
  RecPutI32(rec, LINEREC_ASCENT, line.ascent);
  RecPutI32(rec, LINEREC_TOP, top);
}

// Moves the column's lines down for a centred or bottom alignment.
void AlignColumn(std::vector<uint8_t>& lines, size_t firstRecord, Fixed used, Fixed height, uint8_t align) {
  // 1 centres and 2 sets to the bottom; other values stay at the top. With 28.8 of 60 points used,
  // the lines move down 15.6 or 31.2.
  if (align != 1 && align != 2) return;
  Fixed shift = align == 1 ? (height - used) / 2 : height - used;
  for (size_t at = firstRecord; at < lines.size(); at += kLineRecordSize)
    RecPutI32(&lines[at], LINEREC_TOP, RecGetI32(&lines[at], LINEREC_TOP) + shift);
}

// Runs pos and para through the whole chain, so each box starts where the one before stopped; the
// box offsets and line records written here are what LocateOffset reads.
void Compose(Story& s) {
  Document* doc = FindDocument(s.doc);
  if (!doc) return;
  int32_t len = s.Length();
  int32_t pos = 0;
  int32_t para = 0;
  for (size_t k = 0; k < s.chain.size(); k++) {
    Item* box = FindItem(s.chain[k]);
    if (!box) continue;
    box->lines.clear();
    box->firstOffset = pos;
    Geometry g = BoxGeometry(*box);
    // A story without text still gets one line, in its first box, to give the height of a caret.
    bool emptyStory = len == 0 && k == 0;
    for (int col = 0; col < g.columns; col++) {
      if (col > 0) PutMark(box->lines, pos - box->firstOffset, LINEMARK_COLUMN);
      size_t columnStart = box->lines.size();
      Fixed y = 0;
      while (pos < len || emptyStory) {
        const ParaAttrs& attrs = s.paras[std::min<size_t>(para, s.paras.size() - 1)];
        Line line = BuildLine(*doc, s, pos, attrs, g.columnWidth);
        Fixed h = std::max(line.leading, line.ascent);
        // The line that does not fit is dropped and built again for the next column, whose width
        // may differ in another box.
        if (y + h > g.textHeight) break;
        PutLine(box->lines, pos - box->firstOffset, line, col, y);
        y += h;
        // Keeps para at the paragraph that holds pos; a line that ends mid-paragraph leaves it.
        if (line.flags & LINEFLAG_PARA_END) para++;
        pos = line.end;
        emptyStory = false;
      }
      AlignColumn(box->lines, columnStart, y, g.textHeight, box->rec[BOXREC_VERTICAL_ALIGN]);
      // Columns the text does not reach get no column mark.
      if (pos >= len) break;
    }
    if (pos < len) PutMark(box->lines, pos - box->firstOffset, k + 1 < s.chain.size() ? LINEMARK_CONTINUED : LINEMARK_OVERFLOW);
    PutMark(box->lines, pos - box->firstOffset, LINEMARK_END);
    box->shownEnd = pos;
  }
  // Reached only when the document was found; otherwise the story stays stale.
  s.stale = false;
}

}  // namespace

// Kern and track are 1/200 em each; a vertical scale leaves widths alone.
Fixed CharAdvance(const CharAttrs& attrs) {
  Fixed width = attrs.vertical ? attrs.size / 2 : MulFixed(attrs.size, attrs.hscale) / 2;
  // At 12 points a kern of 10 adds 12 * 10 / 200 = 0.6 points. The product is taken in 64 bits,
  // and the 16.16 scale is divided out before the 200.
  return width + (Fixed)(((int64_t)attrs.size * (attrs.kern + attrs.track) / kFixedOne) / 200);
}

void EnsureLayout(Story& story) {
  if (story.stale) Compose(story);
}

void ColumnOrigin(const Item& box, int32_t column, Fixed* outLeft, Fixed* outTop) {
  auto r = ItemRect(box);
  Fixed frame = RecFixed(box, BOXREC_FRAME);
  // The same geometry Compose used, so origins and line records agree. With columns of 30 points
  // and a gutter of 10, column 1 starts 40 points after column 0.
  Geometry g = BoxGeometry(box);
  *outLeft = r[1] + frame + RecFixed(box, BOXREC_INSET_LEFT) + column * (g.columnWidth + RecFixed(box, BOXREC_GUTTER));
  *outTop = r[0] + frame + RecFixed(box, BOXREC_INSET_TOP);
}

// Finds the box, then the line, then adds up advances from the line's start by BuildLine's rules;
// a change to how widths are measured there has to be made here too.
bool LocateOffset(Story& s, int32_t offset, HostItem* outBox, Fixed* outAcross, Fixed* outDown) {
  EnsureLayout(s);
  Document* doc = FindDocument(s.doc);
  if (!doc) return false;
  for (HostItem id : s.chain) {
    Item* box = FindItem(id);
    if (!box) continue;
    // Ranges leave out their end, so the offset after the last character would fall in no line; it
    // is given to the line that ends the story.
    bool atEnd = offset == s.Length() && box->shownEnd == s.Length();
    if (offset < box->firstOffset || (offset >= box->shownEnd && !atEnd)) continue;
    for (size_t at = 0; at < box->lines.size(); at += kLineRecordSize) {
      const uint8_t* rec = &box->lines[at];
      if (RecGetI32(rec, LINEREC_MARK) >= kLineMarkMin) continue;
      int32_t start = box->firstOffset + RecGetI32(rec, LINEREC_START);
      int32_t end = start + RecGetI32(rec, LINEREC_LENGTH);
      if (offset < start || (offset >= end && !(atEnd && end == offset))) continue;
      const ParaAttrs& para = s.paras[ParagraphAt(s, start)];
      Fixed x = Indent(para, StartsParagraph(s, start));
      for (int32_t i = start; i < offset; i++) {
        uint8_t kind = s.kinds[i];
        if (kind == POS_MARKER || kind == POS_MARKER_DATA) continue;
        if (kind == POS_ANCHOR) x += ItemWidth(AnchorAt(s, i), nullptr);
        else if (s.units[i] == u'\t') x += TabAdvance(para, x);
        else if (s.units[i] != u'\r' && s.units[i] != u'\v') x += CharAdvance(AttrsAt(*doc, s, i));
      }
      *outBox = id;
      *outAcross = x;
      *outDown = RecGetI32(rec, LINEREC_TOP);
      return true;
    }
  }
  return false;
}

}  // namespace vyhost::doc
