// The trace definition, format and data commands and the fixture simulator
// commands on the running program: the trace list, the measured parameter,
// the four data arrays read and written, format, math and the other trace
// settings, and the network files of the fixture simulator, with the
// refusals that keep the model unchanged.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SCPI/ScpiFormat.h"
#include "SCPI/RemoteChannelSteps.h"
#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerUnit.h"
#include "timedomain/MemoryTrace.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

using namespace scpi_test;
using RemoteSteps::TTraceArray;

namespace {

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

// The items of a reply, as sent.
std::vector<std::string> Split(const std::string& reply) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= reply.size()) {
    size_t comma = reply.find(',', from);
    if (comma == std::string::npos) comma = reply.size();
    out.push_back(reply.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

std::string List(const std::vector<double>& values) {
  std::string out;
  out.reserve(values.size() * 18);
  char buf[32];
  for (double v : values) {
    if (!out.empty()) out += ",";
    std::snprintf(buf, sizeof buf, "%.9E", v);
    out += buf;
  }
  return out;
}

// A two-port Touchstone file: a matched attenuator of a given loss.
std::string Network(double loss) {
  std::string text = "# HZ S RI R 50\n";
  char line[160];
  for (double f : {1e6, 1e9, 1e10, 2e10}) {
    std::snprintf(line, sizeof line, "%g 0 0 %g 0 %g 0 0 0\n", f, loss, loss);
    text += line;
  }
  return text;
}

class ScpiTraces : public ScpiProgramTest {
 protected:
  // The analyzers configured (0: the program's default): the program's
  // ports, which every command that names a port checks.
  virtual int Analyzers() const { return 0; }
  void SetUp() override {
    if (Analyzers() > 0) {
      std::filesystem::create_directories(dir_.File("System"));
      ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"),
                                 "[Common]\r\nAnalyzerCount=" + std::to_string(Analyzers()) + "\r\n");
    }
    ScpiProgramTest::SetUp();
    View = MainFrm->GetRangeView(0);
    L = GetMeasureList(View->Traces());
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(L->Count(), 1);
    // A small channel: 21 points.
    View->GetRange()->SetPointCount(21);
  }
  TMeasurement* Trace(int i) const { return L->GetItem(i); }
  std::vector<std::string> TakeErrors(TClient& c) {
    auto e = c.Errors();
    c.Session->ClearErrorQueue();
    return e;
  }
  TRangeView* View = nullptr;
  TMeasureList* L = nullptr;
};

// Sixteen analyzers configured: every port 1..16 is one of the program's.
class ScpiTracesSixteenPorts : public ScpiTraces {
 protected:
  int Analyzers() const override { return 16; }
};

TEST_F(ScpiTracesSixteenPorts, TraceCountDefinitionSelectionAndSourcePort) {
  TClient& c = Connect();
  c.Write("CALC1:PAR:COUN 3\n");
  EXPECT_EQ(c.Query("CALC:PAR:COUN?"), "3");
  EXPECT_EQ(L->ActiveMeasurement, 2) << "each new trace becomes active";
  c.Write("CALC1:PAR:COUN 1\n");
  EXPECT_EQ(L->Count(), 1);
  c.Write("CALC1:PAR:COUN -2\n");
  EXPECT_EQ(L->Count(), 2) << "the count is read without its sign";
  // Outside 1..16 the request is kept within them: the command ends.
  c.Write("CALC1:PAR:COUN 0\n");
  EXPECT_EQ(L->Count(), 1);
  c.Write("CALC1:PAR:COUN 40\n");
  EXPECT_EQ(L->Count(), 16);
  c.Write("CALC1:PAR:COUN 2\n");
  EXPECT_TRUE(TakeErrors(c).empty());

  const struct {
    const char* Define;
    const char* Answer;
    int RPort, SPort;
  } kNames[] = {
      {"S21", "S21", 1, 0},      {"'S10.1'", "S10.1", 9, 0}, {"\"s12\"", "S12", 0, 1},
      {"S16.1", "S16.1", 15, 0}, {"S1", "S11", 0, 0},       {"S2.16", "S2.16", 1, 15},
  };
  for (const auto& k : kNames) {
    SCOPED_TRACE(k.Define);
    c.Write(std::string("CALC1:PAR2:DEF ") + k.Define + "\n");
    EXPECT_EQ(c.Query("CALC1:PAR2:DEF?"), k.Answer);
    EXPECT_EQ(Trace(1)->RPort, k.RPort);
    EXPECT_EQ(Trace(1)->SPort, k.SPort);
    EXPECT_TRUE(TakeErrors(c).empty());
  }
  // A name not beginning with "S", or naming a port the program lacks, is
  // refused and changes nothing.
  for (const char* bad : {"X12", "'A21'", "R1", "\"\""}) {
    SCOPED_TRACE(bad);
    c.Write(std::string("CALC1:PAR2:DEF ") + bad + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"208, Invalid measurement parameter specifier"});
    EXPECT_EQ(c.Query("CALC1:PAR2:DEF?"), "S2.16");
  }
  c.Write("CALC1:PAR2:DEF S25.1\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-222, Data out of range: the program has no port 25 (it has ports 1 to 16)"});
  EXPECT_EQ(c.Query("CALC1:PAR2:DEF?"), "S2.16");
  c.Write("CALC1:PAR3:DEF S21\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"202, Invalid trace index"});

  // Selection makes the trace active.
  c.Write("CALC1:PAR1:SEL\n");
  EXPECT_EQ(L->ActiveMeasurement, 0);
  c.Write("CALC1:PAR2:SEL\n");
  EXPECT_EQ(L->ActiveMeasurement, 1);

  // Source ports 1..16; others are refused before the model sees them.
  c.Write("CALC1:PAR1:SPOR 2\n");
  EXPECT_EQ(c.Query("CALC1:PAR1:SPOR?"), "2");
  for (const char* bad : {"0", "17", "-1", "1000"}) {
    SCOPED_TRACE(bad);
    c.Write(std::string("CALC1:PAR1:SPOR ") + bad + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"221, Invalid port index"});
    EXPECT_EQ(Trace(0)->SPort, 1);
  }
  c.Write("CALC1:PAR1:SPOR 16\n");
  EXPECT_EQ(Trace(0)->SPort, 15);
  EXPECT_TRUE(TakeErrors(c).empty());
}

