// Face and loop Euler operators: the paired make and kill operators that add
// and remove loops, faces and the edges between them inside a body's faces,
// moving a loop to another face, and two shell enquiries (the orientation of
// a closed shell and some point of a shell).
//
// Invariants kept: those of eul.h. Kill operators release the geometry
// of what dies with `MOD_release_geometry` flag 1 (detach and log the box
// change). Unlinking a loop from its face's loop chain, and a fin from its
// vertex's chain, is checked and bounded: a miss or a cyclic chain is
// reported as "can't unlink $=node from chain with head $=node" from the
// operator, which unwinds.
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

namespace {

// Handed to the checked unlink calls together with the operator's name, so that a failure can be
// tied to its place.
constexpr const char* file_label = "EUL_FACES_LOOPS";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

void change(void* n, int t) { MOD_change_logger(as_node(n), t); }

// The face neighbourhood loggers: sub-type 2 on the face, its shells, their
// regions and the body.
void log_face_neighbourhood(FACE_s* face)
{
    // `shell` and `front_shell` are the shells on the two sides of the face. When both are the
    // same shell, it and its region are logged twice here.
    change(face, 2);
    change(face->shell, 2);
    change(face->front_shell, 2);
    change(face->shell->region, 2);
    change(face->front_shell->region, 2);
    change(EUL__body_of_face(face), 2);
}

// Sub-type 2 on a face's shells, their regions and the body.
void log_face_shells(FACE_s* face)
{
    // The face itself is left out, unlike above: the operators that call this pass the face to a
    // split or merge logger as well.
    change(face->shell, 2);
    change(face->front_shell, 2);
    change(face->shell->region, 2);
    change(face->front_shell->region, 2);
    change(EUL__body_of_face(face), 2);
}

// Puts the loop at the head of the face's chain. `loop->next` is overwritten, so a loop still
// sitting in another chain must be unlinked first. The fins need no update, because they refer to
// the loop and not to the face.
void push_loop(FACE_s* face, LOOP_s* loop)
{
    EUL__w(loop)->next = face->loop;
    loop->face = face;
    EUL__w(face)->loop = loop;
}

// Walks the `forward` ring and stops on meeting `start` again, so the ring must already be closed:
// callers relink first and relabel afterwards.
void relabel_loop(HALFEDGE_s* start, LOOP_s* loop)
{
    HALFEDGE_s* fin = start;
    do {
        EUL__w(fin)->loop = loop;
        fin = fin->forward;
    } while (fin != start);
}

// Appends the loops of `from` at the end of `to`'s loop chain.
void append_loops(FACE_s* to, FACE_s* from)
{
    // With A, B in `to` and C, D in `from`, `to` ends up with A, B, C, D and `from` is empty. An
    // empty `from` changes nothing.
    LOOP_s* first = from->loop;
    if (first == nullptr) return;
    for (LOOP_s* l = first; l != nullptr; l = l->next) EUL__w(l)->face = to;
    // The callers free `from` afterwards, so it must no longer lead to loops that now belong to
    // `to`.
    EUL__w(from)->loop = nullptr;
    if (to->loop == nullptr) {
        EUL__w(to)->loop = first;
        return;
    }
    LOOP_s* last = to->loop;
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
}

// Turns an edge's fin into the fin of a vertex loop. Its loop, vertex and place in the vertex's
// chain are left alone, so a fin converted here must not be unlinked from its vertex.
void make_vertex_loop_fin(HALFEDGE_s* fin)
{
    EUL__w(fin)->forward = fin->backward = fin;
    fin->edge = nullptr;
    fin->other = nullptr;
    fin->sense = EUL_vertex_loop_sense;
}

// The relinking shared by the operators that kill an edge between two
// loops (`EUL_kill_edge_face`, `EUL_kill_edge_loop`). Answers the fin that
// takes the place of `f` as the kept loop's entry, and whether `f` stays as a
// vertex-loop fin (both fins alone in their loops at one vertex).
struct kill_relink {
    // The fin before the gap left by `f`, or before the gap left by `p` when `f` was alone; in the
    // single case `f` itself.
    HALFEDGE_s* x;
    // When true, `f` survives, and the callers neither free it nor unlink it from its vertex.
    bool single;
    // When true, `p` was the whole of its loop, so that loop has no other fins to relabel.
    bool p_alone;
};

// Takes the two fins of a dying edge out of their rings and closes what remains into one ring. `f`
// and `p` must be in different loops; in a single loop the same joins would split the ring. Loop
// labels and vertex chains are left to the caller.
kill_relink relink_across(HALFEDGE_s* f, HALFEDGE_s* p)
{
    const bool same_vertex = f->vertex == p->vertex;
    const bool f_alone = f->forward == f;
    const bool p_alone = p->forward == p;
    auto join = [](HALFEDGE_s* back, HALFEDGE_s* fwd) {
        EUL__w(back)->forward = fwd;
        EUL__w(fwd)->backward = back;
    };
    if (same_vertex && f_alone && p_alone) {
        make_vertex_loop_fin(f);
        return {f, true, true};
    }
    // `p` vanishes with its loop and `f` is simply cut out. The general joins further down would
    // keep `p` in the ring here, because both its neighbours are `p` itself.
    if (same_vertex && p_alone) {
        HALFEDGE_s* x = f->backward;
        join(x, f->forward);
        return {x, false, true};
    }
    // The mirror case: the kept loop has nothing but `f`, so it takes over the rest of the ring of
    // `p`. Those fins carry the old loop until the caller relabels them.
    if (same_vertex && f_alone) {
        HALFEDGE_s* x = p->backward;
        join(x, p->forward);
        return {x, false, false};
    }
    // Example: the rings f, 1, 2 and p, 3, 4 give fb = 2, ff = 1, pb = 4 and pf = 3, and become
    // the single ring 2, 3, 4, 1 with x = 2.
    HALFEDGE_s* fb = f->backward;
    HALFEDGE_s* ff = f->forward;
    HALFEDGE_s* pb = p->backward;
    HALFEDGE_s* pf = p->forward;
    join(fb, pf);
    join(pb, ff);
    return {fb, false, p_alone};
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertex loops
// ---------------------------------------------------------------------------

LOOP_s* EUL_make_vertex_loop(FACE_s* face)
{
    BODY_s* body = EUL__body_of_face(face);
    auto* loop = EUL__new_node<LOOP_s>(LOOP_nt);
    auto* vertex = EUL__new_node<VERTEX_s>(VERTEX_nt);
    auto* fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    loop->halfedge = fin;
    push_loop(face, loop);
    vertex->halfedge = fin;
    vertex->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, vertex);
    fin->loop = loop;
    // A lone fin is its own neighbour in both directions, so ring walks such as `relabel_loop` end
    // after one step.
    fin->forward = fin->backward = fin;
    fin->vertex = vertex;
    fin->sense = EUL_vertex_loop_sense;
    MOD_create_logger(as_node(vertex));
    MOD_create_logger(as_node(loop));
    log_face_neighbourhood(face);
    return loop;
}

// Inverse of `EUL_make_vertex_loop`. The vertex is freed along with the loop, so the loop's one
// fin must be the last user of that vertex.
void EUL_kill_vertex_loop(LOOP_s* loop)
{
    HALFEDGE_s* fin = loop->halfedge;
    VERTEX_s* vertex = fin->vertex;
    FACE_s* face = loop->face;
    BODY_s* body = EUL__body_of_face(face);
    EUL__release_geometry(as_node(vertex), 1);
    EUL__release_geometry(as_node(fin), 1);
    EUL__unlink_vertex(&EUL__w(body)->vertex, vertex);
    EUL__unlink_loop_from_face(face, loop, file_label, "EUL_kill_vertex_loop");
    // The loggers are given the nodes themselves, so they have to run before the frees below.
    MOD_delete_logger(as_node(vertex));
    MOD_delete_logger(as_node(loop));
    log_face_neighbourhood(face);
    EUL__free_loop(loop);
    EUL__free_fin(fin);
    DS_free(vertex);
}

// ---------------------------------------------------------------------------
// Edges joining and splitting loops
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_add_edge_kill_loop(HALFEDGE_s* a, HALFEDGE_s* c)
{
    // A fin's `vertex` is the one it runs to, so the new edge goes from the end of `a` to the end
    // of `c`. The loop of `a` survives and absorbs that of `c`; the two must be different loops of
    // one face.
    VERTEX_s* va = a->vertex;
    VERTEX_s* vc = c->vertex;
    LOOP_s* ka = a->loop;
    LOOP_s* kc = c->loop;
    FACE_s* face = ka->face;
    BODY_s* body = EUL__body_of_face(face);
    // Collected before relinking: once the rings are spliced, a walk from `c` would also pass
    // through the fins of `ka`.
    const std::vector<HALFEDGE_s*> kc_fins = EUL__fins_of_loop(kc);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    HALFEDGE_s* a_old = a->forward;
    HALFEDGE_s* c_old = c->forward;

    // The cases depend on which ends already lie on an edge. A vertex-loop fin has none and is
    // reused as one of the new edge's fins, so two, one or no fins are created.
    if (a->edge != nullptr && c->edge != nullptr) {
        auto* np = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        auto* nm = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        *np = HALFEDGE_s{ka, c_old, a, vc, nm, d, nullptr, nullptr, vc->halfedge, nullptr, EUL_plus};
        *nm = HALFEDGE_s{ka, a_old, c, va, np, d, nullptr, nullptr, va == vc ? np : va->halfedge, nullptr, EUL_minus};
        EUL__w(a)->forward = np;
        EUL__w(c_old)->backward = np;
        EUL__w(c)->forward = nm;
        EUL__w(a_old)->backward = nm;
        // If both ends are one vertex, its chain becomes nm, np, old head, as set up in the
        // initialisers above. The test on the next line then keeps `np` from displacing `nm` as
        // head.
        EUL__w(va)->halfedge = nm;
        if (vc != va) EUL__w(vc)->halfedge = np;
        d->halfedge = np;
    } else if (a->edge != nullptr) {
        // `c` is a vertex loop and becomes the '+' fin, giving the ring a, c, nm, a_old. It is
        // already in the chain of `vc`, so just `va` gets a new entry.
        auto* nm = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        *nm = HALFEDGE_s{ka, a_old, c, va, c, d, nullptr, nullptr, va->halfedge, nullptr, EUL_minus};
        EUL__w(c)->edge = d;
        c->forward = nm;
        c->backward = a;
        c->other = nm;
        c->sense = EUL_plus;
        EUL__w(a)->forward = c;
        EUL__w(a_old)->backward = nm;
        EUL__w(va)->halfedge = nm;
        d->halfedge = c;
    } else if (c->edge != nullptr) {
        // `a` is a vertex loop. As a fin it runs from `vc` back to `va`, against the edge, so it
        // becomes the '-' fin. The ring reads c, a, np, c_old.
        auto* np = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        *np = HALFEDGE_s{ka, c_old, a, vc, a, d, nullptr, nullptr, vc->halfedge, nullptr, EUL_plus};
        EUL__w(a)->edge = d;
        a->forward = np;
        a->backward = c;
        a->other = np;
        a->sense = EUL_minus;
        EUL__w(c)->forward = a;
        EUL__w(c_old)->backward = np;
        EUL__w(vc)->halfedge = np;
        d->halfedge = np;
    } else {
        // Two vertex loops: the fins become each other's partner and neighbour, a ring of two
        // along one edge. No vertex chain changes.
        EUL__w(c)->edge = d;
        c->sense = EUL_plus;
        c->forward = c->backward = c->other = a;
        EUL__w(a)->edge = d;
        a->sense = EUL_minus;
        a->forward = a->backward = a->other = c;
        d->halfedge = c;
    }
    // New fins were created with `ka` already; this moves the absorbed loop's own fins, including
    // a reused `c`.
    for (HALFEDGE_s* fin : kc_fins) EUL__w(fin)->loop = ka;
    EUL__unlink_loop_from_face(face, kc, file_label, "EUL_add_edge_kill_loop");
    d->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, d);

