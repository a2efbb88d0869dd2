// For tests, which name the model's style sheets by id: the id by which the
// plug-in of the host the stand-in plays knows one.
#pragma once
#include <cstdint>

#include "support/host_types.h"

namespace vyhost {

// A style sheet of list 1 or 2 (character, paragraph): the model's id, or
// in host 6 its 1-based number. An id the list does not hold stays as it is.
int32_t PlugInStyleId(HostDocument document, int16_t kind, int32_t modelId);

}  // namespace vyhost
