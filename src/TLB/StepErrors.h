#pragma once
// The errors of the steps that the text handlers and the automation
// members share (SCPI/RemoteSystemSteps.h, SCPI/RemoteFileSteps.h): a step
// answers the internal error number of the text road; a member raises it
// with the message the automation road gives that number.
#include <cstdint>

namespace ovra::tlb {

// Raises EAbort with the number and its automation message; nothing for 0.
void RaiseStepError(int32_t number);

// The same, with the message given for the numbers that the member's
// interface words otherwise (the port checks of the device chain answer
// 201 "Port index out of range" where the step answers 220).
void RaiseStepError(int32_t number, int32_t asNumber, const char* message);

}  // namespace ovra::tlb
