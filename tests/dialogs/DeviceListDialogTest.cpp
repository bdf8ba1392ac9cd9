// The Device List dialog on one to sixteen simulated analyzers: the slot
// table with its serial, offset and state rules, adding and removing
// slots with the engine's refusals, reordering with the selection
// following the analyzer, offsets on the keypad (only on rows that hold
// an analyzer), the two pickers, Adjust Immediate restarting the sweep
// even in hold, analyzers lost and found while the list is open, the
// keys and the look.
#include <QPointer>

#include "EngineDialogTestSupport.h"
#include "dialogs/setup/DeviceListUnit.h"
#include "platform/qt/Forms.h"

namespace {

using namespace engine_dialog_test;

class DeviceList : public EngineDialogTest {
 protected:
  // The program with the analyzer count and remembered serials in its
  // settings and the given analyzers on the rig (device index = slot).
  // perAnalyzer: further rig lines of each analyzer; rigTail: sections
  // after them (links).
  void StartWith(int model, int count, const std::vector<int>& present, const std::vector<uint32_t>& remembered = {},
                 const std::vector<std::string>& perAnalyzer = {}, const std::string& rigTail = "") {
    const std::string system = dir_.Path() + "System";
    ovra::platform::ForceDirectories(system);
    std::string setup = "[Common]\r\nModelIndex=" + std::to_string(model) + "\r\nAnalyzerCount=" +
                        std::to_string(count) + "\r\n";
    for (size_t i = 0; i < remembered.size(); ++i)
      if (remembered[i]) setup += "AnalyzerSerial" + std::to_string(i) + "=" + std::to_string(remembered[i]) + "\r\n";
    Write(system + "/Setup.dat", setup);
    std::string rig = "[Rig]\r\nSpeed=Fast\r\n";
    for (int i : present)
      rig += "[Analyzer " + std::to_string(i) + "]\r\nModel=" + std::to_string(model) + "\r\nSerial=" +
             std::to_string(100 + i) + "\r\n" +
             (static_cast<size_t>(i) < perAnalyzer.size() ? perAnalyzer[static_cast<size_t>(i)] : std::string());
    Write(system + "/SimRig.ini", rig + rigTail);
    Start();
  }
  static bool AllReady() { return MainFrm->FReady; }
  // The texts of a slot's row (1-based grid row = slot + 1).
  static std::vector<std::string> RowTexts(const TDeviceListFrm& d, int slot) {
    std::vector<std::string> texts;
    for (int c = 0; c < 4; ++c) texts.push_back(d.sgList->Cell(c, slot + 1));
    return texts;
  }
  static std::vector<std::string> Serials(const TDeviceListFrm& d, int count) {
    std::vector<std::string> serials;
    for (int i = 0; i < count; ++i) serials.push_back(d.sgList->Cell(1, i + 1));
    return serials;
  }
  // Adjust Immediate in hold: the sweep is stopped, the adjustment runs
  // against slot 0, the list is read again, and one sweep runs from the
  // first item before hold holds again.
  void AdjustImmediateInHold(int analyzers) {
    StartModel(1, analyzers);
    ASSERT_TRUE(Until(AllReady));
    TScanner* s = Scanner();
    s->SetTriggerMode(0);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    TDeviceListFrm d(nullptr);
    d.show();
    const int before = Sweeps;
    MouseDown(d.btAdjustImmediate);
    EXPECT_EQ(s->FItemIndex, 0);
    ASSERT_TRUE(Until([&] { return Sweeps > before; }));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(Sweeps, before + 1);
    EXPECT_EQ(s->FTriggerMode, 0);
    EXPECT_EQ(d.sgList->Cell(2, 1), " 0 Hz");
  }
  // The next wait form runs its sweep to the end (cancelled, as the user
  // would, when a stalled pass keeps it open for 10 s).
  void WaitFinishes() {
    Expect("TWaitFrm", [](TDialogForm& f) {
      if (!app_test::PumpUntil([&] { return f.ModalResult() != mrNone; }, 10000)) f.CloseWith(mrCancel);
    });
  }
  void DoubleClickSlot(TDeviceListFrm& d, int slot) {
    const int row = slot + 1;
    d.sgList->SetTopRow(std::clamp(row, 1, d.Scroller->LastTopRow()));
    DoubleClick(d.sgList, d.sgList->CellRect(1, row).center());
  }
};

TEST_F(DeviceList, TheTableShowsEverySlotInFourColumnsAndTheLayoutHoldsElevenRows) {
  StartModel(1, 3);
  ASSERT_TRUE(Until(AllReady));
  TDeviceListFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Device List");
  const int a = TDialogFrame::HWidth(6), b = TDialogFrame::HWidth(11);
  const int w = a + 3 * b + 3 * G();
  EXPECT_EQ(d.width(), w);
  EXPECT_EQ(d.height(), 11 * FH() + 7 * G());
  EXPECT_EQ(d.sgList->ColCount(), 4);
  EXPECT_EQ(d.sgList->RowCount(), 17);
  EXPECT_EQ(d.sgList->FixedRows, 1);
  EXPECT_EQ(RowTexts(d, -1), (std::vector<std::string>{" Port", " Serial No", " Ref.Offset", " State"}));
  EXPECT_EQ(RowTexts(d, 0), (std::vector<std::string>{" 1", " 00000100", " 0 Hz", " Ready"}));
  EXPECT_EQ(RowTexts(d, 2), (std::vector<std::string>{" 3", " 00000102", " 0 Hz", " Ready"}));
  for (int slot = 3; slot < 16; ++slot) EXPECT_EQ(RowTexts(d, slot), std::vector<std::string>(4)) << slot;
  // Six rows with the header; room kept for the scroll track.
  const QRect g = d.sgList->geometry();
  EXPECT_EQ(g.top(), 3 * G() + 2 * FH());
  EXPECT_EQ(g.height(), 6 * FH() + 1);
  EXPECT_EQ(g.width(), w - 6 * G());
  EXPECT_EQ(d.sgList->ColWidth(0), a);
  EXPECT_EQ(d.sgList->ColWidth(1), b);
  EXPECT_EQ(d.sgList->ColWidth(2), b);
  EXPECT_EQ(d.sgList->ColWidth(3), g.width() - a - 2 * b);
  EXPECT_FALSE(d.VScrollBar->geometry().isEmpty());
  EXPECT_FALSE(d.VScrollShape->geometry().isEmpty());
  // The rows below the grid.
  const int below = g.bottom() + 1;
  EXPECT_EQ(Panel(d, "pnSyncMode")->geometry().top(), below + G());
  EXPECT_EQ(d.btMoveUp->geometry().top(), below + G());
  EXPECT_GT(d.btMoveUp->geometry().left(), Panel(d, "pnSyncMode")->geometry().right());
  EXPECT_EQ(d.btAdjustImmediate->geometry().top(), below + 2 * G() + FH());
  EXPECT_EQ(d.btOk->geometry().top(), below + 3 * G() + 2 * FH());
  // A gap below Ok, and the grid's extra pixel.
  EXPECT_EQ(d.btOk->geometry().bottom() + 1 + G(), d.height() + 1);
  EXPECT_EQ(d.btAddNext->Caption(), "Add Next");
  EXPECT_EQ(d.btRemoveLast->Caption(), "Remove Last");
  EXPECT_EQ(d.btAdjustImmediate->Caption(), " Adjust Immediate");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnSyncMode")->Caption(), " Synchronization");
  EXPECT_EQ(Child<TLabelPanel>(d, "pnAutoAdjust")->Caption(), " Frequency Adjust Period");
  EXPECT_EQ(Value(d, "SyncMode"), " USB Bus");
  EXPECT_EQ(Value(d, "AutoAdjust"), " OFF");
  d.show();
  Grab(d, "device-list");
}

TEST_F(DeviceList, SerialAndOffsetTextsFollowTheirRules) {
  struct Serial {
    uint32_t read, remembered;
    const char* text;
  } serials[] = {{0, 0, "00000000"},       {12345678, 0, "12345678"}, {0, 4242, "00004242 *"},
                 {77, 4242, "00000077"},   {4294967295u, 0, "4294967295"}};
  for (const Serial& s : serials) EXPECT_EQ(TDeviceListFrm::SerialText(s.read, s.remembered), s.text) << s.text;
  struct Offset {
    double hz;
    const char* text;
  } offsets[] = {{12.3456, "12.346 Hz"},  {0, "0 Hz"},      {-12.3456, "-12.346 Hz"}, {0.0004, "0 Hz"},
                 {0.0005, "0.001 Hz"},     {-80, "-80 Hz"}, {320, "320 Hz"},          {1234.5, "1.2345 kHz"}};
  for (const Offset& o : offsets) EXPECT_EQ(TDeviceListFrm::OffsetText(o.hz), o.text) << o.hz;
  // A slot remembered in the settings whose analyzer is missing, and one
  // with nothing remembered.
  StartWith(1, 3, {0}, {0, 4242, 0});
  ASSERT_TRUE(Until([] { return Scanner()->IsDeviceConnected(0); }));
  TDeviceListFrm d(nullptr);
  EXPECT_EQ(RowTexts(d, 0), (std::vector<std::string>{" 1", " 00000100", " 0 Hz", " Ready"}));
  EXPECT_EQ(RowTexts(d, 1), (std::vector<std::string>{" 2", " 00004242 *", " 0 Hz", " Not Ready"}));
  EXPECT_EQ(RowTexts(d, 2), (std::vector<std::string>{" 3", " 00000000", " 0 Hz", " Not Ready"}));
  d.show();
  Grab(d, "device-list-missing-analyzers");
}

TEST_F(DeviceList, AnOffsetIsEditedOnTheKeypadOnlyOnARowThatHoldsAnAnalyzer) {
  StartModel(1, 2);
  ASSERT_TRUE(Until(AllReady));
  TScanner* s = Scanner();
  TDeviceListFrm d(nullptr);
  d.show();
  struct Case {
    int model;
    int slot;
    const char* text;
    int unitTag;  // -1: Hz (kHz 304)
    double hz;    // what the scanner then reports
    const char* shown;
  } cases[] = {
      {1, 0, "12.3456", -1, 12.3456, " 12.346 Hz"}, {1, 1, "-0.1", 304, -100, " -100 Hz"},
      // Clamped by the engine: 320 Hz, or 80 Hz on model indexes 5 to 9.
      {1, 1, "500", -1, 320, " 320 Hz"},          {7, 0, "500", -1, 80, " 80 Hz"},
      {7, 0, "-1000", -1, -80, " -80 Hz"},        {1, 0, "0", -1, 0, " 0 Hz"},
  };
  for (const Case& c : cases) {
    Device->ModelIndex = c.model;
    KeypadEnters(c.text, c.unitTag, [&](TDigitalKeyboardFrm& k) {
      EXPECT_EQ(k.TopPanel->Caption(), "Reference Offset Value");
      EXPECT_EQ(k.ValueKind(), 0);
      EXPECT_EQ(k.CallerUnitIndex(), 3);
    });
    DoubleClickSlot(d, c.slot);
    EXPECT_EQ(d.GetSelectedRow(), c.slot);
    EXPECT_NEAR(s->GetRefOffsetHz(c.slot), c.hz, 1e-9) << c.model << " " << c.text;
    EXPECT_EQ(d.sgList->Cell(2, c.slot + 1), c.shown) << c.model << " " << c.text;
    // The drag scroll of the double-click's own mouse-down is over.
    EXPECT_FALSE(d.Scroller->ListHeld());
  }
  Device->ModelIndex = 1;
  EXPECT_TRUE(AllScriptsRan());
  // Saved for the slot in the settings.
  s->SetRefOffsetHz(1, 25);
  EXPECT_NEAR(Device->GetRefOffset(1), 25e-6, 1e-15);
  // Text that is no number keeps the keypad open; the offset stays.
  for (const char* text : {"abc", "nan", "inf"}) {
    bool stayed = false;
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      stayed = k.ModalResult() == mrNone;
      MouseDown(k.btCancel);
    });
    DoubleClickSlot(d, 1);
    EXPECT_TRUE(stayed) << text;
    EXPECT_NEAR(s->GetRefOffsetHz(1), 25, 1e-9) << text;
  }
  // Rows without an analyzer, and the header: no keypad, nothing saved
  // for an unused slot.
  Shown.clear();
  for (int slot : {2, 3, 15, -1}) DoubleClickSlot(d, slot);
  EXPECT_TRUE(Shown.empty());
  for (int slot : {2, 3, 15}) EXPECT_EQ(Device->GetRefOffset(slot), 0.0) << slot;
  EXPECT_NEAR(s->GetRefOffsetHz(1), 25, 1e-9);
  EXPECT_TRUE(SweepsMore(1));
  // With an external reference the offset reads 0.
  s->FReferenceSource = 1;
  d.Refresh();
  EXPECT_EQ(d.sgList->Cell(2, 2), " 0 Hz");
  s->FReferenceSource = 0;
  d.Refresh();
  EXPECT_EQ(d.sgList->Cell(2, 2), " 25 Hz");
  // Without the digital panel a double-click only re-reads.
  ViewProperties->UseDigitalPanel = false;
  s->FRefOffset[1] = 30e-6;
  DoubleClickSlot(d, 1);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(d.sgList->Cell(2, 2), " 30 Hz");
  // The mouse-down after the double-click did not start drag scrolling.
  EXPECT_FALSE(d.Scroller->ListHeld());
}

