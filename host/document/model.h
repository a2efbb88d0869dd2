// The stand-in's document model: documents with their spreads, pages,
// layers, lists and data; items with their box records and attached data;
// stories as sequences of positions (text units, marker heads, marker data
// bytes, anchors) with attributes, paragraphs and a marker index.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/utf8.h"
#include "support/box_record.h"
#include "support/host_types.h"

namespace vyhost::doc {

typedef std::map<uint32_t, std::vector<uint8_t>> DataByTag;

// Character attributes of one position; the character style sheet is
// `style`. pageKind is 0 for text, else the kind of page-number character.
// face is the style word; hscale is the vertical scale when vertical is set;
// shift is the baseline shift as a ratio of the size (up is negative).
struct CharAttrs {
  std::string font = "Helvetica";
  Fixed size = 12 * kFixedOne;
  Fixed hscale = kFixedOne;
  int32_t face = 0;
  std::string colour = "Black";
  int32_t style = 0;
  int32_t pageKind = 0;
  bool vertical = false;
  Fixed shade = kFixedOne;
  Fixed kern = 0;   // 1/200 em
  Fixed track = 0;  // 1/200 em
  Fixed shift = 0;
  int32_t value3 = 0;
  uint32_t features = 0;  // OpenType features on: bit k is OpenTypeFeatureTags()[k]
  bool operator==(const CharAttrs&) const = default;
};

// The OpenType features the stand-in knows, as the host's 32-bit tags (the
// first character in the lowest byte); at most 32.
const std::vector<uint32_t>& OpenTypeFeatureTags();
// The bit of a tag, -1 for one the stand-in does not know.
int32_t OpenTypeFeatureBit(uint32_t tag);
std::string OpenTypeFeatureName(uint32_t tag);

struct TabStop {
  Fixed position = 0;
  int32_t align = 0;
  char16_t fill = u' ';
  bool operator==(const TabStop&) const = default;
};

struct ParaAttrs {
  int32_t style = 0;
  int32_t align = 0;
  Fixed leading = 0;  // 0: automatic (1.2 x the largest size on the line)
  Fixed leftIndent = 0;
  Fixed firstIndent = 0;
  Fixed rightIndent = 0;
  std::vector<TabStop> tabs;
  Fixed spaceBefore = 0, spaceAfter = 0;
  int32_t hj = 0;  // the H&J's id
  bool keepWithNext = false;
  bool operator==(const ParaAttrs&) const = default;
};

// What a story position holds.
enum PositionKind : uint8_t { POS_CHAR = 0, POS_MARKER = 1, POS_MARKER_DATA = 2, POS_ANCHOR = 3 };

struct Marker {
  int32_t pos;
  FourCharCode kind;
  int32_t dataLength;  // data bytes occupy pos+1 .. pos+dataLength
};

struct AttrRun {
  int32_t start;
  int32_t attr;  // index into the document's attribute table
};

// An index entry the index service added. Its place in the text is a pair
// of index markers (range start and entry) or one point marker, each with
// the entry's id as 4 data bytes (lowest first); texts 1-4 are the levels,
// then text 5, the character style, the scope, text 6.
struct IndexEntry {
  int32_t id = 0;
  std::array<std::u16string, 6> texts;
  int32_t charStyle = 0;
  int32_t scopeKind = 0, scopeValue = 0;
  bool operator==(const IndexEntry&) const = default;
};

// The marker kinds of hyperlinks, anchors and index entries (the host's
// four-character codes, bytes from the lowest up); each marker carries the
// 4-byte id of its hyperlink, anchor or entry.
constexpr FourCharCode kHyperlinkStartMarker = 0x48595042;
constexpr FourCharCode kHyperlinkEndMarker = 0x48595022;
constexpr FourCharCode kAnchorMarker = 0x48595063;
constexpr FourCharCode kIndexEntryMarker = 0x494E4423;
constexpr FourCharCode kIndexPointMarker = 0x494E4463;
constexpr FourCharCode kIndexRangeStartMarker = 0x494E4443;
constexpr int32_t kObjectMarkerDataBytes = 4;

// A hyperlink of the document: a text range between its two markers, or a
// box's (Item::hyperlink). The target is a text, or a page when page >= 0.
struct Hyperlink {
  int32_t id = 0;
  std::u16string name, target;
  int32_t page = -1;
  bool operator==(const Hyperlink&) const = default;
};

// A named anchor: the place of its marker in a story is where links to it go.
struct TextAnchor {
  int32_t id = 0;
  std::u16string name;
  bool operator==(const TextAnchor&) const = default;
};

struct Story {
  uint32_t id = 0;
  HostDocument doc = kNoDocument;
  std::string name;
  std::u16string units;        // one unit per position (data positions hold their byte)
  std::vector<uint8_t> kinds;  // PositionKind per position
  std::vector<AttrRun> runs;   // sorted by start, first at 0 when the story has text
  std::vector<ParaAttrs> paras;  // one per paragraph: paragraph ends (CR) + 1
  std::vector<Marker> markers;   // sorted by position
  std::vector<std::pair<int32_t, HostItem>> anchors;  // sorted by position
  std::vector<HostItem> chain;   // the boxes the story runs through
  std::vector<IndexEntry> index;  // in the order they were added
  int32_t selStart = 0, selEnd = 0;
  int32_t typingAttr = -1;  // pending typing attributes, -1 none
  bool stale = true;        // the layout of its boxes is out of date
  // The paragraph of a position met last, so that queries in story order
  // count paragraph ends once; an edit before it forgets it.
  mutable int32_t paraMemoPos = 0, paraMemoIndex = 0;

