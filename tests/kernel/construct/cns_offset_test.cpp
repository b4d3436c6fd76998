// Offset surfaces: analytic offsets and the limits of curvature that
// refuse them, offsets of offset surfaces folded into their base, spline
// surfaces wrapped in an offset surface, blended edges rebuilt over offset
// sides (including sides that collapse to their spine or pass through it),
// and the refusals of kinds without offsets, of blend boundaries and of
// blends nested without end.
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class OffsetSurfaces : public GeometryEnquiry {
protected:
    static node* N(void* geometry) { return reinterpret_cast<node*>(geometry); }

    // The status values met in these tests are 0 for a surface made, 1 for a refusal, 2 for an
    // offset past the centre or axis, 4 for a collapse to a point and 5 for a collapse to an axis
    // or spine circle.
    struct outcome {
        int status = -1;
        node* surface = nullptr;
    };
    // Starts the result as a non-null pointer that is not a real node. A null surface in the
    // outcome therefore shows that the call cleared it, and the pointer must not be followed
    // unless the status is 0.
    static outcome offset(node* surface, double distance, int node_class = DS_temporary, int check = 0,
                          int copy = 0)
    {
        outcome o;
        o.surface = reinterpret_cast<node*>(0x1);  // must be overwritten
        o.status = CNS_offset_surface(&o.surface, surface, distance, node_class, check, copy);
        return o;
    }

    // The centre and both axes differ from the usual defaults, so a result that lost its frame
    // would not match by accident.
    static node* sphere(double radius, char sense)
    {
        return N(GDS_create_sphere({1, 2, 3}, radius, sense, DS_temporary, {0, 1, 0}, {0, 0, 1}));
    }
    static node* cylinder(double radius, char sense)
    {
        return N(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, radius, sense, DS_temporary, {1, 0, 0}));
    }
    static node* plane(vector pvec, vector normal)
    {
        return N(GDS_create_plane(pvec, normal, DS_temporary, null_vector));
    }
    static node* line() { return N(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary)); }

    // A blended edge of the given sense and ranges between two sides along
    // a line on the z axis.
    static BLENDED_EDGE_s* blend(node* first, node* second, double first_range, double second_range, char sense)
    {
        // Each side is given as its surface, range, thumb weight and blend type. The '_' with two
        // null pointers means that the blend has no limits.
        return GDS_create_blended_edge({first, first_range, 1.0, 'R'}, {second, second_range, 1.0, 'R'}, line(), '_',
                                       nullptr, nullptr, sense, DS_temporary);
    }
};

