// The colour dialog: its eleven rows, Active Trace cycling the active
// channel's traces, each button by Tag preset with the colour as drawn and
// storing the chosen one, a cancelled chooser storing nothing, the inverse
// scheme drawing the element exactly as picked (pixels of a channel
// window), and the colours of one trace number serving every channel.
#include "DisplayDialogTestSupport.h"
#include "core/ConvertHelpers.h"
#include "core/FastIni.h"
#include "display/TraceLinks.h"
#include "dialogs/analysis/ColorDialogUnit.h"

namespace {

using namespace display_dialog_test;

class ColorDialog : public DisplayDialogTest {
 protected:
  static TMeasureList* Traces(int channel = -1) {
    return channel < 0 ? MainFrm->GetActiveMeasureList()
                       : GetMeasureList(MainFrm->GetRangeView(channel)->Traces());
  }
  static void AddTraces(int channel, int count) {
    TMeasureList* list = Traces(channel);
    while (list->Count() < count) list->AddNextMeasurement(1);
    list->SetActive(0);
  }
  // Pixels of the image that are exactly the colour (a Windows value).
  static int CountPixels(const QImage& image, TColor color) {
    const QRgb want = qRgb(GetRed(color), GetGreen(color), GetBlue(color));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
  }
  // The active channel window painted now and grabbed.
  QImage ChannelGrab(const std::string& name) {
    Settle();
    MainFrm->GetRangeView(0)->RepaintNow();
    return Grab(*MainFrm->GetRangeView(0), name);
  }
};

TEST_F(ColorDialog, ElevenRowsWithPrefixedCaptionsAndTags) {
  StartModel(1);
  TColorFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Interface Elements Color");
  EXPECT_EQ(d.width(), 2 * TDialogFrame::HWidth(12) + 3 * G());
  EXPECT_EQ(d.height(), RowsHeight(11));
  EXPECT_EQ(Child<TLabelPanel>(d, "pnActiveTrace")->Caption(), " Active Trace");
  EXPECT_EQ(Value(d, "ActiveTrace"), " 1");
  struct Row {
    TSoftButton* button;
    const char* caption;
    int tag, row;
  } rows[] = {{d.btDataTrace, " Data Trace", 0, 3}, {d.btMemoryTrace, " Memory Trace", 1, 4},
              {d.btMarker, " Marker", 7, 5},        {d.btBackground, " Background", 2, 6},
              {d.btGrid, " Grid", 3, 7},            {d.btXAxis, " X Axis", 4, 8},
              {d.btFont, " Font", 5, 9},            {d.btButton, " Button", 6, 10}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.button->Caption(), r.caption);
    EXPECT_EQ(r.button->Tag, r.tag) << r.caption;
    EXPECT_EQ(r.button->geometry().top(), r.row * G() + (r.row - 1) * FH()) << r.caption;
  }
  EXPECT_EQ(d.btOk->Caption(), "Ok");
  EXPECT_EQ(d.btOk->geometry().top(), 11 * G() + 10 * FH());
  d.show();
  Grab(d, "colour");
}

TEST_F(ColorDialog, ActiveTraceCyclesTheChannelsTraces) {
  StartModel(1);
  TColorFrm d(nullptr);
  // One trace: it stays trace 1.
  MouseDown(Panel(d, "pnActiveTrace"));
  EXPECT_EQ(Traces()->ActiveMeasurement, 0);
  EXPECT_EQ(Value(d, "ActiveTrace"), " 1");
  AddTraces(0, 3);
  d.Refresh();
  int channelChanges = 0;
  MainFrm->GetRangeView(0)->OnChange = [&, chained = MainFrm->GetRangeView(0)->OnChange](void* s) {
    ++channelChanges;
    if (chained) chained(s);
  };
  const std::pair<const char*, int> clicks[] = {
      {"pnActiveTraceValue", 1}, {"pnActiveTrace", 2}, {"pnActiveTraceValue", 0}, {"pnActiveTrace", 1}};
  for (auto [panel, active] : clicks) {
    MouseDown(Panel(d, panel));
    EXPECT_EQ(Traces()->ActiveMeasurement, active) << panel;
    EXPECT_EQ(Value(d, "ActiveTrace"), " " + std::to_string(active + 1));
  }
  EXPECT_EQ(channelChanges, 4) << "the channel's active trace really changes";
}

