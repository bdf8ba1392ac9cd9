#pragma once
// The graph frame of a channel window. It paints the whole channel into its
// back buffer: the background, the graphs laid out by the channel's trace
// layout (grid, value and stimulus labels, memory and data curves, the trace
// numbers beside the curves, the sweep pointer), the active-channel frame.
// The methods are spread over DrawingPlane*.cpp by subject: the paint
// pipeline and layout here, the mapping and curves, the Cartesian grid,
// the Smith and polar charts, the marker symbols and read-out boxes, the
// hover hints, the mouse and the editors a click opens.
//
// Almost every painted item is an editing handle: the painters store each
// item's rectangle as a hot area, the mouse code hit-tests them (which item
// is under the pointer, the cursor, what a press selects, what a drag
// changes), the hint painter shows what a click would do, and a release
// opens the item's editor through the application's dialog factory.
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/ChannelLayout.h"
#include "display/PaintedLines.h"
#include "display/ReadoutPlanner.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Cursors.h"
#include "platform/qt/Panels.h"

class TRangeView;
class TMultyRange;
class TMeasurement;
class TMemoryTrace;
class TSubView;
class TMarker;
class TMarkerList;
struct TDialogRequest;
namespace chart {
struct TChartShape;
}

// A clickable rectangle of one text item on the graph, and whether the
// pointer is over it.
struct THotArea {
  QRect Rect;
  bool Highlighted = false;
};

// The kind of graph item under the pointer (the hint it shows and what a
// click on its hint balloon does).
enum THoverItem : int {
  hiNone = 0, hiCaption, hiCalStatus, hiStimulusLabel1, hiStimulusValue1, hiSweepType, hiPoints, hiAveraging,
  hiIfbw, hiPower, hiStimulusLabel2, hiStimulusValue2, hiBandStart, hiBandStop, hiBandCenter, hiFormat, hiScale,
  hiRefValue, hiDisplay, hiMemoryIndex, hiScaleUp, hiRefValueStrip, hiScaleDown, hiRefArrowLeft, hiRefArrowRight,
  hiMarkerReadout, hiMarkerLabel, hiMemoryMarkerLabel, hiMarkerHandle
};

// What the pointer is over, hence the cursor and what a drag changes.
enum TDragMode : int {
  dmNone = 0, dmMarkerReadout = 1, dmMarker = 2, dmReadoutBox = 3, dmTraceField = 4, dmRefPosition = 5,
  dmChannelField = 6, dmScaleUp = 8, dmRefValue = 9, dmScaleDown = 10, dmBandStart = 11, dmBandStop = 12,
  dmBandCenter = 13, dmGateCenter = 16, dmGateStop = 17, dmGateStart = 18, dmHint = 21
};

// The clickable fields the display keeps in a trace's FieldAreas, by index.
enum TTraceField : int {
  AnnotationArea, ParamArea, FormatArea, ScaleArea, RefValueArea, RefArrowLeftArea, RefArrowRightArea,
  GateStartArea, GateStopArea, GateCenterArea, DisplayArea, MemoryIndexArea
};

class TDrawingPlane : public ovra::platform::TPaintBox {
 public:
  explicit TDrawingPlane(TRangeView* view, QWidget* parent = nullptr);
  ~TDrawingPlane() override;
  // Asks for a paint through the event loop; nothing while the main window
  // loads a state.
  void InvalidateGraph();
  // Paints at once.
  void RepaintGraph();

  // The graph cells of a trace layout over area (row by row, the rest of
  // a division going to the last row and column). With maximized on only
  // rects[active] is set, to the whole area. A layout outside the table
  // sets nothing.
  static void ComputeGraphRects(int layout, bool maximized, int active, std::array<QRect, 16>& rects,
                                const QRect& area);
  // The grid step of a span |a - b| (0 for no span): 0.1, 0.2, 0.5 or 1
  // times the power of ten at or below the span.
  static double NiceGridStep(double a, double b);

