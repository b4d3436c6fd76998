// Transforming curves, surfaces and points in place: what each kind does
// with its fields under mirrors, scales and general affine maps, which
// kinds refuse a general affine map, whether parameterisations are kept,
// and how parameters map.
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "tests/kernel/maths/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cstring>
#include <numbers>
#include <string>

namespace {

using CurveTransforms = Geometry;
using SurfaceTransforms = Geometry;

// The tests build small nodes, pass them to the transform, move and rotate functions through a
// generic node pointer, and read the results back through the typed pointer they kept. For an
// in-place change both pointers still name the same node; when a copy is asked for, the generic
// pointer is redirected to it. Outcomes fall into three groups: success, a refusal that returns
// false without a report, and a kind that is not known, which is reported. Report captures are
// opened before the call they watch.
template <class T>
node* nd(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The point is taken by value because MAT_transform_point overwrites its argument. The caller's
// point stays as it was, and the result is an expected position found without the curve code.
vector mapped(vector p, const TRANSFORM_s* t)
{
    MAT_transform_point(p, t);
    return p;
}

// The second axis is the normal crossed with the x axis, so reversing either one reverses the
// direction in which the angle runs.
vector circle_point(const CIRCLE_s* c, double angle)
{
    const vector y = cross(c->normal, c->x_axis);
    return c->centre + c->radius * (std::cos(angle) * c->x_axis + std::sin(angle) * y);
}

// Compares the unfilled format, so a placeholder such as $=node has to be given literally, and
// spaces count.
bool reported(const report_capture& capture, const std::string& text)
{
    for (const auto& r : capture.all()) {
        if (r.format == text) return true;
    }
    return false;
}

TEST_F(CurveTransforms, a_mirrored_circle_keeps_the_point_at_every_angle_and_its_sense)
{
    CIRCLE_s* circle = GDS_create_circle({1, 2, 0}, {0, 0, 1}, 2.0, DS_permanent, {1, 0, 0});
    TRANSFORM_s* mirror = GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary);
    vector before[8];
    // Sampled beforehand, since the transform overwrites the circle these points come from.
    for (int i = 0; i < 8; ++i) before[i] = circle_point(circle, i * std::numbers::pi / 4);
    node* holder = nd(circle);
    ASSERT_TRUE(GTR_transform_curve(holder, mirror, DS_permanent, false));
    EXPECT_EQ(holder, nd(circle)) << "in place";
    for (int i = 0; i < 8; ++i)
        EXPECT_LT(distance(circle_point(circle, i * std::numbers::pi / 4), mapped(before[i], mirror)), 1e-15)
            << "angle " << i;
    // With the x axis mapped to (-1, 0, 0), a normal of (0, 0, -1) gives the second axis (0, 1,
    // 0), which is its own mirror image. Keeping the normal at (0, 0, 1) would give (0, -1, 0),
    // and the point at a quarter turn would land on the opposite side.
    EXPECT_EQ(circle->normal, (vector{0, 0, -1})) << "the negated image of the normal";
    EXPECT_EQ(circle->x_axis, (vector{-1, 0, 0})) << "the image of the x axis";
    EXPECT_EQ(circle->radius, 2.0);
    EXPECT_EQ(circle->sense, '+');
}

TEST_F(CurveTransforms, a_general_affine_map_is_refused_by_a_circle_with_nothing_changed)
{
    CIRCLE_s* circle = GDS_create_circle({1, 2, 0}, {0, 0, 1}, 2.0, DS_permanent, {1, 0, 0});
    CIRCLE_s before;
    // A byte image of the whole node lets the later comparison catch a change in any field, not
    // just the geometric ones.
    std::memcpy(&before, circle, sizeof before);
    TRANSFORM_s* shear = make(shear_xy);
    // The refusal depends on this classification, so it is established before the transform is
    // tried.
    ASSERT_TRUE(shear->flag & GTR_general_bit);
    node* holder = nd(circle);
    report_capture capture;
    EXPECT_FALSE(GTR_transform_curve(holder, shear, DS_permanent, false));
    EXPECT_FALSE(GTR_transform_curve(holder, shear, DS_permanent, true)) << "nor is a copy made";
    EXPECT_EQ(holder, nd(circle));
    EXPECT_EQ(std::memcmp(&before, circle, sizeof before), 0);
    EXPECT_TRUE(capture.all().empty()) << "a refusal is not reported";
}

TEST_F(CurveTransforms, a_copy_is_transformed_and_the_original_kept)
{
    CIRCLE_s* circle = GDS_create_circle({1, 2, 0}, {0, 0, 1}, 2.0, DS_permanent, {1, 0, 0});
    node* holder = nd(circle);
    // The last argument asks for a copy. The holder then points to the new node, while the circle
    // variable still names the permanent original.
    ASSERT_TRUE(GTR_transform_curve(holder, GTR_create_translation({0, 0, 5}, DS_temporary), DS_temporary, true));
    ASSERT_NE(holder, nd(circle));
    EXPECT_EQ(DS_node_type(holder), CIRCLE_nt);
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(holder)->centre, (vector{1, 2, 5}));
    EXPECT_EQ(circle->centre, (vector{1, 2, 0}));
}

