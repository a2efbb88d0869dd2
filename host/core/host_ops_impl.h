// The stand-in's implementations of the host operations, declared from the
// same list the plug-in compiles against; each lives in the folder that owns
// its state.
#pragma once
#include "support/host_protocol.h"

namespace vyhost {
#define HOST_OP(group, number, name, result, params, args) result name params;
#include "support/host_ops.def"
}  // namespace vyhost
