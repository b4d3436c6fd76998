// Face sets, halfedge sets and set element tags of local operations (file
// label "LOP_SETS"). Every record is a temporary node; the rings hang on model
// nodes as ephemerals: class 6 heads a node's ring of face sets, class 7 its
// ring of tags.
//
// Invariants kept by every routine here: a tag is in exactly one set ring and,
// with a node, in exactly one node ring; a set's `tag` is a member of its own
// ring; the head of a class-6 or class-7 ephemeral is a member of its ring.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/boo.h"

#include <algorithm>

namespace {

// Keeps the membership of model nodes in face sets and halfedge sets through tags that sit in two
// rings at once, one around the set and one around the node. Adding a tag links it into both,
// killing one takes it out of both before it is freed, and the move routines relink one ring and
// leave the other as it was. Questions about a node start from the head found on it as an
// ephemeral, so that head has to move on whenever the record holding it leaves the ring. Deleting
// works from the inside out: tags, then halfedge sets, then the face set itself.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SETS";

// Every one of the bits must be present: class 12 matches 4, 8 and 12, but class 4 does not match
// 12. Zero bits match any class.
bool matches(int set_class, int bits) { return (set_class & bits) == bits; }

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

// The first-tag field of a face set or halfedge set (both keep it first).
SET_ELEMENT_TAG_s*& first_tag_of(node* set)
{
    // The field is answered by reference so that the link and unlink routines can change the set's
    // first tag in place. Any node that is not a halfedge set is read as a face set.
    if (DS_node_type(set) == HALFEDGE_SET_nt) return reinterpret_cast<HALFEDGE_SET_s*>(set)->tag;
    return reinterpret_cast<FACE_SET_s*>(set)->tag;
}

SET_ELEMENT_TAG_s* node_ring_head(const node* member)
{
    return member == nullptr ? nullptr
                             : reinterpret_cast<SET_ELEMENT_TAG_s*>(DS_find_ephemeral(member, LOP_eph_set_tags));
}

FACE_SET_s* fa_ring_head(const node* owner)
{
    return owner == nullptr ? nullptr : reinterpret_cast<FACE_SET_s*>(DS_find_ephemeral(owner, LOP_eph_face_sets));
}

// The tag before `t` in a singly linked ring.
template <class T>
T* predecessor(T* t)
{
    // With only `next` to follow, this walks the whole ring; a lone record is its own predecessor.
    // The ring must be closed through `t`, or the walk does not end properly.
    T* p = t;
    while (p->next != t) p = p->next;
    return p;
}

// Node ring of tags -------------------------------------------------------

void hook_on_node(SET_ELEMENT_TAG_s* t, node* member, SET_ELEMENT_TAG_s* after)
{
    t->node = member;
    // A tag without a node is a ring of one, which lets `unhook_from_node` treat it like any other
    // tag.
    if (member == nullptr) {
        t->next = t;
        return;
    }
    SET_ELEMENT_TAG_s* head = node_ring_head(member);
    if (head == nullptr) {
        t->next = t;
        DS_attach_ephemeral(member, t, LOP_eph_set_tags);
        return;
    }
    // The tag before the head is the last one, so a tag C added to the ring A, B gives A, B, C
    // with A still the head. A given `after` must already be in this node's ring.
    if (after == nullptr) after = predecessor(head);
    t->next = after->next;
    after->next = t;
}

// Takes the tag out of its node's ring; the head moves on when it was it.
void unhook_from_node(SET_ELEMENT_TAG_s* t)
{
    node* member = t->node;
    // Only the head is attached to the node. Its successor must take over while `t->next` still
    // names it; a lone tag leaves the node with no ring at all.
    if (member != nullptr && node_ring_head(member) == t) {
        DS_detach_ephemeral(t);
        if (t->next != t) DS_attach_ephemeral(member, t->next, LOP_eph_set_tags);
    }
    if (t->next != t && t->next != nullptr) predecessor(t)->next = t->next;
    t->next = t;
}

// Set ring of tags --------------------------------------------------------

void link_after(SET_ELEMENT_TAG_s* t, SET_ELEMENT_TAG_s* a)
{
    // Both links of `t` are set before those of `a` change, because `a->forward` is still needed
    // to reach the old neighbour. With `a` alone in its ring, `t` ends up both before and after
    // it.
    t->forward = a->forward;
    t->backward = a;
    a->forward->backward = t;
    a->forward = t;
}

// An empty set ignores `after` and takes the tag as its first. Otherwise a null `after` means the
// tag behind `first`, the last of the ring, so the new tag goes to the end and `first` stays.
void link_into_set(SET_ELEMENT_TAG_s* t, node* set, SET_ELEMENT_TAG_s* after)
{
    t->set = set;
    SET_ELEMENT_TAG_s*& first = first_tag_of(set);
    if (first == nullptr) {
        t->forward = t->backward = t;
        first = t;
        return;
    }
    link_after(t, after != nullptr ? after : first->backward);
}

// The tag must be in a set, since its `set` is read to find the first-tag field. When the first
// tag leaves, the next one takes its place; when the last one leaves, the field becomes null,
// which the emptying loops wait for.
void unlink_from_set(SET_ELEMENT_TAG_s* t)
{
    SET_ELEMENT_TAG_s*& first = first_tag_of(t->set);
    if (t->forward == t) {
        first = nullptr;
    } else {
        t->backward->forward = t->forward;
        t->forward->backward = t->backward;
        if (first == t) first = t->forward;
    }
    t->forward = t->backward = t;
    t->set = nullptr;
}

// The two positions are independent: `set_after` belongs to the set's ring and `node_after` to the
// member's. Nothing here looks for an earlier tag, so adding a member twice gives it two tags in
// the set.
SET_ELEMENT_TAG_s* add_tag(node* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after, int tag_class,
                           node* member)
{
    auto* t = reinterpret_cast<SET_ELEMENT_TAG_s*>(DS_alloc_node(SET_ELEMENT_TAG_nt, 0, DS_temporary, nullptr));
    t->class_ = tag_class;
    link_into_set(t, set, set_after);
    hook_on_node(t, member, node_after);
    return t;
}

void kill_tag(SET_ELEMENT_TAG_s* t)
{
    unhook_from_node(t);
    unlink_from_set(t);
    DS_free(t);
}

// Searches the node's ring and not the set's, so the cost grows with the number of tags on the
// node, however large the set is. Sets are compared by address, which serves both kinds.
SET_ELEMENT_TAG_s* tag_in_set(const node* member, const node* set)
{
    SET_ELEMENT_TAG_s* head = node_ring_head(member);
    if (head == nullptr) return nullptr;
    SET_ELEMENT_TAG_s* t = head;
    do {
        if (t->set == set) return t;
        t = t->next;
    } while (t != head);
    return nullptr;
}

// Rings of face sets on an owner ---------------------------------------------

void hook_fa_set(node* owner, FACE_SET_s* set, FACE_SET_s* after)
{
    FACE_SET_s* head = fa_ring_head(owner);
    if (head == nullptr) {
        set->next = set;
        DS_attach_ephemeral(owner, set, LOP_eph_face_sets);
        return;
    }
    // A set without a given place goes directly behind the head, not to the end: C added to A, B
    // gives A, C, B.
    if (after == nullptr) after = head;
    set->next = after->next;
    after->next = set;
}

// `owner` must be the node the set hangs on. With another node or null the head test fails, and
// the ephemeral is not passed on to the next set.
void unhook_fa_set(node* owner, FACE_SET_s* set)
{
    if (owner != nullptr && fa_ring_head(owner) == set) {
        DS_detach_ephemeral(set);
        if (set->next != set) DS_attach_ephemeral(owner, set->next, LOP_eph_face_sets);
    }
    if (set->next != set && set->next != nullptr) predecessor(set)->next = set->next;
    set->next = set;
}

// Rings of halfedge sets of a face set ----------------------------------------

void link_he_set(FACE_SET_s* fa_set, HALFEDGE_SET_s* set, HALFEDGE_SET_s* after)
{
    set->fa_set = fa_set;
    // The set before the first one is the last, so the default place is the end of the ring. After
    // this line `after` is null only for a face set that has no halfedge sets yet.
    if (after == nullptr && fa_set->he_set != nullptr) after = fa_set->he_set->previous;
    if (after == nullptr) {
        set->next = set->previous = set;
        fa_set->he_set = set;
        return;
    }
    set->next = after->next;
    set->previous = after;
    after->next->previous = set;
    after->next = set;
}

// The set's own `fa_set` is left as it was; `link_he_set` overwrites it when the set is moved.
void unlink_he_set(HALFEDGE_SET_s* set)
{
    FACE_SET_s* fa_set = set->fa_set;
    if (set->next == set) {
        if (fa_set != nullptr) fa_set->he_set = nullptr;
    } else {
        set->previous->next = set->next;
        set->next->previous = set->previous;
        if (fa_set != nullptr && fa_set->he_set == set) fa_set->he_set = set->next;
    }
    set->next = set->previous = set;
}

}  // namespace

