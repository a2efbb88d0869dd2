// The tagged-text reader's state: the option word, event kinds, problem
// codes, limits and the TagReaderState record that the client provides
// zero-filled and every part of the reader works on.
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/text_stream.h"
#include "support/ustr.h"
#include "tags/item_records.h"
#include "data/link_record.h"
#include "tags/tag_attributes.h"

// Option word of an open.
typedef uint32_t TagReaderOptions;
enum : TagReaderOptions {
  TAGREAD_SMART_QUOTES = 0x1,
  TAGREAD_TAGS_ON = 0x2,
  TAGREAD_KEEP_CONTROL_CHARS = 0x4,
  TAGREAD_KEEP_ITEM_DEFAULTS = 0x8,
};

typedef int32_t TagEventKind;
enum : TagEventKind {
  TAGEVENT_NONE = 0,
  TAGEVENT_ERROR = 1,
  TAGEVENT_START = 2,
  TAGEVENT_TEXT = 3,
  TAGEVENT_END_PARA_STYLE_DEF = 4,
  TAGEVENT_PARA_STYLE = 5,
  TAGEVENT_END_CHAR_STYLE_DEF = 6,
  TAGEVENT_CHAR_STYLE = 7,
  TAGEVENT_END_C_DEF = 8,
  TAGEVENT_END_H_DEF = 9,
  TAGEVENT_TEXT_BOX = 10,
  TAGEVENT_TEXT_BOX_END = 11,
  TAGEVENT_ITEM = 12,
  TAGEVENT_GROUP = 13,
  TAGEVENT_NEW_PAGE = 14,
  TAGEVENT_FIRST_BASELINE = 15,
  TAGEVENT_DATA = 16,
  TAGEVENT_INDEX_OPEN = 17,
  TAGEVENT_INDEX_RANGE = 18,
  TAGEVENT_INDEX_POINT = 19,
  TAGEVENT_TABLE = 20,
  TAGEVENT_TABLE_END = 21,
  TAGEVENT_ROW = 22,
  TAGEVENT_ROW_END = 23,
  TAGEVENT_CELL = 24,
  TAGEVENT_CELL_END = 25,
  TAGEVENT_ANCHOR = 28,
  TAGEVENT_HYPERLINK_START = 29,
  TAGEVENT_HYPERLINK_END = 30,
  TAGEVENT_BOX_HYPERLINK = 31,
  TAGEVENT_END = 32,
};

