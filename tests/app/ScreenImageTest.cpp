// Screen images: the capture in the print colour schemes (without touching
// what the screen shows), image files read back pixel for pixel, the PNG
// encoder's row filters and compression level, screen-shot numbering,
// opening an image, and printing with its page arithmetic, rasterised.
#include <QDir>
#include <QImage>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

#include "app/AppTestSupport.h"
#include "app/ImageFiles.h"
#include "app/StartOptions.h"
#include "core/FastIni.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "platform/FileList.h"
#include "platform/SafeFile.h"
#include "platform/qt/Panels.h"
#include "support/MissingDependency.h"

namespace {

using app_test::AppTest;

// Flattens the settings into one string, so a single comparison before and after a capture covers
// everything SaveToIni writes. The top panel flag is appended as T or F, so a change of it shows
// whatever the ini text holds.
std::string SettingsText(TViewProperties& vp) {
  TFastIni ini{std::string()};
  vp.SaveToIni(&ini);
  return ini.RenderFile() + (vp.TopPanelVisible ? "T" : "F");
}

bool IsGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

// The rows' filter bytes and the zlib header of a PNG file's image data.
struct TPngRows {
  // A set, because the tests ask which filter types occur and not how often.
  std::set<int> Filters;
  int Level = -1;  // the zlib header's compression level field (3: maximum)
  // Set last, once the image data has inflated to exactly the expected size. Filters is filled
  // only then, while Level may already be set when a later step fails.
  bool Ok = false;
};

// Reads a big-endian 32-bit number: the bytes 00 00 01 00 give 256. Each char goes through uint8_t
// first, since a signed char of 0x80 or more would otherwise be sign-extended. The caller must
// make sure that four bytes are there.
uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

// Walks the chunks, joins the image data, inflates it and collects the first byte of each row.
// bytesPerPixel must match what the file really stores: another value gives another expected size,
// and the result comes back with Ok false.
TPngRows ReadPngRows(const std::string& png, int bytesPerPixel) {
  TPngRows r;
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return r;
  uint32_t width = 0, height = 0;
  std::string idat;
  // 12 is the size of a chunk without data: 4 bytes length, 4 bytes type and 4 bytes checksum.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // A chunk that claims more bytes than are left ends the walk here; substr would quietly return
    // a shorter piece.
    if (at + 12 + length > png.size()) return r;
    if (type == "IHDR") {
      // The chunk's data begins 8 bytes in, after length and type, and IHDR starts with width and
      // height.
      width = Be32(png, at + 8);
      height = Be32(png, at + 12);
    } else if (type == "IDAT") {
      // An encoder may split the image over several IDAT chunks. They form one zlib stream, so
      // they are joined before inflating.
      idat += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (idat.size() < 2) return r;
  // The level is the top two bits of the second zlib header byte: 0xDA gives 3, 0x9C gives 2.
  r.Level = (uint8_t(idat[1]) >> 6) & 3;
  // One filter byte precedes the pixels of each row. An image of 256 by 64 at 3 bytes a pixel has
  // a stride of 769 and inflates to 49216 bytes.
  const size_t stride = 1 + size_t(width) * size_t(bytesPerPixel);
  std::string raw(stride * height, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK ||
      size != raw.size())
    return r;
  for (uint32_t y = 0; y < height; ++y) r.Filters.insert(uint8_t(raw[y * stride]));
  r.Ok = true;
  return r;
}

class ScreenImages : public AppTest {
 protected:
  // Brings the window to a steady state with data on it. The order matters: the window gets its
  // size and is shown before events are processed, the sweeps are held only after data has
  // arrived, and the repaint comes last so that the back buffer shows the held data.
  void StartWithTraces() {
    Start();
    MainFrm->resize(900, 700);
    MainFrm->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(SweepsMore(2));
    // Without the hold a new sweep could change the traces between two images that a test
    // compares.
    GetScanner()->SetTriggerMode(0);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
    MainFrm->GetRangeView(0)->RepaintNow();
  }
  TDrawingPlane* Plane() { return MainFrm->GetRangeView(0)->DrawingPlane(); }
};

TEST_F(ScreenImages, CaptureUsesThePrintSchemeAndLeavesTheScreenAlone) {
  StartWithTraces();
  // copy() makes a deep copy, so the reference keeps its own pixels whatever is painted into the
  // back buffer later.
  const QImage screen = Plane()->BackBuffer().copy();
  const uint64_t paints = Plane()->PaintCount();
  // Done before the settings are recorded and before the counter below is installed, so that this
  // change is not taken for one made by the capture.
  ViewProperties->SetTopPanelVisible(false);
  const std::string before = SettingsText(*ViewProperties);
  int changes = 0;
  // Counts change events and passes them on. The capture initialiser takes the old handler before
  // the assignment replaces it, so the program still reacts as usual.
  ViewProperties->OnChange = [&, chained = ViewProperties->OnChange](TViewProperties* s) {
    ++changes;
    if (chained) chained(s);
  };
  const QSize area = MainFrm->GraphArea()->size();
  // Read before the first capture, because the expected colours for PrintColor 0 are worked out
  // from the screen's own background.
  const TColor screenBack = ViewProperties->GetBackgroundColor();

  struct Case {
    int Color;
    bool Inverted, Time;
  };
  const Case cases[] = {{2, true, false}, {2, false, true}, {1, true, true}, {0, true, false}, {0, false, false}};
  for (const auto& c : cases) {
    MainFrm->PrintColor = c.Color;
    MainFrm->PrintInverted = c.Inverted;
    MainFrm->PrintTime = c.Time;
    const QImage img = MainFrm->CaptureScreenBitmap();
    SCOPED_TRACE(testing::Message() << c.Color << c.Inverted << c.Time);
    // Kept for review beside the test program.
    const QString grabs = QCoreApplication::applicationDirPath() + "/grabs";
    QDir().mkpath(grabs);
    img.save(grabs + QString("/capture_%1%2%3.png").arg(c.Color).arg(int(c.Inverted)).arg(int(c.Time)));
    EXPECT_EQ(img.width(), area.width());
    // The date line makes the capture taller than the graph area. The extra rows are at the top,
    // so the graphs begin at row line.
    const int line = c.Time ? img.height() - area.height() : 0;
    if (c.Time) EXPECT_GT(line, 2);
    else EXPECT_EQ(img.height(), area.height());
    const QRgb corner = img.pixel(img.width() - 1, img.height() - 1);
    const QRgb top = img.pixel(0, 0);
    if (c.Time) { EXPECT_EQ(corner, top); }  // the date line stands on the print background
    if (c.Color == 2) {
      // Black and white: the dark screen scheme inverted is black on white.
      const QRgb back = c.Inverted ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      EXPECT_EQ(corner, back);
      std::set<QRgb> colours;
      for (int y = line; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
      // Any grey passes, not just pure black and white; a pixel with a tint fails.
      for (QRgb q : colours) EXPECT_TRUE(IsGrey(q)) << std::hex << q;
      // The curve: data in the foreground colour (black when inverted).
      EXPECT_TRUE(colours.count(c.Inverted ? qRgb(0, 0, 0) : qRgb(255, 255, 255)));
    } else if (c.Color == 1) {
      // ASSERT stops at the first coloured pixel; EXPECT would report every one of them.
      for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) ASSERT_TRUE(IsGrey(img.pixel(x, y))) << x << "," << y;
    } else {
      // Subtracting from 0xFFFFFF complements each colour byte without a borrow between them:
      // 0x201000 becomes 0xDFEFFF.
      const TColor expected = c.Inverted ? (0xFFFFFFu - screenBack) : screenBack;
      EXPECT_EQ(corner, ovra::platform::ToQColor(expected).rgb());
    }
    if (c.Time) {
      // Text right-aligned in the line: ink near the right end, none at the
      // left end.
      bool inkLeft = false, inkRight = false;
      for (int y = 0; y < line; ++y) {
        // Ink is any pixel that differs from the top left one, which serves as the background.
        for (int x = 0; x < 20; ++x) inkLeft |= img.pixel(x, y) != top;
        for (int x = img.width() - 60; x < img.width(); ++x) inkRight |= img.pixel(x, y) != top;
      }
      EXPECT_FALSE(inkLeft);
      EXPECT_TRUE(inkRight);
    }
  }
  // Nothing of the screen changed: no change event, no paint, the same
  // settings (the top bar's flag included) and the same screen buffer.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Plane()->PaintCount(), paints);
  EXPECT_EQ(SettingsText(*ViewProperties), before);
  EXPECT_EQ(Plane()->BackBuffer(), screen);
  ViewProperties->SetTopPanelVisible(true);
}

TEST_F(ScreenImages, CaptureRestoresTheSchemeWhenAPaintThrows) {
  StartWithTraces();
  const std::string before = SettingsText(*ViewProperties);
  bool called = false;
  // Replaces the handler without chaining, since the test only asks whether this very handler is
  // still in place after the exception.
  ViewProperties->OnChange = [&](TViewProperties*) { called = true; };
  // Kept so that the real paint routine is back before anything repaints the plane normally.
  auto paint = Plane()->OnPaint;
  Plane()->OnPaint = [](QPainter&, const QSize&) { throw std::runtime_error("paint failed"); };
  MainFrm->PrintColor = 2;
  EXPECT_THROW(MainFrm->CaptureScreenBitmap(), std::runtime_error);
  Plane()->OnPaint = paint;
  EXPECT_EQ(SettingsText(*ViewProperties), before);
  // The handler has to survive a capture that is left by an exception; if it were lost, the screen
  // would no longer hear of setting changes.
  ASSERT_TRUE(ViewProperties->OnChange);
  // Picks a value that differs from the present one in either case, so the setter has a real
  // change to announce.
  ViewProperties->SetValueDigits(ViewProperties->ValueDigits == 5 ? 6 : 5);
  EXPECT_TRUE(called);
}

// A program started invisible never shows its window, yet its capture is
// the one its window gives on screen: the same size and the same pixels,
// for one channel and for a layout of four, also when the layout changed
// while the window was hidden again.
TEST_F(ScreenImages, AnInvisibleProgramCapturesWhatItsWindowShowsOnScreen) {
  const TStartOptions saved = StartOptions();
  TStartOptions invisible = saved;
  invisible.InvisibleStart = true;
  // The options are set before Start(), so that the program already starts as an invisible one.
  SetStartOptions(invisible);
  // The start options outlive the test. The destructor puts them back even when an ASSERT leaves
  // the test early, so later tests do not start invisible.
  struct TRestore {
    TStartOptions Saved;
    ~TRestore() { SetStartOptions(Saved); }
  } restore{saved};
  Start();
  ASSERT_FALSE(MainFrm->isVisible());
  MainFrm->resize(900, 700);
  ASSERT_TRUE(SweepsMore(2));
  GetScanner()->SetTriggerMode(0);
  ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
  // The two captures are taken at different moments, so a date line could make them differ.
  MainFrm->PrintTime = false;
  // The graph background of the print scheme: a capture of graphs shows
  // far more than that.
  auto inked = [](const QImage& img) {
    // The corner pixel stands for the background. Every second pixel in both directions is looked
    // at, about a quarter of the image.
    const QRgb back = img.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
      for (int x = 0; x < img.width(); x += 2) n += img.pixel(x, y) != back;
    return n;
  };
  struct Case {
    int Layout;
  } cases[] = {{0}, {4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Layout);
    // The layout is set while the window is hidden: in the first round it has never been shown, in
    // the second it has been hidden again. The hidden capture therefore cannot lean on a layout
    // pass made on screen.
    MainFrm->SetChannelLayout(c.Layout);
    MainFrm->SetViewMaximized(false);
    const QImage hidden = MainFrm->CaptureScreenBitmap();
    MainFrm->ShowMainWindow();
    QCoreApplication::processEvents();
    const QImage shown = MainFrm->CaptureScreenBitmap();
    ASSERT_EQ(shown.size(), MainFrm->GraphArea()->size());
    EXPECT_EQ(hidden.size(), shown.size());
    // Guards against two equal but empty images. For 1000 by 600 pixels the limit is 3000 inked
    // points out of 150000 sampled, or 2 percent.
    EXPECT_GT(inked(shown), shown.width() * shown.height() / 200);
    // Compared inside EXPECT_TRUE so that a failure prints the two ink counts.
    EXPECT_TRUE(hidden == shown) << inked(hidden) << " inked points hidden, " << inked(shown) << " shown";
    MainFrm->HideMainWindow();
    QCoreApplication::processEvents();
  }
}

TEST_F(ScreenImages, ImageFilesAreNamedCompletedAndReadBackPixelForPixel) {
  StartWithTraces();
  MainFrm->PrintColor = 0;
  // Both sides of the later comparison are brought to one pixel format, so only the colours
  // decide.
  const QImage capture = MainFrm->CaptureScreenBitmap().convertToFormat(QImage::Format_RGB32);
  const std::string image = dir_.Path() + "Image/";
  struct Case {
    std::string Given, Written;
    const char* Format;
  };
  // A bare name goes into the Image folder and one with a path stays where it is. A name without
  // an extension gets .bmp, "plot.Png" keeps its spelling and is still a PNG, and a trailing dot
  // is left alone and written as BMP.
  const Case cases[] = {
      {"plot", image + "plot.bmp", "BMP"},
      {"plot.Png", image + "plot.Png", "PNG"},
      {"shot.bmp", image + "shot.bmp", "BMP"},
      {"noext.", image + "noext.", "BMP"},
      {dir_.Path() + "elsewhere.png", dir_.Path() + "elsewhere.png", "PNG"},
  };
  for (const auto& c : cases) {
    std::string name = c.Given;
    // SaveImageFile writes the completed name back into its argument, hence the copy of c.Given.
    MainFrm->SaveImageFile(name, capture);
    EXPECT_EQ(name, c.Written);
    std::string bytes;
    ASSERT_TRUE(ovra::platform::ReadWholeFile(c.Written, bytes)) << c.Written;
    QImage back;
    // Decoded from the bytes in memory, so the file's name has no part in finding the format.
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                                  c.Format))
        << c.Written;
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), capture) << c.Written;
  }
  // SaveScreenImage captures and writes in one go.
  MainFrm->SaveScreenImage("remote.png");
  EXPECT_TRUE(ovra::platform::FileExists(image + "remote.png"));

  // An Image folder that cannot be made: a clear error, nothing written.
  ovra::test::TempDir other;
  // The program folder is moved to a place where a plain file already has the name Image, so no
  // folder of that name can be created.
  ovra::platform::SetProgramFolder(other.Path());
  ovra::test::WriteFileBytes(other.Path() + "Image", "a file in the way");
  std::string name = "x.png";
  try {
    MainFrm->SaveImageFile(name, capture);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Image"), std::string::npos) << e.what();
  }
  // The program folder is shared state and the temporary one disappears with this test, so it is
  // set back.
  ovra::platform::SetProgramFolder(dir_.Path());
}

