// Box fitting over the host's box records and composed lines. Every search
// here ends: each stops when its step is no longer positive and after a
// fixed number of rounds, and every walk over a line table stays inside the
// table whatever marks it holds.
#include "support/box_fitting.h"

#include <cstring>

#include "support/box_record.h"
#include "support/document_helpers.h"
#include "support/host_interface.h"
#include "support/line_record.h"
#include "support/record.h"

namespace {

// Fixed holds 16 bits of fraction, so 0x10000 is one point.
constexpr Fixed kPoint = 0x10000;
constexpr Fixed kMaxBoxSize = 0xD800000;  // 3456 points
// As fixed ratios the two scale limits are about 0.1 and exactly 10, that is 10% to 1000%.
constexpr Fixed kMinPictureScale = 0x1999;
constexpr Fixed kMaxPictureScale = 0xA0000;
constexpr Fixed kAdjustPrecision = 0x40000;  // 4 points
// A bound for each search, so that odd sizes or a host that keeps changing its answer cannot hold
// it forever.
constexpr int kMaxSearchRounds = 1000;

Fixed Max(Fixed a, Fixed b) { return a > b ? a : b; }
Fixed Min(Fixed a, Fixed b) { return a < b ? a : b; }
Fixed ClampScale(Fixed s) { return s < kMinPictureScale ? kMinPictureScale : s > kMaxPictureScale ? kMaxPictureScale : s; }

Fixed Get(const uint8_t* rec, int off) { return RecGetI32(rec, off); }
void Put(uint8_t* rec, int off, Fixed v) { RecPutI32(rec, off, v); }
Fixed Width(const uint8_t* rec) { return Get(rec, BOXREC_RIGHT) - Get(rec, BOXREC_LEFT); }
Fixed Height(const uint8_t* rec) { return Get(rec, BOXREC_BOTTOM) - Get(rec, BOXREC_TOP); }

// A locked view of a line table: the records and how many there are.
struct Lines {
  HostHandle handle;
  const uint8_t* bytes;
  int32_t count;
  // A null handle gives an empty view. The division drops an incomplete record at the end, and a
  // failed lock sets the count to 0, so loops that run to count do not touch the null pointer.
  explicit Lines(HostHandle h) : handle(h), bytes(nullptr), count(0) {
    if (!h) return;
    count = HostGetHandleSize(h) / kLineRecordSize;
    bytes = (const uint8_t*)HostLockHandle(h);
    if (!bytes) count = 0;
  }
  // The unlock at the end of the scope lets callers return from anywhere. A view must not be
  // copied, as each copy would unlock the handle again.
  ~Lines() {
    if (handle) HostUnlockHandle(handle);
  }
  const uint8_t* At(int32_t k) const { return bytes + k * kLineRecordSize; }
  // The field is a mark only from kLineMarkMin upwards; smaller values belong to ordinary lines.
  int32_t Mark(int32_t k) const { return RecGetI32(At(k), LINEREC_MARK); }
  bool IsMark(int32_t k) const { return Mark(k) >= kLineMarkMin; }
  // The larger of the two counts, so a line with 12 points of leading and 30 of ascent is 30 deep.
  Fixed Depth(int32_t k) const { return Max(RecGetI32(At(k), LINEREC_LEADING), RecGetI32(At(k), LINEREC_ASCENT)); }
};

// A width mark may stand in either of two fields, so both have to be looked at.
bool HasWidthMark(const uint8_t* rec, int32_t mark) {
  return RecGetI32(rec, LINEREC_MARK) == mark || RecGetI32(rec, LINEREC_WIDTH_MARK) == mark;
}

// The kinds of character after which a line may end without having split a word.
bool IsBreakKind(int16_t kind) {
  return kind == 0x20 || kind == 9 || kind == 0x0F || kind == 0x10 || kind == 0x1D || kind == 0x1F;
}

// The table holds an overflow mark before its end.
bool Overflows(HostHandle table) {
  Lines lines(table);
  for (int32_t k = 0; k < lines.count; k++) {
    if (lines.Mark(k) == LINEMARK_END) break;
    if (lines.Mark(k) == LINEMARK_OVERFLOW) return true;
  }
  return false;
}

// The box's text option byte, cleared while the lines are measured and put
// back on every way out.
struct OptionByte {
  HostItem box;
  uint8_t saved;
  bool cleared = false;
  OptionByte(HostItem b, const uint8_t* rec) : box(b), saved(rec[BOXREC_VERTICAL_ALIGN]) {}
  // With the byte already 0 nothing is written, and cleared stays false so that Restore leaves the
  // box alone. After a true return the caller must reach Restore, as there is no destructor to do
  // it.
  bool Clear(uint8_t* rec) {
    if (!saved) return true;
    rec[BOXREC_VERTICAL_ALIGN] = 0;
    cleared = HostSetBoxRecord(rec, box, 0, 0) == 0;
    return cleared;
  }
  void Restore() {
    if (!cleared) return;
    // Works on a newly read record, so anything else the host changed in the box meanwhile is
    // kept.
    uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
    if (!rec) return;
    rec[BOXREC_VERTICAL_ALIGN] = saved;
    // Undoing a change the host took a moment ago; refused, nothing better remains.
    (void)HostSetBoxRecord(rec, box, 0, 0);
    HostFreeBoxRecord(rec, 1);
    cleared = false;
  }
};

struct Limits {
  Fixed maxWidth, maxHeight, minWidth, minHeight;
};

// The text box part of the fitting: the new sizes (0 = unchanged) or an error.
int16_t MeasureTextBox(HostItem box, uint8_t* rec, bool fitWidth, bool fitHeight, Fixed hMargin, Fixed vMargin,
                       Fixed* newWidth, Fixed* newHeight) {
  HostStory story = 0;
  int32_t length = 0;
  if (HostGetBoxStory(box, &story, nullptr, nullptr, &length) != 0 || length == 0) return FIT_NO_CONTENT;
  if (!fitWidth && !fitHeight) return FIT_DONE;
  Fixed frame = Get(rec, BOXREC_FRAME);
  // What the lines have to themselves: a box of 200 points with a frame of 1, a margin of 4 and
  // insets of 3 on each side leaves 200 - 10 - 6 = 184. The same amounts are added back to the
  // measured size further down.
  Fixed innerWidth = Width(rec) - 2 * (frame + hMargin) - Get(rec, BOXREC_INSET_LEFT) - Get(rec, BOXREC_INSET_RIGHT);
  Fixed innerHeight = Height(rec) - 2 * (frame + vMargin) - Get(rec, BOXREC_INSET_TOP) - Get(rec, BOXREC_INSET_BOTTOM);
  OptionByte option(box, rec);
  if (!option.Clear(rec)) return FIT_NO_LINES;
  // The text has to be laid out again after the option byte changed, or the table would describe
  // the lines as they stood before.
  HostUpdateTextLayout(2);
  uint8_t* fresh = HostGetBoxRecord(nullptr, box, 0);
  HostHandle table = fresh ? HostNewHandle(0) : 0;
  int32_t first = 0;
  int16_t result = FIT_DONE;
  if (!table || HostGetLineTable(box, table, &first) != 0 || HostGetHandleSize(table) < kLineRecordSize) {
    result = FIT_NO_LINES;
  } else {
    std::memcpy(rec, fresh, kBoxRecordSize);
    // The fresh record was read while the option was cleared. Since rec is later written back to
    // the box, the saved byte has to return to it here.
    rec[BOXREC_VERTICAL_ALIGN] = option.saved;
    int32_t columns = rec[BOXREC_COLUMNS] ? rec[BOXREC_COLUMNS] : 1;
    Fixed total = 0, least = 0;
    // The text must already fit the box as it is; a box whose text overflows is refused, not
    // enlarged. This pass also gives the total depth on which both searches build.
    if (!MeasureColumnFit(table, innerHeight, columns, &total, &least)) {
      result = FIT_NO_FIT;
    } else {
      if (fitHeight) {
        // An even split is the least depth that could do. Three lines of 10 points in two columns
        // start at 15: the second and third line each overrun by 5, three columns are used, and
        // the depth rises to 20, where two columns are enough.
        Fixed depth = total / columns;
        Fixed t = 0;
        int rounds = 0;
        while (!MeasureColumnFit(table, depth, columns, &t, &least)) {
          // A step of 0 or less would repeat the same depth without end.
          if (least <= 0 || ++rounds > kMaxSearchRounds) {
            depth = innerHeight;  // known to hold the text
            break;
          }
          depth += least;
        }
        *newHeight = Get(rec, BOXREC_INSET_TOP) + Get(rec, BOXREC_INSET_BOTTOM) + 2 * (frame + vMargin) + Max(depth, kPoint);
      }
      if (fitWidth) {
        Fixed insets = Get(rec, BOXREC_INSET_LEFT) + Get(rec, BOXREC_INSET_RIGHT) + 2 * (frame + hMargin);
        // With several columns only one direction can be fitted. The caller returns on this result
        // before it applies either size.
        if (columns > 1 && *newHeight) {
          result = FIT_CONFLICT;
        } else if (columns > 1) {
          // The narrowest start, one point per column: three columns with a gutter of 12 give 2 *
          // 12 + 3 = 27 points plus the insets. AdjustBoxToFitText then widens the box until the
          // text fits.
          Fixed gutter = Get(rec, BOXREC_GUTTER);
          *newWidth = insets + Max((columns - 1) * gutter + columns * kPoint, kPoint);
        } else {
          Fixed w = innerWidth, best = Width(rec);
          // Each round measures the same line table against a smaller w and takes off the smallest
          // slack found. It ends when no slack is left, when the added lines would fill the inner
          // height, or when a line is too wide while the height is being fitted too.
          for (int rounds = 0; rounds < kMaxSearchRounds; rounds++) {
            Fixed reduction = 0;
            bool fits = false;
            Fixed depth = MeasureLinesDepth(box, table, first, w, &reduction, &fits);
            if (fits) best = w - reduction;
            if (!fits && fitHeight) break;
            if (depth + total >= innerHeight) break;
            if (!fits) best = w;
            if (reduction <= 0) break;
            w -= reduction;
          }
          *newWidth = insets + Max(best, kPoint);
        }
      }
    }
  }
  // Every path after a successful Clear comes through here, so the table, the record and the
  // option byte are all given back.
  if (table) HostDisposeHandle(table);
  if (fresh) HostFreeBoxRecord(fresh, 1);
  option.Restore();
  return result;
}

int16_t MeasurePictureBox(HostItem box, uint8_t* rec, bool fitWidth, bool scaleWidth, Fixed hMargin, bool fitHeight,
                          bool scaleHeight, Fixed vMargin, Fixed* newWidth, Fixed* newHeight) {
  // Each of the two scalings sets both factors, so the second would overwrite the first.
  if (scaleWidth && scaleHeight) return FIT_CONFLICT;
  HostPicture picture = 0;
  uint8_t empty = 1;
  if (HostGetBoxPicture(box, &picture) != 0 || !picture || HostIsPictureEmpty(picture, &empty) != 0 || empty)
    return FIT_NO_CONTENT;
  Fixed bounds[4];
  if (HostGetPictureBounds(picture, bounds) != 0) return FIT_NO_CONTENT;
  // The bounds come as top, left, bottom, right.
  Fixed pw = bounds[3] - bounds[1], ph = bounds[2] - bounds[0];
  Fixed frame = Get(rec, BOXREC_FRAME);
  // A picture without width (height) has nothing to scale by.
  if ((scaleWidth && pw <= 0) || (scaleHeight && ph <= 0)) return FIT_NO_CONTENT;
  if (scaleWidth) {
    // A box of 200 points with a frame of 1 and a margin of 9 has 180 left; a picture 360 wide
    // then gets 0.5 in both directions and keeps its proportions.
    Fixed s = ClampScale(HostFixedDivide(Width(rec) - 2 * (frame + hMargin), pw));
    Put(rec, BOXREC_SCALE_ACROSS, s);
    Put(rec, BOXREC_SCALE_DOWN, s);
  }
  if (scaleHeight) {
    Fixed s = ClampScale(HostFixedDivide(Height(rec) - 2 * (frame + vMargin), ph));
    Put(rec, BOXREC_SCALE_ACROSS, s);
    Put(rec, BOXREC_SCALE_DOWN, s);
  }
  // Reads the factor after the scaling above, so scaling to the height and fitting the width work
  // together in one call.
  if (fitWidth) *newWidth = Max(HostFixedMultiply(pw, Get(rec, BOXREC_SCALE_ACROSS)), kPoint) + 2 * (frame + hMargin);
  if (fitHeight) *newHeight = Max(HostFixedMultiply(ph, Get(rec, BOXREC_SCALE_DOWN)), kPoint) + 2 * (frame + vMargin);
  return FIT_DONE;
}

// Moves a negative edge to 0 and applies a new size within the limits;
// false when the size passes its maximum (and is not applied).
bool PlaceSize(uint8_t* rec, int lowOff, int highOff, Fixed size, Fixed minimum, Fixed maximum) {
  // Top -10 and bottom 50 become 0 and 60: the box moves and keeps its size. This shift stays in
  // the record even when the new size is then refused.
  if (Get(rec, lowOff) < 0) {
    Put(rec, highOff, Get(rec, highOff) - Get(rec, lowOff));
    Put(rec, lowOff, 0);
  }
  if (!size) return true;
  // The minimum is applied first, so the caller must pass one that does not exceed the maximum.
  size = Max(size, minimum);
  if (size > maximum) return false;
  Put(rec, highOff, Get(rec, lowOff) + size);
  return true;
}

// Left and top stay where they are. False means the box could not be read or the host refused the
// size.
bool ApplySize(HostItem box, bool widthMode, Fixed size) {
  uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
  if (!rec) return false;
  if (widthMode) Put(rec, BOXREC_RIGHT, Get(rec, BOXREC_LEFT) + size);
  else Put(rec, BOXREC_BOTTOM, Get(rec, BOXREC_TOP) + size);
  bool ok = HostSetBoxRecord(rec, box, 0, 0) == 0;
  HostFreeBoxRecord(rec, 1);
  return ok;
}

}  // namespace

