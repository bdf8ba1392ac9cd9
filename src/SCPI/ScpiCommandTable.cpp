// The command table: patterns, parameter descriptors and kinds in table
// order.
#include "SCPI/ScpiParser.h"

#define OVRA_SCPI_COMMAND(code, pattern, handler, kind, ...) {pattern, {__VA_ARGS__}, TCommandKind::kind},

const TCommandPattern CommandTable[kCommandCount] = {
#include "SCPI/ScpiCommandTable.def"
};

#undef OVRA_SCPI_COMMAND

std::string CommandHeader(int32_t code) {
  std::string header;
  if (code < 0 || code >= kCommandCount) return header;
  for (char ch : CommandTable[code].Pattern)
    if (ch != '[' && ch != ']' && ch != '#') header += ch;
  return header;
}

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
