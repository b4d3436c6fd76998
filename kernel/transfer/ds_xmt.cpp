// The transmit writer: one stream of nodes from a root, in any encoding.
//
// `DS_transmit` opens the output channel of the stream's format, writes the
// preamble, walks the graph from the root with the node store's traversal,
// writing each node's record when the walk first meets it (and the delta
// section after each partition mark), writes the trailer and closes.
// Invariants while a stream is written:
//  - a node's transmit index lives in its header's ephemeral-link word, 0
//    until the node first needs one; its ephemerals are detached first;
//  - indices are handed out from 1 in order of first need and never pass
//    0x1FFFFFF, the highest index a receive accepts;
//  - "PARTITION" and "PMARK" nodes, and every node named from a delta
//    image, take their index from the key table by tag;
//  - the clearing pass (`DS__xmt_clear_node`) sets every index word back
//    to 0; after a failure the caller runs that pass.
// States:
//   idle --DS_transmit opens the channel--> stream open
//   stream open --close--> idle;  stream open --failure, DS__xmt_abort--> idle
// One transmit runs at a time; all state is module-level.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/model/gmf.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_XMT";
// The check in `index_of_node` runs before the increment: with `next_index` one below this value
// the node still gets this index, and the next node that needs one is refused.
constexpr DS_xmt_index highest_index = DS_xmt_index_limit - 1;
// Sizes the stack buffers in `op_image` and `xmt_node`. `DS_user_field_length()` must not exceed
// it, since both copy that many words without a check of their own.
constexpr int max_user_field_words = 16;
// Bound for the logical written after each pointer of a delta image: tag 134217726 gives 1, tag
// 134217727 gives 0.
constexpr int tag_logical_limit = 134217727;

// Settings and progress of the one open stream. `DS_transmit` replaces the whole struct at its
// start, so nothing here carries over from an earlier transmit.
struct transmit_state {
    int format = 0;
    // Widens each record: tags, full hvecs and untransmitted fields are written, the types'
    // transmit flags are ignored, and partition nodes are numbered like other nodes.
    bool snapshot = false;
    bool user_fields = false;
    int version = 0;
    // The key written in the preamble: the current schema's, or that of the old version when one
    // is asked for.
    char key[32] = {};
    // Null while records follow the current schema; otherwise the record layout, the set of
    // written types and the form of tags come from this one.
    const DS_restored_schema* old_schema = nullptr;
    // The last index handed out, not the next: `index_of_node` increments it before use, so 0 here
    // makes the first index 1.
    DS_xmt_index next_index = 0;
    bool convert = false;
    // Tells the handler in `DS_transmit` whether there is a channel to abandon. It is set only
    // once the open has succeeded.
    bool stream_open = false;
    bool delta_open = false;
    int delta_key = 0;
    // The traversal bit of the running walk, which `index_of_node` tests; -1 outside a walk.
    int bit = -1;
};

transmit_state state;
// Kept outside `state` because `DS_transmit` resets that struct and then copies this value in.
int first_next_index = 0;  // see DS__xmt_set_next_index

// What the traversal hands the visiting routine.
struct walk_context {
    DS_xmt_filter filter;
    // May be the caller's table or one made by `DS_transmit`. Writing a partition, a partition
    // mark or a pointer held by one fails when it is null, except in a snapshot.
    DS_key_table* key_table;  // the stream's key table, or null
    // Null when the caller did not ask for a key table back, even if `key_table` is set: indices
    // are then cleared without being recorded.
    DS_key_table* clear_table;  // the table the clearing pass fills, or null
};

DS_node_header& header(const node* n) { return *DS__header_of(n); }

// ---------------------------------------------------------------------------
// Items in the stream's encoding

bool text() { return state.format == DS_xmt_format_text; }
bool applio() { return state.format == DS_xmt_format_applio; }

// Like the other item writers below, this picks the encoding from `state.format`; the last branch
// serves both binary and neutral. Items wider than a byte also pass `state.convert` there, single
// bytes have nothing to convert.
void op_char(char c)
{
    if (text())
        DS__op_char_txt(c);
    else if (applio())
        DS__op_chars_applio(1, &c);
    else
        DS__op_char_bin(c);
}

void op_chars(const char* chars, int n)
{
    // The application channel takes the run in one call, the others one character at a time. A
    // count of 0 writes nothing, so `op_preamble` may pass a null comment with length 0.
    if (applio()) {
        if (n > 0) DS__op_chars_applio(n, chars);
        return;
    }
    for (int i = 0; i < n; ++i) op_char(chars[i]);
}

void op_logical(unsigned char value)
{
    if (text())
        DS__op_logical_txt(value);
    else if (applio())
        DS__op_bytes_applio(1, &value);
    else
        DS__op_logical_bin(value);
}

void op_byte(unsigned char value)
{
    if (text())
        DS__op_byte_txt(value);
    else if (applio())
        DS__op_bytes_applio(1, &value);
    else
        DS__op_byte_bin(value);
}

