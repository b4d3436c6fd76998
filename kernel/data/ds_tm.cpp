// DS_TM: temporary frames and ephemerals.
//
// Each kernel thread keeps all its temporary data (workspace blocks, kind 5;
// temporary nodes, kind 6; marks, kind 7) on one doubly linked chain in
// allocation order, between two sentinel headers: word 3 links forward,
// word 4 back. A mark opens a frame that runs to the next mark or the tail.
//
// Invariants:
// - head.previous and tail.next are null; each member's back link is the
//   member before it; every member's owner byte names the thread whose chain
//   holds it;
// - a temporary frame is cleared back to its mark: `DS_temp_clear` frees
//   the mark and every member after it, and nothing else;
// - an ephemeral ring runs from its owner (ephemeral byte 1) through its
//   ephemerals (byte = ephemeral type, 3 to 113) back to the owner; a node
//   has at most one ephemeral of each type, and ephemerals are temporary;
// - when a thread's chain empties, the workspace domain may be released.
//
// A new temporary node is made in one call (`DS__tm_new_node`): storage,
// header, place in the chain and its new data, with the allocator's fast
// path inline.
//
// A frame's life: DS_temp_mark opens it --DS_temp_clear(its mark, or an
// older one, or null)--> gone, with everything allocated in it.

#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/data/ds_lock_scope.h"
#include "kernel/data/ds_fast_path.h"
#include "kernel/data/ds_new_node_data.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"

namespace {

struct DS__temp_chain {
    DS_node_header head;
    DS_node_header tail;
};

DS_node_header DS__template{};
DS__temp_chain DS__chains[PTH_thread_count];
node* DS__outer = nullptr;
int DS__interface_depth = 0;
bool DS__older_interface_active = false;
unsigned char DS__eph_relocate[114];
unsigned char DS__eph_adopt[114];

DS_node_header* DS__h(const void* n) { return DS__header_of(n); }

DS_node_header* DS__last_member(int thread) { return DS__chains[thread].tail.previous; }

void DS__link_after(DS_node_header* h, DS_node_header* after)
{
    DS_node_header* next = after->chain;
    h->chain = next;
    h->previous = after;
    next->previous = h;
    after->chain = h;
    DS__set_owner_thread(*h, DS__owner_thread(*after));
}

void DS__unlink(DS_node_header* h)
{
    h->previous->chain = h->chain;
    h->chain->previous = h->previous;
    h->chain = nullptr;
    h->previous = nullptr;
}

bool DS__thread_chain_empty(int thread)
{
    return DS__chains[thread].head.chain == &DS__chains[thread].tail;
}

// Where `DS_alloc` or `DS_reincarnate` puts a block with no contemporary and
// a placement other than the current frame.
DS_node_header* DS__outer_place(int thread)
{
    if (thread == 0 && DS__outer != nullptr) return DS__h(DS__outer);
    return &DS__chains[thread].head;
}

// Returns a member's storage; the caller holds interrupts.
void DS__return_storage(DS_node_header* h)
{
    if (DS_header_kind(*h) == DS_kind_temp_node) DS__SA_free_node_chunk_held(reinterpret_cast<char*>(h));
    else DS__SA_free_to_list(DS_domain_workspace, reinterpret_cast<char*>(h));
}

// Frees one member: its ephemeral links dissolved, unlinked, its data
// filled when the free-fill switch is on, storage back. The caller holds
// interrupts.
void DS__free_member(DS_node_header* h, int thread)
{
    // A member with ephemeral byte 0 owns no ring and sits in none.
    if (DS__eph_byte(*h) != 0) DS__release_ephemerals(h);
    DS__unlink(h);
    DS__free_fill(h);
    DS__return_storage(h);
}

void DS__tidy_if_empty(int thread)
{
    if (!PTH_thread_system_running && DS__thread_chain_empty(thread))
        DS__SA_tidy_if_due(DS_domain_workspace, true);
}

bool DS__temp_kind(int kind) { return kind >= DS_kind_workspace && kind <= DS_kind_mark; }

// Checks a mark given to the clearing operations; false after a report.
bool DS__mark_ok(node* mark, int thread, const char* routine)
{
    if (mark == nullptr) return true;
    DS_node_header* h = DS__h(mark);
    if (!DS__fr_validate(h, 7)) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_interface, 0, "bad <temp_mark>: $frame", h);
        return false;
    }
    if (DS__owner_thread(*h) != thread) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_interface, 0, "non-self <temp_mark>: $frame", h);
        return false;
    }
    return true;
}

