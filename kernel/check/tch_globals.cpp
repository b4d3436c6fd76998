// TCH_GLOBALS: the data-structure checker's hit records, its link checks and
// standard chain check, and the final hit-count walk.
//
// Invariants kept:
// - a node carries at most one `TCH_traverse` record (ephemeral class 12), a
//   block of the current temporary frame, so clearing the frame drops it;
// - a record's claimant, once set, changes only by a class-1 report;
// - a chain walk ends: a chain with a backward link ends at the first member
//   whose back link disagrees (reported), one without keeps a checkpoint
//   that catches a loop back onto it;
// - the checker status is one value for the whole kernel: 0 sound, 1 a
//   hit-count fault was reported, 2 the pointer walk met corrupt nodes.
#include "kernel/check/tch.h"

#include <atomic>
#include <cstdlib>

#include "kernel/check/gch.h"
#include "kernel/data/ds_traverse.h"

namespace {

constexpr const char* file_label = "TCH_GLOBALS";

std::atomic<int> checker_status{TCH_status_sound};

// The number of members a chain walk passes before its first checkpoint move.
constexpr int checkpoint_interval = 50;

TCH_traverse* new_record(node* n, node* claimant, int hits, int expected)
{
    auto* record = static_cast<TCH_traverse*>(DS_alloc(static_cast<int>(sizeof(TCH_traverse)), 2, nullptr));
    record->claimed_by = claimant;
    record->hits = hits;
    record->expected_hits = expected;
    DS_attach_ephemeral(n, record, TCH_traverse_eph_class);
    return record;
}

void offer_claimant(TCH_traverse* record, node* n, node* claimant, const char* routine)
{
    if (record->claimed_by == nullptr) {
        record->claimed_by = claimant;
    } else if (claimant != nullptr && claimant != record->claimed_by) {
        TCH__report({file_label, routine}, ERR_severe, "$=node is shared by $=node and $=node.\n", TCH__p(n),
                    TCH__p(record->claimed_by), TCH__p(claimant));
    }
}

int magnitude(int count) { return count < 0 ? -count : count; }

bool in_any_of(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type) return true;
    return false;
}

}  // namespace

int TCH__status() { return checker_status.load(); }

// ---------------------------------------------------------------------------
// Hit records
// ---------------------------------------------------------------------------

TCH_traverse* TCH__find_traverse_ephem(const node* n)
{
    return static_cast<TCH_traverse*>(DS_find_ephemeral(n, TCH_traverse_eph_class));
}

void TCH__set_traverse_ephem(node* n, node* claimant, int count)
{
    TCH_traverse* record = TCH__find_traverse_ephem(n);
    if (record == nullptr) {
        new_record(n, claimant, 1, magnitude(count));
        return;
    }
    offer_claimant(record, n, claimant, "TCH__set_traverse_ephem");
    ++record->hits;
    if (count > 0)
        record->expected_hits += count;
    else if (count < 0)
        record->expected_hits = -count;
}

void TCH__set_owner(node* n, node* claimant)
{
    TCH_traverse* record = TCH__find_traverse_ephem(n);
    if (record == nullptr) {
        new_record(n, claimant, 0, 0);
        return;
    }
    offer_claimant(record, n, claimant, "TCH__set_owner");
}

void TCH__add_hit(node* n)
{
    TCH_traverse* record = TCH__find_traverse_ephem(n);
    if (record == nullptr) {
        new_record(n, nullptr, 1, 0);
        return;
    }
    ++record->hits;
}

void TCH__add_expected_hits(node* n, int count)
{
    TCH_traverse* record = TCH__find_traverse_ephem(n);
    if (record == nullptr) {
        new_record(n, nullptr, 0, magnitude(count));
        return;
    }
    if (count >= 1)
        record->expected_hits += count;
    else
        record->expected_hits = magnitude(count);
}

// ---------------------------------------------------------------------------
// Link checks
// ---------------------------------------------------------------------------

bool TCH__is_of(const void* target, int type_or_class) { return DS_validate(target, type_or_class); }

void TCH__require(const TCH_where& at, const void* target, const char* link, const void* n)
{
    if (target == nullptr) TCH__report(at, ERR_severe, "\"$s\" of $=node is null.\n", link, n);
}

