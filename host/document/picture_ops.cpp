// Host operations on the picture of a picture box. A picture is named by
// its box's id; its scales and offsets live in the box record, its bounds,
// path and transform beside it.
#include <cstring>
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// Serves the host calls that read and change the picture in a picture box. Each picture call first
// passes through PictureBox, which turns the id into its box and records misuse when the box is
// gone, is of another kind or holds no picture. Factors, bounds and file type change inside a
// begin/end pair tracked in gChanges, while scales, offsets and fitting write the box record
// directly and need no pair. Clearing takes two calls in order: HostClearPictureState arms it, and
// the next menu command carries it out or drops it.
Item* PictureBox(HostPicture picture, const char* operation) {
  Item* item = FindItem(picture);
  if (!item || item->Kind() != BOXKIND_PICTURE || !item->picture.present) {
    RecordMisuse(std::string(operation) + " of a stale or unknown picture " + std::to_string(picture));
    return nullptr;
  }
  return item;
}

// Values are 16.16 fixed point. The product is formed in 64 bits before the shift, as 1.5 times
// 2.0 (0x18000 * 0x20000) already exceeds 32 bits; shifted down it gives 0x30000, which is 3.0.
Fixed Mul(Fixed a, Fixed b) { return (Fixed)(((int64_t)a * b) >> 16); }
// The dividend is widened before it is shifted up, so 3.0 by 2.0 gives 0x18000, or 1.5. The
// divisor must not be zero; the fit below checks the picture's size first.
Fixed Div(Fixed a, Fixed b) { return (Fixed)(((int64_t)a << 16) / b); }

// The frame is taken off on both sides, so a frame of 2 makes a 100 wide box 96 wide inside. A
// thick frame can bring the result to zero or below, which the caller has to expect.
void InnerSize(const Item& box, Fixed* width, Fixed* height) {
  auto r = ItemRect(box);
  Fixed frame = RecFixed(box, BOXREC_FRAME);
  *width = r[3] - r[1] - 2 * frame;
  *height = r[2] - r[0] - 2 * frame;
}

// A scale of zero or less is refused and the record keeps its old value. The field picks the
// across or down scale.
OSErr SetScale(HostPicture picture, int field, Fixed scale) {
  Item* item = PictureBox(picture, "picture scale change");
  if (!item || scale <= 0) return kParamErr;
  SetRecFixed(*item, field, scale);
  return 0;
}

OSErr GetOffset(HostPicture picture, int field, Fixed* outOffset) {
  return AnswerAbout(PictureBox(picture, "picture offset query"), outOffset,
                     [field](const Item& i) { return RecFixed(i, field); });
}

// The picture factor pair the host divides by the scale, and whether a
// change is open; beside the model, by picture (ids are never reused).
struct PictureChange {
  // A picture that was never changed reads as factor 1.0 both ways.
  Fixed factorAcross = kFixedOne, factorDown = kFixedOne;
  bool open = false;
};
std::map<HostPicture, PictureChange> gChanges;
// Set by HostClearPictureState and used up by the next menu command, whichever it is.
bool gClearPending = false;

constexpr int16_t kItemTool = 1;
constexpr int16_t kClearCommand = 209;

OSErr GetFactor(HostPicture picture, bool across, Fixed* out) {
  if (!PictureBox(picture, "picture factor query") || !out) return kParamErr;
  // The lookup creates a default entry for a picture not yet in the map, so reading a factor needs
  // no open change.
  const PictureChange& c = gChanges[picture];
  *out = across ? c.factorAcross : c.factorDown;
  return 0;
}

// Changes outside a begin/end pair are misuse: the host would not redraw.
PictureChange* OpenChange(HostPicture picture, const char* operation) {
  // The picture is checked before the map is touched, so an unknown id leaves no entry behind. The
  // pointer returned stays valid while other pictures are added, as map entries do not move.
  if (!PictureBox(picture, operation)) return nullptr;
  PictureChange& c = gChanges[picture];
  if (!c.open) {
    RecordMisuse(std::string(operation) + " outside a picture change");
    return nullptr;
  }
  return &c;
}

OSErr SetFactor(HostPicture picture, bool across, Fixed factor) {
  PictureChange* c = OpenChange(picture, "picture factor change");
  // The change must be open and the factor above zero; otherwise both factors stay as they were.
  if (!c || factor <= 0) return kParamErr;
  (across ? c->factorAcross : c->factorDown) = factor;
  return 0;
}

}  // namespace

int16_t HostGetCurrentTool() { return (int16_t)CurrentTool(); }

void HostSetCurrentTool(int16_t tool) { SetCurrentTool(tool); }

void HostClearPictureState(int16_t how) { gClearPending = true; }