    MOD_create_logger(as_node(d));
    MOD_merge_logger(as_node(ka), as_node(kc), 1);
    log_face_neighbourhood(face);
    EUL__free_loop(kc);
    return d->halfedge;
}

// Removes an edge whose two fins lie in the same loop, splitting that loop. From the ring r, f, 1,
// q, p, 2 the old loop keeps r, 2 and the new one, which is returned, gets q, 1.
LOOP_s* EUL_kill_edge_make_loop(HALFEDGE_s* f)
{
    EDGE_s* d = f->edge;
    HALFEDGE_s* p = f->other;
    LOOP_s* k = f->loop;
    FACE_s* face = k->face;
    BODY_s* body = EUL__body_of_face(face);
    HALFEDGE_s* r = f->backward;
    HALFEDGE_s* q = p->backward;
    // `p` runs straight into `f`, so the edge ends there in a spur. `p` then lives on as a
    // vertex-loop fin, and likewise `f` at the other end. If both flags hold, the edge was the
    // whole loop and two vertex loops result.
    const bool spur_r = r == p;
    const bool spur_q = q == f;
    HALFEDGE_s* pf = p->forward;
    HALFEDGE_s* ff = f->forward;

    EUL__release_geometry(as_node(d), 1);
    EUL__release_geometry(as_node(f), 1);
    EUL__release_geometry(as_node(p), 1);
    auto* n = EUL__new_node<LOOP_s>(LOOP_nt);
    n->halfedge = q;
    push_loop(face, n);

    if (spur_r) {
        make_vertex_loop_fin(r);
    } else {
        EUL__w(r)->forward = pf;
        EUL__w(pf)->backward = r;
    }
    if (spur_q) {
        make_vertex_loop_fin(q);
    } else {
        EUL__w(q)->forward = ff;
        EUL__w(ff)->backward = q;
    }
    // `r` ends where `p` ends, so this is the chain that holds `p`. A spur's fin stays in its
    // vertex's chain because it survives.
    if (!spur_r) EUL__unlink_fin_from_vertex(r->vertex, p, file_label, "EUL_kill_edge_make_loop");
    if (!spur_q) EUL__unlink_fin_from_vertex(q->vertex, f, file_label, "EUL_kill_edge_make_loop");

    relabel_loop(q, n);
    // The kept loop must not enter at a dying fin or at one that has moved to `n`; `r` is in the
    // kept part. The last test works because `relabel_loop` has already run.
    if (k->halfedge == f || k->halfedge == p || k->halfedge->loop != k) EUL__w(k)->halfedge = r;

    EUL__unlink_edge(&EUL__w(body)->edge, d);
    EUL_hand_over_tag(as_node(d));
    EUL_forget_split(as_node(d));
    MOD_delete_logger(as_node(d));
    MOD_split_logger(as_node(k), as_node(n), 1);
    log_face_neighbourhood(face);
    DS_free(d);
    if (!spur_r) EUL__free_fin(p);
    if (!spur_q) EUL__free_fin(f);
    return n;
}

