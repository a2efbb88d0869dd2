// The host-6 adapter: counted and zero-terminated 8-bit texts with answers
// in one shared 256-byte buffer, 262-byte file records with counted names,
// file record objects, the document file events and the helpers they need,
// selections and style sheets by number. A thin layer over the one model.
#include <cstring>
#include <map>
#include <optional>

#include "host/adapters/adapters.h"
#include "host/adapters/host6_events.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/ui/events.h"
#include "host/ui/interface.h"
#include "support/file_spec.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost {
namespace {

// Host-6 file record: i16 volume, i32 folder id, counted name.
constexpr int kRecordSize = 262;

uint8_t gShared[kHost6TextSize];
std::map<Host6FileRecordRef, std::optional<FileSpec>> gFileRecords;
std::map<HostItem, uint8_t> gItemProperties;

void AnswerText(const std::u16string& text) { PutCounted(gShared, ToWinLatinLossy(text)); }

// An answer that arrives as a string object goes into the shared buffer.
template <class Call>
OSErr AnswerString(Call call) {
  HostString string = 0;
  OSErr err = call(&string);
  std::u16string text = TakeString(string);
  gShared[0] = 0;
  if (err == 0) AnswerText(text);
  return err;
}

bool SpecFromRecord(const uint8_t* record, FileSpec* spec) {
  if (!record) return false;
  SetFileSpecVolume(spec, RecGetI16(record, 0));
  SetFileSpecFolder(spec, RecGetI32(record, 2));
  std::string name = CountedBytes(record + 6);
  SetFileSpecName(spec, name.c_str());
  return true;
}

void RecordFromSpec(const FileSpec* spec, uint8_t* record) {
  std::memset(record, 0, kRecordSize);
  RecPutI16(record, 0, FileSpecVolume(spec));
  RecPutI32(record, 2, FileSpecFolder(spec));
  PutCounted(record + 6, FileSpecName(spec));
}

std::optional<FileSpec>* FindFileRecord(Host6FileRecordRef ref, const char* operation) {
  auto it = gFileRecords.find(ref);
  if (it == gFileRecords.end()) {
    RecordMisuse(std::string(operation) + " of a stale or unknown file record " + std::to_string(ref));
    return nullptr;
  }
  return &it->second;
}

// A file record object naming a Windows path (the host's own, for events).
Host6FileRecordRef FileRecordOfPath(const std::string& windowsPath) {
  FileSpec spec;
  if (HostMakeFileSpec(0, 0, windowsPath.c_str(), &spec) != 0) return 0;
  Host6FileRecordRef ref = NewId();
  gFileRecords[ref] = spec;
  return ref;
}

// The 1-based number of a style sheet id in a list; 0 when absent.
int16_t StyleNumber(const std::vector<doc::StyleSheet>& list, int32_t id) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].id == id) return (int16_t)(i + 1);
  return 0;
}

// The 0-based position of the entry of a document list named so (whole
// name, case counts); -1 when none is.
int32_t FindEntryByName(int32_t document, int16_t kind, const uint8_t* counted, HostDocLists* outLists) {
  int32_t count = 0;
  if (!counted || HostGetDocumentLists(document, outLists) != 0 ||
      HostCountDocListEntries(*outLists, kind, &count) != 0)
    return -1;
  std::u16string wanted = FromCounted(counted);
  for (int32_t index = 0; index < count; index++) {
    HostString name = 0;
    if (HostGetListEntryName(*outLists, kind, index, &name) == 0 && TakeString(name) == wanted) return index;
  }
  return -1;
}

}  // namespace

uint8_t* Host6SharedText() { return gShared; }

char* Host6CountedToText(const uint8_t* counted) {
  std::string bytes = CountedBytes(counted);  // a copy first: counted may be gShared
  std::memcpy(gShared, bytes.data(), bytes.size());
  gShared[bytes.size()] = 0;
  return (char*)gShared;
}

void Host6TextToCounted(uint8_t* buffer) {
  if (!buffer) return;
  size_t n = strnlen((const char*)buffer, kHost6TextSize - 1);
  std::memmove(buffer + 1, buffer, n);
  buffer[0] = (uint8_t)n;
}

