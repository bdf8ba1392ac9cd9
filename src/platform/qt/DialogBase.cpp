#include "platform/qt/DialogBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "platform/Fibers.h"
#include "platform/Waits.h"
#include "platform/qt/MessageBoxes.h"

namespace ovra::platform {

void BringToFront(QWidget* w) {
  if (!w) return;
  // Raising a window means nothing without a window system (and the
  // offscreen platform says so on every call).
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
  w->activateWindow();
}

namespace {
TModalHook& ModalHookSlot() {
  static TModalHook hook;
  return hook;
}

// The opener scopes, innermost last. An entry that names no dialog form
// stops the search (the scope's forms have no opener). GUI thread only.
// Each line of work has its own (work that waits on a stack of its own,
// platform/Fibers.h), there while it holds a scope.
struct TOpenerEntry {
  QPointer<TDialogForm> Form;
  bool None = false;
};
std::vector<TOpenerEntry>* g_openers = nullptr;
[[maybe_unused]] const bool g_openersSlot = [] {
  RegisterFiberSlot({[]() -> void* { return g_openers; },
                     [](void* v) { g_openers = static_cast<std::vector<TOpenerEntry>*>(v); }, true});
  return true;
}();
const std::vector<TOpenerEntry>& OpenerStack() {
  static const std::vector<TOpenerEntry> none;
  return g_openers ? *g_openers : none;
}

// The dialog forms in the order they last took the activation, the latest
// last. GUI thread only.
std::vector<QPointer<TDialogForm>>& ActivationOrder() {
  static std::vector<QPointer<TDialogForm>> order;
  return order;
}

void Activated(TDialogForm* form) {
  auto& order = ActivationOrder();
  order.erase(std::remove_if(order.begin(), order.end(),
                             [form](const QPointer<TDialogForm>& f) { return f.isNull() || f.data() == form; }),
              order.end());
  order.emplace_back(form);
}

// The form over the window that is up (shown, neither released nor about
// to be) and took the activation last, other than `except`; null when none.
TDialogForm* FormUpOver(const QWidget* window, const TDialogForm* except) {
  const auto& order = ActivationOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TDialogForm* f = it->data();
    if (!f || f == except || !f->isVisible() || !f->isEnabled() || f->Released() || f->ReleasePending()) continue;
    if (f->Owner() && f->Owner()->window() == window) return f;
  }
  return nullptr;
}

// The form of the innermost scope that is still there and not released.
TDialogForm* ScopedOpener() {
  const auto& stack = OpenerStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->None) return nullptr;
    if (it->Form && !it->Form->Released()) return it->Form.data();
  }
  return nullptr;
}
}  // namespace

TOpenerScope::TOpenerScope(QWidget* opener) {
  auto* form = dynamic_cast<TDialogForm*>(opener);
  if (!g_openers) g_openers = new std::vector<TOpenerEntry>();
  g_openers->push_back({QPointer<TDialogForm>(form), form == nullptr});
}

TOpenerScope::~TOpenerScope() {
  g_openers->pop_back();
  if (g_openers->empty()) {
    delete g_openers;
    g_openers = nullptr;
  }
}

TDialogForm* CurrentOpener() { return ScopedOpener(); }

TChildHold::TChildHold() {
  TDialogForm* opener = ScopedOpener();
  if (!opener) {
    // A box raised by a handler of a form that runs without modality: the
    // form holding the activation is the one at work.
    auto* active = dynamic_cast<TDialogForm*>(QApplication::activeWindow());
    if (active && active->isVisible() && !active->Released()) opener = active;
  }
  if (opener) {
    FOpener = opener;
    ++opener->FOpenChildren;
  }
}

TChildHold::~TChildHold() {
  TDialogForm* o = FOpener.data();
  if (!o) return;
  o->ChildGone();
  // The activation goes back to the form, as after a form it opened.
  if (!o->Released() && o->isVisible() && o->isEnabled()) BringToFront(o);
}

void SetModalHook(TModalHook hook) { ModalHookSlot() = std::move(hook); }
bool HasModalHook() { return static_cast<bool>(ModalHookSlot()); }

TDialogForm::TDialogForm(std::string className, QWidget* owner)
    : TForm(std::move(className), owner), FOwner(owner) {
  // A dialog window: the window system keeps it above the window of its
  // owner (transient for it), so a click on the owner leaves it in front.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The form takes the focus by the keyboard only: a press on a painted key
  // or a panel leaves the focus (and an edit's selection) where it is.
  setFocusPolicy(Qt::TabFocus);
}

