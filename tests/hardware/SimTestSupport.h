#pragma once
// Shared set-up of the transport tests: an application object for the
// GUI-thread event loop, the simulated rig as the USB driver, a private
// lock folder and a fresh device module.
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "hardware/DeviceDM.h"
#include "platform/DevicePresence.h"
#include "platform/GuiThread.h"
#include "platform/NamedLock.h"
#include "platform/qt/QtGuiThread.h"
#include "platform/usbsim/SimRig.h"
#include "support/TempDir.h"

namespace ovra::test {

inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_hardware";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

// Runs the GUI thread's event loop until pred holds; false when it still
// does not after a generous bound (the bound only matters when a test
// fails: threads answer within milliseconds).
inline bool PumpUntil(const std::function<bool()>& pred, int boundMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Delivers everything posted to the GUI thread before this call.
inline void PumpPosted() {
  bool reached = false;
  platform::PostToGuiThread([&] { reached = true; });
  PumpUntil([&] { return reached; });
  QCoreApplication::processEvents();
}

class SimRigTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    EnsureApplication();
    platform::InstallQtGuiPoster();
    platform::SetNamedLockFolder(lockDir_.Path());
    rig_ = std::make_shared<usbsim::TSimRig>();
    rig_->SetKeepLogs(true);  // the tests read what the analyzers received
    usbsim::InstallSimulator(rig_);
    device_ = std::make_unique<TDevice>();
    previousDevice_ = Device;
    Device = device_.get();
    QCoreApplication::processEvents();
    platform::ProcessDeviceEvents();
  }
  void TearDown() override {
    QCoreApplication::processEvents();
    Device = previousDevice_;
    device_.reset();
    usbsim::InstallSimulator(nullptr);
    rig_.reset();
    platform::SetNamedLockFolder("");
    ProgramFolderTest::TearDown();
  }

  TempDir lockDir_;
  std::shared_ptr<usbsim::TSimRig> rig_;
  std::unique_ptr<TDevice> device_;
  TDevice* previousDevice_ = nullptr;
};

}  // namespace ovra::test
