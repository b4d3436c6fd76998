// Imprint repair at spurs, joins and redundant edges (module "BOO", file
// BOO_FIX_IMPRINT): joining two halfedges of a face by a new edge (which
// takes its geometry from the tool edge it stands for, or is collapsed at
// once to merge its two vertices), closing the gap a spur leaves just short
// of a vertex of its face, and eliminating edges an imprint left redundant.
//
// Invariants:
// - A join touches the model only when both halfedges lie in loops of one
//   face; a failed join (3) leaves the new edge for the caller to report.
// - Every walk over loops, vertex chains and lists is bounded; an edge or
//   face the repair kills is never read again in the same pass.
// - Merging a dying vertex into a survivor always moves the imprint record
//   first, then the ball, then kills, then applies the survivor's
//   tolerance again so that the edges at it are trimmed to the new ball.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/check/dis.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BOO";
constexpr const char* file_label = "BOO_FIX_IMPRINT";

// No loop, vertex chain or list of a real model is this long.
constexpr int walk_limit = 10000000;

node* N(void* p) { return static_cast<node*>(p); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The fin of the new edge that ends at `vertex` (the '+' fin when both do).
HALFEDGE_s* fin_ending_at(EDGE_s* edge, const VERTEX_s* vertex)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h->vertex == vertex || h->other == nullptr) return h;
    return h->other->vertex == vertex ? h->other : h;
}

// Whether the point lies within the tolerance of the edge's curve, as the
// point-to-curve distance measures it on the edge's bounded curve.
bool point_on_edge(EDGE_s* edge, vector point, double tolerance)
{
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    if (s.curve == nullptr || e.curve == nullptr) return false;
    dis_curve_data data{};
    DIS_init_curve_data(&data, &s, &e, nullptr, false, DIS_nearest_mode, nullptr);
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    dis_list list{};
    bool near = false;
    if (DIS_pvec_curve_distance(&list, point, &data, &request) == DIS_found)
        for (const dis_data* d = list.head; d != nullptr && !near; d = d->next) near = d->distance <= tolerance;
    DIS_free_entity_data(&list);
    return near;
}

bool closed_edge(const EDGE_s* e)
{
    return e != nullptr && e->halfedge != nullptr && e->halfedge->other != nullptr &&
           e->halfedge->vertex != nullptr && e->halfedge->vertex == e->halfedge->other->vertex;
}

// A closed edge of the split-off face whose middle lies along a neighbouring
// edge within that edge's tolerance (one of the two being tolerant) adds
// nothing to the face.
void list_redundant_closed_edges(FACE_s* face, LIST_s* redundant)
{
    if (face == nullptr || redundant == nullptr) return;
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && loops < walk_limit; l = l->next, ++loops) {
        HALFEDGE_s* f = l->halfedge;
        if (f == nullptr) continue;
        int k = 0;
        do {
            EDGE_s* x = f->edge;
            if (closed_edge(x) && !LIS_holds_pointer(redundant, x)) {
                EDGE_s* after = f->forward != nullptr ? f->forward->edge : nullptr;
                EDGE_s* before = f->backward != nullptr ? f->backward->edge : nullptr;
                const bool both_exact = (after == nullptr || !IFA__is_set(after->tolerance)) &&
                                        (before == nullptr || !IFA__is_set(before->tolerance));
                bool sense = true;
                cvec s{}, e{}, mid{};
                QTP_bcurve_of_edge(&sense, &s, &e, x, true);
                if (!both_exact && s.curve != nullptr && e.curve != nullptr && QCU_mid_cvec(&mid, &s, &e, 1) != 4) {
                    const bool along =
                        (after != nullptr && after != x &&
                         point_on_edge(after, mid.pvec, IFA__tolerance_or(after->tolerance, IMP__half_precision()))) ||
                        (before != nullptr && before != x &&
                         point_on_edge(before, mid.pvec, IFA__tolerance_or(before->tolerance, IMP__half_precision())));
                    if (along) LIS_append_pointer(redundant, x);
                }
            }
            f = f->forward;
        } while (f != nullptr && f != l->halfedge && ++k < walk_limit);
    }
}

