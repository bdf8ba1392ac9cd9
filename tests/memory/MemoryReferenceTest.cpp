// The memory trace against the reference values of
// tools/ref/trace_memory_refs.py: "RawData" records packed with Python's
// struct, data math and the cable loss of numpy, the memory's gating and
// transform against direct DFT sums with numpy.kaiser windows, and
// Touchstone files written by scikit-rf.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel/MemoRange.h"
#include "core/FastIni.h"
#include "trace/MemoryList.h"
#include "trace/TraceMath.h"
#include "trace/TraceTestSupport.h"

namespace {

using trace_test::TraceTest;

std::string DataFile(const std::string& name) { return std::string(OVRA_TEST_DATA_DIR) + "/trace/" + name; }

std::vector<std::string> Lines(const std::string& name) {
  std::ifstream f(DataFile(name));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Within tol; no data only for no data, an infinite part only as the same
// infinity.
void ExpectClose(const TComplex& a, const TComplex& b, double tol, const std::string& what) {
  for (const auto& [got, want] : {std::pair{a.re, b.re}, std::pair{a.im, b.im}}) {
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    } else if (std::isinf(want)) {
      EXPECT_EQ(got, want) << what;
    } else {
      EXPECT_NEAR(got, want, tol) << what;
    }
  }
}

class MemoryReference : public TraceTest {
 protected:
  TMemoryTrace* Memorize(TMeasurement& t) { return TFObject::Create<TMemoryTrace>(t.MemoryList, &t); }
};

TEST_F(MemoryReference, RecordsMatchStructByteForByteAndReadBackInBothLayouts) {
  const auto lines = Lines("memory_records.txt");
  ASSERT_GE(lines.size(), 60u);
  TMemoryTrace* m = Memorize(Trace());
  for (size_t k = 0; k + 1 < lines.size(); k += 2) {
    std::istringstream r(lines[k]), v(lines[k + 1]);
    std::string tag, hex2, hex1;
    double stim, re, im, vre, vim;
    r >> tag >> stim >> re >> im >> hex2 >> hex1;
    v >> tag >> vre >> vim;
    ASSERT_EQ(tag, "V");
    uint8_t rec[16];
    TMemoryTrace::PackRecord(static_cast<float>(stim), TComplex{re, im}, rec);
    EXPECT_EQ(Hex(rec, 16), hex2) << lines[k];
    const double tol = 1e-15 * std::max(1.0, std::hypot(vre, vim));
    for (int version : {1, 2}) {
      TFastIni ini("");
      ini.WriteInteger("M", "TracePointVersion", version);
      ini.WriteString("M", "RawData", version == 1 ? hex1 : hex2);
      m->LoadFromIni(ini, "M");
      ASSERT_EQ(m->Range->Count(), 1);
      EXPECT_EQ(m->Range->Points[0].Frequency, static_cast<float>(stim));
      ExpectClose(m->Range->Points[0].Value, TComplex{vre, vim}, tol, lines[k]);
    }
  }
}

TEST_F(MemoryReference, DataMathAndCableLossMatchNumpy) {
  const auto lines = Lines("memory_math.txt");
  std::vector<std::vector<double>> math;
  for (const auto& l : lines) {
    if (l[0] != 'M') continue;
    // strtod, as a stream reads neither "inf" nor "nan".
    std::istringstream s(l.substr(2));
    std::vector<double> row(12);
    for (double& x : row) {
      std::string word;
      s >> word;
      x = std::strtod(word.c_str(), nullptr);
    }
    math.push_back(row);
  }
  ASSERT_GE(math.size(), 10u);
  const int32_t n = static_cast<int32_t>(math.size());
  MakeChannel(n, 100.0, 100.0 + 10.0 * (n - 1));
  TMeasurement& t = Trace();
  for (int32_t k = 0; k < n; ++k) Range->SetCorrectedData(0, 0, k, TComplex{math[k][0], math[k][1]});
  ASSERT_TRUE(t.MemoryList->AddMemory());
  TMemoryTrace* m = t.MemoryList->GetActive();
  for (int32_t k = 0; k < n; ++k) m->Range->Points[static_cast<size_t>(k)].Value = TComplex{math[k][2], math[k][3]};
  m->Recalculate();
  for (int32_t code = 0; code < 4; ++code) {
    t.SetDataMath(code);
    ASSERT_EQ(t.DataMath, code);
    for (int32_t k = 0; k < n; ++k) {
      const TComplex want{math[k][4 + 2 * code], math[k][5 + 2 * code]};
      const double scale = IsFinite(want) ? CAbs(want) : 1.0;
      ExpectClose(t.AcquiredData[static_cast<size_t>(k)], want, 1e-15 * std::max(1.0, scale),
                  "code " + std::to_string(code) + " point " + std::to_string(k));
    }
  }
  // Cable loss over stored frequencies, and the factor of a time point.
  int checked = 0;
  for (const auto& l : lines) {
    std::istringstream s(l.substr(2));
    if (l[0] == 'L') {
      double loss, ref, mean;
      int count;
      s >> loss >> ref >> count;
      TMemoryTrace* c = Memorize(t);
      c->Range->Points.DeleteAll();
      for (int i = 0; i < count; ++i) {
        double f;
        s >> f;
        c->Range->Points.Emplace(static_cast<float>(f), TComplex{});
      }
      s >> mean;
      c->AcquiredData.assign(static_cast<size_t>(count), TComplex{});
      View.LossPerMetre = loss;
      View.LossFrequency = ref;
      EXPECT_NEAR(c->GetCableLoss(), mean, 1e-12 * mean) << l;
      c->Free();
      ++checked;
    } else if (l[0] == 'F') {
      double start, stop, vf, loss, factor;
      int count, i;
      s >> start >> stop >> count >> i >> vf >> loss >> factor;
      TMemoryTrace* c = Memorize(t);
      c->ProcessedData.assign(static_cast<size_t>(count), TComplex{});
      t.TransformStart = start;
      t.TransformStop = stop;
      View.Velocity = vf;
      c->CableLoss = loss;
      EXPECT_NEAR(c->GetCableLossFactor(i), factor, 1e-12 * factor) << l;
      c->Free();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6);
}

TEST_F(MemoryReference, GatingAndTransformOnTheMemorysOwnGridMatchDirectSums) {
  const auto lines = Lines("memory_td.txt");
  size_t p = 0;
  int cases = 0;
  while (p < lines.size()) {
    std::istringstream h(lines[p++]);
    std::string tag;
    int32_t n, rtype, gating, gtype, gshape;
    double f1, f2, beta, start, stop, gstart, gstop;
    h >> tag >> n >> f1 >> f2 >> beta >> rtype >> start >> stop >> gating >> gtype >> gshape >> gstart >> gstop;
    ASSERT_EQ(tag, "case");
    std::vector<TComplex> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (auto* v : {&x, &y}) {
      for (auto& z : *v) {
        std::istringstream s(lines[p++]);
        s >> z.re >> z.im;
      }
    }
    SCOPED_TRACE(lines[p - 2 * static_cast<size_t>(n) - 1]);
    MakeChannel(n, f1, f2);
    for (int32_t k = 0; k < n; ++k) Range->SetCorrectedData(0, 0, k, x[static_cast<size_t>(k)]);
    TMeasurement& t = Trace();
    TMemoryTrace* m = Memorize(t);
    // The channel moves on; the memory keeps its own grid.
    Range->SetStopFrequency(f2 * 3.0);
    m->Beta = beta;
    m->EnableGating = gating != 0;
    m->GatingType = gtype;
    m->GatingShape = gshape;
    m->GatingStart = gstart;
    m->GatingStop = gstop;
    t.Beta = 1.0;  // not the memory's
    t.EnableTransform = rtype >= 0;
    t.ResponseType = std::max(rtype, 0);
    t.TransformStart = start;
    t.TransformStop = stop;
    ASSERT_TRUE(m->IsValid());
    m->Recalculate();
    double largest = 0.0;
    for (const auto& z : y) largest = std::max(largest, CAbs(z));
    for (int32_t k = 0; k < n; ++k) {
      ExpectClose(m->ProcessedData[static_cast<size_t>(k)], y[static_cast<size_t>(k)], 1e-9 * largest,
                  "point " + std::to_string(k));
    }
    ++cases;
  }
  EXPECT_EQ(cases, 6);
}

TEST_F(MemoryReference, TouchstoneFilesWrittenByScikitRfFillTheMemory) {
  const auto lines = Lines("memory_touchstone.txt");
  ASSERT_EQ(lines.size(), static_cast<size_t>(Points));
  struct Case {
    const char* File;
    int32_t RPort;
    int Column;  // of the reference row: 1 S11 of the one-port, 3 S11, 5 S21 of the two-port
  };
  for (const Case& c : {Case{"memory_one.s1p", 0, 1}, Case{"memory_two.s2p", 0, 3}, Case{"memory_two.s2p", 1, 5}}) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.RPort));
    MakeChannel(Points, Start, Stop);
    TMeasurement& t = Trace();
    t.RPort = c.RPort;
    ASSERT_TRUE(t.MemoryList->AddMemoryFromFile(DataFile(c.File)));
    const TMemoryTrace& m = *t.MemoryList->GetActive();
    for (int32_t k = 0; k < Points; ++k) {
      std::istringstream s(lines[static_cast<size_t>(k)]);
      std::vector<double> row(7);
      for (double& v : row) s >> v;
      EXPECT_EQ(m.Range->Points[static_cast<size_t>(k)].Frequency, static_cast<float>(row[0]));
      ExpectClose(m.Range->Points[static_cast<size_t>(k)].Value, TComplex{row[c.Column], row[c.Column + 1]}, 1e-15,
                  "point " + std::to_string(k));
    }
  }
}

}  // namespace
