// ASS_ATTRIB: attributes, their owners and their field values.
//
// An attribute is unattached (after `ASS_make_attrib` or a copy), owned by
// an entity (on the entity's `attributes_features` chain and in its part's
// index of attributes by definition), or kept by a partition (owner its
// WORLD record, on the WORLD's `attribute` chain). Invariants:
//  - an owner whose definition allows one attribute (action byte 5 not 6)
//    carries at most one attribute of that definition;
//  - an owner is a legal owner of the definition;
//  - each field slot is null or a value node of the field's type holding its
//    values in order (two vectors per axis);
//  - every write to a permanent node is logged first.
// The chain primitives and the part index are shared with the attribute
// event processing (kernel/data/ass.h).
#include <cstring>

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "ASS";
constexpr const char* file_label = "ASS_ATTRIB";

int type_of(const node* n) { return DS_node_type(n); }
// The pointer is taken as const void and the const cast away here, so that a caller can log a
// typed node, such as an attribute, without casting it first.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
node* as_node(void* p) { return static_cast<node*>(p); }

bool is_world(const node* n) { return n != nullptr && type_of(n) == WORLD_nt; }

// The value node type and the bytes of one value of each field type.
struct field_layout {
    int node_type;
    int value_bytes;      // bytes of one value as counted by the field
    int elements_per_value;  // vectors per axis
};

// Ties a field type to its value node type and to the two units a length is counted in: values for
// the caller, elements for the node store. Only axes differ: three axes are stored as 3 * 2 = 6
// elements and copied as 3 * 48 = 144 bytes.
field_layout layout_of(int field_type, const char* routine)
{
    switch (field_type) {
    case ASS_int_field: return {INT_VALUES_nt, 4, 1};
    case ASS_real_field: return {REAL_VALUES_nt, 8, 1};
    case ASS_char_field: return {CHAR_VALUES_nt, 1, 1};
    case ASS_point_field: return {POINT_VALUES_nt, 24, 1};
    case ASS_vector_field: return {VECTOR_VALUES_nt, 24, 1};
    case ASS_direction_field: return {DIRECTION_VALUES_nt, 24, 1};
    case ASS_axis_field: return {AXIS_VALUES_nt, 48, 2};
    case ASS_tag_field: return {TAG_VALUES_nt, 4, 1};
    default:
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "unknown field type");
        return {};
    }
}

// The first byte of a value node's values (every value node has one
// variable field, `values`, and nothing else).
unsigned char* values_of(node* value_node) { return reinterpret_cast<unsigned char*>(value_node); }

bool one_per_owner(const ATTRIB_DEF_s* definition) { return definition->actions[ASS_merge_action] != 6; }

// A part here is either a body or an assembly, and whatever is not a body is read as an assembly,
// so callers must not pass other node types. The result is null for a null part.
LIST_s* chains_of(node* part)
{
    if (part == nullptr) return nullptr;
    return type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->attribute_chains
                                    : reinterpret_cast<ASSEMBLY_s*>(part)->attribute_chains;
}

bool is_geometry_type(int t)
{
    // The range test comes before the class lookup, so a type number outside the type table is
    // never used to look up class bits.
    return t == POINT_nt || t == TRANSFORM_nt ||
           (t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & (DS_curve_bit | DS_surface_bit)) != 0);
}

// Creates the list on the first attribute found, so a search that finds nothing leaves the
// caller's list null and not empty.
void append_chain_of_type(LIST_s*& list, ATTRIBUTE_s* head)
{
    for (ATTRIBUTE_s* a = head; a != nullptr; a = a->next_of_type) {
        if (list == nullptr) list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, a);
    }
}

}  // namespace

// Answers 0 for an attribute without a definition and for an index outside the definition's
// fields; `ASS_check_attrib` counts 0 as no field type.
int ASS_field_type(const ATTRIBUTE_s* attribute, int field)
{
    const ATTRIB_DEF_s* d = attribute->definition;
    if (d == nullptr || field < 0 || field >= DS_variable_length(d)) return 0;
    return d->fields[field];
}

// The node gets one field slot per field of the definition, and the count is fixed at this
// allocation. `ASS_check_attrib` later refuses an attribute with fewer slots than its definition
// has fields.
ATTRIBUTE_s* ASS_make_attrib(ATTRIB_DEF_s* definition)
{
    const int n = ASS_n_fields(definition);
    auto* a = reinterpret_cast<ATTRIBUTE_s*>(DS_alloc_node(ATTRIBUTE_nt, n, DS_permanent, nullptr));
    a->node_id = 0;
    a->definition = definition;
    return a;
}