TEST_F(DeviceList, AddNextAndRemoveLastChangeTheSlotsWithinOneToSixteen) {
  StartWith(1, 1, {0, 1});
  ASSERT_TRUE(Until(AllReady));
  TDeviceListFrm d(nullptr);
  d.show();
  MouseDown(d.btAddNext);
  EXPECT_EQ(Device->AnalyzerCount, 2);
  ASSERT_TRUE(Until(AllReady));
  d.Refresh();
  EXPECT_EQ(RowTexts(d, 1), (std::vector<std::string>{" 2", " 00000101", " 0 Hz", " Ready"}));
  MouseDown(d.btRemoveLast);
  EXPECT_EQ(Device->AnalyzerCount, 1);
  EXPECT_EQ(RowTexts(d, 1), std::vector<std::string>(4));
  EXPECT_EQ(Device->GetAnalyzerSerial(1), 0u);
  // The only slot stays, its analyzer disconnected.
  MouseDown(d.btRemoveLast);
  EXPECT_EQ(Device->AnalyzerCount, 1);
  EXPECT_FALSE(Scanner()->IsDeviceConnected(0));
  EXPECT_EQ(d.sgList->Cell(3, 1), " Not Ready");
  EXPECT_EQ(d.sgList->Cell(0, 1), " 1");
}

