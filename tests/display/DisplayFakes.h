#pragma once
// Fakes for the channel window's seams: a trace list that records the
// processing calls in order, and a calibration with scripted port pairs.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/DisplayServices.h"
#include "display/PlainTraceList.h"

namespace display_test {

class RecordingTraceList : public TPlainTraceList {
 public:
  RecordingTraceList(TRangeView& owner, std::vector<std::string>& log) : TPlainTraceList(owner), Log(log) {}
  void UpdateRange(int i) override { Log.push_back("range" + std::to_string(i)); }
  void UpdatePoint(int i) override { Log.push_back("point" + std::to_string(i)); }
  void SweepDone(int i) override { Log.push_back("done" + std::to_string(i)); }
  void UpdateMarkers(int i) override { Log.push_back("markers" + std::to_string(i)); }
  void Recalculate(int i) override { Log.push_back("recalc" + std::to_string(i)); }
  void UpdateSourcePorts() override { Log.push_back("ports"); }
  std::vector<std::string>& Log;
};

class FakeCalibration : public IViewCalibration {
 public:
  explicit FakeCalibration(std::vector<std::string>& log) : Log(log) {}
  TCalibr* Calibr() override { return nullptr; }
  void SetOnChange(std::function<void()> h) override {
    Hook = std::move(h);
    Log.push_back(Hook ? "attach" : "detach");
  }
  void ClearPair(int i, int j) override {
    Pairs.erase({i, j});
    ++Cleared;
  }
  bool PairFrequencies(int r, int s, std::vector<double>& mhz) const override {
    auto it = Pairs.find({r, s});
    if (it == Pairs.end()) return false;
    mhz = it->second;
    return true;
  }
  int PairKind(int r, int s) const override { return Pairs.count({r, s}) ? 1 : 0; }
  bool SaveToFile(const std::string& f) override {
    Log.push_back("save " + f);
    return true;
  }
  bool LoadFromFile(const std::string& f) override {
    Log.push_back("load " + f);
    return true;
  }
  void Changed() {
    if (Hook) Hook();
  }
  std::map<std::pair<int, int>, std::vector<double>> Pairs;
  std::function<void()> Hook;
  int Cleared = 0;
  std::vector<std::string>& Log;
};

}  // namespace display_test
