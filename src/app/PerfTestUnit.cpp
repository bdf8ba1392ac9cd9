/*
 * Builds a small dialog that launches a separate test program, and enables its two launch buttons
 * only when an installation folder was found. The constructor wires the controls, reads the folder
 * into FInstallDir and then lays out the rows. Both launch buttons end in Start, which turns the
 * folder into a program path and the model index into arguments, hands them to the StartProcess
 * function and closes the dialog. FInstallDir is the shared state: while it is empty nothing can
 * be started, and a click on the status row explains why.
 */
#include "app/PerfTestUnit.h"

#include <QPainter>

#include <exception>

#include "app/InstallRegistry.h"
#include "core/LanguageDM.h"
#include "display/ViewPropertiesDM.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

namespace {

const std::string& Tr(const std::string& s) { return TLangModule::Translate(s); }

}  // namespace

TPerfTestFrm::TPerfTestFrm(QWidget* owner) : TDialogForm("TPerfTestFrm", owner) {
  SetName("PerfTestFrm");
  // Held in a member so that it can be replaced; the default starts the program detached from this
  // one.
  StartProcess = [](const std::string& path, const std::vector<std::string>& args, std::string* error) {
    return StartDetachedProcess(path, args, error);
  };
  TopPanel = new TLabelPanel("TopPanel", this);
  pnPerformance = new TLabelPanel("pnPerformance", this);
  pnPerformance->Tag = 1;
  pnPerformanceValue = new TLabelPanel("pnPerformanceValue", this);
  pnPerformanceValue->Tag = 2;
  btExecute = new TSoftButton("btExecute", this);
  btOpen = new TSoftButton("btOpen", this);
  btOk = new TSoftButton("btOk", this);
  FInstallDir.clear();
  TopPanel->SetCaption(Tr("Performance Test"));
  pnPerformance->SetCaption(" " + Tr("Software for Performance Test (Pexmo)"));
  btOpen->SetCaption(Tr("Open..."));
  btExecute->SetCaption(Tr("Execute..."));
  btOk->SetCaption(Tr("Ok"));
  BindTitleDrag(TopPanel);
  btExecute->OnMouseDown = [this](TSoftButton*) { btExecuteMouseDown(); };
  btOpen->OnMouseDown = [this](TSoftButton*) { btOpenMouseDown(); };
  btOk->OnMouseDown = [this](TSoftButton*) { btOkMouseDown(); };
  // Name and value form one row, so a click on either half gives the same answer.
  pnPerformance->OnLabelClick = [this] { pnPerformanceMouseDown(); };
  pnPerformanceValue->OnLabelClick = [this] { pnPerformanceMouseDown(); };
  OnFormPaint = [this](QPainter& p) { ApplyDialogStyle(this, p, Dragging()); };
  OnKeyDown = [this](int key, Qt::KeyboardModifiers, const QString&) {
    // Enter acts like the Ok button and closes without starting anything; it does not trigger
    // Execute. Returning true marks the key as handled.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Cancel) {
      btOkMouseDown();
      return true;
    }
    return false;
  };
  ReadInstallState();
  ArrangeControls();
}

// Strips only a complete pair: "C:\Test" in quotes becomes C:\Test, while a quote on one side
// only, or a single quote character alone, comes back unchanged.
std::string TPerfTestFrm::Unquote(const std::string& folder) {
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') return folder.substr(1, folder.size() - 2);
  return folder;
}

void TPerfTestFrm::ReadInstallState() {
  FInstallDir.clear();
  // An exception in the second lookup keeps a folder found by the first; one in the first lookup
  // skips the second and leaves the program counted as not installed.
  try {
    std::string dir;
    if (ReadInstallValue("\\Software\\Wow6432Node\\Pexmo", "Install_Dir", dir)) FInstallDir = dir;
    if (ReadInstallValue("\\Software\\Pexmo", "Install_Dir", dir)) FInstallDir = dir;
  } catch (const std::exception&) {
  }
  const bool installed = !FInstallDir.empty();
  btExecute->setEnabled(installed);
  btOpen->setEnabled(installed);
  pnPerformanceValue->SetCaption(" " + Tr(installed ? "Installed" : "Not Installed"));
}

void TPerfTestFrm::ArrangeControls() {
  const int G = ViewProperties ? ViewProperties->Gap : 6;
  const int F = ViewProperties ? ViewProperties->FieldHeight : 30;
  const QFont font = ViewProperties ? ViewProperties->GetButtonFont() : SubstituteFont("Tahoma", 11);
  setFont(font);
  // Wide enough for 30 capital H in the button font plus a gap on each side. With the fallback
  // values the height is 5 * 30 + 6 * 6 = 186 for the five rows.
  const int width = TextWidth(font, std::string(30, 'H')) + 2 * G;
  resize(width, 5 * F + 6 * G);
  SetBounds(TopPanel, GetDialogCellRect(1, width, 1, 1, 0));
  LayoutPanelPair(pnPerformance, pnPerformanceValue, GetDialogCellRect(2, width, 1, 1, 0));
  SetBounds(btExecute, GetDialogCellRect(3, width, 1, 1, 0));
  SetBounds(btOpen, GetDialogCellRect(4, width, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(5, width, 1, 1, 0));
}

// Index 0 and unlisted indexes keep the initial type. Index 7 with execute false gives
// "-type:Brenn" and "-open".
std::vector<std::string> TPerfTestFrm::Arguments(int modelIndex, bool execute) {
  const char* type = "Arvel";
  switch (modelIndex) {
    case 1: type = "Corvat"; break;
    case 2: type = "Fenno"; break;
    case 3: type = "Dalmir"; break;
    case 4: type = "Hollin"; break;
    case 5: type = "Gorsa"; break;
    case 6:
    case 7: type = "Brenn"; break;
    default: break;
  }
  return {std::string("-type:") + type, execute ? "-new" : "-open"};
}

// The second path is returned without checking that it exists, so a missing program shows itself
// as a failed start, with that path in the message.
std::string TPerfTestFrm::ProgramPath() const {
  const std::string folder = Unquote(FInstallDir);
  // The program under its Windows name, else under its name on this system.
  const std::string exe = JoinPath(folder, "Pexmo.exe");
  if (FileExists(exe)) return exe;
  return JoinPath(folder, "Pexmo");
}

void TPerfTestFrm::Start(bool execute) {
  if (FInstallDir.empty()) return;
  const std::string path = ProgramPath();
  std::string why;
  // An empty StartProcess counts as a failure too; it gives no reason, so the message then ends
  // with a full stop. The dialog closes with mrOk whether or not the start worked.
  if (!StartProcess || !StartProcess(path, Arguments(Device ? Device->ModelIndex : 0, execute), &why))
    MessageBoxes().ShowError("\"" + path + "\" cannot be started" + (why.empty() ? std::string(".") : ": " + why));
  CloseWith(mrOk);
}

void TPerfTestFrm::btExecuteMouseDown() { Start(true); }
void TPerfTestFrm::btOpenMouseDown() { Start(false); }
void TPerfTestFrm::btOkMouseDown() { CloseWith(mrCancel); }

void TPerfTestFrm::pnPerformanceMouseDown() {
  // With a program installed the click does nothing; the hint is only for the other case.
  if (!FInstallDir.empty()) return;
  MessageBoxes().ShowMessage("Software for Performance Test (Pexmo) not installed!\n\r"
                             "To obtain the software, contact your hardware vendor.",
                             "");
}
