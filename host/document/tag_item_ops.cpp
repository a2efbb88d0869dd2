// Host operations for the items tagged text describes: default item records
// and bitmap frame resources (both set by tests; none by default), and the
// creation of boxes, lines and tables from a record in the host's layout,
// anchored in a story or placed on a spread.
#include <cassert>
#include <cstring>
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/core/utf8.h"
#include "host/document/box_records.h"
#include "host/document/model.h"
#include "host/document/tag_items.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// The bytes handed out for one host item kind and, kept apart from them, the size reported.
// HostGetDefaultItemRecord sizes its copy by bytes, while HostGetItemRecordSize answers
// claimedSize, so a test can make the two disagree, say 60 bytes under a claim of 100.
struct DefaultRecord {
  std::vector<uint8_t> bytes;
  int32_t claimedSize = 0;
};
std::map<int16_t, DefaultRecord>& Defaults() {
  static std::map<int16_t, DefaultRecord> defaults;
  return defaults;
}
std::vector<int32_t>& Frames() {
  static std::vector<int32_t> frames;
  return frames;
}

constexpr int kContentOffset = 40, kShapeOffset = 41;
// Bounds the product of rows and columns (131072 cells), not either count: one row of 131072
// columns passes.
constexpr int32_t kTableCellsMax = 64 * 2048;

// The model's kind of a record's content kind and shape; false for none.
bool ModelKind(const uint8_t* record, uint8_t* outKind) {
  uint8_t content = record[kContentOffset], shape = record[kShapeOffset];
  switch (content) {
    // The shape counts for content 0 alone: shape 3 makes a line, shape 0 or 5 an empty box.
    // Content 1, like anything above 4, falls through to false and leaves outKind unset.
    case 0: *outKind = shape >= 1 && shape <= 4 ? BOXKIND_LINE : BOXKIND_EMPTY; return true;
    case 2: *outKind = BOXKIND_TABLE; return true;
    case 3: *outKind = BOXKIND_TEXT; return true;
    case 4: *outKind = BOXKIND_PICTURE; return true;
  }
  return false;
}

// Links both ways: the story's chain names the item and the item names the story. Code that
// changes one side has to change the other.
void GiveStory(Document& d, Item& item) {
  Story& own = NewStory(d);
  own.chain.push_back(item.id);
  item.story = own.id;
}

// A table's cells, row by row, sharing out its rectangle.
void MakeCells(Document& d, HostItem tableId, int32_t rows, int32_t columns) {
  std::array<Fixed, 4> rect = ItemRect(*FindItem(tableId));
  // Widened before multiplying: a height times a row number can pass 32 bits although the quotient
  // fits.
  int64_t width = (int64_t)rect[3] - rect[1], height = (int64_t)rect[2] - rect[0];
  for (int32_t r = 0; r < rows; r++)
    for (int32_t c = 0; c < columns; c++) {
      Item& cell = NewItem(d, BOXKIND_TEXT);
      cell.table = tableId;
      cell.row = r;
      cell.column = c;
      // The table is looked up by id here and below, not held as a reference across NewItem, so
      // nothing rests on items staying put when one is added.
      cell.name = FindItem(tableId)->name + "." + std::to_string(r) + "." + std::to_string(c);
      // Edges come from the whole extent, not from adding up a rounded cell size, so neighbours
      // share an edge and the last cell ends on the table's. A width of 100 in 3 columns gives
      // edges 0, 33, 66 and 100.
      SetItemRect(cell, {(Fixed)(rect[0] + height * r / rows), (Fixed)(rect[1] + width * c / columns),
                         (Fixed)(rect[0] + height * (r + 1) / rows), (Fixed)(rect[1] + width * (c + 1) / columns)});
      GiveStory(d, cell);
      FindItem(tableId)->members.push_back(cell.id);
    }
  Item* table = FindItem(tableId);
  table->rows = rows;
  table->columns = columns;
}

}  // namespace

// Replaces an earlier record of the kind. Empty bytes still register it: its size is then the
// claim, but no default record is returned.
void SetDefaultItemRecord(int16_t kind, const std::vector<uint8_t>& bytes, int32_t claimedSize) {
  Defaults()[kind] = {bytes, claimedSize};
}
void SetFrameResources(const std::vector<int32_t>& ids) { Frames() = ids; }
void ResetTagItems() {
  Defaults().clear();
  Frames().clear();
}

