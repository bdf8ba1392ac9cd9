// The marker, trace analysis, statistics, limit and ripple, and time-domain
// commands on the running program (simulated analyzers, real main window,
// channel 1's active trace). The sweep is held and the trace's displayed
// values written by the test, unless a test needs the sweep.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SCPI/ScpiFormat.h"
#include "SCPI/DeviceFramework.h"
#include "app/StatusMessagePanel.h"
#include "ScpiProgramSupport.h"
#include "ScpiSocketClient.h"
#include "channel/Range.h"
#include "core/NoData.h"
#include "support/TempDir.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace scpi_test;

namespace {

// One program message and what it must leave: the reply line ("" for none)
// and the one error it queues (0 for none).
struct Step {
  std::string Command;
  std::string Reply;
  int32_t Error = 0;
  std::string Text = {};  // the error's whole entry, where it matters
};

std::string R(double v) { return FormatRealText(v); }

class ScpiAnalysisProgram : public ScpiProgramTest {
 protected:
  void SetUp() override {
    ScpiProgramTest::SetUp();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  }
  void Hold() {
    TScanner* s = GetScanner();
    s->SetTriggerMode(0);
    ASSERT_TRUE(Until([&] { return s->GetSweepState() == 0; }));
  }
  TRangeView& View() { return *MainFrm->GetRangeView(0); }
  TMeasureList& List() { return *GetMeasureList(View().Traces()); }
  TMeasurement& Trace() { return *List().GetActive(); }
  TMultyRange& Range() { return *View().GetRange(); }
  // A linear grid of n points from start to stop MHz, held.
  void Grid(int32_t n, double start, double stop) {
    Hold();
    Range().BeginUpdate();
    Range().SetSweepMode(0);
    Range().SetPointCount(n);
    Range().SetStartFrequency(start);
    Range().SetStopFrequency(stop);
    Range().EndUpdate();
    Hold();
  }
  // Displayed values of every point, from the point's index.
  void SetValues(const std::function<double(int32_t)>& y) {
    TComplexBuffer data(static_cast<size_t>(Trace().PointCount()));
    for (size_t i = 0; i < data.size(); ++i) data[i] = TComplex{y(static_cast<int32_t>(i)), 0.0};
    Trace().SetFormattedData(data);
  }
  // The first column of CSV/<name>.csv: the stimuli of its lines.
  std::vector<double> CsvStimuli(const std::string& name) {
    std::istringstream csv(ovra::test::ReadFileBytes(dir_.File("CSV/" + name + ".csv")));
    std::vector<double> stimuli;
    for (std::string line; std::getline(csv, line);) stimuli.push_back(std::stod(line.substr(0, line.find(','))));
    return stimuli;
  }
  void Run(TClient& c, const std::vector<Step>& steps) {
    for (const Step& st : steps) {
      SCOPED_TRACE(st.Command);
      c.Session->ClearErrorQueue();
      const size_t before = c.Lines().size();
      c.Write(st.Command + "\n");
      const auto lines = c.Lines();
      if (st.Reply.empty()) {
        EXPECT_EQ(lines.size(), before) << lines.back();
      } else {
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), st.Reply);
      }
      const auto errors = c.Errors();
      if (st.Error) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(c.Session->ErrorQueue()[0].Number, st.Error) << errors[0];
        if (!st.Text.empty()) { EXPECT_EQ(errors[0], st.Text); }
      } else {
        EXPECT_TRUE(errors.empty()) << errors[0];
      }
    }
  }
};

// 101 points from 500 to 1500 MHz (10 MHz apart) with a peak of 0.5 dB at
// 1000 MHz falling 1 dB per point.
TEST_F(ScpiAnalysisProgram, MarkerCommands) {
  Grid(101, 500, 1500);
  SetValues([](int32_t i) { return 0.5 - std::fabs(i - 50.0); });
  TClient& c = Connect();
  Run(c, {
      // Switching on creates the markers up to the number.
      {"CALC1:MARK3 ON", ""},
      {"CALC1:MARK3?", "1"},
      {"CALC1:MARK4?", "0"},
      {"CALC1:MARK:COUN?", "3"},
      // The reference marker is MARKer16 and is not counted.
      {"CALC:MARK16 ON;:CALC:MARK16?", "1"},
      {"CALC:MARK:REF?", "1"},
      {"CALC:MARK:COUN?", "3"},
      {"CALC:MARK16 OFF;:CALC:MARK:REF?", "0"},
      // Counts are clamped.
      {"CALC:MARK:COUN 20;COUN?", "15"},
      {"CALC:MARK:COUN -7;COUN?", "0"},
      {"CALC:MARK:COUN 1E20", "", 106},
      // A marker that is not on is never the stand-in for another: 204,
      // nothing changed and nothing sent; also without any marker.
      {"CALC:MARK1:X 1E9", "", 204},
      {"CALC:MARK1:X?", "", 204},
      {"CALC:MARK:FUNC:DOM:STAR 1E9", "", 204},
      {"CALC:MARK:FUNC:DOM?", "", 204},
      {"CALC:MARK2 ON", ""},
      {"CALC:MARK5:X?", "", 204},
      {"CALC:MARK5:Y?", "", 204},
      {"CALC:MARK5:FUNC:EXEC", "", 204},
      {"CALC:MARK5:SET STAR", "", 204},
      {"CALC:MARK3:FUNC:TYPE MIN", "", 204},
      {"CALC:MARK:COUN?", "2"},
      // MINimum and MAXimum put the marker on the first and last point.
      {"CALC:MARK1:X MAX;X?", R(1.5e9)},
      {"CALC:MARK1:X MIN;X?", R(0.5e9)},
      {"CALC:MARK1:X 700 MHZ;X?", R(0.7e9)},
      // Y in display units, ASCII even after FORMat:DATA REAL.
      {"FORM:DATA REAL;:CALC:MARK1:Y?", R(-29.5) + "," + R(0.0)},
      {"FORM:DATA ASC", ""},
      // Relative to the reference marker on the text road.
      {"CALC:MARK16 ON;:CALC:MARK16:X 1E9", ""},
      {"CALC:MARK2:X 1E7;X?", R(1e7)},
      {"CALC:MARK2:Y?", R(-1.0) + "," + R(0.0)},
      {"CALC:MARK16:X?", R(1e9)},
      {"CALC:MARK16 OFF;:CALC:MARK2:X?", R(1.01e9)},
      // Search: type, execution, peak excursion and target in value units.
      {"CALC:MARK1:FUNC:TYPE PEAK;TYPE?", "PEAK"},
      {"CALC:MARK1:FUNC:TYPE MAX;TYPE?", "MAX"},
      {"CALC:MARK1:FUNC:EXEC;:CALC:MARK1:X?", R(1e9)},
      {"CALC:MARK1:Y?", R(0.5) + "," + R(0.0)},
      {"CALC:MARK1:FUNC:PEXC 2.5;PEXC?", R(2.5)},
      {"CALC:MARK1:FUNC:PPOL NEG;PPOL?", "NEG"},
      {"CALC:MARK1:FUNC:TARG -20.25;TARG?", R(-20.25)},
      {"CALC:MARK1:FUNC:TTR POS;TTR?", "POS"},
      {"CALC:MARK1:FUNC:TYPE LTAR;EXEC;:CALC:MARK1:X?", R(0.7925e9)},
      {"CALC:MARK1:FUNC:TRAC ON;TRAC?", "1"},
      {"CALC:MARK1:FUNC:TRAC OFF;TRAC?", "0"},
      // The active marker's search range.
      {"CALC:MARK:FUNC:DOM:STAR 600E6;STOP 1.2E9;:CALC:MARK:FUNC:DOM:STAR?", R(0.6e9)},
      {"CALC:MARK:FUNC:DOM:STOP 9E9;STOP?", R(1.5e9)},
      {"CALC:MARK:FUNC:DOM ON;DOM?", "1"},
      {"CALC:MARK:FUNC:DOM:COUP ON;COUP?", "0"},
      // The threshold belongs to the marker list.
      {"CALC:MARK1:BWID:THR -6.5;:CALC:MARK7:BWID:THR?", R(-6.5)},
      {"CALC:MARK:BWID ON;BWID?", "1"},
      {"CALC:MARK:BWID:TYPE NOTC;TYPE?", "NOTC"},
      {"CALC:MARK:BWID:TYPE BPAS;REF MARK;REF?", "MARK"},
      // Around the active marker (marker 2 at 1010 MHz, -0.5 dB): -7 at
      // 925 and 1075 MHz.
      {"CALC:MARK2:ACT;:CALC:MARK1:BWID:DATA?", R(150e6) + "," + R(1e9) + "," + R(1e9 / 150e6) + "," + R(-0.5)},
      {"CALC:MARK3:BWID:DATA?", "", 204},
      // Around the maximum (0.5 dB): -6 at 935 and 1065 MHz.
      {"CALC:MARK:BWID:REF MAX;:CALC:MARK3:BWID:DATA?", R(130e6) + "," + R(1e9) + "," + R(1e9 / 130e6) + "," + R(0.5)},
      // Marker to setting: the start frequency from marker 1.
      {"CALC:MARK1:X 600E6;SET STAR", ""},
      {"CALC:MARK:COUP ON;COUP?", "1"},
      // Suffix checks.
      {"CALC2:MARK1:X?", "", 201},
      {"CALC9:MARK:COUN 3", "", 201},
      {"CALC:MARK1:X ON", "", -104},
  });
  EXPECT_DOUBLE_EQ(Range().MinFrequency, 600.0);
  EXPECT_EQ(Trace().MarkerList->GetCount(), 2);
}

