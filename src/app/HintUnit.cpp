/*
 * Shows the soft keys' hint balloon and runs a start-up splash that is never seen. The balloon's
 * constructor hooks ShowHintAt and HideHint into SoftKeyHints, so the key bars reach it through
 * these callbacks alone. ShowHintAt stores the text and the two side flags, sizes the window and
 * sets its mask; paintEvent later rebuilds the same outline from the stored flags and the window's
 * size, so mask and drawing agree. The splash lives on its own timer, while a small module object
 * owns it until it deletes itself.
 */
#include "app/HintUnit.h"

#include <QPainter>
#include <QPointer>

#include "core/ConvertHelpers.h"
#include "display/SoftKeyHints.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"
#include "platform/qt/WindowShapes.h"

using namespace ovra::platform;

THintFrm* HintForm = nullptr;

namespace {

QFont HintFont() { return ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11); }

struct TBalloon {
  QRect body;  // right and bottom outside: (L, T, R, B) as left, top, right, bottom
  int L, T, R, B;
  QPolygon tip, inner;
};

// Computes the body and the tip for one of three placements: tip on top at the left or right end,
// tip at the left edge, tip at the right edge. With width 100, height 64, h 20, BH 44, below and
// left, the body runs from (0, 20) to (100, 64) and the tip is (22, 0), (12, 21), (32, 21). The
// tip's base lies one pixel inside the body, so that their union has no gap.
TBalloon Shape(int width, int height, int h, int BH, bool below, bool left) {
  TBalloon b{};
  const int L = 0, T = 0, R = width, B = height;
  b.L = L;
  b.T = T;
  b.R = R;
  b.B = B;
  if (below) {
    b.body = QRect(QPoint(L, T + h), QPoint(R, B));
    if (left) {
      b.tip = QPolygon({QPoint(L + BH / 2, T), QPoint(L + (BH - h) / 2, T + h + 1), QPoint(L + (BH + h) / 2, T + h + 1)});
      b.inner = QPolygon(
          {QPoint(L + BH / 2, T + 1), QPoint(L + (BH - h) / 2 + 1, T + h + 2), QPoint(L + (BH + h) / 2 - 1, T + h + 2)});
    } else {
      b.tip = QPolygon({QPoint(R - BH / 2, T), QPoint(R - (BH - h) / 2, T + h + 1), QPoint(R - (BH + h) / 2, T + h + 1)});
      b.inner = QPolygon(
          {QPoint(R - BH / 2, T + 1), QPoint(R - (BH - h) / 2 - 1, T + h + 2), QPoint(R - (BH + h) / 2 + 1, T + h + 2)});
    }
  } else if (left) {
    b.body = QRect(QPoint(L + h, T), QPoint(R, B));
    b.tip = QPolygon({QPoint(L, T + BH / 2), QPoint(L + h + 1, T + (BH + h) / 2), QPoint(L + h + 1, T + (BH - h) / 2)});
    b.inner =
        QPolygon({QPoint(L + 1, T + BH / 2), QPoint(L + h + 2, T + (BH + h) / 2), QPoint(L + h + 2, T + (BH - h) / 2)});
  } else {
    b.body = QRect(QPoint(L, T), QPoint(R - h, B));
    b.tip = QPolygon(
        {QPoint(R - 2, T + BH / 2), QPoint(R - h - 3, T + (BH + h) / 2), QPoint(R - h - 3, T + (BH - h) / 2)});
    b.inner = QPolygon(
        {QPoint(R - 3, T + BH / 2), QPoint(R - h - 4, T + (BH + h) / 2), QPoint(R - h - 4, T + (BH - h) / 2)});
  }
  return b;
}

// body stored with QPoint corners meaning (left, top) and (right, bottom), edges outside.
int BodyRight(const QRect& r) { return r.right(); }
int BodyBottom(const QRect& r) { return r.bottom(); }

}  // namespace

THintFrm::THintFrm() : TForm("THintFrm", nullptr) {
  SetName("HintFrm");
  MakeNonActivatingToolWindow(this);
  WaitTimer.SetInterval(3000);
  WaitTimer.SetEnabled(false);
  WaitTimer.OnTimer = [this](TTimer*) { WaitTimerTimer(); };
  HintForm = this;
  // Both callbacks capture this window, so they must not outlive it; the destructor takes them
  // back.
  SoftKeyHints.ShowHintAt = [this](const std::string& t, bool l, QPoint a, bool b) { ShowHintAt(t, l, a, b); };
  SoftKeyHints.HideHint = [this] { HideHint(); };
}

THintFrm::~THintFrm() {
  WaitTimer.SetEnabled(false);
  // Only the balloon that is still registered clears the hooks: if a newer one has replaced it,
  // the newer one's callbacks stay.
  if (HintForm == this) {
    HintForm = nullptr;
    SoftKeyHints = {};
  }
}

// ShowHintAt, BalloonRegion and paintEvent all take their measures from here, so the window's
// size, its mask and its drawing rest on the same numbers. The constants stand in while no
// ViewProperties exists.
void THintFrm::Metrics(int& h, int& bh, int& g) const {
  h = TextHeight(HintFont());
  bh = ViewProperties ? ViewProperties->ButtonHeight : 44;
  g = ViewProperties ? ViewProperties->Gap : 6;
}

