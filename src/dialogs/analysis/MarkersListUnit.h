#pragma once
// The marker list of the active trace: one row per marker with its
// stimulus ("R" for the reference marker), adding and deleting markers, the
// active marker, the reference marker on and off, a marker moved by typing
// its stimulus on the keypad (double-click), and the properties, search and
// math dialogs below it.
//
// Row r stands for the reference marker (number 15) when the reference is
// on and r equals the ordinary marker count, else for marker number r.
#include <optional>

#include "dialogs/ListPicker.h"

class TMarkerList;

class TMarkerListFrm : public TDialogFrame {
 public:
  explicit TMarkerListFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // The handlers.
  void sgListClick();
  void sgListDblClick();
  void btAddMarkerMouseDown();
  void btDeleteMarkerMouseDown();
  void btSearchMouseDown();
  void btPropertiesMouseDown();
  void btMathMouseDown();

  // The marker number a grid row stands for.
  static int RowMarker(const TMarkerList& list, int row);
  // The keypad's caption, unit table and unit for the active trace.
  struct TKeypadUnits {
    const char* Caption;
    int ValueKind;
    int Unit;
  };
  static TKeypadUnits KeypadUnits(bool transform, int metricSystem);

  ovra::platform::TSoftButton *btAddMarker, *btDeleteMarker, *btSearch, *btProperties, *btMath;
  ovra::platform::TStringGrid* sgList;
  ovra::platform::TShape* VScrollBar;
  ovra::platform::TSoftButton* VScrollShape;
  TListScroller* Scroller;
  ovra::platform::TLabelPanel *pnReference, *pnReferenceValue;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether every row showed at the last layout (unset before the first).
  std::optional<bool> FLaidOutFits;
};
