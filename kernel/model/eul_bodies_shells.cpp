// Tag keeping, and the Euler operators above the loop (further down).
//
// Tag keeping: the operators that split a face or an edge note which entity
// the new one derives from, and those that kill a face or an edge first hand
// the dying entity's tag over to a surviving descendant, so that an
// application holding the tag keeps a live entity behind it.
//
// States (the session switch is on from the data-structure start until
// `EUL_set_tag_keeping` turns it off):
//
//     inactive --EUL_start_tag_keeping--> active --EUL_stop_tag_keeping--> inactive
//
// Invariants:
//  - tag keeping is active exactly while the face-new list exists;
//  - the two lists of a pair (new, old) always have the same length, and
//    entry i of an old list is the oldest known ancestor of entry i of its
//    new list;
//  - a second start empties the lists instead of making new ones.
#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// The four tag lists and the session switch.
LIST_s* face_new = nullptr;
LIST_s* face_old = nullptr;
LIST_s* edge_new = nullptr;
LIST_s* edge_old = nullptr;
bool switch_on = true;

bool active() { return face_new != nullptr; }

struct list_pair {
    LIST_s* created;
    LIST_s* old;
};

// The lists of a face or an edge: face lists for a FACE, edge lists for an
// EDGE, none for anything else.
list_pair lists_of(const node* n)
{
    switch (DS_node_type(n)) {
    case FACE_nt: return {face_new, face_old};
    case EDGE_nt: return {edge_new, edge_old};
    default: return {nullptr, nullptr};
    }
}

void append_tag(LIST_s* list, tag t) { LIS_insert_entries(list, &t, NULL_INT, 1, LIS_insert_mode); }

tag tag_at(LIST_s* list, int index)
{
    tag t = 0;
    LIS_read_entries(&t, list, index, 1);
    return t;
}

}  // namespace

void EUL_note_split(node* created, node* old)
{
    if (!active()) return;
    const list_pair lists = lists_of(old);
    if (lists.created == nullptr) return;
    tag ancestor = DS_tag_of_node(old);
    const int index = LIS_index_of_entry(lists.created, 1, &ancestor);
    if (index != NULL_INT) ancestor = tag_at(lists.old, index);
    append_tag(lists.created, DS_tag_of_node(created));
    append_tag(lists.old, ancestor);
}

void EUL_forget_split(node* entity)
{
    if (!active()) return;
    const list_pair lists = lists_of(entity);
    if (lists.created == nullptr) return;
    const tag t = DS_tag_of_node(entity);
    const int index = LIS_index_of_entry(lists.created, 1, &t);
    if (index == NULL_INT) return;
    LIS_delete_entries(lists.created, index, 1);
    LIS_delete_entries(lists.old, index, 1);
}

void EUL_hand_over_tag(node* dying)
{
    if (!active()) return;
    const bool is_face = DS_node_type(dying) == FACE_nt;
    LIST_s* created = is_face ? face_new : edge_new;
    LIST_s* old = is_face ? face_old : edge_old;
    if (created == nullptr) return;
    const tag t = DS_tag_of_node(dying);
    node* const part = MOD_part_of_entity(dying);
    node* winner = nullptr;
    bool same_part = false;
    for (int index = LIS_index_of_entry(old, 1, &t); index != NULL_INT;
         index = LIS_index_of_entry(old, index + 1, &t)) {
        node* descendant = DS_node_of_tag(tag_at(created, index));
        if (descendant == nullptr) continue;
        winner = descendant;
        if (MOD_part_of_entity(descendant) == part) {
            same_part = true;
            break;
        }
    }
    if (winner == nullptr) return;
    DS_swap_tags(dying, winner, true);
    if (same_part) {
        // node_id leads FACE and EDGE.
        static_assert(offsetof(FACE_s, node_id) == 0 && offsetof(EDGE_s, node_id) == 0);
        auto* a = reinterpret_cast<std::int32_t*>(EUL__w(dying));
        auto* b = reinterpret_cast<std::int32_t*>(EUL__w(winner));
        std::swap(*a, *b);
    }
    const int bb_dying = DS__bb_byte(*DS__header_of(dying));
    const int bb_winner = DS__bb_byte(*DS__header_of(winner));
    DS_bb_set(dying, bb_winner);
    DS_bb_set(winner, bb_dying);
}

void EUL_set_tag_keeping(bool on) { switch_on = on; }

void EUL_start_tag_keeping()
{
    if (!switch_on) return;
    for (LIST_s** list : {&face_new, &face_old, &edge_new, &edge_old}) {
        if (*list == nullptr)
            *list = LIS_create(LIS_tag_type, LIS_permanent);
        else
            LIS_clear(*list);
    }
}

void EUL_stop_tag_keeping()
{
    if (!switch_on) return;
    LIST_s* const lists[4] = {face_new, face_old, edge_new, edge_old};
    face_new = face_old = edge_new = edge_old = nullptr;
    for (LIST_s* list : lists)
        if (list != nullptr) LIS_free(list);
}

void EUL__init_tag_keeping()
{
    face_new = face_old = edge_new = edge_old = nullptr;
    switch_on = true;
}

// ===========================================================================
// Body and shell operators
// ===========================================================================
//
// The operators above the loop: a loop becomes a face (in the same shells, or
// closing off a new pair of shells and a new region), faces move into a new
// shell pair, faces and shell pairs merge, bodies are made from shells,
// merged and deleted, and a body or one shell is turned inside out.
//
// Invariants kept here (besides those of eul.h):
//  - a body that is not general has a first shell whenever it has a shell:
//    an operator that kills the first shell without a successor makes the
//    shell it was joined into the first shell; the first region is the
//    region in front of the first shell's first face;
//  - a general body keeps a null first shell and its shells a null `body`;
//  - every traversal mark, list copy and class-21 reversal mark taken here is
//    given back before the operator returns, an unwind included.


namespace {

constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_BODIES_SHELLS";

// Ephemeral class of the mark on a basis curve already turned round during
// the current shell reversal.
constexpr int reversal_mark_class = 21;

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

BODY_s* body_of_shell(const SHELL_s* shell) { return shell->region->body; }

bool is_general(const BODY_s* body) { return body->body_type == EUL_general_body; }

// Calls fn on each fin of a loop, in order along `forward`.
template <class Fn>
void for_fins_of_loop(LOOP_s* loop, Fn&& fn)
{
    HALFEDGE_s* const first = loop->halfedge;
    HALFEDGE_s* fin = first;
    do {
        HALFEDGE_s* next = fin->forward;
        fn(fin);
        fin = next;
    } while (fin != nullptr && fin != first);
}

// Calls fn on each fin of every loop of every back face of a shell.
template <class Fn>
void for_face_fins_of_shell(SHELL_s* shell, Fn&& fn)
{
    for (FACE_s* f = shell->face; f != nullptr; f = f->next)
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) for_fins_of_loop(l, fn);
}

