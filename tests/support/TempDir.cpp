/*
 * Gives tests a scratch folder that lasts as long as its TempDir object, along with small helpers
 * for files, repeatable bytes and settings. ProgramFolderTest sets the program folder to that
 * scratch folder before each test and clears the setting afterwards, while dir_ still exists.
 */
#include "support/TempDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"

namespace ovra::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
  char* p = ::mkdtemp(tmpl.data());
  path_ = std::string(p ? p : tmpl.c_str()) + "/";
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure there instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ProgramFolderTest::SetUp() { ovra::platform::SetProgramFolder(dir_.Path()); }
void ProgramFolderTest::TearDown() { ovra::platform::SetProgramFolder(""); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int TemporaryFiles(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) n += std::string(e->d_name).find(".tmp") != std::string::npos;
    ::closedir(d);
  }
  return n;
}

std::string GarbageBytes(size_t n, uint32_t seed) {
  std::string bytes;
  bytes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Wraps modulo 2^32; seed 1 becomes 0x41C67EA6, whose top byte 0x41 is the first output.
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 24));
  }
  return bytes;
}

std::string DeviceForLinks(const std::string& folder) {
  const std::string node = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "zero-device";
  struct stat st {};
  // lstat does not follow links, so only a real device node left by an earlier call is reused.
  if (::lstat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return node;
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) return node;
  return "/dev/zero";
}

long EnvNumber(const char* name, long def) {
  const char* v = std::getenv(name);
  // Text that does not start with a number gives 0, not def.
  return v && *v ? std::atol(v) : def;
}

}  // namespace ovra::test
