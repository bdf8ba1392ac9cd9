/*
 * Builds the numeric keypad and turns key presses into edits of CommonEdit. On-screen keys and
 * typed characters meet in PressKey, Apply and Cancel, because the event filter translates
 * keyboard input before the edit sees it. A key's Tag decides both its place on the grid and, for
 * unit keys, the unit it picks. Apply reads the text, converts it from the picked unit to the
 * caller's unit and hands it to the setter before closing.
 */
#include "app/DigitalKeyboardUnit.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

#include "core/FixtParam.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

namespace {

const TUnits& UnitTables() {
  if (Units) return *Units;
  // Without the shared unit tables the keypad fills a private set, once, and keeps it for later
  // keypads.
  static const std::unique_ptr<TUnits> fallback = [] {
    auto u = std::make_unique<TUnits>();
    u->DataModuleCreate();
    return u;
  }();
  return *fallback;
}

const TMeasureUnits* TableOf(int kind) {
  const TUnits& u = UnitTables();
  switch (kind) {
    case 0: return &u.FrequencyUnits;
    case 1: return &u.TimeUnits;
    case 2: return &u.MetreUnits;
    case 3: return &u.FeetUnits;
    case 4: return &u.DecibelUnits;
    case 5: return &u.NoUnits;
    case 6: return &u.DbmUnits;
    case 7: return &u.MilliwattUnits;
    case 8: return &u.InductanceUnits;
    case 9: return &u.CapacitanceUnits;
    case 10: return &u.DecibelPerMetreUnits;
    case 11: return &u.DegreeUnits;
    // An unknown kind has no table; the callers then answer no units, an empty name and a factor
    // of 1.
    default: return nullptr;
  }
}

// Our own drawing of the backspace key: an arrow pointing left.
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

// An empty text counts as wholly selected, so the point and sign keys start a new number in both
// cases.
bool WholeSelected(const QLineEdit* e) { return e->text().isEmpty() || e->selectedText() == e->text(); }

}  // namespace

