// The Display dialog: its nine rows, the seven toggles reaching the display
// properties and the main window (and the channel windows repainting), the
// keypad rows with the font size applied only on a change, the caption
// edited on the on-screen keyboard, the colour and cycle time dialogs run
// with this one hidden, Preset sizing the main window from the first
// screen, Ok answering 2 and the rows following the display properties.
#include <tuple>

#include "DisplayDialogTestSupport.h"
#include "app/VirtualKeyboardUnit.h"
#include "dialogs/analysis/DisplayDialogUnit.h"

namespace {

using namespace display_dialog_test;

class DisplayDialog : public DisplayDialogTest {
 protected:
  // Looks the view up through MainFrm at each call, so it follows SetActiveView. MainFrm is
  // dereferenced unchecked: the program must be started before the first call.
  static TRangeView* Active() { return MainFrm->GetActiveRangeView(); }
};

TEST_F(DisplayDialog, NineRowsWithTheirTextsAndPlaces) {
  StartModel(1);
  // These flags and the data width are set before the dialog is built, so the rows checked below
  // must have read them while it was constructed; nothing here calls Refresh.
  MainFrm->DisableFrequencyLabel = true;
  MainFrm->FixedGrid = true;
  ViewProperties->SetDataWidth(3);
  TDisplayFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Display");
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  // The ten labelled settings fit into the first seven of the nine rows, so some rows hold more
  // than one; rows 8 and 9 are taken up by buttons.
  EXPECT_EQ(d.height(), RowsHeight(9));
  const std::pair<const char*, const char*> labels[] = {
      {"pnFullScreen", " Full Screen"}, {"pnTop", " Top Panel"},
      {"pnLabel", " Caption"},          {"pnFontSize", " Font Size"},
      {"pnLineWidth", " Data Width"},   {"pnGridWidth", " Grid Width"},
      {"pnFrequencyLabel", " Frequency / Distance Label"},
      {"pnFixedGrid", " Fixed Grid"},   {"pnInvertColor", " Inverse Color"},
      {"pnUpdate", " Update"}};
  for (auto [name, text] : labels) EXPECT_EQ(Child<TLabelPanel>(d, name)->Caption(), text) << name;
  EXPECT_EQ(Value(d, "FullScreen"), " OFF");
  EXPECT_EQ(Value(d, "Top"), " ON");
  EXPECT_EQ(Value(d, "Label"), " OFF");
  EXPECT_EQ(Value(d, "FontSize"), " " + std::to_string(ViewProperties->GetFontSize()));
  EXPECT_EQ(Value(d, "LineWidth"), " 3");
  EXPECT_EQ(Value(d, "GridWidth"), " 1");
  EXPECT_EQ(Value(d, "FrequencyLabel"), " OFF") << "the row shows the label, the negation of the flag";
  EXPECT_EQ(Value(d, "FixedGrid"), " ON");
  EXPECT_EQ(Value(d, "InvertColor"), " OFF");
  EXPECT_EQ(Value(d, "Update"), " ON");
  const std::pair<QWidget*, const char*> buttons[] = {
      {d.btEdit, "Edit"}, {d.btColor, "Elements Color"}, {d.btCycle, "Cycle Time"},
      {d.btPreset, "Preset"}, {d.btOk, "Ok"}};
  for (auto [b, text] : buttons) EXPECT_EQ(static_cast<TSoftButton*>(b)->Caption(), text);
  // Row 3 ends in Edit, rows 8 and 9 hold two buttons each.
  const int w = d.width();
  // The expected place comes from the dialog's own cell arithmetic: cell col of cols equal ones in
  // the row, counted from 1. at(3, 2, 2) is the right half of row 3, and at(4, 1, 1) is the whole
  // of row 4.
  auto at = [&](int row, int col, int cols) {
    const TRect r = GetDialogCellRect(row, w, col, cols, 0);
    return QRect(r.Left, r.Top, r.Width(), r.Height());
  };
  EXPECT_EQ(d.btEdit->geometry(), at(3, 2, 2));
  EXPECT_EQ(d.btColor->geometry(), at(8, 1, 2));
  EXPECT_EQ(d.btCycle->geometry(), at(8, 2, 2));
  EXPECT_EQ(d.btPreset->geometry(), at(9, 1, 2));
  EXPECT_EQ(d.btOk->geometry(), at(9, 2, 2));
  EXPECT_EQ(Child<QWidget>(d, "pnFontSizeValue")->geometry().right(), at(4, 1, 1).right());
  d.show();
  Grab(d, "display");
  MainFrm->DisableFrequencyLabel = false;
  MainFrm->FixedGrid = false;
}

// Each toggle negates its flag through the flag's setter, whichever panel
// of the pair is pressed; the display flags and the main window's flags
// repaint the shown channel windows.
TEST_F(DisplayDialog, TogglesReachTheirFlagsAndRepaintTheChannels) {
  StartHeld();
  TDisplayFrm d(nullptr);
  d.show();
  struct Case {
    // Stem of the panel names: "Top" stands for the label panel pnTop and the value panel
    // pnTopValue.
    const char* row;
    // A function rather than a value, because it is read before and after each press. It gives
    // what the row shows, so the frequency label entry negates DisableFrequencyLabel.
    std::function<bool()> flag;
    // True where a press must repaint the shown channels. False only means the repaint is not
    // checked, not that none may happen.
    bool repaints;
  } cases[] = {
      {"FrequencyLabel", [] { return !MainFrm->DisableFrequencyLabel; }, true},
      {"FixedGrid", [] { return MainFrm->FixedGrid; }, true},
      {"InvertColor", [] { return ViewProperties->InverseColor; }, true},
      {"Top", [] { return ViewProperties->TopPanelVisible; }, true},
      {"Label", [] { return Active()->ShowCaption; }, false},
      {"Update", [] { return ViewProperties->EnableUpdate; }, false},
      {"FullScreen", [] { return ViewProperties->FullScreen; }, false},
  };
  for (const Case& c : cases) {
    // Each row is pressed twice, once per panel, so its flag ends where it began (OFF, ON, OFF)
    // and the next case starts from an unchanged state.
    for (const std::string& panel : {std::string("pn") + c.row, std::string("pn") + c.row + "Value"}) {
      SCOPED_TRACE(panel);
      const bool before = c.flag();
      bool painted = false;
      if (c.repaints) {
        // The press happens inside the callback, so that the helper can tie the repaint to it.
        painted = ShownChannelsRepaint([&] { MouseDown(Panel(d, panel)); });
      } else {
        MouseDown(Panel(d, panel));
      }
      EXPECT_EQ(c.flag(), !before);
      EXPECT_EQ(Value(d, c.row), OnOffText(!before));
      if (c.repaints) {
        EXPECT_TRUE(painted);
      }
    }
  }
  // The caption row acts on the active channel only.
  MainFrm->SetActiveView(1);
  // The dialog was already open when the active view changed, so this shows that the row picks its
  // channel at the press. View 0 must stay off, and one press turns view 1 from off to on.
  MouseDown(Panel(d, "pnLabel"));
  EXPECT_TRUE(MainFrm->GetRangeView(1)->ShowCaption);
  EXPECT_FALSE(MainFrm->GetRangeView(0)->ShowCaption);
  EXPECT_EQ(Value(d, "Label"), " ON");
  // Graph repaints switched off and on again by the dialog.
  MouseDown(Panel(d, "pnUpdate"));
  EXPECT_FALSE(ViewProperties->EnableUpdate);
  // The repaint is requested from the view itself, not through the dialog, so it is EnableUpdate
  // alone that holds the painting back.
  EXPECT_TRUE(NoChannelRepaints([] { MainFrm->GetRangeView(0)->RequestRepaint(); }));
  MouseDown(Panel(d, "pnUpdateValue"));
  EXPECT_TRUE(ViewProperties->EnableUpdate);
}

TEST_F(DisplayDialog, FontSizeIsAppliedOnlyWhenItChangesAndRelaysTheDialog) {
  StartModel(1);
  TDisplayFrm d(nullptr);
  d.show();
  // Points to a running count, which is read again after the press.
  int* changes = CountChanges();
  // The current size again: nothing is set and nothing laid out.
  const int current = ViewProperties->GetFontSize();
  const int layouts = d.LayoutCount();
  // The script has to be queued before the press: the keypad runs modally inside MouseDown, and a
  // form without a script is only recorded.
  KeypadEnters(std::to_string(current), -1, [](TDigitalKeyboardFrm& k) {
    EXPECT_EQ(k.TopPanel->Caption(), "Font Size");
  });
  MouseDown(Panel(d, "pnFontSizeValue"));
  EXPECT_EQ(*changes, 0);
  EXPECT_EQ(d.LayoutCount(), layouts);
  struct Case {
    const char* typed;
    // The two sizes have different limits: 30 gives font 27 and button 24, while 6 stays 6 for the
    // font but becomes 8 for the button. 12.9 is cut to 12, and huge values of either sign end at
    // the limits. Neighbouring entries must give different fonts, because the loop expects one new
    // layout per entry and an unchanged size causes none.
    int font, button;
  } cases[] = {{"30", 27, 24}, {"6", 6, 8}, {"12.9", 12, 12}, {"1e12", 27, 24}, {"-1e12", 5, 8}, {"20", 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const int before = d.LayoutCount();
    KeypadEnters(c.typed);
    MouseDown(Panel(d, "pnFontSize"));
    EXPECT_EQ(ViewProperties->GetFontSize(), c.font);
    EXPECT_EQ(ViewProperties->GetButtonFontSize(), c.button);
    // Two sizes are set, yet the dialog is laid out just once.
    EXPECT_EQ(d.LayoutCount(), before + 1);
    // The dialog's rows follow the new button font.
    EXPECT_EQ(d.height(), RowsHeight(9));
    EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
    EXPECT_EQ(Value(d, "FontSize"), " " + std::to_string(c.font));
  }
  Grab(d, "display-font-20");
  // The order: the graph font, then the button font, then the layout.
  std::vector<std::tuple<int, int, int>> seen;
  // The capture takes the old handler before the assignment replaces it, and the new one passes
  // each event on, so earlier listeners still hear the change. The layout count is read at the
  // moment of the event.
  ViewProperties->OnChange = [&, chained = ViewProperties->OnChange](TViewProperties* s) {
    seen.emplace_back(s->FontSize, s->ButtonFontSize, d.LayoutCount());
    if (chained) chained(s);
  };
  const int layoutsBefore = d.LayoutCount();
  KeypadEnters("14");
  MouseDown(Panel(d, "pnFontSizeValue"));
  // The button font is still 20 from the last case at the first event and 14 at the second. Both
  // events carry the old layout count, so a change event alone lays nothing out; the layout
  // follows once both fonts are set.
  EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{14, 20, layoutsBefore}, {14, 14, layoutsBefore}}));
  EXPECT_EQ(d.LayoutCount(), layoutsBefore + 1);
  // Text that is no number keeps the keypad open and changes nothing.
  for (const char* typed : {"inf", "nan", "abc"}) {
    const int before = d.LayoutCount();
    // Common number parsers accept "inf" and "nan", so these are tried as well as plain letters. A
    // result of mrNone after Apply means that the keypad did not close.
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      k.CommonEdit->SetText(typed);
      MouseDown(k.btApply);
      EXPECT_EQ(k.ModalResult(), mrNone) << typed;
    });
    MouseDown(Panel(d, "pnFontSizeValue"));
    EXPECT_EQ(ViewProperties->GetFontSize(), 14) << typed;
    EXPECT_EQ(d.LayoutCount(), before) << typed;
  }
  Boxes.Errors.clear();
}

