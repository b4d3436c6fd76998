// Copying parts, instances and geometry.
//
// A part is copied by traversal copy under a decision table by node type:
// the copy gets its own topology, geometry and attributes, keeps referring
// to the parts it instances and shares attribute definitions. Geometry is
// copied with its dependents, each node once per call: a "GDS_uc"
// ephemeral on a source remembers its copy until the call's temporary
// frame is cleared.
#include <cstring>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

namespace {

// The constants below are ephemeral types. The first marks a source node that has already been
// copied in the current call; the other three name workspaces that decide_part_copy leaves out of
// a copied part.
constexpr int copy_marker_eph_type = 5;  // "GDS_uc"
constexpr int estimate_eph_type = 59;    // "REL_estimate"
constexpr int scale_eph_type = 60;       // "QSU_scale"
constexpr int tree_eph_type = 105;       // "CNS_tree"

int type_of(const node* n) { return DS_node_type(n); }
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

bool is_part_class(int t) { return t == BODY_nt || t == ASSEMBLY_nt; }

// The part being copied. decide_part_copy compares nodes with it to tell the root from the parts
// that are merely instanced.
struct part_copy {
    node* root;
};

// Chooses, for node n reached from node `from`, what the traversal does with it. Types without a
// rule of their own are copied, so a new node type that must be shared or left out needs a case
// here.
int decide_part_copy(node* n, node* from, void* data)
{
    const auto* copy = static_cast<part_copy*>(data);
    const int t = type_of(n);
    if (t == WORKSPACE_nt) {
        const int eph = DS__eph_byte(*DS__header_of(n));
        return eph == estimate_eph_type || eph == scale_eph_type || eph == tree_eph_type ? DS_copy_decide_drop
                                                                                       : DS_copy_decide_copy;
    }
    if (t == WORLD_nt) return DS_copy_decide_drop;
    // Only the root part is duplicated. When an assembly with two instances of one body is copied,
    // the result has two new instances that still point to that same body.
    if (is_part_class(t)) return n == copy->root ? DS_copy_decide_copy : DS_copy_decide_keep;
    if (t == ATTRIB_DEF_nt) return DS_copy_decide_keep;
    if (t == INSTANCE_nt && from != nullptr) {
        const int ft = type_of(from);
        if (ft == INSTANCE_nt) {
            // From one instance the copy may go on only along next_in_part and prev_in_part, the
            // chain inside the assembly. An instance reached by another link, such as
            // next_of_part, may belong to a different assembly and must not be drawn into the
            // copy.
            auto* f = reinterpret_cast<INSTANCE_s*>(from);
            const bool chain = f->next_in_part == reinterpret_cast<INSTANCE_s*>(n) ||
                               f->prev_in_part == reinterpret_cast<INSTANCE_s*>(n);
            return chain ? DS_copy_decide_copy : DS_copy_decide_skip;
        }
        if (is_part_class(ft)) {
            // ref_instance leads to the assemblies that use this part, not to its contents, so it
            // is not followed.
            INSTANCE_s* ref = ft == BODY_nt ? reinterpret_cast<BODY_s*>(from)->ref_instance
                                            : reinterpret_cast<ASSEMBLY_s*>(from)->ref_instance;
            if (ref == reinterpret_cast<INSTANCE_s*>(n)) return DS_copy_decide_skip;
        }
    }
    return DS_copy_decide_copy;
}

// Collects copy and source as two successive entries, copy first, for the node types that are to
// be reported. The reports wait until MOD_copy_part has finished linking the twin.
void record_pair(node* copy, node* source, void* data)
{
    const int t = type_of(copy);
    const bool recorded = (t >= ASSEMBLY_nt && t <= HALFEDGE_nt) || t == REGION_nt || t == VERTEX_nt ||
                          t == POINT_nt || t == FEATURE_nt || t == WORLD_nt || t == TRANSFORM_nt ||
                          (DS_class_bits_of(t) & (DS_curve_bit | DS_surface_bit)) != 0;
    if (!recorded) return;
    auto* pairs = static_cast<LIST_s*>(data);
    LIS_append_pointer(pairs, copy);
    LIS_append_pointer(pairs, source);
}

int refuse_anonymous_stored(node* sub_part, void* data)
{
    const int state = type_of(sub_part) == BODY_nt ? reinterpret_cast<BODY_s*>(sub_part)->state
                                                   : reinterpret_cast<ASSEMBLY_s*>(sub_part)->state;
    if (state == MOD_part_anonymous && MOD_stored_part_of(sub_part) != nullptr) {
        *static_cast<bool*>(data) = true;
        // Answering 2 ends the iteration at the first match. The caller reads the flag in `data`
        // and ignores the iterator's result.
        return 2;
    }
    return 0;
}

// The geometry copy remembered on a source, or null.
node* remembered_copy(node* source)
{
    void* marker = DS_find_ephemeral(source, copy_marker_eph_type);
    return marker != nullptr ? static_cast<node**>(marker)[1] : nullptr;
}

// Copies one node and marks the source with the copy. The dependents of the copy are not yet
// replaced, which is the work of fix_dependents. The marker has to be attached before any
// dependents are followed, or a cycle would never end.
node* copy_and_remember(node* source)
{
    node* copy = GDS_plagiarize(source, DS_permanent);
    MOD_copy_logger(copy, source);
    auto** marker = static_cast<node**>(DS_alloc(2 * static_cast<int>(sizeof(node*)), 2, nullptr));
    marker[0] = nullptr;
    marker[1] = copy;
    DS_attach_ephemeral(source, marker, copy_marker_eph_type);
    return copy;
}

// Replaces each dependent of the copy by that dependent's own copy, making it when there is none
// yet. A dependent that is already remembered is not descended into: it has been handled, is being
// handled further up the recursion, or is an entry that MOD_copy_geometries handles in its own
// loop.
void fix_dependents(node* source, node* copy)
{
    const int t = type_of(source);
    const int n = GDS_n_dependents(source);
    for (int i = 1; i <= n; ++i) {
        node* dependent = GDS_read_nth_dependent(source, t, i);
        if (dependent == nullptr) continue;
        node* twin = remembered_copy(dependent);
        if (twin == nullptr) {
            twin = copy_and_remember(dependent);
            fix_dependents(dependent, twin);
        }
        GDS_set_nth_dependent(copy, t, i, twin);
    }
}

}  // namespace

