#pragma once
// The calibration store of a channel (TCalibr) and the calibration data
// module (TCalibrator, the global Calibrator).
//
// Port pairs are (i, j) = (receiver port index, source port index), 0..15
// each, in the order of S-parameter subscripts: pair (1, 0) is S21, and the
// one-port data and terms of port p belong to pair (p, p). Arrays are
// indexed [receiver][source], the standard arrays [standard][receiver][source].
//
// Where the code lives:
//   CalibrStore.cpp   TCalibr: creation, clearing, marks, kind texts, the
//                     sweep grid record, DeleteCorrection, ReleaseStandardSweep
//   CalDataBlock.cpp  TCalibr::WritePairBlock / ReadPairBlock
//   CalFile.cpp       TCalibr::SaveToFile / LoadFromFile
//   CalKinds.cpp      TCalibr::ComputeCorrection, ComputeCorrectionFromTerms
//   CalTerms.cpp      TCalibr: error terms written by remote programs
//   CalibratorDM.cpp  TCalibrator
//   FactoryCal.cpp    TCalibrator: the factory calibration image, slot swaps
//   PowerCal.cpp      TCalibrator: power tables and level codes
//   RefAdjust.cpp     TCalibrator: reference frequency adjustment
//
// No Qt here: the module is plain model code. Everything runs on the GUI
// thread and nothing is locked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/PowerCal.h"
#include "channel/ChannelServices.h"
#include "core/Complex.h"
#include "engine/EngineServices.h"

class TCalRange;
class TMemoryStream;
class TMultyRange;
class TScanner;
class TPowerCalCodes;

// Number of ports of the instrument and of standards per pair.
inline constexpr int32_t kCalPorts = 16;
inline constexpr int32_t kCalStandards = 7;

// Standard codes: the first index of the standard arrays.
inline constexpr int32_t kStdThru = 0;       // THRU transmission
inline constexpr int32_t kStdShort = 1;
inline constexpr int32_t kStdOpen = 2;
inline constexpr int32_t kStdLoad = 3;
inline constexpr int32_t kStdOpen2 = 4;      // second open of the module
inline constexpr int32_t kStdLoad2 = 5;      // second load of the module
inline constexpr int32_t kStdThruMatch = 6;  // reflection at the source port with the thru on

// Calibration kind codes (kind of a pair, collection method, block kind).
inline constexpr int32_t kCalNone = 0;
inline constexpr int32_t kCalRespOpen = 2;   // "RESPO"
inline constexpr int32_t kCalRespShort = 3;  // "RESPS"
inline constexpr int32_t kCalSOLT1 = 4;      // "SOLT1"
inline constexpr int32_t kCalShortOpen = 6;  // one-port from SHORT and OPEN
inline constexpr int32_t kCalRespThru = 7;   // "RESST"
inline constexpr int32_t kCalF1ST = 8;       // "F1ST"
inline constexpr int32_t kCalF2ST = 9;       // "F2ST"
inline constexpr int32_t kCalMATH = 10;      // "MATH"
// A kind made between two ports (a thru measured from the source port).
constexpr bool IsTwoPortCalKind(int32_t kind) { return kind == kCalRespThru || kind == kCalF1ST || kind == kCalF2ST; }

// A standard sweep: one complex value per calibration frequency.
using TSxData = std::vector<TComplex>;

// --- Calibration data block --------------------------------------------------
// An 82-byte header, n items of the block version's layout, and a CRC-32
// (Crc32Update from 0) over header and items. Little-endian.
inline constexpr size_t kCalHeaderSize = 82;
inline constexpr size_t kCalCrcSize = 4;
// Header fields (byte offsets).
inline constexpr size_t kHdrDateText = 0;    // 20 bytes of text
inline constexpr size_t kHdrKitLabel = 20;   // 20 bytes of text
inline constexpr size_t kHdrTextSize = 20;   // at most 19 characters and the zero byte
inline constexpr size_t kHdrStartFreq = 40;  // float64, MHz
inline constexpr size_t kHdrStopFreq = 48;   // float64, MHz
inline constexpr size_t kHdrIFBW = 56;       // int32, Hz
inline constexpr size_t kHdrSweepMode = 64;  // int32
inline constexpr size_t kHdrCalKind = 68;    // int32
inline constexpr size_t kHdrPairCode = 72;   // int32, 100 i + j
inline constexpr size_t kHdrCount = 78;      // int32, number of items (unaligned)

// Item of version 0 (the factory image layout): the frequency, then four
// groups of two complex numbers; terms 1, 2, 3 are the first number of
// groups 0, 1 and 2.
struct ExItems_v0 {
  double Frequency;
  TComplex Group[4][2];
};
// Item of version 1: one set of terms for one-port pairs (Terms[0]) and one
// for two-port pairs (Terms[1]).
struct ExItems_v1 {
  double Frequency;
  TComplex Terms[2][3];
};
// Item of version 2, the only layout written.
struct ExItems_v2 {
  double Frequency;
  TComplex Term1;
  TComplex Term2;
  TComplex Term3;
};
static_assert(sizeof(ExItems_v0) == 136 && sizeof(ExItems_v1) == 104 && sizeof(ExItems_v2) == 56,
              "item layouts of the calibration data block");
