// What a host-6 run does to documents, as tests play it: the document
// events it sends (a file chosen, then opened; saving, then saved; closing)
// and the item property its save-target check reads.
#pragma once
#include <cstdint>
#include <string>

#include "support/host_types.h"

namespace vyhost {

// Sends 1003 with a file record of the path, then 46 naming the document.
void Host6DocumentOpened(HostDocument document, const std::string& windowsPath);
// Sends 64 for the current document, then 1002 with the reference number of
// the saved file held open for the event (0 without withRefNum). A save to
// another path than the document's file is a save under another name.
void Host6DocumentSaved(HostDocument document, const std::string& windowsPath, bool withRefNum);
// Sends 47 with the document made current.
void Host6DocumentClosing(HostDocument document);
void SetHost6ItemProperty(HostItem item, uint8_t value);

}  // namespace vyhost