namespace {

// The new edge of `EUL_make_edge_face` and `EUL_make_edge_loop` from the end
// of `a` to the end of `z` (one loop k): answers its '+' fin and the '-'
// fin `m` starting the new loop `n`. `m_before_p` orders a shared vertex's
// chain when both ends are one vertex: M, P, old head (true) or P, M, old
// head.
HALFEDGE_s* link_new_edge(HALFEDGE_s* a, HALFEDGE_s* z, EDGE_s* d, LOOP_s* n, HALFEDGE_s** m_out, bool m_before_p)
{
    LOOP_s* k = a->loop;
    VERTEX_s* va = a->vertex;
    VERTEX_s* vz = z->vertex;
    auto* m = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    HALFEDGE_s* p;
    m->loop = n;
    m->vertex = va;
    m->edge = d;
    m->sense = EUL_minus;
    // A vertex loop is reused as the '+' fin of a closed edge at its vertex. `a` already points to
    // itself both ways, so k remains a ring of one and `m` is alone in n.
    if (a == z && a->edge == nullptr) {
        p = a;
        EUL__w(a)->edge = d;
        a->other = m;
        a->sense = EUL_plus;
        m->other = a;
        m->forward = m->backward = m;
        // `a` is already in the vertex's chain, so `m` goes either to the head or directly behind
        // `a`.
        if (m_before_p) {
            m->next_at_vx = va->halfedge;
            EUL__w(va)->halfedge = m;
        } else {
            m->next_at_vx = a->next_at_vx;
            a->next_at_vx = m;
        }
    } else {
        p = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        p->loop = k;
        p->vertex = vz;
        p->other = m;
        p->edge = d;
        p->sense = EUL_plus;
        m->other = p;
        HALFEDGE_s* a_old = a->forward;
        // A closed edge at the end of `a`: `p` follows `a` in k, while `m` forms a loop by itself.
        if (a == z) {
            p->forward = a_old;
            p->backward = a;
            EUL__w(a)->forward = p;
            EUL__w(a_old)->backward = p;
            m->forward = m->backward = m;
        } else {
            // Example: for the ring 1, 2, 3, 4 with a = 1 and z = 3, k becomes 1, p, 4 and n
            // becomes m, 2, 3. Fins 2 and 3 still carry k until the caller relabels from `m`.
            HALFEDGE_s* z_old = z->forward;
            p->forward = z_old;
            p->backward = a;
            m->forward = a_old;
            m->backward = z;
            EUL__w(a)->forward = p;
            EUL__w(z_old)->backward = p;
            EUL__w(z)->forward = m;
            EUL__w(a_old)->backward = m;
        }
        // This also covers two different fins that end at the same vertex; both new fins then go
        // into one chain.
        if (va == vz) {
            if (m_before_p) {
                p->next_at_vx = va->halfedge;
                m->next_at_vx = p;
                EUL__w(va)->halfedge = m;
            } else {
                m->next_at_vx = va->halfedge;
                p->next_at_vx = m;
                EUL__w(va)->halfedge = p;
            }
        } else {
            p->next_at_vx = vz->halfedge;
            EUL__w(vz)->halfedge = p;
            m->next_at_vx = va->halfedge;
            EUL__w(va)->halfedge = m;
        }
    }
    d->halfedge = p;
    *m_out = m;
    return p;
}

}  // namespace

