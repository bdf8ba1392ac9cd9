#include "core/UnitsDM.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/LanguageDM.h"
#include "core/NoData.h"
#include "core/NumberFormat.h"

TUnits* Units = nullptr;

namespace {

// The decimal separator of every text the program shows.
constexpr char kDecimalSeparator = '.';

// The longest unit name, in UTF-16 code units as the names were held.
constexpr int kMaxUnitNameLength = 7;

std::string CutUnitName(const std::string& name) {
  int units = 0;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    size_t len = 1;
    int width = 1;
    if (c >= 0xF0) {
      len = 4;
      width = 2;  // a surrogate pair
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    if (units + width > kMaxUnitNameLength) break;
    units += width;
    i = std::min(name.size(), i + len);
  }
  return name.substr(0, i);
}

std::string Tr(const char* text) { return TLangModule::Translate(std::string(text)); }

double Pow10(int k) {
  static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (k >= 0 && k <= 22) return exact[k];
  return std::pow(10.0, k);
}

// Replaces '.' and then ',' by the decimal separator.
void UseDecimalSeparator(std::string& text) {
  for (char& c : text)
    if (c == '.' || c == ',') c = kDecimalSeparator;
}

// The first count characters of a printed number, but never fewer than its
// integer digits (with the sign): cutting inside them would change the
// number's size ("12300" must not become "1230"). A number never ends in
// its decimal separator: a cut just after it drops it (" 150", not
// " 150.").
std::string CutNumber(const std::string& text, int count) {
  const size_t point = text.find(kDecimalSeparator);
  const size_t integerEnd = point == std::string::npos ? text.size() : point;
  size_t keep = std::min(std::max(static_cast<size_t>(std::max(count, 0)), integerEnd), text.size());
  if (point != std::string::npos && keep == point + 1) keep = point;
  return text.substr(0, keep);
}

// Whether a printed number shows no digit but zeros ("-0.0000").
bool ShowsZero(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Steps 2 to 4 of the significant-digit print: "% .9lf" (or "%.9lf") of
// the rounded value, separators, cut. A value that shows as zero shows
// without a minus sign: its sign's place is a blank (" 0.0000", never
// "-0.0000"), or nothing where the format gives none.
std::string PrintRounded(const char* format, double rounded, int keep) {
  std::string text = FormatPrintf(format, rounded);
  UseDecimalSeparator(text);
  text = CutNumber(text, keep);
  if (!text.empty() && text.front() == '-' && ShowsZero(text)) {
    if (format[1] == ' ')
      text.front() = ' ';
    else
      text.erase(0, 1);
  }
  return text;
}

}  // namespace

void TMeasureUnits::Add(double factor, const std::string& name) {
  FItems.push_back(TMeasureUnit{factor, CutUnitName(name)});
}

TUnits::TUnits() { DataModuleCreate(); }

TUnits::~TUnits() { DataModuleDestroy(); }

void TUnits::DataModuleCreate() {
  DataModuleDestroy();

  FrequencyUnits.Add(1e9, Tr("GHz"));
  FrequencyUnits.Add(1e6, Tr("MHz"));
  FrequencyUnits.Add(1000, Tr("kHz"));
  FrequencyUnits.Add(1, Tr("Hz"));

  TimeUnits.Add(1, Tr("s"));
  TimeUnits.Add(0.001, Tr("ms"));
  TimeUnits.Add(1e-6, Tr("us"));
  TimeUnits.Add(1e-9, Tr("ns"));
  TimeUnits.Add(1e-12, Tr("ps"));

  MetreUnits.Add(1, Tr("m"));
  MetreUnits.Add(0.01, Tr("cm"));
  MetreUnits.Add(0.001, Tr("mm"));

  // The inch is held as the nine-decimal 0.083333333, not 1/12.
  FeetUnits.Add(5280, Tr("mi"));
  FeetUnits.Add(1, Tr("ft"));
  FeetUnits.Add(0.083333333, Tr("in"));

  DecibelUnits.Add(1, Tr("dB"));
  DecibelPerMetreUnits.Add(1, Tr("dB/m"));
  NoUnits.Add(1, std::string());
  DbmUnits.Add(1, Tr("dBm"));
  MilliwattUnits.Add(1, Tr("mW"));

  InductanceUnits.Add(1, Tr("H"));
  InductanceUnits.Add(0.001, Tr("mH"));
  InductanceUnits.Add(1e-6, Tr("uH"));
  InductanceUnits.Add(1e-9, Tr("nH"));
  InductanceUnits.Add(1e-12, Tr("pH"));

  CapacitanceUnits.Add(1, Tr("F"));
  CapacitanceUnits.Add(0.001, Tr("mF"));
  CapacitanceUnits.Add(1e-6, Tr("uF"));
  CapacitanceUnits.Add(1e-9, Tr("nF"));
  CapacitanceUnits.Add(1e-12, Tr("pF"));

  ResistanceUnits.Add(1e6, Tr("MOhm"));
  ResistanceUnits.Add(1000, Tr("kOhm"));
  ResistanceUnits.Add(1, Tr("Ohm"));

  ConductanceUnits.Add(1000, Tr("kS"));
  ConductanceUnits.Add(1, Tr("S"));
  ConductanceUnits.Add(0.001, Tr("mS"));

  DegreeUnits.Add(1, Tr("\xC2\xB0"));  // the degree sign
}

void TUnits::DataModuleDestroy() {
  for (TMeasureUnits* t : {&FrequencyUnits, &TimeUnits, &MetreUnits, &FeetUnits, &DecibelUnits,
                           &DecibelPerMetreUnits, &NoUnits, &DbmUnits, &MilliwattUnits, &InductanceUnits,
                           &CapacitanceUnits, &ResistanceUnits, &ConductanceUnits, &DegreeUnits})
    t->Clear();
}

std::string TUnits::FormatValue(double value, const TMeasureUnits& table, int digits) const {
  std::string name;
  double quotient = value;
  if (!table.empty()) {
    // The tables run from the largest factor down: the first unit the
    // magnitude reaches wins, else the smallest one. A value that is no
    // finite number takes the table's base unit.
    int chosen = table.Count() - 1;
    if (!IsFinite(value)) {
      for (int i = 0; i < table.Count(); ++i)
        if (table[i].factor == 1.0) chosen = i;
      return FormatValueWithUnit(digits == 0 ? 6 : digits, table[chosen].name, value);
    }
    for (int i = 0; i < table.Count(); ++i) {
      const double q = std::fabs(value / table[i].factor);
      if (q > 1.0 || std::fabs(q - 1.0) <= 1e-12) {
        chosen = i;
        break;
      }
    }
    name = table[chosen].name;
    quotient = value / table[chosen].factor;
  }
  if (digits == 0) {
    std::string text = FormatFloat("###0.######", quotient);
    UseDecimalSeparator(text);
    return text + " " + name;
  }
  return FormatValueWithUnit(digits, name, quotient);
}

double RoundToSignificant(int digits, double value) {
  if (std::fabs(value) <= 1e-12) return 0.0;
  if (!IsFinite(value)) return value;
  const int e = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const int k = e - digits + 1;
  if (k > 308) return 0.0;     // rounding far above the value's own digits
  if (k < -300) return value;  // more digits than a double holds
  if (k >= 0) {
    const double s = Pow10(k);
    return std::floor(value / s + 0.5) * s;
  }
  // Dividing by the exact power of ten keeps results such as 0.00123 the
  // nearest double instead of a multiple of an inexact 1e-5.
  const double p = Pow10(-k);
  return std::floor(value * p + 0.5) / p;
}

std::string NoValueText() { return TLangModule::Translate("no data"); }

std::string InfiniteValueText(bool negative, std::string_view unit) {
  std::string text = negative ? "-\xE2\x88\x9E" : " \xE2\x88\x9E";  // the sign's place kept, as for numbers
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

std::string FormatValueWithUnit(int digits, std::string_view unit, double value) {
  if (IsNoData(value)) return NoValueText();
  if (IsInfinite(value)) return InfiniteValueText(value < 0.0, unit);
  std::string text = PrintRounded("% .9lf", RoundToSignificant(digits, value), digits + 2);
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

std::string FormatComplexWithUnit(int digits, std::string_view unit, double re, double im) {
  const TComplexParts parts = FormatComplexPartsWithUnit(digits, unit, re, im);
  return parts.Imaginary.empty() ? parts.Real : parts.Real + " " + parts.Imaginary;
}

TComplexParts FormatComplexPartsWithUnit(int digits, std::string_view unit, double re, double im) {
  // A value with a part that is no number is no value; one with an infinite
  // part has an infinite magnitude, whatever its parts say.
  if (IsNoData(re) || IsNoData(im)) return TComplexParts{NoValueText(), {}};
  if (IsInfinite(re) || IsInfinite(im)) return TComplexParts{InfiniteValueText(false, unit), {}};
  std::string real = PrintRounded("% .9lf", RoundToSignificant(digits, re), digits + 2);
  // The imaginary part is rounded with its sign (halves go up) and then
  // printed without it; NaN counts as not negative, and so does a part
  // that shows as zero (" + j0.0000", never " - j0.0000").
  const double rounded = RoundToSignificant(digits, im);
  std::string imag = PrintRounded("%.9lf", im < 0.0 ? 0.0 - rounded : rounded, digits + 1);
  const bool negative = im < 0.0 && !ShowsZero(imag);
  if (!unit.empty()) {
    imag += ' ';
    imag += unit;
  }
  return TComplexParts{std::move(real), (negative ? "- j" : "+ j") + imag};
}

std::string FormatFloatWithUnit(std::string_view format, std::string_view unit, double value) {
  std::string text = FormatFloat(format, value);
  UseDecimalSeparator(text);
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}
