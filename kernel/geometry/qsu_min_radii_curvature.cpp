// Minimum radii of curvature of a surface, over the whole surface
// (`QSU_min_radii`) and over a box of its parameters (`QSU_reg_min_radii`):
// the smallest radius on the concave side and on the convex side, judged
// against the surface's own normal (the parametric one reversed for sense
// '-'), with the place where each occurs when it is known.
//
// Closed forms serve the elementary surfaces, blends, PE surfaces and the
// generated surfaces whose profile is an ellipse; parametric patches and
// B-surfaces are sampled; the other swept and spun surfaces march their
// section or profile (qsu_generated_su_scale.cpp); offsets move the answer
// of the surface under them; every other kind takes its scale in the size
// box.
//
// Invariants:
// - a side on which the surface does not bend has a null radius, 0 marks a
//   point where the curvature is unbounded (a cone point);
// - a patch index read from a PARASURF is checked against its CPS before it
//   indexes the patch array: out of range, both radii are 0, as for a CPS
//   that cannot be sanitised;
// - the temporary PARASURF made to walk a CPS and the breakpoint arrays of
//   a B-surface box are freed on every exit, an unwind included.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_MIN_RADII_CURVATURE";

// A null node reads as type 1 here, and QSU_min_radii tests for that value before it reads a
// sense.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The sense is read through the plane's layout whatever the kind, so this relies on surface kinds
// holding it at the same place. The pointer must not be null.
char sense_of(const node* surface) { return reinterpret_cast<const PLANE_s*>(surface)->sense; }

