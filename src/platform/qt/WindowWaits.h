#pragma once
// A person's action at the window that waits (a key that measures a
// standard, runs a procedure of the calibration module, adjusts the
// reference): it asks the one owner of waits (platform/Waits.h) like every
// other wait. Pressed while no wait runs it runs at once, as before; pressed
// while a remote client waits it starts at once and goes on at that wait's
// passes, so that it never holds the client's answer. Its failure is shown
// as a key's failure is (RunGuarded). What the action does after its
// measurement runs once that has ended: it takes what it needs by value
// and finds its form again (a QPointer), which may be gone by then.
#include <functional>
#include <utility>

#include "platform/Waits.h"
#include "platform/qt/MessageBoxes.h"

namespace ovra::platform {

inline void RunWindowWork(std::function<void()> action) {
  RunWork([action = std::move(action)] { RunGuarded(action); });
}

}  // namespace ovra::platform
