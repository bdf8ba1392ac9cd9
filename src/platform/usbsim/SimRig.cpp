/*
 * Simulates a bus of USB analyzers behind the program's driver interface: opening, descriptors,
 * bulk pipes, vendor requests, firmware loading and the measurement itself. A bulk write is cut
 * into 32-byte commands, which wait in a device's held queue until RunLocked can step through
 * them; the replies go to its outbox, from which a bulk read takes them when they fall due. The
 * mutex m_ guards the devices, handles and links, and methods named Locked expect it to be held.
 * Blocked reads and writes sleep on cv_, so a change that can release them has to notify it.
 * Device events are sent after the mutex is released.
 */
#include "platform/usbsim/SimRig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <cstring>

#include "platform/Clock.h"
#include "platform/usbsim/SimFirmware.h"

namespace ovra::usbsim {

using platform::kInvalidUsbHandle;
using platform::TDeviceEvent;
using platform::UsbHandle;

namespace {

// One vendor ID for the family; the product ID by model line; the release
// number is 0x0100 x hardware version + state (0 boot, 1 running).
constexpr uint16_t kVid = 0x25F3;
// The row is the model number that the packet decoding, the reply layout and the vendor requests
// branch on, so the order is fixed. Rows 5 to 7 share product 0x0105 and differ only in the
// release number; rows 1 and 3 are identical here and cannot be told apart by their descriptors.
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

// Device events carry this name and Open parses it, so the prefix here and the one in Open have to
// agree.
std::string DeviceName(int index) { return "Ezusb-" + std::to_string(index); }

// Band byte of a Corvat or Dalmir point at low output power.
constexpr uint8_t kLowPowerBandByte = 45;
// Rows 4 and 5 run at low output power below this level (dBm).
constexpr double kLowPowerLevel = -7.5;
// Row 0's timing command carries the low-power flag at bytes 8-9.
constexpr size_t kTimingExtraAt = 8;
// Longest list whose points a listener pairs by index.
constexpr uint32_t kMaxPairedPoints = 65536;

}  // namespace

// The image is built from the same error model and level law that AddAnalyzer gives the measuring
// firmware, so the stored factory data and the simulated readings describe one and the same
// instrument.
TSimFactoryImage SimFactoryImageFor(const TSimAnalyzerSetup& setup) {
  TSimFactoryImageSpec spec;
  spec.Model = setup.Model;
  spec.Serial = setup.Serial;
  spec.HardwareVersion = setup.HardwareVersion;
  spec.Errors = setup.Errors;
  spec.Level = setup.Level;
  return MakeSimFactoryImage(spec);
}

// A row outside the table is clamped to the nearest end, so the lookup stays within bounds: -1
// gives row 0 and 12 gives row 9.
const TSimModelIdentity& SimModelIdentity(int row) { return kModels[std::clamp(row, 0, kSimModelCount - 1)]; }

// State of one simulated analyzer, guarded by the rig's mutex. Replies come from three places:
// transfers holds scripted bytes, outbox holds what the measuring firmware produced, and the
// stream counters describe generated points. An unplugged analyzer keeps its record with plugged
// false. The generation also rises on replugging and on a firmware start, which is how handles
// opened earlier become invalid.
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
  // The tail of a write that did not end on a packet boundary, shorter than 32 bytes between
  // writes. The next write completes it before its own packets are cut.
  std::vector<uint8_t> partialCommand;
  std::vector<Packet> commands;
  uint64_t commandCount = 0;
  bool keepLogs = false;  // commands, write sizes, vendor requests
  std::vector<size_t> writeSizes;
  // Indexed by pipe, 0 for reading and 1 for writing. A blocked transfer remembers the value it
  // started with and gives up once the value has moved.
  uint64_t abortGen[2] = {0, 0};
  bool writeStall = false;
  int blockedWrites = 0;
  int blockedReads = 0;
  // How many calls of a request still get through before the injected failure starts; vendorCount
  // holds the calls seen since it was set.
  std::map<uint8_t, int> vendorFailAfter;
  std::map<uint8_t, int> vendorCount;
  std::vector<TSimVendorCall> vendorCalls;
  bool descriptorFails = false;
  uint16_t version[3] = {2, 1, 7};
  uint16_t resyncNumber = 0;
  int maxHandles = -1;

  // The measuring firmware.
  struct Outgoing {
    Packet p;
    // Earliest monotonic time at which a read may take the reply. The queue is taken from the
    // front only, so a reply that is not due also holds back those behind it.
    int64_t readyNs;
    // Marks a measured point, the kind of reply that counts towards unplugAfter.
    bool point;
  };
  bool measures = false;
  TSimErrorModel errors;
  TSimLevelLaw level;
  double refError = 0.0;         // true reference / nominal - 1
  bool lowTiming = false;        // row 0: the last timing command asks for low power
  double lastLevelDbm = 0.0;
  bool lastLowPower = false;
  double lastOffsetHz = 0.0;     // the last listening point: transmitted minus received frequency
  // What the analyzer programmed at each point index, and in which pass,
  // kept while it is joined to another: the listener at the other end
  // pairs its points with these by index.
  struct RanPoint {
    // -1 means the point has not run yet, so there is nothing a listener could pair with.
    int64_t pass = -1;
    PointPhysics p;
  };
  std::vector<RanPoint> ran;
  bool waitingPartner = false;  // a listening point waits for the other end's point
  // A start role was written and no list has begun since: the role paired
  // this analyzer's next list with the other end's (vendor requests reach
  // the analyzer at once, command lists through the writer, so a start
  // command queued at connection may only arrive after the role).
  bool rolePaired = false;
  std::shared_ptr<const ISimOnePort> dut;
  TSimNoise noise;
  std::deque<Packet> held;        // command memory not yet run
  std::deque<Outgoing> outbox;    // replies, in order
  // End of the last measured point at realistic speed; the next point starts no earlier than this.
  int64_t busyUntilNs = 0;
  TSimTuneState tune;
  uint16_t delayCode = 0;
  double ifbwHz = 10000.0;
  bool signalOn = true;
  bool heterOn = true;
  bool armed = false;
  bool armedPerPoint = false;
  bool triggeredSweep = false;
  int triggers = 0;
  int32_t triggerDelayCode = 0;
  int syncRole = 1;
  bool startSet = false;
  uint16_t startCounter = 0;
  int64_t startAtNs = 0;
  bool standby = false;
  uint8_t powerCaps = 1;
  uint8_t powerSource = 1;
  uint8_t refInput = 0;
  uint8_t refOutput = 0;
  uint8_t trigOut[3] = {0, 0, 0};
  double temperatureC = 35.0;
  int64_t nextTemperatureNs = 0;
  double lastStimulusMHz = 0.0;
  uint64_t pointsMeasured = 0;
  uint64_t endMarkers = 0;
  uint64_t initCommands = 0;
  // -1 is off, 0 marks the next reading as out of sync, and a larger number lets that many
  // readings pass first.
  int64_t lostSyncAfter = -1;
  int64_t unplugAfter = -1;
  bool measureStall = false;
  int busOutOfSync = 0;
  // Passes (lists closed by an end marker) and who radiated in each, so
  // that a listening analyzer pairs its points with the pass of the
  // analyzer at the other end of its two-port whatever order the lists
  // arrive in.
  int64_t pass = 0;
  // Equal to pass once the current list's register block has run, which tells the other end that
  // signalOn is valid for this pass; -1 after an init command.
  int64_t regPass = -1;           // pass of the last register block
  uint64_t pointsInPass = 0;
  std::map<int64_t, bool> radiatedInPass;
  // Set while RunLocked works on this analyzer. Two linked analyzers run each other, and the flag
  // ends that recursion.
  bool inRun = false;
  // Clean readings by frequency and what the other end did; sweeps repeat
  // their grid, and the error box costs more than the lookup.
  struct Cached {
    double f;
    int partner;
    uint64_t generation;
    double level;
    bool low;
    double farF, farLevel;
    bool farLow;
    TComplex rcv, ref;
  };
  std::unordered_map<uint64_t, Cached> readings;
  // The entry of readings a point index used last in each mode (listening
  // to an other end that is silent or radiates, or radiating: the
  // analyzers take turns as the source), found again without hashing:
  // valid while its key is the one asked for and the table has not been
  // cleared since (readingsEpoch). An entry stays where it is until the
  // table is cleared, so a hint answers exactly what a lookup of its key
  // would; a key the table did not hold is looked up every time.
  struct ReadingHint {
    uint64_t key = 0;
    uint64_t epoch = 0;
    Cached* entry = nullptr;
  };
  std::array<std::vector<ReadingHint>, 3> readingHints;
  uint64_t readingsEpoch = 1;

