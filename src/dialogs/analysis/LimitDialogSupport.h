#pragma once
// What the limit and ripple dialogs share: the active trace taken again at
// every step (there may be none, and another trace may become active while
// a dialog is open), the texts and keypad units of the trace's axes, and
// the base of the two table editors (TLineTableFrm): the number column,
// Add, Delete, Clear, Save and Restore through the file chooser, the
// empty table's one blank row, and the layout.
#include <string>

#include "dialogs/TableCells.h"
#include "dialogs/TableEditor.h"

class TMeasurement;
class TLimitLine;
class TRippleLine;

namespace limit_dialogs {

// The active trace of the active channel; null while there is none.
TMeasurement* ActiveTrace();
TLimitLine* ActiveLimitLine();
TRippleLine* ActiveRippleLine();

// A toggle row on a flag of the active trace (nothing while there is none).
TValueRow& AddTraceToggle(TDialogFrame& d, const char* name, const char* label, bool TMeasurement::*flag,
                          void (TMeasurement::*set)(bool));

// A table value: "####0.0#####" and a blank and the unit (none when empty).
std::string TableText(const std::string& unit, double value);

// The keypad's unit table and preselected unit for values of the trace's
// stimulus axis: frequency with MHz; with the time-domain transform on, the
// table of the axis unit: time with ns, metres with m, feet with ft (so
// that a unit key scales a time or a distance, never by a frequency
// factor).
struct TAxisKeys {
  int ValueKind = 0;
  int Unit = 1;
};
TAxisKeys StimulusKeys(const TMeasurement& trace);

// The base of the limit and ripple table editors.
class TLineTableFrm : public TTableEditorFrm {
 public:
  struct TSpec {
    const char* Caption;         // "Edit Limit Line"
    const char* ClearCaption;    // "Clear Limit Table"
    const char* SaveCaption;     // "Save Limit Table"
    const char* RestoreCaption;  // "Restore Limit Table"
    int FileKind;                // 7 limit, 8 ripple
    const char* What;            // "limit table", in messages
    int ValueColumns;            // the columns between the number and the type
  };

  TLineTableFrm(const std::string& formClass, QWidget* owner, TSpec spec);

  void LayoutControls() override;

  // The segment of the current row in the active trace's table; -1 when the
  // row holds none (the blank row, or a table that shrank meanwhile).
  int SelectedSegment() const;

  void btAddMouseDown();
  void btDelMouseDown();
  void btClearMouseDown();
  void btSaveMouseDown();
  void btRecallMouseDown();

  ovra::platform::TSoftButton* btAdd = nullptr;
  ovra::platform::TSoftButton* btDel = nullptr;
  ovra::platform::TSoftButton* btClear = nullptr;
  ovra::platform::TSoftButton* btSave = nullptr;
  ovra::platform::TSoftButton* btRecall = nullptr;

 protected:
  // The table of a trace.
  virtual int SegmentCount(const TMeasurement& trace) const = 0;
  virtual void AddSegment(TMeasurement& trace, int i) = 0;
  virtual void DeleteSegment(TMeasurement& trace, int i) = 0;
  // Every segment deleted, as deleting the first until none is left would.
  virtual void ClearSegments(TMeasurement& trace) = 0;
  virtual void SaveFile(const TMeasurement& trace, const std::string& path) = 0;
  virtual bool LoadFile(TMeasurement& trace, const std::string& path) = 0;

  // The rows of the grid for n segments (at least the header and one blank
  // row) and the blank row cleared when there is none; the cache begun
  // with the stamp. False while there is no trace.
  bool BeginRefresh(const TMeasurement* trace, int n, const std::string& stamp);
  // An empty table gets its first segment (at the trace's first stimulus)
  // before its blank row is edited.
  void BeforeEdit(int col, int row) override;

  TCellTexts FCells;

 private:
  TSpec FSpec;
};

}  // namespace limit_dialogs
