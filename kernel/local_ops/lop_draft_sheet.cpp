// LOP_DRAFT_SHEET: the vertices and boundary edges of a drafted sheet body.
// While the sheet is in manifold form its boundary edges have a face without
// surface on one side, so the replacement cannot find them by intersecting
// two new surfaces: each boundary vertex gets a trial point (relaxed onto
// the new surfaces round it, or slid along an edge that keeps its curve),
// each boundary edge between two such points a straight parameter line on
// the drafted face's new surface, and each ring edge of a face without
// vertices an isoparameter curve of that surface.
//
// Invariants:
//  - an entity that already has trial geometry is left as it is;
//  - a vertex is looked at once per draft (the class-43 mark);
//  - a relaxation, intersection or curve that cannot be had leaves the
//    vertex or edge without trial geometry; only a boundary edge whose mid
//    point relaxes onto neither candidate line unwinds;
//  - new points and curves live in the draft's temporary frame.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ics.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DRAFT_SHEET";
constexpr int walk_limit = 100000;

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

node* trial_surface_of(const FACE_s* f)
{
    const LOP_trial_record* t = f != nullptr ? LOP_get_trial_data(LOP_as_node(f)) : nullptr;
    return t != nullptr ? t->geometry : nullptr;
}

const POINT_s* trial_point_of(const VERTEX_s* v)
{
    const LOP_trial_record* t = v != nullptr ? LOP_get_trial_data(LOP_as_node(v)) : nullptr;
    return t != nullptr && t->geometry != nullptr && DS_node_type(t->geometry) == POINT_nt
               ? reinterpret_cast<const POINT_s*>(t->geometry)
               : nullptr;
}

// The vertex's fin chain, bounded.
std::vector<HALFEDGE_s*> chain_at(const VERTEX_s* v)
{
    std::vector<HALFEDGE_s*> out;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && static_cast<int>(out.size()) < walk_limit; h = h->next_at_vx)
        out.push_back(h);
    return out;
}

bool edge_in_face(const EDGE_s* e, const FACE_s* f)
{
    for (HALFEDGE_s* g : EUL__ring_of(e))
        if (face_of(g) == f) return true;
    return false;
}

// The point relaxed onto the curve.
bool relax_onto_curve(cvec* out, node* curve, vector p)
{
    REL_cu_est_s estimate{};
    if (curve == nullptr || REL_est_parm_on_curve(&estimate, curve, p) == nullptr) return false;
    int code = 0;
    return REL_to_curve(out, &code, 0, &estimate, 0);
}

// Where the exact edge's own curve, extended from the vertex over the size
// box, first crosses the surface.
bool slide_along_edge(vector* out, EDGE_s* edge, const VERTEX_s* vertex, node* surface)
{
    if (edge == nullptr || surface == nullptr || edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) return false;
    const box size = RES_size_box();
    vector help{};
    LOP__bound_edge_help(&help, edge->curve, vertex->point->pvec);
    const bounded_curve piece = LOP_bounded_piece_in_box(edge->curve, help, size, 0);
    if (piece.start == nullptr || piece.end == nullptr) return false;
    cvec start = *piece.start, end = *piece.end;
    ICS_results hits{};
    if (ICS_intersect(&hits, &start, &end, surface, size, 0, 0, nullptr, nullptr, 0, nullptr) != ICS_intersections ||
        hits.cvec == nullptr)
        return false;
    *out = hits.cvec->pvec;
    return true;
}

// The point where two or three new surfaces meet near the given one.
bool relax_onto_two(vector* out, node* s1, node* s2, vector p)
{
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, s1, p, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, s2, p, 0, NULL_DOUBLE) == nullptr)
        return false;
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 0, &estimate)) return false;
    *out = a.pvec;
    return true;
}

bool relax_onto_three(vector* out, node* const surfaces[3], vector p)
{
    REL_su_est_s estimates[3]{};
    for (int k = 0; k < 3; ++k)
        if (REL_est_parms_on_surface(&estimates[k], surfaces[k], p, 0, NULL_DOUBLE) == nullptr) return false;
    svec a{}, b{}, c{};
    int status = 0;
    if (!REL_to_three_surfaces(&a, &b, &c, &status, estimates, 0)) return false;
    *out = a.pvec;
    return true;
}