int16_t FitBoxToContent(HostItem box, bool fitWidth, bool scaleWidth, Fixed hMargin, Fixed minWidth, bool fitHeight,
                        bool scaleHeight, Fixed vMargin, Fixed minHeight, bool cap) {
  uint8_t* original = HostGetBoxRecord(nullptr, box, 0);
  if (!original) return FIT_NO_LINES;
  uint8_t rec[kBoxRecordSize];
  std::memcpy(rec, original, kBoxRecordSize);
  HostFreeBoxRecord(original, 1);
  // With cap the present size is the ceiling, so the box can shrink but not grow. The minimums are
  // then lowered to the ceiling where they exceed it, as PlaceSize requires.
  Limits limits{cap ? Width(rec) : kMaxBoxSize, cap ? Height(rec) : kMaxBoxSize, minWidth, minHeight};
  limits.minWidth = Min(limits.minWidth, limits.maxWidth);
  limits.minHeight = Min(limits.minHeight, limits.maxHeight);
  uint8_t kind = rec[BOXREC_KIND];
  Fixed newWidth = 0, newHeight = 0;
  int16_t result;
  if (kind == BOXKIND_TEXT) {
    if (scaleWidth || scaleHeight) return FIT_CONFLICT;
    result = MeasureTextBox(box, rec, fitWidth, fitHeight, hMargin, vMargin, &newWidth, &newHeight);
  } else if (kind == BOXKIND_PICTURE) {
    result = MeasurePictureBox(box, rec, fitWidth, scaleWidth, hMargin, fitHeight, scaleHeight, vMargin, &newWidth,
                               &newHeight);
  } else {
    // Other kinds of box have nothing to fit and count as done.
    return FIT_DONE;
  }
  if (result != FIT_DONE) return result;
  uint8_t before[kBoxRecordSize];
  // Read again because measuring may have changed rec and laid out the box anew; comparing with
  // the present state spares the host a write that changes nothing.
  uint8_t* current = HostGetBoxRecord(nullptr, box, 0);
  if (!current) return FIT_NO_LINES;
  std::memcpy(before, current, kBoxRecordSize);
  HostFreeBoxRecord(current, 1);
  // A height that is too large does not keep the width from being applied. Setting the refused
  // size to 0 also keeps the adjustment below from working on it.
  if (!PlaceSize(rec, BOXREC_TOP, BOXREC_BOTTOM, newHeight, limits.minHeight, limits.maxHeight)) {
    result = FIT_NO_FIT;
    newHeight = 0;
  }
  if (!PlaceSize(rec, BOXREC_LEFT, BOXREC_RIGHT, newWidth, limits.minWidth, limits.maxWidth)) {
    result = FIT_NO_FIT;
    newWidth = 0;
  }
  if (std::memcmp(before, rec, kBoxRecordSize) != 0 && HostSetBoxRecord(rec, box, 0, 0) != 0) return FIT_NO_LINES;
  if (kind == BOXKIND_TEXT) {
    int32_t columns = rec[BOXREC_COLUMNS] ? rec[BOXREC_COLUMNS] : 1;
    // These sizes were calculated from lines laid out for the old box, so the real layout has the
    // last word. Height in a single column is left as measured.
    if (newHeight && columns > 1) AdjustBoxToFitText(box, limits.maxHeight, false);
    else if (newWidth && !newHeight) AdjustBoxToFitText(box, limits.maxWidth, true);
  }
  return result;
}

