// QTP_CHECK_SHELL: the shell contacts of a general body. A shell splits into
// face components (faces reachable from one another across edges, on the
// shell's side of each face); whatever else of the shell meets a component
// at one of its vertices (a wire edge, an edge of other faces, a face hung
// by a vertex loop) must lie inside that component.
//
// Two traversal marks: A flags the faces and edges of the current component
// and the vertices visited from it; B flags what was examined from those
// vertices and what was flooded from it. Both are claimed for one scope,
// cleared from the shell and released on every way out, an unwind included.
//
// The walks round loops, halfedge rings and vertex chains go round them
// whole. Only a chain that has not closed after `ring_cap` steps stops one:
// the chain is broken, the check stops there and answers 0 with the entity
// whose chain it is listed and reported, and the marks are cleared as ever
// (the clearing walks go round the shell's faces' loops at least as far as
// a marking walk; on a body whose faces and shell do not name each other a
// mark may be left, as before).
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"

#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_SHELL";

// Guard of the walks round loops, halfedge rings and vertex chains against
// a chain that never closes; far above any sound size.
constexpr int ring_cap = 1 << 24;

node* as_node(void* p) { return static_cast<node*>(p); }

// The first entity (loop, edge or vertex) whose chain of halfedges a walk
// found not to close within the guard, or null.
struct broken_chain {
    node* at = nullptr;
    void note(void* owner)
    {
        if (at == nullptr) at = as_node(owner);
    }
    bool found() const { return at != nullptr; }
};

bool marked(void* n, int mark) { return DS_traverse_is_set(as_node(n), mark); }


FACE_s* face_of(HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// The halfedge before `h` in its edge's ring, halfedges in no loop passed
// over; a ring that does not come back to `h` is noted and gives `h`.
HALFEDGE_s* preceding_in_ring(HALFEDGE_s* h, broken_chain& broken)
{
    HALFEDGE_s* before = nullptr;
    HALFEDGE_s* k = h->other;
    int n = 0;
    for (; k != nullptr && k != h && n < ring_cap; ++n, k = k->other)
        if (k->loop != nullptr) before = k;
    if (n == ring_cap) {
        broken.note(h->edge);
        return h;
    }
    return before != nullptr ? before : h;
}

// One step of the flood: the faces across the edges of `face`, on each of
// its sides that belongs to `shell`, marked and put on the work list.
void add_face_neighbours(std::vector<FACE_s*>& work_list, FACE_s* face, SHELL_s* shell, int mark,
                         broken_chain& broken)
{
    for (LOOP_s* l = face->loop; l != nullptr && !broken.found(); l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        for (int n = 0; h != nullptr && !broken.found(); ++n) {
            if (n == ring_cap) {
                broken.note(l);
                break;
            }
            if (h->edge != nullptr) {
                DS_traverse_set(as_node(h->edge), mark);
                for (int side = 0; side < 2; ++side) {  // the back side first
                    const bool back = side == 0;
                    if ((back ? face->shell : face->front_shell) != shell) continue;
                    HALFEDGE_s* across;
                    if ((h->sense == '+') == back) {
                        across = preceding_in_ring(h, broken);
                    } else {
                        across = h->other;
                        if (across != nullptr && across->loop == nullptr) across = across->other;
                    }
                    FACE_s* const next = face_of(across);
                    if (next != nullptr && !marked(next, mark)) {
                        DS_traverse_set(as_node(next), mark);
                        work_list.push_back(next);
                    }
                }
            }
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
}

// Marks `face` and every face reachable from it across edges on the
// shell's side; stops at a broken chain.
void mark_face_component(FACE_s* face, SHELL_s* shell, int mark, broken_chain& broken)
{
    std::vector<FACE_s*> work_list;
    DS_traverse_set(as_node(face), mark);
    add_face_neighbours(work_list, face, shell, mark, broken);
    while (!work_list.empty() && !broken.found()) {
        FACE_s* const next = work_list.back();
        work_list.pop_back();
        add_face_neighbours(work_list, next, shell, mark, broken);
    }
}

// Clears the mark from the shell's faces, the vertices and edges of their
// halfedges, and the shell's wire edges and their vertices. A broken chain
// is followed as far as the guard, as the marking walks follow it.
void unmark_shell(SHELL_s* shell, int mark, broken_chain& broken)
{
    const auto unmark_face = [mark, &broken](FACE_s* f) {
        DS_traverse_unset(as_node(f), mark);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            for (int n = 0; h != nullptr; ++n) {
                if (n == ring_cap) {
                    broken.note(l);
                    break;
                }
                if (h->vertex != nullptr) DS_traverse_unset(as_node(h->vertex), mark);
                if (h->edge != nullptr) DS_traverse_unset(as_node(h->edge), mark);
                h = h->forward;
                if (h == l->halfedge) break;
            }
        }
    };
    for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) unmark_face(f);
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) unmark_face(f);
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) {
        DS_traverse_unset(as_node(e), mark);
        HALFEDGE_s* h = e->halfedge;
        for (int n = 0; h != nullptr; ++n) {
            if (n == ring_cap) {
                broken.note(e);
                break;
            }
            if (h->vertex != nullptr) DS_traverse_unset(as_node(h->vertex), mark);
            h = h->other;
            if (h == e->halfedge) break;
        }
    }
}

