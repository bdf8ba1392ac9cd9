// The printed report through the document automation adapter and the real
// office, headless: the documents the report leaves open are exported by
// the office itself (office_tool.py) and read back here, their paragraphs
// with "[image]" where an image stands, the images themselves and the
// sizes they are shown at. One office serves the whole test program (a
// profile below this program's folder); tests that end it leave the next
// report to start a fresh one. Without the office the program skips.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QXmlStreamReader>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTestSupport.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/MissingDependency.h"

namespace {

using app_test::AppTest;

const std::string kTemplateError = " has an invalid format or MS Word Protected View Mode is active";

std::string ReadAll(const std::string& path) { return ovra::test::ReadFileBytes(path); }

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t i = text.find(sep); i != std::string::npos; at = i + 1, i = text.find(sep, at))
    parts.push_back(text.substr(at, i - at));
  parts.push_back(text.substr(at));
  return parts;
}

// The office of this test program: its user profile lies below the folder
// of the executable that loads the adapter.
std::string Profile() {
  return ovra::platform::ExtractFileDir(ovra::platform::GetExecutablePath()) + "/System/Office";
}

struct Office {
  pid_t Pid = -1;
  std::string Pipe;
};

// The running offices (soffice.bin) with this program's profile.
std::vector<Office> Offices() {
  std::vector<Office> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::vector<std::string> args = Split(ReadAll("/proc/" + std::string(e->d_name) + "/cmdline"), '\0');
    if (args.empty() || ovra::platform::ExtractFileName(args[0]) != "soffice.bin") continue;
    Office office;
    bool ours = false;
    for (const auto& a : args) {
      if (a.rfind("-env:UserInstallation=", 0) == 0 && a.size() >= Profile().size() &&
          a.compare(a.size() - Profile().size(), std::string::npos, Profile()) == 0)
        ours = true;
      const std::string accept = "--accept=pipe,name=";
      if (a.rfind(accept, 0) == 0) office.Pipe = a.substr(accept.size(), a.find(';') - accept.size());
    }
    const std::string stat = ReadAll("/proc/" + std::string(e->d_name) + "/stat");
    const size_t close = stat.rfind(')');
    const bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    if (ours && !zombie) {
      office.Pid = pid;
      found.push_back(office);
    }
  }
  closedir(proc);
  return found;
}

bool WaitFor(const std::function<bool()>& pred, int boundMs = 20000) {
  return ovra::test::WaitUntil(pred, boundMs);
}

void KillOffices() {
  for (const Office& o : Offices()) kill(o.Pid, SIGKILL);
  WaitFor([] { return Offices().empty(); });
}

// Children of this process still running (the adapter's helper among them).
int RunningChildren() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    if (std::atoi(e->d_name) <= 0) continue;
    const std::string stat = ReadAll("/proc/" + std::string(e->d_name) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const std::vector<std::string> fields = Split(stat.substr(close + 2), ' ');
    if (fields.size() > 1 && fields[1] == self && fields[0] != "Z") ++count;
  }
  closedir(proc);
  return count;
}

struct ToolRun {
  int Code = -1;
  std::vector<std::string> Lines;
};

ToolRun Tool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {OVRA_OFFICE_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  ovra::test::ChildProcess py;
  ToolRun run;
  if (!py.Start("/usr/bin/python3", all)) return run;
  std::string line;
  while (py.ReadLine(line, 120000)) run.Lines.push_back(line);
  run.Code = py.Wait(120000);
  return run;
}

// A length of the flat XML ("3.1in", "8cm", ...) in centimetres.
double Centimetres(const QString& length) {
  static const struct {
    const char* Unit;
    double Cm;
  } units[] = {{"in", 2.54}, {"cm", 1.0}, {"mm", 0.1}, {"pt", 2.54 / 72.0}};
  for (const auto& u : units)
    if (length.endsWith(u.Unit)) return length.chopped(2).toDouble() * u.Cm;
  return -1;
}

struct Document {
  std::vector<std::string> Paragraphs;
  std::vector<QImage> Images;
  std::vector<double> WidthsCm, HeightsCm;
  bool Modified = false;
  std::string Title;
};

