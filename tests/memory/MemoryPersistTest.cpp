// Memory sections with their "RawData" records, the trace's section, the
// trace list's keys and the memory list's keys: write order, read order,
// defaults, legacy keys, damaged values, and that saving, loading and saving
// again writes the same text.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel/MemoRange.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "support/TempDir.h"
#include "trace/FormatList.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

namespace {

using trace_test::TraceTest;

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

class MemoryPersist : public TraceTest {
 protected:
  TMemoryTrace* Memorize(TMeasurement& t) { return TFObject::Create<TMemoryTrace>(t.MemoryList, &t); }

  // The memory's stored points replaced by the given ones.
  void SetPoints(TMemoryTrace* m, const std::vector<std::pair<float, TComplex>>& points) {
    m->Range->Points.DeleteAll();
    for (const auto& [f, v] : points) m->Range->Points.Emplace(f, v);
  }

  // Keys of a section in file order.
  static std::vector<std::string> Keys(TFastIni& ini, const std::string& section) {
    std::vector<std::string> names;
    ini.ReadSection(section, names);
    return names;
  }

  // The keys of `want` in the order they appear in `keys` (others dropped).
  static std::vector<std::string> Filter(const std::vector<std::string>& keys, const std::vector<std::string>& want) {
    std::vector<std::string> out;
    for (const auto& k : keys) {
      for (const auto& w : want) {
        if (k == w) out.push_back(k);
      }
    }
    return out;
  }
};

TEST_F(MemoryPersist, RecordsAreSixteenLittleEndianBytesOfStimulusDecibelsAndRadians) {
  struct Case {
    float Stimulus;
    TComplex Value;
    const char* Hex;
  };
  const std::vector<Case> cases = {
      {1000.0f, {0.5, 0.0}, "0000000000408F40C1A8C0C000000000"},
      {1000.0f, {0.0, 1.0}, "0000000000408F4000000000DB0FC93F"},
      {1.5f, {0.0, 0.0}, "000000000000F83F000080FF00000000"},
  };
  uint8_t r[16];
  std::string all;
  for (const Case& c : cases) {
    TMemoryTrace::PackRecord(c.Stimulus, c.Value, r);
    EXPECT_EQ(Hex(r, 16), c.Hex);
    all += c.Hex;
  }
  // Written as one upper-case value with version 2, read back to single
  // precision; the zero reads back as 0.
  TMeasurement& t = Trace();
  TMemoryTrace* m = Memorize(t);
  SetPoints(m, {{1000.0f, {0.5, 0.0}}, {1000.0f, {0.0, 1.0}}, {1.5f, {0.0, 0.0}}});
  TFastIni ini("");
  m->SaveToIni(ini, "M");
  EXPECT_EQ(ini.ReadString("M", "RawData", ""), all);
  EXPECT_EQ(ini.ReadInteger("M", "TracePointVersion", 0), 2);
  m->LoadFromIni(ini, "M");
  ASSERT_EQ(m->Range->Count(), 3);
  EXPECT_NEAR(m->Range->Points[0].Value.re, 0.5, 1e-7);
  EXPECT_NEAR(m->Range->Points[1].Value.im, 1.0, 1e-7);
  EXPECT_NEAR(m->Range->Points[1].Value.re, 0.0, 1e-7);
  EXPECT_EQ(m->Range->Points[2].Value, (TComplex{0.0, 0.0}));
  EXPECT_EQ(m->Range->Points[2].Frequency, 1.5f);
  // A 201-point memory writes 3216 bytes.
  MakeChannel(201, 100.0, 300.0);
  FillPair(0, 0);
  TFastIni big("");
  Memorize(Trace())->SaveToIni(big, "B");
  EXPECT_EQ(big.ReadString("B", "RawData", "").size(), 6432u);
}

TEST_F(MemoryPersist, RecordLayoutsFollowTheVersionAndPartialRecordsAreDropped) {
  struct Case {
    const char* Name;
    size_t Bytes;
    const char* Version;  // null: key missing
    int32_t Points;
  };
  const std::vector<Case> cases = {{"v1 by default", 2412, nullptr, 201}, {"v1", 2412, "1", 201},
                                   {"v2", 2412, "2", 150},                {"v3 reads as v2", 2412, "3", 150},
                                   {"33 bytes", 33, "2", 2},              {"15 bytes", 15, "2", 0},
                                   {"empty", 0, "2", 0}};
  TMeasurement& t = Trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryTrace* m = Memorize(t);
    TFastIni ini("");
    ini.WriteInteger("M", "NPoints", 21);
    if (c.Version) ini.WriteString("M", "TracePointVersion", c.Version);
    ini.WriteString("M", "RawData", std::string(2 * c.Bytes, '0'));
    m->LoadFromIni(ini, "M");
    EXPECT_EQ(m->Range->Count(), c.Points);
    EXPECT_EQ(m->Range->NPoints, 21);
    for (const auto* b : {&m->AcquiredData, &m->ProcessedData, &m->FormattedData, &m->DisplayData}) {
      EXPECT_EQ(b->size(), static_cast<size_t>(c.Points));
    }
    m->Free();
  }
}