// Lowering the marker count, or switching a marker off, removes the
// highest-numbered markers and keeps the others where they were, whichever
// marker is active; the active marker stays active where it remains, else
// the highest remaining one is. The reference marker is not counted and
// stays. Markers 1..5 stand at 600..1000 MHz, the reference at 1200 MHz.
TEST_F(ScpiAnalysisProgram, LoweringTheMarkerCountRemovesTheHighestMarkers) {
  Grid(101, 500, 1500);
  TClient& c = Connect();
  TMarkerList& markers = *Trace().MarkerList;
  const struct {
    const char* Activate;
    const char* Command;
    int32_t Left;
    int32_t Active;
  } kCases[] = {
      {"MARK1:ACT", "MARK:COUN 2", 2, 0}, {"MARK2:ACT", "MARK:COUN 2", 2, 1},  {"MARK5:ACT", "MARK:COUN 2", 2, 1},
      {"MARK16:ACT", "MARK:COUN 2", 2, 15}, {"MARK16:ACT", "MARK:COUN 0", 0, 15}, {"MARK1:ACT", "MARK3 OFF", 2, 0},
      {"MARK4:ACT", "MARK3 OFF", 2, 1},   {"MARK16:ACT", "MARK3 OFF", 2, 15},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.Activate) + ";" + k.Command);
    Run(c, {{"CALC1:MARK16 OFF;:CALC1:MARK:COUN 0;:CALC1:MARK5 ON", ""},
            {"CALC1:MARK1:X 600E6;:CALC1:MARK2:X 700E6;:CALC1:MARK3:X 800E6;:CALC1:MARK4:X 900E6;:CALC1:MARK5:X 1E9", ""},
            {"CALC1:MARK16 ON;:CALC1:MARK16:X 1.2E9", ""},
            {std::string("CALC1:") + k.Activate + ";:CALC1:" + k.Command, ""},
            {"CALC1:MARK:COUN?", std::to_string(k.Left)},
            {"CALC1:MARK" + std::to_string(k.Left + 1) + "?", "0"},
            {"CALC1:MARK16?", "1"},
            {"CALC1:MARK16:X?", R(1.2e9)}});
    for (int32_t n = 0; n < k.Left; ++n) {
      ASSERT_TRUE(markers.IsMarkerOn(n));
      EXPECT_DOUBLE_EQ(markers.FindMarker(n)->Argument, 600.0 + 100.0 * n) << "marker " << n + 1;
    }
    EXPECT_EQ(markers.ActiveMarker, k.Active);
  }
}

// Values no sweep measured (written as 9.91E37) and the level of nothing
// (-inf dB, a reflection of 0) in the searches, the bandwidth and the
// settings taken from a marker: 5 points from 100 to 500 MHz.
TEST_F(ScpiAnalysisProgram, SearchesAndMarkerFiguresWithoutDataOrInfinity) {
  Grid(5, 100, 500);
  TClient& c = Connect();
  const std::string nothing = "-200, Execution error: the marker search found nothing: ";
  const std::string noData = FormatRealText(9.91e37);
  const double minus6 = 20.0 * std::log10(0.5);
  Run(c, {
      // -6, -26, -inf, -26, -6 dB: -30 dB lies in no stretch the trace
      // reads; the marker stays where it was.
      {"CALC1:DATA:SDAT 0.5,0,0.05,0,0,0,0.05,0,0.5,0", ""},
      {"CALC1:MARK1 ON;:CALC1:MARK1:X 100E6;:CALC1:MARK1:FUNC:TARG -30;TYPE TARG", ""},
      {"CALC1:MARK1:FUNC:EXEC", "", -200,
       nothing + "the trace does not cross the target level in the search range (a jump to or from an infinite "
                 "value crosses no level)"},
      {"CALC1:MARK1:X?", R(100e6)},
      // The -inf dB notch is the minimum; right of it the last point (-6
      // dB) stands out from the notch on its one side: a peak, and none
      // lies right of it.
      {"CALC1:MARK1:FUNC:TYPE MIN;EXEC;:CALC1:MARK1:X?", R(300e6)},
      {"CALC1:MARK1:Y?", FormatRealText(-9.9e37) + "," + R(0.0)},
      {"CALC1:MARK1:FUNC:TYPE RPE;EXEC;:CALC1:MARK1:X?", R(500e6)},
      {"CALC1:MARK1:FUNC:EXEC", "", -200,
       nothing + "no peak stands out by more than the peak excursion right of the marker in the search range"},
      {"CALC1:MARK1:X?", R(500e6)},
      {"CALC1:MARK1:X 300E6", ""},
      // The limit offset takes no -inf, as the reference level does not:
      // refused, the offset as it was.
      {"CALC1:LIM:OFFS:AMPL 2;:CALC1:LIM:OFFS:MARK", "", -200, "-200, Execution error: the value at the marker is infinite"},
      {"CALC1:LIM:OFFS:AMPL?", R(2.0)},
      {"CALC1:MARK1:SET RLEV", "", -200, "-200, Execution error: the value at the marker is infinite"},
      // A bandwidth around the maximum at 100 MHz: no crossing on its left,
      // no bandwidth, centre or Q; the loss it measured from.
      {"CALC1:MARK:BWID ON;:CALC1:MARK:BWID:REF MAX;:CALC1:MARK1:BWID:DATA?",
       noData + "," + noData + "," + noData + "," + R(minus6)},
      // A level of -10.46 dB everywhere: no -3 dB points.
      {"CALC1:DATA:SDAT 0.3,0,0.3,0,0.3,0,0.3,0,0.3,0", ""},
      {"CALC1:MARK1:BWID:DATA?", noData + "," + noData + "," + noData + "," + R(20.0 * std::log10(0.3))},
  });
  // No data at all: no maximum, nothing found, nothing measured.
  SetValues([](int32_t) { return kNoData; });
  Run(c, {
      {"CALC1:MARK1:FUNC:TYPE MAX;EXEC", "", -200, nothing + "no point of the search range holds measured data"},
      {"CALC1:MARK1:X?", R(300e6)},
      {"CALC1:MARK1:BWID:DATA?", noData + "," + noData + "," + noData + "," + noData},
      {"CALC1:LIM:OFFS:MARK", "", -200,
       "-200, Execution error: no measured data at the marker to take the limit offset from"},
      {"CALC1:LIM:OFFS:AMPL?", R(2.0)},
      // Where the marker stands on a measured point, the offset is taken.
      {"CALC1:DATA:SDAT 0.5,0,0.5,0,0.1,0,0.5,0,0.5,0;:CALC1:LIM:OFFS:MARK;AMPL?", R(-20.0)},
  });
}

// Marker to delay: the trace's electrical delay becomes the delay that
// leaves no group delay at the marker. The acquired data are a line of
// 2.5 ns (and then 1.5 ns more), written by the test on a held sweep.
TEST_F(ScpiAnalysisProgram, MarkerToDelaySetsTheElectricalDelay) {
  Grid(101, 500, 1500);
  auto line = [&](double seconds) {
    TComplexBuffer data(static_cast<size_t>(Trace().PointCount()));
    for (size_t i = 0; i < data.size(); ++i) {
      const double phase = -2.0 * 3.14159265358979323846 * Range().Points[i].Frequency * 1e6 * seconds;
      data[i] = TComplex{std::cos(phase), std::sin(phase)};
    }
    Trace().SetData(data);
  };
  TClient& c = Connect();
  line(2.5e-9);
  Run(c, {{"CALC:MARK1 ON;:CALC:MARK1:X 1E9;SET DEL", ""}});
  EXPECT_NEAR(Trace().ElectricalDelay, 2.5e-9, 1e-18);
  Run(c, {{"CALC:CORR:EDEL:TIME?", R(2.5e-9)}});
  // Measured with the delay in force: what is left is added to it.
  line(1.5e-9);
  Run(c, {{"CALC:MARK1:X 1.5E9;SET DELAY", ""}});
  EXPECT_NEAR(Trace().ElectricalDelay, 4e-9, 1e-18) << "at the last point, from the last two points";
  // Nothing to measure: no data at the marker, or the time axis.
  Trace().SetData(TComplexBuffer(static_cast<size_t>(Trace().PointCount())));
  Run(c, {{"CALC:MARK1:SET DEL", "", -200}});
  EXPECT_EQ(c.Errors(), std::vector<std::string>{
                            "-200, Execution error: no measured data at the marker to take the delay from"});
  line(1e-9);
  Run(c, {{"CALC:TRAN:TIME:STAT ON;:CALC:MARK1:SET DEL", "", -200}});
  EXPECT_NEAR(Trace().ElectricalDelay, 4e-9, 1e-18) << "unchanged";
}

// A setting taken from a marker is judged on what the marker reads: the
// delay, the reference level and the limit offset are refused, however
// often asked, where the marker reads no data, and everything stays.
static std::vector<Step> RefusalsAtAMarkerWithoutData() {
  const std::string refused = "-200, Execution error: no measured data at the marker to take the ";
  return {
      {"CALC1:MARK1:Y?", FormatRealText(9.91e37) + "," + R(0.0)},
      {"CALC1:MARK1:SET DEL", "", -200, refused + "delay from"},
      {"CALC1:MARK1:SET DEL", "", -200, refused + "delay from"},
      {"CALC1:CORR:EDEL:TIME?", R(0.0)},
      {"CALC1:MARK1:SET RLEV", "", -200, refused + "level from"},
      {"DISP:WIND1:TRAC1:Y:RLEV?", R(10.0)},
      {"CALC1:LIM:OFFS:MARK", "", -200, refused + "limit offset from"},
      {"CALC1:LIM:OFFS:AMPL?", R(2.0)},
  };
}

