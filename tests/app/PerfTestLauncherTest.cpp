// The performance-test launcher: the installation lookup (two keys, the
// second winning, quotes dropped only in pairs), the key file it reads, the
// arguments by model, and the start of the program.
#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <map>

#include "app/InstallRegistry.h"
#include "app/PerfTestUnit.h"
#include "display/GuiTestSupport.h"
#include "display/ViewPropertiesDM.h"
#include "hardware/DeviceDM.h"
#include "support/TempDir.h"

namespace {

// Gives each test its own view properties and device by swapping the global pointers, so a changed
// setting such as the model index does not carry over into another test.
class PerfTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    savedVp_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
    savedDevice_ = Device;
    device_ = std::make_unique<TDevice>();
    Device = device_.get();
  }
  void TearDown() override {
    // The lookup is global as well. Clearing it lets the key file test, which installs none,
    // really fall through to the file.
    SetInstallLookup(nullptr);
    // The globals are put back here while the test's own objects still exist. Those die later with
    // the fixture, so the globals do not point at destroyed objects.
    Device = savedDevice_;
    ViewProperties = savedVp_;
    GuiTest::TearDown();
  }
  // The records the lookup answers from: key -> Install_Dir.
  void Records(std::map<std::string, std::string> records) {
    // The map is captured by value because the lookup is called long after this function has
    // returned. An unknown key or another value name gives false and leaves the output untouched.
    SetInstallLookup([records](const std::string& key, const std::string& value, std::string& out) {
      const auto it = records.find(key);
      if (value != "Install_Dir" || it == records.end()) return false;
      out = it->second;
      return true;
    });
  }
  std::unique_ptr<TViewProperties> vp_;
  TViewProperties* savedVp_ = nullptr;
  std::unique_ptr<TDevice> device_;
  TDevice* savedDevice_ = nullptr;
};

const char* const kWow = "\\Software\\Wow6432Node\\Pexmo";
const char* const kNative = "\\Software\\Pexmo";

TEST_F(PerfTest, TheSecondKeyWinsAndQuotesGoOnlyInPairs) {
  struct Case {
    std::map<std::string, std::string> Records;
    std::string Dir, Program;
  };
  // The stored folder keeps its quotes exactly as recorded, and only the program path drops them.
  // A lone opening quote is not a pair, so it stays in the path too.
  const Case cases[] = {
      {{}, "", ""},
      {{{kWow, "/opt/first"}}, "/opt/first", "/opt/first/Pexmo"},
      {{{kNative, "/opt/second"}}, "/opt/second", "/opt/second/Pexmo"},
      {{{kWow, "/opt/first"}, {kNative, "\"/opt/second\""}}, "\"/opt/second\"", "/opt/second/Pexmo"},
      {{{kNative, "\"/opt/half"}}, "\"/opt/half", "\"/opt/half/Pexmo"},
  };
  for (const auto& c : cases) {
    Records(c.Records);
    // The form takes the folder when it is constructed, so the records must be installed before
    // it.
    TPerfTestFrm f(nullptr);
    EXPECT_EQ(f.FInstallDir, c.Dir);
    const bool installed = !c.Dir.empty();
    EXPECT_EQ(f.btExecute->isEnabled(), installed);
    EXPECT_EQ(f.btOpen->isEnabled(), installed);
    EXPECT_EQ(f.pnPerformanceValue->Caption(), installed ? " Installed" : " Not Installed");
    if (installed) { EXPECT_EQ(f.ProgramPath(), c.Program); }
  }
  // The Windows name of the program is used when it is there.
  ovra::test::TempDir dir;
  ovra::test::WriteFileBytes(dir.Path() + "Pexmo.exe", "x");
  // Path() ends with a separator. It is cut off so that the expected path has a single slash
  // before the program name.
  const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
  Records({{kNative, "\"" + folder + "\""}});
  TPerfTestFrm f(nullptr);
  EXPECT_EQ(f.ProgramPath(), folder + "/Pexmo.exe");
  const QString grabs = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(grabs);
  f.show();
  f.grab().save(grabs + "/performance_test.png");
}

TEST_F(PerfTest, ArgumentsFollowTheModel) {
  // Models 6 and 7 share one type. Values outside 0 to 7, tried here with 8, 9 and -1, fall back
  // to the type of model 0.
  const std::map<int, std::string> types = {{0, "Arvel"}, {1, "Corvat"}, {2, "Fenno"}, {3, "Dalmir"},
                                            {4, "Hollin"}, {5, "Gorsa"},  {6, "Brenn"}, {7, "Brenn"},
                                            {8, "Arvel"},  {9, "Arvel"},  {-1, "Arvel"}};
  for (const auto& [model, type] : types) {
    EXPECT_EQ(TPerfTestFrm::Arguments(model, true), (std::vector<std::string>{"-type:" + type, "-new"})) << model;
    EXPECT_EQ(TPerfTestFrm::Arguments(model, false), (std::vector<std::string>{"-type:" + type, "-open"})) << model;
  }
}

