#include "TLB/StepErrors.h"

#include "core/EAbort.h"

namespace ovra::tlb {

namespace {

// The automation message of a step's number; null for the numbers that
// reach a client as a plain execution error.
const char* MessageOf(int32_t number) {
  switch (number) {
    case 114: return "Header suffix out of range";
    case 201: return "Channel index out of range";
    case 202: return "Trace index out of range";
    case 205: return "Invalid save type specifier";
    case 220: return "Parameter error";
    case 222: return "Data out of range";
    case 224: return "Illegal parameter value";
    case 256: return "File name not found";
    case 310: return "Out of memory";
    default: return nullptr;
  }
}

}  // namespace

void RaiseStepError(int32_t number) {
  if (number == 0) return;
  if (const char* message = MessageOf(number)) OVRA_ABORT(message, number);
  OVRA_ABORT("Execution error", 200);
}

void RaiseStepError(int32_t number, int32_t asNumber, const char* message) {
  if (number != 0) OVRA_ABORT(message, asNumber);
}

}  // namespace ovra::tlb
