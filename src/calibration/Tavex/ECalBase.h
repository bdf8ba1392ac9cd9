#pragma once
// The transport of the automatic calibration module: finds and opens the
// module among the driver's "Ezusb-" devices, tells it from an analyzer,
// notices when it goes, moves its memory in page-bounded pieces, sets its
// switch state and reads its temperature.
//
// One TECalBase exists, owned by TECal. GUI thread only; every operation
// reports failure by its result and none throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/NamedLock.h"
#include "platform/UsbDriver.h"

// The step of the last write that was begun or failed.
extern std::string EcalBaseLastError;

inline constexpr uint16_t kECalVendorId = 0x25F3;   // shared with every analyzer model
inline constexpr uint16_t kECalProductId = 0x0201;  // the module's own, no analyzer's
inline constexpr int kECalDeviceCount = 17;         // "Ezusb-0" .. "Ezusb-16"
inline constexpr uint32_t kECalPageSize = 4096;
inline constexpr int kECalStateCount = 18;

// Name and control words of switch state 0..17.
struct TECalSwitchWords {
  const char* Name;
  uint16_t Value;
  uint16_t Index;
};
const TECalSwitchWords& ECalSwitchWords(int state);  // clamped to 0..17

class TECalBase {
 public:
  TECalBase();
  ~TECalBase();
  TECalBase(const TECalBase&) = delete;
  TECalBase& operator=(const TECalBase&) = delete;

  bool IsOpen = false;
  std::function<void()> OnChange;

  bool Open();
  bool IsModule();
  void CloseHandles();
  void CheckDevice();
  void Close();

  bool SetSwitchState(int state);
  bool ReadTemperature(double& degrees);
  bool Request7();
  bool Read(uint32_t& address, void* buffer, uint32_t count);
  bool ReadWithCrc(uint32_t& address, void* buffer, uint32_t count);
  bool Write(uint32_t& address, const void* data, uint32_t count);

  const std::string& DeviceName() const { return FDeviceName; }
  bool HoldsMutex() const { return FMutex != nullptr; }

 private:
  void FireChange() {
    if (OnChange) OnChange();
  }

  ovra::platform::UsbHandle FDevice = ovra::platform::kInvalidUsbHandle;
  std::unique_ptr<ovra::platform::NamedLock> FMutex;
  std::string FDeviceName;
};
