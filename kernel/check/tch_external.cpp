// TCH_EXTERNAL: the entries of the data-structure checker.
//
// Each entry takes a temporary mark and a handler: a class-1 report (or a
// node-store exception) unwinds to the handler and ends the check as failed,
// an interrupt (codes 80 to 83) is passed on with a class-6 report of the
// same code. Either way the temporary frame is cleared back to the mark, so
// no `TCH_traverse` record survives, and every traversal bit claimed is
// released with the marks it set cleared.
//
//   TCH_check_part: records -> structural walk -> hit-count walk -> node ids
//   TCH_world:      per partition (world chains -> parts -> assembly tree ->
//                   hit-count walk), then the straddle walk, then the
//                   universe walk
#include "kernel/check/tch.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"

namespace {

constexpr const char* file_label = "TCH_EXTERNAL";

constexpr int state_unloaded = 5;

// The range is inclusive at both ends, so code 83 is passed on while 84 counts as an ordinary
// failure of the check.
bool is_interrupt(int code) { return code >= ERR_code_interrupt && code <= ERR_code_interrupt + 3; }

// Passes an interrupt on; any other failure is the check's own.
void resignal_interrupt(const char* routine)
{
    ERR_record last{};
    ERR_last_error(&last);
    // An ordinary failure falls through without a report, and the caller then returns its own
    // failing value.
    if (is_interrupt(last.code)) ERR_report("TCH", file_label, routine, ERR_resignal, last.code, "");
}

// Sets the walk's stop mark on a node (when there is one) and remembers it.
struct stop_marks {
    // The bit is borrowed from the caller's DS_traverse_scope. This struct neither claims nor
    // releases it, so clear() has to run while the scope still holds it.
    int bit;
    node* marked[64] = {};
    int count = 0;
    // Set once a node has been marked but could not be remembered, so that clear() knows the array
    // is not the full record.
    bool overflowed = false;

