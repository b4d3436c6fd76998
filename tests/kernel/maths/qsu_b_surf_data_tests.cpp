// Cached properties of B-surfaces: end classes and their original and
// extended copies, collapse tests, parameter scales, special forms and
// degeneracies.
#include "kernel/maths/qsu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

// Fixture for tests that ask a surface for a cached property and then read the letter or number
// left in its data node. Each test builds its own surface, mostly through bicubic, and hands it to
// free_surface. Several then compare live_blocks with 0 or with a count taken earlier, so a form,
// record or degeneracy that is not given back shows up as a wrong count.
class QsuBSurfData : public BsurfProps {
protected:
    // A temporary bicubic Bezier patch whose first row of vertices (u index
    // 0) is moved onto its first vertex, every other one `spread` away.
    static B_SURFACE_s* bicubic(double spread, bool u_closed = false, bool u_periodic = false)
    {
        // A vertex takes three values, and the first four vertices in the array are those of u
        // index 0. The loop puts vertices 1 and 3 at x + spread and vertex 2 exactly on vertex 0,
        // so a spread of 0 makes the whole row one point.
        std::vector<double> v = bicubic_vertices(4, 4);
        for (int j = 1; j < 4; ++j) {
            v[j * 3 + 0] = v[0] + spread * (j % 2);
            v[j * 3 + 1] = v[1];
            v[j * 3 + 2] = v[2];
        }
        NURBS_SURF_s* data = bge_test_surf(3, 3, 3, false, {{0, 1}, {4, 4}}, {{0, 1}, {4, 4}}, v);
        data->u_closed = u_closed;
        data->u_periodic = u_periodic;
        return GDS_create_b_surface(data);
    }

    // Frees the surface with everything its data holds.
    static void free_surface(B_SURFACE_s* s)
    {
        // This call takes the surface itself, so it runs while the surface and its data node still
        // stand. The data node may be null, since a test can detach it.
        QSU_b_surf_free_poly_data(s);
        if (SURFACE_DATA_s* d = s->data) {
            for (node* form : {d->analytic_form, d->swept_form, d->spun_form, d->blend_form})
                if (form != nullptr) DS_free(form);
            for (SU_DEGENERACY_s* g = d->degeneracy; g != nullptr;) {
                // The link is read before the node is freed, because it lies inside that node.
                SU_DEGENERACY_s* next = g->next;
                DS_free(g);
                g = next;
            }
            DS_free(d);
        }
        // The NURBS data is reached through the surface, so it goes before the surface node.
        BGE_free_nurbs_surf(s->nurbs);
        DS_free(s);
    }
};

}  // namespace

TEST_F(QsuBSurfData, EndClassesFromCollapseClosureAndPeriodicity)
{
    struct row {
        const char* name;
        double spread;
        bool closed;
        bool periodic;
        char u_start;
        int code;
    };
    // The spreads 5e-9 and 2e-8 lie on either side of the 1e-8 linear resolution, so they decide
    // whether the row counts as one point. Periodicity outranks both collapse and closure: the
    // third row is collapsed and closed, yet its class is P.
    const row rows[] = {
        {"collapsed first row", 0.0, false, false, 'D', 3},
        {"collapsed and closed", 0.0, true, false, 'E', 3},
        {"u-periodic, collapsed or not", 0.0, true, true, 'P', 0},
        {"vertices 5e-9 apart coincide", 5e-9, false, false, 'D', 3},
        {"vertices 2e-8 apart do not", 2e-8, false, false, 'B', 1},
        {"closed, not collapsed", 0.5, true, false, 'C', 1},
    };
    for (const row& r : rows) {
        B_SURFACE_s* s = bicubic(r.spread, r.closed, r.periodic);
        EXPECT_EQ(QSU_b_surf_u_start_class(s), r.code) << r.name;
        EXPECT_EQ(s->data->u_start, r.u_start) << r.name;
        EXPECT_EQ(s->data->original_u_start, r.u_start) << r.name;
        // The degeneracy test looks at the vertices and not at the class, so the periodic row with
        // spread 0 is degenerate although its class code is 0.
        EXPECT_EQ(QSU_b_surf_u_start_degenerate(s), r.spread < 1e-8) << r.name;
        EXPECT_EQ(QSU_b_surf_extended_u_start_class(s), r.code) << r.name;
        EXPECT_EQ(s->data->extended_u_start, r.u_start) << r.name;
        free_surface(s);
    }

    // Only the u direction is periodic here. The row at the v start shares just the corner vertex
    // with the collapsed row, so it gets the ordinary class B with code 1.
    B_SURFACE_s* s = bicubic(0.0, false, true);
    EXPECT_EQ(QSU_b_surf_u_end_class(s), 0) << "u-periodic: no collapse test at the end either";
    EXPECT_EQ(QSU_b_surf_v_start_class(s), 1);
    EXPECT_EQ(s->data->v_start, 'B');
    EXPECT_FALSE(QSU_b_surf_v_end_degenerate(s));
    // A stored letter answers without a new test: the code of "I" is 2.
    s->data->v_end = 'I';
    EXPECT_EQ(QSU_b_surf_v_end_class(s), 2);
    free_surface(s);
    EXPECT_EQ(live_blocks(), 0);
}

