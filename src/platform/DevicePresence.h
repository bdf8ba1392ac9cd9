#pragma once
// USB device presence and device notifications.
//
// The present devices are listed as hardware-ID strings of the form
// "USB\VID_xxxx&PID_xxxx&REV_xxxx" (the first string of a device's ID list),
// from the installed presence source (the simulated rig, or a real
// backend). Device arrival and removal, and the system's suspend and resume,
// are announced from any thread with NotifyDeviceEvent and delivered on the
// GUI thread to every subscription alive at that moment.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::platform {

enum class TDeviceEvent {
  Arrival,       // a device interface arrived (name: the driver name)
  Removal,       // a device interface went away
  NodesChanged,  // the set of devices changed
  Suspend,       // the system is about to suspend
  Resume,        // the system resumed
};

class IDevicePresenceSource {
 public:
  virtual ~IDevicePresenceSource() = default;
  // The hardware IDs of the present devices, in enumeration order. False
  // when the list cannot be had.
  virtual bool PresentHardwareIds(std::vector<std::string>& ids) = 0;
};

// Installs the presence source (nullptr: none). Thread-safe.
void SetDevicePresenceSource(std::shared_ptr<IDevicePresenceSource> source);
// The present devices; false when no source is installed or it failed.
bool GetPresentHardwareIds(std::vector<std::string>& ids);

using DeviceEventHandler = std::function<void(TDeviceEvent event, const std::string& deviceName)>;

// A registration of a handler; the handler runs on the GUI thread and is
// never called after the subscription is destroyed. Create and destroy it
// on the GUI thread.
class TDeviceEventSubscription {
 public:
  explicit TDeviceEventSubscription(DeviceEventHandler handler);
  ~TDeviceEventSubscription();
  TDeviceEventSubscription(const TDeviceEventSubscription&) = delete;
  TDeviceEventSubscription& operator=(const TDeviceEventSubscription&) = delete;

 private:
  uint64_t id_;
};

// Announces an event (any thread). It is delivered through the GUI-thread
// poster (GuiThread.h); without one it waits for ProcessDeviceEvents.
void NotifyDeviceEvent(TDeviceEvent event, const std::string& deviceName = std::string());
// Delivers every queued event now (GUI thread). Returns how many.
int ProcessDeviceEvents();

}  // namespace ovra::platform
