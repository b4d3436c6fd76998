// DS_DEBUG: the print escapes that describe kernel data in messages: "t" and
// "tag" (tags), "node" (a node address, the data behind its header),
// "node_name" (a node as a user's message names it: type and tag), "frame"
// (a header address) and "ds_domain" (an allocation domain). The
// "node" and "frame" printers also diagnose a bad address: before reading a
// header they find where the address lies in the allocator's memory and say
// what is wrong when something is.
//
// Invariants:
//  - no header, chunk word or trailer is read before the address is known
//    to lie in a hunk, and every offset derived from a chunk's size is
//    bounded by that hunk; an offset outside counts as corruption;
//  - an ephemeral chain is followed for at most 114 elements, each checked
//    as a frame before it is read.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds.h"

namespace {

// Counts the elements visited after the owner itself. describe_frame tests for the closing link
// once more after its loop, so a ring of exactly 114 elements is accepted and one of 115 is
// reported as corrupt.
constexpr int eph_chain_limit = 114;

// How much a printer says. For a node, full dumps the fields and extras, brief gives permanence,
// type name and address, and minimal drops the permanence word unless corruption was found.
enum class form { full, brief, minimal };

// Looks at the first flag character alone: "-" is brief, "=" is minimal. Null, empty or other
// flags mean full, which lets print_node use the same string to carry the escape for a workspace's
// contents.
form form_of(const char* flags)
{
    if (flags != nullptr && flags[0] == '-') return form::brief;
    if (flags != nullptr && flags[0] == '=') return form::minimal;
    return form::full;
}

// Domain 0, which DS__domain_of_address returns for an address it cannot place, takes the default
// text, so callers may pass its result on without a test.
const char* domain_name(int domain)
{
    switch (domain) {
    case DS_domain_node: return "node_domain";
    case DS_domain_workspace: return "ws_domain";
    case DS_domain_log: return "log_domain";
    default: return "*** bad domain ***";
    }
}

const void* as_address(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

// The header of a chunk that is sound and in use.
const DS_node_header* sound_header(const void* address)
{
    // The order matters: DS__chunk_valid is called only for an address that has passed the
    // plausibility test.
    if (!DS__SA_plausible_address(address) || !DS__chunk_valid(address)) return nullptr;
    return static_cast<const DS_node_header*>(address);
}

// The escape a field of type letter `letter` is printed with, and how many
// of its values one element of the field holds. A routine pointer ("q") is
// printed as a pointer; an "hvec" ("h"), for which no escape exists, as its
// eleven doubles.
const char* field_escape(char letter, int* values_per_element)
{
    *values_per_element = 1;
    switch (letter) {
    case 'q': return "p";
    case 'h': *values_per_element = 11; return "f";
    default: break;
    }
    // The buffer is shared by all calls, so the returned name lasts only until the next call that
    // reaches this point. print_fields copies it into its line before asking for the next field's
    // escape.
    static char name[2];
    name[0] = letter;
    name[1] = '\0';
    return name;
}

// The schema module's dump of a node: a first line with the type's name,
// then one line per field, each printed from the field's address with the
// escape of its type letter: "[count]" for the variable part and for
// arrays, "*" for a single value.
char* print_fields(char* out, const DS_node_header& h)
{
    const node* n = DS__node_of_header(&h);
    const int type = DS__header_type(h);
    // The descriptor is used without a null test, because describe_block has already turned away a
    // type that is out of range or has none.
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    out = UTL_sprintf(out, "$s node $p:\n", d->name, n);
    const char* data = reinterpret_cast<const char*>(n);
    // The variable length is asked for only when the type has a variable part; other types take 0.
    const int variable = d->element_size > 0 ? DS_variable_length(n) : 0;
    for (int i = 0; i < d->n_fields; ++i) {
        const DS_field_descriptor& f = d->fields[i];
        int values_per_element = 1;
        const char* escape = field_escape(f.type[0], &values_per_element);
        char line[96];
        // Two formatting passes are at work. snprintf builds a UTL format holding the field's name
        // and escape, and UTL_sprintf then expands that format from the field's address. An
        // element count of 0 means a single value, but an "h" field cannot take the "*" form
        // because it prints as eleven values.
        if (f.n_elements == 0 && values_per_element == 1) {
            std::snprintf(line, sizeof line, "%31s: $%s*\n", f.name, escape);
        } else {
            // A count of 0 is one element, 1 stands for the variable part, and anything larger is
            // a fixed array. An "h" field in a variable part of length 3 therefore gives "$f[33]",
            // while a single "h" gives "$f[11]".
            const int count = f.n_elements == 0 ? 1 : f.n_elements == 1 ? variable : f.n_elements;
            std::snprintf(line, sizeof line, "%31s: $%s[%d]\n", f.name, escape, count * values_per_element);
        }
        out = UTL_sprintf(out, line, static_cast<const void*>(data + f.offset));
    }
    return out;
}

// Declared ahead of its definition to carry the default for flags, which C++ does not allow the
// definition to repeat. The callers that omit flags ask for the brief form, which does not use
// them.
char* describe_block(char* out, const DS_node_header& h, form f, bool corruption_found, const char* flags = "");

// Adds what the field dump does not show. Each line appears only when its value is set, so a plain
// node gets little beyond its roll-mark state.
char* describe_full_extras(char* out, const DS_node_header& h)
{
    switch (DS_header_kind(h)) {
    case DS_kind_new: out = UTL_sprintf(out, "node allocated since last roll mark\n"); break;
    case DS_kind_old: out = UTL_sprintf(out, "node unchanged since last roll mark\n"); break;
    case DS_kind_mod: out = UTL_sprintf(out, "node modified since last roll mark\n"); break;
    default: break;
    }
    const int bits = DS__traversal_bits(h);
    if (bits != 0) {
        out = UTL_sprintf(out, "traverse mark(s) set bits: ");
        // Prints the highest bit first: the value 5 comes out as 00000101.
        for (int b = 7; b >= 0; --b) out = UTL_sprintf(out, "%s", ((bits >> b) & 1) != 0 ? "1" : "0");
        out = UTL_sprintf(out, "\n");
    }
    if (DS__bb_byte(h) != 0) out = UTL_sprintf(out, "bb flag is set to $d\n", DS__bb_byte(h));
    const node* n = DS__node_of_header(&h);
    // The "-" flag keeps print_tag to the bare number. Without it the printer would look the tag
    // up and describe the node it names, which here would normally be this same node again.
    if (DS_header_kind(h) <= DS_kind_mod && h.node_tag != 0) out = UTL_sprintf(out, "tag is $-tag\n", h.node_tag);
    // The full "tag" form also describes the partition's node, but print_tag asks for that node in
    // brief. The brief form does not come back to these extras, so the nesting ends there.
    if (!DS__is_temporary_kind(DS_header_kind(h)) && h.partition_tag != 0)
        out = UTL_sprintf(out, "partition is $tag\n", h.partition_tag);
    const int length = DS_user_field_length();
    if (length > 0 && DS_node_has_user_field(n)) {
        int words[16] = {};
        DS_ask_user_field(n, words);
        char line[32];
        std::snprintf(line, sizeof line, "user field is $d[%d]\n", length < 16 ? length : 16);
        out = UTL_sprintf(out, line, static_cast<const void*>(words));
    }
    return out;
}

// Describes a sound header's block by its kind byte.
char* describe_block(char* out, const DS_node_header& h, form f, bool corruption_found, const char* flags)
{
    const node* n = DS__node_of_header(&h);
    const int kind = DS_header_kind(h);
    const int type = DS__header_type(h);
    const char* domain = domain_name(DS__domain_of_address(&h));
    // Kinds that are not nodes return from within the switch. What passes it is a permanent or
    // temporary node, or a kind byte outside the known range, which the test below rejects.
    switch (kind) {
    case DS_kind_deleted:
    case DS_kind_dead:
        return UTL_sprintf(out, "<block $p has been deleted: was a permanent $node_type in the $s>", n, type, domain);
    case DS_kind_copy: return UTL_sprintf(out, "<block $p is a logging-node in the $s>", n, domain);
    case DS_kind_mark: return UTL_sprintf(out, "<block $p is a temporary-mark in the $s>", n, domain);
    case DS_kind_workspace: {
        // The chunk's byte count includes the header, so the header's size is taken off to get
        // what the workspace's user sees.
        const long long bytes = DS__chunk_bytes(reinterpret_cast<const char*>(&h)) - DS_header_size;
        out = UTL_sprintf(out, "workspace $p of $d bytes", n, static_cast<int>(bytes));
        if (f == form::full) {
            // The contents by the escape the flags name, by words when they
            // name none.
            const char* escape = flags != nullptr && UTL_printf_arg_size(flags) > 0 ? flags : "d";
            const int size = UTL_printf_arg_size(escape);
            char line[48];
            // The division rounds down: 102 bytes shown by a 4-byte escape give 25 values, and the
            // last 2 bytes are not printed.
            std::snprintf(line, sizeof line, "\n$%s[%d]", escape, static_cast<int>(bytes / size));
            out = UTL_sprintf(out, line, static_cast<const void*>(n));
        }
        return out;
    }
    default: break;
    }
    // Everything below depends on this test, since both the short forms and print_fields read the
    // descriptor's name. It also lets report_corrupt_block pass in the header of a damaged chunk
    // and get a message instead of a lookup with a bad type.
    if (kind > DS_kind_dead || type <= 0 || type >= DS_type_table_size || DS_type_descriptor_of(type) == nullptr) {
        return UTL_sprintf(out, "<block $p has a corrupt frame header: was in the $s>", n, domain);
    }
    const char* permanence = kind == DS_kind_temp_node ? "temporary " : "permanent ";
    if (f != form::full) {
        // With corruption found even the minimal form states the permanence.
        if (f != form::minimal || corruption_found) out = UTL_sprintf(out, "%s", permanence);
        return UTL_sprintf(out, "$s $p", DS_type_descriptor_of(type)->name, n);
    }
    out = UTL_sprintf(out, "%s", permanence);
    out = print_fields(out, h);
    return describe_full_extras(out, h);
}

// Takes the chunk's header address, although its messages name the block that starts
// DS_header_size further on.
char* print_hint(char* out, const char* block)
{
    // The 8-byte trailer follows the chunk's units directly. A chunk of 10 units has its trailer
    // at bytes 80 to 87 from the header, and the next chunk starts at 88.
    const char* trailer = block + 8LL * DS__chunk_units(block);
    return UTL_sprintf(out, "\n\n $s,\n $s $p,\n $s,\n $s $p,$p.\n", " *** to find the cause of the overwriting",
                       " *** break after the final allocation of", block + DS_header_size,
                       " *** then set a debug watch on its trailer", " *** which is at byte-address", trailer,
                       trailer + 7);
}

// Where a header lies against the first bad chunk of its corrupt hunk.
enum class damage { end, start, both, region };

// Judges the damage by where the chunk's size word leads. A size that reaches a boundary puts the
// damage at the end, one that is zero or runs past the hunk puts it at the start, and one that
// fits but reaches no boundary means both. A header other than the walk's first bad chunk cannot
// be judged this way and is reported as lying in the region.
damage damage_of(const char* header, const DS_hunk_walk& walk, DS_hunk* hunk)
{
    if (header != walk.first_bad) return damage::region;
    const char* area_end = DS__HA_area(hunk) + hunk->size;
    const long long units = DS__chunk_units(header);
    // Where the next header should be: the chunk's units plus its 8-byte trailer.
    const char* end = header + 8 * units + 8;
    // Bounds the size before it is used. With 4096 bytes left in the area, a size word of 600
    // units would end at byte 4808, so that address is not passed to the boundary test.
    const bool size_fits = units > 0 && end <= area_end;
    // The block's own size leads to a sound boundary: its trailer was hit.
    if (size_fits && DS__CP_is_boundary(end)) return damage::end;
    // A later chunk's trailer still points back here: its size was hit.
    return size_fits ? damage::both : damage::start;
}

// The "node" printer's report on a corrupt hunk.
char* report_corrupt_block(char* out, const char* header, const DS_hunk_walk& walk, DS_hunk* hunk, int domain)
{
    const void* block = header + DS_header_size;
    switch (damage_of(header, walk, hunk)) {
    case damage::end:
        out = UTL_sprintf(out, "<end of block $p overwritten: hunk $p in $ds_domain>", block, hunk, domain);
        break;
    case damage::start:
        out = UTL_sprintf(out, "<start of block $p overwritten: hunk $p in $ds_domain>", block, hunk, domain);
        break;
    case damage::both:
        out = UTL_sprintf(out, "<block $p overwritten at both ends: hunk $p in $ds_domain>", block, hunk, domain);
        break;
    case damage::region:
        out = UTL_sprintf(out, "<block $p lies in corrupted region of hunk $p of $ds_domain>", block, hunk, domain);
        break;
    }
    // When the hunk is bad from its start, the report ends without describing the first bad chunk.
    if (walk.from_start) return UTL_sprintf(out, "\n corrupt from start of hunk");
    const char* bad = walk.first_bad;
    // A chunk not in use has no block to describe, so it is named as deleted. Otherwise its header
    // is described in brief with corruption flagged. Both ways end with the same debugging hint.
    if (!DS__chunk_in_use(bad)) {
        out = UTL_sprintf(out, "\n deleted block $p is at start of corruption", bad + DS_header_size);
        return print_hint(out, bad);
    }
    out = UTL_sprintf(out, "\n block $p is at start of corruption: details follow ...\n", bad + DS_header_size);
    out = describe_block(out, *reinterpret_cast<const DS_node_header*>(bad), form::brief, true);
    return print_hint(out, bad);
}

// Works from the cheapest test to the most costly: null values, plausibility, a sound header, a
// deleted block, then a walk of the hunk. Only when the walk finds the hunk sound is the address
// itself suspected, as a frame given by mistake or a pointer into the middle of a block.
char* print_node(char* out, const char* flags, const UTL_arg& value)
{
    const auto address = reinterpret_cast<std::uintptr_t>(value.pointer);
    if (address == 0) return UTL_sprintf(out, "<null block pointer>");
    // A null frame pointer converted to a block pointer gives exactly this value, so it is
    // reported as a null frame.
    if (address == static_cast<std::uintptr_t>(DS_header_size)) return UTL_sprintf(out, "<null frame pointer>");
    const void* block = value.pointer;
    const auto* header = static_cast<const char*>(as_address(address - DS_header_size));
    // An address smaller than the header size would have wrapped round in the subtraction above.
    // The size comparison comes first and catches it before the wrapped pointer is tested.
    if (address < static_cast<std::uintptr_t>(DS_header_size) || !DS__SA_plausible_address(header)) {
        return UTL_sprintf(out, "<bad block address $p: lies outside DS-space or misaligned>", block);
    }
    const form f = form_of(flags);
    if (const DS_node_header* h = sound_header(header)) return describe_block(out, *h, f, false, flags);

    const int domain = DS__domain_of_address(header);
    // The header was not sound, yet it stands on a chunk boundary in a known domain, and this is
    // taken as the mark of a freed block.
    if (DS__CP_is_boundary(header) && domain != 0) {
        return UTL_sprintf(out, "<block $p has been deleted from the $s>", block, domain_name(domain));
    }
    if (!DS__HA_check()) return UTL_sprintf(out, "<DS-space badly trampled .'. cannot locate block $p>", block);
    DS_hunk* hunk = DS__HA_hunk_of(header);
    if (hunk == nullptr || domain == 0) return UTL_sprintf(out, "<bad block address $p: not in any DS-hunk>", block);
    const DS_hunk_walk walk = DS__CP_walk_hunk(hunk);
    // A corrupt hunk is reported before any search for the chunk that spans the address, so
    // DS__CP_chunk_at is used on a hunk whose walk was sound.
    if (!walk.sound) return report_corrupt_block(out, header, walk, hunk, domain);

    // Tests the given address itself as a header. If it is one, the caller passed a frame, and the
    // block is described as though its own address had been given.
    if (const DS_node_header* h = sound_header(block)) {
        out = UTL_sprintf(out, "<given address $p is a frame: block is $p ...>\n", block,
                          static_cast<const char*>(block) + DS_header_size);
        return describe_block(out, *h, f, false, flags);
    }
    out = UTL_sprintf(out, "<bad block address $p or has been deleted: hunk $p in $ds_domain ...>\n", block, hunk,
                      domain);
    bool in_prefix = false;
    const char* chunk = DS__CP_chunk_at(hunk, block, &in_prefix);
    if (chunk == nullptr) chunk = DS__CP_chunk_at(hunk, static_cast<const char*>(block) - 48, &in_prefix);
    if (chunk == nullptr) return UTL_sprintf(out, "<unable to find spanning chunk>");
    if (in_prefix) {
        return UTL_sprintf(out, "<address falls in the DS-header/trailer between blocks $p, $p ...>\n",
                           chunk - 8 + DS_header_size, chunk + DS_header_size);
    }
    out = UTL_sprintf(out, "<address lies within block $p ...>\n", chunk + DS_header_size);
    // The spanning chunk may be free. Then no sound header is found and the report ends with the
    // line already written.
    if (const DS_node_header* h = sound_header(chunk)) return describe_block(out, *h, form::brief, false);
    return out;
}

const char* frame_state(int kind)
{
    // Indexed by the kind byte, so the order of the texts must follow the kind codes: 0 is old, 1
    // new, and so on to 8 for dead. A new kind needs its text here and a higher bound in the test
    // below.
    static const char* const states[] = {"<old> frame: ",  "<new> frame: ",   "<mod> frame: ",
                                         "<del> frame: ",  "<copy> frame: ",  "<work> frame: ",
                                         "<tnode> frame: ", "<mark> frame: ", "<dead> frame: "};
    return kind >= 0 && kind <= 8 ? states[kind] : "unknown state of frame: ";
}

char* describe_frame(char* out, const DS_node_header& h, form f)
{
    const int domain = DS__domain_of_address(&h);
    // print_frame accepts any chunk boundary, including that of a free chunk, so the in-use test
    // has to be made here before the header's fields are interpreted.
    if (!DS__chunk_in_use(reinterpret_cast<const char*>(&h))) {
        return UTL_sprintf(out, "<frame $p has been deleted from the $s>", &h, domain_name(domain));
    }
    const int kind = DS_header_kind(h);
    out = UTL_sprintf(out, "Frame $p: $s", &h, frame_state(kind));
    // The chain listing below prints its elements with "$-frame". Stopping here keeps each to one
    // line and prevents an element from listing a chain of its own.
    if (f == form::brief) return out;
    if (kind <= DS_kind_mod || kind == DS_kind_temp_node) out = UTL_sprintf(out, "node-type $node_type: ", DS__header_type(h));
    const int bits = DS__traversal_bits(h);
    if (bits != 0) {
        out = UTL_sprintf(out, "tr-set bits: ");
        for (int b = 7; b >= 0; --b) out = UTL_sprintf(out, "%s", ((bits >> b) & 1) != 0 ? "1" : "0");
    }
    // Takes bits 16 to 22 of the packed word, a value from 0 to 127. Both 0x00050000 and
    // 0x00850000 give 5, because bit 23 is masked off.
    const int flag = static_cast<int>((h.eph_traverse_transmit >> 16) & 0x7Fu);
    if (flag != 0) out = UTL_sprintf(out, "flag = $d: ", flag);
    if (DS__bb_byte(h) != 0) out = UTL_sprintf(out, "bb_flag = $d: ", DS__bb_byte(h));
    if (kind <= DS_kind_mod && h.node_tag != 0) out = UTL_sprintf(out, "tag = $d: ", h.node_tag);
    const int eph = DS__eph_byte(h);
    if (eph != 0) {
        char name[64];
        DS_print_eph_type(name, eph);
        out = UTL_sprintf(out, "%s: ", name);
    }
    const bool may_own = kind <= DS_kind_mod || kind == DS_kind_workspace || kind == DS_kind_temp_node;
    // The chain is followed only from a node or workspace header whose ephemeral byte is 1 and
    // whose ring pointer is set.
    if (!may_own || eph != 1 || h.ring == nullptr) return out;
    out = UTL_sprintf(out, "\n    ephemeral chain is :-\n");
    const DS_node_header* previous = &h;
    const DS_node_header* e = h.ring;
    for (int k = 0; k < eph_chain_limit; ++k) {
        // The ring closes on its owner. An owner whose ring points to itself gets the heading and
        // no elements.
        if (e == &h) return out;
        // The element is checked before its ring pointer is read further down. On failure the
        // message names the frame that held the bad pointer, which is why the previous element is
        // kept.
        if (!DS__SA_plausible_address(e) || !DS__fr_validate(e, 13)) {
            return UTL_sprintf(out, "bad eph pointer $p from $-frame", e, previous);
        }
        out = UTL_sprintf(out, "    ->  $-frame\n", e);
        previous = e;
        e = e->ring;
    }
    // Reached after 114 elements; the last link may still be the one that closes the ring.
    if (e == &h) return out;
    return UTL_sprintf(out, "Ephemeral chain is corrupt\n");
}

char* print_frame(char* out, const char* flags, const UTL_arg& value)
{
    const auto address = reinterpret_cast<std::uintptr_t>(value.pointer);
    const void* frame = value.pointer;
    if (address == 0) return UTL_sprintf(out, "<frame pointer is null>\n");
    // A null block pointer converted to a frame lies DS_header_size below zero, which wraps to the
    // top of the address range.
    if (address == static_cast<std::uintptr_t>(-DS_header_size)) {
        return UTL_sprintf(out, "<block pointer corresponding to frame $p is null>\n", frame);
    }
    if (!DS__SA_plausible_address(frame)) {
        return UTL_sprintf(out, "<frame pointer $p is out of range or misaligned>\n", frame);
    }
    const form f = form_of(flags);
    // Only a boundary is required here, not a valid chunk, so that a deleted frame is recognised
    // as such and not reported as a bad pointer.
    if (DS__CP_is_boundary(frame)) return describe_frame(out, *static_cast<const DS_node_header*>(frame), f);
    const void* below = as_address(address - DS_header_size);
    // The address is no frame, so it is tried as a block pointer with its header just below. The
    // lower address needs its own plausibility test, since the one above covered a different
    // address.
    if (DS__SA_plausible_address(below) && DS__CP_is_boundary(below)) {
        out = UTL_sprintf(out, "<$p is a block pointer: corresponding frame is $p ...>\n", frame, below);
        return describe_frame(out, *static_cast<const DS_node_header*>(below), f);
    }
    out = UTL_sprintf(out, "<bad pointer or corrupt frame $p...>\n", frame);
    if (!DS__HA_check()) return UTL_sprintf(out, "<DS-space badly trampled .'. cannot locate frame>\n");
    DS_hunk* hunk = DS__HA_hunk_of(frame);
    const int domain = DS__domain_of_address(frame);
    if (hunk == nullptr || domain == 0) return UTL_sprintf(out, "<bad frame address: not in any DS-hunk>\n");
    const DS_hunk_walk walk = DS__CP_walk_hunk(hunk);
    // In a sound hunk the pointer itself is at fault. Otherwise damage_of tells which end of the
    // frame was hit, as it does for print_node.
    if (walk.sound) return UTL_sprintf(out, "<bad frame pointer or has been deleted: hunk $p in $ds_domain>\n", hunk, domain);
    switch (damage_of(static_cast<const char*>(frame), walk, hunk)) {
    case damage::end:
        out = UTL_sprintf(out, "<end of frame has been overwritten: hunk $p in $ds_domain>", hunk, domain);
        break;
    case damage::start:
        out = UTL_sprintf(out, "<start of frame has been overwritten: hunk $p in $ds_domain>", hunk, domain);
        break;
    case damage::both:
        out = UTL_sprintf(out, "<frame has been overwritten at both ends: hunk $p in $ds_domain", hunk, domain);
        break;
    case damage::region:
        out = UTL_sprintf(out, "<frame lies in a corrupted region of hunk $p of $ds_domain>", hunk, domain);
        break;
    }
    if (walk.from_start) return UTL_sprintf(out, "\n corrupt from start of hunk");
    return UTL_sprintf(out, "\n ***  first bad frame is $p,                      \n ***  first bad fence is at $p.\n",
                       walk.first_bad, walk.fence);
}

// The plain form of a tag: the number alone, with no lookup of its node whatever the flags.
char* print_t(char* out, const char*, const UTL_arg& value)
{
    const int t = static_cast<int>(value.integer);
    return t == 0 ? UTL_sprintf(out, "#null_tag") : UTL_sprintf(out, "#%d", t);
}

char* print_tag(char* out, const char* flags, const UTL_arg& value)
{
    const int t = static_cast<int>(value.integer);
    if (t == 0) return UTL_sprintf(out, "#null_tag");
    out = UTL_sprintf(out, "#%d", t);
    // The brief and minimal forms stop at the number. describe_full_extras relies on this for the
    // node's own tag.
    if (form_of(flags) != form::full) return out;
    node* n = DS_node_of_tag(t);
    if (n == nullptr) return UTL_sprintf(out, "(dead-or-invalid-tag)");
    // The node is asked for in brief. For tag 34 on a permanent node of type SPHERE the result is
    // "#34(permanent SPHERE", then the address and a closing bracket.
    return UTL_sprintf(out, "($-node)", n);
}

char* print_ds_domain(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "%s", domain_name(static_cast<int>(value.integer)));
}

}  // namespace

