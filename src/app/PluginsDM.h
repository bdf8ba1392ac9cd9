#pragma once
// The plugins: executables in the Plugins folder below the program folder,
// each with a key caption that the user may rename. The list is built when
// the module is created and the captions are written back to
// Plugins/Plugins.ini when it is destroyed.
//
// A plugin is a regular file with execute permission (Plugins.ini and other
// files are not listed); its key in Plugins.ini is its file name, less a
// ".exe" extension. The list is in alphabetical order without regard to
// case. A plugin is started as a separate process with the single argument
// "R".
#include <functional>
#include <string>
#include <vector>

#include "app/AppServices.h"

struct TPluginItem {
  std::string ButtonCaption;
  std::string ExePath;
};

class TPlugins : public IAppModule {
 public:
  TPlugins();
  ~TPlugins() override;
  TPlugins(const TPlugins&) = delete;
  TPlugins& operator=(const TPlugins&) = delete;

  // Load; the module's creation.
  void DataModuleCreate();
  // Save, then the list emptied; the module's destruction. A failed save
  // is reported and the old file stays.
  void DataModuleDestroy();

  // Rebuilds the list from the folder and Plugins.ini.
  void Load();
  // Writes Plugins.ini (nothing while the list is empty) through a
  // temporary file: the section [Plugins] anew, one key for each plugin,
  // and every other section, and keys before any section, as the file
  // holds them; raises EFileError when
  // it cannot be written, and the old file then stays as it was.
  void Save();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  // The caption (path) of a plugin; empty out of range.
  std::string GetCaption(int index) const;
  std::string GetPath(int index) const;
  // Stores the caption when the index is in range and the caption differs.
  void SetCaption(int index, const std::string& caption);
  // Starts the plugin with the argument "R", then lets 500 ms pass on the
  // clock. A plugin that cannot be started is reported (no pause).
  void Launch(int index);

  // The folder of the plugins (program folder + "Plugins").
  static std::string Folder();
  // The key of a plugin file name in Plugins.ini.
  static std::string KeyOf(const std::string& fileName);

  // Starts a program; false with a reason (tests replace it).
  std::function<bool(const std::string& path, const std::vector<std::string>& args, std::string* error)> StartProcess;

 private:
  std::vector<TPluginItem> FItems;
  bool FDestroyed = false;
};

// The plugins module of the creation table (null when none was made).
TPlugins* GetPlugins();
// The shell's own plugins module (the creation table's row 14 unless a
// factory replaces it).
std::unique_ptr<IAppModule> MakePluginsModule();
