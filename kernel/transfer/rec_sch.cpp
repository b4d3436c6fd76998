// REC_SCH: the schema steps of the earlier modeller's reader: the header,
// the table of transmitted node types, its check against the fixed property
// lists of the eighteen readable types, and the map of node counts.
//
// After `REC__check_schema` every transmitted type has a code 0..18 other
// than LI, and its properties are exactly the fixed list of that code; after
// `REC__read_map` the total node count is the sum of the type counts and no
// larger than the bytes the file has left can hold.
#include "kernel/transfer/rec.h"

#include <cstring>

namespace {

constexpr const char* file_label = "REC_SCH";

// A type's position here is its code, so AS is 0, LI is 11 and VR is 18. `fixed_lists` is indexed
// by the same code, so the two tables must be reordered or extended together.
constexpr const char* type_names[REC_type_count] = {"AS", "AT", "BY", "CS", "CU", "DM", "ED", "FA", "FF", "GP",
                                                    "IN", "LI", "PT", "SF", "SH", "TF", "TK", "TR", "VR"};

// The position is the property code. It is separate from the type code even where a name is in
// both tables: DM is type 5 but property 18. The table must fill all `REC_property_names` slots,
// since a missing name would leave a null pointer for `strcmp` in `REC__property_code`.
constexpr const char* property_names[REC_property_names] = {
    "AK", "AL", "AY", "BA", "BE", "BK", "BV", "BX", "CI", "CL", "CN", "CO", "CS", "CU", "DC", "DD", "DI", "DL", "DM", "DO",
    "DP", "DS", "DT", "DV", "DX", "EQ", "ET", "FE", "FI", "FN", "FS", "FT", "GI", "GP", "HA", "IC", "II", "IN", "IR", "KY",
    "LI", "LP", "LR", "LS", "MB", "NG", "NI", "NM", "OB", "OW", "PI", "PN", "PT", "PX", "RA", "RN", "RV", "SD", "SE", "SF",
    "SI", "SL", "SN", "SP", "SU", "SX", "TF", "TI", "TN", "TR", "TS", "TV", "TX", "TY", "VR", "VT", "ZI", "ZN"};

// One entry of a fixed property list: name, value type, length (0 variable).
struct fixed_property {
    const char* name;
    // Ranges over 1 to 5, the same range `REC__read_schema` accepts from the file.
    int type;
    int length;
};

// Equals the length that `REC__read_schema` stores for a variable property, and `check_prop` tests
// for it as 0.
constexpr int var = 0;

// Order matters in this and the following lists: `check_node` compares entry i with the file's
// property i, so the same properties in another order are refused.
constexpr fixed_property as_list[] = {{"AL", 3, var}, {"IN", 4, var}, {"TX", 5, var}, {"ET", 1, 1}, {"BX", 2, 6},
                                      {"NI", 1, 1},   {"GI", 4, var}, {"SI", 4, var}, {"TI", 4, var}, {"DI", 4, var},
                                      {"DC", 1, 1},   {"RA", 2, 1},   {"RN", 2, 1}};
constexpr fixed_property at_list[] = {{"OW", 3, 1}, {"CL", 1, 1}, {"AY", 1, 1}, {"IR", 2, var}, {"II", 1, var},
                                      {"IC", 3, var}};
constexpr fixed_property by_list[] = {{"AL", 3, var}, {"SE", 3, var}, {"TX", 5, var}, {"FI", 4, var}, {"CI", 4, var},
                                      {"PI", 4, var}, {"GI", 4, var}, {"SI", 4, var}, {"TI", 4, var}, {"DI", 4, var},
                                      {"DC", 1, 1},   {"RA", 2, 1},   {"RN", 2, 1},   {"ZI", 4, var}, {"FN", 1, 1},
                                      {"CN", 1, 1},   {"PN", 1, 1},   {"TN", 1, 1},   {"SN", 1, 1},   {"DL", 3, 1},
                                      {"ZN", 1, 1},   {"NM", 1, 1}};
constexpr fixed_property cs_list[] = {{"OW", 3, 1}, {"CS", 5, var}};
constexpr fixed_property cu_list[] = {{"AL", 3, var}, {"DM", 3, var}, {"AK", 3, var}, {"TR", 3, 1}};
constexpr fixed_property dm_list[] = {{"DO", 3, 1}, {"DD", 2, 6},   {"DS", 1, 1}, {"CO", 2, var}, {"DP", 3, var},
                                      {"DT", 1, 1}, {"DX", 5, var}, {"DV", 1, 2}, {"VT", 2, var}};
constexpr fixed_property ed_list[] = {{"CU", 3, 1}, {"RV", 1, 1}};
constexpr fixed_property fa_list[] = {{"AL", 3, var}, {"DM", 3, var}, {"AK", 3, var}, {"RV", 1, 1}, {"SF", 3, 1},
                                      {"SX", 2, 1},   {"VR", 3, var}, {"HA", 2, var}, {"SL", 3, 1}};
constexpr fixed_property ff_list[] = {{"AL", 3, var}, {"FT", 1, 1}, {"BK", 3, 1}, {"MB", 3, var}};
constexpr fixed_property gp_list[] = {{"AL", 3, var}, {"DM", 3, var}, {"AK", 3, var},
                                      {"BK", 3, 1},   {"CO", 2, var}, {"PX", 3, 1}};
constexpr fixed_property in_list[] = {{"OW", 3, 1}, {"OB", 3, 1}, {"TF", 3, 1}, {"NG", 1, 1}};
constexpr fixed_property pt_list[] = {{"AL", 3, var}, {"DM", 3, var}, {"AK", 3, var}, {"CO", 2, var},
                                      {"DP", 3, var}, {"DT", 1, 1},   {"DX", 5, var}, {"GP", 3, 1}};
constexpr fixed_property sf_list[] = {{"AL", 3, var}, {"SD", 3, var}, {"AK", 3, var}, {"BK", 3, 1},
                                      {"EQ", 2, var}, {"SU", 3, var}, {"TY", 1, 1}};
constexpr fixed_property sh_list[] = {{"FS", 3, var}, {"BK", 3, 1}};
constexpr fixed_property tf_list[] = {{"OW", 3, 1}, {"TV", 2, 13}};
constexpr fixed_property tk_list[] = {{"SP", 3, 1}, {"KY", 3, 1}, {"BA", 1, 1}};
constexpr fixed_property tr_list[] = {{"AL", 3, var}, {"DM", 3, var}, {"AK", 3, var}, {"BK", 3, 1},
                                      {"EQ", 2, var}, {"TS", 3, 2},   {"TY", 1, 1}};
constexpr fixed_property vr_list[] = {{"PT", 3, 1}, {"BE", 3, 1}, {"BV", 3, 1}, {"FE", 3, 1}};

// A view of one of the static lists above, which it does not own. The count travels with the
// pointer because the lists differ in length.
struct fixed_list {
    const fixed_property* entries;
    int count;
};

// Takes the array by reference so that N is deduced from it; adding an entry to a list updates its
// count without a second edit.
template <std::size_t N>
constexpr fixed_list list_of(const fixed_property (&entries)[N])
{
    return {entries, static_cast<int>(N)};
}

// Indexed by type code; LI has none.
constexpr fixed_list fixed_lists[REC_type_count] = {
    list_of(as_list), list_of(at_list), list_of(by_list), list_of(cs_list), list_of(cu_list),
    list_of(dm_list), list_of(ed_list), list_of(fa_list), list_of(ff_list), list_of(gp_list),
    list_of(in_list), {nullptr, 0},     list_of(pt_list), list_of(sf_list), list_of(sh_list),
    list_of(tf_list), list_of(tk_list), list_of(tr_list), list_of(vr_list)};

// Callers depend on this not returning: the code after a failed check goes on to index tables or
// allocate memory with the value just tested.
template <class... Args>
[[noreturn]] void schema_fault(const char* routine, const char* format, const Args&... args)
{
    REC__fail(file_label, routine, ERR_severe, REC_code_corrupt, format, args...);
}

// The smallest encodings, in bytes, of what a count counts (text, binary).
constexpr int entry_text = 6, entry_binary = 16;  // a property entry: a string and two integers
constexpr int int_text = 2, int_binary = 4;

// Compares one property read from the file with the entry at the same position in the fixed list.
// The name goes first, so that the later messages about type and length speak of the right
// property.
void check_prop(const REC_property& p, const fixed_property& expected)
{
    if (std::strcmp(p.name, expected.name) != 0)
        schema_fault("check_prop", "Expected property $s but found $s", expected.name, p.name);
    // Looks up the expected name, not the file's, so it tests `property_names` against the fixed
    // lists. It guarantees that the code `check_node` stores next is below `REC_property_names`.
    if (REC__property_code(expected.name) >= REC_property_names)
        schema_fault("check_prop", "Unknown property ($s)", expected.name);
    if (p.type != expected.type) schema_fault("check_prop", "Property $s has wrong type $d", p.name, p.type);
    // An expected length of 0 demands a variable property. For {"TV", 2, 13} the file must give a
    // fixed length, and the last check then requires exactly 13; for a variable entry there is no
    // length left to compare.
    if (p.variable != (expected.length == 0))
        schema_fault("check_prop", "Property $s has bad variability $l", p.name, p.variable);
    if (expected.length > 0 && p.length != expected.length)
        schema_fault("check_prop", "Property $s has wrong length $d", p.name, p.length);
}

// Resolves the type's name to its code, then checks its properties and gives them their codes. The
// codes are written into the schema itself.
void check_node(REC_node_type& t)
{
    t.code = REC__type_code(t.name);
    // Must come before the table lookup: an unknown name has no slot in `fixed_lists`, and LI's
    // slot holds a null list.
    if (t.code == REC_unknown_type || t.code == REC_LI) schema_fault("check_node", "Unknown node type ($s)", t.name);
    const fixed_list& fixed = fixed_lists[t.code];
    // Equal counts make the loop below safe, as it runs to the fixed count while indexing the
    // file's own array.
    if (t.property_count != fixed.count)
        schema_fault("check_node", "Property $s has $d properties", t.name, t.property_count);
    for (int i = 0; i < fixed.count; ++i) {
        check_prop(t.properties[i], fixed.entries[i]);
        t.properties[i].code = REC__property_code(t.properties[i].name);
    }
}

}  // namespace