TEST_F(MemoryPersist, DamagedRawDataGivesDefinedPointsWithoutReadingOutside) {
  const std::vector<std::string> texts = {
      "0000000000408F40C1A8C0C00000000",                                   // odd length
      "0000000000408F40C1A8C0C0000000ZZ0000000000408F40C1A8C0C000000000",  // not hexadecimal
      "0000000000408F40FFFFFFFF00000000",                                  // NaN dB
      "0000000000408F400000807F0000807F",                                  // +inf dB and phase
      "000000000000F87F0000000000000000",                                  // NaN stimulus
  };
  TMeasurement& t = Trace();
  for (int32_t format : {0, 2, 3, 4}) {
    t.TraceFormat = format;
    for (const auto& text : texts) {
      SCOPED_TRACE(text);
      TMemoryTrace* m = Memorize(t);
      TFastIni ini("");
      ini.WriteString("M", "TracePointVersion", "2");
      ini.WriteString("M", "RawData", text);
      m->LoadFromIni(ini, "M");
      EXPECT_LE(m->Range->Count(), 2);
      EXPECT_EQ(m->DisplayData.size(), static_cast<size_t>(m->Range->Count()));
      (void)m->InterpolateValue(150.0);
      (void)m->InterpolatePair(-1e300);
      m->Free();
    }
  }
}

TEST_F(MemoryPersist, AMemoryKeepsItsSettingsAndPortsAndMissingKeysKeepWhatConstructionGave) {
  FillPair(1, 0);
  TMeasurement& t = Trace();
  t.RPort = 1;
  TMemoryTrace* m = Memorize(t);
  m->PhaseOffset = 33.0;
  m->ElectricalDelay = 1.5e-9;
  m->Smoothing = true;
  m->SmoAperture = 3.5;
  m->Beta = 4.25;
  m->EnableGating = true;
  m->GatingStart = -3e-9;
  m->GatingStop = 4e-9;
  m->GatingType = 1;
  m->GatingShape = 2;
  m->Tag = 0;
  TFastIni ini("");
  m->SaveToIni(ini, "M");
  const std::vector<std::string> order = {"Tag",         "MeasMode",     "RPort",      "SPort",       "PhaseOffset",
                                          "ElectricalDelay", "Smoothing", "SmoAperture", "Beta",      "EnableGating",
                                          "GatingStart", "GatingStop",   "GatingType", "GatingShape", "NPoints",
                                          "TracePointVersion", "RawData"};
  EXPECT_EQ(Filter(Keys(ini, "M"), order), order);
  // A transmission memory reloads with its ports (and so refills from S21).
  t.PhaseOffset = 7.0;
  TMemoryTrace* n = Memorize(t);
  n->LoadFromIni(ini, "M");
  EXPECT_EQ(n->RPort, 1);
  EXPECT_EQ(n->SPort, 0);
  EXPECT_EQ(n->PhaseOffset, 33.0);
  EXPECT_EQ(n->ElectricalDelay, 1.5e-9);
  EXPECT_TRUE(n->Smoothing);
  EXPECT_EQ(n->SmoAperture, 3.5);
  EXPECT_EQ(n->Beta, 4.25);
  EXPECT_TRUE(n->EnableGating);
  EXPECT_EQ(n->GatingStart, -3e-9);
  EXPECT_EQ(n->GatingStop, 4e-9);
  EXPECT_EQ(n->GatingType, 1);
  EXPECT_EQ(n->GatingShape, 2);
  ASSERT_EQ(n->Range->Count(), Points);
  EXPECT_NEAR(n->Range->Points[4].Value.re, Range->GetCorrectedData(1, 0, 4).re, 1e-6);
  // Missing keys leave the construction values.
  TFastIni sparse("");
  sparse.WriteInteger("S", "Tag", 0);
  TMemoryTrace* s = Memorize(t);
  s->LoadFromIni(sparse, "S");
  EXPECT_EQ(s->PhaseOffset, 7.0);
  EXPECT_EQ(s->MeasMode, 0);
  EXPECT_EQ(s->Range->Count(), 0);  // no "RawData": no points
  EXPECT_TRUE(s->DisplayData.empty());
}

