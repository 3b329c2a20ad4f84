#pragma once
// Placement filters on an object's finished picture: a premultiplied ARGB layer in device pixels.
// A filter's sizes are stage pixels: the renderer scales them by the stage's scale (never by the
// object's own).

#include "platform/swf/model/movie.h"

#include <QImage>
#include <QMargins>

namespace platform::swf::render {

// `filters` with their blurs and distances `scale` times as large.
FilterList scaledFilters(const FilterList& filters, double scale);

// How far the filters' results reach beyond the object's picture, in pixels.
QMargins filterMargins(const FilterList& filters);

// Applies `filters` in order to `layer` (Format_ARGB32_Premultiplied) in place. The layer must
// already hold the margins the filters need.
void applyFilters(QImage& layer, const FilterList& filters);

// The filters one at a time (exposed for tests and benchmarks).
void applyFilter(QImage& layer, const Filter& filter);

}  // namespace platform::swf::render
