#include "SCPI/ScpiParser.h"

#include <array>
#include <string>
#include <vector>

namespace {

constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text compared with a pattern: the header path followed by the header,
// read in place.
struct TTwoPart {
  const char* A;
  int32_t LenA;
  const char* B;
  int32_t LenB;
  char At(int32_t k) const {
    if (k < LenA) return A[k];
    k -= LenA;
    return k < LenB ? B[k] : '\0';
  }
};

// The comparison itself. With prefixOnly the pattern is the first node of
// a pattern and the text must go on with ":", "?" or its end.
int32_t Match(std::string_view pat, const TTwoPart& text, uint32_t* suffixes, int32_t& count, bool prefixOnly) {
  const int32_t plen = static_cast<int32_t>(pat.size());
  int32_t j = 0, k = 0, s = count;
  int32_t result = 0;
  bool inNode = false, longMark = false, digitSeen = false;
  int32_t nodeStart = 0;
  uint64_t slot = 0;
  while (result != 110) {
    const char c = text.At(k);
    if (j >= plen) break;
    const char p = pat[static_cast<size_t>(j)];
    if (p == '[') {
      nodeStart = k;
      inNode = true;
      ++j;
      continue;
    }
    if (p == ']') {
      inNode = false;
      ++j;
      continue;
    }
    if (p == '#') {
      if (s == 3) return 195;
      if (IsDigit(c)) {
        if (!digitSeen) {
          slot = 0;
          digitSeen = true;
        }
        slot = slot * 10 + static_cast<uint64_t>(c - '0');
        if (slot > 0xFFFFFFFFull) {
          result = 130;
          slot = 0xFFFFFFFFull + 1;  // stays out of range, does not wrap
        }
        ++k;
        continue;
      }
      if (!digitSeen)
        slot = 1;
      else if (slot < 1 || slot > 16)
        result = 130;
      suffixes[s] = slot > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(slot);
      ++s;
      digitSeen = false;
      ++j;
      continue;
    }
    if (p == ':') longMark = false;
    if (c != '\0' && Upper(p) == Upper(c)) {
      if (IsLower(p)) longMark = true;
      ++j;
      ++k;
    } else if (IsLower(p) && !longMark) {
      while (j < plen && IsLower(pat[static_cast<size_t>(j)])) ++j;
    } else if (inNode) {
      k = nodeStart;
      while (j < plen && pat[static_cast<size_t>(j)] != ']') ++j;
    } else {
      result = 110;
    }
  }
  if (prefixOnly) {
    if (result != 0) return result;
    const char c = text.At(k);
    return (c == ':' || c == '?' || c == '\0') ? 0 : 110;
  }
  if (text.At(k) != '\0' && result != 195) result = 110;
  if (result == 0) count = s;
  return result;
}

// The prefilter: patterns grouped by their first node. A header can only
// match patterns whose first node it matches, and every pattern it does not
// match contributes 110 or more, which never changes the result of the
// ordered search; so trying only the groups whose first node matches gives
// the same winner and the same error.
constexpr int32_t kWords = (kCommandCount + 63) / 64;
using TBits = std::array<uint64_t, kWords>;

struct TGroup {
  std::string_view Node;
  TBits Members{};
};

struct TPrefilter {
  std::vector<TGroup> Groups;
  std::array<std::vector<int32_t>, 256> ByFirstChar;  // group indexes by upper-case first character