void TCH__require_type(const TCH_where& at, const void* target, int type_or_class, const char* link,
                       const void* n)
{
    if (target != nullptr && !TCH__is_of(target, type_or_class))
        TCH__report(at, ERR_severe, "\"$s\" of $=node, is a $=node.\n", link, n, target);
}

void TCH__require_of(const TCH_where& at, const void* target, int type_or_class, const char* link,
                     const void* n)
{
    TCH__require(at, target, link, n);
    TCH__require_type(at, target, type_or_class, link, n);
}

bool TCH__permanent(const TCH_where& at, const void* n)
{
    if (DS_node_permanence(n) == 2) return true;
    TCH__report(at, ERR_mild_internal, "$=node is not permanent.\n", n);
    return false;
}

void TCH__require_back(const TCH_where& at, const char* forward, const void* n, const void* target,
                       const char* backward, const void* back_of_target)
{
    if (back_of_target != n)
        TCH__report(at, ERR_severe, "\"$s\" of $=node is $p\nbut \"$s\" of $p is $p, not $p.\n", forward, n, target,
                    backward, target, back_of_target, n);
}

void TCH__require_holder(const TCH_where& at, const char* link, const void* n, const void* linked,
                         const void* holder)
{
    if (linked != holder)
        TCH__report(at, ERR_severe, "\"$s\" of $=node is $=node but should be $=node.\n", link, n, linked, holder);
}

void TCH__require_owner(const TCH_where& at, const void* n, const void* owner, const void* expected)
{
    if (owner != expected)
        TCH__report(at, ERR_severe, "Owner of $=node is $=node but should be $=node.\n", n, owner, expected);
}

bool TCH__box(const TCH_where& at, const box& b, const void* n, bool with_newline)
{
    const bool sound = GCH_assert_handler("TCH", at.routine, [&] { return GCH__box(b, 0); });
    if (!sound)
        TCH__report(at, ERR_mild_internal, with_newline ? "Box $b of $=node is invalid.\n" : "Box $b of $=node is invalid.",
                    b, n);
    return sound;
}

// ---------------------------------------------------------------------------
// The standard chain check
// ---------------------------------------------------------------------------

bool TCH__check_chain(const TCH_where& at, node* first, const TCH_chain& c, TCH_member_check check, void* data,
                      int* members)
{
    if (members != nullptr) *members = 0;
    if (first == nullptr) return true;
    TCH__require_type(at, first, c.member_type, c.chain, c.holder);
    if (c.backward != nullptr && c.backward(first) != nullptr)
        TCH__report(at, ERR_severe, "\"$s\" of node $p, head of \"$s\" chain of $=node, is not null.\n",
                    c.backward_name, TCH__p(first), c.chain, TCH__p(c.holder));
    bool sound = true;
    // The checkpoint moves to the current member after the 50th member, and
    // after intervals that double from there, so that a loop of any length
    // that does not pass through the first member still meets it.
    node* checkpoint = first;
    long interval = checkpoint_interval;
    long since_move = 0;
    int count = 0;
    for (node* m = first; m != nullptr;) {
        ++count;
        if (!TCH__permanent(at, m)) sound = false;
        node* next = c.forward(m);
        if (next != nullptr) {
            TCH__require_type(at, next, c.member_type, c.forward_name, m);
            if (c.backward != nullptr) TCH__require_back(at, c.forward_name, m, next, c.backward_name, c.backward(next));
            if (c.loop_checkpoint && next == checkpoint)
                TCH__report(at, ERR_severe, "\"$s\" chain of $=node loops on itself after $=node.\n", c.chain,
                            TCH__p(c.holder), TCH__p(m));
        }
        if (c.holder_link != nullptr) TCH__require_holder(at, c.holder_link_name, m, c.holder_link(m), c.holder);
        if (c.record) TCH__set_traverse_ephem(m, c.claimant, c.count);
        if (check != nullptr && !check(m, data)) sound = false;
        if (++since_move == interval) {
            checkpoint = m;
            since_move = 0;
            interval *= 2;
        }
        m = next;
    }
    if (members != nullptr) *members = count;
    return sound;
}

