// REL_SPECIAL_BLEND: the pipe record of a blended edge on an intersection
// spine, and its foot-point steps. The record follows the nearest spine
// point (the foot point) of a moving point from one relaxation step to the
// next, locates it among the pieces of the spine's chart, and gives the
// point's signed distance from the pipe of the ball radius round the spine;
// beyond an open end the distance is taken from the circle in which the
// pipe ends.
//
// Invariants:
// - the record is a value in the caller's frame; nothing is taken from the
//   node store;
// - spine points are read only at indices the chart and LIMIT nodes hold
//   (their counts are checked against the nodes' lengths);
// - a foot point that cannot be evaluated or located fails its request; the
//   record stays usable.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/facet/fct.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* file_label = "REL_SPECIAL_BLEND";
// Caps the foot-point steps rel_1_step_distance spends on one request; a request not settled by
// the eleventh step fails.
constexpr int distance_steps = 11;
// With three halvings foot_step tries the scales 1, 0.5, 0.25 and 0.125; if all residues still
// grow at 0.125 the step fails.
constexpr int step_halvings = 3;

using region_t = rel_1_step_region_t;

double length(vector v) { return std::sqrt(dot(v, v)); }

constexpr double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The cast holds because rel_1_step_init stores a spine only after checking that its node type is
// INTERSECTION_nt.
INTERSECTION_s* spine_of(const rel_1_step_data* r) { return reinterpret_cast<INTERSECTION_s*>(r->spine); }

// The chart's hvec count, checked against the chart node.
int chart_points(const rel_1_step_data* r)
{
    const CHART_s* chart = spine_of(r)->chart;
    if (chart == nullptr) return 0;
    // A negative count becomes 0 and a count larger than the node's array is cut to the array's
    // length, so indices below the result can be read from the chart.
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

// Spine point i: chart hvec i, the start LIMIT's hvec for -1 and the end
// LIMIT's for n; null where the nodes hold none.
const hvec* spine_hvec(const rel_1_step_data* r, int i)
{
    const int n = chart_points(r);
    if (i >= 0 && i < n) return &GDS_hvecs(spine_of(r)->chart->hvec)[i];
    // With n = 5, indices 0 to 4 come from the chart, -1 from the start LIMIT and 5 from the end
    // LIMIT. Other indices give null, which callers have to test before use.
    const LIMIT_s* limit = i == -1 ? spine_of(r)->start : i == n ? spine_of(r)->end : nullptr;
    if (limit == nullptr || DS_variable_length(limit) < 1) return nullptr;
    return &GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0];
}

// Piece j runs from spine point j to spine point j + 1. With n = 5 the chart alone gives pieces 0
// to 3; a start terminator adds piece -1, from the start LIMIT to point 0, and an end terminator
// adds piece 4, from point 4 to the end LIMIT.
int first_piece(const rel_1_step_data* r) { return r->start_terminator ? -1 : 0; }
int last_piece(const rel_1_step_data* r) { return r->end_terminator ? chart_points(r) - 1 : chart_points(r) - 2; }

bool is_end_region(region_t region) { return region == region_t::before_start || region == region_t::beyond_end; }

// The foot point of a slot whose parametric data are set.
vector foot_of(const rel_1_step_data* r, const rel_1_step_slot* s)
{
    // With both surfaces implicit the spine point is itself the unknown of the step, so it is
    // returned unchanged.
    if (r->implicit_a && r->implicit_b) return s->spine_point;
    // rel_1_step_init swaps the surfaces when just the second is implicit, so a mixed pair has its
    // implicit surface as a and its parametric one as b. The foot point then lies on b, and its
    // distance from a is a residue to be driven to zero.
    if (r->implicit_a) return s->derivs_b[0];
    return 0.5 * (s->derivs_a[0] + s->derivs_b[0]);
}

// The spine surfaces' data at the slot's parameters or spine point.
bool evaluate_surfaces(const rel_1_step_data* r, rel_1_step_slot* s)
{
    if (!r->implicit_a && !REL__blend_svec_at_parms(s->derivs_a, r->surface_a, s->uv_a, 2)) return false;
    if (!r->implicit_b && !REL__blend_svec_at_parms(s->derivs_b, r->surface_b, s->uv_b, 2)) return false;
    s->spine_point = foot_of(r, s);
    char exact = 0;
    if (r->implicit_a) {
        if (QSU_distance(&exact, &s->distance_a, &s->gradient_a, s->hessian_a, r->surface_a, s->spine_point, 2,
                         NULL_DOUBLE) != 2)
            return false;
        s->status_a = static_cast<unsigned char>(exact);
    }
    if (r->implicit_b) {
        if (QSU_distance(&exact, &s->distance_b, &s->gradient_b, s->hessian_b, r->surface_b, s->spine_point, 2,
                         NULL_DOUBLE) != 2)
            return false;
        s->status_b = static_cast<unsigned char>(exact);
    }
    return true;
}

// source and result are indices into slots, so the two roles can be exchanged without copying the
// slot data.
rel_1_step_slot* slot_of(rel_1_step_data* r, bool use_source) { return &r->slots[use_source ? r->source : r->result]; }

// Evaluates a slot: surface data, location and, beyond an end, the end's
// data.
bool evaluate_slot(rel_1_step_data* r, bool use_source)
{
    rel_1_step_slot* s = slot_of(r, use_source);
    // The flag is lowered first and raised only after every stage has succeeded, so a slot left
    // half filled by a failure is evaluated again before foot_step uses it as a source.
    s->evaluated = false;
    if (!evaluate_surfaces(r, s)) return false;
    if (!rel_1_step_locate(use_source, r)) return false;
    // Past an end rel_1_step_end_data replaces the slot's parameters, spine point and surface data
    // with those of the end, which pins the foot point there. The location must be known first, as
    // it selects the end.
    if (is_end_region(s->region) && !rel_1_step_end_data(use_source, r)) return false;
    s->evaluated = true;
    return true;
}