  TPrefilter() {
    for (int32_t i = 0; i < kCommandCount; ++i) {
      std::string_view pat = CommandTable[i].Pattern;
      size_t end = pat.find_first_of(":[?");
      std::string_view node = pat.substr(0, end == std::string_view::npos ? pat.size() : end);
      int32_t g = -1;
      for (size_t n = 0; n < Groups.size(); ++n)
        if (Groups[n].Node == node) g = static_cast<int32_t>(n);
      if (g < 0) {
        Groups.push_back(TGroup{node, {}});
        g = static_cast<int32_t>(Groups.size() - 1);
        unsigned char first = static_cast<unsigned char>(Upper(node.empty() ? '\0' : node[0]));
        ByFirstChar[first].push_back(g);
      }
      Groups[static_cast<size_t>(g)].Members[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
    }
  }
};

const TPrefilter& Prefilter() {
  static const TPrefilter filter;
  return filter;
}

}  // namespace

int32_t MatchPattern(std::string_view pattern, const char* path, int32_t pathLength, const char* text,
                     int32_t textLength, bool literal, uint32_t* suffixes, int32_t& count) {
  TTwoPart t{path ? path : "", literal ? 0 : pathLength, text, textLength};
  if (!literal && textLength > 0 && text[0] == '*') t.LenA = 0;
  return Match(pattern, t, suffixes, count, false);
}

int32_t TScpiMessageParser::HeaderLength(const char* unit, int32_t length) const {
  int32_t h = 0;
  while (h < length && static_cast<unsigned char>(unit[h]) > 32) ++h;
  return FPathLength + h;
}

int32_t TScpiMessageParser::ParseUnit(const char* unit, int32_t length, bool reset, TScpiCommand& out) {
  if (length > 0 && unit[0] == ':') {
    ++unit;
    --length;
    reset = true;
  }
  if (reset) ResetHeaderPath();
  int32_t h = 0;
  while (h < length && static_cast<unsigned char>(unit[h]) > 32) ++h;
  const char* section = unit + h;
  const int32_t sectionLength = length - h;
  const int32_t paramCount = CountParameters(section, sectionLength);
  const bool common = h > 0 && unit[0] == '*';

  TTwoPart text{FPath ? FPath : "", common ? 0 : FPathLength, unit, h};
  int32_t best = 110;
  auto tryPattern = [&](int32_t i) {
    const TCommandPattern& cp = CommandTable[i];
    uint32_t suffixes[3] = {0, 0, 0};
    int32_t count = 0;
    int32_t r = Match(cp.Pattern, text, suffixes, count, false);
    if (r == 0) r = CheckParameterCount(cp.Params, paramCount);
    if (r == 0) r = ParseParameters(cp.Params, section, sectionLength, out.Params);
    if (r == 0) {
      out.Code = i;
      out.SuffixCount = count;
      for (int32_t n = 0; n < 3; ++n) out.Suffixes[n] = n < count ? suffixes[n] : 0;
      if ((reset || FPathLength == 0) && !common) {
        int32_t last = -1;
        for (int32_t n = 0; n < h; ++n)
          if (unit[n] == ':') last = n;
        SaveHeaderPath(unit, last + 1);
      }
      best = 0;
      return;
    }
    if (r < best) best = r;
  };

  if (!UsePrefilter) {
    for (int32_t i = 0; i < kCommandCount && best != 0; ++i) tryPattern(i);
    return best;
  }
  const TPrefilter& f = Prefilter();
  const unsigned char first = static_cast<unsigned char>(Upper(text.At(0)));
  const std::vector<int32_t>& groups = f.ByFirstChar[first];
  if (groups.empty()) return best;
  TBits bits{};
  bool any = false;
  for (int32_t g : groups) {
    const TGroup& grp = f.Groups[static_cast<size_t>(g)];
    uint32_t suffixes[3] = {0, 0, 0};
    int32_t count = 0;
    if (Match(grp.Node, text, suffixes, count, true) != 0) continue;
    for (int32_t w = 0; w < kWords; ++w) bits[static_cast<size_t>(w)] |= grp.Members[static_cast<size_t>(w)];
    any = true;
  }
  if (!any) return best;
  for (int32_t w = 0; w < kWords && best != 0; ++w) {
    uint64_t word = bits[static_cast<size_t>(w)];
    while (word && best != 0) {
      const int32_t bit = __builtin_ctzll(word);
      word &= word - 1;
      tryPattern(w * 64 + bit);
    }
  }
  return best;
}

int32_t TScpiMessageParser::ParseNextUnit(bool reset, TScpiCommand& out) {
  int32_t i = FPosition;
  while (i < FLength && (FMessage[i] == ';' || IsBlank(FMessage[i]))) ++i;
  const int32_t start = i;
  char open = 0;
  while (i < FLength && FMessage[i] != '\0') {
    const char c = FMessage[i];
    if (open) {
      if (c == open) open = 0;
    } else if (c == '"' || c == '\'') {
      open = c;
    } else if (c == ';') {
      break;
    }
    ++i;
  }
  FPosition = i;
  if (i == start) return 199;
  return ParseUnit(FMessage + start, i - start, reset, out);
}
