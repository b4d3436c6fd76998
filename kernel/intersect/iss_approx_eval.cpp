// Evaluation of the approximation: a segment's (u, v) at a parameter with
// derivatives, the 3-space tangent space of each SP-curve of a segment pair,
// the parameter of a segment closest to a point, the per-thread buffers
// that hold a pair's knots and polygons, and the 2-D vector tests of
// shaping and refinement.
//
// Invariants: a segment with at most one interior vertex is a Bezier piece
// of order 2 or 3; one with several is the clamped uniform quadratic
// B-spline over its polygon. Evaluation problems are statuses and null
// results, never unwinding. The buffers of a thread slot are either the
// static arrays or workspace blocks whose capacities are recorded.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX_EVAL";

// Slots are indexed by the value of `PTH_self`; code using the table checks for 0 to 8 first, as
// there is no entry for a higher thread number.
constexpr int thread_slots = 9;
// A quadratic spline over n points has n + 3 knots, so 35 knots go with the 32 points below.
// Change the two together.
constexpr int static_knots = 35;
constexpr int static_points = 32;

// The buffers of one kernel thread slot.
struct thread_buffers {
    // The fixed arrays serve ordinary segments. The blocks are used only when a pair needs more,
    // and each capacity must describe its block exactly, since it alone decides whether the block
    // is reused.
    double knots[static_knots];
    double polygon[2][2 * static_points];
    double* knot_block;
    // Counted in doubles, whereas `polygon_capacity` counts (u, v) points, each taking two
    // doubles.
    int knot_capacity;
    double* polygon_block[2];
    int polygon_capacity;
};
// Static storage starts zeroed, so each slot begins with null blocks and zero capacities even
// before any reset.
thread_buffers buffers_of_slot[thread_slots];

// Removes rounding noise, so that a cross product of practically aligned vectors does not pick up
// a meaningless sign.
double snap(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }
ISS_v2 snapped(ISS_v2 a) { return {snap(a.u), snap(a.v)}; }
double cross_2d(ISS_v2 a, ISS_v2 b) { return a.u * b.v - a.v * b.u; }
double dot_2d(ISS_v2 a, ISS_v2 b) { return a.u * b.u + a.v * b.v; }
double length_2d(ISS_v2 a) { return std::sqrt(dot_2d(a, a)); }

void free_blocks(thread_buffers& b)
{
    if (b.knot_block != nullptr) DS_free(b.knot_block);
    for (double*& block : b.polygon_block)
        if (block != nullptr) DS_free(block);
    // Clearing the pointers and capacities together makes the next large request allocate again
    // instead of reusing freed memory.
    b.knot_block = b.polygon_block[0] = b.polygon_block[1] = nullptr;
    b.knot_capacity = b.polygon_capacity = 0;
}

// The unit normal of Su x Sv, null when degenerate.
vector unit_normal(vector su, vector sv)
{
    // Two degeneracies are caught: a derivative no longer than the linear resolution, and
    // derivatives that are nearly parallel. The second compares |Su x Sv|² with |Su|²|Sv|² times
    // the squared angular resolution, which is a test on the sine of their angle, independent of
    // their lengths.
    const double linear = RES_linear();
    su = MAT_snap_small_components(su);
    sv = MAT_snap_small_components(sv);
    const double su2 = dot(su, su), sv2 = dot(sv, sv);
    if (std::sqrt(su2) <= linear || std::sqrt(sv2) <= linear) return null_vector;
    const vector n = cross(su, sv);
    if (dot(n, n) <= su2 * sv2 * RES_angular_squared()) return null_vector;
    return MAT_normalise(n);
}