// The point against the component marked with A: 1 inside, 2 outside, 3
// on it, 5 no point, other values undecided or failed.
int point_in_component(vector point, bool found, SHELL_s* shell, int mark_a)
{
    if (!found) return 5;
    FACE_s* first = nullptr;
    int kind = 0;
    for (FACE_s* f = shell->front_face; f != nullptr && first == nullptr; f = f->next_front)
        if (marked(f, mark_a)) {
            first = f;
            kind = f->shell == shell ? 2 : 0;
        }
    for (FACE_s* f = shell->face; f != nullptr && first == nullptr; f = f->next)
        if (marked(f, mark_a)) {
            first = f;
            kind = 1;
        }
    if (first == nullptr) return 5;
    DIS_ray_verdict verdict{};
    return DIS_classify_point_by_ray(&verdict, point, first, kind, QTP_next_marked_face, mark_a);
}

// The mid point of the edge against the component.
int edge_in_component(EDGE_s* edge, SHELL_s* shell, int mark_a)
{
    bool sense = true;
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, edge, true);
    cvec mid{};
    bool found = false;
    if (curve.start != nullptr && curve.end != nullptr) {
        cvec s = *curve.start, e = *curve.end;
        found = QCU_mid_cvec(&mid, &s, &e, 0) != 4;
    }
    return point_in_component(mid.pvec, found, shell, mark_a);
}

// An interior point of the face against the component.
int face_in_component(FACE_s* face, SHELL_s* shell, int mark_a)
{
    svec inner{};
    const int found = QTP_interior_point_of_face(&inner, face);
    return point_in_component(inner.pvec, found == 1, shell, mark_a);
}

// Whether the edge belongs to the shell as seen from the vertex: a wire
// edge of the shell, or an edge with a halfedge in a face whose side
// towards that halfedge is the shell. A ring that does not close is noted.
bool examined_from_shell(EDGE_s* edge, SHELL_s* shell, broken_chain& broken)
{
    HALFEDGE_s* const first = edge->halfedge;
    if (first != nullptr && first->loop == nullptr && (first->other == nullptr || first->other->loop == nullptr) &&
        edge->owner == as_node(shell))
        return true;
    HALFEDGE_s* h = first;
    for (int n = 0; h != nullptr; ++n) {
        if (n == ring_cap) {
            broken.note(edge);
            return false;
        }
        if (FACE_s* f = face_of(h)) {
            SHELL_s* const side = h->sense == '+' ? f->front_shell : f->shell;
            if (side == shell) return true;
        }
        h = h->other;
        if (h == first) break;
    }
    return false;
}

template <class... Args>
void report_if(bool report, const char* format, const Args&... args)
{
    if (report) ERR_report(module_name, file_label, "test_point_contact", ERR_mild_internal, 0, format, args...);
}

