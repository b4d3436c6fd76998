// General body operators: the region-level Euler operators of general
// (cellular) bodies and the constructors the other operators share: empty
// bodies, acorn, ring-edge and face shells, regions and their types, moving
// and merging shells and regions, merging two bodies, splitting off the part
// of a body reachable from a shell, and setting a body's type.
//
// A POINT made by `EUL_create_point` belongs to no part until the caller
// attaches it to a vertex.
//
// Invariants kept here (besides those of eul.h):
//  - a body's region chain is headed by its first region, linked by REGION
//    `next`/`previous`, each naming the body; a new region is void ('V');
//  - a general body (type 6) has no first shell and its shells a null
//    `body`; a body of another type has a first shell, and its shells with
//    back faces or without front faces name it. The shells these operators
//    create or move get a null `body`;
//  - EDGE and VERTEX `owner` is the body, except a wire edge's and an acorn
//    vertex's, which is their shell.
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// These two names are passed to `ERR_report` by `EUL_g_disjoin_body` so that a refusal can be
// placed.
constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_GENERAL_BODIES";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

// The fields that lead every geometry node (POINT, curves, surfaces).
struct geometry_head {
    std::int32_t node_id;
    node* attributes_features;
    node* owner;
    node* next;
    node* previous;
};
// The chain code below reads points, curves and surfaces through `geometry_head` whatever their
// real type, so `owner`, `next` and `previous` must sit at the same offsets. A field moved in one
// of the types tested here stops the build rather than corrupting chains at run time.
static_assert(offsetof(POINT_s, owner) == offsetof(geometry_head, owner) &&
              offsetof(POINT_s, next) == offsetof(geometry_head, next) &&
              offsetof(POINT_s, previous) == offsetof(geometry_head, previous) &&
              offsetof(LINE_s, owner) == offsetof(geometry_head, owner) &&
              offsetof(LINE_s, next) == offsetof(geometry_head, next) &&
              offsetof(PLANE_s, previous) == offsetof(geometry_head, previous),
              "geometry nodes lead with node_id, attributes, owner, next, previous");

geometry_head* geom(node* n) { return reinterpret_cast<geometry_head*>(n); }

void append_geometry(node** head, node* from, node* old_owner, node* new_owner)
{
    EUL__append_geometry(head, from, old_owner, new_owner);
}

}  // namespace

// Splices the chain headed by `from` onto the tail of `*head`. A null `new_owner` leaves the
// owners as they are; a null `old_owner` with a new one given rewrites them all; with both given,
// only nodes owned by `old_owner` change. So with owners b, x, b and the pair (b, a) the result is
// a, x, a. The pointer that headed the source chain is not cleared, so the caller must do it.
void EUL__append_geometry(node** head, node* from, node* old_owner, node* new_owner)
{
    if (from == nullptr) return;
    for (node* g = from; g != nullptr; g = geom(g)->next)
        if (new_owner != nullptr && (old_owner == nullptr || geom(g)->owner == old_owner))
            EUL__w(geom(g))->owner = new_owner;
    // With no target chain, `from` becomes the head itself, and its back link must be null as for
    // any head.
    if (*head == nullptr) {
        *head = from;
        EUL__w(geom(from))->previous = nullptr;
        return;
    }
    // The tail is found by walking, so the cost grows with the length of the target chain.
    node* last = *head;
    while (geom(last)->next != nullptr) last = geom(last)->next;
    EUL__w(geom(last))->next = from;
    EUL__w(geom(from))->previous = last;
}