// The last face of a back-face chain, or null.
FACE_s* last_back_face(FACE_s* f)
{
    if (f == nullptr) return nullptr;
    while (f->next != nullptr) f = f->next;
    return f;
}

// Appends `gone`'s back faces to `kept`'s chain, each naming `kept`.
void append_back_faces(SHELL_s* kept, SHELL_s* gone)
{
    FACE_s* first = gone->face;
    if (first == nullptr) return;
    for (FACE_s* f = first; f != nullptr; f = f->next) EUL__w(f)->shell = kept;
    EUL__w(gone)->face = nullptr;
    if (FACE_s* last = last_back_face(kept->face); last != nullptr) {
        EUL__w(last)->next = first;
        first->previous = last;
    } else {
        EUL__w(kept)->face = first;
        first->previous = nullptr;
    }
}

void append_front_faces(SHELL_s* kept, SHELL_s* gone)
{
    FACE_s* first = gone->front_face;
    if (first == nullptr) return;
    for (FACE_s* f = first; f != nullptr; f = f->next_front) EUL__w(f)->front_shell = kept;
    EUL__w(gone)->front_face = nullptr;
    FACE_s* last = kept->front_face;
    if (last == nullptr) {
        EUL__w(kept)->front_face = first;
        first->previous_front = nullptr;
        return;
    }
    while (last->next_front != nullptr) last = last->next_front;
    EUL__w(last)->next_front = first;
    first->previous_front = last;
}

void append_wire_edges(SHELL_s* kept, SHELL_s* gone)
{
    EDGE_s* first = gone->edge;
    if (first == nullptr) return;
    for (EDGE_s* e = first; e != nullptr; e = e->next) EUL__w(e)->owner = as_node(kept);
    EUL__w(gone)->edge = nullptr;
    EDGE_s* last = kept->edge;
    if (last == nullptr) {
        EUL__w(kept)->edge = first;
        first->previous = nullptr;
        return;
    }
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
    first->previous = last;
}

// Appends the loops of `from` at the end of `to`'s loop chain, each naming
// `to`; answers the first loop moved.
LOOP_s* append_loops(FACE_s* to, FACE_s* from)
{
    LOOP_s* first = from->loop;
    if (first == nullptr) return nullptr;
    for (LOOP_s* l = first; l != nullptr; l = l->next) EUL__w(l)->face = to;
    EUL__w(from)->loop = nullptr;
    LOOP_s* last = to->loop;
    if (last == nullptr) {
        EUL__w(to)->loop = first;
        return first;
    }
    while (last->next != nullptr) last = last->next;
    EUL__w(last)->next = first;
    return first;
}

// Pushes a shell at the head of a region's shell chain.
void push_shell(REGION_s* region, SHELL_s* shell)
{
    EUL__w(shell)->next = region->shell;
    shell->region = region;
    EUL__w(region)->shell = shell;
}

// The region in front of a shell's first face; the shell's own region when
// it has no back face.
REGION_s* front_region_of(const SHELL_s* shell)
{
    return shell->face != nullptr ? shell->face->front_shell->region : shell->region;
}

// Joins shell `gone` into `kept`: faces, front faces and wire edges move,
// `gone` leaves its region's chain (its successor taking its place as the
// body's first shell) and is freed. A body that is not general and loses its
// first shell without a successor takes `kept` as its first shell.
void join_shell(SHELL_s* kept, SHELL_s* gone)
{
    MOD_merge_logger(as_node(kept), as_node(gone), 1);
    append_back_faces(kept, gone);
    append_front_faces(kept, gone);
    append_wire_edges(kept, gone);
    BODY_s* body = body_of_shell(gone);
    const bool was_first = body->shell == gone;
    EUL__unlink_shell(gone->region, gone);
    DS_free(gone);
    if (was_first && body->shell == nullptr && !is_general(body)) EUL_make_shell_first(kept);
}

// When the body's first shell has a first face whose front shell lies in a
// region other than the first region, moves that region to the head.
void restore_first_region(BODY_s* body)
{
    SHELL_s* first = body->shell;
    if (first == nullptr || first->face == nullptr) return;
    REGION_s* front = first->face->front_shell->region;
    if (front != body->region) {
        EUL__unlink_region(body, front);
        EUL__push_region(body, front);
    }
}

// The new pair of shells and region of a face set cut off from its shells:
// back shell `sb` in `region` at the head of its chain (the body's first
// shell), front shell `sf` alone in new region `q` at the head of the body's
// region chain. A general body keeps no first shell and `sb` no body.
struct shell_pair {
    SHELL_s* sb;
    SHELL_s* sf;
    REGION_s* q;
};

shell_pair make_shell_pair(REGION_s* region, BODY_s* sb_body)
{
    BODY_s* body = region->body;
    shell_pair p{EUL__new_node<SHELL_s>(SHELL_nt), EUL__new_node<SHELL_s>(SHELL_nt), EUL__new_node<REGION_s>(REGION_nt)};
    const bool general = is_general(body);
    p.sb->next = region->shell;
    p.sb->body = general ? nullptr : sb_body;
    p.sb->region = region;
    p.sf->region = p.q;
    p.q->body = body;
    p.q->shell = p.sf;
    EUL__w(region)->shell = p.sb;
    if (!general) EUL__w(body)->shell = p.sb;
    EUL__push_region(body, p.q);
    return p;
}

void move_face_to_pair(FACE_s* face, const shell_pair& p)
{
    EUL__unlink_back_face(face->shell, face);
    EUL__unlink_front_face(face->front_shell, face);
    EUL__push_back_face(p.sb, face);
    EUL__push_front_face(p.sf, face);
}

// A new face whose only loop is `loop`, already unlinked from `face`, at the
// head of the face's back-shell and front-shell chains.
FACE_s* face_of_loop(LOOP_s* loop, FACE_s* face)
{
    auto* created = EUL__new_node<FACE_s>(FACE_nt);
    created->loop = loop;
    created->sense = face->sense;
    EUL__w(loop)->face = created;
    loop->next = nullptr;
    EUL__push_back_face(face->shell, created);
    EUL__push_front_face(face->front_shell, created);
    return created;
}

}  // namespace

