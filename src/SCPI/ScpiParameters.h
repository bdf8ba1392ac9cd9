#pragma once
// Parameters of SCPI program message units: their descriptors in the
// command table, the parsers that turn the text after a header into
// parameters, and the typed getters through which handlers read them.
//
// Every parser and getter returns 0 or an internal error number:
//   101 quote not closed, 102 parenthesis not closed or ")" without partner,
//   103 list value breaks its list rules, 104 wrong kind or malformed,
//   106 number out of range, 107 unit suffix unknown or not allowed,
//   108 too many parameters, 109 too few, 110 no alternative matched
//   (character data, internal), 177 list item past the end.
// Parsing never copies: parameters point into the message being dispatched
// and are valid only while its handler runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unit kinds; 18 only ends lists in the original notation and is not used.
enum TUnitKindCode : uint8_t {
  kUnitNone = 0, kUnitV = 1, kUnitA = 2, kUnitOHM = 3, kUnitW = 4, kUnitDBW = 5, kUnitDBM = 6,
  kUnitJ = 7, kUnitF = 8, kUnitH = 9, kUnitHZ = 10, kUnitS = 11, kUnitK = 12, kUnitCEL = 13,
  kUnitFAR = 14, kUnitDB = 15, kUnitU = 16, kUnitDEG = 17
};

// Unit kinds as set bits, as the command table writes them.
inline constexpr uint32_t U_V = 1u << kUnitV, U_A = 1u << kUnitA, U_OHM = 1u << kUnitOHM, U_W = 1u << kUnitW,
                          U_DBW = 1u << kUnitDBW, U_DBM = 1u << kUnitDBM, U_J = 1u << kUnitJ,
                          U_F = 1u << kUnitF, U_H = 1u << kUnitH, U_HZ = 1u << kUnitHZ, U_S = 1u << kUnitS,
                          U_K = 1u << kUnitK, U_CEL = 1u << kUnitCEL, U_FAR = 1u << kUnitFAR,
                          U_DB = 1u << kUnitDB, U_U = 1u << kUnitU, U_DEG = 1u << kUnitDEG;

// Parameter kinds.
enum TParamKind : uint8_t {
  kParamNone = 0, kParamNumeric = 1, kParamBoolean = 2, kParamChoice = 3, kParamString = 4,
  kParamExpression = 5, kParamList = 7
};

struct TNumericSpec {
  uint8_t DefaultKind = kUnitNone;  // unit kind of a number without suffix
  uint32_t FurtherKinds = 0;        // further accepted unit kinds (bits)
  int8_t DefaultExponent = 0;       // power of ten applied without suffix
};

struct TChoiceSpec {
  std::string_view Alternatives;  // "MINimum|MAXimum"
  uint8_t DefaultIndex = 255;     // for an empty parameter; 255 = none
  uint8_t FallbackKind = 0;       // 0 none, 1 numeric, 2 boolean, 4/5 text, 7 list
  TNumericSpec Fallback;
};

struct TListSpec {
  uint8_t Flags = 0;  // 1 fractions allowed, 2 negatives allowed, 4 integers in Min..Max
  int32_t Min = 0;
  int32_t Max = 0;
};

struct ParameterDescriptor {
  uint32_t Flags = 0;  // bit 0: optional
  uint32_t Kind = kParamNone;
  TNumericSpec Numeric;
  uint8_t BooleanFlags = 0;  // bit 0: empty counts as given, with the value of bit 1
  TChoiceSpec Choice;
  TListSpec List;
};

// Descriptor builders used by the command table.
constexpr ParameterDescriptor Num() { return ParameterDescriptor{0, kParamNumeric, {}, 0, {}, {}}; }
constexpr ParameterDescriptor NumIn(uint32_t defaultUnit, uint32_t further = 0) {
  uint8_t kind = 0;
  while (kind < 31 && !(defaultUnit & (1u << kind))) ++kind;
  return ParameterDescriptor{0, kParamNumeric, {kind, further, 0}, 0, {}, {}};
}
constexpr ParameterDescriptor NumAny(uint32_t kinds) {
  return ParameterDescriptor{0, kParamNumeric, {kUnitNone, kinds, 0}, 0, {}, {}};
}
constexpr ParameterDescriptor Bool() { return ParameterDescriptor{0, kParamBoolean, {}, 0, {}, {}}; }
constexpr ParameterDescriptor Choice(std::string_view alternatives) {
  return ParameterDescriptor{0, kParamChoice, {}, 0, {alternatives, 255, 0, {}}, {}};
}
constexpr ParameterDescriptor ChoiceOr(std::string_view alternatives, ParameterDescriptor number) {
  return ParameterDescriptor{0, kParamChoice, {}, 0, {alternatives, 255, kParamNumeric, number.Numeric}, {}};
}
constexpr ParameterDescriptor Str() { return ParameterDescriptor{0, kParamString, {}, 0, {}, {}}; }
constexpr ParameterDescriptor Expr() { return ParameterDescriptor{0, kParamExpression, {}, 0, {}, {}}; }
constexpr ParameterDescriptor List() { return ParameterDescriptor{0, kParamList, {}, 0, {}, {3, 0, 0}}; }
constexpr ParameterDescriptor Optional(ParameterDescriptor d) {
  d.Flags |= 1;
  return d;
}