using TExItems_v0 = std::vector<ExItems_v0>;
using TExItems_v1 = std::vector<ExItems_v1>;
using TExItems_v2 = std::vector<ExItems_v2>;

// Item size of a block version; 0 for a version without a layout.
constexpr size_t CalItemSize(int32_t version) {
  return version == 0 ? sizeof(ExItems_v0) : version == 1 ? sizeof(ExItems_v1) : version == 2 ? sizeof(ExItems_v2) : 0;
}

// How the block reader takes a block that is exactly size bytes long (as a
// calibration file or a state file holds it), read with the version:
// Usable, it would be accepted; Skipped, it is whole but gives the pair
// nothing (no points, as the writer writes for a correction without
// points, or more points than this analyzer's sweeps); Damaged, it is not
// what a writer wrote (shorter or longer than its count says, a CRC that
// does not match, a count beyond any sweep, a version without a layout).
enum class TCalBlockState { Usable, Skipped, Damaged };
TCalBlockState CheckCalBlock(int32_t version, const uint8_t* data, size_t size);

// --- Calibration file ----------------------------------------------------------
// int32 version (2), int32 port count N, int32 block sizes [16][16] (pair
// (i, j) at 8 + 64 i + 4 j), then the blocks of the N x N square with j in
// the outer and i in the inner loop.
inline constexpr size_t kCalFileHeaderSize = 1032;
inline constexpr int32_t kCalFileVersion = 2;

// What a save did.
struct TCalSaveResult {
  bool Saved = false;   // a file was written
  int32_t Blocks = 0;   // blocks in it (0: nothing to save, no file written)
  int32_t Calibrated = 0;  // of those, blocks whose pair carries a calibration kind
  int32_t Ports = 0;    // N
};

// One standard of one pair: standard code k at (receiver i, source j).
struct TStandardRef {
  int32_t Standard = 0;
  int32_t Receiver = 0;
  int32_t Source = 0;
  bool operator==(const TStandardRef&) const = default;
};

// Error terms by name, in the order of the remote commands' choice list
// "ER|ED|ES|ET|EX|EL": reflection tracking, directivity and source match of
// one port (pair (p, p)); transmission tracking, isolation and load match
// of a pair of two ports.
enum class TErrorTermName : int32_t { ER, ED, ES, ET, EX, EL };
// ER, ED and ES belong to a pair of equal ports, ET, EX and EL to two.
constexpr bool ErrorTermFitsPair(TErrorTermName term, int32_t i, int32_t j) {
  const bool onePort = term == TErrorTermName::ER || term == TErrorTermName::ED || term == TErrorTermName::ES;
  return onePort == (i == j);
}
// "ER", "ED", "ES", "ET", "EX", "EL".
const char* ErrorTermText(TErrorTermName term);
// The term a name of two letters names (any case); none for another text.
std::optional<TErrorTermName> ErrorTermFromText(std::string_view text);

// One error term of one pair (receiver i, source j).
struct TErrorTermRef {
  TErrorTermName Term = TErrorTermName::ER;
  int32_t Receiver = 0;
  int32_t Source = 0;
  auto operator<=>(const TErrorTermRef&) const = default;
};

// An error term a remote program wrote: its values and the frequencies
// (MHz) of the channel's points they were written for, one each.
struct TWrittenTerm {
  std::vector<double> Frequencies;
  TSxData Values;
};

// What a load did.
struct TCalLoadResult {
  bool Found = false;       // the file existed and was read
  bool HeaderValid = false; // version and N were usable
  int32_t Version = 0;
  int32_t Ports = 0;        // N of the file
  int32_t Accepted = 0;     // blocks taken into the store
  int32_t Rejected = 0;     // blocks the reader refused (whole but unusable)
  // The file is whole but no block the reader would take carries a
  // calibration kind (no block at all, or pairs left without a
  // calibration): it was refused and nothing changed.
  bool NoCalibration = false;
  // The file is cut short, longer than its size table says, or holds a
  // block that is damaged: it was refused whole and nothing changed.
  bool Damaged = false;
};

// The date and time text that goes with a standard measurement: a fixed,
// locale-free "YYYY-MM-DD HH:MM:SS" in local time, 19 characters, so that it
// fits the block header whole.
std::string CalDateText(std::time_t when);

// --- The calibration store of a channel --------------------------------------
class TCalibr {
 public:
  using TNotifyEvent = std::function<void(TCalibr* sender)>;

  TCalibr();
  ~TCalibr();
  TCalibr(const TCalibr&) = delete;
  TCalibr& operator=(const TCalibr&) = delete;

