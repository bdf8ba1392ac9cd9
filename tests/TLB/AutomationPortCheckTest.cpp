// Every member of the automation tree that names a port checks it against
// the instrument with the one check of the text road and its words: on a
// program of one analyzer, port 2 in a trace parameter, a method, a
// standard, an error term's pair or a PORT object is refused with 222
// "Data out of range: the program has no port 2 (it has port 1 only)", and
// nothing the member names changes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AutomationProgramSupport.h"
#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

HRESULT Error(uint32_t number) { return MakeResult(0x80040200u + number); }

TVariant Doubles(const std::vector<double>& v) { return TVariant::Array(TSafeArray::FromDoubles(v)); }

class AutomationPortCheck : public AutomationProgramTest {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    if (HasFatalFailure()) return;
    View = MainFrm->GetRangeView(0);
    R = View->GetRange();
    Store = View->GetCalibr();
    Trace = RemoteSteps::ChannelTraces(0)->GetItem(0);
    ASSERT_TRUE(R && Store && Trace);
  }
  std::string Snapshot() const {
    std::string s = Trace->GetParameterName() + "|" + std::to_string(Trace->SPort) + "|";
    s.append(reinterpret_cast<const char*>(Store->CollectMethod), sizeof Store->CollectMethod);
    s.append(reinterpret_cast<const char*>(Store->Measured), sizeof Store->Measured);
    for (int p = 0; p < 16; ++p)
      s += std::to_string(R->GetExtensionTime(p)) + "," + std::to_string(R->GetPortZ0(p)) + "," +
           std::to_string(R->GetDeembedEnabled(p)) + ";";
    s += std::to_string(R->ExtSelectPort) + "|";
    for (int p = 0; p < 16; ++p) s += std::to_string(GetScanner()->GetRefOffsetHz(p)) + ",";
    return s;
  }
  TRangeView* View = nullptr;
  TMultyRange* R = nullptr;
  TCalibr* Store = nullptr;
  TMeasurement* Trace = nullptr;
};

}  // namespace

TEST_F(AutomationPortCheck, EveryMemberThatNamesAPortTheInstrumentLacksIsRefusedWithTheSameWords) {
  TObject calc = Root.Child("CALCulate");
  TObject corr = Root.Child("SENSe").Child("CORRection");
  TObject collect = corr.Child("COLLect");
  TObject sended = calc.Child("FSIMulator").Child("SENDed");
  const TVariant two = TVariant::Long(2);
  const struct {
    const char* Member;
    std::function<TResult()> Call;
  } kCases[] = {
      {"PARameter.DEFine S21", [&] { return calc.Child("PARameter").Put("DEFine", TVariant::Text("S21")); }},
      {"PARameter.DEFine S12", [&] { return calc.Child("PARameter").Put("DEFine", TVariant::Text("s12")); }},
      {"PARameter.SPORt", [&] { return calc.Child("PARameter").Put("SPORt", two); }},
      {"METHod.SOLT1", [&] { return collect.Child("METHod").Put("SOLT1", two); }},
      {"METHod.SOLT2", [&] { return collect.Child("METHod").Put("SOLT2", Doubles({1, 2})); }},
      {"METHod.RESPonse.OPEN", [&] { return collect.Child("METHod").Child("RESPonse").Put("OPEN", two); }},
      {"COEFficient.METHod.SOLT1", [&] { return corr.Child("COEFficient").Child("METHod").Put("SOLT1", two); }},
      {"ACQuire.OPEN", [&] { return collect.Child("ACQuire").Put("OPEN", two); }},
      {"ACQuire.THRU", [&] { return collect.Child("ACQuire").Put("THRU", Doubles({2, 1})); }},
      {"DATA.THRU.TRANsmission",
       [&] { return collect.Child("DATA").Child("THRU").Get("TRANsmission", {two, TVariant::Long(1)}); }},
      {"COEFficient.DATA ER,2,2",
       [&] { return corr.Child("COEFficient").Get("DATA", {TVariant::Text("ER"), two, two}); }},
      {"EXTension.PORT.TIME", [&] { return corr.Child("EXTension").Child("PORT", {two}).Put("TIME", TVariant::Double(1e-9)); }},
      {"POWer.PORT.CORRection.STATe",
       [&] { return Root.Child("SOURce").Child("POWer").Child("PORT", {two}).Child("CORRection").Get("STATe"); }},
      {"DEEMbed.PORT.STATe", [&] { return sended.Child("DEEMbed").Child("PORT", {two}).Put("STATe", TVariant::Bool(0)); }},
      {"ZCONversion.PORT.Z0.R",
       [&] { return sended.Child("ZCONversion").Child("PORT", {two}).Child("Z0").Put("R", TVariant::Double(75)); }},
      {"DEVices.REFerence.OFFSet",
       [&] { return Root.Child("DEVices").Child("REFerence").Put("OFFSet", TVariant::Double(100), {two}); }},
      {"ECAL.SOLT1", [&] { return collect.Child("ECAL").Put("SOLT1", two); }},
      {"ECAL.PATH", [&] { return collect.Child("ECAL").Get("PATH", {two}); }},
  };
  const std::string before = Snapshot();
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Member);
    const TResult r = k.Call();
    EXPECT_EQ(r.Hr, Error(222)) << r.Description();
    EXPECT_EQ(r.Description(), "Data out of range: the program has no port 2 (it has port 1 only)");
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
  }
  // Port 1 is the instrument's.
  EXPECT_EQ(calc.Child("PARameter").Put("SPORt", TVariant::Long(1)).Hr, S_OK);
  EXPECT_EQ(collect.Child("METHod").Put("SOLT1", TVariant::Long(1)).Hr, S_OK);
  EXPECT_EQ(sended.Child("ZCONversion").Child("PORT").Child("Z0").Put("R", TVariant::Double(75)).Hr, S_OK);
}

