#include "dialogs/analysis/PluginsDialogUnit.h"

#include "app/DialogFactory.h"
#include "app/PluginsDM.h"

OVRA_REGISTER_DIALOG(TPluginsFrm);

using namespace ovra::platform;

TPluginsFrm::TPluginsFrm(QWidget* owner) : TDialogFrame("TPluginsFrm", owner, TKeys::OkOnly) {
  HandlesRefresh = false;
  SetCaption("Plugins");
  for (int k = 0; k < kButtons; ++k) {
    TSoftButton* b = MakeButton("bt" + std::to_string(k + 1), "...");
    b->Tag = k;
    b->OnMouseDown = [this](TSoftButton* sender) { btPluginMouseDown(sender); };
    btPlugin[static_cast<size_t>(k)] = b;
  }
  btEditLabels = MakeButton("btEditLabels", "Edit Button Labels", [this] { btEditLabelsMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

// Button k shows the label of plugin k - 1; plugins past the seventh have
// no button.
void TPluginsFrm::RefreshValues() {
  const TPlugins* plugins = GetPlugins();
  const int count = plugins ? plugins->GetCount() : 0;
  for (int k = 0; k < kButtons; ++k)
    btPlugin[static_cast<size_t>(k)]->SetCaption(k < count ? plugins->GetCaption(k) : std::string("..."));
}

void TPluginsFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 10);
  PlaceCaption(w);
  for (int k = 0; k < kButtons; ++k) SetBounds(btPlugin[static_cast<size_t>(k)], GetDialogCellRect(k + 2, w, 1, 1, 0));
  SetBounds(btEditLabels, GetDialogCellRect(9, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(10, w, 1, 1, 0));
}

// The module does nothing for an index without a plugin; the dialog stays
// open.
void TPluginsFrm::btPluginMouseDown(TSoftButton* sender) {
  if (TPlugins* plugins = GetPlugins()) plugins->Launch(sender->Tag);
}

// The labels editor runs while this dialog is hidden; the captions are
// read again afterwards.
void TPluginsFrm::btEditLabelsMouseDown() { OpenChild({.FormClass = "TPluginEditFrm"}); }
