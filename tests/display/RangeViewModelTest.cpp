// The channel window on the real trace model and calibration store: the
// first trace exists, the traces see the window's range and settings, and
// added traces are dealt over the graph areas.
#include <memory>

#include "channel/Range.h"
#include "display/GuiTestSupport.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

class RangeViewModelTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = DisplayServices;
    DisplayServices = TDisplayServices{};
    parent_ = std::make_unique<QWidget>();
    view_ = std::make_unique<TRangeView>(parent_.get());
  }
  void TearDown() override {
    view_.reset();
    parent_.reset();
    DisplayServices = saved_;
    GuiTest::TearDown();
  }
  std::unique_ptr<QWidget> parent_;
  std::unique_ptr<TRangeView> view_;
  TDisplayServices saved_;
};

TEST_F(RangeViewModelTest, WindowMakesTheTraceListAndCalibrationStore) {
  TMeasureList* list = GetMeasureList(view_->Traces());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetRange(), view_->GetRange());
  EXPECT_NE(view_->GetCalibr(), nullptr);
  EXPECT_EQ(view_->GetSubView(0)->Traces, (TSubMeasList{list->GetItem(0)}));
  view_->UpdateCalibrationStatus();
  EXPECT_EQ(view_->GetCalStatus(), 0);
  EXPECT_EQ(view_->GetRange()->Calibration, view_->GetCalibr());
}

TEST_F(RangeViewModelTest, AddedTracesAreDealtAndTheActiveOneFollows) {
  TMeasureList* list = GetMeasureList(view_->Traces());
  int changes = 0;
  view_->OnChange = [&](void*) { ++changes; };
  view_->SetTraceLayout(1);
  list->AddMeasurement(0, 0, 0, 0);
  list->AddMeasurement(0, 0, 0, 0);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(view_->GetSubView(0)->GetTraceCount(), 2);
  EXPECT_EQ(view_->GetSubView(1)->GetTraceCount(), 1);
  EXPECT_EQ(view_->GetSubViewIndex(list->GetItem(2)), 0);
  EXPECT_GE(changes, 3);
  view_->SetVelocityFactor(0.66);  // recalculates the real traces
  EXPECT_EQ(view_->VelocityFactor, 0.66);
}

}  // namespace
