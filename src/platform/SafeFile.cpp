#include "platform/SafeFile.h"

#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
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

// What a name that is no regular file names, as a reason.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISLNK(mode)) return "it is a symbolic link, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is a device, not a file";
}

// The folder of a path whose separators are all '/' ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

constexpr std::string_view kTempMarker = ".tmp";
constexpr size_t kTempSuffixLength = 6;  // the XXXXXX that mkstemp fills

// True for the name of a temporary file that WriteFileAtomic made for some
// file: "." + a name of at least one character + ".tmp" + six letters or
// digits.
bool IsTemporaryName(std::string_view entry) {
  const size_t tail = kTempMarker.size() + kTempSuffixLength;
  if (entry.size() < 2 + tail || entry[0] != '.') return false;
  if (entry.substr(entry.size() - tail, kTempMarker.size()) != kTempMarker) return false;
  for (char c : entry.substr(entry.size() - kTempSuffixLength)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// The same for the file name: "." + name + ".tmp" + six letters or digits.
bool IsOwnTemporaryName(std::string_view entry, std::string_view name) {
  const size_t want = 1 + name.size() + kTempMarker.size() + kTempSuffixLength;
  return entry.size() == want && IsTemporaryName(entry) && entry.substr(1, name.size()) == name;
}

// Removes the temporary file entry of the open folder d where it is stale:
// a regular file of this user that no write holds. A write holds its
// temporary file locked until its rename; a file whose lock cannot be
// taken may belong to a write under way (of this process or another one)
// and stays.
bool RemoveIfStale(DIR* d, const char* entry) {
  struct stat st {};
  if (::fstatat(::dirfd(d), entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Only plain files of this user: never a link, a folder or a file of
  // somebody else that happens to match.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Opened for writing where it may be: where the file system builds these
  // locks from record locks (network file systems), only a descriptor open
  // for writing can take the lock.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(::dirfd(d), entry, O_RDWR | kFlags);
  if (fd < 0) fd = ::openat(::dirfd(d), entry, O_RDONLY | kFlags);
  if (fd >= 0) {
    struct stat held {};
    // Held unless the lock is taken: a lock the file system refuses this
    // descriptor says nothing of the write that may hold the file.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool same = ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev;
    // The entry is removed while the lock is held, so that a write that
    // made the file a moment ago (and has not locked it yet) sees it gone
    // once it has the lock, and makes another.
    const bool removed = taken && same && ::unlinkat(::dirfd(d), entry, 0) == 0;
    ::close(fd);
    return removed;
  }
  // A file this user cannot open (its permissions were taken away) cannot
  // be asked for its lock, and no write of this user can hold it: it is
  // stale and removed.
  return errno == EACCES && ::unlinkat(::dirfd(d), entry, 0) == 0;
}

// The writes under way in this process, for a handler of a signal that ends
// the process at once: each slot holds the name of a temporary file between
// its creation and its rename (or removal). The handler reads a slot as a
// sequence lock: the name is taken only where the slot's count was even and
// the same before and after the copy. Lock-free atomics only, so that the
// handler may read them.
constexpr size_t kWriteSlots = 32;
constexpr size_t kSlotPathMax = 4096;
struct TWriteSlot {
  std::atomic<bool> Used{false};
  std::atomic<uint32_t> Count{0};
  std::atomic<char> Path[kSlotPathMax];
};
TWriteSlot g_writes[kWriteSlots];

// Sets the slot's name (empty: none) between two odd-even steps of its count.
void SetSlotPath(TWriteSlot& slot, std::string_view path) {
  const uint32_t c = slot.Count.load(std::memory_order_relaxed);
  slot.Count.store(c + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < path.size(); ++i) slot.Path[i].store(path[i], std::memory_order_relaxed);
  slot.Path[path.size()].store('\0', std::memory_order_relaxed);
  slot.Count.store(c + 2, std::memory_order_release);
}

// A temporary file of a write under way: locked (see RemoveIfStale) and
// named in a slot from its creation until it is renamed or removed.
class TTemporaryFile {
 public:
  TTemporaryFile() = default;
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  ~TTemporaryFile() { Release(true); }

  // Makes a new temporary file for the file name in dir: its descriptor,
  // or -1 with errno set.
  int Create(const std::string& dir, const std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      Path = dir + "/." + name + std::string(kTempMarker) + std::string(kTempSuffixLength, 'X');
      Fd = ::mkstemp(Path.data());
      if (Fd < 0) {
        const int err = errno;
        Path.clear();
        errno = err;
        return -1;
      }
      // Where the folder's file system keeps no locks, the file is left
      // unlocked; another program's start cannot lock it there either, and
      // leaves it.
      while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat st {};
      if (::fstat(Fd, &st) == 0 && st.st_nlink == 0) {
        // Taken for stale between its creation and the lock: another one.
        ::close(Fd);
        Fd = -1;
        continue;
      }
      // The lock stays with this descriptor until the rename, also once
      // the writer has closed its own.
      Hold = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
      Name();
      return Fd;
    }
    errno = EEXIST;
    return -1;
  }

  // Lets go of the file: removed unless kept (renamed or linked by then).
  void Release(bool remove) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (!Path.empty() && remove) ::unlink(Path.c_str());
    if (Slot) {
      SetSlotPath(*Slot, {});
      Slot->Used.store(false, std::memory_order_release);
      Slot = nullptr;
    }
    if (Hold >= 0) ::close(Hold);
    Hold = -1;
    Path.clear();
  }

  std::string Path;
  int Fd = -1;

 private:
  // Names the file in a free slot (none when all are taken or the name is
  // too long: such a file is left to the next start).
  void Name() {
    if (Path.size() >= kSlotPathMax) return;
    for (TWriteSlot& slot : g_writes) {
      bool free = false;
      if (!slot.Used.compare_exchange_strong(free, true, std::memory_order_acquire)) continue;
      SetSlotPath(slot, Path);
      Slot = &slot;
      return;
    }
  }

  int Hold = -1;
  TWriteSlot* Slot = nullptr;
};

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
  size_t removed = 0;
  while (const dirent* e = ::readdir(d))
    if (IsOwnTemporaryName(e->d_name, name) && RemoveIfStale(d, e->d_name)) ++removed;
  ::closedir(d);
  return removed;
}

size_t RemoveStaleTemporariesIn(const std::string& folder) {
  std::string dir = NormalizePath(folder);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  while (const dirent* e = ::readdir(d))
    if (IsTemporaryName(e->d_name) && RemoveIfStale(d, e->d_name)) ++removed;
  ::closedir(d);
  return removed;
}

void RemoveTemporariesOfWritesUnderWay() {
  char path[kSlotPathMax];
  for (TWriteSlot& slot : g_writes) {
    if (!slot.Used.load(std::memory_order_acquire)) continue;
    const uint32_t before = slot.Count.load(std::memory_order_acquire);
    if (before & 1u) continue;  // being named or let go of this instant
    size_t n = 0;
    while (n + 1 < kSlotPathMax && (path[n] = slot.Path[n].load(std::memory_order_relaxed)) != '\0') ++n;
    path[n] = '\0';
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.Count.load(std::memory_order_relaxed) != before || n == 0) continue;
    ::unlink(path);
  }
}

