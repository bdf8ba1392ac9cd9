#pragma once
// How a painted line of fields (a status line, a trace title, a marker
// read-out) fits the width it is given, so that text never paints over
// text and no field is cut: the fields keep their order and are laid out
// on one line; a line too narrow for them breaks between fields onto
// further lines, as many as it may take; what still does not fit goes
// whole, the fields of lowest rank first. The rule knows widths only: the
// painter measures the texts and writes them where it says.
//
// The rule, for fields in reading order:
// - A field that cannot stand on a line of its own (wider than a line; a
//   spread field with less than a Gap left at either end) can never show.
//   It goes, and with it the fields glued to it and every field of lower
//   rank, so that a read-out whose ranks fall from its leading value on
//   keeps its leading value or shows nothing: never a later value without
//   the ones before.
// - The rest are broken into lines between fields, the first line filled
//   first. Glued fields (a label and its value) stay on one line while
//   they fit one together; otherwise they take a line each, in order. A
//   field that starts a block (a memory value after the data) starts a
//   line of its own whenever the fields take more than one line.
// - When more lines than allowed are needed, the field of lowest rank
//   goes (of equal ranks the later one; glued fields go together), and
//   the lines are broken again.
//
// On each line, the leading fields anchored left are packed from the left
// end (or, with Centre, the packed line is centred), the trailing fields
// anchored right are packed against the right end, and the spread fields
// between them share the room between the two blocks in equal gaps. Two
// fields on a line are always at least Gap apart, and a spread field is at
// least Gap from the blocks and from the ends of its line.
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

namespace painted {

enum class TFieldAnchor { Left, Spread, Right };

struct TLineField {
  int Width = 0;
  // The field of lowest rank goes first.
  int Rank = 0;
  // Kept on the line of the field before it while the two fit one line,
  // and gone with it (give it the same rank).
  bool Glued = false;
  TFieldAnchor Anchor = TFieldAnchor::Left;
  // Starts a line of its own when the fields take more than one line.
  bool Block = false;
};

struct TLineRoom {
  // Pixels of every line, and the least room between two fields.
  int Width = 0;
  int Gap = 0;
  int MaxLines = 1;
  // Lines of left-anchored fields only are centred.
  bool Centre = false;
  // Only fields of this rank or above make the line wrap: it takes the
  // lines they need (at most MaxLines), and the fields of lower rank show
  // where those lines leave room.
  int WrapRank = INT_MIN;
};

struct TFieldSpot {
  bool Shown = false;
  int Line = 0;
  // From the left end of its line.
  int X = 0;
};

struct TFittedLine {
  std::vector<TFieldSpot> Spots;  // one for each field
  int Lines = 0;                  // lines that hold a field
  // The spot of field i (a shown one) ends at X + Width.
  bool Shown(std::size_t i) const { return i < Spots.size() && Spots[i].Shown; }
  // Whether every field shows.
  bool All() const {
    for (const TFieldSpot& s : Spots)
      if (!s.Shown) return false;
    return true;
  }
};

TFittedLine FitLine(const std::vector<TLineField>& fields, const TLineRoom& room);

// The pixels the shown fields of a fitted line take from the left end of
// its lines: the right end of the field that ends furthest right.
int FittedWidth(const std::vector<TLineField>& fields, const TFittedLine& fit);

// Labels at places of their own along one axis (a scale): a label shows
// when it lies wholly within [low, high), is allowed there, and starts at
// least gap after the end of the last label shown before it; the others
// go whole. Spans come in axis order, each [Start, End).
struct TLabelSpan {
  int Start = 0;
  int End = 0;
  bool Allowed = true;
};
std::vector<bool> KeepLabelsApart(const std::vector<TLabelSpan>& spans, int low, int high, int gap);

}  // namespace painted

// One field of a painted line (a status line, a trace title, a marker
// read-out): its text and how the line's fitting treats it.
struct TPaintedField {
  std::string Text;
  int Rank = 0;
  bool Glued = false;
  painted::TFieldAnchor Anchor = painted::TFieldAnchor::Left;
  bool Block = false;
};
