// The model changes of the blend imprint: removing the edge of a halfedge
// with its vertices merged, trimming an edge's curve to a moved vertex,
// moving a vertex, replacing a face's surface, imprinting one blend
// interval as an edge, joining two halfedges at one vertex, and isolated
// vertices at the singular points of a new face's surface.
//
// Kept true: every permanent node is logged before its first change after
// a mark (the Euler operators and attach services log what they change;
// the direct writes here log first); severe reports unwind ("Imprint
// error" with code 151, which the blend fix catches), mild ones and
// warnings return and the operation goes on.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_IMPRINT_UTILS";
constexpr int walk_limit = 100000;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

double half_precision() { return 0.5 * RES_session_linear(); }
double tolerance_or_half_precision(double t) { return t == NULL_DOUBLE ? half_precision() : t; }

// A severe report: it unwinds to the caller's handler.
void severe(const char* routine, const char* text) { ERR_report(module_name, file_label, routine, ERR_severe, 0, text); }

// The owner link every curve shares with a LINE's layout.
bool owned(node* curve) { return curve != nullptr && reinterpret_cast<LINE_s*>(curve)->owner != nullptr; }

// Whether other geometry uses the curve.
bool used_by_geometry(node* curve) { return curve != nullptr && GDS_count_owners(curve) > 0; }

bool is_trimmed(node* curve) { return curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt; }

bool attach_point(VERTEX_s* vertex, vector at)
{
    return MOD_attach_geometry(N(vertex), N(EUL_create_point(at, DS_permanent)), 1) == 1;
}

// Whether the loop is the halfedge's loop and nothing else: a halfedge
// alone in its loop.
bool alone_in_loop(const HALFEDGE_s* h) { return h->forward == h; }

std::vector<HALFEDGE_s*> loop_halfedges(LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* h = loop->halfedge;
    int n = 0;
    do {
        if (h == nullptr) break;
        out.push_back(h);
        h = h->forward;
    } while (h != loop->halfedge && ++n < walk_limit);
    return out;
}

// The end of the bounded curve (start or end) that the vertex replaces.
cvec* end_for_vertex(cvec* start, cvec* end, bool vertex_is_own_end, bool runs_with_curve)
{
    const bool at_start = vertex_is_own_end != runs_with_curve;
    return at_start ? start : end;
}

// A trimmed curve of the piece's curve between the two cvecs; null when it
// cannot be made.
node* trimmed_between(const cvec* start, const cvec* end)
{
    TRIMMED_CURVE_s* trimmed = nullptr;
    if (QCU_make_trimmed_curve(&trimmed, start, end, DS_permanent) != 0) return nullptr;
    return N(trimmed);
}

void report_failed_attach(int error_class, node* curve, node* entity)
{
    ERR_report(module_name, file_label, "BLE__trim_edge_to_vertex", error_class, 0, "Failed to attach $=node to $=node",
               curve, entity);
}

void refresh_intersection(INTERSECTION_s* curve)
{
    DS_log_if_old(N(curve->start));
    DS_log_if_old(N(curve->end));
    QCU_delete_cache(curve);
    QCU_parametrise_intersection(curve);
}

}  // namespace

void merged_vertex_sphere(vector* centre, double* radius, VERTEX_s* v1, VERTEX_s* v2)
{
    const double r1 = tolerance_or_half_precision(v1->tolerance);
    const double r2 = tolerance_or_half_precision(v2->tolerance);
    if (v1->point == nullptr || v2->point == nullptr) {
        *centre = v1->point != nullptr ? v1->point->pvec : v2->point != nullptr ? v2->point->pvec : null_vector;
        *radius = std::fmax(r1, r2);
        return;
    }
    IMP__enclosing_ball(centre, radius, v1->point->pvec, v2->point->pvec, r1, r2);
}