// Components below RES_small become exact zeros, so that rounding noise in a nearly null vector
// cannot pass for a direction in the tests that follow.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Compares the squared sine of the angle with the squared angular precision, without a root or a
// division. Opposite directions count as parallel: (1,0,0) and (-2,0,0) have a null cross product.
// So does a null vector against anything, since both sides of the test are then 0.
bool parallel(vector a, vector b)
{
    a = snapped(a);
    b = snapped(b);
    const vector c = snapped(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// The record starts with both radii 0 and no places, which is also the answer returned for a patch
// that cannot be used. A kind that knows a side does not bend must therefore write the null radius
// itself.
QSU_min_radii_t empty_radii()
{
    QSU_min_radii_t r{};
    r.concave_radius = r.convex_radius = 0.0;
    r.concave_pvec = r.convex_pvec = null_vector;
    r.concave_uv[0] = r.concave_uv[1] = r.convex_uv[0] = r.convex_uv[1] = NULL_DOUBLE;
    return r;
}

// Sense '+' puts the value on the convex side, '-' on the concave side;
// the other side is null.
void as_sense(QSU_min_radii_t* r, double value, char sense)
{
    // Writes the radii and leaves points and parameters alone. A sphere of radius 5 with sense '-'
    // gives concave 5 and convex null.
    r->concave_radius = sense == '-' ? value : NULL_DOUBLE;
    r->convex_radius = sense == '-' ? NULL_DOUBLE : value;
}

// ------------------------------------------------------------ curvature accumulator

struct extremes {
    // Curvatures are signed, positive on the convex side. The largest therefore yields the convex
    // radius and the smallest, when negative, the concave one, each by its reciprocal.
    double largest;   // the largest curvature seen
    double smallest;  // the smallest
    vector largest_point, smallest_point;
    double largest_uv[2], smallest_uv[2];
};

// The seeds are inverted, the largest at -size and the smallest at +size, so that the first sample
// normally replaces both. Code that reads the record has to allow for the case where no sample
// arrived.
extremes fresh_extremes()
{
    const double size = RES_size();
    return {-size, size, null_vector, null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
}

// Raises the largest with k2 then k1 and lowers the smallest with k1 then
// k2, strictly, keeping the sample's point and parameters.
void take_sample(extremes& e, double k1, double k2, vector point, double u, double v)
{
    // Both loops try both curvatures, so nothing depends on k1 being the smaller; a caller may
    // negate the pair without swapping it. On a tie the earlier sample keeps the place. Null
    // curvatures are not filtered here: the callers pass a pair only when the curvature call
    // returned 0 or 1.
    for (const double k : {k2, k1})
        if (k > e.largest) {
            e.largest = k;
            e.largest_point = point;
            e.largest_uv[0] = u;
            e.largest_uv[1] = v;
        }
    for (const double k : {k1, k2})
        if (k < e.smallest) {
            e.smallest = k;
            e.smallest_point = point;
            e.smallest_uv[0] = u;
            e.smallest_uv[1] = v;
        }
}

// Radius, point and parameters are written together, so that a side cannot keep the place of an
// earlier radius.
void set_concave(QSU_min_radii_t* r, double radius, vector point, const double uv[2])
{
    r->concave_radius = radius;
    r->concave_pvec = point;
    r->concave_uv[0] = uv[0];
    r->concave_uv[1] = uv[1];
}

void set_convex(QSU_min_radii_t* r, double radius, vector point, const double uv[2])
{
    r->convex_radius = radius;
    r->convex_pvec = point;
    r->convex_uv[0] = uv[0];
    r->convex_uv[1] = uv[1];
}

// Passed where a point is known without parameters, or where there is no place at all.
// QSU_min_radii later finds parameters for a side that has a point but none of its own.
const double no_uv[2] = {NULL_DOUBLE, NULL_DOUBLE};

// ------------------------------------------------------------ parametric patches

// The root of the PARASURF's patch tree with its Bezier data, or null when
// the CPS, its counts or the patch indices (read from a file) are unsound.
node* parasurf_tree(const PARASURF_s* parasurf, const BEZIER_SURF_s** bezier)
{
    // The tests run in the order the data is reached: the CPS type, its Bezier block, the
    // dimensions, the grid position, then the stored length. `bezier` is written only once all of
    // them have passed.
    const CPS_s* cps = parasurf->cps;
    if (type_of(reinterpret_cast<const node*>(cps)) != CPS_nt || cps->bezier == nullptr) return nullptr;
    const BEZIER_SURF_s* b = cps->bezier;
    if ((b->vertex_dimension != 3 && b->vertex_dimension != 4) || b->u_order < 2 || b->v_order < 2) return nullptr;
    if (parasurf->col < 0 || parasurf->row < 0 || parasurf->col >= b->col_count || parasurf->row >= b->row_count)
        return nullptr;
    // Patches are stored row by row: row 2, column 3 of a grid 5 columns wide is entry 2 * 5 + 3 =
    // 13. The product is formed in long so that large counts do not overflow an int.
    const long index = static_cast<long>(parasurf->row) * b->col_count + parasurf->col;
    // The counts alone do not prove that the entry exists, so the index is also held against the
    // length the node was allocated with.
    if (index >= DS_variable_length(reinterpret_cast<const node*>(b))) return nullptr;
    *bezier = b;
    // The entry itself may be null; sample_parasurf treats that like an unsound patch.
    return b->patch[index];
}

// The state handed through the patch walker's untyped data pointer. The extremes are a copy, which
// sample_parasurf writes back after the walk.
struct patch_sampler {
    extremes e;
    node* surface;  // the PARASURF evaluated
};

// Callback for one basic patch. It samples a grid of (u_order + 1) by (v_order + 1) points, edges
// included: with u_order 4 over 0 to 1, u takes 0, 0.25, 0.5, 0.75 and 1. Both orders must be
// above 0, which parasurf_tree has ensured for the whole patch by asking for at least 2.
int patch_curvature_extremes(node*, double ua, double ub, double va, double vb, int u_order, int v_order, int,
                             void* data)
{
    auto* s = static_cast<patch_sampler*>(data);
    for (int i = 0; i <= u_order; ++i) {
        for (int j = 0; j <= v_order; ++j) {
            const double u = ua + i * (ub - ua) / u_order, v = va + j * (vb - va) / v_order;
            svec at{};
            // A point that cannot be evaluated is passed over, and the rest of the grid still
            // counts.
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, s->surface, false, false) != 0) continue;
            vector d1{}, d2{};
            double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
            const int found = QSU_curvatures(&d1, &d2, &k1, &k2, &at, true);
            // The parameters are recorded as null because they belong to the PARASURF being
            // walked, which for a CPS is a temporary probe. The point is enough to find parameters
            // on the caller's surface afterwards.
            if (found == 0 || found == 1) take_sample(s->e, k1, k2, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
        }
    }
    return 1;
}

// Samples one PARASURF's patch; false when its patch cannot be had.
bool sample_parasurf(extremes& e, PARASURF_s* parasurf)
{
    // The extremes go in by value and come back after the walk, so successive calls on the patches
    // of one CPS accumulate into the same record.
    const BEZIER_SURF_s* bezier = nullptr;
    node* tree = parasurf_tree(parasurf, &bezier);
    if (tree == nullptr) return false;
    patch_sampler sampler{e, reinterpret_cast<node*>(parasurf)};
    QSU_all_basic_patches_do(tree, bezier->u_order, bezier->v_order, bezier->vertex_dimension, 0.0, 1.0, 0.0, 1.0,
                             patch_curvature_extremes, &sampler);
    e = sampler.e;
    return true;
}

// The radii of a PARASURF or CPS from its patches' samples: false (both
// radii 0, nothing else) when the CPS is unsound or an index out of range.
bool patch_radii(QSU_min_radii_t* r, node* surface)
{
    // A PARASURF is answered through the CPS it points to, and a CPS directly. `r` is not written
    // until all sampling has succeeded, so a false return leaves it as the caller had it.
    CPS_s* cps = type_of(surface) == CPS_nt ? reinterpret_cast<CPS_s*>(surface)
                                            : reinterpret_cast<PARASURF_s*>(surface)->cps;
    const BEZIER_SURF_s* bezier = nullptr;
    // The patch position is checked before the CPS is sanitised. sample_parasurf then looks the
    // tree up again, so no pointer found here is carried across the sanitising call.
    if (type_of(surface) == PARASURF_nt && parasurf_tree(reinterpret_cast<PARASURF_s*>(surface), &bezier) == nullptr)
        return false;
    if (type_of(reinterpret_cast<node*>(cps)) != CPS_nt || CNS_sanitise_cps(nullptr, cps, 1, 0) != 0) return false;
    extremes e = fresh_extremes();
    if (type_of(surface) == PARASURF_nt) {
        if (!sample_parasurf(e, reinterpret_cast<PARASURF_s*>(surface))) return false;
    } else {
        const BEZIER_SURF_s* b = cps->bezier;
        if (b == nullptr) return false;
        // One probe serves all the patches: it is created at column 0, row 0 with the CPS's sense
        // and then moved from patch to patch.
        PARASURF_s* probe = GDS_create_parasurf(cps, 0, 0, cps->sense, DS_temporary);
        const DS_block_scope release(probe);
        for (int i = 0; i < b->col_count; ++i)
            for (int j = 0; j < b->row_count; ++j) {
                // The log call comes before the node is written, so that it still sees the old
                // column and row.
                DS_log_if_old(reinterpret_cast<node*>(probe));
                probe->col = static_cast<short>(i);
                probe->row = static_cast<short>(j);
                // One unusable patch fails the whole CPS, and the extremes gathered so far are
                // dropped. A radius from only some of the patches could be too large.
                if (!sample_parasurf(e, probe)) return false;
            }
    }
    // The signs of the two extremes choose the sides. For 0.1 and 0.5 the surface is convex only,
    // radius 2. For -0.25 and 0.5 it bends both ways, concave 4 and convex 2. For -0.25 and 0 it
    // is concave only, radius 4.
    const double kmin = e.smallest, kmax = e.largest;
    if (kmin >= 0.0) {
        r->concave_radius = NULL_DOUBLE;
        // A largest curvature within RES_relative of 0 means flat, and the radius is null. The
        // sample's point is stored all the same, so a caller must test the radius, not the point,
        // to learn whether this side bends.
        set_convex(r, std::fabs(kmax) > RES_relative ? 1.0 / kmax : NULL_DOUBLE, e.largest_point, no_uv);
    } else if (kmax > 0.0) {
        set_concave(r, -1.0 / kmin, e.smallest_point, no_uv);
        set_convex(r, 1.0 / kmax, e.largest_point, no_uv);
    } else {
        r->convex_radius = NULL_DOUBLE;
        set_concave(r, -kmin > RES_relative ? 1.0 / -kmin : NULL_DOUBLE, e.smallest_point, no_uv);
    }
    return true;
}

// ------------------------------------------------------------ B-surfaces

struct knot_direction {
    // One parameter direction of a B-surface. The knot and multiplicity arrays are borrowed from
    // the NURBS node and run in parallel, one entry per distinct knot. The valid range runs from
    // knots[first_span] to knots[last_span].
    const double* knots;
    const BGE_mult* mult;
    int n_knots;
    int order;
    int first_span;  // knot index of the valid range's start
    int last_span;   // knot index of its end
};

knot_direction direction_of(const NURBS_SURF_s* nurbs, bool in_u)
{
    knot_direction d{};
    d.knots = in_u ? nurbs->u_knots->knots : nurbs->v_knots->knots;
    d.mult = in_u ? nurbs->u_knot_mult->mult : nurbs->v_knot_mult->mult;
    d.n_knots = in_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    // The order is the degree plus 1, and both index searches below take it in that form.
    d.order = (in_u ? nurbs->u_degree : nurbs->v_degree) + 1;
    d.first_span = BGE_knot_index_from_start(d.order, d.n_knots, d.mult);
    d.last_span = BGE_knot_index_from_end(d.order, d.n_knots, d.mult);
    return d;
}

// The sample values of one direction, span by span: the interior samples
// (the order, 3 or 1 per span as the spans grow in number), the first knot,
// and with `fine` also each span's start and, at a knot of multiplicity at
// least order - 2, a sample just inside the span before it.
std::vector<double> sample_values(const knot_direction& d, bool fine)
{
    std::vector<double> values;
    const int spans = d.last_span - d.first_span;
    // Fewer samples per span as the spans grow in number keeps the total bounded for dense
    // surfaces: up to 5 spans take the order, 6 to 10 take 3, and more take 1.
    const int n = spans > 10 ? 1 : (spans >= 6 ? 3 : d.order);
    const double inside = 2.0 * RES_linear();
    for (int i = d.first_span; i < d.last_span; ++i) {
        const double k0 = d.knots[i], k1 = d.knots[i + 1];
        // Dividing by n + 1 keeps the n samples clear of both knots. A single cubic span from 0 to
        // 1 has n = 4 and step 0.2, which gives 0 (as the first knot), 0.2, 0.4, 0.6 and 0.8;
        // `fine` adds 1.
        const double step = (k1 - k0) / (n + 1);
        const bool first = i == d.first_span, last = i + 1 == d.last_span;
        for (int a = (fine || first) ? 0 : 1; a <= n; ++a) values.push_back(k0 + a * step);
        if (!fine) continue;
        if (last)
            values.push_back(k1);
        else if (d.mult[i + 1] >= d.order - 2)
            values.push_back(k1 - inside);
    }
    return values;
}

// `surface` is borrowed. `reversed` records sense '-', under which curvatures change sign before
// they are compared.
struct bsurf_sampler {
    extremes e;
    node* surface;
    bool reversed;
    QSU_curvature_sample** tail;  // where the next list block goes, or null
};

void bsurf_curvature_sample(bsurf_sampler& s, double u, double v)
{
    vector point{}, d1{}, d2{};
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    const int found = QSU__curvatures_at_parms(&point, &d1, &d2, &k1, &k2, s.surface, u, v);
    // A block is listed for each sample, before the result is tested and before the sign is
    // changed. The list therefore also holds samples whose curvature call failed, and its
    // curvatures follow the parametric normal, not the surface's sense.
    if (s.tail != nullptr) {
        auto* block = static_cast<QSU_curvature_sample*>(DS_alloc(sizeof(QSU_curvature_sample), 2, nullptr));
        *block = {u, v, k1, k2, nullptr};
        *s.tail = block;
        // `tail` first addresses the caller's head and from then on the last block's link. The
        // list thus keeps the order of sampling and needs no special case for its first block. The
        // blocks are not freed here; they pass to the caller.
        s.tail = &block->next;
    }
    if (found != 0 && found != 1) return;
    // Negating leaves k1 above k2 where it was below; take_sample tests both against both
    // extremes, so the pair need not be swapped.
    if (s.reversed) {
        k1 = -k1;
        k2 = -k2;
    }
    take_sample(s.e, k1, k2, point, u, v);
}

void bsurf_radii(QSU_min_radii_t* r, B_SURFACE_s* surface, bool fine, QSU_curvature_sample** list)
{
    // With no NURBS data nothing is sampled. The seeds, +size for the smallest and -size for the
    // largest, then fail both tests below, and both sides come out null.
    const NURBS_SURF_s* nurbs = surface->nurbs;
    bsurf_sampler s{fresh_extremes(), reinterpret_cast<node*>(surface), surface->sense == '-', list};
    if (nurbs != nullptr) {
        const std::vector<double> us = sample_values(direction_of(nurbs, true), fine);
        const std::vector<double> vs = sample_values(direction_of(nurbs, false), fine);
        for (const double u : us)
            for (const double v : vs) bsurf_curvature_sample(s, u, v);
    }
    const double linear = RES_linear();
    const extremes& e = s.e;
    // A curvature no greater than the linear precision counts as flat. A smallest curvature of
    // -0.02 passes the test and gives a concave radius of 50.
    if (e.smallest < 0.0 && std::fabs(e.smallest) > linear)
        set_concave(r, 1.0 / std::fabs(e.smallest), e.smallest_point, e.smallest_uv);
    else
        set_concave(r, NULL_DOUBLE, null_vector, no_uv);
    if (e.largest > 0.0 && e.largest > linear)
        set_convex(r, 1.0 / e.largest, e.largest_point, e.largest_uv);
    else
        set_convex(r, NULL_DOUBLE, null_vector, no_uv);
}

// ------------------------------------------------------------ generated and offset surfaces

// Whether a point lies on the positive side of the surface (its signed
// distance at least 0).
bool on_positive_side(node* surface, vector p)
{
    // The distance starts as null, so an enquiry that leaves it unset reads as "not on the
    // positive side" rather than as distance 0.
    char exact = 0;
    double distance = NULL_DOUBLE;
    QSU_distance(&exact, &distance, nullptr, nullptr, surface, p, 0, 0.0);
    return distance != NULL_DOUBLE && distance >= 0.0;
}

// A swept ellipse at right angles to its sweep: its smallest radius, on the
// side the point inside the ellipse lies.
void swept_ellipse_radii(QSU_min_radii_t* r, SWEPT_SURF_s* swept)
{
    // An ellipse bends most at the ends of its major axis, where the radius is b * b / a:
    // half-axes 4 and 2 give 1. The section must be an ellipse; the callers test this first.
    const auto* e = reinterpret_cast<ELLIPSE_s*>(swept->section);
    const double radius = e->minor_radius * e->minor_radius / e->major_radius;
    // This point lies halfway from the centre to the end of the major axis, so it is inside the
    // ellipse. If it is on the positive side, the normal points inwards and the bend is concave.
    const vector inside = e->centre + (0.5 * e->major_radius) * e->x_axis;
    if (on_positive_side(reinterpret_cast<node*>(swept), inside)) {
        r->concave_radius = radius;
        r->convex_radius = NULL_DOUBLE;
    } else {
        r->convex_radius = radius;
        r->concave_radius = NULL_DOUBLE;
    }
}

void offset_radii(QSU_min_radii_t* r, OFFSET_SURF_s* offset)
{
    // A spun surface is marched here over the offset's own u range, while other kinds are answered
    // by recursion. Both routes give radii of the surface underneath, which the offset distance
    // then shifts.
    node* under = offset->surface;
    const int kind = type_of(under);
    bool nested = false;
    if (kind == SPUN_SURF_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, reinterpret_cast<node*>(offset));
        QSU__spun_surf_reg_scales(&r->concave_radius, &r->convex_radius, &r->concave_uv[0], &r->convex_uv[0],
                                  reinterpret_cast<SPUN_SURF_s*>(under), space.u.low, space.u.high, false);
    } else {
        *r = QSU_min_radii(under, 0, nullptr, 0);
        nested = true;
    }
    // Two zero radii mean an unusable patch or unbounded curvature on both sides, and they are
    // returned unshifted. Adding the offset would turn them into what looks like a real radius.
    if (std::fabs(r->concave_radius) <= RES_relative && std::fabs(r->convex_radius) <= RES_relative) return;
    const double d = offset->offset;
    // Moving along the normal shrinks a concave radius and enlarges a convex one: with an offset
    // of 2, concave 5 becomes 3 and convex 5 becomes 7. A null radius is a mark, not a length, so
    // it must not be shifted.
    if (r->concave_radius != NULL_DOUBLE) r->concave_radius -= d;
    if (r->convex_radius != NULL_DOUBLE) r->convex_radius += d;
    // Points are moved only for patches and B-surfaces, whose sampling records where the extremes
    // lie.
    if (!nested || (kind != PARASURF_nt && kind != CPS_nt && kind != B_SURFACE_nt)) return;
    auto move_onto_offset = [&](double radius, vector* point, const double uv[2]) {
        if (radius == NULL_DOUBLE || vector_is_null(*point)) return;
        svec on_under{};
        // An offset shares its parameters with the surface underneath. The point is parameterised
        // there and evaluated on the offset at the same (u, v), and the stored parameters stay as
        // they are.
        QCU_set_svec(&on_under, under, *point, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&on_under) != 0) return;
        svec on_offset{};
        if (QSU_svec_at_parms(&on_offset, nullptr, 0, 0, on_under.u, on_under.v, reinterpret_cast<node*>(offset),
                              false, false) == 0)
            *point = on_offset.pvec;
        (void)uv;
    };
    move_onto_offset(r->concave_radius, &r->concave_pvec, r->concave_uv);
    move_onto_offset(r->convex_radius, &r->convex_pvec, r->convex_uv);
}

}  // namespace

