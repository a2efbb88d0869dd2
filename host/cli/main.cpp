// velarion-host: the stand-in host as a program. At start C: is the
// stand-in's private folder ($VELARION_HOST_HOME, else
// ~/.local/state/velarion-host), Z: the Linux root; the clock runs in real
// time and the process's environment is the plug-in's.
//   velarion-host dump DOC.json   loads a document and writes it back to
//                                 standard output (the model's identity check)
//   velarion-host run PLUGIN.so [--host N]
//                                 loads a plug-in build and drives it by events
//                                 (host/cli/run_plugin.cpp)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/cli/run_plugin.h"
#include "host/core/clock.h"
#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/files/files.h"
#include "host/win/win_standin.h"

namespace {

std::string PrivateFolder() {
  if (const char* home = std::getenv("VELARION_HOST_HOME"); home && *home) return home;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/state/velarion-host";
  return "/tmp/velarion-host-" + std::to_string(::getuid());
}

// The stand-in as a program runs against real files, real time and the
// process's own environment.
bool StartHost(int hostVersion = 8) {
  vyhost::ResetStandIn(hostVersion);
  std::string folder = PrivateFolder();
  if (!vyhost::UseDefaultDrives(folder)) {
    std::fprintf(stderr, "velarion-host: cannot use %s as drive C:\n", folder.c_str());
    return false;
  }
  vyhost::UseRealClock(true);
  vyhost::ImportProcessEnvironment();
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: velarion-host dump DOC.json\n"
                       "       velarion-host run PLUGIN.so [--host 8|7|6]\n");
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
  if (argc >= 3 && std::string(argv[1]) == "run")
    return RunPlugin(argc - 2, argv + 2, [](int version) { return StartHost(version); });
  if (!StartHost()) return 1;
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  return Usage();
}
