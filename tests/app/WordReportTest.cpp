// The printed report through the test document automation adapter: the
// adapter's calls in order, the template choice, the placeholders, where
// the image lands, the clipboard, and the texts of the failures.
#include <QClipboard>
#include <QGuiApplication>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "hardware/DeviceDM.h"

namespace {

using app_test::AppTest;

// The test adapter's own controls, reached through a handle of the test's
// own (which also keeps its state alive between the report's loads).
class Adapter {
 public:
  Adapter() {
    FHandle = dlopen(OVRA_TEST_WORD_ADAPTER, RTLD_NOW);
    if (!FHandle) return;
    FSetup = reinterpret_cast<void (*)(const char*)>(dlsym(FHandle, "ovra_test_word_setup"));
    FLog = reinterpret_cast<int (*)(char*, int, int*)>(dlsym(FHandle, "ovra_test_word_log"));
    FDocument = reinterpret_cast<int (*)(char*, int, int*)>(dlsym(FHandle, "ovra_test_word_document"));
  }
  ~Adapter() {
    if (FHandle) dlclose(FHandle);
  }
  bool Ok() const { return FSetup && FLog && FDocument; }
  void Setup(const char* failOn = "") { FSetup(failOn); }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    const std::string text = Read(FLog);
    size_t at = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; at = nl + 1, nl = text.find('\n', at))
      lines.push_back(text.substr(at, nl - at));
    return lines;
  }
  std::string Document() const { return Read(FDocument); }

 private:
  static std::string Read(int (*fn)(char*, int, int*)) {
    int length = 0;
    fn(nullptr, 0, &length);
    std::string s(static_cast<size_t>(length) + 1, '\0');
    fn(s.data(), static_cast<int>(s.size()), &length);
    s.resize(static_cast<size_t>(length));
    return s;
  }
  void* FHandle = nullptr;
  void (*FSetup)(const char*) = nullptr;
  int (*FLog)(char*, int, int*) = nullptr;
  int (*FDocument)(char*, int, int*) = nullptr;
};

class WordReport : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(Word.Ok());
    Start();
    MainFrm->WordAdapterName = OVRA_TEST_WORD_ADAPTER;
    Word.Setup();
    ovra::platform::ForceDirectories(dir_.Path() + "Image");
  }
  void Template(const std::string& ext, const std::string& text) {
    ovra::test::WriteFileBytes(dir_.Path() + "Image/PrintTemplate" + ext, text);
  }
  std::string TemplatePath(const std::string& ext) { return dir_.Path() + "Image/PrintTemplate" + ext; }
  Adapter Word;
};

