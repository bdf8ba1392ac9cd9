/*
 * Computes what simulated analyzers read, as complex numbers at a frequency. Terminations and
 * two-ports give the reflection or S-parameters of the device, TSimErrorModel::At gives an
 * analyzer's error terms, and the SimRaw functions combine the two into raw readings. S-parameters
 * travel as S11, S21, S12, S22 throughout, the order in which a two-port Touchstone record lists
 * them. A Touchstone table must be filled by Load or Parse before it has anything to give.
 */
#include "platform/usbsim/SimDut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

namespace ovra::usbsim {

namespace {

constexpr double kPi = 3.14159265358979323846;

TComplex Phase(double fMHz, double delayNs) { return CPolar(1.0, -2.0 * kPi * fMHz * 1e6 * delayNs * 1e-9); }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

// Principal square root.
TComplex CSqrt(TComplex z) {
  const double m = CAbs(z);
  if (m == 0.0) return {0.0, 0.0};
  const double re = std::sqrt((m + z.re) / 2.0);
  // Rounding can make m - re slightly negative, so it is held at 0. The sign of im follows z: 2i
  // gives 1 + i and -2i gives 1 - i.
  double im = std::sqrt(std::max(0.0, (m - z.re) / 2.0));
  if (z.im < 0) im = -im;
  return {re, im};
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::shared_ptr<const ISimOnePort> SimOpen() { return std::make_shared<TSimFixedLoad>(TComplex(1.0, 0.0)); }
std::shared_ptr<const ISimOnePort> SimShort() { return std::make_shared<TSimFixedLoad>(TComplex(-1.0, 0.0)); }
std::shared_ptr<const ISimOnePort> SimLoad() { return std::make_shared<TSimFixedLoad>(TComplex(0.0, 0.0)); }

TComplex TSimRlc::Impedance(double fMHz) const {
  const double w = 2.0 * kPi * fMHz * 1e6;
  if (!parallel_) {
    TComplex z(r_, w * l_);
    if (c_ > 0.0 && w > 0.0) z -= TComplex(0.0, 1.0 / (w * c_));
    return z;
  }
  TComplex y(0.0, w * c_);
  if (r_ > 0.0) y += TComplex(1.0 / r_, 0.0);
  if (l_ > 0.0) {
    if (w <= 0.0) return {0.0, 0.0};  // an inductor shorts DC
    y -= TComplex(0.0, 1.0 / (w * l_));
  }
  // No admittance at all is an open circuit; Reflection recognises this huge value and returns 1
  // instead of dividing with it.
  if (CAbs(y) == 0.0) return {1e300, 0.0};
  return TComplex(1.0, 0.0) / y;
}

TComplex TSimRlc::Reflection(double fMHz) const {
  const TComplex z = Impedance(fMHz);
  if (z.re >= 1e299) return {1.0, 0.0};
  return (z - TComplex(z0_, 0.0)) / (z + TComplex(z0_, 0.0));
}

std::array<TComplex, 4> TSimThru::S(double fMHz) const {
  // delay_ is in seconds and Phase takes nanoseconds. The sign of the loss is ignored: 3 and -3 dB
  // both give about 0.708.
  const TComplex t = Phase(fMHz, delay_ * 1e9) * FromDb(-std::fabs(lossDb_));
  return {TComplex(0.0, 0.0), t, t, TComplex(0.0, 0.0)};
}

bool TSimTouchstone::Load(const std::string& fileName, std::string& why) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    why = "cannot open " + fileName;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string ext = Lower(fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : "");
  return Parse(ss.str(), ext == ".s2p" ? 2 : 1, why);
}

bool TSimTouchstone::Parse(const std::string& text, int ports, std::string& why) {
  ports_ = ports == 2 ? 2 : 1;
  freqMHz_.clear();
  data_.clear();
  double unit = 1e3;  // to MHz; Touchstone's default unit is GHz
  std::string format = "ma";
  double z0 = 50.0;
  std::vector<double> numbers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t bang = line.find('!');
    if (bang != std::string::npos) line.erase(bang);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first[0] == '#') {
      std::string w = first.size() > 1 ? first.substr(1) : "";
      std::vector<std::string> opts;
      if (!w.empty()) opts.push_back(Lower(w));
      while (words >> w) opts.push_back(Lower(w));
      for (size_t i = 0; i < opts.size(); ++i) {
        const std::string& o = opts[i];
        if (o == "hz") unit = 1e-6;
        else if (o == "khz") unit = 1e-3;
        else if (o == "mhz") unit = 1.0;
        else if (o == "ghz") unit = 1e3;
        else if (o == "ri" || o == "ma" || o == "db") format = o;
        else if (o == "r" && i + 1 < opts.size()) z0 = std::strtod(opts[++i].c_str(), nullptr);
        else if (o != "s") {
          why = "unsupported option " + o;
          return false;
        }
      }
      continue;
    }
    // The test above took the first word, so the whole line is read again for its numbers. They
    // are gathered across lines, so a record may be split over several.
    words.clear();
    words.str(line);
    std::string tok;
    while (words >> tok) {
      char* end = nullptr;
      const double v = std::strtod(tok.c_str(), &end);
      if (end == tok.c_str() || *end != '\0' || !std::isfinite(v)) {
        why = "not a number: " + tok;
        return false;
      }
      numbers.push_back(v);
    }
  }
  (void)z0;
  // A record is a frequency and one pair of numbers per parameter: 1 + 2 x 4 = 9 for a two-port, 1
  // + 2 = 3 for a one-port.
  const size_t per = ports_ == 2 ? 9 : 3;
  if (numbers.empty() || numbers.size() % per != 0) {
    why = "incomplete data";
    return false;
  }
  auto value = [&](double a, double b) -> TComplex {
    if (format == "ri") return {a, b};
    const double mag = format == "db" ? FromDb(a) : a;
    return CPolar(mag, b * kPi / 180.0);
  };
  for (size_t at = 0; at < numbers.size(); at += per) {
    const double f = numbers[at] * unit;
    // S searches the table by bisection, so the order must not fall; equal neighbours are let
    // through.
    if (!freqMHz_.empty() && f < freqMHz_.back()) {
      why = "frequencies decrease";
      return false;
    }
    std::array<TComplex, 4> s{};
    // per / 2 rounds down to the number of pairs: 9 gives 4 and 3 gives 1. A one-port leaves the
    // other entries as initialised.
    for (size_t k = 0; k < per / 2; ++k) s[k] = value(numbers[at + 1 + 2 * k], numbers[at + 2 + 2 * k]);
    freqMHz_.push_back(f);
    data_.push_back(s);
  }
  return true;
}

