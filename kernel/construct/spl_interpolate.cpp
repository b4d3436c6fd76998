// SPL_INTERPOLATE: B-curves through points.
//
// Two points joined without end conditions, with a straight result
// allowed, give the straight degree-1 B-curve from the first (parameter 0)
// to the second (parameter 1). Any other input gives the cubic B-spline
// that passes through the points at their parameters (given, 0, 1, 2 ...,
// or chord lengths) with the end conditions asked for. A periodic cubic
// closes on itself through one more parameter than it has points.
//
// Invariants: the knot records and control points live in workspace and
// are freed on every path; points or parameters that give no control
// points (coincident points, repeated parameters) give no curve; the only
// report is the severe "CNS_b_curve failed", which unwinds.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_INTERPOLATE";
// Knot counts up to 25 fit in the stack arrays of distinct_knots, and a longer knot vector goes to
// workspace.
constexpr int local_knots = 25;
// Bounds the recursion through offset surfaces in surface_steps, so a long or circular chain of
// bases ends.
constexpr int steps_depth_limit = 64;

// A code outside 0 to 2 counts as 0, so 7 and -1 both act as 0. The ruled test and the cubic
// solver share this mapping and so agree on what an unknown code means.
int known_code(int code) { return code < 0 || code > 2 ? 0 : code; }

// Tests the first component alone: NULL_DOUBLE there marks the whole vector as absent, whatever
// the other components hold.
bool is_given(const double* v) { return v != nullptr && v[0] != NULL_DOUBLE; }

// The caller owns the block and must release it with DS_free. Here that falls to the destructors
// of cubic_data and distinct_knots.
double* new_doubles(int n) { return static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr)); }

// Compares squared distance with squared linear precision, which avoids a square root. A distance
// exactly equal to the precision still counts as coincident.
bool points_coincide(const double* a, const double* b, int dim)
{
    double sum = 0.0;
    for (int c = 0; c < dim; ++c) {
        double d = a[c] - b[c];
        // A difference below RES_small is set to zero before squaring, so it adds nothing to the
        // sum.
        if (std::fabs(d) < RES_small) d = 0.0;
        sum += d * d;
    }
    return sum <= RES_linear() * RES_linear();
}

// The straight degree-1 curve between the first two points, its knots and
// closure classified as every interpolated curve's are.
B_CURVE_s* rule_between(const double* points, int dim, int allocation, const char* routine)
{
    // Two distinct knots of multiplicity 2 stand for 0, 0, 1, 1. Those are the four knots that two
    // control points of degree 1 need (2 + 1 + 1).
    static constexpr double knots[2] = {0.0, 1.0};
    static constexpr int multiplicities[2] = {2, 2};
    B_CURVE_s* curve = nullptr;
    if (CNS_b_curve(&curve, 1, 2, points, 2, knots, multiplicities, true, 1, true, false, false, true, false, false,
                    dim, false, 1, allocation) != CNS_b_curve_made) {
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "CNS_b_curve failed");
        return nullptr;
    }
    return curve;
}

// Cubic control points and their clamped knots, both in workspace, freed
// when the record goes.
struct cubic_data {
    // Owns both arrays, so it is handed on by pointer or reference: a copy's destructor would free
    // the same memory again. Its scope has to enclose the creation of the curve, which reads from
    // these arrays.
    SPL_knot_array knots;
    SPL_vertex_array control;
    bool periodic = false;
    ~cubic_data()
    {
        if (knots.knots != nullptr) DS_free(knots.knots);
        if (control.vertices != nullptr) DS_free(control.vertices);
    }
};

