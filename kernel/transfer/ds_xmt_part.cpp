// The part and partition transmit drivers: what goes into a transmit
// stream of parts, or of a partition and its deltas, and how the model is
// put back in order afterwards (the stream itself is written by
// `DS_transmit`).
//
// Invariants:
//  - after a successful transmit the written parts are new parts without
//    keys; after a failure every part has its key and state of before;
//  - the curves of tolerant edges stay out of the file unless asked for,
//    and are back on their edges afterwards, whatever the outcome (a curve
//    that cannot go back makes the transmit fail);
//  - a failed write leaves no transmit index word behind;
//  - a node the part filter declines from one reference (a part's
//    neighbour on its partition's chain, an instance of another assembly)
//    keeps its index there; when no other reference writes it, no record
//    carries that index and the receive reads the pointer as no node;
//  - the WORLD of a partition names the session's attribute definitions
//    only while its partition is written.
#include "kernel/transfer/mod.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

bool is_part(const node* n) { return n != nullptr && (type_of(n) == BODY_nt || type_of(n) == ASSEMBLY_nt); }

KEY_s*& key_of(node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->key;
    return reinterpret_cast<ASSEMBLY_s*>(part)->key;
}
unsigned char& state_of(node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->state;
    return reinterpret_cast<ASSEMBLY_s*>(part)->state;
}
INSTANCE_s* ref_instance_of(node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->ref_instance;
    return reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
}
void set_key_and_state(node* part, KEY_s* key, int state)
{
    logged(part);
    key_of(part) = key;
    state_of(part) = static_cast<unsigned char>(state);
}

int DS__collect_part(node* part, void* data)
{
    static_cast<std::vector<node*>*>(data)->push_back(part);
    return 0;
}

int result_of_state(int state)
{
    switch (state) {
    case 1: return 5;
    case 3: return 6;
    case 16:
    case 17:
    case 18: return 8;
    case 4:
    case 5:
    case 7: return 10;
    case 20: return 12;
    case 22: return 13;
    case 9: return 16;
    case 23: return 17;
    default: return 11;
    }
}

// A partition is written at the current version, with no field to convert:
// a version mismatch (state 9) or a conversion failure (state 23) is a plain
// failure here, as is any state the part driver does not table.
int partition_result_of_state(int state)
{
    return state == 9 || state == 23 ? 11 : result_of_state(state);
}

void clear_indices(node* root)
{
    DS_traverse(root, [](node*, node*, void*) { return DS_traverse_follow; }, DS__xmt_clear_node, false, nullptr,
                nullptr, DS_traverse_new_bit);
}

// Nodes kept out of a part stream, pointers to them written as no node (the
// filter answers 1 for them): the instances of the given parts. In store mode the parts of the stored
// assembly that are new or anonymous are marked with that assembly, their
// store root. One transmit runs at a time; both tables are emptied around
// it.
std::vector<std::pair<node*, node*>> store_roots;  // (part, root assembly)
std::unordered_set<node*> cut_off;

bool new_or_anonymous(node* part)
{
    return state_of(part) == MOD_part_new || state_of(part) == MOD_part_anonymous;
}

int DS__store_check_part(node* part, void* root)
{
    if (new_or_anonymous(part)) {
        DS__mark_store_root(part, static_cast<node*>(root));
        return 0;
    }
    return state_of(part) == MOD_part_modified ? 2 : 0;  // a modified part stops the walk
}

int DS__store_check_user(node* assembly, void* root)
{
    return assembly == root || DS__store_root_of(assembly) == root ? 0 : 3;
}

// A part stored before goes into the file whole, as every other part of
// the assembly: the receive checks each received body as a whole body,
// so a part node carrying only its key would make the file unreadable.
int DS__store_prepare_part(node* part, void* root)
{
    if (!new_or_anonymous(part)) return 0;
    for (INSTANCE_s* i = ref_instance_of(part); i != nullptr; i = i->next_of_part)
        if (DS__store_check_user(as_node(i->assembly), root) != 0) return 3;
    return 0;
}

// The checks of a store whose first part is an assembly: 0, 4 when a part
// it instances is modified, 3 when a new or anonymous part of it is also
// instanced outside it.
int check_store(node* assembly)
{
    DS__mark_store_root(assembly, assembly);
    if (MOD_apply_to_instanced_parts(assembly, 0, DS__store_check_part, assembly) != 0) return 4;
    if (MOD_apply_to_instanced_parts(assembly, 0, DS__store_prepare_part, assembly) != 0) return 3;
    return 0;
}

int kept_out_filter(node* n, node* from, void* context)
{
    if (cut_off.count(n) != 0) return 1;
    return DS__part_transmit_filter(n, from, context);
}

}  // namespace

