// Global, page-number and sequence fields and change marks. Global values
// are collected into the session in the pre-pass of an Update Data page
// walk (one per field and page, page-number fields from the pages' number
// texts); each record written from a page then receives, once per page and
// spread, the value recorded nearest to that page.
#include "links/global_fields.h"

#include <cassert>
#include <cstring>

#include "data/data_descriptor.h"
#include "data/data_descriptor_record.h"
#include "data/data_source.h"
#include "links/link_settings.h"
#include "links/story_runs.h"
#include "links/update_session.h"
#include "support/document_names.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

enum : int16_t {
  MSG_SET_GLOBAL_BASE = 64,  // + SFWK_ code
  MSG_CHANGE_MARK_RUNS = 111,
  MSG_NO_SPREAD_PAGES = 115,
  MSG_GLOBAL_ON_PASTEBOARD = 116,
  MSG_GLOBAL_TWICE = 117,
  MSG_GLOBAL_NO_MEMORY = 118,
};

constexpr int32_t kPageTextUnits = 256;
constexpr int32_t kSequenceUnits = 32;
constexpr int32_t kErrorTextSize = 256;

GlobalFieldValue* GlobalEntries(UpdateSession* session) {
  return (GlobalFieldValue*)HostGetHandlePointer(session->globals);
}

PageKeyEntry* PageKeyEntries(UpdateSession* session) {
  return (PageKeyEntry*)HostGetHandlePointer(session->pageKeys);
}

// Makes room for one more of count entries of size bytes in *handle,
// doubling the capacity; false when memory fails (nothing changed).
bool RoomForOneMore(HostHandle handle, int32_t count, int32_t* ioCapacity, int32_t size) {
  if (count < *ioCapacity) return true;
  int32_t capacity = *ioCapacity > 0 ? *ioCapacity : 1;
  while (capacity <= count) capacity *= 2;
  HostSetHandleSize(handle, capacity * size);
  if (HostGetMemoryError() != 0) return false;
  *ioCapacity = capacity;
  return true;
}

// The session's value becomes text (cut to the value handle's room).
void SetSessionValue(UpdateSession* session, const UChar* text, int32_t length) {
  int32_t room = HostGetHandleSize(session->value.text) / (int32_t)sizeof(UChar);
  if (length > room) length = room;
  std::memcpy(HostGetHandlePointer(session->value.text), text, (size_t)length * sizeof(UChar));
  session->value.start = 0;
  session->value.length = length;
}

const UChar* FieldName(const DataDescriptor* descriptor, int16_t field) { return descriptor->fields[field].name; }

// One result of set field with key for a global or sequence field as its
// message; false for a fatal one.
bool TakeGeneratedFieldResult(int16_t code, HostItem box, int32_t position, const UChar* key, const UChar* field,
                              const DataDescriptor* descriptor, int32_t errorNumber, const char* errorText,
                              SessionLog* log) {
  int16_t entry = (int16_t)(MSG_SET_GLOBAL_BASE + code);
  UChar ddName[256], map[256];
  GetDataDescriptorName(descriptor, ddName);
  GetCurrentMapName(descriptor, map);
  const int32_t subField = 0;
  switch (code) {
    case SFWK_NOTUPDATEABLE:
    case SFWK_NOMEM:
      LogMessage(log, box, LOGLEVEL_FATAL_ERROR, position, entry, "");
      return false;
    case SFWK_MULTIPLEVALUES:
    case SFWK_NOSUCHFIELD:
    case SFWK_NOSUBFIELDS:
    case SFWK_NOTREPEATING:
    case SFWK_ISREPEATING:
    case SFWK_READONLY:
    case SFWK_KEYNOTFOUND:
    case SFWK_NOINDIRSOURCE:
    case SFWK_INDIRKEYTOOLONG:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxxxd", {ddName, map, key, field, subField});
      return true;
    case SFWK_DIFILEFAILURE:
    case SFWK_DATAFILEFAILURE:
      LogMessage(log, box, LOGLEVEL_FATAL_ERROR, position, entry, "xxxxdds",
                 {ddName, map, key, field, subField, errorNumber, errorText});
      return false;
    case SFWK_ONLINEERRNUM:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxxxdds",
                 {ddName, map, key, field, subField, errorNumber, errorText});
      return true;
    case SFWK_ONLINEERR:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxxxds", {ddName, map, key, field, subField, errorText});
      return true;
    default:
      return true;  // written, unchanged, or not mapped: nothing to say
  }
}

// Writes the session's value to the field of the record with key; false
// for a fatal result (already logged).
bool WriteGeneratedField(int16_t field, const UChar* key, HostItem box, int32_t position, DataSource* source,
                         DataSource* destination, SessionLog* log, const FieldValue* value,
                         const DataDescriptor* descriptor) {
  int32_t errorNumber = 0;
  char errorText[kErrorTextSize] = {};
  int16_t code = SetFieldWithKey(&errorNumber, errorText, value, key, FieldName(descriptor, field), 0, source,
                                 destination, descriptor, false);
  return TakeGeneratedFieldResult(code, box, position, key, FieldName(descriptor, field), descriptor, errorNumber,
                                  errorText, log);
}

