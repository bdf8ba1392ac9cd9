#include "dialogs/setup/AutoCalDialogUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "core/LanguageDM.h"
#include "platform/qt/WindowWaits.h"

OVRA_REGISTER_DIALOG(TAutoCalFrm);

using namespace ovra::platform;

namespace {

bool Connected() { return ECal && ECal->IsConnected(); }

int ECalKind() { return Calibrator ? Calibrator->ECalType : kCalF2ST; }

bool TwoPortKind() { return ECalKind() > kCalRespThru; }

int ActiveChannel() { return MainFrm ? MainFrm->ActiveViewIndex : 0; }

std::optional<std::string> Text(const std::string& s) { return CaptionPrefix() + s; }

}  // namespace

int TAutoCalFrm::FirstPort() {
  if (!Calibrator) return 0;
  return Calibrator->ECalType == kCalSOLT1 ? Calibrator->ECalSourcePort : Calibrator->ECalReceiverPort;
}

int TAutoCalFrm::SecondPort() { return Calibrator ? Calibrator->ECalSourcePort : 0; }

std::string TAutoCalFrm::OrientationText(int analyzerPort) {
  if (!ECal) return {};
  if (ECal->AutoOrientation) return TLangModule::Translate("AUTO");
  switch (ECal->GetPath(analyzerPort)) {
    case 0: return TLangModule::Translate("Port A");
    case 1: return TLangModule::Translate("Port B");
    case 2: return TLangModule::Translate("Port C");
    case 3: return TLangModule::Translate("Port D");
    default: return {};
  }
}

TAutoCalFrm::TAutoCalFrm(QWidget* owner, int target)
    : TDialogFrame("TAutoCalFrm", owner, TKeys::WithCancel), FTarget(target) {
  SetCaption("Autocalibration");
  AddRow("Module", "AutoCal Module").Text = []() -> std::optional<std::string> {
    if (!ECal) return std::nullopt;
    return Text(ECal->GetModelName() + " No" + ECal->GetSerialNumber());
  };
  AddPickerRow("Characterization", "Characterization", {.FormClass = "TCharTypeFrm"},
               []() -> std::optional<std::string> {
                 if (!ECal) return std::nullopt;
                 return Text(ECal->GetCharacterizationDisplayName(ECal->Characterization));
               });
  AddToggleRow(
      "Termocompensation", "Termocompensation", [] { return ECal && ECal->Termocompensation; },
      [](bool on) {
        if (ECal) ECal->SetTermocompensation(on);
      });
  AddRow("CalType", "Calibration Type", [this] { pnCalTypeMouseDown(); }).Text =
      []() -> std::optional<std::string> {
    switch (ECalKind()) {
      case kCalSOLT1: return Text(TLangModule::Translate("Full 1-Port Cal"));
      case kCalF1ST: return Text(TLangModule::Translate("One Path 2-Port + Scalar Thru"));
      case kCalF2ST: return Text(TLangModule::Translate("Full 2-Port with Scalar Thru"));
      default: return std::nullopt;  // any other value keeps the text
    }
  };
  AddChoiceRow(
      "SourcePort", "Source Port", "TSourcePortFrm", [] { return Calibrator ? Calibrator->ECalSourcePort : 0; },
      [](int port) {
        if (Calibrator) Calibrator->SetECalSourcePort(port);
      },
      [] { return Text(std::to_string((Calibrator ? Calibrator->ECalSourcePort : 0) + 1)); });
  AddChoiceRow(
      "ReceiverPort", "Receiver Port", "TSourcePortFrm", [] { return Calibrator ? Calibrator->ECalReceiverPort : 1; },
      [](int port) {
        if (Calibrator) Calibrator->SetECalReceiverPort(port);
      },
      [] { return Text(std::to_string((Calibrator ? Calibrator->ECalReceiverPort : 1) + 1)); });
  AddRow("OrientationSpt", "Orientation", [this] { OrientationMouseDown(false); }).Text = [] {
    return Text(OrientationText(SecondPort()));
  };
  AddRow("OrientationRpt", "Orientation", [this] { OrientationMouseDown(true); }).Text = [] {
    return Text(OrientationText(Calibrator ? Calibrator->ECalReceiverPort : 1));
  };
  btAutoOrientation =
      MakeButton("btAutoOrientation", "Perform Auto-Orientation", [this] { btAutoOrientationMouseDown(); });
  btCharInfo = MakeButton("btCharInfo", "Characterization Info", [this] { btCharInfoMouseDown(); });
  btConfidence = MakeButton("btConfidence", "Confidence Check", [this] { btConfidenceMouseDown(); });
  MakeCancel();
  btAutoCal = MakeButton("btAutoCal", "Calibrate", [this] { btAutoCalMouseDown(); });
  MakeEscapeButton();
  SetModalOnly(true);
  LayoutControls();
  Refresh();
}

