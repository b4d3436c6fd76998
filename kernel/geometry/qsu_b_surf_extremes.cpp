// QSU_B_SURF_EXTREMES: extremes along a direction of B-surfaces and of
// evaluator-defined surfaces.
//
// Both search from cheap candidates and refine with a solver: a B-surface
// from the local maxima of its control net's vertex heights (with its
// centroid and collapsed poles as extra starts), an evaluator-defined
// surface from discrete maxima of a sampled grid over each Bezier patch of
// its approximation. A listed point is never within `RES_linear` of one
// already listed. A B-surface stops refining after its first failed
// refinement, which bounds the work on degenerate nets. A sample whose
// evaluation failed is no candidate, and its differences count as level.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Passed for both vertex indices when start parameters are supplied; `QSU__b_surf_refine_extreme`
// reads `i` and `j` only when they are not, so this value never indexes the net.
constexpr int no_vertex = -32764;

// Clears components below 1e-18 in size, whose squares would be under 1e-36, before a vector
// enters a dot or cross product.
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

// Results go into a list whose head node belongs to the caller. While `no_result_yet` holds, that
// node is empty and must be filled in place; afterwards `last` is the tail to append to.
struct extreme_chain {
    QSU_extreme_t* first;
    QSU_extreme_t* last;
    bool no_result_yet = true;
};

// Walks the whole list and compares squared distances, so no root is taken. A point at exactly the
// tolerance counts as a duplicate.
bool QSU__extreme_is_duplicate(const extreme_chain& chain, vector p)
{
    if (chain.no_result_yet) return false;
    const double R2 = RES_linear_squared();
    for (const QSU_extreme_t* n = chain.first; n != nullptr; n = n->next) {
        if (n->svec == nullptr) continue;
        const vector d = snapped(n->svec->pvec - p);
        if (dot(d, d) <= R2) return true;
    }
    return false;
}

void place(extreme_chain& chain, svec* point)
{
    if (chain.no_result_yet) {
        chain.first->svec = point;
        chain.last = chain.first;
        chain.no_result_yet = false;
        return;
    }
    // `last` must take the returned node, or the next append would not start from the tail.
    chain.last = QSU__append_extreme_node(chain.last, point, nullptr);
}

// ------------------------------------------------------------ B-surface data

struct b_net {
    const NURBS_SURF_s* s;
    const double* values;
    int n_u, n_v, dim;

    // Vertices are stored with v running fastest: with `n_v` 4 and `dim` 4, vertex (2, 1) starts
    // at double (2 * 4 + 1) * 4 = 36. Four-component vertices are homogeneous and are divided by
    // their weight, so heights are measured on real points.
    vector vertex(int i, int j) const
    {
        const double* p = values + (static_cast<long>(i) * n_v + j) * dim;
        if (dim == 4) return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
        return {p[0], p[1], p[2]};
    }
};

// One direction's knots, borrowed from the surface data. Knots are addressed in two ways: by
// distinct index, or by expanded index with repeats counted. With multiplicities {4, 1, 4},
// expanded indices 0 to 3 are distinct knot 0, index 4 is knot 1 and 5 to 8 are knot 2.
struct knot_line {
    const double* knots;
    const std::int16_t* mults;
    int count;
    int degree;
    int n_vertices;
    bool periodic;

    // The knot of expanded index n, or null past the data.
    double expanded(int n) const
    {
        if (n < 0) return NULL_DOUBLE;
        int seen = 0;
        for (int k = 0; k < count; ++k) {
            // A multiplicity below 1 makes the expanded numbering meaningless, so the lookup gives
            // up here; `distinct` counts such an entry as zero instead.
            if (mults[k] < 1) return NULL_DOUBLE;
            seen += mults[k];
            if (n < seen) return knots[k];
        }
        return NULL_DOUBLE;
    }
    // The distinct index holding expanded index n, or -1.
    int distinct(int n) const
    {
        int seen = 0;
        for (int k = 0; k < count; ++k) {
            seen += std::max<int>(mults[k], 0);
            if (n < seen) return k;
        }
        return -1;
    }
    // True for a periodic direction whose knots clamp the net at the seam, so that the first and
    // last rows are the same place. For a cubic the end multiplicities are 4 and 4, or 1, 3 and 3,
    // 1. The neighbour search may wrap round only in this case.
    bool closed() const
    {
        if (!periodic || count < 2) return false;
        const bool ends_full = mults[0] == degree + 1 && mults[count - 1] == degree + 1;
        const bool ends_single = mults[0] == 1 && mults[count - 1] == 1 && mults[1] == degree &&
                                 mults[count - 2] == degree;
        return ends_full || ends_single;
    }
};

