// The cable list editor on a running program: the five columns in their
// formats, the blank row of an empty list, the name on the on-screen
// keyboard (cut to 39 characters), the keypads, Add, Delete, Restore Cable
// List, Select into the active channel window (clamped there), Cancel and
// the keys, .cbl files saved and recalled, the layout after rows change,
// and the modeless editor released on deactivation.
#include <QPointer>

#include "LimitDialogTestSupport.h"
#include "app/MainForm.h"
#include "app/VirtualKeyboardUnit.h"
#include "dialogs/setup/CableEditUnit.h"
#include "platform/qt/Forms.h"
#include "support/FileSizeLimit.h"
#include "timedomain/CablesDM.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

using Strings = std::vector<std::string>;

class CableEditor : public LimitDialogTest {
 protected:
  void TearDown() override {
    if (Cables) Cables->RestoreDefaults();
    LimitDialogTest::TearDown();
  }
  static void SetCables(const std::vector<TCableStd>& rows) { Cables->CableList = rows; }
  // The next on-screen keyboard: notes the text it showed, then applies
  // the new one (or cancels when cancel is set).
  void KeyboardEnters(const std::string& text, std::string* shown = nullptr, bool cancel = false,
                      QWidget* editor = nullptr) {
    Expect("TVirtualKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
      if (editor) {
        EXPECT_FALSE(editor->isVisible());
      }
      if (shown) *shown = k.CommonEdit->Text();
      if (cancel) {
        MouseDown(k.btCancel);
        return;
      }
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
    });
  }
};

TEST_F(CableEditor, FiveColumnsInTheirFormatsAndTheLayout) {
  Cables->RestoreDefaults();
  Cables->SetLoss(2, 0.157);
  Cables->SetFrequency(2, 2500);
  Cables->SetFrequency(3, 0.5);
  TCableEditFrm e(nullptr);
  EXPECT_EQ(e.TopPanel->Caption(), "Cable List");
  const std::vector<Strings> all = Cells(*e.sgList);
  ASSERT_EQ(all.size(), static_cast<size_t>(Cables->Count() + 1));
  EXPECT_EQ(all[0], (Strings{"", "Type", "Velocity Factor", "Loss", "Frequency"}));
  EXPECT_EQ(all[1], (Strings{"1", "User Defined", "1.0", "0 dB/m", "1 GHz"}));
  EXPECT_EQ(all[2], (Strings{"2", "RG142", "0.69", "0.443 dB/m", "1 GHz"}));
  EXPECT_EQ(all[3], (Strings{"3", "RG17, 17A", "0.659", "0.157 dB/m", "2.5 GHz"}));
  EXPECT_EQ(all[4], (Strings{"4", "RG174", "0.66", "0.984 dB/m", "500 kHz"}));
  // w3 + w15 + 3 x w10 + 4 gaps by 9 field heights and 5 gaps; six rows
  // shown; the name column takes what the numbers leave.
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int w3 = TDialogFrame::HWidth(3), w10 = TDialogFrame::HWidth(10), w15 = TDialogFrame::HWidth(15);
  EXPECT_EQ(e.width(), w3 + w15 + 3 * w10 + 4 * G);
  EXPECT_EQ(e.height(), 9 * FH + 5 * G);
  EXPECT_EQ(e.sgList->height(), 6 * FH + 1);
  EXPECT_EQ(e.sgList->width(), e.width() - 6 * G);  // fourteen cables: the track shows
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(e.sgList->ColWidth(0), w3);
  EXPECT_EQ(e.sgList->ColWidth(1), e.sgList->width() - w3 - 3 * w10);
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(e.sgList->ColWidth(c), w10);
  const Strings captions{e.btSave->Caption(), e.btRecall->Caption(), e.btRestore->Caption(), e.btAdd->Caption(),
                         e.btDel->Caption(),  e.btApply->Caption(),  e.btCancel->Caption()};
  EXPECT_EQ(captions, (Strings{"Save Cable List", "Recall Cable List", "Restore Cable List", "Add", "Delete", "Select",
                               "Cancel"}));
  // Three buttons in the first row below the list, four in the second.
  EXPECT_EQ(e.btSave->y(), e.btRestore->y());
  EXPECT_EQ(e.btAdd->y(), e.btCancel->y());
  EXPECT_GT(e.btAdd->y(), e.btSave->y());
  EXPECT_GT(e.btSave->width(), e.btAdd->width());
  e.show();
  Grab(e, "cable-editor");
  // Fewer rows than the list shows: no track, and the name column widens.
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}});
  Cables->AddCable(5);
  e.Refresh();
  EXPECT_EQ(e.sgList->RowCount(), 4);
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(e.sgList->width(), e.width() - 2 * G);
  EXPECT_EQ(e.sgList->ColWidth(1), e.sgList->width() - w3 - 3 * w10);
  Grab(e, "cable-editor-short");
}

