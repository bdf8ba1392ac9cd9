#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DataFileName.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "timedomain/CablesDM.h"

using ovra::test::ProgramFolderTest;
using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

namespace {

class CablesTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    cables.DataModuleCreate();
    cables.OnChange = [this](void* sender) {
      EXPECT_EQ(sender, &cables);
      ++changes;
    };
  }
  TCables cables;
  int changes = 0;
};

TEST_F(CablesTest, BuiltInRowsInOrder) {
  struct Row { const char* type; double vf; double loss; };
  const Row rows[] = {
      {"User Defined", 1.0, 0}, {"RG142", 0.69, 0.443}, {"RG17, 17A", 0.659, 0.18}, {"RG174", 0.66, 0.984},
      {"RG178B", 0.69, 1.509}, {"RG187, 188", 0.69, 1.017}, {"RG213/U", 0.66, 0.292}, {"RG214", 0.659, 0.292},
      {"RG223", 0.659, 0.165}, {"RG55, 55A, 55B", 0.659, 0.541}, {"RG58, 58B", 0.659, 1.574},
      {"RG58A, 58C", 0.659, 0.787}, {"RG8, 8A, 10, 10A", 0.659, 0.262}, {"RG9, 9A", 0.659, 0.289}};
  ASSERT_EQ(cables.Count(), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(cables.GetType(i), rows[i].type) << i;
    EXPECT_EQ(cables.GetVelocityFactor(i), rows[i].vf) << i;
    EXPECT_EQ(cables.GetLoss(i), rows[i].loss) << i;
    EXPECT_EQ(cables.GetFrequency(i), 1000.0) << i;
  }
  // Edits are undone by RestoreDefaults, which fires once.
  cables.SetLoss(3, 7.0);
  cables.DeleteCable(0);
  changes = 0;
  cables.RestoreDefaults();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(cables.Count(), 14);
  EXPECT_EQ(cables.GetType(0), "User Defined");
  EXPECT_EQ(cables.GetLoss(3), 0.984);
}

TEST_F(CablesTest, SettersAndOutOfRangeAnswers) {
  cables.SetVelocityFactor(1, -5.0);  // stored unchanged, no clamping
  cables.SetLoss(1, 2.5);
  cables.SetFrequency(1, 3000.0);
  cables.SetType(1, "My cable");
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(cables.GetVelocityFactor(1), -5.0);
  EXPECT_EQ(cables.GetLoss(1), 2.5);
  EXPECT_EQ(cables.GetFrequency(1), 3000.0);
  EXPECT_EQ(cables.GetType(1), "My cable");
  // Out of range: nothing stored, the event fires all the same.
  for (int i : {-1, 14, 1000}) {
    cables.SetLoss(i, 9.0);
    EXPECT_EQ(cables.GetType(i), "");
    EXPECT_EQ(cables.GetVelocityFactor(i), 1.0);
    EXPECT_EQ(cables.GetLoss(i), 0.0);
    EXPECT_EQ(cables.GetFrequency(i), 1000.0);
  }
  EXPECT_EQ(changes, 7);
}

TEST_F(CablesTest, NamesAreCutTo39CharactersAtACharacterBoundary) {
  cables.SetType(0, std::string(50, 'x'));
  EXPECT_EQ(cables.GetType(0), std::string(39, 'x'));
  // 38 ASCII characters and then two-byte characters: one of them fits.
  cables.SetType(0, std::string(38, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(cables.GetType(0), std::string(38, 'a') + "\xC3\xA9");
  // A character outside the basic plane takes two of the 39 places.
  EXPECT_EQ(CutTypeName(std::string(38, 'a') + "\xF0\x9F\x98\x80"), std::string(38, 'a'));
  EXPECT_EQ(CutTypeName(std::string(37, 'a') + "\xF0\x9F\x98\x80z"), std::string(37, 'a') + "\xF0\x9F\x98\x80");
}

TEST_F(CablesTest, AddAndDeleteAtTheEnds) {
  cables.AddCable(0);
  EXPECT_EQ(cables.GetType(1), "New cable");
  cables.AddCable(99);
  EXPECT_EQ(cables.Count(), 16);
  EXPECT_EQ(cables.GetType(15), "New cable");
  EXPECT_EQ(changes, 2);
  cables.DeleteCable(16);
  cables.DeleteCable(-1);
  EXPECT_EQ(changes, 2);
  while (cables.Count() > 0) cables.DeleteCable(0);
  EXPECT_EQ(changes, 18);
  EXPECT_EQ(cables.GetType(0), "");
  cables.AddCable(5);
  ASSERT_EQ(cables.Count(), 1);
  EXPECT_EQ(cables.GetType(0), "New cable");
  EXPECT_EQ(cables.GetVelocityFactor(0), 1.0);
}

TEST_F(CablesTest, FileRoundTripInTheCableFolder) {
  cables.SetType(0, "Benutzerdefiniert");
  cables.SetLoss(2, 0.123456789012345);
  cables.AddCable(99);
  const std::vector<TCableStd> saved = cables.CableList;
  cables.SaveToFile("bench");
  const std::string path = dir_.File("Cable/bench.cbl");
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.rfind("[CableList]\r\nVersion=1\r\nCount=15\r\n\r\n[Cable1]\r\nType=Benutzerdefiniert\r\n"
                        "VelocityFactor=1\r\nLoss=0\r\nFrequency=1000\r\n", 0), 0u)
      << bytes.substr(0, 200);

  cables.RestoreDefaults();
  changes = 0;
  ASSERT_TRUE(cables.LoadFromFile("bench"));
  EXPECT_EQ(changes, 0);  // loading fires nothing
  ASSERT_EQ(cables.Count(), 15);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(cables.CableList[i].Type, saved[i].Type);
    EXPECT_EQ(cables.CableList[i].VelocityFactor, saved[i].VelocityFactor);
    EXPECT_EQ(cables.CableList[i].Loss, saved[i].Loss);
    EXPECT_EQ(cables.CableList[i].Frequency, saved[i].Frequency);
  }
  // An explicit extension is kept, a path with folders is used as it is,
  // and '\' separates folders too.
  ::mkdir(dir_.File("sub").c_str(), 0755);
  cables.SaveToFile(dir_.Path() + "sub\\x.list");
  EXPECT_EQ(ReadFileBytes(dir_.File("sub/x.list")), bytes);
}

