// BGE_APPROX: circular and elliptic arcs as non-rational cubic B-curves.
//
// An arc of delta radians is cut into n equal pieces, n being the number of
// quarter turns it spans times (e + 1). Each piece is a cubic Bezier span
// whose handles have the length radius x k, the factor k read from a table
// fitted per piece angle; every further piece is the previous one mirrored
// in the line through the centre and their common point, so that the
// pieces join with continuous tangents and the join point is the midpoint
// of its two handles (interior knots double). An ellipse is the circle of
// its second radius, stretched along its x-axis.
//
// Invariants: the arrays are filled with null values before building; a
// result holds 2n + 2 vertices and n + 1 distinct knots, n at most
// 4 (e + 1), within the room the callers size from e; an arc no longer
// than the angular precision, or longer than a whole turn, holds none.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_APPROX";
constexpr double half_pi = 1.5707963267948966;
constexpr double two_pi = 6.283185307179586;

// Piece angles with exact handle factors, and the quadratic fits of the
// factor between neighbouring angles.
constexpr double table_angle[15] = {0.196349540849, 0.25, 0.375, 0.392699081699, 0.5, 0.625, 0.75, 0.785398163397,
                                    0.875,          1.0,  1.125, 1.25,           1.375, 1.5, half_pi};
constexpr double table_factor[15] = {0.065502475,    0.083441982747, 0.125367245798, 0.131321547048,
                                     0.167539092888, 0.210042131196, 0.252963091505, 0.265208984,
                                     0.296391405072, 0.340419879349, 0.385145090586, 0.430668659615,
                                     0.477097495933, 0.524544950985, 0.5519150099231};
constexpr double fit[13][3] = {
    {0.000129122869, 0.331817662914, 0.00573510639},  {0.000259306531, 0.330949771832, 0.007123732121},
    {0.000522453766, 0.329577946942, 0.008910662604}, {0.000879029287, 0.327956783792, 0.01072668682},
    {0.001706159666, 0.324979114428, 0.013373504032}, {0.002975501282, 0.321255712353, 0.016081432814},
    {0.003228391637, 0.320596535213, 0.016510752814}, {0.005385465177, 0.315384836979, 0.019649577193},
    {0.007700720013, 0.310423576616, 0.02229558272},  {0.011359069965, 0.30351336004, 0.025547449344},
    {0.01616999733, 0.295388238268, 0.028968553248},  {0.022404326805, 0.285866716888, 0.032595799488},
    {0.029156904089, 0.276454033401, 0.035869776353},
};

void put(double* vertices, int i, vector p)
{
    vertices[3 * i] = p.x;
    vertices[3 * i + 1] = p.y;
    vertices[3 * i + 2] = p.z;
}

vector get(const double* vertices, int i) { return {vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]}; }

vector mirror(vector p, vector m) { return 2.0 * dot(m, p) * m - p; }

// The room the callers give for e extra subdivisions.
int vertex_room(int e) { return 8 * e + 10; }
int knot_room(int e) { return 4 * e + 7; }

void init_arc_arrays(double* vertices, double* knots, BGE_mult* mults, int e)
{
    for (int i = 0; i < 3 * vertex_room(e); ++i) vertices[i] = NULL_DOUBLE;
    for (int i = 0; i < knot_room(e); ++i) {
        knots[i] = NULL_DOUBLE;
        mults[i] = static_cast<BGE_mult>(NULL_INT);
    }
}

bool far_from(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < RES_small) *c = 0.0;
    return dot(d, d) > RES_linear() * RES_linear();
}

}  // namespace

interval BGE_arc_angles(double t0, double t1, bool sense)
{
    if (sense) return {t0, t1};
    return {two_pi - t1, two_pi - t0};
}

double BGE_arc_handle_factor(double x)
{
    const double eps = RES_angular();
    for (int i = 0; i < 15; ++i) {
        if (std::fabs(x - table_angle[i]) <= eps) return table_factor[i];
        if (table_angle[i] > x) {
            int j = i - 1;
            if (j < 0) j = 0;
            if (j > 12) j = 12;
            return (fit[j][2] * x + fit[j][1]) * x + fit[j][0];
        }
    }
    return NULL_DOUBLE;
}