// ------------------------------------------------------------ spun ellipses

bool parm_in_wrapped_range(double t, double a, double b)
{
    // When a is not below b, the range runs through the seam of the angle: from 3 to -3 it holds
    // 3.1 but not 0. Equal ends take the second test and accept any t, that is, a full turn.
    if (a < b) return t >= a && t <= b;
    return t >= a || t <= b;
}

// With the ellipse as C + a cos t X + b sin t Y, the method finds the points where its normal is
// parallel or perpendicular to the axis. It then sets the tightest bend of the ellipse against the
// distance to the axis along the normal. Only radii and u parameters are written; points and v are
// left to the caller.
void radii_spun_ellipse(QSU_min_radii_t* result, SPUN_SURF_s* spun)
{
    constexpr const char* routine = "radii_spun_ellipse";
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(spun->profile);
    node* profile = spun->profile;
    const double a = ellipse->major_radius, b = ellipse->minor_radius;
    const vector C = ellipse->centre, X = ellipse->x_axis, Y = cross(ellipse->normal, X), A = spun->axis;
    const double Ax = dot(X, A), Ay = dot(Y, A);
    // The axis must lie in the plane of the ellipse, since the parameters below use only its
    // components along X and Y. A breach is reported and the calculation goes on.
    if (std::fabs(dot(ellipse->normal, A)) > RES_linear())
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Invalid spun surface");
    // At t1 and t2 the ellipse reaches furthest along the axis and its normal is parallel to it.
    // They split the ellipse into two halves, one holding t3 and the other t4.
    const double t1 = std::atan2(b * Ay, a * Ax), t2 = std::atan2(-b * Ay, -a * Ax);
    // At t3 and t4 the tangent is parallel to the axis, so these are the extreme points across it.
    // For an axis along X, t3 is -pi/2 and t4 is pi/2. Which of them is the outer one is settled
    // further down.
    double t3 = std::atan2(-b * Ax, a * Ay), t4 = std::atan2(b * Ax, -a * Ay);

    // A null start marks a full ellipse. Its point at parameter 0 then serves as the test point,
    // which for a bounded profile is the middle of the piece.
    const bool has_ends = !vector_is_null(spun->start);
    cvec start{}, end{}, middle{};
    double ts = NULL_DOUBLE, te = NULL_DOUBLE;
    if (!has_ends) {
        QCU_cvec_at_parm(&middle, nullptr, 0, 0.0, profile);
    } else {
        QCU_set_cvec(&start, profile, spun->start, NULL_DOUBLE);
        QCU_parameterise_cvec(&start, 0);
        QCU_set_cvec(&end, profile, spun->end, NULL_DOUBLE);
        QCU_parameterise_cvec(&end, 0);
        ts = start.t;
        te = end.t;
        const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
        QCU_mid_cvec(&middle, const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end), 0);
    }
    const vector M = middle.pvec;
    // The vector from a point to its foot on the axis. Its length is the radius of the circle the
    // point describes when spun.
    auto to_axis = [&](vector p) { return MAT_project_point_on_line(p, spun->base, A) - p; };
    cvec c3{}, c4{};
    QCU_cvec_at_parm(&c3, nullptr, 0, t3, profile);
    QCU_cvec_at_parm(&c4, nullptr, 0, t4, profile);
    vector P3 = c3.pvec, P4 = c4.pvec;
    vector V3 = snapped(to_axis(P3)), V4 = snapped(to_axis(P4));
    bool exchange = false;
    if (!parallel(V3, V4))
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "P3_AP3 and P4_AP4 not parallel oranti-parallel");
    // Opposite directions mean the axis passes between the two points. The one on the same side of
    // the axis as the profile's middle must then become P3.
    if (dot(V3, V4) <= 0.0) {
        const vector Vm = snapped(to_axis(M));
        if (!parallel(Vm, V3))
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "P3_AP3 and test_direction not parallel");
        else if (dot(Vm, V3) <= 0.0)
            exchange = true;
    } else if (length(V3) < length(V4)) {
        // With the axis outside the ellipse, P3 must be the farther point: for distances 3 and 7,
        // t3 takes 7 and t4 takes 3.
        exchange = true;
    }
    if (exchange) {
        // Parameter, point and vector move together; the steps below take t4 and V4 as one place.
        std::swap(t3, t4);
        std::swap(P3, P4);
        std::swap(V3, V4);
    }
    const double ellipse_radius = b * b / a;
    // The convex side starts from the ellipse's own tightest bend, which occurs at u = 0, an end
    // of the major axis. The concave side stays null until some place gives it a value.
    double concave = NULL_DOUBLE, convex = ellipse_radius, concave_u = NULL_DOUBLE, convex_u = 0.0;
    // Where the profile passes the inner point, the concave radius is that point's distance from
    // the axis. A circle of radius 1 centred 5 away gives concave 4 and convex 1, as for a torus.
    if (!has_ends || parm_in_wrapped_range(t4, ts, te)) {
        concave = length(V4);
        concave_u = t4;
    } else {
        // If the profile misses t4, its ends have to stand in for the inner point. The half each
        // end lies in decides which side its radius counts for.
        const bool p3_side = parm_in_wrapped_range(t3, t1, t2);
        for (const auto& [t, E] : {std::pair{ts, spun->start}, std::pair{te, spun->end}}) {
            // This is the ellipse's outward normal at t, not of unit length. In the outer half,
            // the one holding t3, it is turned round so that in both halves it points towards the
            // axis.
            vector W = (b * std::cos(t)) * X + (a * std::sin(t)) * Y;
            const bool reversed = parm_in_wrapped_range(t, t1, t2) == p3_side;
            if (reversed) W = -W;
            const vector D = to_axis(E);
            const double d = dot(D, W);
            if (std::fabs(d) <= RES_relative) {
                // The normal at this end runs parallel to the axis: no radius
                // comes from this end unless the profile meets the axis at
                // an angle, which makes a cone point.
                if (parallel(MAT_normalise(W), A)) continue;
                if (reversed) {
                    // A cone point has no finite curvature, so the radius is 0; which side gets it
                    // follows from the half the end lies in.
                    convex = 0.0;
                    convex_u = t;
                } else {
                    concave = 0.0;
                    concave_u = t;
                }
                continue;
            }
            // The distance from the end to the axis, measured along the normal. With D of length 3
            // and the normal 60 degrees off it, the cosine is 0.5 and the radius is 6. W need not
            // be of unit length, because its length cancels.
            const double rho = length(W) * dot(D, D) / d;
            if (reversed) {
                if (rho < convex) {
                    convex = rho;
                    convex_u = t;
                }
            } else if (concave == NULL_DOUBLE || concave > rho) {
                concave = rho;
                concave_u = t;
            }
        }
    }
    svec at_middle{};
    QCS_svec_from_cvec(&at_middle, reinterpret_cast<node*>(spun), &middle);
    vector n{};
    QSU_normal(&n, &at_middle, true);
    // So far the sides assume a normal pointing out of the ellipse. If the surface's normal at the
    // middle of the profile points towards a point inside the ellipse, the two sides change
    // places, parameters included.
    if (!vector_is_null(n) && dot(n, C + (0.5 * a) * X - M) > 0.0) {
        std::swap(concave, convex);
        std::swap(concave_u, convex_u);
    }
    result->concave_radius = concave;
    result->convex_radius = convex;
    result->concave_uv[0] = concave_u;
    result->convex_uv[0] = convex_u;
}