// The body's paragraphs of an exported document, "[image]" where a frame
// stands, and the frames' images and sizes.
Document ParseFlat(const std::string& path) {
  Document doc;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return doc;
  QXmlStreamReader x(&file);
  bool body = false, frame = false, binary = false;
  int depth = 0;
  std::string paragraph;
  QByteArray data;
  while (!x.atEnd()) {
    x.readNext();
    const QString name = x.qualifiedName().toString();
    if (x.isStartElement()) {
      if (name == "office:text") body = true;
      else if (body && (name == "text:p" || name == "text:h") && !frame) {
        if (depth++ == 0) paragraph.clear();
      } else if (depth && !frame && name == "text:s") {
        const QString c = x.attributes().value("text:c").toString();
        paragraph += std::string(c.isEmpty() ? 1 : c.toInt(), ' ');
      } else if (depth && !frame && name == "text:tab") paragraph += '\t';
      else if (depth && !frame && name == "text:line-break") paragraph += '\n';
      else if (depth && name == "draw:frame") {
        frame = true;
        paragraph += "[image]";
        doc.WidthsCm.push_back(Centimetres(x.attributes().value("svg:width").toString()));
        doc.HeightsCm.push_back(Centimetres(x.attributes().value("svg:height").toString()));
      } else if (frame && name == "office:binary-data") {
        binary = true;
        data.clear();
      }
    } else if (x.isCharacters()) {
      if (binary) data += x.text().toLatin1();
      else if (depth && !frame) paragraph += x.text().toString().toStdString();
    } else if (x.isEndElement()) {
      if (name == "office:binary-data" && binary) {
        binary = false;
        doc.Images.push_back(QImage::fromData(QByteArray::fromBase64(data)));
      } else if (name == "draw:frame") frame = false;
      else if ((name == "text:p" || name == "text:h") && depth && !frame) {
        if (--depth == 0) doc.Paragraphs.push_back(paragraph);
      } else if (name == "office:text") body = false;
    }
  }
  return doc;
}

