// Field text into and out of the document: the four ways a value replaces a
// link's text (plain, tagged, styled price, price number), reading a link's
// text back as plain text, tagged text or a price number, the price scanner
// behind the last, and the file resolver the session's reader uses.
#include "links/field_text.h"

#include <cassert>
#include <cstring>

#include "data/data_descriptor.h"
#include "data/data_descriptor_record.h"
#include "data/price_styles.h"
#include "links/link_settings.h"
#include "links/link_storage.h"
#include "links/picture_links.h"
#include "links/story_runs.h"
#include "links/update_session.h"
#include "support/document_helpers.h"
#include "support/box_fitting.h"
#include "support/document_queries.h"
#include "support/encodings.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/session_log.h"
#include "support/text_stream.h"
#include "tags/box_tags.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"
#include "tags/text_insertion.h"

namespace {

// Messages of string list 29590.
enum : int16_t {
  // The values are entry numbers handed to LogMessage, so they have to stay in step with the
  // string list. The argument kinds passed beside them belong to the same entry.
  MSG_PRICE_NO_MEMORY = 94,
  MSG_NOT_A_PRICE = 95,
  MSG_BAD_PRICE_TAGS = 96,
  MSG_NO_SUCH_PRICE_STYLE = 97,
  MSG_PRICE_TOO_LONG = 98,
  MSG_BAD_TAGGED_TEXT = 99,
  MSG_ITEM_NOT_ANCHORED = 100,
  MSG_ITEM_IN_ANCHORED_BOX = 101,
  MSG_ITEM_NO_RECORD = 102,
  MSG_ITEM_NOT_MADE = 103,
  MSG_ITEM_PICTURE_NOT_FOUND = 104,
  MSG_ITEM_NO_CONTENT = 105,
  MSG_ITEM_NOT_FITTED = 106,
  MSG_ITEM_IMPORT_FAILED = 107,
  MSG_CANT_EXTRACT = 113,
};

constexpr int32_t kShortValueUnits = 33;  // 32 units and the terminator
// Room for a price with its style tags. InsertStyledPrice passes it in as the capacity and gets
// the length used back in the same variable.
constexpr int32_t kPriceTextUnits = 512;
constexpr int32_t kParaRecordSize = 8 + kParaAttributesSize;
// Host character attributes cleared on the first character before text
// goes in: its page-number kind and its kern.
constexpr int32_t kClearedAttributes[] = {-CHARATTR_PAGE_NUMBER, -CHARATTR_KERN};
// A reader that never stops is a defect; this many events is far beyond
// any value that fits a session buffer.
constexpr int32_t kMaxReaderEvents = 1 << 24;
// The host's character 7 stands in the story where the field's char7Substitute stands in the data.
// InsertPlain maps the substitute to it and ExtractPlain maps it back.
constexpr int32_t kHostChar7 = 7;

// What the build drops or turns into a space where the host's text has its
// own spaces: en space in 8 and 7 (no-break space in 6), punctuation space.
constexpr int32_t kDroppedSpace = VY_HOST == 6 ? 160 : 0x2002;
// ExtractPlain turns this into an ordinary space. In the host-6 build it is 16, below 32, so it
// must be tested before the control characters are dropped.
constexpr int32_t kExtractedSpace2 = VY_HOST == 6 ? 16 : 0x2008;

// Null when the descriptor has no field of the link's name, which is why the callers test the
// field before they look at its flags.
const FieldSpec* LinkField(const DataDescriptor* descriptor, const LinkRecord* link) {
  int16_t index = FindFieldIndex(descriptor, link->fieldName);
  return index >= 0 ? &descriptor->fields[index] : nullptr;
}

// ---- story text in the build's units -------------------------------------------

bool DeleteRange(HostStory story, int32_t start, int32_t end) {
  // An empty range counts as deleted, so callers need not treat a link without text as a special
  // case.
  if (start >= end) return true;
#if VY_HOST == 6
  // The host reports failure in two ways here, through its result and through this flag, and both
  // must be clear.
  uint8_t failed = 0;
  return HostDeleteText(story, start, end, 0, 0, &failed) == 0 && failed == 0;
#else
  return DeleteTextRange(story, start, end);
#endif
}

OSErr InsertUnits(HostStory story, int32_t position, int32_t count, const UChar* units,
                  const uint8_t* record) {
  // Without a record the size is 0 as well, so the host gets no attributes with the text.
  int32_t size = record ? kCharAttributesSize : 0;
#if VY_HOST == 6
  // The host-6 story takes 16-bit characters while the build's text is one byte each, so the units
  // are widened through a block of 256. With 600 units the calls insert 256, 256 and 88, each at
  // position + done so that the pieces stay in order. An error can leave the earlier pieces in the
  // story.
  char16_t wide[256];
  for (int32_t done = 0; done < count;) {
    int32_t n = count - done < 256 ? count - done : 256;
    for (int32_t k = 0; k < n; k++) wide[k] = (char16_t)DecodeWinLatinByte((uint8_t)units[done + k]);
    OSErr err = HostInsertStoryText(story, position + done, n, wide, record, size);
    if (err != 0) return err;
    done += n;
  }
  return 0;
#else
  return HostInsertStoryText(story, position, count, units, record, size);
#endif
}

// Reads [from, to) into the session's run buffer; false when it cannot grow.
bool ReadStoryUnits(UpdateSession* session, HostStory story, int32_t from, int32_t to) {
  int32_t n = to - from;
  if (n <= 0) return true;
  // The buffer is grown before the read because the units of [from, to) are stored from index 0.
  // Callers therefore index it with the position minus from, and the next read overwrites it.
  if (!GrowRunBuffer(session, n)) return false;
#if VY_HOST == 6
  char16_t wide[256];
  for (int32_t done = 0; done < n;) {
    int32_t k = n - done < 256 ? n - done : 256;
    if (HostGetStoryChars(story, from + done, k, wide) != 0) return false;
    for (int32_t i = 0; i < k; i++) {
      // The way back from the host's 16-bit characters: one that Windows Latin does not have
      // becomes a question mark, so the number of units still equals the number of story
      // positions.
      int32_t byte = EncodeWinLatinChar(wide[i]);
      session->runBuffer[done + i] = (UChar)(byte < 0 ? '?' : byte);
    }
    done += k;
  }
  return true;
#else
  return HostGetStoryChars(story, from, n, session->runBuffer) == 0;
#endif
}

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Calls visit(run, from, to) for each run of plain text (no marker, anchor
// or page-number character) that overlaps [start, end), with its units
// [from, to) of the range in the session's run buffer, until it answers
// false; false when the runs or their units cannot be read.
template <typename Visit>
bool ForEachTextRun(UpdateSession* session, HostStory story, int32_t start, int32_t end, Visit visit) {
  // Kept apart from the listing's own result, because answering false from the callback also
  // serves as a normal early stop. Without it a failed read would look like a visitor that had
  // seen enough.
  bool read = true;
  bool listed = ForEachStoryRun(session, story, start, end, [&](const StoryRun& run) {
    if (StoryRunKind(run) != 0) return true;
    // The run is clipped to the range, since a run may begin before the link or end after it. For
    // a run [10, 30) and a link [15, 25) the visitor gets 15 and 25.
    int32_t from = run.start > start ? run.start : start;
    int32_t to = run.end < end ? run.end : end;
    if (!ReadStoryUnits(session, story, from, to)) {
      read = false;
      return false;
    }
    return visit(run, from, to);
  });
  return listed && read;
}

// ---- messages --------------------------------------------------------------------

// The value cut in the middle to 32 units.
void ShortValue(UChar* out, const UChar* value, int32_t length) {
  UStrTruncateMiddle(out, kShortValueUnits, value, length);
}

void ProblemText(char* out, TagProblem problem) {
  // Emptied first, so that the message has a valid text even if the string list supplies none.
  out[0] = 0;
  LoadStrqCString(out, kTagProblemStringList, (int16_t)problem);
}

void LogNoMemory(SessionLog* log, HostItem box) {
  LogMessage(log, box, LOGLEVEL_FATAL_ERROR, -1, MSG_PRICE_NO_MEMORY, "");
}

// ---- the session's value ----------------------------------------------------------

UChar* ValueUnits(UpdateSession* session) { return (UChar*)HostGetHandlePointer(session->value.text); }

// Appends at the value's current end. The buffer is grown first and its pointer asked for
// afterwards, because resizing a handle can move its block. The length changes last, so a failed
// growth leaves the value as it was.
bool AppendValueUnits(UpdateSession* session, const UChar* units, int32_t n) {
  int32_t length = session->value.length;
  if (!GrowTextBuffer(session, length + n)) return false;
  std::memcpy(ValueUnits(session) + length, units, (size_t)n * sizeof(UChar));
  session->value.length = length + n;
  return true;
}

// c is a code point in hosts 8 and 7, the build's own byte in host 6.
bool AppendValueChar(UpdateSession* session, int32_t c) {
#if VY_HOST == 6
  UChar unit = (UChar)c;
  return AppendValueUnits(session, &unit, 1);
#else
  // A code point above U+FFFF takes two units, and UStrPutChar returns how many it wrote.
  UChar units[2];
  int32_t n = UStrPutChar(units, c);
  return AppendValueUnits(session, units, n);
#endif
}

// The code point at *i of units[0, n), moving *i past it.
int32_t NextCodePoint(const UChar* units, int32_t n, int32_t* i) {
  int32_t c = UCharCode(units[(*i)++]);
  if constexpr (VY_HOST != 6) {
    // A high surrogate followed by a low one is joined into one code point: 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half, or a high one at the end of the
    // units, comes back as it is.
    if (c >= 0xD800 && c < 0xDC00 && *i < n) {
      int32_t low = UCharCode(units[*i]);
      if (low >= 0xDC00 && low < 0xE000) {
        (*i)++;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  return c;
}

// ---- forms of insertion ------------------------------------------------------------

struct Insertion {
  // One value on its way into one link, passed by reference to the insertion forms. They return 0
  // when memory or the host failed them, and 1 otherwise, even when a message was logged and the
  // old text was kept.
  HostItem box;
  HostStory story;
  int32_t start;
  // Points at the caller's end of the link. It holds the end of the old text on entry, and each
  // form moves it to the end of the new text once that is in place.
  int32_t* ioEnd;
  const UChar* value;
  int32_t length;
  // Nonzero for the default text, which is read as tagged text whatever the link's flags say.
  int16_t isDefault;
  const LinkRecord* link;
  // Null when the descriptor has no such field, so the field's options then count as unset.
  const FieldSpec* field;
  const DataDescriptor* descriptor;
  UpdateSession* session;
  SessionLog* log;
};

void SelectFirstChar(HostStory story, int32_t start, int32_t end) {
  // The range lies in the story: the host takes the selection.
  (void)HostSetTextSelection(story, start, start < end ? start + 1 : start, 0);
}

void ClearFirstCharAttributes(HostStory story) {
  // Acts on the current selection, so SelectFirstChar must have run before. InsertFieldText does
  // that for the plain form.
  for (int32_t id : kClearedAttributes) (void)HostSetCharAttribute(story, id, 0);  // a known id on a selection
}

// Builds the filtered value in the session's buffer, inserts it behind the old text and then
// deletes the old text. In that order the old first character can still lend its attributes, and a
// failed insertion leaves the old text in place.
int16_t InsertPlain(const Insertion& in) {
  UpdateSession* session = in.session;
  const bool breaks = in.field && (in.field->flagsA & FIELDA_BREAKS_TO_SPACES);
  // -1 without a field, a value no code point has. A substitute of 0 is ruled out by the test
  // below.
  const int32_t char7 = in.field ? (int32_t)in.field->char7Substitute : -1;
  session->value.start = 0;
  session->value.length = 0;
  for (int32_t i = 0; i < in.length;) {
    int32_t c = NextCodePoint(in.value, in.length, &i);
    // Tested before the control characters are dropped, so a substitute below 32 works too.
    // Carriage return and tab pass through, while the other control characters, 127 and the
    // dropped space are left out.
    if (c == char7 && char7 > 0) {
      c = kHostChar7;
    } else if (c == 13 || c == 9) {
    } else if (c < 32 || c == 127 || c == kDroppedSpace) {
      continue;
    }
    // With the field's option on, line breaks become spaces here, including a character 7 that has
    // just come from the substitute.
    if (breaks && (c == 7 || c == 11 || c == 12 || c == 13)) c = ' ';
    if (!AppendValueChar(session, c)) {
      LogNoMemory(in.log, in.box);
      return 0;
    }
  }
  int32_t start = in.start, end = *in.ioEnd;
  ClearFirstCharAttributes(in.story);
  // The new text takes the first character's attributes, as typing over it would.
  uint8_t record[kStoryRunRecordSize];
  bool haveRecord = start < end && StoryRecordAt(in.story, start, record);
  int32_t n = session->value.length;
  // Inserted at end, so the old text keeps its positions and [start, end) is still the range to
  // delete. For a link [10, 14) and 6 new units, these go in at 14, four old ones are deleted, and
  // the link ends at 16.
  if (InsertUnits(in.story, end, n, ValueUnits(session), haveRecord ? record : nullptr) != 0) {
    LogNoMemory(in.log, in.box);
    return 0;
  }
  if (!DeleteRange(in.story, start, end)) {
    (void)DeleteRange(in.story, end, end + n);  // puts the text back as it was
    LogNoMemory(in.log, in.box);
    return 0;
  }
  *in.ioEnd = start + n;
  return 1;
}

// The number units of a price go where the text's digits stood: replaces
// [from, to) by text, the character at from giving its attributes.
bool ReplaceNumber(HostStory story, int32_t from, int32_t to, const UChar* text, int32_t n) {
  SelectFirstChar(story, from, to);
  uint8_t record[kStoryRunRecordSize];
  bool haveRecord = from < to && StoryRecordAt(story, from, record);
  if (InsertUnits(story, to, n, text, haveRecord ? record : nullptr) != 0) return false;
  return DeleteRange(story, from, to);
}

// Replaces just the digits of the price in the old text, so currency signs, words and their
// styling around them stay. The whole number and the fraction are found and replaced separately,
// which lets a small raised fraction keep its look.
int16_t InsertPriceNumber(const Insertion& in) {
  UpdateSession* session = in.session;
  UChar whole[kPriceDigitsUnits], fraction[kPriceDigitsUnits];
  bool grouping = false;
  (void)SplitPriceNumber(in.value, in.length, session->thousandsSeparator, session->decimalSeparator, 2, false,
                         false, whole, fraction, &grouping);  // every class leaves both parts set
  // The flag asks for grouped thousands whatever the value or the old text shows.
  if (in.link->flags & LINK_FLAG_O) grouping = true;
  const int32_t thousands = UCharCode(session->thousandsSeparator);
  const int32_t decimal = UCharCode(session->decimalSeparator);

  // Where the whole number and the fraction's digits stand; found in one
  // scan before anything changes.
  int32_t numberStart = -1, numberEnd = -1, fractionStart = -1, fractionEnd = -1;
  // onlySeparator marks a text such as ".95", where the decimal separator comes before any digit
  // and [numberStart, numberEnd) covers that separator alone.
  bool onlySeparator = false, scanning = true;
  bool read = ForEachTextRun(session, in.story, in.start, *in.ioEnd, [&](const StoryRun&, int32_t from, int32_t to) {
    for (int32_t p = from; p < to && scanning; p++) {
      int32_t c = UCharCode(session->runBuffer[p - from]);
      if (numberStart < 0) {
        if (IsDigit(c)) {
          numberStart = p;
          numberEnd = p + 1;
        } else if (c == decimal) {
          numberStart = p;
          numberEnd = p + 1;
          onlySeparator = true;
          scanning = fractionStart < 0;  // the fraction's digits follow
        }
        continue;
      }
      // The number goes on only while the positions touch, so an anchor or marker between two runs
      // ends it. A thousands separator inside the old number makes the new one grouped as well.
      if (numberEnd == p && !onlySeparator && (IsDigit(c) || c == thousands)) {
        if (c == thousands) grouping = true;
        numberEnd = p + 1;
        continue;
      }
      // The first digits after the whole number count as the fraction whatever stands between
      // them, so a price set as "12" and "95" without a separator is understood too. Once they
      // end, scanning stops.
      if (IsDigit(c)) {
        if (fractionStart < 0) fractionStart = p;
        if (fractionEnd < 0 || fractionEnd == p) {
          fractionEnd = p + 1;
          continue;
        }
      }
      if (fractionStart >= 0) scanning = false;
    }
    return scanning;
  });
  if (!read) {
    LogNoMemory(in.log, in.box);
    return 0;
  }

  // numberStart is still -1 when the text holds neither a digit nor the decimal separator, as in
  // an empty link or one that reads "call us".
  if (numberStart < 0) {
    // No number in the text: the price goes at its end.
    int32_t end = *in.ioEnd;
    (void)HostSetTextSelection(in.story, end, end, 0);  // the caret at the link's end
    ClearFirstCharAttributes(in.story);
    // Holds both parts, the separator between them and one terminator, since each part's own
    // buffer already counts a terminator.
    UChar text[2 * kPriceDigitsUnits + 1];
    text[0] = 0;
    UStrCat(text, 2 * kPriceDigitsUnits + 1, whole);
    UChar separator[2] = {session->decimalSeparator, 0};
    UStrCat(text, 2 * kPriceDigitsUnits + 1, separator);
    UStrCat(text, 2 * kPriceDigitsUnits + 1, fraction);
    int32_t n = UStrLen(text);
    if (InsertUnits(in.story, end, n, text, nullptr) != 0) {
      LogNoMemory(in.log, in.box);
      return 0;
    }
    *in.ioEnd = end + n;
    LogMessage(in.log, in.box, LOGLEVEL_WARNING, in.start, MSG_NOT_A_PRICE, "xxd",
               {in.link->key, in.link->fieldName, in.link->subFieldIndex});
    return 1;
  }

  if (grouping && !onlySeparator) GroupThousands(whole, session->thousandsSeparator);
  // How far the text behind the whole number has moved. Replacing "1,299" in "$1,299.95" by "24"
  // gives 2 - 5 = -3, so the fraction found at [7, 9) is now at [4, 6). With "50" put there the
  // link ends at 9 - 3 = 6, as "$24.50".
  int32_t shift = 0;
  int32_t n = UStrLen(whole);
  if (onlySeparator) {
    // The whole part goes in front of the lone separator.
    SelectFirstChar(in.story, numberStart, numberEnd);
    uint8_t record[kStoryRunRecordSize];
    bool haveRecord = StoryRecordAt(in.story, numberStart, record);
    if (InsertUnits(in.story, numberStart, n, whole, haveRecord ? record : nullptr) != 0) {
      LogNoMemory(in.log, in.box);
      return 0;
    }
    // Nothing was removed, so the separator and the fraction move by the full length. ".95" with
    // the value 4.50 becomes "4.95", then "4.50".
    shift = n;
  } else {
    if (!ReplaceNumber(in.story, numberStart, numberEnd, whole, n)) {
      LogNoMemory(in.log, in.box);
      return 0;
    }
    shift = n - (numberEnd - numberStart);
  }
  // Skipped when the old text had no fraction digits: "12" becomes "24", without the new fraction.
  if (fractionStart >= 0 && fraction[0]) {
    int32_t f = UStrLen(fraction);
    if (!ReplaceNumber(in.story, fractionStart + shift, fractionEnd + shift, fraction, f)) {
      LogNoMemory(in.log, in.box);
      return 0;
    }
    shift += f - (fractionEnd - fractionStart);
  }
  *in.ioEnd += shift;
  return 1;
}

// Escapes the characters that open tags, so a value that is not a number
// reads back as the text it is; cut before an escape that would not fit
// the price buffers, whose 255 units are all a price style ever takes.
int32_t EscapeTagChars(const UChar* value, int32_t length, UChar* out) {
  // Four units are written for one escaped character, so the room for all four is checked before
  // the first is stored. The value "a<b" becomes "a", "<\<>" and "b", six units.
  int32_t used = 0;
  for (int32_t i = 0; i < length; i++) {
    UChar c = value[i];
    if (c == '<' || c == '@') {
      if (used + 4 > kPriceDigitsUnits - 1) break;
      out[used++] = '<';
      out[used++] = '\\';
      out[used++] = c;
      out[used++] = '>';
    } else {
      if (used + 1 > kPriceDigitsUnits - 1) break;
      out[used++] = c;
    }
  }
  out[used] = 0;
  return used;
}

// Turns the value into tagged text through the link's price style, then has the tag reader insert
// it over the old text. The checks on the style come first, so an unknown style or a price that is
// too long leaves the document untouched.
int16_t InsertStyledPrice(const Insertion& in) {
  UpdateSession* session = in.session;
  TagReaderState* reader = session->reader;
  const LinkRecord* link = in.link;

  const UChar* value = in.value;
  int32_t length = in.length;
  UChar escaped[kPriceDigitsUnits];
  {
    UChar whole[kPriceDigitsUnits], fraction[kPriceDigitsUnits];
    bool grouped = false;
    // Just the class is of interest here; the two parts are discarded. Text that is no number is
    // escaped so that its own < and @ are not read as tags once the style's tags surround it.
    if (SplitPriceNumber(value, length, session->thousandsSeparator, session->decimalSeparator, 2, false, false,
                         whole, fraction, &grouped) == PRICECLASS_NOT_A_NUMBER) {
      length = EscapeTagChars(value, length, escaped);
      value = escaped;
    }
  }
  UChar price[kPriceTextUnits];
  // The capacity on the way in and the length of the price on the way out, as which it is handed
  // to the reader below.
  int32_t room = kPriceTextUnits;
  int16_t styled = ApplyPriceStyle(in.descriptor ? in.descriptor->priceStyles : 0, link->priceStyleName, value,
                                   length, session->thousandsSeparator, session->decimalSeparator, price, &room);
  if (styled == PRICESTYLE_NO_SUCH_STYLE) {
    LogMessage(in.log, in.box, LOGLEVEL_ERROR, in.start, MSG_NO_SUCH_PRICE_STYLE, "xxdx",
               {link->key, link->fieldName, link->subFieldIndex, link->priceStyleName});
    return 1;
  }
  if (styled == PRICESTYLE_TOO_LONG) {
    UChar shortValue[kShortValueUnits];
    ShortValue(shortValue, in.value, in.length);
    LogMessage(in.log, in.box, LOGLEVEL_ERROR, in.start, MSG_PRICE_TOO_LONG, "xxdxx",
               {link->key, link->fieldName, link->subFieldIndex, link->priceStyleName, shortValue});
    return 1;
  }
  if (styled != PRICESTYLE_DONE) return 1;

  // The price takes the attributes of the first digit of the old text.
  bool chosen = false, chosenHasDigit = false;
  uint8_t record[kStoryRunRecordSize];
  bool read = ForEachTextRun(session, in.story, in.start, *in.ioEnd, [&](const StoryRun& run, int32_t from,
                                                                        int32_t to) {
    bool digit = false;
    for (int32_t p = 0; p < to - from && !digit; p++) digit = IsDigit(UCharCode(session->runBuffer[p]));
    // The first run is kept as a stand-by and replaced by the first run with a digit, where the
    // search ends. In "from 12" with "12" set bold, the price becomes bold.
    if (!chosen || digit) {
      std::memcpy(record, run.record, kStoryRunRecordSize);
      chosen = true;
      chosenHasDigit = digit;
    }
    return !chosenHasDigit;
  });
  if (!read) {
    LogNoMemory(in.log, in.box);
    return 0;
  }
  if (!chosen) {
    // The attributes at the selection: of the character there, else of the
    // one before it, else what the reader holds.
    int32_t at = in.start, length = 0;
    HostStory boxStory = 0;
    if (HostGetBoxStory(in.box, &boxStory, nullptr, nullptr, &length) != 0) length = 0;
    if (!(at < length && StoryRecordAt(in.story, at, record)) &&
        !(at > 0 && at <= length && StoryRecordAt(in.story, at - 1, record))) {
      std::memcpy(record, reader->charAttrs.bytes, kCharAttributesSize);
      // A run record is the character attributes followed by the 16-bit style number, so the
      // stand-by record is laid out the same way and both cases are read alike below.
      RecPutI16(record, kCharAttributesSize, (int16_t)reader->charStyleId);
    }
  }
  // Copied to the reader before the old text is deleted, and before the reader is opened, so that
  // the first run is inserted with these attributes. Page number and kern are cleared as in the
  // plain form.
  std::memcpy(reader->charAttrs.bytes, record, kCharAttributesSize);
  reader->charStyleId = RecGetI16(record, kCharAttributesSize);
  RecPutI32(reader->charAttrs.bytes, kCharPageNumberOffset, 0);
  RecPutI32(reader->charAttrs.bytes, kCharKernOffset, 0);

  if (!DeleteRange(in.story, in.start, *in.ioEnd)) {
    LogNoMemory(in.log, in.box);
    return 0;
  }
  // Where the next run goes. InsertTextRun moves it, so at the end it is the link's new end, also
  // when the loop stopped early.
  int32_t p = in.start;
#if VY_HOST == 6
  OpenTagReaderOnBytes(reader, TAGREAD_TAGS_ON, (const uint8_t*)price, 0, room, 1, reader->document);
#else
  OpenTagReaderOnUnicode(reader, TAGREAD_TAGS_ON, price, 0, room, 1, reader->document);
#endif
  // pending holds an event that was already read when the reader was opened, so each turn handles
  // it first and reads the next one last.
  for (int32_t guard = 0; guard < kMaxReaderEvents && reader->problem == TAGPROBLEM_NONE; guard++) {
    TagEventKind kind = reader->pending;
    if (kind == TAGEVENT_END) break;
    if (kind == TAGEVENT_START) {
      (void)HostSetTextSelection(in.story, in.start, in.start, 0);  // the start lies in the story
      reader->appliedCharValid = 0;
    } else if (kind == TAGEVENT_TEXT) {
      ApplyCharAttributes(reader, in.story, false, false);
      if (InsertTextRun(reader, in.story, false, false, &p, reader->runLength, reader->run) != 0) break;
    }
    ReadTaggedTextEvents(reader);
  }
  if (reader->problem != TAGPROBLEM_NONE) {
    UChar shortTags[kShortValueUnits];
    ShortValue(shortTags, price, room);
    char problem[256];
    ProblemText(problem, reader->problem);
    LogMessage(in.log, in.box, LOGLEVEL_ERROR, in.start, MSG_BAD_PRICE_TAGS, "xxdxxs",
               {link->key, link->fieldName, link->subFieldIndex, link->priceStyleName, shortTags, problem});
  }
  *in.ioEnd = p;
  return 1;
}

// Primes the reader with the styles and tabs in force at start. A document
// without style sheets lends the attributes of the text there instead.
void PrimeReader(TagReaderState* reader, HostItem box, HostStory story, int32_t start, int32_t end) {
  HostDocument doc = reader->document;
  int16_t paraId = 0;
  if (!GetRangeParaStyle(story, start, end, &paraId)) paraId = 0;
  reader->paraStyleId = paraId;
  // Falls back to the document's first paragraph style when the number is unknown, so haveStyle is
  // false only if neither can be read.
  bool haveStyle = GetParaStyleById(reader->paraStyle.bytes, paraId, doc) ||
                   GetParaStyleByIndex(reader->paraStyle.bytes, 0, doc);
  // -2 stands for no single character style, and also covers a query that failed. The attributes
  // are then taken from the paragraph style.
  int16_t charId = -2;
  if (!GetRangeCharStyle(story, start, end, &charId)) charId = -2;
  reader->charStyleId = charId;
  bool haveCharStyle = charId != -2 && (GetCharStyleById(reader->charStyle.bytes, charId, doc) ||
                                        GetCharStyleByIndex(reader->charStyle.bytes, 0, doc));
  if (haveCharStyle) {
    std::memcpy(reader->charAttrs.bytes, reader->charStyle.bytes + kCharStyleCharAttrsOffset, kCharAttributesSize);
  } else if (haveStyle) {
    std::memcpy(reader->charAttrs.bytes, reader->paraStyle.bytes + kParaStyleCharAttrsOffset, kCharAttributesSize);
  } else {
    int32_t length = 0;
    HostStory boxStory = 0;
    uint8_t record[kStoryRunRecordSize];
    if (HostGetBoxStory(box, &boxStory, nullptr, nullptr, &length) == 0 && start < length &&
        StoryRecordAt(story, start, record))
      std::memcpy(reader->charAttrs.bytes, record, kCharAttributesSize);
  }
  if (haveStyle)
    std::memcpy(reader->paraAttrs.bytes, reader->paraStyle.bytes + kParaStyleParaAttrsOffset, kParaAttributesSize);
  // The paragraph's own tab stops.
  HostHandle old = RecGetU32(reader->tabs.bytes, kTabListHandleOffset);
  // The reader owns the tab list's handle. One left from an earlier value is released before the
  // list is cleared, or its handle would be lost.
  if (old) HostDisposeHandle(old);
  std::memset(reader->tabs.bytes, 0, kTabListSize);
  uint8_t para[kParaRecordSize];
  int32_t style = 0, from = 0, to = 0;
  HostHandle tabs = 0;
  if (HostGetParagraphRecord(story, start, para, kParaAttributesSize, &style, &tabs, &from, &to) == 0 && tabs) {
    // The count is the handle's size divided by the size of one stop. From here the reader owns
    // the handle, and InsertTagged releases it after the last event.
    RecPutU16(reader->tabs.bytes, kTabListCountOffset, (uint16_t)(HostGetHandleSize(tabs) / kTabStopSize));
    RecPutU32(reader->tabs.bytes, kTabListHandleOffset, tabs);
  }
  // The value starts without style bits, page-number kind or kern, whatever the old text or its
  // style sheet had.
  RecPutU16(reader->charAttrs.bytes, kCharStyleBitsOffset, 0);
  RecPutI32(reader->charAttrs.bytes, kCharPageNumberOffset, 0);
  RecPutI32(reader->charAttrs.bytes, kCharKernOffset, 0);
}

void OpenOnValue(TagReaderState* reader, TagReaderOptions options, const UChar* value, int32_t length) {
#if VY_HOST == 6
  OpenTagReaderOnBytes(reader, options, (const uint8_t*)value, 0, length, 1, reader->document);
#else
  ReopenTagReaderOnUnicode(reader, options, value, 0, length);
#endif
}

// Reads the whole value without touching the document: the problem that
// stops it, or none.
TagProblem CheckTaggedValue(TagReaderState* reader, TagReaderOptions options, const UChar* value, int32_t length) {
  // Uses the same options as the inserting pass, so that both see the same events. The reader is
  // left at its end and has to be opened again before the insertion.
  OpenOnValue(reader, options, value, length);
  for (int32_t guard = 0; guard < kMaxReaderEvents; guard++) {
    if (reader->problem != TAGPROBLEM_NONE) return reader->problem;
    if (reader->pending == TAGEVENT_END) return TAGPROBLEM_NONE;
    ReadTaggedTextEvents(reader);
  }
  // Reached when the reader gave neither an end nor a problem within the allowed number of events.
  // The caller treats it like unreadable text and keeps the old one.
  return TAGPROBLEM_INTERNAL;
}

void LogBadTaggedText(const Insertion& in, const UChar* shortValue, TagProblem problem) {
  UChar ddName[256];
  GetDataDescriptorName(in.descriptor, ddName);
  char text[256];
  ProblemText(text, problem);
  LogMessage(in.log, in.box, LOGLEVEL_ERROR, in.start, MSG_BAD_TAGGED_TEXT, "xxxdxs",
             {ddName, in.link->key, in.link->fieldName, in.link->subFieldIndex, shortValue, text});
}

// The messages of an item tag: the value's own arguments, the tag's number
// and, for the picture messages, the picture's name and the host's error.
void LogItemTag(const Insertion& in, int32_t level, int32_t position, int16_t entry, const UChar* shortValue,
                int32_t tagNumber, OSErr err = 0) {
  UChar ddName[256];
  GetDataDescriptorName(in.descriptor, ddName);
  const char* picture = in.session->reader->itemSpec.picturePath;
  // The letters give the kinds of the arguments in order: x for text in the build's units, d for a
  // number, s for a plain string. The list below is the same for each message, and the shorter
  // strings leave out the picture or the error at its end.
  const char* kinds = entry == MSG_ITEM_IMPORT_FAILED      ? "xxxdxdsd"
                      : entry == MSG_ITEM_PICTURE_NOT_FOUND ? "xxxdxds"
                                                            : "xxxdxd";
  LogMessage(in.log, in.box, level, position, entry, kinds,
             {ddName, in.link->key, in.link->fieldName, in.link->subFieldIndex, shortValue, tagNumber, picture,
              (int32_t)err});
}

// An item tag inside the value: the item anchored at *ioPosition and its
// picture, looked up as a picture named by data is, with the same refusals.
// Whatever goes wrong is logged and the rest of the value still goes in.
void InsertTaggedItem(const Insertion& in, int32_t* ioPosition, const UChar* shortValue, int32_t tagNumber) {
  TagReaderState* reader = in.session->reader;
  const ItemSpec& spec = reader->itemSpec;
  UpdateSession* session = in.session;
  // A picture is looked for only when a picture box names one; without a name the item alone goes
  // in.
  bool named = spec.tagKind == ITEMTAG_PICTURE_BOX && spec.picturePath[0] != 0;
  bool found = false;
  if (named) {
    // A file record of zero bytes throughout stands for a document that was not saved. The lookup
    // then gets no document file to start from.
    bool saved = false;
    for (size_t k = 0; k < sizeof(session->documentFile) && !saved; k++)
      saved = ((const uint8_t*)&session->documentFile)[k] != 0;
    const FileSpec* setFolder = in.descriptor ? &in.descriptor->setFolder : nullptr;
    found = FindPictureFile(saved ? &session->documentFile : nullptr, spec.picturePath, setFolder,
                            gLinkSettings.fuzzyPictureLookup != 0, session->pictureFile, session->pictureFolders);
  }
  // An item that is not anchored is refused first, then one whose text is itself in an anchored
  // box. Both refusals come before the document is touched.
  int16_t refusal = !spec.anchored ? MSG_ITEM_NOT_ANCHORED
                    : HostIsAnchoredBox(in.box) ? MSG_ITEM_IN_ANCHORED_BOX
                                                : 0;
  if (refusal) return LogItemTag(in, LOGLEVEL_ERROR, *ioPosition, refusal, shortValue, tagNumber);
  HostItem item = 0;
  OSErr made = InsertSpecItem(reader, in.story, ioPosition, &item);
  if (made != 0) {
    int16_t entry = made == kMemFullErr ? MSG_ITEM_NO_RECORD : MSG_ITEM_NOT_MADE;
    return LogItemTag(in, LOGLEVEL_ERROR, *ioPosition, entry, shortValue, tagNumber);
  }
  LocateInsertionPoint();
  if (!named) return;
  // The item already stands in the text at this point and stays there, empty, with the error
  // logged.
  if (!found) return LogItemTag(in, LOGLEVEL_ERROR, *ioPosition, MSG_ITEM_PICTURE_NOT_FOUND, shortValue, tagNumber);
  // Hosts 7 and 6 read the preview choice from the stored reference itself.
  uint8_t* stored = (uint8_t*)HostGetHandlePointer(session->pictureFile);
  // Set before the import, which reads it: 0 for the full-resolution preview, 1 otherwise.
  if (stored) RecPutI16(stored, kStoredRefPreviewOffset, gLinkSettings.fullResolutionPreview ? 0 : 1);
  OSErr err = ImportPictureIntoBox(item, session->pictureFile);
  // The import resets the picture's scales and offsets: the tag's go back on.
  if (err == 0) err = ApplySpecPictureFields(reader, item);
  if (err != 0)
    return LogItemTag(in, LOGLEVEL_ERROR, *ioPosition, MSG_ITEM_IMPORT_FAILED, shortValue, tagNumber, err);
  // Fitting comes after the tag's scales and offsets are back, since it starts from the picture as
  // it stands in the box. A result of no fit is as good as done and logs nothing.
  int16_t fit = FitSpecPicture(reader, item);
  if (fit == FIT_NO_CONTENT) LogItemTag(in, LOGLEVEL_WARNING, *ioPosition, MSG_ITEM_NO_CONTENT, shortValue, tagNumber);
  else if (fit != FIT_DONE && fit != FIT_NO_FIT)
    LogItemTag(in, LOGLEVEL_WARNING, *ioPosition, MSG_ITEM_NOT_FITTED, shortValue, tagNumber);
}

// Reads the value twice: once to check it and once to insert it. The second pass puts a carriage
// return at the start, lets the reader's events insert in front of it and removes it at the end,
// so that the paragraph attributes applied on the way have a paragraph of their own.
int16_t InsertTagged(const Insertion& in) {
  TagReaderState* reader = in.session->reader;
  UChar shortValue[kShortValueUnits];
  ShortValue(shortValue, in.value, in.length);
  TagReaderOptions options =
      (in.link->flags & LINK_FLAG_NOQUOTES) || in.isDefault ? TAGREAD_TAGS_ON : TAGREAD_TAGS_ON | TAGREAD_SMART_QUOTES;
  // The default text keeps its breaks even when the field asks for spaces.
  const bool breaks = !in.isDefault && in.field && (in.field->flagsA & FIELDA_BREAKS_TO_SPACES);

  // The link's text goes only once the whole value has been read: a value
  // that cannot be read leaves the text as it was.
  TagProblem problem = CheckTaggedValue(reader, options, in.value, in.length);
  if (problem != TAGPROBLEM_NONE) {
    LogBadTaggedText(in, shortValue, problem);
    return 1;
  }

  int32_t start = in.start;
  // Opening, priming and deleting must stay in this order: priming overwrites attributes the
  // reader holds after opening, and takes them from the text that is deleted next.
  OpenOnValue(reader, options, in.value, in.length);
  PrimeReader(reader, in.box, in.story, start, *in.ioEnd);
  if (!DeleteRange(in.story, start, *in.ioEnd)) {
    LogNoMemory(in.log, in.box);
    return 0;
  }
  *in.ioEnd = start;
  // p is where the next piece goes. q is the p reached after the last run that ended a paragraph,
  // so q != p at the end means that text follows the last paragraph end.
  int32_t p = start, q = start;
  int32_t itemTags = 0;
  bool inserted = false;
  for (int32_t guard = 0; guard < kMaxReaderEvents; guard++) {
    TagEventKind kind = reader->pending;
    if (reader->problem != TAGPROBLEM_NONE) {
      LogBadTaggedText(in, shortValue, reader->problem);
      if (!inserted) break;
      // The problem is handled like the end of the value, so that the placeholder carriage return
      // is still removed.
      kind = TAGEVENT_END;
    }
    if (kind == TAGEVENT_START) {
      (void)HostSetTextSelection(in.story, start, start, 0);  // the start lies in the story
      const UChar cr = 13;
      if (InsertUnits(in.story, start, 1, &cr, nullptr) != 0) break;
      // The selection has moved, so the attributes last applied no longer describe it. Clearing
      // both marks makes the reader apply them afresh before the next run.
      reader->appliedCharValid = 0;
      reader->appliedParaValid = 0;
      inserted = true;
    } else if (kind == TAGEVENT_TEXT) {
      if (breaks) {
        for (int32_t k = 0; k < reader->runLength; k++) {
          int32_t c = UCharCode(reader->run[k]);
          if (c == 7 || c == 11 || c == 12 || c == 13) reader->run[k] = ' ';
        }
        // The break at the run's end has become a space, so the run must no longer count as ending
        // a paragraph.
        reader->runEndsLine = 0;
      }
      bool paragraph = reader->runEndsLine != 0;
      if (paragraph) {
        (void)HostSetTextSelection(in.story, p, p, 0);  // p lies in the story
        reader->appliedCharValid = 0;
        reader->appliedParaValid = 0;
      }
      if (InsertTextRun(reader, in.story, paragraph, false, &p, reader->runLength, reader->run) != 0) {
        // A failed insertion ends the value through the same path as its normal end, which takes
        // out the placeholder.
        kind = TAGEVENT_END;
      } else if (paragraph) {
        q = p;
      }
    } else if (kind == TAGEVENT_ITEM) {
      InsertTaggedItem(in, &p, shortValue, ++itemTags);
    } else if (kind == TAGEVENT_INDEX_OPEN) {
      // Only the position is noted here; the entry itself goes in when the range event arrives,
      // and needs to know where its text began.
      RecPutI32(reader->indexEntry, kIndexEntryStartOffset, p);
    } else if (kind == TAGEVENT_INDEX_RANGE) {
      (void)InsertIndexRangeEntry(reader, in.story, &p);  // without the service nothing goes in
    } else if (kind == TAGEVENT_INDEX_POINT) {
      (void)InsertIndexPointEntry(reader, in.story, &p);  // as above
    }
    if (kind == TAGEVENT_END) {
      if (inserted) {
        (void)DeleteRange(in.story, p, p + 1);  // the placeholder CR we put there
        if (q != p) {
          (void)HostSetTextSelection(in.story, p, p, 0);  // p lies in the story
          ApplyCharAttributes(reader, in.story, true, false);
        }
      }
      break;
    }
    ReadTaggedTextEvents(reader);
  }
  HostHandle tabs = RecGetU32(reader->tabs.bytes, kTabListHandleOffset);
  if (tabs) {
    // PrimeReader handed this tab list to the reader. The record is cleared with it, so that the
    // next priming does not release the handle again.
    HostDisposeHandle(tabs);
    std::memset(reader->tabs.bytes, 0, kTabListSize);
  }
  *in.ioEnd = p;
  return 1;
}

// A link without a known field gets spacers when the setting is on, since there is no field option
// to forbid them.
bool SpacersWanted(const FieldSpec* field) {
  return gLinkSettings.enhancedTextLinks && (!field || !(field->flagsC & FIELDC_NO_SPACERS));
}

// ---- extraction ---------------------------------------------------------------------

// The attribute fields whose change starts a new price part.
bool PriceAttributesDiffer(const uint8_t* a, const uint8_t* b) {
  // Offset and width in bytes of an attribute. A span that reaches past this build's attribute
  // size is skipped, so one table serves record sizes that differ between hosts.
  struct Span {
    int offset, width;
  };
  static constexpr Span kSpans[] = {{kCharFontOffset, 2}, {kCharStyleBitsOffset, 2}, {kCharSizeOffset, 4},
                                    {kCharScaleOffset, 4}, {kCharShiftOffset, 4},     {0x50, 4},
                                    {0x54, 4},             {0x58, 2},                 {0x5A, 2}};
  for (const Span& s : kSpans)
    if (s.offset + s.width <= kCharAttributesSize && std::memcmp(a + s.offset, b + s.offset, s.width) != 0)
      return true;
  // Of the 16-bit word at 0x0E just the lowest bit is compared, so a change in its other bits does
  // not split the price.
  return (RecGetU16(a, 0x0E) & 1) != (RecGetU16(b, 0x0E) & 1);
}

bool ExtractPrice(HostStory story, int32_t start, int32_t end, UpdateSession* session) {
  PriceScanner scanner;
  StepPriceScanner(PRICESCAN_RESET, &scanner, session, 0);
  // Says that previous holds a record. Before the first run there is nothing to compare with, and
  // no part to end.
  bool fed = false;
  uint8_t previous[kStoryRunRecordSize];
  if (!ForEachTextRun(session, story, start, end, [&](const StoryRun& run, int32_t from, int32_t to) {
        // A change of look acts as a space between the runs. "12" in large type followed by a
        // small raised "95" is thus read as 12.95 and not as 1295.
        if (fed && PriceAttributesDiffer(previous, run.record)) StepPriceScanner(PRICESCAN_SPACE, &scanner, session, 0);
        for (int32_t k = 0; k < to - from; k++) StepPriceScanner(PRICESCAN_CHAR, &scanner, session, session->runBuffer[k]);
        std::memcpy(previous, run.record, kStoryRunRecordSize);
        fed = true;
        return true;
      }))
    return false;
  StepPriceScanner(PRICESCAN_FINISH, &scanner, session, 0);
  session->value.start = 0;
  session->value.length = 0;
  // The value comes out as whole part, separator and fraction. The scanner's finish step leaves
  // both parts filled, so the text "12" gives 12, the session's separator and 00.
  return AppendValueUnits(session, scanner.whole, UStrLen(scanner.whole)) &&
         AppendValueUnits(session, &session->decimalSeparator, 1) &&
         AppendValueUnits(session, scanner.fraction, UStrLen(scanner.fraction));
}

bool ExtractTagged(HostItem box, int32_t start, int32_t end, const FieldSpec* field, UpdateSession* session) {
  TextStream stream;
  InitStream(&stream);
  if (OpenStreamOnHandle(&stream, session->value.text) != 0) return false;  // always UTF-16LE
  // The two option words differ in the bit 0x1000, which the field's export option leaves out.
  uint32_t options = field && (field->flagsA & FIELDA_EXPORT_OPTION) ? 0x880 : 0x1880;
  bool ok = true;
  if (OpenTagWriter(session->writer, session->document, options, &stream) == 0) {
    if (WriteStoryRange(session->writer, box, start, end, true) != 0) ok = false;
    if (CloseTagWriter(session->writer) != 0) ok = false;
  }
  // Asked before the stream is closed, since this position is the number of bytes written.
  int32_t bytes = TellStream(&stream);
  if (CloseStream(&stream) != 0 || (stream.error != 0 && stream.error != kEofErr)) ok = false;
  // The writer fills the handle through the stream and not through GrowTextBuffer, so the capacity
  // is taken again from the handle's size.
  session->valueCapacity = HostGetHandleSize(session->value.text) / (int32_t)sizeof(UChar);
  session->value.start = 0;
  session->value.length = ok ? bytes / (int32_t)sizeof(UChar) : 0;
  if (session->value.length > session->valueCapacity) session->value.length = session->valueCapacity;
#if VY_HOST == 6
  // The build's value is Windows Latin: each UTF-16LE unit becomes its byte,
  // in place (the bytes never overtake the units they come from).
  if (ok) {
    uint8_t* bytesOf = (uint8_t*)HostGetHandlePointer(session->value.text);
    int32_t units = bytes / 2;
    for (int32_t k = 0; k < units; k++) {
      int32_t byte = EncodeWinLatinChar(RecGetU16(bytesOf, 2 * k));
      bytesOf[k] = (uint8_t)(byte < 0 ? '?' : byte);
    }
    // Replaces the length set above, which counted the UTF-16LE bytes: 10 bytes written are 5
    // units.
    session->value.length = units;
  }
#endif
  return ok;
}

bool ExtractPlain(HostItem box, HostStory story, int32_t start, int32_t end, const FieldSpec* field,
                  UpdateSession* session) {
  (void)box;
  session->value.start = 0;
  session->value.length = 0;
  const int32_t char7 = field ? (int32_t)field->char7Substitute : 0;
  bool appended = true;
  if (!ForEachTextRun(session, story, start, end, [&](const StoryRun&, int32_t from, int32_t to) {
        int32_t n = to - from;
        for (int32_t i = 0; i < n;) {
          int32_t c = NextCodePoint(session->runBuffer, n, &i);
          // The tests run from the particular to the general: breaks, character 7, tab and the
          // special spaces are all settled before the remaining control characters are dropped.
          // The three kinds of break come out as a carriage return.
          if (c == 11 || c == 12 || c == 13) {
            c = 13;
          } else if (c == kHostChar7) {
            // Without a field, or with no substitute set in it, the host's character 7 has no
            // counterpart in the data and is left out.
            if (char7 <= 0) continue;
            c = char7;
          } else if (c == 9) {
          } else if (c == kDroppedSpace || c == kExtractedSpace2 || c == 15) {
            c = ' ';
          } else if (c < 32 || c == 127) {
            continue;
          }
          if (!AppendValueChar(session, c)) {
            appended = false;
            return false;
          }
        }
        return true;
      }))
    return false;
  return appended;
}

}  // namespace

int16_t InsertFieldText(HostItem box, HostStory story, int32_t start, int32_t* ioEnd, const UChar* value,
                        int32_t length, int16_t isDefault, const LinkRecord* link, int16_t selectionLink,
                        int32_t* ioChange, const DataDescriptor* descriptor, UpdateSession* session,
                        SessionLog* log) {
  assert(ioEnd && link && session && start <= *ioEnd);
  const FieldSpec* field = LinkField(descriptor, link);
  int32_t change = ioChange ? *ioChange : 0;
  // The old spacers go before anything is measured or selected, so that [start, *ioEnd) is the
  // value's own text. New ones are put round the result at the end.
  if (selectionLink) {
    int32_t removed = 0;
    RemoveLinkSpacers(story, start, ioEnd, &removed);
    change |= removed;
  }
  SelectFirstChar(story, start, *ioEnd);
  Insertion in{box, story, start, ioEnd, value, length < 0 ? 0 : length, isDefault, link, field, descriptor, session,
               log};
  int16_t answer;
  // A price link takes the price path even if it is also marked as tagged, and a named style
  // decides between the two price forms. The default text skips both tests and is read as tagged
  // text.
  if ((link->flags & LINK_FLAG_PRICE) && !isDefault)
    answer = link->priceStyleName[0] ? InsertStyledPrice(in) : InsertPriceNumber(in);
  else if (isDefault || (link->flags & LINK_FLAG_TAGGED))
    answer = InsertTagged(in);
  else
    answer = InsertPlain(in);
  if (selectionLink && SpacersWanted(field)) {
    int32_t inserted = 0;
    InsertLinkSpacers(start, ioEnd, story, &inserted);
    change |= inserted;
  }
  // The caller's bits are kept and the spacer changes added, so several calls can collect into one
  // variable.
  if (ioChange) *ioChange = change;
  return answer;
}

int16_t ExtractLinkedText(const LinkRecord* link, HostItem box, HostStory story, int32_t start, int32_t end,
                          const DataDescriptor* descriptor, SessionLog* log, UpdateSession* session) {
  assert(link && session);
  if (start != end) {
    // Spacers belong to the link and not to its value. The end is tested only if something is
    // left, so that a range holding a single spacer does not end before it starts.
    if (IsLinkSpacerAt(story, start)) start++;
    if (start < end && IsLinkSpacerAt(story, end - 1)) end--;
  }
  const FieldSpec* field = LinkField(descriptor, link);
  bool ok;
  if (link->flags & LINK_FLAG_PRICE)
    ok = ExtractPrice(story, start, end, session);
  else if (link->flags & LINK_FLAG_TAGGED)
    ok = ExtractTagged(box, start, end, field, session);
  else
    ok = ExtractPlain(box, story, start, end, field, session);
  if (ok) return 1;
  LogMessage(log, box, LOGLEVEL_FATAL_ERROR, -1, MSG_CANT_EXTRACT, "");
  return 0;
}

// Feeds one character at a time through the states nothing, whole, separator, fraction and done.
// "$1,299.50" skips the sign, collects 1299 past the thousands separator, moves on at the decimal
// separator and collects 50. Reset must come first and finish last, as the parts are complete only
// after it.
void StepPriceScanner(int16_t operation, PriceScanner* scanner, const UpdateSession* session, UChar c) {
  assert(scanner && session);
  auto append = [](UChar* digits, UChar d) {
    int32_t n = UStrLen(digits);
    if (n < kPriceDigitUnits - 1) {  // the digits beyond are dropped, never written past the end
      digits[n] = d;
      digits[n + 1] = 0;
    }
  };
  switch (operation) {
    case PRICESCAN_RESET:
      scanner->state = PRICESCAN_STATE_NOTHING;
      scanner->centsSeen = 0;
      scanner->whole[0] = 0;
      scanner->fraction[0] = 0;
      return;
    case PRICESCAN_SPACE: return StepPriceScanner(PRICESCAN_CHAR, scanner, session, ' ');
    case PRICESCAN_CHAR: {
      int32_t code = UCharCode(c);
      int32_t& state = scanner->state;
      if (IsDigit(code)) {
        // Digits that arrive after the fraction has ended match neither test and are ignored, so
        // in "12.95 for 3" the 3 does not count.
        if (state == PRICESCAN_STATE_NOTHING || state == PRICESCAN_STATE_WHOLE) {
          state = PRICESCAN_STATE_WHOLE;
          append(scanner->whole, c);
        } else if (state == PRICESCAN_STATE_SEPARATOR || state == PRICESCAN_STATE_FRACTION) {
          state = PRICESCAN_STATE_FRACTION;
          append(scanner->fraction, c);
        }
      } else if (c == session->thousandsSeparator) {
        // Inside the whole number a thousands separator is passed over, but after fraction digits
        // it ends the price.
        if (state == PRICESCAN_STATE_FRACTION) state = PRICESCAN_STATE_DONE;
      } else if (c == session->decimalSeparator) {
        if (state == PRICESCAN_STATE_NOTHING || state == PRICESCAN_STATE_WHOLE) state = PRICESCAN_STATE_SEPARATOR;
        else if (state == PRICESCAN_STATE_FRACTION) state = PRICESCAN_STATE_DONE;
      } else {
        if (c == session->centsSign) scanner->centsSeen = 1;
        // Another character after the whole number acts like a decimal separator, which is how "12
        // 95" and a change of look become 12.95. Before the first digit it changes nothing.
        if (state == PRICESCAN_STATE_WHOLE) state = PRICESCAN_STATE_SEPARATOR;
        else if (state == PRICESCAN_STATE_FRACTION) state = PRICESCAN_STATE_DONE;
      }
      return;
    }
    case PRICESCAN_FINISH: {
      const UChar zero[] = {'0', 0}, zeros[] = {'0', '0', 0};
      // Finishing fills in what the text left out, so that both parts hold digits. Text without a
      // digit or separator becomes 0 and 00.
      switch (scanner->state) {
        case PRICESCAN_STATE_NOTHING:
          UStrCopy(scanner->whole, kPriceDigitUnits, zero);
          UStrCopy(scanner->fraction, kPriceDigitUnits, zeros);
          return;
        case PRICESCAN_STATE_WHOLE:
        case PRICESCAN_STATE_SEPARATOR:
          // A cents sign after the digits moved the state on to separator but left the number in
          // the whole part. "50" with the sign becomes 0 and 50, and "5" becomes 0 and 05, thanks
          // to the zero put in front.
          if (scanner->centsSeen) {
            // The number counted cents: it is all fraction.
            if (UStrLen(scanner->whole) < 2) UStrCopy(scanner->fraction, kPriceDigitUnits, zero);
            else scanner->fraction[0] = 0;
            UStrCat(scanner->fraction, kPriceDigitUnits, scanner->whole);
            UStrCopy(scanner->whole, kPriceDigitUnits, zero);
          } else {
            UStrCopy(scanner->fraction, kPriceDigitUnits, zeros);
            // A separator with no digits on either side reaches this point with an empty whole
            // part.
            if (!scanner->whole[0]) UStrCopy(scanner->whole, kPriceDigitUnits, zero);
          }
          return;
        default:
          if (!scanner->whole[0]) UStrCopy(scanner->whole, kPriceDigitUnits, zero);
          // A single fraction digit counts tenths, so the zero goes behind it: ".5" becomes 0 and
          // 50.
          if (UStrLen(scanner->fraction) < 2) UStrCat(scanner->fraction, kPriceDigitUnits, zero);
          return;
      }
    }
  }
}

