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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Canvas.h"
#include "platform/qt/Cursors.h"
#include "platform/qt/PaintedLines.h"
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

// One field of a painted line (a status line, a trace title, a marker
// read-out): its text and how the line's fitting treats it
// (platform/qt/PaintedLines.h).
struct TPaintedField {
  std::string Text;
  int Rank = 0;
  bool Glued = false;
  ovra::platform::TFieldAnchor Anchor = ovra::platform::TFieldAnchor::Left;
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
  ovra::platform::TFittedLine FitFields(const std::vector<TPaintedField>& fields,
                                        const ovra::platform::TLineRoom& room) const;
  // Writes the shown fields of a fitted line, its first line at (x, y),
  // each with DrawFieldText; answers each field's hot rectangle (empty for
  // a field that does not show).
  std::vector<QRect> DrawFields(const std::vector<TPaintedField>& fields, const ovra::platform::TFittedLine& fit,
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
  void DrawSubView(TSubView* sv);
  QRect GraphRectOf(const TMeasurement* trace) const;
  void DrawPolarPointerReadout(const TMeasurement* trace);
  // A multi-analyzer sweep with internal reference and a bound sync
  // source is measuring a point below 3 kHz IF bandwidth.
  bool RefOffsetWarningDue() const;
  int TraceNumber(const TMeasurement* trace) const;

  // Status texts (DrawingPlaneStatus.cpp). FitStatusLines lays the
  // caption, stimulus and frequency-offset lines out in the channel's
  // width before the graph area is set aside for what is left.
  void UpdateStatusTexts();
  void FitStatusLines(const QRect& client);
  void DrawStatusLines(const QRect& client);
  // The status lines as fitted for this paint.
  struct TStatusLines {
    std::vector<TPaintedField> Caption, Stimulus, Offset[2];
    ovra::platform::TFittedLine CaptionFit, StimulusFit, OffsetFit[2];
    int CaptionLines = 0, StimulusLines = 1, OffsetLines = 0;
  } FStatus;

  // Curves (DrawingPlaneCurves.cpp).
  void MapTracePoints(const TMeasurement* trace, int n);
  void MapMemoryPoints(const TMemoryTrace* memory, const TMeasurement* trace, int m);
  void MapPolarPoint(const TMeasurement* trace, const QRect& g, double re, double im, QPoint& p) const;
  void DrawTrace(TSubView* sv, int index);
  void DrawMemoryTraces(const TMeasurement* trace);
  void DrawGateMarks(TMeasurement* trace);
  void DrawWideLine(int width, int x1, int y1, int x2, int y2);
  void DrawWideArc(int width, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void DrawWideRect(int width, int x1, int y1, int x2, int y2);
  void DrawWidePolyline(int width, int high);
  // The annotation line of the trace at position index of the area and its
  // reference arrows, with their hot areas (DrawingPlaneAnnotation.cpp).
  void DrawTraceAnnotation(TSubView* sv, int index);
  // The annotation lines of an area's traces fitted to the width of its
  // graph (FitTitles, before the graph's top is known); the lines each
  // takes, at least one.
  struct TTitle {
    std::vector<TPaintedField> Fields;
    std::vector<int> Areas;  // the TTraceField of each field, -1 for none
    ovra::platform::TFittedLine Fit;
    int Lines = 1;
  };
  std::vector<TTitle> FitTitles(TSubView* sv, int width);
  std::vector<TTitle> FTitles;
  // Makes PointBuffer hold at least n + 1 points.
  void ReservePoints(int n);

  // Limit and ripple lines, fail marks, the Pass/Fail sign
  // (DrawingPlaneLimits.cpp).
  void DrawLimitLine(const TMeasurement* trace);
  void DrawRippleLimits(const TMeasurement* trace);
  void DrawPassFailSign();
  void DrawFailSquare(int x, int y);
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
  void DrawMarkerReadout(TMeasurement* trace);
  // Symbols (memory, then data) of every marker.
  void DrawMarkers(TMeasurement* trace);
  // The texts written on the graphs so far in this paint, by graph area:
  // the read-out boxes (a box keeps clear of the boxes before it), the
  // numbers of the marker flags and the value labels. A flag's number, a
  // value label or the sweep pointer's number that would meet one of them
  // is not written.
  struct TGraphText {
    const TSubView* Area = nullptr;
    const TMarkerList* Box = nullptr;  // the list of a read-out box, else none
    QRect Rect;
  };
  std::vector<TGraphText> FGraphTexts;
  // Whether a text at r on the graph of sv would meet one written there.
  bool MeetsGraphText(const TSubView* sv, const QRect& r) const;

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
  void DrawSweepPointer(const TMeasurement* trace, const QRect& g);

  TRangeView* ChannelView = nullptr;
  TMultyRange* Range = nullptr;
  std::unique_ptr<ovra::platform::TCanvas> FCanvas;
  std::vector<QPoint> PointBuffer;
  std::vector<QPoint> LimitPoints;
  // The points of a curve that decide its pixels (DrawWidePolyline).
  std::vector<QPoint> ReducedPoints;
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