int BLE__remove_he_edge(HALFEDGE_s* H)
{
    VERTEX_s* v1 = H->vertex;
    HALFEDGE_s* O = H->other;
    VERTEX_s* v2 = O->vertex;
    bool tolerant = false;
    vector centre = null_vector;
    double radius = NULL_DOUBLE;
    if (v2 != nullptr) {
        tolerant = (v1 != nullptr && v1->tolerance != NULL_DOUBLE) || v2->tolerance != NULL_DOUBLE;
        if (v1 != nullptr) merged_vertex_sphere(&centre, &radius, v1, v2);
        else {
            centre = v2->point != nullptr ? v2->point->pvec : null_vector;
            radius = tolerance_or_half_precision(v2->tolerance);
        }
        if (v1 != nullptr) MOD_release_geometry(N(v1), true);
        if (v2 != v1) MOD_release_geometry(N(v2), true);
    }
    HALFEDGE_s* F = H->forward;
    int result = 1;
    if (F == O) {
        if (H->backward == O) {
            LOOP_s* loop = H->loop;
            EUL_kill_edge_vertex(v1);
            EUL_kill_vertex_loop(loop);
            v2 = nullptr;
        } else {
            EUL_kill_edge_vertex(v1);
        }
    } else if (F == H) {
        if (!alone_in_loop(O)) {
            EUL_kill_edge_face(H);
        } else {
            if (v2 != nullptr) EUL_kill_vertex_make_ring(v2);
            EUL_kill_ring_face(H);
            v2 = nullptr;
        }
        result = 2;
    } else if (alone_in_loop(O)) {
        EUL_kill_edge_face(H);
        result = 2;
    } else {
        EUL_collapse_edge(H);
    }
    if (v2 != nullptr && centre.x != NULL_DOUBLE) {
        if (!attach_point(v2, centre)) return 3;
        if (tolerant && MOD_set_vertex_tol(v2, radius) != 7) return 3;
    }
    return result;
}

void BLE__trim_edge_to_vertex(EDGE_s* edge, VERTEX_s* vertex)
{
    constexpr const char* routine = "BLE__trim_edge_to_vertex";
    const vector P = vertex->point->pvec;
    const double search = 2.0 * tolerance_or_half_precision(edge->tolerance);
    const bool tolerant_edge = edge->tolerance != NULL_DOUBLE;

    if (tolerant_edge) {
        for (HALFEDGE_s* h : IMP__fins_of(edge)) {
            if (h->loop == nullptr || h->curve == nullptr) continue;
            bool runs_with = true;
            cvec start{}, end{};
            QTP_bcurve_of_halfedge(&runs_with, &start, &end, h, true);
            cvec* replaced = end_for_vertex(&start, &end, h->vertex == vertex, runs_with);
            cvec near{};
            if (!COI_pvec_curve_apprx(&near, P, start.curve, search, true)) {
                severe(routine, "can't alter vertex geometry");
                return;
            }
            replaced->pvec = near.pvec;
            replaced->t = near.t;
            node* made = trimmed_between(&start, &end);
            node* old = h->curve;
            if (made == nullptr || MOD_delete_unowned_geom(old) != 1 || MOD_attach_geometry(N(h), made, 1) != 1)
                report_failed_attach(ERR_mild_internal, made, N(edge));
        }
    }

    node* curve = edge->curve;
    if (curve == nullptr) return;
    const VERTEX_s* far = edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
    const bool exact_ends = edge->halfedge->vertex != nullptr && edge->halfedge->vertex->tolerance == NULL_DOUBLE &&
                            far != nullptr && far->tolerance == NULL_DOUBLE;
    if (!tolerant_edge && exact_ends) {
        if (!is_trimmed(curve)) return;
        // The basis goes on as a copy of its own: releasing the trimmed
        // curve deletes the dependents that nothing else uses.
        node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
        node* copy = basis != nullptr ? GDS_plagiarize(basis, DS_permanent) : nullptr;
        if (used_by_geometry(curve))
            MOD_detach_keep_geometry(N(edge), true);
        else
            MOD_release_geometry(N(edge), true);
        if (copy == nullptr || MOD_attach_geometry(N(edge), copy, 1) != 1) report_failed_attach(ERR_warning, copy, N(edge));
        return;
    }

    bool runs_with = true;
    cvec start{}, end{};
    QTP_bcurve_of_edge(&runs_with, &start, &end, edge, true);
    cvec* replaced = end_for_vertex(&start, &end, edge->halfedge->vertex == vertex, runs_with);
    cvec near{};
    if (start.curve == nullptr || !COI_pvec_curve_apprx(&near, P, start.curve, search, true)) {
        if (tolerant_edge) {
            MOD_release_geometry(N(edge), true);
            return;
        }
        severe(routine, "can't alter vertex geometry");
        return;
    }
    replaced->pvec = near.pvec;
    replaced->t = near.t;
    node* made = trimmed_between(&start, &end);
    if (is_trimmed(curve) && !used_by_geometry(curve)) {
        MOD_release_geometry(N(edge), true);
    } else {
        MOD_detach_keep_geometry(N(edge), true);
    }
    if (made == nullptr || MOD_attach_geometry(N(edge), made, 1) != 1) report_failed_attach(ERR_mild_internal, made, N(edge));
}

