// The writer's page items: each box or line becomes one item tag whose
// arguments come from the host's box record, with the defaults the reader
// assumes left empty on request; groups and chained items are gathered into
// an item list, ordered back to front with each group after its members.
#include "tags/tag_writer_items.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "support/document_helpers.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "tags/item_records.h"
#include "tags/tag_names.h"

namespace {

constexpr FourCharCode kBoxLinkTag = 0x64504941;  // "AIPd"
constexpr int16_t kBoxDataOwner = 0;
constexpr Fixed kFull = 0x10000;  // 100 %
// Byte offset of a 16-bit field in the box record; WriteItemHeader takes any nonzero value there
// as anchored.
constexpr int kAnchoredOffset = 36;
constexpr int32_t kLayerNameUnits = 64;
constexpr int32_t kNameCapacity = 256;
// Degrees in 16.16 to radians.
constexpr double kFixedDegreesToRadians = 2.663161090079238e-7;

void Put(TagWriter* writer, int32_t c) { WriteStreamChar(writer->stream, c); }
bool Omitting(const TagWriter* writer) { return (writer->options & TAGWRITE_OMIT_DEFAULTS) != 0; }

// With defaults omitted, a value equal to fallback writes nothing, but the argument keeps its
// place because the caller has already called Arg or written the comma. The fallback must
// therefore be the value the reader assumes for that same place. PercentOr, ColorOr and LetterOr
// keep the same rule.
void MeasureOr(TagWriter* writer, Fixed value, Fixed fallback) {
  if (!(Omitting(writer) && value == fallback)) WriteMeasure(writer, value, 100);
}
void PercentOr(TagWriter* writer, Fixed value, Fixed fallback) {
  if (!(Omitting(writer) && value == fallback)) WritePercent(writer, value);
}
void ColorOr(TagWriter* writer, int16_t color, int16_t fallback) {
  if (!(Omitting(writer) && color == fallback)) WriteColorRef(writer, color, true);
}
void LetterOr(TagWriter* writer, const char* letter, const char* fallback) {
  if (!(Omitting(writer) && std::strcmp(letter, fallback) == 0)) WriteAscii(writer, letter);
}
void Arg(TagWriter* writer) { NextTagArgument(writer); }

// Opacities exist in every host but 6, whose record has no room for them.
Fixed Opacity(const uint8_t* record, int offset) {
  return kItemRecordHasOpacity ? RecGetI32(record, offset) : kFull;
}

bool IsLineShape(uint8_t shape) { return shape >= 1 && shape <= 4; }

// A line's record carries no content; the stand-in marks its content byte
// with the line kind itself, which is no content either.
bool IsPlainLineContent(uint8_t content) { return content == 0 || content == BOXKIND_LINE; }

struct Letters {
  // Seven letters at most, "bplvhor", and the closing zero fill the array exactly; one more letter
  // needs a larger array.
  char text[8];
  bool any;  // one of "b", "p", "l", "v", "h"
};

Letters ItemLetters(const uint8_t* r, bool line) {
  Letters out{};
  int n = 0;
  if (r[ITEMREC_FLAGS] & 0x10) out.text[n++] = 'b';
  if (r[ITEMREC_CONTENT] == ITEMCONTENT_PICTURE && (r[ITEMREC_PICTURE_FLAGS] & 0x4)) out.text[n++] = 'p';
  if (r[ITEMREC_FLAGS] & 0x4) out.text[n++] = 'l';
  if (r[ITEMREC_FLAGS2] & 0x1) out.text[n++] = 'v';
  if (r[ITEMREC_ANCHOR_FLAGS] & 0x80) out.text[n++] = 'h';
  // Taken before 'o' and 'r' are added, so it answers for the five flag letters alone.
  // WriteItemHeader uses it to decide whether an anchored box can take the short tag.
  out.any = n > 0;
  if (line) {
    if (r[ITEMREC_SHAPE] == ITEMSHAPE_ORTHOGONAL_LINE) out.text[n++] = 'o';
    // A line's letters are never empty, since this one is added whatever its flags say.
    out.text[n++] = 'r';
  }
  out.text[n] = 0;
  assert(n < (int)sizeof out.text);
  return out;
}

// Fills two arguments, left and then top. With page coordinates the left edge goes out as the pair
// "(left,b)", while the top is a plain measure either way.
void WritePosition(TagWriter* writer, Fixed left, Fixed top) {
  Arg(writer);
  if (writer->options & TAGWRITE_PAGE_COORDS) {
    Put(writer, '(');
    WriteMeasure(writer, left, 100);
    WriteAscii(writer, ",b)");
  } else {
    WriteMeasure(writer, left, 100);
  }
  Arg(writer);
  WriteMeasure(writer, top, 100);
}

// Writes one argument, either a bare letter or a list in parentheses. Type 2 with bit 0x4 set in
// the option byte and number 3 gives "(b,o,3)"; types 4, 5 and 8 add two measures and a percentage
// after the number. Types 6 and above 8 have no letter.
void WriteRunaround(TagWriter* writer, const uint8_t* r, bool line) {
  static const char* const kTypes[] = {"n", "i", "b", "e", "c", "w", "", "s", "a"};
  uint8_t type = r[ITEMREC_RUNAROUND_TYPE];
  const char* letter = type < 9 ? kTypes[type] : "";
  bool allThree = type == 3 || type == 4 || type == 5;
  // At most three letters are added, so the last zero byte always ends the string.
  char options[4] = {0};
  int n = 0;
  if (allThree && r[ITEMREC_RUNAROUND_I]) options[n++] = 'i';
  if ((allThree || type == 8) && r[ITEMREC_RUNAROUND_E]) options[n++] = 'e';
  if ((allThree || type == 2 || type == 8) && (r[ITEMREC_RUNAROUND_O] & 0x4)) options[n++] = 'o';
  bool values = type == 4 || type == 5 || type == 8;
  Arg(writer);
  const char* fallback = line ? "n" : "i";
  // A bare letter is enough when there are no options and the type carries no values; the number
  // is not written in this form.
  if (n == 0 && !values) {
    LetterOr(writer, letter, fallback);
    return;
  }
  Put(writer, '(');
  LetterOr(writer, letter, fallback);
  Put(writer, ',');
  WriteAscii(writer, options);
  Put(writer, ',');
  uint8_t number = r[ITEMREC_RUNAROUND_NUMBER];
  if (!(Omitting(writer) && number == 0)) WriteDecimal(writer, number);
  if (values) {
    Put(writer, ',');
    MeasureOr(writer, RecGetI32(r, ITEMREC_RUNAROUND_VALUE1), 0);
    Put(writer, ',');
    MeasureOr(writer, RecGetI32(r, ITEMREC_RUNAROUND_VALUE2), 0);
    Put(writer, ',');
    PercentOr(writer, RecGetI32(r, ITEMREC_RUNAROUND_FRACTION), 0);
  }
  Put(writer, ')');
}

// Depends on the shape constants from ITEMSHAPE_ROUNDED to ITEMSHAPE_OVAL being consecutive.
// Shapes outside that range give the frame width alone, an oval gives "(width,o)", and the others
// give width, corner radius and a corner letter.
void WriteShape(TagWriter* writer, const uint8_t* r) {
  uint8_t shape = r[ITEMREC_SHAPE];
  Fixed width = RecGetI32(r, ITEMREC_FRAME_WIDTH);
  Arg(writer);
  if (shape < ITEMSHAPE_ROUNDED || shape > ITEMSHAPE_OVAL) {
    MeasureOr(writer, width, 0);
    return;
  }
  Put(writer, '(');
  MeasureOr(writer, width, 0);
  Put(writer, ',');
  if (shape == ITEMSHAPE_OVAL) {
    Put(writer, 'o');
  } else {
    MeasureOr(writer, RecGetI32(r, ITEMREC_CORNER_RADIUS), 0);
    Put(writer, ',');
    LetterOr(writer, shape == ITEMSHAPE_ROUNDED ? "v" : shape == ITEMSHAPE_CONCAVE ? "c" : "s", "v");
  }
  Put(writer, ')');
}

// Fills three arguments in order: colour, shade and style. A nonzero style id turns the colour
// into a pair with the gap colour, and also forces the long form of the shade.
void WriteFrame(TagWriter* writer, const uint8_t* r, bool line) {
  uint8_t flags = r[ITEMREC_FRAME_FLAGS];
  int16_t styleId = RecGetI16(r, ITEMREC_FRAME_STYLE_ID);
  int16_t frameColor = RecGetI16(r, ITEMREC_FRAME_COLOR), gapColor = RecGetI16(r, ITEMREC_GAP_COLOR);
  // A line keeps its arrowheads where a box keeps its "none" colour flags.
  bool frameNone = !line && (flags & 0x1), gapNone = !line && (flags & 0x2);
  Arg(writer);
  if (styleId != 0) Put(writer, '(');
  if (frameNone) Put(writer, 'n');
  else ColorOr(writer, frameColor, 1);
  if (styleId != 0) {
    Put(writer, ',');
    if (gapNone) Put(writer, 'n');
    else ColorOr(writer, gapColor, 0);
    Put(writer, ')');
  }

  Fixed frameOpacity = Opacity(r, ITEMREC_FRAME_OPACITY);
  Arg(writer);
  // The bare shade implies full opacity and no gap, so it is used only when the style id is 0 and
  // the frame opacity is full. Otherwise all four values go out: frame shade, gap shade, frame
  // opacity, gap opacity.
  if (styleId == 0 && frameOpacity == kFull) {
    PercentOr(writer, RecGetI32(r, ITEMREC_FRAME_SHADE), kFull);
  } else {
    Put(writer, '(');
    PercentOr(writer, RecGetI32(r, ITEMREC_FRAME_SHADE), kFull);
    Put(writer, ',');
    // The default differs by kind: a line's gap shade is left empty at 100 %, a box's at 0.
    PercentOr(writer, RecGetI32(r, ITEMREC_GAP_SHADE), line ? kFull : 0);
    Put(writer, ',');
    PercentOr(writer, frameOpacity, kFull);
    Put(writer, ',');
    PercentOr(writer, Opacity(r, ITEMREC_GAP_OPACITY), kFull);
    Put(writer, ')');
  }

  Arg(writer);
  if (r[ITEMREC_FRAME_STYLE_KIND] == 0) {
    UChar name[kNameCapacity], plain[kNameCapacity];
    GetLineStyleName(name, styleId, writer->document);
    // The name of style 0 is fetched for comparison, so with defaults omitted a style of the same
    // name is left empty.
    GetLineStyleName(plain, 0, writer->document);
    // An unnamed style is left to the reader's default.
    if (name[0] && !(Omitting(writer) && UStrCompare(name, plain) == 0))
      WriteUnicodeString(writer, name, true, true);
  } else {
    char name[32];
    // A frame style without a known name is still identified, by its number.
    if (GetFrameStyleName(name, styleId)) WriteCString(writer, name, true, true);
    else WriteDecimal(writer, styleId);
  }
}

struct Blend {
  uint8_t bytes[kBlendRecordSize];
  int16_t index;  // -1: none
};

// A failed call and an item without a blend both leave index at -1, so callers need only test the
// index before they use the bytes.
Blend ReadBlend(HostItem item) {
  Blend blend{};
  blend.index = -1;
  uint8_t has = 0;
  if (HostGetItemBlend(item, blend.bytes, &has) == 0 && has) blend.index = BlendIndexFromHost(blend.bytes);
  return blend;
}

// Fills two arguments, colour and shade, and a blend widens both. The colour becomes
// "(background,blend colour,blend letter,angle)", and the shade gains the blend's own shade and
// opacity at its end. The angle is written even when defaults are omitted.
void WriteBackground(TagWriter* writer, HostItem item, const uint8_t* r) {
  Blend blend = ReadBlend(item);
  bool none = (r[ITEMREC_FLAGS] & 0x1) != 0;
  Arg(writer);
  if (blend.index >= 0) Put(writer, '(');
  if (none) Put(writer, 'n');
  else ColorOr(writer, RecGetI16(r, ITEMREC_BACK_COLOR), 0);
  if (blend.index >= 0) {
    Put(writer, ',');
    ColorOr(writer, RecGetI16(blend.bytes, BLEND_COLOR), 1);
    Put(writer, ',');
    LetterOr(writer, GetBlendShortName(blend.index), "S");
    Put(writer, ',');
    WriteMeasure(writer, RecGetI32(blend.bytes, BLEND_ANGLE), 100);
    Put(writer, ')');
  }

  Fixed opacity = Opacity(r, ITEMREC_BACK_OPACITY);
  Arg(writer);
  // A bare shade will do only without a blend and at full opacity. With defaults omitted, a full
  // shade at opacity 0x8000 gives an empty first place and then 50 %.
  if (blend.index < 0 && opacity == kFull) {
    PercentOr(writer, RecGetI32(r, ITEMREC_BACK_SHADE), kFull);
    return;
  }
  Put(writer, '(');
  PercentOr(writer, RecGetI32(r, ITEMREC_BACK_SHADE), kFull);
  Put(writer, ',');
  PercentOr(writer, opacity, kFull);
  if (blend.index >= 0) {
    Put(writer, ',');
    PercentOr(writer, RecGetI32(blend.bytes, BLEND_SHADE), kFull);
    Put(writer, ',');
    PercentOr(writer, kItemRecordHasOpacity ? RecGetI32(blend.bytes, BLEND_OPACITY) : kFull, kFull);
  }
  Put(writer, ')');
}

// Fills one argument. Type 0 has no distance and writes '0' or nothing; a box of type 1 or 2 with
// differing sides writes all four; every other case writes the first distance alone.
void WriteRunaroundDistance(TagWriter* writer, const uint8_t* r, bool line, bool shortAnchored) {
  uint8_t type = r[ITEMREC_RUNAROUND_TYPE];
  Arg(writer);
  if (type == 0) {
    // As WriteItemHeader calls this, shortAnchored together with type 0 means an anchored line,
    // because a box takes the short form only with type 1.
    if (!shortAnchored && !Omitting(writer)) Put(writer, '0');
    return;
  }
  Fixed d[4];
  for (int k = 0; k < 4; k++) d[k] = RecGetI32(r, ITEMREC_RUNAROUND_DISTANCES + 4 * k);
  // Distances of 1, 1, 1 and 2 count as unequal and need the list of four; four equal ones go out
  // as a single measure.
  bool unequal = d[1] != d[0] || d[2] != d[0] || d[3] != d[0];
  if ((type == 1 || type == 2) && !line && unequal) {
    Put(writer, '(');
    for (int k = 0; k < 4; k++) {
      if (k) Put(writer, ',');
      MeasureOr(writer, d[k], 0);
    }
    Put(writer, ')');
    return;
  }
  MeasureOr(writer, d[0], 0);
}

// The item's name (capacity units, empty when it has none).
void GetItemUName(HostItem item, UChar* out, int32_t capacity) {
  // Cleared first, so that a failed call or a missing name leaves an empty string for
  // WriteNameArgument.
  out[0] = 0;
#if VY_HOST == 8
  HostString name = 0;
  if (HostGetItemName(item, &name) == 0 && name)
    (void)UStrAppendHostString(out, capacity, name);  // a cut name is kept as far as it goes
  // The string belongs to this function once the host has set it, and is released even when the
  // call also answered an error.
  if (name) HostDisposeString(name);
#else
  char name[kNameCapacity] = {0};
  if (HostGetItemNameBytes(item, name, kNameCapacity) == 0)
    (void)UStrAppendCString(out, capacity, name);  // likewise
#endif
}

// Works like GetItemUName, but looks the name up by layer id. A failed lookup leaves out empty,
// and capacity cuts a longer name.
void GetLayerUNameById(HostDocument document, int32_t layer, UChar* out, int32_t capacity) {
  out[0] = 0;
#if VY_HOST == 8
  HostString name = 0;
  if (HostGetLayerNameById(document, layer, &name) == 0 && name)
    (void)UStrAppendHostString(out, capacity, name);  // a cut name is kept as far as it goes
  if (name) HostDisposeString(name);
#else
  char name[kNameCapacity] = {0};
  if (HostGetLayerNameBytesById(document, layer, name, kNameCapacity) == 0)
    (void)UStrAppendCString(out, capacity, name);  // likewise
#endif
}

// An empty name is itself the default: it writes nothing when defaults are omitted, and goes out
// as an empty string otherwise.
void WriteNameArgument(TagWriter* writer, const UChar* name) {
  if (!(Omitting(writer) && name[0] == 0)) WriteUnicodeString(writer, name, true, true);
}

// ---- item lists --------------------------------------------------------------------

uint8_t* ListBytes(HostHandle list) { return (uint8_t*)HostGetHandlePointer(list); }
// The list header keeps the capacity at byte 0 and the count at byte 4, and the entries follow it.
// ListBytes asks for the pointer at each use, because growing the handle may move its memory.
int32_t ListCapacity(HostHandle list) { return RecGetI32(ListBytes(list), 0); }
// Also gives the byte size of a whole list when passed its capacity, as NewItemList and
// GrowItemList do.
int EntryOffset(int32_t index) { return kItemListHeaderSize + kItemListEntrySize * index; }

// Does not check the index against the capacity; callers must have made room first, as AppendEntry
// does.
void SetEntry(HostHandle list, int32_t index, HostItem parent, HostItem item) {
  uint8_t* bytes = ListBytes(list);
  RecPutU32(bytes, EntryOffset(index), parent);
  RecPutU32(bytes, EntryOffset(index) + 4, item);
}

OSErr AppendEntry(HostHandle list, HostItem parent, HostItem item) {
  int32_t count = ItemListCount(list);
  // Grows while one slot is still free: a list with capacity 8 grows when it already holds 7
  // entries. If growing fails, the entries and the count are unchanged.
  if (count >= ListCapacity(list) - 1) {
    OSErr err = GrowItemList(list);
    if (err) return err;
  }
  SetEntry(list, count, parent, item);
  RecPutI32(ListBytes(list), 4, count + 1);
  return 0;
}

// AddItemWithParents asks this before it enters a parent group, so that a second member does not
// enter the same group again.
bool ListHoldsItem(HostHandle list, HostItem item) {
  int32_t count = ItemListCount(list);
  for (int32_t k = 0; k < count; k++)
    if (ItemListItem(list, k) == item) return true;
  return false;
}

// Where an item stands in the host's walk back to front: the item the walk
// ends at and the steps to it. One item stands behind another when both
// walks end at the same item and its walk is shorter.
struct StackPlace {
  HostItem first;
  int32_t depth;
};
constexpr int32_t kWalkStepsMax = 1 << 20;  // a walk that goes round stops here

// With A behind B behind C, C gives {A, 2}, B gives {A, 1} and A, with nothing behind it, gives
// {A, 0}. The shared first item makes the depths comparable.
StackPlace PlaceInWalk(HostItem item) {
  StackPlace place = {item, 0};
  for (HostItem at = HostGetPreviousItem(item, 1); at && place.depth < kWalkStepsMax;
       at = HostGetPreviousItem(at, 1)) {
    place.first = at;
    place.depth++;
  }
  return place;
}

void SwapEntries(HostHandle list, int32_t a, int32_t b) {
  // Entry a is copied out before it is overwritten, and the parent travels with its item.
  HostItem pa = ItemListParent(list, a), ia = ItemListItem(list, a);
  SetEntry(list, a, ItemListParent(list, b), ItemListItem(list, b));
  SetEntry(list, b, pa, ia);
}

OSErr WriteBoxLinkAndHyperlink(TagWriter* writer, HostItem item) {
  bool anchored = HostIsAnchoredBox(item) != 0;
  OSErr err = 0;
  // The attached data is released here after use, and its bytes are read only while the handle is
  // locked. If locking gives no pointer, the link tag is skipped without an error.
  if (HostHandle data = GetAttachedData(kBoxDataOwner, item, kBoxLinkTag)) {
    int32_t size = HostGetHandleSize(data);
    const uint8_t* bytes = (const uint8_t*)HostLockHandle(data);
    err = bytes ? WriteLinkMarkerTag(writer, true, anchored, HostIsTextBox(item) != 0, bytes, size) : 0;
    HostUnlockHandle(data);
    HostDisposeHandle(data);
  }
  int32_t hyperlink = 0;
  // Runs only when the link tag went out without error. A failed query and an id of 0 both mean
  // that there is no hyperlink to write.
  if (err == 0 && HostGetItemHyperlink(item, &hyperlink) == 0 && hyperlink != 0)
    WriteHyperlinkTag(writer, true, anchored, false, hyperlink);
  return err;
}

}  // namespace