TEST_F(MemoryPersist, DamagedMemorySettingsAreBroughtIntoTheirRanges) {
  struct Case {
    const char* Key;
    const char* Text;
  };
  const std::vector<Case> cases = {{"MeasMode", "7"},     {"RPort", "99"},       {"SPort", "-3"},
                                   {"SmoAperture", "500"}, {"Beta", "-1"},        {"ElectricalDelay", "50"},
                                   {"GatingShape", "9"},   {"GatingType", "-2"},  {"PhaseOffset", "nan"}};
  TFastIni ini("");
  for (const Case& c : cases) ini.WriteString("M", c.Key, c.Text);
  TMemoryTrace* m = Memorize(Trace());
  m->LoadFromIni(ini, "M");
  EXPECT_EQ(m->MeasMode, 0);
  EXPECT_EQ(m->RPort, 15);
  EXPECT_EQ(m->SPort, 0);
  EXPECT_EQ(m->SmoAperture, 20.0);
  EXPECT_EQ(m->Beta, 0.0);
  EXPECT_EQ(m->ElectricalDelay, 10.0);
  EXPECT_EQ(m->GatingShape, 1);
  EXPECT_EQ(m->GatingType, 0);
  EXPECT_TRUE(std::isfinite(m->PhaseOffset));
}

TEST_F(MemoryPersist, TheTraceSectionIsWrittenInItsOrderAndReadWithLegacyKeysAndDefaults) {
  TMeasurement& t = Trace();
  FillPair(0, 0);
  t.MemoryList->AddMemory();
  TFastIni ini("");
  t.SaveToIni(ini, "T");
  std::vector<std::string> order = {
      "TraceFormat",   "EnableGating",  "GatingStart",     "GatingStop",         "GatingShape",
      "EnableTransform", "TransformStart", "TransformStop", "ResponseType",      "Beta",
      "TimeCenterPriority", "GatingCenterPriority", "ConversionOn", "ConversionType", "MeasMode",
      "RPort",         "SPort",         "PhaseOffset",     "ElectricalDelay",    "SmoAperture",
      "Smoothing",     "HoldType",      "MetricSystem",    "RefPosition0",       "ScaleDiv0",
      "RefValue0",     "RefValue17",    "TraceCount",      "ActiveMemory",       "TraceDisplay",
      "DataMath",      "LimitTest",     "ShowLimit",       "ShowFailSign",       "RippleTest",
      "ShowRippleLimit", "ShowRippleFailSign"};
  EXPECT_EQ(Filter(Keys(ini, "T"), order), order);
  EXPECT_TRUE(ini.SectionExists("TMemoryTrace0"));
  EXPECT_EQ(ini.ReadInteger("T", "TraceDisplay", -1), 2);

  // An empty section gives the defaults; the format records keep theirs.
  MakeChannel(Points, Start, Stop);
  TMeasurement& u = Trace();
  u.FormatList->GetItem(5)->ScaleDiv = 0.125;
  TFastIni empty("");
  u.LoadFromIni(empty, "E");
  EXPECT_EQ(u.TraceFormat, 0);
  EXPECT_EQ(u.DataMath, 4);
  EXPECT_EQ(u.MetricSystem, 1);
  EXPECT_EQ(u.GatingShape, 1);
  EXPECT_EQ(u.Beta, 6.0);
  EXPECT_EQ(u.SmoAperture, 1.0);
  EXPECT_EQ(u.TransformStart, -1e-8);
  EXPECT_EQ(u.GatingStop, 1e-8);
  EXPECT_FALSE(u.EnableTransform);
  EXPECT_EQ(u.FormatList->GetItem(5)->ScaleDiv, 0.125);

  // Legacy and special keys.
  TFastIni legacy("");
  legacy.WriteInteger("L", "TraceFormat", 16);
  legacy.WriteBool("L", "EnableMaxHold", true);
  legacy.WriteInteger("L", "HoldType", 2);
  legacy.WriteBool("L", "EnableTransform", true);
  legacy.WriteFloat("L", "ScaleDiv3", 2.5);
  u.LoadFromIni(legacy, "L");
  EXPECT_EQ(u.TraceFormat, 0);
  EXPECT_EQ(u.HoldType, 1);
  EXPECT_TRUE(u.EnableTransform);  // read back as written
  EXPECT_EQ(u.FormatList->GetItem(3)->ScaleDiv, 2.5);
  EXPECT_EQ(u.FormatList->GetItem(5)->ScaleDiv, 0.125);
}

