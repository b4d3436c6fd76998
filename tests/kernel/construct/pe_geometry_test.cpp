// PE curves and surfaces on the frustrum's own evaluators: the segment and
// patch trees their generation builds (counts, scales, and the true geometry
// inside every leaf's box and hull), pieces and regions copied from a base's
// tree, parameter lines read off a patch tree, the forced pass and its
// "ZEL/RADA_BAD_FG" mark, and damaged data that must end in result 7.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using PeGeometry = ModelEvaluation;

// Makes a curve from a registered evaluator key and its real parameters, with no integers. The
// maker's result code goes to status, and on failure the return is null, so tests look at status
// before using the curve.
PE_CURVE_s* foreign_curve(int* status, const char* key, std::vector<double> reals, int permanence = DS_temporary)
{
    return CNS_ext_pe_curve(status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr,
                            static_cast<int>(reals.size()), reals.data(), nullptr, permanence);
}

PE_SURF_s* foreign_surface(int* status, const char* key, std::vector<double> reals, int permanence = DS_temporary)
{
    return CNS_ext_pe_surf(status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr,
                           static_cast<int>(reals.size()), reals.data(), nullptr, permanence);
}

// A leaf segment with the interval of [0, 1] it covers. The segment still belongs to the tree, so
// a leaf is of no use once that tree is freed.
struct leaf {
    BASIC_SEGMENT_s* segment;
    double t0, t1;
};

std::vector<leaf> leaves_of(node* tree)
{
    std::vector<leaf> out;
    // Walks the tree over the whole range [0, 1] with order 4 and dimension 3, which is the form
    // of the segments made here. The callback returns 1 so that the walk goes on to the next leaf.
    QCU_all_basic_segs_do(
        tree, 4, 3, 0.0, 1.0,
        [](node* s, double t0, double t1, int, int, void* data) {
            static_cast<std::vector<leaf>*>(data)->push_back({reinterpret_cast<BASIC_SEGMENT_s*>(s), t0, t1});
            return 1;
        },
        &out);
    return out;
}

// The surface counterpart of a leaf: a borrowed patch with its box in u and v.
struct patch_leaf {
    BASIC_PATCH_s* patch;
    double u0, u1, v0, v1;
};

std::vector<patch_leaf> patches_of(node* tree)
{
    std::vector<patch_leaf> out;
    // Same walk as for segments, with an order for u and one for v before the dimension.
    QSU_all_basic_patches_do(
        tree, 4, 4, 3, 0.0, 1.0, 0.0, 1.0,
        [](node* p, double u0, double u1, double v0, double v1, int, int, int, void* data) {
            static_cast<std::vector<patch_leaf>*>(data)->push_back(
                {reinterpret_cast<BASIC_PATCH_s*>(p), u0, u1, v0, v1});
            return 1;
        },
        &out);
    return out;
}

// The box is widened by the linear resolution on all sides, so a point on a face does not fail
// through rounding.
bool in_box(vector p, box b)
{
    const double r = RES_linear();
    return p.x >= b.x.low - r && p.x <= b.x.high + r && p.y >= b.y.low - r && p.y <= b.y.high + r &&
           p.z >= b.z.low - r && p.z <= b.z.high + r;
}

vector curve_at(node* curve, double t)
{
    cvec c{};
    // Only result 4 is treated as failure here, whereas the surface helper below insists on 0.
    EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 4);
    return c.pvec;
}

vector surface_at(node* surface, double u, double v)
{
    svec s{};
    EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
    return s.pvec;
}

// The curve at the seven sample fractions of every leaf lies in the leaf's
// box and hull.
void expect_leaves_enclose_curve(node* curve, node* tree)
{
    for (const leaf& l : leaves_of(tree)) {
        // A fatal assertion in a helper leaves the helper alone; the calling test carries on after
        // it.
        ASSERT_NE(l.segment->hull, nullptr);
        // The samples are the interior eighths of the leaf's interval. For a leaf on [0, 1/16]
        // they run from 1/128 to 7/128, and the end points are not among them.
        for (int k = 1; k <= 7; ++k) {
            const double t = l.t0 + (l.t1 - l.t0) * k / 8.0;
            const vector p = curve_at(curve, t);
            EXPECT_TRUE(in_box(p, l.segment->segment_box)) << "t " << t;
            EXPECT_TRUE(CNS_pvec_in_hull(p, l.segment->hull)) << "t " << t;
        }
    }
}

// Reads the mark that generation leaves on difficult geometry: field 0 is the key text and field 1
// an integer. An empty string means there is no such definition or no such attribute on the node,
// and value is then left untouched.
std::string bad_fg_key(node* n, int* value)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    ATTRIBUTE_s* attribute = definition == nullptr ? nullptr : ASS_find_attrib(n, definition);
    if (attribute == nullptr) return "";
    char text[64] = {};
    int count = 0;
    ASS_read_field(&count, attribute, 0, text);
    int values = 0;
    ASS_read_field(&values, attribute, 1, value);
    // At most 63 characters are returned, whatever count was read.
    return std::string(text, text + std::min(count, 63));
}

