// Edge and vertex Euler operators: the paired make and kill operators that
// work on edges and vertices inside faces (slit and unslit, split and join,
// spur edges, vertex splits and edge collapses, zips), and the fin-level
// forms of the general edge operators.
//
// Invariants kept: those of eul.h. Each operator states its inverse:
// making then killing restores the model except for the order of fins in
// a vertex's chain where an operator pushes at the head. Every unlink of a
// fin from a vertex chain is checked and bounded (eul_utils.cpp): a fin
// missing from the chain, or a cyclic chain, is reported as "can't unlink
// $=node from chain with head $=node" from the operator, which unwinds.
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"

namespace {

// Passed together with the operator's name to the checked chain helpers, so that a chain error can
// be traced to the operator that hit it.
constexpr const char* file_label = "EUL_EDGES_VERTICES";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

void change(void* n, int t) { MOD_change_logger(as_node(n), t); }

// Anything other than EUL_plus yields EUL_plus, so the result has meaning only for a fin that lies
// on an edge.
char opposite(char sense) { return sense == EUL_plus ? EUL_minus : EUL_plus; }

// Sub-type 4 on a face's shells, their regions and the body.
void log_face_surroundings(FACE_s* face, BODY_s* body)
{
    // Both shell pointers are dereferenced, so the face must still be attached on its two sides.
    // If they are the same shell, it and its region are simply logged twice.
    change(face->shell, 4);
    change(face->front_shell, 4);
    change(face->shell->region, 4);
    change(face->front_shell->region, 4);
    change(body, 4);
}

}  // namespace

// ---------------------------------------------------------------------------
// Slit and unslit
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_slit_edge(HALFEDGE_s* fin)
{
    // Opens the edge into a thin new face. A fin ends at its own vertex, so fin runs from v2 to
    // v1. The old edge keeps fin and gains l, the new edge m takes partner and gains n, and the
    // new face is bounded by l and n. The returned n lies on the new edge, so passing it to
    // EUL_unslit_edge removes m and keeps the original edge.
    EDGE_s* edge = fin->edge;
    HALFEDGE_s* partner = fin->other;
    VERTEX_s* v1 = fin->vertex;
    VERTEX_s* v2 = partner->vertex;
    FACE_s* face = fin->loop->face;
    SHELL_s* shell = face->shell;
    SHELL_s* front = face->front_shell;
    BODY_s* body = EUL__body_of_face(face);
    const bool ring = v1 == nullptr;

    auto* l = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* n = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* m = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* o = EUL__new_node<FACE_s>(FACE_nt);
    auto* k = EUL__new_node<LOOP_s>(LOOP_nt);
    // A ring edge has no vertex at which its two new fins could meet, so each forms a closed loop
    // of its own and the face needs a second loop.
    LOOP_s* k2 = ring ? EUL__new_node<LOOP_s>(LOOP_nt) : nullptr;

    l->loop = k;
    l->vertex = v2;
    l->edge = edge;
    l->other = fin;
    l->sense = opposite(fin->sense);
    // When the edge starts and ends at one vertex, both new fins join the same chain. Here l
    // points to n and n to the old head, and the later head update gives l, n, old chain. With
    // distinct ends each fin goes to the head of its own vertex's chain.
    l->next_at_vx = ring ? nullptr : v1 == v2 ? n : v2->halfedge;
    n->loop = ring ? k2 : k;
    n->vertex = v1;
    n->edge = m;
    n->other = partner;
    n->sense = fin->sense;
    n->next_at_vx = ring ? nullptr : v1->halfedge;
    if (ring) {
        l->forward = l->backward = l;
        n->forward = n->backward = n;
    } else {
        l->forward = l->backward = n;
        n->forward = n->backward = l;
    }
    // An edge's halfedge is its plus fin. As n copies the sense of fin, m starts at n if fin is
    // plus and at partner if fin is minus.
    m->halfedge = fin->sense == EUL_plus ? n : partner;
    m->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, m);
    o->loop = k;
    EUL__push_back_face(shell, o);
    EUL__push_front_face(front, o);
    k->halfedge = l;
    k->face = o;
    k->next = k2;
    if (k2 != nullptr) {
        k2->halfedge = n;
        k2->face = o;
    }

    EUL__w(fin)->other = l;
    EUL__w(partner)->other = n;
    partner->edge = m;
    // partner has just moved to m, so an old edge that pointed to it must point to l, which has
    // the same sense.
    if (edge->halfedge == partner) EUL__w(edge)->halfedge = l;
    if (!ring) {
        EUL__w(v2)->halfedge = l;
        if (v1 != v2) EUL__w(v1)->halfedge = n;
    }

    MOD_create_logger(as_node(o));
    MOD_create_logger(as_node(k));
    if (k2 != nullptr) MOD_create_logger(as_node(k2));
    MOD_split_logger(as_node(edge), as_node(m), 0);
    log_face_surroundings(face, body);
    EUL_note_split(as_node(m), as_node(edge));
    EUL_note_split(as_node(o), as_node(face));
    return n;
}

