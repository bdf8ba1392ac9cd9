#include "app/PluginsDM.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/AppModules.h"
#include "core/DamagedFile.h"
#include "core/FastIni.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"
#include "platform/qt/MessageBoxes.h"

namespace {

constexpr const char* kSection = "Plugins";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The executables of a folder, sorted by name without regard to case.
std::vector<std::string> ListExecutables(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    if (::access(it->path().c_str(), X_OK) != 0) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

}  // namespace

TPlugins::TPlugins() {
  StartProcess = [](const std::string& path, const std::vector<std::string>& args, std::string* error) {
    return ovra::platform::StartDetachedProcess(path, args, error);
  };
}

TPlugins::~TPlugins() {
  if (!FDestroyed) DataModuleDestroy();
}

void TPlugins::DataModuleCreate() { Load(); }

void TPlugins::DataModuleDestroy() {
  FDestroyed = true;
  ovra::platform::RunGuarded([this] { Save(); });
  FItems.clear();
}

std::string TPlugins::Folder() { return GetExeFolder() + "Plugins"; }

std::string TPlugins::KeyOf(const std::string& fileName) {
  const std::string name = ovra::platform::ExtractFileName(fileName);
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".exe") return name.substr(0, name.size() - 4);
  return name;
}

void TPlugins::Load() {
  FItems.clear();
  const std::string folder = Folder();
  if (!ovra::platform::DirectoryExists(folder)) return;
  const std::vector<std::string> names = ListExecutables(folder);
  if (names.empty()) return;
  // A missing or unreadable Plugins.ini, or one in which nothing reads as
  // a caption, leaves the keys as captions. The end writes the captions
  // over such a file: a copy of it stays beside it, named in the message.
  // A folder or a pipe at its name is said and left alone.
  std::unique_ptr<TFastIni> ini;
  const std::string file = folder + "/Plugins.ini";
  constexpr const char* kKind = "plugin captions file";
  constexpr const char* kInstead = "the plugins' file names are their captions";
  const auto refuse = [&](const std::string& reason) {
    ini = std::make_unique<TFastIni>(std::string());
    ovra::platform::MessageBoxes().ShowError(
        KeepUnreadFile(file, UnreadFileMessage(kKind, file, reason, kInstead)));
  };
  if (const std::string reason = ovra::platform::NotAFileReason(file); !reason.empty()) {
    ini = std::make_unique<TFastIni>(std::string());
    ovra::platform::MessageBoxes().ShowError(NotAFileStartMessage(kKind, file, reason, kInstead));
  } else {
    try {
      ini = std::make_unique<TFastIni>(file);
      if (ini->HoldsNoSetting()) refuse(NoSettingReason(kSection));
    } catch (const std::exception& e) {
      refuse(e.what());
    }
  }
  for (const std::string& name : names) {
    const std::string key = KeyOf(name);
    FItems.push_back({ini->ReadString(kSection, key, key), folder + "/" + name});
  }
}

void TPlugins::Save() {
  if (FItems.empty()) return;
  const std::string folder = Folder();
  if (!ovra::platform::ForceDirectories(folder)) throw EFileError("The folder \"" + folder + "\" cannot be created.");
  // The captions section is written whole, one key for each plugin found;
  // the sections of others, and keys before any section, stay as the file
  // holds them. A file in which
  // nothing reads as a setting, or that cannot be read, gives nothing to
  // keep: the start kept a copy of it beside it.
  const std::string file = folder + "/Plugins.ini";
  TFastIni ini(std::string{});
  if (ovra::platform::FileExists(file)) {
    try {
      ini.Rename(file, true);
      if (ini.HoldsNoSetting()) ini.Rename(std::string{}, true);
    } catch (const std::exception&) {
      ini.Rename(std::string{}, true);
    }
  }
  ini.EraseSection(kSection);
  for (const TPluginItem& item : FItems) ini.WriteString(kSection, KeyOf(item.ExePath), item.ButtonCaption);
  ini.Rename(file, false);
  ini.UpdateFile();
}

std::string TPlugins::GetCaption(int index) const {
  return index >= 0 && index < GetCount() ? FItems[static_cast<size_t>(index)].ButtonCaption : std::string();
}

std::string TPlugins::GetPath(int index) const {
  return index >= 0 && index < GetCount() ? FItems[static_cast<size_t>(index)].ExePath : std::string();
}

void TPlugins::SetCaption(int index, const std::string& caption) {
  if (index < 0 || index >= GetCount()) return;
  auto& item = FItems[static_cast<size_t>(index)];
  if (item.ButtonCaption != caption) item.ButtonCaption = caption;
}

void TPlugins::Launch(int index) {
  if (index < 0 || index >= GetCount()) return;
  const std::string path = FItems[static_cast<size_t>(index)].ExePath;
  std::string why;
  if (!StartProcess || !StartProcess(path, {"R"}, &why)) {
    ovra::platform::MessageBoxes().ShowError("The plugin \"" + path + "\" cannot be started" +
                                             (why.empty() ? std::string(".") : ": " + why));
    return;
  }
  ovra::platform::SleepMs(500);
}

TPlugins* GetPlugins() { return dynamic_cast<TPlugins*>(Plugins); }

std::unique_ptr<IAppModule> MakePluginsModule() {
  auto p = std::make_unique<TPlugins>();
  p->DataModuleCreate();
  return p;
}
