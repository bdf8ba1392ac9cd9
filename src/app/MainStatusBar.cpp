// The main window's handlers of the measurement engine's events and its
// status bar.
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <algorithm>
#include <optional>
#include <QLocale>
#include <QPainter>

#include "app/MainForm.h"
#include "app/ProgramMain.h"
#include "app/StatusMessagePanel.h"
#include "calibration/CalibratorDM.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerMeter.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Panels.h"

using ovra::platform::TLabelPanel;

namespace {

// Red goes in the lowest byte, then green, then blue, so Rgb(176, 111, 104) is 0x686FB0. The parts
// are not masked, so each one has to lie in 0..255 or it spills into the next byte.
constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}
constexpr uint32_t kWarning = Rgb(176, 111, 104);
constexpr uint32_t kNeutral = Rgb(128, 128, 128);
constexpr uint32_t kUsbSync = Rgb(182, 182, 40);
constexpr uint32_t kMemGreen = Rgb(114, 179, 102);
constexpr uint32_t kMemYellow = Rgb(190, 192, 101);
constexpr uint32_t kMemRed = Rgb(255, 0, 0);
constexpr uint64_t kMiB = 1024 * 1024;

const std::string& Tr(const std::string& s) { return TLangModule::Translate(s); }

// The temperature unit: a degree sign and the Cyrillic capital Es.
const char* const kCelsius = "\u00B0\u0421";
// What the scanner answers while no connected analyzer has reported a
// temperature (or none is connected); it is no reading.
constexpr double kNoTemperature = -100.0;
// Shown for the value while there is none: a dash before the unit.
const char* const kNoValue = "\u2014";

// An absent reading still gives a text with the unit in it, so the panel remains clickable for
// changing the unit. Fahrenheit is computed as c * 9 * 0.2 + 32: 25 gives 45 + 32 = 77.
std::string TemperatureText(bool celsius, std::optional<double> c) {
  const char* unit = celsius ? kCelsius : "\u00B0" "F";
  if (!c) return std::string(" ") + kNoValue + " " + unit;
  return FormatValueWithUnit(4, unit, celsius ? *c : *c * 9 * 0.2 + 32);
}

// Counts over every slot, not only the configured ones, and gives 0 for a null scanner, so callers
// need no check of their own.
int ConnectedSlots(TScanner* s) {
  int n = 0;
  if (s)
    for (int i = 0; i < kScannerSlots; ++i) n += s->IsDeviceConnected(i);
  return n;
}

}  // namespace

std::string StatusDateText() {
  // The clock is read once for both parts, so the date and the time cannot come from different
  // sides of midnight. The date follows the system's short format; the time is in 24-hour form
  // whatever the locale.
  const QDateTime now = QDateTime::currentDateTime();
  return (QLocale::system().toString(now.date(), QLocale::ShortFormat) + " " + now.toString("hh:mm")).toStdString();
}

// Insufficient power overrides FReady without changing it. UpdateStatusBar relies on that: it
// tests the power inside its FReady branch and shows "Power Supply" instead of a "Not Ready"
// count.
bool TMainFrm::IsReady() const {
  TScanner* s = GetScanner();
  if (s && s->IsPowerInsufficient()) return false;
  return FReady;
}

// FReady is raised before OnReadyChange runs, so a listener that asks sees the new state.
// UpdateStatusBar then derives FReady again from AllDevicesConnected and may lower it.
void TMainFrm::ScannerConnected() {
  FReady = true;
  if (OnReadyChange) OnReadyChange(this);
  UpdateStatusBar();
  UpdateCaption();
  TScanner* s = GetScanner();
  if (!s) return;
  // Mode 0 is the hold state, so nothing is swept after connecting. In other modes the scan list
  // is built and the sweep time reset before item 0 is prepared and started.
  if (s->FTriggerMode == 0) {
    s->StopSweep();
  } else {
    s->BuildScanList();
    s->ResetSweepTime();
    s->PrepareScanItem(0);
    s->StartSweep(0);
  }
}

