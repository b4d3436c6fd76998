// Elliptic arcs as non-rational cubic B-curves: the arc is sampled into
// cubic control data by the approximation module and made into "NURBS_CURVE"
// data on [0, 1].
//
// An arc of the wrong sense is taken as the arc of the mirrored angles
// [2 pi - b, 2 pi - a]. The work arrays sit on the stack while they are
// small (no extra subdivision) and in workspace of the current frame
// beyond; they are released on every path, a raised failure included.
#include "kernel/construct/cns.h"

namespace {

constexpr double two_pi = 6.283185307179586;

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
    const int max_points = 4 * n + 5;
    const int max_knots = 4 * n + 7;
    work_array<double, 30> vertices(6 * max_points);
    work_array<double, 7> knots(max_knots);
    work_array<BGE_mult, 7> mults(max_knots);
    if (!sense) angles = {two_pi - angles.high, two_pi - angles.low};
    int n_vertices = 0;
    int n_knots = max_knots;
    bool closed = false;
    CNS_sample_conic_arc(&n_vertices, vertices.get(), &n_knots, knots.get(), mults.get(), &closed, ellipse, angles,
                         sense, n);
    return CNS_make_cubic_b_curve(n_vertices, vertices.get(), n_knots, knots.get(), mults.get(), closed);
}
