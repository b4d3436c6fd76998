// The schema: the run-time descriptor of every node type, the default filler
// of every type, and the lookups over them.
//
// The descriptors are constants expanded at compile time from the catalogue
// in ds_schema_table.h. Each field's offset and size and each type's fixed
// part follow from the type letters by the layout rule (`DS_lay_out_fields`)
// with this target's 8-byte pointers, and the compile-time checks below tie
// every offset and size to the C++ record of ds.h.
//
// Invariants:
// - the catalogue holds 137 types with codes in 1 to 183, no code twice, and
//   1102 fields; field names are unique within a type and a variable part is
//   the last field of its type;
// - a null default is only given to fields of doubles (letters f, i, v, b,
//   h), a character default only to letter c, a number only to d, n, l, u;
// - `DS_type_table` and `DS_filler_table` are either all clear (table not
//   built) or hold exactly the catalogue (built). `DS_init_table` moves to
//   built, `DS_free_table` back; nothing else writes them.

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/data/ds_new_node_data.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

namespace {

// ---------------------------------------------------------------------------
// Field descriptors, laid out
// ---------------------------------------------------------------------------

constexpr int DS__pointer_bytes = static_cast<int>(sizeof(void*));

#define DS__NEL_ONE 0
#define DS__NEL_VAR 1
#define DS__NEL_ARR(n) n

#define DS__V_ROW(member, name, letter, count, transmitted, def) \
    DS_field_descriptor{name, #letter, transmitted != 0, 0, false, 0, DS__NEL_##count, 0, 0},
#define DS__P_ROW(member, name, count, transmitted, TARGET) \
    DS_field_descriptor{name, "p", transmitted != 0, 0, true, TARGET##_nt, DS__NEL_##count, 0, 0},
#define DS__C_ROW(member, name, count, transmitted, TARGET) \
    DS_field_descriptor{name, "p", transmitted != 0, 0, true, TARGET, DS__NEL_##count, 0, 0},
#define DS__PLUS_ONE(...) +1

template <std::size_t N>
constexpr std::array<DS_field_descriptor, N> DS__laid_out(std::array<DS_field_descriptor, N> fields)
{
    DS_lay_out_fields(fields, DS__pointer_bytes);
    return fields;
}

template <std::size_t N>
constexpr DS_type_layout DS__layout_of(std::array<DS_field_descriptor, N> fields)
{
    return DS_lay_out_fields(fields, DS__pointer_bytes);
}

#define DS__FIELD_ARRAY(code, NAME, description, transmittable, family)                         \
    constexpr std::array<DS_field_descriptor, 0 DS_FIELDS_##NAME(DS__PLUS_ONE, DS__PLUS_ONE,    \
                                                                 DS__PLUS_ONE)>                 \
        DS__fields_##NAME = DS__laid_out(                                                       \
            std::array<DS_field_descriptor, 0 DS_FIELDS_##NAME(DS__PLUS_ONE, DS__PLUS_ONE,      \
                                                               DS__PLUS_ONE)>{                  \
                {DS_FIELDS_##NAME(DS__V_ROW, DS__P_ROW, DS__C_ROW)}});                          \
    constexpr DS_type_layout DS__layout_##NAME = DS__layout_of(DS__fields_##NAME);            \
    constexpr DS_type_descriptor DS__descriptor_##NAME = {                                     \
        #NAME, description, transmittable != 0, static_cast<int>(DS__fields_##NAME.size()),     \
        DS__layout_##NAME.fixed_size, DS__layout_##NAME.element_size, DS__fields_##NAME.data()};
DS_NODE_TYPES(DS__FIELD_ARRAY)
#undef DS__FIELD_ARRAY

// ---------------------------------------------------------------------------
// Defaults
// ---------------------------------------------------------------------------

enum class DS__default_kind : unsigned char { none, null_doubles, character, number };

struct DS__field_default {
    DS__default_kind kind;
    int value;
};

#define DS__DEFAULT_NO_DEFAULT DS__field_default{DS__default_kind::none, 0}
#define DS__DEFAULT_NULL_DEFAULT DS__field_default{DS__default_kind::null_doubles, 0}
#define DS__DEFAULT_CHAR_DEFAULT(c) DS__field_default{DS__default_kind::character, c}
#define DS__DEFAULT_INT_DEFAULT(n) DS__field_default{DS__default_kind::number, n}
#define DS__V_DEFAULT(member, name, letter, count, transmitted, def) DS__DEFAULT_##def,
#define DS__P_DEFAULT(...) DS__DEFAULT_NO_DEFAULT,

#define DS__DEFAULT_ARRAY(code, NAME, description, transmittable, family)                 \
    constexpr std::array<DS__field_default, DS__fields_##NAME.size()> DS__defaults_##NAME = { \
        {DS_FIELDS_##NAME(DS__V_DEFAULT, DS__P_DEFAULT, DS__P_DEFAULT)}};
DS_NODE_TYPES(DS__DEFAULT_ARRAY)
#undef DS__DEFAULT_ARRAY

template <std::size_t N>
constexpr bool DS__any_default(const std::array<DS__field_default, N>& defaults)
{
    for (const DS__field_default& d : defaults)
        if (d.kind != DS__default_kind::none) return true;
    return false;
}

// Stores one element's default at `at`, by the field's letter.
void DS__store_default(char* at, char letter, int element_size, const DS__field_default& d)
{
    switch (letter) {
    case 'f': case 'i': case 'v': case 'b': case 'h':
        for (int k = 0; k < element_size / 8; ++k)
            std::memcpy(at + 8 * k, &NULL_DOUBLE, sizeof(double));
        return;
    case 'c': case 'u': { const unsigned char byte = static_cast<unsigned char>(d.value); std::memcpy(at, &byte, 1); return; }
    case 'l': { const bool flag = d.value != 0; std::memcpy(at, &flag, 1); return; }
    case 'n': { const std::int16_t value = static_cast<std::int16_t>(d.value); std::memcpy(at, &value, 2); return; }
    case 'd': { const std::int32_t value = d.value; std::memcpy(at, &value, 4); return; }
    default: return;  // letters p, q and t have no defaults
    }
}

// Writes the listed defaults of a type into the data of a node of n
// variable elements: every element of an array or of the variable part
// receives the default.
void DS__store_defaults(char* data, int n_elements, const DS_type_descriptor& type,
                        const DS__field_default* defaults)
{
    for (int f = 0; f < type.n_fields; ++f) {
        if (defaults[f].kind == DS__default_kind::none) continue;
        const DS_field_descriptor& field = type.fields[f];
        const int count = field.n_elements == 1 ? n_elements
                        : field.n_elements > 1 ? field.n_elements : 1;
        const int element_size = field.n_elements > 1 ? field.size / field.n_elements : field.size;
        for (int e = 0; e < count; ++e)
            DS__store_default(data + field.offset + e * element_size, field.type[0], element_size,
                              defaults[f]);
    }
}

// The same for a node, which is logged first when it is a permanent node
// unchanged since the last mark.
void DS__fill_defaults(node* n, int n_elements, const DS_type_descriptor& type,
                       const DS__field_default* defaults)
{
    if (DS_header_kind(*DS_header_of(n)) == 0) DS__log(n);
    DS__store_defaults(reinterpret_cast<char*>(n), n_elements, type, defaults);
}

#define DS__FILLER(code, NAME, description, transmittable, family)                    \
    void DS__fill_##NAME(node* n, int n_elements)                                      \
    {                                                                                  \
        DS__fill_defaults(n, n_elements, DS__descriptor_##NAME, DS__defaults_##NAME.data()); \
    }
DS_NODE_TYPES(DS__FILLER)
#undef DS__FILLER

// ---------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------

struct DS__catalogue_entry {
    int code;
    const DS_type_descriptor* descriptor;
    DS_filler filler;
    const DS__field_default* defaults;
};

#define DS__CATALOGUE_ENTRY(code, NAME, description, transmittable, family)                   \
    DS__catalogue_entry{code, &DS__descriptor_##NAME,                                         \
                        DS__any_default(DS__defaults_##NAME) ? &DS__fill_##NAME : nullptr,    \
                        DS__defaults_##NAME.data()},
constexpr DS__catalogue_entry DS__catalogue[] = {DS_NODE_TYPES(DS__CATALOGUE_ENTRY)};
#undef DS__CATALOGUE_ENTRY

constexpr std::array<const DS__catalogue_entry*, DS_type_table_size> DS__by_code = [] {
    std::array<const DS__catalogue_entry*, DS_type_table_size> by_code{};
    for (const DS__catalogue_entry& entry : DS__catalogue) by_code[entry.code] = &entry;
    return by_code;
}();

// ---------------------------------------------------------------------------
// Compile-time checks of the catalogue and of the records
// ---------------------------------------------------------------------------

constexpr bool DS__same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// A member is named after its field, with "_" appended for a C++ keyword.
constexpr bool DS__member_named_after(const char* member, const char* name)
{
    while (*name != '\0' && *member == *name) ++member, ++name;
    return *name == '\0' && (*member == '\0' || DS__same_text(member, "_"));
}

constexpr bool DS__catalogue_is_sound()
{
    int n_fields = 0;
    int n_transmittable = 0;
    bool seen[DS_type_table_size] = {};
    for (const DS__catalogue_entry& entry : DS__catalogue) {
        if (entry.code < 1 || entry.code >= DS_type_table_size || seen[entry.code]) return false;
        seen[entry.code] = true;
        const DS_type_descriptor& type = *entry.descriptor;
        n_fields += type.n_fields;
        n_transmittable += type.transmittable ? 1 : 0;
        for (int f = 0; f < type.n_fields; ++f) {
            const DS_field_descriptor& field = type.fields[f];
            if (field.n_elements == 1 && f != type.n_fields - 1) return false;
            for (int g = 0; g < f; ++g)
                if (DS__same_text(type.fields[g].name, field.name)) return false;
            const char letter = field.type[0];
            if (DS_layout_of_letter(letter, DS__pointer_bytes).size == 0) return false;
            if ((letter == 'p') != (field.target != 0)) return false;
            switch (entry.defaults[f].kind) {
            case DS__default_kind::none: break;
            case DS__default_kind::null_doubles:
                if (DS_layout_of_letter(letter, 8).alignment != 8 || letter == 'p' || letter == 'q') return false;
                break;
            case DS__default_kind::character:
                if (letter != 'c') return false;
                break;
            case DS__default_kind::number:
                if (letter != 'd' && letter != 'n' && letter != 'l' && letter != 'u') return false;
                break;
            }
        }
    }
    return std::size(DS__catalogue) == 137 && n_fields == 1102 && n_transmittable == 101;
}
static_assert(DS__catalogue_is_sound(), "the node-type catalogue breaks one of its invariants");

// Each member of a record sits at its descriptor's offset, takes its size
// (one element for the variable part) and is named after the field; a type
// without a variable part has its record's size as its fixed part.
constexpr bool DS__member_agrees(const DS_field_descriptor& field, const char* member,
                                 std::size_t offset, std::size_t size)
{
    return DS__member_named_after(member, field.name) && field.offset == static_cast<int>(offset) &&
           field.size == static_cast<int>(size);
}

#define DS__MEMBER_SIZE_ONE(R, m) sizeof(R::m)
#define DS__MEMBER_SIZE_ARR(n) DS__MEMBER_SIZE_ONE
#define DS__MEMBER_SIZE_VAR(R, m) sizeof(R::m[0])
#define DS__CHECK_V(member, name, letter, count, transmitted, def) \
    ok = ok && DS__member_agrees(fields[i++], #member, offsetof(R, member), DS__MEMBER_SIZE_##count(R, member));
#define DS__CHECK_P(member, name, count, transmitted, TARGET) \
    ok = ok && DS__member_agrees(fields[i++], #member, offsetof(R, member), DS__MEMBER_SIZE_##count(R, member));

#define DS__CHECK_RECORD(code, NAME, description, transmittable, family)                        \
    static_assert(                                                                             \
        [] {                                                                                   \
            using R = NAME##_s;                                                                \
            const auto& fields = DS__fields_##NAME;                                            \
            std::size_t i = 0;                                                                 \
            bool ok = true;                                                                    \
            DS_FIELDS_##NAME(DS__CHECK_V, DS__CHECK_P, DS__CHECK_P)                            \
            return ok && i == fields.size() &&                                                 \
                   (DS__layout_##NAME.element_size != 0 ||                                     \
                    sizeof(R) == static_cast<std::size_t>(DS__layout_##NAME.fixed_size));      \
        }(),                                                                                   \
        "the record " #NAME "_s differs from the descriptor of " #NAME);
DS_NODE_TYPES(DS__CHECK_RECORD)
#undef DS__CHECK_RECORD

bool DS__table_built = false;

const char* DS__default_text(const DS__field_default& d, char (&buffer)[16])
{
    switch (d.kind) {
    case DS__default_kind::none: return "-";
    case DS__default_kind::null_doubles: return "null";
    case DS__default_kind::character: std::snprintf(buffer, sizeof buffer, "'%c'", d.value); return buffer;
    case DS__default_kind::number: std::snprintf(buffer, sizeof buffer, "%d", d.value); return buffer;
    }
    return "?";
}

}  // namespace

namespace {

// Builds a type's image; leaves it unbuilt when its variable part is not
// the last field at the end of the fixed part (then the filler runs).
void DS__build_image(const DS__catalogue_entry& entry)
{
    const DS_type_descriptor& type = *entry.descriptor;
    DS__new_node_image& image = DS__images[entry.code];
    image = DS__new_node_image{};
    for (int f = 0; f < type.n_fields; ++f) {
        const DS_field_descriptor& field = type.fields[f];
        if (field.n_elements == 1 && (field.offset != type.fixed_size || field.size != type.element_size)) return;
    }
    const std::size_t fixed = static_cast<std::size_t>(type.fixed_size);
    const std::size_t element = static_cast<std::size_t>(type.element_size);
    std::vector<char> data(fixed + element, 0);
    DS__store_defaults(data.data(), type.element_size > 0 ? 1 : 0, type, entry.defaults);
    image.fixed.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(fixed));
    image.element.assign(data.begin() + static_cast<std::ptrdiff_t>(fixed), data.end());
    for (unsigned char byte : image.element) image.element_uniform &= byte == image.element.front();
    image.built = true;
}

}  // namespace

std::array<DS__new_node_image, DS_type_table_size> DS__images;

const DS_type_descriptor* DS_type_table[DS_type_table_size];
DS_filler DS_filler_table[DS_type_table_size];

void DS__write_new_node_data(node* n, int type, int n_elements)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr) return;
    DS__write_new_node_bytes(n, type, n_elements, static_cast<std::size_t>(d->fixed_size),
                             static_cast<std::size_t>(n_elements) * static_cast<std::size_t>(d->element_size));
}

void DS_init_table()
{
    for (int code = 0; code < DS_type_table_size; ++code) {
        DS_type_table[code] = nullptr;
        DS_filler_table[code] = nullptr;
    }
    for (const DS__catalogue_entry& entry : DS__catalogue) {
        DS_type_table[entry.code] = entry.descriptor;
        DS_filler_table[entry.code] = entry.filler;
        if (entry.filler != nullptr && !DS__images[entry.code].built) DS__build_image(entry);
    }
    DS__table_built = true;
}

void DS_free_table()
{
    DS__table_built = false;
    for (int code = 0; code < DS_type_table_size; ++code) {
        DS_type_table[code] = nullptr;
        DS_filler_table[code] = nullptr;
    }
}

bool DS_table_built()
{
    return DS__table_built;
}

int DS_schema_version()
{
    return 10004;
}

int DS_modeller_version()
{
    return 1001123;
}

int DS_schema_key(char* buffer, int size)
{
    return std::snprintf(buffer, size > 0 ? static_cast<std::size_t>(size) : 0, "SCH_%d_%d",
                         DS_modeller_version(), DS_schema_version());
}

int DS_field_offset(int node_type, const char* name)
{
    if (!DS__table_built) DS_init_table();
    if (node_type < 0 || node_type >= DS_type_table_size) return -1;
    const DS_type_descriptor* type = DS_type_table[node_type];
    if (type == nullptr) return -1;
    for (int f = 0; f < type->n_fields; ++f)
        if (std::strcmp(type->fields[f].name, name) == 0) return type->fields[f].offset;
    return -1;
}

const DS_type_descriptor* DS_type_descriptor_of(int node_type)
{
    if (node_type < 0 || node_type >= DS_type_table_size) return nullptr;
    const DS__catalogue_entry* entry = DS__by_code[node_type];
    return entry != nullptr ? entry->descriptor : nullptr;
}

int DS_type_code_of_name(const char* name)
{
    for (const DS__catalogue_entry& entry : DS__catalogue)
        if (std::strcmp(entry.descriptor->name, name) == 0) return entry.code;
    return 0;
}

const DS_field_descriptor* DS_find_field(int node_type, const char* name)
{
    const DS_type_descriptor* type = DS_type_descriptor_of(node_type);
    if (type == nullptr) return nullptr;
    for (int f = 0; f < type->n_fields; ++f)
        if (std::strcmp(type->fields[f].name, name) == 0) return &type->fields[f];
    return nullptr;
}

bool DS_type_starts_transmitted(int node_type)
{
    switch (node_type) {
    case LIST_nt: case INT_VALUES_nt: case REAL_VALUES_nt: case CHAR_VALUES_nt:
    case POINT_VALUES_nt: case VECTOR_VALUES_nt: case SHORT_VALUES_nt: case BOX_VALUES_nt:
        return false;
    default: {
        const DS_type_descriptor* type = DS_type_descriptor_of(node_type);
        return type != nullptr && type->transmittable;
    }
    }
}

std::string DS_schema_dump()
{
    std::string text;
    char line[256];
    char default_buffer[16];
    for (int code = 0; code < DS_type_table_size; ++code) {
        const DS__catalogue_entry* entry = DS__by_code[code];
        if (entry == nullptr) continue;
        const DS_type_descriptor& type = *entry->descriptor;
        std::snprintf(line, sizeof line, "type %3d %-20s \"%s\" transmittable %d fields %d fixed %d element %d\n",
                      code, type.name, type.description, type.transmittable ? 1 : 0, type.n_fields,
                      type.fixed_size, type.element_size);
        text += line;
        for (int f = 0; f < type.n_fields; ++f) {
            const DS_field_descriptor& field = type.fields[f];
            const char* target = field.target != 0 ? DS_target_name(field.target) : "-";
            std::snprintf(line, sizeof line,
                          "  %3d %-20s %-24s %s transmitted %d pointer %d target %-20s n %4d offset %4d size %5d default %s\n",
                          code, type.name, field.name, field.type, field.transmitted ? 1 : 0,
                          field.is_pointer ? 1 : 0, target != nullptr ? target : "?", field.n_elements,
                          field.offset, field.size, DS__default_text(entry->defaults[f], default_buffer));
            text += line;
        }
    }
    return text;
}
