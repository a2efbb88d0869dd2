// The document model's world (documents, items, stories and data owners by
// id), the current document, box and tool, and the story edits every text
// operation goes through: they keep attribute runs, paragraphs and the
// marker index in step with the positions.
#include "host/document/model.h"
#include "host/document/item_queries.h"
#include "host/document/tag_items.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "support/page_record.h"
#include "support/record.h"

namespace vyhost::doc {
namespace {

// Everything is found by id in here. The maps are std::map because their nodes never move: owners
// holds plain pointers to the data maps inside Document and Item, and callers hold pointers and
// references while other entries come and go. An owners entry has to be erased together with the
// node it points into, as ForgetItem and CloseDocument do.
struct World {
  std::map<HostDocument, Document> docs;
  std::map<HostItem, Item> items;
  std::map<HostStory, Story> stories;
  std::unordered_map<HostDataOwner, DataByTag*> owners;
  HostDocument current = kNoDocument;
  HostItem currentBox = 0;
  int32_t tool = 2;  // the content tool, as a new run starts
  bool caret = false;
  int16_t nextDocId = 1;
  ShownText shown;
};

World& W() {
  static World world;
  return world;
}

// Takes out each occurrence of the id and keeps the order of the rest; an absent id changes
// nothing.
void Remove(std::vector<HostItem>& list, HostItem id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

void ForgetItem(HostItem id);

// Works in mutual recursion with ForgetItem: a story takes its anchored items along, and an item
// takes the story whose last box it was. The recursion ends because each function erases its own
// entry before going on, and an id already gone returns at once.
void ForgetStory(HostStory id) {
  auto it = W().stories.find(id);
  if (it == W().stories.end()) return;
  std::vector<HostItem> anchored;
  // The anchored ids are copied out first, since erasing the story destroys the list they stand
  // in.
  for (auto& a : it->second.anchors) anchored.push_back(a.second);
  W().stories.erase(it);
  for (HostItem item : anchored) ForgetItem(item);
}

// Removes the item from the world, from its story's chain and from the owner index. It leaves
// Document::items, Spread::items and a parent's members alone, so a caller that keeps the document
// open has to drop the id from those lists itself, as DeleteRange does for Document::items.
void ForgetItem(HostItem id) {
  auto it = W().items.find(id);
  if (it == W().items.end()) return;
  Item& item = it->second;
  if (item.pictureRefHandle) HostDisposeHandle(item.pictureRefHandle);  // the host's own, gone with its box
  W().owners.erase(item.dataOwner);
  W().owners.erase(item.altOwner);
  // Members and story are copied because item is a reference into the map and dies with the erase
  // below.
  std::vector<HostItem> members = item.members;
  HostStory story = item.story;
  Story* s = FindStory(story);
  if (s) Remove(s->chain, id);
  if (W().currentBox == id) W().currentBox = 0;
  W().items.erase(it);
  for (HostItem m : members) ForgetItem(m);
  // A story lives as long as one box shows it: with two linked boxes, forgetting the first leaves
  // a chain of one, and forgetting the second takes the story too.
  if (s && s->chain.empty()) ForgetStory(story);
}

}  // namespace

Document* FindDocument(HostDocument id) {
  auto it = W().docs.find(id);
  return it == W().docs.end() ? nullptr : &it->second;
}

// Walks the documents in id order, since docId is not the map's key; null when none has that
// window number.
Document* FindDocumentByDocId(int16_t docId) {
  for (auto& entry : W().docs)
    if (entry.second.docId == docId) return &entry.second;
  return nullptr;
}

// The pointer stays good while other items are added or removed, and ends when this item is
// forgotten or the model is reset.
Item* FindItem(HostItem id) {
  auto it = W().items.find(id);
  return it == W().items.end() ? nullptr : &it->second;
}

Story* FindStory(HostStory id) {
  auto it = W().stories.find(id);
  return it == W().stories.end() ? nullptr : &it->second;
}

// Recording the misuse does not stop the operation: the result is still null for a bad id, and the
// caller has to test it. The item and story versions below work the same way.
Document* DocumentFor(HostDocument id, const char* operation) {
  Document* doc = FindDocument(id);
  if (!doc) RecordMisuse(std::string(operation) + " of a stale or unknown document " + std::to_string(id));
  return doc;
}

Item* ItemFor(HostItem id, const char* operation) {
  Item* item = FindItem(id);
  if (!item) RecordMisuse(std::string(operation) + " of a stale or unknown item " + std::to_string(id));
  return item;
}

Story* StoryFor(HostStory id, const char* operation) {
  Story* story = FindStory(id);
  if (!story) RecordMisuse(std::string(operation) + " of a stale or unknown story " + std::to_string(id));
  return story;
}

DataByTag* DataOfOwner(HostDataOwner owner) {
  auto it = W().owners.find(owner);
  return it == W().owners.end() ? nullptr : it->second;
}

// Registers the new document's data under its owner id by address, which holds because the
// document is never moved out of its map node. The first document opened becomes current; later
// ones leave the current document as it is.
Document& NewDocument(const std::string& name) {
  HostDocument id = (HostDocument)NewId();
  Document& doc = W().docs[id];
  doc.id = id;
  doc.docId = W().nextDocId++;
  doc.name = name;
  doc.dataOwner = NewId();
  doc.lists = NewId();
  W().owners[doc.dataOwner] = &doc.data;
  if (W().current == kNoDocument) W().current = id;
  return doc;
}

void CloseDocument(HostDocument id) {
  Document* doc = FindDocument(id);
  if (!doc) return;
  // Items go before stories, so most stories vanish with their last box. Group members and
  // anchored items may be gone by the time their own id comes up, which ForgetItem passes over.
  for (HostItem item : std::vector<HostItem>(doc->items)) ForgetItem(item);
  // This catches stories that no box showed; ids already forgotten above do nothing.
  for (HostStory story : doc->stories) ForgetStory(story);
  for (const StyleSheet& style : doc->paraStyles)
    if (style.tabsHandle) HostDisposeHandle(style.tabsHandle);  // the host's own, gone with its document
  W().owners.erase(doc->dataOwner);
  W().docs.erase(id);
  // When the current document closes, the one with the lowest id takes over, or none if it was the
  // last.
  if (W().current == id) W().current = W().docs.empty() ? kNoDocument : W().docs.begin()->first;
}

// The record starts all zero, so only fields whose neutral value is not zero are set here: one
// column for text, a shape, and a scale of one for pictures. The item joins the document's list
// but no spread, group or story; the caller places it.
Item& NewItem(Document& doc, uint8_t kind) {
  HostItem id = NewId();
  Item& item = W().items[id];
  item.id = id;
  item.doc = doc.id;
  item.rec[BOXREC_KIND] = kind;
  if (kind == BOXKIND_TEXT) item.rec[BOXREC_COLUMNS] = 1;
  // A host item always has a shape: a plain line, or a rectangle for boxes.
  constexpr int kShapeOffset = 41;
  if (kind == BOXKIND_LINE) item.rec[kShapeOffset] = 1;
  if (kind == BOXKIND_TEXT || kind == BOXKIND_PICTURE || kind == BOXKIND_EMPTY) item.rec[kShapeOffset] = 5;
  if (kind == BOXKIND_PICTURE) {
    RecPutI32(item.rec.data(), BOXREC_SCALE_ACROSS, kFixedOne);
    RecPutI32(item.rec.data(), BOXREC_SCALE_DOWN, kFixedOne);
  }
  item.dataOwner = NewId();
  item.altOwner = NewId();
  // Both data maps of an item have an owner id of their own, so DataOfOwner reaches either without
  // knowing the item.
  W().owners[item.dataOwner] = &item.data;
  W().owners[item.altOwner] = &item.altData;
  doc.items.push_back(id);
  return item;
}

Story& NewStory(Document& doc) {
  HostStory id = NewId();
  Story& story = W().stories[id];
  story.id = id;
  story.doc = doc.id;
  // Even an empty story has one paragraph, as the count is always paragraph ends plus one.
  // AppendPositions and ParagraphAt rely on paras never being empty.
  story.paras.resize(1);
  doc.stories.push_back(id);
  return story;
}

std::vector<HostDocument> DocumentIds() {
  std::vector<HostDocument> ids;
  for (auto& entry : W().docs) ids.push_back(entry.first);
  return ids;
}

HostDocument CurrentDocument() { return W().current; }
// The setters here store what they are given without a lookup, so the id may name something that
// does not exist. Closing a document and forgetting an item correct the two current ids.
void SetCurrentDocument(HostDocument id) { W().current = id; }
HostItem CurrentBox() { return W().currentBox; }
void SetCurrentBoxId(HostItem box) { W().currentBox = box; }
int32_t CurrentTool() { return W().tool; }
void SetCurrentTool(int32_t tool) { W().tool = tool; }
bool CaretShown() { return W().caret; }
void SetCaretShown(bool shown) { W().caret = shown; }
ShownText LastShownText() { return W().shown; }
void NoteShownText(HostItem box, int32_t start, int32_t end) { W().shown = {box, start, end}; }

// Searches the style sheets and items anew on each call, so there is no separate list of handles
// to keep in step.
bool IsDocumentOwnedHandle(HostHandle handle) {
  if (!handle) return false;
  for (auto& entry : W().docs)
    for (auto& style : entry.second.paraStyles)
      if (style.tabsHandle == handle) return true;
  for (auto& entry : W().items)
    if (entry.second.pictureRefHandle == handle) return true;
  return false;
}

Fixed RecFixed(const Item& item, int off) { return RecGetI32(item.rec.data(), off); }
void SetRecFixed(Item& item, int off, Fixed value) { RecPutI32(item.rec.data(), off, value); }

std::array<Fixed, 4> ItemRect(const Item& item) {
  return {RecFixed(item, BOXREC_TOP), RecFixed(item, BOXREC_LEFT), RecFixed(item, BOXREC_BOTTOM),
          RecFixed(item, BOXREC_RIGHT)};
}

// Writes the four edges only; it neither checks their order nor marks the story of the box stale.
void SetItemRect(Item& item, const std::array<Fixed, 4>& rect) {
  SetRecFixed(item, BOXREC_TOP, rect[0]);
  SetRecFixed(item, BOXREC_LEFT, rect[1]);
  SetRecFixed(item, BOXREC_BOTTOM, rect[2]);
  SetRecFixed(item, BOXREC_RIGHT, rect[3]);
}

// The order of this list gives the bits in CharAttrs::features: liga is bit 0, smcp bit 2, kern
// bit 15. Reordering it would change what stored attributes mean; new names belong at the end.
const std::vector<uint32_t>& OpenTypeFeatureTags() {
  static const std::vector<uint32_t> tags = [] {
    std::vector<uint32_t> out;
    for (const char* name : {"liga", "dlig", "smcp", "c2sc", "onum", "lnum", "pnum", "tnum", "frac", "ordn",
                             "sups", "subs", "swsh", "salt", "case", "kern"})
      out.push_back((uint32_t)(uint8_t)name[0] | (uint32_t)(uint8_t)name[1] << 8 |
                    (uint32_t)(uint8_t)name[2] << 16 | (uint32_t)(uint8_t)name[3] << 24);
    return out;
  }();
  return tags;
}

int32_t OpenTypeFeatureBit(uint32_t tag) {
  const std::vector<uint32_t>& tags = OpenTypeFeatureTags();
  for (size_t k = 0; k < tags.size(); k++)
    if (tags[k] == tag) return (int32_t)k;
  return -1;
}

std::string OpenTypeFeatureName(uint32_t tag) {
  std::string name;
  for (int k = 0; k < 4; k++) name += (char)((tag >> (8 * k)) & 0xFF);
  return name;
}

// Equal attributes share one index, which is what lets the run code merge neighbours by comparing
// integers. New entries go at the end, so the indices already stored in runs keep their meaning.
int32_t InternAttrs(Document& doc, const CharAttrs& attrs) {
  for (size_t i = 0; i < doc.attrTable.size(); i++)
    if (doc.attrTable[i] == attrs) return (int32_t)i;
  doc.attrTable.push_back(attrs);
  return (int32_t)doc.attrTable.size() - 1;
}

// Finds the last run that starts at or before pos. With runs {0, 3} and {5, 7}, position 4 gives
// 3, position 5 gives 7, and so does anything past the end. An empty story has no runs and answers
// with the pending typing attributes, or entry 0.
int32_t AttrIndexAt(const Story& story, int32_t pos) {
  if (story.runs.empty()) return story.typingAttr >= 0 ? story.typingAttr : 0;
  auto it = std::upper_bound(story.runs.begin(), story.runs.end(), pos,
                             [](int32_t p, const AttrRun& r) { return p < r.start; });
  if (it == story.runs.begin()) return story.runs.front().attr;
  return std::prev(it)->attr;
}

const CharAttrs& AttrsAt(const Document& doc, const Story& story, int32_t pos) {
  int32_t index = AttrIndexAt(story, pos);
  // An index outside the table falls back to entry 0, the default attributes each document starts
  // with.
  if (index < 0 || index >= (int32_t)doc.attrTable.size()) index = 0;
  return doc.attrTable[index];
}

// Counts the paragraph ends before pos, so a CR belongs to the paragraph it closes: in "ab\rcd"
// position 2 is in paragraph 0 and position 3 in paragraph 1. Only POS_CHAR counts, as a marker's
// data byte may also have the value 13.
int32_t ParagraphAt(const Story& story, int32_t pos) {
  // The end of the story is in its last paragraph: appending stays cheap.
  if (pos >= story.Length()) return (int32_t)story.paras.size() - 1;
  int32_t end = std::min(pos, story.Length());
  int32_t from = 0, para = 0;
  // The memo helps only when it lies at or before the position asked for; going backwards means
  // counting from the start again.
  if (story.paraMemoPos <= end && story.paraMemoPos <= story.Length()) {
    from = story.paraMemoPos;
    para = story.paraMemoIndex;
  }
  for (int32_t i = from; i < end; i++)
    if (story.kinds[i] == POS_CHAR && story.units[i] == u'\r') para++;
  story.paraMemoPos = std::max(end, 0);
  story.paraMemoIndex = para;
  return std::min(para, (int32_t)story.paras.size() - 1);
}

// With binary search this finds the first marker not before pos, which depends on the markers
// staying sorted; the edits below keep them so.
const Marker* MarkerFrom(const Story& story, int32_t pos) {
  auto it = std::lower_bound(story.markers.begin(), story.markers.end(), pos,
                             [](const Marker& m, int32_t p) { return m.pos < p; });
  return it == story.markers.end() ? nullptr : &*it;
}

const Marker* MarkerAt(const Story& story, int32_t pos) {
  const Marker* m = MarkerFrom(story, pos);
  return m && m->pos == pos ? m : nullptr;
}

// Takes the last marker whose head is at or before pos and tests whether its data reaches that
// far. A head is not part of its own data, so asking at the head itself gives null.
const Marker* MarkerDataAt(const Story& story, int32_t pos) {
  auto it = std::upper_bound(story.markers.begin(), story.markers.end(), pos,
                             [](int32_t p, const Marker& m) { return p < m.pos; });
  if (it == story.markers.begin()) return nullptr;
  const Marker& m = *std::prev(it);
  return pos > m.pos && pos <= m.pos + m.dataLength ? &m : nullptr;
}

// Here pos is a place between positions, as for an insertion. For a marker at 10 with 4 data
// bytes, 11 to 14 are inside, while 10 (before the head) and 15 (after the last byte) are free.
bool InsideMarkerData(const Story& story, int32_t pos) {
  auto it = std::upper_bound(story.markers.begin(), story.markers.end(), pos - 1,
                             [](int32_t p, const Marker& m) { return p < m.pos; });
  if (it == story.markers.begin()) return false;
  const Marker& m = *std::prev(it);
  return m.dataLength > 0 && pos > m.pos && pos <= m.pos + m.dataLength;
}

namespace {

// The shared step of the building functions. It extends the last run when attr matches, and each
// CR in ordinary text opens a paragraph with the attributes of the one before. It takes attr as it
// comes, with no fallback for -1, and does not move the selection.
void AppendPositions(Story& story, const std::u16string& units, PositionKind kind, int32_t attr) {
  if (units.empty()) return;
  int32_t start = story.Length();
  // An append leaves the paragraph memo standing, because nothing before the old end changes.
  story.EditedAt(start);
  if (story.runs.empty() || story.runs.back().attr != attr) story.runs.push_back({start, attr});
  story.units += units;
  story.kinds.insert(story.kinds.end(), units.size(), kind);
  if (kind == POS_CHAR)
    for (char16_t u : units)
      if (u == u'\r') story.paras.push_back(story.paras.back());
  story.stale = true;
}

// Shifts every position-keyed entry at or after pos by delta.
// The lists are sorted by position, so only their tails move: appending
// to a long story stays cheap.
void ShiftFrom(Story& story, int32_t pos, int32_t delta) {
  auto m = std::lower_bound(story.markers.begin(), story.markers.end(), pos,
                            [](const Marker& k, int32_t p) { return k.pos < p; });
  for (; m != story.markers.end(); ++m) m->pos += delta;
  auto a = std::lower_bound(story.anchors.begin(), story.anchors.end(), pos,
                            [](const auto& k, int32_t p) { return k.first < p; });
  for (; a != story.anchors.end(); ++a) a->first += delta;
  // A run that starts exactly at pos moves as well, which frees pos for the run of the inserted
  // text. A run that started earlier stays, and InsertUnits has to resume it after the new text.
  auto r = std::lower_bound(story.runs.begin(), story.runs.end(), pos,
                            [](const AttrRun& k, int32_t p) { return k.start < p; });
  for (; r != story.runs.end(); ++r) r->start += delta;
}

// Restores the rules for runs: none starts at or past the end, no two share a start, and
// neighbours differ. On equal starts the later one wins: {0, 1}, {4, 2}, {4, 3}, {9, 3} in a story
// of 20 becomes {0, 1}, {4, 3}.
void NormaliseRuns(Story& story) {
  std::vector<AttrRun> out;
  for (const AttrRun& r : story.runs) {
    if (r.start >= story.Length()) continue;
    if (!out.empty() && out.back().start == r.start) out.pop_back();
    if (!out.empty() && out.back().attr == r.attr) continue;
    out.push_back(r);
  }
  // The first run has to start at 0, also when the runs before it were dropped.
  if (!out.empty()) out.front().start = 0;
  story.runs = std::move(out);
}

// NormaliseRuns for a story whose runs were normal before one or two runs
// went in from index on.
void NormaliseRunsNear(Story& story, int32_t index) {
  auto& runs = story.runs;
  int32_t from = std::max(0, index - 1);
  int32_t to = std::min((int32_t)runs.size(), index + 3);
  AttrRun out[4];
  int32_t kept = 0;
  for (int32_t k = from; k < to; k++) {
    const AttrRun& r = runs[k];
    if (r.start >= story.Length()) continue;
    if (kept > 0 && out[kept - 1].start == r.start) kept--;
    if (kept > 0 && out[kept - 1].attr == r.attr) continue;
    // The first run kept may equal the run just before the window, which is not copied, so it is
    // compared here and dropped if it only continues that one.
    if (kept == 0 && from > 0 && runs[from - 1].attr == r.attr) continue;
    out[kept++] = r;
  }
  std::copy(out, out + kept, runs.begin() + from);
  runs.erase(runs.begin() + from + kept, runs.begin() + to);
  if (!runs.empty()) runs.front().start = 0;
}

}  // namespace

void AppendText(Document& doc, Story& story, const std::u16string& text, int32_t attr) {
  AppendPositions(story, text, POS_CHAR, attr);
}

void AppendMarker(Story& story, FourCharCode kind, const std::vector<uint8_t>& data, int32_t attr) {
  // The marker is recorded before its head is appended, while Length() is still the head's
  // position.
  story.markers.push_back({story.Length(), kind, (int32_t)data.size()});
  AppendPositions(story, std::u16string(1, u'\uFFFF'), POS_MARKER, attr);
  // Each data byte takes a position of its own, widened to one unit: a marker with 4 data bytes
  // occupies 5 positions.
  std::u16string bytes(data.begin(), data.end());
  AppendPositions(story, bytes, POS_MARKER_DATA, attr);
}

void AppendAnchor(Story& story, HostItem item, int32_t attr) {
  story.anchors.push_back({story.Length(), item});
  AppendPositions(story, std::u16string(1, u'\uFFFC'), POS_ANCHOR, attr);
  if (Item* it = FindItem(item)) it->anchorStory = story.id;
}

bool InsertText(Document& doc, Story& story, int32_t pos, const std::u16string& text, int32_t attr,
                const char* operation) {
  return InsertUnits(doc, story, pos, text.data(), (int32_t)text.size(), attr, operation);
}

// All checks come before the first change, so a refused insertion leaves the story as it was. Zero
// units succeed and do nothing, but only at a valid place. Offsets run from 0 to the length, which
// means appending.
bool InsertUnits(Document& doc, Story& story, int32_t pos, const char16_t* units, int32_t n, int32_t attr,
                 const char* operation) {
  if (pos < 0 || pos > story.Length()) {
    RecordMisuse(std::string(operation) + " at offset " + std::to_string(pos) +
                 " outside the story (length " + std::to_string(story.Length()) + ")");
    return false;
  }
  if (InsideMarkerData(story, pos)) {
    RecordMisuse(std::string(operation) + " at offset " + std::to_string(pos) + " inside marker data");
    return false;
  }
  if (n <= 0) return true;
  // A negative attr asks for the pending typing attributes, else those of the position before pos,
  // so typing at the end of a bold word stays bold. At position 0 the first run decides.
  if (attr < 0) attr = story.typingAttr >= 0 ? story.typingAttr : AttrIndexAt(story, pos > 0 ? pos - 1 : 0);
  int32_t para = ParagraphAt(story, pos);
  int32_t breaks = 0;
  for (int32_t k = 0; k < n; k++)
    if (units[k] == u'\r') breaks++;
  // The attributes at pos have to be read before ShiftFrom moves the runs, or the text after the
  // insertion would be looked up in the wrong place.
  int32_t after = AttrIndexAt(story, pos);
  ShiftFrom(story, pos, n);
  story.EditedAt(pos);
  story.units.insert(story.units.begin() + pos, units, units + n);
  story.kinds.insert(story.kinds.begin() + pos, n, POS_CHAR);
  // The new text carries attr; what follows keeps the attributes it had.
  auto it = std::lower_bound(story.runs.begin(), story.runs.end(), pos,
                             [](const AttrRun& r, int32_t p) { return r.start < p; });
  it = story.runs.insert(it, {pos, attr});
  // The second insertion may move the runs: keep the first one's index.
  int32_t inserted = (int32_t)(it - story.runs.begin());
  // Inserting 3 units with attr 7 at 5 into a story of 10 with the single run {0, 2} gives {0, 2},
  // {5, 7}, {8, 2}. The third run is not needed when nothing follows, or when a run shifted from
  // pos already starts at pos + n.
  if (pos + n < story.Length()) {
    auto next = std::next(it);
    if (next == story.runs.end() || next->start != pos + n) story.runs.insert(next, {pos + n, after});
  }
  NormaliseRunsNear(story, inserted);
  // Each inserted CR splits the paragraph, and every part keeps its attributes: two CRs add two
  // copies right after it.
  story.paras.insert(story.paras.begin() + para + 1, breaks, story.paras[para]);
  // A caret exactly at pos moves behind the new text, as when typing.
  if (story.selStart >= pos) story.selStart += n;
  if (story.selEnd >= pos) story.selEnd += n;
  MarkStale(story);
  return true;
}

// Checks everything first, then changes markers, anchors, runs, text, paragraphs and selection in
// step, and forgets the anchored items last. A refused range changes nothing.
bool DeleteRange(Story& story, int32_t start, int32_t end, const char* operation) {
  if (start < 0 || end < start || end > story.Length()) {
    RecordMisuse(std::string(operation) + " of the range " + std::to_string(start) + "-" +
                 std::to_string(end) + " outside the story (length " +
                 std::to_string(story.Length()) + ")");
    return false;
  }
  // A marker and its data go together.
  for (const Marker& m : story.markers) {
    int32_t last = m.pos + m.dataLength;
    bool headIn = m.pos >= start && m.pos < end;
    bool dataIn = m.dataLength > 0 && last >= start && m.pos + 1 < end;
    // For a marker at 10 with data at 11 to 14, the range 10-15 takes it whole and passes; 10-12
    // would leave data without a head and 12-20 a head without its data, so both are refused.
    bool whole = m.pos >= start && last < end;
    if ((headIn || dataIn) && !whole) {
      RecordMisuse(std::string(operation) + " of the range " + std::to_string(start) + "-" +
                   std::to_string(end) + " cuts a marker from its data");
      return false;
    }
  }
  if (start == end) return true;
  int32_t n = end - start;
  // Paragraph and breaks are counted while the old text still stands; afterwards the CRs are gone.
  int32_t para = ParagraphAt(story, start);
  int32_t breaks = 0;
  for (int32_t i = start; i < end; i++)
    if (story.kinds[i] == POS_CHAR && story.units[i] == u'\r') breaks++;
  std::vector<HostItem> gone;
  std::erase_if(story.markers, [&](const Marker& m) { return m.pos >= start && m.pos < end; });
  for (auto& a : story.anchors)
    if (a.first >= start && a.first < end) gone.push_back(a.second);
  std::erase_if(story.anchors, [&](const auto& a) { return a.first >= start && a.first < end; });
  // Read before the runs in the range are erased: the text behind the cut may owe its attributes
  // to a run that starts inside it.
  int32_t attrAtEnd = AttrIndexAt(story, end);
  std::erase_if(story.runs, [&](const AttrRun& r) { return r.start >= start && r.start < end; });
  for (auto& r : story.runs)
    if (r.start >= end) r.start -= n;
  for (auto& m : story.markers)
    if (m.pos >= end) m.pos -= n;
  for (auto& a : story.anchors)
    if (a.first >= end) a.first -= n;
  story.EditedAt(start);
  story.units.erase(start, n);
  story.kinds.erase(story.kinds.begin() + start, story.kinds.begin() + end);
  if (start < story.Length()) {
    auto it = std::lower_bound(story.runs.begin(), story.runs.end(), start,
                               [](const AttrRun& r, int32_t p) { return r.start < p; });
    // If a run from end already moved to start, this makes a second one with the same start and
    // attr, and NormaliseRuns folds the two.
    story.runs.insert(it, {start, attrAtEnd});
  }
  NormaliseRuns(story);
  // The paragraph where the cut starts keeps its attributes and absorbs the rest. Deleting
  // positions 1 to 3 of "ab\rcd\ref" leaves "ad\ref" with the first and third paragraphs'
  // attributes.
  story.paras.erase(story.paras.begin() + para + 1, story.paras.begin() + para + 1 + breaks);
  // A selection end behind the range moves back by its length; one inside it falls to start.
  auto fix = [&](int32_t& p) {
    if (p >= end) p -= n;
    else if (p > start) p = start;
  };
  fix(story.selStart);
  fix(story.selEnd);
  // The items go only now, when the positions agree again, because ForgetItem can remove further
  // items and stories.
  for (HostItem item : gone) {
    Item* it = FindItem(item);
    if (!it) continue;
    Document* doc = FindDocument(it->doc);
    if (doc) Remove(doc->items, item);
    ForgetItem(item);
  }
  MarkStale(story);
  return true;
}

// Goes through InsertText for the checks and all the shifting, then turns the new position from
// text into an anchor. The -1 gives it the attributes text typed there would get.
bool InsertAnchor(Document& doc, Story& story, int32_t pos, HostItem item, const char* operation) {
  if (!InsertText(doc, story, pos, std::u16string(1, u'\uFFFC'), -1, operation)) return false;
  story.EditedAt(pos);
  story.kinds[pos] = POS_ANCHOR;
  // InsertText has already moved an anchor that stood at pos to pos + 1, so the new one goes
  // before it and the list stays sorted.
  auto it = std::lower_bound(story.anchors.begin(), story.anchors.end(), pos,
                             [](const auto& a, int32_t p) { return a.first < p; });
  story.anchors.insert(it, {pos, item});
  if (Item* anchored = FindItem(item)) anchored->anchorStory = story.id;
  return true;
}

void MarkStale(Story& story) { story.stale = true; }

void MarkItemStale(const Item& item) {
  if (Story* story = FindStory(item.story)) story->stale = true;
}

namespace {
// Owns each block under its own address, so a pointer handed out can be recognised and released
// later.
std::map<uint8_t*, std::unique_ptr<uint8_t[]>>& BoxRecords() {
  static std::map<uint8_t*, std::unique_ptr<uint8_t[]>> records;
  return records;
}
}  // namespace

uint8_t* NewBoxRecordBlock() {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kMaxBoxRecordSize]());  // any host's layout
  uint8_t* p = block.get();
  BoxRecords()[p] = std::move(block);
  return p;
}

