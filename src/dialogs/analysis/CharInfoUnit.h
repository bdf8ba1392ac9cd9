#pragma once
// The characterization information of the automatic calibration module:
// its identity and temperature and the header of the selected
// characterization (date, frequencies, points, temperature, connectors,
// adapters, analyzer, location, operator), read once when it opens.
#include <string>
#include <utility>
#include <vector>

#include "dialogs/ListPicker.h"

struct TCharHeader;

class TCharInfoFrm : public TDialogFrame {
 public:
  explicit TCharInfoFrm(QWidget* owner);

  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  // The rows (caption, value) for a module of portCount ports whose
  // header is h; the identity values come first.
  struct TIdentity {
    std::string Type, Serial;
    bool HasTemperature = false;
    double Temperature = 0.0;
    bool TermoData = false;
    std::string Characterization;
    int PortCount = 4;
  };
  static std::vector<std::pair<std::string, std::string>> Rows(const TIdentity& id, const TCharHeader& h);
  // The row height: the text height of "H" and two pixels.
  static int RowHeight();

  ovra::platform::TStringGrid* sgList;
};
