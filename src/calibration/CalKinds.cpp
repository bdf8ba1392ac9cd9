// Calibration kinds and the error-term computation.
//
// ComputeCorrection works in three phases:
//   1. bookkeeping: the kinds of every pair the requested kind touches are
//      settled, and the two-port pairs that rest on a port whose one-port
//      calibration is replaced are removed (demotion);
//   2. every touched pair gets a new correction object whose terms are
//      computed point by point (and the MATH pairs are derived from two full
//      two-port calibrations that share a port); the actual values of the
//      kit's standards are evaluated for the whole frequency list at once,
//      bit for bit what the solution routines would ask the kit for at each
//      point;
//   3. the standard sweeps of the touched pairs are released, the user
//      correction is switched on and averaging restarts.
// A kind whose standards are incomplete ends as kind 0 with neutral terms;
// nothing is reported and nothing raised. A degenerate standard gives NaN
// terms at its point (the solution routines never trap). Callers that
// would rather keep the calibration in force ask MissingStandards first and
// refuse with MissingStandardsMessage: the remote SAVE and the Calibration
// dialog's Apply.
//
// ComputeCorrectionFromTerms takes the same three phases with the error
// terms a remote program wrote in place of the standards: it runs only
// when every term the kind needs is there, so every kind it settles is set;
// phase 2 copies the terms, and phase 3 releases them instead of the
// standards.
#include <algorithm>
#include <cstddef>
#include <string>

#include "calibration/CalSolutions.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKit.h"
#include "calkit/CalStdModels.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "core/ComplexMatrix.h"
#include "core/FixtParam.h"
#include "engine/ScannerUnit.h"

namespace {

// The MATH derivation divides by the common port's reflection tracking only
// above this magnitude.
constexpr double kMathGuard = 1e-18;

const TComplex kOne{1.0, 0.0};

// The reflection standards of the weighted fit in the fit's row order, with
// the kit slot that carries each one's actual values.
struct TFitStandard {
  int32_t Standard;
  int KitSlot;
};
constexpr TFitStandard kFitOrder[] = {
    {kStdShort, kSlotShort}, {kStdOpen, kSlotOpen}, {kStdOpen2, kSlotOpen2},
    {kStdLoad, kSlotLoad},   {kStdLoad2, kSlotLoad2},
};
constexpr int kFitMax = 5;

// The data set a fit row interpolates, or null when the kit has no such
// slot or its data cannot be interpolated for that port (fewer than two
// points, or a list that does not match the frequencies).
const TFixtParam* FitData(const TCalKit* kit, int slot, bool secondPort) {
  if (!kit) return nullptr;
  const TCalStd* standard = kit->Std(slot);
  if (!standard) return nullptr;
  const TFixtParam& d = standard->Data();
  if (d.Freq.size() < 2) return nullptr;
  const std::vector<TComplex>& list = (secondPort && !d.S22.empty()) ? d.S22 : d.S11;
  return list.size() == d.Freq.size() ? &d : nullptr;
}

// The matrices of the weighted least-squares fit, made once per pair.
class TFitMatrices {
 public:
  explicit TFitMatrices(int w)
      : W_(w),
        A(AllocMatrix(w, 3)),
        AH(AllocMatrix(3, w)),
        W(AllocMatrix(w, w)),
        B(AllocMatrix(w, 1)),
        P(AllocMatrix(3, w)),
        Q(AllocMatrix(3, 3)),
        R(AllocMatrix(3, 3)),
        S(AllocMatrix(3, 1)),
        X(AllocMatrix(3, 1)) {}
  ~TFitMatrices() {
    for (TComplexMatrix m : {A, AH, W, B, P, Q, R, S, X}) FreeMatrix(m);
  }
  TFitMatrices(const TFitMatrices&) = delete;
  TFitMatrices& operator=(const TFitMatrices&) = delete;

