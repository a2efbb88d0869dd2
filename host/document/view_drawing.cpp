// Views, their drawing contexts and the record of lines drawn into them.
#include "host/document/view_drawing.h"

#include <set>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

namespace vyhost {
namespace doc {
namespace {

struct Drawing {
  // Ids enter here in NewDocumentView and leave only when the whole state is reset.
  std::set<uint32_t> views;
  std::vector<DrawnLine> lines;
  int16_t state = 0;
};

// A local static is built on first use, so it is ready even if called during the initialisation of
// other globals.
Drawing& D() {
  static Drawing drawing;
  return drawing;
}

}  // namespace

uint32_t NewDocumentView() {
  uint32_t id = NewId();
  D().views.insert(id);
  return id;
}

const std::vector<DrawnLine>& DrawnLines() { return D().lines; }
void ClearDrawnLines() { D().lines.clear(); }
void SetDrawState(int16_t state) { D().state = state; }
// This forgets the views as well as the lines, so ids handed out earlier count as unknown
// afterwards.
void ResetViewDrawing() { D() = Drawing{}; }

}  // namespace doc

void HostGetDrawState(int16_t* outState) {
  if (outState) *outState = doc::D().state;
}

// The context is the view id itself, so HostDrawLine can check it against the same set. The
// incoming context value is not read.
OSErr HostGetDrawingContext(uint32_t view, int32_t* outValue, uint32_t* inOutContext) {
  if (!doc::D().views.count(view)) {
    RecordMisuse("HostGetDrawingContext of an unknown view " + std::to_string(view));
    return kParamErr;
  }
  if (!inOutContext) return kParamErr;
  if (outValue) *outValue = 0;
  *inOutContext = view;
  return 0;
}

void HostDrawLine(uint32_t context, const double* pen, const double* from, const double* to) {
  if (!doc::D().views.count(context) || !pen || !from || !to) {
    RecordMisuse("HostDrawLine without a drawing context, pen or points");
    return;
  }
  // Five pen values and two coordinates per point are copied, so the caller's arrays need not
  // outlive the call.
  doc::DrawnLine line;
  line.context = context;
  for (int k = 0; k < 5; k++) line.pen[k] = pen[k];
  line.from = {from[0], from[1]};
  line.to = {to[0], to[1]};
  doc::D().lines.push_back(line);
}

}  // namespace vyhost