  // --- Mapping (valid during a paint) -----------------------------------------
  int StimulusToX(const TMeasurement* trace, double x) const;
  int ValueToY(const TMeasurement* trace, double v) const;
  int ValueToYUnclamped(const TMeasurement* trace, double v) const;

  // True while any drawing plane paints.
  static bool PaintInProgress();
  const QRect& GetGraphArea() const { return GraphArea; }
  int GetLineHeight() const { return LineHeight; }
  int GetCharWidth() const { return CharWidth; }
  const std::vector<QPoint>& GetPointBuffer() const { return PointBuffer; }

  // --- Status texts and their hot areas (DrawingPlaneStatus.cpp) --------------
  std::string StimulusLabel1, StimulusLabel2, StimulusValue1, StimulusValue2, SweepTypeText, Port1Caption,
      Port2Caption, OffsetStartLabel, OffsetStopLabel, Port1StartText, Port1StopText, Port2StartText, Port2StopText,
      AdjustLabel, AdjustText, CalStatusText, AveragingText, CaptionText, PointsText, IfbwText, PowerText;
  THotArea CalStatusArea, CaptionArea, StimulusLabel1Area, StimulusValue1Area, SweepTypeArea, PointsArea,
      AveragingArea, IfbwArea, PowerArea, StimulusLabel2Area, StimulusValue2Area;
  // Writes one line of text at (x, y) centred in a text line; answers its
  // hot rectangle (x, y, x + text width, y + LineHeight).
  QRect DrawFieldText(int x, int y, const std::string& text);
  // The fields measured in the canvas font and laid out in the room
  // (PaintedLines.h).
  painted::TFittedLine FitFields(const std::vector<TPaintedField>& fields,
                                        const painted::TLineRoom& room) const;
  // Writes the shown fields of a fitted line, its first line at (x, y),
  // each with DrawFieldText; answers each field's hot rectangle (empty for
  // a field that does not show).
  std::vector<QRect> DrawFields(const std::vector<TPaintedField>& fields, const painted::TFittedLine& fit,
                                int x, int y);
  // The settings a trace's annotation line shows in brackets ("Gat Smo"),
  // empty when none applies (DrawingPlaneAnnotation.cpp).
  std::string TraceFlagsText(const TMeasurement* trace) const;

  std::function<void(int button, int shift, int x, int y)> OnMouseDown;
  std::function<void()> OnDblClick;

  // --- Mouse (DrawingPlaneMouse.cpp) -------------------------------------------
  // Buttons: 0 left, 1 right, 2 middle. Shift: 1 shift, 2 alt, 4 control.
  void PaintBoxMouseDown(int button, int shift, int x, int y);
  void PaintBoxMouseMove(int shift, int x, int y);
  void PaintBoxMouseUp(int button, int shift, int x, int y);
  void PaintBoxDblClick();
  // The pointer left the frame: every highlight and the hover state go.
  void ClearHover();
  void SetDragMode(int mode);
  int GetDragMode() const { return DragMode; }
  ovra::platform::TCursor GetCursorShape() const { return FCursor; }
  // Unless one graph area is maximized, the first area holding the point
  // becomes the channel's active area.
  void ActivateSubViewAt(int x, int y);
  // While a stimulus-band drag runs: the rounded new start, stop or centre
  // above the label band (sets PointerStimulus).
  void DrawStimulusDragText(const TMeasurement* trace);

  // Interaction state (read by the hint painter and by tests).
  bool ButtonDown = false;
  bool Dragging = false;
  int DragX = 0, DragY = 0;
  int HoverX = 0, HoverY = 0;
  double PointerStimulus = 0.0;
  int HoverSubView = 0;
  int HitTrace = 0;
  int HitMarker = 0;
  int HoverItem = hiNone;
  THotArea HintRect;

