// Program entry. Today the program creates its foundation modules, shows
// its main window and exits when it is closed; the analyzer subsystems join
// as they are built.
#include <QApplication>
#include <QLabel>

#include <memory>

#include "core/LanguageDM.h"
#include "core/ProcessHelpers.h"
#include "platform/qt/QtEventPump.h"

int main(int argc, char** argv) {
  EnableDEP();
  QApplication app(argc, argv);
  // Waits that keep the user interface alive run this event loop.
  ovra::platform::InstallQtEventPump();
  // An instance that restarted itself finishes its shutdown first.
  WaitForRestartMutex();

  auto lang = std::make_unique<TLangModule>();
  LangModule = lang.get();

  QLabel window(QString::fromUtf8(TLangModule::Translate("Ovra vector network analyzer").c_str()));
  window.setWindowTitle("Ovra");
  window.resize(640, 200);
  window.setAlignment(Qt::AlignCenter);
  window.show();
  int rc = app.exec();

  // The language module goes last; its destruction hands the restart lock
  // to a waiting new instance once this process ends.
  LangModule = nullptr;
  lang.reset();
  return rc;
}