TEST_F(CurveTransforms, lines_under_general_affine_maps_and_scales)
{
    LINE_s* line = GDS_create_line({1, 1, 0}, {0, 1, 0}, DS_temporary);
    node* holder = nd(line);
    // The shear adds half of y to x. The direction (0, 1, 0) becomes (0.5, 1, 0), of length about
    // 1.118, and has to be normalised again; the point (1, 1, 0) goes to (1.5, 1, 0).
    ASSERT_TRUE(GTR_transform_curve(holder, make(shear_xy), DS_temporary, false));
    EXPECT_NEAR(dot(line->direction, line->direction), 1.0, 1e-15) << "a unit direction";
    EXPECT_LT(distance(line->pvec, {1.5, 1, 0}), 1e-15);

    LINE_s* scaled_line = GDS_create_line({1, 1, 0}, {0, 1, 0}, DS_temporary);
    TRANSFORM_s* twice = GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary);
    holder = nd(scaled_line);
    ASSERT_TRUE(GTR_transform_curve(holder, twice, DS_temporary, false));
    EXPECT_EQ(scaled_line->direction, (vector{0, 1, 0}));
    EXPECT_EQ(scaled_line->pvec, (vector{2, 2, 0}));
    // The direction stays a unit vector, so a line parameter measures length and must double with
    // the scale: 0.5 becomes 1 and -1 becomes -2. That is why the parameterisation does not count
    // as invariant.
    EXPECT_FALSE(GTR_invariant_parm_curve(nd(scaled_line), twice->flag));
    const double in[2] = {0.5, -1.0};
    double out[2];
    EXPECT_EQ(GTR_transform_curve_parms(out, nd(scaled_line), twice, false, 2, in), 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -2.0);
}

TEST_F(CurveTransforms, trimmed_curves_drop_parameters_only_when_the_basis_changes_its_parameterisation)
{
    TRANSFORM_s* twice = GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary);
    const struct {
        const char* basis_name;
        node* basis;
        // Whether the end parameters survive a scale by two. Lengths along a line change, so they
        // are set to null; angles on a circle do not, so they stay. The end points are mapped in
        // either case.
        bool keeps;
    } cases[] = {
        {"line", nd(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), false},
        {"circle", nd(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0})), true},
    };
    for (const auto& c : cases) {
        TRIMMED_CURVE_s* trimmed = GDS_create_trimmed_curve(c.basis, {1, 0, 0}, {0, 1, 0}, 0.25, 0.5, DS_temporary);
        node* holder = nd(trimmed);
        ASSERT_TRUE(GTR_transform_curve(holder, twice, DS_temporary, false));
        EXPECT_EQ(trimmed->point_1, (vector{2, 0, 0})) << c.basis_name;
        EXPECT_EQ(trimmed->parm_1 != NULL_DOUBLE, c.keeps) << c.basis_name;
        EXPECT_EQ(trimmed->parm_2 != NULL_DOUBLE, c.keeps) << c.basis_name;
    }
}

TEST_F(CurveTransforms, a_circle_maps_no_parameters_without_fill)
{
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0});
    const double in[1] = {0.5};
    // Starts at zero so that the null found afterwards shows the output was written, even though
    // the returned count is zero.
    double out[1] = {0.0};
    EXPECT_EQ(GTR_transform_curve_parms(out, nd(circle), GTR_create_identity(DS_temporary), false, 1, in), 0);
    EXPECT_EQ(out[0], NULL_DOUBLE);
}

