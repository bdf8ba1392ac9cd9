/*
 * Turns the parameter text of a SCPI command into typed ScpiParameter records and reads values
 * back out of them. ParseParameters cuts the text at commas outside quotes and brackets and hands
 * each piece to the parser its descriptor names; the getters later check the stored kind and
 * convert. Numbers stay a 32-bit mantissa with a decimal exponent until a getter scales them, so
 * integers needn't pass through a double. Strings, expressions and lists are kept as pointers into
 * the command text, which must outlive the records. Nearly all functions return 0 or a SCPI error
 * number, and the first error ends the parsing.
 */
#include "SCPI/ScpiParameters.h"

#include <cmath>

#include "SCPI/ScpiParser.h"
#include "core/FitText.h"
#include "core/NoData.h"

namespace {

constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Power is the power of ten the suffix stands for. Kind also serves as a bit position in
// TNumericSpec::FurtherKinds, so it has to stay below 32.
struct TSuffix {
  const char* Text;
  uint8_t Kind;
  int8_t Power;
};

// The unit suffixes in the order they are tried. "M" is milli except for
// hertz ("MHZ") and ohms ("MR", "MOHM"), where it is mega.
constexpr TSuffix kSuffixes[] = {
    {"NV", kUnitV, -9},      {"UV", kUnitV, -6},      {"MV", kUnitV, -3},       {"V", kUnitV, 0},
    {"KV", kUnitV, 3},       {"MAV", kUnitV, 6},      {"NA", kUnitA, -9},       {"UA", kUnitA, -6},
    {"MA", kUnitA, -3},      {"A", kUnitA, 0},        {"UR", kUnitOHM, -6},     {"UOHM", kUnitOHM, -6},
    {"R", kUnitOHM, 0},      {"OHM", kUnitOHM, 0},    {"KR", kUnitOHM, 3},      {"KOHM", kUnitOHM, 3},
    {"MR", kUnitOHM, 6},     {"MAR", kUnitOHM, 6},    {"MOHM", kUnitOHM, 6},    {"MAOHM", kUnitOHM, 6},
    {"GR", kUnitOHM, 9},     {"GOHM", kUnitOHM, 9},   {"NW", kUnitW, -9},       {"UW", kUnitW, -6},
    {"MW", kUnitW, -3},      {"W", kUnitW, 0},        {"KW", kUnitW, 3},        {"MAW", kUnitW, 6},
    {"GW", kUnitW, 9},       {"DB", kUnitDB, 0},      {"DBW", kUnitDBW, 0},     {"DBM", kUnitDBM, 0},
    {"DBMW", kUnitDBM, 0},   {"UJ", kUnitJ, -6},      {"MJ", kUnitJ, -3},       {"J", kUnitJ, 0},
    {"KJ", kUnitJ, 3},       {"PF", kUnitF, -12},     {"NF", kUnitF, -9},       {"UF", kUnitF, -6},
    {"MF", kUnitF, -3},      {"F", kUnitF, 0},        {"UH", kUnitH, -6},       {"MH", kUnitH, -3},
    {"H", kUnitH, 0},        {"HZ", kUnitHZ, 0},      {"KHZ", kUnitHZ, 3},      {"MHZ", kUnitHZ, 6},
    {"MAHZ", kUnitHZ, 6},    {"GHZ", kUnitHZ, 9},     {"FS", kUnitS, -15},      {"PS", kUnitS, -12},
    {"NS", kUnitS, -9},      {"US", kUnitS, -6},      {"MS", kUnitS, -3},       {"S", kUnitS, 0},
    {"K", kUnitK, 0},        {"CEL", kUnitCEL, 0},    {"FAR", kUnitFAR, 0},     {"PU", kUnitU, -12},
    {"NU", kUnitU, -9},      {"UU", kUnitU, -6},      {"MU", kUnitU, -3},       {"U", kUnitU, 0},
    {"KU", kUnitU, 3},       {"MAU", kUnitU, 6},      {"GU", kUnitU, 9},        {"UDEG", kUnitDEG, -6},
    {"MDEG", kUnitDEG, -3},  {"DEG", kUnitDEG, 0},    {"KDEG", kUnitDEG, 3},    {"MADEG", kUnitDEG, 6},
};
// Catches a row lost or added by accident; the number changes together with the table. No text
// occurs twice and a suffix must match as a whole, so the order of the rows doesn't affect the
// result.
static_assert(sizeof(kSuffixes) / sizeof(kSuffixes[0]) == 72);

// Quote state shared by counting and tokenising: a double quote opens or
// closes a quoted part unless one is open with a single quote, and the
// other way round.
struct TQuoteState {
  // The quote character that is open, or 0 outside quotes.
  char Open = 0;
  // Returns true while c is inside (or opens/closes) a quoted part.
  bool Step(char c) {
    // Inside quotes only the same character closes, so the apostrophe in "it's" is plain text. A
    // doubled quote closes and reopens at once, which leaves the state right without a special
    // case.
    if (Open) {
      if (c == Open) Open = 0;
      return true;
    }
    if (c == '"' || c == '\'') {
      Open = c;
      return true;
    }
    return false;
  }
};

// Bit 0 of Sign is the sign of the number, bit 1 that of the exponent. -2.5 is stored as mantissa
// 25, exponent 1, sign 3. The exponent has to fit 8 bits, which the caller ensures by keeping it
// within -43 to 43.
void StoreNumber(const TScpiNumber& n, uint32_t unit, ScpiParameter& p) {
  p.Kind = kParamNumeric;
  p.Mantissa = n.Mantissa;
  p.Exponent = static_cast<uint8_t>(n.Exponent < 0 ? -n.Exponent : n.Exponent);
  p.Sign = static_cast<uint8_t>((n.Negative ? 1 : 0) | (n.Exponent < 0 ? 2 : 0));
  p.Unit = unit;
}

int32_t SignedExponent(const ScpiParameter& p) { return (p.Sign & 2) ? -int32_t(p.Exponent) : int32_t(p.Exponent); }

}  // namespace