void op_short(short value)
{
    if (text())
        DS__op_short_txt(value);
    else if (applio())
        DS__op_shorts_applio(1, &value);
    else
        DS__op_short_bin(value, state.convert);
}

void op_int(int value)
{
    if (text())
        DS__op_int_txt(value);
    else if (applio())
        DS__op_ints_applio(1, &value);
    else
        DS__op_int_bin(value, state.convert);
}

void op_index(DS_xmt_index index)
{
    if (text())
        DS__op_index_txt(index);
    else if (applio())
        DS__op_ints_applio(1, &index);
    else
        DS__op_index_bin(index, state.convert);
}

void op_double(double value)
{
    if (text())
        DS__op_double_txt(value);
    else if (applio())
        DS__op_reals_applio(1, &value);
    else
        DS__op_double_bin(value, state.convert);
}

// The application branch passes the address of `x` as an array of three reals, so it relies on the
// components lying next to each other in order. `op_interval` and `op_box` do the same with two
// and six reals.
void op_vector(const vector& value)
{
    if (text())
        DS__op_vector_txt(value);
    else if (applio())
        DS__op_reals_applio(3, &value.x);
    else
        DS__op_vector_bin(value, state.convert);
}

void op_interval(const interval& value)
{
    if (text())
        DS__op_interval_txt(value);
    else if (applio())
        DS__op_reals_applio(2, &value.low);
    else
        DS__op_interval_bin(value, state.convert);
}

void op_box(const box& value)
{
    if (text())
        DS__op_box_txt(value);
    else if (applio())
        DS__op_reals_applio(6, &value.x.low);
    else
        DS__op_box_bin(value, state.convert);
}

// An hvec: its point, and in full form the four surface parameters, the
// tangent and the curve parameter.
void op_hvec(const double* h, bool full)
{
    // The short form is 3 reals and the full form 11: elements 0-2, 3-6, 7-9 and 10. The order is
    // part of the stream format.
    op_vector({h[0], h[1], h[2]});
    if (!full) return;
    for (int i = 3; i < 7; ++i) op_double(h[i]);
    op_vector({h[7], h[8], h[9]});
    op_double(h[10]);
}

// ---------------------------------------------------------------------------
// Indices

DS_xmt_index index_word(const node* n)
{
    // The `ring` word holds either a pointer to ephemerals or an index stored as an integer. The
    // result means something only while the node's ephemeral byte is 0.
    return static_cast<DS_xmt_index>(reinterpret_cast<std::uintptr_t>(header(n).ring));
}

void set_index_word(node* n, DS_xmt_index index)
{
    header(n).ring = reinterpret_cast<DS_node_header*>(static_cast<std::uintptr_t>(index));
}

// Must run before the index word is read or set: with ephemerals attached, their pointer would be
// taken for an index, and storing an index would lose it.
void detach_ephemerals(node* n)
{
    if (DS__eph_byte(header(n)) != 0) DS__release_ephemerals(DS__header_of(n));
}

// Gives a node's index and hands out the next one on first need, whether that is its own record or
// an earlier pointer to it. Later calls return the same number, which is how pointers and records
// match up in the stream.
DS_xmt_index index_of_node(node* n)
{
    detach_ephemerals(n);
    // A node that already carries the walk's bit but has no index gets none now: 0 is returned,
    // and a pointer to it is written as null.
    if (index_word(n) == 0 && !DS_traverse_is_set(n, state.bit)) {
        if (state.next_index >= highest_index)
            ERR_report(module_name, file_label, "index_of_node", ERR_exception, DS_code_internal,
                       "Too many nodes to save");
        set_index_word(n, ++state.next_index);
    }
    return index_word(n);
}

DS_xmt_index key_index(int tag, DS_key_table* key_table)
{
    // `DS_transmit` makes a table only when one is wanted back, so a part with partitions needs
    // either a table from the caller or that request.
    if (key_table == nullptr)
        ERR_report(module_name, file_label, "op_node", ERR_severe, DS_code_internal,
                   "no key table for tag $d", tag);
    return DS__key_index_of_tag(tag, key_table);
}

// The descriptor of a node type in the stream's schema, or null.
const DS_type_descriptor* stream_descriptor(int type)
{
    if (state.old_schema == nullptr) return DS_type_descriptor_of(type);
    // Types added after the old schema lie beyond its slots; they count as absent, so their nodes
    // are not written.
    if (type < 0 || type >= state.old_schema->slot_count) return nullptr;
    return state.old_schema->slots[type];
}

// Whether nodes of a type are written: by the type's flag in the schema the
// records follow, so that a pointer to a type that schema keeps out (or does
// not have) is 0 exactly when no record of its node is written.
bool type_written(int type)
{
    if (state.snapshot) return true;
    const DS_type_descriptor* d = stream_descriptor(type);
    return d != nullptr && d->transmittable;
}

// ---------------------------------------------------------------------------
// Node records

