#pragma once
// A setting the model refuses says why once, in the model: its setter
// raises EAbort with the reason. The window runs such a setter through
// SayingRefusal, which shows the reason in a message box, as the window
// shows its other refusals, and keeps the dialog as it was (the setting
// stays); the application's own handler would keep an EAbort to itself.
// GUI thread only.
#include "core/EAbort.h"
#include "platform/qt/MessageBoxes.h"

// Runs set(); false, after the reason was shown, when the model refused.
template <class Set>
bool SayingRefusal(Set&& set) {
  try {
    set();
  } catch (const EAbort& e) {
    ovra::platform::MessageBoxes().ShowMessage(e.what(), "");
    return false;
  }
  return true;
}
