// Boxes of surface regions in axes of their own: dense samples of each kind
// of region lie in its box, the closed forms of planes and cylinders, the
// choice between region frame and revolved generator on cones, the frames
// of revolved, blended and B-surface regions, the offset extent factor and
// the reports of failed evaluations.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

vector unit(vector v) { return MAT_normalise(v); }

struct region_case {
    const char* name;
    std::function<node*()> surface;
    interval u, v;
};

// The box's axes with a non-zero half-extent are unit and pairwise
// perpendicular, and every one of 21 x 21 samples of the region lies in it
// within `RES_linear`.
void expect_holds_samples(const nabx& b, node* surface, interval u, interval v, const std::string& name)
{
    for (int i = 0; i < 3; ++i) {
        if (b.half_length[i] == 0.0) continue;
        EXPECT_NEAR(dot(b.axis[i], b.axis[i]), 1.0, 1e-12) << name << ": axis " << i << " is not unit";
        for (int j = i + 1; j < 3; ++j) {
            if (b.half_length[j] != 0.0) {
                EXPECT_NEAR(dot(b.axis[i], b.axis[j]), 0.0, 1e-12) << name << ": axes " << i << ", " << j;
            }
        }
    }
    int outside = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double s = u.low + (u.high - u.low) * i / 20.0;
            const double t = v.low + (v.high - v.low) * j / 20.0;
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, s, t, surface, false, false), 0) << name;
            const vector off = at.pvec - b.centre;
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(dot(off, b.axis[k])) > std::fabs(b.half_length[k]) + RES_linear() && outside++ < 3)
                    ADD_FAILURE() << name << ": sample (" << s << ", " << t << ") lies "
                                  << std::fabs(dot(off, b.axis[k])) - std::fabs(b.half_length[k])
                                  << " beyond face " << k;
            }
        }
    EXPECT_EQ(outside, 0) << name << ": samples outside the box";
}

node* plane() { return as_node(GDS_create_plane({1, 2, 3}, unit({1, 1, 1}), DS_temporary, unit({1, -1, 0}))); }
node* cylinder(double r = 1.0)
{
    return as_node(GDS_create_cylinder({0, 0, 0}, Z, r, '+', DS_temporary, X));
}
node* cone() { return as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, X)); }
node* spun_line(vector pvec, vector direction)
{
    node* profile = as_node(GDS_create_line(pvec, unit(direction), DS_temporary));
    return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
}

// A biquadratic sheet whose corners (u low, v low), (u high, v low) and
// (u low, v high) lie on the x axis while its middle row rises off it.
B_SURFACE_s* collinear_corners()
{
    const vector net[3][3] = {{{0, 0, 0}, {1, 0, 1}, {2, 0, 0}},
                              {{0.5, 0.5, 0}, {1, 1, 1}, {2.5, 0.5, 0}},
                              {{1, 0, 0}, {2, 0, 1}, {3, 0.2, 0}}};
    std::vector<double> vertices;
    for (const auto& row : net)
        for (const vector& p : row) vertices.insert(vertices.end(), {p.x, p.y, p.z});
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    return GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, knots, knots, mults, mults, false, false,
                                        false, false, false, 3, '+', DS_temporary);
}

// A ball of radius r between the floor z = 0 and the wall x = 0, its spine
// the line x = z = r along y.
node* corner_blend(double r)
{
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    node* spine = as_node(GDS_create_line({r, 0, r}, Y, DS_temporary));
    return as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {wall, r, 0.0, 'R'}, spine, '_', nullptr, nullptr, '+',
                                           DS_temporary));
}

}  // namespace

class OwnAxisBoxes : public Evaluation {
protected:
    // Runs the cases; those that reach a not-available failure are listed
    // and the test skips after checking the others.
    void expect_cases_hold(const std::vector<region_case>& cases)
    {
        std::string waiting;
        for (const region_case& c : cases) {
            node* surface = c.surface();
            nabx b{};
            int result = -1;
            const std::string raised = raised_by([&] { result = QSU_reg_non_aligned_box(&b, surface, c.u, c.v); });
            if (!raised.empty()) {
                EXPECT_EQ(raised.rfind("class", 0), std::string::npos) << c.name << ": " << raised;
                waiting += std::string(" ") + c.name + " (" + raised + ")";
                continue;
            }
            ASSERT_EQ(result, 0) << c.name;
            expect_holds_samples(b, surface, c.u, c.v, c.name);
        }
        ASSERT_FALSE(!waiting.empty()) << "the call failed in " << waiting;
    }
};

