// The trace setters with their change tests and clamps, the remote
// mnemonics, the parameter name and the unit texts.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/EAbort.h"
#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {

using CallLog = std::vector<std::string>;
// The log is compared as a whole vector, so a setter must produce exactly these entries in this
// order: the repaint first, then the change notice. kRepainted holds the same two entries, so the
// log alone does not tell a recalculation from a plain repaint.
const CallLog kRecalculated{"repaint", "change:trace0"};
const CallLog kRepainted{"repaint", "change:trace0"};
// For setters that announce the change but request no repaint, such as switching the display to 3.
const CallLog kNotified{"change:trace0"};

// Starts each test with filled data, one finished recalculation and an empty view log, so whatever
// the log holds later comes from the test's own calls.
class TraceSettings : public TraceTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the lines after it already use the trace and the
    // view.
    TraceTest::SetUp();
    FillPair(0, 0);
    FillPair(1, 0, false, 1);
    Trace().Recalculate();
    // Must stay last: entries left by filling and recalculating would otherwise show up in tests
    // that compare the whole log without clearing it first.
    View.Log.clear();
  }
};

TEST_F(TraceSettings, FormatMnemonicsMatchPrefixesInTheirOrder) {
  // Text goes through the mnemonic setter and Code is the format expected from it. Case is ignored
  // and text after a known prefix does no harm: "phas" and "PHASE" both give 1, and "MLOGARITHMIC"
  // gives 0 just as "MLOG" does.
  struct Case {
    const char* Text;
    int32_t Code;
  };
  const std::vector<Case> cases = {
      {"MLOG", 0}, {"phas", 1}, {"PHASE", 1}, {"UPH", 2},  {"gdel", 3}, {"SWR", 4},  {"REAL", 5},
      {"IMAG", 6}, {"MLIN", 7}, {"SLIN", 8},  {"SLOG", 9}, {"SCOM", 10}, {"SMITH", 11}, {"SADM", 12},
      {"PLIN", 13}, {"PLOG", 14}, {"POLAR", 15}, {"POL", 15}, {"CLOS", 17}, {"RLOSS", 0}, {"DSWR", 4},
      {"DRLO", 0}, {"MLOGARITHMIC", 0},
  };
  TMeasurement& t = Trace();
  for (const Case& c : cases) {
    // Starts from a format that differs from the expected one, so a setter that did nothing would
    // fail. The start is 5, except for "REAL", which itself expects 5 and therefore starts from 6.
    t.SetTraceFormat(c.Code == 5 ? 6 : 5);
    t.SetFormatMnemonic(c.Text);
    EXPECT_EQ(t.TraceFormat, c.Code) << c.Text;
    // Among these texts only "DSWR" and "DRLO" begin with D. They give the same codes as "SWR" and
    // "RLOSS", 4 and 0, and differ only in switching the transform on.
    EXPECT_EQ(t.EnableTransform, c.Text[0] == 'D') << c.Text;
    // Switched off again so that a D mnemonic in one round cannot leave the transform on for the
    // next.
    t.SetEnableTransform(false);
  }
  // Names and mnemonics read back from the table; 16 has neither.
  struct Row {
    int32_t Code;
    const char* Mnemonic;
    const char* Name;
  };
  for (const Row& r : std::vector<Row>{{0, "MLOG", "Log Magnitude"}, {2, "UPH", "Expand Phase"},
                                       {12, "SADM", "Smith (G+jB)"}, {15, "POL", "Polar (Re/Im)"},
                                       {16, "", ""}, {17, "CLOS", "Cable Loss"}}) {
    // The field is written directly, past the setter, so the getters are tested on their own, even
    // for codes the setter would ignore, such as the 99 below.
    t.TraceFormat = r.Code;
    EXPECT_EQ(t.GetFormatMnemonic(), r.Mnemonic) << r.Code;
    EXPECT_EQ(t.GetFormatName(), r.Name) << r.Code;
  }
  t.TraceFormat = 99;
  EXPECT_EQ(t.GetFormatMnemonic(), "");
  EXPECT_EQ(t.GetFormatName(), "");
}

