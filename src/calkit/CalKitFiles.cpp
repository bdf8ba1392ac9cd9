#include "calkit/CalKitFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "calkit/CalKitsDM.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "core/FixtParam.h"
#include "core/NumberFormat.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "core/NoData.h"

namespace {

const char* const kCalKitSection = "CalKit";
const char* const kStdSections[4] = {"Short", "Open", "Load", "Thru"};

// Exponent form with the given digits after the point, upper-case "E" and at
// least two exponent digits; independent of the locale.
std::string ExponentText(double value, int decimals) { return FormatPrintf("%.*E", decimals, value); }

void AppendNumber(std::string& line, const std::string& text) {
  if (!line.empty()) line.push_back(' ');
  line += text;
}

// A float key; a missing key, a text that is no number or a value that is
// not finite keeps the current value.
void ReadFloatKey(TCustomIniFile& ini, const std::string& section, const char* key, double& field) {
  const double v = ini.ReadFloat(section, key, field);
  if (IsFinite(v)) field = v;
}

void ReadIntKey(TCustomIniFile& ini, const std::string& section, const char* key, int32_t& field) {
  field = ini.ReadInteger(section, key, field);
}

// The impedance and permittivity a file gives are kept within the limits
// their setters keep, so that the models never see a zero or negative line.
void ClampLineValues(TCalStd& std) {
  if (!(std.OffsetZ0 >= 0.001)) std.OffsetZ0 = 0.001;
  if (std.OffsetZ0 > 10000.0) std.OffsetZ0 = 10000.0;
  if (!(std.OffsetEpsilon >= 1.0)) std.OffsetEpsilon = 1.0;
  if (std.OffsetEpsilon > 1000000.0) std.OffsetEpsilon = 1000000.0;
}

// Reads the data lines of [section\Data] into the standard's data set.
// Lines that do not hold exactly 3 or 9 numbers are skipped.
void ReadDataSection(TCalStd& std, TCustomIniFile& ini, const std::string& dataSection) {
  std::vector<std::string> lines;
  ini.ReadSectionValues(dataSection, lines);
  std::vector<double> freq;
  std::vector<TComplex> s11, s21, s12, s22;
  freq.reserve(lines.size());
  s11.reserve(lines.size());
  std::vector<double> numbers;
  bool lastOnePort = false;
  bool anyTwoPort = false;
  for (const std::string& line : lines) {
    try {
      ParseFloatList(line, numbers);
    } catch (const std::exception&) {
      continue;  // a piece that is not a number: the line is unusable
    }
    if (numbers.size() != 3 && numbers.size() != 9) continue;
    const bool twoPort = numbers.size() == 9;
    if (twoPort && !anyTwoPort) {
      // Points of earlier one-port lines carry no transmission.
      anyTwoPort = true;
      s21.assign(freq.size(), TComplex());
      s12.assign(freq.size(), TComplex());
      s22.assign(freq.size(), TComplex());
    }
    freq.push_back(numbers[0]);
    s11.emplace_back(numbers[1], numbers[2]);
    if (anyTwoPort) {
      if (twoPort) {
        s21.emplace_back(numbers[3], numbers[4]);
        s12.emplace_back(numbers[5], numbers[6]);
        s22.emplace_back(numbers[7], numbers[8]);
      } else {
        s21.emplace_back();
        s12.emplace_back();
        s22.emplace_back();
      }
    }
    lastOnePort = !twoPort;
  }
  if (lastOnePort)
    std.SetOnePortData(freq, s11, false);
  else
    std.SetTwoPortData(freq, s11, s21, s12, s22);
}

}  // namespace

void AppendFrequencyText(std::string& line, double value) {
  AppendNumber(line, value == 0.0 ? std::string("0") : ExponentText(value, 11));
}

void AppendValueText(std::string& line, double value) {
  if (value == 0.0) {
    AppendNumber(line, "0");
    return;
  }
  std::string text = ExponentText(value, 9);
  if (value > 0.0) text = "+" + text;
  AppendNumber(line, text);
}

