// The dialog frame: geometry at two button-font sizes, the look of each
// panel Tag, grid cell and button in both colour schemes, the keys of each
// variant with their modal results, modeless release, translucency while
// the caption is held, the refresh message, keypad, picker and toggle rows,
// and the guards (disabled keys, throwing children, integer setters).
#include <QMouseEvent>
#include <QPointer>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/ListPicker.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"
#include "core/NoData.h"

namespace {

using namespace ovra::platform;
using dialog_test::DialogTest;

// A dialog of the frame with one row of each kind.
class TFrameTestFrm : public TDialogFrame {
 public:
  // Rows and buttons are built here so that later calls can look them up by name. The formClass
  // argument lets a test open an instance under another class name, as the refresh test does with
  // TOtherTestFrm.
  TFrameTestFrm(QWidget* owner, TKeys keys, const std::string& formClass = "TFrameTestFrm")
      : TDialogFrame(formClass, owner, keys) {
    SetCaption("Frame Test");
    // This row supplies its own text, the value truncated to an integer, so 1500 shows as "1500"
    // with no leading blank. The getter and setter capture this and work directly on Start.
    AddKeypadRow("Start", "Start",
                 {.Caption = "Start", .ValueKind = 0, .Unit = 1, .Get = [this] { return Start; },
                  .Set = [this](double v) { Start = v; }},
                 [this] { return std::optional<std::string>(std::to_string(static_cast<int>(Start))); });
    // The keypad hands over a double, so the setter passes it through TruncToInt before storing
    // it: "2e3" arrives as 2000. AlwaysOpen lets the row open its keypad even when UseDigitalPanel
    // is false.
    AddKeypadRow("Count", "Count",
                 {.Caption = "Count", .ValueKind = 5, .Get = [this] { return Count; },
                  .Set = [this](double v) { Count = TruncToInt(v); }, .AlwaysOpen = true});
    AddToggleRow("Hold", "Hold", [this] { return Hold; }, [this](bool on) { Hold = on; });
    AddPickerRow("Mode", "Mode", {.FormClass = "TTestPickerFrm"}, [this] {
      // A value outside the texts keeps the previous text.
      static const char* texts[] = {" Alpha", " Beta"};
      // Returning nullopt means "leave the caption as it is": Mode 1 gives " Beta", and a later
      // Mode 7 still shows " Beta". The range check also keeps the index inside the two-entry
      // array.
      return Mode >= 0 && Mode < 2 ? std::optional<std::string>(texts[Mode]) : std::nullopt;
    });
    // LayoutControls places this panel and the member has no initializer, so it must be set before
    // the first layout runs.
    Highlight = MakePanel("pnNote", 3, "Note");
    // TKeys::None also takes the else branch, so such a dialog has Cancel and Apply buttons. Its
    // Escape key still ends nothing, as the key table expects.
    if (keys == TKeys::OkOnly) {
      MakeOk();
      MakeEscapeButton();
    } else {
      MakeCancel();
      MakeApply();
    }
    // Comes last, when the rows, the note panel and the buttons exist. The geometry test reads
    // sizes straight after construction without calling show(), so the layout must be done when
    // the constructor returns.
    Finish();
  }
  // Counts re-reads instead of loading anything. Tests compare against a count taken beforehand,
  // so they do not depend on how many refreshes construction makes.
  void RefreshValues() override { ++Refreshes; }
  // Seven grid rows, of which row 6 stays empty. The cell arguments are row, width, column and
  // number of columns: (2, w, 2, 2, 0) is the right half of row 2. Row n starts at n gaps plus n -
  // 1 field heights.
  void LayoutControls() override {
    const int w = DialogWidth();
    SizeRows(w, 7);
    PlaceCaption(w);
    PlaceRow("Start", GetDialogCellRect(2, w, 1, 2, 0));
    PlaceRow("Count", GetDialogCellRect(2, w, 2, 2, 0));
    PlaceRow("Hold", GetDialogCellRect(3, w, 1, 1, 0));
    PlaceRow("Mode", GetDialogCellRect(4, w, 1, 1, 0));
    SetBounds(Highlight, GetDialogCellRect(5, w, 1, 1, 0));
    // The key variant decides which buttons exist, so each pointer is tested before it is placed.
    // Ok takes the full width, while Cancel and Apply share the same row.
    if (btOk) SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
    if (btCancel) SetBounds(btCancel, GetDialogCellRect(7, w, 1, 2, 0));
    if (btApply) SetBounds(btApply, GetDialogCellRect(7, w, 2, 2, 0));
  }
  // Counting the calls lets tests tell a dialog that ended by applying from one that merely
  // closed.
  void ApplyChoice() override { ++Applied; }
  double Start = 1500;
  int Count = 3;
  bool Hold = false;
  int Mode = 0;
  int Refreshes = 0;
  int Applied = 0;
  TLabelPanel* Highlight;
};

// A picker of the frame for the Mode row.
class TTestPickerFrm : public TListPickerFrm {
 public:
  // The caption "throw" makes construction fail before Build, which gives the tests a child that
  // cannot be opened. Otherwise Target is the caller's integer: its value picks the row selected
  // at the start, and Ok writes the chosen row index back.
  TTestPickerFrm(QWidget* owner, const TDialogRequest& r) : TListPickerFrm("TTestPickerFrm", owner) {
    if (r.Caption == "throw") throw std::runtime_error("picker failed");
    Build({.Caption = "Mode", .Rows = {"Alpha", "Beta"}, .Target = r.Value});
  }
};

class DialogFrame : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The Mode row and OpenChild name the picker by its class, so it must be registered before a
    // test opens it. The cast gives the lambda the return type TDialogForm*.
    TDialogFactory::Instance().Register("TTestPickerFrm", [](QWidget* owner, const TDialogRequest& r) {
      return static_cast<TDialogForm*>(new TTestPickerFrm(owner, r));
    });
  }
  // GoogleTest runs this even after a failed ASSERT, so scheme, font size and digital panel go
  // back to fixed values however the test ended. EnglishMode is not among them, so a test that
  // switches it must restore it itself.
  void TearDown() override {
    TDialogFactory::Instance().Unregister("TTestPickerFrm");
    ViewProperties->SetInverseColor(false);
    ViewProperties->SetButtonFontSize(11);
    ViewProperties->UseDigitalPanel = true;
    DialogTest::TearDown();
  }
  // Two pixels in from the top left corner clears a one-pixel frame and stays away from the text.
  // geometry() is relative to the parent, so this suits widgets placed directly on the grabbed
  // form.
  static QPoint Inside(QWidget* w) { return w->geometry().topLeft() + QPoint(2, 2); }
};

