#pragma once
// The read-out planner of a channel: which marker values each graph shows,
// in which form, and where each trace's read-out box stands, in the
// channel's layout (display/ChannelLayout.h).
//
// A graph's read-outs may cover a share of it (kReadoutShare) with the
// grounds behind their rows of texts; the curves keep the rest. Every
// line of a box ranks (TReadoutRank): the channel's active trace's active
// marker first, the other lines of the channel's active trace, then those
// of the graph's current trace, then the other traces' in the graph's
// order; in each box the marker lines before the results of the marker
// functions. Within that share every marker value shows first in its
// short form (its stimulus without the zeros that end its fraction, and
// its first value), the lines of lowest rank going while the texts cover
// more; then the lines of highest rank take their whole form while the
// share holds it. A box then takes the place it wants or the nearest free
// one in its graph; one that finds none writes its lines in the short
// form, the later ones first, then loses its lines from the end. The
// channel's active trace's boxes take their places first, and a graph
// whose active marker finds no place shows no other value. What a graph
// leaves out is counted and said ("+3 more") at a place of its own.
//
// The planner knows sizes, ranks and places only: the display measures
// the texts, says where a box wants to stand, and paints what it plans.
#include <QRect>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

#include "display/ChannelLayout.h"
#include "display/PaintedLines.h"

class TMarker;
class TMeasurement;

