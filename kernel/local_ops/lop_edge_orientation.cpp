// Orientation of new edge curves (file label "LOP_OFFSET_EDGES"): a curve
// found by intersecting two new surfaces may run either way, and these
// checks turn it to run as the edge's old curve did, by the tangents at a
// vertex or by the chord between the two vertices.
//
// The closed-curve check asks each face of a closed edge, in turn, on which
// side of the old curve a point of another loop of the face lies on the old
// surface and of the new curve on the trial surface; differing sides flip
// the new curve. When no face answers, the tangents at the vertex decide.
//
// Invariants: a check only ever flips the new curve's sense (logged by the
// flip); a check that cannot decide leaves the sense as it was.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {

double clean(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }

vector cleaned(vector v) { return {clean(v.x), clean(v.y), clean(v.z)}; }

bool unit(vector* out, vector v)
{
    const double length = std::sqrt(dot(v, v));
    if (!(length > 0)) return false;
    *out = (1.0 / length) * v;
    return true;
}

// The trial point of a vertex, or null.
const POINT_s* trial_point(const VERTEX_s* vx)
{
    if (vx == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(reinterpret_cast<node*>(const_cast<VERTEX_s*>(vx)));
    if (r == nullptr || r->geometry == nullptr || DS_node_type(r->geometry) != POINT_nt) return nullptr;
    return reinterpret_cast<const POINT_s*>(r->geometry);
}

}  // namespace

void flip_if_opposed(bool* decided, vector old_tangent, vector new_tangent, node* curve)
{
    const vector a = cleaned(old_tangent), b = cleaned(new_tangent);
    const double ab = dot(a, b);
    if (ab * ab <= dot(a, a) * dot(b, b) * RES_angular_squared()) {
        *decided = false;
        return;
    }
    *decided = true;
    if (ab <= 0) GDS_flip_sense(curve);
}

bool tangent_at_point(vector* tangent, node* curve, vector point)
{
    node* basis = LOP_basis_curve(curve);
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, basis, point) == nullptr) return false;
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, REL_orthogonal, &estimate, 0)) return false;
    on.curve = basis;
    vector along{};
    if (QCU_tangent(&along, &on) != 0 || vector_is_null(along)) return false;
    return unit(tangent, along);
}

void align_tangents(bool* decided, vector old_point, vector new_point, node* old_curve, node* new_curve)
{
    *decided = false;
    vector old_tangent{}, new_tangent{};
    if (!tangent_at_point(&old_tangent, old_curve, old_point)) return;
    if (!tangent_at_point(&new_tangent, new_curve, new_point)) return;
    flip_if_opposed(decided, old_tangent, new_tangent, new_curve);
}

bool check_vertex_tangent(HALFEDGE_s* he, node* new_curve, const POINT_s* new_point, const POINT_s* old_point,
                          VERTEX_s* other_vertex)
{
    const int closure = QCU_classify_curve(LOP_basis_curve(new_curve));
    if (closure != QCU_periodic && closure != QCU_closed) return false;
    if (he->vertex == nullptr || he->edge == nullptr || he->edge->curve == nullptr) return false;
    node* old_curve = he->edge->curve;
    const vector present = he->vertex->point->pvec;
    bool decided = false;
    align_tangents(&decided, old_point != nullptr ? old_point->pvec : present,
                   new_point != nullptr ? new_point->pvec : present, old_curve, new_curve);
    if (decided || other_vertex == nullptr || other_vertex->point == nullptr) return decided;
    const POINT_s* other_new = trial_point(other_vertex);
    if (other_new == nullptr) return false;
    align_tangents(&decided, other_vertex->point->pvec, other_new->pvec, old_curve, new_curve);
    return decided;
}

