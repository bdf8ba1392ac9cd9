// The calibration store of a channel: pairs, sweeps, marks and kind texts.
#include <cmath>
#include <cstdio>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"

namespace {

// The number the channels compare to see whether error terms changed.
uint32_t GTermsVersion = 1;

bool ValidStd(int32_t k) { return k >= 0 && k < kCalStandards; }
bool ValidPort(int32_t p) { return p >= 0 && p < kCalPorts; }

}  // namespace

std::string CalDateText(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char buf[32];
  // tm_mon counts from 0 and tm_year from 1900. The remainders bound the digits of each field, so
  // the 19 characters of an ordinary date and the terminator fit in the buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100,
                t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  return buf;
}

TCalibr::TCalibr() = default;

TCalibr::~TCalibr() {
  // A store being destroyed tells nobody: its listener may already be gone.
  OnChange = nullptr;
  // ClearPair still moves the terms version on for each correction it drops, so channels comparing
  // the number notice the loss without a listener.
  for (int32_t i = 0; i < kCalPorts; ++i)
    for (int32_t j = 0; j < kCalPorts; ++j) ClearPair(i, j);
  std::vector<double>().swap(Frequencies);
}

// The listener runs inside this call and may read the store, so callers finish their updates
// first.
void TCalibr::FireChange() {
  if (OnChange) OnChange(this);
}

// The temporary takes over the old buffer and frees it at the end of the statement; clearing the
// sweep could keep its memory.
void TCalibr::ReleaseSweep(TSxData& sweep) { TSxData().swap(sweep); }

// One counter serves all stores, so a change in one of them shows up as a change to every channel
// that compares it. After 4294967295 the number goes on with 1.
void TCalibr::TermsChanged() {
  // 0 is what a channel without a calibration module compares with: skip it.
  if (++GTermsVersion == 0) GTermsVersion = 1;
}

uint32_t TCalibr::TermsVersion() { return GTermsVersion; }

// Empties the pair completely except for its collect method and the grid recorded for the source
// port. The listener is called even if the pair was already empty, but the terms version moves
// only when a correction existed.
void TCalibr::ClearPair(int32_t i, int32_t j) {
  if (!ValidPort(i) || !ValidPort(j)) return;
  if (CalRange[i][j]) {
    CalRange[i][j].reset();
    TermsChanged();
  }
  for (int32_t k = 0; k < kCalStandards; ++k) {
    ReleaseSweep(StdData[k][i][j]);
    DataHeld[k][i][j] = 0;
    Measured[k][i][j] = 0;
  }
  CalType[i][j] = 0;
  ReleaseWrittenTerms(i, j);
  FireChange();
}

// Drops the raw sweeps and marks but keeps the correction, its type and the written terms. The
// terms version therefore stays as it is.
void TCalibr::ReleaseStandardData(int32_t i, int32_t j) {
  if (!ValidPort(i) || !ValidPort(j)) return;
  for (int32_t k = 0; k < kCalStandards; ++k) {
    ReleaseSweep(StdData[k][i][j]);
    DataHeld[k][i][j] = 0;
    Measured[k][i][j] = 0;
  }
  FireChange();
}

// Reads only the mark; whether a usable sweep is held for the present grid is answered by
// IsStandardValid.
bool TCalibr::IsStandardMeasured(int32_t k, int32_t i, int32_t j) const {
  if (!ValidStd(k) || !ValidPort(i) || !ValidPort(j)) return false;
  return Measured[k][i][j] != 0;
}

void TCalibr::SetStandardMeasured(int32_t k, int32_t i, int32_t j, bool value) {
  if (!ValidStd(k) || !ValidPort(i) || !ValidPort(j)) return;
  const uint8_t v = value ? 1 : 0;
  if (Measured[k][i][j] == v) return;
  Measured[k][i][j] = v;
  FireChange();
}

