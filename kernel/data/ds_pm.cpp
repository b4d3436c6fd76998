// DS_PM: permanent node memory and the change chains.
//
// Every permanent frame's kind says how it stands against the last rollback
// mark: [old] 0 unchanged, [new] 1 made since, [mod] 2 changed since (word 3
// points to its copy), 3 deleted since (kept whole), 4 a copy of a [mod]
// frame as it was at the mark (word 2 points back), 8 dead. Three chains,
// linked through word 3 from dummy heads of kind 8, collect what matters for
// going back: new frames, deleted frames and copies.
//
// Invariants:
// - every frame on a chain has that chain's live kind or is dead; the live
//   and dead counters match the chains and the tail is the last frame;
// - a [mod] frame and its copy point at each other;
// - while no mark exists every frame is [new] and the change count is the
//   null integer; otherwise the change count counts allocations, loggings
//   and frees since the last mark;
// - a chain head (CHAIN_HEAD) is linked on none of these chains: its word 3
//   holds the first member of the chain it heads (the UNIVERSE's and the
//   partitions' chains), which a link of these chains would overwrite. It
//   is [new], [old] or deleted as every frame is, and is held instead in a
//   side list of its chain (new or del) kept outside the frames; the new
//   chain's live count counts the [new] ones all the same, so the sweep
//   policy sees every [new] frame.
//
// Moves between marks: DS__pm_commit (new mark: [new] and [mod] become
// [old], deleted and copies die), DS__pm_undo (back to the mark: [new] die,
// deleted and [mod] become [old] as they were), DS__pm_stop_logging (every
// frame [new]).

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/data/ds_pm_heads.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"

