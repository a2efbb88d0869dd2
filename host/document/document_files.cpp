// The files of an open document as the host reports them: the document's
// info object, and two file references, the file it was opened from (its
// folder when it was never saved) and the file it was saved to under another
// name since.
#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"
#include "host/files/files.h"

namespace vyhost {
namespace {

using namespace doc;

Document* DocumentOfInfo(HostDocInfo info) {
  for (HostDocument id : DocumentIds()) {
    Document* d = FindDocument(id);
    if (d && d->info && d->info == info) return d;
  }
  RecordMisuse("HostGetDocumentFileRefs of a stale or unknown document info " +
               std::to_string(info));
  return nullptr;
}

}  // namespace

OSErr HostGetDocumentInfo(HostDocument document, HostDocInfo* outInfo) {
  if (outInfo) *outInfo = 0;
  Document* d = DocumentFor(document, "HostGetDocumentInfo");
  if (!d || !outInfo) return kParamErr;
  if (!d->info) d->info = NewId();
  *outInfo = d->info;
  return 0;
}

OSErr HostGetDocumentFileRefs(HostDocInfo info, HostFileRef opened, HostFileRef savedAs,
                              uint8_t* outSavedAs) {
  Document* d = DocumentOfInfo(info);
  if (!d || !outSavedAs) return kParamErr;
  *outSavedAs = 0;
  // A document never saved stands in the current folder, as a new one would
  // be saved there first.
  if (!IsFileRef(opened) || !IsFileRef(savedAs)) {
    RecordMisuse("HostGetDocumentFileRefs with a stale or unknown file reference");
    return kParamErr;
  }
  std::string openedPath = d->file.empty() ? CurrentFolder() : d->file;
  if (!SetFileRefPath(opened, openedPath)) return kFileNotFoundErr;
  if (d->savedAsFile.empty()) return 0;
  if (!SetFileRefPath(savedAs, d->savedAsFile)) return kFileNotFoundErr;
  *outSavedAs = 1;
  return 0;
}

}  // namespace vyhost
