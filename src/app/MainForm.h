#pragma once
// The main window: the registry of the sixteen channel windows, the channel
// layouts, the file kinds with their folders, the status bar and the
// handlers of the measurement engine's events.
//
// The channel windows are made 300 ms after the form (DelayCreateView);
// until then every registry getter answers null. Other subsystems keep
// channel indexes and ask GetRangeView each time.
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "channel/LoadNote.h"
#include "platform/qt/Forms.h"
#include "platform/qt/Timers.h"

class TRangeView;
class TMultyRange;
class TMeasureList;
class TMeasurement;
class TMarkerList;
class TScanner;
class TFObject;
class TECal;
class QWidget;
class QHBoxLayout;
namespace ovra::platform {
class TDeviceEventSubscription;
class TLabelPanel;
class TPanel;
class TPaintBox;
}  // namespace ovra::platform

inline constexpr int kFileKinds = 13;

// The cells of the channel windows inside a graph area of w x h pixels
// (all empty but those of the shown channels).
std::array<QRect, 16> ComputeViewCells(int layout, bool maximized, int active, int w, int h);
// Channels of a layout: 1 for any value outside 0..11.
int LayoutChannelCount(int layout);
// The date and time of the status bar: the short date and hours:minutes.
std::string StatusDateText();
// Where a bitmap of bw x bh pixels lands on a page of pageW x pageH printer
// pixels at dpiX x dpiY dots per inch: 1 cm margins on every side, the
// printable width, or the printable height when the width would make the
// bitmap too tall, with the aspect ratio kept (each figure rounded).
struct TPrintPlacement {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
TPrintPlacement ComputePrintPlacement(int pageW, int pageH, int dpiX, int dpiY, int bw, int bh);
// The number of the next numbered file among names whose five digits start
// at digitsAt (names without five digits there are skipped): one above the
// highest; past 99998 the lowest number not in use, 0 when every one is.
int NextNumberedFile(const std::vector<std::string>& names, size_t digitsAt);

class TMainFrm : public ovra::platform::TForm {
 public:
  using TNotifyEvent = std::function<void(void* sender)>;

  TMainFrm();
  ~TMainFrm() override;

  // Reads [SavedPathes], sets the status texts, installs the scanner's
  // handlers, sizes and shows the form (unless started invisible).
  void FormCreate();
  // The delayed start-up (fires once, 300 ms after creation).
  void DelayCreateViewTimer();

  // The soft-key bars in their places (made by BuildForm).
  class TTopPanel* TopBar = nullptr;
  class TLeftPanel* LeftBar = nullptr;
  class TRightPanel* RightBar = nullptr;
  // Sizes the bars' places from the height and widths the bars ask for.
  void UpdateKeyBarSizes();
  // A click of a soft key (bar and key index); the main window's commands
  // are installed here.
  std::function<void(class TSoftKeyBar* bar, int index)> OnSoftKey;

  // --- Channel registry (no index checks; null before the windows exist) ---
  TRangeView* GetRangeView(int index) const;
  TRangeView* GetActiveRangeView() const;
  TMultyRange* GetActiveRange() const;
  TMeasureList* GetActiveMeasureList() const;
  TMeasurement* GetActiveMeasurement() const;
  TMarkerList* GetActiveMarkerList() const;

  // --- Layout and channels ---------------------------------------------------
  void SetChannelLayout(int layout);
  void SetActiveView(int index);
  // Shows the active channel window alone over the graph area, or the
  // whole layout again. The one-channel layout has no other channel to
  // hide: maximizing there is refused (EAbort 200 with the reason) and the
  // switch stays as it is (it still says what a layout of more channels
  // shows).
  void SetViewMaximized(bool on);
  int GetLayoutChannelCount() const { return LayoutChannelCount(ChannelLayout); }
  void ApplyChannelVisibility(bool rebuildScanList);
  void ArrangeViews();
  void SetDisableFrequencyLabel(bool on);
  // The client area two thirds of the first screen's width by three
  // quarters of its height (integer arithmetic); false, the size left as
  // it was, when no screen size can be had.
  bool SizeFromFirstScreen();
  void SetFixedGrid(bool on);
  void ClearChannelCalibration(int index);
  void SetSaveType(int v) { SaveType = v; }
  void SetTouchType(int v) { TouchType = v; }
  void SetTouchUnit(int v) { TouchUnit = v; }
  void SetTouchFormat(int v) { TouchFormat = v; }
  void ChannelMouseDown(TRangeView* view);
  void ChannelDoubleClick(TRangeView* view);