// Each button: the chooser is preset with the element's colour as drawn,
// the chosen colour is stored and the change event fires once more.
TEST_F(ColorDialog, EachButtonStoresTheChosenColourOfItsElement) {
  StartModel(1);
  AddTraces(0, 2);
  Traces()->SetActive(1);
  TViewProperties& vp = *ViewProperties;
  TColorFrm d(nullptr);
  struct Case {
    TSoftButton* button;
    std::function<TColor()> stored;
    std::function<TColor()> drawn;
  } cases[] = {
      {d.btDataTrace, [&] { return vp.MainColor[1]; }, [&] { return vp.GetMainColor(1); }},
      {d.btMemoryTrace, [&] { return vp.AuxColor[1]; }, [&] { return vp.GetAuxColor(1); }},
      {d.btBackground, [&] { return vp.UndegroundColor; }, [&] { return vp.GetBackgroundColor(); }},
      {d.btGrid, [&] { return vp.GridColor; }, [&] { return vp.GetGridColor(); }},
      {d.btXAxis, [&] { return vp.XAxisColor; }, [&] { return vp.GetXAxisColor(); }},
      {d.btFont, [&] { return vp.FontColor; }, [&] { return vp.GetFontColor(); }},
      {d.btButton, [&] { return vp.NewButtonColor; }, [&] { return vp.GetNewButtonColor(); }},
      {d.btMarker, [&] { return vp.MarkerColor[1]; }, [&] { return vp.GetMarkerColor(1); }},
  };
  for (bool inverse : {false, true}) {
    vp.SetInverseColor(inverse);
    int* changes = CountChanges();
    TColor pick = MakeColor(inverse ? 200 : 17, 34, 51);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.button->Caption() + (inverse ? " inverse" : " normal"));
      const TColor before = c.drawn();
      Chooser.Presets.clear();
      Chooser.Answers = {pick};
      const int before_changes = *changes;
      MouseDown(c.button);
      ASSERT_EQ(Chooser.Presets.size(), 1u);
      EXPECT_EQ(Chooser.Presets[0], before) << "preset with the colour as drawn";
      EXPECT_EQ(Chooser.Owners[0], &d);
      EXPECT_EQ(c.drawn(), pick) << "drawn exactly as picked";
      EXPECT_EQ(c.stored(), inverse ? InvertColor(pick) : pick) << "stored in the normal scheme";
      EXPECT_GE(*changes, before_changes + 1);
      pick += 0x000101;
    }
  }
  // The marker's darker twin follows the marker colour; other traces keep
  // theirs.
  EXPECT_EQ(vp.MarkerAuxColor[1], ScaleColor(vp.MarkerColor[1], 0.67));
  EXPECT_NE(vp.MainColor[0], vp.MainColor[1]);
  // The background alone fires exactly the dialog's own event.
  int* changes = CountChanges();
  Chooser.Answers = {MakeColor(1, 2, 3)};
  MouseDown(d.btBackground);
  EXPECT_EQ(*changes, 1);
}