// A gate over a trace holding one written -inf point leaves no data at any
// point: no setting is taken from the ungated line of 2.5 ns beneath.
TEST_F(ScpiAnalysisProgram, NoSettingFromAMarkerTheGateLeavesWithoutData) {
  Grid(101, 500, 1500);
  TComplexBuffer data(static_cast<size_t>(Trace().PointCount()));
  for (size_t i = 0; i < data.size(); ++i) {
    const double phase = -2.0 * 3.14159265358979323846 * Range().Points[i].Frequency * 1e6 * 2.5e-9;
    data[i] = TComplex{std::cos(phase), std::sin(phase)};
  }
  data[20] = TComplex{-kInfinity, 0.0};
  Trace().SetData(data);
  TClient& c = Connect();
  Run(c, {{"CALC1:FORM PHAS;:CALC1:MARK1 ON;:CALC1:MARK1:X 1E9", ""},
          {"DISP:WIND1:TRAC1:Y:RLEV 10;:CALC1:LIM:OFFS:AMPL 2;:CALC1:FILT:TIME:STAT ON", ""}});
  Run(c, RefusalsAtAMarkerWithoutData());
}

// A measured trace less a memory of the same sweep is nothing: its phase
// is no data, and no setting is taken from it.
TEST_F(ScpiAnalysisProgram, NoSettingFromAMarkerTheDataMathLeavesWithoutData) {
  ASSERT_TRUE(SweepsMore(2));
  Hold();
  TClient& c = Connect();
  Run(c, {{"CALC1:MATH:MEM;:CALC1:MATH:FUNC SUBT;:CALC1:FORM PHAS;:CALC1:MARK1 ON;:CALC1:MARK1:X 1E9", ""},
          {"DISP:WIND1:TRAC1:Y:RLEV 10;:CALC1:LIM:OFFS:AMPL 2", ""}});
  Run(c, RefusalsAtAMarkerWithoutData());
}

// The SWR of a reflection below 1 is finite however near 1 it lies: a
// corrected short of |G| = 1 - 4.4e-8 (-3.8e-7 dB) reads its SWR of about
// 4.5e7; only a reflection of magnitude 1 or more reads infinite (9.9E37).
TEST_F(ScpiAnalysisProgram, TheSwrIsInfiniteOnlyFromTotalReflectionUp) {
  Grid(5, 100, 500);
  const double m = 1.0 - 4.4e-8;
  TComplexBuffer data(5, TComplex{-m, 0.0});
  data[3] = TComplex{0.0, -1.0};
  data[4] = TComplex{1.0000001, 0.0};
  Trace().SetData(data);
  TClient& c = Connect();
  Run(c, {
      {"CALC1:MARK1 ON;:CALC1:MARK1:X 100E6;:CALC1:FORM MLOG;:CALC1:MARK1:Y?", R(20.0 * std::log10(m)) + "," + R(0.0)},
      {"CALC1:FORM SWR;:CALC1:MARK1:Y?", R((1.0 + m) / (1.0 - m)) + "," + R(0.0)},
      {"CALC1:MARK1:X 400E6;:CALC1:MARK1:Y?", R(9.9e37) + "," + R(0.0)},
      {"CALC1:MARK1:X 500E6;:CALC1:MARK1:Y?", R(9.9e37) + "," + R(0.0)},
  });
}

