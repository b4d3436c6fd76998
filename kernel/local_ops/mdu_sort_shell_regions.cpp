// MDU_SORT_SHELL_REGIONS: regroups a body's shells into regions after a
// local operation has cut, emptied or added shells.
//
// While the sort runs each shell of the body carries a sorting record
// (ephemeral class 19, in the sort's own temporary frame) with its state:
//   5 not yet classified -> 6 single (no other shell shares a face with it)
//                        -> 3 outer (the record lists the other shells of
//                             its cluster)
//                        -> 2 inner (the record lists its outer shell).
// A cluster is the set of shells reachable through the two sides of faces.
// The records are gone when the call returns, an unwind included; nothing
// but the topology survives.
#include "kernel/local_ops/mdu.h"

#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "MDU";
constexpr const char* file_label = "MDU_SORT_SHELL_REGIONS";
// Bound of the walks round rings and along chains.
constexpr int walk_limit = 1000000;

constexpr int state_inner = 2;
constexpr int state_outer = 3;
constexpr int state_unclassified = 5;
constexpr int state_single = 6;

struct sorting_record {
    int state;
    LIST_s* list;
};

node* as_node(void* p) { return static_cast<node*>(p); }

sorting_record* record_of(SHELL_s* shell)
{
    return static_cast<sorting_record*>(DS_find_ephemeral(shell, MDU_sorting_eph_class));
}

int state_of(SHELL_s* shell)
{
    const sorting_record* r = record_of(shell);
    return r == nullptr ? state_unclassified : r->state;
}

std::vector<REGION_s*> regions_of(BODY_s* body)
{
    std::vector<REGION_s*> out;
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr && n < walk_limit; r = r->next, ++n) out.push_back(r);
    return out;
}

std::vector<SHELL_s*> shells_of(REGION_s* region)
{
    std::vector<SHELL_s*> out;
    int n = 0;
    for (SHELL_s* s = region->shell; s != nullptr && n < walk_limit; s = s->next, ++n) out.push_back(s);
    return out;
}

std::vector<SHELL_s*> shells_of(BODY_s* body)
{
    std::vector<SHELL_s*> out;
    for (REGION_s* r : regions_of(body))
        for (SHELL_s* s : shells_of(r)) out.push_back(s);
    return out;
}

std::vector<FACE_s*> faces_of(SHELL_s* shell)
{
    std::vector<FACE_s*> out;
    int n = 0;
    for (FACE_s* f = shell->face; f != nullptr && n < walk_limit; f = f->next, ++n) out.push_back(f);
    return out;
}

std::vector<FACE_s*> front_faces_of(SHELL_s* shell)
{
    std::vector<FACE_s*> out;
    int n = 0;
    for (FACE_s* f = shell->front_face; f != nullptr && n < walk_limit; f = f->next_front, ++n) out.push_back(f);
    return out;
}

std::vector<EDGE_s*> wire_edges_of(SHELL_s* shell)
{
    std::vector<EDGE_s*> out;
    int n = 0;
    for (EDGE_s* e = shell->edge; e != nullptr && n < walk_limit; e = e->next, ++n) out.push_back(e);
    return out;
}

std::vector<HALFEDGE_s*> halfedges_of(const EDGE_s* edge) { return EUL__ring_of(edge); }

std::vector<HALFEDGE_s*> halfedges_at(VERTEX_s* vertex)
{
    return EUL__vertex_chain(vertex, file_label, "MDU_sort_shell_regions");
}

std::vector<VERTEX_s*> vertices_of(const EDGE_s* edge)
{
    std::vector<VERTEX_s*> out;
    for (HALFEDGE_s* h : halfedges_of(edge))
        if (h->vertex != nullptr && std::find(out.begin(), out.end(), h->vertex) == out.end()) out.push_back(h->vertex);
    return out;
}

