// Error terms that remote programs write for a pair, kept per pair and term
// until a SAVE of the error-coefficient commands makes a correction of them.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "calibration/CalibratorDM.h"
#include "channel/Range.h"

namespace {

bool ValidPort(int32_t p) { return p >= 0 && p < kCalPorts; }

}  // namespace

// The names have to stay two upper-case letters, since ErrorTermFromText compares upper-cased
// input with their first two characters. A value outside the enumeration gives an empty string.
const char* ErrorTermText(TErrorTermName term) {
  switch (term) {
    case TErrorTermName::ER: return "ER";
    case TErrorTermName::ED: return "ED";
    case TErrorTermName::ES: return "ES";
    case TErrorTermName::ET: return "ET";
    case TErrorTermName::EX: return "EX";
    case TErrorTermName::EL: return "EL";
  }
  return "";
}

std::optional<TErrorTermName> ErrorTermFromText(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  for (TErrorTermName t : {TErrorTermName::ER, TErrorTermName::ED, TErrorTermName::ES, TErrorTermName::ET,
                           TErrorTermName::EX, TErrorTermName::EL}) {
    const char* name = ErrorTermText(t);
    // Case does not matter, so "es" finds ES, while "E" or "ES " has already failed the length
    // test. The casts are needed because toupper is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(text[0])) == name[0] &&
        std::toupper(static_cast<unsigned char>(text[1])) == name[1])
      return t;
  }
  return std::nullopt;
}

bool TCalibr::WriteErrorTerm(TErrorTermName term, int32_t i, int32_t j, const TMultyRange& range,
                             const TSxData& values) {
  // All checks come before the map is touched, so a refused write leaves an earlier value of the
  // term as it was.
  if (!ValidPort(i) || !ValidPort(j) || !ErrorTermFitsPair(term, i, j)) return false;
  const int32_t points = range.Count();
  if (points < 1 || values.size() != static_cast<size_t>(points)) return false;
  const size_t n = values.size();
  // A second write of the same term and pair replaces the first. The frequencies are stored beside
  // the values so that IsErrorTermValid can later tell whether they still fit the range.
  TWrittenTerm& written = WrittenTerms[TErrorTermRef{term, i, j}];
  written.Frequencies.resize(n);
  written.Values = values;
  for (size_t p = 0; p < n; ++p) written.Frequencies[p] = range.Points[p].Frequency;
  return true;
}

// The pointer leads into the store and must not be used after ReleaseWrittenTerms has dropped the
// pair.
const TWrittenTerm* TCalibr::WrittenErrorTerm(TErrorTermName term, int32_t i, int32_t j) const {
  const auto it = WrittenTerms.find(TErrorTermRef{term, i, j});
  return it == WrittenTerms.end() ? nullptr : &it->second;
}

bool TCalibr::IsErrorTermValid(TErrorTermName term, int32_t i, int32_t j, const TMultyRange& range) const {
  const TWrittenTerm* written = WrittenErrorTerm(term, i, j);
  const int32_t n = range.Count();
  if (!written || n < 1 || written->Values.size() != static_cast<size_t>(n)) return false;
  // Equal counts are not enough; every point must agree within 1e-6. The negated comparison also
  // refuses a NaN frequency.
  for (size_t p = 0; p < written->Frequencies.size(); ++p)
    if (!(std::fabs(written->Frequencies[p] - range.Points[p].Frequency) <= 1e-6)) return false;
  return true;
}

void TCalibr::ReleaseWrittenTerms(int32_t i, int32_t j) {
  for (auto it = WrittenTerms.begin(); it != WrittenTerms.end();) {
    if (it->first.Receiver == i && it->first.Source == j)
      it = WrittenTerms.erase(it);
    else
      ++it;
  }
}

// Lists the terms that a correction of this kind still lacks on the given range. An empty list
// also comes back for invalid ports, a two-port kind on a single port or a kind without a case, so
// it does not by itself prove that a correction can be made.
std::vector<TErrorTermRef> TCalibr::MissingErrorTerms(int32_t r, int32_t s, int32_t kind,
                                                      const TMultyRange& range) const {
  std::vector<TErrorTermRef> out;
  if (!ValidPort(r) || !ValidPort(s) || (r == s && IsTwoPortCalKind(kind))) return out;
  auto need = [&](TErrorTermName t, int32_t i, int32_t j) {
    if (!IsErrorTermValid(t, i, j, range)) out.push_back({t, i, j});
  };
  auto onePort = [&](int32_t p) {
    need(TErrorTermName::ER, p, p);
    need(TErrorTermName::ED, p, p);
    need(TErrorTermName::ES, p, p);
  };
  auto thru = [&](int32_t i, int32_t j) {
    need(TErrorTermName::ET, i, j);
    need(TErrorTermName::EL, i, j);
  };
  switch (kind) {
    case kCalRespOpen:
    case kCalRespShort: need(TErrorTermName::ER, s, s); break;
    case kCalSOLT1: onePort(s); break;
    case kCalRespThru: need(TErrorTermName::ET, r, s); break;
    case kCalF1ST:
      onePort(s);
      need(TErrorTermName::ET, r, s);
      break;
    case kCalF2ST:
      // The full two-port kind needs both directions: three reflection terms per port and two thru
      // terms per direction, ten in all. EX is not asked for by any kind.
      onePort(s);
      thru(r, s);
      onePort(r);
      thru(s, r);
      break;
    default: break;
  }
  return out;
}
