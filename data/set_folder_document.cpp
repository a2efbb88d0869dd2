// The current document's record of its data descriptor set ("AIPe"): the
// set folder's name as a length byte and up to 255 bytes of UTF-8.
#include "data/set_folder_document.h"

#include "data/data_descriptor.h"
#include "support/document_queries.h"
#include "support/encodings.h"
#include "support/host_interface.h"

void GetDocumentDataDescriptorSet(UChar* outName) {
  outName[0] = 0;
  if (CurrentHostDocument() == kNoDocument) return;
  HostHandle data = GetAttachedData(ATTACHED_OWNER_DOCUMENT, 0, DATA_DOC_DD_SET);
  if (!data) return;
  int32_t size = HostGetHandleSize(data);
  const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(data);
  if (size > 0 && bytes) {
    // Stored data is outside input: a length byte past the end is cut to it.
    int32_t n = bytes[0] < size ? bytes[0] : size - 1;
    int32_t room = kSetNameUnits - 1;
    // What converts is the name; bytes that do not are left out.
    (void)ConvertToUnicode(bytes + 1, n, TEXTENC_UTF8, outName, &room);
    outName[room] = 0;
  }
  HostDisposeHandle(data);
}

void SetDocumentDataDescriptorSet(const DataDescriptor* descriptor) {
  if (CurrentHostDocument() == kNoDocument) return;
  UChar name[kSetNameUnits];
  GetDataDescriptorSetName(descriptor, name);
  HostHandle data = HostNewHandle(kSetNameBytes + 1);
  if (!data) return;
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(data);
  // A name too long for the room is cut after its last whole character.
  int32_t room = kSetNameBytes;
  (void)ConvertFromUnicode(name, UStrLen(name), TEXTENC_UTF8, bytes + 1, &room);
  bytes[0] = (uint8_t)room;
  HostSetHandleSize(data, room + 1);
  if (HostGetMemoryError() == 0 &&
      SetAttachedData(ATTACHED_OWNER_DOCUMENT, 0, DATA_DOC_DD_SET, data) == 0)
    RefreshDocumentView();
  HostDisposeHandle(data);
}
