// Host operations for what tagged text makes besides boxes: hyperlinks over
// text (a start and an end marker), named anchors (one marker), boxes'
// hyperlinks, groups of items, picture cells, and reading back an index
// entry. Markers carry the 4-byte id (lowest byte first) of their object.
#include <algorithm>
#include <cstring>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "support/attribute_records.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// One below kInfoTextUnits, so a name or target that TakeUnits accepts fits the information record
// uncut.
constexpr int32_t kNameUnitsMax = 255;
constexpr int32_t kInfoTextUnits = 256;
// Each text is a 16-bit count followed by room for 256 units. The target therefore starts at 6 + 2
// + 512 = 520, and the record is 520 + 2 + 512 = 1034 bytes long.
constexpr int kInfoKind = 0, kInfoPage = 4, kInfoName = 6, kInfoTarget = kInfoName + 2 + 2 * kInfoTextUnits;
constexpr int32_t kInfoSize = kInfoTarget + 2 + 2 * kInfoTextUnits;

// Accepts 0 to 255 units; a null pointer passes only with a count of 0 and gives an empty string.
// A refusal records a misuse and leaves out unchanged.
bool TakeUnits(const char16_t* units, int32_t count, std::u16string* out, const char* operation) {
  if (count < 0 || count > kNameUnitsMax || (count > 0 && !units)) {
    RecordMisuse(std::string(operation) + " with a name or target of " + std::to_string(count) + " units");
    return false;
  }
  out->assign(units ? units : u"", (size_t)count);
  return true;
}

OSErr InsertObjectMarker(Story& story, int32_t position, FourCharCode kind, int32_t id) {
  uint8_t data[kObjectMarkerDataBytes];
  // Id 258 is stored as the bytes 2, 1, 0, 0; ObjectMarkerId puts them together again.
  RecPutU32(data, 0, (uint32_t)id);
  return HostInsertTextMarker(story.id, position, kind, kObjectMarkerDataBytes, data, 0);
}

// Where text may go in the story: inside it and not between a marker and its data.
bool TextPlace(const Story& story, int32_t position) {
  return position >= 0 && position <= story.Length() && !InsideMarkerData(story, position);
}

// The first marker of kind with its head in [start, end).
const Marker* MarkerIn(const Story& story, int32_t start, int32_t end, FourCharCode kind) {
  // Searching again from one past the last head moves the loop on. It ends at the first marker at
  // or beyond end, whatever its kind, so an empty range finds nothing.
  for (const Marker* m = MarkerFrom(story, start); m && m->pos < end; m = MarkerFrom(story, m->pos + 1))
    if (m->kind == kind) return m;
  return nullptr;
}

void PutInfoText(uint8_t* info, int offset, const std::u16string& text) {
  // Cuts a longer text, so that it cannot run into the field behind it. No terminator is written;
  // readers go by the count.
  int32_t n = std::min<int32_t>((int32_t)text.size(), kInfoTextUnits);
  RecPutU16(info, offset, (uint16_t)n);
  for (int32_t k = 0; k < n; k++) RecPutU16(info, offset + 2 + 2 * k, text[k]);
}

int32_t NewHyperlink(Document& d, std::u16string name, std::u16string target, int16_t page) {
  // An id is the hyperlink's place in the list plus one, and FindHyperlink indexes by it. Removing
  // or reordering entries would make existing markers and items point at other hyperlinks.
  int32_t id = (int32_t)d.hyperlinks.size() + 1;
  // A page wins over a target: page 12 with target "x" keeps 12 and an empty target. Any negative
  // page is stored as -1 beside the target.
  d.hyperlinks.push_back({id, std::move(name), page >= 0 ? std::u16string() : std::move(target), page >= 0 ? page : -1});
  return id;
}

}  // namespace

