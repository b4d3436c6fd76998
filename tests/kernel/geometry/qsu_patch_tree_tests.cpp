// Walks over Bezier patch trees: visiting order and boxes, the callback's
// answers, boundary walks, the descent to a leaf, corner points, and trees
// from damaged files that loop back on themselves.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A bilinear leaf (orders 2 x 2) whose first vertex x names it.
BASIC_PATCH_s* leaf(double name, int dimension = 3)
{
    // The vertices run with u fastest: k % 2 is the index in u and k / 2 the index in v. Leaf 3 at
    // k = 1 gives (3.1, 1, 0), its high u, low v corner, so a wrong leaf and a wrong corner both
    // show in the numbers.
    std::vector<double> v;
    for (int k = 0; k < 4; ++k) {
        v.push_back(name + 0.1 * k);
        v.push_back(k % 2);
        v.push_back(k / 2);
        if (dimension == 4) v.push_back(2.0);
    }
    // The fourth coordinate is a weight of 2, so x, y and z are stored multiplied by it. Dividing
    // by the weight gives back the same points as the leaf of dimension 3.
    if (dimension == 4)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c) v[4 * k + c] *= 2.0;  // homogeneous
    return GDS_create_basic_patch(dimension, 2, 2, v.data(), DS_temporary);
}

// Holds only for a basic patch of dimension 3: in the homogeneous form the first number is twice
// the name. Vertex 0 carries no 0.1 k offset, so the names compare exactly.
double name_of(node* n) { return reinterpret_cast<BASIC_PATCH_s*>(n)->bezier_vertices[0]; }

// Four leaves: split in u at 0.5, each half split in v at 0.25 (low half)
// and 0.75 (high half).
node* four_leaf_tree()
{
    // Over the unit box leaf 1 covers u [0, 0.5], v [0, 0.25] and leaf 2 the rest of v. Leaf 3
    // covers u [0.5, 1], v [0, 0.75] and leaf 4 the rest. The two v splits differ so that a walk
    // using the wrong half's split gives a wrong box.
    node* low = as_node(GDS_create_super_patch(as_node(leaf(1)), as_node(leaf(2)), 0.25, 'V', DS_temporary));
    node* high = as_node(GDS_create_super_patch(as_node(leaf(3)), as_node(leaf(4)), 0.75, 'V', DS_temporary));
    return as_node(GDS_create_super_patch(low, high, 0.5, 'U', DS_temporary));
}

struct visit {
    double name;  // 0 for an inner node
    double ul, uh, vl, vh;
};

struct recorder {
    std::vector<visit> visits;
    // With an empty list each call is answered 1, which lets the walk run to its end.
    std::vector<int> answers;  // answer for each call in turn; 1 after the list
};

int record(node* n, double ul, double uh, double vl, double vh, int a, int b, int c, void* data)
{
    auto* r = static_cast<recorder*>(data);
    // The callers pass 2, 3 and 4, folded here into one number so that a swapped or lost argument
    // changes it.
    EXPECT_EQ(a * 100 + b * 10 + c, 234) << "the walk's integers pass through";
    const bool inner = n != nullptr && DS_node_type(n) == SUPER_PATCH_nt;
    r->visits.push_back({inner ? 0.0 : name_of(n), ul, uh, vl, vh});
    // The visit is already stored, so k is the index of the current call, and a call that stops
    // the walk still counts as visited.
    const size_t k = r->visits.size() - 1;
    return k < r->answers.size() ? r->answers[k] : 1;
}

std::vector<double> names(const recorder& r)
{
    std::vector<double> out;
    for (const visit& v : r.visits) out.push_back(v.name);
    return out;
}

}  // namespace

TEST_F(Evaluation, BasicPatchWalkVisitsLeavesLowSideFirstWithTheirBoxes)
{
    recorder r;
    EXPECT_EQ(QSU_all_basic_patches_do(four_leaf_tree(), 2, 3, 4, 0, 1, 0, 1, &record, &r), 1);
    ASSERT_EQ(names(r), (std::vector<double>{1, 2, 3, 4}));
    // Visit 1 is leaf 2: the low u half, above the v split at 0.25.
    EXPECT_EQ(r.visits[1].ul, 0.0);
    EXPECT_EQ(r.visits[1].uh, 0.5);
    EXPECT_EQ(r.visits[1].vl, 0.25);
    EXPECT_EQ(r.visits[3].ul, 0.5);
    EXPECT_EQ(r.visits[3].vl, 0.75);
    EXPECT_EQ(r.visits[3].vh, 1.0);

    // A tree that is a single leaf has no split, so the callback gets the caller's box unchanged,
    // even outside [0, 1].
    recorder single;
    EXPECT_EQ(QSU_all_basic_patches_do(as_node(leaf(9)), 2, 3, 4, -1, 2, 3, 5, &record, &single), 1);
    ASSERT_EQ(single.visits.size(), 1u);
    EXPECT_EQ(single.visits[0].ul, -1.0);
    EXPECT_EQ(single.visits[0].vh, 5.0);
}

