// Host-7 file dates by location and document colour records.
#include "host7/host7_helpers.h"

#if VY_HOST == 7

#include <cstring>

#include "support/host_interface.h"

namespace {

constexpr OSErr kNameTooLong = -37;

// The bounded copy the host is handed: false when the name does not fit
// with its terminator.
bool CopyLocationName(char (&buffer)[kFileObjectNameSize], const char* name) {
  size_t length = strnlen(name, kFileObjectNameSize);
  if (length >= (size_t)kFileObjectNameSize) return false;
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
  return true;
}

// The host's file object for the location, used and released whether or
// not the use succeeded; the result through the host's result handler.
template <class Use>
OSErr WithFileObjectAt(int16_t volume, int32_t folderId, const char* name, Use use) {
  char buffer[kFileObjectNameSize];
  if (!name) return kParamErr;
  if (!CopyLocationName(buffer, name)) return kNameTooLong;
  HostFileObject object = 0;
  OSErr err = HostNewFileObjectAt(volume, folderId, buffer, &object);
  if (err == 0) {
    err = use(object);
    HostDisposeFileObject(object);
  }
  return HostHandleResult(err);
}

}  // namespace

OSErr SetFileDatesByLocation(int16_t volume, int32_t folderId, const char* name,
                             uint32_t firstDate, uint32_t secondDate, int16_t flag) {
  return WithFileObjectAt(volume, folderId, name, [&](HostFileObject object) {
    return HostSetFileObjectDates(object, firstDate, secondDate, flag);
  });
}

OSErr GetFileDatesByLocation(int16_t volume, int32_t folderId, const char* name,
                             uint32_t* outFirstDate, uint32_t* outSecondDate) {
  return WithFileObjectAt(volume, folderId, name, [&](HostFileObject object) {
    return HostGetFileObjectDates(object, outFirstDate, outSecondDate);
  });
}

OSErr GetDocColorSpec(int32_t colorId, uint8_t* outSpec) {
  HostDocument document = HostGetDocumentFromId(HostGetCurrentDocId());
  HostColorList list = 0;
  OSErr err = HostGetDocColorList(document, &list);
  if (err == 0) err = HostGetColorSpec(list, colorId, outSpec);
  return HostHandleResult(err);
}

#endif
