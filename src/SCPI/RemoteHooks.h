#pragma once
// What the text sessions ask of the remote-control module that owns their
// server: the status registers shared by every session. The module installs
// the closures when it creates its registers and clears them when it
// destroys them; unassigned closures do nothing.
#include <functional>

struct TRemoteHooks {
  // "*CLS": the event words of every shared status register become 0.
  std::function<void()> ClearRegisterEvents;
};

inline TRemoteHooks RemoteHooks;