// Erasing the entry frees the memory. A pointer that is not held, such as one already freed, gives
// false and touches nothing.
bool FreeBoxRecordBlock(uint8_t* record) { return BoxRecords().erase(record) > 0; }
bool IsBoxRecordBlock(const uint8_t* record) { return BoxRecords().count(const_cast<uint8_t*>(record)) > 0; }

void LiveBoxRecords(std::vector<std::string>& out) {
  for (size_t i = 0; i < BoxRecords().size(); i++) out.push_back("box record (" + std::to_string(kBoxRecordSize) + " bytes)");
}

// The cast to const picks the other overload; without it this function would call itself. Casting
// the result back is allowed because doc itself is not const.
Spread* SpreadNumbered(Document& doc, int32_t number) {
  return const_cast<Spread*>(SpreadNumbered(static_cast<const Document&>(doc), number));
}

// Number 1 is spreads[0] and -2 is the spread of masters[1]; 0 names nothing and gives null.
const Spread* SpreadNumbered(const Document& doc, int32_t number) {
  if (number >= 1 && number <= (int32_t)doc.spreads.size()) return &doc.spreads[number - 1];
  if (number <= -1 && -number <= (int32_t)doc.masters.size()) return &doc.masters[-number - 1].spread;
  return nullptr;
}