namespace {

// Moves the whole back-face chain of `gone` to the tail of `kept`. A face sits in two chains at
// once, `next`/`previous` for its back shell and `next_front`/`previous_front` for its front
// shell, and only the first pair and `shell` are touched here.
void append_back_faces(SHELL_s* kept, SHELL_s* gone)
{
    FACE_s* first = gone->face;
    if (first == nullptr) return;
    for (FACE_s* f = first; f != nullptr; f = f->next) EUL__w(f)->shell = kept;
    // `gone` lets go of the chain before the splice, so that no face is reachable from two shells
    // once `gone` is unlinked and freed.
    EUL__w(gone)->face = nullptr;
    if (kept->face == nullptr) {
        EUL__w(kept)->face = first;
        EUL__w(first)->previous = nullptr;
        return;
    }
    FACE_s* last = kept->face;
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
    EUL__w(first)->previous = last;
}

// The counterpart for the front side, working on `front_shell`, `next_front` and `previous_front`.
// A face with both sides in `gone` needs this call and `append_back_faces`, as each one renames a
// single side.
void append_front_faces(SHELL_s* kept, SHELL_s* gone)
{
    FACE_s* first = gone->front_face;
    if (first == nullptr) return;
    for (FACE_s* f = first; f != nullptr; f = f->next_front) EUL__w(f)->front_shell = kept;
    EUL__w(gone)->front_face = nullptr;
    if (kept->front_face == nullptr) {
        EUL__w(kept)->front_face = first;
        EUL__w(first)->previous_front = nullptr;
        return;
    }
    FACE_s* last = kept->front_face;
    while (last->next_front != nullptr) last = last->next_front;
    EUL__w(last)->next_front = first;
    EUL__w(first)->previous_front = last;
}

// Appends the edge chain from `first` at the end of `*head`, giving each
// edge the owner.
void append_edges(EDGE_s** head, EDGE_s* first, node* owner)
{
    // The head pointer that `first` came from stays set, so the callers null it afterwards:
    // `EUL_merge_shells` in the shell, `general_merge` in the body.
    if (first == nullptr) return;
    for (EDGE_s* e = first; e != nullptr; e = e->next) EUL__w(e)->owner = owner;
    if (*head == nullptr) {
        *head = first;
        EUL__w(first)->previous = nullptr;
        return;
    }
    EDGE_s* last = *head;
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
    EUL__w(first)->previous = last;
}

// Appends the shell chain from `first` at the end of the region's chain,
// each shell naming the region.
void append_shells(REGION_s* region, SHELL_s* first)
{
    // Shells are linked forward only, so there is no back link to mend. The old region still
    // points at `first` afterwards and the caller must null that; the shells' `body` is not
    // touched either.
    if (first == nullptr) return;
    for (SHELL_s* s = first; s != nullptr; s = s->next) EUL__w(s)->region = region;
    if (region->shell == nullptr) {
        EUL__w(region)->shell = first;
        return;
    }
    SHELL_s* last = region->shell;
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
}

// A shell that carries back faces or carries no front faces: the shells
// that name their body in a body that is not general.
bool names_its_body(const SHELL_s* shell) { return shell->face != nullptr || shell->front_face == nullptr; }

// The first shell a non-general body takes: its first region's first shell
// or, when that shell has front faces, the back shell of its first front
// face.
SHELL_s* first_shell_candidate(BODY_s* body)
{
    // Gives null for a body without regions or with an empty first region. Example: the first
    // region's shell S1 lists face F in front and F's back shell is S2, so S2 is returned; S2 may
    // lie in another region than the first.
    if (body->region == nullptr || body->region->shell == nullptr) return nullptr;
    SHELL_s* shell = body->region->shell;
    if (shell->front_face != nullptr) shell = shell->front_face->shell;
    return shell;
}

}  // namespace

// ---------------------------------------------------------------------------
// Topological records
// ---------------------------------------------------------------------------

void EUL__init_body_resolution(BODY_s* body, REGION_s* region)
{
    // Sets the body's side of the link only; `region->body` is left to the caller.
    // `EUL_g_disjoin_body` passes a null region and then fills the chain by pushing regions onto
    // it.
    EUL__w(body)->res_size = RES_size();
    body->res_linear = RES_linear();
    body->region = region;
}

// ---------------------------------------------------------------------------
// Bodies and shells
// ---------------------------------------------------------------------------

BODY_s* EUL_make_empty_body(PARTITION_s* partition)
{
    auto* body = EUL__new_node<BODY_s>(BODY_nt);
    auto* region = EUL__new_node<REGION_s>(REGION_nt);
    EUL__init_body_resolution(body, region);
    region->body = body;
    // A null partition means the current one of the roll data.
    if (partition == nullptr) partition = DS_roll_data()->current_partition;
    MOD_attach_to_partition(as_node(body), partition);
    MOD_create_logger(as_node(region));
    MOD_create_logger(as_node(body));
    return body;
}

// Adds a shell made of a single vertex at the head of the region's shell chain. The vertex goes
// into the body's vertex chain although its owner is the shell, which is why code that moves
// vertices between bodies tests the owner before rewriting it.
SHELL_s* EUL_make_acorn_shell(REGION_s* region)
{
    BODY_s* body = region->body;
    auto* shell = EUL__new_node<SHELL_s>(SHELL_nt);
    auto* vertex = EUL__new_node<VERTEX_s>(VERTEX_nt);
    shell->next = region->shell;
    shell->vertex = vertex;
    shell->region = region;
    vertex->owner = as_node(shell);
    EUL__push_vertex(&EUL__w(body)->vertex, vertex);
    EUL__w(region)->shell = shell;
    MOD_create_logger(as_node(vertex));
    MOD_create_logger(as_node(shell));
    MOD_change_logger(as_node(region), 2);
    MOD_change_logger(as_node(body), 2);
    return shell;
}

