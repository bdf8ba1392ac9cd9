/*
 * Gives dialogs a shared frame: a title panel, rows made of a label and a value panel, the closing
 * buttons and the keyboard handling. A press on a row reaches eventFilter, which finds the row
 * through FRowOf and runs its action; that opens a keypad or another dialog or flips a toggle, and
 * Refresh then asks the rows for their texts again. Ok and Apply run ApplyChoice before closing
 * with mrOk, while Cancel closes without it. Finish fills and lays out what exists by then, so
 * rows and buttons have to be added before it.
 */
#include "dialogs/DialogFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <climits>
#include <cmath>

#include "app/DialogFactory.h"
#include "app/DigitalKeyboardUnit.h"
#include "core/LanguageDM.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

std::string CaptionPrefix() { return LangModule ? LangModule->CaptionPrefix : std::string(" "); }

std::string LabelText(const std::string& english) { return CaptionPrefix() + TLangModule::Translate(english); }

// The words are picked here without going through Translate; with no language module the English
// ones are used.
std::string OnOffText(bool on) {
  const bool english = !LangModule || LangModule->EnglishMode;
  if (english) return CaptionPrefix() + (on ? "ON" : "OFF");
  return CaptionPrefix() + (on ? "\u0412\u043A\u043B." : "\u041E\u0442\u043A\u043B.");
}

// Converting a NaN or an out-of-range double to int is undefined in C++, hence the tests before
// the cast. The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
int TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

namespace {

QFont ButtonFont() { return ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11); }

// Without ViewProperties the keypad counts as switched on.
bool UseDigitalPanel() { return !ViewProperties || ViewProperties->UseDigitalPanel; }

}  // namespace

TDialogFrame::TDialogFrame(const std::string& formClass, QWidget* owner, TKeys keys)
    : TDialogForm(formClass, owner), FKeys(keys) {
  // The name is the class name without its first letter: "TDigitalKeyboardFrm" becomes
  // "DigitalKeyboardFrm".
  SetName(formClass.size() > 1 ? formClass.substr(1) : formClass);
  setFont(ButtonFont());
  TopPanel = new TLabelPanel("TopPanel", this);
  TopPanel->Tag = 0;
  BindTitleDrag(TopPanel);
  OnFormPaint = [this](QPainter& p) { Paint(p); };
  OnKeyDown = [this](int key, Qt::KeyboardModifiers, const QString& text) { return FormKeyDown(key, text); };
  // Installs the deactivation handler, so a dialog is not modal-only until SetModalOnly(true) is
  // called.
  SetModalOnly(false);
}

TDialogFrame::~TDialogFrame() = default;

void TDialogFrame::Paint(QPainter& painter) { ApplyDialogStyle(this, painter, Dragging() && !NeverTranslucent); }

void TDialogFrame::SetModalOnly(bool on) {
  FModalOnly = on;
  if (on) {
    OnDeactivate = nullptr;
  } else {
    // A modeless form closes as soon as the user clicks elsewhere.
    OnDeactivate = [this] {
      // Asked when the deactivation happens, not when the handler is set.
      if (IsNonModal()) Release();
    };
  }
}

// Returns true for a key that belongs to the dialog even if the matching button is disabled and
// nothing happens. With OkOnly, Escape goes through PressOk too and so applies the choice.
bool TDialogFrame::FormKeyDown(int key, const QString& text) {
  // Character 3 is what Ctrl+C types; it counts as the Cancel key.
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3));
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool escape = key == Qt::Key_Escape;
  switch (FKeys) {
    case TKeys::OkOnly:
      if (cancelKey || enter || escape) {
        PressOk();
        return true;
      }
      break;
    case TKeys::WithCancel:
      if (cancelKey || escape) {
        PressCancel();
        return true;
      }
      if (enter) {
        PressApply();
        return true;
      }
      break;
    case TKeys::None: break;
  }
  return false;
}

void TDialogFrame::Refresh() {
  for (const auto& row : FRows) {
    if (!row->Text || !row->Value) continue;
    // A row whose Text returns no value keeps its present caption, whereas an empty string clears
    // it.
    if (std::optional<std::string> text = row->Text()) row->Value->SetCaption(*text);
  }
  RefreshValues();
}