bool knot_line_of(knot_line* out, const NURBS_SURF_s* s, bool in_u)
{
    const KNOT_SET_s* k = in_u ? s->u_knots : s->v_knots;
    const KNOT_MULT_s* m = in_u ? s->u_knot_mult : s->v_knot_mult;
    const int count = in_u ? s->n_u_knots : s->n_v_knots;
    // The count is checked against both stored array lengths before the pointers are lent out,
    // because the lookups trust `count` and check no bounds of their own. `out` is left untouched
    // on failure.
    if (k == nullptr || m == nullptr || count < 2 || count > DS_variable_length(k) || count > DS_variable_length(m))
        return false;
    *out = {k->knots, m->mult, count, in_u ? s->u_degree : s->v_degree, in_u ? s->n_u_vertices : s->n_v_vertices,
            in_u ? static_cast<bool>(s->u_periodic) : static_cast<bool>(s->v_periodic)};
    return true;
}

// Takes the middle of the `degree` + 2 expanded knots that carry the vertex's basis function. For
// a cubic, vertex 2 is carried by knots 2 to 6, so the parameter is knot 4 and the range runs from
// knot 3 to knot 5. For a quadratic it is carried by knots 2 to 5, and the parameter is halfway
// between knots 3 and 4.
bool QSU__b_surf_vertex_parms(double* parm, interval* range, int index, const knot_line& k)
{
    const int p = k.degree;
    if (p % 2 == 1) {
        const int q = index + (p + 1) / 2;
        *parm = k.expanded(q);
        *range = {k.expanded(q - 1), k.expanded(q + 1)};
    } else {
        const int q = index + p / 2;
        const double a = k.expanded(q), b = k.expanded(q + 1);
        *parm = a == NULL_DOUBLE || b == NULL_DOUBLE ? NULL_DOUBLE : 0.5 * (a + b);
        *range = {a, b};
    }
    // Near the ends of the knot data an index can fall outside it; a null in the parameter or in
    // either bound rejects the estimate as a whole.
    return *parm != NULL_DOUBLE && range->low != NULL_DOUBLE && range->high != NULL_DOUBLE;
}

// Second estimate, using the middle of the distinct knots so that repeats count once. For a cubic
// with knots {0, 0.5, 1} and multiplicities {4, 1, 4}, vertex 1 spans distinct knots 0 to 2 and
// gives 0.5, where `QSU__b_surf_vertex_parms` gives 0, the very end of the range.
bool QSU__b_surf_vertex_greville(double* parm, interval* range, int index, const knot_line& k, interval whole)
{
    const int a = k.distinct(index), b = k.distinct(index + k.degree + 1);
    if (a < 0 || b < 0) return false;
    const int m = (a + b) / 2;
    if (k.degree % 2 == 1)
        *parm = k.knots[m];
    else
        *parm = m + 1 < k.count ? 0.5 * (k.knots[m] + k.knots[m + 1]) : k.knots[m];
    *range = {k.knots[a], k.knots[b]};
    // The influence of an end vertex of a periodic direction carries on across the seam, so its
    // own knot span would be too narrow a range.
    if (k.periodic && (index == 0 || index == k.n_vertices - 1)) *range = whole;
    return true;
}

// Handed to the solver as untyped relation data and cast back in `QSU__b_surf_extreme_equations`;
// it must outlive the `REL_general` call.
struct refine_data {
    node* surface;
    vector d;
};