OSErr Host6SetItemText(HostDialog dialog, int16_t item, const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostSetItemText(dialog, item, s.id());
}
OSErr Host6SetControlText(HostDialog dialog, int16_t item, const uint8_t* counted, int32_t flag) {
  TempString s(FromCounted(counted));
  return HostSetControlText(dialog, item, s.id(), flag);
}
OSErr Host6InsertHyperlink(HostStory story, int32_t start, int32_t end, const uint8_t* countedName,
                           const uint8_t* countedTarget, int16_t page, int32_t* outId, int32_t* outInserted) {
  if (!countedName || !countedTarget) return kParamErr;
  return Host7InsertHyperlink(story, start, end, CountedBytes(countedName).c_str(),
                              CountedBytes(countedTarget).c_str(), page, outId, outInserted);
}
OSErr Host6InsertTextAnchor(HostStory story, int32_t position, const uint8_t* countedName, int32_t* outInserted) {
  if (!countedName) return kParamErr;
  return Host7InsertTextAnchor(story, position, CountedBytes(countedName).c_str(), outInserted);
}
OSErr Host6SetItemHyperlink(HostItem item, const uint8_t* countedName, const uint8_t* countedTarget, int16_t page) {
  if (!countedName || !countedTarget) return kParamErr;
  return Host7SetItemHyperlink(item, CountedBytes(countedName).c_str(), CountedBytes(countedTarget).c_str(), page);
}
OSErr Host6GetAnchorName(HostStory story, int32_t start, int32_t end) {
  char name[kHost6TextSize];
  OSErr err = Host7GetAnchorName(story, start, end, name);
  gShared[0] = 0;
  if (err == 0) PutCounted(gShared, name);
  return err;
}
OSErr Host6GetControlText(HostDialog dialog, int16_t item, int32_t value1, int32_t value2) {
  return AnswerString([&](HostString* s) { return HostGetControlText(dialog, item, s, value1, value2); });
}
OSErr Host6SetComboText(HostDialog dialog, int16_t item, const uint8_t* counted, int32_t value1,
                        int32_t value2) {
  TempString s(FromCounted(counted));
  return HostSetComboText(dialog, item, s.id(), value1, value2);
}
OSErr Host6GetComboText(HostDialog dialog, int16_t item, int32_t value1, int32_t value2,
                        int32_t value3) {
  return AnswerString([&](HostString* s) { return HostGetComboText(dialog, item, s, value1, value2, value3); });
}
OSErr Host6SetListItemText(HostDialog dialog, int16_t item, int32_t index, const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostSetListItemText(dialog, item, index, s.id());
}
OSErr Host6GetListItemText(HostDialog dialog, int16_t item, int32_t index) {
  return AnswerString([&](HostString* s) { return HostGetListItemText(dialog, item, index, s); });
}
OSErr Host6SetDialogTitle(const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostSetDialogTitle(s.id());
}
OSErr Host6SetControlHelp(HostDialog dialog, int16_t item, const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostSetControlHelp(dialog, item, s.id());
}
OSErr Host6GetIndexedString(int16_t listId, int16_t entry, HostOwnResources resources) {
  return AnswerString([&](HostString* s) { return HostGetIndexedString(listId, entry, resources, s); });
}
OSErr Host6RegisterErrorString(const uint8_t* counted, int16_t* outErrorNumber) {
  TempString s(FromCounted(counted));
  return HostRegisterErrorString(s.id(), outErrorNumber);
}
OSErr Host6FindColorByName(int32_t document, const uint8_t* counted, int32_t* outColor) {
  TempString s(FromCounted(counted));
  return HostFindColorByName(document, s.id(), outColor);
}
OSErr Host6GetColorName(int32_t document, int32_t color, int32_t value1, int32_t value2) {
  char name[kHost6TextSize];
  OSErr err = Host7GetColorName(document, color, value1, value2, name);
  gShared[0] = 0;
  if (err == 0) PutCounted(gShared, name);
  return err;
}
OSErr Host6FindFontByName(int32_t document, uint8_t* inOutCounted, uint8_t* outFound,
                          int32_t value1, int32_t value2) {
  if (!inOutCounted) return kParamErr;
  char name[kHost6TextSize];
  std::string bytes = CountedBytes(inOutCounted);
  std::memcpy(name, bytes.c_str(), bytes.size() + 1);
  OSErr err = Host7FindFontByName(document, name, outFound, value1, value2);
  if (err == 0) PutCounted(inOutCounted, name);
  return err;
}
OSErr Host6NewMenu(const uint8_t* counted, HostMenu* outMenu) {
  TempString s(FromCounted(counted));
  return HostNewMenu(s.id(), outMenu);
}
OSErr Host6AppendMenuItem(HostMenu menu, const uint8_t* counted, int16_t commandId) {
  TempString s(FromCounted(counted));
  return HostAppendMenuItem(menu, s.id(), commandId);
}
OSErr Host6AppendListEntry(HostDialog dialog, int16_t item, const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostAppendListEntry(dialog, item, s.id());
}
OSErr Host6InsertMenuInBar(HostMenu menu, const uint8_t* countedTitle, int16_t code, int16_t* outPosition) {
  TempString s(FromCounted(countedTitle));
  return HostInsertMenuInBar(menu, s.id(), code, outPosition);
}
OSErr Host6SetMenuItemText(HostMenu menu, int16_t commandId, const uint8_t* counted) {
  TempString s(FromCounted(counted));
  return HostSetMenuItemText(menu, commandId, s.id());
}
OSErr Host6GetDocumentName(HostDocument document) {
  return AnswerString([&](HostString* s) { return HostGetDocumentName(document, s); });
}
OSErr Host6GetMasterPageName(HostDocument document, int16_t masterPage) {
  return AnswerString([&](HostString* s) { return HostGetMasterPageName(document, masterPage, s); });
}
OSErr Host6GetMasterPageAltName(HostDocument document, int16_t masterPage) {
  return AnswerString([&](HostString* s) { return HostGetMasterPageAltName(document, masterPage, s); });
}
OSErr Host6GetPageNumberText(HostDocument document, int16_t pageIndex) {
  return AnswerString([&](HostString* s) { return HostGetPageNumberText(document, pageIndex, s); });
}
OSErr Host6GetLayerName(int32_t layer) {
  return AnswerString([&](HostString* s) { return HostGetLayerName(layer, s); });
}
OSErr Host6FormatDateText(uint32_t seconds, int32_t style) {
  return AnswerString([&](HostString* s) { return HostFormatDateText(seconds, style, s); });
}
OSErr Host6FormatTimeText(uint32_t seconds, int32_t style) {
  return AnswerString([&](HostString* s) { return HostFormatTimeText(seconds, style, s); });
}
OSErr Host6ParseMeasurement(const uint8_t* counted, Fixed* outValue, int16_t defaultUnit,
                            int32_t reserved1, int32_t reserved2, uint8_t* outValid) {
  TempString s(FromCounted(counted));
  return HostParseMeasurement(s.id(), outValue, defaultUnit, reserved1, reserved2, outValid);
}
OSErr Host6FormatMeasurement(Fixed value, int16_t unit, int32_t reserved, uint8_t* outValid) {
  return Host7FormatMeasurement(value, (char*)gShared, unit, reserved, outValid);
}
OSErr Host6OpenResFileByName(const uint8_t* counted, int16_t location, int16_t permission,
                             int16_t* outResFile) {
  TempString s(FromCounted(counted));
  return HostOpenResFileByName(s.id(), location, permission, outResFile);
}
OSErr Host6OpenFileByName(const uint8_t* counted, int16_t volume, int32_t folderId,
                          int16_t permission, int16_t* outRefNum) {
  TempString s(FromCounted(counted));
  return HostOpenFileByName(s.id(), volume, folderId, permission, outRefNum);
}