// ---- items ----------------------------------------------------------------------------

bool IsItemExportable(HostItem item) {
  // A line is accepted only with plain content and one of the two line shapes tested here. A
  // record that cannot be read makes the item not exportable, for lines and boxes alike.
  if (HostIsLine(item)) {
    uint8_t* r = HostGetBoxRecord(nullptr, item, 0);
    if (!r) return false;
    bool ok = IsPlainLineContent(r[ITEMREC_CONTENT]) &&
              (r[ITEMREC_SHAPE] == ITEMSHAPE_LINE || r[ITEMREC_SHAPE] == ITEMSHAPE_ORTHOGONAL_LINE);
    HostFreeBoxRecord(r, 0);
    return ok;
  }
  // The last test lets in boxes that are neither text nor picture, which WriteItem sends to
  // WriteEmptyBox.
  if (HostIsTextBox(item) || HostIsPictureBox(item) || !HostIsNonBoxItem(item)) {
    uint8_t* r = HostGetBoxRecord(nullptr, item, 0);
    if (!r) return false;
    bool ok = r[ITEMREC_SHAPE] >= ITEMSHAPE_RECTANGLE && r[ITEMREC_SHAPE] <= ITEMSHAPE_OVAL;
    HostFreeBoxRecord(r, 0);
    return ok;
  }
  // Groups and chain heads are accepted by kind alone, with no record read.
  return HostIsGroup(item) || HostIsItemChainHead(item);
}