// FReady falls before the listeners are told; UpdateStatusBar then works it out afresh from the
// scanner and counts what is missing.
void TMainFrm::ScannerDisconnected() {
  FReady = false;
  if (OnReadyChange) OnReadyChange(this);
  UpdateStatusBar();
}

// How many presses of Remove Last (DEV:REML) leave only port 1, with no
// serial number remembered for it: each press above one port drops the last
// port and forgets its analyzer; at one port it forgets that port's analyzer
// and keeps the port; further presses change nothing.
static int RemoveLastPresses() {
  if (!Device) return 0;
  // Three analyzers with a serial number remembered for port 1 give 2 + 1 = 3 presses; one
  // analyzer without a serial number gives 0. The clamp treats a count of 0 as one port, so the
  // result is not negative.
  return std::clamp(Device->AnalyzerCount, 1, kScannerSlots) - 1 + (Device->GetAnalyzerSerial(0) != 0 ? 1 : 0);
}

static std::string Times(int n) { return n == 1 ? std::string("once") : std::to_string(n) + " times"; }

// Keeps the report in two lengths, the full one and the brief one, because HideStatusMessage
// brings both back after a passing message. An empty text from the scanner, or no scanner,
// withdraws the report.
void TMainFrm::ScannerMissingAnalyzers() {
  TScanner* s = GetScanner();
  const std::string text = s ? s->MissingAnalyzersText() : std::string();
  if (text.empty()) {
    // Everything configured is there: the report goes unless another
    // message has replaced it.
    const bool shown = !FMissingAnalyzers.empty() && FMessagePanel->Message() == FMissingAnalyzers;
    // Cleared only after the comparison above, which needs the old text. Once it is empty,
    // HideStatusMessage has no report to put back.
    FMissingAnalyzers.clear();
    FMissingAnalyzersBrief.clear();
    if (shown) HideStatusMessage();
    return;
  }
  // The panel says what to do as well, in the words of the Devices dialog,
  // which shows port 1 as long as any port is configured; the error output
  // adds the remote commands and the settings file. It paints one line,
  // which analyzers are not attached or not taken; the whole report, what
  // to do included, is its tooltip.
  const std::string take = Tr(
      "To use other analyzers than the configured ones: in the Devices dialog, press Remove Last until only port 1 "
      "is left and its serial number reads 00000000, then Add Next once for each analyzer");
  FMissingAnalyzers = text + " " + take + ".";
  FMissingAnalyzersBrief = text;
  ShowStatusMessage(FMissingAnalyzers, FMissingAnalyzersBrief);
  // With no window on the screen the panel cannot be read, so the report also goes to the error
  // output, with the remote commands counted for the present configuration.
  if (!ProgramWindowOnScreen()) {
    const int presses = RemoveLastPresses();
    const std::string remote =
        presses > 0 ? "DEV:REML " + Times(presses) + ", then DEV:ADDN once for each analyzer"
                    : std::string("DEV:ADDN once for each analyzer");
    ovra::platform::ConsoleMessageBoxes().ShowError(
        text + " " + take + " (remotely: " + remote +
        "); or delete the AnalyzerSerial keys of [Common] in System/Setup.dat while the program is not running.");
  }
}

void TMainFrm::ScannerLoading() {
  TLabelPanel* ready = Panel("pnReady");
  ready->SetCaption(Tr("Loading"));
  ready->SetColor(kWarning);
  Panel("pnTrigger")->SetVisible(false);
  ArrangeStatusBar();
}

