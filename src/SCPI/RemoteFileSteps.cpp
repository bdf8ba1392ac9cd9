/*
 * Carries out the remote clients' file commands: a client's name is resolved to a path inside the
 * program folder, what stands there is checked, and the main window, a trace, a segment range or a
 * calibration kit then writes or reads the file. Results travel back as an internal error number,
 * 0 for done, and the optional why receives the client's text. The checks that several loads share
 * sit in small helpers, of which ReadTouchstoneFile raises its failures as exceptions instead of
 * returning them. No state is kept here: the steps work on the globals MainFrm, CalKitsModule and
 * ChannelStore, which may be null and are tested first.
 */
#include "SCPI/RemoteFileSteps.h"

#include <cctype>
#include <exception>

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
// Compared with the length of the name as the client gave it, before it is resolved: 255
// characters pass, 256 are refused.
constexpr size_t kMaxTransferName = 255;

// A name of a file to be read that the loaders take as given (a table
// of kind).
int32_t ExistingFile(std::string_view name, const char* kind, std::string& path, std::string* why) {
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
  // Two checks are needed because NoFileThere answers 0 for an empty place as well as for a file;
  // FileExists then tells those two apart.
  if (const int32_t err = NoFileThere(path, kind, why)) return err;
  return ovra::platform::FileExists(path) ? 0 : kFileNotFound;
}

// Turns the client's number, counted from 1, into the list's index: 1 gives Kit(0). The range is
// tested on the 64-bit value, so a huge number is refused before the cast could wrap it into a
// valid index. The kit stays in the module's list; null means no such kit or no kit list.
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
  // The helpers answer numbers; here a failure becomes an exception, so a caller's code after the
  // call runs only when data has been read.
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
  // Reached only by a value outside the three cases; it counts as a failure, not as success.
  return kExecutionError;
}

}  // namespace

// 0 is also the index of the first channel, so a caller that needs a window must test MainFrm
// itself, as LoadTouchstonePair does.
int32_t ActiveChannelIndex() { return MainFrm ? MainFrm->ActiveViewIndex : 0; }

int32_t NoFileThere(const std::string& path, const char* kind, std::string* why, const char* instead) {
  // An empty reason covers both a usable file and nothing at all at the path. A caller that must
  // tell them apart asks FileExists afterwards.
  const std::string reason = ovra::platform::NotAFileReason(path);
  if (reason.empty()) return 0;
  if (why) *why = UnreadFileMessage(kind, path, reason, instead);
  return kExecutionError;
}

// --- State files --------------------------------------------------------------------

int32_t SaveStateFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  // Tested before the name is resolved, because resolving may already create the State folder; a
  // refusal for memory leaves the disk as it was.
  if (MainFrm->IsMemoryCritical(false, why)) return kSystemError;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "State", ".cfg", true, path, why)) return err;
  MainFrm->SaveState(path);
  return 0;
}

int32_t LoadStateFile(std::string_view name, TLoadNotes& notes, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "State", ".cfg", false, path, why)) return err;
  // The kind of thing at the path, then its absence, are settled before LoadState runs, so on
  // these early returns neither the instrument nor notes has been touched.
  if (const int32_t err = NoFileThere(path, "state file", why)) return err;
  if (!ovra::platform::FileExists(path)) return kFileNotFound;
  MainFrm->LoadState(path, notes);
  return 0;
}

// --- Screen images ------------------------------------------------------------------

int32_t SaveScreenImageFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "Image", ".bmp", true, path, why)) return err;
  // Resolving creates the folder only for a bare name; this call makes it for a name such as
  // "shots/a.png" too. It stands after the name check so that a refused name creates nothing.
  ovra::platform::ForceDirectories(GetExeFolder() + "Image");
  MainFrm->SaveScreenImage(path);
  return 0;
}

// --- Files of the active channel and trace --------------------------------------------

int32_t SaveTouchstoneFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  // Type 0 adds ".s1p" and type 1 adds ".s2p". Any other type adds nothing, so "amp" stays "amp".
  const char* ext = MainFrm->TouchType == 0 ? ".s1p" : MainFrm->TouchType == 1 ? ".s2p" : "";
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "Touchstone", ext, true, path, why)) return err;
  MainFrm->SaveTouchstone(path);
  return 0;
}

int32_t SaveTraceCsv(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "CSV", ".csv", true, path, why)) return err;
  trace.SaveToCsv(path);
  return 0;
}

int32_t SaveLimitTable(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "Limit", ".lim", true, path, why)) return err;
  trace.SaveLimitFile(path);
  return 0;
}

int32_t SaveRippleTable(const TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  // Ripple and limit tables share one folder and are kept apart by extension alone: "mask" saved
  // as both gives mask.lim and mask.rlm.
  if (const int32_t err = ResolveRemoteFileName(name, "Limit", ".rlm", true, path, why)) return err;
  trace.SaveRippleFile(path);
  return 0;
}

int32_t SaveSegmentTable(const TMultyRange& range, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "Segment", ".seg", true, path, why)) return err;
  range.SaveSegments(path);
  return 0;
}