namespace {

struct DS__chain {
    DS_node_header head{};
    DS_node_header* tail = nullptr;
    int live = 0;
    int dead = 0;
    // Live frames of the chain's kind that are held in `heads` instead of
    // being linked: the chain heads (new and del chains).
    int unlinked = 0;
    std::vector<DS_node_header*> heads;
};

DS__chain DS__chains[3];
int DS__changes = NULL_INT;
int DS__logged[DS_type_table_size];
const int DS__live_kind[3] = {DS_kind_new, DS_kind_deleted, DS_kind_copy};

void DS__append(int chain, DS_node_header* h)
{
    DS__chain& c = DS__chains[chain];
    h->chain = nullptr;
    c.tail->chain = h;
    c.tail = h;
}

void DS__return_frame(int chain, DS_node_header* h, int thread)
{
    if (chain == DS_copy_chain) DS__SA_free_to_list(DS_domain_log, reinterpret_cast<char*>(h));
    else DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
}

void DS__sweep_chain(int chain, int thread)
{
    DS__chain& c = DS__chains[chain];
    DS_node_header* before = &c.head;
    for (DS_node_header* h = c.head.chain; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (DS_header_kind(*h) == DS_kind_dead) {
            before->chain = next;
            --c.dead;
            DS__return_frame(chain, h, thread);
        } else {
            before = h;
        }
        h = next;
    }
    c.tail = before;
}

void DS__sweep_if_due(int chain, int thread)
{
    const int free_hunks = DS__HA_free_hunks();
    const int k = free_hunks < 4 ? 5 * (free_hunks + 1) : 10;
    const DS__chain& c = DS__chains[chain];
    if (c.live < static_cast<long long>(k) * c.dead) DS__sweep_chain(chain, thread);
}

// The copy's fields and tag back into its frame; the copy link is left.
void DS__restore_from(DS_node_header* frame, const DS_node_header* copy)
{
    const long long bytes = DS__chunk_bytes(reinterpret_cast<const char*>(frame)) - DS_header_size;
    std::memcpy(frame + 1, copy + 1, static_cast<std::size_t>(bytes));
    frame->node_tag = copy->node_tag;
}

void DS__make_deleted(DS_node_header* h)
{
    h->chain = nullptr;
    DS__set_traversal_bits(*h, 0);
    DS__set_kind(*h, DS_kind_deleted);
    DS__set_bb_byte(*h, 0);
    DS__append(DS_del_chain, h);
    ++DS__chains[DS_del_chain].live;
}

// A chain head into, or out of, the side list of `chain`; the live count
// follows.
void DS__hold_head(int chain, DS_node_header* h)
{
    DS__chain& c = DS__chains[chain];
    c.heads.push_back(h);
    ++c.unlinked;
    ++c.live;
}

void DS__release_head(int chain, DS_node_header* h)
{
    DS__chain& c = DS__chains[chain];
    auto at = std::find(c.heads.begin(), c.heads.end(), h);
    if (at == c.heads.end()) return;
    c.heads.erase(at);
    --c.unlinked;
    --c.live;
}

// Every chain head held for `chain` leaves its list: it becomes [old], or
// its storage is returned when `free_them`.
void DS__settle_heads(int chain, bool free_them, int thread)
{
    DS__chain& c = DS__chains[chain];
    for (DS_node_header* h : c.heads) {
        if (free_them) {
            DS__free_fill(h);
            DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
        } else {
            DS__set_kind(*h, DS_kind_old);
            DS__set_bb_byte(*h, 0);
        }
    }
    c.live -= c.unlinked;
    c.unlinked = 0;
    c.heads.clear();
}

// The logged-node counters serve the diagnostics alone: they count every
// logging, and are reset before a task on the workers and printed after it
// only while diagnostics are on.
bool DS__diagnostics_on() { return ERR_diagnostics_switch(-1) == 1; }

void DS__prestart()
{
    if (DS__diagnostics_on()) std::memset(DS__logged, 0, sizeof DS__logged);
}

void DS__final()
{
    if (!DS__diagnostics_on()) return;
    for (int t = 0; t < DS_type_table_size; ++t)
        if (DS__logged[t] != 0) {
            const DS_type_descriptor* d = DS_type_descriptor_of(t);
            UTL_printf("DS_PM: logged %s\n", d != nullptr ? d->name : "?");
        }
}

bool DS__check_chain(int chain)
{
    DS__chain& c = DS__chains[chain];
    static const char* const messages[3] = {"frame in new-chain has wrong state: $frame",
                                            "frame in del-chain has wrong state: $frame",
                                            "frame in copy-chain has wrong state: $frame"};
    // The held heads are live members of the chain: their count is part of
    // the live count, repaired and reported as it is.
    int live = static_cast<int>(c.heads.size()), dead = 0;
    if (c.unlinked != live) {
        ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0,
                   "live-count-mismatch: global count is $d: local count is $d", c.unlinked, live);
        c.unlinked = live;
    }
    for (DS_node_header* h : c.heads)
        if (DS_header_kind(*h) != DS__live_kind[chain] || DS__header_type(*h) != CHAIN_HEAD_nt) {
            ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0, messages[chain], h);
            return false;
        }
    DS_node_header* last = &c.head;
    for (DS_node_header* h = c.head.chain; h != nullptr; last = h, h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_dead) {
            ++dead;
            continue;
        }
        if (kind != DS__live_kind[chain]) {
            ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0, messages[chain], h);
            return false;
        }
        if (chain == DS_copy_chain) {
            DS_node_header* frame = h->ring;
            if (frame == nullptr || DS_header_kind(*frame) != DS_kind_mod || frame->chain != h) {
                ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0,
                           "mod-of-copy is wrong ... \n mod = $frame\n copy = $frame", frame, h);
                return false;
            }
        }
        ++live;
    }
    if (c.tail != last) {
        ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0,
                   chain == 0   ? "tail_of_new_chain is wrong ... \n\n ... should be: $frame        \n\n ... but is actually: $frame"
                   : chain == 1 ? "tail_of_del_chain is wrong ... \n\n ... should be: $frame        \n\n ... but is actually: $frame"
                                : "tail_of_copy_chain is wrong ... \n\n ... should be: $frame        \n\n ... but is actually: $frame",
                   last, c.tail);
        c.tail = last;
    }
    if (c.dead != dead) {
        ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0,
                   "dead-count-mismatch: global count is $d: local count is $d", c.dead, dead);
        c.dead = dead;
    }
    if (c.live != live) {
        ERR_report("DS", "DS_PM", "DS__pm_check", ERR_mild_internal, 0,
                   "live-count-mismatch: global count is $d: local count is $d", c.live, live);
        c.live = live;
    }
    return true;
}

}  // namespace

