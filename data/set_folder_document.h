// The document data that names the data descriptor set a document's links
// were made with: tag "AIPe" on the current document, a length byte n
// (0-255), then n bytes of the set folder's name in UTF-8, no terminator.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;

// The bytes "AIPe" in memory order.
constexpr FourCharCode DATA_DOC_DD_SET = 0x65504941;
constexpr int32_t kSetNameUnits = 256;
constexpr int32_t kSetNameBytes = 255;  // UTF-8 bytes after the length byte

// The set name stored in the current document (256 units); empty when there
// is no current document or no such data.
void GetDocumentDataDescriptorSet(UChar* outName);
// Stores the descriptor's set folder name in the current document (cut to
// 255 UTF-8 bytes at a character boundary) and refreshes its view.
void SetDocumentDataDescriptorSet(const DataDescriptor* descriptor);
