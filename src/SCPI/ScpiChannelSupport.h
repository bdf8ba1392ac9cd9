#pragma once
// What the channel and trace handlers share: error reporting, the channel
// and trace checks that also find the model, and the readers of their
// parameters. Internal to the SCPI handlers.
#include <cstdint>
#include <string>
#include <vector>

#include "SCPI/DeviceFunctionsUnit.h"
#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiParameters.h"

class TScanner;

namespace ScpiChannel {

// Queues a nonzero status as the handler's error; true when it failed.
inline bool Fail(TDeviceFunctions& s, int32_t status) {
  s.HandlerStatus = status;
  if (status) s.ReportHandlerError();
  return status != 0;
}

// Fail with the refusal's reason where it has one (the error number's text
// otherwise); the rest of the message still runs.
inline bool FailSaying(TDeviceFunctions& s, int32_t status, const std::string& why) {
  if (status == 0 || why.empty()) return Fail(s, status);
  s.HandlerStatus = status;
  s.PushError(status, why);
  return true;
}

// A query with nothing to answer sends no line and queues 403 with the
// reason ("Query ignored: " + why); true when it was empty.
inline bool IgnoredEmpty(TDeviceFunctions& s, bool empty, const std::string& why) {
  return empty && FailSaying(s, 403, "Query ignored: " + why);
}

// The one check of a port a command names against the instrument
// (RemoteSteps::ProgramPortPresent): true when the port (1-based) is one
// of the program's; otherwise false after queueing 222 with the reason.
inline bool CheckedProgramPort(TDeviceFunctions& s, double port) {
  std::string why;
  return !FailSaying(s, RemoteSteps::ProgramPortPresent(port, &why), why);
}

// The running scanner (null without one).
TScanner* Scanner();

// The channel check of the suffix; a channel whose window does not exist
// counts as outside the channels (201). Null after queueing the error.
TMultyRange* CheckedRange(TDeviceFunctions& s, uint32_t channelSuffix);
TMeasureList* CheckedTraces(TDeviceFunctions& s, uint32_t channelSuffix);
// The channel's active trace, or trace # after the trace check (202).
TMeasurement* CheckedActiveTrace(TDeviceFunctions& s, uint32_t channelSuffix);
TMeasurement* CheckedTrace(TDeviceFunctions& s, uint32_t channelSuffix, uint32_t traceSuffix);

// Every item of a list parameter as a number; false when an item is a range
// (values then holds the numbers before it).
bool ReadNumberList(const ScpiParameter& p, std::vector<double>& values);
// The text of a string parameter with its doubled quotes made single and
// each line end one blank (GetFitText); empty for another kind.
std::string StringText(const ScpiParameter& p);
// The file name of a string parameter as given (GetFileName); a name that
// holds a line end is queued as 224 with the reason, another kind as 104.
// False after queueing.
bool ReadFileName(TDeviceFunctions& s, const ScpiParameter& p, std::string& name);

}  // namespace ScpiChannel