// Removes a two-sided slit face and the edge of the given fin; the edge on the other side of the
// slit survives. The fins outside the face, c and partner, become each other's partners on the
// kept edge.
void EUL_unslit_edge(HALFEDGE_s* fin)
{
    HALFEDGE_s* partner = fin->other;
    EDGE_s* dying = fin->edge;
    LOOP_s* loop = fin->loop;
    FACE_s* slit = loop->face;
    SHELL_s* shell = slit->shell;
    SHELL_s* front = slit->front_shell;
    BODY_s* body = EUL__body_of_face(slit);
    const bool ring = fin->vertex == nullptr;
    LOOP_s* second = nullptr;
    HALFEDGE_s* a;
    if (!ring) {
        a = fin->forward;
    } else {
        // The slit of a ring edge has two loops. The one that does not hold fin may come before or
        // after it in the face's list, so both positions are tried.
        second = slit->loop != loop ? slit->loop : slit->loop->next;
        a = second->halfedge;
    }
    HALFEDGE_s* c = a->other;
    EDGE_s* kept = c->edge;
    VERTEX_s* v2 = a->vertex;

    EUL__release_geometry(as_node(slit), 0);
    EUL__release_geometry(as_node(dying), 0);
    EUL__release_geometry(as_node(a), 0);
    EUL__release_geometry(as_node(fin), 0);
    EUL_hand_over_tag(as_node(dying));
    EUL_hand_over_tag(as_node(slit));
    EUL_forget_split(as_node(dying));
    EUL_forget_split(as_node(slit));

    // Logging comes before any unlinking, because log_face_surroundings reads the shells and
    // regions through the slit face.
    MOD_delete_logger(as_node(slit));
    MOD_delete_logger(as_node(loop));
    if (second != nullptr) MOD_delete_logger(as_node(second));
    MOD_merge_logger(as_node(kept), as_node(dying), 0);
    log_face_surroundings(slit, body);

    EUL__w(c)->other = partner;
    EUL__w(partner)->other = c;
    partner->edge = kept;
    if (kept->halfedge == a) EUL__w(kept)->halfedge = partner;
    // The senses are set afresh because partner's sense was relative to the dying edge, which may
    // run the other way. For example, if c is the plus fin of the kept edge and partner was plus
    // on the dying one, partner becomes minus here.
    EUL__w(kept->halfedge)->sense = EUL_plus;
    EUL__w(kept->halfedge->other)->sense = EUL_minus;

    if (!ring) {
        // a and fin are about to be freed, so they must leave their vertex chains first. Ring fins
        // have no vertex and are in no chain.
        EUL__unlink_fin_from_vertex(fin->vertex, fin, file_label, "EUL_unslit_edge");
        EUL__unlink_fin_from_vertex(v2, a, file_label, "EUL_unslit_edge");
    }
    EUL__unlink_edge(&EUL__w(body)->edge, dying);
    EUL__unlink_back_face(shell, slit);
    EUL__unlink_front_face(front, slit);

    EUL__free_fin(a);
    EUL__free_fin(fin);
    DS_free(dying);
    DS_free(slit);
    EUL__free_loop(loop);
    if (second != nullptr) EUL__free_loop(second);
}

