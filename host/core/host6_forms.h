// Host 6 names character and paragraph style sheets by their 1-based
// position in the document's list; the one model keeps its own ids. These
// are host 6's forms of the operations whose arguments or records carry a
// style sheet: each turns numbers into model ids on the way in and ids into
// numbers on the way out. Every other operation of host 6 is the model's.
// They are declared beside the operation tables that hand them out and
// defined with the host-6 adapter (host/adapters/host6_styles.cpp).
#pragma once
#include <cstdint>

#include "host/core/host_ops_impl.h"

namespace vyhost {

namespace host6form {

// What is not declared here is found in vyhost itself, so the host-6 table
// can name every operation through this namespace.
using namespace ::vyhost;

OSErr HostGetListEntryId(HostDocLists lists, int16_t kind, int32_t index, int32_t* outId);
OSErr HostInsertStoryText(HostStory story, int32_t position, int32_t count, const char16_t* units,
                          const uint8_t* charRecord, int32_t recordSize);
OSErr HostSetCharAttribute(HostStory story, int32_t attribute, int32_t value);
OSErr HostSetParagraphAttributes(HostStory story, int32_t start, int32_t end, int32_t selector,
                                 HostHandle tabs, const uint8_t* record, int32_t recordSize);
OSErr HostGetCharRunRecord(HostStory story, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                           int16_t* outCharStyle, int32_t* outRunEnd);
OSErr HostGetParagraphRecord(HostStory story, int32_t offset, uint8_t* outRecord, int32_t recordSize,
                             int32_t* outParaStyle, HostHandle* outTabs, int32_t* outStart,
                             int32_t* outEnd);
OSErr HostGetRunCharAttributes(uint32_t context, int32_t offset, uint8_t* outRecord,
                               int32_t recordSize, int16_t* outCharStyle);
int32_t HostAddIndexEntry(HostHandle serviceTable, const uint8_t* entry, int32_t entrySize);
OSErr HostReadIndexEntry(HostHandle serviceTable, HostStory story, int32_t position, uint8_t* outRecord,
                         int32_t recordSize);

}  // namespace host6form
}  // namespace vyhost