// Problem n is shown with entry n of string list 29610.
typedef int32_t TagProblem;
enum : TagProblem {
  TAGPROBLEM_NONE = 0,
  TAGPROBLEM_MALFORMED_TAG = 1,
  TAGPROBLEM_NO_SUCH_TAG = 2,
  TAGPROBLEM_NO_SUCH_FONT = 3,
  TAGPROBLEM_MISSING_FONT = 4,
  TAGPROBLEM_NO_SUCH_COLOR = 5,
  TAGPROBLEM_NO_SUCH_STYLE = 6,
  TAGPROBLEM_NO_SUCH_HJ = 7,
  TAGPROBLEM_NO_SUCH_FRAME = 8,
  TAGPROBLEM_MALFORMED_NUMBER = 9,
  TAGPROBLEM_OUT_OF_RANGE = 10,
  TAGPROBLEM_TOO_MANY_TABS = 11,
  TAGPROBLEM_UNEXPECTED_END_OF_INPUT = 12,
  TAGPROBLEM_UNEXPECTED_END_OF_LINE = 13,
  TAGPROBLEM_BOX_NESTING = 14,
  TAGPROBLEM_TRANSLATION_MEMORY = 15,
  TAGPROBLEM_NO_TRANSLATION_FILE = 16,
  TAGPROBLEM_TRANSLATION_SOURCE_TOO_LONG = 17,
  TAGPROBLEM_TRANSLATION_TARGET_TOO_LONG = 18,
  TAGPROBLEM_NO_SUCH_MASTER_PAGE = 19,
  TAGPROBLEM_MALFORMED_DEFINITION = 20,
  TAGPROBLEM_NO_SUCH_BASED_ON = 21,
  TAGPROBLEM_MALFORMED_TAB_ALIGN = 22,
  TAGPROBLEM_MALFORMED_TAB_LEADER = 23,
  TAGPROBLEM_NO_SUCH_LINE_STYLE = 24,
  TAGPROBLEM_TOO_MANY_POPS = 25,
  TAGPROBLEM_STACK_MEMORY = 26,
  TAGPROBLEM_NO_SUCH_OPERATOR = 27,
  TAGPROBLEM_INTERNAL = 28,
  TAGPROBLEM_NO_SUCH_NEXT_STYLE = 29,
  TAGPROBLEM_NO_DEFAULT = 30,
  TAGPROBLEM_NESTED_MACRO = 31,
  TAGPROBLEM_NO_SUCH_MACRO = 32,
  TAGPROBLEM_MACRO_BODY_TOO_LONG = 33,
  TAGPROBLEM_MACRO_MEMORY = 34,
  TAGPROBLEM_BAD_MACRO_ARG_REF = 35,
  TAGPROBLEM_MACRO_EXPANSION_TOO_LONG = 36,
  TAGPROBLEM_NUMBER_TOO_LONG = 37,
  TAGPROBLEM_STRING_TOO_LONG = 38,
  TAGPROBLEM_ELEMENT_TOO_LONG = 39,
  TAGPROBLEM_SUB_ELEMENT_TOO_LONG = 40,
  TAGPROBLEM_STYLE_NAME_TOO_LONG = 41,
  TAGPROBLEM_MACRO_NAME_TOO_LONG = 42,
  TAGPROBLEM_HIDDEN_TEXT_MISMATCH = 43,
  TAGPROBLEM_PARA_TAG_IN_CHAR_STYLE = 45,
  TAGPROBLEM_NO_SUCH_BLEND = 46,
  TAGPROBLEM_BOX_END_MISMATCH = 47,
  TAGPROBLEM_TABLE_END_MISMATCH = 48,
  TAGPROBLEM_HYPERLINK_MISMATCH = 49,
};
constexpr int16_t kTagProblemStringList = 29610;

// How the stream's input ends: the current fill stops where the stream
// failed (bytes not valid in its encoding, a read error); then the failure
// was reported, once, as an unexpected end of input.
enum : int16_t { INPUT_FAILS_AHEAD = 1, INPUT_FAILED = 2 };

// Definition modes: the target of attribute tags.
enum : int32_t {
  TAGDEF_DOCUMENT = 0,
  TAGDEF_PARA_STYLE = 1,
  TAGDEF_CHAR_STYLE = 2,
  TAGDEF_C = 3,
  TAGDEF_H = 4,
  TAGDEF_REST_OF_LINE = 5,
};

// Scan states.
enum : int32_t {
  TAGSCAN_TAG = 0,
  TAGSCAN_PREFIX = 1,
  TAGSCAN_TEXT = 2,
};

// Table level flags.
enum : uint16_t {
  TABLELEVEL_ANCHORED = 0x1,
  TABLELEVEL_IN_CELL = 0x2,
  TABLELEVEL_TEXT_CELL = 0x4,
};

constexpr int32_t kTagRunSize = 256;
constexpr int32_t kTagTokenSize = 256;
constexpr int32_t kTagNameSize = 16;
constexpr int32_t kTagInputBufferSize = 4096;
constexpr int32_t kTranslationOutputSize = 16384;
constexpr int32_t kTranslationSourceMax = 4096;
constexpr int32_t kTranslationTargetMax = 16384;
constexpr int32_t kMacroExpansionSize = 8192;
constexpr int32_t kMacroBodyMax = 4096;
constexpr int32_t kTagDataMax = 2047;
constexpr int32_t kTableLevels = 8;
// Text boxes nest at most this deep.
constexpr int32_t kTextBoxNestingMax = 32;
constexpr int32_t kBitmapFrameListMax = 256;
// Both stacks stop here: deeper nesting is a problem, never a wrapped count.
constexpr int16_t kTagStackLimit = 1024;
// Paragraph lists and object tags: a rule record, the group list, the
// host's full index entry record (what the writer reads back).
constexpr int32_t kTagRuleSize = 44;
constexpr int32_t kTagGroupMax = 100;
constexpr int32_t kTagIndexRecordSize = kIndexReadRecordSize;  // host 6 keeps 8-bit texts

struct TagReaderState;

