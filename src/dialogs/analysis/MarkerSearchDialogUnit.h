#pragma once
// The search of the active marker: the kind of its last search, tracking,
// the user search range, the maximum and minimum searches, and the peak and
// target search dialogs. While the active trace has no marker the values
// show the caption prefix alone and the rows and keys do nothing.
#include "dialogs/DialogFrame.h"

// The search kind's name (0..8), untranslated; empty for another value.
std::string MarkerSearchName(int kind);

class TMarkerSearchFrm : public TDialogFrame {
 public:
  explicit TMarkerSearchFrm(QWidget* owner);

  void LayoutControls() override;

  void btSearchMaxMouseDown();
  void btSearchMinMouseDown();
  void btSearchReakMouseDown();
  void btSearchTargetMouseDown();

  ovra::platform::TSoftButton *btSearchMax, *btSearchMin, *btSearchReak, *btSearchTarget;
};
