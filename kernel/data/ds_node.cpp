// DS_NODE: nodes and their hidden header; allocation, copying, making
// permanent, freeing and validation by type through the schema; the per-node
// user field; the whole-store check and its repair after an error.
//
// Invariants:
// - a node pointer points at the node's first field; its header is the
//   DS_header_size bytes before it, at the start of its allocator chunk;
// - every size computed from a count (variable parts, workspace) is checked
//   before it reaches the allocator: negative is "too small", above
//   0x3FFFFFB8 bytes "too large";
// - a permanent node (kinds 0 to 2) is tagged unless it belongs to the tag
//   table; when no tag can be issued the node is not made;
// - the user field is the last 4 x `DS_user_field_length` bytes of an
//   allocation of a user-field type, zero when the node is made, and not part
//   of the node's data size.
//
// A node's life: DS_alloc_node --> temporary (6) --DS_make_permanent-->
// permanent; permanent: new (1) or old (0) --first write after a mark,
// DS__log--> changed (2); DS_free: temporary data is returned at once,
// permanent nodes go through the change chains (ds_pm.cpp).

#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/data/ds_lock_scope.h"
#include "kernel/data/ds_new_node_data.h"
#include "kernel/data/ds_fast_path.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"

namespace {

int DS__user_field_words = 0;
bool DS__user_field_type[DS_type_table_size];
int DS__state_word = 0;
bool DS__receive_in_progress = false;
bool DS__transmit_in_progress = false;

bool DS__is_node_kind(int kind) { return kind <= DS_kind_mod || kind == DS_kind_temp_node; }

// The descriptor of a node type: the built type table answers without a
// call; before it is built, or for a code without a type, the schema's own
// lookup decides.
const DS_type_descriptor* DS__descriptor(int type)
{
    if (type >= 0 && type < DS_type_table_size && DS_type_table[type] != nullptr) return DS_type_table[type];
    return DS_type_descriptor_of(type);
}

int DS__user_bytes(const DS_node_header& h)
{
    const int kind = DS_header_kind(h);
    if (kind == DS_kind_workspace || kind == DS_kind_mark) return 0;
    return DS_type_has_user_field(DS__header_type(h)) ? 4 * DS__user_field_words : 0;
}

// Bytes of user field a node of `type` carries.
long long DS__user_bytes_of_type(int type)
{
    return DS_type_has_user_field(type) ? 4LL * DS__user_field_words : 0;
}

// The tag watch (a diagnostic): the caller's tags and routines.
const int* DS__watched_tags = nullptr;
int DS__watched_count = 0;
DS_tag_watch_fn DS__watch_alloc = nullptr;
DS_tag_watch_fn DS__watch_free = nullptr;

bool DS__tag_watched(int t)
{
    if (t == 0) return false;
    for (int k = 0; k < DS__watched_count; ++k)
        if (DS__watched_tags[k] == t) return true;
    return false;
}

void DS__report_bad_chunks()
{
    char* bad[128];
    const int n = DS__CP_bad_chunks(bad, 128);
    for (int k = 0; k < n && k < 128; ++k)
        ERR_report("DS", "DS_NODE", "DS_check", ERR_mild_internal, 0, "$node",
                   DS__node_of_header(reinterpret_cast<DS_node_header*>(bad[k])));
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and kinds
// ---------------------------------------------------------------------------

long long DS__data_size(int type, long long n) { return DS__data_size_of(DS__descriptor(type), n); }

int DS_node_permanence(const void* n)
{
    if (n == nullptr) return DS_null_permanence;
    return DS_header_kind(*DS__header_of(n)) <= DS_kind_mod ? DS_permanent : DS_temporary;
}

int DS_node_category(const void* n)
{
    if (n == nullptr) return 1;
    return DS__is_node_kind(DS_header_kind(*DS__header_of(n))) ? 2 : 3;
}

int DS_node_size(const void* n)
{
    const DS_node_header* h = DS__header_of(n);
    const long long bytes = DS__chunk_bytes(reinterpret_cast<const char*>(h));
    return static_cast<int>(bytes - DS_header_size - DS__user_bytes(*h));
}

int DS_variable_length(const void* n)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(DS__header_type(*DS__header_of(n)));
    if (d == nullptr || d->element_size == 0) return 0;
    return (DS_node_size(n) - d->fixed_size) / d->element_size;
}

int DS_max_allocation() { return DS_max_allocation_bytes; }
int DS_stream_buffer_size() { return DS_stream_buffer_bytes; }
int DS_state() { return DS__state_word; }
void DS__set_state(int state) { DS__state_word = state; }
void DS__set_receive_in_progress(bool on) { DS__receive_in_progress = on; }
void DS__set_transmit_in_progress(bool on) { DS__transmit_in_progress = on; }

// ---------------------------------------------------------------------------
// User fields
// ---------------------------------------------------------------------------

void DS_set_user_field_length(int words) { DS__user_field_words = words < 0 ? 0 : words; }
int DS_user_field_length() { return DS__user_field_words; }

void DS_set_user_field_types(const int* types, int count)
{
    std::memset(DS__user_field_type, 0, sizeof DS__user_field_type);
    for (int k = 0; k < count; ++k)
        if (types[k] >= 0 && types[k] < DS_type_table_size) DS__user_field_type[types[k]] = true;
}

int DS_ask_user_field_types(int* types, int capacity)
{
    int n = 0;
    for (int t = 0; t < DS_type_table_size; ++t)
        if (DS__user_field_type[t]) {
            if (n < capacity) types[n] = t;
            ++n;
        }
    return n;
}

bool DS_type_has_user_field(int type)
{
    return type >= 0 && type < DS_type_table_size && DS__user_field_type[type];
}

bool DS_node_has_user_field(const void* n)
{
    return n != nullptr && DS__user_field_words > 0 && DS__user_bytes(*DS__header_of(n)) > 0;
}

void* DS__user_field_of(const void* n)
{
    const DS_node_header* h = DS__header_of(n);
    char* start = reinterpret_cast<char*>(const_cast<DS_node_header*>(h));
    return start + DS__chunk_bytes(start) - 4 * DS__user_field_words;
}

bool DS_ask_user_field(const void* n, int* values)
{
    if (!DS_node_has_user_field(n)) return false;
    std::memcpy(values, DS__user_field_of(n), 4 * static_cast<std::size_t>(DS__user_field_words));
    return true;
}

bool DS_set_user_field(node* n, const int* values)
{
    if (!DS_node_has_user_field(n)) return false;
    DS_log_if_old(n);
    std::memcpy(DS__user_field_of(n), values, 4 * static_cast<std::size_t>(DS__user_field_words));
    return true;
}

bool DS__clear_user_field(node* n)
{
    if (!DS_node_has_user_field(n)) return false;
    DS_log_if_old(n);
    std::memset(DS__user_field_of(n), 0, 4 * static_cast<std::size_t>(DS__user_field_words));
    return true;
}

bool DS__swap_user_fields(tag a, tag b)
{
    node* na = DS_node_of_tag(a);
    node* nb = DS_node_of_tag(b);
    if (!DS_node_has_user_field(na) || !DS_node_has_user_field(nb)) {
        ERR_report("DS", "DS_NODE", "DS__swap_user_fields", ERR_mild_interface, 0,
                   "Called with bad tags $-tag $-tag.  Quitting.", a, b);
        return false;
    }
    DS_log_if_old(na);
    DS_log_if_old(nb);
    const std::size_t bytes = 4 * static_cast<std::size_t>(DS__user_field_words);
    unsigned char buffer[64];
    std::memcpy(buffer, DS__user_field_of(na), bytes);
    std::memcpy(DS__user_field_of(na), DS__user_field_of(nb), bytes);
    std::memcpy(DS__user_field_of(nb), buffer, bytes);
    return true;
}

void DS_set_type_flag(node* n, bool on)
{
    DS_node_header* h = DS__header_of(n);
    if (on) h->eph_traverse_transmit |= DS_header_transmit_bit;
    else h->eph_traverse_transmit &= ~DS_header_transmit_bit;
}

// ---------------------------------------------------------------------------
// Allocation, copy, make permanent, free
// ---------------------------------------------------------------------------

namespace {

// `DS__alloc_node` for the calling thread under the "DS" lock; out of line,
// so that the common case of `DS_alloc_node` builds no frame for the lock.
[[gnu::noinline]] node* DS__alloc_node_locked(int type, int n, int permanence, node* contemporary)
{
    DS__lock_scope lock("DS_alloc_node");
    return DS__alloc_node(type, n, permanence, contemporary, PTH_self());
}

}  // namespace

node* DS_alloc_node(int type, int n, int permanence, node* contemporary)
{
    // The common case goes straight to the temporary memory in one call: a
    // temporary node at the end of the chain while no kernel threads run
    // (no lock to take, thread 0).
    if (permanence != DS_permanent && contemporary == nullptr && !PTH_thread_system_running)
        return DS__tm_new_node(type, n, DS__descriptor(type), DS__user_bytes_of_type(type), 0, nullptr);
    return DS__alloc_node_locked(type, n, permanence, contemporary);
}

node* DS__alloc_node(int type, int n, int permanence, node* contemporary, int thread)
{
    node* result = nullptr;
    if (permanence == DS_permanent) {
        // With no tag left the report unwinds; while actions are held it is
        // deferred and returns, and the node is made all the same, without
        // a tag, so that the held section that asked for it never writes
        // through a null node before the deferred failure ends its call.
        const bool tag_it = DS__tag_space_left(type);
        if (DS_partition_rollback_mode()) {
            result = DS__alloc_permanent_node(type, n, nullptr, tag_it, thread);
            if (result == nullptr) return nullptr;
        } else {
            result = DS__pm_alloc(type, n, nullptr, thread);
            if (result == nullptr) return nullptr;
            try {
                if (tag_it) DS__alloc_tag(result, thread);
            } catch (...) {
                DS__pm_free(DS__header_of(result), thread);
                throw;
            }
        }
    } else {
        DS_node_header* place = nullptr;
        if (contemporary != nullptr) {
            place = DS__header_of(contemporary);
            const int kind = DS_header_kind(*place);
            if (!DS__fr_validate(place, 13) || kind < DS_kind_workspace || kind > DS_kind_mark)
                ERR_report("DS", "DS_NODE", "DS__alloc_node", ERR_severe, 0,
                           "<contemporary> is not null or a valid temp-mark/temp-block: $node",
                           contemporary);
        }
        return DS__tm_new_node(type, n, DS__descriptor(type), DS__user_bytes_of_type(type), thread, place);
    }
    DS__write_new_node_data(result, type, n);
    if (DS__watched_count > 0 && DS__watch_alloc != nullptr) {
        const int t = DS__header_of(result)->node_tag;
        if (DS__tag_watched(t)) DS__watch_alloc(t);
    }
    return result;
}

void DS_set_tag_watch(const int* tags, int count, DS_tag_watch_fn on_alloc, DS_tag_watch_fn on_free)
{
    const bool on = tags != nullptr && count > 0;
    DS__watched_tags = on ? tags : nullptr;
    DS__watched_count = on ? count : 0;
    DS__watch_alloc = on ? on_alloc : nullptr;
    DS__watch_free = on ? on_free : nullptr;
}

node* DS_copy_node(node* n, int permanence)
{
    DS_node_header* h = DS__header_of(n);
    const int size = DS_node_size(n);
    if (DS_header_kind(*h) == DS_kind_workspace) {
        void* copy = DS_alloc(size, 2, nullptr);
        if (copy != nullptr) std::memcpy(copy, n, static_cast<std::size_t>(size));
        return static_cast<node*>(copy);
    }
    node* copy = DS_alloc_node(DS__header_type(*h), DS_variable_length(n), permanence, nullptr);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, n, static_cast<std::size_t>(size));
    if (DS_header_kind(*h) <= DS_kind_mod)
        DS_set_type_flag(copy, (h->eph_traverse_transmit & DS_header_transmit_bit) != 0);
    return copy;
}