bool BGE_arc_piece_count(int* n, double* step, double* factor, bool* closed, double delta, int e)
{
    const double eps = RES_angular();
    *n = 0;
    *step = NULL_DOUBLE;
    *factor = NULL_DOUBLE;
    *closed = false;
    if (e < 0) e = 0;
    // An arc of no length would divide by a zero piece count, and one past a
    // whole turn would overrun the vertex room: neither is an arc to build.
    if (!(delta > eps) || delta > two_pi + eps) return false;
    int q = static_cast<int>((delta + eps) * 2.0 / M_PI);
    const bool whole_quarters = std::fabs(q * half_pi - delta) <= eps;
    if (!whole_quarters) ++q;
    if (q < 1 || q > 4) return false;
    *closed = whole_quarters && q == 4;
    *n = q * (e + 1);
    *step = delta / *n;
    *factor = BGE_arc_handle_factor(*step);
    return true;
}

void BGE_arc_vertices(double* vertices, vector u, vector v, double radius, int n, double step, double factor)
{
    // The first piece.
    const vector p0 = radius * u;
    const vector p3 = radius * (std::cos(step) * u + std::sin(step) * v);
    vector piece[4] = {p0, p0 + radius * factor * v, p3 + radius * factor * (std::sin(step) * u - std::cos(step) * v),
                       p3};
    put(vertices, 0, piece[0]);
    put(vertices, 1, piece[1]);
    put(vertices, 2, piece[2]);
    int count = 3;
    for (int i = 1; i < n; ++i) {
        const vector m = MAT_normalise(piece[3]);
        const vector next[4] = {piece[3], mirror(piece[2], m), mirror(piece[1], m), mirror(piece[0], m)};
        for (int k = 0; k < 4; ++k) piece[k] = next[k];
        put(vertices, count++, piece[1]);
        put(vertices, count++, piece[2]);
    }
    put(vertices, count, piece[3]);
}

void BGE_arc_knots(double* knots, BGE_mult* mults, double theta0, int n, double step)
{
    for (int i = 0; i <= n; ++i) {
        knots[i] = theta0 + i * step;
        mults[i] = (i == 0 || i == n) ? 4 : 2;
    }
}

void BGE_cubic_ellipse(int* n_vertices, double* vertices, int* n_knots, double* knots, BGE_mult* mults,
                       bool* closed, vector centre, vector x_axis, vector normal, double radius_x, double radius,
                       vector start, double theta0, double theta1, bool sense, int e)
{
    if (e < 0) e = 0;
    init_arc_arrays(vertices, knots, mults, e);
    *n_vertices = 0;
    *n_knots = 0;
    *closed = false;
    const interval angles = BGE_arc_angles(theta0, theta1, sense);
    int n = 0;
    double step = 0.0, factor = 0.0;
    if (!BGE_arc_piece_count(&n, &step, &factor, closed, angles.high - angles.low, e)) return;

    const vector v0 = sense ? cross(normal, x_axis) : cross(x_axis, normal);
    const vector u = MAT_normalise(std::cos(angles.low) * x_axis + std::sin(angles.low) * v0);
    const vector v = sense ? cross(normal, u) : cross(u, normal);
    BGE_arc_vertices(vertices, u, v, radius, n, step, factor);
    *n_vertices = 2 * n + 2;
    for (int i = 0; i < *n_vertices; ++i) {
        const vector p = get(vertices, i);
        put(vertices, i, centre + (radius_x / radius) * dot(x_axis, p) * x_axis + dot(v0, p) * v0);
    }
    BGE_arc_knots(knots, mults, angles.low, n, step);
    knots[n] = angles.high;
    *n_knots = n + 1;

    const vector first = get(vertices, 0);
    if (far_from(first, start))
        ERR_report(module_name, file_label, "BGE_cubic_ellipse", ERR_mild_internal, 0, "not equal at start $v $v",
                   start, first);
}