TEST_F(CableEditor, AnEmptyListShowsOneBlankRowWhereDeleteDoesNothingAndSelectOnlyCloses) {
  SetCables({});
  TRangeView& v = View();
  const std::string type = v.CableType;
  const double velocity = v.VelocityFactor;
  Expect("TCableEditFrm", [&](TDialogForm& f) {
    auto& e = dynamic_cast<TCableEditFrm&>(f);
    EXPECT_EQ(e.sgList->RowCount(), 2);
    EXPECT_EQ(Row(*e.sgList, 1), Strings(5, ""));
    Grab(e, "cable-editor-empty");
    Shown.clear();
    Edit(e, 1, 1);
    Edit(e, 3, 1);
    EXPECT_TRUE(Shown.empty());
    MouseDown(e.btDel);
    EXPECT_EQ(Cables->Count(), 0);
    MouseDown(e.btApply);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TCableEditFrm"}), mrOk);
  EXPECT_EQ(v.CableType, type);
  EXPECT_EQ(v.VelocityFactor, velocity);
  // Deleting the last cable leaves the blank row, its old texts cleared.
  SetCables({{"Only", 0.5, 1, 10}});
  TCableEditFrm e(nullptr);
  EXPECT_EQ(Row(*e.sgList, 1), (Strings{"1", "Only", "0.5", "1 dB/m", "10 MHz"}));
  Select(e, 1, 1);
  MouseDown(e.btDel);
  EXPECT_EQ(Cables->Count(), 0);
  EXPECT_EQ(Row(*e.sgList, 1), Strings(5, ""));
}

TEST_F(CableEditor, TheNameIsEditedOnTheKeyboardAndCutTo39Characters) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}});
  TCableEditFrm e(nullptr);
  e.show();
  const std::string cyrillic40 = std::string(38, 'x') + "\xD0\x96\xD0\x96";  // 38 + 2 two-byte characters
  const std::string astral = std::string(37, 'y') + "\xF0\x9F\x93\xA1" + "z";  // a surrogate pair at 38..39
  struct Case {
    const char* how;
    std::string typed;
    std::string stored;
  } cases[] = {
      {"apply", "Semi-rigid 141", "Semi-rigid 141"},
      {"apply", std::string(45, 'A'), std::string(39, 'A')},
      {"apply", cyrillic40, std::string(38, 'x') + "\xD0\x96"},
      {"apply", astral, std::string(37, 'y') + "\xF0\x9F\x93\xA1"},
      {"apply", "", ""},
      {"cancel", "ignored", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    const std::string before = Cables->GetType(1);
    KeyboardEnters(c.typed, &shown, std::string(c.how) == "cancel", &e);
    Edit(e, 1, 2);
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_EQ(shown, before);
    EXPECT_EQ(Cables->GetType(1), c.stored) << c.typed;
    EXPECT_EQ(e.sgList->Cell(1, 2), c.stored);
    EXPECT_TRUE(e.isVisible());
    // The other row is untouched.
    EXPECT_EQ(Cables->GetType(0), "RG58");
  }
  // A typed character on the name column opens the keyboard on the name,
  // without the character (no key goes on where no keypad opens).
  std::string shown;
  KeyboardEnters("", &shown, true);
  Type(e, 1, 1, '5');
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_EQ(shown, "RG58");
  EXPECT_EQ(Cables->GetType(0), "RG58");
}

