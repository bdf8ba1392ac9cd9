#pragma once
// The graph frame of a channel window. It paints the whole channel into its
// back buffer: the background, the graphs laid out by the channel's trace
// layout (grid, value and stimulus labels, memory and data curves, the trace
// numbers beside the curves, the sweep pointer), the active-channel frame.
// The methods are spread over DrawingPlane*.cpp by subject: the paint
// pipeline and layout here, the mapping and curves, the Cartesian grid.
#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/Canvas.h"
#include "platform/qt/Panels.h"

class TRangeView;
class TMultyRange;
class TMeasurement;
class TMemoryTrace;
class TSubView;

// A clickable rectangle of one text item on the graph, and whether the
// pointer is over it.
struct THotArea {
  QRect Rect;
  bool Highlighted = false;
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
  // The settings a trace's annotation line shows in brackets ("Gat Smo"),
  // empty when none applies (DrawingPlaneAnnotation.cpp).
  std::string TraceFlagsText(const TMeasurement* trace) const;

  std::function<void(int button, int shift, int x, int y)> OnMouseDown;
  std::function<void()> OnDblClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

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

  // Status texts (DrawingPlaneStatus.cpp).
  void UpdateStatusTexts();
  void DrawStatusLines(const QRect& client);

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
  // Makes PointBuffer hold at least n + 1 points.
  void ReservePoints(int n);

  // Limit and ripple lines, fail marks, the Pass/Fail sign
  // (DrawingPlaneLimits.cpp).
  void DrawLimitLine(const TMeasurement* trace);
  void DrawRippleLimits(const TMeasurement* trace);
  void DrawPassFailSign();
  void DrawFailSquare(int x, int y);
  void DrawFailPoints(const TMeasurement* trace, int first, int last);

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
  int HoverX = 0, HoverY = 0;
  int DragMode = 0;
};