// P_u . d = 0 and P_v . d = 0, with the second derivatives dotted with d.
REL_external QSU__b_surf_extreme_equations(REL_gen_workspace* ws, REL_gen_header*, double* unknowns, node**,
                                           void* relation_data, int)
{
    const auto* r = static_cast<const refine_data*>(relation_data);
    vector D[9] = {};
    svec s{};
    if (QSU_svec_at_parms(&s, D, 2, 2, unknowns[0], unknowns[1], r->surface, false, false) != 0)
        return REL_fail;
    // Square layout: entry (i, j) at i + 3 j.
    const vector Pu = D[1], Pv = D[3], Puu = D[2], Puv = D[4], Pvv = D[6];
    ws->derivative_order[0] = 2;
    ws->slots[0][0] = s.pvec;
    ws->residues[0] = dot(Pu, r->d);
    ws->residues[1] = dot(Pv, r->d);
    // The matrix is symmetric because both equations share the mixed derivative. The equations
    // hold wherever the height is stationary, so which point is reached depends on the start.
    ws->jacobian[0] = dot(Puu, r->d);
    ws->jacobian[1] = dot(Puv, r->d);
    ws->jacobian[2] = dot(Puv, r->d);
    ws->jacobian[3] = dot(Pvv, r->d);
    return REL_proceed_normally;
}

// Lists the solution at (u, v) when it lies in the surface's range and is
// no duplicate; true when listed or a duplicate.
bool QSU__b_surf_record_extreme(extreme_chain& chain, double u, double v, node* surface)
{
    // The pull comes first because it may change u and v; the changed values are then tested,
    // evaluated and stored.
    if (!QSU_pull_parms_into_range(&u, &v, surface) || !QSU_parms_within_range(u, v, surface)) return false;
    svec s{};
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) != 0) return false;
    // A duplicate counts as success: the start did lead to an extreme, so the caller neither tries
    // further starts nor records a failure.
    if (QSU__extreme_is_duplicate(chain, s.pvec)) return true;
    place(chain, QCU_new_svec(surface, s.pvec, u, v));
    return true;
}

// Tests that the surface normal is parallel to `d` by comparing |n x d| squared with |n| squared
// times the squared angular tolerance. The sign is not tested, so a normal opposite to `d` passes
// too. A vanishing normal, as at a pole, fails.
bool normal_along(node* surface, double u, double v, vector d)
{
    vector D[4] = {};
    svec s{};
    if (QSU_svec_at_parms(&s, D, 1, 1, u, v, surface, false, false) != 0) return false;
    const vector n = snapped(cross(D[1], D[2]));
    const vector x = snapped(cross(n, snapped(d)));
    const double nn = dot(n, n);
    return nn > 0.0 && dot(x, x) <= RES_angular_squared() * nn;
}

