// Traversal of the node graph and traversal copy.
//
// A walk visits every node reachable from a root along pointer fields (and,
// when asked, along ephemeral rings) once: it marks each visited node with
// its traversal bit in the header's word 1, then walks again and clears the
// bits. Invariants:
//  - a bit's slot names the one thread that owns it (-1 when free); each
//    thread's stack lists its claimed bits innermost last, at most 6;
//  - between `DS_traverse_start` and `DS_traverse_end` the owner clears
//    every node it marked (the second pass of `DS_traverse` does);
//  - while a traversal copy runs, a visited node's copy state (word 1 bits
//    16-22) says drop (1), keep (2) or copied (3); in state 3 the node's
//    word 2 holds its copy's header and the copy's word 2 holds the node's
//    own ring link, the copy's ephemeral byte being 2. The fix pass undoes
//    all of it, so a finished copy leaves no copy state and every ring as it
//    was; after an error `DS_check_all` clears them.
// The walk is iterative with one stack of 1024 node pointers per pass; a
// full stack starts a nested walk.
#include "kernel/data/ds_traverse.h"

#include <cstdint>
#include <cstring>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_TRAVERSE";

constexpr int bit_count = 8;
constexpr int nesting_limit = 6;
constexpr int stack_entries = 1024;
constexpr int stack_bytes = stack_entries * static_cast<int>(sizeof(node*));

constexpr std::uint32_t copy_state_shift = 16;
constexpr std::uint32_t copy_state_mask = 0x7Fu << copy_state_shift;
constexpr int state_none = 0;
constexpr int state_drop = 1;
constexpr int state_keep = 2;
constexpr int state_copied = 3;

