// The general method's trees, built under test stoppers: how roots join,
// which side a box is bisected across, how a one-child bisection collapses,
// the levels of a parametric tree, exact halves of a Bezier patch, and the
// walks that take leaves, meet parameter segments and mark leaves along a
// marched line.
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds small trees from hand-written stoppers and checks their shape, levels, boxes and marks
// against values worked out beforehand. A stopper answers 0 to keep a box as a leaf, 1 to bisect
// it and 2 to drop it, and reports back to its test through the user pointer handed to the
// builder. The fixture's helpers make loose nodes, count leaves and evaluate a Bezier net without
// calling the kernel, so that halved patches are compared with an independent result. The last
// tests walk finished trees, where a mark set on leaves climbs to a parent once both its children
// are spent.
class IssTreeBuild : public IntersectorFrame {
protected:
    // Makes a loose node from the box and level alone. Links to a parent or to children are not
    // set here, so a test that needs a tree by hand must set children, parent and index itself.
    static ISS_G_tree_node* leaf(const box& b, int level = 1)
    {
        auto* n = static_cast<ISS_G_tree_node*>(DS_alloc(int(sizeof(ISS_G_tree_node)), 2, nullptr));
        // Index 2 stands for a node without a parent; 0 and 1 are a node's place among its
        // parent's children.
        n->index = 2;
        n->b = b;
        n->level = level;
        n->parms = {{0, 1}, {0, 1}};
        return n;
    }
    static bool is_leaf(const ISS_G_tree_node* n) { return n->children[0] == nullptr && n->children[1] == nullptr; }
    // A null node counts as zero, so a dropped tree gives 0 and a missing child adds nothing to
    // its parent's count.
    static int leaves_of(const ISS_G_tree_node* n)
    {
        if (n == nullptr) return 0;
        if (is_leaf(n)) return 1;
        return leaves_of(n->children[0]) + leaves_of(n->children[1]);
    }

    // A bicubic patch whose net is not planar nor symmetric, so that a
    // wrong halving shows.
    static std::vector<double> bicubic_net()
    {
        std::vector<double> v;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                // Row 2, column 1 gives x = 1.4 and y = 1.8. The points are stored row by row with
                // three doubles each, the order patch_point reads back.
                v.push_back(col + 0.1 * row * row);
                v.push_back(row - 0.2 * col);
                v.push_back(std::sin(0.7 * col + 1.3 * row) + 0.05 * col * row);
            }
        return v;
    }
    // The patch at (u, v) by tensor de Casteljau (rows run along u).
    static vector patch_point(const double* net, double u, double v)
    {
        double row_points[4][3];
        for (int row = 0; row < 4; ++row) {
            double p[4][3];
            for (int col = 0; col < 4; ++col)
                for (int d = 0; d < 3; ++d) p[col][d] = net[(row * 4 + col) * 3 + d];
            // Each pass blends neighbours and leaves one point fewer, so after three passes p[0]
            // is this row's curve at u. Working in place is sound because p[col + 1] is read
            // before the same pass overwrites it.
            for (int r = 1; r < 4; ++r)
                for (int col = 0; col < 4 - r; ++col)
                    for (int d = 0; d < 3; ++d) p[col][d] = (1 - u) * p[col][d] + u * p[col + 1][d];
            for (int d = 0; d < 3; ++d) row_points[row][d] = p[0][d];
        }
        // The four row results are now the control points of a cubic in v and are reduced in the
        // same way.
        for (int r = 1; r < 4; ++r)
            for (int row = 0; row < 4 - r; ++row)
                for (int d = 0; d < 3; ++d)
                    row_points[row][d] = (1 - v) * row_points[row][d] + v * row_points[row + 1][d];
        return {row_points[0][0], row_points[0][1], row_points[0][2]};
    }
    // Wraps one patch as a one-patch Bezier surface, then a control point surface, then a
    // parametric surface. The 3, 4 and 4 given here must agree with those the patch was created
    // with.
    static node* parasurf_of(BASIC_PATCH_s* patch)
    {
        node* patches[1] = {n(patch)};
        BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 4, 4, patches, nullptr, 'V', DS_temporary);
        CPS_s* cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
        return n(GDS_create_parasurf(cps, 0, 0, '+', DS_temporary));
    }
};