// Whether only wire edges meet at the vertex.
bool only_wire_edges_at(VERTEX_s* vertex)
{
    for (HALFEDGE_s* h : halfedges_at(vertex)) {
        if (h->loop != nullptr) return false;
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* g : halfedges_of(h->edge))
            if (g->loop != nullptr) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Separating the pieces of a shell
// ---------------------------------------------------------------------------

// The wire edges of the shell joined to `start` through vertices where only
// wire edges meet; marks them with the bit.
std::vector<EDGE_s*> wire_group(EDGE_s* start, SHELL_s* shell, int bit)
{
    const std::vector<EDGE_s*> wires = wire_edges_of(shell);
    std::vector<EDGE_s*> group{start};
    DS_traverse_set(as_node(start), bit);
    for (std::size_t i = 0; i < group.size() && i < walk_limit; ++i) {
        for (VERTEX_s* v : vertices_of(group[i])) {
            if (!only_wire_edges_at(v)) continue;
            for (HALFEDGE_s* h : halfedges_at(v)) {
                EDGE_s* e = h->edge;
                if (e == nullptr || DS_traverse_is_set(as_node(e), bit) ||
                    std::find(wires.begin(), wires.end(), e) == wires.end())
                    continue;
                DS_traverse_set(as_node(e), bit);
                group.push_back(e);
            }
        }
    }
    return group;
}

// Moves each group of the shell's wire edges into a shell of its own, but
// the last of a shell without faces.
void separate_wire_groups(SHELL_s* shell)
{
    DS_traverse_scope marks;
    std::vector<EDGE_s*> marked;
    for (int n = 0; n < walk_limit; ++n) {
        EDGE_s* start = nullptr;
        for (EDGE_s* e : wire_edges_of(shell))
            if (!DS_traverse_is_set(as_node(e), marks.bit())) {
                start = e;
                break;
            }
        if (start == nullptr) break;
        std::vector<EDGE_s*> group = wire_group(start, shell, marks.bit());
        marked.insert(marked.end(), group.begin(), group.end());
        const bool rest_of_shell = group.size() == wire_edges_of(shell).size();
        if (rest_of_shell && shell->face == nullptr && shell->front_face == nullptr) break;
        EUL_g_move_to_new_shell(0, nullptr, static_cast<int>(group.size()), group.data());
    }
    for (EDGE_s* e : marked) DS_traverse_unset(as_node(e), marks.bit());
    marks.end();
}

// ---------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------

// The shells reachable from the shell through the two sides of faces, the
// shell first.
std::vector<SHELL_s*> cluster_of(SHELL_s* shell)
{
    std::vector<SHELL_s*> cluster{shell};
    for (std::size_t i = 0; i < cluster.size() && i < walk_limit; ++i) {
        std::vector<SHELL_s*> reached;
        for (FACE_s* f : front_faces_of(cluster[i])) reached.push_back(f->shell);
        for (FACE_s* f : faces_of(cluster[i])) reached.push_back(f->front_shell);
        for (SHELL_s* s : reached)
            if (s != nullptr && std::find(cluster.begin(), cluster.end(), s) == cluster.end()) cluster.push_back(s);
    }
    return cluster;
}

void set_record(SHELL_s* shell, int state, const std::vector<SHELL_s*>& list)
{
    sorting_record* r = record_of(shell);
    if (r->list != nullptr) LIS_free(r->list);
    r->state = state;
    r->list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (SHELL_s* s : list) LIS_append_pointer(r->list, s);
}

std::vector<SHELL_s*> list_of(SHELL_s* shell)
{
    std::vector<SHELL_s*> out;
    const sorting_record* r = record_of(shell);
    if (r == nullptr || r->list == nullptr) return out;
    for (int i = 1; i <= LIS_length(r->list); ++i) out.push_back(reinterpret_cast<SHELL_s*>(LIS_pointer_at(r->list, i)));
    return out;
}

void classify(BODY_s* body)
{
    for (SHELL_s* s : shells_of(body)) {
        sorting_record* r = record_of(s);
        if (r == nullptr) {
            r = static_cast<sorting_record*>(DS_alloc(static_cast<int>(sizeof(sorting_record)), 2, nullptr));
            r->state = state_unclassified;
            r->list = nullptr;
            DS_attach_ephemeral(s, r, MDU_sorting_eph_class);
        } else if (r->list != nullptr) {
            LIS_free(r->list);
            r->list = nullptr;
        }
    }
    for (SHELL_s* s : shells_of(body)) {
        if (state_of(s) != state_unclassified) continue;
        const std::vector<SHELL_s*> cluster = cluster_of(s);
        if (cluster.size() == 1) {
            record_of(s)->state = state_single;
            continue;
        }
        SHELL_s* outer = nullptr;
        SHELL_s* last = nullptr;
        for (SHELL_s* c : cluster) {
            if (state_of(c) != state_unclassified) continue;
            last = c;
            if (EUL_shell_sign(c) == 3) {
                outer = c;
                break;
            }
        }
        if (outer == nullptr) outer = last;
        if (outer == nullptr) continue;
        std::vector<SHELL_s*> others;
        for (SHELL_s* c : cluster)
            if (c != outer) others.push_back(c);
        set_record(outer, state_outer, others);
        for (SHELL_s* c : others) set_record(c, state_inner, {outer});
    }
}

// An inner shell of the outer shell's cluster that lies in the region,
// searched through the outer shells of the other regions reached.
SHELL_s* inner_shell_in(const std::vector<SHELL_s*>& list, REGION_s* region, int bit, std::vector<SHELL_s*>& visited)
{
    for (SHELL_s* s : list) {
        if (s->region == region) return s;
        for (SHELL_s* other : shells_of(s->region)) {
            if (other == s || DS_traverse_is_set(as_node(other), bit)) continue;
            DS_traverse_set(as_node(other), bit);
            visited.push_back(other);
            if (state_of(other) != state_outer) continue;
            if (SHELL_s* found = inner_shell_in(list_of(other), region, bit, visited)) return found;
        }
    }
    return nullptr;
}

SHELL_s* find_inner_shell(SHELL_s* outer, REGION_s* region)
{
    DS_traverse_scope marks;
    std::vector<SHELL_s*> visited;
    SHELL_s* found = inner_shell_in(list_of(outer), region, marks.bit(), visited);
    for (SHELL_s* s : visited) DS_traverse_unset(as_node(s), marks.bit());
    marks.end();
    return found;
}

// Gives the shell a new region at the front of the body's chain, with the
// shells of its old region that lie inside it.
REGION_s* new_region_for(SHELL_s* r)
{
    REGION_s* old_region = r->region;
    const std::vector<SHELL_s*> r_list = list_of(r);
    SHELL_s* r_outer = state_of(r) == state_inner && !r_list.empty() ? r_list.front() : nullptr;
    REGION_s* created = EUL_move_shell_to_new_region(r);
    for (SHELL_s* b : shells_of(old_region)) {
        if (b == r_outer || state_of(b) == state_inner) continue;
        const vector p = EUL_any_point_of_shell(b);
        node* entity = nullptr;
        if (QTP_point_in_shell(&entity, p, r, 2, true) != 1) continue;
        const std::vector<SHELL_s*> b_list = list_of(b);
        EUL_move_shell_to_region(b, created);
        for (SHELL_s* c : b_list)
            if (c->region == old_region) EUL_move_shell_to_region(c, created);
    }
    return created;
}

// Puts the body's external region (the one region whose shells are all
// outer or single) first.
void set_first_region(BODY_s* body)
{
    std::vector<REGION_s*> candidates;
    for (REGION_s* region : regions_of(body)) {
        bool outside = true;
        for (SHELL_s* s : shells_of(region)) {
            const int state = state_of(s);
            if (state != state_outer && state != state_single) outside = false;
        }
        if (outside) candidates.push_back(region);
    }
    if (body->region == nullptr || candidates.size() != 1) {
        ERR_report(module_name, file_label, "set_first_region", ERR_severe, 0,
                   "failed to set external region, $d candidates",
                   body->region == nullptr ? 0 : static_cast<int>(candidates.size()));
        return;
    }
    if (candidates.front() != body->region) EUL_set_first_region(candidates.front());
}

// Merges the shells of the region that share a vertex.
void merge_touching_shells(REGION_s* region)
{
    std::vector<std::pair<VERTEX_s*, SHELL_s*>> seen;
    std::vector<std::pair<SHELL_s*, SHELL_s*>> merged;  // (gone, kept)
    const auto standing_for = [&](SHELL_s* s) {
        for (int n = 0; n < walk_limit; ++n) {
            const auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == s; });
            if (it == merged.end()) break;
            s = it->second;
        }
        return s;
    };
    for (SHELL_s* shell : shells_of(region)) {
        std::vector<VERTEX_s*> vertices;
        const auto add = [&](VERTEX_s* v) {
            if (v != nullptr && std::find(vertices.begin(), vertices.end(), v) == vertices.end()) vertices.push_back(v);
        };
        for (const std::vector<FACE_s*>& faces : {faces_of(shell), front_faces_of(shell)})
            for (FACE_s* f : faces)
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
                    for (HALFEDGE_s* h : EUL__fins_of_loop(l)) add(h->vertex);
        for (EDGE_s* e : wire_edges_of(shell))
            for (VERTEX_s* v : vertices_of(e)) add(v);
        for (VERTEX_s* v : vertices) seen.emplace_back(v, shell);
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (seen[j].first != seen[i].first) continue;
            SHELL_s* kept = standing_for(seen[j].second);
            SHELL_s* gone = standing_for(seen[i].second);
            if (kept == gone) continue;
            EUL_merge_shells(kept, gone);
            merged.emplace_back(gone, kept);
        }
}

