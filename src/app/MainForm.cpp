/*
 * Builds the main window and keeps channels, layout, status bar and dialogs in step with the
 * modules below it. The constructor makes the widgets and publishes small link objects through
 * which the other subsystems reach the window. FormCreate then fills the captions and hooks the
 * scanner, and a one-shot timer makes the sixteen channel windows, hooks the modules, loads the
 * autosave state and connects the analyzers. After that, work arrives as callbacks that update
 * panels or refresh dialogs by class name. Layout changes pass through ApplyChannelVisibility,
 * with the sweep stopped around it when the scan list is rebuilt.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QLocale>
#include <QPainter>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/AppModules.h"
#include "app/ChannelStoreDM.h"
#include "app/CalibrationLinks.h"
#include "app/ChannelUiLinks.h"
#include "app/EndSession.h"
#include "app/ProgramUse.h"
#include "app/ShellServices.h"
#include "app/StartOptions.h"
#include "app/StatusMessagePanel.h"
#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "core/ProcessHelpers.h"
#include "core/UnitsDM.h"
#include "platform/qt/FirstScreen.h"
#include "platform/qt/Fonts.h"
#include "display/DisplayServices.h"
#include "display/RangeViewFrame.h"
#include "display/SoftKeyBars.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerMeter.h"
#include "platform/DevicePresence.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Panels.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

TMainFrm* MainFrm = nullptr;
TECal* ECal = nullptr;

using ovra::platform::RunGuarded;

namespace {

// Three parallel tables indexed by the layout number, 0 to 11. In each column channels equals rows
// times columns (layout 9: 10 = 5 x 2), which ComputeViewCells relies on to keep every channel
// inside the grid.
const int kLayoutChannels[12] = {1, 2, 2, 3, 4, 4, 6, 8, 9, 10, 12, 16};
const int kLayoutRows[12] = {1, 2, 1, 3, 2, 4, 3, 4, 3, 5, 4, 4};
const int kLayoutCols[12] = {1, 1, 2, 1, 2, 1, 2, 2, 3, 2, 3, 4};

// Indexed by file kind together with kKindExtensions. The index is also the number in the
// Setup.dat keys (kind 2 is "State", ".cfg" and "SavePath2"), so reordering the entries would give
// a remembered folder to another kind.
const char* const kKindFolders[kFileKinds] = {"Touchstone", "CSV",     "State", "Image", "Touchstone",
                                              "PerformanceTest", "Segment", "Limit", "Limit", "Cable",
                                              "State",      "CalKit",  "FixtureSim"};
const char* const kKindExtensions[kFileKinds] = {".s1p", ".csv", ".cfg", ".png", ".s2p", ".fct", ".seg",
                                                 ".lim", ".rlm", ".cbl", ".cal", ".ckd", ".s2p"};

bool ValidKind(int kind) { return kind >= 0 && kind < kFileKinds; }

// The document automation adapter looked for when OVRA_WORD_ADAPTER names
// none (searched the usual way for shared libraries).
constexpr const char* kDefaultWordAdapter = "libovra-word-adapter.so";

}  // namespace

// An unknown layout counts as one channel, matching ComputeViewCells, which falls back to layout
// 0.
int LayoutChannelCount(int layout) { return layout >= 0 && layout <= 11 ? kLayoutChannels[layout] : 1; }

std::array<QRect, 16> ComputeViewCells(int layout, bool maximized, int active, int w, int h) {
  std::array<QRect, 16> cells{};
  if (maximized) {
    // The active channel gets the whole area; the other cells stay empty rectangles, and so do all
    // of them when the active index is out of range.
    if (active >= 0 && active < 16) cells[static_cast<size_t>(active)] = QRect(0, 0, w, h);
    return cells;
  }
  const int l = layout >= 0 && layout <= 11 ? layout : 0;
  const int rows = kLayoutRows[l], cols = kLayoutCols[l];
  // The division drops a remainder, which the last row and column take up so that no strip stays
  // bare. Layout 8 (3 x 3) in 1000 x 800 has steps of 333 and 266; its last column starts at 666
  // and is 334 wide, its last row starts at 532 and is 268 high.
  const int rowStep = h / rows, colStep = w / cols;
  for (int i = 0; i < kLayoutChannels[l]; ++i) {
    // Channels fill the grid row by row: in layout 8, channel 5 lies in row 1, column 2.
    const int r = i / cols, c = i % cols;
    const int top = r * rowStep, left = c * colStep;
    const int bottom = r == rows - 1 ? h : (r + 1) * rowStep;
    const int right = c == cols - 1 ? w : (c + 1) * colStep;
    cells[static_cast<size_t>(i)] = QRect(left, top, right - left, bottom - top);
  }
  return cells;
}

// The main window as the lower subsystems see it.
class TMainShellLink : public IShellServices {
 public:
  explicit TMainShellLink(TMainFrm& f) : F(f) {}
  void Preset() override { F.Preset(); }
  // At least one channel is reported, also while the window's own count is still below that.
  int32_t ChannelCount() const override { return std::max(1, F.ChannelCount); }
  // Null for an index outside 0 to 15, and also before the delayed start-up has made the channel
  // windows, so callers must test the result.
  TRangeView* GetRangeView(int32_t channel) const override {
    return channel >= 0 && channel < 16 ? F.GetRangeView(channel) : nullptr;
  }
  int32_t TraceCount(int32_t channel) const override {
    TRangeView* v = GetRangeView(channel);
    return v ? v->Traces().Count() : 0;
  }

 private:
  TMainFrm& F;
};

// The reference offset panel as the calibration module sees it.
class TMainRefOffsetPanel : public IRefOffsetPanel {
 public:
  explicit TMainRefOffsetPanel(TMainFrm& f) : F(f) {}
  void SetRefOffsetState(bool error, const std::string& text) override { F.SetRefOffsetState(error, text); }
  void HideRefOffsetState() override { F.HideRefOffsetState(); }

 private:
  TMainFrm& F;
};

// The main window as the channel display sees it.
class TMainViewShell : public IViewShell {
 public:
  explicit TMainViewShell(TMainFrm& f) : F(f) {}
  bool LoadingState() const override { return F.FLoadingState; }
  bool DisableFrequencyLabel() const override { return F.DisableFrequencyLabel; }
  bool FixedGrid() const override { return F.FixedGrid; }
  int ChannelCount() const override { return F.ChannelCount; }
  int ActiveViewIndex() const override { return F.ActiveViewIndex; }
  void ShowStatusMessage(const std::string& text) override { F.ShowStatusMessage(text); }
  void ShowStatusWarning(const std::string& text, std::function<std::string()> still) override {
    F.ShowStatusWarning(text, std::move(still));
  }
  // The status bar for the user at the window; the error output where no
  // window shows (a program without windows); and every remote client's
  // error queue, since no command of theirs is there to fail.
  void ReportSweepError(const std::string& text) override {
    F.ShowStatusMessage(text);
    ovra::platform::IMessageBoxes& boxes = ovra::platform::MessageBoxes();
    if (!boxes.OnScreenNow()) boxes.ShowError(text);
    if (IAppRemoteControl* remote = F.RemoteControl()) remote->ReportToClients(kDeviceError, text);
  }
  QWidget* MainWindow() const override { return &F; }

 private:
  TMainFrm& F;
};

// The main window as the automatic calibration module object sees it.
class TMainECalShell : public IECalShell {
 public:
  explicit TMainECalShell(TMainFrm& f) : F(f) {}
  void SetECalState(bool error, const std::string& text) override { F.SetECalState(error, text); }
  // The error state is not stored anywhere in this class: it is read back from the panel, so the
  // answer depends on an error being painted in exactly kECalAlert.
  bool ECalStateShowsError() const override {
    auto* p = F.Panel("pnECalState");
    return p->Visible() && p->Color() == kECalAlert;
  }
  void HideECalState() override {
    F.Panel("pnECalState")->SetVisible(false);
    F.ArrangeStatusBar();
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    return ovra::platform::MessageBoxes().AskYesNo(text, caption) == ovra::platform::IMessageBoxes::Yes;
  }
  void SetBusyCursor(bool busy) override {
    // Qt keeps override cursors on a stack, so each busy call needs its own call to end it. The
    // test keeps an extra end call from restoring a cursor that was never set.
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  uint32_t StartTimer(uint32_t ms, std::function<void()> proc) override {
    Sweep();
    // Skips 0 when the counter wraps: after 4294967295 the next number is 1. An id of 0 is
    // therefore never handed out.
    const uint32_t id = ++FNextId == 0 ? ++FNextId : FNextId;
    auto& slot = FTimers[id];
    slot.Timer = std::make_unique<ovra::platform::TTimer>();
    slot.Timer->SetEnabled(false);
    slot.Timer->SetInterval(ms);
    slot.Timer->OnTimer = [this, id, proc](ovra::platform::TTimer* t) {
      // Switched off before the callback runs, which makes the timer one-shot even if the callback
      // opens a box with its own event loop.
      t->SetEnabled(false);
      FTimers[id].Expired = true;  // freed at the next call, not inside its own handler
      if (proc) proc();
    };
    slot.Timer->SetEnabled(true);
    return id;
  }
  void KillTimer(uint32_t id) override {
    // An id that has already been removed is simply not found, so killing a timer twice does
    // nothing.
    auto it = FTimers.find(id);
    if (it != FTimers.end()) {
      it->second.Timer->SetEnabled(false);
      it->second.Expired = true;
    }
    Sweep();
  }
  static constexpr uint32_t kECalAlert = 104u << 16 | 111u << 8 | 176u;

 private:
  struct TSlot {
    std::unique_ptr<ovra::platform::TTimer> Timer;
    bool Expired = false;
  };
  void Sweep() {
    for (auto it = FTimers.begin(); it != FTimers.end();)
      it = it->second.Expired ? FTimers.erase(it) : std::next(it);
  }
  TMainFrm& F;
  std::map<uint32_t, TSlot> FTimers;
  uint32_t FNextId = 0;
};

TMainFrm::TMainFrm() : TForm("TMainFrm") {
  SetName("MainFrm");
  MemoryUsage = [] { return GetMemoryUsage(); };
  BuildForm();
  for (int k = 0; k < kFileKinds; ++k) {
    FKindDefaultFolder[static_cast<size_t>(k)] = GetExeFolder() + kKindFolders[k];
    FKindFolder[static_cast<size_t>(k)] = FKindDefaultFolder[static_cast<size_t>(k)];
    FKindExtension[static_cast<size_t>(k)] = kKindExtensions[k];
  }
  // The channel windows are not made here but 300 ms later from the event loop, so the constructor
  // returns quickly and FormCreate can show the window first.
  FDelayCreateView.SetInterval(300);
  FDelayCreateView.OnTimer = [this](ovra::platform::TTimer*) { DelayCreateViewTimer(); };
  FDelayCreateView.SetEnabled(true);
  FRefOffsetTimer.SetEnabled(false);
  FRefOffsetTimer.SetInterval(10000);
  FRefOffsetTimer.OnTimer = [this](ovra::platform::TTimer* t) {
    t->SetEnabled(false);
    if (auto* p = Panel("pnRefOffset")) p->SetVisible(false);
  };
  // The link objects belong to this window, while the service structures hold plain pointers to
  // them. That is why the destructor has to take the pointers back before the members go.
  FShellLink = std::make_unique<TMainShellLink>(*this);
  FViewShell = std::make_unique<TMainViewShell>(*this);
  ShellServices.Shell = FShellLink.get();
  FRefOffsetPanel = std::make_unique<TMainRefOffsetPanel>(*this);
  CalibrationServices.RefOffsetPanel = FRefOffsetPanel.get();
  DisplayServices.Shell = FViewShell.get();
  InstallChannelUiLinks();
  InstallCalibrationLinks(*this);
  FECalShell = std::make_unique<TMainECalShell>(*this);
  ECalServices.Shell = FECalShell.get();
  Restart = [] { return RestartInstance(); };
  OpenDocument = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  if (const char* adapter = std::getenv("OVRA_WORD_ADAPTER"); adapter && *adapter) WordAdapterName = adapter;
  else WordAdapterName = kDefaultWordAdapter;
  // The device changes reach the message map as the messages they replace.
  FDeviceEvents = std::make_unique<ovra::platform::TDeviceEventSubscription>(
      [this](ovra::platform::TDeviceEvent event, const std::string&) {
        using ovra::platform::TDeviceEvent;
        switch (event) {
          case TDeviceEvent::Arrival: FormMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0); break;
          case TDeviceEvent::Removal: FormMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0); break;
          case TDeviceEvent::NodesChanged: FormMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); break;
          default: break;
        }
      });
  FBrowseFolder = GetExeFolder();
  // The sweep recorder numbers its files through the browsing file list.
  DisplayServices.ListFiles = [this](const std::string& folder, const std::string& mask) {
    // The listing runs through the window's own browsing state, so the folder and the mask stay
    // changed after the call.
    SetBrowseFolder(folder);
    SetFileMask(mask);
    UpdateFileLists();
    return GetFileList();
  };
}

TMainFrm::~TMainFrm() {
  // The program stops counting as usable, and device messages are cut off, before anything is torn
  // down; a late message could otherwise reach a window that is half gone.
  SetProgramStarted(false);
  FDeviceEvents.reset();
  // FormDestroy: the browsing lists, then the shutdown routine (which
  // writes [SavedPathes]) when it has not run yet.
  FDriveList.clear();
  FFolderList.clear();
  FFileList.clear();
  // Runs while the service links and the module callbacks are still in place, so it must stay
  // above the lines that remove them.
  Shutdown();
  DisplayServices.ListFiles = nullptr;
  RemoveChannelUiLinks();
  RemoveCalibrationLinks();
  // Each service pointer is cleared only while it still points to this window's object, so that
  // one installed by somebody else survives.
  if (ShellServices.Shell == FShellLink.get()) ShellServices.Shell = nullptr;
  if (CalibrationServices.RefOffsetPanel == FRefOffsetPanel.get()) CalibrationServices.RefOffsetPanel = nullptr;
  if (DisplayServices.Shell == FViewShell.get()) DisplayServices.Shell = nullptr;
  // These callbacks capture this window and would run on a destroyed object if they were left.
  // Each module is tested because it may not exist.
  if (ViewProperties) ViewProperties->OnChange = nullptr;
  if (PowerMeter) PowerMeter->OnChange = nullptr;
  if (CalKitsModule) CalKitsModule->OnChange = nullptr;
  if (Calibrator) {
    Calibrator->OnChange = nullptr;
    Calibrator->OnCorrectionChange = nullptr;
    Calibrator->OnFactoryCalRead = nullptr;
  }
  // The callback goes first, so that the destruction cannot call back into the dialogs; the global
  // pointer goes next, so that nobody finds the object through it while it is being destroyed.
  if (FECal) {
    FECal->OnChange = nullptr;
    ECal = nullptr;
    FECal.reset();
  }
  // Cleared only after the module object is gone, so the object has its shell available up to its
  // end.
  if (ECalServices.Shell == FECalShell.get()) ECalServices.Shell = nullptr;
}

void TMainFrm::BuildForm() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  pnTopBar = new QWidget(this);
  pnTopBar->setObjectName("pnTopBar");
  // The top place and both side places start with no extent; UpdateKeyBarSizes opens them once the
  // bars inside exist.
  pnTopBar->setFixedHeight(0);
  outer->addWidget(pnTopBar);
  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  KeyBarLeft = new QWidget(this);
  KeyBarLeft->setObjectName("KeyBarLeft");
  KeyBarLeft->setFixedWidth(0);
  KeyBarRight = new QWidget(this);
  KeyBarRight->setObjectName("KeyBarRight");
  KeyBarRight->setFixedWidth(0);
  pnGraphArea = new QWidget(this);
  pnGraphArea->setObjectName("pnGraphArea");
  pnGraphArea->setMinimumSize(400, 400);
  // The graph area can change size while the window does not, as when a side bar expands, so its
  // own resize events are watched as well.
  pnGraphArea->installEventFilter(this);
  middle->addWidget(KeyBarLeft);
  middle->addWidget(pnGraphArea, 1);
  middle->addWidget(KeyBarRight);
  outer->addLayout(middle, 1);
  // The soft-key bars fill their places. A side bar that expands or
  // collapses reports it with no key (index -1); the places follow.
  auto fill = [](QWidget* place, QWidget* bar) {
    auto* l = new QVBoxLayout(place);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(bar);
  };
  TopBar = new TTopPanel(pnTopBar);
  LeftBar = new TLeftPanel(KeyBarLeft);
  RightBar = new TRightPanel(KeyBarRight);
  fill(pnTopBar, TopBar);
  fill(KeyBarLeft, LeftBar);
  fill(KeyBarRight, RightBar);
  for (TSoftKeyBar* bar : {static_cast<TSoftKeyBar*>(TopBar), static_cast<TSoftKeyBar*>(LeftBar),
                           static_cast<TSoftKeyBar*>(RightBar)})
    bar->OnButtonClick = [this](TSoftKeyBar* sender) {
      // Read before the key's action runs: the action may move HoverIndex, and OnSoftKey below
      // must be told the key that was clicked.
      const int index = sender->HoverIndex;
      if (index < 0) UpdateKeyBarSizes();
      RunGuarded([&] {
        switch (sender->Kind()) {
          case TSoftKeyBar::kTop: TopKeyClick(sender); break;
          case TSoftKeyBar::kLeft: LeftKeyClick(sender); break;
          case TSoftKeyBar::kRight: RightKeyClick(sender); break;
        }
      });
      if (OnSoftKey) OnSoftKey(sender, index);
    };
  UpdateKeyBarSizes();
  pnBottomBar = new ovra::platform::TPanel(this);
  pnBottomBar->setObjectName("pnBottomBar");
  pnBottomBar->SetColor(0x333333);
  pnBottomBar->setFixedHeight(22);
  outer->addWidget(pnBottomBar);
  // The bar's panels are as wide as their texts, except the message panel,
  // which takes what is left (FitStatusBar): the status texts never make
  // the window wider.
  FStatusLayout = new QHBoxLayout(pnBottomBar);
  FStatusLayout->setContentsMargins(0, 0, 0, 0);
  FStatusLayout->setSpacing(1);
  pnProgressBar = new ovra::platform::TPanel(pnBottomBar);
  pnProgressBar->setObjectName("pnProgressBar");
  pnProgressBar->setFixedSize(22, 22);
  FProgressBox = new ovra::platform::TPaintBox(pnProgressBar);
  auto* pl = new QHBoxLayout(pnProgressBar);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(FProgressBox);
  FProgressBox->OnPaint = [this](QPainter& p, const QSize& s) { PaintBusy(p, s); };
  // A bar of several lines keeps the busy indicator square, in its middle.
  FStatusLayout->addWidget(pnProgressBar, 0, Qt::AlignVCenter);
  // The message panel has a class of its own but joins the same list, so Panel and the colour
  // loops treat it like the others. It reports a change in its number of lines so that the bar can
  // be fitted again.
  auto add = [this](const char* name) {
    if (std::string(name) != "pnMessage") return AddStatusPanel(new ovra::platform::TLabelPanel(name, pnBottomBar));
    FMessagePanel = new TStatusMessagePanel(pnBottomBar);
    FMessagePanel->OnLinesChange = [this] { FitStatusBar(); };
    return AddStatusPanel(FMessagePanel);
  };
  // The order of the names is the order on the bar from left to right; the stretch between the two
  // groups pushes the second one to the right end.
  for (const char* name : {"pnDataTime", "pnSystemCalFail", "pnECalState", "pnPowerMeter", "pnMemoryUsage",
                           "pnEEPROM", "pnLockDetect", "pnMessage", "pnSaveScreen"})
    add(name);
  FStatusLayout->addStretch(1);
  for (const char* name : {"pnRFOff", "pnFactoryOff", "pnRevisions", "pnCorrectionOff", "pnRefOffset",
                           "pnSyncSource", "pnTrigger", "pnReady", "pnTemperature", "pnSweepTime"})
    add(name);
  Panel("pnTemperature")->OnLabelClick = [this] { TemperatureClick(); };
  for (auto* p : FStatusPanels) {
    p->SetColor(0x808080);
    p->SetFontColor(0xF0F0F0);
  }
}

ovra::platform::TLabelPanel* TMainFrm::AddStatusPanel(ovra::platform::TLabelPanel* p) {
  FStatusLayout->addWidget(p);
  FStatusPanels.push_back(p);
  return p;
}

// Finds a panel by its object name, null when there is none. Most callers use the result untested,
// so a name changed in BuildForm has to be changed at every call as well.
ovra::platform::TLabelPanel* TMainFrm::Panel(const std::string& name) const {
  for (auto* p : FStatusPanels)
    if (p->objectName().toStdString() == name) return p;
  return nullptr;
}

IAppRemoteControl* TMainFrm::RemoteControl() const { return GPIB; }

void TMainFrm::resizeEvent(QResizeEvent*) {
  ArrangeViews();
  FitStatusBar();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnGraphArea && event->type() == QEvent::Resize) ArrangeViews();
  // The event is only observed: the base class decides on it, so the graph area still handles its
  // own resize.
  return TForm::eventFilter(watched, event);
}

// FormCloseQuery decides; a refusal leaves the window open. After an accepted close the
// application is told to quit explicitly, since other windows may still be open and would keep the
// event loop running.
void TMainFrm::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  FormCloseQuery(canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::quit();
}

void TMainFrm::FormCreate() {
  // 2. Remembered folders.
  const std::string setup = GetExeFolder() + "System/Setup.dat";
  // Without the file the default folders from the constructor stay. A key missing in it gives the
  // default of its kind, and a file that cannot be read is reported while the start goes on.
  if (ovra::platform::FileExists(setup)) {
    try {
      TFastIni ini(setup);
      for (int k = 0; k < kFileKinds; ++k)
        FKindFolder[static_cast<size_t>(k)] = ini.ReadString("SavedPathes", "SavePath" + std::to_string(k),
                                                             FKindDefaultFolder[static_cast<size_t>(k)]);
    } catch (const std::exception& e) {
      ovra::platform::ShowApplicationException(e);
    }
  }
  // 3. Status captions.
  auto tr = [](const char* s) { return TLangModule::Translate(s); };
  Panel("pnSaveScreen")->SetCaption(tr("Screen Shot"));
  Panel("pnReady")->SetCaption(tr("Not Ready"));
  Panel("pnCorrectionOff")->SetCaption(tr("Correction Off"));
  Panel("pnSystemCalFail")->SetCaption(tr("System Cal Failure"));
  Panel("pnFactoryOff")->SetCaption(tr("System Correction Off"));
  Panel("pnTrigger")->SetCaption(tr("Hold"));
  Panel("pnRFOff")->SetCaption(tr("RF Off"));
  FBusyPhase = 0;
  // 5. The scanner's events.
  InstallScannerHandlers();
  // 6. Two thirds by three quarters of the first monitor.
  if (!SizeFromFirstScreen()) resize(1280, 900);
  // 7. Clock, sweep time, temperature, synchronisation.
  FDateText = StatusDateText();
  Panel("pnDataTime")->SetCaption(FDateText);
  Panel("pnSweepTime")->SetCaption(FormatValueWithUnit(4, "ms", 0));
  Panel("pnTemperature")->SetCaption(FormatValueWithUnit(4, "\u00B0\u0421", 0));
  Panel("pnSyncSource")->SetCaption(tr("Free Run"));
  // 8. Panels hidden until their handlers show them.
  for (const char* name : {"pnEEPROM", "pnSaveScreen", "pnCorrectionOff", "pnSystemCalFail", "pnRFOff",
                           "pnFactoryOff", "pnPowerMeter", "pnECalState", "pnLockDetect", "pnRefOffset",
                           "pnRevisions", "pnMessage", "pnMemoryUsage"})
    Panel(name)->SetVisible(false);
  // 9. Shown unless started invisible.
  if (!InvisibleStart()) show();
  UpdateCaption();
}

// Without a scanner nothing is hooked. The guard adapter drops the sender and runs each handler
// through RunGuarded.
void TMainFrm::InstallScannerHandlers() {
  TScanner* s = GetScanner();
  if (!s) return;
  auto guard = [](std::function<void()> fn) { return [fn](TFObject*) { RunGuarded(fn); }; };
  s->OnChange = guard([this] { UpdateStatusBar(); });
  s->OnLoading = guard([this] { ScannerLoading(); });
  s->OnConnect = guard([this] { ScannerConnected(); });
  s->OnDisconnect = guard([this] { ScannerDisconnected(); });
  s->OnNewHardware = guard([this] { NewHardwareDetected(); });
  s->OnSyncError = guard([this] { TriggerBusError(); });
  s->OnSyncDone = guard([this] { HideStatusMessage(); });
  s->OnSweepComplete = guard([this] { SweepCompleted(); });
  s->OnScanListChange = guard([this] { UpdateMemoryPanel(); });
  s->OnMissingAnalyzers = guard([this] { ScannerMissingAnalyzers(); });
}

void TMainFrm::DelayCreateViewTimer() {
  // Stopped first, because the boxes further down run event loops of their own in which the timer
  // would otherwise fire again.
  FDelayCreateView.SetEnabled(false);
  // An end asked before (the main window destroyed from outside) is on its
  // way: nothing is started that it would have to keep.
  if (FShuttingDown || FViews[0] || EndAsked()) return;
  // What follows is kept at the end: SIGTERM ends the program in order from
  // here (a box of this start-up closed, the rest of it run first).
  OrderedEndFromHere();
  // 2. Sixteen channel windows.
  for (int i = 0; i < 16; ++i) {
    auto* v = new TRangeView(pnGraphArea);
    v->SetName("View" + std::to_string(i));
    // The tag is the channel's index; ChannelMouseDown passes it to SetActiveView, so it must
    // match the position in FViews.
    v->Tag = i;
    v->GetRange()->OnBeep = [](TFObject*) { QApplication::beep(); };
    v->GetRange()->OnStimulusChange = [this](TFObject*) { RefreshStimulusDialogs(); };
    FViews[static_cast<size_t>(i)] = v;
  }
  // 3. One channel, layout 0, channel 0 active.
  ChannelCount = 1;
  // The count is set to 1 beforehand, which equals the count of layout 0, so this call arranges
  // the windows at most and leaves the scan list alone.
  SetChannelLayout(0);
  SetActiveView(0);
  // 4. The automatic calibration module object (it installs itself as the
  // engine's), published for every other user.
  FECal = std::make_unique<TECal>();
  ECal = FECal.get();
  // 5. Visibility and sweep participation.
  ApplyChannelVisibility(false);
  // 6. Channel events.
  for (TRangeView* v : FViews) {
    // Hooked only after the first visibility pass, so the calls above raise none of these events
    // in this window.
    v->OnMouseDown = [this](TRangeView* s, int, int, int, int) { ChannelMouseDown(s); };
    v->OnDblClick = [this](TRangeView* s) { ChannelDoubleClick(s); };
    v->OnChange = [this](void*) { RefreshTraceDialogs(); };
    v->OnCalibrationChange = [this](void*) { RefreshCalibrationDialogs(); };
  }
  // 7. The remote-control module.
  if (GPIB) {
    // Hooked before the set-up is loaded, so that a change reported during the load already
    // reaches the remote dialogs.
    GPIB->SetOnSettingsChange([this] { RefreshRemoteDialogs(); });
    RunGuarded([] { GPIB->LoadSetup(); });
  }
  // 8. From now on the program can be used (and a program an automation
  // client started counts its wait for clients).
  FStarted = true;
  SetProgramStarted(true);
  // 9. Module events.
  if (ViewProperties) ViewProperties->OnChange = [this](TViewProperties*) { ApplyDisplaySettings(); };
  if (PowerMeter) PowerMeter->OnChange = [this](TPowerMeter*) { UpdatePowerMeterPanel(); };
  if (CalKitsModule) CalKitsModule->OnChange = [this](void*) { RefreshCalKitDialog(); };
  if (Calibrator) {
    Calibrator->OnChange = [this](TCalibrator*) { UpdateCorrectionPanels(); };
    Calibrator->OnFactoryCalRead = [this](TCalibrator*) { UpdateSystemCalPanel(); };
    Calibrator->OnCorrectionChange = [this](TCalibrator*) { UpdateChannelCalibrationStatus(); };
  }
  if (ChannelStore) ChannelStore->OnChange = [this](void*) { RefreshChannelDialogs(); };
  // 10. The settings file and the kit files that start-up refused (cut
  // short, damaged, unreadable, holding no kit or no setting, a folder or a
  // pipe in their place), then the autosave state of the last run.
  if (Device)
    if (const std::string message = Device->TakeSettingsFileMessage(); !message.empty())
      ovra::platform::MessageBoxes().ShowError(message);
  if (CalKitsModule)
    for (const std::string& message : CalKitsModule->TakeRefusedFileMessages())
      ovra::platform::MessageBoxes().ShowError(message);
  LoadAutosave();
  // 11. Everything once.
  UpdateStatusBar();
  RefreshCalKitDialog();
  UpdateCorrectionPanels();
  UpdatePowerMeterPanel();
  ApplyDisplaySettings();
  RefreshRemoteDialogs();
  // 12. The status timer.
  FStatusTimer = std::make_unique<ovra::platform::TTimer>();
  // The timer is made only at this point, so ClockTimer cannot run inside the boxes shown earlier
  // in this start-up.
  FStatusTimer->SetInterval(1000);
  FStatusTimer->OnTimer = [this](ovra::platform::TTimer*) { ClockTimer(); };
  FStatusTimer->SetEnabled(true);
  // 13. System calibration dialogs and the module's change callback.
  RefreshSystemCalDialogs();
  if (FECal) {
    // Hooked before the device check, so that what the check finds can show in the dialogs.
    FECal->OnChange = [this] { RefreshSystemCalDialogs(); };
    RunGuarded([this] { FECal->CheckDevice(); });
  }
  // 14.
  UpdateRevisionsPanel();
  // 15. Connect the analyzers slot by slot (not for an end asked in a box
  // of this start-up: it would only disconnect them again).
  if (TScanner* s = GetScanner(); s && !EndAsked()) s->ConnectNext();
}

// --- Registry --------------------------------------------------------------------------

TRangeView* TMainFrm::GetRangeView(int index) const {
  return index >= 0 && index < 16 ? FViews[static_cast<size_t>(index)] : nullptr;
}
TRangeView* TMainFrm::GetActiveRangeView() const { return GetRangeView(ActiveViewIndex); }
// This getter and those below form a chain from the active view down to its markers. Each passes a
// null on, so a missing view, list or measurement gives null at the end instead of a crash.
TMultyRange* TMainFrm::GetActiveRange() const {
  TRangeView* v = GetActiveRangeView();
  return v ? v->GetRange() : nullptr;
}
TMeasureList* TMainFrm::GetActiveMeasureList() const {
  TRangeView* v = GetActiveRangeView();
  return v ? GetMeasureList(v->Traces()) : nullptr;
}
TMeasurement* TMainFrm::GetActiveMeasurement() const {
  TMeasureList* l = GetActiveMeasureList();
  return l ? l->GetItem(l->ActiveMeasurement) : nullptr;
}
TMarkerList* TMainFrm::GetActiveMarkerList() const {
  TMeasurement* m = GetActiveMeasurement();
  return m ? m->MarkerList : nullptr;
}

// --- Layout ---------------------------------------------------------------------------

void TMainFrm::RestartSweepAround(const std::function<void()>& apply) {
  // A sweep state other than 0 means a sweep is running. It must stand still while apply changes
  // which channels are swept, and starts again at item 0, since the old position may no longer
  // exist in the new list. A stopped scanner is not started.
  TScanner* s = GetScanner();
  if (s && s->GetSweepState() != 0) {
    s->StopSweep();
    apply();
    s->PrepareScanItem(0);
    s->StartSweep(0);
  } else {
    apply();
  }
}

void TMainFrm::SetChannelLayout(int layout) {
  layout = std::clamp(layout, 0, 11);
  if (layout == ChannelLayout) return;
  ChannelLayout = layout;
  const int n = GetLayoutChannelCount();
  // The same number of channels in another grid, such as layout 4 (2 x 2) to layout 5 (4 x 1),
  // needs new positions only; the sweep is not interrupted.
  if (n == ChannelCount) {
    ArrangeViews();
    return;
  }
  // Set before SetActiveView, which clamps to this count. Going from 8 to 4 channels with channel
  // 6 active makes channel 3 the active one.
  ChannelCount = n;
  if (n - 1 < ActiveViewIndex) {
    SetActiveView(n - 1);
    // The channels that dropped out of the layout are hidden now; they
    // must leave the scan list as well, or they would go on being swept.
    if (!ViewMaximized) RestartSweepAround([this] { ApplyChannelVisibility(true); });
    return;
  }
  RestartSweepAround([this] { ApplyChannelVisibility(true); });
}

void TMainFrm::SetActiveView(int index) {
  index = std::clamp(index, 0, std::max(0, ChannelCount - 1));
  if (index == ActiveViewIndex) return;
  ActiveViewIndex = index;
  // With several channels shown, the active one does not affect which are swept, so the scan list
  // stays. Maximized, only the active channel is shown and swept, so the list must be rebuilt
  // around a stopped sweep.
  if (!ViewMaximized) {
    ApplyChannelVisibility(false);
  } else {
    RestartSweepAround([this] { ApplyChannelVisibility(true); });
  }
  RepaintShownViews();
  // The fixture simulator follows the active channel as well.
  ovra::platform::RefreshForms({"TCalibrationFrm", "TAutoCalFrm", "TFixtureSimFrm"});
}

void TMainFrm::SetViewMaximized(bool on) {
  // Layout 0 refuses only switching on; switching off stays allowed, as ChannelDoubleClick does it
  // there without testing.
  if (on && ChannelLayout == 0) OVRA_ABORT("the layout shows one channel; there is no other to hide", 200);
  if (on == ViewMaximized) return;
  ViewMaximized = on;
  RestartSweepAround([this] { ApplyChannelVisibility(true); });
}

void TMainFrm::ApplyChannelVisibility(bool rebuildScanList) {
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = FViews[static_cast<size_t>(i)];
    // The channel windows do not exist before the delayed start-up, so empty places are passed
    // over.
    if (!v) continue;
    const bool shown = ViewMaximized ? i == ActiveViewIndex : i < ChannelCount;
    v->setVisible(shown);
    // All sixteen flags are brought up to date before the scan list is rebuilt below; building it
    // earlier would work on the old set of channels.
    v->GetRange()->SetActive(shown);
  }
  if (TScanner* s = GetScanner()) {
    s->ResetSweepTime();
    if (rebuildScanList) s->BuildScanList();
  }
  ArrangeViews();
}

void TMainFrm::ArrangeViews() {
  // Setting a geometry can raise a resize event that leads back here; the flag ends such a nested
  // call at once.
  if (FArranging || !pnGraphArea) return;
  FArranging = true;
  const auto cells =
      ComputeViewCells(ChannelLayout, ViewMaximized, ActiveViewIndex, pnGraphArea->width(), pnGraphArea->height());
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = FViews[static_cast<size_t>(i)];
    // While one channel is maximized, the others below ChannelCount receive the empty cell; they
    // are hidden then, and get a real cell again at the next arrangement.
    if (v && (i < ChannelCount || (ViewMaximized && i == ActiveViewIndex))) v->setGeometry(cells[static_cast<size_t>(i)]);
  }
  FArranging = false;
}

void TMainFrm::RepaintShownViews() {
  for (TRangeView* v : FViews)
    if (v && v->Visible()) v->RequestRepaint();
}

bool TMainFrm::SizeFromFirstScreen() {
  // Gives false without touching the size when no screen is known, and the caller then picks a
  // fixed size. A 1920 x 1080 screen gives 1280 x 810.
  const std::optional<QSize> screen = ovra::platform::FirstScreenSize();
  if (!screen) return false;
  resize(screen->width() * 2 / 3, screen->height() * 3 / 4);
  return true;
}

void TMainFrm::SetDisableFrequencyLabel(bool on) {
  if (on == DisableFrequencyLabel) return;
  DisableFrequencyLabel = on;
  RepaintShownViews();
}

void TMainFrm::SetFixedGrid(bool on) {
  if (on == FixedGrid) return;
  FixedGrid = on;
  RepaintShownViews();
}

void TMainFrm::ClearChannelCalibration(int index) {
  if (TRangeView* v = GetRangeView(index)) v->ClearCalibration();
}

void TMainFrm::ChannelMouseDown(TRangeView* view) {
  if (view) SetActiveView(view->Tag);
}

void TMainFrm::ChannelDoubleClick(TRangeView* view) {
  if (!view) return;
  // In a layout of several channels, repeated double clicks step through a cycle: all channels,
  // this channel alone, one sub-view of it, then all channels again. The sub-view step is left out
  // when trace layout 0 holds fewer than two traces, as it would show nothing new. With a single
  // channel the click only toggles the sub-view.
  if (ChannelLayout == 0) {
    SetViewMaximized(false);
    view->SetSubViewMaximized(!view->SubViewMaximized);
  } else if (view->SubViewMaximized) {
    SetViewMaximized(false);
    view->SetSubViewMaximized(false);
  } else if (ViewMaximized) {
    if (view->TraceLayout == 0 && view->Traces().Count() < 2) {
      SetViewMaximized(false);
    } else {
      view->SetSubViewMaximized(true);
    }
  } else {
    SetViewMaximized(true);
  }
}

// --- File kinds ------------------------------------------------------------------------

std::string TMainFrm::GetFileKindFolder(int kind) const {
  if (!ValidKind(kind)) return GetExeFolder();
  const auto k = static_cast<size_t>(kind);
  // A remembered folder that does not exist now gives way to the default for this call only. It
  // stays remembered and is used again once it is back, for example on a drive that was unplugged.
  if (FKindFolder[k] != FKindDefaultFolder[k] && ovra::platform::DirectoryExists(FKindFolder[k]))
    return FKindFolder[k];
  return FKindDefaultFolder[k];
}

void TMainFrm::SetFileKindFolder(int kind, const std::string& path) {
  if (!ValidKind(kind) || path.empty()) return;
  const auto k = static_cast<size_t>(kind);
  // The last character is cut without a look at it, so the path must come with its trailing
  // separator: "/data/State/" is kept as "/data/State".
  const std::string folder = path.substr(0, path.size() - 1);
  if (folder != FKindDefaultFolder[k] && ovra::platform::DirectoryExists(folder)) FKindFolder[k] = folder;
}

std::string TMainFrm::GetFileKindExtension(int kind) const {
  return ValidKind(kind) ? FKindExtension[static_cast<size_t>(kind)] : std::string();
}

std::string TMainFrm::GetFileKindDefaultFolder(int kind) const {
  return ValidKind(kind) ? FKindDefaultFolder[static_cast<size_t>(kind)] : std::string();
}

void TMainFrm::SaveFolders() {
  const std::string folder = GetExeFolder() + "System";
  ovra::platform::ForceDirectories(folder);
  TFastIni ini(folder + "/Setup.dat");
  // Erased first, because only folders that differ from their default are written: a folder set
  // back to its default would otherwise leave its old key behind and return at the next start.
  ini.EraseSection("SavedPathes");
  for (int k = 0; k < kFileKinds; ++k) {
    const auto i = static_cast<size_t>(k);
    // Defaults are left out of the file, so they keep following the program's own folder if that
    // moves.
    if (FKindFolder[i] != FKindDefaultFolder[i]) ini.WriteString("SavedPathes", "SavePath" + std::to_string(k), FKindFolder[i]);
  }
  ini.UpdateFile();
}

// --- Dialog refreshes ----------------------------------------------------------------

void TMainFrm::RefreshTraceDialogs() {
  UpdateMemoryPanel();
  RecheckStatusWarning();
  // The forms are named by class name. A new dialog that shows trace settings must be added here,
  // or it keeps its old values when a trace changes.
  ovra::platform::RefreshForms(
      {"TMeasViewFrm", "TAveragingFrm", "TTraceListFrm", "TTimeDomainFrm", "TMarkerSearchFrm", "TAutoExtensionFrm",
       "TSearchPeakFrm", "TMarkerListFrm", "TBandwidthSearchFrm", "TRippleEditFrm", "TRippleTestFrm",
       "TLimitEditFrm", "TLimitTestFrm", "TGatingFrm", "TCableLossFrm", "TConversionFrm", "TMarkerFlatnessFrm",
       "TMarkerPropertiesFrm", "TMarkerStatisticsFrm", "TTraceAllocationFrm",
       // The fixture simulator shows the active trace's source port: another
       // active trace (or port) must not leave it showing the old port's
       // settings while its rows act on the new one.
       "TFixtureSimFrm"});
}
void TMainFrm::RefreshCalibrationDialogs() {
  UpdateMemoryPanel();
  ovra::platform::RefreshForms({"TCalibrationFrm", "TAutoCalFrm"});
}
void TMainFrm::RefreshStimulusDialogs() {
  // A stimulus change also touches the memory panel and a status warning whose cause may have
  // gone, so both are looked at again before the dialogs are refreshed.
  UpdateMemoryPanel();
  RecheckStatusWarning();
  ovra::platform::RefreshForms({"TStimulusFrm", "TAveragingFrm", "TSegmentListFrm", "TSweepTypeListFrm",
                                "TPortExtensionFrm", "TFixtureSimFrm", "TPowerModeListFrm"});
}
void TMainFrm::RefreshRemoteDialogs() {
  UpdateMemoryPanel();
  ovra::platform::RefreshForms({"TTriggerFrm", "TSystemFrm", "TNetworkFrm"});
}
void TMainFrm::RefreshChannelDialogs() {
  UpdateMemoryPanel();
  ovra::platform::RefreshForms({"TRecallChannelFrm", "TSaveChannelFrm"});
}
void TMainFrm::RefreshCalKitDialog() { ovra::platform::RefreshForms({"TCalKitFrm"}); }
void TMainFrm::RefreshSystemCalDialogs() {
  ovra::platform::RefreshForms({"TSystemCalFrm", "TCalibrationFrm", "TPowerCalFrm", "TAutoCalFrm"});
}

void TMainFrm::ApplyDisplaySettings() {
  ovra::platform::RefreshForms({"TDisplayFrm", "TMarkerPropertiesFrm"});
  if (ViewProperties) {
    // The form and the three bar places take the graph background.
    const QColor back = ovra::platform::ToQColor(ViewProperties->GetBackgroundColor());
    for (QWidget* w : {static_cast<QWidget*>(this), KeyBarLeft, KeyBarRight, pnTopBar}) {
      QPalette pal = w->palette();
      pal.setColor(QPalette::Window, back);
      w->setPalette(pal);
      // Qt does not fill a plain child widget with its palette's window colour unless this is set,
      // so the new background would not show on the bar places.
      w->setAutoFillBackground(true);
    }
    const bool inverse = ViewProperties->InverseColor;
    pnBottomBar->SetColor(inverse ? 0xCACACA : 0x333333);
    QFont f = ViewProperties->GetButtonFont();
    for (auto* p : FStatusPanels) {
      p->Label()->setFont(f);
      p->SetFontColor(inverse ? 0x0F0F0F : 0xF0F0F0);
    }
    // Comes after the loop that sets the fonts, since the panels are as wide as their texts and a
    // new font changes those widths. The message panel is refitted last, as it takes the space the
    // others leave.
    ArrangeStatusBar();
    FMessagePanel->Refit();
    FitStatusBar();
    SetFullScreen(ViewProperties->FullScreen);
  }
  RepaintShownViews();
  // The bar sizes and their painting depend on the display settings as well, so the places are
  // resized first and the bars then painted into them.
  UpdateKeyBarSizes();
  for (TSoftKeyBar* bar : {static_cast<TSoftKeyBar*>(TopBar), static_cast<TSoftKeyBar*>(LeftBar),
                           static_cast<TSoftKeyBar*>(RightBar)})
    if (bar) bar->InvalidatePaintBox();
}

void TMainFrm::UpdateKeyBarSizes() {
  // Does nothing until all three bars exist. Without ViewProperties the side bars are given no
  // width.
  if (!TopBar || !LeftBar || !RightBar) return;
  pnTopBar->setFixedHeight(GetTopPanelHeight());
  KeyBarLeft->setFixedWidth(ViewProperties ? LeftBar->GetPanelWidth() : 0);
  KeyBarRight->setFixedWidth(ViewProperties ? RightBar->GetPanelWidth() : 0);
}

