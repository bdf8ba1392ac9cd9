#pragma once
// Program message units built from the command table: for each pattern its
// header in short or long form, with optional nodes left out or spelled
// out, in upper or lower case, with chosen suffix values, and parameters
// that its descriptors accept. Used by the table-driven tests and as the
// seeds of the SCPI fuzz targets.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "SCPI/ScpiParser.h"

namespace scpi_coverage {

inline std::string BuildHeader(std::string_view p, bool longForm, bool withOptional, const uint32_t* suffixValues,
                               bool lowerCase) {
  std::string h;
  int32_t s = 0;
  bool inNode = false;
  for (char c : p) {
    if (c == '[') {
      inNode = true;
      continue;
    }
    if (c == ']') {
      inNode = false;
      continue;
    }
    if (inNode && !withOptional) continue;
    if (c == '#') {
      h += std::to_string(suffixValues[s++]);
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (std::islower(u)) {
      if (longForm) h += lowerCase ? c : static_cast<char>(std::toupper(u));
      continue;
    }
    h += lowerCase ? static_cast<char>(std::tolower(u)) : c;
  }
  return h;
}

// Parameters that the descriptors accept ("" when there are none).
inline std::string BuildParameters(const ParameterDescriptor* d) {
  std::string out;
  for (int32_t j = 0; j < 4 && d[j].Kind != kParamNone; ++j) {
    if (j) out += ",";
    switch (d[j].Kind) {
      case kParamNumeric: out += "1"; break;
      case kParamBoolean: out += "ON"; break;
      case kParamChoice: {
        std::string_view a = d[j].Choice.Alternatives;
        out += std::string(a.substr(0, a.find('|')));
        break;
      }
      case kParamString: out += "'x.dat'"; break;
      case kParamExpression: out += "S11"; break;
      case kParamList: out += "1,2"; break;
    }
  }
  return out;
}

// The unit of pattern i in form 0..7 (bit 0 long form, bit 1 optional
// nodes spelled out, bit 2 lower case; suffix values vary with the form).
inline std::string BuildUnit(int32_t i, int form) {
  static const uint32_t kValues[3][3] = {{1, 1, 1}, {16, 2, 9}, {3, 16, 16}};
  std::string unit = BuildHeader(CommandTable[i].Pattern, form & 1, form & 2, kValues[form % 3], form & 4);
  const std::string params = BuildParameters(CommandTable[i].Params);
  if (!params.empty()) unit += " " + params;
  return unit;
}

}  // namespace scpi_coverage