// Compares the unexpanded format text, and the whole of it, so a partial match does not count.
bool has_report(const report_capture& capture, const std::string& text)
{
    for (const captured_report& r : capture.all())
        if (r.format == text) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

TEST_F(PeGeometry, StraightSineIsOneSegmentWithUnitParameterScale)
{
    int status = -1;
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/sine", {0, 1});
    ASSERT_EQ(status, 0);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(DS_node_type(curve->approx), BASIC_SEGMENT_nt);
    // A line has no finite radius of curvature; the scale expected for it is 1e4, the same as for
    // the flat incline further down.
    EXPECT_NEAR(curve->global_scale, 1e4, 1e-9);
    EXPECT_NEAR(curve->parameter_scale, 1.0, 1e-12);
    EXPECT_NE(curve->props, nullptr);
}

TEST_F(PeGeometry, HelixGivesSixteenEqualLeavesEnclosingTheCurve)
{
    int status = -1;
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/helix", {});
    ASSERT_EQ(status, 0);
    const std::vector<leaf> leaves = leaves_of(curve->approx);
    // Sixteen equal leaves are four rounds of halving, applied evenly because a helix bends the
    // same everywhere.
    ASSERT_EQ(leaves.size(), 16u);
    for (const leaf& l : leaves) EXPECT_NEAR(l.t1 - l.t0, 1.0 / 16, 1e-15);
    // Both scales match a helix of radius 1 that makes two turns while rising by 1. Its radius of
    // curvature is 1 + 1 / (4 pi)^2 = 1.0063326 and its speed is sqrt((4 pi)^2 + 1) = 12.606097.
    EXPECT_NEAR(curve->global_scale, 1.0063326, 1e-6);
    EXPECT_NEAR(curve->parameter_scale, 12.606097, 1e-6);
    expect_leaves_enclose_curve(as_node(curve), curve->approx);
    EXPECT_EQ(bad_fg_key(as_node(curve), &status), "") << "no forced pass";
}

TEST_F(PeGeometry, UnknownEvaluatorGivesOneAndNoCurve)
{
    int status = -1;
    EXPECT_EQ(foreign_curve(&status, "ZEL/nothing", {}), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(foreign_surface(&status, "ZEL/nothing", {}), nullptr);
    EXPECT_EQ(status, 1);
    // A key of length 0 is rejected as an argument, with a code of its own, although the text
    // behind it names a known evaluator.
    EXPECT_EQ(CNS_ext_pe_curve(&status, 0, "ZEL/sine", 1, 0, nullptr, 0, nullptr, nullptr, DS_temporary), nullptr);
    EXPECT_EQ(status, 6) << "invalid maker arguments";
}

TEST_F(PeGeometry, SegmentCurveCopiesTheSubtreeOfItsInterval)
{
    int status = -1;
    PE_CURVE_s* helix = foreign_curve(&status, "ZEL/helix", {});
    ASSERT_EQ(status, 0);
    // [0, 0.5] is exactly the first half of the root's split, so its subtree can be copied: 8 of
    // the 16 leaves. Each was 1/16 wide and becomes 1/8 once the half is stretched to [0, 1].
    PE_CURVE_s* half = CNS_pe_curve_segment(&status, helix, nullptr, 0.0, 0.5, DS_temporary);
    ASSERT_EQ(status, 0);
    ASSERT_NE(half, nullptr);
    const std::vector<leaf> leaves = leaves_of(half->approx);
    ASSERT_EQ(leaves.size(), 8u);
    for (const leaf& l : leaves) EXPECT_NEAR(l.t1 - l.t0, 1.0 / 8, 1e-15) << "splits rescaled to [0, 1]";
    // Half the range is run through in a unit of parameter, so the speed halves from 12.606097.
    // The radius of curvature is a property of the shape and stays equal to the helix's.
    EXPECT_NEAR(half->parameter_scale, 6.303048, 1e-6);
    EXPECT_EQ(half->global_scale, helix->global_scale);
    expect_leaves_enclose_curve(as_node(half), half->approx);

    report_capture capture;
    // [0.25, 0.75] straddles the split at 0.5, so no single subtree covers it. The request ends in
    // 7 with a report instead of an approximation put together from parts.
    EXPECT_EQ(CNS_pe_curve_segment(&status, helix, nullptr, 0.25, 0.75, DS_temporary), nullptr);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(has_report(capture, "Failure to extract segment"));
}

TEST_F(PeGeometry, SplittingSineEndsInTwelveLeaves)
{
    int status = -1;
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/sine", {1, 1});
    ASSERT_EQ(status, 0);
    // Twelve is no power of two, so the tree is uneven: some parts of the sine are split further
    // than others.
    EXPECT_EQ(leaves_of(curve->approx).size(), 12u);
    expect_leaves_enclose_curve(as_node(curve), curve->approx);
    EXPECT_EQ(bad_fg_key(as_node(curve), &status), "");
}

TEST_F(PeGeometry, CurveBeyondTwelvePassesIsForcedAndMarked)
{
    // Geometry owns attributes only inside a part: the curve is regenerated
    // on a body, as receive does.
    int status = -1;
    // Made permanent so that it can be attached to the permanent body below.
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/sine", {1000, 1}, DS_permanent);
    ASSERT_EQ(status, 0);
    node* body = DS_alloc_node(BODY_nt, 0, DS_permanent, nullptr);
    curve->owner = body;
    // The tree from the first generation is freed and its pointer cleared before generating again,
    // so whatever is found afterwards comes from the second run, made while the curve has an
    // owner.
    CNS_free_segment_tree(curve->approx);
    curve->approx = nullptr;
    CNS_regenerate_pe_curve(&status, curve);
    ASSERT_EQ(status, 0);
    double narrowest = 1.0;
    for (const leaf& l : leaves_of(curve->approx)) narrowest = std::min(narrowest, l.t1 - l.t0);
    // 4096 is 2 to the power 12, so the deepest leaf has been halved twelve times.
    EXPECT_EQ(narrowest, 1.0 / 4096) << "twelve splitting passes, then the forced one";
    expect_leaves_enclose_curve(as_node(curve), curve->approx);
    int value = 0;
    EXPECT_EQ(bad_fg_key(as_node(curve), &value), "ZEL/sine");
    EXPECT_EQ(value, 1);
}

// The permanence asked for the curve must reach all that hangs from it, down to the hull of each
// segment. A temporary node below a permanent curve would not live as long as the curve.
TEST_F(PeGeometry, PermanentCurveHasAPermanentTree)
{
    int status = -1;
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/helix", {}, DS_permanent);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(DS_node_permanence(curve), DS_permanent);
    EXPECT_EQ(DS_node_permanence(curve->data), DS_permanent);
    for (const leaf& l : leaves_of(curve->approx)) {
        EXPECT_EQ(DS_node_permanence(l.segment), DS_permanent);
        EXPECT_EQ(DS_node_permanence(l.segment->hull), DS_permanent);
    }
}

// Each row breaks one requirement of an internal kind. Going by the rows, a piece needs two reals
// and a PE curve, a parameter line one real, one integer and a surface, a region four reals and a
// surface, and an offset its distance.
TEST_F(PeGeometry, DamagedInternalDataGivesSevenWithoutAnApproximation)
{
    int status = -1;
    PE_CURVE_s* helix = foreign_curve(&status, "ZEL/helix", {});
    PE_SURF_s* incline = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    struct damaged {
        // Names the row in the failure trace, since all rows go through the same assertions.
        const char* name;
        int geom_type;
        std::vector<double> reals;
        std::vector<int> ints;
        node* base;
        // Chooses the maker and the regeneration routine. It is needed because kind numbers are
        // separate for curves and surfaces: 1 is a parameter line on a curve but a region on a
        // surface.
        bool surface;
    };
    const damaged cases[] = {
        {"piece with one real", 3, {0.0}, {}, as_node(helix), false},
        {"piece on a surface", 3, {0.0, 0.5}, {}, as_node(incline), false},
        {"piece without a base", 3, {0.0, 0.5}, {}, nullptr, false},
        {"parameter line without its direction", 1, {0.5}, {}, as_node(incline), false},
        {"parameter line without its parameter", 1, {}, {0}, as_node(incline), false},
        {"parameter line on a curve", 1, {0.5}, {0}, as_node(helix), false},
        {"projection with five reals", 2, {0, 0, 0, 0, 1}, {}, as_node(helix), false},
        {"region with three reals", 1, {0, 1, 0}, {}, as_node(incline), true},
        {"region on a PE curve", 1, {0, 1, 0, 1}, {}, as_node(helix), true},
        {"offset without its distance", 2, {}, {}, as_node(incline), true},
    };
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.name);
        INT_PE_DATA_s* data = GDS_create_int_pe_data(c.geom_type, static_cast<int>(c.reals.size()), c.reals.data(),
                                                     static_cast<int>(c.ints.size()), c.ints.data(), DS_temporary);
        node* geometry[1] = {c.base};
        // Without a base the count is 0, so the data describes an empty list of geometry and not a
        // list holding a null entry.
        const int n = c.base == nullptr ? 0 : 1;
        // Reset for every row, so a 7 left over from the row before cannot satisfy the check.
        status = -1;
        if (c.surface) {
            PE_SURF_s* s = GDS_create_pe_surf(as_node(data), 'I', nullptr, nullptr, n, geometry, '+', DS_temporary);
            CNS_regenerate_pe_surf(&status, s);
            EXPECT_EQ(s->approx, nullptr);
        } else {
            PE_CURVE_s* k = GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, n, geometry, '+', DS_temporary);
            CNS_regenerate_pe_curve(&status, k);
            EXPECT_EQ(k->approx, nullptr);
        }
        EXPECT_EQ(status, 7);
    }
}