FACE_SET_s* LOP_create_fa_set(node* owner, FACE_SET_s* after, int set_class)
{
    auto* set = reinterpret_cast<FACE_SET_s*>(DS_alloc_node(FACE_SET_nt, 0, DS_temporary, nullptr));
    set->class_ = set_class;
    hook_fa_set(owner, set, after);
    return set;
}

// The link to `co_he_set` is laid one way only: the other set's own field is not changed here.
HALFEDGE_SET_s* LOP_create_he_set(FACE_SET_s* fa_set, HALFEDGE_SET_s* after, int set_class, HALFEDGE_SET_s* co_he_set)
{
    auto* set = reinterpret_cast<HALFEDGE_SET_s*>(DS_alloc_node(HALFEDGE_SET_nt, 0, DS_temporary, nullptr));
    set->class_ = set_class;
    set->co_he_set = co_he_set;
    link_he_set(fa_set, set, after);
    return set;
}

SET_ELEMENT_TAG_s* LOP_add_to_fa_set(FACE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member)
{
    return add_tag(as_node(set), node_after, set_after, tag_class, member);
}

SET_ELEMENT_TAG_s* LOP_add_to_he_set(HALFEDGE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member)
{
    return add_tag(as_node(set), node_after, set_after, tag_class, member);
}

