// The range keys of a channel's state section: exact text of a fresh
// channel, defaults for missing keys, values brought into range, fixture
// files read again, one rebuild per reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureTestSupport.h"
#include "core/ConvertError.h"
#include "core/EAbort.h"
#include "core/FastIni.h"

using namespace channel_test;

namespace {

const char* const kSection = "ChannelRange";

// The expected text of an untouched channel, in writing order. The tests compare it whole, so a
// new, renamed or moved key in the saved section has to be entered here at the same place.
std::vector<std::string> FreshSection() {
  std::vector<std::string> lines = {
      "[ChannelRange]",         "NPoints=201",          "SweepMode=0",
      "CommonIFBW=10000",       "MinFrequency=85",      "MaxFrequency=5400",
      "OutputPower=0",          "PowerSlope=0",         "MinPower=0",
      "MaxPower=0",             "FixedFreq=2742.5",     "CommonDelay=0",
      "FOMState=0",             "FOMAdjust=0",          "FOMAdjPort=0",
      "FOMAutoAdjust=0",        "FOMAdjPeriod=2",       "SegmentListPower=0",
      "SegmentListIFBW=0",      "SegmentListDelay=0",   "SegmentCenterPriority=0",
      "SegmentCount=1",         "SegmentStart0=85",     "SegmentStop0=85",
      "SegmentPoints0=2",       "SegmentIFBW0=10000",   "SegmentDelay0=0",
      "SegmentOutPower0=0",     "ZConvEnabled=0",       "AverageFactor=10",
      "AverageEnabled=0",       "PortExtensionsEnabled=0", "ExtSelectPort=0",
      "FreqCenterPriority=0"};
  // Each of the 16 ports adds 17 keys whether or not it is connected, 272 lines after the 34
  // above. The port number is appended straight to the key name and counts from 0.
  for (int p = 0; p < 16; ++p) {
    const std::string n = std::to_string(p);
    for (const std::string& kv :
         {"FOMOffset" + n + "=0", "FOMMultiplier" + n + "=1", "FOMDivider" + n + "=1", "FOMAdjValue" + n + "=0",
          "ZConvValue" + n + "=50", "DeembEnabled" + n + "=0", "DeembFile" + n + "=", "EmbEnabled" + n + "=0",
          "EmbFile" + n + "=", "Extension" + n + "=0", "ExtLoss1Enabled" + n + "=0", "ExtLoss1" + n + "=0",
          "ExtFreq1" + n + "=1000", "ExtLoss2Enabled" + n + "=0", "ExtLoss2" + n + "=0", "ExtFreq2" + n + "=1000",
          "ExtLossAtDC" + n + "=0"})
      lines.push_back(kv);
  }
  return lines;
}

class RangeState : public FixtureTest {
 protected:
  // Counts the events of a range.
  void Count(TMultyRange& r) {
    // The handlers replace those already on the range, and both add to the fixture's counters.
    // Attach them after the setup calls, or the events of the setup are counted too.
    r.OnRangeChange = [this](TFObject*) { ++Rebuilds; };
    r.OnStimulusChange = [this](TFObject*) { ++Stimulus; };
  }
  int Rebuilds = 0;
  int Stimulus = 0;
};

}  // namespace

TEST_F(RangeState, FreshChannelWritesTheExactSection) {
  // Two analyzers are connected, yet the section lists 16 ports: what is saved does not depend on
  // what is plugged in.
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  const std::string file = Dir.File("state.cfg");
  {
    TFastIni ini(file);
    r->SaveToIni(ini, kSection);
    std::vector<std::string> lines;
    ini.GetStrings(lines);
    std::vector<std::string> expected = FreshSection();
    expected.push_back("");  // the store ends a section with a blank line
    EXPECT_EQ(lines, expected);
    // The lines checked so far were those held in memory. This writes them out, so that the bytes
    // on disk can be compared as well.
    ini.UpdateFile();
  }
  std::string expected;
  // The file uses CR LF line ends, and the blank line that closes the section is written the same
  // way.
  for (const std::string& l : FreshSection()) expected += l + "\r\n";
  expected += "\r\n";
  EXPECT_EQ(ovra::test::ReadFileBytes(file), expected);
}