int16_t FitBoxToContentNoGrow(HostItem box, bool fitWidth, bool scaleWidth, Fixed hMargin, Fixed minWidth,
                              bool fitHeight, bool scaleHeight, Fixed vMargin, Fixed minHeight) {
  return FitBoxToContent(box, fitWidth, scaleWidth, hMargin, minWidth, fitHeight, scaleHeight, vMargin, minHeight,
                         true);
}

bool MeasureColumnFit(HostHandle lineTable, Fixed columnDepth, int32_t columns, Fixed* outTotal, Fixed* outLeast) {
  Lines lines(lineTable);
  // The overrun starts at the whole column depth, so the caller gets a step even when no line
  // passes a column's end.
  Fixed total = 0, column = 0, previousBottom = 0, least = columnDepth;
  int32_t used = 1;
  bool fits = true;
  for (int32_t k = 0; k < lines.count; k++) {
    int32_t mark = lines.Mark(k);
    if (mark == LINEMARK_END) break;
    if (mark == LINEMARK_COLUMN) {
      // Line tops start again in a new column, so the distance to the previous bottom must too.
      previousBottom = 0;
      continue;
    }
    // Text that continues beyond the table cannot fit at any depth, and the total then covers only
    // the lines before the mark.
    if (mark == LINEMARK_CONTINUED || mark == LINEMARK_OVERFLOW) {
      fits = false;
      break;
    }
    if (mark >= kLineMarkMin) continue;
    Fixed bottom = RecGetI32(lines.At(k), LINEREC_TOP) + lines.Depth(k);
    // Measured from bottom to bottom, so gaps between lines count: bottoms at 12 and 26 give 12
    // and 14.
    Fixed depth = bottom - previousBottom;
    previousBottom = bottom;
    total += depth;
    column += depth;
    // The line that passes the end opens the next column with its own depth. The smallest overrun
    // is kept, being the least growth that could change the split.
    if (column > columnDepth) {
      least = Min(least, column - columnDepth);
      column = depth;
      used++;
    }
  }
  if (outTotal) *outTotal = total;
  // Both values are set for a false result as well; the height search needs the overrun exactly
  // then.
  if (outLeast) *outLeast = least;
  return fits && used <= columns;
}

