// The document builder of the test kit (see document_builder.h).
#include "host/testkit/document_builder.h"

#include <fstream>
#include <sstream>

namespace vytest {

// The spreads array exists from the start, while masters and stories appear with their first
// push_back, which turns a null JSON value into an array.
DocBuilder::DocBuilder(const std::string& name) {
  doc_ = {{"name", name}, {"spreads", json::array()}};
}

DocBuilder& DocBuilder::Spread(int pages) {
  doc_["spreads"].push_back({{"pages", Pages(pages)}, {"items", json::array()}});
  return *this;
}

DocBuilder& DocBuilder::Master(const std::string& name, int pages) {
  doc_["masters"].push_back({{"name", name}, {"pages", Pages(pages)}, {"items", json::array()}});
  return *this;
}

DocBuilder& DocBuilder::AddToMaster(json item) {
  // An absent key reads as null, which counts as empty, so an item added before any Master call
  // gets a default master to sit on.
  if (doc_["masters"].empty()) Master("A-Master A");
  doc_["masters"].back()["items"].push_back(std::move(item));
  return *this;
}

DocBuilder& DocBuilder::Add(json item) {
  if (doc_["spreads"].empty()) Spread();
  doc_["spreads"].back()["items"].push_back(std::move(item));
  return *this;
}

DocBuilder& DocBuilder::Story(std::vector<std::string> chain, const std::string& text) {
  doc_["stories"].push_back({{"chain", chain}, {"text", text}});
  return *this;
}

// Leaves doc_ untouched, so a builder can load the same document again. A refusal fails the test
// but still returns kNoDocument.
HostDocument DocBuilder::Load() {
  std::string error;
  HostDocument id = vyhost::doc::LoadDocumentJson(doc_.dump(), &error);
  EXPECT_NE(kNoDocument, id) << error;
  return id;
}

json DocBuilder::Pages(int pages) {
  json list = json::array();
  // Page k spans 612k to 612(k + 1) across: two pages give left and right edges 0 to 612 and 612
  // to 1224.
  for (int k = 0; k < pages; k++) list.push_back({{"rect", Rect(0, 612.0 * k, 792, 612.0 * (k + 1))}});
  return list;
}

// With duplicate names the first in item order wins. An unknown document ends in the same failure
// as an unknown name.
HostItem Named(HostDocument doc, const std::string& name) {
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(doc);
  if (d)
    for (HostItem id : d->items)
      if (vyhost::doc::FindItem(id)->name == name) return id;
  ADD_FAILURE() << "no item named " << name;
  return 0;
}

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/documents/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vytest
