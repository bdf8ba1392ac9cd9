/*
 * Drives a calibration by hand through two shared objects: the Calibrator module, which holds the
 * kind, ports and switches, and the active channel's store, which holds the measured standards.
 * The dialog keeps no copy of either, so every refresh and layout reads them afresh. A standard
 * button has the module measure while the dialog is hidden, and the following refresh reads the
 * store to update the indicators. Apply turns the stored standards into a correction, while Cancel
 * releases them. A change of kind must run the layout as well as the refresh, because the kind
 * decides which controls are placed.
 */
#include "dialogs/setup/CalDialogUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKitsDM.h"
#include "core/LanguageDM.h"
#include "dialogs/RepeatKeys.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/WindowWaits.h"

OVRA_REGISTER_DIALOG(TCalibrationFrm);

using namespace ovra::platform;

namespace {

// The kinds the type picker offers.
bool OfferedKind(int kind) {
  // Apply computes nothing for a code that fails this test.
  return IsTwoPortCalKind(kind) || kind == kCalRespOpen || kind == kCalRespShort || kind == kCalSOLT1;
}

// The calibration store of the active channel.
TCalibr* ActiveCalibr() {
  // Looked up on each call, not kept, because the active view can change. The result is null
  // without a main window, an active view or a store, and the callers test for that.
  if (!MainFrm) return nullptr;
  TRangeView* v = MainFrm->GetActiveRangeView();
  return v ? v->GetCalibr() : nullptr;
}

int ActiveChannel() { return MainFrm ? MainFrm->ActiveViewIndex : 0; }

// The kit selected for calibrations.
const TCalKit* SelectedKit() {
  if (!CalKitsModule || !CalKitsModule->Kits) return nullptr;
  return CalKitsModule->Kits->ActiveKit();
}

// Gives an empty name when the kit module, the active kit or the standard in that slot is absent.
std::string KitStdName(int slot) {
  const TCalKit* kit = SelectedKit();
  const TCalStd* std = kit ? kit->Std(slot) : nullptr;
  return std ? std->Name : std::string();
}

// The two indices are ports: equal for a standard on one port, different for a thru between two.
// Without a store everything counts as not measured.
bool Measured(const TCalibr* store, int standard, int i, int j) {
  return store && store->IsStandardMeasured(standard, i, j);
}

// An empty rectangle takes the control off the dialog, and a later SetBounds brings it back.
void Hide(QWidget* w) { SetBounds(w, TRect{}); }

}  // namespace

// Must agree with LayoutControls, which fills rows from 6 on and puts the bottom buttons in rows n
// - 1 and n. For the full one-port kind the caption takes row 1, the settings rows 2 to 5, three
// standards rows 6 to 8 and the buttons rows 9 and 10, hence 10. A kind given one more row of
// standards needs a count one higher here, or its last standard would share a row with Port
// Extension.
int TCalibrationFrm::RowCount(int kind) {
  switch (kind) {
    case kCalRespOpen:
    case kCalRespShort: return 9;
    case kCalSOLT1: return 10;
    case kCalRespThru: return 8;
    case kCalF1ST:
    case kCalF2ST: return 11;
    default: return 7;
  }
}

std::string TCalibrationFrm::KindText(int kind) {
  switch (kind) {
    case kCalRespOpen: return TLangModule::Translate("Response Open");
    case kCalRespShort: return TLangModule::Translate("Response Short");
    case kCalSOLT1: return TLangModule::Translate("Full 1-Port Cal");
    case kCalRespThru: return TLangModule::Translate("Response Scalar Thru");
    case kCalF1ST: return TLangModule::Translate("One Path 2-Port + Scalar Thru");
    case kCalF2ST: return TLangModule::Translate("Full 2-Port with Scalar Thru");
    default: return TLangModule::Translate("None");
  }
}

std::string TCalibrationFrm::StandardCaption(const std::string& english, const std::string& kitName) {
  const std::string a = TLangModule::Translate(english);
  const std::string b = kitName.empty() ? std::string() : TLangModule::Translate(kitName);
  // The translated texts are compared, so a kit name that reads the same as the standard in the
  // current language is not shown twice.
  if (a != b) return CaptionPrefix() + a + " [ " + b + " ]";
  return CaptionPrefix() + a;
}

