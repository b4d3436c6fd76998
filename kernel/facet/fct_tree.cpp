// FCT_TREE: the initial facets of a general parametric ("tree") net. The
// net's parameter box is cut into four quarter cells, and each cell is split
// recursively, in u or in v, until it is flat against the run's surface
// tolerances, too small to split, or at the depth limit. Splits halve a
// cell, except that on a B-surface of even bending a quarter's first split
// in a direction may cut it in thirds (see `choose_thirds`). Every cell is one
// facet; a split keeps the old facet for one half and makes a new facet for
// the other, so neighbours of different sizes share their common side as
// several halfedges.
//
// Invariants kept:
// - a cell's facet loop runs counter-clockwise in (u, v): bottom in
//   increasing u, right in increasing v, top in decreasing u, left in
//   decreasing v; the cell's four fields name the first halfedge of each
//   side, whose start is that side's first corner;
// - every facet of the tree is amber, the exterior facet black;
// - no facet keeps more than 25 halfedges when its sides can be cut;
// - at the end, zero-length sides of the exterior (a pole's row of
//   vertices) are collapsed, so cells at a pole become triangles.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gmu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

namespace {

constexpr const char* label = "FCT_TREE";
constexpr double tiny_component = 1e-18;
constexpr int most_halfedges = 25;
constexpr int ring_step_cap = FCT_ring_step_cap;
constexpr int cut_depth_cap = 64;

struct fct_tree_cell {
    fct_facet* facet;
    fct_halfedge* bottom;
    fct_halfedge* right;
    fct_halfedge* top;
    fct_halfedge* left;
    bool split_v_next;
    bool left_degenerate, right_degenerate, bottom_degenerate, top_degenerate;
};

struct fct_tree_tolerances {
    double angle_tol;
    double distance_tol;
    double max_side;
    // How far a side's far end may leave its corner's tangent, and the
    // diagonal's far corner its corner's tangent plane, as multiples of
    // `distance_tol`.
    double side_offset;
    double diagonal_offset;
    double min_side;
};

// What one build reads everywhere.
struct tree_build {
    fct_net* net;
    node* surface;
    fct_tree_tolerances tol;
    int depth_limit;
    const GM_facet_view_record* view;  // null without view-dependent refinement
    int view_kind;
    char surface_sense;
    // Whether the first split of each quarter in u, and in v, makes thirds.
    bool thirds_u, thirds_v;
    // Whether the cells the tests keep are also measured against the
    // surface (see `measured_split`), and how far off it imprinting may move
    // a corner on the box's sides.
    bool measure_leaves;
    double thread_offset;
    // Whether the net closes on itself in u, and in v.
    bool closed_u, closed_v;
    // The polynomial patch under the net's box, when there is one.
    struct sag_patch* patch;
};

// The Bezier net of a polynomial patch of a B-surface over a parameter box
// that holds the net's whole box, for bounding how far a cell's triangles
// may lie off the surface without evaluating it (`sag_bound`).
constexpr int most_patch_order = 8;
struct sag_patch {
    int p, q;                  // degrees in u and in v
    interval u, v;             // the span's parameter ranges
    vector net[most_patch_order][most_patch_order];  // [i][j]: i along u
    // The bound's factors of the whole net (see `sag_bound`), and of the
    // boxes of a grid of equal boxes over its span, made when first asked.
    double ss, tt, st;
    static constexpr int grid = 8;
    bool box_known[grid][grid];
    double box_factors[grid][grid][3];
};

// The bound of `sag_bound` from the net's differences (p + 1) x (q + 1),
// before the factors of the cell's size: p(p - 1) times the largest second
// difference in u, q(q - 1) in v and pq the largest mixed one.
void net_factors(const vector (&net)[most_patch_order][most_patch_order], int p, int q, double* ss, double* tt,
                 double* st)
{
    // The largest squared differences.
    double a = 0, c = 0, m = 0;
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j <= q; ++j) {
            if (i + 2 <= p) {
                const vector d = net[i + 2][j] - 2.0 * net[i + 1][j] + net[i][j];
                a = std::fmax(a, dot(d, d));
            }
            if (j + 2 <= q) {
                const vector d = net[i][j + 2] - 2.0 * net[i][j + 1] + net[i][j];
                c = std::fmax(c, dot(d, d));
            }
            if (i + 1 <= p && j + 1 <= q) {
                const vector d = net[i + 1][j + 1] - net[i + 1][j] - net[i][j + 1] + net[i][j];
                m = std::fmax(m, dot(d, d));
            }
        }
    *ss = p * (p - 1) * std::sqrt(a);
    *tt = q * (q - 1) * std::sqrt(c);
    *st = p * q * std::sqrt(m);
}

bool is_null(double x) { return x == NULL_DOUBLE; }
double length(const vector& v) { return std::sqrt(dot(v, v)); }

vector snapped(vector v)
{
    if (std::fabs(v.x) < tiny_component) v.x = 0;
    if (std::fabs(v.y) < tiny_component) v.y = 0;
    if (std::fabs(v.z) < tiny_component) v.z = 0;
    return v;
}

double squared(const vector& v)
{
    const vector s = snapped(v);
    return dot(s, s);
}

char sense_of(node* geometry) { return FCT__sense_of(geometry); }

const fct_fvec& start_of(const fct_halfedge* h) { return h->backward->vertex->fvec; }
const fct_fvec& head_of(const fct_halfedge* h) { return h->vertex->fvec; }

// Corners: the start of each side's first halfedge.
const fct_fvec& BL(const fct_tree_cell& c) { return start_of(c.bottom); }
const fct_fvec& BR(const fct_tree_cell& c) { return start_of(c.right); }
const fct_fvec& TR(const fct_tree_cell& c) { return start_of(c.top); }
const fct_fvec& TL(const fct_tree_cell& c) { return start_of(c.left); }

[[noreturn]] void fault(const char* routine, const char* message)
{
    ERR_report("FCT", label, routine, ERR_severe, 0, message);
    std::terminate();  // not reached: a severe report unwinds
}

[[noreturn]] void fault_at(const char* routine, const char* message, double u, double v, node* surface)
{
    ERR_report("FCT", label, routine, ERR_severe, 0, message, u, v, surface);
    std::terminate();
}

[[noreturn]] void fault_fvec(const char* routine, const char* message, const fct_fvec* f)
{
    ERR_report("FCT", label, routine, ERR_severe, 0, message, f);
    std::terminate();
}

bool normals_differ(const vector& a, const vector& b, double angle_tol)
{
    if (angle_tol == 0.0 || vector_is_null(a) || vector_is_null(b)) return false;
    return length(cross(a, b)) > angle_tol || dot(a, b) < 0.0;
}

// The value moved by whole periods to within half a period of `near`.
double near_image(double value, double near, double period)
{
    if (is_null(period) || period <= 0.0) return value;
    return value - std::round((value - near) / period) * period;
}

// ---------------------------------------------------------------------------
// View-dependent side test
// ---------------------------------------------------------------------------

struct corner_point {
    vector position;
    vector normal;
};