// Lowering the count removes the highest-numbered traces and keeps the
// others as they were, whichever trace is active: the active trace stays
// active where it remains, else the highest remaining one becomes active.
// Trace 1 is MLOG with marker 1, trace 2 SWR, trace 3 PHAS.
TEST_F(ScpiTraces, LoweringTheTraceCountRemovesTheHighestTraces) {
  TClient& c = Connect();
  const struct {
    const char* Select;
    int Count;
    int Active;              // 0-based, after lowering
    const char* Format;      // FORM? of the active trace
    const char* Marker;      // MARK1? of the active trace
  } kCases[] = {
      {"PAR1:SEL", 1, 0, "MLOG", "1"}, {"PAR2:SEL", 1, 0, "MLOG", "1"}, {"PAR3:SEL", 1, 0, "MLOG", "1"},
      {"PAR1:SEL", 2, 0, "MLOG", "1"}, {"PAR2:SEL", 2, 1, "SWR", "0"},  {"PAR3:SEL", 2, 1, "SWR", "0"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.Select) + ", count " + std::to_string(k.Count));
    c.Write("CALC1:PAR:COUN 1;:CALC1:PAR1:SEL;:CALC1:FORM MLOG;:CALC1:MARK1 ON;:CALC1:PAR:COUN 3\n");
    c.Write("CALC1:PAR2:SEL;:CALC1:FORM SWR;:CALC1:MARK1 OFF;:CALC1:PAR3:SEL;:CALC1:FORM PHAS;:CALC1:MARK1 OFF\n");
    ASSERT_EQ(L->Count(), 3);
    c.Write(std::string("CALC1:") + k.Select + ";:CALC1:PAR:COUN " + std::to_string(k.Count) + "\n");
    EXPECT_EQ(c.Query("CALC1:PAR:COUN?"), std::to_string(k.Count));
    EXPECT_EQ(L->ActiveMeasurement, k.Active);
    EXPECT_EQ(c.Query("CALC1:FORM?"), k.Format);
    EXPECT_EQ(c.Query("CALC1:MARK1?"), k.Marker);
    // Every remaining trace as it was.
    EXPECT_EQ(Trace(0)->TraceFormat, TMeasurement::FormatLogMag);
    EXPECT_EQ(Trace(0)->MarkerList->GetCount(), 1);
    if (k.Count > 1) {
      EXPECT_EQ(Trace(1)->TraceFormat, TMeasurement::FormatSWR);
      EXPECT_EQ(Trace(1)->MarkerList->GetCount(), 0);
    }
    EXPECT_TRUE(TakeErrors(c).empty());
  }
}