void check_chord_direction(HALFEDGE_s* he, node* new_curve)
{
    EDGE_s* edge = he->edge;
    if (edge == nullptr || edge->curve == nullptr || QCU_classify_curve(LOP_basis_curve(edge->curve)) != QCU_periodic)
        return;
    const VERTEX_s* to = he->vertex;
    const VERTEX_s* from = he->other != nullptr ? he->other->vertex : nullptr;
    if (to == nullptr || from == nullptr || to == from) return;
    const POINT_s* to_new = trial_point(to);
    const POINT_s* from_new = trial_point(from);
    if (to_new == nullptr || from_new == nullptr) return;
    vector u{}, w{};
    if (!unit(&u, to->point->pvec - from->point->pvec) || !unit(&w, to_new->pvec - from_new->pvec)) return;
    if (dot(u, w) < -0.866) GDS_flip_sense(new_curve);
}

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_EDGES";

double distance(vector a, vector b)
{
    const vector d = cleaned(a - b);
    return std::sqrt(dot(d, d));
}

double vertex_tolerance(const VERTEX_s* vx)
{
    return vx->tolerance != NULL_DOUBLE ? vx->tolerance : RES_session_linear() / 2;
}

node* trial_curve(void* entity)
{
    const LOP_trial_record* r = LOP_get_trial_data(reinterpret_cast<node*>(entity));
    return r != nullptr ? r->geometry : nullptr;
}

// Whether the vertex's trial point lies on the curve within half
// `RES_linear` plus the vertex tolerance.
const POINT_s* trial_point_on(const VERTEX_s* vx, node* curve)
{
    const POINT_s* p = trial_point(vx);
    if (p == nullptr) return nullptr;
    cvec on{};
    const double w = RES_linear() / 2 + vertex_tolerance(vx);
    return COI_pvec_curve_apprx(&on, p->pvec, LOP_basis_curve(curve), w, false) ? p : nullptr;
}

// Where no new curve leaves the reference vertex yet (its edge is
// recomputed later), an exact edge's old curve decides: the new curve is
// turned to run as the old one ran there. False when it cannot decide (no
// old curve, or the two cross at right angles).
bool aligned_with_old_curve(HALFEDGE_s* r, node* curve, const POINT_s* p)
{
    EDGE_s* e = r->edge;
    if (e == nullptr || e->tolerance != NULL_DOUBLE || e->curve == nullptr || r->vertex == nullptr ||
        r->vertex->point == nullptr)
        return false;
    bool decided = false;
    align_tangents(&decided, r->vertex->point->pvec, p->pvec, e->curve, curve);
    return decided;
}

}  // namespace