void WriteCalStdIni(const TCalStd& std, TCustomIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Name", std.Name);
  ini.WriteFloat(section, "C0", std.C0);
  ini.WriteFloat(section, "C1", std.C1);
  ini.WriteFloat(section, "C2", std.C2);
  ini.WriteFloat(section, "C3", std.C3);
  ini.WriteFloat(section, "L0", std.L0);
  ini.WriteFloat(section, "L1", std.L1);
  ini.WriteFloat(section, "L2", std.L2);
  ini.WriteFloat(section, "L3", std.L3);
  ini.WriteFloat(section, "OffsetDelay", std.OffsetDelay);
  ini.WriteFloat(section, "OffsetZ0", std.OffsetZ0);
  ini.WriteFloat(section, "OffsetLoss", std.OffsetLoss);
  ini.WriteInteger(section, "OffsetUnit", std.OffsetUnit);
  ini.WriteFloat(section, "OffsetEpsilon", std.OffsetEpsilon);
  ini.WriteBool(section, "UseDatabaseStd", std.UseDatabaseStd);
  ini.WriteString(section, "TouchstoneFile", std.TouchstoneFile);
  ini.WriteFloat(section, "Fmin", std.Fmin);
  ini.WriteFloat(section, "Fmax", std.Fmax);
  ini.WriteInteger(section, "StdMedia", std.StdMedia);
  ini.WriteFloat(section, "HWRatio", std.HWRatio);

  const TFixtParam& data = std.Data();
  const int count = data.GetPointCount();
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  // A one-port set holds its reflection as S11, or as S22 alone.
  const std::vector<TComplex>& refl = data.S11.size() >= n ? data.S11 : data.S22;
  const bool twoPort = data.TwoPort && data.S21.size() >= n && data.S12.size() >= n && data.S22.size() >= n &&
                       data.S11.size() >= n;
  if (refl.size() < n) return;
  const std::string dataSection = section + "\\Data";
  std::string line;
  for (size_t i = 0; i < n; ++i) {
    line.clear();
    AppendFrequencyText(line, data.Freq[i] * 1e6);
    AppendValueText(line, refl[i].re);
    AppendValueText(line, refl[i].im);
    if (twoPort) {
      for (const std::vector<TComplex>* list : {&data.S21, &data.S12, &data.S22}) {
        AppendValueText(line, (*list)[i].re);
        AppendValueText(line, (*list)[i].im);
      }
    }
    ini.WriteRawString(dataSection, line);
  }
}

void ReadCalStdIni(TCalStd& std, TCustomIniFile& ini, const std::string& section) {
  std.Name = ini.ReadString(section, "Name", std.Name);
  ReadFloatKey(ini, section, "C0", std.C0);
  ReadFloatKey(ini, section, "C1", std.C1);
  ReadFloatKey(ini, section, "C2", std.C2);
  ReadFloatKey(ini, section, "C3", std.C3);
  ReadFloatKey(ini, section, "L0", std.L0);
  ReadFloatKey(ini, section, "L1", std.L1);
  ReadFloatKey(ini, section, "L2", std.L2);
  ReadFloatKey(ini, section, "L3", std.L3);
  ReadFloatKey(ini, section, "OffsetDelay", std.OffsetDelay);
  ReadFloatKey(ini, section, "OffsetZ0", std.OffsetZ0);
  ReadFloatKey(ini, section, "OffsetLoss", std.OffsetLoss);
  ReadIntKey(ini, section, "OffsetUnit", std.OffsetUnit);
  ReadFloatKey(ini, section, "OffsetEpsilon", std.OffsetEpsilon);
  ReadFloatKey(ini, section, "Fmin", std.Fmin);
  ReadFloatKey(ini, section, "Fmax", std.Fmax);
  ReadIntKey(ini, section, "StdMedia", std.StdMedia);
  ReadFloatKey(ini, section, "HWRatio", std.HWRatio);
  ClampLineValues(std);

  // Where the data set comes from is decided by one rule, so that a read,
  // a save of what it gave and a second read agree: a data section that
  // gives a data set holds the data (the Touchstone file named beside it
  // is only where they once came from and is not read); without one, or
  // when it gives no data set, the named file is loaded and its name kept
  // only when it loads.
  const std::string touchstoneFile = ini.ReadString(section, "TouchstoneFile", "");
  const std::string dataSection = section + "\\Data";
  bool fromSection = false;
  if (ini.SectionExists(dataSection)) {
    std.Data().Clear();  // nothing of an earlier data set stays beside the new one
    ReadDataSection(std, ini, dataSection);
    fromSection = std.Data().GetPointCount() > 0;
  }
  if (fromSection) {
    std.TouchstoneFile = touchstoneFile;
    std.Changed();  // announced as a load of the file would be
  } else {
    std.LoadTouchstone(touchstoneFile);
  }
  // Model or data is the user's choice and holds as saved; data kept beside
  // a model stay for when the user switches back. A file that does not say
  // uses the data of its data section.
  std.UseDatabaseStd = ini.ReadBool(section, "UseDatabaseStd", fromSection);
}

