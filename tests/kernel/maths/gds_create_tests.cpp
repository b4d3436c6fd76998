// The geometry node constructors: one table over the node types checking
// that each fills its node and sub-nodes as its type says; the shared and
// missing limits of intersection and silhouette curves; default axes; and
// sense flips.
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/geometry_fixture.h"

#include <functional>
#include <string>

namespace {

using Constructors = Geometry;

// The cast checks nothing, so T has to be the struct of the node's real type. The table test
// compares the type with the case's before it runs the check.
template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}
template <class T>
node* nd(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The tangent is left null and t is also used as the x coordinate, so a copied hvec can be told
// apart by its t alone.
hvec sample_hvec(double t)
{
    return {{t, 0, 0}, {1, 2}, {3, 4}, null_vector, t};
}

// One row of the table. make is called once for each permanence, and check gets the node just
// made. Both are std::function because the lambdas capture the values shared by the test.
struct constructor_case {
    const char* name;
    int type;
    std::function<node*(int perm)> make;
    std::function<void(node*)> check;
};

TEST_F(Constructors, every_constructor_fills_its_node_as_its_type_says)
{
    // One array serves for several shapes: four vertices of 3 values, a 2 by 2 grid of the same,
    // or three vertices using only the first 9 values. Changing a number here changes what several
    // rows expect.
    static const double vertices[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    // A spline of order 2 with 4 vertices uses all six knots; the surface row, with 2 vertices
    // each way, uses only the first four.
    static const double knots[6] = {0, 0, 0, 1, 1, 1};
    static const double two_knots[2] = {0, 1};
    // Two knots of multiplicity 3 sum to 6, as a degree 2 curve with 3 vertices needs.
    static const int mults[2] = {3, 3};
    static const hvec hv[2] = {sample_hvec(0.5), sample_hvec(0.75)};
    const vector n{0, 0, 1};
    const vector x{1, 0, 0};
    const double parameter_error[2] = {1e-6, 2e-6};
    // Made before the table because several rows hand these nodes to a constructor and then
    // compare the stored pointer with them.
    PLANE_s* base = GDS_create_plane({0, 0, 0}, n, DS_temporary, x);
    LINE_s* line = GDS_create_line({0, 0, 0}, x, DS_temporary);

    const constructor_case cases[] = {
        {"line", LINE_nt, [&](int p) { return nd(GDS_create_line({1, 2, 3}, x, p)); },
         [&](node* m) {
             EXPECT_EQ(as<LINE_s>(m)->pvec, (vector{1, 2, 3}));
             EXPECT_EQ(as<LINE_s>(m)->direction, x);
         }},
        {"circle", CIRCLE_nt, [&](int p) { return nd(GDS_create_circle({0, 0, 1}, n, 2.0, p, x)); },
         [&](node* m) {
             auto* c = as<CIRCLE_s>(m);
             EXPECT_EQ(c->centre, (vector{0, 0, 1}));
             EXPECT_EQ(c->normal, n);
             EXPECT_EQ(c->x_axis, x);
             EXPECT_EQ(c->radius, 2.0);
         }},
        {"ellipse", ELLIPSE_nt, [&](int p) { return nd(GDS_create_ellipse({0, 0, 0}, n, 3.0, x, 1.0, p)); },
         [&](node* m) {
             EXPECT_EQ(as<ELLIPSE_s>(m)->major_radius, 3.0);
             EXPECT_EQ(as<ELLIPSE_s>(m)->minor_radius, 1.0);
             EXPECT_EQ(as<ELLIPSE_s>(m)->x_axis, x);
         }},
        {"parabola", PARABOLA_nt, [&](int p) { return nd(GDS_create_parabola({1, 0, 0}, n, x, 0.25, p)); },
         [&](node* m) {
             EXPECT_EQ(as<PARABOLA_s>(m)->origin, (vector{1, 0, 0}));
             EXPECT_EQ(as<PARABOLA_s>(m)->focal_length, 0.25);
         }},
        {"hyperbola", HYPERBOLA_nt, [&](int p) { return nd(GDS_create_hyperbola({0, 0, 0}, n, x, 2.0, 1.5, p)); },
         [&](node* m) {
             EXPECT_EQ(as<HYPERBOLA_s>(m)->transverse_radius, 2.0);
             EXPECT_EQ(as<HYPERBOLA_s>(m)->conjugate_radius, 1.5);
         }},
        {"basic segment", BASIC_SEGMENT_nt, [&](int p) { return nd(GDS_create_basic_segment(3, 4, vertices, p)); },
         [&](node* m) {
             auto* s = as<BASIC_SEGMENT_s>(m);
             EXPECT_EQ(DS_variable_length(m), 12);
             // The last of the 3 * 4 values, which shows that the whole array was copied and not
             // just its start.
             EXPECT_EQ(s->bezier_vertices[11], 1.0);
             // The box, the length and the hull are not worked out on creation; they start as null
             // values.
             EXPECT_EQ(s->segment_box.x.high, NULL_DOUBLE);
             EXPECT_EQ(s->t_length, NULL_DOUBLE);
             EXPECT_EQ(s->hull, nullptr);
         }},
        {"bspline curve", BSPLINE_CURVE_nt,
         [&](int p) { return nd(GDS_create_bspline_curve(3, 2, 4, vertices, knots, true, p)); },
         [&](node* m) {
             auto* c = as<BSPLINE_CURVE_s>(m);
             // The arguments 3, 2 and 4 are all different, so swapping dimension, order and count
             // would be caught. The knot count is not passed: it follows as 4 vertices + order 2 =
             // 6.
             EXPECT_EQ(c->vertex_dimension, 3);
             EXPECT_EQ(c->vertex_count, 4);
             EXPECT_EQ(c->order, 2);
             EXPECT_EQ(c->knot_vector->knot_count, 6);
             EXPECT_TRUE(c->knot_vector->periodic);
             // Index 3 is the x of the second vertex, as there are 3 values to a vertex.
             EXPECT_EQ(c->bspline_vertices->vertices[3], 1.0);
         }},
        {"point bspline curve", BSPLINE_CURVE_nt,
         [&](int p) { return nd(GDS_create_point_bspline_curve(4, 2, 4, {5, 6, 7}, nullptr, knots, false, p)); },
         [&](node* m) {
             const double* v = as<BSPLINE_CURVE_s>(m)->bspline_vertices->vertices;
             // Each vertex is the one given point, four values at a time: for i = 2 the x, z and
             // weight lie at 8, 10 and 11. The weight comes out as 1 although none was passed.
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(v[4 * i], 5.0);
                 EXPECT_EQ(v[4 * i + 2], 7.0);
                 EXPECT_EQ(v[4 * i + 3], 1.0) << "weight";
             }
         }},
        {"b curve", B_CURVE_nt,
         [&](int p) { return nd(GDS_create_b_curve(3, 2, 3, vertices, 2, two_knots, mults, false, true, false, p)); },
         [&](node* m) {
             auto* c = as<B_CURVE_s>(m);
             NURBS_CURVE_s* nurbs = c->nurbs;
             EXPECT_EQ(nurbs->degree, 2);
             EXPECT_EQ(nurbs->n_vertices, 3);
             EXPECT_EQ(nurbs->n_knots, 2);
             EXPECT_EQ(nurbs->knot_type, 1);
             EXPECT_EQ(nurbs->curve_form, 1);
             EXPECT_TRUE(nurbs->closed);
             EXPECT_EQ(nurbs->knot_mult->mult[1], 3) << "multiplicities stored as shorts";
             EXPECT_EQ(nurbs->knots->knots[1], 1.0);
             // The running sums of the multiplicities are not built by the constructor, so code
             // that wants them must allow for null.
             EXPECT_EQ(nurbs->knot_mult_sum, nullptr);
             ASSERT_NE(c->data, nullptr);
             EXPECT_EQ(c->data->t_start, '?');
             // The data node has to take the permanence of its owner. The loop below runs this for
             // both kinds, so a fixed value would fail one of them.
             EXPECT_EQ(DS_node_permanence(nurbs), DS_node_permanence(m));
         }},
        {"sp curve", SP_CURVE_nt, [&](int p) { return nd(GDS_create_sp_curve(nullptr, nd(base), p)); },
         [&](node* m) {
             auto* c = as<SP_CURVE_s>(m);
             EXPECT_EQ(c->surface, nd(base));
             EXPECT_EQ(c->scale, NULL_DOUBLE);
             EXPECT_EQ(c->parameter_scale, NULL_DOUBLE);
             EXPECT_EQ(c->tolerance_to_original, NULL_DOUBLE);
         }},
        {"chart", CHART_nt, [&](int p) { return nd(GDS_create_chart(3, 0.1, 0.2, parameter_error, 0.5, 2.0, p)); },
         [&](node* m) {
             auto* c = as<CHART_s>(m);
             EXPECT_EQ(c->chart_count, 3);
             // Only one count is passed; the extended count starts out equal to it.
             EXPECT_EQ(c->extended_chart_count, 3);
             EXPECT_EQ(c->parameter_error[1], 2e-6);
             EXPECT_EQ(c->base_scale, 2.0);
             EXPECT_EQ(DS_variable_length(m), 3);
         }},
        {"empty chart", CHART_nt, [&](int p) { return nd(GDS_create_chart(0, 0.1, 0.2, parameter_error, 0, 1, p)); },
         [&](node* m) {
             // A count of zero is allowed and still gives a node, with both counts zero.
             EXPECT_EQ(as<CHART_s>(m)->chart_count, 0);
             EXPECT_EQ(as<CHART_s>(m)->extended_chart_count, 0);
         }},
        {"trimmed curve", TRIMMED_CURVE_nt,
         [&](int p) { return nd(GDS_create_trimmed_curve(nd(line), {0, 0, 0}, {1, 0, 0}, NULL_DOUBLE, 1.0, p)); },
         [&](node* m) {
             auto* c = as<TRIMMED_CURVE_s>(m);
             EXPECT_EQ(c->basis_curve, nd(line));
             EXPECT_EQ(c->parm_1, NULL_DOUBLE) << "null parameters stay null";
             EXPECT_EQ(c->parm_2, 1.0);
         }},
        {"plane", PLANE_nt, [&](int p) { return nd(GDS_create_plane({0, 0, 2}, n, p, x)); },
         [&](node* m) {
             EXPECT_EQ(as<PLANE_s>(m)->pvec, (vector{0, 0, 2}));
             EXPECT_EQ(as<PLANE_s>(m)->sense, '+');
         }},
        {"cone", CONE_nt, [&](int p) { return nd(GDS_create_cone({0, 0, 0}, n, 1.0, 0.6, 0.8, '-', p, x)); },
         [&](node* m) {
             auto* c = as<CONE_s>(m);
             // Sine and cosine are passed separately and stored as given; 0.6 and 0.8 belong to
             // one angle, as 0.36 + 0.64 = 1.
             EXPECT_EQ(c->sin_half_angle, 0.6);
             EXPECT_EQ(c->cos_half_angle, 0.8);
             EXPECT_EQ(c->sense, '-');
         }},
        {"torus", TORUS_nt, [&](int p) { return nd(GDS_create_torus({0, 0, 0}, n, 3.0, 1.0, '+', p, x)); },
         [&](node* m) {
             EXPECT_EQ(as<TORUS_s>(m)->major_radius, 3.0);
             EXPECT_EQ(as<TORUS_s>(m)->minor_radius, 1.0);
         }},
        {"blended edge", BLENDED_EDGE_nt,
         [&](int p) {
             // Each side brings its surface, range, thumb weight and a type letter. The two sides
             // differ in every value, so a mix-up between them would show.
             return nd(GDS_create_blended_edge({nd(base), 0.5, 1.0, 'R'}, {nullptr, 0.75, 2.0, 'X'}, nd(line), 'L',
                                               &hv[0], &hv[1], '-', p));
         },
         [&](node* m) {
             auto* s = as<BLENDED_EDGE_s>(m);
             EXPECT_EQ(s->surface[0], nd(base));
             EXPECT_EQ(s->range[1], 0.75);
             EXPECT_EQ(s->thumb_weight[1], 2.0);
             // The node has one blend type and takes it from the first side; the 'X' of the second
             // is not used.
             EXPECT_EQ(s->blend_type, 'R');
             EXPECT_EQ(s->approx_spine_ctol, NULL_DOUBLE);
             ASSERT_NE(s->start, nullptr);
             ASSERT_NE(s->end, nullptr);
             EXPECT_EQ(s->start->type, 'L');
             // The end limit must come from the second hvec, whose t is 0.75; the first has 0.5.
             EXPECT_EQ(GDS_hvecs(s->end->hvec)[0].t, 0.75);
         }},
        {"offset surface", OFFSET_SURF_nt, [&](int p) { return nd(GDS_create_offset_surf(nd(base), 0.5, '+', p)); },
         [&](node* m) {
             auto* s = as<OFFSET_SURF_s>(m);
             EXPECT_EQ(s->offset, 0.5);
             EXPECT_EQ(s->scale, NULL_DOUBLE);
             // Marks the surface as not yet checked, along with the null ranges and '?' ends that
             // follow.
             EXPECT_EQ(s->check, 'U');
             EXPECT_EQ(s->uint.low, NULL_DOUBLE);
             EXPECT_EQ(s->v_end, '?');
             EXPECT_FALSE(s->true_offset);
         }},
        {"swept surface", SWEPT_SURF_nt, [&](int p) { return nd(GDS_create_swept_surf(nd(line), n, '+', p)); },
         [&](node* m) {
             EXPECT_EQ(as<SWEPT_SURF_s>(m)->sweep, n);
             EXPECT_EQ(as<SWEPT_SURF_s>(m)->scale, NULL_DOUBLE);
         }},
        {"spun surface with null parameters", SPUN_SURF_nt,
         [&](int p) {
             return nd(GDS_create_spun_surf(nd(line), {0, 0, 0}, n, NULL_DOUBLE, NULL_DOUBLE, x, '+', p));
         },
         [&](node* m) {
             // Null parameters give null end points, not points evaluated on the profile curve.
             EXPECT_TRUE(vector_is_null(as<SPUN_SURF_s>(m)->start));
             EXPECT_TRUE(vector_is_null(as<SPUN_SURF_s>(m)->end));
             EXPECT_EQ(as<SPUN_SURF_s>(m)->scale, NULL_DOUBLE);
         }},
        {"basic patch", BASIC_PATCH_nt, [&](int p) { return nd(GDS_create_basic_patch(3, 2, 2, vertices, p)); },
         [&](node* m) {
             auto* s = as<BASIC_PATCH_s>(m);
             // Three values for each vertex of a 2 by 2 grid, 12 in all.
             EXPECT_EQ(DS_variable_length(m), 12);
             EXPECT_EQ(s->u_length, NULL_DOUBLE);
             EXPECT_EQ(s->scale, NULL_DOUBLE);
             EXPECT_EQ(s->patch_box.x.high, NULL_DOUBLE);
         }},
        {"bspline surface", BSPLINE_SURF_nt,
         [&](int p) { return nd(GDS_create_bspline_surf(3, 2, 2, 2, 2, vertices, knots, false, knots, true, p)); },
         [&](node* m) {
             auto* s = as<BSPLINE_SURF_s>(m);
             // Not passed in but derived: 2 vertices + order 2 = 4 knots, and the same for the
             // columns.
             EXPECT_EQ(s->row_knots->knot_count, 4);
             EXPECT_EQ(s->col_knots->knot_count, 4);
             // Only the last periodic flag is true, and it belongs to the columns.
             EXPECT_TRUE(s->col_knots->periodic);
             EXPECT_EQ(DS_variable_length(s->bspline_vertices), 12);
         }},
        {"b surface of data", B_SURFACE_nt,
         [&](int p) {
             return nd(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, two_knots, two_knots, mults, mults,
                                                    false, false, false, true, false, 3, '-', p));
         },
         [&](node* m) {
             auto* s = as<B_SURFACE_s>(m);
             EXPECT_EQ(s->sense, '-');
             EXPECT_EQ(s->nurbs->u_knot_type, 1);
             EXPECT_EQ(s->nurbs->surface_form, 1);
             // Of the five flags in a row only the fourth is true, so a flag stored in its
             // neighbour's place would be noticed.
             EXPECT_TRUE(s->nurbs->v_closed);
             EXPECT_EQ(s->nurbs->v_knot_mult->mult[0], 3);
             ASSERT_NE(s->data, nullptr);
             EXPECT_EQ(s->data->analytic_form_type, '?');
         }},
        {"pe surface", PE_SURF_nt,
         [&](int p) {
             // This array ends with the lambda, while the check reads the node afterwards, so the
             // entries must have been copied into the node.
             node* internal[1] = {nd(base)};
             return nd(GDS_create_pe_surf(nullptr, 'I', nullptr, nullptr, 1, internal, '+', p));
         },
         [&](node* m) {
             auto* s = as<PE_SURF_s>(m);
             EXPECT_EQ(s->internal_geom[0], nd(base));
             EXPECT_EQ(s->min_radii_curvature[1], NULL_DOUBLE);
             EXPECT_EQ(s->v_parameter_scale, NULL_DOUBLE);
         }},
        {"internal pe data", INT_PE_DATA_nt,
         [&](int p) {
             // Local to the lambda as well, so the values read back later can only come from the
             // node's own array.
             const double reals[2] = {1.5, 2.5};
             return nd(GDS_create_int_pe_data(2, 2, reals, 0, nullptr, p));
         },
         [&](node* m) {
             auto* d = as<INT_PE_DATA_s>(m);
             EXPECT_EQ(d->geom_type, 2);
             ASSERT_NE(d->real_array, nullptr);
             EXPECT_EQ(d->real_array->values[1], 2.5);
             EXPECT_EQ(d->int_array, nullptr) << "no integers, no array";
         }},
        {"external pe data", EXT_PE_DATA_nt,
         [&](int p) {
             const int ints[1] = {7};
             return nd(GDS_create_ext_pe_data("ZEL/sine", 8, 2, 1, ints, 0, nullptr, p));
         },
         [&](node* m) {
             auto* d = as<EXT_PE_DATA_s>(m);
             // The data slots start out null; the gate test below shows an evaluator being put
             // into the first one by a separate call.
             EXPECT_EQ(d->data[0], NULL_DOUBLE);
             ASSERT_NE(d->key, nullptr);
             // The key is compared by the length passed in, 8 characters, so nothing depends on a
             // terminating zero.
             EXPECT_EQ(std::string(d->key->string, 8), "ZEL/sine");
             EXPECT_EQ(d->int_array->values[0], 7);
         }},
    };
    for (const auto& c : cases) {
        // Each row is made twice, since a constructor might pass the permanence to the node but
        // ignore it elsewhere.
        for (int perm : {DS_permanent, DS_temporary}) {
            SCOPED_TRACE(std::string(c.name) + (perm == DS_permanent ? " permanent" : " temporary"));
            node* made = c.make(perm);
            // Ends the whole test on a null node, as the lines after it read through the pointer.
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(DS_node_type(made), c.type);
            EXPECT_EQ(DS_node_permanence(made), perm);
            c.check(made);
        }
    }
}