bool LOP_is_in_fa_set(const node* member, const FACE_SET_s* set)
{
    return tag_in_set(member, reinterpret_cast<const node*>(set)) != nullptr;
}

bool LOP_is_in_he_set(const node* member, const HALFEDGE_SET_s* set)
{
    return tag_in_set(member, reinterpret_cast<const node*>(set)) != nullptr;
}

SET_ELEMENT_TAG_s* LOP_find_he_tag(const node* member, const HALFEDGE_SET_s* set)
{
    return tag_in_set(member, reinterpret_cast<const node*>(set));
}

SET_ELEMENT_TAG_s* LOP_find_he_tag_at_vertex(int* count, const SET_ELEMENT_TAG_s* tag, const HALFEDGE_SET_s* set)
{
    *count = 0;
    SET_ELEMENT_TAG_s* found = nullptr;
    const auto* h = reinterpret_cast<const HALFEDGE_s*>(tag->node);
    // A tag without a node answers null with a count of zero.
    if (h == nullptr) return nullptr;
    const HALFEDGE_s* start = h->forward;
    const HALFEDGE_s* g = start;
    // If two halfedges g1 and g2 are met before the partner of `h` and both are in the set, the
    // count is 2 and the answer is the tag of g1. A halfedge without a partner also ends the walk.
    while (g != nullptr && g->other != h) {
        if (SET_ELEMENT_TAG_s* t = LOP_find_he_tag(reinterpret_cast<const node*>(g), set)) {
            ++*count;
            if (found == nullptr) found = t;
        }
        if (g->other == nullptr) break;
        g = g->other->forward;
        if (g == start) break;  // an open fan never reaches the partner
    }
    return found;
}

// Null can mean no record or a record holding a null pointer, so a caller that must tell these
// apart has to look for the record itself.
const TRANSFORM_s* LOP_face_transform(const FACE_s* face)
{
    if (face == nullptr) return nullptr;
    const auto* record = static_cast<TRANSFORM_s* const*>(DS_find_ephemeral(face, LOP_eph_face_integer));
    return record == nullptr ? nullptr : *record;
}

int LOP_classify_fa_in_set(const FACE_s* face, const FACE_s* neighbour, const FACE_SET_s* set)
{
    if (!LOP_is_in_fa_set(reinterpret_cast<const node*>(neighbour), set)) return 8;
    // Faces placed by different transforms: the whole word is compared, so
    // transforms whose addresses differ only in their high half differ too.
    const bool placed_both = DS_find_ephemeral(face, LOP_eph_face_integer) != nullptr &&
                             DS_find_ephemeral(neighbour, LOP_eph_face_integer) != nullptr;
    // Both faces must carry a record for this answer. When only one of them does, the neighbour
    // counts as an ordinary member and the answer is 4.
    if (placed_both && LOP_face_transform(face) != LOP_face_transform(neighbour)) return 1024;
    return 4;
}