// Splits a face by an edge from the end of `a` to the end of `z`, which must be in one loop. The
// fins after `a` up to `z` go to the new face; other loops of the old face stay with it. Returns
// the '+' fin, which lies in the old loop.
HALFEDGE_s* EUL_make_edge_face(HALFEDGE_s* a, HALFEDGE_s* z)
{
    LOOP_s* k = a->loop;
    FACE_s* face = k->face;
    SHELL_s* shell = face->shell;
    SHELL_s* front = face->front_shell;
    BODY_s* body = EUL__body_of_face(face);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* n = EUL__new_node<LOOP_s>(LOOP_nt);
    auto* o = EUL__new_node<FACE_s>(FACE_nt);
    HALFEDGE_s* m = nullptr;
    HALFEDGE_s* p = link_new_edge(a, z, d, n, &m, true);

    d->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, d);
    o->loop = n;
    o->sense = face->sense;
    EUL__push_back_face(shell, o);
    EUL__push_front_face(front, o);
    n->halfedge = m;
    n->face = o;
    // Has to precede the test below, which finds out by the label whether the entry of `k` has
    // moved to `n`. `a` stays in `k` and so can serve as the new entry.
    relabel_loop(m, n);
    if (k->halfedge->loop != k) EUL__w(k)->halfedge = a;

    MOD_create_logger(as_node(d));
    MOD_split_logger(as_node(k), as_node(n), 1);
    MOD_split_logger(as_node(face), as_node(o), 1);
    log_face_shells(face);
    EUL_note_split(as_node(o), as_node(face));
    return p;
}