// ---------------------------------------------------------------------------
// Fin-level forms of the general edge operators
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_split_edge(HALFEDGE_s* fin)
{
    const bool plus = fin->sense == EUL_plus;
    EDGE_s* created = EUL_g_split_edge(fin->edge, plus);
    // Takes the created edge's halfedge for a plus fin and the partner of that halfedge for a
    // minus one, so the caller gets the fin on the side that matches its own.
    return plus ? created->halfedge : created->halfedge->other;
}

void EUL_join_edges(HALFEDGE_s* fin) { EUL_g_join_edges(fin->edge, fin->sense == EUL_plus); }
void EUL_kill_vertex_make_ring(VERTEX_s* vertex) { EUL_g_kill_vertex_make_ring(vertex); }
void EUL_collapse_edge(HALFEDGE_s* fin) { EUL_g_collapse_edge(fin->edge, fin->sense == EUL_plus); }

HALFEDGE_s* EUL_reverse_edge(EDGE_s* edge)
{
    EUL_g_reverse_edge(edge);
    // Read after the reversal, so callers should use the returned fin and not one they took from
    // the edge beforehand.
    return edge->halfedge;
}

// ---------------------------------------------------------------------------
// Vertices on ring edges and spur edges
// ---------------------------------------------------------------------------

VERTEX_s* EUL_make_vertex_on_ring(HALFEDGE_s* fin)
{
    // Turns a ring edge into a closed edge that starts and ends at one new vertex. Both fins get
    // that vertex, while their forward and backward links stay as they are.
    HALFEDGE_s* partner = fin->other;
    FACE_s* face = fin->loop->face;
    BODY_s* body = EUL__body_of_face(face);
    auto* vertex = EUL__new_node<VERTEX_s>(VERTEX_nt);
    vertex->halfedge = fin;
    vertex->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, vertex);
    // The chain becomes fin, then partner. partner's own next_at_vx is not written, so it must
    // already be null for the chain to end there.
    EUL__w(fin)->next_at_vx = partner;
    fin->vertex = vertex;
    EUL__w(partner)->vertex = vertex;

    MOD_create_logger(as_node(vertex));
    change(fin->edge, 2);
    change(fin->loop, 2);
    change(partner->loop, 2);
    change(fin->loop->face, 2);
    change(partner->loop->face, 2);
    log_face_surroundings(face, body);
    return vertex;
}

// Grows a spur edge from the vertex where fin ends to a new vertex w. The loop runs out along ep
// and straight back, so a loop A, B with fin A becomes A, ep, fm, B. EUL_kill_edge_vertex on the
// returned vertex undoes this.
VERTEX_s* EUL_make_edge_vertex(HALFEDGE_s* fin)
{
    VERTEX_s* q = fin->vertex;
    LOOP_s* loop = fin->loop;
    FACE_s* face = loop->face;
    BODY_s* body = EUL__body_of_face(face);
    // A fin without an edge stands for a loop that is a lone vertex.
    const bool vertex_loop = fin->edge == nullptr;

    auto* w = EUL__new_node<VERTEX_s>(VERTEX_nt);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* ep = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    ep->loop = loop;
    ep->vertex = w;
    ep->edge = d;
    ep->sense = EUL_plus;
    if (!vertex_loop) {
        auto* fm = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        // Saved before fin is relinked. In a loop of one fin this is fin itself, and the links
        // then close correctly as fin, ep, fm.
        HALFEDGE_s* old_forward = fin->forward;
        ep->forward = fm;
        ep->backward = fin;
        ep->other = fm;
        fm->loop = loop;
        fm->forward = old_forward;
        fm->backward = ep;
        fm->vertex = q;
        fm->other = ep;
        fm->edge = d;
        fm->next_at_vx = q->halfedge;
        fm->sense = EUL_minus;
        EUL__w(fin)->forward = ep;
        EUL__w(old_forward)->backward = fm;
        EUL__w(q)->halfedge = fm;
    } else {
        // The lone fin is reused as the returning fin of the spur. It already ends at the old
        // vertex and is in its chain, so no chain is changed and no second fin is made.
        ep->forward = ep->backward = ep->other = fin;
        EUL__w(fin)->forward = ep;
        fin->backward = ep;
        fin->edge = d;
        fin->other = ep;
        fin->sense = EUL_minus;
    }
    w->halfedge = ep;
    w->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, w);
    d->halfedge = ep;
    d->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, d);

    MOD_create_logger(as_node(w));
    MOD_create_logger(as_node(d));
    change(loop, vertex_loop ? 4 : 2);
    change(face, 2);
    log_face_surroundings(face, body);
    return w;
}

