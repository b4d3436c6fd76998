// Subdivision trees of B-curves and surfaces: their shape, their cache on
// the geometry and its deletion, the leaf enquiries and the leaf accessors
// of relaxation.
#include "tests/kernel/geometry/eval_fixture.h"

#include "kernel/base/utl.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/qsu.h"
#include "kernel/solve/rel.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A degree-d B-curve through the given 3-D control points, clamped, with
// evenly spaced knots on [0, 1] unless knots and multiplicities are given.
B_CURVE_s* b_curve(int degree, const std::vector<double>& xyz, std::vector<double> knots = {},
                   std::vector<int> mults = {}, bool closed = false)
{
    // Three reals make one vertex. When knots are passed in, the multiplicities must come with
    // them and add up to n + degree + 1: five points of degree 2 go with {3, 2, 3}, whose sum is
    // 8.
    const int n = static_cast<int>(xyz.size() / 3);
    if (knots.empty()) {
        // Needs more points than the degree, as `spans` is a divisor below. Twelve cubic points
        // give 9 spans and knots 0, 1/9, ..., 1, with multiplicity 4 at both ends and 1 in
        // between.
        const int spans = n - degree;
        for (int i = 0; i <= spans; ++i) knots.push_back(static_cast<double>(i) / spans);
        mults.assign(knots.size(), 1);
        mults.front() = mults.back() = degree + 1;
    }
    return GDS_create_b_curve(3, degree, n, xyz.data(), static_cast<int>(knots.size()), knots.data(),
                              mults.data(), false, closed, false, DS_temporary);
}

// A cubic zigzag of n control points: it turns in every span, so its tree
// splits until the depth limit stops it.
B_CURVE_s* zigzag(int n)
{
    // The points are (i, 0, 0) for even i and (i, 1, 0) for odd i, so the control polygon reverses
    // its slope at each inner vertex.
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i) {
        xyz.push_back(i);
        xyz.push_back(i % 2 == 0 ? 0.0 : 1.0);
        xyz.push_back(0.0);
    }
    return b_curve(3, xyz);
}

node* as_node(void* p) { return static_cast<node*>(p); }

// The tests take this count before a tree is built and again after it is deleted. Equal counts
// mean that every block the tree took was given back.
int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

// Depth of leaf l: the number of branches above it.
int leaf_depth(const CNS_tree* t, int l)
{
    int depth = 0;
    // A parent link holds both the branch and the side. A value b >= 0 means the high child of
    // branch b, and -1 - b means the low child, so 0 and -1 both lead to branch 0. The root
    // carries NULL_INT, which is tested before the sign is looked at.
    int p = t->leaf_parents->values[l];
    while (p != NULL_INT) {
        ++depth;
        const int b = p >= 0 ? p : -1 - p;
        p = t->branch_parents->values[b];
    }
    return depth;
}

// A tree of a single leaf has depth 0, since that leaf has no branch above it.
int deepest_leaf(const CNS_tree* t)
{
    int d = 0;
    for (int l = 0; l < t->n_leaves; ++l) d = std::max(d, leaf_depth(t, l));
    return d;
}

// The slack widens the box on all six sides. Points on the edge of a leaf can miss its box by
// rounding, so callers pass the linear resolution.
bool box_holds(const box& b, vector p, double slack)
{
    return p.x >= b.x.low - slack && p.x <= b.x.high + slack && p.y >= b.y.low - slack &&
           p.y <= b.y.high + slack && p.z >= b.z.low - slack && p.z <= b.z.high + slack;
}

vector curve_point(node* curve, double t)
{
    cvec out{};
    // With no derivatives asked for, the array needs room for the point alone, which arrives in
    // element 0.
    vector d[1];
    QCU_cvec_at_parm(&out, d, 0, t, curve);
    return d[0];
}

// Leaves of a curve tree cover its interval in order, each box holds the
// curve over the leaf and each point is the curve at the leaf's middle.
void expect_sound_curve_tree(node* curve, const CNS_tree* t, interval range)
{
    // `next` carries the end of the previous leaf. The comparison with it is exact: neighbours
    // must hold the same split value, or a parameter between the two numbers would belong to no
    // leaf.
    double next = range.low;
    for (int l = 0; l < t->n_leaves; ++l) {
        const double lo = t->leaf_u_lo->values[l];
        const double hi = t->leaf_u_hi->values[l];
        EXPECT_EQ(lo, next) << "leaf " << l << " starts where the previous ended";
        EXPECT_LT(lo, hi);
        next = hi;
        // Five samples per leaf, including both ends, so each split point is tested against the
        // boxes on both of its sides.
        for (int k = 0; k <= 4; ++k) {
            const vector p = curve_point(curve, lo + (hi - lo) * k / 4.0);
            EXPECT_TRUE(box_holds(t->leaf_boxes->values[l], p, RES_linear())) << "leaf " << l << " sample " << k;
        }
        EXPECT_LE(gap(t->leaf_pvecs->values[l], curve_point(curve, (lo + hi) / 2.0)), RES_linear());
    }
    // Together with the start at `range.low`, this shows that the leaves reach the far end. A
    // missing last leaf would not be noticed inside the loop.
    EXPECT_EQ(next, range.high);
    for (int b = 0; b < t->n_branches; ++b) {
        for (int child : {t->branch_lo_children->values[b], t->branch_hi_children->values[b]}) {
            const bool low = child == t->branch_lo_children->values[b];
            // Child links use the sign differently from parent links: a child >= 0 is a branch,
            // and a negative one is leaf -1 - child, so -3 means leaf 2. The link upwards must
            // then give the same branch and the right side, -1 - b for low and b for high.
            const int up = child >= 0 ? t->branch_parents->values[child] : t->leaf_parents->values[-1 - child];
            EXPECT_EQ(up, low ? -1 - b : b) << "branch " << b << " and its child agree";
        }
    }
}

// The text of the last report that passed the filter.
std::string last_report;

// The text is formatted here and copied into a string, because the arguments are only at hand
// during the call. Each report replaces the one before, so a test has to read `last_report` before
// it causes another.
int keep_report(int, int, const char*, const char*, const char*, const char* format, UTL_args args)
{
    char buffer[512];
    UTL_vsprintf(buffer, format, args);
    last_report = buffer;
    return 1;
}

class SubdivisionTree : public Evaluation {
protected:
    // The filter is global to the process. It is removed before the base class cleans up, so
    // reports raised during the clean-up or by the next test no longer reach `keep_report`.
    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        Evaluation::TearDown();
    }

    // Builds the tree into `out`; the routine that stopped it (a
    // not-available failure), or "".
    static std::string build(CNS_tree_t* out, node* geometry, int control, bool curve = true)
    {
        *out = nullptr;
        // The handle was set to null before the call, so a build that stops part way leaves null
        // in it and not a handle from an earlier build.
        return raised_by([&] {
            *out = curve ? CNS_build_curve_tree(geometry, control) : CNS_build_surface_tree(geometry, control);
        });
    }
};