// Inverse of `EUL_make_edge_face` when given its '+' fin: the loop and face of `f` survive, those
// of its partner die. The two faces must differ and have the same back and front shells, since
// `gp` is unlinked from the shells of `gf`.
void EUL_kill_edge_face(HALFEDGE_s* f)
{
    EDGE_s* d = f->edge;
    LOOP_s* kf = f->loop;
    FACE_s* gf = kf->face;
    HALFEDGE_s* p = f->other;
    LOOP_s* kp = p->loop;
    FACE_s* gp = kp->face;
    VERTEX_s* vf = f->vertex;
    VERTEX_s* vp = p->vertex;
    BODY_s* body = EUL__body_of_face(gf);
    // Listed while the partner's ring is intact, as relinking merges it with the kept one.
    const std::vector<HALFEDGE_s*> kp_fins = EUL__fins_of_loop(kp);

    // The geometry goes while the dying loop is still a ring: releasing a
    // surface resets the loops of its face along `forward`.
    EUL__release_geometry(as_node(gp), 1);
    EUL__release_geometry(as_node(d), 1);
    EUL__release_geometry(as_node(f), 1);
    EUL__release_geometry(as_node(p), 1);
    const kill_relink relink = relink_across(f, p);
    EUL__unlink_edge(&EUL__w(body)->edge, d);
    if (!relink.p_alone && !relink.single)
        for (HALFEDGE_s* fin : kp_fins)
            if (fin != f && fin != p) EUL__w(fin)->loop = kf;
    EUL__unlink_loop_from_face(gp, kp, file_label, "EUL_kill_edge_face");
    // Runs after `kp` is unlinked, so that just the dying face's remaining loops move to the
    // survivor.
    append_loops(gf, gp);
    // An entry other than `f` is still in the merged ring and can stay.
    if (kf->halfedge == f && !relink.single) EUL__w(kf)->halfedge = relink.x;
    // The fins of a ring edge have no vertex, hence the null tests.
    if (vp != nullptr) EUL__unlink_fin_from_vertex(vp, p, file_label, "EUL_kill_edge_face");
    if (!relink.single && vf != nullptr) EUL__unlink_fin_from_vertex(vf, f, file_label, "EUL_kill_edge_face");
    EUL__unlink_back_face(gf->shell, gp);
    EUL__unlink_front_face(gf->front_shell, gp);

    EUL_hand_over_tag(as_node(d));
    EUL_hand_over_tag(as_node(gp));
    EUL_forget_split(as_node(d));
    EUL_forget_split(as_node(gp));
    MOD_delete_logger(as_node(d));
    MOD_merge_logger(as_node(kf), as_node(kp), 1);
    MOD_merge_logger(as_node(gf), as_node(gp), 1);
    log_face_shells(gf);

    if (!relink.single) EUL__free_fin(f);
    EUL__free_fin(p);
    DS_free(d);
    DS_free(gp);
    EUL__free_loop(kp);
}

// ---------------------------------------------------------------------------
// Ring edges
// ---------------------------------------------------------------------------

namespace {

// A ring edge with fins p ('+', alone in loop k) and m ('-', alone in n).
EDGE_s* new_ring_edge(BODY_s* body, LOOP_s* k, LOOP_s* n, HALFEDGE_s** p_out)
{
    // Both fins are left without a vertex. The loops' `face` and `next` are not set here: the
    // callers place the loops, on two faces or on one.
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* p = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* m = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    *p = HALFEDGE_s{k, p, p, nullptr, m, d, nullptr, nullptr, nullptr, nullptr, EUL_plus};
    *m = HALFEDGE_s{n, m, m, nullptr, p, d, nullptr, nullptr, nullptr, nullptr, EUL_minus};
    k->halfedge = p;
    n->halfedge = m;
    d->halfedge = p;
    d->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, d);
    *p_out = p;
    return d;
}

}  // namespace

