// LOP_DRAFT_JUNCTIONS: where two draft surfaces touch instead of crossing,
// the replacement cannot find their edge by intersection; such an edge gets
// an explicit trial curve here. Junctions are looked for at hinge vertices
// (where drafted faces meet at their reference edges) and where edges cross
// a parting surface.
//
// Invariants:
//  - an edge that gets an explicit curve here carries the smoothness mark 1;
//  - an edge that already has a trial curve, or whose two faces do not both
//    have trial surfaces, is left alone;
//  - nothing is done for a sheet body's parting vertices or smooth edges.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ics.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DRAFT_JUNCTIONS";
constexpr int walk_limit = 100000;
constexpr int sheet_body_type = EUL_sheet_body;

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

node* trial_surface_of(const FACE_s* f)
{
    const LOP_trial_record* t = f != nullptr ? LOP_get_trial_data(LOP_as_node(f)) : nullptr;
    return t != nullptr ? t->geometry : nullptr;
}

std::vector<HALFEDGE_s*> halfedges_round(const VERTEX_s* v)
{
    std::vector<HALFEDGE_s*> out;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && static_cast<int>(out.size()) < walk_limit; h = h->next_at_vx)
        out.push_back(h);
    return out;
}

bool is_sheet(const BODY_s* body) { return body != nullptr && body->body_type == sheet_body_type; }

bool ends_at(const EDGE_s* e, const VERTEX_s* v)
{
    return e->halfedge != nullptr && (e->halfedge->vertex == v || e->halfedge->other->vertex == v);
}

// The reference edge of the face's last occurrence in the lists.
EDGE_s* reference_edge_of(const FACE_s* face, LIST_s* faces, LIST_s* references)
{
    EDGE_s* found = nullptr;
    for (int i = 1; i <= LIS_length(faces); ++i)
        if (LIS_pointer_at(faces, i) == LOP_as_node(face)) {
            node* r = LIS_pointer_at(references, i);
            found = r != nullptr && DS_node_type(r) == EDGE_nt ? reinterpret_cast<EDGE_s*>(r) : nullptr;
        }
    return found;
}

vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0 ? (1.0 / l) * v : v;
}

// The data the parting-line tangent needs.
struct parting_data {
    node* surface;
};

// The SP-curve on the surface of the straight line from the point down the
// surface against the direction (the direction made tangent where the
// normal is n), over 100 times that tangent; null when the line has no
// length or generation does not give exactly one piece.
node* line_down_the_surface(node* surface, vector at, vector normal, vector direction, double tolerance)
{
    const vector w = -(direction - dot(normal, direction) * normal);
    const double length = std::sqrt(dot(w, w));
    if (!(length > 0)) return nullptr;
    node* line = LOP_as_node(GDS_create_line(at, (1.0 / length) * w, DS_temporary));
    cvec start{}, end{};
    QCU_set_cvec(&start, line, at, 0.0);
    QCU_set_cvec(&end, line, at + 100.0 * w, 100.0 * length);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, false, true, false, nullptr, nullptr, 0);
    const CNS_surface_info_scope info(surface);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, tolerance, true, false, true, 0, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                        CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
    CNS_sp_result made{};
    CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_temporary);
    SP_CURVE_s* piece = nullptr;
    if (made.status == CNS_sp_made && made.count == 1 && made.pieces != nullptr) {
        piece = made.pieces[0];
        made.pieces[0] = nullptr;
    }
    CNS_free_sp_result(&made);
    return LOP_as_node(piece);
}

}  // namespace

bool ref_edge_tangent(vector p, HALFEDGE_s* halfedge, void* data, vector* tangent)
{
    *tangent = null_vector;
    auto* lists = static_cast<LIST_s**>(data);
    EDGE_s* edge = reference_edge_of(face_of(halfedge), lists[0], lists[1]);
    if (edge == nullptr || edge->curve == nullptr) return false;
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, LOP_basis_curve(edge->curve), p) == nullptr) return false;
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return false;
    vector t{};
    if (QCU_tangent(&t, &on) != 0) return false;
    *tangent = unit(t);
    return true;
}

