// Names of documents, master pages and pages, copied out of the host's
// string objects, which are released here.
#include "support/document_names.h"

#include "support/host_interface.h"
#include "support/host_strings.h"

namespace {

OSErr TakeName(OSErr err, HostString name, UChar* out, int32_t capacity) {
  // A name is cut to the caller's room, as every shown name is.
  if (err == 0 && name) (void)UStrAppendHostString(out, capacity, name);
  if (name) HostDisposeString(name);
  return err;
}

}  // namespace

OSErr GetDocUName(HostDocument document, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  HostString name = 0;
  OSErr err = HostGetDocumentName(document, &name);
  return TakeName(err, name, out, capacity);
}

OSErr GetMasterPageUName(HostDocument document, int16_t masterPage, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  HostString name = 0;
  OSErr err = HostGetMasterPageName(document, masterPage, &name);
  return TakeName(err, name, out, capacity);
}

OSErr GetPageNumberUText(HostDocument document, int16_t page, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  HostString text = 0;
  int16_t index = (int16_t)(HostGetFirstPageIndex(document) + page);
  OSErr err = HostGetPageNumberText(document, index, &text);
  return TakeName(err, text, out, capacity);
}

OSErr GetMasterPageUAltName(HostDocument document, int16_t masterPage, UChar* out,
                            int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  HostString name = 0;
  OSErr err = HostGetMasterPageAltName(document, masterPage, &name);
  return TakeName(err, name, out, capacity);
}

OSErr GetLayerUName(int32_t layer, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  HostString name = 0;
  OSErr err = HostGetLayerName(layer, &name);
  return TakeName(err, name, out, capacity);
}

OSErr GetAnchorUName(HostStory story, int32_t start, int32_t end, UChar* out, int32_t capacity) {
  if (capacity > 0) out[0] = 0;
  return kNoAnchorErr;
}
