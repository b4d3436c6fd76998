// The walk with substitution on small graphs of lines (chained through
// `next` and `previous`, with `owner` pointing back at the first), and the
// conversions of the oldest files that use it or run beside it: obsolete
// composite curves and surfaces, offset and parametric senses.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <vector>

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/transfer/ds.h"

namespace {

using receive_test::ReceiveDriver;

// The cast checks nothing; it lets a line, curve, surface or body go wherever the walk and the
// comparisons want a plain node pointer.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}
// No type check here either: further down it is also applied to a plane for its sense and to
// boundary curves for their previous, so it relies on those fields lying where a line has them.
LINE_s* L(node* n) { return reinterpret_cast<LINE_s*>(n); }

// What the test routines see: the nodes to replace, the replacements made,
// the disposals in order, and where to fail.
struct walk_log {
    std::vector<node*> to_replace;
    std::vector<node*> replaced;      // in replacement order
    std::vector<node*> disposed;      // in disposal order
    std::vector<node*> replacements;  // in disposal order
    // Counts calls of replace_listed, including the one that raises.
    int visits = 0;
    // The count before the call is compared with this, so 4 lets four visits pass and raises on
    // the fifth; -1 matches no count and the walk runs through.
    int fail_after = -1;              // unwind at this visit
    bool fail_in_disposal = false;
};
// The two logging routines find their log here instead of through their void* argument. It has to
// point at a live log before a walk starts, since both use it unchecked.
walk_log* current = nullptr;

// Replaces a listed line by a copy of it (its pointers still naming the old
// graph) and frees replaced nodes on disposal.
int replace_listed(node* n, node*, void*)
{
    if (current->visits++ == current->fail_after)
        ERR_report("TEST", "TEST", "replace_listed", ERR_severe, 77, "failing on purpose");
    for (node* x : current->to_replace)
        if (x == n) {
            // Only point and direction come from the create call. Owner, next and previous are
            // copied by hand so that the copy still names old neighbours, which may be replaced
            // themselves; putting those pointers right is left to the walk, and that is what the
            // tests measure.
            LINE_s* copy = GDS_create_line(L(n)->pvec, L(n)->direction, DS_permanent);
            copy->owner = L(n)->owner;
            copy->next = L(n)->next;
            copy->previous = L(n)->previous;
            copy->node_id = L(n)->node_id;
            // Just the copy is handed over, not n: the walk has to pair it with the node it is
            // visiting at that moment.
            DS_substitute_node(N(copy), nullptr, 0);
            current->replaced.push_back(n);
        }
    return 0;
}
int dispose_logged(node* replacement, node* replaced, void*)
{
    // Raised before anything is recorded or freed, so a failing disposal leaves both lists as they
    // were.
    if (current->fail_in_disposal)
        ERR_report("TEST", "TEST", "dispose_logged", ERR_severe, 78, "failing on purpose");
    current->disposed.push_back(replaced);
    current->replacements.push_back(replacement);
    // From here on the pointer kept in the log is good only for comparing addresses; reading
    // through it would touch freed memory.
    DS_free(replaced);
    return 0;
}
// Disposal for walks that run without a log: it leaves current alone, which the tests on old
// geometry do not set.
int free_replaced(node*, node* replaced, void*)
{
    DS_free(replaced);
    return 0;
}

class SubstitutionWalk : public ReceiveDriver {
protected:
    void SetUp() override
    {
        ReceiveDriver::SetUp();
        current = &log;
    }
    void TearDown() override
    {
        current = nullptr;
        ReceiveDriver::TearDown();
    }
    // n lines chained through next and previous; every owner names the first.
    static std::vector<node*> chain(int n)
    {
        // chain(3) gives lines at x = 0, 1, 2 with node ids 1, 2, 3. The first has no previous and
        // the last no next.
        std::vector<node*> out;
        for (int i = 0; i < n; ++i) {
            LINE_s* l = GDS_create_line({double(i), 0, 0}, {1, 0, 0}, DS_permanent);
            l->node_id = i + 1;
            if (!out.empty()) {
                L(out.back())->next = N(l);
                l->previous = out.back();
            }
            out.push_back(N(l));
        }
        // Done once the chain is complete, and it includes the first line, whose owner is
        // therefore itself. Replacing the first line thus affects a pointer in each line.
        for (node* l : out) L(l)->owner = out.front();
        return out;
    }
    // The lines from `first` along next.
    static std::vector<node*> along(node* first)
    {
        std::vector<node*> out;
        // The limit of 1000 ends the loop if a wrong pointer has closed the chain into a ring; the
        // longest chain built here has 301 lines.
        for (node* l = first; l != nullptr && out.size() < 1000; l = L(l)->next) out.push_back(l);
        return out;
    }
    node* walk(node* root) { return DS_traverse_substitute(root, replace_listed, dispose_logged); }