int DS_PM_init(int action)
{
    if (action == 1) {
        if (DS__roll_init(1) == 3) return 3;
        for (DS__chain& c : DS__chains) {
            c = DS__chain{};
            c.head = DS__header_template();
            DS__set_kind(c.head, DS_kind_dead);
            c.tail = &c.head;
        }
        DS__changes = NULL_INT;
        PTH_register_prestartroutine(DS__prestart);
        PTH_register_finalroutine(DS__final);
        return 1;
    }
    DS__roll_init(2);
    return 3;
}

// The size is not rounded up for the user field: the field sits at the
// chunk's end and is read and written bytewise, and a node's element count
// is taken from its exact data size (an ATTRIB_DEF, 53 bytes and one per
// field, is the one user-field type whose size is not a multiple of 4).
node* DS__pm_alloc(int type, int n, DS_node_header* chunk, int thread)
{
    const long long data = DS__data_size(type, n);
    const long long user = DS_type_has_user_field(type) ? 4LL * DS_user_field_length() : 0;
    if (data < 0)
        ERR_report("DS", "DS_PM", "DS__pm_alloc", ERR_severe, 0, "requested allocation too small: n_bytes = $d",
                   static_cast<int>(data < -0x7FFFFFFF ? -0x7FFFFFFF : data));
    if (data + user > DS_max_allocation_bytes)
        ERR_report("DS", "DS_PM", "DS__pm_alloc", ERR_exception, DS_code_too_large,
                   "requested allocation too large: n_bytes = $d",
                   static_cast<int>(data + user > 0x7FFFFFFF ? 0x7FFFFFFF : data + user));
    if (data + user > DS_stream_buffer_bytes && DS__chains[DS_new_chain].dead > 0)
        DS__sweep_chain(DS_new_chain, thread);
    ERR_hold_scope hold;
    DS_node_header* h = chunk;
    if (h == nullptr) {
        char* c = DS__SA_alloc(DS_domain_node, data + user + DS_header_size, thread);
        if (c == nullptr) return nullptr;
        h = reinterpret_cast<DS_node_header*>(c);
        *h = DS__header_template();
    }
    DS__set_header_type(*h, type);
    h->eph_traverse_transmit = DS_type_starts_transmitted(type) ? DS_header_transmit_bit : 0;
    h->ring = nullptr;
    DS__set_bb_byte(*h, 0);
    h->previous = nullptr;
    h->node_tag = 0;
    h->partition_tag = 0;
    node* result = DS__node_of_header(h);
    if (user > 0) std::memset(DS__user_field_of(result), 0, static_cast<std::size_t>(user));
    DS__set_kind(*h, DS_kind_new);
    if (type == CHAIN_HEAD_nt) {
        DS__hold_head(DS_new_chain, h);
    } else {
        DS__append(DS_new_chain, h);
        ++DS__chains[DS_new_chain].live;
    }
    DS__count_change();
    return result;
}

