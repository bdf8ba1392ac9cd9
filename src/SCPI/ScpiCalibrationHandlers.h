#pragma once
// Handlers of the calibration commands: collection methods, standard
// acquisitions and their accepted companions, the calibration kit, the
// automatic calibration module, user correction, error coefficients, port
// extension and the cable settings (bound to their command codes by the
// command table). Several codes of one family share a handler, which tells
// them apart by the code. Each takes its steps through
// RemoteCalibrationSteps.h.
#include <cstdint>

#include "SCPI/DeviceFunctionsUnit.h"

class TCalibr;

namespace ScpiHandlers {

// --- Collection and acquisition ------------------------------------------------------
// The METHod commands of the COLLect and COEFficient branches.
void CollectMethod(TDeviceFunctions& session, const TScpiCommand& command);
void CollectMethodTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// SHORt, OPEN, LOAD and THRU acquisitions.
void AcquireStandard(TDeviceFunctions& session, const TScpiCommand& command);
// SAVE of the COLLect branch: from the measured standards.
void CollectSave(TDeviceFunctions& session, const TScpiCommand& command);
void CollectClear(TDeviceFunctions& session, const TScpiCommand& command);
// Commands accepted after their parameters and the channel are checked,
// changing nothing: the isolation acquisition and data, the receiver
// calibration, the kit's order and standard type and arbitrary impedance
// settings (the program keeps none of them).
void CalibrationAccepted(TDeviceFunctions& session, const TScpiCommand& command);
// The measured standard sweeps of the channel's calibration (DATA:LOAD,
// OPEN, SHORt, THRU:TRANsmission, THRU:MATCh) and their queries; the
// isolation data query refused with its reason.
void StandardData(TDeviceFunctions& session, const TScpiCommand& command);
void StandardDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void IsolationDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ReceiverStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The scalar (offset) calibration: -200 whatever the parameters.
void OffsetCalibration(TDeviceFunctions& session, const TScpiCommand& command);

// --- Calibration kit ------------------------------------------------------------------
void KitSelect(TDeviceFunctions& session, const TScpiCommand& command);
void KitSelectQuery(TDeviceFunctions& session, const TScpiCommand& command);
void KitLabel(TDeviceFunctions& session, const TScpiCommand& command);
void KitLabelQuery(TDeviceFunctions& session, const TScpiCommand& command);
void KitReset(TDeviceFunctions& session, const TScpiCommand& command);
void KitOrderQuery(TDeviceFunctions& session, const TScpiCommand& command);
// C0..C3, L0..L3, DELay, LOSS and Z0 of standard #, set and read.
void StandardValue(TDeviceFunctions& session, const TScpiCommand& command);
void StandardValueQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StandardLabel(TDeviceFunctions& session, const TScpiCommand& command);
void StandardLabelQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StandardTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StandardArbitraryQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemImpedance(TDeviceFunctions& session, const TScpiCommand& command);
void SystemImpedanceQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- Automatic calibration module ------------------------------------------------------
void ModuleInformationQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleOrientationState(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleOrientationStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleOrientationExecute(TDeviceFunctions& session, const TScpiCommand& command);
void ModulePath(TDeviceFunctions& session, const TScpiCommand& command);
void ModulePathQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleCharacterization(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleCharacterizationQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleUserThru(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleUserThruQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleTemperatureQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleCalibration(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleCheck(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleImpedance(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleImpedanceQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ModuleThru(TDeviceFunctions& session, const TScpiCommand& command);

// --- Correction, error coefficients, port extension, cable ----------------------------
void CorrectionState(TDeviceFunctions& session, const TScpiCommand& command);
void CorrectionStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void CorrectionClear(TDeviceFunctions& session, const TScpiCommand& command);
void CorrectionTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void CorrectionInformationQuery(TDeviceFunctions& session, const TScpiCommand& command);
void Coefficients(TDeviceFunctions& session, const TScpiCommand& command);
void CoefficientsQuery(TDeviceFunctions& session, const TScpiCommand& command);
// SAVE of the COEFficient branch: from the written error terms where the
// method's are complete, else from the measured standards.
void CoefficientSave(TDeviceFunctions& session, const TScpiCommand& command);
void ExtensionState(TDeviceFunctions& session, const TScpiCommand& command);
void ExtensionStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// TIME, LDC, LOSS# and FREQuency# of port #, set and read.
void ExtensionValue(TDeviceFunctions& session, const TScpiCommand& command);
void ExtensionValueQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ExtensionInclude(TDeviceFunctions& session, const TScpiCommand& command);
void ExtensionIncludeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// FREQuency, LOSS and RVELocity of the distance read-out, set and read.
void CableValue(TDeviceFunctions& session, const TScpiCommand& command);
void CableValueQuery(TDeviceFunctions& session, const TScpiCommand& command);
void CableState(TDeviceFunctions& session, const TScpiCommand& command);
void CableStateQuery(TDeviceFunctions& session, const TScpiCommand& command);

}  // namespace ScpiHandlers

// What the calibration handlers share. Internal to the SCPI handlers.
namespace ScpiCalibration {

// A port (or other whole) number as the unsigned getter reads it, with its
// errors (104, 106, 109): a minus sign is dropped, so -2 names port 2.
int32_t ReadNumber(const ScpiParameter& p, int64_t& value);
// The channel check of the suffix and the channel's calibration store;
// null after queueing 201.
TCalibr* CheckedCalibr(TDeviceFunctions& s, uint32_t channelSuffix);

}  // namespace ScpiCalibration