TEST_F(PeGeometry, ForeignDataWithoutRoomForTheHandleGivesSeven)
{
    const double reals[2] = {0, 1};
    for (bool surface : {false, true}) {
        SCOPED_TRACE(surface ? "surface" : "curve");
        const char* key = surface ? "ZEL/incline" : "ZEL/sine";
        // The evaluator handle is kept in the data array of the foreign record. This one is made
        // with zero counts, so it has a valid key and valid reals but no slot for the handle.
        EXT_PE_DATA_s* data =
            GDS_create_ext_pe_data(key, static_cast<int>(std::strlen(key)), 0, 0, nullptr, 2, reals, DS_temporary);
        int status = -1;
        if (surface) {
            PE_SURF_s* s = GDS_create_pe_surf(as_node(data), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary);
            CNS_regenerate_pe_surf(&status, s);
        } else {
            PE_CURVE_s* c = GDS_create_pe_curve(as_node(data), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary);
            CNS_regenerate_pe_curve(&status, c);
        }
        // Result 7 marks the data as damaged. It differs from the 1 given for an unknown key,
        // since the key here is a known one.
        EXPECT_EQ(status, 7);
    }
}

TEST_F(PeGeometry, RegenerationThatFailsLeavesNoApproximation)
{
    int status = -1;
    PE_CURVE_s* curve = foreign_curve(&status, "ZEL/helix", {});
    ASSERT_EQ(status, 0);
    EXT_PE_DATA_s* data = reinterpret_cast<EXT_PE_DATA_s*>(curve->data);
    // Index 4 is the first letter after the slash, so the key becomes "ZEL/Xelix" at the same
    // length.
    data->key->string[4] = 'X';  // no evaluator of that name
    CNS_regenerate_pe_curve(&status, curve);
    EXPECT_EQ(status, 1);
    // The curve had a good approximation before the call. After a failed regeneration the pointer
    // must be null, so that no one goes on using a tree that no longer fits the data.
    EXPECT_EQ(curve->approx, nullptr);
}

