// New documents made by the plug-in (one page of the given size with an
// automatic text box inside the margins), the settings they are made from,
// the document view operations View Log uses, and plain-text import of a
// file into a text box. Import kind 10 takes the file's characters as they
// are: UTF-8 or UTF-16 by byte-order mark, else Windows Latin; CR LF and LF
// become CR; tags are never read.
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/document/new_documents.h"
#include "host/document/picture_import.h"
#include "host/files/files.h"
#include "support/record.h"

namespace vyhost {
namespace {

using namespace doc;

// Settings are checked and stored under a fresh id, and HostNewDocument turns a stored record into
// pages, an optional text box with its own story, and the current document. Plain-text import
// decodes a file to UTF-16, replaces the target story's selection and leaves an insertion point
// after the new text. The page, scroll and alert calls only log what was asked for, in vectors
// that tests read back and ResetNewDocuments empties.
struct DocSettings {
  Fixed width, height, top, left, bottom, right;
  int16_t autoTextBox, facingPages, columns;
  Fixed gutter;
  int16_t firstPageNumber, pageCount;
  int32_t flags;
};

// Creating a document does not remove its settings, so one record can serve several documents and
// the caller still has to dispose it.
std::map<HostDocSettings, DocSettings> gSettings;
std::vector<OSErr> gAlerts;
std::vector<int16_t> gShownPages;
std::vector<HostItem> gScrolledItems;

// The product names the host knows a creator for.
constexpr FourCharCode kVelarionCreator = 0x4C564956;  // "VIVL"

std::u16string DecodeText(const std::string& bytes) {
  std::u16string out;
  size_t i = 0;
  // The uint8_t casts keep bytes of 0x80 and above from sign-extending where char is signed:
  // little-endian E9 00 must give 0x00E9, not 0xFFE9.
  auto unit = [&](size_t k, bool big) {
    return (char16_t)(big ? ((uint8_t)bytes[k] << 8 | (uint8_t)bytes[k + 1])
                          : ((uint8_t)bytes[k] | (uint8_t)bytes[k + 1] << 8));
  };
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    bool big = bytes[0] == '\xFE';
    // Starts after the mark and takes whole pairs only, so an odd last byte is dropped: FF FE 41
    // 00 42 gives "A".
    for (i = 2; i + 1 < bytes.size(); i += 2) out += unit(i, big);
    return out;
  }
  // A file shorter than three bytes simply compares unequal here, so an empty one falls through
  // and decodes to empty text.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return FromUtf8(std::string_view(bytes).substr(3));
  return WinLatinToUnicode(bytes);
}

std::u16string WithCrLineEnds(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The CR of a CR LF pair is skipped because its LF becomes the CR one step later; "b\r\nc"
    // gives "b\rc", and a lone CR is copied.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += text[i] == u'\n' ? u'\r' : text[i];
  }
  return out;
}

}  // namespace

const std::vector<OSErr>& ErrorAlertsShown() { return gAlerts; }
const std::vector<int16_t>& DocumentPagesShown() { return gShownPages; }
const std::vector<HostItem>& ItemsScrolledIntoView() { return gScrolledItems; }

void ResetNewDocuments() {
  gSettings.clear();
  gAlerts.clear();
  gShownPages.clear();
  gScrolledItems.clear();
}

void LiveNewDocumentObjects(std::vector<std::string>& out) {
  for (auto& [id, s] : gSettings) out.push_back("document settings " + std::to_string(id));
}

OSErr HostFindDocumentCreator(HostString product, FourCharCode* outCreator) {
  std::u16string name;
  if (!StringText(product, &name) || !outCreator) {
    RecordMisuse("HostFindDocumentCreator with a stale string or no place for the creator");
    return kParamErr;
  }
  *outCreator = name == u"Velarion" ? kVelarionCreator : 0;
  // An unknown product has already stored 0 for the caller, and that 0 is what selects the error.
  return *outCreator ? 0 : kFileNotFoundErr;
}

OSErr HostNewDocumentSettings(Fixed width, Fixed height, Fixed top, Fixed left, Fixed bottom,
                              Fixed right, int16_t autoTextBox, int16_t facingPages,
                              int16_t columns, Fixed gutter, int16_t firstPageNumber,
                              int16_t pageCount, int32_t flags, HostDocSettings* outSettings) {
  if (!outSettings) {
    RecordMisuse("HostNewDocumentSettings without a place for the settings");
    return kParamErr;
  }
  *outSettings = 0;
  // The sums are widened to 64 bits so large margins cannot overflow. Margins must leave some page
  // over: 36 + 36 on a width of 72 is refused. The id was zeroed first, so a refusal leaves 0
  // behind.
  if (width <= 0 || height <= 0 || top < 0 || left < 0 || bottom < 0 || right < 0 ||
      (int64_t)left + right >= width || (int64_t)top + bottom >= height || columns < 1 ||
      pageCount < 1)
    return kParamErr;
  // Asked after the argument checks, so bad settings give kParamErr and not kMemFullErr.
  if (AllocationShouldFail()) return kMemFullErr;
  HostDocSettings id = NewId();
  // The values are matched to the fields by position; many neighbours share a type, so a swapped
  // pair would still compile.
  gSettings[id] = DocSettings{width,  height,  top,    left,           bottom,    right, autoTextBox,
                              facingPages, columns, gutter, firstPageNumber, pageCount, flags};
  *outSettings = id;
  return 0;
}

void HostDisposeDocumentSettings(HostDocSettings settings) {
  if (!gSettings.erase(settings)) RecordMisuse("disposal of unknown document settings");
}