FACE_SET_s* LOP_find_fa_set_of_class(const node* owner, int bits)
{
    FACE_SET_s* head = fa_ring_head(owner);
    if (head == nullptr) return nullptr;
    FACE_SET_s* s = head;
    do {
        if (matches(s->class_, bits)) return s;
        s = s->next;
    } while (s != head);
    return nullptr;
}

// Matches against the whole class of `set`, so from a class-12 set a class-4 one is passed over. A
// set alone in its ring answers itself, not null, so a loop that waits only for null would not
// end.
FACE_SET_s* LOP_next_fa_set_of_class(FACE_SET_s* set)
{
    if (set->next == set) return set;
    for (FACE_SET_s* s = set->next; s != set; s = s->next)
        if (matches(s->class_, set->class_)) return s;
    return nullptr;
}

HALFEDGE_SET_s* LOP_find_he_set_of_class(const FACE_SET_s* fa_set, int bits)
{
    return LOP_nth_he_set_of_class(fa_set, 1, bits);
}

// Unlike the face-set version, a set alone in its ring answers null here.
HALFEDGE_SET_s* LOP_next_he_set_of_class(HALFEDGE_SET_s* set)
{
    for (HALFEDGE_SET_s* s = set->next; s != set; s = s->next)
        if (matches(s->class_, set->class_)) return s;
    return nullptr;
}

HALFEDGE_SET_s* LOP_nth_he_set_of_class(const FACE_SET_s* fa_set, int n, int bits)
{
    HALFEDGE_SET_s* first = fa_set->he_set;
    if (first == nullptr) return nullptr;
    int seen = 0;
    HALFEDGE_SET_s* s = first;
    do {
        // `seen` rises only on a match, because the class test comes first. For classes 8, 4, 12
        // with bits 4 and `n` 2 the answer is the class-12 set. An `n` below 1 acts like 1.
        if (matches(s->class_, bits) && ++seen >= n) return s;
        s = s->next;
    } while (s != first);
    return nullptr;
}

void LOP__kill_face_tag(SET_ELEMENT_TAG_s* tag)
{
    // The check comes before the kill because unhooking the tag reads the ring head from this
    // node.
    if (tag->node == nullptr || !DS_validate(tag->node, 1001))
        ERR_report(module_name, file_label, "LOP__kill_face_tag", ERR_exception, 0, "invalid face tag");
    kill_tag(tag);
}

void LOP_kill_he_tag(SET_ELEMENT_TAG_s* tag) { kill_tag(tag); }

// Kills just the head of the node's ring, whichever set it belongs to; a node without tags is left
// alone.
void LOP_kill_first_face_tag(node* member)
{
    if (SET_ELEMENT_TAG_s* head = node_ring_head(member)) LOP__kill_face_tag(head);
}

// Takes every tag in the node's ring, whatever kind of set it is in, and without the node check
// that face tags get. Each kill moves the head on, which is what ends the loop.
void LOP_kill_he_tags(node* member)
{
    while (SET_ELEMENT_TAG_s* head = node_ring_head(member)) LOP_kill_he_tag(head);
}

void LOP_empty_he_set(HALFEDGE_SET_s* set)
{
    while (set->tag != nullptr) LOP_kill_he_tag(set->tag);
}

void LOP_empty_fa_set(FACE_SET_s* set)
{
    while (set->tag != nullptr) LOP__kill_face_tag(set->tag);
}

// The tags go first because each one points back to the set and is unlinked through it; the set
// must then leave its face set's ring before its memory is freed.
void LOP_delete_he_set(HALFEDGE_SET_s* set)
{
    LOP_empty_he_set(set);
    unlink_he_set(set);
    DS_free(set);
}

void LOP_delete_he_sets(FACE_SET_s* fa_set)
{
    while (fa_set->he_set != nullptr) LOP_delete_he_set(fa_set->he_set);
}

// `owner` must be the node whose ring holds the set, since `unhook_fa_set` passes the head on
// through it. `LOP_delete_fa_sets` relies on this to reach an empty ring.
void LOP_delete_fa_set(FACE_SET_s* set, node* owner)
{
    LOP_empty_fa_set(set);
    LOP_delete_he_sets(set);
    unhook_fa_set(owner, set);
    DS_free(set);
}

void LOP_delete_fa_sets(node* owner)
{
    while (FACE_SET_s* head = fa_ring_head(owner)) LOP_delete_fa_set(head, owner);
}

