// Showing pages, scrolling boxes into view, the text selection and file
// import into boxes, through the host.
#include "support/document_view.h"

#include "support/document_queries.h"
#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/windows_services.h"

OSErr ShowDocumentPage(HostDocument document, int16_t page) {
  return HostShowDocumentPage(HostGetDocumentRef(document), page);
}

// The host reports the failure itself; its answer is that same code.
void ShowFrontDocPage(int16_t page) { (void)HostHandleResult(ShowDocumentPage(CurrentHostDocument(), page)); }

int16_t ScrollBoxIntoView(HostItem box) {
  return HostScrollItemIntoView(HostGetDocumentRef(HostGetBoxDocument(box)), box);
}

void SetTextSelection(int32_t start, int32_t end, int16_t flag) {
  HostItem box = HostGetCurrentBox();
  if (!box || !HostIsTextBox(box)) return;
  HostStory story = 0;
  if (HostGetBoxStory(box, &story, nullptr, nullptr, nullptr) != 0) return;
  (void)HostSetTextSelection(story, start, end, flag);  // refused, the selection stays
}

void RevealSelection(void) {
  HostUpdateTextLayout(2);
  HostItem box = HostGetCurrentBox();
  if (!box || !HostIsTextBox(box)) return;
  HostStory story = 0;
  int32_t start = 0, end = 0;
  if (HostGetBoxStory(box, &story, &start, &end, nullptr) != 0) return;
  HostShowTextRange(box, start, end);
  RedrawDocWindow(HostGetCurrentDocWindow(), 1);
}

OSErr ImportFileRefIntoBox(HostItem box, HostHandle storedRef, int16_t kind, int32_t flags,
                           int32_t* outResult) {
  if (outResult) *outResult = 0;
#if VY_HOST == 7
  // Host 7 reads the stored reference itself (volume, folder id and name).
  return Host7ImportFile(box, storedRef, kind, flags, outResult);
#else
  FileSpec spec;
#if VY_HOST == 6
  // Host 6 takes the file by its record, as stored.
  OSErr err = ReadStoredFileRef(storedRef, &spec);
  if (err != 0) return err;
  uint8_t record[kFileSpecSize];
  FileSpecToHostRecord(&spec, record);
  return Host6ImportFileIntoBox(box, record, kind, flags, outResult);
#else
  OSErr err = ResolveFileRef(storedRef, &spec);
  if (err != 0) return err;
  HostFileRef ref = 0;
  err = HostNewFileRef(&ref);
  if (err != 0) return err;
  err = HostSetFileRefSpec(ref, &spec);
  if (err == 0) err = HostImportFileIntoBox(box, ref, kind, flags, outResult);
  HostDisposeFileRef(ref);
  return err;
#endif
#endif
}