TEST_F(Evaluation, CallbackAnswersStopOrSkipTheWalks)
{
    struct {
        const char* name;
        bool all_nodes;
        // The answers steer the walk: 1 goes on, while 2 and 0 stop it and come back as its
        // result. An answer of 3 passes over the children in the node walk; a leaf has none, so
        // the leaf walk just goes on.
        std::vector<int> answers;
        int result;
        std::vector<double> visited;
    } cases[] = {
        {"leaf walk stopped by 2 at the first leaf", false, {2}, 2, {1}},
        {"leaf walk stopped by 0 at the second leaf", false, {1, 0}, 0, {1, 2}},
        {"leaf walk treats 3 as go on", false, {3, 3, 3, 3}, 1, {1, 2, 3, 4}},
        {"node walk visits inner nodes first", true, {}, 1, {0, 0, 1, 2, 0, 3, 4}},
        {"node walk: 3 at the root skips everything", true, {3}, 1, {0}},
        {"node walk: 3 at the low half skips its leaves", true, {1, 3}, 1, {0, 0, 0, 3, 4}},
        {"node walk stopped by 2", true, {1, 1, 2}, 2, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        recorder r;
        r.answers = c.answers;
        const int result = c.all_nodes ? QSU_all_patches_do(four_leaf_tree(), 2, 3, 4, 0, 1, 0, 1, &record, &r)
                                       : QSU_all_basic_patches_do(four_leaf_tree(), 2, 3, 4, 0, 1, 0, 1, &record, &r);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(names(r), c.visited) << c.name;
    }

    // An answer outside the known ones, here 7, ends the walk with 0 and one report, whereas a
    // plain 0 from the callback gives the same result by choice.
    report_capture reports;
    recorder bad;
    bad.answers = {7};
    EXPECT_EQ(QSU_all_basic_patches_do(four_leaf_tree(), 2, 3, 4, 0, 1, 0, 1, &record, &bad), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Bad return by external function");
    EXPECT_EQ(reports.all()[0].routine, "QSU_all_basic_patches_do");
}

TEST_F(Evaluation, BoundaryWalkVisitsTheLeavesAlongOneSide)
{
    struct {
        const char* name;
        // The direction names the parameter held at its end. A split in that direction follows one
        // child, a split in the other follows both: the low v side takes both u halves, then the
        // low child of each, giving leaves 1 and 3.
        char direction;
        bool high;
        std::vector<double> visited;
    } cases[] = {
        {"low u side", 'U', false, {1, 2}},
        {"high u side", 'U', true, {3, 4}},
        {"low v side", 'V', false, {1, 3}},
        {"high v side", 'V', true, {2, 4}},
    };
    for (const auto& c : cases) {
        recorder r;
        EXPECT_EQ(QSU_all_bdry_basic_patches_do(four_leaf_tree(), 2, 3, 4, 0, 1, 0, 1, c.direction, c.high, &record,
                                                &r),
                  1)
            << c.name;
        EXPECT_EQ(names(r), c.visited) << c.name;
    }
}

TEST_F(Evaluation, PatchAtParmsDescendsToTheLeafAndMapsIntoIt)
{
    struct {
        const char* name;
        double u, v;
        // Local parameters are the position within the leaf's box. For (0.5, 0.5) the leaf is 3,
        // with u from 0.5 and v over [0, 0.75], so they are 0 and 0.5 / 0.75 = 2/3.
        double leaf_name, local_u, local_v;
    } cases[] = {
        {"low corner", 0.1, 0.1, 1, 0.2, 0.4},
        {"on the u split goes high", 0.5, 0.5, 3, 0.0, 2.0 / 3.0},
        {"on a v split goes high", 0.25, 0.25, 2, 0.5, 0.0},
        {"top corner", 1.0, 1.0, 4, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        double lu = 0, lv = 0;
        interval ur{}, vr{};
        node* n = QSU_patch_at_parms(&lu, &lv, &ur, &vr, 0, 1, 0, 1, four_leaf_tree(), c.u, c.v);
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_EQ(name_of(n), c.leaf_name) << c.name;
        EXPECT_NEAR(lu, c.local_u, 1e-15) << c.name;
        EXPECT_NEAR(lv, c.local_v, 1e-15) << c.name;
        // The returned u interval must be the one the local value was scaled by, so mapping back
        // gives the u asked for.
        EXPECT_NEAR(ur.low + lu * (ur.high - ur.low), c.u, 1e-15) << c.name;
    }
}

TEST_F(Evaluation, CornerPointsDivideOutTheWeight)
{
    // Leaf names 1..4 as above; vertex k of a leaf is (name + 0.1 k, k % 2, k / 2).
    struct {
        // a picks the low or high end in u and b in v. For (1, 0) the descent reaches leaf 3 and
        // takes its vertex 1, (3.1, 1, 0).
        int a, b;
        vector expected;
    } corners[] = {{0, 0, {1.0, 0, 0}}, {1, 0, {3.1, 1, 0}}, {0, 1, {2.2, 0, 1}}, {1, 1, {4.3, 1, 1}}};
    for (const auto& c : corners) {
        vector p{};
        ASSERT_TRUE(QSU_patch_tree_corner(&p, four_leaf_tree(), c.a, c.b, 3, 2, 2));
        EXPECT_LT(gap(p, c.expected), 1e-15) << c.a << c.b;
    }
    vector p{};
    ASSERT_TRUE(QSU_patch_tree_corner(&p, as_node(leaf(5, 4)), 1, 1, 4, 2, 2));
    EXPECT_LT(gap(p, vector{5.3, 1, 1}), 1e-15);
}

TEST_F(Evaluation, PatchTreeThatLoopsBackEndsAtTheDepthCap)
{
    // A damaged tree: the high side of the root is the root itself.
    SUPER_PATCH_s* root = GDS_create_super_patch(as_node(leaf(1)), nullptr, 0.5, 'U', DS_temporary);
    // The link can only be made once the root exists, so the high child starts as null and is set
    // here.
    root->last = as_node(root);
    report_capture reports;

    recorder r;
    EXPECT_EQ(QSU_all_basic_patches_do(as_node(root), 2, 3, 4, 0, 1, 0, 1, &record, &r), 0);
    // Each level visits leaf 1 on the low side before going down the high side again, so the
    // number of visits equals the number of levels walked.
    EXPECT_EQ(r.visits.size(), static_cast<size_t>(QSU_patch_tree_depth_limit));
    recorder all;
    EXPECT_EQ(QSU_all_patches_do(as_node(root), 2, 3, 4, 0, 1, 0, 1, &record, &all), 0);
    recorder side;
    EXPECT_EQ(QSU_all_bdry_basic_patches_do(as_node(root), 2, 3, 4, 0, 1, 0, 1, 'U', true, &record, &side), 0);

    double lu = 0, lv = 0;
    interval ur{}, vr{};
    // 0.9 lies above the split at 0.5, so the descent keeps taking the high child and never
    // reaches a leaf. The corner call below does the same by asking for the high u end.
    EXPECT_EQ(QSU_patch_at_parms(&lu, &lv, &ur, &vr, 0, 1, 0, 1, as_node(root), 0.9, 0.5), nullptr);
    vector p{};
    EXPECT_FALSE(QSU_patch_tree_corner(&p, as_node(root), 1, 1, 3, 2, 2));
    // One report for each of the five calls: three walks, the descent and the corner. A report per
    // level on the way back up would break this count.
    ASSERT_EQ(reports.all().size(), 5u);
    for (const auto& report : reports.all()) EXPECT_EQ(report.error_class, ERR_mild_internal);
}

namespace {

TEST_F(Evaluation, SplitTreeScalesAreTheLargestLeafLengthPerUnitWidthAndAreKept)
{
    // Every leaf has the same control points, so the narrowest sub-box in
    // each direction gives the scale: u width 0.5, v width 0.25.
    node* tree = four_leaf_tree();
    // Leaf 9 differs from leaves 1 to 4 only by a shift in x, which does not change lengths, so it
    // stands for all of them.
    BASIC_PATCH_s* alike = leaf(9);
    double length_u = 0.0, length_v = 0.0;
    const std::string raised = raised_by([&] {
        length_u = QSU_basic_patch_u_length(alike, 2, 2, 3);
        length_v = QSU_basic_patch_v_length(alike, 2, 2, 3);
    });
    ASSERT_FALSE(raised == "SOL_bezier_deriv_bound") << "the patch lengths' derivative bound failed: SOL_bezier_deriv_bound raised a failure";
    ASSERT_EQ(raised, "");
    // With zero lengths the comparisons below would accept scales of zero, so both must be
    // positive first.
    ASSERT_GT(length_u, 0.0);
    ASSERT_GT(length_v, 0.0);
    EXPECT_NEAR(QSU__patch_tree_scales(tree, 2, 2, 3, true), length_u / 0.5, 1e-12);
    EXPECT_NEAR(QSU__patch_tree_scales(tree, 2, 2, 3, false), length_v / 0.25, 1e-12);
    const auto* root = reinterpret_cast<SUPER_PATCH_s*>(tree);
    // These fields are read after the two calls above because it is those calls that fill them in
    // on the root.
    EXPECT_NEAR(root->u_length, length_u / 0.5, 1e-12);
    EXPECT_NEAR(root->v_length, length_v / 0.25, 1e-12);
}

}  // namespace