int slot_owner[bit_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
int thread_depth[PTH_thread_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int thread_stack[PTH_thread_count][nesting_limit] = {
    {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}};
int carried_marks[bit_count] = {};

// Traversal copy (one at a time, never while kernel threads run).
struct copy_globals {
    node* root = nullptr;
    node* root_twin = nullptr;
    DS_copy_decide_fn decide = nullptr;
    DS_copy_after_fn after = nullptr;
    int last_code = 0;
    int bit = -1;
    bool running = false;
};
copy_globals copying;

// Takes lock 0 while kernel threads run: word 1 holds other fields too.
class ds_lock {
public:
    explicit ds_lock(const char* routine) : taken_(PTH_thread_system_running)
    {
        if (taken_) PTH_get_lock(PTH_lock_DS, module_name, routine, -1);
    }
    ~ds_lock()
    {
        if (taken_) PTH_free_lock(PTH_lock_DS);
    }
    ds_lock(const ds_lock&) = delete;
    ds_lock& operator=(const ds_lock&) = delete;

private:
    bool taken_;
};

DS_node_header& header(const node* n) { return *DS__header_of(n); }

bool bit_set(const node* n, int bit) { return ((DS__traversal_bits(header(n)) >> bit) & 1) != 0; }

void set_bit(node* n, int bit, bool on)
{
    DS_node_header& h = header(n);
    const int bits = DS__traversal_bits(h);
    DS__set_traversal_bits(h, on ? (bits | (1 << bit)) : (bits & ~(1 << bit)));
}

int copy_state(const node* n) { return static_cast<int>((header(n).eph_traverse_transmit & copy_state_mask) >> copy_state_shift); }

void set_copy_state(node* n, int state)
{
    DS_node_header& h = header(n);
    h.eph_traverse_transmit = (h.eph_traverse_transmit & ~copy_state_mask) |
                              ((static_cast<std::uint32_t>(state) << copy_state_shift) & copy_state_mask);
}

bool deleted(const node* n) { return DS_header_kind(header(n)) == DS_kind_deleted; }

// Whether `n` is the data of a chunk in use with a positive size.
bool valid_chunk(const node* n) { return DS__chunk_valid(DS__header_of(n)) && DS_node_size(n) >= 0; }

// Calls fn(slot) for each pointer slot of a node's pointer fields.
template <class Fn>
void for_each_pointer_slot(node* n, Fn&& fn)
{
    const int type = DS_node_type(n);
    const DS_type_descriptor* descriptor = DS_type_descriptor_of(type);
    if (descriptor == nullptr) return;
    char* base = reinterpret_cast<char*>(n);
    for (int f = 0; f < descriptor->n_fields; ++f) {
        const DS_field_descriptor& field = descriptor->fields[f];
        if (!field.is_pointer) continue;
        int count = 1;
        if (field.n_elements == 1)
            count = DS_variable_length(n);
        else if (field.n_elements > 1)
            count = field.n_elements;
        auto** slots = reinterpret_cast<node**>(base + field.offset);
        for (int k = 0; k < count; ++k) fn(slots[k]);
    }
}

// One pass of a walk.
struct pass {
    int bit;
    int mode;  // 1 marking, 0 clearing
    DS_traverse_fn callback;
    void* data;
    bool follow_ephemerals;
    int corrupt;
    // A marking pass whose marks the caller keeps: no bit is read or set.
    DS_traverse_marked_fn marked = nullptr;
};

bool needs_visit(const pass& p, const node* n)
{
    if (n == nullptr || deleted(n)) return false;
    if (p.marked != nullptr) return !p.marked(n, p.data);
    return bit_set(n, p.bit) != (p.mode == 1);
}

void walk_from(pass& p, node* start, bool root_test);

// Processes a node reached from `from`; pushes it unless the callback
// stops there. A full stack walks the node in a nested walk instead.
void process(pass& p, node* n, node* from, node** stack, int& depth)
{
    if (!valid_chunk(n)) {
        ++p.corrupt;
        ERR_report(module_name, file_label, "DS_traverse", ERR_severe, 0,
                   "Corrupt node ($-node) referenced from $node", static_cast<void*>(n), static_cast<void*>(from));
        return;
    }
    const int code = p.callback != nullptr ? p.callback(n, from, p.data) : DS_traverse_follow;
    if (p.marked == nullptr) {
        ds_lock lock("DS_traverse");
        if (p.mode == 1) {
            if (code != DS_traverse_skip) set_bit(n, p.bit, true);
        } else {
            set_bit(n, p.bit, false);
        }
    }
    if (p.mode == 1 && code != DS_traverse_follow) return;
    if (depth == stack_entries) {
        walk_from(p, n, false);
        return;
    }
    stack[depth++] = n;
}

void walk_from(pass& p, node* start, bool root_test)
{
    auto** stack = static_cast<node**>(DS_alloc(stack_bytes, 2, nullptr));
    int depth = 0;
    if (root_test) {
        if (!needs_visit(p, start)) {
            DS_free(stack);
            return;
        }
        process(p, start, nullptr, stack, depth);
    } else {
        stack[depth++] = start;
    }
    while (depth > 0) {
        node* n = stack[--depth];
        for_each_pointer_slot(n, [&](node*& target) {
            if (needs_visit(p, target)) process(p, target, n, stack, depth);
        });
        if (p.follow_ephemerals && DS__eph_byte(header(n)) == 1) {
            DS_node_header* own = DS__header_of(n);
            for (DS_node_header* m = own->ring; m != nullptr && m != own; m = m->ring) {
                node* member = DS__node_of_header(m);
                if (needs_visit(p, member)) process(p, member, n, stack, depth);
            }
        }
    }
    DS_free(stack);
}

// The bit of the calling thread's innermost claim, or -1.
int innermost_bit(int thread)
{
    const int d = thread_depth[thread];
    return d < 0 ? -1 : thread_stack[thread][d];
}

// ---------------------------------------------------------------------------
// Traversal copy
// ---------------------------------------------------------------------------

node* twin_of_state(node* n)
{
    switch (copy_state(n)) {
    case state_keep: return n;
    case state_copied: return DS__node_of_header(header(n).ring);
    default: return nullptr;
    }
}

// The twin of `n` reached from `from`, deciding and copying on first meeting.
node* twin_node(node* n, node* from, void* decide_data)
{
    const int state = copy_state(n);
    if (state != state_none) {
        copying.last_code = state == state_drop ? DS_copy_decide_drop
                            : state == state_keep ? DS_copy_decide_keep
                                                  : DS_copy_decide_copy;
        return twin_of_state(n);
    }
    if (!valid_chunk(n)) {
        ERR_report(module_name, file_label, "twin_node", ERR_severe, 0,
                   "Corrupt node ($-node) referenced from $-node", static_cast<void*>(n), static_cast<void*>(from));
    }
    const int bit = copying.bit;
    if (bit_set(n, bit)) {
        set_copy_state(n, state_drop);
        copying.last_code = DS_copy_decide_drop;
        return nullptr;
    }
    int code = copying.decide != nullptr ? copying.decide(n, from, decide_data) : DS_copy_decide_copy;
    if (code < 0 || code > DS_copy_decide_drop) {
        ERR_report(module_name, file_label, "twin_node", ERR_mild_interface, 0, "bad return value from user fn");
        code = DS_copy_decide_drop;
    }
    copying.last_code = code;
    switch (code) {
    case DS_copy_decide_copy: {
        const int permanence = DS_node_permanence(n) == DS_permanent ? DS_permanent : DS_temporary;
        node* copy = DS_copy_node(n, permanence);
        DS_node_header& source = header(n);
        DS_node_header& twin = header(copy);
        twin.ring = source.ring;
        DS__set_eph_byte(twin, 2);
        source.ring = &twin;
        set_copy_state(n, state_copied);
        set_bit(copy, bit, true);
        break;
    }
    case DS_copy_decide_keep:
        set_copy_state(n, state_keep);
        set_bit(n, bit, true);
        break;
    case DS_copy_decide_drop:
        set_copy_state(n, state_drop);
        set_bit(n, bit, true);
        break;
    default:  // skip: asked again at the next reference
        return nullptr;
    }
    return twin_of_state(n);
}

// Marking callback of traversal copy: twins the node and points the copy's
// pointers at the twins of their targets. A kept node is shared as it is.
int copy_pass(node* n, node* from, void* decide_data)
{
    node* twin = twin_node(n, from, decide_data);
    const int code = copying.last_code;
    if (n == copying.root) copying.root_twin = twin;
    if (code != DS_copy_decide_skip) set_bit(n, copying.bit, true);
    if (twin != nullptr && code == DS_copy_decide_copy) {
        for_each_pointer_slot(twin, [&](node*& target) {
            if (target != nullptr) target = twin_node(target, twin, decide_data);
        });
    }
    return code;
}

// Clearing callback of traversal copy: unhooks the copies of the node's
// ring, gives them a ring of their own and reports each to `after`.
int fix_pass(node* n, node*, void* after_data)
{
    if (copy_state(n) != state_copied) {
        set_copy_state(n, state_none);
        return 0;
    }
    // At most one ephemeral of each type hangs on a node, so a ring holds
    // fewer members than this.
    constexpr int ring_limit = 128;
    node* copies[ring_limit];
    node* sources[ring_limit];
    int n_copies = 0;
    DS_node_header* start = DS__header_of(n);
    DS_node_header* m = start;
    do {
        node* member = DS__node_of_header(m);
        if (copy_state(member) == state_copied && n_copies < ring_limit) {
            DS_node_header* c = m->ring;
            m->ring = c->ring;
            DS__set_eph_byte(*c, DS__eph_byte(*m));
            DS__set_traversal_bits(*c, DS__traversal_bits(*c) & ~(1 << copying.bit));
            copies[n_copies] = DS__node_of_header(c);
            sources[n_copies] = member;
            ++n_copies;
        }
        set_copy_state(member, state_none);
        m = m->ring;
    } while (m != nullptr && m != start);
    if (n_copies == 1) {
        header(copies[0]).ring = nullptr;
        DS__set_eph_byte(header(copies[0]), 0);
    } else {
        for (int k = 0; k < n_copies; ++k) header(copies[k]).ring = DS__header_of(copies[(k + 1) % n_copies]);
    }
    if (copying.after != nullptr)
        for (int k = 0; k < n_copies; ++k) copying.after(copies[k], sources[k], after_data);
    return 0;
}

}  // namespace

int DS_traverse_start()
{
    const int t = PTH_self();
    if (thread_depth[t] >= nesting_limit - 1) {
        ERR_report(module_name, file_label, "DS_traverse_start", ERR_mild_interface, 0,
                   "too many DS_traverse_start calls");
        return thread_depth[t];
    }
    int bit = -1;
    {
        ds_lock lock("DS_traverse_start");
        for (int b = 0; b < bit_count; ++b) {
            if (slot_owner[b] == -1) {
                bit = b;
                break;
            }
        }
        if (bit >= 0) slot_owner[bit] = t;
    }
    if (bit < 0)
        ERR_report(module_name, file_label, "DS_traverse_start", ERR_exception, 0, "no free slots: %d used", bit_count);
    thread_depth[t] += 1;
    thread_stack[t][thread_depth[t]] = bit;
    return bit;
}

int DS_traverse_end()
{
    const int t = PTH_self();
    const int depth = thread_depth[t];
    if (depth < 0) return depth;  // nothing claimed: nothing to release
    const int bit = thread_stack[t][depth];
    {
        ds_lock lock("DS_traverse_end");
        if (bit >= 0 && bit < bit_count) slot_owner[bit] = -1;
    }
    thread_stack[t][depth] = -1;
    thread_depth[t] = depth - 1;
    return depth;
}

int DS_traverse_current() { return innermost_bit(PTH_self()); }

int DS_traverse_depth() { return thread_depth[PTH_self()]; }

namespace {

void set_or_unset(node* n, int bit, bool on, const char* routine)
{
    if (bit == NULL_INT) bit = innermost_bit(PTH_self());
    if (bit < 0 || bit >= bit_count) {
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "index $d is out of range", bit);
        return;
    }
    ds_lock lock(routine);
    set_bit(n, bit, on);
}

}  // namespace