// Adds a shell with one closed wire edge that has no vertex. The edge hangs on the shell's own
// edge chain, not on the body's, and the two halfedges name each other through `other`, the plus
// one being the edge's entry. As neither gets a vertex, code that reads end vertices must allow
// for null, as `flood_shell` does.
SHELL_s* EUL_make_ring_shell(REGION_s* region)
{
    BODY_s* body = region->body;
    auto* shell = EUL__new_node<SHELL_s>(SHELL_nt);
    auto* edge = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* plus = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    shell->next = region->shell;
    shell->edge = edge;
    shell->region = region;
    edge->halfedge = plus;
    edge->owner = as_node(shell);
    plus->other = minus;
    plus->edge = edge;
    plus->sense = EUL_plus;
    minus->other = plus;
    minus->edge = edge;
    minus->sense = EUL_minus;
    EUL__w(region)->shell = shell;
    MOD_create_logger(as_node(edge));
    MOD_create_logger(as_node(shell));
    MOD_change_logger(as_node(region), 4);
    MOD_change_logger(as_node(body), 2);
    return shell;
}

// Adds a face without loops that separates `region` from a new region. The face's front lies in a
// new shell of `region` and its back in the only shell of the new one, so two shells are made for
// one face. The new region copies the type of `region`.
REGION_s* EUL_make_face_region(REGION_s* region)
{
    BODY_s* body = region->body;
    auto* back = EUL__new_node<SHELL_s>(SHELL_nt);
    auto* front = EUL__new_node<SHELL_s>(SHELL_nt);
    auto* created = EUL__new_node<REGION_s>(REGION_nt);
    auto* face = EUL__new_node<FACE_s>(FACE_nt);
    created->body = body;
    created->shell = back;
    created->type = region->type;
    front->next = region->shell;
    front->region = region;
    front->front_face = face;
    back->face = face;
    back->region = created;
    face->shell = back;
    face->front_shell = front;
    // The new region goes to the tail, so the body's first region stays the same. The walk needs
    // at least one region, which `region` itself provides.
    REGION_s* last = body->region;
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = created;
    created->previous = last;
    EUL__w(region)->shell = front;
    MOD_create_logger(as_node(face));
    MOD_create_logger(as_node(back));
    MOD_create_logger(as_node(front));
    MOD_split_logger(as_node(region), as_node(created), 1);
    MOD_change_logger(as_node(body), 2);
    return created;
}

// ---------------------------------------------------------------------------
// Regions
// ---------------------------------------------------------------------------

void EUL_set_region_type(REGION_s* region, bool solid)
{
    // Changes only the region: the body's type, its first shell and the shells' `body` stay as
    // they were.
    EUL__w(region)->type = solid ? EUL_solid_region : EUL_void_region;
    MOD_change_logger(as_node(region), 4);
    MOD_change_logger(as_node(region->body), 2);
}

// Reorders the chain by taking the region out and pushing it back at the head. A region that is
// already first is not relinked, yet the change is still logged for it and the body.
void EUL_set_first_region(REGION_s* region)
{
    BODY_s* body = region->body;
    if (body->region != region) {
        EUL__unlink_region(body, region);
        EUL__push_region(body, region);
    }
    MOD_change_logger(as_node(region), 2);
    MOD_change_logger(as_node(body), 2);
}

// Moves the shells of `gone` to the tail of `kept` and frees `gone`. Both must be different
// regions of one body: merging a region with itself would link its shell chain into a ring. `kept`
// retains its own type.
void EUL_merge_regions(REGION_s* kept, REGION_s* gone)
{
    BODY_s* body = gone->body;
    append_shells(kept, gone->shell);
    EUL__w(gone)->shell = nullptr;
    // The logger takes both nodes, so it has to run before `gone` is freed.
    MOD_merge_logger(as_node(kept), as_node(gone), 1);
    // Read before the unlink, which changes the head of the chain. If `gone` was first, `kept`
    // takes over its place instead of whichever region happened to follow.
    const bool was_first = body->region == gone;
    EUL__unlink_region(body, gone);
    if (was_first) EUL_set_first_region(kept);
    DS_free(gone);
    MOD_change_logger(as_node(body), 4);
}

// The region must have no shells left: they are neither moved nor freed here and would go on
// naming a freed region.
void EUL_kill_region(REGION_s* region)
{
    BODY_s* body = region->body;
    EUL__unlink_region(body, region);
    MOD_delete_logger(as_node(region));
    DS_free(region);
    MOD_change_logger(as_node(body), 4);
}