TEST_F(DialogFrame, GeometryFollowsTheButtonFontAtTwoSizes) {
  for (int size : {8, 16}) {
    ViewProperties->SetButtonFontSize(size);
    const QFont f = ViewProperties->GetButtonFont();
    // Expected sizes come from the font's own metrics, not from fixed pixels. With a text height
    // of 13, FH is 28 and the form is 7 * 28 + 8 * 6 = 244 high.
    const int G = 6, FH = 2 * TextHeight(f) + 2;
    ASSERT_EQ(ViewProperties->FieldHeight, FH);
    TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
    const int w = 2 * G + TextWidth(f, std::string(30, 'H'));
    EXPECT_EQ(d.width(), w) << size;
    EXPECT_EQ(d.height(), 7 * FH + 8 * G) << size;
    EXPECT_EQ(d.TopPanel->geometry(), QRect(G, G, w - 2 * G, FH));
    // A value row: label in the upper half, value in the lower half.
    TValueRow* start = d.Row("Start");
    // Two columns need three gaps: left, middle and right. A width of 252 gives (252 - 18) / 2 =
    // 117 per column, and the second column starts at 12 + 117 = 129.
    const int cw = (w - 3 * G) / 2;
    EXPECT_EQ(start->Label->geometry(), QRect(G, 2 * G + FH, cw, FH / 2)) << size;
    EXPECT_EQ(start->Value->geometry(), QRect(G, 2 * G + FH + FH / 2, cw, FH / 2)) << size;
    EXPECT_EQ(d.Row("Count")->Label->geometry().left(), 2 * G + cw);
    EXPECT_EQ(d.btOk->geometry(), QRect(G, 7 * G + 6 * FH, w - 2 * G, FH));
    // The escape button exists but takes no room; it is reached by calling Click() on it.
    EXPECT_EQ(d.EscapeButton->width(), 0);
    // The captions: label panels carry the prefix, the caption panel not.
    EXPECT_EQ(start->Label->Caption(), " Start");
    EXPECT_EQ(d.TopPanel->Caption(), "Frame Test");
    EXPECT_EQ(start->Value->Caption(), "1500");
    Grab(d, "frame-font-" + std::to_string(size));
  }
}

