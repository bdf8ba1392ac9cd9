#pragma once
// Access from a test to one of the fake instrument libraries (fakes/):
// the test opens the same file the module under test loads, so both see
// the same library state, and drives it through its fake_* controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Process.h"

namespace ovra::test {

class FakePowerMeterLib {
 public:
  explicit FakePowerMeterLib(std::string path) : path_(std::move(path)) {
    handle_ = ovra::platform::LoadSharedLibrary(path_);
    if (!handle_) return;
    set_ = reinterpret_cast<SetFn>(ovra::platform::FindLibraryProc(handle_, "fake_set"));
    reset_ = reinterpret_cast<VoidFn>(ovra::platform::FindLibraryProc(handle_, "fake_reset"));
    log_ = reinterpret_cast<LogFn>(ovra::platform::FindLibraryProc(handle_, "fake_log"));
    clearLog_ = reinterpret_cast<VoidFn>(ovra::platform::FindLibraryProc(handle_, "fake_clear_log"));
    counter_ = reinterpret_cast<CounterFn>(ovra::platform::FindLibraryProc(handle_, "fake_counter"));
    frequency_ = reinterpret_cast<RealFn>(ovra::platform::FindLibraryProc(handle_, "fake_last_frequency"));
    sessions_ = reinterpret_cast<IntFn>(ovra::platform::FindLibraryProc(handle_, "fake_open_sessions"));
  }
  ~FakePowerMeterLib() { ovra::platform::FreeSharedLibrary(handle_); }
  FakePowerMeterLib(const FakePowerMeterLib&) = delete;
  FakePowerMeterLib& operator=(const FakePowerMeterLib&) = delete;

  bool Ok() const {
    return handle_ && set_ && reset_ && log_ && clearLog_ && counter_ && frequency_ && sessions_;
  }
  const std::string& Path() const { return path_; }

  void Set(const std::string& key, const std::string& value) { set_(key.c_str(), value.c_str()); }
  void Reset() { reset_(); }
  void ClearLog() { clearLog_(); }
  // The calls logged since the last reset or ClearLog, one per entry.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::string text = log_();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }
  long long Counter(const std::string& name) const { return counter_(name.c_str()); }
  double LastFrequency() const { return frequency_(); }
  int OpenSessions() const { return sessions_(); }

 private:
  using SetFn = void (*)(const char*, const char*);
  using VoidFn = void (*)();
  using LogFn = const char* (*)();
  using CounterFn = long long (*)(const char*);
  using RealFn = double (*)();
  using IntFn = int (*)();

  std::string path_;
  void* handle_ = nullptr;
  SetFn set_ = nullptr;
  VoidFn reset_ = nullptr;
  LogFn log_ = nullptr;
  VoidFn clearLog_ = nullptr;
  CounterFn counter_ = nullptr;
  RealFn frequency_ = nullptr;
  IntFn sessions_ = nullptr;
};

}  // namespace ovra::test