TEST_F(OwnAxisBoxes, AnalyticRegionsHoldTheirSamples)
{
    const double q = pi / 4;
    expect_cases_hold({
        {"plane rectangle", plane, {-1, 2}, {0.5, 1.5}},
        {"cylinder full turn", [] { return cylinder(); }, {0, two_pi}, {-1, 2}},
        {"cylinder quarter turn", [] { return cylinder(); }, {0, pi / 2}, {-1, 2}},
        {"cylinder three quarters", [] { return cylinder(2.0); }, {0.3, 0.3 + 1.5 * pi}, {0, 1}},
        {"cylinder tilted, just over half",
         [] { return as_node(GDS_create_cylinder({1, 1, 0}, unit({1, 2, 2}), 2.0, '+', DS_temporary, unit({2, -1, 0}))); },
         {1, 1 + pi + 0.1}, {-1, 1}},
        {"cone at a quarter of pi (region frame)", cone, {0, q}, {0, 2}},
        {"cone just below a quarter of pi (revolved)", cone, {0.2, 0.2 + q - 1e-3}, {0, 2}},
        {"cone wide", cone, {1, 3.5}, {-1, 2}},
        {"sphere", [] { return as_node(GDS_create_sphere({1, 1, 1}, 2.0, '+', DS_temporary, Z, X)); }, {-1, 0.5},
         {0, 1.5}},
        {"torus", [] { return as_node(GDS_create_torus({0, 0, 1}, Z, 3.0, 1.0, '+', DS_temporary, X)); }, {0.5, 2},
         {-1, 2}},
    });
}

TEST_F(OwnAxisBoxes, SweptAndSpunRegionsHoldTheirSamples)
{
    auto slanted = [] { return spun_line({2, 0, 0}, {1, 0, 1}); };
    auto arc = [] {
        node* profile = as_node(GDS_create_circle({3, 0, 0}, Y, 1.0, DS_temporary, X));
        return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    };
    expect_cases_hold({
        {"spun line through less than pi", slanted, {0, 1}, {0, 2}},
        {"spun line through more than pi", slanted, {0, 1}, {0.5, 4.5}},
        {"spun line through two pi", slanted, {0, 1}, {0, two_pi}},
        {"spun arc", arc, {0, pi}, {0.5, 2}},
        {"spun line through the axis, quarter turn", [] { return spun_line({0, 0, 0}, {1, 0, 1}); }, {-1, 1},
         {0, pi / 2}},
        {"spun line at a single angle", slanted, {0, 1}, {1, 1}},
        {"circle swept along its normal",
         [] {
             node* section = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
             return as_node(GDS_create_swept_surf(section, {0, 0, 3}, '+', DS_temporary));
         },
         {0, pi}, {0, 1}},
        {"line swept across its plane",
         [] {
             node* section = as_node(GDS_create_line({1, 1, 0}, unit({1, 2, 0}), DS_temporary));
             return as_node(GDS_create_swept_surf(section, {0, 0, 2}, '+', DS_temporary));
         },
         {0, 2}, {-1, 1}},
    });
}

TEST_F(OwnAxisBoxes, BSurfaceAndBlendRegionsHoldTheirSamples)
{
    expect_cases_hold({
        {"bicubic sheet", [] { return as_node(surface_shapes::bicubic()); }, {0.5, 2.7}, {0.1, 0.9}},
        {"blend between perpendicular planes", [] { return corner_blend(0.75); }, {-1, 2}, {0, 1}},
    });
}

