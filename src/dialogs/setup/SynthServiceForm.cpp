#include "dialogs/setup/SynthServiceForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "app/DigitalKeyboardUnit.h"
#include "engine/ScannerEngine.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/StringGrid.h"

using namespace ovra::platform;

// --- The scanner -------------------------------------------------------------------------

bool TScannerFormLink::GetSignalPowerDown(int32_t slot) const {
  const TScanner* s = GetScanner();
  return s && s->GetSignalPowerDown(slot);
}
bool TScannerFormLink::GetHeterodynePowerDown(int32_t slot) const {
  const TScanner* s = GetScanner();
  return s && s->GetHeterodynePowerDown(slot);
}
void TScannerFormLink::SetSignalPowerDown(int32_t slot, bool on) {
  if (TScanner* s = GetScanner()) s->SetSignalPowerDown(slot, on);
}
void TScannerFormLink::SetHeterodynePowerDown(int32_t slot, bool on) {
  if (TScanner* s = GetScanner()) s->SetHeterodynePowerDown(slot, on);
}
void TScannerFormLink::StopSweep() {
  if (TScanner* s = GetScanner()) s->StopSweep();
}
void TScannerFormLink::ResetRanges() {
  if (TScanner* s = GetScanner()) s->ResetRanges();
}
void TScannerFormLink::PrepareScanItem(int32_t item) {
  if (TScanner* s = GetScanner()) s->PrepareScanItem(item);
}
void TScannerFormLink::StartSweep(int32_t item) {
  if (TScanner* s = GetScanner()) s->StartSweep(item);
}

// --- The form ------------------------------------------------------------------------------

namespace {

// Cells: titles grey, the current cell dark, bits centred.
void DrawRegisterCell(TStringGrid* grid, QPainter& p, int col, int row, const QRect& cell, TGridDrawState state) {
  const bool fixed = row < grid->FixedRows || col < grid->FixedCols;
  const bool current = !fixed && row == grid->Row() && col == grid->Col();
  p.fillRect(cell, fixed ? QColor(212, 208, 200) : current ? QColor(10, 36, 106) : QColor(Qt::white));
  p.setPen(current ? QColor(Qt::white) : QColor(Qt::black));
  const bool left = col == 0 || (!fixed && col == grid->ColCount() - 1 && grid->ColCount() > 4);
  p.drawText(cell.adjusted(2, 0, -2, 0), (left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
             QString::fromStdString(grid->Cell(col, row)));
  (void)state;
}

}  // namespace

TSynthServiceForm::TSynthServiceForm(const std::string& formClass, QWidget* owner) : TDialogForm(formClass, owner) {
  SetName(formClass);
  // A tool window with only its close button.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  OnShow = [this] { FormShow(); };
  OnKeyDown = [this](int key, Qt::KeyboardModifiers, const QString&) { return FormKeyDown(key); };
}

TSynthServiceForm::~TSynthServiceForm() = default;

void TSynthServiceForm::SetPresenter(std::unique_ptr<TSynthFormPresenter> presenter) {
  FPresenter = std::move(presenter);
  setWindowTitle(QString::fromStdString(FPresenter->Caption()));
}

void TSynthServiceForm::FormShow() {
  FShown = true;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    move(area.center().x() - width() / 2, area.center().y() - height() / 2);
  }
  FPresenter->ShowSettings();
}

void TSynthServiceForm::hideEvent(QHideEvent* event) {
  TDialogForm::hideEvent(event);
  if (!FShown || event->spontaneous()) return;
  FShown = false;
  // Apply reads everything back and restarts the sweep; a text that is not
  // a number is reported here, after the form has closed.
  const int result = ModalResult();
  RunGuarded([&] { FPresenter->FormHide(result); });
}

bool TSynthServiceForm::FormKeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // On a grid Enter opens the keypad (the grid's own key handler); on any
  // other control it moves the focus on.
  QWidget* focus = QApplication::focusWidget();
  if (dynamic_cast<TStringGrid*>(focus)) return false;
  if (dynamic_cast<QPushButton*>(focus)) return false;
  focusNextChild();
  return true;
}

TEditBox* TSynthServiceForm::AddEdit(const std::string& name, bool enabled) {
  auto* e = new TEditBox(name, this);
  e->setEnabled(enabled);
  // Edits that take input stand out from the read-only ones.
  if (enabled) e->SetColors(0x080808, 0xFFFFFF);
  FControls[name] = e;
  return e;
}

QCheckBox* TSynthServiceForm::AddCheckBox(const std::string& name, const QString& caption) {
  auto* c = new QCheckBox(caption, this);
  c->setObjectName(QString::fromStdString(name));
  FControls[name] = c;
  return c;
}

QRadioButton* TSynthServiceForm::AddRadio(const std::string& name, const QString& caption) {
  auto* r = new QRadioButton(caption, this);
  r->setObjectName(QString::fromStdString(name));
  FControls[name] = r;
  return r;
}

