// Bezier segment trees: the box, hull and derivative bound cached on a
// basic segment (computed once, logged, the hull kept with its segment),
// the interval search, copies in either permanence, rescaling of splits,
// permanence and freeing of whole trees, the box and bound of a PARACURVE's
// tree, and trees from damaged files.
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using SegmentTrees = Evaluation;

// A plain pointer cast that checks nothing: the caller must pass the address of a real node, whose
// kind is then read with DS_node_type.
node* as_node(void* p) { return static_cast<node*>(p); }

// The cubic (0, 0, 0), (1, 2, 0), (2, -1, 0), (3, 0, 1), shifted by `x`.
BASIC_SEGMENT_s* cubic(int permanence = DS_temporary, double x = 0.0)
{
    // Four control points of three coordinates each, packed one after another. The shift moves x
    // alone, so cubics at different shifts have separate x ranges, yet equal legs between control
    // points and so the same derivative bound.
    const double v[12] = {x, 0, 0, x + 1, 2, 0, x + 2, -1, 0, x + 3, 0, 1};
    return GDS_create_basic_segment(3, 4, v, permanence);
}

// The shift comes first here because the tree builders below vary it per leaf; the permanence is
// handed on so that leaves and super-segments of one tree agree.
BASIC_SEGMENT_s* leaf(double x, int permanence = DS_temporary) { return cubic(permanence, x); }

// Split at 0.5, the low half split again at 0.25: leaves over [0, 0.25],
// [0.25, 0.5] and [0.5, 1].
node* three_leaf_tree(int permanence = DS_temporary)
{
    // Splits are parameters of the whole tree, not fractions of a half: 0.25 here cuts [0, 0.5].
    // The shifts 0, 10 and 20 give the leaves the x ranges [0, 3], [10, 13] and [20, 23], so their
    // union is [0, 23].
    node* low = as_node(GDS_create_super_segment(as_node(leaf(0, permanence)), as_node(leaf(10, permanence)), 0.25,
                                                 permanence));
    return as_node(GDS_create_super_segment(low, as_node(leaf(20, permanence)), 0.5, permanence));
}

// Collects the leaves from low to high parameter with an explicit stack. The order matters: tests
// address leaves by index and pair the leaves of a copy with those of its original. It keeps no
// record of visited nodes, so it needs a tree without loops.
std::vector<node*> leaves_of(node* tree)
{
    std::vector<node*> out;
    std::vector<node*> stack{tree};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        // A super-segment may lack a child, which arrives here as a null entry.
        if (n == nullptr) continue;
        if (DS_node_type(n) == SUPER_SEGMENT_nt) {
            // The high child goes on the stack before the low one, so the low one is popped first
            // and its leaves come out first.
            stack.push_back(reinterpret_cast<SUPER_SEGMENT_s*>(n)->last);
            stack.push_back(reinterpret_cast<SUPER_SEGMENT_s*>(n)->first);
        } else {
            // Whatever is not a super-segment counts as a leaf, so casting the results to
            // BASIC_SEGMENT_s holds for trees built from basic segments.
            out.push_back(n);
        }
    }
    return out;
}

// The count covers every temporary block in existence, including those of the fixture, so tests
// compare a count before with one after and don't expect a fixed number.
int temporary_blocks()
{
    DS_statistics_t s{};
    DS_statistics(&s);
    return s.temporary_blocks;
}

// A composite curve of `count` segment trees, each a single cubic leaf
// except segment 1, which is `three_leaf_tree`.
CPC_s* composite(int count)
{
    std::vector<node*> trees;
    // Shifts of 100 per segment keep the x ranges apart: segment 0 spans [0, 3], segment 1 spans
    // [0, 23] through its three leaves, and segment 2 spans [200, 203]. A box taken from the wrong
    // segment therefore shows at once.
    for (int k = 0; k < count; ++k) trees.push_back(k == 1 ? three_leaf_tree() : as_node(leaf(100.0 * k)));
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, count, 4, trees.data(), 'V', DS_temporary);
    return GDS_create_cpc(bezier, nullptr, DS_temporary);
}

}  // namespace

