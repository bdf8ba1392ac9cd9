#pragma once
// Handlers of the status, trigger and hard-copy commands (bound to their
// command codes by the command table).
#include "SCPI/DeviceFunctionsUnit.h"

namespace ScpiHandlers {
// Every "STATus:..." register command but PRESet: the code selects the
// register, the word and whether it is read or set.
void StatusRegister(TDeviceFunctions& session, const TScpiCommand& command);
void StatusPreset(TDeviceFunctions& session, const TScpiCommand& command);

void Abort(TDeviceFunctions& session, const TScpiCommand& command);
void InitContinuous(TDeviceFunctions& session, const TScpiCommand& command);
void InitContinuousQuery(TDeviceFunctions& session, const TScpiCommand& command);
void InitImmediate(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerImmediate(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerSingle(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerSource(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerSourceQuery(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerWait(TDeviceFunctions& session, const TScpiCommand& command);
void TriggerStatusQuery(TDeviceFunctions& session, const TScpiCommand& command);
void Output(TDeviceFunctions& session, const TScpiCommand& command);
void OutputQuery(TDeviceFunctions& session, const TScpiCommand& command);

void HardCopy(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyAbort(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyDateStamp(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyDateStampQuery(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyImage(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyImageQuery(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyPaint(TDeviceFunctions& session, const TScpiCommand& command);
void HardCopyPaintQuery(TDeviceFunctions& session, const TScpiCommand& command);
}  // namespace ScpiHandlers
