// The Print dialog and its colour picker: the rows and texts, the picker
// owned by the dialog, the two options flipped without touching the screen,
// the three buttons keeping the dialog open (no word processor and no
// desktop program reported, screen shots numbered on), only Escape closing
// from the keyboard, and remote changes of the options shown at once.
#include "DisplayDialogTestSupport.h"
#include "dialogs/analysis/PrintColorListUnit.h"
#include "dialogs/analysis/PrintDialogUnit.h"
#include "platform/SafeFile.h"

namespace {

using namespace display_dialog_test;

class PrintDialog : public DisplayDialogTest {
 protected:
  void StartPrint() {
    StartModel(1);
    MainFrm->PrintColor = 0;
    MainFrm->PrintInverted = true;
    MainFrm->PrintTime = true;
  }
  std::string ImageFile(const std::string& name) const { return dir_.Path() + "Image/" + name; }
};

TEST_F(PrintDialog, RowsShowTheOptionsOfTheMainWindow) {
  StartPrint();
  TPrintFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Print");
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  EXPECT_EQ(d.height(), RowsHeight(8));
  EXPECT_EQ(Child<TLabelPanel>(d, "pnPrintColor")->Caption(), " Print Color");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnInvertImage")->Caption(), " Invert Image");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnPrintDate")->Caption(), " Print Date & Time");
  EXPECT_EQ(d.btPrintWithWord->Caption(), "Print with MS Word");
  EXPECT_EQ(d.btPrintWithWindows->Caption(), "Print with MS Windows");
  EXPECT_EQ(d.btSaveScreenShot->Caption(), "Save Screen Shot");
  EXPECT_EQ(d.btOk->Caption(), "Ok");
  int row = 5;
  for (TSoftButton* b : {d.btPrintWithWord, d.btPrintWithWindows, d.btSaveScreenShot, d.btOk}) {
    EXPECT_EQ(b->geometry().top(), row * G() + (row - 1) * FH()) << b->Caption();
    EXPECT_EQ(b->geometry().width(), d.width() - 2 * G());
    ++row;
  }
  EXPECT_EQ(Value(d, "InvertImage"), " ON");
  EXPECT_EQ(Value(d, "PrintDate"), " ON");
  struct Case {
    int mode;
    const char* text;
  } cases[] = {{1, " Gray Scale"}, {2, " Black & White"}, {7, " Black & White"}, {-1, " Black & White"},
               {0, " Full Colors"}};
  for (const Case& c : cases) {
    MainFrm->PrintColor = c.mode;
    d.Refresh();
    EXPECT_EQ(Value(d, "PrintColor"), c.text) << c.mode << ": another mode keeps the text";
  }
  d.show();
  Grab(d, "print");
}

