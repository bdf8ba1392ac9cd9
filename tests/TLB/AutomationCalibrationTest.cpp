// The calibration objects of the automation tree on the running program
// (two simulated analyzers): collection methods, standard acquisitions
// through the wait form, the measured sweeps as arrays, the kit, the
// correction state, error terms, port extension and the cable settings,
// and the automatic calibration module's objects without a module. Each
// member takes the steps of its text command; a measurement or SAVE that
// does not complete fails with 200 instead of reporting success.
#include <QTimer>

#include <cmath>
#include <filesystem>

#include "AutomationProgramSupport.h"
#include "SCPI/RemoteCalibrationSteps.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalStd.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/Timers.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimECal.h"
#include "platform/usbsim/SimRig.h"
#include "support/TempDir.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

HRESULT Error(uint32_t number) { return MakeResult(0x80040200u + number); }

TVariant Doubles(const std::vector<double>& v) { return TVariant::Array(TSafeArray::FromDoubles(v)); }

std::vector<double> Values(const TResult& r) {
  std::vector<double> out;
  if (r.Value.Type() != (VT_ARRAY | VT_R8)) return out;
  const TSafeArray& a = *r.Value.RawArray();
  return std::vector<double>(a.R8Data(), a.R8Data() + a.ElementCount());
}

std::vector<double> SweepList(const TSxData& sweep) {
  std::vector<double> out;
  for (const TComplex& z : sweep) {
    out.push_back(z.re);
    out.push_back(z.im);
  }
  return out;
}

class AutomationCalibration : public AutomationProgramTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("System"));
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n");
    AutomationProgramTest::SetUp();
    if (HasFatalFailure()) return;
    Rig = Modules->Rig();
    ASSERT_NE(Rig, nullptr);
    View = MainFrm->GetRangeView(0);
    R = View->GetRange();
    Store = View->GetCalibr();
    ASSERT_NE(Store, nullptr);
    // The fake clock moves on while the event loop runs (the wait form's
    // gauge timer notices a lost analyzer on it); a wait that never ends
    // fails the test instead of hanging it.
    Ticker = std::make_unique<QTimer>();
    QObject::connect(Ticker.get(), &QTimer::timeout, [this] {
      const bool waiting = WaitFormInstance && WaitFormInstance->IsModal();
      if (!waiting) {
        WaitTicks = 0;
      } else if (++WaitTicks > 10000) {
        ADD_FAILURE() << "a measurement never ended: cancelled";
        WaitTicks = 0;
        WaitFormInstance->Cancel();
      }
      Clock.AdvanceMs(20);
      ovra::platform::FireDueTimers();
    });
    Ticker->start(2);
    R->SetPointCount(Points);
    Corr = Root.Child("SENSe").Child("CORRection");
    Collect = Corr.Child("COLLect");
  }
  void TearDown() override {
    Ticker.reset();
    Corr = Collect = TObject();
    AutomationProgramTest::TearDown();
  }
  void Terminate(int port, std::shared_ptr<const ovra::usbsim::ISimOnePort> dut) { Rig->SetDut(port, std::move(dut)); }
  // SHORT, OPEN and LOAD at port number p through ACQuire.
  void AcquireOnePort(int p) {
    TObject acq = Collect.Child("ACQuire");
    Terminate(p - 1, ovra::usbsim::SimShort());
    EXPECT_EQ(acq.Put("SHORt", TVariant::Long(p)).Hr, S_OK);
    Terminate(p - 1, ovra::usbsim::SimOpen());
    EXPECT_EQ(acq.Put("OPEN", TVariant::Long(p)).Hr, S_OK);
    Terminate(p - 1, ovra::usbsim::SimLoad());
    EXPECT_EQ(acq.Put("LOAD", TVariant::Long(p)).Hr, S_OK);
  }
  double ReflectionError(int32_t p, const ovra::usbsim::ISimOnePort& dut) const {
    double worst = 0.0;
    for (int32_t k = 0; k < R->Count(); ++k) {
      const TComplex want = dut.Reflection(R->Ports[static_cast<size_t>(p)]->GetRawPointFrequency(k));
      worst = std::max(worst, CAbs(R->GetCorrectedData(p, p, k) - want));
    }
    return worst;
  }

  // Runs other once, from the event loop, as soon as when() holds while
  // the member below runs (a second client served by its waits); the
  // member's result.
  TResult While(const std::function<bool()>& when, const std::function<void()>& other,
                const std::function<TResult()>& member) {
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done || !when()) return;
      done = true;
      other();
    });
    poll.start(1);
    const TResult r = member();
    EXPECT_TRUE(done) << "the other member never came in";
    return r;
  }
  static bool InWait() { return WaitFormInstance && WaitFormInstance->IsModal(); }
  static std::vector<double> Offsets() {
    std::vector<double> o;
    for (int32_t i = 0; i < 16; ++i) o.push_back(GetScanner()->GetRefOffset(i));
    return o;
  }

  static constexpr int32_t Points = 51;
  std::unique_ptr<QTimer> Ticker;
  int WaitTicks = 0;
  std::shared_ptr<ovra::usbsim::TSimRig> Rig;
  TRangeView* View = nullptr;
  TMultyRange* R = nullptr;
  TCalibr* Store = nullptr;
  TObject Corr, Collect;
};

}  // namespace

