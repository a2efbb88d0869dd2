// Host operations on items: the walk over a spread (a group before its
// members, a table box before its cells row by row, never anchored items),
// box records, groups, tables, anchoring, layers, pages and chains.
#include <cstring>

#include "host/document/box_records.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/document/composer.h"
#include "host/document/model.h"
#include "support/page_record.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// The list an item stands in, or null for an anchored item.
const std::vector<HostItem>* Siblings(const Item& item) {
  // The order of the tests matters: a group or table link wins over the anchor test, so a member
  // of an anchored group still finds its siblings. The returned pointer refers to the model's own
  // list, so it must not be kept across a change to that list.
  if (item.parent) {
    const Item* g = FindItem(item.parent);
    return g ? &g->members : nullptr;
  }
  if (item.table) {
    const Item* t = FindItem(item.table);
    return t ? &t->members : nullptr;
  }
  // An anchored item has its place in a story's text, so there is no list to step through and the
  // walk ends at it.
  if (item.anchorStory) return nullptr;
  Document* d = FindDocument(item.doc);
  const Spread* spread = d ? SpreadNumbered(*d, item.spread) : nullptr;
  return spread ? &spread->items : nullptr;
}

// One field of an item, 0 for a stale one.
template <class T>
T FieldOf(HostItem id, const char* operation, T Item::*field) {
  // A stale id yields T{}, which is 0 for the ids and owners asked for here, so callers cannot
  // tell a stale item from an unset field by the answer alone.
  Item* item = ItemFor(id, operation);
  return item ? item->*field : T{};
}

int16_t KindIs(HostItem id, const char* operation, bool (*test)(const Item&)) {
  Item* item = ItemFor(id, operation);
  return item && test(*item) ? 1 : 0;
}

}  // namespace

// Takes one step of a preorder walk with no state kept between calls; the place is found again
// from the id each time. The descend flag governs only entering a group or table. Climbing out
// after the last member happens either way.
HostItem HostGetNextItem(HostItem id, int16_t descend) {
  Item* item = ItemFor(id, "next item query");
  if (!item) return 0;
  // An empty group or table has no first member, so the walk goes on to its next sibling instead.
  if (descend && (item->Kind() == BOXKIND_GROUP || item->Kind() == BOXKIND_TABLE) && !item->members.empty())
    return item->members.front();
  // Each pass looks for a following sibling and, failing that, climbs one level. After the last
  // cell of a table that stands in a group, the next item is whatever follows the table in that
  // group, or else whatever follows the group.
  while (item) {
    const std::vector<HostItem>* list = Siblings(*item);
    if (!list) return 0;
    for (size_t k = 0; k < list->size(); k++)
      if ((*list)[k] == item->id) {
        if (k + 1 < list->size()) return (*list)[k + 1];
        break;
      }
    // A spread-level item has neither link, so id 0 is looked up here, and the loop relies on that
    // finding no item.
    item = FindItem(item->parent ? item->parent : item->table);
  }
  return 0;
}

// Hands the member ids over as a packed array in a new handle, four bytes each in member order:
// three members give a 12-byte handle and a count of 3. Both outputs are zeroed before the kind
// check, so a failure leaves no old handle behind. On success the handle is the caller's to
// release.
OSErr HostGetGroupItems(HostItem group, HostHandle* outItems, int32_t* outCount) {
  Item* g = ItemFor(group, "group members query");
  if (!outItems || !outCount) return kParamErr;
  *outItems = 0;
  *outCount = 0;
  if (!g || g->Kind() != BOXKIND_GROUP) return kParamErr;
  HostHandle h = HostNewHandle((int32_t)g->members.size() * 4);
  if (!h) return kMemFullErr;
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(h);
  for (size_t k = 0; k < g->members.size(); k++) RecPutU32(bytes, (int)k * 4, g->members[k]);
  *outItems = h;
  *outCount = (int32_t)g->members.size();
  return 0;
}