struct record_options {
    // `xmt_node` sets the first three flags together for a snapshot. `op_delta` asks for full
    // hvecs alone and sets `delta_image`, which makes pointer slots be read as tags.
    bool with_tag;
    bool full_hvecs;
    bool all_fields;
    bool delta_image;
    DS_xmt_filter filter;
    DS_key_table* key_table;
};

// Number of elements of a field: 1, the variable count, or the array's.
int elements_of(int n_elements, int variable_count)
{
    // A count of 1 in a descriptor means "variable", not "one": with a variable count of 5,
    // `n_elements` 0 gives 1, 1 gives 5 and 3 gives 3.
    return n_elements == 0 ? 1 : n_elements == 1 ? variable_count : n_elements;
}

// Writes the target's index, or 0 for a null target, a type that is not written, or a target the
// filter keeps out. Asking for the index here may number a node well before the walk reaches it.
void op_pointer(node* owner, int owner_type, const char* slot, const record_options& options)
{
    // In a delta image the eight-byte slot holds the tag of the target instead of an address, so
    // it must not be followed. The index comes from the key table, and a logical follows it that
    // ordinary records do not have.
    if (options.delta_image) {
        std::int64_t stored = 0;
        std::memcpy(&stored, slot, sizeof stored);
        const int tag = static_cast<int>(stored);
        op_index(key_index(tag, options.key_table));
        op_logical(tag < tag_logical_limit ? 1 : 0);
        return;
    }
    node* target = nullptr;
    std::memcpy(&target, slot, sizeof target);
    DS_xmt_index index = 0;
    const auto linked = [&] {
        if (options.filter == nullptr) return true;
        // The filter is asked about the target with the owner as the node it was reached from, as
        // `xmt_node` asks it during the walk. Both must agree, or a pointer would name a node that
        // has no record.
        const int answer = options.filter(target, owner, nullptr);
        return answer != DS_traverse_stop && answer != DS_xmt_unlinked;
    };
    // The order of the tests matters: the type is read only from a non-null target, and the filter
    // sees only targets whose type is written.
    if (target != nullptr && (state.snapshot || type_written(DS_node_type(target))) && linked()) {
        // Pointers held by partitions and partition marks are numbered through the key table by
        // the target's tag, not by first need.
        if (!state.snapshot && (owner_type == PARTITION_nt || owner_type == PMARK_nt))
            index = key_index(DS_tag_of_node(target), options.key_table);
        else
            index = index_of_node(target);
    }
    op_index(index);
}

void op_tag(const char* slot, const record_options& options)
{
    int tag = 0;
    std::memcpy(&tag, slot, sizeof tag);
    // Snapshots and old schemas take the tag itself as an integer. In a current-schema stream the
    // tag becomes an index: from the key table for a delta image, otherwise that of the live node,
    // or 0 when the tag is 0 or names no node.
    if (state.snapshot || state.old_schema != nullptr) {
        op_int(tag);
    } else if (options.delta_image) {
        op_index(key_index(tag, options.key_table));
    } else {
        node* live = tag != 0 ? DS_node_of_tag(tag) : nullptr;
        op_index(live != nullptr ? index_of_node(live) : 0);
    }
}

// A pointer list's entries take the pointer's size in memory but 4 bytes in
// every transmit file, so that no file depends on the writing machine's
// pointers; the receive sets the memory size again from the list type.
constexpr std::int32_t transmitted_pointer_entry_size = 4;

// Recognises the field by its address inside the owner, so an equal value in another field, or a
// default held elsewhere, is not changed.
bool is_pointer_list_entry_size(const char* value, node* owner, int owner_type)
{
    if (owner_type != LIST_nt || owner == nullptr) return false;
    const auto* list = reinterpret_cast<const LIST_s*>(owner);
    return value == reinterpret_cast<const char*>(&list->size_of_entry) && list->list_type == 4;
}

// Writes one element of letter `letter` held at `value`.
void op_element(char letter, const char* value, node* owner, int owner_type, const record_options& options)
{
    // Values are copied out with `memcpy`, so `value` needs no alignment; this matters for images
    // read from a delta as well as for live nodes.
    switch (letter) {
    case 'd': {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        if (is_pointer_list_entry_size(value, owner, owner_type)) v = transmitted_pointer_entry_size;
        op_int(v);
        break;
    }
    case 'n': {
        std::int16_t v;
        std::memcpy(&v, value, 2);
        op_short(v);
        break;
    }
    case 'u': op_byte(static_cast<unsigned char>(*value)); break;
    case 'c': op_char(*value); break;
    case 'l': op_logical(static_cast<unsigned char>(*value)); break;
    case 'f': {
        double v;
        std::memcpy(&v, value, 8);
        op_double(v);
        break;
    }
    case 'v': {
        vector v;
        std::memcpy(&v, value, sizeof v);
        op_vector(v);
        break;
    }
    case 'i': {
        interval v;
        std::memcpy(&v, value, sizeof v);
        op_interval(v);
        break;
    }
    case 'b': {
        box v;
        std::memcpy(&v, value, sizeof v);
        op_box(v);
        break;
    }
    case 'h': {
        double h[11];
        std::memcpy(h, value, sizeof h);
        op_hvec(h, options.full_hvecs);
        break;
    }
    case 'p': op_pointer(owner, owner_type, value, options); break;
    case 't': op_tag(value, options); break;
    // A field of this letter puts nothing in the stream, neither a value nor a default.
    case 'q': break;
    // Raised in the middle of a record; `xmt_node` catches it, clears the node's indices and
    // passes the error on.
    default: {
        const char text[2] = {letter, '\0'};
        ERR_report(module_name, file_label, "op_node", ERR_severe, DS_code_internal, "Unknown format $s in XMT",
                   text);
    }
    }
}