bool ASS_legal_owner(node* entity, const ATTRIB_DEF_s* definition)
{
    if (entity == nullptr || !DS_validate(entity, ATTRIBUTE_OWNER_cl)) return false;
    const int t = type_of(entity);
    // Geometry qualifies only while it belongs to a part; loose geometry is refused even when the
    // definition lists its type.
    if (is_geometry_type(t)) {
        node* part = MOD_part_of_entity(entity);
        if (part == nullptr || !MOD_is_part(part)) return false;
    }
    // A negative slot means that the type has no place in the definition's table of legal owners,
    // so it must be tested before the table is indexed.
    const int slot = ASS_owner_slot(t);
    return slot >= 0 && definition->legal_owners[slot];
}

// A null definition matches the first attribute of any kind. The owner's chain also holds nodes
// that are not attributes, which are stepped over.
ATTRIBUTE_s* ASS_find_attrib(node* owner, const ATTRIB_DEF_s* definition)
{
    node** head = ASS_chain_head(owner);
    if (head == nullptr) return nullptr;
    for (node* n = *head; n != nullptr; n = ASS_chain_next(n)) {
        if (type_of(n) != ATTRIBUTE_nt) continue;
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(n);
        if (definition == nullptr || a->definition == definition) return a;
    }
    return nullptr;
}

// Attaches an unattached attribute to an entity or a WORLD, or moves one kept by a partition onto
// an entity. Each refusal is decided before an entity's chains are touched, so a refused attribute
// keeps its old owner.
int ASS_attach_attrib(node* owner, ATTRIBUTE_s* attribute)
{
    node* old_owner = attribute->owner;
    if (old_owner != nullptr && !is_world(old_owner)) return MOD_owned_outside;
    node* a = as_node(attribute);
    if (is_world(owner)) {
        // Keeping by a partition is for unattached attributes only; one that a WORLD already owns
        // is refused, even if it is the same WORLD.
        if (old_owner != nullptr) return MOD_owned_outside;
        PARTITION_s* p = DS_partition_of_node(owner);
        return MOD_attach_to_partition(a, p) == 1 ? MOD_done : MOD_not_legal;
    }
    if (!ASS_legal_owner(owner, attribute->definition)) return MOD_not_legal;
    if (one_per_owner(attribute->definition) && ASS_find_attrib(owner, attribute->definition) != nullptr)
        return MOD_already_set;
    // The attribute must leave the WORLD's chain before it joins the entity's, as it has a single
    // owner field. The old owner's address was saved above for the change logger.
    if (old_owner != nullptr) MOD_detach_from_partition(a);
    // Owner chain and part index.
    ASS_attach_attrib(attribute, owner);
    node* part = MOD_part_of_entity(owner);
    MOD_transfer_logger(a, nullptr, part);
    if (part != nullptr) MOD_set_part_modified(part);
    MOD_attrib_change_logger(owner);
    if (old_owner != nullptr) MOD_attrib_change_logger(old_owner);
    return MOD_done;
}

// Takes an attribute off its entity and hands it to the partition of the entity's part, so it
// stays alive and can be attached again. Attributes that have no owner or are kept by a partition
// are refused.
int ASS_detach_attrib(ATTRIBUTE_s* attribute)
{
    node* owner = attribute->owner;
    if (owner == nullptr || is_world(owner)) return MOD_owned_outside;
    // The part is looked up and the owner logged while the attribute is still linked to its owner.
    node* part = MOD_part_of_entity(owner);
    MOD_attrib_change_logger(owner);
    ASS__unlink_attrib(attribute);
    if (part != nullptr) {
        if (PARTITION_s* partition = MOD_partition_of_node(part); partition != nullptr)
            MOD_attach_to_partition(as_node(attribute), partition);
        MOD_transfer_logger(as_node(attribute), part, nullptr);
        MOD_set_part_modified(part);
    }
    return MOD_done;
}

// Deletes an attribute whichever of the three ownership states it is in. The caller supplies the
// part, which must be the one whose index lists the attribute, since it is not looked up from the
// owner.
void ASS_delete_attrib_of_part(ATTRIBUTE_s* attribute, node* part)
{
    node* owner = attribute->owner;
    if (owner != nullptr && !is_world(owner)) {
        MOD_attrib_change_logger(owner);
        // Both links go before the node does: the owner's chain and the part's index by definition
        // would otherwise still lead to a deleted attribute.
        ASS_chain_unlink(owner, as_node(attribute));
        ASS_unchain_part_attrib(part, attribute);
        logged(attribute);
        attribute->owner = nullptr;
        if (part != nullptr) MOD_set_part_modified(part);
    } else if (owner != nullptr) {
        MOD_detach_from_partition(as_node(attribute));
    }
    ASS_delete_attrib(attribute);
}

LIST_s* ASS_attribs_of_owner(node* owner, const ATTRIB_DEF_s* definition)
{
    LIST_s* list = nullptr;
    node** head = ASS_chain_head(owner);
    if (head == nullptr) return nullptr;
    for (node* n = *head; n != nullptr; n = ASS_chain_next(n)) {
        if (type_of(n) != ATTRIBUTE_nt) continue;
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(n);
        if (definition != nullptr && a->definition != definition) continue;
        if (list == nullptr) list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, a);
    }
    return list;
}

