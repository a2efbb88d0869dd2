// Names of documents, master pages and pages as UStr: each empties its
// output, asks the host for a string object, appends it (cut to the
// capacity) and returns the host's result.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

OSErr GetDocUName(HostDocument document, UChar* out, int32_t capacity);
OSErr GetMasterPageUName(HostDocument document, int16_t masterPage, UChar* out, int32_t capacity);
// page counts from 0 at the document's first page.
OSErr GetPageNumberUText(HostDocument document, int16_t page, UChar* out, int32_t capacity);
