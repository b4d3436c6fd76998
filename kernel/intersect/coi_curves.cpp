// Coincidence of two whole curves. Pairs of one analytic kind are decided
// in closed form, pairs of one generated kind by comparing definitions
// (defining surfaces, base curves, control polygons, segment trees), and a
// pair of different kinds by their ends or a sampled point. The closed
// forms answer in terms of the geometry; `COI_curve_curve` then folds in
// the two sense characters.
//
// Invariants: no node is changed and nothing is kept; every comparison of
// two points snaps coordinate differences below 1e-18 to zero; walks over
// received segment trees and over chains of PE definitions are bounded by a
// depth limit, beyond which the answer is no match (trees) or failure
// (chains). Reports are mild (class 2) and return.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_CURVES";

// How deep one comparison may follow PE curves defined by other PE curves.
constexpr int pe_chain_depth_limit = 64;
// Counts the nested calls of `coi__pe_pe_curve` on this thread. The nesting arises when a PE
// curve's internal geometry is itself compared through `COI_curve_curve`, so received data that
// form a loop of definitions come to an end at the limit.
thread_local int pe_chain_depth = 0;

// Holds one level of the chain for as long as it lives. The destructor gives the level back on
// whichever return path the comparison takes, so one pair's depth does not leak into the next.
struct pe_chain_step {
    pe_chain_step() { ++pe_chain_depth; }
    ~pe_chain_step() { --pe_chain_depth; }
    // A copy would lower the count twice for one increment, hence no copying or assignment.
    pe_chain_step(const pe_chain_step&) = delete;
    pe_chain_step& operator=(const pe_chain_step&) = delete;
};

// Strictly below `RES_small` counts as zero; a difference equal to it is kept.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// The snapping is done per component, before squaring. The result is a squared length, so callers
// compare it with a squared tolerance or take the root first.
double squared_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return x * x + y * y + z * z;
}

// The bound is inclusive: points exactly `t` apart are within. With `t` zero the points must agree
// in every coordinate after snapping.
bool within(vector p, vector q, double t) { return squared_length(p - q) <= t * t; }

// A null pointer answers 1 and never reaches `DS_node_type`, so callers may switch on the result
// without testing the pointer first.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(node* curve)
{
    // Every curve record keeps its sense at the same place as a LINE.
    return reinterpret_cast<LINE_s*>(curve)->sense;
}

// The pair functions share one set of codes: 0 coincident and running the same way, 1 coincident
// and running opposite ways, 2 near or overlapping without being shown to coincide throughout, 3
// not coincident, 4 could not be decided. The sense characters are not looked at here;
// `COI_curve_curve` applies them to 0 and 1 afterwards.
int coi__line_line(node* c1, node* c2, double t)
{
    const auto* a = reinterpret_cast<const LINE_s*>(c1);
    const auto* b = reinterpret_cast<const LINE_s*>(c2);
    const double angular = RES_angular();
    // For unit directions the cross product's length is the sine of the angle between the lines,
    // so this is that sine squared. It is the same for parallel and opposed directions; the dot
    // product at the end tells those apart.
    const double cross_d = squared_length(cross(a->direction, b->direction));
    if (cross_d > angular * angular) return 3;
    // Crossing the vector between the two base points with b's direction leaves only its part
    // perpendicular to b, so base points far apart along the same line give zero.
    const double off = squared_length(cross(a->pvec - b->pvec, b->direction));
    if (off > t * t) return 3;
    // Adds the drift that the remaining angle builds up over the model size to the offset at the
    // base point. If the size were 1000, a sine of 1e-11 would add 1e-8; with t = 1e-5 and an
    // offset of 9.995e-6 the sum is 1.0005e-5, so the answer is 2 and not 0 or 1.
    if (t < std::sqrt(off) + std::sqrt(cross_d) * RES_size()) return 2;
    return dot(a->direction, b->direction) > 0.0 ? 0 : 1;
}

// Tests radius, centre and tilt separately for a clear 3, then their sum for a full match. The
// cheapest test comes first, and each later one may assume that the earlier differences are within
// t.
int coi__circle_circle(node* c1, node* c2, double t)
{
    const auto* a = reinterpret_cast<const CIRCLE_s*>(c1);
    const auto* b = reinterpret_cast<const CIRCLE_s*>(c2);
    const double angular = RES_angular();
    const double dr = std::fabs(a->radius - b->radius);
    if (dr > t) return 3;
    const double dc = squared_length(a->centre - b->centre);
    if (dc > t * t) return 3;
    const double dn = squared_length(cross(a->normal, b->normal));
    // A tilt moves the rim by about its sine times the radius, so the sine is limited to t /
    // radius. With t = 1e-5 and radius 10 the limit is 1e-6: a sine of 2e-6 gives 3, while 5e-7
    // passes on to the next test.
    if (dn > t * t / (a->radius * a->radius)) return 3;
    if (dn >= angular * angular) return 2;
    // Differences that each pass may still add up to more than t. With t = 1e-5, centres 6e-6
    // apart and radii differing by 6e-6 sum to 1.2e-5, which gives 2.
    if (t < std::sqrt(dc) + std::sqrt(dn) * a->radius + dr) return 2;
    return dot(a->normal, b->normal) > 0.0 ? 0 : 1;
}

