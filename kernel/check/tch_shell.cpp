// TCH_SHELL: the checks of a body's topology between its regions and its
// halfedges: regions, shells, faces, loops, edges with their rings of fins,
// halfedges and vertices with the halfedges about them, and the rule that
// distinct shells meeting at an edge or a vertex lie in distinct regions.
//
// Invariants checked:
// - a loop's halfedges form a cycle along forward / backward naming the loop,
//   each fin's vertex being the one where its successor's opposite fin ends;
// - the fins of an edge form one ring along `other` through its primary
//   ('+') and secondary ('-') fins, every fin naming the edge, the fins of one
//   sense sharing one vertex, a face meeting the edge at most twice and then
//   in opposite senses;
// - a solid vertex's cluster (forward, then other) and its `next_at_vx`
//   chain hold the same halfedges; a sheet vertex is manifold: one closed
//   fan of faces about it, or one open fan between two boundary edges;
// - acorn shells hold exactly their vertex, which is hit twice.
//
// Walks along links that only the walk itself verifies (the fin ring, the
// cluster, the `next_at_vx` chain, the fans of a sheet vertex) are watched
// for loops and end in a class-1 report naming the ring or chain. The walk
// from a curve's owner along `next_on_curve` that finds an edge on its
// curve's ring is made once per owner while a `TCH_curve_ring_scope` lives,
// the edges it reached kept in the scope.
#include "kernel/check/tch.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/data/ds_traverse.h"

// The edges each owner's walk along `next_on_curve` reached, by owner.
struct TCH_curve_rings {
    std::unordered_map<const EDGE_s*, std::unordered_set<const EDGE_s*>> reached;
};

namespace {

constexpr const char* file_label = "TCH_SHELL";

// Points at the rings of the innermost living `TCH_curve_ring_scope` on this thread, or is null
// when there is none. Being thread_local, it needs no lock, but a scope opened on one thread does
// nothing for checks run on another.
thread_local TCH_curve_rings* active_curve_rings = nullptr;

// Calls `visit` on each edge of the walk from `first` along `next_on_curve`
// until it ends, comes back to `first` or comes round a loop, or until
// `visit` answers true; answers whether it did.
template <class Visit>
bool walk_curve_ring(EDGE_s* first, Visit&& visit)
{
    // Coming back to `first` is the regular end of a closed ring. The watch is for a chain that
    // closes on a later edge: with links A to B to C to B the test against `first` never succeeds,
    // and without the watch the walk would go on for ever.
    UTL_loop_watch<EDGE_s> watch(first);
    for (EDGE_s* e = first; e != nullptr;) {
        // The visit comes before the step, so `first` is itself part of its walk and an owner
        // finds itself at once. A null `first` visits nothing and gives false.
        if (visit(e)) return true;
        e = e->next_on_curve;
        if (e == first || (e != nullptr && watch.meets(e))) break;
    }
    return false;
}

// Whether the walk from `owner` along `next_on_curve` reaches `edge`.
bool reached_from_owner(EDGE_s* owner, const EDGE_s* edge)
{
    // With no scope alive each query walks afresh and stops as soon as the edge turns up. For n
    // edges on one curve that can take on the order of n * n steps in total; with a scope it is
    // one walk and n set lookups.
    if (active_curve_rings == nullptr) return walk_curve_ring(owner, [&](EDGE_s* e) { return e == edge; });
    // An owner already in the map keeps its stored set, which is not refreshed. The
    // `next_on_curve` links must therefore stay unchanged while a scope lives, or the answers
    // describe the old ring.
    const auto [at, fresh] = active_curve_rings->reached.try_emplace(owner);
    auto& reached = at->second;
    // An empty set would not tell an owner that was never walked from one that was, so the walk
    // hangs on `fresh` and not on the contents of the set.
    if (fresh)
        walk_curve_ring(owner, [&reached](EDGE_s* e) {
            // The answer is false for each edge so that the walk runs to its natural end: the set
            // has to serve later queries for other edges of the same curve, not only the one asked
            // for now.
            reached.insert(e);
            return false;
        });
    return reached.count(edge) != 0;
}

constexpr int body_solid = 1;
constexpr int body_wire = 2;
constexpr int body_sheet = 3;

HALFEDGE_s* he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }

node* body_of(node* body_or_shell)
{
    // TCH__edge may be handed either a body or, from the wire-edge chain, a shell. A shell leads
    // to its body through its region when it has one and through its own `body` field otherwise;
    // any other node is returned as it is.
    if (DS_node_type(body_or_shell) != SHELL_nt) return body_or_shell;
    auto* shell = reinterpret_cast<SHELL_s*>(body_or_shell);
    if (shell->region != nullptr) return TCH__n(shell->region->body);
    return TCH__n(shell->body);
}

int body_type_of(node* body)
{
    // The answer 0 for a node that is not a valid body equals none of the three body type
    // constants, so callers fall through their type-specific tests instead of reading `body_type`
    // from a wrong node.
    return DS_validate(body, BODY_nt) ? reinterpret_cast<BODY_s*>(body)->body_type : 0;
}

// The shell on the side of a fin's face that the fin faces.
SHELL_s* shell_on_side_of(const HALFEDGE_s* fin)
{
    // The fin must have a loop, which is read here without a test; the callers in this file skip
    // loopless fins first.
    FACE_s* face = fin->loop->face;
    if (face == nullptr) return nullptr;
    return fin->sense == '+' ? face->front_shell : face->shell;
}

bool edge_has_faces(const EDGE_s* edge)
{
    // Only the primary and secondary fins are looked at, because TCH__edge lets no other fin of a
    // ring be without a loop. The null tests matter: TCH__halfedge asks this about an edge whose
    // own ring may not have been checked yet.
    const HALFEDGE_s* primary = edge->halfedge;
    return primary != nullptr && (primary->loop != nullptr || (primary->other != nullptr && primary->other->loop != nullptr));
}

void report_ring_loops(const TCH_where& at, const char* what, const void* holder, const void* start)
{
    TCH__report(at, ERR_severe, "$s of $p loops without returning to $p.\n", what, holder, start);
}

// The fins of an edge's ring from its primary, checked to return to it.
void collect_fins(const TCH_where& at, EDGE_s* edge, std::vector<HALFEDGE_s*>& fins)
{
    // Callers reuse one vector over several edges, so the fins of the edge before must go first.
    // An edge without a primary fin then yields an empty list.
    fins.clear();
    HALFEDGE_s* primary = edge->halfedge;
    if (primary == nullptr) return;
    UTL_loop_watch<HALFEDGE_s> watch(primary);
    HALFEDGE_s* f = primary;
    do {
        fins.push_back(f);
        f = f->other;
        // This test has to precede the loop watch, since coming back to the primary is how a sound
        // ring ends. An edge between two faces gives primary, secondary and then stops here with
        // two fins.
        if (f == nullptr || f == primary) break;
        // The type is checked before the fin is stored or its `other` is followed, so that each
        // entry of the list can be read as a halfedge by the callers.
        TCH__require_type(at, f, HALFEDGE_nt, "other", fins.back());
        // Reached only for a fin that is not the primary, so a repeat means links such as primary
        // to a to b to a. The loop has no exit of its own for that case: it ends because the
        // severe report does not come back.
        if (watch.meets(f)) report_ring_loops(at, "Fin ring of edge", edge, primary);
    } while (true);
}