    void add(node* n)
    {
        // Skipping a node that already carries the bit keeps the array free of duplicates: a part
        // instanced ten times in one assembly takes one of the 64 slots.
        if (n == nullptr || DS_traverse_is_set(n, bit)) return;
        DS_traverse_set(n, bit);
        if (count < 64)
            marked[count++] = n;
        else
            overflowed = true;
    }
    void clear()
    {
        for (int i = 0; i < count; ++i) DS_traverse_unset(marked[i], bit);
        // With 65 distinct nodes the last one is marked but not stored, so unsetting the 64 stored
        // ones would leave it marked. The bit is then cleared everywhere instead.
        if (overflowed) DS__traverse_clear_bit(bit);
    }
};

// The hit-count walk of a part: the nodes it must not leave through carry
// the walk's mark before it starts.
int hit_count_walk(node* part)
{
    DS_traverse_scope mark;
    // Without a bit no walk can be made. The corrupt status makes check_part fail the part instead
    // of passing it uncounted.
    if (!mark.claimed()) return TCH_status_corrupt;
    stop_marks stops{mark.bit()};
    if (DS_node_type(part) == ASSEMBLY_nt) {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        stops.add(TCH__n(a->next));
        stops.add(TCH__n(a->previous));
        stops.add(TCH__n(a->ref_instance));
        stops.add(TCH__n(a->owner));
        // The instance chain was checked by the structural walk.
        for (INSTANCE_s* i = a->sub_instance; i != nullptr; i = i->next_in_part) {
            stops.add(i->part);
            // Neighbours in the of-part chain are stopped only when they belong to another
            // assembly. Those of this assembly are its own nodes and must stay reachable, or their
            // hit counts would go unchecked.
            if (i->next_of_part != nullptr && i->next_of_part->assembly != a) stops.add(TCH__n(i->next_of_part));
            if (i->prev_of_part != nullptr && i->prev_of_part->assembly != a) stops.add(TCH__n(i->prev_of_part));
        }
    } else {
        auto* b = reinterpret_cast<BODY_s*>(part);
        stops.add(TCH__n(b->next));
        stops.add(TCH__n(b->previous));
        stops.add(TCH__n(b->ref_instance));
        stops.add(TCH__n(b->owner));
    }
    // The callback compares the hits and expected hits that the structural walk recorded, so it
    // has meaning only after TCH__part has passed. A node hit 3 times with 2 expected is reported,
    // and from then on the callback stops at every node it is given.
    const int status = TCH__traverse(part, TCH__check_hit_count, nullptr, false, mark.bit());
    // The marks come off before the bit is released; otherwise the next walk to claim the same bit
    // would take these neighbours as already visited.
    stops.clear();
    mark.end();
    return status;
}

// Returns 0 for a sound part, 1 for a structural or hit-count fault and 2 for bad node ids. Each
// stage runs only if the earlier ones left the result at 0, so a 2 implies that the structure and
// the counts passed. With topology_only the structural walk is the only stage.
int check_part(node* part, bool topology_only, bool check_connectedness)
{
    int result = 0;
    // Seeds the part with one hit and one expected hit, as no world chain is walked here to do it.
    // The null claimant leaves the claim open, so the first claimant offered later is accepted
    // without a report.
    TCH__set_traverse_ephem(part, nullptr, 1);
    if (!TCH__part(part, false, topology_only, check_connectedness)) result = 1;
    if (!topology_only && result == 0) {
        const int status = hit_count_walk(part);
        if (status == TCH_status_hit_fault || status == TCH_status_corrupt) result = 1;
    }
    const int state = DS_node_type(part) == ASSEMBLY_nt ? reinterpret_cast<ASSEMBLY_s*>(part)->state
                                                        : reinterpret_cast<BODY_s*>(part)->state;
    if (!topology_only && result == 0 && state != state_unloaded) {
        // The returned list belongs to this function and is freed even when it is empty; a null
        // result needs no freeing.
        if (LIST_s* bad = MOD_nodes_with_duplicate_ids(part); bad != nullptr) {
            if (bad->list_length > 0) {
                TCH__report({file_label, "TCH_check_part"}, ERR_mild_internal,
                            "Found $d invalid or duplicate node-ids in $=node\n", static_cast<int>(bad->list_length),
                            TCH__p(part));
                result = 2;
            }
            LIS_free(bad);
        }
    }
    return result;
}

// The chains of a world, in order, each after the first only while all is
// sound; then the assembly tree and the hit-count walk of the partition.
bool check_world(WORLD_s* world, bool after_failure)
{
    const TCH_where at{file_label, "TCH_world"};
    node* w = TCH__n(world);
    // The world claims itself and starts at one hit of one expected, so the hit-count walk that
    // begins at it finds a balanced record.
    TCH__set_traverse_ephem(w, w, 1);
    // Describes a chain whose members name the world as owner. Each member gets a record of one
    // hit and one expected hit claimed by the world, so a part that later claims the same node
    // raises the shared-node report.
    auto owner_chain = [&](const char* name, int type, TCH_link next, TCH_link previous, TCH_link owner) {
        TCH_chain c{name, w, type, "next", next};
        c.backward_name = "previous";
        c.backward = previous;
        c.holder_link_name = "owner";
        c.holder_link = owner;
        c.record = true;
        c.claimant = w;
        c.count = 1;
        return c;
    };
    // The data pointer carries the world in the place of a part, so attributes found on this
    // geometry are claimed by the world.
    auto geom_check = [](node* g, void* data) { return TCH__geom(g, static_cast<node*>(data)); };
    auto list_check = [](node* l, void*) { return LIS_validate(reinterpret_cast<LIST_s*>(l), 0); };
    auto part_check = [](node* p, void*) { return TCH__part(p, true, false, true); };
    // Curves and surfaces of every type begin with the same link header, so LINE_s reads the links
    // of them all. Lists, transforms and points have their own layouts and need their own lambdas.
    auto line_next = [](node* g) { return reinterpret_cast<LINE_s*>(g)->next; };
    auto line_previous = [](node* g) { return reinterpret_cast<LINE_s*>(g)->previous; };
    auto line_owner = [](node* g) { return reinterpret_cast<LINE_s*>(g)->owner; };

    bool sound = TCH__check_chain(
        at, TCH__n(world->list),
        owner_chain("list", LIST_nt, [](node* l) { return TCH__n(reinterpret_cast<LIST_s*>(l)->next); },
                    [](node* l) { return TCH__n(reinterpret_cast<LIST_s*>(l)->previous); },
                    [](node* l) { return reinterpret_cast<LIST_s*>(l)->owner; }),
        list_check, nullptr);
    // The list chain has been walked by now and its faults reported; its verdict is dropped
    // because the answer is false either way.
    if (after_failure) return false;
    if (sound)
        sound = TCH__check_chain(
            at, TCH__n(world->transform),
            owner_chain("transform", TRANSFORM_nt, [](node* t) { return TCH__n(reinterpret_cast<TRANSFORM_s*>(t)->next); },
                        [](node* t) { return TCH__n(reinterpret_cast<TRANSFORM_s*>(t)->previous); },
                        [](node* t) { return reinterpret_cast<TRANSFORM_s*>(t)->owner; }),
            nullptr, nullptr);
    if (sound)
        sound = TCH__check_chain(at, world->surface, owner_chain("surface", SURFACE_cl, line_next, line_previous, line_owner),
                                 geom_check, w);
    if (sound)
        sound = TCH__check_chain(at, world->curve, owner_chain("curve", CURVE_cl, line_next, line_previous, line_owner),
                                 geom_check, w);
    if (sound)
        sound = TCH__check_chain(
            at, TCH__n(world->point),
            owner_chain("point", POINT_nt, [](node* p) { return TCH__n(reinterpret_cast<POINT_s*>(p)->next); },
                        [](node* p) { return TCH__n(reinterpret_cast<POINT_s*>(p)->previous); },
                        [](node* p) { return reinterpret_cast<POINT_s*>(p)->owner; }),
            geom_check, w);
    if (sound) {
        // Unlike the chains above, this one sets no holder link and no claimant. The chain check
        // records each body before calling part_check on it, which does the job of the seeding in
        // check_part.
        TCH_chain bodies{"body", w, BODY_nt, "next", [](node* b) { return TCH__n(reinterpret_cast<BODY_s*>(b)->next); }};
        bodies.backward_name = "previous";
        bodies.backward = [](node* b) { return TCH__n(reinterpret_cast<BODY_s*>(b)->previous); };
        bodies.record = true;
        bodies.count = 1;
        sound = TCH__check_chain(at, TCH__n(world->body), bodies, part_check, nullptr);
    }
    if (sound) {
        TCH_chain assemblies{"assembly", w, ASSEMBLY_nt, "next",
                             [](node* a) { return TCH__n(reinterpret_cast<ASSEMBLY_s*>(a)->next); }};
        assemblies.backward_name = "previous";
        assemblies.backward = [](node* a) { return TCH__n(reinterpret_cast<ASSEMBLY_s*>(a)->previous); };
        assemblies.record = true;
        assemblies.count = 1;
        sound = TCH__check_chain(at, TCH__n(world->assembly), assemblies, part_check, nullptr);
    }
    if (!sound) return false;
    // Runs once every body and assembly on the chains has passed its own check, and gives up at
    // the first assembly that fails.
    for (ASSEMBLY_s* a = world->assembly; a != nullptr; a = a->next)
        if (!TCH__sub_parts(TCH__n(a), nullptr, TCH__n(a))) return false;
    DS_traverse_scope mark;
    if (!mark.claimed()) return false;
    // All records must be complete by this point, since a counted node without one is reported as
    // unexpected. No stop marks are set: the walk starts at the world and covers the whole
    // partition.
    const int status = TCH__traverse(w, TCH__check_hit_count, nullptr, false, mark.bit());
    mark.end();
    return status == TCH_status_sound;
}

struct straddle_counter {
    int count = 0;
};

// Called for each node with the node that refers to it. The root has no referrer and so nothing to
// compare.
int check_for_straddles(node* n, node* referrer, void* data)
{
    if (referrer == nullptr) return DS_traverse_follow;
    PARTITION_s* to = DS_partition_of_node(n);
    PARTITION_s* from = DS_partition_of_node(referrer);
    // A reference counts only when both ends have a partition and the two differ; a null partition
    // at either end is ignored.
    if (to != nullptr && from != nullptr && to != from) {
        TCH__report({file_label, "check_for_straddles"}, ERR_mild_internal, "$node in $=node references $=node in $=node",
                    TCH__p(referrer), TCH__p(from), TCH__p(n), TCH__p(to));
        ++static_cast<straddle_counter*>(data)->count;
    }
    // The walk goes on past a straddle, so one run reports and counts them all, unlike the
    // hit-count walk.
    return DS_traverse_follow;
}

}  // namespace

