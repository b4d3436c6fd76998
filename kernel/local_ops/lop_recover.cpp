// Recovery of failed edges on local copies (file label "LOP_RECOVER"). A
// short edge between two three-edge vertices can be left with nowhere to go
// when the faces round it are replaced: its new curve exists but its end
// points cannot be found. The failure analysis marks such edges (code 5);
// the recovery copies the neighbourhood of each into a body of its own,
// collapses the edge there and splits the merged vertex the other way round
// (killing or joining edges after it where the copy asks for that), and,
// when the copy comes out right, makes the same change to the body and
// carries the trial geometry worked out on the copy across.
//
// Invariants: the local body is deleted on every path, an unwind included;
// an entry stays in the error topology unless its change was made on the
// body; the smooth-edge markers (class 67) and trial records (class 20)
// pass between an entity and its copy only as copies of the records.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/mnd.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_RECOVER";

bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

// The node an error-topology entry stands for on the body: the node of its
// tag, or the node named by that node's class-109 record.
node* entry_node(int tag)
{
    node* n = DS_node_of_tag(tag);
    if (n == nullptr) return nullptr;
    if (const auto* recovery = static_cast<const int*>(DS_find_ephemeral(n, LOP_eph_recovery_tag))) {
        node* m = DS_node_of_tag(*recovery);
        if (m != nullptr) return m;
    }
    return n;
}

bool tag_listed(const replace_data* rd, const void* n)
{
    if (n == nullptr || rd->err_topol == nullptr) return false;
    const int tag = DS_tag_of_node(n);
    const std::vector<int> tags = LOP_tags_of(rd->err_topol);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Whether the edge has trial geometry holding a curve and each end vertex
// has no trial point yet.
bool has_curve_but_no_end_points(EDGE_s* edge)
{
    const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(edge));
    if (r == nullptr || r->geometry == nullptr) return false;
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->vertex == nullptr || h->other == nullptr || h->other->vertex == nullptr) return false;
    for (VERTEX_s* vx : {h->vertex, h->other->vertex}) {
        const LOP_trial_record* p = LOP_get_trial_data(LOP_as_node(vx));
        if (p == nullptr) continue;
        if (p->geometry != nullptr && reinterpret_cast<POINT_s*>(p->geometry)->pvec.x != NULL_DOUBLE) return false;
    }
    return true;
}

// The distinct edges at the vertex of the halfedge.
std::vector<EDGE_s*> edges_at_vertex(VERTEX_s* vx)
{
    std::vector<EDGE_s*> out;
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(vx, false))
        if (h->edge != nullptr && std::find(out.begin(), out.end(), h->edge) == out.end()) out.push_back(h->edge);
    return out;
}

// Whether an edge already in the error topology ends at the vertex.
bool failed_edge_at(const replace_data* rd, VERTEX_s* vx)
{
    for (int tag : LOP_tags_of(rd->err_topol)) {
        node* n = entry_node(tag);
        if (n == nullptr || DS_node_type(n) != EDGE_nt) continue;
        const HALFEDGE_s* h = reinterpret_cast<EDGE_s*>(n)->halfedge;
        if (h != nullptr && (h->vertex == vx || (h->other != nullptr && h->other->vertex == vx))) return true;
    }
    return false;
}