// Clears the whole block first, so fields that do not apply read as 0; an unknown spread leaves
// only its number. A pageInSpread of 0 or more has to name an existing page of the spread.
void PageInfoOf(const Document& doc, int16_t spread, int32_t pageInSpread, uint8_t* out) {
  std::memset(out, 0, kPageInfoSize);
  RecPutI16(out, PAGEINFO_SPREAD, spread);
  const Spread* sp = SpreadNumbered(doc, spread);
  if (!sp) return;
  if (pageInSpread < 0) {
    RecPutI16(out, PAGEINFO_NUMBER, pageInSpread == -1 ? kPasteboardLeft : kPasteboardRight);
    return;
  }
  RecPutI16(out, PAGEINFO_IN_SPREAD, (int16_t)pageInSpread);
  if (spread < 0) {
    RecPutI16(out, PAGEINFO_MASTER, (int16_t)-spread);
    return;
  }
  int32_t index = 1 + pageInSpread;
  // Adds the pages of all earlier spreads. With spreads of 1, 2 and 2 pages, the second page of
  // spread 3 has index 1 + 1 + 1 + 2 = 5, and its number is 14 when firstPageIndex is 10.
  for (int16_t k = 1; k < spread; k++) index += (int32_t)doc.spreads[k - 1].pages.size();
  RecPutI16(out, PAGEINFO_INDEX, (int16_t)index);
  RecPutI16(out, PAGEINFO_NUMBER, (int16_t)(doc.firstPageIndex + index - 1));
  RecPutI16(out, PAGEINFO_MASTER, sp->pages[pageInSpread].master);
}

