#pragma once
// What a load of a state or a channel slot left out: a fixture network the
// state names whose file is gone or holds no network (TMultyRange::
// LoadNotes). The rest loads; the one who asked for the load is told, and
// nobody else: an SCPI session in its own error queue, an automation call
// as its error, the person at the instrument (a key, a dialog, autosave at
// start) on the status bar and the error output. The load collects its
// notes and its caller decides how to say them. GUI thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TRangeView;

struct TLoadNote {
  // The internal SCPI error number a remote client is told: 256 "File name
  // not found" when the file is not there, 200 "Execution error" when it
  // holds no network.
  int32_t Number = 200;
  // With its channel: "Channel 1, port 1: de-embedding network "..." cannot
  // be read, so de-embedding is off".
  std::string Text;
};
using TLoadNotes = std::vector<TLoadNote>;

// Every note's text, joined with "; " (empty without notes).
std::string JoinLoadNotes(const TLoadNotes& notes);
// The one number for all of them as one error: 256 when a file is missing,
// else 200.
int32_t LoadNotesNumber(const TLoadNotes& notes);

// Takes what the last load of each added channel window left out into the
// caller's notes when it goes, also when the load raised part way: each
// note with its channel (found through the shell services) and its number.
// The windows' own notes are emptied, so that each is told once. A window
// that is not one of the channels gives nothing.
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
// all of them on the status bar (IShellServices::SayLoadNotes); nothing
// without notes or without a main window.
void SayLoadNotes(const TLoadNotes& notes);

// Runs load(notes) and gives what it left out to tell(notes), also when it
// raised (the exception then passes on, after the notes).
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

// A load the person at the instrument asked for: what it left out is said
// (SayLoadNotes).
template <typename Load>
void LoadSayingNotes(Load&& load) {
  LoadTelling(std::forward<Load>(load), [](const TLoadNotes& notes) { SayLoadNotes(notes); });
}