bool marks_failed(replace_data* rd, EDGE_s* edge)
{
    if (is_boundary_edge(edge)) return false;
    if (!has_curve_but_no_end_points(edge)) return false;
    HALFEDGE_s* h = edge->halfedge;
    VERTEX_s* a = h->vertex;
    VERTEX_s* b = h->other->vertex;
    if (a == b || LOP_n_edges_at_he_vertex(h) != 3 || LOP_n_edges_at_he_vertex(h->other) != 3) return false;
    if (failed_edge_at(rd, a) || failed_edge_at(rd, b)) return false;
    for (VERTEX_s* vx : {a, b})
        for (EDGE_s* other : edges_at_vertex(vx))
            if (other != edge && has_curve_but_no_end_points(other)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The neighbourhood and its copy
// ---------------------------------------------------------------------------

struct neighbourhood {
    std::vector<node*> originals;
    std::vector<node*> copies;
    BODY_s* local = nullptr;

    node* copy_of(const void* original) const
    {
        for (std::size_t i = 0; i < originals.size(); ++i)
            if (originals[i] == original) return copies[i];
        return nullptr;
    }
};

// Deletes the local body on every way out.
struct local_body_deleted {
    neighbourhood& hood;
    ~local_body_deleted() noexcept(false)
    {
        if (hood.local != nullptr && DS_validate(LOP_as_node(hood.local), BODY_nt)) MOD_delete_body(hood.local);
        hood.local = nullptr;
    }
};

int collect_face(FACE_s* face, void* data)
{
    auto* faces = static_cast<std::vector<FACE_s*>*>(data);
    if (std::find(faces->begin(), faces->end(), face) == faces->end()) faces->push_back(face);
    return 0;
}

void copy_record(node* from, node* to, int eph_class)
{
    // A trial list is the entity's own working state, not geometry to share.
    if (eph_class == LOP_eph_trial_geometry && LOP_find_trial_list(from) != nullptr) return;
    if (void* record = DS_find_ephemeral(from, eph_class)) {
        DS_free_any_ephemeral(to, eph_class);
        DS_attach_ephemeral(to, DS_copy_node(static_cast<node*>(record), DS_temporary), eph_class);
    }
}

void copy_neighbourhood(neighbourhood& hood, EDGE_s* edge)
{
    std::vector<node*>& list = hood.originals;
    auto add = [&](void* n) {
        if (n != nullptr && std::find(list.begin(), list.end(), n) == list.end()) list.push_back(LOP_as_node(n));
    };
    add(edge);
    std::vector<FACE_s*> faces;
    HALFEDGE_s* h = edge->halfedge;
    if (h != nullptr && h->vertex != nullptr) {
        MOD_for_faces_at_vertex(h->vertex, collect_face, &faces);
        if (h->other != nullptr && h->other->vertex != nullptr)
            MOD_for_faces_at_vertex(h->other->vertex, collect_face, &faces);
    } else {
        for (HALFEDGE_s* g : QTP__edge_ring(edge))
            if (g->loop != nullptr) collect_face(g->loop->face, &faces);
    }
    for (FACE_s* f : faces) add(f);
    for (FACE_s* f : faces)
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* g : QTP__loop_ring(l)) {
                if (g->other == nullptr) {
                    ERR_report(module_name, file_label, "copy_neighbourhood", ERR_mild_internal, 0,
                               "No `other' for $node", LOP_as_node(g));
                    continue;
                }
                add(g->edge);
                add(g->vertex);
            }
    hood.copies.assign(list.size(), nullptr);
    LOP__copy_to_new_body(&hood.local, hood.copies.data(), static_cast<int>(list.size()), list.data());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (hood.copies[i] == nullptr) continue;
        copy_record(list[i], hood.copies[i], LOP_eph_smoothness);
        copy_record(list[i], hood.copies[i], LOP_eph_trial_geometry);
    }
}

void give_point(VERTEX_s* vx, vector at)
{
    if (vx == nullptr || !DS_validate(LOP_as_node(vx), VERTEX_nt)) return;
    if (vx->point != nullptr) MOD_release_geometry(LOP_as_node(vx), true);
    MOD_attach_geometry(LOP_as_node(vx), LOP_as_node(EUL_create_point(at, DS_permanent)), 1);
}

bool same_curve_same_sense(node* a, node* b) { return a != nullptr && b != nullptr && COI_curve_curve(a, b, NULL_DOUBLE) == 0; }

bool edge_has_sp_curve(EDGE_s* edge)
{
    for (HALFEDGE_s* g : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr})
        if (g != nullptr && g->curve != nullptr && DS_node_type(LOP_basis_curve(g->curve)) == SP_CURVE_nt) return true;
    return edge->curve != nullptr && DS_node_type(LOP_basis_curve(edge->curve)) == SP_CURVE_nt;
}

void mend_if_sp(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || !edge_has_sp_curve(edge)) return;
    if (h->vertex == nullptr || h->vertex->point == nullptr || h->other == nullptr || h->other->vertex == nullptr ||
        h->other->vertex->point == nullptr)
        return;
    LIST_s* lists[7] = {};
    MND_outputs out{&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5], &lists[6]};
    LIST_s* entities = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(entities, edge);
    box b{};
    box_of_topol(&b, edge->owner);
    MND_mend_entities(out, entities, b, true);
    LIS_free(entities);
    for (LIST_s* l : lists)
        if (l != nullptr) LIS_free(l);
}

