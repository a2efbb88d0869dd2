// The update walks over spreads, pages, groups, tables, boxes and text
// ranges: each builds one session, visits its boxes in the host's order and
// stops at the first step answering 0; the current box is always restored.
#include "links/update_walkers.h"

#include <cassert>

#include "data/data_descriptor_record.h"
#include "links/update_session.h"
#include "links/global_fields.h"
#include "support/document_queries.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

// Both session frames, UpdatePageRange and WithItemSession, come here when BeginUpdateSession
// answers 0, which it does only when memory fails.
void LogNoSession(SessionLog* log) {
  LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, UPDMSG_OUT_OF_MEMORY, "");
}

// Answers 0 when the host gives no page for the box. WalkSpreadBoxes compares that 0 like any page
// number, so a range starting at 1 or above leaves such a box out.
int16_t BoxPageNumber(HostItem box) {
  uint8_t page[kPageInfoSize] = {};
  if (HostGetBoxPage(box, 0, page) != 0) return 0;
  return RecGetI16(page, PAGEINFO_NUMBER);
}

// Every box of the spread in the host's order to the step; with a page
// range only the boxes on its pages.
int16_t WalkSpreadBoxes(int16_t spread, bool pages, int16_t first, int16_t last, const UChar* keyFilter,
                        int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                        DataSource* destination, UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  // A skipped box still advances, since continue runs the HostGetNextItem step of the loop.
  for (HostItem box = GetFirstBoxOfSpread(spread, 1); box; box = HostGetNextItem(box, 1)) {
    if (pages) {
      int16_t page = BoxPageNumber(box);
      if (page < first || page > last) continue;
    }
    // The two -1 stand where UpdateSelection passes a text range: the whole box is meant. A 0 from
    // here passes up through every caller and ends the walk.
    if (!UpdateBoxLinks(box, -1, -1, keyFilter, op, flags, 0, descriptor, source, destination, session, log,
                        linkCount))
      return 0;
  }
  return 1;
}

// The walks of one item share their frame: a session for the item's
// document, the step, and the current box put back.
template <typename Step>
int16_t WithItemSession(HostItem item, DataDescriptor* descriptor, SessionLog* log, Step step) {
  // Taken before the session is built and put back on both ways out, so a step may change the
  // current box freely.
  HostItem current = HostGetCurrentBox();
  UpdateSession* session = nullptr;
  if (!BeginUpdateSession(&session, descriptor, HostGetBoxDocument(item))) {
    LogNoSession(log);
    HostSetCurrentBox(current);
    return 0;
  }
  // The result is held rather than returned at once, so the session is taken down even when the
  // step answers 0.
  int16_t result = step(session);
  EndUpdateSession(&session);
  HostSetCurrentBox(current);
  return result;
}

}  // namespace

// With spreads nonzero, first and last are spread numbers; with 0 they are page numbers, turned
// into spreads below. Answers 1 when the walk ran to its end and 0 when the session could not be
// built or a step stopped it.
int16_t UpdatePageRange(HostDocument document, int16_t spreads, int16_t first, int16_t last, const UChar* keyFilter,
                        int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                        DataSource* destination, SessionLog* log, int32_t* linkCount) {
  HostItem current = HostGetCurrentBox();
  UpdateSession* session = nullptr;
  if (!BeginUpdateSession(&session, descriptor, document)) {
    LogNoSession(log);
    HostSetCurrentBox(current);
    return 0;
  }
  int16_t firstSpread = first, lastSpread = last;
  bool pages = !spreads;
  int16_t result = 1;
  // If either end of the range has no spread, nothing is visited, rather than the range being cut
  // to the pages that exist. The bounds 1 and 0 keep both loops from running, and the answer stays
  // 1.
  if (pages && (GetSpreadOfPage(first, 1, &firstSpread) != 0 || GetSpreadOfPage(last, 1, &lastSpread) != 0))
    firstSpread = 1, lastSpread = 0;  // no such pages: nothing to visit

  // The counter is wider than a spread number: a range ending at the
  // largest one still ends.
  bool globals = descriptor && descriptor->modifiers.globalFieldCount > 0;
  // A pass of its own over the whole range, so the global values of the last spread are already in
  // the session when the first spread's boxes are updated. It ignores the page limits and the key
  // filter, and passes no link counter, so only the main pass counts links.
  if (op == UPDATE_OP_DATA_FROM_DOC && globals) {
    for (int32_t spread = firstSpread; result && spread <= lastSpread; spread++) {
      result = CollectPageNumberFields(session, (int16_t)spread, descriptor, log);
      if (result)
        result = WalkSpreadBoxes((int16_t)spread, false, 0, 0, nullptr, UPDATE_OP_COLLECT_GLOBALS, 0, descriptor,
                                 source, destination, session, log, nullptr);
    }
  }
  // The end spreads may hold pages outside the range, hence the page test per box. If spreads 2
  // and 3 hold pages 2-3 and 4-5, a range of pages 3 to 4 walks both spreads but drops the boxes
  // on pages 2 and 5. After a failed collecting pass, result is 0 and this loop never starts.
  for (int32_t spread = firstSpread; result && spread <= lastSpread; spread++)
    result = WalkSpreadBoxes((int16_t)spread, pages, first, last, keyFilter, op, flags, descriptor, source,
                             destination, session, log, linkCount);

  EndUpdateSession(&session);
  HostSetCurrentBox(current);
  return result;
}

