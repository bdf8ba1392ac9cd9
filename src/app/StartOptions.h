#pragma once
// The start options: read once from the raw command line before the first
// module exists, read-only afterwards.
//
// The raw command line is the program path and the arguments joined by
// blanks. Each option text is looked for anywhere in it with a
// case-sensitive substring test, so an option needs no separator around
// it and is also found inside the program's own path.
#include <cstdint>
#include <string>

struct TStartOptions {
  bool AutomationStart = false;      // "/Automation": started by an automation client
  bool InvisibleStart = false;       // "InvisibleMode": no window is shown
  bool SocketEnableOption = false;   // "EnableSocket:%d" with a port in 1..65535
  int32_t SocketPortOption = 5025;   // the port scanned after "EnableSocket:"
  bool SocketDisableOption = false;  // "DisableSocket"
  int32_t ConfigurationNumber = 0;   // "-Conf=%d", kept only within 1..16
  // What was wrong with an option that is ignored for it (a port after
  // "EnableSocket:" that is no number from 1 to 65535); empty when nothing
  // was. The program entry says it on the error output.
  std::string Problem;
};

// Parses a raw command line.
TStartOptions ParseStartOptions(const std::string& commandLine);

// Joins the program path and the arguments with blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// The options of this process; set by the program entry before the first
// module is created.
const TStartOptions& StartOptions();
void SetStartOptions(const TStartOptions& options);

// The original's globals, read through the options above.
inline bool AutomationStart() { return StartOptions().AutomationStart; }
inline bool InvisibleStart() { return StartOptions().InvisibleStart; }
