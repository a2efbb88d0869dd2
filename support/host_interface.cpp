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

const uint32_t kHostGroupKeys[HOSTGROUP_COUNT] = {
#define HOST_GROUP(group, key) key,
#include "support/host_ops.def"
};

void* gHostOps[HOSTOP_COUNT];

[[noreturn]] void HostOpMissing(int index) {
  std::fprintf(stderr, "velarion: host operation %s called before start-up\n",
               kHostOps[index].name);
  std::abort();
}

// Requests one group's table and files its slots.
int32_t ObtainGroupTable(const HostStartupRecord* startup, int group) {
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
  if (startup->HostGetFunctionTable(kHostGroupKeys[group] + kHostInterfaceVersion, list, length,
                                    &table) != 0 ||
      table == 0)
    return ERR_ACTIVATION_FAILED;
  void** slots = (void**)startup->HostLockTable(table);
  int32_t result = 0;
  if (!slots) {
    result = ERR_ACTIVATION_FAILED;
  } else {
    for (int k = 1; k < length; k++) {
      if (!slots[k]) {
        result = ERR_ACTIVATION_FAILED;
        break;
      }
      gHostOps[indexOfEntry[k]] = slots[k];
    }
  }
  startup->HostDisposeTable(table);
  return result;
}

}  // namespace

int32_t ObtainHostTables(const HostStartupRecord* startup) {
  if (!startup || !startup->HostGetFunctionTable || !startup->HostLockTable ||
      !startup->HostDisposeTable)
    return ERR_ACTIVATION_FAILED;
  for (int group = 0; group < HOSTGROUP_COUNT; group++) {
    if (ObtainGroupTable(startup, group) != 0) {
      ReleaseHostTables();
      return ERR_ACTIVATION_FAILED;
    }
  }
  return 0;
}

void ReleaseHostTables(void) {
  for (int i = 0; i < HOSTOP_COUNT; i++) gHostOps[i] = nullptr;
}

#define HOST_OP(group, number, name, result, params, args)         \
  result name params {                                               \
    if (!gHostOps[HOSTOP_##name]) HostOpMissing(HOSTOP_##name);      \
    return ((result(*) params)gHostOps[HOSTOP_##name]) args;         \
  }
#include "support/host_ops.def"