TEST_F(ColorDialog, ACancelledChooserStoresNothingAndFiresNothing) {
  StartHeld();
  TColorFrm d(nullptr);
  d.show();
  const std::string before = [] {
    TFastIni ini{std::string()};
    ViewProperties->SaveToIni(&ini);
    return ini.RenderFile();
  }();
  int* changes = CountChanges();
  for (TSoftButton* b : {d.btDataTrace, d.btMemoryTrace, d.btBackground, d.btGrid, d.btXAxis, d.btFont, d.btButton,
                         d.btMarker}) {
    Chooser.Answers = {std::nullopt};
    EXPECT_TRUE(NoChannelRepaints([&] { MouseDown(b); })) << b->Caption();
  }
  EXPECT_EQ(Chooser.Presets.size(), 8u);
  EXPECT_EQ(*changes, 0);
  TFastIni ini{std::string()};
  ViewProperties->SaveToIni(&ini);
  EXPECT_EQ(ini.RenderFile(), before);
}

// The background and the grid picked under either scheme are drawn in the
// channel window exactly as picked; the scheme switched back shows the
// inverse.
TEST_F(ColorDialog, ChannelWindowDrawsTheElementExactlyAsPicked) {
  StartHeld();
  TColorFrm d(nullptr);
  const TColor background = MakeColor(20, 40, 90);
  const TColor grid = MakeColor(250, 200, 0);
  for (bool inverse : {false, true}) {
    SCOPED_TRACE(inverse ? "inverse" : "normal");
    ViewProperties->SetInverseColor(inverse);
    Chooser.Answers = {background};
    EXPECT_TRUE(ShownChannelsRepaint([&] { MouseDown(d.btBackground); }));
    Chooser.Answers = {grid};
    EXPECT_TRUE(ShownChannelsRepaint([&] { MouseDown(d.btGrid); }));
    const QImage image = ChannelGrab(inverse ? "channel-colours-inverse" : "channel-colours-normal");
    const int area = image.width() * image.height();
    EXPECT_GT(CountPixels(image, background), area / 3) << "the background fills the graph";
    EXPECT_GT(CountPixels(image, grid), 100) << "the grid lines";
    EXPECT_EQ(CountPixels(image, InvertColor(background)), 0);
    // Through the other scheme the same colours show inverted.
    ViewProperties->SetInverseColor(!inverse);
    const QImage flipped = ChannelGrab(inverse ? "channel-colours-inverse-off" : "channel-colours-normal-on");
    EXPECT_GT(CountPixels(flipped, InvertColor(background)), area / 3);
    EXPECT_GT(CountPixels(flipped, InvertColor(grid)), 100);
    EXPECT_EQ(CountPixels(flipped, grid), 0);
  }
}

// The colours belong to a trace number: set while trace 2 is active, they
// draw trace 2 of every channel.
TEST_F(ColorDialog, TraceColoursServeThatTraceNumberInEveryChannel) {
  StartHeld();
  AddTraces(0, 2);
  AddTraces(1, 2);
  Traces(0)->SetActive(1);
  TColorFrm d(nullptr);
  EXPECT_EQ(Value(d, "ActiveTrace"), " 2");
  const TColor first = ViewProperties->GetMainColor(0);
  const TColor pick = MakeColor(255, 0, 255);
  Chooser.Answers = {pick};
  MouseDown(d.btDataTrace);
  EXPECT_EQ(ViewProperties->GetMainColor(1), pick);
  EXPECT_EQ(ViewProperties->GetMainColor(0), first);
  // Channel 1 (not active) draws its second trace in the colour.
  Settle();
  MainFrm->GetRangeView(1)->RepaintNow();
  const QImage other = Grab(*MainFrm->GetRangeView(1), "channel-2-trace-2-colour");
  EXPECT_GT(CountPixels(other, pick), 10);
}

TEST_F(ColorDialog, OkAndItsKeysAnswerOne) {
  StartModel(1);
  Expect("TColorFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TColorFrm&>(f).btOk); });
  EXPECT_EQ(OpenDialog({.FormClass = "TColorFrm"}), mrOk);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TColorFrm", [&](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TColorFrm"}), mrOk);
  }
  Expect("TColorFrm", [&](TDialogForm& f) { dynamic_cast<TColorFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TColorFrm"}), mrCancel);
  EXPECT_TRUE(AllScriptsRan());
}

}  // namespace