// Goes through the part's index instead of visiting each entity. An index entry is the head of a
// chain of attributes sharing one definition, so testing the head's definition settles the whole
// chain.
LIST_s* ASS_attribs_of_part(node* part, const ATTRIB_DEF_s* definition)
{
    LIST_s* chains = chains_of(part);
    if (chains == nullptr) return nullptr;
    LIST_s* list = nullptr;
    for (int i = 1; i <= chains->list_length; ++i) {
        auto* head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(chains, i));
        if (head == nullptr || (definition != nullptr && head->definition != definition)) continue;
        append_chain_of_type(list, head);
        // A definition has one chain in the index, so nothing further can match.
        if (definition != nullptr) break;
    }
    return list;
}

// With a buffer, copies the values into it; the buffer must have room for all of them, which
// `ASS_field_length` tells beforehand. Without one, the answer points at the stored values
// themselves and holds only until the field is set again, as `ASS_set_field` frees the old value
// node. An empty field gives count 0 and null.
const void* ASS_read_field(int* count, const ATTRIBUTE_s* attribute, int field, void* buffer)
{
    *count = 0;
    node* value = attribute->fields[field];
    if (value == nullptr) return nullptr;
    const field_layout l = layout_of(ASS_field_type(attribute, field), "ASS_read_field");
    *count = DS_variable_length(value) / l.elements_per_value;
    if (buffer == nullptr) return value;
    std::memcpy(buffer, values_of(value), static_cast<std::size_t>(*count) * static_cast<std::size_t>(l.value_bytes));
    return buffer;
}

int ASS_field_length(const ATTRIBUTE_s* attribute, int field)
{
    int count = 0;
    ASS_read_field(&count, attribute, field, nullptr);
    return count;
}

// Replaces the whole value of a field; a count of zero or less clears the slot to null. The new
// node is filled before the old one is freed, so `values` may point at the field's present
// contents.
void ASS_set_field(ATTRIBUTE_s* attribute, int field, int count, const void* values)
{
    const field_layout l = layout_of(ASS_field_type(attribute, field), "ASS_set_field");
    node* value = nullptr;
    if (count > 0) {
        value = DS_alloc_node(l.node_type, count * l.elements_per_value, DS_permanent, nullptr);
        std::memcpy(values_of(value), values, static_cast<std::size_t>(count) * static_cast<std::size_t>(l.value_bytes));
        DS_set_type_flag(value, true);
    }
    node* old = attribute->fields[field];
    if (old != nullptr) DS_free(old);
    logged(attribute);
    attribute->fields[field] = value;
    node* owner = attribute->owner;
    // Only an attribute on an entity makes a part modified; unattached ones and those kept by a
    // partition have no part to mark.
    if (owner != nullptr && !is_world(owner)) {
        if (node* part = MOD_part_of_entity(owner); part != nullptr) MOD_set_part_modified(part);
    }
}

// Checks slots, value types and ownership without changing or reporting anything. An unattached
// attribute passes once its fields do; an owned one must also be found on its owner's chain.
bool ASS_check_attrib(const ATTRIBUTE_s* attribute)
{
    const ATTRIB_DEF_s* d = attribute->definition;
    if (d == nullptr) return false;
    const int n_fields = ASS_n_fields(d);
    const int n_slots = DS_variable_length(attribute);
    if (n_slots < n_fields) return false;
    // Slots beyond the definition's fields may exist, but must be null, since no field type
    // describes them.
    for (int k = n_fields; k < n_slots; ++k)
        if (attribute->fields[k] != nullptr) return false;
    // Indexed by field type, 1 to 8; entry 0 is a filler that the range test below keeps from
    // being used.
    static constexpr int value_types[9] = {0, INT_VALUES_nt, REAL_VALUES_nt, CHAR_VALUES_nt, POINT_VALUES_nt,
                                           VECTOR_VALUES_nt, DIRECTION_VALUES_nt, AXIS_VALUES_nt, TAG_VALUES_nt};
    for (int k = 0; k < n_fields; ++k) {
        const node* v = attribute->fields[k];
        const int ft = d->fields[k];
        if (v != nullptr && (ft < 1 || ft > 8 || type_of(v) != value_types[ft])) return false;
    }
    node* owner = attribute->owner;
    if (owner == nullptr) return true;
    if (!DS_validate(owner, ATTRIBUTE_OWNER_cl)) return false;
    node** head = ASS_chain_head(owner);
    if (head == nullptr) return false;
    // The owner pointer alone is not enough: an attribute naming an owner whose chain does not
    // lead back to it fails here.
    for (node* n = *head; n != nullptr; n = ASS_chain_next(n))
        if (n == reinterpret_cast<const node*>(attribute)) return true;
    return false;
}
