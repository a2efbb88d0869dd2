// The plug-in's frame for calls into the host: the Host... operations of
// host_ops.def, called through function tables obtained at start-up.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"

// Requests every function table of host_ops.def in the order the list
// gives them. 0, or ERR_ACTIVATION_FAILED when one request fails.
[[nodiscard]] int32_t ObtainHostTables(const HostStartupRecord* startup);
// Forgets the tables (after shutdown, or between tests).
void ReleaseHostTables(void);
// Asks for an optional table (HOST_OPTIONAL_GROUP) after start-up; 0 when
// the host has it and its operations may be called.
int32_t ObtainOptionalHostTable(uint32_t groupKey);
// Asks the host to accept the plug-in at this build's interface version:
// 0, or ERR_ACTIVATION_FAILED when the host refuses.
int32_t AcceptPluginWithHost(const HostActivationRecord* activation);

// Every Host... operation that answers something is [[nodiscard]]: a result
// code, a new handle or pointer someone must dispose of, or a query whose
// answer is its only effect. One line per result type host_ops.def uses, so
// an operation with a new type cannot be added without deciding here.
#define HOST_RESULT_ATTR_void
#define HOST_RESULT_ATTR_OSErr [[nodiscard]]
#define HOST_RESULT_ATTR_int16_t [[nodiscard]]
#define HOST_RESULT_ATTR_int32_t [[nodiscard]]
#define HOST_RESULT_ATTR_uint32_t [[nodiscard]]
#define HOST_RESULT_ATTR_Fixed [[nodiscard]]
#define HOST_RESULT_ATTR_HostHandle [[nodiscard]]
#define HOST_RESULT_ATTR_HostPointer [[nodiscard]]
#define HOST_RESULT_ATTR_HostRecordBytes [[nodiscard]]
#define HOST_RESULT_ATTR_HostDocument [[nodiscard]]
#define HOST_RESULT_ATTR_HostItem [[nodiscard]]
#define HOST_RESULT_ATTR_HostDataOwner [[nodiscard]]
#define HOST_RESULT_ATTR_HostDialog [[nodiscard]]
#define HOST_RESULT_ATTR_HostNativeWindow [[nodiscard]]
#define HOST_RESULT_ATTR_Host6TextBuffer [[nodiscard]]
#define HOST_RESULT_ATTR_Host6CText [[nodiscard]]

// The Host... operations themselves.
#define HOST_OP(group, number, name, result, params, args) \
  HOST_RESULT_ATTR_##result result name params;
#include "support/host_ops.def"