// The current letter can be cleared and found again, while the original letter is written once.
// The test goes through both ways of clearing it: by hand, and by a change that rebuilds the
// surface.
TEST_F(QsuBSurfData, OriginalClassOutlivesAChange)
{
    B_SURFACE_s* s = bicubic(0.0);
    ASSERT_EQ(QSU_b_surf_u_start_class(s), 3);
    // A class found later never overwrites the first one.
    s->data->u_start = '?';
    // Value 3 is the x coordinate of the second vertex in the row. Moving it by 1 pulls the row
    // apart, so the class found next is 1 in place of 3.
    s->nurbs->bspline_vertices->vertices[3] += 1.0;
    EXPECT_EQ(QSU_b_surf_u_start_class(s), 1);
    EXPECT_EQ(s->data->original_u_start, 'D');

    const std::string stopped = raised_by([&] { GDS_change(reinterpret_cast<node*>(s), GDS_change_rebuilt); });
    EXPECT_EQ(stopped, "") << "the change runs to its end";
    EXPECT_EQ(s->data->u_start, '?');
    EXPECT_EQ(s->data->original_u_start, 'D');
    free_surface(s);
}

// The regional scale keeps the turning of the control net as a record of
// two blocks; a change that alters the shape, extends or deletes the surface
// gives back all three, the others keep them.
TEST_F(QsuBSurfData, ChangeFreesTheRegionalScaleRecordWithItsBends)
{
    struct row {
        int kind;
        bool freed;
    };
    const row rows[] = {{GDS_change_none, false},          {GDS_change_rebuilt, true},
                        {GDS_change_curve_extended, true}, {GDS_change_surface_extended, true},
                        {GDS_change_kind_4, false},        {GDS_change_shape, true},
                        {GDS_change_deleting, true},       {GDS_change_transformed, false}};
    for (const row& r : rows) {
        B_SURFACE_s* s = bicubic(0.3);
        node* n = reinterpret_cast<node*>(s);
        // The classification comes before the baseline count, so a block it might leave behind is
        // not mistaken for part of the bend record.
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, n);
        s->data->scale = 1e-3;  // a cached global scale: no radii are sought
        const int before = live_blocks();
        double scale = 0.0;
        ASSERT_EQ(raised_by([&] { QSU_reg_scale(&scale, nullptr, n, 0.2, 0.8, 0.1, 0.9, false); }), "");
        ASSERT_NE(DS_find_ephemeral(n, QSU_bend_ephemeral), nullptr);
        ASSERT_EQ(live_blocks(), before + 3) << "the record and its two blocks";

        // The call tells the surface's attachments about a change and leaves the node in place.
        // Even after the deleting kind the surface is still there and is freed below.
        GDS_change(n, r.kind);
        EXPECT_EQ(DS_find_ephemeral(n, QSU_bend_ephemeral) == nullptr, r.freed) << "kind " << r.kind;
        EXPECT_EQ(live_blocks(), r.freed ? before : before + 3) << "kind " << r.kind;
        // For the kinds that keep the record, a shape change now gives it back, so every row
        // reaches free_surface with the count at its baseline.
        if (!r.freed) {
            GDS_change(n, GDS_change_shape);
            EXPECT_EQ(live_blocks(), before) << "kind " << r.kind;
        }
        free_surface(s);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(QsuBSurfData, ParameterScalesAreTheWholeSurfaceBounds)
{
    B_SURFACE_s* s = bicubic(0.3);
    double u_bound = 0.0;
    double v_bound = 0.0;
    // The expected bounds are computed straight from the NURBS data, with derivative orders 1,0
    // for u and 0,1 for v. The cached scales must equal them exactly.
    ASSERT_EQ(BSU_bound_derivs(nullptr, &u_bound, s->nurbs, 1, 0, NULL_INT, 0, NULL_INT, 0), 0);
    ASSERT_EQ(BSU_bound_derivs(nullptr, &v_bound, s->nurbs, 0, 1, NULL_INT, 0, NULL_INT, 0), 0);
    EXPECT_EQ(s->data->u_parameter_scale, NULL_DOUBLE);
    QSU_b_surf_parameter_scales(s);
    EXPECT_EQ(s->data->u_parameter_scale, u_bound);
    EXPECT_EQ(s->data->v_parameter_scale, v_bound);
    // 7.0 is a marker that differs from the computed bound. Getting it back shows that the stored
    // value was returned.
    s->data->v_parameter_scale = 7.0;
    EXPECT_EQ(QSU_b_surf_v_parameter_scale(s), 7.0) << "a cached scale is not computed again";
    EXPECT_EQ(QSU_b_surf_u_parameter_scale(s), u_bound);

    // The data node is made on first use.
    DS_free(s->data);
    // The pointer must be cleared after the free, since the accessor makes a new node only when it
    // finds none. The new node starts with unset classes and takes over the permanence of the
    // surface.
    s->data = nullptr;
    EXPECT_EQ(QSU_b_surf_u_parameter_scale(s), u_bound);
    ASSERT_NE(s->data, nullptr);
    EXPECT_EQ(s->data->u_start, '?');
    EXPECT_EQ(DS_node_permanence(s->data), DS_node_permanence(s));
    free_surface(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(QsuBSurfData, FormsReplaceAndFreeTheirPredecessors)
{
    B_SURFACE_s* s = bicubic(0.3);
    // The count is taken with the surface and its data node in place, so the later differences
    // count form nodes alone.
    const int before = live_blocks();
    const vector origin{0, 0, 0};
    const vector z{0, 0, 1};
    QSU_b_surf_set_plane_form(s, origin, z);
    EXPECT_EQ(s->data->analytic_form_type, 'P');
    QSU_b_surf_set_cylinder_form(s, origin, z, 2.0, '+');
    EXPECT_EQ(s->data->analytic_form_type, 'C');
    EXPECT_EQ(reinterpret_cast<CYLINDER_FORM_s*>(s->data->analytic_form)->radius, 2.0);
    QSU_b_surf_set_cone_form(s, origin, z, 1.0, 0.6, 0.8, '-');
    QSU_b_surf_set_sphere_form(s, origin, 3.0, '+');
    EXPECT_EQ(s->data->analytic_form_type, 'S');
    EXPECT_EQ(live_blocks(), before + 1) << "each replaced analytic form is freed";

    // A row gives the subtype passed in, the subtype expected in the form, and the letter expected
    // as the form type. X is not stored as given: a form swept in one direction turns it into =,
    // one swept in both directions turns X and = alike into T. L is kept.
    struct subtype_case {
        const char* name;
        void (*set)(B_SURFACE_s*, char);
        char given;
        char stored;
        char letter;
    };
    const subtype_case cases[] = {
        {"swept in u, X", [](B_SURFACE_s* b, char c) { QSU_b_surf_set_u_swept_form(b, {1, 0, 0}, c); }, 'X', '=', 'U'},
        {"swept in v, L", [](B_SURFACE_s* b, char c) { QSU_b_surf_set_v_swept_form(b, {1, 0, 0}, c); }, 'L', 'L', 'V'},
        {"swept in u and v, X",
         [](B_SURFACE_s* b, char c) { QSU_b_surf_set_uv_swept_form(b, {1, 0, 0}, {0, 1, 0}, c, 'P'); }, 'X', 'T', 'D'},
        {"swept in u and v, =", [](B_SURFACE_s* b, char c) { QSU_b_surf_set_uv_swept_form(b, {1, 0, 0}, {0, 1, 0}, c, 'P'); },
         '=', 'T', 'D'},
    };
    for (const subtype_case& c : cases) {
        c.set(s, c.given);
        EXPECT_EQ(s->data->swept_form_type, c.letter) << c.name;
        // The form is held as a plain node pointer, so its type letter must choose the structure
        // to read it as. D marks the form with two directions, whose first subtype is checked
        // here.
        const char stored = s->data->swept_form_type == 'D'
                                ? reinterpret_cast<SWEPT_UV_FORM_s*>(s->data->swept_form)->subtype_u
                                : reinterpret_cast<SWEPT_FORM_s*>(s->data->swept_form)->subtype;
        EXPECT_EQ(stored, c.stored) << c.name;
    }
    QSU_b_surf_set_u_spun_form(s, origin, z, 'X');
    EXPECT_EQ(reinterpret_cast<SPUN_FORM_s*>(s->data->spun_form)->subtype, '=');
    QSU_b_surf_set_v_spun_form(s, origin, z, 'R');
    EXPECT_EQ(s->data->spun_form_type, 'V');
    EXPECT_EQ(reinterpret_cast<SPUN_FORM_s*>(s->data->spun_form)->subtype, 'R');
    QSU_b_surf_set_pipe_form(s, 2.0, 1.0, 'U', 'V');
    // Setting the pipe form a second time lets the count below show that the first blend form was
    // freed.
    QSU_b_surf_set_pipe_form(s, 3.0, 1.0, 'U', 'V');
    EXPECT_EQ(s->data->blend_form_type, 'V');
    EXPECT_EQ(live_blocks(), before + 4) << "one analytic, swept, spun and blend form each";

    // The status N records that there are none. Adding one turns it into F, and each addition is
    // linked in front of the list, so type 2 precedes type 1.
    QSU_b_surf_set_no_degeneracy(s);
    EXPECT_EQ(s->data->degeneracy_status, 'N');
    QSU_b_surf_add_degeneracy(s, origin, z, {0, 1}, {0, 0}, 1);
    QSU_b_surf_add_degeneracy(s, {1, 0, 0}, z, {0, 0}, {0, 1}, 2);
    EXPECT_EQ(s->data->degeneracy_status, 'F');
    ASSERT_NE(s->data->degeneracy, nullptr);
    EXPECT_EQ(s->data->degeneracy->type, 2) << "the newest at the head";
    EXPECT_EQ(s->data->degeneracy->next->type, 1);
    free_surface(s);
    EXPECT_EQ(live_blocks(), 0);
}

// A vertex is read by its layout: the weight of a rational vertex is its
// last value and divides the coordinates before it; a coordinate the layout
// lacks reads as 0.
TEST_F(QsuBSurfData, VertexIsThePointOfItsLayout)
{
    struct layout_row {
        const char* name;
        int dim;
        bool rational;
        std::vector<double> first_vertex;
        vector expected;
    };
    const std::vector<layout_row> rows = {
        {"rational space point", 4, true, {2, 4, 6, 2}, {1, 2, 3}},
        {"rational plane point", 3, true, {2, 4, 2}, {1, 2, 0}},
        {"plane point", 2, false, {2, 4}, {2, 4, 0}},
        {"space point", 3, false, {2, 4, 6}, {2, 4, 6}},
    };
    for (const layout_row& r : rows) {
        // Only the vertex at 0,0 is read back. The others get filler coordinates i + c and weight
        // 1, for example 2, 3, 4, 1 for i = 2 in the rational space row.
        std::vector<double> v;
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < r.dim; ++c) {
                const bool weight = r.rational && c == r.dim - 1;
                v.push_back(i == 0 ? r.first_vertex[c] : (weight ? 1.0 : i + c));
            }
        }
        // Degree 1 with two double knots gives two vertices in each direction, hence the four made
        // above.
        NURBS_SURF_s* data = bge_test_surf(1, 1, r.dim, r.rational, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, v);
        B_SURFACE_s* s = GDS_create_b_surface(data);
        vector p{};
        QSU_b_surf_vertex(&p, s, 0, 0);
        // The divisions are exact in doubles, such as 2/2, 4/2 and 6/2 for the first row, so the
        // comparison needs no tolerance.
        EXPECT_EQ(p.x, r.expected.x) << r.name;
        EXPECT_EQ(p.y, r.expected.y) << r.name;
        EXPECT_EQ(p.z, r.expected.z) << r.name;
        free_surface(s);
    }
}