TEST_F(ScpiTraces, DataQueriesAnswerTheTraceAsItStands) {
  TClient& c = Connect();
  TMeasurement* t = Trace(0);
  const int n = static_cast<int>(t->DisplayData.size());
  ASSERT_EQ(n, 21);
  // Known values, written through the model.
  std::vector<TComplex> data(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) data[static_cast<size_t>(i)] = TComplex{0.1 + 0.01 * i, -0.2 + 0.005 * i};
  t->SetData(data);

  const std::vector<double> f = Numbers(c.Query("CALC1:DATA:FDAT?"));
  const std::vector<double> s = Numbers(c.Query("CALC1:SEL:DATA:SDAT?"));
  ASSERT_EQ(f.size(), 42u);
  ASSERT_EQ(s.size(), 42u);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(f[2 * i], t->GetFormattedPoint(i).re, 1e-8 * std::fabs(f[2 * i]));
    EXPECT_NEAR(f[2 * i + 1], 0.0, 1e-12) << "log magnitude is a scalar format";
    EXPECT_NEAR(s[2 * i], data[static_cast<size_t>(i)].re, 1e-9);
    EXPECT_NEAR(s[2 * i + 1], data[static_cast<size_t>(i)].im, 1e-9);
  }
  // The trace-indexed twins, with a second trace active.
  c.Write("CALC1:PAR:COUN 2\n");
  ASSERT_EQ(L->ActiveMeasurement, 1);
  EXPECT_EQ(Numbers(c.Query("CALC1:TRAC1:DATA:SDAT?")), s);
  EXPECT_EQ(c.Query("CALC1:TRAC1:DATA:FDAT?"), c.Query("CALC1:PAR1:SEL;:CALC1:DATA:FDAT?"));
  c.Write("CALC1:TRAC3:DATA:FDAT?\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"202, Invalid trace index"});

  // No memory: nothing to answer, and the queue says why; after MEMorize
  // the memory's values; DELete.
  for (const char* query : {"CALC1:DATA:FMEM?", "CALC1:TRAC1:DATA:SMEM?"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(c.Query(query), "<no reply>");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored: the trace has no memory"});
  }
  c.Write("CALC1:MATH:MEM\n");
  ASSERT_EQ(t->MemoryList->Count(), 1);
  const TMemoryTrace* m = t->MemoryList->GetItem(0);
  const std::vector<double> fm = Numbers(c.Query("CALC1:DATA:FMEM?"));
  const std::vector<double> sm = Numbers(c.Query("CALC1:DATA:SMEM?"));
  ASSERT_EQ(fm.size(), 2u * m->PointCount());
  ASSERT_EQ(sm.size(), fm.size());
  for (int i = 0; i < m->PointCount(); ++i) {
    SCOPED_TRACE(i);
    const TComplex fv = m->GetFormattedPoint(i), sv = m->GetDataPoint(i);
    // Replies give no data as 9.91E37.
    EXPECT_NEAR(fm[2 * i], ToRemoteValue(fv.re), 1e-8 * std::fabs(ToRemoteValue(fv.re)));
    EXPECT_NEAR(sm[2 * i], ToRemoteValue(sv.re), 1e-8 * std::fabs(ToRemoteValue(sv.re)));
    EXPECT_NEAR(sm[2 * i + 1], ToRemoteValue(sv.im), 1e-8 * std::fabs(ToRemoteValue(sv.im)));
  }
  c.Write("CALC1:MATH:DEL\n");
  EXPECT_EQ(t->MemoryList->Count(), 0);
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("CALC1:DATA:SMEM?"), "<no reply>") << "the memory is gone";
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored: the trace has no memory"});
}

// A state whose memory section lost its points loads a memory without
// data: the memory queries say so instead of answering nothing in silence
// (or a point that reads as a measurement).
TEST_F(ScpiTraces, AMemoryLoadedWithoutItsPointsIsSaidToHoldNone) {
  TClient& c = Connect();
  TMeasurement* t = Trace(0);
  TFastIni ini("");
  ini.WriteString("T", "TraceCount", "1");
  t->MemoryList->LoadFromIni(ini, "T");
  ASSERT_EQ(t->MemoryList->Count(), 1);
  ASSERT_EQ(t->MemoryList->GetItem(0)->PointCount(), 0);
  for (const char* query : {"CALC1:DATA:FMEM?", "CALC1:DATA:SMEM?"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(c.Query(query), "<no reply>");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored: the trace's memory holds no points"});
  }
  t->MemoryList->Clear();
}

// The arrays are taken from the trace's buffers all at once: the same
// values as point by point, in every case that picks another buffer.
TEST_F(ScpiTraces, ArraysMatchThePointByPointValues) {
  TMeasurement* t = Trace(0);
  const size_t n = t->DisplayData.size();
  for (size_t i = 0; i < n; ++i) {
    t->DisplayData[i] = TComplex{-3.0 - double(i), 0.25 * double(i)};
    if (i < t->HoldData.size()) t->HoldData[i] = TComplex{7.0 + double(i), 0.0};
  }
  const struct {
    int Format, Hold;
    bool Transform;
  } kCases[] = {{0, 0, false}, {0, 1, false}, {11, 2, false}, {3, 0, false}, {3, 1, false}, {0, 0, true}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::Message() << "format " << k.Format << " hold " << k.Hold << " transform " << k.Transform);
    t->TraceFormat = k.Format;
    t->HoldType = k.Hold;
    t->EnableTransform = k.Transform;
    const std::vector<double> f = RemoteSteps::TraceArray(*t, TTraceArray::Formatted);
    const std::vector<double> s = RemoteSteps::TraceArray(*t, TTraceArray::Data);
    ASSERT_EQ(f.size(), 2 * n);
    ASSERT_EQ(s.size(), 2 * n);
    for (size_t i = 0; i < n; ++i) {
      const auto k2 = static_cast<int32_t>(i);
      // The arrays keep no data as not a number (the replies map it).
      EXPECT_EQ(ToRemoteValue(f[2 * i]), ToRemoteValue(t->GetFormattedPoint(k2).re));
      EXPECT_EQ(ToRemoteValue(f[2 * i + 1]), ToRemoteValue(t->GetFormattedPoint(k2).im));
      EXPECT_EQ(ToRemoteValue(s[2 * i]), ToRemoteValue(t->GetDataPoint(k2).re));
      EXPECT_EQ(ToRemoteValue(s[2 * i + 1]), ToRemoteValue(t->GetDataPoint(k2).im));
    }
  }
  t->TraceFormat = 0;
  t->HoldType = 0;
  t->EnableTransform = false;
  // A buffer shorter than the trace (not yet sized for its grid) reads as
  // zeros past its end, as the points do; a kept array is overwritten.
  std::vector<double> kept(100, 9.0);
  t->HoldType = 1;
  t->HoldData.resize(5);
  RemoteSteps::TraceArray(*t, TTraceArray::Formatted, kept);
  ASSERT_EQ(kept.size(), 2 * n);
  EXPECT_EQ(kept[8], 11.0);
  EXPECT_EQ(kept[10], 0.0);
  EXPECT_EQ(kept.back(), 0.0);
  t->HoldType = 0;
}

