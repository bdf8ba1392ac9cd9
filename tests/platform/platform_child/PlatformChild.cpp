// Helper program for the platform tests.
//   lock <folder> <name>   takes the named lock, prints "locked" (or
//                          "busy"), then holds it until its input ends
//   args ...               prints each of its arguments, hex-encoded, one a
//                          line, as GetProcessArguments reports them
//   write <file> ...       writes its arguments, hex-encoded, one a line,
//                          to file (through a temporary file and a rename)
#include <cstdio>
#include <string>
#include <vector>

#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

namespace {

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h = "x";
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "lock" && argc == 4) {
    ovra::platform::SetNamedLockFolder(argv[2]);
    ovra::platform::NamedLock lock(argv[3]);
    bool ok = lock.TryLock();
    std::printf("%s\n", ok ? "locked" : "busy");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF) {
    }
    return 0;
  }
  if (mode == "args") {
    for (const auto& a : ovra::platform::GetProcessArguments()) std::printf("%s\n", Hex(a).c_str());
    return 0;
  }
  if (mode == "write" && argc >= 3) {
    std::string text;
    for (const auto& a : ovra::platform::GetProcessArguments()) text += Hex(a) + "\n";
    return ovra::platform::WriteFileAtomic(argv[2], text) ? 0 : 1;
  }
  return 2;
}
