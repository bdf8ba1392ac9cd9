/*
 * Keeps a mutex-guarded map from upper-cased names to byte blocks; registering, finding and
 * removing all fold the name through the same key function.
 */
#include "platform/Resources.h"

#include <map>
#include <mutex>

namespace ovra::platform {
namespace {

struct Block {
  std::string name;
  const uint8_t* data;
  size_t size;
};

// Folds ASCII letters only, whatever the locale: "logo.Png" becomes "LOGO.PNG", other bytes stay.
std::string Key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

// Function-local statics: blocks register themselves from static
// initialisers of other translation units, in no defined order.
std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, Block>& Registry() {
  static std::map<std::string, Block> r;
  return r;
}

}  // namespace

std::span<const uint8_t> FindResource(std::string_view name) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto& r = Registry();
  auto it = r.find(Key(name));
  // A block registered with null data or size 0 looks the same as a missing one.
  if (it == r.end() || !it->second.data || it->second.size == 0) return {};
  return {it->second.data, it->second.size};
}

void RegisterResource(std::string name, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  // Made before name is moved from below.
  std::string key = Key(name);
  Registry()[key] = Block{std::move(name), data, size};
}

void UnregisterResource(std::string_view name) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  // Drops only the entry, so spans already handed out still point at the bytes; an unknown name
  // changes nothing.
  Registry().erase(Key(name));
}

}  // namespace ovra::platform
