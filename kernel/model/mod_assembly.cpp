// MOD_ASSEMBLY: making assemblies, instancing parts in them, changing the
// part an instance places, and offsetting surfaces without leaving two
// offset surfaces sharing the geometry they are built on.
//
// Invariants:
//  - no part instances itself at any depth: an instance is refused when the
//    part is the assembly or instances it;
//  - a refused instancing leaves the model as it was, the chains of both
//    the assembly and the part included;
//  - every search over instanced parts and over dependents of geometry ends:
//    a part or geometry node met before is not searched again, so a cycle
//    in a received model ends the search as not found.
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/mod.h"

using namespace mod_chains;

namespace {

constexpr int change_kind_instances = 4;

int part_state(const node* part)
{
    return type_of(part) == BODY_nt ? reinterpret_cast<const BODY_s*>(part)->state
                                    : reinterpret_cast<const ASSEMBLY_s*>(part)->state;
}

INSTANCE_s*& ref_instance_of(node* part)
{
    return type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                    : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
}

// The search of the parts instanced in a part for one assembly: 2 (found)
// stops it; an assembly already met answers 1, which goes on without
// descending into it again.
struct instanced_search {
    node* wanted;
    std::unordered_set<node*> met;
};

int compare_instanced_part(node* part, void* data)
{
    auto* search = static_cast<instanced_search*>(data);
    if (const int found = MOD__is_same_assembly(part, search->wanted)) return found;
    if (type_of(part) == ASSEMBLY_nt && !search->met.insert(part).second) return 1;
    return 0;
}

// 0 when `assembly` is not instanced in `part` at any depth, 2 when it is,
// 5 when the search stopped with its second result.
int instances_assembly(node* part, ASSEMBLY_s* assembly)
{
    if (type_of(part) != ASSEMBLY_nt || part_state(part) == 5 || assembly->ref_instance == nullptr) return 0;
    instanced_search search{as_node(assembly), {part}};
    const int result = MOD_apply_to_instanced_parts(part, std::numeric_limits<int>::max(), compare_instanced_part,
                                                    &search);
    return result == 1 ? 2 : result == 2 ? 5 : 0;
}

// The top part of a part: itself when stored or top-level (state 5 or 2);
// for state 4 the assembly reached up the instances while the state stays
// 4, when that assembly's state is 2; else null.
node* top_part(node* part)
{
    std::unordered_set<node*> met;
    node* p = part;
    while (p != nullptr && part_state(p) == 4) {
        if (!met.insert(p).second) return nullptr;  // instances that loop never reach a top
        INSTANCE_s* instance = ref_instance_of(p);
        p = instance != nullptr ? as_node(instance->assembly) : nullptr;
    }
    if (p == nullptr) return nullptr;
    if (p == part) return part_state(p) == 2 || part_state(p) == 5 ? p : nullptr;
    return part_state(p) == 2 ? p : nullptr;
}

int top_part_code(node* part, ASSEMBLY_s* assembly)
{
    if (part_state(part) != 4 || ref_instance_of(part) == nullptr) return 0;
    return top_part(part) != top_part(as_node(assembly)) ? 3 : 0;
}

void link_in_assembly(INSTANCE_s* instance, ASSEMBLY_s* assembly)
{
    INSTANCE_s* first = assembly->sub_instance;
    logged(instance);
    instance->next_in_part = first;
    instance->prev_in_part = nullptr;
    if (first != nullptr) {
        logged(first);
        first->prev_in_part = instance;
    }
    logged(assembly);
    assembly->sub_instance = instance;
}

void link_to_part(INSTANCE_s* instance, node* part)
{
    INSTANCE_s*& head = ref_instance_of(part);
    INSTANCE_s* first = head;
    logged(instance);
    instance->next_of_part = first;
    instance->prev_of_part = nullptr;
    if (first != nullptr) {
        logged(first);
        first->prev_of_part = instance;
    }
    logged(part);
    head = instance;
    instance->part = part;
}

void unlink_from_part(INSTANCE_s* instance)
{
    node* part = instance->part;
    if (instance->next_of_part != nullptr) {
        logged(instance->next_of_part);
        instance->next_of_part->prev_of_part = instance->prev_of_part;
    }
    if (instance->prev_of_part != nullptr) {
        logged(instance->prev_of_part);
        instance->prev_of_part->next_of_part = instance->next_of_part;
    } else if (part != nullptr && ref_instance_of(part) == instance) {
        logged(part);
        ref_instance_of(part) = instance->next_of_part;
    }
    logged(instance);
    instance->next_of_part = nullptr;
    instance->prev_of_part = nullptr;
}

void unlink_from_assembly(INSTANCE_s* instance)
{
    ASSEMBLY_s* assembly = instance->assembly;
    if (instance->next_in_part != nullptr) {
        logged(instance->next_in_part);
        instance->next_in_part->prev_in_part = instance->prev_in_part;
    }
    if (instance->prev_in_part != nullptr) {
        logged(instance->prev_in_part);
        instance->prev_in_part->next_in_part = instance->next_in_part;
    } else if (assembly != nullptr && assembly->sub_instance == instance) {
        logged(assembly);
        assembly->sub_instance = instance->next_in_part;
    }
    logged(instance);
    instance->next_in_part = nullptr;
    instance->prev_in_part = nullptr;
}

bool is_offsetting_owner(node* owner)
{
    if (owner == nullptr) return false;
    if (type_of(owner) == OFFSET_SURF_nt) return true;
    if (type_of(owner) != PE_SURF_nt) return false;
    auto* pe = reinterpret_cast<PE_SURF_s*>(owner);
    if (pe->type != 'I' || pe->data == nullptr || type_of(pe->data) != INT_PE_DATA_nt) return false;
    return reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type == 2;
}

// Attaches a new offset surface that has no owner yet: to the part, or to
// the partition of the surface it offsets.
void attach_offset(node* offset, node* part, node* surface)
{
    if (offset == nullptr || owner_of(offset) != nullptr) return;
    if (part != nullptr) {
        MOD_attach_geometry(part, offset, 1);
    } else {
        MOD_attach_to_partition(offset, MOD_partition_of_node(surface));
    }
}

int offset_status(int cns_status) { return cns_status == 0 ? 0 : cns_status == 1 ? 1 : 2; }

}  // namespace

