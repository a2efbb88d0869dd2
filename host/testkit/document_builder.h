// Building documents for tests: a few calls put spreads, items and stories
// into the JSON form the stand-in loads, so a test shows only what matters
// to it. Items are found again by name.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/document/document_json.h"
#include "host/document/model.h"

namespace vytest {

using nlohmann::json;

inline json Rect(double top, double left, double bottom, double right) { return {top, left, bottom, right}; }

inline json TextBox(const std::string& name, json rect) { return {{"name", name}, {"kind", "text"}, {"rect", rect}}; }

inline json PictureBox(const std::string& name, json rect, json bounds = nullptr) {
  json j = {{"name", name}, {"kind", "picture"}, {"rect", rect}};
  if (!bounds.is_null()) j["picture"] = {{"bounds", bounds}, {"path", "C:\\Pics\\" + name + ".tif"}};
  return j;
}

inline json Group(const std::string& name, json rect, std::vector<json> members) {
  return {{"name", name}, {"kind", "group"}, {"rect", rect}, {"items", members}};
}

class DocBuilder {
 public:
  explicit DocBuilder(const std::string& name = "Test") { doc_ = {{"name", name}, {"spreads", json::array()}}; }

  // A spread of pages 612 x 792 points, side by side.
  DocBuilder& Spread(int pages = 1) {
    doc_["spreads"].push_back({{"pages", Pages(pages)}, {"items", json::array()}});
    return *this;
  }
  // A master page with a spread of such pages; AddToMaster puts items on the
  // last one.
  DocBuilder& Master(const std::string& name, int pages = 1) {
    doc_["masters"].push_back({{"name", name}, {"pages", Pages(pages)}, {"items", json::array()}});
    return *this;
  }
  DocBuilder& AddToMaster(json item) {
    if (doc_["masters"].empty()) Master("A-Master A");
    doc_["masters"].back()["items"].push_back(std::move(item));
    return *this;
  }
  DocBuilder& Add(json item) {
    if (doc_["spreads"].empty()) Spread();
    doc_["spreads"].back()["items"].push_back(std::move(item));
    return *this;
  }
  DocBuilder& Story(std::vector<std::string> chain, const std::string& text) {
    doc_["stories"].push_back({{"chain", chain}, {"text", text}});
    return *this;
  }
  json& Json() { return doc_; }

  HostDocument Load() {
    std::string error;
    HostDocument id = vyhost::doc::LoadDocumentJson(doc_.dump(), &error);
    EXPECT_NE(kNoDocument, id) << error;
    return id;
  }

 private:
  static json Pages(int pages) {
    json list = json::array();
    for (int k = 0; k < pages; k++) list.push_back({{"rect", Rect(0, 612.0 * k, 792, 612.0 * (k + 1))}});
    return list;
  }

  json doc_;
};

inline HostItem Named(HostDocument doc, const std::string& name) {
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(doc);
  if (d)
    for (HostItem id : d->items)
      if (vyhost::doc::FindItem(id)->name == name) return id;
  ADD_FAILURE() << "no item named " << name;
  return 0;
}

inline std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/documents/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vytest