TEST_F(ScpiTraces, DataWritesAndWhatRefusesThem) {
  TClient& c = Connect();
  TMeasurement* t = Trace(0);
  std::vector<double> pairs;
  for (int i = 0; i < 21; ++i) {
    pairs.push_back(-10.0 - i);
    pairs.push_back(0.0);
  }
  c.Write("CALC1:DATA:FDAT " + List(pairs) + "\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Numbers(c.Query("CALC1:DATA:FDAT?")), pairs);

  const std::vector<double> before = RemoteSteps::TraceArray(*t, TTraceArray::Formatted);
  std::string withWord = List(pairs);
  withWord.replace(withWord.find(','), 1, ",abc,");
  std::vector<double> longer = pairs;
  longer.push_back(1);
  const struct {
    std::string Message;
    std::string Error;
  } kBad[] = {
      {"CALC1:DATA:FDAT 1,2,3",
       "-220, Parameter error: 3 values given where the trace holds 21 points (42 values, two a point)"},
      {"CALC1:DATA:SDAT " + List(longer),
       "-220, Parameter error: 43 values given where the trace holds 21 points (42 values, two a point)"},
      {"CALC1:DATA:FDAT " + List(pairs).replace(0, 0, "1:2,"), "-220, Parameter error"},  // a range item
      {"CALC1:DATA:FDAT " + withWord, "-104, Data type error"},                            // a word
      {"CALC1:DATA:FMEM " + List(pairs), "-220, Parameter error: the trace has no memory to write into"},
      {"CALC1:TRAC1:DATA:SMEM " + List(pairs), "-220, Parameter error: the trace has no memory to write into"},
      {"CALC2:DATA:FDAT " + List(pairs), "201, Invalid channel index"},
  };
  for (const auto& k : kBad) {
    SCOPED_TRACE(k.Message.substr(0, 40));
    c.Write(k.Message + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
    EXPECT_EQ(RemoteSteps::TraceArray(*t, TTraceArray::Formatted), before);
  }

  // Unformatted data is formatted again; memory writes reach the memory.
  std::vector<double> unit;
  for (int i = 0; i < 21; ++i) unit.insert(unit.end(), {0.5, 0.0});
  c.Write("CALC1:TRAC1:DATA:SDAT " + List(unit) + "\n");
  EXPECT_NEAR(t->GetFormattedPoint(7).re, 20 * std::log10(0.5), 1e-9);
  c.Write("CALC1:MATH:MEM;:CALC1:DATA:SMEM " + List(pairs) + "\n");
  EXPECT_EQ(Numbers(c.Query("CALC1:DATA:SMEM?")), pairs);
  c.Write("CALC1:DATA:FMEM " + List(unit) + "\n");
  EXPECT_EQ(Numbers(c.Query("CALC1:DATA:FMEM?")), unit);
  EXPECT_TRUE(TakeErrors(c).empty());
}

// The numbers the replies give for what no measurement gives are taken
// back as what they stand for: 9.91E37 is no data, +-9.9E37 +-infinity. A
// point never measured, read and written back, is still no measurement:
// no level of 759.9 dB, no SWR of a perfect match.
TEST_F(ScpiTraces, WrittenNoDataAndInfinityAreWhatTheRepliesMeanByThem) {
  TClient& c = Connect();
  std::vector<double> pairs;
  for (int i = 0; i < 21; ++i) pairs.insert(pairs.end(), {0.1 + 0.01 * i, 0.0});
  std::string text = List(pairs);
  // Points 3, 4 and 5: no data, plus and minus infinity, as the replies
  // give them; point 6: no data as a REAL32 block carries it, widened and
  // printed in full.
  auto point = [&](int k, const std::string& pair) {
    size_t from = 0;
    for (int n = 0; n < 2 * k; ++n) from = text.find(',', from) + 1;
    const size_t to = text.find(',', text.find(',', from) + 1);
    text.replace(from, to - from, pair);
  };
  point(3, "9.91E37,0");
  point(4, "9.9E37,0");
  point(5, "-9.9E37,0");
  point(6, "9.9099995300309287E+37,0");
  c.Write("CALC1:FORM MLOG;:CALC1:DATA:SDAT " + text + "\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::string noData = "+9.910000000E+37", inf = "+9.900000000E+37";
  const std::vector<std::string> sdat = Split(c.Query("CALC1:DATA:SDAT?"));
  ASSERT_EQ(sdat.size(), 42u);
  EXPECT_EQ(sdat[6] + "," + sdat[7], noData + "," + noData);
  EXPECT_EQ(sdat[8] + "," + sdat[9], inf + ",+0.000000000E+00");
  EXPECT_EQ(sdat[10] + "," + sdat[11], "-9.900000000E+37,+0.000000000E+00");
  EXPECT_EQ(sdat[12] + "," + sdat[13], noData + "," + noData);
  const struct {
    const char* Format;
    std::string Point3, Point4;
  } kReads[] = {{"MLOG", noData, inf}, {"SWR", noData, inf}, {"MLIN", noData, inf}, {"PHAS", noData, noData}};
  for (const auto& k : kReads) {
    SCOPED_TRACE(k.Format);
    const std::vector<std::string> f = Split(c.Query(std::string("CALC1:FORM ") + k.Format + ";:CALC1:DATA:FDAT?"));
    ASSERT_EQ(f.size(), 42u);
    EXPECT_EQ(f[6], k.Point3);
    EXPECT_EQ(f[8], k.Point4);
    EXPECT_EQ(f[12], noData);
  }
  // What SDAT? answers, written back, reads the same.
  const std::string before = c.Query("CALC1:DATA:SDAT?");
  c.Write("CALC1:DATA:SDAT " + before + "\n");
  EXPECT_EQ(c.Query("CALC1:DATA:SDAT?"), before);
  // The formatted road and the memory's take them alike.
  c.Write("CALC1:FORM MLOG;:CALC1:DATA:FDAT " + text + "\n");
  const std::vector<std::string> f = Split(c.Query("CALC1:DATA:FDAT?"));
  EXPECT_EQ(f[6], noData);
  EXPECT_EQ(f[8], inf);
  c.Write("CALC1:MATH:MEM;:CALC1:DATA:SMEM " + text + "\n");
  const std::vector<std::string> sm = Split(c.Query("CALC1:DATA:SMEM?"));
  ASSERT_EQ(sm.size(), 42u);
  EXPECT_EQ(sm[6] + "," + sm[7], noData + "," + noData);
  EXPECT_EQ(sm[8].substr(0, 6), "+9.900");
  c.Write("CALC1:DATA:FMEM " + text + "\n");
  EXPECT_EQ(Split(c.Query("CALC1:DATA:FMEM?"))[6], noData);
  EXPECT_TRUE(TakeErrors(c).empty());
}

// Written data stays until the point is measured again: a format change
// formats it anew, it does not bring back the measurement from before.
TEST_F(ScpiTraces, WrittenDataStaysThroughAFormatChange) {
  TClient& c = Connect();
  GetScanner()->SetTriggerMode(0);  // held: nothing measured meanwhile
  std::vector<double> pairs;
  for (int i = 0; i < 21; ++i) pairs.insert(pairs.end(), {0.1 * (1 + i % 5), 0.0});
  c.Write("CALC1:DATA:SDAT " + List(pairs) + "\n");
  const std::string written = c.Query("CALC1:DATA:SDAT?");
  const std::vector<double> back = Numbers(written);
  ASSERT_EQ(back.size(), pairs.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], pairs[i], 1e-12) << i;
  for (const char* step : {"CALC1:FORM MLIN", "CALC1:FORM MLOG", "CALC1:CONV ON", "CALC1:CONV OFF", "CALC1:SMO ON",
                           "CALC1:SMO OFF", "CALC1:MATH:MEM;:CALC1:MATH:FUNC DIV", "CALC1:MATH:FUNC NORM"}) {
    SCOPED_TRACE(step);
    c.Write(std::string(step) + "\n");
    EXPECT_EQ(c.Query("CALC1:DATA:SDAT?"), written);
  }
  const std::vector<double> f = Numbers(c.Query("CALC1:DATA:FDAT?"));
  ASSERT_EQ(f.size(), 42u);
  EXPECT_NEAR(f[2 * 3], 20.0 * std::log10(0.4), 1e-7) << "the log magnitude of what was written";
  EXPECT_TRUE(TakeErrors(c).empty());
}

TEST_F(ScpiTraces, GroupDelayDataAreInSeconds) {
  TClient& c = Connect();
  c.Write("CALC1:FORM GDEL\n");
  std::vector<double> pairs;
  for (int i = 0; i < 21; ++i) pairs.insert(pairs.end(), {1e-9 * (i + 1), 5.0});
  c.Write("CALC1:DATA:FDAT " + List(pairs) + "\n");
  EXPECT_NEAR(Trace(0)->DisplayData[0].re, 1.0, 1e-12) << "1e-9 s is stored as 1 ns";
  EXPECT_EQ(Trace(0)->DisplayData[0].im, 0.0);
  const std::vector<double> back = Numbers(c.Query("CALC1:DATA:FDAT?"));
  ASSERT_EQ(back.size(), 42u);
  EXPECT_NEAR(back[40], 21e-9, 1e-18);
  EXPECT_TRUE(c.Errors().empty());
}

TEST_F(ScpiTraces, FormatMathConversionAndTheOtherSettings) {
  TClient& c = Connect();
  TMeasurement* t = Trace(0);
  const struct {
    const char* Choice;
    const char* Answer;
  } kFormats[] = {
      {"MLOG", "MLOG"},  {"PHASE", "PHAS"}, {"GDEL", "GDEL"}, {"SLIN", "SLIN"},   {"SLOG", "SLOG"},
      {"SCOM", "SCOM"},  {"SMITH", "SMIT"}, {"SADM", "SADM"}, {"PLIN", "PLIN"},   {"PLOG", "PLOG"},
      {"POL", "POL"},    {"MLIN", "MLIN"},  {"SWR", "SWR"},   {"REAL", "REAL"},   {"IMAG", "IMAG"},
      {"UPH", "UPH"},    {"RLOS", "MLOG"},  {"CLOS", "CLOS"}, {"mlogarithmic", "MLOG"},
  };
  for (const auto& k : kFormats) {
    SCOPED_TRACE(k.Choice);
    EXPECT_EQ(c.Query(std::string("CALC1:FORM ") + k.Choice + ";FORM?"), k.Answer);
  }
  // DSWR and DRLO also switch the transform on, where the sweep allows it.
  ASSERT_TRUE(t->TransformAllowed());
  EXPECT_EQ(c.Query("CALC1:SEL:FORM DSWR;FORM?"), "SWR");
  EXPECT_TRUE(t->EnableTransform);
  EXPECT_EQ(c.Query("CALC1:FORM DRLO;FORM?"), "MLOG");

  // Data math with a memory of the same sweep (without one: below).
  c.Write("CALC1:MATH:MEM\n");
  EXPECT_EQ(c.Query("CALC1:MATH:FUNC DIV;FUNC?"), "DIV");
  EXPECT_EQ(c.Query("CALC1:MATH:FUNC SUBTRACT;FUNC?"), "SUBT");
  EXPECT_EQ(c.Query("CALC1:MATH:FUNC NORM;FUNC?"), "NORM");

  const struct {
    const char* Message;
    const char* Answer;
  } kSettings[] = {
      {"CALC1:CONV:FUNC ADM;FUNC?", "ADM"},
      {"CALC1:CONV:FUNC CONJUGATION;FUNC?", "CONJ"},
      {"CALC1:CONV ON;CONV?", "1"},
      {"CALC1:CONV:STAT OFF;STAT?", "0"},
      {"CALC1:SMO:APER 50;APER?", "+2.000000000E+01"},
      {"CALC1:SMO:APER 0;APER?", "+1.000000000E-02"},
      {"CALC1:SMO ON;SMO?", "1"},
      {"CALC1:CORR:EDEL:TIME 20;TIME?", "+1.000000000E+01"},
      {"CALC1:CORR:EDEL:TIME 1.5NS;TIME?", "+1.500000000E-09"},
      {"CALC1:CORR:OFFS:PHAS 45;PHAS?", "+4.500000000E+01"},
  };
  for (const auto& k : kSettings) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Answer);
  }
  EXPECT_TRUE(t->Smoothing);
  EXPECT_DOUBLE_EQ(t->PhaseOffset, 45.0);
  EXPECT_TRUE(TakeErrors(c).empty());

  // A conversion mnemonic of a trace that measures no S-parameter is empty:
  // no reply, -403.
  t->SetMeasMode(1);
  EXPECT_EQ(c.Query("CALC1:CONV:FUNC?;:CALC1:CONV?"), "0");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored"});
}