HostDataOwner HostGetBoxDataOwner(HostItem box) {
  return FieldOf(box, "box data owner query", &Item::dataOwner);
}

HostDataOwner HostGetBoxAltDataOwner(HostItem box) {
  return FieldOf(box, "box second data owner query", &Item::altOwner);
}

// Builds a default record that belongs to no item yet. The caller gives it back through
// HostFreeBoxRecord; until then it counts as live in the leak report. The variant is not used.
OSErr HostNewBoxRecord(HostDocument document, int16_t kind, int16_t variant, uint8_t** outRecord) {
  if (!outRecord) return kParamErr;
  *outRecord = nullptr;
  // Both kNoDocument and 0 mean that no document is given and skip the lookup; another value must
  // name a known document.
  if (document != kNoDocument && document != 0 && !DocumentFor(document, "new box record")) return kParamErr;
  if (kind != BOXKIND_TEXT && kind != BOXKIND_PICTURE && kind != BOXKIND_LINE) return kParamErr;
  uint8_t model[kBoxRecordSize] = {};
  model[BOXREC_KIND] = (uint8_t)kind;
  if (kind == BOXKIND_TEXT) model[BOXREC_COLUMNS] = 1;
  RecPutI32(model, BOXREC_SCALE_ACROSS, kFixedOne);
  RecPutI32(model, BOXREC_SCALE_DOWN, kFixedOne);
  // A new box is one inch square until the caller sizes it.
  RecPutI32(model, BOXREC_BOTTOM, 72 * kFixedOne);
  // Top and left stay 0 from the zeroed array, so 72 points on each side make the inch.
  RecPutI32(model, BOXREC_RIGHT, 72 * kFixedOne);
  uint8_t* rec = NewBoxRecordBlock();
  NewBoxRecordForHost(model, rec);
  *outRecord = rec;
  return 0;
}

// Fills the caller's buffer if there is one, which must hold a full box record, or else a new
// block. Only the new block is to go to HostFreeBoxRecord. The record is filled from the item, and
// edits reach the item through HostSetBoxRecord.
uint8_t* HostGetBoxRecord(uint8_t* into, HostItem box, int32_t flags) {
  Item* item = ItemFor(box, "box record query");
  if (!item) return nullptr;
  uint8_t* rec = into ? into : NewBoxRecordBlock();
  BoxRecordForHost(*item, rec);
  return rec;
}

void HostFreeBoxRecord(uint8_t* record, int16_t how) {
  if (!record) return;
  // The block function says whether it knew the pointer, so a buffer the caller supplied to
  // HostGetBoxRecord must not be passed here.
  if (!FreeBoxRecordBlock(record)) RecordMisuse("freeing a box record the host did not hand out (or twice)");
}

OSErr HostSetBoxRecord(const uint8_t* record, HostItem box, int32_t flags, int32_t reserved) {
  Item* item = ItemFor(box, "box record change");
  if (!item || !record) return kParamErr;
  // The kind is compared before anything is copied, so a refused change leaves the item as it was.
  if (record[BOXREC_KIND] != item->Kind()) {
    RecordMisuse("box record change would turn item " + std::to_string(box) + " into another kind");
    return kParamErr;
  }
  BoxRecordFromHost(record, item->rec.data());
  MarkItemStale(*item);
  return 0;
}