TEST_F(DialogFrame, EachTagCellAndButtonTakesTheLookOfTheScheme) {
  // One line of expected colours for each scheme. The highlight colour is the same in both, while
  // the others change with the scheme.
  struct Scheme {
    bool inverse;
    QColor form, caption, label, value, highlight, button, cell, selected;
  } schemes[] = {
      {false, QColor(51, 51, 51), QColor(0, 166, 81), QColor(34, 34, 34), QColor(34, 34, 34), QColor(255, 255, 128),
       QColor(89, 89, 89), QColor(34, 34, 34), QColor(89, 89, 89)},
      {true, QColor(202, 202, 202), QColor(0, 103, 47), QColor(230, 230, 230), QColor(230, 230, 230),
       QColor(255, 255, 128), QColor(142, 142, 142), QColor(230, 230, 230), QColor(142, 142, 142)},
  };
  for (const auto& s : schemes) {
    ViewProperties->SetInverseColor(s.inverse);
    TFrameTestFrm d(nullptr, TDialogFrame::TKeys::WithCancel);
    d.show();
    const QImage img = Grab(d, s.inverse ? "frame-look-inverse" : "frame-look-normal");
    const TValueRow* start = d.Row("Start");
    // Column 3 lies inside the 6-pixel left gap, so the sample hits the bare form whatever row is
    // at that height.
    EXPECT_EQ(img.pixelColor(3, d.height() / 2 + 7), s.form) << s.inverse;
    EXPECT_EQ(img.pixelColor(Inside(d.TopPanel)), s.caption) << s.inverse;
    EXPECT_EQ(img.pixelColor(Inside(start->Label)), s.label) << s.inverse;
    EXPECT_EQ(img.pixelColor(Inside(start->Value)), s.value) << s.inverse;
    EXPECT_EQ(img.pixelColor(Inside(d.Highlight)), s.highlight) << s.inverse;
    // Samples near the bottom edge of the button, below its centred caption, so that no letter is
    // hit. For a height of 28 the point is 3 pixels above the last row.
    EXPECT_EQ(img.pixelColor(d.btApply->geometry().center() + QPoint(0, d.btApply->height() / 2 - 3)), s.button);
    // The text colours of the Tags.
    auto text = [](TLabelPanel* p) { return p->Label()->palette().color(QPalette::WindowText); };
    // Text colours are read from the palette, because antialiased letter pixels blend with their
    // ground and would not match exactly.
    EXPECT_EQ(text(start->Label), s.inverse ? QColor(8, 8, 8) : QColor(160, 160, 160));
    EXPECT_EQ(text(start->Value), s.inverse ? QColor(0, 103, 47) : QColor(0, 199, 97));
    EXPECT_EQ(text(d.TopPanel), s.inverse ? QColor(240, 240, 240) : QColor(15, 15, 15));
    // A picker's cells: selected and plain rows.
    int value = 1;
    // The value 1 opens the picker on its second row, so row 0 shows the plain look and row 1 the
    // selected one.
    TTestPickerFrm p(nullptr, TDialogRequest{.Value = &value});
    p.show();
    const QImage pi = Grab(p, s.inverse ? "picker-look-inverse" : "picker-look-normal");
    // CellRect is relative to the grid, so it is shifted by the grid's position to match the
    // coordinates of the form's grab.
    const QRect row0 = p.sgList->CellRect(0, 0).translated(p.sgList->pos());
    const QRect row1 = p.sgList->CellRect(0, 1).translated(p.sgList->pos());
    EXPECT_EQ(pi.pixelColor(row0.topLeft() + QPoint(2, 2)), s.cell) << s.inverse;
    EXPECT_EQ(pi.pixelColor(row1.topLeft() + QPoint(2, 2)), s.selected) << s.inverse;
    // The exact corner of the cell belongs to the grid line, which has its own colour; the samples
    // above step 2 pixels in to avoid it.
    EXPECT_EQ(pi.pixelColor(row0.topLeft()), s.inverse ? QColor(180, 180, 180) : QColor(75, 75, 75));
  }
}

