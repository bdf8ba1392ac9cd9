#pragma once
// A setting the model refuses says why once, in the model: its setter
// raises EAbort with the reason, or returns the reason. The window runs
// the first kind through SayingRefusal and hands the reason of the second
// to SayReason; both show it in a message box as a sentence, as the
// window shows its other refusals, and keep the dialog as it was (the
// setting stays); the application's own handler would keep an EAbort to
// itself. GUI thread only.
#include <string>

#include "core/EAbort.h"
#include "platform/qt/MessageBoxes.h"

// A reason as a message box says it: a sentence of its own, its first
// letter a capital ("The trace has no memory; ..."), where a reply puts it
// after the error's words ("Execution error: the trace has no memory").
inline std::string AsSentence(std::string reason) {
  if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
  return reason;
}

// Shows the reason a setter returned; false when there was one.
inline bool SayReason(const std::string& reason) {
  if (reason.empty()) return true;
  ovra::platform::MessageBoxes().ShowMessage(AsSentence(reason), "");
  return false;
}

// Runs set(); false, after the reason was shown, when the model refused.
template <class Set>
bool SayingRefusal(Set&& set) {
  try {
    set();
  } catch (const EAbort& e) {
    ovra::platform::MessageBoxes().ShowMessage(AsSentence(e.what()), "");
    return false;
  }
  return true;
}