TEST_F(CurveTransforms, intersection_curves_under_a_mirror_and_a_scale)
{
    PLANE_s* first = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0});
    CYLINDER_s* second = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0});
    // The u and v arrays are indexed by surface, not by pair. The plane therefore has (0.25, 0.75)
    // and the cylinder has (0.5, 2.0).
    const hvec start{{1, 0, 0}, {0.25, 0.5}, {0.75, 2.0}, {0, 1, 0}, 3.0};
    INTERSECTION_s* curve = GDS_create_intersection(nd(first), nd(second), 'H', &start, '_', nullptr, DS_temporary);
    // One limit node serves both ends. Mapping it once per end would mirror it twice and bring the
    // point back to (1, 0, 0).
    ASSERT_EQ(curve->start, curve->end);
    const double errors[2] = {1e-6, 1e-6};
    curve->chart = GDS_create_chart(1, 1e-4, 1e-3, errors, 0.5, 1.0, DS_temporary);
    // The chart's point is filled in by hand after the chart is created.
    GDS_hvecs(curve->chart->hvec)[0] = start;

    TRANSFORM_s* mirror = GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary);
    node* holder = nd(curve);
    ASSERT_TRUE(GTR_transform_curve(holder, mirror, DS_temporary, false));
    // The parameter pairs have to change places together with the surfaces, or each pair would be
    // read against the wrong surface.
    EXPECT_EQ(curve->surface[0], nd(second)) << "surfaces exchanged";
    EXPECT_EQ(curve->surface[1], nd(first));
    const hvec& h = GDS_hvecs(curve->start->hvec)[0];
    EXPECT_EQ(h.pvec, (vector{-1, 0, 0})) << "the shared limit is mapped once";
    // The mirrored cylinder measures its angle the other way round, so 0.5 becomes -0.5, brought
    // into range as about 5.783. The height of 2 is unaffected.
    EXPECT_NEAR(h.u[0], 2 * std::numbers::pi - 0.5, 1e-15) << "the cylinder's pair, mapped, comes first";
    EXPECT_EQ(h.v[0], 2.0);
    // The plane's x axis is mirrored along with the point, so u stays 0.25, while its second axis
    // reverses and v goes from 0.75 to -0.75.
    EXPECT_EQ(h.u[1], 0.25) << "then the plane's pair, mapped";
    EXPECT_EQ(h.v[1], -0.75);
    EXPECT_EQ(h.t, 3.0);

    TRANSFORM_s* twice = GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary);
    // Given a known value first, so that finding null afterwards shows the scaling discarded it.
    curve->scale = 5.0;
    ASSERT_TRUE(GTR_transform_curve(holder, twice, DS_temporary, false));
    EXPECT_EQ(curve->scale, NULL_DOUBLE);
    // Quantities measured as lengths double: the parameter goes from 3 to 6, the chordal error
    // from 1e-4 to 2e-4 and the base parameter from 0.5 to 1. The parameter errors are set to null
    // instead.
    EXPECT_EQ(GDS_hvecs(curve->start->hvec)[0].t, 6.0);
    EXPECT_EQ(curve->chart->parameter_error[0], NULL_DOUBLE);
    EXPECT_EQ(curve->chart->chordal_error, 2e-4);
    EXPECT_EQ(curve->chart->base_parameter, 1.0);
}

