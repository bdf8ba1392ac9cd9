#pragma once
// The steps of remote calibration that the SCPI text handlers and the
// automation members both take, written once: collection methods and
// standard acquisitions of a channel, its measured standard sweeps and
// error terms as number lists, the selected calibration kit, the automatic
// calibration module, user correction, port extension and the cable
// settings of the distance read-out.
//
// They need no session. Ports arrive as numbers 1..16 (receiver first in a
// pair) and are used as indexes 0..15. A step answers 0 or the internal
// error number of the text road (the automation road maps it to its own);
// a step that fails changes nothing unless it says otherwise. The model's
// own EAbort exceptions (a measurement asked for while another runs, a
// module that refuses) pass through.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TCalibr;
class TCalStd;
class TECal;
class TMeasurement;
class TMultyRange;
class TRangeView;
enum class TErrorTermName : int32_t;

namespace RemoteSteps {

// --- Ports ------------------------------------------------------------------------
// A port number as its index: 222 "Data out of range" for a number outside
// 1..16 or a port the program lacks (RemoteSteps::ProgramPortPresent), with
// the reason in why.
int32_t PortFromNumber(int64_t number, int32_t& index, std::string* why = nullptr);
// A pair of port numbers, receiver first: each as PortFromNumber (the
// receiver tested first), then 220 "Parameter error" for equal ports, with
// the reason in why.
int32_t PortPairFromNumbers(int64_t receiver, int64_t source, int32_t& r, int32_t& s, std::string* why = nullptr);

// The calibration store of channel index 0..15; null without its window.
TCalibr* ChannelCalibr(int32_t channel);

// --- Collection methods -------------------------------------------------------------
// What a method command stores, for receiver index r and source index s
// (the one-port selections use s alone), in this order; the pair of the
// last store becomes the current collection pair.
enum class TMethodSelection {
  ResponseOpen,          // (s, s) RESPO
  ResponseShort,         // (s, s) RESPS
  FullOnePort,           // (s, s) SOLT1
  ResponseThru,          // (r, s) RESST
  EnhancedResponse,      // (s, s) SOLT1, (r, s) F1ST
  EnhancedResponsePair,  // (r, s) F1ST
  FullTwoPort,           // (s, s) SOLT1, (s, r) F2ST, (r, r) SOLT1, (r, s) F2ST
  FullTwoPortPair,       // (s, r) F2ST, (r, s) F2ST
};
// r and s must be indexes 0..15 (PortFromNumber, PortPairFromNumbers).
void SelectCollectMethod(TCalibr& store, TMethodSelection what, int32_t r, int32_t s);
// "NONE", "RESPO", "RESPS", "SOLT1", "RESST", "F1ST", "F2ST" or "MATH": the
// method of the current pair.
std::string CollectMethodText(const TCalibr& store);
// Computes the calibration of the current pair by its method, then resets
// the method to NONE (the pair stays current); 0 then. 200 "Execution
// error", with message set to what the client is told and nothing
// changed, when no method is selected or a standard the method needs is
// missing: the message is the store's MissingStandardsMessage, the words
// the Calibration dialog shows, naming each standard as its acquisition
// names it ("SHORT 1", "THRU 2,1"), so the client can measure it and SAVE
// again; the method, the measured standards and the pair's earlier
// calibration stay.
int32_t SaveCollection(TCalibr& store, std::string& message);
// SAVE of the error-coefficient commands: where every error term the
// current pair's method needs has been written for its pairs with one
// value per point of the channel (range), the correction is made of those
// terms (TCalibr::ComputeCorrectionFromTerms) and the method reset; 0 then.
// Otherwise as SaveCollection, from the measured standards; when neither
// is complete, 200 with message the store's MissingTermsMessage, naming
// the missing terms (where any was written) and standards, and nothing
// changed.
int32_t SaveCoefficients(TCalibr& store, const TMultyRange& range, std::string& message);
// Discards the measured standards of the current pair; its method stays.
void ClearCollection(TCalibr& store);

// --- Standard acquisition ---------------------------------------------------------
// Standard codes of an acquisition.
inline constexpr int32_t kAcquireThru = 0, kAcquireShort = 1, kAcquireOpen = 2, kAcquireLoad = 3;
// Measures a standard of channel index 0..15 for receiver index r and
// source index s through the wait form (other work is served meanwhile),
// files it in the channel's store and restarts the sweep. 200 "Execution
// error" with why saying so when a port's analyzer is not connected
// (TCalibrator::StandardPortsRefusal), when another configured analyzer,
// which the channel's sweep needs, is not connected (naming its port), or
// when the measurement was cancelled or failed (an analyzer lost): nothing
// is filed. The calibration module's
// other refusals (a measurement already running) raise its EAbort, and so
// does a measurement the program's end cut short (RaiseEndedWait,
// SCPI/TriggerOperations.h: the reason for the client).
int32_t AcquireStandard(int32_t channel, int32_t standard, int32_t r, int32_t s, std::string* why = nullptr);

// --- Measured standard sweeps as number lists -------------------------------------
// Standards: 0 THRU, 1 SHORT, 2 OPEN, 3 LOAD, 6 THRU match.
// The sweep of a standard at pair (r, s): real and imaginary part per point;
// empty when it was never measured. 222 for a standard or index outside.
int32_t StandardSweepToList(const TCalibr& store, int32_t standard, int32_t r, int32_t s, std::vector<double>& out);
// Files a sweep given as such a list as the measured standard at (r, s) on
// the channel's current grid. 222 "Data out of range" for a standard or
// index outside, and for a list that is not a real and an imaginary part
// for each of the channel's points: why then names the count given and
// the channel's point count. Nothing changes on a refusal.
int32_t StandardSweepFromList(TCalibr& store, const TMultyRange& range, int32_t standard, int32_t r, int32_t s,
                              std::span<const double> values, std::string& why);

// --- The selected calibration kit -------------------------------------------------
// Standard slots: 0 SHORT, 1 OPEN, 2 LOAD, 3 THRU (the suffix of "STAN#"
// minus 1). Null without a kit module or a selected kit, or for another slot.
TCalStd* SelectedKitStandard(int32_t slot);
// Values of a standard at the remote boundary, each in its fixed scale:
// C0..C3 in 1e-15 F, 1e-27 F/Hz, 1e-36 F/Hz^2, 1e-45 F/Hz^3; L0..L3 in
// 1e-12 H, 1e-24 H/Hz, 1e-33 H/Hz^2, 1e-42 H/Hz^3; the offset delay in the
// standard's delay unit (seconds or metres); loss and Z0 (ohm) as stored.
enum class TKitValue { C0, C1, C2, C3, L0, L1, L2, L3, Delay, Loss, Z0 };
double KitValueScale(TKitValue what);
double GetKitValue(const TCalStd& standard, TKitValue what);
// Through the standard's own setter (its tolerance, clamps and change
// notice); the value is multiplied by the scale.
void SetKitValue(TCalStd& standard, TKitValue what, double value);
// The name of a standard; stored without a change notice.
void SetStandardLabel(TCalStd& standard, std::string_view text);
// "SHORt", "OPEN", "LOAD", "THRU" for slots 0..3, "NONE" otherwise.
std::string StandardTypeName(int32_t slot);
// The fixed number of a slot in the kit's order of standards: slot + 1.
int32_t StandardOrderNumber(int32_t slot);
// "COAX" for a coaxial standard, "WAVE" otherwise; a text beginning with
// "COAX" or "WAVE" (any case) sets the media, any other changes nothing.
std::string StandardMediaText(const TCalStd& standard);
void SetStandardMediaText(TCalStd& standard, std::string_view text);
// The selected kit's number 1..50 (0 without a kit module).
int32_t SelectedKitNumber();
// Selects kit number 1..50 when its label is not empty (the system
// impedance follows its LOAD); any other number is ignored. 200 while an
// automatic calibration runs on its module's kit: nothing changes then.
int32_t SelectKitNumber(int64_t number);
std::string SelectedKitLabel();
void SetSelectedKitLabel(std::string_view text);
// Restores the selected kit; a selected user kit gives way to kit 1. 200
// while an automatic calibration runs on its module's kit.
int32_t ResetSelectedKit();
// The system impedance, ohm (the model keeps 0.001..10000).
double SystemImpedance();
void SetSystemImpedance(double ohm);

// --- The automatic calibration module ----------------------------------------------
// The module object of the main window; null when there is none.
TECal* CalibrationModule();
// Kinds of an automatic calibration.
inline constexpr int32_t kAutoOnePort = 4, kAutoTwoPort = 9;
// Stores the module settings (source s, for the two-port kind receiver r,
// the kind) and calibrates channel index 0..15 with the module's
// standards. 200 "Execution error" with why saying what stopped it: no
// module connected, an analyzer of a port not connected (the module's own
// refusals, TECal::ProcedureRefusal, before anything changes), or a
// calibration that did not complete (a failed measurement or computation,
// with the error the module panel showed).
int32_t AutomaticCalibration(int32_t channel, int32_t kind, int32_t r, int32_t s, std::string* why = nullptr);
// Stores the module settings and finds the module ports cabled to the two
// analyzer ports by measurement; on success automatic orientation is
// switched off (the path found replaces it). 200 with why as above.
int32_t AutomaticOrientation(int32_t r, int32_t s, std::string* why = nullptr);
// The module's check standard measured between the two ports into the
// memories of the channel's traces. 200 with why as above.
// Each of the three raises RaiseEndedWait (SCPI/TriggerOperations.h) where
// the program's end cut its measurement short.
int32_t ModuleCheck(int32_t channel, int32_t r, int32_t s, std::string* why = nullptr);
// The module's information line, its temperature (degrees Celsius) and
// the impedance state of a module port (1-based; "OPEN", "SHOR", "LOAD",
// ...), and the manual states: an impedance state (its name, TECal::
// SetImpedanceState) on a module port, or the thru between two. Without a
// connected module 200 "Execution error: no calibration module is
// connected"; a module port outside the module's 220 with the ports it
// has; a temperature the module does not answer 200 saying so. Nothing
// changes on a refusal.
int32_t ModuleInformation(std::string& text, std::string* why = nullptr);
int32_t ModuleTemperature(double& degrees, std::string* why = nullptr);
int32_t ModuleImpedanceState(int64_t modulePort, std::string& name, std::string* why = nullptr);
int32_t SetModuleImpedanceState(int64_t modulePort, const std::string& state, std::string* why = nullptr);
int32_t SetModuleThruState(int64_t first, int64_t second, std::string* why = nullptr);

// --- User correction and error terms -------------------------------------------------
// The instrument-wide user correction switch.
bool CorrectionOn();
void SetCorrectionOn(bool on);
// Discards every error-term set of channel index 0..15.
void ClearChannelCalibration(int32_t channel);
// The calibration kind that corrects a trace, its receiver port number and
// its source port number, joined by ",": "SOLT1,1,1", "NONE,2,1".
std::string TraceCalibrationText(const TCalibr& store, const TMeasurement& trace);

// Error terms are named by TErrorTermName (ErrorTermFromText reads a
// name, ErrorTermFitsPair tells whether it fits a pair); the text road's
// choice list "ER|ED|ES|ET|EX|EL" is in the order of that enum.
//
// The ports of error term `term` as a client names them (receiver a,
// source b, numbers): 0 when they fit; 114 "Header suffix out of range"
// for a number outside 1..16; 222 for a port the program lacks (the one
// port check); 220 with the reason for a pair the term does not belong to
// (ER, ED, ES name one port twice, ET, EX, EL two different ports).
int32_t ErrorTermPairFault(TErrorTermName term, int64_t a, int64_t b, std::string* why = nullptr);
//
// Error term `term` of pair (r, s) (a term that fits the pair) as a list,
// real and imaginary part per point: the term written for the pair and
// not yet made into a correction, as written (what SaveCoefficients would
// use), where there is one; otherwise the term of the pair's correction:
// the first term for ER and ET, the second for ED and EL (the load match),
// the third for ES and EX (the isolation). Empty when the pair has neither:
// why then says so, as the text road's 403 says it.
void ErrorTermToList(const TCalibr& store, TErrorTermName term, int32_t r, int32_t s, std::vector<double>& out,
                     std::string& why);
// Writes error term `term` of pair (r, s) (a term that fits the pair): the
// values, a real and an imaginary part for each of the channel's points,
// are kept as the pair's term for SaveCoefficients and make the
// coefficient table that long; every table item gets its point's frequency
// (MHz) and, for ER, ED, ES and ET, the value in that term's slot. No
// correction changes. 222 "Data out of range" for a list of another count
// (an odd count included), with why naming the count given and the
// channel's point count: nothing changes then.
int32_t WriteCoefficientTable(TCalibr& store, const TMultyRange& range, TErrorTermName term, int32_t r, int32_t s,
                              std::span<const double> values, std::string& why);

// --- Port extension -----------------------------------------------------------------
// A loss point number 1 or 2 as 0 or 1; 222 "Data out of range" otherwise.
int32_t LossPointFromNumber(int64_t number, int32_t& point);
enum class TExtensionValue { Time, LossAtDC, Loss, Frequency };
// Seconds, dB, dB of the loss point, Hz of the loss point (point 0 or 1).
double GetExtensionValue(const TMultyRange& range, int32_t port, TExtensionValue what, int32_t point = 0);
void SetExtensionValue(TMultyRange& range, int32_t port, TExtensionValue what, double value, int32_t point = 0);
bool GetExtensionLossIncluded(const TMultyRange& range, int32_t port, int32_t point);
void SetExtensionLossIncluded(TMultyRange& range, int32_t port, int32_t point, bool on);

// --- Cable settings of the distance read-out ----------------------------------------
enum class TCableValue { Frequency, Loss, VelocityFactor };
// The frequency in Hz (the window keeps MHz); the window's setters keep
// every value within its limits.
double GetCableValue(const TRangeView& view, TCableValue what);
void SetCableValue(TRangeView& view, TCableValue what, double value);

}  // namespace RemoteSteps