bool attach_cvec_curve(EDGE_s* edge, const cvec* first, const cvec* second, bool reverse)
{
    cvec a = *first, b = *second;
    node* curve = b.curve;
    if (reverse) {
        node* copy = GDS_plagiarize(curve, DS_permanent);
        a.curve = b.curve = copy;
        void* pair[2] = {&a, &b};
        GDS_flip_and_swap(pair);
        const cvec s = *static_cast<cvec*>(pair[0]);
        const cvec e = *static_cast<cvec*>(pair[1]);
        a = s;
        b = e;
        a.t = b.t = NULL_DOUBLE;
        curve = copy;
    } else if (owned(curve)) {
        curve = GDS_plagiarize(curve, DS_permanent);
        a.curve = b.curve = curve;
    }
    const HALFEDGE_s* h = edge->halfedge;
    const VERTEX_s* v1 = h != nullptr ? h->vertex : nullptr;
    const VERTEX_s* v2 = h != nullptr && h->other != nullptr ? h->other->vertex : nullptr;
    if (v2 != nullptr &&
        ((v1 != nullptr && v1->tolerance != NULL_DOUBLE) || v2->tolerance != NULL_DOUBLE)) {
        if (node* trimmed = trimmed_between(&a, &b); trimmed != nullptr) curve = trimmed;
    }
    if (edge->curve != nullptr) MOD_release_geometry(N(edge), true);
    return MOD_attach_geometry(N(edge), curve, 1) == 1;
}

bool BLE__move_vertex_geom(HALFEDGE_s* H, vector P)
{
    VERTEX_s* vertex = H->vertex;
    MOD_release_geometry(N(vertex), true);
    attach_point(vertex, P);
    HALFEDGE_s* next = H->forward;
    if (next == nullptr || next->edge == nullptr) return true;
    EDGE_s* edge = next->edge;
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, edge);
    BLE__trim_edge_to_vertex(edge, vertex);
    if (curve == nullptr || next->vertex == nullptr || next->vertex->point == nullptr) return true;
    cvec at_start{}, at_end{};
    VERTEX_s* start_vertex = next->other->vertex;
    VERTEX_s* end_vertex = next->vertex;
    if (start_vertex == nullptr || start_vertex->point == nullptr ||
        !COI_pvec_curve_apprx(&at_start, start_vertex->point->pvec, curve,
                              tolerance_or_half_precision(start_vertex->tolerance), true) ||
        !COI_pvec_curve_apprx(&at_end, end_vertex->point->pvec, curve,
                              tolerance_or_half_precision(end_vertex->tolerance), true))
        return true;
    const int fault =
        GCH_check_handler("BLE", "BLE__move_vertex_geom", [&] { return GCH_check_bounded_curve(at_start, at_end); });
    if (fault != 0 && !attach_cvec_curve(edge, &at_start, &at_end, true))
        severe("BLE__move_vertex_geom", "Failed to attach curve to edge");
    return true;
}

void replace_surf_in_curves(FACE_s* face, node* old_surface, node* surface, const HALFEDGE_s* ring)
{
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
        for (HALFEDGE_s* h : loop_halfedges(l)) {
            if (h == ring || h->edge == nullptr) continue;
            bool sense = true;
            node* curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
            if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) continue;
            auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
            bool changed = false;
            for (int k = 0; k < 2; ++k) {
                node* s = x->surface[k];
                if (s == old_surface) {
                    QCU_delete_cache(x);
                    DS_log_if_old(curve);
                    MOD_detach_geometric_owner(old_surface, curve);
                    x->surface[k] = surface;
                    MOD_attach_geometric_owner(surface, curve);
                    refresh_intersection(x);
                    changed = true;
                } else if (s != nullptr && DS_node_type(s) == BLEND_BOUND_nt &&
                           reinterpret_cast<BLEND_BOUND_s*>(s)->blend == old_surface) {
                    QCU_delete_cache(x);
                    DS_log_if_old(s);
                    MOD_detach_geometric_owner(old_surface, s);
                    reinterpret_cast<BLEND_BOUND_s*>(s)->blend = surface;
                    MOD_attach_geometric_owner(surface, s);
                    refresh_intersection(x);
                    changed = true;
                }
            }
            node* own = h->edge->curve;
            if (changed && is_trimmed(own)) {
                auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(own);
                DS_log_if_old(own);
                trimmed->parm_1 = NULL_DOUBLE;
                trimmed->parm_2 = NULL_DOUBLE;
            }
        }
}