// Each cached value is tested the same way: ask once to fill it, plant a value no computation
// would give, and ask again. Getting the planted value back proves that the second call read the
// store.
TEST_F(SegmentTrees, SecondEnsureReturnsTheStoredBoxHullAndBound)
{
    BASIC_SEGMENT_s* segment = cubic();
    box b{};
    // The last two arguments are the order and the dimension. The box is that of the control
    // points, not of the curve: y runs from -1 to 2, the heights of the inner control points,
    // which the cubic itself does not reach.
    CNS_ensure_seg_box(&b, segment, 4, 3);
    EXPECT_EQ(b.x.low, 0.0);
    EXPECT_EQ(b.x.high, 3.0);
    EXPECT_EQ(b.y.low, -1.0);
    EXPECT_EQ(b.y.high, 2.0);
    EXPECT_EQ(b.z.high, 1.0);
    segment->segment_box.x.low = -5.0;  // a stored box is handed back, not recomputed
    CNS_ensure_seg_box(&b, segment, 4, 3);
    EXPECT_EQ(b.x.low, -5.0);

    HULL_s* hull = CNS_ensure_seg_hull(segment, 4, 3);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->dimension, 3);
    // The same pointer, not just an equal hull: a second hull would leave the first one without an
    // owner.
    EXPECT_EQ(CNS_ensure_seg_hull(segment, 4, 3), hull);

    // Legs (1, 2, 0), (1, -3, 0), (1, 1, 1): 3 sqrt(5 + 10 + 3).
    EXPECT_NEAR(CNS_ensure_seg_deriv_bound(segment, 4, 3), 3 * std::sqrt(18.0), 1e-14);
    // The computed bound is about 12.73, so 42 can only have come from t_length.
    segment->t_length = 42.0;
    EXPECT_EQ(CNS_ensure_seg_deriv_bound(segment, 4, 3), 42.0);

    // A rational segment: its box in Cartesian points.
    const double weighted[8] = {2, 2, 2, 2, 6, 0, 0, 3};
    // Two homogeneous points, (2, 2, 2, 2) and (6, 0, 0, 3). Divided by their weights they are (1,
    // 1, 1) and (2, 0, 0), hence x from 1 to 2 and y up to 1. Without the division x would reach
    // 6.
    BASIC_SEGMENT_s* rational = GDS_create_basic_segment(4, 2, weighted, DS_temporary);
    CNS_ensure_seg_box(&b, rational, 2, 4);
    EXPECT_EQ(b.x.low, 1.0);
    EXPECT_EQ(b.x.high, 2.0);
    EXPECT_EQ(b.y.high, 1.0);

    // A segment holding fewer values than its order and dimension ask (a
    // damaged file) gets nothing, and nothing is stored.
    BASIC_SEGMENT_s* short_one = GDS_create_basic_segment(3, 2, weighted, DS_temporary);
    // The segment was made with two points of three values, 6 in all, while order 4 and dimension
    // 3 ask for 12. Reading on would run past the end of its vertices.
    CNS_ensure_seg_box(&b, short_one, 4, 3);
    // The box still held the rational segment's values before the call, so a null interval here
    // shows that the call wrote the null itself.
    EXPECT_TRUE(interval_is_null(b.x));
    EXPECT_TRUE(interval_is_null(short_one->segment_box.x));
    EXPECT_EQ(CNS_ensure_seg_hull(short_one, 4, 3), nullptr);
    EXPECT_EQ(CNS_ensure_seg_deriv_bound(short_one, 4, 3), NULL_DOUBLE);
    // The stored bound must stay null too, or a later call would take the failed result for a
    // computed one.
    EXPECT_EQ(short_one->t_length, NULL_DOUBLE);
}

