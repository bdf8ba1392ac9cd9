#pragma once
// A channel window double that records the calls of the traces in order,
// and a fixture with a channel (the channel model's service doubles), a
// window and a trace list.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "channel/ChannelFakes.h"
#include "channel/Range.h"
#include "trace/FormatList.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace trace_test {

class FakeView : public ITraceRangeView {
 public:
  TMultyRange* Range = nullptr;
  int32_t DivisionCount = 10;
  bool Maximized = false;
  bool MaximizedOnly = false;
  int32_t Align = 0;
  bool CableLossOn = false;
  double Velocity = 1.0;
  double LossPerMetre = 0.0;
  double LossFrequency = 0.0;
  std::array<std::array<int32_t, 16>, 16> Kinds{};
  // "change:<sender>", "repaint", "layout", "align:<n>", "rebuild".
  std::vector<std::string> Log;
  const TMeasureList* List = nullptr;

  int32_t Divisions() const override { return DivisionCount; }
  bool SubViewMaximized() const override { return Maximized; }
  bool SweepMaximizedOnly() const override { return MaximizedOnly; }
  int32_t MarkerAlign() const override { return Align; }
  bool EnableCableLoss() const override { return CableLossOn; }
  double VelocityFactor() const override { return Velocity; }
  double Loss() const override { return LossPerMetre; }
  double Frequency() const override { return LossFrequency; }
  TMultyRange* GetRange() const override { return Range; }
  int32_t GetCalibrationKind(int32_t first, int32_t second) const override {
    return Kinds[static_cast<size_t>(first)][static_cast<size_t>(second)];
  }
  void OnChange(TFObject* sender) override {
    std::string who = "?";
    if (sender == List) {
      who = "list";
    } else if (auto* t = dynamic_cast<TMeasurement*>(sender)) {
      who = "trace" + std::to_string(t->TraceIndex);
    } else if (auto* m = dynamic_cast<TMarkerList*>(sender)) {
      who = "markers" + std::to_string(m->Trace ? m->Trace->TraceIndex : -1);
    }
    Log.push_back("change:" + who);
  }
  void RequestRepaint() override { Log.push_back("repaint"); }
  void LayoutSubViews() override { Log.push_back("layout"); }
  void SetMarkerAlign(int32_t align) override {
    Align = align;
    Log.push_back("align:" + std::to_string(align));
  }
  void RebuildAfterRangeChange() override { Log.push_back("rebuild"); }
  int32_t GetSubViewIndex(const TMeasurement*) const override { return 0; }
  TTraceRect GetSubViewRect(int32_t) const override { return SubViewRect; }
  int32_t ArgumentDigits() const override { return ArgDigits; }
  int32_t ValueDigits() const override { return ValDigits; }
  // Graph rectangle of every area, and the read-out digits.
  TTraceRect SubViewRect{};
  int32_t ArgDigits = 8;
  int32_t ValDigits = 5;

  int Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : Log) n += e == entry;
    return n;
  }
};

// A two-port channel of Points points from Start to Stop MHz with a window
// and a list holding one S11 log-magnitude trace.
class TraceTest : public channel_test::ChannelTest {
 protected:
  void SetUp() override {
    Scanner.Analyzers = 2;
    Scanner.SweepState = 2;
    MakeChannel(Points, Start, Stop);
  }
  void TearDown() override {
    List.reset();
    View.Range = nullptr;
  }

  void MakeChannel(int32_t n, double start, double stop) {
    List.reset();
    Range = NewRange();
    Range->BeginUpdate();
    Range->SetPointCount(n);
    Range->SetStartFrequency(start);
    Range->SetStopFrequency(stop);
    Range->SetStartFrequency(start);
    Range->EndUpdate();
    View.Range = Range;
    List = std::make_unique<TMeasureList>(&View);
    View.List = List.get();
    List->AddMeasurement(0, 0, 0, 0);
    View.Log.clear();
  }

  TMeasurement& Trace(int32_t k = 0) { return *List->GetItem(k); }

  // Fills pair (i, j) with a deterministic complex curve: magnitude
  // 0.2..0.9, phase falling by about 1.3 rad per point, a few exact zeros
  // when withZeros is set.
  void FillPair(int32_t i, int32_t j, bool withZeros = false, int salt = 0) {
    for (int32_t k = 0; k < Range->Count(); ++k) {
      const double mag = 0.55 + 0.35 * std::sin(0.37 * k + salt);
      const double ph = -1.3 * k + 0.2 * salt;
      TComplex v{mag * std::cos(ph), mag * std::sin(ph)};
      if (withZeros && (k % 7 == 3)) v = TComplex{0.0, 0.0};
      Range->SetCorrectedData(i, j, k, v);
      Range->SetReceiverData(i, j, k, TComplex{2.0 * v.re, 2.0 * v.im});
    }
  }

  int32_t Points = 21;
  double Start = 100.0;
  double Stop = 300.0;
  TMultyRange* Range = nullptr;
  FakeView View;
  std::unique_ptr<TMeasureList> List;
};

}  // namespace trace_test
