// The plug-in's frame for calls into the host: the Host... operations of
// host_ops.def, called through function tables obtained at start-up.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"

// Requests every function table of host_ops.def in the order the list
// gives them. 0, or ERR_ACTIVATION_FAILED when one request fails.
int32_t ObtainHostTables(const HostStartupRecord* startup);
// Forgets the tables (after shutdown, or between tests).
void ReleaseHostTables(void);
// Asks for an optional table (HOST_OPTIONAL_GROUP) after start-up; 0 when
// the host has it and its operations may be called.
int32_t ObtainOptionalHostTable(uint32_t groupKey);
// Asks the host to accept the plug-in at this build's interface version:
// 0, or ERR_ACTIVATION_FAILED when the host refuses.
int32_t AcceptPluginWithHost(const HostActivationRecord* activation);

// The Host... operations themselves.
#define HOST_OP(group, number, name, result, params, args) result name params;
#include "support/host_ops.def"
