// The plugins: the list from the folder and Plugins.ini, the file written
// back, the launch of the test plugin with its single argument and the
// pause, and the button labels editor with its keyboard editing and
// scrolling.
#include <QDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/PermissionsApply.h"
#include "app/AppTestSupport.h"
#include "app/PluginEditUnit.h"
#include "app/PluginsDM.h"
#include "core/FastIni.h"
#include "display/ViewPropertiesDM.h"
#include "platform/SafeFile.h"

namespace {

using app_test::AppTest;

void MakeExecutable(const std::string& path, const std::string& bytes = "#!/bin/sh\nexit 0\n") {
  ovra::test::WriteFileBytes(path, bytes);
  ::chmod(path.c_str(), 0755);
}

class PluginsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    folder_ = dir_.Path() + "Plugins";
    ovra::platform::ForceDirectories(folder_);
  }
  std::string folder_;
};

TEST_F(PluginsTest, ListedByNameWithCaptionsFromTheIniFile) {
  MakeExecutable(folder_ + "/Meter");
  MakeExecutable(folder_ + "/alpha.exe");
  MakeExecutable(folder_ + "/Zed.sh");
  ovra::test::WriteFileBytes(folder_ + "/notes.txt", "not a program");
  ovra::platform::ForceDirectories(folder_ + "/subfolder");
  ovra::test::WriteFileBytes(folder_ + "/Plugins.ini", "[Plugins]\r\nalpha=First Key\r\nZed.sh=Z\r\nGone=Old\r\n");
  TPlugins p;
  p.Load();
  ASSERT_EQ(p.GetCount(), 3);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"First Key", folder_ + "/alpha.exe"}, {"Meter", folder_ + "/Meter"}, {"Z", folder_ + "/Zed.sh"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.GetCaption(i), expected[size_t(i)].first);
    EXPECT_EQ(p.GetPath(i), expected[size_t(i)].second);
  }
  EXPECT_EQ(p.GetCaption(3), "");
  EXPECT_EQ(p.GetPath(-1), "");
  p.SetCaption(1, "Power");
  p.SetCaption(7, "ignored");
  p.Save();
  TFastIni ini(folder_ + "/Plugins.ini");
  EXPECT_EQ(ini.ReadString("Plugins", "alpha", ""), "First Key");
  EXPECT_EQ(ini.ReadString("Plugins", "Meter", ""), "Power");
  EXPECT_EQ(ini.ReadString("Plugins", "Zed.sh", ""), "Z");
  EXPECT_FALSE(ini.ValueExists("Plugins", "Gone"));
}

// The end writes the captions section anew and keeps everything else of
// the file as it stands: a section the user or another tool added, and its
// keys, also one that comes before the captions, and keys before any
// section.
TEST_F(PluginsTest, TheEndKeepsTheSectionsOfOthers) {
  MakeExecutable(folder_ + "/myplug");
  const std::string file = folder_ + "/Plugins.ini";
  ovra::test::WriteFileBytes(
      file, "orphan=1\r\n[Other]\r\nx=1\r\n[Plugins]\r\nmyplug=Mine\r\n[Later]\r\ny=two words\r\n");
  Modules->CreateAll();
  ASSERT_NE(GetPlugins(), nullptr);
  EXPECT_EQ(GetPlugins()->GetCaption(0), "Mine");
  EXPECT_TRUE(Boxes.Errors.empty()) << ::testing::PrintToString(Boxes.Errors);
  GetPlugins()->SetCaption(0, "Renamed");
  Modules->DestroyAll();
  EXPECT_TRUE(Boxes.Errors.empty()) << ::testing::PrintToString(Boxes.Errors);
  EXPECT_EQ(ovra::test::ReadFileBytes(file), "orphan=1\r\n[Other]\r\nx=1\r\n\r\n[Later]\r\ny=two words\r\n\r\n"
                                             "[Plugins]\r\nmyplug=Renamed\r\n\r\n");
}

// A Plugins.ini that cannot be read (its read permission taken away) is
// said at the start with the reason, the file names stand as captions, and
// the end's captions file replaces it only with a copy of it kept beside it
// (a second link, as it cannot be read), named in the message.
TEST_F(PluginsTest, AnUnreadableIniFileIsSaidAndKeptBesideItBeforeItIsReplaced) {
  // Read permission applies to this thread, also where the tests run as root.
  const ovra::test::TPermissionsApply permissions;
  ASSERT_TRUE(permissions.Apply()) << "root's capability to read any file could not be lowered";
  MakeExecutable(folder_ + "/Meter");
  const std::string file = folder_ + "/Plugins.ini";
  const std::string mine = "[Plugins]\r\nMeter=My power meter\r\n";
  ovra::test::WriteFileBytes(file, mine);
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  Modules->CreateAll();
  ASSERT_NE(GetPlugins(), nullptr);
  EXPECT_EQ(GetPlugins()->GetCaption(0), "Meter");
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_TRUE(Boxes.Errors[0].starts_with("Unable to read the plugin captions file \"" + file + "\"")) << Boxes.Errors[0];
  EXPECT_TRUE(Boxes.Errors[0].ends_with(" A copy of the file is kept as \"" + file + ".damaged\".")) << Boxes.Errors[0];
  Modules->DestroyAll();
  EXPECT_NE(ovra::test::ReadFileBytes(file).find("Meter=Meter"), std::string::npos) << "the end wrote the captions";
  ASSERT_EQ(::chmod((file + ".damaged").c_str(), 0644), 0);
  EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), mine);
}

