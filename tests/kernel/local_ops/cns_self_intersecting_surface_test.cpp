// Where an offset or draft surface folds: the apex circle of a cylinder
// face drafted into a cone, the draft cases that give nothing, surface
// types that are not handled, and the bands where offsets of swept and
// spun surfaces fold.
#include <algorithm>
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/geometry/qcu.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/mod.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

class CnsSelfIntersection : public GeometryEnquiry {
protected:
    static node* n(void* p) { return static_cast<node*>(p); }

    static CNS_self_x_args args_for(FACE_s* face, int kind, double distance, CNS_self_x_record** records)
    {
        CNS_self_x_args a{};
        a.records = records;
        a.face = face;
        a.kind = kind;
        a.distance = distance;
        a.direction = {0, 0, 1};
        a.sign = 1.0;
        return a;
    }
};

TEST_F(CnsSelfIntersection, ACylinderDraftedIntoAConeGivesTheApexCircle)
{
    const cylinder_nodes c = build_cylinder();
    auto* side = reinterpret_cast<FACE_s*>(c.side);
    // A cone through the cylinder's base circle narrowing upwards at 30
    // degrees: its apex lies radius / tan 30 above the base.
    const double s = 0.5, k = std::sqrt(0.75);
    node* cone = n(GDS_create_cone({0, 0, 0}, {0, 0, -1}, cylinder_radius, s, k, '+', DS_temporary, {1, 0, 0}));
    LOP_set_trial_su_on_fa(side, cone);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(side, 1, 0, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 0);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->next, nullptr) << "one record";
    EXPECT_EQ(records->kind, 0);
    EXPECT_EQ(records->after, cone);
    ASSERT_EQ(DS_node_type(records->low_curve), CIRCLE_nt);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(records->low_curve);
    EXPECT_NEAR(circle->centre.z, cylinder_radius * k / s, 1e-15);
    EXPECT_DOUBLE_EQ(circle->radius, cylinder_radius);
    EXPECT_EQ(circle->normal, (vector{0, 0, 1}));

    a.sign = -1.0;
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 0);
    EXPECT_EQ(reinterpret_cast<const CIRCLE_s*>(records->low_curve)->normal, (vector{0, 0, -1}));
    EXPECT_FALSE(CNS_self_x_record_is_empty(records));
}

TEST_F(CnsSelfIntersection, OtherDraftsGiveNothing)
{
    const cylinder_nodes c = build_cylinder();
    CNS_self_x_record* records = reinterpret_cast<CNS_self_x_record*>(1);
    CNS_self_x_args a = args_for(reinterpret_cast<FACE_s*>(c.side), 1, 0, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2) << "no trial cone";
    EXPECT_EQ(records, nullptr) << "the list is emptied on entry";
    a.face = reinterpret_cast<FACE_s*>(c.top);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2) << "a plane";
}

TEST_F(CnsSelfIntersection, ATorusOffsetIsNotHandled)
{
    const sphere_nodes torus = build_torus();
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(reinterpret_cast<FACE_s*>(torus.face), 0, -2 * torus_minor_radius, &records);
    EXPECT_EQ(CNS_self_intersecting_surface(&a), 2);
    EXPECT_EQ(records, nullptr);
}