int view_side_test(const tree_build& b, bool skip1, bool skip2, bool eye_test, corner_point a1, corner_point b1,
                   corner_point a2, corner_point b2)
{
    const GM_facet_view_record* view = b.view;
    if (b.surface_sense == '-') {
        for (corner_point* p : {&a1, &b1, &a2, &b2})
            if (!vector_is_null(p->normal)) p->normal = -1.0 * p->normal;
    }
    const vector direction = view->direction != nullptr ? *view->direction : vector{0, 0, 1};
    if (eye_test && !skip1 && !skip2) {
        // Kind 0: the record's vector is the view direction when its flag
        // byte is set, else the eye point.
        const auto sight = [&](const corner_point& a, const corner_point& z) {
            if (view->byte_one != 0) return direction;
            return MAT_normalise(0.5 * (a.position + z.position) - direction);
        };
        const bool first_small = length(cross(sight(a1, b1), b1.position - a1.position)) < 5 * view->view_dist;
        const bool second_small = length(cross(sight(a2, b2), b2.position - a2.position)) < 5 * view->view_dist;
        if (first_small && second_small) return 0;
    }
    const auto compare = [&](const corner_point& a, const corner_point& z) {
        const double va = view->dot != nullptr ? view->dot(a.normal.x, a.normal.y, a.normal.z, view->direction) : 0.0;
        const double vz = view->dot != nullptr ? view->dot(z.normal.x, z.normal.y, z.normal.z, view->direction) : 0.0;
        return view->split_test != nullptr ? view->split_test(va, vz, view->view_dist, view->view_angle, &a.position,
                                                              &z.position, &a.normal, &z.normal)
                                           : 2;
    };
    int result = 1;
    bool to_aspect = false;
    if (!skip1) {
        const int c = compare(a1, b1);
        if (c == 0) {
            result = 0;
            to_aspect = true;
        } else if (c == 1) {
            return 2;
        }
    }
    if (!to_aspect) {
        result = 1;
        if (!skip2) {
            const int c = compare(a2, b2);
            if (c == 0) result = 0;
            else if (c == 1) return 2;
        }
        if (skip1) return result;
    }
    if (!skip2 && (b.view_kind == 1 || b.view_kind == 3) &&
        10.0 * length(a1.position - a2.position) < length(a1.position - b1.position))
        return 2;
    return result;
}

corner_point point_of(const fct_fvec& f) { return {f.pvec, f.normal}; }

// ---------------------------------------------------------------------------
// Side and middle tests
// ---------------------------------------------------------------------------

// One pair of opposite sides: `v_sides` judges the left and right sides
// (cut by a split in v), otherwise the bottom and top (cut by a split in u).
int test_sides(const tree_build& b, const fct_tree_cell& c, bool v_sides)
{
    const char* routine = v_sides ? "test_left_right" : "test_bottom_top";
    const fct_fvec& bl = BL(c);
    const fct_fvec& br = BR(c);
    const fct_fvec& tr = TR(c);
    const fct_fvec& tl = TL(c);
    // Side one runs from a1 to b1, side two from a2 to b2.
    const fct_fvec& a1 = bl;
    const fct_fvec& b1 = v_sides ? tl : br;
    const fct_fvec& a2 = v_sides ? br : tl;
    const fct_fvec& b2 = tr;
    const bool skip1 = v_sides ? c.left_degenerate : c.bottom_degenerate;
    const bool skip2 = v_sides ? c.right_degenerate : c.top_degenerate;
    const double period = v_sides ? b.net->v_period : b.net->u_period;
    const double angular = RES_angular();

    if (!is_null(period) && period > 0.0) {
        const auto span = [&](const fct_fvec& lower, const fct_fvec& upper) {
            double s = v_sides ? upper.v - lower.v : upper.u - lower.u;
            s -= std::floor(s / period) * period;
            return s;
        };
        if (!skip1 && span(a1, b1) >= period / 2 - angular) return 2;
        if (!skip2 && span(a2, b2) >= period / 2 - angular) return 2;
    }
    const vector d1 = b1.pvec - a1.pvec;
    const vector d2 = b2.pvec - a2.pvec;
    const double min2 = b.tol.min_side * b.tol.min_side;
    if ((!skip1 && squared(d1) < min2) || (!skip2 && squared(d2) < min2)) return 0;

    const char* null_message = v_sides ? "Pv is null in:\n    $fct_fvec" : "Pu is null in:\n    $fct_fvec";
    const auto tangent_bad = [&](const fct_fvec& corner, const vector& d) {
        const vector p = v_sides ? corner.Pv : corner.Pu;
        if (vector_is_null(p)) fault_fvec(routine, null_message, &corner);
        const vector t = MAT_normalise_scaled(p);
        const double along = dot(t, d);
        if (along < -angular) return true;
        return b.tol.distance_tol != 0.0 && length(d - along * t) > b.tol.side_offset * b.tol.distance_tol;
    };
    // Corner order: left BL, TL and right TR, BR; bottom BL, BR and top TL, TR.
    if (!skip1 && (tangent_bad(a1, d1) || tangent_bad(b1, d1))) return 2;
    if (!skip2) {
        if (v_sides ? (tangent_bad(b2, d2) || tangent_bad(a2, d2)) : (tangent_bad(a2, d2) || tangent_bad(b2, d2)))
            return 2;
    }
    if (b.tol.max_side != 0.0 &&
        (squared(d1) > b.tol.max_side * b.tol.max_side || squared(d2) > b.tol.max_side * b.tol.max_side))
        return 2;
    if (!skip1 && normals_differ(a1.normal, b1.normal, b.tol.angle_tol)) return 2;
    if (!skip2 && normals_differ(a2.normal, b2.normal, b.tol.angle_tol)) return 2;
    if (b.view != nullptr) {
        const int r = view_side_test(b, skip1, skip2, b.view_kind == 0, point_of(a1), point_of(b1), point_of(a2),
                                     point_of(b2));
        if (r != 1) return r;
    }
    return 1;
}

// Whether the cell is not flat.
bool test_middle(const tree_build& b, const fct_tree_cell& c)
{
    const fct_fvec& bl = BL(c);
    const fct_fvec& br = BR(c);
    const fct_fvec& tr = TR(c);
    const fct_fvec& tl = TL(c);
    if (normals_differ(bl.normal, tr.normal, b.tol.angle_tol) || normals_differ(br.normal, tl.normal, b.tol.angle_tol))
        return true;
    double bru = br.u, tlv = tl.v;
    if (!is_null(b.net->u_period)) FCT_parm_into_period(&bru, bl.u, b.net->u_period);
    if (!is_null(b.net->v_period)) FCT_parm_into_period(&tlv, bl.v, b.net->v_period);
    const double uc = (1.2 * bl.u + bru) / 2.2;
    const double vc = (1.2 * bl.v + tlv) / 2.2;

    const bool want_normal = b.tol.angle_tol != 0.0 || b.view != nullptr;
    vector centre = null_vector, nc = null_vector;
    if (!want_normal) {
        svec s{};
        vector d[1] = {null_vector};
        const int r = QSU_svec_at_parms(&s, d, 0, 0, uc, vc, b.surface, false, false);
        if ((r != 0 && r != 2 && r != 3) || vector_is_null(d[0]))
            fault_at("test_middle", "Deparameterisation failure at centre!\n    $f,$f $node", uc, vc, b.surface);
        centre = d[0];
    } else {
        int status = 0, normal_status = 0;
        svec s{};
        vector d[4] = {null_vector, null_vector, null_vector, null_vector};
        QSU_normal_derivatives(&status, &s, d, &normal_status, &nc, 1, 1, uc, vc, b.surface, false, false);
        centre = d[0];
        if ((status != 0 && status != 2 && status != 3) || vector_is_null(centre) ||
            (normal_status != 0 && normal_status != 1) || (normal_status == 1 && vector_is_null(nc)))
            fault_at("test_middle", "Deparameterisation failure at centre!\n    $f,$f $node", uc, vc, b.surface);
        if (b.surface_sense == '-' && !vector_is_null(nc)) nc = -1.0 * nc;
        if (b.view != nullptr) c.facet->normal = nc;
    }
    if (want_normal && !vector_is_null(nc)) {
        if (normals_differ(nc, bl.normal, b.tol.angle_tol) || normals_differ(nc, tr.normal, b.tol.angle_tol))
            return true;
        if (b.view != nullptr) {
            const corner_point inner{centre, nc};
            if (view_side_test(b, false, false, false, point_of(bl), inner, point_of(tr), inner) == 2) return true;
        }
        if (b.tol.angle_tol != 0.0) {
            for (const fct_fvec* corner : {&bl, &tr, &br, &tl}) {
                if (vector_is_null(corner->normal)) continue;
                const vector to = MAT_normalise_scaled(corner->pvec - centre);
                if (std::fabs(dot(to, corner->normal)) > b.tol.angle_tol) return true;
            }
        }
    }
    if (b.tol.distance_tol == 0.0) return false;
    const vector e = 0.22727272727272727 * (1.4 * bl.pvec + br.pvec + tr.pvec + tl.pvec) - centre;
    const double off = want_normal && !vector_is_null(nc) ? std::fabs(dot(e, nc)) : length(e);
    if (off > b.tol.distance_tol) return true;
    if (!vector_is_null(bl.normal) &&
        std::fabs(dot(bl.normal, tr.pvec - bl.pvec)) > b.tol.diagonal_offset * b.tol.distance_tol)
        return true;
    if (!vector_is_null(br.normal) &&
        std::fabs(dot(br.normal, tl.pvec - br.pvec)) > b.tol.diagonal_offset * b.tol.distance_tol)
        return true;
    return false;
}

