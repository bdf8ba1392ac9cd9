#pragma once
// The file steps of remote control that the SCPI text handlers and the
// automation members both take: state, Touchstone, CSV, kit, limit,
// ripple, segment and calibration files, memory traces, the channel slots,
// and copying, deleting and making folders.
//
// Every name a client gives goes through the remote file-name rule
// (RemoteFileName.h) first: a bare name goes into the folder of its kind
// below the program folder, and a name without an extension receives the
// kind's, for a load as for a save, so that what a client saved under a
// name it loads under the same name; copies, deletions and transfers,
// which take a file of any kind, put a bare name where the files of its
// extension are kept (State for .cfg and .cal, Limit for .lim and .rlm,
// Touchstone for .s1p and .s2p, ...; the program folder for any other);
// another relative name starts at the program folder; a name that leads
// out of the program folder's tree is refused with 224 and nothing is read
// or written; the step's why (when given) then holds the message both
// roads give the client, the reason with it. Each step answers 0 or the
// internal error number of the text road, and changes nothing when it
// fails: a file to be read that is not there is 256 "File name not found"
// before anything is touched. Errors of the writers themselves (a folder
// that cannot be written) pass on as their exceptions. GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/LoadNotes.h"

class TMeasurement;
class TMultyRange;

namespace RemoteSteps {

// The active channel of the main window (0 without one).
int32_t ActiveChannelIndex();

// The one rule of every remote load for what stands at the name of the
// file it reads: where a folder, a pipe, a socket or a device stands there
// (or a link leads to one), 200 with why in the words the start uses,
// "Unable to read the state file \"<path>\": it is a pipe (FIFO), not a
// file; nothing was loaded." (kind: what the file would be; instead: what
// was done instead). 0 for a file, and for a name that holds nothing (the
// load's own "not found").
inline constexpr const char* kTouchstoneKind = "Touchstone file";
int32_t NoFileThere(const std::string& path, const char* kind, std::string* why,
                    const char* instead = "nothing was loaded");

// --- State files --------------------------------------------------------------------
// Saves the instrument state ("State" folder, ".cfg"); 310 while the
// process's memory use is critical, 200 without a main window.
int32_t SaveStateFile(std::string_view name, std::string* why = nullptr);
// Loads a state file ("State" folder, ".cfg"); 256 when it is not there. A
// file of another version raises the main window's EAbort (200) and leaves
// the instrument as it was. What the load left out (a fixture network the
// state names that is missing or holds no network: the rest loads) goes
// into notes, also when the load raises part way, for the caller to tell
// the client that asked, and nobody else.
int32_t LoadStateFile(std::string_view name, TLoadNotes& notes, std::string* why = nullptr);

// --- Screen images ------------------------------------------------------------------
// The graph area as an image ("Image" folder, made whatever the name,
// ".bmp"): PNG for the extension ".png" in any case, else BMP.
int32_t SaveScreenImageFile(std::string_view name, std::string* why = nullptr);

// --- Files of the active channel and trace --------------------------------------------
// The active channel as a Touchstone file ("Touchstone" folder, ".s1p" or
// ".s2p" by the main window's Touchstone type), with its format and ports.
int32_t SaveTouchstoneFile(std::string_view name, std::string* why = nullptr);
// The trace's formatted data as CSV ("CSV" folder, ".csv").
int32_t SaveTraceCsv(const TMeasurement& trace, std::string_view name, std::string* why = nullptr);
// Limit ("Limit", ".lim") and ripple ("Limit", ".rlm") tables with their
// switches, and the channel's segment table ("Segment", ".seg").
int32_t SaveLimitTable(const TMeasurement& trace, std::string_view name, std::string* why = nullptr);
int32_t SaveRippleTable(const TMeasurement& trace, std::string_view name, std::string* why = nullptr);
int32_t SaveSegmentTable(const TMultyRange& range, std::string_view name, std::string* why = nullptr);
// The same tables read back (the same folders and extensions); 256 when
// there is no such file, 200 when it holds no table.
int32_t LoadLimitTable(TMeasurement& trace, std::string_view name, std::string* why = nullptr);
int32_t LoadRippleTable(TMeasurement& trace, std::string_view name, std::string* why = nullptr);
int32_t LoadSegmentTable(TMultyRange& range, std::string_view name, std::string* why = nullptr);
// Replaces the trace's memory by one read from a Touchstone file (as the
// Touchstone save names it; ".s1p" in any case one-port, else two-port).
// The file is read first: one that cannot be read raises error 200 with
// the file's name and the reason, and the old memory stays.
int32_t LoadMemoryTrace(TMeasurement& trace, std::string_view name, std::string* why = nullptr);

// The active channel's measured data of the main window's Touchstone pair
// (receiver RPort, source SPort) read from a Touchstone file (named as the
// save names it; ".s1p" in any case one-port data, else two-port). The
// file is read whole before the data change: an absent pair or a file that
// cannot be read raises error 200 with the file's name and the reason.
int32_t LoadTouchstonePair(std::string_view name, std::string* why = nullptr);

// --- Calibration kits and calibration files ---------------------------------------------
// Kit number 1..the kit count (else 114) to or from a kit file ("CalKit",
// ".ckd"); importing a file that is not there is 256.
int32_t ExportKit(int64_t kitNumber, std::string_view name, std::string* why = nullptr);
int32_t ImportKit(int64_t kitNumber, std::string_view name, std::string* why = nullptr);
// The active channel's calibration to or from a file ("State", ".cal");
// loading a file that is not there is 256.
int32_t SaveCalibrationFile(std::string_view name, std::string* why = nullptr);
int32_t LoadCalibrationFile(std::string_view name, std::string* why = nullptr);

// --- Channel slots ---------------------------------------------------------------------------
// Slot "A".."D" (any case; another text is 224 with why naming them) from
// or into the active channel, with the main window's save type. A recall
// puts what it left out into notes, as LoadStateFile does; a slot that
// holds no channel is 200 with why saying so, and nothing changes.
int32_t StoreChannelSlot(const std::string& letter, std::string* why = nullptr);
int32_t RecallChannelSlot(const std::string& letter, TLoadNotes& notes, std::string* why = nullptr);
void ClearChannelSlots();

// --- Files and folders -----------------------------------------------------------------------
// A bare name where the files of its extension are kept; a folder's name
// from the program folder. 256 for a source or file that is not there, 200
// for every other failure of the system.
int32_t CopyFile(std::string_view source, std::string_view destination, std::string* why = nullptr);
int32_t DeleteFile(std::string_view name, std::string* why = nullptr);
// Makes a folder and the folders above it that are missing (an existing
// folder is fine); 200 with the system's reason when one cannot be made.
int32_t MakeFolder(std::string_view name, std::string* why = nullptr);
// The path of a file to send whole to a client: 220 for a name of more than
// 255 characters, 224 outside the tree, 256 when nothing stands there, 200
// (NoFileThere) for a folder, a pipe or a device.
int32_t ResolveTransferFile(std::string_view name, std::string& path, std::string* why = nullptr);

}  // namespace RemoteSteps