// A missing key resets its setting to the default instead of leaving the old value. The port
// extension values of port 0 are the exception: there the current value stands in for a missing
// key.
TEST_F(RangeState, EmptySectionGivesDefaultsAndPortZeroKeepsItsExtension) {
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  r->SetPointCount(51);
  r->SetSweepMode(1);
  r->SetIFBandwidth(100);
  r->SetStartFrequency(500);
  r->SetAverageEnabled(true);
  r->SetAverageFactor(5);
  // Ports 0 and 1 are connected and port 2 is not, so the loop shows that the exception belongs to
  // port 0 alone and not to connected ports in general.
  for (int p = 0; p < 3; ++p) {
    r->Ports[p]->Extension = 1e-9;
    r->Ports[p]->ExtLoss1Enabled = true;
    r->Ports[p]->ExtLoss1 = 2;
    r->Ports[p]->ExtFreq1 = 3000;
    r->Ports[p]->ExtLossAtDC = 0.5;
    r->Ports[p]->ZConvValue = 75;
    r->Ports[p]->FOMMultiplier = 3;
    r->Ports[p]->FOMDivider = 2;
  }
  TFastIni ini("");
  // Attached after the setters above, so the counters see just the events of the load.
  Count(*r);
  r->LoadFromIni(ini, kSection);

  EXPECT_EQ(r->NPoints, 201);
  EXPECT_EQ(r->Count(), 201);
  EXPECT_EQ(r->SweepMode, 0);
  EXPECT_EQ(r->CommonIFBW, 10000);
  EXPECT_DOUBLE_EQ(r->MinFrequency, 85);
  EXPECT_DOUBLE_EQ(r->MaxFrequency, 5400);
  EXPECT_FALSE(r->AverageEnabled);
  EXPECT_EQ(r->AverageFactor, 10);
  EXPECT_FALSE(r->FOMState);
  for (int p = 0; p < 16; ++p) {
    const TSingleRange& port = *r->Ports[p];
    EXPECT_EQ(port.FOMMultiplier, 1);
    EXPECT_EQ(port.FOMDivider, 1);
    EXPECT_DOUBLE_EQ(port.ZConvValue, 50);
    EXPECT_EQ(port.DeembFile, "");
    EXPECT_EQ(port.EmbFile, "");
    // The same 1e-9 was set on ports 0, 1 and 2, but it survives on port 0 only.
    EXPECT_DOUBLE_EQ(port.Extension, p == 0 ? 1e-9 : 0.0) << p;
    EXPECT_EQ(port.ExtLoss1Enabled, p == 0) << p;
    EXPECT_DOUBLE_EQ(port.ExtLoss1, p == 0 ? 2 : 0) << p;
    EXPECT_DOUBLE_EQ(port.ExtFreq1, p == 0 ? 3000 : 1000) << p;
    EXPECT_DOUBLE_EQ(port.ExtLossAtDC, p == 0 ? 0.5 : 0) << p;
  }
  // Many settings change during the load, yet they are gathered into one rebuild and one stimulus
  // event. Listeners do not see a half-read channel.
  EXPECT_EQ(Rebuilds, 1);
  EXPECT_EQ(Stimulus, 1);
}

