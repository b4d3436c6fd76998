// Climbing end boundaries: the febb of a blend built face by face round the
// end vertex of its blended halfedge (`BLE__multi_2_febb`). The halfedges
// bounding the region to cross are listed once (`next_bounding_he`); each
// step then finds where the boundary leaves the current face
// (`find_climb_end_pt`): across the next edge onto the next face (a point of
// three surfaces) or along the blend boundary of the next halfedge, as
// `decide_climb` says; the interval on the face joins the two points.
// Finally the joins between the febb and the two fbbs are snapped where the
// end edges are tolerant. Also the end section of a blend surface
// (`BLE_blend_end_section`).
//
// Kept true: the bounding list holds at most 1000 halfedges plus the two it
// is closed with; the steps are at most four times its length, a search for
// an end point restarts at most 50 times and walks at most 20 passes of at
// most five halfedges each; every walk round a loop or a vertex is bounded
// by the number of nodes in the store; the two temporary lists are freed on
// every way out; intervals added before a failure stay in the febb for the
// caller to drop.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis_scope.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_CLIMB";

constexpr int bounding_list_limit = 1000;
constexpr int restart_limit = 50;
constexpr int walk_pass_limit = 20;
constexpr int walk_step_limit = 6;  // a walk's counter stays below this

// Climb states of an end.
constexpr int state_undecided = 0;
constexpr int state_climb = 1;
constexpr int state_walk = 2;

int walk_limit() { return DS_highest_tag() + 2; }

FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

bool is_null_point(vector v) { return v.x == NULL_DOUBLE; }

double tolerance_or_half_precision(const HALFEDGE_s* he)
{
    const double t = BLE__edge_tolerance_or_zero(he);
    return t > 0.0 ? t : 0.5 * RES_session_linear();
}

// The neighbouring record in the walking direction (backward links when
// `backward` is set).
BLE_he_data* step_along(BLE_he_data* rec, bool backward)
{
    if (rec == nullptr) return nullptr;
    return backward ? BLE_he_data_backward(rec) : BLE_he_data_forward(rec);
}

BLE_he_data* partner_of(BLE_he_data* rec) { return rec != nullptr ? rec->other : nullptr; }

// The number of edges at the vertex passed when stepping from rec in the
// walking direction (its end vertex forward, its start vertex backward).
int edges_at_turn(BLE_he_data* rec, bool backward) { return BLE_count_he_data_round_vertex(rec, !backward); }

// From rec along its loop past every vertex of exactly two edges, stopping
// at the target: the last record before the vertex turned at.
BLE_he_data* past_two_edge_vertices(BLE_he_data* rec, HALFEDGE_s* target, bool backward)
{
    const int limit = walk_limit();
    for (int n = 0; rec != nullptr && rec->he != target && n < limit; ++n) {
        if (edges_at_turn(rec, backward) != 2) break;
        BLE_he_data* next = step_along(rec, backward);
        if (next == nullptr) break;
        rec = next;
    }
    return rec;
}

// The vertex at the far end of a step in the direction: the halfedge's own
// (end) vertex with the direction set, else its partner's.
VERTEX_s* vertex_in_direction(HALFEDGE_s* he, bool direction)
{
    if (he == nullptr) return nullptr;
    if (direction) return he->vertex;
    return he->other != nullptr ? he->other->vertex : nullptr;
}

HALFEDGE_s* next_bounding_he(bool* reached, HALFEDGE_s* he, LIST_s* climbed, HALFEDGE_s* blended, HALFEDGE_s* target,
                             bool direction)
{
    BLE_he_data* rec = BLE_get_he_data(he);
    BLE_he_data* before = past_two_edge_vertices(rec, target, direction);
    BLE_he_data* candidate = step_along(before, direction);
    *reached = before != nullptr && before->he == target;
    const int limit = walk_limit();
    for (int n = 0; candidate != nullptr && !*reached && n < limit; ++n) {
        if (!he_on_listed_edge(climbed, blended, candidate)) break;
        BLE_he_data* across = partner_of(candidate);
        if (across == nullptr) break;
        before = across;
        if (edges_at_turn(across, direction) == 3) {
            BLE_he_data* next = step_along(across, direction);
            if (next == nullptr) break;
            before = past_two_edge_vertices(next, target, direction);
        }
        candidate = step_along(before, direction);
        *reached = before->he == target;
    }
    return candidate != nullptr ? candidate->he : nullptr;
}

// The face of the halfedge that follows the blended halfedge at its end
// vertex, and at a four-edge vertex the face before its partner.
bool at_neighbour_face(FACE_s* face, HALFEDGE_s* blended)
{
    if (face == nullptr || face->surface == nullptr) return false;
    BLE_he_data* rec = BLE_get_he_data(blended);
    BLE_he_data* after = partner_of(step_along(rec, false));
    if (after != nullptr && face_of(after->he) == face) return true;
    if (rec != nullptr && BLE_count_he_data_round_vertex(rec, true) == 4 && blended->other != nullptr)
        return face_of(BLE_previous_he(blended->other)) == face;
    return false;
}

// The blend surface of the segment, or of its partner.
node* blend_surface_of(BLE_segment* seg)
{
    node* surface = nullptr;
    bool concave = false;
    if (seg == nullptr || !BLE__extract_blended_edge(&surface, &concave, seg, false)) return nullptr;
    return surface;
}