// Returns 0 with the twin in *copy, or 1 with *copy untouched when the assembly is refused. The
// steps run in order: traversal, attachment to a partition, linking into the instanced parts,
// resetting key and state, and last the copy reports.
int MOD_copy_part(node** copy, node* part, bool follow_ephemerals)
{
    if (type_of(part) == ASSEMBLY_nt) {
        const int state = reinterpret_cast<ASSEMBLY_s*>(part)->state;
        if (state == MOD_part_stored || state == MOD_part_anonymous) {
            bool refused = false;
            // The level limit of 1 restricts the test to directly instanced parts. It runs before
            // anything is copied, so a refusal leaves nothing to undo.
            MOD_apply_to_instanced_parts(part, 1, refuse_anonymous_stored, &refused);
            if (refused) return 1;
        }
    }
    LIST_s* pairs = LIS_create(LIS_pointer_type, LIS_temporary);
    part_copy decision{part};
    node* twin = DS_traverse_copy(part, decide_part_copy, record_pair, follow_ephemerals, &decision, pairs);
    const int t = type_of(twin);
    // A copied assembly goes to the partition of its source, a copied body to the current
    // partition.
    PARTITION_s* partition = t == ASSEMBLY_nt ? DS_partition_of_node(part) : DS_roll_data()->current_partition;
    MOD_attach_to_partition(twin, partition);
    if (t == ASSEMBLY_nt) {
        // The new instances refer to existing parts, whose reference chains do not list them yet,
        // so each is pushed at the front. If a part had the chain a, b and the twin instances it
        // twice as x and then y, the chain becomes y, x, a, b.
        for (INSTANCE_s* i = reinterpret_cast<ASSEMBLY_s*>(twin)->sub_instance; i != nullptr; i = i->next_in_part) {
            node* instanced = i->part;
            // `ref` is a reference to the part's own head field, so the assignment at the end of
            // the loop changes the part itself. `former` keeps the old head for relinking.
            INSTANCE_s*& ref = type_of(instanced) == BODY_nt ? reinterpret_cast<BODY_s*>(instanced)->ref_instance
                                                             : reinterpret_cast<ASSEMBLY_s*>(instanced)->ref_instance;
            INSTANCE_s* former = ref;
            logged(i);
            i->next_of_part = former;
            i->prev_of_part = nullptr;
            if (former != nullptr) {
                logged(former);
                former->prev_of_part = i;
            }
            logged(instanced);
            ref = i;
        }
    }
    // The twin starts without a key and in the new state, whatever the source had.
    KEY_s*& key = t == BODY_nt ? reinterpret_cast<BODY_s*>(twin)->key : reinterpret_cast<ASSEMBLY_s*>(twin)->key;
    if (key != nullptr) {
        DS_free(key);
        key = nullptr;
    }
    if (t == BODY_nt)
        reinterpret_cast<BODY_s*>(twin)->state = MOD_part_new;
    else
        reinterpret_cast<ASSEMBLY_s*>(twin)->state = MOD_part_new;
    // Entries are numbered from 1 and read in pairs: with four entries k takes the values 1 and 3.
    // The test on k + 1 keeps the second read inside the list.
    for (int k = 1; k + 1 <= pairs->list_length; k += 2)
        MOD_copy_logger(LIS_pointer_at(pairs, k), LIS_pointer_at(pairs, k + 1));
    LIS_free(pairs);
    *copy = twin;
    return 0;
}

