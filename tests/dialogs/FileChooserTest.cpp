// The file chooser in a temporary tree: the order of its construction,
// "noname" and the kind's extension, remembered and default folders, the
// mask, bracketed folders, clicks, double-clicks and Enter, the typed name
// kept while browsing, Ok remembering the folder and Cancel not, refused
// names (a pasted name with a line end when it is typed, a listed one on
// Ok), vanished folders, and the process's current folder left alone.
#include <filesystem>
#include <iterator>
#include <system_error>

#include "DialogTestSupport.h"
#include "app/VirtualKeyboardUnit.h"
#include "core/FitText.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "platform/Paths.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;
using dialog_test::DialogTest;
namespace fs = std::filesystem;

std::vector<std::string> Rows(const TDriveListFrm& c) {
  std::vector<std::string> rows;
  for (int i = 0; i < c.sgList->RowCount(); ++i) rows.push_back(c.sgList->Cell(0, i));
  return rows;
}

int RowOf(const TDriveListFrm& c, const std::string& text) {
  const auto rows = Rows(c);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == text) return static_cast<int>(i);
  return -1;
}

class FileChooser : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    std::error_code ec;
    cwd_ = fs::current_path(ec).string();
    StartOn();
    root_ = dir_.Path();
    root_.pop_back();
  }
  void TearDown() override {
    // The process's current folder is never changed.
    std::error_code ec;
    EXPECT_EQ(fs::current_path(ec).string(), cwd_);
    DialogTest::TearDown();
  }
  void Touch(const std::string& path) { Write(path, "x"); }
  // Points the list at a row and double-clicks it.
  static void DoubleClickRow(TDriveListFrm& c, int row) {
    ASSERT_GE(row, 0);
    c.sgList->SetRow(row);
    DoubleClick(c.sgList, c.sgList->CellRect(0, row).center());
  }
  std::string root_;
  std::string cwd_;
};

TEST_F(FileChooser, EmptyNameOpensTheKindsFolderWithNonameAndTheKindsFiles) {
  // Kind 9 (Cable, ".cbl"): its folder is made, the only one made.
  ASSERT_FALSE(DirectoryExists(root_ + "/Cable"));
  ForceDirectories(root_ + "/Cable/old");
  Touch(root_ + "/Cable/b.cbl");
  Touch(root_ + "/Cable/a.CBL");
  Touch(root_ + "/Cable/notes.txt");
  std::string name;
  TDriveListFrm c(nullptr, "Save Cable List", &name, 9);
  EXPECT_EQ(c.Folder(), root_ + "/Cable");
  EXPECT_EQ(c.Extension(), ".cbl");
  EXPECT_EQ(c.FullName(), root_ + "/Cable/noname.cbl");
  EXPECT_EQ(Rows(c), (std::vector<std::string>{"[..]", "[old]", "a.CBL", "b.cbl"}));
  EXPECT_EQ(c.FolderRowCount(), 2);
  EXPECT_EQ(c.sgList->Row(), 0);
  EXPECT_EQ(c.TopPanel->Caption(), "Save Cable List");
  EXPECT_EQ(c.pnFile->Caption(), " File");
  EXPECT_EQ(c.pnPath->Caption(), " Path");
  EXPECT_EQ(c.pnFileValue->Caption(), " noname.cbl ");
  EXPECT_EQ(c.pnPathValue->Caption(), " " + root_ + "/Cable ");
  EXPECT_EQ(c.btDrive->Caption(), "/");
  EXPECT_EQ(c.btOk->Caption(), "Ok");
  EXPECT_EQ(c.btCancel->Caption(), "Cancel");
  c.show();
  Grab(c, "chooser-cable");
}