TEST_F(CableEditor, TheNumbersAreEditedOnTheirKeypads) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}});
  TCableEditFrm e(nullptr);
  e.show();
  struct Case {
    int col, row;
    const char* caption;
    int kind, unit;
    const char* text;
    int unitTag;
    double TCableStd::*field;
    double expected;
    const char* cell;
  } cases[] = {
      {2, 1, "Velocity", 5, 0, "0.7", -1, &TCableStd::VelocityFactor, 0.7, "0.7"},
      // The list keeps what it is given; the channel clamps when it takes it.
      {2, 2, "Velocity", 5, 0, "1.5", -1, &TCableStd::VelocityFactor, 1.5, "1.5"},
      {3, 1, "Cable Loss", 5, 0, "0.125", -1, &TCableStd::Loss, 0.125, "0.125 dB/m"},
      {3, 2, "Cable Loss", 5, 0, "2000", -1, &TCableStd::Loss, 2000, "2000 dB/m"},
      {4, 1, "Frequency", 0, 1, "3", 104, &TCableStd::Frequency, 3000, "3 GHz"},
      {4, 2, "Frequency", 0, 1, "250", -1, &TCableStd::Frequency, 250, "250 MHz"},
      {4, 2, "Frequency", 0, 1, "500", 304, &TCableStd::Frequency, 0.5, "500 kHz"},
  };
  for (const Case& c : cases) {
    TPad pad;
    KeypadEnters(c.text, &pad, c.unitTag);
    Edit(e, c.col, c.row);
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_EQ(pad.Caption, c.caption);
    EXPECT_EQ(pad.Kind, c.kind) << c.caption;
    EXPECT_EQ(pad.Unit, c.unit) << c.caption;
    EXPECT_DOUBLE_EQ(Cables->CableList[static_cast<size_t>(c.row - 1)].*c.field, c.expected) << c.caption;
    EXPECT_EQ(e.sgList->Cell(c.col, c.row), c.cell);
  }
  // Typing "7" on a Loss cell opens the keypad with the 7 in it.
  std::string seen;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    seen = dynamic_cast<TDigitalKeyboardFrm&>(f).Text();
    MouseDown(dynamic_cast<TDigitalKeyboardFrm&>(f).btApply);
  });
  Type(e, 3, 1, '7');
  EXPECT_EQ(seen, "7");
  EXPECT_EQ(Cables->GetLoss(0), 7);
  // Non-finite text keeps the keypad open and the value.
  TPad bad;
  KeypadEnters("inf", &bad);
  Edit(e, 2, 1);
  EXPECT_TRUE(bad.StayedOpen);
  EXPECT_EQ(Cables->GetVelocityFactor(0), 0.7);
  // Without the digital panel nothing opens.
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  Edit(e, 4, 1);
  Type(e, 3, 1, '7');
  EXPECT_TRUE(Shown.empty());
}

TEST_F(CableEditor, AddDeleteAndRestoreRedoTheLayout) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}});
  TCableEditFrm e(nullptr);
  e.show();
  const int G = 6;
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  // Added after the selected row.
  Select(e, 1, 1);
  MouseDown(e.btAdd);
  ASSERT_EQ(Cables->Count(), 3);
  EXPECT_EQ(Row(*e.sgList, 2), (Strings{"2", "New cable", "1.0", "0 dB/m", "1 GHz"}));
  // With the last row selected: at the end.
  Select(e, 1, 3);
  MouseDown(e.btAdd);
  EXPECT_EQ(Row(*e.sgList, 4), (Strings{"4", "New cable", "1.0", "0 dB/m", "1 GHz"}));
  for (int i = 0; i < 3; ++i) MouseDown(e.btAdd);
  // Seven cables: the list (the header and five rows) no longer fits, the
  // track shows.
  EXPECT_EQ(e.sgList->RowCount(), 8);
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(e.sgList->width(), e.width() - 6 * G);
  // Delete the selected cable; the layout follows once five cables (and
  // the header) fit.
  Select(e, 1, 1);
  MouseDown(e.btDel);
  EXPECT_EQ(Cables->Count(), 6);
  EXPECT_EQ(e.sgList->Cell(1, 1), "New cable");
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  MouseDown(e.btDel);
  EXPECT_EQ(Cables->Count(), 5);
  EXPECT_EQ(e.sgList->Cell(1, 1), "RG213");
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(e.sgList->width(), e.width() - 2 * G);
  // Restore Cable List: the built-in list, laid out again.
  MouseDown(e.btRestore);
  EXPECT_EQ(Cables->Count(), 14);
  EXPECT_EQ(e.sgList->RowCount(), 15);
  EXPECT_EQ(e.sgList->Cell(1, 1), "User Defined");
  EXPECT_FALSE(e.VScrollBar->geometry().isEmpty());
  EXPECT_TRUE(Boxes.Questions.empty());
}