// Creates a text or picture box from the record and places it in the story's text at the start of
// the selection. The caller chooses the place by setting the selection first.
OSErr HostAnchorBox(const uint8_t* record, int32_t flags, HostStory storyId, HostItem* outBox) {
  if (!outBox) return kParamErr;
  *outBox = 0;
  Story* story = StoryFor(storyId, "anchoring");
  if (!story || !record) return kParamErr;
  Document* d = FindDocument(story->doc);
  uint8_t kind = record[BOXREC_KIND];
  if (kind != BOXKIND_TEXT && kind != BOXKIND_PICTURE) return kParamErr;
  Item& item = NewItem(*d, kind);
  BoxRecordFromHost(record, item.rec.data());
  item.name = "anchored" + std::to_string(item.id);
  // From here on the box is reached by id and not through the reference, so it does not matter if
  // later calls move items in storage.
  HostItem id = item.id;
  if (!InsertAnchor(*d, *story, story->selStart, id, "anchoring")) return kParamErr;
  if (kind == BOXKIND_TEXT) {
    // A text box needs a story of its own, with itself as the only box in the chain;
    // ChainNeighbour and the story queries depend on both links being set.
    Story& own = NewStory(*d);
    own.chain.push_back(id);
    FindItem(id)->story = own.id;
  }
  *outBox = id;
  return 0;
}

int16_t HostIsTextBox(HostItem item) {
  return KindIs(item, "text box test", [](const Item& i) { return i.Kind() == BOXKIND_TEXT; });
}
int16_t HostIsPictureBox(HostItem item) {
  return KindIs(item, "picture box test", [](const Item& i) { return i.Kind() == BOXKIND_PICTURE; });
}
int16_t HostIsGroup(HostItem item) {
  return KindIs(item, "group test", [](const Item& i) { return i.Kind() == BOXKIND_GROUP; });
}
int16_t HostIsTableBox(HostItem item) {
  return KindIs(item, "table test", [](const Item& i) { return i.Kind() == BOXKIND_TABLE; });
}
// Tests the link to a table and not the kind, so a cell can answer yes here and to a box kind test
// as well.
int16_t HostIsTableCell(HostItem item) {
  return KindIs(item, "table cell test", [](const Item& i) { return i.table != 0; });
}
int16_t HostIsAnchoredBox(HostItem item) {
  return KindIs(item, "anchored box test", [](const Item& i) { return i.anchorStory != 0; });
}

HostItem HostGetParentGroup(HostItem id) { return FieldOf(id, "parent group query", &Item::parent); }

HostItem HostGetTableOfCell(HostItem cell) { return FieldOf(cell, "table of cell query", &Item::table); }

OSErr HostGetTableSize(HostItem table, int32_t* outRows, int32_t* outColumns) {
  Item* t = ItemFor(table, "table size query");
  if (!t || t->Kind() != BOXKIND_TABLE || !outRows || !outColumns) return kParamErr;
  *outRows = t->rows;
  *outColumns = t->columns;
  return 0;
}

OSErr HostGetTableCell(HostItem table, int32_t row, int32_t column, HostItem* outCell) {
  Item* t = ItemFor(table, "table cell query");
  if (!outCell) return kParamErr;
  *outCell = 0;
  if (!t || t->Kind() != BOXKIND_TABLE) return kParamErr;
  // Rows and columns count from 0, and cells are stored row by row: with 3 columns, row 1 and
  // column 2 is member 1 * 3 + 2 = 5. The table must therefore hold rows times columns members.
  if (row < 0 || row >= t->rows || column < 0 || column >= t->columns) return kParamErr;
  *outCell = t->members[row * t->columns + column];
  return 0;
}

OSErr HostGetTableCellPosition(HostItem cell, int32_t* outRow, int32_t* outColumn) {
  Item* c = ItemFor(cell, "table cell position query");
  if (!c || !c->table || !outRow || !outColumn) return kParamErr;
  *outRow = c->row;
  *outColumn = c->column;
  return 0;
}

// Finds the box of the surrounding story in which the anchor's offset falls. The coordinates
// LocateOffset also gives are dropped. If the offset cannot be located, the first box of the chain
// answers.
HostItem HostGetAnchorContainer(HostItem id) {
  Item* item = ItemFor(id, "anchor container query");
  if (!item || !item->anchorStory) return 0;
  Story* story = FindStory(item->anchorStory);
  if (!story || story->chain.empty()) return 0;
  for (auto& a : story->anchors)
    if (a.second == id) {
      HostItem box = 0;
      Fixed x, y;
      if (LocateOffset(*story, a.first, &box, &x, &y)) return box;
    }
  return story->chain.front();
}

