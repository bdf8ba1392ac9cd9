#include "platform/usbsim/SimRig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/usbsim/SimFirmware.h"

namespace ovra::usbsim {

using platform::kInvalidUsbHandle;
using platform::TDeviceEvent;
using platform::UsbHandle;

namespace {

// One vendor ID for the family; the product ID by model line; the release
// number is 0x0100 x hardware version + state (0 boot, 1 running).
constexpr uint16_t kVid = 0x25F3;
constexpr TSimModelIdentity kModels[kSimModelCount] = {
    {kVid, 0x0101, 0x0100, 0x0101, "DSPFirmwareArvel", 4096},     // Arvel
    {kVid, 0x0103, 0x0100, 0x0101, "DSPFirmwareCorvat", 4096},    // Corvat
    {kVid, 0x0102, 0x0100, 0x0101, "DSPFirmwareFenno", 4096},     // Fenno
    {kVid, 0x0103, 0x0100, 0x0101, "DSPFirmwareCorvat", 4096},    // Dalmir
    {kVid, 0x0104, 0x0100, 0x0101, "DSPFirmwareHollinv1", 0},     // Hollin v1
    {kVid, 0x0105, 0x0100, 0x0101, "DSPFirmwareGorsa", 0},        // Gorsa
    {kVid, 0x0105, 0x0200, 0x0201, "DSPFirmwareBrennv1", 0},      // Brenn v1
    {kVid, 0x0105, 0x0300, 0x0301, "DSPFirmwareBrennv2", 0},      // Brenn v2
    {kVid, 0x0104, 0x0200, 0x0201, "DSPFirmwareHollinv2", 0},     // Hollin v2
    {kVid, 0x0104, 0x0300, 0x0301, "DSPFirmwareEstrel", 0},       // Estrel
};

constexpr uint16_t kResyncCode = 0xFFFB;
constexpr size_t kMaxTransfer = 4096;

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string DeviceName(int index) { return "Ezusb-" + std::to_string(index); }

}  // namespace

const TSimModelIdentity& SimModelIdentity(int row) { return kModels[std::clamp(row, 0, kSimModelCount - 1)]; }

struct TSimRig::Device {
  int index = 0;
  int row = 0;
  bool running = false;
  bool plugged = true;
  uint32_t serial = 0;
  uint64_t generation = 1;  // changes whenever the device leaves the bus
  std::vector<uint8_t> memory;
  std::vector<uint8_t> firmware;
  int firmwareStarts = 0;
  std::string firmwareError;
  std::deque<std::vector<uint8_t>> transfers;
  uint64_t streamRemaining = 0;
  uint64_t streamIndex = 0;
  std::vector<uint8_t> partialCommand;
  std::vector<Packet> commands;
  uint64_t commandCount = 0;
  bool keepCommands = true;
  std::vector<size_t> writeSizes;
  uint64_t abortGen[2] = {0, 0};
  bool writeStall = false;
  int blockedWrites = 0;
  int blockedReads = 0;
  std::map<uint8_t, int> vendorFailAfter;
  std::map<uint8_t, int> vendorCount;
  std::vector<TSimVendorCall> vendorCalls;
  bool descriptorFails = false;
  uint16_t version[3] = {2, 1, 7};
  uint16_t resyncNumber = 0;
  int maxHandles = -1;

  void WriteIdentity() {
    const uint32_t at = SimModelIdentity(row).IdentityAddress;
    memory[at] = 0x55;
    for (int i = 0; i < 4; ++i) memory[at + 5 + i] = static_cast<uint8_t>(serial >> (8 * i));
  }
};

TSimRig::TSimRig() = default;

TSimRig::~TSimRig() = default;

TSimRig::Device* TSimRig::FindLocked(int deviceIndex) const {
  auto it = devices_.find(deviceIndex);
  return it == devices_.end() ? nullptr : it->second.get();
}

TSimRig::Device* TSimRig::DeviceOfLocked(UsbHandle handle, Handle** h) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.closed) return nullptr;
  Device* d = FindLocked(it->second.deviceIndex);
  if (!d || !d->plugged || d->generation != it->second.generation) return nullptr;
  if (h) *h = &it->second;
  return d;
}