// Two nested frames separate the place where the segment was made from the place where its hull is
// first asked for. Because the segment keeps a pointer to the hull, the hull must live exactly as
// long as the segment.
TEST_F(SegmentTrees, HullOfATemporarySegmentLivesInTheSegmentsFrame)
{
    // Taken before the outer mark, so that the mark and everything made after it fall inside the
    // comparison.
    const int before = temporary_blocks();
    node* outer = DS_temp_mark();
    BASIC_SEGMENT_s* segment = cubic();
    // The hull is asked for inside this inner frame; had it been allocated as part of it, clearing
    // the frame below would leave segment->hull pointing at freed memory.
    node* inner = DS_temp_mark();
    HULL_s* hull = CNS_ensure_seg_hull(segment, 4, 3);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(DS_node_permanence(hull), DS_temporary);
    DS_temp_clear(inner);
    EXPECT_TRUE(DS_validate(hull, HULL_nt)) << "clearing the frame the hull was made in leaves it";
    EXPECT_EQ(segment->hull, hull);
    DS_temp_clear(outer);
    EXPECT_EQ(temporary_blocks(), before) << "clearing the segment's frame frees the hull with it";

    BASIC_SEGMENT_s* kept = cubic(DS_permanent);
    // The hull follows its segment's permanence without being told it: no permanence is passed,
    // and a permanent segment yields a permanent, tagged hull.
    HULL_s* permanent_hull = CNS_ensure_seg_hull(kept, 4, 3);
    ASSERT_NE(permanent_hull, nullptr);
    EXPECT_EQ(DS_node_permanence(permanent_hull), DS_permanent);
    EXPECT_NE(DS_tag_of_node(permanent_hull), 0);
}

TEST_F(SegmentTrees, FindsTheNodeOfAnInterval)
{
    node* tree = three_leaf_tree();
    node* low_half = reinterpret_cast<SUPER_SEGMENT_s*>(tree)->first;
    // The high child of the low half, which is the leaf over [0.25, 0.5].
    node* second = reinterpret_cast<SUPER_SEGMENT_s*>(low_half)->last;
    struct interval_case {
        const char* name;
        double low, high;
        node* found;
    };
    // About 2.5e-16 below 0.25, well inside 72 epsilons (about 1.6e-14). The 1e-13 used in the
    // last case is outside, so the two cases bracket the tolerance from both sides.
    const double nearly_quarter = 0.25 * (1 - 1e-15);
    const interval_case cases[] = {
        {"the whole tree", 0.0, 1.0, tree},
        {"the low half", 0.0, 0.5, low_half},
        {"a leaf two levels down", 0.25, 0.5, second},
        {"ends equal within 72 epsilons", nearly_quarter, 0.5, second},
        {"the high leaf", 0.5, 1.0, reinterpret_cast<SUPER_SEGMENT_s*>(tree)->last},
        {"across the first split", 0.25, 0.75, nullptr},
        {"inside a leaf", 0.5, 0.75, nullptr},
        {"an end off by 1e-13", 0.25 + 1e-13, 0.5, nullptr},
    };
    // The nodes are compared by address, since a node does not hold its interval: the search has
    // to derive it from the root interval and the splits on the way down.
    for (const interval_case& c : cases)
        EXPECT_EQ(CNS_find_segment_of_interval(0.0, 1.0, tree, c.low, c.high), c.found) << c.name;
    // With the root over [-1, 1] the split still sits at 0.5, so the low child now covers [-1,
    // 0.5]. The ends of the tree are thus the caller's to supply, while splits are absolute
    // parameters.
    EXPECT_EQ(CNS_find_segment_of_interval(-1.0, 1.0, tree, -1.0, 0.5), low_half) << "the root interval is the caller's";
    EXPECT_EQ(CNS_find_segment_of_interval(0.0, 1.0, nullptr, 0.0, 1.0), nullptr) << "no tree";
}