// The PORT objects of the fixture simulator and of the port power
// correction are made for any port number, as the port extension's are:
// on a program of two analyzers, their members take ports 1 and 2 and
// refuse any other (3, 16, 17, 0) with the port words of every other
// member, never with a header suffix error, and nothing changes.
TEST_F(AutomationPortCheck, PortObjectsOfAnyNumberRefuseAPortTheInstrumentLacksInWords) {
  ::Device->AnalyzerCount = 2;
  ASSERT_EQ(RemoteSteps::ProgramPortCount(), 2);
  TObject sended = Root.Child("CALCulate").Child("FSIMulator").Child("SENDed");
  TObject power = Root.Child("SOURce").Child("POWer");
  const auto kMembers = [&](const TVariant& pt) {
    const struct {
      const char* Member;
      std::function<TResult()> Call;
    } members[] = {
        {"DEEMbed.PORT.STATe", [&] { return sended.Child("DEEMbed").Child("PORT", {pt}).Get("STATe"); }},
        {"DEEMbed.PORT.STATe put",
         [&] { return sended.Child("DEEMbed").Child("PORT", {pt}).Put("STATe", TVariant::Bool(0)); }},
        {"DEEMbed.PORT.USER.FILename",
         [&] { return sended.Child("DEEMbed").Child("PORT", {pt}).Child("USER").Get("FILename"); }},
        {"PMCircuit.PORT.STATe", [&] { return sended.Child("PMCircuit").Child("PORT", {pt}).Get("STATe"); }},
        {"ZCONversion.PORT.Z0.R",
         [&] { return sended.Child("ZCONversion").Child("PORT", {pt}).Child("Z0").Get("R"); }},
        {"POWer.PORT.CORRection.STATe",
         [&] { return power.Child("PORT", {pt}).Child("CORRection").Get("STATe"); }},
        {"POWer.PORT.CORRection.COLLect.ACQuire",
         [&] { return power.Child("PORT", {pt}).Child("CORRection").Child("COLLect").Call("ACQuire"); }},
    };
    std::vector<std::pair<std::string, TResult>> results;
    for (const auto& m : members) results.emplace_back(m.Member, m.Call());
    return results;
  };
  const std::string before = Snapshot();
  for (int32_t port : {3, 16, 17, 0}) {
    const std::string words =
        "Data out of range: the program has no port " + std::to_string(port) + " (it has ports 1 to 2)";
    for (const auto& [member, r] : kMembers(TVariant::Long(port))) {
      SCOPED_TRACE(member + " of port " + std::to_string(port));
      EXPECT_EQ(r.Hr, Error(222)) << r.Description();
      EXPECT_EQ(r.Description(), words);
    }
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
  }
  for (const auto& [member, r] : kMembers(TVariant::Long(2))) {
    SCOPED_TRACE(member + " of port 2");
    EXPECT_EQ(r.Hr, S_OK) << r.Description();
  }
}