// Cuts a closed edge without vertices into a face. One loop goes to the given face and the other
// to a new face in the same shells; loops already present stay with the old face.
HALFEDGE_s* EUL_make_ring_face(FACE_s* face)
{
    BODY_s* body = EUL__body_of_face(face);
    auto* k = EUL__new_node<LOOP_s>(LOOP_nt);
    auto* n = EUL__new_node<LOOP_s>(LOOP_nt);
    auto* o = EUL__new_node<FACE_s>(FACE_nt);
    HALFEDGE_s* p = nullptr;
    EDGE_s* d = new_ring_edge(body, k, n, &p);
    push_loop(face, k);
    n->face = o;
    o->loop = n;
    o->sense = face->sense;
    EUL__push_back_face(face->shell, o);
    EUL__push_front_face(face->front_shell, o);
    MOD_create_logger(as_node(d));
    MOD_create_logger(as_node(k));
    MOD_create_logger(as_node(n));
    MOD_split_logger(as_node(face), as_node(o), 1);
    log_face_shells(face);
    return p;
}

// Inverse of `EUL_make_ring_face`: the face of `f` stays and its partner's face goes. Both loops
// are freed, so each must consist of its one fin.
void EUL_kill_ring_face(HALFEDGE_s* f)
{
    EDGE_s* d = f->edge;
    LOOP_s* k = f->loop;
    FACE_s* g = k->face;
    HALFEDGE_s* p = f->other;
    LOOP_s* n = p->loop;
    FACE_s* o = n->face;
    BODY_s* body = EUL__body_of_face(g);

    EUL__release_geometry(as_node(o), 1);
    EUL__release_geometry(as_node(d), 1);
    EUL__release_geometry(as_node(f), 1);
    EUL__release_geometry(as_node(p), 1);
    EUL_hand_over_tag(as_node(d));
    EUL_hand_over_tag(as_node(o));
    EUL_forget_split(as_node(d));
    EUL_forget_split(as_node(o));
    MOD_delete_logger(as_node(d));
    MOD_delete_logger(as_node(k));
    MOD_delete_logger(as_node(n));
    MOD_merge_logger(as_node(g), as_node(o), 1);
    log_face_shells(g);

    EUL__unlink_edge(&EUL__w(body)->edge, d);
    EUL__unlink_back_face(o->shell, o);
    EUL__unlink_front_face(o->front_shell, o);
    EUL__unlink_loop_from_face(g, k, file_label, "EUL_kill_ring_face");
    EUL__unlink_loop_from_face(o, n, file_label, "EUL_kill_ring_face");
    // Has to follow the unlinking of `n`, or a loop about to be freed would be carried into `g`.
    append_loops(g, o);
    DS_free(d);
    EUL__free_fin(f);
    EUL__free_fin(p);
    DS_free(o);
    EUL__free_loop(k);
    EUL__free_loop(n);
}

// ---------------------------------------------------------------------------
// Edges between two loops of one face
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_make_edge_loop(HALFEDGE_s* a, HALFEDGE_s* z)
{
    // Same split as in `EUL_make_edge_face`, but the new loop stays on the same face, so `a` and
    // `z` must again share one loop.
    LOOP_s* k = a->loop;
    FACE_s* face = k->face;
    BODY_s* body = EUL__body_of_face(face);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* n = EUL__new_node<LOOP_s>(LOOP_nt);
    HALFEDGE_s* m = nullptr;
    HALFEDGE_s* p = link_new_edge(a, z, d, n, &m, false);
    d->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, d);
    n->halfedge = m;
    push_loop(face, n);
    relabel_loop(m, n);
    // The old entry may have gone to `n` with the relabelled fins, whereas `a` stays in `k`.
    EUL__w(k)->halfedge = a;
    MOD_create_logger(as_node(d));
    MOD_split_logger(as_node(k), as_node(n), 1);
    log_face_neighbourhood(face);
    return p;
}

