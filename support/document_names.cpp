// Names of documents, master pages and pages, copied out of the host's
// string objects, which are released here (host 7: master-page names as
// 8-bit strings; host 6: everything from its shared counted buffer).
#include "support/document_names.h"

#include <cstring>

#include "support/encodings.h"

#include "support/host_interface.h"
#include "support/host_strings.h"

namespace {

#if VY_HOST != 6
OSErr TakeName(OSErr err, HostString name, UChar* out, int32_t capacity) {
  // A name is cut to the caller's room, as every shown name is.
  if (err == 0 && name) (void)UStrAppendHostString(out, capacity, name);
  if (name) HostDisposeString(name);
  return err;
}
#endif

#if VY_HOST == 6
// Host 6 answers in its shared buffer, as a length-prefixed string.
OSErr TakeSharedName(OSErr err, UChar* out, int32_t capacity) {
  if (err == 0) (void)UStrAppendHostString(out, capacity, Host6SharedText());  // a cut name is kept as far as it goes
  return err;
}
#elif VY_HOST == 7
// Host 7 hands master-page names over as 8-bit strings.
OSErr TakeByteName(OSErr err, const char* name, UChar* out, int32_t capacity) {
  if (err == 0) (void)UStrAppendCString(out, capacity, name);  // a cut name is kept as far as it goes
  return err;
}
#endif

}  // namespace

OSErr GetDocUName(HostDocument document, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
#if VY_HOST == 6
  return TakeSharedName(Host6GetDocumentName(document), out, capacity);
#else
  HostString name = 0;
  OSErr err = HostGetDocumentName(document, &name);
  return TakeName(err, name, out, capacity);
#endif
}

OSErr GetMasterPageUName(HostDocument document, int16_t masterPage, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
#if VY_HOST == 6
  return TakeSharedName(Host6GetMasterPageName(document, masterPage), out, capacity);
#elif VY_HOST == 7
  char name[256] = "";
  return TakeByteName(Host7GetMasterPageName(document, masterPage, name), name, out, capacity);
#else
  HostString name = 0;
  OSErr err = HostGetMasterPageName(document, masterPage, &name);
  return TakeName(err, name, out, capacity);
#endif
}

OSErr GetPageNumberUText(HostDocument document, int16_t page, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  int16_t index = (int16_t)(HostGetFirstPageIndex(document) + page);
#if VY_HOST == 6
  return TakeSharedName(Host6GetPageNumberText(document, index), out, capacity);
#else
  HostString text = 0;
  OSErr err = HostGetPageNumberText(document, index, &text);
  return TakeName(err, text, out, capacity);
#endif
}

OSErr GetMasterPageUAltName(HostDocument document, int16_t masterPage, UChar* out,
                            int32_t capacity) {
  if (capacity > 0) out[0] = 0;
#if VY_HOST == 6
  return TakeSharedName(Host6GetMasterPageAltName(document, masterPage), out, capacity);
#elif VY_HOST == 7
  char name[256] = "";
  return TakeByteName(Host7GetMasterPageAltName(document, masterPage, name), name, out, capacity);
#else
  HostString name = 0;
  OSErr err = HostGetMasterPageAltName(document, masterPage, &name);
  return TakeName(err, name, out, capacity);
#endif
}

OSErr GetLayerUName(int32_t layer, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
#if VY_HOST == 6
  return TakeSharedName(Host6GetLayerName(layer), out, capacity);
#else
  HostString name = 0;
  OSErr err = HostGetLayerName(layer, &name);
  return TakeName(err, name, out, capacity);
#endif
}

UChar UCharOfHostUnit(char16_t unit) {
#if VY_HOST == 6
  int32_t byte = unit < 0x80 ? unit : EncodeWinLatinChar(unit);
  return (UChar)(byte < 0 ? '?' : byte);
#else
  return (UChar)unit;
#endif
}

OSErr GetAnchorUName(HostStory story, int32_t start, int32_t end, UChar* out, int32_t capacity) {
  if (capacity <= 0) return kNoAnchorErr;
  out[0] = 0;
#if VY_HOST == 8
  char16_t units[256];
  int32_t length = 0;
  if (HostGetAnchorName(story, start, end, units, 256, &length) != 0 || length <= 0) return kNoAnchorErr;
  if (length > 255) length = 255;
  if (length > capacity - 1) length = capacity - 1;
  for (int32_t k = 0; k < length; k++) out[k] = UCharOfHostUnit(units[k]);
  out[length] = 0;
  return 0;
#else
  char bytes[256];
#if VY_HOST == 7
  if (Host7GetAnchorName(story, start, end, bytes) != 0) return kNoAnchorErr;
  bytes[255] = 0;
#else
  if (Host6GetAnchorName(story, start, end) != 0) return kNoAnchorErr;
  const uint8_t* counted = Host6SharedText();
  std::memcpy(bytes, counted + 1, counted[0]);
  bytes[counted[0]] = 0;
#endif
  if (bytes[0] == 0) return kNoAnchorErr;
  // A name longer than the caller's room is cut there.
  (void)UStrFromCString(out, capacity, bytes);
  return 0;
#endif
}