// Offset regions whose samples need the first derivatives (S_u, S_v) and
// nothing more. A region of no width makes the axes take the third sample
// from S_v: an offset of a blend, which has no twist, still gives it, and
// the region gets its own frame along the spine. An offset with no facet
// approximation (an unbounded end) is boxed by subdivision, whose samples
// take derivatives too: an offset of a cone gives only the point at its
// apex (result 3), and the box fails there rather than judge the patches
// by derivatives it does not have.
TEST_F(OwnAxisBoxes, OffsetRegionsTakeOnlyTheFirstDerivativesOfTheirSamples)
{
    const double apex = -std::sqrt(3.0);
    const auto offset_blend = [] {
        return as_node(GDS_create_offset_surf(corner_blend(0.75), 0.25, '+', DS_temporary));
    };
    const auto offset_cone = [] { return as_node(GDS_create_offset_surf(cone(), 0.1, '+', DS_temporary)); };
    struct {
        const char* name;
        std::function<node*()> surface;
        interval u, v;
        int result;
        vector first_axis;  // zero: not checked
    } cases[] = {
        {"offset of a blend along one ruling", offset_blend, {-1, 2}, {0.5, 0.5}, 0, Y},
        {"offset of a blend", offset_blend, {-1, 2}, {0, 1}, 0, Y},
        {"offset of a cone from its apex", offset_cone, {0, pi / 2}, {apex, apex + 1}, 2, {}},
        // The full turn also makes the second sample of the axes meet the
        // third, so the axes ask for the derivatives at the apex as well.
        {"offset of a cone from its apex, full turn", offset_cone, {0, two_pi}, {apex, apex + 1}, 2, {}},
    };
    for (const auto& c : cases) {
        node* surface = c.surface();
        nabx b{};
        int result = -1;
        ASSERT_EQ(raised_by([&] { result = QSU_reg_non_aligned_box(&b, surface, c.u, c.v); }), "") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        if (result != c.result) continue;
        if (result != 0) {
            EXPECT_EQ(b.kind, NULL_INT) << c.name << ": a failed box stays null";
            continue;
        }
        if (!(c.first_axis == vector{})) {
            EXPECT_NEAR(gap(b.axis[0], c.first_axis), 0.0, 1e-12) << c.name;
        }
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                svec at{};
                const double s = c.u.low + (c.u.high - c.u.low) * i / 10.0;
                const double t = c.v.low + (c.v.high - c.v.low) * j / 10.0;
                ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, s, t, surface, false, false), 0) << c.name;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::fabs(dot(at.pvec - b.centre, b.axis[k])), b.half_length[k] + 1e-3)
                        << c.name << ": " << s << " " << t << " face " << k;
            }
    }
}

TEST_F(OwnAxisBoxes, PlaneRegionIsAFlatRectangle)
{
    nabx b{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&b, plane(), {-1, 2}, {0.5, 1.5}), 0);
    EXPECT_EQ(b.kind, 2);
    EXPECT_EQ(b.half_length[2], 0.0);
    EXPECT_TRUE(b.axis[2] == (vector{0, 0, 0}));
    EXPECT_NEAR(b.half_length[0], 1.5, 1e-14);
    EXPECT_NEAR(b.half_length[1], 0.5, 1e-14);
    // The centre is the rectangle's middle, on the plane.
    EXPECT_NEAR(dot(b.centre - vector{1, 2, 3}, unit({1, 1, 1})), 0.0, 1e-14);
}

