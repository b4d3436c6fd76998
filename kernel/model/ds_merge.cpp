// DS_MERGE: folding the current pmark's delta back into the partition's
// log, so that the pmark can go while the partition keeps its contents.
//
// Invariants:
// - the whole delta is read into workspace and checked (tags, types,
//   lengths, node kinds and every pointer tag) before the log changes, so a
//   failure leaves log, pmark and delta as they were;
// - after folding, the log is relative to the preceding pmark: the delta's
//   full records are `del` entries, its pairs `new` entries and its changed
//   images log copies (or the bodies of `del` entries);
// - dead tags resolve through one table of the partition's deleted nodes,
//   sorted by tag and searched by bisection.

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
constexpr const char* file_label = "DS_MERGE";
// Tags are read as 64-bit values and narrowed to int only after a test against this bound, so the
// narrowing cannot lose bits.
constexpr int highest_tag = 0x0FFFFFFE;
// Works out to 178956958 entries: at six bytes each, the size of a stored pair, such a list still
// passes the byte limit in workspace.
constexpr long long most_entries = 0x3FFFFFB8LL / 6;

// Returns a reference to the link itself, so callers can push at the front by assigning to it. The
// chain head is a node too, and its header's chain field holds the first entry.
DS_node_header*& first_of(void* chain_head) { return DS__header_of(chain_head)->chain; }

// Raises DS_code_corrupt, which delete_current_delta turns into its return value 2.
[[noreturn]] void corrupt(const char* format, const auto&... args)
{
    ERR_report(module_name, file_label, "delete_current_delta", ERR_exception, DS_code_corrupt, format, args...);
    __builtin_unreachable();  // class 8 unwinds
}

