#pragma once
// Four in-memory copies of one channel's state, slots "A" to "D" (0..3).
// A slot holds an INI document written by the channel window's state
// writer under the section "Channel", with the save type it was written
// with; it never touches a file and is lost when the program ends.
// GUI thread only.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/AppServices.h"
#include "channel/LoadNote.h"

class TFastIni;
class TRangeView;

class TChannelStore : public IAppNotifier {
 public:
  using TNotifyEvent = std::function<void(void* sender)>;

  TChannelStore();
  ~TChannelStore() override;

  // Stores the window's state into slot index (clamped to 0..3) with the
  // save type; fires OnChange. An exception of the writer passes on (the
  // slot keeps what was written before it).
  void SaveChannel(int index, TRangeView* view, int saveType);
  // "A".."D" in any case; any other text does nothing.
  void SaveChannelByName(const std::string& letter, TRangeView* view, int saveType);
  // Loads slot index (clamped) into the window with the slot's own save
  // type, then brings the sweep up to date and repaints. An empty slot
  // leaves the window alone, and the reason is returned ("channel slot B
  // is empty"); empty when loaded. Fires nothing. A fixture network the
  // slot names whose file is gone (or holds no network) is left out and
  // put into notes, also when the load raised, for the caller to tell
  // whoever asked (a remote client); the rest loads.
  std::string RecallChannel(int index, TRangeView* view, TLoadNotes& notes);
  // "A".."D" in any case; any other text does nothing.
  std::string RecallChannelByName(const std::string& letter, TRangeView* view, TLoadNotes& notes);
  // The same for the person at the instrument (the recall dialog): what it
  // left out is said on the status bar and the error output (SayLoadNotes).
  std::string RecallChannel(int index, TRangeView* view);
  std::string RecallChannelByName(const std::string& letter, TRangeView* view);
  // Empties every slot and fires OnChange.
  void ClearStates();
  bool HasState(int index) const;
  // The slot's document (null when empty or out of range).
  TFastIni* Slot(int index) const;

  void SetOnChange(std::function<void()> handler) override {
    OnChange = handler ? TNotifyEvent([handler](void*) { handler(); }) : TNotifyEvent();
  }
  TNotifyEvent OnChange;

 private:
  static int ClampIndex(int index);
  static int LetterIndex(const std::string& letter);
  std::array<std::unique_ptr<TFastIni>, 4> FSlots;
};

// The one instance (created at start-up); null before and after.
extern TChannelStore* ChannelStore;