TCalibrationFrm::TCalibrationFrm(QWidget* owner) : TDialogFrame("TCalibrationFrm", owner, TKeys::WithCancel) {
  SetCaption("Calibration");
  // The module keeps an "off" flag while the row shows "on", so both the getter and the setter
  // invert it. Without a module the row reads as on.
  AddToggleRow(
      "Correction", "Correction", [] { return !(Calibrator && Calibrator->CorrectionOff()); },
      [](bool on) {
        if (Calibrator) Calibrator->SetCorrectionOff(!on);
      });
  AddPickerRow("CalKit", "Calibration Kit", {.FormClass = "TCalKitListFrm"}, []() -> std::optional<std::string> {
    const TCalKit* kit = SelectedKit();
    return CaptionPrefix() + (kit ? kit->Label : std::string());
  });
  AddRow("CalType", "Calibration Type", [this] { pnCalTypeMouseDown(); }).Text = [] {
    return std::optional<std::string>(CaptionPrefix() + KindText(Calibrator ? Calibrator->CalType : kCalSOLT1));
  };
  // The port labels are written by RefreshValues ("Port" twice for kind 9).
  AddChoiceRow(
      "ReceiverPort", "Receiver Port", "TSourcePortFrm", [] { return Calibrator ? Calibrator->ReceiverPort : 0; },
      [](int port) {
        if (Calibrator) Calibrator->SetReceiverPort(port);
      },
      []() -> std::optional<std::string> {
        // Ports are counted from 0 in the module and from 1 on the screen: port 0 reads as "1".
        return CaptionPrefix() + std::to_string((Calibrator ? Calibrator->ReceiverPort : 0) + 1);
      });
  AddChoiceRow(
      "SourcePort", "Source Port", "TSourcePortFrm", [] { return Calibrator ? Calibrator->SourcePort : 0; },
      [](int port) {
        if (Calibrator) Calibrator->SetSourcePort(port);
      },
      []() -> std::optional<std::string> {
        return CaptionPrefix() + std::to_string((Calibrator ? Calibrator->SourcePort : 0) + 1);
      });
  AddToggleRow(
      "RetainF1", "Retain F1 for FxST", [] { return Calibrator && Calibrator->RetainF1; },
      [](bool on) {
        if (Calibrator) Calibrator->SetRetainF1(on);
      });
  // The buttons start without a caption because the text depends on the kit, and RefreshValues
  // writes it. The flag tells the handler which port to look up when the button is pressed, so a
  // later change of port needs no new button.
  auto standard = [this](const char* name, int std, bool receiver) {
    return MakeButton(name, "", [this, std, receiver] { btStandardMouseDown(std, receiver); });
  };
  btOpen = standard("btOpen", kStdOpen, false);
  btShort = standard("btShort", kStdShort, false);
  btLoad = standard("btLoad", kStdLoad, false);
  btThru = MakeButton("btThru", "", [this] { btThruMouseDown(); });
  btOpen2 = standard("btOpen2", kStdOpen, true);
  btShort2 = standard("btShort2", kStdShort, true);
  btLoad2 = standard("btLoad2", kStdLoad, true);
  pnOpen = MakeIndicator(this, "pnOpen");
  pnShort = MakeIndicator(this, "pnShort");
  pnLoad = MakeIndicator(this, "pnLoad");
  pnThru = MakeIndicator(this, "pnThru");
  pnOpen2 = MakeIndicator(this, "pnOpen2");
  pnShort2 = MakeIndicator(this, "pnShort2");
  pnLoad2 = MakeIndicator(this, "pnLoad2");
  btPortExtension = MakeButton("btPortExtension", "Port Extension", [this] { btPortExtensionMouseDown(); });
  btAutoCal = MakeButton("btAutoCal", "Autocalibration", [this] { btAutoCalMouseDown(); });
  btCancel = MakeButton("btCancel", "Cancel", [this] { btCancelMouseDown(); });
  btApply = MakeButton("btApply", "Apply", [this] { btApplyMouseDown(); });
  MakeEscapeButton();
  SetModalOnly(true);
  Finish();
}