// The formats of the time domain switch the transform on where the
// channel allows it; where it does not, the trace refuses them whole with
// the transform's reason (the format stays), as it refuses the transform
// itself.
TEST_F(TraceSettings, TransformFormatsSwitchTheTransformWhereTheChannelAllowsIt) {
  TMeasurement& t = Trace();
  // An empty return text means the format was accepted; a refusal returns its reason instead.
  EXPECT_EQ(t.SetFormatMnemonic("DSWR"), "");
  EXPECT_EQ(t.TraceFormat, 4);
  EXPECT_TRUE(t.EnableTransform);
  EXPECT_EQ(t.SetEnableTransform(false), "");
  EXPECT_EQ(t.SetFormatMnemonic("MLOG"), "");
  Range->SetSweepMode(1);
  // The trace has to take over the changed sweep mode before the refusals below are asked for.
  t.UpdateRange();
  const std::string linear = "the time-domain transform needs a linear frequency sweep";
  EXPECT_EQ(t.TransformRefusal(), linear);
  // "DRLO" maps to format 0, which is already set by "MLOG", so here only the returned reason and
  // the transform flag show the refusal. The "DSWR" call below adds the proof for the format:
  // accepted, it would have moved it from 0 to 4.
  EXPECT_EQ(t.SetFormatMnemonic("DRLO"), linear);
  EXPECT_EQ(t.TraceFormat, 0);
  EXPECT_FALSE(t.EnableTransform);
  EXPECT_EQ(t.SetFormatMnemonic("DSWR"), linear);
  EXPECT_EQ(t.TraceFormat, 0) << "the format stays";
  EXPECT_FALSE(t.EnableTransform);
  EXPECT_EQ(t.SetEnableTransform(true), linear);
  EXPECT_FALSE(t.EnableTransform);
  EXPECT_EQ(t.SetFormatMnemonic("SWR"), "") << "a format of the frequency domain needs nothing";
  EXPECT_EQ(t.TraceFormat, 4);
}

TEST_F(TraceSettings, UnknownMnemonicsRaiseTheirErrorAndChangeNothing) {
  TMeasurement& t = Trace();
  // Conversion and distance get values other than 0, so a failing setter that fell back to 0 would
  // be noticed. The log is cleared afterwards because this setter reports its own change.
  t.SetConversionType(2);
  t.MetricSystem = 1;
  View.Log.clear();
  struct Case {
    // Selects the setter under test: 0 for the format, 1 for the conversion, 2 for the distance
    // unit. Each has its own error number: 209, 217 and 224.
    int Which;
    const char* Text;
    int Number;
  };
  // Matching is strict at the front: quotes or a leading blank make a format unknown, and "ML" is
  // too short to match. Parameter names differ here, as their setter accepts quoted text.
  for (const Case& c : std::vector<Case>{{0, "XYZ", 209}, {0, "", 209}, {0, "\"MLOG\"", 209}, {0, " MLOG", 209},
                                         {0, "ML", 209}, {1, "", 217}, {1, "Z", 217}, {1, "'IMP'", 217},
                                         {2, "", 224}, {2, "MM", 224}, {2, "FT", 224}}) {
    try {
      if (c.Which == 0) t.SetFormatMnemonic(c.Text);
      if (c.Which == 1) t.SetConversionMnemonic(c.Text);
      if (c.Which == 2) t.SetMetricSystemMnemonic(c.Text);
      // Reached only if the chosen setter returned without raising.
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, c.Number) << c.Text;
    }
  }
  EXPECT_EQ(t.TraceFormat, 0);
  EXPECT_EQ(t.ConversionType, 2);
  EXPECT_EQ(t.MetricSystem, 1);
  // No repaint and no change notice may be sent when the text is rejected.
  EXPECT_TRUE(View.Log.empty());
  try {
    t.SetFormatMnemonic("bogus");
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Invalid format specifier");
  }
  try {
    t.SetConversionMnemonic("bogus");
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Invalid conversion specifier");
  }
  try {
    t.SetMetricSystemMnemonic("bogus");
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Illegal parameter value");
  }
}

