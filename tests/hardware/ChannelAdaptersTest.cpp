// The channel model on the real device and synthesizer modules: its limits
// and steps come from the synthesizer classes of each model index, and its
// per-point settings are records those classes produce.
#include "hardware/ChannelAdapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "channel/Range.h"
#include "core/FStorage.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "core/NoData.h"

namespace {

// The scanner as far as the channel needs it: the ranges' owner and one
// analyzer.
class OneAnalyzerScanner : public IChannelScanner {
 public:
  TFContainer Container{nullptr};
  int32_t Analyzers = 1;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

// Creates the device module and the six synthesizer modules as the program
// does (the Kelmo module after the device, for its maximum), installs the
// adapters, and puts everything back afterwards.
class ChannelAdaptersTest : public ::testing::Test {
 protected:
  ChannelAdaptersTest() : Saved(ChannelServices) {
    SavedDevice = Device;
    SavedSynths = {SynthJasso, SynthKelmo, SynthFenno, SynthHollin, SynthGorsa, SynthIvrel};
    Device = &Dev;
    SynthJasso = &Jasso;
    SynthFenno = &Fenno;
    SynthHollin = &Hollin;
    SynthGorsa = &Gorsa;
    SynthIvrel = &Ivrel;
    MakeKelmo(0);
    ChannelServices = TChannelServices{};
    ChannelServices.Scanner = &Scanner;
    InstallChannelAdapters();
  }
  ~ChannelAdaptersTest() override {
    ChannelServices = Saved;
    Device = SavedDevice;
    SynthJasso = SavedSynths.Jasso;
    SynthKelmo = SavedSynths.Kelmo;
    SynthFenno = SavedSynths.Fenno;
    SynthHollin = SavedSynths.Hollin;
    SynthGorsa = SavedSynths.Gorsa;
    SynthIvrel = SavedSynths.Ivrel;
  }

  // The Kelmo module as created while the device holds a model index.
  void MakeKelmo(int modelAtCreation) {
    Dev.ModelIndex = modelAtCreation;
    Kelmo = std::make_unique<TSynthKelmo>();
    SynthKelmo = Kelmo.get();
  }
  TMultyRange* NewRange() { return TFObject::Create<TMultyRange>(Scanner.RangeOwner()); }

