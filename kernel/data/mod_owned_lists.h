// The chain of lists an entity owns, shared by the MOD source files that
// detach and delete lists (internal to kernel/data).
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"

namespace mod_owned_lists {

// Takes `list` off the chain of lists of `owner` (an entity, not a WORLD),
// mending its neighbours and, for the first list, the owner's head. The
// list's own links are left as they are.
inline void unlink_from_owner(LIST_s* list, node* owner)
{
    const int offset = DS_field_offset(DS_node_type(owner), "list");
    if (list->next != nullptr) {
        DS_log_if_old(reinterpret_cast<node*>(list->next));
        list->next->previous = list->previous;
    }
    if (list->previous != nullptr) {
        DS_log_if_old(reinterpret_cast<node*>(list->previous));
        list->previous->next = list->next;
    } else if (offset >= 0) {
        auto** head = reinterpret_cast<LIST_s**>(reinterpret_cast<char*>(owner) + offset);
        if (*head == list) {
            DS_log_if_old(owner);
            *head = list->next;
        }
    }
}

}  // namespace mod_owned_lists
