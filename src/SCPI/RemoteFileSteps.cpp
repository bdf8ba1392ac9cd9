#include "SCPI/RemoteFileSteps.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileName.h"
#include "SCPI/RemoteRefusal.h"
#include "app/ChannelStoreDM.h"
#include "app/MainForm.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/FastIni.h"
#include "core/EAbort.h"
#include "core/FixtParam.h"
#include "core/NumberFormat.h"
#include "platform/FileOperations.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

namespace RemoteSteps {

namespace {

using namespace RemoteErrors;
constexpr int32_t kIllegalValue = 224;
constexpr int32_t kSystemError = 310;
constexpr size_t kMaxTransferName = 255;

// Where the commands keep the files of each kind: a bare name goes to the
// folder, and a name without an extension takes the first one. The reader
// of a kind takes the row its writer takes, so that what a client saved
// under a name it loads under the same name; the commands that take a file
// of any kind (copy, delete, transfer) put a bare name where the files of
// its extension are kept.
struct TFileKind {
  const char* Folder;
  const char* Extensions[2];
};
constexpr TFileKind kStates{"State", {".cfg"}};
constexpr TFileKind kCalibrations{"State", {".cal"}};
constexpr TFileKind kImages{"Image", {".bmp", ".png"}};
constexpr TFileKind kTouchstones{"Touchstone", {".s1p", ".s2p"}};
constexpr TFileKind kCsvFiles{"CSV", {".csv"}};
constexpr TFileKind kLimits{"Limit", {".lim"}};
constexpr TFileKind kRipples{"Limit", {".rlm"}};
constexpr TFileKind kSegments{"Segment", {".seg"}};
constexpr TFileKind kKits{"CalKit", {".ckd"}};
constexpr const TFileKind* kKinds[] = {&kStates, &kCalibrations, &kImages, &kTouchstones, &kCsvFiles,
                                       &kLimits, &kRipples,       &kSegments, &kKits};

// The extension a Touchstone name without one takes: the file type the
// main window saves (".s1p" one-port, ".s2p" two-port).
const char* TouchstoneExtension() {
  if (!MainFrm) return "";
  return MainFrm->TouchType == 0 ? ".s1p" : MainFrm->TouchType == 1 ? ".s2p" : "";
}

// The folder where the files of the name's extension are kept (any letter
// case), "" for an extension of no kind: a bare name of a file of any kind
// goes there.
const char* FolderOfExtension(std::string_view name) {
  const std::string ext = ovra::platform::ExtractFileExt(ovra::platform::NormalizePath(name));
  for (const TFileKind* kind : kKinds)
    for (const char* e : kind->Extensions)
      if (e && ext.size() == std::char_traits<char>::length(e) &&
          std::equal(ext.begin(), ext.end(), e, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          }))
        return kind->Folder;
  return "";
}

// The remote file-name rule for a file of the kind; a name without an
// extension takes the kind's first one, or extension where given.
int32_t ResolveOfKind(std::string_view name, const TFileKind& kind, bool createFolder, std::string& path,
                      std::string* why, const char* extension = nullptr) {
  return ResolveRemoteFileName(name, kind.Folder, extension ? extension : kind.Extensions[0], createFolder, path, why);
}

// The file of a kind that a load reads (what: the kind's name in a
// message): 256 where nothing stands there, 200 (NoFileThere) for a
// folder, a pipe or a device.
int32_t ExistingFile(std::string_view name, const TFileKind& kind, const char* what, std::string& path,
                     std::string* why) {
  if (const int32_t err = ResolveOfKind(name, kind, false, path, why)) return err;
  if (const int32_t err = NoFileThere(path, what, why)) return err;
  return ovra::platform::FileExists(path) ? 0 : kFileNotFound;
}

TCalKit* KitOfNumber(int64_t number) {
  if (!CalKitsModule || !CalKitsModule->Kits) return nullptr;
  TCalKits& kits = *CalKitsModule->Kits;
  if (number < 1 || number > kits.Count()) return nullptr;
  return &kits.Kit(static_cast<int>(number - 1));
}

// Reads a Touchstone file into data by its extension (".s1p" in any case one
// port, else two). A file that cannot be used raises the reason with the
// file's name, for the error queue or the automation error alike.
void ReadTouchstoneFile(const std::string& path, TFixtParam& data) {
  std::string why;
  if (const int32_t err = NoFileThere(path, kTouchstoneKind, &why)) OVRA_ABORT(why, err);
  if (!ovra::platform::FileExists(path))
    OVRA_ABORT("Cannot read \"" + path + "\": the file does not exist", kExecutionError);
  if (const int32_t err = ReadTouchstoneData(path, data, false, &why)) OVRA_ABORT(why, err);
}

int32_t FileOpResult(ovra::platform::TFileOpResult r) {
  switch (r) {
    case ovra::platform::TFileOpResult::Done: return 0;
    case ovra::platform::TFileOpResult::NotFound: return kFileNotFound;
    case ovra::platform::TFileOpResult::Failed: return kExecutionError;
  }
  return kExecutionError;
}

}  // namespace