// ---------------------------------------------------------------------------
// The hit-count walk
// ---------------------------------------------------------------------------

int TCH__traverse(node* root, int (*pre)(node*, node*, void*), int (*post)(node*, node*, void*),
                  bool follow_ephemerals, int mark)
{
    checker_status = TCH_status_sound;
    bool walked = false;
    {
        ERR_handler_scope handler;
        try {
            walked = DS_traverse(root, pre, post, follow_ephemerals, nullptr, nullptr, mark);
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            // The walk met a corrupt node and gave up part way: its marks
            // are unknown, so the bit is cleared everywhere.
            ERR_record last{};
            ERR_last_error(&last);
            if (last.code >= ERR_code_interrupt && last.code <= ERR_code_interrupt + 3)
                ERR_report("TCH", file_label, "TCH__traverse", ERR_resignal, last.code, "");
            DS__traverse_clear_bit(mark);
            walked = false;
        }
    }
    if (!walked) checker_status = TCH_status_corrupt;
    return checker_status.load();
}

int TCH__check_hit_count(node* n, node* referrer, void*)
{
    if (checker_status.load() == TCH_status_hit_fault) return DS_traverse_stop;
    const TCH_where at{file_label, "TCH__check_hit_count"};
    const int type = DS_node_type(n);
    const int from = referrer != nullptr ? DS_node_type(referrer) : NULLP_nt;
    if (type == GEOMETRIC_OWNER_nt) return DS_traverse_follow;
    // The blocks of a list hold the references the list makes, so they are
    // entered like the list itself: a stray entry is then reported.
    if (DS_type_in_class(type, LIS_BLOCK_cl) && (from == LIST_nt || DS_type_in_class(from, LIS_BLOCK_cl)))
        return DS_traverse_follow;
    const std::uint32_t bits = DS_class_bits_of(type);
    const bool is_curve = (bits & DS_curve_bit) != 0;
    if (type == B_CURVE_nt && from == SP_CURVE_nt) return DS_traverse_stop;
    if (is_curve && from == BLENDED_EDGE_nt && reinterpret_cast<BLENDED_EDGE_s*>(referrer)->approx_spine == n)
        return DS_traverse_stop;
    if (type == TRANSFORM_nt && (from == PE_SURF_nt || from == PE_CURVE_nt)) return DS_traverse_stop;
    if (type == ATTRIB_DEF_nt && from == ATTRIBUTE_nt) return DS_traverse_stop;
    if (type == PCURVE_nt) return DS_traverse_stop;
    if ((bits & (DS_topology_bit | DS_geometry_bit)) == 0 &&
        !in_any_of(type, {LIST_nt, ATTRIBUTE_nt, FEATURE_nt, ATTRIB_DEF_nt, MEMBER_OF_FEATURE_nt, WORLD_nt, KEY_nt,
                          EVENT_FILTER_nt, BULLETIN_BOARD_nt}))
        return DS_traverse_stop;
    if (const TCH_traverse* record = TCH__find_traverse_ephem(n)) {
        if (record->hits == record->expected_hits) return DS_traverse_follow;
        TCH__report(at, ERR_mild_internal, "$=node has been hit $d time(s); should be $d time(s).\n", TCH__p(n),
                    static_cast<int>(record->hits), static_cast<int>(record->expected_hits));
    } else {
        // What hangs on the world belongs to no part: its attributes and
        // the attribute definitions of its chain are not counted.
        if ((type == ATTRIBUTE_nt || type == ATTRIB_DEF_nt) && from == WORLD_nt) return DS_traverse_stop;
        TCH__report(at, ERR_mild_internal, "Unexpected $=node is referenced from $=node.\n", TCH__p(n),
                    TCH__p(referrer));
    }
    checker_status = TCH_status_hit_fault;
    return DS_traverse_stop;
}

int TCH__skip_tag_table(node* n, node*, void*)
{
    return DS_node_type(n) == ROOT_TAG_TABLE_nt ? DS_traverse_stop : DS_traverse_follow;
}

int TCH__accept_node(node*, node*, void*) { return DS_traverse_follow; }
