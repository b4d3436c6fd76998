// DS_DELTA: deltas, the stored differences between a pmark and its
// preceding pmark, written and read as byte streams through the
// application's delta callbacks.
//
// A delta holds, in this order: R full records (12-byte head: tag, type,
// marker 'T' or 'N', a byte of no meaning, body length; then the body), T
// pairs (tag, type), and C changed nodes stored column by column (tags,
// types, lengths, bodies). Integers are little-endian as in memory. A body
// is the node's bytes after its hidden header (fixed part, variable part,
// user field), every pointer slot holding the tag of its target as a 64-bit
// integer.
//
// Invariants:
// - the full records are the nodes that applying the delta brings back, the
//   pairs the nodes it removes;
// - applying a delta writes its reverse under a new key: until the reverse
//   takes the old delta's place nothing in the model has changed, and a
//   failure then leaves node, tree and store as they were (result 1); a
//   delta whose contents do not fit the model is refused in that window;
// - at most one delta is open for writing, through one 8192-byte buffer;
// - an entry of the global deletion chain keeps its storage and its place in
//   the tag table (dead); its partition-tag word names the entry before it.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/model/ds.h"
#include "kernel/model/ds_bookkeeping.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/model/gmf.h"
#include "kernel/transfer/ds.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_DELTA";
constexpr int buffer_bytes = 8192;
constexpr int local_body_bytes = 512;
constexpr int highest_tag = 0x0FFFFFFE;
// No count of a delta can name more nodes than this.
constexpr long long most_entries = 0x3FFFFFB8LL / 6;

// State of the one delta being written, shared by the open, write and close functions. `open`
// decides whether a close has anything to do, so error handling can call the close after a failure
// at either stage.
struct delta_writer {
    int key = 0;
    char* buffer = nullptr;
    int used = 0;
    bool open = false;
} writer;

node* as_node(void* p) { return static_cast<node*>(p); }
// A chain head is a node whose own hidden header's `chain` word holds the first entry. The result
// is a reference, so assigning to it changes the head of the chain.
DS_node_header*& first_of(void* chain_head) { return DS__header_of(chain_head)->chain; }

// Raises the corrupt-delta code, which the handler of `DS__apply_and_reverse_delta` turns into a
// result instead of resignalling it. Control does not come back, so callers need no return after
// it.
[[noreturn]] void corrupt(const char* routine, const char* format, const auto&... args)
{
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, format, args...);
    __builtin_unreachable();  // class 8 unwinds
}