  int32_t Length() const { return (int32_t)units.size(); }
  void EditedAt(int32_t pos) {
    if (pos < paraMemoPos) paraMemoPos = paraMemoIndex = 0;
  }
};

struct Picture {
  bool present = false;  // the box holds a picture (imported or not)
  bool empty = true;     // no picture data
  std::string path;      // Windows path of the picture file
  FourCharCode fileType = 0;
  std::array<Fixed, 4> bounds{};  // top, left, bottom, right in picture points
  std::array<Fixed, 6> matrix{kFixedOne, 0, 0, kFixedOne, 0, 0};  // a b c d tx ty
};

struct Item {
  HostItem id = 0;
  HostDocument doc = kNoDocument;
  std::string name;
  std::array<uint8_t, kBoxLayoutHost8.size> rec{};  // the host-8 layout, whichever host plays
  DataByTag data, altData;
  HostDataOwner dataOwner = 0, altOwner = 0;
  HostItem parent = 0;  // enclosing group
  HostItem table = 0;   // the table box of a cell
  int32_t row = 0, column = 0;
  int32_t rows = 0, columns = 0;  // a table's size
  std::vector<HostItem> members;  // a group's members, or a table's cells row by row
  HostStory story = 0;
  HostStory anchorStory = 0;  // the story an anchored item stands in
  int16_t spread = 0;         // see SpreadNumbered; 0 for anchored items
  int32_t layer = 0;
  Picture picture;
  HostTransform transform = 0;
  HostHandle pictureRefHandle = 0;  // host 6: the picture reference its record names
  // Layout of a text box: its line records and the text it shows.
  std::vector<uint8_t> lines;
  int32_t firstOffset = 0, shownEnd = 0;
  int32_t hyperlink = 0;  // the box's hyperlink (Document::hyperlinks), 0 none

