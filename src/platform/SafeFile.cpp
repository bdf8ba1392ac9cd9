#include "platform/SafeFile.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra::platform {
namespace {
void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error) *error = what + " \"" + path + "\": " + std::strerror(err);
}
}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data, std::string* error) {
  std::string p = NormalizePath(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "Cannot open file", p, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    SetError(error, "Cannot read file", p, err ? err : EINVAL);
    return false;
  }
  // One byte more than the reported size, so a file that did not grow is
  // read without resizing (the final read sees end of file at once).
  std::string buf;
  buf.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == buf.size()) buf.resize(buf.size() + 65536);
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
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
  buf.resize(got);
  data.swap(buf);
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error) {
  std::string p = NormalizePath(path);
  std::string dir = ExtractFileDir(p);
  std::string tmpl = (dir.empty() ? std::string(".") : dir) + "/." + ExtractFileName(p) + ".tmpXXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    SetError(error, "Cannot create file", p, errno);
    return false;
  }
  // Keep the permissions of the file being replaced, else the usual 0644.
  struct stat st {};
  mode_t mode = (::stat(p.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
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
  if (::rename(tmpl.c_str(), p.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    SetError(error, "Cannot create file", p, err);
    return false;
  }
  return true;
}

bool DeleteFileIfExists(const std::string& path) {
  std::string p = NormalizePath(path);
  if (::unlink(p.c_str()) == 0) return true;
  return errno == ENOENT;
}

}  // namespace ovra::platform