int32_t LoadLimitTable(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, "limit table", path, why)) return err;
  // A false from the loader becomes the bare number: why is written by the name and kind checks,
  // not here. The ripple and segment loads below behave the same way.
  return trace.LoadLimitFile(path) ? 0 : kExecutionError;
}

int32_t LoadRippleTable(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, "ripple table", path, why)) return err;
  return trace.LoadRippleFile(path) ? 0 : kExecutionError;
}

int32_t LoadSegmentTable(TMultyRange& range, std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ExistingFile(name, "segment table", path, why)) return err;
  return range.LoadSegments(path) ? 0 : kExecutionError;
}

int32_t LoadMemoryTrace(TMeasurement& trace, std::string_view name, std::string* why) {
  std::string path;
  // A missing file is not answered here as the table loads do it; ReadTouchstoneFile raises that
  // error with the file's name in it.
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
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
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
  // The receiver port depends on the resolved path as well as on RPort and the source, so the name
  // has to be resolved first. Both ports count from 0 here, which is why the message below adds 1.
  const int32_t s = MainFrm->SPort, r = TMultyRange::TouchstoneReceiverPort(path, MainFrm->RPort, s);
  // Tested before the file is opened: a channel without this pair is refused without reading
  // anything. HasPath and LoadSParameters both take the receiver first, then the source.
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
  // The kit is looked up before the name is resolved, so a wrong number cannot leave a newly made
  // CalKit folder behind.
  TCalKit* kit = KitOfNumber(kitNumber);
  if (!kit) return kHeaderSuffixOutOfRange;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "CalKit", ".ckd", true, path, why)) return err;
  ExportCalKit(*kit, path);
  return 0;
}

int32_t ImportKit(int64_t kitNumber, std::string_view name, std::string* why) {
  TCalKit* kit = KitOfNumber(kitNumber);
  if (!kit) return kHeaderSuffixOutOfRange;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "CalKit", ".ckd", true, path, why)) return err;
  // A folder or a pipe of that name is there: the kit reader refuses it
  // saying what it is, as NoFileThere does.
  if (!ovra::platform::FileExists(path) && ovra::platform::NotAFileReason(path).empty()) return kFileNotFound;
  ImportCalKit(*kit, path);
  return 0;
}

int32_t SaveCalibrationFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  // Calibrations lie beside the state files and differ by extension: "unit1" becomes
  // State/unit1.cal here and State/unit1.cfg for a state.
  if (const int32_t err = ResolveRemoteFileName(name, "State", ".cal", true, path, why)) return err;
  MainFrm->SaveCalibration(path);
  return 0;
}

int32_t LoadCalibrationFile(std::string_view name, std::string* why) {
  if (!MainFrm) return kExecutionError;
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "State", ".cal", true, path, why)) return err;
  if (const int32_t err = NoFileThere(path, "calibration file", why)) return err;
  if (!ovra::platform::FileExists(path)) return kFileNotFound;
  MainFrm->LoadCalibration(path);
  return 0;
}

// --- Channel slots ---------------------------------------------------------------------------

namespace {

// The slot index 0..3 of a letter A..D (any case), else -1 and why.
int32_t SlotOfLetter(const std::string& letter, std::string* why) {
  // A text that is empty or longer than one character becomes 0, which fails the range test below.
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  // Example: "c" becomes 'C' and gives slot 2.
  const char c = letter.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))) : 0;
  if (c >= 'A' && c <= 'D') return c - 'A';
  if (why) *why = "Illegal parameter value: \"" + letter + "\" is none of A, B, C, D";
  return -1;
}

}  // namespace

int32_t StoreChannelSlot(const std::string& letter, std::string* why) {
  // The slot number serves only as a check here; the store receives the letter as the client typed
  // it, in either case.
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
  // The reason the store returns becomes error 200 with its text, and an empty reason becomes 0.
  // Without an active view nothing is recalled and the answer is 0.
  return view ? Refused(ChannelStore->RecallChannelByName(letter, view, notes), why) : 0;
}

void ClearChannelSlots() {
  if (ChannelStore) ChannelStore->ClearStates();
}

// --- Files and folders -----------------------------------------------------------------------

int32_t CopyFile(std::string_view source, std::string_view destination, std::string* why) {
  std::string from, to;
  // Both names must pass before anything is copied, so a refused destination leaves the source
  // unread. A failure of the copy itself gives a number without a text in why.
  if (const int32_t err = ResolveRemoteFileName(source, "", "", false, from, why)) return err;
  if (const int32_t err = ResolveRemoteFileName(destination, "", "", false, to, why)) return err;
  return FileOpResult(ovra::platform::CopyRegularFile(from, to));
}

int32_t DeleteFile(std::string_view name, std::string* why) {
  std::string path;
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
  return FileOpResult(ovra::platform::DeleteRegularFile(path));
}

// The resolver refuses a name that ends in a separator, so trailing ones are cut first: "logs/"
// becomes "logs". A name made of separators alone becomes empty and is refused with 224.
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
  // The path is empty after any failure, so a caller cannot send a file left over from an earlier
  // call. The two later checks run once path is filled and therefore clear it again.
  path.clear();
  if (name.size() > kMaxTransferName) return kParameterError;
  if (const int32_t err = ResolveRemoteFileName(name, "", "", false, path, why)) return err;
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
