// The sides of a B-surface's net: which side a B-curve lies along, exactly
// enough to settle without inversion that an edge lies on the surface, and
// the class of a loop that runs round all four sides. A polynomial,
// non-periodic net whose end knots are full passes through its corner
// control points, and each side is the B-curve of its row over that
// direction's knots; a curve of the same degree and knots whose control
// points are within a distance of the row's lies within that distance of
// the side (the difference is a combination of the points' differences
// with weights that sum to one).
#include "kernel/geometry/qtp.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr double knot_match = 1e-12;  // of the knots' whole span

// The end knots of a direction are full (multiplicity one above the
// degree) and the arrays hold what the counts say.
bool full_end_knots(const KNOT_SET_s* knots, const KNOT_MULT_s* mult, int distinct, int degree)
{
    return knots != nullptr && mult != nullptr && distinct >= 2 && distinct <= DS_variable_length(knots) &&
           distinct <= DS_variable_length(mult) && mult->mult[0] == degree + 1 &&
           mult->mult[distinct - 1] == degree + 1;
}

bool within(vector a, vector b, double tol) { return dot(a - b, a - b) <= tol * tol; }

// The corners a side runs between, in the order of its direction.
constexpr int side_corners[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
// The corners in the parameter box: u and v of each, 0 low and 1 high.
constexpr int corner_u[4] = {0, 1, 0, 1};
constexpr int corner_v[4] = {0, 0, 1, 1};

}  // namespace

int QTP__net_corner_at(const NURBS_SURF_s& n, vector p, double tol)
{
    const int a = n.n_u_vertices - 1, b = n.n_v_vertices - 1;
    const vector corners[4] = {QTP__net_point(n, 0, 0), QTP__net_point(n, a, 0), QTP__net_point(n, 0, b),
                               QTP__net_point(n, a, b)};
    for (int k = 0; k < 4; ++k)
        if (within(p, corners[k], tol)) return k;
    return -1;
}

const NURBS_CURVE_s* QTP__polynomial_curve(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != B_CURVE_nt) return nullptr;
    const NURBS_CURVE_s* c = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
    if (c == nullptr || c->rational || c->periodic || c->vertex_dim != 3 || c->n_vertices < 2 ||
        c->bspline_vertices == nullptr ||
        static_cast<long long>(c->n_vertices) * 3 > DS_variable_length(c->bspline_vertices))
        return nullptr;
    return c;
}

const NURBS_SURF_s* QTP__clamped_polynomial_net(node* surface)
{
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt) return nullptr;
    const NURBS_SURF_s* n = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (n == nullptr || n->rational || n->u_periodic || n->v_periodic || n->vertex_dim != 3 || n->n_u_vertices < 2 ||
        n->n_v_vertices < 2 || n->bspline_vertices == nullptr ||
        static_cast<long long>(n->n_u_vertices) * n->n_v_vertices * 3 > DS_variable_length(n->bspline_vertices))
        return nullptr;
    if (!full_end_knots(n->u_knots, n->u_knot_mult, n->n_u_knots, n->u_degree) ||
        !full_end_knots(n->v_knots, n->v_knot_mult, n->n_v_knots, n->v_degree))
        return nullptr;
    return n;
}

vector QTP__net_point(const NURBS_SURF_s& n, int i, int j)
{
    const double* p = n.bspline_vertices->vertices + 3 * (static_cast<long long>(i) * n.n_v_vertices + j);
    return {p[0], p[1], p[2]};
}

const NURBS_CURVE_s* QTP__clamped_polynomial_curve(node* curve)
{
    const NURBS_CURVE_s* c = QTP__polynomial_curve(curve);
    return c != nullptr && full_end_knots(c->knots, c->knot_mult, c->n_knots, c->degree) ? c : nullptr;
}