void DS_make_permanent(node* n)
{
    DS_node_header* h = DS__header_of(n);
    if (n == nullptr || !DS__fr_validate(h, 5))
        ERR_report("DS", "DS_NODE", "DS_make_permanent", ERR_severe, 0, "bad <tnode>: $node", n);
    const int type = DS__header_type(*h);
    if (!DS__tag_space_left(type)) return;
    const int elements = DS_variable_length(n);
    const int traversal = DS__traversal_bits(*h);
    const int thread = PTH_self();
    {
        DS__lock_scope lock("DS_make_permanent");
        ERR_hold_scope hold;
        DS__tm_unlink(h);
        if (DS_partition_rollback_mode()) DS__alloc_permanent_node(type, elements, h, true, thread);
        else DS__pm_alloc(type, elements, h, thread);
        if (traversal != 0) {
            DS__set_traversal_bits(*h, traversal);
            DS__traverse_count_carried(traversal);
        }
    }
    if (!DS_partition_rollback_mode()) DS__alloc_tag(n, thread);
}

namespace {

// The two helpers below stay out of line: inlined, their locks would make
// every call of `DS_free` build their frame.

// Detaches every ephemeral of an owner that is being freed; they stay
// allocated.
[[gnu::noinline]] void DS__detach_ephemerals_of(DS_node_header* h)
{
    DS__lock_scope lock("DS_free");
    DS__release_ephemerals(h);
}

// Frees a permanent node through the rollback bookkeeping.
[[gnu::noinline]] void DS__free_permanent(DS_node_header* h, int thread)
{
    DS__lock_scope lock("DS_free");
    if (DS_partition_rollback_mode()) {
        DS__free_permanent_node(h, thread);
    } else {
        if (h->node_tag != 0) DS__free_tag(h->node_tag, thread);
        DS__pm_free(h, thread);
    }
}

}  // namespace

