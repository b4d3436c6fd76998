// LOP_SX_REPAIR: after a replacement, the removal of the faces doomed by
// the scribing of self-intersecting faces. The doomed region is completed
// by the island faces it encloses, shells made only of doomed faces are
// deleted whole, the edges of each remaining doomed face are classified
// into edges that survive and edges that collapse, and the faces are
// deleted one by one, simplest first. The part must then pass the
// structural check.
//
// Invariants:
//  - a repair in which every face with a surface would go answers false
//    with the body as it was (only the face sets are gone);
//  - the face sets the repair makes on the body's shells are deleted again
//    before any face is deleted;
//  - a deleted face's entry in the caller's faces list is null.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// Decides which faces and edges go and in what order, and leaves the topological work to
// delete_whole_face. LOP__sx_repair drives the rest, and the steps pass their results on through
// records attached to faces and edges. Their order matters: edge records come first, then the
// boundary marks taken from the face sets, then analyse_face for the whole doomed list, and then
// analyse_edges, which reads what was found for the neighbours. Faces are held as plain pointers,
// so a list is pruned before its faces are destroyed, or checked by tag afterwards.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SX_REPAIR";
constexpr int walk_limit = 100000;

std::vector<SHELL_s*> shells_of(const BODY_s* body)
{
    // A snapshot, so delete_whole_shells can delete a shell without losing its place. One counter
    // covers regions and shells together.
    std::vector<SHELL_s*> out;
    int k = 0;
    for (REGION_s* r = body->region; r != nullptr && k < walk_limit; r = r->next, ++k)
        for (SHELL_s* s = r->shell; s != nullptr && k < walk_limit; s = s->next, ++k) out.push_back(s);
    return out;
}

void delete_sets_of_shells(const BODY_s* body)
{
    // Clears the sets of all shells, so that a later query finds just those of the latest
    // make_sets_of.
    for (SHELL_s* s : shells_of(body)) LOP_delete_fa_sets(LOP_as_node(s));
}

void make_sets_of(const std::vector<FACE_s*>& faces)
{
    // The list lives just for this call; it holds pointers, and the faces remain the body's own.
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : faces) LIS_append_pointer(list, f);
    LOP__make_face_sets(list, true);
    LIS_free(list);
}

std::vector<HALFEDGE_s*> halfedges_of(const HALFEDGE_SET_s* set)
{
    std::vector<HALFEDGE_s*> out;
    // Members whose node is null are skipped, so the answer can be shorter than the set. The cast
    // relies on being given a set of halfedges.
    for (SET_ELEMENT_TAG_s* t : LOP_set_members(set))
        if (t->node != nullptr) out.push_back(reinterpret_cast<HALFEDGE_s*>(t->node));
    return out;
}

std::vector<LOOP_s*> loops_of(const FACE_s* face)
{
    std::vector<LOOP_s*> out;
    for (LOOP_s* l = face->loop; l != nullptr && static_cast<int>(out.size()) < walk_limit; l = l->next)
        out.push_back(l);
    return out;
}

std::vector<HALFEDGE_s*> fins_of_face(const FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    for (LOOP_s* l : loops_of(face))
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) out.push_back(h);
    return out;
}

FACE_s* face_across(const HALFEDGE_s* h)
{
    return h->other != nullptr && h->other->loop != nullptr ? h->other->loop->face : nullptr;
}

bool holds(const std::vector<FACE_s*>& faces, const FACE_s* f)
{
    for (const FACE_s* g : faces)
        if (g == f) return true;
    return false;
}

// The distance keeps its sign, and a face without an offset record counts as 0.
double offset_of(const FACE_s* face)
{
    const auto* record = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(face, LOP_eph_surf_offset));
    return record != nullptr ? record->distance : 0.0;
}

// The face's offset distance as a length (a null one is none).
double abs_offset(const LOP_sx_face_data* record)
{
    return record->offset == NULL_DOUBLE ? 0.0 : std::fabs(record->offset);
}

}  // namespace