bool evaluate(fct_fvec* out, double u, double v, const tree_build& b, bool letter, const char* routine,
              const char* message);

// The n + 1 Bezier points from `points` (every `stride`-th) of the part of
// their curve over the fractions [a, z] of its parameter range, in place.
void restrict_bezier(vector* points, int stride, int n, double a, double z)
{
    const auto at = [&](int k) -> vector& { return points[k * stride]; };
    // The part over [a, 1]: the last point of each de Casteljau level.
    for (int level = 1; level <= n; ++level)
        for (int k = 0; k <= n - level; ++k) at(k) = (1 - a) * at(k) + a * at(k + 1);
    // Of that, the part over its first (z - a) / (1 - a): the first point
    // of each level.
    if (a >= 1) return;
    const double r = (z - a) / (1 - a);
    for (int level = 1; level <= n; ++level)
        for (int k = n; k >= level; --k) at(k) = (1 - r) * at(k - 1) + r * at(k);
}

// The factors of `net_factors` of the patch's net over the fractions
// [a0, a1] x [c0, c1] of its span.
void restricted_factors(const sag_patch& patch, double a0, double a1, double c0, double c1, double* ss, double* tt,
                        double* st)
{
    const int p = patch.p, q = patch.q;
    vector net[most_patch_order][most_patch_order];
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j <= q; ++j) net[i][j] = patch.net[i][j];
    for (int i = 0; i <= p; ++i) restrict_bezier(&net[i][0], 1, q, c0, c1);
    for (int j = 0; j <= q; ++j) restrict_bezier(&net[0][j], most_patch_order, p, a0, a1);
    net_factors(net, p, q, ss, tt, st);
}

// How far the triangles of the cell over [u0, u1] x [v0, v1], cut by either
// diagonal, may lie from the surface points of the same parameters; -1 when
// the build has no patch under the cell. In the cell's own fractions (s, t)
// the patch's second derivatives are bounded by its Bezier net over the
// cell, |S_ss| by p(p - 1), |S_tt| by q(q - 1) and |S_st| by pq times the
// largest second and mixed differences of that net. A point of a triangle
// is its corners' mean, each corner's Taylor remainder from it at most half
// the second derivative along the way there; over a right triangle of the
// unit cell that gives at most (|S_ss| + |S_tt| + 2 |S_st|) / 8. A bound
// within `limit` may be a looser one.
double sag_bound(const tree_build& b, double u0, double u1, double v0, double v1, double limit)
{
    sag_patch* patch = b.patch;
    if (patch == nullptr) return -1;
    const double su = patch->u.high - patch->u.low, sv = patch->v.high - patch->v.low;
    const auto fraction = [](double x, double low, double span) {
        return std::fmin(1.0, std::fmax(0.0, (x - low) / span));
    };
    const double a0 = fraction(u0, patch->u.low, su), a1 = fraction(u1, patch->u.low, su);
    const double c0 = fraction(v0, patch->v.low, sv), c1 = fraction(v1, patch->v.low, sv);
    if (!(a1 > a0) || !(c1 > c0)) return -1;
    // The differences of a net restricted to a part of its span are means
    // of the whole net's, scaled by the part's size: the whole net's bound
    // scaled is the cheaper one, the cell's own net the closer one.
    const double du = a1 - a0, dv = c1 - c0;
    const double whole = (patch->ss * du * du + patch->tt * dv * dv + 2 * patch->st * du * dv) / 8;
    if (whole <= limit) return whole;
    // The grid's boxes under the cell, when a few.
    constexpr int n = sag_patch::grid;
    const auto first = [](double x) { return std::min(n - 1, static_cast<int>(x * n)); };
    const auto last = [](double x) { return std::max(0, std::min(n - 1, static_cast<int>(std::ceil(x * n)) - 1)); };
    const int i0 = first(a0), i1 = std::max(i0, last(a1)), j0 = first(c0), j1 = std::max(j0, last(c1));
    if ((i1 - i0 + 1) * (j1 - j0 + 1) <= 4) {
        double f[3] = {0, 0, 0};
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) {
                if (!patch->box_known[i][j]) {
                    double* g = patch->box_factors[i][j];
                    restricted_factors(*patch, double(i) / n, double(i + 1) / n, double(j) / n, double(j + 1) / n,
                                       &g[0], &g[1], &g[2]);
                    patch->box_known[i][j] = true;
                }
                for (int k = 0; k < 3; ++k) f[k] = std::fmax(f[k], patch->box_factors[i][j][k]);
            }
        const double pu = n * du, pv = n * dv;
        const double boxes = (f[0] * pu * pu + f[1] * pv * pv + 2 * f[2] * pu * pv) / 8;
        if (boxes <= limit) return boxes;
    }
    double ss = 0, tt = 0, st = 0;
    restricted_factors(*patch, a0, a1, c0, c1, &ss, &tt, &st);
    return (ss + tt + 2 * st) / 8;
}

// The polynomial patch under the net's box: a B-surface, neither rational
// nor periodic, whose box lies inside one Bezier span in u and one in v.
bool find_sag_patch(sag_patch* out, const fct_net* net, node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt) return false;
    const NURBS_SURF_s* n = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (n == nullptr || n->rational || n->u_periodic || n->v_periodic || n->vertex_dim != 3) return false;
    const int p = n->u_degree, q = n->v_degree;
    if (p < 1 || q < 1 || p >= most_patch_order || q >= most_patch_order) return false;
    double ku[2 * most_patch_order], kv[2 * most_patch_order];
    int span_u = 0, span_v = 0, left = 0, right = 0;
    const double um = 0.5 * (net->uu.low + net->uu.high), vm = 0.5 * (net->vv.low + net->vv.high);
    if (!BGE_is_bezier_span(&span_u, ku, &left, &right, n->u_knot_mult->mult, n->u_knots->knots, n->n_u_knots, p,
                            n->n_u_vertices, um, false, true) ||
        !BGE_is_bezier_span(&span_v, kv, &left, &right, n->v_knot_mult->mult, n->v_knots->knots, n->n_v_knots, q,
                            n->n_v_vertices, vm, false, true))
        return false;
    out->u = {ku[p - 1], ku[p]};
    out->v = {kv[q - 1], kv[q]};
    const double angular = RES_angular();
    if (net->uu.low < out->u.low - angular || net->uu.high > out->u.high + angular ||
        net->vv.low < out->v.low - angular || net->vv.high > out->v.high + angular)
        return false;
    if (span_u < 0 || span_v < 0 || span_u + p > n->n_u_vertices - 1 || span_v + q > n->n_v_vertices - 1)
        return false;
    const double* vertices = n->bspline_vertices->vertices;
    out->p = p;
    out->q = q;
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j <= q; ++j) {
            const double* x = vertices + 3 * (n->n_v_vertices * (span_u + i) + span_v + j);
            out->net[i][j] = {x[0], x[1], x[2]};
        }
    net_factors(out->net, p, q, &out->ss, &out->tt, &out->st);
    for (auto& row : out->box_known)
        for (bool& known : row) known = false;
    return true;
}