// Finds the hunk that holds the address, then looks for that hunk on each domain's list. The
// result is 0 when the address is in no hunk or its hunk is on none of the lists, and the printers
// treat 0 as not locatable.
int DS__domain_of_address(const void* address)
{
    DS_hunk* hunk = DS__HA_hunk_of(address);
    if (hunk == nullptr) return 0;
    // Bounds each list walk, so that a damaged link forming a loop cannot hang the printer. With 5
    // active hunks the limit is 6, and at most 7 list entries are looked at per domain.
    const int limit = DS__HA_active_hunks() + 1;
    for (int domain = DS_domain_node; domain <= DS_domain_log; ++domain) {
        int steps = 0;
        for (DS_hunk* h = DS__HA_first(domain); h != nullptr && steps <= limit; h = h->next, ++steps) {
            if (h == hunk) return domain;
        }
    }
    return 0;
}

// A node named as a user's message names it: its type and, where it has
// one, its tag ("SPHERE #34"), never its address, which differs from run to
// run. Anything but a sound node gets the "node" printer's account.
char* print_node_name(char* out, const char* flags, const UTL_arg& value)
{
    const auto address = reinterpret_cast<std::uintptr_t>(value.pointer);
    // Excludes null and the value a null frame converts to, and keeps the subtraction below from
    // wrapping. Those values go on to print_node, which has its own messages for them.
    if (address > static_cast<std::uintptr_t>(DS_header_size)) {
        const auto* header = static_cast<const char*>(as_address(address - DS_header_size));
        const DS_node_header* h = sound_header(header);
        // A missing header is given the dead kind and type 0, which fail the test below, so the
        // header pointer is not used when it is null.
        const int kind = h != nullptr ? DS_header_kind(*h) : DS_kind_dead;
        const int type = h != nullptr ? DS__header_type(*h) : 0;
        if ((kind <= DS_kind_mod || kind == DS_kind_temp_node) && type > 0 && type < DS_type_table_size &&
            DS_type_descriptor_of(type) != nullptr) {
            out = UTL_sprintf(out, "$s", DS_type_descriptor_of(type)->name);
            // A temporary node is named by its type alone.
            if (kind <= DS_kind_mod && h->node_tag != 0) out = UTL_sprintf(out, " #$d", h->node_tag);
            return out;
        }
    }
    // Without flags the minimal form is asked for, so a workspace or a bad address in a user's
    // message does not bring a full dump. Flags given by the caller are passed on unchanged.
    return print_node(out, *flags != '\0' ? flags : "=", value);
}

// The printers use "$tag", "$node", "$frame" and "$ds_domain" in their own formats, so these
// escapes must be registered together and before any of them is printed. The kind given for each
// must match the member its printer reads: integer for tags and domains, pointer for nodes and
// frames.
void DS__register_print_escapes()
{
    constexpr int pointer_size = static_cast<int>(sizeof(void*));
    UTL_printf_add_escape("t", &print_t, 4, UTL_kind_integer);
    UTL_printf_add_escape("tag", &print_tag, 4, UTL_kind_integer);
    UTL_printf_add_escape("node", &print_node, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("node_name", &print_node_name, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("frame", &print_frame, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("ds_domain", &print_ds_domain, 4, UTL_kind_integer);
}
