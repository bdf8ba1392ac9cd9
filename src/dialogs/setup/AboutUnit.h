#pragma once
// The About dialog: the configured analyzer model, the program's version,
// the first analyzer's hardware revision and serial number, and the web
// site and support e-mail rows, which open the desktop's browser or mail
// program when touched. Its Ok (and 3, Enter, Escape) ends with result 2.
#include <functional>
#include <string>

#include "dialogs/DialogFrame.h"

class TAboutFrm : public TDialogFrame {
 public:
  explicit TAboutFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  void pnWWWMouseDown();
  void pnEmailMouseDown();
  void btOkMouseDown();

  // The program's contact addresses.
  static constexpr const char* kWebAddress = "https://www.example.com/";
  static constexpr const char* kEmailAddress = "support@example.org";

  // Opens an address (a web page or a "mailto:" link) with the desktop's
  // default program; false when none took it. Null: the desktop services.
  // Tests replace it.
  static inline std::function<bool(const std::string& url)> OpenUrl;

 private:
  static void Open(const std::string& url);
};