// The surface points at the midpoints of a cell's sides (bottom, top,
// left, right) that its measure evaluated, for the split that follows.
struct side_midpoints {
    bool have[4];
    fct_fvec at[4];
};

// Whether a cell that the tests would keep must still be split, measured:
// 0 in u, 1 in v, 2 it stays a leaf. The tests judge a cell by the tangents
// and normals at its corners and one inner point, which bound the distance
// of its facets from the surface only where the surface bends evenly over
// the whole cell. A cell held close to the distance is therefore measured
// where its two triangles stray most, whichever diagonal cuts it: at its
// side midpoints, its middle (the midpoint of either diagonal) and the four
// triangles' centroids, each point against the surface point of the same
// parameters, along that point's normal.
//
// A corner on a side of the net's box (not a pole, not a closed seam) is
// where the face's edges may run: imprinting moves it onto the chords of
// the edge's thread, up to the edges' chord tolerance off the surface, and
// the facets carry that offset into the cell in proportion to the corner's
// weight. The measure adds it; a side on the box is left to the thread's
// chords. Sides too short to cut (`u_allowed`, `v_allowed` false) are not
// cut.
//
// A cell whose sag the patch's derivatives bound within the distance, with
// the offset added, is kept without a measure (`sag_bound`); only the
// others are evaluated. The sides' midpoints evaluated are left in `kept`
// (when not null), for the split.
int measured_split(const tree_build& b, const fct_tree_cell& c, bool u_allowed, bool v_allowed, side_midpoints* kept)
{
    if (!b.measure_leaves || (!u_allowed && !v_allowed)) return 2;
    const fct_fvec& bl = BL(c);
    const fct_fvec& br = BR(c);
    const fct_fvec& tr = TR(c);
    const fct_fvec& tl = TL(c);
    double u1 = br.u, v1 = tl.v;
    if (!is_null(b.net->u_period)) FCT_parm_into_period(&u1, bl.u, b.net->u_period);
    if (!is_null(b.net->v_period)) FCT_parm_into_period(&v1, bl.v, b.net->v_period);
    const bool letter = c.left_degenerate || c.right_degenerate || c.bottom_degenerate || c.top_degenerate;
    const double angular = RES_angular();
    const auto on_box = [&](double value, double box_end, bool open, bool degenerate) {
        return open && !degenerate && std::fabs(value - box_end) <= angular;
    };
    const bool bottom = on_box(bl.v, b.net->vv.low, !b.closed_v, c.bottom_degenerate);
    const bool top = on_box(v1, b.net->vv.high, !b.closed_v, c.top_degenerate);
    const bool left = on_box(bl.u, b.net->uu.low, !b.closed_u, c.left_degenerate);
    const bool right = on_box(u1, b.net->uu.high, !b.closed_u, c.right_degenerate);
    // The corners on the box: BL, BR, TR, TL.
    const bool moved[4] = {bottom || left, bottom || right, top || right, top || left};
    const double limit = b.tol.distance_tol;
    // Where the patch's derivatives keep the cell within the distance, with
    // what imprinting may add, nothing need be measured.
    const bool any_moved = moved[0] || moved[1] || moved[2] || moved[3];
    const double sag = sag_bound(b, bl.u, u1, bl.v, v1, limit - (any_moved ? b.thread_offset : 0.0));
    if (sag >= 0 && sag + (any_moved ? b.thread_offset : 0.0) <= limit) return 2;
    // How far the facet point `p`, at the fractions (s, t) of the cell, lies
    // off the surface, and how far imprinting may carry it further off.
    // At s = 1/2 the mean of the ends, as the split takes it.
    const auto surface_at = [&](double s, double t) {
        const double u = (1 - s) * bl.u + s * u1, v = (1 - t) * bl.v + t * v1;
        fct_fvec f{};
        evaluate(&f, u, v, b, letter, "measured_split", "Deparameterisation failure at centre!\n    $f,$f $node");
        return f;
    };
    const auto off_from = [](const fct_fvec& f, const vector& p) {
        const vector away = p - f.pvec;
        return vector_is_null(f.normal) ? length(away) : std::fabs(dot(away, f.normal));
    };
    const auto off = [&](double s, double t, const vector& p) { return off_from(surface_at(s, t), p); };
    const auto carried = [&](double s, double t) {
        const double weights[4] = {(1 - s) * (1 - t), s * (1 - t), s * t, (1 - s) * t};
        double w = 0;
        for (int k = 0; k < 4; ++k)
            if (moved[k]) w += weights[k];
        return w * b.thread_offset;
    };
    // The sides off the box, and whether they stray.
    struct side_point {
        double s, t;
        vector p;
        bool on_box;
    };
    const side_point sides[4] = {{0.5, 0, 0.5 * (bl.pvec + br.pvec), bottom},
                                 {0.5, 1, 0.5 * (tl.pvec + tr.pvec), top},
                                 {0, 0.5, 0.5 * (bl.pvec + tl.pvec), left},
                                 {1, 0.5, 0.5 * (br.pvec + tr.pvec), right}};
    double bend[2] = {0, 0};  // of the sides off the box a cut in u, and in v, halves
    for (int k = 0; k < 4; ++k) {
        const side_point& q = sides[k];
        if (q.on_box) continue;
        const fct_fvec f = surface_at(q.s, q.t);
        if (kept != nullptr) {
            kept->have[k] = true;
            kept->at[k] = f;
        }
        bend[k / 2] = std::fmax(bend[k / 2], off_from(f, q.p) + carried(q.s, q.t));
    }
    const bool strays[2] = {bend[0] > limit, bend[1] > limit};
    bool inner_strays = false;
    if (!strays[0] && !strays[1]) {
        // The middle, evaluated once, against both diagonals' midpoints; then
        // the centroids of the four triangles a cell may be cut into.
        const fct_fvec middle = surface_at(0.5, 0.5);
        const double middle_carried = carried(0.5, 0.5);
        inner_strays = off_from(middle, 0.5 * (bl.pvec + tr.pvec)) + middle_carried > limit ||
                       off_from(middle, 0.5 * (br.pvec + tl.pvec)) + middle_carried > limit;
        const double third = 1.0 / 3.0;
        const side_point inner[4] = {{2 * third, third, third * (bl.pvec + br.pvec + tr.pvec), false},
                                     {third, 2 * third, third * (bl.pvec + tr.pvec + tl.pvec), false},
                                     {third, third, third * (bl.pvec + br.pvec + tl.pvec), false},
                                     {2 * third, 2 * third, third * (br.pvec + tr.pvec + tl.pvec), false}};
        for (const side_point& q : inner) {
            if (inner_strays) break;
            inner_strays = off(q.s, q.t, q.p) + carried(q.s, q.t) > limit;
        }
        if (!inner_strays) return 2;
    }
    // A side that strays asks for its own cut; a middle that strays, for
    // the cut across the sides that stray more, which along the box thins
    // the row of cells there rather than adding cells along it.
    bool in_v = strays[0] && strays[1] ? c.split_v_next : strays[1] || (!strays[0] && bend[1] > bend[0]);
    if (inner_strays && bend[0] == bend[1]) in_v = c.split_v_next;
    if (in_v && !v_allowed) in_v = false;
    if (!in_v && !u_allowed) in_v = true;
    return in_v ? 1 : 0;
}