bool DS_free_fill = false;

void DS__fill_freed(DS_node_header* h)
{
    const long long bytes = DS__allocation_bytes(reinterpret_cast<const char*>(h)) - DS_header_size;
    if (bytes <= 0) return;
    auto* data = reinterpret_cast<unsigned char*>(h + 1);
    const std::uint32_t word = DS_free_fill_word;
    const long long words = bytes / 4;
    for (long long i = 0; i < words; ++i) std::memcpy(data + 4 * i, &word, 4);
    std::memcpy(data + 4 * words, &word, static_cast<std::size_t>(bytes - 4 * words));
}

// The checks stay in this frame and each kind of block is freed by a call
// of its own, so that freeing temporary data costs one call.
void DS_free(void* block)
{
    if (block == nullptr) {
        ERR_report("DS", "DS_NODE", "DS_free", ERR_mild_interface, 0, "freeing null block");
        return;
    }
    const int thread = PTH_self();
    DS_node_header* h = DS__header_of(block);
    if (DS__watched_count > 0 && DS__watch_free != nullptr && DS_header_kind(*h) <= DS_kind_mod &&
        DS__tag_watched(h->node_tag))
        DS__watch_free(h->node_tag);
    if (DS__eph_byte(*h) == 1) DS__detach_ephemerals_of(h);
    const long long bytes = DS__allocation_bytes(reinterpret_cast<char*>(h)) - DS_header_size;
    if (bytes < 0 || bytes > DS_max_allocation_bytes) {
        ERR_report("DS", "DS_NODE", "DS_free", ERR_mild_interface, 0, "bad <block> $node", block);
        return;
    }
    const int kind = DS_header_kind(*h);
    if (kind == DS_kind_workspace || kind == DS_kind_temp_node) return DS__tm_free(h, thread);
    if (kind <= DS_kind_mod) return DS__free_permanent(h, thread);
    ERR_report("DS", "DS_NODE", "DS_free", ERR_exception, DS_code_invalid, "Invalid $=node", block);
}

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