// Follows the circle test with a second radius and the x axis added. The axes are compared by
// cross product, so an x axis pointing the opposite way counts as equal, as it describes the same
// ellipse.
int coi__ellipse_ellipse(node* c1, node* c2, double t)
{
    const auto* a = reinterpret_cast<const ELLIPSE_s*>(c1);
    const auto* b = reinterpret_cast<const ELLIPSE_s*>(c2);
    const double angular = RES_angular();
    const double dr = std::fabs(a->minor_radius - b->minor_radius);
    const double dR = std::fabs(a->major_radius - b->major_radius);
    const double dc = squared_length(a->centre - b->centre);
    if (dr > t || dR > t || dc > t * t) return 3;
    const double dn = squared_length(cross(a->normal, b->normal));
    const double dx = squared_length(cross(a->x_axis, b->x_axis));
    // Both the tilt of the plane and the turn within it are measured at the major radius, where
    // they move the curve furthest.
    const double limit = t * t / (a->major_radius * a->major_radius);
    if (dn > limit || dx > limit) return 3;
    if (dn >= angular * angular || dx >= angular * angular) return 2;
    if (t < dr + dR + std::sqrt(dc) + (std::sqrt(dn) + std::sqrt(dx)) * a->major_radius) return 2;
    return dot(a->normal, b->normal) > 0.0 ? 0 : 1;
}

// Expects the circle first; `COI_curve_curve` swaps its arguments when they come the other way
// round. The swap needs no correction of the code, because the sign of the dot product of the
// normals does not depend on the order.
int coi__circle_ellipse(node* circle, node* ellipse, double t)
{
    const auto* c = reinterpret_cast<const CIRCLE_s*>(circle);
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(ellipse);
    const double angular = RES_angular();
    const double r = c->radius;
    // The ellipse must be nearly round: both of its radii have to lie within t of the circle's.
    // Radii 10 and 10.5 against a circle of radius 10 give m = 0.5, the larger misfit.
    const double m = std::fmax(std::fabs(r - e->major_radius), std::fabs(e->minor_radius - r));
    if (m > t) return 3;
    const double dc = squared_length(c->centre - e->centre);
    if (dc > t * t) return 3;
    const double dn = squared_length(cross(c->normal, e->normal));
    if (dn > t * t / (r * r)) return 3;
    if (dn >= angular * angular) return 2;
    if (t < std::sqrt(dc) + std::sqrt(dn) * r + m) return 2;
    return dot(c->normal, e->normal) > 0.0 ? 0 : 1;
}

// The order used to pick which curve of a mixed pair is sampled and which is tested against the
// point. Kinds that are not named share rank 5, between B-curves and SP-curves.
int coi__curve_rank(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return 1;
    case CIRCLE_nt: return 2;
    case ELLIPSE_nt: return 3;
    case B_CURVE_nt: return 4;
    case SP_CURVE_nt: return 6;
    case SILHOUETTE_nt: return 7;
    case INTERSECTION_nt: return 8;
    case PE_CURVE_nt: return 9;
    default: return 5;
    }
}

// Puts the lower rank first by changing the caller's pointers. Equal ranks stay in the order
// given.
void coi__order_by_rank(node*& first, node*& second)
{
    if (coi__curve_rank(second) < coi__curve_rank(first)) std::swap(first, second);
}

// Gives the i-th hvec of a limit, or null when the limit is missing or too short to hold it, so
// callers test the pointer and not the length.
hvec* limit_hvec(LIMIT_s* limit, int i)
{
    if (limit == nullptr || DS_variable_length(limit) <= i) return nullptr;
    return &GDS_hvecs(limit->hvec)[i];
}

// Asks whether a limit's first point lies on the other curve. Limits of type 'T' are refused here;
// they count only through `coi__limits_match`, which also looks at their second hvec.
bool coi__limit_on_curve(LIMIT_s* end, node* other, double t)
{
    if (end == nullptr || end->type == 'T') return false;
    const hvec* h = limit_hvec(end, 0);
    if (h == nullptr) return false;
    cvec on{};
    return COI_pvec_curve(&on, h->pvec, other, t);
}

// Two limits match when they have the same type and their first points agree within t. For type
// 'T' a's second point must also agree with b's second point or lie on `b_curve`. The test is not
// symmetric: b's second point is not tried on a's curve.
bool coi__limits_match(LIMIT_s* a, LIMIT_s* b, node* b_curve, double t)
{
    if (a == nullptr || b == nullptr || a->type != b->type) return false;
    const hvec* a0 = limit_hvec(a, 0);
    const hvec* b0 = limit_hvec(b, 0);
    if (a0 == nullptr || b0 == nullptr || !within(a0->pvec, b0->pvec, t)) return false;
    if (a->type != 'T') return true;
    const hvec* a1 = limit_hvec(a, 1);
    if (a1 == nullptr) return false;
    const hvec* b1 = limit_hvec(b, 1);
    if (b1 != nullptr && within(a1->pvec, b1->pvec, t)) return true;
    cvec on{};
    return COI_pvec_curve(&on, a1->pvec, b_curve, t);
}

// A pair of defining surfaces compared: identical nodes count as 0.
int surfaces_compared(node* a, node* b) { return a == b ? 0 : COI_surface_surface(a, b); }

// True for the two codes that mean full coincidence, whichever way the normals point.
bool coincident_code(int code) { return code == 0 || code == 1; }