TEST_F(RangeState, SaveAndLoadRestoresEverySettingWithOneRebuild) {
  Scanner.Analyzers = 2;
  TMultyRange* a = NewRange();
  a->SetPointCount(77);
  a->SetStartFrequency(300);
  a->SetStopFrequency(3000);
  a->SetIFBandwidth(1000);
  a->SetCommonDelay(1.5);
  // The analyzer's power is fixed: another power is refused, and the
  // channel keeps its own.
  EXPECT_THROW(a->SetOutputPower(-5), EAbort);
  // The refusal comes before the field is written, so the old power is still there after the
  // exception.
  EXPECT_EQ(a->OutputPower, 0.0);
  a->SetAverageEnabled(true);
  a->SetAverageFactor(7);
  a->SetFreqCenterPriority(true);
  a->ZConvEnabled = true;
  a->PortExtensionsEnabled = true;
  a->ExtSelectPort = 11;
  // This and PowerCenterPriority are not part of the section. They are set so that the end of the
  // test can tell a value left alone from one reset to its default.
  a->SetSweepReverse(true);
  a->PowerCenterPriority = true;
  // Port 10 is beyond the two connected analyzers, and its number has two digits. That covers both
  // the saving of unconnected ports and the building of longer key names.
  TSingleRange& p10 = *a->Ports[10];
  p10.ZConvValue = 75;
  p10.Extension = 2.5e-11;
  p10.ExtLoss1Enabled = true;
  p10.ExtLoss1 = 0.25;
  p10.ExtFreq1 = 1500;
  p10.ExtLoss2Enabled = true;
  p10.ExtLoss2 = 0.75;
  p10.ExtFreq2 = 4500;
  p10.ExtLossAtDC = 0.125;
  p10.FOMOffset = 10;
  p10.FOMMultiplier = -2;
  p10.FOMDivider = 3;
  p10.FOMAdjValue = 0.5;

  TFastIni ini("");
  a->SaveToIni(ini, kSection);
  // The key reads as ExtLoss1 followed by port 10, not as loss 110. In the same way ExtFreq215 is
  // ExtFreq2 of port 15, which was not touched and still has its default of 1000.
  EXPECT_EQ(ini.ReadString(kSection, "ExtLoss110", "?"), "0.25");
  EXPECT_EQ(ini.ReadString(kSection, "ExtFreq110", "?"), "1500");
  EXPECT_EQ(ini.ReadString(kSection, "ExtFreq215", "?"), "1000");

  TMultyRange* b = NewRange();
  Count(*b);
  b->LoadFromIni(ini, kSection);
  EXPECT_EQ(Rebuilds, 1);
  EXPECT_EQ(Stimulus, 1);
  EXPECT_EQ(b->NPoints, 77);
  EXPECT_EQ(b->Count(), 77);
  EXPECT_DOUBLE_EQ(b->MinFrequency, a->MinFrequency);
  EXPECT_DOUBLE_EQ(b->MaxFrequency, a->MaxFrequency);
  EXPECT_EQ(b->CommonIFBW, 1000);
  EXPECT_DOUBLE_EQ(b->CommonDelay, 1.5);
  EXPECT_DOUBLE_EQ(b->OutputPower, a->OutputPower);
  EXPECT_TRUE(b->AverageEnabled);
  EXPECT_EQ(b->AverageFactor, 7);
  EXPECT_TRUE(b->FreqCenterPriority);
  EXPECT_TRUE(b->ZConvEnabled);
  EXPECT_TRUE(b->PortExtensionsEnabled);
  EXPECT_EQ(b->ExtSelectPort, 11);
  EXPECT_FALSE(b->SweepReverse) << "not stored";
  EXPECT_FALSE(b->PowerCenterPriority) << "not stored";
  const TSingleRange& q = *b->Ports[10];
  EXPECT_DOUBLE_EQ(q.ZConvValue, 75);
  EXPECT_DOUBLE_EQ(q.Extension, 2.5e-11);
  EXPECT_TRUE(q.ExtLoss1Enabled);
  EXPECT_DOUBLE_EQ(q.ExtLoss1, 0.25);
  EXPECT_DOUBLE_EQ(q.ExtFreq1, 1500);
  EXPECT_TRUE(q.ExtLoss2Enabled);
  EXPECT_DOUBLE_EQ(q.ExtLoss2, 0.75);
  EXPECT_DOUBLE_EQ(q.ExtFreq2, 4500);
  EXPECT_DOUBLE_EQ(q.ExtLossAtDC, 0.125);
  EXPECT_DOUBLE_EQ(q.FOMOffset, 10);
  EXPECT_EQ(q.FOMMultiplier, -2);
  EXPECT_EQ(q.FOMDivider, 3);
  EXPECT_DOUBLE_EQ(q.FOMAdjValue, 0.5);

  // Reloading into the source keeps what is not stored.
  a->LoadFromIni(ini, kSection);
  // Loading leaves settings without a key as they are: the source keeps true here, while the new
  // channel above kept its own false.
  EXPECT_TRUE(a->SweepReverse);
  EXPECT_TRUE(a->PowerCenterPriority);
}

// Saving again into the same section must replace the earlier values. If the second writing were
// merely appended behind the first, the load could find 11 instead of 22.
TEST_F(RangeState, SectionWrittenTwiceReadsTheSecondWriting) {
  TMultyRange* r = NewRange();
  TFastIni ini("");
  r->SetPointCount(11);
  r->SaveToIni(ini, kSection);
  r->SetPointCount(22);
  r->SaveToIni(ini, kSection);
  TMultyRange* b = NewRange();
  b->LoadFromIni(ini, kSection);
  EXPECT_EQ(b->NPoints, 22);
}

struct BadValue {
  const char* key;
  const char* text;
};

