// Reading, writing, finding and removing links in box data and in text
// markers. Nothing is cached: every call reads the document afresh, and a
// selection link exists exactly while both of its markers do.
#include "links/link_storage.h"

#include <algorithm>

#include "data/data_descriptor.h"
#include "links/key_resolution.h"
#include "links/link_settings.h"
#include "support/document_queries.h"
#include "support/host_interface.h"

namespace {

// The host's query for the end of the data run after a marker.
constexpr int32_t kRunEndMode = 1;
constexpr int16_t kRunEndSelector = 8;
// A host flag of the typing attributes set before each spacer.
constexpr int32_t kSpacerAttribute = 11;

struct TextSelection {
  HostStory story;
  int32_t start, end, length;
};

bool ReadSelection(HostItem box, TextSelection* out) {
  out->story = 0;
  out->start = out->end = out->length = 0;
  if (!box || HostGetBoxStory(box, &out->story, &out->start, &out->end, &out->length) != 0) return false;
  if (out->start > out->end) std::swap(out->start, out->end);
  return true;
}

// A position after deleting [from, to): positions inside the deleted range
// go to its start.
int32_t AfterDeletion(int32_t p, int32_t from, int32_t to) {
  if (p <= from) return p;
  if (p < to) return from;
  return p - (to - from);
}

void DeletePositions(HostStory story, int32_t from, int32_t to) {
  if (from < to) (void)HostRemoveTextMarkers(story, from, to);  // a range inside the story always goes
}

bool SpacersApply(const LinkRecord* link, const DataDescriptor* descriptor) {
  if (!gLinkSettings.enhancedTextLinks) return false;
  int16_t field = FindFieldIndex(descriptor, link->fieldName);
  return field < 0 || !(descriptor->fields[field].flagsC & FIELDC_NO_SPACERS);
}

void InsertSpacerAt(HostStory story, int32_t position) {
  const char16_t spacer = (char16_t)kLinkSpacerCode;
  (void)HostSetTextSelection(story, position, position, 0);  // position lies in the story
  if constexpr (VY_HOST != 6) (void)HostSetCharAttribute(story, kSpacerAttribute, 0);  // a flag, never refused
  (void)HostInsertStoryText(story, position, 1, &spacer, nullptr, 0);
}

// Writes the link over [*ioStart, *ioEnd); *outCodeStart is E+1.
int16_t WriteMarkers(HostStory story, int32_t* ioStart, int32_t* ioEnd, const LinkRecord* link,
                     const DataDescriptor* descriptor, int32_t* outChange, int32_t* outCodeStart) {
  int32_t change = 0;
  if (outChange) *outChange = 0;
  // Encoded before the text changes, so a link that cannot be written
  // leaves the range as it was.
  uint8_t code[kMaxLinkCodeBytes];
  int32_t codeLength = 0;
  if (!EncodeLinkRecord(link, code, kMaxLinkCodeBytes, &codeLength)) return 0;
  if (HostStripTextMarkers(story, ioStart, ioEnd, MARKER_LINK_START) != 0) return 0;
  RemoveLinkSpacers(story, *ioStart, ioEnd, &change);
  if (SpacersApply(link, descriptor)) InsertLinkSpacers(*ioStart, ioEnd, story, &change);
  if (HostInsertTextMarker(story, *ioStart, MARKER_LINK_START, 0, nullptr, 0) != 0) return 0;
  *ioEnd += 1;
  if (HostInsertTextMarker(story, *ioEnd, MARKER_LINK_END, codeLength, code, 0) != 0) return 0;
  if (outCodeStart) *outCodeStart = *ioEnd + 1;
  *ioEnd += 1 + codeLength;
  HostUpdateTextLayout(0);
  if (outChange) *outChange = change;
  return 1;
}

void CaretOff(void) {
  uint8_t shown = 0;
  HostGetCaretShown(&shown);
  if (shown) HostSetCaretShown(0);
}

}  // namespace

// ---- box links ------------------------------------------------------------------

int16_t ReadBoxLink(LinkRecord* outLink, int16_t* outKeyFromOther, int16_t keepBraces, HostItem box,
                    int16_t noKey) {
  if (outKeyFromOther) *outKeyFromOther = 0;
  int16_t decoded = ReadBoxLinkCode(outLink, box);
  if (decoded && !noKey && ResolveLinkKey(outLink, box, 0, keepBraces, 0, 0) == 1 && outKeyFromOther)
    *outKeyFromOther = 1;
  return decoded;
}