FACE_s* EUL_add_face_kill_loop(LOOP_s* loop)
{
    FACE_s* face = loop->face;
    SHELL_s* s = face->shell;
    SHELL_s* t = face->front_shell;
    EUL__unlink_loop_from_face(face, loop, file_label, "EUL_add_face_kill_loop");
    FACE_s* created = face_of_loop(loop, face);
    MOD_split_logger(as_node(face), as_node(created), 1);
    MOD_change_logger(as_node(loop), 4);
    MOD_change_logger(as_node(s), 2);
    MOD_change_logger(as_node(t), 2);
    MOD_change_logger(as_node(s->region), 2);
    MOD_change_logger(as_node(t->region), 2);
    MOD_change_logger(as_node(body_of_shell(s)), 2);
    EUL_note_split(as_node(created), as_node(face));
    return created;
}

FACE_s* EUL_add_face_shell_kill_loop(LOOP_s* loop)
{
    FACE_s* face = loop->face;
    SHELL_s* s = face->shell;
    SHELL_s* t = face->front_shell;
    REGION_s* region = s->region;
    BODY_s* body = region->body;
    EUL__unlink_loop_from_face(face, loop, file_label, "EUL_add_face_shell_kill_loop");
    const shell_pair p = make_shell_pair(region, body);
    FACE_s* created = face_of_loop(loop, face);

    // Flood the faces connected to the new face across their edges, depth
    // first in loop and fin order, on an explicit stack.
    DS_traverse_scope traversal;
    if (!traversal.claimed())
        ERR_report(module_name, file_label, "EUL_add_face_shell_kill_loop", ERR_severe, 0,
                   "traverse marks unavailable!");
    const int mark = traversal.bit();
    struct frame {
        LOOP_s* loop;
        HALFEDGE_s* fin;  // the next fin to look across; null: start of loop
    };
    std::vector<frame> stack;
    auto visit = [&](FACE_s* f) {
        move_face_to_pair(f, p);
        DS_traverse_set(as_node(f), mark);
        if (f->loop != nullptr) stack.push_back({f->loop, nullptr});
    };
    visit(created);
    while (!stack.empty()) {
        frame& top = stack.back();
        HALFEDGE_s* fin = top.fin == nullptr ? top.loop->halfedge : top.fin;
        HALFEDGE_s* next = fin->forward;
        if (next == top.loop->halfedge) next = nullptr;
        LOOP_s* current_loop = top.loop;
        if (next != nullptr) {
            top.fin = next;
        } else if (current_loop->next != nullptr) {
            top.loop = current_loop->next;
            top.fin = nullptr;
        } else {
            stack.pop_back();
        }
        HALFEDGE_s* across = fin->other;
        if (across != nullptr && across->loop != nullptr) {
            FACE_s* neighbour = across->loop->face;
            if (!DS_traverse_is_set(as_node(neighbour), mark)) visit(neighbour);
        }
    }
    for (FACE_s* f = p.sb->face; f != nullptr; f = f->next) DS_traverse_unset(as_node(f), mark);
    traversal.end();

    MOD_split_logger(as_node(face), as_node(created), 1);
    MOD_change_logger(as_node(loop), 4);
    MOD_split_logger(as_node(s), as_node(p.sb), 1);
    MOD_split_logger(as_node(t), as_node(p.sf), 1);
    MOD_split_logger(as_node(t->region), as_node(p.q), 1);
    MOD_change_logger(as_node(body), 2);
    EUL_note_split(as_node(created), as_node(face));
    return created;
}

SHELL_s* EUL_make_shell_pair_from_faces(LIST_s* faces)
{
    FACE_s* first = nullptr;
    LIS_read_entries(&first, faces, 1, 1);
    SHELL_s* s = first->shell;
    SHELL_s* t = first->front_shell;
    REGION_s* region = s->region;
    BODY_s* body = region->body;
    const shell_pair p = make_shell_pair(region, s->body);
    const int n = faces->list_length;
    for (int i = 1; i <= n; ++i) {
        auto* f = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        EUL__unlink_back_face(s, f);
        EUL__unlink_front_face(t, f);
        EUL__push_back_face(p.sb, f);
        EUL__push_front_face(p.sf, f);
    }
    MOD_split_logger(as_node(s), as_node(p.sb), 1);
    MOD_split_logger(as_node(t), as_node(p.sf), 1);
    MOD_split_logger(as_node(t->region), as_node(p.q), 1);
    MOD_change_logger(as_node(body), 2);
    return p.sb;
}

LOOP_s* EUL_merge_faces(FACE_s* kill, FACE_s* keep)
{
    SHELL_s* s = kill->shell;
    SHELL_s* t = kill->front_shell;
    BODY_s* body = body_of_shell(s);
    if (kill->surface != nullptr) MOD_release_geometry(as_node(kill), false);
    EUL__unlink_back_face(s, kill);
    EUL__unlink_front_face(t, kill);
    LOOP_s* moved = append_loops(keep, kill);
    EUL_hand_over_tag(as_node(kill));
    EUL_forget_split(as_node(kill));
    MOD_merge_logger(as_node(keep), as_node(kill), 1);
    for (LOOP_s* l = moved; l != nullptr; l = l->next) MOD_change_logger(as_node(l), 4);
    MOD_change_logger(as_node(s), 2);
    MOD_change_logger(as_node(t), 2);
    MOD_change_logger(as_node(s->region), 2);
    MOD_change_logger(as_node(t->region), 2);
    MOD_change_logger(as_node(body), 2);
    DS_free(kill);
    return moved;
}

LOOP_s* EUL_g_merge_faces(FACE_s* kill, FACE_s* keep)
{
    SHELL_s* sk = kill->shell;
    SHELL_s* tk = kill->front_shell;
    SHELL_s* s = keep->shell;
    SHELL_s* t = keep->front_shell;
    REGION_s* rk = sk->region;
    REGION_s* qk = tk->region;
    REGION_s* r = s->region;
    REGION_s* q = t->region;
    BODY_s* body = rk->body;
    const bool first_was_sk = body->shell == sk;

    if (kill->surface != nullptr) MOD_release_geometry(as_node(kill), true);
    EUL_hand_over_tag(as_node(kill));
    EUL_forget_split(as_node(kill));
    MOD_merge_logger(as_node(keep), as_node(kill), 1);
    for (LOOP_s* l = kill->loop; l != nullptr; l = l->next) MOD_change_logger(as_node(l), 4);
    MOD_change_logger(as_node(body), 2);
    EUL__unlink_back_face(sk, kill);
    EUL__unlink_front_face(tk, kill);

    // Shells and regions that a merge has freed stand for the one they went
    // into, so that a later step never names a freed node.
    std::vector<std::pair<void*, void*>> gone_into;
    auto resolve = [&gone_into](auto* n) {
        for (bool changed = true; changed;) {
            changed = false;
            for (auto& [gone, kept] : gone_into)
                if (gone == n) {
                    n = static_cast<decltype(n)>(kept);
                    changed = true;
                }
        }
        return n;
    };
    auto merge_regions = [&](REGION_s* kept, REGION_s* gone) {
        kept = resolve(kept);
        gone = resolve(gone);
        if (kept == gone) return;
        EUL_merge_regions(kept, gone);
        gone_into.emplace_back(gone, kept);
    };
    auto join = [&](SHELL_s* kept, SHELL_s* gone) {
        kept = resolve(kept);
        gone = resolve(gone);
        if (kept == gone) return;
        join_shell(kept, gone);
        gone_into.emplace_back(gone, kept);
    };
    merge_regions(r, rk);
    merge_regions(q, qk);
    join(s, sk);
    if (tk != sk)
        join(t, tk);
    else if (t != s)
        join(s, t);

    LOOP_s* moved = append_loops(keep, kill);
    if (first_was_sk && body->shell != nullptr) restore_first_region(body);
    DS_free(kill);
    return moved;
}