void extend_marked_faces(std::vector<FACE_s*>& doomed, BODY_s* body)
{
    // Sets left from earlier would mix with those of the doomed faces, so they go first. The ones
    // made here are still on the shells on return, and the caller deletes them.
    delete_sets_of_shells(body);
    make_sets_of(doomed);
    std::vector<FACE_s*> joining;
    for (SHELL_s* shell : shells_of(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(LOP_as_node(shell), 1)) {
            const std::vector<HALFEDGE_SET_s*> circuits = LOP_he_sets_of_class(set, 8);
            // A region with a single circuit has just its outer border and encloses nothing.
            if (circuits.size() < 2) continue;
            for (HALFEDGE_SET_s* circuit : circuits) {
                const std::vector<HALFEDGE_s*> hs = halfedges_of(circuit);
                if (hs.empty() || hs.front()->loop == nullptr) continue;
                FACE_s* island = hs.front()->loop->face;
                bool one_face = true;
                // The circuit must belong to one face from end to end; a hole filled by several
                // faces is no island.
                for (HALFEDGE_s* h : hs) one_face = one_face && h->loop != nullptr && h->loop->face == island;
                int loops_with_edges = 0;
                for (LOOP_s* l : loops_of(island))
                    if (l->halfedge != nullptr && l->halfedge->edge != nullptr) ++loops_with_edges;
                // The circuit must also be the island's one loop with edges, as a second would
                // lead on to further faces; lone vertex loops do not count. The last two tests
                // keep a face from being added twice.
                if (!one_face || loops_with_edges != 1 || holds(doomed, island) || holds(joining, island)) continue;

                const double v = offset_of(island);
                bool all_smooth = true;
                for (HALFEDGE_s* h : hs) {
                    const FACE_s* across = face_across(h);
                    // The larger of the two offsets serves for the smoothness test, so 1.5 on the
                    // island and 2 beyond give 2.
                    const double distance = std::max(v, across != nullptr ? offset_of(across) : 0.0);
                    double tolerance = NULL_DOUBLE;
                    bool agreement = false;
                    if (!QTP_smooth_edge(&tolerance, &agreement, h, h->other, distance, NULL_DOUBLE, false))
                        all_smooth = false;
                }
                bool enclosed = true;
                // Just an island joined smoothly all round needs this second look. It is enclosed
                // when the faces round it touch nothing but the island and other faces that go;
                // one outside neighbour is enough to spare it. An island with a sharp edge joins
                // without it.
                if (all_smooth)
                    for (HALFEDGE_s* h : hs) {
                        const FACE_s* across = face_across(h);
                        if (across == nullptr) continue;
                        for (HALFEDGE_s* g : fins_of_face(across)) {
                            const FACE_s* beyond = g->edge != nullptr ? face_across(g) : nullptr;
                            if (beyond != nullptr && beyond != island && !holds(doomed, beyond) && !holds(joining, beyond))
                                enclosed = false;
                        }
                    }
                if (!all_smooth || enclosed) {
                    joining.push_back(island);
                    // Later steps expect a record on each doomed face and fail without one, so the
                    // island gets its own with its offset.
                    attach_face_data(island, 0, v);
                }
            }
        }
    // The islands go in front, last found first: finding A and then B gives B, A and then the
    // faces doomed before. Adding them here at the end keeps the list unchanged during the search.
    doomed.insert(doomed.begin(), joining.rbegin(), joining.rend());
}

// Fills in what the passes and analyse_edges rely on: the loop count, the outer loop and whether
// the face is enclosed. Boundary marks must be in place by now.
bool analyse_face(FACE_s* face, LOP_sx_face_data* record)
{
    constexpr const char* routine = "analyse_face";
    const std::vector<LOOP_s*> loops = loops_of(face);
    record->n_loops = static_cast<int>(loops.size());
    // A single loop is taken as the outer one whatever its type. Among several it must be simple
    // positive; if there is none it stays null, and analyse_edges then leaves the edges as they
    // are.
    record->peripheral = nullptr;
    if (loops.size() == 1)
        record->peripheral = loops.front();
    else
        for (LOOP_s* l : loops)
            if (QTP_loop_type(l, false) == QTP_loop_simple_positive) record->peripheral = l;
    bool boundary = false;
    for (HALFEDGE_s* h : fins_of_face(face)) {
        if (h->edge == nullptr) continue;
        const LOP_sx_edge_data* c = LOP_sx_edge_data_of(h->edge);
        if (c == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No edge data");
        if (c->boundary != 0) boundary = true;
    }
    // Enclosed means that no edge lies on the border of the doomed region, so just doomed faces
    // surround it. A face without edges counts as enclosed too.
    record->enclosed = boundary ? 0 : 1;
    return true;
}

// Gives the unit tangent in the direction of the halfedge, at its start or its end. The output is
// written just on success.
bool halfedge_end_tangent(vector* tangent, HALFEDGE_s* halfedge, bool at_end)
{
    if (halfedge == nullptr || halfedge->edge == nullptr) return false;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &start, &end, halfedge, true);
    if (curve.start == nullptr || curve.end == nullptr) return false;
    // A reversed halfedge ends where its curve begins: with sense false and at_end true the point
    // is curve.start. The sign of the tangent is turned below for the same reason.
    cvec at = at_end == sense ? *curve.end : *curve.start;
    vector t{};
    if (QCU_tangent(&t, &at) != 0) return false;
    const double length = std::sqrt(dot(t, t));
    // Written this way round so that a length that is not a number is refused along with zero.
    if (!(length > 0)) return false;
    *tangent = (sense ? 1.0 : -1.0) / length * t;
    return true;
}

// Sets the kind of the edges in the outer loop and then thins the survivors to two at most,
// because delete_single_loop_face refuses three. False means that a record or a curvature was not
// to be had.
bool analyse_edges(FACE_s* face, LOP_sx_face_data* record, replace_data* rd)
{
    constexpr const char* routine = "analyse_edges";
    if (record->enclosed != 0) {
        // No live neighbour borders an enclosed face, so there is nothing for its edges to be kept
        // for, and they go in all loops, not just the outer one.
        for (HALFEDGE_s* h : fins_of_face(face)) {
            if (h->edge == nullptr) continue;
            if (LOP_sx_edge_data* c = LOP_sx_edge_data_of(h->edge))
                c->kind = LOP_sx_edge_goes;
            else
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No edata on edge");
        }
        return true;
    }
    if (record->peripheral == nullptr) return true;
    const double d = abs_offset(record);
    const std::vector<HALFEDGE_s*> ring = EUL__fins_of_loop(record->peripheral);
    bool ok = true;
    for (HALFEDGE_s* a : ring) {
        if (a->edge == nullptr) continue;
        LOP_sx_edge_data* c = LOP_sx_edge_data_of(a->edge);
        if (c == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No edge data on periph edge");
            ok = false;
            break;
        }
        // An edge between two doomed faces has one record, so the first face to reach it decides
        // and the second leaves it.
        if (c->kind != LOP_sx_edge_unclassified) continue;
        const FACE_s* across = face_across(a);
        const LOP_sx_face_data* across_record = across != nullptr ? LOP_sx_face_data_of(across) : nullptr;
        // These edges go without any geometry. An edge with the loop on both sides borders no
        // neighbour there, and an enclosed face beyond will collapse itself. That last test needs
        // analyse_face to have run on the neighbour already.
        if (rd->kind != 0 || (a->other != nullptr && a->other->loop == a->loop) ||
            (across_record != nullptr && across_record->enclosed != 0)) {
            c->kind = LOP_sx_edge_goes;
            continue;
        }
        // Convexity from the edges beside the partner at its start.
        HALFEDGE_s* partner = a->other;
        HALFEDGE_s* o = partner->forward;
        HALFEDGE_s* t = partner->backward;
        // The same edge before and after the partner gives no two directions to compare, so
        // convexity is 0.
        if (o == t) {
            c->convexity = 0;
        } else {
            vector t1{}, t2{};
            const VERTEX_s* here = a->vertex;
            const VERTEX_s* there = partner->vertex;
            if (halfedge_end_tangent(&t1, o, false) && halfedge_end_tangent(&t2, t, true) && here != nullptr &&
                there != nullptr && here->point != nullptr && there->point != nullptr) {
                t1 = -t1;
                // Runs from the partner's end back to its start. t1 belongs to the edge that
                // leaves at the partner's end and t2 to the one that arrives at its start.
                vector e = here->point->pvec - there->point->pvec;
                const double le = std::sqrt(dot(e, e));
                if (le > 0) {
                    e = (1.0 / le) * e;
                    const vector m = cross(e, t1);
                    // k is t2 without its part along m, which brings it into the plane of e and
                    // t1, so that the two angles against e can be compared. With e along x, t1
                    // along y and k = (-0.6, 0.8, 0) the difference is 0.6 and convexity becomes
                    // 0; k = (0.6, 0.8, 0) gives -0.6 and 1. When e and t1 are parallel, m and k
                    // are zero and the sign of e against t1 decides.
                    vector k = cross(m, cross(t2, m));
                    const double lk = std::sqrt(dot(k, k));
                    if (lk > 0) k = (1.0 / lk) * k;
                    c->convexity = dot(e, t1) - dot(e, k) > RES_linear() ? 0 : 1;
                }
            }
        }
        bool sense = true;
        cvec s{}, e{};
        const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &s, &e, a, true);
        QCU_min_radius_answer answer{};
        // A missing curve is treated as a failed query. The parameters are put in order because a
        // reversed halfedge may have its start after its end.
        const int got = curve.start == nullptr
                            ? 2
                            : QCU_min_radius_of_curvature(&answer, curve.start->curve, std::min(curve.start->t, curve.end->t),
                                                          std::max(curve.start->t, curve.end->t), false);
        if (got > 1) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to get curvature");
            ok = false;
            break;
        }
        c->radius = answer.radius;
        // An edge lasts when its smallest radius exceeds the offset length by more than the
        // tolerance, or when its convexity is not 0. With an offset of 2 a radius of 5 survives,
        // while a radius of 1.5 survives on convexity alone.
        c->kind = c->radius - d > RES_linear() || c->convexity != 0 ? LOP_sx_edge_survives : LOP_sx_edge_goes;
    }

    std::vector<LOP_sx_edge_data*> periphery;
    for (HALFEDGE_s* a : ring) {
        if (a->edge == nullptr) continue;
        LOP_sx_edge_data* c = LOP_sx_edge_data_of(a->edge);
        if (c == nullptr) ERR_report(module_name, file_label, routine, ERR_severe, 0, "No edge data");
        periphery.push_back(c);
    }
    if (!ok) return false;
    // Counted anew at each call, because the kinds change while the survivors are thinned.
    const auto surviving = [&] {
        int n = 0;
        for (const LOP_sx_edge_data* c : periphery) n += c->kind != LOP_sx_edge_goes ? 1 : 0;
        return n;
    };
    const auto big = [&](const LOP_sx_edge_data* c) { return c->radius - d > RES_linear(); };
    if (surviving() > 2) {
        // Takes neighbouring survivors in pairs, the last with the first, and drops one of each:
        // an edge off the boundary first, then one of convexity 0, then one too tightly curved.
        // Say A, B and C are all on the boundary with convexity 1 and just B is tight: A with B
        // drops B, C with A drops neither, and two remain.
        const std::size_t n = periphery.size();
        for (std::size_t i = 0; i < n; ++i) {
            LOP_sx_edge_data* first = periphery[i];
            LOP_sx_edge_data* second = periphery[(i + 1) % n];
            if (first == second || first->kind == LOP_sx_edge_goes || second->kind == LOP_sx_edge_goes) continue;
            LOP_sx_edge_data* cleared = nullptr;
            if (first->boundary == 0)
                cleared = first;
            else if (second->boundary == 0)
                cleared = second;
            else if (first->convexity == 0)
                cleared = first;
            else if (second->convexity == 0)
                cleared = second;
            else if (big(first))
                cleared = big(second) ? nullptr : second;
            else
                cleared = first;
            if (cleared != nullptr) cleared->kind = LOP_sx_edge_goes;
        }
        // Unlike the pass over pairs, this stops as soon as two are left. The calls below use the
        // same order of preference, now without regard to which edges are adjacent.
        const auto clear_while = [&](auto goes) {
            for (LOP_sx_edge_data* c : periphery) {
                if (surviving() <= 2) return;
                if (c->kind != LOP_sx_edge_goes && goes(c)) c->kind = LOP_sx_edge_goes;
            }
        };
        clear_while([](const LOP_sx_edge_data* c) { return c->boundary == 0; });
        clear_while([](const LOP_sx_edge_data* c) { return c->convexity == 0; });
        clear_while([&](const LOP_sx_edge_data* c) { return !big(c); });
        // When no rule brings the number down to two, all of them go, since the deletion would
        // refuse three survivors but can collapse a loop that has none.
        if (surviving() > 2)
            for (LOP_sx_edge_data* c : periphery) c->kind = LOP_sx_edge_goes;
    }
    return true;
}