// Works in two stages. The surfaces fix `pairing`: 0 for the same direction, 1 for opposite
// directions, 2 when they do not match as a pair. A point test then decides whether the curves
// meet at all, since two surfaces may intersect in several separate branches and matching surfaces
// alone do not prove the same branch.
int coi__int_int(node* c1, node* c2, double t)
{
    auto* i1 = reinterpret_cast<INTERSECTION_s*>(c1);
    auto* i2 = reinterpret_cast<INTERSECTION_s*>(c2);
    node* const* s1 = i1->surface;
    node* const* s2 = i2->surface;
    int pairing = 2;
    const bool straight_same = s1[0] == s2[0] && s1[1] == s2[1];
    const bool crossed_same = s1[0] == s2[1] && s1[1] == s2[0];
    if (straight_same) {
        pairing = 0;
    } else if (crossed_same) {
        pairing = 1;
    } else {
        // A straight pair found coincident keeps the crossed pairs out, even
        // when its partner is not: a surface cannot stand for both of the
        // other curve's surfaces.
        bool straight_coincident = false;
        // The straight comparison is skipped when the curves share a surface node crosswise. The
        // crossed comparison below then finds that shared node at once through the identity test.
        if (s1[0] != s2[1] && s1[1] != s2[0]) {
            const int first = surfaces_compared(s1[0], s2[0]);
            if (coincident_code(first)) {
                straight_coincident = true;
                const int second = surfaces_compared(s1[1], s2[1]);
                // Direction depends on both surfaces, so two reversals cancel. Codes 1 and 1 give
                // pairing 0, while 1 and 0 give pairing 1.
                if (coincident_code(second)) pairing = first == second ? 0 : 1;
            }
        }
        if (!straight_coincident) {
            const int first = surfaces_compared(s1[0], s2[1]);
            if (coincident_code(first)) {
                const int second = surfaces_compared(s1[1], s2[0]);
                // Swapping the surfaces reverses the direction once more, so the two answers are
                // the other way round here: codes 0 and 0 give pairing 1, and 1 and 0 give pairing
                // 0.
                if (coincident_code(second)) pairing = first == second ? 1 : 0;
            }
        }
    }

    const int class_1 = QCU_classify_curve(c1);
    const int class_2 = QCU_classify_curve(c2);
    auto closes = [](int c) { return c == QCU_periodic || c == QCU_closed; };
    // A closed branch has no ends to compare, so one point of the other curve is tested against
    // the closed one. A hit returns `pairing` as it stands, which may be 2.
    if (closes(class_1) || closes(class_2)) {
        node* holder = closes(class_1) ? c1 : c2;
        node* sampled = holder == c1 ? c2 : c1;
        cvec any{};
        QCU_any_cvec(&any, sampled);
        cvec on{};
        return COI_pvec_curve(&on, any.pvec, holder, t) ? pairing : 3;
    }
    // With unmatched surfaces the curves can at best overlap, so a single contact at one of the
    // first curve's limits is enough for 2, and full coincidence is never claimed.
    if (pairing == 2) {
        if (coi__limits_match(i1->start, i2->start, c2, t) || coi__limits_match(i1->start, i2->end, c2, t) ||
            coi__limits_match(i1->end, i2->start, c2, t) || coi__limits_match(i1->end, i2->end, c2, t) ||
            coi__limit_on_curve(i1->start, c2, t) || coi__limit_on_curve(i1->end, c2, t))
            return 2;
        return 3;
    }
    // Curves running opposite ways have start facing end, so the limits are paired crosswise. One
    // matching pair, or one limit point lying on the other curve, is enough to establish the same
    // branch.
    const bool reversed = pairing == 1;
    if (coi__limits_match(i1->start, reversed ? i2->end : i2->start, c2, t) ||
        coi__limits_match(i1->end, reversed ? i2->start : i2->end, c2, t) || coi__limit_on_curve(i1->start, c2, t) ||
        coi__limit_on_curve(i1->end, c2, t) || coi__limit_on_curve(i2->start, c1, t) ||
        coi__limit_on_curve(i2->end, c1, t))
        return pairing;
    return 3;
}

// Decides from the definitions: the size of the offsets, then the base curves, then the surfaces
// that give the offsets their side. Only base curves with code 0 get as far as the surfaces; their
// other codes are passed on unchanged.
int coi__offset_offset(node* c1, node* c2, double t)
{
    auto* o1 = reinterpret_cast<OFFSET_CURVE_s*>(c1);
    auto* o2 = reinterpret_cast<OFFSET_CURVE_s*>(c2);
    // An offset is measured along the surface normal, so a surface of sense '-' turns its sign. A
    // missing surface counts as '+'.
    auto signed_offset = [](OFFSET_CURVE_s* o) {
        const char sense = o->surface != nullptr ? reinterpret_cast<PLANE_s*>(o->surface)->sense : '+';
        return sense == '-' ? -o->offset : o->offset;
    };
    const double d1 = signed_offset(o1), d2 = signed_offset(o2);
    // Signs are ignored at this point because the relation of the surfaces is not yet known.
    // Offsets of different size cannot match in full on the same base, so a sampled point only
    // chooses between 2 and 3.
    if (std::fabs(std::fabs(d1) - std::fabs(d2)) > t) return test_mid_cvec(c1, c2, t) ? 2 : 3;
    // `NULL_DOUBLE` asks for the default linear resolution, so the base curves are not compared
    // with the caller's t.
    const int bases = COI_curve_curve(o1->curve, o2->curve, NULL_DOUBLE);
    if (bases != 0) return bases;
    const int surfaces = COI_surface_surface(o1->surface, o2->surface);
    double e = 0.0;
    if (surfaces == 0) {
        e = d1 - d2;
    } else if (surfaces == 1) {
        // Opposed surfaces turn the meaning of the second sign, so equal positions need d1 = -d2.
        // Offsets 2 and -2 give e = 0 and a match; 2 and 2 give e = -4 and the answer 3.
        e = -d2 - d1;
    } else {
        return surfaces == 4 ? 4 : 3;
    }
    return std::fabs(e) > t ? 3 : 0;
}

// The valid parameter range of NURBS data from its knots.
interval nurbs_range(const NURBS_CURVE_s* d)
{
    // The range starts at the first knot where the multiplicities counted so far exceed the
    // degree, and ends at the knot found the same way from the back. For degree 3, knots 0, 0.5, 1
    // with multiplicities 4, 1, 4 give 0 to 1; eight single knots 0 to 7 give 3 to 4. A bound that
    // is never reached stays `NULL_DOUBLE`.
    int sum = 0;
    double start = NULL_DOUBLE, end = NULL_DOUBLE;
    for (int i = 0; i < d->n_knots; ++i) {
        sum += d->knot_mult->mult[i];
        if (sum > d->degree) {
            start = d->knots->knots[i];
            break;
        }
    }
    sum = 0;
    for (int i = d->n_knots - 1; i >= 0; --i) {
        sum += d->knot_mult->mult[i];
        if (sum > d->degree) {
            end = d->knots->knots[i];
            break;
        }
    }
    return {start, end};
}