// The new point of a sheet boundary vertex from the faces with surfaces
// round it; false when it cannot be had.
bool sheet_point(vector* out, VERTEX_s* v, const std::vector<FACE_s*>& round)
{
    const vector p = v->point->pvec;
    // The edge at the vertex that already has its trial curve, the last in
    // the chain.
    EDGE_s* fixed = nullptr;
    for (HALFEDGE_s* h : chain_at(v))
        if (h->edge != nullptr && LOP_has_trial_cu_on_ed(h->edge)) fixed = h->edge;

    if (round.size() == 1) {
        node* s = trial_surface_of(round[0]);
        svec at{};
        if (s == nullptr || !LOP_relax_onto(&at, s, p)) return false;
        *out = at.pvec;
        return true;
    }
    if (round.size() == 3) {
        node* const surfaces[3] = {trial_surface_of(round[0]), trial_surface_of(round[1]), trial_surface_of(round[2])};
        if (surfaces[0] == nullptr || surfaces[1] == nullptr || surfaces[2] == nullptr) return false;
        return relax_onto_three(out, surfaces, p);
    }
    FACE_s* a = round[0];
    FACE_s* b = round[1];
    if (fixed != nullptr) {
        node* s = nullptr;
        if (edge_in_face(fixed, b))
            s = trial_surface_of(a);
        else if (edge_in_face(fixed, a))
            s = trial_surface_of(b);
        return slide_along_edge(out, fixed, v, s);
    }
    node* sa = trial_surface_of(a);
    node* sb = trial_surface_of(b);
    if (sa != nullptr && sb != nullptr) return relax_onto_two(out, sa, sb, p);
    if (sa == nullptr && sb == nullptr) return false;
    FACE_s* moved = sa != nullptr ? a : b;
    // An edge of the sheet's boundary at the vertex whose face keeps its
    // surface: the vertex slides along it onto the new surface.
    for (HALFEDGE_s* h : chain_at(v)) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        bool bare = false;
        FACE_s* kept = nullptr;
        for (HALFEDGE_s* g : EUL__ring_of(e)) {
            FACE_s* f = face_of(g);
            if (f == nullptr) continue;
            if (f->surface == nullptr)
                bare = true;
            else if (f->surface != moved->surface)
                kept = f;
        }
        if (bare && kept != nullptr) return slide_along_edge(out, e, v, trial_surface_of(moved));
    }
    return false;
}

// Relaxes the point onto the curve; the distance, or a negative value when
// it does not relax.
double distance_to(node* curve, vector p)
{
    cvec on{};
    if (!relax_onto_curve(&on, curve, p)) return -1;
    return LOP_distance(on.pvec, p);
}

// The isoparameter curve of the new surface through the ring edge's curve,
// running the way the edge does; null when it cannot be had.
node* ring_curve(EDGE_s* edge, node* surface)
{
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, edge);
    if (curve == nullptr) return nullptr;
    cvec any{};
    QCU_any_cvec(&any, curve);
    svec at{};
    if (any.curve == nullptr || !LOP_relax_onto(&at, surface, any.pvec)) return nullptr;
    node* made = nullptr;
    int got = 2;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case CONE_nt:
        got = QCS_parameter_curve_unb(&made, surface, 1, at.v, false, false, DS_temporary);
        break;
    case B_SURFACE_nt: {
        QSU_p_space_class space{};
        QSU_classify_extended_p_space(&space, surface);
        auto* spline = reinterpret_cast<B_SURFACE_s*>(surface);
        if (space.u_start == QSU_bounded && at.u < space.u.low)
            CNS_extend_b_surface_to_box(spline, at.u, space.u.high, space.v.low, space.v.high);
        else if (space.u_end == QSU_bounded && at.u > space.u.high)
            CNS_extend_b_surface_to_box(spline, space.u.low, at.u, space.v.low, space.v.high);
        got = QCS_parameter_curve_unb(&made, surface, 0, at.u, true, false, DS_temporary);
        break;
    }
    default:
        return nullptr;
    }
    if (got != 0 || made == nullptr) return nullptr;
    vector along_edge{}, along_new{};
    cvec on{};
    if (QCU_tangent(&along_edge, &any) == 0 && relax_onto_curve(&on, made, at.pvec) &&
        QCU_tangent(&along_new, &on) == 0) {
        const double agree = dot(along_edge, along_new);
        if ((sense && agree < 0) || (!sense && agree > 0)) GDS_flip_sense(made);
    }
    return made;
}

// Each ring edge of the face (every loop a ring) gets the isoparameter
// curve of the face's new surface through it. A ring whose curve cannot be
// had is passed over; the others go on.
void ring_edge_curves(FACE_s* face)
{
    node* surface = trial_surface_of(face);
    if (surface == nullptr) return;
    int k = 0;
    for (LOOP_s* l = face->loop; l != nullptr && k < walk_limit; l = l->next, ++k) {
        EDGE_s* e = l->halfedge != nullptr ? l->halfedge->edge : nullptr;
        if (e == nullptr || LOP_has_trial_cu_on_ed(e)) continue;
        if (node* made = ring_curve(e, surface)) LOP_set_trial_cu_on_ed(e, made);
    }
}

bool has_vertex(const FACE_s* face)
{
    int k = 0;
    for (const LOOP_s* l = face->loop; l != nullptr && k < walk_limit; l = l->next, ++k)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l))
            if (h->vertex != nullptr) return true;
    return false;
}

}  // namespace

