// velarion-host run (see the header). The library is mapped with dlopen
// after the stand-in's loader has named the module, so its load entry binds
// its own resources; XTActivateCallback must be its one exported symbol.
// Once started, the plug-in is asked for its menus. Commands, one a line on
// standard input (an idle tick goes out whenever none comes for a tick):
//   interface | menus | menu-states | startup-complete | idle | key
//   show-palette | hide-palette     send that host event
//   state                           prints "palette open" or "palette closed"
//   menu-tree                       prints the plug-in's menu as it would show
//   menu PATH                       chooses the item ("Velarion/About"), as a
//                                   user does: it must be there and enabled
//   file PATH | file-cancel         the answer of the next file dialog (a
//                                   Linux or Windows path)
//   document FILE.json              opens the document and makes it current
//   save FILE.json                  writes the current document there
//   quit (or end of input)          shuts the plug-in down and reports leaks
// A modal dialog without an answer is accepted as it stands.
#include "host/cli/run_plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/files/files.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"
#include "host/ui/plugin_shell.h"
#include "host/ui/user_actions.h"
#include "host/win/modules.h"

namespace {

using vyhost::PluginEvent;

// The defined global symbols of a 64-bit ELF library's dynamic table.
bool ExportedSymbols(const std::string& path, std::vector<std::string>* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  auto section = [&](size_t index, Elf64_Shdr* s) {
    size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || at + sizeof *s > file.size()) return false;
    std::memcpy(s, file.data() + at, sizeof *s);
    return s->sh_offset + s->sh_size <= file.size();
  };
  for (size_t i = 0; i < header.e_shnum; i++) {
    Elf64_Shdr symbols, strings;
    if (!section(i, &symbols)) return false;
    if (symbols.sh_type != SHT_DYNSYM) continue;
    if (!section(symbols.sh_link, &strings)) return false;
    for (size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); k++) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + symbols.sh_offset + k * sizeof sym, sizeof sym);
      int binding = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (sym.st_name >= strings.sh_size) return false;
      const char* name = file.data() + strings.sh_offset + sym.st_name;
      out->push_back(std::string(name, strnlen(name, strings.sh_size - sym.st_name)));
    }
    return true;
  }
  return false;
}

int VersionFromName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char c : leaf)
    if (c == '8' || c == '7' || c == '6') return c - '0';
  return 8;
}

const std::map<std::string, PluginEvent> kCommands = {
    {"interface", PluginEvent::Interface},       {"menus", PluginEvent::Menus},
    {"menu-states", PluginEvent::MenuStates},     {"startup-complete", PluginEvent::StartupComplete},
    {"idle", PluginEvent::Idle},                  {"key", PluginEvent::Key},
    {"show-palette", PluginEvent::ShowPalette},   {"hide-palette", PluginEvent::HidePalette}};

// The event loop: a command when one comes, an idle tick when none does.
bool NextCommand(std::string* out) {
  std::string line;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, 1000 / 60);
    if (ready == 0) {
      (void)vyhost::SendPluginEvent(PluginEvent::Idle);  // handlers answer 0
      continue;
    }
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *out = line;
    return true;
  }
}

// The menu as the host would show it now.
void PrintMenus() {
  (void)vyhost::SendPluginEvent(PluginEvent::MenuStates);  // handlers answer 0
  std::printf("%s", vyhost::MenuTree().c_str());
}

bool ChooseMenuItem(const std::string& path) {
  (void)vyhost::SendPluginEvent(PluginEvent::MenuStates);  // as above
  const vyhost::MenuItemModel* item = vyhost::FindMenuItem(vyhost::FindMenuItemByPath(path));
  if (!item || item->separator) {
    std::fprintf(stderr, "velarion-host: no menu item %s\n", path.c_str());
    return false;
  }
  if (!item->enabled) {
    std::fprintf(stderr, "velarion-host: menu item %s is disabled\n", path.c_str());
    return false;
  }
  uint8_t record[16] = {};
  std::memcpy(record + 8, &item->commandId, 2);
  (void)vyhost::SendPluginEvent(PluginEvent::MenuCommand, record);  // as above
  return true;
}

// A path as the plug-in names files: Linux paths become their Windows names.
std::string WindowsPath(const std::string& path) {
  std::string windows;
  if (!path.empty() && path[0] == '/' && vyhost::WindowsPathOf(path, &windows)) return windows;
  return path;
}