// Resolves the name of a support file (a translation file) written in a
// tag: 0 when outSpec names an existing file.
typedef int16_t (*TagFileResolver)(FileSpec* outSpec, const char* name, TagReaderState* state);

// Where the scan loop hands over at "<" and "@". Without a tag parser a tag
// is skipped to its ">"; without a prefix parser "@" is text.
typedef void (*TagParseFunction)(TagReaderState* state);
// 1 when the prefix was taken, 0 when it declined (the scan loop then
// restores the input read since the "@").
typedef int16_t (*TagPrefixFunction)(TagReaderState* state);
// Finishing a style event whose name the document lacked, when the client
// resumes after it (the parsers install these with themselves).
typedef void (*TagFinishFunction)(TagReaderState* state);

struct AttributeStackEntry {
  CharAttributes charAttrs;
  ParaAttributes paraAttrs;
  TabList tabs;  // its handle is owned by the entry
};

struct BoxContextEntry {
  int16_t attributeBase;
  int32_t paraStyleId;
  int32_t charStyleId;
  ParaStyleRecord paraStyleDef;  // its tab handle owned by the entry
  CharStyleRecord charStyleDef;
  int32_t definitionMode;
  TagEventKind endEvent;
};

// A host handle of entries with a 16-bit top (-1 empty) and capacity.
struct TagStack {
  HostHandle entries;
  int16_t top;
  int16_t capacity;
};

// The input position that SaveInputState keeps. The buffers are copied only
// when the reader is about to overwrite one while the save stands, so a
// save costs a few words however often the text asks for one.
struct SavedInputState {
  int16_t valid;
  int16_t inputCopied, translationCopied, expansionCopied;
  int32_t inputFill, inputPos, inputCount, inputCarry, runningPos;
  int32_t translationPos, translationCount;
  int16_t translationActive;
  int32_t expansionLength, expansionPos, expansionCount, expansionSavedCount;
  int16_t expanding;
  int16_t streamMoved;  // a refill or a switch moved the stream since
  int32_t streamPos;
  OSErr streamError;
  TextEncoding streamEncoding;
  uint8_t streamDetectPending, streamDetected;
  int16_t inputEnded;
  UChar* inputUnits;        // kTagInputBufferSize units (with the offsets)
  int32_t* inputOffsets;
  UChar* translationUnits;  // kTranslationOutputSize
  UChar* expansionUnits;    // kMacroExpansionSize, then the marks
  uint8_t* expansionMarks;
};

struct TagReaderState {
  // Session.
  HostDocument document;
  Fixed tagsVersion;
  int32_t tagsEncoding;
  TagFileResolver resolver;
  TagParseFunction parseTag;
  TagPrefixFunction parsePrefix;
  TagFinishFunction finishParaStyle, finishCharStyle;
  int16_t tagsOn, keepControlChars, keepItemDefaults, smartQuotes;
  UChar quoteOpen, quoteClose;

  // Events.
  TagEventKind pending, deferred;
  TagProblem problem;
  char tagName[kTagNameSize];
  int16_t subPosition;

  // Text run.
  UChar run[kTagRunSize];
  int16_t runLength;
  int16_t runEndsLine;
  int32_t previousChar;

  // Current attributes.
  CharAttributes charAttrs;
  ParaAttributes paraAttrs;
  int32_t paraStyleId, charStyleId;
  TabList tabs;

  // Style-sheet records: being named or defined, and in force.
  ParaStyleRecord paraStyleDef;
  CharStyleRecord charStyleDef;
  ParaStyleRecord paraStyle;
  CharStyleRecord charStyle;
  CharAttributes paraStyleCharAttrs;

  // Scan.
  int32_t scanState;
  int32_t definitionMode;
  UChar token[kTagTokenSize];
  int16_t quoted;

  // Input: the stream, the buffer and its segment, the translation output,
  // the macro expansion.
  TextStream stream;
  TextStream* streamRef;
  UChar input[kTagInputBufferSize];
  int32_t inputOffsets[kTagInputBufferSize];  // stream byte position of each unit
  int32_t inputFill;                          // units in the buffer
  int32_t inputPos, inputCount, inputCarry, runningPos;
  int16_t inputEnded;  // INPUT_FAILS_AHEAD or INPUT_FAILED, 0 while the stream reads
  UChar translationOut[kTranslationOutputSize];
  int32_t translationPos, translationCount;
  int16_t translationActive;
  UChar expansion[kMacroExpansionSize];
  uint8_t expansionMarks[kMacroExpansionSize];
  int32_t expansionLength, expansionPos, expansionCount, expansionSavedCount;
  int16_t expanding;