TEST_F(MemoryPersist, DamagedTraceValuesAreBroughtIntoTheSettersRanges) {
  struct Case {
    const char* Key;
    const char* Text;
  };
  const std::vector<Case> cases = {
      {"TraceFormat", "40"},   {"RPort", "20"},          {"SPort", "-1"},          {"MeasMode", "9"},
      {"SmoAperture", "0"},    {"Beta", "20"},           {"ElectricalDelay", "-30"}, {"HoldType", "5"},
      {"MetricSystem", "7"},   {"ConversionType", "9"},  {"GatingShape", "4"},     {"ResponseType", "3"},
      {"TraceDisplay", "1"},   {"DataMath", "-2"},       {"GatingType", "6"}};
  TFastIni ini("");
  for (const Case& c : cases) ini.WriteString("D", c.Key, c.Text);
  TMeasurement& t = Trace();
  t.LoadFromIni(ini, "D");
  EXPECT_EQ(t.TraceFormat, 0);
  EXPECT_EQ(t.RPort, 15);
  EXPECT_EQ(t.SPort, 0);
  EXPECT_EQ(t.MeasMode, 0);
  EXPECT_EQ(t.SmoAperture, 0.01);
  EXPECT_EQ(t.Beta, 13.0);
  EXPECT_EQ(t.ElectricalDelay, -10.0);
  EXPECT_EQ(t.HoldType, 0);
  EXPECT_EQ(t.MetricSystem, 1);
  EXPECT_EQ(t.ConversionType, 0);
  EXPECT_EQ(t.GatingShape, 1);
  EXPECT_EQ(t.ResponseType, 0);
  EXPECT_EQ(t.TraceDisplay, 0);  // no memory to show
  EXPECT_EQ(t.DataMath, 4);
  EXPECT_EQ(t.GatingType, 0);
  // The whole trace still recalculates and formats.
  t.UpdateRange();
  EXPECT_EQ(t.DisplayData.size(), static_cast<size_t>(Points));
}

TEST_F(MemoryPersist, TheListsKeysBoundTheTraceAndMemoryCountsAndActiveIndexes) {
  // Trace list.
  struct ListCase {
    const char* Count;  // null: missing
    const char* Active;
    int32_t Traces, ActiveIndex;
  };
  const std::vector<ListCase> lists = {{nullptr, nullptr, 1, 0}, {"0", "0", 1, 0},   {"40", "3", 16, 3},
                                       {"2", "9", 2, 1},         {"3", "-4", 3, 0},  {"2", "1", 2, 1}};
  for (const ListCase& c : lists) {
    SCOPED_TRACE(std::string(c.Count ? c.Count : "-") + "/" + (c.Active ? c.Active : "-"));
    TFastIni ini("");
    if (c.Count) ini.WriteString("X", "CountMeasurement", c.Count);
    if (c.Active) ini.WriteString("X", "ActiveMeasurement", c.Active);
    ini.WriteBool("X", "MarkerCouple", true);
    List->LoadFromIni(ini, "X");
    ASSERT_EQ(List->Count(), c.Traces);
    EXPECT_EQ(List->ActiveMeasurement, c.ActiveIndex);
    EXPECT_TRUE(List->MarkerCouple);
    for (int32_t i = 0; i < c.Traces; ++i) EXPECT_EQ(List->GetItem(i)->TraceIndex, i);
  }
  TFastIni out("");
  List->SaveToIni(out, "X");
  EXPECT_EQ(Filter(Keys(out, "X"), {"ActiveMeasurement", "CountMeasurement", "MarkerCouple", "FunctionDomainCouple"}),
            (std::vector<std::string>{"ActiveMeasurement", "CountMeasurement", "MarkerCouple", "FunctionDomainCouple"}));
  EXPECT_TRUE(out.SectionExists("XMeasurement0"));
  EXPECT_TRUE(out.SectionExists("XMeasurement1"));
  EXPECT_FALSE(out.SectionExists("XMeasurement2"));

  // Memory list.
  struct MemoryCase {
    const char* Count;
    const char* Active;
    int32_t Memories, ActiveIndex;
  };
  const std::vector<MemoryCase> memories = {{nullptr, nullptr, 0, 0}, {"0", "3", 0, 0}, {"1", "0", 1, 0},
                                            {"2", "0", 2, 0},         {"2", "5", 2, 1}, {"99", "-1", 16, 0}};
  TMeasurement& t = Trace();
  t.MemoryList->AddMemory();
  for (const MemoryCase& c : memories) {
    SCOPED_TRACE(std::string(c.Count ? c.Count : "-") + "/" + (c.Active ? c.Active : "-"));
    TFastIni ini("");
    if (c.Count) ini.WriteString("S", "TraceCount", c.Count);
    if (c.Active) ini.WriteString("S", "ActiveMemory", c.Active);
    t.MemoryList->LoadFromIni(ini, "S");
    EXPECT_EQ(t.MemoryList->Count(), c.Memories);
    EXPECT_EQ(t.MemoryList->ActiveMemory, c.ActiveIndex);
  }
}