// With Ok alone, Escape and character 3 count as Ok and apply; with Cancel they close without
// applying. mrNone means the script finished without a key having ended the dialog.
TEST_F(DialogFrame, KeysOfEachVariantAndTheirModalResults) {
  struct Case {
    TDialogFrame::TKeys keys;
    Qt::Key key;
    QString text;
    int result;
    int applied;
  } cases[] = {
      {TDialogFrame::TKeys::OkOnly, Qt::Key_Return, "\r", mrOk, 1},
      {TDialogFrame::TKeys::OkOnly, Qt::Key_Escape, QString(QChar(27)), mrOk, 1},
      {TDialogFrame::TKeys::OkOnly, Qt::Key_C, QString(QChar(3)), mrOk, 1},
      {TDialogFrame::TKeys::WithCancel, Qt::Key_Enter, "\r", mrOk, 1},
      {TDialogFrame::TKeys::WithCancel, Qt::Key_Escape, QString(QChar(27)), mrCancel, 0},
      {TDialogFrame::TKeys::WithCancel, Qt::Key_Cancel, QString(), mrCancel, 0},
      {TDialogFrame::TKeys::WithCancel, Qt::Key_A, "a", mrNone, 0},
      {TDialogFrame::TKeys::None, Qt::Key_Escape, QString(QChar(27)), mrNone, 0},
  };
  for (const auto& c : cases) {
    TFrameTestFrm d(nullptr, c.keys);
    // The script is queued before ShowModal, which does not return until the modal run is over.
    Expect("TFrameTestFrm", [&](TDialogForm& f) { Key(f, c.key, c.text); });
    EXPECT_EQ(d.ShowModal(), c.result) << c.key;
    EXPECT_EQ(d.Applied, c.applied) << c.key;
  }
  // The hidden escape key of an Ok-only dialog ends with 2.
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  // Unlike the Escape key in the table, which gives mrOk and applies, clicking this button gives
  // mrCancel and leaves Applied at 0.
  Expect("TFrameTestFrm", [&](TDialogForm&) { d.EscapeButton->Click(); });
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(d.Applied, 0);
}