// Must hold before `nurbs_range` or a knot loop runs: both arrays exist and are at least as long
// as `n_knots` claims. It says nothing about the control vertices, which are checked where they
// are used.
bool nurbs_readable(const NURBS_CURVE_s* d)
{
    return d != nullptr && d->knot_mult != nullptr && d->knots != nullptr && d->n_knots > 0 &&
           DS_variable_length(d->knot_mult) >= d->n_knots && DS_variable_length(d->knots) >= d->n_knots;
}

// Compares the points at the middle of the two parameter ranges first, and goes on to the full
// comparison of the definitions only when they agree within t. Unreadable data, a missing range
// bound or a failed evaluation gives 4.
int coi__b_b_curve(node* c1, node* c2, double t)
{
    auto* b1 = reinterpret_cast<B_CURVE_s*>(c1);
    auto* b2 = reinterpret_cast<B_CURVE_s*>(c2);
    if (!nurbs_readable(b1->nurbs) || !nurbs_readable(b2->nurbs)) return 4;
    const interval r1 = nurbs_range(b1->nurbs), r2 = nurbs_range(b2->nurbs);
    if (r1.low == NULL_DOUBLE || r1.high == NULL_DOUBLE || r2.low == NULL_DOUBLE || r2.high == NULL_DOUBLE) return 4;
    cvec m1{}, m2{};
    if (QCU_cvec_at_parm(&m1, nullptr, 0, 0.5 * (r1.low + r1.high), c1) != 0) return 4;
    if (QCU_cvec_at_parm(&m2, nullptr, 0, 0.5 * (r2.low + r2.high), c2) != 0) return 4;
    if (!within(m1.pvec, m2.pvec, t)) return 3;
    const int match = b_curves_coincide(b1, b2);
    // Codes 0 to 3 are passed on; anything else from the comparison becomes 4, so callers see only
    // the five known codes.
    if (match >= 0 && match <= 3) return match;
    return 4;
}

// Compares two B-curves term by term: the counts and form first, then vertices, then knots. Equal
// shapes described differently, for instance with an extra knot, do not match. The angular
// resolution serves as tolerance for vertices and knots alike.
bool coi__sp_b_curves_match(B_CURVE_s* a, B_CURVE_s* b)
{
    const NURBS_CURVE_s* d1 = a != nullptr ? a->nurbs : nullptr;
    const NURBS_CURVE_s* d2 = b != nullptr ? b->nurbs : nullptr;
    if (!nurbs_readable(d1) || !nurbs_readable(d2)) return false;
    if (d1->degree != d2->degree || d1->n_vertices != d2->n_vertices || d1->n_knots != d2->n_knots ||
        d1->rational != d2->rational || d1->vertex_dim != d2->vertex_dim)
        return false;
    const int dim = d1->vertex_dim;
    if (d1->bspline_vertices == nullptr || d2->bspline_vertices == nullptr ||
        DS_variable_length(d1->bspline_vertices) < d1->n_vertices * dim ||
        DS_variable_length(d2->bspline_vertices) < d2->n_vertices * dim)
        return false;
    const int coordinates = d1->rational ? dim - 1 : dim;
    const double angular = RES_angular();
    for (int i = 0; i < d1->n_vertices; ++i) {
        const double* p = d1->bspline_vertices->vertices + i * dim;
        const double* q = d2->bspline_vertices->vertices + i * dim;
        // A rational vertex carries its weight last, and its coordinates are divided by it before
        // comparing. With dimension 3 the vertex (2, 4, 2) stands for (1, 2).
        const double wp = d1->rational ? p[dim - 1] : 1.0, wq = d1->rational ? q[dim - 1] : 1.0;
        double s = 0.0;
        for (int c = 0; c < coordinates && c < 3; ++c) {
            const double diff = snapped(p[c] / wp - q[c] / wq);
            s += diff * diff;
        }
        if (s > angular * angular) return false;
    }
    for (int i = 0; i < d1->n_knots; ++i) {
        if (d1->knot_mult->mult[i] != d2->knot_mult->mult[i]) return false;
        if (std::fabs(d1->knots->knots[i] - d2->knots->knots[i]) > angular) return false;
    }
    return true;
}

// On one shared surface node the B-curves decide between 0 and 2. On two surfaces even a
// coincident pair yields no more than 2, because parameters on different surfaces are not
// compared. Code 1 is never returned, as no reversed match is tried.
int coi__sp_sp_curve(node* c1, node* c2)
{
    auto* s1 = reinterpret_cast<SP_CURVE_s*>(c1);
    auto* s2 = reinterpret_cast<SP_CURVE_s*>(c2);
    if (s1->surface == s2->surface) return coi__sp_b_curves_match(s1->b_curve, s2->b_curve) ? 0 : 2;
    const int surfaces = COI_surface_surface(s1->surface, s2->surface);
    if (surfaces == 3) return 3;
    if (surfaces == 4) return 4;
    return 2;
}

// ---------------------------------------------------------------- PE curves

