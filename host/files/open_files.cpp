// Open files by reference number (position, length, permission 1/2/3) with
// Windows sharing answers, between processes too (open file description
// locks), creating and deleting files, and the file faults: busy or locked
// opens, a failed or shortened write, and the stop at write or step k that
// leaves on disk only what reached it before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/files/namespace.h"

namespace vyhost {
namespace {

struct OpenFile {
  int fd = -1;
  ResolvedName item;
  std::string windowsPath;
  dev_t device = 0;
  ino_t inode = 0;
  int16_t permission = 0;
  int64_t position = 0;
  // A reader's length as last asked of the disk, so that a seek within it
  // needs no question: only a cut by another writer can make such a seek
  // pass the end, and then the next read comes back short and finds out.
  // -1 until known. Writers ask every time: a write after a seek past an
  // end cut by someone else would leave a hole.
  int64_t knownLength = -1;
};

// Indexed by reference number (an empty slot is not open): every read,
// write and seek finds its file in one step. Reference numbers run from 101
// to 32000, so the table never outgrows that.
std::vector<std::unique_ptr<OpenFile>> gOpen;
int16_t gNextRefNum = 100;

OSErr gOpenAnswer = 0;
int gOpenAnswerCount = 0;
int gFailWriteCountdown = 0;
int32_t gFailWriteKeep = 0;
int gStopCountdown = 0;      // writes
int gStopStepCountdown = 0;  // changes of any kind
bool gStopped = false;
int gWritesDone = 0;
int gReadsDone = 0;
int gStepsDone = 0;

// Windows sharing between processes: every open holds a read lock on one
// byte far past any data, and a writer a write lock on the next one. The
// locks belong to the open file description, so two opens in one process
// meet them just as two processes do.
constexpr off_t kOpenLockByte = (off_t)1 << 62;
constexpr off_t kWriterLockByte = kOpenLockByte + 1;

bool LockByte(int fd, short type, off_t at) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether the file is open anywhere: in this process or in another one.
bool OpenAnywhere(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kOpenLockByte;
  lock.l_len = 1;
  bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

OpenFile* OpenAt(int16_t refNum) {
  return refNum >= 0 && (size_t)refNum < gOpen.size() ? gOpen[(size_t)refNum].get() : nullptr;
}

// Out of line, so that finding an open file costs its caller two compares
// and a load.
[[gnu::noinline]] void ReportNotOpen(int16_t refNum, const char* operation) {
  RecordMisuse(std::string(operation) + " of a file reference number that is not open (" +
               std::to_string(refNum) + ")");
}

inline OpenFile* FindOpen(int16_t refNum, const char* operation) {
  OpenFile* file = OpenAt(refNum);
  if (!file) ReportNotOpen(refNum, operation);
  return file;
}

int16_t NextRefNum() {
  do {
    gNextRefNum = gNextRefNum >= 32000 ? 100 : gNextRefNum + 1;
  } while (OpenAt(gNextRefNum));
  return gNextRefNum;
}

OSErr ErrnoToError(int error) {
  switch (error) {
    case ENOSPC: case EDQUOT: case EFBIG: return kDiskFullErr;
    case EACCES: case EPERM: case EROFS: return kPermissionErr;
    case ENOENT: return kFileNotFoundErr;
    case EEXIST: return kDuplicateNameErr;
    default: return kIoErr;
  }
}

// True when this write (and every later change) is lost to the simulated crash.
bool WriteIsDropped() {
  if (gStopped) return true;
  if (gStopCountdown > 0 && --gStopCountdown == 0) {
    gStopped = true;
    return true;
  }
  return DiskStepDropped();
}

OSErr OpenResolved(const ResolvedName& item, int16_t permission, int16_t* outRefNum) {
  if (gOpenAnswerCount > 0) {
    gOpenAnswerCount--;
    return gOpenAnswer;
  }
  if (!item.exists || item.isFolder) return kFileNotFoundErr;
  struct stat st;
  if (::stat(item.hostPath.c_str(), &st) != 0) return ErrnoToError(errno);
  bool writing = (permission & kPermWrite) != 0;
  if (writing) {
    if ((st.st_mode & 0222) == 0) return kPermissionErr;
    for (const auto& open : gOpen)
      if (open && open->device == st.st_dev && open->inode == st.st_ino && (open->permission & kPermWrite))
        return kFileBusyErr;
  }
  int fd = ::open(item.hostPath.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return ErrnoToError(errno);
  // A filesystem without locks keeps only this process's sharing answers.
  bool locked = LockByte(fd, F_RDLCK, kOpenLockByte);
  if (locked && writing && !LockByte(fd, F_WRLCK, kWriterLockByte)) {
    int error = errno;
    ::close(fd);
    return error == EAGAIN || error == EACCES ? (OSErr)kFileBusyErr : ErrnoToError(error);
  }
  OpenFile file;
  file.fd = fd;
  file.item = item;
  file.windowsPath = WindowsPathOf(item);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.permission = permission;
  int16_t refNum = NextRefNum();
  if (gOpen.size() <= (size_t)refNum) gOpen.resize((size_t)refNum + 1);
  gOpen[(size_t)refNum] = std::make_unique<OpenFile>(std::move(file));
  *outRefNum = refNum;
  return 0;
}

OSErr Open(int16_t volume, int32_t folderId, const std::string& name, int16_t permission,
           int16_t* outRefNum) {
  if (!outRefNum) {
    RecordMisuse("file open without an out reference number");
    return kParamErr;
  }
  *outRefNum = 0;
  if (permission < kPermRead || permission > kPermReadWrite) {
    RecordMisuse("file open with permission " + std::to_string(permission));
    return kParamErr;
  }
  ResolvedName item;
  OSErr err = ResolveName(volume, folderId, name, &item);
  if (err && err != kFileNotFoundErr) return err;
  return OpenResolved(item, permission, outRefNum);
}

int64_t FileLength(OpenFile& file) {
  struct stat st;
  int64_t length = ::fstat(file.fd, &st) == 0 ? (int64_t)st.st_size : 0;
  if (!(file.permission & kPermWrite)) file.knownLength = length;
  return length;
}

// A reader's read came back short: the file may have been cut since its
// length was last asked, and a position past the new end stops at the end,
// as the seek there would have.
void CheckEndAfterShortRead(OpenFile& file) {
  if (file.permission & kPermWrite) return;
  int64_t length = FileLength(file);
  if (file.position > length) file.position = length;
}

}  // namespace

bool DiskChangesDropped() { return gStopped; }

void AnswerNextOpens(OSErr code, int count) {
  gOpenAnswer = code;
  gOpenAnswerCount = count > 0 ? count : 0;
}
void FailWrite(int nth, int32_t keepBytes) {
  gFailWriteCountdown = nth > 0 ? nth : 0;
  gFailWriteKeep = keepBytes > 0 ? keepBytes : 0;
}
void StopAtWrite(int k) {
  gStopCountdown = k > 0 ? k : 0;
  gStopStepCountdown = 0;
  gStopped = false;
}
void StopAtStep(int k) {
  gStopStepCountdown = k > 0 ? k : 0;
  gStopCountdown = 0;
  gStopped = false;
}
bool DiskStepDropped() {
  if (gStopped) return true;
  if (gStopStepCountdown > 0 && --gStopStepCountdown == 0) {
    gStopped = true;
    return true;
  }
  gStepsDone++;
  return false;
}
bool StoppedAtWrite() { return gStopped; }
int WritesDone() { return gWritesDone; }
int ReadsDone() { return gReadsDone; }
int StepsDone() { return gStepsDone; }

bool FileTypeAndCreator(const std::string& windowsPath, FourCharCode* type,
                        FourCharCode* creator) {
  *type = *creator = 0;
  ResolvedName item;
  if (ResolveName(0, 0, windowsPath, &item) != 0) return false;
  return TableTypeAndCreator(item.hostPath, type, creator);
}

OSErr HostOpenFileSpec(int16_t volume, int32_t folderId, const char* name, int16_t permission,
                       int16_t* outRefNum) {
  if (!name) {
    RecordMisuse("file open without a name");
    return kParamErr;
  }
  return Open(volume, folderId, name, permission, outRefNum);
}

OSErr HostOpenFileByName(HostString name, int16_t volume, int32_t folderId, int16_t permission,
                         int16_t* outRefNum) {
  std::u16string text;
  if (!StringText(name, &text)) {
    RecordMisuse("file open by a stale or unknown string " + std::to_string(name));
    return kParamErr;
  }
  std::string latin;
  if (!UnicodeToWinLatin(text, &latin)) return kBadNameErr;
  return Open(volume, folderId, latin, permission, outRefNum);
}

OSErr HostCreateFile(const FileSpec* spec, FourCharCode creator, FourCharCode fileType,
                     int16_t script) {
  ResolvedName item;
  OSErr err = ResolveSpec(spec, &item);
  if (err == 0) return kDuplicateNameErr;
  if (err != kFileNotFoundErr) return err;
  if (DiskStepDropped()) return 0;
  // Exclusive, never through a link; owner-only in the private temporary folder.
  mode_t mode = InTemporaryFolder(item.hostPath) ? 0600 : 0666;
  int fd = ::open(item.hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return ErrnoToError(errno);
  ::close(fd);
  FileRecord record;
  record.creator = creator;
  record.type = fileType;
  if (!WriteFileRecord(item.hostPath, record)) {
    (void)::unlink(item.hostPath.c_str());  // a file without its type is not what was asked for
    return kIoErr;
  }
  return 0;
}

OSErr HostDeleteFile(const FileSpec* spec) {
  ResolvedName item;
  OSErr err = ResolveSpec(spec, &item);
  if (err) return err;
  struct stat st;
  if (::stat(item.hostPath.c_str(), &st) != 0) return ErrnoToError(errno);
  for (const auto& open : gOpen)
    if (open && open->device == st.st_dev && open->inode == st.st_ino) return kFileOpenErr;
  if (!item.isFolder && OpenAnywhere(item.hostPath)) return kFileOpenErr;
  if (!item.isFolder && (st.st_mode & 0222) == 0) return kPermissionErr;
  if (DiskStepDropped()) return 0;
  if ((item.isFolder ? ::rmdir(item.hostPath.c_str()) : ::unlink(item.hostPath.c_str())) != 0)
    return (errno == ENOTEMPTY || errno == EEXIST) ? kFileOpenErr : ErrnoToError(errno);
  if (!item.isFolder) ForgetFileRecord(item.hostPath);
  return 0;
}

OSErr HostReplaceFile(const FileSpec* source, const FileSpec* target) {
  if (!source || !target) {
    RecordMisuse("file replacement without a FileSpec");
    return kParamErr;
  }
  ResolvedName from, to;
  OSErr err = ResolveSpec(source, &from);
  if (err) return err;
  err = ResolveSpec(target, &to);
  if (err && err != kFileNotFoundErr) return err;
  if (from.isFolder || (to.exists && to.isFolder)) return kParamErr;
  if (from.drive != to.drive) return kParamErr;
  // Windows refuses to move or replace a file that is open.
  struct stat st;
  for (const ResolvedName* item : {&from, &to}) {
    if (!item->exists || ::stat(item->hostPath.c_str(), &st) != 0) continue;
    for (const auto& open : gOpen)
      if (open && open->device == st.st_dev && open->inode == st.st_ino) return kFileOpenErr;
    if (OpenAnywhere(item->hostPath)) return kFileOpenErr;
    if (item == &to && (st.st_mode & 0222) == 0) return kPermissionErr;
  }
  return RenameWithRecord(from.hostPath, to.hostPath);
}

OSErr HostReadFile(int16_t refNum, int32_t* inOutCount, void* buffer) {
  OpenFile* file = FindOpen(refNum, "read");
  if (!file || !inOutCount) {
    if (inOutCount) *inOutCount = 0;
    return file ? (OSErr)kParamErr : kBadRefNumErr;
  }
  int32_t wanted = *inOutCount;
  *inOutCount = 0;
  if (wanted < 0 || (wanted > 0 && !buffer)) {
    RecordMisuse("read of a negative count or into no buffer");
    return kParamErr;
  }
  gReadsDone++;
  int32_t done = 0;
  while (done < wanted) {
    ssize_t n = ::pread(file->fd, (char*)buffer + done, wanted - done, file->position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *inOutCount = done;
      file->position += done;
      return ErrnoToError(errno);
    }
    if (n == 0) break;
    done += (int32_t)n;
  }
  *inOutCount = done;
  file->position += done;
  if (done < wanted) CheckEndAfterShortRead(*file);
  return done < wanted ? kEofErr : 0;
}

OSErr HostWriteFile(int16_t refNum, int32_t* inOutCount, const void* buffer) {
  OpenFile* file = FindOpen(refNum, "write");
  if (!file || !inOutCount) {
    if (inOutCount) *inOutCount = 0;
    return file ? (OSErr)kParamErr : kBadRefNumErr;
  }
  int32_t wanted = *inOutCount;
  if (wanted < 0 || (wanted > 0 && !buffer)) {
    RecordMisuse("write of a negative count or from no buffer");
    *inOutCount = 0;
    return kParamErr;
  }
  if (!(file->permission & kPermWrite)) {
    *inOutCount = 0;
    return kWritePermissionErr;
  }
  if (WriteIsDropped()) {
    file->position += wanted;  // the dying process never learns
    return 0;
  }
  OSErr result = 0;
  if (gFailWriteCountdown > 0 && --gFailWriteCountdown == 0) {
    if (wanted > gFailWriteKeep) wanted = gFailWriteKeep;
    result = kDiskFullErr;
  }
  if (file->position + wanted > INT32_MAX) {
    wanted = (int32_t)(INT32_MAX - file->position);
    result = kDiskFullErr;
  }
  int32_t done = 0;
  while (done < wanted) {
    ssize_t n = ::pwrite(file->fd, (const char*)buffer + done, wanted - done, file->position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = ErrnoToError(errno);
      break;
    }
    done += (int32_t)n;
  }
  *inOutCount = done;
  file->position += done;
  gWritesDone++;
  return result;
}

OSErr HostSetFilePosition(int16_t refNum, int16_t mode, int32_t offset) {
  OpenFile* file = FindOpen(refNum, "positioning");
  if (!file) return kBadRefNumErr;
  int64_t length = mode == kFromEnd ? FileLength(*file) : -1;
  int64_t target;
  switch (mode) {
    case kFromStart: target = offset; break;
    case kFromEnd: target = length + offset; break;
    case kFromCurrent: target = file->position + offset; break;
    default:
      RecordMisuse("file positioning mode " + std::to_string(mode));
      return kParamErr;
  }
  if (target < 0) return kPositionErr;
  if (length < 0 && !(file->permission & kPermWrite) && target <= file->knownLength) {
    file->position = target;
    return 0;
  }
  if (length < 0) length = FileLength(*file);
  if (target > length) {
    file->position = length;
    return kEofErr;
  }
  file->position = target;
  return 0;
}

OSErr HostGetFilePosition(int16_t refNum, int32_t* outPosition) {
  OpenFile* file = FindOpen(refNum, "position query");
  if (!file || !outPosition) return file ? (OSErr)kParamErr : kBadRefNumErr;
  *outPosition = (int32_t)file->position;
  return 0;
}

OSErr HostGetFileLength(int16_t refNum, int32_t* outLength) {
  OpenFile* file = FindOpen(refNum, "length query");
  if (!file || !outLength) return file ? (OSErr)kParamErr : kBadRefNumErr;
  int64_t length = FileLength(*file);
  *outLength = length > INT32_MAX ? INT32_MAX : (int32_t)length;
  return 0;
}

OSErr HostSetFileLength(int16_t refNum, int32_t length) {
  OpenFile* file = FindOpen(refNum, "length change");
  if (!file) return kBadRefNumErr;
  if (length < 0) {
    RecordMisuse("file length set to " + std::to_string(length));
    return kParamErr;
  }
  if (!(file->permission & kPermWrite)) return kWritePermissionErr;
  if (!DiskStepDropped() && ::ftruncate(file->fd, length) != 0) return ErrnoToError(errno);
  if (file->position > length) file->position = length;
  return 0;
}

OSErr HostCloseFile(int16_t refNum) {
  OpenFile* file = FindOpen(refNum, "close");
  if (!file) return kBadRefNumErr;
  ::close(file->fd);
  gOpen[(size_t)refNum].reset();
  return 0;
}

OSErr HostGetOpenFileSpec(int16_t refNum, FileSpec* outSpec) {
  OpenFile* file = FindOpen(refNum, "FileSpec query");
  if (!file || !outSpec) return file ? (OSErr)kParamErr : kBadRefNumErr;
  FillSpec(file->item, outSpec);
  return 0;
}

OSErr HostGetFileVolume(int16_t refNum, int16_t* outVolume) {
  OpenFile* file = FindOpen(refNum, "volume query");
  if (!file || !outVolume) return file ? (OSErr)kParamErr : kBadRefNumErr;
  *outVolume = file->item.volume;
  return 0;
}

OSErr HostFlushVolume(int16_t volume) {
  if (volume >= 0 || VolumeOfDrive((char)('A' - volume - 1)) != volume) return kNoSuchVolumeErr;
  if (gStopped) return 0;
  for (const auto& open : gOpen)
    if (open && open->item.volume == volume) ::fdatasync(open->fd);
  return 0;
}

void ResetOpenFiles() {
  for (const auto& open : gOpen)
    if (open) ::close(open->fd);
  gOpen.clear();
  gNextRefNum = 100;
  gOpenAnswer = 0;
  gOpenAnswerCount = 0;
  gFailWriteCountdown = 0;
  gFailWriteKeep = 0;
  gStopCountdown = 0;
  gStopStepCountdown = 0;
  gStopped = false;
  gWritesDone = 0;
  gReadsDone = 0;
  gStepsDone = 0;
}

void LiveOpenFiles(std::vector<std::string>& out) {
  for (size_t ref = 0; ref < gOpen.size(); ref++)
    if (gOpen[ref]) out.push_back("open file " + std::to_string(ref) + " (" + gOpen[ref]->windowsPath + ")");
}

}  // namespace vyhost
