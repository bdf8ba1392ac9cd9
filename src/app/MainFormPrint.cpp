// Screen images: the capture of the graph area in a print colour scheme,
// image files and their numbering, opening an image with the desktop, and
// the print of the screen image with its options.
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "app/ImageFiles.h"
#include "app/MainForm.h"
#include "core/FastIni.h"
#include "core/LanguageDM.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "platform/Clock.h"
#include "platform/FileList.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Forms.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Panels.h"

namespace {

// Only the prefix has to match, so "inverted" satisfies "INV". A text shorter than the prefix
// fails on the size check before its missing character would be read.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() ||
        std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An integer from a double the way the page arithmetic makes one: 0.5
// added, then truncated.
int Whole(double v) {
  // Converting NaN or an out-of-range double to int is undefined, so non-finite values give 0 and
  // the rest is clamped first. 236.22 becomes 236 and 2692.8 becomes 2693.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v + 0.5, -2.0e9, 2.0e9));
}

constexpr double kInchPerCm = 0.3937007874015748;

// The plain average of the three low bytes is written back to all three, so the byte order of the
// channels does not matter. 0x0000FF gives 255 / 3 = 85, that is 0x555555; bits above the low 24
// are dropped.
TColor Grey(TColor c) {
  const TColor v = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
  return v | v << 8 | v << 16;
}

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kGrey128 = 0x808080;
constexpr TColor kBlack = 0;

// Puts the display settings and their change event back when the capture
// ends, whatever way it ends.
class TSchemeGuard {
 public:
  explicit TSchemeGuard(TViewProperties& vp)
      : VP(vp), Saved(std::string()), OnChange(vp.OnChange), TopPanelVisible(vp.TopPanelVisible) {
    // The handler was copied in the initializer list, so it can be detached here; nothing reaches
    // it through VP while the capture changes colours.
    VP.OnChange = nullptr;
    VP.SaveToIni(&Saved);
  }
  // The settings are read back while the handler is still detached, and it is reattached last. The
  // destructor may run while another exception unwinds, where a second one escaping would end the
  // program, so a failed read is swallowed and the remaining steps still run.
  ~TSchemeGuard() {
    try {
      VP.LoadFromIni(&Saved);
    } catch (...) {
    }
    // The section does not keep the top bar's visibility.
    VP.TopPanelVisible = TopPanelVisible;
    VP.OnChange = OnChange;
  }
  TSchemeGuard(const TSchemeGuard&) = delete;
  TSchemeGuard& operator=(const TSchemeGuard&) = delete;

 private:
  // Held by reference: the settings object must outlive the guard.
  TViewProperties& VP;
  TFastIni Saved;
  TViewProperties::TChangeEvent OnChange;
  bool TopPanelVisible;
};

// Shows a status panel while it lives.
class TPanelShown {
 public:
  // When there is no panel of that name, P is null and both constructor and destructor do nothing.
  // The status bar is arranged again after each change of visibility.
  TPanelShown(TMainFrm& f, const char* name) : F(f), P(f.Panel(name)) {
    if (!P) return;
    P->SetVisible(true);
    F.ArrangeStatusBar();
  }
  ~TPanelShown() {
    if (!P) return;
    P->SetVisible(false);
    F.ArrangeStatusBar();
  }

 private:
  TMainFrm& F;
  ovra::platform::TLabelPanel* P;
};

// No separator is added, so this relies on GetExeFolder ending with one.
std::string ImageFolder() { return GetExeFolder() + "Image"; }

std::string EnsureImageFolder() {
  const std::string folder = ImageFolder();
  if (!ovra::platform::ForceDirectories(folder))
    throw std::runtime_error("The folder \"" + folder + "\" cannot be created.");
  return folder;
}

}  // namespace

