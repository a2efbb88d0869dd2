// Host operations the tagged-text writer asks of items: their kinds beyond
// the box kinds, the walk back over a spread, item and layer names in each
// host's text form, and blends (kept per item by tests; none by default).
#include <cstring>
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/core/utf8.h"
#include "host/document/item_queries.h"
#include "host/document/model.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

std::map<HostItem, std::vector<uint8_t>>& Blends() {
  static std::map<HostItem, std::vector<uint8_t>> blends;
  return blends;
}

void WalkInto(const std::vector<HostItem>& items, std::vector<HostItem>& out) {
  for (HostItem id : items) {
    out.push_back(id);
    const Item* item = FindItem(id);
    if (item && (item->Kind() == BOXKIND_GROUP || item->Kind() == BOXKIND_TABLE)) WalkInto(item->members, out);
  }
}

// The spread's items in the order HostGetNextItem with descend walks them.
std::vector<HostItem> SpreadWalk(const Item& item) {
  std::vector<HostItem> out;
  const Item* top = &item;
  while (top->parent || top->table) {
    const Item* up = FindItem(top->parent ? top->parent : top->table);
    if (!up) return out;
    top = up;
  }
  Document* d = FindDocument(top->doc);
  const Spread* spread = d && !top->anchorStory ? SpreadNumbered(*d, top->spread) : nullptr;
  if (spread) WalkInto(spread->items, out);
  return out;
}

// A UTF-8 name as Windows Latin, cut to capacity bytes with the terminator.
OSErr NameBytes(const std::string& name, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return kParamErr;
  std::string bytes;
  if (!UnicodeToWinLatin(FromUtf8(name), &bytes)) bytes.clear();
  size_t n = bytes.size() < (size_t)capacity - 1 ? bytes.size() : (size_t)capacity - 1;
  std::memcpy(out, bytes.data(), n);
  out[n] = 0;
  return 0;
}

const Layer* LayerOf(HostDocument document, int32_t layer) {
  Document* d = DocumentFor(document, "layer name query");
  if (!d || layer < 0 || layer >= (int32_t)d->layers.size()) return nullptr;
  return &d->layers[(size_t)layer];
}

}  // namespace

void SetItemBlend(HostItem item, const std::vector<uint8_t>& blend) { Blends()[item] = blend; }
void ResetItemBlends() { Blends().clear(); }

int16_t HostIsLine(HostItem id) {
  Item* item = ItemFor(id, "line query");
  return item && item->Kind() == BOXKIND_LINE ? 1 : 0;
}

int16_t HostIsNonBoxItem(HostItem id) {
  Item* item = ItemFor(id, "non-box item query");
  if (!item) return 0;
  uint8_t kind = item->Kind();
  return kind == BOXKIND_LINE || kind == BOXKIND_GROUP || kind == BOXKIND_TABLE || item->table ? 1 : 0;
}

// The model has no chained items of that kind.
int16_t HostIsItemChainHead(HostItem id) {
  (void)ItemFor(id, "chain head query");  // a stale id is recorded; the answer is no either way
  return 0;
}

HostItem HostGetPreviousItem(HostItem id, int16_t descend) {
  Item* item = ItemFor(id, "previous item query");
  if (!item) return 0;
  if (!descend) {
    const std::vector<HostItem>* list = nullptr;
    if (item->parent) list = &FindItem(item->parent)->members;
    else if (!item->anchorStory && !item->table) {
      Document* d = FindDocument(item->doc);
      const Spread* spread = d ? SpreadNumbered(*d, item->spread) : nullptr;
      if (spread) list = &spread->items;
    }
    if (!list) return 0;
    for (size_t k = 1; k < list->size(); k++)
      if ((*list)[k] == id) return (*list)[k - 1];
    return 0;
  }
  std::vector<HostItem> walk = SpreadWalk(*item);
  for (size_t k = 1; k < walk.size(); k++)
    if (walk[k] == id) return walk[k - 1];
  return 0;
}

// Items on a layer kept out of output stay out of item lists.
int16_t HostIsItemExcludedFromLists(HostItem id) {
  Item* item = ItemFor(id, "list exclusion query");
  if (!item) return 0;
  Document* d = FindDocument(item->doc);
  if (!d || item->layer < 0 || item->layer >= (int32_t)d->layers.size()) return 0;
  return d->layers[(size_t)item->layer].flagged ? 1 : 0;
}

// Box records hold spread coordinates already.
OSErr HostRectToSpreadCoords(HostDocument document, Fixed* inOutRect) {
  if (!inOutRect || !DocumentFor(document, "spread coordinates")) return kParamErr;
  return 0;
}

OSErr HostGetItemBlend(HostItem id, uint8_t* outBlend, uint8_t* outHasBlend) {
  if (!outBlend || !outHasBlend) return kParamErr;
  *outHasBlend = 0;
  if (!ItemFor(id, "item blend query")) return kParamErr;
  auto found = Blends().find(id);
  if (found == Blends().end()) return 0;
  std::memset(outBlend, 0, kItemBlendRecordSize);
  std::memcpy(outBlend, found->second.data(),
              found->second.size() < (size_t)kItemBlendRecordSize ? found->second.size() : kItemBlendRecordSize);
  *outHasBlend = 1;
  return 0;
}

OSErr HostGetItemName(HostItem id, HostString* outName) {
  if (!outName) return kParamErr;
  *outName = 0;
  Item* item = ItemFor(id, "item name query");
  if (!item) return kParamErr;
  *outName = MakeString(FromUtf8(item->name));
  return *outName ? 0 : kMemFullErr;
}

OSErr HostGetLayerNameById(HostDocument document, int32_t layer, HostString* outName) {
  if (!outName) return kParamErr;
  *outName = 0;
  const Layer* found = LayerOf(document, layer);
  if (!found) return kParamErr;
  *outName = MakeString(FromUtf8(found->name));
  return *outName ? 0 : kMemFullErr;
}

OSErr HostGetItemNameBytes(HostItem id, char* out, int32_t capacity) {
  if (out && capacity > 0) out[0] = 0;
  Item* item = ItemFor(id, "item name query");
  if (!item) return kParamErr;
  return NameBytes(item->name, out, capacity);
}

OSErr HostGetLayerNameBytesById(HostDocument document, int32_t layer, char* out, int32_t capacity) {
  if (out && capacity > 0) out[0] = 0;
  const Layer* found = LayerOf(document, layer);
  if (!found) return kParamErr;
  return NameBytes(found->name, out, capacity);
}

}  // namespace vyhost