TEST_F(PeGeometry, WithdrawnFunctionsReport)
{
    report_capture capture;
    // The first two calls report and return a fixed result; the third one raises, which is why it
    // alone is wrapped.
    EXPECT_EQ(CNS_bspline_from_sp(), 0);
    EXPECT_EQ(CNS_split_pe_sp_curve(), 2);
    EXPECT_EQ(capture.all().size(), 2u);
    for (const captured_report& r : capture.all()) EXPECT_EQ(r.format, "This function is due to be retired.");
    const std::string raised = raised_by([] { CNS_pe_offset_parm_line(); });
    EXPECT_EQ(raised, "class 1 CNS_pe_offset_parm_line");
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

TEST_F(PeGeometry, InclineIsOnePatch)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(DS_node_type(surface->approx), BASIC_PATCH_nt);
    EXPECT_NEAR(surface->min_radii_curvature[0], 1e4, 1e-9);
    EXPECT_NEAR(surface->min_radii_curvature[1], 1e4, 1e-9);
    // The incline is the plane (u, v, u), as its parameter line further down also shows. Its u
    // derivative (1, 0, 1) has length sqrt(2) and its v derivative (0, 1, 0) has length 1.
    EXPECT_NEAR(surface->u_parameter_scale, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(surface->v_parameter_scale, 1.0, 1e-12);
}

TEST_F(PeGeometry, ShallowCorrugationIsOnePatchWithItsCurvature)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/corrugated", {0.1, 1, 1});
    ASSERT_EQ(status, 0);
    ASSERT_EQ(DS_node_type(surface->approx), BASIC_PATCH_nt);
    // The reciprocal of the greatest curvature, 8 pi^2 * 0.1 = 7.896, which gives a radius of
    // about 0.1267.
    const double radius = 1.0 / (8 * pi * pi * 0.1);
    EXPECT_NEAR(reinterpret_cast<BASIC_PATCH_s*>(surface->approx)->scale, radius, 1e-6);
    // The smaller of the two radii is compared, so the test does not depend on which entry belongs
    // to the corrugated direction.
    EXPECT_NEAR(std::min(surface->min_radii_curvature[0], surface->min_radii_curvature[1]), radius, 1e-6);
    EXPECT_NEAR(surface->u_parameter_scale, 1.181010, 1e-6);
}

