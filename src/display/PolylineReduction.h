#pragma once
// Fewer points for a curve that has more points than pixel columns, with
// the same pixels.
//
// The curves are drawn as polylines of integer points with a one-pixel
// solid pen, without antialiasing, by the raster painter. That painter
// draws each segment along its major axis and looks only at the segment
// before it (its direction and last pixel) to avoid doubled or missing
// pixels at the joins. Where consecutive points share one pixel column,
// every segment between them is a vertical run in that column; what those
// runs set is the span between the lowest and the highest of the points,
// and what the next column sees of them is the direction and the end of
// the last run. So a column run keeps its first two points (the entry and
// the first run, drawn as the whole polyline draws them), its extremes,
// and its last two points (the last run and the one before it keep their
// direction): at most six points, whatever the number of points in the
// column. Repeated points
// (zero-length segments, which the painter skips) go as well.
#include <QPoint>
#include <QRect>

#include <vector>

namespace drawing_plane {

// Writes the reduced polyline of points[0..count-1] to out and its
// bounding box to bounds. Answers false, and leaves out empty, for a
// closed polyline (first point equal to the last: the painter then starts
// it from its closing segment) and for fewer than two points; the caller
// draws those as they are.
bool ReducePolyline(const QPoint* points, int count, std::vector<QPoint>& out, QRect& bounds);

}  // namespace drawing_plane
