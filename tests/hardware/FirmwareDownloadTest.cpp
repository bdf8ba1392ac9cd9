// The USB driver functions and the firmware download against the simulated
// analyzers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "hardware/UsbFunctions.h"
#include "platform/Resources.h"
#include "platform/usbsim/SimFirmware.h"

namespace {

using ovra::usbsim::BuildSimFirmware;
using ovra::usbsim::SimFirmwareText;
using ovra::usbsim::TSimVendorCall;

class FirmwareDownloadTest : public ovra::test::SimRigTest {
 protected:
  // The names are unregistered while texts_ still exists, because the registrations were made with
  // pointers into those strings.
  void TearDown() override {
    for (const std::string& name : registered_) ovra::platform::UnregisterResource(name);
    ovra::test::SimRigTest::TearDown();
  }
  // Registers a test resource (kept alive by the fixture).
  void Register(const std::string& name, const std::string& text) {
    // Each text has its own heap string, so its bytes stay in place when the vector grows. A short
    // string held directly in the vector could keep its characters inside the object and move with
    // it, leaving the registered pointer dangling.
    texts_.push_back(std::make_unique<std::string>(text));
    ovra::platform::RegisterResource(name, reinterpret_cast<const uint8_t*>(texts_.back()->data()),
                                     texts_.back()->size());
    registered_.push_back(name);
  }
  // Plugs in an analyzer that still waits for firmware and opens it by its name, such as "Ezusb-0"
  // for index 0. The caller has to close the handle.
  UsbHandle OpenBoot(int index, int row) {
    rig_->AddAnalyzer(index, row, /*boot*/ true, 0);
    UsbHandle h = kInvalidUsbHandle;
    EXPECT_TRUE(OpenUsbDevice(h, "Ezusb-" + std::to_string(index)));
    return h;
  }
  // Keeps only the calls with request 8, which carry the firmware pieces, so other vendor requests
  // do not disturb the counts.
  std::vector<TSimVendorCall> Pieces(int index) {
    std::vector<TSimVendorCall> pieces;
    for (const auto& c : rig_->TakeVendorCalls(index))
      if (c.Request == 8) pieces.push_back(c);
    return pieces;
  }

  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::string> registered_;
};

// 14496 bytes make 14 full pieces of 1024 (14336 bytes) and a last one of 160. Value carries the
// offset of the piece in the image and Index repeats its length.
TEST_F(FirmwareDownloadTest, ImageGoesOutInPiecesOfAtMost1024BytesAndTheAnalyzerStarts) {
  Register("TestFwArvel", SimFirmwareText(BuildSimFirmware("DSPFirmwareArvel", 14496)));
  UsbHandle h = OpenBoot(0, 0);
  EXPECT_TRUE(DownloadDspFirmware(h, "TestFwArvel"));
  const auto pieces = Pieces(0);
  ASSERT_EQ(pieces.size(), 15u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].Value, i * 1024);
    EXPECT_EQ(pieces[i].Index, i < 14 ? 1024 : 160);
    EXPECT_EQ(pieces[i].Length, pieces[i].Index);
    EXPECT_EQ(pieces[i].Direction, 0);
    EXPECT_TRUE(pieces[i].Succeeded);
  }
  EXPECT_TRUE(rig_->Running(0));
  EXPECT_EQ(rig_->FirmwareStarts(0), 1);
  CloseUsbDevice(h);
}