// An SP-curve on a plane under a scale: its B-curve vertices and its chart's
// known parameter pairs follow the plane's parameterisation; a pair not yet
// known stays null.
TEST_F(CurveTransforms, an_sp_curve_chart_maps_its_known_parameter_pairs_only)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0});
    const double vertices[4] = {0.5, 0.25, 1.5, 0.75};
    const double knots[2] = {0.0, 1.0};
    // Two knots of multiplicity two make four in all, which is what two vertices of degree one
    // need: 2 + 1 + 1.
    const int mults[2] = {2, 2};
    B_CURVE_s* uv = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
    SP_CURVE_s* curve = GDS_create_sp_curve(uv, nd(plane), DS_temporary);
    auto* chart = reinterpret_cast<SP_CHART_s*>(DS_alloc_node(SP_CHART_nt, 2, DS_temporary, nullptr));
    // The count is set by hand, to match the two points allocated with the node.
    chart->chart_count = 2;
    chart->chordal_error = 1e-4;
    hvec* h = GDS_hvecs(chart->hvec);
    // An SP-curve lies on a single surface, so the second slot of each pair stays null even where
    // the first is known.
    h[0] = {{0.5, 0.25, 0}, {0.5, NULL_DOUBLE}, {0.25, NULL_DOUBLE}, {1, 0, 0}, 0.0};
    // The position is known but the parameters are not, so the point must be mapped while the pair
    // is skipped. Treating null as a number could turn it into what looks like a real parameter.
    h[1] = {{1.5, 0.75, 0}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {1, 0, 0}, 1.0};
    curve->chart = chart;

    TRANSFORM_s* twice = GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary);
    node* holder = nd(curve);
    ASSERT_TRUE(GTR_transform_curve(holder, twice, DS_temporary, false));
    // Index 2 is the first coordinate of the second vertex, 1.5 before the scale. The curve's own
    // coordinates are plane parameters, and on a plane those double.
    EXPECT_EQ(uv->nurbs->bspline_vertices->vertices[2], 3.0);
    EXPECT_EQ(chart->chordal_error, 2e-4);
    EXPECT_EQ(h[0].pvec, (vector{1.0, 0.5, 0}));
    EXPECT_EQ(h[0].u[0], 1.0);
    EXPECT_EQ(h[0].v[0], 0.5);
    EXPECT_EQ(h[1].pvec, (vector{3.0, 1.5, 0}));
    EXPECT_EQ(h[1].u[0], NULL_DOUBLE) << "an unknown pair is not mapped as a number";
    EXPECT_EQ(h[1].v[0], NULL_DOUBLE);
}

TEST_F(CurveTransforms, a_silhouette_seen_from_infinity_keeps_its_eye_direction_under_a_translation)
{
    // The eye is given as a direction. Were it treated as a point, the translation would take it
    // to (5, 5, 6).
    SILHOUETTE_s* curve =
        GDS_create_silhouette(nullptr, {true, {0, 0, 1}}, 'A', '_', nullptr, '_', nullptr, DS_temporary);
    node* holder = nd(curve);
    ASSERT_TRUE(GTR_transform_curve(holder, GTR_create_translation({5, 5, 5}, DS_temporary), DS_temporary, false));
    EXPECT_EQ(curve->eye, (vector{0, 0, 1}));
}

TEST_F(CurveTransforms, unknown_kinds_are_reported)
{
    PARABOLA_s* parabola = GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary);
    // One capture covers the three calls below, which works because their report texts differ.
    report_capture capture;
    node* holder = nd(parabola);
    // The result is ignored on purpose of the check: an unknown kind is recognised by its report,
    // unlike a refusal, which returns false and stays silent.
    GTR_transform_curve(holder, GTR_create_translation({1, 0, 0}, DS_temporary), DS_temporary, false);
    EXPECT_TRUE(reported(capture, "GTR_transform_curve not given a valid curve"));
    GTR_move_curve(nd(parabola), {1, 0, 0});
    EXPECT_TRUE(reported(capture, "GTR_move_curve not given a valid curve"));
    EXPECT_EQ(parabola->origin, (vector{0, 0, 0})) << "nothing changed";
    EXPECT_FALSE(GTR_invariant_parm_curve(nd(parabola), 0));
    EXPECT_TRUE(reported(capture, "GTR_invariant_parm_curve has no case for $=node"));
}

// A patch bound is accepted by both the rotating and the moving operation
// and left as it is: no report.
TEST_F(CurveTransforms, a_patch_bound_is_rotated_and_moved_unchanged)
{
    node* bound = DS_alloc_node(PATCH_BOUND_nt, 0, DS_temporary, nullptr);
    report_capture capture;
    // The last two arguments are the sine and cosine of the angle, here a quarter turn.
    GTR_rotate_curve(bound, {0, 0, 0}, {0, 0, 1}, 1.0, 0.0);
    GTR_move_curve(bound, {1, 0, 0});
    EXPECT_FALSE(reported(capture, "GTR_rotate_curve not given a valid curve"));
    EXPECT_FALSE(reported(capture, "GTR_move_curve not given a valid curve"));
    DS_free(bound);
}

