#pragma once
// The dialog factory: form class names to constructors, behind the
// application's IAppDialogs seam (AppServices.Dialogs).
//
// Adding a dialog (src/dialogs/setup or src/dialogs/analysis, one unit per
// form, built on the dialog frame of dialogs/DialogFrame.h):
//
//   class TTriggerFrm : public TDialogFrame { ... };
//   OVRA_REGISTER_DIALOG(TTriggerFrm);   // in TriggerDialogUnit.cpp
//
// The macro registers the class under its own name, which is also the form
// class name the frame is given (the name the refresh message 1724 finds).
// The constructor is TTriggerFrm(QWidget* owner) or, for forms that take
// arguments, TTriggerFrm(QWidget* owner, const TDialogRequest& request)
// (the integer of a picker, the chooser's caption, name and kind, ...).
//
// Opening one, from anywhere:
//   OpenDialog({.FormClass = "TTriggerFrm"});              // modal, result
//   OpenDialog({.FormClass = "TFormatListFrm", .Modal = false});
//   int port = 3;
//   if (OpenDialog({.FormClass = "TSourcePortFrm", .Value = &port}) == 1) ...
// A modal form is made with its owner (the main window when none is
// given), run and deleted; a modeless one is shown and releases itself
// when it closes or loses activation. An unregistered name opens nothing,
// answers 0 and is recorded in Unserved(). Dialogs open their pickers and
// sub-dialogs the same way (TDialogFrame::OpenChild hides the opener
// meanwhile).
//
// Tests script dialogs headless (QT_QPA_PLATFORM=offscreen) through the
// modal hook of platform/qt/DialogBase.h: SetModalHook installs a
// function that receives each form as ShowModal shows it; it presses the
// form's named controls (QTest on form.findChild<QWidget*>("btOk"), or
// the frame's Press methods) and leaves the modal result, so no nested
// event loop runs. tests/dialogs/DialogTestSupport.h wraps this with the
// program started on simulated analyzers, scripted message boxes and grabs
// saved as PNG.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/AppServices.h"
#include "platform/qt/DialogBase.h"

class TDialogFactory final : public IAppDialogs {
 public:
  using TMaker = std::function<ovra::platform::TDialogForm*(QWidget* owner, const TDialogRequest& request)>;

  // The one factory; the keypad, the keyboard, the plugins' labels editor
  // and the performance-test launcher are registered from the start.
  static TDialogFactory& Instance();

  // Registers the maker of a form class; a later registration replaces it.
  void Register(const std::string& formClass, TMaker maker);
  void Unregister(const std::string& formClass);
  bool IsRegistered(const std::string& formClass) const;
  std::vector<std::string> RegisteredClasses() const;

  // Makes the form of a request with its owner (the main window when the
  // request names none), not shown; null for an unregistered class (which
  // is recorded).
  std::unique_ptr<ovra::platform::TDialogForm> Make(const TDialogRequest& request);

  int ShowModal(const std::string& formClass) override;
  int Open(const TDialogRequest& request) override;
  // The file chooser (TDriveListFrm) with a caption, the name in and out
  // and a file kind; its modal result (0 when it is not registered).
  int ChooseFile(const std::string& title, std::string& fileName, int kind);

  // The classes asked for that no dialog serves, in order.
  const std::vector<std::string>& Unserved() const { return FUnserved; }
  void ClearUnserved() { FUnserved.clear(); }

 private:
  TDialogFactory();
  std::map<std::string, TMaker> FMakers;
  std::vector<std::string> FUnserved;
};

// Makes the factory the application's dialog service (AppServices.Dialogs).
void InstallDialogFactory();

// Registers a form class at start-up (see the top of this header).
template <class TFrm>
struct TDialogRegistration {
  explicit TDialogRegistration(const char* formClass) {
    TDialogFactory::Instance().Register(formClass, [](QWidget* owner, const TDialogRequest& request) {
      if constexpr (std::is_constructible_v<TFrm, QWidget*, const TDialogRequest&>) {
        return static_cast<ovra::platform::TDialogForm*>(new TFrm(owner, request));
      } else {
        (void)request;
        return static_cast<ovra::platform::TDialogForm*>(new TFrm(owner));
      }
    });
  }
};

#define OVRA_REGISTER_DIALOG(Class) \
  [[maybe_unused]] static const TDialogRegistration<Class> Class##Registration_(#Class)
