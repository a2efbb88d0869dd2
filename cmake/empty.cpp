// The shared plug-in is its static library linked whole. This file holds its
// load entry: as a Windows loader calls a module's entry point, attaching
// runs when the host maps the library, with the instance it maps it as.
#include "support/windows_services.h"

namespace {
__attribute__((constructor)) void AttachOnLoad() {
  (void)DllMainAttach(VyLoadingModuleInstance(), 1, nullptr);  // a failed bind shows as missing own resources at start-up
}
}  // namespace