bool TSimRig::AddAnalyzer(int deviceIndex, int modelRow, bool bootState, uint32_t serial, bool announce) {
  if (deviceIndex < 0 || deviceIndex >= kSimDeviceCount || modelRow < 0 || modelRow >= kSimModelCount) return false;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto d = std::make_unique<Device>();
    d->index = deviceIndex;
    d->row = modelRow;
    d->running = !bootState;
    d->serial = serial;
    d->memory.assign(kSimMemorySize, 0xFF);
    d->WriteIdentity();
    if (Device* old = FindLocked(deviceIndex)) d->generation = old->generation + 1;
    devices_[deviceIndex] = std::move(d);
  }
  cv_.notify_all();
  if (announce) Announce(deviceIndex, Pending::None);
  return true;
}

void TSimRig::RemoveAnalyzer(int deviceIndex) {
  bool was = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (d) {
      // Keep the record (blocked callers may still look at it) but take it
      // off the bus for good.
      was = d->plugged;
      d->plugged = false;
      ++d->generation;
    }
  }
  cv_.notify_all();
  if (was) Announce(deviceIndex, Pending::Removal);
}

void TSimRig::Unplug(int deviceIndex) { RemoveAnalyzer(deviceIndex); }

void TSimRig::Replug(int deviceIndex) {
  bool plugged = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (d && !d->plugged) {
      d->plugged = true;
      ++d->generation;
      d->transfers.clear();
      d->partialCommand.clear();
      d->streamRemaining = 0;
      plugged = true;
    }
  }
  cv_.notify_all();
  if (plugged) Announce(deviceIndex, Pending::None);
}

bool TSimRig::Present(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d && d->plugged;
}

bool TSimRig::Running(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d && d->running;
}

int TSimRig::ModelRow(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->row : -1;
}

void TSimRig::AddForeignHardwareId(const std::string& hardwareId) {
  std::lock_guard<std::mutex> lock(m_);
  foreignIds_.push_back(hardwareId);
}

void TSimRig::SetPresenceFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_);
  presenceFails_ = fails;
}

void TSimRig::WriteMemory(int deviceIndex, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  if (!d) return;
  for (size_t i = 0; i < bytes.size() && address + i < d->memory.size(); ++i) d->memory[address + i] = bytes[i];
}

std::vector<uint8_t> TSimRig::ReadMemory(int deviceIndex, uint32_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  std::vector<uint8_t> out;
  if (!d || address >= d->memory.size()) return out;
  count = std::min(count, d->memory.size() - address);
  out.assign(d->memory.begin() + address, d->memory.begin() + address + count);
  return out;
}

void TSimRig::QueueTransfer(int deviceIndex, const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (!d) return;
    for (size_t at = 0; at < bytes.size(); at += kMaxTransfer) {
      size_t n = std::min(kMaxTransfer, bytes.size() - at);
      d->transfers.emplace_back(bytes.begin() + at, bytes.begin() + at + n);
    }
  }
  cv_.notify_all();
}

void TSimRig::QueuePacket(int deviceIndex, const Packet& packet) {
  QueueTransfer(deviceIndex, std::vector<uint8_t>(packet.begin(), packet.end()));
}

void TSimRig::StartStream(int deviceIndex, uint64_t packetCount) {
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (!d) return;
    d->streamRemaining = packetCount;
  }
  cv_.notify_all();
}

uint64_t TSimRig::StreamRemaining(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->streamRemaining : 0;
}

size_t TSimRig::QueuedTransfers(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->transfers.size() : 0;
}

std::vector<Packet> TSimRig::TakeCommands(int deviceIndex) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  std::vector<Packet> out;
  if (d) out.swap(d->commands);
  return out;
}

uint64_t TSimRig::CommandCount(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->commandCount : 0;
}

