#pragma once
// What the cells of a table editor show, remembered per cell: the value a
// text was formatted from and the text. A refresh reads every value again
// but formats only the values that changed, so that a table of many
// thousand rows is read again within a frame (the limit and ripple editors
// are refreshed on every change of their channel).
//
//   FCells.Begin(*sgList, unitsStamp);            // forgets all on a new shape or stamp
//   FCells.Put(1, row, value, [&](double v) { return text(v); });
//   FCells.Clear(1, row);                          // a blank cell
//
// The stamp names everything the texts depend on besides the values (the
// units, say); a new stamp formats every cell afresh. A grid written or
// resized by anyone else shows the right texts after the next refresh: a
// cell whose text differs from the remembered one is written again.
#include <cstring>
#include <string>
#include <vector>

#include "platform/qt/StringGrid.h"

class TCellTexts {
 public:
  void Begin(ovra::platform::TStringGrid& grid, const std::string& stamp) {
    FGrid = &grid;
    if (grid.RowCount() != FRows || grid.ColCount() != FCols || stamp != FStamp) {
      FRows = grid.RowCount();
      FCols = grid.ColCount();
      FStamp = stamp;
      FCells.assign(static_cast<size_t>(FRows) * static_cast<size_t>(FCols), TEntry{});
    }
  }

  // Forgets everything (the next Begin formats every cell).
  void Reset() {
    FRows = FCols = -1;
    FCells.clear();
  }

  template <class F>
  void Put(int col, int row, double value, F&& format) {
    TEntry* e = Entry(col, row);
    if (!e) {
      FGrid->SetCell(col, row, format(value));
      return;
    }
    if (e->Valid && !e->Blank && Same(e->Value, value)) {
      // The text stands; the grid is written only where it lost it.
      if (FGrid->Cell(col, row) != e->Text) FGrid->SetCell(col, row, e->Text);
      return;
    }
    e->Text = format(value);
    e->Value = value;
    e->Valid = true;
    e->Blank = false;
    FGrid->SetCell(col, row, e->Text);
  }

  // An empty cell.
  void Clear(int col, int row) {
    if (TEntry* e = Entry(col, row)) {
      e->Valid = true;
      e->Blank = true;
      e->Text.clear();
    }
    if (!FGrid->Cell(col, row).empty()) FGrid->SetCell(col, row, std::string());
  }

 private:
  struct TEntry {
    bool Valid = false;
    bool Blank = false;
    double Value = 0.0;
    std::string Text;
  };
  TEntry* Entry(int col, int row) {
    if (col < 0 || row < 0 || col >= FCols || row >= FRows) return nullptr;
    return &FCells[static_cast<size_t>(row) * static_cast<size_t>(FCols) + static_cast<size_t>(col)];
  }
  // Bit for bit, so that -0 and 0, and every NaN, keep their own texts.
  static bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  ovra::platform::TStringGrid* FGrid = nullptr;
  std::string FStamp;
  int FRows = -1;
  int FCols = -1;
  std::vector<TEntry> FCells;
};