bool DS_validate(const void* address, int expected)
{
    if (address == nullptr) return false;
    const DS_node_header* h = DS__header_of(address);
    if (DS__fr_validate(h, 12)) {
        const int kind = DS_header_kind(*h);
        if (expected == WORKSPACE_nt) return kind == DS_kind_workspace;
        if (expected == ANY_BLOCK_cl) return true;
        if (expected == ANY_NODE_cl) return DS__is_node_kind(kind);
        const int type = DS_node_type(address);
        return type == expected || DS_type_in_class(type, expected);
    }
    const char* chunk = reinterpret_cast<const char*>(h);
    DS_hunk* hunk = DS__HA_hunk_of(chunk);
    if (hunk != nullptr && (chunk - DS__HA_area(hunk)) % 8 == 0 && chunk >= DS__HA_area(hunk) + 8) {
        const int units = DS__chunk_units(chunk);
        const char* end = chunk + 8LL * units + 8;
        if (units > 0 && end <= DS__HA_area(hunk) + hunk->size &&
            (*reinterpret_cast<const std::uint32_t*>(end - 8) & 0x7FFFFFFFu) ==
                static_cast<std::uint32_t>(units)) {
            ERR_report("DS", "DS_NODE", "DS_validate", ERR_mild_interface, 0, "invalid block: $node", address);
            return false;
        }
    }
    ERR_report("DS", "DS_NODE", "DS_validate", ERR_exception, DS_code_invalid, "invalid address: $p", address);
    return false;
}

