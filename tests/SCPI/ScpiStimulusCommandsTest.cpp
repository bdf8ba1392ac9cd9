// The sweep stimulus, segment table, frequency offset and source power
// commands on the running program (simulated analyzers, real channels):
// what each command leaves in the channel's sweep model, what the queries
// answer, the model's clamps, the errors, and the restarts a change brings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/usbsim/SimDut.h"

using namespace scpi_test;

namespace {

std::string Real(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.9E", v);
  return buf;
}

// Numbers of an ASCII array reply.
std::vector<double> Numbers(const std::string& reply) {
  std::vector<double> out;
  size_t from = 0;
  while (from < reply.size()) {
    size_t comma = reply.find(',', from);
    if (comma == std::string::npos) comma = reply.size();
    out.push_back(std::stod(reply.substr(from, comma - from)));
    from = comma + 1;
  }
  return out;
}

std::string List(const std::vector<double>& values) {
  std::string out;
  for (double v : values) {
    if (!out.empty()) out += ",";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10G", v);
    out += buf;
  }
  return out;
}

// A model with a power range (-40..0 dBm) and the 100 kHz bandwidth.
constexpr int kModel = 7;

class ScpiStimulus : public ScpiProgramTest {
 protected:
  explicit ScpiStimulus(int model = kModel) : Model(model) {}
  // The analyzers configured: the program's ports.
  virtual int Analyzers() const { return 1; }
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("System"));
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=" + std::to_string(Model) +
                                                                  "\r\nAnalyzerCount=" + std::to_string(Analyzers()) +
                                                                  "\r\n");
    ScpiProgramTest::SetUp();
    ASSERT_EQ(::Device->ModelIndex, Model);
    R = MainFrm->GetRangeView(0)->GetRange();
    ASSERT_NE(R, nullptr);
    Lo = GetDeviceMinFrequency();
    Hi = GetDeviceMaxFrequency();
    ASSERT_LT(Lo, Hi);
    // Every rebuild the channel announces restarts its sweep.
    auto chained = R->OnRangeChange;
    R->OnRangeChange = [this, chained](TFObject* sender) {
      ++RangeChanges;
      if (chained) chained(sender);
    };
  }
  // The error queue of a client as "number, text" lines, emptied.
  std::vector<std::string> TakeErrors(TClient& c) {
    auto e = c.Errors();
    c.Session->ClearErrorQueue();
    return e;
  }
  const int Model;
  TMultyRange* R = nullptr;
  double Lo = 0, Hi = 0;
  int RangeChanges = 0;
};

// An instrument of two analyzers: ports 1 and 2.
class ScpiStimulusTwoPorts : public ScpiStimulus {
 protected:
  int Analyzers() const override { return 2; }
};

// The warning a command that leaves a port's law outside the analyzer's
// range queues (the setting kept).
bool SaysPortOutside(const std::vector<std::string>& errors, int port) {
  const std::string head = "501, Warning: port " + std::to_string(port) + " would run at ";
  return errors.size() == 1 && errors[0].rfind(head, 0) == 0 &&
         errors[0].find("; kept, and ") != std::string::npos;
}

// The warning of port 1's law f - 150 MHz where an 11-point channel starts
// at 100 MHz, on the model of 1 to 6000 MHz.
constexpr const char* kPortOneBelow =
    "501, Warning: port 1 would run at -50 MHz where the channel is at 100 MHz, below the analyzer's 1 to 6000 MHz; "
    "kept, and 1 of its 11 points are measured at 1 MHz until the sweep or the law brings the port into range";

// A model whose output power is fixed: its power limits meet at 0 dBm.
class ScpiFixedPower : public ScpiStimulus {
 protected:
  ScpiFixedPower() : ScpiStimulus(1) {}
};

TEST_F(ScpiStimulus, SettingsReachTheModelAndQueriesAnswerIt) {
  TClient& c = Connect();
  const double f1 = std::round(Lo + (Hi - Lo) * 0.25), f2 = std::round(Lo + (Hi - Lo) * 0.75);
  c.Write("SENS1:FREQ:STAR " + List({f1 * 1e6}) + ";STOP " + List({f2 * 1e6}) + "\n");
  EXPECT_DOUBLE_EQ(R->MinFrequency, f1);
  EXPECT_DOUBLE_EQ(R->MaxFrequency, f2);
  struct {
    std::string Message;  // settings, then the query whose reply is checked
    std::string Reply;
  } const kCases[] = {
      {"SENS:FREQ:STAR?", Real(f1 * 1e6)},
      {"SENS1:FREQ:STOP?", Real(f2 * 1e6)},
      {"SENS:FREQ:CENT?", Real((f1 + f2) / 2 * 1e6)},
      {"SENS:FREQ:SPAN?", Real((f2 - f1) * 1e6)},
      {"SENS:FREQ:CENT " + List({(f1 + f2) / 2 * 1e6}) + ";SPAN 2MHZ;:SENS:FREQ:SPAN?", Real(2e6)},
      {"SENS:FREQ " + List({f1 * 1e6}) + ";:SENS:FREQ:CW?", Real(f1 * 1e6)},
      {"SENS:FREQ:FIX?", Real(f1 * 1e6)},
      {"SENS:SWE:POIN 11;POIN?", "11"},
      {"SENS:AVER:COUN 7;COUN?", "7"},
      {"SENS:AVER:COUN 5000;COUN?", "999"},
      {"SENS:AVER ON;AVER?", "1"},
      {"SENS:AVER:STAT OFF;STAT?", "0"},
      {"SENS:BAND 35000;BAND?", Real(30000)},
      {"SENS:BWID 100HZ;:SENS:BAND:RES?", Real(100)},
      {"SENS:SWE:POIN:TIME 0.001;TIME?", Real(1e-3)},
      {"SENS:SWE:POIN:TIME 1;TIME?", Real(0.32)},
      {"SENS:SWE:TYPE LOG;TYPE?", "LOG"},
      {"SENS:SWE:TYPE SEGM;TYPE?", "SEGM"},
      {"SENS:SWE:TYPE LIN;TYPE?", "LIN"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Reply);
    EXPECT_TRUE(TakeErrors(c).empty());
  }
  EXPECT_EQ(R->NPoints, 11);
  EXPECT_DOUBLE_EQ(R->CommonDelay, 320.0);

  // The frequencies of the grid, in Hz, as an array reply.
  const std::vector<double> f = Numbers(c.Query("SENS:FREQ:DATA?"));
  ASSERT_EQ(f.size(), 11u);
  for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], R->Points[i].Frequency * 1e6, std::fabs(f[i]) * 1e-9);
}

