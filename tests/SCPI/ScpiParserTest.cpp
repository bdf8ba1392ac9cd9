// Header matching, unit cutting and the header path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SCPI/ScpiParser.h"
#include "ScpiCoverageUnits.h"

namespace {

struct TUnitResult {
  int32_t Error = 0;
  int32_t Code = -1;
  std::vector<uint32_t> Suffixes;
};

// Parses every unit of a message; one result per unit (199 ends it).
std::vector<TUnitResult> ParseAll(const std::string& message, bool prefilter = true) {
  std::string text = message;
  TScpiMessageParser parser(text.c_str(), static_cast<int32_t>(text.size()));
  parser.UsePrefilter = prefilter;
  std::vector<TUnitResult> out;
  bool reset = true;
  for (;;) {
    TScpiCommand c;
    int32_t r = parser.ParseNextUnit(reset, c);
    reset = false;
    if (r == 199) break;
    TUnitResult u{r, r == 0 ? c.Code : -1, {}};
    for (int32_t i = 0; r == 0 && i < c.SuffixCount; ++i) u.Suffixes.push_back(c.Suffixes[i]);
    out.push_back(u);
    if (r != 0) break;
  }
  return out;
}

TUnitResult One(const std::string& unit) {
  auto all = ParseAll(unit);
  return all.empty() ? TUnitResult{199, -1, {}} : all.front();
}

}  // namespace

TEST(ScpiTable, PatternsAreWellFormed) {
  for (int32_t i = 0; i < kCommandCount; ++i) {
    std::string_view p = CommandTable[i].Pattern;
    SCOPED_TRACE(std::string(p));
    ASSERT_FALSE(p.empty());
    EXPECT_NE(p.front(), ':');
    int32_t suffixes = 0;
    bool inNode = false;
    for (size_t k = 0; k < p.size(); ++k) {
      char c = p[k];
      if (c == '#') {
        ++suffixes;
        EXPECT_FALSE(inNode) << "suffix inside an optional node";
        EXPECT_TRUE(k > 0 && std::isalpha(static_cast<unsigned char>(p[k - 1]))) << "suffix must follow a mnemonic";
      } else if (c == '[') {
        EXPECT_FALSE(inNode) << "nested optional node";
        EXPECT_TRUE(k + 1 < p.size() && p[k + 1] == ':') << "optional node starts with ':'";
        inNode = true;
      } else if (c == ']') {
        EXPECT_TRUE(inNode);
        inNode = false;
      } else if (c == '?') {
        EXPECT_EQ(k, p.size() - 1) << "'?' only at the end";
      } else if (c == '*') {
        EXPECT_EQ(k, 0u);
      } else {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == ':') << "character " << c;
      }
    }
    EXPECT_FALSE(inNode);
    EXPECT_LE(suffixes, 3);
    // Queries take no parameters unless the table gives them (DEVices:SERial? etc.).
    const auto& d = CommandTable[i].Params;
    bool ended = false;
    for (int32_t j = 0; j < 4; ++j) {
      if (d[j].Kind == kParamNone) {
        ended = true;
      } else {
        EXPECT_FALSE(ended) << "descriptor after an empty one";
      }
    }
  }
  // Each pattern is unique, except that no two patterns are equal text.
  for (int32_t i = 0; i < kCommandCount; ++i)
    for (int32_t j = i + 1; j < kCommandCount; ++j) EXPECT_NE(CommandTable[i].Pattern, CommandTable[j].Pattern) << i << " " << j;
}

TEST(ScpiTable, KnownCodesStayInPlace) {
  EXPECT_EQ(CommandTable[0].Pattern, "*CLS");
  EXPECT_EQ(CommandTable[13].Pattern, "SYSTem:ERRor[:NEXT]?");
  EXPECT_EQ(CommandTable[126].Pattern, "SENSe#:FREQuency:STARt");
  EXPECT_EQ(CommandTable[184].Pattern, "FORMat:DATA");
  EXPECT_EQ(CommandTable[30].Pattern, "CALCulate#[:SELected]:DATA:FDATa?");
  EXPECT_EQ(CommandTable[616].Pattern, "SYSTem:TERMinate");
}

