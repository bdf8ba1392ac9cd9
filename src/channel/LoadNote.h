#pragma once
// One thing a load of a state or a channel slot left out (a fixture network
// whose file is gone or holds no network), for the caller to tell whoever
// asked for the load and nobody else (app/LoadNotes.h says how).
#include <cstdint>
#include <string>
#include <vector>

struct TLoadNote {
  // The internal SCPI error number a remote client is told: 256 "File name
  // not found" when the file is not there, 200 "Execution error" when it
  // holds no network.
  int32_t Number = 200;
  // "port 1: de-embedding network "..." cannot be read, so de-embedding is
  // off"; the caller puts the channel in front.
  std::string Text;
};
using TLoadNotes = std::vector<TLoadNote>;
