// DS_LOG: rollback logging of permanent nodes, the UNIVERSE root of the data
// structure, and the per-partition form of the same bookkeeping used in
// partition-rollback mode.
//
// Invariants:
// - a permanent node is logged before its first change after a mark: its
//   whole allocation is copied into the log domain (kind 4, word 2 back to
//   the node), the node becomes kind 2 and its word 3 points to the copy;
//   between two marks a node is logged at most once;
// - a copy that cannot be stored leaves the node unlogged (kind 0), and the
//   allocator's report makes the interface call fail;
// - the UNIVERSE is built once at data-structure start, after the tag table
//   and before any user-field type is registered, so its nodes take high
//   tags; its first partition holds the session's ROLL_DATA;
// - in partition-rollback mode a permanent node's word 5 names its
//   partition, or, while it belongs to none, the node before it on the
//   UNIVERSE's new chain.

#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/data/ds_pmark_holders.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/model/mod.h"

namespace {

UNIVERSE_s* DS__the_universe = nullptr;
bool DS__partition_mode = false;

node* DS__as_node(void* p) { return static_cast<node*>(p); }

// Copies a node's whole allocation into the log domain; null when the log
// domain had no room (reported there).
DS_node_header* DS__make_copy(DS_node_header* h, int thread)
{
    const long long bytes = DS__chunk_bytes(reinterpret_cast<char*>(h));
    char* c = DS__SA_alloc(DS_domain_log, bytes, thread);
    if (c == nullptr) return nullptr;
    std::memcpy(c, h, static_cast<std::size_t>(bytes));
    auto* copy = reinterpret_cast<DS_node_header*>(c);
    DS__set_kind(*copy, DS_kind_copy);
    copy->ring = h;
    copy->chain = nullptr;
    return copy;
}

CHAIN_HEAD_s* DS__chain_head(void* p) { return static_cast<CHAIN_HEAD_s*>(p); }
DS_node_header*& DS__first_of(CHAIN_HEAD_s* head) { return DS__header_of(head)->chain; }

bool DS__sweep_due(int live, int dead)
{
    const int free_hunks = DS__HA_free_hunks();
    if (free_hunks < 4) return live < 5LL * (free_hunks + 1) * dead;
    return live < 10LL * dead;
}

}  // namespace

// ---------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------

void DS__log(node* n)
{
    const bool lock = PTH_thread_system_running;
    if (lock) PTH_get_lock(PTH_lock_DS, "DS", "DS__log", -1);
    struct unlock {
        bool taken;
        ~unlock()
        {
            if (taken) PTH_free_lock(PTH_lock_DS);
        }
    } release{lock};
    DS_node_header* h = DS__header_of(n);
    if (DS_header_kind(*h) != DS_kind_old) return;
    if (DS__partition_mode) {
        DS__roll_log(n);
        return;
    }
    const int thread = PTH_self();
    ERR_hold_scope hold;
    if (DS__chunk_bytes(reinterpret_cast<char*>(h)) > DS_stream_buffer_bytes && DS__pm_dead(DS_copy_chain) > 0)
        DS__pm_sweep(DS_copy_chain);
    DS_node_header* copy = DS__make_copy(h, thread);
    if (copy != nullptr) {
        DS__pm_append_copy(copy);
        h->chain = copy;
        DS__set_kind(*h, DS_kind_mod);
    }
    DS__count_change();
}

// ---------------------------------------------------------------------------
// The UNIVERSE
// ---------------------------------------------------------------------------