std::vector<size_t> TSimRig::TakeWriteSizes(int deviceIndex) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  std::vector<size_t> out;
  if (d) out.swap(d->writeSizes);
  return out;
}

void TSimRig::SetKeepCommands(int deviceIndex, bool keep) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) {
    d->keepCommands = keep;
    if (!keep) {
      d->commands.clear();
      d->commands.shrink_to_fit();
      d->writeSizes.clear();
      d->writeSizes.shrink_to_fit();
    }
  }
}

void TSimRig::SetWriteStall(int deviceIndex, bool stalled) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (Device* d = FindLocked(deviceIndex)) d->writeStall = stalled;
  }
  cv_.notify_all();
}

int TSimRig::BlockedWrites(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->blockedWrites : 0;
}

int TSimRig::BlockedReads(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->blockedReads : 0;
}

void TSimRig::FailVendorRequest(int deviceIndex, uint8_t request, int after) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  if (!d) return;
  if (after < 0) {
    d->vendorFailAfter.erase(request);
  } else {
    d->vendorFailAfter[request] = after;
    d->vendorCount[request] = 0;
  }
}

std::vector<TSimVendorCall> TSimRig::TakeVendorCalls(int deviceIndex) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  std::vector<TSimVendorCall> out;
  if (d) out.swap(d->vendorCalls);
  return out;
}

void TSimRig::SetDescriptorFails(int deviceIndex, bool fails) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->descriptorFails = fails;
}

void TSimRig::SetDriverVersion(int deviceIndex, uint16_t major, uint16_t minor, uint16_t build) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) {
    d->version[0] = major;
    d->version[1] = minor;
    d->version[2] = build;
  }
}

uint16_t TSimRig::LastResyncNumber(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->resyncNumber : 0;
}

int TSimRig::FirmwareStarts(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->firmwareStarts : 0;
}

std::string TSimRig::FirmwareError(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  return d ? d->firmwareError : std::string();
}

int TSimRig::OpenHandles(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  int n = 0;
  for (const auto& [id, h] : handles_)
    if (!h.closed && h.deviceIndex == deviceIndex) ++n;
  return n;
}

void TSimRig::SetMaxHandles(int deviceIndex, int maxHandles) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->maxHandles = maxHandles;
}

UsbHandle TSimRig::Open(const std::string& name) {
  static const std::string prefix = "Ezusb-";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0)
    return kInvalidUsbHandle;
  int index = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return kInvalidUsbHandle;
    index = index * 10 + (name[i] - '0');
  }
  if (name.size() == prefix.size() + 2 && name[prefix.size()] == '0') return kInvalidUsbHandle;
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(index);
  if (!d || !d->plugged) return kInvalidUsbHandle;
  if (d->maxHandles >= 0) {
    int open = 0;
    for (const auto& [id, h] : handles_)
      if (h.deviceIndex == index) ++open;
    if (open >= d->maxHandles) return kInvalidUsbHandle;
  }
  UsbHandle h = nextHandle_++;
  handles_[h] = Handle{index, d->generation, false};
  return h;
}

void TSimRig::Close(UsbHandle handle) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    // A transfer blocked on this handle looks it up again when woken and
    // leaves when it is gone.
    handles_.erase(it);
  }
  cv_.notify_all();
}