bool DS_key_equals(const KEY_s* key, const char* text)
{
    if (key == nullptr || text == nullptr) return false;
    const int n = static_cast<int>(std::strlen(text));
    return DS_variable_length(key) == n && std::memcmp(key->string, text, static_cast<std::size_t>(n)) == 0;
}

void DS__mark_met(node* n)
{
    if (n != nullptr) cut_off.insert(n);
}

void DS__mark_store_root(node* part, node* root)
{
    if (DS__store_root_of(part) == nullptr) store_roots.emplace_back(part, root);
}

node* DS__store_root_of(node* part)
{
    for (const auto& [marked, root] : store_roots)
        if (marked == part) return root;
    return nullptr;
}

int DS__part_transmit_filter(node* n, node* from, void*)
{
    const int t = type_of(n);
    const int ft = from != nullptr ? type_of(from) : 0;
    const bool from_part = from != nullptr && is_part(from);
    switch (t) {
    case ASSEMBLY_nt:
    case BODY_nt: return from_part ? 2 : 0;
    case INSTANCE_nt:
        if (ft == INSTANCE_nt) {
            auto* f = reinterpret_cast<INSTANCE_s*>(from);
            auto* i = reinterpret_cast<INSTANCE_s*>(n);
            return f->next_in_part == i || f->prev_in_part == i ? 0 : 2;
        }
        return from_part && ref_instance_of(from) == reinterpret_cast<INSTANCE_s*>(n) ? 2 : 0;
    case BASIC_SEGMENT_nt:
    case SUPER_SEGMENT_nt:
        return ft == PE_CURVE_nt && reinterpret_cast<PE_CURVE_s*>(from)->approx == n ? 2 : 0;
    case BASIC_PATCH_nt:
    case SUPER_PATCH_nt:
        return ft == PE_SURF_nt && reinterpret_cast<PE_SURF_s*>(from)->approx == n ? 2 : 0;
    case LIST_nt: {
        if (!from_part) return 1;
        LIST_s* chains = type_of(from) == BODY_nt ? reinterpret_cast<BODY_s*>(from)->attribute_chains
                                                  : reinterpret_cast<ASSEMBLY_s*>(from)->attribute_chains;
        return chains == reinterpret_cast<LIST_s*>(n) ? 0 : 1;
    }
    case WORLD_nt: return 1;
    case ATTRIB_DEF_nt: return ft == ATTRIB_DEF_nt ? 2 : 0;
    default: return 0;
    }
}

namespace {

// Steps 10 to 14 of the part driver: keys and states, the write, and what
// follows its success or failure.
int write_parts(const std::vector<node*>& parts, node* first, node* root, const char* key, int xmt_format,
                bool store_mode, bool transmit_user_fields, int version, const std::vector<KEY_s*>& keys,
                const std::vector<int>& states)
{
    KEY_s* new_key = nullptr;
    const int key_length = static_cast<int>(std::strlen(key));
    if (!store_mode && (version == 0 || version > 80)) {
        for (node* p : parts) set_key_and_state(p, nullptr, MOD_part_new);
    } else {
        for (node* p : parts)
            if (key_of(p) == nullptr) set_key_and_state(p, nullptr, MOD_part_anonymous);
        new_key = MOD_make_key(key, key_length, DS_permanent);
        set_key_and_state(first, new_key, MOD_part_stored);
    }
    // Step 11: write.
    char comment[80];
    std::snprintf(comment, sizeof comment, ": TRANSMIT FILE created by modeller version %d", DS_modeller_version());
    const bool written = DS_transmit(nullptr, root, comment, key, key_length, DS_xmt_type_part, xmt_format,
                                     transmit_user_fields, kept_out_filter, nullptr, false, version);
    int result = 0;
    if (written) {
        if (store_mode) {
            if (keys[0] != nullptr && keys[0] != new_key) DS_free(keys[0]);
        } else {
            for (node* p : parts)
                for (INSTANCE_s* r : chain_of(ref_instance_of(p), [](INSTANCE_s* x) { return x->next_of_part; }))
                    if (r->assembly != nullptr) MOD_set_part_modified(as_node(r->assembly));
            for (KEY_s* k : keys)
                if (k != nullptr) DS_free(k);
        }
        if (version != 0) {
            for (node* p : parts) set_key_and_state(p, nullptr, MOD_part_new);
            if (new_key != nullptr) DS_free(new_key);
        }
    } else {
        result = result_of_state(DS_state());
        for (std::size_t i = 0; i < parts.size(); ++i) set_key_and_state(parts[i], keys[i], states[i]);
        if (new_key != nullptr) DS_free(new_key);
        clear_indices(root);
    }
    return result;
}

}  // namespace