  // x = (Aᴴ W A)⁻¹ Aᴴ W b from the rows and b set by the caller; the
  // diagonal weights are computed here.
  void Solve() {
    for (int k = 0; k < W_; ++k) {
      double sum = 0.0;
      for (int l = 0; l < W_; ++l) sum += CAbs(B[k][0] - B[l][0]);
      const double mag = CAbs(B[k][0]);
      W[k][k] = TComplex{sum / (0.001 * (mag * mag) + 0.001), 0.0};
    }
    ConjugateTransposeMatrix(A, W_, 3, AH);
    MultiplyMatrix(AH, 3, W_, W, W_, P);
    MultiplyMatrix(P, 3, W_, A, 3, Q);
    InvertMatrix(Q, 3, R);
    MultiplyMatrix(P, 3, W_, B, 1, S);
    MultiplyMatrix(R, 3, 3, S, 1, X);
  }

  const int W_;
  TComplexMatrix A, AH, W, B, P, Q, R, S, X;
};

}  // namespace

// ---------------------------------------------------------------------------
// Phase 2 helpers: the terms of one correction object.

namespace {

// Everything of the store the term computations read, for one call, and
// the actual values of the kit's standards at every calibration frequency,
// evaluated for the whole list the first time a computation asks for them
// with a flag and kept for the rest of the call.
struct TKindContext {
  TCalibr& C;
  const std::vector<double>& F;
  const size_t N;

  const TSxData& Sweep(int32_t k, int32_t i, int32_t j) const { return C.StdData[k][i][j]; }

  // The values with the port flag, one per calibration frequency. A kit
  // without data-based standards gives the same values with either flag.
  const TKitModelValues* Standards(bool secondPort) const {
    std::vector<TKitModelValues>& v = Values[secondPort];
    if (v.size() != N) {
      const std::vector<TKitModelValues>& other = Values[!secondPort];
      if (other.size() == N && !ReadsPortData()) return other.data();
      v.resize(N);
      StandardValues(secondPort, F.data(), N, v.data());
    }
    return v.data();
  }
  // Whether a standard of the selected kit is data-based, so that the
  // values depend on the port flag.
  static bool ReadsPortData() {
    const TCalKit* kit = SelectedCalKit();
    if (!kit) return false;
    for (int slot = kSlotShort; slot <= kSlotThru; ++slot)
      if (const TCalStd* s = kit->Std(slot); s && s->IsDataBased()) return true;
    return false;
  }
  mutable std::vector<TKitModelValues> Values[2];
  // The correction object of a pair when it has a point per calibration
  // frequency; null otherwise.
  TCalRange* OnGrid(int32_t i, int32_t j) const {
    TCalRange* r = C.CalRange[i][j].get();
    return r && r->Points.Count() == N ? r : nullptr;
  }
  // The pair's correction object, made with the pair's current kind when it
  // has none.
  TCalRange* Ensure(int32_t i, int32_t j) const {
    if (TCalRange* r = C.CalRange[i][j].get()) return r;
    return C.NewCorrection(i, j, C.CalType[i][j]);
  }
};

// Full one-port terms of port p from all its reflection standards by
// weighted least squares.
void FitOnePort(const TKindContext& x, TCalRange& range, int32_t p, bool secondPort) {
  const TCalKit* kit = SelectedCalKit();
  const TSxData* sweeps[kFitMax];
  const TFixtParam* data[kFitMax];
  int w = 0;
  for (const TFitStandard& fs : kFitOrder) {
    if (!x.C.IsStandardValid(fs.Standard, p, p)) continue;
    const TFixtParam* d = FitData(kit, fs.KitSlot, secondPort);
    if (!d) continue;
    sweeps[w] = &x.Sweep(fs.Standard, p, p);
    data[w] = d;
    ++w;
  }
  if (w < 4) return;  // every point keeps 1 + 0j, 0, 0
  TFitMatrices m(w);
  const size_t n = std::min(x.N, range.Points.Count());
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < w; ++k) {
      const TComplex mk = (*sweeps[k])[i];
      const TComplex a = data[k]->InterpolateReflection(x.F[i], secondPort);
      m.A[k][0] = kOne;
      m.A[k][1] = mk * a;
      m.A[k][2] = -a;
      m.B[k][0] = mk;
    }
    m.Solve();
    TCalPoint& pt = range.Points[i];
    pt.Term2 = m.X[0][0];
    pt.Term3 = m.X[1][0];
    pt.Term1 = m.X[0][0] * m.X[1][0] - m.X[2][0];
  }
}

