// The SYSTem subtree: preset, remote state, beeper, system correction,
// clock, window, temperature, standby and ripple avoidance. The three
// SYSTem:COMMunicate interfaces are declared only: no member returns them.
#include <vector>

#include "SCPI/RemoteSystemSteps.h"
#include "TLB/AutomationObject.h"
#include "TLB/MatlabHelper.h"
#include "TLB/TreeModel.h"
#include "app/MainForm.h"
#include "app/ShellServices.h"
#include "calibration/CalibratorDM.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"

namespace ovra::tlb {

namespace {

// The shell's preset takes precedence when a shell is installed. Otherwise the main window does
// the work, and MainWindow raises 200 if there is none.
void Preset(TCall&) {
  if (ShellServices.Shell)
    ShellServices.Shell->Preset();
  else
    MainWindow().Preset();
}
// Local, Remote and RemoteLocked differ only in the state number they pass: 0, 1 and 2. Like Hide
// and Show, they fail with 200 when there is no main window.
void Local(TCall&) { MainWindow().SetRemoteState(0); }
void Remote(TCall&) { MainWindow().SetRemoteState(1); }
void RemoteLocked(TCall&) { MainWindow().SetRemoteState(2); }
void Hide(TCall&) { MainWindow().HideMainWindow(); }
void Show(TCall&) { MainWindow().ShowMainWindow(); }
// The end as a signal asks it, from every state; the call's success goes
// to the client as the program ends.
void Terminate(TCall&) { RemoteSteps::RequestTerminate(); }

// The explicit double(...) is needed because a braced list refuses the implicit narrowing from
// int32_t. No digits are lost, as a double holds every 32-bit integer exactly.
std::vector<double> Doubles(const std::array<int32_t, 3>& v) { return {double(v[0]), double(v[1]), double(v[2])}; }

void DateGet(TCall& c) { c.ReturnDoubles(Doubles(RemoteSteps::LocalDate())); }
void TimeGet(TCall& c) { c.ReturnDoubles(Doubles(RemoteSteps::LocalTime())); }
// Neither the number of values nor their ranges are checked here. The whole vector goes to the
// step, and its code decides the outcome: 0 succeeds, while 222, for example, raises "Data out of
// range". TimePut works the same way.
void DatePut(TCall& c) {
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  RaiseRemoteStep(RemoteSteps::SetLocalDate(values));
}
void TimePut(TCall& c) {
  std::vector<double> values;
  VariantToDoubleVector(c.ValueVariant(), values);
  RaiseRemoteStep(RemoteSteps::SetLocalTime(values));
}

void StandbyGet(TCall& c) { c.ReturnBool(Scanner().FStandby); }
void StandbyPut(TCall& c) {
  // Called only for its check: without a scanner it raises 200 before SetStandby is reached, so
  // the put fails just as the get does.
  Scanner();
  RemoteSteps::SetStandby(c.ValueBool());
}

// The beeper is not there: its members answer and change nothing.
void Nothing(TCall&) {}
// Since the put is bound to Nothing, a client that writes true still reads false afterwards.
void Off(TCall& c) { c.ReturnBool(false); }

// The calibrator keeps the opposite flag, "off", so both accessors negate it. Without a calibrator
// the get answers true, while the put fails with 200.
void CorrectionGet(TCall& c) { c.ReturnBool(!(Calibrator && Calibrator->SystemCorrectionOff())); }
void CorrectionPut(TCall& c) {
  if (!Calibrator) OVRA_ABORT("Execution error", 200);
  Calibrator->SetSystemCorrectionOff(!c.ValueBool());
}

// The slot 0..15 as given (1 by default: the second analyzer).
void TemperatureGet(TCall& c) {
  double celsius = 0.0;
  // Any nonzero code from the step becomes 201 here, whatever its number, and celsius is returned
  // only after a 0.
  if (RemoteSteps::DeviceTemperature(c.Long(0), celsius) != 0) OVRA_ABORT("Port index out of range", 201);
  c.ReturnDouble(celsius);
}

// The property means avoidance and the scanner stores the bypass, so the value is negated both
// ways: writing true clears the bypass, and a cleared bypass reads as true.
void RippleGet(TCall& c) { c.ReturnBool(!Scanner().GetBypassRipple()); }
void RipplePut(TCall& c) { Scanner().SetBypassRipple(!c.ValueBool()); }

// Rows are not in number order: 209 and 210 stand after 213. Check the whole table before giving a
// new member a number. STANdby is the one row besides the children that has no Twin.
constexpr TMember kSystem[] = {
    Method("PRESet", 201).Twin("SYSTem:PRESet").Bind(Preset),
    Method("LOCal", 202).Twin("SYSTem:LOCal").Bind(Local),
    Method("REMote", 203).Twin("SYSTem:REMote").Bind(Remote),
    Method("RWLock", 204).Twin("SYSTem:RWLock").Bind(RemoteLocked),
    Child("BEEPer", 205, "ISCPI_SYSTem_BEEPer"),
    Child("CORRection", 206, "ISCPI_SYSTem_CORRection"),
    Prop("DATE", 207, TArg::Variant).Twin("SYSTem:DATE").Bind(DateGet, DatePut),
    Prop("TIME", 208, TArg::Variant).Twin("SYSTem:TIME").Bind(TimeGet, TimePut),
    Method("HIDE", 211).Twin("SYSTem:HIDE").Bind(Hide),
    Method("SHOW", 212).Twin("SYSTem:SHOW").Bind(Show),
    Method("TERMinate", 213).Twin("SYSTem:TERMinate").Bind(Terminate),
    Child("TEMPerature", 209, "ISCPI_SYSTem_TEMPerature"),
    Prop("STANdby", 210, TArg::Bool).Bind(StandbyGet, StandbyPut),
    Child("ARIPple", 214, "ISCPI_SYSTem_ARIPple"),
};

constexpr TMember kBeeper[] = {
    Child("COMPlete", 201, "ISCPI_SYSTem_BEEPer_COMPlete"),
    Child("WARNing", 202, "ISCPI_SYSTem_BEEPer_WARNing"),
};

constexpr TMember kBeeperComplete[] = {
    Method("IMMediate", 201).Twin("SYSTem:BEEPer:COMPlete:IMMediate").Bind(Nothing),
    Prop("STATe", 202, TArg::Bool).Twin("SYSTem:BEEPer:COMPlete:STATe").Bind(Off, Nothing),
};

constexpr TMember kBeeperWarning[] = {
    Method("IMMediate", 201).Twin("SYSTem:BEEPer:WARNing:IMMediate").Bind(Nothing),
    Prop("STATe", 202, TArg::Bool).Twin("SYSTem:BEEPer:WARNing:STATe").Bind(Off, Nothing),
};

constexpr TMember kCorrection[] = {
    Prop("STATe", 201, TArg::Bool).Twin("SYSTem:CORRection[:STATe]").Bind(CorrectionGet, CorrectionPut),
};

constexpr TMember kTemperature[] = {
    Get("SENSor", 201, TArg::Double).Opt("Idx").DispExGet().Twin("SYSTem:TEMPerature:SENSor").Bind(TemperatureGet),
};

constexpr TMember kRipple[] = {
    Prop("STATe", 201, TArg::Bool).DispEx().Twin("SYSTem:ARIPple[:STATe]").Bind(RippleGet, RipplePut),
};

constexpr TMember kCommunicate[] = {
    Child("ECAL", 201, "ISCPI_SYSTem_COMMunicate_ECAL"),
};

// IMPedance and THRU have no Bind, and neither has SENSor in the next table. That fits the
// kDeclaredOnly flag their interfaces carry in kInterfaces; a member meant to be called needs a
// binding.
constexpr TMember kCommunicateEcal[] = {
    Child("TEMPerature", 201, "ISCPI_SYSTem_COMMunicate_ECAL_TEMPerature"),
    Prop("IMPedance", 202, TArg::Text).Arg("ePt", TArg::Long).Twin("SYSTem:COMMunicate:ECAL:IMPedance"),
    Method("THRU", 203).Arg("ePt1", TArg::Long).Arg("ePt2", TArg::Long).Twin("SYSTem:COMMunicate:ECAL:THRU"),
};

constexpr TMember kCommunicateTemperature[] = {
    Get("SENSor", 201, TArg::Double).Twin("SYSTem:COMMunicate:ECAL:TEMPerature:SENSor"),
};

// ARIPple alone is marked kClassCreatable, and the three COMMunicate entries are kDeclaredOnly.
constexpr TInterface kInterfaces[] = {
    Interface("ISCPI_SYSTem", kSystem),
    Interface("ISCPI_SYSTem_BEEPer", kBeeper),
    Interface("ISCPI_SYSTem_BEEPer_COMPlete", kBeeperComplete),
    Interface("ISCPI_SYSTem_BEEPer_WARNing", kBeeperWarning),
    Interface("ISCPI_SYSTem_CORRection", kCorrection),
    Interface("ISCPI_SYSTem_TEMPerature", kTemperature),
    Interface("ISCPI_SYSTem_ARIPple", kRipple, kClassCreatable),
    Interface("ISCPI_SYSTem_COMMunicate", kCommunicate, kDeclaredOnly),
    Interface("ISCPI_SYSTem_COMMunicate_ECAL", kCommunicateEcal, kDeclaredOnly),
    Interface("ISCPI_SYSTem_COMMunicate_ECAL_TEMPerature", kCommunicateTemperature, kDeclaredOnly),
};

}  // namespace

// Without extern this const object would be visible in this source file only.
extern const TSubtree SubtreeSYSTem = Subtree(kInterfaces);

}  // namespace ovra::tlb