// The last member of the ring before `h` (null when the ring is broken).
DS_node_header* DS__ring_predecessor(DS_node_header* h)
{
    DS_node_header* p = h;
    for (int steps = 0; steps < 400; ++steps) {
        if (p->ring == nullptr) return nullptr;
        if (p->ring == h) return p;
        p = p->ring;
    }
    return nullptr;
}

void DS__unhook_ephemeral(DS_node_header* h)
{
    DS_node_header* before = DS__ring_predecessor(h);
    if (before != nullptr) {
        if (DS__eph_byte(*before) == 1 && h->ring == before) {
            before->ring = nullptr;
            DS__set_eph_byte(*before, 0);
        } else {
            before->ring = h->ring;
        }
    }
    h->ring = nullptr;
    DS__set_eph_byte(*h, 0);
}

void DS__check_contemporary(node* contemporary, const char* routine, const char* message)
{
    if (contemporary == nullptr) return;
    DS_node_header* h = DS__h(contemporary);
    if (!DS__fr_validate(h, 13) || !DS__temp_kind(DS_header_kind(*h)))
        ERR_report("DS", "DS_TM", routine, ERR_severe, 0, message, contemporary);
}

void DS__place(DS_node_header* h, int placement, node* contemporary, int thread, bool reincarnate)
{
    if (contemporary == nullptr) {
        if (placement == 2) DS__link_after(h, DS__last_member(thread));
        else if (reincarnate && placement != 1) DS__link_after(h, &DS__chains[thread].head);
        else DS__link_after(h, DS__outer_place(thread));
        return;
    }
    DS_node_header* c = DS__h(contemporary);
    const bool before = reincarnate ? placement != 2 : placement == 1;
    DS__link_after(h, before ? c->previous : c);
}

// Reports a size that cannot be allocated; answers the checked size.
long long DS__checked_size(long long bytes, const char* routine)
{
    if (bytes < 0)
        ERR_report("DS", "DS_TM", routine, ERR_severe, 0, "requested allocation too small: n_bytes = %d",
                   static_cast<int>(bytes < -0x7FFFFFFF ? -0x7FFFFFFF : bytes));
    if (bytes > DS_max_allocation_bytes)
        ERR_report("DS", "DS_TM", routine, ERR_exception, DS_code_too_large,
                   "requested allocation too large: n_bytes = %d",
                   static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes));
    return bytes;
}