TEST_F(ScpiStimulus, MinimumMaximumAndTheModelsClamps) {
  TClient& c = Connect();
  c.Write("SENS:FREQ:STAR MAX\n");
  EXPECT_DOUBLE_EQ(R->MinFrequency, Hi) << "the start goes to the upper limit";
  EXPECT_DOUBLE_EQ(R->MaxFrequency, Hi) << "and takes the stop with it";
  c.Write("SENS:FREQ:STAR MIN;STOP MAXIMUM\n");
  EXPECT_EQ(c.Query("SENS:FREQ:STAR?"), Real(Lo * 1e6));
  EXPECT_EQ(c.Query("SENS:FREQ:STOP?"), Real(Hi * 1e6));
  c.Write("SENS:FREQ:STAR 1HZ\n");
  EXPECT_DOUBLE_EQ(R->MinFrequency, Lo) << "below the model: its lower limit";

  // The bandwidth list's largest and smallest entries: MAXimum and 1e100
  // saturate instead of wrapping to the smallest.
  const int32_t largest = GetIFBandwidth(GetIFBandwidthCount() - 1);
  for (const char* max : {"MAX", "1E30", "3E9", "2147483648"}) {
    SCOPED_TRACE(max);
    c.Write("SENS:BAND 1000\n");
    c.Write(std::string("SENS:BAND ") + max + "\n");
    EXPECT_EQ(R->CommonIFBW, largest);
  }
  c.Write("SENS:BWID MIN\n");
  EXPECT_EQ(R->CommonIFBW, GetIFBandwidth(0));
  c.Write("SENS:BWID -1E30\n");
  EXPECT_EQ(R->CommonIFBW, GetIFBandwidth(0));
  // The steps both roads share.
  EXPECT_EQ(RemoteSteps::IFBandwidthFromRemote(std::nan("")), GetIFBandwidth(0));
  EXPECT_EQ(RemoteSteps::IFBandwidthFromRemote(35000.7), 35000);
  EXPECT_EQ(RemoteSteps::IFBandwidthFromRemote(1e100), largest);
  EXPECT_EQ(c.Errors(), std::vector<std::string>{});
}

TEST_F(ScpiStimulus, ChannelAndParameterErrors) {
  TClient& c = Connect();
  ASSERT_EQ(MainFrm->ChannelCount, 1);
  const double start = R->MinFrequency;
  const struct {
    const char* Message;
    const char* Error;
  } kCases[] = {
      {"SENS2:FREQ:STAR 1E9", "201, Invalid channel index"},
      {"SENS2:FREQ:STAR?", "201, Invalid channel index"},
      {"SOUR2:POW 0", "201, Invalid channel index"},
      {"SENS2:SEGM:DATA?", "201, Invalid channel index"},
      {"SENS2:OFFS:PORT1:STAR?", "201, Invalid channel index"},
      // A bad number and a bad suffix: only the parameter error.
      {"SENS2:FREQ:STAR FOO", "-104, Data type error"},
      {"SENS2:SWE:POIN 1E20", "106, Numeric parameter overflow"},
      {"SENS:FREQ:STAR 1DBM", "107, Wrong units in numeric data"},
      {"SENS17:FREQ:STAR 1E9", "-110, Command header error"},  // no pattern takes suffix 17
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write(std::string(k.Message) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  EXPECT_DOUBLE_EQ(R->MinFrequency, start);
  EXPECT_TRUE(c.Lines().empty()) << "no reply to a failed query";
}

TEST_F(ScpiStimulus, AChangeRestartsTheSweepOnceAndAnUnchangedValueNot) {
  TClient& c = Connect();
  c.Write("SENS:FREQ:STAR " + List({(Lo + 1) * 1e6}) + "\n");
  RangeChanges = 0;
  c.Write("SENS:FREQ:STAR " + List({(Lo + 2) * 1e6}) + "\n");
  EXPECT_EQ(RangeChanges, 1);
  c.Write("SENS:FREQ:STAR " + List({(Lo + 2) * 1e6}) + "\n");
  EXPECT_EQ(RangeChanges, 1) << "an unchanged value does nothing";
  c.Write("SENS:AVER:COUN 3\n");
  EXPECT_EQ(RangeChanges, 1) << "a factor changed while averaging is off";
  c.Write("SENS:AVER ON\n");
  EXPECT_EQ(RangeChanges, 2);

  // Averaging clear restarts the count of every channel.
  MainFrm->SetChannelLayout(2);
  ASSERT_EQ(MainFrm->ChannelCount, 2);
  TMultyRange* r2 = MainFrm->GetRangeView(1)->GetRange();
  R->AverageCount = 2;
  r2->AverageCount = 3;
  c.Write("SENS2:AVER:CLE\n");
  EXPECT_EQ(R->AverageCount, 0);
  EXPECT_EQ(r2->AverageCount, 0);
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiStimulus, SweepTypeWithoutATextAnswersNothing) {
  TClient& c = Connect();
  R->SetSweepMode(5);  // a power sweep, set in the dialogs
  EXPECT_EQ(c.Query("SENS:SWE:TYPE?;*OPC?"), "1");
  EXPECT_EQ(c.Lines().size(), 1u);
  EXPECT_EQ(c.Errors(), std::vector<std::string>{"403, Query ignored"});
}

TEST_F(ScpiStimulus, ReferenceOscillatorIsInstrumentWide) {
  TClient& c = Connect();
  // Suffix 5 while one channel is shown: no channel check.
  EXPECT_EQ(c.Query("SENS5:ROSC:SOUR?"), "INT");
  c.Write("SENS7:ROSC:SOUR EXT\n");
  EXPECT_EQ(c.Query("SENS:ROSC:SOUR?"), GetScanner()->GetReferenceSourceText());
  c.Write("SENS:ROSC:SOUR INTERNAL\n");
  EXPECT_EQ(c.Query("SENS:ROSC:SOUR?"), "INT");
  c.Write("SENS:ROSC:SOUR LINK\n");
  EXPECT_EQ(c.Errors(), std::vector<std::string>{"-104, Data type error"}) << "the text command cannot link";
}

// Averaging across a sweep cut short: every point holds the mean of the
// sweeps that measured it and counts them itself, so the sweep after the
// cut weighs the points it reached by one reading more. Factor 8, two
// sweeps of an open, a sweep of a short stopped by ABOR, a sweep of the
// open: the points the short reached hold (3 open + short) / 4, the others
// the open.
TEST_F(ScpiStimulus, ASweepCutShortCountsForThePointsItMeasured) {
  TClient& c = Connect();
  c.Write("INIT:CONT OFF;:ABOR;:SENS1:SWE:POIN 401\n");
  TScanner* scanner = GetScanner();
  ASSERT_TRUE(Until([&] { return scanner->GetSweepState() == 0; }));
  const std::shared_ptr<ovra::usbsim::TSimRig> rig = Modules->Rig();
  ASSERT_TRUE(rig);
  const int32_t n = R->Count();
  auto single = [&](std::shared_ptr<const ovra::usbsim::ISimOnePort> dut) {
    rig->SetDut(0, std::move(dut));
    scanner->SetTriggerMode(0);
    scanner->SetTriggerMode(1);
    return SweepsMore(1) && Until([&] { return scanner->GetSweepState() == 0; });
  };
  auto readings = [&] {
    std::vector<TComplex> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(R->GetReceiverData(0, 0, i));
    return v;
  };
  // Each standard alone, without averaging (the simulator has no noise).
  ASSERT_TRUE(single(ovra::usbsim::SimOpen()));
  const std::vector<TComplex> open = readings();
  ASSERT_TRUE(single(ovra::usbsim::SimShort()));
  const std::vector<TComplex> shorted = readings();

  c.Write("SENS1:AVER:COUN 8;:SENS1:AVER ON\n");
  ASSERT_TRUE(single(ovra::usbsim::SimOpen()));
  ASSERT_TRUE(single(ovra::usbsim::SimOpen()));
  // The short's sweep, stopped by ABOR as its 29th point comes in (the
  // simulator answers a whole sweep at once: the client's line is taken
  // where the point is announced).
  rig->SetDut(0, ovra::usbsim::SimShort());
  const TSDataRange& path = *R->SData[0][0];
  const TRangeEvent pointData = R->OnPointData;
  bool aborted = false;
  R->OnPointData = [&](TFObject* sender) {
    if (pointData) pointData(sender);
    if (!aborted && path.LastUpdatedPoint >= 28) {
      aborted = true;
      c.Write("ABOR\n");
    }
  };
  scanner->SetTriggerMode(0);
  scanner->SetTriggerMode(1);
  const bool held = Until([&] { return aborted && scanner->GetSweepState() == 0; });
  R->OnPointData = pointData;
  ASSERT_TRUE(held);
  const int32_t cut = path.LastUpdatedPoint;
  ASSERT_GE(cut, 28);
  ASSERT_LT(cut, n - 1) << "the sweep was cut short";
  ASSERT_TRUE(single(ovra::usbsim::SimOpen()));
  ASSERT_TRUE(c.Errors().empty()) << c.Errors()[0];
  const std::vector<TComplex> averaged = readings();
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const size_t k = static_cast<size_t>(i);
    const TComplex want = i <= cut ? TComplex{(3 * open[k].re + shorted[k].re) / 4, (3 * open[k].im + shorted[k].im) / 4}
                                   : open[k];
    const double tolerance = 1e-9 * (CAbs(open[k]) + CAbs(shorted[k]));
    EXPECT_NEAR(averaged[k].re, want.re, tolerance);
    EXPECT_NEAR(averaged[k].im, want.im, tolerance);
    if (std::fabs(averaged[k].re - want.re) > tolerance) break;
  }
  EXPECT_EQ(R->AverageCount, 3);
  EXPECT_EQ(R->GetAveragedReadings(), 3);
}

// --- Segment table ---------------------------------------------------------------------------

class ScpiSegments : public ScpiStimulus {
 protected:
  // Frequencies in Hz at fractions of the model's range, whole MHz.
  double At(double fraction) const { return std::round(Lo + (Hi - Lo) * fraction) * 1e6; }
};

TEST_F(ScpiSegments, ATwoSegmentTableAndItsQuery) {
  TClient& c = Connect();
  c.Write("SENS:SWE:TYPE SEGM\n");
  const std::vector<double> list = {5, 0, 0, 0, 0, 0, 2, At(0.1), At(0.4), 11, At(0.4), At(0.9), 21};
  RangeChanges = 0;
  c.Write("SENS:SEGM:DATA " + List(list) + "\n");
  EXPECT_TRUE(c.Errors().empty());
  EXPECT_EQ(RangeChanges, 1) << "one rebuild and one restart for the whole table";
  ASSERT_EQ(R->GetSegmentCount(), 2);
  EXPECT_EQ(R->GetSegmentPoints(0), 11);
  EXPECT_EQ(R->GetSegmentPoints(1), 21);
  EXPECT_EQ(R->Count(), 32);
  const std::vector<double> back = Numbers(c.Query("SENS:SEGM:DATA?"));
  ASSERT_EQ(back.size(), 13u);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], list[i], std::fabs(list[i]) * 1e-9) << i;

  // With the three switches: IF bandwidth, power and delay per segment.
  c.Write("SENS:SEGM:DATA 5,0,1,1,1,0,1," + List({At(0.2), At(0.3)}) + ",5,35000,-7.03,0.002\n");
  EXPECT_TRUE(c.Errors().empty());
  EXPECT_EQ(R->GetSegmentIFBW(0), 30000);
  EXPECT_DOUBLE_EQ(R->GetSegmentPower(0), -7.05) << "rounded to 0.05 dB";
  EXPECT_DOUBLE_EQ(R->GetSegmentDelay(0), 2.0);
  const std::vector<double> full = Numbers(c.Query("SENS:SEGM:DATA?"));
  ASSERT_EQ(full.size(), 13u);
  EXPECT_EQ(std::vector<double>(full.begin(), full.begin() + 7), (std::vector<double>{5, 0, 1, 1, 1, 0, 1}));
  EXPECT_EQ(full[10], 30000);
  EXPECT_NEAR(full[12], 0.002, 1e-15);

  // The time switch adds one skipped value per record.
  c.Write("SENS:SEGM:DATA 5,0,0,0,0,1,1," + List({At(0.2), At(0.3)}) + ",7,123\n");
  EXPECT_TRUE(c.Errors().empty());
  EXPECT_EQ(R->GetSegmentPoints(0), 7);
  EXPECT_EQ(Numbers(c.Query("SENS:SEGM:DATA?")).size(), 10u) << "read back without the time values";
}