bool parting_line_tangent(vector p, HALFEDGE_s* halfedge, void* data, vector* tangent)
{
    *tangent = null_vector;
    const auto* parting = static_cast<const parting_data*>(data);
    vector face_normal{};
    if (QTP_face_normal_at_pvec(&face_normal, p, LOP_as_node(face_of(halfedge))) != 1) return false;
    svec at{};
    QCU_set_svec(&at, parting->surface, p, 0, 0);
    vector surface_normal{};
    if (QSU_normal(&surface_normal, &at, true) != 0) return false;
    *tangent = unit(cross(face_normal, surface_normal));
    return true;
}

bool vertex_is_hinge(VERTEX_s* vertex, LIST_s* faces, LIST_s* references, LIST_s* only)
{
    if (vertex == nullptr || LOP_has_trial_pt_on_vx(vertex)) return true;
    std::vector<FACE_s*> round;
    for (HALFEDGE_s* h : halfedges_round(vertex)) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* g : EUL__ring_of(h->edge)) {
            FACE_s* f = face_of(g);
            bool seen = f == nullptr;
            for (FACE_s* s : round) seen = seen || s == f;
            if (!seen) round.push_back(f);
        }
    }
    for (FACE_s* f : round) {
        if (LOP_get_trial_data(LOP_as_node(f)) == nullptr && LOP_find_trial_list(LOP_as_node(f)) == nullptr) continue;
        bool held = false;
        if (only != nullptr) {
            held = LIS_holds_pointer(only, f);
        } else {
            for (int i = 1; i <= LIS_length(faces) && !held; ++i) {
                if (LIS_pointer_at(faces, i) != LOP_as_node(f)) continue;
                node* r = LIS_pointer_at(references, i);
                held = r != nullptr && DS_node_type(r) == EDGE_nt && ends_at(reinterpret_cast<EDGE_s*>(r), vertex);
            }
        }
        if (!held) return false;
    }
    return true;
}

void check_smooth_edge(EDGE_s* edge, vector point, LOP_ref_tangent_fn callback, void* data, vector direction,
                       double tolerance, BODY_s* body)
{
    constexpr const char* routine = "check_smooth_edge";
    if (is_sheet(body) || LOP_has_trial_cu_on_ed(edge) || edge->halfedge == nullptr) return;
    HALFEDGE_s* h = edge->halfedge;
    node* s1 = trial_surface_of(face_of(h));
    node* s2 = trial_surface_of(face_of(h->other));
    if (s1 == nullptr || s2 == nullptr) return;
    // Each point on its surface with the unit normal and the first
    // derivatives there; entry (i, j) of a matrix is at j (n_u + 1) + i, so
    // Su at 1 and Sv at 2.
    svec x1{}, x2{};
    vector n1{}, n2{};
    vector d1[4] = {null_vector, null_vector, null_vector, null_vector};
    vector d2[4] = {null_vector, null_vector, null_vector, null_vector};
    // A singular point (a pseudo normal, or none) fails too: the
    // derivatives there give no line across the edge.
    const auto normal_with_derivatives = [](vector* normal, vector* d, const svec& x, node* surface) {
        int evaluated = 0, normal_status = 2;
        svec at{};
        return QSU_normal_derivatives(&evaluated, &at, d, &normal_status, normal, 1, 1, x.u, x.v, surface, false,
                                      false) &&
               normal_status == 0;
    };
    if (!LOP_relax_onto(&x1, s1, point) || !LOP_relax_onto(&x2, s2, point) ||
        !normal_with_derivatives(&n1, d1, x1, s1) || !normal_with_derivatives(&n2, d2, x2, s2)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Parallelity test failed");
        return;
    }
    if (!normals_parallel(n1, n2, s1, s2)) return;
    const auto down_the_surface = [&](vector n) { return -(direction - dot(n, direction) * n); };
    if (edge->tolerance == NULL_DOUBLE) {
        // With the direction along the normal there is no line down the
        // surface (a line needs a direction); the surfaces still touch.
        const vector w = down_the_surface(n1);
        if (std::sqrt(dot(w, w)) > 0)
            LOP_set_trial_cu_on_ed(edge, LOP_as_node(GDS_create_line(x1.pvec, unit(w), DS_permanent)));
        LOP_set_edge_smoothness(edge, true);
        return;
    }
    // A tolerant edge: each halfedge a curve on its own face's surface. The
    // two surfaces touch here whether or not a curve could be made, so the
    // edge is marked smooth in every case.
    const struct {
        HALFEDGE_s* fin;
        node* surface;
        svec at;
        vector normal;
        const vector* d;
    } sides[] = {{h, s1, x1, n1, d1}, {h->other, s2, x2, n2, d2}};
    for (const auto& side : sides) {
        if (DS_node_type(side.surface) != B_SURFACE_nt) {
            if (node* line = line_down_the_surface(side.surface, side.at.pvec, side.normal, direction, tolerance))
                LOP_set_trial_cu_on_he(side.fin, trimmed_whole_curve(line));
            continue;
        }
        // Without a reference tangent both products are 0 and the line is
        // the one of constant u.
        vector t{};
        if (!callback(point, h->other, data, &t)) t = vector{0, 0, 0};
        const vector su = unit(side.d[1]), sv = unit(side.d[2]), tu = unit(t);
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, side.surface);
        const bool constant_u = std::fabs(dot(sv, tu)) <= std::fabs(dot(su, tu));
        node* line = constant_u ? CNS_sp_curve_uv_line(side.surface, side.at.u, space.v.low, space.v.high, true,
                                                       DS_temporary)
                                : CNS_sp_curve_uv_line(side.surface, side.at.v, space.u.low, space.u.high, false,
                                                       DS_temporary);
        if (line == nullptr) continue;
        LOP_set_trial_cu_on_he(side.fin, trimmed_whole_curve(line));
    }
    LOP_set_edge_smoothness(edge, true);
}