void HostSetRect(Fixed* rect, Fixed top, Fixed left, Fixed bottom, Fixed right) {
  if (!rect) return RecordMisuse("rectangle set into no record");
  rect[0] = top;
  rect[1] = left;
  rect[2] = bottom;
  rect[3] = right;
}

HostPointer HostGetDefaultItemRecord(HostDocument document, int16_t kind) {
  auto found = Defaults().find(kind);
  if (found == Defaults().end() || found->second.bytes.empty()) return nullptr;
  void* copy = HostNewPointer((int32_t)found->second.bytes.size());
  if (copy) std::memcpy(copy, found->second.bytes.data(), found->second.bytes.size());
  return copy;
}

int32_t HostGetItemRecordSize(int16_t kind) {
  auto found = Defaults().find(kind);
  return found == Defaults().end() ? HostBoxRecordSize() : found->second.claimedSize;
}

int16_t HostCountResources(FourCharCode type) {
  return type == 0x4D415246 ? (int16_t)Frames().size() : 0;
}

OSErr HostGetIndexedResource(FourCharCode type, int16_t index, int32_t* outId) {
  if (!outId) return kParamErr;
  *outId = 0;
  // The index counts from 1: with two frames, 1 and 2 are answered, while 0 and 3 get -192 and
  // leave the id 0.
  if (type != 0x4D415246 || index < 1 || index > (int32_t)Frames().size()) return -192;
  *outId = Frames()[index - 1];
  return 0;
}

void HostDropIndexedResource(FourCharCode type, int16_t index) {}

// Refusals come before NewItem, so a refused call leaves no half-made item in the document.
OSErr HostCreateItem(HostDocument document, const uint8_t* record, int16_t spread, HostStory storyId,
                     int32_t position, int32_t rows, int32_t columns, const char* name, const char* layerName,
                     const char* picturePath, HostItem* outItem) {
  if (!outItem) return kParamErr;
  *outItem = 0;
  Document* d = DocumentFor(document, "item creation");
  if (!d) return kParamErr;
  uint8_t kind = 0;
  if (!record || !ModelKind(record, &kind)) {
    RecordMisuse("item creation from a record of no known content");
    return kParamErr;
  }
  // Multiplied in 64 bits, since 65536 by 65536 would overflow 32.
  if (kind == BOXKIND_TABLE && (rows < 1 || columns < 1 || (int64_t)rows * columns > kTableCellsMax))
    return kParamErr;
  Story* story = nullptr;
  if (storyId) {
    story = StoryFor(storyId, "anchored item creation");
    if (!story) return kParamErr;
    if (position < 0 || position > story->Length() || InsideMarkerData(*story, position)) {
      RecordMisuse("anchored item at offset " + std::to_string(position) + " outside the story's text");
      return kParamErr;
    }
  } else if (!SpreadNumbered(*d, spread)) {
    return kParamErr;
  }
  Item& item = NewItem(*d, kind);
  BoxRecordFromHost(record, item.rec.data());
  // Written after the conversion, so ModelKind's choice stands whatever kind BoxRecordFromHost
  // stored.
  item.rec[BOXREC_KIND] = kind;
  HostItem id = item.id;
  item.name = name && name[0] ? ToUtf8(WinLatinToUnicode(name)) : "item" + std::to_string(id);
  if (layerName && layerName[0]) {
    std::string wanted = ToUtf8(WinLatinToUnicode(layerName));
    // There is no break, so of several layers with the same name the last wins; an unknown name
    // leaves the layer as NewItem set it.
    for (size_t k = 0; k < d->layers.size(); k++)
      if (d->layers[k].name == wanted) item.layer = (int32_t)k;
  }
  if (kind == BOXKIND_PICTURE && picturePath && picturePath[0]) {
    item.picture.present = true;
    item.picture.path = picturePath;
  }
  if (kind == BOXKIND_TEXT) GiveStory(*d, item);
  // Has to follow the naming and the record conversion: cells take their names ("item7.0.1") and
  // rectangles from the table.
  if (kind == BOXKIND_TABLE) MakeCells(*d, id, rows, columns);
  if (story) {
    bool anchored = InsertAnchor(*d, *story, position, id, "anchored item creation");
    assert(anchored);
    (void)anchored;  // the position was checked above
  } else {
    // Only an item without a story joins a spread's list, at its end; an anchored one is reached
    // through its marker.
    Item* placed = FindItem(id);
    placed->spread = spread;
    SpreadNumbered(*d, spread)->items.push_back(id);
  }
  *outItem = id;
  return 0;
}

}  // namespace vyhost