int DS__init_universe(int action)
{
    if (action != 1) {
        DS__the_universe = nullptr;
        DS__forget_tags();
        DS__partition_mode = false;
        return 3;
    }
    auto* u = reinterpret_cast<UNIVERSE_s*>(DS_alloc_node(UNIVERSE_nt, 0, DS_permanent, nullptr));
    if (u == nullptr) return 3;
    DS_log_if_old(DS__as_node(u));
    u->root_tag_table = DS__tag_table();
    u->session_data = reinterpret_cast<SESSION_DATA_s*>(DS_alloc_node(SESSION_DATA_nt, 0, DS_permanent, nullptr));
    u->new_ = DS__chain_head(DS_alloc_node(CHAIN_HEAD_nt, 0, DS_permanent, nullptr));
    u->del = DS__chain_head(DS_alloc_node(CHAIN_HEAD_nt, 0, DS_permanent, nullptr));
    DS__the_universe = u;
    if (MOD_make_partition(true) == nullptr) return 3;
    return 1;
}

UNIVERSE_s* DS_universe() { return DS__the_universe; }

ROLL_DATA_s* DS_roll_data()
{
    if (DS__the_universe == nullptr || DS__the_universe->first_partition == nullptr) return nullptr;
    return reinterpret_cast<ROLL_DATA_s*>(DS__the_universe->first_partition->model_data);
}

SESSION_DATA_s* DS_session_data()
{
    return DS__the_universe == nullptr ? nullptr : DS__the_universe->session_data;
}

bool DS_is_first_partition(const PARTITION_s* p)
{
    return DS__the_universe != nullptr && DS__the_universe->first_partition == p;
}

PARTITION_s* DS__partition_of_header(const DS_node_header* h)
{
    if (DS__is_temporary_kind(DS_header_kind(*h)) || h->partition_tag == 0) return nullptr;
    node* p = DS_node_of_tag(h->partition_tag);
    if (p == nullptr || DS_node_type(p) != PARTITION_nt) return nullptr;
    return reinterpret_cast<PARTITION_s*>(p);
}

PARTITION_s* DS_partition_of_node(const void* n) { return DS__partition_of_header(DS__header_of(n)); }

void DS__set_partition_of_header(DS_node_header* h, const PARTITION_s* p)
{
    // Temporary data keeps its back link where a partition's tag would go.
    if (DS__is_temporary_kind(DS_header_kind(*h))) return;
    h->partition_tag = p == nullptr ? 0 : DS_tag_of_node(p);
}

void DS__leave_current_mark(PARTITION_s* p)
{
    UNIVERSE_s* u = DS__the_universe;
    if (u != nullptr && u->pmarks_at_current != nullptr && p->current_pmark != nullptr) {
        DS__pmark_array_append(u->pmarks_at_current, p->current_pmark);
        DS_log_if_old(DS__as_node(p->current_pmark));
        ++p->current_pmark->mark_use_count;
    }
    DS_log_if_old(DS__as_node(p));
    p->at_current_mark = false;
}

bool DS_partition_rollback_mode() { return DS__partition_mode; }
void DS_set_partition_rollback_mode() { DS__partition_mode = true; }

// ---------------------------------------------------------------------------
// Partition-rollback mode
// ---------------------------------------------------------------------------

bool DS__type_kept_per_partition(int type)
{
    if (type >= ASSEMBLY_nt && type <= VERTEX_nt) return true;
    if (type == BLEND_BOUND_nt || type == WORLD_nt) return false;
    if (type == REGION_nt || type == POINT_nt || type == TRANSFORM_nt || type == FEATURE_nt ||
        type == ATTRIBUTE_nt || type == ATTRIB_DEF_nt || type == PARTITION_nt || type == LIST_nt)
        return true;
    return DS_type_in_class(type, CURVE_cl) || DS_type_in_class(type, SURFACE_cl);
}