  // Where a value of the standard reply layout sits in this model's packet
  // (the Fenno model sends the payload two bytes earlier).
  size_t At(size_t offset) const { return row == 2 ? offset - 2 : offset; }

  void WriteIdentity() {
    // The identity record is a marker byte 0x55 followed at offset 5 by the serial number, low
    // byte first: 0x01020304 is stored as 04 03 02 01. The address depends on the model row, so
    // row has to be set before this is called.
    const uint32_t at = SimModelIdentity(row).IdentityAddress;
    memory[at] = 0x55;
    for (int i = 0; i < 4; ++i) memory[at + 5 + i] = static_cast<uint8_t>(serial >> (8 * i));
  }
};

TSimRig::TSimRig() : epochNs_(platform::MonotonicNs()) {}

TSimRig::~TSimRig() = default;

// Unplugged analyzers are found as well. A caller that needs one on the bus has to test plugged
// itself.
TSimRig::Device* TSimRig::FindLocked(int deviceIndex) const {
  auto it = devices_.find(deviceIndex);
  return it == devices_.end() ? nullptr : it->second.get();
}

// Resolves a handle to its analyzer only while the generation it was opened with still holds.
// After an unplug, a replug or a firmware start the old handle gives null although the index may
// be in use again, so the caller has to open anew.
TSimRig::Device* TSimRig::DeviceOfLocked(UsbHandle handle, Handle** h) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.closed) return nullptr;
  Device* d = FindLocked(it->second.deviceIndex);
  if (!d || !d->plugged || d->generation != it->second.generation) return nullptr;
  if (h) *h = &it->second;
  return d;
}

// Puts an analyzer at an index and replaces whatever was there. The new record starts with memory
// full of 0xFF apart from its identity, and without the measuring firmware, so until that is
// enabled it answers only resynchronisation commands by itself.
bool TSimRig::AddAnalyzer(int deviceIndex, int modelRow, bool bootState, uint32_t serial, bool announce) {
  if (deviceIndex < 0 || deviceIndex >= kSimDeviceCount || modelRow < 0 || modelRow >= kSimModelCount) return false;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto d = std::make_unique<Device>();
    d->index = deviceIndex;
    d->row = modelRow;
    d->running = !bootState;
    d->serial = serial;
    d->keepLogs = keepLogs_;
    d->memory.assign(kSimMemorySize, 0xFF);
    d->WriteIdentity();
    // Continuing the old count rather than starting at 1 makes handles of the replaced analyzer
    // fail their generation check; otherwise they could reach the new one.
    if (Device* old = FindLocked(deviceIndex)) d->generation = old->generation + 1;
    devices_[deviceIndex] = std::move(d);
    ++readingGeneration_;  // a listener's readings depend on the other end
  }
  cv_.notify_all();
  if (announce) Announce(deviceIndex, Pending::None);
  return true;
}

// The plugged state is read before it is cleared, so removing the same analyzer twice announces
// the removal once.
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

// Returns an unplugged analyzer to the bus with empty queues and with triggers and start state
// cleared. Memory, the running state and the pass count survive, so an analyzer that ran its
// firmware before comes back running. An analyzer that is still plugged is left alone.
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
      d->held.clear();
      d->outbox.clear();
      d->armed = false;
      d->triggers = 0;
      d->startSet = false;
      d->syncRole = 1;
      d->unplugAfter = -1;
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

// Bytes that would fall past the end of the memory are dropped, and an unknown index does nothing.
void TSimRig::WriteMemory(int deviceIndex, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(deviceIndex);
  if (!d) return;
  for (size_t i = 0; i < bytes.size() && address + i < d->memory.size(); ++i) d->memory[address + i] = bytes[i];
}

// The result is shorter than asked when the range crosses the end of the memory, and empty when it
// starts beyond it.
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
    // One entry is what one bulk read can receive at most, so longer data is cut: 10000 bytes
    // become transfers of 4096, 4096 and 1808.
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
    // Only the remaining count is set. The running index goes on from the previous stream, so the
    // points of a second stream do not start again at 0.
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
  // Swapping hands the log over and leaves it empty, so each call returns the commands since the
  // last one.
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

namespace {
// Turning the logs off also drops what they held. Swapping with empty vectors gives the memory
// back, which clear() would not do; that matters after long sweeps with many logged commands.
void KeepLogs(auto& d, bool keep) {
  d.keepLogs = keep;
  if (keep) return;
  std::vector<Packet>().swap(d.commands);
  std::vector<size_t>().swap(d.writeSizes);
  std::vector<TSimVendorCall>().swap(d.vendorCalls);
}
}  // namespace

void TSimRig::SetKeepLogs(bool keep) {
  std::lock_guard<std::mutex> lock(m_);
  // Remembered as well as applied, because AddAnalyzer copies it into analyzers that are added
  // later.
  keepLogs_ = keep;
  for (auto& [index, d] : devices_)
    if (d) KeepLogs(*d, keep);
}

void TSimRig::SetKeepCommands(int deviceIndex, bool keep) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) KeepLogs(*d, keep);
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

// Lets the given number of calls through and fails the ones after them: with after = 2 the third
// call of that request fails, with 0 the first one does. A negative number removes the failure.
// Setting it again restarts the count.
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

// Accepts the prefix followed by a device number of one or two digits, and returns the invalid
// handle for anything else. A bus device attached at the index takes precedence over an analyzer
// there.
UsbHandle TSimRig::Open(const std::string& name) {
  static const std::string prefix = "Ezusb-";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0)
    return kInvalidUsbHandle;
  int index = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return kInvalidUsbHandle;
    index = index * 10 + (name[i] - '0');
  }
  // Each device has a single name: Ezusb-7 opens device 7, while Ezusb-07 is refused.
  if (name.size() == prefix.size() + 2 && name[prefix.size()] == '0') return kInvalidUsbHandle;
  std::shared_ptr<ISimBusDevice> bus;
  if (anyBusDevice_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = busDevices_.find(index);
    if (it != busDevices_.end()) bus = it->second;
  }
  // The mutex is released while the bus device opens its session, so its own code does not run
  // under the rig's lock. It is taken again only to record the handle, and the shared pointer
  // keeps the device alive in between.
  if (bus) {
    const uint64_t session = bus->OpenSession();
    if (!session) return kInvalidUsbHandle;
    std::lock_guard<std::mutex> lock(m_);
    UsbHandle h = nextHandle_++;
    busHandles_[h] = BusHandle{index, session, std::move(bus)};
    return h;
  }
  std::lock_guard<std::mutex> lock(m_);
  Device* d = FindLocked(index);
  if (!d || !d->plugged) return kInvalidUsbHandle;
  // Handles of an earlier generation still count until they are closed, so a program that leaks
  // handles over a re-enumeration runs into the limit. A negative limit means none.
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
    if (busHandles_.erase(handle)) return;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    // A transfer blocked on this handle looks it up again when woken and
    // leaves when it is gone.
    handles_.erase(it);
  }
  cv_.notify_all();
}

