// Box records as each host lays them out: the model keeps every box in the
// host-8 layout; hosts 7 and 6 get and give their own (support/box_record.h
// has the table), and host 6 finds its picture's path and bounds through a
// picture reference handle in the record.
#pragma once
#include <cstdint>

#include "host/document/model.h"

namespace vyhost {

// The current host's record of the item, into out (room for kMaxBoxRecordSize).
void BoxRecordForHost(doc::Item& item, uint8_t* out);
// The fields of a record in the current host's layout, into a model record
// (bytes outside the fields are left as they were).
void BoxRecordFromHost(const uint8_t* record, uint8_t* model);
// A new record in the current host's layout from a model record.
void NewBoxRecordForHost(const uint8_t* model, uint8_t* out);
int32_t HostBoxRecordSize();

}  // namespace vyhost