// A circle refuses a stretch and is converted first. The converter hands
// back the error it achieved in the request's tolerance: a circle converts
// exactly, and an exact conversion reports the session precision.
TEST_F(CurveTransforms, a_conversion_hands_its_achieved_error_back_in_the_request)
{
    CIRCLE_s* c = GDS_create_circle({1, 2, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    // Doubling x alone would turn the circle of radius 2 into an ellipse with semi-axes 4 and 2,
    // which a circle node cannot hold.
    const double stretch[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* map = GTR_create_general({0, 0, 1}, stretch, 1.0, DS_temporary, null_vector, NULL_DOUBLE);
    // The request carries both input and output. The call replaces the geometry with the converted
    // curve and overwrites the tolerance, so a caller reusing the request must set the tolerance
    // again.
    GTR_conversion_request request{nd(c), map, null_interval, null_interval, 1e-6, DS_temporary};
    const int code = GTR_transform_curve_by_conversion(request);
    EXPECT_EQ(code, GTR_converted_1);
    EXPECT_EQ(DS_node_type(request.geometry), B_CURVE_nt);
    EXPECT_EQ(request.tolerance, RES_linear());
}

// Internal PE records that do not hold what their kind reads (no record,
// a record of another type, too few reals, no surface or SP-curve) are
// kinds the transformer does not know: a warning, nothing read or changed.
TEST_F(CurveTransforms, a_damaged_internal_pe_record_is_reported_not_read)
{
    // A point (1, 2, 3) followed by a direction (0, 0, 1). Passing a count of three instead of six
    // cuts the direction off.
    const double six[6] = {1, 2, 3, 0, 0, 1};
    struct damaged_pe_case {
        const char* name;
        node* data;
    };
    const damaged_pe_case cases[] = {
        {"no record", nullptr},
        {"a record of another type", nd(GDS_create_int_pe_data(2, 6, six, 0, nullptr, DS_temporary)->real_array)},
        {"a line of three reals", nd(GDS_create_int_pe_data(2, 3, six, 0, nullptr, DS_temporary))},
        {"a parameter line with no surface", nd(GDS_create_int_pe_data(4, 3, six, 0, nullptr, DS_temporary))},
        {"an SP-curve kind with no SP-curve", nd(GDS_create_int_pe_data(5, 0, nullptr, 0, nullptr, DS_temporary))},
    };
    for (const damaged_pe_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* none[1] = {nullptr};
        PE_CURVE_s* pe = GDS_create_pe_curve(c.data, 'I', nullptr, nullptr, 1, none, '+', DS_temporary);
        report_capture capture;
        node* holder = nd(pe);
        // Returns true although nothing could be transformed. Callers cannot take the result as
        // proof that the record was sound.
        EXPECT_TRUE(GTR_transform_curve(holder, GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary), DS_temporary,
                                        false));
        EXPECT_TRUE(reported(capture, "Wrong internal pe curve"));
        // The identity needs its own capture, because the report from the scaling has the same
        // text and would satisfy the check. An identity must not be a shortcut past the record's
        // validation.
        report_capture identity_capture;
        GTR_transform_curve(holder, GTR_create_identity(DS_temporary), DS_temporary, false);
        EXPECT_TRUE(reported(identity_capture, "Wrong internal pe curve")) << "also under the identity";
    }
    // A sound line record is transformed.
    INT_PE_DATA_s* line = GDS_create_int_pe_data(2, 6, six, 0, nullptr, DS_temporary);
    node* none[1] = {nullptr};
    node* holder = nd(GDS_create_pe_curve(nd(line), 'I', nullptr, nullptr, 1, none, '+', DS_temporary));
    report_capture capture;
    GTR_transform_curve(holder, GTR_create_translation({1, 0, 0}, DS_temporary), DS_temporary, false);
    GTR_transform_curve(holder, GTR_create_identity(DS_temporary), DS_temporary, false);
    EXPECT_FALSE(reported(capture, "Wrong internal pe curve"));
    // The translation adds 1 to the point's x, 1 + 1 = 2, and the identity that follows leaves it
    // there.
    EXPECT_EQ(line->real_array->values[0], 2.0);

    // Surfaces go through the same two kinds of damage, a missing record and one without reals,
    // but have a report text of their own.
    for (node* data : {static_cast<node*>(nullptr), nd(GDS_create_int_pe_data(2, 0, nullptr, 0, nullptr, DS_temporary))}) {
        node* surface = nd(GDS_create_pe_surf(data, 'I', nullptr, nullptr, 1, none, '+', DS_temporary));
        report_capture surface_capture;
        GTR_transform_surface(surface, GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary), DS_temporary, false);
        EXPECT_TRUE(reported(surface_capture, " Internal pe surface passed ")) << (data == nullptr ? "no record" : "no reals");
    }
}

TEST_F(SurfaceTransforms, a_plane_under_a_shear_keeps_a_unit_normal_to_its_mapped_directions)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, MAT_normalise({1, 1, 0}), DS_temporary, MAT_normalise({1, -1, 0}));
    // Both in-plane directions are saved first, as the transform overwrites the plane they are
    // derived from.
    const vector x = plane->x_axis;
    const vector y = cross(plane->normal, plane->x_axis);
    TRANSFORM_s* shear = make(shear_xy);
    node* holder = nd(plane);
    ASSERT_TRUE(GTR_transform_surface(holder, shear, DS_temporary, false));
    vector mx = x;
    vector my = y;
    MAT_transform_vector(mx, shear);
    MAT_transform_vector(my, shear);
    EXPECT_NEAR(dot(plane->normal, plane->normal), 1.0, 1e-15);
    EXPECT_NEAR(dot(plane->x_axis, plane->x_axis), 1.0, 1e-15);
    // A normal cannot be mapped like a direction. Leaving out the common factor, the shear takes
    // (1, 1, 0) to (1.5, 1, 0) and the x axis (1, -1, 0) to (0.5, -1, 0), whose dot product is
    // -0.25. The new normal has to lie along (2, 1, 0) to be perpendicular.
    EXPECT_NEAR(dot(plane->normal, mx), 0.0, 1e-15);
    EXPECT_NEAR(dot(plane->normal, my), 0.0, 1e-15);
}

