#include "SCPI/ScpiParser.h"

#include <algorithm>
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

// The comparison itself (see MatchPattern).
int32_t Match(std::string_view pat, const TTwoPart& text, uint32_t* suffixes, int32_t& count) {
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
  if (text.At(k) != '\0' && result != 195) result = 110;
  if (result == 0) count = s;
  return result;
}

// The prefilter. A header can only match a pattern when
//  - its first node matches the pattern's first node,
//  - its last node matches the pattern's last node, or one of the nodes
//    before it when the nodes after those are optional,
//  - each node between them matches some node of the pattern,
//  - it has as many ":" as the pattern without or with some optional nodes.
// A node of text matches a mnemonic only as its short or long form (any
// case) followed by suffix digits where the mnemonic has "#"; so the text's
// node, upper-cased up to its first digit or "?", equals the same key of
// the short or the long form. Every pattern skipped would give 110 or more,
// which never changes the result of the ordered search (it starts at 110):
// the winner and the reported error stay those of the plain search.
constexpr int32_t kWords = (kCommandCount + 63) / 64;
using TBits = std::array<uint64_t, kWords>;
constexpr int32_t kMaxColons = 12;
constexpr size_t kMaxKey = 40;

// Key of a node: upper case, up to the first digit or "?" (or the end).
size_t NodeKey(const TTwoPart& t, int32_t from, int32_t to, char* key) {
  size_t n = 0;
  for (int32_t k = from; k < to; ++k) {
    const char c = t.At(k);
    if (IsDigit(c) || c == '?') break;
    if (n == kMaxKey) return kMaxKey + 1;  // longer than any mnemonic
    key[n++] = Upper(c);
  }
  return n;
}

struct TNode {
  std::string_view Text;  // mnemonic with its "#", without brackets
  bool Optional = false;
};

struct TPrefilter {
  std::vector<std::pair<std::string, TBits>> First, Last, Any;  // sorted by key
  std::array<TBits, kMaxColons + 1> ByColons{};

  static void Add(std::vector<std::pair<std::string, TBits>>& map, const std::string& key, int32_t i) {
    for (auto& e : map)
      if (e.first == key) {
        e.second[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
        return;
      }
    TBits b{};
    b[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
    map.emplace_back(key, b);
  }
  // Keys of the short and the long form of a mnemonic.
  static void AddForms(std::vector<std::pair<std::string, TBits>>& map, std::string_view m, int32_t i) {
    std::string shortForm, longForm;
    for (char c : m) {
      if (c == '#') break;
      if (!IsLower(c)) shortForm += c;
      longForm += Upper(c);
    }
    for (const std::string* f : {&shortForm, &longForm}) {
      std::string key;
      for (char c : *f) {
        if (IsDigit(c)) break;
        key += c;
      }
      Add(map, key, i);
    }
  }

  TPrefilter() {
    for (int32_t i = 0; i < kCommandCount; ++i) {
      std::string_view pat = CommandTable[i].Pattern;
      if (!pat.empty() && pat.back() == '?') pat.remove_suffix(1);
      std::vector<TNode> nodes;
      size_t k = 0;
      while (k < pat.size()) {
        TNode n;
        if (pat[k] == '[') {
          n.Optional = true;
          k += 2;  // "[:"
        } else if (pat[k] == ':') {
          ++k;
        }
        size_t e = k;
        while (e < pat.size() && pat[e] != ':' && pat[e] != '[' && pat[e] != ']') ++e;
        n.Text = pat.substr(k, e - k);
        nodes.push_back(n);
        k = e;
        if (k < pat.size() && pat[k] == ']') ++k;
      }
      AddForms(First, nodes.front().Text, i);
      for (const TNode& n : nodes) AddForms(Any, n.Text, i);
      int32_t j = static_cast<int32_t>(nodes.size()) - 1;
      AddForms(Last, nodes[static_cast<size_t>(j)].Text, i);
      while (j > 0 && nodes[static_cast<size_t>(j)].Optional) {
        --j;
        AddForms(Last, nodes[static_cast<size_t>(j)].Text, i);
      }
      int32_t mandatory = 0, optional = 0;
      for (const TNode& n : nodes) (n.Optional ? optional : mandatory) += 1;
      for (int32_t c = mandatory - 1; c <= mandatory - 1 + optional && c <= kMaxColons; ++c)
        ByColons[static_cast<size_t>(c)][static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
    }
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(First.begin(), First.end(), byKey);
    std::sort(Last.begin(), Last.end(), byKey);
    std::sort(Any.begin(), Any.end(), byKey);
  }

  static const TBits* Find(const std::vector<std::pair<std::string, TBits>>& map, std::string_view key) {
    auto it = std::lower_bound(map.begin(), map.end(), key,
                               [](const auto& e, std::string_view k) { return std::string_view(e.first) < k; });
    if (it == map.end() || std::string_view(it->first) != key) return nullptr;
    return &it->second;
  }

  // Candidate patterns of a composed header; false when there is none.
  bool Candidates(const TTwoPart& t, TBits& out) const {
    const int32_t len = t.LenA + t.LenB;
    int32_t colons = 0, firstColon = -1, lastColon = -1;
    for (int32_t k = 0; k < len; ++k)
      if (t.At(k) == ':') {
        ++colons;
        if (firstColon < 0) firstColon = k;
        lastColon = k;
      }
    if (colons > kMaxColons) return false;
    char key[kMaxKey + 1];
    size_t n = NodeKey(t, 0, firstColon < 0 ? len : firstColon, key);
    const TBits* first = n <= kMaxKey ? Find(First, std::string_view(key, n)) : nullptr;
    if (!first) return false;
    n = NodeKey(t, lastColon + 1, len, key);
    const TBits* last = n <= kMaxKey ? Find(Last, std::string_view(key, n)) : nullptr;
    if (!last) return false;
    const TBits& c = ByColons[static_cast<size_t>(colons)];
    uint64_t any = 0;
    for (int32_t w = 0; w < kWords; ++w) {
      const size_t x = static_cast<size_t>(w);
      out[x] = (*first)[x] & (*last)[x] & c[x];
      any |= out[x];
    }
    // The nodes in between.
    for (int32_t from = firstColon + 1; any && from <= lastColon && firstColon != lastColon;) {
      int32_t to = from;
      while (to < len && t.At(to) != ':') ++to;
      n = NodeKey(t, from, to, key);
      const TBits* mid = n <= kMaxKey ? Find(Any, std::string_view(key, n)) : nullptr;
      if (!mid) return false;
      any = 0;
      for (int32_t w = 0; w < kWords; ++w) {
        const size_t x = static_cast<size_t>(w);
        out[x] &= (*mid)[x];
        any |= out[x];
      }
      from = to + 1;
      if (to >= lastColon) break;
    }
    return any != 0;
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
  return Match(pattern, t, suffixes, count);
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
    int32_t r = Match(cp.Pattern, text, suffixes, count);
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
  TBits bits{};
  if (!Prefilter().Candidates(text, bits)) return best;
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
