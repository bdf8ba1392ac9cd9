// State files, autosave, the save-type mnemonics, and the calibration and
// Touchstone files of the active channel.
#include <QRect>

#include <algorithm>
#include <cctype>
#include <exception>

#include "app/MainForm.h"
#include "app/LoadNotes.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "display/SoftKeyBars.h"
#include "display/ViewPropertiesDM.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/qt/MessageBoxes.h"
#include "timedomain/CablesDM.h"

namespace {

const char* const kNA = "Network analyzer";
constexpr uint64_t kCriticalMemory = 851ull * 1024 * 1024;  // 892,338,176 bytes
const char* const kSaveTypeMnemonics[4] = {"STAT", "CST", "DST", "CDST"};

// The file begins as a calibration file does: its version (1 or 2) and its
// port count (0 to 16) as two little-endian 32-bit numbers. A text file
// cannot begin so (its first bytes are characters, not zeros).
bool IsCalibrationFile(const std::string& path) {
  ovra::platform::TFileReader file;
  char head[8] = {};
  if (!file.Open(path) || file.ReadAt(0, head, sizeof head) != static_cast<int64_t>(sizeof head)) return false;
  auto number = [&head](int at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(head[at + k]);
    return static_cast<int32_t>(v);
  };
  const int32_t version = number(0), ports = number(4);
  return version >= 1 && version <= kCalFileVersion && ports >= 0 && ports <= kCalPorts;
}

// A bare name goes to the kind's folder; a name without extension gets ext.
std::string CompleteName(const std::string& name, const std::string& folder, const std::string& ext,
                         bool createFolder) {
  std::string path = ovra::platform::NormalizePath(name);
  if (ovra::platform::ExtractFileDir(path).empty()) {
    const std::string dir = GetExeFolder() + folder;
    if (createFolder) ovra::platform::ForceDirectories(dir);
    path = dir + "/" + path;
  }
  if (ovra::platform::ExtractFileExt(ovra::platform::ExtractFileName(path)).empty()) path += ext;
  return path;
}

// The extensions of the other kinds of files the program writes or reads,
// with what they hold (Touchstone files, ".s<ports>p", are told by
// TMultyRange::IsTouchstoneName).
struct TOtherKind {
  const char* Extension;
  const char* Holds;
};
constexpr TOtherKind kOtherKinds[] = {
    {".cal", "calibration files"},        {".csv", "trace data files (CSV)"},
    {".png", "screen images"},            {".bmp", "screen images"},
    {".pdf", "printed pages"},            {".lim", "limit tables"},
    {".rlm", "ripple tables"},            {".seg", "segment tables"},
    {".cbl", "cable lists"},              {".ckd", "calibration kit files"},
    {".dat", "settings and user kit files"}, {".ini", "settings files"},
    {".fct", "performance test files"},
};

// What files of the name's extension hold, or nullptr for none of another
// kind.
const char* OtherKindOf(const std::string& fileName) {
  if (TMultyRange::IsTouchstoneName(fileName)) return "Touchstone files";
  std::string ext = ovra::platform::ExtractFileExt(fileName);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TOtherKind& k : kOtherKinds)
    if (ext == k.Extension) return k.Holds;
  return nullptr;
}

class TStatusMessageScope {
 public:
  TStatusMessageScope(TMainFrm& f, const char* text) : F(f) { F.ShowStatusMessage(text); }
  ~TStatusMessageScope() { F.HideStatusMessage(); }

 private:
  TMainFrm& F;
};

}  // namespace

std::string TMainFrm::StateFileName(const std::string& name, bool createFolder) const {
  return CompleteName(name, "State", ".cfg", createFolder);
}

bool TMainFrm::IsMemoryCritical(bool showMessage, std::string* why) {
  const uint64_t used = MemoryUsage ? MemoryUsage() : 0;
  if (used < kCriticalMemory) return false;
  if (why)
    *why = "Critical memory consumption, unable to save state: the program holds " + std::to_string(used >> 20) +
           " MiB of private memory, a state is saved below " + std::to_string(kCriticalMemory >> 20) + " MiB";
  if (showMessage)
    ovra::platform::MessageBoxes().ShowMessage("Critical memory consumption\nUnable to save state.", "Error!");
  return true;
}

std::string TMainFrm::GetSaveTypeMnemonic() const {
  return SaveType >= 0 && SaveType <= 3 ? kSaveTypeMnemonics[SaveType] : "";
}