// Removes a spur edge together with its free end w. The vertex must have no other edge: only its
// head fin h and the partner q are dealt with, and q must directly follow h in the loop.
void EUL_kill_edge_vertex(VERTEX_s* w)
{
    HALFEDGE_s* h = w->halfedge;
    HALFEDGE_s* q = h->other;
    HALFEDGE_s* j = h->backward;
    VERTEX_s* p = j->vertex;
    EDGE_s* a = h->edge;
    LOOP_s* loop = h->loop;
    FACE_s* face = loop->face;
    BODY_s* body = EUL__body_of_face(face);

    EUL__release_geometry(as_node(a), 0);
    EUL__release_geometry(as_node(w), 0);
    EUL__release_geometry(as_node(h), 0);
    EUL__release_geometry(as_node(q), 0);
    // Taken before the links change. If true, the loop is nothing but the spur, and j, the fin
    // before h, is q itself.
    const bool whole_loop = h->forward == q && q->forward == h;

    EUL_hand_over_tag(as_node(a));
    EUL_forget_split(as_node(a));
    MOD_delete_logger(as_node(w));
    MOD_delete_logger(as_node(a));
    change(j->loop, whole_loop ? 4 : 2);
    change(j->loop->face, 2);
    log_face_surroundings(face, body);

    if (whole_loop) {
        // q survives as the lone fin of a vertex loop. It keeps its vertex p and its place in p's
        // chain, which is why it is neither unlinked nor freed.
        EUL__w(j)->forward = j->backward = j;
        j->other = nullptr;
        j->edge = nullptr;
        j->sense = EUL_vertex_loop_sense;
    } else {
        EUL__w(j)->forward = q->forward;
        EUL__w(q->forward)->backward = j;
        EUL__unlink_fin_from_vertex(p, q, file_label, "EUL_kill_edge_vertex");
    }
    EUL__unlink_edge(&EUL__w(body)->edge, a);
    EUL__unlink_vertex(&body->vertex, w);
    // The loop must not keep pointing to a fin that is freed below; j survives in both cases.
    if (loop->halfedge == h || loop->halfedge == q) EUL__w(loop)->halfedge = j;

    EUL__free_fin(h);
    if (!whole_loop) EUL__free_fin(q);
    DS_free(w);
    DS_free(a);
}

// ---------------------------------------------------------------------------
// Vertex split and edge collapse
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_split_vertex(HALFEDGE_s* a, HALFEDGE_s* b)
{
    // Splits vertex p in two and joins the halves by a new edge. Both a and b must end at p. The
    // new fin n follows a and runs from p to the new vertex c, and m follows b and runs back from
    // c to p. The fins met when turning round p from a->forward up to and including b move to c.
    VERTEX_s* p = a->vertex;
    HALFEDGE_s* q = a->forward;
    HALFEDGE_s* s = b->forward;
    LOOP_s* r = a->loop;
    LOOP_s* r2 = b->loop;
    FACE_s* face = r->face;
    BODY_s* body = EUL__body_of_face(face);

    auto* c = EUL__new_node<VERTEX_s>(VERTEX_nt);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* n = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* m = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    n->loop = r;
    n->forward = q;
    n->backward = a;
    n->vertex = c;
    n->other = m;
    n->edge = d;
    n->sense = EUL_plus;
    m->loop = r2;
    m->forward = s;
    m->backward = b;
    m->vertex = p;
    m->other = n;
    m->edge = d;
    m->next_at_vx = p->halfedge;
    m->sense = EUL_minus;
    c->halfedge = n;
    c->owner = as_node(body);
    d->halfedge = n;
    d->owner = as_node(body);

    // These links must be in place before the walk below, since b->forward->other then leads to n
    // and that is what ends it.
    EUL__w(a)->forward = n;
    EUL__w(q)->backward = n;
    EUL__w(b)->forward = m;
    EUL__w(s)->backward = m;
    EUL__w(p)->halfedge = m;

    // Each step goes from a fin ending at p to the next one round the vertex. If the fins ending
    // at p come in the order a, x, b, y, the walk moves x and b and stops at n, so c ends up with
    // n, x, b while p keeps a, y, m. b must be reachable this way, because n is the only exit.
    for (HALFEDGE_s* x = q->other; x != n; x = x->forward->other) {
        EUL__unlink_fin_from_vertex(p, x, file_label, "EUL_split_vertex");
        EUL__w(x)->vertex = c;
        x->next_at_vx = c->halfedge;
        c->halfedge = x;
    }
    EUL__push_edge(&EUL__w(body)->edge, d);
    EUL__push_vertex(&body->vertex, c);

    MOD_split_logger(as_node(p), as_node(c), 1);
    MOD_create_logger(as_node(d));
    change(r, 2);
    change(r2, 2);
    change(r->face, 2);
    change(r2->face, 2);
    log_face_surroundings(face, body);
    return n;
}