// Fits the bitmap to the page width inside 1 cm margins, and to the height instead if it would be
// too tall. With 4960 by 7016 dots at 600 dpi the margin is 236, leaving 4488 by 6544. A 1000 by
// 600 bitmap becomes 4488 by 2693; a 1000 by 2000 one would need a height of 8976, so it becomes
// 3272 by 6544. The result starts at the top left margin and is not centred.
TPrintPlacement ComputePrintPlacement(int pageW, int pageH, int dpiX, int dpiY, int bw, int bh) {
  TPrintPlacement p;
  // These values are divisors below; a zero or negative one yields the default placement.
  if (dpiX <= 0 || dpiY <= 0 || bw <= 0 || bh <= 0) return p;
  p.X = Whole(dpiX * kInchPerCm);
  p.Y = Whole(dpiY * kInchPerCm);
  int w = pageW - 2 * p.X;
  // Dividing by dpiX turns dots into inches and multiplying by dpiY turns them back, which keeps
  // the proportions when the two resolutions differ.
  int h = Whole(dpiY * (bh * (static_cast<double>(w) / dpiX) / bw));
  if (h > pageH - 2 * p.Y) {
    h = pageH - 2 * p.Y;
    w = Whole(dpiX * (bw * (static_cast<double>(h) / dpiY) / bh));
  }
  // A page smaller than its two margins would give a negative size.
  p.Width = std::max(0, w);
  p.Height = std::max(0, h);
  return p;
}

int NextNumberedFile(const std::vector<std::string>& names, size_t digitsAt) {
  std::set<int> used;
  int next = 0;
  for (const std::string& name : names) {
    // Too short to hold five digits there; the check also keeps name[k] within bounds.
    if (name.size() < digitsAt + 5) continue;
    int v = 0;
    bool digits = true;
    for (size_t k = digitsAt; k < digitsAt + 5; ++k) {
      if (name[k] < '0' || name[k] > '9') {
        digits = false;
        break;
      }
      v = v * 10 + (name[k] - '0');
    }
    if (!digits) continue;
    used.insert(v);
    if (v >= next) next = v + 1;
  }
  // 99998 is the highest number handed out. Once 99998 or 99999 is present, next exceeds it and
  // the search for a gap begins.
  if (next <= 99998) return next;
  // The numbers ran out at the top: the lowest free one, so that a wrapped
  // numbering does not write over the same file each time.
  for (int n = 0; n <= 99998; ++n)
    if (!used.count(n)) return n;
  return 0;
}

// --- Print options ----------------------------------------------------------------------

void TMainFrm::SetPrintTime(bool on) {
  if (on == PrintTime) return;
  PrintTime = on;
  ovra::platform::RefreshForms({"TPrintFrm"});
}

// Unrecognised text leaves the setting as it was and raises no error; open print forms are
// refreshed only on a real change.
void TMainFrm::SetPrintImageMnemonic(const std::string& text) {
  const bool was = PrintInverted;
  if (StartsWithNoCase(text, "INV"))
    PrintInverted = true;
  else if (StartsWithNoCase(text, "NORM"))
    PrintInverted = false;
  if (PrintInverted != was) ovra::platform::RefreshForms({"TPrintFrm"});
}

std::string TMainFrm::GetPrintImageMnemonic() const { return PrintInverted ? "INV" : "NORM"; }

// Stores 0 for colour, 1 for grey and 2 for black and white, the values CaptureScreenBitmap tests.
// Other text changes nothing.
void TMainFrm::SetPrintColorMnemonic(const std::string& text) {
  const int was = PrintColor;
  if (StartsWithNoCase(text, "COL"))
    PrintColor = 0;
  else if (StartsWithNoCase(text, "GRAY"))
    PrintColor = 1;
  else if (StartsWithNoCase(text, "BW"))
    PrintColor = 2;
  if (PrintColor != was) ovra::platform::RefreshForms({"TPrintFrm"});
}

std::string TMainFrm::GetPrintColorMnemonic() const {
  if (PrintColor == 0) return "COL";
  if (PrintColor == 1) return "GRAY";
  return "BW";
}

// --- Capture -------------------------------------------------------------------------------

