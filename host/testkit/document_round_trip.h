// What any text given to the document loader must give, checked by its
// fuzz target and by the test that replays the inputs the fuzzer kept:
// either a refusal with a short message that leaves nothing behind, or a
// document whose dump loads again and dumps to the same text.
#pragma once
#include <string>

#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"

namespace vytest {

// Longest refusal message that still reads as one line.
constexpr size_t kMaxLoadErrorLength = 300;

// "" when the text behaves, else what went wrong; with mustLoad a refusal
// is wrong too. Expects a stand-in without documents and leaves it so.
inline std::string RoundTripProblem(const std::string& text, bool mustLoad = false) {
  using namespace vyhost::doc;
  auto leftovers = [](const char* when) -> std::string {
    if (!DocumentIds().empty()) return std::string("a document is left ") + when;
    if (!vyhost::LiveObjects().empty()) return "a host object is left " + std::string(when) + ": " + vyhost::LiveObjects()[0];
    if (!vyhost::Misuses().empty()) return "misuse " + std::string(when) + ": " + vyhost::Misuses()[0];
    return "";
  };
  std::string error;
  HostDocument doc = LoadDocumentJson(text, &error);
  if (doc == kNoDocument) {
    if (mustLoad) return "refused: " + error;
    if (error.empty()) return "refused without a message";
    if (error.size() > kMaxLoadErrorLength) return "refused with a message of " + std::to_string(error.size()) + " bytes";
    return leftovers("after a refusal");
  }
  std::string first = DumpDocumentJson(doc);
  CloseDocument(doc);
  HostDocument again = LoadDocumentJson(first, &error);
  if (again == kNoDocument) return "its dump is refused: " + error + "\n" + first;
  std::string second = DumpDocumentJson(again);
  CloseDocument(again);
  if (second != first) return "a second dump differs:\n" + first + "\n---\n" + second;
  return leftovers("after closing");
}

}  // namespace vytest
