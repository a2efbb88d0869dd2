// What tests see of the new documents, error alerts and document views the
// plug-in asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_types.h"

namespace vyhost {

// HostImportFileIntoBox kind that takes a file as plain text.
constexpr int16_t kImportPlainText = 10;

const std::vector<OSErr>& ErrorAlertsShown();
const std::vector<int16_t>& DocumentPagesShown();
const std::vector<HostItem>& ItemsScrolledIntoView();

}  // namespace vyhost