int MOD__is_same_assembly(node* n, void* given)
{
    return n != nullptr && type_of(n) == ASSEMBLY_nt && n == given ? 2 : 0;
}

ASSEMBLY_s* MOD_create_assembly(PARTITION_s* partition)
{
    auto* assembly = reinterpret_cast<ASSEMBLY_s*>(DS_alloc_node(ASSEMBLY_nt, 0, DS_permanent, nullptr));
    assembly->res_size = RES_size();
    assembly->res_linear = RES_linear();
    assembly->state = 1;
    assembly->type = 1;
    MOD_unset_box(as_node(assembly));
    MOD_create_logger(as_node(assembly));
    PARTITION_s* target = partition != nullptr ? partition : DS_roll_data()->current_partition;
    MOD_attach_to_partition(as_node(assembly), target);
    return assembly;
}

int MOD_create_instance(INSTANCE_s** out, ASSEMBLY_s* assembly, node* part, TRANSFORM_s* transform, int type,
                        bool copy_transform)
{
    *out = nullptr;
    int code = 0;
    if (transform != nullptr && !GTR_transform_is_rigid(transform)) {
        code = 1;
    } else if (part == as_node(assembly)) {
        code = 2;
    }
    if (code == 0) code = instances_assembly(part, assembly);
    if (code == 0) code = top_part_code(part, assembly);
    if (!copy_transform && transform != nullptr &&
        (transform->owner == nullptr || type_of(transform->owner) != WORLD_nt)) {
        code = 4;
    }
    if (code != 0) return code;

    auto* instance = reinterpret_cast<INSTANCE_s*>(DS_alloc_node(INSTANCE_nt, 0, DS_permanent, nullptr));
    instance->node_id = 0;
    instance->type = static_cast<decltype(instance->type)>(type);
    instance->assembly = assembly;
    link_in_assembly(instance, assembly);
    link_to_part(instance, part);
    MOD_create_logger(as_node(instance));
    MOD_change_logger(as_node(assembly), change_kind_instances);

    if (transform != nullptr) {
        node* attached = copy_transform ? GDS_copy_with_dependents(as_node(transform), DS_permanent)
                                        : as_node(transform);
        if (MOD_attach_geometry(as_node(instance), attached, 1) != MOD_done) {
            // A refused attachment leaves nothing behind: the caller is told
            // the call failed and never sees the instance.
            unlink_from_assembly(instance);
            unlink_from_part(instance);
            DS_free(instance);
            if (attached != as_node(transform)) MOD_delete_geometry(attached, false);
            return 5;
        }
    }
    *out = instance;
    return 0;
}

int MOD_change_instanced_part(INSTANCE_s* instance, node* new_part)
{
    if (new_part == instance->part) return 0;
    ASSEMBLY_s* assembly = instance->assembly;
    if (new_part == as_node(assembly)) return 2;
    if (const int code = instances_assembly(new_part, assembly)) return code;
    if (const int code = top_part_code(new_part, assembly)) return code;
    unlink_from_part(instance);
    link_to_part(instance, new_part);
    MOD_change_logger(as_node(assembly), change_kind_instances);
    MOD_change_logger(as_node(instance), change_kind_instances);
    return 0;
}

bool MOD_offsets_shared(node* geometry)
{
    // Depth first over dependents with an explicit stack: a received model
    // nested thousands deep cannot overflow the machine stack, and a node met
    // before is not tested again.
    std::vector<node*> stack{geometry};
    std::unordered_set<node*> met{geometry};
    while (!stack.empty()) {
        node* g = stack.back();
        stack.pop_back();
        int offsetting = 0;
        for_each_ring_owner(g, "MOD_offsets_shared", [&](node* owner) {
            if (is_offsetting_owner(owner)) ++offsetting;
        });
        if (offsetting >= 2) return true;
        for_each_dependent(g, [&](node* d) {
            if (met.insert(d).second) stack.push_back(d);
        });
    }
    return false;
}

int MOD_offset_surface(node** out, node* surface, double distance)
{
    *out = nullptr;
    node* part = MOD_part_of_entity(surface);
    node* base = surface;
    double d = distance;
    bool cancelling = false;
    if (type_of(surface) == OFFSET_SURF_nt) {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        base = offset->surface;
        d += offset->offset;
        cancelling = std::fabs(d) <= RES_linear();
    }
    node* result = nullptr;
    int status = CNS_offset_surface(&result, base, d, 2, 1, 0);
    if (status != 0) return offset_status(status);
    attach_offset(result, part, surface);
    if (type_of(surface) == BLENDED_EDGE_nt || cancelling || !MOD_offsets_shared(result)) {
        *out = result;
        return 0;
    }
    MOD_delete_geometry(result, true);
    node* copy = GDS_copy_with_dependents(base, DS_permanent);
    result = nullptr;
    status = CNS_offset_surface(&result, copy, d, 2, 1, 0);
    if (status == 0) attach_offset(result, part, surface);
    MOD_delete_geometry(copy, true);
    *out = status == 0 ? result : nullptr;
    return offset_status(status);
}
