#include "app/VirtualKeyboardUnit.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "core/FitText.h"
#include "core/LanguageDM.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

namespace {

// Captions of the character keys by row; the first entry sits in the
// row's first character column.
struct TRowKeys {
  int row, firstColumn;
  std::vector<const char*> en, ru;
};

const std::vector<TRowKeys>& CharacterRows() {
  static const std::vector<TRowKeys> rows = {
      {0, 0,
       {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "_", "-", "+", "="},
       {"!", "\"", "\u2116", ";", "%", ":", "?", "*", "(", ")", "_", "-", "+", "="}},
      {1, 0,
       {"~", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "\\"},
       {"\u0401", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "\\"}},
      {2, 0,
       {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "{", "}"},
       {"\u0419", "\u0426", "\u0423", "\u041A", "\u0415", "\u041D", "\u0413", "\u0428", "\u0429", "\u0417", "\u0425",
        "\u042A", "{", "}"}},
      {3, 0,
       {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", ":", "\"", "'", "/"},
       {"\u0424", "\u042B", "\u0412", "\u0410", "\u041F", "\u0420", "\u041E", "\u041B", "\u0414", "\u0416", "\u042D",
        "\"", "'", "/"}},
      {4, 2,
       {"Z", "X", "C", "V", "B", "N", "M", ",", ".", "<", ">", "?"},
       {"\u042F", "\u0427", "\u0421", "\u041C", "\u0418", "\u0422", "\u042C", "\u0411", "\u042E", ",", ".", "?"}},
  };
  return rows;
}

// A file name as the edit shows it: each line end by its sign, as the
// refusal names it. starts (when given) gets where each character of the
// name begins in the shown text, and the shown text's length last.
QString ShownName(const QString& name, std::vector<int>* starts = nullptr) {
  QString shown;
  if (starts) starts->clear();
  for (const QChar c : name) {
    if (starts) starts->push_back(static_cast<int>(shown.size()));
    const char* sign = c.unicode() < 0x80 ? LineEndSign(static_cast<char>(c.unicode())) : nullptr;
    if (sign)
      shown += QLatin1String(sign);
    else
      shown += c;
  }
  if (starts) starts->push_back(static_cast<int>(shown.size()));
  return shown;
}

QImage BackspaceGlyph() {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QPen(QColor(8, 8, 8), 2));
  p.drawLine(2, 8, 14, 8);
  p.drawLine(2, 8, 7, 3);
  p.drawLine(2, 8, 7, 13);
  return img;
}

}  // namespace

TVirtualKeyboardFrm::TVirtualKeyboardFrm(QWidget* owner, std::string* text, TTextKind kind)
    : TDialogForm("TVirtualKeyboardFrm", owner), FText(text), FKind(kind) {
  SetName("VirtualKeyboardFrm");
  TopPanel = new TLabelPanel("TopPanel", this);
  TopPanel->SetCaption(TLangModule::Translate("Virtual Keyboard"));
  pnEdit = new TPanel(this);
  pnEdit->setObjectName("pnEdit");
  pnEdit->Tag = 1;
  CommonEdit = new TEditBox("CommonEdit", pnEdit);
  CommonEdit->installEventFilter(this);
  pnRu = new TPanel(this);
  pnRu->setObjectName("pnRu");
  pnRu->Tag = 100;
  pnEn = new TPanel(this);
  pnEn->setObjectName("pnEn");
  pnEn->Tag = 100;
  BuildPanel(pnEn, true);
  BuildPanel(pnRu, false);
  btCancel = new TSoftButton("btCancel", this);
  btCancel->SetCaption(TLangModule::Translate("Cancel"));
  btCancel->OnMouseDown = [this](TSoftButton*) { Cancel(); };
  btApply = new TSoftButton("btApply", this);
  btApply->SetCaption(TLangModule::Translate("Ok"));
  btApply->OnMouseDown = [this](TSoftButton*) { Apply(); };
  if (FText) FName = QString::fromStdString(*FText);
  if (FKind == TTextKind::FileName) {
    // A line end in a name (a paste) is shown by its sign, as the refusal
    // names it, and is deleted or kept whole.
    CommonEdit->setText(ShownName(FName));
    QObject::connect(CommonEdit, &QLineEdit::textChanged, this, [this](const QString& shown) {
      if (!FShowingName) NameEdited(shown);
    });
  } else if (FText) {
    CommonEdit->SetText(*FText);
  }
  BindTitleDrag(TopPanel);
  ArrangeControls();
  OnFormPaint = [this](QPainter& p) { ApplyDialogStyle(this, p, false); };
  OnShow = [this] {
    CommonEdit->setFocus();
    CommonEdit->selectAll();
    update();
  };
  OnKeyDown = [](int, Qt::KeyboardModifiers, const QString&) { return false; };
}

