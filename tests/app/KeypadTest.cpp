// The numeric keypad: unit tables, editing keys, Apply's unit conversion,
// the keyboard, refused input, modal and non-modal lifetimes.
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/DigitalKeyboardUnit.h"
#include "display/GuiTestSupport.h"
#include "display/ViewPropertiesDM.h"

namespace {

using namespace ovra::platform;

// Drives the numeric keypad form through its keys, its character handler and real Qt events, and
// checks the text, the unit shown and the values handed back. The fixture plays the caller: the
// form's getter reads current_ and its setter appends to set_, so an empty set_ means that nothing
// was applied. Forms mostly come from Make, are edited by PressKey, TypeChar or mouse clicks, and
// end by Apply, Cancel or a deactivation. A fresh view properties object replaces the global one
// for the length of a test.
class Keypad : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    savedVp_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
  }
  // The global goes back to the saved pointer while vp_ still lives, so it never points to a
  // destroyed object.
  void TearDown() override {
    ViewProperties = savedVp_;
    GuiTest::TearDown();
  }
  // The form's callbacks hold this, so a form must not outlive the fixture. current_ is shared
  // too: a second Make changes what the getter of an earlier form returns.
  std::unique_ptr<TDigitalKeyboardFrm> Make(double value, int kind, int unit) {
    current_ = value;
    auto k = std::make_unique<TDigitalKeyboardFrm>(
        nullptr, [this] { return current_; }, [this](double v) { set_.push_back(v); }, kind, unit, "Start");
    // Most tests never show the form, so the selection is made by hand; without it typed text
    // would join the old value instead of replacing it.
    k->CommonEdit->selectAll();  // as shown
    return k;
  }
  // Types a text through the keyboard handler.
  static void Type(TDigitalKeyboardFrm& k, const std::string& text) {
    for (char c : text) k.TypeChar(QChar(c));
  }
  double current_ = 0;
  std::vector<double> set_;
  TViewProperties* savedVp_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
};

TEST_F(Keypad, UnitTablesByValueKind) {
  struct Case {
    int kind, count;
    std::vector<std::string> names;
    bool narrow;
  } cases[] = {
      {0, 4, {"GHz", "MHz", "kHz", "Hz"}, false},
      {1, 5, {"s", "ms", "us", "ns", "ps"}, false},
      {3, 3, {"mi", "ft", "in"}, false},
      {5, 1, {""}, true},
      {6, 1, {"dBm"}, false},
      {12, 0, {}, false},
  };
  for (const auto& c : cases) {
    auto k = Make(1, c.kind, 0);
    EXPECT_EQ(k->GetUnitCount(), c.count) << c.kind;
    for (int i = 0; i < static_cast<int>(c.names.size()); ++i) EXPECT_EQ(k->GetUnitName(i), c.names[i]);
    // An index past the table is allowed: the name is empty and the factor 1, so a kind without
    // units still converts by 1.
    EXPECT_EQ(k->GetUnitName(c.count), "");
    EXPECT_EQ(k->GetUnitFactor(c.count + 3), 1.0);
    TSoftButton* keys[] = {k->btM0, k->btM1, k->btM2, k->btM3, k->btM4};
    // Kind 5 has one unit with an empty name. It counts as a unit, but gets no key.
    const int shown = c.kind == 5 ? 0 : c.count;
    if (c.count >= 1) {
      // isHidden is asked rather than isVisible, because in a form that was not shown every child
      // counts as not visible.
      for (int i = 0; i < 5; ++i) { EXPECT_EQ(!keys[i]->isHidden(), i < shown) << c.kind << " key " << i; }
    }
    if (c.narrow) { EXPECT_LT(k->width(), Make(1, 0, 0)->width()); }
  }
  // An inch is 1/12, so the factors of this table are counted in feet, although the table begins
  // with miles.
  EXPECT_NEAR(Make(1, 3, 0)->GetUnitFactor(2), 1.0 / 12, 1e-9);
}