// Joins the edges of two halfedges that meet at a vertex when their curves
// allow it; true when something was done.
bool join_edges_at_vertex(HALFEDGE_s* first, HALFEDGE_s* second)
{
    if (first == nullptr || second == nullptr || first->edge == nullptr || second->edge == nullptr) return false;
    mend_if_sp(first->edge);
    if (second->edge != first->edge) mend_if_sp(second->edge);
    if (first->edge == second->edge) {
        EUL_kill_vertex_make_ring(first->vertex);
        return true;
    }
    node* c1 = first->edge->curve;
    node* c2 = second->edge->curve;
    bool joinable = false;
    if (c1 != nullptr && c2 != nullptr) {
        joinable = same_curve_same_sense(c1, c2);
    } else if (c1 == nullptr && c2 == nullptr && first->other != nullptr && second->other != nullptr) {
        joinable = same_curve_same_sense(first->curve, second->other->curve) &&
                   same_curve_same_sense(second->curve, first->other->curve);
    }
    if (!joinable || first->other == nullptr) return false;
    EUL_join_edges(first->other);
    return true;
}

// The halfedges of a collapse and split about the edge of `h`.
struct flip_parts {
    HALFEDGE_s* e = nullptr;   // partner of h's forward halfedge
    HALFEDGE_s* d = nullptr;   // partner of the forward halfedge of h's partner
    HALFEDGE_s* hb = nullptr;  // h's backward halfedge
    HALFEDGE_s* pb = nullptr;  // the backward halfedge of h's partner
    HALFEDGE_s* n = nullptr;   // the new halfedge of the split
};

flip_parts flip_edge(HALFEDGE_s* h)
{
    flip_parts f;
    HALFEDGE_s* p = h->other;
    f.e = h->forward->other;
    f.d = p->forward->other;
    f.hb = h->backward;
    f.pb = p->backward;
    EUL_collapse_edge(p);
    f.n = EUL_split_vertex(f.e, f.d);
    return f;
}