  // Correction object of each pair, owned; null when the pair has none.
  std::array<std::array<std::unique_ptr<TCalRange>, kCalPorts>, kCalPorts> CalRange;
  // Date text of the last standard stored, or of the last block accepted.
  std::string DateText;
  // One block header, carried from call to call (see CalDataBlock.cpp).
  std::array<uint8_t, kCalHeaderSize> Header{};
  // Calibration frequencies (MHz) shared by all pairs and all sweeps.
  std::vector<double> Frequencies;
  // Standard sweeps [standard][receiver][source].
  std::array<std::array<std::array<TSxData, kCalPorts>, kCalPorts>, kCalStandards> StdData;
  // Set by the automatic calibration while it uses the module's second
  // open/load; makes the full one-port computation fit all standards.
  bool UseModuleStandards = false;
  // Kit label of the last standard stored, or of the last block accepted;
  // kept whole (a block header carries at most 19 characters of it).
  std::string KitLabel;
  // Kind in force and collection method chosen remotely, per pair.
  int32_t CalType[kCalPorts][kCalPorts]{};
  int32_t CollectMethod[kCalPorts][kCalPorts]{};
  // Pair of the last SetCollectMethod (the remote collection's current pair).
  int32_t CurrentRow = 0;
  int32_t CurrentColumn = 0;
  // Marks [standard][receiver][source], 0 or 1.
  uint8_t Measured[kCalStandards][kCalPorts][kCalPorts]{};
  uint8_t DataHeld[kCalStandards][kCalPorts][kCalPorts]{};
  // The frequency list each source port's sweeps were taken on
  // (RecordSweepGrid). A sweep of pair (i, j) counts as valid only while
  // the grid of port j matches Frequencies; see IsStandardValid.
  std::array<std::vector<double>, kCalPorts> SweepGrid;
  // The coefficient table that remote programs write: one item per point,
  // the frequency (MHz) and the terms in the slots ER, ED, ES (Terms[0])
  // and ET (Terms[1][0]), the last term written for any pair. No correction
  // reads it; accepting a version-1 block replaces it with that block's
  // items.
  TExItems_v1 Coefficients;
  // The same writes kept per pair and term (WriteErrorTerm), until a SAVE
  // of the error-coefficient commands makes a correction of them
  // (ComputeCorrectionFromTerms) or the pair is cleared.
  std::map<TErrorTermRef, TWrittenTerm> WrittenTerms;
  // Fired with the store as sender (ClearPair, ReleaseStandardData,
  // SetStandardMeasured on a change, each accepted block).
  TNotifyEvent OnChange;

  // The callers keep k in 0..6 and i, j in 0..15; an operation given an
  // index outside does nothing (a text query answers "NONE" or "").
  //
  // Removes the pair's correction, kind, sweeps, marks and written error
  // terms; fires OnChange (also for an empty pair). The collection method
  // stays.
  void ClearPair(int32_t i, int32_t j);
  // Releases the seven sweeps of the pair and clears their marks; keeps the
  // correction and kind; fires OnChange.
  void ReleaseStandardData(int32_t i, int32_t j);
  // False for any index out of range, negatives included.
  bool IsStandardMeasured(int32_t k, int32_t i, int32_t j) const;
  // Fires OnChange only when the mark changes.
  void SetStandardMeasured(int32_t k, int32_t i, int32_t j, bool value);
  // Held, not empty, as long as Frequencies, and taken on the grid that
  // Frequencies holds now (the grid recorded for source port j equals
  // Frequencies within 1e-6 MHz). False for any index out of range.
  bool IsStandardValid(int32_t k, int32_t i, int32_t j) const;
  // Records Frequencies as the grid of the sweeps of source port j. Every
  // step that stores a sweep of a pair (?, j) calls it after it has set
  // Frequencies, so a sweep taken on another grid with the same count never
  // counts as valid.
  void RecordSweepGrid(int32_t j);

  // "RO", "RS", "F1", "ST", "F1ST", "F2ST", "MATH" from the kind of the
  // pair's correction object; empty without one or for other kinds.
  std::string GetPairInfoText(int32_t i, int32_t j) const;
  // "NONE" while the user correction is off, else the text of CalType.
  std::string GetCalTypeText(int32_t i, int32_t j) const;
  // The text of CollectMethod, whatever the correction state.
  std::string GetCollectMethodText(int32_t i, int32_t j) const;
  // "RESPO", "RESPS", "SOLT1", "RESST", "F1ST", "F2ST", "MATH"; "NONE" else.
  static std::string KindText(int32_t kind);
  // Stores the method and makes (i, j) the current pair; no event.
  void SetCollectMethod(int32_t i, int32_t j, int32_t method);

  // The pair's correction object, or null (also for indexes out of range).
  TCalRange* GetCalRange(int32_t i, int32_t j) const;

