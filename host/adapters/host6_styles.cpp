// Host 6's style sheets by number: the operations that carry a character or
// paragraph style sheet turn the plug-in's 1-based numbers into model ids
// and back, in arguments and in the records they pass (a style sheet's
// based-on and next fields, a paragraph style's character style), and the
// style-sheet records are fetched by position in the current document.
#include "host/core/host6_forms.h"

#include <cstring>
#include <vector>

#include "host/adapters/plugin_style_ids.h"
#include "host/core/standin.h"
#include "host/document/model.h"
#include "support/attribute_records.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost {
namespace {

using doc::Document;
using doc::StyleSheet;

// The model id a number past the list becomes: none has it, so it reads
// back as no style sheet rather than as another one. Number 0 (none) is the
// model's default, 0, which text without style sheets carries.
constexpr int32_t kNoModelStyle = INT16_MIN;

const std::vector<StyleSheet>* StylesOfKind(const Document& d, int16_t kind) {
  if (kind == DOCLIST_CHAR_STYLES) return &d.charStyles;
  if (kind == DOCLIST_PARA_STYLES) return &d.paraStyles;
  return nullptr;
}

// Negative values are the host's markers (mixed, the paragraph style's own)
// in both forms and cross unchanged.
int32_t ToNumber(const std::vector<StyleSheet>& list, int32_t id) {
  if (id < 0 && id != kNoModelStyle) return id;
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].id == id) return (int32_t)i + 1;
  return 0;
}

int32_t ToModelId(const std::vector<StyleSheet>& list, int32_t number) {
  if (number <= 0) return number;
  if (number > (int32_t)list.size()) return kNoModelStyle;
  return list[(size_t)number - 1].id;
}

const Document* DocumentOfStory(HostStory story) {
  const doc::Story* s = doc::FindStory(story);
  return s ? doc::FindDocument(s->doc) : nullptr;
}

void FieldToNumber(uint8_t* record, int offset, const std::vector<StyleSheet>& list) {
  RecPutI32(record, offset, ToNumber(list, RecGetI32(record, offset)));
}

// A style-sheet record as host 6 hands it over: the style sheets it names
// by number.
void StyleRecordToNumbers(const Document& d, int16_t kind, uint8_t* record) {
  const std::vector<StyleSheet>& own = *StylesOfKind(d, kind);
  FieldToNumber(record, kStyleBasedOnOffset, own);
  FieldToNumber(record, kStyleNextOffset, own);
  if (kind == DOCLIST_PARA_STYLES) FieldToNumber(record, kParaStyleCharStyleOffset, d.charStyles);
}

int16_t StyleRecordAt(int16_t kind, int16_t position, uint8_t* outRecord) {
  if (!outRecord || position < 0) return 0;
  const Document* d = doc::FindDocument(doc::CurrentDocument());
  if (!d) return 0;
  const std::vector<StyleSheet>& list = *StylesOfKind(*d, kind);
  if (position >= (int32_t)list.size()) return 0;
  int32_t id = list[(size_t)position].id;
  OSErr err = kind == DOCLIST_CHAR_STYLES ? HostGetCharStyleRecord(d->lists, id, outRecord)
                                          : HostGetParaStyleRecord(d->lists, id, outRecord);
  if (err) return 0;
  StyleRecordToNumbers(*d, kind, outRecord);
  return 1;
}

int16_t StyleNumberInStory(HostStory story, int16_t kind, int32_t id) {
  const Document* d = DocumentOfStory(story);
  return d ? (int16_t)ToNumber(*StylesOfKind(*d, kind), id) : 0;
}

}  // namespace

int32_t PlugInStyleId(HostDocument document, int16_t kind, int32_t modelId) {
  const Document* d = doc::FindDocument(document);
  if (HostVersion() != 6 || !d || !StylesOfKind(*d, kind)) return modelId;
  int32_t number = ToNumber(*StylesOfKind(*d, kind), modelId);
  return number > 0 ? number : modelId;
}

int16_t Host6GetCharStyleAt(int16_t position, uint8_t* outRecord) {
  return StyleRecordAt(DOCLIST_CHAR_STYLES, position, outRecord);
}
int16_t Host6GetParaStyleAt(int16_t position, uint8_t* outRecord) {
  return StyleRecordAt(DOCLIST_PARA_STYLES, position, outRecord);
}
int16_t Host6GetHyphJustAt(int16_t position, uint8_t* outRecord) {
  const Document* d = doc::FindDocument(doc::CurrentDocument());
  if (!d || !outRecord || position < 0 || position >= (int32_t)d->hyphJusts.size()) return 0;
  return HostGetHyphJustRecord(d->lists, d->hyphJusts[(size_t)position].id, outRecord) == 0 ? 1 : 0;
}