// Two segment trees walked in step: 0 when every basic segment matches its
// partner, 2 otherwise (also for a tree deeper than the walk allows).
int seg_trees_match(node* a, node* b, double t, int depth)
{
    if (depth > QCU_segment_tree_depth_limit || a == nullptr || b == nullptr) return 2;
    const int ta = DS_node_type(a), tb = DS_node_type(b);
    if (ta == BASIC_SEGMENT_nt && tb == BASIC_SEGMENT_nt) {
        auto* sa = reinterpret_cast<BASIC_SEGMENT_s*>(a);
        auto* sb = reinterpret_cast<BASIC_SEGMENT_s*>(b);
        const int na = DS_variable_length(a), nb = DS_variable_length(b);
        // The array holds four vertices of equal dimension, so its length must be a multiple of 4
        // and at least 12, which is dimension 3. Sixteen reals would mean dimension 4, of which
        // the first three coordinates are compared.
        if (na != nb || na < 12 || na % 4 != 0) return 2;
        const int dim = na / 4;
        for (int i = 0; i < 4; ++i) {
            const double* p = sa->bezier_vertices + i * dim;
            const double* q = sb->bezier_vertices + i * dim;
            if (!within({p[0], p[1], p[2]}, {q[0], q[1], q[2]}, t)) return 2;
        }
        return 0;
    }
    if (ta == SUPER_SEGMENT_nt && tb == SUPER_SEGMENT_nt) {
        auto* sa = reinterpret_cast<SUPER_SEGMENT_s*>(a);
        auto* sb = reinterpret_cast<SUPER_SEGMENT_s*>(b);
        // The trees must branch in the same way, with splits at equal parameters. One curve
        // divided at different places therefore gives 2, which leaves the matter open and does not
        // mean the curves are apart.
        if (!RES_equal_relative(sa->split, sb->split)) return 2;
        if (seg_trees_match(sa->first, sb->first, t, depth + 1) != 0) return 2;
        return seg_trees_match(sa->last, sb->last, t, depth + 1);
    }
    return 2;
}

int coi__seg_trees_match(node* a, node* b, double t) { return seg_trees_match(a, b, t, 0); }

// A segment of a PE curve's tree is a cubic in three dimensions.
HULL_s* hull_of(node* segment)
{
    auto* basic = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    return basic->hull != nullptr ? basic->hull : CNS_ensure_seg_hull(basic, 4, 3);
}

// Passed through the `void*` of the segment walks. The outer walk uses only `other_tree`; the
// inner walk uses `hull`, which belongs to the outer walk's current segment.
struct apart_walk {
    node* other_tree;
    HULL_s* hull;
};

int segment_near_hull(node* segment, double, double, int, int, void* data)
{
    auto* walk = static_cast<apart_walk*>(data);
    // A node that is not a basic segment is passed over, and the walk goes on.
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt) return 1;
    // 2 ends the inner walk: this segment of b comes near.
    return CNS_hulls_clash(walk->hull, hull_of(segment)) == 2 ? 1 : 2;
}

// Runs a full inner walk of b's tree for one segment of a, so the cost grows with the product of
// the segment counts. It ends early both ways: the inner walk at the first near segment, the outer
// walk at the first segment that is apart.
int segment_apart_from_tree(node* segment, double, double, int, int, void* data)
{
    auto* walk = static_cast<apart_walk*>(data);
    if (segment == nullptr || DS_node_type(segment) != BASIC_SEGMENT_nt) return 1;
    apart_walk inner{walk->other_tree, hull_of(segment)};
    const int near = QCU_all_basic_segs_do(walk->other_tree, 0, 0, 0.0, 1.0, segment_near_hull, &inner);
    // No segment of b came near: this segment is apart, and so are the curves.
    return near == 2 ? 1 : 2;
}

// Answers 3 when some segment of a has a hull clear of the hulls of b's segments, otherwise 2. The
// test works one way only: clashing hulls do not prove coincidence, so it never gives 0. Missing
// trees also give 2.
int coi__seg_tree_apart(node* a, node* b)
{
    node* tree_a = reinterpret_cast<PE_CURVE_s*>(a)->approx;
    node* tree_b = reinterpret_cast<PE_CURVE_s*>(b)->approx;
    if (tree_a == nullptr || tree_b == nullptr) return 2;
    apart_walk walk{tree_b, nullptr};
    return QCU_all_basic_segs_do(tree_a, 0, 0, 0.0, 1.0, segment_apart_from_tree, &walk) == 2 ? 3 : 2;
}

// Answers 3 only when each curve has a piece away from the other. If p2 is a part of p1, the first
// walk gives 3 because p1 reaches beyond p2, but the second gives 2, so the overlap is not lost.
int pe_hull_test(node* p1, node* p2)
{
    const int h = coi__seg_tree_apart(p1, p2);
    return h == 3 ? coi__seg_tree_apart(p2, p1) : h;
}

// The fallback when definitions do not settle a pair: matching trees give 0, otherwise the hulls
// choose between 2 and 3. It never gives 1, so callers may swap the curves freely.
int coi__pe_by_approx(node* a, node* b, double t)
{
    if (coi__seg_trees_match(reinterpret_cast<PE_CURVE_s*>(a)->approx, reinterpret_cast<PE_CURVE_s*>(b)->approx, t) ==
        0)
        return 0;
    return pe_hull_test(a, b);
}

// Reads the data as those of an internal PE curve, so the result has meaning only for type 'I'.
INT_PE_DATA_s* internal_data(node* pe) { return reinterpret_cast<INT_PE_DATA_s*>(reinterpret_cast<PE_CURVE_s*>(pe)->data); }

// The first `count` reals of a PE curve's data, or null when the record
// is too short for them.
const double* reals_of(node* pe, int count)
{
    INT_PE_DATA_s* data = internal_data(pe);
    if (data == nullptr || data->real_array == nullptr || DS_variable_length(data->real_array) < count) return nullptr;
    return data->real_array->values;
}

// The geometry array is the variable part of the node, so its length is checked before the first
// entry is read.
node* internal_geom_of(node* pe)
{
    auto* curve = reinterpret_cast<PE_CURVE_s*>(pe);
    return DS_variable_length(pe) >= 1 ? curve->internal_geom[0] : nullptr;
}

bool has_transform(node* pe) { return reinterpret_cast<PE_CURVE_s*>(pe)->tf != nullptr; }

