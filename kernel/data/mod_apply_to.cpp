// Apply-to iterators over assemblies, instances and parts.
//
// A callback answering 2 stops the iteration with result 1, 3 with result 2;
// any other answer goes on, and a complete iteration answers 0. Parts are
// gathered into temporary pointer lists before the callbacks run, so a
// callback may change the instance chains it was reached through.
//
// The instanced parts of an assembly are each visited once however often
// and however deep they are instanced, so that a walk ends even over an
// assembly that (in a damaged model) instances itself; a level limit of 0
// means any depth.
#include "kernel/data/mod_services.h"
#include <cstring>
#include <unordered_set>

#include "kernel/maths/gtr.h"

namespace {

int stop_code(int callback_result)
{
    if (callback_result == 2) return 1;
    if (callback_result == 3) return 2;
    return 0;
}

int type_of(const node* n) { return DS_node_type(n); }

// Appends the parts of the assembly's sub-instances that are not in `met`;
// a sub-instance chain that comes back on itself ends at the repeat.
void append_sub_instance_parts(LIST_s* list, ASSEMBLY_s* assembly, std::unordered_set<node*>& met)
{
    std::unordered_set<INSTANCE_s*> instances;
    for (INSTANCE_s* i = assembly->sub_instance; i != nullptr && instances.insert(i).second; i = i->next_in_part)
        if (i->part != nullptr && met.insert(i->part).second) LIS_append_pointer(list, i->part);
}

int instanced_parts(node* part, int level_limit, MOD_apply_fn fn, void* data, bool only_new)
{
    if (type_of(part) != ASSEMBLY_nt) return 0;
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    std::unordered_set<node*> met;
    append_sub_instance_parts(list, reinterpret_cast<ASSEMBLY_s*>(part), met);
    int level = 1;
    int level_end = list->list_length;
    int result = 0;
    for (int i = 1; i <= list->list_length; ++i) {
        if (i > level_end) {
            ++level;
            level_end = list->list_length;
        }
        node* p = LIS_pointer_at(list, i);
        int code = 0;
        if (p == nullptr) continue;
        const int state = type_of(p) == BODY_nt ? reinterpret_cast<BODY_s*>(p)->state : reinterpret_cast<ASSEMBLY_s*>(p)->state;
        if (!only_new || state == 1 || state == 4) code = fn(p, data);
        result = stop_code(code);
        if (result != 0) break;
        if (code == 0 && type_of(p) == ASSEMBLY_nt && (level_limit == 0 || level < level_limit))
            append_sub_instance_parts(list, reinterpret_cast<ASSEMBLY_s*>(p), met);
    }
    LIS_free(list);
    return result;
}

int instanced_bodies(node* part, int depth, int depth_limit, TRANSFORM_s* transform, MOD_apply_body_fn fn, void* data)
{
    if (type_of(part) == BODY_nt) return stop_code(fn(reinterpret_cast<BODY_s*>(part), transform, data));
    if (type_of(part) != ASSEMBLY_nt || (depth_limit != 0 && depth >= depth_limit)) return 0;
    TRANSFORM_s* local = GTR_create_identity(DS_temporary);
    int result = 0;
    for (INSTANCE_s* i = reinterpret_cast<ASSEMBLY_s*>(part)->sub_instance; i != nullptr; i = i->next_in_part) {
        if (i->transform != nullptr) {
            std::memcpy(static_cast<void*>(local), i->transform, sizeof(TRANSFORM_s));
            GTR_compose_transforms(local, transform);
        } else {
            std::memcpy(static_cast<void*>(local), transform, sizeof(TRANSFORM_s));
        }
        result = instanced_bodies(i->part, depth + 1, depth_limit, local, fn, data);
        if (result != 0) break;
    }
    DS_free(local);
    return result;
}

}  // namespace

int MOD_apply_to_sub_instances(ASSEMBLY_s* assembly, MOD_apply_fn fn, void* data)
{
    for (INSTANCE_s* i = assembly->sub_instance; i != nullptr;) {
        INSTANCE_s* next = i->next_in_part;
        const int result = stop_code(fn(reinterpret_cast<node*>(i), data));
        if (result != 0) return result;
        i = next;
    }
    return 0;
}

int MOD_apply_to_instanced_parts(node* part, int level_limit, MOD_apply_fn fn, void* data)
{
    return instanced_parts(part, level_limit, fn, data, false);
}

int MOD_apply_to_new_instanced_parts(node* part, int level_limit, MOD_apply_fn fn, void* data)
{
    return instanced_parts(part, level_limit, fn, data, true);
}

int MOD_apply_to_instanced_bodies(node* part, int depth_limit, MOD_apply_body_fn fn, void* data)
{
    TRANSFORM_s* identity = GTR_create_identity(DS_temporary);
    const int result = instanced_bodies(part, 0, depth_limit, identity, fn, data);
    DS_free(identity);
    return result;
}

int MOD_apply_to_referencing_assemblies(node* part, MOD_apply_fn fn, void* data)
{
    INSTANCE_s* first = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                                 : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (INSTANCE_s* i = first; i != nullptr; i = i->next_of_part) LIS_append_pointer(list, i->assembly);
    int result = 0;
    for (int k = 1; k <= list->list_length && result == 0; ++k) result = stop_code(fn(LIS_pointer_at(list, k), data));
    LIS_free(list);
    return result;
}

int MOD_apply_to_world_parts(MOD_apply_fn fn, void* data)
{
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next) {
        if (p->model_data == nullptr || type_of(p->model_data) != WORLD_nt) continue;
        auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
        for (ASSEMBLY_s* a = world->assembly; a != nullptr;) {
            ASSEMBLY_s* next = a->next;
            const int result = stop_code(fn(reinterpret_cast<node*>(a), data));
            if (result != 0) return result;
            a = next;
        }
        for (BODY_s* b = world->body; b != nullptr;) {
            BODY_s* next = b->next;
            const int result = stop_code(fn(reinterpret_cast<node*>(b), data));
            if (result != 0) return result;
            b = next;
        }
    }
    return 0;
}
