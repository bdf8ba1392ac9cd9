// The confidence check: the module's check standard switched in, its
// characterized S-parameters put into the channel's traces as memories,
// and the traces set to divide by them.
#include <algorithm>
#include <array>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/Tavex/ECalProcedure.h"
#include "core/FixtParam.h"

using namespace ecal_procedure;

// Turns the stored data of the check standard into a reference that live sweeps can be compared
// with. Once the ports are oriented, ReadCheckStandard fills CheckData, switch state 6 presents
// the standard, and the traces of the port pair receive the data. CheckData is indexed by module
// ports, so Path first translates the analyzer ports a and b. The traces are touched last, so a
// failure in an earlier step leaves their memories alone.
bool TECal::ConfidenceCheck(int channel, int a, int b) {
  CheckProcedureAllowed();
  TScanner* scanner = Scanner();
  if (!ValidIndex(channel) || !ValidIndex(a) || !ValidIndex(b) || !scanner) return false;
  if (!scanner->IsDeviceConnected(b) || !scanner->IsDeviceConnected(a) || !IsConnected()) return false;

  TSweepPause pause(*scanner, true);  // the check leaves the channels sweeping, also in hold
  TECalProcedureScope running(*this);
  bool ok = true;
  if (AutoOrientation) {
    TOrientation result;
    ok = DetectOrientation(result, a, b) && CheckOrientation(a, b, result);
    if (!ok && a != b) {
      // Port a may not be cabled to the module: port b alone.
      a = b;
      ok = DetectOrientation(result, b, b) && CheckOrientation(b, b, result);
    }
  }
  // Kept apart from ok so that the orientation message appears for a failed detection alone, not
  // for a failure in the steps below.
  const bool oriented = ok;
  if (ok) ok = CheckOrientation(a, b, Path);
  if (!oriented) ShowError("Auto-Orientation Error");
  std::vector<double> frequencies;
  if (ok) ok = ReadCheckStandard(channel, a, b, frequencies);
  if (ok) ok = SetSwitchState(6, GetSettleTime());
  if (!ok) return false;

  const size_t pb = static_cast<size_t>(Path[static_cast<size_t>(b)]);
  const size_t pa = static_cast<size_t>(Path[static_cast<size_t>(a)]);
  const auto entry = [&](size_t r, size_t c) -> const std::vector<TComplex>& { return CheckData[4 * r + c]; };
  TFixtParam fromB, fromA;
  // Each set takes its driven port as port 1, so fromB begins with the reflection at b and fromA
  // with the one at a. If a equals b, all four entries are the single one at (pb, pb).
  fromB.SetTwoPortData(frequencies, entry(pb, pb), entry(pa, pb), entry(pb, pa), entry(pa, pa));
  fromA.SetTwoPortData(frequencies, entry(pa, pa), entry(pb, pa), entry(pa, pb), entry(pb, pb));
  ICalibrationTraces* traces = CalibrationServices.Traces;
  if (!traces) return true;
  const auto fill = [&](int32_t trace, const TFixtParam& data) {
    traces->ClearMemories(channel, trace);
    traces->AddMemoryFromParam(channel, trace, data);
    traces->SetDataMath(channel, trace, 0);
  };
  const int32_t count = CalibrationServiceCalls::TraceCount(channel);
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = 0, s = 0;
    if (!CalibrationServiceCalls::TracePorts(channel, i, r, s)) continue;
    const bool between = r == b || r == a;
    if (s == b && between) fill(i, fromB);
    if (s == a && between) fill(i, fromA);
  }
  return true;
}

bool TECal::ReadCheckStandard(int channel, int a, int b, std::vector<double>& frequencies) {
  ShowProgress("Reading AutoCal Module...");
  ProcessMessages();
  const auto readingError = [] {
    ShowError("AutoCal Module Reading Error");
    return false;
  };
  if (!ValidIndex(a) || !ValidIndex(b) || !IdentityReadable()) return readingError();
  const uint32_t address = GetCharacterizationAddress(Characterization);
  TCharHeader header;
  if (address == 0 || !ReadCharHeader(address, header)) return readingError();
  if (!ChannelWithinCharacterization(channel, header)) {
    ShowError("Frequency Range Exceeds Tavex Characterization Range");
    return false;
  }
  std::vector<double> grid;
  BuildCharFrequencies(header, grid);
  const int base = GetCheckBlock();
  const int n = GetPortCount();
  const int pb = std::clamp<int>(Path[static_cast<size_t>(b)], 0, 3);
  const int pa = std::clamp<int>(Path[static_cast<size_t>(a)], 0, 3);
  // Entry [r][c]: received at module port r, driven from c.
  std::vector<std::array<int, 2>> entries = {{pb, pb}};
  if (a != b) entries = {{pb, pb}, {pa, pb}, {pb, pa}, {pa, pa}};
  // Filled locally first, so a failed read leaves CheckData as it was.
  std::array<std::vector<TComplex>, 16> read;
  bool ok = true;
  for (const auto& [r, c] : entries) {
    std::vector<TComplex>& values = read[static_cast<size_t>(4 * r + c)];
    // Results 0 and 1 (compensated or not) both pass, 2 fails. Blocks run by driven port, then
    // receiver: with base 44, n = 4, r = 2 and c = 1 the block is 44 + 4 + 2 = 50.
    ok = ReadStandardData(base + n * c + r, grid, header.Temperature, values) < 2 && ok;
  }
  if (!ok) return readingError();
  // Only the entries just read are replaced; the others in CheckData keep what an earlier check
  // left.
  for (const auto& [r, c] : entries) CheckData[static_cast<size_t>(4 * r + c)] = std::move(read[static_cast<size_t>(4 * r + c)]);
  frequencies = std::move(grid);
  HideState();
  return true;
}
