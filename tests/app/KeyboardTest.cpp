// The on-screen keyboard: both panels, Caps, Apply and Cancel, the keys'
// editing, physical typing.
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/VirtualKeyboardUnit.h"
#include "display/GuiTestSupport.h"
#include "display/ViewPropertiesDM.h"

namespace {

using namespace ovra::platform;

class Keyboard : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
  }
  void TearDown() override {
    ViewProperties = saved_;
    GuiTest::TearDown();
  }
  // Runs the keyboard modally; act runs once it is shown.
  int Run(TVirtualKeyboardFrm& k, std::function<void()> act) {
    auto formShow = k.OnShow;
    k.OnShow = [&k, formShow, act] {
      formShow();
      QTimer::singleShot(0, &k, act);
    };
    return k.ShowModal();
  }
  TViewProperties* saved_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
};

TEST_F(Keyboard, KeysReplaceTheSelectedTextAndApplyWritesItBack) {
  std::string text = "Trace 1";
  TVirtualKeyboardFrm k(nullptr, &text);
  const int result = Run(k, [&] {
    // Shown with the whole text selected: the first key replaces it.
    k.PressKey(k.Key(k.pnEn, 200));  // Q
    k.PressKey(k.btAnd);
    k.PressKey(k.btBlankEn);
    k.PressKey(k.Key(k.pnEn, 101));  // 1
    k.btApply->Click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "Q& 1");
}

// The keyboard's modal run takes the activation from the window below it;
// its painted keys are clicked with the mouse: the first replaces the
// selected text, the next ones go on from there.
TEST_F(Keyboard, PaintedKeysClickedAfterTheActivationReplaceTheSelectedText) {
  QWidget below;
  below.resize(200, 100);
  below.show();
  below.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&below));
  std::string text = "Trace 1";
  TVirtualKeyboardFrm k(nullptr, &text);
  bool selected = false;
  const int result = Run(k, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&k));
    selected = k.CommonEdit->hasFocus() && k.CommonEdit->selectedText() == "Trace 1";
    for (QWidget* key : {k.Key(k.pnEn, 200), k.Key(k.pnEn, 101), k.Key(k.pnEn, 102)})
      QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
    QTest::keyClick(k.CommonEdit, Qt::Key_Return);
  });
  EXPECT_TRUE(selected);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "Q12");
}

