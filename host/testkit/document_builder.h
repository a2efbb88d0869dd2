// Building documents for tests: a few calls put spreads, items and stories
// into the JSON form the stand-in loads, so a test shows only what matters
// to it. Items are found again by name. Compiled once into the test kit
// library (document_builder.cpp).
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  explicit DocBuilder(const std::string& name = "Test");

  // A spread of pages 612 x 792 points, side by side.
  DocBuilder& Spread(int pages = 1);
  // A master page with a spread of such pages; AddToMaster puts items on the
  // last one.
  DocBuilder& Master(const std::string& name, int pages = 1);
  DocBuilder& AddToMaster(json item);
  DocBuilder& Add(json item);
  DocBuilder& Story(std::vector<std::string> chain, const std::string& text);
  json& Json() { return doc_; }

  // The document loaded into the stand-in (a test failure when it does not load).
  HostDocument Load();

 private:
  static json Pages(int pages);

  json doc_;
};

// The item of that name in the document (a test failure when there is none).
HostItem Named(HostDocument doc, const std::string& name);
// A file of testdata/documents.
std::string ReadFixture(const std::string& relative);

}  // namespace vytest