// Chooses the writer by kind. An item that is not exportable writes nothing and still answers 0,
// so it does not stop a list, while a null item is an error.
OSErr WriteItem(TagWriter* writer, HostItem item) {
  if (!item) return kParamErr;
  if (!IsItemExportable(item)) return 0;
  bool text = HostIsTextBox(item) != 0;
  if (text || HostIsPictureBox(item)) {
    OSErr err = 0;
    if (text) {
      HostStory story = 0;
      int32_t length = 0;
      err = HostGetBoxStory(item, &story, nullptr, nullptr, &length);
      // The range runs from 0 to the length the host has just reported, so the whole story goes
      // out with its box.
      if (err == 0) err = WriteStoryRange(writer, item, 0, length, false);
    } else {
      err = WritePictureBox(writer, item);
    }
    if (err) return err;
    // Reached by text and picture boxes only; the kinds below return straight from their own
    // writers.
    return WriteBoxLinkAndHyperlink(writer, item);
  }
  if (HostIsLine(item)) return WriteLineItem(writer, item);
  if (!HostIsNonBoxItem(item)) return WriteEmptyBox(writer, item);
  // Asked before the group case, so an item that answers to both is written as a chain. After the
  // checks above, only groups are left for the last return.
  if (HostIsItemChainHead(item)) return WriteItemChain(writer, item);
  return WriteGroup(writer, item);
}