void THintFrm::ShowHintAt(const std::string& text, bool leftAligned, QPoint anchor, bool below) {
  WaitTimer.SetEnabled(false);
  setFont(HintFont());
  FText = text;
  FLeftAligned = leftAligned;
  FBelow = below;
  int h, bh, g;
  Metrics(h, bh, g);
  const int w = TextWidth(HintFont(), text);
  // The tip adds h to the height when the balloon hangs below, otherwise to the width. A text 80
  // wide with h 20, bh 44 and g 6 gives 92 x 64 below and 112 x 44 beside.
  const int height = below ? bh + h : bh;
  const int width = below ? w + 2 * g : w + 2 * g + h;
  // The anchor is the balloon's left edge when left-aligned, else its right edge: anchor x 500 and
  // width 92 put the window at 408.
  const int left = leftAligned ? anchor.x() : anchor.x() - width;
  setGeometry(left, anchor.y(), width, height);
  // Must follow setGeometry and the stored flags, as BalloonRegion reads the window's current size
  // and both flags.
  setMask(BalloonRegion());
  show();
  update();
  WaitTimer.SetEnabled(true);
}

void THintFrm::HideHint() {
  WaitTimer.SetEnabled(false);
  hide();
}

void THintFrm::WaitTimerTimer() {
  WaitTimer.SetEnabled(false);
  hide();
}

QRegion THintFrm::BalloonRegion() const {
  int h, bh, g;
  Metrics(h, bh, g);
  const TBalloon b = Shape(width(), height(), h, bh, FBelow, FLeftAligned);
  return RoundRectRegion(b.body.left(), b.body.top(), BodyRight(b.body), BodyBottom(b.body), 9, 9) |
         QRegion(b.tip, Qt::OddEvenFill);
}

void THintFrm::paintEvent(QPaintEvent*) {
  int h, bh, g;
  Metrics(h, bh, g);
  const TBalloon b = Shape(width(), height(), h, bh, FBelow, FLeftAligned);
  const TColor bg = ViewProperties ? ViewProperties->GetBackgroundColor() : 0;
  TColor pen;
  // A background of 0 scaled by any factor would stay 0 and the outline would vanish, hence the
  // fixed grey in that case.
  if (ViewProperties && ViewProperties->InverseColor)
    pen = ScaleColor(bg, 0.8);
  else
    pen = bg == 0 ? 0x3F3F3F : ScaleColor(bg, 5);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect(), ToQColor(bg));
  const int bl = b.body.left(), bt = b.body.top(), br = BodyRight(b.body), bb = BodyBottom(b.body);
  p.setBrush(ToQColor(bg));
  p.setPen(ToQColor(pen));
  // Outline from left-top to right - 1, bottom - 1.
  p.drawRoundedRect(QRect(bl, bt, br - 1 - bl, bb - 1 - bt), 4.5, 4.5);
  p.drawPolygon(b.inner);
  // The body again in the brush colour covers the tip's base line.
  p.setPen(ToQColor(bg));
  // One pixel inside the outline on every side: for a body from 0 to 100 the outline covers
  // columns 0 to 99 and this one 1 to 98, so only the line where the tip joins is painted over.
  p.drawRoundedRect(QRect(bl + 1, bt + 1, br - 3 - bl, bb - 3 - bt), 4.5, 4.5);
  p.setFont(HintFont());
  p.setPen(ToQColor(ViewProperties ? ViewProperties->GetFontColor() : 0xFFFFFF));
  // Centres the line in the button height, rounding up: bh 44 and h 20 start the text 12 below the
  // body's top.
  p.drawText(QRect(bl + g, bt + (bh - h + 1) / 2, width(), h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             QString::fromStdString(FText));
}

// --- Splash -------------------------------------------------------------------

TIntro::TIntro() : TForm("TIntro", nullptr) {
  SetName("Intro");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The splash is never put on the screen.
  setAttribute(Qt::WA_DontShowOnScreen);
  Timer1.SetInterval(7000);
  Timer1.SetEnabled(false);
  Timer1.OnTimer = [this](TTimer*) { Timer1Timer(); };
}

void TIntro::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  resize(0, 0);
  // Replaces the constructor's 7000 ms, so the time until the splash goes counts from its showing.
  Timer1.SetInterval(10);
  Timer1.SetEnabled(true);
}

void TIntro::hideEvent(QHideEvent* event) {
  delete FGif;
  FGif = nullptr;
  TForm::hideEvent(event);
}

void TIntro::Timer1Timer() {
  Timer1.SetEnabled(false);
  hide();
  // Deferred to the event loop, because Timer1 is a member of this object and its handler is still
  // running here.
  deleteLater();
}

namespace {

// The QPointer turns null once the splash has deleted itself, and deleting null does nothing; if
// the module goes first, it deletes the splash itself.
class TIntroModule : public IAppModule {
 public:
  TIntroModule() : FIntro(new TIntro()) { FIntro->show(); }
  ~TIntroModule() override { delete FIntro.data(); }

 private:
  QPointer<TIntro> FIntro;
};

}  // namespace

std::unique_ptr<IAppModule> MakeHintForm() { return std::make_unique<THintFrm>(); }
std::unique_ptr<IAppModule> MakeIntro() { return std::make_unique<TIntroModule>(); }
