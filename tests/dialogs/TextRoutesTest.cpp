// A text comes in by three routes: an SCPI string parameter, an argument of
// the automation tree, and a dialog's keyboard (typed or pasted). Each
// makes every line end of the text one blank, once, by the same rule, so
// that the text in memory, the SCPI reply, the automation result and the
// text a saved file gives back are the same text; no reply holds a line end
// inside a value, so the reply after it is the next query's and not the
// rest of this one.
//
// The table runs every route over every text a user can set by it: window
// titles, kit labels, standard labels (all three routes), and the kit
// description and cable names (the dialogs only).
#include <memory>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "SCPI/GpibDM.h"
#include "SCPI/ScpiSessionSupport.h"
#include "TLB/AutomationClient.h"
#include "app/MainForm.h"
#include "app/VirtualKeyboardUnit.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitFiles.h"
#include "calkit/CalKitsDM.h"
#include "core/FitText.h"
#include "dialogs/analysis/DisplayDialogUnit.h"
#include "dialogs/setup/CableEditUnit.h"
#include "dialogs/setup/EditCalKitUnit.h"
#include "display/RangeViewFrame.h"
#include "platform/qt/QtEventPump.h"
#include "timedomain/CablesDM.h"

namespace {

using namespace dialog_test;
using scpi_test::TClient;
using ovra::automation::S_OK;
using ovra::automation::TVariant;
using tlb_test::TObject;

enum class TRoute { Scpi, Bus, Dialog };

const char* RouteName(TRoute r) { return r == TRoute::Scpi ? "SCPI" : r == TRoute::Bus ? "bus" : "dialog"; }

// What each route is given: an SCPI line ends at its line feed and holds
// no NUL, so the SCPI texts carry carriage returns; the bus and a paste
// carry every kind of line end. None stands at an end of the text, where
// the files drop blanks.
const std::vector<std::string>& GivenTexts(TRoute r) {
  static const std::vector<std::string> scpi = {"one\rtwo", "one\r\rtwo\ttab 'q'"};
  static const std::vector<std::string> other = {"one\ntwo", "one\r\ntwo\rthree\nfour", "one\n\rtwo \"q\" 'q'",
                                                 std::string("one\0two", 7)};
  return r == TRoute::Scpi ? scpi : other;
}

class TextRoutes : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    savedMakeGpib_ = AppServices.MakeGPIB;
    InstallGpibModule();
    ovra::tlb::TAutomationServer::TOptions options;
    options.UseBus = false;
    ASSERT_TRUE(server_.Initialize("ovra InvisibleMode", options));
    StartOn(1);
    pump_ = std::make_unique<ovra::platform::ScopedEventPump>(&ovra::platform::QtPumpEvents);
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    app_ = tlb_test::CreateApplication(ovra::tlb::kArvelProgId);
    ASSERT_TRUE(app_);
    root_ = app_.Child("SCPI");
    client_ = std::make_unique<TClient>();
    ASSERT_EQ(Query("SENS1:CORR:COLL:CKIT 1;*OPC?"), std::vector<std::string>{"1"});
  }
  void TearDown() override {
    client_.reset();
    root_ = TObject();
    app_ = TObject();
    pump_.reset();
    server_.End();
    if (Cables) Cables->RestoreDefaults();
    DialogTest::TearDown();
    AppServices.MakeGPIB = savedMakeGpib_;
  }

  // The reply lines of one program message.
  std::vector<std::string> Query(const std::string& message) {
    const size_t before = client_->Lines().size();
    client_->Write(message + "\n");
    const std::vector<std::string> lines = client_->Lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
  // An SCPI string parameter holding the text.
  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  // The next keyboard is given the text as a paste into its edit, then Ok.
  void KeyboardPasted(const std::string& text) {
    Expect("TVirtualKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
      k.CommonEdit->clear();
      k.CommonEdit->insert(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
      MouseDown(k.btApply);
    });
  }

  static TCalKit& Kit() { return CalKitsModule->Kits->Kit(0); }

  std::function<std::unique_ptr<IAppRemoteControl>()> savedMakeGpib_;
  ovra::tlb::TAutomationServer server_;
  std::unique_ptr<ovra::platform::ScopedEventPump> pump_;
  TObject app_, root_;
  std::unique_ptr<TClient> client_;
};

// One text a user can set: how each route sets it (empty where the route
// has none), how the program holds it, how it is queried, and how a file
// keeps it.
struct TText {
  const char* What;
  std::function<std::string()> Held;
  std::string ScpiSet, ScpiQuery;         // the header of the setting and of the query
  std::function<TObject()> BusObject;     // the object whose member holds the text
  std::string BusMember;
  std::function<void()> Dialog;           // opens the keyboard on the text (scripted before)
  std::function<void()> SaveChangeRecall; // saves, sets another text, loads the file again
};