TEST_F(TraceSettings, ConversionAndDistanceMnemonics) {
  TMeasurement& t = Trace();
  const char* conv[] = {"imp", "ADMITTANCE", "Inv", "CONJUGATE"};
  const char* convBack[] = {"IMP", "ADM", "INV", "CONJ"};
  // The loop index doubles as the expected code, so the order of both arrays matters. Long forms
  // and lower case go in, while the short upper-case mnemonic comes back.
  for (int32_t k = 0; k < 4; ++k) {
    t.SetConversionMnemonic(conv[k]);
    EXPECT_EQ(t.ConversionType, k);
    EXPECT_EQ(t.GetConversionMnemonic(), convBack[k]);
  }
  const char* metric[] = {"sec", "METRES", "feet"};
  const char* back[] = {"SEC", "MET", "FEET"};
  for (int32_t k = 0; k < 3; ++k) {
    t.SetMetricSystemMnemonic(metric[k]);
    EXPECT_EQ(t.MetricSystem, k);
    EXPECT_EQ(t.GetMetricSystemMnemonic(), back[k]);
  }
  // Written directly to get a value without a mnemonic; the getter answers with an empty text.
  t.MetricSystem = 5;
  EXPECT_EQ(t.GetMetricSystemMnemonic(), "");
  // Conversion texts: the mnemonic whether or not the conversion is on,
  // the short name only while it is on, for an S-parameter reflection.
  t.SetConversionType(1);
  EXPECT_EQ(t.GetConversionMnemonic(), "ADM");
  EXPECT_EQ(t.GetConversionName(), "");
  t.SetConversionOn(true);
  EXPECT_EQ(t.GetConversionName(), "Yr");
  t.SetConversionType(2);
  EXPECT_EQ(t.GetConversionName(), "1/S");
  // Receiver port 1 with source port 0 is S21, a transmission, so the short name goes away while
  // the mnemonic stays.
  t.SetRPort(1);
  EXPECT_EQ(t.GetConversionName(), "");
  EXPECT_EQ(t.GetConversionMnemonic(), "INV");
  t.SetRPort(0);
  // Outside the S-parameter mode the mnemonic is empty too, although the conversion is still on.
  t.SetMeasMode(1);
  EXPECT_EQ(t.GetConversionMnemonic(), "");
  EXPECT_EQ(t.GetConversionName(), "");
}

TEST_F(TraceSettings, ParameterNamesComposedAndParsed) {
  TMeasurement& t = Trace();
  struct Name {
    int32_t Mode, R, S;
    const char* Text;
  };
  // Ports are stored from 0 and shown from 1. A dot separates them once either number has two
  // digits: 9 and 0 give "S10.1". Modes 2 and 3 show only the source port, so source 3 reads "R4".
  // The unknown mode 7 gives "S11" whatever the ports are.
  for (const Name& n : std::vector<Name>{{0, 1, 0, "S21"}, {0, 9, 0, "S10.1"}, {0, 8, 8, "S99"},
                                         {0, 0, 15, "S1.16"}, {1, 0, 1, "A12"}, {1, 10, 1, "A11.2"},
                                         {2, 5, 3, "R4"}, {3, 0, 11, "POW12"}, {7, 3, 3, "S11"}}) {
    t.MeasMode = n.Mode;
    t.RPort = n.R;
    t.SPort = n.S;
    EXPECT_EQ(t.GetParameterName(), n.Text);
  }
  t.MeasMode = 0;
  t.RPort = t.SPort = 0;
  struct Parse {
    const char* Text;
    int32_t R, S;
  };
  // Odd input still yields ports in 0 to 15: "S0.0" and "S-5.3" are held at the lower limit, a
  // number of twenty digits ends at 15, and a missing or unreadable port becomes 0, as in "S4X",
  // which gives 3 and 0.
  for (const Parse& p : std::vector<Parse>{{"S21", 1, 0},
                                           {"s21", 1, 0},
                                           {"\"S21\"", 1, 0},
                                           {"'s21'", 1, 0},
                                           {"S1.10", 0, 9},
                                           {"S123", 15, 0},
                                           {"S", 0, 0},
                                           {"S0.0", 0, 0},
                                           {"S-5.3", 0, 2},
                                           {"S99999999999999999999.2", 15, 1},
                                           {"S2.99999999999999999999", 1, 15},
                                           {"S4X", 3, 0},
                                           {"SAB", 0, 0},
                                           {"S12.", 11, 0}}) {
    // Mode 1 and port 7 appear in none of the expected results, so each of the three checks proves
    // that parsing really wrote the value.
    t.SetMeasMode(1);
    t.SetRPort(7);
    t.SetSPort(7);
    t.SetParameterName(p.Text);
    EXPECT_EQ(t.MeasMode, 0) << p.Text;
    EXPECT_EQ(t.RPort, p.R) << p.Text;
    EXPECT_EQ(t.SPort, p.S) << p.Text;
  }
  // Other names change nothing and raise nothing.
  t.SetMeasMode(1);
  // Drops the entries of the mode change above, so the final check sees only what the names cause.
  View.Log.clear();
  for (const char* text : {"POW1", "R1", "A21", "", "\"", "'"}) {
    EXPECT_NO_THROW(t.SetParameterName(text)) << text;
    EXPECT_EQ(t.MeasMode, 1) << text;
  }
  EXPECT_TRUE(View.Log.empty());
}