  // --- Error-term computation (CalKinds.cpp) ------------------------------
  // Settles the kinds touched by a calibration of kind `kind` at receiver r
  // and source s and computes their terms from the valid sweeps.
  void ComputeCorrection(int32_t r, int32_t s, int32_t kind);
  // The standards ComputeCorrection (r, s, kind) needs that are not valid
  // now, in the order SHORT, OPEN, LOAD of the source port, THRU and THRU
  // match (r, s), SHORT, OPEN, LOAD of the receiver port, THRU and THRU
  // match (s, r). Empty exactly when the computation would set the kind;
  // empty too for a kind it does not compute (0, 1, 5, 10 and others) and
  // for pairs it refuses (a port outside, equal ports of a two-port kind).
  std::vector<TStandardRef> MissingStandards(int32_t r, int32_t s, int32_t kind) const;
  // What every caller that refuses to compute with standards missing tells
  // the user, the same words on the screen and to a remote client: "SOLT1
  // calibration not computed, standards missing: SHORT 1, LOAD 1", each
  // standard named as its acquisition names it (port numbers from 1, a
  // pair receiver first: "THRU 2,1"). Empty exactly when MissingStandards
  // is.
  std::string MissingStandardsMessage(int32_t r, int32_t s, int32_t kind) const;
  // Makes the correction of kind `kind` at (r, s) of written error terms,
  // as ComputeCorrection makes it of measured standards: the same kinds
  // are set, the same dependants demoted, MATH pairs derived, the user
  // correction switched on and averaging restarted; the terms used are
  // released (the measured standards stay) and OnChange fires. The
  // correction is made on the range's points, which become Frequencies.
  // Each one-port pair takes ER, ED, ES as terms 1, 2, 3 (the response
  // kinds ER, and ED as directivity where written, else 0), each two-port
  // pair ET, EL (F2ST only, else 0) and EX where written as its isolation
  // (else 0). False, with nothing changed, for a kind other than RESPO,
  // RESPS, SOLT1, RESST, F1ST and F2ST, ports ComputeCorrection refuses, or
  // a term missing (MissingErrorTerms).
  bool ComputeCorrectionFromTerms(int32_t r, int32_t s, int32_t kind, const TMultyRange& range);
  // The terms ComputeCorrectionFromTerms (r, s, kind) needs that are not
  // written with one value per point of the range (at its frequencies,
  // within 1e-6 MHz), in the order of MissingStandards: ER, ED, ES of the
  // source port, ET and (F2ST) EL of (r, s), then those of the receiver
  // port and of (s, r). The response kinds need ER only; EX is never
  // needed. Empty for a kind or ports it does not take.
  std::vector<TErrorTermRef> MissingErrorTerms(int32_t r, int32_t s, int32_t kind, const TMultyRange& range) const;
  // Why a SAVE that makes its correction of written terms where they are
  // complete and of measured standards otherwise computes nothing; empty
  // when either is complete. With no term of the kind written, the
  // MissingStandardsMessage; otherwise "SOLT1 calibration not computed,
  // error terms missing: ED 1,1 (100 of 201 points), ES 1,1; standards
  // missing: SHORT 1, OPEN 1, LOAD 1", each term named as the command that
  // writes it names it (receiver port first).
  std::string MissingTermsMessage(int32_t r, int32_t s, int32_t kind, const TMultyRange& range) const;
  // Frees one valid sweep and clears its held mark (measured mark kept); no
  // event. Nothing when the standard is not valid.
  void ReleaseStandardSweep(int32_t standard, int32_t i, int32_t j);
  // Deletes the pair's correction object and sets its kind to 0; sweeps and
  // marks stay; no event.
  void DeleteCorrection(int32_t i, int32_t j);
  // Replaces the pair's correction object by a new one of kind `kind` on
  // Frequencies with neutral terms (1 + 0j, 0, 0) and returns it. CalType
  // is not touched. No event.
  TCalRange* NewCorrection(int32_t i, int32_t j, int32_t kind);
  // Tells the channels that error terms changed: call after filling the
  // terms of correction objects (creating and deleting them already does).
  static void TermsChanged();
  // The number TermsChanged advances (see IChannelCalibration::TermsVersion).
  static uint32_t TermsVersion();

  // --- Measured standard sweeps (CalMeasure.cpp) --------------------------
  // The stored sweep of a standard, exactly as held (empty when never
  // stored). A port outside 0..15 raises EAbort "Data out of range" (222);
  // for the THRU sweeps the receiver is tested first.
  const TSxData& GetShortData(int32_t p) const;
  const TSxData& GetOpenData(int32_t p) const;
  const TSxData& GetLoadData(int32_t p) const;
  const TSxData& GetThruTransmissionData(int32_t i, int32_t j) const;
  const TSxData& GetThruMatchData(int32_t i, int32_t j) const;
  // Stores values as the sweep of standard k at (i, j) measured over the
  // range's points: PrepareStandardData, then the sweep and Frequencies cut
  // to the range's point count, both marks set (OnChange when the measured
  // mark was clear). A THRU transmission stores no THRU match. False, with
  // nothing changed, for k outside 0..6, a port outside 0..15 or fewer
  // values than the range has points.
  bool SetStandardData(int32_t k, int32_t i, int32_t j, const TMultyRange& range, const TSxData& values);
  bool SetShortData(int32_t p, const TMultyRange& range, const TSxData& values);
  bool SetOpenData(int32_t p, const TMultyRange& range, const TSxData& values);
  bool SetLoadData(int32_t p, const TMultyRange& range, const TSxData& values);
  bool SetThruTransmissionData(int32_t i, int32_t j, const TMultyRange& range, const TSxData& values);
  bool SetThruMatchData(int32_t i, int32_t j, const TMultyRange& range, const TSxData& values);
  // Keeps the sweeps of one source port on one grid and one kit: when
  // Frequencies differ from the range's point frequencies (count, or any
  // one by more than 1e-6 MHz) or KitLabel from the selected kit's label,
  // every sweep with that source port is released with its marks. Then
  // DateText, KitLabel and the sweep fields of Header describe this
  // measurement. The receiver has no effect. No event.
  void PrepareStandardData(int32_t receiver, int32_t source, const TMultyRange& range);
  // Files the range's last sweep of S(receiver, source) as the standard
  // (for a THRU also S(source, source) as the THRU match), with Frequencies
  // from the range and the held marks set; the measured mark is the
  // caller's. No event.
  void StoreMeasuredStandard(int32_t standard, int32_t receiver, int32_t source, const TMultyRange& range);

