// Vertex recomputation after face replacement (file label
// "LOP_OFFSET_VERTICES"): the trial point of one vertex from the trial
// geometry round it, chosen by the number of edges at the vertex, its
// smoothness mark, faces without surface and the caller's mode: the common
// point of three (or three of four) new surfaces, of two, a point carried
// with one face, the meeting of the two new edge curves, or, in full mode,
// the curve/surface intersection method.
//
// States of a vertex: marked (class-67 byte, no trial point) -> placed
// (trial point, mark dropped by the setter) -> finished (a later call finds
// a trial point and a mark, drops the mark and does nothing else).
//
// Invariants: a trial point is only ever set through `LOP_set_trial_geom`;
// `RES_linear` is changed only under a resolution guard; every walk round a
// vertex is capped.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_VERTICES";
constexpr const char* routine = "LOP__modify_vertex";
// Halfedges walked round one vertex before a walk gives up.
constexpr int round_limit = 4096;

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// Differences smaller than 1e-18 count as exactly zero, so two points that agree to that level get
// a squared distance of 0 rather than rounding noise.
double clean(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }

double squared_distance(vector a, vector b)
{
    // The result is a square, so callers compare it with a squared tolerance: points 2e-6 apart
    // give 4e-12, which is tested against 1e-12 for a tolerance of 1e-6.
    const vector d{clean(a.x - b.x), clean(a.y - b.y), clean(a.z - b.z)};
    return dot(d, d);
}

double vertex_tolerance(const VERTEX_s* vx)
{
    return vx->tolerance != NULL_DOUBLE ? vx->tolerance : RES_session_linear() / 2;
}

const unsigned char* smoothness_of(const void* n)
{
    // Callers tell three cases apart: null means no mark, a zero byte means a marked vertex that
    // is not smooth, and a nonzero byte means a smooth one. Test the pointer before reading the
    // byte.
    return static_cast<const unsigned char*>(DS_find_ephemeral(n, LOP_eph_smoothness));
}

node* trial_geometry(const void* entity)
{
    const LOP_trial_record* r = LOP_get_trial_data(as_node(entity));
    // Null covers both an entity without a trial record and a record without geometry, so callers
    // cannot tell the two apart and treat both as "nothing new here".
    return r != nullptr ? r->geometry : nullptr;
}

void set_trial_point(VERTEX_s* vx, vector p) { LOP_set_trial_geom(as_node(vx), as_node(EUL_create_point(p, DS_temporary))); }

// State 15 does not stop the work: the face check sets it after turning a body the right way out.
// Any other nonzero state stops it, but only when the caller asked to stop on failure.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

// The halfedges at the vertex along `next_at_vx`.
std::vector<HALFEDGE_s*> chain_of(const VERTEX_s* vx)
{
    std::vector<HALFEDGE_s*> out;
    // `next_at_vx` is followed as a chain that ends in null, not as a ring. The halfedges are
    // copied out first, so callers loop over a fixed list of at most `round_limit` entries.
    for (HALFEDGE_s* h = vx->halfedge; h != nullptr && static_cast<int>(out.size()) < round_limit; h = h->next_at_vx)
        out.push_back(h);
    return out;
}

// The side of a halfedge with an edge: the halfedges of its edge's ring
// with a loop and the same sense.
std::vector<HALFEDGE_s*> side_of(HALFEDGE_s* h)
{
    std::vector<HALFEDGE_s*> out;
    // `h` must have an edge. For a ring with senses +, -, +, - and a '+' halfedge, the two '+'
    // members come back, `h` among them if it has a loop. Members without a loop are dropped,
    // which lets callers read `g->loop->face` without testing the loop.
    const bool plus = h->sense == '+';
    for (HALFEDGE_s* g : EUL__ring_of(h->edge))
        if (g->loop != nullptr && (g->sense == '+') == plus) out.push_back(g);
    return out;
}

// The trial curve of an edge, else of its first halfedge, else of that
// halfedge's partner; the basis of a trimmed curve.
node* edge_trial_curve(EDGE_s* e, bool halfedges_too)
{
    node* c = trial_geometry(e);
    if (c == nullptr && halfedges_too && e->halfedge != nullptr) {
        c = trial_geometry(e->halfedge);
        if (c == nullptr && e->halfedge->other != nullptr) c = trial_geometry(e->halfedge->other);
    }
    // Taking the basis curve means that callers testing for INTERSECTION_nt, or relaxing onto the
    // curve, work on the underlying curve and not on a trimmed wrapper.
    return c != nullptr ? LOP_basis_curve(c) : nullptr;
}

bool relax_onto_curve(cvec* out, node* curve, vector p)
{
    // The point `p` serves as the starting guess. The curve is written into the result at the end,
    // so a cvec that comes back with true names the curve it lies on.
    REL_cu_est_s estimate{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, p) == nullptr) return false;
    if (!REL_to_curve(out, &code, REL_orthogonal, &estimate, 0)) return false;
    out->curve = curve;
    return true;
}