// Serves the driver's control codes. The in buffer carries the pipe number or the vendor request
// block, while the out buffer carries the payload in both directions, also for a bulk write. The
// returned size is set to 0 first, so a refused call leaves no old value behind.
bool TSimRig::IoControl(UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                        size_t* returned) {
  if (returned) *returned = 0;
  if (anyBusDevice_.load(std::memory_order_acquire)) {
    // The device pointer is copied under the lock and used after it is released, which keeps the
    // device alive even if the handle is closed during the call.
    std::shared_ptr<ISimBusDevice> bus;
    uint64_t session = 0;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = busHandles_.find(handle);
      if (it != busHandles_.end()) {
        bus = it->second.device;
        session = it->second.session;
      }
    }
    if (bus) return bus->IoControl(session, code, in, inSize, out, outSize, returned);
  }
  const uint8_t* inBytes = static_cast<const uint8_t*>(in);
  uint8_t* outBytes = static_cast<uint8_t*>(out);
  // Reads the pipe number from the first four bytes of the in buffer, low byte first, and fails
  // when they are not there. Pipe 0 is read from and pipe 1 is written to.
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
      // A standard 18-byte USB device descriptor: length, type 1, USB 2.0, vendor-specific class
      // and 64-byte control packets. The vendor, product and release fields at bytes 8 to 13 are
      // filled in below, and the release is what tells a booting analyzer from a running one.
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
      // Without this, the first bytes written after a reset would be joined to the tail of an
      // unfinished command, and each packet after it would be cut at the wrong place.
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
        // A counter instead of a flag cancels just the transfers already waiting. A transfer
        // started afterwards remembers the new value and is not affected.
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
      // Copied out because the caller's buffer need not be aligned for the structure.
      std::memcpy(&block, in, sizeof(block));
      return Vendor(handle, block, outBytes, out ? outSize : 0, returned);
    }
    default:
      return false;
  }
}

// Waits until there is something to deliver, looking in a fixed order: scripted transfers, due
// replies of the measuring firmware, then the generated stream. It fails at once in boot state,
// and fails while waiting when the handle is closed, the pipe is aborted or the analyzer leaves
// the bus.
bool TSimRig::BulkRead(UsbHandle handle, uint8_t* out, size_t size, size_t* returned) {
  std::unique_lock<std::mutex> lock(m_);
  Handle* h = nullptr;
  Device* d = DeviceOfLocked(handle, &h);
  if (!d || !d->running) return false;
  // Taken before waiting. Each turn of the loop compares against these copies, because the lock is
  // released during the wait and both the handle and the device may have been replaced by then.
  const uint64_t abortGen = d->abortGen[0];
  const uint64_t generation = h->generation;
  const int index = d->index;
  bool ok = false;
  bool unplugged = false;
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
      // A buffer smaller than the transfer takes what fits and leaves the rest in front: 100
      // queued bytes read with a 64-byte buffer come as 64 and then 36.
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
    if (d->measures) {
      const int64_t now = platform::MonotonicNs();
      RunLocked(*d, now);  // a start time or a trigger delay may have passed
      bool unplug = false;
      const size_t n = TakeRepliesLocked(*d, out, size, now, unplug);
      if (n) {
        if (returned) *returned = n;
        ok = true;
        // The read that delivers the last reading still succeeds. The analyzer is off the bus from
        // here on, and the removal is announced below once the lock is released.
        if (unplug) {
          UnplugLocked(*d);
          unplugged = true;
        }
        break;
      }
    }
    // Only whole packets are generated, as many as the buffer holds. Point 16130 gets code 2 in
    // bytes 0-1, quotient bit 1 in bytes 2-3 and the value 16130.0 at byte 4.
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
    if (d->measures && TimedWorkLocked(*d)) {
      // Replies fall due on the installed clock: on the real clock wait
      // until the next one, on any other clock look again shortly.
      int64_t waitNs = 2000000;
      if (dynamic_cast<platform::SteadyClock*>(&platform::CurrentClock())) {
        int64_t due = INT64_MAX;
        if (!d->outbox.empty()) due = d->outbox.front().readyNs;
        if (temperatureReports_) due = std::min(due, d->nextTemperatureNs);
        if (d->startSet && d->syncRole == 2) due = std::min(due, d->startAtNs);
        if (!d->held.empty()) due = std::min(due, d->busyUntilNs);
        // The lower bound of 0.1 ms keeps the loop from spinning when a due time has passed but
        // the command still cannot run, for example while it waits for a trigger. The upper bound
        // of one second also covers a due time that was left at its maximum.
        waitNs = std::clamp<int64_t>(due - platform::MonotonicNs(), 100000, 1000000000);
      }
      cv_.wait_for(lock, std::chrono::nanoseconds(waitNs));
    } else {
      // Nothing will fall due by itself, so only a notification ends this wait.
      cv_.wait(lock);
    }
  }
  if (Device* again = FindLocked(index)) --again->blockedReads;
  // Announcing has to happen outside the lock: a listener that calls back into the rig would block
  // on a mutex this thread already holds.
  lock.unlock();
  if (unplugged) {
    cv_.notify_all();
    Announce(index, Pending::Removal);
  }
  return ok;
}

void TSimRig::SetBeforeCommands(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_);
  // The hook is held by shared pointer so that a write can copy it and call it without the lock,
  // even while it is being replaced. The atomic flag spares writes the lock when no hook is set.
  beforeCommands_ = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  anyBeforeCommands_.store(beforeCommands_ != nullptr, std::memory_order_release);
}