  // --- Error terms written by remote programs (CalTerms.cpp) --------------
  // Keeps the values as term `term` of pair (i, j), one per point of the
  // range, each with its point's frequency. False, with nothing changed,
  // for a port outside 0..15, a term that does not fit the pair, or a
  // count of values other than the range's point count (terms of another
  // sweep would make a wrong correction). No event: no correction changes.
  bool WriteErrorTerm(TErrorTermName term, int32_t i, int32_t j, const TMultyRange& range, const TSxData& values);
  // The written term, or null.
  const TWrittenTerm* WrittenErrorTerm(TErrorTermName term, int32_t i, int32_t j) const;
  // Written with one value per point of the range, at its frequencies.
  bool IsErrorTermValid(TErrorTermName term, int32_t i, int32_t j, const TMultyRange& range) const;
  // Forgets the terms written for the pair; no event.
  void ReleaseWrittenTerms(int32_t i, int32_t j);

  // --- Calibration data block (CalDataBlock.cpp) --------------------------
  // Writes the version-2 block of pair (i, j) into the empty stream from
  // position 0. False when the pair has no correction object (stream left
  // empty) or its object has no points (an 86-byte block with count 0).
  bool WritePairBlock(int32_t i, int32_t j, TMemoryStream& stream);
  // Reads a block of the given version into pair (i, j). A block that is
  // too short, has a count outside 1..16001, a bad CRC or an unknown version
  // is refused and changes nothing. True when the block was accepted.
  bool ReadPairBlock(int32_t i, int32_t j, int32_t version, TMemoryStream& stream);
  // The same on bytes in memory (the loader hands each block over this way).
  bool ReadPairBlock(int32_t i, int32_t j, int32_t version, const uint8_t* data, size_t size);
  // Length of the block WritePairBlock writes for the pair (0 without a
  // correction object).
  size_t PairBlockSize(int32_t i, int32_t j) const;
  // Writes that block at dst, which has PairBlockSize(i, j) bytes, with the
  // same effect on Header as WritePairBlock. With dst null, or for a pair
  // without a correction object, only Header changes.
  void WritePairBlockTo(int32_t i, int32_t j, uint8_t* dst);

  // --- Calibration file (CalFile.cpp) -------------------------------------
  // Writes the blocks of the N x N square (N = analyzers in use) through a
  // temporary file and a rename; nothing when no pair there has a block
  // with a calibration kind (a pair whose computation lacked a standard
  // keeps a correction object of kind 0 with neutral terms: a file of only
  // such blocks would recall as a calibration that corrects nothing).
  // Throws std::runtime_error when the file cannot be written (the old
  // file is then intact).
  TCalSaveResult SaveToFile(const std::string& fileName);
  // Hands every block of the file to the block reader, once every block
  // has been checked. A missing file, a file shorter than its header, a
  // version below 1 or N outside 0..16 load nothing; so does a damaged file
  // (Damaged: its length is not that of its header and blocks, or a block
  // does not check) and one without a calibration (NoCalibration: none of
  // the blocks the reader would take carries a kind). Throws std::runtime_error when the file exists but
  // cannot be read.
  TCalLoadResult LoadFromFile(const std::string& fileName);

 private:
  // DateText and the sweep fields of Header describe a calibration made
  // now on the range's points.
  void DescribeSweep(const TMultyRange& range);
  void FireChange();
  // Empties a sweep and gives its storage back.
  static void ReleaseSweep(TSxData& sweep);
};

// --- The calibration data module ---------------------------------------------
class TCalibrator final : public IChannelCalibration, public IEngineCalibrator {
 public:
  using TNotifyEvent = std::function<void(TCalibrator* sender)>;

  // Creates the module (DataModuleCreate included) and installs it into
  // the channel model's and the engine's calibration service slots.
  TCalibrator();
  // Removes it from those slots (where it is still installed) and releases
  // what it owns (DataModuleDestroy).
  ~TCalibrator() override;
  TCalibrator(const TCalibrator&) = delete;
  TCalibrator& operator=(const TCalibrator&) = delete;

  void DataModuleCreate();
  void DataModuleDestroy();

  // Factory calibrations, normal and low output power: pair (p, p) per
  // device slot p.
  std::unique_ptr<TCalibr> FactoryCalibr;
  std::unique_ptr<TCalibr> LowPowerFactoryCalibr;

  // Automatic port extension settings and held sweeps.
  int32_t AutoExtMethod = 0;
  double AutoExtFrequency1 = 1000.0;
  double AutoExtFrequency2 = 1000.0;
  bool AutoExtIncludeLoss = false;
  bool AutoExtAdjustMismatch = false;
  std::unique_ptr<TMultyRange> AutoExtOpenSweep;
  std::unique_ptr<TMultyRange> AutoExtShortSweep;