// 0 split in u, 1 split in v, 2 leaf; a measure's evaluations in `kept`.
int choose_split(const tree_build& b, const fct_tree_cell& c, int depth, side_midpoints* kept)
{
    const int bt = test_sides(b, c, false);
    if (bt == 2) {
        if (c.split_v_next && test_sides(b, c, true) == 2) return 1;
        return 0;
    }
    const int lr = test_sides(b, c, true);
    if (lr == 2) return 1;
    if (bt == 0 && lr == 0) return 2;
    if (!test_middle(b, c)) return measured_split(b, c, bt != 0, lr != 0, kept);
    if (bt == 0) return depth <= 2 || c.split_v_next ? 1 : measured_split(b, c, false, true, kept);
    if (lr == 0) return depth <= 2 || !c.split_v_next ? 0 : measured_split(b, c, true, false, kept);
    return c.split_v_next ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Splits
// ---------------------------------------------------------------------------

// The halfedge of a side, from `start` until `stop`, whose parameter range
// holds m; `increasing` when the side runs up in that parameter.
fct_halfedge* crossing(fct_halfedge* start, fct_halfedge* stop, double m, bool in_u, bool increasing, double period,
                       const char* routine, const char* message)
{
    const double angular = RES_angular();
    fct_halfedge* h = start;
    for (int steps = 0; steps < ring_step_cap; ++steps) {
        const double s = in_u ? start_of(h).u : start_of(h).v;
        const double e = in_u ? head_of(h).u : head_of(h).v;
        const double ms = near_image(m, s, period), me = near_image(m, e, period);
        const bool holds = increasing ? (ms >= s - angular && me <= e + angular)
                                      : (me >= e - angular && ms <= s + angular);
        if (holds) return h;
        h = h->forward;
        if (h == stop) break;
    }
    fault(routine, message);
}

bool needs_vertex(const fct_halfedge* h, double m, bool in_u, double period)
{
    const double e = in_u ? head_of(h).u : head_of(h).v;
    return std::fabs(near_image(m, e, period) - e) > RES_angular();
}

bool evaluate(fct_fvec* out, double u, double v, const tree_build& b, bool letter, const char* routine,
              const char* message)
{
    *out = FCT_null_fvec();
    if (!FCT_fvec_at_parms(out, u, v, b.surface, letter)) fault_at(routine, message, u, v, b.surface);
    return true;
}

// Splits the cell at `m`, inside its u interval (`in_u`) or its v
// interval. The old cell keeps the upper part, `made` gets the lower; false
// when the split is declined (its two new points coincide). A new point the
// cell's measure evaluated at the same parameters (`kept`, may be null) is
// taken from it.
bool split_cell(const tree_build& b, fct_tree_cell* cell, double m, bool in_u, fct_tree_cell* made,
                const side_midpoints* kept)
{
    const bool letter = cell->left_degenerate || cell->right_degenerate || cell->bottom_degenerate ||
                        cell->top_degenerate;
    const double period = in_u ? b.net->u_period : b.net->v_period;
    const char* routine = in_u ? "split_u" : "split_v";
    // First crossing: bottom (u) or left (v); second: top (u) or right (v).
    fct_halfedge* first = in_u ? crossing(cell->bottom, cell->right, m, true, true, period, routine,
                                          "Couldn't find bottom halfedge!")
                               : crossing(cell->left, cell->bottom, m, false, false, period, routine,
                                          "Couldn't find left halfedge!");
    fct_halfedge* second = in_u ? crossing(cell->top, cell->left, m, true, false, period, routine,
                                           "Couldn't find top halfedge!")
                                : crossing(cell->right, cell->top, m, false, true, period, routine,
                                           "Couldn't find right halfedge!");
    const bool first_new = needs_vertex(first, m, in_u, period);
    const bool second_new = needs_vertex(second, m, in_u, period);
    fct_fvec first_fvec{}, second_fvec{};
    const auto measured = [kept](fct_fvec* out, int side, double u, double v) {
        if (kept == nullptr || !kept->have[side] || kept->at[side].u != u || kept->at[side].v != v) return false;
        *out = kept->at[side];
        return true;
    };
    if (in_u) {
        if (first_new && !measured(&first_fvec, 0, m, BL(*cell).v))
            evaluate(&first_fvec, m, BL(*cell).v, b, letter, routine,
                     "Parameterisation failure at bottom!\n    $f,$f\n    $node");
        if (second_new && !measured(&second_fvec, 1, m, TL(*cell).v))
            evaluate(&second_fvec, m, TL(*cell).v, b, letter, routine,
                     "Parameterisation failure at top!\n    $f,$f\n    $node");
    } else {
        if (first_new && !measured(&first_fvec, 2, BL(*cell).u, m))
            evaluate(&first_fvec, BL(*cell).u, m, b, letter, routine,
                     "Parameterisation failure at left!\n    $f,$f\n    $node");
        if (second_new && !measured(&second_fvec, 3, BR(*cell).u, m))
            evaluate(&second_fvec, BR(*cell).u, m, b, letter, routine,
                     "Parameterisation failure at right!\n    $f,$f\n    $node");
    }
    if (first_new && second_new && squared(first_fvec.pvec - second_fvec.pvec) < 4e-16) return false;

    if (in_u) {
        // The pair (top, bottom): the new halfedge runs bottom to top in the
        // new facet, the left half.
        const bool bottom_was_first = first == cell->bottom;
        const bool top_was_first = second == cell->top;
        fct_halfedge* e = FCT_make_edge(cell->facet, second, second_new ? &second_fvec : nullptr, first,
                                        first_new ? &first_fvec : nullptr, true, false);
        // A split side's first half now precedes the new edge (bottom) or
        // its twin (top).
        fct_halfedge* old_bottom = bottom_was_first && first_new ? e->backward : cell->bottom;
        fct_halfedge* old_top = top_was_first && second_new ? e->other->backward : cell->top;
        *made = *cell;
        made->facet = e->loop->facet;
        made->bottom = old_bottom;
        made->right = e;
        made->top = e->forward;
        made->left = cell->left;
        made->split_v_next = true;
        made->right_degenerate = false;
        cell->facet = e->other->loop->facet;
        cell->bottom = e->other->forward;
        cell->left = e->other;
        cell->top = old_top;
        cell->split_v_next = true;
        cell->left_degenerate = false;
    } else {
        // The pair (left, right): the new halfedge runs right to left in the
        // new facet, the lower half.
        const bool left_was_first = first == cell->left;
        const bool right_was_first = second == cell->right;
        fct_halfedge* e = FCT_make_edge(cell->facet, first, first_new ? &first_fvec : nullptr, second,
                                        second_new ? &second_fvec : nullptr, true, false);
        fct_halfedge* old_left = left_was_first && first_new ? e->other->backward : cell->left;
        fct_halfedge* old_right = right_was_first && second_new ? e->backward : cell->right;
        *made = *cell;
        made->facet = e->loop->facet;
        made->bottom = cell->bottom;
        made->right = old_right;
        made->top = e;
        made->left = e->forward;
        made->split_v_next = false;
        made->top_degenerate = false;
        cell->facet = e->other->loop->facet;
        cell->bottom = e->other;
        cell->right = e->other->forward;
        cell->left = old_left;
        cell->split_v_next = false;
        cell->bottom_degenerate = false;
    }
    return true;
}

// `u_whole` and `v_whole`: whether the cell still spans its quarter's whole
// interval in u and in v. The first split of such a span is into thirds
// where the build chose so for that direction, every other into halves.
void recurse(const tree_build& b, fct_tree_cell cell, interval u, interval v, int depth, bool u_whole, bool v_whole)
{
    if (depth >= b.depth_limit) {
        ERR_report("FCT", label, "recurse", ERR_warning, 0, "Maximum recursion depth reached!");
        return;
    }
    side_midpoints kept{};
    const int choice = choose_split(b, cell, depth, &kept);
    if (choice == 2) return;
    const bool in_u = choice == 0;
    const interval range = in_u ? u : v;
    const bool thirds = in_u ? u_whole && b.thirds_u : v_whole && b.thirds_v;
    const auto go_on = [&](const fct_tree_cell& part, double low, double high) {
        if (in_u) recurse(b, part, {low, high}, v, depth + 1, false, v_whole);
        else recurse(b, part, u, {low, high}, depth + 1, u_whole, false);
    };
    fct_tree_cell made{};
    const double m = thirds ? range.low + (range.high - range.low) / 3 : 0.5 * (range.low + range.high);
    if (!split_cell(b, &cell, m, in_u, &made, &kept)) return;
    if (thirds) {
        // The upper two thirds are halved at once.
        const double m2 = 0.5 * (m + range.high);
        fct_tree_cell middle{};
        if (split_cell(b, &cell, m2, in_u, &middle, nullptr)) {
            go_on(cell, m2, range.high);
            go_on(middle, m, m2);
        } else {
            go_on(cell, m, range.high);
        }
    } else {
        go_on(cell, m, range.high);
    }
    go_on(made, range.low, m);
}

// ---------------------------------------------------------------------------
// Long loops
// ---------------------------------------------------------------------------

int facet_halfedge_count(fct_facet* facet)
{
    if (facet->colour == FCT_black) return 0;
    int n = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* h = loop->halfedge;
        if (h == nullptr) continue;
        int steps = 0;
        do {
            ++n;
            h = h->forward;
        } while (h != loop->halfedge && ++steps < ring_step_cap);
    }
    return n;
}

