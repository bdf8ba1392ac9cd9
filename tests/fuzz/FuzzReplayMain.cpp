// Runs a fuzz target without libFuzzer over given files and folders (every
// file below a folder, in name order), so the ordinary build and test run
// replay the committed inputs. With --with-seeds it first writes the
// target's seeds into a temporary folder and runs them too.
//
//   replay_<name> [--with-seeds] <file or folder>...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

void Collect(const fs::path& p, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(p, ec))
      if (e.is_regular_file()) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  } else if (fs::is_regular_file(p, ec)) {
    files.push_back(p);
  } else {
    std::fprintf(stderr, "replay: no such file or folder: %s\n", p.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ovra::fuzz::SetReplaying(true);
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  fs::path seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--with-seeds") {
      seeds = fs::path(ovra::fuzz::Scratch()) / "replay-seeds";
      OvraFuzzWriteSeeds(seeds.string());
      Collect(seeds, files);
    } else {
      Collect(arg, files);
    }
  }
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    std::fprintf(stderr, "replay %s (%zu bytes)\n", f.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "replayed %zu inputs\n", files.size());
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  return 0;
}