void report_attach_failure(const char* routine, int error_class, void* geometry, void* entity)
{
    ERR_report(module_name, file_label, routine, error_class, BOO_report_code, "Failed to attach $node to $node",
               N(geometry), N(entity));
}

// A permanent copy of the trimmed curve and its basis, reversed.
TRIMMED_CURVE_s* reversed_curve_copy(TRIMMED_CURVE_s* trimmed)
{
    auto* copy = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_copy_with_dependents(N(trimmed), DS_permanent));
    if (copy != nullptr) GDS_reverse_trimmed_curve(copy);
    return copy;
}

// One SP-curve of the bounded curve on the surface, trimmed: the first
// attempt keeps to the surface's parameter box, a second (only after a
// construction failure) lets the sampler extend the surface.
TRIMMED_CURVE_s* sp_curve_on(node* surface, const cvec* start, const cvec* end, double tolerance)
{
    CNS_surface_info_scope info(surface);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, start, end, false, true, false, nullptr, nullptr, 0);
    const bool not_periodic = QCU_classify_curve(start->curve) != QCU_periodic;
    for (const int mode : {2, 0}) {
        CNS_sp_options options{};
        CNS_init_sp_options(&options, tolerance, true, false, true, mode, not_periodic, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                            CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
        CNS_sp_result made{};
        CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_permanent);
        if (made.status == CNS_sp_made && made.count == 1 && made.pieces != nullptr && made.pieces[0] != nullptr) {
            node* generated = N(made.pieces[0]);
            DS_free(made.pieces);
            if (made.parms != nullptr) DS_free(made.parms);
            TRIMMED_CURVE_s* trimmed = nullptr;
            if (QCU_trimmed_curve_of_curve(&trimmed, generated, DS_permanent) != 0) {
                MOD_delete_unowned_geom(generated);
                return nullptr;
            }
            return trimmed;
        }
        const int status = made.status;
        CNS_free_sp_result(&made);
        if (status != CNS_sp_failed) break;
    }
    return nullptr;
}

bool balls_meet(const VERTEX_s* a, const VERTEX_s* b)
{
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
    return distance(a->point->pvec, b->point->pvec) <= IMP__vertex_tol(a) + IMP__vertex_tol(b);
}

// The vertex of `edge` nearer to `point` (its start on a tie).
VERTEX_s* vertex_near(EDGE_s* edge, vector point)
{
    VERTEX_s* s = BOO__edge_start(edge);
    VERTEX_s* e = BOO__edge_end(edge);
    if (s == nullptr || s->point == nullptr) return e;
    if (e == nullptr || e->point == nullptr) return s;
    return distance(e->point->pvec, point) < distance(s->point->pvec, point) ? e : s;
}

}  // namespace

BOO_imprinted_eph* BOO__add_imprinted_record(BOO_imprinted_eph** chain, VERTEX_s* vertex)
{
    if (chain == nullptr || vertex == nullptr) return nullptr;
    if (auto* old = static_cast<BOO_imprinted_eph*>(DS_find_ephemeral(vertex, BOO_imprinted_ephemeral))) return old;
    auto* record = static_cast<BOO_imprinted_eph*>(DS_alloc(static_cast<int>(sizeof(BOO_imprinted_eph)), 2, nullptr));
    record->vertex = vertex;
    record->next = *chain;
    *chain = record;
    DS_attach_ephemeral(vertex, record, BOO_imprinted_ephemeral);
    return record;
}

void BOO__free_imprinted_record(BOO_imprinted_eph** chain, VERTEX_s* vertex)
{
    if (vertex == nullptr) return;
    auto* record = static_cast<BOO_imprinted_eph*>(DS_find_ephemeral(vertex, BOO_imprinted_ephemeral));
    if (record == nullptr) return;
    if (chain != nullptr) {
        int k = 0;
        for (BOO_imprinted_eph** link = chain; *link != nullptr && k < walk_limit; link = &(*link)->next, ++k) {
            if (*link != record) continue;
            *link = record->next;
            break;
        }
    }
    DS_free_any_ephemeral(vertex, BOO_imprinted_ephemeral);
}

