#pragma once
// Unit tables and value formatting.
//
// Values shown to the user carry a unit chosen by their size: 1.5e9 Hz is
// shown as "1.5 GHz", 1.5e-10 s as "150 ps". TUnits holds the fourteen unit
// tables the choices are made from; the free routines print a value to a
// number of significant digits or by a numeric pattern, followed by a unit
// name. All texts use '.' as the decimal point, whatever the locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One unit of a table: its size in the table's base unit (the unit whose
// factor is 1) and its display name (at most 7 characters).
struct TMeasureUnit {
  double factor = 0.0;
  std::string name;  // UTF-8
};

// The units of one table, ordered from the largest factor to the smallest.
class TMeasureUnits {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  std::size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  const TMeasureUnit& operator[](int i) const { return FItems[static_cast<std::size_t>(i)]; }
  const TMeasureUnit& Items(int i) const { return FItems[static_cast<std::size_t>(i)]; }
  std::vector<TMeasureUnit>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TMeasureUnit>::const_iterator end() const { return FItems.end(); }

  // Appends a unit; a name longer than 7 characters is cut to 7.
  void Add(double factor, const std::string& name);
  void Clear() { FItems.clear(); }

 private:
  std::vector<TMeasureUnit> FItems;
};

// The unit tables (one instance, the global Units). The tables are filled
// when the module is created and do not change until it is destroyed.
class TUnits {
 public:
  TUnits();
  ~TUnits();
  TUnits(const TUnits&) = delete;
  TUnits& operator=(const TUnits&) = delete;

  // Fills the fourteen tables with their translated names.
  void DataModuleCreate();
  // Empties the fourteen tables.
  void DataModuleDestroy();

  // value (in the table's base unit) with the unit that suits its size:
  // the first unit whose factor the magnitude reaches (equal within 1e-12
  // counts), else the last unit. digits 0 prints the quotient with the
  // pattern "###0.######" followed by a blank and the unit's name (the
  // blank also for an empty name); other digits give
  // FormatValueWithUnit(digits, name, quotient).
  std::string FormatValue(double value, const TMeasureUnits& table, int digits) const;

  TMeasureUnits FrequencyUnits;        // GHz MHz kHz Hz
  TMeasureUnits TimeUnits;             // s ms us ns ps
  TMeasureUnits MetreUnits;            // m cm mm
  TMeasureUnits FeetUnits;             // mi ft in
  TMeasureUnits DecibelUnits;          // dB
  TMeasureUnits DecibelPerMetreUnits;  // dB/m
  TMeasureUnits NoUnits;               // one unit without a name
  TMeasureUnits DbmUnits;              // dBm
  TMeasureUnits MilliwattUnits;        // mW
  TMeasureUnits InductanceUnits;       // H mH uH nH pH
  TMeasureUnits CapacitanceUnits;      // F mF uF nF pF
  TMeasureUnits ResistanceUnits;       // MOhm kOhm Ohm
  TMeasureUnits ConductanceUnits;      // kS S mS
  TMeasureUnits DegreeUnits;           // the degree sign
};

// The single instance, created by the application after the cable list and
// before the display properties.
extern TUnits* Units;

// value rounded to digits significant digits (halves towards plus
// infinity); 0 when |value| <= 1e-12.
double RoundToSignificant(int digits, double value);

// value rounded to digits significant digits, printed with "% .9lf" (a
// blank before a value that is not negative) and cut to its first
// digits + 2 characters, but never inside the integer digits and without a
// separator left last (" 123", not " 123."); a value that shows as zero
// has a blank for its sign (" 0.0000", not "-0.0000"); then a blank
// and the unit when the unit is not empty. (3, "GHz", 12.345) gives
// " 12.3 GHz", (3, "GHz", 999.7) gives " 1000 GHz".
std::string FormatValueWithUnit(int digits, std::string_view unit, double value);
// What FormatValueWithUnit shows for what no measurement gives: "no data"
// for a value that is no number (without a unit), the infinity sign with
// its sign and the unit for an infinite one.
std::string NoValueText();
std::string InfiniteValueText(bool negative, std::string_view unit);

// The real part as FormatValueWithUnit prints it, then " - j" for a
// negative imaginary part or " + j" otherwise (also for a negative one
// that shows as zero), then the magnitude of the imaginary part printed
// with "%.9lf" and cut to digits + 1 characters (never inside its integer
// digits, and without a separator left last), then a blank and the unit
// when the unit is not empty. (3, "Ohm", 12.345, -0.5) gives " 12.3 - j0.50 Ohm".
// A value with a part that is no number reads "no data", one with an
// infinite part the infinity sign and the unit, without an imaginary part.
std::string FormatComplexWithUnit(int digits, std::string_view unit, double re, double im);
// The same text in its two parts, the real part and the imaginary part
// with its sign ("- j0.50 Ohm"): the text is the two joined by a blank.
struct TComplexParts {
  std::string Real, Imaginary;
};
TComplexParts FormatComplexPartsWithUnit(int digits, std::string_view unit, double re, double im);

// value printed by the numeric pattern format (see FormatFloat), then a
// blank and the unit when the unit is not empty.
std::string FormatFloatWithUnit(std::string_view format, std::string_view unit, double value);