// A size that is an exact multiple of 1024 must not end in an extra empty piece, and one byte more
// needs a second piece of length 1. The largest image, 65536 bytes, takes 64 pieces; its last
// offset is 63 * 1024 = 64512, which still fits the 16-bit Value.
TEST_F(FirmwareDownloadTest, PieceCountsAtTheBoundary) {
  const struct {
    size_t size;
    std::vector<uint16_t> lengths;
  } cases[] = {{1024, {1024}}, {1025, {1024, 1}}, {2048, {1024, 1024}}, {65536, std::vector<uint16_t>(64, 1024)}};
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "TestFwSize" + std::to_string(c.size);
    Register(name, SimFirmwareText(BuildSimFirmware("DSPFirmwareArvel", c.size)));
    UsbHandle h = OpenBoot(index, 0);
    EXPECT_TRUE(DownloadDspFirmware(h, name));
    const auto pieces = Pieces(index);
    ASSERT_EQ(pieces.size(), c.lengths.size()) << c.size;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].Index, c.lengths[i]);
      EXPECT_EQ(pieces[i].Value, static_cast<uint16_t>(i * 1024));
    }
    EXPECT_TRUE(rig_->Running(index)) << c.size;
    CloseUsbDevice(h);
    // The next case needs another analyzer, since this one is now running and no longer waits for
    // firmware.
    ++index;
  }
}

// The download stops at the first error and does not retry or go on: 3 of the 15 pieces are
// attempted, and the analyzer stays out of the running state.
TEST_F(FirmwareDownloadTest, FailedPieceEndsTheDownload) {
  Register("TestFwFail", SimFirmwareText(BuildSimFirmware("DSPFirmwareArvel", 14496)));
  UsbHandle h = OpenBoot(0, 0);
  rig_->FailVendorRequest(0, 8, 2);  // the third piece fails
  EXPECT_FALSE(DownloadDspFirmware(h, "TestFwFail"));
  const auto pieces = Pieces(0);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[1].Succeeded);
  EXPECT_FALSE(pieces[2].Succeeded);
  EXPECT_FALSE(rig_->Running(0));
  CloseUsbDevice(h);
}

// The text is converted completely before the first piece goes out. "TestFwWord" begins with a
// valid line and still sends nothing, so a bad resource cannot leave an analyzer with half an
// image. The limit is 65536 bytes, hence the 65537 lines.
TEST_F(FirmwareDownloadTest, UnusableResourcesSendNothingAndFail) {
  std::string tooBig;
  for (int i = 0; i < 65537; ++i) tooBig += "0x00\r\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"TestFwEmpty", ""},
      {"TestFwBreaks", "\r\n\r\n"},
      {"TestFwWord", "0x12\r\nhello\r\n0x13\r\n"},
      {"TestFwNoPrefix", "0x12\r\n12\r\n"},
      {"TestFwBadDigit", "0x1G\r\n"},
      {"TestFwLong", "0x123\r\n"},
      {"TestFwTooBig", tooBig},
  };
  UsbHandle h = OpenBoot(0, 0);
  for (const auto& c : cases) {
    if (!c.text.empty()) Register(c.name, c.text);
    EXPECT_FALSE(DownloadDspFirmware(h, c.name)) << c.name;
    EXPECT_TRUE(Pieces(0).empty()) << c.name;
  }
  EXPECT_FALSE(DownloadDspFirmware(h, "NoSuchFirmware"));
  EXPECT_TRUE(Pieces(0).empty());
  CloseUsbDevice(h);
}

// The text mixes line ends (CR LF, a lone LF and a doubled CR), an upper-case 0X prefix and blanks
// around a value. None of these may add a byte or drop one, so exactly four bytes come out.
TEST_F(FirmwareDownloadTest, LinesAcceptOneOrTwoDigitsInEitherCase) {
  Register("TestFwLines", "0x1\r\n0xab\n0XFF\r\r\n 0x0A \r\n");
  std::vector<uint8_t> image;
  ASSERT_TRUE(LoadDspFirmware("TestFwLines", image));
  EXPECT_EQ(image, (std::vector<uint8_t>{0x01, 0xAB, 0xFF, 0x0A}));
}

