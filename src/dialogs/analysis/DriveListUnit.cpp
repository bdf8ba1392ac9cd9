#include "dialogs/analysis/DriveListUnit.h"

#include <QKeyEvent>

#include <filesystem>
#include <system_error>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "core/FitText.h"
#include "core/LanguageDM.h"
#include "platform/FileList.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

OVRA_REGISTER_DIALOG(TDriveListFrm);

namespace {

namespace fs = std::filesystem;

// An absolute folder with '/' separators, without a trailing one (but "/").
std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path p(NormalizePath(path));
  if (p.is_relative()) p = fs::path(GetProgramFolder()) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The folder of a full name ("/" for a file in the root).
std::string FolderOf(const std::string& fullName) {
  std::string dir = ExtractFileDir(fullName);
  if (dir.empty() && !fullName.empty() && fullName[0] == '/') dir = "/";
  return dir;
}

std::string UpperFirst(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string KindFolder(int kind) { return MainFrm ? MainFrm->GetFileKindFolder(kind) : GetProgramFolder(); }
std::string KindDefaultFolder(int kind) {
  return MainFrm ? MainFrm->GetFileKindDefaultFolder(kind) : GetProgramFolder();
}
std::string KindExtension(int kind) { return MainFrm ? MainFrm->GetFileKindExtension(kind) : std::string(); }

}  // namespace

// --- Browsing ------------------------------------------------------------------------------

bool TFolderBrowser::SetFolder(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string target = Absolute(folder);
  if (!DirectoryExists(target)) return false;
  FFolder = target;
  return true;
}

bool TFolderBrowser::OpenSubfolder(const std::string& row) {
  if (row.size() < 3 || row.front() != '[' || row.back() != ']') return false;
  const std::string name = row.substr(1, row.size() - 2);
  if (name == ".") return false;
  if (name == "..") {
    if (FFolder == "/") return false;
    return SetFolder(FolderOf(FFolder));
  }
  if (name.find('/') != std::string::npos) return false;
  return SetFolder(JoinPath(FFolder, name));
}

bool TFolderBrowser::SetDrive(const std::string& text) {
  // "c:" names a drive elsewhere; here the one drive is "/".
  const size_t colon = text.find(':');
  const std::string drive = colon == std::string::npos ? text : text.substr(0, colon + 1);
  if (drive != "/") return false;
  return SetFolder("/");
}

TFolderBrowser::TRows TFolderBrowser::Rows() const {
  TFolderListing listing = ListFolder(FFolder, FMask);
  return {std::move(listing.FolderRows), std::move(listing.Files)};
}

bool IsValidFileName(const std::string& name) {
  if (name.find_first_not_of(" \t") == std::string::npos) return false;
  if (name.find_first_of("/\\") != std::string::npos || HoldsLineEnd(name)) return false;
  return name != "." && name != "..";
}

// --- The chooser -------------------------------------------------------------------------------

TDriveListFrm::TDriveListFrm(QWidget* owner, const std::string& caption, std::string* name, int fileKind)
    : TDialogFrame("TDriveListFrm", owner, TKeys::WithCancel), FKind(fileKind), FResult(name) {
  SetModalOnly(true);
  HandlesRefresh = false;
  // 1. Captions; folder mode.
  SetCaption(caption.empty() ? std::string("Select File") : caption);
  TValueRow& path = AddRow("Path", "Path");
  pnPath = path.Label;
  pnPathValue = path.Value;
  btDrive = MakeButton("btDrive", "", [this] { DriveButtonDown(); });
  btDrive->OnMouseUp = [this](TSoftButton*) { focusNextChild(); };
  sgList = MakeListGrid(this);
  VScrollBar = MakeScrollTrack(this);
  VScrollShape = MakeScrollThumb(this);
  Scroller = new TListScroller(sgList, VScrollBar, VScrollShape);
  sgList->OnClick = [this](TStringGrid* g) { RowClick(g->Row()); };
  sgList->OnDblClick = [this](TStringGrid* g) { RowDoubleClick(g->Row()); };
  TValueRow& file = AddRow("File", "File", [this] { EditName(); });
  pnFile = file.Label;
  pnFileValue = file.Value;
  MakeCancel();
  MakeOk();

  const std::string given = NormalizePath(name ? *name : std::string());
  // 2. The name part, "noname" without one.
  std::string namePart = ExtractFileName(given);
  if (namePart.empty()) namePart = "noname";
  // 3. The folder: the given one, else the kind's remembered one, else the
  //    kind's default folder, which alone is created when missing.
  std::string folder = FolderOf(given);
  if (folder.empty() || !DirectoryExists(Absolute(folder))) folder = KindFolder(fileKind);
  if (!DirectoryExists(folder)) {
    folder = KindDefaultFolder(fileKind);
    ForceDirectories(folder);
  }
  // 4. Browse it; the folder as the browser gives it.
  if (!FBrowser.SetFolder(folder)) FBrowser.SetFolder(GetProgramFolder());
  // 5. The extension: the given one, else the kind's (appended to the name).
  FExtension = ExtractFileExt(given);
  if (FExtension.empty()) {
    FExtension = KindExtension(fileKind);
    namePart += FExtension;
  }
  // 6. The full name.
  FFullName = JoinPath(FBrowser.Folder(), namePart);
  // 7. Only files of the extension.
  FBrowser.SetMask("*" + FExtension);
  // 8. Rows, layout, thumb.
  FillRows();
}

std::string TDriveListFrm::NamePart() const { return ExtractFileName(FFullName); }

// A line end in the name (a refused paste) is shown by its sign, as the
// refusal names it.
void TDriveListFrm::ShowName() { pnFileValue->SetCaption(" " + ShowLineEnds(NamePart()) + " "); }

void TDriveListFrm::FillRows() {
  std::vector<std::string> rows;
  if (FDriveMode) {
    for (const std::string& d : FBrowser.Drives()) rows.push_back(UpperFirst(d));
    FFolderRows = 0;
  } else {
    TFolderBrowser::TRows listed = FBrowser.Rows();
    rows = std::move(listed.Folders);
    FFolderRows = static_cast<int>(rows.size());
    rows.insert(rows.end(), std::make_move_iterator(listed.Files.begin()),
                std::make_move_iterator(listed.Files.end()));
  }
  sgList->SetRowCount(std::max<int>(1, static_cast<int>(rows.size())));
  if (rows.empty()) sgList->SetCell(0, 0, "");
  for (size_t i = 0; i < rows.size(); ++i) sgList->SetCell(0, static_cast<int>(i), rows[i]);
  sgList->SetRow(0);
  sgList->SetTopRow(0);
  std::string drive = FBrowser.Drive();
  for (char& c : drive) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  btDrive->SetCaption(drive);
  pnPathValue->SetCaption(" " + UpperFirst(FBrowser.Folder()) + " ");
  ShowName();
  LayoutControls();
}

void TDriveListFrm::LayoutControls() {
  const int G = Gap(), FH = FieldHeight();
  const int w = 2 * HWidth(20) + 3 * G;
  SizeWindow(w, 12 * FH + 6 * G);
  PlaceCaption(w);
  LayoutPanelPair(pnPath, pnPathValue, GetDialogButtonRect(2, w, 0, 1));
  SetBounds(btDrive, GetDialogButtonRect(2, w, 1, 1));
  int row = 3;
  const TRect grid = LayoutListGrid(sgList, &row, 8, w);
  SetBounds(sgList, grid);
  sgList->SetColWidth(0, grid.Width());
  LayoutPanelPair(pnFile, pnFileValue, GetDialogCellRectOffset(grid.Bottom, 1, w, 1, 1, 0));
  SetBounds(btCancel, GetDialogCellRectOffset(grid.Bottom, 2, w, 1, 2, 0));
  SetBounds(btOk, GetDialogCellRectOffset(grid.Bottom, 2, w, 2, 2, 0));
  Scroller->PlaceThumb();
}

void TDriveListFrm::DriveButtonDown() {
  FDriveMode = true;
  FillRows();
}

void TDriveListFrm::RowClick(int row) {
  if (FDriveMode || row < FFolderRows || row < 0 || row >= sgList->RowCount()) return;
  const std::string file = sgList->Cell(0, row);
  if (file.empty()) return;
  FFullName = JoinPath(FBrowser.Folder(), file);
  ShowName();
}

void TDriveListFrm::RowDoubleClick(int row) {
  if (row < 0 || row >= sgList->RowCount()) return;
  const std::string text = sgList->Cell(0, row);
  if (FDriveMode) {
    // A drive that cannot be entered leaves the current folder.
    FBrowser.SetDrive(text);
    FDriveMode = false;
    FolderChanged();
  } else if (row < FFolderRows) {
    // A folder that vanished leaves the current one.
    FBrowser.OpenSubfolder(text);
    FolderChanged();
  } else {
    RowClick(row);
  }
}

void TDriveListFrm::FolderChanged() {
  // The typed or chosen name survives browsing.
  FFullName = JoinPath(FBrowser.Folder(), NamePart());
  FillRows();
}

bool TDriveListFrm::SetTypedName(const std::string& name) {
  if (!IsValidFileName(name)) return false;
  FFullName = JoinPath(FolderOf(FFullName), name);
  ShowName();
  return true;
}

void TDriveListFrm::EditName() {
  std::string text = NamePart();
  TDialogRequest request;
  request.FormClass = "TVirtualKeyboardFrm";
  request.Text = &text;
  // A name comes back as typed: a line end in it (a paste) is refused with
  // its reason, not made a blank, which would name another file.
  request.TextIsFileName = true;
  if (OpenChild(request) != mrOk) return;
  if (HoldsLineEnd(text)) {
    // Refused, and kept on the File row and for the keyboard as typed, so
    // that it can be mended; Ok refuses it as well, so it is never taken.
    if (IsValidFileName(FitText(text))) {
      FFullName = JoinPath(FolderOf(FFullName), text);
      ShowName();
    }
    MessageBoxes().ShowMessage(FileNameLineEndMessage(text), "");
    return;
  }
  if (!SetTypedName(text))
    MessageBoxes().ShowMessage("\"" + text + "\" cannot name a file: the name is empty or holds '/' or '\\'.", "");
}

void TDriveListFrm::ApplyChoice() {
  // A name with a line end cannot be kept (the program's files and replies
  // hold a text on one line, and a blank would name another file): refused
  // here, where it is chosen, and the chooser stays open.
  if (HoldsLineEnd(FFullName)) {
    const std::string why = FileNameLineEndMessage(FFullName);
    MessageBoxes().ShowMessage(why, "");
    OVRA_ABORT(why, kFileNameLineEndError);
  }
  // The folder is remembered for the kind; the caller gets the full name.
  if (MainFrm) MainFrm->SetFileKindFolder(FKind, IncludeTrailingSeparator(FolderOf(FFullName)));
  if (FResult) *FResult = FFullName;
}

bool TDriveListFrm::FormKeyDown(int key, const QString& text) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    const int row = sgList->Row();
    if (!FDriveMode && row >= FFolderRows && !sgList->Cell(0, row).empty()) {
      RowClick(row);
      PressOk();
    } else {
      RowDoubleClick(row);
    }
    return true;
  }
  return TDialogFrame::FormKeyDown(key, text);
}