// The stopper of the box-tree cases: 1 at the root box, then what the
// case says of each half.
struct box_case_state {
    // Kept to recognise the root among the boxes the stopper is asked about.
    box root;
    int first_half;   // answer for a half at the root's low side
    int second_half;  // answer for the other half
    int axis;         // the axis the root is expected to be bisected across
    // Counts every question asked, which shows whether a box was skipped or asked about twice.
    int calls;
};

interval axis_of(const box& b, int k) { return k == 0 ? b.x : (k == 1 ? b.y : b.z); }

// Tells the halves apart by their low end on the expected axis. If the root were cut across
// another axis, both halves would keep the root's low end there and both would get first_half, so
// a wrong axis also upsets the results.
int box_case_stopper(const box* b, void* user)
{
    auto* s = static_cast<box_case_state*>(user);
    ++s->calls;
    // A bytewise comparison, so it relies on the builder passing the root box on unchanged.
    if (std::memcmp(b, &s->root, sizeof(box)) == 0) return 1;
    const interval i = axis_of(*b, s->axis);
    return i.low == axis_of(s->root, s->axis).low ? s->first_half : s->second_half;
}

TEST_F(IssTreeBuild, FiveRootsJoinPairwiseWithTheFifthCarriedUp)
{
    ISS_G_tree_node* roots[5];
    // Each box is a slab one unit wide in x, from k to k + 1, so the five together span 0 to 5.
    for (int k = 0; k < 5; ++k) roots[k] = leaf({{double(k), k + 1.0}, {0, 1}, {0, 1}}, 3);
    // The rounds go from five roots to (0 1), (2 3), 4, then to ((0 1)(2 3)), 4, and then to a
    // single root.
    ISS_G_tree_node* root = ISS__pair_tree_roots(roots, 5);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children[1], roots[4]) << "the fifth is carried up twice, then joined last";
    const ISS_G_tree_node* left = root->children[0];
    ASSERT_FALSE(is_leaf(left));
    EXPECT_EQ(left->children[0]->children[0], roots[0]);
    EXPECT_EQ(left->children[0]->children[1], roots[1]);
    EXPECT_EQ(left->children[1]->children[0], roots[2]);
    EXPECT_EQ(left->children[1]->children[1], roots[3]);
    EXPECT_EQ(left->children[0]->level, 2) << "a join takes its first child's level minus 1";
    EXPECT_EQ(left->level, 1);
    // Levels fall 3, 2, 1, 0 along the first children. The fifth root hangs directly under the top
    // with its own level of 3, so a child's level need not be its parent's plus one.
    EXPECT_EQ(root->level, 0);
    EXPECT_EQ(root->b.x.low, 0.0);
    EXPECT_EQ(root->b.x.high, 5.0) << "the root's box unites all five";
    EXPECT_EQ(roots[4]->parent, root);
    EXPECT_EQ(roots[4]->index, 1);
}

