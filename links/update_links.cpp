// One update step per box: which boxes take part, the box link or the
// selection links of a story (found marker by marker, positions moved over
// every replacement), each field result as its message and level, and the
// items anchored in the text; the re-key step of one link.
#include "links/update_walkers.h"

#include <cassert>

#include "data/data_descriptor.h"
#include "data/data_descriptor_record.h"
#include "data/data_source.h"
#include "data/snapshot_source.h"  // the size of a field error text
#include "links/field_text.h"
#include "links/global_fields.h"
#include "links/key_resolution.h"
#include "links/link_codes.h"
#include "links/link_settings.h"
#include "links/link_storage.h"
#include "links/picture_links.h"
#include "links/update_session.h"
#include "support/document_helpers.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

// The text positions an anchored item takes in the host's stories.
constexpr int32_t kAnchoredItemExtent = 3;
constexpr FourCharCode kAnchoredItemMarker = 1;
constexpr int32_t kNewKeyShownUnits = 32;
constexpr int16_t kDefaultValueSlot = 1;

// What one link is, for the operations' filters.
struct LinkFacts {
  int16_t fieldIndex;
  bool global;
  bool usesDescriptor;
};

LinkFacts FactsOf(const LinkRecord* link, const DataDescriptor* descriptor) {
  LinkFacts facts;
  facts.fieldIndex = FindFieldIndex(descriptor, link->fieldName);
  facts.global = facts.fieldIndex >= 0 && (descriptor->fields[facts.fieldIndex].flagsB & FIELDB_GLOBAL);
  facts.usesDescriptor = descriptor && LinkUsesDataDescriptor(link->dataDescriptorName, descriptor);
  return facts;
}

bool HasGlobals(const DataDescriptor* descriptor) {
  return descriptor && descriptor->modifiers.globalFieldCount > 0;
}
bool HasSequences(const DataDescriptor* descriptor) {
  return descriptor && descriptor->modifiers.sequenceFieldCount > 0;
}

// The spread and page number of a page record.
struct PagePlace {
  int16_t spread;
  int16_t page;
};

PagePlace PlaceOfPageInfo(const uint8_t* info) {
  return {RecGetI16(info, PAGEINFO_SPREAD), RecGetI16(info, PAGEINFO_NUMBER)};
}

PagePlace BoxPlace(HostItem box) {
  uint8_t info[kPageInfoSize] = {};
  if (HostGetBoxPage(box, 0, info) != 0) return {0, 0};
  return PlaceOfPageInfo(info);
}

// Text that no box shows has no page of its own: the box's then.
PagePlace OffsetPlace(HostStory story, int32_t offset, HostItem box) {
  uint8_t info[kPageInfoSize] = {};
  HostItem shownIn = 0;
  if (!GetTextOffsetPage(info, story, offset, &shownIn)) return BoxPlace(box);
  return PlaceOfPageInfo(info);
}

// ---- messages ---------------------------------------------------------------

// A message about a link: "xxxxd" its words, "xxxxdds" with the error's
// number and text, "xxxxds" with its text alone.
void LogLinkMessage(SessionLog* log, HostItem box, int32_t level, int32_t position, int16_t entry,
                    const char* kinds, const LinkRecord* link, const DataDescriptor* descriptor,
                    int32_t errorNumber, const char* errorText) {
  UChar map[kMapNameUnits] = {};
  if (descriptor) GetCurrentMapName(descriptor, map);
  const char* text = errorText ? errorText : "";
  if (kinds[5] == 's')
    LogMessage(log, box, level, position, entry, kinds,
               {link->dataDescriptorName, map, link->key, link->fieldName, link->subFieldIndex, text});
  else
    LogMessage(log, box, level, position, entry, kinds,
               {link->dataDescriptorName, map, link->key, link->fieldName, link->subFieldIndex, errorNumber, text});
}

void LogOutOfMemory(SessionLog* log, HostItem box, int32_t position) {
  LogMessage(log, box, LOGLEVEL_FATAL_ERROR, position, UPDMSG_OUT_OF_MEMORY, "");
}

enum FieldAction { FIELD_INSERT, FIELD_PASS, FIELD_STOP };

// What a field result does: its message's level (0 none) and argument
// kinds, and whether the value is taken, the link passed over or the walk
// stopped. A code without a row is passed over silently.
struct ResultRow {
  int16_t code;
  int32_t level;
  const char* kinds;
  FieldAction action;
};