// Tries up to two parameter estimates for vertex (i, j), or the given start alone, and solves from
// each. True means the start is dealt with: a point was listed, was already listed, or the solver
// ended singular outside the range. False makes the caller record a failure.
bool QSU__b_surf_refine_extreme(int i, int j, double start_u, double start_v, node* surface, vector d,
                                const knot_line& ku, const knot_line& kv, const QSU_p_space_class& space,
                                extreme_chain& chain)
{
    const bool given = start_u != NULL_DOUBLE && start_v != NULL_DOUBLE;
    for (int pass = 0; pass < 2; ++pass) {
        double u = start_u, v = start_v;
        interval iu{0, 0}, iv{0, 0};
        if (!given) {
            const bool ok = pass == 0 ? QSU__b_surf_vertex_parms(&u, &iu, i, ku) && QSU__b_surf_vertex_parms(&v, &iv, j, kv)
                                      : QSU__b_surf_vertex_greville(&u, &iu, i, ku, space.u) &&
                                            QSU__b_surf_vertex_greville(&v, &iv, j, kv, space.v);
            if (!ok) continue;
        }
        vector D[4] = {};
        svec s{};
        // A start that cannot be evaluated ends the whole attempt, without going on to the second
        // estimate.
        if (QSU_svec_at_parms(&s, D, 1, 1, u, v, surface, false, false) != 0) return false;
        // True when a tangent lies within about 0.6 degrees of `d`, since the squared cosine must
        // exceed 0.9999. The length test comes first to keep a vanishing tangent out of the
        // division.
        const auto along = [&](vector P) {
            const double pp = dot(P, P);
            return pp > 1e-36 && dot(P, d) * dot(P, d) / (pp * dot(d, d)) > 0.9999;
        };
        const bool u_along = along(D[1]), v_along = along(D[2]);
        // Room for the start itself and two shifted starts per direction. A direction whose
        // tangent runs along `d` is far from level there, so it also gets starts moved by a
        // thousandth of the vertex's range either way: a range from 0 to 2 gives steps of 0.002.
        double starts[5][2] = {{u, v}};
        int n_starts = 1;
        if (u_along) {
            const double step = 0.001 * (iu.high - iu.low);
            starts[n_starts][0] = u + step, starts[n_starts++][1] = v;
            starts[n_starts][0] = u - step, starts[n_starts++][1] = v;
        }
        if (v_along) {
            const double step = 0.001 * (iv.high - iv.low);
            starts[n_starts][0] = u, starts[n_starts++][1] = v + step;
            starts[n_starts][0] = u, starts[n_starts++][1] = v - step;
        }
        for (int k = 0; k < n_starts; ++k) {
            refine_data data{surface, d};
            REL_eval_set set{};
            REL_init_externals(&set, QSU__b_surf_extreme_equations, nullptr, nullptr, nullptr);
            REL_gen_header header{};
            REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
            REL_gen_workspace ws{};
            REL_init_gen_workspace(&ws);
            node* geometry[1] = {surface};
            REL_su_parm_data parms{};
            REL_init_su_parm_data(&parms, starts[k], nullptr, 0, 2, geometry, false, false, true);
            // The solver works on this copy, because `starts[k]` is also passed to it as the start
            // position.
            double unknowns[2] = {starts[k][0], starts[k][1]};
            int result = REL_gen_fail;
            REL_general(nullptr, nullptr, &result, unknowns, &ws, &header, starts[k], geometry, &parms, &data, &set,
                        0, 20, false);
            if (result == REL_gen_converged_normally) {
                // Solutions from shifted starts must also have their normal along `d`; the
                // unshifted start is accepted on convergence alone.
                const bool plain = (!u_along && !v_along) || k == 0;
                if ((plain || normal_along(surface, unknowns[0], unknowns[1], d)) &&
                    QSU__b_surf_record_extreme(chain, unknowns[0], unknowns[1], surface))
                    return true;
            } else if (result == REL_gen_singular) {
                // Works on copies of a singular result. If it lies outside the range even after
                // the pull, there is nothing to list and the vertex counts as dealt with; inside
                // the range, the next start is tried.
                double pu = unknowns[0], pv = unknowns[1];
                QSU_pull_parms_into_range(&pu, &pv, surface);
                if (!QSU_parms_within_range(pu, pv, surface)) return true;
            }
        }
        // A given start does not depend on the pass, so a second pass would only repeat the first.
        if (given) break;
    }
    return false;
}

// A side is collapsed when each of its vertices lies within the session tolerance of the side's
// first vertex. With `u_side` the u index is fixed and v runs. A side of one vertex counts as
// collapsed.
bool side_collapsed(const b_net& net, bool u_side, int index)
{
    const double tol2 = RES_session_linear() * RES_session_linear();
    const int n = u_side ? net.n_v : net.n_u;
    const vector first = u_side ? net.vertex(index, 0) : net.vertex(0, index);
    for (int k = 1; k < n; ++k) {
        const vector d = snapped((u_side ? net.vertex(index, k) : net.vertex(k, index)) - first);
        if (dot(d, d) > tol2) return false;
    }
    return true;
}

}  // namespace