void TVirtualKeyboardFrm::BuildPanel(TPanel* panel, bool english) {
  const char* suffix = english ? "En" : "Ru";
  auto key = [&](const std::string& name, int tag, const std::string& caption) {
    auto* b = new TSoftButton(name, panel, tag);
    b->SetCaption(caption);
    b->OnMouseDown = [this](TSoftButton* k) { PressKey(k); };
    b->OnMouseUp = [this](TSoftButton*) { CommonEdit->setFocus(); };
    return b;
  };
  for (const TRowKeys& row : CharacterRows()) {
    const auto& captions = english ? row.en : row.ru;
    for (size_t i = 0; i < captions.size(); ++i) {
      const int column = row.firstColumn + static_cast<int>(i);
      const bool isAnd = english && row.row == 0 && column == 6;
      TSoftButton* b = key(isAnd ? std::string("btAnd") : "bt" + std::to_string(row.row * 100 + column) + suffix,
                           row.row * 100 + column, captions[i]);
      if (isAnd) btAnd = b;
    }
  }
  TSoftButton* backspace = key(std::string("btBackSpace") + suffix, 14, "");
  backspace->SetGlyph(BackspaceGlyph());
  TSoftButton* del = key(std::string("btDel") + suffix, 112, "Del");
  TSoftButton* caps = key(std::string("btCaps") + suffix, 400, "Caps");
  caps->OnMouseDown = [this](TSoftButton*) { SetLowerCase(!FLowerCase); };
  TSoftButton* lang = key(std::string("btLang") + suffix, 500, suffix);
  if (english) {
    lang->OnMouseDown = [this](TSoftButton*) { CommonEdit->setFocus(); };
  } else {
    lang->OnMouseDown = [this](TSoftButton*) { BringToFront(pnEn); };
  }
  TSoftButton* blank = key(std::string("btBlank") + suffix, 503, " ");
  TSoftButton* left = key(std::string("btLeft") + suffix, 512, "<-");
  TSoftButton* right = key(std::string("btRight") + suffix, 513, "->");
  if (english) {
    btBackSpaceEn = backspace, btDelEn = del, btCapsEn = caps, btLangEn = lang, btBlankEn = blank, btLeftEn = left,
    btRightEn = right;
  } else {
    btBackSpaceRu = backspace, btDelRu = del, btCapsRu = caps, btLangRu = lang, btBlankRu = blank, btLeftRu = left,
    btRightRu = right;
  }
}

TSoftButton* TVirtualKeyboardFrm::Key(TPanel* panel, int tag) const {
  for (TSoftButton* b : SoftButtonsOf(panel, true))
    if (b->Tag == tag) return b;
  return nullptr;
}

bool TVirtualKeyboardFrm::IsSpecial(const TSoftButton* k) const {
  return k == btCapsEn || k == btCapsRu || k == btLangEn || k == btLangRu || k == btDelEn || k == btDelRu ||
         k == btLeftEn || k == btLeftRu || k == btRightEn || k == btRightRu || k == btBackSpaceEn ||
         k == btBackSpaceRu;
}

void TVirtualKeyboardFrm::BringToFront(TPanel* panel) {
  panel->raise();
  FFront = panel;
  CommonEdit->setFocus();
}

void TVirtualKeyboardFrm::ArrangeControls() {
  const int F = ViewProperties ? ViewProperties->FieldHeight : 30;
  const int G = ViewProperties ? ViewProperties->Gap : 6;
  const QFont font = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  setFont(font);
  const int width = 15 * F + 16 * G + 2;
  resize(width, 9 * F + 10 * G + 2);
  SetBounds(TopPanel, GetDialogCellRect(1, width, 1, 1, 0));
  SetBounds(pnEdit, GetDialogCellRect(2, width, 1, 1, 0));
  const int h = TextHeight(font);
  const int e = std::max(1, (F - h) / 2 - 1);
  CommonEdit->setFont(font);
  CommonEdit->setGeometry(e, e, std::max(0, pnEdit->width() - 2 * e), h);
  const TColor formColor = GetDialogColors().Form;
  for (TPanel* panel : {pnEn, pnRu}) {
    SetBounds(panel, {1, 2 * F + 2 * G + 1, width - 1, 8 * F + 8 * G});
    panel->SetColor(formColor);
    for (TSoftButton* b : SoftButtonsOf(panel, true)) {
      const int row = b->Tag / 100, column = b->Tag % 100;
      int w = F;
      if (b->Tag == 400 || b->Tag == 500 || b->Tag == 112) w = 2 * F + G;
      if (b->Tag == 503) w = 7 * F + 6 * G;
      b->setGeometry(column * (F + G) + G, G + row * (F + G), w, F);
    }
  }
  BringToFront(pnEn);
  const int offset = pnEn->geometry().bottom() + 1;
  SetBounds(btCancel, GetDialogCellRectOffset(offset, 1, width, 1, 2, 0));
  SetBounds(btApply, GetDialogCellRectOffset(offset, 1, width, 2, 2, 0));
}