// The terms of one-port pair [p][p] by its kind.
void FillOnePort(const TKindContext& x, int32_t p, bool secondPort) {
  TCalRange* range = x.Ensure(p, p);
  const size_t n = std::min(x.N, range->Points.Count());
  const int32_t kind = x.C.CalType[p][p];
  const TSxData& mS = x.Sweep(kStdShort, p, p);
  const TSxData& mO = x.Sweep(kStdOpen, p, p);
  const TSxData& mL = x.Sweep(kStdLoad, p, p);
  const bool load = x.C.IsStandardValid(kStdLoad, p, p);
  switch (kind) {
    case kCalRespOpen:
    case kCalRespShort: {
      const bool open = kind == kCalRespOpen;
      const TSxData& m = open ? mO : mS;
      const TKitModelValues* g = x.Standards(false);
      for (size_t i = 0; i < n; ++i) {
        TComplex t1, t2;
        if (open)
          SolveOpenResponse(g[i], m[i], t1);
        else
          SolveShortResponse(g[i], m[i], t1);
        if (load) {
          if (open)
            SolveOpenLoad(g[i], mL[i], m[i], t1, t2);
          else
            SolveShortLoad(g[i], mL[i], m[i], t1, t2);
        }
        range->Points[i].Term1 = t1;
        range->Points[i].Term2 = t2;
      }
      break;
    }
    case kCalShortOpen: {
      const TKitModelValues* g = x.Standards(false);
      for (size_t i = 0; i < n; ++i) {
        TCalPoint& pt = range->Points[i];
        SolveShortOpen(g[i], mO[i], mS[i], pt.Term1, pt.Term3);
        pt.Term2 = TComplex{};
      }
      break;
    }
    case kCalSOLT1: {
      if (x.C.UseModuleStandards) {
        FitOnePort(x, *range, p, secondPort);
        break;
      }
      const TKitModelValues* g = x.Standards(secondPort);
      for (size_t i = 0; i < n; ++i) {
        TCalPoint& pt = range->Points[i];
        SolveOnePort(g[i], mL[i], mO[i], mS[i], pt.Term1, pt.Term2, pt.Term3);
      }
      break;
    }
    default:
      break;
  }
}

// The terms of two-port pair [r][s] by its kind; the source port's one-port
// terms come from [s][s].
void FillTwoPort(const TKindContext& x, int32_t r, int32_t s) {
  TCalRange* range = x.Ensure(r, s);
  const int32_t kind = x.C.CalType[r][s];
  if (kind != kCalRespThru && kind != kCalF1ST && kind != kCalF2ST) return;
  const size_t n = std::min(x.N, range->Points.Count());
  const TSxData& mT = x.Sweep(kStdThru, r, s);
  if (kind == kCalRespThru) {
    const TKitModelValues* g = x.Standards(false);
    for (size_t i = 0; i < n; ++i) {
      TCalPoint& pt = range->Points[i];
      SolveThruResponse(g[i], mT[i], pt.Term1);
      pt.Term2 = TComplex{};
      pt.Term3 = TComplex{};
    }
    return;
  }
  const TCalRange* source = x.OnGrid(s, s);
  if (!source) return;
  const TSxData& mR = x.Sweep(kStdThruMatch, r, s);
  // F1ST reads the thru's forward transmission, F2ST the thru with its
  // ports exchanged when the source is the higher port.
  const TKitModelValues* g = x.Standards(kind == kCalF2ST && r < s);
  for (size_t i = 0; i < n; ++i) {
    const TCalPoint& sp = source->Points[i];
    TCalPoint& pt = range->Points[i];
    if (kind == kCalF1ST) {
      SolveEnhancedResponse(g[i], sp.Term3, sp.Term2, sp.Term1, mT[i], mR[i], pt.Term1);
      pt.Term2 = TComplex{};
    } else {
      SolveTwoPortThru(g[i], mR[i], mT[i], TComplex{}, sp.Term1, sp.Term3, sp.Term2, pt.Term1, pt.Term2);
    }
    pt.Term3 = TComplex{};
  }
}

