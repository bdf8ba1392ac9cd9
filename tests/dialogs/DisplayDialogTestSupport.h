#pragma once
// What the tests of the display and output dialogs share: the program on
// a simulated analyzer with its main window shown and the sweep held (so
// that only the dialogs make the channel windows paint), paints of the
// shown channel windows counted, a scripted colour chooser and a fixed
// first screen.
#include <QCoreApplication>
#include <QImage>

#include <optional>
#include <vector>

#include "EngineDialogTestSupport.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/ColorChooser.h"
#include "platform/qt/FirstScreen.h"
#include "platform/qt/Timers.h"
#include "trace/MeasureList.h"

namespace display_dialog_test {

using namespace engine_dialog_test;

// Answers from a script: each run records the colour it was preset with
// and confirms with the next colour, or cancels (nullopt).
class ScriptedColorChooser : public ovra::platform::IColorChooser {
 public:
  bool Choose(QWidget* owner, uint32_t& color) override {
    Owners.push_back(owner);
    Presets.push_back(color);
    if (Answers.empty()) return false;
    const std::optional<uint32_t> answer = Answers.front();
    Answers.erase(Answers.begin());
    if (!answer) return false;
    color = *answer;
    return true;
  }
  std::vector<std::optional<uint32_t>> Answers;
  std::vector<uint32_t> Presets;
  std::vector<QWidget*> Owners;
};

class DisplayDialogTest : public EngineDialogTest {
 protected:
  void SetUp() override {
    EngineDialogTest::SetUp();
    ovra::platform::SetColorChooser(&Chooser);
  }
  void TearDown() override {
    ovra::platform::SetColorChooser(nullptr);
    ovra::platform::SetFirstScreenSizeSource({});
    EngineDialogTest::TearDown();
  }

  // The program with its main window shown and the sweep held after a
  // few sweeps, channel layout 2 (two channels shown).
  void StartHeld() {
    StartModel(1);
    MainFrm->resize(1000, 700);
    MainFrm->show();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    ASSERT_TRUE(SweepsMore(1));
    GetScanner()->SetTriggerMode(0);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
    MainFrm->SetChannelLayout(1);
    MainFrm->SetViewMaximized(false);
    Settle();
  }

  // Lets pending paints and the repaint throttle's timer run.
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      Clock.AdvanceMs(50);
      ovra::platform::FireDueTimers();
      for (int k = 0; k < 5; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

  static TDrawingPlane* Plane(int channel) { return MainFrm->GetRangeView(channel)->DrawingPlane(); }

  // Paints of the shown channel windows (channels 0 and 1) counted over
  // an action; true when each of them painted again.
  bool ShownChannelsRepaint(const std::function<void()>& action) {
    Settle();
    const uint64_t a = Plane(0)->PaintCount(), b = Plane(1)->PaintCount();
    action();
    Settle();
    return Plane(0)->PaintCount() > a && Plane(1)->PaintCount() > b;
  }
  bool NoChannelRepaints(const std::function<void()>& action) {
    Settle();
    const uint64_t a = Plane(0)->PaintCount(), b = Plane(1)->PaintCount();
    action();
    Settle();
    return Plane(0)->PaintCount() == a && Plane(1)->PaintCount() == b;
  }

  // Counts the display properties' change events (the main window's
  // handler still runs).
  int* CountChanges() {
    auto counter = std::make_shared<int>(0);
    ViewProperties->OnChange = [counter, chained = ViewProperties->OnChange](TViewProperties* s) {
      ++*counter;
      if (chained) chained(s);
    };
    counters_.push_back(counter);
    return counter.get();
  }

  ScriptedColorChooser Chooser;

 private:
  std::vector<std::shared_ptr<int>> counters_;
};

}  // namespace display_dialog_test