bool DS_node_is_live(const void* address)
{
    if (address == nullptr) return false;
    const DS_node_header* h = DS__header_of(address);
    if (!DS__SA_plausible_address(h)) return false;
    return DS__fr_validate(h, 12) && DS__is_node_kind(DS_header_kind(*h));
}

// ---------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------

node* DS__find_node_of_type(int type)
{
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        if (DS__is_node_kind(DS_header_kind(*h)) && DS__header_type(*h) == type) return DS__node_of_header(h);
    }
    return nullptr;
}

void* DS_next_node(void* n)
{
    char* c = n == nullptr ? nullptr : reinterpret_cast<char*>(DS__header_of(n));
    for (c = DS__SA_next_chunk(c, DS_domain_node, DS_domain_workspace, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, DS_domain_workspace, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_workspace || (DS__is_node_kind(kind) && DS__header_type(*h) >= 10))
            return DS__node_of_header(h);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Check and repair
// ---------------------------------------------------------------------------

bool DS_check(int level)
{
    if (!DS__SA_check()) {
        DS__report_bad_chunks();
        return false;
    }
    if (level < 2) return true;
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        if (!(kind <= DS_kind_deleted || kind == DS_kind_temp_node || kind == DS_kind_dead)) {
            ERR_report("DS", "DS_NODE", "DS_check", ERR_mild_internal, 0, "bad block in node_domain: $node",
                       DS__node_of_header(h));
            return false;
        }
        if (kind <= DS_kind_mod && !DS__validate_eph_chain(h, false)) {
            ERR_report("DS", "DS_NODE", "DS_check", ERR_mild_internal, 0, "$=node has corrupt eph chain",
                       DS__node_of_header(h));
            return false;
        }
    }
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_workspace, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_workspace, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        if (kind != DS_kind_workspace && kind != DS_kind_mark) {
            ERR_report("DS", "DS_NODE", "DS_check", ERR_mild_internal, 0, "bad <frame> $frame in ws_domain", h);
            return false;
        }
    }
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_log, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_log, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        if (kind != DS_kind_copy && kind != DS_kind_dead) {
            ERR_report("DS", "DS_NODE", "DS_check", ERR_mild_internal, 0, "bad <frame> $frame in log_domain", h);
            return false;
        }
    }
    if (!DS_partition_rollback_mode() && !DS__pm_check()) return false;
    if (!DS__tm_check()) return false;
    return DS__roll_check();
}