// The span evaluation of a segment with several interior vertices.
void eval_bspline(double* out, const ISS_sgmnt* s, double t, int n, const double* knots, const double* polygon)
{
    double local_knots[static_knots];
    double local_polygon[2 * static_points];
    // The casts only let one pointer serve both the caller's arrays and the local ones. The
    // caller's data is never written, because the filling below happens only after both pointers
    // have been redirected.
    double* k = const_cast<double*>(knots);
    double* poly = const_cast<double*>(polygon);
    const int count = ISS__sgmnt_vrtx_count(s);
    double* block = nullptr;
    // If either array is absent both are rebuilt, so knots and polygon always describe the same
    // segment. Short segments use the stack; longer ones take a single block holding count + 3
    // knots followed by the points, freed before returning.
    if (k == nullptr || poly == nullptr) {
        if (count + 3 <= static_knots && count <= static_points) {
            k = local_knots;
            poly = local_polygon;
        } else {
            block = static_cast<double*>(DS_alloc(int(sizeof(double)) * (count + 3 + 2 * count), 2, nullptr));
            k = block;
            poly = block + count + 3;
        }
        ISS__sgmnt_knots(k, s);
        ISS__sgmnt_polygon(poly, s);
    }
    // Knots k[0..count+2], order 3; spans between k[i-1] and k[i] for i in
    // 3..count (knot index of the span's upper end).
    int span = 3;
    // With 4 vertices the knots are 0 0 0 0.5 1 1 1. For t = 0.7 the span with upper index 4 is
    // found, giving local knots k[2..5] = 0, 0.5, 1, 1 and polygon points 1 to 3. At a shared knot
    // such as 0.5 the lower span wins, and a t that no span contains is evaluated with the first.
    for (int i = 3; i <= count; ++i)
        if (k[i - 1] <= t && t <= k[i]) {
            span = i;
            break;
        }
    // The local knots of span [k[span-1], k[span]] are k[span-2 .. span+1]
    // and its coefficients the polygon points span-3 .. span-1.
    BCU_span_eval(out, t, k + span - 2, poly + 2 * (span - 3), 3, 2, n);
    if (block != nullptr) DS_free(block);
}
}  // namespace

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

void ISS__sgmnt_eval(double* out, const ISS_sgmnt* s, double t, int n, const double* knots, const double* polygon)
{
    // A simple segment is evaluated directly from its vertices, so knots and polygon are ignored
    // and may be null. Start and end alone give order 2, a straight line in (u, v); an interior
    // vertex becomes the middle control point and gives order 3. The curve generally does not pass
    // through that vertex.
    if (ISS__sgmnt_simple(s)) {
        double coefficients[6];
        int order = 0;
        coefficients[2 * order] = s->start->u;
        coefficients[2 * order + 1] = s->start->v;
        ++order;
        if (ISS__has_interior(s)) {
            coefficients[2 * order] = s->interior->u;
            coefficients[2 * order + 1] = s->interior->v;
            ++order;
        }
        coefficients[2 * order] = s->end->u;
        coefficients[2 * order + 1] = s->end->v;
        ++order;
        BGE_bezier_eval(out, t, coefficients, order, n, 2, nullptr);
        return;
    }
    eval_bspline(out, s, t, n, knots, polygon);
}

void ISS__reset_approx_buffers(int slot)
{
    // Blocks are forgotten here, not freed, unlike modes 0 and 1 of `ISS__approx_buffers`. A
    // thread number outside the table is ignored.
    if (slot < 0 || slot >= thread_slots) return;
    thread_buffers& b = buffers_of_slot[slot];
    b.knot_block = b.polygon_block[0] = b.polygon_block[1] = nullptr;
    b.knot_capacity = b.polygon_capacity = 0;
}

void ISS_reset_approx_buffers_of_thread() { ISS__reset_approx_buffers(PTH_self()); }

void ISS_reset_approx_cache(int thread) { ISS__reset_approx_buffers(thread); }

void ISS_init_threads()
{
    // Starts at slot 1, so slot 0 is left as it is. Workers numbered beyond the table fall out at
    // the range check of the reset.
    for (int k = 1; k <= PTH_worker_count; ++k) ISS__reset_approx_buffers(k);
}