int join_spur_vertices(LIST_s* pairs, LIST_s* to_clear, FACE_s** new_face, HALFEDGE_s* h1, HALFEDGE_s* h2,
                       EDGE_s* tool_edge, bool collapse, double tolerance, LIST_s* redundant)
{
    if (new_face != nullptr) *new_face = nullptr;
    FACE_s* face = BOO__face_of(h1);
    // An edge between two faces, or one the caller could give no geometry,
    // would leave a broken model: refuse before anything changes.
    if (face == nullptr || BOO__face_of(h2) != face || h1->vertex == nullptr || h2->vertex == nullptr)
        return BOO_join_failed;
    if (!collapse && tool_edge == nullptr) return BOO_join_failed;
    // A collapse of an edge from a vertex to itself merges nothing and
    // would leave the edge without geometry.
    if (collapse && h1->vertex == h2->vertex) return BOO_join_failed;

    VERTEX_s* first = h1->vertex;
    VERTEX_s* other = h2->vertex;
    int result = BOO_join_loops;
    FACE_s* made_face = nullptr;
    HALFEDGE_s* fin = nullptr;
    if (h1->loop == h2->loop) {
        fin = EUL_make_edge_face(h1, h2);
        made_face = BOO__face_of(fin) == face ? BOO__face_of(fin->other) : BOO__face_of(fin);
        if (face->surface != nullptr && made_face != nullptr) MOD_affix_geometry(N(made_face), face->surface, 1);
        if (new_face != nullptr) *new_face = made_face;
        result = BOO_join_split_face;
    } else {
        fin = EUL_add_edge_kill_loop(h1, h2);
    }
    EDGE_s* edge = fin->edge;

    if (collapse) {
        HALFEDGE_s* to_other = fin_ending_at(edge, other);
        HALFEDGE_s* to_first = to_other->other != nullptr ? to_other->other : to_other;
        BOO__move_vertex_ecvecs(to_first, to_other);
        BOO__merge_vertex_balls(other, first);
        BOO__forget_edge_in_pairs(to_clear, edge);
        // Kills the vertex `to_first` ends at; `other` survives.
        EUL_collapse_edge(to_first);
        if (IFA__is_set(other->tolerance)) MOD_set_vertex_tol(other, other->tolerance);
    } else {
        bool made = true;
        const bool loose = !RES_is_within_half_precision(tolerance);
        if (IFA__is_set(tool_edge->tolerance) || IFA__is_set(edge->tolerance) || loose) {
            made = generate_sp_curves(edge, tool_edge, tolerance);
            if (made && !IFA__is_set(tool_edge->tolerance) && loose) {
                const int r = MOD_set_edge_tol(nullptr, tool_edge, tolerance, true, true, true);
                if (r != MOD_tol_done) {
                    ERR_report(module_name, file_label, "join_spur_vertices", ERR_mild_internal, BOO_report_code,
                               "Failed to set tolerance on $=node", N(tool_edge));
                    made = false;
                }
            }
        } else {
            made = generate_edge_curve(edge, tool_edge);
        }
        if (!made) {
            // An edge without geometry must not stay in the model: the join
            // is taken back.
            if (result == BOO_join_split_face) {
                EUL_kill_edge_face(BOO__face_of(fin) == face ? fin : fin->other);
                if (new_face != nullptr) *new_face = nullptr;
            } else {
                EUL_kill_edge_make_loop(fin);
            }
            return BOO_join_failed;
        }
        if (pairs != nullptr) {
            LIS_append_pointer(pairs, tool_edge);
            LIS_append_pointer(pairs, edge);
        }
    }

    if (result == BOO_join_split_face) list_redundant_closed_edges(made_face, redundant);
    return result;
}