bool relax_onto_two(svec* a, svec* b, int* status, node* s1, node* s2, vector p)
{
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, s1, p, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, s2, p, 0, NULL_DOUBLE) == nullptr)
        return false;
    // True says that the solver answered, not that the answer is good: `status` may still be
    // REL_two_su_unstable, which `relax_onto_two_face_pairs` rejects separately.
    return REL_to_two_surfaces(a, b, status, 1, &estimate);
}

bool relax_onto_three(svec out[3], int* status, node* const surfaces[3], vector p)
{
    // One estimate per surface is needed before the solver can start, so a single surface without
    // an estimate fails the whole step. As with two surfaces, the caller must also look at
    // `status`.
    REL_su_est_s estimates[3]{};
    for (int i = 0; i < 3; ++i)
        if (REL_est_parms_on_surface(&estimates[i], surfaces[i], p, 0, NULL_DOUBLE) == nullptr) return false;
    return REL_to_three_surfaces(&out[0], &out[1], &out[2], status, estimates, 0);
}

// Whether some face round the vertex has no surface (the faces of the side
// of each halfedge with an edge, the own face of one without).
bool face_without_surface(const VERTEX_s* vx)
{
    // All faces round the vertex are looked at, not just those beside one halfedge.
    // `LOP__modify_vertex` uses the answer to take one from the edge count it hands to the
    // intersection method.
    for (HALFEDGE_s* h : chain_of(vx)) {
        if (h->edge != nullptr) {
            for (HALFEDGE_s* g : side_of(h))
                if (g->loop->face != nullptr && g->loop->face->surface == nullptr) return true;
        } else if (h->loop != nullptr && h->loop->face != nullptr && h->loop->face->surface == nullptr) {
            return true;
        }
    }
    return false;
}

// Replaces the first entry equal to `from` by `to`; false when none is.
bool exchange_surface(node** surfaces, int k, node* from, node* to)
{
    // Stopping at the first match leaves later duplicates as they are. The blend code relies on
    // the exchange being reversible: blend surface to boundary before the relaxation, then
    // boundary back to blend surface before the fit.
    for (int i = 0; i < k; ++i) {
        if (surfaces[i] != from) continue;
        surfaces[i] = to;
        return true;
    }
    return false;
}

// The singular point of the surface nearest to p (a later one only when
// strictly nearer); false when the surface has none.
bool nearest_singular_point(svec* out, node* surface, vector p)
{
    // The array and its entries belong to this function once returned, so the best entry is copied
    // into `out` by value before everything is freed. Null entries are skipped in both loops.
    int count = 0;
    svec** points = QSU_singularities(&count, surface);
    bool found = false;
    double best = 0;
    for (int i = 0; i < count && points != nullptr; ++i) {
        if (points[i] == nullptr) continue;
        const double d = squared_distance(points[i]->pvec, p);
        if (!found || d < best) {
            *out = *points[i];
            best = d;
            found = true;
        }
    }
    for (int i = 0; i < count && points != nullptr; ++i)
        if (points[i] != nullptr) DS_free(points[i]);
    if (points != nullptr) DS_free(points);
    return found;
}

// ---------------------------------------------------------------- smooth-edge adjustment

struct smooth_edge_record {
    FACE_s* f1;
    FACE_s* f2;
    node* s3;
    node* curve;
    // Signed distance applied along the normals of both faces; it is a single value because the
    // adjustment is tried just where the two faces' offsets agree within the resolution.
    double offset;
    // Rewritten by each evaluation that succeeds, so after the iteration it holds the point of the
    // last one. It starts as the null vector, which lets the caller notice that no evaluation got
    // through.
    vector middle;
};

// Evaluates one equation in one unknown, the parameter `t` on the old edge curve. The curve point
// is offset along each face's normal, and the distances of both offset points to `s3` are added.
// Distances of 0.02 and -0.02 give 0, so the solution balances the two points about `s3` and need
// not put either on it.
REL_external smooth_edge_offset_eval(REL_iteration_data* data, double t, double, double, void* relation_data)
{
    auto* r = static_cast<smooth_edge_record*>(relation_data);
    cvec c{};
    vector derivatives[2]{};
    if (QCU_cvec_at_parm(&c, derivatives, 1, t, r->curve) != 0) return REL_fail;
    vector n1{}, n2{};
    if (QTP_face_normal_at_pvec(&n1, c.pvec, as_node(r->f1)) != 1) return REL_fail;
    if (QTP_face_normal_at_pvec(&n2, c.pvec, as_node(r->f2)) != 1) return REL_fail;
    const vector p1 = c.pvec + r->offset * n1, p2 = c.pvec + r->offset * n2;
    char exact = 0;
    double d1 = 0, d2 = 0, second = 0;
    vector g1{}, g2{};
    if (QSU_distance(&exact, &d1, &g1, &second, r->s3, p1, 1, 0) != 1) return REL_fail;
    if (QSU_distance(&exact, &d2, &g2, &second, r->s3, p2, 1, 0) != 1) return REL_fail;
    data->f_1 = d1 + d2;
    // The derivative takes the curve tangent against the sum of both distance gradients. The
    // change of the normals along the curve is left out, so this is an approximate slope that
    // steers the iteration; the residual itself is exact.
    data->grad_1 = {dot(derivatives[1], g1 + g2), 0, 0};
    data->G_1 = {1, 0, 0};
    r->middle = 0.5 * (p1 + p2);
    return REL_proceed_normally;
}

}  // namespace

