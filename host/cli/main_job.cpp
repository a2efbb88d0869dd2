// The main job (see the header): opens the document, chooses the data
// descriptor, its map and the data source in the plug-in's menu, runs the
// update command, saves the document and prints a one-screen summary. Every
// Log dialog is read as the user would read it and its log file kept.
#include "host/cli/main_job.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/cli/run_plugin.h"
#include "host/core/utf8.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kLogDialog = 29620;
constexpr int16_t kLogHighestLine = 4;
constexpr int16_t kLogSummary = 5;

struct Job {
  std::string command;  // the menu item's text
  std::string document, out, set, descriptor, map, snapshot, log, plugin;
  bool odbc = false;
  int host = 0;
};

int Fail(const std::string& line) {
  std::fprintf(stderr, "velarion-host: %s\n", MaskPasswords(line).c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr,
               "velarion-host: %s\n"
               "usage: velarion-host update-document|create-data|update-data DOC.json\n"
               "         --set FOLDER --descriptor NAME.dd [--map NAME]\n"
               "         [--snapshot FILE | --odbc] [--out DOC.json] [--log FILE]\n"
               "         [--plugin velarionN.so] [--host 8|7|6]\n",
               message.c_str());
  return 2;
}

bool ParseJob(int argc, char** argv, Job* job, std::string* error) {
  static const std::map<std::string, std::string> kItems = {
      {"update-document", "Velarion/Update Document..."},
      {"create-data", "Velarion/Create Data..."},
      {"update-data", "Velarion/Update Data..."}};
  job->command = kItems.at(argv[0]);
  std::map<std::string, std::string*> values = {
      {"--out", &job->out},           {"--set", &job->set},   {"--descriptor", &job->descriptor},
      {"--map", &job->map},           {"--snapshot", &job->snapshot}, {"--log", &job->log},
      {"--plugin", &job->plugin}};
  std::string host;
  values["--host"] = &host;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--odbc") {
      job->odbc = true;
    } else if (auto it = values.find(arg); it != values.end()) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *it->second = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && job->document.empty()) {
      job->document = arg;
    } else {
      *error = "unknown argument " + arg;
      return false;
    }
  }
  if (job->document.empty()) *error = "no document given";
  else if (job->descriptor.empty()) *error = "no data descriptor given (--descriptor)";
  else if (job->odbc && !job->snapshot.empty()) *error = "--snapshot and --odbc exclude each other";
  else if (!host.empty() && (host.size() != 1 || host[0] < '6' || host[0] > '8')) *error = "no host " + host;
  if (!error->empty()) return false;
  if (!host.empty()) job->host = host[0] - '0';
  return true;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// What the Log dialogs of the run showed, and their log files one after
// another.
struct LogReading {
  std::string temporaryFolder;
  std::vector<std::string> highest, summaries;
  std::string text;
};
LogReading gLogs;

// While a Log dialog is up its session's file is the temporary folder's
// newest text file.
void ReadLogDialog(HostDialog dialog) {
  if (const vyhost::DialogItemModel* item = vyhost::DialogItem(dialog, kLogHighestLine))
    gLogs.highest.push_back(vyhost::ToUtf8(item->text));
  if (const vyhost::DialogItemModel* item = vyhost::DialogItem(dialog, kLogSummary))
    gLogs.summaries.push_back(vyhost::ToUtf8(item->text));
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newestTime;
  for (const fs::directory_entry& entry : fs::directory_iterator(gLogs.temporaryFolder, ec)) {
    if (entry.path().extension() != ".txt" || !entry.is_regular_file(ec)) continue;
    fs::file_time_type t = entry.last_write_time(ec);
    if (newest.empty() || t > newestTime) {
      newest = entry.path();
      newestTime = t;
    }
  }
  if (newest.empty()) return;
  FILE* in = std::fopen(newest.c_str(), "rb");
  if (!in) return;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) gLogs.text.append(buffer, n);
  std::fclose(in);
}

