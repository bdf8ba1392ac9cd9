#pragma once
// Where outside programs say they are installed. On Windows this is the
// read-only part of the registry below HKEY_LOCAL_MACHINE; here it is a key
// file in INI text: one section per key, named by the key's path without
// its leading backslash ("Software\Pexmo"), holding the key's string values
// ("Install_Dir=..."), exactly as the installer stored them. The file is
// /etc/ovra/registry.ini unless OVRA_REGISTRY_FILE names another; tests
// install a lookup of their own.
#include <functional>
#include <string>

// Reads one string value of a key; false when the key or the value is
// missing (or the file cannot be read).
bool ReadInstallValue(const std::string& key, const std::string& value, std::string& out);

using TInstallLookup = std::function<bool(const std::string& key, const std::string& value, std::string& out)>;
// Replaces the lookup (an empty function restores the key file).
void SetInstallLookup(TInstallLookup lookup);
// The key file the default lookup reads.
std::string InstallRegistryFile();