void clear_slot(rel_1_step_slot* s)
{
    // Zero bytes cover the numeric data; the fields whose unset state is a null value rather than
    // zero are then set one by one.
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->evaluated = false;
    s->piece = s->hint = NULL_INT;
    s->region = region_t::unlocated;
    s->spine_point = null_vector;
    s->uv_a[0] = s->uv_a[1] = s->uv_b[0] = s->uv_b[1] = NULL_DOUBLE;
}

// The geometry of piece j against the foot point x: unit direction, length
// and x's position along it.
struct piece_geometry {
    double length;
    // Signed: negative when x lies before the piece's first point, greater than length when it
    // lies past the second.
    double along;
};

bool piece_at(const rel_1_step_data* r, int j, vector x, bool plain, piece_geometry* g)
{
    const hvec* a = spine_hvec(r, j);
    const hvec* b = spine_hvec(r, j + 1);
    if (a == nullptr || b == nullptr) return false;
    const vector e = b->pvec - a->pvec;
    g->length = length(e);
    vector d{0, 0, 0};
    // A piece without a usable direction keeps d at zero, so along comes out as 0. With plain set
    // this applies to a zero length alone; otherwise it also applies to lengths up to a thousandth
    // of RES_linear, whose direction would be mostly rounding.
    if (plain ? g->length > 0.0 : 1000.0 * g->length > RES_linear()) d = (1.0 / g->length) * e;
    g->along = dot(x - a->pvec, d);
    return true;
}

region_t region_of_piece(const rel_1_step_data* r, int piece)
{
    if (piece == -1 && r->start_terminator) return region_t::start_piece;
    if (piece == chart_points(r) - 1 && r->end_terminator) return region_t::end_piece;
    return region_t::interior_piece;
}

// The residues of each foot-point step and its correction.
enum class step_kind { impl_impl, impl_parm, parm_parm };

// The counts match the unknowns: a point in space is held by three residues, one (u, v) pair by
// two, and two pairs by four.
int residue_count(step_kind kind) { return kind == step_kind::impl_impl ? 3 : kind == step_kind::impl_parm ? 2 : 4; }

void residues(const rel_1_step_data* r, const rel_1_step_slot* s, step_kind kind, double* F)
{
    const vector P = r->point;
    switch (kind) {
    case step_kind::impl_impl:
        F[0] = s->distance_a;
        F[1] = s->distance_b;
        // The cross product of the gradients runs along the spine, so this residue vanishes when
        // the moving point lies in the plane through the spine point normal to the spine. For
        // gradients (1,0,0) and (0,1,0) and an offset P - spine_point of (3,0,0.2) it is 0.2. The
        // other kinds use the same condition with surface normals in place of gradients.
        F[2] = dot(P - s->spine_point, cross(s->gradient_a, s->gradient_b));
        break;
    case step_kind::impl_parm: {
        const vector N = REL__blend_normal(s->derivs_b);
        F[0] = s->distance_a;
        // Here the offset runs from P to the foot point, opposite to the other two kinds.
        // correction_of forms its w with the same sign, and the two must stay in step.
        F[1] = dot(s->derivs_b[0] - P, cross(N, s->gradient_a));
        break;
    }
    case step_kind::parm_parm: {
        const vector gap = s->derivs_a[0] - s->derivs_b[0];
        const vector Na = REL__blend_normal(s->derivs_a);
        const vector Nb = REL__blend_normal(s->derivs_b);
        // The three components of the gap ask both parameter pairs to give the same point in
        // space; the fourth residue places that common point opposite P.
        F[0] = gap.x, F[1] = gap.y, F[2] = gap.z;
        F[3] = dot(P - s->spine_point, cross(Na, Nb));
        break;
    }
    }
}

// Minus the Newton step of the kind's system at the slot; false when the
// system is singular.
bool correction_of(const rel_1_step_data* r, const rel_1_step_slot* s, step_kind kind, const double* F, double* c)
{
    const vector P = r->point;
    switch (kind) {
    case step_kind::impl_impl: {
        const vector w = P - s->spine_point;
        const vector ga = s->gradient_a, gb = s->gradient_b;
        // The rows are the derivatives of the three residues with respect to the spine point. In
        // the third, -cross(ga, gb) comes from moving the foot point and the hessian terms from
        // the gradients turning as it moves; moving each hessian to the front of its product
        // relies on it being symmetric.
        const vector rows[3] = {ga, gb, -cross(ga, gb) + MAT_matrix_times_vector(s->hessian_a, cross(gb, w)) +
                                            MAT_matrix_times_vector(s->hessian_b, cross(w, ga))};
        vector correction{};
        // REL__cramer_correction already returns the negated solution, so no sign change follows
        // here, unlike in the two parametric kinds.
        if (!REL__cramer_correction(&correction, rows, F)) return false;
        c[0] = correction.x, c[1] = correction.y, c[2] = correction.z;
        return true;
    }
    case step_kind::impl_parm: {
        const vector* S = s->derivs_b;
        const vector ga = s->gradient_a;
        const vector N = REL__blend_normal(S);
        const vector w = S[0] - P;
        const vector T = cross(N, ga);
        // Stored by rows: first the change of the distance from a with u and v, then the change of
        // the perpendicularity residue. The latter has a part from the foot point moving, a part
        // from b's normal turning and a part from a's gradient turning.
        const double J[4] = {
            dot(ga, S[1]), dot(ga, S[2]),
            dot(S[1], T) + dot(w, cross(REL__blend_normal_rate(S, 1, 0), ga) +
                                 cross(N, MAT_matrix_times_vector(s->hessian_a, S[1]))),
            dot(S[2], T) + dot(w, cross(REL__blend_normal_rate(S, 0, 1), ga) +
                                 cross(N, MAT_matrix_times_vector(s->hessian_a, S[2])))};
        double x[2];
        if (!MAT_solve_linear_system(x, J, F, 2, 1)) return false;
        // MAT_solve_linear_system gives x with J x = F; the Newton correction is its negative.
        c[0] = -x[0], c[1] = -x[1];
        return true;
    }
    case step_kind::parm_parm: {
        const vector* A = s->derivs_a;
        const vector* B = s->derivs_b;
        const vector Na = REL__blend_normal(A);
        const vector Nb = REL__blend_normal(B);
        const vector w = P - s->spine_point;
        const vector T = cross(Na, Nb);
        // Columns follow the unknowns u and v of a, then u and v of b. b's columns are negative in
        // the first three rows because the gap is a minus b, and the factor 0.5 in the last row
        // comes from the mid-point moving by half of either surface's movement.
        const double J[16] = {
            A[1].x, A[2].x, -B[1].x, -B[2].x,
            A[1].y, A[2].y, -B[1].y, -B[2].y,
            A[1].z, A[2].z, -B[1].z, -B[2].z,
            -0.5 * dot(A[1], T) + dot(w, cross(REL__blend_normal_rate(A, 1, 0), Nb)),
            -0.5 * dot(A[2], T) + dot(w, cross(REL__blend_normal_rate(A, 0, 1), Nb)),
            -0.5 * dot(B[1], T) + dot(w, cross(Na, REL__blend_normal_rate(B, 1, 0))),
            -0.5 * dot(B[2], T) + dot(w, cross(Na, REL__blend_normal_rate(B, 0, 1)))};
        double x[4];
        if (!MAT_solve_linear_system(x, J, F, 4, 1)) return false;
        for (int i = 0; i < 4; ++i) c[i] = -x[i];
        return true;
    }
    }
    return false;
}

