// Points filtered by a plane band: a point reaches the caller's callback
// only when its kind is not skipped, it lies in the filter's box (when one
// is given) and its signed distance from the band's plane lies in the band
// (at a bound only when that bound is not skipped). Nothing is allocated or
// reported here.
#include "kernel/construct/bge.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"

namespace {

int filter_point(const BGE_band_callback& callback, int kind, double a, double b, const void* record,
                 const vector& point, const BGE_plane_band& band, const BGE_band_filter& filter)
{
    if ((kind == 1 && filter.skip_kind_1) || (kind == 2 && filter.skip_kind_2)) return 1;
    // A null tolerance is the calling thread's linear resolution.
    if (filter.bounds.x.low != NULL_DOUBLE && !COI_pvec_in_box(point, filter.bounds, NULL_DOUBLE)) return 1;
    double distance = NULL_DOUBLE;
    const int position = band_position(&distance, &band, point, filter.tol_below, filter.tol_above);
    if (position == 0) return 1;
    if (position == 1 && filter.skip_at_low) return 1;
    if (position == 3 && filter.skip_at_high) return 1;
    return callback.function(callback.data, kind, position, a, b, record, distance);
}

}  // namespace

int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const cvec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter)
{
    return filter_point(callback, kind, a, b, &point, point.pvec, band, filter);
}

int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const svec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter)
{
    return filter_point(callback, kind, a, b, &point, point.pvec, band, filter);
}
