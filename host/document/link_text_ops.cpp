// Host operations on text markers in stories (finding, inserting, reading
// and stripping them, the end of a marker's data run), reading units,
// inserting plain text, the caret, and the attributes of the run at an
// offset. Every position is checked: a range outside the story, or text
// put inside a marker's data, is recorded as misuse.
#include <algorithm>
#include <cstring>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/document/model.h"
#include "support/record.h"

namespace vyhost {
using namespace doc;

namespace {

// The run attributes record: the fields the stand-in fills.
constexpr int kRunSizeOffset = 4;
// The field takes four bytes from here, so a record must be at least 32 bytes long.
constexpr int kRunPageKindOffset = 28;

// Ranges leave out their end, and an empty range at the very end is allowed: in a story of length
// 10, 10-10 passes and 10-11 is recorded as misuse.
bool InStory(const Story& s, int32_t start, int32_t end, const char* operation) {
  if (start >= 0 && start <= end && end <= s.Length()) return true;
  RecordMisuse(std::string(operation) + " of the range " + std::to_string(start) + "-" + std::to_string(end) +
               " outside the story (length " + std::to_string(s.Length()) + ")");
  return false;
}

// Anchored items are kept in the story's anchors and not among its markers, so this kind gets a
// search of its own.
constexpr FourCharCode kAnchoredItemMarker = 1;

// Kinds that differ only in the lowest byte belong together: 0x11223301 matches 0x11223344 but not
// 0x11223401.
bool SameFamily(FourCharCode a, FourCharCode b) { return (a & 0xFFFFFF00u) == (b & 0xFFFFFF00u); }

}  // namespace

// Copies the raw units, so a marker inside the range shows up as its placeholder followed by its
// data bytes, one unit each.
OSErr HostGetStoryChars(HostStory storyId, int32_t position, int32_t count, char16_t* outUnits) {
  Story* s = StoryFor(storyId, "HostGetStoryChars");
  if (!s || !outUnits || count < 0) return kParamErr;
  if (!InStory(*s, position, position + count, "HostGetStoryChars")) return kParamErr;
  std::copy_n(s->units.begin() + position, count, outUnits);
  return 0;
}

// Direction 1 searches from the position up to but not including the limit; other values search
// back from just before the position down to and including the limit. With markers at 3 and 9,
// forward from 3 finds 3 again, so a caller that goes on must first step past the hit; backward
// from 9 with limit 0 finds 3.
OSErr HostFindTextMarker(HostStory storyId, int32_t* inOutPosition, int32_t limit, FourCharCode kind,
                         int32_t* outData, int16_t direction, int32_t, uint8_t* outFound) {
  Story* s = StoryFor(storyId, "HostFindTextMarker");
  if (outFound) *outFound = 0;
  if (!s || !inOutPosition || !outFound) return kParamErr;
  int32_t from = *inOutPosition;
  if (from < 0 || from > s->Length() || limit < 0 || limit > s->Length()) {
    RecordMisuse("HostFindTextMarker from " + std::to_string(from) + " to " + std::to_string(limit) +
                 " outside the story");
    return kParamErr;
  }
  // Kind 1 is the host's marker of an anchored item: one position of the story.
  if (kind == kAnchoredItemMarker) {
    int32_t anchor = -1;
    if (direction == 1) {
      // Taking the first hit as the nearest one relies on the anchors being in order of position.
      for (auto& a : s->anchors)
        if (a.first >= from && a.first < limit) {
          anchor = a.first;
          break;
        }
    } else {
      for (auto it = s->anchors.rbegin(); it != s->anchors.rend(); ++it)
        if (it->first < from && it->first >= limit) {
          anchor = it->first;
          break;
        }
    }
    if (anchor < 0) return 0;
    *inOutPosition = anchor;
    if (outData) *outData = 0;
    *outFound = 1;
    return 0;
  }
  // The binary search needs the markers sorted by position. It gives the first marker at or after
  // the start, which is where both directions begin.
  auto at = std::lower_bound(s->markers.begin(), s->markers.end(), from,
                             [](const Marker& m, int32_t p) { return m.pos < p; });
  const Marker* found = nullptr;
  if (direction == 1) {
    for (auto it = at; it != s->markers.end() && it->pos < limit; ++it)
      if (it->kind == kind) {
        found = &*it;
        break;
      }
  } else {
    for (auto it = at; it != s->markers.begin();) {
      // The marker at the iterator lies at or after the start, or is the end of the list, so the
      // step back has to come before the first test.
      --it;
      if (it->pos < limit) break;
      if (it->kind == kind) {
        found = &*it;
        break;
      }
    }
  }
  // Finding nothing is no error: the call succeeds with the found flag at 0 and the caller's
  // position unchanged.
  if (!found) return 0;
  *inOutPosition = found->pos;
  if (outData) *outData = found->dataLength;
  *outFound = 1;
  return 0;
}

// Expects the position just after a marker's head, not the head itself. For a head at 5 with 4
// bytes of data, asking at 6 gives 10, the first position after the data.
OSErr HostGetTextMarkerRunEnd(HostStory storyId, int32_t position, int32_t mode, int16_t selector,
                              int32_t* outValue, uint8_t* outDelivered) {
  Story* s = StoryFor(storyId, "HostGetTextMarkerRunEnd");
  if (outDelivered) *outDelivered = 0;
  if (!s || !outValue || !outDelivered) return kParamErr;
  if (!InStory(*s, position, position, "HostGetTextMarkerRunEnd")) return kParamErr;
  // Other modes and selectors succeed with nothing delivered, as does position 0, which has no
  // head before it. The caller must check the delivered flag before using the value.
  if (mode != 1 || selector != 8 || position == 0) return 0;
  const Marker* m = MarkerAt(*s, position - 1);
  if (!m) return 0;
  *outValue = position + m->dataLength;
  *outDelivered = 1;
  return 0;
}

// A marker takes 1 + dataLength positions: with 3 bytes at position 5, the head is at 5, the data
// at 6 to 8, and text that stood at 5 now starts at 9.
OSErr HostInsertTextMarker(HostStory storyId, int32_t position, FourCharCode kind, int32_t dataLength,
                           const uint8_t* data, int32_t) {
  Story* s = StoryFor(storyId, "HostInsertTextMarker");
  if (!s || dataLength < 0 || (dataLength > 0 && !data)) return kParamErr;
  Document* d = FindDocument(s->doc);
  // Placeholders first, so runs, paragraphs and the selection move as for
  // any insertion; then the positions become the marker and its data.
  if (!d || !InsertText(*d, *s, position, std::u16string(1 + dataLength, u'\uFFFF'), -1, "HostInsertTextMarker"))
    return kParamErr;
  s->kinds[position] = POS_MARKER;
  for (int32_t k = 0; k < dataLength; k++) {
    s->kinds[position + 1 + k] = POS_MARKER_DATA;
    s->units[position + 1 + k] = data[k];
  }
  // Inserting at this point keeps the list sorted, which HostFindTextMarker's binary search and
  // the early stop in HostStripTextMarkers depend on.
  auto it = std::lower_bound(s->markers.begin(), s->markers.end(), position,
                             [](const Marker& m, int32_t p) { return m.pos < p; });
  s->markers.insert(it, {position, kind, dataLength});
  return 0;
}

// Removes the markers of one family whose heads lie in the range, together with their data. The
// start never moves, as each deletion begins at or after it; the end is handed back adjusted to
// the shorter text.
OSErr HostStripTextMarkers(HostStory storyId, int32_t* inOutStart, int32_t* inOutEnd, FourCharCode kind) {
  Story* s = StoryFor(storyId, "HostStripTextMarkers");
  if (!s || !inOutStart || !inOutEnd) return kParamErr;
  int32_t start = *inOutStart, end = *inOutEnd;
  if (!InStory(*s, start, end, "HostStripTextMarkers")) return kParamErr;
  // From the back, so earlier heads keep their positions.
  for (size_t k = s->markers.size(); k-- > 0;) {
    // A copy is taken because the position is still needed after DeleteRange has changed the
    // story.
    Marker m = s->markers[k];
    if (m.pos < start) break;
    if (m.pos >= end || !SameFamily(m.kind, kind)) continue;
    int32_t last = std::min(m.pos + 1 + m.dataLength, s->Length());
    if (!DeleteRange(*s, m.pos, last, "HostStripTextMarkers")) return kParamErr;
    // Only what was removed inside the range shortens it. With end 10 and a head at 8 with 4 data
    // bytes, 5 positions go but just 2 lay before the end, so it becomes 8.
    end -= std::min(last, end) - m.pos;
  }
  *inOutEnd = end;
  return 0;
}

// The position must be that of the marker's head. Asking for fewer bytes than it holds is allowed
// and gives the leading ones.
OSErr HostReadTextMarkerData(HostStory storyId, int32_t markerPosition, int32_t length, uint8_t* outData) {
  Story* s = StoryFor(storyId, "HostReadTextMarkerData");
  if (!s || !outData || length < 0) return kParamErr;
  const Marker* m = MarkerAt(*s, markerPosition);
  if (!m || length > m->dataLength) {
    RecordMisuse("HostReadTextMarkerData of " + std::to_string(length) + " bytes at " +
                 std::to_string(markerPosition) + ", where no marker has that much data");
    return kParamErr;
  }
  for (int32_t k = 0; k < length; k++) outData[k] = (uint8_t)s->units[markerPosition + 1 + k];
  return 0;
}

// Hands the whole range to DeleteRange without looking for markers in it; HostStripTextMarkers is
// the call that picks them out by kind.
OSErr HostRemoveTextMarkers(HostStory storyId, int32_t start, int32_t end) {
  Story* s = StoryFor(storyId, "HostRemoveTextMarkers");
  return s && DeleteRange(*s, start, end, "HostRemoveTextMarkers") ? 0 : kParamErr;
}

void HostGetCaretShown(uint8_t* outShown) {
  if (outShown) *outShown = CaretShown() ? 1 : 0;
}

void HostSetCaretShown(uint8_t shown) { SetCaretShown(shown != 0); }

// The context is simply the story id, which HostGetRunCharAttributes looks up again as a story. It
// holds no resource to release.
OSErr HostGetStyleRunContext(HostStory storyId, uint32_t* outContext) {
  Story* s = StoryFor(storyId, "HostGetStyleRunContext");
  if (!s || !outContext) return kParamErr;
  *outContext = storyId;
  return 0;
}

OSErr HostGetRunCharAttributes(uint32_t context, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                               int16_t* outCharStyle) {
  Story* s = StoryFor(context, "HostGetRunCharAttributes");
  if (!s || !outRecord || recordSize < kRunPageKindOffset + 4) return kParamErr;
  // An attribute belongs to a position that exists, so unlike an insertion point the offset may
  // not equal the story's length.
  if (offset < 0 || offset >= s->Length()) {
    RecordMisuse("HostGetRunCharAttributes at offset " + std::to_string(offset) + " outside the story");
    return kParamErr;
  }
  const CharAttrs& a = AttrsAt(*FindDocument(s->doc), *s, offset);
  std::memset(outRecord, 0, recordSize);
  RecPutI32(outRecord, kRunSizeOffset, a.size);
  // The head is tried first and then the data, so each position of a marker reports that marker's
  // kind; ordinary text reports the page kind of its attributes.
  const Marker* m = MarkerAt(*s, offset);
  if (!m) m = MarkerDataAt(*s, offset);
  RecPutU32(outRecord, kRunPageKindOffset, m ? m->kind : (uint32_t)a.pageKind);
  if (outCharStyle) *outCharStyle = (int16_t)a.style;
  return 0;
}

OSErr HostGetLineOrigin(HostItem box, Fixed* outOrigin) {
  Item* item = ItemFor(box, "HostGetLineOrigin");
  if (!item || !item->IsText() || !outOrigin) return kParamErr;
  // The vertical value comes first: with a top of 100 and a top inset of 4, element 0 is 104. The
  // origin is worked out from the box record alone, without looking at composed lines.
  outOrigin[0] = RecFixed(*item, BOXREC_TOP) + RecFixed(*item, BOXREC_INSET_TOP);
  outOrigin[1] = RecFixed(*item, BOXREC_LEFT) + RecFixed(*item, BOXREC_INSET_LEFT);
  return 0;
}

}  // namespace vyhost
