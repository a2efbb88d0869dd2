// Shared internals of the stand-in: id issuing and the reset of each
// module's state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// Callback ids the activation registers under.
constexpr int32_t kStartupCallbackId = -1;
constexpr int32_t kIdReservationCallbackId = -2;

// The start-up record's HostRegisterHandler: 0, or -1 without a handler.
int32_t RegisterHandler(int32_t eventOrCallbackId, HostCallback handler, int32_t kind,
                        int32_t priority, int32_t reserved);

// Every reference the host hands out gets a fresh id; ids are never reused,
// so a stale id is always recognised.
uint32_t NewId();

// Whether the next allocation should fail (counts one allocation).
bool AllocationShouldFail();

// Each module forgets its objects; ResetStandIn calls them all.
void ResetMemory();
void ResetStrings();
void ResetErrors();
void ResetDateTime();
void ResetNewDocuments();
void ResetModalDialogs();
void LiveNewDocumentObjects(std::vector<std::string>& out);
void ResetResources();
void ResetWindows();
void ResetInterface();
void ResetDocuments();
void ResetEvents();
void ResetPluginShell();
void ResetHost7();
void ResetHost6();
void LiveHost7Objects(std::vector<std::string>& out);
void LiveHost6Objects(std::vector<std::string>& out);
void LivePluginShellObjects(std::vector<std::string>& out);

void LiveMemoryObjects(std::vector<std::string>& out);
void LiveStringObjects(std::vector<std::string>& out);
void LiveResourceObjects(std::vector<std::string>& out);
void LiveInterfaceObjects(std::vector<std::string>& out);
void LiveDocumentObjects(std::vector<std::string>& out);

// Text the stand-in keeps inside string objects and holders.
uint32_t MakeString(const std::u16string& text);
bool StringText(uint32_t string, std::u16string* out);
void SetHolderText(uint32_t holder, const std::u16string& text);
// Windows Latin (code page 1252) bytes to UTF-16 and back; false when a unit
// has no Windows Latin byte.
std::u16string WinLatinToUnicode(const std::string& bytes);
bool UnicodeToWinLatin(const std::u16string& text, std::string* out);

// The file namespace, open files, file references and the tick clock.
void ResetFiles();
void ResetClock();
void ResetWindowsServices();
void LiveFileObjects(std::vector<std::string>& out);
void LiveWindowsObjects(std::vector<std::string>& out);

}  // namespace vyhost