OSErr Host6MakeFileSpec(int16_t volume, int32_t folderId, const uint8_t* countedNameOrPath,
                        uint8_t* outRecord) {
  if (!outRecord || !countedNameOrPath) return kParamErr;
  FileSpec spec;
  OSErr err = HostMakeFileSpec(volume, folderId, CountedBytes(countedNameOrPath).c_str(), &spec);
  if (err == 0 || err == kFileNotFoundErr) RecordFromSpec(&spec, outRecord);
  return err;
}
OSErr Host6OpenFileSpec(const uint8_t* record, int16_t permission, int16_t* outRefNum) {
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return HostOpenFileSpec(FileSpecVolume(&spec), FileSpecFolder(&spec), FileSpecName(&spec),
                          permission, outRefNum);
}
OSErr Host6CreateFile(const uint8_t* record, FourCharCode creator, FourCharCode fileType,
                      int16_t script) {
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return HostCreateFile(&spec, creator, fileType, script);
}
OSErr Host6DeleteFile(const uint8_t* record) {
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return HostDeleteFile(&spec);
}
OSErr Host6ReplaceFile(const uint8_t* source, const uint8_t* target) {
  FileSpec from, to;
  if (!SpecFromRecord(source, &from) || !SpecFromRecord(target, &to)) return kParamErr;
  return HostReplaceFile(&from, &to);
}
OSErr Host6GetOpenFileSpec(int16_t refNum, uint8_t* outRecord) {
  if (!outRecord) return kParamErr;
  FileSpec spec;
  OSErr err = HostGetOpenFileSpec(refNum, &spec);
  if (err == 0) RecordFromSpec(&spec, outRecord);
  return err;
}
OSErr Host6FileSpecToPath(const uint8_t* record) {
  FileSpec spec;
  gShared[0] = 0;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  std::string path;
  OSErr err = PathOfSpec(&spec, &path);
  if (err) return err;
  if (path.size() > 255) return -37;  // a path that does not fit the answer
  PutCounted(gShared, path);
  return 0;
}
OSErr Host6GetFileDates(const uint8_t* record, uint32_t* outCreated, uint32_t* outModified) {
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return WithFileRef(&spec, [&](HostFileRef ref) {
    return HostResultToError(HostGetFileRefDates(ref, outCreated, outModified));
  });
}
OSErr Host6SetFileDates(const uint8_t* record, uint32_t created, uint32_t modified) {
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return WithFileRef(&spec, [&](HostFileRef ref) {
    return HostResultToError(HostSetFileRefDates(ref, created, modified));
  });
}
OSErr Host6ImportPicture(HostItem box, HostHandle storedRef, int32_t value) {
  int32_t result = 0;
  OSErr err = ImportStoredRef(box, storedRef, kImportKindPicture, value, &result);
  return err ? err : (OSErr)result;
}

