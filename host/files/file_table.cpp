// A file's record beside its bytes: creation date, type and creator, kept
// on the file itself so that a rename carries them with it. Stored format:
// the extended attribute "user.velarion-host" holding the text
//   creator SP type SP created
// (8 hex digits each; created in seconds since 1904, 0 = follow the real
// time). The modification date is the real modification time, which a set
// date moves and any later write moves again. Where a filesystem keeps no
// user attributes, the records live in ".vyhost-files" at the root of C:,
// one line per file:  creator TAB type TAB created TAB pending TAB path
// where pending is "-" or, while a rename is under way, the inode being
// renamed there and the record that held before: "ino/creator/type/created".
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "host/files/namespace.h"

namespace vyhost {
namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kEpochOffset = 2082844800;
constexpr const char* kRecordAttribute = "user.velarion-host";

bool gTableOnly = false;  // tests: behave as on a filesystem without attributes

struct PendingRename {
  ino_t inode = 0;  // the file renamed to this path
  FileRecord before;
};
struct TableEntry {
  FileRecord record;
  bool pending = false;
  PendingRename rename;
};
using Table = std::map<std::string, TableEntry>;

uint32_t HostDate(int64_t unixSeconds) { return (uint32_t)(unixSeconds + kEpochOffset); }

std::string FormatRecord(const FileRecord& r, char separator) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X%c%08X%c%08X", r.creator, separator, r.type, separator,
                r.created);
  return text;
}

bool ParseRecord(const std::string& text, char separator, FileRecord* out) {
  unsigned creator = 0, type = 0, created = 0;
  char s1 = 0, s2 = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%8X%c%8X%c%8X%n", &creator, &s1, &type, &s2, &created, &used) != 5 ||
      s1 != separator || s2 != separator || (size_t)used != text.size())
    return false;
  *out = FileRecord{creator, type, created};
  return true;
}

// ---- the table, for filesystems without attributes ------------------------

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
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &value) == 1) {
      out += (char)value;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A rename that was under way when the process died is settled by what is
// on disk: rename(2) either happened (the path holds the renamed inode) or not.
void SettlePending(const std::string& path, TableEntry* e) {
  if (!e->pending) return;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || st.st_ino != e->rename.inode) e->record = e->rename.before;
  e->pending = false;
}

// Read from the disk each time: after a simulated crash the disk is the truth.
Table LoadTable() {
  Table table;
  std::ifstream in(TablePath());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string creator, type, created, pending, path;
    if (!std::getline(fields, creator, '\t') || !std::getline(fields, type, '\t') ||
        !std::getline(fields, created, '\t') || !std::getline(fields, pending, '\t') ||
        !std::getline(fields, path))
      continue;  // a damaged line loses only its own file's record
    TableEntry e;
    if (!ParseRecord(creator + " " + type + " " + created, ' ', &e.record)) continue;
    unsigned long long inode = 0;
    char rest[40] = {0};
    if (pending != "-") {
      if (std::sscanf(pending.c_str(), "%llu/%35s", &inode, rest) != 2 ||
          !ParseRecord(rest, '/', &e.rename.before))
        continue;
      e.pending = true;
      e.rename.inode = (ino_t)inode;
    }
    std::string file = Unescape(path);
    SettlePending(file, &e);
    table[file] = e;
  }
  return table;
}

// Through a new file and a rename, so the table itself is never torn.
bool SaveTable(const Table& table) {
  std::string path = TablePath();
  if (path.empty()) return false;
  if (DiskStepDropped()) return true;
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (auto& [file, e] : table) {
      std::string pending = "-";
      if (e.pending)
        pending = std::to_string((unsigned long long)e.rename.inode) + "/" +
                  FormatRecord(e.rename.before, '/');
      std::string record = FormatRecord(e.record, '\t');
      out << record << '\t' << pending << '\t' << Escape(file) << '\n';
    }
    out.flush();
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool NoAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

bool SetModificationTime(const std::string& hostPath, uint32_t modified) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = (time_t)((int64_t)modified - kEpochOffset);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

}  // namespace

// Earlier runs kept every record in the table, a line of seven fields:
//   creator TAB type TAB created TAB modified TAB mtime-s TAB mtime-ns TAB path
// (a set modification date held while the real time was the one noted).
// Such lines move onto their files once, so that no date is lost.
void MigrateFileTable() {
  std::ifstream in(TablePath());
  std::vector<std::string> old;
  std::string line;
  while (std::getline(in, line)) {
    size_t tabs = 0;
    for (char c : line) tabs += c == '\t';
    if (tabs == 6) old.push_back(line);
  }
  in.close();
  if (old.empty()) return;
  for (const std::string& text : old) {
    unsigned creator = 0, type = 0, created = 0, modified = 0;
    unsigned long long sec = 0, nsec = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%8X\t%8X\t%8X\t%8X\t%llx\t%llx\t%n", &creator, &type, &created,
                    &modified, &sec, &nsec, &used) != 6)
      continue;
    std::string path = Unescape(text.substr((size_t)used));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    bool dateHolds = sec != 0 && (unsigned long long)st.st_mtim.tv_sec == sec &&
                     (unsigned long long)st.st_mtim.tv_nsec == nsec;
    if (!WriteFileRecord(path, FileRecord{creator, type, created})) continue;
    if (dateHolds) (void)SetModificationTime(path, modified);  // else the real time counts, as before
  }
  // What is left of the table: the lines of the present form.
  Table table = LoadTable();
  (void)SaveTable(table);  // unsaved, the old lines are only moved again
}