// Opens the tag and writes the arguments shared by all kinds, but leaves the tag open. The kind's
// own arguments must follow, and then WriteItemNameAndLayer, which closes it. The order of the
// arguments is the format itself, so none may be moved.
OSErr WriteItemHeader(TagWriter* writer, HostItem item, const uint8_t* r, const char* name) {
  bool anchored = RecGetI16(r, kAnchoredOffset) != 0;
  bool line = IsLineShape(r[ITEMREC_SHAPE]);
  Fixed rotation = RecGetI32(r, ITEMREC_ROTATION), skew = RecGetI32(r, ITEMREC_SKEW);
  Letters letters = ItemLetters(r, line);
  // An anchored box may take the short tag only when rotation and skew are 0, the runaround is
  // type 1 and no flag letter is set, since that form leaves those arguments out. Lines are never
  // extended.
  bool extended = !line && !(anchored && rotation == 0 && skew == 0 && r[ITEMREC_RUNAROUND_TYPE] == 1 &&
                             !letters.any);
  // The longest result for the names used here is five characters: "&pb" becomes "&pbu2" when it
  // is not anchored, stays "&pb" in the short anchored form and becomes "&pb2" when anchored and
  // rotated. A line gives "&lbu" or "&lb".
  char tag[8];
  std::strcpy(tag, name);
  if (!anchored) std::strcat(tag, "u");
  if (extended) std::strcat(tag, "2");
  OpenTagItem(writer);
  BeginTagArguments(writer, tag);

  // The order is top, left, bottom, right, and the index arithmetic below relies on it.
  Fixed bounds[4] = {RecGetI32(r, ITEMREC_TOP), RecGetI32(r, ITEMREC_LEFT), RecGetI32(r, ITEMREC_BOTTOM),
                     RecGetI32(r, ITEMREC_RIGHT)};
  if (!(writer->options & TAGWRITE_PAGE_COORDS))
    (void)HostRectToSpreadCoords(writer->document, bounds);  // unconverted bounds are the best left
  // Taken in 64 bits, because the difference of two 32-bit edges can exceed 32 bits.
  int64_t width = (int64_t)bounds[3] - bounds[1], height = (int64_t)bounds[2] - bounds[0];
  if (!anchored) {
    int64_t left = bounds[1], top = bounds[0];
    if (line && rotation != 0) {
      double theta = rotation * kFixedDegreesToRadians;
      left += (width - (int64_t)std::trunc((double)width * std::cos(theta))) / 2;
      top += (int64_t)std::trunc((double)width * std::sin(theta)) / 2;
    }
    WritePosition(writer, (Fixed)left, (Fixed)top);
  }
  Arg(writer);
  if (line) {
    // A line gives angle and length where a box gives width and height. A vertical line stored
    // with no width and no rotation goes out as -90 degrees, which is 0xFFA60000 in 16.16, with
    // its height as the length.
    bool vertical = rotation == 0 && width == 0;
    WriteMeasure(writer, vertical ? (Fixed)0xFFA60000 : rotation, 100);
    Arg(writer);
    WriteMeasure(writer, (Fixed)(vertical ? height : width), 100);
  } else {
    WriteMeasure(writer, (Fixed)width, 100);
    Arg(writer);
    WriteMeasure(writer, (Fixed)height, 100);
  }
  if (extended) {
    Arg(writer);
    MeasureOr(writer, rotation, 0);
    Arg(writer);
    MeasureOr(writer, skew, 0);
  }
  if (extended || line) {
    Arg(writer);
    WriteAscii(writer, letters.text);
  }
  if (anchored) {
    const char* letter = (r[ITEMREC_ANCHOR_FLAGS] & 0x4) ? "a" : "b";
    Fixed offset = RecGetI32(r, ITEMREC_ANCHOR_OFFSET);
    Arg(writer);
    // The offset goes out with its sign turned, so 12 points in the record becomes -12. An offset
    // of 0 leaves the letter alone, without parentheses.
    if (offset != 0) Put(writer, '(');
    LetterOr(writer, letter, "b");
    if (offset != 0) {
      Put(writer, ',');
      // INT32_MIN has no negation: the nearest value stands for it.
      WriteMeasure(writer, offset == INT32_MIN ? INT32_MAX : -offset, 100);
      Put(writer, ')');
    }
  }
  // Left out for the short anchored box, whose tag implies it, and for an anchored line, which is
  // never extended.
  if (!anchored || extended) WriteRunaround(writer, r, line);
  WriteShape(writer, r);
  WriteFrame(writer, r, line);
  if (!line) WriteBackground(writer, item, r);
  WriteRunaroundDistance(writer, r, line, anchored && !extended);
  return 0;
}