// Travels as the untyped `data` pointer of TCH__check_chain to the member callbacks below.
// `holder` is the node whose chain is being walked and `body` the body checked; each callback
// passes on the one its check expects. It lives on the caller's stack, so it must not be kept
// beyond the chain check.
struct chain_context {
    node* holder;
    node* body;
};

bool check_shell_member(node* shell, void* data)
{
    // The holder here is the region: TCH__shell takes its second argument for a region and finds
    // the body from it.
    return TCH__shell(shell, static_cast<chain_context*>(data)->holder);
}
bool check_face_member(node* face, void* data) { return TCH__face(face, static_cast<chain_context*>(data)->body); }
bool check_wire_edge_member(node* edge, void* data)
{
    // The holder here is a shell, not a body, which is why TCH__edge sends its second argument
    // through `body_of`.
    return TCH__edge(edge, static_cast<chain_context*>(data)->holder);
}
bool check_loop_member(node* loop, void* data) { return TCH__loop(loop, static_cast<chain_context*>(data)->body); }

void require_isolated_halfedge(const TCH_where& at, HALFEDGE_s* h, VERTEX_s* vertex)
{
    // An isolated vertex has a halfedge standing alone: no edge, no other, sense '?', and forward
    // and backward both leading to itself. Each condition has a report of its own, and both the
    // solid and the general branch of TCH__vertex rely on this one test.
    if (h->edge != nullptr)
        TCH__report(at, ERR_severe, "Halfedge $p of isolated vertex $p has \"edge\" $p.", TCH__p(h), TCH__p(vertex),
                    TCH__p(h->edge));
    if (h->other != nullptr)
        TCH__report(at, ERR_severe, "Halfedge $p of isolated vertex $p has \"other\" $p.", TCH__p(h), TCH__p(vertex),
                    TCH__p(h->other));
    if (h->sense != '?')
        TCH__report(at, ERR_severe, "Halfedge $p of isolated vertex $p has sense which is not 'unset'.", TCH__p(h),
                    TCH__p(vertex));
    if (h->forward != h || h->backward != h)
        TCH__report(at, ERR_severe, "Halfedge $p of isolated vertex $p joins other halfedges.", TCH__p(h),
                    TCH__p(vertex));
}

void require_at_vertex(const TCH_where& at, HALFEDGE_s* p, VERTEX_s* vertex)
{
    // One message covers a null link, a link to something that is not a vertex and a link to a
    // different vertex.
    if (p->vertex == nullptr || !DS_validate(p->vertex, VERTEX_nt) || p->vertex != vertex)
        TCH__report(at, ERR_severe, "Halfedge $p in cluster of vertex $p does not refer to vertex.", TCH__p(p),
                    TCH__p(vertex));
}

void require_forward_back(const TCH_where& at, HALFEDGE_s* p)
{
    // Only the forward side of `p` is tested. In a cluster walk that is the link about to be
    // followed, and a dummy halfedge, whose forward is null by rule, must not be passed in.
    HALFEDGE_s* f = p->forward;
    TCH__require_of(at, f, HALFEDGE_nt, "forward", p);
    if (f->backward == nullptr || !DS_validate(f->backward, HALFEDGE_nt) || f->backward != p)
        TCH__report(at, ERR_severe, "Forward halfedge of $p is $p, but backward of $p is $p.", TCH__p(p), TCH__p(f),
                    TCH__p(f), TCH__p(f->backward));
}

// The steps of a fan walk about a sheet vertex: q to q's other's backward,
// until that is null or the walk is back at `stop`; a fan that circles
// without reaching either is reported.
int fan_steps(const TCH_where& at, HALFEDGE_s* q, const HALFEDGE_s* stop, VERTEX_s* vertex)
{
    // Each step crosses one face corner. `q` ends at the vertex, so its opposite fin starts there,
    // and the halfedge before that one in its loop ends at the vertex again. The result counts the
    // steps and leaves the starting halfedge out of the count for an open fan.
    int steps = 0;
    UTL_loop_watch<HALFEDGE_s> watch(q);
    HALFEDGE_s* start = q;
    while (true) {
        HALFEDGE_s* other = q->other;
        if (other == nullptr) break;
        TCH__require_type(at, other, HALFEDGE_nt, "other", q);
        HALFEDGE_s* next = other->backward;
        // On an open fan this is the usual end: the fin across the last boundary edge is a dummy
        // and has no backward.
        if (next == nullptr) break;
        TCH__require_type(at, next, HALFEDGE_nt, "backward", other);
        ++steps;
        q = next;
        // Tested after a step, never before the first, so passing the same halfedge as start and
        // stop goes once round the fan. Three faces closed about a vertex give 3 steps, one for
        // each halfedge ending there.
        if (q == stop) break;
        // The start is left out because returning to it is handled by the next line, which ends
        // the walk quietly. What remains is a fan that circles among later halfedges, such as q to
        // r to s to r.
        if (q != start && watch.meets(q)) report_ring_loops(at, "Fan of faces at vertex", vertex, start);
        if (q == start) break;
    }
    return steps;
}

}  // namespace

// ---------------------------------------------------------------------------
// Regions, shells, faces and loops
// ---------------------------------------------------------------------------

bool TCH__region(node* region_node, node* body_node)
{
    const TCH_where at{file_label, "TCH__region"};
    auto* region = reinterpret_cast<REGION_s*>(region_node);
    auto* body = reinterpret_cast<BODY_s*>(body_node);
    // `sound` collects the findings after which checking goes on: ERR_mild_internal reports and
    // failed sub-checks clear it. ERR_severe reports do not touch it, and the code below them is
    // written on the footing that the tested condition holds. The other checks in this file follow
    // the same split.
    bool sound = true;
    if (region->shell == nullptr) {
        // A region without shells is accepted only when it is the whole region list of the body,
        // that is, the body's first region with nothing after it.
        if (body->region != region || region->next != nullptr)
            TCH__report(at, ERR_severe, "Region $p has no shells, although it is not the only one.", TCH__p(region));
    } else {
        TCH_chain shells{"shell", region_node, SHELL_nt, "next",
                         [](node* s) { return TCH__n(reinterpret_cast<SHELL_s*>(s)->next); }};
        shells.loop_checkpoint = true;
        shells.holder_link_name = "region";
        shells.holder_link = [](node* s) { return TCH__n(reinterpret_cast<SHELL_s*>(s)->region); };
        shells.record = true;
        shells.claimant = region_node;
        shells.count = 1;
        chain_context context{region_node, body_node};
        // A failed shell does not end the region's check: the region type and the attributes are
        // still looked at, so one run gives as many findings as it can.
        if (!TCH__check_chain(at, TCH__n(region->shell), shells, check_shell_member, &context)) sound = false;
    }
    const int type = body->body_type;
    // Only a solid body may have a region of type 'S'; the rule has nothing to say for a body type
    // outside the known ones.
    if (region->type == 'S' && (type == body_sheet || type == body_wire))
        TCH__report(at, ERR_severe, "Region $p in sheet or wire body is solid", TCH__p(region));
    if (!TCH__attribute_chain(at, region->attributes_features, region_node, body_node)) sound = false;
    return sound;
}