int ISS__approx_buffers(ISS_approx_buffers* out, const ISS_sgmnt_pair* pair, int mode)
{
    // Modes 0 and 1 free the slot's blocks; mode 2 hands out room for the pair without filling it.
    // The result is 0 for an unusable slot, mode or pair. The pointers stay owned by the slot: the
    // next mode 2 call on this thread may hand out the same memory or replace the blocks, so a
    // caller must not keep them across calls.
    const int slot = PTH_self();
    if (slot < 0 || slot >= thread_slots) return 0;
    thread_buffers& b = buffers_of_slot[slot];
    if (mode == 0 || mode == 1) {
        free_blocks(b);
        return 1;
    }
    if (mode != 2 || pair == nullptr) return 0;
    const int d = ISS__sgmnt_vrtx_count(pair->sgmnt[0]);
    const int d2 = ISS__sgmnt_vrtx_count(pair->sgmnt[1]);
    // Both polygons get the size of the larger segment, while the knots are sized for the first
    // segment alone. With 40 and 20 vertices, the knot block needs 43 doubles and each polygon
    // block 80.
    const int points = d > d2 ? d : d2;
    const int c = 3 + d;
    if (c <= static_knots) {
        out->knots = b.knots;
    } else {
        // Blocks only grow, and the old contents are dropped rather than copied, since the caller
        // refills the buffers each time.
        if (b.knot_capacity < c) {
            if (b.knot_block != nullptr) DS_free(b.knot_block);
            b.knot_block = static_cast<double*>(DS_alloc(int(sizeof(double)) * c, 2, nullptr));
            b.knot_capacity = c;
        }
        out->knots = b.knot_block;
    }
    for (int k = 0; k < 2; ++k) {
        if (points <= static_points) {
            out->polygon[k] = b.polygon[k];
            continue;
        }
        // The first pass replaces both blocks and records the new capacity, so the second pass
        // finds enough room and must not allocate again.
        if (b.polygon_capacity < points) {
            for (double*& block : b.polygon_block) {
                if (block != nullptr) DS_free(block);
                block = static_cast<double*>(DS_alloc(int(sizeof(double)) * 2 * points, 2, nullptr));
            }
            b.polygon_capacity = points;
        }
        out->polygon[k] = b.polygon_block[k];
    }
    return 1;
}

bool ISS__sgmnt_pair_spline_data(ISS_approx_buffers* out, const ISS_sgmnt_pair* pair)
{
    // The knots come from the first segment only; `ISS__sgmnt_pair_tangent_spaces` withholds them
    // from a second segment whose vertex count differs.
    if (ISS__approx_buffers(out, pair, 2) == 0) return false;
    const int knots = ISS__sgmnt_knots(out->knots, pair->sgmnt[0]);
    const int p1 = ISS__sgmnt_polygon(out->polygon[0], pair->sgmnt[0]);
    const int p2 = ISS__sgmnt_polygon(out->polygon[1], pair->sgmnt[1]);
    return knots > 1 && p1 > 1 && p2 > 1;
}

// ---------------------------------------------------------------------------
// Tangent spaces
// ---------------------------------------------------------------------------

bool ISS__outside_parm_box(double u, double v, const CNS_sp_surface_info* info)
{
    // A periodic parameter is never outside. Otherwise a bound counts only if it is known and not
    // open, and x may pass it by the angular resolution, so that rounding at a box edge does not
    // reject a point.
    const double a = RES_angular();
    auto outside = [a](double x, bool periodic, interval range, bool low_open, bool high_open) {
        if (periodic) return false;
        if (range.high != NULL_DOUBLE && x > range.high + a && !high_open) return true;
        if (range.low != NULL_DOUBLE && x < range.low - a && !low_open) return true;
        return false;
    };
    return outside(u, info->u_periodic, info->uv_box.u, info->u_low_open, info->u_high_open) ||
           outside(v, info->v_periodic, info->uv_box.v, info->v_low_open, info->v_high_open);
}

