/*
 * Saves the active channel view into one of four slots of ChannelStore and shows which slots are
 * filled. The four keys share one handler, which takes the slot from the key's Tag and the save
 * type from the main window. Saving and clearing both finish with Refresh, so the indicators and
 * the clear key follow the store.
 */
#include "dialogs/setup/SaveChannelUnit.h"

#include "app/ChannelStoreDM.h"
#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "dialogs/RepeatKeys.h"
#include "dialogs/setup/SaveStateUnit.h"

OVRA_REGISTER_DIALOG(TSaveChannelFrm);

using namespace ovra::platform;

TSaveChannelFrm::TSaveChannelFrm(QWidget* owner) : TDialogFrame("TSaveChannelFrm", owner, TKeys::None) {
  SetModalOnly(true);
  SetCaption("Save Channel");
  AddRow("SaveType", "Save Type", [this] { OpenSaveTypePicker(*this); }).Text = [] { return SaveTypeText(); };
  const char* const letters = "ABCD";
  for (int i = 0; i < 4; ++i) {
    const std::string letter(1, letters[i]);
    // Made without an action because the shared handler set below needs the sender, whose Tag
    // names the slot: key C has Tag 2.
    TSoftButton* key = MakeButton("btState" + letter, "", nullptr);
    key->SetCaption(LabelText("State " + letter));
    key->LeftAligned = true;
    key->Tag = i;
    key->OnMouseDown = [this](TSoftButton* sender) { btStateMouseDown(sender); };
    btState[static_cast<size_t>(i)] = key;
    pnState[static_cast<size_t>(i)] = MakeIndicator(this, "pnState" + letter);
  }
  btClearStates = MakeButton("btClearStates", "Clear States", [this] { btClearStatesMouseDown(); });
  MakeOk();
  Finish();
}

void TSaveChannelFrm::RefreshValues() {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const bool filled = ChannelStore && ChannelStore->HasState(i);
    SetIndicator(pnState[static_cast<size_t>(i)], filled);
    any = any || filled;
  }
  // Clearing is offered only while at least one slot is filled; without a store the slots count as
  // empty.
  btClearStates->setEnabled(any);
}

void TSaveChannelFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 8);
  PlaceCaption(w);
  PlaceRow("SaveType", GetDialogCellRect(2, w, 1, 1, 0));
  for (int i = 0; i < 4; ++i) {
    // Slots A to D take rows 3 to 6, which leaves row 7 for clearing and row 8 for Ok.
    SetBounds(btState[static_cast<size_t>(i)], GetDialogCellRect(3 + i, w, 1, 1, 0));
    SetBounds(pnState[static_cast<size_t>(i)], IndicatorRect(3 + i, w, 1, 1));
    // The square lies over its key.
    pnState[static_cast<size_t>(i)]->raise();
  }
  SetBounds(btClearStates, GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}

void TSaveChannelFrm::btStateMouseDown(TSoftButton* key) {
  if (!key || !ChannelStore || !MainFrm) return;
  if (TRangeView* view = MainFrm->GetActiveRangeView()) ChannelStore->SaveChannel(key->Tag, view, MainFrm->SaveType);
  Refresh();
}

void TSaveChannelFrm::btClearStatesMouseDown() {
  // The handler is public and can be called without a press, so the enabled state is checked here
  // too.
  if (!btClearStates->isEnabled()) return;
  if (ChannelStore) ChannelStore->ClearStates();
  Refresh();
}