// Takes a block of commands, cuts it into 32-byte packets and executes them in order under the
// lock. The hook runs first and without the lock, so it may use the rig itself. While a write
// stall is set the call blocks, and it fails on an abort, a closed handle or an unplug without
// executing anything.
bool TSimRig::BulkWrite(UsbHandle handle, const uint8_t* data, size_t size) {
  if (anyBeforeCommands_.load(std::memory_order_acquire)) {
    std::shared_ptr<const std::function<void()>> hook;
    {
      std::lock_guard<std::mutex> lock(m_);
      hook = beforeCommands_;
    }
    if (hook) (*hook)();
  }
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
  if (d->keepLogs) d->writeSizes.push_back(size);
  size_t at = 0;
  bool queued = false;
  // A command may be split over two writes: after 40 bytes one command has run and 8 bytes are
  // kept, and the first 24 bytes of the next write complete the second one.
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

// An analyzer without the measuring firmware only counts commands and echoes resynchronisation
// numbers. With it, resynchronisation is handled at once and overtakes the waiting commands, while
// the others join the held queue and run as far as they can.
void TSimRig::ExecuteCommandLocked(Device& d, const Packet& cmd) {
  ++d.commandCount;
  if (d.keepLogs) d.commands.push_back(cmd);
  if (d.measures) {
    const int64_t now = platform::MonotonicNs();
    if (GetU16(cmd.data()) == kResyncCode) {
      // The sweep stops where it is: commands not yet run and readings not
      // yet taken are gone; replies already in the FIFO stay ahead of the
      // echo.
      d.held.clear();
      // This has to come after clearing the queue and before aligning: AlignPassesLocked does
      // nothing unless the queue is empty and no pass is begun.
      ClosePassLocked(d);
      // The two ends of a link stop one after the other, each maybe midway
      // through a different pass: once both stand still they count on
      // together.
      AlignPassesLocked(d);
      while (!d.outbox.empty() && d.outbox.back().readyNs > now) d.outbox.pop_back();
      // Otherwise the next list would wait for the end of points that were just thrown away.
      d.busyUntilNs = now;
      d.armed = false;
      d.triggers = 0;
      d.startSet = false;
      d.rolePaired = false;
      Packet echo{};
      PutU16(echo.data(), kResyncCode);
      PutU16(echo.data() + (d.row == 2 ? 2 : 4), GetU16(cmd.data() + 2));
      d.outbox.push_back({echo, now, false});
      return;
    }
    d.held.push_back(cmd);
    RunLocked(d, now);
    return;
  }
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

// Executes one vendor request under the lock and announces a re-enumeration after releasing it.
// Injected failures count each call of the request, also badly formed ones. When logging is on,
// the call is recorded whether it succeeded or not, but a call on an invalid handle leaves no
// record.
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
          // The address is split over two fields: Value 0x1000 with Index 1 reads from 0x11000. A
          // read that starts past the end of the memory succeeds with 0 bytes, and one that
          // crosses the end is shortened.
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
          // Pieces are accepted only in boot state, with 1 to 1024 bytes and the length repeated
          // in the Index field; Value carries the offset.
          if (block.Direction != 0 || d->running || length != block.Index || length == 0 || length > 1024 || !data)
            break;
          ok = FirmwarePieceLocked(*d, block.Value, data, length, pending);
          break;
        case 16: {  // synchronisation counter
          if (block.Direction != 1) break;
          const uint16_t counter = CounterAt(platform::MonotonicNs());
          if (length && data) std::memset(data, 0, length);
          if (length >= 1 && data) data[0] = static_cast<uint8_t>(counter);
          if (length >= 2 && data) data[1] = static_cast<uint8_t>(counter >> 8);
          if (returned) *returned = length;
          ok = true;
          break;
        }
        case 17: {  // synchronised start counter
          if (block.Direction != 0) break;
          const int64_t now = platform::MonotonicNs();
          d->startCounter = block.Value;
          d->startSet = true;
          // At fast speed the start does not wait for the counter, so a synchronised list can run
          // at once.
          if (speed_ == TSimSpeed::Fast) {
            d->startAtNs = now;
          } else {
            // Distance to the start value on the 2048 ms circle. With the counter at 2040 and a
            // start at 10 the remainder is -2030, which becomes 18 ms. A start value that passed 1
            // ms ago lies 2047 ms ahead.
            const int ahead = ((static_cast<int>(block.Value) - CounterAt(now)) % 2048 + 2048) % 2048;
            d->startAtNs = now + static_cast<int64_t>(ahead) * 1000000;
          }
          if (d->measures) RunLocked(*d, now);
          ok = true;
          break;
        }
        case 18: {  // standby and power source
          switch (block.Value) {
            case 1: d->standby = true; break;
            case 2: d->standby = false; break;
            // A switch to a source the analyzer does not have is ignored, yet the request
            // succeeds; the caller learns the actual source from the reply.
            case 3: if (d->powerCaps & 1) d->powerSource = 1; break;
            case 4: if (d->powerCaps & 2) d->powerSource = 2; break;
            default: break;
          }
          if (block.Direction == 1 && data) {
            const uint8_t reply[3] = {static_cast<uint8_t>(d->standby ? 1 : 0), d->powerCaps, d->powerSource};
            // Only rows 8 and 9 report their power sources. The others answer with the standby
            // byte alone.
            const size_t n = std::min<size_t>(length, d->row >= 8 ? 3 : 1);
            std::memcpy(data, reply, n);
            if (returned) *returned = n;
          }
          if (d->measures) RunLocked(*d, platform::MonotonicNs());
          ok = true;
          break;
        }
        case 19:  // start role
          if (block.Direction != 0) break;
          // Role 2 waits for a start counter before it runs a list. Any other value means role 1,
          // which starts by itself.
          d->syncRole = block.Value == 2 ? 2 : 1;
          AlignPassesLocked(*d);
          d->rolePaired = true;
          if (d->measures) RunLocked(*d, platform::MonotonicNs());
          ok = true;
          break;
        default:
          break;
      }
    }
    call.Succeeded = ok;
    if (d->keepLogs) d->vendorCalls.push_back(call);
  }
  cv_.notify_all();  // a start, a role or standby may have released replies
  if (pending != Pending::None) Announce(index, pending);
  return ok;
}

// Collects the pieces of a firmware image and starts it once complete. The result says whether the
// bytes were taken, not whether the image is good: a bad image is also taken and reported through
// firmwareError. Offset 0 begins a new upload.
bool TSimRig::FirmwarePieceLocked(Device& d, uint16_t offset, const uint8_t* data, size_t length, Pending& pending) {
  if (offset == 0) {
    d.firmware.clear();
    d.firmwareError.clear();
  }
  // Repeating a piece or skipping one is refused, since its offset then differs from the number of
  // bytes collected.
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
    // The handle the firmware was loaded through becomes invalid here, so the program has to
    // reopen the device after the arrival event.
    ++d.generation;
    d.firmware.clear();
    d.transfers.clear();
    d.partialCommand.clear();
    pending = Pending::Reenumerate;
  } else {
    d.firmwareError = why.empty() ? "image longer than announced" : why;
    // With the collected bytes gone, only a piece at offset 0 is accepted next, which forces a
    // complete new upload.
    d.firmware.clear();
  }
  return true;
}

// Must be called without the mutex, because listeners may come back into the rig. A re-enumeration
// sends the removal before the arrival, so a listener can drop its old handle first.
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

// A null device detaches the one at this index. The atomic flag lets Open and IoControl skip the
// bus lookup until the first call here; detaching leaves it set.
void TSimRig::AttachBusDevice(int deviceIndex, std::shared_ptr<ISimBusDevice> device) {
  if (deviceIndex < 0 || deviceIndex >= kSimDeviceCount) return;
  std::lock_guard<std::mutex> lock(m_);
  anyBusDevice_.store(true, std::memory_order_release);
  if (device)
    busDevices_[deviceIndex] = std::move(device);
  else
    busDevices_.erase(deviceIndex);
}

void TSimRig::AnnounceDevice(int deviceIndex, bool arrival) {
  Announce(deviceIndex, arrival ? Pending::None : Pending::Removal);
}

int TSimRig::OpenBusHandles(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  int n = 0;
  for (const auto& [id, h] : busHandles_)
    if (h.deviceIndex == deviceIndex) ++n;
  return n;
}

bool TSimRig::PresentHardwareIds(std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<ISimBusDevice>> bus;
  {
    // The pointers are copied first so that HardwareId is called without the rig's lock.
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& [index, b] : busDevices_) bus.push_back(b);
  }
  std::vector<std::string> busIds;
  for (const auto& b : bus) {
    std::string id = b->HardwareId();
    if (!id.empty()) busIds.push_back(std::move(id));
  }
  std::lock_guard<std::mutex> lock(m_);
  ids.clear();
  if (presenceFails_) return false;
  for (const auto& [index, d] : devices_) {
    if (!d->plugged) continue;
    const TSimModelIdentity& id = SimModelIdentity(d->row);
    char text[64];
    // Row 0 in running state gives VID_25F3, PID_0101 and REV_0101; in boot state the last part is
    // REV_0100.
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", id.Vid, id.Pid,
                  d->running ? id.RunRev : id.BootRev);
    ids.emplace_back(text);
  }
  for (const std::string& s : foreignIds_) ids.push_back(s);
  for (const std::string& s : busIds) ids.push_back(s);
  return true;
}

// --- the measuring firmware ------------------------------------------------

bool TSimRig::AddAnalyzer(int deviceIndex, const TSimAnalyzerSetup& setup, bool announce) {
  // Added silently, so that the arrival is announced only after the measuring state below is
  // complete. A listener that opens the analyzer on arrival then finds it fully set up.
  if (!AddAnalyzer(deviceIndex, setup.Model, setup.Boot, setup.Serial, false)) return false;
  TSimFactoryImage image;
  if (setup.FactoryImage) image = SimFactoryImageFor(setup);
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (!image.Bytes.empty() && image.Start + image.Bytes.size() <= d->memory.size())
      std::copy(image.Bytes.begin(), image.Bytes.end(), d->memory.begin() + image.Start);
    d->measures = true;
    d->errors = setup.Errors;
    d->level = setup.Level;
    d->refError = setup.ReferenceError;
    d->dut = setup.Dut;
    d->temperatureC = setup.TemperatureC;
    d->standby = setup.Standby;
    d->powerCaps = setup.PowerCaps;
    d->powerSource = setup.PowerSource;
    // The index is mixed into the seed so that analyzers do not share one noise sequence: seed 10
    // gives device 2 the seed 15848. SetNoise uses the same formula, which keeps runs repeatable.
    d->noise.Seed(seed_ + static_cast<uint64_t>(deviceIndex) * 7919u);
    d->nextTemperatureNs = platform::MonotonicNs() + 1000000000;
  }
  if (announce) Announce(deviceIndex, Pending::None);
  return true;
}

