// The host's registered handlers: events and callback ids with their
// handlers in priority order, and the sending of an event to them.
#pragma once
#include <cstdint>
#include <vector>

#include "host/core/state.h"
#include "support/host_protocol.h"

namespace vyhost {

// The first callback id the reservation hands out.
constexpr int32_t kFirstReservedCallbackId = 0x4000;

// Calls every handler of the event, lower priority numbers first and in
// the order registered among equals; the number of handlers called.
int SendEvent(int32_t eventOrCallbackId, void* record);
int HandlerCount(int32_t eventOrCallbackId);

// Every registration in the order it came, with its kind and priority.
struct HandlerRegistration {
  int32_t id;
  HostCallback handler;
  int32_t kind;
  int32_t priority;
};
const std::vector<HandlerRegistration>& Registrations();

}  // namespace vyhost