TEST_F(ScpiTraces, DataMathWithoutAMemoryOfTheSweepIsRefusedSayingWhy) {
  TClient& c = Connect();
  const std::string none = "-200, Execution error: the trace has no memory; data math computes with one";
  const std::string other =
      "-200, Execution error: the trace's memory is of another sweep; data math needs a memory of this one";
  for (const char* math : {"DIV", "SUBT", "ADD", "MULT"}) {
    SCOPED_TRACE(math);
    EXPECT_EQ(c.Query(std::string("CALC1:MATH:FUNC ") + math + ";FUNC?"), "NORM");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{none});
  }
  EXPECT_EQ(c.Query("CALC1:MATH:FUNC NORM;FUNC?"), "NORM");
  EXPECT_TRUE(TakeErrors(c).empty()) << "no math needs nothing";
  // A memory of the sweep: taken. Then the sweep changes under the memory:
  // the math falls back to none, and asking for it again says why.
  EXPECT_EQ(c.Query("CALC1:MATH:MEM;FUNC SUBT;FUNC?"), "SUBT");
  EXPECT_TRUE(TakeErrors(c).empty());
  c.Write("SENS1:SWE:POIN 31\n");
  EXPECT_EQ(Trace(0)->GetDataMath(), 4);
  EXPECT_EQ(c.Query("CALC1:MATH:FUNC DIV;:CALC1:MATH:FUNC?"), "NORM");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{other});
}