int32_t ActiveChannelIndex() { return MainFrm ? MainFrm->ActiveViewIndex : 0; }

int32_t NoFileThere(const std::string& path, const char* kind, std::string* why, const char* instead) {
  const std::string reason = ovra::platform::NotAFileReason(path);
  if (reason.empty()) return 0;
  if (why) *why = UnreadFileMessage(kind, path, reason, instead);
  return kExecutionError;
}

// --- State files --------------------------------------------------------------------

int32_t SaveStateFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  if (MainFrm->IsMemoryCritical(false, why)) return kSystemError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kStates, true, path, why)) return err;
  MainFrm->SaveState(path);
  return 0;
}

int32_t LoadStateFile(std::string_view name, TLoadNotes& notes, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ExistingFile(name, kStates, "state file", path, why)) return err;
  MainFrm->LoadState(path, notes);
  return 0;
}

// --- Screen images ------------------------------------------------------------------

int32_t SaveScreenImageFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kImages, true, path, why)) return err;
  ovra::platform::ForceDirectories(GetExeFolder() + kImages.Folder);
  MainFrm->SaveScreenImage(path);
  return 0;
}

// --- Files of the active channel and trace --------------------------------------------

int32_t SaveTouchstoneFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kTouchstones, true, path, why, TouchstoneExtension()))
    return err;
  MainFrm->SaveTouchstone(path);
  return 0;
}

int32_t SaveTraceCsv(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kCsvFiles, true, path, why)) return err;
  trace.SaveToCsv(path);
  return 0;
}

int32_t SaveLimitTable(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kLimits, true, path, why)) return err;
  trace.SaveLimitFile(path);
  return 0;
}

int32_t SaveRippleTable(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kRipples, true, path, why)) return err;
  trace.SaveRippleFile(path);
  return 0;
}

int32_t SaveSegmentTable(const TMultyRange& range, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kSegments, true, path, why)) return err;
  range.SaveSegments(path);
  return 0;
}

int32_t LoadLimitTable(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, kLimits, "limit table", path, why)) return err;
  return trace.LoadLimitFile(path) ? 0 : kExecutionError;
}

int32_t LoadRippleTable(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, kRipples, "ripple table", path, why)) return err;
  return trace.LoadRippleFile(path) ? 0 : kExecutionError;
}

int32_t LoadSegmentTable(TMultyRange& range, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, kSegments, "segment table", path, why)) return err;
  return range.LoadSegments(path) ? 0 : kExecutionError;
}

int32_t LoadMemoryTrace(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kTouchstones, false, path, why, TouchstoneExtension()))
    return err;
  if (!trace.MemoryList) return kExecutionError;
  // The data set is read whole before the memory is touched.
  TFixtParam data;
  ReadTouchstoneFile(path, data);
  trace.MemoryList->Clear();
  return trace.MemoryList->AddMemoryFromParam(data) ? 0 : kExecutionError;
}

int32_t LoadTouchstonePair(std::string_view name, std::string* why) {
  TMultyRange* range = ChannelRange(ActiveChannelIndex());
  if (!MainFrm || !range) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kTouchstones, false, path, why, TouchstoneExtension()))
    return err;
  const int32_t s = MainFrm->SPort, r = TMultyRange::TouchstoneReceiverPort(path, MainFrm->RPort, s);
  if (!range->HasPath(r, s))
    OVRA_ABORT(FormatPrintf("Port index out of range: the channel has no ports %d and %d for \"%s\"", s + 1, r + 1,
                            path.c_str()),
               kExecutionError);
  // Read whole first: a file that cannot be read leaves the channel's data.
  TFixtParam data;
  ReadTouchstoneFile(path, data);
  range->LoadSParameters(r, s, data);
  return 0;
}

