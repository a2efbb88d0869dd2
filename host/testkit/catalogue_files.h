// For tests over the catalogue fixture: its files in testdata/catalogue
// (data descriptor set, snapshot, document, expected results) as bytes.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vytest {

inline std::string CatalogueFile(const std::string& name) {
  std::ifstream in(std::string(VY_SOURCE_DIR) + "/testdata/catalogue/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vytest