void DS__roll_log(node* n)
{
    ERR_hold_scope hold;
    DS_node_header* h = DS__header_of(n);
    PARTITION_s* p = DS__partition_of_header(h);
    if (p == nullptr)
        ERR_report("DS", "DS_LOG", "DS__roll_log", ERR_severe, 0, "NULL partition for $node", n);
    if (p->current_pmark == nullptr)
        ERR_report("DS", "DS_LOG", "DS__roll_log", ERR_severe, 0, "Partition is asleep: $node", n);
    if (DS__chunk_bytes(reinterpret_cast<char*>(h)) > DS_stream_buffer_bytes && p->n_dead_in_copy > 0)
        DS__sweep_copy_chain(p);
    DS_node_header* copy = DS__make_copy(h, PTH_self());
    if (copy == nullptr) return;
    DS_log_if_old(DS__as_node(p));
    DS_node_header*& first = DS__first_of(p->copy);
    copy->chain = first;
    first = copy;
    ++p->n_live_in_copy;
    h->chain = copy;
    DS__set_kind(*h, DS_kind_mod);
    if (p->at_current_mark) DS__leave_current_mark(p);
    p->at_pmark = false;
}

node* DS__alloc_permanent_node(int type, int n, DS_node_header* existing, bool tag_it, int thread)
{
    const long long data = DS__data_size(type, n);
    const bool user = DS_user_field_length() > 0 && (DS_type_has_user_field(type) || type == PARTITION_nt);
    const long long bytes = data + (user ? 4LL * DS_user_field_length() : 0);
    if (data <= 0)
        ERR_report("DS", "DS_LOG", "DS__alloc_permanent_node", ERR_severe, 0,
                   "requested allocation too small: n_bytes = $d", static_cast<int>(data < -0x7FFFFFFF ? -0x7FFFFFFF : data));
    if (bytes + DS_header_size > 0x3FFFFFD0)
        ERR_report("DS", "DS_LOG", "DS__alloc_permanent_node", ERR_exception, DS_code_too_large,
                   "requested allocation too large: n_bytes = $d", static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes));
    ERR_hold_scope hold;
    DS_node_header* h = existing;
    if (h == nullptr) {
        char* c = DS__SA_alloc(DS_domain_node, bytes + DS_header_size, thread);
        if (c == nullptr) return nullptr;
        h = reinterpret_cast<DS_node_header*>(c);
        *h = DS__header_template();
    }
    DS__set_header_type(*h, type);
    h->previous = nullptr;
    h->node_tag = 0;
    h->partition_tag = 0;
    h->ring = nullptr;
    DS__set_bb_byte(*h, 0);
    h->eph_traverse_transmit = 0;
    DS__set_kind(*h, DS_kind_new);
    h->chain = nullptr;
    if (DS_type_starts_transmitted(type)) h->eph_traverse_transmit |= DS_header_transmit_bit;
    node* result = DS__node_of_header(h);
    if (user) std::memset(DS__user_field_of(result), 0, 4 * static_cast<std::size_t>(DS_user_field_length()));
    if (tag_it) {
        DS__alloc_tag(result, thread);
        const bool on_new_chain = type > 9 && !(type >= ATTRIB_CALLBACKS_nt && type <= ATTRIB_DEF_nt) &&
                                  type != WORLD_nt && !(type >= 168 && type <= 172);
        if (on_new_chain && DS__the_universe != nullptr) {
            CHAIN_HEAD_s* head = DS__the_universe->new_;
            DS_node_header*& first = DS__first_of(head);
            h->chain = first;
            h->partition_tag = DS_tag_of_node(head);
            if (first != nullptr) first->partition_tag = h->node_tag;
            first = h;
        }
    }
    return result;
}

void DS__sweep_new_chain(PARTITION_s* p)
{
    DS_node_header* before = DS__header_of(p->new_);
    for (DS_node_header* h = before->chain; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (DS_header_kind(*h) == DS_kind_dead) {
            before->chain = next;
            --p->n_dead_in_new;
            DS__SA_free_chunk(reinterpret_cast<char*>(h), PTH_self());
        } else {
            before = h;
        }
        h = next;
    }
}

void DS__sweep_copy_chain(PARTITION_s* p)
{
    DS_node_header* before = DS__header_of(p->copy);
    for (DS_node_header* h = before->chain; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (DS_header_kind(*h) == DS_kind_dead) {
            before->chain = next;
            --p->n_dead_in_copy;
            DS__SA_free_to_list(DS_domain_log, reinterpret_cast<char*>(h));
        } else {
            before = h;
        }
        h = next;
    }
}