// The face of the body whose surface is of the type.
FACE_s* face_on(node* body, int type)
{
    for (REGION_s* r = reinterpret_cast<BODY_s*>(body)->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (FACE_s* f = sh->face; f != nullptr; f = f->next)
                if (f->surface != nullptr && DS_node_type(f->surface) == type) return f;
    return nullptr;
}

// The radius of curvature of the prism's elliptic section at the point.
double section_radius_at(vector p)
{
    const double a = ellipse_x_radius, b = ellipse_y_radius;
    const double t = std::atan2(p.y / b, p.x / a);
    const double s = std::sin(t), c = std::cos(t);
    return std::pow(a * a * s * s + b * b * c * c, 1.5) / (a * b);
}

// The elliptic prism's side (radii of curvature from b^2/a = 0.005 at the
// ends of the major axis to a^2/b = 0.04 at the ends of the minor one)
// offset inwards by 0.01 folds in bands about the major axis' ends, each
// bounded by lines along the sweep where the section's radius is 0.01,
// with valid offset regions on either side. The section is a closed (not
// periodic) curve starting at (a, 0): the band across its seam is not
// looked for, so the band reported is the one about (-a, 0).
TEST_F(CnsSelfIntersection, AnInwardOffsetOfAnEllipticPrismFoldsAboutTheEndOfTheMajorAxis)
{
    node* prism = build_elliptic_prism();
    FACE_s* side = face_on(prism, SWEPT_SURF_nt);
    ASSERT_NE(side, nullptr);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(side, 0, -0.01, &records);
    int result = -1;
    ASSERT_FALSE(not_available([&] { result = CNS_self_intersecting_surface(&a); }));
    ASSERT_EQ(result, 0);
    int bands = 0;
    for (CNS_self_x_record* r = records; r != nullptr; r = r->next) {
        ++bands;
        SCOPED_TRACE(testing::Message() << "band " << bands);
        EXPECT_EQ(r->kind, 1);
        for (node* region : {r->before, r->after}) {
            ASSERT_NE(region, nullptr) << "a valid region on either side";
            EXPECT_EQ(DS_node_type(region), OFFSET_SURF_nt);
        }
        for (node* curve : {r->low_curve, r->high_curve}) {
            ASSERT_NE(curve, nullptr);
            cvec at{};
            QCU_any_cvec(&at, curve);
            EXPECT_NEAR(section_radius_at(at.pvec), 0.01, 1e-6) << "the band ends where the offset degenerates";
            EXPECT_LT(at.pvec.x, 0.0);
        }
        // The two lines bound the band from opposite sides, so they run
        // opposite ways along the sweep.
        cvec low_at{}, high_at{};
        QCU_any_cvec(&low_at, r->low_curve);
        QCU_any_cvec(&high_at, r->high_curve);
        vector low_tangent{}, high_tangent{};
        ASSERT_EQ(QCU_tangent(&low_tangent, &low_at), 0);
        ASSERT_EQ(QCU_tangent(&high_tangent, &high_at), 0);
        EXPECT_LT(dot(low_tangent, high_tangent), 0.0);
    }
    EXPECT_EQ(bands, 1);
}

// The surfaces on the body's two geometry chains.
int chained_surfaces(node* body)
{
    const auto* b = reinterpret_cast<const BODY_s*>(body);
    int count = 0;
    for (node* first : {b->surface, b->boundary_surface})
        for (node* s = first; s != nullptr && count < 100000; s = reinterpret_cast<PLANE_s*>(s)->next) ++count;
    return count;
}

// The same fold with the check of the last offset region finding a fault
// that is not a fold: the build fails and reports no band, though the band
// itself and its boundary lines were made.
TEST_F(CnsSelfIntersection, AFaultyLastOffsetRegionFailsTheWholeBuild)
{
    node* plain = build_elliptic_prism();
    const int plain_before = chained_surfaces(plain);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(face_on(plain, SWEPT_SURF_nt), 0, -0.01, &records);
    int result = -1;
    ASSERT_FALSE(not_available([&] { result = CNS_self_intersecting_surface(&a); }));
    ASSERT_EQ(result, 0);
    const int made = chained_surfaces(plain) - plain_before;
    ASSERT_GE(made, 4) << "a region on either side of the band, each with its offset";

    node* prism = build_elliptic_prism();
    const int before = chained_surfaces(prism);
    a = args_for(face_on(prism, SWEPT_SURF_nt), 0, -0.01, &records);
    constexpr int other_fault = 7;
    forced_failure fault([&] { return GCH_check_depth() > 0 && chained_surfaces(prism) >= before + made; }, "GCH",
                         "forced_failure", other_fault);
    result = CNS_self_intersecting_surface(&a);
    ASSERT_TRUE(forced_failure::raised());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(records, nullptr) << "the list is emptied";
}

// Offsets that fold nowhere: outwards from a convex section, or inwards by
// less than every radius of curvature.
TEST_F(CnsSelfIntersection, AnOffsetWithinEveryRadiusFindsNoBand)
{
    struct no_fold_case {
        const char* name;
        node* (*build)();
        int surface_type;
        double distance;
    };
    const no_fold_case cases[] = {
        {"elliptic prism outwards", &build_elliptic_prism, SWEPT_SURF_nt, 0.01},
        {"elliptic prism inwards within b^2/a", &build_elliptic_prism, SWEPT_SURF_nt, -0.004},
        {"spun sphere inwards within its radius", &build_spun_sphere, SPUN_SURF_nt, -0.005},
    };
    for (const no_fold_case& c : cases) {
        SCOPED_TRACE(c.name);
        FACE_s* face = face_on(c.build(), c.surface_type);
        ASSERT_NE(face, nullptr);
        CNS_self_x_record* records = reinterpret_cast<CNS_self_x_record*>(1);
        CNS_self_x_args a = args_for(face, 0, c.distance, &records);
        int result = -1;
        ASSERT_FALSE(not_available([&] { result = CNS_self_intersecting_surface(&a); }));
        EXPECT_EQ(result, 2);
        EXPECT_EQ(records, nullptr);
    }
}

}  // namespace

