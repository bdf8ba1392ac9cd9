#pragma once
// A temporary folder removed at the end of a test, and a fixture that
// points the program folder at one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovra::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, with a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + name.
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Points the program folder at a fresh temporary folder for each test.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;
};

// Reads a whole file as bytes ("" when missing).
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file (plain write, for preparing test inputs).
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Safe-write temporary files (names holding ".tmp") in a folder.
int TemporaryFiles(const std::string& folder);
// n bytes of binary garbage, the same for the same seed.
std::string GarbageBytes(size_t n, uint32_t seed);
// A character device for a test's links to lead to: one made in folder
// (a copy of the zero device) where this user may make devices, else the
// system's /dev/zero. A fault that deletes or replaces what a link leads to
// then harms the test's own node, never the system's device, when the tests
// run as root.
std::string DeviceForLinks(const std::string& folder);
// A whole number from the environment, or def when it is unset or empty.
long EnvNumber(const char* name, long def);

}  // namespace ovra::test
