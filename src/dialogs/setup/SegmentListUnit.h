#pragma once
// The segment table editor of the active channel: one row per segment
// with its frequencies, points and, when switched on, its own IF
// bandwidth, delay and power; Add, Delete, the List toggles, and Save and
// Recall of .seg files. Every edit goes to the channel at once.
#include <string>
#include <vector>

#include "dialogs/TableEditor.h"

class TMultyRange;

class TSegmentListFrm : public TTableEditorFrm {
 public:
  // What a column shows.
  enum TQuantity { sqNumber, sqStart, sqCenter, sqStop, sqSpan, sqPoints, sqIFBW, sqDelay, sqPower };
  // The columns of a table by its flags: the number, start and stop (center
  // and span with center priority), points, then IFBW, Delay and Power
  // when each is listed.
  static std::vector<TQuantity> Columns(bool centerPriority, bool listIFBW, bool listDelay, bool listPower);
  static std::vector<TQuantity> Columns(const TMultyRange& range);

  explicit TSegmentListFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  void btAddMouseDown();
  void btDeleteMouseDown();
  void btSaveMouseDown();
  void btRecallMouseDown();

  ovra::platform::TSoftButton* btAdd = nullptr;
  ovra::platform::TSoftButton* btDelete = nullptr;
  ovra::platform::TSoftButton* btSave = nullptr;
  ovra::platform::TSoftButton* btRecall = nullptr;

 protected:
  TCellEditor CellEditor(int col, int row) override;

 private:
  // The selected segment of the active channel when it exists, else -1.
  int SelectedSegment(const TMultyRange* range) const;

  // What each cell shows ([row][column], the header row unused): the
  // quantity, the value it was formatted from and the text.
  struct TCellMemo {
    bool Valid = false;
    TQuantity Quantity = sqNumber;
    double Value = 0.0;
    std::string Text;
  };
  std::vector<std::vector<TCellMemo>> FMemo;
};
