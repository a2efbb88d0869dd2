// What the host keeps by name or number for the plug-in: registered error
// texts and undo/redo names, the colour and font tables, copies of strings,
// the main and document windows, and the operation bracket.
#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/interface.h"
#include "host/win/win.h"
#include "support/attribute_records.h"
#include "support/record.h"

namespace vyhost {
namespace {

// Keeps the tables that the host's name and number calls read. Setup functions such as AddColor
// and AddFont fill the colour and font tables, while the plug-in's own calls add error texts and
// undo names under numbers from running counters. Text handed in as a HostString is read through
// StringText first, and a string that can't be read gives kParamErr. Everything here is shared by
// the whole process until ResetRegistries empties it. LiveRegistryObjects reports an operation
// bracket that is still open.
std::map<int16_t, std::u16string> gErrorTexts;
// Counts up with each registered text: the first gets 20000, the second 20001.
int16_t gNextErrorNumber = 20000;
std::map<int16_t, UndoName> gUndoNames;
// Starts at 1 because HostRegisterUndoName answers 0 for failure.
int16_t gNextUndoName = 1;
// Keyed by document, then colour id, so a search by name meets a document's lowest matching id
// first.
std::map<std::pair<int32_t, int32_t>, std::u16string> gColors;
std::vector<std::u16string> gFonts;
// Each font's three further name forms (4, 6, 7; its primary name until
// set) and its four codes, beside gFonts.
struct FontForms {
  std::u16string forms[3];
  uint8_t codes[4] = {};
};
// Runs parallel to gFonts: entry i describes the same font in both. Bounds are checked against
// just one of the two, so they must grow and be cleared together.
std::vector<FontForms> gFontForms;
bool gFontListFails = false;
constexpr int32_t kFontList = 1;
// HostGetFontListEntry accepts only this value as its context, so callers must fetch it through
// HostGetFontNameContext.
constexpr int32_t kFontNameContext = 0x464E;
// Moves on with each change to the font or colour tables, so a reader holding an older value knows
// its copy is out of date.
uint32_t gFontColorGeneration = 0;
int gBracketDepth = 0;

// Folds case for ASCII letters only: "ARIAL" equals "Arial", but "É" and "é" stay different.
bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char16_t x = a[i] < 0x80 ? (char16_t)tolower(a[i]) : a[i];
    char16_t y = b[i] < 0x80 ? (char16_t)tolower(b[i]) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The text of an entry of a string list, read as the plug-in reads it.
bool EntryText(HostOwnResources own, int16_t list, int16_t entry, std::u16string* out) {
  HostString s = 0;
  if (HostGetIndexedString(list, entry, own, &s) != 0) return false;
  StringText(s, out);
  // The text is already copied to out, so the fetched string is released here and doesn't outlive
  // the call.
  HostDisposeString(s);
  return true;
}

}  // namespace

std::u16string RegisteredErrorText(int16_t errorNumber) {
  auto it = gErrorTexts.find(errorNumber);
  return it == gErrorTexts.end() ? u"" : it->second;
}

UndoName RegisteredUndoName(int16_t id) {
  auto it = gUndoNames.find(id);
  return it == gUndoNames.end() ? UndoName() : it->second;
}

// A second call with the same document and id replaces the name.
void AddColor(int32_t document, int32_t color, const std::u16string& name) {
  gColors[{document, color}] = name;
  gFontColorGeneration++;
}
// Names aren't checked for duplicates: a repeated name gets an id of its own, but lookups by name
// find the earlier one.
void AddFont(const std::u16string& name) {
  gFonts.push_back(name);
  gFontForms.push_back(FontForms{{name, name, name}, {}});
  gFontColorGeneration++;
}
void SetFontForms(int32_t id, const std::u16string& form4, const std::u16string& form6,
                  const std::u16string& form7, const uint8_t codes[4]) {
  // An unknown id changes nothing, not even the generation.
  if (id < 1 || id > (int32_t)gFontForms.size()) return;
  FontForms& f = gFontForms[id - 1];
  f.forms[0] = form4;
  f.forms[1] = form6;
  f.forms[2] = form7;
  for (int i = 0; i < 4; i++) f.codes[i] = codes[i];
  gFontColorGeneration++;
}
void FailFontList(bool fail) { gFontListFails = fail; }
uint32_t FontColorTablesGeneration() { return gFontColorGeneration; }

// Font ids are places in the font table from 1; 0 is no font.
std::u16string FontNameOfId(int32_t id) {
  // With three fonts, id 3 reads gFonts[2], while 0 and 4 give "".
  return id >= 1 && id <= (int32_t)gFonts.size() ? gFonts[id - 1] : u"";
}
int32_t FontIdOfName(const std::u16string& name) {
  for (size_t i = 0; i < gFonts.size(); i++)
    if (SameIgnoringCase(gFonts[i], name)) return (int32_t)i + 1;
  return 0;
}
std::u16string ColorNameOfId(int32_t document, int32_t color) {
  auto it = gColors.find({document, color});
  return it == gColors.end() ? u"" : it->second;
}
int32_t ColorIdOfName(int32_t document, const std::u16string& name) {
  // No match gives -1 here, whereas HostFindColorByName sets its result to 0 and returns an error.
  for (auto& entry : gColors)
    if (entry.first.first == document && SameIgnoringCase(entry.second, name)) return entry.first.second;
  return -1;
}

OSErr HostGetFontIdByName(HostString name, int32_t* outId) {
  if (!outId) return kParamErr;
  *outId = 0;
  std::u16string t;
  if (!StringText(name, &t)) {
    RecordMisuse("font id looked up by a stale or unknown string");
    return kParamErr;
  }
  *outId = FontIdOfName(t);
  // FontIdOfName's 0 becomes an error for the caller, but a readable name that no font has isn't
  // recorded as misuse.
  return *outId ? 0 : kParamErr;
}

OSErr HostGetFontName(int32_t fontId, HostStringHolder outName) {
  std::u16string name = FontNameOfId(fontId);
  // An empty name stands for an unknown id, so a font added with an empty name is refused too.
  if (name.empty()) return kParamErr;
  SetHolderText(outName, name);
  return 0;
}
int OperationBracketDepth() { return gBracketDepth; }

OSErr HostCopyString(HostString string, HostString* outCopy) {
  if (!outCopy) return kParamErr;
  *outCopy = 0;
  std::u16string text;
  if (!StringText(string, &text)) {
    RecordMisuse("copy of a stale or unknown string " + std::to_string(string));
    return kParamErr;
  }
  // Tested after the string is read, so a bad string is reported even when allocations are set to
  // fail; the caller's copy stays 0.
  if (AllocationShouldFail()) return kMemFullErr;
  *outCopy = MakeString(text);
  return 0;
}

OSErr HostRegisterErrorString(HostString text, int16_t* outErrorNumber) {
  if (!outErrorNumber) return kParamErr;
  *outErrorNumber = 0;
  std::u16string t;
  if (!StringText(text, &t)) {
    RecordMisuse("error text registered from a stale or unknown string");
    return kParamErr;
  }
  // Taken only once the text is read, so a failed call uses up no number. Registering the same
  // text twice gives two numbers.
  int16_t number = gNextErrorNumber++;
  gErrorTexts[number] = t;
  *outErrorNumber = number;
  return 0;
}

int16_t HostRegisterUndoName(int32_t reserved, HostOwnResources resources, int16_t listId,
                             int16_t undoEntry, int16_t redoEntry) {
  UndoName name;
  // Both entries must be readable before an id is taken; if either fails, nothing is stored.
  if (!EntryText(resources, listId, undoEntry, &name.undo) ||
      !EntryText(resources, listId, redoEntry, &name.redo))
    return 0;
  int16_t id = gNextUndoName++;
  gUndoNames[id] = name;
  return id;
}

OSErr HostFindColorByName(int32_t document, HostString name, int32_t* outColor) {
  if (!outColor) return kParamErr;
  *outColor = 0;
  std::u16string t;
  if (!StringText(name, &t)) {
    RecordMisuse("colour looked up by a stale or unknown string");
    return kParamErr;
  }
  // Only this document's colours count. A name that isn't found is an ordinary error, not a
  // misuse.
  for (auto& entry : gColors)
    if (entry.first.first == document && SameIgnoringCase(entry.second, t)) {
      *outColor = entry.first.second;
      return 0;
    }
  return kParamErr;
}

OSErr HostGetColorName(int32_t document, int32_t color, int32_t value1, int32_t value2,
                       HostStringHolder outName) {
  auto it = gColors.find({document, color});
  if (it == gColors.end()) return kParamErr;
  SetHolderText(outName, it->second);
  return 0;
}

// A font's name in a name form: 5 the primary name, 4, 6 and 7 the
// further forms; "" when there is none.
std::u16string FontNameInForm(int32_t id, int32_t form) {
  // Checking against gFonts is enough for gFontForms as well, since both have the same length.
  if (id < 1 || id > (int32_t)gFonts.size()) return u"";
  switch (form) {
    case 5: return gFonts[id - 1];
    case 4: return gFontForms[id - 1].forms[0];
    case 6: return gFontForms[id - 1].forms[1];
    case 7: return gFontForms[id - 1].forms[2];
    default: return u"";
  }
}

// Given an empty name and a name form (4 to 7) as value1, the host answers
// the name of font value2 in that form; document is then the font list
// (0 the host's own). Otherwise it looks the name up and answers its
// spelling.
OSErr HostFindFontByName(int32_t document, HostStringHolder inOutName, uint8_t* outFound,
                         int32_t value1, int32_t value2) {
  if (outFound) *outFound = 0;
  HostString s = 0;
  std::u16string t;
  if (HostGetHolderString(inOutName, &s) != 0 || !StringText(s, &t)) return kParamErr;
  // With value1 = 6 and value2 = 2, an empty holder receives forms[1] of the second font. An empty
  // name with a form outside 4 to 7 goes on to the ordinary lookup.
  if (t.empty() && value1 >= 4 && value1 <= 7) {
    if (document != 0 && document != kFontList) {
      RecordMisuse("font name asked of an unknown font list");
      return kParamErr;
    }
    std::u16string name = FontNameInForm(value2, value1);
    // A missing font or form still returns 0; only outFound tells the caller, and the holder keeps
    // its empty text.
    if (!name.empty()) {
      SetHolderText(inOutName, name);
      if (outFound) *outFound = 1;
    }
    return 0;
  }
  // Asking for "ARIAL" when the table has "Arial" puts "Arial" in the holder. Without a match the
  // holder is left alone and outFound stays 0.
  for (const std::u16string& font : gFonts)
    if (SameIgnoringCase(font, t)) {
      SetHolderText(inOutName, font);
      if (outFound) *outFound = 1;
      return 0;
    }
  return 0;
}

OSErr HostGetFontList(int32_t* outList) {
  if (!outList) return kParamErr;
  *outList = gFontListFails ? 0 : kFontList;
  // While FailFontList(true) holds, the caller gets list 0 together with the error.
  return gFontListFails ? kParamErr : 0;
}

OSErr HostGetFontNameContext(int32_t list, int32_t* outContext) {
  if (!outContext) return kParamErr;
  *outContext = 0;
  if (list != kFontList) {
    RecordMisuse("name context asked of an unknown font list");
    return kParamErr;
  }
  *outContext = kFontNameContext;
  return 0;
}

namespace {
// Writes at most kFontEntryNameBytes bytes including the terminator, so a longer name is cut and
// can't run into the next field.
void PutEntryName(uint8_t* at, const std::u16string& name) {
  std::string bytes;
  if (!UnicodeToWinLatin(name, &bytes)) bytes.clear();  // no 8-bit form: no name
  size_t n = std::min(bytes.size(), (size_t)kFontEntryNameBytes - 1);
  std::memcpy(at, bytes.data(), n);
  at[n] = 0;
}
}  // namespace

OSErr HostGetFontListEntry(int32_t list, int32_t context, int32_t index, uint8_t* outRecord,
                           int32_t recordSize) {
  // These are caller mistakes and are recorded; recordSize may be larger than the entry, but only
  // kFontEntrySize bytes are written.
  if (list != kFontList || context != kFontNameContext || !outRecord || recordSize < kFontEntrySize) {
    RecordMisuse("font list entry asked with an unknown list, context or short record");
    return kParamErr;
  }
  // Running past the last font is not a misuse, so a caller can count up from 0 until it is
  // refused.
  if (index < 0 || index >= (int32_t)gFonts.size()) return kParamErr;
  std::memset(outRecord, 0, (size_t)kFontEntrySize);
  // The index counts from 0 and font ids from 1: index 0 is stored as id 1, which FontNameOfId
  // maps back to the same font.
  RecPutI16(outRecord, kFontEntryIdOffset, (int16_t)(index + 1));
  PutEntryName(outRecord + kFontEntryPrimaryOffset, gFonts[index]);
  for (int k = 0; k < 3; k++) PutEntryName(outRecord + FontEntryFormOffset(k), gFontForms[index].forms[k]);
  std::memcpy(outRecord + kFontEntryCodesOffset, gFontForms[index].codes, 4);
  return 0;
}

void* HostGetMainWindow() { return MainWindow(); }

void HostPlaceColorDialog(void* window) { NoteColorDialogPlaced(window); }

OSErr HostOpenOperationBracket(int32_t value1, int32_t value2, int32_t value3) {
  // Brackets nest, and each open needs its own close; the three values have no effect here.
  gBracketDepth++;
  return 0;
}

OSErr HostCloseOperationBracket() {
  // Refusing the extra close keeps the depth from going below zero.
  if (gBracketDepth == 0) {
    RecordMisuse("operation bracket closed without one open");
    return kParamErr;
  }
  gBracketDepth--;
  return 0;
}

void ResetRegistries() {
  gErrorTexts.clear();
  gNextErrorNumber = 20000;
  gUndoNames.clear();
  gNextUndoName = 1;
  gColors.clear();
  gFonts.clear();
  gFontForms.clear();
  gFontListFails = false;
  // Counted on rather than set back to 0, because a restarted count could match a value that a
  // reader kept from before the reset.
  gFontColorGeneration++;
  gBracketDepth = 0;
}

void LiveRegistryObjects(std::vector<std::string>& out) {
  // Error texts and undo names aren't listed, as nothing here lets a plug-in release them.
  if (gBracketDepth) out.push_back("open operation bracket (" + std::to_string(gBracketDepth) + ")");
}

}  // namespace vyhost