// Negating INT32_MIN would overflow, so it maps to INT32_MAX, which the later test against
// most_entries refuses.
int absolute(int v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

// Zeroed array for count elements. A count of 0 still gets room for one element, so callers need
// no special case for empty lists. The product is formed in 64 bits, so a large count is refused
// here instead of wrapping to a small size.
template <class T>
T* workspace(long long count)
{
    const long long bytes = std::max<long long>(1, count) * static_cast<long long>(sizeof(T));
    if (bytes > 0x3FFFFFB8LL) corrupt("Delta count $d is too large", static_cast<int>(count));
    auto* p = static_cast<T*>(DS_alloc(static_cast<int>(bytes), 2, nullptr));
    std::memset(static_cast<void*>(p), 0, static_cast<std::size_t>(bytes));
    return p;
}

// A node dead between the preceding pmark and now: a `del` entry of the
// partition, or a full record of the delta (header made when folding).
struct dead_entry {
    int tag;
    int type;
    // Null for a record of the delta until folding gives it a header. While the delta is being
    // checked, a non-null value therefore means that the partition already has a `del` entry for
    // the tag.
    DS_node_header* h;
};

// The entries must be in tag order, without repeats, before find is used; delete_current_delta
// sorts them and then refuses equal neighbours. Headers may be filled in later, since they take no
// part in the order.
struct dead_table {
    dead_entry* entries = nullptr;
    int n = 0;

    // Returns null for an absent tag, and for an empty table, where the search ends at once on the
    // end position.
    const dead_entry* find(int tag) const
    {
        const dead_entry* at = std::lower_bound(entries, entries + n, tag,
                                                [](const dead_entry& e, int t) { return e.tag < t; });
        return at != entries + n && at->tag == tag ? at : nullptr;
    }
};

// A node stored whole in a delta: a 12-byte head, then the body. Pointer fields in the body hold
// tags, not addresses, until swizzle_to_pointers_1 has run over it.
struct full_record {
    int tag;
    std::int16_t type;
    // True when byte 6 of the stored head is 'T'. Folding turns it into the transmit bit of the
    // node header, and merging writes it out again through write_head.
    bool typed;
    int length;
    char* body;
};

// A live node is looked up before a dead one. swizzle_to_pointers_1 uses the same order, so the
// type tested here belongs to the node that the pointer will later be set to.
bool field_admits_tag(const DS_field_descriptor& field, int tag, const dead_table& dead)
{
    if (node* n = DS_node_of_tag(tag); n != nullptr) return DS__field_admits(field, DS__header_type(*DS__header_of(n)));
    const dead_entry* e = dead.find(tag);
    return e != nullptr && DS__field_admits(field, e->type);
}

// Whether every pointer tag of a body names a live or dead node its field
// admits.
bool tags_resolve(int type, const char* body, long long length, const dead_table& dead)
{
    bool ok = true;
    DS__for_each_pointer_slot(type, length, [&](const DS_field_descriptor& field, int, int offset) {
        // The slot is copied out because a body is a plain byte array. Tag 0 is a null pointer and
        // passes under any field.
        std::int64_t t = 0;
        std::memcpy(&t, body + offset, sizeof t);
        if (t == 0) return;
        // The range test comes first, so the cast to int only sees values from 1 to highest_tag.
        // One bad slot fails the body, though the walk goes on to its end.
        if (t < 0 || t > highest_tag || !field_admits_tag(field, static_cast<int>(t), dead)) ok = false;
    });
    return ok;
}

// `swizzle_to_pointers_1`: as `DS__swizzle_to_pointers`, a tag without a
// live node resolving to the dead node of the table.
void swizzle_to_pointers_1(int type, char* body, long long length, const dead_table& dead, node* owner)
{
    bool failed = false;
    DS__for_each_pointer_slot(type, length, [&](const DS_field_descriptor&, int, int offset) {
        std::int64_t t = 0;
        std::memcpy(&t, body + offset, sizeof t);
        node* target = nullptr;
        if (t > 0 && t <= highest_tag) {
            target = DS_node_of_tag(static_cast<int>(t));
            // A record of the delta has a null header until folding creates one, so a dead tag
            // resolves only once its entry's h is filled in.
            if (target == nullptr)
                if (const dead_entry* e = dead.find(static_cast<int>(t)); e != nullptr && e->h != nullptr)
                    target = DS__node_of_header(e->h);
        }
        if (t != 0 && target == nullptr) {
            ERR_report(module_name, file_label, "swizzle_field_to_pointer_1", ERR_mild_internal, 0,
                       "Tag $d at swizzled address $p is dead!", static_cast<int>(t),
                       static_cast<const void*>(body + offset));
            failed = true;
        }
        // The address replaces the tag in the same eight bytes. A body must therefore go through
        // here once only: a second pass would read addresses as tags.
        std::memcpy(body + offset, &target, sizeof target);
    });
    // Each bad slot gets its own mild report above; the severe error is raised once, after the
    // whole body has been walked.
    if (failed)
        ERR_report(module_name, file_label, "swizzle_to_pointers_1", ERR_severe, DS_code_corrupt,
                   "Error swizzling $node to pointers", owner);
}

// Frees the partition's receive key and tags, but only if pmark is the first follower of the root
// pmark. The test reads the tree links, so callers run this while pmark is still linked. Clearing
// both fields keeps a later call from freeing them again.
void drop_receive_data(PARTITION_s* p, const PMARK_s* pmark)
{
    const PMARK_s* root = DS_root_pmark(p);
    if (root == nullptr || root->first_following != pmark) return;
    if (p->rcv_key != nullptr) DS_free(p->rcv_key);
    if (p->rcv_tags != nullptr) DS_free(p->rcv_tags);
    p->rcv_key = nullptr;
    p->rcv_tags = nullptr;
}

// A log copy of a live node holding `image` (a swizzled body of its size),
// at the front of the partition's copy chain.
void make_log_copy(PARTITION_s* p, DS_node_header* h, const char* image)
{
    // The chunk size covers header and body, so the image must supply exactly bytes -
    // DS_header_size bytes. Callers have compared the stored length with the node's body size
    // before this.
    const long long bytes = DS__chunk_bytes(reinterpret_cast<const char*>(h));
    char* c = DS__SA_alloc(DS_domain_log, bytes, PTH_self());
    if (c == nullptr) corrupt("No room for a log copy of $node", DS__node_of_header(h));
    auto* copy = reinterpret_cast<DS_node_header*>(c);
    // The copy starts with the live node's own header, so it has the same type and tag; only its
    // kind and links are then changed.
    std::memcpy(copy, h, sizeof(DS_node_header));
    std::memcpy(copy + 1, image, static_cast<std::size_t>(bytes - DS_header_size));
    DS__set_kind(*copy, DS_kind_copy);
    // Copy and node point at each other: the copy's ring leads to the node and the node's chain
    // leads to the copy. As h->chain is taken over for this, a node on the new chain must be
    // unlinked from it first.
    copy->ring = h;
    copy->chain = first_of(p->copy);
    first_of(p->copy) = copy;
    ++p->n_live_in_copy;
    h->chain = copy;
    DS__set_kind(*h, DS_kind_mod);
}

void unlink_from_new(PARTITION_s* p, DS_node_header* h)
{
    // Starting from the chain head's own header means that the first entry is unlinked like any
    // other. If h is not on the chain, nothing changes.
    DS_node_header* before = DS__header_of(p->new_);
    for (DS_node_header* x = before->chain; x != nullptr; before = x, x = x->chain)
        if (x == h) {
            before->chain = x->chain;
            h->chain = nullptr;
            return;
        }
}

// Takes pmark out of its list of siblings. If it was the first one, the preceding pmark's
// first_following moves on: with siblings A, B, C, removing A leaves B first, with a null
// prev_sibling. The pmark's own preceding and first_following are left as they were.
void unlink_pmark(PARTITION_s* p, PMARK_s* pmark)
{
    if (pmark->prev_sibling != nullptr) pmark->prev_sibling->next_sibling = pmark->next_sibling;
    else if (pmark->preceding != nullptr) pmark->preceding->first_following = pmark->next_sibling;
    if (pmark->next_sibling != nullptr) pmark->next_sibling->prev_sibling = pmark->prev_sibling;
    pmark->next_sibling = pmark->prev_sibling = nullptr;
}

}  // namespace

void DS__unlink_pmark(PARTITION_s* p, PMARK_s* pmark) { unlink_pmark(p, pmark); }