bool set_curve_sense(replace_data* rd, bool enabled, HALFEDGE_s* he, bounded_curve new_curve, void* data1,
                     void* data2)
{
    constexpr const char* routine = "set_curve_sense";
    (void)data1;
    (void)data2;
    if (!enabled || he->vertex == nullptr || he->other == nullptr || he->vertex == he->other->vertex) return true;
    node* curve = new_curve.start->curve;

    // The reference end: the halfedge whose vertex's trial point lies on the
    // new curve.
    HALFEDGE_s* r = he;
    const POINT_s* p = trial_point_on(he->vertex, curve);
    if (p == nullptr) {
        r = he->other;
        p = r->vertex != nullptr ? trial_point_on(r->vertex, curve) : nullptr;
        if (p == nullptr) return false;
    }
    const double w = RES_linear() / 2 + vertex_tolerance(r->vertex);

    // The curve leaving the reference vertex along the next halfedge.
    HALFEDGE_s* f = r->forward;
    node* other = nullptr;
    bool other_forward = true;
    bool other_trial = false;
    const LOP_trial_record* across = f->other != nullptr ? LOP_get_trial_data(reinterpret_cast<node*>(f->other)) : nullptr;
    if (across != nullptr && across->geometry == nullptr) {
        if (f->edge != nullptr && f->edge->curve != nullptr) {
            other = f->edge->curve;
            other_forward = f->sense == '+';
        } else if (f->curve != nullptr) {
            other = f->curve;
        } else {
            if (aligned_with_old_curve(r, curve, p)) return true;
            // The edge is named before the report unwinds: the entry's
            // answer says where the operation failed.
            if (rd != nullptr && f->edge != nullptr) LOP__add_err_topol(rd, reinterpret_cast<node*>(f->edge), 1);
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "No curve from external edge available");
            return false;
        }
    } else {
        if (f->edge != nullptr && (other = trial_curve(f->edge)) != nullptr) {
            other_forward = f->sense == '+';
            other_trial = true;
        } else if ((other = trial_curve(f)) != nullptr) {
            // The halfedge's own new curve: its edge has none, so the edge's
            // tolerance still bounds the branch.
        } else {
            if (aligned_with_old_curve(r, curve, p)) return true;
            if (rd != nullptr && f->edge != nullptr) LOP__add_err_topol(rd, reinterpret_cast<node*>(f->edge), 1);
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "No new curve available for edge");
            return false;
        }
    }

    const int closure = QCU_classify_curve(LOP_basis_curve(curve));
    const bool closed = closure == QCU_periodic || closure == QCU_closed;
    {
        RES_linear_scope scope(w);
        if (scope.accepted()) {
            bool start_matched = false;
            if (distance(new_curve.start->pvec, p->pvec) <= RES_linear()) {
                cvec ws{}, we{};
                CNS_bound_whole_curve(&ws, &we, curve);
                if (ws.curve != nullptr && distance(ws.pvec, p->pvec) <= RES_linear()) {
                    if (!closed) {
                        if (r->sense == '+') GDS_flip_sense(curve);
                        return true;
                    }
                } else {
                    start_matched = true;
                }
            }
            if ((!start_matched || !closed) && distance(new_curve.end->pvec, p->pvec) <= RES_linear()) {
                cvec ws{}, we{};
                CNS_bound_whole_curve(&ws, &we, curve);
                if (we.curve != nullptr && distance(we.pvec, p->pvec) <= RES_linear() && !closed) {
                    if (r->sense != '+') GDS_flip_sense(curve);
                    return true;
                }
            }
        }
    }

    // Order the branches leaving the point: the other curve, the new curve
    // forwards and backwards. Both of the new curve's branches run through
    // the point, so the new curve is bounded over its whole range: a piece
    // that ends at the point has no branch beyond it.
    cvec os{}, oe{};
    const bounded_curve other_piece = CNS_bound_whole_curve(&os, &oe, other);
    cvec ns{}, ne{};
    const bounded_curve whole_new = CNS_bound_whole_curve(&ns, &ne, curve);
    const bounded_curve through = whole_new.start != nullptr ? whole_new : new_curve;
    const bounded_curve branches[3] = {other_piece, through, through};
    const bool flags[3] = {other_forward, true, false};
    const bool into[3] = {!flags[0], !flags[1], !flags[2]};
    // Half `RES_linear` for the new curve of the next edge; for a curve of
    // the next halfedge or a present curve, the tolerance of that edge.
    double other_tol = RES_linear() / 2;
    if (!other_trial) {
        const EDGE_s* e = f->edge;
        other_tol = e != nullptr && e->tolerance != NULL_DOUBLE ? e->tolerance
                    : LOP_tolerance_option(rd) != NULL_DOUBLE    ? LOP_tolerance_option(rd)
                                                                 : 1e-6;
    }
    const double tolerances[3] = {other_tol, RES_linear() / 2, RES_linear() / 2};
    FACE_s* face = r->loop != nullptr ? r->loop->face : nullptr;
    if (face == nullptr) return false;
    node* surface = trial_curve(face) != nullptr ? trial_curve(face) : face->surface;
    int order[3] = {0, 0, 0};
    const bool vertex_has_tol = r->vertex->tolerance != NULL_DOUBLE;
    if (QCU_curves_order(order, 3, branches, into, p->pvec, surface, tolerances, vertex_tolerance(r->vertex),
                         vertex_has_tol, nullptr) == 1)
        return false;
    const int branch = order[face->sense == '+' ? 1 : 2];
    if (branch < 0 || branch > 2) return false;
    if (flags[branch] == (r->sense == '+')) GDS_flip_sense(curve);
    return true;
}

