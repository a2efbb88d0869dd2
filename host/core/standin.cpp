// The stand-in's start-up record and function tables, reset, misuse and
// leak reports, and the allocation fault.
#include "host/core/standin.h"

#include <map>
#include <utility>

#include "host/core/host_ops_impl.h"
#include "host/core/state.h"

namespace vyhost {
namespace {

struct OpSlot {
  uint32_t key;
  uint32_t number;
  void* function;
};

#define HOST_GROUP(group, key) constexpr uint32_t kGroupKey_##group = key;
#include "support/host_ops.def"

const OpSlot kOpSlots[] = {
#define HOST_OP(group, number, name, result, params, args) \
  {kGroupKey_##group, number, (void*)&vyhost::name},
#include "support/host_ops.def"
};

std::vector<std::string> gMisuses;
uint32_t gNextId = 0x1000;
int gFailCountdown = 0;
bool gFailEveryAfter = false;
bool gFailing = false;

// Tables handed out: table id -> slots (slot 0 stands for the list header).
std::map<uint32_t, std::vector<void*>> gTables;

OSErr GetFunctionTable(uint32_t code, const uint32_t* list, int32_t length, HostHandle* out) {
  if (!out) return kParamErr;
  *out = 0;
  if (!list || length < 1 || list[0] != kFunctionListHeader) return kParamErr;
  if ((code & 0xFFFF) != kHostInterfaceVersion) return kParamErr;
  uint32_t key = code - kHostInterfaceVersion;
  std::vector<void*> slots(length, nullptr);
  for (int32_t k = 1; k < length; k++) {
    for (const OpSlot& op : kOpSlots)
      if (op.key == key && op.number == list[k]) slots[k] = op.function;
    if (!slots[k]) return kParamErr;
  }
  uint32_t id = NewId();
  gTables[id] = std::move(slots);
  *out = id;
  return 0;
}

void* LockTable(HostHandle table) {
  auto it = gTables.find(table);
  if (it == gTables.end()) {
    RecordMisuse("lock of an unknown function table " + std::to_string(table));
    return nullptr;
  }
  return it->second.data();
}

void DisposeTable(HostHandle table) {
  if (!gTables.erase(table)) RecordMisuse("disposal of an unknown function table");
}

HostStartupRecord gStartup = {GetFunctionTable, LockTable, DisposeTable, nullptr,
                              nullptr,          nullptr,   nullptr};

}  // namespace

uint32_t NewId() { return gNextId++; }

bool AllocationShouldFail() {
  if (gFailing) return true;
  if (gFailCountdown <= 0) return false;
  if (--gFailCountdown > 0) return false;
  gFailing = gFailEveryAfter;
  return true;
}

void FailAllocation(int nth, bool everyAfter) {
  gFailCountdown = nth;
  gFailEveryAfter = everyAfter;
  gFailing = false;
}

void ResetStandIn() {
  ResetMemory();
  ResetStrings();
  ResetErrors();
  ResetDateTime();
  ResetNewDocuments();
  ResetModalDialogs();
  ResetFiles();
  ResetClock();
  ResetWindowsServices();
  ResetResources();
  ResetWindows();
  ResetInterface();
  ResetDocuments();
  gTables.clear();
  gMisuses.clear();
  FailAllocation(0);
  SetQuoteStyle(0);
}

const HostStartupRecord* StartupRecord() { return &gStartup; }

void RecordMisuse(const std::string& what) { gMisuses.push_back(what); }
const std::vector<std::string>& Misuses() { return gMisuses; }
void ClearMisuses() { gMisuses.clear(); }

std::vector<std::string> LiveObjects() {
  std::vector<std::string> out;
  LiveMemoryObjects(out);
  LiveStringObjects(out);
  LiveNewDocumentObjects(out);
  LiveFileObjects(out);
  LiveWindowsObjects(out);
  LiveResourceObjects(out);
  LiveInterfaceObjects(out);
  LiveDocumentObjects(out);
  return out;
}

}  // namespace vyhost
