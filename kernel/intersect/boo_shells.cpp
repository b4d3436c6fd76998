// Shell grouping of a boolean (module "BOO", file BOO_COL_UTILS): shells
// that share faces are grouped under one head, so that the regions a
// boolean builds can take them together; and the operation's list of
// region items, which grouping fills and merges.
//
// Invariants:
// - A shell is grouped once: its `BOO_shell` grouping state leaves 5 only
//   here, and a shell already grouped (as head, member or single) is never
//   taken into another group, so no shell is listed by two heads.
// - Every walk over the model is bounded; shells are taken once each by a
//   traversal mark that is cleared before the walk's bit is released.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"

#include <vector>

namespace {

// No face or shell chain of a real model is this long.
constexpr long chain_limit = 10000000;

node* N(const void* p) { return static_cast<node*>(const_cast<void*>(p)); }

bool grouped(SHELL_s* shell)
{
    const auto* data = static_cast<const BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral));
    return data != nullptr && data->grouping != BOO_shell_ungrouped;
}

// The shell on the other side of the face from `shell` (its front shell
// when the face's back is the shell), or null.
SHELL_s* across(const FACE_s* face, const SHELL_s* shell)
{
    if (face == nullptr) return nullptr;
    return face->shell == shell ? face->front_shell : face->shell;
}

std::vector<SHELL_s*> entries_of(LIST_s* list)
{
    std::vector<SHELL_s*> out;
    for (int i = 1; list != nullptr && i <= list->list_length; ++i)
        out.push_back(reinterpret_cast<SHELL_s*>(LIS_pointer_at(list, i)));
    return out;
}

}  // namespace

BOO_shell* BOO__shell_data(SHELL_s* shell)
{
    if (shell == nullptr) return nullptr;
    if (auto* data = static_cast<BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral))) return data;
    auto* data = static_cast<BOO_shell*>(DS_alloc(static_cast<int>(sizeof(BOO_shell)), 2, nullptr));
    data->final_slot = BOO_null_slot;
    data->grouping = BOO_shell_ungrouped;
    for (double& d : data->reals) d = NULL_DOUBLE;
    data->word = 1;
    DS_attach_ephemeral(shell, data, BOO_shell_ephemeral);
    return data;
}

LIST_s* BOO__connected_shells(SHELL_s* shell, bool short_form)
{
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    if (shell == nullptr) return out;
    LIS_append_pointer(out, shell);
    if (short_form) {
        FACE_s* first = shell->face != nullptr ? shell->face : shell->front_face;
        SHELL_s* other = across(first, shell);
        if (other != nullptr && other != shell) LIS_append_pointer(out, other);
        return out;
    }
    DS_traverse_scope traversal;
    const int bit = traversal.bit();
    DS_traverse_set(N(shell), bit);
    auto take = [&](SHELL_s* s) {
        if (s == nullptr || DS_traverse_is_set(N(s), bit)) return;
        DS_traverse_set(N(s), bit);
        LIS_append_pointer(out, s);
    };
    long steps = 0;
    for (FACE_s* f = shell->face; f != nullptr && ++steps <= chain_limit; f = f->next) {
        take(f->shell);
        take(f->front_shell);
    }
    steps = 0;
    for (FACE_s* f = shell->front_face; f != nullptr && ++steps <= chain_limit; f = f->next_front) {
        take(f->shell);
        take(f->front_shell);
    }
    for (int i = 1; i <= out->list_length; ++i) DS_traverse_unset(LIS_pointer_at(out, i), bit);
    return out;
}

void BOO__group_shell(SHELL_s* shell, bool short_form)
{
    if (shell == nullptr || grouped(shell)) return;
    BOO_shell* head = BOO__shell_data(shell);
    LIST_s* connected = BOO__connected_shells(shell, short_form);
    std::vector<SHELL_s*> others;
    for (SHELL_s* s : entries_of(connected))
        if (s != shell && !grouped(s)) others.push_back(s);
    LIS_free(connected);
    if (others.empty()) {
        head->grouping = BOO_shell_single;
        return;
    }
    head->grouping = BOO_shell_head;
    head->group = LIS_create(LIS_pointer_type, LIS_temporary);
    for (SHELL_s* s : others) {
        LIS_append_pointer(head->group, s);
        BOO_shell* member = BOO__shell_data(s);
        member->grouping = BOO_shell_member;
        member->group = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(member->group, shell);
    }
}

void BOO__group_shells_from(SHELL_s* shell, bool short_form)
{
    if (shell == nullptr) return;
    BOO__group_shell(shell, short_form);
    const BOO_shell* head = static_cast<const BOO_shell*>(DS_find_ephemeral(shell, BOO_shell_ephemeral));
    if (head == nullptr || head->grouping != BOO_shell_head) return;
    // The members are fixed before the walk: grouping the others of a
    // member's region never adds to this head's list.
    for (SHELL_s* member : entries_of(head->group)) {
        if (member->region == nullptr) continue;
        long steps = 0;
        for (SHELL_s* s = member->region->shell; s != nullptr && ++steps <= chain_limit; s = s->next)
            if (s != member) BOO__group_shell(s, short_form);
    }
}

void BOO__group_body_shells(BODY_s* body)
{
    if (body == nullptr) return;
    const bool short_form = body->body_type != EUL_general_body;
    long regions = 0;
    for (REGION_s* r = body->region; r != nullptr && ++regions <= chain_limit; r = r->next) {
        long steps = 0;
        for (SHELL_s* s = r->shell; s != nullptr && ++steps <= chain_limit; s = s->next)
            BOO__group_shells_from(s, short_form);
    }
}

void BOO__merge_region_records(LIST_s* items, BOO_g_region* into, BOO_g_region* from)
{
    if (into == nullptr || from == nullptr || into == from) return;
    for (SHELL_s* s : entries_of(from->shells)) {
        if (into->shells == nullptr) into->shells = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(into->shells, s);
        // A shell that named the item going must not keep a dangling name.
        if (auto* data = static_cast<BOO_shell*>(DS_find_ephemeral(s, BOO_shell_ephemeral));
            data != nullptr && data->g_region == from)
            data->g_region = into;
    }
    for (int i = 1; from->lists != nullptr && i <= from->lists->list_length; ++i) {
        if (into->lists == nullptr) into->lists = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(into->lists, LIS_pointer_at(from->lists, i));
    }
    if (into->owner == nullptr) into->owner = from->owner;
    if (into->type == '?') into->type = from->type;
    if (items != nullptr)
        for (int i = items->list_length; i >= 1; --i)
            if (LIS_pointer_at(items, i) == N(from)) LIS_delete_entries(items, i, 1);
    if (from->shells != nullptr) LIS_free(from->shells);
    if (from->lists != nullptr) LIS_free(from->lists);
    DS_free(from);
}

BOO_g_region* BOO__new_region_item(LIST_s* items, node* n, char type)
{
    auto* item = static_cast<BOO_g_region*>(DS_alloc(static_cast<int>(sizeof(BOO_g_region)), 2, nullptr));
    item->owner = n;
    item->type = type;
    if (items != nullptr) LIS_append_pointer(items, item);
    if (n == nullptr) return item;
    if (DS_node_type(n) == REGION_nt) {
        auto* region = reinterpret_cast<REGION_s*>(n);
        if (region->body != nullptr) EUL__unlink_region(region->body, region);
    } else if (DS_node_type(n) == SHELL_nt) {
        auto* shell = reinterpret_cast<SHELL_s*>(n);
        if (shell->region != nullptr) EUL__unlink_shell(shell->region, shell);
    }
    return item;
}
