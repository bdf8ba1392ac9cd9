// The SCPI parser over whole program messages: unit cutting, the table
// search with its prefilter, and every getter on every parsed parameter.
//
// Input: the bytes of one program message (without its LF). Properties:
// - the search with the prefilter gives, unit by unit, the same result,
//   command code, suffixes and header path as the plain ordered search;
// - a recognised unit has 0..3 suffixes, each 1..16, and only parameters
//   of the kinds its pattern describes, and the header path ends in ":"
//   (or is empty);
// - getters return 0 or one of their documented errors; numbers keep their
//   exponent within +/-43 and read as finite doubles.
#include <cmath>
#include <string>
#include <vector>

#include "../SCPI/ScpiCoverageUnits.h"
#include "FuzzSupport.h"
#include "SCPI/ScpiParser.h"

namespace {

void CheckGetters(const ScpiParameter& p, const ParameterDescriptor& d) {
  FUZZ_CHECK(p.Kind == kParamNone || p.Kind == d.Kind || (d.Kind == kParamChoice && p.Kind == d.Choice.FallbackKind));
  double real = 0;
  int32_t r = GetReal(p, real);
  FUZZ_CHECK(r == 0 || r == 104);
  if (r == 0) {
    FUZZ_CHECK(std::isfinite(real));
    FUZZ_CHECK(p.Exponent <= 43);
  }
  uint32_t u = 0;
  r = GetUnsigned(p, u);
  FUZZ_CHECK(r == 0 || r == 104 || r == 106);
  int32_t i = 0;
  r = GetInteger(p, i);
  FUZZ_CHECK(r == 0 || r == 104 || r == 106);
  r = GetChoiceIndex(p, i);
  FUZZ_CHECK(r == 0 || r == 104);
  bool b = false;
  r = GetBoolean(p, b);
  FUZZ_CHECK(r == 0 || r == 104);
  const char* text = nullptr;
  char quote = 0;
  r = GetText(p, text, i, quote);
  FUZZ_CHECK(r == 0 || r == 104);
  if (r == 0) FUZZ_CHECK(i >= 0);
  r = GetNumericOrMinMax(p, real);
  FUZZ_CHECK(r == 0 || r == 104);
  if (r == 0) FUZZ_CHECK(!std::isnan(real));
  std::vector<double> values;
  const int32_t n = GetListValues(p, values);
  FUZZ_CHECK(n == static_cast<int32_t>(values.size()));
  for (int32_t k = 0; k <= n && k < 64; ++k) {
    TListItem item;
    r = GetListItem(p, k, item);
    FUZZ_CHECK(r == 0 || r == 104 || r == 177);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  // The message as the session hands it over: NUL-terminated after its length.
  std::string message(reinterpret_cast<const char*>(data), size);
  TScpiMessageParser fast(message.c_str(), static_cast<int32_t>(size));
  TScpiMessageParser plain(message.c_str(), static_cast<int32_t>(size));
  plain.UsePrefilter = false;
  bool reset = true;
  for (int units = 0; units < 64; ++units) {
    TScpiCommand a, b;
    const int32_t ra = fast.ParseNextUnit(reset, a);
    const int32_t rb = plain.ParseNextUnit(reset, b);
    reset = false;
    FUZZ_CHECK(ra == rb);
    FUZZ_CHECK(fast.Position() == plain.Position());
    if (ra == 199) break;
    FUZZ_CHECK(ra == 0 || (ra >= 101 && ra <= 110));
    if (ra != 0) break;
    FUZZ_CHECK(a.Code == b.Code);
    FUZZ_CHECK(a.Code >= 0 && a.Code < kCommandCount);
    FUZZ_CHECK(a.SuffixCount == b.SuffixCount);
    FUZZ_CHECK(a.SuffixCount >= 0 && a.SuffixCount <= 3);
    for (int32_t s = 0; s < a.SuffixCount; ++s) {
      FUZZ_CHECK(a.Suffixes[s] == b.Suffixes[s]);
      FUZZ_CHECK(a.Suffixes[s] >= 1 && a.Suffixes[s] <= 16);
    }
    FUZZ_CHECK(fast.HeaderPath() == plain.HeaderPath());
    FUZZ_CHECK(fast.HeaderPath().empty() || fast.HeaderPath().back() == ':');
    for (int32_t j = 0; j < 4; ++j) CheckGetters(a.Params[j], CommandTable[a.Code].Params[j]);
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // One unit per pattern in two forms, a few messages of several units,
  // and the edge cases of cutting and numbers.
  for (int32_t i = 0; i < kCommandCount; ++i) {
    ovra::fuzz::WriteSeed(folder, "unit_" + std::to_string(i) + "_short", scpi_coverage::BuildUnit(i, 0));
    ovra::fuzz::WriteSeed(folder, "unit_" + std::to_string(i) + "_long", scpi_coverage::BuildUnit(i, 7));
  }
  const char* const kMessages[] = {
      "SENS1:FREQ:STAR 1E9;STOP 2E9;:CALC1:SEL:MARK1:X 1 GHZ;*IDN?",
      ";;  *IDN?;*STB?",
      "MMEM:STOR \"a;b.sta\";*OPC?",
      "CALC1:LIM:DATA 1,2:5,(3,4),-1e-3",
      "SENS1:CORR:COLL:METH:SOLT1 1;SENS1:FREQ:STAR #HFF;STOP #B101;CENT #Q17",
      "SOUR1:POW 3.16227766 MW;POW 5 DBM;POW MIN",
      "SENS1:FREQ:STAR 1 G HZ;STAR 1e44;STAR 1e-44;STAR 4294967296",
      "FORM:DATA REAL32;FORM:BORD SWAP;SYST:ERR?",
      "CALC1:PAR1:DEF S11;CALC1:PAR:COUN 4;PAR2:SEL",
  };
  int n = 0;
  for (const char* m : kMessages) ovra::fuzz::WriteSeed(folder, "message_" + std::to_string(n++), m);
}