    walk_log log;
};

TEST_F(SubstitutionWalk, nothing_replaced_returns_the_root_and_disposes_nothing)
{
    const std::vector<node*> lines = chain(4);
    EXPECT_EQ(walk(lines[0]), lines[0]);
    // Each line can be reached through next, previous and owner, yet four lines give four visits:
    // a node already met is not offered to the routine again.
    EXPECT_EQ(log.visits, 4);
    EXPECT_TRUE(log.disposed.empty());
    EXPECT_EQ(along(lines[0]), lines);
    for (node* l : lines) EXPECT_FALSE(DS__subs_has_state(l));
    EXPECT_FALSE(DS__subs_in_progress());
}

TEST_F(SubstitutionWalk, a_replaced_root_is_returned_and_every_pointer_to_it_follows)
{
    const std::vector<node*> lines = chain(4);
    log.to_replace = {lines[0]};
    node* result = walk(lines[0]);
    ASSERT_NE(result, lines[0]);
    // Compares addresses only, as the old root has been freed by now.
    ASSERT_EQ(log.disposed, std::vector<node*>{lines[0]});
    EXPECT_EQ(log.replacements, std::vector<node*>{result});
    EXPECT_EQ(L(lines[1])->previous, result);
    for (node* l : {lines[1], lines[2], lines[3]}) EXPECT_EQ(L(l)->owner, result);
    // The replacement's own pointer to itself (it copied the root's owner).
    EXPECT_EQ(L(result)->owner, result);
    EXPECT_EQ(L(result)->next, lines[1]);
}

TEST_F(SubstitutionWalk, pointers_inside_replacements_to_other_replaced_nodes_follow)
{
    const std::vector<node*> lines = chain(4);
    // Two neighbours on purpose: the copy of lines[1] starts with its next on the old lines[2],
    // and the copy of lines[2] with its previous on the old lines[1]. Both pointers must end on
    // copies.
    log.to_replace = {lines[1], lines[2]};
    EXPECT_EQ(walk(lines[0]), lines[0]);
    ASSERT_EQ(log.disposed.size(), 2u);
    const std::vector<node*> now = along(lines[0]);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], lines[0]);
    EXPECT_EQ(now[3], lines[3]);
    // Replacements are logged in disposal order, so this also requires lines[1] to be disposed
    // before lines[2].
    EXPECT_EQ(now[1], log.replacements[0]);
    EXPECT_EQ(now[2], log.replacements[1]);
    // Backwards too: the second replacement's previous names the first.
    EXPECT_EQ(L(now[2])->previous, now[1]);
    EXPECT_EQ(L(now[3])->previous, now[2]);
}

TEST_F(SubstitutionWalk, three_hundred_replacements_are_disposed_in_replacement_order)
{
    const std::vector<node*> lines = chain(301);
    // The root stays, which leaves 300 of the 301 lines to replace.
    log.to_replace.assign(lines.begin() + 1, lines.end());
    EXPECT_EQ(walk(lines[0]), lines[0]);
    ASSERT_EQ(log.replaced.size(), 300u);
    EXPECT_EQ(log.disposed, log.replaced);
    const std::vector<node*> now = along(lines[0]);
    ASSERT_EQ(now.size(), 301u);
    for (std::size_t i = 1; i < now.size(); ++i) {
        EXPECT_EQ(L(now[i])->previous, now[i - 1]);
        // The id was copied by replace_listed, so position i must hold the copy of the line made
        // with id i + 1: now[1] has id 2, now[300] has id 301. Copies linked in the wrong order
        // would show up here.
        EXPECT_EQ(L(now[i])->node_id, static_cast<int>(i + 1));
    }
}

