#pragma once
// A bench for the automatic calibration module tests: a simulated rig with
// a module on it, a fake clock, a private lock folder and a scripted shell.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/usbsim/SimECal.h"
#include "platform/usbsim/SimRig.h"
#include "support/TempDir.h"

namespace ecaltest {

// The shell seam, recording what the module object asks of it. Timers run
// on the installed clock: Tick() fires those that are due.
class FakeShell : public IECalShell {
 public:
  void SetECalState(bool error, const std::string& text) override {
    Log.push_back(std::string(error ? "error:" : "state:") + text);
    Visible = true;
    Error = error;
  }
  bool ECalStateShowsError() const override { return Visible && Error; }
  void HideECalState() override {
    Log.push_back("hide");
    Visible = false;
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    Log.push_back("ask:" + caption + ":" + text);
    return Answer;
  }
  void SetBusyCursor(bool busy) override { Log.push_back(busy ? "busy" : "idle"); }
  uint32_t StartTimer(uint32_t ms, std::function<void()> proc) override {
    const uint32_t id = ++NextId;
    Timers[id] = {ovra::platform::MonotonicNs() + int64_t(ms) * 1000000, std::move(proc)};
    return id;
  }
  void KillTimer(uint32_t id) override { Timers.erase(id); }
  void Tick() {
    const int64_t now = ovra::platform::MonotonicNs();
    for (auto it = Timers.begin(); it != Timers.end();) {
      if (it->second.first <= now) {
        auto proc = it->second.second;
        ++it;
        proc();
        it = Timers.begin();  // the procedure may have changed the list
      } else {
        ++it;
      }
    }
  }

  std::vector<std::string> Log;
  bool Answer = false;
  bool Visible = false;
  bool Error = false;
  uint32_t NextId = 0;
  std::map<uint32_t, std::pair<int64_t, std::function<void()>>> Timers;
};

class ECalBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ovra::platform::SetNamedLockFolder(tmp_.Path() + "locks");
    rig_ = std::make_shared<ovra::usbsim::TSimRig>();
    rig_->SetKeepLogs(true);  // the tests read what the analyzers received
    ovra::usbsim::InstallSimulator(rig_);
    ECalServices.Shell = &shell_;
  }
  void TearDown() override {
    ECalServices = TECalServices{};
    ovra::usbsim::InstallSimulator(nullptr);
    ovra::platform::SetNamedLockFolder("");
  }

  // Puts the described module on the bus at the index.
  std::shared_ptr<ovra::usbsim::TSimECal> Plug(const ovra::usbsim::TSimECalSpec& spec, int index = 2) {
    module_ = ovra::usbsim::TSimECal::Plug(rig_, index, spec);
    module_->SetKeepLog(true);
    return module_;
  }

  ovra::platform::FakeClock clock_{1000000000};
  ovra::platform::ScopedClock scoped_{&clock_};
  ovra::test::TempDir tmp_;
  std::shared_ptr<ovra::usbsim::TSimRig> rig_;
  std::shared_ptr<ovra::usbsim::TSimECal> module_;
  FakeShell shell_;
};

}  // namespace ecaltest