bool relax_onto_two_face_pairs(vector* a, vector* b, node* s1, node* s2, node* s3, vector p)
{
    // Each new face surface is intersected with the shared third surface, starting from the same
    // point. `*a` is already written when the second pair fails, so neither output may be used
    // after false.
    svec x{}, y{};
    int status = 0;
    if (!relax_onto_two(&x, &y, &status, s1, s3, p) || status == REL_two_su_unstable || vector_is_null(x.pvec))
        return false;
    *a = x.pvec;
    if (!relax_onto_two(&x, &y, &status, s2, s3, p) || status == REL_two_su_unstable || vector_is_null(x.pvec))
        return false;
    *b = x.pvec;
    return true;
}

// Finds a point between two smoothly joined new faces where they meet a third one. The iteration
// slides along the old edge curve to a middle point, that point is relaxed onto each face paired
// with the third surface, and the two results are averaged. `*out` is written only on success, so
// the caller keeps its old point after false.
bool adjust_vx_at_smooth_edge(vector* out, vector p, HALFEDGE_s* r, bool check_move, double o)
{
    if (r->loop == nullptr || r->other == nullptr || r->other->loop == nullptr || r->forward == nullptr ||
        r->forward->other == nullptr || r->forward->other->loop == nullptr || r->edge == nullptr || r->vertex == nullptr)
        return false;
    FACE_s* f1 = r->loop->face;
    FACE_s* f2 = r->other->loop->face;
    // The third face lies across the next edge of the loop. That is why the guard above needs the
    // partner of `r->forward` to exist and to have a loop.
    FACE_s* f3 = r->forward->other->loop->face;
    node* c = r->edge->curve;
    node* s1 = trial_geometry(f1);
    node* s2 = trial_geometry(f2);
    if (s1 == nullptr || s2 == nullptr || c == nullptr) return false;
    // A third face that is not being replaced has no trial surface and stays where it is, so its
    // present surface takes part instead.
    node* s3 = trial_geometry(f3) != nullptr ? trial_geometry(f3) : f3->surface;
    if (s3 == nullptr) return false;
    cvec at{c, r->vertex->point->pvec, NULL_DOUBLE};
    QCU_parameterise_cvec(&at, 0);
    if (at.t == NULL_DOUBLE) return false;
    smooth_edge_record record{f1, f2, s3, c, o, null_vector};
    REL_iteration_data data{};
    REL_init_iteration_data(&data);
    vector solved{};
    if (REL_iterate_with_halving(&solved, &data, {at.t, 0, 0}, smooth_edge_offset_eval, &record) != 0) return false;
    if (vector_is_null(record.middle)) return false;
    vector a{}, b{};
    if (!relax_onto_two_face_pairs(&a, &b, s1, s2, s3, record.middle)) return false;
    const vector m = 0.5 * (a + b);
    // With `check_move`, a shift no longer than the resolution is refused. If RES_linear() were
    // 1e-8, a shift of 5e-9 would return false and leave the caller's point alone.
    if (check_move && squared_distance(m, p) <= RES_linear() * RES_linear()) return false;
    *out = m;
    return true;
}

bool check_vx_against_edge_curves(int* n_edges, int* n_misses, VERTEX_s* vx, vector p, double tol)
{
    *n_edges = 0;
    *n_misses = 0;
    // The walk goes on after a miss so that both counts are complete. Take three edges and a
    // tolerance of 1e-6: one has no trial curve, one passes through `p`, and one has its nearest
    // point 2e-6 away. The result is 3 edges, 1 miss and false. An edge without a trial curve is
    // counted but cannot miss, so a vertex with no trial curves at all passes.
    bool result = true;
    for (HALFEDGE_s* h : chain_of(vx)) {
        if (h->edge == nullptr) continue;
        ++*n_edges;
        node* c = edge_trial_curve(h->edge, false);
        if (c == nullptr) continue;
        cvec on{};
        if (COI_pvec_curve(&on, p, c, RES_linear())) continue;
        if (!relax_onto_curve(&on, c, p) || squared_distance(on.pvec, p) > tol * tol) {
            ++*n_misses;
            result = false;
        }
    }
    return result;
}

bool find_he_not_in_set(HALFEDGE_s** out, VERTEX_s* vx, int k)
{
    // The result reads backwards: true means that no k-th halfedge outside the sets was found and
    // `*out` is untouched. With two such halfedges, k = 2 stores the second and returns false,
    // while k = 3 returns true. With k = 1, true therefore means that all visited halfedges carry
    // set tags.
    if (vx->halfedge == nullptr || vx->halfedge->edge == nullptr) return true;
    int count = 0;
    for (HALFEDGE_s* h : chain_of(vx)) {
        // A halfedge without an edge stands for itself, because `side_of` reads the edge's ring
        // and cannot be called for it.
        const std::vector<HALFEDGE_s*> members = h->edge != nullptr ? side_of(h) : std::vector<HALFEDGE_s*>{h};
        for (HALFEDGE_s* g : members) {
            if (DS_find_ephemeral(g, LOP_eph_set_tags) != nullptr) continue;
            if (++count == k) {
                *out = g;
                return false;
            }
        }
    }
    return true;
}