void KeepRecordsInTable(bool tableOnly) { gTableOnly = tableOnly; }

bool ReadFileRecord(const std::string& hostPath, FileRecord* out) {
  *out = FileRecord();
  char text[64];
  ssize_t n = gTableOnly ? (errno = ENOTSUP, -1)
                         : ::getxattr(hostPath.c_str(), kRecordAttribute, text, sizeof text - 1);
  if (n >= 0) {
    text[n] = 0;
    return ParseRecord(text, ' ', out);
  }
  if (!NoAttributes(errno)) return false;
  Table table = LoadTable();
  auto it = table.find(hostPath);
  if (it == table.end()) return false;
  *out = it->second.record;
  return true;
}

bool WriteFileRecord(const std::string& hostPath, const FileRecord& record) {
  if (DiskStepDropped()) return true;
  std::string text = FormatRecord(record, ' ');
  if (!gTableOnly && ::setxattr(hostPath.c_str(), kRecordAttribute, text.data(), text.size(), 0) == 0)
    return true;
  if (!gTableOnly && !NoAttributes(errno)) return false;
  Table table = LoadTable();
  TableEntry entry;
  entry.record = record;
  table[hostPath] = entry;
  return SaveTable(table);
}

void ForgetFileRecord(const std::string& hostPath) {
  if (!gTableOnly) {
    // The attribute goes with the file; only the table may still name it.
    char probe;
    if (::getxattr(hostPath.c_str(), kRecordAttribute, &probe, 0) >= 0 || !NoAttributes(errno))
      return;
  }
  Table table = LoadTable();
  if (table.erase(hostPath)) (void)SaveTable(table);  // a stale line only costs a line
}

OSErr RenameWithRecord(const std::string& fromPath, const std::string& toPath) {
  struct stat st;
  if (::stat(fromPath.c_str(), &st) != 0) return kFileNotFoundErr;
  bool inTable = gTableOnly || (::getxattr(fromPath.c_str(), kRecordAttribute, nullptr, 0) < 0 &&
                                NoAttributes(errno));
  if (inTable) {
    // Announce the rename before it happens, so that a death on either side
    // of it leaves the target with the record of the file it then holds.
    Table table = LoadTable();
    auto it = table.find(fromPath);
    FileRecord moving = it != table.end() ? it->second.record : FileRecord();
    TableEntry& target = table[toPath];
    target.rename.before = target.record;
    target.rename.inode = st.st_ino;
    target.pending = true;
    target.record = moving;
    if (!SaveTable(table)) return kIoErr;
  }
  if (DiskStepDropped()) return 0;
  int error = ::rename(fromPath.c_str(), toPath.c_str()) == 0 ? 0 : errno;
  if (inTable) {
    Table table = LoadTable();  // settles the announcement by what happened
    if (error == 0) table.erase(fromPath);
    (void)SaveTable(table);  // left unsaved, the next load settles it the same way
  }
  if (error == 0) return 0;
  if (error == ENOENT) return kFileNotFoundErr;
  return error == EACCES || error == EPERM ? (OSErr)kPermissionErr : (OSErr)kIoErr;
}

bool FileDates(const std::string& hostPath, uint32_t* created, uint32_t* modified) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  *created = *modified = HostDate(st.st_mtim.tv_sec);
  FileRecord record;
  if (ReadFileRecord(hostPath, &record) && record.created) *created = record.created;
  return true;
}

bool SetFileDates(const std::string& hostPath, uint32_t created, uint32_t modified) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  FileRecord record;
  (void)ReadFileRecord(hostPath, &record);  // none yet: type and creator stay 0
  record.created = created;
  if (!WriteFileRecord(hostPath, record)) return false;
  if (DiskStepDropped()) return true;
  if (!SetModificationTime(hostPath, modified)) return false;
  // A filesystem that cannot hold the date would clamp it: say so.
  return ::stat(hostPath.c_str(), &st) == 0 && HostDate(st.st_mtim.tv_sec) == modified;
}

bool TableTypeAndCreator(const std::string& hostPath, FourCharCode* type, FourCharCode* creator) {
  FileRecord record;
  if (!ReadFileRecord(hostPath, &record)) return false;
  *type = record.type;
  *creator = record.creator;
  return true;
}

void ResetFileTable() { gTableOnly = false; }

}  // namespace vyhost