bool generate_sp_curves(EDGE_s* new_edge, EDGE_s* tool_edge, double tolerance)
{
    constexpr const char* routine = "generate_sp_curves";
    if (new_edge == nullptr || tool_edge == nullptr) return false;
    HALFEDGE_s* tool_fin = tool_edge->halfedge;
    HALFEDGE_s* new_fin = new_edge->halfedge;
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_halfedge(&sense, &s, &e, tool_fin, true);
    if ((s.curve == nullptr || e.curve == nullptr) && tool_fin->other != nullptr && new_fin->other != nullptr) {
        tool_fin = tool_fin->other;
        new_fin = new_fin->other;
        s = cvec{};
        e = cvec{};
        QTP_bcurve_of_halfedge(&sense, &s, &e, tool_fin, true);
    }
    if (s.curve == nullptr || e.curve == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, BOO_report_code,
                   "$=node has no halfedge geometry", N(tool_edge));
        return false;
    }
    if (!sense)
        ERR_report(module_name, file_label, routine, ERR_warning, BOO_report_code, "Sense false for b-curve");

    FACE_s* face = BOO__face_of(new_fin);
    if (face == nullptr || face->surface == nullptr) return false;
    TRIMMED_CURVE_s* trimmed = sp_curve_on(face->surface, &s, &e, tolerance);
    if (trimmed == nullptr) return false;
    if (MOD_affix_geometry(N(new_fin), N(trimmed), 1) != 1) {
        report_attach_failure(routine, ERR_warning, trimmed, new_fin);
        MOD_delete_unowned_geom(N(trimmed));
        return false;
    }

    // The other side runs the other way along the same curve.
    HALFEDGE_s* partner = new_fin->other;
    const bool one_sided = partner != nullptr && partner->other == new_fin &&
                           ((new_fin->loop == nullptr) != (partner->loop == nullptr));
    FACE_s* partner_face = BOO__face_of(partner);
    if (partner != nullptr && partner != new_fin && !one_sided && partner_face != nullptr &&
        partner_face->surface != nullptr) {
        TRIMMED_CURVE_s* reversed = reversed_curve_copy(trimmed);
        if (reversed == nullptr || MOD_affix_geometry(N(partner), N(reversed), 1) != 1) {
            report_attach_failure(routine, ERR_warning, reversed, partner);
            if (reversed != nullptr) MOD_delete_unowned_geom(N(reversed));
            return false;
        }
    }

    const int r = MOD_set_edge_tol(nullptr, new_edge, tolerance, true, false, true);
    if (r == MOD_tol_too_short) {
        // Too short for its vertices' balls: the edge is degenerate and
        // will be eliminated; an edge between balls apart keeps the value.
        if (!balls_meet(BOO__edge_start(new_edge), BOO__edge_end(new_edge))) {
            DS_log_if_old(N(new_edge));
            new_edge->tolerance = tolerance;
        }
        return true;
    }
    if (r != MOD_tol_done) {
        ERR_report(module_name, file_label, routine, ERR_warning, BOO_report_code, "Failed to set tolerance on $=node",
                   N(new_edge));
        return false;
    }
    return true;
}

bool generate_edge_curve(EDGE_s* new_edge, EDGE_s* tool_edge)
{
    constexpr const char* routine = "generate_edge_curve";
    if (new_edge == nullptr || tool_edge == nullptr) return false;
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, tool_edge);
    if (curve == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, BOO_report_code,
                   "$=node has no halfedge geometry", N(tool_edge));
        return false;
    }
    node* copy = GDS_copy_with_dependents(curve, DS_permanent);
    if (copy == nullptr) return false;
    if (!sense) GDS_flip_sense(copy);
    if (MOD_affix_geometry(N(new_edge), copy, 1) != 1) {
        report_attach_failure(routine, ERR_mild_internal, copy, new_edge);
        MOD_delete_unowned_geom(copy);
        return false;
    }

    for (VERTEX_s* v : {BOO__edge_start(new_edge), BOO__edge_end(new_edge)}) {
        if (v == nullptr || v->point == nullptr) continue;
        const VERTEX_s* t = vertex_near(tool_edge, v->point->pvec);
        if (t == nullptr || (!IFA__is_set(v->tolerance) && !IFA__is_set(t->tolerance))) continue;
        const double wanted = std::max(IMP__vertex_tol(v), IMP__vertex_tol(t));
        if (!IFA__is_set(v->tolerance) || wanted > v->tolerance) MOD_set_vertex_tol(v, wanted);
    }
    return true;
}