// This is a macro because a fatal assertion returns from the function it stands in. In a helper
// function it would leave the helper alone, and the test would go on with a null handle. It works
// only in functions returning void where `build` can be reached.
#define BUILD_SURFACE_OR_FAIL(out, geometry, control)                              \
    do {                                                                           \
        const std::string stopped_ = build(&(out), (geometry), (control), false);  \
        ASSERT_EQ(stopped_, "");                                                   \
    } while (false)

// Leaves out the last argument of `build`, whose default asks for a curve tree.
#define BUILD_OR_FAIL(out, geometry, control)                                      \
    do {                                                                           \
        const std::string stopped_ = build(&(out), (geometry), (control));         \
        ASSERT_EQ(stopped_, "");                                                   \
    } while (false)

}  // namespace

// ---------------------------------------------------------------------------
// Curve trees
// ---------------------------------------------------------------------------

TEST_F(SubdivisionTree, StraightCurveIsOneLeaf)
{
    // The four control points are evenly spaced on a line, so the cubic is straight and runs at
    // constant speed. Nothing calls for a split.
    B_CURVE_s* line = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0});
    CNS_tree_t h = nullptr;
    BUILD_OR_FAIL(h, as_node(line), CNS_tree_curve);
    ASSERT_NE(h, nullptr);
    // A handle is a pointer to a pointer, so one dereference gives the record.
    const CNS_tree* t = *h;
    EXPECT_EQ(t->control, CNS_tree_curve);
    EXPECT_EQ(t->n_leaves, 1);
    EXPECT_EQ(t->n_branches, 0);
    // With no branches there is no array of split parameters at all, so code that reads it must
    // look at `n_branches` first.
    EXPECT_EQ(t->split_parms, nullptr);
    EXPECT_EQ(t->leaf_parents->values[0], NULL_INT);
    EXPECT_EQ(t->angular_error, 0.0);
    // The distance error does not drop to zero even for a perfect fit; the linear resolution is
    // its lower bound. The angular error may be exactly zero.
    EXPECT_GE(t->distance_error, RES_linear());
    EXPECT_EQ(t->leaf_marks, nullptr);
    expect_sound_curve_tree(as_node(line), t, {0.0, 1.0});
}

TEST_F(SubdivisionTree, CurveTreeOfAnyOtherCurveIsNull)
{
    // A line is not a B-curve. Building must answer with a null handle, and the ensure call below
    // must simply return; a failure raised by either would stop the test.
    LINE_s* line = GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary);
    EXPECT_EQ(CNS_build_curve_tree(as_node(line), CNS_tree_curve), nullptr);
    CNS_ensure_curve_tree(as_node(line), CNS_tree_curve);
}

TEST_F(SubdivisionTree, CurveDepthLimitGrowsWithControlPoints)
{
    // The limit is the smallest depth whose power of two is not below 1.125 times the vertex
    // count, cut to a whole number. 228 gives 256.5, cut to 256 = 2^8, and 229 gives 257.6, cut to
    // 257, which needs 2^9. The deepest leaf shows the limit because a zigzag never becomes flat
    // enough to stop earlier.
    struct {
        const char* name;
        int n_vertices;
        int deepest;
    } cases[] = {
        {"1.125 x 228 truncates to 256: depth 8", 228, 8},
        {"1.125 x 229 is past 256: depth 9", 229, 9},
    };
    for (const auto& c : cases) {
        B_CURVE_s* z = zigzag(c.n_vertices);
        CNS_tree_t h = nullptr;
        BUILD_OR_FAIL(h, as_node(z), CNS_tree_curve);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(deepest_leaf(*h), c.deepest) << c.name;
        expect_sound_curve_tree(as_node(z), *h, {0.0, 1.0});
    }
}

TEST_F(SubdivisionTree, CurveSplitsAtSignificantKinkFirst)
{
    // Quadratic pieces meeting at t = 0.3 with a corner; the derivative's
    // length jumps by the ratio of the two legs at the corner.
    struct {
        const char* name;
        double leg;  // length of the leg after the corner (the one before is 1)
        bool split_there;
    } cases[] = {
        {"a jump by 10 is split exactly at the kink", 0.1, true},
        {"a jump by 2 is not", 0.5, false},
    };
    for (const auto& c : cases) {
        // The first piece has parameter length 0.3, the second 0.7.
        const double scale_second = 0.7 / 0.3;
        // Multiplying by 0.7 / 0.3 cancels the different parameter lengths. At the corner the
        // speed is 2 x 1 / 0.3 = 6.67 before and 2 x l2 / 0.7 = 6.67 x leg after it, so a leg of
        // 0.1 gives a jump by exactly 10 and one of 0.5 a jump by 2.
        const double l2 = c.leg * scale_second;
        // The double knot at 0.3 makes the quadratic merely continuous there. The path runs along
        // x to (2, 0, 0) and then turns into y, so the corner is a right angle whatever the leg.
        B_CURVE_s* kinked = b_curve(2, {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, l2, 0, 2, 2 * l2, 0}, {0, 0.3, 1}, {3, 2, 3});
        CNS_tree_t h = nullptr;
        BUILD_OR_FAIL(h, as_node(kinked), CNS_tree_curve);
        ASSERT_NE(h, nullptr) << c.name;
        const CNS_tree* t = *h;
        ASSERT_GE(t->n_branches, 1) << c.name << ": the corner splits";
        // Compared exactly, because a split at a kink has to use the knot value itself. With a
        // value slightly off, one of the two leaves would still contain the corner.
        EXPECT_EQ(t->split_parms->values[0] == 0.3, c.split_there) << c.name << ": root split "
                                                                   << t->split_parms->values[0];
        expect_sound_curve_tree(as_node(kinked), t, {0.0, 1.0});
    }
}

TEST_F(SubdivisionTree, ClosedCurveFirstSplitsAtMiddleOfPeriod)
{
    // Five points of degree 3 give two spans over [0, 1], so the middle of the period is 0.5. The
    // last point repeats the first, in keeping with the closed flag.
    B_CURVE_s* loop = b_curve(3, {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0}, {}, {}, true);
    CNS_tree_t h = nullptr;
    BUILD_OR_FAIL(h, as_node(loop), CNS_tree_curve);
    ASSERT_NE(h, nullptr);
    ASSERT_GE((*h)->n_branches, 1);
    EXPECT_EQ((*h)->split_parms->values[0], 0.5);
    expect_sound_curve_tree(as_node(loop), *h, {0.0, 1.0});
}