void TVirtualKeyboardFrm::SetLowerCase(bool lower) {
  if (lower == FLowerCase) return;
  FLowerCase = lower;
  for (TPanel* panel : {pnEn, pnRu})
    for (TSoftButton* b : SoftButtonsOf(panel, true)) {
      if (IsSpecial(b)) continue;
      const QString c = QString::fromStdString(b->Caption());
      b->SetCaption((lower ? c.toLower() : c.toUpper()).toStdString());
    }
}

void TVirtualKeyboardFrm::PressKey(TSoftButton* key) {
  QLineEdit* e = CommonEdit;
  if (key == btBackSpaceEn || key == btBackSpaceRu) {
    if (!e->hasSelectedText() && e->cursorPosition() > 0) e->setSelection(e->cursorPosition() - 1, 1);
    if (e->hasSelectedText()) e->del();
  } else if (key == btDelEn || key == btDelRu) {
    if (!e->hasSelectedText() && e->cursorPosition() < e->text().size()) e->setSelection(e->cursorPosition(), 1);
    if (e->hasSelectedText()) e->del();
  } else if (key == btLeftEn || key == btLeftRu) {
    e->cursorBackward(false);
  } else if (key == btRightEn || key == btRightRu) {
    e->cursorForward(false);
  } else if (key == btAnd) {
    e->insert("&");
  } else if (key && !IsSpecial(key)) {
    e->insert(QString::fromStdString(key->Caption()));
  }
  e->setFocus();
}

void TVirtualKeyboardFrm::NameEdited(const QString& shown) {
  // The edit changed one run of the shown text (a key, a paste, a text set
  // whole, which puts the caret at its end), and the run ends at the caret:
  // the characters after the caret and those before the run are as they
  // were. The run is taken back to the name, widened to whole signs, so
  // that a sign cut into (a backspace on its ">") deletes its line end
  // whole; what was typed or pasted there is the name's, line ends
  // included.
  std::vector<int> starts;
  const QString before = ShownName(FName, &starts);
  const int oldLength = static_cast<int>(before.size()), newLength = static_cast<int>(shown.size());
  const int caret = std::clamp(CommonEdit->cursorPosition(), 0, newLength);
  int tail = 0;
  while (tail < newLength - caret && tail < oldLength &&
         before[oldLength - 1 - tail] == shown[newLength - 1 - tail])
    ++tail;
  const int headLimit = std::min({caret, oldLength - tail, newLength - tail});
  int head = 0;
  while (head < headLimit && before[head] == shown[head]) ++head;
  const QString typed = shown.mid(head, newLength - tail - head);
  const int cutEnd = oldLength - tail;
  // The name's characters: from the last that begins at or before the run
  // to the first that begins at or after its end.
  int from = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), head) - starts.begin()) - 1;
  int to = static_cast<int>(std::lower_bound(starts.begin(), starts.end(), cutEnd) - starts.begin());
  if (cutEnd == head && starts[static_cast<size_t>(from)] < head) from = to = from + 1;  // typed inside a sign: after it
  to = std::clamp(to, from, static_cast<int>(FName.size()));
  FName = FName.left(from) + typed + FName.mid(to);
  const QString again = ShownName(FName, &starts);
  if (again != shown) {
    FShowingName = true;
    CommonEdit->setText(again);
    FShowingName = false;
    CommonEdit->setCursorPosition(starts[static_cast<size_t>(from + typed.size())]);
  }
}

void TVirtualKeyboardFrm::Apply() {
  // A pasted text may hold line ends: the caller gets the text as the
  // program keeps every text, each line end one blank. A file name keeps
  // them, for the caller to refuse (a blank would name another file).
  if (FText) *FText = FKind == TTextKind::FileName ? FName.toStdString() : FitText(CommonEdit->Text());
  CloseWith(mrOk);
}

void TVirtualKeyboardFrm::Cancel() { CloseWith(mrCancel); }

bool TVirtualKeyboardFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CommonEdit && event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      RunGuarded([&] { Apply(); });
      return true;
    }
    if (ke->key() == Qt::Key_Escape) {
      RunGuarded([&] { Cancel(); });
      return true;
    }
  }
  return TDialogForm::eventFilter(watched, event);
}
