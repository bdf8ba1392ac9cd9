// The fixture simulator dialog on a running program with two simulated
// analyzers (each an open): the rows of the active trace's source port and
// the channel-wide impedance conversion, Port Z0 on the keypad (kept within
// 0.001..10000 ohm by the channel), the network switches that stay OFF
// without a network, the network files through the chooser, and what the
// chosen networks do to the corrected data: de-embedding and embedding
// against the values scikit-rf gives for the same files
// (tools/ref/gen_fixture_sim_refs.py), and embedding and de-embedding one
// network giving the device's own reflection back. A missing file or one
// that holds no network is refused with a message and the port keeps its
// network.
#include <array>
#include <fstream>
#include <sstream>

#include "LimitDialogTestSupport.h"
#include "dialogs/setup/FixtureSimUnit.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

struct TExpected {
  double Mhz;
  TComplex Deembedded, Embedded, Both;
};

std::vector<TExpected> ReadExpected() {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/dialogs/fixture_sim_expected.txt");
  std::vector<TExpected> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    double f, a, b, c, d, e, g;
    s >> f >> a >> b >> c >> d >> e >> g;
    rows.push_back({f, {a, b}, {c, d}, {e, g}});
  }
  return rows;
}

class FixtureSim : public LimitDialogTest {
 protected:
  int Analyzers() const override { return 2; }
  void SetUp() override {
    LimitDialogTest::SetUp();
    if (HasFatalFailure()) return;
    // The corrected data stay as measured.
    ASSERT_NO_FATAL_FAILURE(SweepOnceAndHold());
    ForceDirectories(Folder("FixtureSim"));
    for (const char* name : {"fixture_a.s2p", "fixture_b.s2p"}) {
      std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/dialogs/" + name, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      ASSERT_FALSE(bytes.str().empty()) << name;
      Write(Folder("FixtureSim") + name, bytes.str());
    }
  }
  static TMultyRange& Range() { return *MainFrm->GetActiveRange(); }
  static std::vector<TComplex> Corrected(int port = 0) {
    std::vector<TComplex> v;
    for (int k = 0; k < Range().Count(); ++k) v.push_back(Range().GetCorrectedData(port, port, k));
    return v;
  }
  // The simulated open reads 1 to within the factory calibration's
  // precision (a few 1e-6); the reference values are for an exact 1.
  static constexpr double kOpenTolerance = 2e-5;
  static double Distance(const std::vector<TComplex>& a, const std::vector<TComplex>& b) {
    double worst = a.size() == b.size() ? 0.0 : 1e300;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) worst = std::max(worst, CAbs(a[k] - b[k]));
    return worst;
  }
  // The next chooser gives the name (empty: Cancel), after noting its
  // starting name.
  void Choose(TFixtureSimFrm& d, const std::string& name, std::string* start = nullptr) {
    Expect("TDriveListFrm", [=, &d](TDialogForm& f) {
      auto& c = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_FALSE(d.isVisible());
      EXPECT_EQ(c.TopPanel->Caption(), "Load Touchstone File");
      EXPECT_EQ(c.Extension(), ".s2p");
      if (start) *start = c.FullName();
      if (name.empty()) {
        MouseDown(c.btCancel);
        return;
      }
      ASSERT_TRUE(c.SetTypedName(name));
      MouseDown(c.btOk);
    });
  }
  // Chooses a file for the de-embedding (row DESparam) or embedding
  // (ESparam) network.
  void Load(TFixtureSimFrm& d, const char* row, const std::string& name) {
    Choose(d, name);
    MouseDown(ValuePanel(d, row));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(d.isVisible());
  }
};