// The signed distance is added to the radius for sense '+' and subtracted for sense '-'. With
// radius 2, a distance of 5 gives 2 + 5 = 7, and on a hollow sphere -3 gives 2 + 3 = 5. A sum of
// zero is a collapse and a negative sum is refused.
TEST_F(OffsetSurfaces, SpheresGrowShrinkOrCollapse)
{
    struct {
        const char* name;
        char sense;
        double distance;
        int status;
        double radius;  // of the new sphere when made
    } cases[] = {
        {"outwards along the normal", '+', 5, 0, 7},
        {"inwards short of the centre", '+', -1.5, 0, 0.5},
        {"inwards to the centre collapses to a point", '+', -2, 4, 0},
        {"inwards past the centre would turn inside out", '+', -2.5, 2, 0},
        {"a hollow sphere offset along its normal shrinks", '-', 1, 0, 1},
        {"a hollow sphere offset to its centre collapses", '-', 2, 4, 0},
        {"a hollow sphere offset against its normal grows", '-', -3, 0, 5},
    };
    for (const auto& c : cases) {
        node* s = sphere(2, c.sense);
        const outcome o = offset(s, c.distance);
        EXPECT_EQ(o.status, c.status) << c.name;
        // Without a surface there is nothing more to compare, but the output must have been set to
        // null.
        if (c.status != 0) {
            EXPECT_EQ(o.surface, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(o.surface, nullptr) << c.name;
        ASSERT_EQ(DS_node_type(o.surface), SPHERE_nt) << c.name;
        const auto* made = reinterpret_cast<const SPHERE_s*>(o.surface);
        // The radius is computed, so it is compared within a few units of rounding; the centre,
        // sense and axes are carried over and must match exactly.
        EXPECT_DOUBLE_EQ(made->radius, c.radius) << c.name;
        EXPECT_EQ(made->centre, (vector{1, 2, 3})) << c.name;
        EXPECT_EQ(made->sense, c.sense) << c.name;
        EXPECT_EQ(made->axis, (vector{0, 1, 0})) << c.name;
        EXPECT_EQ(made->x_axis, (vector{0, 0, 1})) << c.name;
    }
}

TEST_F(OffsetSurfaces, CylindersAndToriKeepTheirFramesOrCollapseToTheirSpine)
{
    const outcome inwards = offset(cylinder(1, '-'), 1);
    EXPECT_EQ(inwards.status, 5) << "a hollow cylinder offset along its normal by its radius meets its axis";
    EXPECT_EQ(inwards.surface, nullptr);
    // 1 - 1.5 = -0.5 is past the axis, which has a status of its own, distinct from landing
    // exactly on it.
    EXPECT_EQ(offset(cylinder(1, '+'), -1.5).status, 2);

    // Against the normal of a hollow cylinder the radius grows: 1 + 4 = 5.
    const outcome grown = offset(cylinder(1, '-'), -4);
    ASSERT_EQ(grown.status, 0);
    const auto* c = reinterpret_cast<const CYLINDER_s*>(grown.surface);
    EXPECT_DOUBLE_EQ(c->radius, 5);
    EXPECT_EQ(c->sense, '-');
    EXPECT_EQ(c->x_axis, (vector{1, 0, 0}));

    // A tube grown past its major radius is still made; shrunk to nothing it
    // collapses onto its spine circle.
    node* torus = N(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3, 1, '+', DS_temporary, {0, 1, 0}));
    // The minor radius becomes 1 + 4 = 5, larger than the major radius 3, and the torus then
    // intersects itself; the offset accepts this.
    const outcome fat = offset(torus, 4);
    ASSERT_EQ(fat.status, 0);
    EXPECT_DOUBLE_EQ(reinterpret_cast<const TORUS_s*>(fat.surface)->minor_radius, 5);
    EXPECT_EQ(reinterpret_cast<const TORUS_s*>(fat.surface)->x_axis, (vector{0, 1, 0}));
    // The tube radius reaches 1 - 1 = 0 here and would be -0.5 in the next call.
    EXPECT_EQ(offset(torus, -1).status, 5);
    EXPECT_EQ(offset(torus, -1.5).status, 2);
}

TEST_F(OffsetSurfaces, ConesMoveAlongTheirAxis)
{
    // A half angle of 30 degrees, with the reference radius 1 measured at pvec.
    const double sin_half = 0.5;
    const double cos_half = std::sqrt(0.75);
    node* cone = N(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1, sin_half, cos_half, '+', DS_temporary, {1, 0, 0}));
    // While the reference radius stays positive, it changes by m cos and pvec moves by -m sin
    // along the axis: the radius becomes 1 - 0.5 x 0.866 = 0.567 and z becomes 0.25.
    const outcome near = offset(cone, -0.5);
    ASSERT_EQ(near.status, 0);
    const auto* a = reinterpret_cast<const CONE_s*>(near.surface);
    EXPECT_DOUBLE_EQ(a->radius, 1 - 0.5 * cos_half);
    EXPECT_DOUBLE_EQ(a->pvec.z, 0.5 * sin_half);
    EXPECT_EQ(a->x_axis, (vector{1, 0, 0}));

    // The same rule would give a radius of 1 - 1.73, which is negative. The cone is slid along its
    // axis instead, by 2 / 0.5 = 4, which describes the same offset with a positive radius.
    const outcome past = offset(cone, -2);  // |cos x m| = 1.73 passes the reference radius 1
    ASSERT_EQ(past.status, 0);
    const auto* b = reinterpret_cast<const CONE_s*>(past.surface);
    EXPECT_EQ(b->radius, 1) << "the reference radius stays";
    EXPECT_DOUBLE_EQ(b->pvec.z, 2 / sin_half) << "pvec moves by -m / sin_half_angle";
    EXPECT_EQ(b->sin_half_angle, sin_half);
    EXPECT_EQ(b->sense, '+');
}