// The terms of pair [i][j] by its kind, copied from the terms written for
// it on the range's points: a one-port pair takes ER, ED, ES (a response
// kind ER, and ED where written), a two-port pair ET, EL (F2ST) and EX
// where written.
void FillFromTerms(const TKindContext& x, const TMultyRange& grid, int32_t i, int32_t j) {
  TCalRange* range = x.Ensure(i, j);
  const int32_t kind = x.C.CalType[i][j];
  const size_t n = std::min(x.N, range->Points.Count());
  auto values = [&](TErrorTermName t) -> const TSxData* {
    return x.C.IsErrorTermValid(t, i, j, grid) ? &x.C.WrittenErrorTerm(t, i, j)->Values : nullptr;
  };
  const TSxData *t1 = nullptr, *t2 = nullptr, *t3 = nullptr;
  switch (kind) {
    case kCalRespOpen:
    case kCalRespShort:
      t1 = values(TErrorTermName::ER);
      t2 = values(TErrorTermName::ED);
      break;
    case kCalSOLT1:
      t1 = values(TErrorTermName::ER);
      t2 = values(TErrorTermName::ED);
      t3 = values(TErrorTermName::ES);
      break;
    case kCalRespThru:
    case kCalF1ST:
    case kCalF2ST:
      t1 = values(TErrorTermName::ET);
      if (kind == kCalF2ST) t2 = values(TErrorTermName::EL);
      t3 = values(TErrorTermName::EX);
      break;
    default: return;
  }
  for (size_t p = 0; p < n; ++p) {
    TCalPoint& pt = range->Points[p];
    pt.Term1 = t1 ? (*t1)[p] : kOne;
    pt.Term2 = t2 ? (*t2)[p] : TComplex{};
    pt.Term3 = t3 ? (*t3)[p] : TComplex{};
  }
}

// A MATH pair [a][b] through the common port c:
//   T1 = [c][b].T1 [a][c].T1 / [c][c].T1 (only while |[c][c].T1| > 1e-18;
//        a point that fails repeats the point before, 1 + 0j at the first),
//   T2 = [a][c].T2, T3 = 0.
// Neutral terms when one of the three objects is missing.
void DeriveMathPair(const TKindContext& x, int32_t a, int32_t b, int32_t c) {
  x.C.DeleteCorrection(a, b);
  TCalRange* range = x.C.NewCorrection(a, b, kCalMATH);
  x.C.CalType[a][b] = kCalMATH;
  const TCalRange* cb = x.OnGrid(c, b);
  const TCalRange* ac = x.OnGrid(a, c);
  const TCalRange* cc = x.OnGrid(c, c);
  if (!cb || !ac || !cc) return;
  TComplex last = kOne;
  for (size_t i = 0; i < x.N; ++i) {
    const TComplex& rc = cc->Points[i].Term1;
    if (CAbs(rc) > kMathGuard) last = cb->Points[i].Term1 * ac->Points[i].Term1 / rc;
    TCalPoint& pt = range->Points[i];
    pt.Term1 = last;
    pt.Term2 = ac->Points[i].Term2;
    pt.Term3 = TComplex{};
  }
}

