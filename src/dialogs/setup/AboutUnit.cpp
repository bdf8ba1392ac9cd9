#include "dialogs/setup/AboutUnit.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"

OVRA_REGISTER_DIALOG(TAboutFrm);

using namespace ovra::platform;

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

TAboutFrm::TAboutFrm(QWidget* owner) : TDialogFrame("TAboutFrm", owner, TKeys::OkOnly) {
  AddRow("Software", "Software Version");
  AddRow("Hardware", "Hardware Revision");
  AddRow("Serial", "Serial Number");
  TValueRow& www = AddRow("WWW", "", [this] { pnWWWMouseDown(); });
  www.Label->SetCaption(" WWW");
  www.Value->SetCaption(std::string(" ") + kWebAddress);
  TValueRow& mail = AddRow("Email", "", [this] { pnEmailMouseDown(); });
  mail.Label->SetCaption(" e-mail");
  mail.Value->SetCaption(std::string(" ") + kEmailAddress);
  btOk = MakeButton("btOk", "Ok", [this] { btOkMouseDown(); });
  Finish();
}

void TAboutFrm::RefreshValues() {
  const std::string blank = CaptionPrefix();
  TopPanel->SetCaption(Device ? Device->GetDescription() : std::string());
  Row("Software")->Value->SetCaption(blank + (Device ? Device->GetSoftwareVersion() : std::string()));
  // The revision is known only once every analyzer has answered.
  TScanner* s = engine_texts::Scanner();
  std::string hardware = "1.0";
  if (Device && s && s->AllDevicesConnected()) hardware = Device->GetHardwareVersionText(0);
  Row("Hardware")->Value->SetCaption(blank + hardware);
  Row("Serial")->Value->SetCaption(blank + (Device ? Device->GetSerialText(0) : std::string()));
}

void TAboutFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("Software", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Hardware", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("Serial", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("WWW", GetDialogCellRect(5, w, 1, 1, 0));
  PlaceRow("Email", GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

// The desktop's answer is not looked at: without a browser or mail
// program nothing visible happens.
void TAboutFrm::Open(const std::string& url) {
  if (OpenUrl) {
    OpenUrl(url);
  } else {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }
  SleepMs(100);
}

void TAboutFrm::pnWWWMouseDown() { Open(Trimmed(Row("WWW")->Value->Caption())); }

void TAboutFrm::pnEmailMouseDown() { Open("mailto:" + Trimmed(Row("Email")->Value->Caption())); }

// Nothing to apply: Ok answers as Escape does.
void TAboutFrm::btOkMouseDown() { Close(mrCancel); }

bool TAboutFrm::FormKeyDown(int key, const QString& text) {
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3));
  if (cancelKey || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    btOkMouseDown();
    return true;
  }
  return false;
}