TEST_F(PluginsTest, OneProgramAndNoIniGiveItsNameAndTheFileAtExit) {
  MakeExecutable(folder_ + "/Meter");
  Modules->CreateAll();
  ASSERT_NE(GetPlugins(), nullptr);
  EXPECT_EQ(GetPlugins()->GetCount(), 1);
  EXPECT_EQ(GetPlugins()->GetCaption(0), "Meter");
  Modules->DestroyAll();
  std::string bytes;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(folder_ + "/Plugins.ini", bytes));
  EXPECT_NE(bytes.find("[Plugins]"), std::string::npos);
  EXPECT_NE(bytes.find("Meter=Meter"), std::string::npos);
}

TEST_F(PluginsTest, NoFolderNoListNoFile) {
  std::filesystem::remove_all(folder_);
  TPlugins p;
  p.Load();
  EXPECT_EQ(p.GetCount(), 0);
  p.Save();
  EXPECT_FALSE(ovra::platform::DirectoryExists(folder_));
}

TEST_F(PluginsTest, AFailedWriteIsReportedAndNothingIsLost) {
  MakeExecutable(folder_ + "/Meter");
  // Plugins.ini cannot be replaced: a folder of that name holds a file.
  const std::string file = folder_ + "/Plugins.ini";
  ovra::platform::ForceDirectories(file);
  ovra::test::WriteFileBytes(file + "/keep", "x");
  {
    TPlugins p;
    p.DataModuleCreate();
    EXPECT_EQ(p.GetCaption(0), "Meter");
    EXPECT_THROW(p.Save(), EFileError);
  }
  // The start said what is there; the module's destruction reports the
  // failed write through the message boxes.
  ASSERT_EQ(Boxes.Errors.size(), 2u);
  EXPECT_EQ(Boxes.Errors[0], "Unable to read the plugin captions file \"" + file +
                                 "\": it is a folder, not a file; the plugins' file names are their captions. It "
                                 "stays as it is: the program writes no file in its place.");
  EXPECT_EQ(Boxes.Errors[1], "Cannot create file \"" + file + "\": it is a folder, not a file");
  EXPECT_TRUE(ovra::platform::FileExists(file + "/keep"));
}

// A Plugins.ini in which nothing reads as a caption (binary garbage, one
// line of text) is said at the start and kept beside it before the end
// writes the captions; honest files (empty, comments and blank lines, bare
// line ends, the program's own) read without a word and take no copy.
TEST_F(PluginsTest, AnIniFileWithoutCaptionsIsKeptBesideItAndHonestOnesAreRead) {
  MakeExecutable(folder_ + "/Meter");
  const std::string file = folder_ + "/Plugins.ini";
  const std::string garbage = ovra::test::GarbageBytes(2000, 99);
  const struct {
    const char* What;
    std::string Bytes;
    bool Refused;
    const char* Caption;
  } cases[] = {
      {"binary garbage", garbage, true, "Meter"},
      {"one line of text", "Meter is my power meter", true, "Meter"},
      {"the program's own", "[Plugins]\r\nMeter=Power\r\n\r\n", false, "Power"},
      {"an empty file", "", false, "Meter"},
      {"comments and blank lines", "; captions\r\n\r\n# later\r\n", false, "Meter"},
      {"bare line ends", "; mine\n[Plugins]\nMeter=Mine\n", false, "Mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ::unlink((file + ".damaged").c_str());
    ovra::test::WriteFileBytes(file, c.Bytes);
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Modules->CreateAll();
    ASSERT_NE(GetPlugins(), nullptr);
    EXPECT_EQ(GetPlugins()->GetCaption(0), c.Caption);
    if (c.Refused) {
      EXPECT_EQ(Boxes.Errors,
                std::vector<std::string>{"Unable to read the plugin captions file \"" + file +
                                         "\": nothing in it reads as a setting (it has no section header such as "
                                         "\"[Plugins]\"); the plugins' file names are their captions. A copy of the "
                                         "file is kept as \"" + file + ".damaged\"."});
    } else {
      EXPECT_TRUE(Boxes.Errors.empty()) << ::testing::PrintToString(Boxes.Errors);
    }
    Modules->DestroyAll();
    EXPECT_EQ(TFastIni(file).ReadString("Plugins", "Meter", ""), c.Caption) << "the end wrote the captions";
    EXPECT_EQ(ovra::platform::FileExists(file + ".damaged"), c.Refused);
    if (c.Refused) {
      EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), c.Bytes);
    }
  }
}