void ReadForeignCalStd(TCalStd& std, TCustomIniFile& ini, const std::string& section) {
  ReadIntKey(ini, section, "StdMedia", std.StdMedia);
  ReadFloatKey(ini, section, "HWRatio", std.HWRatio);
  std.Name = ini.ReadString(section, "Label", std.Name);
  ReadFloatKey(ini, section, "Fmin", std.Fmin);
  ReadFloatKey(ini, section, "Fmax", std.Fmax);
  ReadFloatKey(ini, section, "C0", std.C0);
  ReadFloatKey(ini, section, "C1", std.C1);
  ReadFloatKey(ini, section, "C2", std.C2);
  ReadFloatKey(ini, section, "C3", std.C3);
  ReadFloatKey(ini, section, "L0", std.L0);
  ReadFloatKey(ini, section, "L1", std.L1);
  ReadFloatKey(ini, section, "L2", std.L2);
  ReadFloatKey(ini, section, "L3", std.L3);
  ReadFloatKey(ini, section, "OffsetDelay", std.OffsetDelay);
  ReadFloatKey(ini, section, "OffsetZ0", std.OffsetZ0);
  ReadFloatKey(ini, section, "OffsetLoss", std.OffsetLoss);
  ClampLineValues(std);

  const std::string dataSection = section + "\\Data";
  if (ini.SectionExists(dataSection)) {
    ReadDataSection(std, ini, dataSection);
    std.TouchstoneFile.clear();
  }
}

void WriteCalKitIni(const TCalKit& kit, TCustomIniFile& ini) {
  ini.WriteString(kCalKitSection, "Name", kit.Label);
  ini.WriteString(kCalKitSection, "Description", kit.Description);
  for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
    if (const TCalStd* std = kit.Std(slot)) WriteCalStdIni(*std, ini, kStdSections[slot]);
}

bool HoldsCalKit(TCustomIniFile& ini) {
  return ini.ValueExists(kCalKitSection, "Name") || ini.ValueExists(kCalKitSection, "Label");
}

bool ReadCalKitIni(TCalKit& kit, TCustomIniFile& ini) {
  if (ini.ValueExists(kCalKitSection, "Name")) {
    kit.Label = ini.ReadString(kCalKitSection, "Name", kit.Label);
    kit.Description = ini.ReadString(kCalKitSection, "Description", kit.Description);
    for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
      if (TCalStd* std = kit.Std(slot)) ReadCalStdIni(*std, ini, kStdSections[slot]);
    return true;
  }
  if (!ini.ValueExists(kCalKitSection, "Label")) return false;
  kit.Label = ini.ReadString(kCalKitSection, "Label", kit.Label);
  kit.Description = ini.ReadString(kCalKitSection, "Description", kit.Description);
  int32_t openIndex = 0, shortIndex = 0, loadIndex = 0, thruIndex = 0;
  if (ini.SectionExists("CLSs")) {
    openIndex = ini.ReadInteger("CLSs", "Open[0][0]", 0);
    shortIndex = ini.ReadInteger("CLSs", "Short[0][0]", 0);
    loadIndex = ini.ReadInteger("CLSs", "Load[0][0]", 0);
    thruIndex = ini.ReadInteger("CLSs", "Thru[0][0]", 0);
  }
  const std::pair<int, int32_t> order[4] = {
      {kSlotOpen, openIndex}, {kSlotShort, shortIndex}, {kSlotLoad, loadIndex}, {kSlotThru, thruIndex}};
  for (const auto& [slot, number] : order) {
    const std::string section = "STD0" + std::to_string(number);
    TCalStd* std = kit.Std(slot);
    if (std && ini.ValueExists(section, "StdType")) ReadForeignCalStd(*std, ini, section);
  }
  return true;
}

std::string CalKitFolder() { return ovra::platform::GetProgramFolder() + "CalKit/"; }

std::string UserKitFileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "CalKit%02d.dat", index + 1);
  return CalKitFolder() + name;
}

std::string CompleteCalKitFileName(const std::string& fileName) {
  namespace pf = ovra::platform;
  std::string name = pf::NormalizePath(fileName);
  if (pf::ExtractFileDir(name).empty()) {
    pf::ForceDirectories(CalKitFolder());
    name = CalKitFolder() + name;
  }
  if (pf::ExtractFileExt(name).empty()) name += ".ckd";
  return name;
}

