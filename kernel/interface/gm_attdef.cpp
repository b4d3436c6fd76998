// GM_ATTDEF_ask and GM_ATTDEF_create: the contents of an attribute
// definition as the interface record `GM_ATTDEF_sf`, and a new definition
// made from one.
//
// A definition's class is a fixed setting of its eight action bytes; its
// owners are thirteen legal-owner flags, each standing for one `GM_CLASS_t`
// token; its fields are type bytes, each standing for one field token. The
// tables below hold those three correspondences. A definition made here has
// the interface type id and sits at the head of the session's chain; a
// failing creation leaves neither a definition nor a name node behind.
#include "kernel/interface/gmu.h"

#include "kernel/data/mod_services.h"
#include "kernel/model/ass.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int GM_CLASS_attdef = 6003;
constexpr int name_type_id = 8017;  // "ZEL/RADA_NAME", all action bytes 0
constexpr int first_class = 5801;
constexpr int last_class = 5807;
constexpr int name_scan_limit = 1000;

// The action bytes a0 to a7 of each class, 5801 first.
constexpr unsigned char class_actions[7][8] = {
    {0, 0, 0, 0, 3, 5, 0, 0}, {0, 1, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 3, 5, 0, 0},
    {2, 2, 2, 2, 1, 1, 1, 1}, {0, 0, 0, 0, 3, 6, 0, 0}, {2, 2, 2, 2, 3, 6, 0, 0},
};

// The owner token of each legal-owner slot.
constexpr int slot_tokens[ASS_n_owner_slots] = {5008, 5007, 5006, 5005, 5004, 5003, 5002,
                                                 5001, 6005, 2003, 2002, 2501, 5011};
// The order in which the enquiry lists the slots (region after shell).
constexpr int slot_order[ASS_n_owner_slots] = {0, 1, 2, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11};

// The field-type byte of each field token, 5901 first (points and vectors
// cross: 5904 is byte 5, 5905 byte 4).
constexpr unsigned char field_bytes[8] = {1, 2, 3, 5, 4, 6, 7, 8};

int slot_of_token(int token)
{
    for (int slot = 0; slot < ASS_n_owner_slots; ++slot)
        if (slot_tokens[slot] == token) return slot;
    return -1;
}

bool geometry_token(int token) { return token == 2002 || token == 2003 || token == 2501; }

int token_of_field_byte(unsigned char byte)
{
    for (int k = 0; k < 8; ++k)
        if (field_bytes[k] == byte) return 5901 + k;
    return 0;
}

// The class of a definition's action bytes; 0 when they match none.
int class_of(const ATTRIB_DEF_s* d)
{
    if (d->type_id == name_type_id) return first_class;
    for (int k = 0; k < 7; ++k)
        if (std::memcmp(d->actions, class_actions[k], 8) == 0) return first_class + k;
    return 0;
}

GM_ERROR_code_t raise(GM_ERROR_code_t code, int argno, GM_ERROR_severity_t severity = GM_ERROR_mild)
{
    return GMU_raise_error_fn(code, severity, argno, -1, 0);
}

bool defer(GM_ERROR_code_t code, int argindex = -1)
{
    GMU_defer_error(code, GM_ERROR_mild, 1, argindex, 0);
    return false;
}

// The length of a name scanned up to the limit, and whether a carriage
// return or line feed lies within the scan.
struct name_scan {
    int length = 0;
    bool line_break = false;
};

name_scan scan_name(const char* name)
{
    name_scan s;
    while (s.length < name_scan_limit && name[s.length] != '\0') {
        if (name[s.length] == '\n' || name[s.length] == '\r') s.line_break = true;
        ++s.length;
    }
    return s;
}

bool reserved_name(const char* name) { return std::strncmp(name, "ZEL/TY", 6) == 0; }