QImage TMainFrm::CaptureScreenBitmap() {
  // A window off screen (a program started invisible, or one a remote
  // client hid) has not laid out its graph area and channel windows at
  // their real sizes: they are laid out as on screen first.
  ovra::platform::LayOutUnshownWindow(this);
  // At least one pixel each way, because an image of zero size would be null and could not be
  // painted on.
  const int areaW = std::max(1, pnGraphArea->width()), areaH = std::max(1, pnGraphArea->height());
  if (!ViewProperties) {
    QImage plain(areaW, areaH, QImage::Format_RGB32);
    plain.fill(Qt::black);
    return plain;
  }
  TViewProperties& vp = *ViewProperties;
  // Lives until the function returns or throws, so the channel windows paint with the changed
  // colours and the screen settings come back afterwards.
  TSchemeGuard guard(vp);
  const bool inverse = vp.InverseColor;
  vp.InverseColor = false;
  if (PrintColor == 1) {
    for (int i = 0; i < TViewProperties::TraceColors; ++i) {
      vp.SetMainColor(i, Grey(vp.MainColor[static_cast<size_t>(i)]));
      vp.SetAuxColor(i, Grey(vp.AuxColor[static_cast<size_t>(i)]));
      vp.SetMarkerColor(i, Grey(vp.MarkerColor[static_cast<size_t>(i)]));
    }
    vp.UndegroundColor = Grey(vp.UndegroundColor);
    vp.GridColor = Grey(vp.GridColor);
    vp.XAxisColor = Grey(vp.XAxisColor);
    vp.FontColor = Grey(vp.FontColor);
    vp.LimitColor = Grey(vp.LimitColor);
    vp.LimitPassColor = Grey(vp.LimitPassColor);
  } else if (PrintColor == 2) {
    for (int i = 0; i < TViewProperties::TraceColors; ++i) {
      vp.SetMainColor(i, kWhite);
      vp.SetAuxColor(i, kGrey128);
      vp.SetMarkerColor(i, kWhite);
    }
    vp.UndegroundColor = kBlack;
    vp.GridColor = kGrey128;
    vp.XAxisColor = kBlack;
    vp.FontColor = kWhite;
    vp.LimitColor = kWhite;
    vp.LimitPassColor = kWhite;
  }
  // PrintInverted is relative to the screen: it flips the flag saved above, so a screen already
  // inverse prints as not inverse.
  vp.InverseColor = PrintInverted ? !inverse : inverse;

  // The date and time line in the graph font, right-aligned at the top.
  QFont font = vp.GetFont();
  const QDateTime now = QDateTime::currentDateTime();
  const QString line = QLocale::system().toString(now.date(), QLocale::ShortFormat) + " " + now.toString("hh:mm:ss");
  // The time line gets its own strip above the graphs, with 2 spare pixels; without it the strip
  // is 0 and the bitmap matches the graph area.
  const int lineHeight = PrintTime ? ovra::platform::TextHeight(font) + 2 : 0;
  QImage bitmap(areaW, areaH + lineHeight, QImage::Format_RGB32);
  bitmap.fill(ovra::platform::ToQColor(vp.GetBackgroundColor()));
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (PrintTime) {
    painter.setFont(font);
    painter.setPen(ovra::platform::ToQColor(vp.GetFontColor()));
    const int textWidth = ovra::platform::TextWidth(font, line.toStdString());
    painter.drawText(QRect(bitmap.width() - textWidth, 0, textWidth, lineHeight - 2), Qt::AlignLeft | Qt::AlignTop,
                     line);
  }
  // Each shown channel window paints its graphs into the bitmap; its own
  // back buffer (what the screen shows) is left alone.
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = GetRangeView(i);
    if (!v || !v->Visible()) continue;
    TDrawingPlane* plane = v->DrawingPlane();
    if (!plane || !plane->OnPaint) continue;
    // The plane's origin in graph area coordinates, moved down by the strip: a plane at (400, 300)
    // with a strip of 18 is painted at (400, 318).
    const QPoint at = plane->mapTo(pnGraphArea, QPoint(0, 0)) + QPoint(0, lineHeight);
    const QSize size = plane->size().expandedTo(QSize(1, 1));
    // Keeps the shift and clip to this one channel; without it the offsets would add up from one
    // window to the next.
    painter.save();
    painter.translate(at);
    painter.setClipRect(QRect(QPoint(0, 0), size));
    try {
      plane->OnPaint(painter, size);
    } catch (...) {
      // Balances the save before the exception goes on to the caller.
      painter.restore();
      throw;
    }
    painter.restore();
  }
  painter.end();
  return bitmap;
}

// --- Image files ------------------------------------------------------------------------------

void TMainFrm::SaveImageFile(std::string& name, const QImage& bitmap) {
  // name is both input and output: the caller gets back the full path with any added extension,
  // which ShowScreenImage needs to open the file.
  const std::string folder = EnsureImageFolder();
  if (ovra::platform::ExtractFileDir(name).empty()) name = folder + "/" + name;
  const std::string ext = Upper(ovra::platform::ExtractFileExt(name));
  std::string why;
  bool ok;
  // PNG is written only for a .png extension in any letter case. A name without extension gets
  // .bmp, and any other extension keeps its name but receives BMP data.
  if (ext == ".PNG") {
    ok = WritePngFile(name, bitmap, &why);
  } else {
    if (ext.empty()) name += ".bmp";
    ok = WriteBmpFile(name, bitmap, &why);
  }
  if (!ok) throw std::runtime_error("The image \"" + name + "\" cannot be written: " + why);
}

