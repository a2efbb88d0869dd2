// The stand-in's undo history: each undo action the plug-in begins and ends
// becomes one step holding its document as it was before and after, so a
// test can undo and redo it as the user's Edit menu does.
#pragma once
#include <cstdint>
#include <vector>

#include "support/host_types.h"

namespace vyhost {

// The undo-name ids of the steps that can be undone, oldest first.
std::vector<int16_t> UndoSteps();
// The steps undone that can be redone, the next one to redo last.
std::vector<int16_t> RedoSteps();
// Puts the document of the last step back as it was before it (or after it
// for a redo); false when there is no step.
bool UndoLastStep();
bool RedoLastStep();

// Called by the undo actions themselves.
void BeginUndoStep(int16_t undoName);
void EndUndoStep();
void ResetUndoHistory();

}  // namespace vyhost