// Ends the tag that WriteItemHeader opened, so it must come last. An anchored item has no layer
// argument, only its name.
void WriteItemNameAndLayer(TagWriter* writer, HostItem item) {
  UChar name[kNameCapacity];
  GetItemUName(item, name, kNameCapacity);
  Arg(writer);
  WriteNameArgument(writer, name);
  if (!HostIsAnchoredBox(item)) {
    int32_t layer = 0;
    // The buffer still holds the item's name; without this, an item with no layer to name would
    // repeat its own name as the layer.
    name[0] = 0;
    // Layer 0 and a failed query give an empty name. Layer -1 is looked up like any other unless
    // defaults are omitted.
    bool named = HostGetItemLayer(item, &layer) == 0 && layer != 0 && !(Omitting(writer) && layer == -1);
    if (named) GetLayerUNameById(writer->document, layer, name, kLayerNameUnits);
    Arg(writer);
    WriteNameArgument(writer, name);
  }
  EndTagArguments(writer);
  CloseTagItem(writer);
}

void WriteTextBoxArguments(TagWriter* writer, const uint8_t* r) {
  uint8_t columns = r[ITEMREC_COLUMNS];
  Arg(writer);
  if (!(Omitting(writer) && columns == 1)) WriteDecimal(writer, columns);
  Arg(writer);
  // A single column has no gutter, so 0 stands in for whatever the record holds.
  MeasureOr(writer, columns == 1 ? 0 : RecGetI32(r, ITEMREC_GUTTER), 0);
  Fixed insets[4] = {RecGetI32(r, ITEMREC_INSET_TOP), RecGetI32(r, ITEMREC_INSET_LEFT),
                     RecGetI32(r, ITEMREC_INSET_BOTTOM), RecGetI32(r, ITEMREC_INSET_RIGHT)};
  Arg(writer);
  // Four equal insets go out as one measure; otherwise all four are listed as top, left, bottom,
  // right.
  if (insets[1] == insets[0] && insets[2] == insets[0] && insets[3] == insets[0]) {
    MeasureOr(writer, insets[0], 0);
  } else {
    Put(writer, '(');
    for (int k = 0; k < 4; k++) {
      if (k) Put(writer, ',');
      MeasureOr(writer, insets[k], 0);
    }
    Put(writer, ')');
  }
  Arg(writer);
  MeasureOr(writer, RecGetI32(r, ITEMREC_FIRST_BASELINE), 0);
  uint16_t flags = RecGetU16(r, ITEMREC_TEXT_FLAGS);
  Arg(writer);
  // Both bits must be tested before the single one: 0x18 gives 'a', 0x08 alone gives 'c', and 0x10
  // alone leaves the argument empty.
  if ((flags & 0x18) == 0x18) Put(writer, 'a');
  else if (flags & 0x08) Put(writer, 'c');
  static const char* const kAligns[] = {"t", "c", "b", "j"};
  uint8_t align = r[ITEMREC_VERTICAL_ALIGN];
  Arg(writer);
  // Values of 4 and above have no letter, so the argument stays empty instead of reading past the
  // table.
  if (align < 4) LetterOr(writer, kAligns[align], "t");
  Arg(writer);
  MeasureOr(writer, RecGetI32(r, ITEMREC_VALIGN_VALUE), 0);
}