namespace {
// Writes the kit into a fresh store that replaces the file whole on
// success, closed by the end mark that tells a whole file from a cut one.
void WriteKitFile(const TCalKit& kit, const std::string& path) {
  TFastIni ini("");
  ini.Rename(path, false);
  ini.SetEndMark(true);
  WriteCalKitIni(kit, ini);
  ini.UpdateFile();
}

const char* const kKitFileKind = "calibration kit file";

// The refusal of a file that holds no kit (garbage, a file of another
// kind, a text typed into it): nothing of it can be read into a kit. It
// says what the file lacks: the section [CalKit], or its key.
std::string NoKitMessage(const std::string& path, TCustomIniFile& ini) {
  const std::string why = ini.SectionExists(kCalKitSection)
                              ? "its section [CalKit] has neither the key \"Name\" nor \"Label\""
                              : "it has no section [CalKit]";
  return "Unable to read the " + std::string(kKitFileKind) + " \"" + path + "\": it holds no calibration kit (" + why +
         "); nothing was loaded.";
}
}  // namespace

void ExportCalKit(const TCalKit& kit, const std::string& fileName) {
  WriteKitFile(kit, CompleteCalKitFileName(fileName));
}

void ImportCalKit(TCalKit& kit, const std::string& fileName) {
  const std::string path = CompleteCalKitFileName(fileName);
  if (const std::string reason = ovra::platform::NotAFileReason(path); !reason.empty())
    OVRA_ABORT(UnreadFileMessage(kKitFileKind, path, reason, "nothing was loaded"), 200);
  if (!ovra::platform::FileExists(path)) return;
  {
    TFastIni ini(path);
    if (ini.Damaged()) OVRA_ABORT(DamagedFileMessage(kKitFileKind, path, ini.DamageNote()), 200);
    if (!ReadCalKitIni(kit, ini)) OVRA_ABORT(NoKitMessage(path, ini), 200);
  }
  if (!CalKitsModule) return;
  if (TCalKits* kits = CalKitsModule->Kits)
    if (TCalKit* active = kits->ActiveKit())
      if (const TCalStd* load = active->Std(kSlotLoad)) CalKitsModule->SetSystemZ0(load->OffsetZ0);
  CalKitsModule->Fire(&kit);
}

bool SaveUserKits(const TCalKits& kits, const std::vector<int>& keepFiles, std::vector<std::string>* failures) {
  namespace pf = ovra::platform;
  bool ok = true;
  const auto fail = [&](std::string why) {
    ok = false;
    if (failures) failures->push_back(std::move(why));
  };
  for (int i = 0; i < kits.Count(); ++i) {
    const TCalKit& kit = kits.Kit(i);
    const std::string path = UserKitFileName(i);
    if (kit.IsDefault()) {
      if (std::find(keepFiles.begin(), keepFiles.end(), i) != keepFiles.end()) continue;
      std::string why;
      if (pf::DirectoryExists(CalKitFolder()) && pf::FileExists(path) && !pf::DeleteFileIfExists(path, &why))
        fail(why);
      continue;
    }
    try {
      pf::ForceDirectories(CalKitFolder());
      WriteKitFile(kit, path);
    } catch (const std::exception& e) {
      fail(e.what());  // the previous file of this kit stays as it was
    }
  }
  return ok;
}

TUserKitsLoad LoadUserKits(TCalKits& kits) {
  namespace pf = ovra::platform;
  TUserKitsLoad result;
  if (!pf::DirectoryExists(CalKitFolder())) return result;
  for (int i = 0; i < kits.Count(); ++i) {
    const std::string path = UserKitFileName(i);
    // A folder or a pipe at the name leaves its kit as built in too, and
    // stays: no write replaces it.
    if (const std::string reason = pf::NotAFileReason(path); !reason.empty()) {
      result.Refused.push_back(i);
      result.Messages.push_back(NotAFileStartMessage(kKitFileKind, path, reason, "nothing was loaded"));
      continue;
    }
    if (!pf::FileExists(path)) continue;
    // A file refused leaves its kit as built in and stays as it is until
    // the kit is changed, when the end writes it anew: a copy of it stays
    // beside it, named in the message.
    std::string refusal;
    try {
      TFastIni ini(path);
      if (ini.Damaged())
        refusal = DamagedFileMessage(kKitFileKind, path, ini.DamageNote());
      else if (!ReadCalKitIni(kits.Kit(i), ini))
        refusal = NoKitMessage(path, ini);
      else if (kits.Kit(i).IsDefault())
        result.BuiltIn.push_back(i);
    } catch (const std::exception& e) {
      // A file that cannot be read at all is refused the same way (not
      // taken for a kit as built in, whose file the end deletes).
      refusal = UnreadFileMessage(kKitFileKind, path, e.what(), "nothing was loaded");
    }
    if (refusal.empty()) continue;
    result.Refused.push_back(i);
    result.Messages.push_back(KeepUnreadFile(path, refusal));
  }
  return result;
}
