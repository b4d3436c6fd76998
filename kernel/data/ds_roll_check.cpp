// DS_ROLL_CHECK: the consistency check of partition rollback: partitions and
// their change chains, the pmark tree of each partition, the session marks
// with their baggies of pmarks, the UNIVERSE's global chains, and the balance
// between frames on chains and frames in the store. Every problem is a mild
// internal report that fails the check; the two warnings do not. Nothing is
// repaired. The chain checks run only in partition-rollback mode.

#include <unordered_set>
#include <vector>
#include "kernel/data/ds.h"
#include "kernel/base/err.h"

namespace {

// Sends one mild internal report under the given routine name and returns false for every input.
// Callers can therefore write "return DS__fail(...)" to stop at the first fault, or "ok =
// DS__fail(...)" to note it and go on looking. The arguments must match the $ codes of the format
// in number and order.
bool DS__fail(const char* routine, const char* format, const auto&... args)
{
    ERR_report("DS", "DS_ROLL_CHECK", routine, ERR_mild_internal, 0, format, args...);
    return false;
}

// A chain head is itself a node, and the chain link in its header leads to the first member, so
// the head is not part of the walk. A null head and a head with no members both give null, which
// lets callers loop without a separate test.
DS_node_header* DS__first(void* chain_head)
{
    return chain_head == nullptr ? nullptr : DS__header_of(chain_head)->chain;
}

// Types that may stand on the global new-chain. The set is narrower than that of DS__counted_type:
// 101 and 171 are refused here but counted there. A change to one list should be weighed against
// the other.
bool DS__global_new_type(int type)
{
    return type >= 10 && !(type >= 78 && type <= 80) && type != 101 && !(type >= 168 && type <= 172);
}

// On the global chains partition_tag serves as a back link: each frame after the first holds the
// node_tag of the frame before it. With node tags 5, 9, 12 in chain order, the second frame must
// hold 9's predecessor 5 and the third must hold 9. The first frame's own back-tag is not
// compared, and an empty or one-member chain passes. The message must take two frames and a
// number, in that order.
bool DS__check_back_tags(DS_node_header* first, const char* message)
{
    for (DS_node_header* h = first; h != nullptr && h->chain != nullptr; h = h->chain)
        if (h->chain->partition_tag != h->node_tag)
            return DS__fail("DS__check_global_chain", message, DS__node_of_header(h), DS__node_of_header(h->chain),
                            h->chain->partition_tag);
    return true;
}

// Both counters are compared: a wrong dead count does not hide a wrong
// live count.
bool DS__counts(int stored_dead, int dead, int stored_live, int live)
{
    bool ok = true;
    if (stored_dead != dead)
        ok = DS__fail("DS__check_chain", "dead-count-mismatch: global count is $d: local count is $d", stored_dead, dead);
    if (stored_live != live)
        ok = DS__fail("DS__check_chain", "live-count-mismatch: global count is $d: local count is $d", stored_live, live);
    return ok;
}

// Linear search by address over the first length slots. A missing baggie or a baggie without an
// array contains nothing. A null pmark would match an empty slot, so DS__check_baggie drops nulls
// before it asks.
bool DS__in_array(const PMARK_ARRAY_s* baggie, const PMARK_s* pmark)
{
    if (baggie == nullptr || baggie->array == nullptr) return false;
    for (int k = 0; k < baggie->length; ++k)
        if (baggie->array->pmarks[k] == pmark) return true;
    return false;
}

// A missing baggie passes here, because whether one must exist depends on the mark's neighbours
// and is decided in DS__check_mark. Only a use count of zero or less makes the result false;
// overlap with a baggie of the adjacent mark is reported as a warning and leaves ok alone. Pass
// null for adjacent to leave out the overlap tests.
bool DS__check_baggie(const PMARK_ARRAY_s* baggie, const MARK_s* adjacent)
{
    bool ok = true;
    if (baggie == nullptr || baggie->array == nullptr) return true;
    for (int k = 0; k < baggie->length; ++k) {
        const PMARK_s* pmark = baggie->array->pmarks[k];
        if (pmark == nullptr) continue;
        if (pmark->mark_use_count <= 0)
            ok = DS__fail("check_baggie", "pmark $p in baggie $p has a mark_use_count $d <= 0", pmark, baggie,
                          pmark->mark_use_count);
        // Both baggies of the neighbour are searched, since either may hold the same pmark; one
        // pmark can thus give two warnings.
        if (adjacent == nullptr) continue;
        if (DS__in_array(adjacent->pmarks_from_preceding, pmark))
            ERR_report("DS", "DS_ROLL_CHECK", "check_baggie", ERR_warning, 0,
                       "PMARK $p from baggie $p is also in left baggie $p of adjacent mark $p", pmark, baggie,
                       adjacent->pmarks_from_preceding, adjacent);
        if (DS__in_array(adjacent->pmarks_from_following, pmark))
            ERR_report("DS", "DS_ROLL_CHECK", "check_baggie", ERR_warning, 0,
                       "PMARK $p from baggie $p is also in right baggie $p of adjacent mark $p", pmark, baggie,
                       adjacent->pmarks_from_following, adjacent);
    }
    return ok;
}

// Checks one mark against its direct neighbours; the walk along the marks belongs to
// DS__roll_check. A baggie must exist on a side exactly when there is a neighbour on that side.
// For two marks A and B in that order, A has only pmarks_from_following and B only
// pmarks_from_preceding, while a lone mark has neither.
bool DS__check_mark(const MARK_s* m)
{
    bool ok = true;
    if (m->following != nullptr && m->following->preceding != m)
        ok = DS__fail("check_mark", "mark $p has following->preceding $p (following is $p)", m, m->following->preceding,
                      m->following);
    if (m->preceding != nullptr && m->preceding->following != m)
        ok = DS__fail("check_mark", "mark $p has preceding->following $p (preceding is $p)", m, m->preceding->following,
                      m->preceding);
    if (m->preceding != nullptr && m->pmarks_from_preceding == nullptr)
        ok = DS__fail("check_mark", "MARK $p has null pmarks_from_preceding but is not first mark", m);
    if (m->preceding == nullptr && m->pmarks_from_preceding != nullptr)
        ok = DS__fail("check_mark", "first MARK $p has non-null pmarks_from_preceding $p", m, m->pmarks_from_preceding);
    if (m->following != nullptr && m->pmarks_from_following == nullptr)
        ok = DS__fail("check_mark", "MARK $p has null pmarks_from_following but is not last (rightmost) mark", m);
    if (m->following == nullptr && m->pmarks_from_following != nullptr)
        ok = DS__fail("check_mark", "last MARK $p has non-null pmarks_from_following $p", m, m->pmarks_from_following);
    if (!DS__check_baggie(m->pmarks_from_preceding, m->preceding)) ok = false;
    if (!DS__check_baggie(m->pmarks_from_following, m->following)) ok = false;
    return ok;
}

// Checks the subtree under pmark. The loop goes down the first_following links and recursion takes
// the other siblings, so recursion deepens only at branches. If R has children A and B, and A has
// child C, the order is R, B, A, C. The links must already be known to form a tree, as
// DS__check_pmark_graph establishes; on a cycle this would not end.
bool DS__check_pmarks_from_here(const PMARK_s* pmark, const PMARK_s* current)
{
    bool ok = true;
    for (const PMARK_s* p = pmark; p != nullptr; p = p->first_following) {
        // Delta direction is relative to the current pmark: its own delta must be backward and the
        // deltas of its direct children forward. The root has no delta to test, hence the
        // condition on preceding.
        if (p == current) {
            if (p->preceding != nullptr && p->delta_is_forward)
                ok = DS__fail("check_pmarks_from_here", "PMARK $p is current but its delta is forward", p);
            for (const PMARK_s* c = p->first_following; c != nullptr; c = c->next_sibling)
                if (!c->delta_is_forward)
                    ok = DS__fail("check_pmarks_from_here", "PMARK $p is following current pmark $p but its delta is backward",
                                  c, p);
        }
        // A zero delta_key means no delta, which is right for the root alone. The two tests
        // together demand that the key is zero exactly when preceding is null.
        if (p->preceding != nullptr && p->delta_key == 0)
            ok = DS__fail("check_pmarks_from_here", "PMARK $p has zero delta_key", p);
        if (p->preceding == nullptr && p->delta_key != 0)
            ok = DS__fail("check_pmarks_from_here", "Foetal PMARK $p has non-zero delta_key $d", p, p->delta_key);
        const PMARK_s* first = p->first_following;
        if (first != nullptr && first->prev_sibling != nullptr)
            ok = DS__fail("check_pmarks_from_here", "PMARK $p is first_following of $p but has prev_sibling $p", first, p,
                          first->prev_sibling);
        // Each child must name p as its parent, and the sibling links must agree in both
        // directions. A damaged link is reported and the walk continues, so several faults can
        // come out of one run.
        for (const PMARK_s* c = first; c != nullptr; c = c->next_sibling) {
            if (c->preceding != p)
                ok = DS__fail("check_pmarks_from_here", "PMARK $p has preceding $p, should be $p", c, c->preceding, p);
            if (c->next_sibling != nullptr && c->next_sibling->prev_sibling != c)
                ok = DS__fail("check_pmarks_from_here", "PMARK $p's next_sibling->prev_sibling is $p (next $p)", c,
                              c->next_sibling->prev_sibling, c->next_sibling);
            if (c->prev_sibling != nullptr && c->prev_sibling->next_sibling != c)
                ok = DS__fail("check_pmarks_from_here", "PMARK $p's prev_sibling->next_sibling is $p (prev $p)", c,
                              c->prev_sibling->next_sibling, c->prev_sibling);
            // The first child is left to the outer loop, which moves to it next. Recursing into it
            // here as well would check its subtree twice and repeat its reports.
            if (c != first && !DS__check_pmarks_from_here(c, current)) ok = false;
        }
    }
    return ok;
}

// Proves that the pmarks can be walked to an end before DS__check_pmarks_from_here looks at their
// contents. A failure in this stage returns at once, because the recursive check relies on a
// finite tree.
bool DS__check_pmark_graph(const PARTITION_s* p)
{
    const PMARK_s* current = p->current_pmark;
    if (current == nullptr) return DS__fail("check_pmark_graph", "Partition $p has a null current_pmark", p);
    // The walks below follow links that may be damaged: each mark is met
    // once, or the graph is no tree.
    std::unordered_set<const PMARK_s*> met;
    const PMARK_s* root = current;
    // Climbs from the current pmark to the one without a preceding pmark, which is the root.
    // Meeting a pmark again on the way up means the links run in a circle and no root would be
    // reached.
    while (root->preceding != nullptr) {
        if (!met.insert(root).second) return DS__fail("check_pmark_graph", "Partition $p has a cycle of preceding pmarks", p);
        root = root->preceding;
    }
    if (root->next_sibling != nullptr || root->prev_sibling != nullptr)
        return DS__fail("check_pmark_graph", "Partition $p has a foetal pmark with siblings next $p, prev $p", p,
                        root->next_sibling, root->prev_sibling);
    // The set is emptied because the downward walk rightly meets the pmarks of the climb again;
    // keeping them would report a sound tree as damaged.
    met.clear();
    std::vector<const PMARK_s*> pending{root};
    met.insert(root);
    // Visits everything below the root with an explicit stack. A pmark is entered in the set when
    // its parent's child list is read, so a child shared by two parents, a link back to an
    // ancestor and a sibling list that closes on itself all show up as a second meeting.
    while (!pending.empty()) {
        const PMARK_s* m = pending.back();
        pending.pop_back();
        for (const PMARK_s* c = m->first_following; c != nullptr; c = c->next_sibling) {
            if (!met.insert(c).second) return DS__fail("check_pmark_graph", "PMARK $p is met twice in partition $p", c, p);
            pending.push_back(c);
        }
    }
    return DS__check_pmarks_from_here(root, current);
}

// Returns the first pmark in the running baggie that belongs to p, or null if there is none or no
// baggie. Further pmarks of the same partition are not noticed here; the last loop of
// DS__roll_check goes through every slot.
const PMARK_s* DS__pmark_in_running_baggie(const PARTITION_s* p)
{
    const UNIVERSE_s* u = DS_universe();
    const PMARK_ARRAY_s* baggie = u->pmarks_at_current;
    if (baggie == nullptr || baggie->array == nullptr) return nullptr;
    for (int k = 0; k < baggie->length; ++k) {
        const PMARK_s* pmark = baggie->array->pmarks[k];
        if (pmark != nullptr && DS_partition_of_node(pmark) == p) return pmark;
    }
    return nullptr;
}

// Checks one partition: its list links, its change chains in partition-rollback mode, its standing
// with the current mark, and its pmark tree. Faults are gathered in ok rather than returned, so
// one run reports on all of these parts.
bool DS__check_partition(PARTITION_s* p)
{
    bool ok = true;
    if (p->next != nullptr && p->next->previous != p)
        ok = DS__fail("check_partition", "partition $p has next->previous $p (next is $p)", p, p->next->previous, p->next);
    if (p->previous != nullptr && p->previous->next != p)
        ok = DS__fail("check_partition", "partition $p has previous->next $p (previous is $p)", p, p->previous->next,
                      p->previous);
    if (DS_partition_rollback_mode()) {
        // Each chain is checked, so that a fault on one does not hide a
        // fault on the others.
        if (!DS__check_new_chain(p)) ok = false;
        if (!DS__check_copy_chain(p)) ok = false;
        if (!DS__check_del_chain(p)) ok = false;
        // Empty means no frame at all: a dead frame still on a chain makes that chain non-empty.
        // Being at_pmark demands three empty chains. The converse is only a warning, since a
        // partition can be off its pmark with nothing left on the chains.
        const bool new_empty = DS__first(p->new_) == nullptr;
        const bool copy_empty = DS__first(p->copy) == nullptr;
        const bool del_empty = DS__first(p->del) == nullptr;
        if (p->at_pmark && !(new_empty && copy_empty && del_empty))
            ok = DS__fail("check_partition",
                          "partition $p is at_pmark but memory chains are notall empty (new $l, copy $l, del $l)", p,
                          new_empty, copy_empty, del_empty);
        if (!p->at_pmark && new_empty && copy_empty && del_empty)
            ERR_report("DS", "DS_ROLL_CHECK", "check_partition", ERR_warning, 0,
                       "partition $p is not at_pmark but memory chains are all empty, ok iff creates match deletes and no mods",
                       p);
    }
    const UNIVERSE_s* u = DS_universe();
    const PMARK_s* running = DS__pmark_in_running_baggie(p);
    // While a current mark exists, a partition is either at_current_mark with no pmark in the
    // running baggie, or not at it with one there. Being at_current_mark also requires at_pmark.
    // With no current mark, a partition that is not at_current_mark needs no pmark in the baggie.
    if (p->at_current_mark) {
        if (u->current_mark == nullptr)
            ok = DS__fail("check_partition", "partition $p is at_current_mark but there is no current_mark", p);
        if (!p->at_pmark) ok = DS__fail("check_partition", "partition $p is at_current_mark but not at_pmark", p);
        if (running != nullptr)
            ok = DS__fail("check_partition", "partition $p is at_current_mark but has a pmark $p in the running baggie", p,
                          running);
    } else if (u->current_mark != nullptr && running == nullptr) {
        ok = DS__fail("check_partition", "partition $p is not at_current_mark but has no pmark in the running baggie $p", p,
                      u->pmarks_at_current);
    }
    if (!DS__check_pmark_graph(p)) ok = false;
    return ok;
}

// Types that take part in the store side of the balance in DS__check_leaks. Frames of other types
// are passed over there, whatever their state.
bool DS__counted_type(int type)
{
    return type >= 10 && !(type >= 78 && type <= 80) && !(type >= 168 && type <= 170) && type != 172;
}

// Counts frames by state twice, once along the chains and once through the store, and compares the
// two. A frame in the store that no chain reaches shows as a surplus on the store side.
bool DS__check_leaks()
{
    long long on_chains = 0, in_store = 0;
    long long chain_new = 0, chain_copy = 0, chain_del = 0, chain_dead = 0;
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next)
        for (void* head : {static_cast<void*>(p->new_), static_cast<void*>(p->copy), static_cast<void*>(p->del)})
            for (DS_node_header* h = DS__first(head); h != nullptr; h = h->chain) {
                // The state decides the counter, not the chain the frame was found on, because
                // dead frames may remain on any of the three chains.
                const int kind = DS_header_kind(*h);
                if (kind == DS_kind_dead) ++chain_dead;
                else if (kind == DS_kind_new) ++chain_new;
                else if (kind == DS_kind_copy) ++chain_copy;
                else if (kind == DS_kind_deleted) ++chain_del;
            }
    // Frames on the global chains are counted without looking at their state. DS__roll_check calls
    // this only after both global chain checks have passed, so the states are known to be new and
    // deleted.
    for (DS_node_header* h = DS__first(DS_universe()->new_); h != nullptr; h = h->chain) ++chain_new;
    for (DS_node_header* h = DS__first(DS_universe()->del); h != nullptr; h = h->chain) ++chain_del;
    long long store_new = 0, store_mod = 0, store_del = 0, store_copy = 0, store_dead = 0;
    // A null chunk starts the scan and each returned chunk is handed back to get the next. The
    // chunk begins with the node header, which is why its address can be read as one.
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, DS_domain_log, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, DS_domain_log, 0)) {
        auto* h = reinterpret_cast<DS_node_header*>(c);
        if (!DS__counted_type(DS__header_type(*h))) continue;
        switch (DS_header_kind(*h)) {
        case DS_kind_new: ++store_new; break;
        case DS_kind_mod: ++store_mod; break;
        case DS_kind_deleted: ++store_del; break;
        case DS_kind_copy: ++store_copy; break;
        case DS_kind_dead: ++store_dead; break;
        default: break;
        }
    }
    // The totals serve the report; the decision is made state by state. Chains with 3 new and 1
    // deleted against a store with 2 new and 2 deleted are reported although both totals are 4.
    // Mod frames are left out of in_store because they are not counted on chains: each pairs with
    // a copy, so their number is compared with chain_copy instead.
    on_chains = chain_new + chain_copy + chain_del + chain_dead;
    in_store = store_new + store_copy + store_del + store_dead;
    if (chain_new != store_new || chain_copy != store_copy || chain_copy != store_mod || chain_del != store_del ||
        chain_dead != store_dead)
        ERR_report("DS", "DS_ROLL_CHECK", "check_leaks", ERR_mild_internal, 0,
                   "new/mod/del/copy/dead counts wrong -\n$d in chains, $d in DS-system", static_cast<int>(on_chains),
                   static_cast<int>(in_store));
    return true;
}

}  // namespace

