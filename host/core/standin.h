// The stand-in host as tests and velarion-host see it: its start-up record,
// reset between tests, the misuse and leak reports, and fault injection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// The host version a test binary's stand-in plays by default: its plug-in
// build's, or 8 where no build is compiled in (the stand-in's own tests).
#ifdef VY_HOST
constexpr int kBuildHostVersion = VY_HOST;
#else
constexpr int kBuildHostVersion = 8;
#endif

// Forgets every object and setting: a fresh host of the given version (8, 7
// or 6; anything else plays 8). One document and file model serves all
// three; the version decides the activation value accepted, the start-up
// record and table protocol, and which operations the tables offer.
// Reports nothing.
void ResetStandIn(int hostVersion = kBuildHostVersion);
int HostVersion();

// The start-up record through which the plug-in obtains its tables (host 8:
// by function list; hosts 7 and 6: by group, first number and size; host 6
// offers no interfaces).
const HostStartupRecord* StartupRecord();
// The activation record the host hands XTActivateCallback; its
// HostAcceptPlugin accepts only the current host's interface version.
const HostActivationRecord* ActivationRecord();
// The plug-in id last accepted, 0 when none was.
uint32_t AcceptedPlugin();
// Whether host 6 offers its optional save-targets function (on by default).
void OfferSaveTargets(bool offered);
// Whether hosts 8 and 7 offer the optional "XPDF" service (on by default).
void OfferPdfService(bool offered);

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
