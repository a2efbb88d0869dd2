// Closing a data source: what its kind holds, then the record text and the
// block itself, and the slot is cleared.
#include "data/data_source.h"

#include "data/odbc_source.h"
#include "support/host_interface.h"

void CloseDataSource(DataSource** slot, DataDescriptor* descriptor, SessionLog* log) {
  if (!slot || !*slot) return;
  DataSource* source = *slot;
  if (source->kind == DATA_KIND_ODBC) CloseOdbcConnection(source);
  if (source->recordText) HostDisposeHandle(source->recordText);
  HostDisposePointer(source);
  *slot = nullptr;
}