TDialogForm::~TDialogForm() {
  if (FFilterInstalled && qApp) qApp->removeEventFilter(this);
  if (FLoop) FLoop->exit(0);
  DetachFromOpener();
  if (TDialogForm* opener = FOpener.data(); opener && !opener->Released()) {
    // The form that opened this one takes the activation back; one that is
    // hidden meanwhile comes back by itself.
    if (opener->isVisible() && opener->isEnabled()) BringToFront(opener);
    return;
  }
  // The owner takes the focus back when it can, unless another window took
  // the activation before this form went (a click elsewhere, the next form
  // of its kind): that one keeps it. A form still up over the owner's
  // window (one opened from it that stays when it loses the activation)
  // stands in front of it: the activation goes there, so that its keys
  // reach it.
  if (!(isVisible() ? QApplication::activeWindow() == this : FActiveWhenHidden)) return;
  if (QWidget* o = FOwner.data()) {
    QWidget* w = o->window();
    if (TDialogForm* up = FormUpOver(w, this)) {
      BringToFront(up);
      return;
    }
    if (w && w->isVisible() && w->isEnabled() && w != this) {
      w->activateWindow();
      o->setFocus(Qt::OtherFocusReason);
    }
  }
}

void TDialogForm::AttachToOpener() {
  if (FAttached) return;
  FOpener = nullptr;
  TDialogForm* opener = ScopedOpener();
  // Never a form of its own chain of openers.
  for (TDialogForm* o = opener; o; o = o->Opener())
    if (o == this) return;
  FOpener = opener;
  if (!opener) return;
  FAttached = true;
  ++opener->FOpenChildren;
}

void TDialogForm::DetachFromOpener() {
  if (!FAttached) return;
  FAttached = false;
  if (TDialogForm* o = FOpener.data()) o->ChildGone();
}

void TDialogForm::ChildGone() {
  if (FOpenChildren > 0) --FOpenChildren;
  if (FOpenChildren == 0 && FReleasePending) {
    FReleasePending = false;
    Release();
  }
}

void TDialogForm::CenterOnOwner() {
  QRect area;
  if (QWidget* o = FOwner.data()) {
    QWidget* w = o->window();
    area = w->frameGeometry();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  if (area.isValid()) move(area.center().x() - width() / 2, area.center().y() - height() / 2);
}

bool TDialogForm::BeginModalRun() {
  // The program's end was asked: nobody answers a form any more.
  if (WaitsEnded()) {
    FModalResult = mrCancel;
    return false;
  }
  FModalResult = mrNone;
  FInModal = true;
  FNonModal = false;
  setWindowModality(Qt::ApplicationModal);
  CenterOnOwner();
  AttachToOpener();
  // The forms its showing opens are this form's children.
  TOpenerScope scope(this);
  show();
  BringToFront(this);
  return true;
}

int TDialogForm::EndModalRun() {
  if (FInModal) {
    FLoop = nullptr;
    FInModal = false;
    HideWhenDone();
    setWindowModality(Qt::NonModal);
    DetachFromOpener();
  }
  // A run that the program's end ended: as by Cancel.
  if (FModalResult == mrNone && WaitsEnded()) FModalResult = mrCancel;
  return FModalResult;
}

int TDialogForm::ShowModal() {
  if (!BeginModalRun()) return FModalResult;
  // The state of the run is put back also when the hook throws.
  struct TEndRun {
    TDialogForm* form;
    ~TEndRun() { form->EndModalRun(); }
  } endRun{this};
  // The forms the run's handlers show are this form's children.
  TOpenerScope scope(this);
  if (FModalResult == mrNone) {
    if (TModalHook hook = ModalHookSlot()) {
      hook(*this);
    } else {
      QEventLoop loop;
      FLoop = &loop;
      loop.exec(QEventLoop::DialogExec);
    }
  }
  // A run that the end of the program's loops ended: as by Cancel.
  if (FModalResult == mrNone && WaitsEnded()) FModalResult = mrCancel;
  return FModalResult;
}

void TDialogForm::ShowNonModal() {
  // One modeless form of a kind: the one shown before goes, without
  // applying, as when it loses the activation.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* other = dynamic_cast<TDialogForm*>(w);
    if (other && other != this && other->FNonModal && !other->FReleased &&
        other->FormClassName() == FormClassName()) {
      other->Release();
      // The activation goes to this form, not back to the other's owner.
      other->FActiveWhenHidden = false;
    }
  }
  FNonModal = true;
  FModalResult = mrNone;
  AttachToOpener();
  CenterOnOwner();
  show();
  BringToFront(this);
}