void check_edges_at_vertex(VERTEX_s* vertex, vector direction, double tolerance, LIST_s* faces, LIST_s* references,
                           BODY_s* body)
{
    LIST_s* lists[2] = {faces, references};
    for (HALFEDGE_s* h : halfedges_round(vertex)) {
        EDGE_s* e = h->edge;
        if (e == nullptr || LOP_has_trial_cu_on_ed(e) || e->halfedge == nullptr) continue;
        if (trial_surface_of(face_of(e->halfedge)) == nullptr || trial_surface_of(face_of(e->halfedge->other)) == nullptr)
            continue;
        if (LIS_holds_pointer(references, e)) {
            LOP_set_trial_cu_on_ed(e, e->curve);
            continue;
        }
        if (vertex->point == nullptr) continue;
        check_smooth_edge(e, vertex->point->pvec, &ref_edge_tangent, lists, direction, tolerance, body);
    }
}

void check_parting_vertices(node* surface, FACE_s* face, vector direction, double tolerance, BODY_s* body)
{
    if (is_sheet(body)) return;
    parting_data data{surface};
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            EDGE_s* e = h->edge;
            if (e == nullptr || e->curve == nullptr || LOP_has_trial_cu_on_ed(e)) continue;
            bool sense = true;
            cvec start{}, end{};
            const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, e, true);
            if (curve.start == nullptr) continue;
            cvec s = *curve.start, t = *curve.end;
            box region{};
            if (BOX_topol_item(&region, LOP_as_node(e), 0) != 0) continue;
            ICS_results hits{};
            int got = ICS_intersect(&hits, &s, &t, surface, region, 0, 0, nullptr, nullptr, 0, nullptr);
            if ((got != ICS_intersections || hits.cvec == nullptr) && h->vertex != nullptr &&
                h->vertex->point != nullptr) {
                box wide{};
                if (BOX_topol_item(&wide, LOP_as_node(body), 0) != 0) continue;
                for (interval* i : {&wide.x, &wide.y, &wide.z}) *i = {2 * i->low, 2 * i->high};
                vector help{};
                LOP__bound_edge_help(&help, e->curve, h->vertex->point->pvec);
                const bounded_curve longer = LOP_bounded_piece_in_box(e->curve, help, wide, 0);
                if (longer.start == nullptr) continue;
                cvec ls = *longer.start, le = *longer.end;
                hits = ICS_results{};
                got = ICS_intersect(&hits, &ls, &le, surface, wide, 0, 0, nullptr, nullptr, 0, nullptr);
            }
            if (got != ICS_intersections || hits.cvec == nullptr) continue;
            check_smooth_edge(e, hits.cvec->pvec, &parting_line_tangent, &data, direction, tolerance, body);
        }
}
