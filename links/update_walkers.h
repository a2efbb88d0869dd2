// The update engine: the walks and the step they apply to each box.
//
// The update walks: the boxes of a page range, a spread, a group, a table,
// one box or a text range, in a fixed order, each handed to UpdateBoxLinks
// with one update session; every walk stops at the first step that answers
// 0 and leaves the current box as it found it. Answers: 1 ran to its end, 0
// stopped (the reason is in the log).
#pragma once
#include <cstdint>

#include "data/link_record.h"
#include "data/source_block.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct SessionLog;
struct UpdateSession;

// With spreads set, first and last are spread numbers, else page numbers.
[[nodiscard]] int16_t UpdatePageRange(HostDocument document, int16_t spreads, int16_t first, int16_t last,
                                      const UChar* keyFilter, int32_t op, int32_t flags,
                                      DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                                      SessionLog* log, int32_t* linkCount);
[[nodiscard]] int16_t UpdateSpread(HostDocument document, int16_t spread, int32_t op, int32_t flags,
                                   DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                                   SessionLog* log, int32_t* linkCount);
[[nodiscard]] int16_t UpdateGroup(HostItem group, int32_t op, int32_t flags, DataDescriptor* descriptor,
                                  DataSource* source, DataSource* destination, int32_t* linkCount,
                                  SessionLog* log);
[[nodiscard]] int16_t UpdateTable(HostItem table, int32_t op, int32_t flags, DataDescriptor* descriptor,
                                  DataSource* source, DataSource* destination, int32_t* linkCount,
                                  SessionLog* log);
[[nodiscard]] int16_t UpdateBox(HostItem box, int32_t op, int32_t flags, DataDescriptor* descriptor,
                                DataSource* source, DataSource* destination, int32_t* linkCount,
                                SessionLog* log);
[[nodiscard]] int16_t UpdateSelection(HostItem textBox, int32_t start, int32_t end, int32_t op, int32_t flags,
                                      DataDescriptor* descriptor, DataSource* source, DataSource* destination,
                                      int32_t* linkCount, SessionLog* log);

// Inside a walk: a group's members depth first in their order; a table's
// cells from the last column to the first, each column's rows from the last.
[[nodiscard]] int16_t UpdateGroupItems(HostItem group, int32_t op, int32_t flags, DataDescriptor* descriptor,
                                       DataSource* source, DataSource* destination, UpdateSession* session,
                                       SessionLog* log, int32_t* linkCount);
[[nodiscard]] int16_t UpdateTableCells(HostItem table, int32_t op, int32_t flags, DataDescriptor* descriptor,
                                       DataSource* source, DataSource* destination, UpdateSession* session,
                                       SessionLog* log, int32_t* linkCount);

// The step every update walk applies to a box: whether the box takes part,
// its box link or else the selection links of its text, the walk's
// operation on each link that passes the filters, each result of get and
// set field with key as its message at its level, then the groups, tables
// and boxes anchored in the text. Answers 1 to go on, 0 to stop the walk
// (only after a fatal message).
// Entries of the log's message list this step writes.
enum : int16_t {
  UPDMSG_OUT_OF_MEMORY = 27,
  UPDMSG_GET_BASE = 30,  // + GFWK_ code
  UPDMSG_REKEY_WRITE = 42,
  UPDMSG_SET_BASE = 43,  // + SFWK_ code
  UPDMSG_MALFORMED_PARTIAL = 60,
  UPDMSG_MALFORMED = 61,
  UPDMSG_NEW_KEY_TOO_LONG = 81,
  UPDMSG_REKEY_BASE = 82,  // + GFWK_ code
};

// start = -1 treats the whole story; otherwise [start, end) limits the
// selection links and anchored items treated. explicitly treats a box that
// a walk would pass over (skip mark, ignored pictures).
[[nodiscard]] int16_t UpdateBoxLinks(HostItem box, int32_t start, int32_t end, const UChar* keyFilter, int32_t op,
                                     int32_t flags, int16_t explicitly, DataDescriptor* descriptor,
                                     DataSource* source, DataSource* destination, UpdateSession* session,
                                     SessionLog* log, int32_t* linkCount);

// The re-key step: the link's key becomes the new-key field's value of its
// record when the check field names the link's data descriptor.
[[nodiscard]] int16_t UpdateLinkKey(int16_t* outChanged, int32_t flags, HostItem box, int32_t position,
                                    int32_t end, DataSource* source, SessionLog* log,
                                    const DataDescriptor* descriptor, LinkRecord* link);