// INT32_MIN has no positive counterpart and becomes INT32_MAX, which is above `most_entries`, so a
// damaged count is refused and does not stay negative.
int absolute(int v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

// Workspace of `count` elements of T (at least one), never sized from an
// unchecked count.
template <class T>
T* workspace(long long count)
{
    // Sized in 64 bits so that the product cannot wrap before it is compared. For 8-byte pointers
    // the limit is 134217719 elements, tighter than `most_entries`. A count of 0 still asks for
    // one element, so the arrays of an empty delta are ordinary blocks.
    const long long bytes = std::max<long long>(1, count) * static_cast<long long>(sizeof(T));
    if (bytes > 0x3FFFFFB8LL) corrupt("DS__apply_and_reverse_delta", "Delta count $d is too large", static_cast<int>(count));
    return static_cast<T*>(DS_alloc(static_cast<int>(bytes), 2, nullptr));
}

void free_all(std::initializer_list<void*> blocks)
{
    for (void* b : blocks)
        if (b != nullptr) DS_free(b);
}

// A node without the transmit bit is written as NULLP_nt, and a reader finding that type skips its
// comparison with the live node's type.
std::int16_t type_or_untyped(const DS_node_header* h)
{
    return (h->eph_traverse_transmit & DS_header_transmit_bit) != 0 ? static_cast<std::int16_t>(DS__header_type(*h))
                                                                      : static_cast<std::int16_t>(NULLP_nt);
}

// Writes a node body swizzled to tags, through a local buffer for small
// bodies and workspace for larger ones.
void write_swizzled_body(const DS_node_header* h, long long body_bytes)
{
    // Swizzling works on a copy, so the node in memory keeps its real pointers while tags go to
    // the stream. Bodies up to 512 bytes need no allocation.
    char local[local_body_bytes];
    char* out = body_bytes <= local_body_bytes ? local : static_cast<char*>(DS_alloc(static_cast<int>(body_bytes), 2, nullptr));
    DS__swizzle_to_tags(DS__header_type(*h), DS__node_of_header(h), body_bytes, out);
    DS__delta_write(out, body_bytes);
    if (out != local) DS_free(out);
}

void write_record_head(int tag, int type, bool typed, int body_bytes)
{
    // Zeroed first so that the byte at offset 7, which nothing fills, has a fixed value in the
    // stream. Tag is at 0, type at 4, marker at 6, length at 8.
    char head[12] = {};
    const std::int16_t t = static_cast<std::int16_t>(type);
    std::memcpy(head, &tag, 4);
    std::memcpy(head + 4, &t, 2);
    head[6] = typed ? 'T' : 'N';
    std::memcpy(head + 8, &body_bytes, 4);
    DS__delta_write(head, 12);
}

// Guards the nodes a delta names: a live node of another partition is as wrong as a dead one,
// because a partition rolls on its own.
bool live_in_partition(const node* n, const PARTITION_s* p)
{
    const DS_node_header* h = DS__header_of(n);
    return DS_header_kind(*h) <= DS_kind_mod && DS__partition_of_header(h) == p;
}

// Takes a node out of memory for good, or keeps it dead in the global
// deletion chain while a session mark may bring it back. With partition
// rollback off, a node changed since a delta made it has been logged by the
// session-wide rollback: its word 3 links it to its copy on the session
// copy chain, the word the global deletion chain would take, and freeing
// its storage would leave that copy pointing at it. It is freed through the
// session-wide memory instead, which drops the copy.
void remove_node(DS_node_header* h)
{
    // Ephemerals go first in each of the ways out, while the header still leads to them.
    if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
    if (!DS_partition_rollback_mode() && DS_header_kind(*h) == DS_kind_mod) {
        if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h)) DS__free_tag(h->node_tag, PTH_self());
        DS__pm_free(h, PTH_self());
        return;
    }
    // While a session mark exists the storage and the tag stay, and a later delta can bring the
    // node back in the same place. `DS__apply_and_reverse_delta` looks for such a node before it
    // allocates.
    if (DS__session_mark_exists()) {
        DS__set_kind(*h, DS_kind_deleted);
        DS__set_bb_byte(*h, 0);
        DS__set_traversal_bits(*h, 0);
        DS__add_to_global_del_chain(h);
        return;
    }
    // The tag is released only if the tag table still leads to this very node; otherwise another
    // node holds it now and would lose its entry.
    if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h)) DS__free_tag(h->node_tag, PTH_self());
    DS__SA_free_chunk(reinterpret_cast<char*>(h), PTH_self());
}