// What else of the shell meets the component at vertex V must lie inside
// the component: 1 so, 2 not (the entity and the shell appended), 0 a
// containment test failed or a broken chain was met (noted).
int test_point_contact(LIST_s* fault_list, VERTEX_s* vertex, SHELL_s* shell, int mark_a, int mark_b, bool report,
                       broken_chain& broken)
{
    DS_traverse_set(as_node(vertex), mark_a);
    int result = 1;
    const auto walk_on = [&](int n) {
        if (broken.found()) return false;
        if (n < ring_cap) return true;
        broken.note(vertex);
        return false;
    };
    HALFEDGE_s* h = vertex->halfedge;
    for (int n = 0; h != nullptr && result == 1 && walk_on(n); ++n, h = h->next_at_vx) {
        EDGE_s* const e = h->edge;
        if (e == nullptr || marked(e, mark_a) || marked(e, mark_b)) continue;
        if (!examined_from_shell(e, shell, broken)) continue;
        const int where = edge_in_component(e, shell, mark_a);
        if (where == 2 || where == 3) {
            report_if(report, "$=node not inside $=node", as_node(e), as_node(shell));
            QTP__append_fault(fault_list, e);
            QTP__append_fault(fault_list, shell);
            result = 2;
        } else if (where != 1) {
            report_if(report, "Failure in edge containment test");
            result = 0;
        }
        DS_traverse_set(as_node(e), mark_b);
        HALFEDGE_s* k = e->halfedge;
        for (int m = 0; k != nullptr && !broken.found(); ++m) {
            if (m == ring_cap) {
                broken.note(e);
                break;
            }
            FACE_s* const f = face_of(k);
            if (f != nullptr && (f->shell == shell || f->front_shell == shell) && !marked(f, mark_b))
                mark_face_component(f, shell, mark_b, broken);
            k = k->other;
            if (k == e->halfedge) break;
        }
    }
    h = vertex->halfedge;
    for (int n = 0; h != nullptr && result == 1 && walk_on(n); ++n, h = h->next_at_vx) {
        if (h->edge != nullptr) continue;
        FACE_s* const f = face_of(h);
        if (f == nullptr || marked(f, mark_a) || marked(f, mark_b)) continue;
        if (f->shell != shell && f->front_shell != shell) continue;
        const int where = face_in_component(f, shell, mark_a);
        if (where == 2 || where == 3) {
            report_if(report, "$=node not inside $=node", as_node(f), as_node(shell));
            QTP__append_fault(fault_list, f);
            QTP__append_fault(fault_list, shell);
            result = 2;
        } else if (where != 1) {
            report_if(report, "Failure in face containment test");
            result = 0;
        }
        mark_face_component(f, shell, mark_b, broken);
    }
    return broken.found() ? 0 : result;
}

// Every vertex of the component marked with A, once.
int check_component_vertices(LIST_s* fault_list, SHELL_s* shell, int mark_a, bool report, broken_chain& broken)
{
    DS_traverse_scope scope_b;
    if (!scope_b.claimed()) return 0;
    const int mark_b = scope_b.bit();
    int result = 1;
    const auto visit = [&](FACE_s* f) {
        for (LOOP_s* l = f->loop; l != nullptr && result == 1; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            for (int n = 0; h != nullptr && result == 1; ++n) {
                if (n == ring_cap) {
                    broken.note(l);
                    result = 0;
                    break;
                }
                if (h->vertex != nullptr && !marked(h->vertex, mark_a))
                    result = test_point_contact(fault_list, h->vertex, shell, mark_a, mark_b, report, broken);
                h = h->forward;
                if (h == l->halfedge) break;
            }
        }
    };
    for (FACE_s* f = shell->front_face; f != nullptr && result == 1; f = f->next_front)
        if (marked(f, mark_a)) visit(f);
    for (FACE_s* f = shell->face; f != nullptr && result == 1; f = f->next)
        if (marked(f, mark_a)) visit(f);
    unmark_shell(shell, mark_b, broken);
    scope_b.end();
    return broken.found() ? 0 : result;
}

}  // namespace

int QTP_check_shell(LIST_s* fault_list, SHELL_s* shell, bool report)
{
    DS_traverse_scope scope_a;
    if (!scope_a.claimed()) return 0;
    const int mark_a = scope_a.bit();
    if (shell->front_face == nullptr && shell->face == nullptr) return 1;
    int result = 1;
    broken_chain broken;
    const auto start_component = [&](FACE_s* f) {
        if (marked(f, mark_a) || f->shell == f->front_shell) return;
        unmark_shell(shell, mark_a, broken);
        if (!broken.found()) mark_face_component(f, shell, mark_a, broken);
        result = broken.found() ? 0 : check_component_vertices(fault_list, shell, mark_a, report, broken);
    };
    for (FACE_s* f = shell->front_face; f != nullptr && result == 1; f = f->next_front) start_component(f);
    for (FACE_s* f = shell->face; f != nullptr && result == 1; f = f->next) start_component(f);
    unmark_shell(shell, mark_a, broken);
    scope_a.end();
    if (!broken.found()) return result;
    if (report)
        ERR_report(module_name, file_label, "QTP_check_shell", ERR_mild_internal, 0,
                   "$=node has a chain of halfedges that does not close", broken.at);
    QTP__append_fault(fault_list, broken.at);
    return 0;
}