// Equal definitions prove coincidence, but unequal ones prove nothing, so every failed condition
// leads to the approximations and not to 3. A transform on either curve also rules the shortcut
// out, because the definitions then no longer describe the final positions by themselves.
int coi__pe_kind14_pair(node* p1, node* p2, double t)
{
    INT_PE_DATA_s* d1 = internal_data(p1);
    INT_PE_DATA_s* d2 = internal_data(p2);
    const double* r1 = reals_of(p1, 1);
    const double* r2 = reals_of(p2, 1);
    node* g1 = internal_geom_of(p1);
    node* g2 = internal_geom_of(p2);
    // The order matters: a non-null `r1` and `r2` show that the data records exist, and only then
    // are `int_array` and the reals read.
    if (r1 != nullptr && r2 != nullptr && g1 != nullptr && g2 != nullptr &&
        (d1->int_array != nullptr) == (d2->int_array != nullptr) && RES_equal_relative(r1[0], r2[0]) &&
        !has_transform(p1) && !has_transform(p2) && COI_surface_surface(g1, g2) == 0)
        return 0;
    return coi__pe_by_approx(p1, p2, t);
}

// Takes the six reals as two triples and holds each to the caller's t, whereas the underlying
// curves are compared at the default resolution. An answer of 4 from a chain that is too deep
// merely fails the `== 0` test, and the approximations decide.
int coi__pe_kind2_pair(node* p1, node* p2, double t)
{
    const double* r1 = reals_of(p1, 6);
    const double* r2 = reals_of(p2, 6);
    node* g1 = internal_geom_of(p1);
    node* g2 = internal_geom_of(p2);
    if (r1 != nullptr && r2 != nullptr && g1 != nullptr && g2 != nullptr &&
        within({r1[0], r1[1], r1[2]}, {r2[0], r2[1], r2[2]}, t) &&
        within({r1[3], r1[4], r1[5]}, {r2[3], r2[4], r2[5]}, t) && !has_transform(p1) && !has_transform(p2) &&
        COI_curve_curve(g1, g2, NULL_DOUBLE) == 0)
        return 0;
    return coi__pe_by_approx(p1, p2, t);
}

// Here the two reals must agree relatively, not within t. The rest follows the kind 2 test,
// including the recursion into the underlying curves.
int coi__pe_kind3_pair(node* p1, node* p2, double t)
{
    const double* r1 = reals_of(p1, 2);
    const double* r2 = reals_of(p2, 2);
    node* g1 = internal_geom_of(p1);
    node* g2 = internal_geom_of(p2);
    if (r1 != nullptr && r2 != nullptr && g1 != nullptr && g2 != nullptr && RES_equal_relative(r1[0], r2[0]) &&
        RES_equal_relative(r1[1], r2[1]) && !has_transform(p1) && !has_transform(p2) &&
        COI_curve_curve(g1, g2, NULL_DOUBLE) == 0)
        return 0;
    return coi__pe_by_approx(p1, p2, t);
}

// Expects the kind 3 curve as b and compares a with the geometry that b is built on. This is done
// only when both carry the same transform node or none, since the inner curve is taken without b's
// transform.
int coi__pe_kind3_vs(node* a, node* b, double t)
{
    auto* pa = reinterpret_cast<PE_CURVE_s*>(a);
    auto* pb = reinterpret_cast<PE_CURVE_s*>(b);
    bool trees = true;
    if (pa->tf == pb->tf) {
        node* inner = internal_geom_of(b);
        const int direct = inner != nullptr ? COI_curve_curve(a, inner, NULL_DOUBLE) : 2;
        if (direct == 0) return 0;
        // Only an open answer of 2 makes the trees worth comparing. After 1, 3 or 4 they are
        // skipped and the hulls decide; when the transforms differ, the trees are always tried.
        trees = direct == 2;
    }
    if (trees && coi__seg_trees_match(pa->approx, pb->approx, t) == 0) return 0;
    return pe_hull_test(a, b);
}

// Missing data give 0, which lies outside the accepted kinds and so ends in the report of an
// unknown type.
int pe_kind(node* pe)
{
    INT_PE_DATA_s* data = internal_data(pe);
    return data != nullptr ? data->geom_type : 0;
}

int unknown_pe(node* pe)
{
    ERR_report(module_name, file_label, "coi__pe_pe_curve", ERR_mild_internal, 0, "Unknown internal PE type : $node",
               pe);
    return 4;
}

}  // namespace