void delete_whole_shells(std::vector<FACE_s*>& doomed, LIST_s* faces, BODY_s* body)
{
    constexpr const char* routine = "delete_whole_shells";
    if (!DS_validate(LOP_as_node(body), BODY_nt))
        ERR_report(module_name, file_label, routine, ERR_exception, 0, "Given body corrupt");
    int k = 0;
    // Each region's first shell is checked before the shell chains are followed. A region without
    // shells passes.
    for (REGION_s* r = body->region; r != nullptr && k++ < walk_limit; r = r->next)
        if (r->shell != nullptr && !DS_validate(LOP_as_node(r->shell), SHELL_nt))
            ERR_report(module_name, file_label, routine, ERR_exception, 0, "Bad headshell from $node", r);
    for (SHELL_s* shell : shells_of(body)) {
        std::vector<FACE_s*> own;
        for (FACE_s* f = shell->face; f != nullptr && static_cast<int>(own.size()) < walk_limit; f = f->next)
            own.push_back(f);
        // A shell without faces would pass the test below, as nothing in it is found to be live,
        // and would be deleted.
        if (own.empty()) continue;
        bool all = true;
        for (FACE_s* f : own) all = all && holds(doomed, f);
        if (!all) continue;
        // The faces are taken out of the doomed list, and their entries in the caller's list
        // nulled, before the shell goes, because afterwards their pointers lead nowhere. List
        // positions count from 1.
        std::vector<FACE_s*> rest;
        for (FACE_s* f : doomed)
            if (!holds(own, f)) rest.push_back(f);
        doomed = rest;
        for (int i = 1; faces != nullptr && i <= LIS_length(faces); ++i)
            if (holds(own, reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i)))) {
                const void* none = nullptr;
                LIS_put_entries(faces, &none, i, 1, 2);
            }
        MOD_delete_shell(shell);
    }
}

