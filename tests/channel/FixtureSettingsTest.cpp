// Fixture and port extension settings of a channel: validation, reruns of
// the chain and the change event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "FixtureTestSupport.h"
#include "core/NoData.h"

using namespace channel_test;

namespace {

using Pair = std::pair<int32_t, int32_t>;

// Records, per event, the S-parameters the chain recomputed (in order) and
// the change events fired.
class FixtureSettings : public FixtureTest {
 protected:
  // Builds an n-port channel with three points from 1000 to 2000 whose handlers write "stim" and
  // "data" into Log in firing order. Comparing Log's front or back therefore shows whether a
  // setter notified before or after its rerun. The handlers capture the fixture and the channel,
  // so both must outlive the events.
  TMultyRange* Channel(int32_t n) {
    TMultyRange* r = MakeChannel(n, 1000, 2000, 3);
    r->OnStimulusChange = [this](TFObject*) { Log.push_back("stim"); };
    r->OnDataChange = [this, r](TFObject*) {
      // RecalcFixtureChain leaves LastUpdatedPoint of its pair at 0; every
      // other pair still holds -1.
      for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
          if (r->GetLastUpdatedPoint(i, j) == 0 && !seen_.count({i, j})) {
            // seen_ lets a pair in only once between two resets, so Reruns gives the order of
            // first recalculation and does not show a pair that was run twice.
            seen_.insert({i, j});
            Reruns.push_back({i, j});
          }
      Log.push_back("data");
    };
    return r;
  }
  // Call this after the setup and before the setter under test. Pairs left at 0 by an earlier
  // rerun would otherwise be recorded at the next data event, as seen_ is emptied here too. The
  // channel's settings stay as they are.
  void Reset(TMultyRange* r) {
    Log.clear();
    Reruns.clear();
    seen_.clear();
    for (int32_t j = 0; j < 16; ++j) r->ResetSourceProgress(j);
  }
  int32_t Count(const std::string& what) const {
    return static_cast<int32_t>(std::count(Log.begin(), Log.end(), what));
  }

  // Each entry is (i, j) with j the source port, in the order the pairs were first recalculated
  // since the last reset.
  std::vector<Pair> Reruns;

 private:
  std::set<Pair> seen_;
};

}  // namespace