TEST_F(PrintDialog, ColourPickerBelongsToTheDialogAndWritesTheMode) {
  StartPrint();
  TPrintFrm* print = nullptr;
  MainFrm->PrintColor = 1;
  Expect("TPrintFrm", [&](TDialogForm& f) {
    print = &dynamic_cast<TPrintFrm&>(f);
    MouseDown(Panel(f, "pnPrintColorValue"));  // Apply on row 2
    EXPECT_EQ(Value(f, "PrintColor"), " Black & White");
    EXPECT_TRUE(f.isVisible());
    MouseDown(Panel(f, "pnPrintColor"));  // Cancel
    EXPECT_EQ(Value(f, "PrintColor"), " Black & White");
    // A mode outside the list: the picker opens on its first row and the
    // panel keeps its text.
    MainFrm->PrintColor = 9;
    MouseDown(Panel(f, "pnPrintColor"));
    EXPECT_EQ(Value(f, "PrintColor"), " Black & White");
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  Expect("TPrintColorListFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TPrintColorListFrm&>(f);
    EXPECT_EQ(p.Owner(), print);
    EXPECT_FALSE(print->isVisible()) << "the Print dialog hides while its picker runs";
    EXPECT_EQ(p.TopPanel->Caption(), "Print Color");
    EXPECT_EQ(Rows(p), (std::vector<std::string>{"Full Colors", "Gray Scale", "Black & White"}));
    EXPECT_EQ(p.btCancel->Caption(), "Cancel");
    EXPECT_EQ(p.btApply->Caption(), "Ok");
    EXPECT_EQ(p.GetSelectedRow(), 1);
    EXPECT_EQ(p.width(), TDialogFrame::PickerWidth());
    EXPECT_EQ(p.height(), 4 * G() + 5 * FH());
    Grab(p, "print-colour");
    // The picker takes no keys.
    for (auto [key, text] : {std::pair{Qt::Key_Escape, QString(QChar(27))}, std::pair{Qt::Key_Return, QString("\r")}}) {
      Key(p, key, text);
      EXPECT_EQ(p.ModalResult(), mrNone);
    }
    p.sgList->SetRow(2);
    MouseDown(p.btApply);
  });
  Expect("TPrintColorListFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TPrintColorListFrm&>(f);
    EXPECT_EQ(p.GetSelectedRow(), 2);
    p.sgList->SetRow(0);
    MouseDown(p.btCancel);
  });
  Expect("TPrintColorListFrm", [&](TDialogForm& f) {
    auto& p = dynamic_cast<TPrintColorListFrm&>(f);
    EXPECT_EQ(p.GetSelectedRow(), 0);
    MouseDown(p.btCancel);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPrintFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(MainFrm->PrintColor, 9);
}

// The two options are stored only: no display setting changes and the
// channel windows do not repaint.
TEST_F(PrintDialog, InvertImageAndDateStampAreFlippedWithoutARepaint) {
  StartHeld();
  MainFrm->PrintInverted = true;
  MainFrm->PrintTime = true;
  TPrintFrm d(nullptr);
  d.show();
  int* changes = CountChanges();
  const bool inverse = ViewProperties->InverseColor;
  struct Case {
    const char* panel;
    bool inverted, time;
  } cases[] = {{"pnInvertImage", false, true},
               {"pnPrintDateValue", false, false},
               {"pnInvertImageValue", true, false},
               {"pnPrintDate", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    EXPECT_TRUE(NoChannelRepaints([&] { MouseDown(Panel(d, c.panel)); }));
    EXPECT_EQ(MainFrm->PrintInverted, c.inverted);
    EXPECT_EQ(MainFrm->PrintTime, c.time);
    EXPECT_EQ(Value(d, "InvertImage"), OnOffText(c.inverted));
    EXPECT_EQ(Value(d, "PrintDate"), OnOffText(c.time));
  }
  EXPECT_EQ(*changes, 0);
  EXPECT_EQ(ViewProperties->InverseColor, inverse);
}

// The buttons keep the dialog open. Without a word processor and without a
// desktop program for the image the user is told; screen shots take the
// next numbers.
TEST_F(PrintDialog, ButtonsReportWhatIsMissingAndKeepTheDialogOpen) {
  StartHeld();
  MainFrm->WordAdapterName = dir_.Path() + "no-such-adapter.so";
  MainFrm->OpenDocument = nullptr;
  Expect("TPrintFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TPrintFrm&>(f);
    MouseDown(d.btPrintWithWord);
    EXPECT_EQ(Boxes.Errors, (std::vector<std::string>{"MS Word is not installed"}));
    EXPECT_EQ(f.ModalResult(), mrNone);
    MouseDown(d.btPrintWithWindows);
    ASSERT_EQ(Boxes.Messages.size(), 1u);
    EXPECT_NE(Boxes.Messages[0].find("$temp.png"), std::string::npos) << Boxes.Messages[0];
    EXPECT_TRUE(ovra::platform::FileExists(ImageFile("$temp.png")));
    EXPECT_EQ(f.ModalResult(), mrNone);
    // With a desktop program the image goes to it.
    std::vector<std::string> opened;
    MainFrm->OpenDocument = [&](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    MouseDown(d.btPrintWithWindows);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ImageFile("$temp.png"));
    EXPECT_EQ(Boxes.Messages.size(), 1u);
    MainFrm->OpenDocument = nullptr;
    // An existing shot is never written over: the numbers go on after it.
    Write(ImageFile("scr00004.png"), "kept");
    MouseDown(d.btSaveScreenShot);
    MouseDown(d.btSaveScreenShot);
    EXPECT_TRUE(ovra::platform::FileExists(ImageFile("scr00005.png")));
    EXPECT_TRUE(ovra::platform::FileExists(ImageFile("scr00006.png")));
    EXPECT_EQ(ovra::test::ReadFileBytes(ImageFile("scr00004.png")), "kept");
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_TRUE(f.isVisible());
    MouseDown(d.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPrintFrm"}), mrOk);
  EXPECT_TRUE(AllScriptsRan());
  const QImage shot(QString::fromStdString(ImageFile("scr00005.png")));
  EXPECT_EQ(shot.width(), MainFrm->GraphArea()->width());
}

TEST_F(PrintDialog, OnlyEscapeClosesFromTheKeyboard) {
  StartPrint();
  Expect("TPrintFrm", [&](TDialogForm& f) {
    for (auto [key, text] : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Enter, QString("\r")},
                             std::pair{Qt::Key_Cancel, QString(QChar(3))}, std::pair{Qt::Key_Space, QString(" ")}}) {
      Key(f, key, text);
      EXPECT_EQ(f.ModalResult(), mrNone) << key;
    }
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPrintFrm"}), mrCancel);
  Expect("TPrintFrm", [&](TDialogForm& f) { dynamic_cast<TPrintFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TPrintFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

// The remote hard-copy setters refresh the open dialog; a setting that
// does not change the option sends nothing new.
TEST_F(PrintDialog, RemoteChangesOfTheOptionsShowAtOnce) {
  StartPrint();
  Expect("TPrintFrm", [&](TDialogForm& f) {
    MainFrm->SetPrintTime(false);
    EXPECT_EQ(Value(f, "PrintDate"), " OFF");
    MainFrm->SetPrintColorMnemonic("gray");
    EXPECT_EQ(Value(f, "PrintColor"), " Gray Scale");
    MainFrm->SetPrintColorMnemonic("BW");
    EXPECT_EQ(Value(f, "PrintColor"), " Black & White");
    MainFrm->SetPrintImageMnemonic("NORMal");
    EXPECT_EQ(Value(f, "InvertImage"), " OFF");
    MainFrm->SetPrintImageMnemonic("INV");
    EXPECT_EQ(Value(f, "InvertImage"), " ON");
    // Unknown words change nothing.
    MainFrm->SetPrintColorMnemonic("purple");
    EXPECT_EQ(MainFrm->PrintColor, 2);
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TPrintFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