int32_t HostGetAnchorOffset(HostStory storyId, HostItem item) {
  Story* story = StoryFor(storyId, "anchor offset query");
  if (!story) return -1;
  for (auto& a : story->anchors)
    if (a.second == item) return a.first;
  // Offset 0 is a valid anchor position, so "not found" has to be -1.
  return -1;
}

OSErr HostGetAnchoredBox(HostStory storyId, int32_t position, HostItem* outBox) {
  Story* story = StoryFor(storyId, "anchored box query");
  if (!outBox) return kParamErr;
  *outBox = 0;
  if (!story) return kParamErr;
  for (auto& a : story->anchors)
    if (a.first == position) {
      *outBox = a.second;
      return 0;
    }
  return kParamErr;
}

HostDocument HostGetBoxDocument(HostItem id) {
  Item* item = ItemFor(id, "item document query");
  // A stale item answers kNoDocument here, not the 0 that the other id queries give.
  return item ? item->doc : kNoDocument;
}

OSErr HostGetItemLayer(HostItem id, int32_t* outLayer) {
  return AnswerAbout(ItemFor(id, "item layer query"), outLayer, [](const Item& i) { return i.layer; });
}

OSErr HostGetItemLayerVisible(HostItem id, uint8_t* outVisible) {
  return AnswerAbout(ItemFor(id, "item layer visibility query"), outVisible, [](const Item& i) -> uint8_t {
    // An item's layer number is used directly as an index into its document's layer list.
    return FindDocument(i.doc)->layers[i.layer].visible ? 1 : 0;
  });
}

OSErr HostGetBoxPage(HostItem id, int32_t flags, uint8_t* outPageInfo) {
  Item* item = ItemFor(id, "box page query");
  if (!item || !outPageInfo) return kParamErr;
  ItemPageInfo(*item, outPageInfo);
  return 0;
}

// The caller's array must have room for four Fixed values, in the order ItemRect gives them.
OSErr HostGetItemRect(HostItem id, Fixed* outRect) {
  Item* item = ItemFor(id, "item rectangle query");
  if (!item || !outRect) return kParamErr;
  auto r = ItemRect(*item);
  std::memcpy(outRect, r.data(), sizeof(Fixed) * 4);
  return 0;
}

namespace {
// Finds the box in its story's chain and steps by -1 or 1. Items that are not text, and both ends
// of the chain, answer 0.
HostItem ChainNeighbour(HostItem box, int step, const char* operation) {
  Item* item = ItemFor(box, operation);
  if (!item || !item->IsText()) return 0;
  Story* story = FindStory(item->story);
  if (!story) return 0;
  for (size_t k = 0; k < story->chain.size(); k++)
    if (story->chain[k] == box) {
      // Signed arithmetic keeps the step back from index 0 at -1, which the range test refuses; an
      // unsigned index would wrap round to a huge value.
      int64_t n = (int64_t)k + step;
      return n >= 0 && n < (int64_t)story->chain.size() ? story->chain[n] : 0;
    }
  return 0;
}
}  // namespace

HostItem HostGetPrevChainBox(HostItem box) { return ChainNeighbour(box, -1, "previous chain box query"); }
HostItem HostGetNextChainBox(HostItem box) { return ChainNeighbour(box, 1, "next chain box query"); }

HostItem HostGetCurrentBox() { return CurrentBox(); }

void HostSetCurrentBox(HostItem box) {
  // Box 0 clears the current box without a lookup, while a stale id leaves the current box
  // unchanged.
  if (box && !ItemFor(box, "current box change")) return;
  SetCurrentBoxId(box);
}

}  // namespace vyhost