// Makes the shell the first of `region`'s chain. The old region may end up without shells and is
// kept even so; removing it is a separate call to `EUL_kill_region`.
void EUL_move_shell_to_region(SHELL_s* shell, REGION_s* region)
{
    // Has to be saved now, since `shell->region` is overwritten below and the old region is still
    // needed for its logger.
    REGION_s* old_region = shell->region;
    EUL__unlink_shell(old_region, shell);
    EUL__w(shell)->next = region->shell;
    shell->region = region;
    shell->body = nullptr;
    EUL__w(region)->shell = shell;
    MOD_change_logger(as_node(region), 4);
    MOD_change_logger(as_node(old_region), 4);
    MOD_change_logger(as_node(region->body), 4);
}

// Gives the shell a region of its own, pushed to the head of the body's chain, so the new region
// becomes the first one. Its type is not set from the old region, unlike in
// `EUL_make_face_region`.
REGION_s* EUL_move_shell_to_new_region(SHELL_s* shell)
{
    REGION_s* old_region = shell->region;
    BODY_s* body = old_region->body;
    auto* created = EUL__new_node<REGION_s>(REGION_nt);
    // The unlink works on the old region's chain, so it comes before the shell is made the head of
    // the new one.
    EUL__unlink_shell(old_region, shell);
    created->shell = shell;
    EUL__w(shell)->region = created;
    shell->body = nullptr;
    EUL__push_region(body, created);
    MOD_split_logger(as_node(old_region), as_node(created), 1);
    MOD_change_logger(as_node(body), 4);
    return created;
}

// Carries the front faces, back faces and wire edges of `gone` over to `kept`, then frees `gone`.
// An acorn vertex is not among the things moved.
void EUL_merge_shells(SHELL_s* kept, SHELL_s* gone)
{
    REGION_s* region = gone->region;
    append_front_faces(kept, gone);
    append_back_faces(kept, gone);
    // Wire edges are owned by their shell, so each one must be renamed to `kept`, or it would name
    // a freed shell.
    append_edges(&EUL__w(kept)->edge, gone->edge, as_node(kept));
    EUL__w(gone)->edge = nullptr;
    MOD_merge_logger(as_node(kept), as_node(gone), 1);
    MOD_change_logger(as_node(region), 4);
    EUL__unlink_shell(region, gone);
    DS_free(gone);
    MOD_change_logger(as_node(region->body), 4);
}

// Splits the listed face sides and wire edges off into a new shell of the same region. The lists
// must name at least one item between them, and all items must come from one shell, since only one
// source is worked out. The source stays even if nothing is left in it.
SHELL_s* EUL_g_move_to_new_shell(int n_faces, const EUL_face_side* faces, int n_edges, EDGE_s* const* edges)
{
    SHELL_s* source;
    // The first wire edge gives the source through its owner; without edges the first face side
    // gives it. With `n_edges` 0 and `faces[0].front` set, the source is that face's
    // `front_shell`.
    if (n_edges >= 1)
        source = reinterpret_cast<SHELL_s*>(edges[0]->owner);
    else
        source = faces[0].front ? faces[0].face->front_shell : faces[0].face->shell;
    REGION_s* region = source->region;
    BODY_s* body = region->body;
    auto* shell = EUL__new_node<SHELL_s>(SHELL_nt);
    shell->next = region->shell;
    shell->region = region;
    EUL__w(region)->shell = shell;
    for (int i = 0; i < n_edges; ++i) {
        EUL__unlink_edge(&EUL__w(source)->edge, edges[i]);
        EUL__push_edge(&shell->edge, edges[i]);
        edges[i]->owner = as_node(shell);
    }
    for (int i = 0; i < n_faces; ++i) {
        FACE_s* face = faces[i].face;
        // The two sides of a face are separate entries: moving the front leaves the back in its
        // own shell, so a face with both sides in the source and only one listed ends up between
        // the two shells.
        if (faces[i].front) {
            EUL__unlink_front_face(source, face);
            EUL__push_front_face(shell, face);
        } else {
            EUL__unlink_back_face(source, face);
            EUL__push_back_face(shell, face);
        }
    }
    MOD_split_logger(as_node(source), as_node(shell), 1);
    MOD_change_logger(as_node(region), 2);
    MOD_change_logger(as_node(body), 2);
    return shell;
}

// ---------------------------------------------------------------------------
// Merging bodies
// ---------------------------------------------------------------------------

namespace {

void transfer(void* entity, BODY_s* from, BODY_s* to)
{
    MOD_transfer_logger(as_node(entity), as_node(from), as_node(to));
}

// Reports a shell that changed body with its wire edges, its faces and
// their loops.
void transfer_shell_contents(SHELL_s* shell, BODY_s* from, BODY_s* to, bool with_edges)
{
    transfer(shell, from, to);
    if (with_edges)
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) transfer(e, from, to);
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
        transfer(f, from, to);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) transfer(l, from, to);
    }
}