// Written beside and renamed over, so a failed write leaves the old file.
bool SaveDocument(const std::string& path) {
  HostDocument doc = vyhost::doc::CurrentDocument();
  if (doc == kNoDocument) {
    std::fprintf(stderr, "velarion-host: no document to save\n");
    return false;
  }
  std::string temp = path + ".saving";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << vyhost::doc::DumpDocumentJson(doc);
    out.close();
    if (!out) {
      std::fprintf(stderr, "velarion-host: cannot write %s\n", path.c_str());
      (void)std::remove(temp.c_str());  // a part-written copy is of no use
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "velarion-host: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    (void)std::remove(temp.c_str());  // as above
    return false;
  }
  return true;
}

bool OpenDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velarion-host: cannot read %s\n", path.c_str());
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  if (doc == kNoDocument) {
    std::fprintf(stderr, "velarion-host: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  vyhost::doc::SetCurrentDocument(doc);
  return true;
}

}  // namespace

bool RunScriptCommand(const std::string& command) {
  size_t space = command.find(' ');
  std::string verb = command.substr(0, space);
  std::string argument = space == std::string::npos ? "" : command.substr(space + 1);
  if (verb == "state") {
    std::printf("palette %s\n", vyhost::IsPaletteWindowOpen() ? "open" : "closed");
  } else if (verb == "menu-tree") {
    PrintMenus();
  } else if (verb == "menu" && !argument.empty()) {
    return ChooseMenuItem(argument);
  } else if (verb == "file" && !argument.empty()) {
    vyhost::ScriptFileDialog(WindowsPath(argument));
  } else if (verb == "file-cancel") {
    vyhost::ScriptFileDialogCancel();
  } else if (verb == "document" && !argument.empty()) {
    return OpenDocument(argument);
  } else if (verb == "save" && !argument.empty()) {
    return SaveDocument(argument);
  } else if (auto it = kCommands.find(command); it != kCommands.end()) {
    (void)vyhost::SendPluginEvent(it->second);  // handlers answer 0
  } else {
    std::fprintf(stderr, "velarion-host: unknown command %s\n", command.c_str());
    return false;
  }
  return true;
}

namespace {

int Report(const char* what, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "velarion-host: %s: %s\n", what, line.c_str());
  return lines.empty() ? 0 : 1;
}

}  // namespace

int PluginVersionFromName(const std::string& path) { return VersionFromName(path); }

bool StartPluginLibrary(const std::string& path, int version, bool (*startHost)(int hostVersion)) {
  if (version < 6 || version > 8) {
    std::fprintf(stderr, "velarion-host: no host %d\n", version);
    return false;
  }
  std::vector<std::string> exported;
  if (!ExportedSymbols(path, &exported)) {
    std::fprintf(stderr, "velarion-host: %s is no 64-bit shared library\n", path.c_str());
    return false;
  }
  if (exported != std::vector<std::string>{"XTActivateCallback"}) {
    std::fprintf(stderr, "velarion-host: %s must export XTActivateCallback alone (%zu symbols)\n",
                 path.c_str(), exported.size());
    return false;
  }
  if (!startHost(version)) return false;
  (void)vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt");  // the instance the library attaches as
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "velarion-host: %s\n", ::dlerror());
    return false;
  }
  auto activate = (vyhost::ActivateFunction)::dlsym(library, "XTActivateCallback");
  int32_t started = activate ? vyhost::StartPlugin(activate) : -1;
  if (started != 0) {
    std::fprintf(stderr, "velarion-host: the plug-in did not start (0x%08X)\n", (unsigned)started);
    return false;
  }
  // As the host does once a plug-in has started: it asks for the menus.
  (void)vyhost::SendPluginEvent(PluginEvent::Menus);  // handlers answer 0
  vyhost::SetUnscriptedAnswer(vyhost::UNSCRIPTED_ACCEPT);
  return true;
}

int StopPluginLibrary() {
  vyhost::StopPlugin();
  // The library stays mapped: its code may still be named by the stand-in's
  // records until the process ends.
  return Report("misuse", vyhost::Misuses()) | Report("left alive", vyhost::LiveObjects());
}

int RunPlugin(int argc, char** argv, bool (*startHost)(int hostVersion)) {
  if (argc < 1) return 2;
  std::string path = argv[0];
  int version = VersionFromName(path);
  if (argc == 3 && std::string(argv[1]) == "--host") version = std::atoi(argv[2]);
  else if (argc != 1) return 2;
  if (!StartPluginLibrary(path, version, startHost)) return version < 6 || version > 8 ? 2 : 1;
  std::printf("started host %d\n", version);
  std::fflush(stdout);
  std::string command;
  bool failed = false;
  while (NextCommand(&command)) {
    if (command.empty()) continue;
    if (command == "quit") break;
    if (!RunScriptCommand(command)) failed = true;
    std::fflush(stdout);
  }
  int status = StopPluginLibrary();
  std::printf("stopped\n");
  return status | (failed ? 1 : 0);
}