// Every frame must be in state new and of an admitted type. The back-tags are compared in a second
// walk, reached only when the first finds no fault. An empty chain passes.
bool DS__check_global_new_chain()
{
    for (DS_node_header* h = DS__first(DS_universe()->new_); h != nullptr; h = h->chain) {
        if (DS_header_kind(*h) != DS_kind_new)
            return DS__fail("DS__check_global_new_chain", "frame in global new-chain has wrong state: $frame", h);
        if (!DS__global_new_type(DS__header_type(*h)))
            return DS__fail("DS__check_global_new_chain", "frame in global new-chain has wrong nodetype: $frame", h);
    }
    return DS__check_back_tags(DS__first(DS_universe()->new_), "New $frame, next $frame, back-tag $d is wrong");
}

bool DS__check_global_del_chain()
{
    for (DS_node_header* h = DS__first(DS_universe()->del); h != nullptr; h = h->chain) {
        if (DS_header_kind(*h) != DS_kind_deleted)
            return DS__fail("DS__check_global_del_chain", "frame in global del-chain has wrong state: $frame", h);
        // A frame on the global del-chain must still be what the tag table gives for its tag. This
        // is the opposite of the rule in DS__check_del_chain, where a deleted frame must no longer
        // be found under its tag.
        if (DS__node_of_tag_raw(h->node_tag) != DS__node_of_header(h))
            return DS__fail("DS__check_global_del_chain", "frame in gdc is not in tag table: $frame", h);
    }
    return DS__check_back_tags(DS__first(DS_universe()->del), "Del $frame, next $frame, back-tag $d is wrong");
}