namespace {

// The distance allowed between a new point and the edge curves: the
// operation's tolerance, else the 1e-6 the edge recomputation works with.
double curve_check_tolerance(const replace_data* rd, const VERTEX_s*)
{
    return LOP_tolerance_option(rd) != NULL_DOUBLE ? LOP_tolerance_option(rd) : 1e-6;
}

// Tries three ways in turn: matching a singular point of the old surface to one of the new
// surface, carrying the (u, v) of the old point over to the new surface, and projecting the old
// point onto the new surface. It returns 0 in every case; failure shows up as error topology with
// code 4 on the vertex.
int vx_point_from_one_face(replace_data* rd, HALFEDGE_s* he)
{
    VERTEX_s* vx = he->vertex;
    FACE_s* f = he->loop != nullptr ? he->loop->face : nullptr;
    if ((f == nullptr || f->surface == nullptr) && he->other != nullptr && he->other->loop != nullptr)
        f = he->other->loop->face;
    if (f == nullptr || f->surface == nullptr) {
        LOP__add_err_topol(rd, as_node(vx), 4);
        return 0;
    }
    node* s = f->surface;
    node* t = trial_geometry(f);
    const vector p = vx->point->pvec;

    int count = 0;
    svec** singular = QSU_singularities(&count, s);
    bool taken = false;
    vector point{};
    if (count > 0 && singular != nullptr) {
        // The reach is computed before the guard changes the resolution. With a resolution of 1e-8
        // and a vertex tolerance of 1e-5 it is 1.0005e-5. If the guard does not accept it, the
        // singular points are passed over and the later ways are tried.
        const double w = RES_linear() / 2 + vertex_tolerance(vx);
        RES_linear_scope scope(w);
        if (scope.accepted()) {
            for (int i = 0; i < count; ++i) {
                if (singular[i] == nullptr || squared_distance(p, singular[i]->pvec) > w * w || t == nullptr) continue;
                svec near{};
                if (nearest_singular_point(&near, t, singular[i]->pvec)) {
                    point = near.pvec;
                    taken = true;
                }
                // The first old singular point within reach settles the matter, even when the new
                // surface has none to match it.
                break;
            }
        }
    }
    // Both the array and its entries are owned here, so this must run before every return from
    // this point on.
    const auto free_singular = [&] {
        for (int i = 0; i < count && singular != nullptr; ++i)
            if (singular[i] != nullptr) DS_free(singular[i]);
        if (singular != nullptr) DS_free(singular);
    };
    if (taken) {
        set_trial_point(vx, point);
        free_singular();
        return 0;
    }
    if (t == nullptr) {
        LOP__add_err_topol(rd, as_node(vx), 4);
        free_singular();
        return 0;
    }
    bool placed = false;
    if (DS_node_type(t) != CONE_nt) {
        svec on{s, p, NULL_DOUBLE, NULL_DOUBLE};
        bool found = true;
        // A tolerant vertex may lie off its surface, so its foot on the old surface is found first
        // and parameterised in its place. An exact vertex is used as it stands.
        if (vx->tolerance != NULL_DOUBLE) {
            REL_su_est_s estimate{};
            int status = 0;
            found = REL_est_parms_on_surface(&estimate, s, p, 0, NULL_DOUBLE) != nullptr &&
                    REL_to_surface(&on, &status, REL_orthogonal, &estimate);
        }
        // The same parameters are evaluated on the new surface. For a plane shifted by 2 along its
        // normal with its axes unchanged, the point at (3, 4) goes to (3, 4) on the new plane, 2
        // away from the old point.
        svec moved{};
        if (found && QSU_parameterise_svec(&on) != 2 && on.u != NULL_DOUBLE && on.v != NULL_DOUBLE &&
            QSU_svec_at_parms(&moved, nullptr, 0, 0, on.u, on.v, t, false, false) == 0) {
            set_trial_point(vx, moved.pvec);
            placed = true;
        }
    }
    if (!placed) {
        REL_su_est_s estimate{};
        svec on{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, t, p, 0, NULL_DOUBLE) != nullptr &&
            REL_to_surface(&on, &status, REL_orthogonal, &estimate))
            set_trial_point(vx, on.pvec);
        else
            LOP__add_err_topol(rd, as_node(vx), 4);
    }
    free_singular();
    return 0;
}