void TDialogFrame::Finish() {
  Refresh();
  LayoutControls();
}

intptr_t TDialogFrame::FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == kRefreshFormMessage && HandlesRefresh) {
    Refresh();
    return 1;
  }
  return TDialogForm::FormMessage(msg, wParam, lParam);
}

// --- Controls ---------------------------------------------------------------------------

void TDialogFrame::SetCaption(const std::string& english) { TopPanel->SetCaption(TLangModule::Translate(english)); }

// The action runs when the mouse button goes down, not on the completed click. An empty
// onMouseDown leaves the button without a handler.
TSoftButton* TDialogFrame::MakeButton(const std::string& name, const std::string& english,
                                      std::function<void()> onMouseDown) {
  auto* b = new TSoftButton(name, this);
  b->SetCaption(TLangModule::Translate(english));
  b->setFont(ButtonFont());
  if (onMouseDown) b->OnMouseDown = [fn = std::move(onMouseDown)](TSoftButton*) { fn(); };
  return b;
}

// Stores the button in btOk, where PressOk looks to see whether it is disabled; MakeApply and
// MakeCancel do the same with their own fields.
TSoftButton* TDialogFrame::MakeOk(const std::string& english) {
  btOk = MakeButton("btOk", english, [this] { PressOk(); });
  return btOk;
}

TSoftButton* TDialogFrame::MakeApply(const std::string& english) {
  btApply = MakeButton("btApply", english, [this] { PressApply(); });
  return btApply;
}

TSoftButton* TDialogFrame::MakeCancel(const std::string& english) {
  btCancel = MakeButton("btCancel", english, [this] { PressCancel(); });
  return btCancel;
}

TSoftButton* TDialogFrame::MakeEscapeButton() {
  EscapeButton = new TSoftButton("EscapeButton", this);
  // With no size the button cannot be seen or hit with the mouse.
  EscapeButton->setGeometry(0, 0, 0, 0);
  EscapeButton->OnClick = [this](TSoftButton*) { EscapeButtonClick(); };
  return EscapeButton;
}

// Tag 1 marks a row's label, which gets the caption prefix; with other tags the caption is only
// translated. Value panels use tag 2 and start without a caption.
TLabelPanel* TDialogFrame::MakePanel(const std::string& name, int tag, const std::string& english) {
  auto* p = new TLabelPanel(name, this);
  p->Tag = tag;
  p->Label()->setFont(ButtonFont());
  if (!english.empty()) p->SetCaption(tag == 1 ? LabelText(english) : TLangModule::Translate(english));
  return p;
}

// For the name "Gain" the panels are called "pnGain" and "pnGainValue". The returned reference
// stays valid while more rows are added, because FRows holds pointers and growing it does not move
// the rows themselves.
TValueRow& TDialogFrame::AddRow(const std::string& name, const std::string& label, std::function<void()> onMouseDown) {
  auto row = std::make_unique<TValueRow>();
  row->Name = name;
  row->Label = MakePanel("pn" + name, 1, label);
  row->Value = MakePanel("pn" + name + "Value", 2);
  row->OnMouseDown = std::move(onMouseDown);
  for (TLabelPanel* p : {row->Label, row->Value}) {
    // The panel itself takes the mouse, its label does not.
    p->Label()->setAttribute(Qt::WA_TransparentForMouseEvents);
    p->installEventFilter(this);
    // Both panels lead to the same row, so a press on either runs its action.
    FRowOf[p] = row.get();
  }
  FRows.push_back(std::move(row));
  return *FRows.back();
}

TValueRow& TDialogFrame::AddKeypadRow(const std::string& name, const std::string& label, TKeypadValue value,
                                      std::function<std::optional<std::string>()> text) {
  TValueRow& row = AddRow(name, label, [this, value] { OpenKeypad(value); });
  row.Text = std::move(text);
  return row;
}

TValueRow& TDialogFrame::AddPickerRow(const std::string& name, const std::string& label, TDialogRequest picker,
                                      std::function<std::optional<std::string>()> text) {
  // The lambda keeps its own copy of picker and OpenChild takes the request by value, so each
  // press starts from the same request.
  TValueRow& row = AddRow(name, label, [this, picker] { OpenChild(picker); });
  row.Text = std::move(text);
  return row;
}