TEST_F(ScpiAnalysisProgram, TraceAnalysisAndMarkerStatistics) {
  Grid(101, 500, 1500);
  // Three peaks above 3 dB (at 600, 900 and 1200 MHz) on a floor of -20.
  SetValues([](int32_t i) { return i == 10 ? -5.0 : i == 40 ? 0.0 : i == 70 ? -2.0 : -20.0; });
  TClient& c = Connect();
  Run(c, {
      {"CALC:FUNC:POIN?", "0"},
      {"CALC:FUNC:DATA?", "", 403,
       "403, Query ignored: the trace holds no analysis result (FUNC:EXEC runs the analysis; a search that finds "
       "nothing leaves none)"},
      {"CALC:FUNC:TYPE PTP;TYPE?", "PTP"},
      {"CALC:FUNC:EXEC;DATA?", R(20.0) + "," + R(0.0)},
      {"CALC:FUNC:TYPE MAX;EXEC;DATA?", R(0.0) + "," + R(0.9e9)},
      {"CALC:FUNC:TYPE APE;EXEC;POIN?", "3"},
      {"CALC:FUNC:DATA?", R(-5.0) + "," + R(0.6e9) + "," + R(0.0) + "," + R(0.9e9) + "," + R(-2.0) + "," + R(1.2e9)},
      {"CALC:FUNC:DOM:STAR 1E9;STOP 1.3E9;:CALC:FUNC:DOM ON;:CALC:FUNC:EXEC;POIN?", "1"},
      {"CALC:FUNC:DOM:STAR?", R(1e9)},
      {"CALC:FUNC:DOM:STOP?", R(1.3e9)},
      {"CALC:FUNC:DOM?", "1"},
      {"CALC:FUNC:DOM:COUP ON;COUP?", "1"},
      {"CALC:FUNC:PEXC 4;PEXC?", R(4.0)},
      {"CALC:FUNC:PPOL NEG;PPOL?", "NEG"},
      {"CALC:FUNC:TARG -10;TARG?", R(-10.0)},
      {"CALC:FUNC:TTR BOTH;TTR?", "BOTH"},
      {"CALC:FUNC:TYPE STDEV;EXEC;POIN?", "1"},
      // Marker statistics over two markers; the range needs two markers on.
      {"CALC:MST ON;MST?", "1"},
      {"CALC:MARK2 ON;:CALC:MST:DOM:MARK:STAR 3;STAR?", "3"},
      {"CALC:MST:DOM ON;DOM?", "0", -200},
      {"CALC:MST:DOM:STAR 2;STOP 2;:CALC:MST:DOM ON;DOM?", "0", -200},
      {"CALC:MST:DOM:STAR 1;:CALC:MST:DOM ON;DOM?", "1"},
      {"CALC:MST:DOM:MARK:STOP?", "2"},
  });
  // A range it cannot take says what it lacks, and stays off.
  const std::string lacks = "-200, Execution error: the statistics range runs between two markers that are on; ";
  const struct {
    const char* Command;
    std::string Error;
  } kRefused[] = {
      {"CALC:MST:DOM:STAR 3;STOP 2;:CALC:MST:DOM ON", lacks + "marker 3 is not on"},
      {"CALC:MST:DOM:STAR 1;STOP 16;:CALC:MST:DOM ON", lacks + "marker 16 is not on"},
      {"CALC:MST:DOM:STAR 3;STOP 4;:CALC:MST:DOM ON", lacks + "markers 3 and 4 are not on"},
      {"CALC:MST:DOM:STAR 2;STOP 2;:CALC:MST:DOM ON", lacks + "its start and stop both name marker 2"},
  };
  for (const auto& k : kRefused) {
    SCOPED_TRACE(k.Command);
    c.Session->ClearErrorQueue();
    EXPECT_EQ(c.Query(std::string(k.Command) + ";DOM?"), "0");
    EXPECT_EQ(c.Errors(), std::vector<std::string>{k.Error});
  }
  c.Session->ClearErrorQueue();
  c.Write("CALC:MST:DOM:STAR 1;STOP 2;:CALC:MST:DOM ON;DOM OFF;DOM ON\n");
  ASSERT_TRUE(c.Errors().empty()) << c.Errors()[0];
  // STDEV: one pair (deviation, 0), in the session's data form; the
  // statistics are ASCII whatever it is.
  c.Write("FORM:DATA REAL;:CALC:FUNC:DATA?\n");
  EXPECT_EQ(c.Connection.Sent.rfind("#6000016"), c.Connection.Sent.size() - 8 - 16 - 1);
  ASSERT_TRUE(c.Errors().empty()) << c.Errors()[0];
  TMarkerList& markers = *Trace().MarkerList;
  ASSERT_EQ(markers.GetCount(), 2);
  markers.FindMarker(0)->SetStimulus(500.0);
  markers.FindMarker(1)->SetStimulus(700.0);
  const std::string stats = c.Query("CALC:MST:DATA?");
  EXPECT_EQ(std::count(stats.begin(), stats.end(), ','), 2) << stats;
  EXPECT_EQ(stats.substr(0, 1), "-") << "the mean of -20 and one -5 point, in ASCII";
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiAnalysisProgram, LimitAndRippleCommands) {
  Grid(101, 500, 1500);
  SetValues([](int32_t i) { return i == 60 ? -5.0 : -20.0; });
  TClient& c = Connect();
  const std::string one = R(1.0) + "," + R(1.0) + "," + R(1e9) + "," + R(2e9) + "," + R(-10.0) + "," + R(-10.0);
  Run(c, {
      {"CALC1:LIM:DATA 1,1,1E9,2E9,-10,-10;DATA?", one},
      // Bad lists change nothing: the count, the length, a type code.
      {"CALC:LIM:DATA 2,1,1E9,2E9,0,0", "", 214},
      {"CALC:LIM:DATA 2,1,1E9,2E9,0,0,3,1E9,2E9,0,0", "", 214},
      {"CALC:LIM:DATA", "", -109},
      {"CALC:LIM:DATA 1,1,1E9,2E9,0,(1:3)", "", -104},
      {"CALC:LIM:DATA 1,1,1E9,2E9,0,MAX", "", -104},
      {"CALC:LIM:DATA?", one},
      {"CALC:LIM:DATA 1,1.9,1E9,2E9,-10,-10;DATA?", one},
      // The test: one failing point at 1100 MHz.
      {"CALC:LIM ON;LIM?", "1"},
      {"CALC:LIM:FAIL?", "1"},
      {"CALC:LIM:REP:POIN?", "1"},
      {"CALC:LIM:REP?", R(1.1e9)},
      {"CALC:LIM:DISP ON;DISP?", "1"},
      // Offsets move the table; no failing point is an empty report.
      {"CALC:LIM:OFFS:AMPL 6;AMPL?", R(6.0)},
      {"CALC:LIM:FAIL?", "0"},
      {"CALC:LIM:REP:POIN?", "0"},
      {"CALC:LIM:REP?", "", 403, "403, Query ignored: no point fails the limit test"},
      {"CALC:LIM:OFFS:STIM 1 MHZ;STIM?", R(1e6)},
      // The amplitude offset from the active marker: none yet, then the
      // marker at 1100 MHz (-5 dB); the stimulus offset stays.
      {"CALC:LIM:OFFS:MARK", "", 204},
      {"CALC:LIM:OFFS:AMPL?", R(6.0)},
      {"CALC:MARK1 ON;:CALC:MARK1:X 1.1E9;:CALC:LIM:OFFS:MARK;AMPL?", R(-5.0)},
      {"CALC:LIM:OFFS:STIM?", R(1e6)},
      {"CALC:LIM:FAIL?", "1"},  // the limit of -15 dB below the point at -5 dB
      {"CALC:MARK1 OFF", ""},
      {"CALC:LIM OFF;:CALC:LIM:FAIL?", "0"},
      // Switched off, the failing points found before are no report.
      {"CALC:LIM:REP?", "", 403, "403, Query ignored: the limit test is off"},
      {"CALC:LIM:REP:POIN?", "0"},
      {"CALC:LIM:DATA 0;DATA?", R(0.0)},
      {"CALC:LIM:OFFS:AMPL?", R(0.0)},
      // Ripple.
      {"CALC:RLIM:DATA 1,2,1E9,2E9,1", "", 214},
      {"CALC:RLIM:DATA 1,1,1E9,2E9,1;DATA?", R(1.0) + "," + R(1.0) + "," + R(1e9) + "," + R(2e9) + "," + R(1.0)},
      {"CALC:RLIM ON;RLIM?", "1"},
      {"CALC:RLIM:FAIL?", "1"},
      {"CALC:RLIM:REP?", R(1.0) + "," + R(1.0) + "," + R(15.0) + "," + R(1.0)},
      {"CALC:RLIM:DISP:LINE ON;LINE?", "1"},
      {"CALC:RLIM:DISP:SEL 4;SEL?", "1"},
      {"CALC:RLIM:DISP:VAL ABS;VAL?", "OFF"},
      {"CALC2:RLIM:FAIL?", "", 201},
  });
  // The point table: the points from 1000 MHz to the last one, 1500 MHz,
  // carry their result and the limit, the others -1, 0, 0. ASCII even
  // after FORMat:DATA REAL, while the table query follows it.
  Run(c, {{"CALC:LIM:DATA 1,1,1E9,1.5E9,-10,-10", ""}});
  const std::string all = c.Query("FORM:DATA REAL;:CALC:LIM:REP:ALL?");
  std::vector<double> v;
  for (size_t from = 0; from <= all.size();) {
    const size_t comma = all.find(',', from);
    v.push_back(std::stod(all.substr(from, comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  ASSERT_EQ(v.size(), 4u * 101);
  for (int32_t k = 0; k < 101; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(v[4 * k], 500e6 + 10e6 * k, 1e-3);
    const bool covered = k >= 50;
    EXPECT_EQ(v[4 * k + 1], covered ? (k == 60 ? 0.0 : 1.0) : -1.0);
    EXPECT_EQ(v[4 * k + 2], covered ? -10.0 : 0.0);
    EXPECT_EQ(v[4 * k + 3], 0.0);
  }
  c.Connection.Sent.clear();
  c.Write("CALC:LIM:DATA?\n");
  EXPECT_EQ(c.Connection.Sent.substr(0, 8), "#6000048");
}

// One verdict, one report: a segment's end between two points that fails
// (it reads -10 dB between 0 dB at 200 MHz and -20 dB at 300 MHz, or the
// infinite value it lies nearer to) is a stimulus of the report and of
// its count, and a row of the point table of its own.
TEST_F(ScpiAnalysisProgram, ALimitSegmentEndThatFailsIsReported) {
  Grid(11, 100, 1100);
  SetValues([](int32_t i) { return i == 1 ? 0.0 : i == 6 ? kInfinity : -20.0; });
  TClient& c = Connect();
  Run(c, {
      {"CALC1:LIM:DATA 1,1,250e6,450e6,-15,-15;:CALC1:LIM ON", ""},
      {"CALC1:LIM:FAIL?", "1"},
      {"CALC1:LIM:REP:POIN?", "1"},
      {"CALC1:LIM:REP?", R(250e6)},
      // Beside +inf at 700 MHz: 660 MHz reads it, 640 MHz reads -20 dB.
      {"CALC1:LIM:DATA 2,1,300e6,640e6,-15,-15,1,640e6,660e6,-15,-15", ""},
      {"CALC1:LIM:FAIL?", "1"},
      {"CALC1:LIM:REP:POIN?", "1"},
      {"CALC1:LIM:REP?", R(660e6)},
      {"CALC1:LIM:DATA 1,1,300e6,640e6,-15,-15;:CALC1:LIM:FAIL?", "0"},
      {"CALC1:LIM:REP:POIN?", "0"},
      {"CALC1:LIM:REP?", "", 403, "403, Query ignored: no point fails the limit test"},
  });
  Run(c, {{"CALC1:LIM:DATA 1,1,250e6,450e6,-15,-15", ""}});
  // 11 points and the ends at 250 and 450 MHz: stimulus, result, upper,
  // lower limit.
  const std::string all = c.Query("CALC1:LIM:REP:ALL?");
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t comma = all.find(',', from);
    fields.push_back(all.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  ASSERT_EQ(fields.size(), 4u * 13);
  const std::vector<std::vector<double>> rows = {
      {100e6, -1, 0, 0}, {200e6, -1, 0, 0}, {250e6, 0, -15, 0}, {300e6, 1, -15, 0},
      {400e6, 1, -15, 0}, {450e6, 1, -15, 0}, {500e6, -1, 0, 0},
  };
  for (size_t k = 0; k < rows.size(); ++k)
    for (size_t f = 0; f < 4; ++f) EXPECT_EQ(fields[4 * k + f], R(rows[k][f])) << "row " << k << " field " << f;
  EXPECT_TRUE(c.Errors().empty());
}

// A limit table over a trace of 16001 points: the point report holds
// 64,004 numbers; failing points are counted and listed.
TEST_F(ScpiAnalysisProgram, ReportsOfTheLargestTrace) {
  Grid(16001, 100, 1700);  // 0.1 MHz apart
  SetValues([](int32_t i) { return i % 1000 == 0 ? 5.0 : 0.0; });
  TClient& c = Connect();
  Run(c, {{"CALC:LIM:DATA 1,1,100E6,1700E6,1,1;:CALC:LIM ON;:CALC:LIM:REP:POIN?", "17"}});
  const std::string all = c.Query("CALC:LIM:REP:ALL?");
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 4 * 16001 - 1);
  const std::string failing = c.Query("CALC:LIM:REP?");
  EXPECT_EQ(failing.substr(0, 33), R(100e6) + "," + R(200e6));
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiAnalysisProgram, TimeDomainCommands) {
  Grid(201, 100, 1100);
  View().SetVelocityFactor(0.5);
  TClient& c = Connect();
  Run(c, {
      {"CALC:TRAN:TIME:STAT ON;STAT?", "1"},
      {"CALC:TRAN:TIME:UNIT SEC;UNIT?", "SEC"},
      {"CALC:TRAN:TIME:STAR 10 NS;STAR?", R(1e-8)},
      {"CALC:TRAN:TIME:UNIT MET;UNIT?", "MET"},
      {"CALC:TRAN:TIME:STAR 3;STAR?", R(3.0)},
      {"CALC:TRAN:TIME:UNIT FEET;STAR?", R(3.0 / 0.3048)},
      {"CALC:TRAN:TIME:UNIT SEC", ""},
      // Beyond the time axis: start clamped, the stop kept 1 ns above it.
      {"CALC:TRAN:TIME:STAR 1;STAR?", R(200.0 / 1e9 - 1e-9)},
      {"CALC:TRAN:TIME:STOP?", R(200.0 / 1e9)},
      {"CALC:TRAN:TIME:CENT 0;SPAN 20NS;SPAN?", R(2e-8)},
      {"CALC:TRAN:TIME:CENT?", R(0.0)},
      // Kaiser beta clamp and rounding; width and rise time in ns.
      {"CALC:TRAN:TIME:KBES 20;KBES?", R(13.0)},
      {"CALC:TRAN:TIME:KBES 6.12345;KBES?", R(6.123)},
      {"CALC:TRAN:TIME:KBES 6", ""},
      {"CALC:TRAN:TIME:IMP:WIDT?", R(1.951707512 * 999.7 / 1000.0)},
      {"CALC:TRAN:TIME:STEP:RTIM?", R(1.951707512 * 999.7 / 1000.0)},
      {"CALC:TRAN:TIME:IMP:WIDT " + R(1.808806642 * 0.9997) + ";:CALC:TRAN:TIME:KBES?", R(5.0)},
      // Response transitions.
      {"CALC:TRAN:TIME:STIM IMP;STIM?", "IMP"},
      {"CALC:TRAN:TIME?", "BPAS"},
      {"CALC:TRAN:TIME:STIM STEP;STIM?", "STEP"},
      {"CALC:TRAN:TIME LPAS;:CALC:TRAN:TIME?", "LPAS"},
      {"CALC:TRAN:TIME:STIM?", "STEP"},
      {"CALC:TRAN:TIME:STIM IMP;STIM?", "IMP"},
      {"CALC:TRAN:TIME BPAS;:CALC:TRAN:TIME?", "BPAS"},
      // The gate.
      {"CALC:FILT:TIME:STAR -5 NS;STOP 5 NS;:CALC:FILT:TIME:SPAN?", R(1e-8)},
      {"CALC:FILT:GATE:TIME:CENT?", R(0.0)},
      {"CALC:FILT:TIME:STAR 10;STAR?", R(200.0 / 1e9)},
      {"CALC:FILT:TIME:STOP?", R(200.0 / 1e9)},
      {"CALC:FILT:TIME:SHAP MAX;SHAP?", "MAX"},
      {"CALC:FILT:TIME:SHAP MIN;SHAP?", "MIN"},
      {"CALC:FILT:TIME NOTC;:CALC:FILT:TIME?", "NOTC"},
      {"CALC:FILT:TIME:STAT ON;STAT?", "1"},
      {"CALC:TRAN:TIME:STAR ON", "", -104},
      {"CALC2:TRAN:TIME:STAT?", "", 201},
  });
  // The transform stays off on a logarithmic sweep, and says why; so does
  // the gate on a segment sweep, which stays one.
  Hold();
  Range().SetSweepMode(1);
  Hold();
  Run(c, {{"CALC:TRAN:TIME:STAT OFF;STAT ON;STAT?", "0", -200}});
  const std::vector<std::string> linear = {
      "-200, Execution error: the time-domain transform needs a linear frequency sweep"};
  EXPECT_EQ(c.Errors(), linear);
  // So are the formats that switch it on; the format stays.
  Run(c, {{"CALC:FORM MLOG;FORM DSWR;FORM?", "MLOG", -200}});
  EXPECT_EQ(c.Errors(), linear);
  Run(c, {{"CALC:FORM PHAS;FORM DRLO;FORM?", "PHAS", -200}});
  Run(c, {{"CALC:FILT:TIME:STAT OFF", ""}});
  Range().SetSweepMode(4);
  Hold();
  ASSERT_EQ(Range().SweepMode, 4);
  Run(c, {{"CALC:FILT:TIME:STAT ON;STAT?", "0", -200,
           "-200, Execution error: the time gate needs a linear frequency sweep"}});
  EXPECT_EQ(Range().SweepMode, 4);
  // Zero span: no width.
  Grid(201, 500, 500);
  Run(c, {{"CALC:TRAN:TIME:IMP:WIDT?", R(0.0)}});
}

// The time axis stands where the transform puts the impulse: a reflection
// written as S11 ("CALC1:DATA:SDAT") reads its peak at its delay by the
// marker's maximum search ("CALC1:MARK1:X?", in s) and in the CSV file's
// stimuli, on an odd and an even grid; a constant reflection peaks at 0 s.
TEST_F(ScpiAnalysisProgram, TheTimeAxisReadsADelayLinesPeakAtItsDelay) {
  const struct {
    int32_t Points;
    double StopMHz;
    std::string Window;  // start and stop
    double Tau;          // seconds, on a point of the window
    int32_t Peak;
  } cases[] = {
      {21, 1100.0, "-10 NS;STOP 10 NS", 0.0, 10},
      {21, 1100.0, "0;STOP 2.6 NS", 1.3e-9, 10},
      {20, 1050.0, "-0.5 NS;STOP 3.3 NS", 1.3e-9, 9},
  };
  TClient& c = Connect();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.Points) + " points, tau " + R(k.Tau));
    Grid(k.Points, 100, k.StopMHz);
    std::string s11;
    for (int32_t i = 0; i < k.Points; ++i) {
      const double phase = -2.0 * 3.14159265358979323846 * Range().Points[static_cast<size_t>(i)].Frequency * 1e6 * k.Tau;
      s11 += (i ? "," : "") + R(0.5 * std::cos(phase)) + "," + R(0.5 * std::sin(phase));
    }
    Run(c, {
        {"CALC1:TRAN:TIME:STAT OFF;:CALC1:DATA:SDAT " + s11, ""},
        {"CALC1:TRAN:TIME:UNIT SEC;:CALC1:TRAN:TIME:STAT ON;STAR " + k.Window, ""},
        {"CALC1:MARK1 ON;:CALC1:MARK1:FUNC:TYPE MAX;EXEC;:CALC1:MARK1:X?", R(k.Tau)},
        {"MMEM:STOR:FDAT 'delay'", ""},
    });
    const std::vector<double> stimuli = CsvStimuli("delay");
    ASSERT_EQ(stimuli.size(), static_cast<size_t>(k.Points));
    const double step = (stimuli.back() - stimuli.front()) / (k.Points - 1);
    EXPECT_NEAR(stimuli[static_cast<size_t>(k.Peak)], k.Tau, 1e-6 * step);
    EXPECT_EQ(R(stimuli.back()), c.Query("CALC1:TRAN:TIME:STOP?")) << "the last point at the window's stop";
  }
}

// A group delay stays on the frequency axis while the transform is on:
// its stimuli cross the remote road in Hz, both ways, and the CSV file
// writes the delays' middles in Hz.
TEST_F(ScpiAnalysisProgram, GroupDelayWithTheTransformOnReadsItsStimuliInHertz) {
  Grid(21, 100, 1100);
  TClient& c = Connect();
  Run(c, {
      {"CALC1:FORM GDEL;:CALC1:TRAN:TIME:STAT ON;STAT?", "1"},
      {"CALC1:MARK1 ON;:CALC1:MARK1:X 2E8;X?", R(2e8)},
      {"CALC1:FUNC:DOM:STAR 3E8;STOP 6E8;:CALC1:FUNC:DOM:STAR?", R(3e8)},
      {"MMEM:STOR:FDAT 'delays'", ""},
      {"CALC1:FORM MLOG;:CALC1:TRAN:TIME:UNIT SEC;:CALC1:MARK1:X 2NS;X?", R(2e-9)},
  });
  const std::vector<double> stimuli = CsvStimuli("delays");
  ASSERT_EQ(stimuli.size(), 21u);
  EXPECT_DOUBLE_EQ(stimuli[0], 100e6);
  EXPECT_DOUBLE_EQ(stimuli[1], 125e6);
  EXPECT_DOUBLE_EQ(stimuli[20], 1075e6);
}

// A group delay reads the delay of the frequency data at its frequencies
// with the transform on as off: a quadratic-phase device (19.8 ns of delay
// at 347.5 MHz, growing with the frequency) written as S11 reads the same
// formatted data, marker value, search, statistics, limit and ripple
// reports and CSV file, whether the transform comes before or after the format.
TEST_F(ScpiAnalysisProgram, GroupDelayReadsTheSameDelaysWithTheTransformOn) {
  Grid(201, 300, 800);  // 2.5 MHz apart
  const double slope = 19.8e-9 / 347.5e6;  // s of delay per Hz
  std::string s11;
  for (int32_t i = 0; i < 201; ++i) {
    const double f = Range().Points[static_cast<size_t>(i)].Frequency * 1e6;
    const double phase = -3.14159265358979323846 * slope * f * f;
    s11 += (i ? "," : "") + R(0.8 * std::cos(phase)) + "," + R(0.8 * std::sin(phase));
  }
  TClient& c = Connect();
  Run(c, {
      {"CALC1:TRAN:TIME:STAT OFF;:CALC1:DATA:SDAT " + s11, ""},
      {"CALC1:FORM GDEL;:CALC1:MARK1 ON;:CALC1:MARK2 ON;:CALC1:MST ON", ""},
      {"CALC1:LIM:DATA 1,1,3E8,8E8,3E-8,3E-8;:CALC1:LIM ON", ""},
      {"CALC1:RLIM:DATA 1,1,3E8,8E8,5E-9;:CALC1:RLIM ON", ""},
  });
  // Everything a script reads of the delays.
  auto readings = [&] {
    std::vector<std::string> r;
    for (const char* q : {"CALC1:DATA:FDAT?", "CALC1:MARK1:X 347.5E6;:CALC1:MARK1:Y?",
                          "CALC1:MARK2:FUNC:TYPE MAX;EXEC;:CALC1:MARK2:X?", "CALC1:MST:DATA?", "CALC1:LIM:FAIL?",
                          "CALC1:LIM:REP?", "CALC1:RLIM:FAIL?", "CALC1:RLIM:REP?"}) {
      r.push_back(c.Query(q));
    }
    EXPECT_TRUE(c.Errors().empty()) << c.Errors()[0];
    Run(c, {{"MMEM:STOR:FDAT 'delays'", ""}});
    r.push_back(ovra::test::ReadFileBytes(dir_.File("CSV/delays.csv")));
    return r;
  };
  const std::vector<std::string> off = readings();
  // The device's own delay at 347.5 MHz, in ns on the marker.
  EXPECT_NEAR(std::stod(off[1].substr(0, off[1].find(','))), 19.8, 1e-6) << off[1];
  EXPECT_EQ(off[2], R(798.75e6)) << "the largest delay: the last pair's middle";
  EXPECT_EQ(off[4], "1") << "delays above 30 ns fail";
  EXPECT_EQ(off[6], "1") << "the delays vary by more than 5 ns";
  Run(c, {{"CALC1:TRAN:TIME:STAT ON;STAT?", "1"}});
  const std::vector<std::string> on = readings();
  for (size_t k = 0; k < off.size(); ++k) EXPECT_EQ(on[k], off[k]) << "reading " << k;
  // The transform chosen in log magnitude, the group delay after it.
  Run(c, {{"CALC1:TRAN:TIME:STAT OFF;:CALC1:FORM MLOG;:CALC1:TRAN:TIME:STAT ON;:CALC1:FORM GDEL", ""}});
  const std::vector<std::string> after = readings();
  for (size_t k = 0; k < off.size(); ++k) EXPECT_EQ(after[k], off[k]) << "reading " << k;
}

// A time-domain value takes the unit it is sent in: a bare number the
// trace's distance unit (metres on a fresh trace, "CALC1:TRAN:TIME:UNIT"
// chooses), a number with a time suffix a time whatever that unit, in the
// transform's and the gate's ranges, the impulse width (whose bare number
// is nanoseconds) and a marker's stimulus on the time axis; a stimulus in
// the unit of the other axis is refused (107) and changes nothing.
TEST_F(ScpiAnalysisProgram, TimeDomainValuesTakeTheUnitTheyAreSentIn) {
  Grid(201, 100, 1100);  // the time axis reaches +-200 ns
  TClient& c = Connect();
  Run(c, {{"SENS1:CORR:TRAN:TIME:RVEL 0.5;:CALC1:TRAN:TIME:UNIT?", "MET"}});
  const double metresPerSecond = 0.5 * 299792458.0 * 0.5;
  Run(c, {
      {"CALC1:TRAN:TIME:STAT ON;STAR 0;STOP 5 NS;STOP?", R(5e-9 * metresPerSecond)},
      {"CALC1:TRAN:TIME:STAR?", R(0.0)},
      {"CALC1:TRAN:TIME:STOP 3;STOP?", R(3.0)},  // a bare number: metres
      {"CALC1:TRAN:TIME:CENT 10 NS;SPAN 4 NS;UNIT SEC;STAR?", R(8e-9)},
      {"CALC1:TRAN:TIME:STOP?", R(12e-9)},
      {"CALC1:TRAN:TIME:STOP 15E-9;STOP?", R(15e-9)},  // a bare number: seconds now
      {"CALC1:TRAN:TIME:UNIT FEET;:CALC1:FILT:TIME:STAR 1 NS;STOP 2000 PS;:CALC1:TRAN:TIME:UNIT SEC", ""},
      {"CALC1:FILT:TIME:STAR?", R(1e-9)},
      {"CALC1:FILT:TIME:STOP?", R(2e-9)},
  });
  // The impulse width: a bare number is nanoseconds, a suffix says its own.
  const std::string beta = c.Query("CALC1:TRAN:TIME:IMP:WIDT 1.5;:CALC1:TRAN:TIME:KBES?");
  Run(c, {
      {"CALC1:TRAN:TIME:KBES 0;:CALC1:TRAN:TIME:IMP:WIDT 1500 PS;:CALC1:TRAN:TIME:KBES?", beta},
      {"CALC1:TRAN:TIME:KBES 0;:CALC1:TRAN:TIME:STEP:RTIM 1.5 NS;:CALC1:TRAN:TIME:KBES?", beta},
  });
  // A marker on the time axis, in metres: a time is converted, a frequency
  // refused. (A marker stands where the axis puts it: to nine digits.)
  auto x = [&](const std::string& q) {
    c.Session->ClearErrorQueue();
    const std::string reply = c.Query(q);
    EXPECT_TRUE(c.Errors().empty()) << q << ": " << c.Errors()[0];
    char* end = nullptr;
    const double v = std::strtod(reply.c_str(), &end);
    EXPECT_TRUE(!reply.empty() && *end == 0) << q << ": " << reply;
    return v;
  };
  Run(c, {{"CALC1:TRAN:TIME:STAR -20 NS;STOP 20 NS;UNIT MET;:CALC1:MARK1 ON", ""}});
  EXPECT_NEAR(x("CALC1:MARK1:X 4 NS;X?"), 4e-9 * metresPerSecond, 1e-9);
  EXPECT_NEAR(x("CALC1:MARK1:X 0.5;X?"), 0.5, 1e-9);
  Run(c, {{"CALC1:MARK1:X 1 GHZ", "", 107}, {"CALC1:MARK1:X 3 W", "", 107}, {"CALC1:MARK1:X 3 DBM", "", 107}});
  EXPECT_NEAR(x("CALC1:MARK1:X?"), 0.5, 1e-9);
  EXPECT_NEAR(x("CALC1:MARK1:X MIN;X?"), -20e-9 * metresPerSecond, 1e-6);
  EXPECT_NEAR(x("CALC1:MARK1:X 0.5;X?"), 0.5, 1e-9);
  EXPECT_NEAR(x("CALC1:MARK:FUNC:DOM:STAR -2 NS;STAR?"), -2e-9 * metresPerSecond, 1e-9);
  EXPECT_NEAR(x("CALC1:TRAN:TIME:UNIT SEC;:CALC1:MARK1:X?"), 0.5 / metresPerSecond, 1e-17);
  // On the frequency axis a time is refused, a frequency taken.
  EXPECT_NEAR(x("CALC1:TRAN:TIME:STAT OFF;:CALC1:MARK1:X 500 MHZ;X?"), 500e6, 1.0);
  Run(c, {{"CALC1:MARK1:X 5 NS", "", 107}, {"CALC1:MARK1:X 5 DBW", "", 107}, {"CALC1:LIM:OFFS:STIM 1 W", "", 107}});
  EXPECT_NEAR(x("CALC1:MARK1:X?"), 500e6, 1.0);
  // The cable's reference frequency takes a frequency alone, as every
  // frequency of the channel does.
  Run(c, {
      {"SENS1:CORR:TRAN:TIME:FREQ 2 GHZ;FREQ?", R(2e9)},
      {"SENS1:CORR:TRAN:TIME:FREQ 5 NS", "", 107},
      {"SENS1:CORR:TRAN:TIME:FREQ 5 W", "", 107},
      {"SENS1:CORR:TRAN:TIME:FREQ?", R(2e9)},
      {"SENS1:CORR:TRAN:TIME:FREQ 3E8;FREQ?", R(3e8)},
  });
}


// The gate takes a segment sweep as the transform does: refused with the
// reason, the segment sweep and its measured data kept, the gate off.
TEST_F(ScpiAnalysisProgram, TheGateIsRefusedOnASegmentSweepAsTheTransformIs) {
  TClient& c = Connect();
  Run(c, {{"SENS1:SEGM:DATA 5,0,0,0,0,0,3,100e6,500e6,5,1.2e9,1.3e9,11,2.5e9,3e9,3;:SENS1:SWE:TYPE SEGM", ""}});
  ASSERT_TRUE(SweepsMore(2));
  Hold();
  const std::string measured = c.Query("CALC1:DATA:FDAT?");
  ASSERT_EQ(measured.find("9.91"), std::string::npos) << measured;
  const std::string gate = "-200, Execution error: the time gate needs a linear frequency sweep";
  const std::string transform = "-200, Execution error: the time-domain transform needs a linear frequency sweep";
  Run(c, {
      {"CALC1:FILT:TIME:STAT ON", "", -200, gate},
      {"CALC1:TRAN:TIME:STAT ON", "", -200, transform},
      {"SENS1:SWE:TYPE?", "SEGM"},
      {"CALC1:FILT:TIME:STAT?", "0"},
      {"CALC1:TRAN:TIME:STAT?", "0"},
  });
  EXPECT_EQ(c.Query("CALC1:DATA:FDAT?"), measured) << "the measured data stay";
  Run(c, {{"CALC1:FILT:TIME:STAT OFF;:SENS1:SWE:TYPE?", "SEGM"}});
}

// A logarithmic or segment sweep cannot have the time-domain transform or
// the gate: the other order (them on, then such a sweep) switches them off
// and says so, a warning (502, no error bit) in the client's queue and on
// the status line for each trace that had them on; a sweep that leaves
// them on, or finds them off, says nothing.
TEST_F(ScpiAnalysisProgram, ASweepWithoutTheTimeDomainSaysItSwitchedItOff) {
  TClient& c = Connect();
  auto& message = *dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage"));
  const std::string head = "502, Warning: channel 1, trace 1: ";
  const std::string both = "the time-domain transform and the time gate were switched off; they need a linear "
                           "frequency sweep";
  const std::string gate = "the time gate was switched off; it needs a linear frequency sweep";
  const std::string transform = "the time-domain transform was switched off; it needs a linear frequency sweep";
  const struct {
    std::string On, Sweep, Said;  // "": nothing said
  } cases[] = {
      {"CALC1:FILT:TIME:STAT ON", "SEGM", gate},
      {"CALC1:FILT:TIME:STAT ON", "LOG", gate},
      {"CALC1:TRAN:TIME:STAT ON", "SEGM", transform},
      {"CALC1:TRAN:TIME:STAT ON", "LOG", transform},
      {"CALC1:TRAN:TIME:STAT ON;:CALC1:FILT:TIME:STAT ON", "SEGM", both},
      {"CALC1:TRAN:TIME:STAT ON;:CALC1:FILT:TIME:STAT ON", "LIN", ""},
      {"CALC1:TRAN:TIME:STAT OFF;:CALC1:FILT:TIME:STAT OFF", "LOG", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.On + " then " + k.Sweep);
    Grid(21, 1000, 3000);
    MainFrm->HideStatusMessage();
    Run(c, {{"*CLS;:" + k.On, ""}});
    if (k.Said.empty()) {
      Run(c, {{"SENS1:SWE:TYPE " + k.Sweep, ""}});
      EXPECT_FALSE(message.Visible() && message.Message().find("Warning") != std::string::npos) << message.Message();
      continue;
    }
    Run(c, {
        {"SENS1:SWE:TYPE " + k.Sweep, "", 502, head + k.Said},
        {"*ESR?", "0"},
        {"SENS1:SWE:TYPE?", k.Sweep},
        {"CALC1:FILT:TIME:STAT?", "0"},
        {"CALC1:TRAN:TIME:STAT?", "0"},
    });
    EXPECT_TRUE(message.Visible());
    EXPECT_EQ(message.Message(), head.substr(5) + k.Said);
    // Back on a linear sweep nothing comes back on by itself.
    Run(c, {{"SENS1:SWE:TYPE LIN;:CALC1:FILT:TIME:STAT?", "0"}});
  }
  // Switching them on in such a sweep stays refused, saying why.
  Run(c, {{"SENS1:SWE:TYPE LOG;:CALC1:FILT:TIME:STAT ON", "", -200,
           "-200, Execution error: the time gate needs a linear frequency sweep"}});
}

// The status line keeps that warning while it holds: back on a linear
// sweep it no longer says what the trace lacks; once the trace has the
// transform and the gate on again, or is gone, nothing of it stays (the
// title says "[Gat]" then, and the status line must not say otherwise).
TEST_F(ScpiAnalysisProgram, ASwitchedOffWarningLeavesTheStatusLineOnceItNoLongerHolds) {
  TClient& c = Connect();
  auto& message = *dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage"));
  const std::string head = "Warning: channel 1, trace 1: ";
  const std::string gate = "the time gate was switched off", transform = "the time-domain transform was switched off";
  const std::string both = "the time-domain transform and the time gate were switched off";
  const std::string need = "; it needs a linear frequency sweep", needs = "; they need a linear frequency sweep";
  const struct {
    const char* What;
    std::string On, Sweep;
    std::vector<std::pair<std::string, std::string>> Then;  // a command, the status line after it ("": none)
  } cases[] = {
      {"the gate, on again", "CALC1:FILT:TIME:STAT ON", "LOG",
       {{"SENS1:SWE:TYPE LIN", head + gate}, {"CALC1:FILT:TIME:STAT ON", ""}}},
      {"the transform, on again", "CALC1:TRAN:TIME:STAT ON", "SEGM",
       {{"SENS1:SWE:TYPE LIN", head + transform}, {"CALC1:TRAN:TIME:STAT ON", ""}}},
      {"both, on again one after the other", "CALC1:TRAN:TIME:STAT ON;:CALC1:FILT:TIME:STAT ON", "LOG",
       {{"CALC1:FORM PHAS", head + both + needs},
        {"SENS1:SWE:TYPE LIN", head + both},
        {"CALC1:TRAN:TIME:STAT ON", head + gate},
        {"CALC1:FILT:TIME:STAT ON", ""}}},
      {"the gate of a trace that goes", "CALC1:PAR:COUN 2;:CALC1:PAR2:SEL;:CALC1:FILT:TIME:STAT ON", "LOG",
       {{"CALC1:PAR:COUN 1", ""}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    Grid(21, 1000, 3000);
    Run(c, {{"CALC1:PAR:COUN 1;:CALC1:PAR1:SEL;:CALC1:FORM MLOG", ""}});
    MainFrm->HideStatusMessage();
    Run(c, {{"*CLS;:" + k.On, ""}, {"SENS1:SWE:TYPE " + k.Sweep, "", 502, ""}});
    ASSERT_TRUE(message.Visible());
    ASSERT_NE(message.Message().find("Warning: channel 1, trace"), std::string::npos) << message.Message();
    for (const auto& [command, said] : k.Then) {
      SCOPED_TRACE(command);
      Run(c, {{command, ""}});
      if (said.empty()) {
        EXPECT_FALSE(message.Visible() && message.Message().find("Warning") != std::string::npos) << message.Message();
      } else {
        EXPECT_TRUE(message.Visible());
        EXPECT_EQ(message.Message(), said);
      }
    }
    Run(c, {{"CALC1:TRAN:TIME:STAT OFF;:CALC1:FILT:TIME:STAT OFF;:SENS1:SWE:TYPE LIN", ""}});
  }
}

// A marker's search range belongs to its axis: a range set in Hz is no
// range of the time axis (that axis searches whole until it has one of
// its own), a range set in seconds none of the frequency axis, and each
// comes back with its axis.
TEST_F(ScpiAnalysisProgram, ASearchRangeBelongsToItsAxis) {
  TClient& c = Connect();
  Run(c, {{"SENS1:FREQ:STAR 1E9;STOP 3E9", ""}});
  ASSERT_TRUE(SweepsMore(2));
  Hold();
  Run(c, {
      {"CALC1:MARK1 ON;:CALC1:MARK:FUNC:DOM ON;:CALC1:MARK:FUNC:DOM:STAR 1806.65E6;STOP 2202.5E6", ""},
      {"CALC1:MARK:FUNC:DOM:STAR?", R(1806.65e6)},
      {"CALC1:TRAN:TIME:STAT ON;:CALC1:TRAN:TIME:UNIT SEC", ""},
  });
  // The time axis has no range yet: it searches whole.
  const std::string axisStart = c.Query("CALC1:TRAN:TIME:STAR?");
  Run(c, {
      {"CALC1:MARK:FUNC:DOM:STAR?", axisStart},
      {"CALC1:MARK1:FUNC:TYPE MAX;:CALC1:MARK1:FUNC:EXEC", ""},
      {"CALC1:MARK:FUNC:DOM:STAR 1E-9;STOP 5E-9;STAR?", R(1e-9)},
      {"CALC1:TRAN:TIME:STAT OFF", ""},
      {"CALC1:MARK:FUNC:DOM:STAR?", R(1806.65e6)},
      {"CALC1:MARK:FUNC:DOM:STOP?", R(2202.5e6)},
      {"CALC1:TRAN:TIME:STAT ON", ""},
      {"CALC1:MARK:FUNC:DOM:STAR?", R(1e-9)},
      {"CALC1:MARK:FUNC:DOM:STOP?", R(5e-9)},
  });
  const std::string stop = c.Query("CALC1:TRAN:TIME:STAT OFF;:CALC1:MARK:FUNC:DOM:STOP 2.5E9;:CALC1:TRAN:TIME:STAT ON;"
                                   ":CALC1:MARK:FUNC:DOM:STOP?");
  EXPECT_EQ(stop, R(5e-9)) << "a frequency set on the frequency axis leaves the time range";
}

namespace {

// The reply or parameter text of a list of numbers.
std::string NumberList(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : ",") + R(x);
  return out;
}

// A limit and a ripple table of the frequency axis (Hz) and of the time
// axis (s), as "CALC1:LIM:DATA" and "CALC1:RLIM:DATA" take and answer them.
const std::vector<double> kLimitHz = {1, 1, 1.8e9, 2.2e9, -10, -10};
const std::vector<double> kRippleHz = {1, 1, 1.8e9, 2.2e9, 3};
const std::vector<double> kLimitS = {1, 2, 1e-9, 5e-9, -30, -30};
const std::vector<double> kRippleS = {1, 1, 1e-9, 5e-9, 2};

}  // namespace

// Every setting of stimuli a trace keeps belongs to its axis, as the
// search range does: the analysis range, the limit table with its
// stimulus offset and the ripple table set in Hz are none of the time
// axis (which analyses whole and has no tables until it has its own),
// those set in seconds none of the frequency axis, each comes back with
// its axis, also where the sweep turns the transform off, and the time
// axis shows its own in whichever unit it is shown in.
TEST_F(ScpiAnalysisProgram, EveryStimulusATraceKeepsBelongsToItsAxis) {
  Grid(201, 1000, 3000);
  TClient& c = Connect();
  Run(c, {
      {"CALC1:FUNC:DOM:STAR 1806.65E6;STOP 2202.5E6", ""},
      {"CALC1:LIM:DATA " + NumberList(kLimitHz) + ";:CALC1:LIM:OFFS:STIM 1E6", ""},
      {"CALC1:RLIM:DATA " + NumberList(kRippleHz), ""},
      {"CALC1:TRAN:TIME:STAT ON;:CALC1:TRAN:TIME:UNIT SEC", ""},
  });
  const TMeasurement& t = Trace();
  Run(c, {
      {"CALC1:FUNC:DOM:STAR?", R(t.StimulusToRemote(t.GetStimulus(0)))},
      {"CALC1:FUNC:DOM:STOP?", R(t.StimulusToRemote(t.GetStimulus(t.PointCount() - 1)))},
      {"CALC1:LIM:DATA?", R(0)},
      {"CALC1:LIM:OFFS:STIM?", R(0)},
      {"CALC1:RLIM:DATA?", R(0)},
      {"CALC1:FUNC:DOM:STAR 1E-9;STOP 5E-9", ""},
      {"CALC1:LIM:DATA " + NumberList(kLimitS) + ";:CALC1:LIM:OFFS:STIM 2E-10", ""},
      {"CALC1:RLIM:DATA " + NumberList(kRippleS), ""},
      {"CALC1:TRAN:TIME:STAT OFF", ""},
      {"CALC1:FUNC:DOM:STAR?", R(1806.65e6)},
      {"CALC1:FUNC:DOM:STOP?", R(2202.5e6)},
      {"CALC1:LIM:DATA?", NumberList(kLimitHz)},
      {"CALC1:LIM:OFFS:STIM?", R(1e6)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleHz)},
      {"CALC1:TRAN:TIME:STAT ON", ""},
      {"CALC1:FUNC:DOM:STAR?", R(1e-9)},
      {"CALC1:FUNC:DOM:STOP?", R(5e-9)},
      {"CALC1:LIM:DATA?", NumberList(kLimitS)},
      {"CALC1:LIM:OFFS:STIM?", R(2e-10)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleS)},
      {"CALC1:TRAN:TIME:UNIT MET", ""},
  });
  // The same times in metres.
  const double m = t.TimeInUnits(1.0);
  Run(c, {
      {"CALC1:FUNC:DOM:STAR?", R(1e-9 * m)},
      {"CALC1:LIM:DATA?", NumberList({1, 2, 1e-9 * m, 5e-9 * m, -30, -30})},
      {"CALC1:LIM:OFFS:STIM?", R(2e-10 * m)},
      {"CALC1:RLIM:DATA?", NumberList({1, 1, 1e-9 * m, 5e-9 * m, 2})},
      // A segment sweep turns the transform off (and says so): the
      // frequency axis's.
      {"SENS1:SEGM:DATA 5,0,0,0,0,0,1,1e9,3e9,21;:SENS1:SWE:TYPE SEGM", "", 502},
      {"CALC1:TRAN:TIME:STAT?", "0"},
      {"CALC1:FUNC:DOM:STAR?", R(1806.65e6)},
      {"CALC1:LIM:DATA?", NumberList(kLimitHz)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleHz)},
  });
}