// Storage for a temporary node of `data` bytes and `user` bytes of user
// field: checked sizes, taken from the node domain with interrupts held,
// the header from the template (kind 6, the type), placed after `place` or
// at the end of the thread's chain, the user field zeroed.
inline DS_node_header* DS__take_temp_node(int type, long long data, long long user, int thread,
                                          DS_node_header* place)
{
    if (data < 0 || data + user > DS_max_allocation_bytes) [[unlikely]]
        DS__checked_size(data < 0 ? data : data + user, "DS__tm_alloc_node");
    ERR_hold_scope hold;
    char* chunk = DS__SA_fast_alloc(DS_domain_node, data + user + DS_header_size, thread);
    if (chunk == nullptr) return nullptr;
    auto* h = reinterpret_cast<DS_node_header*>(chunk);
    DS_node_header* const after = place != nullptr ? place : DS__last_member(thread);
    // The header from the template with kind 6 and the type, linked after
    // `after` with its owner byte as `DS__link_after` links it. Each word is
    // stored once: a copy of the template patched in place would read back
    // words it had just stored.
    const DS_node_header& t = DS__template;
    h->kind_bb_type = (t.kind_bb_type & 0x0000FF00u) | (static_cast<std::uint32_t>(type) << 16) |
                      static_cast<std::uint32_t>(DS_kind_temp_node);
    h->eph_traverse_transmit = (t.eph_traverse_transmit & 0x00FFFFFFu) | (after->eph_traverse_transmit & 0xFF000000u);
    h->ring = t.ring;
    h->chain = after->chain;
    h->previous = after;
    after->chain->previous = h;
    after->chain = h;
    if (user > 0) std::memset(DS__user_field_of(DS__node_of_header(h)), 0, static_cast<std::size_t>(user));
    return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start, the template and the outer mark
// ---------------------------------------------------------------------------

void DS__tm_reset_chains()
{
    for (int t = 0; t < PTH_thread_count; ++t) {
        DS__temp_chain& c = DS__chains[t];
        c.head = DS__template;
        c.tail = DS__template;
        DS__set_owner_thread(c.head, t);
        DS__set_owner_thread(c.tail, t);
        c.head.chain = &c.tail;
        c.head.previous = nullptr;
        c.tail.previous = &c.head;
        c.tail.chain = nullptr;
    }
    DS__outer = nullptr;
}

namespace {

// Uses of each ephemeral type by a task, counted for the thread statistics
// (nothing in this kernel counts into them).
constexpr int n_eph_types = 114;  // types 0 to 113
int eph_uses[n_eph_types] = {};

void clear_eph_uses()
{
    if (PTH_statistics) std::memset(eph_uses, 0, sizeof eph_uses);
}

void print_eph_uses()
{
    if (!PTH_statistics) return;
    for (int type = 0; type < n_eph_types; ++type)
        if (eph_uses[type] > 0) UTL_printf("eph: $eph_type\n", type);
}

}  // namespace

int DS__TM_init(int action)
{
    if (action != 1) return 3;
    DS__template = DS_node_header{};
    DS__set_kind(DS__template, DS_kind_dead);
    DS__set_header_type(DS__template, NULLP_nt);
    std::memset(DS__eph_relocate, 0, sizeof DS__eph_relocate);
    std::memset(DS__eph_adopt, 0, sizeof DS__eph_adopt);
    PTH_register_finalroutine(DS__tm_adopt_worker_temporaries);
    PTH_register_prestartroutine(clear_eph_uses);
    PTH_register_finalroutine(print_eph_uses);
    DS__tm_reset_chains();
    return 1;
}

const DS_node_header& DS__header_template() { return DS__template; }

node* DS__outer_mark() { return DS__outer; }

void DS_note_interface_call(int depth, bool older_interface_active)
{
    DS__interface_depth = depth;
    DS__older_interface_active = older_interface_active;
}

bool DS__tm_chain_empty(int thread) { return DS__thread_chain_empty(thread); }

// ---------------------------------------------------------------------------
// Marks, blocks and temporary nodes
// ---------------------------------------------------------------------------

node* DS_temp_mark()
{
    const int thread = PTH_self();
    DS__lock_scope lock("DS_temp_mark");
    ERR_hold_scope hold;
    char* chunk = DS__SA_fast_alloc(DS_domain_workspace, DS_header_size, thread);
    if (chunk == nullptr) return nullptr;
    auto* h = reinterpret_cast<DS_node_header*>(chunk);
    *h = DS__template;
    DS__set_kind(*h, DS_kind_mark);
    DS__link_after(h, DS__last_member(thread));
    node* mark = DS__node_of_header(h);
    if (thread == 0 && DS__interface_depth == 1 && !DS__older_interface_active && DS__outer == nullptr)
        DS__outer = mark;
    return mark;
}

void* DS_alloc(int n_bytes, int placement, node* contemporary)
{
    const int thread = PTH_self();
    DS__checked_size(n_bytes, "DS_alloc");
    DS__check_contemporary(contemporary, "DS_alloc",
                           "<contemporary> is not a valid temp-mark/temp-block: $node");
    DS__lock_scope lock("DS_alloc");
    ERR_hold_scope hold;
    char* chunk = DS__SA_fast_alloc(DS_domain_workspace, static_cast<long long>(n_bytes) + DS_header_size, thread);
    if (chunk == nullptr) return nullptr;
    auto* h = reinterpret_cast<DS_node_header*>(chunk);
    *h = DS__template;
    DS__set_kind(*h, DS_kind_workspace);
    // Callers rely on a zeroed block: the faceter's records and the list
    // entries start from all-zero fields.
    std::memset(chunk + DS_header_size, 0, static_cast<std::size_t>(n_bytes));
    DS__place(h, placement, contemporary, thread, false);
    return DS__node_of_header(h);
}

node* DS__tm_new_node(int type, int n, const DS_type_descriptor* d, long long user, int thread,
                      DS_node_header* place)
{
    const long long fixed = d != nullptr ? d->fixed_size : 0;
    const long long data = DS__data_size_of(d, n);
    DS_node_header* h = DS__take_temp_node(type, data, user, thread, place);
    if (h == nullptr) return nullptr;
    node* result = DS__node_of_header(h);
    if (d != nullptr && data >= fixed)
        DS__write_new_node_bytes(result, type, n, static_cast<std::size_t>(fixed),
                                 static_cast<std::size_t>(data - fixed), true);
    return result;
}

void DS_reincarnate(void* block, int placement, node* contemporary)
{
    DS__check_contemporary(contemporary, "DS_reincarnate",
                           "<contemporary> is not null or a valid temp-mark/temp-block: $node");
    DS_node_header* h = DS__h(block);
    if (block == nullptr || !DS__fr_validate(h, 9))
        ERR_report("DS", "DS_TM", "DS_reincarnate", ERR_severe, 0,
                   "<block> is not a valid workspace or temp-node: $node", block);
    if (static_cast<void*>(contemporary) == block)
        ERR_report("DS", "DS_TM", "DS_reincarnate", ERR_severe, 0,
                   "<block> and <contemporary> are the same: $node", block);
    DS__lock_scope lock("DS_reincarnate");
    ERR_hold_scope hold;
    DS__unlink(h);
    DS__place(h, placement, contemporary, PTH_self(), true);
}

void DS__tm_free(DS_node_header* h, int thread)
{
    DS__lock_scope lock("DS__tm_free");
    ERR_hold_scope hold;
    const int owner = DS__owner_thread(*h);
    DS__free_member(h, thread);
    DS__tidy_if_empty(owner);
}

void DS__tm_unlink(DS_node_header* h)
{
    DS__release_ephemerals(h);
    DS__unlink(h);
    DS__tidy_if_empty(0);
}

// ---------------------------------------------------------------------------
// Clearing
// ---------------------------------------------------------------------------

void DS_temp_clear(node* mark)
{
    const int thread = PTH_self();
    UTL_temp_clear_event(thread);
    if (thread == 0 && (mark == nullptr || mark == DS__outer)) DS__outer = nullptr;
    if (!DS__mark_ok(mark, thread, "DS_temp_clear")) return;
    if (DS__thread_chain_empty(thread)) return;
    DS__lock_scope lock("DS_temp_clear");
    ERR_hold_scope hold;
    DS_node_header* const tail = &DS__chains[thread].tail;
    DS_node_header* h = mark != nullptr ? DS__h(mark) : DS__chains[thread].head.chain;
    while (h != tail) {
        DS_node_header* next = h->chain;
        DS__free_member(h, thread);
        h = next;
    }
    DS__tidy_if_empty(thread);
}

void DS_temp_clear_between(node* first, node* last, int mode, const int* types, int count)
{
    const int thread = PTH_self();
    if (!DS__mark_ok(first, thread, "DS_temp_clear_between")) return;
    if (!DS__mark_ok(last, thread, "DS_temp_clear_between")) return;
    UTL_temp_clear_event(thread);
    if (thread == 0 && (first == nullptr || first == DS__outer)) DS__outer = nullptr;
    bool listed[DS_type_table_size] = {};
    // A null array lists no type, whatever the count says.
    if (mode != 1 && types != nullptr)
        for (int k = 0; k < count; ++k) {
            if (types[k] < 0 || types[k] >= DS_type_table_size)
                ERR_report("DS", "DS_TM", "DS_temp_clear_between", ERR_severe, 161,
                           "node_type %d is out of range (0 - %d)", types[k], DS_type_table_size);
            listed[types[k]] = true;
        }
    if (DS__thread_chain_empty(thread)) return;
    DS__lock_scope lock("DS_temp_clear_between");
    ERR_hold_scope hold;
    DS_node_header* h = first != nullptr ? DS__h(first) : DS__chains[thread].head.chain;
    DS_node_header* const end = last != nullptr ? DS__h(last) : DS__last_member(thread);
    for (;;) {
        DS_node_header* next = h->chain;
        const int kind = DS_header_kind(*h);
        bool free_it = true;
        if (kind != DS_kind_mark && mode != 1) {
            const bool in_list = listed[kind == DS_kind_workspace ? WORKSPACE_nt : DS__header_type(*h)];
            free_it = mode == 2 ? in_list : !in_list;
        }
        const bool at_end = h == end;
        if (free_it) DS__free_member(h, thread);
        if (at_end || next == &DS__chains[thread].tail) break;
        h = next;
    }
    DS__tidy_if_empty(thread);
}

// ---------------------------------------------------------------------------
// Ephemerals
// ---------------------------------------------------------------------------

void DS__release_ephemerals(DS_node_header* h)
{
    const int byte = DS__eph_byte(*h);
    if (byte == 1) {
        while (DS__eph_byte(*h) == 1) {
            DS_node_header* e = h->ring;
            if (e == nullptr || e == h) {
                h->ring = nullptr;
                DS__set_eph_byte(*h, 0);
                break;
            }
            h->ring = e->ring;
            e->ring = nullptr;
            DS__set_eph_byte(*e, 0);
            if (h->ring == h) {
                h->ring = nullptr;
                DS__set_eph_byte(*h, 0);
            }
        }
    } else if (byte >= 2) {
        if (h->ring == nullptr) DS__set_eph_byte(*h, 0);
        else DS__unhook_ephemeral(h);
    }
}

void DS_attach_ephemeral(void* owner, void* temp, int eph_type)
{
    DS_node_header* o = owner != nullptr ? DS__h(owner) : nullptr;
    if (o == nullptr || !DS__fr_validate(o, 12))
        ERR_report("DS", "DS_TM", "DS_attach_ephemeral", ERR_severe, 0, "bad <block>: $node", owner);
    DS_node_header* t = temp != nullptr ? DS__h(temp) : nullptr;
    if (t == nullptr || !DS__fr_validate(t, 9))
        ERR_report("DS", "DS_TM", "DS_attach_ephemeral", ERR_severe, 0,
                   "<temp> is not a valid temporary block: $node", temp);
    if (DS__eph_byte(*o) > 1)
        ERR_report("DS", "DS_TM", "DS_attach_ephemeral", ERR_severe, 0, "<block> is itself ephemeral: $node",
                   owner);
    if (DS__eph_byte(*t) != 0)
        ERR_report("DS", "DS_TM", "DS_attach_ephemeral", ERR_severe, 0,
                   "<temp> is already ephemeral or ephemeral-owner: $node", temp);
    DS__lock_scope lock("DS_attach_ephemeral");
    ERR_hold_scope hold;
    t->ring = DS__eph_byte(*o) == 1 ? o->ring : o;
    DS__set_eph_byte(*t, eph_type);
    DS__set_eph_byte(*o, 1);
    o->ring = t;
    const int index = eph_type >= 0 && eph_type < 114 ? eph_type : 0;
    if (DS__eph_relocate[index]) {
        const int owner_kind = DS_header_kind(*o);
        DS_node_header* after = owner_kind == DS_kind_workspace || owner_kind == DS_kind_temp_node
                                    ? o
                                    : &DS__chains[0].head;
        if (t->previous != after) {
            DS__unlink(t);
            DS__link_after(t, after);
        }
    } else if (DS__owner_thread(*t) != 0 && DS__eph_adopt[index]) {
        DS__unlink(t);
        DS__link_after(t, DS__last_member(0));
    }
}

void* DS_find_ephemeral(const void* n, int eph_type)
{
    if (n == nullptr) return nullptr;
    DS_node_header* o = DS__h(n);
    if (DS__eph_byte(*o) != 1) return nullptr;
    for (DS_node_header* e = o->ring; e != nullptr && e != o; e = e->ring)
        if (static_cast<int>(DS__eph_byte(*e)) == eph_type) return DS__node_of_header(e);
    return nullptr;
}

void* DS_owner_of_ephemeral(const void* ephemeral)
{
    DS_node_header* e = DS__h(ephemeral);
    if (DS__eph_byte(*e) <= 1) return nullptr;
    for (DS_node_header* p = e->ring; p != nullptr && p != e; p = p->ring)
        if (DS__eph_byte(*p) == 1) return DS__node_of_header(p);
    return nullptr;
}

void DS_detach_ephemeral(void* ephemeral)
{
    DS__lock_scope lock("DS_detach_ephemeral");
    DS_node_header* e = DS__h(ephemeral);
    if (DS__eph_byte(*e) <= 1) {
        ERR_report("DS", "DS_TM", "DS_detach_ephemeral", ERR_mild_interface, 0,
                   "<ephem> is not ephemeral: $node", ephemeral);
        return;
    }
    const int kind = DS_header_kind(*e);
    if (kind != DS_kind_workspace && kind != DS_kind_temp_node) {
        ERR_report("DS", "DS_TM", "DS_detach_ephemeral", ERR_mild_interface, 0,
                   "<ephem> is not valid temporary data: $node", ephemeral);
        return;
    }
    ERR_hold_scope hold;
    DS__unhook_ephemeral(e);
}

void* DS_detach_any_ephemeral(void* n, int eph_type)
{
    void* e = DS_find_ephemeral(n, eph_type);
    if (e != nullptr) DS_detach_ephemeral(e);
    return e;
}

bool DS_free_any_ephemeral(void* n, int eph_type)
{
    void* e = DS_find_ephemeral(n, eph_type);
    if (e == nullptr) return false;
    DS_free(e);
    return true;
}

int DS_set_eph_relocate_type(int eph_type)
{
    if (eph_type >= 0 && eph_type < 114) DS__eph_relocate[eph_type] = 1;
    return eph_type;
}

int DS_set_eph_adopt_type(int eph_type)
{
    if (eph_type >= 0 && eph_type < 114) DS__eph_adopt[eph_type] = 1;
    return eph_type;
}

void DS__tm_adopt_worker_temporaries()
{
    for (int w = 1; w <= PTH_worker_count && w < PTH_thread_count; ++w) {
        if (DS__thread_chain_empty(w)) continue;
        DS__temp_chain& c = DS__chains[w];
        DS_node_header* first = c.head.chain;
        DS_node_header* last = c.tail.previous;
        for (DS_node_header* h = first;; h = h->chain) {
            DS__set_owner_thread(*h, 0);
            if (h == last) break;
        }
        DS_node_header* main_last = DS__last_member(0);
        main_last->chain = first;
        first->previous = main_last;
        last->chain = &DS__chains[0].tail;
        DS__chains[0].tail.previous = last;
        c.head.chain = &c.tail;
        c.tail.previous = &c.head;
    }
}

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

bool DS__fr_validate(const DS_node_header* h, int frame_class)
{
    if (frame_class < 0 || frame_class > 13) {
        ERR_report("DS", "DS_TM", "DS__fr_validate", ERR_mild_internal, 0, "unknown <fr_class> $d",
                   frame_class);
        return false;
    }
    if (h == nullptr || reinterpret_cast<std::uintptr_t>(h) < sizeof(DS_node_header)) return false;
    if (!DS__chunk_valid(h)) return false;
    const int kind = DS_header_kind(*h);
    switch (frame_class) {
    case 5: return kind == DS_kind_temp_node;
    case 6: return kind == DS_kind_workspace;
    case 7: return kind == DS_kind_mark;
    case 9: return kind == DS_kind_workspace || kind == DS_kind_temp_node;
    case 10: return kind <= DS_kind_mod;
    case 11: return kind <= DS_kind_mod || kind == DS_kind_temp_node;
    case 12: return kind <= DS_kind_mod || kind == DS_kind_workspace || kind == DS_kind_temp_node;
    case 13: return true;
    default: return kind == frame_class;  // 0 to 4 and 8
    }
}

bool DS__validate_eph_chain(DS_node_header* h, bool copies_allowed)
{
    const char* const routine = "DS__validate_eph_chain";
    const int byte = DS__eph_byte(*h);
    if (byte == 0) {
        DS_node_header* c = h->ring;
        if (c == nullptr) return true;
        if (!DS__fr_validate(c, 12) || DS__eph_byte(*c) != 2) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "pointer from null-eph-type frame not null or clone pointer:\n   $frame, $frame", h, c);
            return false;
        }
        if (c->ring != nullptr) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "non-null pointer from clone of null-eph-type frame:\n   $frame, $frame", h, c);
            return false;
        }
        if (!copies_allowed) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "clone found when not allowed: $frame, $frame",
                       h, c);
            return false;
        }
        return true;
    }
    if (h->ring == h) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "ephemeral points to itself: $frame", h);
        return false;
    }
    bool seen[256] = {};
    int owners = byte == 1 ? 1 : 0;
    int previous_byte = byte;
    if (byte >= 3) seen[byte] = true;
    DS_node_header* p = h;
    for (int steps = 0;; ++steps) {
        DS_node_header* q = p->ring;
        if (q == h) break;
        if (steps >= 369) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "too many ephemerals in chain: $frame", h);
            return false;
        }
        if (q == nullptr || !DS__fr_validate(q, 12)) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "ephemeral chain of $-frame contains bad frame $-frame:\n   $frame\n   $frame", h, q, p, q);
            return false;
        }
        const int b = DS__eph_byte(*q);
        if (b > 113) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "Ephemeral from $-frame has bad eph type $frame", h, q);
            return false;
        }
        if (b == 0) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "null_eph_type frame not at start of chain:\n   $frame, $frame", h, q);
            return false;
        }
        if (b == 1 && ++owners > 1) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "ephemeral chain has two owners: $frame, $frame", h, q);
            return false;
        }
        if (b == 2) {
            if (!copies_allowed) {
                ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "clone found when not allowed: $frame", q);
                return false;
            }
            if (previous_byte == 2) {
                ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                           "successive clones in chain: $frame, $frame", p, q);
                return false;
            }
        }
        if (b >= 3) {
            if (seen[b]) {
                ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                           "duplicate ephemeral type $eph_type in chain: $frame", b, q);
                return false;
            }
            seen[b] = true;
            if (DS_header_kind(*q) <= DS_kind_mod) {
                ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "ephemeral member is permanent: $frame", q);
                return false;
            }
        }
        previous_byte = b;
        p = q;
    }
    if (owners == 0) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "failed to find ephemeral owner: $frame", h);
        return false;
    }
    return true;
}