TEST_F(SubstitutionWalk, an_unwind_leaves_no_substitution_state_and_passes_the_failure_on)
{
    const std::vector<node*> lines = chain(6);
    log.to_replace = {lines[1], lines[2]};
    // The fifth visit raises while the chain has six lines, so the walk is cut off before its end.
    log.fail_after = 4;
    auto failure = transfer_test::failure_of([&] { walk(lines[0]); });
    EXPECT_EQ(failure.code, 77);
    EXPECT_FALSE(DS__subs_in_progress());
    // The old lines may still be read because no disposal has run, as the next check confirms.
    for (node* l : lines) EXPECT_FALSE(DS__subs_has_state(l));
    EXPECT_TRUE(log.disposed.empty());

    // A failing disposal unwinds the same way; the next walk runs normally.
    walk_log second;
    current = &second;
    // A fresh chain, since the first one comes from a walk that was broken off and may have copies
    // linked to it.
    const std::vector<node*> more = chain(3);
    second.to_replace = {more[2]};
    second.fail_in_disposal = true;
    failure = transfer_test::failure_of([&] { walk(more[0]); });
    EXPECT_EQ(failure.code, 78);
    EXPECT_FALSE(DS__subs_in_progress());

    walk_log third;
    current = &third;
    const std::vector<node*> last = chain(3);
    third.to_replace = {last[0]};
    // Replacing the root after two unwound walks shows that neither left anything behind that
    // blocks or misdirects a new one.
    node* result = walk(last[0]);
    EXPECT_NE(result, last[0]);
    EXPECT_EQ(L(last[2])->owner, result);
}

TEST_F(SubstitutionWalk, a_second_walk_inside_the_routine_is_refused)
{
    // Static so that the lambda below can name it without a capture; a lambda with captures would
    // not convert to a plain function pointer. It is assigned separately because a static
    // initialiser would run only once.
    static node* inner_root = nullptr;
    inner_root = chain(1)[0];
    const auto nested = [](node*, node*, void*) -> int {
        DS_traverse_substitute(inner_root, [](node*, node*, void*) { return 0; }, free_replaced);
        return 0;
    };
    const std::vector<node*> lines = chain(2);
    const auto failure = transfer_test::failure_of([&] { DS_traverse_substitute(lines[0], nested, free_replaced); });
    // failure_of gives -1 where nothing was raised, as the tests below rely on, so any other code
    // counts as a refusal.
    EXPECT_NE(failure.code, -1);
    EXPECT_FALSE(DS__subs_in_progress());
}

// ---------------------------------------------------------------------------
// Obsolete composites and senses
// ---------------------------------------------------------------------------

class OldParametricGeometry : public ReceiveDriver {
protected:
    BODY_s* cube()
    {
        // Overwrites nodes, so after a second call edge(k) and nodes.faces mean the newer cube,
        // and the earlier body is reachable only through the pointer the caller kept.
        nodes = build_cube(false);
        return reinterpret_cast<BODY_s*>(nodes.body);
    }
    EDGE_s* edge(int k) { return reinterpret_cast<EDGE_s*>(nodes.edges[k]); }

