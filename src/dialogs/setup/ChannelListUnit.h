#pragma once
// The Channels dialog: the active channel (stepped through the shown
// channels), the maximized view, the twelve channel layouts of the main
// window (keys with a picture of each arrangement, Tag = layout), and the
// save and recall channel dialogs. Every value belongs to the main window.
#include <QImage>

#include <array>
#include <string>

#include "dialogs/DialogFrame.h"

class TChannelListFrm : public TDialogFrame {
 public:
  explicit TChannelListFrm(QWidget* owner);

  void LayoutControls() override;

  void pnActiveChannelValueMouseDown();
  void pnMaximizeChannelMouseDown();
  // Any of the twelve layout keys: the sender's Tag is the layout.
  void bt1MouseDown(ovra::platform::TSoftButton* sender);
  void btSaveChannelMouseDown();
  void btRecallChannelMouseDown();

  // bt1, bt2, bt22, bt3, bt4, bt44, bt6, bt8, bt9, bt10, bt12, bt16:
  // layouts 0 to 11.
  std::array<ovra::platform::TSoftButton*, 12> btLayout{};
  ovra::platform::TSoftButton* btSaveChannel;
  ovra::platform::TSoftButton* btRecallChannel;

  // The picture of a layout's arrangement, w x h pixels, from the main
  // window's table of channel cells.
  static QImage LayoutPicture(int layout, int w, int h);

 private:
  // A sub-dialog with this dialog hidden meanwhile; shown and repainted
  // afterwards, not re-read.
  void RunSubDialog(const std::string& formClass);
};