// ------------------------------------------------------------ whole surfaces

QSU_min_radii_t QSU_min_radii(node* surface, int fine, void* list, int want_list)
{
    // `list` is the address of a list head. It is cleared first when a list is wanted, so a kind
    // that lists no samples leaves the caller an empty list instead of an old pointer.
    QSU_min_radii_t r = empty_radii();
    auto** head = static_cast<QSU_curvature_sample**>(list);
    if (want_list && head != nullptr) *head = nullptr;
    const char sense = type_of(surface) == 1 ? '+' : sense_of(surface);
    switch (type_of(surface)) {
    case PLANE_nt: r.concave_radius = r.convex_radius = NULL_DOUBLE; break;
    case CYLINDER_nt: as_sense(&r, reinterpret_cast<CYLINDER_s*>(surface)->radius, sense); break;
    // The whole cone includes its apex, where the curvature is unbounded, hence 0. The regional
    // enquiry uses the box's low v instead.
    case CONE_nt: as_sense(&r, 0.0, sense); break;
    case SPHERE_nt: as_sense(&r, reinterpret_cast<SPHERE_s*>(surface)->radius, sense); break;
    case TORUS_nt: {
        const auto* t = reinterpret_cast<TORUS_s*>(surface);
        const double R = t->major_radius, rr = t->minor_radius;
        // With R 5 and r 1 and sense '+', the tube gives convex 1 and the inner equator concave 5
        // - 1 = 4; sense '-' exchanges them. Once R is no greater than r the surface meets its own
        // axis, and that side becomes 0.
        if (R > rr) {
            r.concave_radius = sense == '-' ? rr : R - rr;
            r.convex_radius = sense == '-' ? R - rr : rr;
        } else if (R > 0.0) {
            r.concave_radius = sense == '-' ? rr : 0.0;
            r.convex_radius = sense == '-' ? 0.0 : rr;
        } else {
            // With R at or below 0 one side bends and the other is null. R -1 and r 3 give 2, the
            // distance of the equator from the axis.
            as_sense(&r, R + rr, sense);
        }
        break;
    }
    case BLENDED_EDGE_nt: {
        const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        as_sense(&r, std::min(std::fabs(blend->range[0]), std::fabs(blend->range[1])), sense);
        break;
    }
    case PE_SURF_nt: {
        // These radii are stored with the surface, entry 0 for the concave side and entry 1 for
        // the convex; nothing is computed.
        const auto* pe = reinterpret_cast<PE_SURF_s*>(surface);
        r.concave_radius = pe->min_radii_curvature[0];
        r.convex_radius = pe->min_radii_curvature[1];
        break;
    }
    case OFFSET_SURF_nt: offset_radii(&r, reinterpret_cast<OFFSET_SURF_s*>(surface)); break;
    case SWEPT_SURF_nt: {
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
        // The closed form holds only when the sweep is at right angles to the ellipse's plane. An
        // oblique sweep distorts the cross-section, so it is marched with the other sections.
        if (type_of(swept->section) == ELLIPSE_nt && CNS_sweep_normal_to_profile(swept))
            swept_ellipse_radii(&r, swept);
        else
            QSU__swept_surf_min_radii(&r.concave_radius, &r.convex_radius, swept);
        break;
    }
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (type_of(spun->profile) == ELLIPSE_nt && CNS_spun_has_x_axis(spun))
            radii_spun_ellipse(&r, spun);
        else
            QSU__spun_surf_min_radii(&r.concave_radius, &r.convex_radius, spun);
        break;
    }
    case PARASURF_nt:
    case CPS_nt:
        // Returns at once, so neither a place nor parameters can be attached to the two zero
        // radii.
        if (!patch_radii(&r, surface)) return empty_radii();
        break;
    case B_SURFACE_nt:
        bsurf_radii(&r, reinterpret_cast<B_SURFACE_s*>(surface), fine != 0, want_list ? head : nullptr);
        break;
    default: {
        double scale = 0.0;
        QSU_scale_in_box(&scale, surface, RES_size_box());
        r.concave_radius = r.convex_radius = scale;
        break;
    }
    }
    // Points found without their parameters get them now.
    for (const bool concave : {true, false}) {
        vector& point = concave ? r.concave_pvec : r.convex_pvec;
        double* uv = concave ? r.concave_uv : r.convex_uv;
        // Sides with no point, or with a parameter already set, are left alone. This keeps the u
        // found for a spun ellipse and the parameters of B-surface samples.
        if (vector_is_null(point) || uv[0] != NULL_DOUBLE || uv[1] != NULL_DOUBLE) continue;
        svec at{};
        QCU_set_svec(&at, surface, point, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&at) == 0) {
            uv[0] = at.u;
            uv[1] = at.v;
        }
    }
    return r;
}