// Full two-port terms of every further pair that can be reached from the
// F2ST pairs [r][s] and [s][r] through a port p that holds F2ST with s or r.
void DeriveMath(const TKindContext& x, int32_t r, int32_t s) {
  int32_t (&kind)[kCalPorts][kCalPorts] = x.C.CalType;
  for (int32_t p = 0; p < kCalPorts; ++p) {
    if (p == r || p == s) continue;
    if (kind[p][s] == kCalF2ST) {
      if (kind[p][r] != kCalF2ST) DeriveMathPair(x, p, r, s);
      if (kind[r][p] != kCalF2ST) DeriveMathPair(x, r, p, s);
    }
    if (kind[p][r] == kCalF2ST) {
      if (kind[p][s] != kCalF2ST) DeriveMathPair(x, p, s, r);
      if (kind[s][p] != kCalF2ST) DeriveMathPair(x, s, p, r);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<TStandardRef> TCalibr::MissingStandards(int32_t r, int32_t s, int32_t kind) const {
  std::vector<TStandardRef> out;
  if (r < 0 || r >= kCalPorts || s < 0 || s >= kCalPorts) return out;
  if (r == s && IsTwoPortCalKind(kind)) return out;
  auto need = [&](int32_t k, int32_t i, int32_t j) {
    if (!IsStandardValid(k, i, j)) out.push_back({k, i, j});
  };
  auto onePort = [&](int32_t p) {
    need(kStdShort, p, p);
    need(kStdOpen, p, p);
    need(kStdLoad, p, p);
  };
  auto thru = [&](int32_t i, int32_t j) {
    need(kStdThru, i, j);
    need(kStdThruMatch, i, j);
  };
  // The conditions under which ComputeCorrection sets the kind.
  switch (kind) {
    case kCalRespOpen: need(kStdOpen, s, s); break;
    case kCalRespShort: need(kStdShort, s, s); break;
    case kCalSOLT1: onePort(s); break;
    case kCalShortOpen:
      need(kStdShort, s, s);
      need(kStdOpen, s, s);
      break;
    case kCalRespThru: need(kStdThru, r, s); break;
    case kCalF1ST:
      onePort(s);
      thru(r, s);
      break;
    case kCalF2ST:
      onePort(s);
      thru(r, s);
      onePort(r);
      thru(s, r);
      break;
    default: break;
  }
  return out;
}

namespace {

// "SHORT 1, THRU 2,1": each standard named as its acquisition names it.
std::string StandardsText(const std::vector<TStandardRef>& missing) {
  std::string text;
  const char* separator = "";
  for (const TStandardRef& m : missing) {
    // A THRU acquisition files the THRU match with the THRU: the match is
    // named alone only when the THRU itself is there.
    if (m.Standard == kStdThruMatch &&
        std::find(missing.begin(), missing.end(), TStandardRef{kStdThru, m.Receiver, m.Source}) != missing.end())
      continue;
    text += separator;
    separator = ", ";
    const std::string port = std::to_string(m.Source + 1);
    const std::string pair = std::to_string(m.Receiver + 1) + "," + port;
    switch (m.Standard) {
      case kStdShort: text += "SHORT " + port; break;
      case kStdOpen: text += "OPEN " + port; break;
      case kStdLoad: text += "LOAD " + port; break;
      case kStdThru: text += "THRU " + pair; break;
      default: text += "THRU MATCH " + pair; break;  // the only other standard listed
    }
  }
  return text;
}

// "ED 1,1 (100 of 201 points), ES 1,1": each term named as the command that
// writes it names it, with what is wrong with one that is written.
std::string TermsText(const TCalibr& c, const std::vector<TErrorTermRef>& missing, const TMultyRange& range) {
  std::string text;
  const char* separator = "";
  for (const TErrorTermRef& m : missing) {
    text += separator;
    separator = ", ";
    text += std::string(ErrorTermText(m.Term)) + " " + std::to_string(m.Receiver + 1) + "," + std::to_string(m.Source + 1);
    const TWrittenTerm* written = c.WrittenErrorTerm(m.Term, m.Receiver, m.Source);
    if (!written) continue;
    if (written->Values.size() != static_cast<size_t>(std::max(0, range.Count())))
      text += " (" + std::to_string(written->Values.size()) + " of " + std::to_string(range.Count()) + " points)";
    else
      text += " (written for other frequencies)";
  }
  return text;
}

}  // namespace

std::string TCalibr::MissingStandardsMessage(int32_t r, int32_t s, int32_t kind) const {
  const std::vector<TStandardRef> missing = MissingStandards(r, s, kind);
  if (missing.empty()) return {};
  return KindText(kind) + " calibration not computed, standards missing: " + StandardsText(missing);
}

std::string TCalibr::MissingTermsMessage(int32_t r, int32_t s, int32_t kind, const TMultyRange& range) const {
  const std::vector<TErrorTermRef> terms = MissingErrorTerms(r, s, kind, range);
  if (terms.empty()) return {};
  const std::vector<TStandardRef> standards = MissingStandards(r, s, kind);
  if (standards.empty()) return {};
  // Terms written for a pair the kind makes tell that the client meant to
  // use them; otherwise only the standards are named, as by the SAVE of the
  // collection commands.
  const bool written = std::any_of(WrittenTerms.begin(), WrittenTerms.end(), [&](const auto& w) {
    const int32_t i = w.first.Receiver, j = w.first.Source;
    if (i == s && j == s) return true;
    if (IsTwoPortCalKind(kind)) {
      if (i == r && j == s) return true;
      if (kind == kCalF2ST && ((i == r && j == r) || (i == s && j == r))) return true;
    }
    return false;
  });
  if (!written) return MissingStandardsMessage(r, s, kind);
  return KindText(kind) + " calibration not computed, error terms missing: " + TermsText(*this, terms, range) +
         "; standards missing: " + StandardsText(standards);
}

namespace {

// Where a computation takes the error terms from.
enum class TTermOrigin { MeasuredStandards, WrittenTerms };

// The correction objects a computation makes new.
struct TTouchedPairs {
  bool SourcePort = false;    // one-port pair [s][s]
  bool Forward = false;       // two-port pair [r][s]
  bool Backward = false;      // two-port pair [s][r]
  bool ReceiverPort = false;  // one-port pair [r][r]
};

// Ports inside the instrument, and two of them for a two-port kind: a
// computation at other ports names no pair and does nothing.
bool NamesPair(int32_t r, int32_t s, int32_t kind) {
  if (r < 0 || r >= kCalPorts || s < 0 || s >= kCalPorts) return false;
  return !(r == s && IsTwoPortCalKind(kind));
}

// Removes the two-port calibrations that rest on the one-port terms of s.
void DemoteDependants(TCalibr& c, int32_t s) {
  for (int32_t i = 0; i < kCalPorts; ++i) {
    if (i == s) continue;
    const int32_t k = c.CalType[i][s];
    if (k == kCalF1ST || k == kCalF2ST) {
      c.DeleteCorrection(i, s);
      c.ReleaseStandardSweep(kStdThru, i, s);
      c.ReleaseStandardSweep(kStdThruMatch, i, s);
      if (k == kCalF2ST) {
        c.DeleteCorrection(s, i);
        c.ReleaseStandardSweep(kStdThru, s, i);
        c.ReleaseStandardSweep(kStdThruMatch, s, i);
      }
    } else if (k == kCalMATH) {
      c.DeleteCorrection(i, s);
      c.DeleteCorrection(s, i);
    }
  }
}

// What phase 1 asks of the inputs. Written terms come complete
// (ComputeCorrectionFromTerms checks them): every kind they settle is set,
// and no standard is looked at or released for them.
struct TInputs {
  TCalibr& C;
  TTermOrigin Origin;

  bool Standards() const { return Origin == TTermOrigin::MeasuredStandards; }
  bool Valid(int32_t k, int32_t i, int32_t j) const { return !Standards() || C.IsStandardValid(k, i, j); }
  bool FullOnePort(int32_t p) const { return Valid(kStdShort, p, p) && Valid(kStdOpen, p, p) && Valid(kStdLoad, p, p); }
};

// Phase 1 of a one-port kind (RESPO, RESPS, SOLT1, short-open) at port s.
void SettleOnePort(const TInputs& in, int32_t s, int32_t kind) {
  TCalibr& c = in.C;
  c.DeleteCorrection(s, s);
  bool complete = false;
  switch (kind) {
    case kCalRespOpen: complete = in.Valid(kStdOpen, s, s); break;
    case kCalRespShort: complete = in.Valid(kStdShort, s, s); break;
    case kCalSOLT1: complete = in.FullOnePort(s); break;
    default: complete = in.Valid(kStdShort, s, s) && in.Valid(kStdOpen, s, s); break;
  }
  if (complete) c.CalType[s][s] = kind;
  if (in.Standards()) {
    // A response kind uses one of SHORT and OPEN, and the Load only with
    // its measured mark.
    if (kind == kCalRespOpen) c.ReleaseStandardSweep(kStdShort, s, s);
    if (kind == kCalRespShort) c.ReleaseStandardSweep(kStdOpen, s, s);
    if (kind != kCalSOLT1 && !c.IsStandardMeasured(kStdLoad, s, s)) c.ReleaseStandardSweep(kStdLoad, s, s);
  }
  DemoteDependants(c, s);
}

// Phase 1: deletes the correction objects the kind makes new, sets the
// kinds whose inputs are all there, and demotes what rests on a port whose
// one-port terms are replaced.
TTouchedPairs SettleKinds(TCalibr& c, int32_t r, int32_t s, int32_t kind, TTermOrigin origin) {
  const TInputs in{c, origin};
  TTouchedPairs t;
  switch (kind) {
    case kCalRespOpen:
    case kCalRespShort:
    case kCalSOLT1:
    case kCalShortOpen:
      SettleOnePort(in, s, kind);
      t.SourcePort = true;
      break;
    case kCalRespThru:
      c.DeleteCorrection(r, s);
      t.Forward = true;
      if (in.Valid(kStdThru, r, s)) c.CalType[r][s] = kCalRespThru;
      break;
    case kCalF1ST:
      c.DeleteCorrection(s, s);
      t.SourcePort = true;
      if (in.FullOnePort(s)) c.CalType[s][s] = kCalSOLT1;
      c.DeleteCorrection(r, s);
      t.Forward = true;
      if (in.FullOnePort(s) && in.Valid(kStdThru, r, s) && in.Valid(kStdThruMatch, r, s)) c.CalType[r][s] = kCalF1ST;
      if (c.CalType[s][r] == kCalF2ST) c.DeleteCorrection(s, r);
      for (int32_t i = 0; i < kCalPorts; ++i) {
        if (i == s || c.CalType[i][s] != kCalMATH) continue;
        c.DeleteCorrection(i, s);
        c.DeleteCorrection(s, i);
      }
      break;
    case kCalF2ST:
      c.DeleteCorrection(s, s);
      t.SourcePort = true;
      if (in.FullOnePort(s)) c.CalType[s][s] = kCalSOLT1;
      c.DeleteCorrection(r, r);
      t.ReceiverPort = true;
      if (in.FullOnePort(r)) c.CalType[r][r] = kCalSOLT1;
      c.DeleteCorrection(r, s);
      c.DeleteCorrection(s, r);
      t.Forward = true;
      t.Backward = true;
      if (in.FullOnePort(s) && in.Valid(kStdThru, r, s) && in.Valid(kStdThruMatch, r, s) && in.FullOnePort(r) &&
          in.Valid(kStdThru, s, r) && in.Valid(kStdThruMatch, s, r)) {
        c.CalType[r][s] = kCalF2ST;
        c.CalType[s][r] = kCalF2ST;
      }
      break;
    default:
      break;  // 1, 5, 10 and codes outside the table: no bookkeeping
  }
  return t;
}

// Phase 2, after the terms of the touched pairs: the MATH pairs of a full
// two-port calibration at (r, s), then the channels told.
void FinishTerms(const TKindContext& x, int32_t r, int32_t s) {
  if (r != s && x.C.CalType[r][s] == kCalF2ST && x.C.CalType[s][r] == kCalF2ST) DeriveMath(x, r, s);
  TCalibr::TermsChanged();
}

// Phase 2 from the measured standards.
void FillFromStandards(TCalibr& c, const TTouchedPairs& t, int32_t r, int32_t s) {
  const TKindContext x{c, c.Frequencies, c.Frequencies.size(), {}};
  if (t.SourcePort) FillOnePort(x, s, r < s);
  if (t.ReceiverPort) FillOnePort(x, r, s < r);
  if (t.Forward) FillTwoPort(x, r, s);
  if (t.Backward) FillTwoPort(x, s, r);
  FinishTerms(x, r, s);
}

// Phase 2 from the terms written on the grid's points.
void FillFromWrittenTerms(TCalibr& c, const TTouchedPairs& t, int32_t r, int32_t s, const TMultyRange& grid) {
  const TKindContext x{c, c.Frequencies, c.Frequencies.size(), {}};
  if (t.SourcePort) FillFromTerms(x, grid, s, s);
  if (t.ReceiverPort) FillFromTerms(x, grid, r, r);
  if (t.Forward) FillFromTerms(x, grid, r, s);
  if (t.Backward) FillFromTerms(x, grid, s, r);
  FinishTerms(x, r, s);
}

// Phase 3 after measured standards: the sweeps of the touched pairs are
// released (each release fires OnChange); with RetainF1 a one-path or
// full two-port calibration keeps its ports' one-port sweeps.
void ReleaseStandardsUsed(TCalibr& c, const TTouchedPairs& t, int32_t r, int32_t s) {
  const bool retain = Calibrator && Calibrator->RetainF1;
  const bool keepOnePort = retain && (c.CalType[r][s] == kCalF1ST || c.CalType[r][s] == kCalF2ST);
  if (t.SourcePort && !keepOnePort) c.ReleaseStandardData(s, s);
  if (t.Forward) c.ReleaseStandardData(r, s);
  if (t.Backward) c.ReleaseStandardData(s, r);
  if (t.ReceiverPort && !keepOnePort) c.ReleaseStandardData(r, r);
}

// Phase 3 after written terms: the terms are gone into the correction;
// the measured standards stay for the collection commands.
void ReleaseWrittenTermsUsed(TCalibr& c, const TTouchedPairs& t, int32_t r, int32_t s) {
  if (t.SourcePort) c.ReleaseWrittenTerms(s, s);
  if (t.Forward) c.ReleaseWrittenTerms(r, s);
  if (t.Backward) c.ReleaseWrittenTerms(s, r);
  if (t.ReceiverPort) c.ReleaseWrittenTerms(r, r);
}

// The end of every computation: the user correction on, averaging
// restarted.
void CorrectionMade() {
  if (Calibrator) Calibrator->SetCorrectionOff(false);
  if (TScanner* scanner = TCalibrator::GetScanner()) scanner->RestartAveraging();
}

}  // namespace

void TCalibr::ComputeCorrection(int32_t r, int32_t s, int32_t kind) {
  if (kind == kCalNone || !NamesPair(r, s, kind)) return;
  const TTouchedPairs touched = SettleKinds(*this, r, s, kind, TTermOrigin::MeasuredStandards);
  FillFromStandards(*this, touched, r, s);
  ReleaseStandardsUsed(*this, touched, r, s);
  CorrectionMade();
}

bool TCalibr::ComputeCorrectionFromTerms(int32_t r, int32_t s, int32_t kind, const TMultyRange& range) {
  switch (kind) {
    case kCalRespOpen: case kCalRespShort: case kCalSOLT1: case kCalRespThru: case kCalF1ST: case kCalF2ST: break;
    default: return false;
  }
  if (!NamesPair(r, s, kind) || !MissingErrorTerms(r, s, kind, range).empty()) return false;
  // The terms were written for the range's points: the correction is made
  // on them, as an accepted block makes its pair's on the block's.
  const size_t n = static_cast<size_t>(std::max(0, range.Count()));
  std::vector<double> grid(n);
  for (size_t p = 0; p < n; ++p) grid[p] = range.Points[p].Frequency;
  Frequencies = std::move(grid);
  DescribeSweep(range);
  const TTouchedPairs touched = SettleKinds(*this, r, s, kind, TTermOrigin::WrittenTerms);
  FillFromWrittenTerms(*this, touched, r, s, range);
  ReleaseWrittenTermsUsed(*this, touched, r, s);
  FireChange();
  CorrectionMade();
  return true;
}
