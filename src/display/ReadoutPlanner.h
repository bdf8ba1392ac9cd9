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
// its first value; the first line's with the memory's value beside it),
// the lines of lowest rank going while the texts cover more; then the
// lines of highest rank take their whole form while the share holds it. A box then takes the place it wants or the nearest free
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
#include <limits>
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
// the memory's first value on that row where it has room (else on a row
// of its own), and the shortest goes without it.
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

// What a line's shortest form keeps of its whole form: its first Count
// fields (a marker's stimulus and first value, a result's label and
// value); and which field of the whole form is the memory's first value
// beside the data value, which the short form adds (-1: none).
struct TReadoutBrief {
  size_t Count = 0;
  int Memory = -1;
};

// A number and its unit ("2400.0000 MHz") without the zeros that end its
// fraction ("2400 MHz"): the same value, shorter.
std::string WithoutTrailingZeros(const std::string& text);

// Fits the forms of a box's lines (their whole forms' fields given, with
// their ranks and glue) to a room `width` pixels wide, each line's fields
// after its lead: whole, on one row when they fit, else wrapped under the
// first field, the later values going whole when even that does not hold
// them; shortest, its brief's fields on one row (a marker's stimulus
// without the zeros that end its fraction), else the value on the row
// under the stimulus (a complex value written close, "2.7+j8.2 Ohm", where
// that makes it fit); short, those and the memory's value on the same rows
// where they hold it, else on a row of its own under them. Where the first value is wider than the room after
// the lead, the rows after the first start under the lead. Each form gets
// its spots (from the box's left), its width and the pixels its ground
// covers; each line takes its longest form that shows anything, or none.
// valuesOnly: the box of an aligned trace, whose lines have no stimulus.
// textWidth measures a text in the graph font.
void FitReadoutForms(std::vector<TReadoutLine>& lines, const std::vector<TReadoutBrief>& briefs, int width,
                     bool valuesOnly, int lineHeight, const std::function<int(const std::string&)>& textWidth);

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
// may cover: every line in its shortest form where it has one, but the
// first line of the graph (the channel's active marker, where the graph
// shows it) in its short form where that adds the memory's value beside
// its value; then, while their texts cover more than the share, the line
// of lowest rank goes (the first line stays: it may exceed the share, if
// its box leaves the graph a third of its height and is two rows high at
// most, one more for the memory's value, whose texts then cover `most`
// pixels at most); then the lines of highest rank take their whole form,
// else their short one, while the share holds it.
void PlanForms(TAreaReadouts& area, long long share, int graphHeight, int lineHeight,
               long long most = std::numeric_limits<long long>::max());

// The pixels of a graph the first line's texts may cover beyond the
// share: half of it, less what else stands on it.
inline long long FirstLineMost(int width, int height, long long others = 0) {
  return static_cast<long long>(width) * height / 2 - others;
}

// Gives a box its place in the layout, `apart` pixels at least from the
// texts beside it: the box of its lines in their forms where `want` (of
// the box's size) puts it, or the nearest free place in its room; where
// it finds none, its lines take their short forms, the later ones first,
// then their shortest, then go, from the last; the channel's active
// marker's line keeps the memory's value beside its value until every
// other line went. A box that finds no place at all shows no line.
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

// The marker values (each value, and each memory value beside one) that
// the boxes of a graph `width` pixels wide and `height` high show: their
// lines' forms planned within the graph's share (PlanForms), then each box
// placed in it as PlaceBox places it, the channel's active trace's first
// (a graph whose active trace's box finds no place shows no other).
// `apart`: the gap the boxes keep from each other; activeOnly: only the
// values of the channel's active marker count. The boxes are left as they
// were.
int ShownValues(std::vector<TReadout>& boxes, int width, int height, int lineHeight, int apart,
                bool activeOnly = false);