  // --- File kinds -------------------------------------------------------------
  std::string GetFileKindFolder(int kind) const;
  void SetFileKindFolder(int kind, const std::string& path);
  std::string GetFileKindExtension(int kind) const;
  std::string GetFileKindDefaultFolder(int kind) const;
  // Writes [SavedPathes] (only the folders that differ from the default).
  void SaveFolders();

  // --- Scanner events and the status bar -------------------------------------
  bool IsReady() const;
  void UpdateStatusBar();
  void ScannerLoading();
  void ScannerConnected();
  void ScannerDisconnected();
  // The engine's report of the analyzers it waits for changed: shown in
  // the message panel, and on the error output while no window of the
  // program is on screen.
  void ScannerMissingAnalyzers();
  void NewHardwareDetected();
  void SweepCompleted();
  void TriggerBusError();
  // Shows text in the status bar's message panel; with a brief form (a
  // long report), the panel paints that on one line and its tooltip holds
  // the text.
  void ShowStatusMessage(const std::string& text, const std::string& brief = {});
  void HideStatusMessage();
  // A warning in the message panel while it holds: still() answers its
  // words as they hold now (empty: it no longer holds, and goes). Asked
  // again by RecheckStatusWarning until another message takes the panel.
  void ShowStatusWarning(const std::string& text, std::function<std::string()> still);
  void RecheckStatusWarning();
  void SetECalState(bool warning, const std::string& text);
  void SetRefOffsetState(bool warning, const std::string& text);
  // Hides the reference offset panel now (and stops its timer).
  void HideRefOffsetState();
  void UpdateMemoryPanel();
  void UpdateCaption();
  void ArrangeStatusBar();
  void UpdateCorrectionPanels();
  void UpdateSystemCalPanel();
  void UpdateChannelCalibrationStatus();
  void UpdatePowerMeterPanel();
  void UpdateRevisionsPanel();
  void ClockTimer();
  void TemperatureClick();

  // --- Dialog refreshes (message 1724) -----------------------------------------
  void RefreshTraceDialogs();
  void RefreshCalibrationDialogs();
  void RefreshStimulusDialogs();
  void RefreshRemoteDialogs();
  void RefreshChannelDialogs();
  void RefreshCalKitDialog();
  void RefreshSystemCalDialogs();
  void ApplyDisplaySettings();

  // --- Shutdown, restart and preset (MainFormLifecycle.cpp) ---------------------
  // The orderly end, once per window: power meter closed, status timer
  // freed, autosave, closures into the window detached, module settings
  // saved, the scanner's events cleared (the new-hardware event stays) and
  // the analyzers disconnected, then the channel windows freed. A step that
  // fails is reported and the others still run.
  void Shutdown();
  // Close query: allowed (after the shutdown routine) only once started.
  void FormCloseQuery(bool& canClose);
  // Marks the window started and closes it (after a restart was begun).
  void CloseForRestart();
  // Instrument preset: the default state with the sweep restarted.
  void Preset();
  // Starts the restart (RestartInstance unless a test replaces it).
  std::function<bool()> Restart;
  // Names each shutdown step as it runs (tests record the order).
  std::function<void(const std::string& step)> OnShutdownStep;