int BLE__replace_face_surf(FACE_s* face, node* surface, bool invert, bool redundancy_mode, bool update_curves)
{
    if (face->surface == surface) return 1;
    node* old_surface = face->surface;
    HALFEDGE_s* ring = EUL_make_ring_face(face);
    FACE_s* inner = ring != nullptr && ring->other != nullptr && ring->other->loop != nullptr ? ring->other->loop->face
                                                                                                : nullptr;
    if (inner == nullptr || MOD_attach_geometry(N(inner), surface, 1) != 1) {
        ERR_report(module_name, file_label, "BLE__replace_face_surf", ERR_severe, 0,
                   "Failed to add ring edge to face $=node", N(face));
        return 0;
    }
    if (invert) MOD_invert_face_sense(inner);
    if (update_curves) replace_surf_in_curves(face, old_surface, surface, ring);
    if (LOP_edge_is_redundant(ring, false, redundancy_mode)) {
        MOD_release_geometry(N(face), true);
        EUL_kill_ring_face(ring);
        if (MOD_attach_geometry(N(face), surface, 1) != 1)
            ERR_report(module_name, file_label, "BLE__replace_face_surf", ERR_severe, 0,
                       "Failed to attach $=node to $=node", surface, N(face));
        return 1;
    }
    MOD_release_geometry(N(inner), true);
    EUL_kill_ring_face(ring);
    return 0;
}

int BLE__imp_interval(HALFEDGE_s** new_region, FACE_s* face, BLE_interval* B, HALFEDGE_s* G, HALFEDGE_s* S,
                      HALFEDGE_s* E, bool D)
{
    *new_region = nullptr;
    if (face == nullptr) return 1;
    HALFEDGE_s* made = nullptr;
    bool split = false;
    bool split_loops = false;
    if (S == nullptr && E == nullptr) {
        LOOP_s* loop = EUL_make_vertex_loop(face);
        VERTEX_s* tip = EUL_make_edge_vertex(loop->halfedge);
        attach_point(tip, B->end.pvec);
        attach_point(loop->halfedge->vertex, B->start.pvec);
        made = D ? tip->halfedge->other : tip->halfedge;
    } else if (S == nullptr) {
        VERTEX_s* tip = EUL_make_edge_vertex(E);
        attach_point(tip, D ? B->end.pvec : B->start.pvec);
        if (tip->halfedge == tip->halfedge->edge->halfedge) EUL__log_edge_neighbourhood(tip->halfedge->edge, 2);
        made = tip->halfedge->other;
    } else if (E == nullptr) {
        VERTEX_s* tip = EUL_make_edge_vertex(S);
        attach_point(tip, D ? B->start.pvec : B->end.pvec);
        made = tip->halfedge;
    } else if (S->loop == E->loop) {
        LOOP_s* L = S->loop;
        bool wire_tree = true;
        if (!D) {
            HALFEDGE_s* h = S;
            int n = 0;
            do {
                if (h->other == nullptr || h->other->loop != L) wire_tree = false;
                h = h->backward;
            } while (h != S && h != nullptr && ++n < walk_limit);
        }
        if (D || wire_tree) {
            if (G != nullptr && G->loop != nullptr && G->loop->face != L->face) {
                HALFEDGE_s* replacement = nullptr;
                int loops = 0;
                for (LOOP_s* l = L->face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
                    for (HALFEDGE_s* h : loop_halfedges(l))
                        if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == G->loop->face)
                            replacement = h;
                G = replacement;
            }
            made = EUL_make_edge_loop(S, E);
            split_loops = true;
        } else {
            made = EUL_make_edge_face(S, E);
            FACE_s* new_face = made->other->loop->face;
            if (L->face->surface != nullptr) MOD_attach_geometry(N(new_face), L->face->surface, 1);
        }
        split = true;
    } else if (S->loop->face == E->loop->face) {
        made = EUL_add_edge_kill_loop(S, E);
    } else {
        ERR_report(module_name, file_label, "BLE__imp_interval", ERR_severe, BLE_imprint_failure_code,
                   "Imprint error - EUL_add_edge_kill_loop on $node and $node", N(S), N(E));
        return 0;
    }

    int result = 1;
    if (B->type != BLE_pnt_face_ext) {
        const bounded_curve piece = CNS_bcurve_of_cvecs(&B->start, &B->end);
        result = attach_cvec_curve(made->edge, piece.start, piece.end, D) ? 1 : 0;
        if (result == 1 && split) {
            if (split_loops) {
                LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
                LIS_append_pointer(faces, face);
                IMP_set_faces(faces, made->loop, made->other->loop, D);
                FACE_s* other_face = made->other->loop->face;
                if (G != nullptr && G->loop != nullptr && G->loop->face != other_face)
                    EUL_transfer_loop(G->loop, other_face);
            }
            *new_region = made;
        }
    }
    B->imprint = N(made);
    return result;
}