    // An obsolete composite curve of `count` declared segments over `held`
    // basic segments, at the head of the body's boundary curves, with a
    // geometric-owner ring of one, used by edges 0 and 1.
    OBSOLETE_CPC_s* obsolete_curve(BODY_s* body, int count, int held)
    {
        // The node gets room for `held` segments, while `count` goes only into segment_count.
        // Passing 5 and 3 therefore builds a node that claims more than it has.
        auto* old = reinterpret_cast<OBSOLETE_CPC_s*>(DS_alloc_node(OBSOLETE_CPC_nt, held, DS_permanent, nullptr));
        old->node_id = 77;
        old->sense = '-';
        old->vertex_dimension = 3;
        old->order = 2;
        old->segment_count = static_cast<short>(count);
        for (int i = 0; i < held; ++i) {
            // Two end points of three coordinates each: segment 1 runs from (1, 0, 0) to (2, 0,
            // 0), so consecutive segments meet.
            const double v[6] = {double(i), 0, 0, double(i + 1), 0, 0};
            old->segment[i] = N(GDS_create_basic_segment(3, 2, v, DS_permanent));
        }
        old->owner = N(body);
        old->next = body->boundary_curve;
        // The old head must be linked back before the next line overwrites boundary_curve. It is
        // used unchecked, so the body needs at least one boundary curve.
        L(body->boundary_curve)->previous = N(old);
        body->boundary_curve = N(old);
        ring = reinterpret_cast<GEOMETRIC_OWNER_s*>(DS_alloc_node(GEOMETRIC_OWNER_nt, 0, DS_permanent, nullptr));
        ring->owner = N(body);
        ring->next = ring;
        ring->previous = ring;
        ring->shared_geometry = N(old);
        old->geometric_owner = ring;
        edge(0)->curve = N(old);
        edge(1)->curve = N(old);
        return old;
    }

    cube_nodes nodes;
    GEOMETRIC_OWNER_s* ring = nullptr;
};

TEST_F(OldParametricGeometry, an_obsolete_curve_used_by_two_edges_becomes_one_cpc)
{
    BODY_s* body = cube();
    OBSOLETE_CPC_s* old = obsolete_curve(body, 3, 3);
    // Tag, segments and next are taken now because the walk frees the old node.
    const tag old_tag = DS_tag_of_node(old);
    std::vector<node*> segments(old->segment, old->segment + 3);
    node* next = old->next;
    EXPECT_EQ(DS_traverse_substitute(N(body), MOD__rcv_substitute_obsolete, free_replaced), N(body));

    node* curve = edge(0)->curve;
    ASSERT_EQ(DS_node_type(curve), CPC_nt);
    // Both edges must share a single new curve; one conversion per use would give two.
    EXPECT_EQ(edge(1)->curve, curve);
    auto* cpc = reinterpret_cast<CPC_s*>(curve);
    EXPECT_EQ(cpc->node_id, 77);
    EXPECT_EQ(cpc->sense, '-');
    EXPECT_EQ(cpc->owner, N(body));
    EXPECT_EQ(cpc->geometric_owner, ring);
    EXPECT_EQ(ring->shared_geometry, curve);
    EXPECT_EQ(body->boundary_curve, curve);
    EXPECT_EQ(cpc->next, next);
    EXPECT_EQ(L(next)->previous, curve);
    ASSERT_NE(cpc->bezier, nullptr);
    EXPECT_EQ(cpc->bspline, nullptr);
    EXPECT_EQ(cpc->bezier->check, 'U');
    EXPECT_EQ(cpc->bezier->segment_count, 3);
    // The same segment nodes in the same order: they are handed on to the new curve, not copied.
    EXPECT_EQ(std::vector<node*>(cpc->bezier->segment, cpc->bezier->segment + 3), segments);
    EXPECT_EQ(DS_node_of_tag(old_tag), nullptr) << "the obsolete node is freed";

    // The receive's own disposal sanitises the new curve first.
    BODY_s* other = cube();
    obsolete_curve(other, 2, 2);
    node* result = nullptr;
    const auto failure = transfer_test::failure_of([&] { result = MOD__rcv_substitute_top_part(N(other)); });
    EXPECT_EQ(failure.code, -1) << failure.format;
    EXPECT_EQ(result, N(other));
    EXPECT_EQ(DS_node_type(edge(0)->curve), CPC_nt);
}

