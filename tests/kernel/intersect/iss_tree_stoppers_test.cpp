// The stoppers of the general method's trees and their numeric services:
// the leaf caps of wall and region trees, the box-centre relaxation that
// ends a tree on one new point, the region overlap of patch boxes, the
// normal box of Bezier nets (flat, collapsed, rational, degenerate) and the
// search for a common point inside a sphere.
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Asks the tree stoppers about single boxes, and once about a whole tree, then checks the
// geometric services and the Newton iteration by themselves. The stoppers share one context that
// holds the leaf count, the single-point flag and pair, and the working box. Because earlier
// answers change later ones, start_context must run before each independent case. The fixture's
// two planes meet in the z axis, so a common point is recognised by x = y = 0 whatever its z.
class IssTreeStoppers : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        along_x = plane(origin, x_dir);
        along_y = plane(origin, y_dir);
        push(along_x, along_y, ISS_caller_whole);
    }
    // Sets the context up afresh for the fixture's planes and the given region, which clears the
    // count and the single-point flag of an earlier case. The default null stands for no given
    // data.
    void start_context(const box& region, ISS_given_data* given = nullptr)
    {
        ISS_G_init_context(&context, &lists, along_x, along_y, region, given, DS_temporary, &stack);
        context.growth_margin = RES_linear() + 0.4 * 2.0;
    }
    // Needs four points of the given dimension: 12 doubles for plain points, 16 when each carries
    // a weight.
    static BASIC_PATCH_s* bilinear(const std::vector<double>& net, int dimension = 3)
    {
        return GDS_create_basic_patch(dimension, 2, 2, net.data(), DS_temporary);
    }

    node* along_x = nullptr;
    node* along_y = nullptr;
    ISS_lists lists{};
    ISS_G_context context{};
};

TEST_F(IssTreeStoppers, TreesPastTheirLeafCapAreAbandonedKeepingTheLeaf)
{
    const box region{{-1, 1}, {-1, 1}, {-1, 1}};
    // Straddles both planes and lies in the region, so it is not dropped on geometric grounds and
    // the cap alone decides.
    const box small{{-0.1, 0.1}, {-0.1, 0.1}, {0, 0.2}};
    const struct {
        const char* name;
        // Goes into check_closure, where 1 selects the wall cap of 230 leaves and 0 the region cap
        // of 3500.
        unsigned char wall;
        // The count is set just under or at the cap, so one call crosses it without thousands of
        // boxes being built.
        int before;
        const char* warning;
    } cases[] = {
        {"the 231st leaf of a wall tree", 1, 230, "2d bisection has become too big"},
        {"the 230th leaf of a wall tree", 1, 229, nullptr},
        {"the 3501st leaf of a region tree", 0, 3500, "3d bisection has become too big"},
        {"the 3500th leaf of a region tree", 0, 3499, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_context(region);
        context.check_closure = c.wall;
        context.leaf_count = c.before;
        // A new capture for each case, so the count below covers this case's warnings only.
        report_capture reports;
        EXPECT_EQ(ISS__tree_stopper(&small, &context), 0) << "the box is still a leaf";
        EXPECT_EQ(context.leaf_count, c.before + 1);
        if (c.warning != nullptr) {
            EXPECT_EQ(count_of(reports, c.warning), 1);
            EXPECT_EQ(context.single_point, 1);
            // The flag with no pair means the tree was given up; a point that was really found
            // leaves a pair as well.
            EXPECT_EQ(context.single_pair, nullptr);
            EXPECT_EQ(ISS__tree_stopper(&small, &context), 2) << "every later box is dropped";
        } else {
            EXPECT_EQ(context.single_point, 0);
        }
    }
}

TEST_F(IssTreeStoppers, ABoxCentreRelaxationEndsTheTreeOnOnePoint)
{
    const box region{{-1, 1}, {-1, 1}, {-1, 1}};
    // The second value is the state word; 1 lets the stopper look for a point from the box centre.
    ISS_given_data known{0, 1, nullptr, nullptr};
    start_context(region, &known);
    context.check_closure = 0;
    ISS_G_tree_node* tree = ISS__box_tree_build(region, ISS__tree_stopper, &context);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->children[0], nullptr) << "the point found at the root makes it the only leaf";
    ASSERT_EQ(context.single_point, 1);
    ASSERT_NE(context.single_pair, nullptr);
    // The two surface points may differ slightly, so their middle is tested. Its z is left
    // unchecked because every point of the z axis is a solution.
    const vector m = ISS_G_mid_point(context.single_pair->svec_1, context.single_pair->svec_2);
    EXPECT_NEAR(m.x, 0.0, 1e-9);
    EXPECT_NEAR(m.y, 0.0, 1e-9);
    // The z axis runs along an edge of this box, so the answer 2 comes from the point already
    // found and not from a lack of contact.
    const box later{{0, 0.5}, {0, 0.5}, {0, 0.5}};
    EXPECT_EQ(ISS__tree_stopper(&later, &context), 2);

    // Without the state word 1 nothing is relaxed: the region is split.
    ISS_given_data other{0, 4, nullptr, nullptr};
    // Without this fresh start the point from the first half would still be set and the stopper
    // would answer 2.
    start_context(region, &other);
    context.check_closure = 0;
    EXPECT_EQ(ISS__tree_stopper(&region, &context), 1);
    EXPECT_EQ(context.single_point, 0);
}