// One parsed parameter.
struct ScpiParameter {
  uint32_t Kind = kParamNone;
  // numeric: Mantissa x 10^(+/-Exponent)
  uint32_t Mantissa = 0;
  uint8_t Exponent = 0;  // magnitude 0..43
  uint8_t Sign = 0;      // bit 0 mantissa negative, bit 1 exponent negative
  uint32_t Unit = kUnitNone;
  // boolean
  uint8_t Boolean = 0;
  // character data
  uint8_t ChoiceIndex = 0;
  std::string_view Alternatives;
  // string, expression, list
  const char* Text = nullptr;
  int32_t Length = 0;
  char Quote = 0;
};

// A number as ParseNumber leaves it.
struct TScpiNumber {
  uint32_t Mantissa = 0;
  int32_t Exponent = 0;  // -43..43
  bool Negative = false;
};

// One item of a numeric list.
struct TListItem {
  bool Range = false;
  double First = 0.0;
  double Second = 0.0;
};

// Blank: any byte from 1 to 32.
constexpr bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// --- parsing -------------------------------------------------------------

// Number of parameters in a parameter section: 0 when only blanks, else
// 1 + the commas outside quotes and parentheses; stops counting past 4.
int32_t CountParameters(const char* section, int32_t length);
// 0, 108 or 109 for the descriptors of a pattern.
int32_t CheckParameterCount(const ParameterDescriptor* descriptors, int32_t count);
// Index of the last descriptor when it is a numeric list and no non-empty
// descriptor follows it, else -1.
int32_t ListParameterIndex(const ParameterDescriptor* descriptors);
// Parses a parameter section by four descriptors into four parameters.
int32_t ParseParameters(const ParameterDescriptor* descriptors, const char* section, int32_t length,
                        ScpiParameter* params);

// Reads a number at text[0..length); *consumed receives the bytes used
// (trailing blanks included).
int32_t ParseNumber(const char* text, int32_t length, TScpiNumber& number, int32_t* consumed);
// Compares text with the unit suffix table; kind and power of ten of the
// suffix found (even when its kind is not allowed, for the overflow check).
int32_t ParseUnitSuffix(const char* text, int32_t length, const TNumericSpec& spec, uint32_t& kind,
                        int32_t& power);
int32_t ParseNumericWithUnit(const char* text, int32_t length, const TNumericSpec& spec, ScpiParameter& p);
int32_t ParseBoolean(const char* text, int32_t length, uint8_t flags, ScpiParameter& p);
int32_t ParseCharacterData(const char* text, int32_t length, const TChoiceSpec& spec, ScpiParameter& p);
int32_t ParseStringParameter(const char* text, int32_t length, uint32_t kind, ScpiParameter& p);
int32_t ParseNumericList(const char* text, int32_t length, const TListSpec& spec, ScpiParameter& p);

// --- getters ---------------------------------------------------------------

int32_t GetReal(const ScpiParameter& p, double& value);
int32_t GetMagnitude(const ScpiParameter& p, uint32_t& value);
int32_t GetUnsigned(const ScpiParameter& p, uint32_t& value);
int32_t GetInteger(const ScpiParameter& p, int32_t& value);
int32_t GetUnitKind(const ScpiParameter& p, uint32_t& kind);
int32_t GetChoiceIndex(const ScpiParameter& p, int32_t& index);
int32_t GetBoolean(const ScpiParameter& p, bool& value);
int32_t GetText(const ScpiParameter& p, const char*& text, int32_t& length, char& quote);
// The text of a string or expression parameter as the program keeps it
// (the texts users see: titles, labels): each line end one blank by the
// rule every route follows (core/FitText.h), and a doubled quote made
// single unless keepDoubledQuotes. 104 for another kind.
int32_t GetFitText(const ScpiParameter& p, std::string& text, bool keepDoubledQuotes = false);
// A file name of a string or expression parameter as given, a doubled
// quote made single. 104 for another kind; 224 for a name that holds a line
// end, since a blank would name another file: why then receives the reason
// (naming the file) and name stays empty.
int32_t GetFileName(const ScpiParameter& p, std::string& name, std::string& why);
// Kind of the parameter; for a number also its sign bits.
void GetParamKind(const ScpiParameter& p, uint32_t& kind, uint8_t& signBits);
int32_t GetListItem(const ScpiParameter& p, int32_t index, TListItem& item);
// Single values of items 0, 1, 2 ... until an item is past the end, is a
// range or fails; returns their number.
int32_t GetListValues(const ScpiParameter& p, std::vector<double>& values);
// "MINimum" -1e100, "MAXimum" +1e100; a number in dBm (W and dBW converted).
int32_t GetNumericOrMinMax(const ScpiParameter& p, double& value);

// A double truncated toward zero into 32 bits, saturating: NaN gives 0,
// values beyond the range (infinities, 1e300) the nearest limit. Every
// remote conversion of a real value to an integer goes through it.
int32_t TruncateToInt32(double value);

// The value of a parsed number, scaled step by step as GetReal does.
double ScaleNumber(uint32_t mantissa, int32_t exponent, bool negative);