namespace painted {

// The share of a graph's area the read-outs may cover together.
constexpr double kReadoutShare = 0.4;

// Whose lines a read-out box holds, in the order they keep their values.
enum class TReadoutTier {
  ChannelActiveTrace,  // the channel's active trace
  AreaCurrentTrace,    // the graph's current trace, where it is another
  OtherTrace,          // the graph's other traces, in the graph's order
};

// What a line of a box is, in the order of a box.
enum class TReadoutLineKind {
  ActiveMarker,  // the active marker of the channel's active trace
  Marker,        // another marker, in the marker list's order
  Result,        // a result of a marker function
};

// Where a line's value ranks in the channel: lower first.
struct TReadoutRank {
  TReadoutTier Tier = TReadoutTier::OtherTrace;
  // The trace's position in its graph (for the other traces).
  int Trace = 0;
  TReadoutLineKind Kind = TReadoutLineKind::Marker;
  // The line's position in its box.
  int Line = 0;
  auto operator<=>(const TReadoutRank&) const = default;
};

// The rank of line `line` of a box of `kind` on a trace of that tier.
TReadoutRank RankOf(TReadoutTier tier, int trace, TReadoutLineKind kind, int line);

// One line of a read-out box: a marker's number, stimulus and values, or
// a result of a marker function (a label padded to six characters and a
// value); written as its lead and then its fields as fitted. A value with
// two parts (a complex value, a magnitude and its angle) is one field with
// its unit. A marker line has shorter forms: its stimulus (without the
// zeros that end its fraction) and its first value, on one row (on two,
// the value under the stimulus, where the graph is too narrow for one);
// where the memory value shows beside the data value, the short form adds
// the memory's first value on that row where it has room, and the
// shortest goes without it.
struct TReadoutLine {
  TMarker* M = nullptr;  // null for a result line
  std::string Lead;
  int LeadWidth = 0;
  // The forms a line may take, longest first; Dropped shows nothing.
  enum TForm { Whole, Short, Shortest, Dropped } Form = Whole;
  // One form: its fields (each in the auxiliary marker colour or not),
  // their spots from the box's left (wrapped onto rows as the width needs
  // in the whole form), the width from there to the end of what it
  // writes, the pixels its ground covers (each row from the box's left to
  // the end of its last text), and which field is the memory's value
  // beside the data value (-1: none).
  struct TFormFit {
    std::vector<TPaintedField> Fields;
    std::vector<bool> Aux;
    TFittedLine Fit;
    int Width = 0;
    long long Cover = 0;
    int Memory = -1;
    bool Shows() const { return Fit.Lines > 0; }
  };
  TFormFit Forms[3];
  int GapBefore = 0;
  TReadoutRank Rank;
  const TFormFit& Now() const { return Forms[Form == Dropped ? Shortest : Form]; }
  const TFittedLine& Fit() const { return Now().Fit; }
  const std::vector<TPaintedField>& Shown() const { return Now().Fields; }
  int Width() const { return Now().Width; }
  int Rows() const { return Form == Dropped ? 0 : Fit().Lines; }
  long long Cover() const { return Form == Dropped ? 0 : Now().Cover; }
  // Whether the line has a memory value beside its data value, and
  // whether its form shows it.
  bool HasMemory() const { return Forms[Whole].Memory >= 0; }
  bool MemoryShown() const {
    return Form != Dropped && Now().Memory >= 0 && Fit().Shown(static_cast<size_t>(Now().Memory));
  }
};

// A trace's read-out box as planned for one paint.
struct TReadout {
  TMeasurement* Trace = nullptr;
  bool Alone = true;  // not placed after an aligned neighbour
  bool ValuesOnly = false;
  // Its visible position in the graph (TSubView::GetVisiblePosition).
  int Position = 0;
  std::vector<TReadoutLine> Lines;
  // Where it may stand (its graph, with the side margins where the graph
  // is too narrow for a value), where it wants to stand with the lines it
  // shows, and where it stands.
  QRect Room, Want, Box;
  bool Placed = false;
  bool BandwidthFound = false;
  double BandwidthLow = 0, BandwidthHigh = 0;
  // The rank of its first line.
  TReadoutRank First() const;
};

// How a graph says that it leaves marker values out: "+N more", "+N"
// where it has no place for the words, "+" where it has none for the
// count either.
enum class TLeftOutForm { Words, Count, Sign };

// The read-outs of one graph, and how many marker values it leaves out
// (said at More, where it has a place, in the form that found it).
struct TAreaReadouts {
  std::vector<TReadout> Boxes;
  int LeftOut = 0;
  QRect More;
  TLeftOutForm Form = TLeftOutForm::Words;
};

// What a graph says of the marker values it leaves out.
std::string LeftOutText(int n, TLeftOutForm form);

// The size of the box of the lines shown in their forms.
QSize ReadoutSize(const TReadout& readout, int lineHeight);

// The boxes of a graph in the order of their first lines' ranks.
void SortByRank(std::vector<TReadout>& boxes);

// The forms of a graph's lines within the share of its area their texts
// may cover: every line in its shortest form where it has one; then, while
// their texts cover more than the share, the line of lowest rank goes (the
// first line of the graph stays: it may exceed the share, if its box is
// two rows high at most and leaves the graph a third of its height); then
// the lines of highest rank take their whole form, else their short one,
// while the share holds it.
void PlanForms(TAreaReadouts& area, long long share, int graphHeight, int lineHeight);

// Gives a box its place in the layout, `apart` pixels at least from the
// texts beside it: the box of its lines in their forms where `want` (of
// the box's size) puts it, or the nearest free place in its room; where
// it finds none, its lines take their short forms, the later ones first,
// then their shortest, then go, from the last. A box that finds no place
// at all shows no line.
void PlaceBox(TChannelLayout& layout, TReadout& readout, const std::function<QRect(QSize)>& want, int lineHeight,
              int apart);

// The marker values the boxes leave out: the value of each marker line
// that goes, and each memory value beside a data value that its line does
// not show.
int LeftOutCount(const std::vector<TReadout>& boxes);

// Whether the graph's boxes of the channel's active trace (channelActive)
// keep their marker values: none of them failed to find a place with a
// marker line. Where they do not, the graph shows no other value either.
bool ActiveValuesKept(const TAreaReadouts& area, const TMeasurement* channelActive);

// The place of the line that says what a graph leaves out, as wide as the
// count of every marker value takes, `apart` pixels at least from the texts
// beside it (it never reads as a part of a read-out): under the first box
// shown, else at the graph's top left, wherever the nearest free place is,
// but never on the strip of `strip` pixels along the graph's left edge
// (where a press changes the scale and the reference value); the count
// alone where the words find none, the sign alone where the count finds
// none either. textWidth measures a text in the graph font.
void PlaceLeftOut(TChannelLayout& layout, TAreaReadouts& area, const QRect& graph, int lineHeight, int apart,
                  int strip, const std::function<int(const std::string&)>& textWidth);

}  // namespace painted