TEST_F(SubdivisionTree, CurveControlOutsideCurveValuesIsRefused)
{
    ERR_set_report_filter(keep_report);
    // 2 belongs to the surface controls, which the estimate test below lists as having two
    // parameters, and 9 lies past the last value listed there. Both get the same message, while 0
    // has its own.
    struct {
        int control;
        const char* text;
    } cases[] = {
        {0, "Control enum null."},
        {2, "Control enum not appropriate for curve."},
        {9, "Control enum not appropriate for curve."},
    };
    for (const auto& c : cases) {
        B_CURVE_s* z = zigzag(6);
        // Two of the cases expect the same text, so a message left over from the case before could
        // hide a missing report.
        last_report.clear();
        // -1 is kept if no failure is raised, and then the comparison below fails. The handler
        // runs only when the build raises one.
        int error_class = -1;
        ERR_protect([&] { CNS_build_curve_tree(as_node(z), c.control); },
                    [&](const ERR_record& r) { error_class = r.error_class; });
        EXPECT_EQ(error_class, ERR_severe) << c.control;
        EXPECT_EQ(last_report, c.text) << c.control;
    }
}

// ---------------------------------------------------------------------------
// The cache of curve trees
// ---------------------------------------------------------------------------

TEST_F(SubdivisionTree, CurveTreeIsCachedAndRebuiltFromStoredStructure)
{
    B_CURVE_s* z = zigzag(12);
    // The curve's data is set up before the count is taken, so blocks it needs for itself are not
    // held against the tree.
    CURVE_DATA_s* data = QCU_b_curve_init_data(z);
    const int before = temporary_blocks();

    CNS_tree_t first = nullptr;
    BUILD_OR_FAIL(first, as_node(z), CNS_tree_curve);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(data->tree, nullptr);
    EXPECT_EQ(data->tree->n_leaves, (*first)->n_leaves);
    // Compares the pointers, not the contents: the record and the structure stored on the curve
    // point to the same array of splits. Whoever deletes one while keeping the other must leave
    // that array alone.
    EXPECT_EQ(data->tree->split_parms, (*first)->split_parms) << "the record shares the stored arrays";
    EXPECT_EQ(CNS_build_curve_tree(as_node(z), CNS_tree_curve_alias), first) << "the same handle again";
    const int n = (*first)->n_leaves;
    // Boxes and points are copied out now, because the record they belong to is about to be
    // deleted.
    std::vector<box> boxes(n);
    std::vector<vector> points(n);
    for (int l = 0; l < n; ++l) {
        boxes[l] = (*first)->leaf_boxes->values[l];
        points[l] = (*first)->leaf_pvecs->values[l];
    }
    const double angular = (*first)->angular_error;

    // A last argument of 1 drops the record but keeps the structure stored on the curve; 0 further
    // down removes both.
    CNS_delete_curve_tree(as_node(z), nullptr, 1);
    ASSERT_NE(data->tree, nullptr) << "the stored structure stays";
    CNS_tree_t rebuilt = CNS_build_curve_tree(as_node(z), CNS_tree_curve);
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_EQ((*rebuilt)->n_leaves, n);
    EXPECT_EQ((*rebuilt)->angular_error, angular);
    for (int l = 0; l < n; ++l) {
        // The comparison is byte by byte. A rebuild from the stored splits must repeat the same
        // calculation on the same intervals, so results that are merely close would show that it
        // took another route.
        EXPECT_EQ(std::memcmp(&(*rebuilt)->leaf_boxes->values[l], &boxes[l], sizeof(box)), 0) << "leaf " << l;
        EXPECT_EQ(std::memcmp(&(*rebuilt)->leaf_pvecs->values[l], &points[l], sizeof(vector)), 0) << "leaf " << l;
    }

    CNS_delete_curve_tree(as_node(z), nullptr, 0);
    EXPECT_EQ(data->tree, nullptr);
    EXPECT_EQ(DS_find_ephemeral(z, CNS_tree_ephemeral), nullptr);
    EXPECT_EQ(temporary_blocks(), before) << "everything the tree took is back";

    CNS_ensure_curve_tree(as_node(z), CNS_tree_curve);
    EXPECT_NE(data->tree, nullptr) << "built again after the delete";
    // The second of these two calls meets a curve with neither record nor stored structure, and
    // must neither fail nor release anything again.
    CNS_delete_curve_tree(as_node(z), nullptr, 0);
    CNS_delete_curve_tree(as_node(z), nullptr, 0);
    EXPECT_EQ(temporary_blocks(), before) << "a second delete finds nothing";
}

TEST_F(SubdivisionTree, StoredCurveTreeWithoutRecordIsDeleted)
{
    B_CURVE_s* z = zigzag(8);
    CURVE_DATA_s* data = QCU_b_curve_init_data(z);
    const int before = temporary_blocks();
    CNS_tree_t h = nullptr;
    BUILD_OR_FAIL(h, as_node(z), CNS_tree_curve);
    // The first delete leaves a stored structure with no record beside it. The second must find
    // that structure on the curve itself, since there is no record to lead to it.
    CNS_delete_curve_tree(as_node(z), nullptr, 1);
    CNS_delete_curve_tree(as_node(z), nullptr, 0);
    EXPECT_EQ(data->tree, nullptr);
    EXPECT_EQ(temporary_blocks(), before);
}

