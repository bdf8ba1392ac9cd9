#include "platform/SafeFile.h"

#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace ovra::platform {
namespace {
void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error) *error = what + " \"" + path + "\": " + std::strerror(err);
}

constexpr std::string_view kTempMarker = ".tmp";
constexpr size_t kTempSuffixLength = 6;  // the XXXXXX that mkstemp fills

// True for the name of a temporary file that WriteFileAtomic made for the
// file name: "." + name + ".tmp" + six letters or digits.
bool IsOwnTemporaryName(std::string_view entry, std::string_view name) {
  const size_t want = 1 + name.size() + kTempMarker.size() + kTempSuffixLength;
  if (entry.size() != want || entry[0] != '.') return false;
  if (entry.substr(1, name.size()) != name) return false;
  if (entry.substr(1 + name.size(), kTempMarker.size()) != kTempMarker) return false;
  for (char c : entry.substr(want - kTempSuffixLength)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Flushes the folder's entries (the rename) to the disk. Some file systems
// cannot sync a folder; the new file is in place all the same.
void SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// The file a rename is about to replace, held open when it is large and
// its last link so that it stays in memory over the rename (-1 else): the
// release of its pages and blocks takes milliseconds, which
// ReleaseReplaced then spends off the writer's path.
constexpr off_t kHoldReplacedFrom = 1 << 20;

int HoldReplaced(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < kHoldReplacedFrom)
    return -1;
  return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// Drops the hold on a replaced file on a short-lived thread (at once when
// no thread can be started).
void ReleaseReplaced(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { ::close(fd); }).detach();
    return;
  } catch (const std::system_error&) {
  }
  ::close(fd);
}

}  // namespace

size_t RemoveStaleTemporaries(const std::string& path) {
  std::string p = NormalizePath(path);
  std::string dir = ExtractFileDir(p);
  if (dir.empty()) dir = ".";
  const std::string name = ExtractFileName(p);
  if (name.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const uid_t me = ::geteuid();
  size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!IsOwnTemporaryName(e->d_name, name)) continue;
    // Only plain files of this user: never a link, a folder or a file of
    // somebody else that happens to match.
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

namespace {
// Opens a regular file for reading: its descriptor and size, or -1 (with a
// reason in error when given) when it is missing, not a regular file or
// cannot be opened.
int OpenRegularFile(const std::string& p, uint64_t& size, std::string* error) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "Cannot open file", p, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    SetError(error, "Cannot read file", p, err ? err : EINVAL);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}
}  // namespace

namespace {

// Reads an open file to its end into a buffer of the reported size plus one
// byte, so that a file that did not grow is read without resizing (the
// final read sees end of file at once). grow(n) makes the buffer n bytes
// long, keeping what it holds, and returns its start. Closes the file.
template <class Grow>
bool ReadToEnd(int fd, uint64_t size, const std::string& p, std::string* error, Grow&& grow, size_t& got) {
  size_t capacity = static_cast<size_t>(size) + 1;
  char* buf = grow(capacity);
  got = 0;
  for (;;) {
    if (got == capacity) buf = grow(capacity += 65536);
    ssize_t n = ::read(fd, buf + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      SetError(error, "Cannot read file", p, err);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data, std::string* error) {
  std::string p = NormalizePath(path);
  uint64_t size = 0;
  int fd = OpenRegularFile(p, size, error);
  if (fd < 0) return false;
  std::string buf;
  size_t got = 0;
  auto grow = [&](size_t n) {
    buf.resize(n);
    return buf.data();
  };
  if (!ReadToEnd(fd, size, p, error, grow, got)) return false;
  buf.resize(got);
  data.swap(buf);
  return true;
}

bool ReadWholeFile(const std::string& path, TFileBytes& bytes, std::string* error) {
  std::string p = NormalizePath(path);
  uint64_t size = 0;
  int fd = OpenRegularFile(p, size, error);
  if (fd < 0) return false;
  std::unique_ptr<char[]> buf;
  size_t got = 0;
  auto grow = [&](size_t n) {
    std::unique_ptr<char[]> more(new char[n]);
    if (got) std::memcpy(more.get(), buf.get(), got);  // what was read so far
    buf = std::move(more);
    return buf.get();
  };
  if (!ReadToEnd(fd, size, p, error, grow, got)) return false;
  bytes.Data = std::move(buf);
  bytes.Size = got;
  return true;
}

TFileReader::~TFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileReader::Open(const std::string& path, std::string* error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  fd_ = OpenRegularFile(NormalizePath(path), size_, error);
  if (fd_ < 0) size_ = 0;
  return fd_ >= 0;
}

int64_t TFileReader::ReadAt(uint64_t offset, char* dst, size_t n) const {
  if (fd_ < 0) return -1;
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error) {
  bool given = false;
  return WriteFileAtomicPieces(
      path,
      [&](std::string_view& piece) {
        if (given) return false;
        given = true;
        piece = data;
        return true;
      },
      error);
}

bool WriteFileAtomicPieces(const std::string& path, const std::function<bool(std::string_view& piece)>& next,
                           std::string* error) {
  std::string p = NormalizePath(path);
  std::string dir = ExtractFileDir(p);
  if (dir.empty()) dir = ".";
  // Temporary files of earlier writes that were interrupted (a crash, a
  // kill, a power loss) would otherwise stay for good.
  RemoveStaleTemporaries(p);
  std::string tmpl = dir + "/." + ExtractFileName(p) + std::string(kTempMarker) + std::string(kTempSuffixLength, 'X');
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    SetError(error, "Cannot create file", p, errno);
    return false;
  }
  // Keep the permissions of the file being replaced, else the usual 0644.
  struct stat st {};
  mode_t mode = (::stat(p.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  std::string_view data;
  // The disk is set writing every megabyte while later pieces are
  // still being made, so the sync at the end has less left to wait for.
  constexpr uint64_t kWritebackBytes = 1 << 20;
  uint64_t written = 0, handed = 0;
  while (next(data)) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        SetError(error, "Cannot write file", p, err);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    written += data.size();
    if (written - handed >= kWritebackBytes) {
      ::sync_file_range(fd, static_cast<off_t>(handed), static_cast<off_t>(written - handed), SYNC_FILE_RANGE_WRITE);
      handed = written;
    }
    data = {};
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    SetError(error, "Cannot write file", p, err);
    return false;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    SetError(error, "Cannot write file", p, err);
    return false;
  }
  const int replaced = HoldReplaced(p);
  if (::rename(tmpl.c_str(), p.c_str()) != 0) {
    int err = errno;
    if (replaced >= 0) ::close(replaced);
    ::unlink(tmpl.c_str());
    SetError(error, "Cannot create file", p, err);
    return false;
  }
  // The data were synced before the rename; the folder holds the new name.
  SyncFolder(dir);
  ReleaseReplaced(replaced);
  return true;
}

bool DeleteFileIfExists(const std::string& path) {
  std::string p = NormalizePath(path);
  if (::unlink(p.c_str()) == 0) return true;
  return errno == ENOENT;
}

}  // namespace ovra::platform