void EUL_merge_shell_pairs(SHELL_s* a, SHELL_s* b)
{
    SHELL_s* fa = a->face->front_shell;
    SHELL_s* fb = b->face->front_shell;
    REGION_s* rb = b->region;
    REGION_s* qb = fb->region;
    BODY_s* body = rb->body;
    const bool b_was_first = body->shell == b;

    append_front_faces(fa, fb);
    append_back_faces(a, b);
    MOD_merge_logger(as_node(a), as_node(b), 1);
    MOD_merge_logger(as_node(fa), as_node(fb), 1);
    MOD_merge_logger(as_node(rb), as_node(qb), 1);
    EUL__unlink_shell(rb, b);
    EUL__unlink_shell(qb, fb);
    EUL__unlink_region(body, qb);
    DS_free(b);
    DS_free(fb);
    DS_free(qb);
    if (b_was_first) {
        if (body->shell == nullptr && !is_general(body))
            EUL_make_shell_first(a);
        else
            restore_first_region(body);
    }
    MOD_change_logger(as_node(body), 4);
}

void EUL_make_shell_first(SHELL_s* shell)
{
    REGION_s* region = shell->region;
    BODY_s* body = region->body;
    REGION_s* target = front_region_of(shell);
    if (body->shell != shell) {
        EUL__unlink_shell(region, shell);
        push_shell(region, shell);
        EUL__w(body)->shell = shell;
        shell->body = body;
    }
    if (body->region != target) {
        EUL__unlink_region(body, target);
        EUL__push_region(body, target);
    }
    MOD_change_logger(as_node(region), 2);
    MOD_change_logger(as_node(body), 2);
}

int EUL_collect_node(node* n, LIST_s* list, EUL_node_fn fn, void* data)
{
    LIS_append_pointer(list, n);
    return fn != nullptr ? fn(n, data) : 0;
}

int EUL_apply_to_list(LIST_s* list, EUL_entry_fn fn, void* data)
{
    const int n = list->list_length;
    if (n <= 0) return 0;
    auto* entries = static_cast<char*>(LIS_list_to_workspace(list));
    // A list no block can hold is refused as the store refuses a block too
    // large.
    if (entries == nullptr)
        ERR_report(module_name, file_label, "EUL_apply_to_list", ERR_exception, DS_code_too_large,
                   "list of $d entries too long to copy", n);
    DS_block_scope copy(entries);
    const int size = list->size_of_entry;
    for (int i = 0; i < n; ++i) {
        const int answer = fn(entries + static_cast<long>(i) * size, data);
        if (answer == 2) return 1;
        if (answer == 3) return 2;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Bodies from shells, merging bodies, deleting bodies
// ---------------------------------------------------------------------------

namespace {

void transfer(void* entity, BODY_s* old_part)
{
    MOD_transfer_logger(as_node(entity), as_node(old_part), nullptr);
}

// A shell that carries back faces or carries no front faces: one that names
// its body in a body that is not general.
bool names_its_body(const SHELL_s* shell) { return shell->face != nullptr || shell->front_face == nullptr; }

// Moves the vertex that `fin` represents (the head of its chain) and, with
// `edges`, the edge whose entry fin it is, from body `from` to the heads of
// body `to`'s chains. What is not `from`'s any more is left alone.
void move_represented(HALFEDGE_s* fin, BODY_s* from, BODY_s* to)
{
    VERTEX_s* v = fin->vertex;
    if (v != nullptr && v->halfedge == fin && v->owner == as_node(from)) {
        EUL__unlink_vertex(&EUL__w(from)->vertex, v);
        EUL__push_vertex(&EUL__w(to)->vertex, v);
        v->owner = as_node(to);
    }
    EDGE_s* e = fin->edge;
    if (e != nullptr && e->halfedge == fin && e->owner == as_node(from)) {
        EUL__unlink_edge(&EUL__w(from)->edge, e);
        EUL__push_edge(&EUL__w(to)->edge, e);
        e->owner = as_node(to);
    }
}

// Moves the vertices and face edges of a shell between bodies: first those
// represented by the fins of its face loops, in face, loop and fin order;
// then those represented by a fin of its wire edges or by any other fin of
// the rings met (a wire fin may head a vertex chain or be an edge's entry
// fin; on manifold bodies this second pass finds nothing).
void move_shell_entities(SHELL_s* shell, BODY_s* from, BODY_s* to)
{
    for_face_fins_of_shell(shell, [&](HALFEDGE_s* fin) { move_represented(fin, from, to); });
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next)
        for (HALFEDGE_s* fin : EUL__ring_of(e)) move_represented(fin, from, to);
    for_face_fins_of_shell(shell, [&](HALFEDGE_s* fin) {
        if (fin->edge != nullptr)
            for (HALFEDGE_s* ring_fin : EUL__ring_of(fin->edge)) move_represented(ring_fin, from, to);
    });
}

// The entities one operation has recorded as transferred. An edge whose
// fins lie in faces of two shells, or a vertex met from two shells, is
// recorded once: each record gives the entity a new node id and moves its
// attributes.
using transfer_record = std::unordered_set<const void*>;

// Records that a shell (and, when it names its body, everything it holds)
// left part `old_part`, each entity only when `logged` does not hold it yet.
// A shell that the operator itself hands to another body has its contents
// recorded also when it names no body (every shell of a general body): its
// faces, edges and vertices changed part all the same.
void log_shell_transfer(SHELL_s* shell, BODY_s* old_part, transfer_record& logged, bool handed_over = false)
{
    auto once = [&](void* entity) {
        if (logged.insert(entity).second) transfer(entity, old_part);
    };
    once(shell);
    if (shell->body == nullptr && !handed_over) return;
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) once(e);
    for_face_fins_of_shell(shell, [&](HALFEDGE_s* fin) {
        if (fin->edge == nullptr) return;
        if (fin->sense == EUL_plus || fin->other->loop == nullptr) once(fin->edge);
    });
    if (shell->vertex != nullptr) {
        once(shell->vertex);
    } else {
        auto log_head = [&](HALFEDGE_s* fin) {
            if (fin->vertex != nullptr && fin->vertex->halfedge == fin) once(fin->vertex);
        };
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next)
            for (HALFEDGE_s* fin : EUL__ring_of(e)) log_head(fin);
        for_face_fins_of_shell(shell, [&](HALFEDGE_s* fin) {
            log_head(fin);
            if (fin->other != nullptr && fin->other->loop == nullptr) log_head(fin->other);
        });
    }
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
        once(f);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) once(l);
    }
}