namespace host6form {

OSErr HostGetListEntryId(HostDocLists lists, int16_t kind, int32_t index, int32_t* outId) {
  OSErr err = vyhost::HostGetListEntryId(lists, kind, index, outId);
  if (err == 0 && (kind == DOCLIST_CHAR_STYLES || kind == DOCLIST_PARA_STYLES)) *outId = index + 1;
  return err;
}

OSErr HostInsertStoryText(HostStory story, int32_t position, int32_t count, const char16_t* units,
                          const uint8_t* charRecord, int32_t recordSize) {
  const Document* d = DocumentOfStory(story);
  if (!d || !charRecord || (recordSize != kCharAttributesSizeOld && recordSize != kCharAttributesSize8))
    return vyhost::HostInsertStoryText(story, position, count, units, charRecord, recordSize);
  uint8_t record[kCharAttributesSize8 + 2];
  std::memcpy(record, charRecord, (size_t)recordSize + 2);
  RecPutI16(record, recordSize, (int16_t)ToModelId(d->charStyles, RecGetI16(record, recordSize)));
  return vyhost::HostInsertStoryText(story, position, count, units, record, recordSize);
}

OSErr HostSetCharAttribute(HostStory story, int32_t attribute, int32_t value) {
  const Document* d = DocumentOfStory(story);
  if (d && (attribute == CHARATTR_CHAR_STYLE || attribute == -CHARATTR_CHAR_STYLE))
    value = ToModelId(d->charStyles, value);
  return vyhost::HostSetCharAttribute(story, attribute, value);
}

OSErr HostSetParagraphAttributes(HostStory story, int32_t start, int32_t end, int32_t selector,
                                 HostHandle tabs, const uint8_t* record, int32_t recordSize) {
  const Document* d = DocumentOfStory(story);
  int32_t attrs = recordSize - 8;
  if (!d || !record || (attrs != kParaAttributesSizeOld && attrs != kParaAttributesSize8))
    return vyhost::HostSetParagraphAttributes(story, start, end, selector, tabs, record, recordSize);
  uint8_t copy[8 + kParaAttributesSize8];
  std::memcpy(copy, record, (size_t)recordSize);
  RecPutI32(copy, 4, ToModelId(d->paraStyles, RecGetI32(copy, 4)));
  return vyhost::HostSetParagraphAttributes(story, start, end, selector, tabs, copy, recordSize);
}

OSErr HostGetCharRunRecord(HostStory story, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                           int16_t* outCharStyle, int32_t* outRunEnd) {
  OSErr err = vyhost::HostGetCharRunRecord(story, offset, outRecord, recordSize, outCharStyle, outRunEnd);
  if (err == 0 && outCharStyle) *outCharStyle = StyleNumberInStory(story, DOCLIST_CHAR_STYLES, *outCharStyle);
  return err;
}

OSErr HostGetParagraphRecord(HostStory story, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                             int32_t* outParaStyle, HostHandle* outTabs, int32_t* outStart,
                             int32_t* outEnd) {
  OSErr err = vyhost::HostGetParagraphRecord(story, offset, outRecord, recordSize, outParaStyle, outTabs,
                                             outStart, outEnd);
  if (err == 0 && outParaStyle) *outParaStyle = StyleNumberInStory(story, DOCLIST_PARA_STYLES, *outParaStyle);
  return err;
}

OSErr HostGetRunCharAttributes(uint32_t context, int32_t offset, uint8_t* outRecord,
                               int32_t recordSize, int16_t* outCharStyle) {
  OSErr err = vyhost::HostGetRunCharAttributes(context, offset, outRecord, recordSize, outCharStyle);
  // A run context is its story.
  if (err == 0 && outCharStyle)
    *outCharStyle = StyleNumberInStory((HostStory)context, DOCLIST_CHAR_STYLES, *outCharStyle);
  return err;
}

// An index entry's character style: a number from the plug-in, kept in the
// model as an id.
int32_t HostAddIndexEntry(HostHandle serviceTable, const uint8_t* entry, int32_t entrySize) {
  const Document* d = entry && entrySize >= kIndexEntryFieldsOffset + IndexFieldsSizeAt(true)
                          ? DocumentOfStory(RecGetU32(entry, kIndexEntryStoryOffset))
                          : nullptr;
  if (!d) return vyhost::HostAddIndexEntry(serviceTable, entry, entrySize);
  std::vector<uint8_t> copy(entry, entry + entrySize);
  const int at = kIndexEntryFieldsOffset + IndexFieldCharStyleAt(true);  // host 6's 8-bit texts
  RecPutI16(copy.data(), at, (int16_t)ToModelId(d->charStyles, RecGetI16(copy.data(), at)));
  return vyhost::HostAddIndexEntry(serviceTable, copy.data(), entrySize);
}

OSErr HostReadIndexEntry(HostHandle serviceTable, HostStory story, int32_t position, uint8_t* outRecord,
                         int32_t recordSize) {
  OSErr err = vyhost::HostReadIndexEntry(serviceTable, story, position, outRecord, recordSize);
  if (err != 0) return err;
  const int at = kIndexReadFieldsOffset + IndexFieldCharStyleAt(true);
  RecPutI16(outRecord, at, StyleNumberInStory(story, DOCLIST_CHAR_STYLES, RecGetI16(outRecord, at)));
  return 0;
}

}  // namespace host6form
}  // namespace vyhost
