// The soft keys' icons: one embedded 32 x 32 picture per key of the three
// bars, black on white, and painted by the bars.
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display/GuiTestSupport.h"
#include "display/SoftKeyBars.h"
#include "display/ViewPropertiesDM.h"

namespace {

// Checks the pictures the three bars hold in ImageList, the lookup from a caption to its picture,
// and the colour in which a painted bar shows them. The fixture points the global ViewProperties
// at a fresh object before a test builds its bars, and puts the earlier pointer back afterwards.
// The helpers read the pixels, and the painting test takes a picture's count of black pixels as
// the least its key must show.
class KeyIcons : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = ViewProperties;
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
  }
  void TearDown() override {
    ViewProperties = saved_;
    GuiTest::TearDown();
  }
  TViewProperties* saved_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
};

int BlackPixels(const QImage& img) {
  int n = 0;
  // The mask drops the alpha byte, so opaque black, 0xFF000000, compares equal to 0.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFFu) == 0;
  return n;
}

// Every pixel black or white (the recolouring takes black as the icon and
// white as none; a grey would tint the bar).
bool TwoColours(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y) & 0xFFFFFFu;
      if (p != 0 && p != 0xFFFFFFu) return false;
    }
  return true;
}

// The raw pixel data as a set key: two pictures of the same size and format give the same string
// only when their stored bytes agree.
std::string Bytes(const QImage& img) {
  return std::string(reinterpret_cast<const char*>(img.constBits()), static_cast<size_t>(img.sizeInBytes()));
}

TEST_F(KeyIcons, EveryKeyOfTheThreeBarsHasItsOwnPicture) {
  TTopPanel top;
  TLeftPanel left;
  TRightPanel right;
  struct Bar {
    TSoftKeyBar* bar;
    int keys;
  };
  std::set<std::string> seen;
  int total = 0;
  for (const Bar& b : {Bar{&top, TTopPanel::KeyCount}, Bar{&left, TLeftPanel::KeyCount},
                       Bar{&right, TRightPanel::KeyCount}}) {
    // Stops the test here on a wrong size, as the loop below indexes the list up to the key count.
    ASSERT_EQ(b.bar->ImageList.size(), static_cast<size_t>(b.keys));
    for (int i = 0; i < b.keys; ++i) {
      const QImage& img = b.bar->ImageList[static_cast<size_t>(i)];
      SCOPED_TRACE(b.bar->Buttons[static_cast<size_t>(i)]->Caption);
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(img.size(), QSize(32, 32));
      EXPECT_EQ(img.format(), QImage::Format_RGB32);
      EXPECT_TRUE(TwoColours(img));
      // A drawing, neither blank nor a filled square, white along the edge.
      const int black = BlackPixels(img);
      EXPECT_GT(black, 40);
      // With 32 * 32 / 2 = 512, a picture passes with 41 to 511 black pixels.
      EXPECT_LT(black, 32 * 32 / 2);
      seen.insert(Bytes(img));
      ++total;
    }
  }
  EXPECT_EQ(total, 30);
  EXPECT_EQ(seen.size(), 30u);  // no two keys share a picture
}

TEST_F(KeyIcons, NamesFollowTheUntranslatedCaption) {
  struct Case {
    const char* caption;
    const char* name;
    bool found;
  };
  // The name is the prefix and the caption without its blanks. A caption without a picture still
  // gets a name, but its icon is null.
  for (const Case& c : {Case{"Recall State", "KeyIcon-RecallState", true},
                        Case{"Auto Scale All", "KeyIcon-AutoScaleAll", true}, Case{"Trigger Event", "KeyIcon-TriggerEvent", true},
                        Case{"System", "KeyIcon-System", true}, Case{"No Such Key", "KeyIcon-NoSuchKey", false},
                        Case{"", "KeyIcon-", false}}) {
    EXPECT_EQ(KeyIconName(c.caption), c.name);
    EXPECT_EQ(!KeyIcon(c.caption).isNull(), c.found) << c.caption;
  }
}

TEST_F(KeyIcons, BarsPaintTheIconsInTheIconColour) {
  const int H = vp_->ButtonHeight;
  TTopPanel bar;
  bar.resize(TTopPanel::KeyCount * (H + 2) + 10, H + 16);
  bar.show();
  bar.RepaintNow();
  const QImage grab = bar.PaintBox->BackBuffer().convertToFormat(QImage::Format_RGB32);
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  grab.save(dir + "/topbar_icons.png");
  // Not hovered, the icon's black pixels take grey 128, XORed onto the bar.
  const QRgb bg = ovra::platform::ToQColor(vp_->GetBackgroundColor()).rgb() & 0xFFFFFFu;
  // For example, a black bar gives 0x808080 and a white one 0x7F7F7F.
  const QRgb ink = bg ^ 0x808080u;
  for (int i = 0; i < TTopPanel::KeyCount; ++i) {
    const TRect r = bar.Buttons[static_cast<size_t>(i)]->Rect;
    int n = 0;
    // The key's rectangle is cut to the grab, so that no pixel outside the image is read.
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, grab.height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, grab.width()); ++x) n += (grab.pixel(x, y) & 0xFFFFFFu) == ink;
    // A lower bound, as other pixels in the key's rectangle may have the same colour.
    EXPECT_GE(n, BlackPixels(bar.ImageList[static_cast<size_t>(i)])) << i;
  }
  TLeftPanel left;
  left.resize(left.GetPanelWidth(), TLeftPanel::KeyCount * (H + 2) + 10);
  left.show();
  left.RepaintNow();
  left.PaintBox->BackBuffer().save(dir + "/leftbar_icons.png");
}

}  // namespace
