#pragma once
// S-parameter data set of a one-port or two-port network over frequency.
//
// A data set is read from a Touchstone file (.s1p / .s2p) or filled from
// lists the caller holds, and is then interpolated at any frequency:
// magnitude and phase apart between the two neighbouring points, and
// extrapolated from the first or last pair outside the stored range.
//
// Frequencies are stored in MHz; the fill operations take Hz. The value that
// stands for missing data is 1e-8 + 0j.
//
// Reading is strict: the option line must be exactly "# <unit> S <format>
// R <impedance>" (six tokens), values are never renormalised, and a data line
// holding anything that is not a plain decimal number stops the load with an
// EConvertError, leaving the data set empty.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Complex.h"
#include "core/ConvertError.h"

// Longest data or option line (without a trailing "!" comment) a Touchstone
// file may hold; longer lines stop the load with an EConvertError.
inline constexpr std::size_t kMaxDataLineLength = 639;

// The value returned for data that are missing.
inline constexpr TComplex kMissingData{1e-8, 0.0};

class TFixtParam {
 public:
  TFixtParam() = default;
  ~TFixtParam() = default;
  TFixtParam(const TFixtParam& other);
  TFixtParam& operator=(const TFixtParam& other);
  TFixtParam(TFixtParam&&) noexcept = default;
  TFixtParam& operator=(TFixtParam&&) noexcept = default;

  // Frequencies in MHz, in the order read or given. Read these lists freely;
  // change them through Clear, SetOnePortData, SetTwoPortData, LoadS1P and
  // LoadS2P. Code that edits Freq itself calls FrequenciesChanged afterwards
  // (interpolation stays correct without it after a change of size, only
  // slower; an element changed in place without it may pick a wrong pair).
  std::vector<double> Freq;
  std::vector<TComplex> S11;
  std::vector<TComplex> S21;
  std::vector<TComplex> S12;
  std::vector<TComplex> S22;
  bool TwoPort = false;

  // Number of usable points: the count of Freq when the data lists agree with
  // it (two-port: all four lists; one-port: S11, else S22), else 0. A set of
  // fewer than two frequencies cannot be interpolated and also gives 0.
  int GetPointCount() const;

  // Read a Touchstone file (name completed by CompleteFixtureFileName). True
  // when at least two points were stored. False, with an empty set, for a
  // missing, unreadable or empty file or an option line that is not accepted
  // (a single stored point stays in the set); why, when given, then says
  // what kept the file from loading (for a file of too few points, the first
  // line whose count of numbers is not that of a point of this kind). A
  // data line with a piece that is not a number, a line that is too long,
  // or a frequency below the one before it (Touchstone frequencies
  // increase; a repeated one is a frequency measured twice, and both
  // points are kept) empties the set and throws EConvertError naming the
  // file and line.
  bool LoadS1P(const std::string& fileName, std::string* why = nullptr);
  bool LoadS2P(const std::string& fileName, std::string* why = nullptr);

  // Empties Freq and the four lists and releases their storage; TwoPort stays.
  void Clear();

  // One-port fill: freqHz in Hz, values for S11 (port2 false) or S22 (port2
  // true). The other port's reflection list is kept. Stores nothing unless
  // there are at least 2 frequencies and as many values. TwoPort = false.
  void SetOnePortData(const std::vector<double>& freqHz, const std::vector<TComplex>& values, bool port2);
  // Two-port fill; stores nothing unless all four lists hold as many values as
  // there are frequencies (at least 2). TwoPort = true in any case.
  void SetTwoPortData(const std::vector<double>& freqHz, const std::vector<TComplex>& s11,
                      const std::vector<TComplex>& s21, const std::vector<TComplex>& s12,
                      const std::vector<TComplex>& s22);