std::array<TComplex, 4> TSimTouchstone::S(double fMHz) const {
  if (freqMHz_.empty()) return {};
  if (fMHz <= freqMHz_.front()) return data_.front();
  if (fMHz >= freqMHz_.back()) return data_.back();
  // The frequency lies strictly inside the range here, so hi is at least 1 and within the table.
  // With 100 and 200 MHz, 150 gives hi = 1 and t = 0.5.
  const size_t hi = static_cast<size_t>(std::upper_bound(freqMHz_.begin(), freqMHz_.end(), fMHz) - freqMHz_.begin());
  const size_t lo = hi - 1;
  const double span = freqMHz_[hi] - freqMHz_[lo];
  const double t = span > 0.0 ? (fMHz - freqMHz_[lo]) / span : 0.0;
  std::array<TComplex, 4> out;
  for (size_t k = 0; k < 4; ++k) out[k] = data_[lo][k] + (data_[hi][k] - data_[lo][k]) * t;
  return out;
}

TSimErrorModel TSimErrorModel::Variant(int variant) {
  TSimErrorModel m;
  // Variants repeat after 17: 17 gives the same terms as 0.
  const double v = static_cast<double>(variant % 17);
  m.DirectivityDb -= 0.7 * v;
  m.SourceMatchDb -= 0.3 * v;
  m.TrackingDb -= 0.05 * v;
  m.DelayNs += 0.07 * v;
  m.MatchDelayNs += 0.03 * v;
  m.ReferenceLevel *= 1.0 + 0.02 * v;
  m.ReferenceDelayNs += 0.11 * v;
  return m;
}

TSimErrorModel::Terms TSimErrorModel::At(double fMHz) const {
  Terms t;
  const double ghz = fMHz * 1e-3;
  // A gentle ripple keeps the terms from being plain delays.
  const double ripple = 1.0 + 0.15 * std::sin(ghz * 2.3);
  t.Directivity = Phase(fMHz, DirectivityDelayNs) * (FromDb(DirectivityDb) * ripple);
  // The ripple is mirrored, so the source match falls where the directivity rises: 0.85 against
  // 1.15.
  t.SourceMatch = Phase(fMHz, MatchDelayNs) * (FromDb(SourceMatchDb) * (2.0 - ripple));
  t.Tracking = Phase(fMHz, DelayNs) * FromDb(TrackingDb + TrackingSlopeDbPerGHz * ghz);
  // Equal halves, so that Forward times Reverse gives the tracking again.
  t.Forward = CSqrt(t.Tracking);
  t.Reverse = t.Forward;
  t.Incident = Phase(fMHz, ReferenceDelayNs) * (ReferenceLevel * (1.0 - 0.02 * ghz / (1.0 + ghz)));
  return t;
}

TSimErrorModel::Terms TSimErrorModel::At(double fMHz, bool lowPower) const {
  Terms t = At(fMHz);
  if (!lowPower) return t;
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  t.Directivity = t.Directivity * CPolar(1.12, 6.0 * kDeg);
  t.SourceMatch = t.SourceMatch * CPolar(0.95, -4.0 * kDeg);
  const TComplex track = CPolar(0.985, 1.5 * kDeg);
  t.Tracking = t.Tracking * track;
  // The root of the factor on each half keeps their product equal to the changed tracking.
  t.Forward = t.Forward * CSqrt(track);
  t.Reverse = t.Forward;
  return t;
}

TComplex SimRawReflection(const TSimErrorModel::Terms& t, TComplex gamma) {
  return t.Directivity + t.Tracking * gamma / (TComplex(1.0, 0.0) - t.SourceMatch * gamma);
}

TComplex SimRawTransmission(const TSimErrorModel::Terms& src, const TSimErrorModel::Terms& rcv,
                            const std::array<TComplex, 4>& s) {
  const TComplex one(1.0, 0.0);
  const TComplex e11 = src.SourceMatch, e22 = rcv.SourceMatch;
  // With a matched line S11 and S22 are 0 and only the round trip 1 - e11 e22 S21 S12 remains.
  const TComplex den = (one - e11 * s[0]) * (one - e22 * s[3]) - e11 * e22 * s[1] * s[2];
  return src.Forward * rcv.Reverse * s[1] / den;
}

TComplex SimInputReflection(const std::array<TComplex, 4>& s, TComplex load) {
  return s[0] + s[1] * s[2] * load / (TComplex(1.0, 0.0) - s[3] * load);
}

uint64_t TSimNoise::Next() {
  // A zero state would stay zero for ever; Seed never stores one.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

// The added half keeps the result above 0, which Normal needs for its logarithm.
double TSimNoise::Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1p-53; }

double TSimNoise::Normal() {
  // Two draws go into one deviate, so each call moves the sequence on by two.
  const double u = Uniform(), v = Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

}  // namespace ovra::usbsim