namespace {

// A trough along x: a B-surface straight in u (along x) and a parabola in
// v (across y, z = h (2v - 1)^2 with W = 0.02, h = 0.005), its normal up
// into the trough. The section's radius of curvature runs from W^2/(8h) =
// 0.01 at the bottom to 0.0283 at the rims, so an offset of 0.015 along
// the normal folds in one band across the bottom, ending where the radius
// is 0.015 (v = (1 -+ 0.557)/2), with valid regions up to either rim.
TEST_F(CnsSelfIntersection, AnOffsetOfATroughIntoItsBendFoldsInOneBandAlongTheBottom)
{
    const sphere_nodes host = build_sphere();
    auto* face = reinterpret_cast<FACE_s*>(host.face);
    const double w = 0.02, h = 0.005;
    const double vertices[] = {0, 0, h, 0, w / 2, -h, 0, w, h, 0.02, 0, h, 0.02, w / 2, -h, 0.02, w, h};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {2, 2}, vm[] = {3, 3};
    node* trough = n(GDS_create_b_surface_of_data(1, 2, 2, 3, vertices, 2, 2, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_permanent));
    ASSERT_EQ(MOD_unattach_geometry(n(face), false), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(n(face), trough, 0), MOD_done);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(face, 0, 0.015, &records);
    int result = -1;
    ASSERT_FALSE(not_available([&] { result = CNS_self_intersecting_surface(&a); }));
    ASSERT_EQ(result, 0);
    ASSERT_NE(records, nullptr);
    const CNS_self_x_record* band = records;
    EXPECT_EQ(band->next, nullptr) << "one band";
    EXPECT_EQ(band->kind, 1);
    for (node* region : {band->before, band->after}) {
        ASSERT_NE(region, nullptr) << "a valid region up to each rim";
        EXPECT_EQ(DS_node_type(region), OFFSET_SURF_nt);
    }
    const double root = 0.5 * 0.557 * w;  // distance of each end of the band from the bottom
    for (node* curve : {band->low_curve, band->high_curve}) {
        ASSERT_NE(curve, nullptr);
        cvec at{};
        QCU_any_cvec(&at, curve);
        EXPECT_NEAR(std::fabs(at.pvec.y - w / 2), root, 2e-4) << "the band ends where the offset degenerates";
    }
}

}  // namespace

namespace {

// The y extent of an offset region, from the surface it offsets, sampled
// over its natural box.
interval bowl_region_y_extent(node* region)
{
    node* base = reinterpret_cast<OFFSET_SURF_s*>(region)->surface;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, base);
    interval out{1e300, -1e300};
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const double u = space.u.low + (space.u.high - space.u.low) * i / 8.0;
            const double v = space.v.low + (space.v.high - space.v.low) * j / 8.0;
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, base, false, false) > 2) continue;
            out.low = std::min(out.low, at.pvec.y);
            out.high = std::max(out.high, at.pvec.y);
        }
    return out;
}

// A bowl: a biquadratic B-surface z = h (2u - 1)^2 + h (2v - 1)^2 over a
// W by W square (x along u, y along v), its normal up into the bowl, its
// radius of curvature W^2/(8h) = 0.01 at the bottom. An offset of 0.012
// folds round the bottom in both directions: the first record's regions lie
// before and after the band across y; the record that follows it keeps its
// regions (before and after its band across x) within those same y ranges.
TEST_F(CnsSelfIntersection, AnOffsetOfABowlCutsTheSecondRecordsRegionsToTheFirstRecordsRanges)
{
    const sphere_nodes host = build_sphere();
    auto* face = reinterpret_cast<FACE_s*>(host.face);
    const double w = 0.02, h = 0.005;
    const double c[] = {h, -h, h};
    double vertices[27];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double* p = vertices + 3 * (3 * i + j);
            p[0] = w * i / 2.0;
            p[1] = w * j / 2.0;
            p[2] = c[i] + c[j];
        }
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {3, 3}, vm[] = {3, 3};
    node* bowl = n(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices, 2, 2, uk, vk, um, vm, false, false, false,
                                               false, false, 3, '+', DS_permanent));
    ASSERT_NE(bowl, nullptr);
    ASSERT_EQ(MOD_unattach_geometry(n(face), false), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(n(face), bowl, 0), MOD_done);
    CNS_self_x_record* records = nullptr;
    CNS_self_x_args a = args_for(face, 0, 0.012, &records);
    int result = -1;
    ASSERT_FALSE(not_available([&] { result = CNS_self_intersecting_surface(&a); }));
    ASSERT_EQ(result, 0);
    ASSERT_NE(records, nullptr);
    const CNS_self_x_record* first = records;
    const CNS_self_x_record* second = first->next;
    ASSERT_NE(second, nullptr) << "a record for each direction";
    EXPECT_EQ(first->kind, 1);
    EXPECT_EQ(second->kind, 2);
    EXPECT_EQ(second->next, nullptr);
    ASSERT_NE(first->low_curve, nullptr);
    ASSERT_NE(first->high_curve, nullptr);
    cvec low_at{}, high_at{};
    QCU_any_cvec(&low_at, first->low_curve);
    QCU_any_cvec(&high_at, first->high_curve);
    const double band_low = std::min(low_at.pvec.y, high_at.pvec.y);
    const double band_high = std::max(low_at.pvec.y, high_at.pvec.y);
    EXPECT_LT(band_low, w / 2);
    EXPECT_GT(band_high, w / 2);
    int regions = 0;
    for (node* region : {second->before, second->after}) {
        if (region == nullptr) continue;
        ++regions;
        ASSERT_EQ(DS_node_type(region), OFFSET_SURF_nt);
        const interval y = bowl_region_y_extent(region);
        const bool below_band = y.high <= band_low + 1e-6;
        const bool above_band = y.low >= band_high - 1e-6;
        EXPECT_TRUE(below_band || above_band)
            << "region across y from " << y.low << " to " << y.high << ", the band from " << band_low << " to "
            << band_high;
    }
    EXPECT_GT(regions, 0);
}

}  // namespace