void join_hes(BLE_he_pair* pair, HALFEDGE_s** second, vector P, bool D)
{
    HALFEDGE_s* R = pair->result;
    HALFEDGE_s* H = *second;
    HALFEDGE_s* A = nullptr;
    HALFEDGE_s* B = nullptr;
    if (D) {
        A = R;
        B = BLE_previous_he(H->other);
        if (BLE_previous_he(A->other) == BLE_next_he(B)) {
            *second = BLE_previous_he(H);
            return;
        }
    } else {
        A = BLE_next_he(R)->other;
        B = H->other;
        if (B == BLE_previous_he(A)) {
            pair->result = BLE_next_he(R);
            return;
        }
    }
    if (A->loop == nullptr || B->loop == nullptr || A->loop->face != B->loop->face) return;
    HALFEDGE_s* edge_he = nullptr;
    if (A->loop == B->loop) {
        edge_he = EUL_make_edge_face(A, B);
        FACE_s* new_face = edge_he->other->loop->face;
        if (A->loop->face->surface != nullptr) MOD_attach_geometry(N(new_face), A->loop->face->surface, 1);
    } else {
        edge_he = EUL_add_edge_kill_loop(A, B);
    }
    EUL_collapse_edge(edge_he);
    HALFEDGE_s* kept = D ? R : H;
    if (!BLE__move_vertex_geom(R, P)) {
        severe("join_hes", "can't alter vertex geometry");
        return;
    }
    resettle_loops(kept);
}

int resettle_loops(HALFEDGE_s* K)
{
    FACE_s* face = BLE__he_face(K);
    FACE_s* other_face = BLE__he_face(K->other);
    if (face == nullptr || other_face == nullptr || face == other_face) return 1;
    int result = 1;
    std::vector<LOOP_s*> loops;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++n <= walk_limit; l = l->next)
        if (l != K->loop) loops.push_back(l);
    for (LOOP_s* l : loops) {
        HALFEDGE_s* first = l->halfedge;
        vector point = null_vector;
        if (first != nullptr && first->edge != nullptr) {
            BLE_cvec start{}, end{};
            if (BLE_he_bcurve_ends(&start, &end, first)) point = start.pvec;
        } else if (first != nullptr && first->vertex != nullptr && first->vertex->point != nullptr) {
            point = first->vertex->point->pvec;
        }
        if (point.x == NULL_DOUBLE) {
            result = 0;
            continue;
        }
        svec s{face->surface, point, NULL_DOUBLE, NULL_DOUBLE};
        int where = 0;
        node* topology = nullptr;
        QTP_point_in_face(&where, &topology, &s, 1, face, nullptr);
        if (where == QTP_point_outside)
            EUL_transfer_loop(l, other_face);
        else if (where != QTP_point_inside && where != QTP_point_on_boundary)
            result = 0;
    }
    return result;
}

bool add_singular_vertices(HALFEDGE_s* K)
{
    FACE_s* face = BLE__he_face(K);
    if (face == nullptr || face->surface == nullptr) return true;
    int count = 0;
    svec** singular = QSU_singularities(&count, face->surface);
    for (int i = 0; i < count && singular != nullptr; ++i) {
        if (singular[i] == nullptr) continue;
        int where = 0;
        node* topology = nullptr;
        svec s = *singular[i];
        QTP_point_in_face(&where, &topology, &s, 1, face, nullptr);
        if (where != QTP_point_inside) continue;
        LOOP_s* loop = EUL_make_vertex_loop(face);
        attach_point(loop->halfedge->vertex, singular[i]->pvec);
    }
    return true;
}