void set_region_type(REGION_s* region, char type)
{
    if (region->type != type) EUL__w(region)->type = type;
}

}  // namespace

BODY_s* EUL_make_body_from_shells(LIST_s* shells, PARTITION_s* partition)
{
    const int n = shells->list_length;
    auto* first = reinterpret_cast<SHELL_s*>(LIS_pointer_at(shells, 1));
    BODY_s* old = body_of_shell(first);
    const bool general = is_general(old);
    auto* body = EUL__new_node<BODY_s>(BODY_nt);
    auto* q = EUL__new_node<REGION_s>(REGION_nt);
    EUL__init_body_resolution(body, q);
    q->body = body;

    REGION_s* last_region = nullptr;
    for (int i = 1; i <= n; ++i) {
        auto* s = reinterpret_cast<SHELL_s*>(LIS_pointer_at(shells, i));
        REGION_s* r = s->region;
        last_region = r;
        EUL__unlink_shell(r, s);
        push_shell(q, s);
        s->body = general ? nullptr : body;
        if (!general) body->shell = s;
        REGION_s* front = s->face->front_shell->region;
        if (front->body == old) {
            EUL__unlink_region(old, front);
            EUL__push_region(body, front);
        }
        move_shell_entities(s, old, body);
    }
    MOD_attach_to_partition(as_node(body), partition != nullptr ? partition : MOD_partition_of_node(as_node(old)));
    body->body_type = old->body_type;
    q->type = last_region->type;
    if (old->shell == nullptr)
        set_region_type(last_region, EUL_void_region);
    else if (old->shell->next != nullptr)
        EUL_make_shell_first(old->shell);

    MOD_split_logger(as_node(old), as_node(body), 1);
    MOD_split_logger(as_node(last_region), as_node(q), 1);
    transfer_record logged;
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        transfer(r, old);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) log_shell_transfer(s, old, logged, r == q);
    }
    return body;
}

void EUL_move_shell_to_body(SHELL_s* shell, BODY_s* target)
{
    REGION_s* r = shell->region;
    BODY_s* old = r->body;
    SHELL_s* fs = shell->face->front_shell;
    REGION_s* rf = fs->region;
    const bool had_shell = target->shell != nullptr;
    REGION_s* target_region = had_shell ? target->shell->region : target->region;

    move_shell_entities(shell, old, target);
    if (rf != r) {
        EUL__unlink_region(old, rf);
        EUL__push_region(target, rf);
    }
    EUL__unlink_shell(r, shell);
    push_shell(target_region, shell);
    if (!is_general(target)) {
        EUL__w(target)->shell = shell;
        shell->body = target;
    } else {
        shell->body = nullptr;
    }
    if (!had_shell && target->body_type == EUL_solid_body) set_region_type(target_region, EUL_solid_region);
    if (r->next == nullptr && r->previous == nullptr) set_region_type(r, EUL_void_region);

    MOD_change_logger(as_node(target), 4);
    MOD_change_logger(as_node(old), 4);
    MOD_change_logger(as_node(r), 4);
    MOD_change_logger(as_node(target_region), 4);
    transfer(rf, old);
    transfer_record logged;
    log_shell_transfer(shell, old, logged, true);
    if (fs != shell) log_shell_transfer(fs, old, logged);
}

namespace {

// The principal region: the only region, else the first shell's region
// (the first region of a body without a first shell).
REGION_s* principal_region(const BODY_s* body)
{
    if (body->region == nullptr || body->region->next == nullptr) return body->region;
    return body->shell != nullptr ? body->shell->region : body->region;
}

// Before a merge: when some void region holds two or more shells, gathers
// the shells that name their body into one keeper region, then gives each
// front shell of the keeper, and each shell beyond the first of any other
// region, a region of its own.
void normalise_regions(BODY_s* body)
{
    bool needed = false;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        if (r->type == EUL_void_region && r->shell != nullptr && r->shell->next != nullptr) needed = true;
    if (!needed) return;

    REGION_s* keeper = nullptr;
    std::vector<SHELL_s*> remembered;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            if (!names_its_body(s)) continue;
            if (keeper == nullptr)
                keeper = s->region;
            else if (s->region != keeper)
                remembered.push_back(s);
        }
    if (keeper == nullptr) return;
    for (SHELL_s* s : remembered)
        if (s->region != keeper) EUL_merge_regions(keeper, s->region);

    std::vector<SHELL_s*> fronts;
    for (SHELL_s* s = keeper->shell; s != nullptr; s = s->next)
        if (s->front_face != nullptr) fronts.push_back(s);
    for (SHELL_s* s : fronts) EUL_move_shell_to_new_region(s);
    std::vector<REGION_s*> others;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        if (r != keeper) others.push_back(r);
    for (REGION_s* r : others)
        while (r->shell != nullptr && r->shell->next != nullptr) EUL_move_shell_to_new_region(r->shell);

    if (keeper->shell != nullptr && keeper->shell != body->shell && !is_general(body))
        EUL_make_shell_first(keeper->shell);
}

