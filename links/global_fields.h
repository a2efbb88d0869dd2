// Fields that Update Data writes without a link of their own: global fields
// (the value linked nearest to the record's page), page-number fields (the
// page's number text) and sequence-number fields (the walk's link count);
// and change marks put on or taken off linked text.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct DataSource;
struct SessionLog;
struct UpdateSession;

// 1 go on, 0 stop the walk.
[[nodiscard]] int16_t CollectPageNumberFields(UpdateSession* session, int16_t spread,
                                              const DataDescriptor* descriptor, SessionLog* log);
// Records session->value as the value of global field fieldIndex on page
// (box may be 0). 1 go on, 0 stop the walk.
[[nodiscard]] int16_t RecordGlobalFieldValue(int16_t spread, int16_t page, HostItem box,
                                             const DataDescriptor* descriptor, SessionLog* log,
                                             int16_t fieldIndex, UpdateSession* session);
// Writes the record with key's global fields once per page; position is
// the text position messages carry. 1 go on, 0 a fatal result.
[[nodiscard]] int16_t WriteGlobalFieldsForKey(int16_t spread, int16_t page, const UChar* key, HostItem box,
                                              int32_t position, int32_t end, DataSource* source,
                                              DataSource* destination, SessionLog* log,
                                              UpdateSession* session, const DataDescriptor* descriptor);
// Writes linkCount into the record's sequence-number fields.
[[nodiscard]] int16_t WriteSequenceFields(const UChar* key, HostItem box, int32_t position, int32_t end,
                                          DataSource* source, DataSource* destination, SessionLog* log,
                                          int32_t linkCount, UpdateSession* session,
                                          const DataDescriptor* descriptor);
// Marks (on 1) or unmarks [start, end) of story with the settings' change
// mark style, run by run. 1 go on, 0 stop the walk.
[[nodiscard]] int16_t ApplyChangeMarks(HostItem box, HostStory story, int32_t start, int32_t end, int16_t on,
                                       UpdateSession* session, SessionLog* log);
