#pragma once
// Shared parts of the fake instrument libraries used by the power meter
// tests: a key/value configuration the test sets through fake_set, and a
// call log it reads through fake_log. Each library built from these
// sources has its own copy of this state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fake {

inline std::map<std::string, std::string>& Config() {
  static std::map<std::string, std::string> config;
  return config;
}

inline std::string& Log() {
  static std::string log;
  return log;
}

inline std::map<std::string, long long>& Counters() {
  static std::map<std::string, long long> counters;
  return counters;
}

inline void Count(const std::string& name) { ++Counters()[name]; }

inline bool Has(const std::string& key) { return Config().count(key) != 0; }

inline std::string Str(const std::string& key, const std::string& def) {
  auto it = Config().find(key);
  return it == Config().end() ? def : it->second;
}

inline long long Int(const std::string& key, long long def) {
  auto it = Config().find(key);
  return it == Config().end() ? def : std::strtoll(it->second.c_str(), nullptr, 0);
}

inline double Real(const std::string& key, double def) {
  auto it = Config().find(key);
  return it == Config().end() ? def : std::strtod(it->second.c_str(), nullptr);
}

// Control characters shown as \n, \r, \xNN so log lines stay one line.
inline std::string Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline void Add(const std::string& line) {
  Log() += line;
  Log() += '\n';
}

}  // namespace fake

// Test control: set a configuration value, clear everything, read the log.
FAKE_EXPORT void fake_set(const char* key, const char* value) { fake::Config()[key] = value; }
FAKE_EXPORT void fake_reset();
FAKE_EXPORT const char* fake_log() { return fake::Log().c_str(); }
FAKE_EXPORT void fake_clear_log() { fake::Log().clear(); }
FAKE_EXPORT long long fake_counter(const char* name) {
  auto it = fake::Counters().find(name);
  return it == fake::Counters().end() ? 0 : it->second;
}
