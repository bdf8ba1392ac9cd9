// The main window's commands: the actions of the soft keys, the message
// map, full-screen mode, the remote lock-out and showing or hiding the
// window for remote clients.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cctype>

#include "app/AppServices.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "core/LanguageDM.h"
#include "display/RangeViewFrame.h"
#include "display/SoftKeyBars.h"
#include "display/ViewPropertiesDM.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "platform/Paths.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"
#include "trace/MemoryList.h"

namespace {

using ovra::platform::IMessageBoxes;
using ovra::platform::RunGuarded;

// The questions of the top bar: Yes/No boxes with an empty title; a line
// break is a line feed followed by a carriage return.
bool AskYes(const std::string& text) { return ovra::platform::MessageBoxes().AskYesNo(text, "") == IMessageBoxes::Yes; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::string& Tr(const std::string& s) { return TLangModule::Translate(s); }

// A dialog with the main window as owner, shown modally; its modal result.
int ShowDialog(const char* formClass) { return OpenDialog(TDialogRequest{.FormClass = formClass}); }

// The file chooser: true once the user chose a name with Ok (the name then
// holds the folder and the name).
bool ChooseFile(const std::string& title, std::string& name, int kind) {
  name.clear();
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = Tr(title);
  request.Text = &name;
  request.FileKind = kind;
  return OpenDialog(request) == ovra::platform::mrOk && !name.empty();
}

int ConnectedAnalyzers() {
  TScanner* s = GetScanner();
  int n = 0;
  if (s)
    for (int i = 0; i < kScannerSlots; ++i) n += s->IsDeviceConnected(i) ? 1 : 0;
  return n;
}

}  // namespace

// --- Soft keys -----------------------------------------------------------------------

void TMainFrm::LeftKeyClick(TSoftKeyBar* sender) {
  if (!FStarted || !sender) return;
  static constexpr const char* kDialogs[] = {"TCalibrationFrm", "TAveragingFrm", "TMarkerListFrm", "TAnalysisFrm",
                                             "TSaveFilesFrm",   "TPrintFrm",     "TDisplayFrm"};
  const int key = sender->HoverIndex;
  if (key < 0) {
    KeyBarLeft->setFixedWidth(LeftBar->GetPanelWidth());
    return;
  }
  if (key < static_cast<int>(std::size(kDialogs))) ShowDialog(kDialogs[key]);
  sender->InvalidatePaintBox();
}

void TMainFrm::RightKeyClick(TSoftKeyBar* sender) {
  if (!FStarted || !sender) return;
  const int key = sender->HoverIndex;
  switch (key) {
    case -1:
      KeyBarRight->setFixedWidth(RightBar->GetPanelWidth());
      return;
    case 0: ShowDialog("TStimulusFrm"); break;
    case 1: ShowDialog("TTriggerFrm"); break;
    case 2: ShowDialog("TMeasViewFrm"); break;
    case 3: ShowDialog("TChannelListFrm"); break;
    case 4: ShowDialog("TTraceListFrm"); break;
    case 5:
      // The System dialog ends with "abort" when the program is to exit.
      if (ShowDialog("TSystemFrm") == ovra::platform::mrAbort) {
        close();
        return;
      }
      break;
    case 6: ShowDialog("TDeviceListFrm"); break;
    case 7: ToggleKeyBars(); break;
    case 8:
      if (TScanner* s = GetScanner()) {
        if (s->FTriggerMode == 0) {
          s->SetTriggerMode(1);
        } else {
          s->StopSweep();
          s->ResetSweepTime();
          s->PrepareScanItem(0);
          s->StartSweep(0);
        }
      }
      break;
    default: break;
  }
  sender->InvalidatePaintBox();
}

void TMainFrm::TopKeyClick(TSoftKeyBar* sender) {
  if (!FStarted || !sender) return;
  const int key = sender->HoverIndex;
  TMeasureList* list = GetActiveMeasureList();
  TMeasurement* trace = GetActiveMeasurement();
  TMarkerList* markers = GetActiveMarkerList();
  switch (key) {
    case -1:
      pnTopBar->setFixedHeight(GetTopPanelHeight());
      return;
    case 0: {
      std::string name;
      if (!ChooseFile("Recall State", name, 2) || !ovra::platform::FileExists(name)) break;
      // A refused file (cut short, another version) says why: the
      // application's handler keeps EAbort to itself.
      try {
        LoadState(name);
      } catch (const EAbort& e) {
        ovra::platform::MessageBoxes().ShowError(e.what());
      }
      break;
    }
    case 1: {
      if (IsMemoryCritical(true)) break;
      std::string name;
      if (!ChooseFile("Save State", name, 2)) break;
      if (ovra::platform::ExtractFileExt(name).empty()) name += ".cfg";
      const std::string part = Upper(ovra::platform::ExtractFileName(name));
      // A refused name (another kind's extension, a failed write) says why,
      // before any question about replacing a file.
      try {
        CheckStateFileName(name);
        bool save = true;
        if (part == "AUTOSAVE.CFG")
          save = AskYes("Name \"Autosave.cfg\" is reserved. It is needed for \"AutoSave\" programm feature.\n\r"
                        "Save anyway?");
        else if (ovra::platform::FileExists(name))
          save = AskYes(part + " already exist.\n\rDo you want to replace it?");
        if (save) SaveState(name);
      } catch (const EAbort& e) {
        ovra::platform::MessageBoxes().ShowError(e.what());
      }
      break;
    }
    case 2: {
      std::string name;
      if (!trace || !ChooseFile("Save Data", name, 1)) break;
      if (ovra::platform::ExtractFileExt(name).empty()) name += ".csv";
      if (ovra::platform::FileExists(name) &&
          !AskYes(ovra::platform::ExtractFileName(name) + " already exist.\n\rDo you want to replace it?"))
        break;
      trace->SaveToCsv(name);
      break;
    }
    case 3:
      if (markers) markers->AddMarker();
      break;
    case 4:
      if (markers) markers->DeleteActive();
      break;
    case 5:
      if (markers) markers->SetEnableReference(!markers->EnableReference);
      break;
    case 6: {
      // Successive traces step through the port pairs: receiver c mod n,
      // source (c div n) mod n.
      const int n = ConnectedAnalyzers();
      if (list && n > 0) {
        const int c = list->Count();
        list->AddMeasurement(0, c % n, (c / n) % n, 0);
      }
      break;
    }
    case 7:
      if (list) list->DeleteActive();
      break;
    case 8:
      if (trace && trace->MemoryList) {
        trace->MemoryList->DeleteActive();
        trace->MemoryList->AddMemory();
      }
      break;
    case 9: ShowDialog("TDataMathListFrm"); break;
    case 10:
      if (trace) trace->AutoScale();
      break;
    case 11:
      if (trace) trace->AutoRefValue();
      break;
    case 12:
      if (list)
        for (int i = 0; i < list->Count(); ++i) list->GetItem(i)->AutoScale();
      break;
    case 13:
      if (ViewProperties) ViewProperties->SetInverseColor(!ViewProperties->InverseColor);
      break;
    default: break;
  }
  sender->InvalidatePaintBox();
}

void TMainFrm::ToggleKeyBars() {
  if (!LeftBar || !RightBar) return;
  const bool expand = !LeftBar->Expanded && !RightBar->Expanded;
  LeftBar->SetExpanded(expand);
  RightBar->SetExpanded(expand);
}

// --- Message map -------------------------------------------------------------------------

intptr_t TMainFrm::FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_ENDSESSION:
      RunGuarded([this] { Shutdown(); });
      return 1;
    case WM_DEVICECHANGE:
      // Arrival and removal of the analyzers are the scanner's; here only
      // the set of devices matters (another hardware version plugged in).
      if (wParam == DBT_DEVNODES_CHANGED && !FShuttingDown) RunGuarded([this] { UpdateRevisionsPanel(); });
      return 1;
    default: return TForm::FormMessage(msg, wParam, lParam);
  }
}