// Moves everything `b` holds into `a` and frees `b`; the two regions must belong to different
// bodies. With `merge_regions` the shells of `r2` join `r1` and `r2` is freed too; without it the
// regions of `b` are just chained on, and `r1` and `r2` serve only to name the bodies.
// `part_logger` selects how the absorption of `b` is logged.
void general_merge(REGION_s* r1, REGION_s* r2, bool part_logger, bool merge_regions)
{
    BODY_s* a = r1->body;
    BODY_s* b = r2->body;
    // Tells a non-general `a`, which has a first shell, from a general one, which has none. It
    // decides in step 5 whether shells must name the body.
    const bool had_first_shell = a->shell != nullptr;
    // The old heads are kept because every splice below goes to the tail: walking on from an old
    // head of `b` in step 7 visits just what came from `b` and nothing `a` had before.
    node* const geometry_heads[6] = {b->surface, b->curve, as_node(b->point),
                                     b->boundary_surface, b->boundary_curve, as_node(b->boundary_point)};

    // 1. Geometry.
    EUL__w(a);
    EUL__w(b);
    append_geometry(&a->surface, b->surface, nullptr, as_node(a));
    append_geometry(&a->curve, b->curve, nullptr, as_node(a));
    append_geometry(reinterpret_cast<node**>(&a->point), as_node(b->point), nullptr, as_node(a));
    // Boundary surfaces and curves may be owned by something other than the body, so only those
    // owned by `b` are renamed.
    append_geometry(&a->boundary_surface, b->boundary_surface, as_node(b), as_node(a));
    append_geometry(&a->boundary_curve, b->boundary_curve, as_node(b), as_node(a));
    // Two null owners mean that the points are chained on with their owners unchanged.
    append_geometry(reinterpret_cast<node**>(&a->boundary_point), as_node(b->boundary_point), nullptr, nullptr);
    b->surface = b->curve = b->boundary_surface = b->boundary_curve = nullptr;
    b->point = b->boundary_point = nullptr;

    // 2. Edges and vertices.
    EDGE_s* const first_edge = b->edge;
    VERTEX_s* const first_vertex = b->vertex;
    // These are the edges in the body's chain. Wire edges sit in their shells' chains and are
    // owned by the shells, so they move along without a change.
    append_edges(&a->edge, b->edge, as_node(a));
    b->edge = nullptr;
    // An acorn vertex is owned by its shell and must keep that owner; only vertices owned by `b`
    // are renamed.
    for (VERTEX_s* v = first_vertex; v != nullptr; v = v->next)
        if (v->owner == as_node(b)) EUL__w(v)->owner = as_node(a);
    if (first_vertex != nullptr) {
        if (a->vertex == nullptr) {
            a->vertex = first_vertex;
        } else {
            VERTEX_s* last = a->vertex;
            while (last->next != nullptr) last = last->next;
            EUL__w(last)->next = first_vertex;
            EUL__w(first_vertex)->previous = last;
        }
        b->vertex = nullptr;
    }

    // 3. and 6. The shells of r2 join r1.
    SHELL_s* const kept_aside = r2->shell;
    // `r2` leaves `b`'s chain before step 4, so that step moves only the other regions. If `r2`
    // was the only one, `b->region` is null by then and nothing is left to chain on.
    if (merge_regions) {
        append_shells(r1, r2->shell);
        EUL__unlink_region(b, r2);
        EUL__w(r2)->shell = nullptr;
    }

    // 4. The remaining regions of b join a.
    REGION_s* const first_moved_region = b->region;
    for (REGION_s* r = first_moved_region; r != nullptr; r = r->next) EUL__w(r)->body = a;
    // `a` has at least the region `r1`, so the walk to its tail starts from a real node.
    if (first_moved_region != nullptr) {
        REGION_s* last = a->region;
        while (last->next != nullptr) last = last->next;
        EUL__w(last)->next = first_moved_region;
        EUL__w(first_moved_region)->previous = last;
        b->region = nullptr;
    }

    // 5. First shell.
    if (had_first_shell) {
        // The shells from `b` may name `b`, or no body if `b` was general. The test on `s->body`
        // leaves shells that already name `a` unwritten.
        for (REGION_s* r = a->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (names_its_body(s) && s->body != a) EUL__w(s)->body = a;
        SHELL_s* candidate = first_shell_candidate(a);
        if (candidate != nullptr) a->shell = candidate->region->shell;
    }

    // 7. Loggers.
    if (part_logger)
        MOD__merge_parts(as_node(a), as_node(b));
    else
        MOD_merge_logger(as_node(a), as_node(b), 1);
    if (merge_regions) {
        MOD_merge_logger(as_node(r1), as_node(r2), 1);
        for (SHELL_s* s = kept_aside; s != nullptr; s = s->next) transfer_shell_contents(s, b, a, true);
    }
    // Wire edges are held back here and reported in their own pass, after the edges of the body's
    // chain.
    for (REGION_s* r = first_moved_region; r != nullptr; r = r->next) {
        transfer(r, b, a);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) transfer_shell_contents(s, b, a, false);
    }
    for (EDGE_s* e = first_edge; e != nullptr; e = e->next) transfer(e, b, a);
    for (REGION_s* r = first_moved_region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) transfer(e, b, a);
    for (VERTEX_s* v = first_vertex; v != nullptr; v = v->next) transfer(v, b, a);
    for (node* head : geometry_heads)
        for (node* g = head; g != nullptr; g = geom(g)->next) transfer(g, b, a);

    // 8. b goes.
    MOD_detach_from_partition(as_node(b));
    if (b->key != nullptr) MOD__free_node(as_node(b->key));
    DS_free(b);
    if (merge_regions) DS_free(r2);
}

}  // namespace