// ------------------------------------------------------------ radii over a parameter box

namespace {

double ten_size() { return RES_ten_size(); }
double negligible_curvature() { return 1.0 / RES_ten_size(); }

// The curvature accumulator of the regional enquiry: a largest curvature
// that falls below 0 and a smallest that rises above 0 are held at the
// negligible curvature g, so that "within g of g" means "no curvature that
// way".
struct reg_extremes {
    // `any_point` becomes true only when a real curvature moves an extreme. The extremes cannot
    // show this themselves, because clamping changes them even for a sample without curvatures.
    extremes e = fresh_extremes();
    bool any_point = false;
};

// How far t lies outside a record's range (0 inside it or for a null range).
double range_gap_1d(interval r, double t)
{
    // A null range places no limit on that parameter, so it adds nothing to the distance. For a
    // range from 0 to 1, t = 1.5 gives 0.5 and t = -0.2 gives 0.2.
    if (interval_is_null(r)) return 0.0;
    return t < r.low ? r.low - t : (t > r.high ? t - r.high : 0.0);
}

// Distance from (u, v) to the box of a degeneracy record's ranges.
double range_gap(const QSU_degeneracy_t* d, double u, double v)
{
    return std::hypot(range_gap_1d(d->u_range, u), range_gap_1d(d->v_range, v));
}

// The degeneracy record at (u, v), or the nearest one (reported).
const QSU_degeneracy_t* degeneracy_at(node* surface, double u, double v)
{
    // Returns null only when the list has no records. The nearest record is kept during the same
    // walk, so a miss needs no second pass.
    const QSU_degeneracies list = QSU_degeneracy_list(surface);
    const double a = RES_angular();
    const QSU_degeneracy_t* nearest = nullptr;
    double nearest_gap = 0.0;
    int guard = 0;
    // The counter ends the walk even if the links run on past the stated count.
    for (const QSU_degeneracy_t* d = list.head; d != nullptr && guard <= list.count; d = d->next, ++guard) {
        // Held when each range holds its parameter within the precision.
        if (range_gap_1d(d->u_range, u) <= a && range_gap_1d(d->v_range, v) <= a) return d;
        const double g = range_gap(d, u, v);
        if (nearest == nullptr || g < nearest_gap) {
            nearest = d;
            nearest_gap = g;
        }
    }
    if (nearest != nullptr)
        ERR_report(module_name, file_label, "surface_curvature", ERR_warning, 0,
                   "Failed to detect which degeneracy we are on. Taken nearest.");
    return nearest;
}

// One curvature sample at (u, v); the point found (null when none).
void surface_curvature(node* surface, double u, double v, reg_extremes& acc, vector* point_out)
{
    vector point{}, d1{}, d2{};
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    const int found = QSU__curvatures_at_parms(&point, &d1, &d2, &k1, &k2, surface, u, v);
    *point_out = null_vector;
    // Result 3 without a point means the evaluator could not place the sample, so its point and
    // curvatures come from the degeneracy record.
    if (found == 3 && vector_is_null(point)) {
        const QSU_degeneracy_t* d = degeneracy_at(surface, u, v);
        if (d == nullptr) return;
        point = d->point;
        // The record's type says which way the curvature is unbounded: 3 upwards, 4 downwards, 5
        // both. The size RES_ten_size stands for "unbounded" so that later steps need no special
        // case. Other types leave both curvatures null, and only the point is passed on.
        k1 = k2 = NULL_DOUBLE;
        if (d->type == 3) k2 = ten_size();
        if (d->type == 4) k2 = -ten_size();
        if (d->type == 5) {
            k1 = -ten_size();
            k2 = ten_size();
        }
    } else if (found != 0 && found != 1 && found != 3) {
        return;
    }
    *point_out = point;
    if (vector_is_null(point)) return;
    // Null is a mark held in an ordinary double. Negated, it would pass the null tests below and
    // be taken for a curvature.
    if (sense_of(surface) == '-') {
        if (k1 != NULL_DOUBLE) k1 = -k1;
        if (k2 != NULL_DOUBLE) k2 = -k2;
    }
    extremes& e = acc.e;
    for (const double k : {k2, k1})
        if (k != NULL_DOUBLE && k > e.largest) {
            e.largest = k;
            e.largest_point = point;
            e.largest_uv[0] = u;
            e.largest_uv[1] = v;
            acc.any_point = true;
        }
    // Curvatures -0.5 and -0.2 first raise the largest to -0.2, which is then held at g. The
    // smallest stays at -0.5, and the conclusion reads the convex side as not bending.
    if (e.largest < 0.0) e.largest = negligible_curvature();
    for (const double k : {k1, k2})
        if (k != NULL_DOUBLE && k < e.smallest) {
            e.smallest = k;
            e.smallest_point = point;
            e.smallest_uv[0] = u;
            e.smallest_uv[1] = v;
            acc.any_point = true;
        }
    if (e.smallest > 0.0) e.smallest = negligible_curvature();
}

// Samples n_u x n_v points from the low corner; a direction of one sample
// takes its low end.
void grid_curvature_extremes(reg_extremes& acc, node* surface, interval u, interval v)
{
    // A B-surface takes 3 samples because its caller passes one knot span at a time; other kinds
    // pass a whole box and take 10.
    const bool b_surface = type_of(surface) == B_SURFACE_nt;
    const double a = RES_angular();
    const int n_u = u.high - u.low > a ? (b_surface ? 3 : 10) : 1;
    const int n_v = v.high - v.low > a ? (b_surface ? 3 : 10) : 1;
    // Dividing by n - 1 puts samples on both ends of the range. With one sample the step is 0,
    // which avoids a division by 0 and keeps the low end.
    const double du = n_u > 1 ? (u.high - u.low) / (n_u - 1) : 0.0;
    const double dv = n_v > 1 ? (v.high - v.low) / (n_v - 1) : 0.0;
    vector point{};
    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j) surface_curvature(surface, u.low + i * du, v.low + j * dv, acc, &point);
}

// Holds for curvatures from 0 to 2g, so an exactly flat sample counts as "no curvature that way"
// just as a clamped one does.
bool near_g(double k) { return std::fabs(k - negligible_curvature()) <= negligible_curvature(); }

// The conclusion of the tori, blends and PE surfaces: 2 when nothing was
// sampled.
int sampled_conclusion(QSU_min_radii_t* r, const reg_extremes& acc)
{
    if (!acc.any_point) return 2;
    const extremes& e = acc.e;
    if (near_g(e.smallest)) {
        set_concave(r, NULL_DOUBLE, null_vector, no_uv);
        // If the largest curvature is negligible too, the radius becomes RES_ten_size rather than
        // null, so a flat sampled surface still has a convex radius and a place. B-surface boxes
        // answer null there instead.
        set_convex(r, std::fabs(e.largest) > RES_relative ? 1.0 / e.largest : ten_size(), e.largest_point,
                   e.largest_uv);
    } else if (near_g(e.largest)) {
        set_convex(r, NULL_DOUBLE, null_vector, no_uv);
        set_concave(r, std::fabs(e.smallest) > RES_relative ? 1.0 / std::fabs(e.smallest) : ten_size(),
                    e.smallest_point, e.smallest_uv);
    } else {
        // Clamping keeps the largest from staying below 0 and the smallest from staying above 0.
        // As neither is near g here, the largest is positive and the smallest negative, and both
        // divisions are sound.
        set_convex(r, 1.0 / e.largest, e.largest_point, e.largest_uv);
        set_concave(r, 1.0 / std::fabs(e.smallest), e.smallest_point, e.smallest_uv);
    }
    return 0;
}

