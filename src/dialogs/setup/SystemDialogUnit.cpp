/*
 * Lets the user read and change instrument-wide state held by the scanner, the calibrator and the
 * main window. The constructor creates the rows for every model, and LayoutControls hides those
 * the current model lacks. Row texts come from functions that read the live objects, so the dialog
 * keeps no copy of the values. A change of ripple avoidance, standby or power source also stops
 * the sweep, and all but entering standby get it going again. Sub-dialogs are opened by class name
 * through RunChild.
 */
#include "dialogs/setup/SystemDialogUnit.h"

#include <QEvent>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

OVRA_REGISTER_DIALOG(TSystemFrm);

using namespace engine_texts;
using namespace ovra::platform;

namespace {

// Indexed by the scanner's FReferenceSource, so the order is fixed: 0 shows Internal and 2 shows
// Linked. The power list is indexed by FPowerSourceMode in the same way, and
// pnPowerSourceMouseDown uses its numbers 1 and 2.
const std::vector<std::string> kReferenceSources = {"Internal", "External", "Linked"};
const std::vector<std::string> kPowerSources = {"Error", "External", "USB Type-C"};

// The scanner's settle time after standby changes, and after a power
// source change on the analyzers that switch their supply.
constexpr uint32_t kStandbyWaitMs = 700;
constexpr uint32_t kPowerSourceWaitMs = 1000;

// Appends to its own copy of the text: "Internal" with the lock "X" becomes "Internal [X]".
std::string WithLock(std::string text, bool locked, const std::string& lock) {
  if (locked) text += " [" + lock + "]";
  return text;
}

}  // namespace

bool TSystemFrm::HasAvoidRipple(int m) { return m >= 0 && m <= 3; }
// Reference Out shares the row of Reference Source, so its models must stay a subset of these.
// Models 5 to 9 have both, 1 and 3 only the source.
bool TSystemFrm::HasReferenceSource(int m) { return m == 1 || m == 3 || (m >= 5 && m <= 9); }
bool TSystemFrm::HasReferenceOut(int m) { return m >= 5 && m <= 9; }
bool TSystemFrm::HasPowerSource(int m) { return m == 8 || m == 9; }
// Must agree with LayoutControls, which puts the Ok button on this row number. Only the reference
// row changes the count, because ripple avoidance and the power source share rows that every model
// has.
int TSystemFrm::RowCount(int m) { return HasReferenceSource(m) ? 9 : 8; }