TEST_F(PeGeometry, DeepCorrugationSplitsAndItsPatchesEncloseTheSurface)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/corrugated", {1, 1, 1});
    ASSERT_EQ(status, 0);
    const std::vector<patch_leaf> patches = patches_of(surface->approx);
    EXPECT_GT(patches.size(), 1u);
    for (const patch_leaf& p : patches) {
        ASSERT_NE(p.patch->hull, nullptr);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                // Skips the four corners, leaving 21 of the 25 grid points of each patch: those on
                // the edges and those inside.
                if ((i == 0 || i == 4) && (j == 0 || j == 4)) continue;
                const double u = p.u0 + (p.u1 - p.u0) * i / 4, v = p.v0 + (p.v1 - p.v0) * j / 4;
                const vector at = surface_at(as_node(surface), u, v);
                EXPECT_TRUE(in_box(at, p.patch->patch_box)) << u << ", " << v;
                EXPECT_TRUE(CNS_pvec_in_hull(at, p.patch->hull)) << u << ", " << v;
            }
    }
}

TEST_F(PeGeometry, RegionCopiesThePatchOfItsBox)
{
    int status = -1;
    PE_SURF_s* base = foreign_surface(&status, "ZEL/corrugated", {1, 1, 1});
    ASSERT_EQ(status, 0);
    ASSERT_EQ(DS_node_type(base->approx), SUPER_PATCH_nt);
    const SUPER_PATCH_s* root = reinterpret_cast<SUPER_PATCH_s*>(base->approx);
    // The root may be split in u or in v. The region is chosen to match, as the lower part [0,
    // split] in that direction and the full range in the other, so it is exactly the box of the
    // first child.
    const bool in_u = root->split_dir == 'U';
    const double split = root->split;
    PE_SURF_s* region = CNS_pe_surf_region(&status, base, nullptr, 0.0, in_u ? split : 1.0, 0.0, in_u ? 1.0 : split,
                                           DS_temporary);
    ASSERT_EQ(status, 0);
    // Equal counts show that the child's subtree was copied whole, not generated anew or cut off
    // at its top patch.
    EXPECT_EQ(patches_of(region->approx).size(), patches_of(root->first).size());
    EXPECT_EQ(region->min_radii_curvature[0], base->min_radii_curvature[0]);

    report_capture capture;
    // No patch of the tree has the box [0.1, 0.7] in u, so there is nothing to copy and the
    // extraction gives 7.
    EXPECT_EQ(CNS_pe_surf_region(&status, base, nullptr, 0.1, 0.7, 0.0, 1.0, DS_temporary), nullptr);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(has_report(capture, "Failure to extract patch"));

    const double reals[1] = {0.0};
    // Kind 3 is a piece for curves but has no meaning for surfaces. An unknown kind gives 1, where
    // damaged data of a known kind gives 7.
    INT_PE_DATA_s* data = GDS_create_int_pe_data(3, 1, reals, 0, nullptr, DS_temporary);
    node* geometry[1] = {as_node(base)};
    PE_SURF_s* unknown = GDS_create_pe_surf(as_node(data), 'I', nullptr, nullptr, 1, geometry, '+', DS_temporary);
    CNS_regenerate_pe_surf(&status, unknown);
    EXPECT_EQ(status, 1) << "an internal kind generation does not know";
    EXPECT_EQ(unknown->approx, nullptr);
}

// ---------------------------------------------------------------------------
// Parameter lines
// ---------------------------------------------------------------------------

TEST_F(PeGeometry, InclineLineIsOneSegmentByTheGeneralMethod)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    // Direction 0 holds u at 0.5 and lets v run, so the line goes from (0.5, 0, 0.5) to (0.5, 1,
    // 0.5).
    node* line = CNS_pe_parameter_line(&status, as_node(surface), 0, 0.5, DS_temporary);
    ASSERT_EQ(status, 0);
    ASSERT_NE(line, nullptr);
    auto* curve = reinterpret_cast<PE_CURVE_s*>(line);
    const std::vector<leaf> leaves = leaves_of(curve->approx);
    ASSERT_EQ(leaves.size(), 1u);
    // Four vertices of three doubles each: the first starts at index 0 and the last at index 9. A
    // Bezier segment passes through these two, so they can be compared with points of the surface.
    const double* v = leaves[0].segment->bezier_vertices;
    EXPECT_NEAR(gap({v[0], v[1], v[2]}, {0.5, 0, 0.5}), 0.0, 1e-12);
    EXPECT_NEAR(gap({v[9], v[10], v[11]}, {0.5, 1, 0.5}), 0.0, 1e-12);
    EXPECT_NEAR(curve->parameter_scale, 1.0, 1e-12) << "from the line's own derivative";
    EXPECT_NEAR(curve->global_scale, 1e4, 1e-9);
}