TEST_F(AutomationCalibration, MethodPairsAndTheirErrors) {
  TObject method = Collect.Child("METHod");
  ASSERT_EQ(method.Put("SOLT2", Doubles({1, 2})).Hr, S_OK);
  EXPECT_EQ(method.Get("TYPE").Text(), "F2ST");
  EXPECT_EQ(Store->CollectMethod[0][1], kCalF2ST);
  EXPECT_EQ(Store->CollectMethod[1][0], kCalF2ST);
  // Receiver first: (2, 1) is receiver index 1, source index 0.
  ASSERT_EQ(method.Put("ERESponse", Doubles({2, 1})).Hr, S_OK);
  EXPECT_EQ(method.Get("TYPE").Text(), "F1ST");
  EXPECT_EQ(Store->CurrentRow, 1);
  EXPECT_EQ(Store->CurrentColumn, 0);
  const struct {
    std::vector<double> Pair;
    uint32_t Error;
  } kPairs[] = {{{1, 1}, 220}, {{0, 1}, 222}, {{17, 1}, 222}, {{1, 17}, 222}, {{1, 2, 3}, 220}, {{1}, 220}};
  for (const auto& k : kPairs) {
    const TResult r = method.Put("ERESponse", Doubles(k.Pair));
    EXPECT_EQ(r.Hr, Error(k.Error)) << k.Pair.size() << " " << k.Pair[0];
  }
  EXPECT_EQ(method.Put("SOLT1", TVariant::Long(17)).Hr, Error(222));
  EXPECT_EQ(method.Get("TYPE").Text(), "F1ST") << "a refused pair changes nothing";
  TObject resp = method.Child("RESPonse");
  ASSERT_EQ(resp.Put("OPEN", TVariant::Long(1)).Hr, S_OK);
  EXPECT_EQ(method.Get("TYPE").Text(), "RESPO");

  // The COEFficient branch: SOLT2 stores F2ST both ways, ERESponse F1ST
  // for the pair only.
  TObject coef = Corr.Child("COEFficient").Child("METHod");
  Store->SetCollectMethod(1, 1, kCalNone);
  ASSERT_EQ(coef.Put("ERESponse", Doubles({1, 2})).Hr, S_OK);
  EXPECT_EQ(Store->CollectMethod[0][1], kCalF1ST);
  EXPECT_EQ(Store->CollectMethod[1][1], kCalNone) << "no SOLT1 for the source port";
  ASSERT_EQ(coef.Put("SOLT2", Doubles({2, 1})).Hr, S_OK);
  EXPECT_EQ(Store->CollectMethod[0][1], kCalF2ST);
  EXPECT_EQ(Store->CollectMethod[1][0], kCalF2ST);
  EXPECT_EQ(coef.Child("RESPonse").Put("OPEN", TVariant::Long(0)).Hr, Error(222));
  EXPECT_EQ(coef.Put("SOLT2", TVariant::Long(1)).Hr, Error(220)) << "not an array";
}