TEST_F(SubdivisionTree, ChangesOfACurveDropItsTree)
{
    struct {
        const char* name;
        int kind;
        bool dropped;
    } cases[] = {
        {"rebuilt in place", 1, true},   {"extended", 2, true},      {"B-surface extended", 3, false},
        {"notification only", 4, false}, {"changed shape", 5, true}, {"about to be deleted", 6, true},
        {"transformed", 7, true},
    };
    for (const auto& c : cases) {
        // Each case gets a new curve with its own tree, as the dropping kinds leave nothing behind
        // for the next case to test.
        B_CURVE_s* z = zigzag(8);
        CURVE_DATA_s* data = QCU_b_curve_init_data(z);
        const int before = temporary_blocks();
        const std::string built = raised_by([&] { CNS_build_curve_tree(as_node(z), CNS_tree_curve); });
        ASSERT_FALSE(!built.empty()) << "the call failed in " << built;
        // The polyline caches are told last, after the tree has gone.
        const std::string stopped = raised_by([&] { GDS_change(as_node(z), c.kind); });
        // A stop in the polyline notification is accepted because the tree has been dealt with by
        // then, so the checks below still hold. A stop anywhere else ends the test.
        ASSERT_TRUE(stopped.empty() || stopped == "PWL_notify_modification") << stopped;
        EXPECT_EQ(data->tree == nullptr, c.dropped) << c.name;
        EXPECT_EQ(DS_find_ephemeral(z, CNS_tree_ephemeral) == nullptr, c.dropped) << c.name;
        // The block counts are compared only where the tree goes; a tree that stays still holds
        // its blocks.
        if (c.dropped) {
            EXPECT_EQ(temporary_blocks(), before) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Leaf accessors and leaf enquiries
// ---------------------------------------------------------------------------

namespace {

// A hand-made surface tree of the given leaves (u and v intervals), with
// optional marks; arrays in the current temporary frame.
struct leaf_fixture {
    CNS_tree record{};
    // `slot` points at this object's own record, and the handle points at `slot`. A copy of the
    // fixture would still lead to the original's record, so it is built in place and not copied.
    CNS_tree* slot = &record;
    CNS_tree_t handle() { return &slot; }

    // Each leaf is given as u low, u high, v low, v high. If marks are given, there must be at
    // least one character per leaf.
    leaf_fixture(int control, const std::vector<std::array<double, 4>>& leaves, const char* marks = nullptr)
    {
        const int n = static_cast<int>(leaves.size());
        record.control = control;
        record.n_leaves = static_cast<short>(n);
        auto reals = [n] { return reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, n, DS_temporary, nullptr)); };
        record.leaf_u_lo = reals();
        record.leaf_u_hi = reals();
        record.leaf_v_lo = reals();
        record.leaf_v_hi = reals();
        record.leaf_boxes = reinterpret_cast<BOX_VALUES_s*>(DS_alloc_node(BOX_VALUES_nt, n, DS_temporary, nullptr));
        record.leaf_pvecs =
            reinterpret_cast<POINT_VALUES_s*>(DS_alloc_node(POINT_VALUES_nt, n, DS_temporary, nullptr));
        for (int i = 0; i < n; ++i) {
            record.leaf_u_lo->values[i] = leaves[i][0];
            record.leaf_u_hi->values[i] = leaves[i][1];
            record.leaf_v_lo->values[i] = leaves[i][2];
            record.leaf_v_hi->values[i] = leaves[i][3];
            // The leaf's index is written into its data: leaf i has its point at x = i and its box
            // from i to i + 1 in x. A test can then tell from the values which leaf was read.
            record.leaf_pvecs->values[i] = {double(i), 0, 0};
            record.leaf_boxes->values[i] = {{double(i), double(i) + 1}, {0, 1}, {0, 1}};
        }
        // Without marks the field stays null from the initialiser of `record`, as in a tree built
        // with another control than the marked one.
        if (marks != nullptr) {
            record.leaf_marks = reinterpret_cast<CHAR_VALUES_s*>(DS_alloc_node(CHAR_VALUES_nt, n, DS_temporary, nullptr));
            for (int i = 0; i < n; ++i) record.leaf_marks->values[i] = marks[i];
        }
    }
};

}  // namespace

TEST_F(SubdivisionTree, EstimateAccessorsReadLeaves)
{
    // The three leaves have different u intervals and marks, so reading the wrong one shows at
    // once. Of the marks '=', 'M' and '?', only 'M' counts as marked.
    leaf_fixture f(CNS_tree_marked, {{0, 1, 2, 3}, {1, 2, 2, 3}, {2, 4, 2, 3}}, "=M?");
    REL_estimate_ref ref{};
    // The call returns the reference it was given, which lets the tests below nest it inside
    // another call.
    EXPECT_EQ(REL_make_estimate_ref(&ref, f.handle(), 1), &ref);
    EXPECT_EQ(ref.leaf, 1);
    interval u = null_interval, v = null_interval;
    REL_nth_estimate(&u, &v, &ref);
    EXPECT_EQ(u.low, 1.0);
    EXPECT_EQ(u.high, 2.0);
    EXPECT_EQ(v.low, 2.0);
    EXPECT_EQ(v.high, 3.0);
    vector p{};
    REL_estimate_pvec(&p, &ref);
    EXPECT_EQ(p.x, 1.0);
    box b{};
    REL_estimate_box(&b, &ref);
    EXPECT_EQ(b.x.low, 1.0);
    EXPECT_TRUE(REL_estimate_marked(&ref));
    EXPECT_FALSE(REL_estimate_marked(REL_make_estimate_ref(&ref, f.handle(), 0)));

    // The walk stops at the first leaf the test refuses.
    struct walk {
        // `seen` records the order of the visits and `refuse_at` names the leaf at which the test
        // says no. Both travel through the untyped data pointer.
        std::vector<int> seen;
        int refuse_at;
    } w{{}, 1};
    auto test = [](void* data, const REL_estimate_ref* r) {
        auto* d = static_cast<walk*>(data);
        d->seen.push_back(r->leaf);
        return r->leaf != d->refuse_at;
    };
    // Leaf 1 is visited and refused, so it is in the list, leaf 2 is not reached, and the walk as
    // a whole returns false.
    EXPECT_FALSE(REL_for_each_estimate(&w, test, f.handle()));
    EXPECT_EQ(w.seen, (std::vector<int>{0, 1}));
    // No leaf has index -1, so nothing is refused and all three are visited.
    w = {{}, -1};
    EXPECT_TRUE(REL_for_each_estimate(&w, test, f.handle()));
    EXPECT_EQ(w.seen.size(), 3u);
}

TEST_F(SubdivisionTree, EstimateKindsByControl)
{
    struct {
        int control;
        int kind;
    } cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 1}, {7, 1}, {8, 0}};
    for (const auto& c : cases) {
        leaf_fixture f(c.control, {{0, 1, 0, 1}});
        EXPECT_EQ(REL_estimate_parm_kind(f.handle()), c.kind) << c.control;
    }
    // A missing tree counts like one without parameters.
    EXPECT_EQ(REL_estimate_parm_kind(nullptr), 0);

    // A curve tree leaves the second interval alone; no tree gives nulls.
    leaf_fixture curve(CNS_tree_curve, {{0.25, 0.5, 7, 8}});
    REL_estimate_ref ref{};
    // 9 appears nowhere in the leaf, so finding it afterwards shows that the second interval was
    // not written to. The leaf's own v values, 7 and 8, must not come through either.
    interval t = null_interval, second{9, 9};
    REL_nth_estimate(&t, &second, REL_make_estimate_ref(&ref, curve.handle(), 0));
    EXPECT_EQ(t.low, 0.25);
    EXPECT_EQ(second.low, 9.0);
    // With the null control both outputs are overwritten with null intervals, although the leaf
    // has values. This also replaces the 9 left from the call before.
    leaf_fixture none(CNS_tree_null, {{0, 1, 0, 1}});
    REL_nth_estimate(&t, &second, REL_make_estimate_ref(&ref, none.handle(), 0));
    EXPECT_TRUE(interval_is_null(t));
    EXPECT_TRUE(interval_is_null(second));
}