// ---------------------------------------------------------------------------
// Zips
// ---------------------------------------------------------------------------

HALFEDGE_s* EUL_open_zip(HALFEDGE_s* a, HALFEDGE_s* z)
{
    // Opens edge e into the face of loop r. Edge e runs between s and v, where both a and z end.
    // It is doubled into e, with fins z and n, and d, with fins l and y, while v is doubled into v
    // and w. The loop then runs a, n, l, p: from v out to s along n and back to w along l.
    VERTEX_s* v = a->vertex;
    LOOP_s* r = a->loop;
    EDGE_s* e = z->edge;
    HALFEDGE_s* y = z->other;
    VERTEX_s* s = y->vertex;
    FACE_s* face = r->face;
    BODY_s* body = EUL__body_of_face(face);
    HALFEDGE_s* p = a->forward;

    auto* w = EUL__new_node<VERTEX_s>(VERTEX_nt);
    auto* d = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* n = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* l = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    n->loop = r;
    n->backward = a;
    n->forward = l;
    n->vertex = s;
    n->edge = e;
    n->other = z;
    n->sense = opposite(z->sense);
    n->next_at_vx = s->halfedge;
    l->loop = r;
    l->forward = p;
    l->backward = n;
    l->vertex = w;
    l->other = y;
    l->edge = d;
    l->sense = z->sense;
    w->halfedge = l;
    w->owner = as_node(body);
    // l has the sense of z and y the opposite one, so this picks the plus fin of the new edge.
    d->halfedge = z->sense == EUL_plus ? l : y;
    d->owner = as_node(body);

    EUL__w(a)->forward = n;
    EUL__w(p)->backward = l;
    EUL__w(z)->other = n;
    EUL__w(y)->other = l;
    y->edge = d;
    EUL__w(s)->halfedge = n;

    HALFEDGE_s* const start = p->other;
    HALFEDGE_s* x = start;
    do {
        // The turn round the vertex starts at p->other and passes through l, which was created at
        // w and is already in its chain. Moving it again would mean unlinking it from v, where it
        // never was. The fins not met, such as a and z, stay at v.
        if (x->vertex != w) {
            EUL__unlink_fin_from_vertex(v, x, file_label, "EUL_open_zip");
            EUL__w(x)->vertex = w;
            x->next_at_vx = w->halfedge;
            w->halfedge = x;
        }
        x = x->forward->other;
    } while (x != start);

    // y now belongs to d. n has the sense y had on e, so it takes over as the edge's halfedge.
    if (e->halfedge == y) EUL__w(e)->halfedge = n;
    EUL__push_edge(&EUL__w(body)->edge, d);
    EUL__push_vertex(&body->vertex, w);

    MOD_split_logger(as_node(e), as_node(d), 0);
    MOD_split_logger(as_node(v), as_node(w), 0);
    change(r, 4);
    change(face, 4);
    change(z->loop, 2);
    change(z->loop->face, 2);
    change(y->loop, 2);
    change(y->loop->face, 2);
    log_face_surroundings(face, body);
    EUL_note_split(as_node(d), as_node(e));
    return n;
}

