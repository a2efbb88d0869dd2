// The data sources the plug-in holds open (one slot per data kind) and the
// current data descriptor, named in the settings and read at start-up.
#pragma once
#include <cstdint>

#include "data/data_descriptor.h"
#include "data/data_source.h"

constexpr int kDataSourceSlots = 4;  // kinds 0 snapshot, 1 ODBC, 2 and 3 further slots
extern DataSource* gOpenDataSources[kDataSourceSlots];
extern DataDescriptor* gCurrentDataDescriptor;