bool TCH__shell(node* shell_node, node* region_node)
{
    const TCH_where at{file_label, "TCH__shell"};
    auto* shell = reinterpret_cast<SHELL_s*>(shell_node);
    auto* region = reinterpret_cast<REGION_s*>(region_node);
    // The body is reached through the region passed in, not through the shell, so `region_node`
    // must not be null.
    node* body_node = TCH__n(region->body);
    const int type = body_type_of(body_node);
    bool sound = true;
    // A shell is either an acorn, holding a vertex and nothing else, or it has at least one face
    // or edge. The field `vertex` decides which rule applies; the switch below then narrows the
    // choice by body type.
    if (shell->vertex == nullptr) {
        if (shell->face == nullptr && shell->front_face == nullptr && shell->edge == nullptr)
            TCH__report(at, ERR_severe, "Non acorn shell $p has no edges or faces ", TCH__p(shell));
    } else {
        if (shell->face != nullptr || shell->front_face != nullptr || shell->edge != nullptr)
            TCH__report(at, ERR_severe, "Acorn shell $p has non-null edge or face fields", TCH__p(shell));
        TCH__require_type(at, shell->vertex, VERTEX_nt, "vertex", shell);
        // The link must hold both ways. TCH__vertex tests the same pair from the vertex's side,
        // where a vertex without a halfedge has to be owned by a shell that points back at it.
        if (shell->vertex->owner != shell_node)
            TCH__report(at, ERR_severe, "Vertex of acorn shell $p not owned by shell.", TCH__p(shell));
        TCH__set_traverse_ephem(TCH__n(shell->vertex), body_node, -2);
    }
    switch (type) {
    case body_solid:
    case body_sheet:
        // Together with the test above this leaves faces as the only contents a shell of a solid
        // or sheet body can have: no edge, no vertex, yet not empty.
        if (shell->edge != nullptr || shell->vertex != nullptr)
            TCH__report(at, ERR_severe, "Shell $p in solid or sheet body has non-null edge or vertex field",
                        TCH__p(shell));
        break;
    case body_wire:
        // Faces are barred, and one of vertex and edge has to be there. Since an acorn shell was
        // already refused any edge, a wire shell ends up with exactly one of the two.
        if (shell->face != nullptr || shell->front_face != nullptr || (shell->vertex == nullptr && shell->edge == nullptr))
            TCH__report(at, ERR_severe, "Shell $p in wire body has illegal combination of face, edge and vertex fields",
                        TCH__p(shell));
        break;
    default: break;
    }
    if (type == body_solid) {
        // In a solid body a shell sees its faces from one side only. In a region of type 'S' they
        // hang on `face`, in one of type 'V' on `front_face`, and the list for the other side must
        // be empty.
        if (region->type == 'S' && (shell->face == nullptr || shell->front_face != nullptr))
            TCH__report(at, ERR_severe, "Back shell $p has invalid face fields for a solid body", TCH__p(shell));
        if (region->type == 'V' && (shell->front_face == nullptr || shell->face != nullptr))
            TCH__report(at, ERR_severe, "Front shell $p has invalid face fields for a solid body", TCH__p(shell));
    } else if (type == body_sheet) {
        // What a sheet shell's lists should hold depends on whether the sheet closes off space.
        // That is judged from one face: `first_side` becomes the region behind it and
        // `second_side` the region in front of it. One of the two is the region passed in, the
        // other comes from the face's shell on the far side.
        REGION_s* first_side = nullptr;
        REGION_s* second_side = nullptr;
        if (shell->face != nullptr) {
            TCH__require_type(at, shell->face, FACE_nt, "face", shell);
            first_side = region;
            SHELL_s* front = shell->face->front_shell;
            if (front != nullptr) TCH__require_type(at, front, SHELL_nt, "front_shell", shell->face);
            // A face without a front shell gives null here, which differs from `region`, so the
            // sheet is then treated like one with different regions on its two sides.
            second_side = front != nullptr ? front->region : nullptr;
        } else if (shell->front_face != nullptr) {
            // The back shell of the first front face is reported when
            // missing, never followed.
            TCH__require_type(at, shell->front_face, FACE_nt, "front_face", shell);
            SHELL_s* back = shell->front_face->shell;
            if (back != nullptr) {
                TCH__require_type(at, back, SHELL_nt, "shell", shell->front_face);
                first_side = back->region;
            }
            second_side = region;
        }
        // Null here means that the shell has neither kind of face, or that its first front face
        // lacks a back shell. It has to come before the comparison below, which would otherwise
        // weigh a null against a region.
        if (first_side == nullptr)
            TCH__report(at, ERR_severe, "Shell $p in sheet body has no faces", TCH__p(shell));
        const bool has_both = shell->face != nullptr && shell->front_face != nullptr;
        // Equal regions mean an open sheet: one can get round its boundary, so a single shell
        // carries both sides and needs both lists. Different regions mean a closed sheet with one
        // shell inside and one outside, each with one list. A shell with both `face` and
        // `front_face` set passes with regions R and R and is reported with R and Q.
        if (first_side == second_side) {
            if (!has_both)
                TCH__report(at, ERR_severe, "Shell $p has invalid face fields for an open sheet body", TCH__p(shell));
        } else if (has_both) {
            TCH__report(at, ERR_severe, "Shell $p has invalid face fields for a closed sheet body", TCH__p(shell));
        }
    }

    chain_context context{shell_node, body_node};
    TCH_chain edges{"edge", shell_node, EDGE_nt, "next", [](node* e) { return TCH__n(reinterpret_cast<EDGE_s*>(e)->next); }};
    edges.backward_name = "previous";
    edges.backward = [](node* e) { return TCH__n(reinterpret_cast<EDGE_s*>(e)->previous); };
    edges.record = true;
    // The wire edges are claimed for the shell, where faces are claimed for the body.
    // TCH__halfedge follows the same rule when it claims a faceless edge for the edge's `owner`;
    // the two places must be changed together.
    edges.claimant = shell_node;
    edges.count = 1;
    if (!TCH__check_chain(at, TCH__n(shell->edge), edges, check_wire_edge_member, &context)) sound = false;

    TCH_chain faces{"face", shell_node, FACE_nt, "next", [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->next); }};
    faces.backward_name = "previous";
    faces.backward = [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->previous); };
    faces.holder_link_name = "shell";
    faces.holder_link = [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->shell); };
    faces.record = true;
    faces.claimant = body_node;
    faces.count = 1;
    int back_faces = 0;
    // This chain is the one that runs TCH__face on its members, and through it the loops and their
    // halfedges.
    if (!TCH__check_chain(at, TCH__n(shell->face), faces, check_face_member, &context, &back_faces)) sound = false;

    TCH_chain fronts{"front_face", shell_node, FACE_nt, "next_front",
                     [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->next_front); }};
    fronts.backward_name = "previous_front";
    fronts.backward = [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->previous_front); };
    fronts.holder_link_name = "front_shell";
    fronts.holder_link = [](node* f) { return TCH__n(reinterpret_cast<FACE_s*>(f)->front_shell); };
    fronts.record = true;
    fronts.claimant = body_node;
    fronts.count = 1;
    int front_faces = 0;
    // The front chain has its links and holders checked but gets no member callback. A face sits
    // on two lists, by `shell` and by `front_shell`, and running TCH__face from both would check
    // its loops and claim its geometry twice.
    if (!TCH__check_chain(at, TCH__n(shell->front_face), fronts, nullptr, nullptr, &front_faces)) sound = false;

    if (type == body_wire && back_faces + front_faces > 0) {
        TCH__report(at, ERR_mild_internal, "Shell $p of wire body has faces.", TCH__p(shell));
        sound = false;
    }
    if (!TCH__attribute_chain(at, shell->attributes_features, shell_node, body_node)) sound = false;
    return sound;
}