void EUL_g_merge_bodies(REGION_s* r1, REGION_s* r2) { general_merge(r1, r2, false, true); }
void EUL_g_merge_parts(REGION_s* r1, REGION_s* r2) { general_merge(r1, r2, true, true); }
// Both bodies need a region, as `general_merge` finds each body through one.
void EUL_g_merge_body_chains(BODY_s* a, BODY_s* b, bool part_logger)
{
    general_merge(a->region, b->region, part_logger, false);
}

// ---------------------------------------------------------------------------
// Disjoining a body
// ---------------------------------------------------------------------------

namespace {

bool marked(const void* n, int mark) { return DS_traverse_is_set(reinterpret_cast<const node*>(n), mark); }
void set_mark(void* n, int mark) { DS_traverse_set(reinterpret_cast<node*>(n), mark); }
void clear_mark(void* n, int mark) { DS_traverse_unset(reinterpret_cast<node*>(n), mark); }

// Marks the face with the edges and vertices around its loops; the loops themselves get no mark. A
// face without loops gets just its own.
void flood_face(FACE_s* face, int mark)
{
    set_mark(face, mark);
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* fin = loop->halfedge;
        // The fins of a loop form a ring, so the test comes after the body: a loop of one fin,
        // whose `forward` is itself, is still handled once. A fin may lack an edge or a vertex, so
        // each is tested alone.
        do {
            if (fin->edge != nullptr) set_mark(fin->edge, mark);
            if (fin->vertex != nullptr) set_mark(fin->vertex, mark);
            fin = fin->forward;
        } while (fin != loop->halfedge);
    }
}

// Marks all that can be reached from the shell by two kinds of step: across a face to the shell on
// its other side, and through a region to its other shells. Example: shell S1 has face F in front
// and F's back shell is S2, so S2 is marked, then S2's region and every other shell in it. Marking
// before recursing is what ends the recursion.
void flood_shell(SHELL_s* shell, int mark)
{
    set_mark(shell, mark);
    if (shell->vertex != nullptr) {
        set_mark(shell->vertex, mark);
    } else {
        for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) {
            // A marked face was reached from its other side or earlier in this shell, so crossing
            // it again would bring nothing new.
            if (marked(f, mark)) continue;
            flood_face(f, mark);
            if (!marked(f->shell, mark)) flood_shell(f->shell, mark);
        }
        for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
            if (marked(f, mark)) continue;
            flood_face(f, mark);
            if (!marked(f->front_shell, mark)) flood_shell(f->front_shell, mark);
        }
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) {
            if (marked(e, mark)) continue;
            set_mark(e, mark);
            HALFEDGE_s* entry = e->halfedge;
            // A ring edge has no vertices, so a null at the entry halfedge means there is none at
            // the other end either. Otherwise the two halfedges give one end each.
            if (entry->vertex != nullptr) {
                set_mark(entry->vertex, mark);
                set_mark(entry->other->vertex, mark);
            }
        }
    }
    REGION_s* region = shell->region;
    // The region's mark is also the gate to its other shells: a caller that marks a region
    // beforehand stops the flood from spreading through it.
    if (!marked(region, mark)) {
        set_mark(region, mark);
        for (SHELL_s* s = region->shell; s != nullptr; s = s->next)
            if (!marked(s, mark)) flood_shell(s, mark);
    }
}

// Clears the mark from every region, shell, face, wire edge, edge and
// vertex of the body.
void clear_body_marks(BODY_s* body, int mark)
{
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        clear_mark(r, mark);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            clear_mark(s, mark);
            for (FACE_s* f = s->face; f != nullptr; f = f->next) clear_mark(f, mark);
            for (FACE_s* f = s->front_face; f != nullptr; f = f->next_front) clear_mark(f, mark);
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) clear_mark(e, mark);
        }
    }
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) clear_mark(e, mark);
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) clear_mark(v, mark);
}

}  // namespace