TEST_F(DeviceList, ASeventeenthSlotIsRefusedAndSixteenFillTheTable) {
  StartModel(1, 16);
  ASSERT_TRUE(Until(AllReady));
  TDeviceListFrm d(nullptr);
  d.show();
  for (int slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(d.sgList->Cell(0, slot + 1), " " + std::to_string(slot + 1));
    EXPECT_EQ(d.sgList->Cell(3, slot + 1), " Ready") << slot;
  }
  MouseDown(d.btAddNext);
  EXPECT_EQ(Device->AnalyzerCount, 16);
  EXPECT_EQ(d.sgList->RowCount(), 17);
  EXPECT_TRUE(MainFrm->FReady);
  // The thumb follows the list to its end.
  d.sgList->SetTopRow(d.Scroller->LastTopRow());
  EXPECT_EQ(d.VScrollShape->geometry().bottom() + 1, d.sgList->geometry().bottom() + 1);
  Grab(d, "device-list-sixteen");
}

TEST_F(DeviceList, MoveUpAndDownKeepTheAnalyzerSelectedAndRefusalsChangeNothing) {
  StartModel(1, 3);
  ASSERT_TRUE(Until(AllReady));
  TDeviceListFrm d(nullptr);
  d.show();
  struct Case {
    int selected;  // slot before
    bool up;
    std::vector<std::string> serials;
    int after;  // slot selected after
  } cases[] = {
      {1, true, {" 00000101", " 00000100", " 00000102"}, 0},
      {0, true, {" 00000101", " 00000100", " 00000102"}, 0},   // the first up: refused
      {0, false, {" 00000100", " 00000101", " 00000102"}, 1},
      {1, false, {" 00000100", " 00000102", " 00000101"}, 2},
      {2, false, {" 00000100", " 00000102", " 00000101"}, 2},  // the last down: refused
      {2, true, {" 00000100", " 00000101", " 00000102"}, 1},
  };
  for (const Case& c : cases) {
    d.sgList->SetRow(c.selected + 1);
    MouseDown(c.up ? d.btMoveUp : d.btMoveDown);
    EXPECT_EQ(Serials(d, 3), c.serials) << c.selected << c.up;
    EXPECT_EQ(d.GetSelectedRow(), c.after) << c.selected << c.up;
  }
  ASSERT_TRUE(Until(AllReady));
  EXPECT_TRUE(SweepsMore(1));
  // A selection on an empty row moves nothing.
  d.sgList->SetRow(9);
  MouseDown(d.btMoveUp);
  MouseDown(d.btMoveDown);
  EXPECT_EQ(Serials(d, 3), (std::vector<std::string>{" 00000100", " 00000101", " 00000102"}));
  EXPECT_EQ(d.GetSelectedRow(), 8);
}