TEST_F(ScpiTraces, BinaryArraysFollowTheSessionsFormat) {
  TClient& c = Connect();
  const std::vector<double> values = RemoteSteps::TraceArray(*Trace(0), TTraceArray::Formatted);
  const struct {
    const char* Format;
    size_t Width;
    bool Swapped;
  } kForms[] = {{"REAL;:FORM:BORD NORM", 8, false}, {"REAL;:FORM:BORD SWAP", 8, true},
                {"REAL32;:FORM:BORD NORM", 4, false}, {"REAL32;:FORM:BORD SWAP", 4, true}};
  for (const auto& k : kForms) {
    SCOPED_TRACE(k.Format);
    c.Connection.Sent.clear();
    c.Write(std::string("FORM:DATA ") + k.Format + ";:CALC1:DATA:FDAT?\n");
    const std::string& out = c.Connection.Sent;
    const size_t bytes = values.size() * k.Width;
    char header[16];
    std::snprintf(header, sizeof header, "#6%06zu", bytes);
    ASSERT_EQ(out.size(), 8 + bytes + 1);
    EXPECT_EQ(out.substr(0, 8), header);
    for (size_t i = 0; i < values.size(); ++i) {
      char raw[8];
      for (size_t b = 0; b < k.Width; ++b) raw[b] = out[8 + i * k.Width + (k.Swapped ? k.Width - 1 - b : b)];
      double v = 0;
      if (k.Width == 8) {
        std::memcpy(&v, raw, 8);
      } else {
        float f = 0;
        std::memcpy(&f, raw, 4);
        v = f;
      }
      const double want = ToRemoteValue(values[i]);  // no data as 9.91E37, in blocks too
      EXPECT_EQ(v, k.Width == 8 ? want : static_cast<double>(static_cast<float>(want)));
    }
  }
  EXPECT_TRUE(c.Errors().empty());
}