// Tries three routes, a click, Return and Escape, since a key press must respect the disabled
// state of the button it stands for.
TEST_F(DialogFrame, ADisabledKeyFiresNothingByMouseOrKey) {
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::WithCancel);
  d.btApply->setEnabled(false);
  d.btCancel->setEnabled(false);
  Expect("TFrameTestFrm", [&](TDialogForm& f) {
    Click(d.btApply);
    Key(f, Qt::Key_Return, "\r");
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(d.ShowModal(), mrNone);
  EXPECT_EQ(d.Applied, 0);
}

TEST_F(DialogFrame, ModelessFormsAreReleasedByTheirKeysAndByDeactivation) {
  struct Case {
    const char* action;
    int applied;
  } cases[] = {{"escape", 0}, {"enter", 1}, {"cancel", 0}, {"apply", 1}, {"deactivate", 0}};
  for (const auto& c : cases) {
    // Allocated on the heap because a modeless form is deleted after its release; a form on the
    // stack would be destroyed twice. The QPointer turns null at the deletion.
    auto* d = new TFrameTestFrm(nullptr, TDialogFrame::TKeys::WithCancel);
    QPointer<TFrameTestFrm> guard(d);
    int applied = 0;
    d->ShowNonModal();
    const std::string a = c.action;
    if (a == "escape") Key(*d, Qt::Key_Escape, QString(QChar(27)));
    if (a == "enter") Key(*d, Qt::Key_Return, "\r");
    if (a == "cancel") MouseDown(d->btCancel);
    if (a == "apply") MouseDown(d->btApply);
    if (a == "deactivate") {
      QEvent e(QEvent::WindowDeactivate);
      QCoreApplication::sendEvent(d, &e);
    }
    // Applied is read while the object still exists: release only schedules the deletion, which
    // the sendPostedEvents call below then carries out.
    if (guard) applied = d->Applied;
    EXPECT_TRUE(guard && d->Released()) << a;
    EXPECT_EQ(applied, c.applied) << a;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << a;
    EXPECT_EQ(CountForms("TFrameTestFrm"), 0) << a;
  }
  // A modal form ignores deactivation.
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::WithCancel);
  Expect("TFrameTestFrm", [&](TDialogForm& f) {
    QEvent e(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&f, &e);
  });
  EXPECT_EQ(d.ShowModal(), mrNone);
  EXPECT_FALSE(d.Released());
}

// While held, the alpha is 200 of 255, about 0.78 opacity, unless NeverTranslucent is set.
// Dragging from (5, 5) to (25, 15) must move the form by (20, 10) in both cases.
TEST_F(DialogFrame, TranslucentExactlyWhileTheCaptionIsHeld) {
  for (bool never : {false, true}) {
    TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
    d.NeverTranslucent = never;
    d.show();
    Grab(d, "frame-opaque");
    EXPECT_EQ(d.property("alphaBlend").toInt(), 255);
    const QPoint start = d.pos();
    MouseDown(d.TopPanel, QPoint(5, 5));
    Grab(d, never ? "frame-held-opaque" : "frame-held-translucent");
    EXPECT_EQ(d.property("alphaBlend").toInt(), never ? 255 : 200);
    EXPECT_NEAR(d.windowOpacity(), never ? 1.0 : 200.0 / 255, 0.01);
    MouseMove(d.TopPanel, QPoint(25, 15));
    MouseUp(d.TopPanel, QPoint(25, 15));
    Grab(d, "frame-released");
    EXPECT_EQ(d.property("alphaBlend").toInt(), 255);
    EXPECT_EQ(d.pos(), start + QPoint(20, 10));
  }
}

TEST_F(DialogFrame, RefreshMessageReachesTheFirstOpenFormOfItsClassOnly) {
  TFrameTestFrm first(nullptr, TDialogFrame::TKeys::OkOnly);
  TFrameTestFrm second(nullptr, TDialogFrame::TKeys::OkOnly);
  TFrameTestFrm other(nullptr, TDialogFrame::TKeys::OkOnly, "TOtherTestFrm");
  // With HandlesRefresh off, the message is answered with 0 and nothing is re-read.
  other.HandlesRefresh = false;
  const int f0 = first.Refreshes, s0 = second.Refreshes, o0 = other.Refreshes;
  first.Start = 250;
  EXPECT_TRUE(SendFormMessage("TFrameTestFrm", kRefreshFormMessage));
  EXPECT_EQ(first.FormMessage(kRefreshFormMessage, 0, 0), 1);
  // Two refreshes: one through the lookup by class name, one from calling FormMessage directly.
  // The second form has the same class name but is not reached.
  EXPECT_EQ(first.Refreshes, f0 + 2);
  EXPECT_EQ(second.Refreshes, s0);
  EXPECT_EQ(first.Row("Start")->Value->Caption(), "250");
  EXPECT_EQ(other.FormMessage(kRefreshFormMessage, 0, 0), 0);
  EXPECT_EQ(other.Refreshes, o0);
}