// Places a vertex with two edges where their new curves meet. Without a usable intersection it
// falls back on the second pass of `LOP__modify_vertex`, then on the midpoint between the old
// point's feet on both curves, and last on the midpoint of the closest pair of curve ends.
int vx_point_from_two_edges(replace_data* rd, HALFEDGE_s* he, bool in_he_set)
{
    VERTEX_s* vx = he->vertex;
    // `curve_missing` says that some edge lacks a trial curve of its own, which rules out the
    // intersection below. `no_curve` is stronger: neither the edge nor its first halfedge pair has
    // one. `last_tolerant` comes from the last edge whose halfedges do carry a curve.
    bool curve_missing = false, no_curve = false, bounding = false, last_tolerant = false;
    std::vector<HALFEDGE_s*> sides;
    for (HALFEDGE_s* h : chain_of(vx)) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* g : side_of(h)) {
            sides.push_back(g);
            EDGE_s* e = g->edge;
            if (trial_geometry(e) == nullptr) {
                curve_missing = true;
                bounding = true;
            }
            const bool found = e->halfedge != nullptr && (trial_geometry(e->halfedge) != nullptr ||
                                                          (e->halfedge->other != nullptr &&
                                                           trial_geometry(e->halfedge->other) != nullptr));
            if (found)
                last_tolerant = e->tolerance != NULL_DOUBLE;
            else if (trial_geometry(e) == nullptr)
                no_curve = true;
        }
    }
    bool local = false;
    if (no_curve) {
        const unsigned char* sm = smoothness_of(vx);
        // Passing false for `by_intersection` keeps this from recursing without end, since that
        // flag is what leads into this function for a two-edge vertex.
        if (sm != nullptr && *sm != 0 && last_tolerant) return LOP__modify_vertex(&local, rd, he, in_he_set, false, false, true);
        return 0;
    }
    if (sides.size() < 2) return 0;
    node* curves[2] = {edge_trial_curve(sides[0]->edge, true), edge_trial_curve(sides[1]->edge, true)};
    if (curves[0] == nullptr || curves[1] == nullptr) return 0;
    const vector old_point = vx->point->pvec;
    const box size = RES_size_box();
    bounded_curve pieces[2]{};
    bool bounded_with_mode = false;
    vector found_point = null_vector;
    // The second round is for intersection curves that were first cut without the bounding mode;
    // it repeats the cut with the mode on. When an edge lacks its own trial curve the mode is on
    // from the start, so one round is all there is.
    for (int round = 0; round < 2; ++round) {
        bounded_with_mode = bounding;
        for (int i = 0; i < 2; ++i) {
            vector help{};
            LOP__bound_edge_help(&help, curves[i], old_point);
            pieces[i] = LOP_bounded_piece_in_box(curves[i], help, size, bounding ? 1 : 0);
        }
        const bool both_start = pieces[0].start != nullptr && pieces[0].start->curve != nullptr &&
                                pieces[1].start != nullptr && pieces[1].start->curve != nullptr;
        if (both_start && !curve_missing) {
            ICC_result results{};
            node* surface = he->loop != nullptr && he->loop->face != nullptr ? he->loop->face->surface : nullptr;
            if (ICC_intersect_bcurves(&results, pieces[0], pieces[1], surface, size, nullptr) == 1) {
                double best = 0;
                // Curves may meet several times; the meeting nearest the old point wins, and the
                // earlier one is kept on a tie. A null `found_point` serves as the "nothing yet"
                // test.
                for (ICC_result* r = &results; r != nullptr; r = r->next) {
                    if (r->cvec_1 == nullptr) continue;
                    const double d = squared_distance(r->cvec_1->pvec, old_point);
                    if (vector_is_null(found_point) || d < best) {
                        found_point = r->cvec_1->pvec;
                        best = d;
                    }
                }
                if (!vector_is_null(found_point)) break;
            }
        }
        const bool intersection = DS_node_type(curves[0]) == INTERSECTION_nt || DS_node_type(curves[1]) == INTERSECTION_nt;
        if (!intersection || bounded_with_mode) break;
        bounding = true;
    }
    if (!vector_is_null(found_point)) {
        set_trial_point(vx, found_point);
        return 0;
    }
    const int r = LOP__modify_vertex(&local, rd, he, in_he_set, false, false, true);
    if (r != 0) return r;
    if (!going_on(rd)) return 0;
    // The call above returns 0 whether it placed the point or gave up, so the mark is what
    // decides: if it is gone, there is nothing left to do here.
    if (smoothness_of(vx) == nullptr) return 0;
    cvec feet[2]{};
    bool both = true;
    for (int i = 0; i < 2 && both; ++i)
        both = relax_onto_curve(&feet[i], curves[i], old_point) || closest_cvec_on_curve(&feet[i], curves[i], old_point);
    if (both) {
        set_trial_point(vx, 0.5 * (feet[0].pvec + feet[1].pvec));
        return 0;
    }
    if (pieces[0].start == nullptr || pieces[1].start == nullptr || pieces[0].start->curve == nullptr ||
        pieces[1].start->curve == nullptr)
        return 0;
    // The four ways to pair an end of one piece with an end of the other. With gaps of 5, 0.1, 7
    // and 4 the second pair is taken, and the vertex goes midway between its two points.
    const vector ends[4][2] = {{pieces[0].start->pvec, pieces[1].start->pvec},
                               {pieces[0].start->pvec, pieces[1].end->pvec},
                               {pieces[0].end->pvec, pieces[1].end->pvec},
                               {pieces[0].end->pvec, pieces[1].start->pvec}};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (squared_distance(ends[i][0], ends[i][1]) < squared_distance(ends[best][0], ends[best][1])) best = i;
    set_trial_point(vx, 0.5 * (ends[best][0] + ends[best][1]));
    return 0;
}