void merge_bodies(BODY_s* a, BODY_s* b, bool part_logger)
{
    normalise_regions(a);
    normalise_regions(b);
    REGION_s* pb = principal_region(b);
    REGION_s* pa = principal_region(a);
    const bool a_had_regions = a->region != nullptr && a->region->next != nullptr;
    const bool general = is_general(a);
    node* const geometry_heads[6] = {b->surface, b->curve, as_node(b->point),
                                     b->boundary_surface, b->boundary_curve, as_node(b->boundary_point)};

    // Geometry.
    EUL__w(a);
    EUL__w(b);
    EUL__append_geometry(&a->surface, b->surface, nullptr, as_node(a));
    EUL__append_geometry(&a->curve, b->curve, nullptr, as_node(a));
    EUL__append_geometry(reinterpret_cast<node**>(&a->point), as_node(b->point), nullptr, as_node(a));
    EUL__append_geometry(&a->boundary_surface, b->boundary_surface, as_node(b), as_node(a));
    EUL__append_geometry(&a->boundary_curve, b->boundary_curve, as_node(b), as_node(a));
    EUL__append_geometry(reinterpret_cast<node**>(&a->boundary_point), as_node(b->boundary_point), nullptr,
                         nullptr);

    // The shells of B's principal region join A's.
    SHELL_s* const taken = pb->shell;
    for (SHELL_s* s = taken; s != nullptr; s = s->next) {
        EUL__w(s)->region = pa;
        s->body = !general && names_its_body(s) ? a : nullptr;
    }
    if (taken != nullptr) {
        if (pa->shell == nullptr) {
            EUL__w(pa)->shell = taken;
            if (!general) a->shell = b->shell;
        } else {
            SHELL_s* last = pa->shell;
            while (last->next != nullptr) last = last->next;
            EUL__w(last)->next = taken;
        }
    }
    b->shell = nullptr;

    // Edges and vertices.
    for (EDGE_s* e = b->edge; e != nullptr; e = e->next) EUL__w(e)->owner = as_node(a);
    if (b->edge != nullptr) {
        if (a->edge == nullptr) {
            a->edge = b->edge;
        } else {
            EDGE_s* last = a->edge;
            while (last->next != nullptr) last = last->next;
            EUL__w(last)->next = b->edge;
            EUL__w(b->edge)->previous = last;
        }
        b->edge = nullptr;
    }
    for (VERTEX_s* v = b->vertex; v != nullptr; v = v->next)
        if (v->owner == as_node(b)) EUL__w(v)->owner = as_node(a);
    if (b->vertex != nullptr) {
        if (a->vertex == nullptr) {
            a->vertex = b->vertex;
        } else {
            VERTEX_s* last = a->vertex;
            while (last->next != nullptr) last = last->next;
            EUL__w(last)->next = b->vertex;
            EUL__w(b->vertex)->previous = last;
        }
        b->vertex = nullptr;
    }

    // Regions.
    EUL__unlink_region(b, pb);
    EUL__w(pb)->shell = nullptr;
    REGION_s* const moved = b->region;
    // The shells of moved regions follow the rule of the shells taken from
    // B's principal region: in a body that is not general a back or
    // faceless shell names A (also one that came from a general B and named
    // no body), and no shell is left naming the freed B.
    for (REGION_s* r = moved; r != nullptr; r = r->next) {
        EUL__w(r)->body = a;
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
            BODY_s* named = !general && names_its_body(s) ? a : nullptr;
            if (s->body != named) EUL__w(s)->body = named;
        }
    }
    if (moved != nullptr) {
        REGION_s* last = a->region;
        while (last->next != nullptr) last = last->next;
        EUL__w(last)->next = moved;
        EUL__w(moved)->previous = last;
        b->region = nullptr;
    }

    // Loggers.
    if (part_logger)
        MOD__merge_parts(as_node(a), as_node(b));
    else
        MOD_merge_logger(as_node(a), as_node(b), 1);
    MOD_merge_logger(as_node(pa), as_node(pb), 1);
    transfer_record logged;
    for (SHELL_s* s = taken; s != nullptr; s = s->next) log_shell_transfer(s, b, logged, true);
    for (REGION_s* r = moved; r != nullptr; r = r->next) {
        MOD_transfer_logger(as_node(r), as_node(b), nullptr);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) log_shell_transfer(s, b, logged, true);
    }
    for (node* head : geometry_heads)
        for (node* g = head; g != nullptr; g = reinterpret_cast<LINE_s*>(g)->next)
            MOD_transfer_logger(g, as_node(b), as_node(a));
    b->surface = b->curve = b->boundary_surface = b->boundary_curve = nullptr;
    b->point = b->boundary_point = nullptr;

    // First shell and first region.
    if (a_had_regions) {
        restore_first_region(a);
    } else {
        // A general body keeps no first shell, but the region that took a
        // solid's back shells is solid all the same.
        if (!general && pa->shell != nullptr) EUL_make_shell_first(pa->shell);
        if (b->body_type == EUL_solid_body) set_region_type(pa, EUL_solid_region);
    }

    MOD_detach_from_partition(as_node(b));
    if (b->key != nullptr) MOD__free_node(as_node(b->key));
    DS_free(b);
    DS_free(pb);
}

}  // namespace

void EUL_merge_bodies(BODY_s* a, BODY_s* b) { merge_bodies(a, b, false); }
void EUL_merge_parts(BODY_s* a, BODY_s* b) { merge_bodies(a, b, true); }

void EUL_delete_body_topology(BODY_s* body)
{
    auto for_faces = [body](auto&& fn) {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) fn(f);
    };
    auto for_edges = [body](auto&& fn) {
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) fn(e);
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (EDGE_s* e = s->edge; e != nullptr; e = e->next) fn(e);
    };

    for_faces([](FACE_s* f) {
        EUL_hand_over_tag(as_node(f));
        EUL_forget_split(as_node(f));
    });
    for_edges([](EDGE_s* e) {
        EUL_hand_over_tag(as_node(e));
        EUL_forget_split(as_node(e));
    });

    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        MOD_delete_logger(as_node(r));
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) MOD_delete_logger(as_node(s));
    }
    for_faces([](FACE_s* f) {
        MOD_delete_logger(as_node(f));
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) MOD_delete_logger(as_node(l));
    });
    for_edges([](EDGE_s* e) { MOD_delete_logger(as_node(e)); });
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) MOD_delete_logger(as_node(v));

    for (VERTEX_s* v = body->vertex; v != nullptr;) {
        VERTEX_s* next = v->next;
        DS_free(v);
        v = next;
    }
    // Every fin of an edge's ring that lies in no loop goes with the edge;
    // the fins of loops go with their faces.
    std::vector<EDGE_s*> edges;
    for_edges([&edges](EDGE_s* e) { edges.push_back(e); });
    for (EDGE_s* e : edges) {
        for (HALFEDGE_s* fin : EUL__ring_of(e))
            if (fin->loop == nullptr) EUL__free_fin(fin);
        DS_free(e);
    }
    std::vector<FACE_s*> faces;
    for_faces([&faces](FACE_s* f) { faces.push_back(f); });
    for (FACE_s* f : faces) {
        for (LOOP_s* l = f->loop; l != nullptr;) {
            LOOP_s* next = l->next;
            std::vector<HALFEDGE_s*> fins;
            for_fins_of_loop(l, [&fins](HALFEDGE_s* fin) { fins.push_back(fin); });
            for (HALFEDGE_s* fin : fins) EUL__free_fin(fin);
            EUL__free_loop(l);
            l = next;
        }
        DS_free(f);
    }
    for (REGION_s* r = body->region; r != nullptr;) {
        REGION_s* next = r->next;
        for (SHELL_s* s = r->shell; s != nullptr;) {
            SHELL_s* next_shell = s->next;
            DS_free(s);
            s = next_shell;
        }
        DS_free(r);
        r = next;
    }
    EUL__w(body)->shell = nullptr;
    body->region = nullptr;
    body->edge = nullptr;
    body->vertex = nullptr;
}