bool sorted_contains(const int* sorted, int n, int tag)
{
    // Needs the tags in ascending order.
    return std::binary_search(sorted, sorted + n, tag);
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffered writing and reading
// ---------------------------------------------------------------------------

int DS__delta_open_for_write(PMARK_s* pmark)
{
    // The writer is marked open last, so a callback that fails to open leaves nothing for
    // `DS__delta_close_write` to close.
    writer.key = GMF_delta_open_for_write(as_node(pmark), false);
    writer.buffer = static_cast<char*>(DS_alloc(buffer_bytes, 2, nullptr));
    writer.used = 0;
    writer.open = true;
    return writer.key;
}

void DS__delta_write(const void* bytes, long long n)
{
    const char* from = static_cast<const char*>(bytes);
    while (n > 0) {
        const int piece = static_cast<int>(std::min<long long>(n, buffer_bytes));
        // A piece that does not fit sends out what is waiting first. With 8000 bytes waiting, a
        // write of 300 hands over the 8000 and leaves 300 in the buffer. A write of 20000 into an
        // empty buffer is cut into 8192, 8192 and 3616; the first two are handed over and the last
        // waits for a later write or the close.
        if (writer.used + piece > buffer_bytes) {
            GMF_delta_write(writer.key, writer.used, writer.buffer, false);
            writer.used = 0;
        }
        std::memcpy(writer.buffer + writer.used, from, static_cast<std::size_t>(piece));
        writer.used += piece;
        from += piece;
        n -= piece;
    }
}

void DS__delta_close_write(bool success)
{
    if (!writer.open) return;
    if (success) {
        // The writer is still open during this last write, so if it fails, the error handler's
        // quiet close still finds a delta to close.
        if (writer.used > 0) GMF_delta_write(writer.key, writer.used, writer.buffer, false);
        // Marked closed before the close callback runs: should that callback fail, the handler's
        // second close does nothing.
        writer.open = false;
        DS_free(writer.buffer);
        writer.buffer = nullptr;
        GMF_delta_close(writer.key, false);
        return;
    }
    writer.open = false;
    if (writer.buffer != nullptr) DS_free(writer.buffer);
    writer.buffer = nullptr;
    GMF_delta_close(writer.key, true);
}

bool DS__delta_writing() { return writer.open; }

void DS__delta_read(int key, void* buffer, long long n)
{
    // Lengths can come straight from a damaged delta, so they are checked before being narrowed to
    // int. A length of 0 is valid and makes no callback.
    if (n < 0 || n > 0x3FFFFFB8LL) corrupt("DS__delta_read", "Delta length $d is not valid", static_cast<int>(n));
    if (n > 0) GMF_delta_read(key, static_cast<int>(n), static_cast<char*>(buffer), false);
}

bool DS__is_delta_error(int code)
{
    return code == DS_code_applio || code == DS_code_read_error || code == DS_code_corrupt ||
           code == DS_code_open_failed || code == DS_code_close_failed;
}

bool DS__session_mark_exists()
{
    const UNIVERSE_s* u = DS_universe();
    return u != nullptr && u->current_mark != nullptr;
}

// ---------------------------------------------------------------------------
// Swizzling
// ---------------------------------------------------------------------------

void DS__swizzle_to_tags(int type, const void* body, long long body_bytes, void* out)
{
    // The whole body is copied first and only pointer slots are then overwritten, so other fields
    // pass through unchanged. Slots are reached by memcpy at byte offsets, which asks nothing of
    // the buffer's alignment or type.
    std::memcpy(out, body, static_cast<std::size_t>(body_bytes));
    char* data = static_cast<char*>(out);
    DS__for_each_pointer_slot(type, body_bytes, [&](const DS_field_descriptor&, int, int offset) {
        node* target = nullptr;
        std::memcpy(&target, data + offset, sizeof target);
        std::int64_t t = 0;
        if (target != nullptr) {
            const DS_node_header* th = DS__header_of(target);
            // The header is checked for validity before its kind and tag are relied on. A deleted
            // target still counts as tagged: its tag is what lets the pointer be resolved once the
            // node is brought back.
            const bool tagged = DS__chunk_valid(th) && DS_header_kind(*th) <= DS_kind_deleted && th->node_tag != 0;
            if (tagged)
                t = th->node_tag;
            else
                ERR_report(module_name, file_label, "swizzle_to_tags", ERR_mild_internal, 0,
                           "Pointer $=node at swizzled address $p has no tag", target,
                           static_cast<const void*>(data + offset));
        }
        std::memcpy(data + offset, &t, sizeof t);
    });
}

void DS__swizzle_to_pointers(int type, void* body, long long body_bytes, node* owner)
{
    char* data = static_cast<char*>(body);
    // A bad slot is remembered instead of stopping the pass, so each dead tag of the body is
    // reported and its slot becomes null. The failure for the whole node is raised only after the
    // pass.
    bool failed = false;
    DS__for_each_pointer_slot(type, body_bytes, [&](const DS_field_descriptor& field, int, int offset) {
        std::int64_t t = 0;
        std::memcpy(&t, data + offset, sizeof t);
        node* target = nullptr;
        if (t != 0) {
            // The range is tested on the 64-bit value, before it is narrowed. A slot holding
            // 0x100000005 would otherwise become tag 5 and could resolve to an unrelated node.
            target = t > 0 && t <= highest_tag ? DS_node_of_tag(static_cast<int>(t)) : nullptr;
            // A live target is not enough: a tag may lead to a node of a type this field cannot
            // hold, and that counts as dead.
            if (target != nullptr && !DS__field_admits(field, DS__header_type(*DS__header_of(target)))) target = nullptr;
            if (target == nullptr) {
                ERR_report(module_name, file_label, "swizzle_field_to_pointer", ERR_mild_internal, 0,
                           "Tag $d at swizzled address $p is dead!", static_cast<int>(t),
                           static_cast<const void*>(data + offset));
                failed = true;
            }
        }
        std::memcpy(data + offset, &target, sizeof target);
    });
    if (failed)
        ERR_report(module_name, file_label, "swizzle_to_pointers", ERR_severe, DS_code_corrupt,
                   "Error swizzling $node to pointers", owner);
}

// ---------------------------------------------------------------------------
// The global deletion chain
// ---------------------------------------------------------------------------

void DS__add_to_global_del_chain(DS_node_header* h)
{
    // Puts the entry at the front and overwrites its chain and partition-tag words, so it must be
    // off its other chains by now. If the head has tag 7 and the first entry tag 20, adding tag 31
    // sets the new entry's word to 7 and the old first entry's word to 31.
    CHAIN_HEAD_s* head = DS_universe()->del;
    DS_node_header*& first = first_of(head);
    h->chain = first;
    h->partition_tag = DS_tag_of_node(head);
    if (first != nullptr) first->partition_tag = h->node_tag;
    first = h;
}

void take_from_global_del_chain(DS_node_header* h)
{
    // The raw lookup is needed because the entry before is normally dead too, and the ordinary
    // lookup finds live nodes only.
    node* before = DS__node_of_tag_raw(h->partition_tag);
    if (before == nullptr) {
        ERR_report(module_name, file_label, "take_from_global_del_chain", ERR_mild_internal, 0,
                   "$-frame tag $d not in global del chain", h, h->partition_tag);
        return;
    }
    // A word that names a partition still has its ordinary meaning, so the node was never put on
    // this chain. Unlinking it would overwrite the partition's own chain word.
    if (DS_node_type(before) == PARTITION_nt) {
        ERR_report(module_name, file_label, "take_from_global_del_chain", ERR_mild_internal, 0,
                   "$-frame ($node)\nNot in global del chain", h, DS__node_of_header(h));
        return;
    }
    // The first entry needs no special case, as the entry before it is the chain head, which has a
    // header like the others. The follower inherits the back link.
    DS__header_of(before)->chain = h->chain;
    if (h->chain != nullptr) h->chain->partition_tag = h->partition_tag;
    h->chain = nullptr;
    h->partition_tag = 0;
}

void DS__empty_global_del_chain()
{
    UNIVERSE_s* u = DS_universe();
    if (u == nullptr) return;
    ERR_hold_scope hold;
    DS_node_header*& first = first_of(u->del);
    for (DS_node_header* h = first; h != nullptr;) {
        // Read before the header is freed, since the link lives in that header.
        DS_node_header* next = h->chain;
        if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h)) DS__free_tag(h->node_tag, PTH_self());
        DS__SA_free_chunk(reinterpret_cast<char*>(h), PTH_self());
        h = next;
    }
    first = nullptr;
}