int DS__transmit_parts(int n_parts, node* const* given, const char* key, int xmt_format, bool store_mode,
                       bool transmit_user_fields, int version, bool keep_tolerant_curves)
{
    // Step 1: versions.
    const bool any_count = version == 0 || version == 90 || version == 91 || version == 100 || version == 101;
    const bool one_only = version == 70 || version == 71 || version == 80;
    if (!any_count && !(one_only && n_parts == 1)) return DS_xmt_parts_bad_version;
    if (version >= 1 && version <= 100) keep_tolerant_curves = false;
    if (n_parts < 1) return 11;
    // Step 2: the parts with the parts their assemblies instance.
    std::vector<node*> parts;
    for (int i = 0; i < n_parts; ++i) {
        parts.push_back(given[i]);
        if (type_of(given[i]) == ASSEMBLY_nt) {
            if (store_mode)
                MOD_apply_to_new_instanced_parts(given[i], 0, DS__collect_part, &parts);
            else
                MOD_apply_to_instanced_parts(given[i], 0, DS__collect_part, &parts);
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            if (parts[i] == parts[j]) return DS_xmt_parts_twice;
    // Step 3: curves of tolerant edges stay out of the file.
    std::vector<std::pair<EDGE_s*, node*>> detached;
    if (!keep_tolerant_curves)
        for (node* p : parts) {
            if (type_of(p) != BODY_nt) continue;
            for (EDGE_s* e : edges_of(reinterpret_cast<BODY_s*>(p))) {
                node* curve = e->curve;
                if (e->tolerance == NULL_DOUBLE || curve == nullptr) continue;
                if (MOD_detach_entity_geometry(as_node(e), true) == 1) detached.emplace_back(e, curve);
            }
        }
    // Steps 4 and 5: attribute callbacks, keys and states remembered.
    for (node* p : parts) MOD_process_part_transmit(p);
    std::vector<KEY_s*> keys;
    std::vector<int> states;
    for (node* p : parts) {
        keys.push_back(key_of(p));
        states.push_back(state_of(p));
    }
    // Step 6: the root.
    node* root = given[0];
    POINTER_LIS_BLOCK_s* block = nullptr;
    if (n_parts > 1) {
        block = reinterpret_cast<POINTER_LIS_BLOCK_s*>(DS_alloc_node(POINTER_LIS_BLOCK_nt, n_parts, DS_temporary, nullptr));
        block->n_entries = n_parts;
        for (int i = 0; i < n_parts; ++i) block->entries[i] = given[i];
        root = as_node(block);
    }
    // Step 8: a stored assembly takes its new parts along; it refuses a
    // part it instances that is modified, or new and used outside it.
    store_roots.clear();
    cut_off.clear();
    int result = store_mode && type_of(given[0]) == ASSEMBLY_nt ? check_store(given[0]) : 0;
    // Step 9: the assemblies that use a given part are not written with it;
    // the part's file names none of its instances.
    for (int i = 0; i < n_parts; ++i) DS__mark_met(as_node(ref_instance_of(given[i])));
    if (result != 0) {
        clear_indices(root);
    } else {
        result = write_parts(parts, given[0], root, key, xmt_format, store_mode, transmit_user_fields, version, keys,
                             states);
    }
    store_roots.clear();
    cut_off.clear();
    // Step 15: curves back on their edges. A part in no partition has no
    // WORLD to hold a detached curve, which then still names its edge as
    // owner: it is free, and goes back like any other. A curve that cannot
    // go back is a failure of the transmit, never a curve lost in silence.
    for (auto& [edge, curve] : detached) {
        node* entity = as_node(edge);
        if (owner_of(curve) == entity && edge->curve == nullptr) {
            logged(curve);
            owner_of(curve) = nullptr;
        }
        if (MOD_attach_geometries(&entity, &curve, 1, 3) != MOD_done) {
            ERR_report("DS", "DS_XMT_PART", "DS_transmit_parts", ERR_mild_internal, 0,
                       "Failed to put back the curve of tolerant edge $node", static_cast<void*>(entity));
            if (result == 0) result = 11;
        }
    }
    if (block != nullptr) DS_free(block);
    return result;
}

int DS_transmit_parts(int n_parts, node* const* parts, const char* key, int xmt_format, bool transmit_user_fields,
                      int version, bool keep_tolerant_curves)
{
    return DS__transmit_parts(n_parts, parts, key, xmt_format, false, transmit_user_fields, version,
                              keep_tolerant_curves);
}

int DS_transmit_part_with_curves(node* part, const char* key, int xmt_format)
{
    return DS__transmit_parts(1, &part, key, xmt_format, false, false, 0, true);
}

int DS_store_part(node* part, const char* key, int xmt_format)
{
    const int state = state_of(part);
    if (state != MOD_part_new && state != MOD_part_modified) return 1;
    if (state == MOD_part_modified && DS_key_equals(key_of(part), key)) return 2;
    return DS__transmit_parts(1, &part, key, xmt_format, true, true, 0, false);
}

int MOD_transmit_parts(int n_parts, node* const* parts, const char* key, int format, int, bool user_field, void*,
                       int)
{
    return DS_transmit_parts(n_parts, parts, key, format, user_field, 0, false);
}

// ---------------------------------------------------------------------------
// Partition transmit

namespace {

// The nodes a deltas stream leaves out: the partition's links outside its
// mark tree, and in deltas mode 2 the marks off the path to the current one.
// One transmit runs at a time; the set is filled and emptied around it.
std::vector<node*> left_out_of_deltas;

int deltas_filter(node* n, node*, void*)
{
    for (node* left : left_out_of_deltas)
        if (left == n) return 2;
    return 0;
}

void leave_out(node* n)
{
    if (n != nullptr) left_out_of_deltas.push_back(n);
}

void clear_indices_from(node* root)
{
    DS_traverse(root, [](node*, node*, void*) { return DS_traverse_follow; }, DS__xmt_clear_node, false, nullptr,
                nullptr, DS_traverse_new_bit);
}

}  // namespace

int DS__partition_transmit_filter(node* n, node* from, void*)
{
    switch (type_of(n)) {
    case BASIC_SEGMENT_nt:
    case SUPER_SEGMENT_nt:
    case BASIC_PATCH_nt:
    case SUPER_PATCH_nt:
    case LIST_nt: return DS__part_transmit_filter(n, from, nullptr);
    default: return 0;
    }
}

int DS_transmit_partition(PARTITION_s* partition, const char* key, int xmt_format, bool transmit_user_fields,
                          int deltas_mode)
{
    const bool deltas = deltas_mode == 1 || deltas_mode == 2;
    if (deltas && !partition->at_pmark) return DS_xmt_partition_not_at_pmark;
    node* model = partition->model_data;
    if (model == nullptr || type_of(model) != WORLD_nt) return 11;
    auto* world = reinterpret_cast<WORLD_s*>(model);
    for (BODY_s* b = world->body; b != nullptr; b = b->next) MOD_process_part_transmit(as_node(b));
    for (ASSEMBLY_s* a = world->assembly; a != nullptr; a = a->next) MOD_process_part_transmit(as_node(a));

    char comment[80];
    std::snprintf(comment, sizeof comment, ": TRANSMIT FILE (partition) created by modeller version %d",
                  DS_modeller_version());
    // The WORLD carries what a receive needs to rebuild the partition; its
    // own fields are not logged: they are put back before this returns.
    world->attrib_def = DS_session_data()->attrib_def;
    world->highest_id = partition->highest_id;
    world->current_id = partition->current_pmark != nullptr ? partition->current_pmark->id : 0;
    const int key_length = static_cast<int>(std::strlen(key));
    DS_key_table* key_table = nullptr;
    const bool written = DS_transmit(&key_table, model, comment, key, key_length, DS_xmt_type_partition, xmt_format,
                                     transmit_user_fields, DS__partition_transmit_filter, nullptr, deltas, 0);
    int result = 0;
    if (!written) {
        result = partition_result_of_state(DS_state());
        if (result != 5 && result != 6 && result != 13) clear_indices_from(model);
    }
    world->attrib_def = nullptr;
    if (!written || !deltas) {
        if (key_table != nullptr) DS__free_key_table(key_table);
        return result;
    }

    std::snprintf(comment, sizeof comment, ": TRANSMIT FILE (deltas) created by modeller version %d",
                  DS_modeller_version());
    left_out_of_deltas.clear();
    leave_out(as_node(partition->next));
    leave_out(as_node(partition->previous));
    leave_out(partition->model_data);
    leave_out(as_node(partition->rcv_key));
    leave_out(as_node(partition->rcv_tags));
    if (deltas_mode == 2 && partition->current_pmark != nullptr) {
        PMARK_s* current = partition->current_pmark;
        leave_out(as_node(current->first_following));
        // Bounded by the marks of the partition: a cycle in the tree must
        // not hang the transmit.
        long long steps = 0;
        for (PMARK_s* m = current; m != nullptr && steps < DS_xmt_index_limit; m = m->preceding, ++steps) {
            leave_out(as_node(m->next_sibling));
            leave_out(as_node(m->prev_sibling));
            if (m->preceding != nullptr && m->preceding->first_following != m)
                leave_out(as_node(m->preceding->first_following));
        }
    }
    const bool deltas_written = DS_transmit(nullptr, as_node(partition), comment, key, key_length,
                                            DS_xmt_type_deltas, xmt_format, transmit_user_fields, deltas_filter,
                                            key_table, false, 0);
    left_out_of_deltas.clear();
    if (key_table != nullptr) DS__free_key_table(key_table);
    if (!deltas_written) {
        result = partition_result_of_state(DS_state());
        clear_indices_from(as_node(partition));
    }
    return result;
}

