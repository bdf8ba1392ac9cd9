// The wait form on the simulated analyzer: averaging sweeps, Cancel, the
// bus trigger, hidden progress and the aborts.
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "AppTestSupport.h"
#include "app/StartOptions.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibrationServices.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"

namespace {

using app_test::AppTest;
using namespace ovra::platform;

class WaitForm : public AppTest {
 protected:
  // Starts the program, lets it sweep once and prepares the scan list the
  // way the calibration code does.
  void Prepare(int averageFactor) {
    Start();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    ASSERT_TRUE(SweepsMore(1));
    s_ = GetScanner();
    r_ = MainFrm->GetActiveRange();
    ASSERT_NE(WaitFormInstance, nullptr);
    ASSERT_EQ(CalibrationServices.WaitSweep, WaitFormInstance);
    r_->SetPointCount(51);
    if (averageFactor > 0) {
      r_->SetAverageFactor(averageFactor);
      r_->SetAverageEnabled(true);
    }
    s_->StopSweep();
    r_->SetAverageCount(0);
    ASSERT_TRUE(s_->PrepareScanItem(0));
    saved_ = s_->OnSweepComplete;
  }
  // Runs the measurement as the calibration code does, with the form's
  // 20 ms ticks driven on the fake clock; during is called at each tick.
  bool Measure(bool hide, std::function<void(int tick)> during = {}) {
    QTimer ticker;
    int tick = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      ++tick;
      if (during) during(tick);
      if (tick == 3000) WaitFormInstance->Cancel();  // a wait that never ends fails the test
      Clock.AdvanceMs(20);
      FireDueTimers();
    });
    ticker.start(2);
    const bool ok = CalibrationServiceCalls::ExecuteSweep("Calibration", hide);
    ticker.stop();
    handlerLeft_ = static_cast<bool>(s_->OnSweepComplete);
    s_->StopSweep();
    s_->OnSweepComplete = saved_;
    return ok;
  }
  TScanner* s_ = nullptr;
  TMultyRange* r_ = nullptr;
  TScanner::TNotifyEvent saved_;
  bool handlerLeft_ = false;
};

// Notes the width a widget has when it is shown (a sweep may end before
// the first tick of the test's timer, so the tick cannot be relied on).
class TShowWatcher : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) ShownWidth = static_cast<QWidget*>(o)->width();
    return false;
  }
  int ShownWidth = 0;
};

TEST_F(WaitForm, SweepsUntilTheAveragingFactorIsReached) {
  Prepare(4);
  TShowWatcher watcher;
  WaitFormInstance->installEventFilter(&watcher);
  const bool ok = Measure(false, [&](int tick) {
    if (tick == 1) {
      const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
      QDir().mkpath(dir);
      WaitFormInstance->grab().toImage().save(dir + "/waitform.png");
    }
  });
  WaitFormInstance->removeEventFilter(&watcher);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r_->AverageCount, 4);
  EXPECT_GT(watcher.ShownWidth, 0);
  EXPECT_EQ(WaitFormInstance->ProgressBar->maximum(), 51);
  EXPECT_EQ(WaitFormInstance->ProgressBar->value(), 51);
  EXPECT_FALSE(handlerLeft_);  // cleared on completion
}

TEST_F(WaitForm, CancelEndsAtOnceAndLeavesTheHandlerToTheCaller) {
  Prepare(1000);
  const bool ok = Measure(false, [&](int tick) {
    if (tick == 1) WaitFormInstance->btCancel->Click();
  });
  EXPECT_FALSE(ok);
  EXPECT_LT(r_->AverageCount, 1000);
  EXPECT_TRUE(handlerLeft_);
}

TEST_F(WaitForm, ASecondSweepAskedForWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  Prepare(999);
  int refused = 0;
  bool inside = false;
  int countAtRefusal = -1;
  const bool ok = Measure(false, [&](int tick) {
    if (tick == 1) {
      inside = WaitFormInstance->IsModal();
      try {
        CalibrationServiceCalls::ExecuteSweep("Other", true);
      } catch (const EAbort& e) {
        refused = e.ErrorNumber;
      }
      countAtRefusal = r_->AverageCount;
      return;
    }
    // Two more averaging sweeps of the first one, then the user cancels.
    if (countAtRefusal >= 0 && r_->AverageCount >= countAtRefusal + 2) WaitFormInstance->Cancel();
  });
  EXPECT_TRUE(inside);
  EXPECT_EQ(refused, 200);
  EXPECT_FALSE(ok);
  EXPECT_GE(r_->AverageCount, countAtRefusal + 2);
  EXPECT_EQ(WaitFormInstance->TopPanel->Caption(), "Calibration");
  EXPECT_FALSE(WaitFormInstance->FHideProgress);
  EXPECT_TRUE(handlerLeft_);
}