  // --- Editors opened from the graph (DrawingPlaneEditors.cpp) -------------------
  void ToggleCenterSpan();
  void EditCaption();
  void ApplyCaption(const std::string& text);
  void EditStartOrCenter();
  void EditStopOrSpan();
  void ShowSweepTypeList();
  void ShowPointsEditor();
  void ShowIFBWEditor();
  void ShowPowerEditor();
  void ShowMeasurementDialog(int trace);
  void ShowFormatList();
  void ShowTraceDisplayList();
  void EditScale(int trace);
  void EditRefValue(int trace);
  void EditMarkerStimulus(TMeasurement* trace, TMarker* marker);
  // The keypad closures of the two frequency editors (MHz).
  double GetStartOrCenter() const;
  void SetStartOrCenter(double v);
  double GetStopOrSpan() const;
  void SetStopOrSpan(double v);

  // --- Charts (DrawingPlaneCharts.cpp) ---------------------------------------------
  // Full circle through the canvas arc with equal start and end points.
  void DrawCircle(int x, int y, int r);
  // The part of the circle (x, y, r) inside the chart (cx, cy, rc).
  void DrawClippedCircle(int x, int y, int r, int cx, int cy, int rc);
  void DrawClippedLine(int x1, int y1, int x2, int y2, int cx, int cy, int rc);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The paint handler.
  void PaintBoxPaint(QPainter& painter, const QSize& size);
  // The rectangles of a graph area and its trace titles, whose places it
  // takes in the layout; then what is painted in the area.
  void LayOutSubView(TSubView* sv);
  // The least height of a graph in which its curves can be read, in a
  // row of graph areas of that height: two text lines, and a third of the
  // row. The status lines, the caption, the titles and the stimulus band
  // give way before a graph shrinks below it.
  int GraphMinimum(int rowHeight) const;
  // The lines the titles of each graph area take in a channel of that
  // width (MeasureTitles): one for each title that can show whole, the
  // lines of the first title in rank that shows its short form, and the
  // further lines of the others.
  struct TTitleNeed {
    int Lines = 0, Short = 0, Wraps = 0;
  };
  std::array<TTitleNeed, 16> FTitleNeeds{};
  void MeasureTitles(int width);
  // The pixels the rows of graph areas need at least in a channel of that
  // height: each row its tallest area's title lines (one for each title
  // that can show at the channel's width) and the least graph.
  int GraphAreasNeed(int height) const;
  // The width of the graphs of a channel of that width, as LayOutSubView
  // makes them.
  int TitleWidth(int width) const;
  // The sum, over the rows of graph areas, of the largest need of an area
  // of the row.
  int RowsMost(const std::function<int(TSubView*)>& need) const;
  // The rows of graph areas the channel shows.
  int AreaRows() const;
  // The lines the titles of the rows of graph areas take beyond one a
  // title where they wrap.
  int TitleWrapsNeed() const;
  int ShortTitlesNeed() const;
  void DrawSubView(TSubView* sv);
  int AreaIndex(const TSubView* sv) const;
  QRect GraphRectOf(const TMeasurement* trace) const;
  // The value under the pointer while the pointer is on the chart of a
  // polar or Smith active trace; FPointerReadout is where it stands and
  // what it says ("" where it shows nothing).
  void DrawPolarPointerReadout(const TMeasurement* trace);
  std::string FPointerReadout;
  // What the last paint laid out, as a text (announced as a test aid,
  // platform/qt/PaintAnnouncement.h): every status field, title field,
  // read-out line, left-out count, the sign and the pointer read-out that
  // took a place, with the place; the sweep pointer's port and the
  // warning, which come and go with the sweep, are not in it, and the
  // averaging progress only by its place.
  std::string LayoutState() const;
  // Whether the last paint laid the channel out (else it painted it blank).
  bool FPainted = false;
  // A multi-analyzer sweep with internal reference and a bound sync
  // source that measures below 3 kHz IF bandwidth: the warning's place is
  // kept while the channel has such a point (Possible), and the warning
  // written while the point being measured is one (Due).
  bool RefOffsetWarningPossible() const;
  bool RefOffsetWarningDue() const;
  void PlaceRefOffsetWarning(const QRect& client);
  void DrawRefOffsetWarning();
  struct TWarning {
    std::vector<TPaintedField> Fields;
    painted::TFittedLine Fit;
    QRect Rect;  // empty when it has no place
  } FWarning;
  // The Pass/Fail sign's place (empty when it has none or is not shown)
  // and the multiple of the graph font it is written in.
  QRect FSignRect, FSignWant, FSignRoom;
  int FSignScale = 4;
  // Whether the graph areas show their stimulus bands (the channel's
  // height leaves them room), and the least height of a graph in this
  // paint.
  bool FBands = true;
  int FGraphMinimum = 0;
  int TraceNumber(const TMeasurement* trace) const;
  // The text box of one line of text written at (x, y) by TextOut, and by
  // DrawFieldText.
  QRect TextBox(int x, int y, const std::string& text) const;
  QRect FieldBox(int x, int y, const std::string& text) const;

