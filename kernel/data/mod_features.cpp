// Features (groups of entities of one part), their member records, and the
// deletion of lists owned by parts or by a partition's model data.
//
// Invariants:
//  - a FEATURE is on its owning part's attributes_features chain and
//    accepts members of the types its type allows;
//  - each member has exactly one MEMBER_OF_FEATURE record per feature,
//    which sits both on the feature's member chain (first_member,
//    next_member, previous_member) and on the member entity's chain;
//  - every member lies in the feature's owning part;
//  - features follow their members and parts across the model events
//    reported by the loggers (delete, merge, split, transfer, transform).
#include <algorithm>
#include <vector>

#include "kernel/data/ass.h"
#include "kernel/data/mod_owned_lists.h"
#include "kernel/data/mod_services.h"

namespace {

int type_of(const node* n) { return DS_node_type(n); }
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

bool is_curve(int t) { return (DS_class_bits_of(t) & DS_curve_bit) != 0; }
bool is_surface(int t) { return (DS_class_bits_of(t) & DS_surface_bit) != 0; }

// Whether a feature of `feature_type` accepts an entity of `t`.
bool type_accepts(int feature_type, int t)
{
    // Type 9 is the mixed type and accepts everything the other types accept one by one. An entity
    // type added to another case has to be added there too. Unknown feature types accept nothing.
    switch (feature_type) {
    case 1: return t == INSTANCE_nt;
    case 2: return t == FACE_nt;
    case 3: return t == LOOP_nt;
    case 4: return t == EDGE_nt;
    case 5: return t == VERTEX_nt;
    case 6: return is_surface(t);
    case 7: return is_curve(t);
    case 8: return t == POINT_nt;
    case 9:
        return t == INSTANCE_nt || t == FACE_nt || t == LOOP_nt || t == EDGE_nt || t == VERTEX_nt || t == REGION_nt ||
               t == POINT_nt || is_curve(t) || is_surface(t);
    case 10: return t == REGION_nt;
    default: return false;
    }
}

// Tells whether a kind of part can own a feature of this type. Type 1 is for assemblies alone,
// types 2 to 5 and 10 for bodies alone, and 6 to 9 for both. MOD_create_feature relies on this to
// turn away numbers outside 1 to 10.
bool part_accepts(const node* part, int feature_type)
{
    if (type_of(part) == ASSEMBLY_nt) return feature_type == 1 || (feature_type >= 6 && feature_type <= 9);
    if (type_of(part) == BODY_nt) return feature_type >= 2 && feature_type <= 10;
    return false;
}

// Member chain primitives.
void push_member(FEATURE_s* feature, MEMBER_OF_FEATURE_s* member)
{
    // Puts the record at the front of the feature's chain, so a chain a, b becomes c, a, b. This
    // links the feature side only; the entity's chain is left to the caller. Nodes are passed to
    // `logged` before their fields change.
    MEMBER_OF_FEATURE_s* first = feature->first_member;
    logged(member);
    member->previous_member = nullptr;
    member->next_member = first;
    member->owning_feature = feature;
    if (first != nullptr) {
        logged(first);
        first->previous_member = member;
    }
    logged(feature);
    feature->first_member = member;
}

void unlink_member(FEATURE_s* feature, MEMBER_OF_FEATURE_s* member)
{
    // Takes the record off the feature's chain but leaves owning_feature and the entity's chain
    // alone, so that a split can push the same record onto another feature.
    MEMBER_OF_FEATURE_s* next = member->next_member;
    MEMBER_OF_FEATURE_s* previous = member->previous_member;
    if (next != nullptr) {
        logged(next);
        next->previous_member = previous;
    }
    if (previous != nullptr) {
        logged(previous);
        // The head is moved only if this record really is the head. A record with no neighbours
        // that is not on the chain leaves the feature unchanged.
        previous->next_member = next;
    } else if (feature->first_member == member) {
        logged(feature);
        feature->first_member = next;
    }
    logged(member);
    member->next_member = nullptr;
    member->previous_member = nullptr;
}

// Unlinks a member record from both chains and frees it.
void drop_member(MEMBER_OF_FEATURE_s* member)
{
    // Both chains must be left before the record is freed, or one of them would keep a dangling
    // pointer. The record is gone afterwards, so callers that still need the feature read
    // owning_feature first. Reporting the change is also up to them.
    unlink_member(member->owning_feature, member);
    ASS_chain_unlink(member->owner, reinterpret_cast<node*>(member));
    DS_free(member);
}

// The entity's member record of `feature`, or null.
MEMBER_OF_FEATURE_s* record_of(node* entity, const FEATURE_s* feature)
{
    node** head = ASS_chain_head(entity);
    // A null head address means that there is no chain to search, while a null *head is an empty
    // chain. Both end in "no record".
    if (head == nullptr) return nullptr;
    for (node* n = *head; n != nullptr; n = ASS_chain_next(n)) {
        // The chain mixes several node types, so the type must be tested before the cast.
        if (type_of(n) != MEMBER_OF_FEATURE_nt) continue;
        auto* m = reinterpret_cast<MEMBER_OF_FEATURE_s*>(n);
        if (m->owning_feature == feature) return m;
    }
    return nullptr;
}

// Calls fn on each chain member of `type` (the next one is read first).
template <class Fn>
void for_each_on_chain(node* entity, int type, Fn&& fn)
{
    node** head = ASS_chain_head(entity);
    if (head == nullptr) return;
    for (node* n = *head; n != nullptr;) {
        // Reading the successor first lets fn unlink, move or free the node it is given. It must
        // not free the successor.
        node* next = ASS_chain_next(n);
        if (type_of(n) == type) fn(n);
        n = next;
    }
}

// Hands a feature from one part to another with its member records untouched. It leaves the old
// chain before joining the new one, since the same chain links serve both.
void move_feature(FEATURE_s* feature, node* from_part, node* to_part)
{
    ASS_chain_unlink(from_part, reinterpret_cast<node*>(feature));
    ASS_chain_push(to_part, reinterpret_cast<node*>(feature));
    feature->owner = to_part;
    MOD_transfer_logger(reinterpret_cast<node*>(feature), from_part, to_part);
}

}  // namespace

