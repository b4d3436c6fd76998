// LOP_DRAFT: the draft (taper) of faces about their references. Here: the
// merging of a drafted face into the face it names as its reference, the
// trial geometry of a reference edge once its face's draft surface exists,
// the test whether an edge still lies near its faces' new surfaces, and the
// orientation of a new periodic SP-curve along the curve it replaces.
//
// Invariants:
//  - a reference edge keeps its own curve as its trial curve while it is
//    exact and its draft surface passes through it; a tolerant edge (or one
//    without curve) gets the isoparameter line of the draft surface on its
//    halfedge in the drafted face, its partner keeping its own curve;
//  - a reference edge's smoothness mark says whether its two faces share
//    one surface node.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DRAFT";

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

node* surface_of(const HALFEDGE_s* h)
{
    const FACE_s* f = face_of(h);
    return f != nullptr ? f->surface : nullptr;
}

// The face's trial surface, else its own.
node* new_surface_of(FACE_s* f)
{
    if (f == nullptr) return nullptr;
    const LOP_trial_record* trial = LOP_get_trial_data(LOP_as_node(f));
    return trial != nullptr && trial->geometry != nullptr ? trial->geometry : f->surface;
}

bool exact(const EDGE_s* e) { return e->tolerance == NULL_DOUBLE; }

// The edge's curve replaced by `curve`, shared.
void give_curve(EDGE_s* edge, node* curve)
{
    if (curve == nullptr || edge->curve == curve) return;
    MOD_release_geometry(LOP_as_node(edge), true);
    MOD_attach_geometry(LOP_as_node(edge), curve, 3);
}

char surface_sense(node* surface)
{
    const int at = DS_field_offset(DS_node_type(surface), "sense");
    return at >= 0 ? *(reinterpret_cast<const char*>(surface) + at) : '+';
}

}  // namespace

void LOP_set_edge_smoothness(EDGE_s* edge, bool smooth)
{
    DS_free_any_ephemeral(edge, LOP_eph_smoothness);
    auto* mark = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *mark = smooth ? 1 : 0;
    DS_attach_ephemeral(edge, mark, LOP_eph_smoothness);
}

void kill_edge_and_vertices(HALFEDGE_s* h)
{
    constexpr const char* routine = "kill_edge_and_vertices";
    HALFEDGE_s* partner = h->other;
    if (partner != nullptr && partner->loop == nullptr)
        for (HALFEDGE_s* g : EUL__ring_of(h->edge))
            if (g != h && g->loop != nullptr) partner = g;
    bool merge_curves = true;
    if (h->forward == h || partner == nullptr || partner->loop == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Not implemented for split ring");
        merge_curves = false;
    }
    if (merge_curves) {
        EDGE_s* r = h->forward->edge;
        EDGE_s* s = h->backward->edge;
        EDGE_s* a = partner->backward->edge;
        EDGE_s* b = partner->forward->edge;
        if (exact(r) != exact(a) || exact(s) != exact(b)) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Mixture of accurate and approximate edges: can't merge vx");
        } else if (r != s) {
            if (exact(r)) give_curve(r, a->curve);
            if (exact(s)) give_curve(s, b->curve);
        } else if (a == b) {
            if (exact(a)) give_curve(a, r->curve);
        } else {
            if (exact(a)) give_curve(a, r->curve);
            if (exact(b)) give_curve(b, r->curve);
        }
    }
    EUL_kill_edge_face(h);
}

bool edge_near_new_surfaces(EDGE_s* edge, double tolerance)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr) return true;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (curve.start == nullptr) return true;
    cvec s = *curve.start, e = *curve.end, mid{};
    if (QCU_mid_cvec(&mid, &s, &e, 0) == 4) return true;
    node* s1 = new_surface_of(face_of(h));
    node* s2 = new_surface_of(face_of(h->other));
    if (s1 == nullptr || s2 == nullptr) return true;
    svec a{}, b{};
    // No point on both new surfaces: nothing to measure against.
    if (!LOP__relax_to_surface_pair(&a, &b, s1, s2, &mid.pvec)) return true;
    return LOP_distance(mid.pvec, a.pvec) <= tolerance || LOP_distance(mid.pvec, b.pvec) <= tolerance;
}

void orient_periodic_sp_curve(node* curve, node* old)
{
    if (curve == nullptr || old == nullptr || DS_node_type(curve) != SP_CURVE_nt ||
        DS_node_type(old) != TRIMMED_CURVE_nt)
        return;
    if (!QCU_sp_curve_is_periodic(reinterpret_cast<SP_CURVE_s*>(curve))) return;
    const auto* trimmed = reinterpret_cast<const TRIMMED_CURVE_s*>(old);
    if (trimmed->parm_1 == NULL_DOUBLE) return;
    cvec at{};
    vector derivatives[2]{};
    if (QCU_cvec_at_parm(&at, derivatives, 1, trimmed->parm_1, trimmed->basis_curve) == 4) return;
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, curve, at.pvec) == nullptr) return;
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return;
    vector tangent{};
    if (QCU_tangent(&tangent, &on) != 0) return;
    if (dot(tangent, derivatives[1]) < 0) GDS_flip_sense(curve);
}

void set_ref_edge_geometry(EDGE_s* edge, bool made, double tolerance, FACE_s* face, double parameter,
                           bool direction_flag)
{
    HALFEDGE_s* h = edge->halfedge;
    node* f = surface_of(h);
    node* g = h != nullptr ? surface_of(h->other) : nullptr;
    if (exact(edge) && edge->curve != nullptr) {
        if (made || f == g || f == nullptr || g == nullptr)
            LOP_set_trial_cu_on_ed(edge, edge->curve);
        else if (!edge_near_new_surfaces(edge, tolerance))
            MOD_set_edge_tol(nullptr, edge, tolerance, true, true, false);
    }
    if (!exact(edge) || edge->curve == nullptr) {
        const LOP_trial_record* trial = LOP_get_trial_data(LOP_as_node(face));
        node* draft = trial != nullptr ? trial->geometry : nullptr;
        HALFEDGE_s* in_face = nullptr;
        for (HALFEDGE_s* k : EUL__ring_of(edge))
            if (face_of(k) == face) in_face = k;
        if (draft != nullptr && in_face != nullptr && parameter != NULL_DOUBLE) {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, draft);
            const interval across = direction_flag ? space.v : space.u;
            node* line = CNS_sp_curve_uv_line(draft, parameter, across.low, across.high, direction_flag, DS_temporary);
            if (line != nullptr) {
                if (surface_sense(draft) == '-') GDS_flip_sense(line);
                orient_periodic_sp_curve(line, in_face->curve != nullptr ? in_face->curve : edge->curve);
                LOP_set_trial_cu_on_he(in_face, trimmed_whole_curve(line));
                if (in_face->other != nullptr && in_face->other != in_face)
                    LOP_set_trial_cu_on_he(in_face->other, in_face->other->curve);
            }
        }
    }
    LOP_set_edge_smoothness(edge, f != nullptr && f == g);
}