// The record's checks while argument checking is on, in the order of the
// interface: name, class, owners, geometry owners, fields.
bool check_record(const GM_ATTDEF_sf* sf)
{
    if (sf == nullptr) {
        GMU_defer_error(GM_ERROR_null_arg_address, GM_ERROR_mild, 1, -1, 0);
        return false;
    }
    // A null name defers nothing: the frame ends the call with a system
    // error.
    if (sf->name == nullptr) return false;
    const name_scan s = scan_name(sf->name);
    if (s.line_break || s.length == 0 || reserved_name(sf->name)) return defer(GM_ERROR_bad_name);
    if (sf->attdef_class < first_class || sf->attdef_class > last_class) return defer(GM_ERROR_bad_request_code);
    if (sf->n_owner_types < 1) return defer(GM_ERROR_not_found);
    if (sf->owner_types == nullptr) return defer(GM_ERROR_invalid_object);
    bool named[ASS_n_owner_slots] = {};
    bool geometry = false;
    for (int i = 0; i < sf->n_owner_types; ++i) {
        const int slot = slot_of_token(sf->owner_types[i]);
        if (slot < 0) return defer(GM_ERROR_wrong_entity_in_array, i);
        if (named[slot]) return defer(GM_ERROR_duplicate_array_item, i);
        named[slot] = true;
        geometry = geometry || geometry_token(sf->owner_types[i]);
    }
    const int c = sf->attdef_class;
    if (geometry && (c == 5802 || c == 5803 || c == 5805)) return defer(GM_ERROR_illegal_owner);
    if (sf->n_field_types > 0 && sf->field_types == nullptr) return defer(GM_ERROR_invalid_object);
    for (int i = 0; i < sf->n_field_types; ++i)
        if (sf->field_types[i] < 5901 || sf->field_types[i] > 5908) return defer(GM_ERROR_bad_request_code, i);
    if (sf->n_field_types < 0) return defer(GM_ERROR_array_too_short);
    return true;
}

// The work of GM_ATTDEF_create; every refusal frees the name node made.
GM_ERROR_code_t create(const GM_ATTDEF_sf* sf, int* attdef)
{
    // With checking off a missing record or name is the caller's error; it
    // names nothing and is refused as an empty name.
    if (sf == nullptr) return raise(GM_ERROR_null_arg_address, 1);
    const char* name = sf->name != nullptr ? sf->name : "";
    const int length = static_cast<int>(std::strlen(name));
    if (length >= 6 && reserved_name(name)) return raise(GM_ERROR_bad_name, 1);
    ATT_DEF_ID_s* id = ASS_make_attdef_id(name, length);
    if (id == nullptr) return raise(GM_ERROR_bad_name, 1);
    const auto refuse = [&](GM_ERROR_code_t code, int argno = 1) {
        MOD__free_node(reinterpret_cast<node*>(id));
        return raise(code, argno);
    };
    if (ASS_find_attdef_by_id(id) != nullptr) return refuse(GM_ERROR_existing_attdef);
    const int c = sf->attdef_class;
    if (c < first_class || c > last_class) return refuse(GM_ERROR_bad_request_code);
    const unsigned char* actions = class_actions[c - first_class];
    if (sf->n_owner_types <= 0) return refuse(GM_ERROR_not_found);
    if (sf->owner_types == nullptr) return refuse(GM_ERROR_invalid_object);
    bool owners[ASS_n_owner_slots] = {};
    for (int i = 0; i < sf->n_owner_types; ++i) {
        const int token = sf->owner_types[i];
        const int slot = slot_of_token(token);
        if (slot < 0) return refuse(GM_ERROR_wrong_entity_in_array);
        if (owners[slot]) return refuse(GM_ERROR_duplicate_array_item);
        if (geometry_token(token) && actions[4] != 3) return refuse(GM_ERROR_illegal_owner);
        owners[slot] = true;
    }
    if (sf->n_field_types < 0) return refuse(GM_ERROR_array_too_short);
    if (sf->n_field_types > 0 && sf->field_types == nullptr) return refuse(GM_ERROR_invalid_object);
    std::vector<unsigned char> fields(static_cast<std::size_t>(sf->n_field_types));
    for (int i = 0; i < sf->n_field_types; ++i) {
        // An application cannot make a tag field.
        const int token = sf->field_types[i];
        if (token < 5901 || token > 5907) return refuse(GM_ERROR_bad_request_code);
        fields[static_cast<std::size_t>(i)] = field_bytes[token - 5901];
    }
    ATTRIB_DEF_s* made = nullptr;
    if (ASS_create_attdef(&made, ASS_interface_type_id, id, actions, owners, sf->n_field_types, fields.data()) != 1 ||
        made == nullptr)
        return refuse(GM_ERROR_system_error, 0);
    *attdef = DS_tag_of_node(made);
    return 0;
}