// Moves the shell and everything reached from it, except by way of its own region, into a new body
// of the same partition. The flood marks what must go, the marked nodes are relinked, and the
// shell gets a new region, while the old region stays with its other shells.
BODY_s* EUL_g_disjoin_body(SHELL_s* shell)
{
    REGION_s* region = shell->region;
    BODY_s* body = region->body;
    // At most four traversals may be open at once, so with four already running the call is
    // refused before a mark is set.
    if (DS_traverse_depth() + 1 > 4)
        ERR_report(module_name, file_label, "EUL_g_disjoin_body", ERR_severe, 0, "traverse marks unavailable!");

    const int mark = DS_traverse_start();
    // Marking the region first keeps `flood_shell` from walking into the shell's siblings. The
    // mark is taken off again so that the loop over regions below leaves this region in the old
    // body.
    set_mark(region, mark);
    flood_shell(shell, mark);
    clear_mark(region, mark);

    // The flood comes back into the shell's region where a face it crosses
    // has another shell of that region on its other side. That shell cannot
    // stay behind (its faces would have one side in each body), and taking
    // it along would leave the region's shells no more apart than before:
    // the body is refused as it is, its marks cleared.
    bool joined = false;
    for (SHELL_s* s = region->shell; s != nullptr && !joined; s = s->next)
        joined = s != shell && marked(s, mark);
    if (joined) {
        // The marks have to be cleared while the traversal is still open. The relinking below
        // depends on them, so the code counts on this report not returning.
        clear_body_marks(body, mark);
        DS_traverse_end();
        ERR_report(module_name, file_label, "EUL_g_disjoin_body", ERR_severe, 0,
                   "shell is joined to other shells of its region");
    }

    // The new nodes are made only after the refusal above, so a refused call leaves nothing to
    // undo.
    auto* created = EUL__new_node<BODY_s>(BODY_nt);
    auto* new_region = EUL__new_node<REGION_s>(REGION_nt);
    EUL__init_body_resolution(created, nullptr);
    MOD_attach_to_partition(as_node(created), DS_partition_of_node(body));

    for (REGION_s* r = body->region; r != nullptr;) {
        // The next region is read first because unlinking and pushing rewrite the links of `r`.
        REGION_s* next = r->next;
        if (marked(r, mark)) {
            EUL__unlink_region(body, r);
            EUL__push_region(created, r);
        }
        r = next;
    }
    // Only the body's own edge chain is sorted here. Marked wire edges stay in the chains of their
    // shells and move with them.
    for (EDGE_s* e = body->edge; e != nullptr;) {
        EDGE_s* next = e->next;
        if (marked(e, mark)) {
            EUL__unlink_edge(&EUL__w(body)->edge, e);
            EUL__push_edge(&created->edge, e);
            e->owner = as_node(created);
        }
        e = next;
    }
    for (VERTEX_s* v = body->vertex; v != nullptr;) {
        VERTEX_s* next = v->next;
        if (marked(v, mark)) {
            EUL__unlink_vertex(&EUL__w(body)->vertex, v);
            EUL__push_vertex(&created->vertex, v);
            // An acorn vertex changes chain but keeps its shell as owner.
            if (v->owner == as_node(body)) v->owner = as_node(created);
        }
        v = next;
    }

    // Pushed after the moved regions, so the new region with the shell in it heads the chain of
    // the new body.
    EUL__push_region(created, new_region);
    // The shell leaves the old region's chain before its `region` is overwritten; what remains
    // there stays in the old body.
    EUL__unlink_shell(region, shell);
    new_region->shell = shell;
    EUL__w(shell)->region = new_region;
    shell->body = nullptr;

    MOD_split_logger(as_node(body), as_node(created), 1);
    MOD_split_logger(as_node(region), as_node(new_region), 1);

    // Each marked node now hangs on the new body, so these walks report the moved nodes and clear
    // their marks together. The transfers name no target body, unlike those of a merge.
    for (REGION_s* r = created->region; r != nullptr; r = r->next) {
        transfer(r, body, nullptr);
        clear_mark(r, mark);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            transfer(s, body, nullptr);
            clear_mark(s, mark);
        }
    }
    for (REGION_s* r = created->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                transfer(f, body, nullptr);
                clear_mark(f, mark);
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) transfer(l, body, nullptr);
            }
    for (EDGE_s* e = created->edge; e != nullptr; e = e->next) {
        transfer(e, body, nullptr);
        clear_mark(e, mark);
    }
    for (REGION_s* r = created->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) {
                transfer(e, body, nullptr);
                clear_mark(e, mark);
            }
    for (VERTEX_s* v = created->vertex; v != nullptr; v = v->next) {
        transfer(v, body, nullptr);
        clear_mark(v, mark);
    }
    DS_traverse_end();
    return created;
}

