// A test process that claims ports the way the C++ tests do, for the check
// of the port claims (check_ports.py):
//   port_claimer claim N         claims N ports, prints each on a line and
//                                holds them until its input ends
//   port_claimer wait PORT PID MS
//                                prints 1 when process PID listens on PORT
//                                within MS milliseconds, else 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/LoopbackPort.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "claim") == 0) {
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) std::printf("%u\n", ovra::test::FreePort());
    std::fflush(stdout);
    std::string rest;
    while (std::getline(std::cin, rest)) {
    }
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "wait") == 0) {
    const bool listens = ovra::test::WaitUntilListening(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[4]),
                                                        static_cast<pid_t>(std::atoi(argv[3])));
    std::printf("%d\n", listens ? 1 : 0);
    return 0;
  }
  std::fprintf(stderr, "usage: port_claimer claim N | wait PORT PID MS\n");
  return 2;
}
