// Display properties: defaults, inverse getters, setters and their events,
// the section written only where it differs, reading with clamps, metrics
// from the button font.
#include <memory>

#include "core/FastIni.h"
#include "display/GuiTestSupport.h"
#include "display/ViewPropertiesDM.h"
#include "platform/Paths.h"
#include "platform/qt/Fonts.h"
#include "support/TempDir.h"

namespace {

// Packs red into bits 0-7, green into 8-15 and blue into 16-23, so Rgb(1, 2, 3) is 0x030201.
// Nothing is masked: each component must be 0-255, or it would spill into the next channel.
constexpr TColor Rgb(int r, int g, int b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }

// Each test gets its own temporary program folder and a new TViewProperties, and changes_ counts
// the events that object raises after SetUp has hooked it.
class ViewPropertiesTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The folder must be set before a test loads or saves, because the tests put System/Setup.dat
    // under dir_ and expect DataModuleCreate and SaveSetup to use that file.
    ovra::platform::SetProgramFolder(dir_.Path());
    vp_ = std::make_unique<TViewProperties>();
    // Hooked after construction, so whatever the constructor does is not counted.
    vp_->OnChange = [this](TViewProperties* s) {
      EXPECT_EQ(s, vp_.get());
      ++changes_;
    };
  }
  void TearDown() override {
    // The program folder is global state. Resetting it keeps a later test from working in this
    // test's temporary folder.
    ovra::platform::SetProgramFolder("");
    GuiTest::TearDown();
  }
  std::vector<std::string> Keys(TFastIni& ini) {
    std::vector<std::string> names;
    ini.ReadSection("ViewProperties", names);
    return names;
  }
  ovra::test::TempDir dir_;
  std::unique_ptr<TViewProperties> vp_;
  int changes_ = 0;
};

TEST_F(ViewPropertiesTest, DefaultsAndInverseGetters) {
  EXPECT_EQ(vp_->GetMainColor(0), Rgb(127, 255, 127));
  // The expected auxiliary channels are two thirds of the main ones, rounded: 127 gives 84.67, so
  // 85, and 255 gives 170.
  EXPECT_EQ(vp_->GetAuxColor(0), Rgb(85, 170, 85));
  EXPECT_EQ(vp_->GetAuxColor(15), Rgb(127, 85, 85));
  EXPECT_EQ(vp_->GetMarkerColor(7), Rgb(255, 191, 127));
  EXPECT_EQ(vp_->GetGridColor(), Rgb(63, 63, 63));
  EXPECT_EQ(vp_->GetXAxisColor(), Rgb(47, 47, 47));
  EXPECT_EQ(vp_->GetFontName(), "Lucida Console");
  EXPECT_EQ(vp_->GetButtonFontName(), "Tahoma");
  EXPECT_TRUE(vp_->GetFontSize() == 9 || vp_->GetFontSize() == 11);
  EXPECT_EQ(vp_->ArgumentDigits, 8);
  EXPECT_EQ(vp_->ValueDigits, 5);
  EXPECT_TRUE(vp_->EnableUpdate);
  EXPECT_TRUE(vp_->UseDigitalPanel);
  vp_->SetInverseColor(true);
  // Each inverted channel is 255 minus the stored one: 127, 255, 127 becomes 128, 0, 128.
  EXPECT_EQ(vp_->GetMainColor(0), Rgb(128, 0, 128));
  EXPECT_EQ(vp_->GetBackgroundColor(), Rgb(255, 255, 255));
  EXPECT_EQ(vp_->GetImageMnemonic(), "INV");
}

TEST_F(ViewPropertiesTest, SettersClampAndFireAsTheyShould) {
  // Changes is the number of OnChange events expected from the one call. Setters differ here: an
  // unchanged grid colour raises none, while an unchanged limit colour or top panel still raises
  // one.
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::function<bool()> Check;
    int Changes;
  };
  // The rows share one object and run in order, so they depend on each other. "INVERSE" expects no
  // event because the row before has already switched inversion on, and "Norm" expects one because
  // it switches it off again. A width of 0.5 is clamped to 1.0, with no event.
  std::vector<Case> cases = {
      {"data width 0.5", [&] { vp_->SetDataWidth(0.5); }, [&] { return vp_->DataWidth == 1.0; }, 0},
      {"data width 7", [&] { vp_->SetDataWidth(7); }, [&] { return vp_->DataWidth == 4.0; }, 1},
      {"grid colour same", [&] { vp_->SetGridColor(Rgb(63, 63, 63)); }, [] { return true; }, 0},
      {"limit colour same", [&] { vp_->SetLimitColor(Rgb(255, 0, 0)); }, [] { return true; }, 1},
      {"argument digits 2", [&] { vp_->SetArgumentDigits(2); }, [&] { return vp_->ArgumentDigits == 5; }, 1},
      {"value digits 9", [&] { vp_->SetValueDigits(9); }, [&] { return vp_->ValueDigits == 8; }, 1},
      {"font size 40", [&] { vp_->SetFontSize(40); }, [&] { return vp_->FontSize == 27; }, 1},
      {"top panel same", [&] { vp_->SetTopPanelVisible(true); }, [] { return true; }, 1},
      {"image inv", [&] { vp_->SetImageMnemonic("inv"); }, [&] { return vp_->InverseColor; }, 1},
      {"image invx", [&] { vp_->SetImageMnemonic("INVERSE"); }, [&] { return vp_->InverseColor; }, 0},
      {"image norm", [&] { vp_->SetImageMnemonic("Norm"); }, [&] { return !vp_->InverseColor; }, 1},
      {"marker 3 red", [&] { vp_->SetMarkerColor(3, Rgb(255, 0, 0)); },
       [&] { return vp_->MarkerAuxColor[3] == Rgb(170, 0, 0); }, 1},
  };
  for (auto& c : cases) {
    // Only the counter is reset between rows; the property values carry over.
    changes_ = 0;
    c.Call();
    EXPECT_TRUE(c.Check()) << c.Name;
    EXPECT_EQ(changes_, c.Changes) << c.Name;
  }
}