// Command 209 with the item tool clears the current box's picture.
void HostDoMenuCommand(int16_t command) {
  // All three conditions must hold: the command, the item tool and an armed clear. The flag is
  // read here and reset on the next line even when the command is another one, so an old request
  // cannot clear a picture later.
  bool clear = command == kClearCommand && CurrentTool() == kItemTool && gClearPending;
  gClearPending = false;
  if (!clear) return;
  Item* box = FindItem(CurrentBox());
  if (!box || box->Kind() != BOXKIND_PICTURE) return;
  // The whole picture state is replaced by a default one, while the scales and offsets in the box
  // record stay.
  box->picture = Picture{};
}

OSErr HostBeginPictureChange(HostPicture picture) {
  if (!PictureBox(picture, "picture change")) return kParamErr;
  PictureChange& c = gChanges[picture];
  // Changes do not nest: a second begin is recorded as misuse but still succeeds, and a single end
  // closes the change.
  if (c.open) RecordMisuse("picture change begun twice");
  c.open = true;
  return 0;
}

OSErr HostEndPictureChange(HostPicture picture) {
  // An end without a begin is caught by OpenChange, which records it and makes this call fail.
  PictureChange* c = OpenChange(picture, "picture change end");
  if (!c) return kParamErr;
  c->open = false;
  return 0;
}

OSErr HostGetPictureFactorAcross(HostPicture picture, Fixed* outFactor) { return GetFactor(picture, true, outFactor); }
OSErr HostGetPictureFactorDown(HostPicture picture, Fixed* outFactor) { return GetFactor(picture, false, outFactor); }
OSErr HostSetPictureFactorAcross(HostPicture picture, Fixed factor) { return SetFactor(picture, true, factor); }
OSErr HostSetPictureFactorDown(HostPicture picture, Fixed factor) { return SetFactor(picture, false, factor); }

OSErr HostGetPictureScaleAcross(HostPicture picture, Fixed* outScale) {
  return AnswerAbout(PictureBox(picture, "picture scale query"), outScale,
                     [](const Item& i) { return RecFixed(i, BOXREC_SCALE_ACROSS); });
}

OSErr HostGetPictureScaleDown(HostPicture picture, Fixed* outScale) {
  return AnswerAbout(PictureBox(picture, "picture scale query"), outScale,
                     [](const Item& i) { return RecFixed(i, BOXREC_SCALE_DOWN); });
}

OSErr HostSetPictureBounds(HostPicture picture, const Fixed* rect) {
  if (!OpenChange(picture, "picture bounds change") || !rect) return kParamErr;
  // The order is top, left, bottom, right. An empty or inverted rectangle is refused, which keeps
  // the divisions in the fit away from zero.
  if (rect[2] <= rect[0] || rect[3] <= rect[1]) return kParamErr;
  // FindItem cannot come back empty here, since OpenChange has just found the same box.
  std::memcpy(FindItem(picture)->picture.bounds.data(), rect, sizeof(Fixed) * 4);
  return 0;
}

OSErr HostSetPictureFileType(HostPicture picture, FourCharCode type) {
  if (!OpenChange(picture, "picture file type change")) return kParamErr;
  FindItem(picture)->picture.fileType = type;
  return 0;
}

OSErr HostGetBoxPicture(HostItem box, HostPicture* outPicture) {
  Item* item = ItemFor(box, "box picture query");
  if (!outPicture) return kParamErr;
  *outPicture = 0;
  if (!item || item->Kind() != BOXKIND_PICTURE) return kParamErr;
  // A picture box without a picture is a success with picture 0; a box of another kind is an
  // error.
  if (item->picture.present) *outPicture = item->id;
  return 0;
}

OSErr HostIsPictureEmpty(HostPicture picture, uint8_t* outEmpty) {
  return AnswerAbout(PictureBox(picture, "empty picture test"), outEmpty,
                     [](const Item& i) -> uint8_t { return i.picture.empty ? 1 : 0; });
}

OSErr HostGetPictureBounds(HostPicture picture, Fixed* outRect) {
  Item* item = PictureBox(picture, "picture bounds query");
  if (!item || !outRect) return kParamErr;
  std::memcpy(outRect, item->picture.bounds.data(), sizeof(Fixed) * 4);
  return 0;
}

OSErr HostGetPictureTransform(HostPicture picture, HostTransform* outTransform) {
  return AnswerAbout(PictureBox(picture, "picture transform query"), outTransform,
                     [](const Item& i) -> HostTransform { return i.id; });
}

OSErr HostGetTransformMatrix(HostTransform transform, Fixed* outMatrix) {
  Item* item = PictureBox(transform, "transform matrix query");
  if (!item || !outMatrix) return kParamErr;
  // The picture's own rotation and skew, from the box's top left corner.
  auto m = item->picture.matrix;
  // The rectangle starts with the top, so its second value, the left edge, comes off the
  // horizontal shift in m[4] and its first off the vertical shift in m[5].
  auto r = ItemRect(*item);
  m[4] -= r[1];
  m[5] -= r[0];
  std::memcpy(outMatrix, m.data(), sizeof(Fixed) * 6);
  return 0;
}