// The page that holds the item's centre decides, so a box across two pages counts for the one with
// its middle.
void ItemPageInfo(const Item& item, uint8_t* out) {
  const Document* doc = FindDocument(item.doc);
  const Item* placed = &item;
  // An anchored item stands where its container box stands.
  for (int guard = 0; placed && placed->anchorStory && guard < 64; guard++) {
    const Story* s = FindStory(placed->anchorStory);
    placed = s && !s->chain.empty() ? FindItem(s->chain.front()) : nullptr;
  }
  const Spread* sp = doc && placed ? SpreadNumbered(*doc, placed->spread) : nullptr;
  if (!sp) {
    std::memset(out, 0, kPageInfoSize);
    return;
  }
  auto r = ItemRect(*placed);
  // Summed in 64 bits, as two 32-bit coordinates can overflow when added.
  int64_t cx = ((int64_t)r[1] + r[3]) / 2, cy = ((int64_t)r[0] + r[2]) / 2;
  int64_t minLeft = INT64_MAX, maxRight = INT64_MIN;
  for (size_t k = 0; k < sp->pages.size(); k++) {
    const auto& p = sp->pages[k].rect;
    minLeft = std::min<int64_t>(minLeft, p[1]);
    maxRight = std::max<int64_t>(maxRight, p[3]);
    // The right and bottom edges are excluded, so a centre on the line between two facing pages
    // belongs to the right one alone.
    if (cx >= p[1] && cx < p[3] && cy >= p[0] && cy < p[2]) {
      PageInfoOf(*doc, placed->spread, (int32_t)k, out);
      return;
    }
  }
  // Off the pages, the middle of their whole width separates left from right: with pages from 0 to
  // 1200, a centre at 500 above them counts as left. A spread without pages counts as left too,
  // and is tested first because the extremes are then unset.
  bool left = sp->pages.empty() || cx < (minLeft + maxRight) / 2;
  PageInfoOf(*doc, placed->spread, left ? -1 : -2, out);
}

