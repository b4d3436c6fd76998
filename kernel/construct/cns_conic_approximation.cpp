// Circular arcs as non-rational cubic B-curves, and the "NURBS_CURVE" data
// of an arc built by the cubic arc builders (kernel/construct/bge_approx.cpp).
//
// The work arrays sit on the stack while no extra subdivision is asked for
// and in workspace of the current frame beyond; they are released on every
// path. An arc no longer than the angular precision gives no data.
#include "kernel/construct/cns.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {

// Work memory on the stack up to `local` elements of T, a workspace block
// beyond, released when it goes out of scope.
template <class T, int local>
class arc_array {
public:
    explicit arc_array(int n)
        : data_(n <= local ? local_ : static_cast<T*>(BGE_alloc(static_cast<int>(sizeof(T)) * n)))
    {
    }
    ~arc_array()
    {
        if (data_ != local_) BGE_free(data_);
    }
    arc_array(const arc_array&) = delete;
    arc_array& operator=(const arc_array&) = delete;
    T* get() { return data_; }

private:
    T local_[local];
    T* data_;
};

// The circle's arc from `start` about `centre`: vertices, knots, whether it
// is a whole turn; false when the arc is too short to build.
bool cubic_arc_circle(int* n_vertices, double* vertices, int* n_knots, double* knots, BGE_mult* mults,
                      bool* closed, vector centre, vector normal, double radius, vector start, double t0, double t1,
                      bool sense, int e)
{
    const interval angles = BGE_arc_angles(t0, t1, sense);
    int n = 0;
    double step = 0.0, factor = 0.0;
    *n_vertices = 0;
    *n_knots = 0;
    *closed = false;
    if (!BGE_arc_piece_count(&n, &step, &factor, closed, angles.high - angles.low, e)) return false;
    const vector u = MAT_normalise(start - centre);
    const vector v = sense ? cross(normal, u) : cross(u, normal);
    BGE_arc_vertices(vertices, u, v, radius, n, step, factor);
    *n_vertices = 2 * n + 2;
    for (int i = 0; i < *n_vertices; ++i) {
        vertices[3 * i] += centre.x;
        vertices[3 * i + 1] += centre.y;
        vertices[3 * i + 2] += centre.z;
    }
    BGE_arc_knots(knots, mults, angles.low, n, step);
    knots[n] = angles.high;
    *n_knots = n + 1;
    return true;
}

}  // namespace

NURBS_CURVE_s* nurbs_curve_of_arc(int n_vertices, const double* vertices, int n_knots, const double* knots,
                                  const BGE_mult* mults, bool closed)
{
    if (n_vertices <= 0 || n_knots < 2) return nullptr;
    NURBS_CURVE_s* curve = BGE_create_nurbs_curve(3 * n_vertices, n_knots);
    curve->degree = 3;
    curve->n_vertices = static_cast<short>(n_vertices);
    curve->vertex_dim = 3;
    curve->n_knots = static_cast<short>(n_knots);
    curve->periodic = closed;
    curve->closed = closed;
    curve->rational = false;
    curve->curve_form = 2;
    std::copy(vertices, vertices + 3 * n_vertices, curve->bspline_vertices->vertices);
    std::copy(knots, knots + n_knots, curve->knots->knots);
    std::copy(mults, mults + n_knots, curve->knot_mult->mult);
    curve->knot_type = static_cast<unsigned char>(BGE_classify_knots(3, n_knots, knots, mults));
    BCU_reparameterise(curve, 0.0, 1.0);
    return curve;
}

NURBS_CURVE_s* CNS_cubic_circle(vector centre, vector normal, double radius, vector start, double t0, double t1,
                                bool sense, int e)
{
    e = std::max(e, 0);
    arc_array<double, 30> vertices(24 * e + 30);
    arc_array<double, 7> knots(4 * e + 7);
    arc_array<BGE_mult, 7> mults(4 * e + 7);
    // Filled with null values before building, as the ellipse builder's.
    std::fill_n(vertices.get(), 24 * e + 30, NULL_DOUBLE);
    std::fill_n(knots.get(), 4 * e + 7, NULL_DOUBLE);
    std::fill_n(mults.get(), 4 * e + 7, static_cast<BGE_mult>(NULL_INT));
    int n_vertices = 0, n_knots = 0;
    bool closed = false;
    if (!cubic_arc_circle(&n_vertices, vertices.get(), &n_knots, knots.get(), mults.get(), &closed, centre, normal,
                          radius, start, t0, t1, sense, e))
        return nullptr;
    return nurbs_curve_of_arc(n_vertices, vertices.get(), n_knots, knots.get(), mults.get(), closed);
}
