// What the user sees of a document: which page is shown, scrolling a box
// into view, the text selection and revealing it, and importing a stored
// file into a box.
#pragma once
#include <cstdint>

#include "support/host_types.h"

// The host's result.
[[nodiscard]] OSErr ShowDocumentPage(HostDocument document, int16_t page);
// The same for the front document, the result handled by the host.
void ShowFrontDocPage(int16_t page);
// The host's flag.
[[nodiscard]] int16_t ScrollBoxIntoView(HostItem box);
// Selects start to end in the current box's story when the current box is a
// text box.
void SetTextSelection(int32_t start, int32_t end, int16_t flag);
// With the layout up to date, shows the current box's selection and redraws
// the document window.
void RevealSelection(void);
// Imports the file of a StoredFileRef into box; the host's result, its
// import result in *outResult.
[[nodiscard]] OSErr ImportFileRefIntoBox(HostItem box, HostHandle storedRef, int16_t kind, int32_t flags,
                           int32_t* outResult);
