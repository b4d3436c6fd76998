// Orientation of new edge curves (file label "LOP_OFFSET_EDGES"): a curve
// found by intersecting two new surfaces may run either way, and these
// checks turn it to run as the edge's old curve did, by the tangents at a
// vertex or by the chord between the two vertices.
//
// Invariants: a check only ever flips the new curve's sense (logged by the
// flip); a check that cannot decide leaves the sense as it was.
#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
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