// ---------------------------------------------------------------------------
// Body type and part state
// ---------------------------------------------------------------------------

void EUL_set_body_type(BODY_s* body, int type)
{
    const int old_type = body->body_type;
    // Setting the same type again does nothing, so the part is not marked as modified.
    if (type == old_type) return;
    auto each_shell = [body](auto&& fn) {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) fn(s);
    };
    // Wire and sheet bodies enclose no material, so solid regions turn void. Going from solid to
    // general skips this and keeps the region types.
    if (old_type == EUL_solid_body && (type == EUL_wire_body || type == EUL_sheet_body)) {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            if (r->type == EUL_solid_region) {
                EUL__w(r)->type = EUL_void_region;
                MOD_change_logger(as_node(r), 2);
            }
    }
    if (old_type != EUL_solid_body && old_type != EUL_general_body && type == EUL_solid_body) {
        each_shell([](SHELL_s* s) {
            // For a face with its front in region R1 and its back in R2, with one shell on each
            // side, R1's shell has front faces only and is passed over, while R2's has a back face
            // and makes R2 solid. The test on the type also keeps a region with several such
            // shells from being changed and logged twice.
            if (names_its_body(s) && s->region->type != EUL_solid_region) {
                EUL__w(s->region)->type = EUL_solid_region;
                MOD_change_logger(as_node(s->region), 2);
            }
        });
    }
    // A general body has no first shell and its shells name no body, so both links are taken out
    // here; the branch below puts them back when the type changes the other way.
    if (type == EUL_general_body) {
        each_shell([](SHELL_s* s) {
            if (names_its_body(s) && s->body != nullptr) EUL__w(s)->body = nullptr;
        });
        if (body->shell != nullptr) EUL__w(body)->shell = nullptr;
    }
    if (old_type == EUL_general_body && type != EUL_general_body) {
        each_shell([body](SHELL_s* s) {
            if (names_its_body(s) && s->body != body) EUL__w(s)->body = body;
        });
        SHELL_s* first = first_shell_candidate(body);
        // Without a shell in the first region there is no candidate, and `body->shell` is left as
        // it is.
        if (first != nullptr) {
            REGION_s* region = first->region;
            // The chosen shell is moved to the head of its region's chain, so that the body's
            // first shell is also the first of its region.
            if (region->shell != first) {
                EUL__unlink_shell(region, first);
                EUL__w(first)->next = region->shell;
                EUL__w(region)->shell = first;
            }
            EUL__w(body)->shell = first;
        }
    }
    EUL__w(body)->body_type = static_cast<unsigned char>(type);
    MOD_set_part_modified(as_node(body));
}

namespace {

// The state byte and key of a part (BODY or ASSEMBLY).
struct part_fields {
    unsigned char* state;
    KEY_s** key;
};

part_fields fields_of_part(node* part)
{
    // Any node that is not a body is read as an assembly, so callers must pass no other type.
    if (DS_node_type(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        return {&body->state, &body->key};
    }
    auto* assembly = reinterpret_cast<ASSEMBLY_s*>(part);
    return {&assembly->state, &assembly->key};
}

// Puts the part in the new state and frees its key. The pointer is nulled as well, since it would
// otherwise name a freed node; a part without a key only changes state.
void make_new_without_key(node* part)
{
    part_fields f = fields_of_part(part);
    EUL__w(part);
    *f.state = MOD_part_new;
    if (*f.key != nullptr) {
        MOD__free_node(as_node(*f.key));
        *f.key = nullptr;
    }
}

}  // namespace

// Steps a part's state according to its present one: stored becomes modified, or new without a key
// if `flag` is 1; modified becomes new without a key whatever the flag; anonymous becomes
// modified; other states stay. The state is read once, so a stored part with flag 0 ends as
// modified and does not go on to new.
void MOD_reset_part_state(node* part, int flag)
{
    switch (*fields_of_part(part).state) {
    case MOD_part_stored:
        MOD_set_part_modified(part);
        if (flag == 1) make_new_without_key(part);
        break;
    case MOD_part_modified: make_new_without_key(part); break;
    case MOD_part_anonymous: MOD_set_part_modified(part); break;
    default: break;
    }
}

// Sets the position only; chaining the point into a body and giving it an owner is left to the
// caller. `perm` goes straight to the allocator.
POINT_s* EUL_create_point(vector position, int perm)
{
    node* made = DS_alloc_node(POINT_nt, 0, perm, nullptr);
    DS_log_if_old(made);
    auto* point = reinterpret_cast<POINT_s*>(made);
    point->pvec = position;
    return point;
}