// A state keeps the limit and ripple tables of both axes and brings each
// back with its axis. An older state holds the table of the axis shown
// alone: it reads as that axis's table, and the other axis has none.
TEST_F(ScpiAnalysisProgram, AStateKeepsTheTablesOfEachAxis) {
  Grid(201, 1000, 3000);
  TClient& c = Connect();
  const std::vector<Step> eachAxis = {
      {"CALC1:TRAN:TIME:STAT?", "1"},
      {"CALC1:LIM:DATA?", NumberList(kLimitS)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleS)},
      {"CALC1:TRAN:TIME:STAT OFF", ""},
      {"CALC1:LIM:DATA?", NumberList(kLimitHz)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleHz)},
  };
  Run(c, {
      {"CALC1:LIM:DATA " + NumberList(kLimitHz) + ";:CALC1:RLIM:DATA " + NumberList(kRippleHz), ""},
      {"CALC1:TRAN:TIME:STAT ON;:CALC1:TRAN:TIME:UNIT SEC", ""},
      {"CALC1:LIM:DATA " + NumberList(kLimitS) + ";:CALC1:RLIM:DATA " + NumberList(kRippleS), ""},
      {"MMEM:STOR:STAT 'axes'", ""},
      {"CALC1:LIM:DATA 0;:CALC1:RLIM:DATA 0;:CALC1:TRAN:TIME:STAT OFF", ""},
      {"CALC1:LIM:DATA 0;:CALC1:RLIM:DATA 0", ""},
      {"MMEM:LOAD:STAT 'axes'", ""},
  });
  Run(c, eachAxis);

  // The same state without the tables of each axis.
  std::istringstream whole(ovra::test::ReadFileBytes(dir_.File("State/axes.cfg")));
  const std::regex eachAxisKey("^(Frequency|Time)(Relative|SegmentCount|BegArgument|EndArgument|BegValue|EndValue|"
                               "LimitType|Ripple)");
  std::string older, line;
  int32_t dropped = 0;
  while (std::getline(whole, line)) {
    if (std::regex_search(line, eachAxisKey)) {
      ++dropped;
    } else {
      older += line + "\n";
    }
  }
  EXPECT_GT(dropped, 0) << "the state keeps the tables of each axis";
  ovra::test::WriteFileBytes(dir_.File("State/older.cfg"), older);
  Run(c, {
      {"MMEM:LOAD:STAT 'older'", ""},
      {"CALC1:TRAN:TIME:STAT?", "1"},
      {"CALC1:LIM:DATA?", NumberList(kLimitS)},
      {"CALC1:RLIM:DATA?", NumberList(kRippleS)},
      {"CALC1:TRAN:TIME:STAT OFF", ""},
      {"CALC1:LIM:DATA?", R(0)},
      {"CALC1:RLIM:DATA?", R(0)},
  });
}