void DS__free_permanent_node(DS_node_header* h, int thread)
{
    ERR_hold_scope hold;
    PARTITION_s* p = DS__partition_of_header(h);
    const int tag_now = h->node_tag;
    auto remove_tag = [&]() {
        if (tag_now != 0 && DS__node_of_tag_raw(tag_now) == DS__node_of_header(h)) DS__free_tag(tag_now, thread);
    };
    if (p != nullptr && DS__header_type(*h) != PMARK_nt) {
        DS_log_if_old(DS__as_node(p));
        p->at_pmark = false;
        auto to_del_chain = [&]() {
            DS__set_bb_byte(*h, 0);
            DS__set_traversal_bits(*h, 0);
            remove_tag();
            DS__set_kind(*h, DS_kind_deleted);
            DS_node_header*& first = DS__first_of(p->del);
            h->chain = first;
            first = h;
        };
        switch (DS_header_kind(*h)) {
        case DS_kind_old:
            to_del_chain();
            return;
        case DS_kind_new:
            remove_tag();
            DS__set_kind(*h, DS_kind_dead);
            --p->n_live_in_new;
            ++p->n_dead_in_new;
            if (DS__sweep_due(p->n_live_in_new, p->n_dead_in_new)) DS__sweep_new_chain(p);
            return;
        case DS_kind_mod: {
            DS_node_header* copy = h->chain;
            const long long bytes = DS__chunk_bytes(reinterpret_cast<char*>(h)) - DS_header_size;
            std::memcpy(h + 1, copy + 1, static_cast<std::size_t>(bytes));
            DS__set_kind(*copy, DS_kind_dead);
            --p->n_live_in_copy;
            ++p->n_dead_in_copy;
            remove_tag();
            h->node_tag = copy->node_tag;
            to_del_chain();
            if (DS__sweep_due(p->n_live_in_copy, p->n_dead_in_copy)) DS__sweep_copy_chain(p);
            return;
        }
        default:
            ERR_report("DS", "DS_LOG", "DS__free_permanent_node", ERR_mild_internal, 0,
                       "frame $-frame is not [old],[mod] or [new], so cannot be freed", h);
            return;
        }
    }
    remove_tag();
    if (DS__the_universe != nullptr) {
        // Off the UNIVERSE's new chain, when the node is on it.
        DS_node_header* before = DS__header_of(DS__the_universe->new_);
        for (DS_node_header* x = before->chain; x != nullptr; before = x, x = x->chain)
            if (x == h) {
                before->chain = x->chain;
                if (x->chain != nullptr) x->chain->partition_tag = h->partition_tag;
                break;
            }
    }
    DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
}

// ---------------------------------------------------------------------------
// Partition-rollback mode: single steps shared with the pmarks and deltas
// ---------------------------------------------------------------------------

namespace {

// Frees a node: its tag leaves the table when the table still names it and
// its ephemerals are let go. In partition-rollback mode its storage goes
// outright, after it leaves the UNIVERSE's new chain when it is on it (no
// partition bookkeeping); otherwise the node sits on the session-wide
// chains, and leaves them as every freed node does.
void DS__discard_node(node* n)
{
    if (n == nullptr) return;
    DS_node_header* h = DS__header_of(n);
    if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == n) DS__free_tag(h->node_tag, PTH_self());
    if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
    if (!DS__partition_mode) {
        DS__pm_free(h, PTH_self());
        return;
    }
    DS__unlink_universe_new(h);
    DS__SA_free_chunk(reinterpret_cast<char*>(h), PTH_self());
}

bool DS__on_universe_new_chain(const DS_node_header* h)
{
    if (DS_header_kind(*h) != DS_kind_new || h->partition_tag == 0) return false;
    node* before = DS__node_of_tag_raw(h->partition_tag);
    return before != nullptr && DS_node_type(before) != PARTITION_nt && DS__header_of(before)->chain == h;
}

}  // namespace

