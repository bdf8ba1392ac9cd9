/*
 * Gathers what channel loads left out, labels it with the channel and reports it to the user.
 */
#include "app/LoadNotes.h"

#include "app/MainForm.h"
#include "app/ShellServices.h"
#include "channel/Range.h"
#include "core/FitText.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/MessageBoxes.h"

namespace {
constexpr int32_t kFileNameNotFound = 256, kExecutionError = 200;
}

// A single missing file outweighs all other notes, wherever it stands in the list. An empty list
// gives 200 too, so callers must test for notes first.
int32_t LoadNotesNumber(const TLoadNotes& notes) {
  for (const TLoadNote& note : notes)
    if (note.Number == kFileNameNotFound) return kFileNameNotFound;
  return kExecutionError;
}

TLoadNotesTaker::~TLoadNotesTaker() {
  // An exception leaving a destructor would end the program, above all while a failed load is
  // unwinding.
  try {
    IShellServices* shell = ShellServices.Shell;
    for (TRangeView* v : FViews) {
      if (!v || !v->GetRange()) continue;
      int32_t channel = -1;
      // Finds the window's index by comparing pointers; the text counts from 1, so index 0 becomes
      // "Channel 1".
      for (int32_t i = 0; shell && i < 16 && channel < 0; ++i)
        if (shell->GetRangeView(i) == v) channel = i;
      if (channel < 0) continue;
      TLoadNotes& left = v->GetRange()->LoadNotes;
      for (const TLoadNote& note : left)
        FInto.push_back({note.Number, "Channel " + std::to_string(channel + 1) + ", " + note.Text});
      left.clear();  // told once
    }
  } catch (...) {
  }
}

void SayLoadNotes(const TLoadNotes& notes) {
  if (notes.empty() || !MainFrm) return;
  try {
    for (const TLoadNote& note : notes) ovra::platform::ConsoleMessageBoxes().ShowError(note.Text);
    MainFrm->ShowStatusMessage(JoinReasons(notes, &TLoadNote::Text));
  } catch (...) {
  }
}
