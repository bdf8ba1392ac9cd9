#pragma once
// The limit table editor of the active trace: one row per segment with its
// begin and end stimulus, begin and end response and its type; Add,
// Delete, Clear, and Save and Restore of .lim files. Every edit goes to the
// trace at once; the trace is taken again at every refresh and edit.
#include "dialogs/analysis/LimitDialogSupport.h"

class TLimitEditFrm : public limit_dialogs::TLineTableFrm {
 public:
  explicit TLimitEditFrm(QWidget* owner);

  void RefreshValues() override;

  // A type's text: "OFF", "Min", "Max" (translated), another value as its
  // number.
  static std::string TypeText(int type);

 protected:
  TCellEditor CellEditor(int col, int row) override;
  int SegmentCount(const TMeasurement& trace) const override;
  void AddSegment(TMeasurement& trace, int i) override;
  void DeleteSegment(TMeasurement& trace, int i) override;
  void ClearSegments(TMeasurement& trace) override;
  void SaveFile(const TMeasurement& trace, const std::string& path) override;
  bool LoadFile(TMeasurement& trace, const std::string& path) override;
};
