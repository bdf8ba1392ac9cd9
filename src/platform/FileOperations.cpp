/*
 * Copies or deletes one file and turns errno into a result code with an optional text. A copy runs
 * in fixed-size chunks into a temporary file, which is flushed, closed and then renamed over the
 * destination; a failure after its creation unlinks it again. The text in why is written only on
 * failure.
 */
#include "platform/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Paths.h"

namespace ovra::platform {
namespace {

// Only ENOENT becomes NotFound, which also covers a missing folder within the path.
TFileOpResult Fail(std::string* why, const std::string& what, const std::string& path, int err) {
  if (why) *why = what + " \"" + path + "\": " + std::strerror(err);
  return err == ENOENT ? TFileOpResult::NotFound : TFileOpResult::Failed;
}

// write may take fewer bytes than asked, so the loop goes on from the count done. On false, errno
// still holds the reason.
bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes its descriptor on scope exit. Release gives up ownership, so a caller can close it by
// hand and see the result without a second close.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

TFileOpResult CopyRegularFile(const std::string& source, const std::string& destination, std::string* why) {
  const std::string src = NormalizePath(source);
  const std::string dst = NormalizePath(destination);
  TFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return Fail(why, "Cannot open file", src, errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the type and mode belong to the very file that is
  // read.
  if (::fstat(in.Get(), &st) != 0) return Fail(why, "Cannot read file", src, errno);
  if (!S_ISREG(st.st_mode)) return Fail(why, "Cannot copy", src, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  struct stat target {};
  if (::stat(dst.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
    return Fail(why, "Cannot replace", dst, S_ISDIR(target.st_mode) ? EISDIR : EINVAL);

  std::string dir = ExtractFileDir(dst);
  if (dir.empty()) dir = ".";
  // For "out/b.txt" this is "out/.b.txt.tmp" plus six characters that mkstemp fills in. Being in
  // the same folder lets the final rename replace the destination in one step.
  std::string tmpl = dir + "/." + ExtractFileName(dst) + ".tmpXXXXXX";
  TFd out(::mkstemp(tmpl.data()));
  if (out.Get() < 0) {
    const int err = errno;
    // Fail is not used here: a missing destination folder gives ENOENT too, and that must come out
    // as Failed, not NotFound.
    if (why) *why = "Cannot create file \"" + dst + "\": " + std::strerror(err);
    return TFileOpResult::Failed;
  }
  ::fchmod(out.Get(), st.st_mode & 07777);
  // Takes err by value because close and unlink may overwrite errno before the text is built.
  auto drop = [&](const char* what, int err) {
    ::close(out.Release());
    ::unlink(tmpl.c_str());
    if (why) *why = std::string(what) + " \"" + dst + "\": " + std::strerror(err);
    return TFileOpResult::Failed;
  };
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return drop("Cannot read the source of", errno);
    }
    if (n == 0) break;
    if (!WriteAll(out.Get(), buffer.get(), static_cast<size_t>(n))) return drop("Cannot write file", errno);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents. EINVAL means the file does not support syncing and is tolerated.
  if (::fsync(out.Get()) != 0 && errno != EINVAL) return drop("Cannot write file", errno);
  // close can still report a delayed write error, so it is checked before the destination is
  // replaced.
  if (::close(out.Release()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    if (why) *why = "Cannot write file \"" + dst + "\": " + std::strerror(err);
    return TFileOpResult::Failed;
  }
  if (::rename(tmpl.c_str(), dst.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    if (why) *why = "Cannot create file \"" + dst + "\": " + std::strerror(err);
    return TFileOpResult::Failed;
  }
  return TFileOpResult::Done;
}

TFileOpResult DeleteRegularFile(const std::string& path, std::string* why) {
  const std::string p = NormalizePath(path);
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder passes the check below and only the link
  // is removed.
  if (::lstat(p.c_str(), &st) != 0) return Fail(why, "Cannot delete", p, errno);
  if (S_ISDIR(st.st_mode)) return Fail(why, "Cannot delete", p, EISDIR);
  if (::unlink(p.c_str()) != 0) return Fail(why, "Cannot delete", p, errno);
  return TFileOpResult::Done;
}

}  // namespace ovra::platform