TEST_F(ScpiAnalysisProgram, LowPassFrequencyGrid) {
  // N x start below the stop: the start becomes stop / N; otherwise the
  // analyzer's lowest frequency and N times it.
  const double fmin = GetDeviceMinFrequency(), fmax = GetDeviceMaxFrequency();
  ASSERT_GT(fmax, 12 * fmin);
  struct {
    int32_t points;
    double start, stop;
    bool keepsStop;
  } cases[] = {{11, fmin + 1, fmax, true}, {3, fmax / 2, fmax, false}, {10, fmax / 10, fmax, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.points);
    Grid(k.points, k.start, k.stop);
    ASSERT_DOUBLE_EQ(Range().MinFrequency, k.start);
    TClient& c = Connect();
    Run(c, {{"CALC:TRAN:TIME:LPFR", ""}});
    if (k.keepsStop) {
      EXPECT_NEAR(Range().MinFrequency, k.stop / k.points, 1e-9);
      EXPECT_NEAR(Range().MaxFrequency, k.stop, 1e-9);
    } else {
      EXPECT_NEAR(Range().MinFrequency, GetDeviceMinFrequency(), 1e-9);
      EXPECT_NEAR(Range().MaxFrequency, k.points * GetDeviceMinFrequency(), 1e-6);
    }
    EXPECT_EQ(Range().Count(), k.points);
    EXPECT_EQ(Range().SweepMode, 0);
  }
}