bool decide_climb(bool* climb, HALFEDGE_s* blended, HALFEDGE_s* next, bool neighbour_test_on, bool direction)
{
    *climb = false;
    if (next == nullptr || next->other == nullptr) return false;
    const int c_b = BLE_get_he_convexity(blended, false);
    int c_n = BLE_get_he_convexity(next, false);
    if (c_n == BLE_cvx_rubber) {
        HALFEDGE_s* query = direction ? next : next->other;
        int resolved = BLE_cvx_rubber;
        int status = 0;
        if (!BLE__get_rubber_convexity(&resolved, &status, query)) return false;
        if (resolved == BLE_tangent) {
            const int t = BLE__tangent_rubber_convexity(query, direction);
            *climb = t != c_b && t != BLE_tangent;
            return true;
        }
        c_n = resolved;
    } else if (c_n == BLE_tangent) {
        FACE_s* face = face_of(next);
        if (neighbour_test_on && at_neighbour_face(face, blended)) {
            HALFEDGE_s* at = direction ? next : BLE_previous_he(next);
            *climb = at != nullptr && BLE__vertex_convexity(at) != BLE_concave;
            return true;
        }
        HALFEDGE_s* at_vertex = direction ? next : next->other;
        if (BLE_n_edges_at_he_vertex(at_vertex) != 3) return true;
        // The edge beyond the vertex, seen against the direction.
        HALFEDGE_s* beyond = direction ? BLE_he_across_next(next) : BLE_previous_he_of_other(next);
        const int c = beyond != nullptr ? BLE_get_he_convexity(beyond, false) : BLE_cvx_unknown;
        if (c != BLE_convex && c != BLE_concave) return true;
        next = beyond;
        c_n = c;
        direction = !direction;
    }

    HALFEDGE_s* typed = direction ? next : next->other;
    int type = 0;
    const int status = BLE__get_vx_type(&type, typed, false);
    if (!direction) type = BLE__partner_vx_type(type);
    if (status != 2) {
        HALFEDGE_s* follows = direction ? BLE_he_across_next(next) : BLE_previous_he_of_other(next);
        HALFEDGE_s* wanted = direction ? blended->other : blended;
        if (follows != wanted) return false;
    }
    bool neighbour = false;
    if (type == 20) {
        HALFEDGE_s* follows = direction ? BLE_he_across_next(next) : BLE_previous_he_of_other(next);
        neighbour = at_neighbour_face(face_of(follows), blended);
    }
    return BLE__climb_by_vertex_type(climb, type, c_b, c_n, neighbour, neighbour_test_on);
}

// The working state of one end of a climb step.
struct climb_end {
    vector point = null_vector;
    HALFEDGE_s* he = nullptr;
    int state = state_undecided;
    bool active = false;
};

// The arguments of one search for the far end that stay the same through
// the whole construction.
struct climb_context {
    HALFEDGE_s* blended;
    BLE_segment* seg;
    node* blend;
    HALFEDGE_s* start_he;  // the start halfedge of the whole construction
    HALFEDGE_s* target;
    vector destination;
    LIST_s* bounding_list;
    LIST_s* climbed;
    bool neighbour_test_on;
    bool direction;
    VERTEX_s* stop;
};

// Where the walk along W's blend boundary meets the blend: the end section
// of a segment on W's face, the segment's bound, or the blend surface.
bool walk_point(vector* P, const climb_context& c, HALFEDGE_s* W, bool first_step)
{
    if (W == nullptr || W->other == nullptr) return false;
    cvec cs{}, ce{};
    if (!BLE_he_bcurve_ends(&cs, &ce, W->other) || cs.curve == nullptr || ce.curve == nullptr) return false;
    const double t = tolerance_or_half_precision(W);
    node* surface = c.blend;
    bool found = false;
    bool single = false;
    BLE_segment* const segs[2] = {c.seg, c.seg->other};
    FACE_s* const faces[2] = {face_of(W), face_of(W->other)};
    for (BLE_segment* s : segs) {
        if (s == nullptr || found) continue;
        FACE_s* seg_face = BLE_seg_face(s);
        node* seg_surface = surface_of(seg_face);
        if (seg_surface == nullptr) continue;
        for (FACE_s* f : faces) {
            if (found || surface_of(f) == nullptr) continue;
            if (!COI_duplicate_surface(f->surface, seg_surface, NULL_DOUBLE)) continue;
            if (s->bound == nullptr) {
                bounded_curve section{};
                if (BLE_blend_end_section(&section, W, s, c.direction) && section.start != nullptr) {
                    const double seg_t = s->tolerance != NULL_DOUBLE ? s->tolerance : 0.0;
                    cvec a = *section.start, b = *section.end;
                    found = BLE_bcurve_meet_bcurve(P, &single, &cs, &ce, &a, &b, seg_surface,
                                                   t + seg_t, true, false, true, null_vector) == 1;
                }
            } else {
                surface = s->bound;
            }
        }
    }
    if (!found && surface != nullptr)
        found = BLE_bcurve_meet_surface(P, &single, &cs, &ce, surface, W, c.direction, t, false, nullptr, 0) == 1;
    if (!found) return false;

    // A point at the start of an intersection curve on the first step is
    // put onto the three surfaces when that keeps it on the piece.
    if (first_step && BLE__coincide(*P, cs.pvec, RES_linear()) && DS_node_type(cs.curve) == INTERSECTION_nt) {
        node* const* defining = reinterpret_cast<INTERSECTION_s*>(cs.curve)->surface;
        vector relaxed = *P;
        cvec on{};
        if (BLE__relax_to_3_sf(&relaxed, c.blend, defining[0], defining[1], W, false) == 0 &&
            COI_pvec_cvecs(&on, relaxed, &cs, &ce, NULL_DOUBLE))
            *P = relaxed;
    }
    return true;
}

// The search result codes.
constexpr int found_end = 0;
constexpr int search_failed = 1;
constexpr int not_passable = 2;

