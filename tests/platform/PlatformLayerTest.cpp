// The plain platform layer (the files at the top of src/platform: paths,
// files, clocks, threads, processes) stands below every library of the
// program: core and the model stand on it, so it includes nothing of
// theirs, and a message it composes of theirs belongs with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The "<folder>/..." includes of a source file whose folder is not
// platform.
std::vector<std::string> IncludesFromAbove(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  const std::string mark = "#include \"";
  while (std::getline(in, line)) {
    const size_t at = line.find(mark);
    if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
    const std::string name = line.substr(at + mark.size(), line.find('"', at + mark.size()) - at - mark.size());
    const size_t slash = name.find('/');
    if (slash != std::string::npos && name.substr(0, slash) != "platform") out.push_back(name);
  }
  return out;
}

}  // namespace

TEST(PlatformLayer, ItsPlainFilesIncludeNothingOfTheLibrariesAboveIt) {
  const std::filesystem::path folder = std::filesystem::path(OVRA_TEST_DATA_DIR) / ".." / ".." / "src" / "platform";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    EXPECT_EQ(IncludesFromAbove(entry.path()), std::vector<std::string>{}) << entry.path().filename();
  }
  EXPECT_GT(files, 10) << "the platform's files are found at " << folder;
}