// Returns an empty feature on the part's chain, or null, with nothing allocated, if this kind of
// part cannot own the type.
FEATURE_s* MOD_create_feature(node* part, int type)
{
    if (!part_accepts(part, type)) return nullptr;
    auto* feature = reinterpret_cast<FEATURE_s*>(DS_alloc_node(FEATURE_nt, 0, DS_permanent, nullptr));
    feature->owner = part;
    ASS_chain_push(part, reinterpret_cast<node*>(feature));
    // The narrowing loses nothing, because part_accepts has already limited the type to 1 to 10.
    feature->type = static_cast<unsigned char>(type);
    feature->first_member = nullptr;
    feature->attributes_features = nullptr;
    MOD_create_logger(reinterpret_cast<node*>(feature));
    MOD_set_part_modified(part);
    return feature;
}

// Deletes the feature and its member records; the member entities stay.
void MOD_delete_feature(FEATURE_s* feature)
{
    // The deletion is reported while the feature still has its owner and members. The loop below
    // ends because drop_member moves first_member on each time.
    MOD_delete_logger(reinterpret_cast<node*>(feature));
    node* owner = feature->owner;
    MOD_set_part_modified(owner);
    while (feature->first_member != nullptr) drop_member(feature->first_member);
    ASS_chain_unlink(owner, reinterpret_cast<node*>(feature));
    DS_free(feature);
}