// Joins at the second vertex, then at the first; 0 to 3 as the first
// values of the results 1 to 4 (5 to 8) count them.
int join_both(const flip_parts& f)
{
    const bool second = join_edges_at_vertex(f.pb, f.d);
    const bool first = join_edges_at_vertex(f.e, f.hb);
    return (second ? 1 : 0) + (first ? 2 : 0);
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Marking failed edges
// ---------------------------------------------------------------------------

bool is_boundary_edge(EDGE_s* edge)
{
    const std::vector<HALFEDGE_s*> ring = QTP__edge_ring(edge);
    if (ring.size() == 2 && ((ring[0]->loop == nullptr) != (ring[1]->loop == nullptr))) return true;
    std::vector<FACE_s*> faces;
    for (HALFEDGE_s* g : ring)
        if (g->loop != nullptr) faces.push_back(g->loop->face);
    if (faces.size() != 2) return false;
    const int with_surface = (faces[0]->surface != nullptr ? 1 : 0) + (faces[1]->surface != nullptr ? 1 : 0);
    if (with_surface == 0)
        ERR_report(module_name, file_label, "is_boundary_edge", ERR_severe, 0, "$=node has no associated surfaces!",
                   LOP_as_node(edge));
    return with_surface == 1;
}

int LOP_he_set_find_failures(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    for (SET_ELEMENT_TAG_s* t : LOP_set_members(set)) {
        rd->edge_pass = 0;
        auto* h = reinterpret_cast<HALFEDGE_s*>(t->node);
        if (h == nullptr || h->edge == nullptr) continue;
        if (first != 0 && h->edge->halfedge != h) continue;
        if (marks_failed(rd, h->edge)) LOP__add_err_topol(rd, LOP_as_node(h->edge), 5);
        if (!going_on(rd)) break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The attempt on the copy
// ---------------------------------------------------------------------------

int process_local_copy(LOP_recovery_copy* out, replace_data* rd, EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return 11;
    VERTEX_s* a = h->vertex;
    VERTEX_s* b = h->other->vertex;
    out->vertex_a = a;
    if (a == nullptr || b == nullptr || a == b) return 11;
    const int na = LOP_n_edges_at_he_vertex(h);
    const int nb = LOP_n_edges_at_he_vertex(h->other);

    if (na == 3 && nb == 3) {
        const HALFEDGE_s* around[4] = {h->forward, h->backward, h->other->forward, h->other->backward};
        for (const HALFEDGE_s* g : around)
            if (g == nullptr || tag_listed(rd, g->edge)) return 11;
        FACE_s* fa1 = face_of(h->forward->other);
        FACE_s* fa4 = face_of(h->other->forward->other);
        if (fa1 == nullptr)
            ERR_report(module_name, file_label, "process_local_copy", ERR_severe, 0, "fa1 was not expected to be null!");
        if (fa4 == nullptr)
            ERR_report(module_name, file_label, "process_local_copy", ERR_severe, 0, "fa4 was not expected to be null!");
        if (fa1->surface == nullptr || fa4->surface == nullptr) return 11;
        const vector at = a->point != nullptr ? a->point->pvec : vector{};
        const flip_parts f = flip_edge(h);
        VERTEX_s* nv = f.n->vertex;
        EDGE_s* ne = f.n->edge;
        out->new_vertex = nv;
        out->new_edge = ne;
        for (void* n : {LOP_as_node(a), LOP_as_node(nv), LOP_as_node(ne), LOP_as_node(fa1), LOP_as_node(fa4)})
            LOP_note_own_tag(n);
        if (a->point != nullptr) give_point(nv, at);

        auto stands = [&](int result) { return tag_listed(rd, a) || tag_listed(rd, nv) ? 11 : result; };
        if (fa1 == fa4 && f.n->loop == f.n->other->loop) {
            EUL_kill_edge_make_loop(f.n);
            out->new_edge = nullptr;
            return stands(1 + join_both(f));
        }
        if (fa1 != fa4 && COI_surface_surface(LOP_as_node(fa1->surface), LOP_as_node(fa4->surface)) == 0) {
            EUL_kill_edge_face(f.n);
            out->new_edge = nullptr;
            return stands(5 + join_both(f));
        }
        LOP_attach_zero_marker(a);
        LOP_attach_zero_marker(nv);
        DS_free_any_ephemeral(ne, LOP_eph_smoothness);
        LOP_attach_zero_marker(ne);
        LOP__modify_edge(rd, f.n, true);
        for (void* n : {LOP_as_node(ne), LOP_as_node(a), LOP_as_node(nv)})
            if (tag_listed(rd, n) || DS_find_ephemeral(n, LOP_eph_trial_geometry) == nullptr) return 11;
        return 0;
    }

    if ((na == 2 && nb == 3) || (na == 3 && nb == 2)) {
        // The neighbour at the two-edge vertex survives the join.
        HALFEDGE_s* neighbour = na == 2 ? h->forward : h->backward;
        out->joined_edge = neighbour->edge;
        EUL_join_edges(na == 2 ? h->other : h);
        LOP__modify_edge(rd, neighbour, true);
        if (neighbour->other != nullptr) LOP__modify_edge(rd, neighbour->other, true);
        if (tag_listed(rd, neighbour->edge)) return 11;
        return na == 2 ? 9 : 10;
    }
    return 11;
}

// ---------------------------------------------------------------------------
// Making the copy's change on the body
// ---------------------------------------------------------------------------

namespace {

// Drops the node's trial record (and its marker with `marker`) and takes a
// copy of the copy entity's record, when that has one.
void trial_from_copy(void* target, const void* copy, bool drop_marker)
{
    if (target == nullptr || !DS_validate(target, 1001)) return;
    DS_free_any_ephemeral(target, LOP_eph_trial_geometry);
    if (drop_marker) DS_free_any_ephemeral(target, LOP_eph_smoothness);
    if (copy != nullptr && DS_validate(copy, 1001)) copy_record(LOP_as_node(copy), LOP_as_node(target), LOP_eph_trial_geometry);
}

void add_face_tag(LIST_s* list, const FACE_s* face)
{
    if (face == nullptr) return;
    const int tag = DS_tag_of_node(face);
    LIS_add_unique(list, &tag);
}

void apply_result(int result, EDGE_s* edge, const LOP_recovery_copy& copy, const neighbourhood& hood, LIST_s* to_add,
                  LIST_s* to_drop)
{
    HALFEDGE_s* h = edge->halfedge;
    HALFEDGE_s* p = h->other;
    VERTEX_s* hv = h->vertex;
    node* hv_copy = hood.copy_of(hv);

    if (result == 9 || result == 10) {
        HALFEDGE_s* neighbour = result == 9 ? h->forward : h->backward;
        EUL_join_edges(result == 9 ? p : h);
        EDGE_s* joined = neighbour->edge;
        const EDGE_s* joined_copy = copy.joined_edge;
        HALFEDGE_s* ends[2] = {neighbour, neighbour->other};
        for (HALFEDGE_s* g : ends) {
            if (g == nullptr || g->vertex == nullptr) continue;
            node* vx_copy = hood.copy_of(g->vertex);
            const bool copy_has_trial = vx_copy != nullptr && DS_find_ephemeral(vx_copy, LOP_eph_trial_geometry);
            trial_from_copy(g->vertex, vx_copy, copy_has_trial);
        }
        trial_from_copy(joined, joined_copy, true);
        return;
    }

    const vector at = hv->point != nullptr ? hv->point->pvec : vector{};
    const flip_parts f = flip_edge(h);
    VERTEX_s* nv = f.n->vertex;
    EDGE_s* ne = f.n->edge;
    if (result == 0 || result == 1 || result == 8) {
        add_face_tag(to_add, face_of(f.n));
        add_face_tag(to_add, face_of(f.n->other));
    }
    if (result == 8) add_face_tag(to_drop, face_of(f.d));
    const bool point_at_hv = result != 4 && result != 8;
    if (point_at_hv && hv->point != nullptr) give_point(nv, at);

    if (result >= 1 && result <= 4) EUL_kill_edge_make_loop(f.n);
    if (result >= 5 && result <= 8) EUL_kill_edge_face(f.n);
    const int joints = result == 0 ? 0 : (result - 1) % 4;  // 1: second, 2: first, 3: both
    if (joints & 1) join_edges_at_vertex(f.pb, f.d);
    if (joints & 2) join_edges_at_vertex(f.e, f.hb);

    switch (result) {
    case 0:
        trial_from_copy(nv, copy.new_vertex, false);
        trial_from_copy(hv, hv_copy, true);
        trial_from_copy(ne, copy.new_edge, true);
        break;
    case 1:
    case 5:
        trial_from_copy(nv, copy.new_vertex, false);
        trial_from_copy(hv, hv_copy, true);
        break;
    case 2:
    case 3:
    case 6: trial_from_copy(hv, hv_copy, true); break;
    case 7: trial_from_copy(nv, copy.new_vertex, true); break;
    default: break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The recovery loop
// ---------------------------------------------------------------------------

void edge_mod_rec(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd)
{
    bool sets_deleted = false;
    int i = 1;
    while (rd->err_topol != nullptr && i <= LIS_length(rd->err_topol)) {
        int tag = 0;
        LIS_get_entries(&tag, rd->err_topol, i, 1);
        node* n = entry_node(tag);
        if (n == nullptr || DS_node_type(n) != EDGE_nt) {
            ++i;
            continue;
        }
        auto* edge = reinterpret_cast<EDGE_s*>(n);
        neighbourhood hood;
        local_body_deleted deleted{hood};
        copy_neighbourhood(hood, edge);

        // The kind's parameters share a union: the whole record is copied,
        // then what the copy does not take is cleared.
        replace_data local = *rd;
        local.edge_pass = 0;
        local.sort_regions = 0;
        local.first_split_halfedge = nullptr;
        local.err_topol = LIS_create(LIS_tag_type, LIS_permanent);
        struct local_list_freed {
            replace_data& rd;
            ~local_list_freed()
            {
                if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
                rd.err_topol = nullptr;
            }
        } local_freed{local};
        for (int t : LOP_tags_of(rd->err_topol))
            if (node* c = hood.copy_of(entry_node(t))) LIS_append_integer(local.err_topol, DS_tag_of_node(c));

        LOP_recovery_copy copy{};
        auto* edge_copy = reinterpret_cast<EDGE_s*>(hood.copy_of(edge));
        const int result = edge_copy != nullptr ? process_local_copy(&copy, &local, edge_copy) : 11;
        if (result > 11)
            ERR_report(module_name, file_label, "edge_mod_rec", ERR_severe, 0, "Unknown result type $d", result);
        if (result != 11) {
            LIS_delete_entries(rd->err_topol, i, 1);
            if (!sets_deleted) {
                for (SHELL_s* sh : LOP_shells_to_walk(body)) LOP_delete_fa_sets(LOP_as_node(sh));
                sets_deleted = true;
            }
            apply_result(result, edge, copy, hood, to_add, to_drop);
        } else {
            ++i;
        }
    }
    if (LIS_length(rd->err_topol) > 0) {
        rd->state = 5;
    } else {
        if (rd->err_topol != nullptr) LIS_free(rd->err_topol);
        rd->err_topol = nullptr;
        rd->state = 0;
    }
}

void LOP_recover_replace(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd)
{
    if (rd->state != 5) return;
    rd->state = 0;
    edge_mod_rec(to_add, to_drop, body, rd);
}
