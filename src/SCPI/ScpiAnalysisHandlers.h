/*
 * Declares the free functions that a table maps command codes to, all with one signature so that
 * one function pointer type can hold them. The session comes in as a non-const reference even for
 * a query, because the reply and any queued error are both written through it. The command is
 * const and carries what tells one call from another: the code, the header suffixes and the
 * parameters. A setting and its query are two functions, so a change of unit, range or mnemonic in
 * one has to be matched in the other. Actions have no query here, and computed results have no
 * setter.
 */
#pragma once
// Handlers of the commands on the active trace of a channel that analyse
// it: markers and their searches, the trace analysis and the marker
// statistics, the limit and ripple tests, and the time-domain transform and
// gate (bound to their command codes by the command table).
//
// Each reads its parameter, checks the channel suffix (201) and, where the
// header names one, the marker suffix (203), then runs one of the steps
// both remote roads share (TraceRemoteSteps.h) or one model operation. A
// command on a marker that is not on, or on the active marker of a trace
// without markers, queues 204 and touches nothing.
#include "SCPI/DeviceFunctionsUnit.h"

namespace ScpiHandlers {

// --- markers ---------------------------------------------------------------------
void MarkerBandwidthState(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The markers' coupling also decides whether RemoteSteps::SetMarkerAlign takes "HOR": without it
// that step answers 200 and keeps the alignment, so a client couples the markers first.
void MarkerCouple(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerCoupleQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Start and stop come as two commands, so a range moves in two steps: going from 1..2 to 3..4 with
// the start first passes through start 3 and stop 2. Any check of their order has to allow for
// that.
void MarkerDomainStart(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainState(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainStop(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerReferenceState(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerReferenceStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerActivate(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The parameter is read before the suffixes are checked, so a line with both a bad parameter and a
// wrong channel number queues the parameter's error and not 201.
void MarkerThreshold(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerThresholdQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The search settings have commands of their own, so a client sends them before this one.
void MarkerExecute(TDeviceFunctions& session, const TScpiCommand& command);
// The excursion is how far a peak must stand out from the trace around it to count: with 3 dB, a
// bump of 2 dB is passed over.
void MarkerPeakExcursion(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerPeakExcursionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerPeakPolarity(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerPeakPolarityQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerTarget(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerTargetQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Tracking repeats the search as the trace is renewed, where MarkerExecute runs it once; a
// position given through MarkerX can then be moved again by the next search.
void MarkerTracking(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerTrackingQuery(TDeviceFunctions& session, const TScpiCommand& command);
// A target alone can be met more than once: a trace that rises through -3 dB and later falls
// through it crosses twice, and the transition tells which crossings count.
void MarkerTargetTransition(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerTargetTransitionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerSearchType(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerSearchTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Until a marker is on, a command that needs it queues 204 and changes nothing, so a client
// switches the marker on before placing or reading it.
void MarkerState(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerX(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerXQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Read only: a client chooses the stimulus through MarkerX, and the response follows from the
// trace.
void MarkerYQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerCount(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerCountQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainCouple(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerDomainCoupleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerSet(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthType(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthRef(TDeviceFunctions& session, const TScpiCommand& command);
void MarkerBandwidthRefQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- trace analysis and marker statistics ----------------------------------------
void StatisticsDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsState(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Only the switch of the statistics range; its bounds are StatisticsStart and StatisticsStop,
// which lack the "Domain" of the marker and trace analysis names.
void StatisticsDomainState(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsDomainStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsStart(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsStop(TDeviceFunctions& session, const TScpiCommand& command);
void StatisticsStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainCouple(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainCoupleQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainStart(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainStartQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainState(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainStop(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionDomainStopQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionExecute(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionPeakExcursion(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionPeakExcursionQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Tells a client the size of the analysis result that FunctionDataQuery delivers; both are meant
// to follow FunctionExecute.
void FunctionPointsQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionPeakPolarity(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionPeakPolarityQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionTarget(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionTargetQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionTargetTransition(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionTargetTransitionQuery(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionType(TDeviceFunctions& session, const TScpiCommand& command);
void FunctionTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- limit and ripple tests --------------------------------------------------------
void LimitData(TDeviceFunctions& session, const TScpiCommand& command);
void LimitDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Showing the limit lines and running the test (LimitState) are separate switches, so neither can
// stand in for the other.
void LimitDisplay(TDeviceFunctions& session, const TScpiCommand& command);
void LimitDisplayQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The fail signs on the screen have a switch of their own, RemoteSteps::SetFailSigns, which covers
// the traces of all sixteen channel windows.
void LimitFailQuery(TDeviceFunctions& session, const TScpiCommand& command);
void LimitState(TDeviceFunctions& session, const TScpiCommand& command);
void LimitStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// An offset shifts the whole limit line without rewriting its table: a limit of -10 dB with an
// offset of 2 dB is tested at -8 dB.
void LimitOffsetAmplitude(TDeviceFunctions& session, const TScpiCommand& command);
void LimitOffsetAmplitudeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Takes its value from the active marker, so a trace without markers gives 204 and the offset
// stays.
void LimitOffsetMarker(TDeviceFunctions& session, const TScpiCommand& command);
void LimitOffsetStimulus(TDeviceFunctions& session, const TScpiCommand& command);
void LimitOffsetStimulusQuery(TDeviceFunctions& session, const TScpiCommand& command);
void LimitReportAllQuery(TDeviceFunctions& session, const TScpiCommand& command);
void LimitReportDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The count and the data are separate queries; a sweep that ends between them can change the
// result, so a client that needs the two to match holds the sweep first.
void LimitReportPointsQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleState(TDeviceFunctions& session, const TScpiCommand& command);
void RippleStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleData(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDataQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDisplayLine(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDisplayLineQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Selects the band whose ripple value is displayed, so it works together with RippleDisplayValue.
void RippleDisplaySelect(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDisplaySelectQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDisplayValue(TDeviceFunctions& session, const TScpiCommand& command);
void RippleDisplayValueQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleFailQuery(TDeviceFunctions& session, const TScpiCommand& command);
void RippleReportQuery(TDeviceFunctions& session, const TScpiCommand& command);

// --- time-domain transform and gate --------------------------------------------
// The CENTer, SPAN, STARt and STOP of the transform and of the gate: the
// code selects the value.
void TimeRange(TDeviceFunctions& session, const TScpiCommand& command);
// Four values each for the transform and the gate make eight settings behind one function, and
// eight queries here. Both functions must agree on which code means which value, or a client that
// sets a start reads back something else.
void TimeRangeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void GateShape(TDeviceFunctions& session, const TScpiCommand& command);
void GateShapeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void GateState(TDeviceFunctions& session, const TScpiCommand& command);
void GateStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// The type decides whether the gate keeps or removes what lies within its range; the range itself
// comes through TimeRange.
void GateType(TDeviceFunctions& session, const TScpiCommand& command);
void GateTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
// IMPulse:WIDTh and STEP:RTIMe, one value in nanoseconds.
void TransformImpulseWidth(TDeviceFunctions& session, const TScpiCommand& command);
// Serves the query of both headers named above, so a change of scaling here has to be made in the
// setter too.
void TransformImpulseWidthQuery(TDeviceFunctions& session, const TScpiCommand& command);
// Beta shapes the Kaiser window: 0 is a rectangular window, and larger values lower the side lobes
// but widen the impulse, so it bears on the same resolution as the impulse width.
void TransformKaiserBeta(TDeviceFunctions& session, const TScpiCommand& command);
void TransformKaiserBetaQuery(TDeviceFunctions& session, const TScpiCommand& command);
// A low-pass transform needs frequencies that are whole multiples of the first one: 201 points
// ending at 2010 MHz have to start at 10 MHz. It is an action, so there is no query.
void TransformLowPassFrequency(TDeviceFunctions& session, const TScpiCommand& command);
void TransformState(TDeviceFunctions& session, const TScpiCommand& command);
void TransformStateQuery(TDeviceFunctions& session, const TScpiCommand& command);
// A step response needs the value at zero frequency, which a low-pass transform extrapolates and a
// band-pass one lacks, so this choice depends on TransformType.
void TransformStimulus(TDeviceFunctions& session, const TScpiCommand& command);
void TransformStimulusQuery(TDeviceFunctions& session, const TScpiCommand& command);
void TransformType(TDeviceFunctions& session, const TScpiCommand& command);
void TransformTypeQuery(TDeviceFunctions& session, const TScpiCommand& command);
void TransformUnit(TDeviceFunctions& session, const TScpiCommand& command);
void TransformUnitQuery(TDeviceFunctions& session, const TScpiCommand& command);

}  // namespace ScpiHandlers
