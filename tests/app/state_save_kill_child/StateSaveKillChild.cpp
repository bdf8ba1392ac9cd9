// Helper of the state save-kill test: the whole program offscreen on the
// simulator saves its state, generation after generation, until it is
// killed. Arguments: the program folder and the first generation. Before
// each save it prints "S state.cfg <g>", after it "D state.cfg <g>"; the
// generation is stamped into the captions of the first and the last
// channel, so a file that holds both stamps equal was written whole.
#include <QApplication>

#include <cstdio>
#include <string>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "display/RangeViewFrame.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  ovra::platform::SetProgramFolder(argv[1]);
  long g = std::stol(argv[2]);
  TApplicationModules modules;
  modules.CreateAll();
  while (!MainFrm->GetRangeView(15)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  MainFrm->SetChannelLayout(11);
  MainFrm->SaveType = 2;
  for (;; ++g) {
    const std::string stamp = "g" + std::to_string(g);
    MainFrm->GetRangeView(0)->SetMeasCaption(stamp);
    MainFrm->GetRangeView(15)->SetMeasCaption(stamp);
    std::printf("S state.cfg %ld\n", g);
    std::fflush(stdout);
    MainFrm->SaveState("state");
    std::printf("D state.cfg %ld\n", g);
    std::fflush(stdout);
    QCoreApplication::processEvents();
  }
}