// --- Fixture simulator -------------------------------------------------------------------------

class ScpiFixture : public ScpiTraces {
 protected:
  int Analyzers() const override { return 16; }
  void SetUp() override {
    ScpiTraces::SetUp();
    R = View->GetRange();
    std::filesystem::create_directories(dir_.File("FixtureSim"));
    ovra::test::WriteFileBytes(dir_.File("FixtureSim/fix1.s2p"), Network(0.5));
    ovra::test::WriteFileBytes(dir_.File("FixtureSim/broken.s2p"), "# HZ S RI R 50\n1e6 nonsense\n");
    // A copy cut short inside the last number of its last line.
    ovra::test::WriteFileBytes(dir_.File("FixtureSim/cut.s2p"), Network(0.5) + "3e+10 0 0 0.5 0 0.5 0 0 -1.5e");
    ovra::test::WriteFileBytes(dir_.File("FixtureSim/single.s2p"), "# HZ S RI R 50\n1e6 0 0 0.5 0 0.5 0 0 0\n");
    std::filesystem::create_directories(dir_.File("nets"));
    ovra::test::WriteFileBytes(dir_.File("nets/fix2.s2p"), Network(0.25));
    ovra::test::WriteFileBytes(Outside.File("away.s2p"), Network(0.25));
  }
  TMultyRange* R = nullptr;
  ovra::test::TempDir Outside;
};