  // Status texts (DrawingPlaneStatus.cpp). FitStatusLines lays the
  // caption, stimulus and frequency-offset lines out in the channel's
  // width before the graph area is set aside for what is left.
  void UpdateStatusTexts();
  void FitStatusLines(const QRect& client);
  // The fields of the status lines take their places in the layout.
  void PlaceStatusLines(const QRect& client);
  void DrawStatusLines(const QRect& client);
  // The status lines as planned for this paint (display/ReadoutPlanner.h),
  // and the rectangle of each field (x, y, width, LineHeight) where it
  // took its place, else empty. A stimulus line that wraps makes each of
  // its labels a part of its value: a press on "Stop" then does what a
  // press on its value does.
  struct TStatusLines : painted::TStatusPlan {
    std::vector<QRect> CaptionRects, StimulusRects, OffsetRects[2];
  } FStatus;
  bool StimulusWrapped() const { return FStatus.StimulusFit.Lines > 1; }

  // Curves (DrawingPlaneCurves.cpp).
  // The vertices of a trace's (a memory's) curve into PointBuffer and
  // PointMissing: each point, and before it the corners where the curve
  // turns between it and the point before (TMeasurement::CurveBends: a
  // phase across the +-180 degree edge, a step beside an infinite value).
  // Returns the index of the last vertex.
  int MapTracePoints(const TMeasurement* trace, int n);
  int MapMemoryPoints(const TMemoryTrace* memory, const TMeasurement* trace, int m);
  // Both by the stimulus, value and pixel column of each of their n points
  // (zeroSpan: the points spread evenly over the graph's width instead).
  template <class StimulusOf, class ValueOf, class XOf>
  int MapCurve(const TMeasurement* trace, int n, bool zeroSpan, const StimulusOf& stimulusOf, const ValueOf& valueOf,
               const XOf& xOf);
  // Writes vertex k of a curve (PointBuffer and PointMissing grow as
  // needed); returns k + 1.
  int AddCurveVertex(int k, QPoint p, bool missing);
  void MapPolarPoint(const TMeasurement* trace, const QRect& g, double re, double im, QPoint& p) const;
  void DrawTrace(TSubView* sv, int index);
  void DrawMemoryTraces(const TMeasurement* trace);
  void DrawGateMarks(TMeasurement* trace);
  void DrawWideLine(int width, int x1, int y1, int x2, int y2);
  void DrawWideArc(int width, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void DrawWideRect(int width, int x1, int y1, int x2, int y2);
  void DrawWidePolyline(int width, int high);
  // A point of a curve with no neighbour to join, as a filled square two
  // pixels wider on each side than the curve's line there.
  void DrawWideDot(int width, QPoint p);
  // DrawWidePolyline of points 0..high, broken at the points without data
  // (PointMissing): each run of points with data is a curve of its own, a
  // lone point a dot (DrawWideDot). PointBuffer holds every point again afterwards.
  void DrawCurveRuns(int width, int high);
  // Points 0..high as one curve; a dot where they all share one pixel.
  void DrawCurveRun(int width, int high);
  // The annotation line of the trace at position index of the area and its
  // reference arrows, with their hot areas (DrawingPlaneAnnotation.cpp).
  void DrawTraceAnnotation(TSubView* sv, int index);
  // The annotation lines of an area's traces fitted to the width of its
  // graph (FitTitles, before the graph's top is known) by the planner
  // (display/ReadoutPlanner.h): each title's form, its fields and the
  // lines it takes (none for a title that shows nothing); the hot area
  // of each field of its whole form (TTraceField, -1 for none), a short
  // form's fields having those of the whole form's first fields.
  struct TTitle : painted::TTitlePlan {
    std::vector<int> Areas;
    std::vector<bool> Placed;  // each field that took its place
    int Left = 0;  // where its lines start
  };
  // The titles of an area fitted to its width on `lines` lines together
  // (at least one a trace); the lines a title needs beyond its first go
  // to the titles in TitleRanks' order, but the last `keep` of them (the
  // graph's read-outs'), of which the first may take those beyond
  // `keepFirst` (the active marker's).
  std::vector<TTitle> FitTitles(TSubView* sv, int width, int lines, int keep = 0, int keepFirst = 0);
  // The positions of an area's traces in the order their titles keep
  // their lines: the channel's active trace, the area's current trace,
  // then the others in the area's order.
  std::vector<int> TitleRanks(TSubView* sv) const;
  // The titles of each graph area, by area.
  std::array<std::vector<TTitle>, 16> FTitles;
  // Where the title line of the trace at position index of the area
  // starts.
  int TitleTop(const TSubView* sv, int index) const;
  // Makes PointBuffer hold at least n + 1 points.
  void ReservePoints(int n);

  // Limit and ripple lines, fail marks, the Pass/Fail sign
  // (DrawingPlaneLimits.cpp).
  void DrawLimitLine(const TMeasurement* trace);
  void DrawRippleLimits(const TMeasurement* trace);
  // The sign's place: centred on the graph area, else the nearest free
  // one, inside a graph and at most a quarter of its height and half its
  // width (in a smaller font where the large one does not fit); the sign
  // on a ground where it has one.
  // FitPassFailSign finds its font and the place it wants (FSignWant) in
  // the graph it stands in (FSignRoom); PlacePassFailSign gives it the
  // place or the nearest free one.
  void FitPassFailSign(const std::vector<TSubView*>& areas);
  void PlacePassFailSign();
  void DrawPassFailSign();
  // The fail mark of a point of trace at (x, y), inside the graph.
  void DrawFailSquare(const TMeasurement* trace, int x, int y);
  void DrawFailPoints(const TMeasurement* trace, int first, int last);

  // Smith and polar charts (DrawingPlaneCharts.cpp): each draws only for
  // its own formats.
  bool DrawSmithGrid(const TMeasurement* trace);
  bool DrawPolarGrid(const TMeasurement* trace);
  void DrawChartShapes(const TMeasurement* trace, const std::vector<chart::TChartShape>& shapes);

  // Marker symbols and read-out boxes (DrawingPlaneMarkers.cpp).
  void DrawMarkerSymbol(TMeasurement* trace, TMarker* marker);
  void DrawMemoryMarkerSymbol(TMeasurement* trace, TMarker* marker);
  void DrawSymbol(TMeasurement* trace, TMarker* marker, bool memory);
  // Lays out and paints the read-out boxes of the trace's graph area (the
  // marker stimulus editor lays a box out that no paint placed yet).
  void DrawMarkerReadout(TMeasurement* trace);
  // Symbols (memory, then data) of every marker in MarkersInPaintOrder;
  // their numbers wait for DrawMarkerNumbers.
  void DrawMarkers(TMeasurement* trace);
  // The markers of a list in the order their symbols are painted: the
  // ordinary ones in list order and the reference while it is on, the
  // list's active marker last, on top of any it stands on. A press looks
  // them up the other way round, the one on top first.
  struct TPaintedMarkers {
    std::array<TMarker*, 16> Items{};  // fifteen markers and the reference
    int Count = 0;
    TMarker* const* begin() const { return Items.data(); }
    TMarker* const* end() const { return Items.data() + Count; }
  };
  static TPaintedMarkers MarkersInPaintOrder(const TMarkerList* list);
  // The numbers of the flags drawn, each where the layout has room for it:
  // those of the channel's active trace first, the flag drawn on top before
  // the ones it covers.
  void DrawMarkerNumbers();
  struct TFlagNumber {
    QRect Box;
    std::string Text;
    uint32_t Colour = 0;
    bool Active = false;  // of the channel's active trace
  };
  std::vector<TFlagNumber> FFlagNumbers;

  // The read-out boxes and their lines (display/ReadoutPlanner.h).
  using TReadoutLine = painted::TReadoutLine;
  using TReadout = painted::TReadout;
  using TAreaReadouts = painted::TAreaReadouts;
  // The results of the marker functions of a data trace, block by block:
  // the label and the value of each line.
  using TResultBlock = std::vector<std::pair<std::string, std::string>>;
  std::vector<TResultBlock> FunctionResults(TReadout& readout) const;
  // The lines of a trace's box, each fitted to a room of that width in
  // its whole and its short form; a line that shows nothing is left out.
  std::vector<TReadoutLine> ReadoutLines(TReadout& readout, int width);
  // The read-out boxes of every graph area, sized and ranked, their lines
  // given their forms within the share of the graph their texts may cover,
  // then their places: the channel's active trace first, then the
  // Pass/Fail sign, then the others (the planner's rules). A box stands
  // where its marker list puts it (alone) or after its aligned neighbour,
  // else at the nearest free place in its graph.
  void LayOutReadouts(const std::vector<TSubView*>& areas);
  // The boxes of an area's traces for a graph g in an area a (inside the
  // channel), sized and ranked.
  std::vector<TReadout> SizeReadouts(TSubView* sv, const QRect& g, const QRect& a);
  // The same, kept for the paint: the boxes an area's lines were sized for
  // last serve again while the widths of its graph and area are those (the
  // marker values stay put through a paint); LayOutReadouts takes them and
  // leaves none.
  struct TSizedReadouts {
    int Graph = -1, Area = -1;
    std::vector<TReadout> Boxes;
  };
  std::array<TSizedReadouts, 16> FSized;
  std::vector<TReadout>& SizedReadouts(TSubView* sv, const QRect& g, const QRect& a);
  // The lines an area's read-outs want above `least` pixels of its graph,
  // of the `most` it may have (painted::ReadoutLinesWanted), for a graph
  // as wide as `graph` in `area`; activeOnly: those for the channel's
  // active marker's values.
  int ReadoutLinesWanted(TSubView* sv, const QRect& graph, const QRect& area, int least, int most,
                         bool activeOnly = false);
  // The same for every row of graph areas of the channel before its lines
  // are laid out, the `pixels` left over the least graphs shared by the
  // rows: the lines of all rows together, and of those the lines for the
  // channel's active marker's values (active).
  int ReadoutLinesNeed(const QRect& client, int pixels, int& active);
  // Where a box of that size wants to stand: alone where its marker list
  // puts it, else after its aligned neighbour (where this paint placed or
  // wants it, else where the last paint left it).
  QRect WantedBox(TSubView* sv, const TReadout& readout, QSize size) const;
  void PlaceReadout(TSubView* sv, TReadout& readout);
  void PlaceLeftOut(TSubView* sv, TAreaReadouts& area);
  std::array<TAreaReadouts, 16> FReadouts;
  void DrawBandwidthMarks(const TReadout& readout);
  // The box's texts on a ground of the background behind each row, so
  // that no curve or symbol crosses its values.
  void DrawReadout(const TReadout& readout);
  void DrawLeftOut(const TAreaReadouts& area);

  // Hover hint balloon (DrawingPlaneHints.cpp).
  void DrawHoverHint();

  // Mouse helpers (DrawingPlaneMouse.cpp).
  int SubViewAt(int x, int y) const;
  // The hover handling of a move to (x, y). At a press (atPress) it runs
  // even where the last move ended, and every highlight is brought to the
  // point at once, so that the item under the pointer at the press is the
  // one its release acts on.
  void HoverAt(int x, int y, bool atPress);
  bool UpdateHighlights(int x, int y, TSubView* sv, bool all);
  void Classify(int x, int y, TSubView* sv);
  // The marker test of one trace; true when it decided the item.
  bool ClassifyMarkers(TMeasurement* trace, int x, int y);
  void PickTraceByColour(int x, int y);
  void DragStep(int x, int y);
  void DragScale(TMeasurement* tr, int y, bool upper);
  void DragRefValue(TMeasurement* tr, int y);
  void DragRefPosition(TMeasurement* tr, int y);
  void DragMarker(TMeasurement* tr, int x);
  void DragReadoutBox(TMeasurement* tr, int x, int y);
  // The marker list whose read-out box a drag moves.
  TMarkerList* DraggedBoxList(TMeasurement* tr) const;
  void ApplyBandDrag(int mode);
  void ReleaseAction(int item);
  void ReleaseTraceFields(TSubView* sv);
  void ReleaseMarkerEditors(TMeasurement* trace);
  // The current trace of the active graph area.
  TMeasurement* ActiveAreaTrace() const;
  // Opens a form through the dialog factory; its modal result, 0 when
  // nothing opened.
  int OpenForm(TDialogRequest& request);
  void OpenPicker(const char* formClass);
  void OpenSegmentEditor();
  void OpenKeypad(const std::string& caption, int kind, int unit, std::function<double()> get,
                  std::function<void(double)> set, std::function<bool()> alive);

  // Cartesian grid and labels (DrawingPlaneGrid.cpp).
  bool DrawCartesianGrid(const TMeasurement* trace);
  void DrawValueLabels(const TMeasurement* trace);
  void DrawStimulusLabels(const TMeasurement* trace);
  // The pointer of the point being measured, and its port's number where
  // the layout has room for it.
  void DrawSweepPointer(const TMeasurement* trace, const QRect& g);

  // Every text's place in this paint, and the least room the layout keeps
  // between two texts side by side (a character).
  painted::TChannelLayout FLayout;
  int LayoutGap() const { return std::max(2, CharWidth); }
  // The room a read-out box keeps from the texts beside it (as much as
  // boxes aligned side by side keep: another trace's values never read as
  // a part of its line), and the line that says what a graph leaves out
  // (more than the blanks inside a read-out line).
  int BoxesApart() const { return 2 * CharWidth; }
  int LeftOutApart() const { return 3 * CharWidth; }
  // The strip along a graph's left edge where a press changes the scale
  // and the reference value (DrawingPlaneMouse.cpp).
  int ScaleStripWidth() const { return 3 * CharWidth; }

  TRangeView* ChannelView = nullptr;
  TMultyRange* Range = nullptr;
  std::unique_ptr<ovra::platform::TCanvas> FCanvas;
  std::vector<QPoint> PointBuffer;
  std::vector<QPoint> LimitPoints;
  // The points of a curve that decide its pixels (DrawWidePolyline).
  std::vector<QPoint> ReducedPoints;
  // Which points of PointBuffer have no data (set by the mapping, read by
  // DrawCurveRuns), whether any has none, and the whole curve while
  // DrawCurveRuns draws its runs.
  std::vector<uint8_t> PointMissing;
  bool AnyPointMissing = false;
  std::vector<QPoint> CurvePoints;
  QRect GraphArea;
  int DataLineWidth = 1;
  int MemoryLineWidth = 1;
  int GridLineWidth = 1;
  int LineHeight = 0;
  int CharWidth = 8;
  int Divisions = 10;
  // Whether the last curve drawn left its points in PointBuffer (the trace
  // number goes beside its last point).
  int LastCurvePoints = 0;
  int DragMode = 0;
  // The marker a drag moves: the one grabbed at the press, while it still
  // exists.
  TMarker* FDragMarker = nullptr;
  ovra::platform::TCursor FCursor = ovra::platform::TCursor::crDefault;
};