// The axis is a unit vector off the coordinate axes, so a default that merely picked a fixed axis
// would not be perpendicular to it in general.
TEST_F(Constructors, a_null_x_axis_becomes_a_unit_perpendicular_and_a_given_one_is_kept)
{
    const vector axis{0, 0.6, 0.8};
    // Neither unit length nor perpendicular: its dot product with the axis is 0.6. That it comes
    // back unchanged shows that a given x axis is not normalised or projected.
    const vector skew{1, 1, 0};
    const struct {
        const char* name;
        std::function<vector(vector)> x_axis_of;
    } makers[] = {
        {"circle", [&](vector x) { return GDS_create_circle({0, 0, 0}, axis, 1, DS_temporary, x)->x_axis; }},
        {"plane", [&](vector x) { return GDS_create_plane({0, 0, 0}, axis, DS_temporary, x)->x_axis; }},
        {"cylinder", [&](vector x) { return GDS_create_cylinder({0, 0, 0}, axis, 1, '+', DS_temporary, x)->x_axis; }},
        {"cone", [&](vector x) { return GDS_create_cone({0, 0, 0}, axis, 1, 0.6, 0.8, '+', DS_temporary, x)->x_axis; }},
        {"torus", [&](vector x) { return GDS_create_torus({0, 0, 0}, axis, 3, 1, '+', DS_temporary, x)->x_axis; }},
    };
    for (const auto& m : makers) {
        // The null vector stands for "no x axis given" and asks for the default.
        const vector made = m.x_axis_of(null_vector);
        EXPECT_NEAR(dot(made, made), 1.0, 1e-15) << m.name;
        EXPECT_NEAR(dot(made, axis), 0.0, 1e-15) << m.name;
        EXPECT_EQ(m.x_axis_of(skew), skew) << m.name << " keeps a given x axis exactly";
    }
}