namespace doc {

int32_t ObjectMarkerId(const Story& story, const Marker& marker) {
  switch (marker.kind) {
    case kHyperlinkStartMarker:
    case kHyperlinkEndMarker:
    case kAnchorMarker:
    case kIndexEntryMarker:
    case kIndexPointMarker:
    case kIndexRangeStartMarker: break;
    default: return 0;
  }
  // The data fills the places pos + 1 to pos + 4, so the last must lie inside the story: a marker
  // at 0 needs a length of at least 5. Otherwise the answer is 0, which is no object's id.
  if (marker.dataLength < kObjectMarkerDataBytes || marker.pos + kObjectMarkerDataBytes >= story.Length()) return 0;
  uint32_t id = 0;
  // Goes from the highest byte, stored last, down to the lowest, shifting as it goes.
  for (int k = kObjectMarkerDataBytes; k >= 1; k--) id = (id << 8) | (uint8_t)story.units[marker.pos + k];
  return (int32_t)id;
}

const Hyperlink* FindHyperlink(const Document& doc, int32_t id) {
  return id >= 1 && id <= (int32_t)doc.hyperlinks.size() ? &doc.hyperlinks[id - 1] : nullptr;
}

const TextAnchor* FindTextAnchor(const Document& doc, int32_t id) {
  return id >= 1 && id <= (int32_t)doc.textAnchors.size() ? &doc.textAnchors[id - 1] : nullptr;
}

// Searches by the stored id, unlike the two lookups above, so index entries need not sit at the
// place their id names.
const IndexEntry* FindIndexEntry(const Story& story, int32_t id) {
  for (const IndexEntry& e : story.index)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace doc

// Places and names are checked before NewHyperlink, so a refused call adds neither a record nor a
// marker. On success the text grows by two markers of 5 units each, and the caller must move its
// later offsets by the 10 reported in outInserted.
OSErr HostInsertHyperlink(HostStory storyId, int32_t start, int32_t end, const char16_t* name, int32_t nameLength,
                          const char16_t* target, int32_t targetLength, int16_t page, int32_t* outId,
                          int32_t* outInserted) {
  if (!outId || !outInserted) return kParamErr;
  *outId = 0;
  *outInserted = 0;
  Story* s = StoryFor(storyId, "HostInsertHyperlink");
  Document* d = s ? FindDocument(s->doc) : nullptr;
  std::u16string n, t;
  if (!d || !TakeUnits(name, nameLength, &n, "HostInsertHyperlink") ||
      !TakeUnits(target, targetLength, &t, "HostInsertHyperlink"))
    return kParamErr;
  if (start > end || !TextPlace(*s, start) || !TextPlace(*s, end)) {
    RecordMisuse("hyperlink over " + std::to_string(start) + "-" + std::to_string(end) + " outside the story's text");
    return kParamErr;
  }
  int32_t id = NewHyperlink(*d, std::move(n), std::move(t), page);
  // The end first, so the start's position still holds.
  OSErr err = InsertObjectMarker(*s, end, kHyperlinkEndMarker, id);
  // When start equals end, this marker goes in at the same offset and pushes the end marker behind
  // it, so the pair stays in order.
  if (err == 0) err = InsertObjectMarker(*s, start, kHyperlinkStartMarker, id);
  if (err != 0) return err;  // cannot fail at places checked above
  *outId = id;
  *outInserted = 2 * (1 + kObjectMarkerDataBytes);
  return 0;
}

OSErr HostInsertTextAnchor(HostStory storyId, int32_t position, const char16_t* name, int32_t nameLength,
                           int32_t* outInserted) {
  if (!outInserted) return kParamErr;
  *outInserted = 0;
  Story* s = StoryFor(storyId, "HostInsertTextAnchor");
  Document* d = s ? FindDocument(s->doc) : nullptr;
  std::u16string n;
  if (!d || !TakeUnits(name, nameLength, &n, "HostInsertTextAnchor")) return kParamErr;
  if (!TextPlace(*s, position)) {
    RecordMisuse("anchor at " + std::to_string(position) + " outside the story's text");
    return kParamErr;
  }
  // Anchors are numbered apart from hyperlinks, so both lists can hold an id 1; the marker's kind
  // tells which list is meant.
  int32_t id = (int32_t)d->textAnchors.size() + 1;
  d->textAnchors.push_back({id, std::move(n)});
  OSErr err = InsertObjectMarker(*s, position, kAnchorMarker, id);
  if (err != 0) return err;
  *outInserted = 1 + kObjectMarkerDataBytes;
  return 0;
}

OSErr HostSetItemHyperlink(HostItem itemId, const char16_t* name, int32_t nameLength, const char16_t* target,
                           int32_t targetLength, int16_t page) {
  Item* item = ItemFor(itemId, "HostSetItemHyperlink");
  Document* d = item ? FindDocument(item->doc) : nullptr;
  std::u16string n, t;
  if (!d || !TakeUnits(name, nameLength, &n, "HostSetItemHyperlink") ||
      !TakeUnits(target, targetLength, &t, "HostSetItemHyperlink"))
    return kParamErr;
  // No marker is involved: the item itself holds the id, from the same numbering as text
  // hyperlinks. Setting it again adds another record and leaves the former in the list, which
  // keeps later ids valid.
  item->hyperlink = NewHyperlink(*d, std::move(n), std::move(t), page);
  return 0;
}

OSErr HostGetHyperlinkAt(HostStory storyId, int32_t start, int32_t end, int32_t* outId) {
  if (!outId) return kParamErr;
  *outId = 0;
  const Story* s = StoryFor(storyId, "HostGetHyperlinkAt");
  if (!s) return kParamErr;
  const Marker* m = MarkerIn(*s, start, end, kHyperlinkStartMarker);
  if (!m) return kParamErr;
  *outId = ObjectMarkerId(*s, *m);
  // No start marker in the range, or one without a usable id, is an error here, whereas
  // HostGetItemHyperlink answers an item without a hyperlink with id 0.
  return *outId ? 0 : kParamErr;
}

OSErr HostGetItemHyperlink(HostItem itemId, int32_t* outId) {
  return AnswerAbout(ItemFor(itemId, "HostGetItemHyperlink"), outId, [](const Item& i) { return i.hyperlink; });
}

OSErr HostGetAnchorName(HostStory storyId, int32_t start, int32_t end, char16_t* out, int32_t capacity,
                        int32_t* outLength) {
  if (!out || !outLength || capacity < 1) return kParamErr;
  *outLength = 0;
  out[0] = 0;
  const Story* s = StoryFor(storyId, "HostGetAnchorName");
  const Document* d = s ? FindDocument(s->doc) : nullptr;
  // Each step yields null once an earlier one has, so the single test of a below covers a bad
  // story, no marker and an unknown id.
  const Marker* m = d ? MarkerIn(*s, start, end, kAnchorMarker) : nullptr;
  const TextAnchor* a = m ? FindTextAnchor(*d, ObjectMarkerId(*s, *m)) : nullptr;
  if (!a) return kParamErr;
  // Capacity includes the terminator: "top" with room for 3 comes back as "to", length 2.
  int32_t n = std::min<int32_t>((int32_t)a->name.size(), capacity - 1);
  std::copy_n(a->name.data(), n, out);
  out[n] = 0;
  *outLength = n;
  return 0;
}

OSErr HostGetHyperlinkInfo(HostDocument document, int32_t id, HostHandle* outInfo) {
  if (!outInfo) return kParamErr;
  *outInfo = 0;
  const Document* d = DocumentFor(document, "HostGetHyperlinkInfo");
  const Hyperlink* h = d ? FindHyperlink(*d, id) : nullptr;
  if (!h) return kParamErr;
  // Zeroed, so the room behind the counted units reads as zeros. The handle passes to the caller,
  // who gives it back through HostReleaseHyperlinkInfo.
  HostHandle info = HostNewZeroedHandle(kInfoSize);
  if (!info) return kMemFullErr;
  uint8_t* p = (uint8_t*)HostGetHandlePointer(info);
  // Kind 4 marks a hyperlink to a page, kind 1 one to a target; the page field then holds -1.
  RecPutI32(p, kInfoKind, h->page >= 0 ? 4 : 1);
  RecPutI16(p, kInfoPage, (int16_t)h->page);
  PutInfoText(p, kInfoName, h->name);
  PutInfoText(p, kInfoTarget, h->target);
  *outInfo = info;
  return 0;
}

void HostReleaseHyperlinkInfo(HostHandle info) {
  if (info) HostDisposeHandle(info);
}

// The first loop only checks and collects places; changes start after it, so a refusal leaves the
// items and the spread as they were.
OSErr HostGroupItems(HostDocument document, const HostItem* items, int32_t count, HostItem* outGroup) {
  if (!outGroup) return kParamErr;
  *outGroup = 0;
  Document* d = DocumentFor(document, "HostGroupItems");
  if (!d || !items || count < 1) return kParamErr;
  int16_t spreadNumber = 0;
  std::vector<size_t> places;  // the members' places in their spread's stacking order
  for (int32_t k = 0; k < count; k++) {
    const Item* it = ItemFor(items[k], "HostGroupItems");
    if (!it) return kParamErr;
    // Groups themselves pass this test while they are top-level, which is how groups nest.
    if (it->doc != d->id || it->parent || it->anchorStory || it->table) {
      RecordMisuse("grouping item " + it->name + ", which is not a top-level item of the document");
      return kParamErr;
    }
    if (k == 0) spreadNumber = it->spread;
    const Spread* sp = SpreadNumbered(*d, spreadNumber);
    auto at = sp ? std::find(sp->items.begin(), sp->items.end(), it->id) : std::vector<HostItem>::const_iterator();
    if (it->spread != spreadNumber || !sp || at == sp->items.end()) {
      RecordMisuse("grouping items of more than one spread");
      return kParamErr;
    }
    size_t place = (size_t)(at - sp->items.begin());
    // The same place means the same item. Parents are not set until later, so the check above
    // would miss a repeat within one call.
    if (std::find(places.begin(), places.end(), place) != places.end()) {
      RecordMisuse("grouping item " + it->name + " twice");
      return kParamErr;
    }
    places.push_back(place);
  }
  // Members are kept in stacking order, whatever order the caller listed them in.
  std::sort(places.begin(), places.end());
  Spread& sp = *SpreadNumbered(*d, spreadNumber);
  Item& group = NewItem(*d, BOXKIND_GROUP);
  group.spread = spreadNumber;
  group.name = "group" + std::to_string(group.id);
  std::array<Fixed, 4> bounds{};
  for (size_t k = 0; k < places.size(); k++) {
    Item& member = *FindItem(sp.items[places[k]]);
    member.parent = group.id;
    group.members.push_back(member.id);
    std::array<Fixed, 4> r = ItemRect(member);
    // Starts from the first member's rectangle; starting from zeros would stretch the bounds to
    // the origin.
    if (k == 0) bounds = r;
    bounds = {std::min(bounds[0], r[0]), std::min(bounds[1], r[1]), std::max(bounds[2], r[2]),
              std::max(bounds[3], r[3])};
  }
  SetItemRect(group, bounds);
  // The group takes the frontmost member's place and the other members are then removed. With t,
  // a, b, c and places 1 and 2, b's slot becomes the group and a is erased, leaving t, group, c.
  sp.items[places.back()] = group.id;
  // Runs from back to front, so an erasure does not shift the places still to come. The last place
  // is skipped because the group now sits there.
  for (size_t k = places.size() - 1; k-- > 0;) sp.items.erase(sp.items.begin() + (std::ptrdiff_t)places[k]);
  *outGroup = group.id;
  return 0;
}

OSErr HostMakePictureCell(HostItem cellId) {
  Item* cell = ItemFor(cellId, "HostMakePictureCell");
  if (!cell) return kParamErr;
  if (!cell->table || !cell->IsText()) {
    RecordMisuse("picture cell made of " + cell->name + ", which is no text cell of a table");
    return kParamErr;
  }
  if (Document* d = FindDocument(cell->doc)) {
    // Has to run before cell->story is cleared, since the list entry is found by that id.
    auto& stories = d->stories;
    stories.erase(std::remove(stories.begin(), stories.end(), cell->story), stories.end());
  }
  cell->story = 0;
  cell->rec[BOXREC_KIND] = BOXKIND_PICTURE;
  RecPutI32(cell->rec.data(), BOXREC_SCALE_ACROSS, kFixedOne);
  RecPutI32(cell->rec.data(), BOXREC_SCALE_DOWN, kFixedOne);
  return 0;
}

}  // namespace vyhost