  // --- State files (MainFormState.cpp) -------------------------------------------
  // Writes a state file: a bare name goes to the State folder, ".cfg" is
  // added when the name has none; written through a temporary file. Does
  // nothing from 851 MiB of private memory. EAbort when the file cannot be
  // written (an old file stays as it was), and when CheckStateFileName
  // refuses the name.
  void SaveState(const std::string& name);
  // Refuses (EAbort 200, naming the file and the kind) a state file name
  // whose extension belongs to another kind of file the program writes or
  // reads (.cal, .s1p, .csv, .ckd, ...): choosers and readers would take
  // the state for a file of that kind. A name without an extension, ".cfg"
  // and extensions of no such kind pass. Every state save goes through it;
  // the dialogs ask it before they ask about replacing a file.
  static void CheckStateFileName(const std::string& path);
  // Reads a state file. An empty name loads the defaults. A named file that
  // is missing, unreadable or of another version raises EAbort and leaves
  // the instrument as it was. A fixture network the state names that is
  // missing or holds no network is left out and put into notes (also when
  // the load raises part way), for the caller to tell whoever asked; the
  // rest loads. Says nothing itself.
  void LoadState(const std::string& name, TLoadNotes& notes);
  // The same for the person at the instrument (the keys, the dialogs,
  // autosave at start, the preset): what it left out is said on the status
  // bar and the error output (SayLoadNotes), no remote client hears of it.
  void LoadState(const std::string& name);
  // Whether the program's private memory has reached the line above which
  // a state is not saved; with why, what a remote client is told then.
  bool IsMemoryCritical(bool showMessage, std::string* why = nullptr);
  std::string GetSaveTypeMnemonic() const;
  void SetSaveTypeMnemonic(const std::string& text);
  void SaveCalibration(const std::string& name);
  void LoadCalibration(const std::string& name);
  void SaveTouchstone(const std::string& name);
  // The state file a name stands for (folder and extension completed).
  std::string StateFileName(const std::string& name, bool createFolder) const;
  // At start-up: loads State/Autosave.cfg when autosave is on; a damaged
  // file is reported and start-up goes on.
  void LoadAutosave();

  // --- Browsing helpers (MainFormBrowse.cpp) -------------------------------------
  void SetBrowseFolder(const std::string& path);
  void UpdateFileLists();
  std::string GetBrowseFolder() const { return FBrowseFolder; }
  std::string GetBrowseDrive() const;
  void SetBrowseDrive(const std::string& path);
  void OpenBrowseFolder(const std::string& row);
  void SetFileMask(const std::string& mask);
  void DriveComboBoxChange();
  const std::vector<std::string>& GetDriveList();
  const std::vector<std::string>& GetFolderList();
  const std::vector<std::string>& GetFileList();

  // --- Commands and messages (MainFormCommands.cpp) ------------------------------
  // The soft keys (nothing until the channel windows exist). Dialogs are
  // opened through the dialog factory of AppServices; the file chooser too.
  void LeftKeyClick(class TSoftKeyBar* sender);
  void RightKeyClick(class TSoftKeyBar* sender);
  void TopKeyClick(class TSoftKeyBar* sender);
  // Collapses both side bars when either is expanded, else expands both.
  void ToggleKeyBars();
  // Covers the screen without a border, or goes back to a sizeable window
  // that fits the work area.
  void SetFullScreen(bool on);
  // 0 local, 1 remote, 2 remote with lock-out: the graphs and the side bars
  // take no input while remote.
  void SetRemoteState(int state);
  void ShowMainWindow();
  void HideMainWindow();
  bool IsAutomationServerRegistered() const;
  // The message map: end of session (the shutdown routine) and device
  // changes (the set of devices changed: the revisions panel).
  intptr_t FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  static constexpr uint32_t WM_ENDSESSION = 0x0016;
  static constexpr uint32_t WM_DEVICECHANGE = 0x0219;
  static constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;
  static constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
  static constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
  int FRemoteState = 0;

