// Host operations on documents: the current document, spreads and their
// pages, layers, data attached to documents and boxes, the style lists.
#include <cstring>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/win/win.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost {
using namespace doc;

namespace {

// Gives the document's own list, not a copy, or null for a kind not named here. Functions that
// take the kind from their caller have to test for null before using the result.
std::vector<StyleSheet>* ListOfKind(Document& d, int16_t kind) {
  switch (kind) {
    case DOCLIST_CHAR_STYLES: return &d.charStyles;
    case DOCLIST_PARA_STYLES: return &d.paraStyles;
    case DOCLIST_HYPH_JUST: return &d.hyphJusts;
    case DOCLIST_LINE_STYLES: return &d.lineStyles;
  }
  return nullptr;
}

// Finds the open document that owns a lists reference by comparing it with each one's. A reference
// whose document is gone matches nothing and is recorded as misuse.
Document* DocumentOfLists(HostDocLists lists, const char* operation) {
  for (HostDocument id : DocumentIds()) {
    Document* d = FindDocument(id);
    if (d->lists == lists) return d;
  }
  RecordMisuse(std::string(operation) + " of stale or unknown document lists " + std::to_string(lists));
  return nullptr;
}

// Looks a style up by its id, which is not its index in the list. The pointer goes into the
// vector, so it holds only until the list changes.
StyleSheet* StyleById(std::vector<StyleSheet>& list, int32_t id) {
  for (auto& s : list)
    if (s.id == id) return &s;
  return nullptr;
}

OSErr CopyStyleRecord(HostDocLists lists, int16_t kind, int32_t id, uint8_t* out, int32_t size,
                      const char* operation) {
  Document* d = DocumentOfLists(lists, operation);
  if (!d || !out) return kParamErr;
  // The list is used without a null test, so the kind must be one that ListOfKind knows. The
  // callers here pass constants.
  StyleSheet* s = StyleById(*ListOfKind(*d, kind), id);
  if (!s) return kParamErr;
  // The whole record is cleared first because the stored one may be shorter: with a size of 100
  // and 60 stored bytes, the last 40 read as zero. A longer one is cut at size, so nothing is
  // written past the caller's buffer.
  std::memset(out, 0, size);
  std::memcpy(out, s->record.data(), std::min<size_t>(size, s->record.size()));
  return 0;
}

}  // namespace

int16_t HostGetCurrentDocId() {
  Document* d = FindDocument(CurrentDocument());
  return d ? d->docId : -1;
}

// -1 is what HostGetCurrentDocId gives when there is no current document, so it is answered
// quietly with kNoDocument. Any other unknown id is recorded as misuse.
HostDocument HostGetDocumentFromId(int16_t docId) {
  if (docId == -1) return kNoDocument;
  Document* d = FindDocumentByDocId(docId);
  if (!d) RecordMisuse("document lookup of an unknown document id " + std::to_string(docId));
  return d ? d->id : kNoDocument;
}

// The reference is the document's id in another type; HostGetPageSpread casts it back.
uint32_t HostGetDocumentRef(HostDocument document) {
  return DocumentFor(document, "document reference") ? (uint32_t)document : 0;
}

OSErr HostGetPageSpread(uint32_t documentRef, int16_t page, int16_t byNumber, int16_t* outSpread) {
  Document* d = DocumentFor((HostDocument)documentRef, "page spread query");
  if (!d || !outSpread) return kParamErr;
  *outSpread = 0;
  // A page number is first turned into a position from 1. With a firstPageIndex of 5, page number
  // 6 is position 2.
  int32_t index = byNumber ? page - d->firstPageIndex + 1 : page;
  for (size_t k = 0; k < d->spreads.size(); k++) {
    int32_t n = (int32_t)d->spreads[k].pages.size();
    // The position is taken relative to each spread in turn. With spreads of 1 and 2 pages,
    // position 2 is past the first, becomes 1 and lands in spread 2. A position below 1 only gets
    // smaller and so ends in the error.
    if (index >= 1 && index <= n) {
      *outSpread = (int16_t)(k + 1);
      return 0;
    }
    index -= n;
  }
  return kParamErr;
}

OSErr HostHandleResult(OSErr result) { return result; }

void HostRefreshDocument(HostDocument document, int32_t mode) {
  if (Document* d = DocumentFor(document, "refresh")) d->refreshes++;
}