TEST_F(DisplayDialog, WidthsAreTruncatedAndClampedByTheDisplayProperties) {
  StartModel(1);
  TDisplayFrm d(nullptr);
  struct Case {
    const char* row;
    const char* typed;
    // All three widths are checked in every case, and they carry over from one case to the next:
    // the grid cases expect data width 1 because "-3e15" left it there. A data width sets the
    // memory width too. 0.5 is cut to 0 and then raised to the minimum of 1.
    double data, memory, grid;
    const char* text;
  } cases[] = {
      {"LineWidth", "2.6", 2, 2, 1, " 2"},   {"LineWidth", "9", 4, 4, 1, " 4"},
      {"LineWidth", "-3e15", 1, 1, 1, " 1"}, {"GridWidth", "3.99", 1, 1, 3, " 3"},
      {"GridWidth", "0.5", 1, 1, 1, " 1"},   {"GridWidth", "1e300", 1, 1, 4, " 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.typed);
    KeypadEnters(c.typed, -1, [&](TDigitalKeyboardFrm& k) {
      EXPECT_EQ(k.TopPanel->Caption(), std::string(c.row) == "LineWidth" ? " Line Width" : " Grid Width");
    });
    MouseDown(Panel(d, std::string("pn") + c.row + "Value"));
    EXPECT_EQ(ViewProperties->GetDataWidth(), c.data);
    EXPECT_EQ(ViewProperties->MemoryWidth, c.memory);
    EXPECT_EQ(ViewProperties->GetGridWidth(), c.grid);
    EXPECT_EQ(Value(d, c.row), c.text);
  }
  // A width from the settings file with a fraction shows it.
  ViewProperties->GridWidth = 2.5;
  // The field was written directly, past the setter and its limits, so the dialog is told to read
  // it again.
  d.Refresh();
  EXPECT_EQ(Value(d, "GridWidth"), " 2.5");
  // Without the keypad in use the rows do nothing.
  ViewProperties->UseDigitalPanel = false;
  MouseDown(Panel(d, "pnGridWidthValue"));
  // The modal hook lists here any form shown without a script, and no script is left in the queue,
  // so an empty list proves that no keypad opened.
  EXPECT_TRUE(Unscripted.empty());
}

TEST_F(DisplayDialog, CaptionIsEditedOnTheKeyboardAndCancelKeepsIt) {
  StartModel(1);
  Active()->SetMeasCaption("Filter A");
  TDisplayFrm d(nullptr);
  d.show();
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
    EXPECT_EQ(k.Owner(), &d);
    EXPECT_FALSE(d.isVisible()) << "the dialog hides while the keyboard runs";
    EXPECT_EQ(k.CommonEdit->Text(), "Filter A");
    k.CommonEdit->SetText("Filter B");
    // Cancel comes after the text was changed, so the test shows that an edit is dropped, not
    // merely that an untouched caption survives.
    MouseDown(k.btCancel);
  });
  MouseDown(d.btEdit);
  EXPECT_EQ(Active()->MeasCaption, "Filter A");
  EXPECT_TRUE(d.isVisible());
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
    k.CommonEdit->SetText("Duplexer port 2");
    MouseDown(k.btApply);
  });
  MouseDown(d.btEdit);
  EXPECT_EQ(Active()->MeasCaption, "Duplexer port 2");
  EXPECT_TRUE(d.isVisible());
  // Needed for the Cancel half: the caption would also still be "Filter A" if the keyboard had
  // never opened.
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(DisplayDialog, ColourAndCycleTimeRunWithTheDialogHidden) {
  StartModel(1);
  // Filled in by the first script and used by the other two. That works because the colour and
  // cycle time forms run nested inside the presses of the display script, while the dialog still
  // exists.
  TDisplayFrm* display = nullptr;
  Expect("TDisplayFrm", [&](TDialogForm& f) {
    display = &dynamic_cast<TDisplayFrm&>(f);
    MouseDown(display->btColor);
    EXPECT_TRUE(display->isVisible());
    MouseDown(display->btCycle);
    EXPECT_TRUE(display->isVisible());
    MouseDown(display->btOk);
  });
  Expect("TColorFrm", [&](TDialogForm& f) {
    EXPECT_FALSE(display->isVisible());
    EXPECT_EQ(f.Owner(), MainFrm);
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  Expect("TCycleFrm", [&](TDialogForm& f) {
    EXPECT_FALSE(display->isVisible());
    MouseDown(Child<QWidget>(f, "btOk"));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDisplayFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
  // Forms are recorded before their script runs, so the outer dialog comes first although it
  // closes last.
  EXPECT_EQ(Shown, (std::vector<std::string>{"TDisplayFrm", "TColorFrm", "TCycleFrm"}));
}

TEST_F(DisplayDialog, PresetRestoresTheDefaultsAndSizesTheMainWindowFromTheFirstScreen) {
  StartModel(1);
  MainFrm->show();
  const int defaultFont = ViewProperties->Defaults().FontSize;
  TDisplayFrm d(nullptr);
  d.show();
  ViewProperties->SetInverseColor(true);
  ViewProperties->SetGridWidth(3);
  ViewProperties->SetFontSize(20);
  ViewProperties->SetButtonFontSize(20);
  // Setting the fonts from outside only makes the rows re-read their values, so the layout is
  // called by hand to get the taller dialog that Preset must shrink again.
  d.LayoutControls();
  const int bigHeight = d.height();
  EXPECT_EQ(Value(d, "InvertColor"), " ON") << "the change event re-reads the open dialog";
  ovra::platform::SetFirstScreenSizeSource([] { return std::optional<QSize>(QSize(1920, 1080)); });
  int* changes = CountChanges();
  const int layouts = d.LayoutCount();
  MouseDown(d.btPreset);
  EXPECT_GE(*changes, 1);
  EXPECT_FALSE(ViewProperties->InverseColor);
  EXPECT_EQ(ViewProperties->GetGridWidth(), 1);
  EXPECT_EQ(ViewProperties->GetFontSize(), defaultFont);
  // Two thirds of the screen width and three quarters of its height: 1920 * 2 / 3 = 1280 and 1080
  // * 3 / 4 = 810.
  EXPECT_EQ(MainFrm->size(), QSize(1280, 810));
  EXPECT_EQ(d.LayoutCount(), layouts + 1);
  EXPECT_EQ(d.height(), RowsHeight(9));
  EXPECT_LT(d.height(), bigHeight);
  EXPECT_EQ(Value(d, "InvertColor"), " OFF");
  EXPECT_EQ(Value(d, "GridWidth"), " 1");
  Grab(d, "display-preset");
  // An odd screen: integer arithmetic, truncated.
  ovra::platform::SetFirstScreenSizeSource([] { return std::optional<QSize>(QSize(1501, 1003)); });
  MouseDown(d.btPreset);
  // 1501 * 2 / 3 = 1000.67 gives 1000, and 1003 * 3 / 4 = 752.25 gives 752. Dividing the height
  // first would give 750, so the multiplication has to come first.
  EXPECT_EQ(MainFrm->size(), QSize(1000, 752));
  // No screen size: the main window keeps its size.
  for (std::optional<QSize> none : {std::optional<QSize>(), std::optional<QSize>(QSize(0, 0))}) {
    ovra::platform::SetFirstScreenSizeSource([none] { return none; });
    ViewProperties->SetInverseColor(true);
    // Moves the window off the size the last Preset gave it, so that a repeated resize would show.
    // The width stays above the minimum, which would otherwise override it.
    MainFrm->resize(MainFrm->minimumWidth() + 10, 500);
    const QSize before = MainFrm->size();
    MouseDown(d.btPreset);
    // The defaults are still restored without a usable screen size; only the sizing is skipped.
    EXPECT_FALSE(ViewProperties->InverseColor);
    EXPECT_EQ(MainFrm->size(), before);
  }
}

TEST_F(DisplayDialog, OkAndTheClosingKeysAnswerTwo) {
  StartModel(1);
  Expect("TDisplayFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TDisplayFrm&>(f).btOk); });
  EXPECT_EQ(OpenDialog({.FormClass = "TDisplayFrm"}), mrCancel);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    // Each key is sent with its control character as text (13, 27 or 3), and each gets a freshly
    // opened dialog.
    Expect("TDisplayFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TDisplayFrm"}), mrCancel);
  }
  Expect("TDisplayFrm", [&](TDialogForm& f) { dynamic_cast<TDisplayFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TDisplayFrm"}), mrCancel);
  // A remote change of the display reaches the open dialog.
  Expect("TDisplayFrm", [&](TDialogForm& f) {
    // The setters are called past the dialog and Refresh is not called, so the rows can only
    // follow through the change event.
    ViewProperties->SetEnableUpdate(false);
    ViewProperties->SetDataWidth(4);
    EXPECT_EQ(Value(f, "Update"), " OFF");
    EXPECT_EQ(Value(f, "LineWidth"), " 4");
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDisplayFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