// The variable count written for a node: an "ATTRIB_DEF" drops the NUL
// bytes that end its last field.
int written_variable_count(const char* data, int type, int variable_count, const DS_type_descriptor* d)
{
    // The trimmed count goes into the record ahead of the fields and also bounds the element loop,
    // so both stay in step. Bytes `a b 0 0` with count 4 give 2; a NUL between other bytes is
    // kept, and all NULs give 0.
    if (type != ATTRIB_DEF_nt || d->n_fields == 0) return variable_count;
    // The field is looked up again by name because `data` is laid out by the current schema, while
    // `d` may be an old one with other offsets.
    const DS_field_descriptor* last = DS_find_field(type, d->fields[d->n_fields - 1].name);
    if (last == nullptr || last->n_elements != 1) return variable_count;
    while (variable_count > 0 && data[last->offset + (variable_count - 1) * last->size] == 0) --variable_count;
    return variable_count;
}

// Writes one record: type, variable count if the type has one, tag and mark in a snapshot, index,
// fields in the order of the stream's schema, then user field words. `n` may also be a delta
// image; such calls leave `with_tag` off and set `delta_image`, so no header is read and no slot
// is followed as a pointer.
void op_node(node* n, const int* user_fields, int type, int variable_count, DS_xmt_index index,
             const record_options& options)
{
    const DS_type_descriptor* d = stream_descriptor(type);
    if (d == nullptr) return;
    const char* data = reinterpret_cast<const char*>(n);
    op_short(static_cast<short>(type));
    // Only the last field of a type is looked at for a variable length, so the count stands once
    // per record.
    const bool variable = d->n_fields > 0 && d->fields[d->n_fields - 1].n_elements == 1;
    if (variable) {
        variable_count = written_variable_count(data, type, variable_count, d);
        op_int(variable_count);
    }
    if (options.with_tag) {
        op_int(DS_tag_of_node(n));
        if (state.snapshot) op_char((header(n).eph_traverse_transmit & DS_header_transmit_bit) != 0 ? 'T' : 'N');
    }
    op_index(index);
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        const char letter = field.type[0];
        if (!(field.transmitted || options.all_fields)) continue;
        // Even a snapshot leaves out the untransmitted reals of this type.
        if (options.all_fields && !field.transmitted && type == EXT_PE_DATA_nt && letter == 'f') continue;
        // The value comes from the current field the stream's field stands
        // for; elements the node does not hold take the letter's default.
        const DS_field_descriptor* source =
            state.old_schema == nullptr ? &field : DS__restored_field_link(&field);
        // A field whose letter has changed since the old schema cannot be read as the old one; it
        // is treated as having no source and is written as defaults.
        if (source != nullptr && source->type[0] != letter) source = nullptr;
        // `count` is what the stream's schema expects and `held` what the node has. An old array
        // of 3 whose current field has 2 writes two stored elements and one default; with 3
        // expected and 5 held, the last two are dropped.
        const int count = elements_of(field.n_elements, variable_count);
        const int held = source == nullptr ? 0 : elements_of(source->n_elements, variable_count);
        const int element_size = DS_layout_of_letter(letter, 8).size;
        for (int k = 0; k < count; ++k) {
            if (k < held) {
                op_element(letter, data + source->offset + static_cast<long long>(k) * element_size, n, type,
                           options);
            } else {
                int size = 0;
                const void* value = DS__default_for_datatype(&size, letter == 'q' ? 'p' : letter);
                // Default pointers and tags are written directly as index 0, so `op_pointer` and
                // `op_tag` never interpret a default value as a slot.
                if (letter == 'p' || letter == 't')
                    op_index(0);
                else if (letter != 'q')
                    op_element(letter, static_cast<const char*>(value), n, type, options);
            }
        }
    }
    // Every record ends with the same number of words, the length given in the preamble.
    if (state.user_fields && DS_user_field_length() > 0)
        for (int w = 0; w < DS_user_field_length(); ++w) op_int(user_fields[w]);
}

// ---------------------------------------------------------------------------
// The preamble and the trailer