OSErr Host6FindDocumentCreator(const uint8_t* countedProduct, FourCharCode* outCreator) {
  TempString s(FromCounted(countedProduct));
  return HostFindDocumentCreator(s.id(), outCreator);
}
OSErr Host6NewDocument(FourCharCode creator, const uint8_t* countedName, FourCharCode kind,
                       HostDocSettings settings, HostDocument* outDocument) {
  TempString s(FromCounted(countedName));
  return HostNewDocument(creator, s.id(), kind, settings, outDocument);
}
OSErr Host6ImportFileIntoBox(HostItem box, const uint8_t* record, int16_t kind, int32_t flags,
                             int32_t* outResult) {
  if (outResult) *outResult = 0;
  FileSpec spec;
  if (!SpecFromRecord(record, &spec)) return kParamErr;
  return WithFileRef(&spec, [&](HostFileRef ref) {
    return HostImportFileIntoBox(box, ref, kind, flags, outResult);
  });
}

OSErr Host6NewFileRecord(Host6FileRecordRef* outRecord) {
  if (!outRecord) return kParamErr;
  *outRecord = 0;
  if (AllocationShouldFail()) return kMemFullErr;
  *outRecord = NewId();
  gFileRecords[*outRecord] = std::nullopt;
  return 0;
}
void Host6DisposeFileRecord(Host6FileRecordRef record) {
  if (record && !gFileRecords.erase(record))
    RecordMisuse("disposal of a stale or unknown file record " + std::to_string(record));
}
OSErr Host6FileRecordFromRef(Host6FileRecordRef ref, uint8_t* outRecord) {
  std::optional<FileSpec>* spec = FindFileRecord(ref, "copy");
  if (!spec || !outRecord) return kParamErr;
  if (!spec->has_value()) return kFileNotFoundErr;
  RecordFromSpec(&spec->value(), outRecord);
  return 0;
}
OSErr Host6FileRecordFromRefNum(int16_t refNum, uint8_t* outRecord) {
  return Host6GetOpenFileSpec(refNum, outRecord);
}
int32_t Host6DocumentKey(const Host6DocEvent* event) { return event ? event->document : kNoDocument; }
int32_t Host6CurrentDocumentKey() { return doc::CurrentDocument(); }