bool TCH__face(node* face_node, node* body_node)
{
    const TCH_where at{file_label, "TCH__face"};
    auto* face = reinterpret_cast<FACE_s*>(face_node);
    bool sound = TCH__box(at, face->face_box, face, false);
    const char sense = face->sense;
    if (sense != '+' && sense != '-' && sense != '?' && sense != '=')
        TCH__report(at, ERR_severe, "Face $p has invalid sense $c", TCH__p(face), sense);
    // Without a surface there is nothing to share, so links to neighbours on a surface must be
    // null as well. With one, each neighbour that exists has to point back; a null neighbour is
    // accepted on either side.
    if (face->surface == nullptr) {
        if (face->next_on_surface != nullptr || face->previous_on_surface != nullptr) {
            TCH__report(at, ERR_mild_internal, "$=node has no geom but non-null next $=node or prev $=node on geom.",
                        TCH__p(face), TCH__p(face->next_on_surface), TCH__p(face->previous_on_surface));
            sound = false;
        }
    } else {
        if (FACE_s* next = face->next_on_surface; next != nullptr && next->previous_on_surface != face) {
            TCH__report(at, ERR_mild_internal, "Dud topol on geom chain: $=node points at $=node but not vice-versa.",
                        TCH__p(face), TCH__p(next));
            sound = false;
        }
        if (FACE_s* previous = face->previous_on_surface; previous != nullptr && previous->next_on_surface != face) {
            TCH__report(at, ERR_mild_internal, "Dud topol on geom chain: $=node points at $=node but not vice-versa.",
                        TCH__p(face), TCH__p(previous));
            sound = false;
        }
        TCH__require_type(at, face->surface, SURFACE_cl, "surface", face);
        // The owner is read through LINE_s whatever class of surface this is, which relies on
        // geometry nodes keeping `owner` in the same place. TCH__halfedge and TCH__edge read the
        // owner of a curve in the same way.
        node* owner = reinterpret_cast<LINE_s*>(face->surface)->owner;
        bool reached = false;
        // A surface shared by several faces names just one of them as owner. The face is in order
        // if it can be reached from that owner along `next_on_surface`; the owner itself is found
        // at the first step. An owner that is not a face skips the walk and gets the same report
        // as a walk that misses.
        if (DS_validate(owner, FACE_nt)) {
            auto* first = reinterpret_cast<FACE_s*>(owner);
            UTL_loop_watch<FACE_s> watch(first);
            for (FACE_s* f = first; f != nullptr;) {
                if (f == face) {
                    reached = true;
                    break;
                }
                f = f->next_on_surface;
                // Stops on a full turn and also on a chain that closes on a later face. Neither is
                // reported as a loop here: the face simply counts as not reached.
                if (f == first || (f != nullptr && watch.meets(f))) break;
            }
        }
        if (!reached) {
            TCH__report(at, ERR_mild_internal, "Owner of $=node is $p but should be $=node.", TCH__p(face->surface),
                        TCH__p(owner), TCH__p(face));
            sound = false;
        }
        TCH__set_traverse_ephem(face->surface, body_node, 0);
    }

    TCH_chain loops{"loop", face_node, LOOP_nt, "next", [](node* l) { return TCH__n(reinterpret_cast<LOOP_s*>(l)->next); }};
    loops.loop_checkpoint = true;
    loops.holder_link_name = "face";
    loops.holder_link = [](node* l) { return TCH__n(reinterpret_cast<LOOP_s*>(l)->face); };
    loops.record = true;
    loops.claimant = body_node;
    loops.count = 1;
    chain_context context{face_node, body_node};
    int n_loops = 0;
    if (!TCH__check_chain(at, TCH__n(face->loop), loops, check_loop_member, &context, &n_loops)) sound = false;

    // Distinct shells on the two sides of a face mean that the face separates two regions. A face
    // with the same region on both sides, as in an open sheet, must have one and the same shell on
    // both.
    if (face->shell != nullptr && face->front_shell != nullptr && face->shell != face->front_shell &&
        face->shell->region == face->front_shell->region)
        TCH__report(at, ERR_severe, "Face $p has different front and back shells but same region.", TCH__p(face));

    // This part has to follow the loop chain check. It uses the count from there, and the walk
    // below follows `halfedge` and `forward` without tests because TCH__loop has been through
    // those links.
    if (body_type_of(body_node) == body_wire) {
        if (face->surface != nullptr) {
            TCH__report(at, ERR_mild_internal, "Face $p of wire body has non-null surface $p.", TCH__p(face),
                        TCH__p(face->surface));
            sound = false;
        }
        if (n_loops > 2) {
            TCH__report(at, ERR_mild_internal, "Face $p of wire body has more than 2 loops.", TCH__p(face));
            sound = false;
        } else if (n_loops == 2) {
            LOOP_s* first = face->loop;
            HALFEDGE_s* h = first->halfedge;
            // With two loops on a wire face, each halfedge of the first must have its other in the
            // second. The walk ends at the first halfedge that fails, so a face gives at most one
            // of these two reports.
            do {
                if (h->other == nullptr) {
                    TCH__report(at, ERR_mild_internal, "Other of halfedge $p of wire face with 2 loops is null.",
                                TCH__p(h));
                    sound = false;
                    break;
                }
                if (h->other->loop == first) {
                    TCH__report(at, ERR_mild_internal, "Other $p of halfedge $p of wire face with 2 loops is in same loop.",
                                TCH__p(h->other), TCH__p(h));
                    sound = false;
                    break;
                }
                h = h->forward;
            } while (h != first->halfedge);
        }
    }
    if (!TCH__attribute_chain(at, face->attributes_features, face_node, body_node)) sound = false;
    return sound;
}