TEST_F(FixtureSim, RowsCaptionsAndLayout) {
  TFixtureSimFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Fixture Simulator");
  const struct {
    const char* row;
    const char* label;
    const char* value;
  } rows[] = {{"PortZConversion", " Port ZConversion", " OFF"}, {"PortZ0", " Port Z0", " 50 Ohm"},
              {"DeEmbedding", " De-Embedding", " OFF"},         {"DESparam", " S-parameters File", " -"},
              {"Embedding", " Embedding", " OFF"},              {"ESparam", " S-parameters File", " -"}};
  int y = d.TopPanel->y();
  for (const auto& r : rows) {
    ASSERT_NE(Label(d, r.row), nullptr) << r.row;
    EXPECT_EQ(Label(d, r.row)->Caption(), r.label);
    EXPECT_EQ(Value(d, r.row), r.value) << r.row;
    EXPECT_GT(Label(d, r.row)->y(), y) << r.row;
    y = Label(d, r.row)->y();
  }
  EXPECT_GT(d.btOk->y(), y);
  ASSERT_NE(d.EscapeButton, nullptr);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  EXPECT_EQ(d.height(), 9 * G + 8 * FH);
  d.show();
  Grab(d, "fixture-simulator");
}

TEST_F(FixtureSim, PortZ0OnTheKeypadKeptWithinTheChannelsLimits) {
  TFixtureSimFrm d(nullptr);
  d.show();
  const struct {
    const char* text;
    double stored;
    const char* shown;
  } cases[] = {{"75", 75, " 75 Ohm"},          {"0", 0.001, " 0.001 Ohm"},     {"20000", 10000, " 10000 Ohm"},
               {"-5", 0.001, " 0.001 Ohm"},    {"12.3456789", 12.3456789, " 12.3457 Ohm"}};
  for (const auto& c : cases) {
    TPad pad;
    KeypadEnters(c.text, &pad);
    MouseDown(ValuePanel(d, "PortZ0"));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_EQ(pad.Caption, "Port Z0");
    EXPECT_EQ(pad.Kind, 5);
    EXPECT_EQ(pad.Unit, 0);
    EXPECT_NEAR(Range().GetPortZ0(0), c.stored, 1e-12) << c.text;
    EXPECT_EQ(Value(d, "PortZ0"), c.shown) << c.text;
    EXPECT_TRUE(d.isVisible());
  }
  // No number: the keypad stays open and the impedance stays.
  TPad bad;
  KeypadEnters("1e999", &bad);
  MouseDown(Label(d, "PortZ0"));
  EXPECT_TRUE(bad.StayedOpen);
  EXPECT_NEAR(Range().GetPortZ0(0), 12.3456789, 1e-12);
  // The other port is untouched.
  EXPECT_EQ(Range().GetPortZ0(1), 50);
}

TEST_F(FixtureSim, EitherPanelOfTheImpedanceConversionSwitchesTheChannel) {
  TFixtureSimFrm d(nullptr);
  d.show();
  TLabelPanel* panels[] = {ValuePanel(d, "PortZConversion"), Label(d, "PortZConversion")};
  bool on = false;
  for (int i = 0; i < 4; ++i) {
    MouseDown(panels[i % 2]);
    on = !on;
    EXPECT_EQ(Range().ZConvEnabled, on);
    EXPECT_EQ(Value(d, "PortZConversion"), on ? " ON" : " OFF");
  }
  // A change made elsewhere reaches the open dialog (the channel's
  // stimulus change sends the refresh message).
  Range().SetZConversionEnabled(true);
  EXPECT_EQ(Value(d, "PortZConversion"), " ON");
}

TEST_F(FixtureSim, WithoutANetworkTheSwitchesStayOffAndTheFileRowsShowADash) {
  TFixtureSimFrm d(nullptr);
  d.show();
  for (const char* row : {"DeEmbedding", "Embedding"}) {
    MouseDown(Label(d, row));
    MouseDown(ValuePanel(d, row));
    EXPECT_EQ(Value(d, row), " OFF") << row;
  }
  EXPECT_FALSE(Range().GetDeembedEnabled(0));
  EXPECT_FALSE(Range().GetEmbedEnabled(0));
  EXPECT_EQ(Value(d, "DESparam"), " -");
  EXPECT_EQ(Value(d, "ESparam"), " -");
  EXPECT_TRUE(Shown.empty());
}

