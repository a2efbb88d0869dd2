// The names the host gives for documents, master pages (both forms),
// layers and page numbers. Page indices count the document's pages from
// HostGetFirstPageIndex (1) on; a page's number text is its own text when
// the document gives one, else its number.
#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/document/model.h"

namespace vyhost {
namespace {

using namespace doc;

// Callers count pages from here in every document. The number a page shows is a separate matter,
// left to PageNumberText.
constexpr int16_t kFirstPageIndex = 1;

// The last step of each name query, reached once the document and index have proved valid. A
// missing place for the name is therefore recorded as misuse only then; a bad index just returns
// an error.
OSErr GiveName(const std::string& utf8, HostString* out, const char* operation) {
  if (!out) {
    RecordMisuse(std::string(operation) + " without a place for the name");
    return kParamErr;
  }
  *out = MakeString(FromUtf8(utf8));
  return 0;
}

}  // namespace

// The result is cleared before anything can fail, so a caller that ignores the error finds 0 and
// not an old string.
OSErr HostGetDocumentName(HostDocument document, HostString* outName) {
  if (outName) *outName = 0;
  Document* d = DocumentFor(document, "HostGetDocumentName");
  if (!d) return kParamErr;
  return GiveName(d->name, outName, "HostGetDocumentName");
}

// Either form of a master page's name.
static OSErr GiveMasterPageName(HostDocument document, int16_t masterPage, bool alt, HostString* outName,
                                const char* operation) {
  if (outName) *outName = 0;
  Document* d = DocumentFor(document, operation);
  if (!d) return kParamErr;
  // Master pages count from 1, so 2 reads masters[1], and 0 is refused.
  if (masterPage < 1 || masterPage > (int16_t)d->masters.size()) return kParamErr;
  const MasterPage& m = d->masters[masterPage - 1];
  return GiveName(alt ? m.altName : m.name, outName, operation);
}

OSErr HostGetMasterPageName(HostDocument document, int16_t masterPage, HostString* outName) {
  return GiveMasterPageName(document, masterPage, false, outName, "HostGetMasterPageName");
}

// An unknown document gives 0, which is never a valid page index.
int16_t HostGetFirstPageIndex(HostDocument document) {
  return DocumentFor(document, "HostGetFirstPageIndex") ? kFirstPageIndex : 0;
}

OSErr HostGetPageNumberText(HostDocument document, int16_t pageIndex, HostString* outText) {
  if (outText) *outText = 0;
  Document* d = DocumentFor(document, "HostGetPageNumberText");
  if (!d) return kParamErr;
  int32_t pages = 0;
  for (const Spread& spread : d->spreads) pages += (int32_t)spread.pages.size();
  // Pages are counted across all spreads: with spreads of 1 and 2 pages, indices 1 to 3 pass and 4
  // is refused.
  if (pageIndex < kFirstPageIndex || pageIndex >= kFirstPageIndex + pages) return kParamErr;
  // PageNumberText takes the page's position counted from 1.
  return GiveName(PageNumberText(*d, pageIndex - kFirstPageIndex + 1), outText,
                  "HostGetPageNumberText");
}

}  // namespace vyhost

namespace vyhost {

OSErr HostGetMasterPageAltName(HostDocument document, int16_t masterPage, HostString* outName) {
  return GiveMasterPageName(document, masterPage, true, outName, "HostGetMasterPageAltName");
}

// Takes no document: the layer is looked up in the current one. Layers count from 0, unlike master
// pages.
OSErr HostGetLayerName(int32_t layer, HostString* outName) {
  if (outName) *outName = 0;
  Document* d = DocumentFor(CurrentDocument(), "HostGetLayerName");
  if (!d) return kParamErr;
  if (layer < 0 || layer >= (int32_t)d->layers.size()) return kParamErr;
  return GiveName(d->layers[layer].name, outName, "HostGetLayerName");
}

}  // namespace vyhost