void DS_traverse_set(node* n, int bit) { set_or_unset(n, bit, true, "DS_traverse_set"); }

void DS_traverse_unset(node* n, int bit) { set_or_unset(n, bit, false, "DS_traverse_unset"); }

bool DS_traverse_is_set(const node* n, int bit)
{
    if (bit == NULL_INT) bit = innermost_bit(PTH_self());
    return bit >= 0 && bit < bit_count && bit_set(n, bit);
}

bool DS_traverse(node* root, DS_traverse_fn mark_fn, DS_traverse_fn clear_fn, bool follow_ephemerals,
                 void* mark_data, void* clear_data, int bit)
{
    const int t = PTH_self();
    bool claimed = false;
    // A claim refused at the nesting limit answers the depth, which names a
    // bit of an outer traversal: the walk then has no bit of its own.
    auto claim = [&] {
        const int depth = thread_depth[t];
        const int claimed_bit = DS_traverse_start();
        claimed = thread_depth[t] != depth;
        return claimed ? claimed_bit : -1;
    };
    if (bit == NULL_INT) {
        bit = innermost_bit(t);
        if (bit < 0) bit = claim();
    } else if (bit == DS_traverse_new_bit) {
        bit = claim();
    }
    if (bit < 0 || bit >= bit_count) {
        ERR_report(module_name, file_label, "DS_traverse", ERR_mild_interface, 0,
                   "index %d (owner %d) is out of range for thread %d", bit, -1, t);
        return false;
    }
    pass marking{bit, 1, mark_fn, mark_data, follow_ephemerals, 0};
    walk_from(marking, root, true);
    pass clearing{bit, 0, clear_fn, clear_data, follow_ephemerals, 0};
    walk_from(clearing, root, true);
    if (claimed) DS_traverse_end();
    const int corrupt = marking.corrupt + clearing.corrupt;
    if (corrupt > 0) {
        ERR_report(module_name, file_label, "DS_traverse", ERR_warning, 0, "$d corrupt nodes found during traverse",
                   corrupt);
        return false;
    }
    return true;
}