// "SENS:SWE:POIN?" answers the point count of the linear and logarithmic
// sweeps, which "SENS:SWE:POIN" sets, also while the channel sweeps its
// segment table; the points that sweep measures are its segments' points,
// one frequency each in "SENS:FREQ:DATA?".
TEST_F(ScpiSegments, ThePointCountOfTheLinearSweepStandsBesideTheSegments) {
  TClient& c = Connect();
  c.Write("SENS:SWE:POIN 21;:SENS:SWE:TYPE SEGM;:SENS:SEGM:DATA 5,0,0,0,0,0,3," + List({At(0.1), At(0.2)}) + ",5," +
          List({At(0.4), At(0.5)}) + ",11," + List({At(0.7), At(0.8)}) + ",3\n");
  ASSERT_TRUE(c.Errors().empty()) << c.Errors()[0];
  EXPECT_EQ(c.Query("SENS:SWE:POIN?"), "21");
  EXPECT_EQ(Numbers(c.Query("SENS:FREQ:DATA?")).size(), 19u);
  c.Write("SENS:SWE:POIN 31\n");
  EXPECT_EQ(c.Query("SENS:SWE:POIN?"), "31");
  EXPECT_EQ(Numbers(c.Query("SENS:FREQ:DATA?")).size(), 19u) << "the segment sweep keeps its points";
  c.Write("SENS:SWE:TYPE LIN\n");
  EXPECT_EQ(Numbers(c.Query("SENS:FREQ:DATA?")).size(), 31u);
  EXPECT_TRUE(c.Errors().empty()) << c.Errors()[0];
}

TEST_F(ScpiSegments, BadBlocksChangeNothingNotEvenTheSwitches) {
  TClient& c = Connect();
  c.Write("SENS:SWE:TYPE SEGM;:SENS:SEGM:DATA 5,0,0,0,0,0,1," + List({At(0.2), At(0.3)}) + ",5\n");
  ASSERT_TRUE(c.Errors().empty());
  const std::vector<double> before = RemoteSteps::SegmentTableToList(*R);
  RangeChanges = 0;
  const std::string rec = List({At(0.2), At(0.3)}) + ",5";
  const std::string kBad[] = {
      "5,0,0,0,0,0,1",                                  // seven numbers
      "5,0,1,1,1,0,0",                                  // no segment, switches on
      "5,0,1,1,1,0,0," + rec,                           // count 0
      "5,0,1,0,0,0,202," + rec,                         // count 202
      "5,0,1,1,1,0,1," + rec,                           // the switches want three more values
      "5,0,0,0,0,0,2," + rec,                           // one record short
      "5,0,0,0,0,0,1," + rec + ",1",                    // one value too many
      "5,0,1,0,0,0,1," + List({At(0.2)}) + ":" + List({At(0.3)}) + ",5,1000",  // a range item
  };
  for (const std::string& list : kBad) {
    SCOPED_TRACE(list);
    c.Write("SENS:SEGM:DATA " + list + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"215, Invalid segment data"});
    EXPECT_EQ(RemoteSteps::SegmentTableToList(*R), before);
    EXPECT_FALSE(R->SegmentListIFBW || R->SegmentListPower || R->SegmentListDelay);
  }
  EXPECT_EQ(RangeChanges, 0);
  // Values the automation road may hand over.
  EXPECT_EQ(RemoteSteps::SegmentTableFromList(*R, std::vector<double>{5, 0, 0, 0, 0, 0, 1, NAN, At(0.3), 5}), 215);
  EXPECT_EQ(RemoteSteps::SegmentTableFromList(*R, std::vector<double>{5, 0, 0, 0, 0, 0, INFINITY, 1, 2, 5}), 215);
  EXPECT_EQ(RemoteSteps::SegmentTableToList(*R), before);
}

