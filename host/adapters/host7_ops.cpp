// The host-7 adapter: file objects by volume, folder id and name, colour
// lists, and the host-7 operations that pass 8-bit texts, each a thin layer
// over the one model that serves every host.
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "host/adapters/adapters.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "support/file_spec.h"
#include "support/record.h"

namespace vyhost {
namespace {

// A file object is a file reference the host keeps for the plug-in.
std::map<HostFileObject, HostFileRef> gFileObjects;
// Colour lists: one per document, the host's own (never a leak).
std::map<HostColorList, HostDocument> gColorLists;

// Looks up the reference behind a file object for the date and disposal operations. An unknown
// number, or one already disposed of, is recorded as misuse under the operation's name and
// answered with 0, which the callers take as their sign to stop before touching any reference.
HostFileRef FileObjectRef(HostFileObject object, const char* operation) {
  auto it = gFileObjects.find(object);
  if (it == gFileObjects.end()) {
    RecordMisuse(std::string(operation) + " of a stale or unknown file object " +
                 std::to_string(object));
    return 0;
  }
  return it->second;
}

// "RRGGBB" is an RGB colour, "CCMMYYKK" a CMYK one; anything else a spot
// colour without components.
void FillColorSpec(const std::string& value, uint8_t* spec) {
  // Clearing the whole record first means a spot colour can return with only its model set, and an
  // RGB colour leaves whatever follows its three components at zero.
  std::memset(spec, 0, kColorSpecSize);
  bool hex = !value.empty() && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  // Length counts only once every character has proved to be a hex digit: "FF8000" gives model 0,
  // "00FF8000" gives 1, and "FF80", an empty value or a word with other letters gives 2.
  int32_t model = hex && value.size() == 6 ? 0 : hex && value.size() == 8 ? 1 : 2;
  RecPutI32(spec, kColorSpecModelOffset, model);
  if (model == 2) return;
  for (size_t c = 0; c * 2 < value.size(); c++) {
    int32_t byte = (int32_t)std::strtol(value.substr(c * 2, 2).c_str(), nullptr, 16);
    // Scales a byte to 16.16 fixed point, so that 255 becomes exactly 65536 (1.0); 128 becomes
    // 32896, the fraction being cut off.
    RecPutI32(spec, kColorSpecComponentOffset + 4 * (int)c, (int32_t)(((int64_t)byte << 16) / 255));
  }
}

}  // namespace

// Builds a file spec, then a file reference set to it, and hands out a number only when both steps
// have succeeded. After the null check on outObject, every failure leaves 0 there.
OSErr HostNewFileObjectAt(int16_t volume, int32_t folderId, const char* name,
                          HostFileObject* outObject) {
  if (!outObject) return kParamErr;
  *outObject = 0;
  if (!name) return kParamErr;
  FileSpec spec;
  OSErr err = HostMakeFileSpec(volume, folderId, name, &spec);
  // A missing file is no failure, here or when the reference is set below, so an object can name a
  // file that does not exist yet.
  if (err && err != kFileNotFoundErr) return err;
  HostFileRef ref = 0;
  err = HostNewFileRef(&ref);
  if (err) return err;
  err = HostSetFileRefSpec(ref, &spec);
  if (err && err != kFileNotFoundErr) {
    // The reference is not in the map yet, so no later disposal of a file object could reach it;
    // it has to go here.
    HostDisposeFileRef(ref);
    return err;
  }
  *outObject = NewId();
  // From here the map entry owns the reference, until HostDisposeFileObject releases it.
  gFileObjects[*outObject] = ref;
  return 0;
}

OSErr HostGetFileObjectDates(HostFileObject object, uint32_t* outFirst, uint32_t* outSecond) {
  HostFileRef ref = FileObjectRef(object, "date query");
  if (!ref) return kParamErr;
  return HostResultToError(HostGetFileRefDates(ref, outFirst, outSecond));
}

// The object is looked up before the flag is checked, so a stale object is recorded as misuse even
// when the flag would be refused as well.
OSErr HostSetFileObjectDates(HostFileObject object, uint32_t first, uint32_t second, int16_t flag) {
  HostFileRef ref = FileObjectRef(object, "date change");
  if (!ref) return kParamErr;
  if (flag != 0) return kParamErr;  // the one form the host knows: both dates
  return HostResultToError(HostSetFileRefDates(ref, first, second));
}

// Releases the reference, then drops the number. A second disposal of the same object finds no
// entry, is recorded as misuse and releases nothing twice.
void HostDisposeFileObject(HostFileObject object) {
  HostFileRef ref = FileObjectRef(object, "disposal");
  if (!ref) return;
  HostDisposeFileRef(ref);
  gFileObjects.erase(object);
}

// Searches the lists by owner, so asking again for the same document returns the same number; a
// new one is made only on the first request. Entries stay until ResetHost7.
OSErr HostGetDocColorList(HostDocument document, HostColorList* outList) {
  if (!outList) return kParamErr;
  *outList = 0;
  if (document == kNoDocument || !doc::DocumentFor(document, "colour list query")) return kParamErr;
  for (auto& [list, owner] : gColorLists)
    if (owner == document) {
      *outList = list;
      return 0;
    }
  *outList = NewId();
  gColorLists[*outList] = document;
  return 0;
}

OSErr HostGetColorSpec(HostColorList list, int32_t colorId, uint8_t* outSpec) {
  auto it = gColorLists.find(list);
  if (it == gColorLists.end()) {
    RecordMisuse("colour record from a stale or unknown colour list " + std::to_string(list));
    return kParamErr;
  }
  // A list number can outlive its document, since nothing here removes the entry when the document
  // closes; the document is therefore looked up again on each query.
  doc::Document* d = doc::DocumentFor(it->second, "colour record query");
  if (!d || !outSpec) return kParamErr;
  // The colour id is used directly as a zero-based position in the document's colours: with five
  // colours, 0 to 4 are accepted.
  if (colorId < 0 || colorId >= (int32_t)d->colours.size()) return kParamErr;
  FillColorSpec(d->colours[colorId].value, outSpec);
  return 0;
}

OSErr Host7FindColorByName(int32_t document, const char* name, int32_t* outColor) {
  TempString s(FromCText(name));
  return HostFindColorByName(document, s.id(), outColor);
}

// The model writes the name into a string holder. The text is copied to a local before the holder
// is disposed of, and reaches the plug-in's buffer only on success; on failure the buffer holds an
// empty text.
OSErr Host7GetColorName(int32_t document, int32_t color, int32_t value1, int32_t value2,
                        char* outName) {
  if (!outName) return kParamErr;
  outName[0] = 0;
  HostStringHolder holder = 0;
  OSErr err = HostNewStringHolder(&holder);
  if (err) return err;
  err = HostGetColorName(document, color, value1, value2, holder);
  HostString s = 0;
  std::u16string text;
  if (err == 0 && HostGetHolderString(holder, &s) == 0) StringText(s, &text);
  HostDisposeStringHolder(holder);
  if (err == 0) PutCText(outName, text);
  return err;
}

// The name buffer is both question and answer: it is overwritten only when a font was found and
// its text could be read, and otherwise keeps what the plug-in asked for. The found flag is
// cleared first, so early errors report not found.
OSErr Host7FindFontByName(int32_t document, char* inOutName, uint8_t* outFound, int32_t value1,
                          int32_t value2) {
  if (outFound) *outFound = 0;
  if (!inOutName) return kParamErr;
  HostStringHolder holder = 0;
  // The length is counted in bytes of the 8-bit text, so it relies on FromCText giving one UTF-16
  // unit for each byte.
  OSErr err = HostNewStringHolderFromText(FromCText(inOutName).c_str(),
                                          (int32_t)std::strlen(inOutName), &holder);
  if (err) return err;
  uint8_t found = 0;
  err = HostFindFontByName(document, holder, &found, value1, value2);
  HostString s = 0;
  std::u16string text;
  if (err == 0 && found && HostGetHolderString(holder, &s) == 0 && StringText(s, &text))
    PutCText(inOutName, text);
  HostDisposeStringHolder(holder);
  if (outFound) *outFound = found;
  return err;
}

// The model answers with a string id, so its call is passed as a lambda to AnswerCText together
// with the plug-in's buffer. The master page, date, time and measurement texts below take the same
// route.
OSErr Host7GetIndexedString(int16_t listId, int16_t entry, HostOwnResources resources, char* out) {
  return AnswerCText(out, [&](HostString* s) { return HostGetIndexedString(listId, entry, resources, s); });
}

OSErr Host7GetMasterPageName(HostDocument document, int16_t masterPage, char* out) {
  return AnswerCText(out, [&](HostString* s) { return HostGetMasterPageName(document, masterPage, s); });
}

OSErr Host7GetMasterPageAltName(HostDocument document, int16_t masterPage, char* out) {
  return AnswerCText(out, [&](HostString* s) { return HostGetMasterPageAltName(document, masterPage, s); });
}

OSErr Host7SetControlHelp(HostDialog dialog, int16_t item, const char* help) {
  TempString s(FromCText(help));
  return HostSetControlHelp(dialog, item, s.id());
}

OSErr Host7FormatDateText(uint32_t seconds, int32_t style, char* out) {
  return AnswerCText(out, [&](HostString* s) { return HostFormatDateText(seconds, style, s); });
}

OSErr Host7FormatTimeText(uint32_t seconds, int32_t style, char* out) {
  return AnswerCText(out, [&](HostString* s) { return HostFormatTimeText(seconds, style, s); });
}

OSErr Host7OpenFileByName(const char* name, int16_t volume, int32_t folderId, int16_t permission,
                          int16_t* outRefNum) {
  TempString s(FromCText(name));
  return HostOpenFileByName(s.id(), volume, folderId, permission, outRefNum);
}

OSErr Host7ParseMeasurement(const char* text, Fixed* outValue, int16_t defaultUnit,
                            int32_t reserved1, int32_t reserved2, uint8_t* outValid) {
  TempString s(FromCText(text));
  return HostParseMeasurement(s.id(), outValue, defaultUnit, reserved1, reserved2, outValid);
}

OSErr Host7FormatMeasurement(Fixed value, char* out, int16_t unit, int32_t reserved,
                             uint8_t* outValid) {
  return AnswerCText(out, [&](HostString* s) { return HostFormatMeasurement(value, s, unit, reserved, outValid); });
}

OSErr Host7FileSpecToPath(const FileSpec* spec, char* outPath) {
  if (!spec || !outPath) return kParamErr;
  outPath[0] = 0;
  std::string path;
  OSErr err = PathOfSpec(spec, &path);
  if (err) return err;
  // The plug-in's buffer must hold 256 bytes: a path of 255 bytes still fits with its terminating
  // zero, one of 256 is refused and leaves the answer empty.
  if (path.size() > 255) return -37;  // a path that does not fit the answer
  std::memcpy(outPath, path.c_str(), path.size() + 1);
  return 0;
}

OSErr Host7ImportFile(HostItem box, HostHandle storedRef, int16_t kind, int32_t flags, int32_t* outResult) {
  return ImportStoredRef(box, storedRef, kind, flags, outResult);
}

// Hyperlinks and anchors take their names as zero-terminated Windows Latin;
// a null name is no name (the model refuses it as it would a null unit list).
OSErr Host7InsertHyperlink(HostStory story, int32_t start, int32_t end, const char* name, const char* target,
                           int16_t page, int32_t* outId, int32_t* outInserted) {
  if (!name || !target) return kParamErr;
  std::u16string n = FromCText(name), t = FromCText(target);
  // The model takes a pointer and a unit count rather than a terminator, so the converted texts
  // are kept in locals that last through the call.
  return HostInsertHyperlink(story, start, end, n.data(), (int32_t)n.size(), t.data(), (int32_t)t.size(), page,
                             outId, outInserted);
}

OSErr Host7InsertTextAnchor(HostStory story, int32_t position, const char* name, int32_t* outInserted) {
  if (!name) return kParamErr;
  std::u16string n = FromCText(name);
  return HostInsertTextAnchor(story, position, n.data(), (int32_t)n.size(), outInserted);
}

// Both texts are required, but only null is refused here: an empty one goes on to the model with a
// count of 0.
OSErr Host7SetItemHyperlink(HostItem item, const char* name, const char* target, int16_t page) {
  if (!name || !target) return kParamErr;
  std::u16string n = FromCText(name), t = FromCText(target);
  return HostSetItemHyperlink(item, n.data(), (int32_t)n.size(), t.data(), (int32_t)t.size(), page);
}

OSErr Host7GetAnchorName(HostStory story, int32_t start, int32_t end, char* out) {
  if (!out) return kParamErr;
  out[0] = 0;
  char16_t units[256];
  int32_t length = 0;
  OSErr err = HostGetAnchorName(story, start, end, units, 256, &length);
  if (err == 0) PutCText(out, std::u16string(units, (size_t)length));
  return err;
}

// The UTF-16 record turned into the 8-bit one: each text's count, then its
// units, become 256 zero-terminated bytes.
OSErr HostGetHyperlinkInfoBytes(HostDocument document, int32_t id, HostHandle* outInfo) {
  // In the wide record a text takes 2 bytes of count and 512 of units, so the target starts at
  // 520; in the 8-bit record it starts at 262 and the whole is 518 bytes.
  constexpr int kName = 6, kTarget16 = kName + 2 + 2 * 256, kTarget8 = kName + 256, kSize8 = kTarget8 + 256;
  if (!outInfo) return kParamErr;
  *outInfo = 0;
  HostHandle wide = 0;
  OSErr err = HostGetHyperlinkInfo(document, id, &wide);
  if (err) return err;
  HostHandle info = HostNewZeroedHandle(kSize8);
  if (!info) {
    HostReleaseHyperlinkInfo(wide);
    return kMemFullErr;
  }
  // The pointers are fetched after the new handle exists, so no further handle is created while
  // they are in use.
  const uint8_t* from = (const uint8_t*)HostGetHandlePointer(wide);
  uint8_t* to = (uint8_t*)HostGetHandlePointer(info);
  std::memcpy(to, from, kName);  // kind and page
  for (auto [from16, to8] : {std::pair{kName, kName}, std::pair{kTarget16, kTarget8}}) {
    std::u16string text;
    // The cap of 256 units holds whatever count the record gives, and keeps the name's reading
    // from running into the target's count at 520.
    for (int32_t k = 0, n = RecGetU16(from, from16); k < n && k < 256; k++)
      text += (char16_t)RecGetU16(from, from16 + 2 + 2 * k);
    PutCText((char*)to + to8, text);
  }
  // The wide record is needed until both texts are converted. The new handle then passes to the
  // caller.
  HostReleaseHyperlinkInfo(wide);
  *outInfo = info;
  return 0;
}

// Numbers handed out earlier count as unknown afterwards. No reference is disposed of here, so
// this belongs together with the reset of the files.
void ResetHost7() {
  gFileObjects.clear();  // their file references go with the files' reset
  gColorLists.clear();
}

// Adds one line for each file object the plug-in has not disposed of; colour lists are left out
// because they belong to the host.
void LiveHost7Objects(std::vector<std::string>& out) {
  for (auto& [object, ref] : gFileObjects) out.push_back("file object " + std::to_string(object));
}

}  // namespace vyhost