// Inverse of `EUL_make_edge_loop`: the partner's loop is merged into that of `f`. They must be
// different loops of one face, since `kp` is unlinked from the face of `kf`.
void EUL_kill_edge_loop(HALFEDGE_s* f)
{
    EDGE_s* d = f->edge;
    LOOP_s* kf = f->loop;
    HALFEDGE_s* p = f->other;
    LOOP_s* kp = p->loop;
    FACE_s* face = kf->face;
    VERTEX_s* vf = f->vertex;
    VERTEX_s* vp = p->vertex;
    BODY_s* body = EUL__body_of_face(face);
    const std::vector<HALFEDGE_s*> kp_fins = EUL__fins_of_loop(kp);

    EUL__release_geometry(as_node(d), 1);
    EUL__release_geometry(as_node(f), 1);
    EUL__release_geometry(as_node(p), 1);
    EUL_hand_over_tag(as_node(d));
    EUL_forget_split(as_node(d));
    MOD_delete_logger(as_node(d));
    MOD_merge_logger(as_node(kf), as_node(kp), 1);
    log_face_neighbourhood(face);

    const kill_relink relink = relink_across(f, p);
    EUL__unlink_edge(&EUL__w(body)->edge, d);
    if (!relink.p_alone && !relink.single)
        for (HALFEDGE_s* fin : kp_fins)
            if (fin != f && fin != p) EUL__w(fin)->loop = kf;
    if (kf->halfedge == f && !relink.single) EUL__w(kf)->halfedge = relink.x;
    // `p` leaves its vertex in every case, but `f` keeps its place in the chain when it stays
    // behind as a vertex loop.
    if (vp != nullptr) EUL__unlink_fin_from_vertex(vp, p, file_label, "EUL_kill_edge_loop");
    if (!relink.single && vf != nullptr) EUL__unlink_fin_from_vertex(vf, f, file_label, "EUL_kill_edge_loop");
    EUL__unlink_loop_from_face(face, kp, file_label, "EUL_kill_edge_loop");
    DS_free(d);
    if (!relink.single) EUL__free_fin(f);
    EUL__free_fin(p);
    EUL__free_loop(kp);
}

HALFEDGE_s* EUL_make_ring_loops(FACE_s* face)
{
    BODY_s* body = EUL__body_of_face(face);
    auto* k = EUL__new_node<LOOP_s>(LOOP_nt);
    auto* n = EUL__new_node<LOOP_s>(LOOP_nt);
    HALFEDGE_s* p = nullptr;
    EDGE_s* d = new_ring_edge(body, k, n, &p);
    // The face's chain now reads k, n and then the earlier loops.
    k->face = face;
    k->next = n;
    n->face = face;
    n->next = face->loop;
    EUL__w(face)->loop = k;
    MOD_create_logger(as_node(d));
    MOD_create_logger(as_node(k));
    MOD_create_logger(as_node(n));
    log_face_neighbourhood(face);
    return p;
}

// Inverse of `EUL_make_ring_loops`. Both loops must lie on one face and hold a single fin each,
// because they are freed without passing fins on.
void EUL_kill_ring_loops(HALFEDGE_s* f)
{
    EDGE_s* d = f->edge;
    LOOP_s* k = f->loop;
    HALFEDGE_s* p = f->other;
    LOOP_s* n = p->loop;
    FACE_s* face = k->face;
    BODY_s* body = EUL__body_of_face(face);
    EUL__release_geometry(as_node(d), 1);
    EUL__release_geometry(as_node(f), 1);
    EUL__release_geometry(as_node(p), 1);
    EUL__unlink_edge(&EUL__w(body)->edge, d);
    EUL__unlink_loop_from_face(face, k, file_label, "EUL_kill_ring_loops");
    EUL__unlink_loop_from_face(face, n, file_label, "EUL_kill_ring_loops");
    EUL_hand_over_tag(as_node(d));
    EUL_forget_split(as_node(d));
    MOD_delete_logger(as_node(d));
    MOD_delete_logger(as_node(k));
    MOD_delete_logger(as_node(n));
    log_face_neighbourhood(face);
    DS_free(d);
    EUL__free_fin(f);
    EUL__free_fin(p);
    EUL__free_loop(k);
    EUL__free_loop(n);
}

void EUL_transfer_loop(LOOP_s* loop, FACE_s* face)
{
    FACE_s* old_face = loop->face;
    // Unlinking comes first because `push_loop` overwrites the loop's `next` and `face`; the old
    // face is kept in a local for the logging below.
    EUL__unlink_loop_from_face(old_face, loop, file_label, "EUL_transfer_loop");
    push_loop(face, loop);
    change(loop, 2);
    change(old_face, 2);
    change(face, 2);
    change(old_face->shell, 2);
    change(old_face->front_shell, 2);
    change(old_face->shell->region, 2);
    change(old_face->front_shell->region, 2);
    change(EUL__body_of_face(old_face), 2);
}

// ---------------------------------------------------------------------------
// Shell enquiries
// ---------------------------------------------------------------------------