// The climb across the edge after H onto the face beyond: the point where
// the blend meets the far edge.
int climb_point(vector* far_point, HALFEDGE_s** far_he, int* far_state, const climb_context& c, BLE_he_data* H,
                HALFEDGE_s* bounding, bool next_transparent)
{
    FACE_s* beyond_bounding = bounding->other != nullptr ? face_of(bounding->other) : nullptr;
    FACE_s* beyond_H = H->he->other != nullptr ? face_of(H->he->other) : nullptr;
    if (surface_of(beyond_bounding) == nullptr || surface_of(beyond_H) == nullptr) return search_failed;
    HALFEDGE_s* at_vertex = c.direction ? H->he : H->he->other;
    const int n_edges = BLE_n_edges_at_he_vertex(at_vertex);
    if (n_edges != 3 && !(n_edges == 4 && next_transparent)) return not_passable;

    node* S1 = beyond_H->surface;
    node* S2 = beyond_bounding->surface;
    BLE_he_data* far = step_along(partner_of(H), c.direction);
    if (far == nullptr) return search_failed;
    *far_he = far->he;
    cvec cs{}, ce{};
    if (!BLE_he_bcurve_ends(&cs, &ce, *far_he) || cs.curve == nullptr) {
        *far_state = state_climb;
        return search_failed;
    }
    if (BLE_get_he_convexity(*far_he, false) == BLE_tangent) {
        node* cutting = CNS_intersecting_surface(S2, &cs, &ce, false);
        if (cutting != nullptr) S1 = cutting;
    }

    // The estimate: the vertex moved a tenth of the blend range along the
    // boundary curve.
    VERTEX_s* V = vertex_in_direction(H->he, c.direction);
    if (V == nullptr || V->point == nullptr) return search_failed;
    vector estimate = V->point->pvec;
    cvec at_end = c.direction ? ce : cs;
    vector tangent{};
    BLE_parameters parameters{};
    if (QCU_tangent(&tangent, &at_end) == 0 && BLE_he_blend_parameters(&parameters, c.blended) != BLE_fp_no_blend) {
        const double len = std::sqrt(dot(tangent, tangent));
        if (len > 0.0) {
            const double range = std::fabs(BLE_he_side_range(&parameters, c.blended, false, c.seg));
            const double step = (c.direction ? 0.1 : -0.1) * range / len;
            estimate = estimate + tangent * step;
        }
    }

    const double edge_t = BLE__edge_tolerance_or_zero(*far_he);
    const double t = std::max(edge_t > 0.0 ? edge_t : 0.5 * RES_session_linear(), RES_session_linear());
    vector P = estimate;
    const int relaxed = BLE__relax_to_3_sf(&P, c.blend, S1, S2, *far_he, false);
    if (relaxed != 0 || !BLE__point_on_edge_curve(*far_he, P, 0.0, false, false)) {
        REL_cu_est_s curve_estimate{};
        REL_su_est_s surface_estimate{};
        cvec on_curve{};
        svec on_surface{};
        int code = 0;
        if (REL_est_parm_on_curve(&curve_estimate, cs.curve, estimate) == nullptr ||
            REL_est_parms_on_surface(&surface_estimate, c.blend, estimate, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_curve_and_surface(&on_curve, &on_surface, &code, &curve_estimate, &surface_estimate, 0) ||
            code == REL_cu_su_fail)
            return search_failed;
        P = on_curve.pvec;
    }
    svec on{};
    const bool on_both = edge_t > 0.0
                             ? COI_pvec_surface_apprx(&on, P, S1, t, false) && COI_pvec_surface_apprx(&on, P, S2, t, false)
                             : COI_pvec_surface(&on, P, S1) && COI_pvec_surface(&on, P, S2);
    if (!on_both || !BLE__point_on_edge_curve(*far_he, P, t, false, false)) return search_failed;

    // Keep the point on the edge's piece of curve.
    bool sense = true;
    cvec es{}, ee{};
    const bounded_curve edge_curve = QTP_bcurve_of_halfedge(&sense, &es, &ee, *far_he, true);
    if (edge_curve.start != nullptr && edge_curve.end != nullptr && edge_curve.start->curve != nullptr) {
        cvec m{};
        bool have = true;
        if (edge_t > 0.0) {
            have = COI_pvec_curve_apprx(&m, P, edge_curve.start->curve, edge_t, true);
        } else {
            QCU_set_cvec(&m, edge_curve.start->curve, P, NULL_DOUBLE);
            QCU_parameterise_cvec(&m, 0);
        }
        if (have && QCU_cvec_outside_bcurve(&m, &es, &ee) == 1) {
            cvec a = sense == c.direction ? m : es;
            cvec b = sense == c.direction ? ee : m;
            QCU_parameterise_cvec(&a, 0);
            QCU_parameterise_cvec(&b, 0);
            const bool passed =
                GCH_assert_handler(module_name, "find_end_pt", [&] { return GCH_check_bounded_curve(a, b); });
            vector Q{};
            bool single = false;
            if (passed && BLE_bcurve_meet_surface(&Q, &single, &a, &b, c.blend, *far_he, c.direction, t, false,
                                                  nullptr, 0) == 1 &&
                !BLE__coincide(Q, P, RES_linear()))
                P = Q;
        }
    }
    *far_point = P;
    *far_state = state_climb;
    return found_end;
}

// Where the boundary leaves the current face: the far point and the
// halfedge at which it lies. 0 settled (a point, the target or the stop
// vertex), 1 failure, 2 the next edge cannot be passed from this face.
int find_climb_end_pt(vector* far_point, HALFEDGE_s** far_he, bool* reached, int* walk_count, HALFEDGE_s** bounding,
                      int* far_state, bool* far_active, const climb_context& c, HALFEDGE_s* start_end_he)
{
    for (int restarts = 0; restarts <= restart_limit; ++restarts) {
        HALFEDGE_s* next = next_bounding_he(reached, *bounding, c.climbed, c.blended, c.target, c.direction);
        BLE_he_data* H = next != nullptr ? BLE_get_he_data(next) : nullptr;
        if (H == nullptr || H->he->other == nullptr) return search_failed;
        if (*reached && *walk_count == 0) {
            *far_point = c.destination;
            *far_state = state_walk;
            *far_he = c.target;
            *far_active = true;
            return found_end;
        }

        // The record across the next edge, past one transparent edge.
        BLE_he_data* across = partner_of(step_along(H, !c.direction));
        bool transparent = false;
        if (across != nullptr && he_on_listed_edge(c.climbed, c.blended, across)) {
            transparent = true;
            across = partner_of(step_along(across, !c.direction));
        }

        auto stop_here = [&]() {
            *far_he = *bounding;
            *far_point = null_vector;
            *walk_count = 0;
            *reached = true;
            return found_end;
        };
        if (c.stop != nullptr && vertex_in_direction(H->he, c.direction) == c.stop) return stop_here();

        if (*far_state == state_undecided) {
            bool climb = false;
            // A next edge without a record across it cannot be decided.
            if (!decide_climb(&climb, c.blended, across != nullptr ? across->he : nullptr, c.neighbour_test_on,
                              c.direction)) {
                *far_state = state_undecided;
                return search_failed;
            }
            if (climb) *far_state = state_climb;
        }
        if (*far_state == state_climb)
            return climb_point(far_point, far_he, far_state, c, H, *bounding, transparent);

        // Walk along the blend boundaries of the halfedges beyond H.
        BLE_he_data* W = nullptr;
        if (*walk_count == 0) {
            if (BLE_n_edges_at_he_vertex(c.direction ? H->he : H->he->other) == 3) {
                W = step_along(partner_of(H), c.direction);
            } else {
                W = step_along(partner_of(step_along(partner_of(H), c.direction)), c.direction);
            }
            *walk_count = 1;
        } else {
            ++*walk_count;
            BLE_he_data* start_partner = start_end_he != nullptr ? BLE_get_he_data(start_end_he->other) : nullptr;
            W = partner_of(step_along(start_partner, !c.direction));
        }
        if (W == nullptr) return search_failed;
        *far_he = W->he;

        bool found = false;
        bool restart = false;
        for (int pass = 0; pass < walk_pass_limit && !found; ++pass) {
            if (c.stop != nullptr && vertex_in_direction(*far_he, !c.direction) == c.stop) return stop_here();
            if (*walk_count > 0) {
                HALFEDGE_s* at_vertex = c.direction ? W->he : W->he->other;
                if (*walk_count >= walk_step_limit || at_vertex == nullptr || !BLE_he_vertex_is_plain(at_vertex) ||
                    (*far_he)->edge == c.start_he->edge)
                    break;
            }
            if (LIS_holds_pointer(c.bounding_list, *far_he)) {
                if (*far_he == *bounding) break;
                *bounding = *far_he;
                if (*far_he == c.target) *reached = true;
                *walk_count = 0;
                *far_state = state_undecided;
                restart = true;
                break;
            }
            vector P{};
            if (walk_point(&P, c, W->he, *walk_count == 1)) {
                *far_point = P;
                found = true;
                break;
            }
            ++*walk_count;
            W = step_along(partner_of(W), c.direction);
            if (W == nullptr) return search_failed;  // an edge without partner
            *far_he = W->he;
        }
        if (restart) continue;
        *far_state = state_walk;
        // A walk that ends without meeting the blend settles the far end
        // without a point: the caller leaves the crossing to the builder
        // that goes halfedge by halfedge.
        if (!found) {
            *far_point = null_vector;
            return found_end;
        }
        // The walk ends on the loop of H's partner; a far halfedge without
        // a loop ends it when W, or the record beside W in the walking
        // direction, meets H at the vertex H leads to.
        LOOP_s* far_loop = (*far_he)->loop;
        LOOP_s* home_loop = H->he->other->loop;
        bool walk_ends = far_loop == home_loop;
        if (far_loop == nullptr) {
            VERTEX_s* at_H = vertex_in_direction(H->he, c.direction);
            BLE_he_data* beside = step_along(W, c.direction);
            walk_ends = vertex_in_direction(W->he, !c.direction) == at_H ||
                        (beside != nullptr && vertex_in_direction(beside->he, !c.direction) == at_H);
        }
        if (walk_ends) *walk_count = 0;
        return found_end;
    }
    return search_failed;
}

// The saved place of a walk or a retried step.
struct climb_save {
    bool set = false;
    HALFEDGE_s* he = nullptr;
    vector point = null_vector;
    BLE_interval* cut = nullptr;  // the febb's growing end to cut back to
    HALFEDGE_s* bounding = nullptr;
};

// The working state of one climbing construction.
struct climb_state {
    climb_end ends[2];
    HALFEDGE_s* bounding = nullptr;
    bool first_step = true;
    bool reached = false;
    int walk_count = 0;
    climb_save walk;
    climb_save retry;
};

// Drops the intervals after `keep` at the growing end (all when null).
void cut_back(BLE_boundary* febb, BLE_interval* keep, bool at_head)
{
    const int limit = walk_limit();
    for (int n = 0; n < limit; ++n) {
        BLE_interval* end = at_head ? febb->first : febb->last;
        if (end == nullptr || end == keep) return;
        if (at_head) {
            febb->first = end->next;
            if (febb->first != nullptr) febb->first->previous = nullptr;
        } else {
            febb->last = end->previous;
            if (febb->last != nullptr) febb->last->next = nullptr;
        }
        if (febb->first == nullptr || febb->last == nullptr) febb->first = febb->last = nullptr;
        end->next = end->previous = nullptr;
        end->owner = nullptr;
    }
}

int opposite_convexity(int c) { return c == BLE_convex ? BLE_concave : BLE_convex; }

bool point_outside_face(FACE_s* face, vector P)
{
    if (face == nullptr || face->surface == nullptr) return false;
    svec s{};
    QCU_set_svec(&s, face->surface, P, NULL_DOUBLE, NULL_DOUBLE);
    int where = 0;
    node* topology = nullptr;
    QTP_point_in_face(&where, &topology, &s, 1, face, nullptr);
    return where == 2;
}

// Snaps the join of an fbb interval and a febb interval at a tolerant end
// halfedge to where their curves cross.
void snap_join(BLE_interval* fbb_interval, BLE_interval* febb_interval, bool fbb_at_end, HALFEDGE_s* end_he,
               const BLE_segment* seg, node* blend)
{
    if (fbb_interval == nullptr || febb_interval == nullptr || end_he == nullptr) return;
    const double edge_t = BLE__edge_tolerance_or_zero(end_he);
    if (edge_t <= 0.0) return;
    if (seg->tolerance != NULL_DOUBLE && !(edge_t - 2.0 * seg->tolerance > RES_linear())) return;
    if (end_he->loop == nullptr || end_he->loop->face != fbb_interval->face) return;
    if (fbb_interval->start.curve == nullptr || febb_interval->start.curve == nullptr) return;
    if (fbb_interval->type != BLE_in_face) return;

    cvec* fbb_join = fbb_at_end ? &fbb_interval->end : &fbb_interval->start;
    cvec* febb_join = fbb_at_end ? &febb_interval->start : &febb_interval->end;
    const vector middle = (fbb_join->pvec + febb_join->pvec) * 0.5;
    ICC_result hits{};
    const int code = ICC_intersect_bcurves(&hits, CNS_bcurve_of_cvecs(&febb_interval->start, &febb_interval->end),
                                           CNS_bcurve_of_cvecs(&fbb_interval->start, &fbb_interval->end), blend,
                                           null_box, nullptr);
    if (code != 1) return;
    const int limit = walk_limit();
    int n = 0;
    for (ICC_result* h = &hits; h != nullptr && n < limit; h = h->next, ++n) {
        if (h->cvec_1 == nullptr || h->cvec_2 == nullptr) continue;
        if (!BLE__coincide(h->cvec_2->pvec, middle, edge_t)) continue;
        *febb_join = *h->cvec_1;
        *fbb_join = *h->cvec_2;
        fbb_interval->imp = nullptr;
        febb_interval->imp = nullptr;
        return;
    }
}

}  // namespace