// The recorded value of field nearest to page (the lower page on a tie),
// or -1.
int32_t NearestGlobalValue(UpdateSession* session, int16_t field, int16_t page) {
  const GlobalFieldValue* entries = GlobalEntries(session);
  int32_t best = -1, bestDistance = 0;
  for (int32_t k = 0; k < session->globalCount; k++) {
    if (entries[k].fieldIndex != field) continue;
    int32_t distance = entries[k].page - page;
    if (distance < 0) distance = -distance;
    if (best < 0 || distance < bestDistance ||
        (distance == bestDistance && entries[k].page < entries[best].page)) {
      best = k;
      bestDistance = distance;
    }
  }
  return best;
}

// Whether the record with key already received its global fields for
// page; otherwise the pair is kept when there is room for it.
bool PageKeySeen(UpdateSession* session, int16_t spread, int16_t page, const UChar* key) {
  if (!session->pageKeys) {
    session->pageKeys = HostNewZeroedHandle(kPageKeysStart * (int32_t)sizeof(PageKeyEntry));
    session->pageKeyCapacity = session->pageKeys ? kPageKeysStart : 0;
    session->pageKeyCount = 0;
    session->pageKeySpread = 0;
  }
  if (!session->pageKeys) return false;
  if (spread != session->pageKeySpread) {
    session->pageKeyCount = 0;
    session->pageKeySpread = spread;
  }
  const PageKeyEntry* entries = PageKeyEntries(session);
  for (int32_t k = 0; k < session->pageKeyCount; k++)
    if (entries[k].page == page && UStrCompare(entries[k].key, key) == 0) return true;
  // A pair that cannot be kept only means the record may get its global
  // fields again for this page.
  if (!RoomForOneMore(session->pageKeys, session->pageKeyCount, &session->pageKeyCapacity,
                      (int32_t)sizeof(PageKeyEntry)))
    return false;
  PageKeyEntry* entry = &PageKeyEntries(session)[session->pageKeyCount++];
  std::memset(entry, 0, sizeof *entry);
  entry->page = page;
  UStrCopy(entry->key, kPageKeyUnits, key);
  return false;
}

}  // namespace

int16_t CollectPageNumberFields(UpdateSession* session, int16_t spread, const DataDescriptor* descriptor,
                                SessionLog* log) {
  assert(session && descriptor);
  HostHandle pages = GetSpreadPages(spread);
  if (!pages) {
    LogMessage(log, 0, LOGLEVEL_ERROR, -1, MSG_NO_SPREAD_PAGES, "d", {(int32_t)spread});
    return 1;
  }
  int32_t count = HostGetHandleSize(pages) / kPageInfoSize;
  int16_t answer = 1;
  for (int16_t field = 0; field < descriptor->fieldCount && answer; field++) {
    if (!(descriptor->fields[field].flagsB & FIELDB_PAGE_NUMBER)) continue;
    for (int32_t k = 0; k < count && answer; k++) {
      const uint8_t* info = (const uint8_t*)HostGetHandlePointer(pages) + k * kPageInfoSize;
      int16_t index = RecGetI16(info, PAGEINFO_INDEX);
      int16_t page = RecGetI16(info, PAGEINFO_NUMBER);
      UChar text[kPageTextUnits];
      if (GetPageNumberUText(session->document, (int16_t)(index - 1), text, kPageTextUnits) != 0) text[0] = 0;
      SetSessionValue(session, text, UStrLen(text));
      answer = RecordGlobalFieldValue(spread, page, 0, descriptor, log, field, session);
    }
  }
  HostDisposeHandle(pages);
  return answer;
}