FEATURE_s* MOD_copy_feature(FEATURE_s* feature)
{
    FEATURE_s* copy = MOD_create_feature(feature->owner, feature->type);
    if (copy == nullptr) return nullptr;
    // Member records are pushed, so add them last to first to keep the order.
    int n = 0;
    // With members a, b, c the count is 3. The outer loop then picks the third, second and first
    // by stepping k - 1 times from the head, and pushing c, b, a leaves the copy with a, b, c.
    for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member) ++n;
    for (int k = n; k > 0; --k) {
        MEMBER_OF_FEATURE_s* m = feature->first_member;
        for (int j = 1; j < k; ++j) m = m->next_member;
        MOD_add_member(copy, m->owner);
    }
    MOD_copy_logger(reinterpret_cast<node*>(copy), reinterpret_cast<node*>(feature));
    MOD_set_part_modified(copy->owner);
    return copy;
}

// Tests the feature against its owner's chain and its own member chain, and returns false at the
// first breach. An empty feature that is on its owner's chain passes.
bool MOD_check_feature(FEATURE_s* feature)
{
    node* owner = feature->owner;
    // The owner is validated before its chain is walked.
    if (owner == nullptr || !DS_validate(owner, PART_cl)) return false;
    bool on_chain = false;
    for_each_on_chain(owner, FEATURE_nt, [&](node* n) { on_chain = on_chain || n == reinterpret_cast<node*>(feature); });
    if (!on_chain) return false;
    MEMBER_OF_FEATURE_s* first = feature->first_member;
    if (first == nullptr) return true;
    if (first->previous_member != nullptr) return false;
    for (MEMBER_OF_FEATURE_s* m = first; m != nullptr; m = m->next_member) {
        node* entity = m->owner;
        if (entity == nullptr || !DS_validate(entity, 1000)) return false;
        // Checks the link back from the entity and also catches duplicates: record_of returns the
        // first record for this feature, so if an entity has two, the walk meets one that differs
        // from it.
        if (record_of(entity, feature) != m) return false;
        if (m->next_member != nullptr && m->next_member->previous_member != m) return false;
        if (MOD_part_of_entity(entity) != owner) return false;
    }
    return true;
}

// Lists the features found directly on the entity's chain, which are those it owns as a part.
// Features it merely belongs to appear there as member records and are not listed.
LIST_s* MOD_features_of_entity(node* entity)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for_each_on_chain(entity, FEATURE_nt, [&](node* n) { LIS_append_pointer(list, n); });
    return list;
}

// Makes `fresh` a member of the features that `old` belongs to, skipping those it is already in.
// Type and part are not tested here, so `fresh` has to suit the same features as `old`.
void ASS_copy_features(node* fresh, node* old)
{
    node** head = ASS_chain_head(old);
    if (head == nullptr || ASS_chain_head(fresh) == nullptr) return;
    // The features are gathered first: adding members changes the chains.
    std::vector<FEATURE_s*> features;
    for (node* n = *head; n != nullptr; n = ASS_chain_next(n)) {
        if (type_of(n) != MEMBER_OF_FEATURE_nt) continue;
        FEATURE_s* f = reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->owning_feature;
        if (f != nullptr && std::find(features.begin(), features.end(), f) == features.end()) features.push_back(f);
    }
    for (FEATURE_s* f : features)
        if (record_of(fresh, f) == nullptr) MOD_add_member(f, fresh);
}

// Answers 1 if the entity may join, 2 for a wrong type, 5 for an entity of another part and 3 for
// an existing member. The first failing test decides: an edge of another body offered to a face
// feature gives 2, not 5.
int MOD_member_allowed(FEATURE_s* feature, node* entity, bool check_duplicate)
{
    if (!type_accepts(feature->type, type_of(entity))) return 2;
    if (MOD_part_of_entity(entity) != feature->owner) return 5;
    if (check_duplicate && record_of(entity, feature) != nullptr) return 3;
    return 1;
}

// Adds without any test, so the caller must know that type and part fit and that there is no
// record yet. MOD_add_member_checked is the entry that tests first.
void MOD_add_member(FEATURE_s* feature, node* entity)
{
    auto* member = reinterpret_cast<MEMBER_OF_FEATURE_s*>(DS_alloc_node(MEMBER_OF_FEATURE_nt, 0, DS_permanent, nullptr));
    ASS_chain_push(entity, reinterpret_cast<node*>(member));
    member->dummy_node_id = 0;
    member->owner = entity;
    push_member(feature, member);
    MOD_change_logger(reinterpret_cast<node*>(feature), 4);
    MOD_set_part_modified(feature->owner);
}

