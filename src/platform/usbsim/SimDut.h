#pragma once
// What the simulated analyzers measure: the device under test at each
// port, the analyzer's own raw error terms and its incident (reference)
// wave. All frequencies are in MHz.
//
// A port ends in a one-port (open, short, load, an RLC circuit, a
// one-port Touchstone file) or in one side of a two-port that joins two
// analyzers (a thru line, a two-port Touchstone file). The raw reading of
// an analyzer is the device seen through its error box:
//   reflection   m = e00 + e10e01 G / (1 - e11 G)
//   transmission t = e10(src) e01(rcv) S21 / ((1 - e11 S11)(1 - e22 S22)
//                    - e11 e22 S21 S12)
// with e11 the source match of the driving analyzer and e22 that of the
// receiving one (which terminates the two-port).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Complex.h"

namespace ovra::usbsim {

// A one-port termination.
class ISimOnePort {
 public:
  virtual ~ISimOnePort() = default;
  virtual TComplex Reflection(double fMHz) const = 0;
};

// A two-port: S11, S21, S12, S22 at a frequency (port 1 first).
class ISimTwoPort {
 public:
  virtual ~ISimTwoPort() = default;
  virtual std::array<TComplex, 4> S(double fMHz) const = 0;
};

// A constant reflection (open 1, short -1, load 0, or any value).
class TSimFixedLoad : public ISimOnePort {
 public:
  explicit TSimFixedLoad(TComplex gamma) : gamma_(gamma) {}
  TComplex Reflection(double) const override { return gamma_; }

 private:
  TComplex gamma_;
};
std::shared_ptr<const ISimOnePort> SimOpen();
std::shared_ptr<const ISimOnePort> SimShort();
std::shared_ptr<const ISimOnePort> SimLoad();

// R, L and C in series or in parallel against the port's impedance. A
// zero value leaves its element out (series C = 0: no capacitor; parallel
// R = 0 or L = 0: no such branch).
class TSimRlc : public ISimOnePort {
 public:
  TSimRlc(double ohms, double henries, double farads, bool parallel, double z0 = 50.0)
      : r_(ohms), l_(henries), c_(farads), parallel_(parallel), z0_(z0) {}
  TComplex Reflection(double fMHz) const override;
  TComplex Impedance(double fMHz) const;

 private:
  double r_, l_, c_;
  bool parallel_;
  double z0_;
};

// A matched line: S21 = S12 = loss x exp(-j 2 pi f delay), S11 = S22 = 0.
class TSimThru : public ISimTwoPort {
 public:
  TSimThru(double delaySeconds, double lossDb) : delay_(delaySeconds), lossDb_(lossDb) {}
  std::array<TComplex, 4> S(double fMHz) const override;

 private:
  double delay_, lossDb_;
};

// An S-parameter table read from a Touchstone file (.s1p or .s2p),
// interpolated linearly in real and imaginary parts and held at its end
// values outside its range. Serves as a one-port (S11) and a two-port.
class TSimTouchstone : public ISimOnePort, public ISimTwoPort {
 public:
  // Reads a file; false with a reason when it cannot be used.
  bool Load(const std::string& fileName, std::string& why);
  // Parses the text of a file; ports is 1 or 2.
  bool Parse(const std::string& text, int ports, std::string& why);
  TComplex Reflection(double fMHz) const override { return S(fMHz)[0]; }
  std::array<TComplex, 4> S(double fMHz) const override;
  size_t Count() const { return freqMHz_.size(); }
  int Ports() const { return ports_; }

 private:
  int ports_ = 1;
  std::vector<double> freqMHz_;
  std::vector<std::array<TComplex, 4>> data_;
};

// The fixed raw error terms of one analyzer and its incident wave, smooth
// functions of frequency. The defaults are plausible for a reflectometer;
// variant gives every analyzer of a rig slightly different terms.
struct TSimErrorModel {
  double DirectivityDb = -32.0;   // |e00|
  double SourceMatchDb = -20.0;   // |e11|
  double TrackingDb = -1.5;       // |e10 e01| at low frequencies
  double TrackingSlopeDbPerGHz = -0.4;
  double DelayNs = 0.8;           // phase of the tracking (e10 e01)
  double DirectivityDelayNs = 0.15;
  double MatchDelayNs = 0.45;
  double ReferenceLevel = 0.25;   // |incident wave reading|
  double ReferenceDelayNs = 2.1;

  static TSimErrorModel Variant(int variant);

  struct Terms {
    TComplex Directivity;  // e00
    TComplex SourceMatch;  // e11
    TComplex Tracking;     // e10 e01
    TComplex Forward;      // e10 (square root of the tracking)
    TComplex Reverse;      // e01
    TComplex Incident;     // the reference reading
  };
  Terms At(double fMHz) const;
  // The terms at low output power: the bridge sees a smaller wave, so
  // directivity, source match and tracking move slightly (the factory
  // calibrates both states).
  Terms At(double fMHz, bool lowPower) const;
};

// Reflection through an error box.
TComplex SimRawReflection(const TSimErrorModel::Terms& t, TComplex gamma);
// The raw transmission from a driving analyzer (terms src) through the
// two-port s (port 1 at the source) into a receiving analyzer (terms rcv),
// relative to the source's incident wave.
TComplex SimRawTransmission(const TSimErrorModel::Terms& src, const TSimErrorModel::Terms& rcv,
                            const std::array<TComplex, 4>& s);
// The input reflection of port 1 of a two-port whose port 2 ends in load.
TComplex SimInputReflection(const std::array<TComplex, 4>& s, TComplex load);

// A small seeded generator (xorshift64*) with normal deviates, the same on
// every platform.
class TSimNoise {
 public:
  explicit TSimNoise(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed) { state_ = seed ? seed * 0x9E3779B97F4A7C15ull : 0x9E3779B97F4A7C15ull; }
  uint64_t Next();
  double Uniform();  // (0, 1)
  double Normal();

 private:
  uint64_t state_ = 1;
};

}  // namespace ovra::usbsim
