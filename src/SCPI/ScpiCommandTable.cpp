// The command table: patterns and parameter descriptors in table order.
#include "SCPI/ScpiParser.h"

#define OVRA_SCPI_COMMAND(code, pattern, handler, ...) {pattern, {__VA_ARGS__}},

const TCommandPattern CommandTable[kCommandCount] = {
#include "SCPI/ScpiCommandTable.def"
};

#undef OVRA_SCPI_COMMAND

// Every line's code is its position, and the table holds exactly the codes.
namespace {
#define OVRA_SCPI_COMMAND(code, pattern, handler, ...) code,
constexpr int32_t kCodes[] = {
#include "SCPI/ScpiCommandTable.def"
};
#undef OVRA_SCPI_COMMAND
constexpr bool CodesInOrder() {
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof(kCodes) / sizeof(kCodes[0])); ++i)
    if (kCodes[i] != i) return false;
  return true;
}
static_assert(sizeof(kCodes) / sizeof(kCodes[0]) == kCommandCount, "the command table holds 617 codes");
static_assert(CodesInOrder(), "each command line's code is its position in the table");
}  // namespace
