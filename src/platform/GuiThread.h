#pragma once
// Handing work to the GUI thread from any thread.
//
// The GUI toolkit layer installs the poster (qt/QtGuiThread.h); without one
// nothing can be handed over and PostToGuiThread returns false.
#include <functional>

namespace ovra::platform {

using GuiPoster = std::function<bool(std::function<void()>)>;

// Installs (or with an empty function removes) the poster. Thread-safe.
void SetGuiPoster(GuiPoster poster);
bool HasGuiPoster();
// Queues fn to run on the GUI thread; false when no poster is installed or
// it refused. Never runs fn inline.
bool PostToGuiThread(std::function<void()> fn);

}  // namespace ovra::platform