// The cubic through the points: false when the parameters or the points
// leave the system singular (no control points).
bool solve_cubic(cubic_data* data, const double* points, int dim, int n, const double* start_vector, int start_code,
                 const double* end_vector, int end_code, const double* parameters, bool chord)
{
    // The codes are made consistent before anything depends on them. The start code alone decides
    // whether the curve is periodic: a periodic end code with another start code becomes natural,
    // and a periodic start code overrides whatever the end code was.
    start_code = known_code(start_code);
    end_code = known_code(end_code);
    const bool periodic = start_code == SPL_end_periodic;
    if (end_code == SPL_end_periodic && !periodic) end_code = SPL_end_natural;
    if (periodic) end_code = SPL_end_periodic;
    // A periodic curve needs one more parameter, the value at which it returns to its first point.
    // Four points then take five parameters, such as 0, 1, 2, 3, 4, with the first point met again
    // at 4.
    const int count = periodic ? n + 1 : n;
    // Comes before any allocation. Too few points is reported to the caller as false, just like a
    // singular system, and so ends as a null curve.
    if (n < (periodic ? 3 : 2)) return false;
    // The cast is there because the record holds a non-const pointer.
    const SPL_vertex_array given{const_cast<double*>(points), n, dim};
    // Given parameters take priority over chord lengths and over uniform spacing. They are copied
    // because the clamping below works on the array in place, and the caller's array is const. The
    // caller must supply n + 1 of them for a periodic curve, since that many are read.
    if (parameters != nullptr) {
        data->knots = SPL_knot_array{new_doubles(count), count, periodic};
        std::memcpy(data->knots.knots, parameters, sizeof(double) * count);
    } else if (chord) {
        if (!SPL_chord_parameters(&data->knots, &given, periodic, 3)) return false;
    } else {
        data->knots = SPL_knot_array{new_doubles(count), count, periodic};
        // Uniform spacing: three points get 0, 1, 2, or 0, 1, 2, 3 when periodic.
        for (int i = 0; i < count; ++i) data->knots.knots[i] = i;
    }
    // Order 4 is degree 3 plus one. This has to precede the solve, which takes the clamped knots,
    // and the same array later supplies the knots of the finished curve.
    SPL_clamp_knots(&data->knots, 4);
    data->periodic = periodic;

    double zero[3] = {0.0, 0.0, 0.0};
    const double* sv = is_given(start_vector) ? start_vector : zero;
    const double* ev = is_given(end_vector) ? end_vector : zero;
    SPL_interpolate_control_points(&data->control, &given, sv, start_code, ev, end_code, &data->knots);
    // A null vertex pointer is the solver's sign that no control points were found. The knots made
    // above stay in the record and are freed with it.
    return data->control.vertices != nullptr;
}

// Distinct knots (within the angular precision of the last distinct one)
// with their multiplicities, on the stack up to `local_knots`.
class distinct_knots {
public:
    // Compresses a full knot list: 0, 0, 0, 0, 1, 2, 2, 2, 2 gives the values 0, 1, 2 with
    // multiplicities 4, 1, 4. Equal knots must be adjacent, because each is compared with the
    // latest distinct value and no earlier one.
    explicit distinct_knots(const SPL_knot_array& ka)
    {
        // Sized by the full count, which is enough even when no two knots merge.
        if (ka.n_knots > local_knots) {
            knots_ = new_doubles(ka.n_knots);
            mults_ = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * ka.n_knots, 2, nullptr));
        }
        const double eps = RES_angular();
        for (int i = 0; i < ka.n_knots; ++i) {
            // The comparison is with the first knot of the run, not the previous knot, so a series
            // of tiny steps cannot drift into one long run. The count test keeps the first pass
            // from reading before the array.
            if (count_ > 0 && std::fabs(ka.knots[i] - knots_[count_ - 1]) <= eps) {
                ++mults_[count_ - 1];
                continue;
            }
            knots_[count_] = ka.knots[i];
            mults_[count_] = 1;
            ++count_;
        }
    }
    ~distinct_knots()
    {
        // A pointer that still equals the member array was never allocated, so it must not be
        // freed.
        if (knots_ != local_values_) DS_free(knots_);
        if (mults_ != local_mults_) DS_free(mults_);
    }
    // Copying is barred because the pointers may refer to arrays inside the object itself, and a
    // heap block would get two owners.
    distinct_knots(const distinct_knots&) = delete;
    distinct_knots& operator=(const distinct_knots&) = delete;
    int count() const { return count_; }
    // The pointers returned here and by mults last no longer than the object.
    const double* knots() const { return knots_; }
    const int* mults() const { return mults_; }

private:
    double local_values_[local_knots];
    int local_mults_[local_knots];
    double* knots_ = local_values_;
    int* mults_ = local_mults_;
    int count_ = 0;
};

// Closed and periodic are separate properties: a curve whose end points meet is closed without
// being periodic. The caller decides the first, while the second comes from the solved data.
B_CURVE_s* make_cubic(const cubic_data& data, bool closed, int dim, int allocation, const char* routine)
{
    const distinct_knots k(data.knots);
    B_CURVE_s* curve = nullptr;
    if (CNS_b_curve(&curve, 3, data.control.n_vertices, data.control.vertices, k.count(), k.knots(), k.mults(), true,
                    1, true, false, data.periodic, false, closed, false, dim, false, 1,
                    allocation) != CNS_b_curve_made) {
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "CNS_b_curve failed");
        return nullptr;
    }
    return curve;
}

B_CURVE_s* cubic_interpolate(const double* points, int dim, int n, const double* start_vector, int start_code,
                             const double* end_vector, int end_code, const double* parameters, int allocation)
{
    cubic_data data;
    // The last argument turns chord lengths off, so missing parameters become 0, 1, 2 and so on.
    if (!solve_cubic(&data, points, dim, n, start_vector, start_code, end_vector, end_code, parameters, false))
        return nullptr;
    // Closure follows periodicity alone here. End points that happen to coincide do not mark the
    // curve closed, unlike in cubic_interpolate_pvecs_new.
    return make_cubic(data, data.periodic, dim, allocation, "cubic_interpolate");
}