TEST_F(IssTreeBuild, BoxesAreBisectedAcrossTheirLongestSide)
{
    // The first two rows also settle ties: with sides 2, 2, 1 the cut goes across x and with 1, 2,
    // 2 across y, so the earlier of two equal axes wins.
    const struct {
        const char* name;
        box root;
        int axis;
        // The stopper's answers for the low and the high half: 0 makes a leaf, 2 drops the half.
        int first, second;
        int leaves;
        bool collapsed;  // the tree is the surviving half alone
    } cases[] = {
        {"sides 2, 2, 1: across x", {{0, 2}, {0, 2}, {0, 1}}, 0, 0, 0, 2, false},
        {"sides 1, 2, 2: across y", {{0, 1}, {0, 2}, {0, 2}}, 1, 0, 0, 2, false},
        {"sides 1, 1, 3: across z", {{0, 1}, {0, 1}, {0, 3}}, 2, 0, 0, 2, false},
        {"first half dropped, second a leaf: the leaf stands for the tree", {{0, 2}, {0, 2}, {0, 1}}, 0, 2, 0, 1,
         true},
        {"both halves dropped: no tree", {{0, 2}, {0, 2}, {0, 1}}, 0, 2, 2, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box_case_state s{c.root, c.first, c.second, c.axis, 0};
        ISS_G_tree_node* tree = ISS__box_tree_build(c.root, box_case_stopper, &s);
        // Holds for the dropped cases too: losing the first half does not spare the second from
        // being asked.
        EXPECT_EQ(s.calls, 3) << "the root, then each half once";
        EXPECT_EQ(leaves_of(tree), c.leaves);
        if (c.leaves == 0) {
            EXPECT_EQ(tree, nullptr);
            continue;
        }
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->parent, nullptr);
        // The ends are small integers, so the middle is exact and can be compared with EXPECT_EQ;
        // a side from 0 to 2 is cut at 1.
        const double middle = 0.5 * (axis_of(c.root, c.axis).low + axis_of(c.root, c.axis).high);
        if (c.collapsed) {
            EXPECT_TRUE(is_leaf(tree));
            EXPECT_EQ(tree->index, 2) << "the leaf takes the root's place";
            // The low half was dropped, so the survivor must be the upper one and begin at the
            // middle.
            EXPECT_EQ(axis_of(tree->b, c.axis).low, middle);
            continue;
        }
        EXPECT_EQ(axis_of(tree->children[0]->b, c.axis).high, middle);
        EXPECT_EQ(axis_of(tree->children[1]->b, c.axis).low, middle);
        // The cut may shorten one axis only; on the other two the first child still reaches the
        // root's high end.
        for (int k = 0; k < 3; ++k) {
            if (k != c.axis) {
                EXPECT_EQ(axis_of(tree->children[0]->b, k).high, axis_of(c.root, k).high);
            }
        }
        ISS__free_tree(tree);
    }
}

// Splits at levels 0, 1 and 2 and stops at 3, which asks 1 + 2 + 4 + 8 = 15 questions and leaves 8
// leaves.
int split_to_level_three(node*, int, int, int, unsigned char, box, int level, void* calls)
{
    ++*static_cast<int*>(calls);
    return level < 3 ? 1 : 0;
}

// Needs no user data, so its tree can be built with a null pointer.
int drop_everything(node*, int, int, int, unsigned char, box, int, void*) { return 2; }

TEST_F(IssTreeBuild, ParametricLeavesAtDepthThreeHaveLevelFour)
{
    const std::vector<double> net = bicubic_net();
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, net.data(), DS_temporary);
    node* surface = parasurf_of(patch);
    int calls = 0;
    ISS_G_tree_node* tree = ISS__parametric_tree_build(surface, split_to_level_three, &calls);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(leaves_of(tree), 8);
    EXPECT_EQ(calls, 15) << "every node of a full tree of depth three is asked once";
    // Follows the first child down to a leaf, which is the low half at every cut and so keeps the
    // corner (0, 0) of the parameter square.
    const ISS_G_tree_node* n = tree;
    while (!is_leaf(n)) n = n->children[0];
    // The stopper was asked about this node at level 3, yet the leaf records 4, while its parent
    // keeps 2. Code that compares levels must allow for this jump of two.
    EXPECT_EQ(n->level, 4);
    EXPECT_EQ(n->parent->level, 2);
    EXPECT_EQ(tree->level, 0);
    // Three halvings of the unit square leave 1/8 of its area whichever directions were cut, so
    // the check does not depend on the order of u and v.
    const double area = (n->parms.u.high - n->parms.u.low) * (n->parms.v.high - n->parms.v.low);
    EXPECT_DOUBLE_EQ(area, 1.0 / 8.0);
    EXPECT_EQ(n->parms.u.low, 0.0);
    EXPECT_EQ(n->parms.v.low, 0.0);
    EXPECT_EQ(ISS__parametric_tree_build(surface, drop_everything, nullptr), nullptr)
        << "a patch whose every box is dropped gives no tree";
    ISS__free_tree(tree);
}

// Hands the box out and stops at once, so the box stored is the one for the whole patch.
int keep_root_box(node*, int, int, int, unsigned char, box b, int, void* out)
{
    *static_cast<box*>(out) = b;
    return 0;
}

