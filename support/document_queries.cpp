// Document queries: each forwards to one or two host operations and keeps
// nothing between calls.
#include "support/document_queries.h"

#include "support/box_record.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"

namespace {

// Answers questions about the current document and its boxes by looking up the document, box or
// data owner first and then asking the host. A missing document or owner ends a call early, as 0,
// false or an error code. Attached data is read and written through the same owner lookup, so both
// treat a missing box alike: the current box stands in. For the document owner the box is ignored,
// and an unknown kind gives 0.
HostDataOwner OwnerOf(int16_t ownerKind, HostItem box) {
  if (ownerKind == ATTACHED_OWNER_DOCUMENT) {
    HostDocument doc = CurrentHostDocument();
    return doc == kNoDocument ? 0 : HostGetDocumentDataOwner(doc);
  }
  if (ownerKind != ATTACHED_OWNER_BOX && ownerKind != ATTACHED_OWNER_BOX_ALT) return 0;
  if (!box) box = HostGetCurrentBox();
  if (!box) return 0;
  return ownerKind == ATTACHED_OWNER_BOX ? HostGetBoxDataOwner(box) : HostGetBoxAltDataOwner(box);
}

}  // namespace

// An id of -1 means no document is open, so it is answered here and not passed on to the host's
// lookup.
HostDocument CurrentHostDocument(void) {
  int16_t id = HostGetCurrentDocId();
  return id == -1 ? kNoDocument : HostGetDocumentFromId(id);
}

// A missing document goes through HostHandleResult as kParamErr, the same way as a failure from
// the host.
OSErr GetSpreadOfPage(int16_t page, int16_t flag, int16_t* outSpread) {
  HostDocument doc = CurrentHostDocument();
  if (doc == kNoDocument) return HostHandleResult(kParamErr);
  return HostHandleResult(HostGetPageSpread(HostGetDocumentRef(doc), page, flag, outSpread));
}

#if VY_HOST != 6
// The host reports failure in two ways, by its result and by the failed byte; the deletion counts
// only when both are 0.
bool DeleteTextRange(HostStory story, int32_t start, int32_t end) {
  uint8_t failed = 0;
  OSErr err = HostDeleteText(story, start, end, 0, 0, &failed);
  return err == 0 && failed == 0;
}

HostItem AnchorBoxAtOffset(const uint8_t* boxRecord, int32_t offset, HostStory story) {
  HostItem box = 0;
  if (HostAnchorBox(boxRecord, offset, story, &box) != 0) return 0;
  return box;
}

// A zero group means the current box. The count is cleared before the first return, so a caller
// who gets 0 back also reads 0 members; outCount may be null.
HostHandle GetGroupMembers(HostItem group, int16_t* outCount) {
  if (!group) group = HostGetCurrentBox();
  HostHandle items = 0;
  int32_t count = 0;
  if (outCount) *outCount = 0;
  if (!group || HostGetGroupItems(group, &items, &count) != 0) return 0;
  if (outCount) *outCount = (int16_t)count;
  return items;
}
#endif

void RefreshDocumentView(void) {
  HostDocument doc = CurrentHostDocument();
  if (doc != kNoDocument) HostRefreshDocument(doc, 3);
}

HostItem GetFirstBoxOfSpread(int16_t spread, int16_t flag) {
  HostDocument doc = CurrentHostDocument();
  HostItem item = 0;
  if (doc == kNoDocument || HostGetFirstSpreadItem(doc, spread, flag, &item) != 0) return 0;
  return item;
}

// No owner and a failed read both give 0. Data of zero length is different: it comes back as a
// real handle, which still has to be disposed of.
HostHandle GetAttachedData(int16_t ownerKind, HostItem box, FourCharCode tag) {
  HostDataOwner owner = OwnerOf(ownerKind, box);
  HostHandle data = 0;
  if (!owner || HostGetAttachedData(owner, tag, &data) != 0) return 0;
  return data;
}

// The caller keeps its own handle and still disposes of it after the call.
OSErr SetAttachedData(int16_t ownerKind, HostItem box, FourCharCode tag, HostHandle data) {
  HostDataOwner owner = OwnerOf(ownerKind, box);
  if (!owner) return HostHandleResult(kParamErr);
  return HostHandleResult(HostSetAttachedData(owner, tag, data));
}

// With no current document, or when the caller declines it, the host is still asked, with
// kNoDocument.
uint8_t* NewBoxRecord(int16_t kind, int16_t variant, int16_t useCurrentDocument) {
  uint8_t* record = nullptr;
  HostDocument doc = useCurrentDocument ? CurrentHostDocument() : kNoDocument;
  if (HostNewBoxRecord(doc, kind, variant, &record) != 0) return nullptr;
  return record;
}

// The handle holds one kPageInfoSize record per page, so a spread of two pages gives 2 *
// kPageInfoSize bytes. The caller disposes of it.
HostHandle GetSpreadPages(int16_t spread) {
  HostDocument doc = CurrentHostDocument();
  HostHandle pages = 0;
  if (doc == kNoDocument || HostGetSpreadPages(doc, spread, &pages) != 0) return 0;
  return pages;
}

// Errors are returned directly, without HostHandleResult. The early returns leave both outputs as
// they were.
OSErr GetStoryRuns(HostItem box, int32_t* outCount, HostHandle* inOutRuns) {
  if (!HostIsTextBox(box)) return kParamErr;
  HostStory story = 0;
  OSErr err = HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
  if (err) return err;
  return HostGetStoryCharRuns(story, outCount, inOutRuns);
}

// A box is hidden by its layer or by its own record bit. If the layer query fails, the record
// alone decides.
bool IsBoxHidden(HostItem box) {
  uint8_t visible = 1;
  if (HostGetItemLayerVisible(box, &visible) == 0 && !visible) return true;
  uint8_t* record = HostGetBoxRecord(nullptr, box, 0);
  // No record to read: nothing says the box itself is hidden.
  if (!record) return false;
  // The bit is read out before the record is freed.
  bool hidden = (RecGetU8(record, BOXREC_FLAGS) & kBoxHiddenBit) != 0;
  HostFreeBoxRecord(record, 1);
  return hidden;
}

// The layer number is looked up in the current document, so the box has to belong to it. Any
// failed step answers false.
bool IsBoxLayerFlagged(HostItem box) {
  int32_t layer = 0;
  if (HostGetItemLayer(box, &layer) != 0) return false;
  HostDocument doc = CurrentHostDocument();
  uint8_t record[kLayerRecordSize] = {};
  if (doc == kNoDocument || HostGetLayerRecord(doc, layer, record) != 0) return false;
  return RecGetI16(record, LAYERREC_FLAGGED) != 0;
}
