#pragma once
// The file chooser of every save and recall button: a modal list of the
// drives, folders and files of one file kind, the name typed on the
// on-screen keyboard, the full name returned on Ok.
//
// The caller passes its caption, its string (empty, or the current file
// name) and the file kind of the main window's table; on modal result 1
// the string holds the chosen full name (folder, '/', name) and the folder
// is remembered for the kind. A full name with a line end (a file or
// folder so named on the disk) is refused on Ok with a box saying why; a
// typed (pasted) name with one is refused so when it is typed, and stays
// on the File row (each line end shown by its sign, "<LF>") for the
// keyboard to mend, while Ok refuses it as well.
// Opening, writing, adding a missing extension and asking before
// overwriting are the caller's (see TTableEditorFrm for the table editors'
// save and recall).
//
// The chooser browses on its own (TFolderBrowser): it never changes the
// process's current folder, and it creates no folder but the kind's
// default one; a missing given or remembered folder falls back to the
// kind's folder.
#include <string>
#include <vector>

#include "dialogs/ListPicker.h"

// A folder being browsed: its sub-folders as bracketed rows ("[..]" first
// unless it is the root), its files by mask, and the drives (the one drive
// of this system is "/"). Folders are absolute, with '/' and no trailing
// separator.
class TFolderBrowser {
 public:
  // Points at the folder when it exists; false (nothing changes) otherwise.
  bool SetFolder(const std::string& folder);
  const std::string& Folder() const { return FFolder; }
  // Enters a bracketed row ("[..]": the parent); false (nothing changes)
  // when that folder does not exist (any more).
  bool OpenSubfolder(const std::string& row);
  // The drive of the folder ("/").
  std::string Drive() const { return "/"; }
  std::vector<std::string> Drives() const { return {"/"}; }
  // Goes to the root of the drive a text begins with; false (nothing
  // changes) when it cannot be entered.
  bool SetDrive(const std::string& text);
  void SetMask(const std::string& mask) { FMask = mask.empty() ? "*" : mask; }
  const std::string& Mask() const { return FMask; }
  // The rows of the folder (empty when it cannot be read), from one
  // reading of it.
  struct TRows {
    std::vector<std::string> Folders, Files;
  };
  TRows Rows() const;

 private:
  std::string FFolder = "/";
  std::string FMask = "*";
};

// True when a typed name can name a file in a folder: not empty or blank,
// no '/', '\', line end or NUL, not "." or "..".
bool IsValidFileName(const std::string& name);

class TDriveListFrm : public TDialogFrame {
 public:
  TDriveListFrm(QWidget* owner, const std::string& caption, std::string* name, int fileKind);
  TDriveListFrm(QWidget* owner, const TDialogRequest& request)
      : TDriveListFrm(owner, request.Caption, request.Text, request.FileKind) {}

  const std::string& FullName() const { return FFullName; }
  const std::string& Folder() const { return FBrowser.Folder(); }
  const std::string& Extension() const { return FExtension; }
  std::string NamePart() const;
  bool DriveMode() const { return FDriveMode; }
  int FolderRowCount() const { return FFolderRows; }
  TFolderBrowser& Browser() { return FBrowser; }

  void LayoutControls() override;
  void ApplyChoice() override;
  bool FormKeyDown(int key, const QString& text) override;

  // The user's actions.
  void DriveButtonDown();
  void RowClick(int row);
  void RowDoubleClick(int row);
  // The name on the keyboard (the chooser hides meanwhile).
  void EditName();
  // A typed name: false (the name stays) when it cannot name a file.
  bool SetTypedName(const std::string& name);
  // Refills the rows from the folder or the drives (row 0 selected).
  void FillRows();

  ovra::platform::TSoftButton* btDrive;
  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  TListScroller* Scroller;
  ovra::platform::TLabelPanel *pnPath, *pnPathValue, *pnFile, *pnFileValue;

 private:
  void FolderChanged();
  void ShowName();
  int FKind;
  std::string* FResult;
  std::string FFullName;
  std::string FExtension;
  bool FDriveMode = false;
  int FFolderRows = 0;
  TFolderBrowser FBrowser;
};
