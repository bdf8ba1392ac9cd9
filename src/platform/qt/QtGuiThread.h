#pragma once
// Installs the Qt event loop of the application object as the GUI-thread
// poster of platform/GuiThread.h. Call on the GUI thread once the
// application object exists; a second call changes nothing. Returns false
// when there is no application object.
namespace ovra::platform {

bool InstallQtGuiPoster();

}  // namespace ovra::platform