bool LOP__sx_repair(LIST_s* faces, replace_data* rd, BODY_s* body)
{
    constexpr const char* routine = "LOP__sx_repair";
    int n = 0;
    std::vector<FACE_s*> doomed;
    for (FACE_s* f : LOP_faces_of_body(body)) {
        // Just faces with a surface are counted in n, while a doomed face is listed with or
        // without one.
        if (f->surface != nullptr) ++n;
        const LOP_sx_face_data* record = LOP_sx_face_data_of(f);
        if (record != nullptr && record->doomed != 0) doomed.push_back(f);
    }
    // Comes before the test for an empty list, so a body with no surfaced face and nothing doomed
    // answers false as well, 0 being equal to 0.
    if (static_cast<int>(doomed.size()) == n) return false;
    if (doomed.empty()) return true;

    extend_marked_faces(doomed, body);
    // Not a plain equality, because doomed faces without a surface can bring the list above n.
    if (static_cast<int>(doomed.size()) >= n) {
        // Everything would go: nothing of the body is touched.
        delete_sets_of_shells(body);
        return false;
    }
    bool ok = true;
    delete_sets_of_shells(body);
    // The sets are made again because the islands have joined: a border that ran round an island
    // is now inside the region and must not be marked.
    make_sets_of(doomed);
    for (FACE_s* f : doomed) {
        const LOP_sx_face_data* record = LOP_sx_face_data_of(f);
        if (record == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No face data");
            ok = false;
            break;
        }
        // This has to come before the circuits are walked, as the boundary mark is written into
        // the edge records.
        if (record->piece == 0) attach_edge_and_vertex_data(f, nullptr, false);
    }
    for (SHELL_s* shell : shells_of(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(LOP_as_node(shell), 1))
            for (HALFEDGE_SET_s* circuit : LOP_he_sets_of_class(set, 8))
                for (HALFEDGE_s* h : halfedges_of(circuit)) {
                    LOP_sx_edge_data* c = LOP_sx_edge_data_of(h->edge);
                    if (c == nullptr) {
                        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Edge has no edata");
                        ok = false;
                        continue;
                    }
                    c->boundary = 1;
                }
    delete_sets_of_shells(body);
    delete_whole_shells(doomed, faces, body);
    if (!ok) return false;

    // The whole list is analysed before any edge is classified, because analyse_edges asks whether
    // the face across is enclosed.
    for (FACE_s* f : doomed) {
        LOP_sx_face_data* record = LOP_sx_face_data_of(f);
        if (record != nullptr && record->piece == 0) analyse_face(f, record);
    }
    for (FACE_s* f : doomed) {
        LOP_sx_face_data* record = LOP_sx_face_data_of(f);
        if (record == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No face data");
            return false;
        }
        if (record->piece == 0 && !analyse_edges(f, record, rd)) return false;
    }

    // Deletion passes, simplest faces first.
    std::vector<int> tags;
    // Deleting one face can take others with it, and a pointer does not show that. The tags run
    // parallel to doomed, so whatever is erased from one must be erased from the other.
    for (FACE_s* f : doomed) tags.push_back(DS_tag_of_node(f));
    // Pieces go first, then enclosed faces with one loop, other enclosed faces, other faces with
    // one loop, and the rest. An enclosed face with two loops thus waits for pass 2. The last pass
    // takes whatever is left, so no live face is passed over.
    const auto qualifies = [](int pass, const LOP_sx_face_data* r) {
        switch (pass) {
        case 0: return r->piece != 0;
        case 1: return r->enclosed != 0 && r->n_loops == 1;
        case 2: return r->enclosed != 0;
        case 3: return r->n_loops == 1;
        default: return true;
        }
    };
    for (int pass = 0; pass < 5; ++pass)
        for (std::size_t i = 0; i < doomed.size();) {
            FACE_s* f = doomed[i];
            // A face that went with another one's deletion needs nothing.
            const LOP_sx_face_data* record = LOP_live_face(tags[i]) == f ? LOP_sx_face_data_of(f) : nullptr;
            if (record == nullptr) {
                doomed.erase(doomed.begin() + static_cast<long>(i));
                tags.erase(tags.begin() + static_cast<long>(i));
                continue;
            }
            if (!qualifies(pass, record)) {
                ++i;
                continue;
            }
            // Erased before the deletion, so i already stands at the next face and is not
            // advanced.
            doomed.erase(doomed.begin() + static_cast<long>(i));
            tags.erase(tags.begin() + static_cast<long>(i));
            if (!delete_whole_face(f, faces, rd)) return false;
        }
    // The answer is true just when the check returns 0, even if each single deletion succeeded.
    return TCH_check_part(LOP_as_node(body), true, true) == 0;
}