TEST_F(OldParametricGeometry, counts_the_obsolete_arrays_do_not_hold_are_a_corrupt_file)
{
    BODY_s* body = cube();
    OBSOLETE_CPC_s* old = obsolete_curve(body, 5, 3);
    const auto failure = transfer_test::failure_of([&] { MOD__rcv_substitute_top_part(N(body)); });
    EXPECT_EQ(failure.code, DS_code_corrupt);
    // Reading the edge and comparing with the old node works because the failure comes before any
    // replacement.
    EXPECT_EQ(edge(0)->curve, N(old)) << "nothing of the node changed";
    EXPECT_FALSE(DS__subs_in_progress());

    // A surface whose columns x rows exceed its patches.
    BODY_s* other = cube();
    // Room for two patches, while 2 columns by 2 rows need four.
    auto* surf = reinterpret_cast<OBSOLETE_CPS_s*>(DS_alloc_node(OBSOLETE_CPS_nt, 2, DS_permanent, nullptr));
    surf->col_count = 2;
    surf->row_count = 2;
    surf->owner = N(other);
    surf->next = other->surface;
    other->surface = N(surf);
    EXPECT_EQ(transfer_test::failure_of([&] { MOD__rcv_substitute_top_part(N(other)); }).code, DS_code_corrupt);
}

TEST_F(OldParametricGeometry, offset_and_parametric_senses_follow_the_current_convention)
{
    BODY_s* body = cube();
    node* plane = reinterpret_cast<FACE_s*>(nodes.faces[0])->surface;
    L(plane)->sense = '-';
    OFFSET_SURF_s* offset = GDS_create_offset_surf(plane, 0.001, '+', DS_permanent);
    CPS_s* cps = GDS_create_cps(nullptr, nullptr, '+', DS_permanent);
    PARASURF_s* parasurf = GDS_create_parasurf(cps, 0, 0, '-', DS_permanent);
    CPC_s* cpc = GDS_create_cpc(nullptr, nullptr, DS_permanent);
    cpc->sense = '+';
    PARACURVE_s* paracurve = GDS_create_paracurve(cpc, 0, DS_permanent);
    paracurve->sense = '-';
    // The offset surface heads the chain and the parametric one follows, so the second conversion
    // has to step past a surface of another type. The composite surface and curve are in no chain
    // and are reached only through parasurf and paracurve.
    offset->next = N(parasurf);
    parasurf->previous = N(offset);
    body->surface = N(offset);
    body->curve = N(paracurve);

    MOD__rcv_convert_offset_sense(N(body));
    // The offset surface began as '+' on a plane of sense '-' and ends as '-'.
    EXPECT_EQ(offset->sense, '-');
    MOD__rcv_convert_para_sense(N(body));
    // A '+' composite under a '-' parametric surface becomes '-', and likewise for the curve,
    // while parasurf itself keeps its '-'.
    EXPECT_EQ(cps->sense, '-');
    EXPECT_EQ(cpc->sense, '-');
    EXPECT_EQ(parasurf->sense, '-');
}

TEST_F(OldParametricGeometry, composite_surfaces_without_bezier_form_need_no_sanitising)
{
    BODY_s* body = cube();
    CPS_s* cps = GDS_create_cps(nullptr, nullptr, '+', DS_permanent);
    body->surface = N(cps);
    MOD__rcv_sanitise_cps_chains(N(body));  // nothing to do: no failure

    // Twelve numbers are 2 x 2 vertices of three coordinates, all zero. The vector lives only
    // until the end of this statement.
    auto* patch = GDS_create_basic_patch(3, 2, 2, std::vector<double>(12, 0.0).data(), DS_permanent);
    node* patches[1] = {N(patch)};
    cps->bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, patches, nullptr, 'V', DS_permanent);
    const auto failure = transfer_test::failure_of([&] { MOD__rcv_sanitise_cps_chains(N(body)); });
    ASSERT_FALSE(failure.code == ERR_code_not_available) << "composite-surface sanitising failed: it raised code " << failure.code;
    EXPECT_EQ(failure.code, -1);
}

}  // namespace
