// The undo history (see the header). A step keeps what a link edit or an
// update can change in its document: the document's data and, for every
// item and story, the box record, attached data, picture and text. Items
// made or removed inside a step are not brought back or taken away.
#include "host/document/undo_history.h"

#include <map>

#include "host/document/model.h"

namespace vyhost {
namespace {

struct ItemState {
  std::array<uint8_t, kBoxLayoutHost8.size> rec{};
  doc::DataByTag data, altData;
  doc::Picture picture;
};

struct DocumentState {
  doc::DataByTag data;
  std::map<HostItem, ItemState> items;
  std::map<HostStory, doc::Story> stories;
};

struct Step {
  int16_t name = 0;
  HostDocument document = kNoDocument;
  DocumentState before, after;
};

std::vector<Step> gDone, gUndone;
Step gOpen;
bool gRecording = false;

DocumentState Capture(HostDocument id) {
  DocumentState state;
  doc::Document* document = doc::FindDocument(id);
  if (!document) return state;
  state.data = document->data;
  for (HostItem item : document->items)
    if (const doc::Item* it = doc::FindItem(item)) state.items[item] = {it->rec, it->data, it->altData, it->picture};
  for (HostStory story : document->stories)
    if (const doc::Story* s = doc::FindStory(story)) state.stories[story] = *s;
  return state;
}

void Restore(HostDocument id, const DocumentState& state) {
  doc::Document* document = doc::FindDocument(id);
  if (!document) return;
  document->data = state.data;
  for (const auto& [item, saved] : state.items) {
    doc::Item* it = doc::FindItem(item);
    if (!it) continue;
    it->rec = saved.rec;
    it->data = saved.data;
    it->altData = saved.altData;
    it->picture = saved.picture;
    doc::MarkItemStale(*it);
  }
  for (const auto& [story, saved] : state.stories) {
    doc::Story* s = doc::FindStory(story);
    if (!s) continue;
    *s = saved;
    doc::MarkStale(*s);
  }
}

std::vector<int16_t> NamesOf(const std::vector<Step>& steps) {
  std::vector<int16_t> names;
  for (const Step& s : steps) names.push_back(s.name);
  return names;
}

// Moves the last step of from to to, its document put back as it was
// before (undo) or after it (redo).
bool MoveLastStep(std::vector<Step>& from, std::vector<Step>& to, bool before) {
  if (from.empty()) return false;
  Restore(from.back().document, before ? from.back().before : from.back().after);
  to.push_back(std::move(from.back()));
  from.pop_back();
  return true;
}

}  // namespace

std::vector<int16_t> UndoSteps() { return NamesOf(gDone); }
std::vector<int16_t> RedoSteps() { return NamesOf(gUndone); }
bool UndoLastStep() { return MoveLastStep(gDone, gUndone, true); }
bool RedoLastStep() { return MoveLastStep(gUndone, gDone, false); }

void BeginUndoStep(int16_t undoName) {
  gOpen = Step{};
  gOpen.name = undoName;
  gOpen.document = doc::CurrentDocument();
  gOpen.before = Capture(gOpen.document);
  gRecording = true;
}

void EndUndoStep() {
  if (!gRecording) return;
  gRecording = false;
  gOpen.after = Capture(gOpen.document);
  gDone.push_back(std::move(gOpen));
  gOpen = Step{};
  gUndone.clear();  // a new step ends what could be redone
}

void ResetUndoHistory() {
  gDone.clear();
  gUndone.clear();
  gOpen = Step{};
  gRecording = false;
}

}  // namespace vyhost