// ---------------------------------------------------------------------------
// Writing the log as a delta
// ---------------------------------------------------------------------------

int DS__write_new_delta(PMARK_s* pmark)
{
    // Turns the three log chains into one delta in stream order: deleted nodes as full records,
    // new nodes as pairs, then the changed columns. The pmark's counters are raised along the way
    // and not set, so they must be zero on entry. The log itself is kept; `DS__clear_log` empties
    // it after success.
    PARTITION_s* p = DS_partition_of_node(pmark);
    DS_node_header** reused = nullptr;  // dead headers whose tag a new node holds
    int n_reused = 0;
    bool opened = false;
    int key = 0;
    ERR_handler_scope handler;
    try {
        key = DS__delta_open_for_write(pmark);
        opened = true;
        int n_del = 0;
        // The number of deleted nodes bounds how many can have had their tag taken, so the array
        // never needs to grow.
        for (DS_node_header* h = first_of(p->del); h != nullptr; h = h->chain) ++n_del;
        reused = workspace<DS_node_header*>(n_del);
        // Full records: the nodes deleted since the preceding pmark.
        for (DS_node_header* h = first_of(p->del); h != nullptr; h = h->chain) {
            if (DS_header_kind(*h) != DS_kind_deleted) continue;
            // A deleted node whose tag a new node of this partition now holds is written as one
            // changed node. If tag 40 was deleted and made again, a record would be refused on
            // applying, because tag 40 is still live then. The holder is put in kind mod for the
            // moment so that the next pass writes no pair for it.
            node* holder = DS_node_of_tag(h->node_tag);
            if (holder != nullptr && DS_header_kind(*DS__header_of(holder)) == DS_kind_new &&
                DS__partition_of_header(DS__header_of(holder)) == p) {
                DS__set_kind(*DS__header_of(holder), DS_kind_mod);
                reused[n_reused++] = h;
                continue;
            }
            const long long body = DS__body_bytes(h);
            write_record_head(h->node_tag, DS__header_type(*h), (h->eph_traverse_transmit & DS_header_transmit_bit) != 0,
                              static_cast<int>(body));
            write_swizzled_body(h, body);
            ++pmark->n_del_nodes;
        }
        // Pairs: the nodes created since.
        for (DS_node_header* h = first_of(p->new_); h != nullptr; h = h->chain) {
            const int kind = DS_header_kind(*h);
            if (kind == DS_kind_mod) {
                // Undoes that temporary mark; the node is covered by the changed columns.
                DS__set_kind(*h, DS_kind_new);
                continue;
            }
            if (kind != DS_kind_new) continue;
            char pair[6];
            const std::int16_t type = type_or_untyped(h);
            std::memcpy(pair, &h->node_tag, 4);
            std::memcpy(pair + 4, &type, 2);
            DS__delta_write(pair, 6);
            ++pmark->n_new_nodes;
        }
        // Changed nodes, column by column: live log copies, then the dead
        // headers whose tags new nodes took.
        auto each_changed = [&](auto&& fn) {
            // For a log copy, `ring` leads to the live node it was taken from: contents, tag and
            // length come from the copy, the type from the live node. A dead header plays both
            // parts.
            for (DS_node_header* c = first_of(p->copy); c != nullptr; c = c->chain)
                if (DS_header_kind(*c) == DS_kind_copy) fn(c, c->ring);
            for (int k = 0; k < n_reused; ++k) fn(reused[k], reused[k]);
        };
        // The four passes must visit the same nodes in the same order, since a reader matches tag,
        // type, length and body by position alone.
        each_changed([&](DS_node_header* image, DS_node_header*) { DS__delta_write(&image->node_tag, 4); });
        each_changed([&](DS_node_header*, DS_node_header* owner) {
            const std::int16_t type = type_or_untyped(owner);
            DS__delta_write(&type, 2);
        });
        each_changed([&](DS_node_header* image, DS_node_header*) {
            const int body = static_cast<int>(DS__body_bytes(image));
            DS__delta_write(&body, 4);
            // Counted in this pass only, so each changed node counts once although four passes
            // visit it.
            ++pmark->n_copy_mod_nodes;
        });
        each_changed([&](DS_node_header* image, DS_node_header*) { write_swizzled_body(image, DS__body_bytes(image)); });
        DS_free(reused);
        // Cleared before the close, which can still fail; the handler would otherwise free the
        // array a second time.
        reused = nullptr;
        DS__delta_close_write(true);
        // Set only once the delta is closed, so a pmark never carries the key of a delta that was
        // not completed.
        pmark->delta_key = key;
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        // A failure between the first two passes can leave new nodes in kind mod, which has to be
        // undone or the log would misstate them at the next attempt.
        for (DS_node_header* h = first_of(p->new_); h != nullptr; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_mod) DS__set_kind(*h, DS_kind_new);
        if (reused != nullptr) DS_free(reused);
        // Back to zero, so that the counters describe the absent delta and a retry does not add to
        // them.
        pmark->n_new_nodes = pmark->n_del_nodes = pmark->n_copy_mod_nodes = 0;
        if (opened) {
            DS__delta_close_write(false);
            GMF_delta_delete(key, true);
        }
        const int code = failure.record.code;
        if (code == DS_code_applio || code == DS_code_read_error || code == DS_code_open_failed ||
            code == DS_code_close_failed)
            return 1;
        ERR_report(module_name, file_label, "DS__write_new_delta", ERR_resignal, 0, "resignalling error $d", code);
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Applying a delta and replacing it by its reverse
// ---------------------------------------------------------------------------

int DS__apply_and_reverse_delta(PMARK_s* pmark, DS_roll_changes* changes)
{
    static constexpr const char* routine = "DS__apply_and_reverse_delta";
    if (pmark->delta_key == 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "PMARK has no delta\n$node", as_node(pmark));
        return 1;
    }
    // The counters keep their meaning whichever way the delta points, so their roles swap. With 3
    // new and 2 deleted nodes, a backward delta holds 2 records and 3 pairs; a forward one holds 3
    // records and 2 pairs. The sign, which marks a sorted pair list, does not matter to this
    // reader.
    const bool forward = pmark->delta_is_forward;
    const int n_records = forward ? absolute(pmark->n_new_nodes) : absolute(pmark->n_del_nodes);
    const int n_pairs = forward ? absolute(pmark->n_del_nodes) : absolute(pmark->n_new_nodes);
    const int n_changed = pmark->n_copy_mod_nodes;
    PARTITION_s* p = DS_partition_of_node(pmark);
    const int old_key = pmark->delta_key;
    const int thread = PTH_self();

    DS_node_header** created = nullptr;
    int* created_tags = nullptr;
    std::int16_t* created_types = nullptr;
    int* sorted_created = nullptr;
    DS_node_header** removed = nullptr;
    int* removed_tags = nullptr;
    DS_node_header** changed = nullptr;
    int* changed_tags = nullptr;
    std::int16_t* changed_types = nullptr;
    int* changed_lengths = nullptr;
    char** changed_bodies = nullptr;
    int n_created = 0;
    int n_bodies = 0;
    bool reading = false;
    int new_key = 0;
    // These flags tell the handler how far things got: `committed` decides which of the two deltas
    // is dropped, and `updating` whether the nodes brought back may still be taken away.
    bool in_commit = false;
    bool committed = false;
    bool updating = false;

    // Pointers are cleared as well, so a second call from the handler finds nothing to free.
    // `n_bodies` counts the bodies really allocated, so a failure halfway through them frees just
    // those.
    auto free_arrays = [&]() {
        for (int k = 0; k < n_bodies; ++k) DS_free(changed_bodies[k]);
        n_bodies = 0;
        free_all({created, created_tags, created_types, sorted_created, removed, removed_tags, changed, changed_tags,
                  changed_types, changed_lengths, changed_bodies});
        created = nullptr;
        created_tags = nullptr;
        created_types = nullptr;
        sorted_created = nullptr;
        removed = nullptr;
        removed_tags = nullptr;
        changed = nullptr;
        changed_tags = nullptr;
        changed_types = nullptr;
        changed_lengths = nullptr;
        changed_bodies = nullptr;
    };

    ERR_handler_scope handler;
    try {
        if (n_changed < 0 || n_records > most_entries || n_pairs > most_entries || n_changed > most_entries)
            corrupt(routine, "Delta of $node has counts $d, $d, $d", as_node(pmark), n_records, n_pairs, n_changed);
        // Room for the removed tags is made now, while a failure can still be undone, and not in
        // the update, where it could not.
        DS__reserve_removed(changes, n_pairs);
        created = workspace<DS_node_header*>(n_records);
        created_tags = workspace<int>(n_records);
        created_types = workspace<std::int16_t>(n_records);
        removed = workspace<DS_node_header*>(n_pairs);
        removed_tags = workspace<int>(n_pairs);
        changed = workspace<DS_node_header*>(n_changed);
        changed_tags = workspace<int>(n_changed);
        changed_types = workspace<std::int16_t>(n_changed);
        changed_lengths = workspace<int>(n_changed);
        changed_bodies = workspace<char*>(n_changed);
        {
            ERR_hold_scope hold;
            GMF_delta_open_for_read(old_key, false);
            // Set only after the open succeeded, so the handler does not close a delta that was
            // never opened.
            reading = true;
            new_key = DS__delta_open_for_write(pmark);
        }

        // Full records: nodes brought back, each checked before it is made.
        for (int i = 0; i < n_records; ++i) {
            char head[12];
            DS__delta_read(old_key, head, 12);
            int tag = 0, length = 0;
            std::int16_t type = 0;
            std::memcpy(&tag, head, 4);
            std::memcpy(&type, head + 4, 2);
            std::memcpy(&length, head + 8, 4);
            const bool typed = head[6] == 'T';
            // A record's tag must not be live, and its length must suit its type, as that length
            // sizes the allocation and the read below.
            if (tag <= 0 || tag > highest_tag || DS_node_of_tag(tag) != nullptr || !DS__body_fits_type(type, length))
                corrupt(routine, "Record $d of the delta (tag $d, type $d, length $d) does not fit the model", i, tag,
                        static_cast<int>(type), length);
            node* kept = DS__node_of_tag_raw(tag);
            DS_node_header* h = nullptr;
            if (kept != nullptr) {
                h = DS__header_of(kept);
                // The body is read into the storage the dead node kept, so type and length must
                // match exactly; a longer body would run past the end of the chunk.
                if (DS_header_kind(*h) != DS_kind_deleted || DS__header_type(*h) != type || DS__body_bytes(h) != length)
                    corrupt(routine, "Record $d of the delta (tag $d, type $d, length $d) does not fit the model", i,
                            tag, static_cast<int>(type), length);
                take_from_global_del_chain(h);
            } else {
                char* c = DS__SA_alloc(DS_domain_node, static_cast<long long>(length) + DS_header_size, thread);
                if (c == nullptr) corrupt(routine, "No memory for record $d of the delta", i);
                h = reinterpret_cast<DS_node_header*>(c);
                *h = DS__header_template();
                h->node_tag = tag;
            }
            DS__set_bb_byte(*h, 0);
            h->ring = nullptr;
            h->eph_traverse_transmit &= 0xFF000000u;
            if (typed) h->eph_traverse_transmit |= DS_header_transmit_bit;
            DS__set_header_type(*h, type);
            DS__set_partition_of_header(h, p);
            DS__set_kind(*h, DS_kind_old);
            h->chain = nullptr;
            // Listed before the body is read, so a failed read or validation below lets the
            // handler take this node away again with the others.
            created[n_created] = h;
            created_tags[n_created] = tag;
            created_types[n_created] = typed ? type : static_cast<std::int16_t>(NULLP_nt);
            ++n_created;
            // A node taken from the deletion chain never left the tag table, so only new storage
            // is registered.
            if (kept == nullptr) DS__register_tag(DS__node_of_header(h), thread);
            DS__delta_read(old_key, DS__node_of_header(h), length);
            if (!DS_validate(DS__node_of_header(h), type))
                ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, "created $=node is invalid",
                           DS__node_of_header(h));
        }
        // Pointers wait until all records exist, because they may refer to each other in either
        // direction: the first record can point at the last.
        for (int i = 0; i < n_created; ++i)
            DS__swizzle_to_pointers(DS__header_type(*created[i]), DS__node_of_header(created[i]),
                                    DS__body_bytes(created[i]), DS__node_of_header(created[i]));
        // A sorted copy is made because `created_tags` must stay in step with `created` and
        // `created_types`.
        sorted_created = workspace<int>(n_created);
        std::copy(created_tags, created_tags + n_created, sorted_created);
        std::sort(sorted_created, sorted_created + n_created);

        // Pairs: nodes removed; each must be a live node of this partition,
        // named once, and not one this delta creates.
        for (int i = 0; i < n_pairs; ++i) {
            char pair[6];
            DS__delta_read(old_key, pair, 6);
            int tag = 0;
            std::int16_t type = 0;
            std::memcpy(&tag, pair, 4);
            std::memcpy(&type, pair + 4, 2);
            node* n = DS_node_of_tag(tag);
            // The nodes just brought back are live in this partition by now, so the liveness test
            // alone would accept a pair naming one of them; the search among the created tags
            // refuses it.
            if (n == nullptr || !live_in_partition(n, p) || sorted_contains(sorted_created, n_created, tag))
                corrupt(routine, "removed_tags[$d] = $d is dead!", i, tag);
            if (DS__is_partition_bookkeeping(n, p))
                corrupt(routine, "Removed node $node is its partition's bookkeeping", n);
            if (type != NULLP_nt && type != DS_node_type(n))
                corrupt(routine, "Removed node $node is type $node_type, type in delta is $node_type", n,
                        DS_node_type(n), static_cast<int>(type));
            removed[i] = DS__header_of(n);
            removed_tags[i] = tag;
        }
        {
            int* sorted = workspace<int>(n_pairs);
            std::copy(removed_tags, removed_tags + n_pairs, sorted);
            std::sort(sorted, sorted + n_pairs);
            // Once sorted, equal tags are neighbours: 9, 5, 9 becomes 5, 9, 9 and the repeat
            // shows. A node removed twice would have its storage given up twice.
            const int* twice = std::adjacent_find(sorted, sorted + n_pairs);
            const bool repeated = twice != sorted + n_pairs;
            const int repeated_tag = repeated ? *twice : 0;
            // Freed before the report, as `corrupt` unwinds and `free_arrays` does not know this
            // array.
            DS_free(sorted);
            if (repeated) corrupt(routine, "Tag $d is removed twice by the delta", repeated_tag);
        }

        // The reverse: removed nodes as full records, created ones as pairs.
        for (int i = 0; i < n_pairs; ++i) {
            DS_node_header* h = removed[i];
            const long long body = DS__body_bytes(h);
            write_record_head(h->node_tag, DS__header_type(*h), (h->eph_traverse_transmit & DS_header_transmit_bit) != 0,
                              static_cast<int>(body));
            write_swizzled_body(h, body);
        }
        for (int i = 0; i < n_created; ++i) {
            DS__delta_write(&created_tags[i], 4);
            DS__delta_write(&created_types[i], 2);
        }

        // Changed nodes: every image is read and checked, and its tags
        // resolved, before anything changes.
        DS__delta_read(old_key, changed_tags, 4LL * n_changed);
        DS__delta_read(old_key, changed_types, 2LL * n_changed);
        for (int i = 0; i < n_changed; ++i) {
            int length = 0;
            DS__delta_read(old_key, &length, 4);
            node* n = DS_node_of_tag(changed_tags[i]);
            if (n == nullptr || !live_in_partition(n, p))
                corrupt(routine, "Changed rollback tag $d (type $node_type) is dead!", changed_tags[i],
                        static_cast<int>(changed_types[i]));
            changed[i] = DS__header_of(n);
            // The image later replaces the body in place, so only an equal length will do; a
            // changed node never moves or grows.
            if (DS__body_bytes(changed[i]) != length)
                corrupt(routine, "Changed node $node is size $d, size in delta is $d", n,
                        static_cast<int>(DS__body_bytes(changed[i])), length);
            if (changed_types[i] != NULLP_nt && changed_types[i] != DS_node_type(n))
                corrupt(routine, "Changed node $node is type $node_type, type in delta is $node_type", n,
                        DS_node_type(n), static_cast<int>(changed_types[i]));
            changed_lengths[i] = length;
        }
        for (int i = 0; i < n_changed; ++i) {
            // An empty body still gets a block of one byte, so the entry can be freed like the
            // rest.
            changed_bodies[i] = static_cast<char*>(DS_alloc(std::max(1, changed_lengths[i]), 2, nullptr));
            ++n_bodies;
            DS__delta_read(old_key, changed_bodies[i], changed_lengths[i]);
            // Resolved while a failure can still be undone, and after the records were made, so
            // that an image can point at a node brought back by this same delta.
            DS__swizzle_to_pointers(DS__header_type(*changed[i]), changed_bodies[i], changed_lengths[i],
                                    DS__node_of_header(changed[i]));
        }
        // Tags and types are the same in both directions; lengths and bodies are then written from
        // the live nodes, which gives the reverse the contents about to be replaced.
        DS__delta_write(changed_tags, 4LL * n_changed);
        DS__delta_write(changed_types, 2LL * n_changed);
        for (int i = 0; i < n_changed; ++i) {
            const int length = static_cast<int>(DS__body_bytes(changed[i]));
            DS__delta_write(&length, 4);
        }
        for (int i = 0; i < n_changed; ++i) write_swizzled_body(changed[i], DS__body_bytes(changed[i]));

        // Commit: the reverse takes the old delta's place.
        {
            ERR_hold_scope hold;
            in_commit = true;
            // Hands over the last buffered bytes. The pmark takes the new key only afterwards, so
            // until then it still names the old, complete delta.
            DS__delta_close_write(true);
            pmark->delta_key = new_key;
            committed = true;
        }
        // Update.
        {
            ERR_hold_scope hold;
            updating = true;
            // A changed node goes to the changed list unless the record
            // lists it already. With partition rollback off its kind is the
            // session-wide rollback's: one that rollback logged is listed
            // too, as its contents are replaced all the same.
            for (int i = 0; i < n_changed; ++i) {
                DS_node_header* h = changed[i];
                add_changed_to_change(changes, h);
                // A plain copy is enough, as the image's tags were turned into pointers
                // beforehand.
                std::memcpy(DS__node_of_header(h), changed_bodies[i], static_cast<std::size_t>(changed_lengths[i]));
            }
            for (int i = 0; i < n_pairs; ++i) {
                DS_node_header* h = removed[i];
                // Creation and removal within one roll cancel out: a node listed as created by an
                // earlier delta is dropped from the record without a removed tag. One listed as
                // changed, or not at all, is entered as removed. This comes before `remove_node`,
                // since the lists hold header pointers and the storage may go.
                const int list = DS__roll_list_of(changes, h);
                if (list != DS_roll_list_none) DS__take_off_change_list(changes, h);
                if (list != DS_roll_list_created) add_del_to_change(changes, h);
                remove_node(h);
            }
            for (int i = 0; i < n_created; ++i) add_new_to_change(changes, created[i]);
            // A forward delta leads from the preceding pmark to this one, and a backward delta the
            // other way. The delta now stored undoes the step just taken, so its direction flips.
            p->current_pmark = forward ? pmark : pmark->preceding;
            pmark->delta_is_forward = !forward;
            // The reverse's pairs follow the order of the records read, so a sign claiming a
            // sorted list no longer holds.
            pmark->n_new_nodes = absolute(pmark->n_new_nodes);
            pmark->n_del_nodes = absolute(pmark->n_del_nodes);
        }
        free_arrays();
        // Cleared before the close, so a failure in it does not make the handler close the delta
        // again.
        reading = false;
        GMF_delta_close(old_key, true);
        // The old delta is deleted last, when the pmark already names its replacement and the
        // model has been updated.
        GMF_delta_delete(old_key, true);
        if (pmark->delta_key == 0)
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "PMARK has no delta\n$node", as_node(pmark));
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        {
            ERR_hold_scope hold;
            if (reading) GMF_delta_close(old_key, true);
            if (DS__delta_writing()) DS__delta_close_write(false);
            // Before the key changes hands the unfinished reverse is dropped and the old delta
            // stays; afterwards the old one is superseded and goes.
            if (new_key != 0 || committed) GMF_delta_delete(committed ? old_key : new_key, true);
            // Once the update has begun, the nodes brought back belong to the model and must stay.
            if (!updating)
                for (int i = n_created - 1; i >= 0; --i) remove_node(created[i]);
        }
        free_arrays();
        // Emptied on failure, so the caller cannot hand out tags of a roll that did not complete.
        DS__release_roll_changes(changes);
        const int code = failure.record.code;
        if (DS__is_delta_error(code)) return in_commit || committed ? 2 : 1;
        ERR_report(module_name, file_label, routine, ERR_resignal, 0, "resignalling error $d", code);
        return 1;
    }
}
