// The stand-in's file dialogs (headless: each plays the next scripted
// answer), the busy indicator, undo actions and the last spread of a
// document, as the plug-in's commands ask for them.
#include "host/ui/user_actions.h"

#include <cstring>
#include <deque>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/ui/dialog_windows.h"
#include "host/ui/document_access.h"
#include "support/file_spec.h"

namespace vyhost {

// The document model's undo history (host/document/undo_history.h),
// declared here so that the folders do not include each other.
void BeginUndoStep(int16_t undoName);
void EndUndoStep();
void ResetUndoHistory();

namespace {

struct FileAnswer {
  bool choose;
  std::string path;
  std::vector<DialogStep> panelSteps;
};
std::deque<FileAnswer> gFileScript;
std::vector<FileDialogRun> gFileRuns;
std::vector<int16_t> gBusy;
std::vector<int16_t> gUndo;
bool gUndoOpen = false;

}  // namespace

void ScriptFileDialog(const std::string& windowsPath) { gFileScript.push_back({true, windowsPath, {}}); }
void ScriptFileDialog(const std::string& windowsPath, std::vector<DialogStep> panelSteps) {
  gFileScript.push_back({true, windowsPath, std::move(panelSteps)});
}
void ScriptFileDialogCancel(std::vector<DialogStep> panelSteps) {
  gFileScript.push_back({false, "", std::move(panelSteps)});
}
size_t PendingFileDialogScripts() { return gFileScript.size(); }
const std::vector<FileDialogRun>& FileDialogRuns() { return gFileRuns; }
const std::vector<int16_t>& BusyCalls() { return gBusy; }
const std::vector<int16_t>& UndoActions() { return gUndo; }
bool UndoActionOpen() { return gUndoOpen; }

void ResetUserActions() {
  gFileScript.clear();
  gFileRuns.clear();
  gBusy.clear();
  gUndo.clear();
  gUndoOpen = false;
  ResetUndoHistory();
}

OSErr HostRunFileDialog(int16_t save, const char* prompt, const void* filter, const char* defaultName,
                        int32_t panelCallbackId, FileSpec* inOutSpec, int16_t* outReply) {
  if (!inOutSpec || !outReply) return kParamErr;
  *outReply = 0;
  FileDialogRun run;
  run.save = save != 0;
  run.prompt = prompt ? prompt : "";
  run.defaultName = defaultName ? defaultName : "";
  run.panelCallbackId = panelCallbackId;
  run.startVolume = FileSpecVolume(inOutSpec);
  run.startFolder = FileSpecFolder(inOutSpec);
  if (gFileScript.empty()) {
    RecordMisuse("a file dialog (\"" + run.prompt + "\") without a scripted answer");
    gFileRuns.push_back(run);
    return 0;
  }
  FileAnswer answer = gFileScript.front();
  gFileScript.pop_front();
  if (answer.choose) {
    FileSpec chosen;
    OSErr err = HostMakeFileSpec(0, 0, answer.path.c_str(), &chosen);
    // A save dialog names a file that need not exist yet.
    if (err == 0 || (save && err == kFileNotFoundErr)) {
      std::memcpy(inOutSpec->bytes, chosen.bytes, kFileSpecSize);
      *outReply = 1;
      run.chosen = true;
    } else if (!save) {
      RecordMisuse("a file dialog answered with a file that is not there: " + answer.path);
    }
  }
  if (panelCallbackId != 0) run.panels = RunFileDialogPanels(panelCallbackId, answer.panelSteps, run.chosen);
  gFileRuns.push_back(run);
  return 0;
}

void HostSetBusy(int16_t busy) { gBusy.push_back(busy); }

int16_t HostBeginUndoAction(int16_t undoName, int32_t reserved) {
  if (gUndoOpen) {
    RecordMisuse("an undo action begun inside another");
    return 0;
  }
  gUndoOpen = true;
  gUndo.push_back(undoName);
  BeginUndoStep(undoName);
  return 1;
}

void HostEndUndoAction() {
  if (!gUndoOpen) RecordMisuse("an undo action ended that was not begun");
  gUndoOpen = false;
  // An undoable step is a change of the front document, as the host counts them.
  HostDocument front = doc::CurrentDocument();
  if (front != kNoDocument) NoteDocumentChanged(front);
  EndUndoStep();
}

}  // namespace vyhost
