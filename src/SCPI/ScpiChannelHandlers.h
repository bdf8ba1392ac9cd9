/*
 * Declares the entry points through which remote commands set and read a channel's sweep,
 * frequency offset, source power, fixture simulation and traces. They share one signature and
 * return nothing, so an answer or an error has to leave through the session or the program's own
 * state, not through a result the caller could test. Setting and reading are separate functions,
 * the reading one ending in Query. The namespace is shared with the calibration handlers, which
 * have the same signature, so a name used in both groups would mean one function, and two bodies
 * for it break the build.
 */
#pragma once
// Handlers of the channel stimulus, frequency offset, source power, fixture
// simulator and trace commands (bound to their command codes by the
// command table). Each finds the channel's model anew through the main
// window and takes its steps through RemoteChannelSteps.h.
#include "SCPI/DeviceFunctionsUnit.h"

namespace ScpiHandlers {

// --- Sweep stimulus ---------------------------------------------------------------
void AverageClear(TDeviceFunctions& session, const TScpiCommand& command);
// Nothing in the language ties a setter to its Query partner, so a change of units, limits or
// channel lookup in one has to be carried into the other by hand. AverageClear is a plain action
// and has no partner.
void AverageCount(TDeviceFunctions& session, const TScpiCommand& command);
void AverageCountQuery(TDeviceFunctions& session, const TScpiCommand& command);
void Average(TDeviceFunctions& session, const TScpiCommand& command);
void AverageQuery(TDeviceFunctions& session, const TScpiCommand& command);
void Bandwidth(TDeviceFunctions& session, const TScpiCommand& command);
void BandwidthQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Center and span describe the same range as start and stop: 1 GHz to 3 GHz is center 2 GHz with
// span 2 GHz. A change to limits or rounding in one pair should therefore be checked against the
// other.
void FrequencyCenter(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyCenterQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyCw(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyCwQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Declared without a setting partner, unlike the segment data below.
void FrequencyDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencySpan(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencySpanQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyStart(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyStop(TDeviceFunctions& session, const TScpiCommand& command);
void FrequencyStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The layout taken here and the layout sent by the query live in two functions; they must change
// together if a client is to send back what it has read.
void SegmentData(TDeviceFunctions& session, const TScpiCommand& command);
void SegmentDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SweepPoints(TDeviceFunctions& session, const TScpiCommand& command);
void SweepPointsQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SweepType(TDeviceFunctions& session, const TScpiCommand& command);
void SweepTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SweepPointTime(TDeviceFunctions& session, const TScpiCommand& command);
void SweepPointTimeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ReferenceSource(TDeviceFunctions& session, const TScpiCommand& command);
void ReferenceSourceQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- Frequency offset ------------------------------------------------------------------
// The mode, the port laws and the adjustment settings of the channel's
// sweep model; ADJust:EXECute is taken and changes nothing.
void OffsetState(TDeviceFunctions& session, const TScpiCommand& command);
// Breaks the naming pattern: it stands beside OffsetState, and there is no OffsetStateQuery to
// search for.
void OffsetQuery(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetPortValue(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetPortValueQuery(TDeviceFunctions& session, const TScpiCommand& command);
// This query and the start and stop queries after it have no setters of their own; OffsetPortValue
// is the one port setter of this section.
void OffsetPortDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetPortStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetPortStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetAdjust(TDeviceFunctions& session, const TScpiCommand& command);
void OffsetAdjustQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Keeping a handler for a command without effect gives its code something to be bound to in the
// command table, so a client's script that sends it can still be served.
void OffsetAdjustExecute(TDeviceFunctions& session, const TScpiCommand& command);

// --- Source power ------------------------------------------------------------------------
void PowerLevel(TDeviceFunctions& session, const TScpiCommand& command);
void PowerLevelQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSlope(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSlopeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSlopeState(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSlopeStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The four forms again describe one range: -20 dBm to 0 dBm is center -10 dBm with span 20 dB. The
// span is a difference of levels, so it is in dB, not dBm.
void PowerStart(TDeviceFunctions& session, const TScpiCommand& command);
void PowerStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PowerStop(TDeviceFunctions& session, const TScpiCommand& command);
void PowerStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PowerCenter(TDeviceFunctions& session, const TScpiCommand& command);
void PowerCenterQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSpan(TDeviceFunctions& session, const TScpiCommand& command);
void PowerSpanQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Separate from PowerSlopeState above. As the signatures are identical, binding one in place of
// the other compiles without a warning, so check the table entry by name.
void PowerLevelState(TDeviceFunctions& session, const TScpiCommand& command);
void PowerLevelStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The port power correction commands: accepted after their checks.
void PortPowerCorrection(TDeviceFunctions& session, const TScpiCommand& command);
void PortPowerCorrectionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PortPowerCorrectionDataQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- Fixture simulator ----------------------------------------------------------------------
void DeembedFile(TDeviceFunctions& session, const TScpiCommand& command);
void DeembedFileQuery(TDeviceFunctions& session, const TScpiCommand& command);
void DeembedState(TDeviceFunctions& session, const TScpiCommand& command);
void DeembedStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Mirrors the four de-embedding handlers. Embedding adds a network to the result where
// de-embedding removes one, so a mix-up between the two sets gives the opposite correction, again
// with no compiler error.
void EmbedFile(TDeviceFunctions& session, const TScpiCommand& command);
void EmbedFileQuery(TDeviceFunctions& session, const TScpiCommand& command);
void EmbedState(TDeviceFunctions& session, const TScpiCommand& command);
void EmbedStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ZConversion(TDeviceFunctions& session, const TScpiCommand& command);
void ZConversionQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The impedance of the conversion has its own command, apart from ZConversion, and is distinct
// from SystemImpedance among the calibration handlers.
void ZConversionZ0(TDeviceFunctions& session, const TScpiCommand& command);
void ZConversionZ0Query(TDeviceFunctions& session, const TScpiCommand& command);

// --- Traces ------------------------------------------------------------------------------------
void ParameterCount(TDeviceFunctions& session, const TScpiCommand& command);
void ParameterCountQuery(TDeviceFunctions& session, const TScpiCommand& command);
void ParameterDefine(TDeviceFunctions& session, const TScpiCommand& command);
void ParameterDefineQuery(TDeviceFunctions& session, const TScpiCommand& command);
// No query is declared for the selection.
void ParameterSelect(TDeviceFunctions& session, const TScpiCommand& command);
void ParameterSourcePort(TDeviceFunctions& session, const TScpiCommand& command);
void ParameterSourcePortQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The data arrays of the active trace ("[:SELected]") or of trace # ("TRACe#");
// the code selects the array.
void TraceDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
// One handler serves several codes, so another array needs its case here and in TraceDataQuery as
// well as its table entries. For the "[:SELected]" forms the target depends on which trace is
// active when the command arrives.
void TraceData(TDeviceFunctions& session, const TScpiCommand& command);
void TraceFormat(TDeviceFunctions& session, const TScpiCommand& command);
void TraceFormatQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MathFunction(TDeviceFunctions& session, const TScpiCommand& command);
void MathFunctionQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Memorize and delete are actions without a Query partner.
void MathMemorize(TDeviceFunctions& session, const TScpiCommand& command);
void MathDelete(TDeviceFunctions& session, const TScpiCommand& command);
void ConversionFunction(TDeviceFunctions& session, const TScpiCommand& command);
void ConversionFunctionQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Belongs to the trace; ZConversion, with its similar name, belongs to the fixture simulator.
void Conversion(TDeviceFunctions& session, const TScpiCommand& command);
void ConversionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void SmoothingAperture(TDeviceFunctions& session, const TScpiCommand& command);
void SmoothingApertureQuery(TDeviceFunctions& session, const TScpiCommand& command);
void Smoothing(TDeviceFunctions& session, const TScpiCommand& command);
void SmoothingQuery(TDeviceFunctions& session, const TScpiCommand& command);
// A delay turns phase in proportion to frequency, while a phase offset is the same at each point:
// 0.1 ns is 36 degrees at 1 GHz and 72 degrees at 2 GHz. The two settings are therefore not
// interchangeable over a sweep.
void ElectricalDelay(TDeviceFunctions& session, const TScpiCommand& command);
void ElectricalDelayQuery(TDeviceFunctions& session, const TScpiCommand& command);
void PhaseOffset(TDeviceFunctions& session, const TScpiCommand& command);
void PhaseOffsetQuery(TDeviceFunctions& session, const TScpiCommand& command);

}  // namespace ScpiHandlers