TEST_F(FileChooser, FoldersComeFromTheNameThenTheRememberedThenTheDefaultFolder) {
  ForceDirectories(root_ + "/mine/sub");
  ForceDirectories(root_ + "/remembered");
  MainFrm->SetFileKindFolder(7, root_ + "/remembered/");
  struct Case {
    std::string given;
    int kind;
    std::string folder, full, ext;
  } cases[] = {
      // A given name with its own extension keeps it, whatever the kind.
      {root_ + "/mine/data.txt", 9, root_ + "/mine", root_ + "/mine/data.txt", ".txt"},
      // Backslashes of names from state files are folder separators.
      {root_ + "\\mine\\sub\\x", 9, root_ + "/mine/sub", root_ + "/mine/sub/x.cbl", ".cbl"},
      // A name alone: the kind's folder.
      {"plain.lim", 7, root_ + "/remembered", root_ + "/remembered/plain.lim", ".lim"},
      // A missing folder falls back to the kind's remembered folder, and is
      // not created.
      {root_ + "/gone/away/f.lim", 7, root_ + "/remembered", root_ + "/remembered/f.lim", ".lim"},
      {root_ + "/gone/g.seg", 6, root_ + "/Segment", root_ + "/Segment/g.seg", ".seg"},
  };
  for (const auto& c : cases) {
    std::string name = c.given;
    TDriveListFrm d(nullptr, "Recall", &name, c.kind);
    EXPECT_EQ(d.Folder(), c.folder) << c.given;
    EXPECT_EQ(d.FullName(), c.full) << c.given;
    EXPECT_EQ(d.Extension(), c.ext) << c.given;
    EXPECT_EQ(d.Browser().Mask(), "*" + c.ext);
    EXPECT_EQ(name, c.given);  // written only on Ok
  }
  EXPECT_FALSE(DirectoryExists(root_ + "/gone"));
  // A remembered folder that vanished: the default one.
  fs::remove_all(root_ + "/remembered");
  std::string name;
  TDriveListFrm d(nullptr, "Recall", &name, 7);
  EXPECT_EQ(d.Folder(), root_ + "/Limit");
}