// Adds a second instance of the same part to the same assembly, at the front of both the
// assembly's chain and the part's reference chain. The part itself is not copied.
INSTANCE_s* MOD_copy_instance(INSTANCE_s* instance)
{
    auto* copy = reinterpret_cast<INSTANCE_s*>(DS_alloc_node(INSTANCE_nt, 0, DS_permanent, nullptr));
    ASSEMBLY_s* assembly = instance->assembly;
    logged(assembly);
    // The counter is raised first and then used: if the highest id was 7, the copy gets 8 and the
    // assembly records 8.
    copy->node_id = ++assembly->highest_node_id;
    copy->attributes_features = nullptr;
    copy->type = instance->type;
    copy->transform = nullptr;
    copy->assembly = assembly;
    copy->part = instance->part;
    copy->next_in_part = assembly->sub_instance;
    copy->prev_in_part = nullptr;
    if (assembly->sub_instance != nullptr) {
        logged(assembly->sub_instance);
        assembly->sub_instance->prev_in_part = copy;
    }
    assembly->sub_instance = copy;
    node* part = instance->part;
    INSTANCE_s*& ref = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->ref_instance
                                                : reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
    copy->next_of_part = ref;
    copy->prev_of_part = nullptr;
    if (ref != nullptr) {
        logged(ref);
        ref->prev_of_part = copy;
    }
    logged(part);
    ref = copy;
    MOD_copy_logger(reinterpret_cast<node*>(copy), reinterpret_cast<node*>(instance));
    MOD_change_logger(reinterpret_cast<node*>(assembly), 2);
    // The transform is duplicated, so the two instances can be moved independently. The copy's
    // field stays null when the source has no transform.
    if (instance->transform != nullptr) {
        node* transform = GDS_copy_with_dependents(reinterpret_cast<node*>(instance->transform), DS_permanent);
        MOD_attach_geometry(reinterpret_cast<node*>(copy), transform, 0);
    }
    return copy;
}

// Returns a block with one copy per input, in input order, which the caller must free. Equal
// entries share a copy: a, b, a gives a', b', a'.
node** MOD_copy_geometries(node* const* nodes, int count)
{
    auto** result = static_cast<node**>(DS_alloc(count * static_cast<int>(sizeof(node*)), 2, nullptr));
    // The result is allocated ahead of the mark because it is returned after the frame is cleared.
    // Clearing also ends the life of the markers, so a later call makes new copies.
    node* mark = DS_temp_mark();
    // All the given nodes are copied before any dependents are fixed, so that a node depending on
    // another entry finds that entry's copy whichever comes first.
    for (int k = 0; k < count; ++k) {
        node* copy = remembered_copy(nodes[k]);
        result[k] = copy != nullptr ? copy : copy_and_remember(nodes[k]);
    }
    for (int k = 0; k < count; ++k) fix_dependents(nodes[k], result[k]);
    DS_temp_clear(mark);
    return result;
}

// Copies a single geometry and gives it a home: the part that owns the source, if that part really
// holds it, otherwise the current partition. Transforms go straight to the partition.
node* MOD_copy_geometry(node* geometry)
{
    node** copies = MOD_copy_geometries(&geometry, 1);
    node* copy = copies[0];
    DS_free(copies);
    if (type_of(copy) != TRANSFORM_nt) {
        // A negative offset means that the type has no owner field, and is treated like a null
        // owner.
        const int offset = DS_field_offset(type_of(geometry), "owner");
        node* owner = offset < 0 ? nullptr : *reinterpret_cast<node**>(reinterpret_cast<char*>(geometry) + offset);
        if (owner != nullptr && is_part_class(type_of(owner)) && MOD_part_has_geometry(owner, geometry)) {
            MOD_attach_geometry(owner, copy, 0);
            return copy;
        }
    }
    MOD_attach_to_partition(copy, DS_roll_data()->current_partition);
    return copy;
}

LIST_s* MOD_copy_geometry_list(LIST_s* list)
{
    LIST_s* result = LIS_create(LIS_pointer_type, LIS_temporary);
    const int n = list->list_length;
    // An empty list gives a new empty list, and no block of size zero is requested.
    if (n == 0) return result;
    auto** nodes = static_cast<node**>(LIS_list_to_workspace(list));
    // A list no block can hold is refused as the store refuses a block too
    // large.
    if (nodes == nullptr)
        ERR_report("MOD", "MOD_COPY", "MOD_copy_geometry_list", ERR_exception, DS_code_too_large,
                   "list of $d entries too long to copy", n);
    node** copies = MOD_copy_geometries(nodes, n);
    LIS_insert_entries(result, copies, NULL_INT, n, LIS_insert_mode);
    DS_free(copies);
    DS_free(nodes);
    return result;
}