TEST_F(OffsetSurfaces, AReversedPlaneMovesAgainstItsStoredNormal)
{
    auto* p = GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, {0, 1, 0});
    // Sense '-' turns the effective normal to -z, so an offset of 1 takes the plane from z = 1 to
    // z = 0, while the stored normal and sense stay as they are.
    p->sense = '-';
    const outcome o = offset(N(p), 1);
    ASSERT_EQ(o.status, 0);
    const auto* made = reinterpret_cast<const PLANE_s*>(o.surface);
    EXPECT_EQ(made->pvec, (vector{0, 0, 0}));
    EXPECT_EQ(made->normal, (vector{0, 0, 1}));
    EXPECT_EQ(made->sense, '-');
    EXPECT_EQ(made->x_axis, (vector{0, 1, 0}));
}

TEST_F(OffsetSurfaces, NegligibleOffsetsGiveTheSurfaceOrACopy)
{
    node* s = sphere(2, '+');
    // The limit itself counts as negligible, in both directions.
    for (const double tiny : {0.0, RES_default_linear, -RES_default_linear}) {
        const outcome same = offset(s, tiny);
        EXPECT_EQ(same.status, 0);
        // Without the copy flag the result is the input node itself, so a caller must not assume
        // that status 0 means a new node.
        EXPECT_EQ(same.surface, s) << tiny;
        const outcome copied = offset(s, tiny, DS_temporary, 0, 1);
        EXPECT_EQ(copied.status, 0);
        ASSERT_NE(copied.surface, nullptr);
        EXPECT_NE(copied.surface, s) << tiny;
        // The radius is exactly 2: the tiny distance is dropped, not applied to the copy.
        EXPECT_EQ(reinterpret_cast<const SPHERE_s*>(copied.surface)->radius, 2) << tiny;
    }
}

TEST_F(OffsetSurfaces, NodesMadeTakeTheCallersClass)
{
    const outcome permanent = offset(sphere(2, '+'), 1, DS_permanent);
    ASSERT_EQ(permanent.status, 0);
    EXPECT_EQ(DS_node_permanence(permanent.surface), DS_permanent);
    const outcome temporary = offset(sphere(2, '+'), 1, 7);
    ASSERT_EQ(temporary.status, 0);
    EXPECT_EQ(DS_node_permanence(temporary.surface), DS_temporary) << "any class but 2 makes temporary nodes";
}

TEST_F(OffsetSurfaces, AnOffsetOfAnOffsetSurfaceIsOneOffsetOfItsBase)
{
    // The inner offset makes the sphere's radius 5 - 3 = 2. Distances are summed first and the sum
    // is then applied to the base, so the steps below are -3 + 3 = 0, -3 + 1 = -2 and -3 - 2 = -5.
    node* base = sphere(5, '+');
    node* inner = N(GDS_create_offset_surf(base, -3, '+', DS_temporary));
    const outcome cancelled = offset(inner, 3);
    ASSERT_EQ(cancelled.status, 0);
    ASSERT_NE(cancelled.surface, nullptr);
    // The copy flag is 0 here, yet the result is a new node: returning the base would hand the
    // caller a node that the inner offset still uses.
    EXPECT_NE(cancelled.surface, base) << "a copy of the base";
    ASSERT_EQ(DS_node_type(cancelled.surface), SPHERE_nt);
    EXPECT_EQ(reinterpret_cast<const SPHERE_s*>(cancelled.surface)->radius, 5);

    const outcome folded = offset(inner, 1);
    ASSERT_EQ(folded.status, 0);
    ASSERT_EQ(DS_node_type(folded.surface), SPHERE_nt);
    EXPECT_DOUBLE_EQ(reinterpret_cast<const SPHERE_s*>(folded.surface)->radius, 3);
    // 5 - 5 = 0, so the collapse is judged on the summed distance and not on the step of -2 alone.
    EXPECT_EQ(offset(inner, -2).status, 4) << "the sum reaches the centre";
}

TEST_F(OffsetSurfaces, KindsWithoutOffsetsAreRefusedNotReportedAsDone)
{
    node* pipe = N(GDS_create_pipe(line(), 0.5, '+', DS_temporary));
    const outcome o = offset(pipe, 0.25);
    EXPECT_EQ(o.status, 1) << "a null result must not come with status 0";
    EXPECT_EQ(o.surface, nullptr);
}