// The work of GM_ATTDEF_ask.
GM_ERROR_code_t ask(int attdef, GM_ATTDEF_sf* sf)
{
    node* n = DS_node_of_tag(attdef);
    if (n == nullptr) return raise(GM_ERROR_not_an_entity, 1);
    if (DS_node_type(n) != ATTRIB_DEF_nt) return raise(GM_ERROR_wrong_entity, 1);
    const auto* d = reinterpret_cast<const ATTRIB_DEF_s*>(n);
    *sf = GM_ATTDEF_sf{nullptr, 0, 0, nullptr, 0, nullptr};
    const int c = class_of(d);
    if (c == 0) return raise(GM_ERROR_system_error, 1);
    sf->attdef_class = c;
    const int length = d->identifier != nullptr ? DS_variable_length(d->identifier) : 0;
    if (length > 0) {
        auto* name = static_cast<char*>(GMU_memory_alloc(length + 1, true));
        if (name == nullptr) return GMU_raise_deferred_error();
        std::memcpy(name, d->identifier->string, static_cast<std::size_t>(length));
        name[length] = '\0';
        sf->name = name;
    }
    std::vector<int> owners;
    for (const int slot : slot_order)
        if (d->legal_owners[slot]) owners.push_back(slot_tokens[slot]);
    if (!owners.empty()) {
        auto* tokens = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int) * owners.size()), true));
        if (tokens == nullptr) return GMU_raise_deferred_error();
        std::memcpy(tokens, owners.data(), sizeof(int) * owners.size());
        sf->owner_types = tokens;
        sf->n_owner_types = static_cast<int>(owners.size());
    }
    const int n_bytes = DS_variable_length(d);
    int k = 0;
    for (int i = 0; i < n_bytes; ++i)
        if (d->fields[i] != 0) ++k;
    if (k > 0) {
        auto* tokens = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int)) * k, true));
        if (tokens == nullptr) return GMU_raise_deferred_error();
        for (int i = 0; i < k; ++i) {
            tokens[i] = token_of_field_byte(d->fields[i]);
            // A field-type byte of no token is damage the record cannot
            // carry.
            if (tokens[i] == 0) return raise(GM_ERROR_system_error, 1);
        }
        sf->field_types = tokens;
        sf->n_field_types = k;
    }
    return 0;
}

GMU_fn_descriptor ask_descriptor;
GMU_arg_name ask_args[] = {"attdef", "attdef_sf"};
GMU_fn_descriptor create_descriptor;
GMU_arg_name create_args[] = {"attsf", "attdef"};

void journal_record(const GM_ATTDEF_sf* sf)
{
    GMU_journal_record_begin();
    if (sf != nullptr) {
        GMU_journal_string(sf->name);
        GMU_journal_int(sf->attdef_class);
        GMU_journal_int(sf->n_owner_types);
        GMU_journal_array_begin();
        for (int i = 0; sf->owner_types != nullptr && i < sf->n_owner_types; ++i) GMU_journal_int(sf->owner_types[i]);
        GMU_journal_array_end();
        GMU_journal_int(sf->n_field_types);
        GMU_journal_array_begin();
        for (int i = 0; sf->field_types != nullptr && i < sf->n_field_types; ++i) GMU_journal_int(sf->field_types[i]);
        GMU_journal_array_end();
    }
    GMU_journal_record_end();
}

}  // namespace

GM_ERROR_code_t GM_ATTDEF_ask(int attdef, GM_ATTDEF_sf* attdef_sf)
{
    return GMU_call(ask_descriptor, "GM_ATTDEF_ask", 2, ask_args, false,
                    GMU_steps{[&] { GMU_journal_tag(attdef); },
                              [&] { return GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 1, false, -1); },
                              [&] { return ask(attdef, attdef_sf); }, [&] { journal_record(attdef_sf); }});
}

GM_ERROR_code_t GM_ATTDEF_create(const GM_ATTDEF_sf* attsf, int* attdef)
{
    return GMU_call(create_descriptor, "GM_ATTDEF_create", 2, create_args, true,
                    GMU_steps{[&] { journal_record(attsf); }, [&] { return check_record(attsf); },
                              [&] { return create(attsf, attdef); }, [&] { GMU_journal_tag(*attdef); }});
}