int REC__type_code(const char* name)
{
    if (std::strlen(name) != 2) return REC_unknown_type;
    for (int i = 0; i < REC_type_count; ++i)
        if (std::strcmp(name, type_names[i]) == 0) return i;
    return REC_unknown_type;
}

const char* REC__type_name(int code) { return code >= 0 && code < REC_type_count ? type_names[code] : "??"; }

// Returns `REC_property_names`, one past the last valid code, when the name is not found; callers
// must test for it before using the result as an index.
int REC__property_code(const char* name)
{
    if (std::strlen(name) != 2) return REC_property_names;
    for (int i = 0; i < REC_property_names; ++i)
        if (std::strcmp(name, property_names[i]) == 0) return i;
    return REC_property_names;
}

// Consumes the header in file order and leaves the reader at the first type entry, where
// `REC__read_schema` must go on. Most values are only stored here; `REC__check_schema` judges them
// later.
REC_schema* REC__read_schema_header()
{
    // The two forms differ only in this lead-in: two integers in binary, four skipped lines in
    // text. From the style number on, both are read by the same calls.
    if (REC__binary()) {
        const int lead = REC__read_int();
        if (lead != 23) schema_fault("read_schema_header", "Bad header $d", lead);
        REC__read_int();
    } else {
        for (int i = 0; i < 4; ++i) REC__read_line();
    }
    if (REC__read_int() != 1) schema_fault("read_schema_header", "Wrong xmt style");
    auto* schema = static_cast<REC_schema*>(DS_alloc(sizeof(REC_schema), 2, nullptr));
    *schema = REC_schema{};
    schema->type_count = REC__read_int();
    // Later allocations and loops are sized by this count, so zero and negative values stop here.
    if (schema->type_count < 1)
        schema_fault("read_schema_header", "Too few transmitted node types: $d", schema->type_count);
    schema->archived_nodes = REC__read_int();
    schema->archived_properties = REC__read_int();
    schema->name = REC__read_string();
    schema->version = REC__read_int();
    schema->update = REC__read_int();
    schema->nchar = REC__read_int();
    return schema;
}