TEST_F(DeviceList, TheSynchronizationAndPeriodPickersOpenWhileTheListHides) {
  StartModel(7, 2);
  ASSERT_TRUE(Until(AllReady));
  TScanner* s = Scanner();
  TDeviceListFrm d(nullptr);
  d.show();
  struct Case {
    const char* panel;
    const char* form;
    int selected;
    int row;
    const char* row_name;
    const char* text;
  } cases[] = {
      {"pnSyncMode", "TSyncModeFrm", 1, 0, "SyncMode", " Free Run"},
      {"pnSyncModeValue", "TSyncModeFrm", 0, 2, "SyncMode", " Trigger Bus"},
      {"pnAutoAdjust", "TRefAdjustFrm", 0, 3, "AutoAdjust", " 30 sec"},
      // Reopened on its period: Ok keeps it.
      {"pnAutoAdjustValue", "TRefAdjustFrm", 3, 3, "AutoAdjust", " 30 sec"},
      {"pnAutoAdjustValue", "TRefAdjustFrm", 3, 5, "AutoAdjust", " 300 sec"},
  };
  for (const Case& c : cases) {
    bool hidden = false;
    PickerChooses(c.form, c.row, [&](TListPickerFrm& p) {
      hidden = !d.isVisible();
      EXPECT_EQ(p.Owner(), static_cast<QWidget*>(MainFrm));
      EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.panel;
    });
    MouseDown(Panel(d, c.panel));
    EXPECT_TRUE(hidden) << c.panel;
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Value(d, c.row_name), c.text) << c.panel;
  }
  EXPECT_EQ(s->FSyncSource, 2);
  EXPECT_EQ(s->FRefAdjustPeriod, 4);
  // Values outside the tables keep the texts.
  s->FSyncSource = 5;
  s->FRefAdjustPeriod = 9;
  d.Refresh();
  EXPECT_EQ(Value(d, "SyncMode"), " Trigger Bus");
  EXPECT_EQ(Value(d, "AutoAdjust"), " 300 sec");
  s->FRefAdjustPeriod = -1;
  s->SetSyncSource(1);
  EXPECT_TRUE(AllScriptsRan());
}