OSErr HostNewDocument(FourCharCode creator, HostString name, FourCharCode kind,
                      HostDocSettings settings, HostDocument* outDocument) {
  // Everything is checked before the document is made, so a refused call leaves no half-built
  // document.
  auto found = gSettings.find(settings);
  std::u16string title;
  if (found == gSettings.end() || !StringText(name, &title) || !outDocument) {
    RecordMisuse("HostNewDocument with stale settings, a stale name or no place for the document");
    return kParamErr;
  }
  *outDocument = kNoDocument;
  const DocSettings& s = found->second;
  Document& document = NewDocument(ToUtf8(title));
  document.firstPageIndex = s.firstPageNumber;
  for (int16_t p = 0; p < s.pageCount; p++) {
    Spread spread;
    Page page;
    // Rectangles run top, left, bottom, right, so height comes before width.
    page.rect = {0, 0, s.height, s.width};
    spread.pages.push_back(page);
    document.spreads.push_back(spread);
  }
  if (s.autoTextBox) {
    Item& box = NewItem(document, BOXKIND_TEXT);
    box.name = "automatic text box";
    // Spread numbers on items count from 1, while the spreads vector below is indexed from 0.
    box.spread = 1;
    // Far margins are taken off the page size: 612 by 792 with margins of 36 gives {36, 36, 756,
    // 576}.
    SetItemRect(box, {s.top, s.left, s.height - s.bottom, s.width - s.right});
    box.rec[BOXREC_TEXT_FLAGS] |= kAutoTextBoxBit;
    box.rec[BOXREC_COLUMNS] = (uint8_t)s.columns;
    RecPutI32(box.rec.data(), BOXREC_GUTTER, s.gutter);
    Story& story = NewStory(document);
    // Box and story must name each other: the chain leads from story to box, and box.story is what
    // import follows to find the text.
    story.chain.push_back(box.id);
    box.story = story.id;
    document.spreads[0].items.push_back(box.id);
  }
  // The new document comes to the front, with its window and no current box.
  SetCurrentDocument(document.id);
  SetCurrentBoxId(0);
  *outDocument = document.id;
  return 0;
}

int16_t HostGetCurrentDocWindow() {
  Document* front = FindDocument(CurrentDocument());
  return front ? front->docId : 0;
}

void HostShowErrorAlert(OSErr error) { gAlerts.push_back(error); }

OSErr HostShowDocumentPage(uint32_t documentRef, int16_t page) {
  Document* document = FindDocument((HostDocument)documentRef);
  if (!document) {
    RecordMisuse("HostShowDocumentPage of a stale document");
    return kParamErr;
  }
  gShownPages.push_back(page);
  return 0;
}

// Returns 1 for success and 0 for failure, the reverse of the OSErr functions around it.
int16_t HostScrollItemIntoView(uint32_t documentRef, HostItem item) {
  Item* it = ItemFor(item, "HostScrollItemIntoView");
  if (!it) return 0;
  if (it->doc != (HostDocument)documentRef) {
    RecordMisuse("HostScrollItemIntoView of an item of another document");
    return 0;
  }
  gScrolledItems.push_back(item);
  return 1;
}

OSErr HostSetTextSelection(HostStory storyId, int32_t start, int32_t end, int16_t show) {
  Story* story = StoryFor(storyId, "HostSetTextSelection");
  if (!story) return kParamErr;
  // start may equal end, which is a bare insertion point, and end may equal the length, which is
  // the place after the last unit.
  if (start < 0 || end < start || end > story->Length()) {
    RecordMisuse("HostSetTextSelection outside the story");
    return kParamErr;
  }
  story->selStart = start;
  story->selEnd = end;
  return 0;
}

OSErr HostImportFileIntoBox(HostItem box, HostFileRef ref, int16_t kind, int32_t flags,
                            int32_t* outResult) {
  if (outResult) *outResult = 0;
  Item* item = ItemFor(box, "HostImportFileIntoBox");
  if (!item) return kParamErr;
  std::string path;
  if (!FileRefHostPath(ref, &path)) {
    RecordMisuse("HostImportFileIntoBox with a stale file reference");
    return kParamErr;
  }
  // Other kinds go to the picture path, which reports an unreadable file through outResult; the
  // text path reports its errors by return value.
  if (kind != kImportPlainText) return ImportPictureFile(*item, path, outResult);
  if (!item->IsText()) return kParamErr;
  // Binary mode keeps the runtime from translating line ends before the byte-order mark and CR LF
  // are handled here.
  std::ifstream in(path, std::ios::binary);
  if (!in) return kFileNotFoundErr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Story* story = FindStory(item->story);
  Document* document = FindDocument(item->doc);
  if (!story || !document) return kParamErr;
  std::u16string text = WithCrLineEnds(DecodeText(bytes));
  int32_t at = story->selStart;
  // The file has been read by now, so a missing one leaves the selection untouched. DeleteRange
  // refuses a range that would split a marker from its data, and the import then stops before
  // inserting.
  if (story->selEnd > at && !DeleteRange(*story, at, story->selEnd, "HostImportFileIntoBox"))
    return kParamErr;
  // New text takes the attributes of the unit before it, or of the first unit when inserted at 0.
  // This runs after the deletion, so the index refers to the text that remains.
  int32_t attr = story->Length() ? AttrIndexAt(*story, at ? at - 1 : 0) : 0;
  if (!text.empty() && !InsertText(*document, *story, at, text, attr, "HostImportFileIntoBox"))
    return kParamErr;
  // The selection collapses behind the new text: 4 units put in at 3 leave it at 7.
  story->selStart = story->selEnd = at + (int32_t)text.size();
  MarkStale(*story);
  return 0;
}

}  // namespace vyhost
