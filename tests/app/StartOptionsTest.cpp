// Start options from the raw command line, as a table of command lines.
#include <gtest/gtest.h>

#include "app/StartOptions.h"

namespace {

// The rows fill the members by position, so a new member belongs at the end with a default, as
// Problem has, or the existing rows shift.
struct OptionCase {
  const char* Line;
  bool Automation, Invisible, SocketEnable;
  // 5025 is expected wherever no number was read. A refused number is still stored: 70000 stays
  // 70000, and 99999999999 ends at 2147483647, the largest int32_t.
  int32_t Port;
  // Independent of SocketEnable: the row that holds both options expects both flags true.
  bool SocketDisable;
  // 0 stands for no configuration, and is expected for -Conf=17 and an empty number as well; 16 is
  // still taken.
  int32_t Conf;
  // The ignored option as the error output names it; empty: no problem.
  const char* Problem = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase; without it a failing row is printed as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << '"' << c.Line << '"'; }

class StartOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StartOptionsTest, ParsesLikeTheSubstringSearch) {
  const OptionCase& c = GetParam();
  const TStartOptions o = ParseStartOptions(c.Line);
  // EXPECT rather than ASSERT lets one run show every field that differs for a row.
  EXPECT_EQ(o.AutomationStart, c.Automation) << c.Line;
  EXPECT_EQ(o.InvisibleStart, c.Invisible) << c.Line;
  EXPECT_EQ(o.SocketEnableOption, c.SocketEnable) << c.Line;
  EXPECT_EQ(o.SocketPortOption, c.Port) << c.Line;
  EXPECT_EQ(o.SocketDisableOption, c.SocketDisable) << c.Line;
  EXPECT_EQ(o.ConfigurationNumber, c.Conf) << c.Line;
  // Looks at the first character, so Problem may be empty but not null.
  if (*c.Problem) {
    // The option is quoted as it was typed, blanks included: "EnableSocket:  +7x" keeps both of
    // its blanks.
    EXPECT_EQ(o.Problem, "\"" + std::string(c.Problem) + "\" is not a port from 1 to 65535: the option is ignored");
  } else {
    EXPECT_EQ(o.Problem, "");
  }
}

// Rows are numbered by position in the test names, so one inserted in the middle renames those
// after it. Words match anywhere but by case: xInvisibleModey counts, /automation does not.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartOptionsTest,
    ::testing::Values(
        OptionCase{"/opt/ovra/ovra", false, false, false, 5025, false, 0},
        OptionCase{"/opt/ovra/ovra /Automation", true, false, false, 5025, false, 0},
        OptionCase{"/opt/ovra/ovra /automation", false, false, false, 5025, false, 0},
        OptionCase{"/home/Automation/ovra", true, false, false, 5025, false, 0},  // inside the path
        OptionCase{"ovra xInvisibleModey", false, true, false, 5025, false, 0},
        OptionCase{"ovra EnableSocket:", false, false, true, 5025, false, 0},
        OptionCase{"ovra EnableSocket:8080 DisableSocket", false, false, true, 8080, true, 0},
        OptionCase{"ovra EnableSocket: InvisibleMode", false, true, true, 5025, false, 0},
        OptionCase{"ovra EnableSocket: 6000", false, false, true, 6000, false, 0},
        OptionCase{"ovra EnableSocket: -Conf=3", false, false, true, 5025, false, 3},
        // After a blank, a word that begins like a number is a port too.
        OptionCase{"ovra EnableSocket: 50x5", false, false, false, 5025, false, 0, "EnableSocket: 50x5"},
        OptionCase{"ovra EnableSocket:  +7x InvisibleMode", false, true, false, 5025, false, 0,
                   "EnableSocket:  +7x"},
        OptionCase{"ovra EnableSocket: -7", false, false, false, -7, false, 0, "EnableSocket: -7"},
        // A port that is none is said and leaves the server to the settings.
        OptionCase{"ovra EnableSocket:0", false, false, false, 0, false, 0, "EnableSocket:0"},
        OptionCase{"ovra EnableSocket:-7", false, false, false, -7, false, 0, "EnableSocket:-7"},
        OptionCase{"ovra EnableSocket:abc InvisibleMode", false, true, false, 5025, false, 0, "EnableSocket:abc"},
        OptionCase{"ovra EnableSocket:80x", false, false, false, 5025, false, 0, "EnableSocket:80x"},
        OptionCase{"ovra EnableSocket:+", false, false, false, 5025, false, 0, "EnableSocket:+"},
        OptionCase{"ovra EnableSocket:65535", false, false, true, 65535, false, 0},
        // Above 16 bits the option stays off instead of opening the low bits.
        OptionCase{"ovra EnableSocket:70000", false, false, false, 70000, false, 0, "EnableSocket:70000"},
        OptionCase{"ovra EnableSocket:99999999999", false, false, false, 2147483647, false, 0,
                   "EnableSocket:99999999999"},
        OptionCase{"ovra -Conf=16", false, false, false, 5025, false, 16},
        OptionCase{"ovra -Conf=17", false, false, false, 5025, false, 0},
        OptionCase{"ovra -Conf=0", false, false, false, 5025, false, 0},
        OptionCase{"ovra -Conf=", false, false, false, 5025, false, 0},
        OptionCase{"ovra-Conf=3InvisibleMode/Automation", true, true, false, 5025, false, 3}));

TEST(StartOptionsJoin, ProgramPathAndArgumentsJoinedByBlanks) {
  const char* argv[] = {"/bin/ovra", "InvisibleMode", "EnableSocket:6000"};
  // The count must match argv. The program path is part of the joined line, which is why a folder
  // named Automation can switch that option on.
  EXPECT_EQ(JoinCommandLine(3, argv), "/bin/ovra InvisibleMode EnableSocket:6000");
}

}  // namespace