vector surface_point(node* surface, double u, double v)
{
    svec at{};
    // Null parameters give a null point without calling the evaluator.
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return null_vector;
    QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false);
    return at.pvec;
}

// One side set with its point evaluated at (u, v).
void side_at(QSU_min_radii_t* r, bool concave, double radius, node* surface, double u, double v)
{
    const double uv[2] = {u, v};
    if (concave)
        set_concave(r, radius, surface_point(surface, u, v), uv);
    else
        set_convex(r, radius, surface_point(surface, u, v), uv);
}

// The value as sense at (u, v): the other side null without point.
void as_sense_at(QSU_min_radii_t* r, double value, node* surface, double u, double v)
{
    // Unlike as_sense, this also clears the place on the side that does not bend, so nothing is
    // left from earlier work.
    const bool concave = sense_of(surface) == '-';
    side_at(r, concave, value, surface, u, v);
    if (concave)
        set_convex(r, NULL_DOUBLE, null_vector, no_uv);
    else
        set_concave(r, NULL_DOUBLE, null_vector, no_uv);
}

int torus_reg_radii(QSU_min_radii_t* r, TORUS_s* torus, interval v, double u_adj, double v_mid)
{
    node* surface = reinterpret_cast<node*>(torus);
    const double R = torus->major_radius, rr = torus->minor_radius;
    const double a = RES_angular();
    const bool reversed = torus->sense == '-';
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // v = pi is the inner equator, the place nearest the axis. For R 5, r 1 and sense '+', concave
    // 4 is placed there, while the tube's radius 1 is the same at any v and is placed at the box's
    // middle.
    if (v.high >= std::numbers::pi - a) {
        side_at(r, true, reversed ? rr : R - rr, surface, u_adj, reversed ? v_mid : std::numbers::pi);
        side_at(r, false, reversed ? R - rr : rr, surface, u_adj, reversed ? std::numbers::pi : v_mid);
        return 0;
    }
    // The end of the box farther from v = 0, and so nearer the axis; the high end wins a tie.
    const double v_pick = std::fabs(v.low) > std::fabs(v.high) + a ? v.low : v.high;
    // True when the box touches or passes an end of the surface's own v range. For a torus that
    // meets its axis, the ends are where the radius falls to 0.
    const bool reaches_end = !interval_is_null(space.v) && (std::fabs(v.low - space.v.low) <= a ||
                                                            std::fabs(v.high - space.v.high) <= a ||
                                                            v.low < space.v.low || v.high > space.v.high);
    if (R < -RES_linear() && reaches_end) {
        as_sense_at(r, 0.0, surface, u_adj, v_pick);
        return 0;
    }
    if (R - rr <= RES_linear() && reaches_end) {
        side_at(r, true, reversed ? rr : 0.0, surface, u_adj, v_pick);
        side_at(r, false, reversed ? 0.0 : rr, surface, u_adj, v_pick);
        return 0;
    }
    // The tube's curvature is constant, and for positive R the other one falls steadily as v moves
    // away from 0. One sample at the box's v of greatest size therefore gives the extremes: a box
    // from -0.5 to 1.2 is sampled at 1.2.
    double v_star;
    if (v.high <= a)
        v_star = v.low;
    else if (v.low >= -a)
        v_star = v.high;
    else
        v_star = std::fabs(v.high) > std::fabs(v.low) + a ? v.high : v.low;
    reg_extremes acc;
    vector point{};
    surface_curvature(surface, u_adj, v_star, acc, &point);
    return sampled_conclusion(r, acc);
}

// Moves each non-null side of an underlying record onto the offset
// surface: the radius by the offset, the point to the offset surface at the
// underlying point's parameters.
void offset_sides(QSU_min_radii_t* r, OFFSET_SURF_s* offset, node* under)
{
    node* surface = reinterpret_cast<node*>(offset);
    for (const bool concave : {true, false}) {
        double& radius = concave ? r->concave_radius : r->convex_radius;
        if (radius == NULL_DOUBLE) continue;
        // The radius is shifted before the place is looked at, so it is right even when there is
        // no point or the point has no parameters.
        radius += concave ? -offset->offset : offset->offset;
        vector& point = concave ? r->concave_pvec : r->convex_pvec;
        double* uv = concave ? r->concave_uv : r->convex_uv;
        if (vector_is_null(point)) continue;
        svec on_under{};
        QCU_set_svec(&on_under, under, point, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&on_under) != 0) continue;
        // The parameters found underneath also hold on the offset, so they are stored and used to
        // evaluate the moved point.
        uv[0] = on_under.u;
        uv[1] = on_under.v;
        point = surface_point(surface, on_under.u, on_under.v);
    }
}

// The marched scales report a straight section as RES_ten_size, and this recognises that value. It
// must run before any offset is added, which would hide the mark.
bool near_flat(double radius) { return std::fabs(radius - ten_size()) <= negligible_curvature(); }

// Nulls a flat side; gives a side with a u its v_mid and point.
void finish_generated_side(QSU_min_radii_t* r, bool concave, node* surface, double v_mid, bool null_flat)
{
    double& radius = concave ? r->concave_radius : r->convex_radius;
    double* uv = concave ? r->concave_uv : r->convex_uv;
    vector& point = concave ? r->concave_pvec : r->convex_pvec;
    // `null_flat` is true for marched scales only. Closed-form radii do not use the flat mark, so
    // they are not compared with it.
    if (null_flat && near_flat(radius)) {
        radius = NULL_DOUBLE;
        uv[0] = uv[1] = NULL_DOUBLE;
        point = null_vector;
        return;
    }
    // Without a u there is no place to give, and the radius stands alone.
    if (uv[0] == NULL_DOUBLE) {
        uv[1] = NULL_DOUBLE;
        point = null_vector;
        return;
    }
    // Along v a swept or spun surface only moves or turns its profile, so the curvature does not
    // change. Any v would do, and the middle of the box lies within it.
    uv[1] = v_mid;
    point = surface_point(surface, uv[0], v_mid);
}

int offset_reg_radii(QSU_min_radii_t* r, OFFSET_SURF_s* offset, interval u, interval v, double v_mid, bool quick)
{
    node* under = offset->surface;
    if (type_of(under) != SPUN_SURF_nt) {
        QSU_reg_min_radii(r, nullptr, under, u, v, quick);
        // As in offset_radii, two zero radii mark an unusable or unbounded surface and must not be
        // shifted.
        if (std::fabs(r->concave_radius) <= RES_relative && std::fabs(r->convex_radius) <= RES_relative) return 0;
        offset_sides(r, offset, under);
        return 0;
    }
    QSU__spun_surf_reg_scales(&r->concave_radius, &r->convex_radius, &r->concave_uv[0], &r->convex_uv[0],
                              reinterpret_cast<SPUN_SURF_s*>(under), u.low, u.high, false);
    r->concave_uv[1] = r->convex_uv[1] = NULL_DOUBLE;
    // Flat sides are nulled before the offset is added. Afterwards the value would no longer match
    // the flat mark, and the side would show a large but false radius.
    for (const bool concave : {true, false}) {
        double& radius = concave ? r->concave_radius : r->convex_radius;
        if (!near_flat(radius)) continue;
        radius = NULL_DOUBLE;
        (concave ? r->concave_uv : r->convex_uv)[0] = NULL_DOUBLE;
    }
    if (std::fabs(r->concave_radius) <= RES_relative && std::fabs(r->convex_radius) <= RES_relative) return 0;
    for (const bool concave : {true, false}) {
        double& radius = concave ? r->concave_radius : r->convex_radius;
        if (radius == NULL_DOUBLE) continue;
        radius += concave ? -offset->offset : offset->offset;
        finish_generated_side(r, concave, reinterpret_cast<node*>(offset), v_mid, false);
    }
    return 0;
}

bool same_interval(interval a, interval b)
{
    const double tol = RES_angular();
    // A null natural range never matches, so a surface without one is marched.
    return !interval_is_null(b) && std::fabs(a.low - b.low) <= tol && std::fabs(a.high - b.high) <= tol;
}