// The degeneracy guess of an exact vertex whose relaxation failed: the
// singular point of a face's new surface nearest the old point, when the
// old point is singular on the old surface and the guess lies on the kept
// surfaces.
bool guess_from_degeneracy(vector* out, HALFEDGE_s* he, node* const kept[3], const replace_data* rd)
{
    VERTEX_s* vx = he->vertex;
    const double tol = curve_check_tolerance(rd, vx);
    HALFEDGE_s* h = he;
    // Steps from face to face round the vertex until it comes back to `he`, meets an open end or
    // reaches the cap. `kept` must hold three surfaces, since each is tested.
    for (int steps = 0; h != nullptr && steps < round_limit; ++steps) {
        FACE_s* f = h->loop != nullptr ? h->loop->face : nullptr;
        node* t = f != nullptr ? trial_geometry(f) : nullptr;
        if (t != nullptr && f->surface != nullptr) {
            svec old_svec{f->surface, vx->point->pvec, NULL_DOUBLE, NULL_DOUBLE};
            svec candidate{};
            if (QSU_svec_is_singular(&old_svec) == 1 && nearest_singular_point(&candidate, t, vx->point->pvec)) {
                bool on_all = true;
                for (int i = 0; i < 3 && on_all; ++i) {
                    svec foot{};
                    on_all = COI_pvec_surface_apprx(&foot, candidate.pvec, kept[i], tol, false);
                }
                if (on_all) {
                    ERR_report(module_name, file_label, routine, ERR_warning, 0, "Guessed at new pvec via surface degeneracy");
                    *out = candidate.pvec;
                    return true;
                }
            }
        }
        h = h->forward != nullptr ? h->forward->other : nullptr;
        if (h == he) break;
    }
    return false;
}

// The smooth-edge adjustment of a new point from three surfaces.
void adjust_at_smooth_edges(vector* p, VERTEX_s* vx)
{
    // `*p` is updated as the walk goes on, so each later edge measures its shift from the point
    // already adjusted, not from the original one.
    for (HALFEDGE_s* h : chain_of(vx)) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* r : side_of(h)) {
            if (r->other == nullptr || r->other->loop == nullptr) continue;
            FACE_s* f1 = r->loop->face;
            FACE_s* f2 = r->other->loop->face;
            if (f1 == nullptr || f2 == nullptr) continue;
            const auto offset = [](const FACE_s* f) {
                const auto* o = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(f, LOP_eph_surf_offset));
                const double d = o != nullptr ? o->distance : 0.0;
                // The stored distance follows the surface normal, so it is negated for a face of
                // sense '-'. A '+' face with 0.5 and a '-' face with -0.5 thus both give 0.5 and
                // count as moving together.
                return f->sense == '-' ? -d : d;
            };
            const double o1 = offset(f1), o2 = offset(f2);
            vector n1{}, n2{};
            const vector at = r->vertex->point->pvec;
            if (QTP_face_normal_at_pvec(&n1, at, as_node(f1)) != 1 || vector_is_null(n1)) continue;
            if (QTP_face_normal_at_pvec(&n2, at, as_node(f2)) != 1 || vector_is_null(n2)) continue;
            EDGE_s* e = r->edge;
            if (e->tolerance != NULL_DOUBLE || e->curve == nullptr) continue;
            // For unit normals, 0.99 lets through faces whose normals differ by up to about 8
            // degrees. Writing the test as a negated "greater than" also turns away a dot product
            // that is not a number.
            if (std::fabs(o1 - o2) > RES_linear() || !(dot(n1, n2) > 0.99)) continue;
            if (DS_node_type(e->curve) != B_CURVE_nt) continue;
            if (f1->surface == nullptr || f2->surface == nullptr || DS_node_type(f1->surface) != B_SURFACE_nt ||
                DS_node_type(f2->surface) != B_SURFACE_nt)
                continue;
            vector q{};
            if (adjust_vx_at_smooth_edge(&q, *p, r, true, o1)) *p = q;
        }
    }
}

// Stores the new point of the three- or four-surface method: directly
// without a blend boundary; with one, after fitting the surfaces (the
// blend surface back in place of its boundary) to the point.
void store_point(VERTEX_s* vx, vector p, node** surfaces, int k, node* blend, BLEND_BOUND_s* bound)
{
    if (blend == nullptr) {
        set_trial_point(vx, p);
        return;
    }
    if (!exchange_surface(surfaces, k, as_node(bound), blend))
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to replace surface with blended edge");
    POINT_s* point = EUL_create_point(p, DS_temporary);
    const box size = RES_size_box();
    // The point becomes trial geometry only if the surfaces could be fitted to it; otherwise the
    // vertex is left without a new point.
    if (LOP__fit_surfaces_to_point(point, surfaces, &size, -1, 0, k, vertex_tolerance(vx), false))
        LOP_set_trial_geom(as_node(vx), as_node(point));
}