TEST_F(CableEditor, SelectCopiesTheCableIntoTheActiveChannelClampedThereAndCloses) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"Lossy", 0.005, 2000, 20000}, {"Free", 1.0, 0, 0}});
  struct Case {
    int row;
    const char* how;  // "button" or "enter"
    std::string type;
    double velocity, loss, frequency;
  } cases[] = {
      {1, "button", "RG58", 0.66, 0.5, 100},
      {2, "enter", "Lossy", 0.01, 1000, 10000},  // the channel's limits
      {3, "button", "Free", 1.0, 0, 0.001},
  };
  for (const Case& c : cases) {
    Expect("TCableEditFrm", [&](TDialogForm& f) {
      auto& e = dynamic_cast<TCableEditFrm&>(f);
      Select(e, 1, c.row);
      if (std::string(c.how) == "button") {
        MouseDown(e.btApply);
      } else {
        Key(f, Qt::Key_Return, "\r");
      }
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TCableEditFrm"}), mrOk) << c.type;
    EXPECT_EQ(View().CableType, c.type);
    EXPECT_DOUBLE_EQ(View().VelocityFactor, c.velocity) << c.type;
    EXPECT_DOUBLE_EQ(View().CableLoss, c.loss) << c.type;
    EXPECT_DOUBLE_EQ(View().CableLossFrequency, c.frequency) << c.type;
  }
  // Another channel made active: Select goes to it.
  MainFrm->SetChannelLayout(1);
  MainFrm->SetActiveView(1);
  Expect("TCableEditFrm", [&](TDialogForm& f) {
    auto& e = dynamic_cast<TCableEditFrm&>(f);
    Select(e, 1, 1);
    MouseDown(e.btApply);
  });
  OpenDialog({.FormClass = "TCableEditFrm"});
  EXPECT_EQ(MainFrm->GetRangeView(1)->CableType, "RG58");
  EXPECT_EQ(MainFrm->GetRangeView(0)->CableType, "Free");
  // Cancel, Escape and key 3 close with 2 and copy nothing; every edit made
  // before stays.
  for (const auto& key_text : {std::pair{Qt::Key_Escape, QString(QChar(27))}, std::pair{Qt::Key_Cancel, QString(QChar(3))},
                           std::pair{Qt::Key_unknown, QString()}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TCableEditFrm", [&](TDialogForm& f) {
      auto& e = dynamic_cast<TCableEditFrm&>(f);
      Select(e, 1, 2);
      MouseDown(e.btAdd);
      if (key == Qt::Key_unknown) {
        MouseDown(e.btCancel);
      } else {
        Key(f, key, text);
      }
    });
    const int before = Cables->Count();
    EXPECT_EQ(OpenDialog({.FormClass = "TCableEditFrm"}), mrCancel);
    EXPECT_EQ(Cables->Count(), before + 1);
    EXPECT_EQ(View().CableType, "RG58");
  }
}