bool TCalibr::IsStandardValid(int32_t k, int32_t i, int32_t j) const {
  if (!ValidStd(k) || !ValidPort(i) || !ValidPort(j)) return false;
  if (!DataHeld[k][i][j]) return false;
  const TSxData& sweep = StdData[k][i][j];
  // Without the empty test, an empty sweep would match an empty frequency list.
  if (sweep.empty() || sweep.size() != Frequencies.size()) return false;
  // The sweeps of source port j were taken on SweepGrid[j]: with another
  // grid in force now they describe other frequencies, even at equal count.
  const std::vector<double>& grid = SweepGrid[j];
  if (grid.size() != Frequencies.size()) return false;
  // One pass without an early exit, which the compiler can vectorise.
  bool same = true;
  for (size_t n = 0; n < grid.size(); ++n) same &= std::fabs(grid[n] - Frequencies[n]) <= 1e-6;
  return same;
}

void TCalibr::RecordSweepGrid(int32_t j) {
  // A copy, so a later change of Frequencies makes the sweeps of this source port invalid. One
  // grid serves all standards and receivers of the port.
  if (ValidPort(j)) SweepGrid[j] = Frequencies;
}

std::string TCalibr::KindText(int32_t kind) {
  switch (kind) {
    case kCalRespOpen: return "RESPO";
    case kCalRespShort: return "RESPS";
    case kCalSOLT1: return "SOLT1";
    case kCalRespThru: return "RESST";
    case kCalF1ST: return "F1ST";
    case kCalF2ST: return "F2ST";
    case kCalMATH: return "MATH";
    default: return "NONE";
  }
}

std::string TCalibr::GetPairInfoText(int32_t i, int32_t j) const {
  const TCalRange* r = GetCalRange(i, j);
  return r ? r->GetKindMnemonic() : std::string();
}

std::string TCalibr::GetCalTypeText(int32_t i, int32_t j) const {
  // The switch only hides the type: the stored value stays and shows again once correction is back
  // on.
  if (Calibrator && Calibrator->CorrectionOff()) return "NONE";
  if (!ValidPort(i) || !ValidPort(j)) return "NONE";
  return KindText(CalType[i][j]);
}

std::string TCalibr::GetCollectMethodText(int32_t i, int32_t j) const {
  if (!ValidPort(i) || !ValidPort(j)) return "NONE";
  return KindText(CollectMethod[i][j]);
}

// Also makes the pair the current cell. No listener is called.
void TCalibr::SetCollectMethod(int32_t i, int32_t j, int32_t method) {
  if (!ValidPort(i) || !ValidPort(j)) return;
  CollectMethod[i][j] = method;
  CurrentRow = i;
  CurrentColumn = j;
}

// The store keeps ownership; the pointer dies when the pair is cleared or its correction deleted
// or replaced.
TCalRange* TCalibr::GetCalRange(int32_t i, int32_t j) const {
  if (!ValidPort(i) || !ValidPort(j)) return nullptr;
  return CalRange[i][j].get();
}

// Frees a sweep only if it fits the present grid. The measured mark stays set and no listener is
// called.
void TCalibr::ReleaseStandardSweep(int32_t standard, int32_t i, int32_t j) {
  if (!IsStandardValid(standard, i, j)) return;
  ReleaseSweep(StdData[standard][i][j]);
  DataHeld[standard][i][j] = 0;
}

// Keeps sweeps, marks and written terms, unlike ClearPair, and leaves telling the listener to the
// caller.
void TCalibr::DeleteCorrection(int32_t i, int32_t j) {
  if (!ValidPort(i) || !ValidPort(j)) return;
  if (CalRange[i][j]) {
    CalRange[i][j].reset();
    TermsChanged();
  }
  CalType[i][j] = 0;
}

TCalRange* TCalibr::NewCorrection(int32_t i, int32_t j, int32_t kind) {
  if (!ValidPort(i) || !ValidPort(j)) return nullptr;
  // Replaces and destroys an existing correction of the pair, so pointers from GetCalRange must be
  // fetched again. CalType is not set here.
  CalRange[i][j] = std::make_unique<TCalRange>(i, j, kind, Frequencies);
  TermsChanged();
  return CalRange[i][j].get();
}