TEST_F(OwnAxisBoxes, CylinderRegionsInClosedForm)
{
    const double h = std::sqrt(0.5);
    struct {
        const char* name;
        interval u;
        int kind;
        double across[2];   // half-extents along x, then y
        double arc_middle;  // the angle whose point touches the y face, or none
    } cases[] = {
        {"full turn", {0, two_pi}, 3, {1, 1}, NULL_DOUBLE},
        {"quarter turn", {0, pi / 2}, 3, {h, (1 - h) / 2}, pi / 4},
        {"single ruling", {0.7, 0.7}, 1, {0, 0}, NULL_DOUBLE},
    };
    for (const auto& c : cases) {
        nabx b{};
        ASSERT_EQ(QSU_reg_non_aligned_box(&b, cylinder(), c.u, {-1, 2}), 0) << c.name;
        EXPECT_EQ(b.kind, c.kind) << c.name;
        EXPECT_TRUE(b.axis[0] == Z) << c.name << ": the first axis is the cylinder's";
        EXPECT_NEAR(b.half_length[0], 1.5, 1e-14) << c.name;
        EXPECT_NEAR(b.half_length[1], c.across[0], 1e-6) << c.name;
        EXPECT_NEAR(b.half_length[2], c.across[1], 1e-6) << c.name;
        EXPECT_NEAR(b.centre.z, 0.5, 1e-14) << c.name;
        if (c.arc_middle != NULL_DOUBLE) {
            const vector mid{std::cos(c.arc_middle), std::sin(c.arc_middle), 0.5};
            EXPECT_NEAR(dot(mid - b.centre, b.axis[2]), b.half_length[2], 1e-14) << c.name << ": touches the arc";
        }
    }
    nabx full{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&full, cylinder(), {0, two_pi}, {-1, 2}), 0);
    EXPECT_NEAR(full.centre.x, 0.0, 1e-14);
    EXPECT_NEAR(full.centre.y, 0.0, 1e-14);
    nabx ruling{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&ruling, cylinder(), {0.7, 0.7}, {-1, 2}), 0);
    EXPECT_NEAR(ruling.centre.x, std::cos(0.7), 1e-14);
    EXPECT_NEAR(ruling.centre.y, std::sin(0.7), 1e-14);
}

TEST_F(OwnAxisBoxes, ConeUsesItsRegionFrameFromAQuarterOfPi)
{
    nabx framed{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&framed, cone(), {0, pi / 4}, {0, 2}), 0);
    EXPECT_TRUE(framed.axis[0] == Z) << "the region frame's first axis is the cone's";
    EXPECT_TRUE(framed.axis[1] == X);

    nabx revolved{};
    int result = -1;
    const std::string raised = raised_by([&] {
        result = QSU_reg_non_aligned_box(&revolved, cone(), {0, pi / 4 - 1e-9}, {0, 2});
    });
    ASSERT_EQ(raised, "") << "the call raised a failure in this routine";
    ASSERT_EQ(result, 0);
    EXPECT_GT(std::fabs(dot(revolved.axis[0], X) + dot(revolved.axis[0], Y)), 0.5)
        << "the revolved generator's first axis points at the middle of the arc";
}

