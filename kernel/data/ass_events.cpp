// Attributes on model events, and the attribute services they use.
//
// Every attributed entity heads one chain (its attributes_features field, a
// WORLD's attribute field) holding its ATTRIBUTEs, and on parts FEATUREs,
// and MEMBER_OF_FEATURE records, doubly linked through next and previous.
// A part also keeps, per definition, a chain of its entities' attributes of
// that definition (next_of_type, previous_of_type), headed from its
// `attribute_chains` pointer list. Invariants:
//  - an attached attribute is on its owner's chain and, when its owner lies
//    in a part, on that part's chain for its definition;
//  - an event either runs the application's callback for a definition (when
//    set and switched on) or the definition's default action, never both;
//  - attributes that a callback deletes are skipped by tag afterwards.
#include <array>
#include <cmath>
#include <cstring>

#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "ASS";
constexpr const char* file_label = "ASS_EVENTS";
constexpr int local_tags = 5;

int type_of(const node* n) { return DS_node_type(n); }
// Goes ahead of writes to a node that may already exist, so that its earlier state is logged
// before a link or field changes. The cast lets read-only pointers be passed.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

// The head field of an entity's attribute chain, or null. Where it lies
// depends on the type alone, so each type's field is looked up by name once.
node** chain_head(node* entity)
{
    // The table is filled on the first call and just read after that. A type without the field has
    // a negative offset, which the test at the end turns into null.
    static const std::array<int, DS_type_table_size> offsets = [] {
        std::array<int, DS_type_table_size> o{};
        for (int t = 0; t < DS_type_table_size; ++t)
            o[static_cast<std::size_t>(t)] = DS_field_offset(t, t == WORLD_nt ? "attribute" : "attributes_features");
        return o;
    }();
    const int t = type_of(entity);
    // A type number outside the table is treated like a type without a chain, so the answer is
    // null and not a read past the array.
    const int offset = t >= 0 && t < DS_type_table_size ? offsets[static_cast<std::size_t>(t)] : -1;
    return offset < 0 ? nullptr : reinterpret_cast<node**>(reinterpret_cast<char*>(entity) + offset);
}

// The next and previous links of a chain member (ATTRIBUTE, FEATURE or
// MEMBER_OF_FEATURE).
node** next_link(node* n)
{
    // Other types give null. next_on_chain copes with that, but ASS_chain_push and
    // ASS_chain_unlink dereference the link at once, so they need a member of one of these three
    // types.
    switch (type_of(n)) {
    case ATTRIBUTE_nt: return &reinterpret_cast<ATTRIBUTE_s*>(n)->next;
    case FEATURE_nt: return &reinterpret_cast<FEATURE_s*>(n)->next;
    case MEMBER_OF_FEATURE_nt: return &reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->next;
    default: return nullptr;
    }
}

node** previous_link(node* n)
{
    switch (type_of(n)) {
    case ATTRIBUTE_nt: return &reinterpret_cast<ATTRIBUTE_s*>(n)->previous;
    case FEATURE_nt: return &reinterpret_cast<FEATURE_s*>(n)->previous;
    case MEMBER_OF_FEATURE_nt: return &reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->previous;
    default: return nullptr;
    }
}

node* first_on_chain(node* entity)
{
    // An empty chain and a type without a chain both give null, so walks need no separate test for
    // entities that cannot hold attributes.
    node** head = chain_head(entity);
    return head != nullptr ? *head : nullptr;
}

node* next_on_chain(node* n)
{
    node** link = next_link(n);
    return link != nullptr ? *link : nullptr;
}

// The ATTRIBUTEs on an entity's chain, in order, into `out` (at most
// `capacity`); answers the number on the chain.
template <class Fn>
void for_each_attribute(node* entity, Fn&& fn)
{
    // Calls fn for the ATTRIBUTEs in chain order and passes over features and membership records.
    // The next member is read before the call, so fn may delete or move the attribute it is given,
    // but it must leave the following member on the chain. Anything fn pushes on this same entity
    // lands at the head and is not visited.
    for (node* n = first_on_chain(entity); n != nullptr;) {
        node* next = next_on_chain(n);
        if (type_of(n) == ATTRIBUTE_nt) fn(reinterpret_cast<ATTRIBUTE_s*>(n));
        n = next;
    }
}

int action(const ATTRIBUTE_s* attribute, int byte) { return attribute->definition->actions[byte]; }

bool has_callback(const ATTRIBUTE_s* attribute, int event)
{
    return callback_on(attribute->definition->callbacks, event);
}