TEST_F(CablesTest, ALoadedNameReadsBackAsItself) {
  // Names whose cut ends in blanks or control characters, which the store
  // drops around a value: loaded without them, saved and loaded unchanged.
  struct Case {
    std::string raw;
    std::string loaded;
  };
  const std::string ctl(17, '\x05');
  const Case cases[] = {
      {std::string(38, 'a') + " b", std::string(38, 'a')},
      {std::string(37, 'a') + "\x05\x05z", std::string(37, 'a')},
      // A lead byte that takes control characters as the rest of its
      // character (found by fuzzing): the cut ends in them, trimming them
      // leaves a broken character at the end, and the next cut drops it.
      {"User Defi" + ctl + "\xD7" + std::string(13, '\x05') + "ned", "User Defi"},
      {"Plain name", "Plain name"},
  };
  ::mkdir(dir_.File("Cable").c_str(), 0755);
  for (const Case& c : cases) {
    // Marked as UTF-8, so the bytes are taken as they are.
    WriteFileBytes(dir_.File("Cable/raw.cbl"),
                   "\xEF\xBB\xBF[CableList]\r\nVersion=1\r\nCount=1\r\n[Cable1]\r\nType=" + c.raw + "\r\n");
    ASSERT_TRUE(cables.LoadFromFile("raw"));
    ASSERT_EQ(cables.Count(), 1);
    EXPECT_EQ(cables.GetType(0), c.loaded) << c.raw;
    cables.SaveToFile("again");
    ASSERT_TRUE(cables.LoadFromFile("again"));
    EXPECT_EQ(cables.GetType(0), c.loaded) << c.raw;
  }
}

TEST_F(CablesTest, LoadingChangesNothingOnBadInput) {
  const std::vector<TCableStd> before = cables.CableList;
  auto unchanged = [&] {
    ASSERT_EQ(cables.Count(), static_cast<int32_t>(before.size()));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(cables.CableList[i].Type, before[i].Type);
  };
  ::mkdir(dir_.File("Cable").c_str(), 0755);
  struct Case { const char* name; const char* text; };
  const Case cases[] = {
      {"v2", "[CableList]\r\nVersion=2\r\nCount=1\r\n[Cable1]\r\nType=A\r\n"},
      {"noversion", "[CableList]\r\nCount=1\r\n"},
      {"huge", "[CableList]\r\nVersion=1\r\nCount=2000000000\r\n"},
      {"garbage", "\x01\x02 not an ini file at all"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_.File(std::string("Cable/") + c.name + ".cbl"), c.text);
    EXPECT_FALSE(cables.LoadFromFile(c.name)) << c.name;
    unchanged();
  }
  EXPECT_FALSE(cables.LoadFromFile("missing"));
  EXPECT_FALSE(cables.LoadFromFile(""));
  EXPECT_FALSE(cables.LoadFromFile("Cable/"));
  unchanged();
  // A count of 0 or less is a valid, empty list; missing keys take defaults.
  WriteFileBytes(dir_.File("Cable/empty.cbl"), "[CableList]\r\nVersion=1\r\nCount=-3\r\n");
  EXPECT_TRUE(cables.LoadFromFile("empty.cbl"));
  EXPECT_EQ(cables.Count(), 0);
  WriteFileBytes(dir_.File("Cable/sparse.cbl"), "[CableList]\r\nVersion=1\r\nCount=2\r\n[Cable2]\r\nLoss=2\r\n");
  EXPECT_TRUE(cables.LoadFromFile("sparse"));
  ASSERT_EQ(cables.Count(), 2);
  EXPECT_EQ(cables.GetType(0), "");
  EXPECT_EQ(cables.GetVelocityFactor(0), 1.0);
  EXPECT_EQ(cables.GetLoss(1), 2.0);
  EXPECT_EQ(cables.GetFrequency(1), 1000.0);
}

