// Calibration kit files: the own layout and the foreign one.
//
// Input: one byte choosing the kit of the built-in list, then the bytes of
// a kit file. Properties:
// - importing fails on content only for a file marked as ours that was cut
//   short (its end mark missing) or damaged (a line its writer cannot have
//   written), or a file that holds no kit (no "Name" or "Label" in
//   [CalKit]), which is refused and changes nothing: the kit stays as built
//   in, the system impedance stays, nothing is announced;
// - impedances and permittivities stay within the setters' limits; a
//   standard's data set is empty or holds at least two points with lists
//   as long as its frequencies;
// - export, import and export again give the same bytes (checked once per
//   distinct export of a kit), and that export with one bit of a header's
//   bracket changed is refused and changes nothing;
// - a standard's reflection and transmission models can be asked at any
//   frequency without harm.
#include <cmath>
#include <string>
#include <vector>

#include "FuzzKeys.h"
#include "FuzzSupport.h"
#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"
#include "core/EAbort.h"
#include "core/FastIni.h"

namespace {

using ovra::fuzz::GetFile;
using ovra::fuzz::Scratch;

TCalKitsModule& Module() {
  static TCalKitsModule* module = [] {
    auto* m = new TCalKitsModule();
    CalKitsModule = m;
    m->DataModuleCreate();
    return m;
  }();
  return *module;
}

void CheckStd(const TCalStd& s) {
  FUZZ_CHECK(s.OffsetZ0 >= 0.001 && s.OffsetZ0 <= 10000.0);
  FUZZ_CHECK(s.OffsetEpsilon >= 1.0 && s.OffsetEpsilon <= 1000000.0);
  const TFixtParam& d = s.Data();
  const int n = d.GetPointCount();
  FUZZ_CHECK(n == 0 || n >= 2);
  if (n > 0) {
    FUZZ_CHECK(d.Freq.size() == static_cast<size_t>(n));
    FUZZ_CHECK(d.S11.size() == static_cast<size_t>(n) || d.S22.size() == static_cast<size_t>(n));
    if (d.TwoPort) FUZZ_CHECK(d.S21.size() == static_cast<size_t>(n) && d.S12.size() == static_cast<size_t>(n));
  }
  if (!s.UseDatabaseStd) FUZZ_CHECK(!s.IsDataBased());
}

std::string Exported(const TCalKit& kit, const std::string& name) {
  ExportCalKit(kit, Scratch() + name);
  return GetFile(Scratch() + name);
}

// What an export writes, without writing a file (the store's file holds
// exactly what it renders).
std::string Rendered(const TCalKit& kit) {
  TFastIni ini("");
  ini.SetEndMark(true);
  WriteCalKitIni(kit, ini);
  return ini.RenderFile();
}

// A kit's keys take about a hundred lines; the rest of a file are its
// tables (data lines, standards of the foreign layout).
constexpr int64_t kKitKeyLines = 128;

int64_t LineCount(const uint8_t* data, size_t size) {
  int64_t n = 0;
  for (size_t i = 0; i < size; ++i) n += data[i] == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (ovra::fuzz::SkipLongTable(LineCount(data, size) - kKitKeyLines)) return ovra::fuzz::kRejectInput;
  TCalKitsModule& module = Module();
  // Exports whose round trip passed, with the kit they came from.
  static ovra::fuzz::TSeenTexts& checked = *new ovra::fuzz::TSeenTexts();
  static ovra::fuzz::TKeyRecorder& keys = *new ovra::fuzz::TKeyRecorder();
  const int index = data[0] % module.Kits->Count();
  TCalKit& kit = module.Kits->Kit(index);
  kit.RestoreDefaults();
  const std::string path =
      ovra::fuzz::PutFile("in.ckd", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const double z0 = module.SystemZ0;
  static int events;
  events = 0;
  module.OnChange = [](void*) { ++events; };
  try {
    ImportCalKit(kit, path);
  } catch (const EAbort&) {
    TFastIni refused(path);
    FUZZ_CHECK(refused.Damaged() || !HoldsCalKit(refused));
    FUZZ_CHECK(kit.IsDefault() && module.SystemZ0 == z0 && events == 0);
    module.OnChange = nullptr;
    return 0;
  }
  module.OnChange = nullptr;
  for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
    if (const TCalStd* s = kit.Std(slot)) CheckStd(*s);

  // Export, import into the kit's defaults and export again depends on
  // nothing but the exported text and the kit: an export whose round trip
  // passed once passes again.
  keys.Clear();
  WriteCalKitIni(kit, keys);
  std::string exported;
  if (!checked.Seen(keys.Text(), static_cast<uint64_t>(index))) {
    const std::string first = Exported(kit, "a.ckd");
    exported = first;
    kit.RestoreDefaults();
    ImportCalKit(kit, Scratch() + "a.ckd");
    const std::string second = Rendered(kit);
    FUZZ_CHECK_MSG(second == first, first);
  }

  // The models at a few frequencies of the selected kit.
  module.Kits->SelectKit(index);
  for (double f : {0.0, 1e6, 3e9, 1e12}) {
    (void)ShortGamma(kit, false, f);
    (void)OpenGamma(kit, true, f);
    (void)LoadGamma(kit, false, f);
    TComplex t11, t21, t12, t22;
    ThruSMatrix(kit, true, f, t11, t21, t12, t22);
  }
  if (!exported.empty()) {
    // Every header of an export stands on a line of its own after a
    // section of keys, or of rows followed by keys: one changed bit in a
    // bracket leaves a line that cannot be there.
    std::vector<size_t> brackets;
    for (size_t at = 0; (at = exported.find("\r\n[", at)) != std::string::npos; at += 3) {
      brackets.push_back(at + 2);
      brackets.push_back(exported.find("]\r\n", at + 3));
    }
    FUZZ_CHECK(brackets.size() >= 10);
    exported[brackets[data[size - 1] % brackets.size()]] ^= static_cast<char>(1 << (data[size / 2] % 8));
    const std::string damaged = ovra::fuzz::PutFile("b.ckd", exported);
    kit.RestoreDefaults();
    const double before = module.SystemZ0;
    events = 0;
    module.OnChange = [](void*) { ++events; };
    bool refused = false;
    try {
      ImportCalKit(kit, damaged);
    } catch (const EAbort&) {
      refused = true;
    }
    module.OnChange = nullptr;
    FUZZ_CHECK_MSG(refused, exported);
    FUZZ_CHECK(kit.IsDefault() && module.SystemZ0 == before && events == 0);
  }
  // Every input leaves the kit as it found it: an input that keeps more
  // blocks than it frees makes the fuzzer run it again with a full leak
  // check, and the fuzzer stops checking for leaks after a thousand such.
  kit.RestoreDefaults();
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  TCalKitsModule& module = Module();
  int n = 0;
  auto seed = [&](int index, const std::string& bytes) {
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), std::string(1, static_cast<char>(index)) + bytes);
  };
  // Built-in kits as exported, one with data-based standards (one-port,
  // two-port, one switched back to its model).
  for (int index : {0, 2, 10, 21}) seed(index, Exported(module.Kits->Kit(index), "seed.ckd"));
  TCalKit& kit = module.Kits->Kit(3);
  kit.StdAt(kSlotOpen).SetOnePortData({1e6, 2e6, 3e9}, {TComplex(0.5, -0.25), TComplex(0.0, 0.0), TComplex(1, 1e-3)},
                                      false);
  kit.StdAt(kSlotLoad).SetOnePortData({1e6, 2e6}, {TComplex(0.01, 0.0), TComplex(0.02, -0.01)}, false);
  kit.StdAt(kSlotLoad).SetUseDatabaseStd(false);
  kit.StdAt(kSlotThru).SetTwoPortData({1e9, 2e9}, {TComplex(0.01, 0.02), TComplex(0.03, 0.0)},
                                      {TComplex(0.9, -0.1), TComplex(0.8, -0.2)},
                                      {TComplex(0.9, -0.1), TComplex(0.8, -0.2)},
                                      {TComplex(0.02, 0.0), TComplex(-0.5, 0.25)});
  kit.StdAt(kSlotShort).TouchstoneFile = "short.s1p";
  kit.StdAt(kSlotShort).OffsetUnit = 1;
  seed(3, Exported(kit, "seed.ckd"));
  kit.RestoreDefaults();