void op_preamble(const char* comment)
{
    DS__ensure_schema_archived();
    // Indexed by the format number, so a new format needs its character at its own position.
    static constexpr char markers[] = {'?', 'T', 'B', 'P', '?', 'A'};
    op_char(markers[state.format]);
    if (state.format == DS_xmt_format_neutral) {
        op_char('S');
        op_byte(0);
        op_byte(0);
    }
    // A null comment is written as length 0. The width of the length depends on the format: a
    // short for neutral and application streams, an int for text and binary.
    const int comment_length = comment == nullptr ? 0 : static_cast<int>(std::strlen(comment));
    if (state.format == DS_xmt_format_neutral || applio())
        op_short(static_cast<short>(comment_length));
    else
        op_int(comment_length);
    op_chars(comment, comment_length);
    const int key_length = static_cast<int>(std::strlen(state.key));
    op_int(key_length);
    op_chars(state.key, key_length);
    // 0 here states that no record carries user field words.
    op_int(state.user_fields ? DS_user_field_length() : 0);
}

void op_trailer()
{
    // Type `NULLP_nt` with index 0 ends a run of records. It closes the whole stream and also two
    // of the groups in a delta section.
    op_short(NULLP_nt);
    op_index(0);
}

// ---------------------------------------------------------------------------
// The delta section of a partition mark

// Reads `count` bytes of the open delta into a new temporary block.
char* read_delta_block(long long count)
{
    // The bound is tested on the 64-bit count, before the narrowing casts below. The message shows
    // -1 for a count that is too large.
    if (count < 0 || count > DS_max_allocation_bytes)
        ERR_report(module_name, file_label, "op_delta", ERR_exception, DS_code_corrupt,
                   "corrupt delta: $d bytes", static_cast<int>(count < 0 ? count : -1));
    // An empty image still gets a block of one byte, so callers can free the result without a
    // special case.
    auto* block = static_cast<char*>(DS_alloc(static_cast<int>(count > 0 ? count : 1), 2, nullptr));
    if (count > 0) GMF_delta_read(state.delta_key, static_cast<int>(count), block, false);
    return block;
}

// The element count of an image of `size` bytes of `type`; a type without
// a descriptor, or an image too short for its type, is refused.
int checked_image_count(int type, int size)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr || type == NULLP_nt || type == WORKSPACE_nt)
        ERR_report(module_name, file_label, "op_delta", ERR_exception, DS_code_corrupt,
                   "corrupt delta: node type $d", type);
    const int count = DS_element_count_from_size(type, size);
    // Turning the size into a count and back catches an image shorter than the fixed part of its
    // type, which `op_node` would read past.
    if (size < 0 || DS_size_of_node(type, count) > size)
        ERR_report(module_name, file_label, "op_delta", ERR_exception, DS_code_corrupt,
                   "corrupt delta: $d bytes for node type $d", size, type);
    return count;
}

void op_image(char* image, int type, int size, DS_xmt_index index, const record_options& options)
{
    const int count = checked_image_count(type, size);
    // Zeroed first, so a type without a user field still writes the full number of words, all 0.
    int user_fields[max_user_field_words] = {};
    const int words = DS_user_field_length();
    // The user field is the tail of the image: with size 100 and 2 words it starts at byte 92.
    if (words > 0 && DS_type_has_user_field(type))
        std::memcpy(user_fields, image + size - 4 * words, static_cast<std::size_t>(4 * words));
    op_node(reinterpret_cast<node*>(image), user_fields, type, count, index, options);
}