B_CURVE_s* rule_between_ndim(const double* points, int dim, int allocation)
{
    return rule_between(points, dim, allocation, "rule_between_ndim");
}

B_CURVE_s* rule_between_pvecs_new(vector a, vector b, int allocation)
{
    const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    return rule_between(points, 3, allocation, "rule_between_pvecs_new");
}

B_CURVE_s* cubic_interpolate_pvecs_new(const double* points, int n, vector start_vector, int start_code,
                                       vector end_vector, int end_code, const double* parameters, int allocation)
{
    cubic_data data;
    const double sv[3] = {start_vector.x, start_vector.y, start_vector.z};
    const double ev[3] = {end_vector.x, end_vector.y, end_vector.z};
    // Chord lengths replace missing parameters here, so the same points can give a different curve
    // from cubic_interpolate.
    if (!solve_cubic(&data, points, 3, n, sv, start_code, ev, end_code, parameters, true)) return nullptr;
    // The last point starts at 3 * (n - 1), offset 12 for five points. A successful solve
    // guarantees at least two points, so the offset is valid.
    const bool closed = data.periodic || points_coincide(points, points + 3 * (n - 1), 3);
    return make_cubic(data, closed, 3, allocation, "cubic_interpolate_pvecs_new");
}

CPC_s* rule_between_pvecs_cpc(vector a, vector b, int allocation)
{
    const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    // This constructor takes order 2 rather than degree 1, and the knots written out in full
    // rather than as values with multiplicities.
    static constexpr double knots[4] = {0.0, 0.0, 1.0, 1.0};
    BSPLINE_CURVE_s* bspline = GDS_create_bspline_curve(3, 2, 2, points, knots, false, allocation);
    return GDS_create_cpc(nullptr, bspline, allocation);
}

CPC_s* cubic_interpolate_pvecs_cpc(const double* points, int n, vector start_vector, int start_code,
                                   vector end_vector, int end_code, const double* parameters, int allocation)
{
    cubic_data data;
    const double sv[3] = {start_vector.x, start_vector.y, start_vector.z};
    const double ev[3] = {end_vector.x, end_vector.y, end_vector.z};
    if (!solve_cubic(&data, points, 3, n, sv, start_code, ev, end_code, parameters, true)) return nullptr;
    // The clamped knots go in as they stand, with repeats, so distinct_knots is not needed. The
    // order is 4, where make_cubic passes degree 3.
    BSPLINE_CURVE_s* bspline = GDS_create_bspline_curve(3, 4, data.control.n_vertices, data.control.vertices,
                                                        data.knots.knots, data.periodic, allocation);
    return GDS_create_cpc(nullptr, bspline, allocation);
}

// The straight result needs exactly two points and both codes equal to 0 after known_code.
// Parameters and end vectors play no part in the choice and are then ignored: two points with
// parameters 5 and 9 still give a line over 0 to 1.
bool is_ruled_case(bool ruled, int n, int start_code, int end_code)
{
    return ruled && n == 2 && known_code(start_code) == 0 && known_code(end_code) == 0;
}