int generated_reg_radii(QSU_min_radii_t* r, node* surface, interval u, double v_mid, bool quick)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // The closed forms describe the whole profile. A box over part of u may miss the place of
    // tightest bend, so it takes the marching route.
    const bool whole_u = same_interval(u, space.u);
    bool null_flat = true;
    if (type_of(surface) == SWEPT_SURF_nt) {
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(surface);
        if (type_of(swept->section) == ELLIPSE_nt && CNS_sweep_normal_to_profile(swept) && whole_u) {
            swept_ellipse_radii(r, swept);
            // The radius of a swept ellipse occurs at an end of the major axis, u = 0. A side that
            // does not bend keeps no parameter.
            r->concave_uv[0] = r->concave_radius == NULL_DOUBLE ? NULL_DOUBLE : 0.0;
            r->convex_uv[0] = r->convex_radius == NULL_DOUBLE ? NULL_DOUBLE : 0.0;
            null_flat = false;
        } else {
            QSU__swept_surf_reg_scales(&r->concave_radius, &r->convex_radius, &r->concave_uv[0], &r->convex_uv[0],
                                       swept, u.low, u.high, quick);
        }
    } else {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (type_of(spun->profile) == ELLIPSE_nt && CNS_spun_has_x_axis(spun) && whole_u) {
            radii_spun_ellipse(r, spun);
            null_flat = false;
        } else {
            QSU__spun_surf_reg_scales(&r->concave_radius, &r->convex_radius, &r->concave_uv[0], &r->convex_uv[0],
                                      spun, u.low, u.high, quick);
        }
    }
    for (const bool concave : {true, false}) {
        if ((concave ? r->concave_radius : r->convex_radius) == NULL_DOUBLE) {
            double* uv = concave ? r->concave_uv : r->convex_uv;
            // A null side must carry no place. Clearing it also removes a u that the scale
            // routines may have set.
            uv[0] = uv[1] = NULL_DOUBLE;
            (concave ? r->concave_pvec : r->convex_pvec) = null_vector;
            continue;
        }
        finish_generated_side(r, concave, surface, v_mid, null_flat);
    }
    return 0;
}

// ------------------------------------------------------------ B-surface boxes

// The pieces of a box interval against a natural range: below, inside,
// above (null where empty). A periodic direction keeps it whole inside.
struct split_interval {
    interval below = null_interval, inside = null_interval, above = null_interval;
};

split_interval split_against(interval box, interval natural, bool periodic)
{
    split_interval s;
    // A periodic direction has no outside, and a missing range gives nothing to split against.
    if (periodic || interval_is_null(natural)) {
        s.inside = box;
        return s;
    }
    const double a = RES_angular();
    // The second test takes in a box that ends on the range's low edge: it counts as wholly below,
    // since the inside piece would have no width. The test for the high edge mirrors this.
    if (box.high < natural.low - a || (box.high <= natural.low + a && box.low < natural.low - a)) {
        s.below = box;
        return s;
    }
    if (box.low >= natural.high - a && box.high > natural.high + a) {
        s.above = box;
        return s;
    }
    // With a natural range from 0 to 1, a box from -0.5 to 1.5 splits into -0.5 to 0, 0 to 1 and 1
    // to 1.5. An overhang within the angular precision makes no outer piece and is cut off.
    if (box.low < natural.low - a) s.below = {box.low, natural.low};
    if (box.high > natural.high + a) s.above = {natural.high, box.high};
    s.inside = {std::max(box.low, natural.low), std::min(box.high, natural.high)};
    return s;
}

// The breakpoints of an inner piece: its ends and the distinct knots
// strictly inside it (in a periodic direction the knots repeat by the
// period), in a temporary block owned by `block`.
int span_range_of_interval(double** out, DS_block_scope& block, const knot_direction& d, interval piece,
                           bool periodic)
{
    const double a = RES_angular();
    const int first = d.first_span, last = d.last_span;
    const double period = d.knots[last] - d.knots[first];
    int shifts_low = 0, shifts_high = 0;
    // Knots 0 to 4 and a piece from 3 to 6 give shifts -1 to 3, one period to spare at each end.
    // Of the repeated knots 4 and 5 fall strictly inside, so the result is 3, 4, 5, 6.
    if (periodic && period > a) {
        shifts_low = static_cast<int>(std::floor((piece.low - d.knots[first]) / period)) - 1;
        shifts_high = static_cast<int>(std::ceil((piece.high - d.knots[first]) / period)) + 1;
        // A box many periods long still takes a bounded number of knots.
        shifts_low = std::max(shifts_low, shifts_high - 64);
    }
    const int per_period = last - first + 1;
    // Room for each knot in each period plus the two ends. It must be worked out after the shifts
    // are limited, because the loop below writes without a bound check.
    const int capacity = 2 + per_period * (shifts_high - shifts_low + 1);
    auto* values = static_cast<double*>(DS_alloc(capacity * static_cast<int>(sizeof(double)), 2, nullptr));
    // From here the scope owns the array and `out` only borrows it, so the pointer is valid no
    // longer than the caller's scope object.
    block.reset(values);
    int n = 0;
    values[n++] = piece.low;
    for (int shift = shifts_low; shift <= shifts_high; ++shift) {
        // Within one period the seam knot is taken once.
        const int top = (periodic && shift < shifts_high) ? last - 1 : last;
        for (int i = first; i <= top; ++i) {
            const double k = d.knots[i] + shift * period;
            // The third test drops knots closer than the angular precision, so the breakpoints
            // rise strictly and no cell between them is empty.
            if (k > piece.low + a && k < piece.high - a && k > values[n - 1] + a) values[n++] = k;
        }
    }
    values[n++] = piece.high;
    *out = values;
    return n;
}

// The straight line from a point on a strip's low edge to the one opposite on its high edge. Root,
// direction and length have meaning only when `set` is true.
struct ruling {
    bool set = false;
    vector root, direction;
    double length = 0.0;
};

// Samples a strip [low, high] of one direction beyond the natural range,
// along the breakpoints of the other direction, adding a sample where two
// successive rulings of the strip cross.
void extension_strip_curvatures(reg_extremes& acc, node* surface, bool in_u, double low, double high,
                                const double* breakpoints, int count)
{
    const double a = RES_angular(), linear = RES_linear();
    auto sample = [&](double strip, double along, vector* point) {
        if (in_u)
            surface_curvature(surface, strip, along, acc, point);
        else
            surface_curvature(surface, along, strip, acc, point);
    };
    // Kept outside the loop so that the first ruling of a span is also compared with the last one
    // of the span before.
    ruling previous;
    for (int k = 0; k + 1 < count; ++k) {
        const double b0 = breakpoints[k], b1 = breakpoints[k + 1];
        // Three samples cover a span, the last one held 10 * linear short of the next breakpoint,
        // where curvature may jump. From 0 to 1 they lie at 0, about 0.5 and just under 1. A span
        // too narrow for this takes one sample at its start.
        const double step = 0.5 * (b1 - 10.0 * linear - b0);
        const int samples = step * 2.0 > a ? 3 : 1;
        for (int i = 0; i < samples; ++i) {
            const double s = b0 + i * step;
            vector p_low{}, p_high{};
            sample(low, s, &p_low);
            sample(high, s, &p_high);
            ruling current;
            // A ruling needs both of its points and a length above the linear precision; otherwise
            // it stays unset and is not compared.
            if (!vector_is_null(p_low) && !vector_is_null(p_high)) {
                const vector d = snapped(p_high - p_low);
                const double L = length(d);
                if (L > linear) current = {true, p_low, (1.0 / L) * d, L};
            }
            if (current.set && previous.set) {
                vector on_current{}, on_previous{};
                if (MAT_closest_points_on_lines(on_current, on_previous, current.root, current.direction,
                                                previous.root, previous.direction)) {
                    const double t = dot(on_current - current.root, current.direction);
                    // Only a crossing strictly between the two edges lies within the strip.
                    // Neighbouring rulings that meet there show the surface closing in on itself,
                    // where it may bend more sharply than at either edge.
                    if (t > 0.0 && t < current.length) {
                        vector extra{};
                        // The fraction along the ruling is carried over to the strip's parameter:
                        // for a strip from 1 to 3 and a crossing a quarter of the way along, the
                        // sample is taken at 1.5.
                        sample(low + (high - low) * t / current.length, s, &extra);
                    }
                }
            }
            // An unset ruling is stored as well, so rulings on either side of a gap are not
            // compared as if they were neighbours.
            previous = current;
        }
    }
}

