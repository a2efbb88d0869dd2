// What the stand-in's user does and sees around a plug-in's commands: the
// file dialogs with their scripted answers, the busy indicator and undo
// actions, all recorded for tests and velarion-host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/ui/modal_dialogs.h"

namespace vyhost {

// Queues the answer of the next file dialog: a Windows path ("Z:\\tmp\\a.tsv")
// that is chosen, or cancel.
void ScriptFileDialog(const std::string& windowsPath);
// The same with steps the user plays on the dialog's option panels first
// (each step addressed to its panel with InPanel).
void ScriptFileDialog(const std::string& windowsPath, std::vector<DialogStep> panelSteps);
void ScriptFileDialogCancel(std::vector<DialogStep> panelSteps = {});
size_t PendingFileDialogScripts();

// What each file dialog that ran was asked.
struct FileDialogRun {
  bool save = false;
  std::string prompt;
  std::string defaultName;
  int32_t panelCallbackId = 0;
  int16_t startVolume = 0;
  int32_t startFolder = 0;
  bool chosen = false;
  std::vector<int32_t> panels;  // callback ids of the option panels its hook attached
};
const std::vector<FileDialogRun>& FileDialogRuns();

// Every busy value the plug-in set, in order.
const std::vector<int16_t>& BusyCalls();
// Undo actions begun and ended (by their undo-name ids), and whether one is
// still open.
const std::vector<int16_t>& UndoActions();
bool UndoActionOpen();

void ResetUserActions();

}  // namespace vyhost
