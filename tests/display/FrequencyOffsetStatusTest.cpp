// The stimulus line of a channel says that no correction applies while the
// frequency offset is on: the channel then keeps a reflection as the
// receiver's uncorrected magnitude, whatever the calibration.
#include <string>
#include <vector>

#include "display/GraphTestSupport.h"

namespace {

using display_test::GraphTest;
using display_test::TTextWritten;

class FrequencyOffsetStatus : public GraphTest {
 protected:
  bool Shown(const std::string& text) {
    Paint(640, 400);
    return FindText(Texts(), text) != nullptr;
  }
};

TEST_F(FrequencyOffsetStatus, TheStimulusLineSaysNoCorrectionApplies) {
  TMultyRange* r = view_->GetRange();
  const std::string usual = view_->GetCalStatusText();
  ASSERT_FALSE(usual.empty());
  EXPECT_TRUE(Shown(usual));
  EXPECT_FALSE(Shown("Offset: no Cor"));
  r->SetFOMState(true);
  ASSERT_TRUE(r->FOMState);
  EXPECT_TRUE(Shown("Offset: no Cor"));
  EXPECT_EQ(Plane()->CalStatusText, "Offset: no Cor");
  r->SetFOMState(false);
  EXPECT_TRUE(Shown(usual));
  EXPECT_FALSE(Shown("Offset: no Cor"));
}

}  // namespace