OSErr Host6ItemCount(int32_t documentKey, int32_t* outCount) {
  if (!outCount) return kParamErr;
  *outCount = 0;
  doc::Document* d = doc::DocumentFor(documentKey, "item count");
  if (!d) return kParamErr;
  *outCount = (int32_t)d->items.size();
  return 0;
}
OSErr Host6ItemAt(int32_t documentKey, int32_t index, HostItem* outItem) {
  if (!outItem) return kParamErr;
  *outItem = 0;
  doc::Document* d = doc::DocumentFor(documentKey, "item query");
  if (!d || index < 0 || index >= (int32_t)d->items.size()) return kParamErr;
  *outItem = d->items[index];
  return 0;
}
OSErr Host6ItemProperty(HostItem item, uint8_t* outValue) {
  if (!outValue || !doc::ItemFor(item, "item property")) return kParamErr;
  auto it = gItemProperties.find(item);
  *outValue = it == gItemProperties.end() ? 0 : it->second;
  return 0;
}

OSErr Host6GetSelection(HostStory storyId, int32_t* outStart, int32_t* outEnd) {
  doc::Story* story = doc::StoryFor(storyId, "selection query");
  if (!story || !outStart || !outEnd) return kParamErr;
  *outStart = story->selStart;
  *outEnd = story->selEnd;
  return 0;
}
OSErr Host6SetSelection(HostStory storyId, int32_t start, int32_t end) {
  return HostSetTextSelection(storyId, start, end, 0);
}
int16_t Host6GetSelectionCharStyle(HostStory storyId) {
  doc::Story* story = doc::StoryFor(storyId, "selection style query");
  doc::Document* d = story ? doc::FindDocument(story->doc) : nullptr;
  if (!d || story->Length() == 0) return 0;
  int32_t at = story->selStart < story->Length() ? story->selStart : story->Length() - 1;
  return StyleNumber(d->charStyles, doc::AttrsAt(*d, *story, at).style);
}
int16_t Host6GetRangeParaStyle(HostStory storyId, int32_t start, int32_t end, int32_t value1,
                               int32_t value2) {
  doc::Story* story = doc::StoryFor(storyId, "range style query");
  doc::Document* d = story ? doc::FindDocument(story->doc) : nullptr;
  if (!d || story->paras.empty()) return 0;
  int32_t para = doc::ParagraphAt(*story, start);
  if (para < 0 || para >= (int32_t)story->paras.size()) return 0;
  return StyleNumber(d->paraStyles, story->paras[para].style);
}
int16_t Host6FindStyleSheetByName(int32_t document, int16_t kind, const uint8_t* counted) {
  HostDocLists lists = 0;
  if (kind != DOCLIST_CHAR_STYLES && kind != DOCLIST_PARA_STYLES) return -1;
  int32_t index = FindEntryByName(document, kind, counted, &lists);
  return index <= INT16_MAX ? (int16_t)index : -1;
}
OSErr Host6FindListIdByName(int32_t document, int16_t kind, const uint8_t* counted, int32_t* outId) {
  HostDocLists lists = 0;
  if (!outId) return kParamErr;
  *outId = 0;
  int32_t index = FindEntryByName(document, kind, counted, &lists);
  if (index < 0) return kParamErr;
  return HostGetListEntryId(lists, kind, index, outId);
}
OSErr Host6GetListEntryName(HostDocLists lists, int16_t kind, int32_t index) {
  return AnswerString([&](HostString* s) { return HostGetListEntryName(lists, kind, index, s); });
}
OSErr Host6GetFontIdByName(const uint8_t* counted, int32_t* outId) {
  TempString s(FromCounted(counted));
  return HostGetFontIdByName(s.id(), outId);
}
OSErr Host6GetFontName(int32_t fontId) {
  gShared[0] = 0;
  HostStringHolder holder = 0;
  OSErr err = HostNewStringHolder(&holder);
  if (err) return err;
  err = HostGetFontName(fontId, holder);
  HostString name = 0;
  std::u16string text;
  if (err == 0 && HostGetHolderString(holder, &name) == 0) StringText(name, &text);
  HostDisposeStringHolder(holder);
  if (err == 0) AnswerText(text);
  return err;
}
OSErr Host6GetBoxPictureOffset(HostItem box, int16_t down, Fixed* outOffset) {
  HostPicture picture = 0;
  OSErr err = HostGetBoxPicture(box, &picture);
  if (err) return err;
  if (!picture || !outOffset) return kParamErr;
  return down ? HostGetPictureOffsetDown(picture, outOffset) : HostGetPictureOffsetAcross(picture, outOffset);
}
OSErr Host6ReadAttachedData(HostDataOwner owner, FourCharCode tag, int32_t size, void* out,
                            int32_t* outCount) {
  if (outCount) *outCount = 0;
  doc::DataByTag* data = doc::DataOfOwner(owner);
  if (!data) {
    RecordMisuse("attached data read of a stale or unknown owner " + std::to_string(owner));
    return kParamErr;
  }
  if (!out || !outCount || size < 0) return kParamErr;
  auto it = data->find(tag);
  if (it == data->end()) return kFileNotFoundErr;
  int32_t n = (int32_t)it->second.size() < size ? (int32_t)it->second.size() : size;
  if (n) std::memcpy(out, it->second.data(), n);
  *outCount = n;
  return 0;
}