bool he_on_listed_edge(LIST_s* climbed, HALFEDGE_s* he, BLE_he_data* record)
{
    if (record == nullptr || record->he == nullptr) return false;
    HALFEDGE_s* own = record->he;
    if (he != nullptr && own->edge == he->edge) return true;
    if (own->other == nullptr || BLE_he_face_has_no_surface(own) || BLE_he_face_has_no_surface(own->other))
        return false;
    FACE_s* f1 = face_of(own);
    FACE_s* f2 = face_of(own->other);
    const int n = climbed != nullptr ? LIS_length(climbed) : 0;
    for (int i = 1; i <= n; ++i) {  // lists count from 1
        EDGE_s* edge = reinterpret_cast<EDGE_s*>(LIS_pointer_at(climbed, i));
        if (edge == nullptr) continue;
        FACE_s* a = nullptr;
        FACE_s* b = nullptr;
        BLE_edge_faces(&a, &b, edge);
        if ((a == f1 && b == f2) || (a == f2 && b == f1)) return true;
    }
    return false;
}

int BLE__partner_vx_type(int type)
{
    switch (type) {
    case 10: return 14;
    case 14: return 10;
    case 18: return 20;
    case 20: return 18;
    default: return type;
    }
}

bool BLE__climb_by_vertex_type(bool* climb, int type, int blended_convexity, int next_convexity,
                               bool across_at_neighbour_face, bool neighbour_test_on)
{
    switch (type) {
    case 2:
    case 6:
    case 10:
    case 18:
    case 26: *climb = blended_convexity != next_convexity; return true;
    case 14: *climb = blended_convexity == next_convexity; return true;
    case 20:
        *climb = across_at_neighbour_face ? neighbour_test_on : blended_convexity != next_convexity;
        return true;
    default: *climb = false; return false;
    }
}

