#pragma once
// Forms and the registry of open forms.
//
// Every form of the program (the main window, dialogs, service forms) is a
// TForm: a top-level widget that carries the class name of the form it
// stands for ("TCalibrationFrm", "TTriggerFrm", ...). While a form exists it
// is listed in the registry under that name, newest last. The main window
// refreshes an open dialog by sending it message 1724: the registry delivers
// it synchronously to the first open form of the class (the one opened
// first) and to no other.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace ovra::platform {

// The refresh message: the form re-reads the model.
inline constexpr uint32_t kRefreshFormMessage = 1724;

class TForm : public QWidget {
 public:
  using TMessageHandler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

  // A top-level form (parent null) or a frame inside another widget.
  explicit TForm(std::string className, QWidget* parent = nullptr);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::string& FormClassName() const { return FClassName; }
  // The form's name (the component name of the original, "View3", ...).
  std::string Name() const { return objectName().toStdString(); }
  void SetName(const std::string& name) { setObjectName(QString::fromStdString(name)); }
  int Tag = 0;

  // Runs the form's message handling; the default runs OnMessage when it
  // is assigned and answers 0.
  virtual intptr_t FormMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  TMessageHandler OnMessage;

 private:
  std::string FClassName;
};

// Sends a message synchronously to the first open form of the class. False
// when no form of that class is open. An exception of the handler is
// caught here and shown through the application's message boxes.
bool SendFormMessage(const std::string& className, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// Sends 1724 (wParam 0, lParam 0) to each class in turn.
void RefreshForms(std::initializer_list<const char*> classNames);
// The first open form of the class (null when none).
TForm* FindForm(const std::string& className);
// Number of open forms of the class.
int CountForms(const std::string& className);

// Lays out a window that is not on screen the way showing it would: every
// layout inside it is applied at the window's size, and every widget not
// hidden itself gets the resize it was owed while the window was hidden,
// so that whatever sizes itself on a resize (a channel window's graph)
// takes its real size. Code that paints the widgets off screen calls it
// first. Nothing for a window on screen: its widgets are laid out already.
void LayOutUnshownWindow(QWidget* window);

}  // namespace ovra::platform