// With one analyzer there is nothing to align: the calibration module
// refuses, the dialog says its reason, and the sweep held stays held.
TEST_F(DeviceList, AdjustImmediateWithOneAnalyzerMeasuresNothingAndSaysWhy) {
  StartModel(1, 1);
  ASSERT_TRUE(Until(AllReady));
  TScanner* s = Scanner();
  s->SetTriggerMode(0);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  TDeviceListFrm d(nullptr);
  d.show();
  const int before = Sweeps;
  Boxes.Messages.clear();
  Shown.clear();
  MouseDown(d.btAdjustImmediate);
  EXPECT_EQ(Boxes.Messages,
            std::vector<std::string>{"The reference adjustment aligns the analyzers after the first, and there is one"});
  EXPECT_TRUE(Shown.empty()) << "nothing measured";
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(Sweeps, before) << "the held sweep is not started";
  EXPECT_EQ(s->FTriggerMode, 0);
}

TEST_F(DeviceList, AdjustImmediateRestartsTheSweepFromTheFirstItemEvenInHold) { AdjustImmediateInHold(2); }

TEST_F(DeviceList, AdjustImmediateCancelsTheReferenceErrorsOfTheRigWithinTheFineSweepsResolution) {
  // Two analyzers of a wide-search model with true reference errors, the
  // second hearing the first through a thru.
  const double e0 = 0.4e-6, e1 = 2.5e-6;
  StartWith(0, 2, {0, 1}, {}, {"ReferenceErrorPpm=0.4\r\n", "ReferenceErrorPpm=2.5\r\n"},
            "[Link 0]\r\nA=0\r\nB=1\r\nKind=Thru\r\n");
  ASSERT_TRUE(Until(AllReady));
  TScanner* s = Scanner();
  TDeviceListFrm d(nullptr);
  d.show();
  for (int i = 0; i < 3; ++i) WaitFinishes();
  Shown.clear();
  MouseDown(d.btAdjustImmediate);
  // The frequency search and the coarse and fine offset sweeps.
  EXPECT_EQ(Shown, std::vector<std::string>(3, "TWaitFrm"));
  EXPECT_TRUE(AllScriptsRan());
  // The offset that makes slot 1 receive what slot 0 sends (a 32 MHz
  // reference); the fine sweep steps 5e-7 of it, 0.5 Hz.
  const double want = 32.0 * ((1.0 + e0) / (1.0 + e1) - 1.0) * 1e6;
  EXPECT_NEAR(s->GetRefOffsetHz(1), want, 0.5);
  EXPECT_EQ(s->GetRefOffsetHz(0), 0.0);
  auto* panel = MainFrm->Panel("pnRefOffset");
  EXPECT_FALSE(panel->Visible()) << panel->Caption();
  EXPECT_EQ(d.sgList->Cell(2, 2), " " + TDeviceListFrm::OffsetText(s->GetRefOffsetHz(1)));
  Grab(d, "device-list-adjusted");
  ASSERT_TRUE(SweepsMore(1));
  // Free running: "Sync Failed" in the main window, no offset changed.
  s->SetSyncSource(0);
  const double kept = s->GetRefOffsetHz(1);
  Shown.clear();
  MouseDown(d.btAdjustImmediate);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Caption(), "Sync Failed");
  EXPECT_EQ(s->GetRefOffsetHz(1), kept);
  // A linked reference needs no adjustment: the period reads OFF.
  s->SetSyncSource(1);
  s->FRefAdjustPeriod = 2;
  d.Refresh();
  EXPECT_EQ(Value(d, "AutoAdjust"), " 30 sec");
  s->FReferenceSource = 2;
  MouseDown(d.btAdjustImmediate);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Caption(), "No Adjustment Required");
  EXPECT_EQ(Value(d, "AutoAdjust"), " OFF");
  EXPECT_EQ(d.sgList->Cell(2, 2), " 0 Hz");
  // The offset itself is kept for the internal reference.
  s->FReferenceSource = 0;
  EXPECT_EQ(s->GetRefOffsetHz(1), kept);
}