// Negating `INT32_MIN` would overflow, so it gives `INT32_MAX`; -5 gives 5.
int absolute(int v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

// Turns the stored delta of a partition mark into three groups: whole images, then index and type
// pairs, then modified nodes. The delta is read strictly in sequence, so each read below must take
// exactly the bytes stored, even for entries that are not written.
void op_delta(node* pmark_node, DS_xmt_filter filter, DS_key_table* key_table)
{
    auto* pmark = reinterpret_cast<PMARK_s*>(pmark_node);
    // A mark without a delta adds nothing after its record, not even an empty section.
    if (pmark->delta_key == 0) return;
    // The direction decides which nodes come with images: the new ones in a forward delta, the
    // deleted ones in a backward delta. The other count is the length of the group without images.
    const int first = pmark->delta_is_forward ? absolute(pmark->n_new_nodes) : absolute(pmark->n_del_nodes);
    const int second = pmark->delta_is_forward ? absolute(pmark->n_del_nodes) : absolute(pmark->n_new_nodes);
    const int third = pmark->n_copy_mod_nodes;
    const record_options options{false, true, false, true, filter, key_table};
    ERR_handler_scope handler;
    try {
        state.delta_key = pmark->delta_key;
        GMF_delta_open_for_read(state.delta_key, false);
        // Set after the open succeeds, so the handler does not close a delta that was never
        // opened.
        state.delta_open = true;
        for (int i = 0; i < first; ++i) {
            char head[12];
            // The 12-byte head holds the tag at 0, the type at 4, the mark at 6 and the image size
            // at 8; byte 7 is not used.
            GMF_delta_read(state.delta_key, 12, head, false);
            int tag = 0, size = 0;
            std::int16_t type = 0;
            std::memcpy(&tag, head, 4);
            std::memcpy(&type, head + 4, 2);
            const char mark = head[6];
            std::memcpy(&size, head + 8, 4);
            // The image is read even when its mark is not 'T', because the next head follows
            // directly after it.
            char* image = read_delta_block(size);
            const DS_xmt_index index = DS__key_index_of_tag(tag, key_table);
            if (mark == 'T') op_image(image, type, size, index, options);
            DS_free(image);
        }
        op_trailer();
        for (int i = 0; i < second; ++i) {
            char entry[6];
            GMF_delta_read(state.delta_key, 6, entry, false);
            int tag = 0;
            std::int16_t type = 0;
            std::memcpy(&tag, entry, 4);
            std::memcpy(&type, entry + 4, 2);
            // Dropped entries leave no trace in the stream; the group ends at the index 0 written
            // after the loop, not by a count.
            if (type == NULLP_nt) continue;
            op_index(DS__key_index_of_tag(tag, key_table));
            op_short(type);
        }
        op_index(0);
        // The stored count goes out unchanged, including entries of type `NULLP_nt` that get no
        // record; the trailer marks the real end of the group.
        op_int(third);
        if (third > 0) {
            // The three arrays take 4 + 2 + 4 = 10 bytes per node, so this bound keeps their total
            // within the allocation limit.
            if (third > DS_max_allocation_bytes / 10)
                ERR_report(module_name, file_label, "op_delta", ERR_exception, DS_code_corrupt,
                           "corrupt delta: $d modified nodes", third);
            // All tags come first, then all types, then all sizes, then the images; these three
            // reads must keep that order.
            char* tags = read_delta_block(4LL * third);
            char* types = read_delta_block(2LL * third);
            char* sizes = read_delta_block(4LL * third);
            for (int i = 0; i < third; ++i) {
                int tag = 0, size = 0;
                std::int16_t type = 0;
                std::memcpy(&tag, tags + 4LL * i, 4);
                std::memcpy(&type, types + 2LL * i, 2);
                std::memcpy(&size, sizes + 4LL * i, 4);
                char* image = read_delta_block(size);
                if (type != NULLP_nt) op_image(image, type, size, DS__key_index_of_tag(tag, key_table), options);
                DS_free(image);
            }
            DS_free(sizes);
            DS_free(types);
            DS_free(tags);
        }
        op_trailer();
        // Cleared before the close, so that a failure inside it does not make the handler close
        // the delta a second time.
        state.delta_open = false;
        GMF_delta_close(state.delta_key, false);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (state.delta_open) {
            state.delta_open = false;
            // Here the close is told that the read was broken off; the normal end passes false.
            GMF_delta_close(state.delta_key, true);
        }
        ERR_record last;
        ERR_last_error(&last);
        ERR_report(module_name, file_label, "op_delta", ERR_resignal, 0, "resignalling error $d", last.code);
    }
}

// ---------------------------------------------------------------------------
// The walk

// Records a node that holds a transmit index in the key table, detaches
// its ephemerals and clears its index word.
void clear_one(node* n, DS_key_table* key_table)
{
    DS_node_header& h = header(n);
    // With ephemerals attached the word is a pointer and no index is held, so there is nothing to
    // record.
    if (DS__eph_byte(h) == 0) {
        const DS_xmt_index index = index_word(n);
        // Reaching a node twice is harmless: the first call records the index and zeroes the word,
        // the second finds 0 and records nothing.
        if (index != 0 && key_table != nullptr) DS__record_key_index(DS_tag_of_node(n), index, key_table);
        h.ring = nullptr;
    } else {
        DS__release_ephemerals(&h);
    }
}

int xmt_node(node* n, node* from, void* context)
{
    const auto* walk = static_cast<const walk_context*>(context);
    const int type = DS_node_type(n);
    // Uses the same test as `op_pointer`, so a node left out here has also been written as 0
    // wherever it is pointed to.
    if (!type_written(type)) return DS_traverse_stop;
    const int answer = walk->filter != nullptr ? walk->filter(n, from, nullptr) : DS_traverse_follow;
    // An unlinked node gets no record, and the walk is told to skip it; any other answer except
    // "follow" is handed to the traversal as it is.
    if (answer == DS_xmt_unlinked) return DS_traverse_skip;
    if (answer != DS_traverse_follow) return answer;

    // If an earlier pointer already numbered this node, the same index comes back and its record
    // resolves that pointer.
    const DS_xmt_index index = !state.snapshot && (type == PARTITION_nt || type == PMARK_nt)
                                   ? key_index(DS_tag_of_node(n), walk->key_table)
                                   : index_of_node(n);
    int user_fields[max_user_field_words] = {};
    if (state.user_fields && DS_user_field_length() > 0) DS_ask_user_field(n, user_fields);
    const int variable_count = DS_variable_length(n);
    const record_options options{state.snapshot, state.snapshot, state.snapshot, false, walk->filter,
                                 walk->key_table};
    ERR_handler_scope handler;
    try {
        op_node(n, user_fields, type, variable_count, index, options);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        // The broken record may already have numbered this node and some of its targets, so they
        // are cleared here before the error goes on.
        DS__xmt_clear_node(n, from, walk->clear_table);
        ERR_record last;
        ERR_last_error(&last);
        ERR_report(module_name, file_label, "xmt_node", ERR_resignal, 0, "resignalling error $d", last.code);
    }
    // The delta section must directly follow the mark's own record. It runs outside the handler
    // above, since `op_delta` closes its own channel on failure.
    if (type == PMARK_nt) op_delta(n, walk->filter, walk->key_table);
    return DS_traverse_follow;
}

bool close_channel(bool abort)
{
    switch (state.format) {
    case DS_xmt_format_text: return DS__close_xmt_txt(abort);
    case DS_xmt_format_applio: return DS__close_xmt_applio(abort);
    default: return DS__close_xmt_bin(abort);
    }
}

// The `DS_state` of a report code, or -1 for a code the writer passes on.
int state_of_code(int code)
{
    // Decides how a failure leaves `DS_transmit`: a mapped code becomes a state and a false
    // return, while -1 sets state 11 and passes the error to the caller.
    switch (code) {
    case DS_code_internal: return 11;
    case DS_code_applio: return 7;
    case DS_code_bad_name: return 1;
    case DS_code_open_failed: return 4;
    case DS_code_close_failed: return 5;
    case DS_code_exists: return 3;
    case DS_code_sch_write: return 16;
    case DS_code_sch_open: return 17;
    case DS_code_sch_close: return 18;
    case DS_code_disc_full: return 20;
    default: return -1;
    }
}

// The version's schema key, or null for an unknown version (reported).
const char* key_of_version(int version)
{
    // Related versions share a schema, so 90 and 91 give the same key. 101 does not get here,
    // because `DS_transmit` turns it into 0 first.
    switch (version) {
    case 100: return "SCH_1000000_10004";
    case 90:
    case 91: return "SCH_900000_9008";
    case 80: return "SCH_800000_8008";
    case 70:
    case 71: return "SCH_700000_7007";
    default:
        ERR_report(module_name, file_label, "DS_transmit", ERR_exception, 173, "Cannot transmit as version %d",
                   version);
        return nullptr;
    }
}

}  // namespace