void TMainFrm::SetSaveTypeMnemonic(const std::string& text) {
  for (int i = 0; i < 4; ++i) {
    const std::string m = kSaveTypeMnemonics[i];
    if (text.size() < m.size()) continue;
    bool same = true;
    for (size_t k = 0; k < m.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(text[k])) == m[k];
    if (same) {
      SaveType = i;
      return;
    }
  }
  OVRA_ABORT("Invalid save type specifier", 205);
}

void TMainFrm::CheckStateFileName(const std::string& path) {
  const std::string name = ovra::platform::ExtractFileName(path);
  const std::string ext = ovra::platform::ExtractFileExt(name);
  if (const char* holds = OtherKindOf(name))
    OVRA_ABORT("Unable to save the state file \"" + path + "\": " + ext + " is the extension of " + holds +
                   "; a state is saved as .cfg",
               200);
}

void TMainFrm::SaveState(const std::string& name) {
  if (IsMemoryCritical(false)) return;
  CheckStateFileName(StateFileName(name, false));
  TStatusMessageScope message(*this, "Recording a state");
  const std::string path = StateFileName(name, true);
  TScanner* scanner = GetScanner();
  // The whole file is built in memory and replaces the old one only once it
  // is on the disk.
  TFastIni ini("");
  ini.WriteInteger(kNA, "Version", 1);
  ini.WriteInteger(kNA, "Model", Device ? Device->ModelIndex : 0);
  ini.WriteInteger(kNA, "ChannelLayout", ChannelLayout);
  ini.WriteInteger(kNA, "ChannelCount", ChannelCount);
  ini.WriteInteger(kNA, "ActiveViewIndex", ActiveViewIndex);
  ini.WriteBool(kNA, "ViewMaximized", ViewMaximized);
  ini.WriteBool(kNA, "DisableFrequencyLabel", DisableFrequencyLabel);
  ini.WriteBool(kNA, "FixedGrid", FixedGrid);
  if (ViewProperties) ViewProperties->SaveToIni(&ini);
  if (Cables) Cables->SaveToIni(ini);
  if (scanner) scanner->SaveToIni(ini);
  ini.WriteInteger(kNA, "TouchType", TouchType);
  ini.WriteInteger(kNA, "TouchUnit", TouchUnit);
  ini.WriteInteger(kNA, "SPort", SPort);
  ini.WriteInteger(kNA, "RPort", RPort);
  ini.WriteInteger(kNA, "TouchFormat", TouchFormat);
  ini.WriteBool(kNA, "PrintInverted", PrintInverted);
  ini.WriteBool(kNA, "PrintTime", PrintTime);
  ini.WriteInteger(kNA, "PrintColor", PrintColor);
  const QRect g = geometry();
  ini.WriteInteger(kNA, "Left", g.left());
  ini.WriteInteger(kNA, "Top", g.top());
  ini.WriteInteger(kNA, "Width", g.width());
  ini.WriteInteger(kNA, "Height", g.height());
  ini.WriteInteger(kNA, "LeftExpandedState", LeftBar && LeftBar->Expanded ? 1 : 0);
  ini.WriteInteger(kNA, "RightExpandedState", RightBar && RightBar->Expanded ? 1 : 0);
  ini.WriteInteger(kNA, "SaveType", SaveType);
  for (int i = 0; i < 16; ++i)
    if (TRangeView* v = FViews[static_cast<size_t>(i)]) v->SaveToIni(&ini, "RangeView" + std::to_string(i), SaveType);
  ini.WriteBool(kNA, "DisableUserCal", Calibrator && Calibrator->CorrectionOff());
  ini.WriteBool(kNA, "DisableFactoryCal", Calibrator && Calibrator->SystemCorrectionOff());
  ini.WriteFloat(kNA, "SystemZ0", CalKitsModule ? CalKitsModule->SystemZ0 : 50.0);
  ini.WriteInteger(kNA, "ActiveKitIndex", CalKitsModule && CalKitsModule->Kits ? CalKitsModule->Kits->ActiveKitIndex : 0);
  ini.Rename(path, false);
  // The file closes with an end mark, by which a copy that lost its end is
  // known.
  ini.SetEndMark(true);
  try {
    ini.UpdateFile();
  } catch (const EFileError& e) {
    OVRA_ABORT("Unable to save the state file \"" + path + "\": " + e.what(), 200);
  }
}