// Tags in the caller's frame for up to 5 entries, else in workspace.
class tag_array {
public:
    // Up to 5 tags stay in local_; 6 tags, for example, take 24 bytes from DS_alloc.
    explicit tag_array(int n) : data_(n <= local_tags ? local_ : static_cast<int*>(DS_alloc(n * 4, 2, nullptr))) {}
    ~tag_array()
    {
        // Memory is freed only when data_ points away from local_, which lies inside the object
        // itself.
        if (data_ != local_) DS_free(data_);
    }
    // A copy would share data_ with its source, leading to a double free or a pointer into another
    // object's local_, so copying is ruled out.
    tag_array(const tag_array&) = delete;
    tag_array& operator=(const tag_array&) = delete;
    int& operator[](int i) { return data_[i]; }
    int* data() { return data_; }

private:
    int local_[local_tags] = {};
    int* data_;
};

ATTRIBUTE_s* attribute_of_tag(int t)
{
    // Null stands for "nothing left to handle": tag 0 marks an entry already passed to a callback,
    // and a tag whose node is gone or is no ATTRIBUTE means the attribute was deleted meanwhile.
    if (t == 0) return nullptr;
    node* n = DS_node_of_tag(t);
    return n != nullptr && type_of(n) == ATTRIBUTE_nt ? reinterpret_cast<ATTRIBUTE_s*>(n) : nullptr;
}

int tag_or_null(const node* n) { return n != nullptr ? DS_tag_of_node(n) : 0; }

// The part whose attribute chains hold the entity's attributes, or null.
node* chains_part_of(node* owner)
{
    // Attributes of a WORLD are on no part's chain; the chain functions accept the null part that
    // results.
    if (owner == nullptr || type_of(owner) == WORLD_nt) return nullptr;
    return MOD_part_of_entity(owner);
}

void delete_attributes_of_definition(node* entity, const ATTRIB_DEF_s* definition)
{
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) {
        if (a->definition == definition) ASS_delete_attrib(a);
    });
}

void copy_to(ATTRIBUTE_s* attribute, node* other)
{
    // Without a second entity there is nowhere to put a copy, and the original stays as it is.
    if (other == nullptr) return;
    ATTRIBUTE_s* copy = ASS_copy_attrib(attribute);
    // Attaching puts the copy first, so copying A, B, C in turn to an entity with an empty chain
    // leaves it with C, B, A.
    ASS_attach_attrib(copy, other);
    // The copy joins the part of its new owner and takes that part's next
    // node id, as an attribute attached by hand does.
    MOD_transfer_logger(reinterpret_cast<node*>(copy), nullptr, MOD_part_of_entity(other));
}

}  // namespace

node** ASS_chain_head(node* entity) { return chain_head(entity); }

node* ASS_chain_next(node* member) { return next_on_chain(member); }

void ASS_chain_push(node* entity, node* member)
{
    // The entity must be of a type with a chain, since the head is dereferenced untested, and the
    // member must be off its old chain, since its links are overwritten. An ATTRIBUTE's owner is
    // not set here; ASS_attach_attrib does that.
    node** head = chain_head(entity);
    node* first = *head;
    logged(member);
    *previous_link(member) = nullptr;
    *next_link(member) = first;
    if (first != nullptr) {
        logged(first);
        *previous_link(first) = member;
    }
    logged(entity);
    *head = member;
}

void ASS_chain_unlink(node* entity, node* member)
{
    // Both neighbours are read before any link changes. With A, B, C on the chain, taking off B
    // makes A the previous of C and C the next of A, and the head stays A.
    node* next = *next_link(member);
    node* previous = *previous_link(member);
    if (next != nullptr) {
        logged(next);
        *previous_link(next) = previous;
    }
    if (previous != nullptr) {
        logged(previous);
        *next_link(previous) = next;
    } else if (node** head = chain_head(entity); head != nullptr && *head == member) {
        // The head moves on only if it really is this member, so a member that is on no chain
        // leaves the entity's chain as it was.
        logged(entity);
        *head = next;
    }
    logged(member);
    *next_link(member) = nullptr;
    *previous_link(member) = nullptr;
}

// ---------------------------------------------------------------------------
// Attribute services
// ---------------------------------------------------------------------------

int ASS_n_fields(const ATTRIB_DEF_s* definition)
{
    const int n = DS_variable_length(definition);
    // Scans from the end, so zero bytes between fields still count: bytes 1, 4, 0, 2, 0 give 4. A
    // definition with no non-zero byte gives 0.
    for (int k = n; k > 0; --k)
        if (definition->fields[k - 1] != 0) return k;
    return 0;
}

