/*
 * Keeps the installed driver in one mutex-guarded pointer and derives each device lock's scope
 * from it.
 */
#include "platform/UsbDriver.h"

#include <mutex>

namespace ovra::platform {

namespace {
std::mutex g_driverMutex;
std::shared_ptr<IUsbDriver> g_driver;
}  // namespace

void SetUsbDriver(std::shared_ptr<IUsbDriver> driver) {
  std::lock_guard<std::mutex> lock(g_driverMutex);
  g_driver = std::move(driver);
}

std::shared_ptr<IUsbDriver> GetUsbDriver() {
  std::lock_guard<std::mutex> lock(g_driverMutex);
  // The returned copy shares ownership, so a caller's driver outlives its replacement.
  return g_driver;
}

std::unique_ptr<NamedLock> NewDeviceLock(const std::string& name) {
  const std::shared_ptr<IUsbDriver> driver = GetUsbDriver();
  // With no driver installed this is false, giving a machine-wide lock.
  const bool own = driver && driver->PrivateDevices();
  return std::make_unique<NamedLock>(name, own ? NamedLock::Scope::Process : NamedLock::Scope::Machine);
}

}  // namespace ovra::platform