// The same pixels, whatever the formats.
bool SamePixels(const QImage& a, const QImage& b) {
  return !a.isNull() && a.size() == b.size() &&
         a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

class WordOffice : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Start();
    MainFrm->WordAdapterName = OVRA_WORD_ADAPTER;
    ovra::platform::ForceDirectories(dir_.Path() + "Image");
    for (const Office& o : Offices()) Tool({"close", o.Pipe});
    Model = Device->GetModelName();
    Serial = Device->GetSerialText(0);
    ASSERT_FALSE(Model.empty());
  }
  void TearDown() override {
    unsetenv("OVRA_WORD_TIMEOUT");
    AppTest::TearDown();
  }

  std::string TemplatePath(const std::string& ext) { return dir_.Path() + "Image/PrintTemplate" + ext; }
  void RemoveTemplates() {
    std::remove(TemplatePath(".dot").c_str());
    std::remove(TemplatePath(".dotx").c_str());
  }
  void UseOurTemplate() {
    ovra::test::WriteFileBytes(TemplatePath(".dotx"), ReadAll(OVRA_PRINT_TEMPLATE));
  }
  // A template of the given paragraphs written by the office (.dot as Word
  // 97 template, .dotx as Word 2007 template); the office must be running.
  void MakeTemplate(const std::string& ext, const std::vector<std::string>& paragraphs) {
    ASSERT_FALSE(Offices().empty());
    std::vector<std::string> args = {"make", Offices()[0].Pipe, TemplatePath(ext),
                                     ext == ".dot" ? "MS Word 97 Vorlage" : "MS Word 2007 XML Template"};
    args.insert(args.end(), paragraphs.begin(), paragraphs.end());
    ASSERT_EQ(Tool(args).Code, 0);
  }
  // Makes sure the office runs (a report does start it).
  void EnsureOffice() {
    if (!Offices().empty()) return;
    RemoveTemplates();
    Report();
    ASSERT_FALSE(Offices().empty());
    Tool({"close", Offices()[0].Pipe});
  }

  // The report, its duration in seconds.
  double Report() {
    const auto start = std::chrono::steady_clock::now();
    MainFrm->PrintWithWord();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Every text document open in the office, as exported.
  std::vector<Document> Documents() {
    std::vector<Document> docs;
    const auto offices = Offices();
    if (offices.empty()) return docs;
    const std::string folder = dir_.Path() + "export" + std::to_string(++Exports);
    ovra::platform::ForceDirectories(folder);
    const ToolRun run = Tool({"export", offices[0].Pipe, folder});
    EXPECT_EQ(run.Code, 0);
    for (const auto& line : run.Lines) {
      const auto fields = Split(line, '\t');
      if (fields.size() < 3) continue;
      Document doc = ParseFlat(fields[0]);
      doc.Modified = fields[1] == "1";
      doc.Title = fields[2];
      docs.push_back(doc);
    }
    return docs;
  }

  QImage Clipboard() { return QGuiApplication::clipboard()->image(); }

  // The report's document: the expected paragraphs, one image equal to the
  // clipboard's (or the one given) at one point per pixel, or narrowed to
  // the page's text width (textCm) when wider, the caption, left modified.
  void ExpectFilled(const Document& doc, const std::vector<std::string>& paragraphs, const std::string& what,
                    QImage image = QImage(), double textCm = 1e9) {
    if (image.isNull()) image = Clipboard();
    EXPECT_EQ(doc.Paragraphs, paragraphs) << what;
    ASSERT_EQ(doc.Images.size(), 1u) << what;
    EXPECT_TRUE(SamePixels(doc.Images[0], image)) << what;
    ASSERT_GT(doc.WidthsCm[0], 0) << what;
    EXPECT_NEAR(doc.WidthsCm[0], std::min(textCm, image.width() * 2.54 / 96), 0.01) << what;
    const double shape = double(image.width()) / image.height();
    EXPECT_NEAR(doc.WidthsCm[0] / doc.HeightsCm[0], shape, 0.02 * shape) << what;
    EXPECT_EQ(doc.Title, "Print Preview") << what;
    EXPECT_TRUE(doc.Modified) << what;
  }

  std::string Model, Serial;
  int Exports = 0;
};

TEST_F(WordOffice, OurTemplateIsFilledWithTheAnalyzersModelSerialAndScreenImage) {
  UseOurTemplate();
  // A screen image wider than the page (1200 pixels: 31.75 cm at one point
  // per pixel) is shown at the text's width.
  MainFrm->GraphArea()->resize(1200, 700);
  Report();
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(RunningChildren(), 0) << "the adapter lets the office go";
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  // A4 with 2 cm margins: 17 cm of text width.
  ExpectFilled(docs[0], {"Measurement Report", "Analyzer: " + Model, "Serial number: " + Serial, "[image]"},
               "our template", Clipboard(), 17.0);
  // The screen image as the program captures it.
  EXPECT_EQ(Clipboard().size(), MainFrm->CaptureScreenBitmap().size());
  EXPECT_EQ(Clipboard().width(), 1200);
}

TEST_F(WordOffice, TemplatesOfEveryShapeGetThePlaceholdersAndTheImage) {
  EnsureOffice();
  struct Case {
    const char* Name;
    std::vector<std::string> Dot, Dotx;  // paragraphs; none: no such template
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"the .dot before the .dotx", {"From dot <Model>", "<Image>"}, {"From dotx <Model>", "<Image>"},
       {"From dot " + Model, "[image]"}},
      {"a .dotx alone, image at the end", {}, {"Report <SerialNum>", "Last line"},
       {"Report " + Serial, "Last line[image]"}},
      {"no placeholders", {"Plain text"}, {}, {"Plain text[image]"}},
      {"every model and serial, the first image place",
       {"<Model> and <Model>", "<Image> then <Image>", "SN <SerialNum>"}, {},
       {Model + " and " + Model, "[image] then <Image>", "SN " + Serial}},
      {"no template", {}, {}, {"[image]"}},
  };
  for (const Case& c : cases) {
    RemoveTemplates();
    if (!c.Dot.empty()) MakeTemplate(".dot", c.Dot);
    if (!c.Dotx.empty()) MakeTemplate(".dotx", c.Dotx);
    Report();
    EXPECT_TRUE(Boxes.Messages.empty()) << c.Name;
    EXPECT_TRUE(Boxes.Errors.empty()) << c.Name;
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 1u) << c.Name;
    ExpectFilled(docs[0], c.Expected, c.Name);
    Tool({"close", Offices()[0].Pipe});
  }
}