int MOD_add_member_checked(FEATURE_s* feature, node* entity)
{
    const int code = MOD_member_allowed(feature, entity, true);
    if (code == 1) MOD_add_member(feature, entity);
    return code;
}

// Returns one code per entity in list order, or null for an empty list; the block passes to the
// caller. Entities are added one at a time, so a new entity listed twice gets 1 and then 3.
int* MOD_add_members(FEATURE_s* feature, LIST_s* entities)
{
    const int n = entities->list_length;
    if (n == 0) return nullptr;
    auto* codes = static_cast<int*>(DS_alloc(n * static_cast<int>(sizeof(int)), 2, nullptr));
    // List entries count from 1 and the codes from 0.
    for (int i = 1; i <= n; ++i) codes[i - 1] = MOD_add_member_checked(feature, LIS_pointer_at(entities, i));
    return codes;
}

// Returns 1 when the membership is removed and 4 when there was none, in which case nothing is
// changed or reported.
int MOD_remove_member(FEATURE_s* feature, node* entity)
{
    MEMBER_OF_FEATURE_s* member = record_of(entity, feature);
    if (member == nullptr) return 4;
    drop_member(member);
    MOD_change_logger(reinterpret_cast<node*>(feature), 4);
    MOD_set_part_modified(feature->owner);
    return 1;
}

int MOD_count_members(FEATURE_s* feature)
{
    int n = 0;
    for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member) ++n;
    return n;
}

LIST_s* MOD_members_of_feature(FEATURE_s* feature)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member)
        LIS_append_pointer(list, m->owner);
    return list;
}

// Answers 1 for a member, 4 for a non-member and 2 for a type the feature cannot hold. The part is
// not looked at, so a face of another body gives 4 for a face feature.
int MOD_member_status(FEATURE_s* feature, node* entity)
{
    if (!type_accepts(feature->type, type_of(entity))) return 2;
    return record_of(entity, feature) != nullptr ? 1 : 4;
}

// Detaches the list from whatever holds it and then frees it. A list of a part is unlinked and
// reported as transferred to no part, one held by a world is detached from its partition, and one
// without an owner is simply freed.
void MOD_delete_list(LIST_s* list)
{
    node* owner = list->owner;
    if (owner != nullptr && type_of(owner) != WORLD_nt) {
        mod_owned_lists::unlink_from_owner(list, owner);
        // The part is looked up while list->owner is still set; the field is cleared only further
        // down.
        node* part = MOD_part_of_entity(reinterpret_cast<node*>(list));
        if (part != nullptr) MOD_set_part_modified(part);
        logged(list);
        list->next = nullptr;
        list->previous = nullptr;
        list->owner = nullptr;
        MOD_transfer_logger(reinterpret_cast<node*>(list), part, nullptr);
    } else if (owner != nullptr) {
        MOD_detach_from_partition(reinterpret_cast<node*>(list));
    }
    LIS_free(list);
}

void MOD_delete_world_lists()
{
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next) {
        // Partitions without model data, or whose model data is not a world, have no such lists.
        // The loop below restarts from the head each time and relies on MOD_delete_list taking
        // that list off the world.
        if (p->model_data == nullptr || type_of(p->model_data) != WORLD_nt) continue;
        auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
        while (world->list != nullptr) MOD_delete_list(world->list);
    }
}

// ---------------------------------------------------------------------------
// Feature bookkeeping of the loggers
// ---------------------------------------------------------------------------

void MOD_delete_features_of_owner(node* entity)
{
    for_each_on_chain(entity, FEATURE_nt, [](node* n) { MOD_delete_feature(reinterpret_cast<FEATURE_s*>(n)); });
}