TEST_F(SegmentTrees, RescalingMovesSplitsAndFindsTheLargestLength)
{
    node* tree = three_leaf_tree();
    std::vector<node*> leaves = leaves_of(tree);
    ASSERT_EQ(leaves.size(), 3u);
    // Lengths are planted on the first and last leaf and the larger one is put last, so the search
    // has to go through the whole tree and pass over a middle leaf on which the test sets nothing.
    reinterpret_cast<BASIC_SEGMENT_s*>(leaves[0])->t_length = 2.0;
    reinterpret_cast<BASIC_SEGMENT_s*>(leaves[2])->t_length = 7.0;
    double largest = NULL_DOUBLE;
    // The map from [0, 1] to [2, 4] is t -> 2 + 2t, which takes 0.5 to 3 and 0.25 to 2.5. These
    // values are exact in binary, so the checks can use equality. The lengths themselves come back
    // unscaled: the largest is still 7.
    CNS_rescale_segment_tree(&largest, tree, 0.0, 1.0, 2.0, 4.0);
    EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->split, 3.0);
    EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->first)->split, 2.5);
    EXPECT_EQ(largest, 7.0);

    // The first argument is a running maximum that the call may raise but not lower: 9 stays,
    // although the tree's own largest is 7. The intervals are swapped, so the splits also return
    // to their first values.
    double already = 9.0;
    CNS_rescale_segment_tree(&already, tree, 2.0, 4.0, 0.0, 1.0);
    EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->split, 0.5);
    EXPECT_EQ(already, 9.0) << "a larger running value stays";
}

TEST_F(SegmentTrees, CopiesCarryHullsInThePermanenceAsked)
{
    node* tree = three_leaf_tree();
    // Hulls are made on demand, so they have to exist before copying for the copies to have
    // something to carry.
    for (node* l : leaves_of(tree)) ASSERT_NE(CNS_ensure_seg_hull(reinterpret_cast<BASIC_SEGMENT_s*>(l), 4, 3), nullptr);
    for (const int permanence : {DS_temporary, DS_permanent}) {
        SCOPED_TRACE(permanence == DS_permanent ? "permanent copy" : "temporary copy");
        node* copy = CNS_copy_segment_tree(tree, permanence);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, tree);
        EXPECT_EQ(DS_node_permanence(copy), permanence);
        EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(copy)->split, 0.5);
        // Both lists run from low to high, so equal indices name corresponding leaves.
        const std::vector<node*> originals = leaves_of(tree), copies = leaves_of(copy);
        ASSERT_EQ(copies.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            auto* o = reinterpret_cast<BASIC_SEGMENT_s*>(originals[k]);
            auto* c = reinterpret_cast<BASIC_SEGMENT_s*>(copies[k]);
            EXPECT_NE(c, o);
            EXPECT_EQ(DS_node_permanence(c), permanence);
            EXPECT_EQ(c->bezier_vertices[0], o->bezier_vertices[0]);
            ASSERT_NE(c->hull, nullptr);
            EXPECT_NE(c->hull, o->hull) << "the hull is copied, not shared";
            EXPECT_EQ(DS_node_permanence(c->hull), permanence);
            // One entry of the hull's data stands for its contents; together with the differing
            // addresses above it shows a real copy.
            EXPECT_EQ(c->hull->vecs[12].x, o->hull->vecs[12].x);
        }
    }
}

TEST_F(SegmentTrees, PermanentTreeTagsEveryNodeAndHullAndFreesThemAll)
{
    node* tree = three_leaf_tree();
    std::vector<node*> leaves = leaves_of(tree);
    // The middle leaf is left without a hull, so the conversion and the freeing must cope with a
    // null hull as well as with real ones.
    ASSERT_NE(CNS_ensure_seg_hull(reinterpret_cast<BASIC_SEGMENT_s*>(leaves[0]), 4, 3), nullptr);
    ASSERT_NE(CNS_ensure_seg_hull(reinterpret_cast<BASIC_SEGMENT_s*>(leaves[2]), 4, 3), nullptr);
    CNS_make_segment_tree_permanent(tree);
    // Seven nodes in all: the root, the lower super-segment, three leaves and two hulls. They are
    // gathered now because the tree can't be walked once it is freed.
    std::vector<node*> all{tree, reinterpret_cast<SUPER_SEGMENT_s*>(tree)->first};
    all.insert(all.end(), leaves.begin(), leaves.end());
    all.push_back(as_node(reinterpret_cast<BASIC_SEGMENT_s*>(leaves[0])->hull));
    all.push_back(as_node(reinterpret_cast<BASIC_SEGMENT_s*>(leaves[2])->hull));
    for (node* n : all) {
        EXPECT_EQ(DS_node_permanence(n), DS_permanent);
        EXPECT_NE(DS_tag_of_node(n), 0);
    }
    CNS_make_segment_tree_permanent(tree);  // nodes already permanent are left alone

    // The tags are read before the tree is freed; afterwards the nodes may not be touched, and a
    // tag that no longer leads to a node is the evidence.
    std::vector<int> tags;
    for (node* n : all) tags.push_back(DS_tag_of_node(n));
    CNS_free_segment_tree(tree);
    for (int t : tags) EXPECT_EQ(DS_node_of_tag(t), nullptr) << "tag " << t << " freed";

    // For a temporary tree the evidence is the block count instead, which must come back to its
    // value before the tree was built.
    const int before = temporary_blocks();
    node* temporary = three_leaf_tree();
    for (node* l : leaves_of(temporary)) CNS_ensure_seg_hull(reinterpret_cast<BASIC_SEGMENT_s*>(l), 4, 3);
    CNS_free_segment_tree(temporary);
    EXPECT_EQ(temporary_blocks(), before) << "every node and hull of a temporary tree freed";
}