// Trigger mode 2 goes straight on with the next sweep, after the automatic reference adjustment
// has had its turn between the two. Any other mode ends in mode 0 after this one sweep.
void TMainFrm::SweepCompleted() {
  if (FShuttingDown) return;
  TScanner* s = GetScanner();
  if (!s) return;
  if (s->FTriggerMode == 2) {
    s->CheckAutoRefAdjust();
    s->PrepareScanItem(0);
    s->StartSweep(0);
  } else {
    s->SetTriggerMode(0);
  }
  const double t = s->GetSweepTime();
  // Below one second the time is shown in milliseconds: 0.25 gives 250 ms, while exactly 1.0 is
  // shown in seconds. The sweep position in the visible views needs more than one second, so 1.0
  // does not turn it on.
  Panel("pnSweepTime")->SetCaption(t < 1.0 ? FormatValueWithUnit(4, "ms", t * 1000.0)
                                           : FormatValueWithUnit(5, "s", t));
  for (int i = 0; i < 16; ++i)
    if (TRangeView* v = GetRangeView(i); v && v->Visible()) v->ShowSweepPosition = t > 1.0;
}

void TMainFrm::TriggerBusError() { ShowStatusMessage(Tr("Trigger Bus Error")); }

// Rebuilds the state panels from the scanner on each call, so handlers change the state first and
// then call this. The panel widths come last, in ArrangeStatusBar, because they follow the
// captions set here.
void TMainFrm::UpdateStatusBar() {
  if (FShuttingDown) return;
  ovra::platform::RefreshForms({"TTriggerFrm", "TSystemFrm", "TNetworkFrm", "TLANConnectionFrm", "TCycleFrm",
                                "TExternalTriggerInFrm", "TExternalTriggerOutFrm", "TPowerModeListFrm",
                                "TDeviceListFrm"});
  TScanner* s = GetScanner();
  // FReady is derived here again, whatever the connection handlers set. It implies a scanner,
  // which is why the branch below uses s without a check.
  FReady = s && s->AllDevicesConnected();
  TLabelPanel* ready = Panel("pnReady");
  TLabelPanel* trigger = Panel("pnTrigger");
  const int connected = ConnectedSlots(s);
  if (FReady) {
    // Standby is tested before the power supply, so it wins when both hold. Either one hides the
    // trigger panel, although all analyzers are connected.
    if (s->FStandby) {
      ready->SetCaption(Tr("Standby"));
      ready->SetColor(kWarning);
      trigger->SetVisible(false);
    } else if (s->IsPowerInsufficient()) {
      ready->SetCaption(Tr("Power Supply"));
      ready->SetColor(kWarning);
      trigger->SetVisible(false);
    } else {
      ready->SetCaption(Tr("Ready: ") + std::to_string(connected));
      ready->SetColor(kNeutral);
      trigger->SetVisible(true);
    }
  } else {
    // Without a Device one analyzer is assumed. With three configured and slots 0 and 2 connected
    // the caption ends in 1; without a scanner all configured ones count as missing.
    const int configured = Device ? std::clamp(Device->AnalyzerCount, 0, kScannerSlots) : 1;
    int missing = 0;
    for (int i = 0; i < configured; ++i) missing += !(s && s->IsDeviceConnected(i));
    ready->SetCaption(Tr("Not Ready: ") + std::to_string(missing));
    ready->SetColor(kWarning);
    trigger->SetVisible(false);
  }
  if (s) {
    // Sources 1 and 2 are shown by their own name whatever the mode; only source 0 goes by the
    // trigger mode. An unlisted value leaves the former caption standing.
    switch (s->FTriggerSource) {
      case 1:
        trigger->SetCaption(Tr("External"));
        break;
      case 2:
        trigger->SetCaption(Tr("Bus"));
        break;
      case 0:
        if (s->FTriggerMode == 0) trigger->SetCaption(Tr("Hold"));
        else if (s->FTriggerMode == 1 || s->FTriggerMode == 2) trigger->SetCaption(Tr("Measure"));
        break;
      default:
        break;
    }
  }
  Panel("pnRFOff")->SetVisible(s && s->GetRFOff());
  TLabelPanel* sync = Panel("pnSyncSource");
  // No scanner is treated like source 0. An unlisted source keeps the former caption and colour.
  switch (s ? s->FSyncSource : 0) {
    case 0:
      sync->SetCaption(Tr("Free Run"));
      sync->SetColor(kWarning);
      break;
    case 1:
      sync->SetCaption(Tr("USB Bus"));
      sync->SetColor(kUsbSync);
      break;
    case 2:
      sync->SetCaption(Tr("Trigger Bus"));
      sync->SetColor(kNeutral);
      break;
    default:
      break;
  }
  // The source of synchronization matters only between analyzers, so the panel needs at least two
  // connected.
  sync->SetVisible(connected > 1);
  std::optional<double> c;
  // The comparison is strict, so the scanner's -100 for "none" leaves c empty and the panel shows
  // the dash, not -100 degrees.
  if (s && s->GetMaxTemperature() > kNoTemperature) c = s->GetMaxTemperature();
  Panel("pnTemperature")->SetCaption(TemperatureText(FCelsius, c));
  Panel("pnLockDetect")->SetCaption(Tr("Lock Detect"));
  Panel("pnSweepTime")->SetVisible(s && s->FDisplaySweepTime);
  ArrangeStatusBar();
}