void BOO__fudge_spurs(LIST_s* records, LIST_s* pairs, BOO_imprinted_eph** chain)
{
    for (int r = 1; r <= LIS_length(records); ++r) {
        const auto* record = reinterpret_cast<const BOO_spur_record*>(LIS_pointer_at(records, r));
        if (record == nullptr || record->imprint == nullptr || record->paired == nullptr) continue;
        EDGE_s* e1 = record->imprint;
        EDGE_s* e2 = record->paired;
        if (BOO__edge_start(e1) == BOO__edge_end(e1)) continue;
        // Read afresh each time: a join kills the vertex it merges away.
        auto vertex_at = [&](int i) -> VERTEX_s* {
            EDGE_s* e = i < 2 ? e1 : e2;
            return i % 2 == 0 ? BOO__edge_start(e) : BOO__edge_end(e);
        };
        for (int i = 0; i < 4; ++i) {
            VERTEX_s* v = vertex_at(i);
            if (v == nullptr || v->point == nullptr || v->halfedge == nullptr) continue;
            if (IMP__edges_at(v).size() != 1) continue;
            HALFEDGE_s* hv = v->halfedge;
            FACE_s* face = BOO__face_of(hv);
            if (face == nullptr) continue;

            HALFEDGE_s* target = nullptr;
            double gap = 0.0;
            int loops = 0;
            for (LOOP_s* l = face->loop; l != nullptr && target == nullptr && loops < walk_limit; l = l->next, ++loops) {
                HALFEDGE_s* f = l->halfedge;
                if (f == nullptr) continue;
                int k = 0;
                do {
                    VERTEX_s* w = f->vertex;
                    if (w != nullptr && w != v && w->point != nullptr && !IMP__vertices_share_edge(v, w)) {
                        const double g = std::max(IMP__vertex_tol(v) + IMP__vertex_tol(w), 10 * RES_linear());
                        if (distance(v->point->pvec, w->point->pvec) <= g) {
                            target = f;
                            gap = g;
                            break;
                        }
                    }
                    f = f->forward;
                } while (f != nullptr && f != l->halfedge && ++k < walk_limit);
            }
            if (target == nullptr) continue;

            VERTEX_s* w = target->vertex;
            ERR_report(module_name, file_label, "BOO__fudge_spurs", ERR_warning, BOO_report_code,
                       "$=node and $=node within tol $f, coalesce so we don't leave a gap", N(v), N(w), gap);
            BOO__free_imprinted_record(chain, w);
            FACE_s* made = nullptr;
            const int joined = join_spur_vertices(nullptr, pairs, &made, hv, target, nullptr, true, 0.0, nullptr);
            if (joined == BOO_join_split_face) BOO__transfer_outer_loops(made, face, hv);

            // The vertex of the other edge standing for the one merged away.
            // (The same place on the other edge, or its other end.) It is
            // widened to the gap, never narrowed: a larger tolerance it
            // already has may be what holds its own edges' ends.
            const int j = record->same_direction != 0 ? (i + 2) % 4 : 3 - i;
            VERTEX_s* counterpart = vertex_at(j);
            if (counterpart != nullptr && counterpart->point != nullptr &&
                (!IFA__is_set(counterpart->tolerance) || counterpart->tolerance < gap))
                MOD_set_vertex_tol(counterpart, gap);
        }
    }
}