bool DS_check_all(bool reset)
{
    bool result = true;
    if (DS__receive_in_progress) {
        DS__receive_in_progress = false;
        if (!DS__rcv_abort()) result = false;
    }
    if (DS__transmit_in_progress) {
        DS__transmit_in_progress = false;
        if (!DS__xmt_abort()) result = false;
    }
    // A traversal copy cut short leaves copied nodes' ring links pointing at
    // their copies' headers (and the copies' at the sources' rings): no ring
    // can be trusted, so every ring goes, as with reset. A walk with
    // substitution keeps its state off the headers, cleared by its own exit.
    const bool rings_go = reset || DS__traverse_copy_running();
    if (reset) {
        DS__tm_reset_chains();
        DS__SA_release_domain(DS_domain_workspace);
    }
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, DS_domain_workspace, 0); c != nullptr;) {
        char* next = DS__SA_next_chunk(c, DS_domain_node, DS_domain_workspace, 0);
        auto* h = reinterpret_cast<DS_node_header*>(c);
        h->eph_traverse_transmit &= ~0x007FFF00u;
        if (rings_go) {
            DS__set_eph_byte(*h, 0);
            if (DS_header_kind(*h) != DS_kind_copy) h->ring = nullptr;
        }
        if (reset && DS_header_kind(*h) == DS_kind_temp_node) DS__SA_free_chunk(c, PTH_self());
        c = next;
    }
    // Every mark is cleared above, so no traversal holds a bit any more:
    // every slot and per-thread stack is free and no copy runs.
    DS__traverse_reset();
    return result;
}

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

void DS_statistics(DS_statistics_t* out)
{
    *out = DS_statistics_t{};
    for (char* c = DS__SA_next_chunk(nullptr, 1, 2, 3); c != nullptr; c = DS__SA_next_chunk(c, 1, 2, 3)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        const long long bytes = DS__chunk_bytes(c);
        if (kind <= DS_kind_mod) {
            const int type = DS__header_type(*h);
            const bool store = type >= LEAF_TAG_TABLE_nt && type <= ROOT_TAG_TABLE_nt;
            if (store) {
                ++out->system_blocks;
                out->system_bytes += bytes;
            } else {
                ++out->permanent_blocks;
                out->permanent_bytes += bytes;
            }
            if (DS__bb_byte(*h) != 0) ++out->bb_flags;
            for (int bit = 0; bit < 8; ++bit)
                if (DS__traversal_bits(*h) & (1 << bit)) ++out->traversal_marks[bit];
        } else if (kind == DS_kind_workspace || kind == DS_kind_temp_node) {
            ++out->temporary_blocks;
            out->temporary_bytes += bytes;
            if (DS__eph_byte(*h) >= 2) ++out->ephemeral_blocks;
        } else {
            ++out->system_blocks;
            out->system_bytes += bytes;
        }
    }
    long long used = 0, count = 0, free_chunks = 0, free_bytes = 0, total = 0;
    DS__SA_memory_usage(&used, &count, &free_chunks, &free_bytes, &total);
    out->free_bytes = free_bytes;
    out->total_bytes = total;
    DS__tag_statistics(&out->highest_low_tag, &out->live_tags, &out->empty_slots);
}