void ASS_chain_part_attrib(node* part, ATTRIBUTE_s* attribute)
{
    // Owners outside any part have no index to join, so nothing is done.
    if (part == nullptr) return;
    // chains is a reference to the part's own field, so assigning it below changes the part. A
    // part that is not a BODY is read as an ASSEMBLY; no other type may be passed.
    LIST_s*& chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                               : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
    // The index list is made when the part gets its first attribute, and again after
    // free_part_index has removed an earlier one.
    if (chains == nullptr) {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_permanent);
        DS_set_type_flag(reinterpret_cast<node*>(list), true);
        logged(part);
        chains = list;
        logged(list);
        list->owner = part;
    }
    // List positions count from 1. There is one entry per definition, the head of that
    // definition's chain, so the head's definition tells whether this is the right chain.
    for (int i = 1; i <= chains->list_length; ++i) {
        auto* head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(chains, i));
        if (head == nullptr || head->definition != attribute->definition) continue;
        logged(attribute);
        logged(head);
        attribute->next_of_type = head;
        attribute->previous_of_type = nullptr;
        head->previous_of_type = attribute;
        const void* entry = attribute;
        // The new attribute takes over the old head's entry, so the list does not grow. With
        // entries A and C, adding B of A's definition gives entries B and C, with A after B.
        LIS_insert_entries(chains, &entry, i, 1, LIS_overwrite_mode);
        return;
    }
    // No chain exists for this definition yet, so the attribute becomes a chain of one with its
    // own entry.
    logged(attribute);
    attribute->next_of_type = nullptr;
    attribute->previous_of_type = nullptr;
    LIS_append_pointer(chains, attribute);
}

namespace {

// The part's index of attributes goes with its last entry.
void free_part_index(node* part)
{
    LIST_s*& chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                               : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
    LIS_free(chains);
    logged(part);
    // Clearing the field keeps the part from pointing at the freed list and makes the next
    // ASS_chain_part_attrib start a new one.
    chains = nullptr;
}

}  // namespace

void ASS_unchain_part_attrib(node* part, ATTRIBUTE_s* attribute)
{
    // The neighbours are joined even when part is null; the part is needed only to correct the
    // index entry of a chain's head.
    ATTRIBUTE_s* next = attribute->next_of_type;
    ATTRIBUTE_s* previous = attribute->previous_of_type;
    if (next != nullptr) {
        logged(next);
        next->previous_of_type = previous;
    }
    if (previous != nullptr) {
        logged(previous);
        previous->next_of_type = next;
    } else if (part != nullptr) {
        // Having no previous, the attribute may be the head its definition's list entry points at,
        // so that entry must change as well. For an attribute further down the chain the list is
        // left alone.
        LIST_s* chains = type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                                  : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
        if (chains != nullptr) {
            const void* key = attribute;
            const int i = LIS_index_of_entry(chains, 1, &key);
            // An attribute that is not a chain head in this index is not found, and the list stays
            // unchanged.
            if (i != NULL_INT) {
                // With entries A (followed by B) and C, taking off A writes B into entry 1. Taking
                // off B then removes that entry, and taking off C empties the list, which is
                // freed. The local chains pointer must not be used after that.
                if (next != nullptr) {
                    const void* entry = next;
                    LIS_insert_entries(chains, &entry, i, 1, LIS_overwrite_mode);
                } else {
                    LIS_delete_entries(chains, i, 1);
                    if (chains->list_length == 0) free_part_index(part);
                }
            }
        }
    }
    // The test saves logging an attribute whose links are already clear.
    if (attribute->next_of_type != nullptr || attribute->previous_of_type != nullptr) {
        logged(attribute);
        attribute->next_of_type = nullptr;
        attribute->previous_of_type = nullptr;
    }
}

namespace {

void unlink_from_owner_chain(ATTRIBUTE_s* attribute)
{
    ASS_chain_unlink(attribute->owner, reinterpret_cast<node*>(attribute));
    // ASS_chain_unlink has just logged the attribute, so the owner can be cleared without logging
    // it again.
    attribute->owner = nullptr;
}

}  // namespace

int ASS__unlink_attrib(ATTRIBUTE_s* attribute)
{
    node* owner = attribute->owner;
    // Nothing has been changed when 4 is returned, so the attribute is still where it was.
    if (owner == nullptr || type_of(owner) == WORLD_nt) return 4;
    // The part is found through the owner, and the attribute leaves the part's index before its
    // own owner field is cleared.
    ASS_unchain_part_attrib(chains_part_of(owner), attribute);
    unlink_from_owner_chain(attribute);
    return 1;
}

