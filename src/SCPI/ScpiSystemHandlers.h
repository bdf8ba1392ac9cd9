#pragma once
// Handlers of the instrument-wide commands (bound to their command codes by
// the command table): SYSTem, SERVice and DEVices; MMEMory (files, channel
// slots, kits, tables and memory traces of the active channel); DISPlay.
//
// Each reads its parameter, checks its suffixes and takes one of the steps
// both remote roads share (RemoteSystemSteps.h, RemoteFileSteps.h) or one
// model operation; a failed check or step queues its error and changes
// nothing.
#include "SCPI/DeviceFunctionsUnit.h"

namespace ScpiHandlers {

// --- SYSTem ----------------------------------------------------------------------------
void SystemPreset(TDeviceFunctions& session, const TScpiCommand& command);
// LOCal, REMote and RWLock: the main window's remote state 0, 1, 2 by the
// code.
void SystemRemoteState(TDeviceFunctions& session, const TScpiCommand& command);
void SystemHide(TDeviceFunctions& session, const TScpiCommand& command);
void SystemShow(TDeviceFunctions& session, const TScpiCommand& command);
void SystemTerminate(TDeviceFunctions& session, const TScpiCommand& command);
void SystemReadyQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemCorrection(TDeviceFunctions& session, const TScpiCommand& command);
void SystemCorrectionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemAvoidRipple(TDeviceFunctions& session, const TScpiCommand& command);
void SystemAvoidRippleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemTemperatureQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemDate(TDeviceFunctions& session, const TScpiCommand& command);
void SystemDateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SystemTime(TDeviceFunctions& session, const TScpiCommand& command);
void SystemTimeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The beeper commands: accepted (a state after its parameter), doing
// nothing; the state queries answer 0.
void BeeperState(TDeviceFunctions& session, const TScpiCommand& command);
void BeeperStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void BeeperImmediate(TDeviceFunctions& session, const TScpiCommand& command);

// --- SERVice -----------------------------------------------------------------------------
void ServiceActiveTraceQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ServiceActiveChannelQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The fixed capacities: 16 channels, 16 traces, 1 port.
void ServiceCapacityQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ServiceFrequencyMaxQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ServiceFrequencyMinQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ServicePointsQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- DEVices -------------------------------------------------------------------------------
void DeviceCountQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceAddNext(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceRemoveLast(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceMoveUp(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceMoveDown(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceSerialQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceReadyQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceSyncMethod(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceSyncMethodQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceAdjustExecute(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceAdjustPeriod(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceAdjustPeriodQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceRefOffset(TDeviceFunctions& session, const TScpiCommand& command);
void DeviceRefOffsetQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- MMEMory -------------------------------------------------------------------------------
void MemoryStoreState(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryLoadState(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryStoreImage(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryStoreType(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryStoreTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryStoreChannel(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryLoadChannel(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryClearChannels(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryStoreKit(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryLoadKit(TDeviceFunctions& session, const TScpiCommand& command);
// The files of the active trace and channel named by a string; the code
// selects the file: limit, ripple and segment tables saved and loaded, CSV
// and Touchstone saved.
void MemoryTraceFile(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryLoadMemoryTrace(TDeviceFunctions& session, const TScpiCommand& command);
// "MMEMory:STORe:PLOSs#": the name is read, nothing is stored.
void MemoryStorePloss(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneFormat(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneFormatQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneOnePort(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneOnePortQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneTwoPort(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTouchstoneTwoPortQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryCopy(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryDelete(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryMakeFolder(TDeviceFunctions& session, const TScpiCommand& command);
void MemoryTransferQuery(TDeviceFunctions& session, const TScpiCommand& command);
// No listing is given: -200, no reply.
void MemoryCatalogQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- DISPlay -------------------------------------------------------------------------------
void DisplaySplit(TDeviceFunctions& session, const TScpiCommand& command);
void DisplaySplitQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayMaximize(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayMaximizeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayEnable(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayEnableQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayUpdate(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayFailSign(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayFailSignQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayImage(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayImageQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The background, grid, trace data and trace memory colours: the code
// selects the colour.
void DisplayColor(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayColorQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DisplayColorReset(TDeviceFunctions& session, const TScpiCommand& command);
void WindowActivate(TDeviceFunctions& session, const TScpiCommand& command);
void WindowSplit(TDeviceFunctions& session, const TScpiCommand& command);
void WindowSplitQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowDivisions(TDeviceFunctions& session, const TScpiCommand& command);
void WindowDivisionsQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTitle(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTitleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTitleState(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTitleStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowXSpacing(TDeviceFunctions& session, const TScpiCommand& command);
void WindowXSpacingQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMarkerAlign(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMarkerAlignQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMarkerSingle(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMarkerSingleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMaximize(TDeviceFunctions& session, const TScpiCommand& command);
void WindowMaximizeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowSweepMaximized(TDeviceFunctions& session, const TScpiCommand& command);
void WindowSweepMaximizedQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceAutoScale(TDeviceFunctions& session, const TScpiCommand& command);
// PDIVision and RLEVel: the code selects the value.
void WindowTraceScale(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceScaleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceRefPosition(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceRefPositionQuery(TDeviceFunctions& session, const TScpiCommand& command);
// TRACe#:STATe and TRACe#:MEMory[:STATe]: the code selects the half.
void WindowTraceShown(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceShownQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The read-out box position, X or Y by the code.
void WindowTraceReadoutPosition(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceReadoutPositionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceReadoutMemory(TDeviceFunctions& session, const TScpiCommand& command);
void WindowTraceReadoutMemoryQuery(TDeviceFunctions& session, const TScpiCommand& command);

}  // namespace ScpiHandlers