TEST_F(FileChooser, BrowsingKeepsTheTypedNameAndOkRemembersTheFolder) {
  ForceDirectories(root_ + "/Cable/deep/er");
  Touch(root_ + "/Cable/deep/one.cbl");
  Touch(root_ + "/Cable/deep/two.cbl");
  std::string name;
  Expect("TDriveListFrm", [&](TDialogForm& f) {
    auto& c = dynamic_cast<TDriveListFrm&>(f);
    // The name on the keyboard.
    Expect("TVirtualKeyboardFrm", [&](TDialogForm& k) {
      auto& kb = dynamic_cast<TVirtualKeyboardFrm&>(k);
      EXPECT_EQ(kb.CommonEdit->Text(), "noname.cbl");
      EXPECT_FALSE(c.isVisible());
      kb.CommonEdit->SetText("typed.cbl");
      MouseDown(kb.btApply);
    });
    MouseDown(c.pnFileValue);
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(c.pnFileValue->Caption(), " typed.cbl ");
    // Into a sub-folder: the typed name comes along.
    DoubleClickRow(c, RowOf(c, "[deep]"));
    EXPECT_EQ(c.Folder(), root_ + "/Cable/deep");
    EXPECT_EQ(c.FullName(), root_ + "/Cable/deep/typed.cbl");
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"[..]", "[er]", "one.cbl", "two.cbl"}));
    EXPECT_EQ(c.pnPathValue->Caption(), " " + root_ + "/Cable/deep ");
    // A click on a file row chooses it; on a folder row nothing.
    Click(c.sgList, c.sgList->CellRect(0, 3).center());
    EXPECT_EQ(c.FullName(), root_ + "/Cable/deep/two.cbl");
    Click(c.sgList, c.sgList->CellRect(0, 1).center());
    EXPECT_EQ(c.FullName(), root_ + "/Cable/deep/two.cbl");
    // Enter on a folder row enters it, "[..]" goes back.
    c.sgList->SetRow(RowOf(c, "[er]"));
    Key(f, Qt::Key_Return, "\r");
    EXPECT_EQ(c.Folder(), root_ + "/Cable/deep/er");
    EXPECT_EQ(c.sgList->Row(), 0);
    Key(f, Qt::Key_Return, "\r");
    EXPECT_EQ(c.Folder(), root_ + "/Cable/deep");
    EXPECT_EQ(c.FullName(), root_ + "/Cable/deep/two.cbl");
    // Enter on a file row closes with that file.
    c.sgList->SetRow(RowOf(c, "one.cbl"));
    Key(f, Qt::Key_Return, "\r");
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDriveListFrm", .Caption = "Save Cable List", .Text = &name, .FileKind = 9}),
            mrOk);
  EXPECT_EQ(name, root_ + "/Cable/deep/one.cbl");
  EXPECT_EQ(MainFrm->GetFileKindFolder(9), root_ + "/Cable/deep");
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileChooser, CancelAfterBrowsingRemembersNothingAndWritesNothing) {
  ForceDirectories(root_ + "/Limit/elsewhere");
  const std::string before = MainFrm->GetFileKindFolder(7);
  std::string name = "kept";
  Expect("TDriveListFrm", [&](TDialogForm& f) {
    auto& c = dynamic_cast<TDriveListFrm&>(f);
    DoubleClickRow(c, RowOf(c, "[elsewhere]"));
    ASSERT_EQ(c.Folder(), root_ + "/Limit/elsewhere");
    MouseDown(c.btCancel);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDriveListFrm", .Text = &name, .FileKind = 7}), mrCancel);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(MainFrm->GetFileKindFolder(7), before);
  // Escape and key 3 cancel too.
  for (QString text : {QString(QChar(27)), QString(QChar(3))}) {
    Expect("TDriveListFrm", [&](TDialogForm& f) { Key(f, text.at(0) == QChar(27) ? Qt::Key_Escape : Qt::Key_C, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TDriveListFrm", .Text = &name, .FileKind = 7}), mrCancel);
  }
}

TEST_F(FileChooser, NamesThatCannotNameAFileAreRefused) {
  std::string name;
  TDriveListFrm c(nullptr, "Save", &name, 6);
  c.show();
  const std::string before = c.FullName();
  for (std::string bad : {std::string(), std::string("   "), std::string("a/b"), std::string("a\\b"),
                          std::string("a\0b", 3), std::string(".."), std::string(".")}) {
    EXPECT_FALSE(c.SetTypedName(bad)) << bad;
    EXPECT_EQ(c.FullName(), before);
  }
  // Through the keyboard: a message, the name stays.
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& k) {
    auto& kb = dynamic_cast<TVirtualKeyboardFrm&>(k);
    kb.CommonEdit->SetText("x/y");
    MouseDown(kb.btApply);
  });
  MouseDown(c.pnFileValue);
  EXPECT_EQ(c.FullName(), before);
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("x/y"), std::string::npos);
  EXPECT_EQ(Boxes.Titles, std::vector<std::string>{""});  // message boxes have an empty title
  // The keyboard cancelled: nothing changes, nothing is said.
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& k) {
    auto& kb = dynamic_cast<TVirtualKeyboardFrm&>(k);
    kb.CommonEdit->SetText("other");
    MouseDown(kb.btCancel);
  });
  MouseDown(c.pnFileValue);
  EXPECT_EQ(c.FullName(), before);
  EXPECT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_TRUE(c.SetTypedName("good name.seg"));
  EXPECT_EQ(c.FullName(), root_ + "/Segment/good name.seg");
}