Fixed MeasureLinesDepth(HostItem box, HostHandle lineTable, int32_t firstOffset, Fixed width, Fixed* outReduction,
                        bool* outFits) {
  HostStory story = 0;
  // Without a story it stays 0, and every line is then measured as wordless.
  (void)HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
  Lines lines(lineTable);
  Fixed result = 0, reduction = width, carried = 0;
  bool fits = true;
  int32_t end = lines.count;
  for (int32_t k = 0; k < lines.count; k++)
    if (lines.Mark(k) == LINEMARK_END) {
      end = k;
      break;
    }
  for (int32_t k = 0; k < end; k++) {
    const uint8_t* rec = lines.At(k);
    if (HasWidthMark(rec, LINEMARK_IGNORE_WIDTH) || lines.IsMark(k)) continue;
    uint16_t flags = RecGetU16(rec, LINEREC_FLAGS);
    Fixed right = RecGetI32(rec, LINEREC_RIGHT);
    int32_t length = RecGetI32(rec, LINEREC_LENGTH);
    // For a paragraph's last line the host's position of its last character, where it can be had,
    // replaces the stored right edge.
    if ((flags & LINEFLAG_PARA_END) && story && length > 0) {
      HostItem shown = 0;
      Fixed across = 0, down = 0;
      int32_t last = firstOffset + RecGetI32(rec, LINEREC_START) + length - 1;
      if (HostLocateTextOffset(story, last, &shown, &across, &down) == 0) right = across;
    }
    // Negative means slack. The lines of a paragraph are summed: at width 140, right edges of 190
    // and 150 give 50, then 10 + 50 = 60.
    Fixed overhang = right - width + (HasWidthMark(rec, LINEMARK_NO_OVERHANG) ? 0 : carried);
    if (right > width) fits = false;
    bool lastOfTable = true;
    for (int32_t n = k + 1; n < end; n++)
      if (!HasWidthMark(lines.At(n), LINEMARK_IGNORE_WIDTH)) {
        lastOfTable = false;
        break;
      }
    bool nextIsMark = k + 1 < end && lines.IsMark(k + 1);
    // Lines inside a paragraph only pass their sum on; the reckoning is made at its end, before a
    // mark or at the last line that counts.
    if (!(flags & LINEFLAG_PARA_END) && !lastOfTable && !nextIsMark) {
      carried = overhang;
      continue;
    }
    carried = 0;
    Fixed step = width - RecGetI32(rec, LINEREC_LEFT);
    int32_t extra = 0;
    Fixed rest = overhang;
    // Overhanging text is spread over added lines, each as wide as the step. An overhang of 60
    // with a step of 140 takes one line and leaves -80, a slack of 80.
    while (rest > 0 && step > 0 && extra < kMaxSearchRounds) {
      rest -= step;
      result += lines.Depth(k);
      extra++;
    }
    // A line count of 0 (nothing overhung) counts as one for the margins.
    int32_t divisor = extra > 0 ? extra : 1;
    // 4096 is a sixteenth of a point. A last line with less slack than that counts as full and
    // gets one more line below it.
    if (rest > -4096 / divisor) {
      extra++;
      divisor = extra;
      result += lines.Depth(k);
      fits = false;
    }
    Fixed candidate = -(rest / divisor);
    // The tightest paragraph decides how far the width may shrink. Overhang still left after the
    // loop makes this negative, which ends the caller's search.
    if (candidate < reduction) reduction = candidate;
  }
  if (outReduction) *outReduction = reduction;
  if (outFits) *outFits = fits;
  return result;
}