// The two rows fall on either side of the ten-offset rule: the net is 3.9 wide in x, well within
// 10 * 5 = 50 but far beyond 10 * 0.001 = 0.01. Adding the offset twice would move each side by a
// further 1e-3, far more than the tolerance of 1e-9.
TEST_F(IssTreeBuild, OffsetControlSurfaceBoxesHoldTheOffsetOnce)
{
    const std::vector<double> net = bicubic_net();
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, net.data(), DS_temporary);
    // Taken from the bare patch, before any offset, as the base that the second case grows.
    const box patch_box = ISS__patch_tree_box(n(patch), 4, 4, 3);
    const struct {
        const char* name;
        double offset;
        bool offset_box;  // the box of the offset copy stands; else the grown patch box
    } cases[] = {
        {"a box within ten offsets takes the offset surface's own box", 5.0, true},
        {"a larger box is the patch box grown by the offset", 1e-3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface = n(GDS_create_offset_surf(parasurf_of(patch), c.offset, '+', DS_temporary));
        box expected = patch_box;
        if (c.offset_box) {
            ASSERT_NE(QSU_box(&expected, surface), 2);
        } else {
            for (interval* i : {&expected.x, &expected.y, &expected.z}) {
                i->low -= c.offset;
                i->high += c.offset;
            }
        }
        // Starts as the null box, so a stopper that was never called cannot pass for a match.
        box seen = null_box;
        ISS_G_tree_node* tree = ISS__parametric_tree_build(surface, keep_root_box, &seen);
        ASSERT_NE(tree, nullptr);
        const interval got[3] = {seen.x, seen.y, seen.z};
        const interval want[3] = {expected.x, expected.y, expected.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k].low, want[k].low, 1e-9) << "axis " << k;
            EXPECT_NEAR(got[k].high, want[k].high, 1e-9) << "axis " << k;
        }
        ISS__free_tree(tree);
    }
}

TEST_F(IssTreeBuild, HalvesOfABicubicPatchAreThePatch)
{
    const std::vector<double> net = bicubic_net();
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, net.data(), DS_temporary);
    // Both directions are tried because the halving works along rows in one and across them in the
    // other.
    for (const bool in_u : {true, false}) {
        SCOPED_TRACE(in_u ? "split in u" : "split in v");
        BASIC_PATCH_s* first = nullptr;
        BASIC_PATCH_s* second = nullptr;
        ISS__halve_basic_patch(&first, &second, patch, 4, 4, 3, in_u);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        double worst = 0.0;
        // Five values each way are more than the four that fix a cubic, so agreement on this grid
        // means the whole half agrees.
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                const double s = 0.25 * i, t = 0.25 * j;
                const vector a = patch_point(first->bezier_vertices, s, t);
                const vector b = patch_point(second->bezier_vertices, s, t);
                // A half has its own parameters from 0 to 1. For s = 0.5 the first half is
                // compared with the patch at 0.25 and the second, just below, at 0.75.
                const vector pa = in_u ? patch_point(net.data(), 0.5 * s, t) : patch_point(net.data(), s, 0.5 * t);
                const vector pb = in_u ? patch_point(net.data(), 0.5 + 0.5 * s, t)
                                       : patch_point(net.data(), s, 0.5 + 0.5 * t);
                worst = std::max({worst, gap(a, pa), gap(b, pb)});
            }
        // With coordinates up to about 4 this leaves room for a few rounding errors and nothing
        // more.
        EXPECT_LT(worst, 1e-14);
    }
}

TEST_F(IssTreeBuild, UnspentLeavesAreTakenOnceInOrder)
{
    ISS_G_tree_node* root = leaf({{0, 2}, {0, 1}, {0, 1}});
    ISS_G_tree_node* a = leaf({{0, 1}, {0, 1}, {0, 1}});
    ISS_G_tree_node* b = leaf({{1, 2}, {0, 1}, {0, 1}});
    // The tree is linked both ways by hand: children lead down to the leaves, while parent and
    // index lead back up when a leaf is taken.
    root->children[0] = a;
    root->children[1] = b;
    a->parent = b->parent = root;
    a->index = 0;
    b->index = 1;
    EXPECT_EQ(ISS__next_unspent_leaf(root, ISS__take_unspent_leaf, nullptr), a);
    // The parent stays unspent while its second child is still to be taken.
    EXPECT_EQ(root->spent, 0);
    EXPECT_EQ(ISS__next_unspent_leaf(root, ISS__take_unspent_leaf, nullptr), b);
    EXPECT_EQ(root->spent, ISS_G_leaf_done) << "taking the second child spends the parent";
    EXPECT_EQ(ISS__next_unspent_leaf(root, ISS__take_unspent_leaf, nullptr), nullptr);
    // The search by position goes by the boxes and ignores the marks, so it still finds b in a
    // spent tree. The next point, at x = 2.5, lies outside the root.
    EXPECT_EQ(ISS__leaf_of_pvec(root, {1.5, 0.5, 0.5}), b);
    EXPECT_EQ(ISS__leaf_of_pvec(root, {2.5, 0.5, 0.5}), nullptr);
}