// Merges the edges of fin and the fin after it by joining their outer partners q and p2, and
// merges vertex bv into p4. keep_second chooses whether the second edge or the first survives.
// Applied to the result of EUL_open_zip with keep_second false, it removes the edge and vertex
// made there. p4 and bv must differ, since their chains are joined end to end.
void EUL_close_zip(HALFEDGE_s* fin, bool keep_second)
{
    VERTEX_s* r = fin->vertex;
    HALFEDGE_s* sf = fin->forward;
    HALFEDGE_s* q = fin->other;
    HALFEDGE_s* p2 = sf->other;
    HALFEDGE_s* pb = fin->backward;
    VERTEX_s* p4 = pb->vertex;
    VERTEX_s* bv = sf->vertex;
    LOOP_s* loop = fin->loop;
    BODY_s* body = EUL__body_of_face(loop->face);
    EDGE_s* killed = keep_second ? fin->edge : sf->edge;
    EDGE_s* kept = keep_second ? sf->edge : fin->edge;

    EUL__release_geometry(as_node(killed), 0);
    EUL__release_geometry(as_node(bv), 0);
    EUL__release_geometry(as_node(fin), 0);
    EUL__release_geometry(as_node(sf), 0);
    EUL_hand_over_tag(as_node(killed));
    EUL_forget_split(as_node(killed));

    // Both fins die, so they leave their chains before bv's chain is collected; otherwise sf would
    // be handed on to p4.
    EUL__unlink_fin_from_vertex(r, fin, file_label, "EUL_close_zip");
    EUL__unlink_fin_from_vertex(bv, sf, file_label, "EUL_close_zip");

    const std::vector<HALFEDGE_s*> moved = EUL__vertex_chain(bv, file_label, "EUL_close_zip");
    for (HALFEDGE_s* x : moved) {
        // The fin of a vertex loop has no edge to go round, so only the fin itself is changed.
        if (x->edge == nullptr) {
            EUL__w(x)->vertex = p4;
            continue;
        }
        // Fins of one edge with equal sense end at the same vertex, so all of them are moved to
        // p4, including those that are not in the chain themselves.
        for (HALFEDGE_s* f : EUL__ring_of(x->edge))
            if (f->sense == x->sense) EUL__w(f)->vertex = p4;
    }
    if (!moved.empty()) {
        const std::vector<HALFEDGE_s*> own = EUL__vertex_chain(p4, file_label, "EUL_close_zip");
        // bv's fins are appended behind p4's own as one piece. If p4 has none left, they become
        // its whole chain. For example, chains f, g and h, i become f, g, h, i.
        if (own.empty())
            EUL__w(p4)->halfedge = moved.front();
        else
            EUL__w(own.back())->next_at_vx = moved.front();
        EUL__w(bv)->halfedge = nullptr;
    }

    HALFEDGE_s* after = sf->forward;
    EUL__w(pb)->forward = after;
    EUL__w(after)->backward = pb;
    if (loop->halfedge == fin || loop->halfedge == sf) EUL__w(loop)->halfedge = pb;

    EUL__w(q)->other = p2;
    EUL__w(p2)->other = q;
    if (keep_second) {
        q->edge = kept;
        // q comes from the killed edge, whose direction may differ, so its sense is derived from
        // p2, which was on the kept edge already. The other branch does the same with the roles
        // swapped.
        q->sense = opposite(p2->sense);
        // If the kept edge's halfedge is not p2, it is the dying sf, and q takes its place.
        if (kept->halfedge != p2) EUL__w(kept)->halfedge = q;
    } else {
        p2->edge = kept;
        p2->sense = opposite(q->sense);
        if (kept->halfedge != q) EUL__w(kept)->halfedge = p2;
    }

    EUL__unlink_edge(&EUL__w(body)->edge, killed);
    EUL__unlink_vertex(&body->vertex, bv);
    MOD_merge_logger(as_node(kept), as_node(killed), 0);
    MOD_merge_logger(as_node(p4), as_node(bv), 0);
    // Runs after the chains are joined, so p4 already holds the fins that came from bv.
    EUL__log_vertex_neighbourhood(p4, 2);

    EUL__free_fin(fin);
    EUL__free_fin(sf);
    DS_free(bv);
    DS_free(killed);
}