// The kind column decides what the end refuses: every query reads; of the
// settings only the client's own status reporting and reply format read;
// only the end itself ends. The header is the pattern as a client reads it.
TEST(ScpiTable, TheKindOfACommandFollowsWhatItDoes) {
  for (int32_t i = 0; i < kCommandCount; ++i) {
    const std::string_view p = CommandTable[i].Pattern;
    TCommandKind expected = TCommandKind::Acts;
    if (p.ends_with('?') || p == "*CLS" || p == "*ESE" || p == "*SRE" || p == "*OPC" || p == "*WAI" ||
        p.starts_with("STATus:") || p.starts_with("FORMat:"))
      expected = TCommandKind::Reads;
    if (p == "SYSTem:TERMinate") expected = TCommandKind::Ends;
    EXPECT_EQ(CommandTable[i].Kind, expected) << p;
  }
  EXPECT_EQ(CommandHeader(126), "SENSe:FREQuency:STARt");
  EXPECT_EQ(CommandHeader(30), "CALCulate:SELected:DATA:FDATa?");
  EXPECT_EQ(CommandHeader(kCommandCount), "");
}

TEST(ScpiParser, HeaderForms) {
  struct TCase {
    const char* Unit;
    int32_t Error;
    int32_t Code;
    std::vector<uint32_t> Suffixes;
  };
  const TCase cases[] = {
      {"SENS:FREQ:STAR 1E9", 0, 126, {1}},
      {"sense1:frequency:start 1e9", 0, 126, {1}},
      {":SENS1:FREQ:STAR 1E9", 0, 126, {1}},
      {"SeNsE16:FrEq:StArT 1e9", 0, 126, {16}},
      // The table holds for the FDATa query: code 30, not 578.
      {"CALC2:DATA:FDAT?", 0, 30, {2}},
      {"CALC2:SEL:DATA:FDAT?", 0, 30, {2}},
      {"CALC2:SELECTED:DATA:FDATA?", 0, 30, {2}},
      {"SENS1:FREQU:STAR 1E9", 110, -1, {}},  // partial long form
      {"SENS17:FREQ:STAR 1E9", 110, -1, {}},  // suffix out of range
      {"SENS0:FREQ:STAR 1E9", 110, -1, {}},
      {"SENS99999999999:FREQ:STAR 1E9", 110, -1, {}},
      {"SYST:ERR?", 0, 13, {}},
      {"SYSTEM:ERROR:NEXT?", 0, 13, {}},
      {"SYST:ERR", 110, -1, {}},
      {"CALC1:MARK1:X 1E9", 0, 74, {1, 1}},
      {"CALC1:SEL:MARK1:X 1E9", 0, 74, {1, 1}},
      {"CALC1:SELECT:MARK1:X 1E9", 110, -1, {}},
      {"SENS:FREQ:STAR", 109, -1, {}},
      {"SENS:FREQ:STAR ABC", 104, -1, {}},
      {"FOO:BAR", 110, -1, {}},
      {"SENS:FREQ 1E9", 0, 119, {1}},  // the first of the two equal headers wins
      {"SENS:FREQ:CW?", 0, 120, {1}},
      {"SENS:FREQ:FIX?", 0, 122, {1}},
      {"SENS2:CORR:EXT:PORT3:FREQ4 1E9", 0, 288, {2, 3, 4}},
      {"*IDN?", 0, 4, {}},
      {"*idn?", 0, 4, {}},
      {"*IDN", 110, -1, {}},
      {"\xC3\xA9SENS:FREQ:STAR 1", 110, -1, {}},
      {"SENS:FREQ:STAR 1 GHZ", 0, 126, {1}},
      {"SENS:FREQ:STAR 1 V", 107, -1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Unit);
    TUnitResult r = One(c.Unit);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Code, c.Code);
    if (c.Error == 0) {
      EXPECT_EQ(r.Suffixes, c.Suffixes);
    }
  }
}