bool TCH__loop(node* loop_node, node* body_node)
{
    const TCH_where at{file_label, "TCH__loop"};
    auto* loop = reinterpret_cast<LOOP_s*>(loop_node);
    bool sound = true;
    TCH__require_of(at, loop->halfedge, HALFEDGE_nt, "halfedge", loop);
    HALFEDGE_s* first = loop->halfedge;
    // Each halfedge's neighbours point back at it, so the cycle cannot
    // stray from its first halfedge without a report.
    HALFEDGE_s* h = first;
    // The body runs before the test, so a loop of a single halfedge, whose forward and backward
    // are itself, is checked once and then ends.
    do {
        if (!TCH__permanent(at, h)) sound = false;
        TCH__require_of(at, h->forward, HALFEDGE_nt, "forward", h);
        TCH__require_back(at, "forward", h, h->forward, "backward", h->forward->backward);
        TCH__require_of(at, h->backward, HALFEDGE_nt, "backward", h);
        TCH__require_back(at, "backward", h, h->backward, "forward", h->backward->forward);
        TCH__require_holder(at, "loop", h, h->loop, loop);
        TCH__set_traverse_ephem(TCH__n(h), body_node, 1);
        // Halfedges in a loop get their own check from here. Dummies belong to no loop and get it
        // from TCH__edge, so each halfedge is checked from one of the two places.
        if (!TCH__halfedge(TCH__n(h), body_node)) sound = false;
        h = h->forward;
    } while (h != first);

    // The loop of an isolated vertex has no edge and no direction to test. For other loops this
    // second turn waits until the first has verified the whole cycle, so it can follow `forward`
    // freely.
    if (first->edge != nullptr) {
        h = first;
        do {
            HALFEDGE_s* n = h->forward;
            EDGE_s* edge = n->edge;
            if (edge != nullptr && edge->halfedge != nullptr) {
                // The opposite fin is taken from the edge's primary and secondary, not from
                // `n->other`: where more than two fins share an edge, the next in the ring need
                // not have the opposite sense. A '+' fin starts where the '-' secondary ends, and
                // that must be the vertex of `h`. On a ring edge `h` and `n` are the same halfedge
                // and both vertices are null, which passes.
                HALFEDGE_s* opposite = n->sense == '-' ? edge->halfedge : edge->halfedge->other;
                if (opposite != nullptr && opposite->vertex != h->vertex)
                    TCH__report(at, ERR_severe, "Halfedge swimming against the tide:\n$node\nShould point to $=node",
                                TCH__p(h), TCH__p(opposite->vertex));
            }
            h = n;
        } while (h != first);
    }
    if (!TCH__attribute_chain(at, loop->attributes_features, loop_node, body_node)) sound = false;
    return sound;
}

// ---------------------------------------------------------------------------
// Halfedges, edges and vertices
// ---------------------------------------------------------------------------

bool TCH__halfedge(node* halfedge_node, node* body_node)
{
    const TCH_where at{file_label, "TCH__halfedge"};
    HALFEDGE_s* h = he(halfedge_node);
    bool sound = true;
    if (EDGE_s* edge = h->edge; edge != nullptr) {
        TCH__require_type(at, edge, EDGE_nt, "edge", h);
        // An edge with faces is claimed for the body, one without faces for its owner, in line
        // with the edge chain of TCH__shell. The edge's type is checked first because both the
        // face test and `owner` read from it.
        node* claimant = body_node;
        if (!edge_has_faces(edge)) claimant = edge->owner;
        TCH__set_traverse_ephem(TCH__n(edge), claimant, 0);
    }
    if (h->vertex != nullptr) {
        TCH__require_type(at, h->vertex, VERTEX_nt, "vertex", h);
        TCH__set_traverse_ephem(TCH__n(h->vertex), body_node, 0);
    }
    TCH__require_type(at, h->loop, LOOP_nt, "loop", h);
    if (h->other != nullptr) {
        TCH__require_type(at, h->other, HALFEDGE_nt, "other", h);
        if (h->other == h)
            TCH__report(at, ERR_severe, "Other $p of halfedge $p is not different halfedge.", TCH__p(h->other),
                        TCH__p(h));
    }
    const bool has_edge = h->edge != nullptr;
    const bool has_vertex = h->vertex != nullptr;
    const bool has_other = h->other != nullptr;
    const bool isolated = has_vertex && !has_edge && !has_other;
    // The hits expected here answer to the claims made by the edge's ring in TCH__edge and by the
    // vertex's walk in TCH__vertex, besides the one from the loop. An ordinary halfedge is met by
    // both, so 2; one on a ring edge has no vertex and one at an isolated vertex has no edge, so 1
    // each. Any other mix of links fits no kind.
    if (has_edge && has_vertex && has_other) {
        TCH__add_expected_hits(halfedge_node, 2);
    } else if (has_edge && has_other) {
        TCH__add_expected_hits(halfedge_node, 1);
    } else if (isolated) {
        TCH__add_expected_hits(halfedge_node, 1);
    } else {
        TCH__report(at, ERR_mild_internal, "$p is not halfedge of isolated vertex, ring edge or ordinary edge.",
                    TCH__p(h));
        sound = false;
    }
    if (h->curve != nullptr) {
        if (isolated) {
            TCH__report(at, ERR_severe, "\"$s\" of $=node, is a $=node.\n", "curve", TCH__p(h), TCH__p(h->curve));
        } else if (has_edge) {
            TCH__require_type(at, h->curve, CURVE_cl, "curve", h);
            TCH__set_traverse_ephem(h->curve, body_node, 0);
            // A curve on a halfedge belongs to that halfedge alone, so the owner must be the
            // halfedge itself. Curves on edges can be shared and are tested by a walk from the
            // owner instead.
            node* owner = reinterpret_cast<LINE_s*>(h->curve)->owner;
            if (owner != halfedge_node) {
                TCH__report(at, ERR_mild_internal, "Owner of $=node is $p but should be $=node.", TCH__p(h->curve),
                            TCH__p(owner), TCH__p(h));
                sound = false;
            }
        }
    }
    // No loop marks a dummy, the fin on a side of an edge where there is no face. It takes part in
    // the ring through `edge` and `other` but in no cycle, hence no forward, backward or curve.
    if (h->loop == nullptr) {
        if (h->forward != nullptr || h->backward != nullptr)
            TCH__report(at, ERR_severe, "Halfedge $p is dummy but has non-null forward or backward pointers", TCH__p(h));
        if (h->curve != nullptr) TCH__report(at, ERR_severe, "Dummy halfedge $p has curve field set", TCH__p(h));
    }
    return sound;
}