// Escape, the Cancel key and the control character 3 go through the Cancel handler, so leaving by
// keyboard releases the standards just as the button does. Returning true marks the key as
// handled.
bool TCalibrationFrm::FormKeyDown(int key, const QString& text) {
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3)) || key == Qt::Key_Escape;
  if (cancelKey) {
    btCancelMouseDown();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    btApplyMouseDown();
    return true;
  }
  return false;
}

void TCalibrationFrm::RefreshValues() {
  const int kind = Calibrator ? Calibrator->CalType : kCalSOLT1;
  const int s = Calibrator ? Calibrator->SourcePort : 0;
  const int r = Calibrator ? Calibrator->ReceiverPort : 0;
  // Standard captions: kit slots 0 Short, 1 Open, 2 Load, 3 Thru.
  btOpen->SetCaption(StandardCaption("Open", KitStdName(kSlotOpen)));
  btShort->SetCaption(StandardCaption("Short", KitStdName(kSlotShort)));
  btLoad->SetCaption(StandardCaption("Load", KitStdName(kSlotLoad)));
  btThru->SetCaption(StandardCaption("Thru", KitStdName(kSlotThru)));
  // Both ports are measured with the same kit, so the receiver side takes over the captions set
  // just above; these lines must stay after them.
  btOpen2->SetCaption(btOpen->Caption());
  btShort2->SetCaption(btShort->Caption());
  btLoad2->SetCaption(btLoad->Caption());
  // Indicators.
  const TCalibr* store = ActiveCalibr();
  // The plain controls belong to the source port, those ending in 2 to the receiver port.
  SetIndicator(pnShort, Measured(store, kStdShort, s, s));
  SetIndicator(pnOpen, Measured(store, kStdOpen, s, s));
  SetIndicator(pnLoad, Measured(store, kStdLoad, s, s));
  SetIndicator(pnShort2, Measured(store, kStdShort, r, r));
  SetIndicator(pnOpen2, Measured(store, kStdOpen, r, r));
  SetIndicator(pnLoad2, Measured(store, kStdLoad, r, r));
  // The full two-port kind needs the thru in both directions. With source 0 and receiver 1 the
  // square is set only when (0, 1) and (1, 0) are both measured; the other kinds look at (1, 0)
  // alone, the one direction btThruMouseDown measures for them.
  if (kind == kCalF2ST)
    SetIndicator(pnThru, Measured(store, kStdThru, s, r) && Measured(store, kStdThru, r, s));
  else
    SetIndicator(pnThru, Measured(store, kStdThru, r, s));
  btAutoCal->setEnabled(ECal && ECal->IsConnected());
  // In the full two-port kind the thru is measured both ways, so neither port is only a source or
  // only a receiver.
  const bool ports = kind == kCalF2ST;
  Row("ReceiverPort")->Label->SetCaption(LabelText(ports ? "Port" : "Receiver Port"));
  Row("SourcePort")->Label->SetCaption(LabelText(ports ? "Port" : "Source Port"));
}