// One Log dialog answer always waits, read and accepted, for the next
// session that shows one.
void ExpectLogDialog() {
  if (vyhost::PendingDialogScripts() > 0) return;
  vyhost::ScriptModalDialog(kLogDialog, {vyhost::InspectStep(ReadLogDialog), vyhost::AcceptStep()});
}

bool Step(const std::string& command) {
  ExpectLogDialog();
  return RunScriptCommand(command);
}

// Messages by level, read from the log's lines: each is led by its level's
// label ("Warning", "Error, p. 3", ...); detail and informational lines
// have none.
struct LevelCounts {
  int other = 0, warnings = 0, errors = 0, fatal = 0;
};
LevelCounts CountLevels(const std::string& log) {
  LevelCounts counts;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\r', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    // Line ends, the byte-order mark and the depth bullets (U+2022, or the
    // host-6 log's Windows Latin one) come before the label.
    for (bool more = true; more;) {
      more = true;
      if (line.rfind("\xEF\xBB\xBF", 0) == 0 || line.rfind("\xE2\x80\xA2", 0) == 0) line.erase(0, 3);
      else if (!line.empty() && (line[0] == '\n' || line[0] == '\x95')) line.erase(0, 1);
      else more = false;
    }
    if (line.empty() || line.rfind("Starting session", 0) == 0 || line.rfind("Ending session", 0) == 0)
      continue;
    auto led = [&](const char* label) {
      size_t n = std::strlen(label);
      return line.compare(0, n, label) == 0 && line.size() > n && (line[n] == ':' || line[n] == ',');
    };
    if (led("Fatal error")) counts.fatal++;
    else if (led("Error")) counts.errors++;
    else if (led("Warning")) counts.warnings++;
    else counts.other++;
  }
  return counts;
}