TDigitalKeyboardFrm::TDigitalKeyboardFrm(QWidget* owner, const TGetValue& onGetValue, const TSetValue& onSetValue,
                                         int valueKind, int callerUnitIndex, const std::string& caption)
    : TDialogForm("TDigitalKeyboardFrm", owner),
      FValueKind(valueKind),
      FUnitIndex(callerUnitIndex),
      FCallerUnitIndex(callerUnitIndex),
      FOnGetValue(onGetValue),
      FOnSetValue(onSetValue),
      FShift(Qt::NoModifier),
      FCaption(caption) {
  SetName("DigitalKeyboardFrm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  TopPanel = new TLabelPanel("TopPanel", this);
  pnCommon = new TPanel(this);
  pnCommon->setObjectName("pnCommon");
  pnCommon->Tag = 1;
  CommonEdit = new TEditBox("CommonEdit", pnCommon);
  pnUnit = new TPanel(this);
  pnUnit->setObjectName("pnUnit");
  pnUnit->Tag = 1;
  UnitEdit = new TEditBox("UnitEdit", pnUnit);
  UnitEdit->setEnabled(false);
  UnitEdit->setAlignment(Qt::AlignCenter);
  btCancel = MakeKey("btCancel", 500, TLangModule::Translate("Cancel"), false);
  btApply = MakeKey("btApply", 502, TLangModule::Translate("Ok"), false);
  bt1 = MakeKey("bt1", 100, "1", false);
  bt2 = MakeKey("bt2", 101, "2", false);
  bt3 = MakeKey("bt3", 102, "3", false);
  btBackSpace = MakeKey("btBackSpace", 103, "", false);
  btBackSpace->SetGlyph(BackspaceGlyph());
  bt4 = MakeKey("bt4", 200, "4", false);
  bt5 = MakeKey("bt5", 201, "5", false);
  bt6 = MakeKey("bt6", 202, "6", false);
  bt7 = MakeKey("bt7", 300, "7", false);
  bt8 = MakeKey("bt8", 301, "8", false);
  bt9 = MakeKey("bt9", 302, "9", false);
  btMinus = MakeKey("btMinus", 303, "\u00B1", false);
  bt0 = MakeKey("bt0", 400, "0", false);
  btPoint = MakeKey("btPoint", 401, ".", false);
  btLeft = MakeKey("btLeft", 402, "<-", false);
  btRight = MakeKey("btRight", 403, "->", false);
  btM0 = MakeKey("btM0", 104, "GHz", true);
  btM1 = MakeKey("btM1", 204, "MHz", true);
  btM2 = MakeKey("btM2", 304, "kHz", true);
  btM3 = MakeKey("btM3", 404, "Hz", true);
  btM4 = MakeKey("btM4", 504, "mHz", true);
  // MakeKey leaves these two keys without an action, so they are wired here.
  btCancel->OnMouseDown = [this](TSoftButton*) { Cancel(); };
  btApply->OnMouseDown = [this](TSoftButton*) { Apply(); };

  CommonEdit->installEventFilter(this);
  CommonEdit->SetText(FOnGetValue ? FormatFloat("###0.######", FOnGetValue()) : std::string("0"));
  TopPanel->SetCaption(FCaption);
  BindTitleDrag(TopPanel);
  UpdateUnitCaptions();
  // Has to follow the creation of the keys, since it places every soft button it finds on the
  // form.
  ArrangeControls();

  OnFormPaint = [this](QPainter& p) { ApplyDialogStyle(this, p, Dragging()); };
  OnShow = [this] { FormShow(); };
  OnDeactivate = [this] { FormDeactivate(); };
  OnKeyDown = [](int, Qt::KeyboardModifiers, const QString&) { return false; };
}

// The tag holds the grid position: the hundreds are the row and the rest is the column, so 204 is
// row 2, column 4. Tags 500 and 502 are Cancel and Apply; they get no action here and no focus
// return, as they may close the keypad.
TSoftButton* TDigitalKeyboardFrm::MakeKey(const char* name, int tag, const std::string& caption, bool unit) {
  auto* b = new TSoftButton(name, this, tag);
  b->SetCaption(caption);
  if (unit) {
    b->OnMouseDown = [this](TSoftButton* k) { SelectUnit(k->Tag); };
  } else if (tag != 500 && tag != 502) {
    b->OnMouseDown = [this](TSoftButton* k) { PressKey(k); };
  }
  // Clicking a key may take the focus from the edit; giving it back keeps keyboard input going
  // through the event filter.
  if (tag != 500 && tag != 502) b->OnMouseUp = [this](TSoftButton*) { CommonEdit->setFocus(); };
  return b;
}

TSoftButton* TDigitalKeyboardFrm::KeyByTag(int tag) const {
  for (TSoftButton* b : SoftButtonsOf(this))
    if (b->Tag == tag) return b;
  return nullptr;
}

int TDigitalKeyboardFrm::GetUnitCount() const {
  const TMeasureUnits* t = TableOf(FValueKind);
  return t ? t->Count() : 0;
}

std::string TDigitalKeyboardFrm::GetUnitName(int index) const {
  const TMeasureUnits* t = TableOf(FValueKind);
  // Kind 5 has no unit names, and GetUnitFactor answers 1 for it, so its numbers pass through
  // Apply unconverted.
  if (!t || FValueKind == 5 || index < 0 || index >= t->Count()) return {};
  return t->Items(index).name;
}

double TDigitalKeyboardFrm::GetUnitFactor(int index) const {
  const TMeasureUnits* t = TableOf(FValueKind);
  if (!t || FValueKind == 5 || index < 0 || index >= t->Count()) return 1.0;
  return t->Items(index).factor;
}

void TDigitalKeyboardFrm::UpdateUnitCaptions() {
  UnitEdit->SetText(GetUnitName(FUnitIndex));
  const int n = GetUnitCount();
  TSoftButton* keys[] = {btM0, btM1, btM2, btM3, btM4};
  // There are only five unit keys; a larger table would run past the array, so the captions are
  // then left as they are.
  if (n >= 1 && n <= 5)
    for (int i = 0; i < n; ++i) keys[i]->SetCaption(GetUnitName(i));
}

void TDigitalKeyboardFrm::ArrangeControls() {
  const int K = (ViewProperties ? ViewProperties->FieldHeight : 30) + 2;
  const int G = ViewProperties ? ViewProperties->Gap : 6;
  const QFont font = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  setFont(font);
  // Kind 5 drops the unit column. With the fallback sizes, K = 32 and G = 6, the width is 158
  // instead of 234.
  const int width = FValueKind == 5 ? 4 * K + 5 * G : 6 * K + 7 * G;
  resize(width, 7 * K + 8 * G);
  SetBounds(TopPanel, GetDialogCellRect(1, width, 1, 1, 0));
  SetBounds(pnCommon, {G, K + 2 * G, 4 * K + 4 * G, 2 * K + 2 * G});
  SetBounds(pnUnit, {4 * K + 5 * G, K + 2 * G, 6 * K + 6 * G, 2 * K + 2 * G});
  const int h = TextHeight(font);
  const int ce = std::max(1, (K - h) / 2 - 1);
  CommonEdit->setFont(font);
  CommonEdit->setGeometry(ce, ce, std::max(0, pnCommon->width() - 2 * ce), h);
  const int ue = std::max(1, (K - h) / 2);
  UnitEdit->setFont(font);
  UnitEdit->setGeometry(ue, ue, pnUnit->width(), h);
  for (TSoftButton* b : SoftButtonsOf(this)) {
    // Worked example with K = 32 and G = 6: tag 204 gives row 2 and column 4, so x = 4 * 38 + 6 =
    // 158 and y = 3 * 38 + 6 = 120. Wide keys span two cells and the gap between them, 70 pixels,
    // which ends this one at 228, one gap before the form's right edge.
    const int row = b->Tag / 100, column = b->Tag % 100;
    const bool wide = b == btCancel || b == btApply || column == 4;
    b->setGeometry(column * (K + G) + G, (row + 1) * (K + G) + G, wide ? 2 * K + G : K, K);
  }
  const int n = GetUnitCount();
  TSoftButton* keys[] = {btM0, btM1, btM2, btM3, btM4};
  if (n >= 1 && n <= 5) {
    // Keys beyond the table's count are hidden, so only units that exist can be clicked.
    for (int i = 0; i < 5; ++i) keys[i]->setVisible(i < n);
    if (FValueKind == 5) btM0->setVisible(false);
  }
  pnUnit->setVisible(FValueKind != 5);
}

void TDigitalKeyboardFrm::PressKey(TSoftButton* key) {
  QLineEdit* e = CommonEdit;
  const QString text = e->text();
  if (key == btLeft) {
    e->cursorBackward(false);
  } else if (key == btRight) {
    e->cursorForward(false);
  } else if (key == btBackSpace) {
    // With nothing selected, the character before the caret is selected first, so one delete call
    // serves both cases.
    if (!e->hasSelectedText() && e->cursorPosition() > 0) e->setSelection(e->cursorPosition() - 1, 1);
    if (e->hasSelectedText()) e->del();
    if (e->text().isEmpty()) {
      // The edit is never left empty; the 0 is selected so that the next key replaces it.
      e->setText("0");
      e->selectAll();
    }
  } else if (key == btPoint) {
    if (WholeSelected(e)) {
      e->setText("0.");
      e->end(false);
    } else if (!text.contains('.')) {
      // At the very start a zero goes in front, so "5" becomes "0.5" and not ".5". A second point
      // is refused by the test above.
      e->insert(e->cursorPosition() == 0 && !e->hasSelectedText() ? "0." : ".");
    }
  } else if (key == btMinus) {
    if (WholeSelected(e)) {
      e->setText("-");
      e->end(false);
    } else if (text.size() >= 2) {
      // The sign is flipped by value, so the whole text is rewritten in the format's pattern and
      // the caret moves to the end.
      const double v = ParseFloat(text.toStdString());
      e->setText(QString::fromStdString(FormatFloat("#####0.######", -1.0 * v)));
      e->end(false);
    }
  } else if (key && key->Tag >= 100 && key->Tag <= 402 && key->Caption().size() == 1 &&
             key->Caption()[0] >= '0' && key->Caption()[0] <= '9') {
    // A lone zero gives way to the digit, so 0 followed by 5 reads "5" and not "05". Otherwise the
    // digit goes in at the caret or replaces the selection.
    if (text == "0") e->setText("");
    e->insert(QString::fromStdString(key->Caption()));
  }
}

void TDigitalKeyboardFrm::SelectUnit(int tag) {
  // Tag 304 gives index 2. Only column 4 holds unit keys, and other tags change nothing. The typed
  // number stays as it is and is simply read in the new unit.
  const int index = tag / 100 - 1;
  if (tag % 100 != 4 || index < 0 || index > 4) return;
  FUnitIndex = index;
  UpdateUnitCaptions();
}

void TDigitalKeyboardFrm::Apply() {
  // Checked before anything else, because the setter must not run once its target is gone.
  if (!TargetAlive()) {
    CloseWith(mrCancel);
    return;
  }
  // ParseFloat refuses "nan", "inf" and every other non-number with its
  // conversion error: the keypad stays open with its text.
  const double v = ParseFloat(CommonEdit->text().trimmed().toStdString());
  // Multiplying by the picked unit's factor gives the base unit, and dividing by the caller's
  // factor gives the caller's unit. With factors of 1e6 and 1e3, a typed 5 becomes 5000.
  const double value = GetUnitFactor(FUnitIndex) / GetUnitFactor(FCallerUnitIndex) * v;
  // The setter runs before the close, so an exception from it skips CloseWith and the keypad stays
  // open.
  if (FOnSetValue) FOnSetValue(value);
  CloseWith(mrOk);
}

void TDigitalKeyboardFrm::Cancel() { CloseWith(mrCancel); }

bool TDigitalKeyboardFrm::TypeChar(QChar c, bool control) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') {
    // Digits are mapped to key tags row by row: '5' gives 200 + 1 = 201, '8' gives 300 + 1 = 301,
    // and '0' is 400.
    PressKey(KeyByTag(u == '0' ? 400 : u <= '3' ? 100 + (u - '1') : u <= '6' ? 200 + (u - '4') : 300 + (u - '7')));
  } else if (u == '.' || u == ',' || u == 'n') {
    PressKey(btPoint);
  } else if (u == '-' || u == 'm') {
    PressKey(btMinus);
  } else if (u == 8) {
    PressKey(btBackSpace);
  } else if (u == '%') {
    PressKey(btLeft);
  } else if (u == '\'') {
    PressKey(btRight);
  } else if (u == 13) {
    Apply();
  } else if (u == 27 || u == 3) {
    Cancel();
  } else {
    return control;
  }
  return true;
}