bool TCH__edge(node* edge_node, node* body_or_shell)
{
    const TCH_where at{file_label, "TCH__edge"};
    auto* edge = reinterpret_cast<EDGE_s*>(edge_node);
    node* body_node = body_of(body_or_shell);
    bool sound = TCH__box(at, edge->edge_box, edge, false);
    TCH__require_of(at, edge->halfedge, HALFEDGE_nt, "halfedge", edge);
    HALFEDGE_s* primary = edge->halfedge;
    TCH__require_of(at, primary->other, HALFEDGE_nt, "other", primary);
    // Primary and secondary must both be present and of the right type before the ring is
    // collected: the rest of the method compares each fin with one of them.
    HALFEDGE_s* secondary = primary->other;
    if (primary->sense != '+')
        TCH__report(at, ERR_severe, "Halfedge $p of edge $p does not have positive sense.", TCH__p(primary),
                    TCH__p(edge));
    if (secondary->sense != '-')
        TCH__report(at, ERR_severe, "Other $p of halfedge $p of edge $p does not have negative sense.",
                    TCH__p(secondary), TCH__p(primary), TCH__p(edge));

    std::vector<HALFEDGE_s*> fins;
    collect_fins(at, edge, fins);
    int positive = 0;
    int negative = 0;
    for (HALFEDGE_s* f : fins) {
        TCH__require_of(at, f->edge, EDGE_nt, "edge", f);
        if (f->edge != edge)
            TCH__report(at, ERR_severe, "Halfedge $p of edge $p does not refer back to same edge.", TCH__p(f),
                        TCH__p(edge));
        // One claim for each fin of the ring, counted in the hits that TCH__halfedge expects for
        // it.
        TCH__set_traverse_ephem(TCH__n(f), body_node, 0);
        // The ring's faces are read below and by the shell tests: the links
        // on the way there must be nodes of their types.
        if (f->loop != nullptr) {
            TCH__require_type(at, f->loop, LOOP_nt, "loop", f);
            TCH__require_type(at, f->loop->face, FACE_nt, "face", f->loop);
        }
        HALFEDGE_s* same_sense = f->sense == '+' ? primary : secondary;
        // Comparing with the primary or secondary of the same sense is enough to show that all
        // fins of one sense agree. On a ring edge the vertices are null on both sides of the
        // comparison, which passes.
        if (f->vertex != same_sense->vertex)
            TCH__report(at, ERR_severe, "Halfedges $p and $p of edge $p have same sense but do not point at same vertex",
                        TCH__p(f), TCH__p(same_sense), TCH__p(edge));
        if (f->loop == nullptr) {
            if (f != primary && f != secondary) TCH__report(at, ERR_severe, "Invalid dummy halfedge $p", TCH__p(f));
            // Dummies are not reached through any loop, so their own check has to start here; it
            // also makes their claim on the edge, which the expected hits below count.
            if (!TCH__halfedge(TCH__n(f), body_node)) sound = false;
        } else if (f->sense == '+') {
            ++positive;
        } else {
            ++negative;
        }
    }
    // A dummy stands in for a missing face on its side, so it may not share its sense with a real
    // fin. A boundary edge of a sheet has one real fin and one dummy of the opposite sense: counts
    // 1 and 0, or 0 and 1, and both tests pass.
    if (primary->loop == nullptr && positive > 0) {
        TCH__report(at, ERR_mild_internal, "$=node has a positive dummy halfedge AND positive fins!", TCH__p(edge));
        sound = false;
    } else if (secondary->loop == nullptr && negative > 0) {
        TCH__report(at, ERR_mild_internal, "$=node has a negative dummy halfedge AND negative fins!", TCH__p(edge));
        sound = false;
    }
    // With at most one real fin in each sense no face can meet the edge twice in one direction, so
    // the pairwise search is kept for edges where more faces come together.
    if (positive > 1 || negative > 1) {
        const std::size_t n = fins.size();
        for (std::size_t i = 0; i < n; ++i) {
            HALFEDGE_s* f = fins[i];
            if (f->loop == nullptr || (f->sense == '+' ? positive : negative) <= 1) continue;
            FACE_s* face = f->loop->face;
            int met = 0;
            for (std::size_t k = 1; k < n; ++k) {
                HALFEDGE_s* g = fins[(i + k) % n];
                if (g->loop == nullptr || g->loop->face != face) continue;
                ++met;
                // The first further meeting with the same face is allowed if its sense is
                // opposite, as when a face touches both sides of the edge. For fins +, -, + of one
                // face, starting at the first: '-' makes `met` 1 and passes, the second '+' makes
                // it 2 and is reported.
                if (met == 1 && g->sense != f->sense) continue;
                TCH__report(at, ERR_severe, "$=node meets $=node more than once in a single direction.", TCH__p(face),
                            TCH__p(edge));
            }
        }
    }
    if (secondary == primary)
        TCH__report(at, ERR_severe, "Other $p of halfedge $p is not different halfedge.", TCH__p(secondary),
                    TCH__p(primary));
    // Each fin claims its edge once in TCH__halfedge, called from the fin's loop or from the dummy
    // case above. A sheet's boundary edge thus expects 2 hits, one by each route.
    TCH__add_expected_hits(edge_node, static_cast<int>(fins.size()));

    TCH__require_type(at, primary->vertex, VERTEX_nt, "vertex", primary);
    TCH__require_type(at, secondary->vertex, VERTEX_nt, "vertex", secondary);
    // No vertex at either end makes a ring edge, closed on itself, and a halfedge of it can only
    // be followed by itself or, for a dummy, by nothing. Exactly one vertex is not a possible
    // state.
    if (primary->vertex == nullptr && secondary->vertex == nullptr) {
        for (HALFEDGE_s* f : {primary, secondary})
            if ((f->forward != nullptr && f->forward != f) || (f->backward != nullptr && f->backward != f))
                TCH__report(at, ERR_severe, "Halfedge $p of ring edge joins other halfedges.", TCH__p(f));
    } else if (primary->vertex == nullptr || secondary->vertex == nullptr) {
        TCH__report(at, ERR_severe, "Edge $p has only one vertex.", TCH__p(edge));
    }

    if (edge->curve == nullptr) {
        if (edge->next_on_curve != nullptr || edge->previous_on_curve != nullptr) {
            TCH__report(at, ERR_mild_internal, "$=node has no geom but non-null next $=node or prev $=node on geom.",
                        TCH__p(edge), TCH__p(edge->next_on_curve), TCH__p(edge->previous_on_curve));
            sound = false;
        }
    } else {
        TCH__require_type(at, edge->curve, CURVE_cl, "curve", edge);
        TCH__set_traverse_ephem(edge->curve, body_node, 0);
        if (EDGE_s* next = edge->next_on_curve; next != nullptr && next->previous_on_curve != edge) {
            TCH__report(at, ERR_mild_internal, "Dud topol on geom chain: $=node points at $=node but not vice-versa.",
                        TCH__p(edge), TCH__p(next));
            sound = false;
        }
        if (EDGE_s* previous = edge->previous_on_curve; previous != nullptr && previous->next_on_curve != edge) {
            TCH__report(at, ERR_mild_internal, "Dud topol on geom chain: $=node points at $=node but not vice-versa.",
                        TCH__p(edge), TCH__p(previous));
            sound = false;
        }
        node* owner = reinterpret_cast<LINE_s*>(edge->curve)->owner;
        // The order matters: the owner is treated as an edge only once it has validated as one. A
        // curve's neighbours and its owner are tested apart, because edges can point at each other
        // correctly and still form a ring that the owner is not on.
        if (!DS_validate(owner, EDGE_nt) || !reached_from_owner(reinterpret_cast<EDGE_s*>(owner), edge)) {
            TCH__report(at, ERR_mild_internal, "Owner of $=node is $p but should be $=node.", TCH__p(edge->curve),
                        TCH__p(owner), TCH__p(edge));
            sound = false;
        }
    }
    if (!TCH__attribute_chain(at, edge->attributes_features, edge_node, body_node)) sound = false;
    return sound;
}