namespace {

// One item tag from the item's record: the header, the kind's own
// arguments, the name and layer. A record that cannot be read writes nothing.
OSErr WriteRecordItem(TagWriter* writer, HostItem item, const char* name,
                      void (*kindArguments)(TagWriter*, HostItem, const uint8_t*)) {
  uint8_t* r = HostGetBoxRecord(nullptr, item, 0);
  if (!r) return 0;
  OSErr err = WriteItemHeader(writer, item, r, name);
  if (kindArguments) kindArguments(writer, item, r);
  // Runs whatever err holds, so that the tag opened by the header is closed before the record is
  // freed.
  WriteItemNameAndLayer(writer, item);
  HostFreeBoxRecord(r, 0);
  return err;
}

void PictureArguments(TagWriter* writer, HostItem item, const uint8_t* r) {
  Fixed across = 0, down = 0;
  (void)GetBoxPictureOffsets(item, &across, &down);  // an empty box has none: both stay 0
  Arg(writer);
  Put(writer, 'm');
  Arg(writer);
  PercentOr(writer, RecGetI32(r, ITEMREC_SCALE_ACROSS), kFull);
  Arg(writer);
  PercentOr(writer, RecGetI32(r, ITEMREC_SCALE_DOWN), kFull);
  Arg(writer);
  MeasureOr(writer, across, 0);
  Arg(writer);
  MeasureOr(writer, down, 0);
  Arg(writer);
  MeasureOr(writer, RecGetI32(r, ITEMREC_PICTURE_ANGLE), 0);
  Arg(writer);
  MeasureOr(writer, RecGetI32(r, ITEMREC_PICTURE_SKEW), 0);
  char path[kPicturePathBytes];
  GetBoxPicturePath(path, item);
  // No host offers the PDF picture service: the path stands alone.
  Arg(writer);
  WriteCString(writer, path, true, true);
  // This place stays empty, because WriteItemNameAndLayer calls Arg again before it writes the
  // name.
  Arg(writer);
}

void LineArguments(TagWriter* writer, HostItem item, const uint8_t* r) {
  // The arrowhead number sits in bits 2 to 5 of the frame flags: 0x0C gives 3. A number without a
  // name falls back to "Plain", which is left empty when defaults are omitted.
  const char* arrow = GetArrowheadName((r[ITEMREC_FRAME_FLAGS] >> 2) & 0xF);
  if (!arrow) arrow = "Plain";
  Arg(writer);
  if (!(Omitting(writer) && std::strcmp(arrow, "Plain") == 0)) WriteCString(writer, arrow, true, true);
}

}  // namespace