TEST_F(OwnAxisBoxes, RevolvedFrames)
{
    struct {
        const char* name;
        vector pvec, direction;
        interval u, v;
    } cases[] = {
        {"full turn", {2, 0, 0}, {1, 0, 1}, {0, 1}, {0, two_pi}},
        {"through the axis", {0, 0, 0}, {1, 0, 1}, {-1, 1}, {0, pi / 2}},
    };
    for (const auto& c : cases) {
        node* surface = spun_line(c.pvec, c.direction);
        nabx b{};
        int result = -1;
        const std::string raised = raised_by([&] { result = QSU_reg_non_aligned_box(&b, surface, c.u, c.v); });
        ASSERT_EQ(raised, "") << "the call raised a failure in this routine";
        ASSERT_EQ(result, 0) << c.name;
        if (std::string(c.name) == "full turn") {
            EXPECT_TRUE(b.axis[0] == Z) << "a full turn takes the revolution axis first";
        } else {
            // A profile through the axis has its box centred on it: the
            // frame still spans the surface, which is no flat box.
            EXPECT_EQ(b.kind, 3) << c.name;
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(dot(b.axis[i], b.axis[i]), 1.0, 1e-12) << c.name << " axis " << i;
    }
}

TEST_F(OwnAxisBoxes, ProfileWithoutABoxFailsTheSpunRegion)
{
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(DS_alloc_node(SPUN_SURF_nt, 0, DS_temporary, nullptr));
    spun->profile = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    spun->base = {0, 0, 0};
    spun->axis = Z;
    nabx b{};
    int result = -1;
    const report_capture reports;
    EXPECT_EQ(raised_by([&] { result = QSU_reg_non_aligned_box(&b, as_node(spun), {0, 1}, {0, 1}); }), "");
    EXPECT_EQ(result, 2) << "a profile that cannot be boxed gives no box, not one of null values";
}

TEST_F(OwnAxisBoxes, PlaneEvaluationFailuresAreWarnedAndFail)
{
    struct {
        interval u, v;
        const char* message;
    } cases[] = {
        {{NULL_DOUBLE, 1}, {0, 1}, "Failed to evaluate first svec"},
        {{0, NULL_DOUBLE}, {0, 1}, "Failed to evaluate second svec"},
        {{0, 1}, {0, NULL_DOUBLE}, "Failed to evaluate fourth svec"},
    };
    for (const auto& c : cases) {
        const report_capture reports;
        nabx b{};
        EXPECT_EQ(QSU_reg_non_aligned_box(&b, plane(), c.u, c.v), 2) << c.message;
        bool warned = false;
        for (const captured_report& r : reports.all())
            if (r.error_class == ERR_warning && r.routine == "QSU__reg_nabx_plane") {
                EXPECT_EQ(r.format, c.message);
                EXPECT_EQ(r.file, "QSU_NABX_SURFACES");
                warned = true;
            }
        EXPECT_TRUE(warned) << c.message;
    }
}

TEST_F(OwnAxisBoxes, CollinearCornerSamplesTakeAPlaneOnlyOnBSurfaces)
{
    B_SURFACE_s* sheet = collinear_corners();
    nabx b{};
    ASSERT_EQ(QSU__bsurf_nabx_axes(&b, as_node(sheet), {0, 1}, {0, 1}), 0);
    // The first pair of control points off the line through the corners:
    // (1, 0, 1) and (1, 1, 1), taken with the corner sample at the origin.
    EXPECT_NEAR(gap(b.axis[0], unit({1, 0, 1})), 0.0, 1e-12);
    EXPECT_NEAR(dot(b.axis[2], vector{1, 1, 1}), 0.0, 1e-12) << "the plane holds the second control point";
    EXPECT_NEAR(dot(b.axis[1], b.axis[1]), 1.0, 1e-12);
    EXPECT_NEAR(dot(b.axis[1], b.axis[0]), 0.0, 1e-12);

    // An offset of the sheet by nothing samples the same collinear corners,
    // and gets the model axes.
    node* offset = as_node(GDS_create_offset_surf(as_node(sheet), 0.0, '+', DS_temporary));
    nabx o{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&o, offset, {0, 1}, {0, 1}), 0);
    EXPECT_TRUE(o.axis[0] == X && o.axis[1] == Y && o.axis[2] == Z);
    EXPECT_EQ(o.kind, 3);
}

TEST_F(OwnAxisBoxes, BlendAlongAStraightSpineTakesTheCrossFrame)
{
    const double r = 0.75;
    nabx b{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&b, corner_blend(r), {-1, 2}, {0, 1}), 0);
    EXPECT_NEAR(gap(b.axis[0], Y), 0.0, 1e-12) << "the first axis runs along the spine";
    EXPECT_NEAR(std::fabs(dot(b.axis[1], unit({1, 0, -1}))), 1.0, 1e-12) << "the second crosses the blend";
    EXPECT_NEAR(b.half_length[0], 0.55 * 3, 1e-12);
    EXPECT_EQ(b.kind, 3);
}

// A region of the straight blend along one ruling (v low = v high) gives
// no direction across the blend and, its spine having no tangent across its
// chord, no frame at all: the box fails rather than collapse onto the line
// of the spine's direction through the origin.
TEST_F(OwnAxisBoxes, BlendRegionOfNoWidthHasNoCrossFrame)
{
    nabx b{};
    int result = -1;
    ASSERT_EQ(raised_by([&] { result = QSU_reg_non_aligned_box(&b, corner_blend(0.75), {-1, 2}, {0.5, 0.5}); }),
              "");
    EXPECT_EQ(result, 2);
}