constexpr ResultRow kGetResults[] = {
    {GFWK_OK, 0, "", FIELD_INSERT},
    {GFWK_NOSUCHFIELD, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {GFWK_NOTREPEATING, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {GFWK_ISREPEATING, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {GFWK_KEYNOTFOUND, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},  // then the default, when there is one
    {GFWK_INDIRKEYTOOLONG, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {GFWK_DIFILEFAILURE, LOGLEVEL_FATAL_ERROR, "xxxxdds", FIELD_STOP},
    {GFWK_DATAFILEFAILURE, LOGLEVEL_FATAL_ERROR, "xxxxdds", FIELD_STOP},
    {GFWK_ONLINEERRNUM, LOGLEVEL_ERROR, "xxxxdds", FIELD_PASS},
    {GFWK_ONLINEERR, LOGLEVEL_ERROR, "xxxxds", FIELD_PASS},
};

constexpr ResultRow kSetResults[] = {
    {SFWK_OK, 0, "", FIELD_INSERT},
    {SFWK_UNCHANGED, 0, "", FIELD_INSERT},
    {SFWK_NOTUPDATEABLE, LOGLEVEL_FATAL_ERROR, "", FIELD_STOP},
    {SFWK_NOMEM, LOGLEVEL_FATAL_ERROR, "", FIELD_STOP},
    {SFWK_MULTIPLEVALUES, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_NOSUCHFIELD, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_NOSUBFIELDS, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_NOTREPEATING, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_ISREPEATING, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_KEYNOTFOUND, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_NOINDIRSOURCE, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_INDIRKEYTOOLONG, LOGLEVEL_ERROR, "xxxxd", FIELD_PASS},
    {SFWK_DIFILEFAILURE, LOGLEVEL_FATAL_ERROR, "xxxxdds", FIELD_STOP},
    {SFWK_DATAFILEFAILURE, LOGLEVEL_FATAL_ERROR, "xxxxdds", FIELD_STOP},
    {SFWK_ONLINEERRNUM, LOGLEVEL_ERROR, "xxxxdds", FIELD_PASS},
    {SFWK_ONLINEERR, LOGLEVEL_ERROR, "xxxxds", FIELD_PASS},
};

// Logs a result's message (entry base + code) and says what it does.
template <size_t N>
FieldAction TakeResult(const ResultRow (&rows)[N], int16_t base, int16_t code, HostItem box, int32_t position,
                       const LinkRecord* link, const DataDescriptor* descriptor, int32_t errorNumber,
                       const char* errorText, SessionLog* log) {
  for (const ResultRow& row : rows) {
    if (row.code != code) continue;
    if (row.level) {
      int16_t entry = (int16_t)(base + code);
      if (row.kinds[0])
        LogLinkMessage(log, box, row.level, position, entry, row.kinds, link, descriptor, errorNumber, errorText);
      else
        LogMessage(log, box, row.level, position, entry, "");
    }
    return row.action;
  }
  return FIELD_PASS;
}

// A result of get field with key as its message. A missing key's message
// carries its own position, and the field's default then replaces *ioValue
// with *outDefault set.
FieldAction TakeGetResult(int16_t code, int32_t flags, HostItem box, int32_t position, int32_t missingPosition,
                          const LinkRecord* link, const LinkFacts& facts, const DataDescriptor* descriptor,
                          int32_t errorNumber, const char* errorText, FieldValue* ioValue, int16_t* outDefault,
                          SessionLog* log) {
  *outDefault = 0;
  if (code == GFWK_NOMEM) {
    // A value that could not be had for want of memory is no value to skip:
    // the rest of the walk would fail the same way.
    LogOutOfMemory(log, box, position);
    return FIELD_STOP;
  }
  if (code != GFWK_KEYNOTFOUND)
    return TakeResult(kGetResults, UPDMSG_GET_BASE, code, box, position, link, descriptor, errorNumber, errorText,
                      log);
  if (flags & UPDATE_FLAG_MISSING_KEYS_OK) return FIELD_PASS;
  (void)TakeResult(kGetResults, UPDMSG_GET_BASE, code, box, missingPosition, link, descriptor, errorNumber,
                   errorText, log);  // passed over unless the field has a default
  if (!GetFieldDefaultValue(descriptor, facts.fieldIndex, kDefaultValueSlot, ioValue)) return FIELD_PASS;
  *outDefault = 1;
  return FIELD_INSERT;
}

// A result of set field with key as its message; FIELD_INSERT means the
// record took the value (changed or not).
FieldAction TakeSetResult(int16_t code, HostItem box, int32_t position, const LinkRecord* link,
                          const DataDescriptor* descriptor, int32_t errorNumber, const char* errorText,
                          SessionLog* log) {
  return TakeResult(kSetResults, UPDMSG_SET_BASE, code, box, position, link, descriptor, errorNumber, errorText, log);
}

// ---- the shared halves of box and selection links ---------------------------

// The field's value for the link from the source, or its default: what to
// do with it (its message logged).
FieldAction FetchLinkValue(const LinkRecord* link, const LinkFacts& facts, int32_t flags, HostItem box,
                           int32_t position, int32_t missingPosition, DataSource* source,
                           const DataDescriptor* descriptor, FieldValue* outValue, int16_t* outDefault,
                           SessionLog* log) {
  int32_t errorNumber = 0;
  char errorText[kErrorTextBytes] = {};
  int16_t code = GetFieldWithKey(outValue, &errorNumber, errorText, link->key, link->fieldName, link->subFieldIndex,
                                 source, descriptor);
  return TakeGetResult(code, flags, box, position, missingPosition, link, facts, descriptor, errorNumber, errorText,
                       outValue, outDefault, log);
}

// A value's units, held still while they are inserted.
const UChar* LockValue(const FieldValue& value) {
  static const UChar kEmpty[1] = {0};
  return value.text ? (const UChar*)HostLockHandle(value.text) + value.start : kEmpty;
}
void UnlockValue(const FieldValue& value) {
  if (value.text) HostUnlockHandle(value.text);
}

// Writes the value taken from the document ([position, end) of the box's
// story, or the whole box) to its record, then the record's global and
// sequence fields. 1 go on, 0 stop.
int16_t WriteLinkValue(const LinkRecord* link, HostItem box, int32_t position, int32_t end, PagePlace place,
                       int32_t flags, DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                       UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  int32_t messagePosition = position < 0 ? -1 : position;
  int32_t errorNumber = 0;
  char errorText[kErrorTextBytes] = {};
  int16_t code = SetFieldWithKey(&errorNumber, errorText, &session->value, link->key, link->fieldName,
                                 link->subFieldIndex, source, destination, descriptor,
                                 (flags & UPDATE_FLAG_CREATE_RECORDS) != 0);
  FieldAction action = TakeSetResult(code, box, messagePosition, link, descriptor, errorNumber, errorText, log);
  if (action == FIELD_STOP) return 0;
  if (action == FIELD_PASS) return 1;
  if (HasGlobals(descriptor) &&
      !WriteGlobalFieldsForKey(place.spread, place.page, link->key, box, position, end, source, destination, log,
                               session, descriptor))
    return 0;
  if (HostIsTextBox(box) && HasSequences(descriptor))
    return WriteSequenceFields(link->key, box, position, end, source, destination, log,
                               linkCount ? *linkCount : 0, session, descriptor);
  return 1;
}

void CountLink(int32_t* linkCount) {
  if (linkCount) (*linkCount)++;
}

// The value of the field as the current text of [start, end): the session's
// value; 0 after a fatal message.
int16_t ExtractValue(const LinkRecord* link, HostItem box, HostStory story, int32_t start, int32_t end,
                     DataDescriptor* descriptor, UpdateSession* session, SessionLog* log) {
  if (HostIsPictureBox(box)) {
    int16_t result = ExtractPicturePath(session->value.text, box, &session->value);
    // The path may have grown the value's text past what the session knew.
    int32_t units = HostGetHandleSize(session->value.text) / (int32_t)sizeof(UChar);
    if (units > session->valueCapacity) session->valueCapacity = units;
    return result;
  }
  return ExtractLinkedText(link, box, story, start, end, descriptor, log, session);
}

struct StoryView {
  HostStory story;
  int32_t selStart;
  int32_t selEnd;
  int32_t length;
};

bool ReadStory(HostItem box, StoryView* out) {
  *out = StoryView{};
  return HostGetBoxStory(box, &out->story, &out->selStart, &out->selEnd, &out->length) == 0 && out->story;
}

int32_t StoryLength(HostItem box) {
  StoryView view;
  return ReadStory(box, &view) ? view.length : 0;
}

// Makes the box current with an insertion point at the story's start, so
// the host's text operations act on it.
void FocusBox(HostItem box, HostStory story) {
  if (HostGetCurrentBox() != box) HostSetCurrentBox(box);
  (void)HostSetTextSelection(story, 0, 0, 1);  // [0, 0) lies in every story
}

void RestoreSelection(const StoryView& view) {
  HostUpdateTextLayout(0);
  (void)HostSetTextSelection(view.story, view.selStart, view.selEnd, 0);  // clamped to the story by the caller
}

// What the picture import borrows from the session and the link.
PictureLookupContext PictureContextOf(UpdateSession* session, const LinkRecord* link) {
  bool saved = false;
  for (size_t k = 0; k < sizeof(session->documentFile) && !saved; k++)
    saved = ((const uint8_t*)&session->documentFile)[k] != 0;
  return {session->pictureFile, saved ? &session->documentFile : nullptr, link->key, session->pictureFolders};
}

// ---- box links ---------------------------------------------------------------

int16_t UpdateBoxLink(HostItem box, LinkRecord* link, const UChar* keyFilter, int32_t op, int32_t flags,
                      DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                      UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  LinkFacts facts = FactsOf(link, descriptor);
  if (!ApplyKeyPrefix(link, descriptor)) return 1;
  bool text = HostIsTextBox(box);

  switch (op) {
    case UPDATE_OP_CHANGE_MARKS: {
      if ((flags & UPDATE_FLAG_CURRENT_DD_ONLY) && !facts.usesDescriptor) return 1;
      if (!text) return 1;
      HostSetCurrentBox(box);
      StoryView view;
      if (!ReadStory(box, &view)) return 1;
      FocusBox(box, view.story);
      int16_t result = ApplyChangeMarks(box, view.story, 0, view.length, (int16_t)(flags & UPDATE_FLAG_MARKS_ON),
                                        session, log);
      RestoreSelection(view);
      return result;
    }
    case UPDATE_OP_COLLECT_GLOBALS: {
      if (!facts.usesDescriptor || !facts.global) return 1;
      StoryView view{};
      if (text && !ReadStory(box, &view)) return 1;
      if (!ExtractValue(link, box, view.story, 0, view.length, descriptor, session, log)) return 0;
      PagePlace place = BoxPlace(box);
      return RecordGlobalFieldValue(place.spread, place.page, box, descriptor, log, facts.fieldIndex, session);
    }
    case UPDATE_OP_DATA_FROM_DOC: {
      if (!facts.usesDescriptor || facts.global) return 1;
      if (keyFilter && !KeyMatchesFilter(link->key, keyFilter)) return 1;
      CountLink(linkCount);
      StoryView view{};
      if (text && !ReadStory(box, &view)) return 1;
      if (!ExtractValue(link, box, view.story, 0, view.length, descriptor, session, log)) return 0;
      return WriteLinkValue(link, box, -1, -1, BoxPlace(box), flags, descriptor, source, destination, session, log,
                            linkCount);
    }
    case UPDATE_OP_REKEY: {
      if (link->keySource != KEY_FROM_LINK || facts.global) return 1;
      int16_t changed = 0;
      int16_t result = UpdateLinkKey(&changed, flags, box, -1, -1, source, log, descriptor, link);
      if (result != 1 || !changed) return result;
      CountLink(linkCount);
      if (!WriteBoxLink(link, 0, box)) {
        LogMessage(log, box, LOGLEVEL_FATAL_ERROR, -1, UPDMSG_REKEY_WRITE, "");
        return 0;
      }
      return 1;
    }
    case UPDATE_OP_DOC_FROM_DATA: {
      if (!facts.usesDescriptor || facts.global || link->keySource == KEY_FROM_CONTENTS) return 1;
      if (keyFilter && !KeyMatchesFilter(link->key, keyFilter)) return 1;
      CountLink(linkCount);
      FieldValue value{};
      int16_t isDefault = 0;
      FieldAction action = FetchLinkValue(link, facts, flags, box, -1, -1, source, descriptor, &value, &isDefault, log);
      if (action != FIELD_INSERT) return action == FIELD_STOP ? 0 : 1;
      HostSetCurrentBox(box);
      const UChar* units = LockValue(value);
      int16_t result = 1;
      if (text) {
        StoryView view;
        if (ReadStory(box, &view)) {
          FocusBox(box, view.story);
          int32_t change = 0, newEnd = view.length;
          result = InsertFieldText(box, view.story, 0, &newEnd, units, value.length, isDefault, link, 0, &change,
                                   descriptor, session, log);
          int32_t after = StoryLength(box);
          AdjustRangeAfterEdit(&view.selStart, &view.selEnd, after, 0, view.length, after, change);
          if (result == 1 && gLinkSettings.changeMarksOnUpdate)
            result = ApplyChangeMarks(box, view.story, 0, after, (int16_t)(gLinkSettings.changeMarksOff == 0),
                                      session, log);
          RestoreSelection(view);
        }
      } else {
        PictureLookupContext context = PictureContextOf(session, link);
        result = ImportLinkedPicture(box, units, value.length, isDefault != 0, link, descriptor, &context, log);
      }
      UnlockValue(value);
      return result;
    }
    default:
      return 1;
  }
}

// ---- selection links ----------------------------------------------------------

// A walk over the selection links of one story: positions that move with
// each replacement and the selection carried over them.
struct StoryWalk {
  HostItem box;
  StoryView view;      // the selection as adjusted so far
  int32_t rangeEnd;    // moves with the text
  bool changed;        // the text was replaced
  bool focused;        // the selection was moved to the story's start
  bool onePage;        // the box is a whole chain: one page for every link
  PagePlace boxPlace;
};

// Where a link lies: S its start marker, E its end marker, R after its code.
struct LinkPlace {
  int32_t s, e, r;
};

enum FindResult { FOUND_LINK, FOUND_MALFORMED, FOUND_NONE };

bool HasMarkerBetween(HostStory story, FourCharCode kind, int32_t from, int32_t limit) {
  if (from >= limit) return false;
  int32_t p = from;
  return FindTextMarker(story, &p, 1, kind, nullptr, limit);
}

// The next link from pos; a malformed one reports its marker's position in
// *outMarker and the search goes on after it.
FindResult FindNextLink(HostStory story, int32_t pos, int32_t rangeEnd, int32_t length, LinkPlace* out,
                        int32_t* outMarker) {
  int32_t s = pos;
  if (pos < rangeEnd && FindTextMarker(story, &s, 1, MARKER_LINK_START, nullptr, rangeEnd)) {
    int32_t e = s + 1;
    // A second start before the end would pair two links' markers.
    if (!FindTextMarker(story, &e, 1, MARKER_LINK_END, nullptr, length) ||
        HasMarkerBetween(story, MARKER_LINK_START, s + 1, e)) {
      *outMarker = s;
      return FOUND_MALFORMED;
    }
    out->s = s;
    out->e = e;
  } else {
    int32_t e = pos;
    if (pos >= rangeEnd || !FindTextMarker(story, &e, 1, MARKER_LINK_END, nullptr, rangeEnd)) return FOUND_NONE;
    s = e;
    if (!FindTextMarker(story, &s, 0, MARKER_LINK_START, nullptr, 0) ||
        HasMarkerBetween(story, MARKER_LINK_END, s + 1, e)) {
      *outMarker = e;
      return FOUND_MALFORMED;
    }
    out->s = s;
    out->e = e;
  }
  out->r = GetTextMarkerValue(story, out->e + 1, 1, 8);
  if (out->r < 0) {
    *outMarker = out->e;
    return FOUND_MALFORMED;
  }
  return FOUND_LINK;
}

void Focus(StoryWalk* walk) {
  if (walk->focused && HostGetCurrentBox() == walk->box) return;
  FocusBox(walk->box, walk->view.story);
  walk->focused = true;
}

// After [s+1, e) was replaced by text ending at newEnd: the link's code
// end, the range end and the selection follow the story's new length.
void FollowEdit(StoryWalk* walk, LinkPlace* link, int32_t newEnd, int32_t change) {
  int32_t before = walk->view.length;
  int32_t after = StoryLength(walk->box);
  int32_t delta = after - before;
  int32_t oldEnd = link->e;
  link->e = newEnd;
  link->r += delta;
  walk->rangeEnd += delta;
  walk->view.length = after;
  AdjustRangeAfterEdit(&walk->view.selStart, &walk->view.selEnd, link->e, link->s + 1, oldEnd, after, change);
  walk->changed = true;
}

PagePlace LinkPagePlace(const StoryWalk& walk, int32_t position) {
  return walk.onePage ? walk.boxPlace : OffsetPlace(walk.view.story, position, walk.box);
}

int16_t UpdateTextLink(StoryWalk* walk, LinkPlace* place, LinkRecord* link, const UChar* keyFilter, int32_t op,
                       int32_t flags, DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                       UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  LinkFacts facts = FactsOf(link, descriptor);
  HostItem box = walk->box;
  HostStory story = walk->view.story;
  int32_t position = place->s + 1;

  switch (op) {
    case UPDATE_OP_CHANGE_MARKS:
      if ((flags & UPDATE_FLAG_CURRENT_DD_ONLY) && !facts.usesDescriptor) return 1;
      Focus(walk);
      return ApplyChangeMarks(box, story, position, place->e, (int16_t)(flags & UPDATE_FLAG_MARKS_ON), session, log);

    case UPDATE_OP_COLLECT_GLOBALS: {
      if (!facts.usesDescriptor || !facts.global) return 1;
      if (!ExtractLinkedText(link, box, story, position, place->e, descriptor, log, session)) return 0;
      PagePlace at = LinkPagePlace(*walk, position);
      return RecordGlobalFieldValue(at.spread, at.page, box, descriptor, log, facts.fieldIndex, session);
    }

    case UPDATE_OP_DATA_FROM_DOC: {
      if (!facts.usesDescriptor || facts.global) return 1;
      if (keyFilter && !KeyMatchesFilter(link->key, keyFilter)) return 1;
      CountLink(linkCount);
      (void)ResolveLinkKey(link, box, 1, 0, place->s, place->e);  // whose key it is does not matter here
      if (!ApplyKeyPrefix(link, descriptor)) return 1;
      if (!ExtractLinkedText(link, box, story, position, place->e, descriptor, log, session)) return 0;
      return WriteLinkValue(link, box, position, place->e, LinkPagePlace(*walk, position), flags, descriptor, source,
                            destination, session, log, linkCount);
    }

    case UPDATE_OP_REKEY: {
      if (link->keySource != KEY_FROM_LINK || facts.global) return 1;
      int16_t changed = 0;
      if (!UpdateLinkKey(&changed, flags, box, position, place->e, source, log, descriptor, link)) return 0;
      if (!changed) return 1;
      CountLink(linkCount);
      Focus(walk);
      int32_t s = place->s, r = place->r, change = 0;
      int32_t before = walk->view.length;
      if (!WriteTextLinkMarkers(story, &s, &r, link, descriptor, &change)) {
        LogMessage(log, box, LOGLEVEL_FATAL_ERROR, position, UPDMSG_REKEY_WRITE, "");
        return 0;
      }
      // The code's length changed, and maybe the spacers: find the end again.
      int32_t oldEnd = place->e;
      int32_t after = StoryLength(box);
      int32_t e = s + 1;
      if (!FindTextMarker(story, &e, 1, MARKER_LINK_END, nullptr, after)) e = oldEnd;
      walk->rangeEnd += after - before;
      walk->view.length = after;
      AdjustRangeAfterEdit(&walk->view.selStart, &walk->view.selEnd, e, s + 1, oldEnd, after, change);
      walk->changed = true;
      *place = {s, e, r};
      return 1;
    }

    case UPDATE_OP_DOC_FROM_DATA: {
      if (!facts.usesDescriptor || facts.global || link->keySource == KEY_FROM_CONTENTS) return 1;
      if (keyFilter && !KeyMatchesFilter(link->key, keyFilter)) return 1;
      CountLink(linkCount);
      (void)ResolveLinkKey(link, box, 1, 0, place->s, place->e);  // the key is what counts, not its source
      if (!ApplyKeyPrefix(link, descriptor)) return 1;
      FieldValue value{};
      int16_t isDefault = 0;
      FieldAction action = FetchLinkValue(link, facts, flags, box, position, place->e + 1, source, descriptor, &value,
                                          &isDefault, log);
      if (action != FIELD_INSERT) return action == FIELD_STOP ? 0 : 1;
      Focus(walk);
      const UChar* units = LockValue(value);
      int32_t change = 0, newEnd = place->e;
      int16_t result = InsertFieldText(box, story, position, &newEnd, units, value.length, isDefault, link, 1,
                                       &change, descriptor, session, log);
      UnlockValue(value);
      FollowEdit(walk, place, newEnd, change);
      if (result != 1) return 0;
      if (gLinkSettings.changeMarksOnUpdate)
        return ApplyChangeMarks(box, story, position, place->e, (int16_t)(gLinkSettings.changeMarksOff == 0),
                                session, log);
      return 1;
    }
    default:
      return 1;
  }
}

// The items anchored in [from, limit) of the story, each walked as the
// walk's own; a table's cells and a group's members as in their walks.
int16_t UpdateAnchoredItems(HostStory story, int32_t from, int32_t limit, const UChar* keyFilter, int32_t op,
                            int32_t flags, DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                            UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  for (int32_t p = from; p < limit;) {
    if (!FindTextMarker(story, &p, 1, kAnchoredItemMarker, nullptr, limit)) break;
    HostItem item = 0;
    if (HostGetAnchoredBox(story, p, &item) == 0 && item) {
      int16_t result;
      if (HostIsTableBox(item))
        result = UpdateTableCells(item, op, flags, descriptor, source, destination, session, log, linkCount);
      else if (HostIsGroup(item))
        result = UpdateGroupItems(item, op, flags, descriptor, source, destination, session, log, linkCount);
      else
        result = UpdateBoxLinks(item, -1, -1, keyFilter, op, flags, 0, descriptor, source, destination, session, log,
                                linkCount);
      if (!result) return 0;
    }
    p += kAnchoredItemExtent;
  }
  return 1;
}

int16_t UpdateSelectionLinks(HostItem box, int32_t start, int32_t end, const UChar* keyFilter, int32_t op,
                             int32_t flags, int16_t explicitly, DataDescriptor* descriptor, DataSource* source,
                             DataSource* destination, UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  HostItem previous = HostGetPrevChainBox(box);
  if (!explicitly && previous) return 1;
  StoryWalk walk{};
  walk.box = box;
  if (!ReadStory(box, &walk.view)) return 1;
  int32_t length = walk.view.length;
  bool whole = start < 0;
  int32_t rangeStart = whole ? 0 : start > length ? length : start;
  walk.rangeEnd = whole ? length : end < rangeStart ? rangeStart : end > length ? length : end;
  if (HasGlobals(descriptor) && !previous && !HostGetNextChainBox(box)) {
    walk.onePage = true;
    walk.boxPlace = BoxPlace(box);
  }

  int16_t result = 1;
  for (int32_t pos = rangeStart; result == 1;) {
    LinkPlace place{};
    int32_t marker = 0;
    FindResult found = FindNextLink(walk.view.story, pos, walk.rangeEnd, walk.view.length, &place, &marker);
    if (found == FOUND_NONE) break;
    if (found == FOUND_MALFORMED) {
      LogMessage(log, box, LOGLEVEL_ERROR, marker, UPDMSG_MALFORMED_PARTIAL, "");
      pos = marker + 1;
      continue;
    }
    LinkRecord link;
    if (!ReadTextLinkRecord(&link, walk.view.story, place.e + 1, place.r)) {
      LogMessage(log, box, LOGLEVEL_ERROR, place.s + 1, UPDMSG_MALFORMED, "");
      pos = place.r;
      continue;
    }
    result = UpdateTextLink(&walk, &place, &link, keyFilter, op, flags, descriptor, source, destination, session,
                            log, linkCount);
    pos = place.r;
  }

  if (walk.changed || walk.focused) {
    StoryView now;
    if (ReadStory(box, &now)) walk.view.length = now.length;
    if (walk.view.selStart > walk.view.length) walk.view.selStart = walk.view.length;
    if (walk.view.selEnd > walk.view.length) walk.view.selEnd = walk.view.length;
    RestoreSelection(walk.view);
  }
  if (result != 1) return result;
  int32_t limit = whole ? walk.view.length : walk.rangeEnd;
  return UpdateAnchoredItems(walk.view.story, rangeStart, limit, keyFilter, op, flags, descriptor, source,
                             destination, session, log, linkCount);
}

}  // namespace

int16_t UpdateBoxLinks(HostItem box, int32_t start, int32_t end, const UChar* keyFilter, int32_t op, int32_t flags,
                       int16_t explicitly, DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                       UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  assert(session);
  bool text = HostIsTextBox(box) != 0;
  bool picture = !text && HostIsPictureBox(box) != 0;
  if (!text && !picture) return 1;
  if (!explicitly) {
    HostHandle skip = GetAttachedData(ATTACHED_OWNER_BOX, box, DATA_BOX_SKIP);
    if (skip) {
      HostDisposeHandle(skip);
      return 1;
    }
    if (picture && gLinkSettings.ignorePictures) return 1;
  }
  if (gLinkSettings.ignoreHiddenLayers && IsBoxHidden(box)) return 1;
  if ((op == UPDATE_OP_DOC_FROM_DATA || op == UPDATE_OP_REKEY) && IsBoxLayerFlagged(box)) return 1;

  LinkRecord link;
  int16_t keyFromOther = 0;
  if (ReadBoxLink(&link, &keyFromOther, 0, box, (int16_t)(op == UPDATE_OP_REKEY)))
    return UpdateBoxLink(box, &link, keyFilter, op, flags, descriptor, source, destination, session, log,
                         linkCount);
  if (!text) return 1;
  return UpdateSelectionLinks(box, start, end, keyFilter, op, flags, explicitly, descriptor, source, destination,
                              session, log, linkCount);
}

namespace {

// A failed look-up of the re-key step as its message; 0 stops the walk.
int16_t TakeRekeyLookup(int16_t code, int32_t flags, HostItem box, int32_t position, const LinkRecord* link,
                        const UChar* lookedUp, int32_t errorNumber, const char* errorText, SessionLog* log) {
  int16_t entry = (int16_t)(UPDMSG_REKEY_BASE + code);
  switch (code) {
    case GFWK_KEYNOTFOUND:
      if (flags & UPDATE_FLAG_MISSING_KEYS_OK) return 1;
      [[fallthrough]];
    case GFWK_NOSUCHFIELD:
    case GFWK_NOTREPEATING:
    case GFWK_ISREPEATING:
    case GFWK_NOTMAPPED:
    case GFWK_WRITEONLY:
    case GFWK_INDIRKEYTOOLONG:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxx", {link->key, lookedUp, link->fieldName});
      return 1;
    case GFWK_DIFILEFAILURE:
    case GFWK_DATAFILEFAILURE:
      LogMessage(log, box, LOGLEVEL_FATAL_ERROR, position, entry, "xxxds",
                 {link->key, lookedUp, link->fieldName, errorNumber, errorText});
      return 0;
    case GFWK_ONLINEERRNUM:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxxds",
                 {link->key, lookedUp, link->fieldName, errorNumber, errorText});
      return 1;
    case GFWK_ONLINEERR:
      LogMessage(log, box, LOGLEVEL_ERROR, position, entry, "xxxs", {link->key, lookedUp, link->fieldName, errorText});
      return 1;
    case GFWK_NOMEM:
      LogOutOfMemory(log, box, position);
      return 0;
    default:
      return 1;
  }
}

const UChar* FieldNameAt(const DataDescriptor* descriptor, int16_t index) {
  static const UChar kNone[1] = {0};
  if (!descriptor || index < 0 || index >= descriptor->fieldCount) return kNone;
  return descriptor->fields[index].name;
}

}  // namespace

int16_t UpdateLinkKey(int16_t* outChanged, int32_t flags, HostItem box, int32_t position, int32_t end,
                      DataSource* source, SessionLog* log, const DataDescriptor* descriptor, LinkRecord* link) {
  assert(outChanged && link);
  *outChanged = 0;
  int32_t messagePosition = position < 0 ? -1 : position;
  const UChar* checkField = FieldNameAt(descriptor, descriptor ? descriptor->keyUpdateFields[0] : -1);
  const UChar* newKeyField = FieldNameAt(descriptor, descriptor ? descriptor->keyUpdateFields[1] : -1);
  int32_t errorNumber = 0;
  char errorText[kErrorTextBytes] = {};

  FieldValue value{};
  int16_t code = GetFieldWithKey(&value, &errorNumber, errorText, link->key, checkField, 0, source, descriptor);
  if (code != GFWK_OK)
    return TakeRekeyLookup(code, flags, box, messagePosition, link, checkField, errorNumber, errorText, log);
  if (value.length > 0) {
    const UChar* units = LockValue(value);
    bool same = value.length == UStrLen(link->dataDescriptorName) &&
                UStrCompareNNoCase(units, link->dataDescriptorName, value.length) == 0;
    UnlockValue(value);
    if (!same) return 1;
  }

  value = FieldValue{};
  code = GetFieldWithKey(&value, &errorNumber, errorText, link->key, newKeyField, 0, source, descriptor);
  if (code != GFWK_OK)
    return TakeRekeyLookup(code, flags, box, messagePosition, link, newKeyField, errorNumber, errorText, log);
  const UChar* units = LockValue(value);
  if (value.length > kLinkKeyUnits - 1) {
    UChar shown[kNewKeyShownUnits + 1] = {};
    UStrTruncateMiddle(shown, kNewKeyShownUnits + 1, units, value.length);
    LogMessage(log, box, LOGLEVEL_ERROR, messagePosition, UPDMSG_NEW_KEY_TOO_LONG, "xxxd",
               {link->key, newKeyField, shown, kLinkKeyUnits - 1});
  } else {
    UStrCopyRun(link->key, kLinkKeyUnits, units, value.length);
    *outChanged = 1;
  }
  UnlockValue(value);
  return 1;
}
