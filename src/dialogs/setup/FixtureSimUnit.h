#pragma once
// The fixture simulator dialog: for the source port of the active trace,
// the port impedance of the conversion, de-embedding of a fixture network
// and embedding of a matching network (two-port Touchstone files); the
// impedance conversion switch acts on the whole channel. Every row acts on
// the channel's sweep model at once, which reruns its fixture chain; Ok
// only closes.
#include <string>

#include "dialogs/DialogFrame.h"

class TMultyRange;

class TFixtureSimFrm : public TDialogFrame {
 public:
  explicit TFixtureSimFrm(QWidget* owner);

  void LayoutControls() override;

  // The port the per-port rows act on: the active trace's source port
  // (-1 while there is no trace, which reads as no port).
  static int Port();

  // A network file row: the file chooser on the port's current file while
  // the dialog hides; a chosen file (".s2p" added to a name without an
  // extension) is loaded as the port's embedding or de-embedding network.
  // A missing file or one that gives no network is refused with a message
  // and the port keeps its network.
  void ChooseNetworkFile(bool embedding);
};

// The value text of a network file row: the file-name part, "-" without a
// file.
std::string NetworkFileText(const std::string& fileName);