void ASS_attach_attrib(ATTRIBUTE_s* attribute, node* owner)
{
    // The attribute must be off every chain, because its old links are overwritten and not closed.
    // The push also logs it, which covers the owner written next. Callers that want a transfer
    // logged do so themselves, as copy_to does.
    ASS_chain_push(owner, reinterpret_cast<node*>(attribute));
    attribute->owner = owner;
    ASS_chain_part_attrib(chains_part_of(owner), attribute);
}

ATTRIBUTE_s* ASS_copy_attrib(ATTRIBUTE_s* attribute)
{
    // The length comes from the attribute and not from ASS_n_fields, so trailing fields of type 0
    // are carried over too.
    const int n = DS_variable_length(attribute);
    auto* copy = reinterpret_cast<ATTRIBUTE_s*>(DS_alloc_node(ATTRIBUTE_nt, n, DS_permanent, nullptr));
    copy->definition = attribute->definition;
    // Both attributes share the definition, but value nodes are duplicated, because
    // ASS_delete_attrib frees them with their attribute. A null field stays null.
    for (int k = 0; k < n; ++k)
        copy->fields[k] = attribute->fields[k] != nullptr ? DS_copy_node(attribute->fields[k], DS_permanent) : nullptr;
    return copy;
}

void ASS_delete_attrib(ATTRIBUTE_s* attribute)
{
    // The owner and its part are read first because unlinking clears the owner. The change is
    // logged while the attribute is still attached.
    node* owner = attribute->owner;
    if (owner != nullptr && type_of(owner) != WORLD_nt) {
        node* part = chains_part_of(owner);
        MOD_attrib_change_logger(owner);
        ASS__unlink_attrib(attribute);
        if (part != nullptr) MOD_set_part_modified(part);
    } else if (owner != nullptr) {
        unlink_from_owner_chain(attribute);
    }
    // Value nodes are freed first, as the pointers to them lie inside the attribute. The caller's
    // pointer is dead after this call.
    const int n = DS_variable_length(attribute);
    for (int k = 0; k < n; ++k)
        if (attribute->fields[k] != nullptr) DS_free(attribute->fields[k]);
    DS_free(attribute);
}