// The tag keeps its place in its set and joins the end of the new node's ring. A null member
// leaves it in the set without a node.
void LOP_move_tag_to_node(SET_ELEMENT_TAG_s* tag, node* member)
{
    unhook_from_node(tag);
    hook_on_node(tag, member, nullptr);
}

void LOP_move_tag_to_set(SET_ELEMENT_TAG_s* tag, node* set, SET_ELEMENT_TAG_s* beside, bool after)
{
    // Unlinking comes first, so the first tag read below is already right when the tag moves
    // within one set. `beside` must be another tag of the target set, not the one being moved.
    unlink_from_set(tag);
    SET_ELEMENT_TAG_s* first = first_tag_of(set);
    if (first == nullptr)
        link_into_set(tag, set, nullptr);
    else if (beside != nullptr)
        link_into_set(tag, set, after ? beside : beside->backward);
    else
        link_into_set(tag, set, after ? first : first->backward);
}

// The set must be unlinked before `link_he_set` overwrites its ring pointers. `after` must be
// another set in the ring of `to`.
void LOP_move_he_set(FACE_SET_s* to, HALFEDGE_SET_s* set, HALFEDGE_SET_s* after)
{
    unlink_he_set(set);
    link_he_set(to, set, after);
}

// `from` must be the present owner. With a null `after` the set lands directly behind the head of
// the new owner's ring.
void LOP_move_fa_set(node* from, node* to, FACE_SET_s* set, FACE_SET_s* after)
{
    unhook_fa_set(from, set);
    hook_fa_set(to, set, after);
}

LIST_s* LOP__fa_set_to_list(const FACE_SET_s* set)
{
    if (set->tag == nullptr) {
        ERR_report(module_name, file_label, "LOP__fa_set_to_list", ERR_mild_internal, 0, "No faces in face-set.");
        return nullptr;
    }
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    const SET_ELEMENT_TAG_s* t = set->tag;
    do {
        // Tags without a node are left out, so a set made up only of such tags gives an empty
        // list, whereas a set without tags gives null.
        if (t->node == nullptr)
            ERR_report(module_name, file_label, "LOP__fa_set_to_list", ERR_mild_internal, 0,
                       "Null node in set_element %d, face-set %d.", DS_tag_of_node(t), DS_tag_of_node(set));
        else
            LIS_append_pointer(list, t->node);
        t = t->forward;
    } while (t != set->tag);
    return list;
}

int LOP_enquire_regions(LIST_s** regions, LIST_s* halfedges)
{
    *regions = nullptr;
    return BOO_enquire_regions(regions, halfedges);
}

// ---------------------------------------------------------------------------
// Sets and members as lists
// ---------------------------------------------------------------------------

namespace {
// A bound on every walk of a ring of sets or tags, far above any real count.
constexpr std::size_t ring_walk_limit = 1000000;
}  // namespace

// The search through `out` ends the walk, since the step to the next set wraps round: with A and B
// matching, B leads back to A, which is already listed. It also covers a lone set, which is its
// own next.
std::vector<FACE_SET_s*> LOP_fa_sets_of_class(const node* owner, int bits)
{
    std::vector<FACE_SET_s*> out;
    for (FACE_SET_s* s = LOP_find_fa_set_of_class(owner, bits);
         s != nullptr && out.size() < ring_walk_limit && std::find(out.begin(), out.end(), s) == out.end();
         s = LOP_next_fa_set_of_class(s))
        out.push_back(s);
    return out;
}

std::vector<HALFEDGE_SET_s*> LOP_he_sets_of_class(const FACE_SET_s* fa_set, int bits)
{
    std::vector<HALFEDGE_SET_s*> out;
    for (HALFEDGE_SET_s* s = LOP_find_he_set_of_class(fa_set, bits);
         s != nullptr && out.size() < ring_walk_limit && std::find(out.begin(), out.end(), s) == out.end();
         s = LOP_next_he_set_of_class(s))
        out.push_back(s);
    return out;
}

// A null or empty set gives an empty vector. The pointers are copied out of the ring, so a caller
// can relink tags while going through them.
std::vector<SET_ELEMENT_TAG_s*> LOP_set_members(const HALFEDGE_SET_s* set)
{
    std::vector<SET_ELEMENT_TAG_s*> out;
    SET_ELEMENT_TAG_s* first = set == nullptr ? nullptr : set->tag;
    for (SET_ELEMENT_TAG_s* t = first; t != nullptr && out.size() < ring_walk_limit;) {
        out.push_back(t);
        t = t->forward;
        if (t == first) break;
    }
    return out;
}