// The lines of text a graph's read-outs want above `least` pixels, of the
// `most` it may have: the fewest with which its boxes show as many marker
// values as with all of them (ShownValues). What ranks below the values
// (a title's wrap, another trace's title in a short form, the stimulus
// line's further line) takes only lines beyond them. activeOnly: the
// fewest with which the channel's active marker shows as many of its
// values (its value and its memory's), which only the stimulus line's
// lines that say what it must outrank. The boxes are left as they were.
int ReadoutLinesWanted(std::vector<TReadout>& boxes, int width, int least, int most, int lineHeight, int apart,
                       bool activeOnly = false);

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

// --- Trace titles -----------------------------------------------------------
//
// A trace's title stands above its graph. Whole, it says what the curve
// shows: its number, parameter, format, scale with its reference value and
// flags, all of them or none (a format without its scale misleads), and at
// its right end the display mode, which goes first. Where it cannot show
// whole, even wrapped between its fields, it shows its short form: its
// number, parameter and the format's short name (its mnemonic, "MLOG"),
// the last followed by an ellipsis ("MLOG…") that says that the scale is
// left out; where that cannot show either, its number and parameter
// ("Tr1 S11…"); else nothing. The short forms wrap between their fields
// too, and show whole or not at all.

// The ranks of a whole title's fields: what the curve shows, and the
// display mode at the right end (with the active memory's index).
constexpr int kTitleRank = 2;
constexpr int kTitleDisplayRank = 1;

enum class TTitleForm { Whole, Short, Shortest, None };

// What a title says: its whole form's fields, in the order of the line
// (the number, the parameter and the format first), and the format's
// short name.
struct TTitleText {
  std::vector<TPaintedField> Whole;
  std::string Mnemonic;
};

// The fields of a title's form (none for None, nor for a short form of a
// format without a short name).
std::vector<TPaintedField> TitleFields(const TTitleText& title, TTitleForm form);

// A title as planned: its form, that form's fields and their fit (for
// None the whole form's fields, none shown), and the lines it takes.
struct TTitlePlan {
  TTitleForm Form = TTitleForm::None;
  std::vector<TPaintedField> Fields;
  TFittedLine Fit;
  int Lines = 0;
};

// The titles of a graph area fitted to the graph's width on `lines` lines
// together: first each title that fits one line whole takes it; then, in
// `order` (the channel's active trace, the area's current trace, the
// others in the area's order), each title takes the lines left that show
// more of it: a whole title wraps to show its display mode, and one that
// shows nothing yet takes its whole form wrapped, else its short form,
// else its shortest, on as few lines as hold it. Of the lines left, the
// last `keep` are the graph's read-outs' for their values
// (ReadoutLinesWanted), `keepFirst` of them for the channel's active
// marker's values: the first title in `order` (the channel's active
// trace's) may take any of them for a short form where it shows nothing
// else, and those beyond keepFirst for its whole form (it wraps before
// the other values show); the other titles only those beyond keep.
// textWidth measures a text in the graph font.
std::vector<TTitlePlan> PlanTitles(const std::vector<TTitleText>& titles, const std::vector<int>& order, int width,
                                   int lines, const std::function<int(const std::string&)>& textWidth, int keep = 0,
                                   int keepFirst = 0);

// --- The status lines -------------------------------------------------------
//
// A channel's status lines: the caption at the top, the stimulus line at
// the bottom (start and stop at its ends, the calibration status, sweep
// type, points, IF bandwidth, power and averaging progress between them)
// and above it a frequency-offset line for each port while the offset is
// on. The graphs keep the least height in which their curves can be read,
// with a line for each title that can show whole; the lines left go, in
// this order, to the stimulus line's lines that say what it must (its
// calibration status where that says the channel is no corrected
// measurement), the lines of the first title in rank (the channel's
// active trace's) where it shows its short form, the stimulus line's
// further lines (it always shows, on up to four lines where what it must
// say does not fit one), the lines the graphs want for the channel's
// active marker's values (its value and its memory's beside it), a line
// for each port's offset, a
// line for the caption, the stimulus bands of the graphs, the titles where
// they wrap, then more lines for the offset lines and the caption where
// they wrap, then the lines the graphs' read-outs want for their values,
// and last a further stimulus line for the items its ends leave no room
// for. What finds no line gives way: an offset line or the caption is not
// shown.