bool DS__field_admits(const DS_field_descriptor& field, int type)
{
    if (field.target == 0) return true;
    if (field.target < 1000) return type == field.target;
    return DS_type_in_class(type, field.target);
}

long long DS__body_bytes(const DS_node_header* h)
{
    return DS__chunk_bytes(reinterpret_cast<const char*>(h)) - DS_header_size;
}

bool DS__body_fits_type(int type, long long body_bytes)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr || type == NULLP_nt || type == WORKSPACE_nt) return false;
    const long long user = DS_type_has_user_field(type) ? 4LL * DS_user_field_length() : 0;
    const long long data = body_bytes - user;
    if (body_bytes <= 0 || body_bytes + DS_header_size > 0x3FFFFFD0 || data < d->fixed_size) return false;
    if (d->element_size == 0) return data == d->fixed_size;
    return (data - d->fixed_size) % d->element_size == 0;
}

node* DS__alloc_del_node(PARTITION_s* p, int type, long long body_bytes, int thread)
{
    if (body_bytes <= 0)
        ERR_report("DS", "DS_LOG", "DS__alloc_del_node", ERR_severe, 0, "requested allocation too small: n_bytes = $d",
                   static_cast<int>(body_bytes < -0x7FFFFFFF ? -0x7FFFFFFF : body_bytes));
    if (body_bytes + DS_header_size > 0x3FFFFFD0)
        ERR_report("DS", "DS_LOG", "DS__alloc_del_node", ERR_exception, DS_code_too_large,
                   "requested allocation too large: n_bytes = $d",
                   static_cast<int>(body_bytes > 0x7FFFFFFF ? 0x7FFFFFFF : body_bytes));
    ERR_hold_scope hold;
    char* c = DS__SA_alloc(DS_domain_node, body_bytes + DS_header_size, thread);
    if (c == nullptr) return nullptr;
    auto* h = reinterpret_cast<DS_node_header*>(c);
    *h = DS__header_template();
    DS__set_header_type(*h, type);
    h->node_tag = 0;
    DS__clear_header_state(h);
    DS__set_kind(*h, DS_kind_deleted);
    DS_node_header*& first = DS__first_of(p->del);
    h->chain = first;
    first = h;
    DS__set_partition_of_header(h, p);
    return DS__node_of_header(h);
}

void DS__clear_header_state(DS_node_header* h)
{
    DS__set_bb_byte(*h, 0);
    h->ring = nullptr;
    h->eph_traverse_transmit &= 0xFF000000u | DS_header_transmit_bit;
}

void DS__unlink_universe_new(DS_node_header* h)
{
    if (!DS__on_universe_new_chain(h)) return;
    DS_node_header* before = DS__header_of(DS__node_of_tag_raw(h->partition_tag));
    before->chain = h->chain;
    if (h->chain != nullptr) h->chain->partition_tag = h->partition_tag;
    h->chain = nullptr;
    h->partition_tag = 0;
}

void DS__distribute(PARTITION_s* p, DS_node_header* h)
{
    const int type = DS__header_type(*h);
    char* data = reinterpret_cast<char*>(DS__node_of_header(h));
    DS__for_each_pointer_slot(type, DS__body_bytes(h), [&](const DS_field_descriptor& field, int, int offset) {
        node*& target = *reinterpret_cast<node**>(data + offset);
        if (target == nullptr) return;
        DS_node_header* t = DS__header_of(target);
        const bool live = DS__fr_validate(t, 12) && DS_header_kind(*t) <= DS_kind_mod;
        if (!live || !DS__field_admits(field, DS__header_type(*t))) {
            if (field.n_elements == 0)
                ERR_report("DS", "DS_LOG", "distribute_connected_nodes", ERR_warning, 0,
                           "Field $s of $node is not valid: $node", field.name, DS__node_of_header(h), target);
            else
                ERR_report("DS", "DS_LOG", "distribute_connected_nodes", ERR_warning, 0,
                           "Entry j in field $s of $node is not valid: $node", field.name,
                           DS__node_of_header(h), target);
            target = nullptr;
            return;
        }
        const int target_type = DS__header_type(*t);
        if (target_type == PARTITION_nt || target_type == UNIVERSE_nt || !DS__on_universe_new_chain(t)) return;
        DS__unlink_universe_new(t);
        DS__set_partition_of_header(t, p);
        DS_node_header*& first = DS__first_of(p->new_);
        t->chain = first;
        first = t;
        ++p->n_live_in_new;
        p->at_pmark = false;
    });
}