void MOD_remove_from_features(node* entity)
{
    for_each_on_chain(entity, MEMBER_OF_FEATURE_nt, [](node* n) {
        // The feature is read before the record is freed, as it is needed for the change report.
        FEATURE_s* feature = reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->owning_feature;
        drop_member(reinterpret_cast<MEMBER_OF_FEATURE_s*>(n));
        MOD_change_logger(reinterpret_cast<node*>(feature), 4);
    });
}

void MOD_merge_part_features(node* survivor, node* merged)
{
    for_each_on_chain(merged, FEATURE_nt,
                      [&](node* n) { move_feature(reinterpret_cast<FEATURE_s*>(n), merged, survivor); });
}

// Passes the merged entity's memberships to the survivor without creating a second record per
// feature. If the merged entity is in F and G and the survivor is in G, the F record moves over
// and the G record is dropped.
void MOD_merge_memberships(node* survivor, node* merged)
{
    for_each_on_chain(merged, MEMBER_OF_FEATURE_nt, [&](node* n) {
        auto* member = reinterpret_cast<MEMBER_OF_FEATURE_s*>(n);
        FEATURE_s* feature = member->owning_feature;
        if (record_of(survivor, feature) != nullptr) {
            drop_member(member);
        } else {
            // A moved record changes only its entity side, so it keeps its place on the feature's
            // member chain.
            ASS_chain_unlink(merged, n);
            ASS_chain_push(survivor, n);
            member->owner = survivor;
        }
        MOD_change_logger(reinterpret_cast<node*>(feature), 4);
    });
}

// Shares out the features of a split part by where their members now lie, so the entities must
// already belong to `created` when this runs. A feature with no member there stays as it is.
void MOD_split_part_features(node* split, node* created)
{
    for_each_on_chain(split, FEATURE_nt, [&](node* n) {
        auto* feature = reinterpret_cast<FEATURE_s*>(n);
        // Of five members with two in the new part, the feature keeps three and a twin of the same
        // type gets two. With all five there, the feature itself moves instead.
        int total = 0;
        int in_created = 0;
        for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr; m = m->next_member) {
            ++total;
            if (MOD_part_of_entity(m->owner) == created) ++in_created;
        }
        if (total == 0) {
            MOD_delete_feature(feature);
        } else if (in_created == total) {
            move_feature(feature, split, created);
        } else if (in_created > 0) {
            FEATURE_s* twin = MOD_create_feature(created, feature->type);
            for (MEMBER_OF_FEATURE_s* m = feature->first_member; m != nullptr;) {
                // unlink_member clears next_member, so the successor has to be read first.
                MEMBER_OF_FEATURE_s* next = m->next_member;
                if (MOD_part_of_entity(m->owner) == created) {
                    unlink_member(feature, m);
                    // Records are reused and stay on their entities' chains; only the owning
                    // feature changes. Since each is pushed at the front, the twin holds them in
                    // reverse order.
                    push_member(twin, m);
                }
                m = next;
            }
            MOD_split_logger(reinterpret_cast<node*>(feature), reinterpret_cast<node*>(twin), 1);
        }
    });
}

// The entity created by a split joins the features of the one it came from. Its records go on its
// own chain, so the walk over `split` is not disturbed.
void MOD_split_memberships(node* split, node* created)
{
    for_each_on_chain(split, MEMBER_OF_FEATURE_nt, [&](node* n) {
        MOD_add_member(reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->owning_feature, created);
    });
}

// Drops the memberships that would cross parts after an entity has moved. A feature already owned
// by the new part keeps the entity; with a null new part all memberships go.
void MOD_transfer_memberships(node* entity, node* new_part)
{
    for_each_on_chain(entity, MEMBER_OF_FEATURE_nt, [&](node* n) {
        FEATURE_s* feature = reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->owning_feature;
        if (new_part == nullptr || feature->owner != new_part) MOD_remove_member(feature, entity);
    });
}

// Reports the transform for the features owned by the part and changes nothing in them here.
void MOD_transform_part_features(node* part, TRANSFORM_s* transform)
{
    for_each_on_chain(part, FEATURE_nt,
                      [&](node* n) { MOD_transform_logger(n, transform); });
}