void TSimRig::SetMeasuring(int deviceIndex, bool measuring) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) {
    d->measures = measuring;
    d->nextTemperatureNs = platform::MonotonicNs() + 1000000000;
  }
}

void TSimRig::SetDut(int deviceIndex, std::shared_ptr<const ISimOnePort> dut) {
  std::lock_guard<std::mutex> lock(m_);
  // StepLocked compares this number with the one stored in a cached reading. Raising it makes the
  // earlier readings of all analyzers stale without walking their tables, which is needed because
  // a listener also depends on the other end.
  ++readingGeneration_;
  if (Device* d = FindLocked(deviceIndex)) d->dut = std::move(dut);
}

void TSimRig::SetErrorModel(int deviceIndex, const TSimErrorModel& model) {
  std::lock_guard<std::mutex> lock(m_);
  ++readingGeneration_;
  if (Device* d = FindLocked(deviceIndex)) d->errors = model;
}

void TSimRig::SetLevelLaw(int deviceIndex, const TSimLevelLaw& law) {
  std::lock_guard<std::mutex> lock(m_);
  ++readingGeneration_;
  if (Device* d = FindLocked(deviceIndex)) d->level = law;
}

void TSimRig::SetReferenceError(int deviceIndex, double relative) {
  std::lock_guard<std::mutex> lock(m_);
  ++readingGeneration_;
  if (Device* d = FindLocked(deviceIndex)) d->refError = std::isfinite(relative) ? relative : 0.0;
}

void TSimRig::WriteFactoryImage(int deviceIndex, const TSimFactoryImage& image) {
  WriteMemory(deviceIndex, image.Start, image.Bytes);
}

// Joins analyzer a to port 1 and analyzer b to port 2 of a network. Links are kept in both
// directions, and an analyzer has at most one, so earlier links of either end are taken out
// together with their far side. Joining an analyzer to itself or passing no network changes
// nothing.
void TSimRig::ConnectTwoPort(int a, int b, std::shared_ptr<const ISimTwoPort> net) {
  if (a == b || !net) return;
  std::lock_guard<std::mutex> lock(m_);
  ++readingGeneration_;
  const auto was = links_.find(a);
  const bool joined = was != links_.end() && was->second.other == b;
  for (int port : {a, b}) {
    auto it = links_.find(port);
    if (it != links_.end()) {
      links_.erase(it->second.other);
      links_.erase(it);
    }
  }
  links_[a] = Link{net, b, true};
  links_[b] = Link{net, a, false};
  if (joined) return;
  // Two analyzers joined anew counted their passes apart (a sweep stopped
  // midway closes a pass on one and not on the other): between passes
  // they start counting together, so that a listener is not left waiting
  // for a pass the other end has already made.
  Device* da = FindLocked(a);
  Device* db = FindLocked(b);
  const auto idle = [](const Device* d) { return d && d->held.empty() && d->pointsInPass == 0 && d->regPass != d->pass; };
  // The larger count is taken because a pass number that was already used must not come back:
  // points and radiation records are stored under it.
  if (idle(da) && idle(db)) da->pass = db->pass = std::max(da->pass, db->pass);
}

void TSimRig::DisconnectPort(int deviceIndex) {
  std::lock_guard<std::mutex> lock(m_);
  ++readingGeneration_;
  auto it = links_.find(deviceIndex);
  if (it == links_.end()) return;
  links_.erase(it->second.other);
  links_.erase(it);
}

void TSimRig::SetSpeed(TSimSpeed speed) {
  std::lock_guard<std::mutex> lock(m_);
  speed_ = speed;
}

TSimSpeed TSimRig::Speed() const {
  std::lock_guard<std::mutex> lock(m_);
  return speed_;
}

void TSimRig::SetNoise(double relative, uint64_t seed) {
  std::lock_guard<std::mutex> lock(m_);
  // A negative or non-finite level turns the noise off.
  noise_ = std::isfinite(relative) && relative > 0.0 ? relative : 0.0;
  seed_ = seed;
  for (auto& [index, d] : devices_) d->noise.Seed(seed + static_cast<uint64_t>(index) * 7919u);
}

void TSimRig::SetTemperatureReports(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    temperatureReports_ = on;
    const int64_t now = platform::MonotonicNs();
    for (auto& [index, d] : devices_) d->nextTemperatureNs = now + 1000000000;
  }
  cv_.notify_all();
}

void TSimRig::SetTemperature(int deviceIndex, double celsius) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->temperatureC = celsius;
}

void TSimRig::InjectTrigger(int deviceIndex) {
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (!d || !d->plugged || !d->armed) return;  // an edge while not armed is lost
    ++d->triggers;
    RunLocked(*d, platform::MonotonicNs());
  }
  cv_.notify_all();
}

void TSimRig::InjectTriggerAll() {
  // The indexes are collected first because InjectTrigger takes the mutex itself.
  std::vector<int> indexes;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [index, d] : devices_) indexes.push_back(index);
  }
  for (int i : indexes) InjectTrigger(i);
}

// Lets waiting commands go on against the current clock at once and wakes blocked reads, which
// would otherwise look again only at their next timeout.
void TSimRig::Poke() {
  {
    std::lock_guard<std::mutex> lock(m_);
    const int64_t now = platform::MonotonicNs();
    for (auto& [index, d] : devices_)
      if (d->measures && d->plugged) RunLocked(*d, now);
  }
  cv_.notify_all();
}

std::pair<TComplex, TComplex> TSimRig::Reading(int deviceIndex, double fMHz) const {
  std::lock_guard<std::mutex> lock(m_);
  const Device* d = FindLocked(deviceIndex);
  if (!d) return {};
  // -1 takes the other end's present state instead of that of a pass, and without a far point it
  // is assumed to be on the same frequency. The result is free of noise and does not touch the
  // cache.
  return MeasureLocked(*d, -1, PointPhysics{fMHz, d->lastLevelDbm, d->lastLowPower}, nullptr);
}

TSimAnalyzerState TSimRig::State(int deviceIndex) const {
  std::lock_guard<std::mutex> lock(m_);
  TSimAnalyzerState st;
  const Device* d = FindLocked(deviceIndex);
  if (!d) return st;
  st.Measuring = d->measures;
  st.Standby = d->standby;
  st.PowerSource = d->powerSource;
  st.SignalOn = d->signalOn;
  st.HeterodyneOn = d->heterOn;
  st.SyncRole = d->syncRole;
  st.StartCounter = d->startCounter;
  st.StartPending = d->startSet;
  st.Armed = d->armed;
  st.ArmedPerPoint = d->armedPerPoint;
  st.TriggerDelayCode = d->triggerDelayCode;
  st.ReferenceInput = d->refInput;
  st.ReferenceOutput = d->refOutput;
  for (int i = 0; i < 3; ++i) st.TriggerOut[i] = d->trigOut[i];
  st.IFBandwidthHz = d->ifbwHz;
  st.DelayCode = d->delayCode;
  st.RefPath = d->tune.RefPath;
  st.LastStimulusMHz = d->lastStimulusMHz;
  st.LastLevelDbm = d->lastLevelDbm;
  st.LastOffsetHz = d->lastOffsetHz;
  st.LastLowPower = d->lastLowPower;
  st.PointsMeasured = d->pointsMeasured;
  st.EndMarkers = d->endMarkers;
  st.InitCommands = d->initCommands;
  st.HeldCommands = d->held.size();
  st.PendingReplies = d->outbox.size();
  return st;
}

// Milliseconds since the rig was made, wrapped at 2048: after 5000 ms the counter shows 904. The
// second remainder keeps it in range for a time before the start as well. All analyzers of a rig
// share it, which is what lets them start together.
uint16_t TSimRig::CounterAt(int64_t now) const {
  const int64_t ms = (now - epochNs_) / 1000000;
  return static_cast<uint16_t>(((ms % 2048) + 2048) % 2048);
}