void DS__adopt_connected_nodes(PARTITION_s* p)
{
    ERR_hold_scope hold;
    for (DS_node_header* c = DS__first_of(p->copy); c != nullptr; c = c->chain)
        if (DS_header_kind(*c) == DS_kind_copy) DS__distribute(p, c->ring);
    // Adopted nodes go to the front of the new chain: walk each fresh front
    // part until no node is adopted any more.
    DS_node_header* done = nullptr;
    for (;;) {
        DS_node_header* first = DS__first_of(p->new_);
        if (first == done) break;
        for (DS_node_header* h = first; h != done; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_new) DS__distribute(p, h);
        done = first;
    }
}

void DS__free_universe_new_chain()
{
    if (DS__the_universe == nullptr) return;
    ERR_hold_scope hold;
    DS_node_header*& first = DS__first_of(DS__the_universe->new_);
    for (DS_node_header* h = first; h != nullptr;) {
        DS_node_header* next = h->chain;
        if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h))
            DS__free_tag(h->node_tag, PTH_self());
        if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
        DS__free_fill(h);
        DS__SA_free_chunk(reinterpret_cast<char*>(h), PTH_self());
        h = next;
    }
    first = nullptr;
}

namespace {

bool DS__array_holds_pmark(const PMARK_ARRAY_s* array, const PMARK_s* pmark)
{
    if (array == nullptr || array->array == nullptr) return false;
    for (int k = 0; k < array->length; ++k)
        if (array->array->pmarks[k] == pmark) return true;
    return false;
}

// The session marks, oldest first, whose array on one side holds `pmark`;
// their number, with *marks a workspace array of them (null for none).
int DS__collect_marks_holding(const PMARK_s* pmark, bool from_following, MARK_s*** marks)
{
    *marks = nullptr;
    if (DS__the_universe == nullptr || pmark == nullptr) return 0;
    MARK_s* first = DS__the_universe->current_mark;
    while (first != nullptr && first->preceding != nullptr) first = first->preceding;
    auto holds = [&](const MARK_s* m) {
        return DS__array_holds_pmark(from_following ? m->pmarks_from_following : m->pmarks_from_preceding, pmark);
    };
    int n = 0;
    for (const MARK_s* m = first; m != nullptr; m = m->following)
        if (holds(m)) ++n;
    if (n == 0) return 0;
    auto* out = static_cast<MARK_s**>(DS_alloc(n * static_cast<int>(sizeof(MARK_s*)), 2, nullptr));
    if (out == nullptr) return 0;
    int k = 0;
    for (MARK_s* m = first; m != nullptr && k < n; m = m->following)
        if (holds(m)) out[k++] = m;
    *marks = out;
    return k;
}

}  // namespace

int DS__marks_holding_pmark_from_preceding(const PMARK_s* pmark, MARK_s*** marks)
{
    return DS__collect_marks_holding(pmark, false, marks);
}

int DS__marks_holding_pmark_from_following(const PMARK_s* pmark, MARK_s*** marks)
{
    return DS__collect_marks_holding(pmark, true, marks);
}

bool DS_pmark_in_use(const PMARK_s* pmark)
{
    if (pmark->mark_use_count > 0) return true;
    const PARTITION_s* p = DS_partition_of_node(pmark);
    return p != nullptr && p->current_pmark == pmark && p->at_current_mark;
}