TEST_F(Constructors, a_sphere_takes_both_default_axes_unless_both_are_given)
{
    // Only the axis is given. It is dropped, not completed with a perpendicular: the sphere falls
    // back to z and x for the pair, so a caller who cares about one axis must pass both.
    SPHERE_s* half = GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, {0, 1, 0}, null_vector);
    EXPECT_EQ(half->axis, (vector{0, 0, 1}));
    EXPECT_EQ(half->x_axis, (vector{1, 0, 0}));
    SPHERE_s* both = GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(both->axis, (vector{0, 1, 0}));
    EXPECT_EQ(both->x_axis, (vector{0, 0, 1}));
}

TEST_F(Constructors, limits_of_intersection_and_silhouette_curves)
{
    const hvec two[2] = {sample_hvec(1), sample_hvec(2)};
    // The start type holds for both ends here, so code that releases or changes the limits must
    // reckon with start and end being the same node.
    INTERSECTION_s* shared = GDS_create_intersection(nullptr, nullptr, 'H', two, '_', nullptr, DS_temporary);
    EXPECT_EQ(shared->end, shared->start) << "start 'H', end '_' share one limit";
    EXPECT_EQ(shared->scale, NULL_DOUBLE);
    EXPECT_EQ(shared->chart, nullptr);

    // With start 'L' the same end '_' means that there is no end limit at all, so the meaning of
    // '_' depends on the start type.
    INTERSECTION_s* open = GDS_create_intersection(nullptr, nullptr, 'L', two, '_', nullptr, DS_temporary);
    EXPECT_EQ(open->end, nullptr);

    // The type letter decides how many hvecs are read from the array. The same two are passed for
    // both ends, and 'L' takes just the first.
    INTERSECTION_s* both = GDS_create_intersection(nullptr, nullptr, 'T', two, 'L', two, DS_temporary);
    EXPECT_EQ(DS_variable_length(both->start), 2) << "type 'T' holds two hvecs";
    EXPECT_EQ(DS_variable_length(both->end), 1) << "type 'L' holds one";
    EXPECT_EQ(GDS_hvecs(both->start->hvec)[1].t, 2.0);

    SILHOUETTE_s* silhouette =
        GDS_create_silhouette(nullptr, {true, {0, 0, 1}}, 'A', '_', nullptr, 'P', two, DS_temporary);
    // For a silhouette a start of '_' gives a null start, so the hvec pointer passed with it may
    // be null.
    EXPECT_EQ(silhouette->start, nullptr);
    ASSERT_NE(silhouette->end, nullptr);
    EXPECT_EQ(DS_variable_length(silhouette->end), 2);
    EXPECT_TRUE(silhouette->from_infinity);
    EXPECT_EQ(silhouette->analytic_root, 'A');
}

