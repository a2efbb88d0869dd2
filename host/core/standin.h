// The stand-in host as tests and velarion-host see it: its start-up record,
// reset between tests, the misuse and leak reports, and fault injection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// Forgets every object and setting: a fresh host. Reports nothing.
void ResetStandIn();

// The start-up record through which the plug-in obtains its tables.
const HostStartupRecord* StartupRecord();

// Misuse of the interface (stale ids, double frees, disposal while locked,
// out-of-range offsets) is recorded, never fatal.
void RecordMisuse(const std::string& what);
const std::vector<std::string>& Misuses();
void ClearMisuses();

// Host objects still alive, one line each ("handle 4107 (12 bytes)").
std::vector<std::string> LiveObjects();

// Allocation faults: the nth allocation from now fails with -108 (1 = the
// next one); with everyAfter, every allocation after it fails too. 0 turns
// the fault off.
void FailAllocation(int nth, bool everyAfter = false);

// The typographic quote preference the host answers (0 after a reset).
void SetQuoteStyle(int16_t style);

// Counts of live string objects and string holders.
int LiveStringCount();
int LiveHolderCount();

}  // namespace vyhost
