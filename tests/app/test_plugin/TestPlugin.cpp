// A plugin for the tests: writes the arguments it was started with, one a
// line, to its own path followed by ".args", then ends.
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 1) return 1;
  const std::string out = std::string(argv[0]) + ".args";
  const std::string temp = out + ".part";
  {
    std::ofstream file(temp, std::ios::binary);
    for (int i = 1; i < argc; ++i) file << argv[i] << "\n";
    if (!file) return 1;
  }
  // Appears whole: the test waits for the name.
  return std::rename(temp.c_str(), out.c_str()) == 0 ? 0 : 1;
}