// A range of one spread, with no key filter and no page test, so boxes on all its pages are
// visited.
int16_t UpdateSpread(HostDocument document, int16_t spread, int32_t op, int32_t flags, DataDescriptor* descriptor,
                     DataSource* source, DataSource* destination, SessionLog* log, int32_t* linkCount) {
  HostItem current = HostGetCurrentBox();
  int16_t result =
      UpdatePageRange(document, 1, spread, spread, nullptr, op, flags, descriptor, source, destination, log, linkCount);
  HostSetCurrentBox(current);
  return result;
}

// One session serves the whole group, nested groups included, because UpdateGroupItems hands it
// down as it recurses.
int16_t UpdateGroup(HostItem group, int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                    DataSource* destination, int32_t* linkCount, SessionLog* log) {
  return WithItemSession(group, descriptor, log, [&](UpdateSession* session) {
    return UpdateGroupItems(group, op, flags, descriptor, source, destination, session, log, linkCount);
  });
}

int16_t UpdateTable(HostItem table, int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                    DataSource* destination, int32_t* linkCount, SessionLog* log) {
  return WithItemSession(table, descriptor, log, [&](UpdateSession* session) {
    return UpdateTableCells(table, op, flags, descriptor, source, destination, session, log, linkCount);
  });
}

int16_t UpdateBox(HostItem box, int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                  DataSource* destination, int32_t* linkCount, SessionLog* log) {
  return WithItemSession(box, descriptor, log, [&](UpdateSession* session) {
    return UpdateBoxLinks(box, -1, -1, nullptr, op, flags, 1, descriptor, source, destination, session, log,
                          linkCount);
  });
}

// Differs from UpdateBox only in passing start and end on to UpdateBoxLinks in place of -1 and -1.
int16_t UpdateSelection(HostItem textBox, int32_t start, int32_t end, int32_t op, int32_t flags,
                        DataDescriptor* descriptor, DataSource* source, DataSource* destination, int32_t* linkCount,
                        SessionLog* log) {
  return WithItemSession(textBox, descriptor, log, [&](UpdateSession* session) {
    return UpdateBoxLinks(textBox, start, end, nullptr, op, flags, 1, descriptor, source, destination, session, log,
                          linkCount);
  });
}

// Goes depth first through nested groups within the caller's session. A 0 from any depth ends the
// loops above it too.
int16_t UpdateGroupItems(HostItem group, int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                         DataSource* destination, UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  HostHandle members = 0;
  int32_t count = 0;
#if VY_HOST != 6
  int16_t count16 = 0;
  members = GetGroupMembers(group, &count16);
  count = count16;
#else
  // This build's document queries have no member list: the host's is the same.
  if (HostGetGroupItems(group, &members, &count) != 0) members = 0;
#endif
  // No member list counts as nothing to do, so the surrounding walk goes on.
  if (!members) return 1;
  int16_t result = 1;
  // A failing step ends the loop through result instead of returning, so the member list is still
  // disposed below.
  for (int32_t k = 0; result && k < count; k++) {
    // The handle is read afresh each time: a step may move memory.
    HostItem member = 0;
    const uint8_t* bytes = (const uint8_t*)HostLockHandle(members);
    // Members are packed 4-byte items: k = 3 reads bytes 12 to 15.
    member = RecGetU32(bytes, k * 4);
    HostUnlockHandle(members);
    if (HostIsGroup(member))
      result = UpdateGroupItems(member, op, flags, descriptor, source, destination, session, log, linkCount);
    else
      result = UpdateBoxLinks(member, -1, -1, nullptr, op, flags, 0, descriptor, source, destination, session, log,
                              linkCount);
  }
  HostDisposeHandle(members);
  return result;
}

// Visits cells from the last column to the first, and from the bottom row up within each. A table
// of 2 rows and 2 columns goes (1,1), (0,1), (1,0), (0,0) as row and column. If the size can't be
// read, it answers 1 and the walk goes on.
int16_t UpdateTableCells(HostItem table, int32_t op, int32_t flags, DataDescriptor* descriptor, DataSource* source,
                         DataSource* destination, UpdateSession* session, SessionLog* log, int32_t* linkCount) {
  int32_t rows = 0, columns = 0;
  if (HostGetTableSize(table, &rows, &columns) != 0) return 1;
  for (int32_t column = columns - 1; column >= 0; column--)
    for (int32_t row = rows - 1; row >= 0; row--) {
      HostItem cell = 0;
      // A position without a cell of its own is passed over and doesn't stop the walk.
      if (HostGetTableCell(table, row, column, &cell) != 0 || !cell) continue;
      if (!UpdateBoxLinks(cell, -1, -1, nullptr, op, flags, 0, descriptor, source, destination, session, log,
                          linkCount))
        return 0;
    }
  return 1;
}