TEST_F(ViewPropertiesTest, ButtonFontSizeClampsAndRecomputesMetricsFromTheFont) {
  vp_->SetButtonFontSize(30);
  EXPECT_EQ(vp_->ButtonFontSize, 24);
  // The expected height is measured at run time at the clamped size 24, not the requested 30, so
  // the test does not depend on which font the platform substitutes.
  const int h = ovra::platform::TextHeight(ovra::platform::SubstituteFont("Tahoma", 24));
  EXPECT_EQ(vp_->FieldHeight, 2 * h + 2);
  // The floor is 2 * 6 + 32 = 44. A text height of 30 would give 2 * 30 + 2 = 62 and win, while
  // one of 20 gives 42 and the button stays at 44.
  EXPECT_EQ(vp_->ButtonHeight, std::max(2 * 6 + 32, 2 * h + 2));
  vp_->SetButtonFontSize(8);
  // h is still the height at size 24, so this shows that the metrics were computed again for the
  // smaller font.
  EXPECT_LT(vp_->FieldHeight, 2 * h + 2);
  EXPECT_EQ(vp_->ButtonHeight, std::max(44, vp_->FieldHeight));
}

TEST_F(ViewPropertiesTest, DefaultSectionHoldsOnlyTheThreeMetricKeys) {
  // Braces are needed: with parentheses this line would declare a function instead of an object.
  TFastIni ini{std::string()};
  vp_->SaveToIni(&ini);
  auto keys = Keys(ini);
  // Sorted so that the order in which the keys are written does not matter.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"ButtonHeight", "FieldHeight", "IconSize"}));
  EXPECT_EQ(ini.ReadInteger("ViewProperties", "IconSize", 0), 32);
}

TEST_F(ViewPropertiesTest, ChangedValuesRoundTripAndPresetRestoresWithOneEvent) {
  vp_->SetMainColor(2, Rgb(1, 2, 3));
  vp_->SetGridWidth(2.5);
  vp_->SetValueDigits(7);
  vp_->SetFullScreen(true);
  TFastIni ini{std::string()};
  vp_->SaveToIni(&ini);
  EXPECT_EQ(ini.ReadInteger("ViewProperties", "MainColor2", 0), int32_t(Rgb(1, 2, 3)));
  EXPECT_FALSE(ini.ValueExists("ViewProperties", "MainColor1"));
  // A second object is loaded, so the values checked on it can only have come through the ini.
  TViewProperties other;
  other.LoadFromIni(&ini);
  EXPECT_EQ(other.MainColor[2], Rgb(1, 2, 3));
  EXPECT_EQ(other.GridWidth, 2.5);
  EXPECT_EQ(other.ValueDigits, 7);
  EXPECT_TRUE(other.FullScreen);
  // The setters above have raised events of their own; from here only those of Preset are counted.
  changes_ = 0;
  vp_->Preset();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(vp_->MainColor[2], Rgb(127, 127, 255));
  EXPECT_FALSE(vp_->FullScreen);
}

TEST_F(ViewPropertiesTest, ValuesFromTheFileAreClampedToTheSettersRanges) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  // Apart from MemoryWidth and ArgumentDigits, the values lie outside the accepted ranges, so each
  // shows which limit it is brought to: 1000 becomes font size 27, -3 becomes button font size 8.
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat",
                             "[ViewProperties]\r\nDataWidth=9\r\nGridWidth=nan\r\nMemoryWidth=2.5\r\n"
                             "FontSize=1000\r\nButtonFontSize=-3\r\nValueDigits=77\r\nArgumentDigits=6\r\n"
                             "MainColor0=-1\r\nIconSize=100000\r\n");
  vp_->DataModuleCreate();
  EXPECT_EQ(vp_->DataWidth, 4.0);
  // NaN compares false with both limits, so a plain comparison clamp could let it through; the
  // expected result is 1.0.
  EXPECT_EQ(vp_->GridWidth, 1.0);
  EXPECT_EQ(vp_->MemoryWidth, 2.5);  // in range: unchanged
  EXPECT_EQ(vp_->FontSize, 27);
  EXPECT_EQ(vp_->ButtonFontSize, 8);
  EXPECT_EQ(vp_->ValueDigits, 8);
  EXPECT_EQ(vp_->ArgumentDigits, 6);
  // -1 has all 32 bits set, and only the 24 colour bits may remain.
  EXPECT_EQ(vp_->MainColor[0], 0xFFFFFFu);
  EXPECT_LE(vp_->IconSize, 128);
}

TEST_F(ViewPropertiesTest, SaveSetupKeepsOtherSectionsAndWritesOnlyDifferences) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  // The key Old shows that the section is replaced as a whole and not merged, while Common must
  // survive the rewrite.
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat", "[Common]\r\nModelIndex=3\r\n[ViewProperties]\r\nOld=1\r\n");
  vp_->SetValueDigits(4);
  vp_->SaveSetup();
  // Read back through a new object, so the checks see what reached the disk.
  TFastIni ini(dir_.Path() + "System/Setup.dat");
  EXPECT_EQ(ini.ReadInteger("Common", "ModelIndex", 0), 3);
  EXPECT_FALSE(ini.ValueExists("ViewProperties", "Old"));
  EXPECT_EQ(ini.ReadInteger("ViewProperties", "ValueDigits", 0), 4);
}

}  // namespace