TEST_F(MemoryPersist, SavingLoadingAndSavingAgainWritesTheSameText) {
  FillPair(0, 0, true);
  FillPair(1, 0, false, 3);
  List->AddMeasurement(0, 1, 0, 2);
  TMeasurement& a = Trace(0);
  TMeasurement& b = Trace(1);
  a.PhaseOffset = 12.345678901234567;
  a.ElectricalDelay = 1.234e-10;
  a.Smoothing = true;
  a.SmoAperture = 2.5;
  a.TraceFormat = 3;
  a.Recalculate();
  a.MemoryList->AddMemory();
  a.DataMath = 0;
  b.MemoryList->AddMemory();
  b.MemoryList->GetActive()->Range->Points[2].Value = TComplex{1.0, 0.0};  // 0 dB exactly
  b.LimitTest = true;
  ovra::test::TempDir dir;
  const std::string first = dir.File("first.cfg"), second = dir.File("second.cfg");
  {
    TFastIni ini(first);
    List->SaveToIni(ini, "Channel0");
    ini.UpdateFile();
  }
  TMeasureList fresh(&View);
  {
    TFastIni ini(first);
    fresh.LoadFromIni(ini, "Channel0");
  }
  ASSERT_EQ(fresh.Count(), 2);
  for (int32_t k = 0; k < 2; ++k) fresh.GetItem(k)->UpdateRange();
  TMeasurement& c = *fresh.GetItem(0);
  EXPECT_EQ(c.TraceFormat, 3);
  EXPECT_NEAR(c.PhaseOffset, a.PhaseOffset, 1e-12);  // 15 significant digits
  ASSERT_EQ(c.MemoryList->Count(), 1);
  EXPECT_EQ(c.GetDataMath(), 0);
  {
    TFastIni ini(second);
    fresh.SaveToIni(ini, "Channel0");
    ini.UpdateFile();
  }
  EXPECT_EQ(ovra::test::ReadFileBytes(first), ovra::test::ReadFileBytes(second));
}

// --- The memory list's operations ------------------------------------------

class MemoryListOps : public TraceTest {};

TEST_F(MemoryListOps, AddingCouplesTheDisplayAndASecondAddIsRefused) {
  TMeasurement& t = Trace();
  FillPair(0, 0);
  ASSERT_TRUE(t.MemoryList->AddMemory());
  EXPECT_EQ(t.TraceDisplay, 2);
  EXPECT_EQ(t.MemoryList->ActiveMemory, 0);
  EXPECT_EQ(View.Log.back(), "change:?");
  TMemoryTrace* first = t.MemoryList->GetActive();
  View.Log.clear();
  EXPECT_FALSE(t.MemoryList->AddMemory());
  EXPECT_FALSE(t.MemoryList->AddMemoryFromFile("missing.s2p"));
  EXPECT_EQ(t.MemoryList->Count(), 1);
  EXPECT_EQ(t.MemoryList->GetActive(), first);
  EXPECT_TRUE(View.Log.empty());
  // A trace that is off stays off.
  t.MemoryList->Clear();
  t.TraceDisplay = 3;
  t.MemoryList->AddMemory();
  EXPECT_EQ(t.TraceDisplay, 3);
}