TEST_F(ScpiSegments, CentreAndSpanPlaceTheSegmentsAtTheirCentres) {
  TClient& c = Connect();
  const double span = At(0.1) - At(0.0);
  c.Write("SENS:SEGM:DATA 5,1,0,0,0,0,2," + List({At(0.3), span}) + ",5," + List({At(0.6), span}) + ",5\n");
  EXPECT_TRUE(c.Errors().empty());
  ASSERT_EQ(R->GetSegmentCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(R->GetSegmentCenter(i) * 1e6, At(i == 0 ? 0.3 : 0.6), 1.0);
    EXPECT_NEAR(R->GetSegmentSpan(i) * 1e6, span, 1.0);
  }
}

TEST_F(ScpiSegments, ATableCutShortByThePointLimitKeepsItsSegmentsAndSays215) {
  TClient& c = Connect();
  c.Write("SENS:SWE:TYPE SEGM\n");
  // 201 segments of 100 points: more than the 16001 points a channel holds.
  std::vector<double> list = {5, 0, 0, 0, 0, 0, 201};
  for (int k = 0; k < 201; ++k) {
    list.push_back(At(k / 201.0));
    list.push_back(At((k + 0.5) / 201.0));
    list.push_back(100);
  }
  RangeChanges = 0;
  c.Write("SENS:SEGM:DATA " + List(list) + "\n");
  EXPECT_EQ(c.Errors(), std::vector<std::string>{"215, Invalid segment data"});
  EXPECT_GT(R->GetSegmentCount(), 100);
  EXPECT_LT(R->GetSegmentCount(), 201);
  EXPECT_LE(R->GetSegmentPointTotal(), 16001);
  EXPECT_EQ(RangeChanges, 1);
  EXPECT_EQ(R->Count(), R->GetSegmentPointTotal());
}

// --- Frequency offset ---------------------------------------------------------------------

TEST_F(ScpiStimulusTwoPorts, FrequencyOffsetCommandsReachTheChannel) {
  TClient& c = Connect();
  const double f1 = std::round(Lo + (Hi - Lo) * 0.2), f2 = std::round(Lo + (Hi - Lo) * 0.4);
  c.Write("SENS:SWE:POIN 11;:SENS:FREQ:STAR " + List({f1 * 1e6}) + ";STOP " + List({f2 * 1e6}) + "\n");
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STAR?"), Real(f1 * 1e6)) << "offset mode off: the channel frequency";
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STOP?"), Real(f2 * 1e6));
  EXPECT_EQ(c.Query("SENS:OFFS?"), "0");

  // A law set while the mode is off is kept and rebuilds nothing.
  RangeChanges = 0;
  c.Write("SENS:OFFS:PORT2:MULT 2\n");
  EXPECT_EQ(R->GetPortMultiplier(1), 2);
  EXPECT_EQ(RangeChanges, 0);
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STOP?"), Real(f2 * 1e6));

  // Switching the mode on rebuilds the channel, which restarts its sweep,
  // and the ports' frequencies follow their laws.
  c.Write("SENS1:OFFS ON\n");
  EXPECT_TRUE(R->FOMState);
  EXPECT_EQ(RangeChanges, 1);
  EXPECT_EQ(c.Query("SENS:OFFS:STAT?"), "1");
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STAR?"), Real(std::min(2 * f1, Hi) * 1e6));
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STOP?"), Real(std::min(2 * f2, Hi) * 1e6));
  EXPECT_EQ(c.Query("SENS:OFFS:PORT1:STOP?"), Real(f2 * 1e6)) << "port 1 keeps the law 1 x f";
  // Every point of the channel at the port's frequency, as the channel's
  // own frequency list is answered.
  const std::vector<double> data = Numbers(c.Query("SENS:OFFS:PORT2:DATA?"));
  ASSERT_EQ(data.size(), 11u);
  for (size_t i = 0; i < data.size(); ++i)
    EXPECT_NEAR(data[i], std::min(2 * R->Points[i].Frequency, Hi) * 1e6, data[i] * 1e-9) << i;
  const std::vector<double> port1 = Numbers(c.Query("SENS:OFFS:PORT1:FREQ:DATA?"));
  EXPECT_EQ(port1, Numbers(c.Query("SENS:FREQ:DATA?")));
  // A changed law while the mode is on rebuilds once more.
  c.Write("SENS:OFFS:PORT2:DIV 4\n");
  EXPECT_EQ(RangeChanges, 2);
  EXPECT_EQ(c.Query("SENS:OFFS:PORT2:STOP?"), Real(std::max(Lo, 2 * f2 / 4) * 1e6));
  EXPECT_TRUE(TakeErrors(c).empty());

  // Each setting, its query, and what the channel keeps.
  // A law that takes port 2 outside the analyzer's range while the mode is
  // on is kept and said (Outside).
  const struct {
    const char* Setting;
    const char* Query;
    std::string Reply;
    std::function<double()> Kept;
    double Expected;
    bool Outside = false;
  } kCases[] = {
      {"SENS:OFFS:PORT2:MULT 3", "SENS:OFFS:PORT2:MULT?", Real(3), [&] { return R->GetPortMultiplier(1); }, 3},
      {"SENS:OFFS:PORT2:MULT -5000", "SENS:OFFS:PORT2:MULT?", Real(-1000), [&] { return R->GetPortMultiplier(1); }, -1000,
       true},
      {"SENS:OFFS:PORT2:MULT 2.9", "SENS:OFFS:PORT2:MULT?", Real(2), [&] { return R->GetPortMultiplier(1); }, 2},
      {"SENS:OFFS:PORT2:DIV 3", "SENS:OFFS:PORT2:DIV?", Real(3), [&] { return R->GetPortDivider(1); }, 3},
      {"SENS:OFFS:PORT2:DIV 0", "SENS:OFFS:PORT2:FREQ:DIV?", Real(1), [&] { return R->GetPortDivider(1); }, 1},
      {"SENS:OFFS:PORT2:DIV 5000", "SENS:OFFS:PORT2:DIV?", Real(1000), [&] { return R->GetPortDivider(1); }, 1000},
      {"SENS:OFFS:PORT2:FREQ:OFFS 1MHZ", "SENS:OFFS:PORT2:OFFS?", Real(1e6), [&] { return R->GetPortOffset(1); }, 1},
      {"SENS:OFFS:PORT2:OFFS 12345678.949", "SENS:OFFS:PORT2:OFFS?", Real(12345678.9),
       [&] { return R->GetPortOffset(1); }, 12.3456789},
      {"SENS:OFFS:PORT2:OFFS -1E12", "SENS:OFFS:PORT2:OFFS?", Real(-Hi * 1e6), [&] { return R->GetPortOffset(1); }, -Hi,
       true},
      {"SENS:OFFS:PORT2:OFFS 0", "SENS:OFFS:PORT2:OFFS?", Real(0), [&] { return R->GetPortOffset(1); }, 0},
      {"SENS:OFFS:ADJ ON", "SENS:OFFS:ADJ?", "1", [&] { return R->FOMAdjust; }, 1},
      {"SENS:OFFS:ADJ:STAT OFF", "SENS:OFFS:ADJ:STAT?", "0", [&] { return R->FOMAdjust; }, 0},
      {"SENS:OFFS:ADJ:PORT 2", "SENS:OFFS:ADJ:PORT?", "2", [&] { return R->FOMAdjPort; }, 1},
      {"SENS:OFFS:ADJ:PORT 1", "SENS:OFFS:ADJ:PORT?", "1", [&] { return R->FOMAdjPort; }, 0},
      {"SENS:OFFS:ADJ:PORT 2;VAL 5KHZ", "SENS:OFFS:ADJ:VAL?", Real(5000), [&] { return R->GetPortAdjValue(1); }, 0.005},
      {"SENS:OFFS:ADJ:PORT 1", "SENS:OFFS:ADJ:VAL?", Real(0), [&] { return R->GetPortAdjValue(1); }, 0.005},
      {"SENS:OFFS:ADJ:CONT ON", "SENS:OFFS:ADJ:CONT?", "1", [&] { return R->FOMAutoAdjust; }, 1},
      {"SENS:OFFS:ADJ:CONT:PER 100", "SENS:OFFS:ADJ:CONT:PER?", "100", [&] { return R->FOMAdjPeriod; }, 3},
      {"SENS:OFFS:ADJ:CONT:PER 50", "SENS:OFFS:ADJ:CONT:PER?", "30", [&] { return R->FOMAdjPeriod; }, 2},
      {"SENS:OFFS:ADJ:CONT:PER 1000", "SENS:OFFS:ADJ:CONT:PER?", "300", [&] { return R->FOMAdjPeriod; }, 4},
      {"SENS:OFFS:ADJ:CONT:PER 1", "SENS:OFFS:ADJ:CONT:PER?", "10", [&] { return R->FOMAdjPeriod; }, 1},
      {"SENS:OFFS:ADJ:EXEC", "SENS:OFFS:ADJ:CONT:STAT?", "1", [&] { return R->FOMAutoAdjust; }, 1},
      {"SENS:OFFS OFF", "SENS:OFFS?", "0", [&] { return R->FOMState; }, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Setting);
    c.Write(std::string(k.Setting) + "\n");
    EXPECT_EQ(c.Query(k.Query), k.Reply);
    EXPECT_NEAR(k.Kept(), k.Expected, 1e-9);
    const std::vector<std::string> errors = TakeErrors(c);
    if (k.Outside)
      EXPECT_TRUE(SaysPortOutside(errors, 2)) << (errors.empty() ? "no error" : errors[0]);
    else
      EXPECT_TRUE(errors.empty()) << errors[0];
  }
}

