// Decoding and temperature compensation of module data against the numpy
// transcription of tools/ref/gen_ecal_refs.py, read through the module
// object from a simulated module holding the same bytes.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/ECalTestSupport.h"

namespace {

using namespace ovra::usbsim;
using Bytes = std::vector<uint8_t>;

// One case of the reference file: tc is the temperature of the characterization, t that of the
// module, and count the number of compensation coefficients in each of mag and pha.
struct RefCase {
  int block = 0, points = 0, count = 0;
  double start = 0, stop = 0, tc = 0, t = 0, termoStart = 0, termoStop = 0;
  Bytes data, mag, pha;
  std::vector<TComplex> decoded, compensated;
};

// Turns each pair of digits into a byte, so "0aff" gives 10 and 255; an odd last digit is dropped.
Bytes Hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

std::vector<TComplex> Values(std::istringstream& in) {
  std::vector<TComplex> v;
  double re, im;
  while (in >> re >> im) v.emplace_back(re, im);
  return v;
}

// A "case" line opens a new entry and the lines after it fill the last one, so their order in the
// file matters. A file that cannot be opened gives no cases, which the count of 12 in the test
// catches.
std::vector<RefCase> LoadCases() {
  std::ifstream file(std::string(OVRA_TEST_DATA_DIR) + "/calibration/ecal_refs.txt");
  std::vector<RefCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "case") {
      RefCase c;
      in >> c.block >> c.points >> c.start >> c.stop >> c.tc >> c.t >> c.termoStart >> c.termoStop >> c.count;
      cases.push_back(c);
    } else if (cases.empty()) {
      continue;
    } else if (key == "block" || key == "mag" || key == "pha") {
      std::string hex;
      in >> hex;
      (key == "block" ? cases.back().data : key == "mag" ? cases.back().mag : cases.back().pha) = Hex(hex);
    } else if (key == "decoded") {
      cases.back().decoded = Values(in);
    } else if (key == "compensated") {
      cases.back().compensated = Values(in);
    }
  }
  return cases;
}

// The tolerance is relative to the reference; the floor of 1e-300 keeps it above zero when the
// reference is 0.
bool Close(TComplex a, TComplex b) { return CAbs(a - b) <= 1e-12 * std::max(CAbs(b), 1e-300); }

class ECalRefsTest : public ecaltest::ECalBench {};

TEST_F(ECalRefsTest, DecodeAndCompensationMatchTheNumpyTranscription) {
  const std::vector<RefCase> cases = LoadCases();
  ASSERT_EQ(cases.size(), 12u);
  for (const RefCase& c : cases) {
    SCOPED_TRACE("block " + std::to_string(c.block) + " N " + std::to_string(c.points));
    ASSERT_EQ(c.data.size(), 6u * c.points + 4);
    ASSERT_EQ(c.decoded.size(), size_t(c.points));
    ASSERT_EQ(c.compensated.size(), size_t(c.points));
    TSimECalSpec spec;
    spec.Type = 1;
    spec.Factory.Points = c.points;
    spec.Factory.StartHz = c.start;
    spec.Factory.StopHz = c.stop;
    spec.Factory.TemperatureC = c.tc;
    spec.Termo.StartHz = c.termoStart;
    spec.Termo.StopHz = c.termoStop;
    spec.Termo.Count = c.count;
    auto module = Plug(spec);
    // Takes the bytes by value, so that sealing works on a copy and not on the const case data.
    auto seal = [&](uint32_t at, Bytes b) {
      SimECalSeal(b);
      module->WriteMemory(at, b);
    };
    // Blocks lie 6 * points + 8 bytes apart: with 11 points that is 74, so block 2 starts at 430 +
    // 148 = 578.
    seal(128 + 302 + c.block * (6 * c.points + 8), c.data);
    // Each block holds magnitude, then phase, each taking 2 * count + 8 bytes: with a count of 5
    // the phase starts 18 bytes on and the next block 36.
    const uint32_t coef = 400000 + 80 + c.block * (4 * c.count + 16);
    seal(coef, c.mag);
    seal(coef + 2 * c.count + 8, c.pha);
    module->SetTemperature(c.t);
    TECal ecal;
    ecal.CheckDevice();
    ASSERT_TRUE(ecal.IsConnected());
    TCharHeader h;
    ASSERT_TRUE(ecal.ReadSelectedCharHeader(h));
    std::vector<double> f;
    ecal.BuildCharFrequencies(h, f);
    std::vector<TComplex> v;
    // Compensation is on by default, so it is switched off first to compare the plain decoding.
    // The result is then 1, and 0 once compensation is applied.
    ecal.SetTermocompensation(false);
    ASSERT_EQ(ecal.ReadStandardData(c.block, f, c.tc, v), 1);
    for (int i = 0; i < c.points; ++i) EXPECT_TRUE(Close(v[i], c.decoded[i])) << i;
    ecal.SetTermocompensation(true);
    ASSERT_EQ(ecal.ReadStandardData(c.block, f, c.tc, v), 0);
    for (int i = 0; i < c.points; ++i) EXPECT_TRUE(Close(v[i], c.compensated[i])) << i;
    // Each case has its own module and object, so this pair is taken down before the next is
    // plugged in.
    ecal.Transport->Close();
    module->Unplug();
  }
}

}  // namespace
