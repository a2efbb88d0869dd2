// Reading the stored codes of links: the host's marker queries and the
// decoding of a box's or an end marker's LinkCode.
#include "links/link_codes.h"

#include "support/document_queries.h"
#include "support/host_interface.h"

int32_t GetTextMarkerValue(HostStory story, int32_t position, int32_t mode, int16_t selector) {
  int32_t value = -1;
  uint8_t delivered = 0;
  if (HostGetTextMarkerRunEnd(story, position, mode, selector, &value, &delivered) != 0 || !delivered) return -1;
  return value;
}

bool FindTextMarker(HostStory story, int32_t* ioPosition, int16_t direction, FourCharCode kind,
                    int32_t* outData, int32_t limit) {
  uint8_t found = 0;
  int32_t data = 0;
  if (HostFindTextMarker(story, ioPosition, limit, kind, &data, direction, 0, &found) != 0) return false;
  if (found && outData) *outData = data;
  return found != 0;
}

int16_t ReadBoxLinkCode(LinkRecord* outLink, HostItem box) {
  HostHandle data = GetAttachedData(ATTACHED_OWNER_BOX, box, DATA_BOX_LINK);
  if (!data) return 0;
  int32_t size = HostGetHandleSize(data);
  int16_t decoded = 0;
  // Box data is outside input: a code longer than any link can be is no link.
  if (size >= 0 && size <= kMaxLinkCodeBytes) {
    const uint8_t* code = (const uint8_t*)HostLockHandle(data);
    decoded = code ? DecodeLinkRecord(code, size, outLink) : 0;
    HostUnlockHandle(data);
  }
  HostDisposeHandle(data);
  return decoded;
}

int16_t ReadTextLinkRecord(LinkRecord* outLink, HostStory story, int32_t codeStart, int32_t runEnd) {
  int32_t length = runEnd - codeStart;
  if (length < 0 || length > kMaxLinkCodeBytes) return 0;
  uint8_t code[kMaxLinkCodeBytes];
  if (HostReadTextMarkerData(story, codeStart - 1, length, code) != 0) return 0;
  return DecodeLinkRecord(code, length, outLink);
}