int16_t WriteBoxLink(const LinkRecord* link, int16_t selectAll, HostItem box) {
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  if (!EncodeLinkRecord(link, code, kMaxLinkCodeBytes, &length)) return 0;
  HostHandle data = HostNewHandle(length);
  if (!data) return 0;
  uint8_t* bytes = (uint8_t*)HostLockHandle(data);
  for (int32_t k = 0; k < length; k++) bytes[k] = code[k];
  HostUnlockHandle(data);
  OSErr err = SetAttachedData(ATTACHED_OWNER_BOX, box, DATA_BOX_LINK, data);
  HostDisposeHandle(data);
  if (err != 0) return 0;
  RefreshDocumentView();
  if (selectAll && box == HostGetCurrentBox() && HostIsTextBox(box)) {
    TextSelection sel;
    if (ReadSelection(box, &sel)) {
      CaretOff();
      (void)HostSetTextSelection(sel.story, 0, sel.length, 1);  // the whole story always fits
    }
  }
  return 1;
}

int16_t RemoveBoxLink(HostItem box) {
  LinkRecord link;
  if (ReadBoxLink(&link, nullptr, 0, box, 1) == 1) {
    (void)SetAttachedData(ATTACHED_OWNER_BOX, box, DATA_BOX_LINK, 0);  // removing never fails for a live box
    RefreshDocumentView();
  }
  return 1;
}

// ---- selection links -----------------------------------------------------------

int16_t FindTextLinkAroundSelection(HostItem box, HostStory* outStory, int32_t* outStart, int32_t* outEnd,
                                    int32_t* outCodeStart, int32_t* outRunEnd, int16_t* outPartial) {
  TextSelection sel;
  if (!ReadSelection(box, &sel)) return 0;
  int32_t a = sel.start, b = sel.end;
  int32_t s = a, e = a;
  if (FindTextMarker(sel.story, &e, 1, MARKER_LINK_END, nullptr, sel.length)) {
    s = e;
    if (!FindTextMarker(sel.story, &s, 0, MARKER_LINK_START, nullptr, 0)) return 0;
  } else {
    s = b;
    if (!FindTextMarker(sel.story, &s, 1, MARKER_LINK_START, nullptr, sel.length)) return 0;
    e = s + 1;
    if (!FindTextMarker(sel.story, &e, 1, MARKER_LINK_END, nullptr, sel.length)) return 0;
  }
  int32_t r = GetTextMarkerValue(sel.story, e + 1, kRunEndMode, kRunEndSelector);
  if (r < 0) return 0;
  if (s > b || e < a) return 0;
  if (outStory) *outStory = sel.story;
  if (outStart) *outStart = s;
  if (outEnd) *outEnd = e;
  if (outCodeStart) *outCodeStart = e + 1;
  if (outRunEnd) *outRunEnd = r;
  if (outPartial) *outPartial = (a < s || b > r) ? 1 : 0;
  return 1;
}

int16_t HasTextLinkStart(HostItem box) {
  TextSelection sel;
  if (!ReadSelection(box, &sel)) return 0;
  int32_t p = 0;
  return FindTextMarker(sel.story, &p, 1, MARKER_LINK_START, nullptr, sel.length) ? 1 : 0;
}

int16_t ReadTextLinkAtSelection(LinkRecord* outLink, int16_t* outPartial, int32_t* outStart,
                                int32_t* outRunEnd, int16_t keepBraces, HostItem box,
                                int16_t* outKeyFromOther) {
  if (outKeyFromOther) *outKeyFromOther = 0;
  HostStory story = 0;
  int32_t s = 0, e = 0, codeStart = 0, r = 0;
  if (!FindTextLinkAroundSelection(box, &story, &s, &e, &codeStart, &r, outPartial)) return 0;
  if (!ReadTextLinkRecord(outLink, story, codeStart, r)) return 0;
  if (outStart) *outStart = s;
  if (outRunEnd) *outRunEnd = r;
  if (ResolveLinkKey(outLink, box, 1, keepBraces, s, e) == 1 && outKeyFromOther) *outKeyFromOther = 1;
  return 1;
}

int16_t WriteTextLinkMarkers(HostStory story, int32_t* ioStart, int32_t* ioEnd, const LinkRecord* link,
                             const DataDescriptor* descriptor, int32_t* outChange) {
  return WriteMarkers(story, ioStart, ioEnd, link, descriptor, outChange, nullptr);
}

