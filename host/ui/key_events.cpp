// Keys the user presses: the host's key event objects that a key event
// record names (its kind, key code and modifiers), an edit item's
// selection, and sending a key to the plug-in's key handler.
#include <map>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"
#include "host/ui/plugin_shell.h"
#include "support/record.h"

namespace vyhost {
namespace {

struct KeyEvent {
  uint8_t keyCode;
  uint16_t modifiers;
};
// Only the event being sent exists: the record names it for that call.
std::map<uint32_t, KeyEvent> gKeyEvents;

// The host's kind number of a key-down event in each build.
int16_t KeyDownKind() {
  switch (HostVersion()) {
    case 6: return 3;
    case 7: return 6;
    default: return 7;
  }
}

const KeyEvent* EventOf(uint32_t event, const char* operation) {
  auto it = gKeyEvents.find(event);
  if (it == gKeyEvents.end()) {
    RecordMisuse(std::string(operation) + " of event " + std::to_string(event) + ", which is not being sent");
    return nullptr;
  }
  return &it->second;
}

}  // namespace

bool PressKey(uint8_t keyCode, uint16_t modifiers) {
  uint32_t event = NewId();
  gKeyEvents[event] = KeyEvent{keyCode, modifiers};
  uint8_t record[64] = {};
  RecPutU32(record, 8, event);
  (void)SendPluginEvent(PluginEvent::Key, record);  // handlers answer 0
  gKeyEvents.erase(event);
  return record[12] == 1;
}

int16_t HostGetEventKind(uint32_t event) { return EventOf(event, "the kind") ? KeyDownKind() : 0; }

int16_t HostGetEventKeyCode(uint32_t event) {
  const KeyEvent* e = EventOf(event, "the key code");
  return e ? e->keyCode : 0;
}

int16_t HostGetEventModifiers(uint32_t event) {
  const KeyEvent* e = EventOf(event, "the modifiers");
  return e ? (int16_t)e->modifiers : 0;
}

OSErr HostSetEditSelection(HostDialog dialog, int16_t item, int32_t start, int32_t end) {
  DialogItemModel* m = DialogItem(dialog, item);
  if (!m) {
    RecordMisuse("edit selection of item " + std::to_string(item) + " that dialog " +
                 std::to_string(dialog) + " does not have");
    return kParamErr;
  }
  m->selectionStart = start;
  m->selectionEnd = end;
  return 0;
}

}  // namespace vyhost