// The result slot: the source moved by `scale` times the correction, not
// yet located.
void place_result(rel_1_step_data* r, step_kind kind, const double* c, double scale)
{
    const rel_1_step_slot& source = r->slots[r->source];
    rel_1_step_slot& out = r->slots[r->result];
    // The new position is taken from the source each time, so a halved retry replaces the earlier
    // trial instead of adding to it. Clearing also removes data of the previous trial, and the
    // source's piece is passed on as hint because the foot point usually stays near it.
    clear_slot(&out);
    out.hint = source.piece;
    switch (kind) {
    case step_kind::impl_impl: out.spine_point = source.spine_point + scale * vector{c[0], c[1], c[2]}; break;
    case step_kind::impl_parm:
        out.uv_b[0] = source.uv_b[0] + scale * c[0];
        out.uv_b[1] = source.uv_b[1] + scale * c[1];
        break;
    case step_kind::parm_parm:
        out.uv_a[0] = source.uv_a[0] + scale * c[0];
        out.uv_a[1] = source.uv_a[1] + scale * c[1];
        out.uv_b[0] = source.uv_b[0] + scale * c[2];
        out.uv_b[1] = source.uv_b[1] + scale * c[3];
        break;
    }
}

// One damped Newton step of the foot point, common to the three kinds.
int foot_step(rel_1_step_data* r, step_kind kind)
{
    // After rel_1_step_advance the source is normally evaluated already; this evaluates the
    // starting estimate, or a slot whose evaluation failed.
    if (!r->slots[r->source].evaluated && !evaluate_slot(r, true)) return 2;
    const int m = residue_count(kind);
    double F[4] = {};
    residues(r, &r->slots[r->source], kind, F);
    bool exact = true;
    for (int i = 0; i < m; ++i) exact = exact && std::fabs(F[i]) <= RES_relative;
    if (exact) {
        // Callers read the answer from the result slot, so the exact foot point has to be copied
        // there even though nothing moved.
        r->slots[r->result] = r->slots[r->source];
        return 1;
    }
    double c[4] = {};
    if (!correction_of(r, &r->slots[r->source], kind, F, c)) return 2;

    double scale = 1.0;
    for (int halvings = 0;; ++halvings) {
        place_result(r, kind, c, scale);
        if (!evaluate_slot(r, false)) return 2;
        const region_t from = r->slots[r->source].region, to = r->slots[r->result].region;
        // Both slots now hold the same end's data, so their residues would agree and say nothing
        // about progress. rel_1_step_take_step decides whether the end is the answer.
        if (from == to && is_end_region(from)) return 0;
        double G[4] = {};
        residues(r, &r->slots[r->result], kind, G);
        bool worse = true;
        // A trial is rejected only if every residue has grown; a single one that shrinks or stays
        // equal is enough to accept it. Going from (0.1, 0.2, 0.3) to (0.5, 0.4, 0.3) is accepted,
        // going to (0.5, 0.4, 0.31) is halved.
        for (int i = 0; i < m; ++i) worse = worse && std::fabs(G[i]) > std::fabs(F[i]);
        if (!worse) break;
        if (halvings == step_halvings) return 2;
        scale *= 0.5;
    }

    if (kind == step_kind::impl_parm) {
        const rel_1_step_slot& s = r->slots[r->result];
        const vector offset = s.spine_point - r->point;
        // A shorter offset has no dependable direction, so oblique is left as the caller set it.
        if (length(offset) > RES_linear()) {
            const vector e = (1.0 / length(offset)) * offset;
            const vector T = cross(REL__blend_normal(s.derivs_b), s.gradient_a);
            // At a true foot point the offset is perpendicular to T and the product is 0. A
            // product above 0.4 marks a foot point still well off to one side, and
            // rel_1_step_distance then takes another step even if convergence was not asked for.
            r->oblique = std::fabs(dot(e, T)) > 0.4;
        }
    }
    return 0;
}

void warn(const char* routine, const char* text)
{
    ERR_report("REL", file_label, routine, ERR_warning, 0, text);
}

}  // namespace