  struct {
    TSynthJasso* Jasso;
    TSynthKelmo* Kelmo;
    TSynthFenno* Fenno;
    TSynthHollin* Hollin;
    TSynthGorsa* Gorsa;
    TSynthIvrel* Ivrel;
  } SavedSynths{};
  TChannelServices Saved;
  TDevice* SavedDevice = nullptr;
  TDevice Dev;
  TSynthJasso Jasso;
  std::unique_ptr<TSynthKelmo> Kelmo;
  TSynthFenno Fenno;
  TSynthHollin Hollin;
  TSynthGorsa Gorsa;
  TSynthIvrel Ivrel;
  OneAnalyzerScanner Scanner;
};

// The module setting that holds a model index's limits.
double* MinSetting(int kind) {
  switch (kind) {
    case 0: return &SynthJasso->MinFrequency;
    case 1: case 3: return &SynthKelmo->MinFrequency;
    case 2: return &SynthFenno->MinFrequency;
    case 4: return &SynthHollin->MinFrequency;
    case 5: case 6: case 7: return &SynthGorsa->MinFrequency;
    default: return &SynthIvrel->MinFrequency;
  }
}
double* MaxSetting(int kind) {
  switch (kind) {
    case 0: return &SynthJasso->MaxFrequency;
    case 1: case 3: return &SynthKelmo->MaxFrequency;
    case 2: return &SynthFenno->MaxFrequency;
    case 4: return &SynthHollin->MaxFrequency;
    case 5: case 6: case 7: return &SynthGorsa->MaxFrequency;
    default: return &SynthIvrel->MaxFrequency;
  }
}
double ModuleStep(int kind, double f) {
  switch (kind) {
    case 0: return SynthJasso->GetFreqStep();
    case 1: case 3: return SynthKelmo->GetFreqStep(f);
    case 2: return SynthFenno->GetFreqStep();
    case 4: return SynthHollin->GetFreqStep(f);
    case 5: case 6: case 7: return SynthGorsa->GetFreqStep(f);
    default: return SynthIvrel->GetFreqStep(f);
  }
}

TEST_F(ChannelAdaptersTest, LimitsOfEveryModelIndexComeFromItsSynthesizerClass) {
  const struct {
    int Kind;
    double Min;
    double Max;
  } cases[] = {{0, 85.0, 5400.0},    {1, 85.0, 14000.0}, {2, 1.0, 500.0},  {3, 85.0, 14000.0}, {4, 46.875, 18000.0},
               {5, 1.0, 6000.0},     {6, 1.0, 6000.0},   {7, 1.0, 6000.0}, {8, 1.0, 18000.0},  {9, 1.0, 18000.0}};
  for (const auto& c : cases) {
    Dev.ModelIndex = c.Kind;
    EXPECT_EQ(GetDeviceMinFrequency(), c.Min) << "kind " << c.Kind;
    EXPECT_EQ(GetDeviceMaxFrequency(), c.Max) << "kind " << c.Kind;
    // A changed module setting takes effect at the next call.
    double* lo = MinSetting(c.Kind);
    double* hi = MaxSetting(c.Kind);
    const double oldLo = *lo;
    const double oldHi = *hi;
    *lo = 12.5;
    *hi = 1234.5;
    EXPECT_EQ(GetDeviceMinFrequency(), 12.5) << "kind " << c.Kind;
    EXPECT_EQ(GetDeviceMaxFrequency(), 1234.5) << "kind " << c.Kind;
    *lo = oldLo;
    *hi = oldHi;
    for (double f : {1.0, 40.0, 46.875, 50.0, 4800.0, 5000.0, 6000.0, 6001.0, 9700.0, 17000.0})
      EXPECT_EQ(GetFrequencyStep(f), ModuleStep(c.Kind, f)) << "kind " << c.Kind << " f " << f;
  }
  // The Kelmo module made while the device holds model index 3 reaches 16 GHz.
  MakeKelmo(3);
  EXPECT_EQ(GetDeviceMaxFrequency(), 16000.0);
  Dev.ModelIndex = 1;
  EXPECT_EQ(GetDeviceMaxFrequency(), 16000.0) << "kinds 1 and 3 share the module";
}

TEST_F(ChannelAdaptersTest, StepsFollowTheModulesBandSettings) {
  Dev.ModelIndex = 1;
  EXPECT_EQ(GetFrequencyStep(4801.0), 2.289e-5);
  SynthKelmo->Multiplier2x = 5000.0;
  EXPECT_EQ(GetFrequencyStep(4801.0), 7.63e-6);
  Dev.ModelIndex = 9;
  EXPECT_EQ(GetFrequencyStep(7000.0), 5.727e-5);
  EXPECT_EQ(GetFrequencyStep(100.0), 1.9088e-5);
  EXPECT_EQ(GetFrequencyStep(10.0), 2.99e-7);
}

TEST_F(ChannelAdaptersTest, MissingModulesAndUnknownModelsGiveNoLimits) {
  Dev.ModelIndex = 10;
  EXPECT_EQ(GetDeviceMinFrequency(), 0.0);
  EXPECT_EQ(GetDeviceMaxFrequency(), 0.0);
  Dev.ModelIndex = 4;
  SynthHollin = nullptr;
  EXPECT_EQ(GetDeviceMinFrequency(), 0.0);
  EXPECT_EQ(GetDeviceMaxFrequency(), 0.0);
  EXPECT_EQ(GetFrequencyStep(100.0), 0.0);
  TStwFields out;
  out.N = 5;
  EXPECT_FALSE(ChannelSynthAdapter().TuneSignalStw(4, 0, 0, 100.0, 0.0, out));
  EXPECT_EQ(out, TStwFields{});
  Device = nullptr;
  EXPECT_EQ(ChannelDeviceAdapter().ModelIndex(), -1);
  EXPECT_EQ(GetDeviceMaxFrequency(), 0.0);
  EXPECT_EQ(ChannelDeviceAdapter().GetMakerName(), "WEXA INSTRUMENTS");
}

TEST_F(ChannelAdaptersTest, DeviceAnswersPassThroughAndAreBounded) {
  Dev.ModelIndex = 7;
  IChannelDevice& d = ChannelDeviceAdapter();
  EXPECT_EQ(d.ModelIndex(), 7);
  EXPECT_EQ(d.GetMakerName(), "WEXA INSTRUMENTS");
  EXPECT_EQ(d.GetModelName(), Dev.GetModelName());
  EXPECT_EQ(d.GetHardwareVersionText(0), Dev.GetHardwareVersionText(0));
  Dev.SetAnalyzerSerial(0, 1234);
  EXPECT_EQ(d.GetSerialText(0), Dev.GetSerialText(0));
  EXPECT_EQ(d.MinPointCount(), 2);
  EXPECT_EQ(d.MaxPointCount(), 16001);
  Dev.MaxPoints = 1 << 30;
  EXPECT_EQ(d.MaxPointCount(), 16001);
  Dev.MaxPoints = -7;
  EXPECT_EQ(d.MaxPointCount(), 2);
}

TEST_F(ChannelAdaptersTest, InstallAndRemoveTouchOnlyTheirOwnEntries) {
  EXPECT_EQ(ChannelServices.Device, &ChannelDeviceAdapter());
  EXPECT_EQ(ChannelServices.Synthesizers, &ChannelSynthAdapter());
  TChannelSynthAdapter other;
  ChannelServices.Synthesizers = &other;
  RemoveChannelAdapters();
  EXPECT_EQ(ChannelServices.Device, nullptr);
  EXPECT_EQ(ChannelServices.Synthesizers, &other);
}

// Settings the per-point computation reads: each model's module answers,
// and path indexes outside 0..2 read path 0.
TEST_F(ChannelAdaptersTest, ModuleSettingsReachTheChannel) {
  TChannelSynthAdapter& a = ChannelSynthAdapter();
  EXPECT_EQ(a.ReferenceFrequency(0, 0), SynthJasso->ReferenceFreq);
  EXPECT_EQ(a.ReferenceFrequency(2, 0), SynthFenno->ReferenceFreq);
  EXPECT_EQ(a.ReferenceFrequency(7, 2), SynthGorsa->GetReference(2));
  EXPECT_EQ(a.ReferenceFrequency(9, 1), SynthIvrel->GetReference(1));
  EXPECT_EQ(a.ReferenceFrequency(9, 99), SynthIvrel->GetReference(0));
  EXPECT_EQ(a.ReferenceFrequency(9, -1), SynthIvrel->GetReference(0));
  EXPECT_EQ(a.IntermediateFrequency(1, 0, 6000.0), SynthKelmo->GetIF(6000.0));
  EXPECT_EQ(a.IntermediateFrequency(4, 1, 0.0), SynthHollin->GetIF(1));
  Dev.ModelIndex = 7;
  EXPECT_EQ(a.IntermediateFrequency(7, 1, 0.0), SynthGorsa->GetIF(1));
  EXPECT_EQ(a.IntermediateFrequency(7, 5, 0.0), SynthGorsa->GetIF(0));
  EXPECT_EQ(a.TransferFrequency(2), SynthFenno->OffsetFreq);
  EXPECT_EQ(a.TransferFrequency(0), 0.0);
  EXPECT_EQ(a.SwitchFrequency(5), SynthGorsa->LowPathFrequency);
  EXPECT_EQ(a.SwitchFrequency(4), 0.0);
  EXPECT_EQ(a.TriplerThreshold(8), SynthIvrel->Multiplier3x);
  EXPECT_EQ(a.TriplerThreshold(4), SynthHollin->Multiplier3x);
  EXPECT_TRUE(std::isinf(a.TriplerThreshold(6)));
  double d = 0.0;
  double t = 0.0;
  EXPECT_TRUE(a.BandEdges(3, d, t));
  EXPECT_EQ(d, SynthKelmo->Multiplier2x);
  EXPECT_EQ(t, SynthKelmo->Multiplier3x);
  EXPECT_FALSE(a.BandEdges(0, d, t));
  SynthJasso->Heter3x = true;
  EXPECT_TRUE(a.HeterodyneThirdHarmonic(0));
  EXPECT_FALSE(a.HeterodyneThirdHarmonic(1));
}

TEST_F(ChannelAdaptersTest, UnusableFrequenciesNeverReachTheModules) {
  TChannelSynthAdapter& a = ChannelSynthAdapter();
  const double bad[] = {0.0, -1.0, kNoData, kInfinity,
                        -kInfinity};
  for (double f : bad) {
    for (int kind = 0; kind <= 9; ++kind) {
      TRffcFields r;
      r.N = 9;
      TStwFields s;
      s.N = 9;
      if (kind <= 3) {
        EXPECT_FALSE(a.TuneSignalRffc(kind, f, 0.0, r)) << kind << " " << f;
        EXPECT_EQ(r, TRffcFields{});
        r.N = 9;
        EXPECT_FALSE(a.TuneHeterodyneRffc(kind, f, 1000.0, r)) << kind << " " << f;
        EXPECT_EQ(r, TRffcFields{});
      } else {
        EXPECT_FALSE(a.TuneSignalStw(kind, 0, 0, f, 0.0, s)) << kind << " " << f;
        EXPECT_EQ(s, TStwFields{});
        s.N = 9;
        EXPECT_FALSE(a.TuneHeterodyneDividerStw(kind, 0, 0, f, TStwFields{}, s)) << kind << " " << f;
        EXPECT_EQ(s, TStwFields{});
      }
    }
  }
  // A reference offset that is not a number cannot correct anything.
  for (double o : {kNoData, kInfinity}) {
    TRffcFields r;
    EXPECT_FALSE(a.TuneSignalRffc(0, 1000.0, o, r));
    TStwFields s;
    EXPECT_FALSE(a.TuneSignalStw(7, 0, 0, 1000.0, o, s));
  }
  // A family's operations on the other family's kinds cannot tune.
  TRffcFields r;
  EXPECT_FALSE(a.TuneSignalRffc(5, 1000.0, 0.0, r));
  TStwFields s;
  EXPECT_FALSE(a.TuneSignalStw(0, 0, 0, 1000.0, 0.0, s));
}

// ---------------------------------------------------------------------------
// A channel on each model: every raw point holds records that the model's
// synthesizer class produced, and its frequency is what they produce.

double SignalOf(int kind, const TPointSettings& s) {
  switch (kind) {
    case 0: return SynthJasso->RegsToFrequency(s.Signal);
    case 1: case 3: return SynthKelmo->RegsToFrequency(s.Signal);
    case 2: return SynthFenno->RegsToFrequency(s.Signal) - SynthFenno->RegsToFrequency(s.Transfer);
    case 4: return SynthHollin->RegsToFrequency(s.StwSignal);
    case 5: case 6: return SynthGorsa->RegsToFrequency(0, s.StwSignal);
    case 7: return SynthGorsa->RegsToFrequency(s.RefPath, s.StwSignal);
    default: return SynthIvrel->RegsToFrequency(s.RefPath, s.StwSignal);
  }
}

class ChannelOnModel : public ChannelAdaptersTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChannelOnModel, RawPointsAreRecordsOfTheModelsSynthesizers) {
  const int kind = GetParam();
  Dev.ModelIndex = kind;
  if (kind == 3) MakeKelmo(3);
  TMultyRange* r = NewRange();
  ASSERT_EQ(r->Count(), 201);
  EXPECT_EQ(r->MinFrequency, GetDeviceMinFrequency());
  EXPECT_EQ(r->MaxFrequency, GetDeviceMaxFrequency());
  const TSingleRange& port = *r->Ports[0];
  ASSERT_EQ(port.Count(), 201);
  EXPECT_TRUE(port.FailedPoints.empty()) << "first failed point " << port.FailedPoints.front();
  for (int i = 0; i < 201; ++i) {
    const TPointSettings s = TPointSettings::FromWords(port.Points[i].Settings);
    const double raw = port.Points[i].Frequency;
    EXPECT_EQ(raw, SignalOf(kind, s)) << "kind " << kind << " point " << i;
    // Within the spur shift (1.25 x 10 kHz) and a few synthesizer steps.
    EXPECT_NEAR(raw, r->Points[i].Frequency, 0.0125 + 4 * GetFrequencyStep(raw)) << "kind " << kind << " point " << i;
    if (kind >= 7) {
      EXPECT_TRUE(s.RefPath == 0 || s.RefPath == 2) << i;
      EXPECT_TRUE(s.IFPath >= 0 && s.IFPath <= 2) << i;
    }
    if (kind <= 3) {
      EXPECT_EQ(s.Signal.RefDivider, 1) << i;
      EXPECT_EQ(s.Heterodyne.RefDivider, 1) << i;
    } else {
      EXPECT_EQ(s.StwSignal.RefDivider, 1) << i;
      EXPECT_EQ(s.StwHeterodyne.RefDivider, 1) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ModelIndexes, ChannelOnModel, ::testing::Range(0, 10));

// A frequency no synthesizer reaches fails the point, with the frequency
// and settings of the point before it.
TEST_F(ChannelAdaptersTest, PointOutOfTheModulesReachFails) {
  Dev.ModelIndex = 0;
  TMultyRange* r = NewRange();
  TPointSettings s{};
  double f = 7.0;
  EXPECT_FALSE(r->Ports[0]->ComputePointSettings(1e5, 10000, s, f));
  EXPECT_EQ(f, 7.0);
  EXPECT_EQ(s, TPointSettings{});
  EXPECT_TRUE(r->Ports[0]->ComputePointSettings(1000.0, 10000, s, f));
  EXPECT_EQ(f, 1000.0);
}

}  // namespace