bool DS__xmt_abandon()
{
    // The flags are cleared before the closes, so the stream no longer counts as open if one of
    // them fails.
    state.stream_open = false;
    DS__set_transmit_in_progress(false);
    // Both results are stored before they are combined; closing inside the `&&` would leave the
    // channel open when the archive fails to close.
    const bool archive_closed = DS__close_sch_archive(2);
    const bool channel_closed = close_channel(true);
    return archive_closed && channel_closed;
}

void DS__xmt_init()
{
    state.stream_open = false;
    state.delta_open = false;
    DS__set_state(0);
}

// Gives 0 for a node with ephemerals, whose word is a pointer and not an index.
DS_xmt_index DS__xmt_index_word(const node* n) { return DS__eph_byte(header(n)) == 0 ? index_word(n) : 0; }

// Takes effect at the next `DS_transmit` and stays for later ones; a value of 100 makes the first
// index 101.
void DS__xmt_set_next_index(int next_index) { first_next_index = next_index; }

// Clears the node and everything its pointers and tags name. Writing a record can number nodes the
// walk never visits, for instance after a failure, and their index words are reachable only
// through the nodes that point to them.
int DS__xmt_clear_node(node* n, node*, void* key_table_context)
{
    auto* key_table = static_cast<DS_key_table*>(key_table_context);
    clear_one(n, key_table);
    const int type = DS_node_type(n);
    // Uses the current schema even for an old-version stream, because it reads the node as it lies
    // in memory.
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr) return 0;
    const char* data = reinterpret_cast<const char*>(n);
    const int variable_count = DS_variable_length(n);
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        const char letter = field.type[0];
        if (letter != 'p' && letter != 't') continue;
        const int count = elements_of(field.n_elements, variable_count);
        const int element_size = DS_layout_of_letter(letter, 8).size;
        for (int k = 0; k < count; ++k) {
            const char* slot = data + field.offset + static_cast<long long>(k) * element_size;
            node* target = nullptr;
            if (letter == 'p') {
                std::memcpy(&target, slot, sizeof target);
            } else {
                int tag = 0;
                std::memcpy(&tag, slot, sizeof tag);
                // `op_tag` may have numbered the node behind a tag, so tag fields are followed as
                // well; a tag without a live node is skipped.
                target = tag != 0 ? DS_node_of_tag(tag) : nullptr;
            }
            if (target != nullptr) clear_one(target, key_table);
        }
    }
    return 0;
}

