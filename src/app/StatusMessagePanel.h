#pragma once
// The message panel of the main window's status bar. It asks the bar's
// layout for its text's width but takes what the layout gives it, down to a
// few characters: the panels beside it and the window's width come first.
// A text wider than the panel wraps onto further lines (the bar grows
// taller, up to the lines the window can spare); a text that needs more
// ends its last line in an ellipsis. A message given with a brief form (a
// long report: what it is about, the rest to be read on demand) paints the
// brief form on one line, ending in an ellipsis where it is wider. The
// tooltip always holds the whole text, and so does the caption (the
// panel's label), whatever is painted.
#include <QLabel>

#include <functional>
#include <string>

#include "platform/qt/Panels.h"

class TStatusMessagePanel : public ovra::platform::TLabelPanel {
 public:
  explicit TStatusMessagePanel(QWidget* parent);
  // Shows text: the caption and tooltip, and the painted lines; with a
  // brief form, that on one line.
  void SetMessage(const std::string& text, const std::string& brief = {});
  const std::string& Message() const { return FMessage; }
  // Lines the text takes at the panel's present width (1 while hidden).
  int Lines() const { return FLines; }
  // The lines painted now, broken by '\n' where cut short (else the whole
  // text, which the label breaks).
  QString ShownText() const { return FShown->text(); }
  // Height of those lines in the label's font, pixels.
  int TextBlockHeight() const;
  // The most lines the panel takes (1 at least).
  int MaxLines() const { return FMaxLines; }
  void SetMaxLines(int lines);
  // Measures again after the label's font changed.
  void Refit();
  // The number of lines changed (told through the event loop; Lines()
  // answers the new number at once).
  std::function<void()> OnLinesChange;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Breaks the text at the present width and shows it.
  void Fit();
  // Blank room on either side of the text, pixels.
  int Margin() const;
  // The label that paints the lines (the panel's own label keeps the whole
  // text and stays hidden).
  QLabel* FShown;
  std::string FMessage, FBrief;
  int FLines = 1;
  int FMaxLines = 4;
};