int EUL_shell_sign(SHELL_s* shell)
{
    // Answered for a shell with a vertex, for a wire body, and for a sheet or general body where
    // no face has different shells on its two sides.
    constexpr int no_answer = 6;
    if (shell->vertex != nullptr) return no_answer;
    BODY_s* body = shell->region->body;
    if (body->body_type == EUL_wire_body) return no_answer;
    if (body->body_type == EUL_sheet_body || body->body_type == EUL_general_body) {
        // One such face is enough. Both chains are searched because the shell can lie on the front
        // or on the back of a face.
        bool two_sided = false;
        for (FACE_s* f = shell->front_face; f != nullptr && !two_sided; f = f->next_front)
            two_sided = f->shell != f->front_shell;
        for (FACE_s* f = shell->face; f != nullptr && !two_sided; f = f->next) two_sided = f->shell != f->front_shell;
        if (!two_sided) return no_answer;
    }
    const double margin = 100 * RES_linear();
    // Half-extent of the substitute corners, just inside half of `RES_size()`, used when the shell
    // yields no box.
    const double far = 0.5 * RES_size() * (1 - margin);
    const box size_box = RES_size_box();
    box shell_box;
    const int boxed = BOX_topol_item(&shell_box, as_node(shell), 0);
    const bool has_box = boxed == 0 || boxed == 1 || boxed == 2;

    // Gives a test point just beyond the low or high corner of the shell's box, or a far corner if
    // there is no box.
    auto corner = [&](bool high) {
        if (!has_box) return high ? vector{far, far, far} : vector{-far, -far, -far};
        const interval* axes[3] = {&shell_box.x, &shell_box.y, &shell_box.z};
        const interval* limits[3] = {&size_box.x, &size_box.y, &size_box.z};
        double c[3];
        for (int i = 0; i < 3; ++i) {
            if (high) {
                c[i] = axes[i]->high + margin;
                // Limits how far the point may leave the size box. If `RES_linear()` were 1e-8,
                // the margin would be 1e-6 and the limit 1e-7 beyond: a box ending at 500, with
                // the size box also ending at 500, gives 500.0000001 and not 500.000001.
                const double limit = limits[i]->high + 10 * RES_linear();
                if (c[i] > limit) c[i] = limit;
            } else {
                c[i] = axes[i]->low - margin;
                const double limit = limits[i]->low - 10 * RES_linear();
                if (c[i] < limit) c[i] = limit;
            }
        }
        return vector{c[0], c[1], c[2]};
    };
    // Translates the point test's result into this function's answer; 0 stands for undecided and
    // leads to the next attempt.
    auto mapped = [](int result) {
        switch (result) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 4;
        default: return 0;
        }
    };
    // The point lies off the shell, so its position relative to the shell tells the orientation.
    // The high corner is tried just when the low one is undecided.
    const vector low = corner(false);
    if (const int sign = mapped(QTP_point_in_shell(nullptr, low, shell, 5, false)); sign != 0)
        return sign;
    const vector high = corner(true);
    const int sign = mapped(QTP_point_in_shell(nullptr, high, shell, 5, true));
    // 1 means that neither corner gave a decision.
    return sign != 0 ? sign : 1;
}

namespace {

// Gives `null_vector` when the edge has no basis curve or when the midpoint call answers 4, so
// callers can receive it in place of a point.
vector middle_of_edge(EDGE_s* edge)
{
    bool sense = true;
    cvec start{};
    cvec end{};
    if (QTP_bcurve_of_edge(&sense, &start, &end, edge, false).start == nullptr) return null_vector;
    cvec middle{};
    if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return null_vector;
    return middle.pvec;
}

}  // namespace

// Tries the cheapest source first: the shell's vertex, its own edge, an edge of one of its faces,
// and last a point on a face's surface. The first source found decides, even if it yields
// `null_vector`.
vector EUL_any_point_of_shell(SHELL_s* shell)
{
    if (shell->vertex != nullptr) {
        POINT_s* point = shell->vertex->point;
        return point != nullptr ? point->pvec : null_vector;
    }
    if (shell->edge != nullptr) return middle_of_edge(shell->edge);
    // Fins of vertex loops have no edge and are passed over.
    auto first_face_edge = [](FACE_s* face) -> EDGE_s* {
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
            for (HALFEDGE_s* fin : EUL__fins_of_loop(l))
                if (fin->edge != nullptr) return fin->edge;
        return nullptr;
    };
    for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front)
        if (EDGE_s* e = first_face_edge(f)) return middle_of_edge(e);
    // Faces that also have this shell in front were covered by the loop above, so they are
    // skipped.
    for (FACE_s* f = shell->face; f != nullptr; f = f->next)
        if (f->front_shell != shell)
            if (EDGE_s* e = first_face_edge(f)) return middle_of_edge(e);
    // Reached when no face has an edge, as with a face covering a whole sphere.
    auto surface_point = [](FACE_s* face) {
        svec point{};
        if (QSU_any_svec(&point, face->surface) != 0) return null_vector;
        return point.pvec;
    };
    for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front)
        if (f->surface != nullptr) return surface_point(f);
    for (FACE_s* f = shell->face; f != nullptr; f = f->next)
        if (f->surface != nullptr) return surface_point(f);
    return null_vector;
}