void TMainFrm::LoadState(const std::string& name) {
  LoadTelling([&](TLoadNotes& notes) { LoadState(name, notes); }, SayLoadNotes);
}

void TMainFrm::LoadState(const std::string& name, TLoadNotes& notes) {
  // The file is read and checked before anything changes: a state that
  // cannot be used leaves the instrument as it was.
  std::unique_ptr<TFastIni> ini;
  if (name.empty()) {
    ini = std::make_unique<TFastIni>("");
  } else {
    const std::string path = StateFileName(name, false);
    if (!ovra::platform::FileExists(path)) OVRA_ABORT("State file \"" + path + "\" not found", 200);
    try {
      ini = std::make_unique<TFastIni>(path);
    } catch (const std::exception& e) {
      OVRA_ABORT("Unable to read the state file \"" + path + "\": " + e.what(), 200);
    }
    if (ini->Damaged()) {
      // A calibration file is no text at all: its store says only that the
      // text ended at once, which tells nothing of what the file is.
      if (IsCalibrationFile(path))
        OVRA_ABORT("Unable to read the state file \"" + path +
                       "\": it is a calibration file, not a state file; nothing was loaded.",
                   200);
      OVRA_ABORT(DamagedFileMessage("state file", path, ini->DamageNote()), 200);
    }
    const int version = ini->ReadInteger(kNA, "Version", 0);
    if (version != 1)
      OVRA_ABORT("The state file \"" + path + "\" has version " + std::to_string(version) + " (expected 1)", 200);
    // The calibration blocks carry checksums: one that does not check
    // refuses the file before a channel has lost its calibration.
    const int saveType = ini->ReadInteger(kNA, "SaveType", 1);
    for (int i = 0; i < 16; ++i)
      if (!TRangeView::CalibrationBlocksIntact(*ini, "RangeView" + std::to_string(i), saveType))
        OVRA_ABORT(DamagedFileMessage("state file", path,
                                      "The calibration of channel " + std::to_string(i + 1) + " (section [RangeView" +
                                          std::to_string(i) + "]) does not match its checksum."),
                   200);
  }

  // What the channels leave out goes to the caller once the load is over,
  // also when a channel raised.
  TLoadNotesTaker taken(notes);
  const bool was = FLoadingState;
  FLoadingState = true;
  struct TRestore {
    TMainFrm* F;
    bool Was;
    ~TRestore() {
      F->HideStatusMessage();
      F->FLoadingState = Was;
    }
  } restore{this, was};
  ShowStatusMessage("Reading a state");
  TScanner* scanner = GetScanner();
  if (scanner) scanner->StopSweep();

  // 4. Layout, brought into range: the count follows the layout and the
  // active channel lies inside it.
  ChannelLayout = std::clamp(ini->ReadInteger(kNA, "ChannelLayout", 0), 0, 11);
  ChannelCount = LayoutChannelCount(ChannelLayout);
  ActiveViewIndex = std::clamp(ini->ReadInteger(kNA, "ActiveViewIndex", 0), 0, ChannelCount - 1);
  // Stored as saved, in one-channel layout too, where it shows nothing
  // different but decides what a later choice of layout shows.
  ViewMaximized = ini->ReadBool(kNA, "ViewMaximized", false);
  DisableFrequencyLabel = ini->ReadBool(kNA, "DisableFrequencyLabel", false);
  FixedGrid = ini->ReadBool(kNA, "FixedGrid", false);
  ApplyChannelVisibility(false);
  // 5.
  TouchType = ini->ReadInteger(kNA, "TouchType", 0);
  TouchUnit = ini->ReadInteger(kNA, "TouchUnit", 0);
  SPort = ini->ReadInteger(kNA, "SPort", 0);
  RPort = ini->ReadInteger(kNA, "RPort", 1);
  TouchFormat = ini->ReadInteger(kNA, "TouchFormat", 0);
  PrintInverted = ini->ReadBool(kNA, "PrintInverted", PrintInverted);
  PrintTime = ini->ReadBool(kNA, "PrintTime", PrintTime);
  PrintColor = ini->ReadInteger(kNA, "PrintColor", 0);
  if (LeftBar) LeftBar->SetExpanded(ini->ReadInteger(kNA, "LeftExpandedState", 1) != 0);
  if (RightBar) RightBar->SetExpanded(ini->ReadInteger(kNA, "RightExpandedState", 1) != 0);
  UpdateKeyBarSizes();
  {
    const QRect g = geometry();
    const int w = ini->ReadInteger(kNA, "Width", g.width()), h = ini->ReadInteger(kNA, "Height", g.height());
    setGeometry(ini->ReadInteger(kNA, "Left", g.left()), ini->ReadInteger(kNA, "Top", g.top()),
                w > 0 ? w : g.width(), h > 0 ? h : g.height());
  }
  // 6.
  if (Cables) Cables->LoadFromIni(*ini);
  if (scanner) scanner->LoadFromIni(*ini);
  UpdateStatusBar();
  // 7.
  SaveType = ini->ReadInteger(kNA, "SaveType", 1);
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = FViews[static_cast<size_t>(i)];
    if (!v) continue;
    taken.Add(v);
    v->LoadFromIni(ini.get(), "RangeView" + std::to_string(i), SaveType);
    if (v->Visible()) v->RequestRepaint();
  }
  // 8.
  if (Calibrator) {
    Calibrator->SetCorrectionOff(ini->ReadBool(kNA, "DisableUserCal", false));
    Calibrator->SetSystemCorrectionOff(ini->ReadBool(kNA, "DisableFactoryCal", false));
  }
  if (CalKitsModule && CalKitsModule->Kits) {
    CalKitsModule->Kits->SelectKit(ini->ReadInteger(kNA, "ActiveKitIndex", CalKitsModule->Kits->ActiveKitIndex));
    CalKitsModule->SetSystemZ0(ini->ReadFloat(kNA, "SystemZ0", CalKitsModule->SystemZ0));
  }
  // 9.
  ini.reset();
  if (scanner) {
    scanner->BuildScanList();
    if (scanner->FTriggerMode != 0 && FReady) {
      scanner->ResetSweepTime();
      scanner->PrepareScanItem(0);
      scanner->StartSweep(0);
    }
  }
  ArrangeViews();
}