void EUL_kill_body(BODY_s* body)
{
    if (body->region != nullptr) EUL_delete_body_topology(body);
    MOD_delete_logger(as_node(body));
    MOD_detach_from_partition(as_node(body));
    if (body->key != nullptr) MOD__free_node(as_node(body->key));
    DS_free(body);
}

void EUL_delete_shell(SHELL_s* shell) { MOD_delete_shell(shell); }

// ---------------------------------------------------------------------------
// Reversing bodies and shells
// ---------------------------------------------------------------------------

namespace {

// The shell of a fin: its loop's face's back shell; for a fin in no loop the
// back shell of its `other`'s face; for a wire fin its edge's shell.
SHELL_s* shell_of_fin(const HALFEDGE_s* fin)
{
    if (fin->loop != nullptr) return fin->loop->face->shell;
    if (fin->other != nullptr && fin->other->loop != nullptr) return fin->other->loop->face->shell;
    if (fin->edge != nullptr && EUL__is_wire_edge(fin->edge)) return reinterpret_cast<SHELL_s*>(fin->edge->owner);
    return nullptr;
}

// Every edge of a body: its face edges, then the wire edges of each shell.
std::vector<EDGE_s*> edges_of_body(BODY_s* body)
{
    std::vector<EDGE_s*> edges;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) edges.push_back(e);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) edges.push_back(e);
    return edges;
}

// The edges a reversal turns: every edge of the body, or those whose entry
// fin lies in `shell`. An edge of more than two fins cannot be turned by
// swapping its entry fin with its `other` (the further fins would keep their
// direction inside reversed loops): it is reported, before anything
// changes, as "edge $=node has more than two fins" (class 8), which unwinds.
std::vector<EDGE_s*> edges_to_turn(BODY_s* body, SHELL_s* shell, const char* routine)
{
    std::vector<EDGE_s*> edges;
    for (EDGE_s* e : edges_of_body(body)) {
        HALFEDGE_s* entry = e->halfedge;
        const bool in_scope = shell == nullptr || shell_of_fin(entry) == shell;
        bool touches = in_scope;
        if (!touches)
            for (HALFEDGE_s* fin : EUL__ring_of(e))
                if (shell_of_fin(fin) == shell) touches = true;
        if (touches && entry->other != nullptr && entry->other->other != entry)
            ERR_report(module_name, file_label, routine, ERR_exception, 0, "edge $=node has more than two fins", e);
        if (in_scope) edges.push_back(e);
    }
    return edges;
}

// Turns the entry fin and its `other` of each edge: the `other` becomes the
// entry fin, senses swap, fins with vertices exchange their vertices and
// turn their loop links round; the chains of the vertices at the turned fins
// are relinked, each representative replaced by its partner.
void reverse_fins(BODY_s* body, const std::vector<EDGE_s*>& edges, const char* routine)
{
    std::unordered_set<const HALFEDGE_s*> turned;
    for (EDGE_s* e : edges) {
        turned.insert(e->halfedge);
        turned.insert(e->halfedge->other);
    }
    struct chain {
        VERTEX_s* vertex;
        std::vector<HALFEDGE_s*> fins;
    };
    std::vector<chain> chains;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        std::vector<HALFEDGE_s*> fins = EUL__vertex_chain(v, file_label, routine);
        bool any = false;
        for (HALFEDGE_s*& fin : fins)
            if (turned.count(fin) != 0) {
                fin = fin->other;
                any = true;
            }
        if (any) chains.push_back({v, std::move(fins)});
    }
    for (const chain& c : chains) MOD_change_logger(as_node(c.vertex), 2);
    for (EDGE_s* e : edges) {
        MOD_change_logger(as_node(e), 3);
        HALFEDGE_s* old_entry = e->halfedge;
        HALFEDGE_s* entry = old_entry->other;
        EUL__w(e)->halfedge = entry;
        EUL__w(entry)->sense = EUL_plus;
        EUL__w(old_entry)->sense = EUL_minus;
        if (entry->vertex != nullptr) {
            std::swap(entry->vertex, old_entry->vertex);
            std::swap(entry->forward, entry->backward);
            std::swap(old_entry->forward, old_entry->backward);
        }
    }
    for (const chain& c : chains) {
        if (c.vertex->halfedge != c.fins.front()) EUL__w(c.vertex)->halfedge = c.fins.front();
        for (std::size_t i = 0; i < c.fins.size(); ++i) {
            HALFEDGE_s* next = i + 1 < c.fins.size() ? c.fins[i + 1] : nullptr;
            if (c.fins[i]->next_at_vx != next) EUL__w(c.fins[i])->next_at_vx = next;
        }
    }
}

void flip_face_sense(FACE_s* face)
{
    EUL__w(face)->sense = face->sense == EUL_plus ? EUL_minus : EUL_plus;
}

void swap_trimmed_ends(TRIMMED_CURVE_s* curve)
{
    EUL__w(curve);
    std::swap(curve->point_1, curve->point_2);
    std::swap(curve->parm_1, curve->parm_2);
}

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// The trimmed curves among a geometry's geometric owners, in ring order.
std::vector<node*> geometric_owners(node* geometry)
{
    std::vector<node*> owners;
    auto* first = reinterpret_cast<LINE_s*>(geometry)->geometric_owner;
    for (GEOMETRIC_OWNER_s* g = first; g != nullptr;) {
        owners.push_back(g->owner);
        g = g->next;
        if (g == first) break;
    }
    return owners;
}

