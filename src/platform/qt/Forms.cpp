#include "platform/qt/Forms.h"

#include <QCoreApplication>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/qt/MessageBoxes.h"

namespace ovra::platform {

namespace {

// Open forms in the order they were created. GUI thread only.
std::vector<TForm*>& OpenForms() {
  static std::vector<TForm*> forms;
  return forms;
}

// A widget's own layout, then the resize it has pending (the layout
// follows it, and the widget's handler places what it places itself), then
// the same for every child widget not hidden itself.
void ApplyPendingLayout(QWidget* w) {
  if (QLayout* layout = w->layout()) layout->activate();
  if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
    w->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent resize(w->size(), QSize());
    QCoreApplication::sendEvent(w, &resize);
  }
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && !child->isWindow() && !child->isHidden()) ApplyPendingLayout(child);
  }
}

}  // namespace

void LayOutUnshownWindow(QWidget* window) {
  if (!window || window->isVisible()) return;
  ApplyPendingLayout(window);
}

TForm::TForm(std::string className, QWidget* parent) : QWidget(parent), FClassName(std::move(className)) {
  OpenForms().push_back(this);
}

TForm::~TForm() {
  auto& forms = OpenForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

intptr_t TForm::FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return OnMessage ? OnMessage(msg, wParam, lParam) : 0;
}

TForm* FindForm(const std::string& className) {
  for (TForm* f : OpenForms())
    if (f->FormClassName() == className) return f;
  return nullptr;
}

int CountForms(const std::string& className) {
  int n = 0;
  for (TForm* f : OpenForms()) n += f->FormClassName() == className;
  return n;
}

bool SendFormMessage(const std::string& className, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TForm* form = FindForm(className);
  if (!form) return false;
  try {
    form->FormMessage(msg, wParam, lParam);
  } catch (const std::exception& e) {
    ShowApplicationException(e);
  } catch (...) {
    ShowApplicationException(std::runtime_error(""));
  }
  return true;
}

void RefreshForms(std::initializer_list<const char*> classNames) {
  for (const char* name : classNames) SendFormMessage(name, kRefreshFormMessage, 0, 0);
}

}  // namespace ovra::platform