TSystemFrm::TSystemFrm(QWidget* owner) : TDialogFrame("TSystemFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("System");
  // The calibrator stores an off flag, so the value is negated; without a calibrator the row reads
  // off. The handler ignores the bool it is given and flips the calibrator's own flag.
  AddToggleRow(
      "FactoryOff", "System Correction", [] { return Calibrator && !Calibrator->SystemCorrectionOff(); },
      [this](bool) { pnFactoryOffMouseDown(); });
  AddRow("AvoidRipple", "Avoid Ripple", [this] { pnAvoidRippleMouseDown(); }).Text = [] {
    const TScanner* s = Scanner();
    return std::optional<std::string>(OnOffText(s && !s->GetBypassRipple()));
  };
  AddRow("RefSource", "Reference Source", [this] { pnRefSourceMouseDown(); }).Text =
      []() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    std::optional<std::string> text = ValueText(kReferenceSources, s->FReferenceSource);
    if (!text) return std::nullopt;
    std::string lock;
    const bool locked = s->IsReferenceSourceLocked(lock);
    return WithLock(*text, locked, lock);
  };
  AddRow("RefOut", "Reference Out", [this] { pnRefOutMouseDown(); }).Text = []() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    std::string lock;
    const bool locked = s->IsReferenceOutLocked(lock);
    return WithLock(OnOffText(s->FReferenceOutEnable), locked, lock);
  };
  AddRow("Model", "Analyzer Model", [this] { pnModelMouseDown(); }).Text = []() -> std::optional<std::string> {
    if (!Device || Device->ModelIndex < 0 || Device->ModelIndex >= 10) return std::nullopt;
    return CaptionPrefix() + Device->GetModelName();
  };
  AddRow("StandbyMode", "Standby Mode", [this] { pnStandbyModeMouseDown(); }).Text = [] {
    const TScanner* s = Scanner();
    return std::optional<std::string>(OnOffText(s && s->FStandby));
  };
  AddRow("PowerSource", "Power Source", [this] { pnPowerSourceMouseDown(); }).Text =
      []() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    return ValueText(kPowerSources, s->FPowerSourceMode);
  };
  btAbout = MakeButton("btAbout", "About", [this] { btAboutMouseDown(); });
  btPreset = MakeButton("btPreset", "Preset", [this] { btPresetMouseDown(); });
  btNetworkSetup = MakeButton("btNetworkSetup", "Network Setup", [this] { btNetworkSetupMouseDown(); });
  btPlugins = MakeButton("btPlugins", "Plugins", [this] { btPluginsMouseDown(); });
  btPlugins->setEnabled(MainFrm && MainFrm->IsAutomationServerRegistered());
  btExit = MakeButton("btExit", "Program Exit", [this] { btExitMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

// Nothing to write here, since each row was given a function that supplies its text.
void TSystemFrm::RefreshValues() {}

// Rows from the top; the rows a model lacks are hidden and those below
// move up.
void TSystemFrm::LayoutControls() {
  const int m = ModelIndex();
  const int w = DialogWidth();
  SizeRows(w, RowCount(m));
  PlaceCaption(w);
  auto show = [this](const std::string& name, bool on, TRect cell) {
    TValueRow* r = Row(name);
    r->Label->setVisible(on);
    r->Value->setVisible(on);
    PlaceRow(name, on ? cell : TRect{});
  };
  // Row 1 holds the caption. On model 8 the reference pair takes row 3, the model 4, standby and
  // power source 5, the buttons 6 to 8 and Ok 9. Model 0 has no reference row, so everything from
  // the model down sits one row higher and Ok lands on 8.
  int row = 2;
  const bool ripple = HasAvoidRipple(m);
  show("FactoryOff", true, GetDialogCellRect(row, w, 1, ripple ? 2 : 1, 0));
  show("AvoidRipple", ripple, GetDialogCellRect(row, w, 2, 2, 0));
  ++row;
  const bool refSource = HasReferenceSource(m);
  const bool refOut = HasReferenceOut(m);
  show("RefSource", refSource, GetDialogCellRect(row, w, 1, refOut ? 2 : 1, 0));
  show("RefOut", refOut, GetDialogCellRect(row, w, 2, 2, 0));
  if (refSource) ++row;
  show("Model", true, GetDialogCellRect(row++, w, 1, 1, 0));
  const bool power = HasPowerSource(m);
  show("StandbyMode", true, GetDialogCellRect(row, w, 1, power ? 2 : 1, 0));
  show("PowerSource", power, GetDialogCellRect(row, w, 2, 2, 0));
  ++row;
  SetBounds(btAbout, GetDialogCellRect(row, w, 1, 2, 0));
  SetBounds(btPreset, GetDialogCellRect(row++, w, 2, 2, 0));
  SetBounds(btNetworkSetup, GetDialogCellRect(row, w, 1, 2, 0));
  SetBounds(btPlugins, GetDialogCellRect(row++, w, 2, 2, 0));
  SetBounds(btExit, GetDialogCellRect(row++, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(row, w, 1, 1, 0));
}

void TSystemFrm::pnFactoryOffMouseDown() {
  if (Calibrator) Calibrator->SetSystemCorrectionOff(!Calibrator->SystemCorrectionOff());
}

// The sweep restarts from the first channel.
void TSystemFrm::pnAvoidRippleMouseDown() {
  if (TScanner* s = Scanner()) {
    s->SetBypassRipple(!s->GetBypassRipple());
    s->StopSweep();
    s->ResetRanges();
    s->PrepareScanItem(0);
    s->StartSweep(0);
  }
  Refresh();
}

void TSystemFrm::pnRefSourceMouseDown() {
  TScanner* s = Scanner();
  std::string lock;
  if (!s || s->IsReferenceSourceLocked(lock)) return;
  RunChild("TClockSourceListFrm");
}

void TSystemFrm::pnRefOutMouseDown() {
  TScanner* s = Scanner();
  std::string lock;
  if (!s || s->IsReferenceOutLocked(lock)) return;
  s->SetReferenceOutEnable(!s->FReferenceOutEnable);
  Refresh();
}

// A model change in the selector restarts the program by itself.
void TSystemFrm::pnModelMouseDown() { RunChild("TSelectorFrm", this); }

// Leaving standby from Hold takes one single sweep; otherwise the sweep
// restarts at the first channel. Entering standby leaves it stopped.
void TSystemFrm::pnStandbyModeMouseDown() {
  TScanner* s = Scanner();
  if (!s) return;
  // The sweep stops before standby changes in either direction, and the wait comes before any
  // restart, so no sweep is started while the device settles.
  s->StopSweep();
  if (s->FStandby) {
    s->SetStandby(false);
    s->WaitDevice(kStandbyWaitMs, 0);
    if (s->FTriggerMode == 0) {
      s->SetTriggerMode(1);
    } else {
      s->PrepareScanItem(0);
      s->StartSweep(0);
    }
  } else {
    s->SetStandby(true);
    s->WaitDevice(kStandbyWaitMs, 0);
  }
  Refresh();
}

// USB Type-C only where the analyzer reports it possible (or on the
// Hollin's second version); External only where the analyzer reports that.
void TSystemFrm::pnPowerSourceMouseDown() {
  TScanner* s = Scanner();
  if (!s) return;
  const uint8_t caps = s->GetPowerSourceStatus(0);
  const int current = s->FPowerSourceMode;
  int next = current;
  // The value 2 in caps permits mode 2 and the value 1 permits mode 1. With caps 3, mode 1 goes to
  // 2 and mode 2 goes to 1; with caps 2, mode 2 stays. Model 8 may go to mode 2 whatever caps
  // holds, but going back to 1 still needs its bit. Mode 0 can be left but is never chosen.
  if ((current == 0 || current == 1) && ((caps & 2) != 0 || ModelIndex() == 8)) next = 2;
  else if (current == 2 && (caps & 1) != 0) next = 1;
  // With no permitted target the sweep is left alone and only the display is refreshed.
  if (next != current) {
    s->StopSweep();
    s->SetPowerSource(next);
    if (ModelIndex() == 8 || ModelIndex() == 9) s->WaitDevice(kPowerSourceWaitMs, 0);
    s->PrepareScanItem(0);
    s->StartSweep(0);
  }
  Refresh();
}

void TSystemFrm::btAboutMouseDown() { RunChild("TAboutFrm"); }

void TSystemFrm::btPresetMouseDown() {
  if (MainFrm) MainFrm->Preset();
  Refresh();
  LayoutControls();
  update();
}

void TSystemFrm::btNetworkSetupMouseDown() { RunChild("TNetworkFrm"); }

// The automation server may have been unregistered since the dialog
// opened: asked again.
void TSystemFrm::btPluginsMouseDown() {
  if (!btPlugins->isEnabled()) return;
  if (!MainFrm || !MainFrm->IsAutomationServerRegistered()) return;
  RunChild("TPluginsFrm");
}

void TSystemFrm::btExitMouseDown() { Close(mrAbort); }

void TSystemFrm::RunChild(const std::string& formClass, QWidget* owner) {
  OpenChild({.FormClass = formClass, .Owner = owner});
}

// The visibility check ends a possible loop: showing the window can cause another activation
// change, which comes back here through changeEvent and returns at once.
void TSystemFrm::FormActivate() {
  if (isVisible()) return;
  show();
  BringToFront();
}

void TSystemFrm::changeEvent(QEvent* event) {
  // Qt sends ActivationChange on losing activation as well as on gaining it; isActiveWindow picks
  // out the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  TDialogFrame::changeEvent(event);
}
