// velarion-host: the stand-in host as a program.
//   velarion-host dump DOC.json   loads a document and writes it back to
//                                 standard output (the model's identity check)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/core/standin.h"
#include "host/document/document_json.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: velarion-host dump DOC.json\n");
  return 2;
}

int Dump(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velarion-host: cannot read %s\n", path);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text.str(), &error);
  if (doc == kNoDocument) {
    std::fprintf(stderr, "velarion-host: %s: %s\n", path, error.c_str());
    return 1;
  }
  std::cout << vyhost::doc::DumpDocumentJson(doc);
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vyhost::ResetStandIn();
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  return Usage();
}