int16_t RecordGlobalFieldValue(int16_t spread, int16_t page, HostItem box, const DataDescriptor* descriptor,
                               SessionLog* log, int16_t fieldIndex, UpdateSession* session) {
  assert(session && descriptor && fieldIndex >= 0 && fieldIndex < descriptor->fieldCount);
  const UChar* name = FieldName(descriptor, fieldIndex);
  if (!session->globals) {
    session->globals = HostNewZeroedHandle(kGlobalValuesStart * (int32_t)sizeof(GlobalFieldValue));
    if (!session->globals) {
      LogMessage(log, box, LOGLEVEL_ERROR, -1, MSG_GLOBAL_NO_MEMORY, "dx", {(int32_t)page, name});
      return 0;
    }
    session->globalCapacity = kGlobalValuesStart;
    session->globalCount = 0;
  }
  if (page == kPasteboardLeft || page == kPasteboardRight) {
    LogMessage(log, box, LOGLEVEL_WARNING, -1, MSG_GLOBAL_ON_PASTEBOARD, "dx", {(int32_t)spread, name});
    return 1;
  }
  for (int32_t k = 0; k < session->globalCount; k++) {
    const GlobalFieldValue& entry = GlobalEntries(session)[k];
    if (entry.fieldIndex == fieldIndex && entry.page == page) {
      LogMessage(log, box, LOGLEVEL_WARNING, -1, MSG_GLOBAL_TWICE, "dx", {(int32_t)page, name});
      return 1;
    }
  }
  if (!RoomForOneMore(session->globals, session->globalCount, &session->globalCapacity,
                      (int32_t)sizeof(GlobalFieldValue))) {
    LogMessage(log, box, LOGLEVEL_ERROR, -1, MSG_GLOBAL_NO_MEMORY, "dx", {(int32_t)page, name});
    return 0;
  }
  int32_t length = session->value.length;
  HostHandle copy = HostNewHandle(length * (int32_t)sizeof(UChar));
  if (!copy) {
    LogMessage(log, box, LOGLEVEL_ERROR, -1, MSG_GLOBAL_NO_MEMORY, "dx", {(int32_t)page, name});
    return 0;
  }
  std::memcpy(HostGetHandlePointer(copy),
              (const UChar*)HostGetHandlePointer(session->value.text) + session->value.start,
              (size_t)length * sizeof(UChar));
  GlobalFieldValue* entry = &GlobalEntries(session)[session->globalCount++];
  entry->fieldIndex = fieldIndex;
  entry->page = page;
  entry->value = FieldValue{copy, 0, length};
  return 1;
}

int16_t WriteGlobalFieldsForKey(int16_t spread, int16_t page, const UChar* key, HostItem box, int32_t position,
                                int32_t end, DataSource* source, DataSource* destination, SessionLog* log,
                                UpdateSession* session, const DataDescriptor* descriptor) {
  assert(session && descriptor && key);
  (void)end;
  if (PageKeySeen(session, spread, page, key)) return 1;
  int16_t answer = 1;
  for (int16_t field = 0; field < descriptor->fieldCount; field++) {
    if (!(descriptor->fields[field].flagsB & FIELDB_GLOBAL) || !session->globals) continue;
    int32_t chosen = NearestGlobalValue(session, field, page);
    if (chosen < 0) continue;
    FieldValue value = GlobalEntries(session)[chosen].value;
    if (!WriteGeneratedField(field, key, box, position, source, destination, log, &value, descriptor)) answer = 0;
  }
  return answer;
}

int16_t WriteSequenceFields(const UChar* key, HostItem box, int32_t position, int32_t end, DataSource* source,
                            DataSource* destination, SessionLog* log, int32_t linkCount, UpdateSession* session,
                            const DataDescriptor* descriptor) {
  assert(session && descriptor && key);
  (void)end;
  UChar digits[kSequenceUnits];
  if (UStrFormatInt(linkCount, digits, kSequenceUnits) != 0) digits[0] = 0;  // 32 units hold any int32
  SetSessionValue(session, digits, UStrLen(digits));
  int16_t answer = 1;
  for (int16_t field = 0; field < descriptor->fieldCount; field++) {
    if (!(descriptor->fields[field].flagsB & FIELDB_SEQUENCE)) continue;
    if (!WriteGeneratedField(field, key, box, position, source, destination, log, &session->value, descriptor))
      answer = 0;
  }
  return answer;
}

int16_t ApplyChangeMarks(HostItem box, HostStory story, int32_t start, int32_t end, int16_t on,
                         UpdateSession* session, SessionLog* log) {
  assert(session);
  const uint16_t style = gLinkSettings.changeMarkStyle;
  // Switching a run's marks moves no text, so the runs listed first stay
  // where they are.
  bool listed = ForEachStoryRun(session, story, start, end, [&](const StoryRun& run) {
    if (StoryRunKind(run) != 0) return true;
    uint16_t bits = RecGetU16(run.record, kCharStyleBitsOffset);
    bool marked = (bits & style) != 0;
    if (marked == (on != 0)) return true;
    // The host switches the bits it is given: only those not yet in the
    // wanted state, so a mark of several bits never half-returns.
    uint16_t change = on ? (uint16_t)(style & ~bits) : (uint16_t)(style & bits);
    // Only the link's own text: a run that reaches outside it is switched
    // over the part inside.
    (void)HostSetTextSelection(story, run.start > start ? run.start : start, run.end < end ? run.end : end,
                               0);                                     // inside the story
    (void)HostSetCharAttribute(story, -CHARATTR_STYLE_BITS, change);  // a known id on a selection
    return true;
  });
  if (!listed) {
    LogMessage(log, box, LOGLEVEL_FATAL_ERROR, -1, MSG_CHANGE_MARK_RUNS, "");
    return 0;
  }
  return 1;
}