TEST_F(TextRoutes, EveryRouteKeepsATextOnOneLineAndTheScreenFileAndRepliesAgree) {
  TRangeView* view = MainFrm->GetRangeView(0);
  ASSERT_NE(view, nullptr);
  TObject display = root_.Child("DISPlay");
  TObject kit = root_.Child("SENSe", {TVariant::Long(1)}).Child("CORRection").Child("COLLect").Child("CKIT");
  const std::vector<TText> texts = {
      {"window title", [&] { return view->MeasCaption; }, "DISP:WIND1:TITL:DATA", "DISP:WIND1:TITL:DATA?",
       [&] { return display.Child("WINDow", {TVariant::Long(1)}).Child("TITLe"); }, "DATA",
       [&] {
         TDisplayFrm d(nullptr);
         d.btEditMouseDown();
       },
       [&] {
         MainFrm->SaveState("routes");
         view->SetMeasCaption("other");
         MainFrm->LoadState("routes");
       }},
      {"kit label", [] { return Kit().Label; }, "SENS1:CORR:COLL:CKIT:LAB", "SENS1:CORR:COLL:CKIT:LAB?",
       [&] { return kit; }, "LABel",
       [] {
         TCalKitFrm e(nullptr, 0);
         e.show();
         MouseDown(Child<QWidget>(e, "pnLabelValue"));
       },
       [] {
         ExportCalKit(Kit(), "routes");
         Kit().SetLabel("other");
         ImportCalKit(Kit(), "routes");
       }},
      {"standard label", [] { return Kit().StdAt(kSlotShort).Name; }, "SENS1:CORR:COLL:CKIT:STAN1:LAB",
       "SENS1:CORR:COLL:CKIT:STAN1:LAB?", [&] { return kit.Child("STAN", {TVariant::Long(1)}); }, "LABel",
       [] {
         TCalKitFrm e(nullptr, 0);
         e.sgList->SetRow(0);
         e.sgList->SetCol(1);
         e.EditCell();
       },
       [] {
         ExportCalKit(Kit(), "routes");
         Kit().StdAt(kSlotShort).Name = "other";
         ImportCalKit(Kit(), "routes");
       }},
      {"kit description", [] { return Kit().Description; }, "", "", nullptr, "",
       [] {
         TCalKitFrm e(nullptr, 0);
         e.show();
         MouseDown(Child<QWidget>(e, "pnDescriptionValue"));
       },
       [] {
         ExportCalKit(Kit(), "routes");
         Kit().SetDescription("other");
         ImportCalKit(Kit(), "routes");
       }},
      {"cable name", [] { return Cables->GetType(1); }, "", "", nullptr, "",
       [] {
         TCableEditFrm e(nullptr);
         e.sgList->SetRow(2);
         e.sgList->SetCol(1);
         e.EditCell();
       },
       [] {
         Cables->SaveToFile("routes");
         Cables->SetType(1, "other");
         ASSERT_TRUE(Cables->LoadFromFile(ovra::platform::GetProgramFolder() + "Cable/routes.cbl"));
       }},
  };

  for (const TText& t : texts) {
    for (TRoute route : {TRoute::Scpi, TRoute::Bus, TRoute::Dialog}) {
      if ((route == TRoute::Scpi && t.ScpiSet.empty()) || (route == TRoute::Bus && !t.BusObject)) continue;
      for (const std::string& given : GivenTexts(route)) {
        SCOPED_TRACE(std::string(t.What) + " by " + RouteName(route) + ": " + ::testing::PrintToString(given));
        const std::string fit = FitText(given);
        ASSERT_FALSE(HoldsLineEnd(fit));
        switch (route) {
          case TRoute::Scpi:
            ASSERT_EQ(Query(t.ScpiSet + " " + Quoted(given) + ";:SYST:ERR?"),
                      std::vector<std::string>{"0, No error"});
            break;
          case TRoute::Bus: {
            const tlb_test::TResult r = t.BusObject().Put(t.BusMember, TVariant::Text(given));
            ASSERT_EQ(r.Hr, S_OK) << r.Description();
            break;
          }
          case TRoute::Dialog:
            KeyboardPasted(given);
            t.Dialog();
            ASSERT_TRUE(AllScriptsRan());
            break;
        }
        // In memory, the text as every route keeps it.
        EXPECT_EQ(t.Held(), fit);
        // Queried over SCPI: one line, and the next query's reply comes next.
        if (!t.ScpiQuery.empty()) {
          EXPECT_EQ(Query(t.ScpiQuery + ";*OPC?;:" + t.ScpiQuery), (std::vector<std::string>{fit, "1", fit}));
        }
        // Through the tree.
        if (t.BusObject) {
          EXPECT_EQ(t.BusObject().Get(t.BusMember).Text(), fit);
        }
        // Saved and recalled.
        t.SaveChangeRecall();
        EXPECT_EQ(t.Held(), fit);
      }
    }
  }
}

}  // namespace