TEST_F(CableEditor, AModelessEditorIsReleasedOnSelectAndOnDeactivation) {
  SetCables({{"RG58", 0.66, 0.5, 100}});
  OpenDialog({.FormClass = "TCableEditFrm", .Modal = false});
  QPointer<TForm> form(FindForm("TCableEditFrm"));
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  QEvent e(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(form, &e);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  OpenDialog({.FormClass = "TCableEditFrm", .Modal = false});
  auto* editor = dynamic_cast<TCableEditFrm*>(FindForm("TCableEditFrm"));
  ASSERT_NE(editor, nullptr);
  QPointer<TForm> guard(editor);
  Select(*editor, 1, 1);
  MouseDown(editor->btApply);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(View().CableType, "RG58");
}

TEST_F(CableEditor, SaveAndRecallCableFiles) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}});
  const std::string folder = Folder("Cable");
  ForceDirectories(folder);
  Write(folder + "old.cbl", "old cable bytes");
  TCableEditFrm e(nullptr);
  e.show();
  struct Case {
    const char* typed;
    IMessageBoxes::TAnswer answer;
    const char* file;
    const char* asked;
    bool written;
  } cases[] = {{"two", IMessageBoxes::No, "two.cbl", "", true},
               {"old", IMessageBoxes::No, "old.cbl", "old.cbl", false},
               {"old.cbl", IMessageBoxes::No, "old.cbl", "old.cbl", false},
               {"old", IMessageBoxes::Yes, "old.cbl", "old.cbl", true}};
  for (const Case& c : cases) {
    Boxes.Questions.clear();
    Boxes.Answer = c.answer;
    const std::string before = ovra::test::ReadFileBytes(folder + c.file);
    ChooserGives("Save Cable List", "Cable", c.typed, &e);
    MouseDown(e.btSave);
    ASSERT_TRUE(AllScriptsRan());
    if (*c.asked) {
      ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
      EXPECT_EQ(Boxes.Questions[0], std::string(c.asked) + " already exist.\n\rDo you want to replace it?");
    } else {
      EXPECT_TRUE(Boxes.Questions.empty());
    }
    const std::string after = ovra::test::ReadFileBytes(folder + c.file);
    if (c.written) {
      EXPECT_NE(after.find("[CableList]"), std::string::npos) << c.typed;
    } else {
      EXPECT_EQ(after, before) << c.typed;
    }
    EXPECT_TRUE(e.isVisible());
  }
  for (const std::string& t : Boxes.Titles) EXPECT_EQ(t, "");
  // A save that fails is reported; the old file stays whole.
  Write(folder + "keep.cbl", "kept cable bytes");
  Boxes.Answer = IMessageBoxes::Yes;
  {
    ChooserGives("Save Cable List", "Cable", "keep");
    ovra::test::FileSizeLimit limit(16);
    MouseDown(e.btSave);
  }
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("keep.cbl"), std::string::npos);
  EXPECT_EQ(Boxes.Titles.back(), "");
  EXPECT_EQ(ovra::test::ReadFileBytes(folder + "keep.cbl"), "kept cable bytes");
  // Recall: the saved list comes back, laid out.
  Cables->RestoreDefaults();
  e.Refresh();
  ChooserGives("Restore Cable List", "Cable", "two.cbl", &e);
  MouseDown(e.btRecall);
  EXPECT_EQ(Cables->Count(), 2);
  EXPECT_EQ(e.sgList->RowCount(), 3);
  EXPECT_EQ(Row(*e.sgList, 2), (Strings{"2", "RG213", "0.66", "0.2 dB/m", "1 GHz"}));
  EXPECT_TRUE(e.VScrollBar->geometry().isEmpty());
  // A file of another version is not read; a missing one is ignored
  // silently.
  Write(folder + "v2.cbl", "[CableList]\r\nVersion=2\r\nCount=1\r\n[Cable1]\r\nType=Other\r\n");
  Boxes.Messages.clear();
  ChooserGives("Restore Cable List", "Cable", "v2.cbl");
  MouseDown(e.btRecall);
  EXPECT_EQ(Cables->Count(), 2);
  EXPECT_EQ(e.sgList->Cell(1, 1), "RG58");
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("v2.cbl"), std::string::npos);
  Boxes.Messages.clear();
  ChooserGives("Restore Cable List", "Cable", "missing.cbl");
  MouseDown(e.btRecall);
  EXPECT_EQ(Cables->Count(), 2);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(CableEditor, TheListChangingWhileTheEditorIsOpen) {
  SetCables({{"RG58", 0.66, 0.5, 100}, {"RG213", 0.66, 0.2, 1000}, {"RG174", 0.66, 0.9, 1000}});
  TCableEditFrm e(nullptr);
  e.show();
  // The list shrinks while the keypad is open on its last row: nothing.
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    Cables->CableList.pop_back();
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    k.CommonEdit->SetText("0.9");
    MouseDown(k.btApply);
  });
  Edit(e, 2, 3);
  EXPECT_EQ(Cables->Count(), 2);
  EXPECT_EQ(Cables->GetVelocityFactor(1), 0.66);
  EXPECT_EQ(e.sgList->RowCount(), 3);
  // The same with the keyboard.
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& f) {
    Cables->CableList.clear();
    auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
    k.CommonEdit->SetText("gone");
    MouseDown(k.btApply);
  });
  Edit(e, 1, 2);
  EXPECT_EQ(Cables->Count(), 0);
  EXPECT_EQ(e.sgList->RowCount(), 2);
  // A refresh message reads the list again.
  SetCables({{"A", 1, 0, 1000}, {"B", 1, 0, 1000}, {"C", 1, 0, 1000}});
  e.FormMessage(kRefreshFormMessage, 0, 0);
  EXPECT_EQ(e.sgList->RowCount(), 4);
  EXPECT_EQ(e.sgList->Cell(1, 3), "C");
  // Select with a row the list no longer has copies nothing.
  const std::string type = View().CableType;
  e.sgList->SetRow(3);
  Cables->CableList.resize(1);
  e.ApplyChoice();
  EXPECT_EQ(View().CableType, type);
}

}  // namespace