// Folds the delta of pmark into the log and makes the preceding pmark current. Here the records
// are nodes deleted since the preceding pmark, the pairs are nodes created since then, and the
// changed entries are earlier images of nodes. Returns 0 when done, 2 for a delta that does not
// fit the model, and 1 for a read, open or close error or another caught error.
int delete_current_delta(PMARK_s* pmark)
{
    if (pmark->delta_key == 0)
        ERR_report(module_name, file_label, "delete_current_delta", ERR_severe, 0, "First PMARK has no delta\n$node",
                   reinterpret_cast<node*>(pmark));
    PARTITION_s* p = DS_partition_of_node(pmark);
    // Kept in a local because the pmark is freed before its delta is deleted.
    const int key = pmark->delta_key;
    const int n_records = absolute(pmark->n_del_nodes);
    const int n_pairs = absolute(pmark->n_new_nodes);
    const int n_changed = pmark->n_copy_mod_nodes;
    // The arrays below are not freed one by one; both ways out return to this mark.
    node* frame = DS_temp_mark();
    bool reading = false;
    bool freed = false;
    ERR_handler_scope handler;
    try {
        // The counts size the arrays that follow, so they are tested before the first allocation.
        if (n_changed < 0 || n_records > most_entries || n_pairs > most_entries || n_changed > most_entries)
            corrupt("Delta of $node has counts $d, $d, $d", reinterpret_cast<node*>(pmark), n_records, n_pairs, n_changed);
        DS__adopt_connected_nodes(p);
        {
            ERR_hold_scope hold;
            GMF_delta_open_for_read(key, false);
            // Set only after the open has returned, so the handler closes the delta just when
            // there is something to close.
            reading = true;
        }
        // Read the whole delta.
        auto* records = workspace<full_record>(n_records);
        for (int i = 0; i < n_records; ++i) {
            // Layout of the head: tag in bytes 0 to 3, type in 4 and 5, the 'T' mark in 6, length
            // in 8 to 11. Byte 7 is not used.
            char head[12];
            DS__delta_read(key, head, 12);
            full_record& r = records[i];
            std::memcpy(&r.tag, head, 4);
            std::memcpy(&r.type, head + 4, 2);
            std::memcpy(&r.length, head + 8, 4);
            r.typed = head[6] == 'T';
            // The length is checked against the type before it sizes the allocation and the read
            // of the body.
            if (r.tag <= 0 || r.tag > highest_tag || !DS__body_fits_type(r.type, r.length))
                corrupt("Record $d of the delta (tag $d, type $d, length $d) does not fit the model", i, r.tag,
                        static_cast<int>(r.type), r.length);
            r.body = static_cast<char*>(DS_alloc(r.length, 2, nullptr));
            DS__delta_read(key, r.body, r.length);
        }
        auto* pair_tags = workspace<int>(n_pairs);
        auto* pair_types = workspace<std::int16_t>(n_pairs);
        for (int i = 0; i < n_pairs; ++i) {
            // Pairs are packed, a 4-byte tag followed by a 2-byte type, so the second tag starts
            // at byte 6. They are copied into separate arrays to give each int its proper
            // alignment.
            char pair[6];
            DS__delta_read(key, pair, 6);
            std::memcpy(&pair_tags[i], pair, 4);
            std::memcpy(&pair_types[i], pair + 4, 2);
        }
        auto* changed_tags = workspace<int>(n_changed);
        auto* changed_types = workspace<std::int16_t>(n_changed);
        auto* changed_lengths = workspace<int>(n_changed);
        auto* changed_bodies = workspace<char*>(n_changed);
        // Changed entries are stored by column, with the bodies last. For three entries that is 12
        // bytes of tags, 6 of types, 12 of lengths, then three bodies in the same order.
        DS__delta_read(key, changed_tags, 4LL * n_changed);
        DS__delta_read(key, changed_types, 2LL * n_changed);
        DS__delta_read(key, changed_lengths, 4LL * n_changed);
        for (int i = 0; i < n_changed; ++i) {
            if (changed_lengths[i] <= 0 || changed_lengths[i] > 0x3FFFFFB8)
                corrupt("Changed node $d of the delta has length $d", i, changed_lengths[i]);
            changed_bodies[i] = static_cast<char*>(DS_alloc(changed_lengths[i], 2, nullptr));
            DS__delta_read(key, changed_bodies[i], changed_lengths[i]);
        }

        // The table of dead nodes: the partition's `del` entries and the
        // records about to become `del` entries.
        int n_del = 0;
        for (DS_node_header* h = first_of(p->del); h != nullptr; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_deleted) ++n_del;
        dead_table dead;
        // Sized from a count made with the same kind test as the filling loop below, plus one
        // place for each record.
        dead.entries = workspace<dead_entry>(static_cast<long long>(n_del) + n_records);
        for (DS_node_header* h = first_of(p->del); h != nullptr; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_deleted) dead.entries[dead.n++] = {h->node_tag, DS__header_type(*h), h};
        for (int i = 0; i < n_records; ++i) dead.entries[dead.n++] = {records[i].tag, records[i].type, nullptr};
        std::sort(dead.entries, dead.entries + dead.n, [](const dead_entry& a, const dead_entry& b) { return a.tag < b.tag; });
        // After sorting, equal tags are neighbours. A repeat means either two records for one tag
        // or a record for a tag that the partition has already logged as deleted; find could then
        // return either of them.
        if (std::adjacent_find(dead.entries, dead.entries + dead.n,
                               [](const dead_entry& a, const dead_entry& b) { return a.tag == b.tag; }) != dead.entries + dead.n)
            corrupt("A tag of the delta is deleted twice");

        // Check everything before the log changes.
        for (int i = 0; i < n_records; ++i) {
            const full_record& r = records[i];
            // A live node may carry a record's tag only if it is of kind new, that is, if the tag
            // was taken into use again after the node in the record had died.
            if (node* live = DS_node_of_tag(r.tag); live != nullptr && DS_header_kind(*DS__header_of(live)) != DS_kind_new)
                corrupt("Record $d of the delta names live $node", i, live);
            // A deleted node is still held under this tag. Folding will copy the record's body
            // into that same chunk, so its type and size must match exactly.
            if (node* kept = DS__node_of_tag_raw(r.tag); kept != nullptr && DS_node_of_tag(r.tag) == nullptr) {
                const DS_node_header* h = DS__header_of(kept);
                if (DS__header_type(*h) != r.type || DS__body_bytes(h) != r.length)
                    corrupt("Record $d of the delta (tag $d, type $d, length $d) does not fit the model", i, r.tag,
                            static_cast<int>(r.type), r.length);
            }
            if (!tags_resolve(r.type, r.body, r.length, dead)) corrupt("Record $d of the delta names dead nodes", i);
        }
        {
            // A sorted copy is used so that pair_tags stays in step with pair_types. A repeated
            // pair would be folded twice, and the second time the node would already be of kind
            // new.
            int* sorted = workspace<int>(n_pairs);
            std::copy(pair_tags, pair_tags + n_pairs, sorted);
            std::sort(sorted, sorted + n_pairs);
            if (std::adjacent_find(sorted, sorted + n_pairs) != sorted + n_pairs) corrupt("A pair of the delta is repeated");
        }
        for (int i = 0; i < n_pairs; ++i) {
            node* n = DS_node_of_tag(pair_tags[i]);
            // Only a `del` entry already in the partition counts. A record of this delta with the
            // same tag still has a null h and does not satisfy the test.
            const bool has_del = dead.find(pair_tags[i]) != nullptr && dead.find(pair_tags[i])->h != nullptr;
            // The node created since the preceding pmark is gone: its tag is unused or belongs to
            // a newer node. Its `del` entry must then exist, as folding drops it.
            if (n == nullptr || DS_header_kind(*DS__header_of(n)) == DS_kind_new) {
                if (!has_del) corrupt("Del node not found: tag $d", pair_tags[i]);
                continue;
            }
            if (DS__partition_of_header(DS__header_of(n)) != p || DS_header_kind(*DS__header_of(n)) > DS_kind_mod)
                corrupt("invalid state of $frame", DS__header_of(n));
            // Folded, the pair would make the node a `new` entry of the log,
            // which the next undo frees under the partition.
            if (DS__is_partition_bookkeeping(n, p)) corrupt("Removed node $node is its partition's bookkeeping", n);
            // A stored type of NULLP_nt means that no type was recorded, and it matches any node.
            if (pair_types[i] != NULLP_nt && pair_types[i] != DS_node_type(n))
                corrupt("Removed node $node is type $node_type, type in delta is $node_type", n, DS_node_type(n),
                        static_cast<int>(pair_types[i]));
        }
        for (int i = 0; i < n_changed; ++i) {
            node* n = DS_node_of_tag(changed_tags[i]);
            long long size = -1;
            int type = 0;
            if (n != nullptr && DS__partition_of_header(DS__header_of(n)) == p &&
                DS_header_kind(*DS__header_of(n)) <= DS_kind_mod) {
                size = DS__body_bytes(DS__header_of(n));
                type = DS_node_type(n);
                // With a live node of kind new, the image belongs to an earlier node of the same
                // tag, so that node's `del` entry has to be there for folding to drop.
                if (DS_header_kind(*DS__header_of(n)) == DS_kind_new) {
                    const dead_entry* e = dead.find(changed_tags[i]);
                    if (e == nullptr || e->h == nullptr) corrupt("Del node not found: tag $d", changed_tags[i]);
                }
            } else if (const dead_entry* e = dead.find(changed_tags[i]); e != nullptr && e->h != nullptr) {
                size = DS__body_bytes(e->h);
                type = e->type;
            } else {
                // A dead tag's image belongs over its `del` entry's body.
                corrupt("Del node not found: tag $d", changed_tags[i]);
            }
            // Folding copies changed_lengths[i] bytes over an existing body or log copy, so a
            // different size would overrun it or leave part of it stale.
            if (size != changed_lengths[i])
                corrupt("Changed tag $d is size $d, size in delta is $d", changed_tags[i], static_cast<int>(size),
                        changed_lengths[i]);
            if (changed_types[i] != NULLP_nt && changed_types[i] != type)
                corrupt("Changed tag $d is type $node_type, type in delta is $node_type", changed_tags[i], type,
                        static_cast<int>(changed_types[i]));
            if (!tags_resolve(type, changed_bodies[i], changed_lengths[i], dead))
                corrupt("Changed tag $d of the delta names dead nodes", changed_tags[i]);
        }
        // Cleared before the close, so that a close that fails is not tried again by the handler.
        reading = false;
        GMF_delta_close(key, false);

        // Fold: from here the log changes.
        ERR_hold_scope hold;
        const int thread = PTH_self();
        for (int i = 0; i < n_records; ++i) {
            const full_record& r = records[i];
            DS_node_header* h = nullptr;
            // The same test as in the check above: no live node has the tag, yet a deleted one is
            // still found under it.
            node* kept = DS_node_of_tag(r.tag) == nullptr ? DS__node_of_tag_raw(r.tag) : nullptr;
            if (kept != nullptr) {
                h = DS__header_of(kept);
                take_from_global_del_chain(h);
                DS__free_tag(r.tag, thread);
                // The held chunk itself becomes the `del` entry, so the node keeps its address;
                // otherwise a fresh entry of the recorded type and length is allocated.
                h->chain = first_of(p->del);
                first_of(p->del) = h;
                DS__set_partition_of_header(h, p);
            } else {
                h = DS__header_of(DS__alloc_del_node(p, r.type, r.length, thread));
            }
            h->node_tag = r.tag;
            if (r.typed) h->eph_traverse_transmit |= DS_header_transmit_bit;
            else h->eph_traverse_transmit &= ~DS_header_transmit_bit;
            std::memcpy(DS__node_of_header(h), r.body, static_cast<std::size_t>(r.length));
            const dead_entry* e = dead.find(r.tag);
            // Changing the entry in place is fine for the sorted table, because only h is written
            // and the tag stays as it was.
            const_cast<dead_entry*>(e)->h = h;
        }
        // A second pass, because records may point at each other: if record 0 names the tag of
        // record 5, that node has an address only after the first loop has run to its end.
        for (int i = 0; i < n_records; ++i) {
            DS_node_header* h = dead.find(records[i].tag)->h;
            swizzle_to_pointers_1(records[i].type, reinterpret_cast<char*>(DS__node_of_header(h)), records[i].length, dead,
                                  DS__node_of_header(h));
        }
        // Only marks the entry as dead. The chunk must outlive the loops below, since the table
        // still holds its address and changed images may yet be resolved through it.
        auto drop_del_entry = [&](int tag) {
            const dead_entry* e = dead.find(tag);
            if (e == nullptr || e->h == nullptr) {
                ERR_report(module_name, file_label, "delete_current_delta", ERR_mild_internal, 0,
                           "Del node not found: tag $d", tag);
                return;
            }
            DS__set_kind(*e->h, DS_kind_dead);
        };
        // A node created after the preceding pmark and still present becomes a `new` entry. One
        // that has since been deleted existed at neither end of the folded span, so its `del`
        // entry is dropped and no trace of it stays in the log.
        for (int i = 0; i < n_pairs; ++i) {
            node* n = DS_node_of_tag(pair_tags[i]);
            DS_node_header* h = n == nullptr ? nullptr : DS__header_of(n);
            const int kind = h == nullptr ? DS_kind_deleted : DS_header_kind(*h);
            if (kind == DS_kind_old || kind == DS_kind_mod) {
                // A new node needs no earlier image. The copy is reached through h->chain, so it
                // has to be dealt with before that field is reused for the new chain.
                if (kind == DS_kind_mod) DS__kill_copy(p, h->chain);
                DS__set_kind(*h, DS_kind_new);
                h->chain = first_of(p->new_);
                first_of(p->new_) = h;
                ++p->n_live_in_new;
            } else {
                drop_del_entry(pair_tags[i]);
            }
        }
        // Each image shows a node as it was at the preceding pmark. An unchanged node gets a log
        // copy; a node that already has one gets the older image written over it; a deleted node
        // gets it written into its `del` entry.
        for (int i = 0; i < n_changed; ++i) {
            node* n = DS_node_of_tag(changed_tags[i]);
            DS_node_header* h = n == nullptr ? nullptr : DS__header_of(n);
            const int type = h != nullptr ? DS__header_type(*h) : dead.find(changed_tags[i])->type;
            swizzle_to_pointers_1(type, changed_bodies[i], changed_lengths[i], dead, n);
            const int kind = h == nullptr ? DS_kind_deleted : DS_header_kind(*h);
            if (kind == DS_kind_old) {
                make_log_copy(p, h, changed_bodies[i]);
            } else if (kind == DS_kind_new) {
                // The tag was reused after the pmark: the node leaves the new
                // chain for the copy chain.
                drop_del_entry(changed_tags[i]);
                // make_log_copy overwrites h->chain, so the node must leave the new chain first or
                // the entries after it would be lost.
                unlink_from_new(p, h);
                make_log_copy(p, h, changed_bodies[i]);
                --p->n_live_in_new;
            } else if (kind == DS_kind_mod) {
                // The body of the copy begins right after its header, which is where h->chain + 1
                // points.
                std::memcpy(h->chain + 1, changed_bodies[i], static_cast<std::size_t>(changed_lengths[i]));
            } else {
                const dead_entry* e = dead.find(changed_tags[i]);
                std::memcpy(DS__node_of_header(e->h), changed_bodies[i], static_cast<std::size_t>(changed_lengths[i]));
            }
        }
        DS__sweep_copy_chain(p);
        // Dropped `del` entries go.
        {
            // Frees what drop_del_entry marked. The successor is read before the chunk is freed,
            // and `before` moves on only past entries that stay, so runs of dead entries are
            // unlinked correctly.
            DS_node_header* before = DS__header_of(p->del);
            for (DS_node_header* h = before->chain; h != nullptr;) {
                DS_node_header* next = h->chain;
                if (DS_header_kind(*h) == DS_kind_dead) {
                    before->chain = next;
                    DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
                } else {
                    before = h;
                }
                h = next;
            }
        }
        // Has to come before unlink_pmark, which changes the root's first_following that this call
        // compares with pmark.
        drop_receive_data(p, pmark);
        p->current_pmark = pmark->preceding;
        // With nothing new, copied or deleted in the log, the partition's contents are those of
        // the preceding pmark, and it counts as standing at that pmark.
        const bool empty = p->n_live_in_new == 0 && p->n_live_in_copy == 0 && first_of(p->del) == nullptr;
        p->at_pmark = empty;
        unlink_pmark(p, pmark);
        DS_free(pmark);
        // From here the delta has no owner. Should the deletion below fail, the handler tries it
        // once more.
        freed = true;
        GMF_delta_delete(key, true);
        DS_temp_clear(frame);
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (reading) GMF_delta_close(key, true);
        if (freed) GMF_delta_delete(key, true);
        DS_temp_clear(frame);
        const int code = failure.record.code;
        if (code == DS_code_applio || code == DS_code_read_error || code == DS_code_open_failed ||
            code == DS_code_close_failed)
            return 1;
        if (code == DS_code_corrupt) return 2;
        ERR_report(module_name, file_label, "delete_current_delta", ERR_resignal, 0, "resignalling error $d", code);
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Merging a pmark's delta into its only follower's
// ---------------------------------------------------------------------------

namespace {

// A delta held in memory as parallel arrays. Entries that the merge cancels have their live flag
// cleared instead of being removed, so indices into the arrays stay valid.
struct whole_delta {
    full_record* records = nullptr;
    int n_records = 0;
    int* pair_tags = nullptr;
    std::int16_t* pair_types = nullptr;
    bool* pair_live = nullptr;
    int n_pairs = 0;
    int* changed_tags = nullptr;
    std::int16_t* changed_types = nullptr;
    int* changed_lengths = nullptr;
    char** changed_bodies = nullptr;
    bool* changed_live = nullptr;
    int n_changed = 0;
};

[[noreturn]] void merge_corrupt(const char* format, const auto&... args)
{
    ERR_report(module_name, file_label, "DS__merge_deltas", ERR_exception, DS_code_corrupt, format, args...);
    __builtin_unreachable();
}

// Reads a whole delta of a pmark into workspace, every count and length
// checked before it sizes anything; pairs and changed entries end sorted by
// tag (a pair list stored sorted is not sorted again).
void read_whole(const PMARK_s* m, whole_delta& d)
{
    // The direction decides which count is which. In a forward delta the records are the created
    // nodes, so n_new_nodes of 5 and n_del_nodes of -2 mean five records and two pairs; in the
    // other direction the two counts change places.
    const bool forward = m->delta_is_forward;
    const int records_count = forward ? m->n_new_nodes : m->n_del_nodes;
    const int pairs_count = forward ? m->n_del_nodes : m->n_new_nodes;
    d.n_records = absolute(records_count);
    d.n_pairs = absolute(pairs_count);
    d.n_changed = m->n_copy_mod_nodes;
    if (d.n_changed < 0 || d.n_records > most_entries || d.n_pairs > most_entries || d.n_changed > most_entries)
        merge_corrupt("Delta of $node has counts $d, $d, $d", reinterpret_cast<const node*>(m), d.n_records, d.n_pairs,
                      d.n_changed);
    const int key = m->delta_key;
    d.records = workspace<full_record>(d.n_records);
    for (int i = 0; i < d.n_records; ++i) {
        char head[12];
        DS__delta_read(key, head, 12);
        full_record& r = d.records[i];
        std::memcpy(&r.tag, head, 4);
        std::memcpy(&r.type, head + 4, 2);
        std::memcpy(&r.length, head + 8, 4);
        r.typed = head[6] == 'T';
        if (r.tag <= 0 || r.tag > highest_tag || !DS__body_fits_type(r.type, r.length))
            merge_corrupt("Record $d of the delta (tag $d, type $d, length $d) does not fit the model", i, r.tag,
                          static_cast<int>(r.type), r.length);
        r.body = static_cast<char*>(DS_alloc(r.length, 2, nullptr));
        DS__delta_read(key, r.body, r.length);
    }
    d.pair_tags = workspace<int>(d.n_pairs);
    d.pair_types = workspace<std::int16_t>(d.n_pairs);
    d.pair_live = workspace<bool>(d.n_pairs);
    for (int i = 0; i < d.n_pairs; ++i) {
        char pair[6];
        DS__delta_read(key, pair, 6);
        std::memcpy(&d.pair_tags[i], pair, 4);
        std::memcpy(&d.pair_types[i], pair + 4, 2);
        d.pair_live[i] = true;
    }
    if (!std::is_sorted(d.pair_tags, d.pair_tags + d.n_pairs)) {
        // Sorting goes through an index so that each type follows its tag: tags 9, 4 give the
        // order 1, 0 and come out as 4, 9. The live flags need no reordering, as all of them are
        // true at this point.
        auto* order = workspace<int>(d.n_pairs);
        for (int i = 0; i < d.n_pairs; ++i) order[i] = i;
        std::sort(order, order + d.n_pairs, [&](int a, int b) { return d.pair_tags[a] < d.pair_tags[b]; });
        auto* tags = workspace<int>(d.n_pairs);
        auto* types = workspace<std::int16_t>(d.n_pairs);
        for (int i = 0; i < d.n_pairs; ++i) {
            tags[i] = d.pair_tags[order[i]];
            types[i] = d.pair_types[order[i]];
        }
        d.pair_tags = tags;
        d.pair_types = types;
    }
    // Changed entries stay in their stored order; changed_order supplies the sorted index used to
    // search them.
    d.changed_tags = workspace<int>(d.n_changed);
    d.changed_types = workspace<std::int16_t>(d.n_changed);
    d.changed_lengths = workspace<int>(d.n_changed);
    d.changed_bodies = workspace<char*>(d.n_changed);
    d.changed_live = workspace<bool>(d.n_changed);
    DS__delta_read(key, d.changed_tags, 4LL * d.n_changed);
    DS__delta_read(key, d.changed_types, 2LL * d.n_changed);
    DS__delta_read(key, d.changed_lengths, 4LL * d.n_changed);
    for (int i = 0; i < d.n_changed; ++i) {
        if (d.changed_lengths[i] <= 0 || d.changed_lengths[i] > 0x3FFFFFB8)
            merge_corrupt("Changed node $d of the delta has length $d", i, d.changed_lengths[i]);
        d.changed_bodies[i] = static_cast<char*>(DS_alloc(d.changed_lengths[i], 2, nullptr));
        DS__delta_read(key, d.changed_bodies[i], d.changed_lengths[i]);
        d.changed_live[i] = true;
    }
}

// Index of the pair with this tag, or -1. Relies on read_whole having left pair_tags in ascending
// order.
int find_pair(const whole_delta& d, int tag)
{
    const int* at = std::lower_bound(d.pair_tags, d.pair_tags + d.n_pairs, tag);
    return at != d.pair_tags + d.n_pairs && *at == tag ? static_cast<int>(at - d.pair_tags) : -1;
}

// The changed entries of a delta sorted by tag, as indices.
int* changed_order(const whole_delta& d)
{
    auto* order = workspace<int>(d.n_changed);
    for (int i = 0; i < d.n_changed; ++i) order[i] = i;
    std::sort(order, order + d.n_changed, [&](int a, int b) { return d.changed_tags[a] < d.changed_tags[b]; });
    return order;
}

// Searches through the index from changed_order but returns a position in the changed arrays
// themselves, or -1.
int find_changed(const whole_delta& d, const int* order, int tag)
{
    const int* at = std::lower_bound(order, order + d.n_changed, tag,
                                     [&](int i, int t) { return d.changed_tags[i] < t; });
    return at != order + d.n_changed && d.changed_tags[*at] == tag ? *at : -1;
}

// Writes the same 12-byte layout that read_whole reads. The array starts zeroed, so the unused
// byte 7 is written as 0.
void write_head(const full_record& r)
{
    char head[12] = {};
    std::memcpy(head, &r.tag, 4);
    std::memcpy(head + 4, &r.type, 2);
    head[6] = r.typed ? 'T' : 'N';
    std::memcpy(head + 8, &r.length, 4);
    DS__delta_write(head, 12);
}

}  // namespace

// Combines the deltas of a and its follower b into one, gives it to b, puts b in a's place in the
// tree and frees a. The effect is that of applying Y and then X. Returns 0 when done and 1 after a
// caught failure.
int DS__merge_deltas(PMARK_s* a)
{
    PMARK_s* b = a->first_following;
    if (a->delta_key == 0)
        ERR_report(module_name, file_label, "DS__merge_deltas", ERR_severe, 0, "First PMARK has no delta\n$node",
                   reinterpret_cast<node*>(a));
    if (b == nullptr || b->delta_key == 0)
        ERR_report(module_name, file_label, "DS__merge_deltas", ERR_severe, 0, "Second PMARK has no delta\n$node",
                   reinterpret_cast<node*>(b));
    PARTITION_s* p = DS_partition_of_node(a);
    const bool forward = a->delta_is_forward;
    // Forward deltas are applied from a to b; the others lead back, so b's comes first. The rules
    // below depend only on which is applied first, not on the direction.
    PMARK_s* first = forward ? a : b;  // Y, applied first
    PMARK_s* second = forward ? b : a;  // X
    const int key_y = first->delta_key;
    const int key_x = second->delta_key;
    node* frame = DS_temp_mark();
    bool reading_x = false, reading_y = false, freed = false;
    int merged_key = 0;
    ERR_handler_scope handler;
    try {
        // Compares a with the root's first follower, so it has to run while a is still linked.
        drop_receive_data(p, a);
        whole_delta x, y;
        {
            ERR_hold_scope hold;
            GMF_delta_open_for_read(key_x, false);
            reading_x = true;
            GMF_delta_open_for_read(key_y, false);
            reading_y = true;
        }
        read_whole(second, x);
        read_whole(first, y);
        reading_x = reading_y = false;
        GMF_delta_close(key_x, false);
        GMF_delta_close(key_y, false);
        const int* x_order = changed_order(x);
        // Y's records against X, checked before anything is written.
        auto* y_record_keep = workspace<bool>(y.n_records);
        auto* y_record_image = workspace<int>(y.n_records);
        // Settles each node that Y creates. If X removes it, record and pair cancel: Y creates tag
        // 40, X removes 40, and neither is written. If X changes it, Y's record is kept but will
        // carry X's later image.
        for (int i = 0; i < y.n_records; ++i) {
            const full_record& r = y.records[i];
            y_record_keep[i] = true;
            y_record_image[i] = -1;
            if (const int k = find_pair(x, r.tag); k >= 0) {
                x.pair_live[k] = false;
                y_record_keep[i] = false;
            } else if (const int c = find_changed(x, x_order, r.tag); c >= 0) {
                // The merged record has Y's head in front of X's image, so type and length must
                // agree or the written length would not match the body.
                if (x.changed_lengths[c] != r.length ||
                    (x.changed_types[c] != NULLP_nt && x.changed_types[c] != r.type))
                    merge_corrupt("Record of tag $d (type $d, length $d) meets a change of type $d, length $d", r.tag,
                                  static_cast<int>(r.type), r.length, static_cast<int>(x.changed_types[c]),
                                  x.changed_lengths[c]);
                // The image now travels inside the record; written as a change too, it would
                // appear twice.
                x.changed_live[c] = false;
                y_record_image[i] = c;
            }
        }
        merged_key = DS__delta_open_for_write(b);
        int n_records = 0;
        for (int i = 0; i < x.n_records; ++i, ++n_records) {
            write_head(x.records[i]);
            DS__delta_write(x.records[i].body, x.records[i].length);
        }
        for (int i = 0; i < y.n_records; ++i) {
            if (!y_record_keep[i]) continue;
            write_head(y.records[i]);
            const int c = y_record_image[i];
            if (c >= 0) DS__delta_write(x.changed_bodies[c], x.changed_lengths[c]);
            else DS__delta_write(y.records[i].body, y.records[i].length);
            ++n_records;
        }
        int n_pairs = 0;
        // Merges two sorted lists, so the result is sorted as well. With X holding 3 and a
        // cancelled 8, and Y holding 5, it takes 3, skips 8 and then takes 5.
        for (int i = 0, j = 0; i < x.n_pairs || j < y.n_pairs;) {
            if (i < x.n_pairs && !x.pair_live[i]) {
                ++i;
                continue;
            }
            const bool take_x = j >= y.n_pairs || (i < x.n_pairs && x.pair_tags[i] <= y.pair_tags[j]);
            const int tag = take_x ? x.pair_tags[i] : y.pair_tags[j];
            const std::int16_t type = take_x ? x.pair_types[i] : y.pair_types[j];
            DS__delta_write(&tag, 4);
            DS__delta_write(&type, 2);
            ++n_pairs;
            if (take_x) ++i;
            else ++j;
        }
        auto* y_keep = workspace<bool>(y.n_changed);
        int n_changed = 0;
        for (int i = 0; i < y.n_changed; ++i) {
            // X comes later, so a change in Y counts only for a node that X neither removes nor
            // changes again.
            y_keep[i] = find_pair(x, y.changed_tags[i]) < 0 && find_changed(x, x_order, y.changed_tags[i]) < 0;
            if (y_keep[i]) ++n_changed;
        }
        for (int i = 0; i < x.n_changed; ++i)
            if (x.changed_live[i]) ++n_changed;
        // Visits the surviving changes, Y's before X's. The four passes below must use this same
        // order, as the tags, types, lengths and bodies are stored as columns matched by position
        // alone.
        auto each = [&](auto&& fn) {
            for (int i = 0; i < y.n_changed; ++i)
                if (y_keep[i]) fn(y, i);
            for (int i = 0; i < x.n_changed; ++i)
                if (x.changed_live[i]) fn(x, i);
        };
        each([](whole_delta& d, int i) { DS__delta_write(&d.changed_tags[i], 4); });
        each([](whole_delta& d, int i) { DS__delta_write(&d.changed_types[i], 2); });
        each([](whole_delta& d, int i) { DS__delta_write(&d.changed_lengths[i], 4); });
        each([](whole_delta& d, int i) { DS__delta_write(d.changed_bodies[i], d.changed_lengths[i]); });
        {
            ERR_hold_scope hold;
            DS__delta_close_write(true);
            // The merged delta is closed before b refers to it, so b does not name a half-written
            // one.
            b->delta_key = merged_key;
            (forward ? b->n_new_nodes : b->n_del_nodes) = n_records;
            (forward ? b->n_del_nodes : b->n_new_nodes) = -n_pairs;
            b->n_copy_mod_nodes = n_changed;
            // B takes A's place in the tree.
            PMARK_s* parent = a->preceding;
            b->preceding = parent;
            b->prev_sibling = a->prev_sibling;
            b->next_sibling = a->next_sibling;
            // If a was the first of its siblings, the link to change is the parent's
            // first_following instead.
            if (a->prev_sibling != nullptr) a->prev_sibling->next_sibling = b;
            else if (parent != nullptr) parent->first_following = b;
            if (a->next_sibling != nullptr) a->next_sibling->prev_sibling = b;
            DS_free(a);
            freed = true;
        }
        GMF_delta_delete(key_x, true);
        GMF_delta_delete(key_y, true);
        DS_temp_clear(frame);
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (reading_x) GMF_delta_close(key_x, true);
        if (reading_y) GMF_delta_close(key_y, true);
        if (DS__delta_writing()) DS__delta_close_write(false);
        // Which deltas survive depends on how far the merge got. Once a is freed, b owns the
        // merged delta and the two old ones go; before that, both pmarks still use their old
        // deltas, so the merged one is discarded if it was begun.
        if (freed) {
            GMF_delta_delete(key_x, true);
            GMF_delta_delete(key_y, true);
        } else if (merged_key != 0) {
            GMF_delta_delete(merged_key, true);
        }
        DS_temp_clear(frame);
        if (DS__is_delta_error(failure.record.code)) return 1;
        ERR_report(module_name, file_label, "DS__merge_deltas", ERR_resignal, 0, "resignalling error $d",
                   failure.record.code);
        return 1;
    }
}