TEST_F(ScpiFixture, NetworkFilesAndTheirSwitches) {
  TClient& c = Connect();
  // Without a network the file queries answer nothing and say why.
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL?;:CALC1:FSIM:SEND:PMC:PORT2:USER:FIL?\n");
  EXPECT_TRUE(c.Lines().empty());
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{"403, Query ignored: port 1 has no de-embedding network loaded",
                                                     "403, Query ignored: port 2 has no port matching network loaded"}));
  // A switch without a network says why and stays off.
  for (const char* node : {"DEEM", "PMC"}) {
    c.Write(std::string("CALC1:FSIM:SEND:") + node + ":PORT1:STAT ON\n");
    EXPECT_EQ(c.Query(std::string("CALC1:FSIM:SEND:") + node + ":PORT1:STAT?"), "0") << node;
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{std::string("-200, Execution error: port 1 has no ") +
                                                      (node[0] == 'D' ? "de-embedding" : "port matching") +
                                                      " network loaded"});
  }
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:STAT OFF\n");
  EXPECT_TRUE(TakeErrors(c).empty()) << "off needs nothing";
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL \"fix1\"\n");
  EXPECT_EQ(c.Query("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL?"), "fix1") << "the name as sent";
  EXPECT_EQ(c.Query("CALC1:FSIM:SEND:DEEM:PORT1:STAT?"), "0") << "loading does not switch it on";
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:STAT ON\n");
  EXPECT_EQ(c.Query("CALC1:FSIM:SEND:DEEM:PORT1:STAT?"), "1");
  EXPECT_TRUE(TakeErrors(c).empty());

  // A missing or unusable file, or a name out of the tree: an error, and
  // the port keeps its network, name and switch. A file that is there but
  // gives no network says the reader's reason, naming the line that does
  // not read.
  const std::string sim = std::filesystem::canonical(dir_.File("FixtureSim")).generic_string() + "/";
  const std::string refused = "-200, Invalid Touchstone File Format! ";
  const struct {
    std::string Name;
    std::string Error;
  } kBad[] = {
      {"'missing'", "-256, File name not found: \"" + sim + "missing.s2p\""},
      {"'broken'", refused + "'nonsense' is not a valid floating point value (line 2 of \"" + sim + "broken.s2p\")"},
      {"'cut'", refused + "'-1.5e' is not a valid floating point value (line 6 of \"" + sim + "cut.s2p\")"},
      {"'single'", refused + "\"" + sim + "single.s2p\" holds a single data point of a two-port file (9 numbers a line)"},
      {"'nets'", "-256, File name not found: \"" + sim + "nets.s2p\""},
      {"'../away'", "-224, Illegal parameter value: the name leads outside the program folder"},
      {"'..\\..\\away'", "-224, Illegal parameter value: the name leads outside the program folder"},
      {"'nets/'", "-224, Illegal parameter value: the name names no file"},
  };
  for (const auto& k : kBad) {
    SCOPED_TRACE(k.Name);
    for (const char* node : {"DEEM:PORT1", "PMC:PORT1"}) {
      c.Write(std::string("CALC1:FSIM:SEND:") + node + ":USER:FIL " + k.Name + "\n");
      EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error}) << node;
    }
    EXPECT_EQ(R->GetDeembedFile(0), "fix1");
    EXPECT_TRUE(R->GetDeembedEnabled(0));
    EXPECT_EQ(R->Ports[0]->DeembData->GetPointCount(), 4) << "the network in use stays";
    EXPECT_EQ(R->GetEmbedFile(0), "");
  }
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '" + Outside.File("away") + "'\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-224, Illegal parameter value: the name leads outside the program folder"});

  // A name with a folder starts at the program folder, in single quotes too.
  c.Write("CALC1:FSIM:SEND:PMC:PORT5:USER:FIL 'nets\\fix2'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(R->GetEmbedFile(4), std::filesystem::canonical(dir_.File("nets/fix2.s2p")).generic_string());
  c.Write("CALC1:FSIM:SEND:PMC:PORT5:STAT ON\n");
  EXPECT_EQ(c.Query("CALC1:FSIM:SEND:PMC:PORT5:STAT?"), "1") << "port 5, its analyzer not connected";
  EXPECT_EQ(c.Query("CALC1:FSIM:SEND:PMC:PORT4:STAT?"), "0");
  EXPECT_TRUE(TakeErrors(c).empty());
}

TEST_F(ScpiFixture, ImpedanceConversion) {
  TClient& c = Connect();
  const struct {
    const char* Message;
    const char* Answer;
  } kCases[] = {
      {"CALC1:FSIM:SEND:ZCON:PORT3:Z0?", "+5.000000000E+01"},
      {"CALC1:FSIM:SEND:ZCON:PORT2:Z0 0;Z0?", "+1.000000000E-03"},
      {"CALC1:FSIM:SEND:ZCON:PORT2:Z0:R 1E6;R?", "+1.000000000E+04"},
      {"CALC1:FSIM:SEND:ZCON:PORT2:Z0 75OHM;Z0?", "+7.500000000E+01"},
      {"CALC1:FSIM:SEND:ZCON:STAT ON;STAT?", "1"},
      {"CALC1:FSIM:SEND:ZCON:STAT OFF;STAT?", "0"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Answer);
  }
  EXPECT_TRUE(c.Errors().empty());
  c.Write("CALC2:FSIM:SEND:ZCON:STAT ON\n");
  EXPECT_EQ(c.Errors(), std::vector<std::string>{"201, Invalid channel index"});
  EXPECT_FALSE(R->ZConvEnabled);
}

}  // namespace
