// The host's error state: a stack of frames. Setting the state with no frame
// open opens one; restoring closes the current frame. Signalled errors are
// kept so tests can see what the plug-in reported.
#include <vector>

#include "host/core/errors.h"
#include "host/core/host_ops_impl.h"
#include "host/core/state.h"

namespace vyhost {
namespace {

struct ErrorFrame {
  int16_t code;
  int32_t extra;
};

std::vector<ErrorFrame> gFrames;
std::vector<int16_t> gSignalled;

}  // namespace

void HostSetErrorState(int16_t code, int32_t extra) {
  if (gFrames.empty()) gFrames.push_back({0, 0});
  gFrames.back() = {code, extra};
}

void HostSignalError() { gSignalled.push_back(gFrames.empty() ? 0 : gFrames.back().code); }

void HostRestoreErrorState() {
  if (!gFrames.empty()) gFrames.pop_back();
}

int16_t CurrentErrorState() { return gFrames.empty() ? 0 : gFrames.back().code; }
int ErrorStateDepth() { return (int)gFrames.size(); }
const std::vector<int16_t>& SignalledErrors() { return gSignalled; }

void ResetErrors() {
  gFrames.clear();
  gSignalled.clear();
}

}  // namespace vyhost
