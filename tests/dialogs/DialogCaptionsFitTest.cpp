// Every form the dialog factory makes, at the default key font and at the
// largest: no caption of a painted key or of a panel is cut. Each caption
// is painted in its key's box, on one line or broken into lines, in the
// key's font or a smaller one (measured with that font's metrics against
// the key's rectangle), with every word of it; and no letter touches the
// key's left or right edge in its grab. The grabs go to
// <build>/dialog-grabs/captions/.
#include <QFontMetrics>
#include <QPainter>

#include <set>

#include "DialogTestSupport.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

namespace {

using namespace ovra::platform;
using dialog_test::DialogTest;

class DialogCaptions : public DialogTest {};

// The letters of a text without its blanks: lines broken at blanks or
// after a '/' lose only blanks.
QString Letters(const QString& s) {
  QString out;
  for (QChar c : s)
    if (!c.isSpace()) out += c;
  return out;
}
QString Letters(const QStringList& lines) { return Letters(lines.join(' ')); }

bool Near(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 && std::abs(qBlue(a) - b.blue()) < 40;
}

// Whether a pixel of the ink colour (and not of the ground) lies in the
// column x of the image, between the rows top and bottom.
bool InkInColumn(const QImage& image, int x, int top, int bottom, const QColor& ink, const QColor& ground) {
  for (int y = top; y <= bottom; ++y) {
    const QRgb p = image.pixel(x, y);
    if (Near(p, ink) && !Near(p, ground)) return true;
  }
  return false;
}

struct TKeyCheck {
  std::string Name;
  QString Caption;
  TCaptionLayout Layout;
  QSize Room;  // the key's rectangle less its edges and glyph
  QImage Image;
  QColor Ink, Ground;
  int Edge = 0;  // columns of the key's own frame at either side
};

// What is wrong with the caption of one key ("" when nothing).
std::string Fault(const TKeyCheck& k) {
  const QFontMetrics fm(k.Layout.Font);
  std::string out;
  for (const QString& line : k.Layout.Lines)
    if (fm.horizontalAdvance(line) > k.Room.width())
      out += " line \"" + line.toStdString() + "\" is " + std::to_string(fm.horizontalAdvance(line)) +
             " px wide in a " + std::to_string(k.Room.width()) + " px key;";
  const int lines = static_cast<int>(k.Layout.Lines.size());
  const int height = (lines - 1) * fm.lineSpacing() + fm.height();
  if (height > k.Room.height())
    out += " " + std::to_string(lines) + " line(s) take " + std::to_string(height) + " px of " +
           std::to_string(k.Room.height()) + ";";
  if (Letters(k.Layout.Lines) != Letters(k.Caption))
    out += " painted \"" + k.Layout.Lines.join('|').toStdString() + "\";";
  const QImage& img = k.Image;
  if (!img.isNull() && img.width() > 2 * k.Edge + 2) {
    const int top = k.Edge, bottom = img.height() - 1 - k.Edge;
    if (InkInColumn(img, k.Edge, top, bottom, k.Ink, k.Ground)) out += " letters at the left edge;";
    if (InkInColumn(img, img.width() - 1 - k.Edge, top, bottom, k.Ink, k.Ground)) out += " letters at the right edge;";
  }
  return out;
}

std::vector<TKeyCheck> KeysOf(QWidget& form) {
  std::vector<TKeyCheck> keys;
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (w->window() != &form || !w->isVisibleTo(&form) || w->width() <= 0 || w->height() <= 0) continue;
    TKeyCheck k;
    k.Name = w->objectName().toStdString();
    if (auto* b = dynamic_cast<TSoftButton*>(w)) {
      if (b->Caption().empty()) continue;
      k.Caption = QString::fromStdString(b->Caption());
      k.Layout = b->CaptionLayout();
      const int glyph = b->Glyph().isNull() ? 0 : b->Glyph().width() + 4;
      k.Room = QSize(b->width() - 2 - glyph, b->height() - 2);
      k.Ink = ToQColor(b->FontColor());
      k.Ground = ToQColor(b->Color());
      k.Edge = 1;
    } else if (auto* p = dynamic_cast<TLabelPanel*>(w)) {
      if (p->Caption().empty() || !p->Label()->isVisibleTo(&form)) continue;
      k.Caption = QString::fromStdString(p->Caption());
      k.Layout = p->CaptionLayout();
      k.Room = p->Label()->size();
      k.Ink = p->Label()->palette().color(QPalette::WindowText);
      k.Ground = ToQColor(p->Color());
    } else {
      continue;
    }
    k.Image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    keys.push_back(std::move(k));
  }
  return keys;
}