// Spreads are numbered from 1, so their count is also the number of the last. A document without
// spreads gives 0, and an unknown one -1.
int16_t HostGetLastSpread(HostDocument document) {
  doc::Document* d = doc::DocumentFor(document, "HostGetLastSpread");
  return d ? (int16_t)d->spreads.size() : -1;
}

// Gives the pages of one spread as records of kPageInfoSize bytes, one after another in a new
// handle. The caller can find the number of pages by dividing the handle's size by that.
OSErr HostGetSpreadPages(HostDocument document, int16_t spread, HostHandle* outPages) {
  Document* d = DocumentFor(document, "spread pages query");
  if (!d || !outPages) return kParamErr;
  *outPages = 0;
  const Spread* sp = SpreadNumbered(*d, spread);
  if (!sp) return kParamErr;
  int32_t n = (int32_t)sp->pages.size();
  HostHandle h = HostNewHandle(n * kPageInfoSize);
  if (!h) return kMemFullErr;
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(h);
  for (int32_t k = 0; k < n; k++) PageInfoOf(*d, spread, k, bytes + k * kPageInfoSize);
  *outPages = h;
  return 0;
}

HostDataOwner HostGetDocumentDataOwner(HostDocument document) {
  Document* d = DocumentFor(document, "document data owner query");
  return d ? d->dataOwner : 0;
}

// Gives a copy of the data, so changing the handle does not change what is attached.
OSErr HostGetAttachedData(HostDataOwner owner, FourCharCode tag, HostHandle* outData) {
  if (!outData) return kParamErr;
  *outData = 0;
  DataByTag* data = DataOfOwner(owner);
  if (!data) {
    RecordMisuse("attached data query of a stale or unknown owner " + std::to_string(owner));
    return kParamErr;
  }
  auto it = data->find(tag);
  // A tag with nothing attached is no error: the result is 0 and the handle stays 0. Data that is
  // attached but empty gives a handle of size 0 instead, so callers can tell the two apart.
  if (it == data->end()) return 0;
  HostHandle h = HostNewHandle((int32_t)it->second.size());
  if (!h) return kMemFullErr;
  if (!it->second.empty()) std::memcpy(HostGetHandlePointer(h), it->second.data(), it->second.size());
  *outData = h;
  return 0;
}

OSErr HostSetAttachedData(HostDataOwner owner, FourCharCode tag, HostHandle handle) {
  DataByTag* data = DataOfOwner(owner);
  if (!data) {
    RecordMisuse("attached data change of a stale or unknown owner " + std::to_string(owner));
    return kParamErr;
  }
  // Handle 0 removes the data; removing a tag that is not there also succeeds.
  if (handle == 0) {
    data->erase(tag);
    return 0;
  }
  int32_t size = HostGetHandleSize(handle);
  // The size alone does not show whether the handle was valid, so the memory error is read
  // straight after asking for it, before another call can change it. On success the bytes are
  // copied and replace any earlier data of the tag.
  if (HostGetMemoryError() != 0) return kParamErr;
  const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(handle);
  (*data)[tag] = std::vector<uint8_t>(bytes, bytes + size);
  return 0;
}

OSErr HostGetLayerRecord(HostDocument document, int32_t layer, uint8_t* outRecord) {
  Document* d = DocumentFor(document, "layer record query");
  if (!d || !outRecord) return kParamErr;
  if (layer < 0 || layer >= (int32_t)d->layers.size()) return kParamErr;
  const Layer& l = d->layers[layer];
  // Clearing the record first makes every byte outside the four fields below read as 0. The
  // caller's buffer must hold kLayerRecordSize bytes.
  std::memset(outRecord, 0, kLayerRecordSize);
  RecPutI16(outRecord, LAYERREC_VISIBLE, l.visible);
  RecPutI16(outRecord, LAYERREC_FLAGGED, l.flagged);
  RecPutI16(outRecord, LAYERREC_LOCKED, l.locked);
  RecPutU32(outRecord, LAYERREC_COLOUR, l.colour);
  return 0;
}

OSErr HostGetFirstSpreadItem(HostDocument document, int16_t spread, int16_t descend, HostItem* outItem) {
  Document* d = DocumentFor(document, "first spread item query");
  if (!d || !outItem) return kParamErr;
  *outItem = 0;
  const Spread* sp = SpreadNumbered(*d, spread);
  if (!sp) return kParamErr;
  // An empty spread succeeds and leaves the item 0, so callers must check the item as well as the
  // result.
  if (!sp->items.empty()) *outItem = sp->items.front();
  return 0;
}