void REC__read_schema(REC_schema* schema)
{
    // Each type entry holds at least a name, a count and one property entry.
    REC__check_count(schema->type_count, entry_text * 2, entry_binary * 2, "read_schema");
    // The count has been checked against the file before it sizes this allocation, so a corrupt
    // header cannot ask for an arbitrary amount.
    schema->types = static_cast<REC_node_type*>(
        DS_alloc(static_cast<int>(sizeof(REC_node_type)) * schema->type_count, 2, nullptr));
    for (int i = 0; i < schema->type_count; ++i) {
        REC_node_type& t = schema->types[i];
        t = REC_node_type{};
        t.name = REC__read_string();
        t.property_count = REC__read_int();
        if (t.property_count < 1) schema_fault("read_schema", "Node $s has no properties", t.name);
        REC__check_count(t.property_count, entry_text, entry_binary, "read_schema");
        t.properties = static_cast<REC_property*>(
            DS_alloc(static_cast<int>(sizeof(REC_property)) * t.property_count, 2, nullptr));
        for (int k = 0; k < t.property_count; ++k) {
            REC_property& p = t.properties[k];
            p = REC_property{};
            p.name = REC__read_string();
            p.type = REC__read_int();
            if (p.type < 1 || p.type > 5)
                schema_fault("read_schema", "Invalid property type $d for property $s", p.type, p.name);
            const int length = REC__read_int();
            // Zero is refused because 0 is the stored length of a variable property, and it would
            // be neither fixed nor variable.
            if (length == 0) schema_fault("read_schema", "Zero property length for property $s", p.name);
            // The sign carries the variability: 6 becomes fixed with length 6, while -1 becomes
            // variable with length 0, and the size of a negative number is dropped.
            p.variable = length < 0;
            p.length = length < 0 ? 0 : length;
        }
    }
}

