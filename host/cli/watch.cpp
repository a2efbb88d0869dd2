// velarion-host watch (see the header): the build is started, the document
// and data descriptor given are opened as a user would open them, and idle
// events go out every tick, so the plug-in runs each control file dropped
// into C:\Host\Velarion\batch. It stops at SIGINT or SIGTERM, or with
// --once when the control files there at the start are served (or have
// had a poll each). With --save the document is written out at the stop.
#include "host/cli/watch.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "host/cli/run_plugin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/files/files.h"
#include "host/ui/plugin_shell.h"

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

// The control files in the folder now: regular files named "*.vbc" (any case).
std::set<std::string> ControlFiles(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= 4 || !entry.is_regular_file(ec)) continue;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = (char)std::tolower((unsigned char)c);
    if (suffix == ".vbc") names.insert(name);
  }
  return names;
}

bool SaveDocument(const std::string& path) {
  HostDocument doc = vyhost::doc::CurrentDocument();
  if (doc == kNoDocument) {
    std::fprintf(stderr, "velarion-host: no document to save in %s\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << vyhost::doc::DumpDocumentJson(doc);
  out.close();
  if (!out) std::fprintf(stderr, "velarion-host: cannot write %s\n", path.c_str());
  return (bool)out;
}

int WatchUsage() {
  std::fprintf(stderr, "usage: velarion-host watch PLUGIN.so [--host 8|7|6] [--document DOC.json]\n"
                       "         [--descriptor FILE.dd] [--save OUT.json] [--once]\n");
  return 2;
}

}  // namespace

int WatchBatchFolder(int argc, char** argv, bool (*startHost)(int hostVersion)) {
  if (argc < 1) return WatchUsage();
  std::string plugin = argv[0], document, descriptor, save;
  int version = PluginVersionFromName(plugin);
  bool once = false;
  for (int i = 1; i < argc; i++) {
    std::string option = argv[i];
    bool valued = option == "--host" || option == "--document" || option == "--descriptor" || option == "--save";
    if (valued && i + 1 >= argc) return WatchUsage();
    if (option == "--once") once = true;
    else if (option == "--host") version = std::atoi(argv[++i]);
    else if (option == "--document") document = argv[++i];
    else if (option == "--descriptor") descriptor = argv[++i];
    else if (option == "--save") save = argv[++i];
    else return WatchUsage();
  }
  if (!StartPluginLibrary(plugin, version, startHost)) return version < 6 || version > 8 ? 2 : 1;
  bool failed = false;
  if (!document.empty()) failed = !RunScriptCommand("document " + document);
  if (!failed && !descriptor.empty())
    failed = !RunScriptCommand("file " + descriptor) || !RunScriptCommand("menu Velarion/Select Data Descriptor...");
  std::string folder = vyhost::HostPathOf("C:\\Host\\Velarion\\batch");
  std::printf("watching %s\n", folder.c_str());
  std::fflush(stdout);

  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::set<std::string> waiting = ControlFiles(folder);
  // The plug-in polls once a second and runs one file a poll; a file it
  // passes over has had its poll by then.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waiting.size() + 2);
  while (!failed && !gStopRequested) {
    if (once && (waiting.empty() || std::chrono::steady_clock::now() > deadline)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 60));
    (void)vyhost::SendPluginEvent(vyhost::PluginEvent::Idle);  // handlers answer 0
    std::set<std::string> now = ControlFiles(folder);
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (now.count(*it)) {
        ++it;
        continue;
      }
      std::printf("served %s\n", it->c_str());
      std::fflush(stdout);
      it = waiting.erase(it);
    }
    if (!once) waiting.insert(now.begin(), now.end());
  }
  if (!failed && !save.empty()) failed = !SaveDocument(save);
  int status = StopPluginLibrary();
  std::printf("stopped\n");
  return status | (failed ? 1 : 0);
}