TEST_F(Keyboard, CancelLeavesTheStringUntouchedAfterEditing) {
  std::string text = "Kit";
  TVirtualKeyboardFrm k(nullptr, &text);
  const int result = Run(k, [&] {
    k.PressKey(k.Key(k.pnEn, 300));  // A
    k.btCancel->Click();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(text, "Kit");
}

TEST_F(Keyboard, EditingKeys) {
  std::string text;
  TVirtualKeyboardFrm k(nullptr, &text);
  QLineEdit* e = k.CommonEdit;
  e->setText("abcdef");
  e->setSelection(1, 3);
  k.PressKey(k.btBackSpaceEn);  // only the selection goes
  EXPECT_EQ(e->text(), "aef");
  e->setCursorPosition(1);
  k.PressKey(k.btDelEn);
  EXPECT_EQ(e->text(), "af");
  k.PressKey(k.btBackSpaceEn);
  EXPECT_EQ(e->text(), "f");
  k.PressKey(k.btRightEn);
  k.PressKey(k.Key(k.pnRu, 202));  // the Russian panel's keys insert as well
  EXPECT_EQ(e->text().toStdString(), "f\u0423");
  k.PressKey(k.btLeftEn);
  k.PressKey(k.btLeftEn);
  k.PressKey(k.Key(k.pnEn, 0));  // !
  EXPECT_EQ(e->text().toStdString(), "!f\u0423");
}

TEST_F(Keyboard, CapsSwitchesLettersOnlyAndTwiceRestores) {
  std::string text;
  TVirtualKeyboardFrm k(nullptr, &text);
  k.PressKey(k.btCapsEn);  // a key press of Caps does not insert
  k.btCapsEn->Click();
  EXPECT_TRUE(k.LowerCase());
  EXPECT_EQ(k.Key(k.pnEn, 200)->Caption(), "q");
  EXPECT_EQ(k.Key(k.pnRu, 200)->Caption(), "\u0439");
  EXPECT_EQ(k.Key(k.pnEn, 101)->Caption(), "1");
  EXPECT_EQ(k.Key(k.pnEn, 0)->Caption(), "!");
  EXPECT_EQ(k.btCapsEn->Caption(), "Caps");
  EXPECT_EQ(k.btDelEn->Caption(), "Del");
  k.PressKey(k.Key(k.pnEn, 200));
  EXPECT_EQ(k.CommonEdit->text(), "q");
  k.btCapsRu->Click();
  EXPECT_FALSE(k.LowerCase());
  EXPECT_EQ(k.Key(k.pnEn, 200)->Caption(), "Q");
}

TEST_F(Keyboard, EnglishPanelInFrontAndTheEnKeyOnlyRefocuses) {
  std::string text;
  TVirtualKeyboardFrm k(nullptr, &text);
  EXPECT_EQ(k.FrontPanel(), k.pnEn);
  EXPECT_EQ(k.pnEn->geometry(), k.pnRu->geometry());
  k.btLangEn->Click();
  EXPECT_EQ(k.FrontPanel(), k.pnEn);
  k.btLangRu->Click();
  EXPECT_EQ(k.FrontPanel(), k.pnEn);
  EXPECT_EQ(k.CommonEdit->text(), "");
}

TEST_F(Keyboard, PhysicalTypingReachesTheEditAndEnterApplies) {
  std::string text = "old";
  TVirtualKeyboardFrm k(nullptr, &text);
  const int result = Run(k, [&] {
    for (const char* c : {"n", "e", "w"}) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c[0] - 'a'), Qt::NoModifier, c);
      QCoreApplication::sendEvent(k.CommonEdit, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(k.CommonEdit, &enter);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "new");
}

// A text pasted with line ends (several lines copied elsewhere) is kept as
// every text is: each line end one blank, tabs and the rest as pasted.
TEST_F(Keyboard, APastedTextIsKeptWithEachLineEndABlank) {
  std::string text = "Title";
  TVirtualKeyboardFrm k(nullptr, &text);
  QGuiApplication::clipboard()->setText(QString::fromUtf8("first\r\nsecond\nthird\rfourth\tend"));
  const int result = Run(k, [&] {
    QTest::keyClick(k.CommonEdit, Qt::Key_End);
    QTest::keyClick(k.CommonEdit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(k.CommonEdit, Qt::Key_Return);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "Titlefirst second third fourth\tend");
}

// A file name keeps a pasted line end, for its caller to refuse saying
// why: the edit shows it by the sign that refusal names it with, and the
// keys take the sign whole, so that what is shown is what the name holds.
TEST_F(Keyboard, AFileNameShowsALineEndByItsSignAndTheKeysTakeItWhole) {
  std::string text = "dut.s2p";
  TVirtualKeyboardFrm k(nullptr, &text, TVirtualKeyboardFrm::TTextKind::FileName);
  QLineEdit* e = k.CommonEdit;
  struct TStep {
    const char* what;
    std::function<void()> act;
    const char* shown;
  };
  const TStep steps[] = {
      {"a paste after \"dut\"",
       [&] {
         QGuiApplication::clipboard()->setText(QString::fromUtf8("\r\nb"));
         e->setCursorPosition(3);
         QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
       },
       "dut<CR><LF>b.s2p"},
      {"Backspace after a sign", [&] { e->setCursorPosition(11), k.PressKey(k.btBackSpaceEn); }, "dut<CR>b.s2p"},
      {"a key inside a sign goes after it", [&] { e->setCursorPosition(5), QTest::keyClick(e, Qt::Key_X); },
       "dut<CR>xb.s2p"},
      {"a sign typed by hand is text", [&] { e->setCursorPosition(0), e->insert("<LF>"); }, "<LF>dut<CR>xb.s2p"},
      {"Del on a sign", [&] { e->setCursorPosition(7), k.PressKey(k.btDelEn); }, "<LF>dutxb.s2p"},
      {"a physical Backspace inside a sign", [&] {
         e->setText(e->text() + QString::fromUtf8("\n"));
         e->setCursorPosition(e->text().size() - 1);
         QTest::keyClick(e, Qt::Key_Backspace);
       },
       "<LF>dutxb.s2p"},
  };
  std::vector<std::string> shown;
  const int result = Run(k, [&] {
    for (const TStep& step : steps) {
      step.act();
      shown.push_back(e->text().toStdString());
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\n"));
    e->setCursorPosition(e->text().size());
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    shown.push_back(e->text().toStdString());
    QTest::keyClick(e, Qt::Key_Return);
  });
  ASSERT_EQ(shown.size(), std::size(steps) + 1);
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(shown[i], steps[i].shown) << steps[i].what;
  EXPECT_EQ(shown.back(), "<LF>dutxb.s2p<LF>");
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(text, "<LF>dutxb.s2p\n") << "the name as typed, its line end kept for the caller to refuse";
}

TEST_F(Keyboard, LayoutAndGrab) {
  std::string text = "Cable 1";
  TVirtualKeyboardFrm k(nullptr, &text);
  const int F = vp_->FieldHeight, G = vp_->Gap;
  EXPECT_EQ(k.width(), 15 * F + 16 * G + 2);
  EXPECT_EQ(k.height(), 9 * F + 10 * G + 2);
  EXPECT_EQ(k.btBlankEn->geometry(), QRect(3 * (F + G) + G, G + 5 * (F + G), 7 * F + 6 * G, F));
  EXPECT_EQ(k.btCapsEn->width(), 2 * F + G);
  EXPECT_EQ(k.Key(k.pnEn, 402)->geometry().left(), 2 * (F + G) + G);
  k.show();
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  k.grab().toImage().save(dir + "/keyboard.png");
}

}  // namespace