void TDialogForm::CloseWith(int result) {
  FModalResult = result;
  if (FInModal) {
    if (result != mrNone && FLoop) FLoop->exit(0);
    return;
  }
  if (FNonModal && result != mrNone) Release();
}

void TDialogForm::Release() {
  if (FReleased) return;
  if (FOpenChildren > 0) {
    // Not while a form it opened is up: once the last of them has gone.
    FReleasePending = true;
    return;
  }
  FReleased = true;
  FReleasePending = false;
  DetachFromOpener();
  HideWhenDone();
  deleteLater();
}

void TDialogForm::HideWhenDone() {
  // Whether the form holds the activation, asked before hiding takes it.
  FActiveWhenHidden = isVisible() && QApplication::activeWindow() == this;
  hide();
}

void TDialogForm::BindTitleDrag(QWidget* titlePanel) {
  if (FTitle) FTitle->removeEventFilter(this);
  FTitle = titlePanel;
  if (titlePanel) {
    titlePanel->installEventFilter(this);
    // Labels inside the panel pass the mouse on to it.
    for (QWidget* c : titlePanel->findChildren<QWidget*>()) c->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void TDialogForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (OnFormPaint) {
    RunGuarded([&] { OnFormPaint(p); });
  } else {
    p.fillRect(rect(), palette().window());
  }
}

void TDialogForm::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (!FFilterInstalled && qApp) {
    qApp->installEventFilter(this);
    FFilterInstalled = true;
  }
  if (OnShow) RunGuarded([&] { OnShow(); });
}

void TDialogForm::closeEvent(QCloseEvent* event) {
  // A close from the window system counts as Cancel.
  if (FInModal) {
    event->ignore();
    CloseWith(mrCancel);
    return;
  }
  TForm::closeEvent(event);
}

bool TDialogForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Activated(this);
  // The activation lost to a form this one opened is no reason to go.
  if (event->type() == QEvent::WindowDeactivate && OnDeactivate && isVisible() && !FReleased &&
      FOpenChildren == 0) {
    RunGuarded([&] { OnDeactivate(); });
  }
  if (event->type() == QEvent::Hide && FFilterInstalled && qApp) {
    qApp->removeEventFilter(this);
    FFilterInstalled = false;
  }
  return TForm::event(event);
}

bool TDialogForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == FTitle.data() &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    // Only mouse events are taken for what they are.
    auto* me = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton) {
          FDragging = true;
          FDragStart = me->globalPosition().toPoint() - pos();
          update();
        }
        return false;
      case QEvent::MouseMove:
        if (FDragging) move(me->globalPosition().toPoint() - FDragStart);
        return false;
      case QEvent::MouseButtonRelease:
        if (FDragging) {
          FDragging = false;
          update();
        }
        return false;
      default:
        break;
    }
  }
  if (event->type() == QEvent::KeyPress && OnKeyDown) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Key preview: keys of the form and of its children, once (the filter
    // sees an event at the widget it is delivered to first).
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == this || isAncestorOf(focus));
    const bool first = focusInside ? w == focus : w == this;
    if (w && first) {
      auto* ke = static_cast<QKeyEvent*>(event);
      bool consumed = false;
      RunGuarded([&] { consumed = OnKeyDown(ke->key(), ke->modifiers(), ke->text()); });
      if (consumed) return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

void RunHidden(QWidget* dialog, const std::function<void()>& fn) {
  TOpenerScope scope(dialog);
  QPointer<QWidget> d(dialog);
  const bool wasVisible = dialog && dialog->isVisible();
  if (wasVisible) dialog->hide();
  auto back = [&] {
    // A dialog that released itself meanwhile stays hidden.
    const auto* form = dynamic_cast<const TDialogForm*>(d.data());
    if (d && wasVisible && !(form && form->Released())) {
      d->show();
      BringToFront(d);
    }
  };
  try {
    fn();
  } catch (...) {
    back();
    throw;
  }
  back();
}

}  // namespace ovra::platform