TEST_F(SegmentTrees, DamagedTreesEndInTheCorruptFileFailure)
{
    // A tree whose low half is also its high half, and a tree that loops
    // back to its root.
    node* shared_leaf = as_node(leaf(0));
    // Both children are the same node, so a walk that trusted the tree would free or convert that
    // leaf twice.
    node* shared = as_node(GDS_create_super_segment(shared_leaf, shared_leaf, 0.5, DS_temporary));
    // The high child starts as null because the node's address is needed to close the loop, and is
    // known only once the node exists.
    auto* loop = GDS_create_super_segment(as_node(leaf(0)), nullptr, 0.5, DS_temporary);
    loop->last = as_node(loop);
    const int corrupt = 164;
    for (node* tree : {shared, as_node(loop)}) {
        // Measured anew for each tree, just before the call that must fail. The whole tree has to
        // be checked before anything is freed, since a failure halfway would leave dangling
        // children.
        const int blocks = temporary_blocks();
        EXPECT_EQ(failure_code([&] { CNS_free_segment_tree(tree); }), corrupt);
        EXPECT_EQ(temporary_blocks(), blocks) << "nothing freed before the check";
        EXPECT_EQ(failure_code([&] { CNS_copy_segment_tree(tree, DS_temporary); }), corrupt);
        double largest = NULL_DOUBLE;
        EXPECT_EQ(failure_code([&] { CNS_rescale_segment_tree(&largest, tree, 0, 1, 2, 4); }), corrupt);
        // The same rule for rescaling: with the map to [2, 4] a root already changed would hold 3,
        // not 0.5.
        EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(tree)->split, 0.5) << "nothing rescaled before the check";
        EXPECT_EQ(failure_code([&] { CNS_make_segment_tree_permanent(tree); }), corrupt);
    }
    // The search follows one path and so needs a check of its own. The interval [0.75, 1] lies
    // above the split, so each step goes to the high child, which is the loop's root again, and
    // would do so without end.
    EXPECT_EQ(failure_code([&] { CNS_find_segment_of_interval(0, 1, as_node(loop), 0.75, 1); }), corrupt)
        << "the descent along the loop";

    // A child that is not a segment counts as absent.
    node* stray = as_node(GDS_create_super_segment(as_node(leaf(0)), as_node(GDS_create_line({0, 0, 0}, {1, 0, 0},
                                                                                             DS_temporary)),
                                                   0.5, DS_temporary));
    // The high child is a line node. The copy leaves that side null and does not fail.
    node* copy = CNS_copy_segment_tree(stray, DS_temporary);
    EXPECT_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(copy)->last, nullptr);
}