TEST_F(PeGeometry, LineOfSplitCorrugationLiesInItsSegmentHulls)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/corrugated", {1, 1, 1});
    ASSERT_EQ(status, 0);
    const double v_line = 0.3;
    // Direction 1 holds v at 0.3, so the line runs in u, across the splits of the patch tree.
    node* line = CNS_extracted_curve(as_node(surface), 1, v_line, false, false, DS_temporary);
    ASSERT_NE(line, nullptr) << "the extracted curve of a PE surface answers";
    auto* curve = reinterpret_cast<PE_CURVE_s*>(line);
    const std::vector<leaf> leaves = leaves_of(curve->approx);
    ASSERT_GT(leaves.size(), 1u);
    // A tolerance of 0 demands the identical number: the scale is taken over from the surface, not
    // measured on the line as for the incline.
    EXPECT_NEAR(curve->parameter_scale, surface->u_parameter_scale, 0.0);
    for (const leaf& l : leaves) {
        ASSERT_NE(l.segment->hull, nullptr);
        // Twenty points that include both ends of the leaf, so the places where neighbouring
        // leaves meet are tested from either side.
        for (int k = 0; k < 20; ++k) {
            const double u = l.t0 + (l.t1 - l.t0) * k / 19.0;
            const vector p = surface_at(as_node(surface), u, v_line);
            EXPECT_TRUE(CNS_pvec_in_hull(p, l.segment->hull)) << "u " << u;
            EXPECT_LE(gap(p, curve_at(line, u)), 1e-9) << "the line is the surface's";
        }
    }
}

TEST_F(PeGeometry, ExtractedLineOfASurfaceWithoutPatchTreeIsRefusedWithOneReport)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    surface->approx = nullptr;  // a surface whose patch tree was never made
    for (const int direction : {0, 1}) {
        // A fresh capture for each direction, so the count of one report is not mixed with that of
        // the other run.
        report_capture capture;
        EXPECT_EQ(CNS_extracted_curve(as_node(surface), direction, 0.5, false, false, DS_temporary), nullptr)
            << "direction " << direction;
        // Fatal because the first report is read just below. One report also means that the
        // failure underneath adds none of its own.
        ASSERT_EQ(capture.all().size(), 1u) << "direction " << direction << ": the extraction's own report only";
        const captured_report& r = capture.all()[0];
        EXPECT_EQ(r.format, "build_pe_segment_tree unsuccessful");
        EXPECT_EQ(r.error_class, ERR_mild_internal);
        EXPECT_EQ(r.file, "CNS_EXTRACTED_CURVE");
        EXPECT_EQ(r.routine, "CNS_extracted_curve");
    }
}

TEST_F(PeGeometry, OffsetSurfaceFollowsItsBaseAndFailsCleanlyWithoutIt)
{
    int status = -1;
    PE_SURF_s* incline = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    PE_SURF_s* offset = CNS_pe_offset_surface(&status, as_node(incline), 0.25, DS_temporary);
    ASSERT_EQ(status, 0);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(DS_node_type(offset->approx), BASIC_PATCH_nt) << "the offset of a plane is one patch";
    // Moving a plane along its constant normal leaves its derivatives alone, so the scale is still
    // that of the incline.
    EXPECT_NEAR(offset->u_parameter_scale, std::sqrt(2.0), 1e-9);

    // The base loses its evaluator: the first evaluation of the run raises
    // the exception 183, which ends the run without an approximation.
    reinterpret_cast<EXT_PE_DATA_s*>(incline->data)->data[0] = 0.0;
    // Without freeing and clearing the old tree, the null check after the run could not be told
    // from an approximation that was simply left in place.
    CNS_free_patch_tree(offset->approx);
    offset->approx = nullptr;
    report_capture capture;
    CNS_regenerate_pe_surf(&status, offset);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(offset->approx, nullptr);
    // Other reports may surround the exception, so the loop gathers over all of them and asks for
    // one with both the exception class and this routine name.
    bool raised = false;
    for (const captured_report& r : capture.all())
        raised |= r.error_class == ERR_exception && r.routine == "svec_at_parms";
    EXPECT_TRUE(raised);
}

// ---------------------------------------------------------------------------
// Shape tests, splitting and marking
// ---------------------------------------------------------------------------