TEST_F(DialogFrame, KeypadRowsOpenOnlyWithTheDigitalPanelUnlessAlwaysOpen) {
  struct Case {
    bool panel;
    const char* row;
    bool opens;
  } cases[] = {{true, "Start", true}, {false, "Start", false}, {false, "Count", true}, {true, "Count", true}};
  for (const auto& c : cases) {
    ViewProperties->UseDigitalPanel = c.panel;
    TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
    d.show();
    // Cleared for each case, so the size checked below counts just the forms opened by this press.
    Shown.clear();
    bool sawValue = false;
    if (c.opens)
      Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
        auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
        // The keypad must open on the row's current value. "2e3" then shows that exponent notation
        // is accepted.
        sawValue = k.Text() == (std::string(c.row) == "Start" ? "1500" : "3");
        k.CommonEdit->SetText("2e3");
        MouseDown(k.btApply);
      });
    MouseDown(d.Row(c.row)->Value);
    EXPECT_EQ(Shown.size(), c.opens ? 1u : 0u) << c.row << c.panel;
    if (!c.opens) continue;
    EXPECT_TRUE(sawValue);
    if (std::string(c.row) == "Start") {
      EXPECT_EQ(d.Start, 2000);
      EXPECT_EQ(d.Row("Start")->Value->Caption(), "2000");
    } else {
      EXPECT_EQ(d.Count, 2000);
    }
    EXPECT_TRUE(d.isVisible());
  }
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(DialogFrame, KeypadTextThatIsNotANumberKeepsTheKeypadOpen) {
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  d.show();
  int stillOpen = 0;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    // Covers non-finite numbers, a number with trailing letters and empty text. Each press must
    // leave the keypad open and add one error, hence the two counts of 4.
    for (const char* text : {"nan", "inf", "12abc", ""}) {
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      stillOpen += k.ModalResult() == mrNone;
    }
    MouseDown(k.btCancel);
  });
  MouseDown(d.Row("Start")->Value);
  EXPECT_EQ(stillOpen, 4);
  EXPECT_EQ(d.Start, 1500);
  EXPECT_EQ(Boxes.Errors.size(), 4u);
}

// Converting an out-of-range double to int is undefined in C++, so the limit has to come first.
// 2147483647.5 gives INT_MAX, -2.9 gives -2 because truncation goes toward zero, and the no-data
// value gives 0.
TEST_F(DialogFrame, IntegerSettersClampBeforeTruncating) {
  const double nan = kNoData;
  const struct {
    double in;
    int out;
  } cases[] = {{2.9, 2},          {-2.9, -2},         {1e300, INT_MAX}, {-1e300, INT_MIN},
               {2147483647.5, INT_MAX}, {-2147483648.9, INT_MIN}, {nan, 0}};
  for (const auto& c : cases) EXPECT_EQ(TruncToInt(c.in), c.out) << c.in;
}

TEST_F(DialogFrame, ToggleAndPickerRowsWorkAlsoWithoutTheDigitalPanel) {
  ViewProperties->UseDigitalPanel = false;
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  d.show();
  EXPECT_EQ(d.Row("Hold")->Value->Caption(), " OFF");
  MouseDown(d.Row("Hold")->Label);
  EXPECT_TRUE(d.Hold);
  EXPECT_EQ(d.Row("Hold")->Value->Caption(), " ON");
  // The caption follows the language at the next Refresh, with no need to rebuild the dialog.
  LangModule->EnglishMode = false;
  d.Refresh();
  EXPECT_EQ(d.Row("Hold")->Value->Caption(), " \u0412\u043A\u043B.");
  LangModule->EnglishMode = true;
  // The picker runs while the dialog hides; the dialog re-reads after it.
  bool hiddenMeanwhile = false;
  Expect("TTestPickerFrm", [&](TDialogForm& f) {
    hiddenMeanwhile = !d.isVisible();
    MouseDown(dynamic_cast<TTestPickerFrm&>(f).btCancel);
  });
  const int before = d.Refreshes;
  MouseDown(d.Row("Mode")->Value);
  EXPECT_TRUE(hiddenMeanwhile);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Refreshes, before + 1);
  // A value outside the texts keeps the previous text.
  d.Mode = 1;
  d.Refresh();
  EXPECT_EQ(d.Row("Mode")->Value->Caption(), " Beta");
  d.Mode = 7;
  d.Refresh();
  EXPECT_EQ(d.Row("Mode")->Value->Caption(), " Beta");
}

