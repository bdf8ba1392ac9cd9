#pragma once
// The Trace Allocation dialog: how the active channel window shares its
// graph area among its traces. Twelve layout keys (the layout number in
// their Tag, a picture of the layout drawn from the channel window's own
// table of graph cells), Maximize Trace (only the active trace's graph),
// Sweep Setup (a maximized window sweeps its shown trace or all traces)
// and the active trace. Every click takes effect at once.
#include <array>

#include "dialogs/DialogFrame.h"

class TTraceAllocationFrm : public TDialogFrame {
 public:
  explicit TTraceAllocationFrm(QWidget* owner);

  void LayoutControls() override;
  // A layout key: the channel window takes the key's Tag as its layout; a
  // sender that is not a painted key is ignored.
  void btMouseDown(QObject* sender);

  // The layout keys in Tag order: bt1, bt2, bt22, bt3, bt4, bt44, bt6, bt8,
  // bt9, bt10, bt12, bt16.
  std::array<ovra::platform::TSoftButton*, 12> LayoutKeys{};

  // The picture of a layout, size w x h, in the colour given: the outline
  // of every graph cell of the channel window's layout table.
  static QImage LayoutPicture(int layout, int w, int h, uint32_t color);

 private:
  // The pictures follow the keys' size and text colour.
  void UpdatePictures();
  std::array<uint32_t, 12> FPictureColor{};
};