int sheet_vertex_point(node* entity, void*)
{
    auto* h = reinterpret_cast<HALFEDGE_s*>(entity);
    VERTEX_s* v = h != nullptr ? h->vertex : nullptr;
    if (v == nullptr || h->edge == nullptr || v->point == nullptr || LOP_has_trial_pt_on_vx(v) ||
        DS_find_ephemeral(v, MOD_seen_vertex_ephemeral) != nullptr)
        return 0;
    LIST_s* round = nullptr;
    const bool on_boundary = MOD_surfaced_faces_at_vertex(&round, v);
    std::vector<FACE_s*> faces;
    for (int i = 1; round != nullptr && i <= LIS_length(round); ++i)
        faces.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(round, i)));
    if (round != nullptr) LIS_free(round);
    if (!on_boundary || faces.empty() || faces.size() >= 4) return 0;
    vector p{};
    if (!sheet_point(&p, v, faces)) return 0;
    LOP_set_trial_pt_on_vx(v, LOP_as_node(EUL_create_point(p, DS_temporary)));
    return 0;
}

SP_CURVE_s* sp_curve_between_svecs(svec* s1, svec* s2)
{
    if (s1->surface == nullptr || QSU_parameterise_svec(s1) == 2 || QSU_parameterise_svec(s2) == 2) return nullptr;
    CNS_surface_info_scope info(s1->surface);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, NULL_DOUBLE, false, false, false, 0, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                        CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
    CNS_sp_result made{};
    CNS__sp_between_parm_points(&made, CNS_uv{s1->u, s1->v}, CNS_uv{s2->u, s2->v}, 0.0, 1.0, &info.info, &options,
                                DS_temporary);
    SP_CURVE_s* line = nullptr;
    // Exactly one curve is the line; several are all given up.
    if (made.status == CNS_sp_made && made.count == 1 && made.pieces != nullptr) {
        line = made.pieces[0];
        made.pieces[0] = nullptr;
    }
    CNS_free_sp_result(&made);
    return line;
}

int sp_line_rel_pts(node* entity, void*)
{
    constexpr const char* routine = "sp_line_rel_pts";
    auto* h = reinterpret_cast<HALFEDGE_s*>(entity);
    EDGE_s* e = h != nullptr ? h->edge : nullptr;
    if (e == nullptr || e->halfedge == nullptr || e->halfedge->other == nullptr || LOP_has_trial_cu_on_ed(e)) return 0;
    VERTEX_s* own = h->vertex;
    VERTEX_s* other = e->halfedge->vertex == own ? e->halfedge->other->vertex : e->halfedge->vertex;
    const POINT_s* from = trial_point_of(other);
    const POINT_s* to = trial_point_of(own);
    if (from == nullptr || to == nullptr) return 0;
    const FACE_s* f1 = face_of(e->halfedge);
    const FACE_s* f2 = face_of(e->halfedge->other);
    if (f1 != nullptr && f1->surface != nullptr && f2 != nullptr && f2->surface != nullptr) return 0;
    node* surface = trial_surface_of(face_of(h));
    if (surface == nullptr) return 0;

    svec s1{}, s2{};
    QCU_set_svec(&s1, surface, from->pvec, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, surface, to->pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(&s1) == 2 || QSU_parameterise_svec(&s2) == 2) return 0;
    node* c1 = LOP_as_node(sp_curve_between_svecs(&s1, &s2));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool u_periodic = space.u_start == QSU_periodic;
    const bool v_periodic = space.v_start == QSU_periodic;
    if (!u_periodic && !v_periodic) {
        if (c1 != nullptr) LOP_set_trial_cu_on_ed(e, c1);
        return 0;
    }
    // The same line the other way round the period.
    svec t1 = s1, t2 = s2;
    if (u_periodic) (t1.u < t2.u ? t1.u : t2.u) += space.u.high - space.u.low;
    if (v_periodic) (t1.v < t2.v ? t1.v : t2.v) += space.v.high - space.v.low;
    node* c2 = LOP_as_node(sp_curve_between_svecs(&t1, &t2));

    bool sense = true;
    cvec start{}, end{}, mid{};
    const bounded_curve current = QTP_bcurve_of_halfedge(&sense, &start, &end, h, true);
    if (current.start == nullptr || current.end == nullptr) return 0;
    cvec a = *current.start, b = *current.end;
    if (QCU_mid_cvec(&mid, &a, &b, 0) == 4) return 0;
    const double d1 = distance_to(c1, mid.pvec);
    const double d2 = distance_to(c2, mid.pvec);
    if (d1 < 0 && d2 < 0) {
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Can't relaxe $v on neither $=node nor $=node",
                   mid.pvec, c1, c2);
        return 0;
    }
    LOP_set_trial_cu_on_ed(e, d2 < 0 || (d1 >= 0 && d1 <= d2) ? c1 : c2);
    return 0;
}

void LOP__draft_sheet_boundary(replace_data*, LIST_s* faces, BODY_s*)
{
    bool vertices_reached = false;
    for (int i = 1; i <= LIS_length(faces); ++i) {
        auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (f == nullptr) continue;
        vertices_reached = vertices_reached || has_vertex(f);
        if (!vertices_reached) {
            ring_edge_curves(f);
            continue;
        }
        QTP_visit_face_halfedges(f, &sheet_vertex_point, nullptr);
        QTP_visit_face_halfedges(f, &sp_line_rel_pts, nullptr);
    }
}