TEST_F(OwnAxisBoxes, OffsetRegionHoldsItsSamplesWithinItsFacetBulge)
{
    // A quarter of a cylinder offset outwards: subdivision samples down to
    // settled patches, so the box holds the region up to the chord bulge of
    // its finest patches.
    node* offset = as_node(GDS_create_offset_surf(cylinder(), 0.5, '+', DS_temporary));
    nabx b{};
    ASSERT_EQ(QSU_reg_non_aligned_box(&b, offset, {0, pi / 2}, {0, 1}), 0);
    EXPECT_EQ(b.kind, 3);
    for (int i = 0; i <= 20; ++i) {
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, pi / 2 * i / 20, 0.5, offset, false, false), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::fabs(dot(at.pvec - b.centre, b.axis[k])), b.half_length[k] + 1e-3) << i << " " << k;
    }
}

TEST_F(OwnAxisBoxes, OffsetExtentFactor)
{
    struct {
        const char* name;
        double tolerance, length, factor;
    } cases[] = {
        {"tolerance 0 takes the floor", 0.0, 1.0, 0.55},
        {"tolerance 0 over zero extents", 0.0, 0.0, 0.55},
        {"a small tolerance over zero extents", 1e-6, 0.0, 0.55},
        {"tolerance 1 over zero extents", 1.0, 0.0, 0.55},
        {"tolerance 2 over zero extents", 2.0, 0.0, 0.55},
        {"0.01 over 0.1", 0.01, 0.1, 0.6},
        {"negative tolerance counts by size", -0.02, 0.1, 0.7},
    };
    for (const auto& c : cases) EXPECT_NEAR(QSU__offset_extent_factor(c.tolerance, c.length), c.factor, 1e-15) << c.name;
}

TEST_F(OwnAxisBoxes, ExtentToolkit)
{
    // Corner k takes the minus sign on axis i + 1 when bit i is set.
    nabx b{};
    b.centre = {1, 2, 3};
    b.axis[0] = X;
    b.axis[1] = Y;
    b.axis[2] = Z;
    b.half_length[0] = 1;
    b.half_length[1] = 2;
    b.half_length[2] = 3;
    vector corners[8];
    QSU__nabx_corners(corners, &b);
    EXPECT_TRUE(corners[0] == (vector{2, 4, 6}));
    EXPECT_TRUE(corners[5] == (vector{0, 4, 0}));
    EXPECT_TRUE(corners[7] == (vector{0, 0, 0}));
    // Farthest from the z axis: the corners at (2, 4). From the vertical
    // line through (1, 2) all corners tie, and the first is kept.
    EXPECT_TRUE(QSU__nabx_farthest_corner(&b, {0, 0, 0}, Z) == corners[0]);
    EXPECT_TRUE(QSU__nabx_farthest_corner(&b, {1, 2, 0}, Z) == corners[0]);

    // Extents start empty and are widened by each point; the count is the
    // number of half-extents above `RES_linear`.
    const vector axes[3] = {unit({1, 1, 0}), unit({-1, 1, 0}), Z};
    interval extents[3] = {{1000, -1000}, {1000, -1000}, {1000, -1000}};
    QSU__extend_extents(extents, axes, {1, 1, 5});
    QSU__extend_extents(extents, axes, {3, 3, 5});
    nabx made{};
    QSU__nabx_of_extents(&made, extents, axes, 0.5);
    EXPECT_EQ(made.kind, 1);
    EXPECT_NEAR(gap(made.centre, {2, 2, 5}), 0.0, 1e-14);
    EXPECT_NEAR(made.half_length[0], std::sqrt(2.0), 1e-14);
    EXPECT_EQ(made.half_length[1], 0.0);

    // Three points on a line give the model axes.
    vector frame[3];
    QSU__axes_of_points(frame, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_TRUE(frame[0] == X && frame[1] == Y && frame[2] == Z);
    QSU__axes_of_points(frame, {0, 0, 0}, {2, 0, 0}, {1, 3, 0});
    EXPECT_TRUE(frame[0] == X && frame[1] == Y && frame[2] == Z);
    QSU__axes_of_points(frame, {0, 0, 0}, {0, 0, 2}, {0, 1, 1});
    EXPECT_NEAR(gap(frame[0], Z), 0.0, 1e-15);
    EXPECT_NEAR(gap(frame[1], Y), 0.0, 1e-15);
    EXPECT_NEAR(gap(frame[2], -X), 0.0, 1e-15);
}
