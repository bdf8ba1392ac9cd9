/*
 * Answers whether an outside program is installed by reading string values from an INI key file,
 * or from a replacement lookup when one is set.
 */
#include "app/InstallRegistry.h"

#include <cstdlib>
#include <exception>

#include "core/FastIni.h"
#include "platform/Paths.h"

namespace {

TInstallLookup& Lookup() {
  static TInstallLookup lookup;
  return lookup;
}

// Strips the leading separators: "\Software\Pexmo" gives "Software\Pexmo".
std::string SectionOf(const std::string& key) {
  size_t i = 0;
  while (i < key.size() && (key[i] == '\\' || key[i] == '/')) ++i;
  return key.substr(i);
}

}  // namespace

std::string InstallRegistryFile() {
  if (const char* file = std::getenv("OVRA_REGISTRY_FILE"); file && *file) return file;
  return "/etc/ovra/registry.ini";
}

void SetInstallLookup(TInstallLookup lookup) { Lookup() = std::move(lookup); }

bool ReadInstallValue(const std::string& key, const std::string& value, std::string& out) {
  // The replacement's answer is final: on false the key file is not tried.
  if (Lookup()) return Lookup()(key, value, out);
  const std::string file = InstallRegistryFile();
  if (!ovra::platform::FileExists(file)) return false;
  try {
    TFastIni ini(file);
    const std::string section = SectionOf(key);
    // Checked first, so that a value stored empty still counts as found.
    if (!ini.ValueExists(section, value)) return false;
    out = ini.ReadString(section, value, "");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