bool same_value(double a, double b)
{
    if (a == b) return true;
    const double sa = std::fabs(a), sb = std::fabs(b);
    if (sa == sb) return false;
    const double small = std::fmin(sa, sb), large = std::fmax(sa, sb);
    return (a < 0) == (b < 0) && 1.0 - small / large <= RES_relative;  // 9 * 2^-49
}

enum step_direction { plus_u = 0, plus_v = 1, minus_u = 2, minus_v = 3, no_direction = 4 };

step_direction direction_of(const fct_halfedge* h, const fct_net* net)
{
    const double angular = RES_angular();
    const fct_fvec& s = start_of(h);
    const fct_fvec& e = head_of(h);
    if (!same_value(s.u, e.u)) {
        const double d = near_image(e.u, s.u, net->u_period) - s.u;
        if (d > angular) return plus_u;
        if (d < -angular) return minus_u;
    }
    if (!same_value(s.v, e.v)) {
        const double d = near_image(e.v, s.v, net->v_period) - s.v;
        if (d > angular) return plus_v;
        if (d < -angular) return minus_v;
    }
    return no_direction;
}

bool moves_in_u(step_direction d) { return d == plus_u || d == minus_u; }
bool moves_in_v(step_direction d) { return d == plus_v || d == minus_v; }

void split_long_loop(const tree_build& b, fct_facet* facet, int depth)
{
    if (depth > cut_depth_cap) return;
    int count[4] = {0, 0, 0, 0};
    fct_halfedge* corner[4] = {nullptr, nullptr, nullptr, nullptr};
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* h = loop->halfedge;
        if (h == nullptr) continue;
        int steps = 0;
        do {
            const step_direction d = direction_of(h, b.net);
            if (d != no_direction) {
                ++count[d];
                const step_direction before = direction_of(h->backward, b.net);
                const bool same_parameter = moves_in_u(d) ? moves_in_u(before) : moves_in_v(before);
                const bool other_parameter = moves_in_u(d) ? moves_in_v(before) : moves_in_u(before);
                if (corner[d] == nullptr && !same_parameter && other_parameter) corner[d] = h;
            }
            h = h->forward;
        } while (h != loop->halfedge && ++steps < ring_step_cap);
    }
    int longest = 0;
    for (int d = 1; d < 4; ++d)
        if (count[d] > count[longest]) longest = d;
    const int opposite = (longest + 2) % 4;
    // Without both corners the facet is left uncut.
    if (corner[longest] == nullptr || corner[opposite] == nullptr) return;
    fct_halfedge* cut_end = corner[longest];
    for (int i = 0; i < count[longest] / 2; ++i) cut_end = cut_end->forward;
    const fct_fvec& at = head_of(cut_end);
    const bool along_v = moves_in_v(static_cast<step_direction>(longest));
    const double value = along_v ? at.v : at.u;
    const double period = along_v ? b.net->v_period : b.net->u_period;
    const double angular = RES_angular();
    fct_halfedge* across = nullptr;
    fct_halfedge* h = corner[opposite];
    for (int steps = 0; steps < count[opposite] + 1 && h != nullptr; ++steps, h = h->forward) {
        const double s = along_v ? start_of(h).v : start_of(h).u;
        const double e = along_v ? head_of(h).v : head_of(h).u;
        const double lo = std::fmin(s, e), hi = std::fmax(s, e);
        const double image = near_image(value, 0.5 * (s + e), period);
        if (image >= lo - angular && image <= hi + angular) {
            across = h;
            break;
        }
    }
    if (across == nullptr || across == cut_end || across->loop != cut_end->loop) return;
    const double head_value = along_v ? head_of(across).v : head_of(across).u;
    const bool fresh = std::fabs(near_image(value, head_value, period) - head_value) > angular;
    if (!fresh && across->vertex == cut_end->vertex) return;
    fct_fvec f{};
    if (fresh) {
        const double u = along_v ? head_of(across).u : value;
        const double v = along_v ? value : head_of(across).v;
        f = FCT_null_fvec();
        if (!FCT_fvec_at_parms(&f, u, v, b.surface, true))
            fault_at("split_long_loop", "Deparameterisation failure!\n    $f,$f\n    $node", u, v, b.surface);
    }
    const int before = facet_halfedge_count(facet);
    fct_halfedge* e = FCT_make_edge(facet, cut_end, nullptr, across, fresh ? &f : nullptr, true, false);
    if (e == nullptr) return;
    fct_facet* one = e->loop->facet;
    fct_facet* two = e->other->loop->facet;
    for (fct_facet* part : {one, two}) {
        const int n = facet_halfedge_count(part);
        if (n > most_halfedges && n < before) split_long_loop(b, part, depth + 1);
    }
}

// ---------------------------------------------------------------------------
// The exterior at poles
// ---------------------------------------------------------------------------

bool zero_length(const fct_halfedge* h)
{
    return squared(h->vertex->fvec.pvec - h->other->vertex->fvec.pvec) <= RES_linear_squared();
}

void collapse_exterior(fct_net* net)
{
    fct_facet* black = nullptr;
    for (fct_facet* f = net->facet; f != nullptr; f = f->next)
        if (f->colour == FCT_black) {
            black = f;
            break;
        }
    if (black == nullptr || black->loop == nullptr) return;
    int n_loops = 0;
    for (fct_loop* l = black->loop; l != nullptr; l = l->next) ++n_loops;
    if (n_loops == 1) {
        for (int pass = 0; pass < ring_step_cap && black->loop != nullptr; ++pass) {
            fct_loop* loop = black->loop;
            fct_halfedge* h = loop->halfedge;
            fct_halfedge* found = nullptr;
            int steps = 0;
            do {
                if (h->vertex != h->other->vertex && zero_length(h)) {
                    found = h;
                    break;
                }
                h = h->forward;
            } while (h != loop->halfedge && ++steps < ring_step_cap);
            if (found == nullptr) return;
            FCT_collapse_edge(found);
        }
        return;
    }
    if (n_loops != 2) {
        ERR_report("FCT", label, "FCT__build_tree", ERR_mild_internal, 0,
                   "Unexpected number of loops in black facet $FCT_facet", black);
        return;
    }
    fct_loop* loops[2] = {black->loop, black->loop->next};
    for (fct_loop* loop : loops) {
        if (loop->halfedge == nullptr || !zero_length(loop->halfedge)) continue;
        for (int steps = 0; steps < ring_step_cap; ++steps) {
            fct_halfedge* h = loop->halfedge;
            const bool last = h->vertex == h->other->vertex;
            FCT_collapse_edge(h);
            if (last) break;
        }
    }
}