TEST_F(SubdivisionTree, LeafContainsSvecAcrossPeriods)
{
    // A cylinder: u is the periodic angle [0, 2 pi), v the unbounded height.
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector);
    // A single leaf over u in [1, 2] and v in [0, 1]. The answers are 1 for inside, 2 for on the
    // boundary and 0 for outside.
    leaf_fixture f(CNS_tree_standard, {{1.0, 2.0, 0.0, 1.0}});
    REL_estimate_ref ref{};
    REL_make_estimate_ref(&ref, f.handle(), 0);
    struct {
        const char* name;
        double u;
        double v;
        int expected;
    } cases[] = {
        {"strictly inside", 1.5, 0.5, 1},
        {"on the low u end", 1.0, 0.5, 2},
        {"on the high v end", 1.5, 1.0, 2},
        {"outside in u", 2.5, 0.5, 0},
        {"outside in v", 1.5, 1.5, 0},
        {"a period above", 1.5 + two_pi, 0.5, 1},
        {"a period below, on the end", 2.0 - two_pi, 0.5, 2},
        {"a million periods away", 1.5 + 1e6 * two_pi, 0.5, 1},
    };
    for (const auto& c : cases) {
        svec s{as_node(cylinder), {1, 0, 0}, c.u, c.v};
        EXPECT_EQ(CNS_tree_leaf_contains_svec(&s, &ref), c.expected) << c.name;
    }

    // A parameter some 10^12 periods away is shifted in one step, not one
    // period at a time, and lands in a leaf spanning the whole period.
    leaf_fixture whole(CNS_tree_standard, {{0.0, two_pi, 0.0, 1.0}});
    REL_make_estimate_ref(&ref, whole.handle(), 0);
    // 1e13 is about 1.6 x 10^12 periods, and neighbouring doubles there are about 0.002 apart, so
    // the exact place in the period is lost. The check therefore accepts inside as well as on the
    // boundary. The negative value covers the shift upwards.
    for (double far : {1e13, -3e13}) {
        svec s{as_node(cylinder), {1, 0, 0}, far, 0.5};
        EXPECT_NE(CNS_tree_leaf_contains_svec(&s, &ref), 0) << far;
    }
}

TEST_F(SubdivisionTree, LeavesAdjacentWhenTheirBoxesTouch)
{
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector);
    // Leaf 3 ends at 2 pi, which is the same line as u = 0 where leaf 0 starts, so the two touch
    // only if the period is allowed for. Leaf 4 has the same u as leaf 0 but begins at v = 2, and
    // leaf 5 lies strictly within leaf 0.
    leaf_fixture f(CNS_tree_standard, {{0.0, 1.0, 0.0, 1.0},
                                       {1.0, 2.0, 0.0, 1.0},
                                       {3.0, 4.0, 0.0, 1.0},
                                       {two_pi - 1.0, two_pi, 0.0, 1.0},
                                       {0.0, 1.0, 2.0, 3.0},
                                       {0.5, 0.7, 0.2, 0.4}});
    // Containment is tested in both orders, because a check that looks for the corners of one leaf
    // in the other finds them in one order only.
    struct {
        const char* name;
        int a, b;
        bool adjacent;
    } cases[] = {
        {"a leaf and itself", 2, 2, true},
        {"sharing an edge", 0, 1, true},
        {"apart in u", 1, 2, false},
        {"across the period seam", 0, 3, true},
        {"apart in v", 0, 4, false},
        {"one inside the other", 0, 5, true},
        {"the inner one first", 5, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNS_tree_leaves_adjacent(c.a, c.b, f.handle(), as_node(cylinder)), c.adjacent) << c.name;
}

// ---------------------------------------------------------------------------
// Surface trees
// ---------------------------------------------------------------------------

namespace {

// A bilinear B-surface over the unit square, z = 0.
B_SURFACE_s* unit_square(double size = 1.0)
{
    // `size` scales the points while the knots stay at 0 and 1. A size of 0 gives a surface with a
    // proper parameter box whose points all coincide.
    const double vertices[] = {0, 0, 0, size, 0, 0, 0, size, 0, size, size, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false, false,
                                        false, false, 3, '+', DS_temporary);
}

}  // namespace

TEST_F(SubdivisionTree, SurfacesWithoutTrees)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector);
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector);
    // The null pointer is listed with the surfaces, so for each surface control a missing geometry
    // must give the same null handle as a plane does.
    for (node* s : {as_node(plane), as_node(cylinder), as_node(sphere), static_cast<node*>(nullptr)}) {
        for (int control : {1, 2, 3, 4, 5}) EXPECT_EQ(CNS_build_surface_tree(s, control), nullptr);
    }
    // Deleting where nothing was built is harmless.
    const int before = temporary_blocks();
    // The count before and after shows that the call released nothing that was not its own.
    CNS_delete_surface_tree(as_node(plane), nullptr, 0);
    EXPECT_EQ(temporary_blocks(), before);
}

TEST_F(SubdivisionTree, OneLeafTreeOfUnitSquare)
{
    B_SURFACE_s* square = unit_square();
    CNS_tree_t h = nullptr;
    BUILD_SURFACE_OR_FAIL(h, as_node(square), CNS_tree_one_leaf);
    ASSERT_NE(h, nullptr);
    const CNS_tree* t = *h;
    EXPECT_EQ(t->n_leaves, 1);
    EXPECT_EQ(t->n_branches, 0);
    EXPECT_EQ(t->split_parms, nullptr);
    EXPECT_EQ(t->split_dirs, nullptr);
    EXPECT_EQ(t->leaf_parents->values[0], NULL_INT);
    EXPECT_EQ(t->leaf_u_splits->values[0], 0);
    EXPECT_EQ(t->leaf_v_splits->values[0], 0);
    EXPECT_EQ(t->angular_error, 0.0);
    // The error is a hundredth of the diagonal of the box: the unit square has the diagonal
    // sqrt(2), so this is about 0.0141.
    EXPECT_NEAR(t->distance_error, 0.01 * std::sqrt(2.0), 1e-12);
    EXPECT_EQ(t->leaf_u_lo->values[0], 0.0);
    EXPECT_EQ(t->leaf_u_hi->values[0], 1.0);
    EXPECT_EQ(t->leaf_v_lo->values[0], 0.0);
    EXPECT_EQ(t->leaf_v_hi->values[0], 1.0);
    EXPECT_LE(gap(t->leaf_pvecs->values[0], {0.5, 0.5, 0}), RES_linear());
    EXPECT_EQ(CNS_build_surface_tree(as_node(square), CNS_tree_standard), h)
        << "a one-leaf tree serves the standard control until deleted";

    // A second square is needed because the first keeps its one-leaf tree, and would hand it back
    // without weighing a split.
    B_SURFACE_s* flat = unit_square();
    CNS_tree_t standard = nullptr;
    BUILD_SURFACE_OR_FAIL(standard, as_node(flat), CNS_tree_standard);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ((*standard)->n_leaves, 1) << "a flat, evenly parameterised square needs no split";
    EXPECT_EQ((*standard)->angular_error, 0.0);
}

TEST_F(SubdivisionTree, OneLeafTreeOfPointSurfaceKeepsAPositiveError)
{
    // All points coincide, so a hundredth of the diagonal would be 0. The error is raised to the
    // linear resolution instead, and users of the tree can count on a positive tolerance.
    B_SURFACE_s* point = unit_square(0.0);
    CNS_tree_t h = nullptr;
    BUILD_SURFACE_OR_FAIL(h, as_node(point), CNS_tree_one_leaf);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*h)->distance_error, RES_linear());
    EXPECT_EQ((*h)->leaf_u_splits->values[0], 0);
    EXPECT_EQ((*h)->leaf_v_splits->values[0], 0);
}