TEST_F(SurfaceTransforms, only_planes_pe_and_b_surfaces_accept_a_general_affine_map)
{
    // The cylinder stands for the kinds that refuse: a shear across its axis would make the round
    // section an ellipse.
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0});
    node* holder = nd(cylinder);
    report_capture capture;
    EXPECT_FALSE(GTR_transform_surface(holder, make(shear_xy), DS_temporary, false));
    EXPECT_TRUE(capture.all().empty());
    EXPECT_EQ(cylinder->x_axis, (vector{1, 0, 0}));
}

TEST_F(SurfaceTransforms, analytic_surfaces_under_mirrors_and_scales)
{
    TRANSFORM_s* mirror = GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary);
    TRANSFORM_s* twice = GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary);

    CYLINDER_s* cylinder = GDS_create_cylinder({1, 0, 0}, {0, 0, 1}, 1.5, '+', DS_temporary, {1, 0, 0});
    node* holder = nd(cylinder);
    ASSERT_TRUE(GTR_transform_surface(holder, mirror, DS_temporary, false));
    EXPECT_EQ(cylinder->radius, 1.5);
    EXPECT_EQ(cylinder->pvec, (vector{-1, 0, 0}));
    EXPECT_EQ(cylinder->sense, '+');
    // The angle runs the other way after the mirror, so stored parameters have to be mapped: u of
    // 0.5 becomes 2 pi - 0.5, while the height v of 3 is kept.
    EXPECT_FALSE(GTR_invariant_parm_surface(nd(cylinder), mirror->flag));
    double u = 0.5;
    double v = 3.0;
    double u_out = 0.0;
    double v_out = 0.0;
    EXPECT_EQ(GTR_transform_surface_parms(&u_out, &v_out, nd(cylinder), mirror, false, 1, &u, &v), 1);
    EXPECT_NEAR(u_out, 2 * std::numbers::pi - 0.5, 1e-15);
    EXPECT_EQ(v_out, 3.0);

    SPHERE_s* sphere = GDS_create_sphere({0, 0, 1}, 1.0, '+', DS_temporary, null_vector, null_vector);
    holder = nd(sphere);
    ASSERT_TRUE(GTR_transform_surface(holder, twice, DS_temporary, false));
    EXPECT_EQ(sphere->radius, 2.0);
    EXPECT_EQ(sphere->centre, (vector{0, 0, 2}));
    // Both parameters of a sphere are angles, so a uniform scale changes the radius and centre but
    // not the parameters.
    EXPECT_TRUE(GTR_invariant_parm_surface(nd(sphere), twice->flag));

    LINE_s* section = GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary);
    SWEPT_SURF_s* swept = GDS_create_swept_surf(nd(section), {0, 0, 1}, '+', DS_temporary);
    holder = nd(swept);
    ASSERT_TRUE(GTR_transform_surface(holder, twice, DS_temporary, false));
    EXPECT_EQ(swept->sweep, (vector{0, 0, 1})) << "a sweep direction is not scaled";
    ASSERT_TRUE(GTR_transform_surface(holder, mirror, DS_temporary, false));
    // Mirroring two directions reverses their cross product relative to the mirrored normal. The
    // section and sweep are simply mapped, so the sense has to record the reversal.
    EXPECT_EQ(swept->sense, '-') << "a swept surface flips under a mirror";
}