bool DS_traverse_kept_marks(node* root, DS_traverse_fn fn, DS_traverse_marked_fn marked, void* data)
{
    pass marking{-1, 1, fn, data, false, 0, marked};
    walk_from(marking, root, true);
    if (marking.corrupt > 0) {
        ERR_report(module_name, file_label, "DS_traverse", ERR_warning, 0, "$d corrupt nodes found during traverse",
                   marking.corrupt);
        return false;
    }
    return true;
}

void DS__traverse_clear_bit(int bit)
{
    if (bit < 0 || bit >= bit_count) return;
    ds_lock lock("DS__traverse_clear_bit");
    for (char* chunk = DS__SA_next_chunk(nullptr, DS_domain_node, DS_domain_workspace, 0); chunk != nullptr;
         chunk = DS__SA_next_chunk(chunk, DS_domain_node, DS_domain_workspace, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(chunk);
        DS__set_traversal_bits(*h, DS__traversal_bits(*h) & ~(1 << bit));
        h->eph_traverse_transmit &= ~copy_state_mask;
    }
}

node* DS_traverse_copy(node* root, DS_copy_decide_fn decide, DS_copy_after_fn after, bool follow_ephemerals,
                       void* decide_data, void* after_data)
{
    if (PTH_thread_system_running) {
        ERR_report(module_name, file_label, "DS_traverse_copy", ERR_mild_interface, 0,
                   "This algorithm is non-threaded: insufficient header space");
        return nullptr;
    }
    copying = copy_globals{};
    copying.root = root;
    copying.decide = decide;
    copying.after = after;
    copying.running = true;
    ERR_handler_scope handler;
    try {
        // The bit the walk will use: the current one, or the one it claims.
        const int t = PTH_self();
        int bit = innermost_bit(t);
        bool claimed = false;
        if (bit < 0) {
            bit = DS_traverse_start();
            claimed = true;
        }
        copying.bit = bit;
        DS_traverse(root, copy_pass, fix_pass, follow_ephemerals, decide_data, after_data, bit);
        if (claimed) DS_traverse_end();
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        DS_check_all(false);
        ERR_report(module_name, file_label, "DS_traverse_copy", ERR_resignal, failure.record.code, "");
        return copying.root_twin;
    }
    copying.running = false;
    return copying.root_twin;
}

void DS__traverse_reset()
{
    for (int& owner : slot_owner) owner = -1;
    for (int t = 0; t < PTH_thread_count; ++t) {
        thread_depth[t] = -1;
        for (int& entry : thread_stack[t]) entry = -1;
    }
    for (int& count : carried_marks) count = 0;
    copying = copy_globals{};
}

bool DS__traverse_copy_running() { return copying.running; }

void DS__traverse_count_carried(int bits)
{
    for (int b = 0; b < bit_count; ++b)
        if (((bits >> b) & 1) != 0) ++carried_marks[b];
}

int DS__traverse_carried(int bit) { return bit >= 0 && bit < bit_count ? carried_marks[bit] : 0; }
