#pragma once
// Linear interpolation in a list of values sampled on a uniform grid.
#include <cstddef>
#include <vector>

// The value at f of N values sampled uniformly from start to stop: the
// first value at or below start, the last at or above stop, otherwise the
// straight line between the two samples around f. An empty list gives 0;
// a single value (or a grid whose step is not a positive finite number)
// gives that first value, so nothing is ever divided by zero or indexed
// outside the list. A NaN f gives the first value.
double InterpolateOnGrid(const std::vector<double>& values, double f, double stop, double start);
