/*
 * Steps the active channel, toggles maximizing, picks the window layout and opens the dialogs that
 * save and recall a channel. The state lives in the main window: each handler changes it there and
 * then refreshes, so the rows show what the main window accepted. The layout keys share one
 * handler and are told apart by their Tag, the layout's index, which also selects the picture
 * drawn on the key.
 */
#include "dialogs/setup/ChannelListUnit.h"

#include <QPainter>
#include <QPointer>

#include "app/DialogFactory.h"
#include "app/MainForm.h"

OVRA_REGISTER_DIALOG(TChannelListFrm);

using namespace ovra::platform;

namespace {

// The keys' names in layout order: the number is the layout's channel count.
const char* const kLayoutKeys[12] = {"bt1", "bt2", "bt22", "bt3", "bt4", "bt44",
                                     "bt6", "bt8", "bt9",  "bt10", "bt12", "bt16"};

}  // namespace

TChannelListFrm::TChannelListFrm(QWidget* owner) : TDialogFrame("TChannelListFrm", owner, TKeys::OkOnly) {
  SetCaption("Channels");
  AddRow("ActiveChannel", "Active Channel", [this] { pnActiveChannelValueMouseDown(); }).Text = [] {
    if (!MainFrm) return std::optional<std::string>();
    return std::optional<std::string>(CaptionPrefix() + std::to_string(MainFrm->ActiveViewIndex + 1));
  };
  AddRow("MaximizeChannel", "Maximize Channel", [this] { pnMaximizeChannelMouseDown(); }).Text = [] {
    if (!MainFrm) return std::optional<std::string>();
    return std::optional<std::string>(OnOffText(MainFrm->ViewMaximized));
  };
  // The Tag is the position in kLayoutKeys, not the number in the key's name: "bt22" is layout 2.
  // The order of the names must therefore follow the main window's layout indices.
  for (int i = 0; i < 12; ++i) {
    TSoftButton* b = MakeButton(kLayoutKeys[i], "");
    b->Tag = i;
    b->OnMouseDown = [this](TSoftButton* sender) { bt1MouseDown(sender); };
    btLayout[static_cast<size_t>(i)] = b;
  }
  btSaveChannel = MakeButton("btSaveChannel", "Save Channel", [this] { btSaveChannelMouseDown(); });
  btRecallChannel = MakeButton("btRecallChannel", "Recall Channel", [this] { btRecallChannelMouseDown(); });
  MakeOk();
  Finish();
}

QImage TChannelListFrm::LayoutPicture(int layout, int w, int h) {
  // At least one pixel each way, because a QPainter cannot draw on an empty image.
  QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QColor(48, 48, 48));
  p.setBrush(QColor(232, 232, 232));
  // The cells come from a shared function for the picture's own size. A one-pixel outline paints
  // one pixel more than the rectangle's width, so a cell 20 wide is cut to 18, paints 19 and
  // leaves 1 free.
  for (const QRect& cell : ComputeViewCells(layout, false, 0, image.width(), image.height())) {
    if (cell.isEmpty()) continue;
    // One pixel of the key's face between neighbouring cells.
    p.drawRect(cell.adjusted(0, 0, -2, -2));
  }
  return image;
}

void TChannelListFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("ActiveChannel", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("MaximizeChannel", GetDialogCellRect(3, w, 1, 1, 0));
  // The pictures keep a 4:3 screen inside the key, with a margin.
  const int ph = std::max(4, FieldHeight() - 2 * Gap());
  const int pw = ph * 4 / 3;
  for (int i = 0; i < 12; ++i) {
    TSoftButton* b = btLayout[static_cast<size_t>(i)];
    // Twelve keys fill rows 4 to 7, three to a row: key 7 lands in row 6, column 2.
    SetBounds(b, GetDialogCellRect(4 + i / 3, w, 1 + i % 3, 3, 0));
    b->SetGlyph(LayoutPicture(i, pw, ph));
  }
  SetBounds(btSaveChannel, GetDialogCellRect(8, w, 1, 2, 0));
  SetBounds(btRecallChannel, GetDialogCellRect(8, w, 2, 2, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 1, 1, 0));
}

void TChannelListFrm::pnActiveChannelValueMouseDown() {
  if (!MainFrm) return;
  // Steps through the shown channels and wraps to the first.
  const int i = MainFrm->ActiveViewIndex;
  // With four channels shown, 0 to 2 move on by one and 3 returns to 0, as would an index beyond
  // the layout.
  MainFrm->SetActiveView(i < MainFrm->GetLayoutChannelCount() - 1 ? i + 1 : 0);
  Refresh();
}

void TChannelListFrm::pnMaximizeChannelMouseDown() {
  // The main window keeps the flag off in the one-channel layout.
  if (MainFrm) MainFrm->SetViewMaximized(!MainFrm->ViewMaximized);
  Refresh();
}

void TChannelListFrm::bt1MouseDown(TSoftButton* sender) {
  if (!sender || !MainFrm) return;
  MainFrm->SetChannelLayout(sender->Tag);
  Refresh();
}

void TChannelListFrm::RunSubDialog(const std::string& formClass) {
  // This dialog may be destroyed while the other one is open, so it is raised again only if it
  // still exists.
  QPointer<TChannelListFrm> self(this);
  RunHidden(this, [&] { TDialogFactory::Instance().Open({.FormClass = formClass, .Owner = this}); });
  if (self) BringToFront();
}

void TChannelListFrm::btSaveChannelMouseDown() { RunSubDialog("TSaveChannelFrm"); }

void TChannelListFrm::btRecallChannelMouseDown() { RunSubDialog("TRecallChannelFrm"); }