TEST_F(SubdivisionTree, SurfaceTreeCacheAndChanges)
{
    struct {
        const char* name;
        int kind;
        bool dropped;
    } cases[] = {{"rebuilt in place", 1, true}, {"extended", 2, true}, {"changed shape", 5, true},
                 {"about to be deleted", 6, true}, {"notification only", 4, false}};
    for (const auto& c : cases) {
        B_SURFACE_s* square = unit_square();
        // The surface data is set up before the blocks are counted, as in the curve tests, so that
        // the comparison after a drop covers the tree alone.
        SURFACE_DATA_s* data = QSU_b_surf_init_data(square);
        const int before = temporary_blocks();
        CNS_tree_t h = nullptr;
        BUILD_SURFACE_OR_FAIL(h, as_node(square), CNS_tree_standard);
        ASSERT_NE(h, nullptr);
        // Checked before the change, as a dropped tree would have to be built again and this
        // comparison would say nothing about the alias.
        EXPECT_EQ(CNS_build_surface_tree(as_node(square), CNS_tree_standard_alias), h) << c.name;
        const std::string stopped = raised_by([&] { GDS_change(as_node(square), c.kind); });
        ASSERT_TRUE(stopped.empty() || stopped == "PWL_notify_modification") << stopped;
        EXPECT_EQ(data->tree == nullptr, c.dropped) << c.name;
        if (c.dropped) {
            EXPECT_EQ(temporary_blocks(), before) << c.name;
        }
    }
}

namespace {

// A bicubic B-surface of n x n spans over [0, 1]^2 whose net waves in z.
B_SURFACE_s* wavy_bicubic(int spans, double amplitude = 0.3)
{
    // A cubic has three more vertices than spans. With 4 spans n is 7 and the multiplicities 4, 1,
    // 1, 1, 4 add up to 11 = n + 4.
    const int n = spans + 3;
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            vertices.push_back(static_cast<double>(i) / (n - 1));
            vertices.push_back(static_cast<double>(j) / (n - 1));
            // Two neighbouring rows are 2 radians apart in the sine, so the net goes up and down
            // within a few vertices. The amplitude decides how steep that is and thus how deep a
            // tree goes.
            vertices.push_back(amplitude * std::sin(2.0 * i) * std::cos(1.5 * j));
        }
    std::vector<double> knots;
    std::vector<int> mults;
    for (int k = 0; k <= spans; ++k) {
        knots.push_back(static_cast<double>(k) / spans);
        mults.push_back(k == 0 || k == spans ? 4 : 1);
    }
    const int nk = static_cast<int>(knots.size());
    return GDS_create_b_surface_of_data(3, 3, n, n, vertices.data(), nk, nk, knots.data(), knots.data(),
                                        mults.data(), mults.data(), false, false, false, false, false, 3, '+',
                                        DS_temporary);
}

// A quarter of a unit cylinder: rational quadratic arcs in u, lines in v.
B_SURFACE_s* quarter_cylinder()
{
    // The weight of the middle control point is cos 45 degrees, which turns a quadratic over a
    // right angle into an exact arc. Stored as (w, w, 0, w), the point is (1, 1, 0) after division
    // by its weight, the corner where the end tangents meet.
    const double w = std::sqrt(0.5);
    // Homogeneous (x w, y w, z w, w), u outer.
    const double vertices[] = {1, 0, 0, 1, 1, 0, 1, 1, w, w, 0, w, w, w, w, w, 0, 1, 0, 1, 0, 1, 1, 1};
    const double knots[] = {0, 1};
    const int u_mults[] = {3, 3}, v_mults[] = {2, 2};
    return GDS_create_b_surface_of_data(2, 1, 3, 2, vertices, 2, 2, knots, knots, u_mults, v_mults, false, false,
                                        false, false, true, 4, '+', DS_temporary);
}

// A bicubic whose v-low row of control points meets in one point.
B_SURFACE_s* collapsed_side()
{
    std::vector<double> vertices;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The radius is 0 for j = 0, so the four points with the lowest v all fall on the
            // origin, and the u derivative vanishes along that side.
            const double r = j / 3.0;
            vertices.push_back(r * std::cos(0.5 * i));
            vertices.push_back(r * std::sin(0.5 * i));
            vertices.push_back(0.3 * r);
        }
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, knots, knots, mults, mults, false, false,
                                        false, false, false, 3, '+', DS_temporary);
}

// A bicubic periodic in u: six vertices round a loop, uniform knots. The
// rows are stored as for any B-spline, the first three repeated at the end,
// so that the surface closes over [3, 9].
B_SURFACE_s* periodic_in_u()
{
    std::vector<double> vertices;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 4; ++j) {
            // The angle is taken from i % 6, so rows 6, 7 and 8 are bit for bit the same as rows
            // 0, 1 and 2, with no rounding gap where the surface closes.
            vertices.push_back(std::cos((i % 6) * pi / 3.0));
            vertices.push_back(std::sin((i % 6) * pi / 3.0));
            vertices.push_back(j / 3.0);
        }
    // Nine rows of degree 3 need 9 + 3 + 1 = 13 knots. They are all single, so the usable range
    // goes from the fourth knot, 3, to the tenth, 9: six spans for the six different rows.
    const double uk[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, vk[] = {0, 1};
    const int um[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, vm[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 9, 4, vertices.data(), 13, 2, uk, vk, um, vm, true, false, true, false,
                                        false, 3, '+', DS_temporary);
}

vector surface_point(node* s, double u, double v)
{
    svec out{};
    QSU_svec_at_parms(&out, nullptr, 0, 0, u, v, s, false, false);
    return out.pvec;
}

// Leaves tile the natural box, each box holds the surface over its leaf,
// each point is the surface at the leaf's centre, parents and children agree.
void expect_sound_surface_tree(node* s, const CNS_tree* t, const char* name)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, s);
    // The leaves are not in a simple order as on a curve, so instead of following them one by one
    // the areas are added up and compared with the area of the whole parameter box.
    double area = 0.0;
    for (int l = 0; l < t->n_leaves; ++l) {
        const interval u{t->leaf_u_lo->values[l], t->leaf_u_hi->values[l]};
        const interval v{t->leaf_v_lo->values[l], t->leaf_v_hi->values[l]};
        ASSERT_LT(u.low, u.high) << name << " leaf " << l;
        ASSERT_LT(v.low, v.high) << name << " leaf " << l;
        EXPECT_GE(u.low, space.u.low) << name;
        EXPECT_LE(u.high, space.u.high) << name;
        EXPECT_GE(v.low, space.v.low) << name;
        EXPECT_LE(v.high, space.v.high) << name;
        area += (u.high - u.low) * (v.high - v.low);
        // A grid of 5 x 5 points per leaf, edges and corners included, so that points shared by
        // neighbouring leaves are tested against each of their boxes.
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                const vector p = surface_point(s, u.low + (u.high - u.low) * i / 4.0, v.low + (v.high - v.low) * j / 4.0);
                EXPECT_TRUE(box_holds(t->leaf_boxes->values[l], p, RES_linear())) << name << " leaf " << l;
            }
        EXPECT_LE(gap(t->leaf_pvecs->values[l], surface_point(s, (u.low + u.high) / 2.0, (v.low + v.high) / 2.0)),
                  RES_linear())
            << name << " leaf " << l;
    }
    const double whole = (space.u.high - space.u.low) * (space.v.high - space.v.low);
    // The tolerance is relative to the box, as the parameter ranges differ: the area is 1 for most
    // of the samples and 6 for the periodic one.
    EXPECT_NEAR(area, whole, 1e-9 * whole) << name << ": leaves inside the box cover it exactly once";
    for (int b = 0; b < t->n_branches; ++b) {
        // The links are coded as in a curve tree: a negative child is leaf -1 - child, and the
        // link back is -1 - b from the low child and b from the high one.
        const int lo = t->branch_lo_children->values[b];
        const int hi = t->branch_hi_children->values[b];
        EXPECT_EQ(lo >= 0 ? t->branch_parents->values[lo] : t->leaf_parents->values[-1 - lo], -1 - b) << name;
        EXPECT_EQ(hi >= 0 ? t->branch_parents->values[hi] : t->leaf_parents->values[-1 - hi], b) << name;
    }
}

}  // namespace

