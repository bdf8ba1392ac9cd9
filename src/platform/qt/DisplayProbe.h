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

// How long the program waits for its displays: a notice after
// kDisplayNoticeMs, none after kDisplayBoundMs (an X server that resets
// when its last client has left may take seconds to answer again on a busy
// machine). A start that needs no window takes a shorter bound of its own.
inline constexpr int kDisplayNoticeMs = 2000;
inline constexpr int kDisplayBoundMs = 30000;

// How long the program waits for the displays it asks, all of them
// together from the moment it began to ask. The displays that have not
// answered NoticeMs after that are said through Waiting (once, with their
// descriptions: "the X display \":0\""); one that has not answered BoundMs
// after that counts as none.
struct TDisplayWait {
  int NoticeMs = kDisplayNoticeMs;
  int BoundMs = kDisplayBoundMs;
  std::function<void(const std::vector<std::string>& displays)> Waiting;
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
// having the screen the name asks for. A server that refuses the program
// says why (the X library writes its words to the error output: they are
// taken into the reason instead, so that the refusal is said once). A
// connection that ended without an answer is asked for once more a quarter
// of a second later: a server that resets when its last client leaves
// drops a connection that comes in as the reset begins.
TDisplayProbe AskXServer(const std::string& display, const TDisplayWait& wait);

// The Wayland compositor named name (a socket name below XDG_RUNTIME_DIR,
// or a path), as the Wayland client library connects to it; it answers a
// round trip. Refuses where the library cannot be loaded or lacks a
// function the probe calls (with the loader's reason). A connection the
// compositor handed over (WAYLAND_SOCKET) is taken by the first to
// connect: it is left to Qt, and counts as an answer.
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
  std::string Display;   // its description ("the X display \":0\"") when Platform is set
  std::string Reason;    // why there is none, in words, when Platform is empty
  std::shared_ptr<void> Held;
};
// The X server of DISPLAY where it answers (X stays the platform where an X
// server answers), else the compositor of WAYLAND_DISPLAY (or the
// connection a compositor handed over in WAYLAND_SOCKET, which the Wayland
// client library takes first) where this Qt has a platform plugin for
// Wayland and the compositor answers. Both are asked at once and waited for
// as wait says, with one deadline for both and one notice. pluginFolders:
// where to look for the platform plugins.
TDisplayChoice ChooseDisplay(const TDisplayWait& wait, const std::vector<std::string>& pluginFolders);

// The Qt platform list named for the program, empty where none is: the
// value of "-platform NAME" (or "--platform NAME") on the command line,
// which Qt takes before the environment (the last one where there are
// several), else a non-empty QT_QPA_PLATFORM. argIndex (where given)
// receives the index of that value in argv, -1 where the environment names
// it or nothing does.
std::string NamedQtPlatform(int argc, const char* const* argv, int* argIndex = nullptr);

}  // namespace ovra::platform
