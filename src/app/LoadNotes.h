#pragma once
// What a load of a state or a channel slot left out: a fixture network the
// state names whose file is gone or holds no network (TMultyRange::
// LoadNotes). The rest loads; the one who asked for the load is told, and
// nobody else: an SCPI session in its own error queue, an automation call
// as its error, the person at the instrument (a key, a dialog, autosave at
// start) on the status bar and the error output (SayLoadNotes). The load
// collects its notes and its caller decides how to say them. GUI thread
// only.
#include <cstdint>
#include <utility>
#include <vector>

#include "channel/LoadNote.h"

class TRangeView;

// The one number for all of them as one error: 256 when a file is missing,
// else 200.
int32_t LoadNotesNumber(const TLoadNotes& notes);

// Takes what the last load of each added channel window left out into the
// caller's notes when it goes, also when the load raised part way: each
// note with its channel (found through the shell services). The windows'
// own notes are emptied, so that each is told once. A window that is not
// one of the channels gives nothing.
class TLoadNotesTaker {
 public:
  explicit TLoadNotesTaker(TLoadNotes& into) : FInto(into) {}
  ~TLoadNotesTaker();
  TLoadNotesTaker(const TLoadNotesTaker&) = delete;
  TLoadNotesTaker& operator=(const TLoadNotesTaker&) = delete;
  // A window whose load is about to begin.
  void Add(TRangeView* view) { FViews.push_back(view); }

 private:
  TLoadNotes& FInto;
  std::vector<TRangeView*> FViews;
};

// Says notes to the person at the instrument: each on the error output and
// all of them, joined with "; ", on the main window's status bar; nothing
// without notes or without a main window.
void SayLoadNotes(const TLoadNotes& notes);

// Runs load(notes) and gives what it left out to tell(notes), also when it
// raised (the exception then passes on, after the notes). A load the person
// at the instrument asked for tells with SayLoadNotes.
template <typename Load, typename Tell>
void LoadTelling(Load&& load, Tell&& tell) {
  TLoadNotes notes;
  try {
    std::forward<Load>(load)(notes);
  } catch (...) {
    tell(static_cast<const TLoadNotes&>(notes));
    throw;
  }
  tell(static_cast<const TLoadNotes&>(notes));
}