void BOO_eliminate_redundant_edges(LIST_s* out, LIST_s* redundant, LIST_s* faces, LIST_s* faces2, LIST_s* pairs)
{
    if (out != nullptr && out->list_length > 0) LIS_clear(out);
    if (redundant == nullptr) return;
    // Each edge once: later repeats go, the first copy keeps its place.
    LIS_contains_duplicates(redundant, 2);

    for (int i = 1; i <= redundant->list_length; ++i) {
        auto* x = reinterpret_cast<EDGE_s*>(LIS_pointer_at(redundant, i));
        if (x == nullptr || x->halfedge == nullptr) continue;
        HALFEDGE_s* q = x->halfedge;
        if (q->loop == nullptr && q->other != nullptr) q = q->other;
        // Every pair naming X goes: none may keep a killed edge.
        for (int position = 1, k = 0; position != 0 && k < walk_limit; ++k) {
            BOO__paired_edge(&position, pairs, x);
            BOO__remove_pair(pairs, position);
        }
        // A ring edge has no vertex to merge; a fin without a partner no
        // side to merge into.
        if (q->vertex == nullptr || q->other == nullptr || q->other == q || q->loop == nullptr) continue;

        if (closed_edge(x)) {
            if (q->forward != q) q = q->other;
            FACE_s* face = BOO__face_of(q);
            if (face == nullptr) continue;
            if (face->loop != nullptr && face->loop->next != nullptr) {
                FACE_s* apart = EUL_add_face_kill_loop(q->loop);
                BOO__forget_face(faces, faces2, apart);
            }
            const bool one_in_loop = q->other->other == q && ((q->loop == nullptr) != (q->other->loop == nullptr));
            // Both fins in one face would leave the face bounded by itself.
            if (one_in_loop || BOO__face_of(q) == BOO__face_of(q->other)) continue;
            // Q's face dies with X: no face list may keep it.
            BOO__forget_face(faces, faces2, BOO__face_of(q));
            BOO__move_vertex_ecvecs(q, q);
            EUL_kill_edge_face(q->other);
            continue;
        }

        VERTEX_s* start = q->other->vertex;
        VERTEX_s* end = q->vertex;
        VERTEX_s* survivor = start;
        if (q->backward == q->other) {
            // A spur whose free end is Q's start: it goes with that vertex.
            survivor = end;
            BOO__move_vertex_ecvecs(q->other, q);
            BOO__merge_vertex_balls(survivor, start);
            EUL_kill_edge_vertex(start);
        } else if (q->forward == q->other) {
            // A spur whose free end is Q's end.
            BOO__move_vertex_ecvecs(q, q->backward);
            BOO__merge_vertex_balls(survivor, end);
            EUL_kill_edge_vertex(end);
        } else {
            BOO__move_vertex_ecvecs(q, q->backward);
            BOO__merge_vertex_balls(survivor, end);
            EUL_collapse_edge(q);
        }
        if (IFA__is_set(survivor->tolerance)) MOD_set_vertex_tol(survivor, survivor->tolerance);
        for (EDGE_s* e : IMP__edges_at(survivor))
            if (MOD_check_edge_ends(e, 0.0, true) == MOD_tol_too_short)
                append_edge_and_paired(out, pairs, redundant, e, survivor);
    }
}

int BOO_eliminate_redundant_edges_passes(LIST_s* redundant, LIST_s* faces, LIST_s* faces2, LIST_s* pairs,
                                         int max_passes)
{
    if (redundant == nullptr) return 0;
    LIST_s* current = LIS_copy(redundant, LIS_temporary);
    LIST_s* next = LIS_create(LIS_pointer_type, LIS_temporary);
    int passes = 0;
    while (passes < max_passes && current->list_length > 0) {
        BOO_eliminate_redundant_edges(next, current, faces, faces2, pairs);
        ++passes;
        std::swap(current, next);
    }
    LIS_free(current);
    LIS_free(next);
    return passes;
}

void BOO__add_error_tag(BOO_error_record* record, int tag, int code, int value)
{
    if (record == nullptr) return;
    node* entity = DS_node_of_tag(tag);
    if (entity == nullptr) {
        ERR_report(module_name, "BOO_ERR_UTILS", "BOO__add_error_tag", ERR_warning, 0, "Tag #%d is dead", tag);
        return;
    }
    BOO__add_error_entity(record, entity, code, value);
}