TEST_F(MemoryListOps, DeletingAndClearingFallBackToDataAndRenumber) {
  TMeasurement& t = Trace();
  // Delete of an empty list does nothing.
  t.MemoryList->DeleteActive();
  EXPECT_TRUE(View.Log.empty());
  for (int32_t mode : {1, 2}) {
    t.MemoryList->AddMemory();
    t.SetTraceDisplay(mode);
    View.Log.clear();
    t.MemoryList->DeleteActive();
    EXPECT_EQ(t.MemoryList->Count(), 0);
    EXPECT_EQ(t.MemoryList->ActiveMemory, 0);
    EXPECT_EQ(t.TraceDisplay, 0);
    EXPECT_EQ(View.Count("repaint"), 1);
  }
  // Clear of an empty list still repaints and notifies.
  View.Log.clear();
  t.MemoryList->Clear();
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:?"}));
  // Three memories from a state: deleting the middle one renumbers; a tag
  // that names no memory keeps the active index inside the list.
  TFastIni ini("");
  ini.WriteInteger("S", "TraceCount", 3);
  ini.WriteInteger("S", "ActiveMemory", 1);
  ini.WriteInteger("SMemoryTrace1", "Tag", 1);
  ini.WriteInteger("SMemoryTrace2", "Tag", 900);
  t.MemoryList->LoadFromIni(ini, "S");
  t.MemoryList->DeleteActive();
  ASSERT_EQ(t.MemoryList->Count(), 2);
  EXPECT_EQ(t.MemoryList->ActiveMemory, 0);
  EXPECT_EQ(t.MemoryList->GetItem(1)->Tag, 1);
  t.MemoryList->ActiveMemory = 1;
  t.MemoryList->GetItem(1)->Tag = 900;
  t.MemoryList->DeleteActive();
  EXPECT_EQ(t.MemoryList->ActiveMemory, 0);
}

TEST_F(MemoryListOps, AFileThatCannotBeReadLeavesNoMemoryAndTheDisplayAsItWas) {
  TMeasurement& t = Trace();
  View.Log.clear();
  EXPECT_FALSE(t.MemoryList->AddMemoryFromFile("/nonexistent/none.s1p"));
  EXPECT_EQ(t.MemoryList->Count(), 0);
  EXPECT_EQ(t.TraceDisplay, 0);
  EXPECT_EQ(View.Count("change:?"), 0);
  // A data set fills the new memory.
  TFixtParam data;
  data.SetOnePortData({100e6, 300e6}, {TComplex{0.25, 0.0}, TComplex{0.25, 0.0}}, false);
  ASSERT_TRUE(t.MemoryList->AddMemoryFromParam(data));
  EXPECT_EQ(t.MemoryList->GetActive()->AcquiredData[3], (TComplex{0.25, 0.0}));
}

// --- Data math with memories ------------------------------------------------

class DataMathMemory : public TraceTest {};

TEST_F(DataMathMemory, AMemoryOfAnotherPointCountFallsBackOnceEvenInsideARecalculation) {
  TMeasurement& t = Trace();
  FillPair(0, 0);
  ASSERT_TRUE(t.MemoryList->AddMemory());
  t.SetDataMath(0);
  ASSERT_EQ(t.DataMath, 0);
  // "D/M" of a memory of the trace itself reads unity.
  EXPECT_NEAR(t.AcquiredData[4].re, 1.0, 1e-12);
  // A loaded memory with fewer records than its grid claims: no data math.
  TMemoryTrace* m = t.MemoryList->GetActive();
  TFastIni ini("");
  m->SaveToIni(ini, "M");
  std::string raw = ini.ReadString("M", "RawData", "");
  ini.WriteString("M", "RawData", raw.substr(0, 32 * 5));
  m->LoadFromIni(ini, "M");
  ASSERT_EQ(m->PointCount(), 5);
  EXPECT_EQ(m->GetRange()->NPoints, Points);
  EXPECT_FALSE(t.HasMatchingMemory());
  View.Log.clear();
  t.Recalculate();  // the acquisition falls back with a nested recalculation
  EXPECT_EQ(t.DataMath, 4);
  EXPECT_EQ(View.Count("change:trace0"), 1);
  EXPECT_EQ(t.AcquiredData[4], Range->GetCorrectedData(0, 0, 4));
  t.SetDataMath(0);
  EXPECT_EQ(t.DataMath, 4);
  // A memory made invalid by the transform serves no data math.
  MakeChannel(Points, Start, Stop);
  FillPair(0, 0);
  TMeasurement& u = Trace();
  u.MemoryList->AddMemory();
  u.SetDataMath(1);
  ASSERT_EQ(u.DataMath, 1);
  u.MemoryList->GetActive()->Range->SweepMode = 1;
  u.EnableTransform = true;
  View.Log.clear();
  u.Recalculate();
  EXPECT_EQ(u.DataMath, 4);
  EXPECT_EQ(View.Count("change:trace0"), 1);
}

}  // namespace