namespace {
// Opens a regular file for reading: its descriptor and size, or -1 (with a
// reason in error when given) when it is missing, not a regular file or
// cannot be opened.
int OpenRegularFile(const std::string& p, uint64_t& size, std::string* error) {
  // Opened without waiting: a pipe in the file's place would otherwise
  // hold the open until something writes to it. A regular file reads the
  // same either way.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "Cannot open file", p, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    SetError(error, "Cannot read file", p, err);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "Cannot read file \"" + p + "\": " + NotAFile(st.st_mode);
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

namespace {

// Writes the pieces into a new temporary file for the file name in dir
// (target: the path a message names), with the permissions mode, synced to
// the disk and closed; the temporary file stays locked and named in tmp
// until the caller renames or links it. False with a reason in error (the
// temporary file then goes with tmp).
bool WriteTemporary(TTemporaryFile& tmp, const std::string& dir, const std::string& name, mode_t mode,
                    const std::function<bool(std::string_view& piece)>& next, const std::string& target,
                    std::string* error) {
  const int fd = tmp.Create(dir, name);
  if (fd < 0) {
    SetError(error, "Cannot create file", target, errno);
    return false;
  }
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
        SetError(error, "Cannot write file", target, errno);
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
    SetError(error, "Cannot write file", target, errno);
    return false;
  }
  tmp.Fd = -1;
  if (::close(fd) != 0) {
    SetError(error, "Cannot write file", target, errno);
    return false;
  }
  return true;
}

}  // namespace

std::string LinkNotFollowed(const std::string& path, int err) {
  std::string said;
  SetError(&said, "Cannot follow the link", path, err);
  return said;
}

namespace {

// NotAFileReason of a path whose separators are all '/'; unfollowed tells
// a reason that the links on its way cannot be followed from the others.
std::string ReasonAt(const std::string& p, bool& unfollowed) {
  unfollowed = false;
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? std::string() : NotAFile(st.st_mode);
  if (errno != ELOOP) return {};
  unfollowed = true;
  return LinkNotFollowed(p, ELOOP);
}

}  // namespace

std::string NotAFileReason(const std::string& path) {
  bool unfollowed = false;
  return ReasonAt(NormalizePath(path), unfollowed);
}

bool FileBehindLinks(const std::string& path, std::string& file, std::string* error) {
  // As many links as the system itself follows before it gives up.
  constexpr int kMostLinks = 40;
  const std::string p = NormalizePath(path);
  std::string at = p;
  for (int n = 0; n <= kMostLinks; ++n) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      file = at;
      return true;
    }
    char to[PATH_MAX];
    const ssize_t got = ::readlink(at.c_str(), to, sizeof to);
    if (got < 0 || static_cast<size_t>(got) >= sizeof to) {
      if (error) *error = LinkNotFollowed(p, got < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    // What the link holds is taken as it stands (a backslash in it is part
    // of a name); a relative link leads from the folder it stands in.
    std::string next(to, static_cast<size_t>(got));
    if (next.empty() || next[0] != '/') next = FolderOf(at) + "/" + next;
    at = std::move(next);
  }
  if (error) *error = LinkNotFollowed(p, ELOOP);
  return false;
}

bool WriteFileAtomicPieces(const std::string& path, const std::function<bool(std::string_view& piece)>& next,
                           std::string* error) {
  const std::string p = NormalizePath(path);
  // A folder, a pipe or a device that stands at the name (or that a link
  // there leads to) is somebody's, not a file to replace; nor is a loop of
  // links, which is said as such.
  bool unfollowed = false;
  if (const std::string reason = ReasonAt(p, unfollowed); !reason.empty()) {
    if (error) *error = unfollowed ? reason : "Cannot create file \"" + p + "\": " + reason;
    return false;
  }
  // A link at the name is the user's too: it stays, and the file it leads
  // to is the one written.
  std::string file;
  if (!FileBehindLinks(p, file, error)) return false;
  const std::string dir = FolderOf(file);
  // Temporary files of earlier writes that were interrupted (a crash, a
  // kill, a power loss) would otherwise stay for good.
  RemoveStaleTemporaries(file);
  // Keep the permissions of the file being replaced, else the usual 0644;
  // the owner reads what the program writes (the program reads it back),
  // also where the file replaced could not be read.
  struct stat st {};
  const mode_t mode = (::stat(file.c_str(), &st) == 0) ? ((st.st_mode & 07777) | S_IRUSR) : 0644;
  TTemporaryFile tmp;
  if (!WriteTemporary(tmp, dir, file.substr(file.rfind('/') + 1), mode, next, p, error)) return false;
  const int replaced = HoldReplaced(file);
  if (::rename(tmp.Path.c_str(), file.c_str()) != 0) {
    int err = errno;
    if (replaced >= 0) ::close(replaced);
    SetError(error, "Cannot create file", p, err);
    return false;
  }
  tmp.Release(false);
  // The data were synced before the rename; the folder holds the new name.
  SyncFolder(dir);
  ReleaseReplaced(replaced);
  return true;
}

namespace {

constexpr std::string_view kKeptMarker = ".damaged";
// The copies kept of one file before the names run out.
constexpr int kMostKept = 999;
// Files are compared and copied in pieces of this size: a large file is
// never held in memory whole.
constexpr size_t kPiece = 64 * 1024;

// Whether two open files of the same size hold the same bytes.
bool SameBytes(const TFileReader& a, const TFileReader& b) {
  std::unique_ptr<char[]> x(new char[kPiece]), y(new char[kPiece]);
  for (uint64_t at = 0; at < a.Size();) {
    const int64_t n = a.ReadAt(at, x.get(), kPiece);
    if (n <= 0 || b.ReadAt(at, y.get(), static_cast<size_t>(n)) != n ||
        std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0)
      return false;
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// Whether the entry name holds the file kept: the same file (a link made
// at an earlier start), or a regular file with the same bytes (a copy made
// at an earlier start, or by a start racing this one). file: the file kept,
// open, or null where it cannot be read (only the same file counts then).
bool HoldsAlready(const std::string& name, const struct stat& original, const TFileReader* file) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_dev == original.st_dev && st.st_ino == original.st_ino) return true;
  if (!file || static_cast<uint64_t>(st.st_size) != file->Size()) return false;
  TFileReader theirs;
  return theirs.Open(name) && theirs.Size() == file->Size() && SameBytes(*file, theirs);
}

// Makes name a copy of the open file (mode: its permissions), written whole
// under a temporary name and given the name by a link, which never
// replaces a file that came to the name meanwhile. 0 when done; else the
// error (EEXIST: the name was taken meanwhile; EIO: the file could not be
// read to its end).
int CopyUnder(const std::string& name, const std::string& dir, const TFileReader& file, mode_t mode) {
  TTemporaryFile tmp;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  uint64_t at = 0;
  bool unread = false;
  const auto next = [&](std::string_view& out) {
    const int64_t n = file.ReadAt(at, piece.get(), kPiece);
    unread = n < 0;
    if (n <= 0) return false;
    at += static_cast<uint64_t>(n);
    out = std::string_view(piece.get(), static_cast<size_t>(n));
    return true;
  };
  std::string why;
  if (!WriteTemporary(tmp, dir, ExtractFileName(name), mode, next, name, &why)) return errno ? errno : EIO;
  if (unread) return EIO;
  // A file system without links takes a rename that never replaces.
  if (::link(tmp.Path.c_str(), name.c_str()) == 0 ||
      (errno != EEXIST && ::renameat2(AT_FDCWD, tmp.Path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0))
    return 0;
  return errno;
}

}  // namespace

bool KeepFileBeside(const std::string& path, std::string& kept, std::string* error) {
  const std::string p = NormalizePath(path);
  std::string dir = ExtractFileDir(p);
  if (dir.empty()) dir = ".";
  // The file a link at the name leads to is the one kept (beside the
  // link), as it is the one the program reads and writes.
  struct stat original {};
  if (::stat(p.c_str(), &original) != 0) {
    SetError(error, "Cannot keep a copy of file", p, errno);
    return false;
  }
  if (!S_ISREG(original.st_mode)) {
    if (error) *error = "Cannot keep a copy of \"" + p + "\": " + NotAFile(original.st_mode);
    return false;
  }
  TFileReader file;
  const bool readable = file.Open(p);
  const auto take = [&](const std::string& name) {
    SyncFolder(dir);
    kept = name;
    return true;
  };
  for (int n = 1; n <= kMostKept; ++n) {
    const std::string name = p + std::string(kKeptMarker) + (n > 1 ? "-" + std::to_string(n) : std::string());
    // A name taken while this start was making its copy is looked at
    // again: a start racing this one may have kept the same file there.
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (HoldsAlready(name, original, readable ? &file : nullptr)) return take(name);
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0) break;  // another copy, or a file of the user's
      if (errno != ENOENT) {
        SetError(error, "Cannot keep a copy of file", p, errno);
        return false;
      }
      int err = readable ? CopyUnder(name, dir, file, original.st_mode & 07777) : 0;
      if (readable && err == 0) return take(name);
      if (err == EEXIST) continue;
      // The file itself under a second name: for a file that cannot be
      // read, or a copy that found no room.
      if (::linkat(AT_FDCWD, p.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return take(name);
      if (errno == EEXIST) continue;
      SetError(error, "Cannot keep a copy of file", p, err ? err : errno);
      return false;
    }
  }
  if (error)
    *error = "Cannot keep a copy of file \"" + p + "\": the " + std::to_string(kMostKept) + " names for its copies (\"" +
             p + std::string(kKeptMarker) + "\" to \"" + p + std::string(kKeptMarker) + "-" + std::to_string(kMostKept) +
             "\") are all taken; remove copies no longer needed";
  return false;
}

bool DeleteFileIfExists(const std::string& path, std::string* error) {
  // A link at the name stays: the file it leads to is the one deleted.
  std::string file;
  if (!FileBehindLinks(path, file, error)) return false;
  const std::string p = NormalizePath(path);
  // A folder, a pipe, a socket or a device is no file the program wrote.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (error) *error = "Cannot delete file \"" + p + "\": " + NotAFile(st.st_mode);
    return false;
  }
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (errno == ELOOP && error)
    *error = LinkNotFollowed(p, ELOOP);
  else
    SetError(error, "Cannot delete file", p, errno);
  return false;
}

}  // namespace ovra::platform