  // Selections of the calibration dialog and of the automatic calibration.
  int32_t ReceiverPort = 0;
  int32_t SourcePort = 0;
  int32_t CalType = kCalSOLT1;
  int32_t ECalReceiverPort = 1;
  int32_t ECalSourcePort = 0;
  int32_t ECalType = kCalF2ST;
  // Keep the one-port sweeps when a two-port kind is computed.
  bool RetainF1 = false;
  // The reference frequency adjustment is running.
  bool RefAdjustRunning = false;

  TNotifyEvent OnChange;
  TNotifyEvent OnCorrectionChange;
  TNotifyEvent OnFactoryCalRead;

  // Selection setters (no event). Ports are clamped to 0..15.
  void SetReceiverPort(int32_t port);
  void SetSourcePort(int32_t port);
  void SetCalType(int32_t kind);
  void SetECalReceiverPort(int32_t port);
  void SetECalSourcePort(int32_t port);
  void SetECalType(int32_t kind);

  // Correction switches and settings.
  void SetSystemCorrectionOff(bool off);
  void SetCorrectionOff(bool off);
  void SetRetainF1(bool retain);
  void Preset();

  // The factory calibration in force (by model and low output power).
  TCalibr* GetFactoryCalibr() const;
  // Clears pair (port, port) of both factory calibrations; fires OnChange.
  void ClearFactoryPair(int32_t port);
  // The scanner of ScannerModule; null before it exists.
  static TScanner* GetScanner();

  // --- One measurement at a time (CalMeasure.cpp) --------------------------
  // A standard (Calibrate, MeasureOneSweep), the automatic port extension,
  // the reference adjustment and each procedure of the automatic
  // calibration module hold the module's one turn from their start to
  // their end (TOneSweepTurn). Their sweeps run in the wait form's message
  // loop, and a module procedure lets messages through while the module
  // settles, so a remote session, an automation call or a dialog may ask
  // for another of them meanwhile: that request is refused with
  // "Execution error" (200) before it changes anything, and the running
  // one goes on undisturbed. OneSweepBusy: the turn is held.
  bool OneSweepBusy() const override { return FTurnHeld; }
  // Raises "Execution error" (200) while the turn is held.
  void CheckOneSweepFree() const;

  // --- Measuring (CalMeasure.cpp) -----------------------------------------
  // Why a standard between receiver and source port (indexes) cannot be
  // measured: "Invalid argument in method Calibrate" for a port outside
  // 0..15, "the analyzer of port 3 is not connected" for a port whose
  // analyzer is not in use or not connected (a configured one the program
  // still looks for, one unplugged); empty when both can be.
  std::string StandardPortsRefusal(int32_t receiver, int32_t source) const;
  // Measures a standard of a channel and files it in the channel's store.
  // Raises EAbort "Invalid argument in method Calibrate" (0) for a standard
  // outside 0..6 or a port outside 0..15, the StandardPortsRefusal (200)
  // for a port whose analyzer is not connected, and "Execution error"
  // (200) while the turn is held; all before the scanner is touched. Holds the turn through the reference
  // adjustment that comes before a thru at port 0 and the standard's
  // sweep. Cancel or a lost device files nothing. The scanner is
  // restarted afterwards when restart is set. True when the sweep was
  // filed.
  bool Calibrate(int32_t channel, int32_t standard, int32_t receiver, int32_t source, bool restart);
  // The one-sweep measurement: the scanner's sweep-complete handler saved
  // and cleared, the sweep stopped, the channel ranges suspended, a copy of
  // range swept alone (correction off, only the source port a source)
  // under the wait form, then everything restored on every exit. done gets
  // the temporary range when the sweep finished. True when it finished.
  // Raises "Execution error" (200) while the turn is held; without a
  // scanner it measures nothing and answers false.
  bool MeasureOneSweep(const TMultyRange& range, int32_t source, const std::string& caption, bool hideProgress,
                       bool restart, const std::function<void(TMultyRange&)>& done);
  // The sweep of a standard or of the automatic port extension is under
  // way (a module procedure between two standards holds the turn without
  // measuring).
  bool Measuring() const { return FMeasuring; }
  // The one-sweep measurement under way sweeps a copy of range (a
  // channel's): a change of range's stimulus meanwhile makes what it
  // measures a sweep of points the channel no longer has, so the change
  // stops that sweep (nothing is filed).
  bool SweepsCopyOf(const TMultyRange* range) const { return range && FSweptRange == range; }

  // --- Automatic port extension (AutoPortExt.cpp) ------------------------
  // The port is the active channel's port-extension port; outside 0..15
  // the measure and apply operations do nothing.
  // A method outside 0..2 is refused (nothing changes); another method
  // discards the held sweeps.
  void SetAutoExtMethod(int32_t method);
  // Stored (with OnChange) unless equal within 1e-12 relative; a NaN or
  // infinite value is refused.
  void SetAutoExtFrequency1(double mhz);
  void SetAutoExtFrequency2(double mhz);
  void SetAutoExtIncludeLoss(bool on);
  void SetAutoExtAdjustMismatch(bool on);
  bool IsAutoExtOpenMeasured() const { return AutoExtOpenSweep != nullptr; }
  bool IsAutoExtShortMeasured() const { return AutoExtShortSweep != nullptr; }
  // Sweeps the standard at the port with the channel's calibration and no
  // port extension and holds the sweep (inactive) until applied or
  // cleared. Nothing when the port's analyzer is not connected; "Execution
  // error" (200) while the turn is held. A cancel removes only this
  // standard's sweep. The scanner always sweeps again.
  void MeasureAutoExtOpen();
  void MeasureAutoExtShort();
  // Sets the port's extension delay (and on request its losses) from the
  // held sweeps, then clears them. Nothing without a held sweep, with a
  // held sweep of fewer than 2 points, or in method 2 without a marker.
  void ApplyAutoExtension();
  // Discards both held sweeps and fires OnChange.
  void ClearAutoExtData();
  // The delay (s, round trip) the phase slope of a sweep of at least 2
  // points gives at a port between g1 and g2 (MHz), before any halving or
  // rounding.
  static double AutoExtDelay(const TMultyRange& sweep, int32_t port, double g1, double g2);