TEST_F(Constructors, sense_flips)
{
    LINE_s* line = GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_permanent);
    // The return value is the new sense. A new line has '+', so two flips lead to '-' and back.
    EXPECT_EQ(GDS_flip_sense(nd(line)), '-');
    EXPECT_EQ(GDS_flip_sense(nd(line)), '+');
    line->sense = '?';
    // An unset '?' turns into '+', just as '-' does.
    EXPECT_EQ(GDS_flip_sense(nd(line)), '+');

    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    // Leaves the plane at '-', which the flip and swap below has to turn back.
    EXPECT_EQ(GTR_flip_sense(nd(plane)), '-');

    // The callee gets only untyped pointers, so it can reach the node only through the layout: the
    // node pointer must stay the first member, and what follows it is the caller's own.
    struct point_record {
        node* geometry;
        double value;
    } a{nd(plane), 1.0}, b{nd(line), 2.0};
    void* pair[2] = {&a, &b};
    // Returns the record that was first on entry, which is second in the pair once the call is
    // done.
    EXPECT_EQ(GDS_flip_and_swap(pair), &a);
    EXPECT_EQ(pair[0], &b);
    EXPECT_EQ(pair[1], &a);
    EXPECT_EQ(plane->sense, '+') << "the first record's node was flipped back";
}