TEST_F(SurfaceTransforms, offset_surfaces_flip_under_a_mirror_only_on_swept_pe_or_b_surfaces)
{
    TRANSFORM_s* mirror = GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary);
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    SWEPT_SURF_s* swept = GDS_create_swept_surf(nd(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)),
                                                {0, 0, 1}, '+', DS_temporary);
    const struct {
        const char* base_name;
        node* base;
        char sense_after;
    } cases[] = {{"plane", nd(plane), '+'}, {"swept surface", nd(swept), '-'}};
    for (const auto& c : cases) {
        // A fresh offset surface for each base starts from the sense '+', so the result depends on
        // the base kind alone. The offset distance keeps its sign in both cases.
        OFFSET_SURF_s* offset = GDS_create_offset_surf(c.base, 0.5, '+', DS_temporary);
        node* holder = nd(offset);
        ASSERT_TRUE(GTR_transform_surface(holder, mirror, DS_temporary, false));
        EXPECT_EQ(offset->sense, c.sense_after) << c.base_name;
        EXPECT_EQ(offset->offset, 0.5) << c.base_name;
    }
}

TEST_F(SurfaceTransforms, a_blend_boundary_changes_sides_under_a_mirror)
{
    BLENDED_EDGE_s* blend = GDS_create_blended_edge({nullptr, 1, 1, 'R'}, {nullptr, 1, 1, 'R'}, nullptr, '_',
                                                    nullptr, nullptr, '+', DS_temporary);
    // Starts on boundary 0. A mirror exchanges the two sides of the blend, so the index becomes 1,
    // much as an intersection curve exchanges its surfaces.
    BLEND_BOUND_s* bound = GDS_create_blend_bound(nd(blend), 0, '+', DS_temporary);
    node* holder = nd(bound);
    ASSERT_TRUE(GTR_transform_surface(holder, GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary),
                                      DS_temporary, false));
    EXPECT_EQ(bound->boundary, 1);
}

TEST_F(SurfaceTransforms, a_cps_is_not_a_surface_the_transformer_knows)
{
    CPS_s* cps = GDS_create_cps(nullptr, nullptr, '+', DS_temporary);
    report_capture capture;
    node* holder = nd(cps);
    // Contrast with the cylinder under a shear: an unknown kind is reported even for a plain
    // translation.
    GTR_transform_surface(holder, GTR_create_translation({1, 0, 0}, DS_temporary), DS_temporary, false);
    EXPECT_TRUE(reported(capture, "GTR_transform_surface not given a valid surface"));
}

TEST_F(SurfaceTransforms, point_nodes)
{
    POINT_s* point = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr));
    point->pvec = {1, 0, 0};
    // The scale applies to the translation as well. The turn takes (1, 0, 0) to (0, 1, 0), the
    // translation gives (0, 1, 1), and doubling gives (0, 2, 2); scaling before translating would
    // give (0, 2, 1).
    GTR_transform_point_node(point, make(quarter_turn_z, {0, 0, 1}, 2.0));
    EXPECT_LT(distance(point->pvec, {0, 2, 2}), 1e-15);
    GTR_move_point(point, {0, -2, -2});
    EXPECT_LT(distance(point->pvec, {0, 0, 0}), 1e-15);
    // Relative to the axis point, the origin is (-1, 0, 0). The quarter turn makes that (0, -1,
    // 0), and adding the axis point back gives (1, -1, 0).
    GTR_rotate_point(point, {1, 0, 0}, {0, 0, 1}, 1.0, 0.0);
    EXPECT_LT(distance(point->pvec, {1, -1, 0}), 1e-15) << "a quarter turn about the line through (1, 0, 0)";
}

}  // namespace
