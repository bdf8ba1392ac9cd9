// The simulated analyzer reads the program's command packets the way the
// analyzer's firmware does: every point command the engine's packers build
// from the synthesizer classes' fields decodes to the frequency the
// synthesizer class says those fields produce.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/CmdPackets.h"
#include "hardware/SynthStw.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/usbsim/SimPackets.h"

namespace {

using ovra::usbsim::ApplyAuxBlock;
using ovra::usbsim::DecodeIFBandwidth;
using ovra::usbsim::DecodePointFrequency;
using ovra::usbsim::DecodePointIndex;
using ovra::usbsim::TSimTuneState;

// Frequencies spread logarithmically over [lo, hi] (both ends included).
std::vector<double> Spread(double lo, double hi, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1)));
  return out;
}

CmdPackets::TStwPointWords Words(const TStwRegMap& m) { return {m[0], m[1], m[2]}; }

TEST(SimPackets, RffcPointsDecodeToTheSynthesizedFrequency) {
  TSynthJasso jasso;
  TSynthKelmo kelmo;
  TRffcRegMap sig{}, het{};
  int checked = 0;
  for (double f : Spread(std::max(jasso.MinFrequency, 1.0), jasso.MaxFrequency, 23)) {
    TRffcFields s;
    if (!jasso.TuneSignal(f, 0.0, s)) continue;
    jasso.GetSignalRegMap(sig);
    jasso.GetHeterRegMap(2, het);
    TCmdRequest c = CmdPackets::MakeCommand(0);
    CmdPackets::PackRffcPoint(c, sig, s, het, TRffcFields{}, 0);
    EXPECT_NEAR(DecodePointFrequency(0, c.Bytes.data(), {}), jasso.RegsToFrequency(s), 1e-9) << f;
    ++checked;
  }
  for (int kind : {1, 3}) {
    for (double f : Spread(std::max(kelmo.MinFrequency, 1.0), kelmo.MaxFrequency, 31)) {
      TRffcFields s;
      if (!kelmo.TuneSignal(f, 0.0, s)) continue;
      kelmo.GetSignalRegMap(sig);
      kelmo.GetHeterRegMap(het);
      TCmdRequest c = CmdPackets::MakeCommand(0);
      CmdPackets::PackRffcPoint(c, sig, s, het, TRffcFields{}, static_cast<uint8_t>(s.BandCode & 0xFF));
      EXPECT_NEAR(DecodePointFrequency(kind, c.Bytes.data(), {}), kelmo.RegsToFrequency(s), 1e-9) << f;
      ++checked;
    }
  }
  EXPECT_GT(checked, 60);
}