// After sweeps on the simulator that fail a limit loaded remotely, the
// channel's limit register, QUEStionable:LIMit, the questionable summary
// and the status byte of a socket client follow; a passing table clears the
// conditions with the next sweep, and *CLS the latched events.
TEST_F(ScpiAnalysisProgram, AFailedLimitTestReachesTheStatusByte) {
  const uint16_t port = ListenOnAFreePort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(SweepsMore(1));
  // One client, driven from worker threads while this thread runs the
  // program; the sweeps are awaited here in between.
  TSocketClient c;
  std::vector<std::string> r;
  ASSERT_TRUE(RunWhilePumping([&] {
    if (!c.Connect(port)) return;
    c.Send("STAT:QUES:LIM:CHAN1:ENAB 2;:STAT:QUES:LIM:ENAB 2;:STAT:QUES:ENAB 1024;:*CLS\n");
    r.push_back(c.Query("*STB?"));
    // An upper limit far below anything measured, over every frequency.
    c.Send("CALC1:LIM:DATA 1,1,0,1E12,-300,-300;:CALC1:LIM ON\n");
    r.push_back(c.Query("CALC1:LIM:FAIL?"));
  }));
  ASSERT_TRUE(SweepsMore(2));
  ASSERT_TRUE(RunWhilePumping([&] {
    r.push_back(c.QueryLines("STAT:QUES:LIM:CHAN1:COND?;:STAT:QUES:LIM:COND?;:STAT:QUES:COND?;:*STB?", 4));
    r.push_back(c.QueryLines("STAT:QUES?;:STAT:QUES:RLIM:CHAN1:COND?", 2));
    // A limit far above passes.
    c.Send("CALC1:LIM:DATA 1,1,0,1E12,300,300\n");
    c.Query("*OPC?");
  }));
  ASSERT_TRUE(SweepsMore(2));
  ASSERT_TRUE(RunWhilePumping([&] {
    r.push_back(c.QueryLines("CALC1:LIM:FAIL?;:STAT:QUES:LIM:CHAN1:COND?;:STAT:QUES:LIM:CHAN1?", 3));
    r.push_back(c.QueryLines("*CLS;:STAT:QUES:COND?;:*STB?;:SYST:ERR?", 3));
  }));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "0");
  EXPECT_EQ(r[1], "1") << "switching the test on runs it at once";
  EXPECT_EQ(r[2], "2;2;1024;8") << "the channel register, QUES:LIM, QUES and the status byte";
  EXPECT_EQ(r[3], "1024;0");
  EXPECT_EQ(r[4], "0;0;2") << "the event stays latched until *CLS";
  EXPECT_EQ(r[5], "0;0;0, No error");
}

}  // namespace