// A page's own text wins when it is not empty; else the number is counted as in PageInfoOf, so
// index 3 with firstPageIndex 5 gives "7".
std::string PageNumberText(const Document& doc, int32_t pageIndex) {
  if (pageIndex >= 1 && pageIndex <= (int32_t)doc.pageNumberTexts.size() &&
      !doc.pageNumberTexts[pageIndex - 1].empty())
    return doc.pageNumberTexts[pageIndex - 1];
  return std::to_string(doc.firstPageIndex + pageIndex - 1);
}

namespace {
bool gIndexServiceOffered = false;
int gRecordHostVersion = 0;  // 0: the host the stand-in plays
}
void SetRecordHostVersion(int version) { gRecordHostVersion = version; }
// An explicit record version overrides the running host's. Both tab stop conversions take their
// entry size from here, so bytes written under one setting have to be read under the same one.
int32_t TabStopBytes() { return (gRecordHostVersion ? gRecordHostVersion : HostVersion()) == 8 ? 16 : 8; }

// Host 8's entries hold the position (i32), the alignment (u16) and the
// fill as a UTF-16 unit (u16) in 16 bytes; hosts 7 and 6 keep 8 bytes: byte
// 0 the alignment, byte 2 the fill as a Windows Latin code (the only or the
// second leader; byte 1, the align character, and byte 3, a first leader,
// stay 0), the position at 4.
namespace {
// Zero stays zero, meaning no fill, and a character the code page lacks becomes a question mark,
// so this conversion can lose the original fill.
uint8_t WinLatinCode(int32_t unit) {
  std::string byte;
  if (unit == 0) return 0;
  return unit <= 0xFFFF && UnicodeToWinLatin(std::u16string(1, (char16_t)unit), &byte) ? (uint8_t)byte[0] : '?';
}
char16_t UnitOfCode(uint8_t code) {
  return code ? WinLatinToUnicode(std::string(1, (char)code))[0] : 0;
}
}  // namespace

