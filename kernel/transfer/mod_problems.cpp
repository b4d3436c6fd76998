// MOD_PROBLEMS: the record in which a receive, the conversion of
// earlier-modeller files and the mending of converted bodies note problems
// instead of failing.
//
// Invariants:
//  - a problem is recorded once per call, at the end of its chain, unless a
//    problem of the same type already gathers entities of the entity's part;
//  - with a frame, every problem, every list of entities and every list
//    given as an entity lies in the frame's temporary memory, so that the
//    record outlives the frames of the calls that fill it.
#include "kernel/transfer/mod.h"

#include "kernel/base/err.h"
#include "kernel/data/mod_services.h"

namespace {

constexpr const char* file_label = "MOD_PROBLEMS";

// The problem types whose `entities` gathers entities in a pointer list.
bool gathers_entities(int type)
{
    return type == 1 || type == 4 || type == 5 || type == 6 || type == 9 || type == 10;
}

bool is_list(const node* n) { return n != nullptr && DS_node_type(n) == LIST_nt; }

// A temporary list entity goes into the frame of `contemporary`; a
// permanent one stays where it is.
void move_list_into_frame(node* entity, node* contemporary)
{
    if (!is_list(entity) || contemporary == nullptr || DS_node_permanence(entity) == DS_permanent) return;
    LIS_reincarnate(reinterpret_cast<LIST_s*>(entity), true, contemporary);
}

// The chain of problems a new problem ends: its head, or the `next` of its
// last problem.
MOD_problem** chain_end(MOD_problem** head)
{
    MOD_problem** end = head;
    while (*end != nullptr) end = &(*end)->next;
    return end;
}

// The problem of `type` on the chain whose pointer list starts with an
// entity of `part`; null when none does (or the entity belongs to no part).
MOD_problem* gathering_problem(MOD_problem* chain, int type, const node* part)
{
    if (part == nullptr) return nullptr;
    for (MOD_problem* p = chain; p != nullptr; p = p->next) {
        if (p->type != type || !is_list(p->entities)) continue;
        auto* list = reinterpret_cast<LIST_s*>(p->entities);
        if (list->list_type != LIS_pointer_type || list->list_length < 1) continue;
        if (MOD_part_of_entity(LIS_pointer_at(list, 1)) == part) return p;
    }
    return nullptr;
}

}  // namespace

void MOD__update_problems(MOD_problems* problems, int type, node* entity, vector position, bool second)
{
    if (problems == nullptr) return;
    MOD_problem** head = second ? &problems->second : &problems->first;

    // A problem of the same type on the same part gathers the entity.
    if (entity != nullptr) {
        if (MOD_problem* gathering = gathering_problem(*head, type, MOD_part_of_entity(entity))) {
            auto* list = reinterpret_cast<LIST_s*>(gathering->entities);
            if (LIS_index_of_entry(list, 1, &entity) < 1) {
                LIS_append_pointer(list, entity);
                move_list_into_frame(entity, gathering->entities);
            }
            return;
        }
    }

    node* recorded = entity;
    if (type > MOD_problem_type_max) {
        ERR_report("MOD", file_label, "MOD__update_problems", ERR_mild_internal, 0, "Unknown problem type");
        move_list_into_frame(entity, problems->frame);
    } else if (gathers_entities(type)) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, entity);
        move_list_into_frame(entity, reinterpret_cast<node*>(list));
        if (problems->frame != nullptr) LIS_reincarnate(list, true, problems->frame);
        recorded = reinterpret_cast<node*>(list);
    } else {
        move_list_into_frame(entity, problems->frame);
    }

    auto* problem = static_cast<MOD_problem*>(DS_alloc(static_cast<int>(sizeof(MOD_problem)), 2, nullptr));
    problem->type = type;
    problem->entities = recorded;
    problem->position = position;
    problem->next = nullptr;
    if (problems->frame != nullptr) DS_reincarnate(problem, 2, problems->frame);
    *chain_end(head) = problem;
}