TEST_F(Keypad, ShowsTheValueAndAppliesInTheCallerUnitAfterAUnitKey) {
  auto k = Make(1500, 0, 1);
  EXPECT_EQ(k->Text(), "1500");
  EXPECT_EQ(k->UnitEdit->Text(), "MHz");
  k->SelectUnit(104);  // GHz: the number is not converted
  EXPECT_EQ(k->UnitEdit->Text(), "GHz");
  EXPECT_EQ(k->Text(), "1500");
  // Choosing the unit left the whole text selected, so these characters replace "1500".
  Type(*k, "1.5");
  EXPECT_EQ(k->Text(), "1.5");
  k->Apply();
  ASSERT_EQ(set_.size(), 1u);
  // 1.5 was typed in GHz and the caller's unit is index 1, MHz, so the setter gets 1.5 * 1000 =
  // 1500.
  EXPECT_DOUBLE_EQ(set_[0], 1500);
  EXPECT_EQ(k->ModalResult(), mrOk);
}

TEST_F(Keypad, EditingKeys) {
  // A lone "0" gives way to a digit, a second point is ignored, and a point with no digit before
  // it gets a "0" in front. The caret counts as well: "123" with the caret at 3 and two steps left
  // has it at 1, so 9 gives "1923".
  struct Case {
    const char* start;
    bool selectAll;
    int caret;
    const char* keys;  // 'B' backspace, 'P' point, 'M' sign, 'L' left, 'R' right, digits
    const char* text;
  } cases[] = {
      {"0", false, 1, "7", "7"},
      {"12.5", false, 4, "P", "12.5"},
      {"12.5", true, 0, "P", "0."},
      {"12", false, 0, "P", "0.12"},
      {"12", false, 2, "P", "12."},
      {"5", false, 1, "M", "5"},
      {"12.5", false, 4, "M", "-12.5"},
      {"12.5", true, 0, "M", "-"},
      {"7", false, 1, "B", "0"},
      {"123", false, 2, "B", "13"},
      {"123", false, 3, "LL9", "1923"},
      {"123", false, 0, "RR9", "1293"},
      {"1500", true, 0, "4", "4"},
  };
  for (const auto& c : cases) {
    auto k = Make(0, 5, 0);
    k->CommonEdit->setText(c.start);
    if (c.selectAll)
      k->CommonEdit->selectAll();
    else
      k->CommonEdit->setCursorPosition(c.caret);
    for (const char* p = c.keys; *p; ++p) {
      switch (*p) {
        case 'B': k->PressKey(k->btBackSpace); break;
        case 'P': k->PressKey(k->btPoint); break;
        case 'M': k->PressKey(k->btMinus); break;
        case 'L': k->PressKey(k->btLeft); break;
        case 'R': k->PressKey(k->btRight); break;
        default: k->TypeChar(QChar(*p)); break;
      }
    }
    EXPECT_EQ(k->Text(), c.text) << c.start << " + " << c.keys;
  }
  // Backspace on one digit leaves "0" selected, so the next digit replaces it.
  auto k = Make(0, 5, 0);
  k->CommonEdit->setText("7");
  k->CommonEdit->setCursorPosition(1);
  k->PressKey(k->btBackSpace);
  EXPECT_EQ(k->CommonEdit->selectedText(), "0");
}

TEST_F(Keypad, NoUnitKindSetsExactlyTheTypedNumber) {
  auto k = Make(3, 5, 0);
  EXPECT_EQ(k->UnitEdit->Text(), "");
  // The comma is taken as the decimal point. With no unit to convert by, 0.25 must arrive exactly,
  // hence the plain comparison.
  Type(*k, "0,25");
  k->Apply();
  ASSERT_EQ(set_.size(), 1u);
  EXPECT_EQ(set_[0], 0.25);
}

TEST_F(Keypad, NonNumbersAndNonFiniteNumbersAreRefusedAndTheKeypadStaysOpen) {
  // "-" is what the sign key leaves on a selected text, so it can really reach Apply. "1e999" has
  // the form of a number but overflows a double. setText goes past the key filter, which lets
  // "abc" in.
  for (const char* text : {"-", "-.", "nan", "inf", "-inf", "1e999", "abc"}) {
    auto k = Make(1, 5, 0);
    k->CommonEdit->setText(text);
    EXPECT_ANY_THROW(k->Apply()) << text;
    EXPECT_TRUE(set_.empty()) << text;
    EXPECT_EQ(k->ModalResult(), mrNone);
    EXPECT_EQ(k->Text(), text);
  }
  // The sign key on a text that does not parse leaves it unchanged.
  auto k = Make(1, 5, 0);
  k->CommonEdit->setText("1-");
  k->CommonEdit->setCursorPosition(2);
  EXPECT_ANY_THROW(k->PressKey(k->btMinus));
  EXPECT_EQ(k->Text(), "1-");
}