// Writes just the steps that suit the surface type and leaves the others as the caller set them. A
// step is a fifth of the range, so u from 0 to 10 gives 2.
void surface_steps(node* surface, const QSU_p_space_class* p, double* first, double* second, int depth)
{
    if (surface == nullptr || depth > steps_depth_limit) return;
    const double u_range = p->u.high - p->u.low;
    const double v_range = p->v.high - p->v.low;
    // An end code of 2 at either side marks u as unbounded. The swept, spun and blended cases then
    // leave the first step unset, as a fifth of such a range would mean nothing.
    const bool u_unbounded = p->u_start == 2 || p->u_end == 2;
    switch (DS_node_type(surface)) {
    // The second step of a torus is a fifth of a full turn, about 1.257, whatever the v range is.
    case TORUS_nt:
        *first = 0.2 * u_range;
        *second = 2.0 * M_PI / 5.0;
        break;
    case B_SURFACE_nt:
    case PE_SURF_nt:
        *first = 0.2 * u_range;
        *second = 0.2 * v_range;
        break;
    case BLENDED_EDGE_nt:
    case SPUN_SURF_nt:
        *second = 0.2 * v_range;
        if (!u_unbounded) *first = 0.2 * u_range;
        break;
    case SWEPT_SURF_nt:
        if (!u_unbounded) *first = 0.2 * u_range;
        break;
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
        *first = 0.2 * u_range;
        break;
    case OFFSET_SURF_nt: {
        // An offset surface takes its steps from its base, using the base's own parameter box
        // rather than the one passed in. A missing base leaves both steps unset.
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        if (base == nullptr) return;
        QSU_p_space_info info{};
        QSU_p_space_data(&info, base);
        // Filled by position, so the order here must follow the member order of QSU_p_space_class.
        const QSU_p_space_class base_class{info.u_start, info.u_end, info.u, info.u_closed_form,
                                           info.v_start, info.v_end, info.v, info.v_closed_form};
        surface_steps(base, &base_class, first, second, depth + 1);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Does no checking of its own. SPL__check_pvecs is the separate test of the same inputs, and bad
// points can otherwise surface as a null curve.
B_CURVE_s* SPL_interpolate_ndim(const double* points, int dimension, int n, const double* start_vector,
                                int start_code, const double* end_vector, int end_code, const double* parameters,
                                bool ruled, int allocation)
{
    if (is_ruled_case(ruled, n, start_code, end_code)) return rule_between_ndim(points, dimension, allocation);
    return cubic_interpolate(points, dimension, n, start_vector, start_code, end_vector, end_code, parameters,
                             allocation);
}

B_CURVE_s* SPL_interpolate_pvecs(const double* points, int dimension, const double* start_vector, int start_code,
                                 const double* end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation)
{
    // The point count is fixed at 2, so points must hold 2 * dimension values.
    return SPL_interpolate_ndim(points, dimension, 2, start_vector, start_code, end_vector, end_code, parameters,
                                ruled, allocation);
}

B_CURVE_s* SPL_interpolate_pvecs_new(const double* points, int n, vector start_vector, int start_code,
                                     vector end_vector, int end_code, const double* parameters, bool ruled,
                                     int allocation)
{
    // Six coordinates are read directly, which is valid because the ruled case implies n is 2.
    if (is_ruled_case(ruled, n, start_code, end_code))
        return rule_between_pvecs_new({points[0], points[1], points[2]}, {points[3], points[4], points[5]},
                                      allocation);
    return cubic_interpolate_pvecs_new(points, n, start_vector, start_code, end_vector, end_code, parameters,
                                       allocation);
}

CPC_s* SPL_interpolate_pvecs_cpc(const double* points, int n, vector start_vector, int start_code,
                                 vector end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation)
{
    if (is_ruled_case(ruled, n, start_code, end_code))
        return rule_between_pvecs_cpc({points[0], points[1], points[2]}, {points[3], points[4], points[5]},
                                      allocation);
    return cubic_interpolate_pvecs_cpc(points, n, start_vector, start_code, end_vector, end_code, parameters,
                                       allocation);
}

// Returns 0 for acceptable input, otherwise the code of the first test that fails. The order
// therefore decides which code a caller sees when several things are wrong.
int SPL__check_pvecs(const double* points, int n, const double* start_vector, int start_code,
                     const double* end_vector, int end_code, const double* parameters, int n_parameters, int dim)
{
    const bool periodic = start_code == SPL_end_periodic;
    if (periodic && (is_given(start_vector) || is_given(end_vector))) return 2;
    // A periodic curve through four points must come with five parameters.
    if (parameters != nullptr && n_parameters != (periodic ? n + 1 : n)) return 22;
    if (SPL_bad_end_code(start_code) || SPL_bad_end_code(end_code)) return 1;
    if (SPL_end_codes_disagree(start_code, end_code)) return 2;
    if (n < 2) return 3;
    // Coincident points matter here when parameters have to be derived from the points; with given
    // parameters this test is skipped.
    if (parameters == nullptr && SPL_points_coincide(points, n, dim, periodic)) return 4;
    if (SPL__invalid_pvecs(points, n, dim)) return 5;
    if ((start_code == SPL_end_derivative && is_given(start_vector) && SPL_derivative_too_long(start_vector, dim)) ||
        (end_code == SPL_end_derivative && is_given(end_vector) && SPL_derivative_too_long(end_vector, dim)))
        return 11;
    // Repeats are tested ahead of general validity, so a repeated parameter gives 18 and not 12.
    if (parameters != nullptr && SPL_parameters_repeat(parameters, n_parameters)) return 18;
    if (parameters != nullptr && !SPL_parameters_valid(parameters, n_parameters)) return 12;
    // A periodic curve closes itself, so the first point must not be listed again at the end.
    if (periodic && points_coincide(points, points + (n - 1) * dim, dim)) return 21;
    if (SPL_bad_dimension(dim)) return 20;
    return 0;
}

void SPL_surface_parameter_steps(node* surface, const QSU_p_space_class* p_space, double* first_step,
                                 double* second_step)
{
    *first_step = NULL_DOUBLE;
    *second_step = NULL_DOUBLE;
    // Both steps already hold NULL_DOUBLE, which tells the caller that no step applies.
    if (p_space == nullptr) return;
    surface_steps(surface, p_space, first_step, second_step, 0);
}