int BLE__climb_interval_convexity(int far_convexity, int blended_convexity, bool relaxed, bool at_neighbour,
                                  bool first_outside, bool last_outside)
{
    int convexity = relaxed ? BLE_tangent : far_convexity;
    if (at_neighbour || first_outside || last_outside) convexity = opposite_convexity(blended_convexity);
    return convexity;
}

bool BLE_blend_end_section(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first)
{
    if (out == nullptr || he == nullptr || seg == nullptr) return false;
    if (!BLE__blend_edge_param_curve(out, he, seg, at_first)) return false;
    return out->start != nullptr && out->end != nullptr && out->start->curve != nullptr;
}

int BLE__multi_2_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, vector A, vector B,
                      HALFEDGE_s* he_A, HALFEDGE_s* he_B, double tol_A, double tol_B, bool neighbour_test_off,
                      bool forward, VERTEX_s* stop)
{
    constexpr const char* routine = "BLE__multi_2_febb";
    if (he_A == nullptr || he_B == nullptr || blended == nullptr || seg == nullptr || febb == nullptr)
        return BLE_febb_failure;
    int vertex_type = 0;
    BLE__get_vx_type(&vertex_type, blended, false);
    node* blend = blend_surface_of(seg);

    const bool at_head = !forward;
    const int s = forward ? 0 : 1;  // the start end
    const int f = 1 - s;            // the far end
    HALFEDGE_s* start_he = forward ? he_A : he_B;
    HALFEDGE_s* target = forward ? he_B : he_A;
    climb_state w;
    w.ends[s].point = forward ? A : B;
    w.ends[s].he = start_he;
    w.ends[s].state = state_walk;
    w.ends[s].active = true;
    const vector destination = forward ? B : A;
    const double start_tol = forward ? tol_A : tol_B;
    const double end_tol = forward ? tol_B : tol_A;

    LIS_temporary_list climbed_list;
    LIS_temporary_list bounding_list;
    LIST_s* climbed = climbed_list.get();
    LIST_s* bounding = bounding_list.get();
    if (seg->face_he != nullptr && BLE_seg_face(seg) != face_of(blended))
        BLE_list_add_unique(climbed, seg->face_he->edge);
    if (seg->other != nullptr && seg->other->face_he != nullptr && blended->other != nullptr &&
        BLE_seg_face(seg->other) != face_of(blended->other))
        BLE_list_add_unique(climbed, seg->other->face_he->edge);

    // The halfedges bounding the region to cross.
    const bool on_faces = BLE_seg_on_he_faces(seg, blended);
    HALFEDGE_s* current = start_he;
    bool reached = false;
    while (!reached && LIS_length(bounding) < bounding_list_limit && current != nullptr) {
        LIS_append_pointer(bounding, current);
        current = next_bounding_he(&reached, current, climbed, blended, target, forward);
        if (!on_faces && current != nullptr && LIS_holds_pointer(bounding, current)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "failed to find list of bounding halfedges");
            return BLE_febb_failure;
        }
    }
    if (current == nullptr) return BLE_febb_failure;
    LIS_append_pointer(bounding, target);
    if (!is_null_point(destination)) {
        HALFEDGE_s* beside = forward ? (blended->other != nullptr ? BLE_previous_he(blended->other) : nullptr)
                                     : BLE_next_he(blended);
        if (beside != nullptr && !LIS_holds_pointer(bounding, beside)) LIS_append_pointer(bounding, beside);
    }

    // Nothing can be built without the blend surface.
    if (blend == nullptr) return BLE_febb_failure;
    const int c_b = BLE_get_he_convexity(blended, false);
    w.reached = false;
    w.bounding = start_he;
    climb_context c{blended, seg, blend, start_he, target, destination, bounding, climbed, !neighbour_test_off,
                    forward, stop};
    BLE_he_data* blended_record = BLE_get_he_data(blended);
    const int max_steps = 4 * LIS_length(bounding);
    const double seg_t = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0;
    int steps = 0;
    int result = BLE_febb_ok;
    bool retry = false;

    while (true) {
        climb_end& start = w.ends[s];
        climb_end& far = w.ends[f];
        FACE_s* beyond = start.he->other != nullptr ? face_of(start.he->other) : nullptr;
        bool at_neighbour = !neighbour_test_off && at_neighbour_face(beyond, blended);

        // Whether the crossing at the far end is tangent.
        HALFEDGE_s* own_side = w.bounding->vertex == blended->vertex ? w.bounding : w.bounding->other;
        bool tangent = own_side != nullptr && BLE_get_he_convexity(own_side, false) == BLE_tangent;
        if (!tangent) {
            bool passed = false;
            HALFEDGE_s* next = next_bounding_he(&passed, w.bounding, climbed, blended, target, forward);
            tangent = next != nullptr && !passed && BLE_get_he_convexity(next, false) == BLE_tangent;
        }

        const int walk_before = w.walk_count;
        HALFEDGE_s* far_he = far.he;
        int found = search_failed;
        const bool retry_pending = retry;
        if (!retry_pending) {
            found = find_climb_end_pt(&far.point, &far_he, &w.reached, &w.walk_count, &w.bounding, &far.state,
                                      &far.active, c, start.he);
            if (found == found_end) retry = tangent;
        }
        if (found != found_end || retry_pending) {
            if (tangent && far.state != state_undecided) {
                far.state = far.state == state_climb ? state_walk : state_climb;
                at_neighbour = far.state == state_climb;
                if (w.walk_count > 0 && w.walk.set) {
                    cut_back(febb, w.walk.cut, at_head);
                    start.he = w.walk.he;
                    start.point = w.walk.point;
                    w.walk_count = 0;
                }
                found = find_climb_end_pt(&far.point, &far_he, &w.reached, &w.walk_count, &w.bounding, &far.state,
                                          &far.active, c, start.he);
                retry = false;
            } else if (retry_pending) {
                found = search_failed;
            }
            if (found == search_failed) return BLE_febb_failure;
        }
        far.he = far_he;

        if (is_null_point(far.point) && found == found_end) {
            BLE_cvec none{};
            BLE_interval* marker =
                BLE_add_interval(febb, &none, &none, nullptr, nullptr, BLE_many_face_ext, nullptr, nullptr, 0.0, at_head);
            marker->imprint = reinterpret_cast<node*>(w.bounding);
            return BLE_febb_ok;
        }
        if (found == not_passable) {
            bool passed = false;
            HALFEDGE_s* next = next_bounding_he(&passed, w.bounding, climbed, blended, target, forward);
            FACE_s* face = face_of(next);
            if (face == BLE_seg_face(seg)) face = face_of(blended);
            else if (seg->other != nullptr && face == BLE_seg_face(seg->other))
                face = blended->other != nullptr ? face_of(blended->other) : nullptr;
            *culprit = reinterpret_cast<node*>(face);
            return 15;
        }
        if (walk_before == 0 && w.walk_count != 0) {
            w.walk.set = true;
            w.walk.he = start.he;
            w.walk.point = start.point;
            w.walk.cut = at_head ? febb->first : febb->last;
        }

        FACE_s* face = surface_of(beyond) != nullptr ? beyond : nullptr;
        const bool last_step = w.reached && w.walk_count == 0;

        // The convexity of the interval.
        int convexity = far.he != nullptr ? BLE_get_he_convexity(far.he, false) : c_b;
        bool overwritten = false;
        if (face != nullptr) {
            if (w.first_step && start_tol != NULL_DOUBLE) {
                bool moved = false;
                BLE_settle_end_point(&start.point, &moved, start_tol, blend, face->surface, nullptr, false);
                overwritten = overwritten || moved;
            }
            if (last_step && end_tol != NULL_DOUBLE) {
                bool moved = false;
                BLE_settle_end_point(&far.point, &moved, end_tol, blend, face->surface, nullptr, false);
                overwritten = overwritten || moved;
            }
        }
        if (overwritten)
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "overwritten convexity of he $=node to tangent", w.bounding);
        // The neighbour face and a tangent end with its other point outside
        // the face override the tangent of a relaxed end; at a single step
        // both the start and the target are looked at.
        const bool first_outside = !at_neighbour && w.first_step &&
                                   BLE_get_he_convexity(start_he, false) == BLE_tangent &&
                                   point_outside_face(face, far.point);
        const bool last_outside = !at_neighbour && last_step && BLE_get_he_convexity(target, false) == BLE_tangent &&
                                  point_outside_face(face, start.point);
        convexity =
            BLE__climb_interval_convexity(convexity, c_b, overwritten, at_neighbour, first_outside, last_outside);

        int type = BLE_in_face_ext;
        if (face == nullptr) type = BLE_in_sheet_edge;
        else if (at_neighbour) type = BLE_in_face_ext;
        else if (convexity == c_b || convexity == BLE_tangent || convexity == BLE_cvx_rubber) type = BLE_in_face;
        bool reverse = face != nullptr && !BLE_face_reversed(face);
        if (convexity != c_b && convexity != BLE_tangent && convexity != BLE_cvx_rubber) reverse = !reverse;

        LIS_temporary_list on_face_list;
        LIS_temporary_list end_list;
        if (type == BLE_in_face) {
            for (const climb_end& e : w.ends)
                if (e.active && e.he != nullptr && e.he->other != nullptr) LIS_append_pointer(end_list.get(), e.he->other);
            const int n = LIS_length(bounding);
            for (int i = 1; i <= n; ++i) {  // lists count from 1
                HALFEDGE_s* h = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(bounding, i));
                if (h == nullptr || h->other == nullptr || h == w.ends[0].he || h == w.ends[1].he) continue;
                if (face_of(h->other) == face) LIS_append_pointer(on_face_list.get(), h->other);
            }
        }

        double t0 = 0.0, t1 = 0.0, t2 = 0.0;
        BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), nullptr, w.ends[0].he,
                                 w.ends[1].he, w.first_step ? start_tol : NULL_DOUBLE,
                                 last_step ? end_tol : NULL_DOUBLE);
        t1 = std::max(t1, 2.0 * t0);
        t2 = std::max(t2, 2.0 * t0);

        int built;
        if (type == BLE_in_sheet_edge) {
            built = BLE__sheet_edge_interval(febb, blend, w.ends[0].point, w.ends[1].point, w.ends[0].he, false,
                                             w.ends[1].he, false, blended, blended_record,
                                             static_cast<unsigned char>(forward), t1, t2, at_head);
        } else {
            built = BLE__febb_interval(culprit, febb, blend, face->surface, w.ends[0].point, w.ends[1].point, reverse,
                                       type, face, nullptr, blended, t1, t2, seg_t, at_head, false,
                                       on_face_list.get(), end_list.get());
        }

        if (built != BLE_febb_ok) {
            if (!retry && w.retry.set) {
                w.walk = w.retry;
                w.bounding = w.retry.bounding;
                w.retry = climb_save{};
                retry = true;
                w.walk_count = 1;
                continue;
            }
            return built;
        }

        BLE_interval* newest = at_head ? febb->first : febb->last;
        if (newest != nullptr) {
            if (start.state == state_climb && start.he->other != nullptr)
                newest->start_vertex = reinterpret_cast<node*>(start.he->other->vertex);
            if (far.state == state_climb && far.he != nullptr)
                newest->end_vertex = reinterpret_cast<node*>(far.he->vertex);
        }
        const bool walking = walk_before != 0 && w.walk_count != 0;
        if (retry && walk_before == 0) {
            w.retry.set = true;
            w.retry.cut = newest != nullptr ? (at_head ? newest->next : newest->previous) : nullptr;
            w.retry.he = start.he;
            w.retry.point = start.point;
            w.retry.bounding = w.bounding;
        } else if (!walking) {
            w.retry = climb_save{};
        }

        if (w.walk_count == 0) {
            bool passed = false;
            HALFEDGE_s* next = next_bounding_he(&passed, w.bounding, climbed, blended, target, forward);
            if (next != nullptr) w.bounding = next;
            w.reached = w.reached || passed;
        }
        start.he = far.he != nullptr ? far.he->other : nullptr;
        start.point = far.point;
        start.state = far.state;
        start.active = far.active;
        far = climb_end{};
        if (++steps > max_steps) return BLE_febb_failure;
        w.first_step = false;
        if (last_step || start.he == nullptr) {
            result = start.he != nullptr ? BLE_febb_ok : BLE_febb_failure;
            break;
        }
    }

    if (result == BLE_febb_ok) {
        BLE_interval* febb_first = febb->first;
        BLE_interval* febb_last = febb->last;
        BLE_interval* fbb_end = seg->fbb != nullptr ? seg->fbb->last : nullptr;
        BLE_interval* partner_start =
            seg->other != nullptr && seg->other->fbb != nullptr ? seg->other->fbb->first : nullptr;
        snap_join(fbb_end, febb_first, true, he_A, seg, blend);
        snap_join(partner_start, febb_last, false, he_B, seg, blend);
    }
    return result;
}