// --- Window modes ---------------------------------------------------------------------------

void TMainFrm::SetFullScreen(bool on) {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const bool shown = isVisible();
  if (on) {
    if (!FFullScreenApplied) {
      setWindowFlag(Qt::FramelessWindowHint, true);
      FFullScreenApplied = true;
    }
    if (screen) setGeometry(screen->geometry());
  } else {
    if (FFullScreenApplied) {
      setWindowFlag(Qt::FramelessWindowHint, false);
      FFullScreenApplied = false;
    }
    const int row = std::max(40, 2 * ovra::platform::TextHeight(font())) + 4;
    const int minimum = 7 * row + pnBottomBar->height();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    const int h = std::min(work.height(), std::max(minimum, height()));
    const int w = std::min(work.width(), width());
    if (h != height() || w != width()) resize(w, h);
  }
  // Changing the window flags hides a shown window.
  if (shown && !isVisible()) show();
}

void TMainFrm::SetRemoteState(int state) {
  if (state == FRemoteState) return;
  FRemoteState = state;
  if (state < 0 || state > 2) return;
  const bool local = state == 0;
  for (QWidget* w : {pnGraphArea, KeyBarLeft, KeyBarRight}) w->setEnabled(local);
}

void TMainFrm::ShowMainWindow() {
  show();
  raise();
  activateWindow();
}

void TMainFrm::HideMainWindow() { hide(); }

bool TMainFrm::IsAutomationServerRegistered() const {
  return AppServices.IsAutomationServerRegistered && AppServices.IsAutomationServerRegistered();
}