bool TCH__vertex(node* vertex_node, node* body_node)
{
    const TCH_where at{file_label, "TCH__vertex"};
    auto* vertex = reinterpret_cast<VERTEX_s*>(vertex_node);
    bool sound = true;
    int count = 0;
    // Whether there is a halfedge decides who must own the vertex: a shell for an acorn vertex,
    // the body for any other. The owner's type is checked in both cases before its fields are
    // read.
    const bool acorn = vertex->halfedge == nullptr;
    if (acorn) {
        if (!DS_validate(vertex->owner, SHELL_nt))
            TCH__report(at, ERR_severe, "Acorn vertex $p not owned by a shell", TCH__p(vertex));
        if (reinterpret_cast<SHELL_s*>(vertex->owner)->vertex != vertex)
            TCH__report(at, ERR_severe, "Owning shell of acorn vertex $p does not point at it.", TCH__p(vertex));
    } else {
        if (!DS_validate(vertex->owner, BODY_nt))
            TCH__report(at, ERR_severe, "Non-acorn vertex $p not owned by a body", TCH__p(vertex));
        const int owner_type = reinterpret_cast<BODY_s*>(vertex->owner)->body_type;
        TCH__require_type(at, vertex->halfedge, HALFEDGE_nt, "halfedge", vertex);
        HALFEDGE_s* h = vertex->halfedge;
        // On a solid body a halfedge without an edge must be the only one at the vertex, so
        // nothing may follow it on `next_at_vx` and the count is 1.
        if (owner_type == body_solid && h->edge == nullptr) {
            TCH__set_traverse_ephem(TCH__n(h), body_node, 0);
            if (h->vertex == nullptr || !DS_validate(h->vertex, VERTEX_nt) || h->vertex != vertex)
                TCH__report(at, ERR_severe, "Halfedge of isolated vertex $p is $p, but vertex of $p is $p.",
                            TCH__p(vertex), TCH__p(h), TCH__p(h), TCH__p(h->vertex));
            require_isolated_halfedge(at, h, vertex);
            if (h->next_at_vx != nullptr)
                TCH__report(at, ERR_severe, "Isolated $=node of $=node on solid body has non-null \"next_at_vx\"",
                            TCH__p(h->next_at_vx), TCH__p(vertex));
            count = 1;
        } else if (owner_type == body_solid) {
            // From a halfedge ending at the vertex, its forward starts there, and the other of
            // that one ends there again. Each link is checked in both directions before it is
            // followed, and the return to `h` closes the cluster.
            UTL_loop_watch<HALFEDGE_s> watch(h);
            HALFEDGE_s* p = h;
            do {
                ++count;
                TCH__set_traverse_ephem(TCH__n(p), body_node, 0);
                require_at_vertex(at, p, vertex);
                require_forward_back(at, p);
                HALFEDGE_s* f = p->forward;
                TCH__require_of(at, f->other, HALFEDGE_nt, "other", f);
                HALFEDGE_s* o = f->other;
                // Only two fins may share an edge here, so following `other` twice has to come
                // back to the same halfedge.
                if (o->other == nullptr || !DS_validate(o->other, HALFEDGE_nt) || o->other != f)
                    TCH__report(at, ERR_severe, "Other halfedge of $p is $p, but other of $p is $p.", TCH__p(f),
                                TCH__p(o), TCH__p(o), TCH__p(o->other));
                p = o;
                if (p != h && watch.meets(p)) report_ring_loops(at, "Cluster of vertex", vertex, h);
            } while (p != h);
            int members = 0;
            UTL_loop_watch<HALFEDGE_s> chain_watch(h);
            for (HALFEDGE_s* q = h; q != nullptr; q = q->next_at_vx) {
                if (q != h) {
                    TCH__require_type(at, q, HALFEDGE_nt, "next_at_vx", vertex);
                    if (chain_watch.meets(q) || q == h) report_ring_loops(at, "\"next_at_vx\" chain of vertex", vertex, h);
                }
                require_at_vertex(at, q, vertex);
                ++members;
                if (q->next_at_vx == h) report_ring_loops(at, "\"next_at_vx\" chain of vertex", vertex, h);
            }
            // Only the sizes are compared. If two separate groups of 3 halfedges touch at one
            // vertex, the walk by forward and other finds 3 while the chain lists 6, and the
            // vertex is reported.
            if (members != count)
                TCH__report(at, ERR_severe, "Vertex $p has $d fwd/other halfedges, but $d in direct chain.",
                            TCH__p(vertex), count, members);
        } else {
            UTL_loop_watch<HALFEDGE_s> chain_watch(h);
            for (HALFEDGE_s* p = h; p != nullptr; p = p->next_at_vx) {
                if (p != h) {
                    TCH__require_type(at, p, HALFEDGE_nt, "next_at_vx", vertex);
                    if (chain_watch.meets(p)) report_ring_loops(at, "\"next_at_vx\" chain of vertex", vertex, h);
                }
                if (p->next_at_vx == h) report_ring_loops(at, "\"next_at_vx\" chain of vertex", vertex, h);
                require_at_vertex(at, p, vertex);
                TCH__require_type(at, p->loop, LOOP_nt, "loop", p);
                if (p->loop != nullptr) TCH__require_type(at, p->loop->face, FACE_nt, "face", p->loop);
                TCH__set_traverse_ephem(TCH__n(p), body_node, 0);
                ++count;
                // A dummy has no forward by rule, so this test is limited to halfedges in a loop;
                // a halfedge without an edge is covered by the isolated test just below.
                if (p->loop != nullptr && p->edge != nullptr) require_forward_back(at, p);
                if (p->edge == nullptr) {
                    require_isolated_halfedge(at, p, vertex);
                    continue;
                }
                TCH__require_type(at, p->edge, EDGE_nt, "edge", p);
                HALFEDGE_s* primary = p->edge->halfedge;
                // Outside solid bodies an edge can have more than two fins. The chain names only a
                // primary or secondary fin for an edge, and the further fins at this vertex are
                // picked up from the ring below.
                if (p != primary && (primary == nullptr || p != primary->other)) {
                    TCH__report(at, ERR_mild_internal, "Halfedge $p in chain at vertex $p is not primary or secondary.",
                                TCH__p(p), TCH__p(vertex));
                    sound = false;
                }
                // The other fins of p's ring at this vertex with p's sense;
                // the i-th fin met must not come round again within i steps,
                // which ends a ring that circles without reaching p.
                int i = 0;
                for (HALFEDGE_s* o = p->other; o != nullptr && o != p; o = o->other, ++i) {
                    TCH__require_type(at, o, HALFEDGE_nt, "other", p);
                    // Same vertex and same sense picks the fins that end here beside `p`. For a
                    // ring +, -, +, - with `p` the first, the third is counted and the edge adds 2
                    // in all.
                    if (o->vertex == vertex && o->sense == p->sense) {
                        ++count;
                        TCH__set_traverse_ephem(TCH__n(o), body_node, 0);
                    }
                    HALFEDGE_s* r = o->other;
                    for (int step = 0; step < i && r != nullptr && r != p; ++step, r = r->other)
                        if (r == o)
                            TCH__report(at, ERR_severe,
                                        "Halfedge other ring has looped without returning to the start halfedge");
                    if (r == o)
                        TCH__report(at, ERR_severe,
                                    "Halfedge other ring has looped without returning to the start halfedge");
                }
            }
        }
        // A wire passes through a vertex or ends at it, so a vertex joining three edges is not
        // accepted in a wire body.
        if (body_type_of(body_node) == body_wire && count > 2) {
            TCH__report(at, ERR_mild_internal, "Vertex $p of wire body has more than 2 attached edges.", TCH__p(vertex));
            sound = false;
        }
        // Each halfedge that names this vertex claims it once in TCH__halfedge, and `count` has
        // gathered those halfedges. For an acorn vertex it stays 0 and no hits are announced here.
        if (count > 0) TCH__add_expected_hits(vertex_node, count);

        // A vertex with a single halfedge has nothing that could split into several fans, so the
        // manifold test starts at two.
        if (owner_type == body_sheet && h->next_at_vx != nullptr) {
            std::vector<HALFEDGE_s*> chain;
            // No loop watch is needed: the walk above has already followed this chain to its null
            // end.
            for (HALFEDGE_s* q = h; q != nullptr; q = q->next_at_vx) chain.push_back(q);
            const int n = static_cast<int>(chain.size());
            bool boundary = false;
            for (HALFEDGE_s* q : chain) {
                // A halfedge without an edge cannot be part of a fan, so at a vertex with further
                // halfedges it already breaks the rule.
                if (q->edge == nullptr)
                    TCH__report(at, ERR_severe, "Vertex $p in sheet body fails manifoldness checks", TCH__p(vertex));
                if (q->loop == nullptr) boundary = true;
            }
            if (boundary) {
                // An open fan of k faces holds k + 1 halfedges ending at the
                // vertex: the loopless fin it starts from and the k reached
                // from it in k steps. A manifold boundary vertex has one such
                // fan holding the whole chain; two open fans touching only at
                // the vertex each start from a loopless fin of their own.
                int covered = 0;
                int fans = 0;
                for (HALFEDGE_s* q : chain)
                    if (q->loop == nullptr) {
                        ++fans;
                        covered += 1 + fan_steps(at, q, nullptr, vertex);
                    }
                // Both tests are needed. One open fan of two faces has n = 3 and covers 1 + 2 = 3.
                // Two open fans of one face each have n = 4 and cover 2 + 2 = 4, so only `fans`
                // shows the fault. An open fan beside a closed one has `fans` 1 but leaves the
                // closed one uncovered.
                if (covered < n || fans > 1) TCH__report(at, ERR_severe, "Vertex $p is not manifold", TCH__p(vertex));
            } else {
                // Without a boundary one turn from `h` must meet the whole chain. Two closed fans
                // of 3 faces touching at the vertex give 3 steps against n = 6.
                if (fan_steps(at, h, h, vertex) < n) TCH__report(at, ERR_severe, "Vertex $p is not manifold", TCH__p(vertex));
            }
        }
    }
    if (POINT_s* point = vertex->point; point != nullptr) {
        TCH__require_type(at, point, POINT_nt, "point", vertex);
        TCH__set_traverse_ephem(TCH__n(point), body_node, 0);
        // A point belongs to one vertex and is not shared, so its owner must be exactly this
        // vertex, with no walk as for curves and surfaces.
        if (point->owner != vertex_node) {
            TCH__report(at, ERR_mild_internal, "Owner of $=node is $p but should be $=node.", TCH__p(point),
                        TCH__p(point->owner), TCH__p(vertex));
            sound = false;
        }
    }
    if (!TCH__attribute_chain(at, vertex->attributes_features, vertex_node, body_node)) sound = false;
    return sound;
}