// The load does not reject a bad value or stop at it. Numbers beyond a limit are mostly moved to
// that limit, and text that is no number gives the default.
TEST_F(RangeState, OutOfRangeAndNonNumericValuesAreBroughtIntoRange) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  TFastIni ini("");
  const std::vector<BadValue> values = {
      {"NPoints", "20000"},     {"SweepMode", "7"},         {"CommonIFBW", "12345"},
      {"AverageFactor", "0"},   {"ExtSelectPort", "40"},    {"FOMAdjPort", "-4"},
      {"CommonDelay", "-3"},    {"PowerSlope", "9"},        {"FixedFreq", "1e9"},
      {"MinFrequency", "abc"},  {"MaxFrequency", "1e999"},  {"ZConvValue0", "0"},
      {"ZConvValue1", "1e6"},   {"ZConvValue2", "nan"},     {"FOMDivider0", "-5"},
      {"FOMMultiplier0", "5000"}, {"Extension1", "x"},      {"ExtFreq13", "--1"},
      {"FOMOffset4", "1e7"}};
  // Written as plain text, because the typed write calls could not put entries such as abc or --1
  // into the section.
  for (const BadValue& v : values) ini.WriteString(kSection, v.key, v.text);
  r->LoadFromIni(ini, kSection);
  // 20000 is cut to the largest point count, and the grid is really built with that many points.
  EXPECT_EQ(r->NPoints, 16001);
  EXPECT_EQ(r->Count(), 16001);
  // A sweep mode is a choice and not a quantity, so 7 falls back to mode 0 instead of moving to
  // the nearest valid number.
  EXPECT_EQ(r->SweepMode, 0);
  EXPECT_EQ(r->CommonIFBW, 10000);
  EXPECT_EQ(r->AverageFactor, 1);
  EXPECT_EQ(r->ExtSelectPort, 16);
  EXPECT_EQ(r->FOMAdjPort, 0);
  EXPECT_DOUBLE_EQ(r->CommonDelay, 0);
  EXPECT_DOUBLE_EQ(r->PowerSlope, 2);
  EXPECT_DOUBLE_EQ(r->FixedFreq, 5400);
  EXPECT_DOUBLE_EQ(r->MinFrequency, 85) << "not a number: the default";
  EXPECT_DOUBLE_EQ(r->MaxFrequency, 5400);
  // An impedance of 0 is raised to 0.001, so it stays above zero. 1e6 is lowered to 10000, and
  // nan, which cannot be ordered against limits, gives the default of 50.
  EXPECT_DOUBLE_EQ(r->Ports[0]->ZConvValue, 0.001);
  EXPECT_DOUBLE_EQ(r->Ports[1]->ZConvValue, 10000);
  EXPECT_DOUBLE_EQ(r->Ports[2]->ZConvValue, 50);
  EXPECT_EQ(r->Ports[0]->FOMDivider, 0);
  EXPECT_EQ(r->Ports[0]->FOMMultiplier, 1000);
  EXPECT_DOUBLE_EQ(r->Ports[1]->Extension, 0);
  EXPECT_DOUBLE_EQ(r->Ports[13]->ExtFreq1, 1000);
  EXPECT_DOUBLE_EQ(r->Ports[4]->FOMOffset, 5400);
}

