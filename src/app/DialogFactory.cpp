/*
 * Turns a form class name into a dialog by looking up its maker in a map and running it with an
 * owner and the request. ShowModal and ChooseFile only fill in a request and pass it to Open,
 * which gets the form from Make and shows it. The shell's own forms are registered in the
 * constructor, so they are there before the first lookup.
 */
#include "app/DialogFactory.h"

#include "app/DigitalKeyboardUnit.h"
#include "app/MainForm.h"
#include "app/PerfTestUnit.h"
#include "app/PluginEditUnit.h"
#include "app/VirtualKeyboardUnit.h"

using ovra::platform::TDialogForm;

TDialogFactory& TDialogFactory::Instance() {
  // Built on the first call, so static registration objects in other units can register during
  // start-up whatever order they are initialised in.
  static TDialogFactory factory;
  return factory;
}

TDialogFactory::TDialogFactory() {
  Register("TDigitalKeyboardFrm", [](QWidget* owner, const TDialogRequest& r) {
    auto* k = new TDigitalKeyboardFrm(owner, r.GetValue, r.SetValue, r.ValueKind, r.CallerUnit, r.Caption);
    // Set after construction because it is a field and not a constructor argument; it must be in
    // place before the form is shown.
    k->IsTargetAlive = r.IsTargetAlive;
    return static_cast<TDialogForm*>(k);
  });
  Register("TVirtualKeyboardFrm", [](QWidget* owner, const TDialogRequest& r) {
    // The keyboard writes through its pointer only on Apply; without a
    // text of the caller's it edits one of its own.
    static std::string scratch;
    return static_cast<TDialogForm*>(
        new TVirtualKeyboardFrm(owner, r.Text ? r.Text : &scratch,
                                r.TextIsFileName ? TVirtualKeyboardFrm::TTextKind::FileName
                                                 : TVirtualKeyboardFrm::TTextKind::Text));
  });
  // The shell's own forms opened by dialogs: the plugins' button labels
  // editor (from the Plugins dialog) and the performance-test launcher
  // (from the System dialog).
  Register("TPluginEditFrm", [](QWidget* owner, const TDialogRequest&) {
    return static_cast<TDialogForm*>(new TPluginEditFrm(owner));
  });
  Register("TPerfTestFrm", [](QWidget* owner, const TDialogRequest&) {
    return static_cast<TDialogForm*>(new TPerfTestFrm(owner));
  });
}

void TDialogFactory::Register(const std::string& formClass, TMaker maker) {
  // An empty maker is ignored and leaves an earlier registration standing, so Make can call what
  // it finds without a check.
  if (maker) FMakers[formClass] = std::move(maker);
}

void TDialogFactory::Unregister(const std::string& formClass) { FMakers.erase(formClass); }

bool TDialogFactory::IsRegistered(const std::string& formClass) const { return FMakers.count(formClass) > 0; }

std::vector<std::string> TDialogFactory::RegisteredClasses() const {
  std::vector<std::string> names;
  for (const auto& [name, maker] : FMakers) names.push_back(name);
  return names;
}

std::unique_ptr<TDialogForm> TDialogFactory::Make(const TDialogRequest& request) {
  const auto it = FMakers.find(request.FormClass);
  if (it == FMakers.end()) {
    // Each failed request adds an entry, so a name asked for twice is listed twice.
    FUnserved.push_back(request.FormClass);
    return nullptr;
  }
  QWidget* owner = request.Owner ? request.Owner : static_cast<QWidget*>(MainFrm);
  return std::unique_ptr<TDialogForm>(it->second(owner, request));
}

int TDialogFactory::ShowModal(const std::string& formClass) { return Open(TDialogRequest{.FormClass = formClass}); }

int TDialogFactory::Open(const TDialogRequest& request) {
  std::unique_ptr<TDialogForm> form = Make(request);
  if (!form) return 0;
  // The unique_ptr still owns a modal form here and deletes it once the result is known, also when
  // ShowModal throws.
  if (request.Modal) return form->ShowModal();
  // A modeless form lives on its own: it releases itself when it closes.
  form.release()->ShowNonModal();
  return 0;
}

int TDialogFactory::ChooseFile(const std::string& title, std::string& fileName, int kind) {
  TDialogRequest request;
  request.FormClass = "TDriveListFrm";
  request.Caption = title;
  // The chooser works on the caller's own string, so that string has to live as long as the form.
  request.Text = &fileName;
  request.FileKind = kind;
  return Open(request);
}

void InstallDialogFactory() { AppServices.Dialogs = &TDialogFactory::Instance(); }
