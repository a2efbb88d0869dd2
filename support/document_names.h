// Names of documents, master pages, pages and layers as UStr: each empties its
// output, asks the host for a string object, appends it (cut to the
// capacity) and returns the host's result.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

[[nodiscard]] OSErr GetDocUName(HostDocument document, UChar* out, int32_t capacity);
[[nodiscard]] OSErr GetMasterPageUName(HostDocument document, int16_t masterPage, UChar* out, int32_t capacity);
// page counts from 0 at the document's first page.
[[nodiscard]] OSErr GetPageNumberUText(HostDocument document, int16_t page, UChar* out, int32_t capacity);
// The other form of a master page's name (the tagged-text reader matches
// master pages by both).
[[nodiscard]] OSErr GetMasterPageUAltName(HostDocument document, int16_t masterPage, UChar* out,
                            int32_t capacity);
// A layer of the current document, numbered from 0.
[[nodiscard]] OSErr GetLayerUName(int32_t layer, UChar* out, int32_t capacity);
// The name of the hyperlink anchor at a text range (cut to the capacity);
// kNoAnchorErr, and an empty name, where there is none.
constexpr OSErr kNoAnchorErr = 1;
[[nodiscard]] OSErr GetAnchorUName(HostStory story, int32_t start, int32_t end, UChar* out, int32_t capacity);
// A UTF-16 unit the host hands out as a unit of the build's text: itself,
// or in host 6 its Windows Latin byte ("?" where there is none).
UChar UCharOfHostUnit(char16_t unit);
