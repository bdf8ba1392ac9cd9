#include "timedomain/CablesDM.h"

#include <memory>

#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "platform/Paths.h"

TCables* Cables = nullptr;

namespace {

const char* const kListSection = "CableList";

struct TBuiltInCable {
  const char* Type;
  double VelocityFactor;
  double Loss;
};

const TBuiltInCable kBuiltIn[] = {
    {"User Defined", 1.0, 0.0},     {"RG142", 0.69, 0.443},           {"RG17, 17A", 0.659, 0.18},
    {"RG174", 0.66, 0.984},         {"RG178B", 0.69, 1.509},          {"RG187, 188", 0.69, 1.017},
    {"RG213/U", 0.66, 0.292},       {"RG214", 0.659, 0.292},          {"RG223", 0.659, 0.165},
    {"RG55, 55A, 55B", 0.659, 0.541}, {"RG58, 58B", 0.659, 1.574},    {"RG58A, 58C", 0.659, 0.787},
    {"RG8, 8A, 10, 10A", 0.659, 0.262}, {"RG9, 9A", 0.659, 0.289},
};

std::string RowSection(int32_t k) { return "Cable" + std::to_string(k); }

}  // namespace

std::string CutTypeName(const std::string& text, int32_t maxChars) {
  // Counted as the wide characters of the original name field: a character
  // beyond the basic plane takes two.
  int32_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    const int32_t need = len == 4 ? 2 : 1;
    if (units + need > maxChars) break;
    if (i + len > text.size()) break;  // a broken sequence at the end is dropped
    units += need;
    i += len;
  }
  return text.substr(0, i);
}

namespace {

// A name as loaded: cut to its places, then without the blanks and control
// characters that the cut brought to its end (the store drops them around
// every value it reads, so a name ending in them would read back shorter
// after a save). Cut and trimmed again until neither changes anything, so
// the name reads back as itself.
std::string LoadedTypeName(const std::string& text) {
  std::string name = CutTypeName(text);
  for (;;) {
    size_t end = name.size();
    while (end > 0 && static_cast<unsigned char>(name[end - 1]) <= 32) --end;
    if (end == name.size()) return name;
    name = CutTypeName(name.substr(0, end));
  }
}

}  // namespace

void TCables::DataModuleCreate() {
  OnChange = nullptr;
  RestoreDefaults();
}

void TCables::RestoreDefaults() {
  CableList.clear();
  bool first = true;
  for (const TBuiltInCable& row : kBuiltIn) {
    TCableStd cable;
    cable.Type = first ? TLangModule::Translate(row.Type) : std::string(row.Type);
    cable.VelocityFactor = row.VelocityFactor;
    cable.Loss = row.Loss;
    cable.Frequency = 1000.0;
    CableList.push_back(std::move(cable));
    first = false;
  }
  Changed();
}

std::string TCables::GetType(int32_t i) const {
  return i >= 0 && i < Count() ? CableList[i].Type : std::string();
}
double TCables::GetVelocityFactor(int32_t i) const { return i >= 0 && i < Count() ? CableList[i].VelocityFactor : 1.0; }
double TCables::GetLoss(int32_t i) const { return i >= 0 && i < Count() ? CableList[i].Loss : 0.0; }
double TCables::GetFrequency(int32_t i) const { return i >= 0 && i < Count() ? CableList[i].Frequency : 1000.0; }

void TCables::SetType(int32_t i, const std::string& text) {
  if (i >= 0 && i < Count()) CableList[i].Type = CutTypeName(text);
  Changed();
}
void TCables::SetVelocityFactor(int32_t i, double value) {
  if (i >= 0 && i < Count()) CableList[i].VelocityFactor = value;
  Changed();
}
void TCables::SetLoss(int32_t i, double value) {
  if (i >= 0 && i < Count()) CableList[i].Loss = value;
  Changed();
}
void TCables::SetFrequency(int32_t i, double value) {
  if (i >= 0 && i < Count()) CableList[i].Frequency = value;
  Changed();
}

void TCables::AddCable(int32_t i) {
  TCableStd cable;
  cable.Type = TLangModule::Translate("New cable");
  // Unsigned index: a negative one lies beyond the last row too.
  const size_t at = (i >= 0 && i < Count()) ? static_cast<size_t>(i) + 1 : CableList.size();
  CableList.insert(CableList.begin() + static_cast<std::ptrdiff_t>(at), std::move(cable));
  Changed();
}

void TCables::DeleteCable(int32_t i) {
  if (i < 0 || i >= Count()) return;
  CableList.erase(CableList.begin() + i);
  Changed();
}

void TCables::SaveToIni(TCustomIniFile& ini) const {
  ini.WriteInteger(kListSection, "Version", 1);
  ini.WriteInteger(kListSection, "Count", Count());
  for (int32_t k = 1; k <= Count(); ++k) {
    const TCableStd& row = CableList[k - 1];
    const std::string section = RowSection(k);
    ini.WriteString(section, "Type", row.Type);
    ini.WriteFloat(section, "VelocityFactor", row.VelocityFactor);
    ini.WriteFloat(section, "Loss", row.Loss);
    ini.WriteFloat(section, "Frequency", row.Frequency);
  }
}

bool TCables::LoadFromIni(TCustomIniFile& ini) {
  if (ini.ReadInteger(kListSection, "Version", 0) != 1) return false;
  const int32_t count = ini.ReadInteger(kListSection, "Count", 0);
  // A count beyond any real catalogue means a damaged section: keep the list.
  if (count > kMaxRows) return false;
  std::vector<TCableStd> rows;
  for (int32_t k = 1; k <= count; ++k) {
    const std::string section = RowSection(k);
    TCableStd row;
    row.Type = LoadedTypeName(ini.ReadString(section, "Type", ""));
    row.VelocityFactor = ini.ReadFloat(section, "VelocityFactor", 1.0);
    row.Loss = ini.ReadFloat(section, "Loss", 0.0);
    row.Frequency = ini.ReadFloat(section, "Frequency", 1000.0);
    rows.push_back(std::move(row));
  }
  CableList = std::move(rows);
  return true;
}

void TCables::SaveToFile(const std::string& fileName) const {
  const std::string name = ResolveDataFileName(fileName, "Cable", ".cbl", true);
  if (name.empty()) throw EFileError("Invalid cable list file name \"" + fileName + "\"");
  // A fresh store that replaces the old file only once it is written whole.
  TFastIni ini(std::string{});
  ini.Rename(name, false);
  SaveToIni(ini);
  ini.UpdateFile();
}

bool TCables::LoadFromFile(const std::string& fileName) {
  const std::string name = ResolveDataFileName(fileName, "Cable", ".cbl", false);
  if (name.empty() || !ovra::platform::FileExists(name) || ovra::platform::DirectoryExists(name)) return false;
  std::unique_ptr<TFastIni> ini;
  try {
    ini = std::make_unique<TFastIni>(name);
  } catch (const EFileError&) {
    return false;
  }
  return LoadFromIni(*ini);
}