// Visits net vertices in one sweep, refining the local maxima and gathering the centroid and
// height spread, then projects extra points onto the surface for further starts. Points found
// outweigh failures: `QSU_extremes_no_answer` is returned only for unusable data, or when nothing
// was listed and some refinement failed.
int QSU__b_surf_extreme(QSU_extreme_t* first, vector d, B_SURFACE_s* surface)
{
    node* self = reinterpret_cast<node*>(surface);
    const NURBS_SURF_s* s = surface->nurbs;
    extreme_chain chain{first, first};
    if (s == nullptr || s->bspline_vertices == nullptr) return QSU_extremes_no_answer;
    const int n_u = s->n_u_vertices, n_v = s->n_v_vertices, dim = s->vertex_dim;
    if (n_u < 1 || n_v < 1 || (dim != 3 && dim != 4) ||
        static_cast<long>(n_u) * n_v * dim > DS_variable_length(s->bspline_vertices))
        return QSU_extremes_no_answer;
    knot_line ku{}, kv{};
    if (!knot_line_of(&ku, s, true) || !knot_line_of(&kv, s, false)) return QSU_extremes_no_answer;
    const b_net net{s, s->bspline_vertices->vertices, n_u, n_v, dim};
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, self);
    const bool cu = ku.closed(), cv = kv.closed();
    const double R = RES_linear();

    vector centroid{0, 0, 0};
    int visited = 0;
    double lowest = 0.0, highest = 0.0;
    bool failed = false;
    // In a closed direction the first and last rows coincide, so a step across the seam skips the
    // twin row: with 6 rows, index -1 becomes 4 and index 6 becomes 1.
    const auto wrap = [](int k, int n, bool closed) {
        if (!closed) return k;
        if (k < 0) return n - 2;
        if (k > n - 1) return 1;
        return k;
    };
    // An open direction offers only its interior rows as candidates, though border rows still
    // count as neighbours. A net two rows wide in an open direction visits nothing, and the result
    // is `QSU_extremes_none`.
    for (int i = cu ? 0 : 1; i <= (cu ? n_u - 1 : n_u - 2); ++i)
        for (int j = cv ? 0 : 1; j <= (cv ? n_v - 1 : n_v - 2); ++j) {
            const vector P = net.vertex(i, j);
            const double height = dot(P, d);
            centroid = centroid + P;
            lowest = visited == 0 ? height : std::min(lowest, height);
            highest = visited == 0 ? height : std::max(highest, height);
            ++visited;
            const int ni[4][2] = {{wrap(i - 1, n_u, cu), j}, {wrap(i + 1, n_u, cu), j}, {i, wrap(j - 1, n_v, cv)},
                                  {i, wrap(j + 1, n_v, cv)}};
            bool higher = false, all_level = true;
            for (const auto& n : ni) {
                // Needed for a closed direction of a single row, where `wrap` itself yields -1 and
                // 1.
                if (n[0] < 0 || n[0] >= n_u || n[1] < 0 || n[1] >= n_v) continue;
                const double other = dot(net.vertex(n[0], n[1]), d);
                // Only a neighbour higher by more than the tolerance rules a vertex out. Two level
                // vertices above the rest are therefore both refined, and the duplicate test
                // merges them if they reach the same point.
                if (other > height + R) higher = true;
                if (std::fabs(other - height) > R) all_level = false;
            }
            // `failed` is tested only here, after the sums are updated, so the centroid and spread
            // still cover the rest of the net once refinement has stopped.
            if (higher || all_level || failed) continue;
            if (!QSU__b_surf_refine_extreme(i, j, NULL_DOUBLE, NULL_DOUBLE, self, d, ku, kv, space, chain))
                failed = true;
        }

    if (visited > 0) {
        vector extra[6];
        int n_extra = 0;
        extra[n_extra++] = (1.0 / visited) * centroid;
        const auto surface_point = [&](double u, double v) {
            svec p{};
            if (QSU_svec_at_parms(&p, nullptr, 0, 0, u, v, self, false, false) == 0) extra[n_extra++] = p.pvec;
        };
        const bool u_periodic = space.u_start == QSU_periodic, v_periodic = space.v_start == QSU_periodic;
        if (v_periodic && side_collapsed(net, true, n_u - 1)) surface_point(space.u.high, space.v.high);
        if (v_periodic && side_collapsed(net, true, 0)) surface_point(space.u.low, space.v.high);
        if (u_periodic && side_collapsed(net, false, n_v - 1)) surface_point(space.u.high, space.v.high);
        if (u_periodic && side_collapsed(net, false, 0)) surface_point(space.u.low, space.v.low);
        // With almost no height spread the lift applied below vanishes, and the centroid would be
        // the only start. A second start 0.3 of the box diagonal along `d` is added, unless the
        // box itself is tiny.
        if (n_extra == 1 && highest - lowest < 1e-05) {
            box b{};
            QSU_box(&b, self);
            const vector diagonal{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
            const double L = std::sqrt(dot(diagonal, diagonal));
            if (L > 1e-05) extra[n_extra++] = extra[0] + (0.3 * L) * d;
        }
        for (int k = 0; k < n_extra; ++k) {
            // Lifts the point along `d` by four times the height spread, so that its projection
            // falls towards the high side of the surface. Heights from 1 to 3 give a lift of 8
            // times `d`.
            const vector X = extra[k] + (4.0 * std::fabs(highest - lowest)) * d;
            REL_su_est_s estimate{};
            REL_est_parms_on_surface(&estimate, self, X, 0, NULL_DOUBLE);
            svec on{};
            int status = -1;
            if (!REL_to_surface(&on, &status, 0, &estimate) || status != 0) continue;
            if (QSU__extreme_is_duplicate(chain, on.pvec)) continue;
            // The surface must be set before parameterising, which reads it from the svec.
            on.surface = self;
            QSU_parameterise_svec(&on);
            if (on.u == NULL_DOUBLE || on.v == NULL_DOUBLE || !QSU_parms_within_range(on.u, on.v, self)) continue;
            // These starts are tried even after an earlier failure, and a failure here does not
            // end the loop.
            if (!QSU__b_surf_refine_extreme(no_vertex, no_vertex, on.u, on.v, self, d, ku, kv, space, chain))
                failed = true;
        }
    }
    if (!chain.no_result_yet) return QSU_extremes_listed;
    return failed ? QSU_extremes_no_answer : QSU_extremes_none;
}