TEST_F(OffsetSurfaces, ABlendBoundaryIsReportedAndRefused)
{
    node* b = N(blend(plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 0}, {1, 0, 0}), 1, 1, '+'));
    node* bound = N(GDS_create_blend_bound(b, 0, '+', DS_temporary));
    // The capture must exist before the offset is asked for, because it collects the reports made
    // during its lifetime.
    const report_capture capture;
    const outcome o = offset(bound, 0.5);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.surface, nullptr);
    // Asserted before the first report is read, and it also rules out a second report of the same
    // call.
    ASSERT_EQ(capture.all().size(), 1u);
    const captured_report& r = capture.all()[0];
    EXPECT_EQ(r.error_class, ERR_mild_interface);
    EXPECT_EQ(r.module, "CNS");
    EXPECT_EQ(r.file, "CNS_OFFSET_SURFACE");
    EXPECT_EQ(r.routine, "CNS_offset_surface");
    // This is the unfilled format string, so the placeholder is still in it.
    EXPECT_EQ(r.format, "Are you sure you want to offset a blend boundary?\nReceived surface is: $=node ");
}

TEST_F(OffsetSurfaces, ABlendedEdgeIsRebuiltOverItsOffsetSides)
{
    // For sense '-' the range changes by minus the distance, 1 - 0.25 = 0.75, while each side
    // plane moves 0.25 along its own normal.
    BLENDED_EDGE_s* old = blend(plane({0, 0, 0}, {0, 1, 0}), plane({0, 0, 0}, {1, 0, 0}), 1, 1, '-');
    const outcome o = offset(N(old), 0.25);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(DS_node_type(o.surface), BLENDED_EDGE_nt);
    const auto* made = reinterpret_cast<const BLENDED_EDGE_s*>(o.surface);
    // Old and new blends point at one spine node, so deleting or changing it through either blend
    // affects both.
    EXPECT_EQ(made->spine, old->spine) << "the spine is shared";
    EXPECT_EQ(made->sense, '-');
    EXPECT_EQ(made->blend_type, 'R');
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(made->range[i], 0.75) << i;
        EXPECT_EQ(made->thumb_weight[i], 1.0) << i;
        ASSERT_EQ(DS_node_type(made->surface[i]), PLANE_nt) << i;
        EXPECT_NE(made->surface[i], old->surface[i]) << "new sides";
    }
    EXPECT_EQ(reinterpret_cast<const PLANE_s*>(made->surface[0])->pvec, (vector{0, 0.25, 0}));
    EXPECT_EQ(made->start, nullptr) << "no limits on the old blend, none on the new";

    const hvec start{{0, 0, 1}, {0, 0}, {0, 0}, null_vector, 0};
    const hvec end{{0, 0, 2}, {1, 1}, {0, 0}, null_vector, 1};
    BLENDED_EDGE_s* limited =
        GDS_create_blended_edge({plane({0, 0, 0}, {0, 1, 0}), 1, 1, 'R'}, {plane({0, 0, 0}, {1, 0, 0}), 1, 1, 'R'},
                                line(), 'L', &start, &end, '+', DS_temporary);
    // With sense '+' the distance is added to the range: 1 + (-0.25) = 0.75, the same value as
    // above from the opposite distance.
    const outcome with_limits = offset(N(limited), -0.25);
    ASSERT_EQ(with_limits.status, 0);
    const auto* kept = reinterpret_cast<const BLENDED_EDGE_s*>(with_limits.surface);
    ASSERT_NE(kept->start, nullptr);
    ASSERT_NE(kept->end, nullptr);
    EXPECT_EQ(kept->start->type, 'L');
    EXPECT_NE(kept->start, limited->start) << "limits of its own";
    // The limit nodes are new but their points are unchanged, as the spine they lie along has not
    // moved.
    EXPECT_EQ(GDS_hvecs(kept->start->hvec)[0].pvec, start.pvec);
    EXPECT_EQ(GDS_hvecs(kept->end->hvec)[0].pvec, end.pvec);
    EXPECT_EQ(kept->sense, '+');
    EXPECT_DOUBLE_EQ(kept->range[0], 0.75) << "x is negated for a blend of sense +";
}