  // All four S-parameters at freqMHz. Fewer than 2 frequencies: all four are
  // 1e-8 + 0j. A one-port set gives S21 = S12 = S22 = 0 + 0j. A list holding
  // a different number of values than Freq gives 1e-8 + 0j for that list.
  void Interpolate(double freqMHz, TComplex& s11, TComplex& s21, TComplex& s12, TComplex& s22) const;
  // S22 when port2 is set and S22 holds data, else S11, at freqMHz.
  TComplex InterpolateReflection(double freqMHz, bool port2) const;

  // Tells the set that Freq was edited outside the fill operations.
  void FrequenciesChanged();

 private:
  // Left and right neighbour of x; n = Freq.size() >= 2.
  void FindPair(double x, std::size_t& j, std::size_t& i) const;
  bool FrequenciesAscending() const;
  TComplex InterpolateList(const std::vector<TComplex>& list, double x, std::size_t j, std::size_t i) const;
  bool Load(const std::string& fileName, bool twoPort, std::string* why);

  // Whether Freq ascends (taken by the fill operations), valid while Freq's
  // storage and size are those it was taken for. Interpolation only reads it,
  // so a set may be interpolated from several threads at once.
  const double* orderData_ = nullptr;
  std::size_t orderSize_ = 0;
  bool ascending_ = false;
};

// How the loaders read the data lines of a file: cut into at most
// MaxBlocks runs of whole lines (0: four per processor, at most 32) of at
// least MinBlockBytes each, read at the same time on worker threads and
// joined in file order; such a file is itself read in chunks of
// ReadChunkBytes on those threads. The result, the error and its line
// number are the same however a file is cut; the options only change the
// speed.
struct TTouchstoneReadOptions {
  unsigned MaxBlocks = 0;
  std::size_t MinBlockBytes = 64 * 1024;
  std::size_t ReadChunkBytes = 256 * 1024;
};
void SetTouchstoneReadOptions(const TTouchstoneReadOptions& options);
TTouchstoneReadOptions GetTouchstoneReadOptions();

// Straight line between a and b in the complex plane when either counts as
// zero, else magnitude and phase interpolated apart (phase the short way
// round; a half turn goes the way its sign gives). t is not limited to 0..1.
TComplex InterpolateComplex(const TComplex& a, const TComplex& b, double t);

// Lines of a text held in memory.
class TTextLineReader {
 public:
  explicit TTextLineReader(std::string_view text);
  bool Eof() const { return pos_ >= text_.size(); }
  // The next raw line without its line feed (and a carriage return before it).
  std::string_view NextLine();
  // 1-based number of the line NextLine returned last.
  std::size_t LineNumber() const { return line_; }
  // Offset in the text of the next line.
  std::size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
};

// The next data line: blanks and control characters trimmed from both ends,
// blank lines and lines starting with "!" skipped. False at end of text.
bool ReadDataLine(TTextLineReader& in, std::string_view& line);
bool ReadDataLine(TTextLineReader& in, std::string& line);

// The number in a text: blanks trimmed, '.' and ',' both taken as the decimal
// point, optional sign and exponent; the nearest double. Throws EConvertError
// for anything else (also "nan", "inf", hexadecimal and values too large for
// a double; values too small for one give 0).
double ParseFloat(std::string_view text);
// Empties values, then appends every number of the text; pieces are separated
// by blanks, tabs and the characters ! : ; | and ". Throws EConvertError for a
// piece that is not a number (values before it stay appended).
void ParseFloatList(std::string_view text, std::vector<double>& values);

// The name under which a data-set file is looked for: ".s2p" added when the
// name has no extension, and a name without folder put in the FixtureSim
// folder.
std::string CompleteFixtureFileName(const std::string& fileName);
// GetDataFolder() + "FixtureSim/".
std::string GetFixtureSimFolder();
// The program folder with its trailing '/'.
std::string GetDataFolder();
// Appends ext (with its dot) when the name has a file-name part without an
// extension; a name ending in a dot counts as having one. Returns the name.
std::string& SetDefaultExtension(std::string& fileName, const std::string& ext);