  uint8_t Kind() const { return rec[kBoxLayoutHost8.kind]; }
  bool IsText() const { return Kind() == BOXKIND_TEXT; }
};

struct Page {
  std::array<Fixed, 4> rect{};  // top, left, bottom, right in spread coordinates
  int16_t master = 0;
};

struct Spread {
  std::vector<Page> pages;
  std::vector<HostItem> items;  // top-level items, back to front
};

struct Layer {
  std::string name;
  bool visible = true;
  bool flagged = false;  // kept out of output
  bool locked = false;
  uint32_t colour = 0;
};

// A master page is a spread of its own (one page, or two facing) whose
// items stand behind every page based on it.
struct MasterPage {
  std::string name, altName;
  Spread spread;
};

struct Colour {
  std::string name, value;
};

struct StyleSheet {
  int32_t id = 0;
  std::string name;
  std::vector<uint8_t> record;  // the host record, zero-filled to its size
  std::vector<TabStop> tabs;    // paragraph style sheets only
  HostHandle tabsHandle = 0;    // the host's own handle, made when first read
};

struct Document {
  HostDocument id = kNoDocument;
  int16_t docId = 0;  // window number
  std::string name;
  std::string file;  // saved file path; empty when never saved
  std::string savedAsFile;  // Windows path it was saved to under another name since; empty: none
  HostDocInfo info = 0;     // the host's info object, made when first asked for
  int16_t firstPageIndex = 1;
  std::vector<std::string> pageNumberTexts;  // per page, empty entries: the number
  std::vector<Layer> layers{Layer{"Default"}};
  std::vector<Colour> colours;
  std::vector<std::string> fonts;
  std::vector<StyleSheet> charStyles, paraStyles, hyphJusts;
  std::vector<StyleSheet> lineStyles;  // dashes and stripes: id and name
  DataByTag data;
  HostDataOwner dataOwner = 0;
  HostDocLists lists = 0;
  std::vector<MasterPage> masters;
  std::vector<Spread> spreads;  // spread n is spreads[n - 1]
  std::vector<HostStory> stories;
  std::vector<HostItem> items;  // every item, in creation order
  std::vector<CharAttrs> attrTable{CharAttrs{}};
  std::vector<Hyperlink> hyperlinks;  // ids from 1, in creation order
  std::vector<TextAnchor> textAnchors;
  // Character records already turned into attrTable entries, by their bytes
  // (looked up without making a key string).
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  std::unordered_map<std::string, int32_t, ViewHash, std::equal_to<>> recordAttrs;
  uint32_t refreshes = 0;
};

// ---- the world of the stand-in -------------------------------------------
Document* FindDocument(HostDocument id);
Document* FindDocumentByDocId(int16_t docId);
Item* FindItem(HostItem id);
Story* FindStory(HostStory id);
// Each lookup records misuse naming the operation when the id is stale.
Document* DocumentFor(HostDocument id, const char* operation);
Item* ItemFor(HostItem id, const char* operation);
Story* StoryFor(HostStory id, const char* operation);
DataByTag* DataOfOwner(HostDataOwner owner);

Document& NewDocument(const std::string& name);
void CloseDocument(HostDocument id);
Item& NewItem(Document& doc, uint8_t kind);
Story& NewStory(Document& doc);
std::vector<HostDocument> DocumentIds();

HostDocument CurrentDocument();
void SetCurrentDocument(HostDocument id);
HostItem CurrentBox();
void SetCurrentBoxId(HostItem box);
int32_t CurrentTool();
void SetCurrentTool(int32_t tool);
bool CaretShown();
void SetCaretShown(bool shown);
// The text range last brought into view (box 0: none yet).
struct ShownText {
  HostItem box = 0;
  int32_t start = 0, end = 0;
};
ShownText LastShownText();
void NoteShownText(HostItem box, int32_t start, int32_t end);

// Handles the host keeps for itself (a style sheet's tab stops): never the
// plug-in's leaks.
bool IsDocumentOwnedHandle(HostHandle handle);

// ---- box records ------------------------------------------------------------
Fixed RecFixed(const Item& item, int off);
void SetRecFixed(Item& item, int off, Fixed value);
// top, left, bottom, right
std::array<Fixed, 4> ItemRect(const Item& item);
void SetItemRect(Item& item, const std::array<Fixed, 4>& rect);

// ---- stories ------------------------------------------------------------------
int32_t InternAttrs(Document& doc, const CharAttrs& attrs);
int32_t AttrIndexAt(const Story& story, int32_t pos);
const CharAttrs& AttrsAt(const Document& doc, const Story& story, int32_t pos);
// Index of the paragraph holding pos.
int32_t ParagraphAt(const Story& story, int32_t pos);
// The marker whose head is at pos, or null.
const Marker* MarkerAt(const Story& story, int32_t pos);
// The first marker at or after pos, or null.
const Marker* MarkerFrom(const Story& story, int32_t pos);
// The marker whose data holds pos, or null.
const Marker* MarkerDataAt(const Story& story, int32_t pos);
// Whether pos lies strictly inside a marker's data run (between its bytes or
// between its head and its first byte): text may not go there.
bool InsideMarkerData(const Story& story, int32_t pos);

// Appends to the end of a story (used while building): units with attrs.
void AppendText(Document& doc, Story& story, const std::u16string& text, int32_t attr);
void AppendMarker(Story& story, FourCharCode kind, const std::vector<uint8_t>& data, int32_t attr);
void AppendAnchor(Story& story, HostItem item, int32_t attr);
// Inserts ordinary text at pos. False (and misuse) when pos is out of range
// or inside marker data.
bool InsertText(Document& doc, Story& story, int32_t pos, const std::u16string& text, int32_t attr,
                const char* operation);
bool InsertUnits(Document& doc, Story& story, int32_t pos, const char16_t* units, int32_t n, int32_t attr,
                 const char* operation);
// Deletes positions [start, end): text, markers with their data, anchors
// (whose items go too). False (and misuse) for a bad range or one cutting a
// marker's data off its head.
bool DeleteRange(Story& story, int32_t start, int32_t end, const char* operation);

// Inserts an anchored item at pos (one position, U+FFFC).
bool InsertAnchor(Document& doc, Story& story, int32_t pos, HostItem item, const char* operation);

void MarkStale(Story& story);

// The id a hyperlink, anchor or index marker carries; 0 for a marker of
// another kind or without its data.
int32_t ObjectMarkerId(const Story& story, const Marker& marker);
const Hyperlink* FindHyperlink(const Document& doc, int32_t id);
const TextAnchor* FindTextAnchor(const Document& doc, int32_t id);
const IndexEntry* FindIndexEntry(const Story& story, int32_t id);
void MarkItemStale(const Item& item);

// Box records handed to the plug-in: tracked so a leak or a double free shows.
uint8_t* NewBoxRecordBlock();
bool FreeBoxRecordBlock(uint8_t* record);
bool IsBoxRecordBlock(const uint8_t* record);
void LiveBoxRecords(std::vector<std::string>& out);

// The page an item stands on: its spread, and the page's position in the
// spread (-1 and -2 on the pasteboard left and right of the pages); the
// 10-byte page information. A page of a master spread has no index among
// the document's pages and no number: its information names its master.
void ItemPageInfo(const Item& item, uint8_t* outInfo);
void PageInfoOf(const Document& doc, int16_t spread, int32_t pageInSpread, uint8_t* outInfo);
// The page number text of a page index (from 1).
std::string PageNumberText(const Document& doc, int32_t pageIndex);

// Spread n of the document (from 1), or for -m the spread of master page m;
// null for any other number.
Spread* SpreadNumbered(Document& doc, int32_t number);
const Spread* SpreadNumbered(const Document& doc, int32_t number);

// The records of which host version the plug-in exchanges (8, 7 or 6):
// the size of a tab stop in a tab handle depends on it.
void SetRecordHostVersion(int version);
int32_t TabStopBytes();
std::vector<uint8_t> TabStopsToBytes(const std::vector<TabStop>& tabs);
std::vector<TabStop> TabStopsFromBytes(const uint8_t* bytes, int32_t size);

// The attribute settings the plug-in sent, one line each ("char 103 786432",
// "para 0", "para 54"), for tests that count host calls; a reset empties it.
std::vector<std::string>& AttributeCalls();

// Whether the host offers its index service (off after a reset).
void SetIndexServiceOffered(bool offered);
bool IndexServiceOffered();

void ResetModel();

}  // namespace vyhost::doc