// The cylinder's radius becomes 1 - 1 = 0. Offset directly it would be refused with status 5, but
// as the side of a blend it is replaced by a blend of range 0 whose spine is the axis. The outer
// range grows to 2 + 1 = 3.
TEST_F(OffsetSurfaces, ABlendSideThatCollapsesBecomesAZeroRangeBlendAlongItsAxis)
{
    BLENDED_EDGE_s* old = blend(cylinder(1, '+'), plane({0, 0, 0}, {1, 0, 0}), 2, 2, '-');
    const outcome o = offset(N(old), -1);
    ASSERT_EQ(o.status, 0);
    const auto* made = reinterpret_cast<const BLENDED_EDGE_s*>(o.surface);
    EXPECT_EQ(made->blend_type, 'E') << "a side standing for a curve";
    EXPECT_DOUBLE_EQ(made->range[0], 3);
    ASSERT_EQ(DS_node_type(made->surface[0]), BLENDED_EDGE_nt);
    const auto* zero = reinterpret_cast<const BLENDED_EDGE_s*>(made->surface[0]);
    EXPECT_EQ(zero->range[0], 0.0);
    EXPECT_EQ(zero->range[1], 0.0);
    ASSERT_EQ(DS_node_type(zero->spine), LINE_nt);
    EXPECT_EQ(reinterpret_cast<const LINE_s*>(zero->spine)->direction, (vector{0, 0, 1}));
    // The two planes of the zero-range blend have normals along x and y, at right angles to each
    // other and to the axis, so both are parallel to the spine.
    ASSERT_EQ(DS_node_type(zero->surface[0]), PLANE_nt);
    EXPECT_EQ(reinterpret_cast<const PLANE_s*>(zero->surface[0])->normal, (vector{1, 0, 0}));
    EXPECT_EQ(reinterpret_cast<const PLANE_s*>(zero->surface[1])->normal, (vector{0, 1, 0}));
}

// 1 - 1.5 = -0.5 lies beyond the axis, which a direct offset answers with status 2. Inside a blend
// the side continues on the far side as a cylinder of radius 0.5, and the range becomes 2 + 1.5 =
// 3.5.
TEST_F(OffsetSurfaces, ABlendSidePassingThroughItsAxisIsOffsetToTheFarSide)
{
    BLENDED_EDGE_s* old = blend(cylinder(1, '+'), plane({0, 0, 0}, {1, 0, 0}), 2, 2, '-');
    const outcome o = offset(N(old), -1.5);
    ASSERT_EQ(o.status, 0);
    const auto* made = reinterpret_cast<const BLENDED_EDGE_s*>(o.surface);
    EXPECT_DOUBLE_EQ(made->range[0], 3.5);
    ASSERT_EQ(DS_node_type(made->surface[0]), CYLINDER_nt);
    const auto* far = reinterpret_cast<const CYLINDER_s*>(made->surface[0]);
    EXPECT_DOUBLE_EQ(far->radius, 0.5) << "-2 x 1 + 1.5 from the far side";
    EXPECT_EQ(far->sense, '-') << "turned round";
    // A point that passes through the axis ends up half a turn away. Turning x_axis round as well
    // lets it keep its angular parameter.
    EXPECT_EQ(far->x_axis, (vector{-1, 0, 0}));
}

TEST_F(OffsetSurfaces, BlendsNestedWithoutEndAreRefused)
{
    BLENDED_EDGE_s* self = blend(nullptr, plane({0, 0, 0}, {1, 0, 0}), 1, 1, '+');
    // The blend must exist before it can be named as its own side, so it is made with a null side
    // and closed into a loop here.
    self->surface[0] = N(self);
    const outcome o = offset(N(self), 0.25);
    EXPECT_EQ(o.status, 1) << "a blend whose side is itself ends";
    EXPECT_EQ(o.surface, nullptr);

    // An offset surface over itself folds without end as well.
    auto* looped = GDS_create_offset_surf(nullptr, 1, '+', DS_temporary);
    looped->surface = N(looped);
    const outcome folded = offset(N(looped), 0.5);
    // The fold walks from offset surface to base, and this base leads back to the same node, so
    // the walk needs a bound of its own to end.
    EXPECT_EQ(folded.status, 1);
    EXPECT_EQ(folded.surface, nullptr);

    // A chain of blends within the nesting limit is offset.
    node* side = plane({0, 0, 0}, {0, 1, 0});
    // Each pass wraps the previous blend as the first side of a new one, giving four levels.
    // Lowering the nesting limit below that depth would make this case fail.
    for (int i = 0; i < 4; ++i) side = N(blend(side, plane({0, 0, 0}, {1, 0, 0}), 1, 1, '-'));
    const outcome chain = offset(side, 0.25);
    EXPECT_EQ(chain.status, 0);
}

