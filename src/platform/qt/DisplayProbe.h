#pragma once
// Whether a display can be reached before Qt's platform plugin tries to:
// the xcb plugin ends the process when its X server does not answer, so a
// program that needs no window looks first and starts on the offscreen
// platform where no display answers.
#include <string>

namespace ovra::platform {

// The X server named by display ("[host]:number[.screen]", "unix:number",
// or a socket path followed by ":number") answers the start of a
// connection within timeoutMs. Any answer counts (a server that asks for
// authorisation answers too); a server that is not there, refuses, or
// keeps silent until the time is up does not.
bool XServerAnswers(const std::string& display, int timeoutMs);

// The Wayland compositor named by name (a socket name below runtimeDir,
// or an absolute socket path) accepts a connection.
bool WaylandAccepts(const std::string& name, const std::string& runtimeDir);

// A display of the environment can be reached: the X server of DISPLAY
// answers (within timeoutMs) or the compositor of WAYLAND_DISPLAY accepts.
// False when the environment names neither.
bool DisplayReachable(int timeoutMs);

// The Qt platform the program will use is named: by "-platform NAME" (or
// "--platform NAME") on the command line, or by a non-empty
// QT_QPA_PLATFORM.
bool QtPlatformNamed(int argc, const char* const* argv);

}  // namespace ovra::platform