// ---------------------------------------------------------------------------
// The build
// ---------------------------------------------------------------------------

// How a surface that bends evenly over the net's box leaves the tangents at
// its corners: its second derivatives along u, along v and across, per unit
// fraction of the box squared, on the normal at the box's middle.
struct even_bending {
    double uu, vv, uv;
};

// The leaves the cell tests make of a cell spanning the fractions (a, c) of
// the box in u and v, on a surface bending as `k` says everywhere: a side's
// far end leaves its corner's tangent by half the second derivative along it
// times its length squared, a diagonal's far corner its corner's tangent
// plane by half the second form along it, and the middle point the plane of
// the weighted corners by half the second form's spread over the weights.
double model_leaves(const tree_build& b, const even_bending& k, double a, double c, bool split_v_next, int depth,
                    bool u_whole, bool v_whole)
{
    if (depth >= b.depth_limit) return 1;
    const double side = b.tol.side_offset * b.tol.distance_tol;
    const double diagonal = b.tol.diagonal_offset * b.tol.distance_tol;
    const bool bottom_top = 0.5 * std::fabs(k.uu) * a * a > side;
    const bool left_right = 0.5 * std::fabs(k.vv) * c * c > side;
    const double w = 1 / 2.2;  // the middle point's fraction of the cell from its first corner
    const double spread = w * (1 - w), joint = 0.22727272727272727 - w * w;
    const double middle = 0.5 * std::fabs(spread * (k.uu * a * a + k.vv * c * c) + 2 * joint * k.uv * a * c);
    const double cross = 2 * k.uv * a * c;
    const bool bent = middle > b.tol.distance_tol ||
                      0.5 * std::fabs(k.uu * a * a + cross + k.vv * c * c) > diagonal ||
                      0.5 * std::fabs(k.uu * a * a - cross + k.vv * c * c) > diagonal;
    int choice = 2;
    if (bottom_top) choice = split_v_next && left_right ? 1 : 0;
    else if (left_right) choice = 1;
    else if (bent) choice = split_v_next ? 1 : 0;
    if (choice == 2) return 1;
    if (choice == 0) {
        const int n = u_whole && b.thirds_u ? 3 : 2;
        return n * model_leaves(b, k, a / n, c, true, depth + 1, false, v_whole);
    }
    const int n = v_whole && b.thirds_v ? 3 : 2;
    return n * model_leaves(b, k, a, c / n, false, depth + 1, u_whole, false);
}

// Whether the first split of each quarter in u, and in v, makes thirds.
// Halving alone gives cells of the box's size over a power of two in each
// direction, which on a B-surface of even bending may fall well inside the
// bound (a quarter of it, at worst); thirds give sizes between. A 5 x 5 grid
// over the box tells how the surface bends: where it bends evenly (the
// second differences along u over each half of each row, and along v over
// each half of each column, of one sign and within a factor of two of each
// other), the cell tests are played on that bending for halves and thirds
// in each direction, and thirds are taken where they give at least a tenth
// fewer cells. Other kinds of surface, view-dependent runs, and runs with an
// angle or a longest side keep halves.
void choose_thirds(tree_build& b)
{
    b.thirds_u = b.thirds_v = false;
    if (b.surface == nullptr || DS_node_type(b.surface) != B_SURFACE_nt) return;
    if (b.view != nullptr || b.tol.angle_tol != 0.0 || b.tol.max_side != 0.0 || b.tol.distance_tol <= 0.0) return;
    constexpr int n = 5;
    vector p[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = b.net->uu.low + (b.net->uu.high - b.net->uu.low) * i / (n - 1);
            const double v = b.net->vv.low + (b.net->vv.high - b.net->vv.low) * j / (n - 1);
            svec s{};
            vector d[1] = {null_vector};
            const int r = QSU_svec_at_parms(&s, d, 0, 0, u, v, b.surface, false, false);
            if ((r != 0 && r != 2 && r != 3) || vector_is_null(d[0])) return;
            p[i][j] = d[0];
        }
    const vector across = cross(p[3][2] - p[1][2], p[2][3] - p[2][1]);
    if (!(dot(across, across) > 0)) return;
    const vector normal = MAT_normalise(across);
    // Second derivatives per unit fraction of the box squared: a second
    // difference over steps of a quarter, times 16.
    double along_u[2 * n], along_v[2 * n];
    for (int k = 0; k < n; ++k)
        for (int half = 0; half < 2; ++half) {
            const int s = 2 * half;
            along_u[2 * k + half] = 16 * dot(normal, p[s][k] - 2.0 * p[s + 1][k] + p[s + 2][k]);
            along_v[2 * k + half] = 16 * dot(normal, p[k][s] - 2.0 * p[k][s + 1] + p[k][s + 2]);
        }
    // A direction whose bending moves a quarter's side by less than a
    // hundredth of the distance counts as straight.
    const double straight = 0.08 * b.tol.distance_tol;
    const auto even = [straight](const double (&d)[2 * n], double* largest) {
        double low = d[0], high = d[0];
        for (double x : d) low = std::fmin(low, x), high = std::fmax(high, x);
        *largest = std::fabs(low) > std::fabs(high) ? low : high;
        const double most = std::fmax(std::fabs(low), std::fabs(high));
        if (most <= straight) return true;
        return low * high > 0 && std::fmin(std::fabs(low), std::fabs(high)) >= 0.5 * most;
    };
    double k_u = 0, k_v = 0;
    if (!even(along_u, &k_u) || !even(along_v, &k_v)) return;
    const int e = n - 1;
    const even_bending k{k_u, k_v, dot(normal, p[0][0] - p[e][0] - p[0][e] + p[e][e])};
    const auto leaves = [&] {
        // The quarters' first splits alternate: v first in the first and last.
        return 2 * (model_leaves(b, k, 0.5, 0.5, true, 1, true, true) +
                    model_leaves(b, k, 0.5, 0.5, false, 1, true, true));
    };
    double best = 0.9 * leaves();
    bool best_u = false, best_v = false;
    for (const auto& [u, v] : {std::pair{false, true}, {true, false}, {true, true}}) {
        b.thirds_u = u;
        b.thirds_v = v;
        const double made = leaves();
        if (made < best) best = made, best_u = u, best_v = v;
    }
    b.thirds_u = best_u;
    b.thirds_v = best_v;
}

fct_facet* quarter(fct_net* net, fct_halfedge* const shared[4], const fct_fvec* const corners[4])
{
    fct_fvec fresh[4];
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (shared[k] == nullptr && shared[(k + 1) % 4] == nullptr) fresh[n++] = *corners[k];
    return FCT_make_polygon_facet(net, 4, shared, fresh);
}

fct_tree_cell cell_of(fct_facet* facet, bool split_v_next, bool left, bool right, bool bottom, bool top)
{
    fct_halfedge* h = facet->loop->halfedge;
    return {facet, h, h->forward, h->forward->forward, h->forward->forward->forward, split_v_next, left, right,
            bottom, top};
}

fct_halfedge* side(fct_facet* facet, int k)
{
    fct_halfedge* h = facet->loop->halfedge;
    for (int i = 0; i < k; ++i) h = h->forward;
    return h;
}