OSErr WritePictureBox(TagWriter* writer, HostItem item) {
  return WriteRecordItem(writer, item, "&pb", PictureArguments);
}

OSErr WriteEmptyBox(TagWriter* writer, HostItem item) { return WriteRecordItem(writer, item, "&nb", nullptr); }

OSErr WriteLineItem(TagWriter* writer, HostItem item) {
  return WriteRecordItem(writer, item, "&lb", LineArguments);
}

OSErr WriteGroup(TagWriter* writer, HostItem group) {
  HostHandle list = 0;
  OSErr err = NewItemList(&list);
  if (err) return err;
  // The group enters its own list first, with no parent, so that WriteItemList also writes its
  // tag. SortItemList later moves it behind its members.
  err = AppendEntry(list, 0, group);
  if (err == 0) err = CollectGroupMembers(list, group);
  if (err == 0) {
    err = SortItemList(list);
    if (err == 0) err = WriteItemList(writer, list);
  }
  HostDisposeHandle(list);
  return err;
}

OSErr WriteItemChain(TagWriter* writer, HostItem item) {
  // The option is not cleared again here, so whatever this writer puts out after the chain also
  // uses page coordinates.
  writer->options |= TAGWRITE_PAGE_COORDS;
  HostHandle list = 0;
  OSErr err = NewItemList(&list);
  if (err) return err;
  // The walk starts with the item after the head, so the head is passed only as a starting point.
  err = CollectChainItems(list, item);
  if (err == 0) {
    err = SortItemList(list);
    if (err == 0) err = WriteItemList(writer, list);
  }
  HostDisposeHandle(list);
  return err;
}

// ---- item lists ----------------------------------------------------------------------

int32_t ItemListCount(HostHandle list) { return RecGetI32(ListBytes(list), 4); }

// Word 0 of an entry is its parent group, word 1 its item.
static uint32_t EntryWord(HostHandle list, int32_t index, int word) {
  // An index out of range answers 0, the same value that stands for no parent.
  if (index < 0 || index >= ItemListCount(list)) return 0;
  return RecGetU32(ListBytes(list), EntryOffset(index) + 4 * word);
}

HostItem ItemListItem(HostHandle list, int32_t index) { return EntryWord(list, index, 1); }
HostItem ItemListParent(HostHandle list, int32_t index) { return EntryWord(list, index, 0); }

OSErr NewItemList(HostHandle* outList) {
  *outList = HostNewZeroedHandle(EntryOffset(kItemListFirstCapacity));
  if (!*outList) return kMemFullErr;
  // Only the capacity needs storing: the handle comes zeroed, so the count is already 0.
  RecPutI32(ListBytes(*outList), 0, kItemListFirstCapacity);
  return 0;
}

OSErr GrowItemList(HostHandle list) {
  int32_t capacity = ListCapacity(list);
  // Checked before doubling, so that the header plus twice the entries still fits in a 32-bit
  // size.
  if (capacity > (INT32_MAX - kItemListHeaderSize) / (2 * kItemListEntrySize)) return kMemFullErr;
  HostSetHandleSize(list, EntryOffset(2 * capacity));
  // The resize result is not taken from the call itself, so the host's memory error must be read
  // straight after it.
  OSErr err = HostGetMemoryError();
  if (err) return err;
  // Stored only once the resize has succeeded; after a failure the list keeps its old capacity and
  // stays consistent.
  RecPutI32(ListBytes(list), 0, 2 * capacity);
  return 0;
}