int ISS__tangent_space(ISS_tangent_space* out, const ISS_sgmnt* s, double t, const CNS_sp_surface_info* info,
                       const double* knots, const double* polygon)
{
    // Returns 0 when a point was found, 1 when (u, v) lies outside the surface's box and 2 when
    // evaluation failed. Everything is nulled first, so a caller can tell missing data from
    // computed data even when the status is 0.
    out->point = out->tangent = out->normal = null_vector;
    double e[4];
    ISS__sgmnt_eval(e, s, t, 1, knots, polygon);
    if (ISS__outside_parm_box(e[0], e[1], info)) return 1;
    svec at{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int r = QSU_svec_at_parms(&at, d, 1, 1, e[0], e[1], info->surface, false, false);
    // A result of 2 is still usable if the point itself came back complete.
    if (r == 0 || (r == 2 && ISS__vector_complete(d[0]))) {
        out->point = d[0];
        // Chain rule: `e` holds u, v, u', v', so the curve's 3-space derivative is Su u' + Sv v'.
        // It is not normalised.
        out->tangent = d[1] * e[2] + d[2] * e[3];
        out->normal = unit_normal(d[1], d[2]);
        return 0;
    }
    if (r == 2) {
        ERR_report(module_name, file_label, "ISS__tangent_space", ERR_mild_internal, 0,
                   "Failure to evaluate: out of range");
        return 2;
    }
    // Only the position is taken here; tangent and normal stay null with status 0, so callers must
    // check them before use.
    if (r == 3) {
        out->point = ISS__vector_complete(d[0]) ? d[0] : at.pvec;
        return 0;
    }
    ERR_report(module_name, file_label, "ISS__tangent_space", ERR_warning, 0, "Failed to get point on surface for test");
    return 2;
}

int ISS__sgmnt_pair_tangent_spaces(ISS_tangent_space out[2], const ISS_sgmnt_pair* pair, double t,
                                   const ISS_surface_infos& info, const ISS_approx_control* c,
                                   const ISS_approx_buffers* buffers)
{
    for (int k = 0; k < 2; ++k) out[k].point = out[k].tangent = out[k].normal = null_vector;
    // Buffers hold segment 1's knots; segment 2 with several interior
    // vertices has its own knot count only when the counts agree, so its
    // knots are rebuilt from the polygon when they differ.
    auto knots_of = [&](int k) -> const double* {
        if (buffers == nullptr) return nullptr;
        if (ISS__sgmnt_vrtx_count(pair->sgmnt[k]) != ISS__sgmnt_vrtx_count(pair->sgmnt[0])) return nullptr;
        return buffers->knots;
    };
    auto polygon_of = [&](int k) -> const double* {
        // The polygon is withheld along with the knots, because `eval_bspline` needs a matching
        // pair.
        return buffers == nullptr || knots_of(k) == nullptr ? nullptr : buffers->polygon[k];
    };
    const int s1 = ISS__tangent_space(&out[0], pair->sgmnt[0], t, &info[0], knots_of(0), polygon_of(0));
    int s2 = 0;
    if (c->match_closest) {
        // Matching needs a point on the first surface to project, so a failure there ends the work
        // with the second record still null.
        if (s1 != 0) return s1;
        // The second curve is evaluated at the parameter closest to the first curve's point, with
        // t only as the starting guess. This compares the curves by distance even when their
        // parametrisations drift apart.
        const double x =
            ISS__stationary_parm_on_sgmnt(pair->sgmnt[1], out[0].point, t, &info[1], knots_of(1), polygon_of(1));
        if (x == NULL_DOUBLE) s2 = 2;
        else s2 = ISS__tangent_space(&out[1], pair->sgmnt[1], x, &info[1], knots_of(1), polygon_of(1));
    } else {
        s2 = ISS__tangent_space(&out[1], pair->sgmnt[1], t, &info[1], knots_of(1), polygon_of(1));
    }
    // The worse of the two statuses is reported, so 0 means that both points were found.
    return s1 > s2 ? s1 : s2;
}

// ---------------------------------------------------------------------------
// Closest parameter on a segment
// ---------------------------------------------------------------------------

namespace {
struct closest_data {
    const ISS_sgmnt* s;
    vector x;
    // Weight on the squared distance, making it relative to the segment's chord.
    double w;
    const CNS_sp_surface_info* info;
    const double* knots;
    const double* polygon;
};

void closest_point_fn(double* values, int* status, int order, double t, void* data)
{
    // Objective for the minimiser: the weighted squared distance from the curve point at t to x,
    // with derivatives up to `order`. The status tells how many derivatives were really delivered,
    // or -1 when there is no point.
    const auto* d = static_cast<const closest_data*>(data);
    double e[6];
    ISS__sgmnt_eval(e, d->s, t, 2, d->knots, d->polygon);
    svec at{};
    vector s[6];
    for (vector& v : s) v = null_vector;
    const int r = QSU_svec_at_parms(&at, s, 2, 2, e[0], e[1], d->info->surface, true, false);
    if (!(r == 0 || r == 3 || (r == 2 && ISS__vector_complete(s[0])))) {
        *status = -1;
        return;
    }
    const vector p = ISS__vector_complete(s[0]) ? s[0] : at.pvec;
    if (!ISS__vector_complete(p)) {
        *status = -1;
        return;
    }
    const vector g = p - d->x;
    values[0] = d->w * dot(g, g);
    *status = 0;
    // The value alone is given when r is 3, as the surface derivatives are not relied on in that
    // case.
    if (order < 1 || r == 3) return;
    // The second-order layout runs S, Su, Suu, Sv, Suv, Svv, so Sv is at index 3 here but at index
    // 2 in `ISS__tangent_space`.
    const vector su = s[1], suu = s[2], sv = s[3], suv = s[4], svv = s[5];
    const double du = e[2], dv = e[3], ddu = e[4], ddv = e[5];
    const vector p1 = su * du + sv * dv;
    values[1] = 2.0 * d->w * dot(g, p1);
    *status = 1;
    if (order < 2) return;
    // Second derivative of S(u(t), v(t)). The Su and Sv terms carry the bending of the segment in
    // parameter space and vanish for a straight one.
    const vector p2 = suu * (du * du) + suv * (2.0 * du * dv) + svv * (dv * dv) + su * ddu + sv * ddv;
    values[2] = 2.0 * d->w * (dot(p1, p1) + dot(g, p2));
    *status = 2;
}
}  // namespace

double ISS__stationary_parm_on_sgmnt(const ISS_sgmnt* s, vector x, double t0, const CNS_sp_surface_info* info,
                                     const double* knots, const double* polygon)
{
    const double linear = RES_linear();
    double w = 1.0;
    if (ISS__vector_complete(s->start->point) && ISS__vector_complete(s->end->point)) {
        const vector d = MAT_snap_small_components(s->end->point - s->start->point);
        const double c = std::sqrt(dot(d, d));
        // Dividing by the squared chord makes the objective dimensionless: with a chord of 10, a
        // distance of 0.1 gives 0.01 * 0.01 = 0.0001. For a closed or tiny segment the linear
        // resolution stands in for the chord and avoids a division by zero.
        w = c > linear ? 1.0 / (c * c) : 1.0 / (linear * linear);
    }
    closest_data data{s, x, w, info, knots, polygon};
    // The search is confined to the segment, so the starting guess is clamped to 0 to 1 first.
    const double start = t0 < 0.0 ? 0.0 : t0 > 1.0 ? 1.0 : t0;
    double bracket[6];
    const int b = SOL_find_bracket(bracket, start, 0.0, 1.0, closest_point_fn, &data);
    switch (b) {
    case 0: {
        double minimum = NULL_DOUBLE, at = NULL_DOUBLE;
        const int m = ISS_minimise_in_bracket(&minimum, &at, bracket, closest_point_fn, &data, 1.6e-14);
        switch (m) {
        case 0:
        case 1:
        case 2: return at;
        case 3:
            ERR_report(module_name, file_label, "ISS__stationary_parm_on_sgmnt", ERR_warning, 0,
                       "SOL produced insufficiently accurate solution.");
            return at;
        case 4:
            ERR_report(module_name, file_label, "ISS__stationary_parm_on_sgmnt", ERR_warning, 0,
                       "SOL failed to find local minimum");
            return NULL_DOUBLE;
        default:
            ERR_report(module_name, file_label, "ISS__stationary_parm_on_sgmnt", ERR_mild_internal, 0,
                       "Unexpected status returned from SOL");
            return NULL_DOUBLE;
        }
    }
    case 1:
    // No minimisation follows here; the bracket's middle entry is taken as the answer.
    case 2: return bracket[1];
    case 3: return start;
    case 4:
        ERR_report(module_name, file_label, "ISS__stationary_parm_on_sgmnt", ERR_warning, 0,
                   "Failed to bracket minimum.");
        return NULL_DOUBLE;
    default:
        ERR_report(module_name, file_label, "ISS__stationary_parm_on_sgmnt", ERR_mild_internal, 0,
                   "Unexpected status returned from SOL.");
        return NULL_DOUBLE;
    }
}

// ---------------------------------------------------------------------------
// 2-D vectors
// ---------------------------------------------------------------------------

double ISS__angle_2d(ISS_v2 a, ISS_v2 b)
{
    // The angle is signed, from a to b: (1, 0) to (0, 1) gives +pi/2. Aligned vectors are settled
    // by the dot product alone, giving exactly 0 or pi rather than -pi from a tiny negative cross
    // product. A zero vector gives 0.
    a = snapped(a);
    b = snapped(b);
    const double x = cross_2d(a, b), d = dot_2d(a, b);
    if (std::fabs(x) < 1e-18) return d >= 0.0 ? 0.0 : std::numbers::pi;
    return std::atan2(x, d);
}

ISS_v2 ISS__unit_2d(ISS_v2 a)
{
    const double l = length_2d(a);
    // A zero vector is returned unchanged, which avoids the division.
    return l > 0.0 ? ISS_v2{a.u / l, a.v / l} : a;
}

ISS_v2 ISS__mirror_about_chord(ISS_v2 t, ISS_v2 c)
{
    // Keeps the component along the chord and negates the one across it: t = (1, 1) about c = (2,
    // 0) gives (1, -1). The length of t is kept, but a zero chord gives a zero result.
    const ISS_v2 ch = ISS__unit_2d(c);
    const ISS_v2 n{-ch.v, ch.u};
    const double a = dot_2d(t, ch), b = dot_2d(t, n);
    return {a * ch.u - b * n.u, a * ch.v - b * n.v};
}

bool ISS__parallel_2d(ISS_v2 a, ISS_v2 b)
{
    const double x = cross_2d(snapped(a), snapped(b));
    // Squaring avoids roots and ignores the sense, so opposite vectors count as parallel, as does
    // a zero vector with anything.
    return x * x <= dot_2d(a, a) * dot_2d(b, b) * RES_angular_squared();
}

bool ISS__parallel_scaled(ISS_v2 a, ISS_v2 b)
{
    const double linear = RES_linear();
    const double la = length_2d(a), lb = length_2d(b);
    // Two negligible vectors count as parallel, but one negligible vector against a real one does
    // not.
    if (la <= linear && lb <= linear) return true;
    if (la <= linear || lb <= linear) return false;
    // The shorter vector is stretched to the longer one's length so that its small components are
    // not lost to the snapping in `ISS__parallel_2d`.
    if (la < lb) a = {a.u * lb / la, a.v * lb / la};
    else b = {b.u * la / lb, b.v * la / lb};
    return ISS__parallel_2d(a, b);
}

bool ISS__parallel_within(ISS_v2 a, ISS_v2 b, double s2)
{
    // `s2` is the squared sine of the allowed angle. For (1, 0) and (1, 0.1) with s2 = 0.01, 0.01
    // <= 0.0101 holds and they pass.
    const double x = cross_2d(a, b);
    return std::fabs(x) < 1e-18 || x * x <= s2 * dot_2d(a, a) * dot_2d(b, b);
}

int ISS__parallel_sense(ISS_v2 a, ISS_v2 b, double s2)
{
    if (!ISS__parallel_within(a, b, s2)) return 0;
    // Gives 1 for the same sense, -1 for opposite and 0 for not parallel. A zero vector passes the
    // parallel test and gives -1.
    return dot_2d(a, b) > 0.0 ? 1 : -1;
}

bool ISS__parms_coincide(ISS_v2 p, ISS_v2 q, double width_u, double width_v)
{
    const double a = RES_angular();
    // An unknown width is replaced by 1000, so the allowed difference becomes 1000 times the
    // angular resolution.
    if (width_u == NULL_DOUBLE) width_u = 1000.0;
    if (width_v == NULL_DOUBLE) width_v = 1000.0;
    return std::fabs(p.u - q.u) <= a * std::fabs(width_u) && std::fabs(p.v - q.v) <= a * std::fabs(width_v);
}

bool ISS__parms_within_tol(ISS_v2 p, ISS_v2 q, double u_scale, double v_scale, double limit)
{
    // Scaling by |Su| and |Sv| turns parameter steps into approximate 3-space lengths, treating
    // the two directions as perpendicular. Scaled steps of 0.003 and 0.004 give 0.005, which fails
    // a limit of 0.005 because the comparison is strict.
    const double du = (p.u - q.u) * u_scale, dv = (p.v - q.v) * v_scale;
    return std::sqrt(du * du + dv * dv) < limit;
}
