#include "app/StatusMessagePanel.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// What the panel keeps of its width however narrow the bar gets.
const char* const kNarrowest = "HHHHHHHHHH";

}  // namespace

TStatusMessagePanel::TStatusMessagePanel(QWidget* parent) : TLabelPanel("pnMessage", parent) {
  // Narrower than its text when the bar has less room, never wider.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  Label()->hide();
  FShown = new QLabel(this);
  FShown->setAlignment(Qt::AlignCenter);
  FShown->setWordWrap(true);
}

int TStatusMessagePanel::Margin() const { return (TextWidth("  ") + 4 + 1) / 2; }

QSize TStatusMessagePanel::sizeHint() const {
  // The painted text's width rounded up, so that it is laid out on one
  // line there.
  const qreal text =
      QFontMetricsF(Label()->font()).horizontalAdvance(QString::fromStdString(FBrief.empty() ? FMessage : FBrief));
  return QSize(static_cast<int>(std::ceil(text)) + 2 * Margin(), height());
}

QSize TStatusMessagePanel::minimumSizeHint() const {
  return QSize(std::min(sizeHint().width(), TextWidth(kNarrowest) + 2 * Margin()), 0);
}

int TStatusMessagePanel::TextBlockHeight() const {
  const QFontMetrics fm(Label()->font());
  return (FLines - 1) * fm.lineSpacing() + fm.height();
}

void TStatusMessagePanel::SetMessage(const std::string& text, const std::string& brief) {
  FMessage = text;
  FBrief = brief;
  SetCaption(text);
  const QString tip = QString::fromStdString(text);
  setToolTip(tip);
  FShown->setToolTip(tip);
  updateGeometry();
  Fit();
}

void TStatusMessagePanel::SetMaxLines(int lines) {
  lines = std::max(1, lines);
  if (lines == FMaxLines) return;
  FMaxLines = lines;
  Fit();
}

void TStatusMessagePanel::Refit() {
  updateGeometry();
  Fit();
}

void TStatusMessagePanel::resizeEvent(QResizeEvent* event) {
  TLabelPanel::resizeEvent(event);
  FShown->setGeometry(rect());
  Fit();
}

void TStatusMessagePanel::showEvent(QShowEvent* event) {
  TLabelPanel::showEvent(event);
  Fit();
}

void TStatusMessagePanel::Fit() {
  const QLabel* own = Label();
  if (FShown->font() != own->font()) FShown->setFont(own->font());
  // The colours come by the palette: a style sheet would pass its colours
  // on to the tooltip, whose own colours are the application's.
  if (FShown->palette() != own->palette()) FShown->setPalette(own->palette());
  FShown->setContentsMargins(Margin(), 0, Margin(), 0);
  const QString text = QString::fromStdString(FBrief.empty() ? FMessage : FBrief);
  QString shown = text;
  int lines = 1;
  // Laid out only once the layout has given the panel its width; a brief
  // form on one line.
  if (isVisible() && !FBrief.empty()) {
    shown = QFontMetrics(own->font()).elidedText(text, Qt::ElideRight, std::max(1, width() - 2 * Margin()));
  } else if (isVisible() && !text.isEmpty()) {
    const int w = std::max(1, width() - 2 * Margin());
    // Broken as the label breaks it: at word boundaries.
    QTextLayout layout(text, own->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(w);
      spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    lines = std::max(1, static_cast<int>(spans.size()));
    if (lines > FMaxLines) {
      QStringList kept;
      for (int i = 0; i < FMaxLines - 1; ++i) kept << text.mid(spans[i].first, spans[i].second).trimmed();
      const QString rest = text.mid(spans[FMaxLines - 1].first).trimmed();
      kept << QFontMetrics(own->font()).elidedText(rest, Qt::ElideRight, w);
      shown = kept.join('\n');
      lines = FMaxLines;
    }
  }
  FShown->setText(shown);
  if (lines == FLines) return;
  FLines = lines;
  // Told after the layout pass that resized the panel: a bar made taller
  // inside that pass would leave the panels laid out before this one at
  // the old height.
  QMetaObject::invokeMethod(
      this, [this] { if (OnLinesChange) OnLinesChange(); }, Qt::QueuedConnection);
}