int16_t WriteTextLinkAtSelection(int32_t* outStart, int32_t* outEnd, const LinkRecord* link,
                                 int16_t selectWholeLink, const DataDescriptor* descriptor, HostItem box) {
  bool current = box == HostGetCurrentBox();
  TextSelection sel;
  if (!ReadSelection(box, &sel)) return 0;
  int32_t a = sel.start, b = sel.end;
  HostStory story = sel.story;
  int32_t s = 0, e = 0, r = 0, change = 0, codeStart = 0;
  if (FindTextLinkAroundSelection(box, nullptr, &s, &e, nullptr, &r, nullptr)) {
    // The selection keeps its place in the link's text, whatever happens to
    // the spacers and the code around it.
    int32_t oldText0 = 0, oldText1 = 0;
    LinkTextWithoutSpacers(story, s + 1, e, &oldText0, &oldText1);
    int32_t r0 = r;
    if (!WriteMarkers(story, &s, &r, link, descriptor, &change, &codeStart)) return 0;
    if (current) {
      CaretOff();
      if (selectWholeLink) {
        (void)HostSetTextSelection(story, s, r, 1);  // the link just written
      } else {
        int32_t text0 = 0, text1 = 0;
        LinkTextWithoutSpacers(story, s + 1, codeStart - 1, &text0, &text1);
        auto move = [&](int32_t p) {
          if (p <= s) return p;
          if (p >= r0) return p + (r - r0);
          int32_t inText = std::clamp(p, oldText0, oldText1) - oldText0;
          return std::min(text0 + inText, text1);
        };
        (void)HostSetTextSelection(story, move(a), move(b), 1);
      }
    }
  } else {
    s = a;
    r = b;
    if (!WriteMarkers(story, &s, &r, link, descriptor, &change, &codeStart)) return 0;
    if (current) {
      CaretOff();
      // The old selection, now the link text, stays selected; an empty one
      // becomes a caret after the leading spacer.
      int32_t inserted = change == SPACER_CHANGE_INSERTED ? 1 : 0;
      int32_t text0 = s + 1 + inserted, text1 = codeStart - 1 - inserted;
      (void)HostSetTextSelection(story, text0, a == b ? text0 : text1, 1);
    }
  }
  if (outStart) *outStart = s;
  if (outEnd) *outEnd = r;
  return 1;
}

int16_t RemoveTextLinks(HostItem box, int16_t all) {
  TextSelection sel;
  if (!ReadSelection(box, &sel)) return 0;
  int32_t a = sel.start, b = sel.end;
  int16_t removed = 0;
  HostStory story = 0;
  int32_t s = 0, e = 0, codeStart = 0, r = 0;
  while (FindTextLinkAroundSelection(box, &story, &s, &e, &codeStart, &r, nullptr)) {
    // A link whose code cannot be read is removed all the same: it is
    // found again at every turn otherwise.
    LinkRecord link;
    (void)ReadTextLinkRecord(&link, story, codeStart, r);
    int32_t n = s + 1 < e && IsLinkSpacerAt(story, s + 1) ? 2 : 1;
    DeletePositions(story, s, s + n);
    a = AfterDeletion(a, s, s + n);
    b = AfterDeletion(b, s, s + n);
    e -= n;
    r -= n;
    if (e > s && IsLinkSpacerAt(story, e - 1)) e--;
    DeletePositions(story, e, r);
    a = AfterDeletion(a, e, r);
    b = AfterDeletion(b, e, r);
    (void)HostSetTextSelection(story, a, b, 0);  // mapped into the shortened story
    HostUpdateTextLayout(0);
    removed = 1;
    if (!all) break;
  }
  return removed;
}

int16_t RemoveAllTextLinks(HostItem box) { return RemoveTextLinks(box, 1); }

// ---- spacers ------------------------------------------------------------------------

bool IsLinkSpacerAt(HostStory story, int32_t position) {
  char16_t unit = 0;
  if (position < 0) return false;
  if (HostGetStoryChars(story, position, 1, &unit) != 0) return false;
  return (int32_t)unit == kLinkSpacerCode;
}

void InsertLinkSpacers(int32_t start, int32_t* ioEnd, HostStory story, int32_t* ioChange) {
  InsertSpacerAt(story, *ioEnd);
  InsertSpacerAt(story, start);
  *ioEnd += 2;
  if (ioChange) *ioChange += SPACER_CHANGE_INSERTED;
  HostUpdateTextLayout(0);
}

void RemoveLinkSpacers(HostStory story, int32_t start, int32_t* ioEnd, int32_t* outChange) {
  if (outChange) *outChange = 0;
  if (start >= *ioEnd) return;
  if (IsLinkSpacerAt(story, *ioEnd - 1)) {
    DeletePositions(story, *ioEnd - 1, *ioEnd);
    *ioEnd -= 1;
    if (outChange) *outChange = SPACER_CHANGE_REMOVED;
  }
  // A range that was one spacer is empty now: what follows is not its own.
  if (start >= *ioEnd) return;
  if (IsLinkSpacerAt(story, start)) {
    DeletePositions(story, start, start + 1);
    *ioEnd -= 1;
    if (outChange) *outChange = SPACER_CHANGE_REMOVED;
  }
}

void LinkTextWithoutSpacers(HostStory story, int32_t textStart, int32_t textEnd, int32_t* outStart,
                            int32_t* outEnd) {
  int32_t start = textStart, end = std::max(textStart, textEnd);
  if (start < end && IsLinkSpacerAt(story, start)) start++;
  if (start < end && IsLinkSpacerAt(story, end - 1)) end--;
  *outStart = start;
  *outEnd = end;
}
