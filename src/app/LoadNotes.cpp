#include "app/LoadNotes.h"

#include "app/ShellServices.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"

namespace {
constexpr int32_t kFileNameNotFound = 256, kExecutionError = 200;
}

std::string JoinLoadNotes(const TLoadNotes& notes) {
  std::string all;
  for (const TLoadNote& note : notes) all += (all.empty() ? "" : "; ") + note.Text;
  return all;
}

int32_t LoadNotesNumber(const TLoadNotes& notes) {
  for (const TLoadNote& note : notes)
    if (note.Number == kFileNameNotFound) return kFileNameNotFound;
  return kExecutionError;
}

TLoadNotesTaker::~TLoadNotesTaker() {
  try {
    IShellServices* shell = ShellServices.Shell;
    for (TRangeView* v : FViews) {
      if (!v || !v->GetRange()) continue;
      int32_t channel = -1;
      for (int32_t i = 0; shell && i < 16 && channel < 0; ++i)
        if (shell->GetRangeView(i) == v) channel = i;
      if (channel < 0) continue;
      std::vector<TMultyRange::TLoadNote>& left = v->GetRange()->LoadNotes;
      for (const TMultyRange::TLoadNote& note : left)
        FInto.push_back({note.Missing ? kFileNameNotFound : kExecutionError,
                         "Channel " + std::to_string(channel + 1) + ", " + note.Text});
      left.clear();  // told once
    }
  } catch (...) {
  }
}

void SayLoadNotes(const TLoadNotes& notes) {
  if (notes.empty() || !ShellServices.Shell) return;
  try {
    ShellServices.Shell->SayLoadNotes(notes);
  } catch (...) {
  }
}
