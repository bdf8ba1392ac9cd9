/*
 * Keeps up to four channel setups in memory, each as an ini object that the channel's view writes
 * and reads itself. A slot is null until something is saved to it, and that is what marks it as
 * empty. The save type is stored beside the data, because a recall must load with the same type.
 * Saving and clearing report through OnChange; recalling does not.
 */
#include "app/ChannelStoreDM.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/LoadNotes.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"

TChannelStore* ChannelStore = nullptr;

namespace {
const char* const kSection = "Channel";
}

TChannelStore::TChannelStore() = default;
TChannelStore::~TChannelStore() = default;

// Out-of-range indexes go to the nearest slot: -1 becomes 0 and 7 becomes 3.
int TChannelStore::ClampIndex(int index) { return std::clamp(index, 0, 3); }

// Accepts one letter in either case: "c" gives 2, while an empty text, "AB" or "E" gives -1.
int TChannelStore::LetterIndex(const std::string& letter) {
  if (letter.size() != 1) return -1;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  return c >= 'A' && c <= 'D' ? c - 'A' : -1;
}

void TChannelStore::SaveChannel(int index, TRangeView* view, int saveType) {
  auto& slot = FSlots[static_cast<size_t>(ClampIndex(index))];
  // A used slot is emptied and reused, so that nothing of the earlier setup remains and pointers
  // from Slot stay valid.
  if (slot) {
    std::vector<std::string> sections;
    slot->ReadSections(sections);
    for (const auto& s : sections) slot->EraseSection(s);
    slot->Clear();
  } else {
    slot = std::make_unique<TFastIni>("");
  }
  slot->WriteInteger(kSection, "SaveType", saveType);
  // Without a view the slot still holds its save type and so counts as filled.
  if (view) view->SaveToIni(slot.get(), kSection, saveType);
  if (OnChange) OnChange(this);
}

void TChannelStore::SaveChannelByName(const std::string& letter, TRangeView* view, int saveType) {
  const int i = LetterIndex(letter);
  if (i >= 0) SaveChannel(i, view, saveType);
}

// Returns the reason for a refusal, or an empty text. A null view also gives an empty text, though
// nothing is loaded; an empty slot is reported before the view is looked at.
std::string TChannelStore::RecallChannel(int index, TRangeView* view, TLoadNotes& notes) {
  const int i = ClampIndex(index);
  TFastIni* slot = FSlots[static_cast<size_t>(i)].get();
  if (!slot) return "channel slot " + std::string(1, static_cast<char>('A' + i)) + " is empty";
  if (!view) return {};
  const int saveType = slot->ReadInteger(kSection, "SaveType", 0);
  // What the load left out (a fixture file gone since the channel was
  // stored) goes to the caller once it is over, also when it raised.
  TLoadNotesTaker taken(notes);
  taken.Add(view);
  view->LoadFromIni(slot, kSection, saveType);
  // The rebuild follows the load and precedes the repaint, so the view is drawn from the recalled
  // settings.
  view->RebuildAfterRangeChange();
  view->RequestRepaint();
  return {};
}

// An unknown letter loads nothing and returns an empty text, the same answer as a successful
// recall.
std::string TChannelStore::RecallChannelByName(const std::string& letter, TRangeView* view, TLoadNotes& notes) {
  const int i = LetterIndex(letter);
  return i >= 0 ? RecallChannel(i, view, notes) : std::string();
}

std::string TChannelStore::RecallChannel(int index, TRangeView* view) {
  std::string refusal;
  // The refusal leaves the closure through the captured variable.
  LoadTelling([&](TLoadNotes& notes) { refusal = RecallChannel(index, view, notes); }, SayLoadNotes);
  return refusal;
}

std::string TChannelStore::RecallChannelByName(const std::string& letter, TRangeView* view) {
  std::string refusal;
  LoadTelling([&](TLoadNotes& notes) { refusal = RecallChannelByName(letter, view, notes); }, SayLoadNotes);
  return refusal;
}

// Frees the slots, so pointers obtained from Slot are no longer valid afterwards.
void TChannelStore::ClearStates() {
  for (auto& s : FSlots) s.reset();
  if (OnChange) OnChange(this);
}

// Does not clamp as saving does: index 7 answers false here, while SaveChannel would write slot 3.
bool TChannelStore::HasState(int index) const {
  return index >= 0 && index < 4 && FSlots[static_cast<size_t>(index)] != nullptr;
}

// The store keeps ownership; null means an empty slot or an index outside 0 to 3.
TFastIni* TChannelStore::Slot(int index) const {
  return index >= 0 && index < 4 ? FSlots[static_cast<size_t>(index)].get() : nullptr;
}