void TMainFrm::TemperatureClick() {
  FCelsius = !FCelsius;
  UpdateStatusBar();
}

// Runs at each tick of the clock. The date text, the busy dots and the memory panel are all
// refreshed from here.
void TMainFrm::ClockTimer() {
  FDateText = StatusDateText();
  Panel("pnDataTime")->SetCaption(FDateText);
  TScanner* s = GetScanner();
  FBusyDots = FReady && s && s->GetSweepState() == 2;
  // The phase runs 0..7 and wraps, one step per tick. It stands still while no sweep runs, so the
  // dots resume where they stopped.
  if (FBusyDots) FBusyPhase = (FBusyPhase + 1) % 8;
  FProgressBox->RepaintNow();
  UpdateMemoryPanel();
}

// Draws eight dots on the border of a 3 by 3 grid with the middle left empty, or a plain grey
// field when not busy. Only the height sets the spacing, so the area should be square.
void TMainFrm::PaintBusy(QPainter& p, const QSize& size) {
  if (!FBusyDots) {
    p.fillRect(QRect(QPoint(0, 0), size), QColor(128, 128, 128));
    return;
  }
  const bool inverse = ViewProperties && ViewProperties->InverseColor;
  const int bg = inverse ? 202 : 51;
  p.fillRect(QRect(QPoint(0, 0), size), QColor(bg, bg, bg));
  // Column and row of each dot, clockwise from the top left corner.
  static const int kPos[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  const int h = size.height();
  const int q = h / 3;
  // Shares out the pixels left over by the division: a height of 20 gives cells of 6 and an offset
  // of 1, a height of 18 gives no offset.
  const int o = (h % 3 + 1) / 2;
  for (int i = 0; i < 8; ++i) {
    // Dot i sits at place i + phase, so the pattern moves one place clockwise with each phase.
    // Contrast with the background grows with i: grey 60 to 200 on 51, or 200 down to 60 on 202
    // when inverse.
    const int k = (i + FBusyPhase) % 8;
    const int g = inverse ? 200 - 20 * i : 60 + 20 * i;
    p.setPen(QPen(QColor(g, g, g), 1));
    p.setBrush(QColor(g, g, g));
    p.drawEllipse(o + kPos[k][0] * q, o + kPos[k][1] * q, q - 1, q - 1);
  }
}

// Hidden below 201 MiB, and also when no MemoryUsage function is set, since that counts as 0. The
// shift by 20 rounds down to whole MiB.
void TMainFrm::UpdateMemoryPanel() {
  TLabelPanel* panel = Panel("pnMemoryUsage");
  const uint64_t m = MemoryUsage ? MemoryUsage() : 0;
  if (m < 201 * kMiB) {
    panel->SetVisible(false);
    return;
  }
  const std::string text = Tr("Memory Usage: ") + std::to_string(static_cast<uint32_t>(m >> 20)) + " Mb";
  panel->SetCaption(text);
  // Each limit belongs to the next colour: 399 MiB is green, 400 yellow, 600 the warning colour
  // and 850 red.
  panel->SetColor(m < 400 * kMiB ? kMemGreen : m < 600 * kMiB ? kMemYellow : m < 850 * kMiB ? kWarning : kMemRed);
  // The width is set here because ArrangeStatusBar passes over this panel.
  panel->SetWidth(panel->TextWidth(text) + panel->TextWidth("  ") + 4);
  panel->SetVisible(true);
}

void TMainFrm::ShowStatusMessage(const std::string& text, const std::string& brief) {
  if (FShuttingDown) return;
  // A new message drops the check that belonged to the former warning; otherwise
  // RecheckStatusWarning could replace or hide a message it knows nothing about.
  FWarningStill = nullptr;
  FMessagePanel->SetMessage(text, brief);
  FMessagePanel->SetVisible(true);
  // The bar's layout gives the panel its width now, and the panel breaks
  // its text into lines at that width.
  FStatusLayout->activate();
  FitStatusBar();
}

void TMainFrm::ShowStatusWarning(const std::string& text, std::function<std::string()> still) {
  ShowStatusMessage(text);
  // Stored after ShowStatusMessage, which clears the member. The function returns the warning's
  // present text, or an empty string once its cause has gone.
  if (!FShuttingDown) FWarningStill = std::move(still);
}

void TMainFrm::RecheckStatusWarning() {
  if (FShuttingDown || !FWarningStill) return;
  // Moved to a local first, because both hiding and showing a message reset the member. If the
  // text is unchanged, the function is simply put back and the panel is left alone.
  std::function<std::string()> still = std::move(FWarningStill);
  const std::string now = still();
  if (now.empty())
    HideStatusMessage();
  else if (now != FMessagePanel->Message())
    ShowStatusWarning(now, std::move(still));
  else
    FWarningStill = std::move(still);
}

// Hiding takes two steps while analyzers are missing: over a passing message it restores the
// report, and only when the report itself is on show does the panel disappear.
void TMainFrm::HideStatusMessage() {
  if (FShuttingDown) return;
  FWarningStill = nullptr;
  // A passing message (a state read or recorded, the trigger bus back)
  // gives the place back to the report of missing analyzers while it holds.
  if (!FMissingAnalyzers.empty() && FMessagePanel->Message() != FMissingAnalyzers) {
    ShowStatusMessage(FMissingAnalyzers, FMissingAnalyzersBrief);
    return;
  }
  FMessagePanel->SetVisible(false);
  FitStatusBar();
}

void TMainFrm::FitStatusBar() {
  if (!FMessagePanel) return;
  const QFontMetrics fm(FMessagePanel->Label()->font());
  const int line = fm.height() + 6;
  // The message takes the lines the window can spare: its height beyond
  // what it needs with a bar of one line (the graph area keeps its least
  // size, and the window is not made taller).
  if (layout()) {
    const int spare = height() - layout()->minimumSize().height() + pnBottomBar->height() - line;
    FMessagePanel->SetMaxLines(std::clamp(1 + spare / std::max(1, fm.lineSpacing()), 1, kMostMessageLines));
  }
  // The line limit has to be set before this, as the height of the text block depends on it. A
  // hidden message brings the bar back to one line.
  const int message = FMessagePanel->Visible() ? FMessagePanel->TextBlockHeight() + 6 : line;
  pnBottomBar->setFixedHeight(std::max(line, message));
  pnProgressBar->setFixedSize(line, line);
}

// Fits each panel to its caption plus two spaces and 4 pixels. Call it after any change of a
// caption, or the panel keeps the width of the old text.
void TMainFrm::ArrangeStatusBar() {
  for (TLabelPanel* p : FStatusPanels) {
    const std::string name = p->objectName().toStdString();
    // The message gets its width from the layout, and UpdateMemoryPanel sizes its own panel.
    if (name == "pnMessage" || name == "pnMemoryUsage") continue;
    p->SetWidth(p->TextWidth(p->Caption()) + p->TextWidth("  ") + 4);
  }
}

void TMainFrm::UpdateCaption() {
  std::string title = Device ? Device->GetTitle() + "  v" + Device->GetSoftwareVersion() : std::string("Ovra");
  setWindowTitle(QString::fromStdString(title));
}

void TMainFrm::UpdateCorrectionPanels() {
  if (FShuttingDown) return;
  UpdateMemoryPanel();
  ovra::platform::RefreshForms({"TSystemCalFrm", "TCalibrationFrm", "TPowerCalFrm", "TAutoCalFrm", "TSystemFrm"});
  Panel("pnEEPROM")->SetVisible(false);
  // Without a Calibrator both "off" panels are hidden, not left as they were.
  Panel("pnCorrectionOff")->SetVisible(Calibrator && Calibrator->CorrectionOff());
  Panel("pnFactoryOff")->SetVisible(Calibrator && Calibrator->SystemCorrectionOff());
  ArrangeStatusBar();
}

void TMainFrm::UpdateSystemCalPanel() {
  if (!Calibrator) return;
  const int model = Device ? Device->ModelIndex : 0;
  // For these models a missing power calibration also raises the panel; for the others, and for
  // index 0 taken when there is no Device, only the factory calibration counts.
  const bool withPower = model == 4 || model == 6 || model == 7 || model == 8 || model == 9;
  const bool missing = Calibrator->IsFactoryCalMissing() || (withPower && Calibrator->IsPowerCalMissing());
  Panel("pnSystemCalFail")->SetVisible(missing);
  ArrangeStatusBar();
}

void TMainFrm::UpdateChannelCalibrationStatus() {
  for (int i = 0; i < 16; ++i)
    if (TRangeView* v = GetRangeView(i)) v->UpdateCalibrationStatus();
}

void TMainFrm::UpdatePowerMeterPanel() {
  if (FShuttingDown || !PowerMeter) return;
  ovra::platform::RefreshForms({"TPowerMeterFrm", "TPowerAdapterFrm"});
  TLabelPanel* panel = Panel("pnPowerMeter");
  panel->SetCaption(Tr("Power Sensor: ") + PowerMeter->StatusText());
  // Status 0 hides the panel, 1 and 2 are neutral, 3 is a warning. Any other number changes the
  // caption but keeps the former colour and visibility.
  switch (PowerMeter->StatusNumber()) {
    case 0:
      panel->SetVisible(false);
      break;
    case 1:
    case 2:
      panel->SetColor(kNeutral);
      panel->SetVisible(true);
      break;
    case 3:
      panel->SetColor(kWarning);
      panel->SetVisible(true);
      break;
    default:
      break;
  }
  ArrangeStatusBar();
}

void TMainFrm::SetECalState(bool warning, const std::string& text) {
  TLabelPanel* panel = Panel("pnECalState");
  panel->SetVisible(true);
  panel->SetCaption(text);
  panel->SetColor(warning ? kWarning : kNeutral);
  ArrangeStatusBar();
}

// The text is shown for a limited time, unlike that of SetECalState, which starts no timer.
void TMainFrm::SetRefOffsetState(bool warning, const std::string& text) {
  TLabelPanel* panel = Panel("pnRefOffset");
  panel->SetVisible(true);
  panel->SetCaption(text);
  panel->SetColor(warning ? kWarning : kNeutral);
  ArrangeStatusBar();
  // Switched off and on again so that the timer starts anew for each text, and a second text does
  // not inherit what was left of the first one's time.
  RefOffsetTimer().SetEnabled(false);
  RefOffsetTimer().SetEnabled(true);
}

void TMainFrm::HideRefOffsetState() {
  RefOffsetTimer().SetEnabled(false);
  Panel("pnRefOffset")->SetVisible(false);
  ArrangeStatusBar();
}

void TMainFrm::UpdateRevisionsPanel() {
  if (!Device) return;
  std::string text;
  // The call both fills the text and tells whether the panel is to be shown; the caption is set
  // either way, so no old text is left in a hidden panel.
  const bool other = Device->CheckHardwareVersions(text);
  TLabelPanel* panel = Panel("pnRevisions");
  panel->SetVisible(other);
  panel->SetCaption(text);
  ArrangeStatusBar();
}