int coi__pe_pe_curve(node* p1, node* p2, double t)
{
    // Tested before the step is made, so a refused call leaves the count unchanged. An enclosing
    // comparison may still reach an answer from its segment trees or hulls.
    if (pe_chain_depth >= pe_chain_depth_limit) return 4;
    pe_chain_step step;
    auto* a = reinterpret_cast<PE_CURVE_s*>(p1);
    auto* b = reinterpret_cast<PE_CURVE_s*>(p2);
    // Two internal curves are sent out by kind, with 1 and 4 treated alike. The kinds are checked
    // first, so the branches below can rely on values 1 to 5, and what remains after kinds 1, 4, 5
    // and 2 is kind 3.
    if (a->type == 'I' && b->type == 'I') {
        const int k1 = pe_kind(p1), k2 = pe_kind(p2);
        if (k1 < 1 || k1 > 5) return unknown_pe(p1);
        if (k2 < 1 || k2 > 5) return unknown_pe(p2);
        const bool row14 = k1 == 1 || k1 == 4, col14 = k2 == 1 || k2 == 4;
        // Kind 5 is compared only with its own kind, through the approximations. Against another
        // kind the answer is 2 without looking at the geometry.
        if (k1 == 5 || k2 == 5) return k1 == 5 && k2 == 5 ? coi__pe_by_approx(p1, p2, t) : 2;
        if (row14) {
            if (col14) return coi__pe_kind14_pair(p1, p2, t);
            if (k2 == 2) return coi__pe_by_approx(p1, p2, t);
            return coi__pe_kind3_vs(p1, p2, t);
        }
        if (k1 == 2) {
            if (col14) return coi__pe_by_approx(p2, p1, t);
            if (k2 == 2) return coi__pe_kind2_pair(p1, p2, t);
            return coi__pe_by_approx(p1, p2, t);
        }
        // The arguments are swapped because `coi__pe_kind3_vs` takes the kind 3 curve second. Its
        // answers are 0, 2 or 3, none of which depends on the order.
        if (col14) return coi__pe_kind3_vs(p2, p1, t);
        if (k2 == 2) return coi__pe_by_approx(p2, p1, t);
        return coi__pe_kind3_pair(p1, p2, t);
    }
    if (a->type == 'E' && b->type == 'E') {
        if (coi__seg_trees_match(a->approx, b->approx, t) == 0) return 0;
        return pe_hull_test(p1, p2);
    }
    // From here on one curve is internal and the other is taken as external, in whichever order
    // they came.
    node* internal = a->type == 'I' ? p1 : p2;
    node* external = internal == p1 ? p2 : p1;
    const int kind = pe_kind(internal);
    if (kind < 1 || kind > 4) return unknown_pe(p1);
    // An untransformed kind 3 curve can be judged by the curve it is built on. If that is the
    // external curve itself the answer is 0 at once; otherwise the trees give 0 or 2, and the
    // hulls are not consulted.
    if (kind == 3 && !has_transform(internal)) {
        node* inner = internal_geom_of(internal);
        if (inner == external) return 0;
        // A piece of another PE curve: its tree against the external one's.
        // Received data may name geometry of another kind here, which has
        // no tree to compare.
        if (type_of(inner) != PE_CURVE_nt) return 2;
        return coi__seg_trees_match(reinterpret_cast<PE_CURVE_s*>(inner)->approx,
                                    reinterpret_cast<PE_CURVE_s*>(external)->approx, t);
    }
    return pe_hull_test(p1, p2);
}

// Samples one point of the higher-ranked curve and tests it on the lower-ranked one. A single
// common point cannot prove coincidence, so callers turn true into 2 and false into 3, never into
// 0.
bool test_mid_cvec(node* c1, node* c2, double t)
{
    node* a = c1;
    node* b = c2;
    coi__order_by_rank(a, b);
    switch (type_of(b)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt:
    case INTERSECTION_nt:
    case SILHOUETTE_nt:
    case OFFSET_CURVE_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt:
        break;
    default:
        // Only the sampled curve's kind is checked. After the report the result is false, which
        // callers read as 3.
        ERR_report(module_name, file_label, "test_mid_cvec", ERR_mild_internal, 0, "Unrecognised curve $node", b);
        return false;
    }
    cvec any{};
    QCU_any_cvec(&any, b);
    cvec on{};
    return COI_pvec_curve(&on, any.pvec, a, t);
}

namespace {

// The start and end points of an open curve; false after a mild report
// for a kind whose ends cannot be had, and false without one for a curve of
// a known kind whose data give no ends.
bool end_points(vector* start, vector* end, node* curve)
{
    switch (type_of(curve)) {
    case PARACURVE_nt: {
        // The first and last control points of its segment of the composite.
        const auto* para = reinterpret_cast<PARACURVE_s*>(curve);
        const BEZIER_CURVE_s* bezier = para->cpc != nullptr ? para->cpc->bezier : nullptr;
        // The segment number comes from the data, so it is checked against both the stated count
        // and the real length of the array before it is used.
        if (bezier == nullptr || para->seg < 0 || para->seg >= bezier->segment_count ||
            para->seg >= DS_variable_length(bezier))
            return false;
        node* tree = bezier->segment[para->seg];
        QCU_segment_tree_start_point(start, tree, bezier->vertex_dimension);
        QCU_segment_tree_end_point(end, tree, bezier->vertex_dimension, bezier->order);
        // The tree functions return no status here, so a failure is recognised by a null vector in
        // either point.
        return !vector_is_null(*start) && !vector_is_null(*end);
    }
    case INTERSECTION_nt: {
        auto* i = reinterpret_cast<INTERSECTION_s*>(curve);
        const hvec* s = limit_hvec(i->start, 0);
        const hvec* e = limit_hvec(i->end, 0);
        // Both limits must give a point; one known end is not enough for the comparison of ends.
        if (s == nullptr || e == nullptr) return false;
        *start = s->pvec;
        *end = e->pvec;
        return true;
    }
    case PE_CURVE_nt: {
        cvec s{}, e{};
        // With no derivatives asked, answers 1 and 2 still give a valid
        // point (a PE curve along a parameter line of its surface may
        // answer 1); the evaluator extrapolates (3) only beyond the ends of
        // its range, not at 0 and 1 themselves.
        if (QCU_cvec_at_parm(&s, nullptr, 0, 0.0, curve) > 3 || QCU_cvec_at_parm(&e, nullptr, 0, 1.0, curve) > 3)
            return false;
        *start = s.pvec;
        *end = e.pvec;
        return true;
    }
    case B_CURVE_nt: {
        const NURBS_CURVE_s* d = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
        if (!nurbs_readable(d)) return false;
        const interval r = nurbs_range(d);
        cvec s{}, e{};
        if (QCU_cvec_at_parm(&s, nullptr, 0, r.low, curve) != 0 || QCU_cvec_at_parm(&e, nullptr, 0, r.high, curve) != 0)
            return false;
        *start = s.pvec;
        *end = e.pvec;
        return true;
    }
    // The range comes from the SP-curve itself, and both ends must evaluate with status 0, which
    // is stricter than for PE curves above.
    case SP_CURVE_nt: {
        interval r{};
        QCU_sp_curve_interval(&r, reinterpret_cast<SP_CURVE_s*>(curve));
        cvec s{}, e{};
        if (QCU_cvec_at_parm(&s, nullptr, 0, r.low, curve) != 0 || QCU_cvec_at_parm(&e, nullptr, 0, r.high, curve) != 0)
            return false;
        *start = s.pvec;
        *end = e.pvec;
        return true;
    }
    default:
        break;
    }
    ERR_report(module_name, file_label, "limited_limited", ERR_mild_internal, 0, "Unrecognised curve $node", curve);
    return false;
}

}  // namespace

