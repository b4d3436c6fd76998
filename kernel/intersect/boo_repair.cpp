// Imprint repair: the edge-pair list the repairs keep, faces forgotten by
// the face lists, and merging the tolerance balls of two vertices that a
// repair makes one.
//
// Invariants:
// - A pair starts at an odd (1-based) position and is removed as its two
//   entries; forgetting an edge nulls its entries so that positions stay.
// - Merging balls always gives V a new permanent point and sets its
//   tolerance, even when nothing moved, so that the edges at V are trimmed
//   to the new ball.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BOO";
constexpr const char* file_label = "BOO_FIX_IMPRINT";
// The code every boolean report carries.
constexpr int boolean_code = 120;

// No chain of a real model or imprint is this long.
constexpr long chain_limit = 10000000;

node* N(void* p) { return static_cast<node*>(p); }

void remove_all(LIST_s* list, const void* entry)
{
    if (list == nullptr) return;
    for (int i = LIS_length(list); i >= 1; --i)
        if (LIS_pointer_at(list, i) == entry) LIS_delete_entries(list, i, 1);
}

}  // namespace

EDGE_s* BOO__paired_edge(int* position, LIST_s* pairs, const EDGE_s* edge)
{
    if (position != nullptr) *position = 0;
    if (edge == nullptr) return nullptr;
    const int n = LIS_length(pairs);
    for (int i = 1; i + 1 <= n; i += 2) {
        node* a = LIS_pointer_at(pairs, i);
        node* b = LIS_pointer_at(pairs, i + 1);
        if (a != N(const_cast<EDGE_s*>(edge)) && b != N(const_cast<EDGE_s*>(edge))) continue;
        if (position != nullptr) *position = i;
        return reinterpret_cast<EDGE_s*>(a == N(const_cast<EDGE_s*>(edge)) ? b : a);
    }
    return nullptr;
}

void BOO__remove_pair(LIST_s* pairs, int position)
{
    if (pairs == nullptr || position < 1 || position % 2 == 0 || position + 1 > LIS_length(pairs)) return;
    LIS_delete_entries(pairs, position, 2);
}

void BOO__forget_edge_in_pairs(LIST_s* pairs, EDGE_s* edge)
{
    if (edge == nullptr) return;
    const int n = LIS_length(pairs);
    for (int i = 1; i <= n; ++i) {
        if (LIS_pointer_at(pairs, i) != N(edge)) continue;
        const node* none = nullptr;
        LIS_insert_entries(pairs, &none, i, 1, LIS_overwrite_mode);
    }
}

void BOO__forget_face(LIST_s* first, LIST_s* second, FACE_s* face)
{
    if (face == nullptr) return;
    remove_all(first, face);
    remove_all(second, face);
}

int BOO__merge_vertex_balls(VERTEX_s* v, VERTEX_s* w)
{
    if (v == nullptr || w == nullptr) return 0;
    const double rv = IMP__vertex_tol(v), rw = IMP__vertex_tol(w);
    vector centre{};
    double radius = std::max(rv, rw);
    if (v->point == nullptr && w->point == nullptr) return 0;
    if (v->point == nullptr) centre = w->point->pvec;
    else if (w->point == nullptr) centre = v->point->pvec;
    else IMP__enclosing_ball(&centre, &radius, v->point->pvec, w->point->pvec, rv, rw);
    if (v->point != nullptr) MOD_release_geometry(N(v), true);
    MOD_attach_geometry(N(v), N(EUL_create_point(centre, DS_permanent)), 1);
    return MOD_set_vertex_tol(v, radius);
}

void BOO__move_vertex_ecvecs(HALFEDGE_s* h, HALFEDGE_s* k)
{
    if (h == nullptr || k == nullptr || h->vertex == nullptr || k->vertex == nullptr) return;
    VERTEX_s* p = h->vertex;
    VERTEX_s* q = k->vertex;
    IFA_e* chain = IMP__vertex_ecvecs(p);
    if (chain == nullptr) return;
    long steps = 0;
    for (IFA_e* e = chain; e != nullptr; e = e->next_at_vertex) {
        // The chain is the imprint's own; one longer than this is corrupt.
        if (++steps > chain_limit) break;
        IFA_i* interval = e->interval;
        if (interval != nullptr) {
            if (interval->type == IFA_point && interval->result == N(p)) {
                interval->result = N(q);
            } else if (h->edge != nullptr && interval->result == N(h->edge)) {
                interval->type = IFA_point;
                interval->result = N(q);
                interval->result_sense = '?';
            }
        }
        if (e->vertex == p) e->vertex = q;
    }
    if (p == q) return;
    IMP_chain_ecvecs_at_vertex(q, chain);
    // Q held every member already: P lets go of its head all the same.
    if (IMP__vertex_ecvecs(p) == chain) DS_detach_ephemeral(chain);
}

void BOO__transfer_outer_loops(FACE_s* new_face, FACE_s* face, HALFEDGE_s* halfedge)
{
    if (new_face == nullptr || face == nullptr || halfedge == nullptr || halfedge->loop == nullptr) return;
    LOOP_s* kept = halfedge->loop;
    if (face->loop == nullptr || face->loop->next == nullptr) return;
    std::vector<LOOP_s*> others;
    long steps = 0;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        if (++steps > chain_limit) break;
        if (l != kept) others.push_back(l);
    }
    const int n = static_cast<int>(others.size());
    if (n == 0) return;
    std::vector<svec> points(n);
    std::vector<int> results(n, 0);
    std::vector<node*> topology(n, nullptr);
    std::vector<bool> have(n, false);
    for (int i = 0; i < n; ++i) have[i] = QTP_loop_test_svec(&points[i], others[i]) != nullptr;
    for (int i = 0; i < n; ++i) {
        if (!have[i]) continue;
        QTP_svecs_in_loop(&results[i], &topology[i], &points[i], 1, kept, nullptr);
        if (results[i] == 2) EUL_transfer_loop(others[i], new_face);
    }
}

void append_edge_and_paired(LIST_s* out, LIST_s* pairs, LIST_s* redundant, EDGE_s* edge, VERTEX_s* vertex)
{
    if (out == nullptr || edge == nullptr) return;
    if (LIS_holds_pointer(out, edge) || LIS_holds_pointer(redundant, edge)) return;
    int position = 0;
    EDGE_s* paired = BOO__paired_edge(&position, pairs, edge);
    if (paired == nullptr) {
        long steps = 0;
        for (IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && paired == nullptr; e = e->next_at_vertex) {
            if (++steps > chain_limit) break;
            const IFA_i* interval = e->interval;
            if (interval == nullptr || interval->type == IFA_point || interval->result != N(edge)) continue;
            const IFA_i* partner = IMP__partner(interval);
            if (partner != nullptr && partner->result != nullptr && DS_node_type(partner->result) == EDGE_nt)
                paired = reinterpret_cast<EDGE_s*>(partner->result);
        }
    }
    ERR_report(module_name, file_label, "append_edge_and_paired", ERR_warning, boolean_code,
               "Eliminating redundant edge has resulted in $=node at $=node degenerating", N(edge), N(vertex));
    LIS_append_pointer(out, edge);
    if (paired != nullptr && paired != edge && !LIS_holds_pointer(out, paired) && !LIS_holds_pointer(redundant, paired))
        LIS_append_pointer(out, paired);
    if (position != 0) BOO__remove_pair(pairs, position);
}