  // Translations.
  HostHandle translations;
  int32_t firstTranslation;
  int32_t translationFree;
  uint8_t firstCharMap[256];
  void* pairRecord;

  // Macros.
  HostHandle macros;
  int32_t firstMacro;
  int32_t macroFree;

  SavedInputState saved;

  // Items and tables: what the event sequencer reads of them.
  int16_t itemAnchored;
  int16_t itemContentKind;  // 3 for a text cell
  Fixed followingOffset[2];
  uint16_t tableLevels[kTableLevels];
  int32_t tableDepth;
  ItemSpec itemSpec;
  TableSpec tableSpec;
  RowSpec rowSpec;
  CellSpec cellSpec;
  // The host's bitmap frames by number (their resource ids / 256, sorted),
  // kept while the document window stays the same.
  uint8_t frameIds[kBitmapFrameListMax];
  int16_t frameCount;
  int16_t frameListValid;
  int32_t frameWindow;

  // Objects carried by events.
  UChar anchorName[kTagRunSize];
  int16_t hyperlinkOpen, indexOpen, linkMarkerOpen;
  int16_t dataFlag;
  FourCharCode dataType;
  int32_t dataLength;
  uint8_t data[kTagDataMax];
  int16_t masterPageIndex, masterPageF, masterPageP;
  uint8_t indexEntry[kIndexEntrySize];  // the host's index entry record
  HostHandle openTypeFeatures;

  // Paragraph lists and object tags: the working copies each list tag
  // rebuilds at its start, and what the object tags leave for the client.
  TabList workTabs;  // owns its handle only while a "*t" list is read
  ParaAttributes workPara;
  int16_t ruleSwitch;
  uint8_t workRule[kTagRuleSize];
  int16_t offsetActive, offsetBare, offsetLock;  // the offset itself: followingOffset
  Fixed workOffset[2];
  int16_t groupCount;
  int16_t groupList[kTagGroupMax];
  UChar macroName[kTagTokenSize];
  UChar macroSeparator;
  UChar macroBody[kMacroBodyMax];
  int32_t macroBodyLength;
  int16_t dataAnchor;
  int32_t featureCapacity, listedFeatures, baseFeatures;  // -1: no base loaded
  LinkRecord linkWork;
  int16_t hyperlinkPage;  // -1 when none
  UChar hyperlinkTarget[kTagRunSize];
  int32_t indexLevelShift;
  uint8_t indexRecord[kTagIndexRecordSize];

  // One character with the no-break bit: the record it was set in.
  int16_t oneCharNoBreak;
  uint8_t* noBreakRecord;

  TagStack attributeStack;
  int16_t attributeBase;
  TagStack contextStack;

  // What was last applied to host text; the client clears the flags.
  CharAttributes appliedChar;
  int32_t appliedCharStyleId;
  ParaAttributes appliedPara;
  int32_t appliedParaStyleId;
  TabList appliedTabs;
  int16_t appliedCharValid, appliedParaValid;

  // What the text read before the first nested reset (the initialization
  // file) set up; every later nested reset returns to it, so no field value
  // changes how the following ones are read.
  int16_t baselineKept;
  Fixed baselineVersion;
  int32_t baselineEncoding;
  HostHandle baselineTranslations;  // a copy of the list, 0 when it had none
  int32_t baselineFirstTranslation, baselineTranslationFree;
  uint8_t baselineCharMap[256];
  int16_t translationsChanged;
  int32_t baselineFirstMacro, baselineMacroUsed;
};

// Keeps the problem for the client; the event sequence goes on.
inline void SetTagProblem(TagReaderState* state, TagProblem problem) { state->problem = problem; }
// The first problem of an item is the one reported.
inline void SetTagProblemOnce(TagReaderState* state, TagProblem problem) {
  if (state->problem == TAGPROBLEM_NONE) state->problem = problem;
}