bool TSimRig::IoControl(UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                        size_t* returned) {
  if (returned) *returned = 0;
  const uint8_t* inBytes = static_cast<const uint8_t*>(in);
  uint8_t* outBytes = static_cast<uint8_t*>(out);
  auto pipeOf = [&](uint32_t& pipe) {
    if (!in || inSize < 4) return false;
    pipe = GetU32(inBytes);
    return true;
  };
  switch (code) {
    case platform::kIoctlGetDeviceDescriptor: {
      std::lock_guard<std::mutex> lock(m_);
      Device* d = DeviceOfLocked(handle, nullptr);
      if (!d || d->descriptorFails || !out || outSize < 18) return false;
      const TSimModelIdentity& id = SimModelIdentity(d->row);
      uint8_t desc[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1};
      PutU16(desc + 8, id.Vid);
      PutU16(desc + 10, id.Pid);
      PutU16(desc + 12, d->running ? id.RunRev : id.BootRev);
      std::memcpy(outBytes, desc, 18);
      if (returned) *returned = 18;
      return true;
    }
    case platform::kIoctlGetDriverVersion: {
      std::lock_guard<std::mutex> lock(m_);
      Device* d = DeviceOfLocked(handle, nullptr);
      if (!d || !out || outSize < 6) return false;
      for (int i = 0; i < 3; ++i) PutU16(outBytes + 2 * i, d->version[i]);
      if (returned) *returned = 6;
      return true;
    }
    case platform::kIoctlResetPipe: {
      uint32_t pipe = 0;
      if (!pipeOf(pipe) || pipe > 1) return false;
      std::lock_guard<std::mutex> lock(m_);
      Device* d = DeviceOfLocked(handle, nullptr);
      if (!d) return false;
      if (pipe == 1) d->partialCommand.clear();
      return true;
    }
    case platform::kIoctlAbortPipe: {
      uint32_t pipe = 0;
      if (!pipeOf(pipe) || pipe > 1) return false;
      {
        std::lock_guard<std::mutex> lock(m_);
        Device* d = DeviceOfLocked(handle, nullptr);
        if (!d) return false;
        ++d->abortGen[pipe];
      }
      cv_.notify_all();
      return true;
    }
    case platform::kIoctlBulkRead: {
      uint32_t pipe = 0;
      if (!pipeOf(pipe) || pipe != 0 || !out) return false;
      return BulkRead(handle, outBytes, outSize, returned);
    }
    case platform::kIoctlBulkWrite: {
      uint32_t pipe = 0;
      if (!pipeOf(pipe) || pipe != 1 || (!out && outSize)) return false;
      if (!BulkWrite(handle, outBytes, outSize)) return false;
      if (returned) *returned = outSize;
      return true;
    }
    case platform::kIoctlVendorRequest: {
      if (!in || inSize < sizeof(platform::TVendorRequestBlock)) return false;
      platform::TVendorRequestBlock block;
      std::memcpy(&block, in, sizeof(block));
      return Vendor(handle, block, outBytes, out ? outSize : 0, returned);
    }
    default:
      return false;
  }
}

bool TSimRig::BulkRead(UsbHandle handle, uint8_t* out, size_t size, size_t* returned) {
  std::unique_lock<std::mutex> lock(m_);
  Handle* h = nullptr;
  Device* d = DeviceOfLocked(handle, &h);
  if (!d || !d->running) return false;
  const uint64_t abortGen = d->abortGen[0];
  const uint64_t generation = h->generation;
  const int index = d->index;
  bool ok = false;
  ++d->blockedReads;
  for (;;) {
    // Re-find everything: the rig may have replaced the device meanwhile.
    auto hit = handles_.find(handle);
    d = FindLocked(index);
    if (hit == handles_.end() || hit->second.closed || !d || !d->plugged || d->generation != generation ||
        d->abortGen[0] != abortGen) {
      break;
    }
    if (!d->transfers.empty()) {
      std::vector<uint8_t>& t = d->transfers.front();
      size_t n = std::min(size, t.size());
      std::memcpy(out, t.data(), n);
      if (n == t.size()) {
        d->transfers.pop_front();
      } else {
        t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
      }
      if (returned) *returned = n;
      ok = true;
      break;
    }
    if (d->streamRemaining > 0 && size >= kSimPacketSize) {
      const uint64_t count = std::min<uint64_t>(d->streamRemaining, size / kSimPacketSize);
      for (uint64_t i = 0; i < count; ++i) {
        uint8_t* p = out + i * kSimPacketSize;
        std::memset(p, 0, kSimPacketSize);
        const uint64_t n = d->streamIndex++;
        PutU16(p, static_cast<uint16_t>(n % 16128));
        PutU16(p + 2, static_cast<uint16_t>((n / 16128) & 1));
        const float v = static_cast<float>(n & 0xFFFF);
        std::memcpy(p + 4, &v, 4);
      }
      d->streamRemaining -= count;
      if (returned) *returned = static_cast<size_t>(count * kSimPacketSize);
      ok = true;
      break;
    }
    cv_.wait(lock);
  }
  if (Device* again = FindLocked(index)) --again->blockedReads;
  return ok;
}

