// velarion-host: the stand-in host as a program. At start C: is the
// stand-in's private folder ($VELARION_HOST_HOME, else
// ~/.local/state/velarion-host), Z: the Linux root; the clock runs in real
// time and the process's environment is the plug-in's.
//   velarion-host dump DOC.json   loads a document and writes it back to
//                                 standard output (the model's identity check)
//   velarion-host run PLUGIN.so [--host N]
//                                 loads a plug-in build and drives it by events
//                                 (host/cli/run_plugin.cpp)
//   velarion-host render DOC.json --out DIR
//                                 writes one SVG per page (host/cli/render.cpp)
//   velarion-host watch PLUGIN.so [--once] ...
//                                 serves the batch folder (host/cli/watch.cpp)
//   velarion-host update-document|create-data|update-data DOC.json ...
//                                 the main job (host/cli/main_job.cpp)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cli/render.h"
#include "host/cli/main_job.h"
#include "host/cli/run_plugin.h"
#include "host/cli/watch.h"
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
                       "       velarion-host run PLUGIN.so [--host 8|7|6]\n"
                       "       velarion-host render DOC.json --out DIR\n"
                       "       velarion-host watch PLUGIN.so [--once] ...\n"
                       "       velarion-host update-document|create-data|update-data DOC.json ...\n");
  return 2;
}

// A standard stream the caller closed is held on /dev/null, so that no file
// the host opens takes its number; standard output is held read-only, so
// that writing to it fails and says so.
void HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// The whole document file; false, having said why, when it cannot be read.
bool ReadDocument(const char* path, std::string* text) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "velarion-host: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "velarion-host: %s is a folder, not a document\n", path);
    ::close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "velarion-host: cannot read %s: %s\n", path, std::strerror(errno));
      ::close(fd);
      return false;
    }
    text->append(buffer, (size_t)n);
  }
  ::close(fd);
  return true;
}

// Writes all of text to standard output; false, having said why, when it
// cannot (a full disk, a closed output, a reader gone away).
bool WriteOutput(const std::string& text) {
  // Without this a reader gone away would end the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "velarion-host: cannot write the dump: %s\n",
                   n < 0 ? std::strerror(errno) : "nothing was written");
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

// The loaded document, or kNoDocument having said why.
HostDocument LoadDocumentFile(const char* path) {
  std::string text;
  if (!ReadDocument(path, &text)) return kNoDocument;
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(text, &error);
  if (doc == kNoDocument) std::fprintf(stderr, "velarion-host: %s: %s\n", path, error.c_str());
  return doc;
}

int Dump(const char* path) {
  HostDocument doc = LoadDocumentFile(path);
  if (doc == kNoDocument) return 1;
  return WriteOutput(vyhost::doc::DumpDocumentJson(doc)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  if (argc >= 3 && std::string(argv[1]) == "run")
    return RunPlugin(argc - 2, argv + 2, [](int version) { return StartHost(version); });
  if (argc >= 3 && std::string(argv[1]) == "watch")
    return WatchBatchFolder(argc - 2, argv + 2, [](int version) { return StartHost(version); });
  if (argc >= 2 && (std::strcmp(argv[1], "update-document") == 0 || std::strcmp(argv[1], "create-data") == 0 ||
                    std::strcmp(argv[1], "update-data") == 0))
    return RunMainJob(argc - 1, argv + 1, argv[0], PrivateFolder(), [](int version) { return StartHost(version); });
  if (!StartHost()) return 1;
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "render" && std::string(argv[3]) == "--out") {
    HostDocument doc = LoadDocumentFile(argv[2]);
    return doc == kNoDocument ? 1 : vyhost::RenderCommand(doc, argv[4]);
  }
  return Usage();
}