// Splits the chain into live and dead frames and compares both with the partition's counters. A
// frame in any other state ends the check before the comparison, as the local counts would then be
// incomplete.
bool DS__check_new_chain(PARTITION_s* p)
{
    int live = 0, dead = 0;
    for (DS_node_header* h = DS__first(p->new_); h != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_new) ++live;
        else if (kind == DS_kind_dead) ++dead;
        else return DS__fail("DS__check_new_chain", "frame in new-chain has wrong state: $frame", h);
    }
    return DS__counts(p->n_dead_in_new, dead, p->n_live_in_new, live);
}

// Dead frames are counted without further tests, while a live copy must be tied to its modified
// node in both directions. The counters are compared only when the whole chain has been walked.
bool DS__check_copy_chain(PARTITION_s* p)
{
    int live = 0, dead = 0;
    for (DS_node_header* h = DS__first(p->copy); h != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_dead) {
            ++dead;
            continue;
        }
        if (kind != DS_kind_copy) return DS__fail("DS__check_copy_chain", "frame in copy-chain has wrong state: $frame", h);
        // The copy's ring leads to the mod frame, and the mod frame's chain leads back to the
        // copy, so on a mod frame chain is not a link to a next chain member. The null test must
        // come first because the other two read through ring.
        if (h->ring == nullptr || DS_header_kind(*h->ring) != DS_kind_mod || h->ring->chain != h)
            return DS__fail("DS__check_copy_chain", "mod-of-copy is wrong ...\n mod = $frame\n copy = $frame", h->ring, h);
        ++live;
    }
    return DS__counts(p->n_dead_in_copy, dead, p->n_live_in_copy, live);
}