  // --- IChannelCalibration -------------------------------------------------
  TCalRange* GetFactoryCalRange(int32_t port) override;
  TCalRange* GetCalRange(TCalibr* calibration, int32_t i, int32_t j) override;
  bool SystemCorrectionOff() const override { return FSystemCorrectionOff; }
  bool CorrectionOff() const override { return FCorrectionOff; }
  // Does nothing.
  void PeriodicHook(TMultyRange* range) override;
  uint32_t TermsVersion() const override { return TCalibr::TermsVersion(); }

  // --- Factory calibration image (FactoryCal.cpp) --------------------------
  // Reads the image of a connected slot through TScanner::ReadDeviceMemory,
  // checks it (directory limits in 64 bits, every block inside the image,
  // each piece read whole, the CRC) and files its blocks into the slot's
  // factory pairs and power table; the hardware version of models 0-3 is
  // handed to the scanner once the CRC holds. A rejected image leaves the
  // slot's factory pairs cleared. Fires OnChange, then OnFactoryCalRead.
  void ReadFactoryCal(int32_t slot) override;
  // Exchanges the factory pairs and power tables of two slots (0..15; other
  // slots: nothing). No event.
  void SwapDeviceData(int32_t a, int32_t b) override;
  // A slot in use lacks its factory calibration (the low-power one too for
  // model indexes 0, 1, 3, 4 and 5).
  bool IsFactoryCalMissing() const;

  // --- Power tables and level codes (PowerCal.cpp) -------------------------
  // One table of each type per device slot; only the type of the model in
  // use is filled. The level-code functions keep what they worked out for
  // the last point of each table (the engine asks for every point of a
  // sweep in frequency order): the module's own functions tell them when a
  // table changes; whoever changes a table directly calls
  // PowerTablesChanged afterwards.
  std::array<THollinPowerCal, kCalPorts> HollinPowerCal;
  std::array<TGorsaPowerCal, kCalPorts> GorsaPowerCal;
  std::array<TBrennv2PowerCal, kCalPorts> Brennv2PowerCal;
  std::array<TEstrelPowerCal, kCalPorts> EstrelPowerCal;
  // When a power table block last passed its version check (0: never).
  std::time_t PowerCalReadTime = 0;
  // Replaces the slot's table of the current model by the block (left
  // empty when the block is short, of another version, its count does not
  // fit the bytes present, or its CRC differs). Nothing for models without
  // a table.
  void ReadPowerCal(int32_t slot, TMemoryStream& stream);
  void ReadPowerCal(int32_t slot, const uint8_t* data, size_t size);
  // Writes the slot's table of the current model as a block into the
  // emptied stream; nothing for models without a table.
  void WritePowerCal(int32_t slot, TMemoryStream& stream);
  // Empties every table of every slot.
  void ClearPowerCal();
  // Forgets what the level-code functions kept of the tables.
  void PowerTablesChanged() { ++FPowerTablesGeneration; }
  // The level code for a wanted level (dBm) at a frequency (MHz), from the
  // slot's table; the code stays as given when the table has fewer than
  // two rows or the result is not a finite number.
  void GetHollinDacCode(int32_t slot, uint16_t& code, double frequency, double level) const;
  void GetEstrelDacCode(int32_t slot, uint16_t& code, double frequency, double level) const;
  void GetGorsaAttenuatorCode(int32_t slot, uint8_t& code, double frequency, double level) const;
  void GetBrennv2AttenuatorCode(int32_t slot, uint8_t& code, double frequency, double level) const;
  // The same, true when a code was written.
  bool HollinDacCode(int32_t slot, double frequency, double level, uint16_t& code) const;
  bool EstrelDacCode(int32_t slot, double frequency, double level, uint16_t& code) const;
  bool GorsaAttenuatorCode(int32_t slot, double frequency, double level, uint8_t& code) const;
  bool Brennv2AttenuatorCode(int32_t slot, double frequency, double level, uint8_t& code) const;
  // The code for level W on the quadratic (in linear power) through three
  // codes and their levels, rounded to the nearest integer. Equal codes
  // give c0; collinear points (or no real root) the straight line through
  // the outer points, and a flat one c1. LevelCodeValue answers the same
  // as a double, NaN or infinite when the levels are; InterpolateLevelCode
  // saturates that to int32 (NaN: c1).
  static int32_t InterpolateLevelCode(int32_t c0, int32_t c1, int32_t c2, double P0, double P1, double P2, double W);
  static double LevelCodeValue(int32_t c0, int32_t c1, int32_t c2, double P0, double P1, double P2, double W);
  // The first slot's table of the current model has fewer than two rows
  // (always true for models without a table).
  bool IsPowerCalMissing() const;