void ASS_delete_attribs_of_owner(node* entity)
{
    // Features and membership records on the same chain are left there.
    for_each_attribute(entity, [](ATTRIBUTE_s* a) { ASS_delete_attrib(a); });
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

bool callback_on(const ATTRIB_CALLBACKS_s* callbacks, int event)
{
    // This test precedes the null test, so an unknown event is reported even for a definition
    // without callbacks. A negative event is not reported and ends in the default case as false.
    if (event > ASS_receive_event)
        ERR_report(module_name, file_label, "callback_on", ERR_severe, 0, "Unknown event $d", event);
    if (callbacks == nullptr) return false;
    switch (event) {
    case ASS_split_event: return callbacks->split_fn != nullptr && callbacks->split_on;
    case ASS_merge_event: return callbacks->merge_fn != nullptr && callbacks->merge_on;
    case ASS_delete_event: return callbacks->delete_fn != nullptr && callbacks->delete_on;
    case ASS_copy_event:
    case ASS_copy_replace_event: return callbacks->copy_fn != nullptr && callbacks->copy_on;
    case ASS_transmit_event: return callbacks->transmit_fn != nullptr && callbacks->transmit_on;
    case ASS_receive_event: return callbacks->receive_fn != nullptr && callbacks->receive_on;
    default: return false;
    }
}

void process_event(ATTRIBUTE_s* attribute, node* other, int event)
{
    // The attribute may be gone on return, so callers must not use it again.
    switch (event) {
    case ASS_split_event: {
        // 1 deletes the attribute, 3 keeps it and gives the other entity a copy, and any other
        // value keeps it where it is.
        const int split = action(attribute, ASS_split_action);
        if (split == 1)
            ASS_delete_attrib(attribute);
        else if (split == 3)
            copy_to(attribute, other);
        return;
    }
    // The default copy looks at no action byte.
    case ASS_copy_event: copy_to(attribute, other); return;
    case ASS_delete_event: ASS_delete_attrib(attribute); return;
    case ASS_copy_replace_event:
    // Without a callback these events leave the attribute alone.
    case ASS_transmit_event:
    case ASS_receive_event: return;
    // A merge ends here as an error, since it needs both entities' attributes together;
    // ASS_merge_attribs handles it.
    default: ERR_report(module_name, file_label, "process_event", ERR_severe, 0, "Unknown event $d", event);
    }
}

void ASS_process_event(node* entity, node* other, int event)
{
    int count = 0;
    bool any_callback = false;
    // The first walk settles two things: how many tags to make room for and whether application
    // code will run at all.
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) {
        ++count;
        any_callback = any_callback || has_callback(a, event);
    });
    if (!any_callback) {
        // With no callback to run, the chain changes only through process_event on the current
        // attribute, so walking it directly works.
        for_each_attribute(entity, [&](ATTRIBUTE_s* a) { process_event(a, other, event); });
        return;
    }
    const int entity_tag = tag_or_null(entity);
    const int other_tag = tag_or_null(other);
    tag_array recorded(count);
    int k = 0;
    // A callback can delete any of the attributes, which would leave saved pointers dangling. Tags
    // are recorded instead and looked up again at each step.
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) { recorded[k++] = DS_tag_of_node(a); });
    for (int i = 0; i < count; ++i) {
        ATTRIBUTE_s* attribute = attribute_of_tag(recorded[i]);
        if (attribute == nullptr) continue;
        const ATTRIB_DEF_s* definition = attribute->definition;
        if (!callback_on(definition->callbacks, event)) {
            process_event(attribute, other, event);
            continue;
        }
        // The attribute, and for merge class 6 every later one of its
        // definition, which is then not handled again.
        tag_array call(count - i);
        // The room is enough for this attribute and all later ones. Merge class 6 groups
        // attributes for every event handled here, not just for merges: with tags 11, 12, 13,
        // where 11 and 13 share a definition, one call receives 11 and 13, and 12 is handled by
        // itself.
        int n = 0;
        call[n++] = recorded[i];
        if (definition->actions[ASS_merge_action] == 6) {
            for (int j = i + 1; j < count; ++j) {
                ATTRIBUTE_s* later = attribute_of_tag(recorded[j]);
                if (later == nullptr || later->definition != definition) continue;
                call[n++] = recorded[j];
                // A zero tag makes the outer loop pass over this entry when it gets there.
                recorded[j] = 0;
            }
        }
        const ATTRIB_CALLBACKS_s* cb = definition->callbacks;
        switch (event) {
        case ASS_split_event:
            reinterpret_cast<ASS_split_fn>(cb->split_fn)(entity_tag, n, call.data(), other_tag);
            break;
        case ASS_delete_event: reinterpret_cast<ASS_delete_fn>(cb->delete_fn)(entity_tag, n, call.data()); break;
        case ASS_copy_replace_event:
            // The other entity's attributes of this definition go before the copy callback runs,
            // so those it adds replace them. Apart from this step, event 4 is the same as event 3.
            // The copying itself is left to the callback.
            if (other != nullptr) delete_attributes_of_definition(other, definition);
            [[fallthrough]];
        case ASS_copy_event:
            reinterpret_cast<ASS_copy_fn>(cb->copy_fn)(entity_tag, n, call.data(), other_tag);
            break;
        case ASS_transmit_event:
            reinterpret_cast<ASS_transmit_fn>(cb->transmit_fn)(entity_tag, n, call.data());
            break;
        case ASS_receive_event: reinterpret_cast<ASS_receive_fn>(cb->receive_fn)(entity_tag, n, call.data()); break;
        default: ERR_report(module_name, file_label, "ASS_process_event", ERR_severe, 0, "Unknown event $d", event);
        }
    }
    // After a delete event no attribute may remain, so whatever the callbacks left on the entity
    // is deleted here.
    if (event == ASS_delete_event) ASS_delete_attribs_of_owner(entity);
}

void ASS_change_attribs(node* entity)
{
    for_each_attribute(entity, [](ATTRIBUTE_s* a) {
        // The action byte alone decides; no callback is asked.
        if (action(a, ASS_change_action) == 1) ASS_delete_attrib(a);
    });
}

// ---------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------

namespace {

ATTRIBUTE_s* attribute_of_definition(node* entity, const ATTRIB_DEF_s* definition)
{
    ATTRIBUTE_s* found = nullptr;
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) {
        // The walk cannot be stopped early, so the null test keeps the first match. Null is
        // returned if there is none.
        if (found == nullptr && a->definition == definition) found = a;
    });
    return found;
}