TEST(ScpiParser, FourthSuffixIsAnUnknownHeader) {
  // Three suffixes of code 288 match; a fourth one (a digit on a node that
  // has none) matches nothing.
  EXPECT_EQ(One("SENS2:CORR:EXT:PORT3:FREQ4 1E9").Error, 0);
  EXPECT_EQ(One("SENS2:CORR:EXT:PORT3:FREQ4:X5 1E9").Error, 110);
  EXPECT_EQ(One("SENS2:CORR5:EXT:PORT3:FREQ4 1E9").Error, 110);
}

TEST(ScpiParser, UnitCutting) {
  auto r = ParseAll(";;  *IDN?");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Code, 4);
  EXPECT_TRUE(ParseAll(" ; ;  ;").empty());
  EXPECT_TRUE(ParseAll("").empty());
  // A quoted ";" stays in its unit.
  r = ParseAll("MMEM:STOR \"a;b.sta\";*IDN?");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Error, 0);
  EXPECT_EQ(std::string(CommandTable[r[0].Code].Pattern).substr(0, 11), "MMEMory:STO");
  EXPECT_EQ(r[1].Code, 4);
  // CR before the LF is blank space.
  r = ParseAll("*IDN?\r");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Code, 4);
}

TEST(ScpiParser, HeaderPathWithinAMessage) {
  auto r = ParseAll("SENS1:FREQ:STAR 1E9;STOP 2E9");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Code, 126);
  EXPECT_EQ(std::string(CommandTable[r[1].Code].Pattern), "SENSe#:FREQuency:STOP");
  EXPECT_EQ(r[1].Suffixes, std::vector<uint32_t>{1});
  // Common commands neither use nor change the path.
  r = ParseAll("SENS1:FREQ:STAR 1E9;*WAI;STOP 2E9");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].Code, 12);
  EXPECT_EQ(std::string(CommandTable[r[2].Code].Pattern), "SENSe#:FREQuency:STOP");
  // The path makes the second unit SENS1:FREQ:SWE:POIN.
  r = ParseAll("SENS1:FREQ:STAR 1E9;SWE:POIN 201");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].Error, 110);
  r = ParseAll("SENS1:FREQ:STAR 1E9;:SENS1:SWE:POIN 201");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].Error, 0);
  EXPECT_EQ(std::string(CommandTable[r[1].Code].Pattern), "SENSe#:SWEep:POINts");
}

TEST(ScpiParser, PathBelongsToEachParser) {
  // Two messages parsed interleaved (a nested dispatch) keep their own path.
  std::string a = "SENS1:FREQ:STAR 1E9;STOP 2E9";
  std::string b = "SENS2:SWE:POIN 201;POIN 11";
  TScpiMessageParser pa(a.c_str(), static_cast<int32_t>(a.size()));
  TScpiMessageParser pb(b.c_str(), static_cast<int32_t>(b.size()));
  TScpiCommand c;
  ASSERT_EQ(pa.ParseNextUnit(true, c), 0);
  ASSERT_EQ(pb.ParseNextUnit(true, c), 0);
  EXPECT_EQ(pb.HeaderPath(), "SENS2:SWE:");
  ASSERT_EQ(pa.ParseNextUnit(false, c), 0);
  EXPECT_EQ(std::string(CommandTable[c.Code].Pattern), "SENSe#:FREQuency:STOP");
  EXPECT_EQ(pa.HeaderPath(), "SENS1:FREQ:");
  ASSERT_EQ(pb.ParseNextUnit(false, c), 0);
  EXPECT_EQ(std::string(CommandTable[c.Code].Pattern), "SENSe#:SWEep:POINts");
  EXPECT_EQ(c.Suffixes[0], 2u);
}

