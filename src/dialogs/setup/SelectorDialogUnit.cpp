#include "dialogs/setup/SelectorDialogUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "dialogs/RepeatKeys.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/MessageBoxes.h"

OVRA_REGISTER_DIALOG(TSelectorFrm);

using namespace ovra::platform;

namespace {

constexpr int kAutodetectTag = 99;
constexpr TColor kChosenColor = 8454016;  // RGB (128, 255, 128)
constexpr TColor kOtherColor = 12632256;  // RGB (192, 192, 192)

}  // namespace

TSelectorFrm::TSelectorFrm(QWidget* owner) : TDialogFrame("TSelectorFrm", owner, TKeys::OkOnly) {
  SetCaption("Analyzer Model");
  auto model = [this](const char* name, const std::string& caption, int tag, TPanel*& indicator) {
    TSoftButton* b = MakeButton(name, "");
    b->SetCaption(caption);
    b->Tag = tag;
    b->OnMouseDown = [this](TSoftButton* sender) { btModelMouseDown(sender); };
    indicator = MakeIndicator(this, std::string("pn") + (name + 2));
    indicator->Tag = tag == kAutodetectTag ? kAutodetectTag : 100 + tag;
    return b;
  };
  btAutodetect = model("btAutodetect", LabelText("Autodetect"), kAutodetectTag, pnAutodetect);
  btArvel = model("btArvel", " Arvel", 0, pnArvel);
  btCorvat = model("btCorvat", " Corvat", 1, pnCorvat);
  btEstrel = model("btEstrel", " Estrel", 3, pnEstrel);
  btBrenn = model("btBrenn", " Brenn", 4, pnBrenn);
  TValueRow& extended = AddRow("Extended", "Extended", [this] { pnExtendedMouseDown(); });
  extended.Text = [] { return std::optional<std::string>(OnOffText(Device && Device->ModelIndex == 3)); };
  MakeOk();
  Finish();
}

std::vector<TPanel*> TSelectorFrm::Indicators() const {
  std::vector<TPanel*> panels;
  // The panels carry no meta-object of their own: cast each widget.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* p = dynamic_cast<TPanel*>(w); p && p->Tag > 98) panels.push_back(p);
  return panels;
}

// With automatic detection on only Autodetect is lit; otherwise the
// family of the configured model (no button lights for a Fenno).
void TSelectorFrm::RefreshValues() {
  int chosen = -1;
  if (Device) chosen = Device->AutoDetect ? kAutodetectTag : 100 + Device->GetHardwareFamily();
  for (TPanel* p : Indicators()) p->SetColor(p->Tag == chosen ? kChosenColor : kOtherColor);
}

void TSelectorFrm::LayoutControls() {
  const int w = 2 * HWidth(12) + 2 * Gap();
  SizeRows(w, 7);
  PlaceCaption(w);
  struct TCell {
    TSoftButton* Button;
    TPanel* Indicator;
    int Row, Column, Columns;
  };
  for (const TCell& c : {TCell{btAutodetect, pnAutodetect, 2, 1, 1}, TCell{btArvel, pnArvel, 3, 1, 1},
                         TCell{btCorvat, pnCorvat, 4, 1, 2}, TCell{btBrenn, pnBrenn, 5, 1, 1},
                         TCell{btEstrel, pnEstrel, 6, 1, 1}}) {
    SetBounds(c.Button, GetDialogCellRect(c.Row, w, c.Column, c.Columns, 0));
    SetBounds(c.Indicator, IndicatorRect(c.Row, w, c.Column, c.Columns));
    c.Indicator->raise();
  }
  PlaceRow("Extended", GetDialogCellRect(4, w, 2, 2, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

void TSelectorFrm::btModelMouseDown(TSoftButton* sender) {
  if (!Device) return;
  const int tag = sender->Tag;
  if (tag == kAutodetectTag) {
    Device->SetAutoDetect(true);
  } else if (tag != Device->GetHardwareFamily()) {
    ChangeModel([tag] { Device->SelectModel(tag); });
  }
  if (ModalResult() == mrNone) Refresh();
}

// Switches between the two models of one family: the Dalmir goes back to
// the Corvat, every other model becomes a Dalmir.
void TSelectorFrm::pnExtendedMouseDown() {
  if (!Device) return;
  const int target = Device->ModelIndex == 3 ? 1 : 3;
  ChangeModel([target] { Device->SetModel(target); });
}

void TSelectorFrm::ChangeModel(const std::function<void()>& modelStep) {
  TScanner* s = engine_texts::Scanner();
  // The new instance must be able to open the analyzers.
  if (s) s->DisconnectAll();
  const bool started = MainFrm && MainFrm->Restart ? MainFrm->Restart() : false;
  if (!started) {
    MessageBoxes().ShowMessage(TLangModule::Translate("Restarting Fail"), TLangModule::Translate("Error!"));
    // Nothing changed: the analyzers are connected again so that measuring
    // goes on.
    if (s) s->ConnectNext();
    Refresh();
    return;
  }
  Device->SetAutoDetect(false);
  // A different model index is written to the settings at once.
  modelStep();
  Device->SaveSetup();
  if (CloseForRestart) {
    CloseForRestart();
  } else if (MainFrm) {
    MainFrm->CloseForRestart();
  }
  Close(mrAbort);
}
