// The open data sources and the current data descriptor (see the header).
#include "shell/data_sources.h"

DataSource* gOpenDataSources[kDataSourceSlots];
DataDescriptor* gCurrentDataDescriptor = nullptr;