TValueRow& TDialogFrame::AddToggleRow(const std::string& name, const std::string& label, std::function<bool()> get,
                                      std::function<void(bool)> set) {
  TValueRow& row = AddRow(name, label, [this, get, set] {
    set(!get());
    // Refreshes the whole dialog, since other rows may show something that depends on this switch.
    Refresh();
  });
  row.Text = [get] { return std::optional<std::string>(OnOffText(get())); };
  return row;
}

TValueRow& TDialogFrame::AddChoiceRow(const std::string& name, const std::string& label, const std::string& formClass,
                                      std::function<int()> get, std::function<void(int)> set,
                                      std::function<std::optional<std::string>()> text) {
  // Without a get function the picker starts from 0.
  TValueRow& row = AddRow(name, label, [this, formClass, get, set] { PickValue(formClass, get ? get() : 0, set); });
  row.Text = std::move(text);
  return row;
}

// Gives the first row added under that name, or null when there is none.
TValueRow* TDialogFrame::Row(const std::string& name) {
  for (const auto& row : FRows)
    if (row->Name == name) return row.get();
  return nullptr;
}

bool TDialogFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (BackgroundDrags && watched == this &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    // A press on no control holds the window as the caption would.
    return TDialogForm::eventFilter(TopPanel, event);
  }
  // The second press of a quick double tap comes as the double click alone:
  // it is a press of the row too (a toggle tapped twice is back where it was).
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    const auto it = FRowOf.find(watched);
    if (it != FRowOf.end() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (auto* w = qobject_cast<QWidget*>(watched); w && w->isEnabled()) {
        TValueRow* row = it->second;
        // The action may run a whole nested dialog, so no member is used after it.
        if (row->OnMouseDown) RunGuarded([&] { row->OnMouseDown(); });
      }
      // A press on a disabled panel is swallowed too, without running the action.
      return true;
    }
  }
  return TDialogForm::eventFilter(watched, event);
}

// --- Actions --------------------------------------------------------------------------------

namespace {
// A button that was never made counts as enabled, so the keys work without it.
bool Disabled(const TSoftButton* b) { return b && !b->isEnabled(); }
}  // namespace

void TDialogFrame::PressOk() {
  if (Disabled(btOk)) return;
  // Runs before Close, so an exception here leaves the dialog open.
  ApplyChoice();
  Close(mrOk);
}

void TDialogFrame::PressApply() {
  // Dialogs without an Apply key apply with Ok.
  TSoftButton* key = btApply ? btApply : btOk;
  if (Disabled(key)) return;
  ApplyChoice();
  Close(mrOk);
}

void TDialogFrame::PressCancel() {
  if (Disabled(btCancel)) return;
  Close(mrCancel);
}

// Unlike PressCancel, closes even when btCancel is disabled.
void TDialogFrame::EscapeButtonClick() { Close(mrCancel); }

void TDialogFrame::Close(int result) { CloseWith(result); }

void TDialogFrame::BringToFront() {
  if (!isVisible()) return;
  // The qualified name is needed because this method hides the platform function of the same name.
  ovra::platform::BringToFront(this);
  update();
}

// Returns false when no keypad was opened, because it is switched off or the factory made none,
// and true once it has been shown and closed, however it was closed.
bool TDialogFrame::OpenKeypad(const TKeypadValue& value, QChar firstKey) {
  if (!value.AlwaysOpen && !UseDigitalPanel()) return false;
  QPointer<TDialogFrame> self(this);
  TDialogRequest request;
  request.FormClass = "TDigitalKeyboardFrm";
  request.Caption = TLangModule::Translate(value.Caption);
  request.ValueKind = value.ValueKind;
  request.CallerUnit = value.Unit;
  request.GetValue = value.Get;
  // The value is stored even if this dialog has been destroyed meanwhile; only the refresh is
  // skipped.
  request.SetValue = [self, set = value.Set](double v) {
    if (set) set(v);
    if (self) self->Refresh();
  };
  request.IsTargetAlive = [self] { return !self.isNull(); };
  std::unique_ptr<TDialogForm> keypad = TDialogFactory::Instance().Make(request);
  if (!keypad) return false;
  if (!firstKey.isNull()) {
    // The typed key is the keypad's first keystroke once it shows.
    if (auto* k = dynamic_cast<TDigitalKeyboardFrm*>(keypad.get())) {
      // The keypad's own handler is kept and runs first. The flag typed lets the key through once,
      // even if OnShow fires again.
      auto shown = k->OnShow;
      k->OnShow = [k, shown, firstKey, typed = false]() mutable {
        if (shown) shown();
        if (typed) return;
        typed = true;
        k->TypeChar(firstKey);
      };
    }
  }
  {
    // The keypad is this dialog's child: the dialog stays while it runs.
    const TOpenerScope scope(this);
    keypad->ShowModal();
  }
  keypad.reset();
  // The dialog may have been destroyed while the keypad ran, so self is tested before any member
  // is used.
  if (self) BringToFront();
  return true;
}