bool LineBreaksInsideWord(HostStory story, bool skipHyphenated, HostHandle lineTable, int32_t firstOffset) {
  Lines lines(lineTable);
  if (lines.count == 0) return false;
  // A table that opens with a mark has no line before it, which counts as a failed layout.
  if (lines.IsMark(0)) return true;
  bool answer = false;
  for (int32_t k = 0; k < lines.count && !lines.IsMark(k); k++) {
    const uint8_t* rec = lines.At(k);
    if (RecGetI32(rec, LINEREC_RIGHT) > RecGetI32(rec, LINEREC_LEFT)) answer = false;
    uint16_t flags = RecGetU16(rec, LINEREC_FLAGS);
    // A line that ends its paragraph or ends at a line break cannot split a word.
    if (flags & (LINEFLAG_PARA_END | LINEFLAG_LINE_BREAK)) continue;
    if (flags & LINEFLAG_HYPHENATED) {
      // AdjustBoxToFitText passes true and so accepts hyphenated words; otherwise a hyphen counts
      // as a break inside the word.
      if (skipHyphenated) continue;
      return true;
    }
    if (flags & LINEFLAG_WORD_BROKEN) return true;
    int32_t length = RecGetI32(rec, LINEREC_LENGTH);
    // The last character lies at first offset + start + length - 1, for example 100 + 40 + 10 - 1
    // = 149. An empty line has none and is passed over.
    if (length > 0 &&
        !IsBreakKind(GetCharKindAt(story, firstOffset + RecGetI32(rec, LINEREC_START) + length - 1)))
      return true;
  }
  return answer;
}

