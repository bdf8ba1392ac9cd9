// Program entry. Today the program creates its foundation modules, shows
// its main window and exits when it is closed; the analyzer subsystems join
// as they are built.
#include <QApplication>
#include <QLabel>

#include <memory>

#include "core/LanguageDM.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto lang = std::make_unique<TLangModule>();
  LangModule = lang.get();

  QLabel window(QString::fromUtf8(TLangModule::Translate("Ovra vector network analyzer").c_str()));
  window.setWindowTitle("Ovra");
  window.resize(640, 200);
  window.setAlignment(Qt::AlignCenter);
  window.show();
  int rc = app.exec();

  LangModule = nullptr;
  lang.reset();
  return rc;
}