TEST_F(PeGeometry, ControlPolygonsThatTurnSharplyAreNotSmooth)
{
    // Four control points in three dimensions and the expected verdict. What counts is the
    // direction of the legs between points, not their lengths.
    struct polygon_case {
        const char* name;
        double points[12];
        bool smooth;
    };
    const polygon_case cases[] = {
        {"straight", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, true},
        {"gentle arc", {0, 0, 0, 1, 0.2, 0, 2, 0.2, 0, 3, 0, 0}, true},
        {"right angle", {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}, false},
        {"first and last legs at 90 degrees", {0, 0, 0, 1, 0, 0, 2, 1, 0, 2, 2, 0}, false},
        {"doubling back", {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0}, true},
    };
    for (const polygon_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so an estimate of at least 0 proves that it was written.
        double estimate = -1.0;
        // The right angle repeats its middle point, so the 90 degree turn has to be found across a
        // leg of length zero. In the row after it the legs turn by 45 degrees twice, and it is the
        // first leg against the last that fails.
        EXPECT_EQ(CNS_bezier_polygon_smooth(&estimate, c.points, 3, true, RES_linear()), c.smooth);
        if (c.smooth) {
            EXPECT_GE(estimate, 0.0) << "the estimate was asked for";
        }
    }
    double straight = -1.0;
    const double line[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    CNS_bezier_polygon_smooth(&straight, line, 3, true, RES_linear());
    EXPECT_NEAR(straight, 0.0, 1e-12) << "a straight polygon has no curvature";
}

TEST_F(PeGeometry, FoldedBorderOfANetGivesItsDirection)
{
    // A flat net of unit spacing; one border bent back on itself.
    const auto net = [](int fold_index, vector moved) {
        // Vertex (i, j) is stored at 4 * j + i, so i runs along a row. Index 2 is therefore the
        // third point of the first row and index 8 the third point of the first column.
        BASIC_PATCH_s* patch = nullptr;
        double v[48];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                double* p = v + 3 * (4 * j + i);
                p[0] = i;
                p[1] = j;
                p[2] = 0;
            }
        // A negative index leaves the net flat and regular. Otherwise the x and y of that one
        // vertex are replaced and its z stays 0.
        if (fold_index >= 0) {
            v[3 * fold_index] = moved.x;
            v[3 * fold_index + 1] = moved.y;
        }
        patch = GDS_create_basic_patch(3, 4, 4, v, DS_temporary);
        return patch;
    };
    int direction = -1;
    EXPECT_TRUE(CNS_patch_polygon_smooth(&direction, net(-1, {}), 3, 4));
    direction = -1;
    // The first row now has x = 0, 1, 0.5, 3, so its second leg points backwards and direction 1
    // is given. The column case has the same sequence in y and gives 0.
    EXPECT_FALSE(CNS_patch_polygon_smooth(&direction, net(2, {0.5, 0, 0}), 3, 4)) << "first row doubles back";
    EXPECT_EQ(direction, 1);
    direction = -1;
    EXPECT_FALSE(CNS_patch_polygon_smooth(&direction, net(8, {0, 0.5, 0}), 3, 4)) << "first column doubles back";
    EXPECT_EQ(direction, 0);
}

TEST_F(PeGeometry, SplittingAPatchOfTheWrongOrderReportsAndStillSplits)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/corrugated", {0.1, 1, 1});
    ASSERT_EQ(status, 0);
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(surface->approx);
    report_capture capture;
    // The orders are passed as 3 and 3 although the patch has order 4. The call reports this and
    // goes on, and the results below are those of a proper split in u at 0.5.
    SUPER_PATCH_s* split = CNS_split_basic_patch_pe(patch, 3, 3, 3, surface, 0, 1, 0, 1, true, 0.5, DS_temporary);
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(has_report(capture, "PE only implemented for order 3 and dim 3 approximation"));
    EXPECT_TRUE(has_report(capture, "PE only implemented for order 4 and dim 3 approximation"))
        << "the split itself is given the same orders and checks them too";
    EXPECT_EQ(split->split_dir, 'U');
    EXPECT_EQ(split->split, 0.5);
    for (node* half : {split->first, split->last}) {
        auto* basic = reinterpret_cast<BASIC_PATCH_s*>(half);
        EXPECT_NE(basic->hull, nullptr);
        // The halves take over the scale of the patch they come from; it is not worked out again
        // for the smaller pieces.
        EXPECT_EQ(basic->scale, patch->scale);
        EXPECT_FALSE(interval_is_null(basic->patch_box.x));
    }
    // The halves meet the surface at their shared corners.
    const double* lower = reinterpret_cast<BASIC_PATCH_s*>(split->first)->bezier_vertices;
    // Index 9 is the fourth vertex, the end of the first row. Since rows run in u and the first
    // half covers u from 0 to 0.5, that corner is the surface point (0.5, 0).
    EXPECT_LE(gap({lower[9], lower[10], lower[11]}, surface_at(as_node(surface), 0.5, 0.0)), 1e-12);
}

