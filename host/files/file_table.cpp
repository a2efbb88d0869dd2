// The stand-in's own table of file dates, types and creators, which Linux
// cannot keep: one line per file in ".vyhost-files" at the root of C:,
//   creator TAB type TAB created TAB modified TAB mtime-s TAB mtime-ns TAB path
// (codes and dates in hex; dates in seconds since 1904; a path escapes "%",
// TAB and LF as %25, %09, %0A). A set modification date holds while the
// file's real modification time is the one noted with it; a write from
// outside, or through the stand-in, makes the real time count again. The
// table is rewritten through a temporary file and a rename.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "host/files/namespace.h"

namespace vyhost {
namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kEpochOffset = 2082844800;

struct TableEntry {
  FourCharCode creator = 0;
  FourCharCode type = 0;
  uint32_t created = 0;   // 0 = the real time stands for it
  uint32_t modified = 0;
  int64_t mtimeSec = 0;   // real time noted with the set dates; 0 = none set
  int64_t mtimeNsec = 0;
};

std::map<std::string, TableEntry> gTable;

std::string TablePath() {
  std::string root = PrivateFolder();
  return root.empty() ? std::string() : root + "/" + kFileTableName;
}

std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void SaveTable() {
  std::string path = TablePath();
  if (path.empty() || DiskChangesDropped()) return;
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    char line[128];
    for (auto& [file, e] : gTable) {
      std::snprintf(line, sizeof line, "%08X\t%08X\t%08X\t%08X\t%llx\t%llx\t", e.creator, e.type,
                    e.created, e.modified, (unsigned long long)e.mtimeSec,
                    (unsigned long long)e.mtimeNsec);
      out << line << Escape(file) << "\n";
    }
    if (!out) return;
  }
  std::rename(temp.c_str(), path.c_str());
}

bool RealTimes(const std::string& hostPath, int64_t* sec, int64_t* nsec) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  *sec = st.st_mtim.tv_sec;
  *nsec = st.st_mtim.tv_nsec;
  return true;
}

uint32_t HostDate(int64_t unixSeconds) { return (uint32_t)(unixSeconds + kEpochOffset); }

}  // namespace

void LoadFileTable() {
  gTable.clear();
  std::ifstream in(TablePath());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string creator, type, created, modified, sec, nsec, path;
    if (!std::getline(fields, creator, '\t') || !std::getline(fields, type, '\t') ||
        !std::getline(fields, created, '\t') || !std::getline(fields, modified, '\t') ||
        !std::getline(fields, sec, '\t') || !std::getline(fields, nsec, '\t') ||
        !std::getline(fields, path))
      continue;
    try {
      TableEntry e;
      e.creator = (FourCharCode)std::stoul(creator, nullptr, 16);
      e.type = (FourCharCode)std::stoul(type, nullptr, 16);
      e.created = (uint32_t)std::stoul(created, nullptr, 16);
      e.modified = (uint32_t)std::stoul(modified, nullptr, 16);
      e.mtimeSec = (int64_t)std::stoull(sec, nullptr, 16);
      e.mtimeNsec = (int64_t)std::stoull(nsec, nullptr, 16);
      gTable[Unescape(path)] = e;
    } catch (...) {
      // A damaged line loses only its own file's dates.
    }
  }
}

void RecordCreatedFile(const std::string& hostPath, FourCharCode creator, FourCharCode type) {
  TableEntry e;
  e.creator = creator;
  e.type = type;
  gTable[hostPath] = e;
  SaveTable();
}

void ForgetFile(const std::string& hostPath) {
  if (gTable.erase(hostPath)) SaveTable();
}

void MoveFileEntry(const std::string& fromPath, const std::string& toPath) {
  if (fromPath == toPath) return;
  auto it = gTable.find(fromPath);
  bool moving = it != gTable.end();
  TableEntry e = moving ? it->second : TableEntry();
  if (moving) gTable.erase(it);
  bool replaced = gTable.erase(toPath) > 0;
  if (moving) gTable[toPath] = e;
  if (moving || replaced) SaveTable();
}

void NoteFileWritten(const std::string& hostPath) {
  auto it = gTable.find(hostPath);
  if (it == gTable.end() || it->second.mtimeSec == 0) return;
  it->second.mtimeSec = it->second.mtimeNsec = 0;
  SaveTable();
}

bool FileDates(const std::string& hostPath, uint32_t* created, uint32_t* modified) {
  int64_t sec, nsec;
  if (!RealTimes(hostPath, &sec, &nsec)) return false;
  *created = *modified = HostDate(sec);
  auto it = gTable.find(hostPath);
  if (it != gTable.end()) {
    if (it->second.created) *created = it->second.created;
    if (it->second.mtimeSec != 0 && it->second.mtimeSec == sec && it->second.mtimeNsec == nsec)
      *modified = it->second.modified;
  }
  return true;
}

bool SetFileDates(const std::string& hostPath, uint32_t created, uint32_t modified) {
  int64_t sec, nsec;
  if (!RealTimes(hostPath, &sec, &nsec)) return false;
  if (DiskChangesDropped()) return true;
  TableEntry& e = gTable[hostPath];
  e.created = created;
  e.modified = modified;
  e.mtimeSec = sec ? sec : 1;
  e.mtimeNsec = nsec;
  SaveTable();
  return true;
}

bool TableTypeAndCreator(const std::string& hostPath, FourCharCode* type, FourCharCode* creator) {
  auto it = gTable.find(hostPath);
  if (it == gTable.end()) return false;
  *type = it->second.type;
  *creator = it->second.creator;
  return true;
}

void ResetFileTable() { gTable.clear(); }

}  // namespace vyhost