int bsurf_reg_min_radii(QSU_min_radii_t* r, B_SURFACE_s* b, interval u, interval v)
{
    node* surface = reinterpret_cast<node*>(b);
    const NURBS_SURF_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 2;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool u_periodic = space.u_start == QSU_periodic, v_periodic = space.v_start == QSU_periodic;
    const split_interval su = split_against(u, space.u, u_periodic);
    const split_interval sv = split_against(v, space.v, v_periodic);
    // These scopes own the breakpoint arrays and must live until the last use of u_breaks and
    // v_breaks below.
    DS_block_scope u_block, v_block;
    double *u_breaks = nullptr, *v_breaks = nullptr;
    int n_u = 0, n_v = 0;
    if (!interval_is_null(su.inside))
        n_u = span_range_of_interval(&u_breaks, u_block, direction_of(nurbs, true), su.inside, u_periodic);
    if (!interval_is_null(sv.inside))
        n_v = span_range_of_interval(&v_breaks, v_block, direction_of(nurbs, false), sv.inside, v_periodic);
    reg_extremes acc;
    const double inside = 10.0 * RES_linear();
    // Each cell between breakpoints is sampled on its own, its high ends drawn in so that the
    // samples stay in one span. Where a direction has no inside piece its count is 0 and the loops
    // do nothing.
    for (int i = 0; i + 1 < n_u; ++i)
        for (int j = 0; j + 1 < n_v; ++j)
            grid_curvature_extremes(acc, surface, {u_breaks[i], u_breaks[i + 1] - inside},
                                    {v_breaks[j], v_breaks[j + 1] - inside});
    // A strip beyond one direction needs breakpoints to run along in the other, so this covers
    // boxes that overhang in one direction while partly inside in the other.
    if (n_v > 0)
        for (const interval part : {su.below, su.above})
            if (!interval_is_null(part))
                extension_strip_curvatures(acc, surface, true, part.low, part.high, v_breaks, n_v);
    if (n_u > 0)
        for (const interval part : {sv.below, sv.above})
            if (!interval_is_null(part))
                extension_strip_curvatures(acc, surface, false, part.low, part.high, u_breaks, n_u);
    // A box outside the natural range in both directions reaches none of the loops above. It is
    // judged by its corner nearest the range: against 0 to 1 both ways, a box from 2 to 3 both
    // ways is sampled at (2, 2).
    if (!acc.any_point) {
        auto nearest = [](const split_interval& s) {
            if (!interval_is_null(s.below)) return s.below.high;
            if (!interval_is_null(s.above)) return s.above.low;
            return NULL_DOUBLE;
        };
        const double cu = nearest(su), cv = nearest(sv);
        if (cu != NULL_DOUBLE && cv != NULL_DOUBLE) {
            vector point{};
            surface_curvature(surface, cu, cv, acc, &point);
        }
    }
    if (!acc.any_point) return 2;
    const extremes& e = acc.e;
    const double g = negligible_curvature();
    if (near_g(e.smallest)) {
        set_concave(r, NULL_DOUBLE, null_vector, no_uv);
        // A curvature no larger than g is flat and gives null here, where sampled_conclusion would
        // give RES_ten_size.
        if (std::fabs(e.largest) > g)
            set_convex(r, 1.0 / e.largest, e.largest_point, e.largest_uv);
        else
            set_convex(r, NULL_DOUBLE, null_vector, no_uv);
    } else if (near_g(e.largest)) {
        set_convex(r, NULL_DOUBLE, null_vector, no_uv);
        if (std::fabs(e.smallest) > g)
            set_concave(r, 1.0 / std::fabs(e.smallest), e.smallest_point, e.smallest_uv);
        else
            set_concave(r, NULL_DOUBLE, null_vector, no_uv);
    } else {
        set_convex(r, 1.0 / e.largest, e.largest_point, e.largest_uv);
        set_concave(r, 1.0 / std::fabs(e.smallest), e.smallest_point, e.smallest_uv);
    }
    // Parameters past a periodic direction's end come back by one period.
    for (double* uv : {r->concave_uv, r->convex_uv}) {
        // A box may run past the seam of a periodic direction: with a range from 0 to 4, a place
        // found at u = 5 is returned as 1. The point needs no change, as it is the same on the
        // surface.
        if (u_periodic && uv[0] != NULL_DOUBLE && uv[0] - space.u.high > RES_angular())
            uv[0] -= space.u.high - space.u.low;
        if (v_periodic && uv[1] != NULL_DOUBLE && uv[1] - space.v.high > RES_angular())
            uv[1] -= space.v.high - space.v.low;
    }
    return 0;
}

}  // namespace

// Returns 0 when the record holds an answer and 2 when nothing could be sampled or the kind is
// unknown. `quick` matters to blends, swept and spun surfaces, and offsets that pass it on.
int QSU_reg_min_radii(QSU_min_radii_t* result, void*, node* surface, interval u, interval v, bool quick)
{
    const double size = RES_size();
    *result = empty_radii();
    // Where the torus, blend, PE and B-surface routes return 2 for want of samples, these starting
    // values are what remains, so the radii must not be read then.
    result->concave_radius = size;
    result->convex_radius = -size;
    const double u_mid = 0.5 * (u.low + u.high), v_mid = 0.5 * (v.low + v.high);
    // Brings the middle of the box back by one turn for the kinds whose u is an angle: a box from
    // 6 to 8 has its middle at 7 and is placed at about 0.717. A box from 5 to 7 keeps 6, which is
    // below a full turn.
    const double u_adj = u_mid - 2.0 * std::numbers::pi > RES_angular() ? u_mid - 2.0 * std::numbers::pi : u_mid;
    switch (type_of(surface)) {
    case PLANE_nt:
        result->concave_radius = result->convex_radius = NULL_DOUBLE;
        return 0;
    case CYLINDER_nt:
        as_sense_at(result, reinterpret_cast<CYLINDER_s*>(surface)->radius, surface, u_adj, v_mid);
        return 0;
    case SPHERE_nt:
        as_sense_at(result, reinterpret_cast<SPHERE_s*>(surface)->radius, surface, u_adj, v_mid);
        return 0;
    case CONE_nt: {
        const auto* cone = reinterpret_cast<CONE_s*>(surface);
        // The radius of the cone's circle at the low end of v: radius 5, v.low -4 and a half-angle
        // with sine 0.6 and cosine 0.8 give 5 - 3 = 2. The place is taken at v.low to match.
        as_sense_at(result, cone->radius + v.low * cone->sin_half_angle / cone->cos_half_angle, surface, u_adj,
                    v.low);
        return 0;
    }
    case TORUS_nt: return torus_reg_radii(result, reinterpret_cast<TORUS_s*>(surface), v, u_adj, v_mid);
    case BLENDED_EDGE_nt:
        // The quick answer is the smaller range of the blend, wherever the box lies. Otherwise the
        // blend is sampled over the box like a PE surface.
        if (quick) {
            const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
            as_sense_at(result, std::min(std::fabs(blend->range[0]), std::fabs(blend->range[1])), surface, u_mid,
                        v_mid);
            return 0;
        }
        [[fallthrough]];
    case PE_SURF_nt: {
        reg_extremes acc;
        grid_curvature_extremes(acc, surface, u, v);
        return sampled_conclusion(result, acc);
    }
    case OFFSET_SURF_nt:
        return offset_reg_radii(result, reinterpret_cast<OFFSET_SURF_s*>(surface), u, v, v_mid, quick);
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: return generated_reg_radii(result, surface, u, v_mid, quick);
    case PARASURF_nt:
    case CPS_nt:
        // Patches are judged as a whole, so the box does not narrow the answer. An unusable patch
        // still returns 0, and two zero radii are what tells the caller.
        if (!patch_radii(result, surface)) *result = empty_radii();
        return 0;
    case B_SURFACE_nt: return bsurf_reg_min_radii(result, reinterpret_cast<B_SURFACE_s*>(surface), u, v);
    default:
        // An unknown kind gets zero radii as well as result 2, and the surface is named in the
        // report.
        result->concave_radius = result->convex_radius = 0.0;
        ERR_report(module_name, file_label, "QSU_reg_min_radii", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", surface);
        return 2;
    }
}