TEST_F(OffsetSurfaces, SplineSurfacesAreWrappedInAnOffsetSurface)
{
    // A flat unit square: degree 1 with 2 x 2 vertices, where knots of multiplicity 2 clamp both
    // directions.
    const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* b = N(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                             false, false, false, 3, '-', DS_temporary));
    for (const int check : {0, 1}) {
        outcome o;
        ASSERT_EQ(construct_failure_raised([&] { o = offset(b, 0.5, DS_temporary, check); }), "");
        ASSERT_EQ(o.status, 0) << check;
        ASSERT_EQ(DS_node_type(o.surface), OFFSET_SURF_nt) << check;
        const auto* made = reinterpret_cast<const OFFSET_SURF_s*>(o.surface);
        // The spline is referred to and not copied, so the base has to live as long as the offset
        // surface made over it.
        EXPECT_EQ(made->surface, b);
        EXPECT_EQ(made->offset, 0.5);
        EXPECT_EQ(made->sense, '-');
        EXPECT_EQ(made->check, 'U');
    }
}

// PE surfaces on the frustrum's own evaluators, in a model partition.
class PeOffsets : public ModelEvaluation {
protected:
    static node* incline()
    {
        int status = -1;
        const char* key = "ZEL/incline";
        // The key is passed with its length, so the two must be changed together; strlen keeps
        // them in step.
        PE_SURF_s* s = CNS_ext_pe_surf(&status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr,
                                       nullptr, DS_temporary);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_EQ(status, 0);
        return reinterpret_cast<node*>(s);
    }
    // The base and the offset of an internal offset PE surface.
    static std::pair<node*, double> offset_data(node* surface)
    {
        const auto* pe = reinterpret_cast<const PE_SURF_s*>(surface);
        // Type 'I' marks an internal surface, whose data is read below as INT_PE_DATA_s; the
        // incline itself is of type 'E', so the check comes before the cast.
        EXPECT_EQ(pe->type, 'I');
        const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(pe->data);
        EXPECT_EQ(data->geom_type, 2);
        return {pe->internal_geom[0], data->real_array->values[0]};
    }
};

TEST_F(PeOffsets, OffsetsOfPeSurfacesFoldIntoOneOffsetOfTheBase)
{
    node* base = incline();
    for (const int check : {0, 1}) {
        node* once = nullptr;
        int status = -1;
        // Kept as text so that the failure can be told apart before the result is used.
        const std::string raised =
            raised_by([&] { status = CNS_offset_surface(&once, base, 0.25, DS_temporary, check, 0); });
        // Text that does not begin with "class " is reported here with a message of its own; text
        // that does is left to the next assertion.
        ASSERT_FALSE(!raised.empty() && raised.rfind("class ", 0) != 0)
            << "the offset of the PE surface failed: " << raised << " unwound";
        ASSERT_EQ(raised, "") << check;
        ASSERT_EQ(status, 0) << check;
        ASSERT_EQ(DS_node_type(once), PE_SURF_nt);
        EXPECT_EQ(offset_data(once), std::make_pair(base, 0.25)) << check;

        node* twice = nullptr;
        ASSERT_EQ(CNS_offset_surface(&twice, once, 0.5, DS_temporary, check, 0), 0);
        // The second offset refers to the incline and not to the first offset, with 0.25 + 0.5 =
        // 0.75. These values are exact in binary, so the pairs can be compared for equality.
        EXPECT_EQ(offset_data(twice), std::make_pair(base, 0.75)) << "one offset of the base, check " << check;

        node* back = nullptr;
        // 0.25 - 0.25 = 0 leaves no offset to store, so the result is again an external surface
        // instead of an internal one with distance 0.
        ASSERT_EQ(CNS_offset_surface(&back, once, -0.25, DS_temporary, check, 0), 0);
        ASSERT_NE(back, nullptr);
        EXPECT_NE(back, base) << "a copy of the base";
        EXPECT_EQ(reinterpret_cast<const PE_SURF_s*>(back)->type, 'E');
    }
}

}  // namespace