// Fin curves, body mode: each SP-curve of the body's boundary-curve chain
// under a trimmed fin curve is turned round, with every trimmed curve on it.
void reverse_fin_curves_of_body(BODY_s* body)
{
    for (node* c = body->boundary_curve; c != nullptr; c = reinterpret_cast<LINE_s*>(c)->next) {
        if (!is_type(c, SP_CURVE_nt)) continue;
        const std::vector<node*> owners = geometric_owners(c);
        bool under_fin = false;
        for (node* o : owners)
            if (is_type(o, TRIMMED_CURVE_nt) && is_type(reinterpret_cast<TRIMMED_CURVE_s*>(o)->owner, HALFEDGE_nt))
                under_fin = true;
        if (!under_fin) continue;
        for (node* o : owners)
            if (is_type(o, TRIMMED_CURVE_nt)) swap_trimmed_ends(reinterpret_cast<TRIMMED_CURVE_s*>(o));
        GDS_flip_sense(c);
    }
}

// The class-21 marks of one shell reversal: every curve marked is
// remembered and exactly those marks are removed when the reversal ends,
// an unwind included.
class reversal_marks {
public:
    reversal_marks() = default;
    reversal_marks(const reversal_marks&) = delete;
    reversal_marks& operator=(const reversal_marks&) = delete;
    ~reversal_marks()
    {
        for (node* n : marked_) DS_free_any_ephemeral(n, reversal_mark_class);
    }
    bool has(const node* n) const { return DS_find_ephemeral(n, reversal_mark_class) != nullptr; }
    void put(node* n)
    {
        void* mark = DS_alloc(1, 2, nullptr);
        DS_attach_ephemeral(n, mark, reversal_mark_class);
        marked_.push_back(n);
    }

private:
    std::vector<node*> marked_;
};

bool fin_in_shell(const node* owner, const SHELL_s* shell)
{
    return is_type(owner, HALFEDGE_nt) && shell_of_fin(reinterpret_cast<const HALFEDGE_s*>(owner)) == shell;
}

// Turns round the basis curve of a trimmed fin curve of `shell`; when owners
// outside the shell share it, the shell's owners get a reversed copy instead.
void reverse_underlying(TRIMMED_CURVE_s* curve, SHELL_s* shell, reversal_marks& marks)
{
    node* basis = curve->basis_curve;
    if (basis == nullptr || marks.has(basis)) return;
    const int n_owners = GDS_count_owners(basis);
    if (n_owners == 1) {
        if (fin_in_shell(curve->owner, shell)) GDS_flip_sense(basis);
        return;
    }
    std::vector<TRIMMED_CURVE_s*> gathered;
    for (node* o : geometric_owners(basis))
        if (is_type(o, TRIMMED_CURVE_nt) && fin_in_shell(reinterpret_cast<TRIMMED_CURVE_s*>(o)->owner, shell))
            gathered.push_back(reinterpret_cast<TRIMMED_CURVE_s*>(o));
    if (static_cast<int>(gathered.size()) == n_owners) {
        GDS_flip_sense(basis);
    } else {
        node* copy = GDS_plagiarize(basis, DS_permanent);
        if (gathered.empty())
            ERR_report(module_name, file_label, "reverse_underlying", ERR_mild_internal, 0,
                       "No owners of $=node in $=node", basis, shell);
        if (is_type(basis, SP_CURVE_nt)) {
            node* surface = reinterpret_cast<SP_CURVE_s*>(basis)->surface;
            if (surface != nullptr) MOD_attach_geometric_owner(surface, copy);
        }
        for (TRIMMED_CURVE_s* g : gathered) {
            MOD_detach_geometric_owner(basis, as_node(g));
            EUL__w(g)->basis_curve = copy;
            MOD_attach_geometric_owner(copy, as_node(g));
        }
        BODY_s* body = body_of_shell(shell);
        auto* head = reinterpret_cast<LINE_s*>(copy);
        head->owner = as_node(body);
        head->previous = nullptr;
        head->next = body->boundary_curve;
        if (body->boundary_curve != nullptr) EUL__w(reinterpret_cast<LINE_s*>(body->boundary_curve))->previous = copy;
        EUL__w(body)->boundary_curve = copy;
        MOD_transfer_logger(copy, nullptr, as_node(body));
        GDS_flip_sense(copy);
        marks.put(copy);
    }
    marks.put(basis);
}

// Fin curves, shell mode: the trimmed curves of the fins of the shell's
// wire edges, then of its face loops (with a loop fin's `other` in no loop).
void reverse_fin_curves_of_shell(SHELL_s* shell)
{
    reversal_marks marks;
    auto visit = [&](HALFEDGE_s* fin) {
        if (!is_type(fin->curve, TRIMMED_CURVE_nt)) return;
        auto* curve = reinterpret_cast<TRIMMED_CURVE_s*>(fin->curve);
        swap_trimmed_ends(curve);
        reverse_underlying(curve, shell, marks);
    };
    for (EDGE_s* e = shell->edge; e != nullptr; e = e->next)
        for (HALFEDGE_s* fin : EUL__ring_of(e)) visit(fin);
    for_face_fins_of_shell(shell, [&](HALFEDGE_s* fin) {
        visit(fin);
        if (fin->other != nullptr && fin->other->loop == nullptr) visit(fin->other);
    });
}

void log_regions_and_shells(BODY_s* body)
{
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        MOD_change_logger(as_node(r), 2);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) MOD_change_logger(as_node(s), 2);
    }
}

}  // namespace

void EUL_reverse_body(BODY_s* body)
{
    reverse_fins(body, edges_to_turn(body, nullptr, "EUL_reverse_body"), "EUL_reverse_body");
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                MOD_change_logger(as_node(f), 3);
                flip_face_sense(f);
            }
    reverse_fin_curves_of_body(body);
    log_regions_and_shells(body);
    MOD_change_logger(as_node(body), 3);
}

void EUL_reverse_body_topology(BODY_s* body)
{
    reverse_fins(body, edges_to_turn(body, nullptr, "EUL_reverse_body_topology"), "EUL_reverse_body_topology");
    reverse_fin_curves_of_body(body);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) MOD_change_logger(as_node(f), 2);
    log_regions_and_shells(body);
    MOD_change_logger(as_node(body), 2);
}

void EUL_reverse_shell(SHELL_s* shell)
{
    // A front shell, and every shell of a general body, has no `body`: the
    // body is reached through the shell's region.
    BODY_s* body = body_of_shell(shell);
    reverse_fins(body, edges_to_turn(body, shell, "EUL_reverse_shell"), "EUL_reverse_shell");
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
        MOD_change_logger(as_node(f), 3);
        flip_face_sense(f);
    }
    reverse_fin_curves_of_shell(shell);
    MOD_change_logger(as_node(shell), 2);
    MOD_change_logger(as_node(shell->region), 2);
    if (shell->face != nullptr && shell->face->front_shell != shell) {
        MOD_change_logger(as_node(shell->face->front_shell), 2);
        MOD_change_logger(as_node(shell->face->front_shell->region), 2);
    }
    MOD_change_logger(as_node(body), 2);
}