TEST_F(TraceSettings, DataSettersRecalculateThenNotifyAndIgnoreUnchangedValues) {
  TMeasurement& t = Trace();
  struct Case {
    const char* What;
    std::function<void()> Set;
    CallLog Expected;
  };
  // The cases run in order on one trace and build on each other, so moving one changes what counts
  // as unchanged. The delay of 30 is reported although 10 is stored before and after, because the
  // change test sees the value before it is clamped. A NaN delay is reported as well but leaves
  // the stored value alone, while a NaN or infinite phase offset is ignored entirely.
  const std::vector<Case> cases = {
      {"format", [&] { t.SetTraceFormat(1); }, kRecalculated},
      {"format again", [&] { t.SetTraceFormat(1); }, {}},
      {"format 18", [&] { t.SetTraceFormat(18); }, {}},
      {"format -1", [&] { t.SetTraceFormat(-1); }, {}},
      {"rport", [&] { t.SetRPort(1); }, kRecalculated},
      {"rport 99 clamps to 15", [&] { t.SetRPort(99); }, kRecalculated},
      {"rport 15 again", [&] { t.SetRPort(15); }, {}},
      {"rport -4 clamps to 0", [&] { t.SetRPort(-4); }, kRecalculated},
      {"conversion", [&] { t.SetConversionOn(true); }, kRecalculated},
      {"conversion again", [&] { t.SetConversionOn(true); }, {}},
      {"offset", [&] { t.SetPhaseOffset(30.0); }, kRecalculated},
      {"offset within 1e-12", [&] { t.SetPhaseOffset(30.0 + 1e-12); }, {}},
      {"offset NaN", [&] { t.SetPhaseOffset(kNoData); }, {}},
      {"offset inf", [&] { t.SetPhaseOffset(kInfinity); }, {}},
      {"delay", [&] { t.SetElectricalDelay(1e-9); }, kRecalculated},
      {"delay within 1e-15", [&] { t.SetElectricalDelay(1e-9 + 1e-16); }, {}},
      {"delay 20", [&] { t.SetElectricalDelay(20.0); }, kRecalculated},
      {"delay 30 clamps to the stored 10", [&] { t.SetElectricalDelay(30.0); }, kRecalculated},
      {"delay NaN", [&] { t.SetElectricalDelay(kNoData); }, kRecalculated},
      {"delay -inf", [&] { t.SetElectricalDelay(-kInfinity); }, kRecalculated},
      {"mode 4", [&] { t.SetMeasMode(4); }, {}},
      {"mode -1", [&] { t.SetMeasMode(-1); }, {}},
  };
  for (const Case& c : cases) {
    View.Log.clear();
    c.Set();
    EXPECT_EQ(View.Log, c.Expected) << c.What;
  }
  EXPECT_EQ(t.TraceFormat, 1);
  EXPECT_EQ(t.RPort, 0);
  EXPECT_TRUE(t.ConversionOn);
  EXPECT_EQ(t.PhaseOffset, 30.0);
  // Left by the minus infinity case, which clamps to the lower limit; the mode cases after it do
  // not touch the delay.
  EXPECT_EQ(t.ElectricalDelay, -10.0);
  EXPECT_EQ(t.MeasMode, 0);
  // NaN must not replace the stored delay.
  t.SetElectricalDelay(kNoData);
  EXPECT_EQ(t.ElectricalDelay, -10.0);
  t.SetElectricalDelay(20.0);
  EXPECT_EQ(t.ElectricalDelay, 10.0);
}

TEST_F(TraceSettings, SourcePortSetterUpdatesTheChannelsSources) {
  TMeasurement& t = Trace();
  EXPECT_TRUE(Range->GetSourceEnabled(0));
  // Moving the trace to source port 1 enables that source and releases port 0, which the trace no
  // longer uses.
  t.SetSPort(1);
  EXPECT_EQ(t.SPort, 1);
  EXPECT_TRUE(Range->GetSourceEnabled(1));
  EXPECT_FALSE(Range->GetSourceEnabled(0));
  // Only the last entry is checked, so this test leaves open what the source update logs before
  // the notice.
  EXPECT_EQ(View.Log.back(), "change:trace0");
  t.SetSPort(1000);
  EXPECT_EQ(t.SPort, 15);
}

