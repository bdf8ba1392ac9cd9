// The dialog frame against the 16.7 ms of one frame at 60 Hz: opening a
// dialog (construction, refresh, layout, first paint) and one refresh
// message to ten open dialogs repainted after it; the Display dialog laid
// out again after a font size change; the file chooser filling itself from
// a folder of 10,000 files and scrolling it with its thumb.
// There is no peer to time beside these (the forms are this program's own).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "core/LanguageDM.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/ListPicker.h"
#include "dialogs/analysis/DisplayDialogUnit.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "dialogs/analysis/SelectSourcePortUnit.h"
#include "display/ViewPropertiesDM.h"
#include "platform/Paths.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"
#include "BenchProgramSupport.h"

namespace {

using bench_program::App;
using bench_program::TempFolder;

// The display and language modules the forms read.
void Modules() {
  App();
  static TViewProperties vp;
  static TLangModule lang;
  ViewProperties = &vp;
  LangModule = &lang;
}

// A dialog of eight value rows, two of them toggles, and Ok.
class TBenchFrm : public TDialogFrame {
 public:
  TBenchFrm(const std::string& name, int* counter) : TDialogFrame(name, nullptr), FCounter(counter) {
    SetCaption("Bench");
    for (int i = 0; i < 6; ++i)
      AddKeypadRow("Value" + std::to_string(i), "Value " + std::to_string(i),
                   {.Caption = "Value", .ValueKind = 0, .Unit = 1, .Get = [this] { return *FCounter * 1.5; },
                    .Set = [](double) {}},
                   [this, i] { return std::optional<std::string>(std::to_string(*FCounter + i) + " MHz"); });
    AddToggleRow("On", "On", [this] { return *FCounter % 2 == 0; }, [](bool) {});
    AddToggleRow("Off", "Off", [this] { return *FCounter % 3 == 0; }, [](bool) {});
    MakeOk();
    MakeEscapeButton();
    Finish();
  }
  void LayoutControls() override {
    const int w = DialogWidth();
    SizeRows(w, 10);
    PlaceCaption(w);
    for (int i = 0; i < 6; ++i) PlaceRow("Value" + std::to_string(i), GetDialogCellRect(2 + i, w, 1, 1, 0));
    PlaceRow("On", GetDialogCellRect(8, w, 1, 2, 0));
    PlaceRow("Off", GetDialogCellRect(8, w, 2, 2, 0));
    SetBounds(btOk, GetDialogCellRect(10, w, 1, 1, 0));
  }

 private:
  int* FCounter;
};

void BM_OpenDialog(benchmark::State& state) {
  Modules();
  int counter = 0;
  for (auto _ : state) {
    TBenchFrm d("TBenchFrm", &counter);
    d.show();
    // The first paint, into an image (the offscreen screen paints nothing).
    benchmark::DoNotOptimize(d.grab());
  }
}
BENCHMARK(BM_OpenDialog)->Unit(benchmark::kMillisecond);

void BM_OpenPortPicker(benchmark::State& state) {
  Modules();
  int port = 12;
  for (auto _ : state) {
    TSourcePortFrm p(nullptr, &port);
    p.show();
    benchmark::DoNotOptimize(p.grab());
  }
}
BENCHMARK(BM_OpenPortPicker)->Unit(benchmark::kMillisecond);

// The Display dialog after a font size entered on its keypad: both font
// sizes set, the button metrics recomputed, the dialog laid out again for
// them, re-read and painted. Sizes 10 and 16 take turns, so each round is
// a real change.
void BM_DisplayFontRelayout(benchmark::State& state) {
  Modules();
  TDisplayFrm d(nullptr);
  d.show();
  bool big = false;
  for (auto _ : state) {
    big = !big;
    d.SetFontSizes(big ? 16 : 10);
    d.Refresh();
    benchmark::DoNotOptimize(d.grab());
  }
  ViewProperties->SetFontSize(11);
  ViewProperties->SetButtonFontSize(11);
}
BENCHMARK(BM_DisplayFontRelayout)->Unit(benchmark::kMillisecond);

void BM_RefreshTenDialogs(benchmark::State& state) {
  Modules();
  int counter = 0;
  std::vector<std::unique_ptr<TBenchFrm>> open;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("TBench" + std::to_string(i) + "Frm");
    open.push_back(std::make_unique<TBenchFrm>(names.back(), &counter));
    open.back()->show();
  }
  for (auto _ : state) {
    ++counter;
    for (const std::string& n : names) ovra::platform::SendFormMessage(n, ovra::platform::kRefreshFormMessage);
    for (auto& d : open) benchmark::DoNotOptimize(d->grab());
  }
}
BENCHMARK(BM_RefreshTenDialogs)->Unit(benchmark::kMillisecond);

// A folder of 10,000 files of the chooser's kind.
std::string BigFolder() {
  static std::string folder = [] {
    std::string f = TempFolder("/tmp/bench_dialogs_XXXXXX");
    for (int i = 0; i < 10000; ++i) std::ofstream(f + "file" + std::to_string(i) + ".seg") << "x";
    for (int i = 0; i < 20; ++i) std::filesystem::create_directory(f + "folder" + std::to_string(i));
    f.pop_back();
    return f;
  }();
  return folder;
}

void BM_ChooserFill(benchmark::State& state) {
  Modules();
  std::string name = BigFolder() + "/x.seg";
  for (auto _ : state) {
    TDriveListFrm c(nullptr, "Recall", &name, 6);
    c.show();
    benchmark::DoNotOptimize(c.grab());
    if (c.sgList->RowCount() != 10021) state.SkipWithError("rows");
  }
}
BENCHMARK(BM_ChooserFill)->Unit(benchmark::kMillisecond);

void BM_ChooserThumbScroll(benchmark::State& state) {
  Modules();
  std::string name = BigFolder() + "/x.seg";
  TDriveListFrm c(nullptr, "Recall", &name, 6);
  c.show();
  const QRect g = c.sgList->geometry();
  c.Scroller->ThumbDown();
  int y = g.top();
  // One step: the thumb moved by a pixel, the list scrolled and the chooser
  // painted.
  for (auto _ : state) {
    y = y >= g.bottom() ? g.top() : y + 1;
    c.Scroller->ThumbMove(y);
    benchmark::DoNotOptimize(c.grab());
  }
  c.Scroller->ThumbUp();
}
BENCHMARK(BM_ChooserThumbScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