void DS_print_statistics()
{
    DS_statistics_t s;
    DS_statistics(&s);
    UTL_printf("\nStatistics from the DS-system:\n");
    UTL_printf("$d blocks are in use, of which:\n",
               s.permanent_blocks + s.temporary_blocks + s.system_blocks);
    UTL_printf("    $d are permanent user-blocks,\n", s.permanent_blocks);
    UTL_printf("    $d are temporary user-blocks, of which $d are ephemeral,\n", s.temporary_blocks,
               s.ephemeral_blocks);
    UTL_printf("    $d are being used within the DS-system.\n", s.system_blocks);
    UTL_printf("$d bytes of virtual memory are being used, of which:\n", static_cast<int>(s.total_bytes));
    UTL_printf("    $d are permanent user-data,\n", static_cast<int>(s.permanent_bytes));
    UTL_printf("    $d are temporary user-data,\n", static_cast<int>(s.temporary_bytes));
    UTL_printf("    $d are free,\n", static_cast<int>(s.free_bytes));
    UTL_printf("Max (low) tag allocated has been $d\n$d tags (low or high) are alive\nThere are $d empty "
               "slots in the tag table\n",
               s.highest_low_tag, s.live_tags, s.empty_slots);
    UTL_printf("$d bb-flags are non-zero.\n", s.bb_flags);
    for (int level = 0; level < 8; ++level)
        if (s.traversal_marks[level] > 0)
            UTL_printf("$d traverse-marks in level $d are set.\n", s.traversal_marks[level], level);
}

namespace {

// The usage counters of each node type while a task runs on the workers:
// permanent, temporary and swapped nodes.
struct type_usage {
    int permanent = 0;
    int temporary = 0;
    int swapped = 0;
};
type_usage type_uses[DS_type_table_size];

void reset_type_uses()
{
    if (!PTH_statistics) return;
    for (type_usage& u : type_uses) u = type_usage{};
}

void print_type_uses()
{
    if (!PTH_statistics) return;
    for (int t = 0; t < DS_type_table_size; ++t) {
        const DS_type_descriptor* d = DS_type_descriptor_of(t);
        if (d == nullptr) continue;
        const type_usage& u = type_uses[t];
        UTL_printf("DS-US-STATS node %3d perm %5d temp %5d swap %5d %s\n", t, u.permanent, u.temporary, u.swapped,
                   d->name);
    }
}

}  // namespace

int DS__US_init(int action)
{
    if (action != 1) return 3;
    PTH_register_prestartroutine(reset_type_uses);
    PTH_register_finalroutine(print_type_uses);
    return 1;
}

void DS_nt_statistics_d(int node_type, DS_nt_statistics_t* out)
{
    *out = DS_nt_statistics_t{};
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        const int kind = DS_header_kind(*h);
        if (!DS__is_node_kind(kind) || DS__header_type(*h) != node_type) continue;
        if (kind <= DS_kind_mod) {
            ++out->permanent_nodes;
            out->permanent_bytes += DS__chunk_bytes(c);
        } else {
            ++out->temporary_nodes;
            out->temporary_bytes += DS__chunk_bytes(c);
        }
    }
}

namespace {

// Counts and bytes of one node type's permanent, temporary and rollback
// nodes, for the table of DS_print_nt_statistics_d.
struct DS__nt_row {
    int count[3];
    long long bytes[3];
};

long long DS__row_bytes(const DS__nt_row& row) { return row.bytes[0] + row.bytes[1] + row.bytes[2]; }

// Adds one allocation to its type's row; false (reported) when its kind
// does not belong in the domain walked.
bool DS__count_allocation(char* c, int domain, DS__nt_row* rows)
{
    auto* h = reinterpret_cast<DS_node_header*>(c);
    const int kind = DS_header_kind(*h);
    int column = -1;
    int type = DS__header_type(*h);
    if (domain == DS_domain_node) {
        if (kind <= DS_kind_mod) column = 0;
        else if (kind == DS_kind_temp_node) column = 1;
        else if (kind == DS_kind_deleted || kind == DS_kind_dead) return true;
        else ERR_report("DS", "DS_NODE", "DS_print_nt_statistics_d", ERR_mild_internal, 0,
                        "bad frame in node domain: $frame", h);
    } else if (domain == DS_domain_workspace) {
        if (kind == DS_kind_workspace) {
            column = 1;
            type = WORKSPACE_nt;
        } else if (kind == DS_kind_mark) {
            return true;
        } else {
            ERR_report("DS", "DS_NODE", "DS_print_nt_statistics_d", ERR_mild_internal, 0,
                       "bad frame in ws domain: $frame", h);
        }
    } else {
        if (kind == DS_kind_copy) column = 2;
        else if (kind == DS_kind_dead) return true;
        else ERR_report("DS", "DS_NODE", "DS_print_nt_statistics_d", ERR_mild_internal, 0,
                        "bad frame in log domain: $frame", h);
    }
    if (column < 0) return false;
    if (type < 0 || type >= DS_type_table_size) return true;
    ++rows[type].count[column];
    rows[type].bytes[column] += DS__chunk_bytes(c);
    return true;
}

}  // namespace