// Needs the types filled in by `REC__read_schema`. The `const` covers the schema's own fields but
// not the array it points to, which is how `check_node` can still set the codes.
void REC__check_schema(const REC_schema* schema)
{
    if (schema->archived_nodes != 22 || schema->archived_properties != 125)
        schema_fault("check_schema", "Wrong no. of nodes ($d) or properties ($d)", schema->archived_nodes,
                     schema->archived_properties);
    if (std::strcmp(schema->name, "ZENDSCHMA") != 0)
        schema_fault("check_schema", "Schema name ($s) wrong", schema->name);
    // Reported with its own code, so that a file of another version can be told from a corrupt
    // one.
    if (schema->version != 6 || schema->update != 126)
        REC__fail(file_label, "check_schema", ERR_severe, REC_code_wrong_version, "Schema version ($d.$d) wrong",
                  schema->version, schema->update);
    if (schema->nchar != 16) schema_fault("check_schema", "Schema nchar ($d) wrong", schema->nchar);
    // With duplicates refused here and unknown names and LI refused below, at most 18 types can
    // pass.
    for (int i = 0; i < schema->type_count; ++i)
        for (int j = i + 1; j < schema->type_count; ++j)
            if (std::strcmp(schema->types[i].name, schema->types[j].name) == 0)
                schema_fault("check_schema", "Nodes $d and $d have the same name", i, j);
    for (int i = 0; i < schema->type_count; ++i) check_node(schema->types[i]);
}

// `counts[i]` belongs to `schema->types[i]`, in file order and not by type code. The map keeps the
// schema's pointer, so the schema must outlive it.
REC_map* REC__read_map(REC_schema* schema)
{
    auto* map = static_cast<REC_map*>(DS_alloc(sizeof(REC_map), 2, nullptr));
    *map = REC_map{};
    map->schema = schema;
    map->counts = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * schema->type_count, 2, nullptr));
    // Summed in 64 bits, because a few counts near the `int` limit would overflow an `int` before
    // the checks below could see it.
    long long total = 0;
    for (int i = 0; i < schema->type_count; ++i) {
        const int n = REC__read_int();
        if (n < 1) schema_fault("read_map", "Bad node count: $d", n);
        map->counts[i] = n;
        total += n;
    }
    // Every record holds at least its index and one value.
    REC__check_count(total, 2 * int_text, 2 * int_binary, "read_map");
    // Keeps the byte size of an array of `total` node pointers within an `int`: with 8-byte
    // pointers the limit is 268435455 nodes. The message clamps the total so that it fits its
    // `$d`.
    if (total > INT32_MAX / static_cast<long long>(sizeof(REC_node*)))
        schema_fault("read_map", "Bad node count: $d", static_cast<int>(total > INT32_MAX ? INT32_MAX : total));
    map->total = static_cast<int>(total);
    return map;
}