// The image is checked directly first, because that check gives a reason when it fails, while a
// download only shows that the analyzer did not start. A renamed or mismatched resource is thus
// reported with its row.
TEST_F(FirmwareDownloadTest, EveryModelsEmbeddedImageIsAcceptedByItsAnalyzer) {
  for (int row = 0; row < 10; ++row) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(LoadDspFirmware(Device->GetFirmwareName(row), image)) << row;
    std::string why;
    EXPECT_TRUE(ovra::usbsim::CheckSimFirmware(image, ovra::usbsim::SimModelIdentity(row).FirmwareName, why))
        << row << ": " << why;
    UsbHandle h = OpenBoot(row, row);
    EXPECT_TRUE(DownloadDspFirmware(h, Device->GetFirmwareName(row)));
    EXPECT_TRUE(rig_->Running(row)) << row;
    CloseUsbDevice(h);
  }
  std::vector<uint8_t> arvel;
  ASSERT_TRUE(LoadDspFirmware("dspfirmwarearvel", arvel));  // names ignore case
  EXPECT_EQ(arvel.size(), 14496u);
}

// The result of the download tells only that the pieces were transferred. Whether the firmware
// suits the model is decided by the analyzer, so a caller has to look for the running state as
// well.
TEST_F(FirmwareDownloadTest, AnotherModelsImageLeavesTheAnalyzerInBootState) {
  UsbHandle h = OpenBoot(0, 0);
  EXPECT_TRUE(DownloadDspFirmware(h, "DSPFirmwareEstrel"));  // every piece went out
  EXPECT_FALSE(rig_->Running(0));
  EXPECT_NE(rig_->FirmwareError(0), "");
  CloseUsbDevice(h);
}

TEST_F(FirmwareDownloadTest, DriverFunctionsReportFailureWithoutSideEffects) {
  // A value that is not the invalid handle shows that a failed open overwrites it, so a stale
  // handle cannot be used by mistake.
  UsbHandle h = 123;
  EXPECT_FALSE(OpenUsbDevice(h, "Ezusb-5"));
  EXPECT_EQ(h, kInvalidUsbHandle);
  rig_->AddAnalyzer(5, 9, false, 77);
  ASSERT_TRUE(OpenUsbDevice(h, "Ezusb-5"));
  uint16_t vid = 0, pid = 0, rev = 0;
  ASSERT_TRUE(GetUsbDeviceIds(h, vid, pid, rev));
  EXPECT_EQ(vid, Device->GetRunVid(9));
  EXPECT_EQ(pid, Device->GetRunPid(9));
  EXPECT_EQ(rev, Device->GetRunRev(9));
  EXPECT_TRUE(UsbDriverVersion(h));
  rig_->SetDescriptorFails(5, true);
  // The value 7 in all three variables shows that a failed descriptor read leaves the outputs as
  // they were.
  vid = pid = rev = 7;
  EXPECT_FALSE(GetUsbDeviceIds(h, vid, pid, rev));
  EXPECT_EQ(vid, 7);
  EXPECT_EQ(pid, 7);
  EXPECT_EQ(rev, 7);
  // Driver version 0.0.9 is refused and 0.1.0 accepted, so the middle number has to count for more
  // than the last one.
  rig_->SetDriverVersion(5, 0, 0, 9);
  EXPECT_FALSE(UsbDriverVersion(h));
  rig_->SetDriverVersion(5, 0, 1, 0);
  EXPECT_TRUE(UsbDriverVersion(h));
  uint8_t memory[9] = {};
  size_t count = 0;
  // The count receives the number of bytes really transferred, and byte 5 returns the 77 given to
  // AddAnalyzer above.
  EXPECT_TRUE(UsbVendorRequest(h, 3, 0, &count, 9, memory, kDirDeviceToHost, 0));
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(memory[0], 0x55);
  EXPECT_EQ(memory[5], 77);
  EXPECT_FALSE(UsbVendorRequest(h, 99, 0, &count, 0, nullptr, kDirHostToDevice, 0));
  CloseUsbDevice(h);
  // Closing also resets the caller's variable, so a later call with it fails, as the pipe reset
  // shows.
  EXPECT_EQ(h, kInvalidUsbHandle);
  EXPECT_FALSE(UsbResetPipe(h, 0));
}

}  // namespace