int BLE__notch_fbb(node** /*caller_out*/, HALFEDGE_s* blended, BLE_segment* seg, HALFEDGE_s* start_he,
                   HALFEDGE_s* target, BLE_interval* before, BLE_interval* after)
{
    constexpr const char* routine = "BLE__notch_fbb";
    if (before == nullptr || seg == nullptr || start_he == nullptr || target == nullptr) return BLE_fbb_failure;
    node* blend = blend_surface_of(seg);
    if (blend == nullptr) return BLE_fbb_failure;

    LIS_temporary_list climbed_list;
    LIS_temporary_list bounding_list;
    LIST_s* climbed = climbed_list.get();
    LIST_s* bounding = bounding_list.get();
    const bool on_faces = blended != nullptr && seg->other != nullptr && BLE_seg_on_he_faces(seg, blended);
    HALFEDGE_s* current = start_he;
    bool reached = false;
    while (!reached && current != nullptr && LIS_length(bounding) < bounding_list_limit) {
        LIS_append_pointer(bounding, current);
        current = next_bounding_he(&reached, current, climbed, nullptr, target, true);
        if (!on_faces && current != nullptr && LIS_holds_pointer(bounding, current)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "failed to find list of bounding halfedges");
            return BLE_fbb_failure;
        }
    }
    if (current == nullptr) return BLE_fbb_failure;
    LIS_append_pointer(bounding, target);

    const vector destination = after != nullptr ? after->start.pvec : null_vector;
    climb_context c{blended, seg, blend, start_he, target, destination, bounding, climbed, false, true, nullptr};
    BLE_he_data* record = blended != nullptr ? BLE_get_he_data(blended) : nullptr;
    const double seg_t = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0;
    climb_end start;
    start.point = before->end.pvec;
    start.he = start_he;
    start.state = state_walk;
    start.active = true;
    climb_end far;
    HALFEDGE_s* current_bounding = start_he;
    int walk_count = 0;
    reached = false;
    BLE_interval* previous = before;
    const int max_steps = 4 * LIS_length(bounding);

    for (int step = 0; step < max_steps; ++step) {
        BLE_interval* interval = BLE_create_interval();
        interval->owner = before->owner;
        interval->tolerance = seg_t;
        interval->previous = previous;
        previous->next = interval;
        previous = interval;

        int convexity = BLE_get_he_convexity(current_bounding, false);
        if (convexity == BLE_tangent) convexity = BLE_he_convexity_between(current_bounding, 0.0, nullptr, nullptr);
        const bool same = convexity == seg->convexity || convexity == BLE_tangent;

        interval->start = cvec{nullptr, start.point, NULL_DOUBLE};
        HALFEDGE_s* far_he = far.he;
        if (find_climb_end_pt(&far.point, &far_he, &reached, &walk_count, &current_bounding, &far.state, &far.active,
                              c, start.he) != found_end ||
            is_null_point(far.point))
            return BLE_fbb_failure;
        far.he = far_he;
        interval->end = cvec{nullptr, far.point, NULL_DOUBLE};

        double ts = 0.0, te = 0.0;
        BLE_end_tolerances(&ts, &te, blended, seg, start.he, far.he);
        FACE_s* beyond = start.he->other != nullptr ? face_of(start.he->other) : nullptr;
        if (surface_of(beyond) == nullptr) {
            interval->type = BLE_in_sheet_edge;
            interval->face = nullptr;
            node* curve = nullptr;
            const int made = BLE__sheet_edge_curve(&curve, blend, start.point, far.point, start.he, false, far.he,
                                                   false, blended, record, 1, ts, te);
            if (made != 1) return made;
            vector P0 = start.point, P1 = far.point;
            bool moved = false;
            const bool settled_0 = BLE_settle_end_point(&P0, &moved, 2.0 * ts, nullptr, nullptr, curve, true);
            const bool settled_1 = BLE_settle_end_point(&P1, &moved, 2.0 * te, nullptr, nullptr, curve, true);
            if (!settled_0 || !settled_1) return BLE_fbb_failure;
            QCU_set_cvec(&interval->start, curve, P0, NULL_DOUBLE);
            QCU_set_cvec(&interval->end, curve, P1, NULL_DOUBLE);
            QCU_parameterise_cvec(&interval->start, 0);
            QCU_parameterise_cvec(&interval->end, 0);
        } else {
            interval->face = beyond;
            if (BLE__coincide(start.point, far.point, RES_linear())) return BLE_fbb_failure;
            const bool swap = BLE_face_reversed(beyond) ? !same : same;
            const int type = same ? BLE_in_face : BLE_side_face_ext;
            if (BLE__set_interval_curve(interval, blend, beyond->surface, start.point, far.point, swap, type, seg_t, ts,
                                        te, true, true) != 1)
                return BLE_fbb_failure;
            interval->face = beyond;
        }

        if (reached) {
            interval->next = after;
            if (after != nullptr) after->previous = interval;
        }
        if (start.state == state_climb && start.he->other != nullptr)
            interval->start_vertex = reinterpret_cast<node*>(start.he->other->vertex);
        if (far.state == state_climb && far.he != nullptr)
            interval->end_vertex = reinterpret_cast<node*>(far.he->vertex);

        start.he = far.he != nullptr ? far.he->other : nullptr;
        start.point = far.point;
        start.state = far.state;
        start.active = far.active;
        far = climb_end{};
        if (walk_count == 0) {
            bool passed = false;
            HALFEDGE_s* next = next_bounding_he(&passed, current_bounding, climbed, nullptr, target, true);
            if (next != nullptr) current_bounding = next;
        }
        if (reached) return BLE_fbb_ok;
        if (start.he == nullptr) return BLE_fbb_failure;
    }
    return BLE_fbb_failure;
}