void survivor_rule(ATTRIBUTE_s* attribute, node* merged)
{
    const ATTRIB_DEF_s* definition = attribute->definition;
    switch (definition->actions[ASS_merge_action]) {
    // In both classes the survivor's value is lost. They differ in merged_rule, which moves the
    // merged entity's attribute over for 4 and deletes it for 1.
    case 1:
    case 4: ASS_delete_attrib(attribute); return;
    case 5: {
        // The survivor's attribute stays only if the merged entity's first one of this definition
        // has equal values. Values 7 and 7 leave one attribute; 7 and 8, or 7 and none, leave
        // nothing. The merged entity's attribute goes either way.
        ATTRIBUTE_s* other = attribute_of_definition(merged, definition);
        if (other == nullptr || !ASS_same_values(attribute, other)) ASS_delete_attrib(attribute);
        if (other != nullptr) ASS_delete_attrib(other);
        return;
    }
    case 6: {
        // Class 6 forms a union: one equal attribute is dropped from the merged entity, and
        // merged_rule moves the rest. A survivor with 1 and 2 merged with 2 and 3 ends up with 1,
        // 2 and 3.
        ATTRIBUTE_s* equal = nullptr;
        for_each_attribute(merged, [&](ATTRIBUTE_s* a) {
            if (equal == nullptr && a->definition == definition && ASS_same_values(attribute, a)) equal = a;
        });
        if (equal != nullptr) ASS_delete_attrib(equal);
        return;
    }
    // For the remaining classes the survivor keeps its attribute and merged_rule deletes the other
    // one.
    default: return;
    }
}

void merged_rule(ATTRIBUTE_s* attribute, node* survivor)
{
    const int merge_class = attribute->definition->actions[ASS_merge_action];
    if (merge_class == 4 || merge_class == 6) {
        // The same attribute moves over, so its values need no copy. It must be unlinked first,
        // because attaching overwrites its links and owner.
        ASS__unlink_attrib(attribute);
        ASS_attach_attrib(attribute, survivor);
    } else {
        ASS_delete_attrib(attribute);
    }
}

}  // namespace

void ASS_merge_attribs(node* survivor, node* merged)
{
    int n_survivor = 0;
    int n_merged = 0;
    bool any_callback = false;
    for_each_attribute(survivor, [&](ATTRIBUTE_s* a) {
        ++n_survivor;
        any_callback = any_callback || has_callback(a, ASS_merge_event);
    });
    for_each_attribute(merged, [&](ATTRIBUTE_s* a) {
        ++n_merged;
        any_callback = any_callback || has_callback(a, ASS_merge_event);
    });
    if (!any_callback) {
        // The survivor's attributes must be handled first: classes 5 and 6 compare them with those
        // of the merged entity, which the second walk moves or deletes. In class 4 the reverse
        // order would delete the attribute just moved over.
        for_each_attribute(survivor, [&](ATTRIBUTE_s* a) { survivor_rule(a, merged); });
        for_each_attribute(merged, [&](ATTRIBUTE_s* a) { merged_rule(a, survivor); });
        return;
    }
    const int count = n_survivor + n_merged;
    tag_array recorded(count);
    int k = 0;
    // The survivor's tags come first in the array, which keeps the same order of handling when
    // callbacks run.
    for_each_attribute(survivor, [&](ATTRIBUTE_s* a) { recorded[k++] = DS_tag_of_node(a); });
    for_each_attribute(merged, [&](ATTRIBUTE_s* a) { recorded[k++] = DS_tag_of_node(a); });
    const int survivor_tag = tag_or_null(survivor);
    const int merged_tag = tag_or_null(merged);
    for (int i = 0; i < count; ++i) {
        ATTRIBUTE_s* attribute = attribute_of_tag(recorded[i]);
        if (attribute == nullptr) continue;
        // Taken from the present owner and not from the position in the array, since an earlier
        // step may have moved the attribute.
        const bool of_survivor = attribute->owner == survivor;
        const ATTRIB_DEF_s* definition = attribute->definition;
        if (!callback_on(definition->callbacks, ASS_merge_event)) {
            if (of_survivor)
                survivor_rule(attribute, merged);
            else
                merged_rule(attribute, survivor);
            continue;
        }
        const bool grouped = definition->actions[ASS_merge_action] == 6;
        // Either list may have to hold nearly all the attributes, so both are sized for the full
        // count.
        tag_array s_list(count);
        tag_array m_list(count);
        int ns = 0;
        int nm = 0;
        // Suppose tags 11 and 12 on the survivor and 21 and 22 on the merged entity share one
        // definition. Ungrouped, the callback runs twice, with 11 and 21, then with 12 and 22.
        // Grouped (class 6), it runs once with all four. One of the lists may be empty if just one
        // entity has such attributes.
        for (int j = i; j < count; ++j) {
            ATTRIBUTE_s* a = attribute_of_tag(recorded[j]);
            if (a == nullptr || a->definition != definition) continue;
            if (a->owner == survivor) {
                if (j == i || grouped) {
                    s_list[ns++] = recorded[j];
                    recorded[j] = 0;
                }
            } else if (a->owner == merged && (grouped || nm == 0)) {
                m_list[nm++] = recorded[j];
                recorded[j] = 0;
            }
        }
        reinterpret_cast<ASS_merge_fn>(definition->callbacks->merge_fn)(survivor_tag, ns, s_list.data(), merged_tag,
                                                                       nm, m_list.data());
    }
    // Whatever the callbacks left on the merged entity is deleted. Without callbacks this is not
    // needed, as merged_rule has moved or deleted each one.
    ASS_delete_attribs_of_owner(merged);
}