int TCH_check_part(node* part, bool topology_only, bool check_connectedness)
{
    // Declared outside the try block, so the records are dropped on a normal return, a caught
    // failure and a rethrow alike.
    DS_temp_scope frame;
    ERR_handler_scope handler;
    try {
        return check_part(part, topology_only, check_connectedness);
    } catch (const ERR_unwind& failure) {
        // A failure meant for an outer handler is rethrown untouched, before any resignal is
        // attempted.
        if (!handler.catches(failure)) throw;
        resignal_interrupt("TCH_check_part");
        return 1;
    }
}

// A severe fault in the vertex comes back as false instead of unwinding into the caller.
bool TCH_check_vertex(node* vertex, node* body)
{
    ERR_handler_scope handler;
    try {
        return TCH__vertex(vertex, body);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        resignal_interrupt("TCH_check_vertex");
        return false;
    }
}

bool TCH_world()
{
    if (!DS_check(2)) return false;
    // One frame spans all partitions, so records made in one are still there while the next is
    // checked.
    DS_temp_scope frame;
    bool sound = true;
    UNIVERSE_s* universe = DS_universe();
    for (PARTITION_s* p = universe->first_partition; p != nullptr; p = p->next) {
        // A partition whose model data is not a valid world is skipped and leaves the verdict
        // unchanged.
        if (!DS_validate(p->model_data, WORLD_nt)) continue;
        // The handler is made afresh for each partition, so a severe fault in one ends only that
        // one's check. If the second of three fails, the third is still visited, with
        // after_failure true.
        ERR_handler_scope handler;
        try {
            // A partition after a failed one is checked only as far as its
            // first chain, the result being false already.
            const bool partition_sound = check_world(reinterpret_cast<WORLD_s*>(p->model_data), !sound);
            sound = sound && partition_sound;
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            resignal_interrupt("TCH_world");
            sound = false;
        }
    }

    straddle_counter counter;
    ERR_handler_scope handler;
    try {
        DS_traverse_scope mark;
        bool walked = false;
        if (mark.claimed()) {
            // DS_traverse is called directly because TCH__traverse passes no data pointer and
            // would reset the checker status. This walk runs even when a partition has failed.
            walked = DS_traverse(TCH__n(universe), check_for_straddles, nullptr, false, &counter, nullptr, mark.bit());
            mark.end();
        }
        // Also true when no bit could be claimed, so a walk that never started fails the check
        // too.
        if (!walked) {
            TCH__report({file_label, "TCH_world"}, ERR_mild_internal, "Corrupt network found by DS_traverse");
            sound = false;
        }
        if (counter.count > 0) {
            TCH__report({file_label, "TCH_world"}, ERR_mild_internal, "$d cross-partition references found",
                        counter.count);
            sound = false;
        }
        if (sound) {
            DS_traverse_scope all;
            if (all.claimed()) {
                // The callbacks make no test of their own: the first stops at tag tables and the
                // second accepts every node. The walk therefore fails only if the traversal itself
                // does, and it leaves its outcome as the kernel-wide checker status.
                const int status = TCH__traverse(TCH__n(universe), TCH__skip_tag_table, TCH__accept_node, false, all.bit());
                all.end();
                if (status != TCH_status_sound) sound = false;
            }
        }
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        resignal_interrupt("TCH_world");
        sound = false;
    }
    return sound;
}
