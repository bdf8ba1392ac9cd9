#pragma once
// Whether a display can be reached before Qt's platform plugin tries to:
// the xcb plugin ends the process when its X server does not take the
// connection, so a program that needs no window looks first and starts on
// the offscreen platform where no display takes it.
#include <netdb.h>

#include <string>

namespace ovra::platform {

// A display name as the X library reads it:
// "[protocol/][host]:number[.screen]". The protocol is "unix" (a local
// socket), "tcp", "inet" or "inet6" (TCP, over either family); any other
// text before the last '/' names no way the library speaks. The host is
// empty (this machine: its local socket, else TCP to localhost), "unix" (the
// local socket only), a name, an IPv4 address, or an IPv6 address, bare
// ("::1") or in brackets ("[::1]"); the DECnet form ("host::0") leaves a
// host ending in ':', which no lookup finds. The number and the screen are
// decimal, blanks and a '+' before them allowed, and are numbers: ":00" is
// display 0. False when the text is no display name.
struct TXDisplayName {
  bool HasProtocol = false;
  std::string Protocol;
  std::string Host;
  int Number = 0;
  int Screen = 0;
};
bool ParseXDisplayName(const std::string& display, TXDisplayName& name);

// The X server named by display (as ParseXDisplayName reads it) accepts a
// connection of this user within timeoutMs, the host's name lookup
// included: it answers the start of an X connection with "Success" and has
// the screen asked for. The start carries the user's MIT-MAGIC-COOKIE-1
// for that display from the authority file (XAUTHORITY, else
// ~/.Xauthority), found by the display number written plainly, as the X
// library sends it. A server that is not there, keeps silent until the
// time is up, or refuses the connection ("Failed": no authorisation;
// "Authenticate") does not count. Where the file offers only a kind of
// authorisation that the probe does not speak (XDM-AUTHORIZATION-1), any
// answer counts.
bool XServerAccepts(const std::string& display, int timeoutMs);

// The Wayland compositor named by name (a socket name below runtimeDir,
// or an absolute socket path) takes a connection within timeoutMs; one
// whose queue of connections stays full does not.
bool WaylandAccepts(const std::string& name, const std::string& runtimeDir, int timeoutMs);

// A display of the environment can be reached: the X server of DISPLAY
// accepts or the compositor of WAYLAND_DISPLAY does, both within timeoutMs
// all told. False when the environment names neither.
bool DisplayReachable(int timeoutMs);

// The Qt platform the program will use is named: by "-platform NAME" (or
// "--platform NAME") on the command line, or by a non-empty
// QT_QPA_PLATFORM.
bool QtPlatformNamed(int argc, const char* const* argv);

// The name lookup of the probe (getaddrinfo's shape, its result freed with
// freeaddrinfo); nullptr restores getaddrinfo. Tests put in one that
// stalls. A lookup runs on a thread of its own; one that outlasts the
// probe's time is left to finish there.
using TNameLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
void SetDisplayNameLookup(TNameLookup lookup);

}  // namespace ovra::platform
