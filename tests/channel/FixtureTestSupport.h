#pragma once
// Doubles and helpers for the tests of the fixture chain, its settings, the
// state section and the Touchstone files of a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "ChannelFakes.h"
#include "channel/FixtRange.h"
#include "channel/Range.h"
#include "core/Complex.h"
#include "core/FixtParam.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace channel_test {

// The calibration kit module: a settable system impedance.
class FakeCalKits : public IChannelCalKits {
 public:
  double Z0 = 50.0;
  double SystemZ0() const override { return Z0; }
};

// Message boxes answered from a script; every question and message is kept.
class ScriptedQuestions : public IChannelQuestions {
 public:
  std::deque<TAnswer> Answers;  // taken in order; Cancel when empty
  std::vector<std::string> Asked;
  std::vector<std::string> Titles;
  std::vector<std::string> Messages;
  std::string Date = "12/12/2026 10:20:30";

  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    Asked.push_back(text);
    Titles.push_back(title);
    if (Answers.empty()) return Cancel;
    const TAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  void ShowMessage(const std::string& text, const std::string&) override { Messages.push_back(text); }
  std::string DateTimeText() override { return Date; }
};

// A channel fixture with the kit module, the questions and a program folder
// of its own (network files go to its FixtureSim folder).
class FixtureTest : public ChannelTest {
 protected:
  FixtureTest() {
    ChannelServices.CalKits = &CalKits;
    ChannelServices.Questions = &Questions;
    ovra::platform::SetProgramFolder(Dir.Path());
  }
  ~FixtureTest() override { ovra::platform::SetProgramFolder(""); }

  // A channel on n analyzers, linear sweep from start to stop (MHz).
  TMultyRange* MakeChannel(int32_t n, double start = 1000.0, double stop = 2000.0, int32_t points = 11) {
    Scanner.Analyzers = n;
    TMultyRange* r = NewRange();
    r->BeginUpdate();
    r->SetStartFrequency(start);
    r->SetStopFrequency(stop);
    r->SetPointCount(points);
    r->EndUpdate();
    return r;
  }

  static TSDataPoint& Pt(TMultyRange& r, int32_t i, int32_t j, int32_t k) { return r.SData[i][j]->Points[k]; }
  static void SetEC(TMultyRange& r, int32_t i, int32_t j, int32_t k, TComplex v) { Pt(r, i, j, k).ErrorCorrected = v; }
  static TComplex Final(TMultyRange& r, int32_t i, int32_t j, int32_t k) { return Pt(r, i, j, k).Corrected; }
  // Puts v into ErrorCorrected and Corrected of (i, j) at k, as a finished
  // point holds it before the chain runs.
  static void SetPoint(TMultyRange& r, int32_t i, int32_t j, int32_t k, TComplex v) {
    Pt(r, i, j, k).ErrorCorrected = v;
    Pt(r, i, j, k).Corrected = v;
  }

  // A network with the same S-parameters at two frequencies spanning the
  // whole device range.
  static void ConstantNetwork(TFixtParam& data, TComplex s11, TComplex s21, TComplex s12, TComplex s22) {
    const std::vector<double> f = {1e6, 20000e6};
    data.SetTwoPortData(f, {s11, s11}, {s21, s21}, {s12, s12}, {s22, s22});
  }

  // Writes a two-port RI file with constant values at the given MHz
  // frequencies into the FixtureSim folder; returns the bare name.
  std::string WriteNetworkFile(const std::string& name, const std::vector<double>& mhz, TComplex s11, TComplex s21,
                               TComplex s12, TComplex s22) {
    ovra::platform::ForceDirectories(GetFixtureSimFolder());
    std::string text = "! test network\r\n# MHZ S RI R 50\r\n";
    char line[512];
    for (double f : mhz) {
      std::snprintf(line, sizeof line, "%.9g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\r\n", f, s11.re,
                    s11.im, s21.re, s21.im, s12.re, s12.im, s22.re, s22.im);
      text += line;
    }
    ovra::test::WriteFileBytes(GetFixtureSimFolder() + name, text);
    return name;
  }

  ovra::test::TempDir Dir;
  FakeCalKits CalKits;
  ScriptedQuestions Questions;
};

inline void ExpectNear(TComplex a, TComplex b, double tol, const std::string& what = "") {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

}  // namespace channel_test