TEST_F(Keypad, KeyboardCharactersActAsKeysAndOthersAreDropped) {
  auto k = Make(0, 5, 0);
  k->show();
  auto key = [&](int code, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The event goes to the edit, where the focus would be, and sendEvent handles it before
    // returning, so a local event object is enough.
    QKeyEvent e(QEvent::KeyPress, code, mods, text);
    QCoreApplication::sendEvent(k->CommonEdit, &e);
  };
  k->CommonEdit->selectAll();
  key(Qt::Key_1, "1");
  key(Qt::Key_X, "x");  // dropped
  key(Qt::Key_N, "n");  // point
  key(Qt::Key_5, "5");
  key(Qt::Key_M, "m");  // sign
  EXPECT_EQ(k->Text(), "-1.5");
  key(Qt::Key_Percent, "%");
  // The caret stands just after the point here, so Backspace takes the point and "-1.5" becomes
  // "-15".
  key(Qt::Key_Backspace, QString(QChar(8)));
  EXPECT_EQ(k->Text(), "-15");
  key(Qt::Key_Return, "\r");
  ASSERT_EQ(set_.size(), 1u);
  EXPECT_EQ(set_[0], -15);
}

TEST_F(Keypad, SetterThatRefusesKeepsTheKeypadOpenWithItsText) {
  auto k = std::make_unique<TDigitalKeyboardFrm>(
      nullptr, [] { return 1.0; }, [](double) { throw std::runtime_error("out of range"); }, 5, 0, "Points");
  k->CommonEdit->setText("99");
  // The setter's exception must come out of Apply before the form closes, so that the user can
  // correct the number.
  EXPECT_THROW(k->Apply(), std::runtime_error);
  EXPECT_EQ(k->ModalResult(), mrNone);
  EXPECT_EQ(k->Text(), "99");
}

TEST_F(Keypad, ModalRunEndsOkOrCancel) {
  for (bool ok : {true, false}) {
    auto k = Make(10, 5, 0);
    // The form's own handler is copied first, since it makes the selection; calling k->OnShow from
    // inside the new handler would call that handler again.
    auto formShow = k->OnShow;
    k->OnShow = [&, formShow] {
      formShow();
      // Shown: the whole text selected, so typing replaces it.
      EXPECT_EQ(k->CommonEdit->selectedText(), "10");
      // ShowModal blocks until the form ends, so the input is queued and runs inside its event
      // loop.
      QTimer::singleShot(0, k.get(), [&] {
        if (ok) {
          k->TypeChar('4');
          k->btApply->Click();
        } else {
          // Character 27 is Escape, which cancels.
          k->TypeChar(QChar(27));
        }
      });
    };
    const int result = k->ShowModal();
    EXPECT_EQ(result, ok ? mrOk : mrCancel);
    EXPECT_EQ(set_.size(), ok ? 1u : 0u);
    if (ok) { EXPECT_EQ(set_.back(), 4); }
    set_.clear();
  }
}

TEST_F(Keypad, NonModalKeypadReleasesOnApplyCancelAndDeactivationWithoutSetting) {
  enum Way { ApplyIt, CancelIt, Deactivate };
  for (Way way : {ApplyIt, CancelIt, Deactivate}) {
    // A non-modal keypad deletes itself, so ownership is released; a unique_ptr would delete it a
    // second time.
    auto* k = Make(2, 5, 0).release();
    QPointer<TDigitalKeyboardFrm> guard(k);
    k->ShowNonModal();
    k->TypeChar('8');
    if (way == ApplyIt) k->btApply->Click();
    if (way == CancelIt) k->btCancel->Click();
    if (way == Deactivate) {
      QEvent e(QEvent::WindowDeactivate);
      QCoreApplication::sendEvent(k, &e);
    }
    // The deletion is deferred and no event loop runs here, so it is carried out by hand before
    // the guard is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << way;
    EXPECT_EQ(set_.size(), way == ApplyIt ? 1u : 0u) << way;
    set_.clear();
  }
}