TEST_F(AutomationCalibration, OnePortCalibrationReadsTheDeviceBackAndItsSweepsAndTerms) {
  ASSERT_EQ(Collect.Child("METHod").Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  AcquireOnePort(1);
  ASSERT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));

  // The sweeps of port 1 as arrays; other ports are refused.
  TObject data = Collect.Child("DATA");
  const std::vector<double> open = Values(data.Get("OPEN", {TVariant::Long(1)}));
  ASSERT_EQ(open.size(), static_cast<size_t>(2 * Points));
  EXPECT_EQ(open, SweepList(Store->GetOpenData(0)));
  EXPECT_EQ(data.Get("OPEN", {TVariant::Long(2)}).Hr, Error(222));
  EXPECT_EQ(data.Child("THRU").Get("MATCh", {TVariant::Long(1), TVariant::Long(2)}).Hr, Error(222));
  EXPECT_TRUE(Values(data.Child("THRU").Get("TRANsmission", {TVariant::Long(2), TVariant::Long(1)})).empty());
  // A LOAD written back: a real and an imaginary part for each of the
  // channel's points; another count, an odd one too, is refused naming
  // both counts.
  std::vector<double> load = Values(data.Get("LOAD", {TVariant::Long(1)}));
  ASSERT_EQ(load.size(), open.size());
  std::vector<double> odd = load;
  odd.push_back(99.0);
  const struct {
    std::vector<double> Values;
    const char* Why;
  } kOther[] = {
      {std::vector<double>(load.begin(), load.end() - 2),
       "Data out of range: 50 values given (100 numbers), the channel has 51 points"},
      {odd, "Data out of range: 103 numbers given, an odd count: each of the channel's 51 points takes a real and an "
            "imaginary part"},
  };
  for (const auto& k : kOther) {
    const TResult r = data.Put("LOAD", Doubles(k.Values), {TVariant::Long(1)});
    EXPECT_EQ(r.Hr, Error(222));
    EXPECT_EQ(r.Description(), k.Why);
  }
  EXPECT_EQ(Values(data.Get("LOAD", {TVariant::Long(1)})), load) << "a refused sweep changes nothing";
  EXPECT_EQ(data.Put("LOAD", Doubles(load), {TVariant::Long(1)}).Hr, S_OK);

  ASSERT_EQ(Collect.Call("SAVE").Hr, S_OK);
  EXPECT_EQ(Collect.Child("METHod").Get("TYPE").Text(), "NONE");
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  const ovra::usbsim::TSimRlc dut(20.0, 3e-9, 0.0, false);
  Terminate(0, std::make_shared<ovra::usbsim::TSimRlc>(dut));
  ASSERT_TRUE(SweepsMore(2));
  EXPECT_LT(ReflectionError(0, dut), 1e-4);

  // The kind of trace 1 as a record; trace numbers outside the channel's.
  const TResult type = Corr.Get("TYPE");
  ASSERT_EQ(type.Hr, S_OK);
  ASSERT_EQ(type.Value.Type(), VT_ARRAY | VT_VARIANT);
  const TSafeArray& rec = *type.Value.RawArray();
  ASSERT_EQ(rec.ElementCount(), 3u);
  EXPECT_EQ(rec.ElementAt(0).RawText(), "SOLT1");
  EXPECT_EQ(rec.ElementAt(1).RawInteger(), 1);
  EXPECT_EQ(rec.ElementAt(2).RawInteger(), 1);
  EXPECT_EQ(Corr.Get("TYPE", {TVariant::Long(0)}).Hr, Error(202));
  EXPECT_EQ(Corr.Get("TYPE", {TVariant::Long(View->Traces().Count() + 1)}).Hr, Error(202));

  // Error terms: any case; a name none of the six, pairs that do not fit
  // and ports outside are refused.
  TObject coef = Corr.Child("COEFficient");
  const std::vector<double> es = Values(coef.Get("DATA", {TVariant::Text("es"), TVariant::Long(1), TVariant::Long(1)}));
  ASSERT_EQ(es.size(), static_cast<size_t>(2 * Points));
  const TCalRange* block = Store->GetCalRange(0, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(es[2], block->Points[1].Term3.re);
  EXPECT_EQ(es[3], block->Points[1].Term3.im);
  EXPECT_EQ(coef.Get("DATA", {TVariant::Text("XY"), TVariant::Long(1), TVariant::Long(1)}).Hr, Error(220));
  EXPECT_EQ(coef.Get("DATA", {TVariant::Text("ES"), TVariant::Long(1), TVariant::Long(2)}).Hr, Error(220));
  EXPECT_EQ(coef.Get("DATA", {TVariant::Text("ER"), TVariant::Long(0), TVariant::Long(0)}).Hr, Error(114));
  // A term of another length is refused naming both counts; one of the
  // channel's length is read back as written, and changes no correction
  // until a SAVE.
  const TResult cut = coef.Put("DATA", Doubles({1, 2}), {TVariant::Text("ES"), TVariant::Long(1), TVariant::Long(1)});
  EXPECT_EQ(cut.Hr, Error(222));
  EXPECT_EQ(cut.Description(), "Data out of range: 1 value given (2 numbers), the channel has 51 points");
  EXPECT_EQ(Values(coef.Get("DATA", {TVariant::Text("ES"), TVariant::Long(1), TVariant::Long(1)})), es);
  const std::vector<double> written(2 * Points, 0.25);
  EXPECT_EQ(coef.Put("DATA", Doubles(written), {TVariant::Text("ES"), TVariant::Long(1), TVariant::Long(1)}).Hr, S_OK);
  EXPECT_EQ(Values(coef.Get("DATA", {TVariant::Text("es"), TVariant::Long(1), TVariant::Long(1)})), written);
  EXPECT_EQ(Store->GetCalRange(0, 0), block);
  EXPECT_EQ(block->Points[1].Term3.re, es[2]);

  // Correction off reads 0 (never -1) and is instrument-wide; CLEar.
  EXPECT_EQ(Corr.Get("STATe").Value.RawBool(), 1);
  ASSERT_EQ(Corr.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(RemoteSteps::CorrectionOn());
  EXPECT_EQ(Corr.Get("STATe").Value.RawBool(), 0);
  Corr.Put("STATe", TVariant::Bool(-1));
  ASSERT_EQ(Corr.Call("CLEar").Hr, S_OK);
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
}

// The terms of a measured one-port calibration, read through the tree and
// written back with DATA into the cleared channel, make its correction
// again on the COEFficient branch's SAVE; names and ports that do not fit
// keep their errors and keep nothing, and what is missing is refused.
TEST_F(AutomationCalibration, TermsWrittenWithDataMakeTheCorrectionOnSave) {
  ASSERT_EQ(Collect.Child("METHod").Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  AcquireOnePort(1);
  ASSERT_EQ(Collect.Call("SAVE").Hr, S_OK);
  TObject coef = Corr.Child("COEFficient");
  const char* const kNames[] = {"ER", "ED", "ES"};
  std::vector<std::vector<double>> terms;
  for (const char* n : kNames) {
    terms.push_back(Values(coef.Get("DATA", {TVariant::Text(n), TVariant::Long(1), TVariant::Long(1)})));
    ASSERT_EQ(terms.back().size(), static_cast<size_t>(2 * Points)) << n;
  }
  ASSERT_EQ(Corr.Call("CLEar").Hr, S_OK);

  // The terms of a sweep of two more points.
  std::vector<double> longer = terms[0];
  longer.insert(longer.end(), {0.5, 0.5, 0.5, 0.5});
  const struct {
    const char* Name;
    int32_t R, S;
    TVariant Value;
    uint32_t Error;
  } kBad[] = {
      {"ER", 1, 1, Doubles(longer), 222},
      {"XY", 1, 1, Doubles(terms[0]), 220},  {"ES", 1, 2, Doubles(terms[0]), 220},
      {"et", 2, 2, Doubles(terms[0]), 220},  {"ER", 0, 0, Doubles(terms[0]), 114},
      {"ER", 1, 17, Doubles(terms[0]), 114}, {"ER", 1, 1, TVariant::Array(TSafeArray(VT_R8, {{0, 2}, {0, 2}})), 220},
  };
  for (const auto& k : kBad) {
    SCOPED_TRACE(testing::Message() << k.Name << " " << k.R << "," << k.S);
    EXPECT_EQ(coef.Put("DATA", k.Value, {TVariant::Text(k.Name), TVariant::Long(k.R), TVariant::Long(k.S)}).Hr,
              Error(k.Error));
  }
  EXPECT_TRUE(Store->WrittenTerms.empty());
  EXPECT_TRUE(Store->Coefficients.empty());

  for (size_t n = 0; n < terms.size(); ++n)
    ASSERT_EQ(coef.Put("DATA", Doubles(terms[n]), {TVariant::Text(kNames[n]), TVariant::Long(1), TVariant::Long(1)}).Hr,
              S_OK);
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
  ASSERT_EQ(coef.Child("METHod").Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  const TResult saved = coef.Call("SAVE");
  ASSERT_EQ(saved.Hr, S_OK) << saved.Description();
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  for (size_t n = 0; n < terms.size(); ++n)
    EXPECT_EQ(Values(coef.Get("DATA", {TVariant::Text(kNames[n]), TVariant::Long(1), TVariant::Long(1)})), terms[n])
        << kNames[n];
  const ovra::usbsim::TSimRlc dut(20.0, 3e-9, 0.0, false);
  Terminate(0, std::make_shared<ovra::usbsim::TSimRlc>(dut));
  ASSERT_TRUE(SweepsMore(2));
  EXPECT_LT(ReflectionError(0, dut), 1e-4);

  // Port 2 with its reflection tracking only: refused, naming the rest.
  ASSERT_EQ(coef.Put("DATA", Doubles(terms[0]), {TVariant::Text("ER"), TVariant::Long(2), TVariant::Long(2)}).Hr, S_OK);
  ASSERT_EQ(coef.Child("METHod").Put("SOLT1", TVariant::Long(2)).Hr, S_OK);
  const TResult lacking = coef.Call("SAVE");
  EXPECT_EQ(lacking.Hr, Error(200));
  EXPECT_EQ(lacking.Description(),
            "SOLT1 calibration not computed, error terms missing: ED 2,2, ES 2,2; standards missing: SHORT 2, OPEN 2, "
            "LOAD 2");
  EXPECT_EQ(Store->GetCalRange(1, 1), nullptr);
  // The collection's SAVE does not take written terms.
  ASSERT_EQ(Collect.Child("METHod").Child("RESPonse").Put("OPEN", TVariant::Long(2)).Hr, S_OK);
  const TResult collected = Collect.Call("SAVE");
  EXPECT_EQ(collected.Hr, Error(200));
  EXPECT_EQ(collected.Description(), "RESPO calibration not computed, standards missing: OPEN 2");
  ASSERT_EQ(coef.Child("METHod").Child("RESPonse").Put("OPEN", TVariant::Long(2)).Hr, S_OK);
  ASSERT_EQ(coef.Call("SAVE").Hr, S_OK) << "an open response needs the tracking alone";
  EXPECT_EQ(Store->CalType[1][1], kCalRespOpen);
}

TEST_F(AutomationCalibration, FailedMeasurementsAndSavesAreErrors) {
  TObject acq = Collect.Child("ACQuire");
  // Pair readings of THRU: values truncated after subtracting 1.
  EXPECT_EQ(acq.Put("THRU", Doubles({1, 17})).Hr, Error(222));
  EXPECT_EQ(acq.Put("THRU", Doubles({1, 2, 3})).Hr, Error(220));
  EXPECT_EQ(acq.Put("THRU", Doubles({1.9, 1.2})).Hr, Error(220)) << "both are port 1";
  EXPECT_EQ(acq.Put("OPEN", TVariant::Long(0)).Hr, Error(222));

  // A measurement cancelled in its wait (at the window) files nothing and is
  // 200 saying so; another acquisition asked for inside the wait is refused
  // with 200 too.
  Rig->SetMeasureStall(0, true);
  HRESULT inner = S_OK;
  bool inside = false;
  auto* poll = new QTimer(MainFrm);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    if (!WaitFormInstance || !WaitFormInstance->IsModal()) return;
    inside = true;
    inner = acq.Put("LOAD", TVariant::Long(1)).Hr;
    WaitFormInstance->Cancel();
    poll->stop();
  });
  poll->start(5);
  const TResult cancelled = acq.Put("SHORt", TVariant::Long(1));
  delete poll;
  EXPECT_TRUE(inside);
  EXPECT_EQ(cancelled.Hr, Error(200));
  EXPECT_EQ(cancelled.Description(),
            "Execution error: the measurement of the standard was stopped before it completed: an action at the window; "
            "nothing was filed");
  EXPECT_EQ(inner, Error(200));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdLoad, 0, 0));
  Rig->SetMeasureStall(0, false);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));

  // SAVE without a method, and without the SHORT and the LOAD: 200 saying
  // so; nothing is computed, the OPEN and the method stay.
  const TResult none = Collect.Call("SAVE");
  EXPECT_EQ(none.Hr, Error(200));
  EXPECT_EQ(none.Description(), "No calibration method is selected: nothing was computed");
  ASSERT_EQ(Collect.Child("METHod").Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  Terminate(0, ovra::usbsim::SimOpen());
  ASSERT_EQ(acq.Put("OPEN", TVariant::Long(1)).Hr, S_OK);
  EXPECT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  const TResult lacking = Corr.Child("COEFficient").Call("SAVE");
  EXPECT_EQ(lacking.Hr, Error(200));
  EXPECT_EQ(lacking.Description(), "SOLT1 calibration not computed, standards missing: SHORT 1, LOAD 1");
  EXPECT_EQ(Collect.Call("SAVE").Description(), lacking.Description()) << "both SAVE members";
  EXPECT_EQ(Store->CalType[0][0], kCalNone);
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
  EXPECT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_EQ(Collect.Child("METHod").Get("TYPE").Text(), "SOLT1");

  // Nothing to store after it: MMEMory.STORe.CALibration refuses as on a
  // fresh channel, and so it does where a computation that lacked a
  // standard left the pair a correction object without a calibration.
  TObject storeFiles = Root.Child("MMEMory").Child("STORe");
  const std::string file = dir_.File("State/failed.cal");
  const std::string refusal = "The channel has no calibration to save: \"" + file + "\" was not written.";
  const TResult afterSave = storeFiles.Put("CALibration", TVariant::Text("failed"));
  EXPECT_NE(afterSave.Hr, S_OK);
  EXPECT_EQ(afterSave.Description(), refusal);
  Store->ComputeCorrection(0, 0, kCalSOLT1);
  ASSERT_NE(Store->GetCalRange(0, 0), nullptr);
  ASSERT_EQ(Store->CalType[0][0], kCalNone);
  const TResult afterComputation = storeFiles.Put("CALibration", TVariant::Text("failed"));
  EXPECT_NE(afterComputation.Hr, S_OK);
  EXPECT_EQ(afterComputation.Description(), refusal);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// One measurement at a time, whichever client asks first. An acquisition
// asked for while the reference adjustment runs, and the adjustment asked
// for while an acquisition runs, fail with 200 and change nothing; the one
// running finishes and files what it measured.
TEST_F(AutomationCalibration, AMeasurementAskedForWhileAnotherRunsIsRefused) {
  TObject acq = Collect.Child("ACQuire");
  TObject adjust = Root.Child("DEVices").Child("REFerence").Child("ADJust");
  TScanner* s = GetScanner();
  Terminate(0, ovra::usbsim::SimShort());
  // What an undisturbed acquisition files.
  ASSERT_EQ(acq.Put("SHORt", TVariant::Long(1)).Hr, S_OK);
  const TSxData alone = Store->GetShortData(0);
  ASSERT_EQ(alone.size(), static_cast<size_t>(Points));
  Store->ReleaseStandardData(0, 0);

  // The adjustment runs (held up until a second client's acquisitions
  // come in, so that they find it still sweeping).
  s->SetRefOffset(1, 2e-6);
  const std::vector<double> offsets = Offsets();
  HRESULT open = S_OK, thru = S_OK;
  Rig->SetMeasureStall(0, true);
  const TResult adjusted = While([] { return InWait() && Calibrator->RefAdjustRunning; },
                                 [&] {
                                   Rig->SetMeasureStall(0, false);
                                   open = acq.Put("OPEN", TVariant::Long(1)).Hr;
                                   thru = acq.Put("THRU", Doubles({2, 1})).Hr;
                                 },
                                 [&] { return adjust.Call("EXECute"); });
  EXPECT_EQ(adjusted.Hr, S_OK);
  EXPECT_EQ(open, Error(200));
  EXPECT_EQ(thru, Error(200));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdThru, 1, 0));
  // The analyzers hear nothing of each other: every offset as it was, the
  // channel sweeping again with the main window's handler.
  EXPECT_EQ(Offsets(), offsets);
  EXPECT_FALSE(Calibrator->OneSweepBusy());
  EXPECT_TRUE(s->FSuspendedRanges.empty());
  EXPECT_TRUE(SweepsMore(1));

  // An acquisition runs (its first analyzer held up, so that it is still
  // sweeping when the adjustment comes in): the adjustment is refused
  // before it stops that sweep, which would make the analyzers
  // resynchronise, and starts it again.
  Rig->SetMeasureStall(0, true);
  HRESULT refused = S_OK;
  bool restarted = false;
  const TResult measured = While(InWait,
                                 [&] {
                                   Rig->SetMeasureStall(0, false);
                                   const bool resyncing = s->AnyResyncPending() || s->FResyncing;
                                   refused = adjust.Call("EXECute").Hr;
                                   restarted = !resyncing && (s->AnyResyncPending() || s->FResyncing);
                                 },
                                 [&] { return acq.Put("SHORt", TVariant::Long(1)); });
  EXPECT_EQ(measured.Hr, S_OK);
  EXPECT_EQ(refused, Error(200));
  EXPECT_FALSE(restarted) << "the sweep was stopped and started again";
  EXPECT_EQ(Offsets(), offsets);
  ASSERT_TRUE(Store->IsStandardMeasured(kStdShort, 0, 0));
  const TSxData filed = Store->GetShortData(0);
  ASSERT_EQ(filed.size(), alone.size());
  for (size_t i = 0; i < filed.size(); ++i) EXPECT_LT(CAbs(filed[i] - alone[i]), 1e-3) << i;
  EXPECT_TRUE(SweepsMore(1));
}

