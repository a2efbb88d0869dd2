// The update walks: the boxes of a page range, a spread, a group, a table,
// one box or a text range, in a fixed order, each handed to UpdateBoxLinks
// with one update session; every walk stops at the first step that answers
// 0 and leaves the current box as it found it. Answers: 1 ran to its end, 0
// stopped (the reason is in the log).
#pragma once
#include <cstdint>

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