// --- Calibration kits and calibration files ---------------------------------------------

int32_t ExportKit(int64_t kitNumber, std::string_view name, std::string* why) {
  TCalKit* kit = KitOfNumber(kitNumber);
  if (!kit) return kHeaderSuffixOutOfRange;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kKits, true, path, why)) return err;
  ExportCalKit(*kit, path);
  return 0;
}

int32_t ImportKit(int64_t kitNumber, std::string_view name, std::string* why) {
  TCalKit* kit = KitOfNumber(kitNumber);
  if (!kit) return kHeaderSuffixOutOfRange;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kKits, false, path, why)) return err;
  // A folder or a pipe of that name is there: the kit reader refuses it
  // saying what it is, as NoFileThere does.
  if (!ovra::platform::FileExists(path) && ovra::platform::NotAFileReason(path).empty()) return kFileNotFound;
  ImportCalKit(*kit, path);
  return 0;
}

int32_t SaveCalibrationFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kCalibrations, true, path, why)) return err;
  MainFrm->SaveCalibration(path);
  return 0;
}

int32_t LoadCalibrationFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveOfKind(name, kCalibrations, false, path, why)) return err;
  if (const int32_t err = NoFileThere(path, "calibration file", why)) return err;
  if (!ovra::platform::FileExists(path)) return kFileNotFound;
  MainFrm->LoadCalibration(path);
  return 0;
}

// --- Channel slots ---------------------------------------------------------------------------

namespace {

// The slot index 0..3 of a letter A..D (any case), else -1 and why.
int32_t SlotOfLetter(const std::string& letter, std::string* why) {
  const char c = letter.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))) : 0;
  if (c >= 'A' && c <= 'D') return c - 'A';
  if (why) *why = "Illegal parameter value: \"" + letter + "\" is none of A, B, C, D";
  return -1;
}

}  // namespace

int32_t StoreChannelSlot(const std::string& letter, std::string* why) {
  if (SlotOfLetter(letter, why) < 0) return kIllegalValue;
  if (!ChannelStore || !MainFrm) return kExecutionError;
  if (TRangeView* view = MainFrm->GetActiveRangeView()) ChannelStore->SaveChannelByName(letter, view, MainFrm->SaveType);
  return 0;
}

int32_t RecallChannelSlot(const std::string& letter, TLoadNotes& notes, std::string* why) {
  const int32_t slot = SlotOfLetter(letter, why);
  if (slot < 0) return kIllegalValue;
  if (!ChannelStore || !MainFrm) return kExecutionError;
  TRangeView* view = MainFrm->GetActiveRangeView();
  return view ? Refused(ChannelStore->RecallChannelByName(letter, view, notes), why) : 0;
}

void ClearChannelSlots() {
  if (ChannelStore) ChannelStore->ClearStates();
}

// --- Files and folders -----------------------------------------------------------------------

int32_t CopyFile(std::string_view source, std::string_view destination, std::string* why) {
  std::string from, to;
  if (const int32_t err = ResolveRemoteFileName(source, FolderOfExtension(source), "", false, from, why)) return err;
  if (const int32_t err = ResolveRemoteFileName(destination, FolderOfExtension(destination), "", false, to, why))
    return err;
  return FileOpResult(ovra::platform::CopyRegularFile(from, to));
}

int32_t DeleteFile(std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, FolderOfExtension(name), "", false, path, why)) return err;
  return FileOpResult(ovra::platform::DeleteRegularFile(path));
}

int32_t MakeFolder(std::string_view name, std::string* why) {
  // A folder may be named with a trailing separator.
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
  // The folders above it are made too, as the program makes its own
  // folders when they are missing ("State/ok1" in a fresh program folder);
  // one that cannot be made says why.
  return ovra::platform::ForceDirectories(path, why) ? 0 : kExecutionError;
}

int32_t ResolveTransferFile(std::string_view name, std::string& path, std::string* why) {
  path.clear();
  if (name.size() > kMaxTransferName) return kParameterError;
  if (const int32_t err = ResolveRemoteFileName(name, FolderOfExtension(name), "", false, path, why)) return err;
  if (const int32_t err = NoFileThere(path, "file", why, "nothing was sent")) {
    path.clear();
    return err;
  }
  if (!ovra::platform::FileExists(path)) {
    path.clear();
    return kFileNotFound;
  }
  return 0;
}

}  // namespace RemoteSteps