TEST(PngEncoder, AllRowFiltersAtTheHighestCompression) {
  // Rows that favour different filters: flat, horizontal ramps, vertical
  // ramps and noise.
  QImage img(256, 64, QImage::Format_RGB32);
  // A fixed seed gives the same noise, and so the same filter choices, on every run.
  uint32_t seed = 12345;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      const int band = y / 16;
      // Bands of 16 rows: row 40 is in band 2. The noise uses the top byte of the generator,
      // because its low bits repeat after short periods.
      const int v = band == 0 ? 77 : band == 1 ? x : band == 2 ? (x * 3 + y * 5) & 255 : int(seed >> 24);
      // The three channels differ, so the image cannot be stored as grey: v = 77 gives 77, 27 and
      // 178.
      img.setPixel(x, y, qRgb(v, (v * 7) & 255, 255 - v));
    }
  std::string png;
  std::string why;
  ASSERT_TRUE(EncodePng(img, png, &why)) << why;
  // Passing 3 also checks that no alpha channel was written, since a fourth byte per pixel would
  // make the size check fail.
  const TPngRows rows = ReadPngRows(png, 3);
  ASSERT_TRUE(rows.Ok);
  EXPECT_EQ(rows.Level, 3);
  EXPECT_GE(rows.Filters.size(), 3u);
  // PNG defines the filter types 0 to 4.
  for (int f : rows.Filters) EXPECT_LE(f, 4);
  QImage back;
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
  // A grey image stays grey (one byte a pixel).
  const QImage grey = img.convertToFormat(QImage::Format_Grayscale8);
  ASSERT_TRUE(EncodePng(grey, png, &why));
  // One byte a pixel makes rows of 257 bytes; a file written in RGB would inflate to 769 a row and
  // come back with Ok false.
  ASSERT_TRUE(ReadPngRows(png, 1).Ok);
  EXPECT_FALSE(EncodePng(QImage(), png, &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(ScreenImages, ScreenShotsTakeTheNextFreeNumber) {
  Start();
  const std::string image = dir_.Path() + "Image/";
  ovra::platform::ForceDirectories(image);
  struct Case {
    std::vector<std::string> Present;
    int Next;
  };
  // The next number is the highest plus one, not the first gap: 2 and 4 give 5. Names without five
  // digits and other extensions do not count. After 99998 the lowest free number is taken, so with
  // 0 and 1 in use it is 2.
  const Case cases[] = {
      {{}, 0},
      {{"scr00004.png", "scr00002.png"}, 5},
      {{"scr00004.png", "scrabcde.png", "scr0001x.png"}, 5},
      {{"scr99998.png", "scr00000.png", "scr00001.png"}, 2},
      {{"other.png", "scr00007.bmp"}, 0},
  };
  for (const auto& c : cases) {
    // Each case must see only its own files, so those of the case before are removed first.
    for (const auto& f : ovra::platform::ListFiles(image, "*")) std::remove((image + f).c_str());
    for (const auto& f : c.Present) ovra::test::WriteFileBytes(image + f, "x");
    EXPECT_EQ(MainFrm->NextScreenShotNumber(), c.Next) << c.Present.size();
  }
  // 3 is the length of "scr", where the digits begin. Number 0 is free here, so the wrap ends
  // there.
  EXPECT_EQ(NextNumberedFile({"scr99998.png"}, 3), 0);
  for (const auto& f : ovra::platform::ListFiles(image, "*")) std::remove((image + f).c_str());
  // A matching name without a number must not shift the count: the first shot is still 00000.
  ovra::test::WriteFileBytes(image + "scrjunk.png", "x");
  const int64_t t0 = Clock.NowNs();
  MainFrm->SaveScreenShot();
  EXPECT_GE(Clock.NowNs() - t0, 100 * 1000000LL);
  EXPECT_TRUE(ovra::platform::FileExists(image + "scr00000.png"));
  EXPECT_FALSE(MainFrm->Panel("pnSaveScreen")->Visible());
  MainFrm->SaveScreenShot();
  EXPECT_TRUE(ovra::platform::FileExists(image + "scr00001.png"));
  // A failing save still hides the panel.
  ovra::test::TempDir other;
  ovra::platform::SetProgramFolder(other.Path());
  ovra::test::WriteFileBytes(other.Path() + "Image", "in the way");
  EXPECT_THROW(MainFrm->SaveScreenShot(), std::runtime_error);
  EXPECT_FALSE(MainFrm->Panel("pnSaveScreen")->Visible());
  ovra::platform::SetProgramFolder(dir_.Path());
}

TEST_F(ScreenImages, ShowScreenImageOpensTheTemporaryImage) {
  Start();
  std::vector<std::string> opened;
  // Stands in for the program's way of opening a document: it records the path and reports
  // success, so no viewer is started.
  MainFrm->OpenDocument = [&](const std::string& path) {
    opened.push_back(path);
    return true;
  };
  int64_t t0 = Clock.NowNs();
  MainFrm->ShowScreenImage();
  EXPECT_EQ(opened, std::vector<std::string>{dir_.Path() + "Image/$temp.png"});
  EXPECT_TRUE(ovra::platform::FileExists(opened[0]));
  EXPECT_GE(Clock.NowNs() - t0, 500 * 1000000LL);
  EXPECT_TRUE(Boxes.Messages.empty());
  // When opening fails, the user gets one message that names the file.
  MainFrm->OpenDocument = [](const std::string&) { return false; };
  MainFrm->ShowScreenImage();
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("$temp.png"), std::string::npos);
}

TEST(PrintPlacement, MarginsAndTheFitToWidthOrHeight) {
  struct Case {
    int PageW, PageH, DpiX, DpiY, W, H;
    TPrintPlacement Expected;
  };
  // The margin is 1 cm, dpi / 2.54: 236 pixels at 600 dpi, leaving 4960 - 472 = 4488 across, and
  // the 2:1 image becomes 2244 high. With unequal resolutions the shape is kept on paper: a square
  // at 300 by 150 dpi is 764 by 382 pixels. A resolution of 0 gives an empty placement.
  const Case cases[] = {
      {4960, 7016, 600, 600, 1000, 500, {236, 236, 4488, 2244}},
      {4960, 7016, 600, 600, 500, 1000, {236, 236, 3272, 6544}},  // too tall: fits the height
      {827, 1169, 100, 100, 1920, 1080, {39, 39, 749, 421}},
      {1000, 1000, 300, 150, 100, 100, {118, 59, 764, 382}},
      {100, 100, 0, 100, 10, 10, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const TPrintPlacement p = ComputePrintPlacement(c.PageW, c.PageH, c.DpiX, c.DpiY, c.W, c.H);
    EXPECT_EQ(p.X, c.Expected.X) << c.W << "x" << c.H;
    EXPECT_EQ(p.Y, c.Expected.Y) << c.W << "x" << c.H;
    EXPECT_EQ(p.Width, c.Expected.Width) << c.W << "x" << c.H;
    EXPECT_EQ(p.Height, c.Expected.Height) << c.W << "x" << c.H;
  }
}

// Renders the first page of a PDF at dpi with pdftoppm; null when it
// cannot read the file.
QImage Rasterise(const std::string& pdf, int dpi, const std::string& folder) {
  // Given without an extension, because pdftoppm adds .png itself.
  const std::string out = folder + "page";
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -png -singlefile '" + pdf + "' '" + out +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return QImage();
  return QImage(QString::fromStdString(out + ".png"));
}

bool HasPdftoppm() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

TEST_F(ScreenImages, PrintingWithoutAPrinterWritesNumberedPdfPagesWithCentimetreMargins) {
  Start();
  // With no file name chosen, the pages go to numbered PDF files in the Image folder.
  MainFrm->PrintFileName.clear();
  MainFrm->PrintResolution = 100;
  QImage bitmap(1000, 500, QImage::Format_RGB32);
  // Solid black, so the edges of the bitmap can be found on the white page by a simple threshold.
  bitmap.fill(Qt::black);
  ASSERT_TRUE(MainFrm->PrintBitmap(bitmap));
  const std::string first = dir_.Path() + "Image/prn00000.pdf";
  ASSERT_TRUE(ovra::platform::FileExists(first));
  EXPECT_NE(MainFrm->Panel("pnMessage")->Caption().find(first), std::string::npos);
  ASSERT_TRUE(MainFrm->PrintBitmap(bitmap));
  EXPECT_TRUE(ovra::platform::FileExists(dir_.Path() + "Image/prn00001.pdf"));

  if (!HasPdftoppm()) OVRA_MISSING_DEPENDENCY("pdftoppm (poppler-utils) is not installed");
  const QImage page = Rasterise(first, 100, dir_.Path());
  ASSERT_FALSE(page.isNull()) << "pdftoppm cannot read " << first;
  // A4 at 100 dpi; 1 cm is 39 pixels; the bitmap fills the printable width.
  EXPECT_NEAR(page.width(), 827, 1);
  // A4 is 1169.3 pixels high at 100 dpi, so the result depends on rounding and one pixel of
  // tolerance is allowed.
  EXPECT_NEAR(page.height(), 1170, 1);
  // The box starts inside out, so the first dark pixel sets all four sides. A blank page leaves
  // right at -1 and fails the checks below.
  int left = page.width(), right = -1, top = page.height(), bottom = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // The expected width is 827 - 2 * 39 = 749 and the height about half of it. The tolerance of 2
  // covers rounding at both edges.
  const TPrintPlacement p = ComputePrintPlacement(827, 1170, 100, 100, 1000, 500);
  EXPECT_NEAR(left, 39, 1);
  EXPECT_NEAR(top, 39, 1);
  EXPECT_NEAR(right - left + 1, p.Width, 2);
  EXPECT_NEAR(bottom - top + 1, p.Height, 2);
  // The number of pixels right of the bitmap: with its last column at 787 this is 827 - 1 - 787 =
  // 39, the same margin as on the left.
  EXPECT_NEAR(page.width() - 1 - right, 39, 2);

  // The whole screen image through the remote road, into a chosen file.
  MainFrm->PrintFileName = dir_.Path() + "chosen.pdf";
  EXPECT_TRUE(MainFrm->PrintImage());
  std::string head;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(MainFrm->PrintFileName, head));
  EXPECT_EQ(head.substr(0, 4), "%PDF");
  // A page that cannot be written keeps no half file and says why.
  MainFrm->PrintFileName = dir_.Path() + "missing/folder/x.pdf";
  // The parent folder does not exist, so the write has to fail, and the failure must reach the
  // caller as an exception.
  EXPECT_THROW(MainFrm->PrintImage(), std::runtime_error);
  EXPECT_FALSE(ovra::platform::FileExists(MainFrm->PrintFileName));
}

}  // namespace
