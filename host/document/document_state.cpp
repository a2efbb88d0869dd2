// The document module's part in the stand-in's reset and leak report: box
// records the plug-in still holds are its leaks; the handles the host keeps
// for its own style sheets are not.
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/state.h"
#include "host/document/model.h"
#include "host/document/view_drawing.h"

namespace vyhost {

void ResetDocuments() {
  doc::ResetModel();
  doc::ResetViewDrawing();
}

void LiveDocumentObjects(std::vector<std::string>& out) {
  std::erase_if(out, [](const std::string& line) {
    unsigned long id = 0;
    return std::sscanf(line.c_str(), "handle %lu (", &id) == 1 && doc::IsDocumentOwnedHandle((HostHandle)id);
  });
  doc::LiveBoxRecords(out);
}

}  // namespace vyhost
