// Elliptic arcs as non-rational cubic B-curves: the arc is built as cubic
// control data by `BGE_cubic_ellipse` and made into "NURBS_CURVE" data on
// [0, 1] by `nurbs_curve_of_arc`.
//
// An arc of the wrong sense is the arc of the mirrored angles
// [2 pi - b, 2 pi - a]; `BGE_cubic_ellipse` mirrors them itself, so they
// are handed on as given. The work arrays sit on the stack while they are
// small (no extra subdivision) and in workspace of the current frame
// beyond; they are released on every path, a raised failure included.
#include "kernel/construct/cns.h"

#include <cmath>

namespace {

// Work memory on the stack up to `local` elements of T, a workspace block
// beyond, released when it goes out of scope.
template <class T, int local>
class work_array {
public:
    explicit work_array(int n)
        : data_(n <= local ? local_ : static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr)))
    {
    }
    ~work_array()
    {
        if (data_ != local_) DS_free(data_);
    }
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    T* get() { return data_; }

private:
    T local_[local];
    T* data_;
};

}  // namespace

NURBS_CURVE_s* CNS_ellipse_b_curve(const CNS_ellipse_data* ellipse, interval angles, bool sense, int n)
{
    if (n < 0) n = 0;
    const int max_points = 4 * n + 5;
    const int max_knots = 4 * n + 7;
    work_array<double, 30> vertices(6 * max_points);
    work_array<double, 7> knots(max_knots);
    work_array<BGE_mult, 7> mults(max_knots);
    // The start of the arc as built: the point of the first angle after the
    // mirroring, on the side of the normal the sense chooses.
    const interval built = BGE_arc_angles(angles.low, angles.high, sense);
    const vector x = ellipse->major_axis;
    const vector y = sense ? cross(ellipse->normal, x) : cross(x, ellipse->normal);
    const vector start = ellipse->centre + ellipse->major_radius * std::cos(built.low) * x +
                         ellipse->minor_radius * std::sin(built.low) * y;
    int n_vertices = 0;
    int n_knots = 0;
    bool closed = false;
    BGE_cubic_ellipse(&n_vertices, vertices.get(), &n_knots, knots.get(), mults.get(), &closed, ellipse->centre, x,
                      ellipse->normal, ellipse->major_radius, ellipse->minor_radius, start, angles.low, angles.high,
                      sense, n);
    return nurbs_curve_of_arc(n_vertices, vertices.get(), n_knots, knots.get(), mults.get(), closed);
}