namespace {

// Loops walked on one face before the closed-curve check gives up.
constexpr int loop_walk_limit = 1 << 20;

bool accepted_loop_class(QCS_loop_class c)
{
    return c == QCS_simple_positive || c == QCS_simple_negative || c == QCS_winding_positive ||
           c == QCS_winding_negative;
}

// Which side of the single closed curve (run as the halfedge runs) the test
// svec lies on the surface: 1 inside the signed loop, 0 outside, -1 when the
// loop test does not answer. Reversing the curve turns the answer.
int side_of_closed_curve(node* curve, bool along, node* surface, svec* test, QCS_flip_test_ray flip)
{
    cvec s{}, e{};
    const bounded_curve loop = CNS_bound_whole_curve(&s, &e, curve);
    if (loop.start == nullptr) return -1;
    const unsigned char sense = along ? 1 : 0;
    unsigned char inside = 0;
    svec* tests[1] = {test};
    const QCS_loop_class c = QCS__inside_bcurve_loop_retry(&inside, &loop, 1, &sense, nullptr, nullptr, surface,
                                                           tests, 1, true, nullptr, nullptr, nullptr, true, flip);
    if (!accepted_loop_class(c)) return -1;
    return inside != 0 ? 1 : 0;
}

// The answer of one face of a closed edge: 1 flip, 0 keep, -1 undecided.
int closed_curve_face_answer(HALFEDGE_s* h, node* new_curve)
{
    if (h == nullptr || h->loop == nullptr || h->loop->face == nullptr) return -1;
    FACE_s* face = h->loop->face;
    node* trial_surface = trial_curve(face);
    if (face->surface == nullptr || trial_surface == nullptr || h->edge == nullptr || h->edge->curve == nullptr)
        return -1;
    const bool along = h->sense == '+';
    const QCS_flip_test_ray flip = face->sense == '+' ? QCS_flip_positive : QCS_flip_negative;
    int walked = 0;
    for (LOOP_s* l = face->loop; l != nullptr && walked < loop_walk_limit; l = l->next, ++walked) {
        if (l == h->loop) continue;
        svec old_test{};
        if (QTP_loop_test_svec(&old_test, l) == nullptr) continue;
        old_test.surface = face->surface;
        svec new_test{};
        REL_su_est_s estimate{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, trial_surface, old_test.pvec, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_surface(&new_test, &status, REL_orthogonal, &estimate))
            continue;
        new_test.surface = trial_surface;
        const int before = side_of_closed_curve(LOP_basis_curve(h->edge->curve), along, face->surface, &old_test, flip);
        const int after = side_of_closed_curve(LOP_basis_curve(new_curve), along, trial_surface, &new_test, flip);
        if (before < 0 || after < 0) continue;
        return before != after ? 1 : 0;
    }
    return -1;
}

}  // namespace

void check_closed_curve_sense(replace_data* rd, HALFEDGE_s* he, node* new_curve, void* reserved, int flag)
{
    (void)rd;
    (void)reserved;
    (void)flag;
    if (he == nullptr || new_curve == nullptr || he->vertex == nullptr || he->other == nullptr ||
        he->vertex != he->other->vertex || he->edge == nullptr || he->edge->curve == nullptr)
        return;
    if (QCU_classify_curve(LOP_basis_curve(new_curve)) != QCU_periodic) return;
    for (HALFEDGE_s* h : {he, he->other}) {
        const int answer = closed_curve_face_answer(h, new_curve);
        if (answer < 0) continue;
        if (answer == 1) GDS_flip_sense(new_curve);
        return;
    }
    const POINT_s* moved = trial_point(he->vertex);
    if (moved == nullptr || he->vertex->point == nullptr) return;
    bool decided = false;
    align_tangents(&decided, he->vertex->point->pvec, moved->pvec, he->edge->curve, new_curve);
}