// Values are clamped to 0.001 to 10000: 0 becomes 0.001 and 1e6 becomes 10000. A NaN has no place
// in that range and leaves the stored value alone.
TEST_F(FixtureSettings, PortImpedanceIsLimitedAndRerunsOnlyWithConversionOn) {
  TMultyRange* r = Channel(2);
  Reset(r);
  r->SetPortZ0(0, 0.0);
  EXPECT_DOUBLE_EQ(r->GetPortZ0(0), 0.001);
  r->SetPortZ0(0, 1e6);
  EXPECT_DOUBLE_EQ(r->GetPortZ0(0), 10000.0);
  r->SetPortZ0(0, kNoData);
  EXPECT_DOUBLE_EQ(r->GetPortZ0(0), 10000.0) << "not a number changes nothing";
  EXPECT_TRUE(Log.empty()) << "conversion off: no rerun, no event";

  r->ZConvEnabled = true;
  r->SetPortZ0(0, 10000.0);  // unchanged, still reruns
  // Port 0 of two takes part in 2 * 2 - 1 = 3 pairs; (1, 1) does not involve it and is not rerun.
  EXPECT_EQ(Reruns, (std::vector<Pair>{{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_EQ(Count("stim"), 0) << "the port impedance fires no change event";
}

TEST_F(FixtureSettings, RerunOfAPortVisitsItsPairsInOrder) {
  TMultyRange* r = Channel(3);
  Reset(r);
  r->SetDeembedEnabled(1, false);
  // The port rerun steps through the other port k, doing (k, 1) and then (1, k), with the diagonal
  // once: k = 0 gives (0, 1) and (1, 0), k = 1 gives (1, 1), k = 2 gives (2, 1) and (1, 2). A
  // channel rerun goes by source instead. The switch was already off, so the rerun does not depend
  // on a change.
  EXPECT_EQ(Reruns, (std::vector<Pair>{{0, 1}, {1, 0}, {1, 1}, {2, 1}, {1, 2}}));
  EXPECT_EQ(Log.back(), "stim") << "the change event follows the rerun";
}

// A network switched on without one loaded is refused by the channel with
// its reason, once for every road: the switch stays off and nothing is
// rerun or announced. Off needs nothing.
TEST_F(FixtureSettings, EnablingANetworkWithoutDataIsRefusedSayingWhy) {
  TMultyRange* r = Channel(2);
  Reset(r);
  // The message counts ports from 1, while the setter's index counts from 0.
  EXPECT_EQ(r->SetDeembedEnabled(0, true), "port 1 has no de-embedding network loaded");
  EXPECT_FALSE(r->GetDeembedEnabled(0));
  EXPECT_TRUE(Reruns.empty());
  EXPECT_EQ(Count("stim"), 0);

  Reset(r);
  EXPECT_EQ(r->SetEmbedEnabled(1, true), "port 2 has no port matching network loaded");
  EXPECT_FALSE(r->GetEmbedEnabled(1));
  EXPECT_TRUE(Reruns.empty());
  EXPECT_EQ(Count("stim"), 0);
  EXPECT_EQ(r->SetEmbedEnabled(1, false), "");

  // With data it switches on, and the chain applies it.
  ConstantNetwork(*r->Ports[0]->DeembData, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  // The network has no reflection and transmits 0.5 each way, so removing it divides the
  // reflection by 0.5 * 0.5: 0.1 / 0.25 = 0.4.
  SetEC(*r, 0, 0, 1, {0.1, 0.0});
  EXPECT_EQ(r->SetDeembedEnabled(0, true), "");
  EXPECT_TRUE(r->GetDeembedEnabled(0));
  ExpectNear(Final(*r, 0, 0, 1), TComplex(0.4, 0.0), 1e-14);
  EXPECT_TRUE(r->Ports[0]->SetDeembedEnabled(false)) << "the port setter returns the previous flag";
  EXPECT_FALSE(r->GetDeembedEnabled(0));
}

TEST_F(FixtureSettings, NetworkFileSetterLoadsRerunsAndNotifies) {
  TMultyRange* r = Channel(2);
  WriteNetworkFile("half.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  Reset(r);
  r->SetDeembedFile(1, "half.s2p");
  EXPECT_EQ(r->GetDeembedFile(1), "half.s2p");
  // Two ports give 2 * 2 - 1 = 3 pairs that involve port 1.
  EXPECT_EQ(Reruns.size(), 3u);
  EXPECT_EQ(Count("stim"), 1);
  r->SetDeembedEnabled(1, true);
  ASSERT_TRUE(r->GetDeembedEnabled(1));

  // A file without valid data clears flag and name, and still reruns.
  Reset(r);
  r->SetDeembedFile(1, "missing.s2p");
  EXPECT_FALSE(r->GetDeembedEnabled(1));
  EXPECT_EQ(r->GetDeembedFile(1), "");
  EXPECT_EQ(Reruns.size(), 3u);
  EXPECT_EQ(Count("stim"), 1);

  Reset(r);
  // The name is given without its extension and is kept as given, not completed to "half.s2p".
  r->SetEmbedFile(0, "half");
  EXPECT_EQ(r->GetEmbedFile(0), "half");
  EXPECT_EQ(Count("stim"), 1);
}

TEST_F(FixtureSettings, ExtensionTimeNotifiesAlwaysAndRerunsWithPortExtensionOn) {
  TMultyRange* r = Channel(2);
  Reset(r);
  r->SetExtensionTime(0, 1e-10);
  EXPECT_DOUBLE_EQ(r->GetExtensionTime(0), 1e-10);
  EXPECT_EQ(Count("stim"), 1);
  EXPECT_TRUE(Reruns.empty()) << "port extension off";

  r->PortExtensionsEnabled = true;
  Reset(r);
  // The step of 5e-16 s is below the 1e-15 s threshold, so the old time stays, yet the event and
  // the rerun still happen. The loss setters differ: they ignore an equal value altogether.
  r->SetExtensionTime(0, 1e-10 + 5e-16);
  EXPECT_DOUBLE_EQ(r->GetExtensionTime(0), 1e-10) << "within 1e-15 s: not stored";
  EXPECT_EQ(Log.front(), "stim") << "event first, then the rerun";
  EXPECT_EQ(Reruns.size(), 3u);
}

TEST_F(FixtureSettings, ExtensionPortIsLimitedToZeroToSixteen) {
  TMultyRange* r = Channel(1);
  Reset(r);
  r->SetExtensionPort(20);
  EXPECT_EQ(r->ExtSelectPort, 16);
  r->SetExtensionPort(-3);
  EXPECT_EQ(r->ExtSelectPort, 0);
  r->SetExtensionPort(0);
  // 20 is stored as 16 and -3 as 0, each a change with one event; the final 0 equals the stored
  // value and fires none. The upper limit is 16 even on this one-port channel.
  EXPECT_EQ(Count("stim"), 2);
  EXPECT_TRUE(Reruns.empty());
}

TEST_F(FixtureSettings, ChannelSwitchesActOnlyOnAChange) {
  TMultyRange* r = Channel(2);
  r->SetAverageEnabled(true);
  r->AverageCount = 4;
  Reset(r);
  r->SetPortExtensionEnabled(true);
  EXPECT_TRUE(r->PortExtensionsEnabled);
  // A real change restarts the averaging count. Below, the count of 3 survives because setting the
  // same state again returns without any effect.
  EXPECT_EQ(r->AverageCount, 0);
  EXPECT_EQ(Reruns, (std::vector<Pair>{{0, 0}, {1, 0}, {0, 1}, {1, 1}})) << "rerun of the channel, source outer";
  EXPECT_EQ(Log.back(), "stim");

  r->AverageCount = 3;
  Reset(r);
  r->SetPortExtensionEnabled(true);
  EXPECT_EQ(r->AverageCount, 3);
  EXPECT_TRUE(Log.empty());

  Reset(r);
  r->SetZConversionEnabled(true);
  EXPECT_TRUE(r->ZConvEnabled);
  EXPECT_EQ(Reruns.size(), 4u);
  EXPECT_EQ(Count("stim"), 1);
  Reset(r);
  r->SetZConversionEnabled(true);
  EXPECT_TRUE(Log.empty());
}

TEST_F(FixtureSettings, LossSettersActOnChangeNotifyThenRerunWithPortExtensionOn) {
  TMultyRange* r = Channel(2);
  using Setter = void (TMultyRange::*)(int32_t, double);
  using Getter = double (TMultyRange::*)(int32_t) const;
  const std::vector<std::pair<Setter, Getter>> setters = {
      {&TMultyRange::SetLoss1, &TMultyRange::GetLoss1},
      {&TMultyRange::SetLoss2, &TMultyRange::GetLoss2},
      {&TMultyRange::SetLoss1Frequency, &TMultyRange::GetLoss1Frequency},
      {&TMultyRange::SetLoss2Frequency, &TMultyRange::GetLoss2Frequency},
      {&TMultyRange::SetLossAtDC, &TMultyRange::GetLossAtDC}};
  for (const auto& [set, get] : setters) {
    // The previous setter's pass left port extension on; it must be off here for the check that a
    // change notifies without a rerun.
    r->PortExtensionsEnabled = false;
    Reset(r);
    (r->*set)(1, 2.5);
    EXPECT_DOUBLE_EQ((r->*get)(1), 2.5);
    EXPECT_EQ(Count("stim"), 1);
    EXPECT_TRUE(Reruns.empty());

    Reset(r);
    (r->*set)(1, 2.5);  // the stored value
    EXPECT_TRUE(Log.empty());
    (r->*set)(1, kNoData);
    EXPECT_TRUE(Log.empty());
    EXPECT_DOUBLE_EQ((r->*get)(1), 2.5);

    r->PortExtensionsEnabled = true;
    Reset(r);
    (r->*set)(1, -4.0);
    EXPECT_DOUBLE_EQ((r->*get)(1), -4.0) << "no range limits";
    EXPECT_EQ(Log.front(), "stim");
    EXPECT_EQ(Reruns.size(), 3u);
  }

  // Both flags start off, so the first true is a change and the second is not.
  for (auto [set, get] : {std::pair{&TMultyRange::SetLoss1Enabled, &TMultyRange::GetLoss1Enabled},
                          std::pair{&TMultyRange::SetLoss2Enabled, &TMultyRange::GetLoss2Enabled}}) {
    r->PortExtensionsEnabled = true;
    Reset(r);
    (r->*set)(0, true);
    EXPECT_TRUE((r->*get)(0));
    EXPECT_EQ(Count("stim"), 1);
    EXPECT_EQ(Reruns.size(), 3u);
    Reset(r);
    (r->*set)(0, true);
    EXPECT_TRUE(Log.empty());
  }
}

TEST_F(FixtureSettings, SettersOnAPortOutsideTheChannelDoNothing) {
  TMultyRange* r = Channel(2);
  // Both switches are set through the fields, which log nothing, so that a setter acting on a bad
  // port would have a rerun to show in Log.
  r->PortExtensionsEnabled = true;
  r->ZConvEnabled = true;
  Reset(r);
  // -1 and 16 lie just outside the indices 0 to 15. The getters answer such ports with 0.0, false
  // or an empty name.
  for (int32_t p : {-1, 16}) {
    r->SetPortZ0(p, 75);
    r->SetDeembedEnabled(p, true);
    r->SetEmbedEnabled(p, true);
    r->SetDeembedFile(p, "x");
    r->SetEmbedFile(p, "x");
    r->SetExtensionTime(p, 1e-9);
    r->SetLoss1(p, 1);
    r->SetLoss1Enabled(p, true);
    r->SetLossAtDC(p, 1);
    EXPECT_EQ(r->GetPortZ0(p), 0.0);
    EXPECT_FALSE(r->GetDeembedEnabled(p));
    EXPECT_EQ(r->GetDeembedFile(p), "");
    EXPECT_EQ(r->GetEmbedFile(p), "");
    EXPECT_EQ(r->GetExtensionTime(p), 0.0);
    EXPECT_EQ(r->GetLoss1(p), 0.0);
    EXPECT_FALSE(r->GetLoss2Enabled(p));
    EXPECT_EQ(r->GetLoss2Frequency(p), 0.0);
  }
  EXPECT_TRUE(Log.empty());
}

TEST_F(FixtureSettings, ExtensionSettingChangesTheFinalValues) {
  TMultyRange* r = Channel(1);
  SetEC(*r, 0, 0, 0, {0.5, 0.0});
  r->SetPortExtensionEnabled(true);
  r->SetLossAtDC(0, 1.0);
  // A reflection passes the port twice, so 1 dB of loss is compensated as 2 dB: 10^(2 * 1 / 20) =
  // 10^0.1, about 1.259, which turns 0.5 into about 0.629. The extension time is still zero, so
  // the phase does not turn.
  ExpectNear(Final(*r, 0, 0, 0), TComplex(0.5 * std::pow(10.0, 0.1), 0.0), 1e-12);
  r->SetPortExtensionEnabled(false);
  // Exact equality holds because each rerun starts again from the error-corrected value rather
  // than undoing the earlier compensation.
  EXPECT_EQ(Final(*r, 0, 0, 0), TComplex(0.5, 0.0));
}