int TDialogFrame::OpenChild(TDialogRequest request) {
  QPointer<TDialogFrame> self(this);
  int result = 0;
  RunHidden(this, [&] { result = TDialogFactory::Instance().Open(request); });
  if (self) {
    BringToFront();
    Refresh();
  }
  return result;
}

// The picker writes its choice through request.Value into a local variable, and only mrOk passes
// it on to set; after any other result the old value stands.
int TDialogFrame::PickValue(const std::string& formClass, int value, const std::function<void(int)>& set) {
  QPointer<TDialogFrame> self(this);
  int choice = value;
  TDialogRequest request;
  request.FormClass = formClass;
  request.Value = &choice;
  const int result = OpenChild(request);
  if (result == mrOk && set) {
    set(choice);
    // OpenChild has already refreshed the rows, but that was before set stored the new choice.
    if (self) Refresh();
  }
  return result;
}

void TDialogFrame::FocusNextOnMouseUp(TSoftButton* key) {
  if (!key) return;
  // Uses mouse up because MakeButton puts the button's action on mouse down; the focus moves after
  // that action.
  key->OnMouseUp = [this](TSoftButton*) { focusNextChild(); };
}

// --- Layout -------------------------------------------------------------------------------------

int TDialogFrame::Gap() { return ViewProperties ? ViewProperties->Gap : 6; }

int TDialogFrame::FieldHeight() {
  if (ViewProperties && ViewProperties->FieldHeight > 0) return ViewProperties->FieldHeight;
  // Without a configured height a field is two text lines high plus 2 pixels.
  return 2 * TextHeight(ButtonFont()) + 2;
}

int TDialogFrame::ButtonTextWidth(const std::string& text) { return TextWidth(ButtonFont(), text); }

// Widths are counted in letters H of the button font, so dialogs grow with the font; a negative
// count is taken as 0.
int TDialogFrame::HWidth(int count) { return ButtonTextWidth(std::string(static_cast<size_t>(std::max(0, count)), 'H')); }

int TDialogFrame::DialogWidth() { return 2 * Gap() + HWidth(30); }

// Two columns of ten letters, with a gap left, between and right.
int TDialogFrame::PickerWidth() { return 2 * HWidth(10) + 3 * Gap(); }

void TDialogFrame::SizeWindow(int width, int height) {
  const QFont f = ButtonFont();
  if (font() != f) setFont(f);
  // Controls of this window only (forms it owns are windows of their own).
  for (QWidget* w : findChildren<QWidget*>())
    if (w->window() == this && w->font() != f) w->setFont(f);
  resize(width, height);
}

// Each row has a gap above it and the last one also below: 3 rows of height 30 with a gap of 6
// need 90 + 24 = 114.
void TDialogFrame::SizeRows(int width, int rows) { SizeWindow(width, rows * FieldHeight() + (rows + 1) * Gap()); }

void TDialogFrame::PlaceCaption(int width) { SetBounds(TopPanel, GetDialogCellRect(1, width, 1, 1, 0)); }

// A name without a row is ignored, so a layout may mention rows that were not added.
void TDialogFrame::PlaceRow(const std::string& name, TRect cell) {
  if (TValueRow* row = Row(name)) LayoutPanelPair(row->Label, row->Value, cell);
}