uint16_t TSimRig::SyncCounter() const {
  std::lock_guard<std::mutex> lock(m_);
  return CounterAt(platform::MonotonicNs());
}

void TSimRig::LoseSyncAfter(int deviceIndex, int64_t after) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->lostSyncAfter = after < 0 ? -1 : after;
}

void TSimRig::UnplugAfterPoints(int deviceIndex, int64_t points) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->unplugAfter = points < 0 ? -1 : points;
}

void TSimRig::SetMeasureStall(int deviceIndex, bool stalled) {
  {
    std::lock_guard<std::mutex> lock(m_);
    Device* d = FindLocked(deviceIndex);
    if (!d) return;
    d->measureStall = stalled;
    if (!stalled && d->measures) RunLocked(*d, platform::MonotonicNs());
  }
  cv_.notify_all();
}

// The same seed gives the same bytes. They are queued as scripted transfers, so a read gets them
// ahead of measured replies.
void TSimRig::QueueGarbage(int deviceIndex, size_t bytes, uint64_t seed) {
  TSimNoise gen(seed);
  std::vector<uint8_t> junk(bytes);
  for (uint8_t& b : junk) b = static_cast<uint8_t>(gen.Next() >> 56);
  QueueTransfer(deviceIndex, junk);
}

void TSimRig::SetBusOutOfSync(int deviceIndex, int count) {
  std::lock_guard<std::mutex> lock(m_);
  if (Device* d = FindLocked(deviceIndex)) d->busOutOfSync = std::max(0, count);
}

// The caller still has to notify cv_ and announce the removal once the lock is released.
void TSimRig::UnplugLocked(Device& d) {
  d.plugged = false;
  ++d.generation;
}

// Computes the receiver and reference waves of one point, without noise. A radiating analyzer sees
// the reflection of its network, its single test object or an open port; a silent one hears the
// analyzer at the other end. partnerRadiates is 1 or 0 when the pass decided it, and negative to
// look at the other end's present state.
std::pair<TComplex, TComplex> TSimRig::MeasureLocked(const Device& d, int partnerRadiates, const PointPhysics& own,
                                                     const PointPhysics* far) const {
  const double f = own.f;
  const TSimErrorModel::Terms t = d.errors.At(f, own.low);
  const auto link = links_.find(d.index);
  if (d.signalOn) {
    TComplex gamma(1.0, 0.0);  // an open port
    if (link != links_.end()) {
      std::array<TComplex, 4> s = link->second.net->S(f);
      // Reversing the four parameters exchanges the two ports, so the calculation below can treat
      // its own side as port 1.
      if (!link->second.port1) s = {s[3], s[2], s[1], s[0]};
      const Device* o = FindLocked(link->second.other);
      // The far port is loaded by the other analyzer's source match. Without an analyzer there it
      // counts as open and reflects everything.
      const TComplex load = o ? o->errors.At(f).SourceMatch : TComplex(1.0, 0.0);
      gamma = SimInputReflection(s, load);
    } else if (d.dut) {
      gamma = d.dut->Reflection(f);
    }
    // The level is in decibels and the wave is an amplitude, hence the division by 20: 0 dBm
    // leaves the incident term as it is and -20 dBm scales it by 0.1.
    const TComplex incident = t.Incident * std::pow(10.0, own.level / 20.0);
    return {SimRawReflection(t, gamma) * incident, incident};
  }
  // Not radiating: what arrives from the analyzer at the other end, or
  // the isolation floor.
  const TComplex floor = t.Incident * 1e-5;
  TComplex r = floor;
  if (link != links_.end()) {
    const Device* o = FindLocked(link->second.other);
    const bool radiates = partnerRadiates < 0 ? (o && o->plugged && o->running && o->measures && o->signalOn && !o->standby)
                                              : partnerRadiates > 0;
    if (o && radiates) {
      std::array<TComplex, 4> s = link->second.net->S(f);
      if (link->second.port1) s = {s[3], s[2], s[1], s[0]};  // the other end drives
      const PointPhysics other = far ? *far : PointPhysics{f, o->lastLevelDbm, o->lastLowPower};
      const TSimErrorModel::Terms src = o->errors.At(f, other.low);
      r = SimRawTransmission(src, t, s) * src.Incident * std::pow(10.0, other.level / 20.0);
      // The receiver hears the other end through its IF filter.
      const double offsetHz = (other.f * (1.0 + o->refError) - f * (1.0 + d.refError)) * 1e6;
      if (offsetHz != 0.0) {
        // An offset equal to the bandwidth gives a factor of 0.25, about 12 dB down, and twice the
        // bandwidth gives 48 dB. Without a bandwidth x is set so large that just the floor
        // remains.
        const double x = d.ifbwHz > 0.0 ? offsetHz / d.ifbwHz : 1e3;
        r = r * std::pow(10.0, -0.6 * x * x);
        // Written as a negated comparison so that a result that is not a number also falls back to
        // the floor.
        if (!(CAbs(r) >= CAbs(floor))) r = floor;
      }
    }
  }
  return {r, t.Incident * 1e-3};
}

void TSimRig::QueueReplyLocked(Device& d, const Packet& reply, int64_t readyNs) {
  d.outbox.push_back({reply, readyNs, GetU16(reply.data()) <= kSimMaxPointCode});
}

// Runs held commands in order until one cannot go on yet. That one stays at the front and is tried
// again on the next call, so this may be called whenever something a command could wait for has
// changed.
void TSimRig::RunLocked(Device& d, int64_t now) {
  if (d.inRun) return;  // the outer call goes on with what this one would do
  d.inRun = true;
  while (!d.held.empty()) {
    // The command is removed only after the step, because StepLocked works on a reference into the
    // queue. The inRun flag keeps a nested call from popping it meanwhile.
    if (!StepLocked(d, d.held.front(), now)) break;
    d.held.pop_front();
  }
  d.inRun = false;
}

// Returns the other end of the link only if it takes part in measurements. Null tells a listener
// not to wait, and it then reads the isolation floor.
const TSimRig::Device* TSimRig::PartnerLocked(const Device& d) const {
  const auto link = links_.find(d.index);
  if (link == links_.end()) return nullptr;
  const Device* o = FindLocked(link->second.other);
  if (!o || !o->plugged || !o->running || !o->measures || o->standby) return nullptr;
  // An analyzer the program never initialised nor swept is not one of its
  // ports: nobody waits for it.
  if (o->initCommands == 0 && o->regPass < 0) return nullptr;
  return o;
}

void TSimRig::AlignPassesLocked(Device& d) {
  // The program tells every analyzer its start role right before it sends
  // them the lists of one sweep: the two ends of a two-port count that
  // sweep as the same pass. Their counts drift apart otherwise, for good,
  // whenever a resynchronisation drops a list that one end had already
  // run and the other had not received yet; a listener would then pair
  // its points with another sweep of the other end, or wait for a list
  // that end already ran.
  const auto link = links_.find(d.index);
  if (link == links_.end()) return;
  Device* o = FindLocked(link->second.other);
  const auto idle = [](const Device* x) { return x->held.empty() && x->pointsInPass == 0 && x->regPass != x->pass; };
  if (!o || !idle(&d) || !idle(o)) return;
  d.pass = o->pass = std::max(d.pass, o->pass);
}

void TSimRig::ClosePassLocked(Device& d) {
  // A pass without a register block or a point has not begun, so closing it would only push the
  // count ahead of the other end.
  if (d.pointsInPass == 0 && d.regPass != d.pass) return;
  d.radiatedInPass[d.pass] = d.signalOn;
  while (d.radiatedInPass.size() > 16) d.radiatedInPass.erase(d.radiatedInPass.begin());
  ++d.pass;
  d.pointsInPass = 0;
}