TEST(SimPackets, FennoPointsSubtractTheTransferSynthesizer) {
  TSynthFenno fenno;
  TRffcFields t;
  ASSERT_TRUE(fenno.TuneTransfer(fenno.OffsetFreq, t));
  const double tf = fenno.RegsToFrequency(t);
  TRffcRegMap sig{}, het{}, tr{};
  fenno.GetSignalRegMap(sig);
  fenno.GetHeterRegMap(het);
  fenno.GetTransferRegMap(tr);
  TSimTuneState state;
  ApplyAuxBlock(2, CmdPackets::MakeFennoTransferBlock(tr, t).Bytes.data(), state);
  EXPECT_NEAR(state.TransferMHz, tf, 1e-9);
  int checked = 0;
  for (double f : Spread(1.0, std::max(2.0, fenno.MaxFrequency), 17)) {
    TRffcFields s;
    if (!fenno.TuneSignal(tf + f, s)) continue;
    TCmdRequest c = CmdPackets::MakeCommand(0);
    CmdPackets::PackRffcPoint(c, sig, s, het, TRffcFields{}, 0);
    EXPECT_NEAR(DecodePointFrequency(2, c.Bytes.data(), state), fenno.RegsToFrequency(s) - tf, 1e-9) << f;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(SimPackets, StwPointsDecodeOnEveryModelKindAndReferencePath) {
  TSynthHollin hollin;
  TSynthGorsa gorsa;
  TSynthIvrel ivrel;
  int checked = 0, tripled = 0, lowBand = 0;
  auto count = [&](const TStwFields& s) {
    tripled += s.Tripler != 0;
    lowBand += s.LowBand != 0;
  };
  TStwRegMap sig{}, het{};
  hollin.GetSignalRegMap(sig);
  hollin.GetHeterRegMap(het);
  for (double f : Spread(std::max(hollin.MinFrequency, 1.0), hollin.MaxFrequency, 29)) {
    TStwFields s;
    if (!hollin.TuneSignal(s, f)) continue;
    TCmdRequest c = CmdPackets::MakeCommand(0);
    CmdPackets::PackStwPoint(c, 4, Words(sig), s, Words(het), TStwFields{}, 1000, 0, false);
    EXPECT_NEAR(DecodePointFrequency(4, c.Bytes.data(), {}), hollin.RegsToFrequency(s), 1e-9) << f;
    EXPECT_NEAR(DecodePointFrequency(4, c.Bytes.data(), {}), f, 1e-3) << f;
    count(s);
    ++checked;
  }
  for (int kind : {5, 6, 7}) {
    gorsa.GetSignalRegMap(sig);
    gorsa.GetHeterRegMap(het);
    for (int path : kind == 7 ? std::vector<int>{0, 1, 2} : std::vector<int>{0}) {
      TSimTuneState state;
      if (kind == 7) ApplyAuxBlock(kind, CmdPackets::MakeReferencePathBlock(static_cast<uint8_t>(path)).Bytes.data(), state);
      for (double f : Spread(std::max(gorsa.MinFrequency, 1.0), gorsa.MaxFrequency, 29)) {
        TStwFields s;
        if (!gorsa.TuneSignal(path, 0, f, s, 0.0)) continue;
        TCmdRequest c = CmdPackets::MakeCommand(0);
        CmdPackets::PackStwPoint(c, kind, Words(sig), s, Words(het), TStwFields{}, 0, 21, false);
        EXPECT_NEAR(DecodePointFrequency(kind, c.Bytes.data(), state), gorsa.RegsToFrequency(path, s),
                    1e-9 * std::max(1.0, f))
            << kind << " " << path << " " << f;
        count(s);
        ++checked;
      }
    }
  }
  for (int kind : {8, 9}) {
    ivrel.GetSignalRegMap(sig);
    ivrel.GetHeterRegMap(het);
    for (int path : {0, 1, 2}) {
      TSimTuneState state;
      ApplyAuxBlock(kind, CmdPackets::MakeReferencePathBlock(static_cast<uint8_t>(path)).Bytes.data(), state);
      for (double f : Spread(std::max(ivrel.MinFrequency, 1.0), ivrel.MaxFrequency, 29)) {
        TStwFields s;
        if (!ivrel.TuneSignal(path, 0, f, s, 0.0)) continue;
        for (bool down : {false, true}) {
          TCmdRequest c = CmdPackets::MakeCommand(0);
          CmdPackets::PackStwPoint(c, kind, Words(sig), s, Words(het), TStwFields{}, 2000, 0, down);
          EXPECT_NEAR(DecodePointFrequency(kind, c.Bytes.data(), state), ivrel.RegsToFrequency(path, s),
                      1e-9 * std::max(1.0, f))
              << kind << " " << path << " " << f;
          count(s);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 200);
  EXPECT_GT(tripled, 0);  // the x3 multiplier and the x64 low path are both covered
  EXPECT_GT(lowBand, 0);
}

TEST(SimPackets, PointIndexAndTimingFieldsReadBack) {
  for (uint32_t n : {0u, 5u, 16127u, 16128u, 16000u}) {
    TCmdRequest c = CmdPackets::MakeCommand(0);
    CmdPackets::SetPointIndex(c, n);
    EXPECT_EQ(DecodePointIndex(c.Bytes.data()), n);
  }
  for (double hz : {1.0, 3.0, 10.0, 300.0, 10000.0, 100000.0, 1e6}) {
    EXPECT_NEAR(DecodeIFBandwidth(CmdPackets::IFBandwidthCode(hz)), hz, hz * 1e-12) << hz;
  }
  EXPECT_EQ(DecodeIFBandwidth(0), 0.0);
}

}  // namespace
