// The host's registered handlers and the sending of events to them; a
// handler registered under a reserved callback id serves that id's dialogs.
#include "host/ui/events.h"

#include <algorithm>
#include <vector>

#include "host/ui/modal_dialogs.h"

namespace vyhost {
namespace {

struct Registration {
  int32_t id;
  HostCallback handler;
  int32_t priority;
  uint64_t order;
};

std::vector<Registration> gHandlers;
std::vector<HandlerRegistration> gRegistrations;
uint64_t gNextOrder = 0;

}  // namespace

int32_t RegisterHandler(int32_t id, HostCallback handler, int32_t kind, int32_t priority,
                        int32_t reserved) {
  // A null handler is refused before either list changes, so SendEvent can call each entry without
  // checking it.
  if (!handler) return -1;
  gHandlers.push_back({id, handler, priority, gNextOrder++});
  gRegistrations.push_back({id, handler, kind, priority});
  constexpr int32_t kDialogKind = 5;
  constexpr int32_t kCustomItemKind = 1;
  // A reserved id of one of these two kinds also goes to the dialog side, yet it stays in
  // gHandlers, so SendEvent reaches it as well.
  if (id >= kFirstReservedCallbackId && kind == kDialogKind) SetDialogCallback(id, handler);
  if (id >= kFirstReservedCallbackId && kind == kCustomItemKind) SetCustomItemCallback(id, handler);
  return 0;
}

int SendEvent(int32_t id, void* record) {
  // The matches are copied out before the first call: a handler that registers another one may
  // make gHandlers reallocate, and the newcomer is then first heard at the next event.
  std::vector<Registration> chosen;
  for (const Registration& r : gHandlers)
    if (r.id == id) chosen.push_back(r);
  // The sort has to be stable to keep registration order among equals: priorities 5, 1, 5 run as
  // second, first, third.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const Registration& a, const Registration& b) { return a.priority < b.priority; });
  for (const Registration& r : chosen) (void)r.handler(record);  // handlers answer 0; the host goes on
  return (int)chosen.size();
}

int HandlerCount(int32_t id) {
  return (int)std::count_if(gHandlers.begin(), gHandlers.end(),
                            [id](const Registration& r) { return r.id == id; });
}

const std::vector<HandlerRegistration>& Registrations() { return gRegistrations; }

void ResetEvents() {
  gHandlers.clear();
  gRegistrations.clear();
  gNextOrder = 0;
}

}  // namespace vyhost