  // A long data table (left out while fuzzing, run in full by the replay).
  std::vector<double> freq;
  std::vector<TComplex> gamma;
  for (int k = 0; k < 2000; ++k) {
    freq.push_back(1e6 + 1e6 * k);
    gamma.push_back(TComplex(1.0 - 1e-4 * k, -1e-4 * k));
  }
  kit.StdAt(kSlotShort).SetOnePortData(freq, gamma, false);
  seed(3, Exported(kit, "seed.ckd"));
  kit.RestoreDefaults();

  // The foreign layout, written through the store.
  TFastIni ini("");
  ini.WriteString("CalKit", "Label", "Foreign");
  ini.WriteString("CalKit", "Description", "Other layout");
  ini.WriteInteger("CLSs", "Open[0][0]", 1);
  ini.WriteInteger("CLSs", "Short[0][0]", 2);
  ini.WriteInteger("CLSs", "Load[0][0]", 3);
  ini.WriteInteger("CLSs", "Thru[0][0]", 12);
  for (int k : {1, 2, 3, 12}) {
    const std::string section = "STD0" + std::to_string(k);
    ini.WriteInteger(section, "StdType", k);
    ini.WriteInteger(section, "StdMedia", k == 3 ? 1 : 0);
    ini.WriteFloat(section, "HWRatio", 0.5);
    ini.WriteString(section, "Label", "Std " + std::to_string(k));
    ini.WriteFloat(section, "Fmin", 0.0);
    ini.WriteFloat(section, "Fmax", 2.65e10);
    ini.WriteFloat(section, "C0", 1e-14 * k);
    ini.WriteFloat(section, "L1", -2e-24);
    ini.WriteFloat(section, "OffsetDelay", 3e-11);
    ini.WriteFloat(section, "OffsetZ0", 50.0);
    ini.WriteFloat(section, "OffsetLoss", 1.1e9);
  }
  std::string line;
  AppendFrequencyText(line, 1e9);
  AppendValueText(line, 0.25);
  AppendValueText(line, -0.5);
  ini.WriteRawString("STD03\\Data", line);
  line.clear();
  AppendFrequencyText(line, 2e9);
  for (int k = 0; k < 8; ++k) AppendValueText(line, 0.125 * k - 0.4);
  ini.WriteRawString("STD012\\Data", line);
  ini.WriteRawString("STD012\\Data", line);
  seed(5, ini.RenderFile());
}