TEST_F(ScpiStimulus, FrequencyOffsetErrorsChangeNothing) {
  TClient& c = Connect();
  R->SetPortMultiplier(1, 2);
  const struct {
    const char* Message;
    const char* Error;
  } kCases[] = {
      {"SENS2:OFFS ON", "201, Invalid channel index"},
      {"SENS2:OFFS:PORT2:MULT 3", "201, Invalid channel index"},
      {"SENS2:OFFS:PORT2:DATA?", "201, Invalid channel index"},
      {"SENS2:OFFS:ADJ:PORT 2", "201, Invalid channel index"},
      {"SENS:OFFS:PORT17:MULT 3", "-110, Command header error"},
      {"SENS:OFFS MAYBE", "-104, Data type error"},
      {"SENS:OFFS:PORT2:MULT MAX", "-104, Data type error"},
      {"SENS:OFFS:PORT2:MULT 3HZ", "107, Wrong units in numeric data"},
      {"SENS:OFFS:PORT2:DIV 3DB", "107, Wrong units in numeric data"},
      {"SENS:OFFS:PORT2:OFFS 1DBM", "107, Wrong units in numeric data"},
      {"SENS:OFFS:ADJ:VAL 3DEG", "107, Wrong units in numeric data"},
      {"SENS:OFFS:ADJ:PORT 3000000000", "106, Numeric parameter overflow"},
      {"SENS:OFFS:ADJ:CONT:PER ON", "-104, Data type error"},
      {"SENS:OFFS:ADJ:CONT 1HZ", "-104, Data type error"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write(std::string(k.Message) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  EXPECT_TRUE(c.Lines().empty()) << "no reply to a failed query";
  EXPECT_FALSE(R->FOMState);
  EXPECT_EQ(R->GetPortMultiplier(1), 2);
  EXPECT_EQ(R->GetPortDivider(1), 1);
  EXPECT_EQ(R->GetPortOffset(1), 0.0);
  EXPECT_FALSE(R->FOMAutoAdjust);
  EXPECT_EQ(R->FOMAdjPort, 0);
  EXPECT_EQ(R->GetPortAdjValue(0), 0.0);
}

// A port the instrument lacks, and an adjustment port outside 1..16, are
// refused with the reason; nothing changes and no query answers.
TEST_F(ScpiStimulus, PortsTheInstrumentLacksAreRefused) {
  TClient& c = Connect();
  c.Write("SENS:OFFS ON\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::string noPort = "-222, Data out of range: the program has no port ";
  const struct {
    const char* Message;
    std::string Error;
  } kCases[] = {
      {"SENS1:OFFS:PORT9:MULT 2", noPort + "9 (it has port 1 only)"},
      {"SENS1:OFFS:PORT2:MULT 2", noPort + "2 (it has port 1 only)"},
      {"SENS1:OFFS:PORT9:DIV 3", noPort + "9 (it has port 1 only)"},
      {"SENS1:OFFS:PORT16:OFFS 1MHZ", noPort + "16 (it has port 1 only)"},
      {"SENS1:OFFS:PORT9:MULT?", noPort + "9 (it has port 1 only)"},
      {"SENS1:OFFS:PORT9:STAR?", noPort + "9 (it has port 1 only)"},
      {"SENS1:OFFS:PORT9:FREQ:DATA?", noPort + "9 (it has port 1 only)"},
      {"SENS1:OFFS:ADJ:PORT 0", "-222, Data out of range: the adjustment port is one of 1 to 16 (0 given)"},
      {"SENS1:OFFS:ADJ:PORT 99", "-222, Data out of range: the adjustment port is one of 1 to 16 (99 given)"},
      {"SENS1:OFFS:ADJ:PORT 2", noPort + "2 (it has port 1 only)"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write(std::string(k.Message) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  EXPECT_TRUE(c.Lines().empty()) << "no reply to a refused query";
  for (int p = 1; p < 16; ++p) {
    EXPECT_EQ(R->GetPortMultiplier(p), 1) << p;
    EXPECT_EQ(R->GetPortDivider(p), 1) << p;
    EXPECT_EQ(R->GetPortOffset(p), 0.0) << p;
  }
  EXPECT_EQ(R->FOMAdjPort, 0);
  // Port 1 is the instrument's.
  c.Write("SENS1:OFFS:PORT1:MULT 1;:SENS1:OFFS:ADJ:PORT 1\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("SENS1:OFFS:ADJ:PORT?"), "1");
}

// A law that takes the port outside the analyzer's range (a mixer's IF
// below it, a multiplier above it) is kept: the port runs at the edge of
// the range there, and each command that leaves it so says it. Narrowing
// the sweep into reach is taken without a word.
TEST_F(ScpiStimulus, LawOutsideTheAnalyzerIsKeptAndSaid) {
  TClient& c = Connect();
  ASSERT_EQ(Lo, 1.0);
  ASSERT_EQ(Hi, 6000.0);
  c.Write("SENS:SWE:POIN 11;:SENS:FREQ:STAR 100E6;STOP 2.1E9;:SENS:OFFS ON\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  // Points 100, 300, ... 2100 MHz; the law f - 150 MHz asks -50 MHz at the
  // first.
  c.Write("SENS:OFFS:PORT1:OFFS -150E6\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"501, Warning: port 1 would run at -50 MHz where the channel is at "
                                     "100 MHz, below the analyzer's 1 to 6000 MHz; kept, and 1 of its 11 points are "
                                     "measured at 1 MHz until the sweep or the law brings the port into range"});
  EXPECT_DOUBLE_EQ(R->GetPortOffset(0), -150.0) << "the law is kept";
  EXPECT_EQ(c.Query("SENS:OFFS:PORT1:OFFS?"), Real(-150e6));
  EXPECT_EQ(c.Query("SENS:OFFS:PORT1:STAR?"), Real(1e6)) << "where the port really runs";
  EXPECT_EQ(c.Query("SENS:OFFS:PORT1:STOP?"), Real(1950e6));
  // Each stimulus change that leaves the port outside says so; one that
  // brings it into reach says nothing.
  const struct {
    const char* Message;
    bool Outside;
  } kStimulus[] = {
      {"SENS:FREQ:STAR 200E6", false},  {"SENS:FREQ:STAR 120E6", true}, {"SENS:FREQ:CENT 1E9", true},
      {"SENS:FREQ:SPAN 1E9", false},    {"SENS:FREQ:SPAN 1.9E9", true}, {"SENS:SWE:TYPE LOG", true},
      {"SENS:FREQ:STAR 151E6", false},  {"SENS:OFFS OFF", false},       {"SENS:FREQ:STAR 100E6", false},
      {"SENS:OFFS ON", true},           {"SENS:OFFS:PORT1:OFFS 0", false},
  };
  for (const auto& k : kStimulus) {
    SCOPED_TRACE(k.Message);
    c.Write(std::string(k.Message) + "\n");
    const std::vector<std::string> errors = TakeErrors(c);
    if (k.Outside)
      EXPECT_TRUE(SaysPortOutside(errors, 1)) << (errors.empty() ? "no error" : errors[0]);
    else
      EXPECT_TRUE(errors.empty()) << errors[0];
  }
  // A multiplier above the range: 3 x 2100 MHz.
  c.Write("SENS:SWE:TYPE LIN;:SENS:FREQ:STAR 100E6;STOP 2.1E9;:SENS:OFFS:PORT1:MULT 3\n");
  const std::vector<std::string> errors = TakeErrors(c);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "501, Warning: port 1 would run at 6300 MHz where the channel is at 2100 MHz, above the "
            "analyzer's 1 to 6000 MHz; kept, and 1 of its 11 points are measured at 6000 MHz until the sweep or the "
            "law brings the port into range");
  EXPECT_EQ(R->GetPortMultiplier(0), 3);
  EXPECT_DOUBLE_EQ(R->MaxFrequency, 2100.0) << "the stimulus is kept as well";
}

// The law kept is a warning, not a refusal: it sets none of the error bits
// a script checks, and it is judged by where the whole program message
// leaves the sweep, so a new start and stop sent together say nothing when
// the two keep the port in range, however the start alone would leave it.
TEST_F(ScpiStimulus, ALawKeptIsAWarningJudgedAtTheEndOfTheMessage) {
  TClient& c = Connect();
  c.Write("SENS:SWE:POIN 11;:SENS:FREQ:STAR 1E9;STOP 2E9;:SENS:OFFS ON;:SENS:OFFS:PORT1:OFFS -500E6\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(c.Query("*ESR?"), "0");
  // Alone, the new start takes the port to -300 MHz. Esr: what "*ESR?"
  // answers after the message (32 for the header error alone).
  const struct {
    const char* Message;
    bool Outside;
    const char* Esr = "0";
  } kCases[] = {
      {"SENS:FREQ:STAR 200E6;STOP 600E6;STAR 600E6;STOP 1E9", false},
      {"SENS:FREQ:STAR 200E6;STOP 1E9", true},
      {"SENS:FREQ:STAR 200E6;:SENS:FREQ:STAR 700E6", false},
      {"SENS:OFFS:PORT1:OFFS -900E6;OFFS -600E6", false},
      {"SENS:OFFS:PORT1:OFFS -1.5E9;:SENS:FREQ:STAR 1.1E9", true},
      // A unit that fails after the change: the change stands and is said.
      {"SENS:FREQ:STAR 100E6;:SENS:NOSUCH 1", true, "32"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write("SENS:OFFS:PORT1:OFFS -500E6;:SENS:FREQ:STAR 1E9;STOP 2E9\n");
    ASSERT_TRUE(TakeErrors(c).empty());
    c.Write(std::string(k.Message) + "\n");
    std::vector<std::string> said = TakeErrors(c);
    std::erase(said, "-110, Command header error");
    if (k.Outside)
      EXPECT_TRUE(SaysPortOutside(said, 1)) << (said.empty() ? "nothing said" : said[0]);
    else
      EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_EQ(c.Query("*ESR?"), k.Esr) << "a warning sets no error bit";
  }
  // Each channel the message changed is judged once.
  c.Write("SENS:FREQ:STAR 100E6;STAR 110E6;:SENS:OFFS:PORT1:MULT 1\n");
  EXPECT_EQ(TakeErrors(c).size(), 1u);
}

// Every port a message leaves outside the analyzer's range is named, each
// in a warning of its own (port order; below and above apart), and a law
// that gives a port no frequency says that in words, never as a frequency.
TEST_F(ScpiStimulusTwoPorts, EveryPortALawLeavesOutsideIsNamed) {
  TClient& c = Connect();
  c.Write("SENS:SWE:POIN 11;:SENS:FREQ:STAR 100E6;STOP 2.1E9;:SENS:OFFS ON\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::string below1 = kPortOneBelow;
  const std::string above2 =
      "501, Warning: port 2 would run at 6300 MHz where the channel is at 2100 MHz, above the analyzer's 1 to 6000 "
      "MHz; kept, and 1 of its 11 points are measured at 6000 MHz until the sweep or the law brings the port into "
      "range";
  c.Write("SENS:OFFS:PORT2:MULT 3;:SENS:OFFS:PORT1:OFFS -150E6\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{below1, above2}));
  // One law below at the start and above at the stop: each side with its
  // own count and edge.
  c.Write("SENS:OFFS:PORT2:MULT 4;OFFS -500E6\n");
  EXPECT_EQ(TakeErrors(c),
            (std::vector<std::string>{
                below1,
                "501, Warning: port 2 would run at -100 MHz where the channel is at 100 MHz, below the analyzer's 1 "
                "to 6000 MHz; kept, and 1 of its 11 points are measured at 1 MHz until the sweep or the law brings "
                "the port into range",
                "501, Warning: port 2 would run at 7900 MHz where the channel is at 2100 MHz, above the analyzer's "
                "1 to 6000 MHz; kept, and 3 of its 11 points are measured at 6000 MHz until the sweep or the law "
                "brings the port into range"}));
  // A law without data (as a damaged state may leave it).
  R->Ports[1]->FOMOffset = std::nan("");
  c.Write("SENS:FREQ:STAR 100E6\n");
  EXPECT_EQ(TakeErrors(c),
            (std::vector<std::string>{below1,
                                      "501, Warning: port 2's law gives no frequency where the channel is at 100 "
                                      "MHz (11 of its 11 points); kept, and the port cannot be tuned there until the "
                                      "law gives one"}));
  EXPECT_EQ(c.Query("*ESR?"), "0") << "warnings set no error bit";
}

// A query answers after the warnings of the units before it in its own
// message: a script that ends its settings with ";:SYST:ERR?" reads them.
// The settings up to the query are judged together, and those after it
// at the end of the message.
TEST_F(ScpiStimulus, AQueryOfTheSameMessageReadsTheWarningOfTheUnitsBeforeIt) {
  TClient& c = Connect();
  c.Write("SENS:SWE:POIN 11;:SENS:FREQ:STAR 1E9;STOP 2.1E9;:SENS:OFFS ON;:SENS:OFFS:PORT1:OFFS -150E6\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::string outside = kPortOneBelow;
  const struct {
    const char* Message;
    const char* Reply;        // of the query
    bool SaidAfter;           // a warning left in the queue after the message
  } kCases[] = {
      {"SENS:FREQ:STAR 100E6;:SYST:ERR?", outside.c_str(), false},
      {"SENS:FREQ:STAR 100E6;STOP 2.1E9;:SYST:ERR?", outside.c_str(), false},
      {"SENS:FREQ:STAR 100E6;STAR 200E6;:SYST:ERR?", "0, No error", false},
      {"SENS:FREQ:STAR 100E6;:SYST:ERR?;:SENS:FREQ:STAR 1E9", outside.c_str(), false},
      {"SENS:FREQ:STAR 200E6;:SYST:ERR?;:SENS:FREQ:STAR 100E6", "0, No error", true},
      {"SENS:FREQ:STAR 100E6;:SENS:FREQ:STAR?", "+1.000000000E+08", true},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write("SENS:FREQ:STAR 1E9\n");
    ASSERT_TRUE(TakeErrors(c).empty());
    EXPECT_EQ(c.Query(k.Message), k.Reply);
    const std::vector<std::string> left = TakeErrors(c);
    if (k.SaidAfter)
      EXPECT_EQ(left, std::vector<std::string>{outside});
    else
      EXPECT_TRUE(left.empty()) << left[0];
  }
}

// The CW frequency is a setting of the stimulus like the others: a message
// that sets it is judged by where it leaves the sweep.
TEST_F(ScpiStimulus, TheCwFrequencyIsJudgedLikeTheOtherStimulus) {
  TClient& c = Connect();
  c.Write("SENS:FREQ:STAR 1E9;STOP 2E9;CW 1E9;:SENS:OFFS ON;:SENS:OFFS:PORT1:OFFS -500E6\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  // Left out of range by the model itself, without a message.
  R->SetPortOffset(0, -1500.0);
  c.Write("SENS:FREQ:CW 300E6\n");
  std::vector<std::string> said = TakeErrors(c);
  EXPECT_TRUE(SaysPortOutside(said, 1)) << (said.empty() ? "nothing said" : said[0]);
  EXPECT_DOUBLE_EQ(R->FixedFreq, 300.0) << "kept";
  c.Write("SENS:FREQ:FIX 800E6;:SENS:OFFS:PORT1:OFFS -500E6\n");
  said = TakeErrors(c);
  EXPECT_TRUE(said.empty()) << said[0];
  EXPECT_DOUBLE_EQ(R->FixedFreq, 800.0);
}

// --- Source power ----------------------------------------------------------------------------

TEST_F(ScpiStimulus, PowerUnitsAndClamps) {
  TClient& c = Connect();
  const double pMin = GetDeviceMinPower(), pMax = GetDeviceMaxPower();
  ASSERT_LT(pMin, 0.0);
  const struct {
    std::string Setting;
    double Expected;
  } kCases[] = {
      {"SOUR:POW 1MW", std::clamp(0.0, pMin, pMax)},
      {"SOUR:POW 0W", pMin},
      {"SOUR:POW -3DBW", std::clamp(27.0, pMin, pMax)},
      {"SOUR:POW:LEV:IMM:AMPL -5.004DBM", std::clamp(-5.0, pMin, pMax)},
      {"SOUR:POW MAX", pMax},
      {"SOUR1:POW:LEV MIN", pMin},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Setting);
    c.Write(k.Setting + "\n");
    EXPECT_NEAR(R->OutputPower, k.Expected, 1e-9);
    EXPECT_EQ(c.Query("SOUR:POW?"), Real(R->OutputPower));
  }
  // The power sweep range.
  c.Write("SOUR:POW:STAR MIN;STOP MAX\n");
  EXPECT_EQ(c.Query("SOUR:POW:STAR?"), Real(pMin));
  EXPECT_EQ(c.Query("SOUR:POW:STOP?"), Real(pMax));
  EXPECT_EQ(c.Query("SOUR:POW:CENT?"), Real((pMin + pMax) / 2));
  EXPECT_EQ(c.Query("SOUR:POW:SPAN?"), Real(pMax - pMin));
  c.Write("SOUR:POW:SPAN 2;CENT " + List({pMin + 3}) + "\n");
  EXPECT_NEAR(R->GetPowerSpan(), 2.0, 1e-9);
  EXPECT_NEAR(R->GetCenterPower(), pMin + 3, 1e-9);
  // The slope: 0..2 dB per GHz, 0.05 steps.
  c.Write("SOUR:POW:SLOP 0.52\n");
  EXPECT_EQ(c.Query("SOUR:POW:SLOP?"), Real(R->PowerSlope));
  EXPECT_LE(R->PowerSlope, 2.0);
  c.Write("SOUR:POW:SLOP:STAT OFF\n");
  EXPECT_EQ(c.Query("SOUR:POW:SLOP:STAT?"), "1");
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiFixedPower, PowerSettingsTheAnalyzerCannotTakeAreRefused) {
  TClient& c = Connect();
  ASSERT_EQ(GetDeviceMinPower(), 0.0);
  ASSERT_EQ(GetDeviceMaxPower(), 0.0);
  const std::string fixed = "-200, Execution error: the analyzer's output power is fixed at 0 dBm";
  const struct {
    const char* Setting;
    std::string Error;
  } kCases[] = {
      {"SOUR1:POW -10", fixed},
      {"SOUR1:POW:LEV:IMM:AMPL 1MW", ""},  // 0 dBm: what the analyzer has
      {"SOUR1:POW 0.5", fixed},
      {"SOUR1:POW 0.004", ""},  // within the setter's 0.01 dB step
      {"SOUR1:POW MIN", ""},
      {"SOUR1:POW MAX", ""},
      {"SOUR1:POW:STAR -10", fixed},
      {"SOUR1:POW:STOP -5", fixed},
      {"SOUR1:POW:CENT -20", fixed},
      {"SOUR1:POW:CENT 0", ""},
      {"SOUR1:POW:SPAN 5", fixed + ": a power span other than 0 cannot be set"},
      {"SOUR1:POW:SPAN 0", ""},
      {"SOUR1:POW:SPAN MAX", ""},
      {"SOUR1:POW:SLOP 1", fixed + ": a power slope other than 0 cannot be set"},
      {"SOUR1:POW:SLOP 0", ""},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Setting);
    c.Write(std::string(k.Setting) + "\n");
    EXPECT_EQ(TakeErrors(c), k.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.Error});
    for (const char* query : {"SOUR1:POW?", "SOUR1:POW:STAR?", "SOUR1:POW:STOP?", "SOUR1:POW:SPAN?", "SOUR1:POW:SLOP?"})
      EXPECT_EQ(c.Query(query), Real(0.0)) << query;
  }
  EXPECT_EQ(R->OutputPower, 0.0);
  EXPECT_EQ(R->PowerSlope, 0.0);
  EXPECT_EQ(R->MinPower, 0.0);
  EXPECT_EQ(R->MaxPower, 0.0);
}

// Segment powers are powers like the others: on an analyzer whose power is
// fixed, a table that asks another is refused whole with the reason (which
// segment asks what), as "SOUR1:POW" is; a table at the fixed power is
// taken.
TEST_F(ScpiFixedPower, SegmentPowersTheAnalyzerCannotTakeAreRefused) {
  TClient& c = Connect();
  const double a = std::round(Lo + (Hi - Lo) * 0.1) * 1e6, b = std::round(Lo + (Hi - Lo) * 0.4) * 1e6,
               d = std::round(Lo + (Hi - Lo) * 0.9) * 1e6;
  // Power switch on: start, stop, points, power per segment.
  c.Write("SENS:SEGM:DATA " + List({5, 0, 0, 1, 0, 0, 2, a, b, 11, 0, b, d, 21, 0}) + "\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(R->GetSegmentCount(), 2);
  const std::string before = c.Query("SENS:SEGM:DATA?");
  c.Write("SENS:SEGM:DATA " + List({5, 0, 0, 1, 0, 0, 3, a, b, 5, 0, b, d, 5, -10, d, d, 1, 0}) + "\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Execution error: the analyzer's output power is fixed at "
                                                    "0 dBm (segment 2 asks -10 dBm)"});
  EXPECT_EQ(c.Query("SENS:SEGM:DATA?"), before) << "the table stays whole";
  EXPECT_EQ(R->GetSegmentCount(), 2);
  // Without the power switch the record carries no power to refuse.
  c.Write("SENS:SEGM:DATA " + List({5, 0, 0, 0, 0, 0, 1, a, d, 7}) + "\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(R->GetSegmentCount(), 1);
}

TEST_F(ScpiStimulus, LevelStateAndPortCorrectionStubs) {
  TClient& c = Connect();
  TScanner* s = GetScanner();
  c.Write("SOUR:POW:LEV:STAT LOW\n");
  EXPECT_EQ(c.Query("SOUR9:POW:STAT?"), "LOW") << "the query has no channel check";
  c.Write("SOUR:POW:STAT ROFF\n");
  EXPECT_TRUE(s->GetRFOff());
  EXPECT_EQ(c.Query("SOUR:POW:STAT?"), "ROFF");
  c.Write("SOUR9:POW:STAT HIGH\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"201, Invalid channel index"});
  EXPECT_TRUE(s->GetRFOff()) << "the refused setting changed nothing";
  c.Write("SOUR:POW:STAT HIGH\n");
  EXPECT_FALSE(s->GetRFOff());
  EXPECT_EQ(c.Query("SOUR:POW:STAT?"), "HIGH");

  EXPECT_EQ(c.Query("SOUR:POW:PORT1:CORR OFF;CORR?"), "1");
  c.Write("SOUR:POW:PORT1:CORR:COLL;:SOUR:POW:PORT1:CORR:DATA 1,2,3\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  // A port the instrument lacks, in every one of them: the one port check.
  const std::string no16 = "-222, Data out of range: the program has no port 16 (it has port 1 only)";
  const std::string no2 = "-222, Data out of range: the program has no port 2 (it has port 1 only)";
  c.Write("SOUR:POW:PORT16:CORR OFF;CORR?;:SOUR:POW:PORT2:CORR:COLL;:SOUR:POW:PORT2:CORR:DATA 1,2,3;DATA?\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{no16, no16, no2, no2, no2}));
  const size_t before = c.Lines().size();
  EXPECT_EQ(c.Query("SOUR:POW:PORT1:CORR:DATA?;:SOUR:POW:PORT1:CORR?"), "1");
  EXPECT_EQ(c.Lines().size(), before + 1) << "the data query has no line to send";
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"403, Query ignored: the channel keeps no port power correction data"})
      << "and says why instead of leaving the client waiting";
  c.Write("SOUR:POW:PORT0:CORR ON\n");
  EXPECT_EQ(TakeErrors(c).size(), 1u);
}

}  // namespace

namespace {

// The channel data the automation road reads (raw and corrected readings).
TEST_F(ScpiStimulus, ChannelDataBySpecifier) {
  ASSERT_TRUE(SweepsMore(1));
  const int n = R->Count();
  ASSERT_GT(n, 1);
  const struct {
    const char* Specifier;
    bool Corrected;
    std::function<TComplex(int)> Expected;
  } kCases[] = {
      {"s11", true, [&](int i) { return R->GetCorrectedData(0, 0, i); }},
      {"S21x", true, [&](int i) { return R->GetCorrectedData(1, 0, i); }},
      {"S11", false, [&](int i) { return CDiv(R->GetReceiverData(0, 0, i), R->GetReferenceData(0, i)); }},
      {"A", false, [&](int i) { return R->GetReceiverData(0, 0, i); }},
      {"b", true, [&](int i) { return R->GetReceiverData(1, 0, i); }},
      {"Ref", true, [&](int i) { return R->GetReferenceData(0, i); }},
      {"POWER", false, [&](int i) { return TComplex{R->GetMeasuredPower(0, i), 0.0}; }},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Specifier);
    std::vector<double> v;
    ASSERT_EQ(RemoteSteps::ChannelDataArray(*R, k.Specifier, k.Corrected, v), 0);
    ASSERT_EQ(v.size(), 2u * n);
    for (int i = 0; i < n; ++i) {
      const TComplex e = k.Expected(i);
      // No data (a pair no sweep has measured) answers no data.
      EXPECT_TRUE(v[2 * i] == e.re || (std::isnan(v[2 * i]) && std::isnan(e.re))) << i;
      EXPECT_TRUE(v[2 * i + 1] == e.im || (std::isnan(v[2 * i + 1]) && std::isnan(e.im))) << i;
    }
  }
  std::vector<double> kept = {1, 2, 3};
  for (const char* bad : {"S12", "S22", "X", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RemoteSteps::ChannelDataArray(*R, bad, true, kept), 219);
    EXPECT_EQ(kept, (std::vector<double>{1, 2, 3}));
  }
}

}  // namespace