OSErr HostGetDocumentLists(HostDocument document, HostDocLists* outLists) {
  Document* d = DocumentFor(document, "document lists query");
  if (!d || !outLists) return kParamErr;
  *outLists = d->lists;
  return 0;
}

// The count is the bound for the index in the two entry queries below, which runs from 0 to one
// less. HostGetListEntryId then turns an index into the id that the record queries take.
OSErr HostCountDocListEntries(HostDocLists lists, int16_t kind, int32_t* outCount) {
  Document* d = DocumentOfLists(lists, "list count");
  if (!d || !outCount || !ListOfKind(*d, kind)) return kParamErr;
  *outCount = (int32_t)ListOfKind(*d, kind)->size();
  return 0;
}

OSErr HostGetListEntryId(HostDocLists lists, int16_t kind, int32_t index, int32_t* outId) {
  Document* d = DocumentOfLists(lists, "list entry query");
  if (!d || !outId || !ListOfKind(*d, kind)) return kParamErr;
  auto& list = *ListOfKind(*d, kind);
  if (index < 0 || index >= (int32_t)list.size()) return kParamErr;
  *outId = list[index].id;
  return 0;
}

OSErr HostGetListEntryName(HostDocLists lists, int16_t kind, int32_t index, HostString* outName) {
  Document* d = DocumentOfLists(lists, "list entry name query");
  if (!d || !outName || !ListOfKind(*d, kind)) return kParamErr;
  *outName = 0;
  auto& list = *ListOfKind(*d, kind);
  if (index < 0 || index >= (int32_t)list.size()) return kParamErr;
  *outName = MakeString(FromUtf8(list[index].name));
  return 0;
}

OSErr HostGetCharStyleRecord(HostDocLists lists, int32_t id, uint8_t* outRecord) {
  return CopyStyleRecord(lists, DOCLIST_CHAR_STYLES, id, outRecord, kCharStyleRecordSize, "character style query");
}

// Copies the fixed record, then puts in the two fields that depend on the tab stops: their count
// and the handle holding them.
OSErr HostGetParaStyleRecord(HostDocLists lists, int32_t id, uint8_t* outRecord) {
  OSErr err = CopyStyleRecord(lists, DOCLIST_PARA_STYLES, id, outRecord, kParaStyleRecordSize, "paragraph style query");
  if (err) return err;
  // The tab stops go in a handle the host keeps with the style sheet.
  StyleSheet* s = StyleById(DocumentOfLists(lists, "paragraph style query")->paraStyles, id);
  std::vector<uint8_t> stops = TabStopsToBytes(s->tabs);
  // The handle is made on the first query and used again by later ones. A second query of the same
  // style therefore rewrites the stops that an earlier record points to.
  if (!s->tabsHandle) {
    s->tabsHandle = HostNewHandle((int32_t)stops.size());
    if (!s->tabsHandle) return kMemFullErr;
  }
  // The number of stops may differ from that of the last query, so the handle is fitted to the
  // present bytes before they are copied in.
  HostSetHandleSize(s->tabsHandle, (int32_t)stops.size());
  if (!stops.empty()) std::memcpy(HostGetHandlePointer(s->tabsHandle), stops.data(), stops.size());
  // These writes have to follow CopyStyleRecord, which fills the whole record and would overwrite
  // them. The count is the 16-bit field just before the handle.
  RecPutU32(outRecord, kParaStyleTabsOffset, s->tabsHandle);
  RecPutU16(outRecord, kParaStyleTabsOffset - 2, (uint16_t)s->tabs.size());
  return 0;
}

OSErr HostGetHyphJustRecord(HostDocLists lists, int32_t id, uint8_t* outRecord) {
  return CopyStyleRecord(lists, DOCLIST_HYPH_JUST, id, outRecord, kHyphJustRecordSize, "H&J query");
}

// Only an open document has a window.
void* HostGetDocWindowHandle(int32_t docWindow) {
  // The range is checked before the number is narrowed to 16 bits. Otherwise 65537 would become 1
  // and be taken for document 1.
  if (docWindow < INT16_MIN || docWindow > INT16_MAX ||
      !doc::FindDocumentByDocId((int16_t)docWindow)) {
    RecordMisuse("window handle of document window " + std::to_string(docWindow) +
                 ", which no open document has");
    return nullptr;
  }
  return DocumentWindow(docWindow);
}

}  // namespace vyhost