TEST_F(WordOffice, ASecondReportWhileTheFirstIsOpenAttachesAndMakesItsOwnDocument) {
  UseOurTemplate();
  Report();
  ASSERT_EQ(Offices().size(), 1u);
  const pid_t office = Offices()[0].Pid;
  const QImage first = Clipboard();
  Report();
  const QImage second = Clipboard();
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
  ASSERT_EQ(Offices().size(), 1u);
  EXPECT_EQ(Offices()[0].Pid, office) << "the running office serves the second report";
  auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  // Each keeps the screen image of its own report (the time line on top of
  // the images may tell them apart).
  ASSERT_EQ(docs[0].Images.size(), 1u);
  if (!SamePixels(docs[0].Images[0], first)) std::swap(docs[0], docs[1]);
  const std::vector<std::string> filled = {"Measurement Report", "Analyzer: " + Model, "Serial number: " + Serial,
                                           "[image]"};
  ExpectFilled(docs[0], filled, "the first report", first);
  ExpectFilled(docs[1], filled, "the second report", second);
}

TEST_F(WordOffice, ATemplateTheOfficeCannotOpenEndsTheReportQuietly) {
  EnsureOffice();
  const std::string ours = ReadAll(OVRA_PRINT_TEMPLATE);
  ovra::test::WriteFileBytes(TemplatePath(".dotx"), ours.substr(0, ours.size() / 2));
  Report();
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
  EXPECT_EQ(RunningChildren(), 0);
  EXPECT_TRUE(Documents().empty());
  // The office serves the next report.
  UseOurTemplate();
  Report();
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(WordOffice, ProtectedTemplatesGiveTheTemplateErrorAndAreLeftSaved) {
  for (const char* kind : {"readOnly", "forms"}) {
    Boxes.Messages.clear();
    Boxes.Titles.clear();
    ASSERT_EQ(Tool({"protect", OVRA_PRINT_TEMPLATE, TemplatePath(".dotx"), kind}).Code, 0);
    Report();
    EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"File " + TemplatePath(".dotx") + kTemplateError}) << kind;
    EXPECT_EQ(Boxes.Titles, std::vector<std::string>{"Print Template Error"}) << kind;
    EXPECT_TRUE(Boxes.Errors.empty()) << kind;
    EXPECT_EQ(RunningChildren(), 0) << kind;
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 1u) << kind;
    EXPECT_FALSE(docs[0].Modified) << kind << ": marked saved";
    // Nothing of the protected content is changed.
    EXPECT_EQ(docs[0].Paragraphs, (std::vector<std::string>{"Measurement Report", "Analyzer: <Model>",
                                                             "Serial number: <SerialNum>", "<Image>"}))
        << kind;
    EXPECT_TRUE(docs[0].Images.empty()) << kind;
    Tool({"close", Offices()[0].Pipe});
  }
}

// The shim between the program and the adapter, armed through a handle of
// the test's own (which keeps it loaded between the report's loads).
class Shim {
 public:
  Shim() {
    FHandle = dlopen(OVRA_WORD_SHIM, RTLD_NOW);
    if (FHandle) FArm = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(FHandle, "ovra_test_shim_arm"));
  }
  ~Shim() {
    if (FArm) FArm("", 0, -1);
    if (FHandle) dlclose(FHandle);
  }
  bool Ok() const { return FArm != nullptr; }
  void Arm(const char* procedure, int signal, pid_t office) { FArm(procedure, signal, office); }

 private:
  void* FHandle = nullptr;
  void (*FArm)(const char*, int, int) = nullptr;
};