TEST_F(FixtureSim, ADeembeddingFileChosenInTheDialogChangesTheCorrectedData) {
  const std::vector<TExpected> expected = ReadExpected();
  ASSERT_EQ(expected.size(), 21u);
  TFixtureSimFrm d(nullptr);
  d.show();
  const std::vector<TComplex> open = Corrected();
  ASSERT_LT(Distance(open, std::vector<TComplex>(open.size(), TComplex(1, 0))), kOpenTolerance);
  // The chooser starts in the FixtureSim folder with no file set.
  std::string start;
  Choose(d, "fixture_a.s2p", &start);
  MouseDown(Label(d, "DESparam"));
  ASSERT_TRUE(AllScriptsRan());
  EXPECT_EQ(start, Folder("FixtureSim") + "noname.s2p");
  EXPECT_EQ(Range().GetDeembedFile(0), Folder("FixtureSim") + "fixture_a.s2p");
  EXPECT_EQ(Value(d, "DESparam"), " fixture_a.s2p");
  // Loaded, not yet switched on.
  EXPECT_EQ(Value(d, "DeEmbedding"), " OFF");
  EXPECT_LT(Distance(Corrected(), open), 1e-12);
  MouseDown(ValuePanel(d, "DeEmbedding"));
  EXPECT_EQ(Value(d, "DeEmbedding"), " ON");
  std::vector<TComplex> want;
  for (const TExpected& e : expected) want.push_back(e.Deembedded);
  for (int k = 0; k < Range().Count(); ++k) ASSERT_NEAR(Range().Points[k].Frequency, expected[k].Mhz, 1e-9);
  EXPECT_LT(Distance(Corrected(), want), kOpenTolerance);
  EXPECT_GT(Distance(Corrected(), open), 0.1);
  Grab(d, "fixture-simulator-deembedding");
  // The next chooser starts on the port's file.
  Choose(d, "", &start);
  MouseDown(ValuePanel(d, "DESparam"));
  EXPECT_EQ(start, Folder("FixtureSim") + "fixture_a.s2p");
  EXPECT_EQ(Range().GetDeembedFile(0), Folder("FixtureSim") + "fixture_a.s2p");
  // Off again: the data as measured.
  MouseDown(Label(d, "DeEmbedding"));
  EXPECT_LT(Distance(Corrected(), open), 1e-12);
}

TEST_F(FixtureSim, EmbeddingAndDeembeddingOneNetworkGivesTheDevicesOwnReflection) {
  const std::vector<TExpected> expected = ReadExpected();
  TFixtureSimFrm d(nullptr);
  d.show();
  const std::vector<TComplex> open = Corrected();
  Load(d, "ESparam", "fixture_b.s2p");
  MouseDown(ValuePanel(d, "Embedding"));
  std::vector<TComplex> embedded, both;
  for (const TExpected& e : expected) {
    embedded.push_back(e.Embedded);
    both.push_back(e.Both);
  }
  EXPECT_LT(Distance(Corrected(), embedded), kOpenTolerance);
  // The same network de-embedded: the open comes back.
  Load(d, "DESparam", "fixture_b.s2p");
  MouseDown(ValuePanel(d, "DeEmbedding"));
  EXPECT_EQ(Value(d, "DeEmbedding"), " ON");
  EXPECT_EQ(Value(d, "Embedding"), " ON");
  EXPECT_LT(Distance(Corrected(), open), 1e-9);
  // Another network de-embedded under the embedded one.
  Load(d, "DESparam", "fixture_a.s2p");
  EXPECT_EQ(Value(d, "DESparam"), " fixture_a.s2p");
  EXPECT_LT(Distance(Corrected(), both), kOpenTolerance);
}