TEST_F(RangeState, FixtureFilesAreReadAgainAndAppliedAfterTheRebuild) {
  Scanner.Analyzers = 1;
  TMultyRange* a = MakeChannel(1, 1000, 2000, 5);
  // The network passes half the signal each way and reflects nothing. Its two frequencies, 500 and
  // 3000, enclose the grid from 1000 to 2000, so all grid points lie between known values.
  WriteNetworkFile("half.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  a->SetDeembedFile(0, "half.s2p");
  a->SetDeembedEnabled(0, true);
  a->SetEmbedFile(0, "half.s2p");
  a->SetEmbedEnabled(0, true);
  TFastIni ini("");
  a->SaveToIni(ini, kSection);

  // The second channel starts with another band and 3 points. Networks fitted before the rebuild
  // would have 3 points, not the 5 checked below.
  TMultyRange* b = MakeChannel(1, 100, 200, 3);
  b->LoadFromIni(ini, kSection);
  ASSERT_EQ(b->Count(), 5);
  EXPECT_EQ(b->Ports[0]->DeembFile, "half.s2p");
  EXPECT_TRUE(b->Ports[0]->DeembEnabled);
  // The network as read keeps the two points of its file; the one fitted to the grid is separate
  // and has 5.
  EXPECT_EQ(b->Ports[0]->DeembData->GetPointCount(), 2);
  EXPECT_TRUE(b->Ports[0]->EmbEnabled);
  ASSERT_NE(b->Ports[0]->GetDeembedRange(), nullptr);
  EXPECT_EQ(b->Ports[0]->GetDeembedRange()->Count(), 5) << "made for the new grid";

  // Only de-embedding: the half-transmission network quadruples.
  b->Ports[0]->EmbEnabled = false;
  // A reflected signal crosses the network twice, so de-embedding divides by 0.5 * 0.5 = 0.25 and
  // turns 0.1 into 0.4. Embedding the same network would multiply by 0.25 again and hide the
  // effect, so it is switched off first.
  SetEC(*b, 0, 0, 2, {0.1, 0.0});
  b->RecalcFixtureChain(0, 0);
  ExpectNear(Final(*b, 0, 0, 2), TComplex(0.4, 0.0), 1e-14);
}

TEST_F(RangeState, MissingFixtureFileClearsItsFlagAndNameAndIsNoted) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  ovra::platform::ForceDirectories(GetFixtureSimFolder());
  // The file exists and has a valid header but no data rows, which makes it a different case from
  // a file that is not there.
  ovra::test::WriteFileBytes(GetFixtureSimFolder() + "empty.s2p", "# MHZ S RI R 50\r\n");
  TFastIni ini("");
  ini.WriteString(kSection, "DeembFile0", "gone.s2p");
  ini.WriteBool(kSection, "DeembEnabled0", true);
  // No EmbEnabled2 key is written, so embedding is off for this port anyway. Its note therefore
  // speaks of the dropped name and not of a switch turned off.
  ini.WriteString(kSection, "EmbFile2", "empty.s2p");
  ini.WriteString(kSection, "EmbFile3", "");
  ini.WriteBool(kSection, "EmbEnabled3", true);
  // A load starts a new list of notes. If this one stayed, the size below would be 3.
  r->LoadNotes.push_back({256, "an old note"});
  r->LoadFromIni(ini, kSection);
  EXPECT_FALSE(r->Ports[0]->DeembEnabled);
  EXPECT_EQ(r->Ports[0]->DeembFile, "");
  EXPECT_EQ(r->Ports[2]->EmbFile, "");
  EXPECT_FALSE(r->Ports[3]->EmbEnabled);
  // Each named file that gave no network, in port order; a port that
  // names none says nothing.
  ASSERT_EQ(r->LoadNotes.size(), 2u);
  // The old note carried the same number, so the text check that follows is what proves this is
  // the new one.
  EXPECT_EQ(r->LoadNotes[0].Number, 256) << "the file is not there";
  // The messages count ports from 1 while the keys count from 0: DeembFile0 is reported as port 1
  // and EmbFile2 as port 3.
  EXPECT_EQ(r->LoadNotes[0].Text, "port 1: de-embedding network \"" + GetFixtureSimFolder() +
                                      "gone.s2p\" cannot be read, so de-embedding is off");
  EXPECT_EQ(r->LoadNotes[1].Number, 200) << "the file holds no network";
  // Searching backwards from position 0 can match just at the very beginning, so a result of 0
  // means that the text starts with this prefix. The reason in the middle of the message is left
  // open.
  EXPECT_EQ(r->LoadNotes[1].Text.rfind("port 3: embedding network \"" + GetFixtureSimFolder() + "empty.s2p\" ", 0),
            0u)
      << r->LoadNotes[1].Text;
  EXPECT_NE(r->LoadNotes[1].Text.find(", so the name is dropped"), std::string::npos) << r->LoadNotes[1].Text;
}