bool TSimRig::BulkWrite(UsbHandle handle, const uint8_t* data, size_t size) {
  std::unique_lock<std::mutex> lock(m_);
  Handle* h = nullptr;
  Device* d = DeviceOfLocked(handle, &h);
  if (!d || !d->running) return false;
  const uint64_t abortGen = d->abortGen[1];
  const uint64_t generation = h->generation;
  const int index = d->index;
  ++d->blockedWrites;
  bool ok = false;
  for (;;) {
    auto hit = handles_.find(handle);
    d = FindLocked(index);
    if (hit == handles_.end() || hit->second.closed || !d || !d->plugged || d->generation != generation ||
        d->abortGen[1] != abortGen) {
      break;
    }
    if (!d->writeStall) {
      ok = true;
      break;
    }
    cv_.wait(lock);
  }
  if (d) --d->blockedWrites;
  if (!ok) return false;
  if (d->keepCommands) d->writeSizes.push_back(size);
  size_t at = 0;
  bool queued = false;
  if (!d->partialCommand.empty()) {
    size_t need = kSimPacketSize - d->partialCommand.size();
    size_t n = std::min(need, size);
    d->partialCommand.insert(d->partialCommand.end(), data, data + n);
    at = n;
    if (d->partialCommand.size() == kSimPacketSize) {
      Packet cmd;
      std::memcpy(cmd.data(), d->partialCommand.data(), kSimPacketSize);
      d->partialCommand.clear();
      ExecuteCommandLocked(*d, cmd);
      queued = true;
    }
  }
  for (; at + kSimPacketSize <= size; at += kSimPacketSize) {
    Packet cmd;
    std::memcpy(cmd.data(), data + at, kSimPacketSize);
    ExecuteCommandLocked(*d, cmd);
    queued = true;
  }
  if (at < size) d->partialCommand.insert(d->partialCommand.end(), data + at, data + size);
  lock.unlock();
  if (queued) cv_.notify_all();
  return true;
}

void TSimRig::ExecuteCommandLocked(Device& d, const Packet& cmd) {
  ++d.commandCount;
  if (d.keepCommands) d.commands.push_back(cmd);
  if (GetU16(cmd.data()) == kResyncCode) {
    // The sweep in progress stops; what is already in the reply FIFO stays
    // ahead of the echo.
    d.streamRemaining = 0;
    Packet echo{};
    PutU16(echo.data(), kResyncCode);
    const uint16_t number = GetU16(cmd.data() + 2);
    PutU16(echo.data() + (d.row == 2 ? 2 : 4), number);
    d.transfers.emplace_back(echo.begin(), echo.end());
  }
}