bool TAutoCalFrm::FormKeyDown(int key, const QString& text) {
  if (key == Qt::Key_Escape || key == Qt::Key_Cancel || text == QString(QChar(3))) {
    PressCancel();
    return true;
  }
  // Enter does nothing here.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  return false;
}

void TAutoCalFrm::RefreshValues() {
  // A re-read that finds no module closes the dialog as Cancel would.
  if (!Connected()) Close(mrCancel);
}

void TAutoCalFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("Module", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Characterization", GetDialogCellRect(3, w, 1, 2, 0));
  PlaceRow("Termocompensation", GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("CalType", GetDialogCellRect(4, w, 1, 1, 0));
  if (TwoPortKind()) {
    PlaceRow("ReceiverPort", GetDialogCellRect(5, w, 1, 2, 0));
    PlaceRow("SourcePort", GetDialogCellRect(5, w, 2, 2, 0));
    PlaceRow("OrientationRpt", GetDialogCellRect(6, w, 1, 2, 0));
    PlaceRow("OrientationSpt", GetDialogCellRect(6, w, 2, 2, 0));
  } else {
    PlaceRow("ReceiverPort", TRect{});
    PlaceRow("SourcePort", GetDialogCellRect(5, w, 1, 1, 0));
    PlaceRow("OrientationRpt", TRect{});
    PlaceRow("OrientationSpt", GetDialogCellRect(6, w, 1, 1, 0));
  }
  SetBounds(btAutoOrientation, GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btCharInfo, GetDialogCellRect(8, w, 1, 2, 0));
  SetBounds(btConfidence, GetDialogCellRect(8, w, 2, 2, 0));
  SetBounds(btCancel, GetDialogCellRect(9, w, 1, 2, 0));
  SetBounds(btAutoCal, GetDialogCellRect(9, w, 2, 2, 0));
}

void TAutoCalFrm::pnCalTypeMouseDown() {
  QPointer<TAutoCalFrm> self(this);
  int kind = ECalKind();
  TDialogRequest request;
  request.FormClass = "TECalTypeFrm";
  request.Value = &kind;
  if (OpenChild(request) == mrOk && Calibrator) Calibrator->SetECalType(kind);
  if (!self) return;
  // Rows 5 and 6 depend on the kind.
  LayoutControls();
  Refresh();
}

void TAutoCalFrm::OrientationMouseDown(bool receiver) {
  if (!ECal || !Calibrator) return;
  const int port = receiver ? Calibrator->ECalReceiverPort : Calibrator->ECalSourcePort;
  int selection = ECal->AutoOrientation ? 0 : 1 + ECal->GetPath(port);
  TDialogRequest request;
  request.FormClass = "TOrientListFrm";
  request.Value = &selection;
  QPointer<TAutoCalFrm> self(this);
  if (OpenChild(request) == mrOk && ECal) {
    if (selection == 0) {
      ECal->SetAutoOrientation(true);
    } else if (selection >= 1 && selection <= 4) {
      ECal->SetAutoOrientation(false);
      ECal->SetPath(port, selection - 1);
    }
  }
  if (self) Refresh();
}

void TAutoCalFrm::btAutoCalMouseDown() {
  if (!ECal) return;
  // Disabled for the whole procedure, so that nothing starts twice while
  // the wait form runs messages; enabled again whatever happens. A wait
  // like every other (platform/qt/WindowWaits.h).
  setEnabled(false);
  RunWindowWork([self = QPointer<TAutoCalFrm>(this), target = FTarget != 0] {
    struct TEnable {
      const QPointer<TAutoCalFrm>& form;
      ~TEnable() {
        if (form) form->setEnabled(true);
      }
    } enable{self};
    if (ECal) ECal->Calibrate(ActiveChannel(), FirstPort(), target, SecondPort());
  });
}

void TAutoCalFrm::btAutoOrientationMouseDown() {
  if (!Connected()) return;
  RunWindowWork([] {
    // A map found stays in force: automatic orientation goes off.
    if (Connected() && ECal->AutoOrient(FirstPort(), SecondPort())) ECal->SetAutoOrientation(false);
  });
}

void TAutoCalFrm::btConfidenceMouseDown() {
  if (!Connected()) return;
  RunWindowWork([] {
    if (Connected()) ECal->ConfidenceCheck(ActiveChannel(), FirstPort(), SecondPort());
  });
}

void TAutoCalFrm::btCharInfoMouseDown() { OpenChild({.FormClass = "TCharInfoFrm"}); }
