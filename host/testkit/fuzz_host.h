// The stand-in for a fuzz target: started once, before the first input,
// with the plug-in's tables obtained as at start-up.
#pragma once
#include <cstdlib>

#include "host/core/standin.h"
#include "support/host_interface.h"

inline void StartFuzzHost() {
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) abort();
}