TEST_F(PluginsTest, LaunchStartsThePluginWithTheSingleArgumentR) {
  const std::string plugin = folder_ + "/TestPlugin";
  std::filesystem::copy_file(OVRA_TEST_PLUGIN, plugin);
  ::chmod(plugin.c_str(), 0755);
  MakeExecutable(folder_ + "/Broken", "not a program at all");
  ::chmod((folder_ + "/Broken").c_str(), 0755);
  TPlugins p;
  p.Load();
  ASSERT_EQ(p.GetCount(), 2);
  ASSERT_EQ(p.GetPath(1), plugin);
  int64_t t0 = Clock.NowNs();
  p.Launch(1);
  EXPECT_EQ(Clock.NowNs() - t0, 500 * 1000000LL);
  std::string args;
  ASSERT_TRUE(app_test::PumpUntil([&] { return ovra::platform::ReadWholeFile(plugin + ".args", args); }, 20000));
  EXPECT_EQ(args, "R\n");
  EXPECT_TRUE(Boxes.Errors.empty());
  // A plugin that cannot be started is reported, without the pause.
  t0 = Clock.NowNs();
  p.Launch(0);
  EXPECT_EQ(Clock.NowNs(), t0);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("Broken"), std::string::npos);
  // Out of range: nothing.
  p.Launch(2);
  p.Launch(-1);
  EXPECT_EQ(Boxes.Errors.size(), 1u);
}

class LabelsEditor : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    vp_ = std::make_unique<TViewProperties>();
    saved_ = ViewProperties;
    ViewProperties = vp_.get();
  }
  void TearDown() override {
    ViewProperties = saved_;
    PluginsTest::TearDown();
  }
  void Make(int n) {
    for (int i = 0; i < n; ++i) MakeExecutable(folder_ + "/p" + std::to_string(10 + i));
    plugins_.Load();
  }
  // An editor whose keyboard answers from a script and records what it got.
  std::unique_ptr<TPluginEditFrm> Editor() {
    auto e = std::make_unique<TPluginEditFrm>(nullptr, &plugins_);
    e->EditText = [this](std::string& text, const QString& first) {
      Edited.push_back(text + "|" + first.toStdString());
      if (Answer.empty()) return false;
      text = Answer;
      return true;
    };
    return e;
  }
  TPlugins plugins_;
  std::vector<std::string> Edited;
  std::string Answer;
  std::unique_ptr<TViewProperties> vp_;
  TViewProperties* saved_ = nullptr;
};

TEST_F(LabelsEditor, GridAndCaptionEditing) {
  Make(2);
  auto e = Editor();
  ovra::platform::TStringGrid* g = e->sgList;
  EXPECT_EQ(g->RowCount(), 3);
  EXPECT_EQ(g->Cell(0, 0), " No");
  EXPECT_EQ(g->Cell(1, 0), " Button Label");
  EXPECT_EQ(g->Cell(2, 0), " Plugin");
  EXPECT_EQ(g->Cell(0, 2), " 2");
  EXPECT_EQ(g->Cell(1, 2), "p11");
  EXPECT_EQ(g->Cell(2, 2), folder_ + "/p11");
  // Caption column: the keyboard edits it; Ok stores, Cancel does not.
  g->SetRow(2);
  struct Case {
    int Col;
    std::string Answer;
    int Key;  // 0: double click
    std::string Edited, Caption;
  };
  const Case cases[] = {
      {1, "Meter", 0, "p11|", "Meter"},
      {1, "", 0, "Meter|", "Meter"},
      {1, "Scope", '\r', "Meter|", "Scope"},
      {1, "Scope 2", '5', "Scope|5", "Scope 2"},
      {1, "x", ',', "Scope 2|.", "x"},
      {1, "y", '-', "x|-", "y"},
      {2, "never", 0, "", "y"},  // the path column is not edited
      {0, "never", '7', "", "y"},  // nor the number column
  };
  for (const auto& c : cases) {
    Edited.clear();
    Answer = c.Answer;
    // Columns 0 and 1 hold no caption: pick the column by a click.
    QTest::mouseClick(g, Qt::LeftButton, {}, g->CellRect(c.Col, 2).center());
    e->FIgnoreMouseDown = false;
    ASSERT_EQ(g->Col(), c.Col);
    if (c.Key == 0) {
      e->sgListDblClick();
    } else {
      int key = c.Key;
      e->sgListKeyPress(key, QString(QChar(c.Key)));
    }
    EXPECT_EQ(Edited, c.Edited.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Edited}) << c.Answer;
    EXPECT_EQ(plugins_.GetCaption(1), c.Caption) << c.Answer;
    EXPECT_EQ(g->Cell(1, 2), c.Caption);
  }
  // A double click makes the next mouse-down on the list count for nothing.
  QTest::mouseClick(g, Qt::LeftButton, {}, g->CellRect(1, 2).center());
  e->sgListDblClick();
  EXPECT_TRUE(e->FIgnoreMouseDown);
  e->sgListMouseDown(50);
  EXPECT_FALSE(e->FGridDragging);
  EXPECT_FALSE(e->FIgnoreMouseDown);
}

