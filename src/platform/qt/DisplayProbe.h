#pragma once
// Whether the program has a display, asked of the libraries that will draw
// its window before Qt's platform plugin is made: the X library (libxcb,
// under Qt's xcb platform) connects to the X server of DISPLAY, and the
// Wayland client library to the compositor of WAYLAND_DISPLAY, which
// counts only where this Qt has a platform plugin for Wayland. Qt's display
// platforms end the process where their display refuses them and wait for
// ever on one that keeps silent; the program asks first, with a bound, so
// that it can say what it found and go on without a display where it may.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::platform {

// How a display answered the program.
enum class TDisplayAnswer {
  Answers,  // it took the program
  Refuses,  // it is not there, refused the connection or the program, or cannot be used here
  Silent,   // it took the connection (or its name is still being looked up) and stayed silent past the bound
};

// How long the program waits for a display. A display that has not
// answered NoticeMs after it was asked is said through Waiting (once, with
// its description: "the X display \":0\""); one that has not answered
// BoundMs after it was asked counts as none.
struct TDisplayWait {
  int NoticeMs = 2000;
  int BoundMs = 30000;
  std::function<void(const std::string& display)> Waiting;
};

// What a display probe found. Reason says in words why a display does not
// count (empty when it answers). Held keeps the probe's own connection to
// an X server open: an X server that resets when its last client leaves
// (Xvfb does, and may take seconds to answer again) still has one while
// the application makes its own connection; drop it after that.
struct TDisplayProbe {
  TDisplayAnswer Answer = TDisplayAnswer::Refuses;
  std::string Reason;
  std::shared_ptr<void> Held;
};

// The X server of display, as the X library reads the name and connects to
// it (with the user's authorisation from XAUTHORITY or ~/.Xauthority),
// having the screen the name asks for. A server that closes or refuses the
// connection is asked once more a quarter of a second later: one that
// resets when its last client leaves drops a connection that comes in as
// the reset begins.
TDisplayProbe AskXServer(const std::string& display, const TDisplayWait& wait);

// The Wayland compositor named name (a socket name below XDG_RUNTIME_DIR,
// or a path), as the Wayland client library connects to it; it answers a
// round trip. Refuses where the library is missing.
TDisplayProbe AskWaylandCompositor(const std::string& name, const TDisplayWait& wait);

// The folders where Qt looks for its platform plugins: "platforms" below
// each of its library paths, and QT_QPA_PLATFORM_PLUGIN_PATH.
std::vector<std::string> QtPlatformPluginFolders();
// A platform plugin in one of folders names key among its platforms (as
// Qt's plugin loader reads a plugin's description, without loading it).
bool QtHasPlatformPlugin(const std::string& key, const std::vector<std::string>& folders);

// What the program found of the displays of its environment.
struct TDisplayChoice {
  std::string Platform;  // the Qt platform that draws on it ("xcb", "wayland"); empty: none
  std::string Reason;    // why there is none, in words, when Platform is empty
  std::shared_ptr<void> Held;
};
// The X server of DISPLAY where it answers (X stays the platform where an X
// server answers), else the compositor of WAYLAND_DISPLAY where this Qt has
// a platform plugin for Wayland and the compositor answers, each asked as
// wait says. pluginFolders: where to look for the platform plugins.
TDisplayChoice ChooseDisplay(const TDisplayWait& wait, const std::vector<std::string>& pluginFolders);

// The Qt platform the program will use is named: by "-platform NAME" (or
// "--platform NAME") on the command line, or by a non-empty
// QT_QPA_PLATFORM.
bool QtPlatformNamed(int argc, const char* const* argv);

}  // namespace ovra::platform