// A row tapped twice quickly: the second press comes as the double click
// alone, and it is a press of the row as the first was.
TEST_F(DialogFrame, ARowTappedTwiceQuicklyTakesBothTaps) {
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  d.show();
  // Each pass switches Hold on and off again, so the value panel starts from the same state as the
  // label did.
  for (QWidget* target : {static_cast<QWidget*>(d.Row("Hold")->Label), static_cast<QWidget*>(d.Row("Hold")->Value)}) {
    const QPoint at = target->rect().center();
    MouseDown(target, at);
    MouseUp(target, at);
    EXPECT_TRUE(d.Hold);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dbl);
    MouseUp(target, at);
    EXPECT_FALSE(d.Hold);
    EXPECT_EQ(d.Row("Hold")->Value->Caption(), " OFF");
  }
}

TEST_F(DialogFrame, AChoiceRowAppliesThePickersIntegerOnlyAfterOk) {
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  d.show();
  std::vector<int> set;
  // The getter returns 1 and the script clicks row 0, so a setter call with 0 can come only from
  // the picker's choice. The vector also reveals a repeated or unwanted call.
  d.AddChoiceRow("Port", "Port", "TTestPickerFrm", [] { return 1; }, [&](int v) { set.push_back(v); });
  struct Case {
    const char* action;
    std::vector<int> set;
  } cases[] = {{"ok", {0}}, {"cancel", {}}, {"escape", {}}, {"dblclick", {0}}};
  for (const auto& c : cases) {
    set.clear();
    Expect("TTestPickerFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TTestPickerFrm&>(f);
      EXPECT_EQ(p.GetSelectedRow(), 1);  // opened on the getter's value
      const QPoint row0 = p.sgList->CellRect(0, 0).center();
      const std::string a = c.action;
      // A double click both selects and accepts, so the script stops here without pressing a
      // button.
      if (a == "dblclick") {
        DoubleClick(p.sgList, row0);
        return;
      }
      // Selecting a row alone must not reach the setter, which the cancel and escape cases show
      // with an empty list.
      Click(p.sgList, row0);
      if (a == "ok") MouseDown(p.btApply);
      if (a == "cancel") MouseDown(p.btCancel);
      if (a == "escape") Key(f, Qt::Key_Escape, QString(QChar(27)));
    });
    MouseDown(d.Row("Port")->Value);
    EXPECT_EQ(set, c.set) << c.action;
    EXPECT_TRUE(d.isVisible());
  }
}

TEST_F(DialogFrame, AChildThatThrowsStillShowsItsOpenerAgain) {
  TFrameTestFrm d(nullptr, TDialogFrame::TKeys::OkOnly);
  d.show();
  // Through a row's mouse-down: the error is shown, the dialog is back.
  d.Row("Mode")->OnMouseDown = [&] { d.OpenChild({.FormClass = "TTestPickerFrm", .Caption = "throw"}); };
  MouseDown(d.Row("Mode")->Value);
  EXPECT_TRUE(d.isVisible());
  // ASSERT stops the test here if no error was recorded, before the next line indexes the list.
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], "picker failed");
  // Called directly, the exception goes on to the caller.
  EXPECT_THROW(d.OpenChild({.FormClass = "TTestPickerFrm", .Caption = "throw"}), std::runtime_error);
  // The opener must be shown again even when the exception leaves OpenChild, or the user would be
  // left with a hidden dialog.
  EXPECT_TRUE(d.isVisible());
}

}  // namespace