  // --- Fields ----------------------------------------------------------------------
  int ChannelCount = 0;
  int ChannelLayout = 0;
  int ActiveViewIndex = 0;
  bool ViewMaximized = true;
  bool DisableFrequencyLabel = false;
  bool FixedGrid = false;
  int SaveType = 1;
  int TouchType = 0;
  int TouchUnit = 0;
  int TouchFormat = 0;
  // Source and receiver port of Touchstone files (0-based): a one-port file
  // is of the source port, a two-port file of the two, which must differ;
  // fresh, a two-port file is of ports 1 and 2.
  int SPort = 0;
  int RPort = 1;
  // Where the Touchstone recall dialog puts a file: 0 the active trace's
  // memory, 1 the memory of every trace of the channel, 2 the channel's
  // S-parameters. Kept while the program runs, not saved.
  int FRecallTo = 0;
  int PrintColor = 0;
  bool PrintInverted = true;
  bool PrintTime = true;
  // --- Printing (MainFormPrint.cpp) ----------------------------------------------
  // Stores the date stamp option; a change refreshes an open print dialog.
  void SetPrintTime(bool on);
  // "INV..." inverts the printed image, "NORM..." does not (any case); a
  // change refreshes an open print dialog.
  void SetPrintImageMnemonic(const std::string& text);
  std::string GetPrintImageMnemonic() const;
  // "COL..." colour, "GRAY..." grey, "BW..." black and white (any case);
  // a change refreshes an open print dialog.
  void SetPrintColorMnemonic(const std::string& text);
  std::string GetPrintColorMnemonic() const;
  // The graph area (every shown channel window) painted off screen in the
  // print colour scheme (PrintColor, PrintInverted), with a date and time
  // line above it while PrintTime is set. The screen is never repainted in
  // that scheme: the display settings and their change event are put back
  // on every path, also when a paint throws.
  QImage CaptureScreenBitmap();
  // Writes the bitmap: a name without a folder goes to the Image folder
  // (created when missing) and comes back completed; ".png" (any case)
  // makes a PNG file, any other extension a BMP file (".bmp" added when
  // the name has none). Written through a temporary file; raises a
  // std::runtime_error naming the file when it cannot be written.
  void SaveImageFile(std::string& name, const QImage& bitmap);
  // Capture and save under the given name (the remote image command).
  void SaveScreenImage(const std::string& name);
  // Capture and save as Image/scr%05d.png under the next free number, with
  // the "Screen Shot" panel shown meanwhile (hidden again on every path).
  // Nothing once the shutdown has begun.
  void SaveScreenShot();
  // One above the highest screen-shot number in the Image folder; names
  // whose five characters are not digits are skipped. Past 99998 the
  // lowest number not in use (0 when every one is).
  int NextScreenShotNumber();
  // Capture, save as Image/$temp.png and open it with the desktop's default
  // program (OpenDocument); says so when there is none. Then 500 ms pass.
  void ShowScreenImage();
  // Capture and print (the remote hard-copy command): on the default
  // printer, or, with PrintFileName set or without a printer, as a PDF
  // page (PrintFileName, else Image/prn%05d.pdf under the next free
  // number, named in the status message). True once printed; a page that
  // cannot be written raises a std::runtime_error.
  bool PrintImage();
  // Prints the bitmap on the printer of the job (the default printer or
  // the PDF file as PrintImage chooses) with 1 cm margins.
  bool PrintBitmap(const QImage& bitmap);
  // Draws the whole bitmap stretched to (x, y, w, h) of the canvas.
  static void StretchBitmapToCanvas(class QPainter& canvas, int x, int y, const QImage& bitmap, int h, int w);
  std::string PrintFileName;
  // Dots per inch of a page printed as PDF.
  int PrintResolution = 600;
  // Opens a file with the desktop's default program; false when none.
  std::function<bool(const std::string& path)> OpenDocument;