// Executes one command, or returns false to leave it in the queue. The tests that can return false
// all come before a trigger is used up or a reading is queued, so trying the same command again
// has no double effect.
bool TSimRig::StepLocked(Device& d, const Packet& cmd, int64_t now) {
  const uint8_t* c = cmd.data();
  const uint16_t code = GetU16(c);
  const bool realistic = speed_ == TSimSpeed::Realistic;
  const bool stw = d.row >= 4;
  if (code <= kSimMaxPointCode || code == kSimCmdEnd) {
    const bool end = code == kSimCmdEnd;
    if (d.measureStall) return false;
    if (d.syncRole == 2 && (!d.startSet || now < d.startAtNs)) return false;
    int partnerRadiates = 0;
    const PointPhysics* far = nullptr;  // what the other end transmits at this point
    if (!end && !d.signalOn) {
      // Listening: whether the other end radiates in this pass.
      if (const Device* o = PartnerLocked(d)) {
        // Both ends get one list per pass; a list one of them lost to a
        // resynchronisation would shift the count for good, so the
        // listener follows the other end: it cannot be a pass ahead of an
        // analyzer that has not finished the previous one, nor behind one
        // that already started a later list.
        if (o->pass < d.pass || (o->regPass == o->pass && o->pass > d.pass)) {
          d.pass = o->pass;
          d.regPass = d.pass;
        }
        if (o->regPass < d.pass) return false;  // it has not been told yet
        if (o->regPass == d.pass) {
          partnerRadiates = o->signalOn ? 1 : 0;
        } else {
          // The other end has already closed this pass, so its record says who radiated. Only the
          // last 16 passes are kept, and one that has dropped out counts as silent.
          auto it = o->radiatedInPass.find(d.pass);
          partnerRadiates = it != o->radiatedInPass.end() && it->second ? 1 : 0;
        }
        if (partnerRadiates > 0) {
          // What the other end transmits at this point of this pass; the
          // point waits until the other end has got there (unless it has
          // moved on, or stalls).
          const uint32_t index = DecodePointIndex(c);
          const bool known = index < o->ran.size() && o->ran[index].pass >= 0;
          if (known && o->ran[index].pass == d.pass) {
            far = &o->ran[index].p;
          } else if (o->pass <= d.pass && !o->measureStall) {
            d.waitingPartner = true;
            return false;
          } else if (known) {
            far = &o->ran[index].p;
          }
        }
      }
    }
    // A synchronised start happens when the counter got there, however
    // late this call looks at it.
    int64_t start = d.syncRole == 2 ? std::max(d.busyUntilNs, d.startAtNs) : std::max(now, d.busyUntilNs);
    // Armed per sweep, one trigger releases the whole list and disarms at its first point. Armed
    // per point, each point uses up one trigger, and edges that come early are counted and used
    // later.
    if (d.armed) {
      if (end && d.armedPerPoint) {
        d.armed = false;  // the end marker closes a list armed per point
      } else {
        if (d.triggers == 0) return false;
        --d.triggers;
        if (!d.armedPerPoint) d.armed = false;
        // The delay code counts in steps of 100 ns, so 50 delays the point by 5 microseconds. A
        // negative code adds nothing.
        if (realistic) start += static_cast<int64_t>(std::max<int32_t>(d.triggerDelayCode, 0)) * 100;
      }
    }
    if (end && d.syncRole == 2) d.startSet = false;  // one start per list
    if (d.standby) return true;                     // idle: taken, not measured
    if (end) {
      ++d.endMarkers;
      ClosePassLocked(d);
      d.pass = std::max(d.pass, d.regPass + 1);
      Packet r{};
      PutU16(r.data(), kSimCmdEnd);
      // The end marker must not be due before the last point of the list has finished.
      QueueReplyLocked(d, r, realistic ? std::max(start, d.busyUntilNs) : now);
      return true;
    }
    PointPhysics own;
    own.f = DecodePointFrequency(d.row, c, d.tune);
    own.level = d.level.PointLevel(d.row, c, own.f);
    // Each family signals low power in its own way: row 0 in the timing command, rows 1 and 3 in
    // the band byte, rows 4 and 5 through the level itself, where -8 dBm is low and -7.5 is not.
    own.low = (d.row == 0 && d.lowTiming) || ((d.row == 1 || d.row == 3) && c[22] == kLowPowerBandByte) ||
              ((d.row == 4 || d.row == 5) && own.level < kLowPowerLevel);
    const double f = own.f;
    d.lastStimulusMHz = f;
    d.lastLevelDbm = own.level;
    d.lastLowPower = own.low;
    if (const auto link = links_.find(d.index); link != links_.end()) {
      const uint32_t index = DecodePointIndex(c);
      if (index < kMaxPairedPoints) {
        if (d.ran.size() <= index) d.ran.resize(index + 1);
        // Recorded before the other end is run below, since a listener waiting there looks up
        // exactly this entry.
        d.ran[index] = {d.pass, own};
      }
      // A listener at the other end may be waiting for this point.
      Device* o = FindLocked(link->second.other);
      if (o && o->waitingPartner && o->measures) {
        // Cleared before the call, because the listener may run on to its next point and set it
        // again.
        o->waitingPartner = false;
        RunLocked(*o, now);
      }
    }
    uint64_t key;
    // The key is the bit pattern of the frequency mixed with the mode, so that listening and
    // radiating at one frequency keep separate entries. Two inputs may still fall on one key,
    // which is why the entry's contents are compared in full before use.
    std::memcpy(&key, &f, sizeof key);
    const int mode = d.signalOn ? 2 : partnerRadiates;  // reflection, or what the listener hears
    key = (key ^ static_cast<uint64_t>(mode + 2) * 0x9E3779B97F4A7C15ull);
    const double farF = far ? far->f : -1.0;
    const double farLevel = far ? far->level : 0.0;
    const bool farLow = far && far->low;
    TComplex rcv, ref;
    Device::ReadingHint* hint = nullptr;
    if (const uint32_t index = DecodePointIndex(c); index < kMaxPairedPoints && mode >= 0 && mode <= 2) {
      std::vector<Device::ReadingHint>& hints = d.readingHints[static_cast<size_t>(mode)];
      if (hints.size() <= index) hints.resize(index + 1);
      hint = &hints[index];
    }
    Device::Cached* entry = nullptr;
    if (hint && hint->entry && hint->key == key && hint->epoch == d.readingsEpoch) {
      entry = hint->entry;
    } else if (auto found = d.readings.find(key); found != d.readings.end()) {
      entry = &found->second;
      if (hint) *hint = {key, d.readingsEpoch, entry};
    }
    // Exact comparison of the doubles works here because a repeated sweep decodes the same packet
    // bytes to the same values. Any difference only costs a new calculation.
    if (entry && entry->f == f && entry->partner == mode && entry->generation == readingGeneration_ &&
        entry->level == own.level && entry->low == own.low && entry->farF == farF && entry->farLevel == farLevel &&
        entry->farLow == farLow) {
      rcv = entry->rcv;
      ref = entry->ref;
    } else {
      std::tie(rcv, ref) = MeasureLocked(d, partnerRadiates, own, far);
      if (d.readings.size() >= 65536) {
        d.readings.clear();
        // Clearing the table destroys the entries the hints point to. The new epoch makes those
        // hints invalid before one can be followed.
        ++d.readingsEpoch;
      }
      // The address may be kept in the hint because an unordered_map does not move its elements
      // when it grows.
      Device::Cached& made = d.readings[key];
      made = {f, mode, readingGeneration_, own.level, own.low, farF, farLevel, farLow, rcv, ref};
      if (hint) *hint = {key, d.readingsEpoch, &made};
    }
    if (far) {
      const auto link = links_.find(d.index);
      if (const Device* o = link != links_.end() ? FindLocked(link->second.other) : nullptr)
        d.lastOffsetHz = (far->f * (1.0 + o->refError) - f * (1.0 + d.refError)) * 1e6;
    }
    ++d.pointsInPass;
    // Noise is added after the cache, so the stored reading stays clean and repeated points still
    // scatter.
    if (noise_ > 0.0) {
      // sigma relative to the incident wave (the listener's own reference
      // reading is its leakage, a thousandth of it).
      const double sigma = noise_ * CAbs(ref) * (d.signalOn ? 1.0 : 1e3);
      rcv += TComplex(d.noise.Normal(), d.noise.Normal()) * sigma;
    }
    Packet r{};
    PutU16(r.data(), code);
    // Row 2 starts its payload at byte 2, where the other rows return the quotient of the point
    // index.
    if (d.row != 2) PutU16(r.data() + 2, GetU16(c + 30));
    SimPutFloat(r.data() + d.At(4), static_cast<float>(rcv.re));
    SimPutFloat(r.data() + d.At(8), static_cast<float>(rcv.im));
    SimPutFloat(r.data() + d.At(12), static_cast<float>(ref.re));
    SimPutFloat(r.data() + d.At(16), static_cast<float>(ref.im));
    if (d.lostSyncAfter == 0) {
      PutU16(r.data() + d.At(20), 0xFFFF);
      d.lostSyncAfter = -1;
    } else if (d.lostSyncAfter > 0) {
      --d.lostSyncAfter;
    }
    ++d.pointsMeasured;
    int64_t ready = now;
    if (realistic) {
      const double ifPeriodNs = d.ifbwHz > 0.0 ? 1e9 / d.ifbwHz : 0.0;
      // Settling in steps of 5 microseconds, one period of the IF bandwidth and a fixed 20
      // microseconds. Delay code 10 at 10 kHz gives 50 + 100 + 20 = 170 microseconds. The period
      // is capped at 10 seconds, which keeps the conversion to an integer in range for tiny
      // bandwidths.
      const int64_t duration = static_cast<int64_t>(d.delayCode) * 5000 +
                               static_cast<int64_t>(std::min(ifPeriodNs, 1e10)) + 20000;
      d.busyUntilNs = start + duration;
      ready = d.busyUntilNs;
    }
    QueueReplyLocked(d, r, ready);
    return true;
  }
  switch (code) {
    case kSimCmdInit:
      ++d.initCommands;
      // A fresh start pairs with the pass the other end is in, unless a
      // start role written after this command was sent has paired the next
      // list already: the other end may have run that list meanwhile, and
      // a listener moved past it would wait for a pass that never comes.
      d.pointsInPass = 0;
      if (const Device* o = PartnerLocked(d); o && !d.rolePaired)
        d.pass = o->pass + (o->pointsInPass > 0 || o->regPass == o->pass ? 1 : 0);
      // No list has begun since the init command. The count of init commands still lets
      // PartnerLocked see this analyzer as a participant.
      d.regPass = -1;
      d.tune = TSimTuneState{};
      d.delayCode = 0;
      d.armed = false;
      d.triggers = 0;
      break;
    case kSimCmdRegisters:
      // The register block opens the pass: from here a listener at the other end takes signalOn as
      // the answer for this pass instead of waiting.
      d.regPass = d.pass;
      d.rolePaired = false;
      // Rows 0 to 3 carry both switches in the last two bytes. From row 4 on, a block addresses
      // one synthesizer through its selector, and bit 25 of the following word powers it down, so
      // the other synthesizer keeps its state.
      if (!stw) {
        d.signalOn = c[30] == 1;
        d.heterOn = c[31] == 1;
      } else {
        const bool down = (SimGet32(c + 4) >> 25) & 1;
        const uint16_t selector = GetU16(c + 2);
        if (selector == 1) d.signalOn = !down;
        else if (selector == 2) d.heterOn = !down;
      }
      if (auto link = links_.find(d.index); link != links_.end()) {
        // A listener at the other end may be waiting for this.
        if (Device* o = FindLocked(link->second.other); o && o->measures) RunLocked(*o, now);
      }
      break;
    case kSimCmdTiming:
      d.delayCode = GetU16(c + 2);
      d.ifbwHz = DecodeIFBandwidth(GetU16(c + 4));
      d.lowTiming = GetU16(c + kTimingExtraAt) == 1;
      break;
    case kSimCmdAux:
      ApplyAuxBlock(d.row, c, d.tune);
      break;
    case kSimCmdTriggerSetup:
      d.armed = true;
      d.triggers = 0;
      // Rows below 5 know only a trigger per sweep without delay, so whatever their packets hold
      // in these bytes is not used.
      d.armedPerPoint = d.row >= 5 && c[2] != 0;
      d.triggerDelayCode = d.row >= 5 ? static_cast<int32_t>(SimGet32(c + 6)) : 0;
      break;
    case kSimCmdReference:
      d.refInput = c[2];
      d.refOutput = c[3];
      break;
    case kSimCmdTriggerOut:
      for (int i = 0; i < 3; ++i) d.trigOut[i] = c[2 + i];
      break;
    case kSimCmdBusSync: {
      Packet r{};
      PutU16(r.data(), kSimReplyBusSync);
      r[d.At(4)] = d.busOutOfSync > 0 ? 1 : 0;
      if (d.busOutOfSync > 0) --d.busOutOfSync;
      QueueReplyLocked(d, r, realistic ? std::max(now, d.busyUntilNs) : now);
      break;
    }
    default:
      break;  // anything else is not the measurement's business
  }
  return true;
}