void HostTransformRect(const Fixed* m, Fixed* rect) {
  if (!m || !rect) return;
  // The corners are copied out first because the result is written back into the same rectangle.
  Fixed xs[2] = {rect[1], rect[3]}, ys[2] = {rect[0], rect[2]};
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (Fixed x : xs)
    for (Fixed y : ys) {
      // All four corners are transformed and their extremes kept, as a rotation can make any
      // corner the outermost. A quarter turn with m = {0, 1, -1, 0, 0, 0} takes the rectangle 0,
      // 0, 10, 20 to 0, -10, 20, 0. The sums run in 64 bits so that adding the shift cannot
      // overflow.
      int64_t tx = (int64_t)Mul(m[0], x) + Mul(m[2], y) + m[4];
      int64_t ty = (int64_t)Mul(m[1], x) + Mul(m[3], y) + m[5];
      minX = std::min(minX, tx), maxX = std::max(maxX, tx);
      minY = std::min(minY, ty), maxY = std::max(maxY, ty);
    }
  rect[0] = (Fixed)minY, rect[1] = (Fixed)minX, rect[2] = (Fixed)maxY, rect[3] = (Fixed)maxX;
}

OSErr HostSetPictureScaleAcross(HostPicture picture, Fixed scale) {
  return SetScale(picture, BOXREC_SCALE_ACROSS, scale);
}

OSErr HostSetPictureScaleDown(HostPicture picture, Fixed scale) {
  return SetScale(picture, BOXREC_SCALE_DOWN, scale);
}

OSErr HostGetPictureOffsetAcross(HostPicture picture, Fixed* outOffset) {
  return GetOffset(picture, BOXREC_OFFSET_ACROSS, outOffset);
}

OSErr HostGetPictureOffsetDown(HostPicture picture, Fixed* outOffset) {
  return GetOffset(picture, BOXREC_OFFSET_DOWN, outOffset);
}

// kind 1 centres the picture, 0 stretches it to the box, 2 fits it keeping
// its proportions (and centres it).
OSErr HostFitPictureInBox(HostItem box, int16_t kind, int32_t reserved) {
  Item* item = ItemFor(box, "picture fit");
  if (!item || item->Kind() != BOXKIND_PICTURE || !item->picture.present || item->picture.empty) return kParamErr;
  const auto& b = item->picture.bounds;
  Fixed pw = b[3] - b[1], ph = b[2] - b[0];
  if (pw <= 0 || ph <= 0) return kParamErr;
  Fixed iw, ih;
  InnerSize(*item, &iw, &ih);
  if (kind == 0 || kind == 2) {
    // With 200 by 100 inside the box and a picture of 100 by 100, the scales are 2.0 and 1.0; kind
    // 2 takes the smaller for both, so the picture does not stick out.
    Fixed sa = Div(iw, pw), sd = Div(ih, ph);
    if (kind == 2) sa = sd = std::min(sa, sd);
    // Checked before anything is written, so a box without inner room keeps its old scales and
    // offsets.
    if (sa <= 0 || sd <= 0) return kParamErr;
    SetRecFixed(*item, BOXREC_SCALE_ACROSS, sa);
    SetRecFixed(*item, BOXREC_SCALE_DOWN, sd);
    if (kind == 0) {
      SetRecFixed(*item, BOXREC_OFFSET_ACROSS, 0);
      SetRecFixed(*item, BOXREC_OFFSET_DOWN, 0);
      return 0;
    }
  } else if (kind != 1) {
    return kParamErr;
  }
  // Centring uses the scales now in the record: those just set for kind 2, the existing ones for
  // kind 1. A picture wider than the box gets a negative offset: 100 inside and 160 scaled gives
  // -30.
  SetRecFixed(*item, BOXREC_OFFSET_ACROSS, (iw - Mul(pw, RecFixed(*item, BOXREC_SCALE_ACROSS))) / 2);
  SetRecFixed(*item, BOXREC_OFFSET_DOWN, (ih - Mul(ph, RecFixed(*item, BOXREC_SCALE_DOWN))) / 2);
  return 0;
}

OSErr HostGetPicturePath(HostItem box, HostString* outPath, uint8_t* outFound) {
  Item* item = ItemFor(box, "picture path query");
  if (!outPath || !outFound) return kParamErr;
  *outPath = 0;
  *outFound = 0;
  // A box without a path fails in the same way as one of another kind, with both outputs already
  // zeroed.
  if (!item || item->Kind() != BOXKIND_PICTURE || item->picture.path.empty()) return kParamErr;
  *outPath = MakeString(FromUtf8(item->picture.path));
  *outFound = 1;
  return *outPath ? 0 : kMemFullErr;
}

}  // namespace vyhost