bool DS__free_empty_partition(PARTITION_s* p)
{
    if (p == nullptr || !p->at_pmark || DS_is_first_partition(p)) return false;
    PMARK_s* pmark = p->current_pmark;
    if (pmark == nullptr || pmark->preceding != nullptr || pmark->first_following != nullptr ||
        pmark->mark_use_count != 0)
        return false;
    // The session's current partition is never freed under it.
    ROLL_DATA_s* roll = DS_roll_data();
    if (roll != nullptr && roll->current_partition == p) return false;
    ERR_hold_scope hold;
    DS__sweep_new_chain(p);
    DS__sweep_copy_chain(p);
    // The neighbours are logged before they are relinked, so that going back
    // to a mark puts the partition back into the list as well as into store.
    DS_log_if_old(DS__as_node(p->previous));
    DS_log_if_old(DS__as_node(p->next));
    if (p->previous != nullptr) p->previous->next = p->next;
    if (p->next != nullptr) p->next->previous = p->previous;
    if (DS__the_universe->first_partition == p) {
        DS_log_if_old(DS__as_node(DS__the_universe));
        DS__the_universe->first_partition = p->next;
    }
    DS__discard_node(p->model_data);
    DS__discard_node(DS__as_node(pmark));
    DS__discard_node(DS__as_node(p->new_));
    DS__discard_node(DS__as_node(p->del));
    DS__discard_node(DS__as_node(p->copy));
    DS__discard_node(DS__as_node(p->rcv_key));
    DS__discard_node(DS__as_node(p->rcv_tags));
    DS__discard_node(DS__as_node(p));
    return true;
}

void DS__restore_from_copy(DS_node_header* copy)
{
    DS_node_header* h = copy->ring;
    std::memcpy(h + 1, copy + 1, static_cast<std::size_t>(DS__body_bytes(copy)));
    if (h->node_tag != copy->node_tag) {
        if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h))
            DS__free_tag(h->node_tag, PTH_self());
        h->node_tag = copy->node_tag;
        if (DS__node_of_tag_raw(h->node_tag) != DS__node_of_header(h)) {
            if (DS__node_of_tag_raw(h->node_tag) != nullptr) DS__free_tag(h->node_tag, PTH_self());
            DS__register_tag(DS__node_of_header(h), PTH_self());
        }
    }
    if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
    h->ring = nullptr;
    DS__set_bb_byte(*h, 0);
    DS__set_traversal_bits(*h, 0);
}

void DS__kill_copy(PARTITION_s* p, DS_node_header* copy)
{
    DS_node_header* h = copy->ring;
    DS__set_kind(*copy, DS_kind_dead);
    h->chain = nullptr;
    DS__set_kind(*h, DS_kind_old);
    --p->n_live_in_copy;
    ++p->n_dead_in_copy;
}

void DS__kill_new(PARTITION_s* p, DS_node_header* h)
{
    DS__set_kind(*h, DS_kind_dead);
    if (h->node_tag != 0 && DS__node_of_tag_raw(h->node_tag) == DS__node_of_header(h))
        DS__free_tag(h->node_tag, PTH_self());
    --p->n_live_in_new;
    ++p->n_dead_in_new;
}

bool DS_is_interface_type(int type)
{
    switch (type) {
    case PARTITION_nt: case ASSEMBLY_nt: case INSTANCE_nt: case BODY_nt: case SHELL_nt: case FACE_nt:
    case LOOP_nt: case EDGE_nt: case HALFEDGE_nt: case VERTEX_nt: case REGION_nt: case POINT_nt: case LIST_nt:
    case ATTRIB_DEF_nt: case ATTRIBUTE_nt: case FEATURE_nt: case TRANSFORM_nt:
        return true;
    case BLEND_BOUND_nt: case WORLD_nt:
        return false;
    default:
        return type > 0 && type < DS_type_table_size &&
               (DS_type_in_class(type, CURVE_cl) || DS_type_in_class(type, SURFACE_cl));
    }
}