TEST_F(PerfTest, ExecuteAndOpenStartTheProgramAndEndTheDialog) {
  Records({{kNative, "\"/opt/pexmo\""}});
  Device->ModelIndex = 4;
  struct Case {
    bool Execute, Starts;
    const char* Arg;
  };
  // In the third case the start fails. The dialog still ends with mrOk, and the failure shows only
  // as one error box.
  const Case cases[] = {{true, true, "-new"}, {false, true, "-open"}, {true, false, "-new"}};
  for (const auto& c : cases) {
    TPerfTestFrm f(nullptr);
    std::vector<std::string> started;
    // Replaces the real process start. The path and the arguments go into one flat list, so a
    // single comparison checks their values and their order.
    f.StartProcess = [&](const std::string& path, const std::vector<std::string>& args, std::string* why) {
      started.push_back(path);
      for (const auto& a : args) started.push_back(a);
      if (!c.Starts) *why = "No such file";
      return c.Starts;
    };
    Boxes.Errors.clear();
    int result = 0;
    f.OnShow = [&] {
      // ShowModal blocks until the dialog ends, so the click is queued beforehand and runs inside
      // its event loop. Passing the form as context drops the click if the form dies first.
      QTimer::singleShot(0, &f, [&] { (c.Execute ? f.btExecute : f.btOpen)->Click(); });
    };
    result = f.ShowModal();
    EXPECT_EQ(result, ovra::platform::mrOk);
    EXPECT_EQ(started, (std::vector<std::string>{"/opt/pexmo/Pexmo", "-type:Hollin", c.Arg}));
    EXPECT_EQ(Boxes.Errors.size(), c.Starts ? 0u : 1u);
  }
  // Ok ends with the second result and starts nothing.
  TPerfTestFrm f(nullptr);
  f.OnShow = [&] { QTimer::singleShot(0, &f, [&] { f.btOk->Click(); }); };
  EXPECT_EQ(f.ShowModal(), ovra::platform::mrCancel);
}

TEST_F(PerfTest, NotInstalledExplainsWhereToGetIt) {
  Records({});
  TPerfTestFrm f(nullptr);
  f.btExecuteMouseDown();
  f.pnPerformanceMouseDown();
  // Both handlers were called, yet only one message may appear.
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_EQ(Boxes.Messages[0],
            "Software for Performance Test (Pexmo) not installed!\n\rTo obtain the software, contact your hardware "
            "vendor.");
  Records({{kNative, "/opt/p"}});
  // A new form is needed because the first one keeps the folder it found when it was made. With
  // the software installed, the press adds no message and the count stays at one.
  TPerfTestFrm g(nullptr);
  g.pnPerformanceMouseDown();
  EXPECT_EQ(Boxes.Messages.size(), 1u);
}

TEST_F(PerfTest, TheKeyFileIsReadWhenNoLookupIsInstalled) {
  ovra::test::TempDir dir;
  const std::string file = dir.Path() + "registry.ini";
  ovra::test::WriteFileBytes(file,
                             "[Software\\Wow6432Node\\Pexmo]\r\nInstall_Dir=\"/opt/wow\"\r\n"
                             "[Software\\Pexmo]\r\nInstall_Dir=/opt/native\r\nOther=1\r\n");
  // The sections in the file have no leading backslash, while the keys passed in do, so the reader
  // has to bridge that difference. Quotes around a value come back unchanged.
  setenv("OVRA_REGISTRY_FILE", file.c_str(), 1);
  std::string out;
  EXPECT_TRUE(ReadInstallValue(kWow, "Install_Dir", out));
  EXPECT_EQ(out, "\"/opt/wow\"");
  EXPECT_TRUE(ReadInstallValue(kNative, "Install_Dir", out));
  EXPECT_EQ(out, "/opt/native");
  EXPECT_FALSE(ReadInstallValue("\\Software\\Nothing", "Install_Dir", out));
  EXPECT_FALSE(ReadInstallValue(kNative, "Missing", out));
  TPerfTestFrm f(nullptr);
  EXPECT_EQ(f.FInstallDir, "/opt/native");
  // Pointing the variable at an absent file makes the same query fail, so the file is looked up
  // anew and not remembered from the earlier reads.
  setenv("OVRA_REGISTRY_FILE", (dir.Path() + "none.ini").c_str(), 1);
  EXPECT_FALSE(ReadInstallValue(kNative, "Install_Dir", out));
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("OVRA_REGISTRY_FILE");
}

}  // namespace
