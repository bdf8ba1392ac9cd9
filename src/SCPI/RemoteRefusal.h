#pragma once
// A setting the model refuses says why once, in the model: its setter
// raises EAbort with the internal error number and the reason, or returns
// the reason ("the trace has no memory; data math computes with one"). The
// remote steps run the setter through RunRefusable, or hand its returned
// reason to Refused, which give the refusal back as the number and the
// text the remote roads give: the number's own text, ": " and the reason
// ("Execution error: the trace has no memory; ..."). The window shows the
// reason itself.
#include <cstdint>
#include <string>

#include "SCPI/RemoteErrors.h"
#include "core/EAbort.h"

namespace RemoteSteps {

// A reason a model setter returned for a refusal (empty when it took the
// setting): 0, or the number (200 unless given) with why, when given, its
// RefusalText.
inline int32_t Refused(const std::string& reason, std::string* why, int32_t number = 200) {
  if (reason.empty()) return 0;
  if (why) *why = RefusalText(number, reason);
  return number;
}

// Runs set(); 0 when it returned, else the number of the EAbort it raised
// with why (when given) its RefusalText. Other exceptions pass on.
template <class Set>
int32_t RunRefusable(Set&& set, std::string* why) {
  try {
    set();
  } catch (const EAbort& e) {
    const int32_t number = e.ErrorNumber < 0 ? -e.ErrorNumber : e.ErrorNumber;
    if (why) *why = RefusalText(number, e.what());
    return number;
  }
  return 0;
}

}  // namespace RemoteSteps
