// The stand-in's implementations of the host operations, declared from the
// same list the plug-in compiles against; each lives in the folder that owns
// its state.
#pragma once
#include "support/host_protocol.h"

namespace vyhost {
#define HOST_OP(group, number, name, result, params, args) result name params;
#include "support/host_ops.def"

// The shape of most queries about one object (an item, a dialog item):
// kParamErr when the lookup found none (it has recorded the misuse) or there
// is nowhere to answer, else the answer into *out.
template <class Thing, class T, class Answer>
OSErr AnswerAbout(const Thing* thing, T* out, Answer answer) {
  if (!thing || !out) return kParamErr;
  *out = answer(*thing);
  return 0;
}
}  // namespace vyhost