TEST_F(AutomationCalibration, KitStandardsByTheirObjects) {
  TObject kit = Collect.Child("CKIT");
  EXPECT_EQ(kit.Get("STAN", {TVariant::Long(0)}).Hr, Error(114));
  EXPECT_EQ(kit.Get("STAN", {TVariant::Long(5)}).Hr, Error(114));
  TObject shortStd = kit.Child("STAN");  // omitted: the SHORT
  EXPECT_EQ(shortStd.Get("TYPE").Text(), "SHORt");
  TObject open = kit.Child("STAN", {TVariant::Long(2)});
  ASSERT_EQ(open.Put("C0", TVariant::Double(10.0)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(open.Get("C0").Double(), 10.0);
  TCalStd* std = RemoteSteps::SelectedKitStandard(1);
  ASSERT_NE(std, nullptr);
  EXPECT_DOUBLE_EQ(std->C0, 10e-15) << "femtofarads at the interface";
  ASSERT_EQ(open.Put("MEDIa", TVariant::Text("waveguide")).Hr, S_OK);
  EXPECT_EQ(open.Get("MEDIa").Text(), "WAVE");
  const TResult stripline = open.Put("MEDIa", TVariant::Text("stripline"));
  EXPECT_EQ(stripline.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(stripline.Description(), "Illegal parameter value: \"stripline\" is none of COAX, WAVE");
  EXPECT_EQ(open.Get("MEDIa").Text(), "WAVE") << "any other text changes nothing";
  TObject freq = open.Child("FREQuency");
  ASSERT_EQ(freq.Put("MAXimum", TVariant::Double(3e9)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(freq.Get("MAXimum").Double(), 3e9);
  // The order answers the fixed numbers; its puts do nothing.
  TObject order = kit.Child("ORDer");
  EXPECT_EQ(order.Get("LOAD", {TVariant::Long(1)}).Long(), 3);
  EXPECT_EQ(order.Get("THRU", {TVariant::Long(1), TVariant::Long(2)}).Long(), 4);
  EXPECT_EQ(order.Put("SHORt", TVariant::Long(7), {TVariant::Long(1)}).Hr, S_OK);
  // Kit numbers outside 1..50 are ignored.
  const int32_t kitNumber = kit.Get("SELect").Long();
  EXPECT_EQ(kit.Put("SELect", TVariant::Long(51)).Hr, S_OK);
  EXPECT_EQ(kit.Put("SELect", TVariant::Long(0)).Hr, S_OK);
  EXPECT_EQ(kit.Get("SELect").Long(), kitNumber);
  ASSERT_EQ(kit.Put("LABel", TVariant::Text("Bench kit")).Hr, S_OK);
  EXPECT_EQ(kit.Get("LABel").Text(), "Bench kit");
  TObject z = Corr.Child("IMPedance").Child("INPut");
  ASSERT_EQ(z.Put("MAGNitude", TVariant::Double(75.0)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(z.Get("MAGNitude").Double(), 75.0);
  // The receiver objects answer false and accept their puts.
  TObject rcv = Corr.Child("RECeiver");
  EXPECT_EQ(rcv.Get("STATe").Value.RawBool(), 0);
  EXPECT_EQ(rcv.Child("COLLect").Put("ACQuire", TVariant::Long(1)).Hr, S_OK);
}

TEST_F(AutomationCalibration, PortExtensionSelectsItsPortAndCableSettings) {
  TObject ext = Corr.Child("EXTension");
  TObject port2 = ext.Child("PORT", {TVariant::Long(2)});
  ASSERT_EQ(port2.Put("TIME", TVariant::Double(1e-9)).Hr, S_OK);
  EXPECT_EQ(R->ExtSelectPort, 1);
  EXPECT_DOUBLE_EQ(RemoteSteps::GetExtensionValue(*R, 1, RemoteSteps::TExtensionValue::Time), 1e-9);
  R->SetExtensionPort(0);
  EXPECT_EQ(port2.Get("LOSS", {TVariant::Long(3)}).Hr, Error(222));
  EXPECT_EQ(R->ExtSelectPort, 1) << "selected all the same";
  ASSERT_EQ(port2.Put("FREQuency", TVariant::Double(2.5e9), {TVariant::Long(2)}).Hr, S_OK);
  EXPECT_DOUBLE_EQ(port2.Get("FREQuency", {TVariant::Long(2)}).Double(), 2.5e9);
  EXPECT_DOUBLE_EQ(RemoteSteps::GetExtensionValue(*R, 1, RemoteSteps::TExtensionValue::Frequency, 1), 2.5e9);
  ASSERT_EQ(port2.Child("INCLude", {TVariant::Long(2)}).Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_TRUE(RemoteSteps::GetExtensionLossIncluded(*R, 1, 1));
  EXPECT_EQ(port2.Child("INCLude", {TVariant::Long(3)}).Get("STATe").Hr, Error(222));
  // A port outside 1..16 selects nothing; nor does a port the instrument
  // (of two analyzers) lacks, which says why.
  R->SetExtensionPort(0);
  EXPECT_EQ(ext.Child("PORT", {TVariant::Long(17)}).Put("TIME", TVariant::Double(1e-9)).Hr, Error(114));
  const TResult port3 = ext.Child("PORT", {TVariant::Long(3)}).Put("TIME", TVariant::Double(1e-9));
  EXPECT_EQ(port3.Hr, Error(222));
  EXPECT_EQ(port3.Description(), "Data out of range: the program has no port 3 (it has ports 1 to 2)");
  EXPECT_EQ(R->ExtSelectPort, 0);
  EXPECT_DOUBLE_EQ(RemoteSteps::GetExtensionValue(*R, 2, RemoteSteps::TExtensionValue::Time), 0.0);

  TObject dist = Corr.Child("TRANsform").Child("DISTance");
  ASSERT_EQ(dist.Put("RVELocity", TVariant::Double(0.0)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(dist.Get("RVELocity").Double(), 0.01);
  ASSERT_EQ(dist.Put("FREQuency", TVariant::Double(2e9)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(View->CableLossFrequency, 2000.0) << "the window keeps MHz";
  ASSERT_EQ(dist.Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_TRUE(View->EnableCableLoss);
}

TEST_F(AutomationCalibration, ModuleObjectsWithoutAModule) {
  TObject ecal = Collect.Child("ECAL");
  const TResult info = ecal.Get("INFormation");
  EXPECT_EQ(info.Hr, Error(200));
  EXPECT_EQ(info.Description(), "Execution error: no calibration module is connected");
  EXPECT_EQ(ecal.Get("PATH", {TVariant::Long(0)}).Hr, Error(220));
  // No module: the calibrations fail instead of reporting success; ports
  // outside 1..16 never reach the module.
  EXPECT_EQ(ecal.Put("SOLT1", TVariant::Long(1)).Hr, Error(200));
  EXPECT_EQ(ecal.Put("SOLT1", TVariant::Long(17)).Hr, Error(220));
  EXPECT_EQ(ecal.Put("SOLT2", Doubles({1, 1})).Hr, Error(220));
  EXPECT_EQ(ecal.Put("SOLT2", Doubles({1, 2, 3})).Hr, Error(220));
  EXPECT_EQ(ecal.Child("ORIentation").Put("EXECute", Doubles({0, 2})).Hr, Error(220));
  TObject thru = ecal.Child("UTHRu");
  EXPECT_EQ(thru.Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_EQ(thru.Get("STATe").Value.RawBool(), 0);
}

namespace {

// A simulated two-port module on the rig's bus, module port A cabled to
// analyzer port 2 and B to port 1 (the orientation has to find that).
class AutomationModule : public AutomationCalibration {
 protected:
  void SetUp() override {
    AutomationCalibration::SetUp();
    if (HasFatalFailure()) return;
    ovra::usbsim::TSimECalSpec spec;
    spec.Type = 0;
    spec.Serial = "EC000778";
    Sim = ovra::usbsim::TSimECal::Plug(Rig, 2, spec, true);
    Sim->SetCable(0, 1);
    Sim->SetCable(1, 0);
    Module = MainFrm->GetECal();
    ASSERT_NE(Module, nullptr);
    Module->CheckDevice();
    ASSERT_TRUE(Module->IsConnected());
    // Inside the module's characterization.
    R->SetStartFrequency(10.0);
    R->SetStopFrequency(900.0);
    Ecal = Collect.Child("ECAL");
  }
  void TearDown() override {
    Ecal = TObject();
    Sim.reset();
    AutomationCalibration::TearDown();
  }
  std::shared_ptr<ovra::usbsim::TSimECal> Sim;
  TECal* Module = nullptr;
  TObject Ecal;
};

}  // namespace

TEST_F(AutomationModule, SettingsOrientationAndCalibrations) {
  EXPECT_NE(Ecal.Get("INFormation").Text().find("EC000778"), std::string::npos);
  // The module port is kept within the module's two ports.
  ASSERT_EQ(Ecal.Put("PATH", TVariant::Long(9), {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_EQ(Ecal.Get("PATH", {TVariant::Long(1)}).Long(), 2);
  EXPECT_EQ(Ecal.Put("PATH", TVariant::Long(1), {TVariant::Long(17)}).Hr, Error(220));
  ASSERT_EQ(Ecal.Put("UCHar", TVariant::Text("CHAR3")).Hr, S_OK);
  EXPECT_EQ(Ecal.Get("UCHar").Text(), "CHAR3");
  for (const char* bad : {"CHAR4", "CHAR5", "char1", ""})
    EXPECT_EQ(Ecal.Put("UCHar", TVariant::Text(bad)).Hr, Error(220)) << bad;
  EXPECT_EQ(Ecal.Get("UCHar").Text(), "CHAR3");
  Ecal.Put("UCHar", TVariant::Text("CHAR0"));

  // The orientation finds the cabling and turns automatic orientation off.
  TObject orient = Ecal.Child("ORIentation");
  EXPECT_EQ(orient.Get("STATe").Value.RawBool(), 1);
  ASSERT_EQ(orient.Put("EXECute", Doubles({1, 2})).Hr, S_OK);
  EXPECT_EQ(orient.Get("STATe").Value.RawBool(), 0);
  EXPECT_EQ(Ecal.Get("PATH", {TVariant::Long(1)}).Long(), 2);
  EXPECT_EQ(Ecal.Get("PATH", {TVariant::Long(2)}).Long(), 1);

  ASSERT_EQ(Ecal.Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  // Receiver first: (2, 1) calibrates with port 1 as the source.
  ASSERT_EQ(Ecal.Put("SOLT2", Doubles({2, 1})).Hr, S_OK);
  EXPECT_EQ(Calibrator->ECalSourcePort, 0);
  EXPECT_EQ(Calibrator->ECalReceiverPort, 1);
  EXPECT_EQ(Store->CalType[1][0], kCalF2ST);

  // Nothing cabled, orientation automatic: the calibration finds no module
  // port, fails with 200 and leaves no calibration behind.
  ASSERT_EQ(Corr.Call("CLEar").Hr, S_OK);
  ASSERT_EQ(orient.Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  Sim->SetCable(0, -1);
  Sim->SetCable(1, -1);
  EXPECT_EQ(Ecal.Put("SOLT1", TVariant::Long(1)).Hr, Error(200));
  EXPECT_EQ(Store->CalType[0][0], kCalNone);
  EXPECT_EQ(orient.Put("EXECute", Doubles({1, 2})).Hr, Error(200));
  EXPECT_EQ(orient.Get("STATe").Value.RawBool(), 1) << "orientation stays automatic";
}

// A module calibration runs; while the module settles between two
// standards (no wait form is up then) and inside a standard's wait, the
// adjustment and an acquisition come in: both refused, the calibration
// computed as if nothing had been asked.
TEST_F(AutomationModule, TheAdjustmentAndAnAcquisitionAreRefusedWhileTheModuleCalibrates) {
  TObject adjust = Root.Child("DEVices").Child("REFerence").Child("ADJust");
  TObject acq = Collect.Child("ACQuire");
  ASSERT_EQ(Ecal.Child("ORIentation").Put("EXECute", Doubles({1, 2})).Hr, S_OK);
  const std::vector<double> offsets = Offsets();
  for (const bool settling : {true, false}) {
    SCOPED_TRACE(settling ? "settling" : "in a wait");
    Store->ClearPair(0, 0);
    HRESULT adjusted = S_OK, acquired = S_OK;
    const TResult calibrated = While(
        [&] { return Module->ProcedureRunning && InWait() != settling; },
        [&] {
          adjusted = adjust.Call("EXECute").Hr;
          acquired = acq.Put("LOAD", TVariant::Long(2)).Hr;
        },
        [&] { return Ecal.Put("SOLT1", TVariant::Long(1)); });
    EXPECT_EQ(calibrated.Hr, S_OK);
    EXPECT_EQ(adjusted, Error(200));
    EXPECT_EQ(acquired, Error(200));
    EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
    EXPECT_FALSE(Store->IsStandardMeasured(kStdLoad, 1, 1));
    EXPECT_EQ(Offsets(), offsets);
    EXPECT_FALSE(Calibrator->OneSweepBusy());
    EXPECT_TRUE(SweepsMore(1));
  }
}
