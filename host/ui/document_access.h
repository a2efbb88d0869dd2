// The document model's lookups the user-interface files take, declared
// here (they are defined with the model) so that the stand-in's document
// and interface folders do not include each other.
#pragma once
#include "support/host_types.h"

namespace vyhost {
namespace doc {
struct Document;
// The open document of the id, or null (recorded as misuse of operation).
Document* DocumentFor(HostDocument id, const char* operation);
// The front document, or kNoDocument.
HostDocument CurrentDocument();
}  // namespace doc
}  // namespace vyhost
