#include "dialogs/analysis/RecallChannelUnit.h"

#include "app/ChannelStoreDM.h"
#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/RepeatKeys.h"

OVRA_REGISTER_DIALOG(TRecallChannelFrm);

using namespace ovra::platform;

TRecallChannelFrm::TRecallChannelFrm(QWidget* owner) : TDialogFrame("TRecallChannelFrm", owner, TKeys::None) {
  SetCaption("Recall Channel");
  for (int i = 0; i < 4; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    TSoftButton* b = MakeButton("btState" + letter, "State " + letter);
    b->Tag = i;
    b->OnMouseDown = [this](TSoftButton* sender) { btStateAMouseDown(sender); };
    btState[static_cast<size_t>(i)] = b;
    // Made after its key, so it lies on top of the key's right end.
    pnState[static_cast<size_t>(i)] = MakeIndicator(this, "pnState" + letter);
  }
  btOk = MakeButton("btOk", "Cancel", [this] { Close(mrOk); });
  SetModalOnly(true);
  Finish();
}

void TRecallChannelFrm::RefreshValues() {
  for (size_t i = 0; i < 4; ++i) {
    const bool held = ChannelStore && ChannelStore->HasState(static_cast<int>(i));
    SetIndicator(pnState[i], held);
    btState[i]->setEnabled(held);
  }
}

void TRecallChannelFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 6);
  PlaceCaption(w);
  for (int i = 0; i < 4; ++i) {
    SetBounds(btState[static_cast<size_t>(i)], GetDialogCellRect(i + 2, w, 1, 1, 0));
    SetBounds(pnState[static_cast<size_t>(i)], IndicatorRect(i + 2, w, 1, 1));
  }
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}

void TRecallChannelFrm::btStateAMouseDown(TSoftButton* sender) {
  if (!sender || !ChannelStore || !MainFrm) return;
  // The key may be pressed by other means than the mouse: an empty slot
  // is refused by the store, and its reason shown.
  if (TRangeView* view = MainFrm->GetActiveRangeView()) SayReason(ChannelStore->RecallChannel(sender->Tag, view));
  Refresh();
}