void AdjustBoxToFitText(HostItem box, Fixed limit, bool widthMode) {
  uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
  if (!rec) return;
  Fixed size = widthMode ? Width(rec) : Height(rec);
  HostFreeBoxRecord(rec, 1);
  // The search only enlarges the box, so at the limit there is nothing to do.
  if (size >= limit) return;
  HostStory story = 0;
  if (HostGetBoxStory(box, &story, nullptr, nullptr, nullptr) != 0) return;
  HostHandle table = HostNewHandle(0);
  if (!table) return;
  HostItem previous = HostGetCurrentBox();
  HostSetCurrentBox(box);
  // The sought size lies between small, where the text does not fit, and large, which is taken to
  // hold it. The limit itself is the answer when no smaller size works.
  Fixed small = size, large = limit, present = size;
  for (int rounds = 0; rounds < kMaxSearchRounds; rounds++) {
    int32_t first = 0;
    if (HostGetLineTable(box, table, &first) != 0) break;
    // For a width it is not enough that no text overflows: a narrow box may hold all of it with
    // words split over lines.
    bool tooLarge = Overflows(table) || (widthMode && LineBreaksInsideWord(story, true, table, first));
    if (tooLarge) small = present;
    else large = present;
    // From 100 with a limit of 200, an overflow tries 150; if that holds, 125 is next, until the
    // bounds are less than 4 points apart and the larger is applied. Text that fits at once makes
    // large equal to the present size, so nothing is written.
    Fixed next = large - small < kAdjustPrecision ? large : (Fixed)(((int64_t)small + large) / 2);
    if (next != present && !ApplySize(box, widthMode, next)) break;
    present = next;
    if (large - small < kAdjustPrecision) break;
  }
  // Each way out of the loop is a break, so the previous current box is put back and the table
  // disposed of in every case.
  HostSetCurrentBox(previous);
  HostDisposeHandle(table);
}