TEST_F(LabelsEditor, WithoutPluginsOneEmptyRowThatEditsNothing) {
  auto e = Editor();
  EXPECT_EQ(e->sgList->RowCount(), 2);
  EXPECT_EQ(e->sgList->Cell(1, 1), "");
  EXPECT_EQ(e->sgList->Cell(2, 1), "");
  e->sgList->SetRow(1);
  QTest::mouseClick(e->sgList, Qt::LeftButton, {}, e->sgList->CellRect(1, 1).center());
  Answer = "New";
  e->sgListDblClick();
  EXPECT_EQ(Edited.size(), 1u);
  EXPECT_EQ(plugins_.GetCount(), 0);
  EXPECT_EQ(e->sgList->Cell(1, 1), "");
  // Layout: four rows shown, no scroll bar needed.
  EXPECT_FALSE(e->VScrollShape->isVisible() && !e->VScrollShape->geometry().isEmpty());
  e->btOk->Click();
}

TEST_F(LabelsEditor, DragScrollingAndTheThumb) {
  Make(12);
  auto e = Editor();
  e->show();
  QCoreApplication::processEvents();
  ovra::platform::TStringGrid* g = e->sgList;
  // Four rows of the list show: the title row and three plugins.
  ASSERT_EQ(g->VisibleRowCount(), 3);
  ASSERT_EQ(g->RowCount(), 13);
  EXPECT_TRUE(e->VScrollShape->isVisible());
  // Grid drag: more than 10 pixels down raises the top row, up lowers it,
  // within the first data row and the last that still fills the list.
  e->sgListMouseDown(100);
  e->sgListMouseMove(109);
  EXPECT_EQ(g->TopRow(), 1);
  for (int step = 1; step <= 12; ++step) e->sgListMouseMove(100 + 11 * step);
  EXPECT_EQ(g->TopRow(), 10);
  e->sgListMouseMove(100 + 11 * 12 - 11);
  EXPECT_EQ(g->TopRow(), 9);
  for (int step = 0; step < 12; ++step) e->sgListMouseMove(e->FDragY - 11);
  EXPECT_EQ(g->TopRow(), 1);
  e->sgListMouseUp();
  e->sgListMouseMove(0);
  EXPECT_EQ(g->TopRow(), 1);
  // Thumb drag: its top follows the mouse within the list, the top row
  // follows the thumb, never outside the fixed rows .. rows - visible.
  const int G = ViewProperties->Gap;
  const QRect grid = g->geometry();
  const int span = grid.height() - 3 * G;
  e->VScrollShapeMouseDown(5);
  e->VScrollShapeMouseMove(5 + span / 2);
  EXPECT_EQ(e->VScrollShape->y(), grid.y() + span / 2);
  EXPECT_EQ(g->TopRow(), 1 + 9 * (span / 2) / span);
  e->VScrollShapeMouseMove(5 + 10 * span);
  EXPECT_EQ(e->VScrollShape->y(), grid.y() + span + 1);
  EXPECT_EQ(g->TopRow(), 10);
  e->VScrollShapeMouseMove(5 - 20 * span);
  EXPECT_EQ(e->VScrollShape->y(), grid.y());
  EXPECT_EQ(g->TopRow(), 1);
  e->VScrollShapeMouseUp();
  EXPECT_FALSE(e->FThumbDragging);
  const QString grabs = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(grabs);
  g->SetTopRow(4);
  e->grab().save(grabs + "/plugin_labels_editor.png");
}

TEST_F(LabelsEditor, OkAndEscapeEndTheEditor) {
  Make(1);
  for (int key : {int(Qt::Key_Escape), -1}) {
    auto e = Editor();
    int result = 0;
    e->OnShow = [&, raw = e.get()] {
      QTimer::singleShot(0, raw, [raw, key] {
        if (key < 0) raw->btOk->Click();
        else QTest::keyClick(raw, Qt::Key(key));
      });
    };
    result = e->ShowModal();
    EXPECT_EQ(result, ovra::platform::mrOk) << key;
  }
}

}  // namespace