int QTP__net_side_of_curve(node* curve, const NURBS_SURF_s& n, double tol)
{
    const NURBS_CURVE_s* c = QTP__clamped_polynomial_curve(curve);
    if (c == nullptr) return -1;
    for (int side = 0; side < 4; ++side) {
        const bool along_v = side < 2;
        const int count = along_v ? n.n_v_vertices : n.n_u_vertices;
        const int degree = along_v ? n.v_degree : n.u_degree;
        const int distinct = along_v ? n.n_v_knots : n.n_u_knots;
        const double* knots = (along_v ? n.v_knots : n.u_knots)->knots;
        const auto* mult = (along_v ? n.v_knot_mult : n.u_knot_mult)->mult;
        if (c->n_vertices != count || c->degree != degree || c->n_knots != distinct) continue;
        const double c_span = c->knots->knots[distinct - 1] - c->knots->knots[0];
        const double s_span = knots[distinct - 1] - knots[0];
        if (!(c_span > 0.0) || !(s_span > 0.0)) continue;
        const int fixed = side % 2 == 0 ? 0 : (along_v ? n.n_u_vertices : n.n_v_vertices) - 1;
        for (const bool reversed : {false, true}) {
            bool same = true;
            for (int k = 0; k < distinct && same; ++k) {
                const int m = reversed ? distinct - 1 - k : k;
                const double ck = (c->knots->knots[k] - c->knots->knots[0]) / c_span;
                const double sk = (knots[m] - knots[0]) / s_span;
                same = c->knot_mult->mult[k] == mult[m] && std::fabs(ck - (reversed ? 1.0 - sk : sk)) <= knot_match;
            }
            for (int k = 0; k < count && same; ++k) {
                const int m = reversed ? count - 1 - k : k;
                const double* q = c->bspline_vertices->vertices + 3 * k;
                same = within({q[0], q[1], q[2]}, along_v ? QTP__net_point(n, fixed, m) : QTP__net_point(n, m, fixed),
                              tol);
            }
            if (same) return side;
        }
    }
    return -1;
}

int QTP__net_side_loop_type(LOOP_s* loop, FACE_s* face)
{
    node* surface = face != nullptr ? face->surface : nullptr;
    const NURBS_SURF_s* n = QTP__clamped_polynomial_net(surface);
    if (n == nullptr) return QTP_loop_error;
    const std::vector<HALFEDGE_s*> ring = QTP__loop_ring(loop);
    if (ring.size() != 4) return QTP_loop_error;
    const double tol = RES_linear();
    bool seen[4] = {};
    int corners[4];
    for (std::size_t k = 0; k < 4; ++k) {
        HALFEDGE_s* h = ring[k];
        EDGE_s* e = h->edge;
        HALFEDGE_s* before = h->backward;
        if (e == nullptr || e->tolerance != NULL_DOUBLE || before == nullptr || h->vertex == nullptr ||
            before->vertex == nullptr || h->vertex->point == nullptr || before->vertex->point == nullptr ||
            h->vertex->tolerance != NULL_DOUBLE)
            return QTP_loop_error;
        bool sense = true;
        const int side = QTP__net_side_of_curve(QTP_basis_curve_of_edge(&sense, e), *n, tol);
        if (side < 0 || seen[side]) return QTP_loop_error;
        seen[side] = true;
        const int from = QTP__net_corner_at(*n, before->vertex->point->pvec, tol);
        const int to = QTP__net_corner_at(*n, h->vertex->point->pvec, tol);
        const int a = side_corners[side][0], b = side_corners[side][1];
        if (!((from == a && to == b) || (from == b && to == a))) return QTP_loop_error;
        corners[k] = to;
    }
    // Twice the signed area of the corners' polygon in the parameter box:
    // positive when the loop runs round it with u turning into v.
    int area = 0;
    for (int k = 0; k < 4; ++k) {
        const int p = corners[k], q = corners[(k + 1) % 4];
        area += corner_u[p] * corner_v[q] - corner_u[q] * corner_v[p];
    }
    if (area == 0) return QTP_loop_error;
    const bool with_normal = (area > 0) == (face->sense == reinterpret_cast<B_SURFACE_s*>(surface)->sense);
    return with_normal ? QTP_loop_simple_positive : QTP_loop_simple_negative;
}