// The common point of the non-null surfaces among `k` round the vertex
// (the blend surface replaced by its boundary when given), checked against
// the edge curves; with `three_surface_road` the degeneracy guess and the
// smooth-edge adjustment follow as for three edges.
int point_from_surfaces(replace_data* rd, HALFEDGE_s* he, int k, node* blend, BLEND_BOUND_s* bound,
                        bool three_surface_road)
{
    VERTEX_s* vx = he->vertex;
    node** surfaces = LOP__number_surfs_at_vx(vx->halfedge, k);
    if (surfaces == nullptr) return 0;
    // Frees the array on every way out, but not the surfaces in it. The array has to live until
    // the end because `store_point` still exchanges entries in it.
    struct freer {
        node** s;
        ~freer() { DS_free(s); }
    } release{surfaces};
    if (blend != nullptr && !exchange_surface(surfaces, k, blend, as_node(bound)))
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to replace surface with blend boundary");
    // Closes the gaps left by faces without a surface: entries A, null, B, C become A, B, C with n
    // = 3. The relaxation uses the first three, and fewer than three give up.
    node* kept[4] = {};
    int n = 0;
    for (int i = 0; i < k; ++i)
        if (surfaces[i] != nullptr) kept[n++] = surfaces[i];
    if (n < 3) return 0;
    svec on[3]{};
    int status = 0;
    const vector p = vx->point->pvec;
    const bool relaxed = relax_onto_three(on, &status, kept, p) && status != REL_three_su_unstable;
    int n_edges = 0, n_misses = 0;
    const double tol = curve_check_tolerance(rd, vx);
    vector point = on[0].pvec;
    bool have = relaxed && check_vx_against_edge_curves(&n_edges, &n_misses, vx, point, tol);
    if (!three_surface_road) {
        if (!have) return 0;
        store_point(vx, point, surfaces, k, blend, bound);
        return 0;
    }
    if (!have) {
        // The degeneracy guess is kept for exact vertices; a tolerant one is left unplaced. As
        // this function returns 0 either way, callers learn of success from the trial point alone.
        if (vx->tolerance != NULL_DOUBLE) return 0;
        if (!guess_from_degeneracy(&point, he, kept, rd)) return 0;
    }
    adjust_at_smooth_edges(&point, vx);
    store_point(vx, point, surfaces, k, blend, bound);
    return 0;
}

// Step 4: in a halfedge set only the vertex's own first halfedge works, and
// only for a vertex whose halfedges all lie in interior sets.
bool skipped_in_set(HALFEDGE_s* he, VERTEX_s* vx)
{
    if (he != vx->halfedge) return true;
    return vertex_outside_interior_sets(vx);
}

// Whether every edge at a smooth two-edge vertex is an exact intersection
// along one and the same blend boundary.
bool smooth_two_edges_on_one_bound(const VERTEX_s* vx)
{
    node* common = nullptr;
    for (HALFEDGE_s* h : chain_of(vx)) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        if (e->tolerance != NULL_DOUBLE) return false;
        int n = 0, with_loop = 0;
        for (HALFEDGE_s* g : EUL__ring_of(e)) {
            ++n;
            if (g->loop != nullptr) ++with_loop;
        }
        // A ring of two halfedges with just one loop is an edge with a face on one side only,
        // which does not qualify.
        if (n == 2 && with_loop == 1) return false;
        node* c = e->curve != nullptr ? LOP_basis_curve(e->curve) : nullptr;
        if (c == nullptr || DS_node_type(c) != INTERSECTION_nt) return false;
        auto* ic = reinterpret_cast<INTERSECTION_s*>(c);
        node* bound = nullptr;
        for (node* s : {ic->surface[0], ic->surface[1]})
            if (bound == nullptr && s != nullptr && DS_node_type(s) == BLEND_BOUND_nt) bound = s;
        // Both edges must name the very same boundary node, compared by pointer. The caller has
        // already made sure that there are two edges, so the true at the end is not reached
        // through an empty walk.
        if (bound == nullptr || (common != nullptr && bound != common)) return false;
        common = bound;
    }
    return true;
}

}  // namespace