void DS__pm_free(DS_node_header* h, int thread)
{
    ERR_hold_scope hold;
    if (DS__header_type(*h) == CHAIN_HEAD_nt) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_new) {
            // Made since the last mark (or no mark exists), so nothing
            // brings it back: it goes at once, and the new chain is swept
            // on the policy of every [new] frame's free.
            DS__release_head(DS_new_chain, h);
            DS__free_fill(h);
            DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
            DS__sweep_if_due(DS_new_chain, thread);
        } else if (kind == DS_kind_old) {
            // Kept whole until the next mark, so going back to the last one
            // finds the chains its owner names.
            DS__set_traversal_bits(*h, 0);
            DS__set_kind(*h, DS_kind_deleted);
            DS__set_bb_byte(*h, 0);
            DS__hold_head(DS_del_chain, h);
        } else {
            ERR_report("DS", "DS_PM", "DS__pm_free", ERR_mild_internal, 0,
                       "frame $-frame is not [old],[mod] or [new], so cannot be freed", h);
        }
        DS__count_change();
        return;
    }
    switch (DS_header_kind(*h)) {
    case DS_kind_old:
        DS__make_deleted(h);
        break;
    case DS_kind_new:
        DS__set_kind(*h, DS_kind_dead);
        DS__free_fill(h);
        --DS__chains[DS_new_chain].live;
        ++DS__chains[DS_new_chain].dead;
        DS__sweep_if_due(DS_new_chain, thread);
        break;
    case DS_kind_mod: {
        DS_node_header* copy = h->chain;
        DS__restore_from(h, copy);
        h->chain = nullptr;
        h->ring = nullptr;
        DS__set_eph_byte(*h, 0);
        DS__set_traversal_bits(*h, 0);
        DS__set_kind(*copy, DS_kind_dead);
        --DS__chains[DS_copy_chain].live;
        ++DS__chains[DS_copy_chain].dead;
        DS__make_deleted(h);
        DS__sweep_if_due(DS_copy_chain, thread);
        break;
    }
    default:
        ERR_report("DS", "DS_PM", "DS__pm_free", ERR_mild_internal, 0,
                   "frame $-frame is not [old],[mod] or [new], so cannot be freed", h);
        break;
    }
    DS__count_change();
}

void DS_bb_set(node* n, int bb)
{
    const bool lock = PTH_thread_system_running;
    if (lock) PTH_get_lock(PTH_lock_DS, "DS", "DS_bb_set", -1);
    DS__set_bb_byte(*DS__header_of(n), bb);
    if (lock) PTH_free_lock(PTH_lock_DS);
}

// Marks the nodes of `kind` on `chain` dead (their data filled when the
// free-fill switch is on) and sweeps the chain.
static void kill_and_sweep(int chain, int kind, int thread)
{
    for (DS_node_header* h = DS__chains[chain].head.chain; h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == kind) {
            DS__set_kind(*h, DS_kind_dead);
            DS__free_fill(h);
            --DS__chains[chain].live;
            ++DS__chains[chain].dead;
        }
    DS__sweep_chain(chain, thread);
}

// Empties `chain`: its nodes of `kind` become old nodes off any chain, the
// dead ones are freed.
static void settle_as_old(int chain, int kind, int thread)
{
    DS__chain& c = DS__chains[chain];
    for (DS_node_header* h = c.head.chain; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (DS_header_kind(*h) == kind) {
            DS__set_kind(*h, DS_kind_old);
            h->chain = nullptr;
            --c.live;
        } else {
            --c.dead;
            DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
        }
        h = next;
    }
    c.head.chain = nullptr;
    c.tail = &c.head;
}

// Ends each copy on the copy chain: `restore` is given the copy first,
// then its frame becomes an old node off any chain and the copy dies; the
// copy chain is swept.
template <class Restore>
static void end_copies(int thread, Restore restore)
{
    for (DS_node_header* h = DS__chains[DS_copy_chain].head.chain; h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_copy) {
            restore(h);
            DS_node_header* frame = h->ring;
            frame->chain = nullptr;
            DS__set_kind(*frame, DS_kind_old);
            DS__set_kind(*h, DS_kind_dead);
            --DS__chains[DS_copy_chain].live;
            ++DS__chains[DS_copy_chain].dead;
        }
    DS__sweep_chain(DS_copy_chain, thread);
}

