// The stand-in's start-up record and function tables, reset, misuse and
// leak reports, and the allocation fault.
#include "host/core/standin.h"

#include <iterator>
#include <map>
#include <utility>

#include "host/core/host6_forms.h"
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

// Each host's operations, as that host's build of the plug-in sees them.
#define VY_HOST 8
const OpSlot kOpSlots8[] = {
#define HOST_OP(group, number, name, result, params, args) \
  {kGroupKey_##group, number, (void*)&vyhost::name},
#include "support/host_ops.def"
};
#undef VY_HOST
#define VY_HOST 7
const OpSlot kOpSlots7[] = {
#define HOST_OP(group, number, name, result, params, args) \
  {kGroupKey_##group, number, (void*)&vyhost::name},
#include "support/host_ops.def"
};
#undef VY_HOST
#define VY_HOST 6
// Host 6's own forms where they differ from the model's (style sheets by
// number).
const OpSlot kOpSlots6[] = {
#define HOST_OP(group, number, name, result, params, args) \
  {kGroupKey_##group, number, (void*)&vyhost::host6form::name},
#include "support/host_ops.def"
};
#undef VY_HOST

struct OpSlots {
  const OpSlot* begin;
  const OpSlot* end;
};

std::vector<std::string> gMisuses;
uint32_t gNextId = 0x1000;
int gFailCountdown = 0;
bool gFailEveryAfter = false;
bool gFailing = false;
int gHostVersion = 8;
bool gOffersSaveTargets = true;

// Tables handed out: table id -> slots (slot 0 stands for the list header).
std::map<uint32_t, std::vector<void*>> gTables;

OpSlots SlotsOfHost() {
  switch (gHostVersion) {
    case 7: return {std::begin(kOpSlots7), std::end(kOpSlots7)};
    case 6: return {std::begin(kOpSlots6), std::end(kOpSlots6)};
    default: return {std::begin(kOpSlots8), std::end(kOpSlots8)};
  }
}

// The function of the current host numbered so in the group, or null.
void* FindOp(uint32_t key, uint32_t number) {
  if (key == kHost6OptionalGroupKey && !gOffersSaveTargets) return nullptr;
  OpSlots ops = SlotsOfHost();
  for (const OpSlot* op = ops.begin; op != ops.end; op++)
    if (op->key == key && op->number == number) return op->function;
  return nullptr;
}

HostHandle IssueTable(std::vector<void*> slots) {
  uint32_t id = NewId();
  gTables[id] = std::move(slots);
  return id;
}

// Host 8: by code (group key + interface version) and function list.
OSErr GetFunctionTable(uint32_t code, const uint32_t* list, int32_t length, HostHandle* out) {
  if (!out) return kParamErr;
  *out = 0;
  if (!list || length < 1 || list[0] != kFunctionListHeader) return kParamErr;
  if ((code & 0xFFFF) != kHostInterfaceVersion) return kParamErr;
  uint32_t key = code - kHostInterfaceVersion;
  std::vector<void*> slots(length, nullptr);
  for (int32_t k = 1; k < length; k++) {
    slots[k] = FindOp(key, list[k]);
    if (!slots[k]) return kParamErr;
  }
  *out = IssueTable(std::move(slots));
  return 0;
}

// Hosts 7 and 6: by group key, first function number and size in bytes.
OSErr GetFunctionTableAt(uint32_t key, uint32_t first, int32_t size, HostHandle* out) {
  if (!out) return kParamErr;
  *out = 0;
  if (size <= 0 || size % (int32_t)sizeof(void*) != 0) return kParamErr;
  std::vector<void*> slots(size / sizeof(void*), nullptr);
  for (size_t k = 0; k < slots.size(); k++) {
    slots[k] = FindOp(key, first + (uint32_t)k);
    if (!slots[k]) return kParamErr;
  }
  *out = IssueTable(std::move(slots));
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

bool gOffersPdfService = true;

// The interface ids a host-8 start-up acquires: three letters from the
// highest byte down and version 1.
bool IsKnownInterface(uint32_t id) {
  if ((id & 0xFF) != 1) return false;
  uint32_t letters = id >> 8;
  if (letters >= 0x4C5441 && letters <= 0x4C5444) return true;  // LTA..LTD
  if (letters >= 0x4C4741 && letters <= 0x4C474C) return true;  // LGA..LGL
  return letters == 0x515341 || letters == 0x515342 || letters == 0x515343 ||
         letters == 0x4C4F41;  // QSA QSB QSC LOA
}

OSErr CheckService(uint32_t serviceId);

// Interfaces and services: hosts 8 and 7 know the two the plug-in requires
// and hand out no interface objects here; host 6 has no interfaces at all.
OSErr AcquireInterface(uint32_t interfaceId, void** outInterface) {
  if (!outInterface) return kParamErr;
  *outInterface = nullptr;
  // The plug-in's start-up acquires these by id; nothing is called through
  // them yet, so one placeholder object serves every id.
  static uint8_t placeholder[64];
  if (IsKnownInterface(interfaceId) || CheckService(interfaceId) == 0) {
    *outInterface = placeholder;
    return 0;
  }
  return kParamErr;
}
OSErr CheckService(uint32_t serviceId) {
  return serviceId == 0x4C415952 /* LAYR */ || serviceId == 0x5441424C /* TABL */ ||
                 serviceId == 0x514C5920 /* "QLY " */ || serviceId == 0x58505441 /* XPTA */ ||
                 (serviceId == 0x58504446 /* XPDF */ && gOffersPdfService)
             ? 0
             : -1;
}
OSErr GetServiceInterfaceId(uint32_t serviceId, uint32_t* outInterfaceId) {
  if (!outInterfaceId) return kParamErr;
  // A service's interface goes by the service's own id.
  *outInterfaceId = serviceId;
  return CheckService(serviceId);
}

OSErr CheckInterfaceVersion(uint32_t first, uint32_t second, uint32_t third) {
  HostVersionTriple mine = VersionTripleOfHost(gHostVersion);
  return first == mine.first && second == mine.second && third == mine.third ? 0 : -1;
}

// Host 7: the four interface groups and their indexes; one placeholder
// table serves them all, as for host 8's interfaces.
OSErr AcquireInterfaceGroup(uint32_t key, int32_t index, int32_t size, void** out) {
  if (!out) return kParamErr;
  *out = nullptr;
  int32_t count = key == kInterfaceGroupUtilities ? 4
                  : key == kInterfaceGroupDrawing ? 12
                  : key == kInterfaceGroupStrings ? 3
                  : key == kInterfaceGroupObjects ? 1
                                                  : 0;
  static void* placeholder[16];
  if (index < 0 || index >= count || size <= 0 || size > (int32_t)sizeof placeholder)
    return kParamErr;
  *out = placeholder;
  return 0;
}

HostStartupRecord gStartup8 = {GetFunctionTable, LockTable,          DisposeTable,
                               RegisterHandler,  AcquireInterface,   CheckService,
                               GetServiceInterfaceId, nullptr, CheckInterfaceVersion, nullptr};
HostStartupRecord gStartup7 = {nullptr,          LockTable,          DisposeTable,
                               RegisterHandler,  AcquireInterface,   CheckService,
                               GetServiceInterfaceId, GetFunctionTableAt, CheckInterfaceVersion,
                               AcquireInterfaceGroup};
HostStartupRecord gStartup6 = {nullptr,  LockTable, DisposeTable, RegisterHandler, nullptr,
                               CheckService, nullptr, GetFunctionTableAt, CheckInterfaceVersion,
                               nullptr};

// Activation: the host accepts the plug-in only at its own interface version.
uint32_t gAcceptedPlugin = 0;
const uint32_t kActivationValues[2] = {0x00010001, 0};
const uint16_t kResourceValues[2] = {0, 0};

int32_t AcceptPlugin(uint32_t pluginId, int32_t, int32_t, uint32_t version, int32_t) {
  if (version != AcceptVersionOfHost(gHostVersion)) return -1;
  gAcceptedPlugin = pluginId;
  return 0;
}
int32_t RegisterStartup(HostCallback startUp, int32_t kind, int32_t priority) {
  return startUp ? RegisterHandler(kStartupCallbackId, startUp, kind, priority, 0) : -1;
}
int32_t RegisterIdReservation(HostCallback reserve, int32_t kind, int32_t priority) {
  return reserve ? RegisterHandler(kIdReservationCallbackId, reserve, kind, priority, 0) : -1;
}
int32_t SetDefaultPriority(int32_t) { return 0; }

HostActivationRecord gActivation = {{0, 0},         kActivationValues,     kResourceValues,
                                    AcceptPlugin,   RegisterStartup,       RegisterIdReservation,
                                    SetDefaultPriority};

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

void ResetStandIn(int hostVersion) {
  gHostVersion = hostVersion == 7 || hostVersion == 6 ? hostVersion : 8;
  gOffersSaveTargets = true;
  gOffersPdfService = true;
  gAcceptedPlugin = 0;
  ResetEvents();
  ResetPluginShell();
  ResetHost7();
  ResetHost6();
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

const HostStartupRecord* StartupRecord() {
  return gHostVersion == 7 ? &gStartup7 : gHostVersion == 6 ? &gStartup6 : &gStartup8;
}
const HostActivationRecord* ActivationRecord() { return &gActivation; }
int HostVersion() { return gHostVersion; }
uint32_t AcceptedPlugin() { return gAcceptedPlugin; }
void OfferSaveTargets(bool offered) { gOffersSaveTargets = offered; }
void OfferPdfService(bool offered) { gOffersPdfService = offered; }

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
  LiveHost7Objects(out);
  LiveHost6Objects(out);
  LivePluginShellObjects(out);
  return out;
}

}  // namespace vyhost
