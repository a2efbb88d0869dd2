// The Host... functions: each calls through its slot of the function table
// obtained for its group. A call before the tables were obtained is a fault
// of the caller and stops the process with the operation's name.
#include "support/host_interface.h"

#include <cstdio>
#include <cstdlib>

namespace {

enum HostOpIndex {
#define HOST_OP(group, number, name, result, params, args) HOSTOP_##name,
#include "support/host_ops.def"
  HOSTOP_COUNT
};

enum HostGroupIndex {
#define HOST_GROUP(group, key) HOSTGROUP_##group,
#include "support/host_ops.def"
  HOSTGROUP_COUNT
};

struct HostOpEntry {
  HostGroupIndex group;
  uint32_t number;
  const char* name;
};

const HostOpEntry kHostOps[HOSTOP_COUNT] = {
#define HOST_OP(group, number, name, result, params, args) {HOSTGROUP_##group, number, #name},
#include "support/host_ops.def"
};

struct HostGroupEntry {
  uint32_t key;
  bool optional;
};

const HostGroupEntry kHostGroups[HOSTGROUP_COUNT] = {
#define HOST_GROUP(group, key) {key, false},
#define HOST_OPTIONAL_GROUP(group, key) {key, true},
#include "support/host_ops.def"
};

void* gHostOps[HOSTOP_COUNT];
// Kept from start-up for the optional tables asked for later.
const HostStartupRecord* gStartup;

[[noreturn]] void HostOpMissing(int index) {
  std::fprintf(stderr, "velarion: host operation %s called before start-up\n",
               kHostOps[index].name);
  std::abort();
}

// Files the slots of a table the host handed out: slots[k] serves
// indexOfSlot[k]; slot 0 (the list header) is skipped when firstSlot is 1.
int32_t FileTableSlots(const HostStartupRecord* startup, HostHandle table, const int* indexOfSlot,
                       int32_t firstSlot, int32_t slotCount) {
  void** slots = (void**)startup->HostLockTable(table);
  int32_t result = 0;
  if (!slots) {
    result = ERR_ACTIVATION_FAILED;
  } else {
    for (int32_t k = firstSlot; k < slotCount; k++) {
      if (!slots[k]) {
        result = ERR_ACTIVATION_FAILED;
        break;
      }
      gHostOps[indexOfSlot[k]] = slots[k];
    }
  }
  startup->HostDisposeTable(table);
  return result;
}

// Host 8: one request per group with the list of its function numbers.
int32_t ObtainGroupByList(const HostStartupRecord* startup, int group) {
  if (!startup->HostGetFunctionTable) return ERR_ACTIVATION_FAILED;
  uint32_t list[HOSTOP_COUNT + 1];
  int indexOfEntry[HOSTOP_COUNT + 1];
  int32_t length = 0;
  list[length++] = kFunctionListHeader;
  for (int i = 0; i < HOSTOP_COUNT; i++) {
    if (kHostOps[i].group != group) continue;
    indexOfEntry[length] = i;
    list[length++] = kHostOps[i].number;
  }
  HostHandle table = 0;
  if (startup->HostGetFunctionTable(kHostGroups[group].key + kHostInterfaceVersion, list, length,
                                    &table) != 0 ||
      table == 0)
    return ERR_ACTIVATION_FAILED;
  return FileTableSlots(startup, table, indexOfEntry, 1, length);
}

// Hosts 7 and 6: a request per run of consecutive function numbers, by
// group key, first number and table size.
int32_t ObtainGroupByRuns(const HostStartupRecord* startup, int group) {
  if (!startup->HostGetFunctionTableAt) return ERR_ACTIVATION_FAILED;
  int ops[HOSTOP_COUNT];
  int count = 0;
  for (int i = 0; i < HOSTOP_COUNT; i++)
    if (kHostOps[i].group == group) ops[count++] = i;
  // Ascending function numbers (the list keeps a group's numbers nearly in
  // order, so an insertion sort is enough).
  for (int a = 1; a < count; a++)
    for (int b = a; b > 0 && kHostOps[ops[b - 1]].number > kHostOps[ops[b]].number; b--) {
      int t = ops[b];
      ops[b] = ops[b - 1];
      ops[b - 1] = t;
    }
  for (int start = 0; start < count;) {
    int end = start + 1;
    while (end < count && kHostOps[ops[end]].number == kHostOps[ops[end - 1]].number + 1) end++;
    HostHandle table = 0;
    int32_t slots = end - start;
    if (startup->HostGetFunctionTableAt(kHostGroups[group].key, kHostOps[ops[start]].number,
                                        slots * (int32_t)sizeof(void*), &table) != 0 ||
        table == 0)
      return ERR_ACTIVATION_FAILED;
    if (FileTableSlots(startup, table, ops + start, 0, slots) != 0) return ERR_ACTIVATION_FAILED;
    start = end;
  }
  return 0;
}

int32_t ObtainGroupTable(const HostStartupRecord* startup, int group) {
  // A plain if: both forms stay compiled (clang drops an internal function
  // that only a discarded branch names, and warns).
  if (kHostVersion == 8) return ObtainGroupByList(startup, group);
  return ObtainGroupByRuns(startup, group);
}

void ForgetGroup(int group) {
  for (int i = 0; i < HOSTOP_COUNT; i++)
    if (kHostOps[i].group == group) gHostOps[i] = nullptr;
}

}  // namespace

int32_t ObtainHostTables(const HostStartupRecord* startup) {
  if (!startup || !startup->HostLockTable || !startup->HostDisposeTable)
    return ERR_ACTIVATION_FAILED;
  for (int group = 0; group < HOSTGROUP_COUNT; group++) {
    if (kHostGroups[group].optional) continue;
    if (ObtainGroupTable(startup, group) != 0) {
      ReleaseHostTables();
      return ERR_ACTIVATION_FAILED;
    }
  }
  gStartup = startup;
  return 0;
}

int32_t ObtainOptionalHostTable(uint32_t groupKey) {
  for (int group = 0; group < HOSTGROUP_COUNT; group++) {
    if (kHostGroups[group].key != groupKey || !kHostGroups[group].optional) continue;
    if (!gStartup || ObtainGroupTable(gStartup, group) != 0) {
      ForgetGroup(group);
      return ERR_ACTIVATION_FAILED;
    }
    return 0;
  }
  return ERR_ACTIVATION_FAILED;
}

void ReleaseHostTables(void) {
  for (int i = 0; i < HOSTOP_COUNT; i++) gHostOps[i] = nullptr;
  gStartup = nullptr;
}

int32_t AcceptPluginWithHost(const HostActivationRecord* activation) {
  if (!activation || !activation->HostAcceptPlugin) return ERR_ACTIVATION_FAILED;
  if (activation->HostAcceptPlugin(kPluginId, 0, 11, kPluginInterfaceVersion, 0) != 0)
    return ERR_ACTIVATION_FAILED;
  return 0;
}

#define HOST_OP(group, number, name, result, params, args)         \
  result name params {                                               \
    if (!gHostOps[HOSTOP_##name]) HostOpMissing(HOSTOP_##name);      \
    return ((result(*) params)gHostOps[HOSTOP_##name]) args;         \
  }
#include "support/host_ops.def"