void TMainFrm::SaveScreenImage(const std::string& name) {
  // SaveImageFile changes its argument, so it works on a copy.
  std::string completed = name;
  SaveImageFile(completed, CaptureScreenBitmap());
}

int TMainFrm::NextScreenShotNumber() {
  // This changes the form's own browse folder and mask, and the lists must be updated before
  // GetFileList is read. The 3 passed below is the length of "scr".
  SetBrowseFolder(EnsureImageFolder());
  SetFileMask("scr?????.png");
  UpdateFileLists();
  return NextNumberedFile(GetFileList(), 3);
}

void TMainFrm::SaveScreenShot() {
  if (FShuttingDown) return;
  TPanelShown shown(*this, "pnSaveScreen");
  // Lets the panel appear before the capture and the file writing occupy this thread. Other
  // pending events run here too.
  QCoreApplication::processEvents();
  char name[32];
  std::snprintf(name, sizeof name, "scr%05d.png", NextScreenShotNumber());
  std::string file = name;
  SaveImageFile(file, CaptureScreenBitmap());
  ovra::platform::SleepMs(100);
}

void TMainFrm::ShowScreenImage() {
  std::string name = "$temp.png";
  SaveImageFile(name, CaptureScreenBitmap());
  // An unset OpenDocument and one that returns false both lead to the message.
  if (!OpenDocument || !OpenDocument(name))
    ovra::platform::MessageBoxes().ShowMessage("No program is set up to open \"" + name + "\".", "");
  ovra::platform::SleepMs(500);
}

// --- Printing ----------------------------------------------------------------------------------

void TMainFrm::StretchBitmapToCanvas(QPainter& canvas, int x, int y, const QImage& bitmap, int h, int w) {
  // The parameters arrive as height then width, while QRect takes width first.
  canvas.drawImage(QRect(x, y, w, h), bitmap);
}

bool TMainFrm::PrintImage() { return PrintBitmap(CaptureScreenBitmap()); }

bool TMainFrm::PrintBitmap(const QImage& bitmap) {
  // One page: 1 cm margins, the bitmap stretched to the printable width or
  // height.
  auto printPage = [&bitmap](QPaintDevice& device) {
    // Works on any paint device, so printer and PDF share one layout. The result of end() is
    // returned because a failure may show only when the page is finished.
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const TPrintPlacement p = ComputePrintPlacement(device.width(), device.height(), device.logicalDpiX(),
                                                    device.logicalDpiY(), bitmap.width(), bitmap.height());
    StretchBitmapToCanvas(painter, p.X, p.Y, bitmap, p.Height, p.Width);
    return painter.end();
  };
  // A chosen file name gives a null printer info, which skips the printer branch just as a missing
  // default printer does.
  const QPrinterInfo info = PrintFileName.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo();
  if (!info.isNull()) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(info.printerName());
    // Makes the device measure the whole sheet, so the 1 cm margins are not added to the printer's
    // own.
    printer.setFullPage(true);
    if (!printPage(printer))
      throw std::runtime_error("The printer \"" + info.printerName().toStdString() + "\" cannot print.");
    return true;
  }
  // A chosen file, or no printer: the page becomes an A4 PDF file, written
  // whole or not at all.
  std::string file = PrintFileName;
  // The number comes from a direct listing, which leaves the form's browse folder and mask alone.
  if (file.empty()) {
    const std::string folder = EnsureImageFolder();
    char name[32];
    std::snprintf(name, sizeof name, "prn%05d.pdf",
                  NextNumberedFile(ovra::platform::ListFiles(folder, "prn?????.pdf"), 3));
    file = folder + "/" + name;
  }
  // Declared outside the block so that the writer and then the buffer are destroyed, and the PDF
  // is complete, before the bytes are written to disk.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    // A resolution of 0 would make ComputePrintPlacement return its default placement.
    pdf.setResolution(std::max(1, PrintResolution));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator("Ovra");
    if (!printPage(pdf)) throw std::runtime_error("The page for \"" + file + "\" cannot be made.");
  }
  std::string why;
  if (!ovra::platform::WriteFileAtomic(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                       &why))
    throw std::runtime_error("The page cannot be written to \"" + file + "\": " + why);
  // Only a generated name is announced, as the user has not chosen it.
  if (PrintFileName.empty()) ShowStatusMessage(TLangModule::Translate("Printed to ") + file);
  return true;
}