TEST_F(WordOffice, AnOfficeThatDiesMidReportEndsItAndTheNextReportStartsAFreshOne) {
  Shim shim;
  ASSERT_TRUE(shim.Ok());
  struct Case {
    const char* Before;
    bool TemplateError;
  };
  for (const Case c : {Case{"ovra_word_documents_add", false}, Case{"ovra_word_range_text", true}}) {
    EnsureOffice();
    UseOurTemplate();
    Boxes.Messages.clear();
    const pid_t office = Offices()[0].Pid;
    shim.Arm(c.Before, SIGKILL, office);
    MainFrm->WordAdapterName = OVRA_WORD_SHIM;
    Report();
    MainFrm->WordAdapterName = OVRA_WORD_ADAPTER;
    if (c.TemplateError)
      EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"File " + TemplatePath(".dotx") + kTemplateError})
          << c.Before;
    else
      EXPECT_TRUE(Boxes.Messages.empty()) << c.Before;
    EXPECT_TRUE(Boxes.Errors.empty()) << c.Before;
    EXPECT_EQ(RunningChildren(), 0) << c.Before;
    EXPECT_TRUE(Offices().empty()) << c.Before;
    // The next report starts the office afresh.
    Boxes.Messages.clear();
    Report();
    EXPECT_TRUE(Boxes.Messages.empty()) << c.Before;
    ASSERT_EQ(Offices().size(), 1u) << c.Before;
    EXPECT_NE(Offices()[0].Pid, office) << c.Before;
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 1u) << c.Before;
    ExpectFilled(docs[0], {"Measurement Report", "Analyzer: " + Model, "Serial number: " + Serial, "[image]"},
                 c.Before);
    Tool({"close", Offices()[0].Pipe});
  }
}

TEST_F(WordOffice, AnOfficeThatHangsMidReportIsLeftAfterABoundedWait) {
  Shim shim;
  ASSERT_TRUE(shim.Ok());
  EnsureOffice();
  UseOurTemplate();
  enum Outcome { Quiet, TemplateError, NotInstalled };
  struct Case {
    const char* Before;
    Outcome Said;
    int Bounds;  // the waits the call may take: the connection's is three
  };
  const Case cases[] = {{"ovra_word_connect", NotInstalled, 3},
                        {"ovra_word_set_visible", Quiet, 1},
                        {"ovra_word_find_execute", TemplateError, 1}};
  const double bound = 3;
  for (const Case& c : cases) {
    Boxes.Messages.clear();
    Boxes.Errors.clear();
    const pid_t office = Offices()[0].Pid;
    setenv("OVRA_WORD_TIMEOUT", "3", 1);
    shim.Arm(c.Before, SIGSTOP, office);
    MainFrm->WordAdapterName = OVRA_WORD_SHIM;
    const double seconds = Report();
    MainFrm->WordAdapterName = OVRA_WORD_ADAPTER;
    unsetenv("OVRA_WORD_TIMEOUT");
    kill(office, SIGCONT);
    // One call waits out its bound; every later one is refused at once.
    EXPECT_GE(seconds, c.Bounds * bound) << c.Before;
    EXPECT_LT(seconds, c.Bounds * bound + 8) << c.Before;
    EXPECT_EQ(Boxes.Messages, c.Said == TemplateError
                                  ? std::vector<std::string>{"File " + TemplatePath(".dotx") + kTemplateError}
                                  : std::vector<std::string>{})
        << c.Before;
    EXPECT_EQ(Boxes.Errors, c.Said == NotInstalled ? std::vector<std::string>{"MS Word is not installed"}
                                                   : std::vector<std::string>{})
        << c.Before;
    EXPECT_EQ(RunningChildren(), 0) << c.Before;
    // The office, running again, serves the next report.
    for (const Office& o : Offices()) Tool({"close", o.Pipe});
    Boxes.Messages.clear();
    Report();
    EXPECT_TRUE(Boxes.Messages.empty()) << c.Before;
    ASSERT_EQ(Offices().size(), 1u) << c.Before;
    EXPECT_EQ(Offices()[0].Pid, office) << c.Before;
    const auto docs = Documents();
    ASSERT_EQ(docs.size(), 1u) << c.Before;
    ExpectFilled(docs[0], {"Measurement Report", "Analyzer: " + Model, "Serial number: " + Serial, "[image]"},
                 c.Before);
    Tool({"close", Offices()[0].Pipe});
  }
}