// Sends one vertex to the method that suits it. The result 0 covers both "placed" and "left
// alone", for instance when a vertex has to wait for the second pass; 1 comes from an intersection
// request at a one-edge vertex or from a failed move with one face. `he` must not be null, and
// `retry` may be.
int LOP__modify_vertex(bool* retry, replace_data* rd, HALFEDGE_s* he, bool in_he_set, bool by_intersection,
                       bool no_split, bool second_pass)
{
    bool local_retry = false;
    if (retry == nullptr) retry = &local_retry;
    *retry = false;
    VERTEX_s* vx = he->vertex;
    if (vx == nullptr) return 0;
    const unsigned char* sm = smoothness_of(vx);
    if (LOP_has_trial_pt_on_vx(vx) && sm != nullptr) {
        DS_free_any_ephemeral(vx, LOP_eph_smoothness);
        return 0;
    }

    // This branch comes before the test for a missing mark, so the intersection method also works
    // on an unmarked vertex. With three edges and a face without surface, it is told 2 and 3 as
    // its two counts.
    if (by_intersection) {
        const int n = LOP_n_edges_at_he_vertex(he);
        const int c = face_without_surface(vx) ? n - 1 : n;
        if (n == 1) return 1;
        if (n == 2) return vx_point_from_two_edges(rd, he, in_he_set);
        return find_trial_vx_geom_with_ics(rd, retry, he, c, n, no_split);
    }

    if (sm == nullptr) return 0;
    if (in_he_set && he->edge != nullptr && !second_pass && skipped_in_set(he, vx)) return 0;
    const int n = LOP_n_edges_at_he_vertex(he);

    if (*sm != 0) {
        // In the first pass a smooth two-edge vertex is left for later, unless both edges run
        // along one blend boundary.
        if (n == 2 && !second_pass && !smooth_two_edges_on_one_bound(vx)) return 0;
        // Edges are counted again from the vertex's own first halfedge, because the surfaces are
        // gathered from there and `he` may be a different one.
        const int m = LOP_n_edges_at_he_vertex(vx->halfedge);
        node** surfaces = LOP__number_surfs_at_vx(vx->halfedge, m);
        POINT_s* moved = nullptr;
        int index = 0;
        const bool ok = surfaces != nullptr && LOP_move_point_with_one_face(&moved, &index, vx, surfaces, m);
        if (surfaces != nullptr) DS_free(surfaces);
        if (!ok || moved == nullptr) return 1;
        LOP_set_trial_geom(as_node(vx), as_node(moved));
        return 0;
    }

    // Looks just at the two sides of `he`, so a face without surface elsewhere round the vertex
    // does not lead into this branch.
    const bool bare = he->edge != nullptr &&
                      ((he->loop != nullptr && he->loop->face != nullptr && he->loop->face->surface == nullptr) ||
                       (he->other != nullptr && he->other->loop != nullptr && he->other->loop->face != nullptr &&
                        he->other->loop->face->surface == nullptr));
    HALFEDGE_s* smooth_he = nullptr;
    node* blend = nullptr;
    BLEND_BOUND_s* bound = nullptr;
    HALFEDGE_s* outside = nullptr;
    if (bare) {
        if (n <= 1) return vx_point_from_one_face(rd, he);
        if (n == 2) return second_pass ? vx_point_from_one_face(rd, he) : 0;
        if (n == 3) return 0;
        const bool none_smooth = LOP_find_smooth_blend_at_vertex(&smooth_he, &blend, &bound, vx);
        if (n > 4) return 0;
        // Goes on in two cases: no smooth blend and every halfedge in a set, or a blend that was
        // found. Four surfaces are asked for because the bare face leaves a gap, and three real
        // ones are enough.
        if (!((none_smooth && find_he_not_in_set(&outside, vx, 1)) || blend != nullptr)) return 0;
        return point_from_surfaces(rd, he, 4, blend, bound, false);
    }
    if (n < 3) {
        if (n <= 1) return vx_point_from_one_face(rd, he);
        // Two surfaces do not fix a point by themselves, so this waits for the second pass and
        // then accepts the relaxed point only if it also agrees with the new edge curves.
        if (!second_pass) return 0;
        node** surfaces = LOP__number_surfs_at_vx(vx->halfedge, 2);
        if (surfaces == nullptr) return 0;
        node* kept[2] = {};
        int k = 0;
        for (int i = 0; i < 2; ++i)
            if (surfaces[i] != nullptr) kept[k++] = surfaces[i];
        DS_free(surfaces);
        if (k < 2) return 0;
        svec a{}, b{};
        int status = 0;
        if (!relax_onto_two(&a, &b, &status, kept[0], kept[1], vx->point->pvec)) return 0;
        int n_edges = 0, n_misses = 0;
        if (!check_vx_against_edge_curves(&n_edges, &n_misses, vx, a.pvec, curve_check_tolerance(rd, vx))) return 0;
        set_trial_point(vx, a.pvec);
        return 0;
    }
    const bool none_smooth = LOP_find_smooth_blend_at_vertex(&smooth_he, &blend, &bound, vx);
    if (none_smooth && find_he_not_in_set(&outside, vx, 1)) {
        if (n > 3) return 0;
        return point_from_surfaces(rd, he, 3, nullptr, nullptr, true);
    }
    if (n > 3) return 0;
    if (blend != nullptr) return point_from_surfaces(rd, he, 3, blend, bound, true);
    // For these kinds a three-edge vertex with halfedges outside the sets and no blend goes to the
    // intersection method. The call cannot come back here, since `by_intersection` is now true and
    // that branch returns in all its cases.
    if (rd->kind == 3 || rd->kind == 4 || rd->kind == 5)
        return LOP__modify_vertex(retry, rd, he, in_he_set, true, no_split, second_pass);
    return 0;
}