void TMainFrm::LoadAutosave() {
  if (!Device || !Device->AutoSave) return;
  const std::string file = GetExeFolder() + "State/Autosave.cfg";
  if (const std::string reason = ovra::platform::NotAFileReason(file); !reason.empty()) {
    ovra::platform::MessageBoxes().ShowError(NotAFileStartMessage("state file", file, reason, "nothing was loaded"));
    return;
  }
  if (!ovra::platform::FileExists(file)) return;
  try {
    LoadState(file);
  } catch (const std::exception& e) {
    // Start-up goes on with the state it has. The end writes the autosave
    // state over the file: a copy of what could not be read stays beside
    // it, named in the message, for whoever wants to mend it by hand.
    ovra::platform::MessageBoxes().ShowError(ovra::platform::KeepUnreadFile(file, e.what()));
  }
}

void TMainFrm::SaveCalibration(const std::string& name) {
  TStatusMessageScope message(*this, "Recording a Calibration");
  if (TRangeView* v = GetActiveRangeView()) v->SaveCalibration(name);
}

void TMainFrm::LoadCalibration(const std::string& name) {
  TStatusMessageScope message(*this, "Reading a Calibration");
  if (TRangeView* v = GetActiveRangeView()) v->LoadCalibration(name);
}

void TMainFrm::SaveTouchstone(const std::string& name) {
  const std::string ext = TouchType == 0 ? ".s1p" : TouchType == 1 ? ".s2p" : "";
  std::string path = ovra::platform::NormalizePath(name);
  if (ovra::platform::ExtractFileDir(path).empty()) {
    const std::string dir = GetExeFolder() + "Touchstone";
    ovra::platform::ForceDirectories(dir);
    path = dir + "/" + path;
  }
  if (ovra::platform::ExtractFileExt(ovra::platform::ExtractFileName(path)).empty()) path += ext;
  TMultyRange* range = GetActiveRange();
  if (!range) return;
  // The file's port 1 is the source port and its port 2 the receiver port,
  // as the readers take them: a file saved and recalled with the same
  // settings comes back in place. The file is replaced only once the new
  // one is written.
  // A refused file (ports the channel lacks, one port twice, an extension
  // of the other kind) or a failed write is reported with its reason.
  std::string why;
  if (!range->WriteTouchstone(path, TouchType, TouchUnit, TouchFormat, SPort, RPort, &why))
    OVRA_ABORT("Unable to write the Touchstone file \"" + path + "\": " + why, 200);
}