TEST_F(Keypad, KeypadWhoseTargetIsGoneNeverCallsItsSetter) {
  bool alive = true;
  auto* k = Make(2, 5, 0).release();
  QPointer<TDigitalKeyboardFrm> guard(k);
  k->IsTargetAlive = [&] { return alive; };
  k->ShowNonModal();
  alive = false;  // the marker was deleted by a remote command
  k->TypeChar('8');
  // With its target gone, Apply still closes and releases the form, but drops the typed number.
  k->Apply();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(set_.empty());
}

// The keypad takes the activation from another window, as it does when a
// value field opens it, and the painted keys are clicked with the mouse:
// the first digit replaces the selected value, the next ones append.
TEST_F(Keypad, PaintedKeysClickedAfterTheActivationReplaceTheSelectedValue) {
  struct Case {
    double value;
    std::vector<const char*> keys;
    const char* text;
  } cases[] = {
      {85, {"bt1", "bt0", "bt0"}, "100"},
      {1550, {"bt2"}, "2"},
      {1550, {"btPoint", "bt5"}, "0.5"},
      {12.5, {"btMinus", "bt3"}, "-3"},
      {7, {"btBackSpace", "bt4"}, "4"},
      {300, {"btLeft", "bt9"}, "3090"},
  };
  QWidget other;
  other.resize(200, 100);
  for (const Case& c : cases) {
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    auto* k = Make(c.value, 5, 0).release();
    QPointer<TDigitalKeyboardFrm> guard(k);
    // Undoes the selection from Make, so the one found below can only come from showing and
    // activating the form.
    k->CommonEdit->deselect();
    k->ShowNonModal();
    ASSERT_TRUE(QTest::qWaitForWindowActive(k));
    EXPECT_TRUE(k->CommonEdit->hasFocus());
    EXPECT_EQ(k->CommonEdit->selectedText(), k->CommonEdit->text()) << c.text;
    for (const char* name : c.keys) {
      auto* key = k->findChild<QWidget*>(name);
      ASSERT_NE(key, nullptr) << name;
      // For 300 the left key drops the selection and moves the caret from 3 to 2, so 9 lands
      // between the zeros: "3090".
      QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
    }
    EXPECT_EQ(k->Text(), c.text) << c.value;
    // The focus stays in the edit, so typing goes on from there.
    EXPECT_TRUE(k->CommonEdit->hasFocus()) << c.text;
    k->Cancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
  }
}

TEST_F(Keypad, LayoutPlacesKeysByTheirTag) {
  auto k = Make(1500, 0, 1);
  // Keys sit in a grid of K-sized cells, six across and seven down, with a gap G around each.
  // Column c starts at c * (K + G) + G, and a key two columns wide also covers the gap between
  // them, 2 * K + G.
  const int K = vp_->FieldHeight + 2, G = vp_->Gap;
  EXPECT_EQ(k->width(), 6 * K + 7 * G);
  EXPECT_EQ(k->height(), 7 * K + 8 * G);
  // Panels keep their own places (only the keys are placed by Tag).
  EXPECT_EQ(k->TopPanel->geometry(), QRect(G, G, k->width() - 2 * G, vp_->FieldHeight));
  EXPECT_EQ(k->pnCommon->geometry(), QRect(G, K + 2 * G, 4 * K + 3 * G, K));
  EXPECT_EQ(k->pnUnit->geometry(), QRect(4 * K + 5 * G, K + 2 * G, 2 * K + G, K));
  EXPECT_EQ(k->bt5->geometry(), QRect(1 * (K + G) + G, 3 * (K + G) + G, K, K));
  EXPECT_EQ(k->btApply->geometry(), QRect(2 * (K + G) + G, 6 * (K + G) + G, 2 * K + G, K));
  EXPECT_EQ(k->btM1->geometry(), QRect(4 * (K + G) + G, 3 * (K + G) + G, 2 * K + G, K));
  k->show();
  const QImage img = k->grab().toImage();
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  // The picture is for looking at; nothing compares it.
  img.save(dir + "/keypad.png");
}

}  // namespace