bool TCH__edge_shells_regions(node* edge_node)
{
    const TCH_where at{file_label, "TCH__edge_shells_regions"};
    auto* edge = reinterpret_cast<EDGE_s*>(edge_node);
    std::vector<HALFEDGE_s*> fins;
    collect_fins(at, edge, fins);
    // Compares each pair of fins that have faces, taking for each the shell it looks into. The
    // same shell may appear at several fins; what is reported is two different shells with one
    // region. Findings go out as severe reports, so the value returned is true whenever the end is
    // reached.
    for (std::size_t i = 0; i < fins.size(); ++i) {
        if (fins[i]->loop == nullptr) continue;
        SHELL_s* s = shell_on_side_of(fins[i]);
        for (std::size_t k = i + 1; k < fins.size(); ++k) {
            if (fins[k]->loop == nullptr) continue;
            SHELL_s* t = shell_on_side_of(fins[k]);
            if (s != nullptr && t != nullptr && s != t && s->region == t->region)
                TCH__report(at, ERR_severe, "Shells $p and $p meet at edge $p and share a region.", TCH__p(s), TCH__p(t),
                            TCH__p(edge));
        }
    }
    return true;
}

bool TCH__vertex_shells_regions(node* vertex_node)
{
    const TCH_where at{file_label, "TCH__vertex_shells_regions"};
    auto* vertex = reinterpret_cast<VERTEX_s*>(vertex_node);
    DS_traverse_scope mark;
    // A refused claim (reported by the mark service) leaves the vertex
    // untested, which must not pass as sound.
    if (!mark.claimed()) return false;
    // One mark bit serves for shells and regions alike. On a shell it says that the shell has been
    // seen at this vertex, on a region that some shell seen here lies in it.
    const int bit = mark.bit();
    std::vector<node*> marked;
    bool sound = true;
    auto visit = [&](SHELL_s* shell) {
        // A shell met again through another fin stops here, before its region is looked at.
        // Otherwise its own earlier mark on the region would pass for that of a second shell.
        if (shell == nullptr || DS_traverse_is_set(TCH__n(shell), bit)) return;
        DS_traverse_set(TCH__n(shell), bit);
        marked.push_back(TCH__n(shell));
        REGION_s* region = shell->region;
        if (region == nullptr) return;
        // The shell is new but its region is marked already, so a different shell in that region
        // was met before. With shells A and B both in R, A marks R and B finds it marked.
        if (DS_traverse_is_set(TCH__n(region), bit)) {
            TCH__report(at, ERR_mild_internal, "Distinct shells sharing region meet at vertex $p ", TCH__p(vertex));
            sound = false;
            return;
        }
        DS_traverse_set(TCH__n(region), bit);
        marked.push_back(TCH__n(region));
    };
    std::vector<HALFEDGE_s*> fins;
    // The chain is followed without a loop watch, so it has to be one that TCH__vertex has already
    // found to end.
    for (HALFEDGE_s* g = vertex->halfedge; g != nullptr; g = g->next_at_vx) {
        if (g->edge == nullptr) {
            // A halfedge without an edge sits alone inside a face, so the shells on both sides of
            // that face meet at the vertex.
            if (g->loop != nullptr && g->loop->face != nullptr) {
                visit(g->loop->face->front_shell);
                visit(g->loop->face->shell);
            }
        } else if (edge_has_faces(g->edge)) {
            // All fins of the edge are visited, not only `g`, since each face at the edge also
            // reaches the vertex and may bring in another shell.
            collect_fins(at, g->edge, fins);
            for (HALFEDGE_s* f : fins)
                if (f->loop != nullptr) visit(shell_on_side_of(f));
        } else if (DS_node_type(g->edge->owner) == SHELL_nt) {
            // An edge without faces has no side to ask for a shell; its shell is the owner,
            // provided the owner is one.
            visit(reinterpret_cast<SHELL_s*>(g->edge->owner));
        }
    }
    // Each mark set above was also put in `marked`, so clearing that list clears them all. It must
    // happen before `mark.end()` gives the bit up, or a later holder of the bit would find nodes
    // already marked.
    for (node* n : marked) DS_traverse_unset(n, bit);
    mark.end();
    return sound;
}

TCH_curve_ring_scope::TCH_curve_ring_scope() : rings_(std::make_unique<TCH_curve_rings>()), outer_(active_curve_rings)
{
    // The previous pointer was saved in `outer_` before this replaces it. A nested scope begins
    // with empty rings of its own and does not look into the outer one.
    active_curve_rings = rings_.get();
}

// Restores the enclosing scope's rings, or null for the outermost. The body runs before `rings_`
// is destroyed, so the thread's pointer does not outlast what it points at. Scopes must end on the
// thread that opened them and in reverse order of opening.
TCH_curve_ring_scope::~TCH_curve_ring_scope() { active_curve_rings = outer_; }