TEST_F(FixtureSim, ANameWithoutExtensionGetsItBeforeTheFileIsLookedFor) {
  TFixtureSimFrm d(nullptr);
  d.show();
  // "fixture_a" does not exist; "fixture_a.s2p" does.
  Load(d, "ESparam", "fixture_a");
  EXPECT_EQ(Range().GetEmbedFile(0), Folder("FixtureSim") + "fixture_a.s2p");
  EXPECT_EQ(Value(d, "ESparam"), " fixture_a.s2p");
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(FixtureSim, AMissingOrUnreadableFileIsRefusedWithAMessageAndThePortKeepsItsNetwork) {
  Write(Folder("FixtureSim") + "broken.s2p", "this is no touchstone file\n");
  Write(Folder("FixtureSim") + "empty.s2p", "# MHz S RI R 50\n");
  // A copy cut short inside the last number of its last line.
  Write(Folder("FixtureSim") + "cut.s2p", "# MHz S RI R 50\n1 0 0 1 0 1 0 0 0\n2 0 0 1 0 1 0 0 -1.5e");
  Write(Folder("FixtureSim") + "bare", "");
  TFixtureSimFrm d(nullptr);
  d.show();
  Load(d, "DESparam", "fixture_a.s2p");
  MouseDown(ValuePanel(d, "DeEmbedding"));
  const std::vector<TComplex> deembedded = Corrected();
  // A file that is there but gives no network says the reader's reason,
  // naming the line that does not read.
  const std::string sim = Folder("FixtureSim");
  const std::string unable = "Unable to read the network file ";
  const std::string format = "Invalid Touchstone File Format! ";
  const struct {
    std::string typed;
    std::string message;
  } cases[] = {
      {"missing.s2p", "File \"missing.s2p\" not found"},
      // The name tested is the name with its extension: "bare" exists, but
      // "bare.s2p" does not.
      {"bare", "File \"bare.s2p\" not found"},
      {"broken.s2p", unable + "\"broken.s2p\": " + format + "\"" + sim +
                         "broken.s2p\" has the option line \"this is no touchstone file\" (line 1), not \"# <unit> S "
                         "<format> R <impedance>\""},
      {"empty.s2p",
       unable + "\"empty.s2p\": " + format + "\"" + sim + "empty.s2p\" holds no data point of a two-port file (9 numbers a line)"},
      {"cut.s2p", unable + "\"cut.s2p\": " + format + "'-1.5e' is not a valid floating point value (line 3 of \"" + sim +
                      "cut.s2p\")"},
  };
  for (const auto& c : cases) {
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    Load(d, "DESparam", c.typed);
    ASSERT_EQ(Boxes.Messages.size(), 1u) << c.typed;
    EXPECT_EQ(Boxes.Messages[0], c.message);
    EXPECT_EQ(Boxes.Titles, std::vector<std::string>{""});
    EXPECT_EQ(Range().GetDeembedFile(0), Folder("FixtureSim") + "fixture_a.s2p") << c.typed;
    EXPECT_TRUE(Range().GetDeembedEnabled(0)) << c.typed;
    EXPECT_EQ(Value(d, "DESparam"), " fixture_a.s2p");
    EXPECT_EQ(Value(d, "DeEmbedding"), " ON");
    EXPECT_LT(Distance(Corrected(), deembedded), 1e-12) << c.typed;
  }
  // Cancel leaves everything as it was, without a message.
  Boxes.Messages.clear();
  Load(d, "DESparam", "");
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(Range().GetDeembedFile(0), Folder("FixtureSim") + "fixture_a.s2p");
}

TEST_F(FixtureSim, ThePerPortRowsFollowTheActiveTracesSourcePort) {
  Trace().SetRPort(1);
  Trace().SetSPort(1);
  TFixtureSimFrm d(nullptr);
  d.show();
  ASSERT_EQ(TFixtureSimFrm::Port(), 1);
  KeypadEnters("75");
  MouseDown(ValuePanel(d, "PortZ0"));
  EXPECT_EQ(Range().GetPortZ0(1), 75);
  EXPECT_EQ(Range().GetPortZ0(0), 50);
  Load(d, "DESparam", "fixture_a.s2p");
  Load(d, "ESparam", "fixture_b.s2p");
  MouseDown(ValuePanel(d, "DeEmbedding"));
  MouseDown(ValuePanel(d, "PortZConversion"));
  EXPECT_EQ(Range().GetDeembedFile(1), Folder("FixtureSim") + "fixture_a.s2p");
  EXPECT_EQ(Range().GetEmbedFile(1), Folder("FixtureSim") + "fixture_b.s2p");
  EXPECT_TRUE(Range().GetDeembedEnabled(1));
  EXPECT_EQ(Range().GetDeembedFile(0), "");
  EXPECT_EQ(Range().GetEmbedFile(0), "");
  EXPECT_FALSE(Range().GetDeembedEnabled(0));
  EXPECT_TRUE(Range().ZConvEnabled);
  EXPECT_EQ(Value(d, "PortZ0"), " 75 Ohm");
  EXPECT_EQ(Value(d, "DESparam"), " fixture_a.s2p");
  // Back to port 1: the trace's change re-reads the open dialog, which now
  // shows port 1's settings; the channel's switch is the same for every
  // port.
  Trace().SetRPort(0);
  Trace().SetSPort(0);
  EXPECT_EQ(Value(d, "PortZ0"), " 50 Ohm");
  EXPECT_EQ(Value(d, "DESparam"), " -");
  EXPECT_EQ(Value(d, "ESparam"), " -");
  EXPECT_EQ(Value(d, "DeEmbedding"), " OFF");
  EXPECT_EQ(Value(d, "PortZConversion"), " ON");
}

TEST_F(FixtureSim, AnotherActiveTraceOrChannelReReadsTheOpenDialog) {
  Range().SetPortZ0(1, 75);
  TFixtureSimFrm d(nullptr);
  d.show();
  ASSERT_EQ(Value(d, "PortZ0"), " 50 Ohm");
  // A second trace, measuring from port 2, becomes the active one.
  Traces().AddMeasurement(0, 1, 1, 0);
  ASSERT_EQ(TFixtureSimFrm::Port(), 1);
  EXPECT_EQ(Value(d, "PortZ0"), " 75 Ohm");
  Traces().SetActive(0);
  EXPECT_EQ(Value(d, "PortZ0"), " 50 Ohm");
  // Another active channel: its own switch and port settings.
  MainFrm->SetChannelLayout(1);
  Range().SetZConversionEnabled(true);
  EXPECT_EQ(Value(d, "PortZConversion"), " ON");
  MainFrm->SetActiveView(1);
  ASSERT_FALSE(Range().ZConvEnabled);
  EXPECT_EQ(Value(d, "PortZConversion"), " OFF");
  MainFrm->SetActiveView(0);
  EXPECT_EQ(Value(d, "PortZConversion"), " ON");
}

TEST_F(FixtureSim, WithoutTheKeypadPortZ0CannotBeEditedWhileTheOtherRowsWork) {
  ViewProperties->UseDigitalPanel = false;
  TFixtureSimFrm d(nullptr);
  d.show();
  MouseDown(Label(d, "PortZ0"));
  MouseDown(ValuePanel(d, "PortZ0"));
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(Range().GetPortZ0(0), 50);
  MouseDown(ValuePanel(d, "PortZConversion"));
  EXPECT_TRUE(Range().ZConvEnabled);
  Load(d, "ESparam", "fixture_b.s2p");
  MouseDown(ValuePanel(d, "Embedding"));
  EXPECT_TRUE(Range().GetEmbedEnabled(0));
}

TEST_F(FixtureSim, OkAndTheKeysCloseWithOne) {
  for (int k = 0; k < 4; ++k) {
    const int result = Run<TFixtureSimFrm>("TFixtureSimFrm", [k](TFixtureSimFrm& d) {
      if (k == 0) MouseDown(d.btOk);
      if (k == 1) Key(d, Qt::Key_Return);
      if (k == 2) Key(d, Qt::Key_Escape);
      if (k == 3) d.EscapeButtonClick();
    });
    EXPECT_EQ(result, k == 3 ? mrCancel : mrOk) << k;
  }
}

}  // namespace
