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

namespace {

// What says that the channel is no corrected measurement goes before what
// is optional: in a channel of any size that paints its graph, the
// stimulus line says it (whole, or broken between its words onto lines of
// their own, in order), with the frequency offset on ("Offset: no Cor")
// and without a calibration ("--"). Its start and stop show together or
// not at all: one end alone says no range.
TEST_F(FrequencyOffsetStatus, ANarrowChannelStillSaysNoCorrectionApplies) {
  const std::string none = view_->GetCalStatusText();
  ASSERT_EQ(view_->GetCalStatus(), 0) << "the channel has no calibration";
  const struct {
    int W, H;
  } sizes[] = {{640, 400}, {400, 200}, {237, 258}, {215, 172}, {200, 200}, {160, 120},
               {118, 516}, {118, 129}, {100, 100}, {100, 150}};
  for (bool offset : {true, false}) {
    view_->GetRange()->SetFOMState(offset);
    const std::string status = offset ? "Offset: no Cor" : none;
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(offset ? "offset on, " : "offset off, ") + std::to_string(size.W) + " x " +
                   std::to_string(size.H));
      const std::vector<TTextWritten> texts = PaintWatched(size.W, size.H);
      SaveGrab(Plane()->BackBuffer(), "no_correction_" + std::to_string(offset) + "_" + std::to_string(size.W) + "x" +
                                          std::to_string(size.H) + ".png");
      ASSERT_GT(view_->GetSubView(0)->GraphRect.height(), 0) << "the channel paints its graph";
      // The texts the status item writes, in their order.
      const QRect area = Plane()->CalStatusArea.Rect;
      std::string said;
      for (const TTextWritten& t : texts)
        if (!area.isEmpty() && area.contains(t.Rect.center()) && status.find(t.Text) != std::string::npos)
          said += (said.empty() ? "" : " ") + t.Text;
      EXPECT_EQ(said, status);
      for (const TTextWritten& t : texts) {
        EXPECT_TRUE(QRect(1, 1, size.W - 2, size.H - 2).contains(t.Rect)) << "\"" << t.Text << "\" leaves the channel";
      }
      const bool start = !Plane()->StimulusValue1Area.Rect.isEmpty(), stop = !Plane()->StimulusValue2Area.Rect.isEmpty();
      EXPECT_EQ(start, stop) << "one end of the range alone";
    }
  }
}

}  // namespace
