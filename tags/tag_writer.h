// The tagged-text writer: the export record and its options, the tag framing
// and value forms every writer item uses, the attribute and tab writers that
// write only what changed, and the story driver that exports a story range.
#pragma once
#include <cstdint>

#include "support/attribute_records.h"
#include "support/host_types.h"
#include "support/text_stream.h"
#include "support/ustr.h"
#include "tags/tag_attributes.h"
#include "tags/tag_writer_chars.h"

// Options of a TagWriter.
enum : uint32_t {
  TAGWRITE_EXPANDED = 0x100,         // one tag per item, prefixes always, reset to style sheets
  TAGWRITE_OMIT_DEFAULTS = 0x200,    // item arguments at their default are left empty
  TAGWRITE_FIRST_PARA_BASE = 0x800,  // the first paragraph's own formatting is the baseline
  TAGWRITE_FIRST_RUN_BASE = 0x1000,  // the first character run's own formatting is the baseline
  TAGWRITE_PAGE_COORDS = 0x8000,     // item positions in page form
  TAGWRITE_ALT_FONT_NAMES = 0x10000, // an "&f" second font name after each "f"
  TAGWRITE_FONT_NAME_FORM = 0x20000, // the host's alternate font-name form
};

// The run kinds a story's character records carry besides plain text.
enum : int32_t {
  TAGRUN_TEXT = 0,
  TAGRUN_ANCHORED = 1,
  TAGRUN_DATA = 0x80,
  TAGRUN_LINK_START = 0x41495044,  // "DPIA"
  TAGRUN_LINK_END = 0x41495024,    // "$PIA"
  TAGRUN_HYPERLINK_START = 0x48595042,
  TAGRUN_HYPERLINK_END = 0x48595022,
  TAGRUN_HYPERLINK_ANCHOR = 0x48595063,
  TAGRUN_INDEX_ENTRY = 0x494E4423,
  TAGRUN_INDEX_POINT = 0x494E4463,
  TAGRUN_INDEX_END = 0x494E4443,
};

constexpr int32_t kTagWriterPrivateDataSize = 2048;
// The most OpenType features one list may hold: the feature merge works
// from a copy of this many.
constexpr int32_t kWriterFeatureMax = 256;
constexpr int32_t kTagWriterChunkUnits = 1024;
// The index entry record the host index service fills: story, position,
// five texts (a 16-bit length and 256 units each), the character style id,
// the scope kind and value, a sixth text.
constexpr int32_t kWriterIndexTextUnits = kIndexEntryTextUnits;
constexpr int32_t kWriterIndexEntrySize = kIndexReadRecordSize;

struct TagWriter {
  HostDocument document;
  uint32_t options;
  TextStream* stream;  // not owned
  int16_t combineTags;
  int16_t tagOpen;
  int16_t argCount;
  int16_t subArgCount;
  uint8_t privateData[kTagWriterPrivateDataSize];
  uint8_t indexEntry[kWriterIndexEntrySize];
  int32_t groupOriginMode;
  int32_t groupMinLeft;
  int32_t groupMinTop;
  int32_t groupItemCount;
  uint32_t* prevFeatures;  // one block: prevFeatures is its start
  uint32_t* newFeatures;
  int32_t featureCapacity;  // codes each array holds
  int16_t storyDepth;       // stories being written, the outermost first
};

// ---- framing and values ------------------------------------------------------
// Opens a tag unless the item joins one that is open while combining.
void OpenTagItem(TagWriter* writer);
// Ends the tag unless combining; a combining block ends with EndCombinedTags.
void CloseTagItem(TagWriter* writer);
void BeginCombinedTags(TagWriter* writer, bool combine);
void EndCombinedTags(TagWriter* writer);
// The item name and "(", with the argument count reset.
void BeginTagArguments(TagWriter* writer, const char* name);
// The separator before the next argument.
void NextTagArgument(TagWriter* writer);
void EndTagArguments(TagWriter* writer);
void WriteAscii(TagWriter* writer, const char* text);

// The byte's character (Windows Latin): the byte, or -1 once the stream failed.
int32_t WriteChar(TextStream* stream, uint8_t byte);
void WriteCString(TagWriter* writer, const char* text, bool quote, bool escape);
void WriteUnicodeString(TagWriter* writer, const UChar* text, bool quote, bool escape);
void WriteDecimal(TagWriter* writer, int32_t value);
void WriteMeasure(TagWriter* writer, Fixed value, int16_t unit);
// A 16.16 fraction as a percentage (one half is 50).
void WritePercent(TagWriter* writer, Fixed fraction);
void WriteColorRef(TagWriter* writer, int16_t color, bool letters);
// The characters of units (one character run) with their escapes; no-break
// runs write their spaces, tabs and hyphens as escapes.
void WriteRunUnits(TagWriter* writer, const char16_t* units, int32_t count,
                   const CharAttributes* attributes);