TEST_F(Constructors, an_hvec_with_a_tangent_is_left_alone)
{
    hvec h = sample_hvec(0.5);
    // sample_hvec leaves the tangent null, so one has to be set for the early return to apply.
    // With null surfaces there is nothing to compute another from.
    h.tangent = {0, 1, 0};
    EXPECT_EQ(GDS_hvec_ensure_tangent(nullptr, nullptr, &h), 0) << "no surface is asked";
    EXPECT_EQ(h.tangent, (vector{0, 1, 0}));
}

TEST_F(Constructors, the_foreign_geometry_gate)
{
    int key_length = 8;
    int int_count = 0;
    int real_count = 2;
    int data_count = 1;
    // Starts at -1 so that the 0 expected afterwards must have been written by the call. It is set
    // back before the second call for the same reason.
    int status = -1;
    double reals[2] = {1.0, 2.0};
    double data[1] = {0.0};
    GDS_foreign_geometry_call(1, key_length, "ZEL/sine", int_count, nullptr, real_count, reals, data_count, data,
                              status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(data[0], 0.0) << "the evaluator is stored at the head of the data";

    status = -1;
    // Cleared again, as the first call left the evaluator here; otherwise an untouched slot could
    // not be told from one just filled.
    data[0] = 0.0;
    GDS_foreign_geometry_call(21, key_length, "ZEL/sine", int_count, nullptr, real_count, reals, data_count, data,
                              status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data[0], 0.0) << "a delete request does not reach the host";
}

}  // namespace