TEST_F(TraceSettings, DrawingSettersRepaintThenNotify) {
  TMeasurement& t = Trace();
  struct Case {
    const char* What;
    std::function<void()> Set;
    CallLog Expected;
  };
  // Order matters here too: every "again" case relies on the one before it. Displays 1 and 2 are
  // ignored while the trace has no memory. Setting the distance unit to 0 counts as a change, so
  // the trace starts with another unit.
  const std::vector<Case> cases = {
      {"display memory without memory", [&] { t.SetTraceDisplay(2); }, {}},
      {"display data+memory without memory", [&] { t.SetTraceDisplay(1); }, {}},
      {"display off", [&] { t.SetTraceDisplay(3); }, kNotified},
      {"display off again", [&] { t.SetTraceDisplay(3); }, {}},
      {"metric", [&] { t.SetMetricSystem(0); }, kRepainted},
      {"metric again", [&] { t.SetMetricSystem(0); }, {}},
      {"limit test", [&] { t.SetLimitTest(true); }, kRepainted},
      {"limit shown", [&] { t.SetShowLimit(true); }, kRepainted},
      {"limit fail sign", [&] { t.SetShowFailSign(true); }, kRepainted},
      {"ripple test", [&] { t.SetRippleTest(true); }, kRepainted},
      {"ripple shown", [&] { t.SetShowRippleLimit(true); }, kRepainted},
      {"ripple fail sign", [&] { t.SetShowRippleFailSign(true); }, kRepainted},
      {"ripple fail sign again", [&] { t.SetShowRippleFailSign(true); }, {}},
      {"limit test off", [&] { t.SetLimitTest(false); }, kRepainted},
  };
  for (const Case& c : cases) {
    View.Log.clear();
    c.Set();
    EXPECT_EQ(View.Log, c.Expected) << c.What;
  }
  EXPECT_EQ(t.TraceDisplay, 3);
  EXPECT_EQ(t.MetricSystem, 0);
  // Switched on and later off by the cases above, while the other five flags stay on.
  EXPECT_FALSE(t.LimitTest);
  EXPECT_TRUE(t.ShowLimit && t.ShowFailSign && t.RippleTest && t.ShowRippleLimit && t.ShowRippleFailSign);
}

TEST_F(TraceSettings, UnitTexts) {
  TMeasurement& t = Trace();
  struct Case {
    int32_t Mode, Format;
    bool Conversion;
    int32_t Type;
    const char* Unit;
  };
  // Mode 3 has units of its own: format 0 reads "dBm" there but "dB" in mode 0. With the
  // conversion on, the linear formats take their unit from its type: 0 gives "Ohm", 1 gives "S"
  // and 2 none. Format 11 stays without a unit even then.
  for (const Case& c : std::vector<Case>{{3, 0, false, 0, "dBm"},   {3, 7, false, 0, "mW"},
                                         {3, 1, false, 0, "\xC2\xB0"}, {0, 0, false, 0, "dB"},
                                         {0, 9, false, 0, "dB"},    {0, 14, false, 0, "dB"},
                                         {0, 17, false, 0, "dB"},   {0, 2, false, 0, "\xC2\xB0"},
                                         {0, 3, false, 0, "ns"},    {0, 4, false, 0, ""},
                                         {0, 5, true, 0, "Ohm"},    {0, 6, true, 1, "S"},
                                         {0, 7, true, 2, ""},       {0, 7, false, 0, ""},
                                         {0, 11, true, 0, ""},      {0, 16, false, 0, ""}}) {
    // Direct writes allow any combination, including format 16, without the setters' checks or a
    // recalculation.
    t.MeasMode = c.Mode;
    t.TraceFormat = c.Format;
    t.ConversionOn = c.Conversion;
    t.ConversionType = c.Type;
    EXPECT_EQ(t.GetResponseUnit(), c.Unit) << c.Mode << " " << c.Format;
  }
  t.MeasMode = 0;
  EXPECT_EQ(t.GetStimulusUnit(), "MHz");
  t.EnableTransform = true;
  const char* units[] = {"ns", "m", "ft", "MHz"};
  // With the transform on, the distance unit picks the text. The value 3, beyond the three known
  // units, falls back to "MHz", the text used without the transform.
  for (int32_t k = 0; k < 4; ++k) {
    t.MetricSystem = k;
    EXPECT_EQ(t.GetStimulusUnit(), units[k]);
  }
}

}  // namespace