bool TDigitalKeyboardFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CommonEdit && event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    // Returning true from this filter keeps a key press from the edit, so characters change the
    // text only through TypeChar, and letters without a meaning there are dropped.
    FShift = ke->modifiers();
    const bool control = FShift.testFlag(Qt::ControlModifier);
    QChar c;
    switch (ke->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: c = QChar(13); break;
      case Qt::Key_Escape: c = QChar(27); break;
      case Qt::Key_Backspace: c = QChar(8); break;
      default:
        if (ke->text().size() == 1) c = ke->text().at(0);
        break;
    }
    // Caret and selection keys move in the edit as usual.
    if (c.isNull()) return control ? false : ke->key() < Qt::Key_Escape;
    // Character 3 is the exception: it goes on to TypeChar, where it cancels.
    if (control && !(c.unicode() == 3)) return false;  // clipboard shortcuts reach the edit
    QPointer<TDigitalKeyboardFrm> self(this);
    // Apply can throw from the number conversion or from the setter, and an exception must not
    // travel through Qt's event dispatch.
    RunGuarded([&] { TypeChar(c, control); });
    return true;
  }
  return TDialogForm::eventFilter(watched, event);
}

void TDigitalKeyboardFrm::FormShow() {
  CommonEdit->setFocus();
  // With everything selected, the first digit typed replaces the old value.
  CommonEdit->selectAll();
}

void TDigitalKeyboardFrm::FormDeactivate() {
  // A modal keypad stays, since the caller of ShowModal still owns it and waits for its result.
  if (IsNonModal()) Release();
}