OSErr Host6GetSaveTargets(int32_t documentKey, Host6FileRecordRef first, Host6FileRecordRef second,
                          uint8_t* outChoice) {
  if (outChoice) *outChoice = 0;
  doc::Document* d = doc::DocumentFor(documentKey, "save targets query");
  std::optional<FileSpec>* a = FindFileRecord(first, "save targets");
  std::optional<FileSpec>* b = FindFileRecord(second, "save targets");
  if (!d || !a || !b || !outChoice) return kParamErr;
  FileSpec spec;
  if (!d->file.empty() && HostMakeFileSpec(0, 0, d->file.c_str(), &spec) == 0) *a = spec;
  if (!d->savedAsFile.empty() && HostMakeFileSpec(0, 0, d->savedAsFile.c_str(), &spec) == 0) {
    *b = spec;
    *outChoice = 1;
  }
  return 0;
}

// ---- the events a host-6 run sends about documents ------------------------

void SetHost6ItemProperty(HostItem item, uint8_t value) { gItemProperties[item] = value; }

void Host6DocumentOpened(HostDocument document, const std::string& windowsPath) {
  doc::Document* d = doc::DocumentFor(document, "document open");
  if (!d) return;
  d->file = windowsPath;
  Host6DocEvent chosen{HOST6EVENT_FILE_CHOSEN, document, FileRecordOfPath(windowsPath), 0};
  SendEvent(HOST6EVENT_FILE_CHOSEN, &chosen);
  gFileRecords.erase(chosen.file);
  doc::SetCurrentDocument(document);
  Host6DocEvent opened{HOST6EVENT_DOC_OPENED, document, 0, 0};
  SendEvent(HOST6EVENT_DOC_OPENED, &opened);
}

void Host6DocumentSaved(HostDocument document, const std::string& windowsPath, bool withRefNum) {
  doc::Document* d = doc::DocumentFor(document, "document save");
  if (!d) return;
  doc::SetCurrentDocument(document);
  Host6DocEvent saving{HOST6EVENT_DOC_SAVING, document, 0, 0};
  SendEvent(HOST6EVENT_DOC_SAVING, &saving);
  if (d->file.empty()) d->file = windowsPath;
  else if (d->file != windowsPath) d->savedAsFile = windowsPath;
  int16_t refNum = 0;
  FileSpec spec;
  if (withRefNum && HostMakeFileSpec(0, 0, windowsPath.c_str(), &spec) == 0)
    (void)HostOpenFileSpec(FileSpecVolume(&spec), FileSpecFolder(&spec), FileSpecName(&spec), 1,
                           &refNum);  // no open file: the event carries none
  Host6DocEvent saved{HOST6EVENT_DOC_SAVED, document, 0, refNum};
  SendEvent(HOST6EVENT_DOC_SAVED, &saved);
  if (refNum) (void)HostCloseFile(refNum);  // opened for the event alone
}

void Host6DocumentClosing(HostDocument document) {
  doc::SetCurrentDocument(document);
  Host6DocEvent closing{HOST6EVENT_DOC_CLOSING, document, 0, 0};
  SendEvent(HOST6EVENT_DOC_CLOSING, &closing);
}

void ResetHost6() {
  std::memset(gShared, 0, sizeof gShared);
  gFileRecords.clear();
  gItemProperties.clear();
}

void LiveHost6Objects(std::vector<std::string>& out) {
  for (auto& [ref, spec] : gFileRecords) out.push_back("file record " + std::to_string(ref));
}

OSErr Host6FitTextToWidth(uint8_t* counted, void* dc, int32_t width) {
  if (!counted || !dc) return kParamErr;
  PutCounted(counted, ToWinLatinLossy(FitTextToWidth(FromCounted(counted), width)));
  return 0;
}

}  // namespace vyhost