// ---------------------------------------------------------------------------
// Equal values
// ---------------------------------------------------------------------------

namespace {

constexpr double relative_tolerance = 1.5987211554602254e-14;
constexpr double tiny = 1e-18;

bool reals_equal(double a, double b)
{
    // Equal magnitudes are settled here by sign: 3 and 3 are equal, 3 and -3 are not. Two zeros
    // also end here, which keeps the division below from being 0 / 0.
    if (std::fabs(a) == std::fabs(b)) return a == b;
    // The number of larger magnitude, which cannot be zero here, is the divisor. For 2 and 1 the
    // result is |1 - 0.5| = 0.5, so they differ. Opposite signs give more than 1, and zero against
    // any other number gives 1, so zero equals only zero.
    const double big = std::fabs(a) > std::fabs(b) ? a : b;
    const double small = big == a ? b : a;
    return std::fabs(1.0 - small / big) <= relative_tolerance;
}

// Magnitudes below 1e-18 are taken as exactly zero before they are squared and summed.
double component(double d) { return std::fabs(d) < tiny ? 0.0 : d; }

bool points_equal(const vector& a, const vector& b)
{
    const double dx = component(a.x - b.x);
    const double dy = component(a.y - b.y);
    const double dz = component(a.z - b.z);
    // Squared distance is compared with the squared tolerance, which saves a square root; a
    // distance of exactly the tolerance still counts as equal.
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

bool directions_equal(const vector& a, const vector& b)
{
    const double cx = component(a.y * b.z - a.z * b.y);
    const double cy = component(a.z * b.x - a.x * b.z);
    const double cz = component(a.x * b.y - a.y * b.x);
    // For unit vectors the cross product's length is the sine of the angle between them. It is
    // also zero for opposite vectors, so the dot product must be positive: (1, 0, 0) and (-1, 0,
    // 0) are different directions.
    return cx * cx + cy * cy + cz * cz <= RES_angular_squared() && a.x * b.x + a.y * b.y + a.z * b.z > 0.0;
}

bool value_nodes_equal(int field_type, const node* a, const node* b)
{
    // Two missing values are equal; a missing value differs from any present one.
    if (a == nullptr || b == nullptr) return a == b;
    const int n = DS_variable_length(a);
    // Equal lengths are needed before the comparisons below, which read n entries from both nodes.
    if (n != DS_variable_length(b)) return false;
    switch (field_type) {
    case ASS_int_field:
    case ASS_tag_field:
        return std::memcmp(reinterpret_cast<const INT_VALUES_s*>(a)->values,
                           reinterpret_cast<const INT_VALUES_s*>(b)->values, static_cast<std::size_t>(n) * 4) == 0;
    case ASS_char_field:
        return std::memcmp(reinterpret_cast<const CHAR_VALUES_s*>(a)->values,
                           reinterpret_cast<const CHAR_VALUES_s*>(b)->values, static_cast<std::size_t>(n)) == 0;
    case ASS_real_field: {
        const double* x = reinterpret_cast<const REAL_VALUES_s*>(a)->values;
        const double* y = reinterpret_cast<const REAL_VALUES_s*>(b)->values;
        for (int k = 0; k < n; ++k)
            if (!reals_equal(x[k], y[k])) return false;
        return true;
    }
    case ASS_point_field:
    case ASS_vector_field:
    case ASS_direction_field:
    case ASS_axis_field: {
        const vector* x = reinterpret_cast<const POINT_VALUES_s*>(a)->values;
        const vector* y = reinterpret_cast<const POINT_VALUES_s*>(b)->values;
        for (int k = 0; k < n; ++k) {
            // An axis takes two vectors, a point at the even index and a direction at the odd one.
            // Of four vectors, 0 and 2 are compared as points, 1 and 3 as directions. Vector
            // fields are compared as points, so their length matters too.
            const bool direction =
                field_type == ASS_direction_field || (field_type == ASS_axis_field && k % 2 == 1);
            if (direction ? !directions_equal(x[k], y[k]) : !points_equal(x[k], y[k])) return false;
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool ASS_same_values(const ATTRIBUTE_s* a, const ATTRIBUTE_s* b)
{
    // Field types are taken from the first attribute's definition; the callers here pass two
    // attributes of the same definition. Attributes without fields are equal.
    const int n = ASS_n_fields(a->definition);
    if (ASS_n_fields(b->definition) != n) return false;
    for (int k = 0; k < n; ++k)
        if (!value_nodes_equal(a->definition->fields[k], a->fields[k], b->fields[k])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Transfer and transform
// ---------------------------------------------------------------------------

void ASS_transfer_attribs(node* entity, node* new_part, node* old_part)
{
    const bool geometry = (DS_class_bits_of(type_of(entity)) & (DS_curve_bit | DS_surface_bit | DS_geometry_bit)) != 0;
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) {
        switch (action(a, ASS_transfer_action)) {
        case 1: ASS_delete_attrib(a); return;
        case 0:
            // Geometry that ends up in no part loses these attributes; other entities keep theirs,
            // which then leave the old part's index.
            if (new_part == nullptr && geometry) {
                ASS_delete_attrib(a);
                return;
            }
            if (new_part != old_part) {
                // The old part's chain must be left first, because both parts' chains use the same
                // pair of links in the attribute. Either part may be null. The entity's own chain
                // and the attribute's owner do not change.
                ASS_unchain_part_attrib(old_part, a);
                ASS_chain_part_attrib(new_part, a);
                MOD_transfer_logger(reinterpret_cast<node*>(a), old_part, new_part);
            }
            return;
        default: return;
        }
    });
}

void ASS_transform_attribs(node* entity, TRANSFORM_s* transform)
{
    const int flag = transform->flag;
    for_each_attribute(entity, [&](ATTRIBUTE_s* a) {
        // Three places suffice: one for scale, one shared by reflection and rotation, and one for
        // translation.
        int selected[3];
        int n = 0;
        if ((flag & GTR_scale_bit) != 0) selected[n++] = action(a, ASS_scale_action);
        // A transform with both the reflection and rotation bits is judged by the reflect action
        // alone.
        if ((flag & GTR_reflection_bit) != 0)
            selected[n++] = action(a, ASS_reflect_action);
        else if ((flag & GTR_rotation_bit) != 0)
            selected[n++] = action(a, ASS_rotate_action);
        if ((flag & GTR_translation_bit) != 0) selected[n++] = action(a, ASS_translate_action);
        // One action of 1 is enough to delete the attribute, even if another asks for a change:
        // scale 2 with translate 1 deletes it. If no action is 1 or 2, the attribute is left
        // untouched.
        bool remove = false;
        bool change = false;
        for (int k = 0; k < n; ++k) {
            remove = remove || selected[k] == 1;
            change = change || selected[k] == 2;
        }
        if (remove) {
            // The owner is saved because the attribute is freed by the next call.
            node* owner = a->owner;
            ASS_delete_attrib(a);
            if (owner != nullptr) MOD_attrib_change_logger(owner);
            return;
        }
        if (!change) return;
        const int n_fields = ASS_n_fields(a->definition);
        for (int f = 0; f < n_fields; ++f) {
            const int field_type = a->definition->fields[f];
            node* values = a->fields[f];
            // Only fields with coordinates are transformed. The range test relies on the point,
            // vector, direction and axis types having consecutive numbers, 4 to 7.
            if (values == nullptr || field_type < ASS_point_field || field_type > ASS_axis_field) continue;
            // The values are changed in place below, so their node has to be logged first.
            logged(values);
            vector* v = reinterpret_cast<POINT_VALUES_s*>(values)->values;
            const int count = DS_variable_length(values);
            for (int k = 0; k < count; ++k) {
                const bool direction =
                    field_type == ASS_direction_field || (field_type == ASS_axis_field && k % 2 == 1);
                if (field_type == ASS_point_field || (field_type == ASS_axis_field && k % 2 == 0)) {
                    MAT_transform_point(v[k], transform);
                } else if (direction) {
                    MAT_transform_direction(v[k], transform);
                } else {
                    // A free vector is turned as a unit direction and given back its old length,
                    // so a scale does not stretch it. (0, 3, 4) has length 5 and is transformed as
                    // (0, 0.6, 0.8), then multiplied by 5.
                    const double length = std::sqrt(v[k].x * v[k].x + v[k].y * v[k].y + v[k].z * v[k].z);
                    // A vector no longer than the linear tolerance has no dependable direction and
                    // stays as it is; this also prevents a division by zero.
                    if (length <= RES_linear()) continue;
                    vector d{v[k].x / length, v[k].y / length, v[k].z / length};
                    MAT_transform_direction(d, transform);
                    v[k] = vector{d.x * length, d.y * length, d.z * length};
                }
            }
        }
        // Logged once per changed attribute, after all its fields are done.
        MOD_attrib_change_logger(a->owner);
    });
}