TEST_F(SegmentTrees, ParacurveBoxAndBoundComeFromItsSegmentTree)
{
    CPC_s* cpc = composite(3);
    struct paracurve_case {
        const char* name;
        short seg;
        double x_low, x_high;  // a null box when x_low is null
        double bound;
    };
    // A shift changes no leg, so every leaf here has this bound, and the three-leaf tree has it as
    // their maximum.
    const double cubic_bound = 3 * std::sqrt(18.0);
    const paracurve_case cases[] = {
        {"a single leaf", 0, 0.0, 3.0, cubic_bound},
        {"the union of three leaves", 1, 0.0, 23.0, cubic_bound},
        {"the last segment", 2, 200.0, 203.0, cubic_bound},
        {"seg 3 of three segments", 3, NULL_DOUBLE, 0.0, NULL_DOUBLE},
        {"a negative seg", -1, NULL_DOUBLE, 0.0, NULL_DOUBLE},
    };
    for (const paracurve_case& c : cases) {
        SCOPED_TRACE(c.name);
        PARACURVE_s* paracurve = GDS_create_paracurve(cpc, c.seg, DS_temporary);
        box b{};
        CNS_paracurve_box(&b, paracurve);
        EXPECT_EQ(b.x.low, c.x_low);
        // A null box has no meaningful high end, so x_high is compared only where x_low is set.
        if (c.x_low != NULL_DOUBLE) {
            EXPECT_EQ(b.x.high, c.x_high);
        }
        EXPECT_NEAR(CNS_paracurve_deriv_bound(paracurve), c.bound, 1e-12);
    }

    // The bound is stored in a super-segment root and read from there.
    node* root = cpc->bezier->segment[1];
    EXPECT_NEAR(reinterpret_cast<SUPER_SEGMENT_s*>(root)->t_length, cubic_bound, 1e-12);
    reinterpret_cast<SUPER_SEGMENT_s*>(root)->t_length = 5.0;
    EXPECT_EQ(CNS_paracurve_deriv_bound(GDS_create_paracurve(cpc, 1, DS_temporary)), 5.0);

    // A count beyond the segment array (a damaged file) is not followed.
    cpc->bezier->segment_count = 9;
    box b{};
    CNS_paracurve_box(&b, GDS_create_paracurve(cpc, 5, DS_temporary));
    EXPECT_TRUE(interval_is_null(b.x));
}

namespace {

// The rollback file is made in the current directory: each test gets one.
class LoggedSegments : public SegmentTrees {
protected:
    void SetUp() override
    {
        old_dir_ = std::filesystem::current_path();
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/gravolith-segments-XXXXXX";
        dir_ = mkdtemp(pattern);
        // The move comes before the base SetUp, so files the fixture makes by relative path land
        // in the new directory.
        std::filesystem::current_path(dir_);
        SegmentTrees::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the session ends first, then the process leaves the directory, and
        // only then is the directory removed.
        SegmentTrees::TearDown();
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path old_dir_;
    std::string dir_;
};

}  // namespace

TEST_F(LoggedSegments, PermanentSegmentIsLoggedBeforeEachStore)
{
    using ensure = void (*)(BASIC_SEGMENT_s*);
    // The lambdas capture nothing, so they convert to the plain function pointer and the three
    // calls can share one loop.
    const struct {
        const char* name;
        ensure run;
    } cases[] = {
        {"box", [](BASIC_SEGMENT_s* s) {
             box b{};
             CNS_ensure_seg_box(&b, s, 4, 3);
         }},
        {"hull", [](BASIC_SEGMENT_s* s) { CNS_ensure_seg_hull(s, 4, 3); }},
        {"bound", [](BASIC_SEGMENT_s* s) { CNS_ensure_seg_deriv_bound(s, 4, 3); }},
    };
    std::vector<BASIC_SEGMENT_s*> segments;
    // One segment per case, made before the mark: a single shared segment would count as modified
    // after the first case and prove nothing for the other two.
    for (size_t k = 0; k < std::size(cases); ++k) segments.push_back(cubic(DS_permanent));
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Checked before and after the call, so that the change from old to modified is known to
        // come from this call.
        EXPECT_EQ(kind_of(segments[k]), DS_kind_old) << cases[k].name;
        cases[k].run(segments[k]);
        EXPECT_EQ(kind_of(segments[k]), DS_kind_mod) << cases[k].name;
    }
}