void DS__pm_commit(int thread)
{
    ERR_hold_scope hold;
    kill_and_sweep(DS_del_chain, DS_kind_deleted, thread);
    DS__settle_heads(DS_del_chain, true, thread);

    settle_as_old(DS_new_chain, DS_kind_new, thread);
    DS__settle_heads(DS_new_chain, false, thread);

    end_copies(thread, [](DS_node_header*) {});
}

void DS__pm_undo(int thread)
{
    ERR_hold_scope hold;
    kill_and_sweep(DS_new_chain, DS_kind_new, thread);
    DS__settle_heads(DS_new_chain, true, thread);

    settle_as_old(DS_del_chain, DS_kind_deleted, thread);
    DS__settle_heads(DS_del_chain, false, thread);

    end_copies(thread, [](DS_node_header* copy) {
        DS_node_header* frame = copy->ring;
        DS__restore_from(frame, copy);
        DS__set_traversal_bits(*frame, 0);
        frame->ring = nullptr;
        DS__set_eph_byte(*frame, 0);
        DS__set_bb_byte(*frame, 0);
    });
}

void DS__pm_stop_logging(int thread)
{
    ERR_hold_scope hold;
    kill_and_sweep(DS_del_chain, DS_kind_deleted, thread);
    DS__settle_heads(DS_del_chain, true, thread);

    for (DS_node_header* h = DS__chains[DS_copy_chain].head.chain; h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_copy) {
            DS_node_header* frame = h->ring;
            DS__set_kind(*h, DS_kind_dead);
            --DS__chains[DS_copy_chain].live;
            ++DS__chains[DS_copy_chain].dead;
            DS__set_kind(*frame, DS_kind_new);
            DS__append(DS_new_chain, frame);
            ++DS__chains[DS_new_chain].live;
        }
    DS__sweep_chain(DS_copy_chain, thread);

    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, 0, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        if (DS_header_kind(*h) != DS_kind_old) continue;
        DS__set_kind(*h, DS_kind_new);
        if (DS__header_type(*h) == CHAIN_HEAD_nt) {
            DS__hold_head(DS_new_chain, h);
            continue;
        }
        DS__append(DS_new_chain, h);
        ++DS__chains[DS_new_chain].live;
    }
}

bool DS__pm_check()
{
    return DS__check_chain(DS_del_chain) && DS__check_chain(DS_new_chain) && DS__check_chain(DS_copy_chain);
}

void DS__pm_append_copy(DS_node_header* copy)
{
    DS__append(DS_copy_chain, copy);
    ++DS__chains[DS_copy_chain].live;
    const int type = DS__header_type(*copy);
    // The counters count with diagnostics off too (only their reset and
    // print wait for the switch), so a long session could run one past the
    // largest int: a count stops there.
    if (type >= 0 && type < DS_type_table_size && DS__logged[type] < INT_MAX) ++DS__logged[type];
}

void DS__pm_sweep(int chain) { DS__sweep_chain(chain, PTH_self()); }
int DS__pm_live(int chain) { return DS__chains[chain].live; }
int DS__pm_dead(int chain) { return DS__chains[chain].dead; }
void DS__pm_set_live(int chain, int count) { DS__chains[chain].live = count; }
DS_node_header* DS__pm_first(int chain) { return DS__chains[chain].head.chain; }

DS_node_header* DS__pm_held_head(int chain, int i)
{
    const std::vector<DS_node_header*>& heads = DS__chains[chain].heads;
    return i >= 0 && i < static_cast<int>(heads.size()) ? heads[static_cast<std::size_t>(i)] : nullptr;
}
int DS_change_count() { return DS__changes; }
void DS__set_change_count(int count) { DS__changes = count; }

void DS__count_change()
{
    if (DS__changes != NULL_INT) ++DS__changes;
}