// Tells a blocked read whether time alone can bring something to deliver. A list that waits for a
// trigger does not count, as InjectTrigger wakes the reader.
bool TSimRig::TimedWorkLocked(const Device& d) const {
  return temperatureReports_ || !d.outbox.empty() || (d.startSet && d.syncRole == 2 && !d.held.empty());
}

// Fills the buffer with whole packets: a temperature report first if one is due, then replies in
// order up to the first that is not due yet. The unplug flag is set when the point that was to be
// the last has been copied.
size_t TSimRig::TakeRepliesLocked(Device& d, uint8_t* out, size_t size, int64_t now, bool& unplug) {
  size_t n = 0;
  if (temperatureReports_ && now >= d.nextTemperatureNs && size >= kSimPacketSize) {
    Packet r{};
    PutU16(r.data(), kSimReplyTemperature);
    // The temperature is sent in quarter degrees, whole degrees in one byte and the quarters in
    // the top two bits of the next. 35.25 is 141 quarters, giving 35 and 0x40; -0.25 gives -1 and
    // 0xC0, which is -1 + 0.75. The clamp keeps the whole degrees within a signed byte.
    const double q = std::clamp(std::floor(d.temperatureC * 4.0 + 0.5), -512.0, 511.0);
    const int quarters = static_cast<int>(q);
    r[d.At(4)] = static_cast<uint8_t>(static_cast<int8_t>(quarters >> 2));
    r[d.At(5)] = static_cast<uint8_t>((quarters & 3) << 6);
    std::memcpy(out, r.data(), kSimPacketSize);
    n += kSimPacketSize;
    d.nextTemperatureNs += 1000000000;
    // After a long gap the schedule starts afresh, so missed reports are not sent in a burst.
    if (d.nextTemperatureNs <= now) d.nextTemperatureNs = now + 1000000000;
  }
  while (!d.outbox.empty() && n + kSimPacketSize <= size && d.outbox.front().readyNs <= now) {
    const Device::Outgoing& o = d.outbox.front();
    std::memcpy(out + n, o.p.data(), kSimPacketSize);
    n += kSimPacketSize;
    // Copied before the pop, because the reference into the queue ends with it.
    const bool point = o.point;
    d.outbox.pop_front();
    if (point && d.unplugAfter >= 0) {
      // A setting of 3 unplugs after the third delivered point; 0 and 1 both do so after the
      // first.
      if (--d.unplugAfter <= 0) {
        d.unplugAfter = -1;
        unplug = true;
        break;
      }
    }
  }
  return n;
}

// One rig serves as both the driver and the source of present devices, so the hardware IDs listed
// and the devices that can be opened come from the same state.
void InstallSimulator(std::shared_ptr<TSimRig> rig) {
  platform::SetUsbDriver(rig);
  platform::SetDevicePresenceSource(rig);
}

}  // namespace ovra::usbsim