std::vector<uint8_t> TabStopsToBytes(const std::vector<TabStop>& tabs) {
  int32_t size = TabStopBytes();
  // Zero-filled, so the bytes of an entry that are not written below stay 0. Three tab stops take
  // 48 bytes in the host 8 layout and 24 in the others.
  std::vector<uint8_t> out(tabs.size() * size, 0);
  for (size_t k = 0; k < tabs.size(); k++) {
    uint8_t* entry = out.data() + k * size;
    if (size == 16) {
      RecPutI32(entry, 0, tabs[k].position);
      RecPutU16(entry, 4, (uint16_t)tabs[k].align);
      RecPutU16(entry, 6, tabs[k].fill);
    } else {
      entry[0] = (uint8_t)tabs[k].align;
      entry[2] = WinLatinCode(tabs[k].fill);
      RecPutI32(entry, 4, tabs[k].position);
    }
  }
  return out;
}

std::vector<TabStop> TabStopsFromBytes(const uint8_t* bytes, int32_t size) {
  std::vector<TabStop> tabs;
  int32_t stop = TabStopBytes();
  // Reads whole entries only: 20 bytes in the 16-byte layout give one tab stop and the last 4 are
  // ignored. A null pointer gives an empty list.
  for (int32_t k = 0; bytes && (k + 1) * stop <= size; k++) {
    const uint8_t* entry = bytes + k * stop;
    if (stop == 16)
      tabs.push_back({RecGetI32(entry, 0), RecGetU16(entry, 4), (char16_t)RecGetU16(entry, 6)});
    else
      tabs.push_back({RecGetI32(entry, 4), entry[0], UnitOfCode(entry[2])});
  }
  return tabs;
}

std::vector<std::string>& AttributeCalls() {
  static std::vector<std::string> calls;
  return calls;
}

void SetIndexServiceOffered(bool offered) { gIndexServiceOffered = offered; }
bool IndexServiceOffered() { return gIndexServiceOffered; }

// Puts the state back to that of a new run. Document window numbers start at 1 again, and every
// pointer or reference into the model, box record blocks included, is invalid afterwards. State
// kept outside World needs its own line here.
void ResetModel() {
  W() = World{};
  gIndexServiceOffered = false;
  gRecordHostVersion = 0;
  AttributeCalls().clear();
  BoxRecords().clear();
  ResetTagItems();
  ResetItemBlends();
}

}  // namespace vyhost::doc