TEST_F(CablesTest, AFailedSaveRaisesAndKeepsTheOldFile) {
  cables.SaveToFile("keep");
  const std::string path = dir_.File("Cable/keep.cbl");
  const std::string old = ReadFileBytes(path);
  cables.SetType(0, "changed");
  ::chmod(dir_.File("Cable").c_str(), 0555);
  if (::access(dir_.File("Cable/probe").c_str(), F_OK) != 0 && ::geteuid() != 0) {
    EXPECT_THROW(cables.SaveToFile("keep"), EFileError);
    EXPECT_EQ(ReadFileBytes(path), old);
  }
  ::chmod(dir_.File("Cable").c_str(), 0755);
  {
    // A write that fails for root too: beyond the process's file size limit.
    ovra::test::FileSizeLimit limit(4);
    EXPECT_THROW(cables.SaveToFile("keep"), EFileError);
  }
  EXPECT_EQ(ReadFileBytes(path), old);
  // A folder in the way and names that name no file are refused; the
  // folder in the words every writer uses.
  ::mkdir(dir_.File("Cable/dir.cbl").c_str(), 0755);
  try {
    cables.SaveToFile("dir.cbl");
    ADD_FAILURE() << "a folder at the name is written over";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir_.File("Cable/dir.cbl") + "\": it is a folder, not a file");
  }
  EXPECT_THROW(cables.SaveToFile(""), EFileError);
  EXPECT_THROW(cables.SaveToFile("sub/"), EFileError);
  EXPECT_EQ(ReadFileBytes(path), old);
}

TEST_F(CablesTest, StateSectionsAndEncodings) {
  // In a state store beside other sections; a list of another version or a
  // damaged count changes nothing, the largest count loads.
  TFastIni state(std::string{});
  state.WriteInteger("Channel1", "NPoints", 201);
  cables.SetType(1, "Ca\xC3\xA4" "ble");  // Windows-1252 can hold it
  cables.SaveToIni(state);
  state.WriteInteger("Channel2", "NPoints", 11);
  TCables other;
  other.DataModuleCreate();
  other.DeleteCable(0);
  ASSERT_TRUE(other.LoadFromIni(state));
  ASSERT_EQ(other.Count(), 14);
  EXPECT_EQ(other.GetType(1), "Ca\xC3\xA4" "ble");
  struct Case { int version; int count; bool loads; };
  for (const Case& c : {Case{2, 3, false}, Case{1, 10001, false}, Case{1, 10000, true}}) {
    TFastIni ini(std::string{});
    ini.WriteInteger("CableList", "Version", c.version);
    ini.WriteInteger("CableList", "Count", c.count);
    cables.RestoreDefaults();
    EXPECT_EQ(cables.LoadFromIni(ini), c.loads) << c.count;
    EXPECT_EQ(cables.Count(), c.loads ? c.count : 14) << c.count;
  }
  // Files: Windows-1252 while the names allow it, else UTF-8 with a BOM;
  // both read back the same names.
  cables.RestoreDefaults();
  cables.SetType(1, "Ca\xC3\xA4" "ble");
  cables.SaveToFile("ansi");
  const std::string ansi = ReadFileBytes(dir_.File("Cable/ansi.cbl"));
  EXPECT_NE(ansi.find("Type=Ca\xE4" "ble\r\n"), std::string::npos);
  cables.SetType(2, "\xCE\xA9 cable");  // Greek capital omega
  cables.SaveToFile("utf8");
  const std::string utf8 = ReadFileBytes(dir_.File("Cable/utf8.cbl"));
  EXPECT_EQ(utf8.rfind("\xEF\xBB\xBF", 0), 0u);
  cables.RestoreDefaults();
  ASSERT_TRUE(cables.LoadFromFile("ansi"));
  EXPECT_EQ(cables.GetType(1), "Ca\xC3\xA4" "ble");
  ASSERT_TRUE(cables.LoadFromFile("utf8"));
  EXPECT_EQ(cables.GetType(2), "\xCE\xA9 cable");
}

TEST(DataFileNameTest, Resolution) {
  ovra::test::TempDir dir;
  ovra::platform::SetProgramFolder(dir.Path());
  struct Case { const char* in; std::string out; };
  const Case cases[] = {
      {"a", dir.Path() + "Cable/a.cbl"},
      {"a.txt", dir.Path() + "Cable/a.txt"},
      {"/x/y/b", "/x/y/b.cbl"},
      {"x\\y.z\\b", "x/y.z/b.cbl"},
      {"", ""},
      {"  ", ""},
      {"x/", ""},
      {"..", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveDataFileName(c.in, "Cable", ".cbl", false), c.out) << c.in;
  ovra::platform::SetProgramFolder("");
}

}  // namespace
