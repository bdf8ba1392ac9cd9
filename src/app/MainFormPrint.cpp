// The print options of the main window and the print of the screen image.
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cctype>

#include "app/MainForm.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/qt/Forms.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() ||
        std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void TMainFrm::SetPrintTime(bool on) {
  if (on == PrintTime) return;
  PrintTime = on;
  ovra::platform::RefreshForms({"TPrintFrm"});
}

void TMainFrm::SetPrintImageMnemonic(const std::string& text) {
  if (StartsWithNoCase(text, "INV"))
    PrintInverted = true;
  else if (StartsWithNoCase(text, "NORM"))
    PrintInverted = false;
}

std::string TMainFrm::GetPrintImageMnemonic() const { return PrintInverted ? "INV" : "NORM"; }

void TMainFrm::SetPrintColorMnemonic(const std::string& text) {
  if (StartsWithNoCase(text, "COL"))
    PrintColor = 0;
  else if (StartsWithNoCase(text, "GRAY"))
    PrintColor = 1;
  else if (StartsWithNoCase(text, "BW"))
    PrintColor = 2;
}

std::string TMainFrm::GetPrintColorMnemonic() const {
  if (PrintColor == 0) return "COL";
  if (PrintColor == 1) return "GRAY";
  return "BW";
}

bool TMainFrm::PrintImage() {
  QImage image = grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return false;
  if (PrintInverted) image.invertPixels();
  if (PrintColor == 1)
    image = image.convertToFormat(QImage::Format_Grayscale8);
  else if (PrintColor == 2)
    image = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);

  QPrinter printer(QPrinter::HighResolution);
  const QPrinterInfo info = PrintFileName.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo();
  if (info.isNull()) {
    // A chosen file, or no printer: the page is written as a PDF file.
    std::string file = PrintFileName;
    if (file.empty()) {
      const std::string folder = GetExeFolder() + "Image";
      ovra::platform::ForceDirectories(folder);
      file = folder + "/Print.pdf";
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
  } else {
    printer.setPrinterName(info.printerName());
  }
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // 1 cm on every side.
  const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
  const int margin = static_cast<int>(printer.resolution() * 0.3937);
  const QRect area = page.adjusted(margin, margin, -margin, -margin);
  if (area.width() > 0 && area.height() > 0) {
    int w = area.width();
    int h = static_cast<int>(static_cast<int64_t>(image.height()) * w / std::max(1, image.width()));
    if (h > area.height()) {
      h = area.height();
      w = static_cast<int>(static_cast<int64_t>(image.width()) * h / std::max(1, image.height()));
    }
    painter.drawImage(QRect(area.left(), area.top(), w, h), image);
    if (PrintTime) {
      QFont font("DejaVu Sans");
      font.setPointSize(10);
      painter.setFont(font);
      painter.drawText(QPoint(area.left(), std::min(area.bottom(), area.top() + h + margin / 2)),
                       QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    }
  }
  return painter.end();
}