// Returns the walk's answer on success. Failures with a known code return false and leave the
// reason in the DS state; others unwind to the caller after the same clean-up.
bool DS_transmit(DS_key_table** key_table_out, node* root, const char* comment, const char* name,
                 int name_length, int xmt_type, int xmt_format, bool transmit_user_fields,
                 DS_xmt_filter filter, DS_key_table* key_table, bool want_key_table, int version)
{
    state = transmit_state{};
    state.format = xmt_format;
    state.snapshot = xmt_type == DS_xmt_type_snapshot;
    state.user_fields = transmit_user_fields;
    state.version = version;
    state.next_index = first_next_index;
    DS_schema_key(state.key, sizeof state.key);
    // Refused before any table is made or channel opened, so `key_table_out` stays untouched on
    // this path.
    if (xmt_format == DS_xmt_format_applio && !DS_applio_registered()) {
        DS__set_state(22);
        return false;
    }
    DS_key_table* made_table = nullptr;
    // A table from the caller takes precedence; a new one is made only when none is given and one
    // is wanted back.
    if (key_table == nullptr && want_key_table) key_table = made_table = DS__make_key_table();
    DS_index_table* index_table = DS__new_index_table();
    // Hands the key table back when it is wanted; frees a table made here
    // otherwise.
    const auto settle_tables = [&](bool abandoned) {
        DS__free_index_table(index_table, abandoned);
        index_table = nullptr;
        // The table is handed back after a failure too, so a caller that asked for one must expect
        // it even when the result is false.
        if (want_key_table) {
            if (key_table_out != nullptr) *key_table_out = key_table;
        } else if (made_table != nullptr) {
            DS__free_key_table(made_table);
        }
    };

    ERR_handler_scope handler;
    try {
        // Version 101 is written as the current schema, just like 0.
        if (version == 101) version = 0;
        // Must come before the preamble, which writes the key, and before the first record, which
        // follows the schema. Version 71, for example, puts "SCH_700000_7007" in the preamble.
        if (version > 0) {
            const char* old_key = key_of_version(version);
            std::snprintf(state.key, sizeof state.key, "%s", old_key);
            state.old_schema = DS__schema_of_key(old_key);
        }
        switch (xmt_format) {
        case DS_xmt_format_text: DS__open_xmt_txt(name, name_length, xmt_type); break;
        case DS_xmt_format_binary:
        case DS_xmt_format_neutral: DS__open_xmt_bin(name, name_length, xmt_type); break;
        case DS_xmt_format_applio: DS__open_xmt_applio(name, name_length); break;
        default:
            ERR_report(module_name, file_label, "DS_transmit", ERR_mild_interface, 0, "xmt_format $d not supported",
                       xmt_format);
            settle_tables(false);
            return false;
        }
        // The machine descriptors are set for neutral streams only; plain binary keeps the
        // machine's own form.
        state.convert = xmt_format == DS_xmt_format_neutral &&
                        DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_neutral);
        // From here on a failure has to abandon the channel; a failed open above leaves nothing to
        // close.
        state.stream_open = true;
        DS__set_transmit_in_progress(true);
        op_preamble(comment);

        walk_context walk{filter, key_table, want_key_table ? key_table : nullptr};
        // Stored in `state` so that `index_of_node` can test the marks of this walk while records
        // are being written.
        state.bit = DS_traverse_start();
        bool result = false;
        {
            ERR_handler_scope walk_handler;
            try {
                result = DS_traverse(root, xmt_node, DS__xmt_clear_node, false, &walk, walk.clear_table, state.bit);
            } catch (const ERR_unwind& failure) {
                if (!walk_handler.catches(failure)) throw;
                // The walk's marks would hide these nodes from the next walk
                // that takes the bit.
                DS__traverse_clear_bit(state.bit);
                DS_traverse_end();
                state.bit = -1;
                // The original code is kept, so the outer handler can still map it to a state.
                ERR_report(module_name, file_label, "DS_transmit", ERR_resignal, failure.record.code, "");
            }
        }
        DS_traverse_end();
        state.bit = -1;
        op_trailer();
        const bool closed = close_channel(false);
        // Cleared before a failed close is reported, since the handler below would otherwise
        // abandon a channel that has already been closed.
        state.stream_open = false;
        DS__set_transmit_in_progress(false);
        if (!closed)
            ERR_report(module_name, file_label, "DS_transmit", ERR_exception,
                       DS_state() == DS_state_disc_full ? DS_code_disc_full : DS_code_close_failed,
                       "error closing file $byte_seq",
                       UTL_byte_seq{reinterpret_cast<const unsigned char*>(name), name_length});
        settle_tables(false);
        return result;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        // Failures before the open, such as an unknown version, skip this step and only settle the
        // tables.
        if (state.stream_open) DS__xmt_abandon();
        ERR_record last;
        ERR_last_error(&last);
        const int mapped = state_of_code(last.code);
        // A failed close, for example, ends as state 5; a code without a mapping is recorded as
        // 11.
        DS__set_state(mapped < 0 ? 11 : mapped);
        // Has to come before the resignal, which leaves the function without returning here.
        settle_tables(true);
        if (mapped < 0) ERR_report(module_name, file_label, "DS_transmit", ERR_resignal, last.code, "");
        return false;
    }
}

// Called when the node store is reset while a transmit may be open: the
// stream is abandoned as after a failure.
bool DS__xmt_abort()
{
    return DS__xmt_abandon();
}