  // --- The printed report (MainFormWord.cpp) ---------------------------------------
  // Hands the screen image to the word processor through the document
  // automation adapter: a new document from Image/PrintTemplate.dot (or
  // .dotx) with "<Model>", "<SerialNum>" and "<Image>" filled in, or an
  // empty document holding the image, left open for the user to print.
  // Without an adapter: "MS Word is not installed".
  void PrintWithWord();
  // The adapter library's file name or path (OVRA_WORD_ADAPTER when set,
  // else the default name).
  std::string WordAdapterName;
  bool FReady = false;
  bool FCelsius = true;
  bool FStarted = false;
  bool FLoadingState = false;
  bool FShuttingDown = false;
  int FBusyPhase = 0;
  std::string FDateText;
  // The engine's report on missing analyzers the message panel shows.
  std::string FMissingAnalyzers, FMissingAnalyzersBrief;
  // What the warning in the message panel still says (empty function: the
  // panel shows no such warning).
  std::function<std::string()> FWarningStill;
  TNotifyEvent OnReadyChange;
  // Private bytes of the process (injectable; tests script it).
  std::function<uint64_t()> MemoryUsage;

  // --- Parts of the form -------------------------------------------------------------
  ovra::platform::TLabelPanel* Panel(const std::string& name) const;
  ovra::platform::TPaintBox* ProgressBox() const { return FProgressBox; }
  QWidget* GraphArea() const { return pnGraphArea; }
  ovra::platform::TTimer& DelayCreateView() { return FDelayCreateView; }
  ovra::platform::TTimer* StatusTimer() const { return FStatusTimer.get(); }
  ovra::platform::TTimer& RefOffsetTimer() { return FRefOffsetTimer; }
  TECal* GetECal() const { return FECal.get(); }
  IAppRemoteControl* RemoteControl() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Refused until the channel windows exist; then the message loop ends.
  void closeEvent(QCloseEvent* event) override;
  // The graph area's resize arranges the channel windows again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  void InstallScannerHandlers();
  void RepaintShownViews();
  void RestartSweepAround(const std::function<void()>& apply);
  void PaintBusy(class QPainter& p, const QSize& size);
  ovra::platform::TLabelPanel* AddStatusPanel(ovra::platform::TLabelPanel* panel);
  // The bar's height: one line, or the lines of the message it shows, as
  // many as the window's height spares up to kMostMessageLines.
  void FitStatusBar();
  static constexpr int kMostMessageLines = 8;

  void RunShutdownStep(const char* step, const std::function<void()>& fn);
  void ApplyBrowseFolder(const std::string& folder);

  std::string FBrowseFolder;
  std::string FBrowseDrive = "/";
  std::string FFileMask = "*";
  std::vector<std::string> FDriveList, FFolderList, FFileList;
  std::array<TRangeView*, 16> FViews{};
  std::array<std::string, kFileKinds> FKindFolder;
  std::array<std::string, kFileKinds> FKindDefaultFolder;
  std::array<std::string, kFileKinds> FKindExtension;

  QWidget* pnTopBar = nullptr;
  QWidget* KeyBarLeft = nullptr;
  QWidget* KeyBarRight = nullptr;
  QWidget* pnGraphArea = nullptr;
  ovra::platform::TPanel* pnBottomBar = nullptr;
  QHBoxLayout* FStatusLayout = nullptr;
  std::vector<ovra::platform::TLabelPanel*> FStatusPanels;
  class TStatusMessagePanel* FMessagePanel = nullptr;
  ovra::platform::TPanel* pnProgressBar = nullptr;
  ovra::platform::TPaintBox* FProgressBox = nullptr;
  bool FArranging = false;
  bool FBusyDots = false;

  ovra::platform::TTimer FDelayCreateView;
  std::unique_ptr<ovra::platform::TTimer> FStatusTimer;
  ovra::platform::TTimer FRefOffsetTimer;
  std::unique_ptr<TECal> FECal;
  std::unique_ptr<class TMainECalShell> FECalShell;
  std::unique_ptr<class TMainShellLink> FShellLink;
  std::unique_ptr<class TMainViewShell> FViewShell;
  std::unique_ptr<ovra::platform::TDeviceEventSubscription> FDeviceEvents;
  bool FFullScreenApplied = false;
  std::unique_ptr<class TMainRefOffsetPanel> FRefOffsetPanel;
};

extern TMainFrm* MainFrm;
// The automatic calibration module object, made by the delayed start-up
// (null before it and after the main window).
extern TECal* ECal;