// The links of the document: text links and box links in its JSON form.
int CountLinks(const std::string& json) {
  int n = 0;
  for (const char* needle : {"{/link ", "\"AIPd\""})
    for (size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) n++;
  return n;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return text;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

std::string MaskPasswords(const std::string& text) {
  std::string out = text;
  auto lower = [](std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
  };
  std::string folded = lower(out);
  for (const char* key : {"pwd=", "password="}) {
    size_t keyLength = std::strlen(key);
    for (size_t at = folded.find(key); at != std::string::npos; at = folded.find(key, at + 1)) {
      // Only a field's name: at the start, or after a separator.
      if (at > 0 && std::isalnum((unsigned char)folded[at - 1])) continue;
      size_t start = at + keyLength;
      size_t end = start;
      if (end < out.size() && out[end] == '{') {
        end = out.find('}', end);
        end = end == std::string::npos ? out.size() : end + 1;
      } else {
        while (end < out.size() && out[end] != ';' && out[end] != '"' && out[end] != '\r' && out[end] != '\n')
          end++;
      }
      if (end == start) continue;
      out.replace(start, end - start, "****");
      folded.replace(start, end - start, "****");
    }
  }
  return out;
}

int RunMainJob(int argc, char** argv, const std::string& hostProgram, const std::string& privateFolder,
               bool (*startHost)(int hostVersion)) {
  Job job;
  std::string error;
  if (!ParseJob(argc, argv, &job, &error)) return Usage(error);
  job.document = Absolute(job.document);
  if (job.out.empty()) job.out = job.document;
  job.out = Absolute(job.out);
  std::string descriptor = job.set.empty() ? job.descriptor : (fs::path(job.set) / job.descriptor).string();
  descriptor = Absolute(descriptor);
  struct stat st;
  if (::stat(descriptor.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail("no data descriptor " + descriptor);
  if (!job.snapshot.empty()) {
    job.snapshot = Absolute(job.snapshot);
    if (job.command == "Velarion/Update Document..." && ::stat(job.snapshot.c_str(), &st) != 0)
      return Fail("no snapshot " + job.snapshot);
  } else if (!job.odbc) {
    return Usage("no data given (--snapshot FILE or --odbc)");
  }
  if (job.log.empty()) job.log = fs::path(job.out).replace_extension(".log").string();
  job.log = Absolute(job.log);
  if (job.plugin.empty()) {
    // The builds sit two folders above the program (build/normal/host/cli).
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    fs::path folder = (ec ? fs::path(hostProgram) : self).parent_path() / ".." / "..";
    job.plugin = (folder / ("velarion" + std::to_string(job.host ? job.host : 8) + ".so")).lexically_normal().string();
  }
  int version = job.host ? job.host : PluginVersionFromName(job.plugin);
  gLogs = LogReading{};
  gLogs.temporaryFolder = privateFolder + "/Temp";

  if (!StartPluginLibrary(job.plugin, version, startHost)) return 1;
  bool ok = Step("document " + job.document) && Step("file " + descriptor) &&
            Step("menu Velarion/Select Data Descriptor...");
  // Without a map the descriptor's default one (the submenu's first item),
  // not the map an earlier run left chosen in the preferences.
  if (ok) ok = Step("menu Velarion/Select Data Descriptor Map/" + (job.map.empty() ? "Default" : job.map));
  bool toData = job.command != "Velarion/Update Document...";
  std::string kindMenu = toData ? "Velarion/Select Data Destination/" : "Velarion/Select Data Source/";
  if (ok) ok = Step("menu " + kindMenu + (job.odbc ? "ODBC Online" : "Snapshot File"));
  if (ok && !job.odbc) ok = Step("file " + job.snapshot);
  size_t logsBefore = gLogs.summaries.size();
  if (ok) ok = Step("menu " + job.command);
  // A fatal message means the walk did not run: nothing to save, no link
  // treated.
  LevelCounts counts = CountLevels(gLogs.text);
  bool walked = ok && counts.fatal == 0;
  std::string saved;
  if (walked && !toData) ok = Step("save " + job.out);
  if (walked && ok) saved = ReadWhole(toData ? job.document : job.out);
  int status = StopPluginLibrary();
  if (!ok) return 1;

  if (!gLogs.text.empty() && !WriteWhole(job.log, gLogs.text)) return Fail("cannot write the log " + job.log);
  std::printf("%s\n", job.command.substr(job.command.find('/') + 1).c_str());
  std::printf("  document:   %s\n", job.document.c_str());
  std::printf("  descriptor: %s%s%s\n", MaskPasswords(descriptor).c_str(), job.map.empty() ? "" : ", map ",
              MaskPasswords(job.map).c_str());
  std::printf("  data:       %s\n", job.odbc ? "ODBC (the descriptor's connection)" : job.snapshot.c_str());
  std::printf("  links treated: %d\n", CountLinks(saved));
  std::printf("  messages: %d fatal, %d errors, %d warnings, %d other\n", counts.fatal, counts.errors,
              counts.warnings, counts.other);
  for (size_t i = logsBefore; i < gLogs.highest.size(); i++)
    if (!gLogs.highest[i].empty()) std::printf("  worst: %s\n", MaskPasswords(gLogs.highest[i]).c_str());
  if (!toData) std::printf("  saved:    %s\n", walked ? job.out.c_str() : "no (the update did not run)");
  if (gLogs.text.empty())
    std::printf("  log:      none (no message at the log's level)\n");
  else
    std::printf("  log:      %s\n", job.log.c_str());
  // Messages about single links are the user's to read; a fatal one means
  // the job did not run.
  if (!walked) {
    std::string worst;
    for (const std::string& line : gLogs.highest)
      if (line.rfind("Fatal error", 0) == 0) worst = line;
    return Fail(job.command.substr(job.command.find('/') + 1) + " did not run: " + worst);
  }
  return status != 0 ? 1 : 0;
}
