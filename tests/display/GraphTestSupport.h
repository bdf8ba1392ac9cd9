#pragma once
// A channel window with the trace model's list for the graph tests:
// display properties and unit tables of its own, a linear 100..1100 MHz
// channel with flat data on every trace, painting into the back buffer,
// grabs saved to $OVRA_PAINT_GRABS, and a dialog factory that records what
// opened.
#include <QImage>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "channel/ChannelFakes.h"
#include "channel/Range.h"
#include "core/UnitsDM.h"
#include "display/DrawingPlane.h"
#include "display/GuiTestSupport.h"
#include "display/RangeViewFrame.h"
#include "display/SubView.h"
#include "display/TextRecorder.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"
#include "trace/FormatList.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace display_test {

// What one request to the dialog factory asked for.
struct OpenedForm {
  std::string FormClass;
  QWidget* Owner = nullptr;
  bool Modal = false;
  std::string Caption;
  int ValueKind = 0, CallerUnit = 0;
  std::function<double()> GetValue;
  std::function<void(double)> SetValue;
  std::function<bool()> IsTargetAlive;
  bool HasText = false;
  std::string Text;
  TMeasurement* Trace = nullptr;
};

class RecordingDialogs : public IAppDialogs {
 public:
  int ShowModal(const std::string& formClass) override {
    OpenedForm f;
    f.FormClass = formClass;
    f.Modal = true;
    Opened.push_back(f);
    return ModalResult;
  }
  int Open(const TDialogRequest& r) override {
    OpenedForm f;
    f.FormClass = r.FormClass;
    f.Owner = r.Owner;
    f.Modal = r.Modal;
    f.Caption = r.Caption;
    f.ValueKind = r.ValueKind;
    f.CallerUnit = r.CallerUnit;
    f.GetValue = r.GetValue;
    f.SetValue = r.SetValue;
    f.IsTargetAlive = r.IsTargetAlive;
    f.HasText = r.Text != nullptr;
    if (r.Text) f.Text = *r.Text;
    f.Trace = r.Trace;
    Opened.push_back(f);
    // The keyboard's user typed EditedText and pressed Ok (1) or Cancel.
    if (r.Text && ModalResult == 1) *r.Text = EditedText;
    return r.Modal ? ModalResult : 0;
  }
  std::vector<OpenedForm> Opened;
  int ModalResult = 1;
  std::string EditedText;
};

// The main window as the graphs see it.
class FakeShell : public IViewShell {
 public:
  bool LoadingState() const override { return false; }
  bool DisableFrequencyLabel() const override { return false; }
  QWidget* MainWindow() const override { return Main; }
  QWidget* Main = nullptr;
};

class GraphTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = DisplayServices;
    DisplayServices = TDisplayServices{};
    DisplayServices.Shell = &shell_;
    mainWindow_ = std::make_unique<QWidget>();
    shell_.Main = mainWindow_.get();
    savedDialogs_ = AppServices.Dialogs;
    AppServices.Dialogs = &dialogs_;
    // An analyzer of 85 .. 5400 MHz.
    savedChannel_ = ChannelServices;
    ChannelServices.Device = &device_;
    ChannelServices.Synthesizers = &synthesizers_;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
    units_ = std::make_unique<TUnits>();
    units_->DataModuleCreate();
    savedUnits_ = Units;
    Units = units_.get();
    view_ = std::make_unique<TRangeView>();
    view_->Divisions = 10;
    TMultyRange* range = view_->GetRange();
    range->SweepMode = 0;
    SetAxis(100.0, 1100.0);
    Fill(0, 0.0);
  }
  void TearDown() override {
    view_.reset();
    Units = savedUnits_;
    units_.reset();
    ViewProperties = nullptr;
    vp_.reset();
    AppServices.Dialogs = savedDialogs_;
    ChannelServices = savedChannel_;
    DisplayServices = saved_;
    mainWindow_.reset();
    GuiTest::TearDown();
  }
  TMeasureList* List() { return GetMeasureList(view_->Traces()); }
  TMeasurement* Trace(int i = 0) { return List()->GetItem(i); }
  TDrawingPlane* Plane() const { return view_->DrawingPlane(); }
  int Count() { return view_->GetRange()->Count(); }
  // The channel's points from start to stop (MHz), evenly.
  void SetAxis(double start, double stop) {
    TMultyRange* range = view_->GetRange();
    range->MinFrequency = start;
    range->MaxFrequency = stop;
    const int n = range->Count();
    for (int i = 0; i < n; ++i)
      range->Points[static_cast<size_t>(i)].Frequency = start + (stop - start) * i / std::max(1, n - 1);
  }
  // Trace i shows the value v at every point (scale 10 per division,
  // reference 0 at the middle for the Cartesian formats).
  void Fill(int i, double v, double im = 0.0) {
    TMeasurement* t = Trace(i);
    t->DisplayData.assign(static_cast<size_t>(Count()), TComplex{v, im});
    t->HoldData = t->DisplayData;
    t->HoldType = 0;
    t->DisplayChanged();
    TFormat* f = t->FormatList->GetItem(t->TraceFormat);
    if (!t->IsPolarFormat()) {
      f->ScaleDiv = 10;
      f->RefValue = 0;
      f->RefPosition = 5;
    }
  }
  // Adds a trace (S11, log magnitude) with flat data.
  TMeasurement* AddTrace(double v = 0.0) {
    List()->AddMeasurement(0, 0, 0, 0);
    const int i = List()->Count() - 1;
    Fill(i, v);
    return Trace(i);
  }
  void SetFormat(TMeasurement* t, int format, double fullScale) {
    t->TraceFormat = format;
    if (t->IsPolarFormat()) t->FormatList->GetItem(format)->ScaleDiv = fullScale / view_->Divisions;
  }
  const QImage& Paint(int w = 640, int h = 400) {
    view_->resize(w, h);
    view_->show();
    Plane()->resize(w, h);
    Plane()->RepaintGraph();
    return Plane()->BackBuffer();
  }
  // Paints the channel at w x h (into the back buffer, as Paint) and
  // answers every text that paint writes.
  std::vector<TTextWritten> PaintWatched(int w, int h) {
    Paint(w, h);
    return TTextRecorder::Record(w, h, Plane()->OnPaint);
  }
  // The texts a paint of the channel at its present size writes.
  std::vector<TTextWritten> Texts() { return TTextRecorder::Record(Plane()->width(), Plane()->height(), Plane()->OnPaint); }
  static const TTextWritten* FindText(const std::vector<TTextWritten>& texts, const std::string& text) {
    for (const TTextWritten& t : texts)
      if (t.Text == text) return &t;
    return nullptr;
  }
  const QImage& Repaint() {
    Plane()->RepaintGraph();
    return Plane()->BackBuffer();
  }
  void SaveGrab(const QImage& img, const std::string& name) {
    const QByteArray dir = qgetenv("OVRA_PAINT_GRABS");
    if (!dir.isEmpty()) img.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name));
  }
  QRgb Rgb(TColor c) const { return ovra::platform::ToQColor(c).rgb(); }
  static QRect Q(const TTraceRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  static QPoint Centre(const TTraceRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  static QPoint Centre(const QRect& r) { return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2); }
  int TextWidth(const std::string& text) const {
    return ovra::platform::TextWidth(ovra::platform::SubstituteFont(vp_->GetFontName(), vp_->GetFontSize()), text);
  }
  // A marker's value as the read-out writes it: its two parts one text.
  static std::string Whole(const std::vector<std::string>& parts) {
    if (parts.size() >= 2) return parts[0] + " " + parts[1];
    return parts.empty() ? std::string() : parts[0];
  }
  // The same value written close, as a narrow read-out writes it
  // ("2.7+j8.2 Ohm").
  static std::string Close(std::string v) {
    for (const char* sign : {" + j", " - j"}) {
      const size_t at = v.find(sign);
      if (at != std::string::npos) v.replace(at, 4, std::string(1, sign[1]) + "j");
    }
    return v;
  }
  // The texts written on a marker's rows of the read-out.
  static std::vector<const TTextWritten*> OnRows(const std::vector<TTextWritten>& texts, const TMarker* m) {
    std::vector<const TTextWritten*> out;
    const QRect rows = Q(m->ReadoutRowsRect);
    for (const TTextWritten& t : texts)
      if (rows.height() > 0 && rows.contains(t.Rect.center())) out.push_back(&t);
    return out;
  }
  // Whether a marker's rows of the read-out show its value and its memory
  // value beside it (each written close or not); a memory value that reads
  // as the value does is a second such text.
  struct TShownValues {
    bool Value = false, Memory = false;
  };
  static TShownValues ShownValues(const std::vector<TTextWritten>& texts, const TMarker* m) {
    const std::string value = Whole(m->GetValueFields()), memory = Whole(m->GetMemoryValueFields());
    int values = 0, memories = 0;
    for (const TTextWritten* w : OnRows(texts, m)) {
      values += w->Text == value || w->Text == Close(value);
      memories += w->Text == memory || w->Text == Close(memory);
    }
    return {values > 0, memories > (memory == value ? 1 : 0)};
  }
  // Whether a text says that a graph leaves values out: "+N more", "+N"
  // or "+".
  static bool IsLeftOut(const std::string& text) {
    return text == "+" || (text.size() > 1 && text[0] == '+' && std::isdigit(static_cast<unsigned char>(text[1])));
  }
  // Pixels of colour c inside r.
  static int CountColour(const QImage& img, const QRect& r, QRgb c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += img.valid(x, y) && img.pixel(x, y) == c;
    return n;
  }
  // Pointer actions on the plane (left button unless told).
  void Move(int x, int y) { Plane()->PaintBoxMouseMove(0, x, y); }
  void Move(QPoint p) { Move(p.x(), p.y()); }
  void Press(QPoint p, int button = 0) { Plane()->PaintBoxMouseDown(button, 0, p.x(), p.y()); }
  void Release(QPoint p, int button = 0) { Plane()->PaintBoxMouseUp(button, 0, p.x(), p.y()); }
  void Click(QPoint p, int button = 0) {
    Move(p);
    Press(p, button);
    Release(p, button);
  }

  FakeShell shell_;
  channel_test::FakeDevice device_;
  channel_test::FakeSynthesizers synthesizers_;
  TChannelServices savedChannel_;
  std::unique_ptr<QWidget> mainWindow_;
  RecordingDialogs dialogs_;
  IAppDialogs* savedDialogs_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
  std::unique_ptr<TUnits> units_;
  TUnits* savedUnits_ = nullptr;
  std::unique_ptr<TRangeView> view_;
  TDisplayServices saved_;
};

}  // namespace display_test