// A name pasted into the keyboard with a line end is a file name, not a
// text: its line ends are not made blanks (a name with a blank in their
// place names another file); it is refused with the reason. The chooser
// stays open and shows the refused name as typed, each line end by the
// sign the refusal names it with, and the keyboard opens on it again to
// mend it; Ok refuses it too, so it is never taken or remembered.
TEST_F(FileChooser, APastedNameWithALineEndIsRefusedSayingWhyAndShownToBeMended) {
  const std::string pasted[] = {"name\n", "name\r\n", "na\rme.cbl", std::string("name\0", 5)};
  const std::string remembered = MainFrm->GetFileKindFolder(9);
  std::string name;
  Expect("TDriveListFrm", [&](TDialogForm& f) {
    auto& c = dynamic_cast<TDriveListFrm&>(f);
    std::string shownBefore = "noname.cbl";
    for (size_t i = 0; i < std::size(pasted); ++i) {
      const std::string& p = pasted[i];
      SCOPED_TRACE(::testing::PrintToString(p));
      std::string keyboardShowed;
      Expect("TVirtualKeyboardFrm", [&](TDialogForm& k) {
        auto& kb = dynamic_cast<TVirtualKeyboardFrm&>(k);
        keyboardShowed = kb.CommonEdit->text().toStdString();
        kb.CommonEdit->clear();
        kb.CommonEdit->insert(QString::fromUtf8(p.data(), static_cast<int>(p.size())));
        // Shown as the refusal will name it.
        EXPECT_EQ(kb.CommonEdit->text().toStdString(), ShowLineEnds(p));
        MouseDown(kb.btApply);
      });
      MouseDown(c.pnFileValue);
      EXPECT_EQ(keyboardShowed, shownBefore) << "the keyboard opens on the name shown";
      EXPECT_TRUE(c.isVisible());
      ASSERT_EQ(Boxes.Messages.size(), 2 * i + 1);
      EXPECT_EQ(Boxes.Messages[2 * i], FileNameLineEndMessage(p));
      EXPECT_EQ(c.FullName(), root_ + "/Cable/" + p);
      EXPECT_EQ(c.pnFileValue->Caption(), " " + ShowLineEnds(p) + " ");
      // Ok refuses the name shown: nothing is taken or remembered.
      MouseDown(c.btOk);
      EXPECT_TRUE(c.isVisible());
      ASSERT_EQ(Boxes.Messages.size(), 2 * i + 2);
      EXPECT_EQ(Boxes.Messages[2 * i + 1], FileNameLineEndMessage(root_ + "/Cable/" + p));
      EXPECT_EQ(MainFrm->GetFileKindFolder(9), remembered);
      shownBefore = ShowLineEnds(p);
    }
    EXPECT_EQ(Boxes.Messages[0], "The file name \"name<LF>\" is refused: a file name may not hold a line end");
    // Mended on the keyboard: its Backspace takes the line end whole.
    Expect("TVirtualKeyboardFrm", [&](TDialogForm& k) {
      auto& kb = dynamic_cast<TVirtualKeyboardFrm&>(k);
      EXPECT_EQ(kb.CommonEdit->text().toStdString(), "name<NUL>");
      kb.CommonEdit->setCursorPosition(kb.CommonEdit->text().size());
      kb.PressKey(kb.btBackSpaceEn);
      EXPECT_EQ(kb.CommonEdit->text().toStdString(), "name");
      MouseDown(kb.btApply);
    });
    MouseDown(c.pnFileValue);
    EXPECT_EQ(c.pnFileValue->Caption(), " name ");
    MouseDown(c.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDriveListFrm", .Text = &name, .FileKind = 9}), mrOk);
  EXPECT_EQ(name, root_ + "/Cable/name");
  EXPECT_EQ(Boxes.Messages.size(), 8u);
  EXPECT_TRUE(AllScriptsRan());
  // Typed into the chooser by other means, such names are refused too.
  TDriveListFrm c(nullptr, "Save", &name, 9);
  for (const std::string& p : pasted) EXPECT_FALSE(c.SetTypedName(p)) << ::testing::PrintToString(p);
}

// A file or folder on the disk whose name holds a line end can be listed
// and chosen, but Ok refuses it with a box saying why: no kept name may hold
// one, and a blank in its place names another file. The chooser stays open
// and remembers nothing; another file is then taken.
TEST_F(FileChooser, ANameWithALineEndIsRefusedOnOkSayingWhy) {
  ForceDirectories(root_ + "/Cable/two\nfolders");
  Touch(root_ + "/Cable/two\nlines.cbl");
  Touch(root_ + "/Cable/two\nfolders/in.cbl");
  Touch(root_ + "/Cable/plain.cbl");
  const std::string remembered = MainFrm->GetFileKindFolder(9);
  std::string name = "kept";
  Expect("TDriveListFrm", [&](TDialogForm& f) {
    auto& c = dynamic_cast<TDriveListFrm&>(f);
    // The file.
    Click(c.sgList, c.sgList->CellRect(0, RowOf(c, "two\nlines.cbl")).center());
    ASSERT_EQ(c.FullName(), root_ + "/Cable/two\nlines.cbl");
    MouseDown(c.btOk);
    EXPECT_TRUE(c.isVisible());
    ASSERT_EQ(Boxes.Messages.size(), 1u);
    EXPECT_EQ(Boxes.Messages[0],
              "The file name \"" + root_ + "/Cable/two<LF>lines.cbl\" is refused: a file name may not hold a line end");
    // A file in the folder.
    DoubleClickRow(c, RowOf(c, "[two\nfolders]"));
    Click(c.sgList, c.sgList->CellRect(0, RowOf(c, "in.cbl")).center());
    Key(f, Qt::Key_Return, "\r");
    EXPECT_TRUE(c.isVisible());
    ASSERT_EQ(Boxes.Messages.size(), 2u);
    EXPECT_NE(Boxes.Messages[1].find("two<LF>folders/in.cbl"), std::string::npos) << Boxes.Messages[1];
    EXPECT_EQ(MainFrm->GetFileKindFolder(9), remembered);
    DoubleClickRow(c, RowOf(c, "[..]"));
    Click(c.sgList, c.sgList->CellRect(0, RowOf(c, "plain.cbl")).center());
    MouseDown(c.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDriveListFrm", .Text = &name, .FileKind = 9}), mrOk);
  EXPECT_EQ(name, root_ + "/Cable/plain.cbl");
  EXPECT_EQ(Boxes.Messages.size(), 2u);
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(FileChooser, DrivesAndVanishedFoldersLeaveTheRowsOnAFolderThatExists) {
  ForceDirectories(root_ + "/Segment/soon");
  std::string name;
  TDriveListFrm c(nullptr, "Recall", &name, 6);
  c.show();
  // A folder that vanished after the rows were filled.
  const int soon = RowOf(c, "[soon]");
  fs::remove_all(root_ + "/Segment/soon");
  DoubleClickRow(c, soon);
  EXPECT_EQ(c.Folder(), root_ + "/Segment");
  EXPECT_EQ(RowOf(c, "[soon]"), -1);
  // The drives: one row; choosing it goes to the root.
  MouseDown(c.btDrive);
  EXPECT_TRUE(c.DriveMode());
  EXPECT_EQ(Rows(c), std::vector<std::string>{"/"});
  Grab(c, "chooser-drives");
  // A drive that cannot be entered leaves the current folder.
  c.sgList->SetCell(0, 0, "q:");
  DoubleClickRow(c, 0);
  EXPECT_FALSE(c.DriveMode());
  EXPECT_EQ(c.Folder(), root_ + "/Segment");
  MouseDown(c.btDrive);
  Key(c, Qt::Key_Return, "\r");
  EXPECT_FALSE(c.DriveMode());
  EXPECT_EQ(c.Folder(), "/");
  EXPECT_EQ(c.FullName(), "/noname.seg");
  EXPECT_NE(Rows(c).front(), "[..]");
}

TEST_F(FileChooser, LayoutWidensTheListWhenEveryRowFits) {
  for (int size : {8, 14}) {
    ViewProperties->SetButtonFontSize(size);
    const int G = 6, FH = ViewProperties->FieldHeight;
    const int w = 2 * TextWidth(ViewProperties->GetButtonFont(), std::string(20, 'H')) + 3 * G;
    std::string name;
    TDriveListFrm few(nullptr, "Recall", &name, 6);
    EXPECT_EQ(few.size(), QSize(w, 12 * FH + 6 * G)) << size;
    EXPECT_EQ(few.sgList->geometry(), QRect(G, 3 * G + 2 * FH, w - 2 * G, 8 * FH + 1));
    EXPECT_TRUE(few.VScrollShape->geometry().isEmpty());
    EXPECT_EQ(few.btDrive->geometry(), QRect(w - FH - G, 2 * G + FH, FH, FH));
    EXPECT_EQ(few.btOk->geometry().bottom() + 1, 5 * G + 12 * FH + 1);
    for (int i = 0; i < 12; ++i) Touch(root_ + "/Segment/f" + std::to_string(i) + ".seg");
    TDriveListFrm many(nullptr, "Recall", &name, 6);
    EXPECT_EQ(many.sgList->width(), w - 6 * G) << size;
    EXPECT_FALSE(many.VScrollShape->geometry().isEmpty());
    many.show();
    Grab(many, "chooser-scroll-" + std::to_string(size));
    for (int i = 0; i < 12; ++i) fs::remove(root_ + "/Segment/f" + std::to_string(i) + ".seg");
  }
  ViewProperties->SetButtonFontSize(11);
}

}  // namespace