bool REL__blend_svec_at_parms(vector derivs[6], node* surface, const double uv[2], int order)
{
    vector d[6] = {null_vector, null_vector, null_vector, null_vector, null_vector, null_vector};
    svec point{};
    const int status = QSU_svec_at_parms(&point, d, order, order, uv[0], uv[1], surface, true, false);
    // Status 2 is accepted as long as a point was delivered; the check on the first derivatives at
    // the end still applies to it.
    if (!(status == 0 || (status == 2 && !vector_is_null(d[0])))) return false;
    // Triangular order: S, Su, (Suu), Sv, (Suv), (Svv).
    if (order >= 2) {
        // Puts the derivatives in the order used throughout: S, Su, Sv, Suu, Suv, Svv. So index 2
        // is Sv, not the second derivative found there in d.
        derivs[0] = d[0], derivs[1] = d[1], derivs[2] = d[3], derivs[3] = d[2], derivs[4] = d[4], derivs[5] = d[5];
    } else {
        // To first order the triangular order is already S, Su, Sv, so no rearrangement is needed.
        derivs[0] = d[0], derivs[1] = d[1], derivs[2] = d[2];
        derivs[3] = derivs[4] = derivs[5] = null_vector;
    }
    // REL__blend_normal and REL__blend_normal_rate divide by the lengths of Su and Sv, so a point
    // where either is short is refused here.
    return !REL__short_vector(derivs[1]) && !REL__short_vector(derivs[2]);
}

vector REL__blend_normal(const vector derivs[6])
{
    // This is not a unit vector: its length is the sine of the angle between Su and Sv, for
    // instance 0.5 where they meet at 30 degrees, and it does not depend on how fast the surface
    // is parametrised.
    return (1.0 / (length(derivs[1]) * length(derivs[2]))) * cross(derivs[1], derivs[2]);
}

vector REL__blend_normal_rate(const vector derivs[6], double du, double dv)
{
    const vector* s = derivs;
    // The product rule applied to Su x Sv: its u rate is Suu x Sv + Su x Suv and its v rate Suv x
    // Sv + Su x Svv. The divisor is the one REL__blend_normal uses, held constant.
    const vector rate = du * (cross(s[3], s[2]) + cross(s[1], s[4])) + dv * (cross(s[4], s[2]) + cross(s[1], s[5]));
    return (1.0 / (length(s[1]) * length(s[2]))) * rate;
}

bool REL__cramer_correction(vector* correction, const vector rows[3], const double rhs[3])
{
    const vector c12 = cross(rows[1], rows[2]), c20 = cross(rows[2], rows[0]), c01 = cross(rows[0], rows[1]);
    const double D = dot(rows[0], c12);
    // Cramer's rule written with cross products: n / D solves the system whose rows are dotted
    // with the unknown. For unit rows and rhs (1, 2, 3), D is 1, n is (1, 2, 3) and the correction
    // is (-1, -2, -3).
    const vector n = rhs[0] * c12 + rhs[1] * c20 + rhs[2] * c01;
    double m = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    if (m < RES_large / 3.0) m = length(n);
    // Fails when numerator and determinant are both negligible, or when the solution would reach
    // RES_ten_size in length. The comparison is negated so that a D of zero, or a NaN, also fails
    // and the division below is not reached.
    if ((m <= RES_relative && std::fabs(D) <= RES_relative) || !(m < std::fabs(D) * RES_ten_size())) return false;
    *correction = -(1.0 / D) * n;
    return true;
}