// Only states and tags are checked; no counters are compared for this chain. Dead frames pass
// without the tag test.
bool DS__check_del_chain(PARTITION_s* p)
{
    for (DS_node_header* h = DS__first(p->del); h != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind != DS_kind_deleted && kind != DS_kind_dead)
            return DS__fail("DS__check_del_chain", "frame in del-chain has wrong state: $frame", h);
        if (kind == DS_kind_deleted) {
            // A deleted node's tag has left the table (or passed to a node
            // made since): the table may name only a [new] node, never the
            // deleted frame itself.
            node* n = DS__node_of_tag_raw(h->node_tag);
            // If a deleted frame has tag 40, the table may hold nothing or a new node under 40; a
            // mod node there fails. The deleted frame itself would fail too, as its state is not
            // new.
            if (n != nullptr && DS_header_kind(*DS__header_of(n)) != DS_kind_new)
                return DS__fail("DS__check_del_chain", "frame in del-chain has same tag as non-new node: $frame $node", h, n);
        }
    }
    return true;
}

// Runs the whole check and returns false if a fault was noted in ok. Without a universe there is
// nothing to check and the result is true. The parts run from the global chains through the
// partitions to the marks, and most faults do not stop the later parts.
bool DS__roll_check()
{
    UNIVERSE_s* u = DS_universe();
    if (u == nullptr) return true;
    bool ok = true;
    if (DS_partition_rollback_mode()) {
        // The order matters: the leak count takes the states on the global chains for granted, so
        // it runs only when both of these checks succeed. A fault on the new-chain also leaves the
        // del-chain unchecked in this run.
        if (!DS__check_global_new_chain()) ok = false;
        else if (!DS__check_global_del_chain()) ok = false;
        else DS__check_leaks();
    }
    if (u->first_partition == nullptr) {
        ok = DS__fail("DS__roll_check", "universe->first_partition is null!");
    } else {
        if (u->first_partition->previous != nullptr)
            ok = DS__fail("DS__roll_check", "universe->first_partition->previous is $p not null",
                          u->first_partition->previous);
        for (PARTITION_s* p = u->first_partition; p != nullptr; p = p->next)
            if (!DS__check_partition(p)) ok = false;
    }
    // Both must be null or both set. This returns at once because the code below tests only
    // current_mark and then reads through pmarks_at_current.
    if ((u->current_mark == nullptr) != (u->pmarks_at_current == nullptr))
        return DS__fail("DS__roll_check", "only one of universe->current_mark ($p) and universe->pmarks_at_current ($p) is null!",
                        u->current_mark, u->pmarks_at_current);
    if (u->current_mark != nullptr) {
        if (!DS__check_mark(u->current_mark)) ok = false;
        // The current mark may lie anywhere in the sequence, so the marks before it and after it
        // are walked separately, starting from its neighbours.
        for (const MARK_s* m = u->current_mark->preceding; m != nullptr; m = m->preceding)
            if (!DS__check_mark(m)) ok = false;
        for (const MARK_s* m = u->current_mark->following; m != nullptr; m = m->following)
            if (!DS__check_mark(m)) ok = false;
        // The running baggie belongs to no neighbouring mark, so null is passed and only the use
        // counts are tested.
        if (!DS__check_baggie(u->pmarks_at_current, nullptr)) ok = false;
        const PMARK_ARRAY_s* running = u->pmarks_at_current;
        // Looks from the baggie's side at the rule DS__check_partition tests from the partition's
        // side. Each offending pmark gets its own report here, even when several belong to one
        // partition. Empty slots are skipped.
        if (running->array != nullptr)
            for (int k = 0; k < running->length; ++k) {
                const PMARK_s* pmark = running->array->pmarks[k];
                const PARTITION_s* p = pmark != nullptr ? DS_partition_of_node(pmark) : nullptr;
                if (p != nullptr && p->at_current_mark)
                    ok = DS__fail("check_running_baggie", "partition $p of pmark $p has at_current_mark true but is in running baggie",
                                  p, pmark);
            }
    }
    return ok;
}