TEST_F(SubdivisionTree, SurfaceTreesTileTheirBox)
{
    struct {
        const char* name;
        B_SURFACE_s* (*make)();
    } surfaces[] = {
        {"bicubic of 4 x 4 spans", [] { return wavy_bicubic(4); }},
        {"rational quarter cylinder", quarter_cylinder},
        {"collapsed side", collapsed_side},
        {"periodic in u", periodic_in_u},
    };
    for (const auto& s : surfaces) {
        for (int control : {CNS_tree_standard, CNS_tree_marked, CNS_tree_coarse}) {
            // Each control gets a surface of its own. A tree kept from the control before could
            // otherwise be handed back in place of a new one.
            B_SURFACE_s* surface = s.make();
            CNS_tree_t h = nullptr;
            BUILD_SURFACE_OR_FAIL(h, as_node(surface), control);
            ASSERT_NE(h, nullptr) << s.name;
            EXPECT_EQ((*h)->control, control);
            // Which arrays a record carries depends on its control: the marks come with the marked
            // tree, and among these three controls the split counts come with the standard one.
            // Readers of either must expect null otherwise.
            EXPECT_EQ((*h)->leaf_marks != nullptr, control == CNS_tree_marked) << s.name;
            EXPECT_EQ((*h)->leaf_u_splits != nullptr, control == CNS_tree_standard) << s.name;
            expect_sound_surface_tree(as_node(surface), *h, s.name);
            if (control != CNS_tree_standard) CNS_delete_surface_tree(as_node(surface), h, 1);
        }
    }
}

TEST_F(SubdivisionTree, PeriodicSurfaceFirstSplitsItsPeriod)
{
    B_SURFACE_s* s = periodic_in_u();
    CNS_tree_t h = nullptr;
    BUILD_SURFACE_OR_FAIL(h, as_node(s), CNS_tree_standard);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(s));
    ASSERT_EQ(space.u_start, QSU_periodic);
    ASSERT_GE((*h)->n_branches, 1);
    EXPECT_EQ((*h)->split_dirs->values[0], 'U');
    double middle = NULL_DOUBLE;
    // The expected value comes from the same routine for the middle of a u interval, given the box
    // from the classification, so it can be compared exactly.
    QSU_mid_u(&middle, space.u.low, space.u.high, as_node(s));
    EXPECT_EQ((*h)->split_parms->values[0], middle);
}

TEST_F(SubdivisionTree, SurfaceSplitsAtSignificantKnotLineFirst)
{
    // Two bicubic pieces in u meeting at u = 0.3 on a C0 line; the second
    // piece's u derivative is shorter by the given factor.
    struct {
        const char* name;
        double shrink;
        bool split_there;
    } cases[] = {{"a jump by 8 is split exactly at the line", 8.0, true},
                 {"a jump by 2 is not", 2.0, false}};
    for (const auto& c : cases) {
        std::vector<double> vertices;
        // u control columns: 0..3 on [0, 0.3], 3..6 on [0.3, 1].
        // Across the line the u derivative is 3 x 0.1 / 0.3 = 1 from below and
        // 3 h / 0.7 = 1 / shrink from above.
        const double step_lo = 0.1, step_hi = 0.7 / (3.0 * c.shrink);
        // Seven columns make two cubic pieces that share the fourth one, at x = 0.3. For a shrink
        // of 8 the step drops from 0.1 to about 0.029 and the u derivative from 1 to 0.125.
        std::vector<double> xs{0, step_lo, 2 * step_lo, 3 * step_lo};
        for (int k = 1; k <= 3; ++k) xs.push_back(3 * step_lo + k * step_hi);
        for (double x : xs)
            for (int j = 0; j < 4; ++j) {
                vertices.push_back(x);
                vertices.push_back(j / 3.0);
                vertices.push_back(0.0);
            }
        const double uk[] = {0, 0.3, 1}, vk[] = {0, 1};
        // A knot of multiplicity 3 leaves a cubic merely continuous at u = 0.3. The sum 4 + 3 + 4
        // = 11 matches seven columns of degree 3.
        const int um[] = {4, 3, 4}, vm[] = {4, 4};
        B_SURFACE_s* s = GDS_create_b_surface_of_data(3, 3, 7, 4, vertices.data(), 3, 2, uk, vk, um, vm, false,
                                                      false, false, false, false, 3, '+', DS_temporary);
        CNS_tree_t h = nullptr;
        BUILD_SURFACE_OR_FAIL(h, as_node(s), CNS_tree_standard);
        const CNS_tree* t = *h;
        // The number of branches is tested first because a tree of one leaf has no split arrays to
        // read. That result is allowed here: the surface is flat, and a jump by 2 need not cause a
        // split.
        const bool split_at_line =
            t->n_branches >= 1 && t->split_dirs->values[0] == 'U' && t->split_parms->values[0] == 0.3;
        EXPECT_EQ(split_at_line, c.split_there) << c.name;
        expect_sound_surface_tree(as_node(s), t, c.name);
    }
}

TEST_F(SubdivisionTree, MarkedTreeMarksLeavesAtItsDepthLimit)
{
    // An amplitude of 2 over a unit square makes the surface so steep that some leaves are still
    // too rough when the splitting has to stop.
    B_SURFACE_s* s = wavy_bicubic(12, 2.0);
    CNS_tree_t h = nullptr;
    BUILD_SURFACE_OR_FAIL(h, as_node(s), CNS_tree_marked);
    const CNS_tree* t = *h;
    int marked = 0;
    for (int l = 0; l < t->n_leaves; ++l) {
        const char m = t->leaf_marks->values[l];
        EXPECT_TRUE(m == 'M' || m == '=');
        // The check goes one way: a marked leaf must lie at depth 8, but a leaf at depth 8 may
        // also carry '=' when it is good enough there.
        if (m == 'M') {
            ++marked;
            EXPECT_EQ(leaf_depth(t, l), 8);
        }
        REL_estimate_ref ref{};
        EXPECT_EQ(REL_estimate_marked(REL_make_estimate_ref(&ref, h, l)), m == 'M');
    }
    // Without this the depth check above could pass simply because no leaf was marked.
    EXPECT_GT(marked, 0) << "a steep net reaches the depth limit";
}