void DS_print_nt_statistics_d()
{
    long long used = 0, count = 0, free_chunks = 0, free_bytes = 0, total = 0;
    DS__SA_memory_usage(&used, &count, &free_chunks, &free_bytes, &total);
    UTL_printf("Memory_usage: total $d bytes, free $d bytes\n\n", static_cast<int>(total),
               static_cast<int>(free_bytes));
    static const char* const list_names[4] = {"Free hunks:      ", "Node domain:      ", "Workspace domain: ",
                                              "Rollback domain:  "};
    for (int list = 0; list <= 3; ++list) {
        int hunks = 0;
        long long bytes = 0;
        for (DS_hunk* h = DS__HA_first(list); h != nullptr; h = h->next) {
            ++hunks;
            bytes += h->size;
        }
        UTL_printf("%s: %d hunks, %d bytes total\n", list_names[list], hunks, static_cast<int>(bytes));
    }

    DS__nt_row rows[DS_type_table_size] = {};
    for (int domain = DS_domain_node; domain <= DS_domain_log; ++domain)
        for (char* c = DS__SA_next_chunk(nullptr, domain, 0, 0); c != nullptr;
             c = DS__SA_next_chunk(c, domain, 0, 0))
            if (!DS__count_allocation(c, domain, rows)) return;

    DS__nt_row sum{};
    long long largest = 0;
    for (const DS__nt_row& row : rows) {
        for (int k = 0; k < 3; ++k) {
            sum.count[k] += row.count[k];
            sum.bytes[k] += row.bytes[k];
        }
        if (DS__row_bytes(row) > largest) largest = DS__row_bytes(row);
    }
    constexpr int bar_width = 20;
    UTL_printf("%-20s %7s %10s %7s %10s %7s %10s\n", "nodetype", "perm", "bytes", "temp", "bytes", "log",
               "bytes");
    for (int type = 0; type < DS_type_table_size; ++type) {
        const DS__nt_row& row = rows[type];
        if (row.count[0] + row.count[1] + row.count[2] == 0) continue;
        const DS_type_descriptor* d = DS__descriptor(type);
        char bar[bar_width + 1] = {};
        const long long stars = largest > 0 ? (DS__row_bytes(row) * bar_width + largest - 1) / largest : 0;
        for (long long k = 0; k < stars && k < bar_width; ++k) bar[k] = '*';
        UTL_printf("%-20s %7d %10d %7d %10d %7d %10d %s\n", d != nullptr ? d->name : "?", row.count[0],
                   static_cast<int>(row.bytes[0]), row.count[1], static_cast<int>(row.bytes[1]), row.count[2],
                   static_cast<int>(row.bytes[2]), bar);
    }
    UTL_printf("%-20s %7d %10d %7d %10d %7d %10d\n", "grand total", sum.count[0], static_cast<int>(sum.bytes[0]),
               sum.count[1], static_cast<int>(sum.bytes[1]), sum.count[2], static_cast<int>(sum.bytes[2]));
}

void DS_fn_print_node(void (*line_fn)(const char* line), const void* n, const char* escape)
{
    constexpr std::size_t name_limit = 255;
    char format[name_limit + 3] = "$";
    const char* name = escape != nullptr ? escape : "node";
    const std::size_t length = strnlen(name, name_limit);
    std::memcpy(format + 1, name, length);
    format[length + 1] = '\n';
    format[length + 2] = '\0';
    UTL_printf_fn(line_fn, format, n);
}

void DS_print_node(const void* n, const char* escape) { DS_fn_print_node(nullptr, n, escape); }