TEST_F(DeviceList, AnAnalyzerLostOrFoundWhileTheListIsOpenShowsAtTheNextEngineChange) {
  StartModel(1, 2);
  ASSERT_TRUE(Until(AllReady));
  auto rig = Modules->Rig();
  ASSERT_NE(rig, nullptr);
  Expect("TDeviceListFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TDeviceListFrm&>(f);
    EXPECT_EQ(d.sgList->Cell(3, 2), " Ready");
    rig->Unplug(1);
    ASSERT_TRUE(Until([&] { return d.sgList->Cell(3, 2) == " Not Ready"; }));
    EXPECT_EQ(d.sgList->Cell(3, 1), " Ready");
    Grab(d, "device-list-lost");
    rig->Replug(1);
    ASSERT_TRUE(Until([&] { return d.sgList->Cell(3, 2) == " Ready"; }));
    EXPECT_EQ(d.sgList->Cell(1, 2), " 00000101");
    MouseDown(d.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TDeviceListFrm"}), mrOk);
}

TEST_F(DeviceList, KeysPressOkItStaysOpaqueAndIsNotClosedByDeactivation) {
  StartModel(1);
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TDeviceListFrm", [&](TDialogForm& f) {
      QEvent e(QEvent::WindowDeactivate);
      QCoreApplication::sendEvent(&f, &e);
      EXPECT_FALSE(f.Released());
      Key(f, key, text);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TDeviceListFrm"}), mrOk);
  }
  TDeviceListFrm d(nullptr);
  EXPECT_EQ(d.EscapeButton, nullptr);
  d.show();
  MouseDown(d.TopPanel, QPoint(5, 5));
  Grab(d, "device-list-held");
  EXPECT_EQ(d.property("alphaBlend").toInt(), 255);
  MouseUp(d.TopPanel, QPoint(5, 5));
}

}  // namespace