// A request every form can be made from: an integer and a text to answer
// through, and a value for the keypad.
struct TRequestData {
  int Value = 0;
  std::string Text = "noname";
  double Number = 1.0;
};

TDialogRequest RequestFor(const std::string& formClass, TRequestData& data) {
  TDialogRequest r;
  r.FormClass = formClass;
  r.Value = &data.Value;
  r.Text = &data.Text;
  r.Caption = "Caption";
  r.GetValue = [&data] { return data.Number; };
  r.SetValue = [&data](double v) { data.Number = v; };
  return r;
}

void CheckEveryForm(const std::string& label, int* formsSeen) {
  const std::string folder = std::string(OVRA_BINARY_DIR) + "/dialog-grabs/captions";
  ForceDirectories(folder);
  int forms = 0;
  for (const std::string& name : TDialogFactory::Instance().RegisteredClasses()) {
    SCOPED_TRACE(name + " at " + label);
    TRequestData data;
    std::unique_ptr<TDialogForm> form = TDialogFactory::Instance().Make(RequestFor(name, data));
    ASSERT_NE(form, nullptr);
    form->show();
    QCoreApplication::processEvents();
    ++forms;
    int keys = 0;
    for (const TKeyCheck& k : KeysOf(*form)) {
      ++keys;
      EXPECT_EQ(Fault(k), "") << name << "." << k.Name << " \"" << k.Caption.toStdString() << "\"";
    }
    form->grab().save(QString::fromStdString(folder + "/" + name + "-" + label + ".png"));
    form->hide();
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  *formsSeen = forms;
}

TEST_F(DialogCaptions, NoCaptionOfAnyFormIsCutAtTheDefaultAndTheLargestFont) {
  StartOn();
  ASSERT_NE(ViewProperties, nullptr);
  int forms = 0;
  CheckEveryForm("default", &forms);
  // Every form the program has, not a few.
  EXPECT_GE(forms, 60);
  ViewProperties->SetButtonFontSize(24);
  CheckEveryForm("largest", &forms);
  // None of them opened a form of its own on the way.
  EXPECT_TRUE(Unscripted.empty());
}

// The caption the issue named, by itself: the Display dialog's "Frequency
// / Distance Label" is painted whole in its panel.
TEST_F(DialogCaptions, TheDisplayDialogsFrequencyLabelIsPaintedWhole) {
  StartOn();
  TRequestData data;
  std::unique_ptr<TDialogForm> form = TDialogFactory::Instance().Make(RequestFor("TDisplayFrm", data));
  ASSERT_NE(form, nullptr);
  form->show();
  auto* panel = Child<TLabelPanel>(*form, "pnFrequencyLabel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Caption(), " Frequency / Distance Label");
  const TCaptionLayout layout = panel->CaptionLayout();
  EXPECT_EQ(Letters(layout.Lines), Letters(QStringLiteral("Frequency / Distance Label")));
  const QFontMetrics fm(layout.Font);
  for (const QString& line : layout.Lines) EXPECT_LE(fm.horizontalAdvance(line), panel->width());
  const auto keys = KeysOf(*form);
  const auto it = std::find_if(keys.begin(), keys.end(), [](const TKeyCheck& k) { return k.Name == "pnFrequencyLabel"; });
  ASSERT_NE(it, keys.end());
  EXPECT_EQ(Fault(*it), "");
  Grab(*form, "display-dialog-captions");
}

}  // namespace