// A network file name with a line end is refused before anything changes:
// the port keeps its network, name and switch.
TEST_F(RangeState, ANetworkFileNameWithALineEndIsRefusedAndChangesNothing) {
  Scanner.Analyzers = 1;
  TMultyRange* r = MakeChannel(1, 1000, 2000, 5);
  WriteNetworkFile("half.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  // A file of this name really is written, so the refusal must come from the name and not from a
  // file that cannot be found.
  WriteNetworkFile("two\nlines.s2p", {500, 3000}, {0, 0}, {0.5, 0}, {0.5, 0}, {0, 0});
  r->SetDeembedFile(0, "half.s2p");
  r->SetDeembedEnabled(0, true);
  r->SetEmbedFile(0, "half.s2p");
  r->SetEmbedEnabled(0, true);
  ASSERT_NE(r->Ports[0]->GetDeembedRange(), nullptr);
  // The third name is given with a length because a string made from the bare literal would end at
  // the embedded null character.
  for (const std::string& name : {std::string("two\nlines.s2p"), std::string("two\r\nlines.s2p"),
                                  std::string("two\0lines.s2p", 14)}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_THROW(r->Ports[0]->LoadDeembedFile(name), EAbort);
    EXPECT_THROW(r->Ports[0]->LoadEmbedFile(name), EAbort);
    EXPECT_EQ(r->GetDeembedFile(0), "half.s2p");
    EXPECT_EQ(r->GetEmbedFile(0), "half.s2p");
    EXPECT_TRUE(r->GetDeembedEnabled(0));
    EXPECT_TRUE(r->GetEmbedEnabled(0));
    EXPECT_EQ(r->Ports[0]->DeembData->GetPointCount(), 2);
    // The fitted network is checked besides the file data, because a load that cleared it before
    // looking at the name would still leave the name and switch in place.
    EXPECT_NE(r->Ports[0]->DeembRange, nullptr) << "the network at the points stays";
  }
}

TEST_F(RangeState, BrokenFixtureFileStillReadsEveryPortAndRebuildsBeforeTheError) {
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  ovra::platform::ForceDirectories(GetFixtureSimFolder());
  // The first data row is good and the second has text where a number belongs, so reading fails
  // partway through the file.
  ovra::test::WriteFileBytes(GetFixtureSimFolder() + "bad.s2p",
                             "# MHZ S RI R 50\r\n1000 0 0 1 0 1 0 0 0\r\n2000 zz 0 1 0 1 0 0 0\r\n");
  TFastIni ini("");
  ini.WriteInteger(kSection, "NPoints", 31);
  ini.WriteString(kSection, "EmbFile1", "bad.s2p");
  ini.WriteBool(kSection, "EmbEnabled1", true);
  ini.WriteFloat(kSection, "ZConvValue1", 60);
  ini.WriteFloat(kSection, "ZConvValue9", 70);
  Count(*r);
  // A missing or empty file leaves just a note, but a file that cannot be converted raises an
  // error. It reaches the caller after the remaining ports have been read and the rebuild is done,
  // so the channel is consistent when the exception arrives.
  EXPECT_THROW(r->LoadFromIni(ini, kSection), EConvertError);
  EXPECT_EQ(r->Count(), 31) << "rebuilt on the values read";
  EXPECT_EQ(Rebuilds, 1);
  EXPECT_DOUBLE_EQ(r->Ports[1]->ZConvValue, 60);
  EXPECT_DOUBLE_EQ(r->Ports[9]->ZConvValue, 70) << "later ports are read too";
  // The failing port ends up without a name and switched off, although the section asked for
  // embedding to be enabled.
  EXPECT_FALSE(r->Ports[1]->EmbEnabled);
  EXPECT_EQ(r->Ports[1]->EmbFile, "");
}

TEST_F(RangeState, SegmentTableTravelsInTheSameSection) {
  TMultyRange* a = NewRange();
  TSegment s = TMultyRange::DefaultSegment();
  s.Start = 100;
  s.Stop = 900;
  s.Points = 9;
  // The table starts with the default segment, which would otherwise become a third entry and
  // shift the indexes checked below.
  a->Segments.Clear();
  a->Segments.Add(s);
  s.Start = 1000;
  s.Stop = 2000;
  s.Points = 3;
  a->Segments.Add(s);
  // The mode is written directly, so the source is not rebuilt here. What counts is the value
  // saved, from which the second channel builds its own grid.
  a->SweepMode = 4;
  TFastIni ini("");
  a->SaveToIni(ini, kSection);
  TMultyRange* b = NewRange();
  b->LoadFromIni(ini, kSection);
  ASSERT_EQ(b->GetSegmentCount(), 2);
  EXPECT_DOUBLE_EQ(b->Segments[1].Start, 1000);
  EXPECT_EQ(b->Segments[0].Points, 9);
  // In segment sweep the table sets the number of points: 9 + 3 = 12, and not the 201 of NPoints.
  EXPECT_EQ(b->Count(), 12);
}