bool build(tree_build& b, bool reverse)
{
    fct_net* net = b.net;
    const double linear = RES_linear();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, b.surface);
    const bool low_u_deg = space.u_start == QSU_degenerate && std::fabs(net->uu.low - space.u.low) <= linear;
    const bool high_u_deg = space.u_end == QSU_degenerate && std::fabs(net->uu.high - space.u.high) <= linear;
    const bool low_v_deg = space.v_start == QSU_degenerate && std::fabs(net->vv.low - space.v.low) <= linear;
    const bool high_v_deg = space.v_end == QSU_degenerate && std::fabs(net->vv.high - space.v.high) <= linear;

    const double us[3] = {net->uu.low, 0.5 * (net->uu.low + net->uu.high), net->uu.high};
    const double vs[3] = {net->vv.low, 0.5 * (net->vv.low + net->vv.high), net->vv.high};
    fct_fvec grid[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            grid[i][j] = FCT_null_fvec();
            if (!FCT_fvec_at_parms(&grid[i][j], us[i], vs[j], b.surface, true))
                fault_at("FCT__build_tree", "Unable to parameterise initial facet!\n    $f, $f $node", us[i], vs[j],
                         b.surface);
        }
    const double angular = RES_angular();
    const bool closed_u = !is_null(net->u_period) && std::fabs((us[2] - us[0]) - net->u_period) <= angular;
    const bool closed_v = !is_null(net->v_period) && std::fabs((vs[2] - vs[0]) - net->v_period) <= angular;
    b.closed_u = closed_u;
    b.closed_v = closed_v;

    // Corners from the bottom-right one, counter-clockwise: sides bottom,
    // right, top, left.
    const auto corners = [&](int i0, int j0) {
        return std::array<const fct_fvec*, 4>{&grid[i0 + 1][j0], &grid[i0 + 1][j0 + 1], &grid[i0][j0 + 1],
                                              &grid[i0][j0]};
    };
    fct_halfedge* none[4] = {};
    const auto ca = corners(0, 0);
    fct_facet* A = quarter(net, none, ca.data());
    fct_halfedge* sb[4] = {nullptr, closed_u ? side(A, 3) : nullptr, nullptr, side(A, 1)};
    const auto cb = corners(1, 0);
    fct_facet* B = quarter(net, sb, cb.data());
    fct_halfedge* sc[4] = {side(A, 2), nullptr, closed_v ? side(A, 0) : nullptr, nullptr};
    const auto cc = corners(0, 1);
    fct_facet* C = quarter(net, sc, cc.data());
    fct_halfedge* sd[4] = {side(B, 2), closed_u ? side(C, 3) : nullptr, closed_v ? side(B, 0) : nullptr, side(C, 1)};
    const auto cd = corners(1, 1);
    fct_facet* D = quarter(net, sd, cd.data());

    const fct_tree_cell a = cell_of(A, true, low_u_deg, false, low_v_deg, false);
    const fct_tree_cell bb = cell_of(B, false, false, high_u_deg, low_v_deg, false);
    const fct_tree_cell c = cell_of(C, false, low_u_deg, false, false, high_v_deg);
    const fct_tree_cell d = cell_of(D, true, false, high_u_deg, false, high_v_deg);
    FCT_close_net(net);

    choose_thirds(b);
    recurse(b, a, {us[0], us[1]}, {vs[0], vs[1]}, 1, true, true);
    recurse(b, bb, {us[1], us[2]}, {vs[0], vs[1]}, 1, true, true);
    recurse(b, d, {us[1], us[2]}, {vs[1], vs[2]}, 1, true, true);
    recurse(b, c, {us[0], us[1]}, {vs[1], vs[2]}, 1, true, true);

    // Cut facets with too many halfedges; facets made by a cut are pushed at
    // the head of the list and are cut by the cut that made them.
    for (fct_facet* f = net->facet; f != nullptr; f = f->next)
        if (facet_halfedge_count(f) > most_halfedges) split_long_loop(b, f, 0);

    collapse_exterior(net);
    if (reverse) FCT_reverse_net(net);
    return true;
}

// The cell tests' bounds for a kind of surface. The grids of the other
// kinds hold each side's sag to the distance, so that a facet's middle
// (where the sags in u and in v add up) comes within twice it. The cell
// tests, as they stand, hold a side to half the distance (its far end may
// leave its corner's tangent by twice the distance, and that offset is
// four times the sag of a side whose curvature changes little across the
// cell), the diagonal likewise, and the middle point to the distance. A
// B-surface is held to the bound of the other kinds instead: every side,
// the diagonal and the middle point within twice the distance. Its facets
// then come out within that bound as theirs do, with a quarter to a half
// of the triangles. As the tests read that bound off the corners' tangents
// and normals, which foretell the surface only where it bends evenly, a
// B-surface's cells are measured against it too (`measured_split`).
void set_bounds_for_kind(fct_tree_tolerances* t, node* surface)
{
    t->side_offset = 2.0;
    t->diagonal_offset = 2.0;
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt) return;
    t->distance_tol *= 2.0;
    t->side_offset = 4.0;
    t->diagonal_offset = 4.0;
}

// How far the chords of the face's edges may lie off the surface when
// every edge is a line: its thread's chords lie on the line, which lies on
// the surface within the edge's tolerance (the session's linear one when
// the edge has none). A huge value when an edge is curved.
double straight_edges_offset(FACE_s* face)
{
    double offset = RES_linear();
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* h = loop->halfedge;
        if (h == nullptr) continue;
        int steps = 0;
        do {
            EDGE_s* edge = h->edge;
            if (edge != nullptr) {
                if (edge->curve == nullptr || DS_node_type(edge->curve) != LINE_nt) return 1e300;
                if (!is_null(edge->tolerance)) offset = std::fmax(offset, edge->tolerance);
            }
            h = h->forward;
        } while (h != loop->halfedge && ++steps < ring_step_cap);
    }
    return offset;
}

}  // namespace

bool FCT__build_tree(fct_net* net, bool reverse)
{
    const FCT_control* control = FCT_run_data()->control;
    tree_build b{};
    b.net = net;
    b.surface = net->surface;
    b.surface_sense = sense_of(net->surface);
    // The angle as the run holds it: without a surface group, the run's
    // default angle (`REN_default_facet_angles`); the distance is 0 then.
    b.tol.angle_tol = control != nullptr ? control->surface_angle_tolerance : 0.0;
    b.tol.distance_tol =
        control != nullptr && control->surface_tolerances_set ? control->surface_distance_tolerance : 0.0;
    set_bounds_for_kind(&b.tol, net->surface);
    b.measure_leaves = net->surface != nullptr && DS_node_type(net->surface) == B_SURFACE_nt && b.tol.distance_tol > 0.0;
    // The chords of a thread stay within the edges' chord tolerance; a
    // tolerance beyond half the distance is taken as half, so that a cell
    // on the box still has room. A face bounded by lines alone gives none.
    b.thread_offset = control != nullptr && control->edge_tolerances_set
                          ? std::fmin(control->edge_chord_tolerance, 0.5 * b.tol.distance_tol)
                          : 0.0;
    b.tol.max_side = control != nullptr && control->max_sides_set ? control->max_facet_width * 0.7071067811865475 : 0.0;
    node* face = static_cast<node*>(DS_owner_of_ephemeral(net));
    // The chords of a straight edge's thread are the edge.
    if (b.thread_offset > 0.0 && face != nullptr && DS_node_type(face) == FACE_nt)
        b.thread_offset = std::fmin(b.thread_offset, straight_edges_offset(reinterpret_cast<FACE_s*>(face)));
    sag_patch patch;
    if (b.measure_leaves && find_sag_patch(&patch, net, net->surface)) b.patch = &patch;
    if (control != nullptr && control->min_width_set)
        b.tol.min_side = control->min_facet_width;
    else if (face != nullptr)
        b.tol.min_side = FCT__choose_minimum_size(face, net->uu, net->vv);
    else
        b.tol.min_side = 1e-6;
    b.view = control != nullptr && control->view_callbacks_set ? control->view_callbacks : nullptr;
    b.view_kind = b.view != nullptr ? b.view->one : -1;
    b.depth_limit = b.view != nullptr && (b.view_kind == 1 || b.view_kind == 3) ? 35 : 20;

    ERR_handler_scope handler;
    try {
        return build(b, reverse);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (std::string_view(failure.record.module) == "FCT") return false;
        ERR_report("FCT", label, "FCT__build_tree", ERR_resignal, failure.record.code, "resignalling $s of $s",
                   failure.record.routine, failure.record.module);
        return false;
    }
}