// Counts how many ends coincide or lie on the other curve and answers 2 from two contacts on,
// otherwise 3. It never gives 0 or 1. An arc and its chord share both ends and also get 2, so 2
// means a possible overlap, not a proven one.
int limited_limited(node* c1, node* c2, double t)
{
    // Offset curves and silhouettes are dealt with before `end_points`, which has no case for them
    // and would report them. An offset curve is judged by a sampled point, a silhouette is left
    // open.
    if (type_of(c1) == OFFSET_CURVE_nt || type_of(c2) == OFFSET_CURVE_nt) return test_mid_cvec(c1, c2, t) ? 2 : 3;
    if (type_of(c1) == SILHOUETTE_nt || type_of(c2) == SILHOUETTE_nt) return 2;
    vector ends_1[2]{}, ends_2[2]{};
    if (!end_points(&ends_1[0], &ends_1[1], c1) || !end_points(&ends_2[0], &ends_2[1], c2)) return 4;
    bool matched_1[2] = {false, false}, matched_2[2] = {false, false};
    int count = 0;
    // Records a meeting of ends on both sides. The flags keep a matched end from being counted
    // again when the remaining ends are tested against the whole curves below.
    const auto match = [&](int i, int j) {
        if (!within(ends_1[i], ends_2[j], t)) return false;
        matched_1[i] = matched_2[j] = true;
        ++count;
        return true;
    };
    // The first curve's start meets one end of the second at most; its end
    // is held against both, so that a short curve lying at one end of the
    // other counts both its ends there.
    if (!match(0, 0)) match(0, 1);
    match(1, 0);
    match(1, 1);
    if (count >= 2) return 2;
    // Ends without a partner may still lie inside the other curve. If c1 runs from 0 to 10 and c2
    // covers 2 to 5 of it, no ends meet, but both ends of c2 lie on c1, so the count reaches 2.
    // Curves that only touch end to end stop at 1 and get 3.
    cvec on{};
    for (int j = 0; j < 2; ++j)
        if (!matched_2[j] && COI_pvec_curve(&on, ends_2[j], c1, t) && ++count >= 2) return 2;
    for (int i = 0; i < 2; ++i)
        if (!matched_1[i] && COI_pvec_curve(&on, ends_1[i], c2, t) && ++count >= 2) return 2;
    return 3;
}

int COI_curve_curve(node* c1, node* c2, double tolerance)
{
    // `NULL_DOUBLE` stands for no tolerance given; the recursive calls in this file use it to get
    // the linear resolution.
    const double t = tolerance == NULL_DOUBLE ? RES_linear() : tolerance;
    // One node against itself is settled before its type is read, so neither the kind nor its data
    // matter.
    if (c1 == c2) return 0;
    const int t1 = type_of(c1), t2 = type_of(c2);
    // This only reports and does not return. Two curves of the same old kind then reach the
    // default case and give 4, while a mixed pair goes on to be classified.
    if (t1 == PARACURVE_nt || t1 == CPC_nt || t2 == PARACURVE_nt || t2 == CPC_nt)
        ERR_report(module_name, file_label, "COI_curve_curve", ERR_mild_internal, 0,
                   "Old style parametric geometry code deleted");
    int result = 4;
    if (t1 == t2) {
        switch (t1) {
        case LINE_nt: result = coi__line_line(c1, c2, t); break;
        case CIRCLE_nt: result = coi__circle_circle(c1, c2, t); break;
        case ELLIPSE_nt: result = coi__ellipse_ellipse(c1, c2, t); break;
        case INTERSECTION_nt: result = coi__int_int(c1, c2, t); break;
        case OFFSET_CURVE_nt: result = coi__offset_offset(c1, c2, t); break;
        case PE_CURVE_nt: result = coi__pe_pe_curve(c1, c2, t); break;
        case B_CURVE_nt: result = coi__b_b_curve(c1, c2, t); break;
        case SP_CURVE_nt: result = coi__sp_sp_curve(c1, c2); break;
        default:
            ERR_report(module_name, file_label, "COI_curve_curve", ERR_mild_internal, 0, "Unrecognised curve $node", c1);
            return 4;
        }
    } else {
        const int class_1 = QCU_classify_curve(c1), class_2 = QCU_classify_curve(c2);
        auto closes = [](int c) { return c == QCU_periodic || c == QCU_closed; };
        if (class_1 == QCU_open && class_2 == QCU_open) {
            result = limited_limited(c1, c2, t);
        } else if ((t1 == LINE_nt && closes(class_2)) || (t2 == LINE_nt && closes(class_1))) {
            return 3;
        } else if (t1 == CIRCLE_nt && t2 == ELLIPSE_nt) {
            result = coi__circle_ellipse(c1, c2, t);
        } else if (t1 == ELLIPSE_nt && t2 == CIRCLE_nt) {
            result = coi__circle_ellipse(c2, c1, t);
        } else {
            // No closed form covers the pair, so one sampled point decides between a possible
            // overlap and none.
            return test_mid_cvec(c1, c2, t) ? 2 : 3;
        }
    }
    // The closed forms ignore sense, so a difference in sense turns 0 into 1 and 1 into 0. Two
    // circles with opposed normals give 1; if their senses also differ, they run the same way and
    // the answer is 0. Codes 2, 3 and 4 carry no direction, so the earlier returns lose nothing by
    // skipping this step.
    const bool same_sense = sense_of(c1) == sense_of(c2);
    if (result == 0) return same_sense ? 0 : 1;
    if (result == 1) return same_sense ? 1 : 0;
    return result;
}
