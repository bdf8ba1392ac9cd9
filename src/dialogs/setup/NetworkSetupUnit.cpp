/*
 * Switches the socket server of the remote-control module on and off and edits its port. The click
 * handlers change the module that GetGpib returns and then refresh, so the rows show what the
 * module reports and not what was asked for. The interface type is a fixed text without a click
 * handler.
 */
#include "dialogs/setup/NetworkSetupUnit.h"

#include <QEvent>

#include <cmath>

#include "SCPI/GpibDM.h"
#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TNetworkFrm);

using namespace ovra::platform;

TNetworkFrm::TNetworkFrm(QWidget* owner) : TDialogFrame("TNetworkFrm", owner, TKeys::OkOnly) {
  SetCaption("Network Setup");
  TValueRow& type = AddRow("InterfaceType", "Interface Type");
  type.Value->SetCaption(CaptionPrefix() + "TCP Socket");
  TValueRow& port = AddRow("Port", "Port", [this] { pnPortMouseDown(); });
  port.Text = []() -> std::optional<std::string> {
    const TGPIB* g = GetGpib();
    if (!g) return std::nullopt;
    return CaptionPrefix() + std::to_string(g->GetSocketPort());
  };
  TValueRow& state = AddRow("InterfaceState", "Interface State", [this] { pnInterfaceStateMouseDown(); });
  // Without the module the state reads as OFF, while the port row above returns nullopt because it
  // has no number to show.
  state.Text = []() -> std::optional<std::string> {
    const TGPIB* g = GetGpib();
    return OnOffText(g && g->IsSocketEnabled());
  };
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TNetworkFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 5);
  PlaceCaption(w);
  PlaceRow("InterfaceType", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Port", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("InterfaceState", GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(5, w, 1, 1, 0));
}

int TNetworkFrm::PortOfKeypadValue(double value) {
  // NaN and the infinities are sorted out first, because converting them to int is undefined.
  if (!std::isfinite(value)) return 0;
  // Truncation comes before the range test: 5025.9 gives 5025 and 65535.9 still gives 65535, while
  // 0.7 becomes 0 and is refused, as is 65536.
  const double whole = std::trunc(value);
  if (whole < 1 || whole > 65535) return 0;
  return static_cast<int>(whole);
}

// The port can change only while the server is closed; a value that is no
// TCP port keeps the current one (the row shows it again).
void TNetworkFrm::pnPortMouseDown() {
  TGPIB* g = GetGpib();
  if (!g || g->IsSocketEnabled()) return;
  OpenKeypad({.Caption = "Port",
              .ValueKind = 5,
              .Unit = 0,
              .Get = [] {
                const TGPIB* gpib = GetGpib();
                return gpib ? static_cast<double>(gpib->GetSocketPort()) : 0.0;
              },
              .Set = [](double value) {
                // The module is fetched again when the keypad delivers its value instead of
                // reusing the pointer from the click. Port 0 means refused, and the range kept by
                // PortOfKeypadValue lets the cast to uint16_t lose nothing.
                TGPIB* gpib = GetGpib();
                const int port = PortOfKeypadValue(value);
                if (gpib && port > 0) gpib->SetSocketPort(static_cast<uint16_t>(port));
              }});
  Refresh();
}

// Switching on opens the server on the current port; a port that cannot
// be opened leaves the state OFF.
void TNetworkFrm::pnInterfaceStateMouseDown() {
  if (TGPIB* g = GetGpib()) g->SetSocketEnabled(!g->IsSocketEnabled());
  Refresh();
}

void TNetworkFrm::FormActivate() {
  // A visible dialog needs nothing, and this test also ends an activation that show() itself
  // brings about.
  if (isVisible()) return;
  show();
  BringToFront();
}

void TNetworkFrm::changeEvent(QEvent* event) {
  // Qt sends ActivationChange both when a window gains and when it loses activation;
  // isActiveWindow leaves the gains. The base class still receives every event.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  TDialogFrame::changeEvent(event);
}