// Fails for a curve that is not an intersection, cannot be classified, or has fewer than two chart
// points or a missing end point. Surface data are not evaluated here: the first foot_step does
// that, starting from the source slot filled below.
bool rel_1_step_init(rel_1_step_data* record, const REL_cu_est_s* estimate, double radius)
{
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    node* spine = estimate->curve;
    if (spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return false;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(spine);
    record->spine = spine;
    record->surface_a = reinterpret_cast<node*>(curve->surface[0]);
    record->surface_b = reinterpret_cast<node*>(curve->surface[1]);
    record->swapped = false;

    // A LIMIT of another type still bounds an open spine, but adds no piece beyond the chart.
    const auto terminator = [](const LIMIT_s* limit) { return limit != nullptr && limit->type == 'T'; };
    switch (QCU_classify_curve(spine)) {
    // bounded and both terminator flags stay false from the memset, which lets rel_1_step_locate
    // wrap round the spine.
    case QCU_periodic: break;
    case QCU_open:
        record->bounded = true;
        record->start_terminator = terminator(curve->start);
        record->end_terminator = terminator(curve->end);
        break;
    // A closed spine counts as having terminators at both ends whatever its LIMIT types say, so
    // the LIMIT points must exist and foot points on its end pieces are refused by
    // rel_1_step_take_step.
    case QCU_closed: record->bounded = record->start_terminator = record->end_terminator = true; break;
    case QCU_unrecognised:
        ERR_report("REL", file_label, "rel_1_step_init", ERR_severe, 0, "Classify curve failed");
        return false;
    default:
        // An unknown class leaves the spine unbounded.
        ERR_report("REL", file_label, "rel_1_step_init", ERR_warning, 0, "Unrecognised enum from QCU_classify_curve");
        break;
    }

    record->radius = radius;
    record->implicit_a = REL_surface_is_implicit(record->surface_a);
    record->implicit_b = REL_surface_is_implicit(record->surface_b);
    record->source = 0;
    record->result = 1;
    record->point = estimate->relax_pvec;
    record->oblique = false;

    const int n = chart_points(record);
    // Two points guarantee at least one piece, so first_piece does not exceed last_piece and the
    // clamp of the hint below has a valid range.
    if (n < 2) return false;
    const hvec* first = spine_hvec(record, record->start_terminator ? -1 : 0);
    const hvec* last = spine_hvec(record, record->end_terminator ? n : n - 1);
    if (first == nullptr || last == nullptr) return false;
    hvec none{};
    none.pvec = none.tangent = null_vector;
    none.u[0] = none.u[1] = none.v[0] = none.v[1] = none.t = NULL_DOUBLE;
    // The pipe ends in a circle at these points. An unbounded spine gets null ones, which
    // rel_1_step_pipe_distance refuses.
    record->start_hvec = record->bounded ? *first : none;
    record->end_hvec = record->bounded ? *last : none;

    for (rel_1_step_slot* s : {&record->slots[0], &record->slots[1], &record->start_slot, &record->end_slot})
        clear_slot(s);
    rel_1_step_slot& source = record->slots[0];
    int hint = estimate->chart_index;
    if (hint == REL_no_chart_index && estimate->parm != NULL_DOUBLE) {
        double offset = 0.0;
        hint = QCU_chart_parameter_to_index(&offset, estimate->parm, curve->chart);
        // A negative offset puts the parameter before the chart point returned, hence in the piece
        // that ends there: index 3 with a negative offset gives piece 2, from point 2 to point 3.
        if (offset < 0.0) --hint;
    }
    if (record->bounded && hint == (record->end_terminator ? n : n - 1)) --hint;
    // A hint outside the usable pieces is pulled into them.
    source.hint = std::clamp(hint, first_piece(record), last_piece(record));
    // These pieces tell rel_1_step_end_data which point to read: the first point of the start
    // piece and the second point of the end piece.
    record->start_slot.piece = first_piece(record);
    record->end_slot.piece = last_piece(record);

    // Piece -1 begins at the start LIMIT; chart point 0, its other end, supplies the starting
    // values instead.
    const hvec* near = spine_hvec(record, std::max(source.hint, 0));
    const double* parms = estimate->underlying_parms;
    const auto pick = [&](double* uv, int surface) {
        // Each parameter falls back separately, so an estimate that knows u but not v keeps its u
        // and takes v from the nearby spine point.
        uv[0] = parms[2 * surface] != NULL_DOUBLE ? parms[2 * surface] : near->u[surface];
        uv[1] = parms[2 * surface + 1] != NULL_DOUBLE ? parms[2 * surface + 1] : near->v[surface];
    };
    if (record->implicit_a && record->implicit_b) {
        source.spine_point = !vector_is_null(estimate->estimate_pvec) ? estimate->estimate_pvec : near->pvec;
    } else if (record->implicit_a) {
        pick(source.uv_b, 1);
    } else if (record->implicit_b) {
        // Placing the implicit surface first leaves three kinds of step instead of four. The
        // estimate and the spine points keep the original order, which is why b's parameters are
        // picked at index 0 here and why swapped is recorded for rel_1_step_end_data.
        std::swap(record->surface_a, record->surface_b);
        std::swap(record->implicit_a, record->implicit_b);
        record->swapped = true;
        pick(source.uv_b, 0);
    } else {
        pick(source.uv_a, 0);
        pick(source.uv_b, 1);
    }
    return true;
}

void rel_1_step_advance(rel_1_step_data* record)
{
    // The last result becomes the new source with its evaluation intact, so its surface data are
    // not computed twice; the old source is given up for the next trial.
    std::swap(record->source, record->result);
    record->slots[record->result].evaluated = false;
}

// The slots stay valid: surface data and location depend on the foot point alone, and residues are
// formed afresh from the point at each step. A request for a nearby point therefore starts from
// the foot point of the previous one.
void rel_1_step_set_point(rel_1_step_data* record, vector point) { record->point = point; }

// Tests the hinted piece and, if x falls outside it, walks along the spine in the direction x
// lies. False means that there is no piece or a spine point is missing; a walk right round an
// unbounded spine returns true with the region unlocated.
bool rel_1_step_locate(bool use_source, rel_1_step_data* record)
{
    rel_1_step_slot* s = slot_of(record, use_source);
    const vector x = s->spine_point;
    const int n = chart_points(record);
    const int first = first_piece(record), last = last_piece(record);
    if (last < first) return false;
    const int k = s->hint == NULL_INT ? first : std::clamp(s->hint, first, last);

    piece_geometry g{};
    if (!piece_at(record, k, x, true, &g)) return false;
    // The hinted piece is accepted with a small tolerance at both ends, so rounding at a joint
    // does not start a search. A hinted piece of zero length has along 0 and is accepted too.
    if (-RES_relative < g.along && g.along < g.length + RES_relative) {
        s->piece = k;
        s->region = region_of_piece(record, k);
        return true;
    }
    // A piece found by a search is a terminator piece only at the end the
    // search runs towards: a joint reached from the other side belongs to
    // the interior.
    const auto settle = [&](int piece, bool forward) {
        s->piece = piece;
        if (forward)
            s->region = piece == n - 1 && record->end_terminator ? region_t::end_piece : region_t::interior_piece;
        else
            s->region = piece == -1 && record->start_terminator ? region_t::start_piece : region_t::interior_piece;
        return true;
    };
    if (g.along >= 0.0) {
        // Forward; a periodic spine wraps past its last piece.
        const int wrap_at = record->end_terminator ? n : n - 1;
        for (int previous = k, j = k + 1;; previous = j, ++j) {
            if (record->bounded) {
                if (j > last) break;
            } else {
                if (j == wrap_at) j = first;
                // Back at the starting piece without a match. The slot still counts as evaluated,
                // so stepping can go on; a distance asked for at such a foot point fails in
                // rel_1_step_pipe_distance.
                if (j == k) {
                    s->piece = NULL_INT;
                    s->region = region_t::unlocated;
                    return true;
                }
            }
            if (!piece_at(record, j, x, false, &g)) return false;
            // x lies past the end of the previous piece yet before the start of this one, in the
            // wedge outside a bend, and the previous piece takes it. For example, along 1.1 on a
            // piece of length 1 followed by -0.05 on the next settles on the former.
            if (g.along < 0.0) return settle(previous, true);
            if (g.along < g.length) return settle(j, true);
        }
        s->piece = last;
        s->region = region_t::beyond_end;
        return true;
    }
    // Backward; a periodic spine wraps before its first piece.
    const int wrap_at = record->start_terminator ? -2 : -1;
    for (int following = k, j = k - 1;; following = j, --j) {
        if (record->bounded) {
            if (j < first) break;
        } else {
            if (j == wrap_at) j = last;
            if (j == k) {
                s->piece = NULL_INT;
                s->region = region_t::unlocated;
                return true;
            }
        }
        if (!piece_at(record, j, x, false, &g)) return false;
        // The wedge at a joint seen from the other side: x is before the following piece and past
        // the end of this one, and the following piece takes it.
        if (g.along > g.length) return settle(following, false);
        if (g.along > 0.0) return settle(j, false);
    }
    s->piece = first;
    s->region = region_t::before_start;
    return true;
}

bool rel_1_step_end_data(bool use_source, rel_1_step_data* record)
{
    rel_1_step_slot* s = slot_of(record, use_source);
    const bool at_start = s->region == region_t::before_start;
    rel_1_step_slot* end = at_start ? &record->start_slot : &record->end_slot;
    // An end's data depend only on the spine and its surfaces, not on the moving point, so they
    // are worked out once per record and reused.
    if (!end->evaluated) {
        const hvec* H = spine_hvec(record, at_start ? end->piece : end->piece + 1);
        if (H == nullptr) return false;
        const auto parameters = [&](double* uv, node* surface, int index) {
            uv[0] = H->u[index];
            uv[1] = H->v[index];
            // Stored parameters are used only when both are present; otherwise the end point is
            // projected onto the surface to obtain the pair.
            if (uv[0] != NULL_DOUBLE && uv[1] != NULL_DOUBLE) return true;
            svec point{surface, H->pvec, NULL_DOUBLE, NULL_DOUBLE};
            if (QSU_parameterise_svec(&point) >= 2) return false;
            uv[0] = point.u;
            uv[1] = point.v;
            return true;
        };
        // Spine points store parameters in the spine's own surface order, so after a swap a's are
        // found at index 1 and b's at index 0.
        const int index_a = record->swapped ? 1 : 0;
        if (!record->implicit_a && !parameters(end->uv_a, record->surface_a, index_a)) return false;
        if (!record->implicit_b && !parameters(end->uv_b, record->surface_b, 1 - index_a)) return false;
        // Set before the evaluation because with two implicit surfaces foot_of returns this very
        // point; in the other cases it is replaced by the point on the parametric surfaces.
        end->spine_point = H->pvec;
        if (!evaluate_surfaces(record, end)) return false;
        end->evaluated = true;
    }
    // Everything the step and the distance read is copied, while piece, hint and region keep what
    // rel_1_step_locate found for this slot.
    s->spine_point = end->spine_point;
    s->status_a = end->status_a, s->status_b = end->status_b;
    s->distance_a = end->distance_a, s->distance_b = end->distance_b;
    s->gradient_a = end->gradient_a, s->gradient_b = end->gradient_b;
    std::memcpy(s->hessian_a, end->hessian_a, sizeof(s->hessian_a));
    std::memcpy(s->hessian_b, end->hessian_b, sizeof(s->hessian_b));
    std::memcpy(s->uv_a, end->uv_a, sizeof(s->uv_a));
    std::memcpy(s->uv_b, end->uv_b, sizeof(s->uv_b));
    std::memcpy(s->derivs_a, end->derivs_a, sizeof(s->derivs_a));
    std::memcpy(s->derivs_b, end->derivs_b, sizeof(s->derivs_b));
    s->evaluated = true;
    return true;
}

int rel_1_step_impl_impl(rel_1_step_data* record) { return foot_step(record, step_kind::impl_impl); }
int rel_1_step_impl_parm(rel_1_step_data* record) { return foot_step(record, step_kind::impl_parm); }
int rel_1_step_parm_parm(rel_1_step_data* record) { return foot_step(record, step_kind::parm_parm); }

// Returns 0 for a step taken, 1 for a foot point that has settled and 2 for failure. Since init
// puts a lone implicit surface first, the last branch is reached only with two parametric
// surfaces.
int rel_1_step_take_step(rel_1_step_data* record)
{
    int result = record->implicit_a && record->implicit_b ? rel_1_step_impl_impl(record)
                 : record->implicit_a                     ? rel_1_step_impl_parm(record)
                                                          : rel_1_step_parm_parm(record);
    if (result == 2) return 2;
    const region_t from = record->slots[record->source].region, to = record->slots[record->result].region;
    const auto either = [&](region_t a, region_t b) { return from == a || from == b || to == a || to == b; };
    // A foot point on a terminator's piece or past it fails the step, and it is enough that either
    // the source or the result lies there.
    if (record->start_terminator && either(region_t::before_start, region_t::start_piece)) return 2;
    if (record->end_terminator && either(region_t::beyond_end, region_t::end_piece)) return 2;
    if (result == 0 && is_end_region(to)) {
        const rel_1_step_slot& s = record->slots[record->result];
        const bool at_start = to == region_t::before_start;
        const hvec* H = spine_hvec(record, at_start ? s.piece : s.piece + 1);
        if (H != nullptr && !vector_is_null(H->tangent)) {
            // The foot point is held at an open end, so its residues need not vanish. It is final
            // once P lies on the outer side of the plane through the end normal to the tangent:
            // with tangent (0,0,1) and P - H->pvec = (2,0,0.3) past the end, along is 0.3 and the
            // step counts as converged.
            const double along = dot(H->tangent, record->point - H->pvec);
            if (at_start ? along < 0.0 : along > 0.0) result = 1;
        }
    }
    return result;
}

void rel_1_step_matrix_sum(double* out, double scale, double c1, const double* m1, double c2, const double* m2,
                           double c3, const double* m3, double c4, const double* m4, double c5, const double* m5)
{
    const double* matrices[5] = {m1, m2, m3, m4, m5};
    const double weights[5] = {c1, c2, c3, c4, c5};
    double sum[9] = {};
    // The first null matrix ends the list, so terms after it are ignored. The sum is completed
    // before out is written, which lets out be one of the inputs.
    for (int k = 0; k < 5 && matrices[k] != nullptr; ++k)
        for (int i = 0; i < 9; ++i) sum[i] += weights[k] * matrices[k][i];
    for (int i = 0; i < 9; ++i) out[i] = scale * sum[i];
}

vector rel_1_step_oriented_normal(vector normal, node* surface)
{
    int type = DS_node_type(surface);
    if (type == OFFSET_SURF_nt) {
        node* under = reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        const int under_type = under == nullptr ? -1 : DS_node_type(under);
        // An offset is judged by the surface beneath it, except that an offset of a PE_SURF_nt or
        // of nothing counts as not parametric. The sense below is still read from the offset
        // itself.
        type = under_type == PE_SURF_nt ? -1 : under_type;
    }
    const bool parametric = type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
                            type == PE_SURF_nt || type == B_SURFACE_nt;
    return parametric && FCT__sense_of(surface) == '-' ? -normal : normal;
}

// Treats c = na x nb as the velocity of a point moving along the spine, finds how both normals
// change under that motion and from them the acceleration. False means that a normal is too short,
// the surfaces are nearly tangent or a quotient would be too large; curvature is then left unset.
bool tangent_and_curvature(vector* tangent, vector* curvature, const bool implicit_flags[2], const vector normals[2],
                           const double* const hessians[2], const vector* const derivs[2])
{
    const double angular = RES_angular();
    const vector na = normals[0], nb = normals[1];
    const double la = length(na), lb = length(nb);
    if (la < angular || lb < angular) return false;
    const vector c = cross(na, nb);
    const vector t = (1.0 / (la * lb)) * c;
    if (length(t) < angular) {
        *tangent = null_vector;
        return false;
    }
    *tangent = (1.0 / length(t)) * t;
    vector w[2];
    for (int i = 0; i < 2; ++i) {
        if (implicit_flags[i]) {
            // A hessian applied to the velocity gives the rate at which the gradient changes along
            // the spine.
            w[i] = MAT_matrix_times_vector(hessians[i], c);
        } else {
            const vector* s = derivs[i];
            const vector m = normals[1 - i];
            // These parameter rates move the surface point by (Su x Sv) x m. For the first surface
            // that is c, for the second nb x na = -c, hence the sign change below. A normal
            // reversed by its sense needs no further sign, as normal and direction of travel
            // reverse together.
            const double du = -dot(s[2], m), dv = dot(s[1], m);
            w[i] = du * (cross(s[3], s[2]) + cross(s[1], s[4])) + dv * (cross(s[4], s[2]) + cross(s[1], s[5]));
            if (i == 1) w[i] = -w[i];
        }
    }
    const vector rate = cross(w[0], nb) + cross(na, w[1]);
    const double q = dot(c, c);
    // Only a q of at most 1 can enlarge the quotient, so the size is tested against q * RES_large
    // before dividing, here and for k1 below.
    if (q <= 1.0 && std::fabs(dot(rate, c)) >= q * RES_large) return false;
    // The part of the acceleration along the velocity is removed; the rest divided by the squared
    // speed is the curvature vector. A speed of 3 with 4.5 across the motion gives 4.5 / 9 = 0.5,
    // a radius of curvature of 2.
    const vector k1 = rate - (dot(rate, c) / q) * c;
    if (q <= 1.0 && length(k1) >= q * RES_large) return false;
    *curvature = (1.0 / q) * k1;
    return true;
}

// Reads the result slot, so a foot-point step must have filled it for the current point. The
// outputs are untouched on failure, and the hessian is written only when order is 2 or more.
bool rel_1_step_pipe_distance(rel_1_step_data* record, int order, unsigned char* status, double* distance_out,
                              vector* gradient_out, double* hessian_out)
{
    // Formed here and written out only on success.
    double distance_value = 0.0;
    vector gradient_value{};
    double hessian_value[9] = {};
    const char* routine = "rel_1_step_pipe_distance";
    const rel_1_step_slot& s = record->slots[record->result];
    const vector P = record->point;
    const double r = record->radius;
    const double angular = RES_angular();
    double tt[9], xx[9];

    switch (s.region) {
    case region_t::before_start:
    case region_t::beyond_end: {
        // Beyond an open end: the distance from the circle in which the pipe
        // ends, never negative.
        const hvec& end = s.region == region_t::before_start ? record->start_hvec : record->end_hvec;
        const vector C = end.pvec, T = end.tangent;
        if (vector_is_null(C) || vector_is_null(T)) return false;
        const vector d = P - C;
        const vector w = d - dot(T, d) * T;
        const double rho = length(w);
        // On the axis of the end circle every point of the circle is equally near, so no gradient
        // exists.
        if (rho <= RES_linear()) return false;
        const vector e = (1.0 / rho) * w;
        // v runs from the nearest point of the circle to P; the term with T strips what rounding
        // left of e along the axis. With r = 2, C at the origin, T = (0,0,1) and P = (5,0,4), the
        // nearest point is (2,0,0), v is (3,0,4) and the distance 5.
        const vector v = P - (C + r * (e - dot(e, T) * T));
        const double lv = length(v);
        distance_value = lv;
        MAT_outer_product(tt, T, T);
        // On the circle itself v has no direction, so the direction from the centre stands in for
        // the gradient.
        if (lv < angular) {
            const vector n = (1.0 / length(d)) * d;
            gradient_value = n;
            if (order >= 2) {
                MAT_outer_product(xx, n, n);
                rel_1_step_matrix_sum(hessian_value, 1.0 / r, 1.0, identity, -1.0, tt, -1.0, xx);
            }
        } else {
            const vector g = (1.0 / lv) * v;
            gradient_value = g;
            if (order >= 2) {
                double gg[9], ee[9];
                MAT_outer_product(gg, g, g);
                MAT_outer_product(ee, e, e);
                const double k = r / rho;
                // As P moves, the nearest circle point follows by k times the movement across both
                // T and e. Subtracting that from the identity, removing the part along g and
                // dividing by the distance gives this sum; in the example above k is 2 / 5 = 0.4.
                rel_1_step_matrix_sum(hessian_value, 1.0 / lv, 1.0 - k, identity, -1.0, gg, k, tt, k, ee);
            }
        }
        break;
    }
    case region_t::start_piece:
    case region_t::end_piece:
    case region_t::interior_piece: {
        // On two parametric spine surfaces the distance is measured from the
        // first surface's point, not from the mid-point the step works with.
        const vector x = !record->implicit_a && !record->implicit_b ? s.derivs_a[0] : s.spine_point;
        vector normals[2] = {s.gradient_a, s.gradient_b};
        // The normals serve only the spine's tangent and curvature, so a first-order request skips
        // them.
        if (order >= 2) {
            const vector* derivs[2] = {s.derivs_a, s.derivs_b};
            const bool implicit[2] = {record->implicit_a, record->implicit_b};
            node* surfaces[2] = {record->surface_a, record->surface_b};
            for (int i = 0; i < 2; ++i) {
                if (implicit[i]) {
                    normals[i] = MAT_normalise_scaled(normals[i]);
                } else {
                    normals[i] = rel_1_step_oriented_normal(cross(derivs[i][1], derivs[i][2]), surfaces[i]);
                    if (length(normals[i]) < RES_linear()) warn(routine, "Parametric normal disapeared");
                }
            }
        }
        const vector v = P - x;
        const double rho = length(v);
        // Negative inside the pipe: a point 1.5 from the spine of a pipe of radius 2 gives -0.5.
        // On the spine itself the gradient has no direction and the request fails.
        distance_value = rho - r;
        if (rho <= angular) return false;
        const vector g = (1.0 / rho) * v;
        gradient_value = g;
        if (order >= 2) {
            const vector* derivs[2] = {s.derivs_a, s.derivs_b};
            const bool implicit[2] = {record->implicit_a, record->implicit_b};
            const double* hessians[2] = {s.hessian_a, s.hessian_b};
            vector T{}, K{};
            if (!tangent_and_curvature(&T, &K, implicit, normals, hessians, derivs)) {
                warn(routine, "tangent_and_curvature fails - FAIL");
                return false;
            }
            // As P moves along the tangent, the foot point moves by 1 / along times as much. A
            // straight spine gives 1, which cancels the second derivative along T; a P halfway to
            // the centre of curvature gives 0.5, so the foot point moves twice as far. At the
            // centre it is 0 and no hessian exists.
            const double along = 1.0 - dot(K, v);
            if (std::fabs(along) < RES_linear_squared()) {
                warn(routine, "At centre of curvature - FAIL");
                return false;
            }
            double gg[9];
            MAT_outer_product(tt, T, T);
            MAT_outer_product(gg, g, g);
            rel_1_step_matrix_sum(hessian_value, 1.0 / rho, 1.0, identity, -1.0 / along, tt, -1.0, gg);
        }
        break;
    }
    default:
        // An unlocated foot point has no distance: the request fails rather
        // than answering unset values.
        warn(routine, "Unrecognised value of rel_1_step_region_t ");
        return false;
    }
    *distance_out = distance_value;
    *gradient_out = gradient_value;
    if (order >= 2) std::memcpy(hessian_out, hessian_value, sizeof(hessian_value));
    *status = 0;
    return true;
}

// Without use_pipe the surface answers directly and the record is not touched. With it the record
// must have been set up by rel_1_step_init; the foot point is stepped for the new point and the
// pipe's distance taken from it. When want_converged is false, success may come with
// foot_converged false, the foot point being the outcome of a step not yet confirmed.
bool rel_1_step_distance(unsigned char* status, bool* foot_converged, double* distance, vector* gradient,
                         double* hessian, node* surface, vector point, bool use_pipe, int order,
                         rel_1_step_data* record, bool want_converged)
{
    if (!use_pipe) {
        const int asked = order == 1 ? 1 : 2;
        char exact = 0;
        const int got =
            QSU_distance(&exact, distance, gradient, asked == 2 ? hessian : nullptr, surface, point, asked, NULL_DOUBLE);
        *status = static_cast<unsigned char>(exact);
        *foot_converged = true;
        // An answer of lower order than asked for counts as failure, since the gradient or hessian
        // would be incomplete.
        return got == asked;
    }
    rel_1_step_set_point(record, point);
    int last = 2;
    bool stopped = false;
    for (int step = 0; step < distance_steps; ++step) {
        // foot_step writes the flag only on some of its paths, so a value from the previous step
        // would otherwise linger and force further steps.
        record->oblique = false;
        last = rel_1_step_take_step(record);
        if (last == 2) return false;
        if ((!want_converged || last == 1) && !record->oblique) {
            stopped = true;
            break;
        }
        // Reached only when another step is wanted. On stopping, the slots are not exchanged, so
        // the final foot point is still in the result slot that rel_1_step_pipe_distance reads.
        rel_1_step_advance(record);
    }
    if (!stopped) return false;
    if (!rel_1_step_pipe_distance(record, order, status, distance, gradient, hessian)) return false;
    *foot_converged = last == 1;
    return true;
}