TEST_F(WaitForm, EscapeCancels) {
  Prepare(1000);
  const bool ok = Measure(false, [&](int tick) {
    if (tick == 1) {
      QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
      QCoreApplication::sendEvent(WaitFormInstance, &e);
    }
  });
  EXPECT_FALSE(ok);
}

TEST_F(WaitForm, BusTriggerStartsWithoutARemoteTrigger) {
  Prepare(2);
  s_->FTriggerSource = 2;
  EXPECT_TRUE(Measure(false));
  EXPECT_EQ(r_->AverageCount, 2);
}

TEST_F(WaitForm, HiddenProgressHasNoSizeNeverUpdatesTheGaugeAndMeasuresTheSame) {
  Prepare(3);
  QRect shown;
  const int updatesBefore = WaitFormInstance->GaugeUpdates();
  const bool ok = Measure(true, [&](int tick) {
    if (tick == 1) shown = WaitFormInstance->geometry();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(r_->AverageCount, 3);
  EXPECT_LE(shown.width() * shown.height(), 1);
  EXPECT_EQ(WaitFormInstance->GaugeUpdates(), updatesBefore);
}

TEST_F(WaitForm, LostAnalyzerAbortsWithinOneTick) {
  Prepare(1000000);
  int unplugTick = 0, lastTick = 0;
  const bool ok = Measure(false, [&](int tick) {
    lastTick = tick;
    if (tick == 2) {
      Modules->Rig()->Unplug(0);
      unplugTick = tick;
    }
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(WaitFormInstance->ModalResult(), mrAbort);
  EXPECT_GT(unplugTick, 0);
  // Aborted at the first 20 ms tick that sees the analyzer gone.
  EXPECT_LE(lastTick - unplugTick, 50);
}

TEST_F(WaitForm, PowerChannelWithoutAReadyPowerMeterAborts) {
  Prepare(1000000);
  int setTick = 0, openAfter = 0;
  const bool ok = Measure(false, [&](int tick) {
    // The form's tick that followed the change (in the same turn of the
    // test's timer) ended the run: a later turn finds it ended. Whether a
    // later turn comes before the wait looks at the run is the loop's
    // affair, not the form's.
    if (setTick > 0 && WaitFormInstance->ModalResult() == mrNone) openAfter = tick;
    if (tick == 1) {
      s_->FPowerMeterNeeded = true;
      setTick = tick;
    }
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(WaitFormInstance->ModalResult(), mrAbort);
  EXPECT_EQ(setTick, 1);
  EXPECT_EQ(openAfter, 0) << "the run was still open at the test's tick " << openAfter;
}

TEST_F(WaitForm, FailedPreparationOfTheNextAveragingSweepAbortsInsteadOfWaiting) {
  Prepare(1000);
  int failures = 0;
  const bool ok = Measure(true, [&](int tick) {
    if (tick != 1) return;
    // The next sweep's preparation fails (no scan item 0) when the first
    // sweep ends; the hidden form could not be cancelled by anybody.
    auto formHandler = s_->OnSweepComplete;
    s_->OnSweepComplete = [this, formHandler, &failures](TFObject* sender) {
      auto list = std::move(s_->FScanList);
      s_->FScanList.clear();
      failures += s_->PrepareScanItem(0) ? 0 : 1;
      formHandler(sender);
      s_->FScanList = std::move(list);
    };
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(WaitFormInstance->ModalResult(), mrAbort);
  EXPECT_GE(failures, 1);
  EXPECT_LT(r_->AverageCount, 1000);
}

TEST_F(WaitForm, InvisibleModeHidesTheProgressEvenWhenTheCallerShowsIt) {
  Prepare(2);
  // The main window is on screen, as after a remote client's SYST:SHOW.
  ASSERT_TRUE(MainFrm->isVisible());
  const TStartOptions saved = StartOptions();
  TStartOptions o = saved;
  o.InvisibleStart = true;
  SetStartOptions(o);
  const int updatesBefore = WaitFormInstance->GaugeUpdates();
  const bool ok = Measure(false);
  SetStartOptions(saved);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(WaitFormInstance->FHideProgress);
  EXPECT_EQ(WaitFormInstance->GaugeUpdates(), updatesBefore);
  // The measurement leaves it there.
  EXPECT_TRUE(MainFrm->isVisible());
}

}  // namespace

