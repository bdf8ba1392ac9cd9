// Helper of the end-signal tests: the program's end signals taken as its
// entry takes them (a signal then ends the process at once), then a safe
// write of the file named by the argument that stops halfway: its
// temporary file made and a first piece written, it prints "writing" and
// waits until its input ends, then writes the rest.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/EndSession.h"
#include "platform/SafeFile.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  InstallEndSignals();
  int step = 0;
  const bool written = ovra::platform::WriteFileAtomicPieces(argv[1], [&](std::string_view& piece) {
    if (step == 1) {
      std::printf("writing\n");
      std::fflush(stdout);
      while (std::getchar() != EOF) {
      }
    }
    if (step >= 2) return false;
    piece = step == 0 ? "[Network analyzer]\r\n" : "Version=1\r\n";
    ++step;
    return true;
  });
  return written ? 0 : 1;
}