void WriteStoryChars(TagWriter* writer, HostStory story, int32_t start, int32_t end,
                     const CharAttributes* attributes);
// A byte of a private-data or feature argument: as it is, or "\#" and its
// three decimal digits where the argument syntax or the encoding needs it.
void WriteCodedByte(TagWriter* writer, uint8_t byte);
void WritePrivateDataTag(TagWriter* writer, uint32_t type, const uint8_t* bytes, int32_t count);
void WritePageNumberChar(TagWriter* writer, int32_t kind);
[[nodiscard]] OSErr GetStoryBytes(HostStory story, int32_t position, int32_t count,
                                  uint8_t* bytes);

// ---- attributes, style sheets, tabs -----------------------------------------
void WriteParaStyleTag(TagWriter* writer, int32_t paraStyle);
void WriteCharStyleTag(TagWriter* writer, int32_t charStyle, int32_t paraStyle);
void WriteCharAttributes(TagWriter* writer, const CharAttributes* now, const CharAttributes* before,
                         bool havePrevious);
void WriteParaAttributes(TagWriter* writer, const ParaAttributes* now, const ParaAttributes* before,
                         bool havePrevious);
void WriteTabStops(TagWriter* writer, const TabList* now, const TabList* before, bool havePrevious);
// The new run's features that the previous run lacks, then the previous
// run's that the new one lacks, into now (capacity codes); the count.
int32_t MergeFeatureLists(uint32_t* now, int32_t nowCount, const uint32_t* before,
                          int32_t beforeCount, int32_t capacity);
bool GetHJName(UChar* out, int32_t hjValue, HostDocument document);
// The primary name of the first font whose further name form is this
// font's name (with codes that mark it a true alternate), into 256 bytes of
// Windows Latin; false when the host's list has none.
[[nodiscard]] bool FindFontAlternateName(int16_t fontId, char* outName);
void GetLineStyleName(UChar* out, int32_t lineStyle, HostDocument document);

// ---- the story driver ------------------------------------------------------------
[[nodiscard]] OSErr OpenTagWriter(TagWriter* writer, HostDocument document, uint32_t options,
                                  TextStream* stream);
[[nodiscard]] OSErr CloseTagWriter(TagWriter* writer);
// The story of box from start to end; without textOnly inside the text
// box tag ("&tb" with the box's arguments, then the story and "&te").
[[nodiscard]] OSErr WriteStoryRange(TagWriter* writer, HostItem box, int32_t start, int32_t end,
                                    bool textOnly);
[[nodiscard]] OSErr WriteLinkMarkerTag(TagWriter* writer, bool box, bool anchored, bool text,
                                       const uint8_t* code, int32_t count);
void WriteHyperlinkTag(TagWriter* writer, bool box, bool anchored, bool start, int32_t id);
// The index item of the entry in the writer's indexEntry: "XC" for an
// entry kind, "XI" for a point kind, then its fields.
void WriteIndexItem(TagWriter* writer, int32_t kind);

// Offsets in the index entry record (host 6's texts are 8-bit, so its
// fields lie closer).
enum : int {
  WINDEX_STORY = 0,
  WINDEX_POSITION = 4,
  WINDEX_TEXT1 = kIndexReadFieldsOffset + IndexFieldText(1),
  WINDEX_TEXT2 = kIndexReadFieldsOffset + IndexFieldText(2),
  WINDEX_TEXT3 = kIndexReadFieldsOffset + IndexFieldText(3),
  WINDEX_TEXT4 = kIndexReadFieldsOffset + IndexFieldText(4),
  WINDEX_TEXT5 = kIndexReadFieldsOffset + IndexFieldText(5),
  WINDEX_CHAR_STYLE = kIndexReadFieldsOffset + kIndexFieldCharStyle,
  WINDEX_SCOPE_KIND = kIndexReadFieldsOffset + kIndexFieldScopeKind,
  WINDEX_SCOPE_VALUE = kIndexReadFieldsOffset + kIndexFieldScopeValue,
  WINDEX_TEXT6 = kIndexReadFieldsOffset + IndexFieldText(6),
};