TEST_F(SubdivisionTree, SurfaceTreeRebuiltFromStoredStructure)
{
    B_SURFACE_s* s = wavy_bicubic(4);
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    const int before = temporary_blocks();
    CNS_tree_t first = nullptr;
    BUILD_SURFACE_OR_FAIL(first, as_node(s), CNS_tree_standard);
    ASSERT_NE(data->tree, nullptr);
    EXPECT_EQ(data->tree->split_parms, (*first)->split_parms);
    const int n = (*first)->n_leaves;
    std::vector<box> boxes(n);
    std::vector<vector> points(n);
    // The split counts are saved along with boxes and points, since they too must survive the
    // deletion of the record.
    std::vector<int> u_splits(n);
    for (int l = 0; l < n; ++l) {
        boxes[l] = (*first)->leaf_boxes->values[l];
        points[l] = (*first)->leaf_pvecs->values[l];
        u_splits[l] = (*first)->leaf_u_splits->values[l];
        EXPECT_GE(u_splits[l], 0);
        EXPECT_LE(u_splits[l], 10);
    }
    const double distance = (*first)->distance_error;
    CNS_delete_surface_tree(as_node(s), nullptr, 1);
    ASSERT_NE(data->tree, nullptr);
    // The one-leaf control is asked for on purpose. The result still has all n leaves, so while a
    // structure is stored it decides the shape of the tree, not the control.
    CNS_tree_t again = CNS_build_surface_tree(as_node(s), CNS_tree_one_leaf);
    ASSERT_EQ((*again)->n_leaves, n) << "the stored structure serves every cached control";
    // The error was fixed when the tree was first built and has to come back unchanged, as the
    // leaves are the same.
    EXPECT_EQ((*again)->distance_error, distance);
    for (int l = 0; l < n; ++l) {
        EXPECT_EQ(std::memcmp(&(*again)->leaf_boxes->values[l], &boxes[l], sizeof(box)), 0) << l;
        EXPECT_EQ(std::memcmp(&(*again)->leaf_pvecs->values[l], &points[l], sizeof(vector)), 0) << l;
        REL_estimate_ref ref{};
        EXPECT_EQ(CNS_tree_leaf_u_splits(REL_make_estimate_ref(&ref, again, l)), u_splits[l]);
    }
    CNS_delete_surface_tree(as_node(s), nullptr, 0);
    EXPECT_EQ(data->tree, nullptr);
    EXPECT_EQ(temporary_blocks(), before);
}

TEST_F(SubdivisionTree, OffsetSurfaceTreeFollowsItsSurfaceAndTransforms)
{
    struct {
        const char* name;
        int kind;  // GDS_change kind on the base, or 0 for a transform of the offset
        bool dropped;
    } cases[] = {{"base rebuilt", 1, true},       {"base extended", 2, true}, {"base changed shape", 5, true},
                 {"base about to go", 6, true},   {"base notified", 4, false}, {"offset transformed", 0, true}};
    for (const auto& c : cases) {
        B_SURFACE_s* base = wavy_bicubic(2, 0.05);
        OFFSET_SURF_s* offset = GDS_create_offset_surf(as_node(base), 0.01, '+', DS_temporary);
        // The offset is registered as an owner of its base. That link is what lets a change to the
        // base reach the offset and drop a tree which was built from the base's old shape.
        MOD_attach_geometric_owner(as_node(base), as_node(offset));
        CNS_tree_t h = nullptr;
        BUILD_SURFACE_OR_FAIL(h, as_node(offset), CNS_tree_standard);
        // An offset keeps the stored structure in its own node and not in a separate data block as
        // a B-surface does, so the checks read `offset->tree`.
        ASSERT_NE(offset->tree, nullptr) << c.name;
        std::string stopped;
        if (c.kind != 0) {
            stopped = raised_by([&] { GDS_change(as_node(base), c.kind); });
        } else {
            // Here the offset itself is moved and the base gets no change notice from the test.
            // The boxes and points of the old tree would be in the wrong place even after a plain
            // shift.
            TRANSFORM_s* shift = GTR_create_translation({1, 0, 0}, DS_temporary);
            node* holder = as_node(offset);
            stopped = raised_by([&] { GTR_transform_surface(holder, shift, DS_temporary, false); });
        }
        // As with the curves, a stop in the polyline notification still leaves the tree in its
        // final state; other failures end the test.
        ASSERT_FALSE(!stopped.empty() && stopped != "PWL_notify_modification") << "the call failed in " << stopped;
        EXPECT_EQ(offset->tree == nullptr, c.dropped) << c.name;
    }
}

TEST_F(SubdivisionTree, StandardDepthLimitGrowsWithControlPoints)
{
    // The limit is the smallest depth whose power of two reaches the larger vertex count: 256 =
    // 2^8 stays at 8 and 300 needs 2^9 = 512. The count is not scaled by 1.125 as for curves,
    // since 256 would then become 288 and go to depth 9.
    struct {
        const char* name;
        int n_u_vertices;
        int deepest;
    } cases[] = {
        {"256 u vertices stay at depth 8", 256, 8},
        {"300 u vertices reach depth 9 (512 >= 300)", 300, 9},
    };
    for (const auto& c : cases) {
        // A zigzag in z along u, straight in v.
        std::vector<double> vertices;
        for (int i = 0; i < c.n_u_vertices; ++i)
            for (int j = 0; j < 4; ++j) {
                vertices.push_back(i);
                vertices.push_back(j);
                vertices.push_back(i % 2 == 0 ? 0.0 : 1.0);
            }
        // The knots are the whole numbers from 0 to `spans`. For 256 vertices that is 253 spans,
        // and the multiplicities add up to 4 + 252 + 4 = 260 = n + 4.
        const int spans = c.n_u_vertices - 3;
        std::vector<double> uk;
        std::vector<int> um;
        for (int k = 0; k <= spans; ++k) {
            uk.push_back(k);
            um.push_back(k == 0 || k == spans ? 4 : 1);
        }
        const double vk[] = {0, 1};
        const int vm[] = {4, 4};
        B_SURFACE_s* s = GDS_create_b_surface_of_data(3, 3, c.n_u_vertices, 4, vertices.data(),
                                                      static_cast<int>(uk.size()), 2, uk.data(), vk, um.data(), vm,
                                                      false, false, false, false, false, 3, '+', DS_temporary);
        CNS_tree_t h = nullptr;
        BUILD_SURFACE_OR_FAIL(h, as_node(s), CNS_tree_standard);
        // The zigzag is too rough to stop before the limit, so the deepest leaf shows where the
        // limit lies.
        EXPECT_EQ(deepest_leaf(*h), c.deepest) << c.name;
    }
}
