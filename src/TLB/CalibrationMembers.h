#pragma once
// What the calibration members of the tree share: the channel's calibration
// store, the errors of the calibration steps in the tree's form, and the
// readings of port pairs given as VARIANT arrays.
#include <cstdint>
#include <string>

#include "SCPI/RemoteCalibrationSteps.h"
#include "TLB/AutomationTree.h"

class TCalibr;
class TECal;

namespace ovra::tlb {

// The calibration store of the call's channel; "Channel index out of
// range" (201) when its window is absent.
TCalibr& ChannelCalibr(const TCall& call);
// The automatic calibration module object; "Execution error" (200) when
// there is none.
TECal& Module();

// Raises the error of a calibration step shared with the text commands
// (0 raises nothing): 114, 220, 222 keep their numbers and texts, anything
// else is "Execution error" (200). A reason the step gave is the text.
void RaiseCalibrationStep(int32_t code, const std::string& why = {});
// SAVE of the call's channel's collection (from the measured standards),
// or with fromTerms of its error-coefficient branch (from the written
// error terms where they are complete): raises 200 with the step's own
// text (no method selected, or what is missing) when it is refused.
void SaveCollectionOf(const TCall& call, bool fromTerms = false);

// A pair of the method members: a one-dimensional array of exactly two
// elements, each converted to a whole number (receiver, source); 220
// "Parameter error" for any other value. The numbers are not checked.
void ReadPortPair(const automation::TVariant& value, int64_t& receiver, int64_t& source);
// Two port numbers read as a list of doubles (a row or column of two
// values), each minus 1 truncated toward zero as an index; 220 "Parameter
// error" unless exactly two values. The indexes are not checked.
void ReadTwoPortIndexes(const automation::TVariant& value, int32_t& receiver, int32_t& source);

// A port number as its index: 222 "Data out of range" with the reason for
// a number outside 1..16 or a port the program lacks (the one port check).
int32_t PortIndexOf(int64_t number);
// The collection method members of the call's channel: one port (the put's
// value, as PortIndexOf) or a pair read by ReadPortPair (220, then each
// port as PortIndexOf, receiver first, then 220 for equal ports), each
// refusal with its reason.
void SelectMethodOnePort(TCall& call, RemoteSteps::TMethodSelection what);
void SelectMethodPair(TCall& call, RemoteSteps::TMethodSelection what);

}  // namespace ovra::tlb