// Cuts toward zero, so -2.7 gives -2, and clamps at both ends, because converting a double outside
// the int32 range is undefined in C++. A no-data value gives 0.
int32_t TruncateToInt32(double value) {
  if (IsNoData(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

// At most one of the two loops runs. The factor 0.1 has no exact binary form, so small rounding
// errors remain: mantissa 3 with exponent -1 gives 0.30000000000000004. Code that needs exact
// integers uses GetMagnitude instead.
double ScaleNumber(uint32_t mantissa, int32_t exponent, bool negative) {
  double v = static_cast<double>(mantissa);
  for (int32_t i = 0; i < exponent; ++i) v *= 10.0;
  for (int32_t i = 0; i < -exponent; ++i) v *= 0.1;
  return negative ? -v : v;
}

// --- splitting and counting ----------------------------------------------------

int32_t CountParameters(const char* s, int32_t length) {
  int32_t i = 0;
  while (i < length && IsBlank(s[i])) ++i;
  if (i >= length) return 0;
  // There is one more parameter than there are separating commas, so "1,2" counts 2 and a lone ","
  // also counts 2, both empty.
  int32_t count = 1;
  int32_t depth = 0;
  TQuoteState q;
  for (; i < length; ++i) {
    char c = s[i];
    if (q.Step(c)) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Depth never falls below 0, so a stray ")" doesn't upset the counting of later commas;
      // ParseParameters reports it as 102.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      // A command has at most four described parameters, so 5 already means too many and the exact
      // number no longer matters.
      if (++count > 4) break;
    }
  }
  return count;
}

// Only the last described parameter can be a list without brackets, since such a list swallows the
// commas that follow. Gives -1 when the last one is of another kind or there is none.
int32_t ListParameterIndex(const ParameterDescriptor* d) {
  int32_t last = -1;
  for (int32_t j = 0; j < 4 && d[j].Kind != kParamNone; ++j) last = j;
  if (last >= 0 && d[last].Kind == kParamList) return last;
  return -1;
}

// Bit 0 of Flags marks an optional parameter. The minimum is the position of the last mandatory
// one, not the number of mandatory ones: with an optional parameter before a mandatory one, two
// are required, because the first can be left empty but its comma can't be dropped.
int32_t CheckParameterCount(const ParameterDescriptor* d, int32_t count) {
  int32_t total = 0;
  int32_t mandatory = 0;
  for (int32_t j = 0; j < 4 && d[j].Kind != kParamNone; ++j) {
    ++total;
    if (!(d[j].Flags & 1)) mandatory = j + 1;
  }
  if (count < mandatory) return 109;
  // A list without brackets such as "1,2,3" counts as three parameters, so a surplus is accepted
  // when the last descriptor is a list.
  if (count > total && ListParameterIndex(d) < 0) return 108;
  return 0;
}

// --- tokenising -----------------------------------------------------------------

int32_t ParseParameters(const ParameterDescriptor* d, const char* section, int32_t length, ScpiParameter* params) {
  // Clears the slots first, so parameters left out don't show values of an earlier command.
  for (int32_t j = 0; j < 4; ++j) params[j] = ScpiParameter{};
  const int32_t listIndex = ListParameterIndex(d);
  int32_t pos = 0;
  // Runs once per described parameter even when the text is used up. The token is then empty, and
  // the parser decides between a default and an error.
  for (int32_t j = 0; j < 4 && d[j].Kind != kParamNone; ++j) {
    while (pos < length && IsBlank(section[pos])) ++pos;
    const int32_t start = pos;
    int32_t end = pos;  // token end (exclusive)
    int32_t err = 0;
    int32_t depth = 0;
    while (pos < length) {
      char c = section[pos];
      // Jumps over a quoted part so that commas and brackets in it don't end the token. A doubled
      // quote looks like two quoted parts in a row and needs no extra handling. A missing closing
      // quote gives 101.
      if (c == '"' || c == '\'') {
        int32_t k = pos + 1;
        while (k < length && section[k] != c) ++k;
        if (k >= length) {
          err = 101;
          break;
        }
        pos = k + 1;
        continue;
      }
      // Skips a whole bracketed group, nested ones included, so "(1,2)" stays one token. Brackets
      // inside quotes don't count; text ending before the group closes gives 102.
      if (c == '(') {
        depth = 1;
        int32_t k = pos + 1;
        TQuoteState q;
        while (k < length && depth > 0) {
          char e = section[k];
          if (!q.Step(e)) {
            if (e == '(') ++depth;
            else if (e == ')') --depth;
          }
          ++k;
        }
        if (depth > 0) {
          err = 102;
          break;
        }
        pos = k;
        continue;
      }
      if (c == ')') {
        err = 102;
        break;
      }
      if (c == ',') break;
      ++pos;
    }
    // Broken quotes or brackets are reported even for an optional parameter, because this return
    // comes before the optional case below.
    if (err) return err;
    end = pos;
    if (pos < length && section[pos] == ',') ++pos;  // consumed
    while (end > start && IsBlank(section[end - 1])) --end;
    const char* tok = section + start;
    const int32_t len = end - start;
    ScpiParameter& p = params[j];
    switch (d[j].Kind) {
      case kParamNumeric: err = ParseNumericWithUnit(tok, len, d[j].Numeric, p); break;
      case kParamBoolean: err = ParseBoolean(tok, len, d[j].BooleanFlags, p); break;
      case kParamChoice: err = ParseCharacterData(tok, len, d[j].Choice, p); break;
      case kParamString:
      case kParamExpression: err = ParseStringParameter(tok, len, d[j].Kind, p); break;
      case kParamList:
        // "()" is too short for this branch and ends in 104 on either of the others.
        if (len > 2 && tok[0] == '(' && tok[len - 1] == ')') {
          err = ParseNumericList(tok + 1, len - 2, d[j].List, p);
        } else if (j == listIndex) {
          // A list without brackets reaches beyond its first comma: for "1,2,3" the token is "1",
          // but the list parser gets the rest of the section. It is the last parameter, so nothing
          // is taken from another one.
          int32_t restEnd = length;
          while (restEnd > start && IsBlank(section[restEnd - 1])) --restEnd;
          err = ParseNumericList(tok, restEnd - start, d[j].List, p);
          pos = length;
        } else {
          err = 104;
        }
        break;
      default: err = 104; break;
    }
    if (err) {
      // A default comes first: a boolean or choice that has one returns 0 for an empty token and
      // doesn't get here. Otherwise an empty optional parameter is left as a cleared record.
      if (len == 0 && (d[j].Flags & 1)) {
        p = ScpiParameter{};
        continue;
      }
      return err;
    }
  }
  // Text after the last described parameter isn't looked at here; reporting a surplus is up to
  // CheckParameterCount.
  return 0;
}

// --- numbers ------------------------------------------------------------------------

int32_t ParseNumber(const char* s, int32_t length, TScpiNumber& number, int32_t* consumed) {
  // mant is held in 64 bits so that one more digit can be tried and compared with the 32-bit limit
  // before it is accepted.
  int32_t i = 0;
  while (i < length && IsBlank(s[i])) ++i;
  uint64_t mant = 0;
  int64_t exponent = 0;
  bool negative = false;
  if (i < length && s[i] == '#') {
    // Radix integer: #B, #Q, #H.
    if (i + 1 >= length) return 104;
    char r = Lower(s[i + 1]);
    int base = r == 'b' ? 2 : r == 'q' ? 8 : r == 'h' ? 16 : 0;
    if (!base) return 104;
    i += 2;
    int32_t digits = 0;
    bool overflow = false;
    while (i < length) {
      char c = Lower(s[i]);
      // 99 lies above each base, so a character that is no digit ends the number just like a digit
      // too large for the base, such as 2 after #B.
      int v = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      if (v >= base) break;
      mant = mant * static_cast<uint64_t>(base) + static_cast<uint64_t>(v);
      // Clamping keeps a long digit string from wrapping the 64-bit value, while the loop still
      // consumes the digits. The result is 106.
      if (mant > 0xFFFFFFFFull) {
        overflow = true;
        mant = 0xFFFFFFFFull;
      }
      ++digits;
      ++i;
    }
    if (!digits) return 104;
    if (overflow) return 106;
  } else {
    if (i < length && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      ++i;
    }
    int32_t digits = 0;
    int64_t dropped = 0;  // integer digits that no longer fit
    int64_t kept = 0;     // fraction digits kept
    while (i < length && IsDigit(s[i])) {
      uint64_t next = mant * 10 + static_cast<uint64_t>(s[i] - '0');
      if (next > 0xFFFFFFFFull)
        ++dropped;
      else
        mant = next;
      ++digits;
      ++i;
    }
    if (i < length && s[i] == '.') {
      ++i;
      bool full = false;
      while (i < length && IsDigit(s[i])) {
        // Once a fraction digit no longer fits, the later ones are skipped too. Accepting one of
        // them would put it at the wrong decimal place.
        if (!full) {
          uint64_t next = mant * 10 + static_cast<uint64_t>(s[i] - '0');
          if (next > 0xFFFFFFFFull)
            full = true;
          else {
            mant = next;
            ++kept;
          }
        }
        ++digits;
        ++i;
      }
    }
    // Digits on both sides of the point were counted together, so ".5" and "5." are numbers and a
    // lone "." is not.
    if (!digits) return 104;
    // Optional exponent, possibly after blanks.
    int32_t j = i;
    while (j < length && IsBlank(s[j])) ++j;
    int64_t written = 0;
    // i moves on only if an exponent is found, so otherwise the text after the mantissa is left
    // for the unit suffix. An E without digits gives 104.
    if (j < length && Lower(s[j]) == 'e') {
      ++j;
      bool eneg = false;
      if (j < length && (s[j] == '+' || s[j] == '-')) {
        eneg = s[j] == '-';
        ++j;
      }
      int32_t edigits = 0;
      bool overflow = false;
      while (j < length && IsDigit(s[j])) {
        written = written * 10 + (s[j] - '0');
        // The clamp keeps the next multiplication far inside 64 bits however many digits follow.
        if (written > 2147483647) {
          overflow = true;
          written = 2147483648LL;
        }
        ++edigits;
        ++j;
      }
      if (!edigits) return 104;
      if (overflow) return 106;
      if (eneg) written = -written;
      i = j;
    }
    // "12.5e3" has mantissa 125, one kept fraction digit and a written exponent of 3, which gives
    // 125 with exponent 2, or 12500.
    exponent = written - kept + dropped;
  }
  // Zero is handled apart: "0E99" is a valid 0 and not an overflow, and the loop below would never
  // end with a mantissa of 0.
  if (mant == 0) {
    exponent = 0;
  } else {
    // Moving trailing zeros into the exponent gives each value one form. WalkList relies on it:
    // 2.0 becomes mantissa 2 with exponent 0, so a negative exponent means a real fraction.
    while (mant % 10 == 0) {
      mant /= 10;
      ++exponent;
    }
  }
  // The limit applies after the zeros were moved, so 10E43 counts as exponent 44 and gives 106.
  // Values too small for the range become 0 without an error.
  if (exponent > 43) return 106;
  if (exponent < -43) {
    mant = 0;
    exponent = 0;
  }
  while (i < length && IsBlank(s[i])) ++i;
  number.Mantissa = static_cast<uint32_t>(mant);
  number.Exponent = static_cast<int32_t>(exponent);
  number.Negative = negative;
  if (consumed) *consumed = i;
  return 0;
}

// Compares without regard to case and skips blanks, even between letters, so "m hz" is read as
// MHZ.
int32_t ParseUnitSuffix(const char* s, int32_t length, const TNumericSpec& spec, uint32_t& kind, int32_t& power) {
  for (const TSuffix& u : kSuffixes) {
    const char* t = u.Text;
    int32_t i = 0;
    for (;;) {
      while (i < length && IsBlank(s[i])) ++i;
      if (!*t || i >= length) break;
      if (Lower(s[i]) != Lower(*t)) break;
      ++i;
      ++t;
    }
    // Both the table text and the input must be used up: "M" doesn't match "MHZ", nor "MHZX".
    if (*t || i < length) continue;
    // Written even when the unit turns out not to be allowed, because the caller checks the range
    // with this power before it reports 107.
    kind = u.Kind;
    power = u.Power;
    if (u.Kind == spec.DefaultKind || (spec.FurtherKinds & (1u << u.Kind))) return 0;
    return 107;
  }
  return 107;
}

int32_t ParseNumericWithUnit(const char* s, int32_t length, const TNumericSpec& spec, ScpiParameter& p) {
  TScpiNumber n;
  int32_t used = 0;
  int32_t err = ParseNumber(s, length, n, &used);
  if (err) return err;
  uint32_t kind = spec.DefaultKind;
  int32_t power = spec.DefaultExponent;
  int32_t suffixErr = 0;
  if (used < length) {
    // A written suffix replaces the default exponent along with the default unit. With hertz and a
    // default exponent of 6, "5" means 5 MHz but "5 KHZ" means 5 kHz.
    power = 0;
    suffixErr = ParseUnitSuffix(s + used, length - used, spec, kind, power);
  }
  int32_t e = n.Exponent + power;
  // Checked before the suffix error, so a number that is out of range and has a wrong unit reports
  // 106.
  if (n.Mantissa != 0 && e >= 44) return 106;
  if (suffixErr) return suffixErr;
  if (e < -43 || n.Mantissa == 0) {
    n.Mantissa = 0;
    e = 0;
  }
  n.Exponent = e;
  StoreNumber(n, kind, p);
  return 0;
}

int32_t ParseBoolean(const char* s, int32_t length, uint8_t flags, ScpiParameter& p) {
  if (length == 0) {
    // Bit 0 of flags allows an empty value and bit 1 says what it then stands for.
    if (!(flags & 1)) return 104;
    p.Kind = kParamBoolean;
    p.Boolean = (flags & 2) ? 1 : 0;
    return 0;
  }
  if (length == 2 && Lower(s[0]) == 'o' && Lower(s[1]) == 'n') {
    p.Kind = kParamBoolean;
    p.Boolean = 1;
    return 0;
  }
  if (length == 3 && Lower(s[0]) == 'o' && Lower(s[1]) == 'f' && Lower(s[2]) == 'f') {
    p.Kind = kParamBoolean;
    p.Boolean = 0;
    return 0;
  }
  TScpiNumber n;
  int32_t used = 0;
  int32_t err = ParseNumber(s, length, n, &used);
  if (err) return err;
  // ParseNumber has already consumed trailing blanks, so anything left, such as a unit, is an
  // error.
  if (used != length) return 104;
  // Rounded half away from zero; true when the result is not 0.
  double v = std::fabs(ScaleNumber(n.Mantissa, n.Exponent, false));
  p.Kind = kParamBoolean;
  // 0.4 rounds to 0 and is false, 0.5 rounds to 1 and is true. The sign was dropped above, so -1
  // is true as well.
  p.Boolean = std::round(v) != 0.0 ? 1 : 0;
  return 0;
}

int32_t ParseCharacterData(const char* s, int32_t length, const TChoiceSpec& spec, ScpiParameter& p) {
  if (length == 0) {
    // 255 marks a choice without a default, which makes an empty parameter an error.
    if (spec.DefaultIndex == 255) return 110;
    p.Kind = kParamChoice;
    p.ChoiceIndex = spec.DefaultIndex;
    p.Alternatives = spec.Alternatives;
    return 0;
  }
  std::string_view alts = spec.Alternatives;
  int32_t index = 0;
  size_t from = 0;
  // Alternatives are tried from the left and the first match wins. After the last one, from is one
  // past the size, which ends the loop.
  while (from <= alts.size()) {
    size_t bar = alts.find('|', from);
    if (bar == std::string_view::npos) bar = alts.size();
    uint32_t suffixes[3] = {0, 0, 0};
    int32_t count = 0;
    if (MatchPattern(alts.substr(from, bar - from), nullptr, 0, s, length, true, suffixes, count) == 0) {
      p.Kind = kParamChoice;
      p.ChoiceIndex = static_cast<uint8_t>(index);
      // The alternatives are kept beside the index because GetNumericOrMinMax needs the matched
      // text. It is a view, so the descriptor's text must stay alive.
      p.Alternatives = alts;
      return 0;
    }
    ++index;
    from = bar + 1;
  }
  int32_t err = 104;
  // A text matching no alternative may still be of a second kind, as with a stimulus that takes a
  // number or MINimum. The record then carries that kind, so getters must check it.
  switch (spec.FallbackKind) {
    case kParamNumeric: err = ParseNumericWithUnit(s, length, spec.Fallback, p); break;
    case kParamBoolean: err = ParseBoolean(s, length, 0, p); break;
    case kParamString:
    case kParamExpression: err = ParseStringParameter(s, length, spec.FallbackKind, p); break;
    case kParamList:
      err = (length > 2 && s[0] == '(' && s[length - 1] == ')') ? ParseNumericList(s + 1, length - 2, TListSpec{3, 0, 0}, p)
                                                                : 104;
      break;
    default: return 104;
  }
  if (err == 0) return 0;
  return err < 110 ? err : 110;
}

int32_t ParseStringParameter(const char* s, int32_t length, uint32_t kind, ScpiParameter& p) {
  // An expression is stored unchecked, and Quote 0 keeps QuotedText from folding doubled quotes in
  // it.
  if (kind == kParamExpression) {
    p.Kind = kParamExpression;
    p.Text = s;
    p.Length = length;
    p.Quote = 0;
    return 0;
  }
  if (length == 0 || (s[0] != '"' && s[0] != '\'')) return 104;
  const char q = s[0];
  int32_t i = 1;
  for (;;) {
    if (i >= length) return 101;
    if (s[i] == q) {
      // A doubled quote stands for one quote character inside the string. Both stay in the stored
      // text; QuotedText folds them later.
      if (i + 1 < length && s[i + 1] == q) {
        i += 2;
        continue;
      }
      break;
    }
    ++i;
  }
  if (i + 1 != length) return 104;  // something after the closing quote
  p.Kind = kParamString;
  p.Text = s + 1;
  // i is at the closing quote, so for "ab" in quotes i is 3 and the length 2.
  p.Length = i - 1;
  p.Quote = q;
  return 0;
}

namespace {

// Walks a list: items separated by ",", an item one number or two joined
// by ":". Calls item(index, range, first, second) per item; stops at the
// first malformed part with 104. 103 for values breaking the list rules.
template <class F>
int32_t WalkList(const char* s, int32_t length, const TListSpec& spec, F&& item) {
  int32_t i = 0;
  int32_t index = 0;
  // A broken rule is remembered instead of returned, so that malformed text later in the list
  // still takes precedence with 104.
  int32_t ruleError = 0;
  auto checkValue = [&](const TScpiNumber& n) {
    // Bit 0 of Flags allows fractions, bit 1 negative numbers, and bit 2 demands whole numbers
    // from Min to Max.
    if (!(spec.Flags & 1) && n.Exponent < 0 && n.Mantissa != 0) ruleError = 103;
    if (!(spec.Flags & 2) && n.Negative && n.Mantissa != 0) ruleError = 103;
    if (spec.Flags & 4) {
      double v = ScaleNumber(n.Mantissa, n.Exponent, n.Negative);
      if (v != std::floor(v) || v < spec.Min || v > spec.Max) ruleError = 103;
    }
  };
  for (;;) {
    TScpiNumber a, b;
    int32_t used = 0;
    if (ParseNumber(s + i, length - i, a, &used)) return 104;
    i += used;
    checkValue(a);
    bool range = false;
    if (i < length && s[i] == ':') {
      ++i;
      if (ParseNumber(s + i, length - i, b, &used)) return 104;
      i += used;
      checkValue(b);
      range = true;
      if (i < length && s[i] == ':') return 104;  // two ":" without "," between
    }
    // A callback returning false ends the walk early, and the rest of the list isn't checked.
    if (!item(index, range, a, b)) return ruleError;
    ++index;
    if (i >= length) break;
    if (s[i] != ',') return 104;
    ++i;
    if (i >= length) return 104;  // separator at the end
  }
  return ruleError;
}

}  // namespace

int32_t ParseNumericList(const char* s, int32_t length, const TListSpec& spec, ScpiParameter& p) {
  // A list of one character is accepted when that character is a number.
  if (length < 1) return 104;
  // This pass only validates; the numbers aren't stored but parsed again from the text when a
  // getter asks for them.
  int32_t err = WalkList(s, length, spec, [](int32_t, bool, const TScpiNumber&, const TScpiNumber&) { return true; });
  if (err) return err;
  p.Kind = kParamList;
  p.Text = s;
  p.Length = length;
  p.Quote = 0;
  return 0;
}

// --- getters --------------------------------------------------------------------

int32_t GetReal(const ScpiParameter& p, double& value) {
  if (p.Kind != kParamNumeric) return 104;
  value = ScaleNumber(p.Mantissa, SignedExponent(p), p.Sign & 1);
  return 0;
}

int32_t GetMagnitude(const ScpiParameter& p, uint32_t& value) {
  if (p.Kind != kParamNumeric) return 104;
  uint32_t v = p.Mantissa;
  int32_t e = SignedExponent(p);
  for (int32_t i = 0; i < e; ++i) {
    // 429496729 is the largest value that can be multiplied by 10 within 32 bits. Dividing for a
    // negative exponent cuts the fraction: 19 with exponent -1 gives 1.
    if (v > 429496729u) return 106;
    v *= 10;
  }
  for (int32_t i = 0; i < -e; ++i) v /= 10;
  value = v;
  return 0;
}

int32_t GetUnsigned(const ScpiParameter& p, uint32_t& value) { return GetMagnitude(p, value); }

int32_t GetInteger(const ScpiParameter& p, int32_t& value) {
  uint32_t m = 0;
  int32_t err = GetMagnitude(p, m);
  if (err) return err;
  // The limit applies to the magnitude before the sign, so the range is symmetric and -2147483648
  // gives 106.
  if (m > 2147483647u) return 106;
  value = (p.Sign & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
  return 0;
}

int32_t GetUnitKind(const ScpiParameter& p, uint32_t& kind) {
  if (p.Kind != kParamNumeric) return 104;
  kind = p.Unit;
  return 0;
}

int32_t GetChoiceIndex(const ScpiParameter& p, int32_t& index) {
  if (p.Kind != kParamChoice) return 104;
  index = p.ChoiceIndex;
  return 0;
}

int32_t GetBoolean(const ScpiParameter& p, bool& value) {
  if (p.Kind != kParamBoolean) return 104;
  value = p.Boolean != 0;
  return 0;
}

// The text isn't zero-terminated and still holds doubled quotes; quote tells which character they
// are, or 0 for expressions and lists.
int32_t GetText(const ScpiParameter& p, const char*& text, int32_t& length, char& quote) {
  if (p.Kind != kParamString && p.Kind != kParamExpression && p.Kind != kParamList) return 104;
  text = p.Text;
  length = p.Length;
  quote = p.Quote;
  return 0;
}

namespace {

// The characters between the quotes, each doubled quote made single unless
// keepDoubled.
std::string QuotedText(const ScpiParameter& p, bool keepDoubled) {
  std::string out;
  if (!p.Text || p.Length <= 0) return out;
  out.reserve(static_cast<size_t>(p.Length));
  for (int32_t i = 0; i < p.Length; ++i) {
    out.push_back(p.Text[i]);
    // Skips the second quote of a pair: a""b becomes a"b.
    if (!keepDoubled && p.Quote && p.Text[i] == p.Quote && i + 1 < p.Length && p.Text[i + 1] == p.Quote) ++i;
  }
  return out;
}

bool IsTextKind(const ScpiParameter& p) { return p.Kind == kParamString || p.Kind == kParamExpression; }

}  // namespace

int32_t GetFitText(const ScpiParameter& p, std::string& text, bool keepDoubledQuotes) {
  if (!IsTextKind(p)) return 104;
  text = FitText(QuotedText(p, keepDoubledQuotes));
  return 0;
}

int32_t GetFileName(const ScpiParameter& p, std::string& name, std::string& why) {
  if (!IsTextKind(p)) return 104;
  std::string given = QuotedText(p, false);
  // A name holding a line end is refused. name is emptied, so no earlier name stays in it, and why
  // is set on this path only.
  if (HoldsLineEnd(given)) {
    why = FileNameLineEndMessage(given);
    name.clear();
    return kFileNameLineEndError;
  }
  name = std::move(given);
  return 0;
}

void GetParamKind(const ScpiParameter& p, uint32_t& kind, uint8_t& signBits) {
  kind = p.Kind;
  signBits = p.Kind == kParamNumeric ? p.Sign : 0;
}

int32_t GetListItem(const ScpiParameter& p, int32_t index, TListItem& item) {
  if (p.Kind != kParamList) return 104;
  bool found = false;
  TListItem result;
  int32_t err = WalkList(p.Text, p.Length, TListSpec{3, 0, 0},
                         [&](int32_t i, bool range, const TScpiNumber& a, const TScpiNumber& b) {
                           // Items count from 0. The walk stops once the wanted one is copied, and
                           // Second is 0 unless the item is a range.
                           if (i != index) return true;
                           found = true;
                           result.Range = range;
                           result.First = ScaleNumber(a.Mantissa, a.Exponent, a.Negative);
                           result.Second = range ? ScaleNumber(b.Mantissa, b.Exponent, b.Negative) : 0.0;
                           return false;
                         });
  if (found) {
    item = result;
    return 0;
  }
  if (err) return 104;
  // The list is well formed but has no item at that index; the caller's item stays unchanged.
  return 177;
}

int32_t GetListValues(const ScpiParameter& p, std::vector<double>& values) {
  values.clear();
  if (p.Kind != kParamList) return 0;
  WalkList(p.Text, p.Length, TListSpec{3, 0, 0}, [&](int32_t, bool range, const TScpiNumber& a, const TScpiNumber&) {
    // A range ends the collection, and the values before it are kept: "1,2,3:5,7" returns 2. The
    // result is a count here, not an error number, and is 0 for a parameter that isn't a list.
    if (range) return false;
    values.push_back(ScaleNumber(a.Mantissa, a.Exponent, a.Negative));
    return true;
  });
  return static_cast<int32_t>(values.size());
}

int32_t GetNumericOrMinMax(const ScpiParameter& p, double& value) {
  if (p.Kind == kParamChoice) {
    // The matched alternative decides, whatever its position.
    std::string_view alts = p.Alternatives;
    size_t from = 0;
    for (int32_t i = 0; i < p.ChoiceIndex && from != std::string_view::npos; ++i) {
      from = alts.find('|', from);
      if (from != std::string_view::npos) ++from;
    }
    // Three letters are enough to tell them apart. For "MINimum|MAXimum" and index 1, from is 8
    // and alt is "MAX".
    std::string_view alt = from == std::string_view::npos ? std::string_view{} : alts.substr(from, 3);
    if (alt == "MIN") {
      // A finite number beyond practical limits stands for the minimum, and its positive twin for
      // the maximum.
      value = -1e100;
      return 0;
    }
    if (alt == "MAX") {
      value = 1e100;
      return 0;
    }
    return 104;
  }
  double x = 0.0;
  int32_t err = GetReal(p, x);
  if (err) return err;
  // Powers are brought to dBm: 1 W gives 30. Zero or negative watts have no logarithm and count as
  // the minimum. Other units pass unchanged, so the caller has to look at p.Unit itself.
  if (p.Unit == kUnitW)
    x = x <= 0.0 ? -1e100 : 10.0 * std::log10(1000.0 * x);
  else if (p.Unit == kUnitDBW)
    x = x + 30.0;
  value = x;
  return 0;
}