// A split puts its new shell at the head of the region's chain; the body's
// first shell goes back there (the external region is set first later).
void keep_first_shell_at_head(BODY_s* body)
{
    SHELL_s* first = body->shell;
    if (first == nullptr || first->region == nullptr || first->region->shell == first) return;
    EUL_move_shell_to_region(first, first->region);
    EUL_make_shell_first(first);
}

// Frees the sorting records of the body's shells before the frame that
// holds them is cleared, on every way out.
class sorting_records_scope {
public:
    explicit sorting_records_scope(BODY_s* body) : body_(body) {}
    ~sorting_records_scope()
    {
        for (SHELL_s* s : shells_of(body_)) DS_free_any_ephemeral(s, MDU_sorting_eph_class);
    }
    sorting_records_scope(const sorting_records_scope&) = delete;
    sorting_records_scope& operator=(const sorting_records_scope&) = delete;

private:
    BODY_s* body_;
};

}  // namespace

void MDU_sort_shell_regions(SHELL_s* const* shells, int n_shells)
{
    if (shells == nullptr || n_shells <= 0 || shells[0] == nullptr || shells[0]->region == nullptr) return;
    BODY_s* body = shells[0]->region->body;
    if (body == nullptr) return;
    const DS_temp_scope frame;
    const sorting_records_scope records(body);
    std::vector<REGION_s*> regions;
    for (int i = 0; i < n_shells; ++i)
        if (shells[i] != nullptr && std::find(regions.begin(), regions.end(), shells[i]->region) == regions.end())
            regions.push_back(shells[i]->region);
    for (int i = 0; i < n_shells; ++i)
        if (shells[i] != nullptr && shells[i]->edge != nullptr) separate_wire_groups(shells[i]);
    for (int i = 0; i < n_shells; ++i)
        if (shells[i] != nullptr && (shells[i]->face != nullptr || shells[i]->front_face != nullptr))
            EUL_g_fragment_shell_faces(shells[i]);
    keep_first_shell_at_head(body);
    classify(body);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        REGION_s* region = regions[i];
        if (shells_of(region).size() < 2) continue;
        for (SHELL_s* s : shells_of(region)) {
            if (state_of(s) != state_outer) continue;
            for (int n = 0; n < walk_limit && s->region == region; ++n) {
                SHELL_s* inner = find_inner_shell(s, region);
                if (inner == nullptr) break;
                regions.push_back(new_region_for(inner));
            }
        }
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::vector<SHELL_s*> in_region = shells_of(regions[i]);
        std::vector<SHELL_s*> inner;
        for (SHELL_s* s : in_region)
            if (state_of(s) == state_inner) inner.push_back(s);
        if (in_region.size() < 2 || inner.size() < 2) continue;
        for (std::size_t k = 1; k < inner.size(); ++k) regions.push_back(new_region_for(inner[k]));
    }
    set_first_region(body);
    for (REGION_s* region : regions) merge_touching_shells(region);
}