TEST(ScpiParser, LiteralMatchOfAlternatives) {
  uint32_t s[3];
  int32_t n = 0;
  auto lit = [&](const char* alt, const char* word) {
    n = 0;
    return MatchPattern(alt, nullptr, 0, word, static_cast<int32_t>(std::strlen(word)), true, s, n);
  };
  EXPECT_EQ(lit("ASCii", "asc"), 0);
  EXPECT_EQ(lit("ASCii", "ASCII"), 0);
  EXPECT_EQ(lit("ASCii", "Ascii"), 0);
  EXPECT_EQ(lit("ASCii", "ASCI"), 110);
  EXPECT_EQ(lit("REAL", "REAL32"), 110);
  EXPECT_EQ(lit("REAL32", "REAL32"), 0);
  EXPECT_EQ(lit("LOAD", "LOAD2"), 110);
}

// Headers built from every pattern (short and long forms, optional nodes
// left out and spelled out, suffixes) are recognised as that pattern's code,
// unless an earlier pattern accepts the same header (the shared pairs).
using scpi_coverage::BuildHeader;

TEST(ScpiTable, EveryPatternIsRecognisedInEveryForm) {
  const uint32_t values[3][3] = {{1, 1, 1}, {16, 2, 9}, {3, 16, 16}};
  int32_t checked = 0;
  for (int32_t i = 0; i < kCommandCount; ++i) {
    std::string_view p = CommandTable[i].Pattern;
    for (int form = 0; form < 8; ++form) {
      const bool longForm = form & 1, withOptional = form & 2, lower = form & 4;
      const uint32_t* v = values[form % 3];
      const std::string unit = scpi_coverage::BuildUnit(i, form);
      SCOPED_TRACE(unit);
      std::string text = unit;
      TScpiMessageParser parser(text.c_str(), static_cast<int32_t>(text.size()));
      TScpiCommand c;
      ASSERT_EQ(parser.ParseNextUnit(true, c), 0);
      int32_t expected = i;
      // 121/122 repeat the headers of 119/120 without their optional node.
      if ((i == 121 || i == 122) && !withOptional) expected = i - 2;
      EXPECT_EQ(c.Code, expected);
      int32_t suffixes = 0;
      for (char ch : p) suffixes += ch == '#';
      ASSERT_EQ(c.SuffixCount, suffixes);
      for (int32_t s = 0; s < suffixes; ++s) EXPECT_EQ(c.Suffixes[s], v[s]);
      // Leaving the "?" off a query, or adding one to a setting, finds
      // another pattern or none, never this one.
      if (p.back() == '?') {
        std::string noQ = BuildHeader(p.substr(0, p.size() - 1), longForm, withOptional, v, lower);
        TScpiMessageParser p2(noQ.c_str(), static_cast<int32_t>(noQ.size()));
        TScpiCommand c2;
        if (p2.ParseNextUnit(true, c2) == 0) {
          EXPECT_NE(c2.Code, i);
        }
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, kCommandCount * 8);
}

TEST(ScpiParser, PrefilterGivesTheOrderedSearchResult) {
  const char* units[] = {
      "SENS:FREQ:STAR 1E9", "CALC1:MARK1:X 1E9", "FOO:BAR", "SENS17:FREQ:STAR 1", "*IDN?", "SYST:ERR",
      "SENS:FREQ:STAR ABC", "CALC2:DATA:FDAT?", "DISP:WIND1:TRAC1:Y:PDIV 10", "sens:freq", ":", "*", "S",
      "SENS1:FREQU:STAR 1E9", "MMEM:STOR 'a'", "CALC:PAR:DEF S11", "SOUR1:POW -10", "TRIG:SOUR BUS",
      "CALC1:LIM:DATA 1,2,3", "DEV:MOVUP 2", "SENS1:CORR:COLL:METH:SOLT1 1", "INIT1:CONT ON"};
  for (const char* u : units) {
    SCOPED_TRACE(u);
    auto a = ParseAll(u, true);
    auto b = ParseAll(u, false);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].Error, b[k].Error);
      EXPECT_EQ(a[k].Code, b[k].Code);
      EXPECT_EQ(a[k].Suffixes, b[k].Suffixes);
    }
  }
}