// Enters the direct members first and then descends into those that are groups, so each nested
// group is listed under its parent before its own members are. The first error stops both passes,
// and the host's member list is released either way.
OSErr CollectGroupMembers(HostHandle list, HostItem group) {
  HostHandle members = 0;
  int32_t count = 0;
  OSErr got = HostGetGroupItems(group, &members, &count);
  // Out of memory is the export's failure; a group the host cannot list
  // has no members to add.
  if (got == kMemFullErr) return got;
  if (got != 0 || !members) return 0;
  OSErr err = 0;
  for (int32_t k = 0; k < count && err == 0; k++) {
    // The pointer is asked for again at each step, since appending to the list allocates memory
    // and may move the block.
    HostItem member = RecGetU32((const uint8_t*)HostGetHandlePointer(members), 4 * k);
    if (IsItemExportable(member)) err = AppendEntry(list, group, member);
  }
  for (int32_t k = 0; k < count && err == 0; k++) {
    HostItem member = RecGetU32((const uint8_t*)HostGetHandlePointer(members), 4 * k);
    if (HostIsGroup(member)) err = CollectGroupMembers(list, member);
  }
  HostDisposeHandle(members);
  return err;
}

// Climbs to the outermost group first: for an item in G, which lies in H, the entries are added as
// H, G, item. Each keeps its direct parent, which WriteItemList later needs to find a group's
// members.
OSErr AddItemWithParents(HostHandle list, HostItem item) {
  HostItem parent = HostGetParentGroup(item);
  if (parent && !ListHoldsItem(list, parent)) {
    OSErr err = AddItemWithParents(list, parent);
    if (err) return err;
  }
  if (!IsItemExportable(item)) return 0;
  return AppendEntry(list, parent, item);
}

OSErr CollectChainItems(HostHandle list, HostItem item) {
  for (HostItem at = HostGetNextItem(item, 1); at; at = HostGetNextItem(at, 1)) {
    OSErr err = AddItemWithParents(list, at);
    if (err) return err;
  }
  return 0;
}

OSErr SortItemList(HostHandle list) {
  int32_t count = ItemListCount(list);
  // Each entry's place in the host's back-to-front walk, found once: asking
  // the walk at every comparison made a group of a few hundred members take
  // seconds. The places are list memory: without them the list fails.
  StackPlace* places = (StackPlace*)HostNewPointer((int32_t)sizeof(StackPlace) * (count > 0 ? count : 1));
  if (!places) return kMemFullErr;
  for (int32_t i = 0; i < count; i++) places[i] = PlaceInWalk(ItemListItem(list, i));
  // Back to front: an entry moves ahead of every later one that stands
  // behind it, as the reader makes each item in front of those before it.
  for (int32_t i = 0; i < count; i++)
    for (int32_t j = i + 1; j < count; j++)
      if (places[j].first == places[i].first && places[j].depth < places[i].depth) {
        // Entries and places are swapped together, so that places[k] keeps describing entry k.
        // Items whose walks end at different first items are never swapped with each other
        // directly.
        SwapEntries(list, i, j);
        std::swap(places[i], places[j]);
      }
  HostDisposePointer(places);
  // A group follows its members, which it refers back to.
  for (int32_t i = 0; i + 1 < count;) {
    HostItem item = ItemListItem(list, i);
    int32_t last = -1;
    if (HostIsGroup(item))
      for (int32_t k = i + 1; k < count; k++)
        if (ItemListParent(list, k) == item) last = k;
    // The index moves on only when no member follows. After a group has been moved, the entry
    // shifted into this slot is examined next, as it may itself be a group.
    if (last < 0) {
      i++;
      continue;
    }
    // Saved before the shift overwrites entry i. With a and b in G, the list G, a, b, c has its
    // last member at 2 and becomes a, b, G, c.
    HostItem parent = ItemListParent(list, i);
    for (int32_t k = i; k < last; k++) SetEntry(list, k, ItemListParent(list, k + 1), ItemListItem(list, k + 1));
    SetEntry(list, last, parent, item);
  }
  return 0;
}

OSErr WriteItemList(TagWriter* writer, HostHandle list) {
  int32_t count = ItemListCount(list);
  // Groups refer back by written items, so entries left out are not counted.
  int32_t* written = (int32_t*)HostNewPointer((int32_t)sizeof(int32_t) * (count > 0 ? count : 1));
  if (!written) return kMemFullErr;
  int32_t ordinal = 0;
  OSErr err = 0;
  for (int32_t i = 0; i < count && err == 0; i++) {
    HostItem item = ItemListItem(list, i);
    // Marks an entry that was left out; the ordinal does not advance for it, and a group later
    // skips it.
    written[i] = -1;
    if (HostIsItemExcludedFromLists(item)) continue;
    if (HostIsGroup(item)) {
      OpenTagItem(writer);
      BeginTagArguments(writer, "&g");
      // Only earlier entries are searched, which is why SortItemList must have put the members
      // before their group. After a and b, numbered 0 and 1, their group has ordinal 2 and writes
      // 2 and 1, the steps back to each.
      for (int32_t k = 0; k < i; k++)
        if (ItemListParent(list, k) == item && written[k] >= 0) {
          Arg(writer);
          WriteDecimal(writer, ordinal - written[k]);
        }
      EndTagArguments(writer);
      CloseTagItem(writer);
    } else {
      err = WriteItem(writer, item);
    }
    // A group takes an ordinal like any other item, so an outer group can refer back to an inner
    // one.
    written[i] = ordinal++;
  }
  HostDisposePointer(written);
  return err;
}