  // --- Reference frequency adjustment (RefAdjust.cpp) ----------------------
  // Measures the reference offsets of the other slots against the
  // reference slot (slot 0 is the only one supported) and stores them;
  // reports in the reference offset panel. Raises "Execution error" (200)
  // while the turn is held, before anything changes.
  void AdjustReference(int32_t referenceSlot) override;
  // The adjustment a user or a remote client asks for (the Device List's
  // Adjust Immediate, "DEVices:ADJust:EXECute"): the sweep stopped, the
  // adjustment against slot 0, then the first scan item prepared and the
  // sweep started again. Refused like AdjustReference, before the sweep is
  // touched; and with fewer than two analyzers, or one not connected, it
  // measures nothing and returns the reason ("the reference adjustment
  // aligns the analyzers after the first, and there is one"); empty when
  // it ran.
  std::string AdjustReferenceNow();
  bool AdjustingReference() const override { return RefAdjustRunning; }
  // The offset of the level maximum: the vertex of the least-squares
  // parabola over at most 33 points around the highest level (from a
  // running maximum of -120). The highest point's offset when the window
  // has fewer than 4 points, the parabola does not open downwards or its
  // vertex is not finite. peak: the index of the highest level (0 for an
  // empty list, whose result is NaN).
  static double FindPeakOffset(const std::vector<double>& x, const std::vector<double>& y, int32_t& peak);

 private:
  void FireChange();
  void FireCorrectionChange();
  bool FSystemCorrectionOff = false;
  bool FCorrectionOff = false;
  bool FMeasuring = false;
  const TMultyRange* FSweptRange = nullptr;
  bool FTurnHeld = false;
  friend class TOneSweepTurn;
  friend class TOneSweepLoan;
  // The bodies of MeasureOneSweep and AdjustReference, for a caller that
  // holds the turn already.
  bool SweepAlone(const TMultyRange& range, int32_t source, const std::string& caption, bool hideProgress,
                  bool restart, const std::function<void(TMultyRange&)>& done);
  void RunReferenceAdjustment(int32_t ref);
  void MeasureAutoExt(std::unique_ptr<TMultyRange>& held);
  std::unique_ptr<TPowerCalCodes> MakeLevelCodes() const;
  // What a level-code function kept of one table: the row pair of the last
  // frequency (the next, higher frequency goes on searching from it) and,
  // for the DAC tables, the two rows' codes for the last wanted level.
  struct TLevelCache {
    uint64_t Generation = 0;
    const void* Data = nullptr;
    size_t Size = 0;
    bool HaveRow = false;
    double RowFrequency = 0.0;
    size_t Row = 1;
    bool HaveCodes = false;
    size_t CodesRow = 0;
    double CodesLevel = 0.0;
    double CodeLow = 0.0;
    double CodeHigh = 0.0;
    // Gorsa: the combination chosen last, how far it was from the level
    // needed and how much nearer it was than every other, and how fast the
    // combinations' attenuations move with the fraction between the rows.
    bool HaveChoice = false;
    size_t ChoiceRow = 0;
    double ChoiceNeeded = 0.0;
    double ChoiceFraction = 0.0;
    double ChoiceDistance = 0.0;
    double ChoiceMargin = 0.0;
    double RowSpread = 0.0;
    int32_t Choice = 0;
  };
  template <class Item>
  TLevelCache& LevelCache(int type, int32_t slot, const std::vector<Item>& table) const;
  template <class Item>
  bool FindRows(TLevelCache& cache, const std::vector<Item>& table, double f, size_t& r, double& fraction) const;
  uint64_t FPowerTablesGeneration = 1;
  mutable std::array<std::array<TLevelCache, kCalPorts>, 4> FLevelCache{};
  // The engine's level-code look-up, installed while the module exists.
  std::unique_ptr<TPowerCalCodes> FLevelCodes;
};

// The one calibration data module; null while none exists. Set by the
// module's constructor and cleared by its destructor.
extern TCalibrator* Calibrator;

// Holds the module's turn while it lives: the first step of every one-sweep
// measurement and module procedure. Raises "Execution error" (200) when
// the turn is held already. Without a module it holds nothing.
class TOneSweepTurn {
 public:
  explicit TOneSweepTurn(TCalibrator* module);
  ~TOneSweepTurn();
  TOneSweepTurn(const TOneSweepTurn&) = delete;
  TOneSweepTurn& operator=(const TOneSweepTurn&) = delete;

 private:
  TCalibrator* FModule;
};

// Lends the turn a module procedure holds to one of its own standards:
// while the loan lives the turn is free for the measurement the procedure
// starts next (nothing runs in between that could take it); afterwards
// the turn is as it was before the loan.
class TOneSweepLoan {
 public:
  explicit TOneSweepLoan(TCalibrator* module);
  ~TOneSweepLoan();
  TOneSweepLoan(const TOneSweepLoan&) = delete;
  TOneSweepLoan& operator=(const TOneSweepLoan&) = delete;

 private:
  TCalibrator* FModule;
  bool FHeld = false;
};