// What the status lines say, as the display writes them.
struct TStatusTexts {
  std::string StimulusLabel1, StimulusValue1, StimulusLabel2, StimulusValue2;
  std::string CalStatus;
  // The calibration status says that the channel is no corrected
  // measurement (no calibration, the correction off, the frequency offset
  // on): it goes first on the stimulus line.
  bool Uncorrected = false;
  std::string SweepType, Points, Ifbw, Power, Averaging;
  bool ShowCaption = false;
  std::string Caption;
  // A port's frequency-offset line: its name, start and stop, and its
  // adjustment ("Adjust 1.2 GHz", empty where the port is not adjusted).
  struct TOffsetLine {
    std::string Name, Start, Stop, Adjust;
  };
  // One for each port whose line shows while the offset is on (two at
  // most), none while it is off; and the words before the frequencies.
  std::vector<TOffsetLine> Offsets;
  std::string OffsetStart, OffsetStop;
};

// The room of a channel's status lines.
struct TStatusRoom {
  // The channel's left edge and width, in pixels.
  int Left = 0, Width = 0;
  int CharWidth = 8, LineHeight = 16;
  // The text lines the graphs leave over their least height (with a line
  // for each title that can show).
  int Lines = 0;
  // The rows of graph areas (a stimulus band each), the lines of the
  // first title in rank (the active trace's) where it shows its short
  // form, and the further lines the titles take where they wrap.
  int BandRows = 1, ShortTitles = 0, TitleWraps = 0;
  // Of the lines left, those the graphs' read-outs want for their values
  // (ReadoutLinesWanted, of every row): the stimulus line's further line
  // takes none of them; and of those, the lines they want for the
  // channel's active marker's values, which rank before the offset lines.
  int Readouts = 0, ActiveReadouts = 0;
};

// The status lines as planned: each line's fields and their fit, the
// lines each takes, whether the graphs show their stimulus bands.
struct TStatusPlan {
  std::vector<TPaintedField> Caption, Stimulus, Offset[2];
  TFittedLine CaptionFit, StimulusFit, OffsetFit[2];
  int CaptionLines = 0, StimulusLines = 1, OffsetLines = 0;
  // The item of the stimulus line each of its fields writes (a text
  // broken into words writes one item in several fields): 0 and 1 the
  // start's label and value, 2 the calibration status, 3 the sweep type,
  // 4 the points, 5 the IF bandwidth, 6 the power, 7 the averaging, 8
  // and 9 the stop's label and value.
  std::vector<int> StimulusItems;
  // Where the stimulus and frequency-offset lines start: at the graphs'
  // left, or nearer the channel's edge in a channel too narrow there for
  // what they must say.
  int LinesLeft = 0;
  bool Bands = true;
};

// The stimulus line's item numbers (TStatusPlan::StimulusItems).
enum TStimulusItem {
  kStartLabel = 0, kStartValue, kCalStatusItem, kSweepTypeItem, kPointsItem, kIfbwItem, kPowerItem,
  kAveragingItem, kStopLabel, kStopValue, kStimulusItems
};

// The caption's words fitted to the room, the later ones going first; a
// caption that loses words ends in an ellipsis after the last one shown,
// and one whose first word does not fit shows that word cut, with the
// ellipsis. fit: where each field stands (none shows where nothing fits).
std::vector<TPaintedField> CaptionFields(const std::string& caption, const TLineRoom& room,
                                         const std::function<int(const std::string&)>& textWidth, TFittedLine& fit);

// Plans the status lines of a channel (the rules above). Start and stop
// show together or not at all; what says that the channel is no corrected
// measurement goes first on the stimulus line, broken between its words
// (as evenly as its lines allow) where a line cannot hold it whole; a
// channel too narrow at its graphs' edges for these writes its lines from
// nearer its own edges. An offset line drops the words "Start" and "Stop"
// before any frequency, and one that can show no frequency is not shown.
// textWidth measures a text in the channel's font.
TStatusPlan PlanStatusLines(const TStatusTexts& texts, const TStatusRoom& room,
                            const std::function<int(const std::string&)>& textWidth);

}  // namespace painted