void TCalibrationFrm::LayoutControls() {
  const int kind = Calibrator ? Calibrator->CalType : kCalSOLT1;
  const int w = DialogWidth();
  const int n = RowCount(kind);
  SizeRows(w, n);
  PlaceCaption(w);
  PlaceRow("Correction", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("CalKit", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("CalType", GetDialogCellRect(4, w, 1, 1, 0));
  // With a one-port kind the receiver port plays no part, so its row goes and the source port
  // takes the full width.
  if (IsTwoPortCalKind(kind)) {
    PlaceRow("ReceiverPort", GetDialogCellRect(5, w, 1, 2, 0));
    PlaceRow("SourcePort", GetDialogCellRect(5, w, 2, 2, 0));
  } else {
    PlaceRow("ReceiverPort", TRect{});
    PlaceRow("SourcePort", GetDialogCellRect(5, w, 1, 1, 0));
  }
  // Every standard control starts unseen; the kind places its own.
  for (QWidget* c : std::initializer_list<QWidget*>{btOpen, btShort, btLoad, btThru, btOpen2, btShort2, btLoad2, pnOpen,
                                                    pnShort, pnLoad, pnThru, pnOpen2, pnShort2, pnLoad2})
    Hide(c);
  PlaceRow("RetainF1", TRect{});
  auto place = [&](TSoftButton* b, TPanel* square, int row, int column, int columns) {
    SetBounds(b, GetDialogCellRect(row, w, column, columns, 0));
    SetBounds(square, IndicatorRect(row, w, column, columns));
    // The square lies over its button.
    square->raise();
  };
  // Rows 1 to 5 are taken by the caption and the settings. Each case advances the row only with
  // the last control of a line, so a pair sharing a line passes the plain row first and row++
  // second.
  int row = 6;
  switch (kind) {
    case kCalRespOpen:
      place(btOpen, pnOpen, row++, 1, 1);
      place(btLoad, pnLoad, row++, 1, 1);
      break;
    case kCalRespShort:
      place(btShort, pnShort, row++, 1, 1);
      place(btLoad, pnLoad, row++, 1, 1);
      break;
    case kCalSOLT1:
      place(btOpen, pnOpen, row++, 1, 1);
      place(btShort, pnShort, row++, 1, 1);
      place(btLoad, pnLoad, row++, 1, 1);
      break;
    case kCalRespThru: place(btThru, pnThru, row++, 1, 1); break;
    case kCalF1ST:
      place(btOpen, pnOpen, row++, 1, 1);
      place(btShort, pnShort, row++, 1, 1);
      place(btLoad, pnLoad, row++, 1, 1);
      // Retain F1 takes the left half and Thru the right half of the same line, so the row is not
      // advanced here.
      PlaceRow("RetainF1", GetDialogCellRect(row, w, 1, 2, 0));
      place(btThru, pnThru, row++, 2, 2);
      break;
    case kCalF2ST:
      // The receiver port on the left, the source port on the right.
      place(btOpen2, pnOpen2, row, 1, 2);
      place(btOpen, pnOpen, row++, 2, 2);
      place(btShort2, pnShort2, row, 1, 2);
      place(btShort, pnShort, row++, 2, 2);
      place(btLoad2, pnLoad2, row, 1, 2);
      place(btLoad, pnLoad, row++, 2, 2);
      PlaceRow("RetainF1", GetDialogCellRect(row, w, 1, 2, 0));
      place(btThru, pnThru, row++, 2, 2);
      break;
    default: break;
  }
  SetBounds(btPortExtension, GetDialogCellRect(n - 1, w, 1, 2, 0));
  SetBounds(btAutoCal, GetDialogCellRect(n - 1, w, 2, 2, 0));
  SetBounds(btCancel, GetDialogCellRect(n, w, 1, 2, 0));
  SetBounds(btApply, GetDialogCellRect(n, w, 2, 2, 0));
}

void TCalibrationFrm::pnCalTypeMouseDown() {
  // The dialog may be destroyed while the picker is open; the guarded pointer shows that before
  // any member is touched again.
  QPointer<TCalibrationFrm> self(this);
  int kind = Calibrator ? Calibrator->CalType : kCalSOLT1;
  TDialogRequest request;
  request.FormClass = "TCalTypeFrm";
  // The picker writes the chosen code into this local, which lives until OpenChild returns. The
  // module gets it only after Ok, so a cancelled picker changes nothing.
  request.Value = &kind;
  if (OpenChild(request) == mrOk && Calibrator) Calibrator->SetCalType(kind);
  if (!self) return;
  // The rows depend on the kind.
  LayoutControls();
  Refresh();
}

void TCalibrationFrm::btStandardMouseDown(int standard, bool receiverPort) {
  if (!Calibrator) return;
  // The port is fixed at the press and captured by value: the work may run later, when the
  // module's ports could have changed. The channel, by contrast, is looked up when the measurement
  // starts.
  const int p = receiverPort ? Calibrator->ReceiverPort : Calibrator->SourcePort;
  // A wait like every other: pressed while a client waits, it goes on at
  // that wait's passes (platform/qt/WindowWaits.h).
  RunWindowWork([self = QPointer<TCalibrationFrm>(this), standard, p] {
    RunHidden(self.data(), [&] {
      if (Calibrator) Calibrator->Calibrate(ActiveChannel(), standard, p, p, true);
    });
    // The guarded pointer is null if the dialog was destroyed during the measurement, and then
    // nothing is left to show.
    if (self) {
      self->BringToFront();
      self->Refresh();
    }
  });
}

void TCalibrationFrm::btThruMouseDown() {
  if (!Calibrator) return;
  const int s = Calibrator->SourcePort, r = Calibrator->ReceiverPort;
  // A thru joins two different ports, so with equal ports the press does nothing.
  if (r == s) return;
  // Read at the press together with the ports, so that the deferred work measures the directions
  // that belonged to the kind shown then.
  const bool both = Calibrator->CalType == kCalF2ST;
  RunWindowWork([self = QPointer<TCalibrationFrm>(this), s, r, both] {
    RunHidden(self.data(), [&] {
      const int channel = ActiveChannel();
      if (!Calibrator) return;
      if (both) {
        // Both directions; the sweep restarts only after the second.
        Calibrator->Calibrate(channel, kStdThru, r, s, false);
        Calibrator->Calibrate(channel, kStdThru, s, r, true);
      } else {
        Calibrator->Calibrate(channel, kStdThru, r, s, true);
      }
    });
    if (self) {
      self->BringToFront();
      self->Refresh();
    }
  });
}

// Only the last line closes the dialog. Without a module, a store or an offered kind the press has
// no effect, and the standards measured so far are kept.
void TCalibrationFrm::btApplyMouseDown() {
  if (!Calibrator) return;
  TCalibr* store = ActiveCalibr();
  if (!store) return;
  const int kind = Calibrator->CalType, s = Calibrator->SourcePort, r = Calibrator->ReceiverPort;
  if (!OfferedKind(kind)) return;
  // The rule of the remote SAVE: the computation would replace the
  // calibration in force by none and let the standards go, so with one
  // missing (never measured, or measured on a grid that is no longer the
  // store's) Apply changes nothing, says which, and the dialog stays.
  const std::string missing = store->MissingStandardsMessage(r, s, kind);
  if (!missing.empty()) {
    MessageBoxes().ShowMessage(missing, TLangModule::Translate("Calibration"));
    return;
  }
  // Ports go in as receiver, then source, the same order as in the check for missing standards
  // above.
  store->ComputeCorrection(r, s, kind);
  Close(mrOk);
}

void TCalibrationFrm::btCancelMouseDown() {
  if (Calibrator) {
    if (TCalibr* store = ActiveCalibr()) {
      const int kind = Calibrator->CalType, s = Calibrator->SourcePort, r = Calibrator->ReceiverPort;
      if (!IsTwoPortCalKind(kind)) {
        // The one-port kinds show only the source port: the receiver
        // port's standards are not this dialog's to discard.
        store->ReleaseStandardData(s, s);
      } else if (Calibrator->RetainF1 && (kind == kCalF1ST || kind == kCalF2ST)) {
        // Retain F1 keeps the standards measured on each port by itself and drops only the thru
        // pairs. With source 0 and receiver 1, (1, 0) and (0, 1) go while (0, 0) and (1, 1) stay
        // for a later calibration.
        store->ReleaseStandardData(r, s);
        store->ReleaseStandardData(s, r);
      } else {
        // Otherwise a two-port kind gives up all four pairs: each port by itself and the thru in
        // both directions.
        store->ReleaseStandardData(s, s);
        store->ReleaseStandardData(r, r);
        store->ReleaseStandardData(r, s);
        store->ReleaseStandardData(s, r);
      }
    }
  }
  Close(mrCancel);
}

void TCalibrationFrm::btPortExtensionMouseDown() { OpenChild({.FormClass = "TPortExtensionFrm"}); }

void TCalibrationFrm::btAutoCalMouseDown() {
  // Tested again because the button's enabled state dates from the last refresh and the module may
  // have been disconnected since.
  if (!ECal || !ECal->IsConnected()) return;
  int target = 0;
  TDialogRequest request;
  request.FormClass = "TAutoCalFrm";
  request.Value = &target;
  OpenChild(request);
}