TStringGrid* TSynthServiceForm::AddGrid(const std::string& name, const std::vector<std::string>& rowTitles,
                                        const std::vector<std::string>& colTitles, int titleWidth, int hexWidth) {
  auto* g = new TStringGrid(name, this);
  g->setObjectName(QString::fromStdString(name));
  g->SetColCount(static_cast<int>(colTitles.size()));
  g->SetRowCount(static_cast<int>(rowTitles.size()));
  g->FixedCols = 1;
  g->FixedRows = 1;
  g->SetAllRowHeights(18);
  g->SetColWidth(0, titleWidth);
  for (int c = 1; c < g->ColCount(); ++c) g->SetColWidth(c, 20);
  if (hexWidth > 0) g->SetColWidth(g->ColCount() - 1, hexWidth);
  for (int r = 0; r < g->RowCount(); ++r) g->SetCell(0, r, rowTitles[r]);
  for (int c = 0; c < g->ColCount(); ++c) g->SetCell(c, 0, colTitles[c]);
  g->SetColor(0x808080);
  g->DefaultDrawing = false;
  g->OnDrawCell = DrawRegisterCell;
  g->setFocusPolicy(Qt::StrongFocus);
  int w = 0;
  for (int c = 0; c < g->ColCount(); ++c) w += g->ColWidth(c) + g->GridLineWidth;
  int h = 0;
  for (int r = 0; r < g->RowCount(); ++r) h += g->RowHeight(r) + g->GridLineWidth;
  g->setFixedSize(w + 1, h + 1);
  g->OnClick = [this, name](TStringGrid*) {
    if (FPresenter->GridClick(name)) OpenKeypad(name);
  };
  g->OnDblClick = [this, name](TStringGrid*) {
    if (FPresenter->GridDblClick(name)) OpenKeypad(name);
  };
  g->OnKeyPress = [this, name](TStringGrid*, int& key, const QString& text) {
    const TGridKeyAction a = FPresenter->GridKeyPress(name, key);
    if (key == '\r' || (key >= '0' && key <= '9')) key = 0;
    if (a == TGridKeyAction::OpenKeypad) OpenKeypad(name);
    if (a == TGridKeyAction::OpenWithDigit) OpenKeypad(name, text);
  };
  FControls[name] = g;
  return g;
}

void TSynthServiceForm::MakeButtons(int cancelResult) {
  SetDefaults_Button = new QPushButton("Defaults", this);
  SetDefaults_Button->setObjectName("SetDefaults_Button");
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonApply = new QPushButton("Apply", this);
  ButtonApply->setObjectName("ButtonApply");
  for (QPushButton* b : {SetDefaults_Button, ButtonCancel, ButtonApply}) b->setAutoDefault(false);
  connect(SetDefaults_Button, &QPushButton::clicked, this, [this] { RunGuarded([&] { FPresenter->SetDefaults(); }); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this, cancelResult] { CloseWith(cancelResult); });
  connect(ButtonApply, &QPushButton::clicked, this, [this] { CloseWith(mrOk); });
}

void TSynthServiceForm::OpenKeypad(const std::string& grid, const QString& firstKey) {
  const std::string g = grid;
  auto keypad = std::make_unique<TDigitalKeyboardFrm>(
      this, [this, g] { return FPresenter->GetBit(g); }, [this, g](double x) { FPresenter->SetBit(g, x); }, 5, 0,
      std::string());
  if (!firstKey.isEmpty()) {
    TDigitalKeyboardFrm* kp = keypad.get();
    auto shown = kp->OnShow;
    kp->OnShow = [kp, shown, firstKey] {
      if (shown) shown();
      // The typed digit becomes the entry's first key.
      const int key = Qt::Key_0 + (firstKey.at(0).unicode() - '0');
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, firstKey);
      QCoreApplication::sendEvent(kp->CommonEdit, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, firstKey);
      QCoreApplication::sendEvent(kp->CommonEdit, &release);
    };
  }
  keypad->ShowModal();
}

TEditBox* TSynthServiceForm::Edit(const std::string& name) const {
  auto it = FControls.find(name);
  return it == FControls.end() ? nullptr : dynamic_cast<TEditBox*>(it->second);
}
QCheckBox* TSynthServiceForm::CheckBox(const std::string& name) const {
  auto it = FControls.find(name);
  return it == FControls.end() ? nullptr : dynamic_cast<QCheckBox*>(it->second);
}
QRadioButton* TSynthServiceForm::Radio(const std::string& name) const {
  auto it = FControls.find(name);
  return it == FControls.end() ? nullptr : dynamic_cast<QRadioButton*>(it->second);
}
TStringGrid* TSynthServiceForm::Grid(const std::string& name) const {
  auto it = FControls.find(name);
  return it == FControls.end() ? nullptr : dynamic_cast<TStringGrid*>(it->second);
}

std::string TSynthServiceForm::Text(const std::string& control) const {
  const TEditBox* e = Edit(control);
  return e ? e->Text() : std::string();
}

void TSynthServiceForm::SetText(const std::string& control, const std::string& text) {
  if (TEditBox* e = Edit(control)) e->SetText(text);
}

bool TSynthServiceForm::Checked(const std::string& control) const {
  if (const QCheckBox* c = CheckBox(control)) return c->isChecked();
  if (const QRadioButton* r = Radio(control)) return r->isChecked();
  return false;
}

void TSynthServiceForm::SetChecked(const std::string& control, bool on) {
  if (QCheckBox* c = CheckBox(control)) c->setChecked(on);
  if (QRadioButton* r = Radio(control)) {
    // An exclusive radio button cannot be cleared while it is checked.
    r->setAutoExclusive(false);
    r->setChecked(on);
    r->setAutoExclusive(true);
  }
}

std::string TSynthServiceForm::Cell(const std::string& grid, int col, int row) const {
  const TStringGrid* g = Grid(grid);
  return g ? g->Cell(col, row) : std::string();
}

void TSynthServiceForm::SetCell(const std::string& grid, int col, int row, const std::string& text) {
  if (TStringGrid* g = Grid(grid)) {
    g->SetCell(col, row, text);
    g->update();
  }
}

int TSynthServiceForm::CurrentCol(const std::string& grid) const {
  const TStringGrid* g = Grid(grid);
  return g ? g->Col() : 0;
}

int TSynthServiceForm::CurrentRow(const std::string& grid) const {
  const TStringGrid* g = Grid(grid);
  return g ? g->Row() : 0;
}