// ------------------------------------------------------------ PE surfaces

namespace {

constexpr int pe_samples = 50;

// State shared by the patch callback and the minimiser's height function. The grids are reused
// from patch to patch and only partly refilled, so entries outside the current index bounds are
// stale and must not be read.
struct pe_search {
    extreme_chain* chain;
    node* surface;
    vector d;
    double level;
    double heights[pe_samples][pe_samples];
    bool evaluated[pe_samples][pe_samples];
};

// Height and gradient are negated because the solver minimises while the search wants the greatest
// height. The first-order triangular request fills exactly the three entries of `D`: point, u
// derivative, v derivative.
bool QSU__height_and_gradient(double* values, void* data, const double* x, bool with_gradient)
{
    const auto* search = static_cast<const pe_search*>(data);
    // Status 2 (outside the defined region) empties the svec but leaves the
    // kind's point in entry 0 of the array, so the height is read from there.
    vector D[3] = {};
    svec s{};
    const int status = QSU_svec_at_parms(&s, D, 1, 1, x[0], x[1], search->surface, true, false);
    if (status != 0 && status != 2) return false;
    if (status == 2 && vector_is_null(D[0])) return false;
    values[0] = -dot(D[0], search->d);
    if (with_gradient) {
        values[1] = -dot(D[1], search->d);
        values[2] = -dot(D[2], search->d);
    }
    return true;
}

// Slack between the patch's box and its control points, measured at the high x side: a box ending
// at 10.5 with the greatest vertex x at 10.2 gives 0.3.
double QSU__patch_box_margin(const BASIC_PATCH_s* patch, int m, int n, int dim)
{
    double greatest = -1e300;
    for (int k = 0; k < m * n; ++k) {
        const double* p = patch->bezier_vertices + static_cast<long>(k) * dim;
        greatest = std::max(greatest, dim == 4 ? p[0] / p[3] : p[0]);
    }
    return patch->patch_box.x.high - greatest;
}

int sign_of(double difference)
{
    const double R = RES_linear();
    return difference > R ? 1 : difference < -R ? -1 : 0;
}

// Handles one patch covering [a, b] in u and [c, e] in v. Returns 1 on every path, skipped patches
// included.
int QSU__pe_patch_extremes(node* patch_node, double a, double b, double c, double e, int m, int n, int dim,
                           void* data)
{
    auto* search = static_cast<pe_search*>(data);
    // Orders below 2 would make the sampling step divide by zero. Samples are indexed up to 2m and
    // 2n, which must stay below `pe_samples`, so 24 is the greatest order accepted.
    if (patch_node == nullptr || DS_node_type(patch_node) != BASIC_PATCH_nt || m < 2 || n < 2 ||
        2 * m >= pe_samples || 2 * n >= pe_samples)
        return 1;
    const auto* patch = reinterpret_cast<const BASIC_PATCH_s*>(patch_node);
    if (DS_variable_length(patch) < static_cast<long>(m) * n * dim) return 1;
    const double R = RES_linear();
    // With positive weights a patch cannot rise above its highest control point, so one whose
    // control points all stay at or below the level is skipped before any sampling. The margin
    // lowers the bar to allow for the patch being an approximation.
    if (search->level != NULL_DOUBLE) {
        const double margin = QSU__patch_box_margin(patch, m, n, dim);
        bool above = false;
        for (int k = 0; k < m * n && !above; ++k) {
            const double* p = patch->bezier_vertices + static_cast<long>(k) * dim;
            const double w = dim == 4 ? p[3] : 1.0;
            above = dot(vector{p[0] / w, p[1] / w, p[2] / w}, search->d) > search->level - margin;
        }
        if (!above) return 1;
    }
    // Indices 1 to 2m - 1 cover the patch from a to b, while 0 and 2m lie one step outside. With m
    // = 4, a = 0.25 and b = 0.5 the step is 0.25 / 6, index 1 is at 0.25 and index 7 at 0.5.
    const double du = (b - a) / (2 * m - 2), dv = (e - c) / (2 * n - 2);
    // The outside sample is dropped where the patch meets the end of the 0 to 1 range. Samples on
    // an inner patch edge thus have neighbours on both sides and can be candidates; those on the
    // outer border cannot.
    const int i0 = a <= R ? 1 : 0, i1 = 1.0 - b <= R ? 2 * m - 1 : 2 * m;
    const int j0 = c <= R ? 1 : 0, j1 = 1.0 - e <= R ? 2 * n - 1 : 2 * n;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            svec s{};
            search->evaluated[i][j] = QSU_svec_at_parms(&s, nullptr, 0, 0, a + (i - 1) * du, c + (j - 1) * dv,
                                                        search->surface, false, false) == 0;
            search->heights[i][j] = search->evaluated[i][j] ? dot(s.pvec, search->d) : 0.0;
        }
    const auto difference = [&](int i, int j, int k, int l) {
        if (!search->evaluated[i][j] || !search->evaluated[k][l]) return 0;
        return sign_of(search->heights[k][l] - search->heights[i][j]);
    };
    for (int i = i0 + 1; i < i1; ++i)
        for (int j = j0 + 1; j < j1; ++j) {
            if (!search->evaluated[i][j]) continue;
            const int back_u = difference(i - 1, j, i, j), fore_u = difference(i, j, i + 1, j);
            const int back_v = difference(i, j - 1, i, j), fore_v = difference(i, j, i, j + 1);
            if (back_u == 0 && fore_u == 0 && back_v == 0 && fore_v == 0) continue;
            // A candidate must not be lower than the sample before it nor lower than the one after
            // it, in either direction. For heights 2, 3, 3, 2 along u both middle samples qualify,
            // and the duplicate test merges them if they converge together.
            if (back_u < 0 || back_v < 0 || fore_u > 0 || fore_v > 0) continue;
            const double start[2] = {a + (i - 1) * du, c + (j - 1) * dv};
            double solution[2] = {start[0], start[1]}, value = 0.0;
            const interval region[2] = {{a, b}, {c, e}};
            const int found = ICS_minimise_with_restarts(&value, solution, 2, region, start, QSU__height_and_gradient,
                                                         search, RES_linear(), false);
            if (found != 0 && found != 1) continue;
            svec s{};
            // The minimiser's height function also accepts status 2, so the solution is evaluated
            // again and kept only with status 0.
            if (QSU_svec_at_parms(&s, nullptr, 0, 0, solution[0], solution[1], search->surface, false, false) != 0)
                continue;
            if (QSU__extreme_is_duplicate(*search->chain, s.pvec)) continue;
            if (search->level != NULL_DOUBLE && dot(s.pvec, search->d) <= search->level + R) continue;
            place(*search->chain, QCU_new_svec(search->surface, s.pvec, solution[0], solution[1]));
        }
    return 1;
}

}  // namespace

// Failed samples and minimisations are passed over without record, so the outcome is either listed
// or none.
int QSU__pe_surf_extreme(QSU_extreme_t* first, vector d, PE_SURF_s* surface, double level)
{
    extreme_chain chain{first, first};
    if (surface->approx == nullptr) return QSU_extremes_none;
    // The two grids hold 2500 entries each, 20000 bytes for the heights alone, so the search state
    // is a work block rather than a local. The block is not constructed: the four fields below
    // must be set before the walk, and each patch fills the grid entries it reads.
    auto* search = static_cast<pe_search*>(DS_alloc(static_cast<int>(sizeof(pe_search)), 2, nullptr));
    DS_block_scope owner(search);
    search->chain = &chain;
    search->surface = reinterpret_cast<node*>(surface);
    search->d = d;
    search->level = level;
    QSU_all_basic_patches_do(surface->approx, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, QSU__pe_patch_extremes, search);
    return chain.no_result_yet ? QSU_extremes_none : QSU_extremes_listed;
}