TEST_F(PeGeometry, RefusedMarkRenamesTheKeyOfADegenerateSurface)
{
    int status = -1;
    PE_SURF_s* surface = foreign_surface(&status, "ZEL/incline", {});
    ASSERT_EQ(status, 0);
    // Outside a part the attribute is refused.
    CNS_mark_bad_pe_surf(surface, 1);
    const KEY_s* key = reinterpret_cast<EXT_PE_DATA_s*>(surface->data)->key;
    // The string is built with the node's stored length, so it does not rely on a terminator.
    EXPECT_EQ(std::string(key->string, DS_variable_length(key)), "ZEL/incline") << "only 2 renames";
    CNS_mark_bad_pe_surf(surface, 2);
    // Read again after the call because the new name is one character longer, 12 instead of 11, so
    // the earlier key pointer must not be assumed to hold it.
    key = reinterpret_cast<EXT_PE_DATA_s*>(surface->data)->key;
    EXPECT_EQ(std::string(key->string, DS_variable_length(key)), "?ZEL/incline");

    // Inside a part an internal surface carries "Internal".
    PE_SURF_s* offset = CNS_pe_offset_surface(&status, as_node(foreign_surface(&status, "ZEL/franke", {})), 0.1,
                                              DS_permanent);
    ASSERT_EQ(status, 0);
    // Giving the surface a body as owner puts it inside a part, where the attribute is accepted
    // and the value 2 can be read back from it.
    offset->owner = DS_alloc_node(BODY_nt, 0, DS_permanent, nullptr);
    CNS_mark_bad_pe_surf(offset, 2);
    int value = 0;
    EXPECT_EQ(bad_fg_key(as_node(offset), &value), "Internal");
    EXPECT_EQ(value, 2);
}

TEST_F(PeGeometry, ParameterLineOverASurfaceGivingPointsWithoutDerivativesIsRefused)
{
    // A round between two facing planes: its sections are half circles, at
    // which the blend gives its points but no derivatives, so a line over it
    // has no tangent to approximate with.
    node* below = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* above = as_node(GDS_create_plane({0, 0, 2}, {0, 0, -1}, DS_temporary, null_vector));
    // The spine runs at z = 1, at distance 1 from both planes. That equals the radius on either
    // side, so the contacts lie opposite each other and the section is a half circle.
    node* spine = as_node(GDS_create_line({0, 0, 1}, {1, 0, 0}, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge(GDS_blend_side{below, 1.0, 1, 'R'},
                                                  GDS_blend_side{above, 1.0, 1, 'R'}, spine, '_', nullptr, nullptr,
                                                  '+', DS_temporary));
    svec at{};
    vector d[2];
    // Checks the premise first: result 3 is a point without derivatives. If the blend gave
    // derivatives here, the refusals below would have no cause.
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 0, 0.3, 0.5, blend, false, false), 3) << "the point without derivatives";
    struct line_case {
        int direction;
        double parameter;
    };
    // Both lines pass through the point just tested, u = 0.3 and v = 0.5, one holding v and the
    // other holding u.
    for (const line_case c : {line_case{1, 0.5}, line_case{0, 0.3}}) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        report_capture capture;
        int status = -1;
        node* line = CNS_pe_parameter_line(&status, blend, c.direction, c.parameter, DS_temporary);
        // Result 5 stands for an evaluator that failed, as for the offset whose base lost its
        // evaluator, and not for damaged data.
        EXPECT_EQ(status, 5);
        EXPECT_EQ(line, nullptr);
        EXPECT_TRUE(has_report(capture, "Evaluator error: Unable to obtain first derivatives at ends of curve"));
    }
}

TEST_F(PeGeometry, ParameterLineOfAnOffsetBringsAPeriodicParameterIntoRange)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    node* offset = as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary));
    // The limits are taken from the classification of the offset itself, so the test does not
    // assume where its periodic range begins.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    int status = -1;
    node* line = nullptr;
    const std::string raised =
        raised_by([&] { line = CNS_pe_parameter_line(&status, offset, 0, space.u.low - 1.0, DS_temporary); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0)
        << "the parameter line of the offset cylinder failed: " << raised << " unwound";
    ASSERT_EQ(raised, "");
    ASSERT_EQ(space.u_start, 0) << "the offset cylinder's u was not classified periodic";
    ASSERT_EQ(status, 0);
    ASSERT_NE(line, nullptr);
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(reinterpret_cast<PE_CURVE_s*>(line)->data);
    // The line of an offset is stored as internal kind 4, with the parameter it holds as its first
    // real and the start of its own range as the second.
    EXPECT_EQ(data->geom_type, 4);
    EXPECT_NEAR(data->real_array->values[0], space.u.high - 1.0, 1e-12) << "moved up by one period";
    // Where v has no lower limit, the start written is the finite value -1720; otherwise it is the
    // limit itself.
    EXPECT_EQ(data->real_array->values[1], space.v.low == NULL_DOUBLE ? -1720.0 : space.v.low);
}
