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
#include <utility>

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/null_values.h"
#include "kernel/model/eul.h"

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
