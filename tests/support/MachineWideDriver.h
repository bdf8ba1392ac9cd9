#pragma once
// A simulated rig seen through a driver whose devices the whole machine
// shares, as a real driver's are: the locks that claim them exclude other
// programs (the rig's own devices belong to this program alone).
#include <memory>
#include <string>
#include <utility>

#include "platform/UsbDriver.h"
#include "platform/usbsim/SimRig.h"

namespace ovra::test {

class TMachineWideDriver final : public ovra::platform::IUsbDriver {
 public:
  explicit TMachineWideDriver(std::shared_ptr<ovra::usbsim::TSimRig> rig) : rig_(std::move(rig)) {}
  ovra::platform::UsbHandle Open(const std::string& name) override { return rig_->Open(name); }
  void Close(ovra::platform::UsbHandle h) override { rig_->Close(h); }
  bool IoControl(ovra::platform::UsbHandle h, uint32_t code, const void* in, size_t inSize, void* out,
                 size_t outSize, size_t* returned) override {
    return rig_->IoControl(h, code, in, inSize, out, outSize, returned);
  }

 private:
  std::shared_ptr<ovra::usbsim::TSimRig> rig_;
};

}  // namespace ovra::test