TEST_F(WordReport, WithoutATemplateTheImageIsTheWholeDocument) {
  QGuiApplication::clipboard()->clear();
  MainFrm->PrintWithWord();
  const std::vector<std::string> expected = {"Disconnect", "Connect", "Visible(1)", "Caption(Print Preview)",
                                             "Documents.Add(-)", "Paste(-1,-1)", "Disconnect"};
  EXPECT_EQ(Word.Log(), expected);
  EXPECT_EQ(Word.Document(), "[image]");
  const QImage clip = QGuiApplication::clipboard()->image();
  EXPECT_EQ(clip.size(), MainFrm->CaptureScreenBitmap().size());
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(WordReport, TemplatesAreFilledAndTheImageLandsWhereItsPlaceholderStands) {
  const std::string model = Device->GetModelName(), serial = Device->GetSerialText(0);
  struct Case {
    const char* Name;
    std::string Dot, Dotx;  // template texts; empty: no such file
    std::string Used, Document;
  };
  const Case cases[] = {
      {"placeholders", "Model <Model> SN <SerialNum>\r<Image>\rModel again <Model>", "", ".dot",
       "Model " + model + " SN " + serial + "\r[image]\rModel again " + model + "\r"},
      {"dot preferred", "from dot <Image>", "from dotx <Image>", ".dot", "from dot [image]\r"},
      {"dotx alone", "", "dotx <Model>", ".dotx", "dotx " + model + "[image]\r"},
      {"no image placeholder", "Report <SerialNum>", "", ".dot", "Report " + serial + "[image]\r"},
      {"no placeholders", "Plain text", "", ".dot", "Plain text[image]\r"},
      {"only the first image", "<Image> and <Image>", "", ".dot", "[image] and <Image>\r"},
  };
  for (const auto& c : cases) {
    std::remove(TemplatePath(".dot").c_str());
    std::remove(TemplatePath(".dotx").c_str());
    if (!c.Dot.empty()) Template(".dot", c.Dot);
    if (!c.Dotx.empty()) Template(".dotx", c.Dotx);
    Word.Setup();
    MainFrm->PrintWithWord();
    EXPECT_EQ(Word.Document(), c.Document) << c.Name;
    const auto log = Word.Log();
    ASSERT_GE(log.size(), 5u) << c.Name;
    EXPECT_EQ(log[4], "Documents.Add(" + TemplatePath(c.Used) + ")") << c.Name;
    EXPECT_EQ(log.back(), "Disconnect") << c.Name;
    EXPECT_TRUE(Boxes.Messages.empty()) << c.Name;
  }
}

TEST_F(WordReport, FailuresGiveTheirTextsAndLeaveTheDocumentSaved) {
  // No adapter at all, or one that cannot connect.
  MainFrm->WordAdapterName = dir_.Path() + "no-such-adapter.so";
  MainFrm->PrintWithWord();
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"MS Word is not installed"});
  MainFrm->WordAdapterName = OVRA_TEST_WORD_ADAPTER;
  Boxes.Errors.clear();
  Word.Setup("Connect");
  MainFrm->PrintWithWord();
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"MS Word is not installed"});
  EXPECT_EQ(Word.Log(), (std::vector<std::string>{"Disconnect", "Connect"}));

  // A refusal inside the template block: the template error, the document
  // marked saved, the adapter let go.
  Template(".dot", "Model <Model>");
  for (const char* refused : {"Range.Text", "Find.Execute", "Range.End", "Paste"}) {
    Boxes.Messages.clear();
    Word.Setup(refused);
    MainFrm->PrintWithWord();
    ASSERT_EQ(Boxes.Messages.size(), 1u) << refused;
    EXPECT_EQ(Boxes.Messages[0],
              "File " + TemplatePath(".dot") + " has an invalid format or MS Word Protected View Mode is active");
    const auto log = Word.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Saved(1)") << refused;
    EXPECT_EQ(log.back(), "Disconnect") << refused;
  }
  // A refusal elsewhere after connecting ends quietly.
  Boxes.Messages.clear();
  Word.Setup("Caption");
  MainFrm->PrintWithWord();
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(Boxes.Errors.size(), 1u);  // only the connection's, above
  EXPECT_EQ(Word.Log().back(), "Disconnect");
}

TEST_F(WordReport, ThePlaceholderSearchStopsAtTheDocumentsEnd) {
  // The whole text names the place, but no part of the document reads
  // "<Image>": the search ends at the document's end (it never asks for a
  // range past it) and the image goes before the final paragraph mark.
  Template(".dot", "Head <Image> tail");
  Word.Setup("Ranges.Differ");
  MainFrm->PrintWithWord();
  EXPECT_EQ(Word.Document(), "Head <Image> tail[image]\r");
  EXPECT_TRUE(Boxes.Messages.empty());
  const int end = 18;  // "Head <Image> tail\r"
  int probes = 0;
  for (const auto& line : Word.Log()) {
    if (line.rfind("Range.Text(-1", 0) == 0 || line.rfind("Range.Text(", 0) != 0) continue;
    ++probes;
    const int stop = std::stoi(line.substr(line.find(',') + 1));
    EXPECT_LE(stop, end) << line;
  }
  EXPECT_EQ(probes, end - 7 + 1);
}

}  // namespace