TEST_F(IssTreeBuild, ParameterSegmentsMeetBoxes)
{
    const uvbox unit{{0, 1}, {0, 1}};
    const struct {
        const char* name;
        // In the last row the segment's extents overlap the box in both u and v, yet at u = 1 it
        // is still at v = 1.53, above the corner. Comparing extents alone would wrongly accept it.
        // In the first row neither end is in the box, and lying along the side u = 0 counts as
        // meeting it.
        double ua, va, ub, vb;
        bool meets;
    } cases[] = {
        {"along a side, straddling the box in v", 0, -1, 0, 2, true},
        {"vertical beyond the box in u", 2, -1, 2, 2, false},
        {"both ends below in v", -1, -1, 2, -0.5, false},
        {"a diagonal through the box", -1, 0.5, 2, 0.6, true},
        {"a diagonal passing a corner outside", 0.5, 2, 2, 0.6, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ISS__uv_segment_meets_box(c.ua, c.va, c.ub, c.vb, unit), c.meets) << c.name;
}

// Only x and y are measured. A 4 by 4 box goes through 2 by 4, 2 by 2 and 1 by 2 to 1 by 1, four
// cuts deep, which gives 16 leaves.
int unit_squares(const box* b, void*) { return b->x.high - b->x.low <= 1.0 && b->y.high - b->y.low <= 1.0 ? 0 : 1; }

TEST_F(IssTreeBuild, AMarchedLineSpendsTheLeavesItCrosses)
{
    node* l = line({0, 1.5, 0.5}, x_dir);
    push(plane(origin, z_dir), plane(origin, y_dir), ISS_caller_whole);
    ISS_G_tree_node* tree = ISS__box_tree_build({{0, 4}, {0, 4}, {0, 1}}, unit_squares, nullptr);
    ASSERT_EQ(leaves_of(tree), 16);
    ISS_G_context context{};
    context.surface_1 = stack.top->surface_1;
    context.surface_2 = stack.top->surface_2;
    // The line starts at x = 0, so its parameter equals x, and each position must agree with the
    // parameter given beside it.
    cvec start{l, {0.5, 1.5, 0.5}, 0.5};
    cvec end{l, {3.5, 1.5, 0.5}, 3.5};
    ISS__mark_tree_along_curve(tree, stack.top, &start, &end, &context);
    int spent = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Looks up each unit square by its centre, which keeps the query off the shared sides
            // where two leaves would qualify.
            ISS_G_tree_node* leaf = ISS__leaf_of_pvec(tree, {i + 0.5, j + 0.5, 0.5});
            ASSERT_NE(leaf, nullptr);
            // The line runs at y = 1.5, inside the row from 1 to 2, and from x = 0.5 to 3.5 it
            // enters all four squares of that row.
            const bool crossed = j == 1;
            EXPECT_EQ(leaf->spent == ISS_G_leaf_done, crossed) << "leaf " << i << ", " << j;
            spent += leaf->spent == ISS_G_leaf_done ? 1 : 0;
        }
    EXPECT_EQ(spent, 4);

    // A spent tree is left alone: nothing is marched.
    ISS_G_tree_node* done = ISS__box_tree_build({{0, 4}, {0, 4}, {0, 1}}, unit_squares, nullptr);
    // Only the root is marked, so a leaf under it that remains at 0 shows that the walk stopped at
    // the root.
    done->spent = ISS_G_leaf_done;
    cvec far_end{l, {0.5, 1.5, 0.5}, 0.5};
    ISS__mark_tree_along_curve(done, stack.top, &far_end, &end, &context);
    EXPECT_EQ(ISS__leaf_of_pvec(done, {0.5, 1.5, 0.5})->spent, 0);
    ISS__free_tree(tree);
    ISS__free_tree(done);
}

}  // namespace