TEST_F(WordOffice, WithoutTheOfficeTheReportSaysWordIsNotInstalled) {
  KillOffices();
  UseOurTemplate();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir_.Path() + "empty").c_str(), 1);
  Report();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"MS Word is not installed"});
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(Offices().empty());
  EXPECT_EQ(RunningChildren(), 0);
}

// A program that connects the adapter (starting the office headless: it
// has no window on a screen) and runs until its standard input closes.
int ConnectedClient() {
  void* adapter = dlopen(OVRA_WORD_ADAPTER, RTLD_NOW);
  auto connect = adapter ? reinterpret_cast<int (*)()>(dlsym(adapter, "ovra_word_connect")) : nullptr;
  auto disconnect = adapter ? reinterpret_cast<void (*)()>(dlsym(adapter, "ovra_word_disconnect")) : nullptr;
  if (!connect || !disconnect || connect() != 0) return 1;
  disconnect();
  std::printf("connected\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  dlclose(adapter);
  return 0;
}

TEST_F(WordOffice, AHeadlessOfficeEndsWithTheProgramThatStartedIt) {
  for (const bool killed : {false, true}) {
    const char* how = killed ? "killed" : "ending by itself";
    KillOffices();
    ovra::test::ChildProcess program;
    ASSERT_TRUE(program.Start(ovra::platform::GetExecutablePath(), {"--connected-client"}));
    std::string line;
    ASSERT_TRUE(program.ReadLine(line, 120000)) << how;
    ASSERT_EQ(line, "connected") << how;
    // The office serves the program while it runs, the adapter let go: the
    // same office all through a few seconds (an office that ends when the
    // adapter lets go is gone well within them), and it still answers.
    const std::vector<Office> offices = Offices();
    ASSERT_EQ(offices.size(), 1u) << how;
    auto same = [&] {
      const std::vector<Office> now = Offices();
      return now.size() == 1 && now[0].Pid == offices[0].Pid;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool stayed = true;
    while (stayed && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stayed = same();
    }
    ASSERT_TRUE(stayed) << how << ": the office still runs";
    EXPECT_EQ(Tool({"export", offices[0].Pipe, dir_.Path()}).Code, 0) << how << ": the office answers";
    ASSERT_TRUE(same()) << how;
    if (killed) program.Kill(SIGKILL);
    else program.CloseStdin();
    EXPECT_EQ(program.Wait(), killed ? 128 + SIGKILL : 0) << how;
    EXPECT_TRUE(WaitFor([] { return Offices().empty(); })) << how << ": the office ends with the program";
  }
}

// The adapter's own answers, below the report: positions as a word
// processor counts them (a paragraph end is one character, the document
// ends one after its final paragraph mark), ranges past the end refused,
// and every call refused at once after the disconnection.
TEST_F(WordOffice, TheAdapterCountsPositionsAndRefusesRangesPastTheEnd) {
  EnsureOffice();
  MakeTemplate(".dot", {"ay", "x<Image>y"});
  void* adapter = dlopen(OVRA_WORD_ADAPTER, RTLD_NOW);
  ASSERT_NE(adapter, nullptr);
  auto fn = [&](const char* name) { return dlsym(adapter, name); };
  auto connect = reinterpret_cast<int (*)()>(fn("ovra_word_connect"));
  auto disconnect = reinterpret_cast<void (*)()>(fn("ovra_word_disconnect"));
  auto add = reinterpret_cast<int (*)(const char*)>(fn("ovra_word_documents_add"));
  auto text = reinterpret_cast<int (*)(int, int, char*, int, int*)>(fn("ovra_word_range_text"));
  auto end = reinterpret_cast<int (*)(int, int, int*)>(fn("ovra_word_range_end"));
  auto find = reinterpret_cast<int (*)(int, int, const char*, const char*, int)>(fn("ovra_word_find_execute"));
  auto paste = reinterpret_cast<int (*)(int, int)>(fn("ovra_word_range_paste"));
  auto saved = reinterpret_cast<int (*)(int)>(fn("ovra_word_set_saved"));
  ASSERT_TRUE(connect && disconnect && add && text && end && find && paste && saved);
  auto read = [&](int start, int stop, int* status) {
    char buffer[256] = {};
    int length = -1;
    *status = text(start, stop, buffer, sizeof buffer, &length);
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  };

  EXPECT_NE(saved(1), 0) << "nothing to mark before a connection";
  ASSERT_EQ(connect(), 0);
  EXPECT_NE(saved(1), 0) << "nothing to mark before a document";
  ASSERT_EQ(add(TemplatePath(".dot").c_str()), 0);
  int status = -1, position = -1;
  EXPECT_EQ(read(-1, -1, &status), "ay\rx<Image>y\r");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(end(-1, -1, &position), 0);
  EXPECT_EQ(position, 13);
  struct Range {
    int Start, End;
    const char* Text;  // null: refused
  };
  const Range ranges[] = {{4, 11, "<Image>"}, {0, 4, "ay\rx"}, {12, 13, "\r"}, {3, 3, ""}, {13, 13, ""},
                          {0, 14, nullptr},   {7, 6, nullptr},  {13, 14, nullptr}};
  for (const Range& r : ranges) {
    const std::string got = read(r.Start, r.End, &status);
    if (r.Text) {
      EXPECT_EQ(status, 0) << r.Start << "," << r.End;
      EXPECT_EQ(got, r.Text) << r.Start << "," << r.End;
    } else {
      EXPECT_NE(status, 0) << r.Start << "," << r.End;
    }
  }
  EXPECT_NE(end(0, 14, &position), 0);
  EXPECT_NE(find(-1, -1, "ay", "cd", 7), 0) << "no such replace mode";
  // A replacement within a part of the document stays there.
  EXPECT_EQ(find(3, 13, "y", "z", 2), 0);
  EXPECT_EQ(read(-1, -1, &status), "ay\rx<Image>z\r");
  QGuiApplication::clipboard()->clear();
  EXPECT_NE(paste(4, 11), 0) << "no image on the clipboard";
  EXPECT_EQ(saved(1), 0);
  disconnect();
  EXPECT_EQ(RunningChildren(), 0);
  read(-1, -1, &status);
  EXPECT_NE(status, 0);
  dlclose(adapter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--connected-client") return ConnectedClient();
  ::testing::InitGoogleTest(&argc, argv);
  // The office is an optional part of the system: without it (or without
  // its Python binding) there is nothing to run against.
  bool office = false;
  if (const char* path = std::getenv("PATH"))
    for (const auto& dir : Split(path, ':'))
      if (!dir.empty() && access((dir + "/soffice").c_str(), X_OK) == 0) office = true;
  if (!office || std::system("/usr/bin/python3 -c 'import uno' 2>/dev/null") != 0) {
    const char* why = "LibreOffice Writer (soffice) or its Python binding (python3-uno) is not installed";
    if (ovra::test::DependenciesRequired()) {
      // The continuous integration installs the office (tools/deps.sh):
      // there its absence is a broken set-up, not a skip.
      std::printf("FAILED: %s (CI=true: tools/deps.sh installs it)\n", why);
      return 1;
    }
    std::printf("Skipped: %s\n", why);
    return ovra::test::kSkippedExitCode;
  }
  struct OfficeLifetime : ::testing::Environment {
    // An office left from an earlier run is not trusted; the one started
    // here ends with the program.
    void SetUp() override { KillOffices(); }
    void TearDown() override { KillOffices(); }
  };
  ::testing::AddGlobalTestEnvironment(new OfficeLifetime);
  return ovra::test::RunAllTestsForCtest();
}