bool DS__tm_check()
{
    const char* const routine = "DS__tm_check";
    const int thread = PTH_self();
    DS__temp_chain& c = DS__chains[thread];
    bool ok = true;
    if (c.tail.chain != nullptr) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "g_tail_of_temp_chain $frame has non-null next $frame",
                   &c.tail, c.tail.chain);
        ok = false;
    }
    if (c.head.previous != nullptr) {
        ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "g_head_of_temp_chain $frame has non-null prev $frame",
                   &c.head, c.head.previous);
        ok = false;
    }
    DS_node_header* before = &c.head;
    for (DS_node_header* h = c.head.chain; h != &c.tail; before = h, h = h->chain) {
        if (h == nullptr) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0,
                       "forwards temp chain truncated beyond $frame: tail is @p", before, &c.tail);
            return false;
        }
        if (!DS__fr_validate(h, 13) || !DS__temp_kind(DS_header_kind(*h))) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "bad member of temp-chain $frame: prev was $frame",
                       h, before);
            return false;
        }
        if (h->previous != before) {
            ERR_report("DS", "DS_TM", routine, ERR_mild_internal, 0, "bad chain linkage between frames $frame, $frame",
                       before, h);
            ok = false;
        }
        if (DS_header_kind(*h) != DS_kind_mark && !DS__validate_eph_chain(h, false)) ok = false;
    }
    return ok;
}
