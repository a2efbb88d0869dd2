// What field text and change marks share when they walk a story's style
// runs: the runs as the host lists them into the session's runs handle
// (8-byte entries {run reference, i32 length}), each with its character
// record (CharAttributes, then the i16 character style id).
#pragma once
#include <cstdint>

#include "links/update_session.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "tags/tag_attributes.h"

constexpr int32_t kStoryRunRecordSize = kCharAttributesSize + 2;

struct StoryRun {
  int32_t start, end;  // story positions
  uint8_t record[kStoryRunRecordSize];
};

// The record at position, which must lie inside the story.
[[nodiscard]] inline bool StoryRecordAt(HostStory story, int32_t position, uint8_t* record) {
  int16_t style = 0;
  if (HostGetCharRunRecord(story, position, record, kCharAttributesSize, &style, nullptr) != 0) return false;
  RecPutI16(record, kCharAttributesSize, style);
  return true;
}

// A marker, its data and an anchored item carry their kind where text
// carries its page-number kind: only 0 is plain text.
inline int32_t StoryRunKind(const StoryRun& run) { return RecGetI32(run.record, kCharPageNumberOffset); }

// Calls visit(run) for every run that overlaps [start, end), in order,
// until it answers false; false when the runs cannot be read.
template <typename Visit>
[[nodiscard]] bool ForEachStoryRun(UpdateSession* session, HostStory story, int32_t start, int32_t end,
                                   Visit visit) {
  int32_t count = 0;
  if (HostGetStoryCharRuns(story, &count, &session->runs) != 0) return false;
  int32_t position = 0;
  for (int32_t k = 0; k < count; k++) {
    int32_t length = RecGetI32((const uint8_t*)HostGetHandlePointer(session->runs), k * 8 + 4);
    StoryRun run;
    run.start = position;
    run.end = position + length;
    position = run.end;
    if (run.end <= start) continue;
    if (run.start >= end) break;
    if (!StoryRecordAt(story, run.start, run.record)) return false;
    if (!visit(run)) break;
  }
  return true;
}