bool TSimRig::Vendor(UsbHandle handle, const platform::TVendorRequestBlock& block, uint8_t* data, size_t length,
                     size_t* returned) {
  Pending pending = Pending::None;
  int index = -1;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = DeviceOfLocked(handle, nullptr);
    if (!d) return false;
    index = d->index;
    TSimVendorCall call{block.Request, block.Direction, block.Value, block.Index, length, false};
    bool injected = false;
    auto fail = d->vendorFailAfter.find(block.Request);
    if (fail != d->vendorFailAfter.end()) {
      int& count = d->vendorCount[block.Request];
      ++count;
      injected = count > fail->second;
    }
    if (!injected && block.RequestType == 2 && block.Recipient == 0) {
      switch (block.Request) {
        case 3: {  // memory read
          if (block.Direction != 1) break;
          const uint32_t address = uint32_t(block.Value) | uint32_t(block.Index) << 16;
          size_t n = 0;
          if (address < d->memory.size()) n = std::min(length, d->memory.size() - address);
          if (n) std::memcpy(data, d->memory.data() + address, n);
          if (returned) *returned = n;
          ok = true;
          break;
        }
        case 6:  // resynchronisation number
          if (block.Direction != 0) break;
          d->resyncNumber = block.Value;
          ok = true;
          break;
        case 8:  // firmware piece
          if (block.Direction != 0 || d->running || length != block.Index || length == 0 || length > 1024 || !data)
            break;
          ok = FirmwarePieceLocked(*d, block.Value, data, length, pending);
          break;
        case 16:  // synchronisation counter
          if (block.Direction != 1) break;
          if (length) std::memset(data, 0, length);
          if (returned) *returned = length;
          ok = true;
          break;
        case 17:
        case 18:
        case 19:
          ok = block.Direction == 0;
          break;
        default:
          break;
      }
    }
    call.Succeeded = ok;
    d->vendorCalls.push_back(call);
  }
  if (pending != Pending::None) {
    cv_.notify_all();
    Announce(index, pending);
  }
  return ok;
}

bool TSimRig::FirmwarePieceLocked(Device& d, uint16_t offset, const uint8_t* data, size_t length, Pending& pending) {
  if (offset == 0) {
    d.firmware.clear();
    d.firmwareError.clear();
  }
  if (offset != d.firmware.size()) return false;  // pieces arrive in order
  if (d.firmware.size() + length > kSimFirmwareMax) return false;
  d.firmware.insert(d.firmware.end(), data, data + length);
  const size_t total = SimFirmwareLength(d.firmware.data(), d.firmware.size());
  if (d.firmware.size() >= 8 && total == 0) {
    d.firmwareError = "bad header";
    return true;  // the loader takes the bytes but will not start them
  }
  if (total == 0 || d.firmware.size() < total) return true;
  std::string why;
  if (d.firmware.size() == total && CheckSimFirmware(d.firmware, SimModelIdentity(d.row).FirmwareName, why)) {
    // The firmware starts: the analyzer drops off the bus and comes back
    // with its running identity.
    d.running = true;
    ++d.firmwareStarts;
    ++d.generation;
    d.firmware.clear();
    d.transfers.clear();
    d.partialCommand.clear();
    pending = Pending::Reenumerate;
  } else {
    d.firmwareError = why.empty() ? "image longer than announced" : why;
    d.firmware.clear();
  }
  return true;
}

void TSimRig::Announce(int deviceIndex, Pending pending) {
  const std::string name = DeviceName(deviceIndex);
  if (pending == Pending::Removal || pending == Pending::Reenumerate) {
    platform::NotifyDeviceEvent(TDeviceEvent::Removal, name);
    platform::NotifyDeviceEvent(TDeviceEvent::NodesChanged, name);
  }
  if (pending == Pending::None || pending == Pending::Reenumerate) {
    platform::NotifyDeviceEvent(TDeviceEvent::Arrival, name);
    platform::NotifyDeviceEvent(TDeviceEvent::NodesChanged, name);
  }
}

bool TSimRig::PresentHardwareIds(std::vector<std::string>& ids) {
  std::lock_guard<std::mutex> lock(m_);
  ids.clear();
  if (presenceFails_) return false;
  for (const auto& [index, d] : devices_) {
    if (!d->plugged) continue;
    const TSimModelIdentity& id = SimModelIdentity(d->row);
    char text[64];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", id.Vid, id.Pid,
                  d->running ? id.RunRev : id.BootRev);
    ids.emplace_back(text);
  }
  for (const std::string& s : foreignIds_) ids.push_back(s);
  return true;
}

void InstallSimulator(std::shared_ptr<TSimRig> rig) {
  platform::SetUsbDriver(rig);
  platform::SetDevicePresenceSource(rig);
}

}  // namespace ovra::usbsim