TEST_F(IssTreeStoppers, PatchBoxesTouchingTheRegionWithinResolutionPass)
{
    const double linear = RES_linear();
    const box region{{-1, 1}, {-1, 1}, {-1, 1}};
    const struct {
        const char* name;
        // Measured from the region's high side at x = 1: a gap of -0.5 starts the patch box at
        // 0.5, inside the region, and a positive gap starts it beyond.
        double gap;
        int answer;
    } cases[] = {
        {"overlapping", -0.5, 0},
        {"half a resolution beyond the region", 0.5 * linear, 0},
        {"two resolutions beyond the region", 2.0 * linear, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_context(region);
        // This plane cuts the patch box through the middle in z, so the other surface gives no
        // reason to drop it.
        context.other_surface = plane(origin, z_dir);
        const box patch_box{{1 + c.gap, 2}, {-0.5, 0.5}, {-0.5, 0.5}};
        EXPECT_EQ(ISS__pe_tree_stopper(nullptr, 4, 4, 3, 1, patch_box, 0, &context), c.answer);
        // A dropped box is not counted; only a leaf adds to the total that the caps watch.
        EXPECT_EQ(context.leaf_count, c.answer == 0 ? 1 : 0);
        if (c.answer == 0) {
            EXPECT_EQ(context.working_box.x.high, 2.0) << "the region grows by the leaf";
        }
        // The region is tested before the split, so a piece lying too far out is dropped and not
        // divided further.
        EXPECT_EQ(ISS__pe_tree_stopper(nullptr, 4, 4, 3, 0, patch_box, 0, &context), c.answer == 0 ? 1 : 2)
            << "a piece of a patch is split";
    }
}

TEST_F(IssTreeStoppers, NormalBoxesOfBezierNets)
{
    const double w[4] = {1, 2, 3, 0.5};
    std::vector<double> rational;
    const double flat[12] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        // Coordinates are stored multiplied by the weight: (0, 1, 1) with weight 3 becomes 0, 3,
        // 3, 3. Read without dividing, the heights would be 1, 2, 3 and 0.5 and the net would no
        // longer look flat.
        for (int d = 0; d < 3; ++d) rational.push_back(flat[3 * k + d] * w[k]);
        rational.push_back(w[k]);
    }
    const struct {
        const char* name;
        std::vector<double> net;
        int dimension;
        bool null_box;
    } cases[] = {
        {"a flat bilinear net: one normal", {flat, flat + 12}, 3, false},
        {"a net collapsed at one side: normals from the other corners only", {0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1}, 3,
         false},
        {"a rational flat net, divided by its weights", rational, 4, false},
        {"a net collapsed to a point: no normal at all", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BASIC_PATCH_s* patch = bilinear(c.net, c.dimension);
        box normals{};
        ISS__patch_normal_box(&normals, n(patch), 2, 2, c.dimension);
        if (c.null_box) {
            // NULL_DOUBLE in x.low is the sign of a null box, so the other ends are not read.
            EXPECT_EQ(normals.x.low, NULL_DOUBLE);
            continue;
        }
        ASSERT_NE(normals.x.low, NULL_DOUBLE);
        // The nets lie in the plane z = 1 with u along x and v along y, so the normal is (0, 0, 1)
        // and its box shrinks to that one point.
        EXPECT_NEAR(normals.x.low, 0.0, 1e-12);
        EXPECT_NEAR(normals.x.high, 0.0, 1e-12);
        EXPECT_NEAR(normals.y.low, 0.0, 1e-12);
        EXPECT_NEAR(normals.y.high, 0.0, 1e-12);
        EXPECT_NEAR(normals.z.low, 1.0, 1e-12);
        EXPECT_NEAR(normals.z.high, 1.0, 1e-12);
    }
}

TEST_F(IssTreeStoppers, ASilhouetteIsKeptOverAPatchWhoseNormalsAreUnknown)
{
    const std::vector<double> point_net{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<double> flat_net{0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    // A silhouette needs a normal at right angles to the view. Here the flat net's normal runs
    // along the view, with a product of 1, so the patch can be ruled out.
    node* silhouette = n(GDS_create_silh_surf(plane(origin, z_dir), GDS_view{true, {0, 0, 1}}, '+', DS_temporary));
    const box b{{0, 1}, {0, 1}, {1, 1}};
    EXPECT_TRUE(ISS__silhouette_patch_test(silhouette, n(bilinear(point_net)), 2, 2, 3, b))
        << "a null normal box proves nothing: the patch is kept";
    EXPECT_FALSE(ISS__silhouette_patch_test(silhouette, n(bilinear(flat_net)), 2, 2, 3, b))
        << "normals along the view: no silhouette crosses the patch";
    // Seen along x, the same normal gives a product of 0 everywhere, so the patch has to be kept.
    node* side_view = n(GDS_create_silh_surf(plane(origin, z_dir), GDS_view{true, {1, 0, 0}}, '+', DS_temporary));
    EXPECT_TRUE(ISS__silhouette_patch_test(side_view, n(bilinear(flat_net)), 2, 2, 3, b));
}

TEST_F(IssTreeStoppers, ACommonPointIsSoughtInsideTheSphereOnly)
{
    const struct {
        const char* name;
        vector centre;
        bool found;
    } cases[] = {
        {"centred half a unit off the line", {0.5, 0, 0}, true},
        {"centred two units off the line", {2, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svec a{}, b{};
        // Starting at 9 shows that all three flags are written, also when no point is found.
        unsigned char regular = 9, boundary = 9, singular = 9;
        // The sphere has radius 1. The z axis passes 0.5 from the first centre, inside it, and 2
        // from the second, out of reach.
        const bool found = ISS__relax_in_sphere(&a, &b, &regular, &boundary, &singular, along_x, along_y, x_dir,
                                                y_dir, 1.0, c.centre);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(boundary, 0);
        EXPECT_EQ(singular, 0);
        EXPECT_EQ(regular, c.found ? 1 : 0);
        if (!c.found) continue;
        EXPECT_NEAR(a.pvec.x, 0.0, 1e-9);
        EXPECT_NEAR(a.pvec.y, 0.0, 1e-9);
        EXPECT_NEAR(b.pvec.x, 0.0, 1e-9);
        EXPECT_NEAR(b.pvec.y, 0.0, 1e-9);
    }
}

// A callback that answers a fixed code after the first point.
int answer_after_start(CNS_iterate_record* record, vector point, void* data)
{
    const int answer = *static_cast<int*>(data);
    record->n_equations = 1;
    // The residue is linear, so the first Newton step from x = 0 lands on x = 1, where the fixed
    // answer is then given.
    record->residue[0] = point.x - 1.0;
    record->gradient[0] = {1, 0, 0};
    return point.x == 0.0 ? 3 : answer;
}

int parabola_residue(CNS_iterate_record* record, vector point, void*)
{
    record->n_equations = 1;
    record->residue[0] = point.x * point.x - 2.0;
    // The slope vanishes at x = 0 while the residue there is -2, so a step from that point would
    // divide by zero.
    record->gradient[0] = {2 * point.x, 0, 0};
    record->n_directions = 0;
    return 3;
}

TEST_F(IssTreeStoppers, PointIterationCodes)
{
    const struct {
        const char* name;
        // The callback's answers and the iteration's codes are separate numberings: 3 becomes 0, 4
        // becomes 2 and 5 becomes 6.
        int callback_answer;
        int code;
    } cases[] = {
        {"the callback goes on: converged", 3, 0},
        {"the callback finds the point singular", 4, 2},
        {"the callback's 5", 5, 6},
        {"the point left the region", 7, 4},
        {"an evaluation failure", 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = c.callback_answer;
        CNS_iterate_record record{};
        vector out{};
        EXPECT_EQ(CNS__iterate_point(&out, &record, {0, 0, 0}, answer_after_start, &answer), c.code);
        if (c.code == 5) {
            EXPECT_TRUE(vector_is_null(out)) << "no point after an evaluation failure";
        }
        if (c.code == 0) {
            EXPECT_NEAR(out.x, 1.0, 1e-12);
        }
    }
    CNS_iterate_record record{};
    vector out{};
    // Gives the same code as a callback that reports a singular point, so a caller cannot tell the
    // two apart by the code.
    EXPECT_EQ(CNS__iterate_point(&out, &record, {0, 0, 0}, parabola_residue, nullptr), 2)
        << "a null gradient: no Newton step";
    // From 1 the steps go to 1.5, 1.41667 and 1.414216; a fourth is needed to come within 1e-8 of
    // the root.
    EXPECT_EQ(CNS__iterate_point(&out, &record, {1, 0, 0}, parabola_residue, nullptr), 0);
    EXPECT_NEAR(out.x, std::sqrt(2.0), 1e-8);
}

}  // namespace
