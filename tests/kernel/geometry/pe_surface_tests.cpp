// Evaluator-defined surfaces on the frustrum's own evaluators: linear
// continuation beyond the unit square, transforms, the internal kinds and
// their damaged data, corner parameterisation, the bicubic patch, and the
// parameter properties with their clean-up after a failure.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/pe_surface_fixture.h"
#include "tests/kernel/maths/report_capture.h"
#include "kernel/maths/gtr.h"
#include "frustrum/fru.h"

#include <cstring>
#include <string>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

PE_SURF_s* internal_surface(int geom_type, int real_count, const double* reals, node* inner)
{
    INT_PE_DATA_s* data = GDS_create_int_pe_data(geom_type, real_count, reals, 0, nullptr, DS_temporary);
    node* geometry[1] = {inner};
    return GDS_create_pe_surf(as_node(data), 'I', nullptr, nullptr, inner ? 1 : 0, geometry, '+', DS_temporary);
}

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace

TEST_F(Evaluation, ForeignPeSurfaceContinuesLinearlyBeyondTheSquare)
{
    node* franke = as_node(foreign_surface("ZEL/franke"));
    const double v = 0.4;
    vector edge[3];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, edge, 1, 1, 1.0, v, franke, true, false), 0);
    vector beyond[3];
    EXPECT_EQ(QSU_svec_at_parms(&s, beyond, 1, 1, 1.2, v, franke, true, false), 2);
    expect_near(beyond[0], edge[0] + 0.2 * edge[1], 1e-12, "point");
    expect_near(beyond[1], edge[1], 1e-12, "D(1,0)");
    EXPECT_EQ(s.surface, nullptr) << "status 2 empties the svec";

    // Inside the square the evaluator's own answer comes back.
    vector inside[3];
    ASSERT_EQ(QSU_svec_at_parms(&s, inside, 1, 1, 0.3, v, franke, true, false), 0);
    EXPECT_NEAR(inside[1].x, 1.0, 0.0);
    EXPECT_NEAR(inside[2].y, 1.0, 0.0);
}

TEST_F(Evaluation, PeTransformMovesThePointAndTurnsTheDerivatives)
{
    // A quarter turn about z through (1, 2, 0), then the same scaled by 2
    // about (0, 0, 5): derivatives turn and scale but never translate.
    struct transform_case {
        const char* name;
        TRANSFORM_s* transform;
        double factor;
        bool turned;
    };
    const transform_case cases[] = {
        {"rotation", GTR_create_rotation({1, 2, 0}, {0, 0, 1}, 1.0, 0.0, DS_temporary), 1.0, true},
        {"scaling", GTR_create_scaling(2.0, {0, 0, 5}, DS_temporary), 2.0, false},
    };
    node* plain = as_node(foreign_surface("ZEL/franke"));
    for (const transform_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* moved = as_node(foreign_surface("ZEL/franke", c.transform));
        vector a[6], b[6];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, a, 2, 2, 0.3, 0.6, plain, true, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&s, b, 2, 2, 0.3, 0.6, moved, true, false), 0);
        vector p = a[0];
        MAT_transform_point(p, c.transform);
        expect_near(b[0], p, 1e-12, "point");
        for (int k = 1; k < 6; ++k) {
            const vector d = a[k];
            const vector want = c.factor * (c.turned ? vector{-d.y, d.x, d.z} : d);
            expect_near(b[k], want, 1e-12, "entry " + std::to_string(k));
        }
    }
}

TEST_F(Evaluation, PeCornerPointIsParameterisedByTheCornerTest)
{
    node* franke = as_node(foreign_surface("ZEL/franke"));
    svec corner{};
    ASSERT_EQ(QSU_svec_at_parms(&corner, nullptr, 0, 0, 1.0, 0.0, franke, false, false), 0);
    svec s{franke, corner.pvec, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&s), 0);
    EXPECT_EQ(s.u, 1.0);
    EXPECT_EQ(s.v, 0.0);
}

TEST_F(Evaluation, InternalPeSurfacesAndTheirDamagedData)
{
    node* franke = as_node(foreign_surface("ZEL/franke"));
    const double box[4] = {0.2, 0.6, 0.1, 0.5};
    node* reparm = as_node(internal_surface(1, 4, box, franke));
    vector inner[3], outer[3];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, inner, 1, 1, 0.4, 0.3, franke, true, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&s, outer, 1, 1, 0.5, 0.5, reparm, true, false), 0);
    expect_near(outer[0], inner[0], 1e-14, "point");
    expect_near(outer[1], 0.4 * inner[1], 1e-14, "D(1,0) scaled by the box");
    expect_near(outer[2], 0.4 * inner[2], 1e-14, "D(0,1) scaled by the box");

    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const double distance[1] = {0.5};
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 0.3, 0.7, as_node(internal_surface(2, 1, distance, plane)), false,
                                false),
              0);
    expect_near(s.pvec, {0.3, 0.7, 0.5}, 1e-14, "offset of a plane");

    struct damaged_case {
        const char* name;
        node* surface;
    };
    const damaged_case damaged[] = {
        {"reparameterised with three reals", as_node(internal_surface(1, 3, box, franke))},
        {"reparameterised on a plane", as_node(internal_surface(1, 4, box, plane))},
        {"reparameterised on nothing", as_node(internal_surface(1, 4, box, nullptr))},
        {"offset without its distance", as_node(internal_surface(2, 0, nullptr, plane))},
        {"offset of a curve", as_node(internal_surface(2, 1, distance, as_node(GDS_create_line(
                                                                              {0, 0, 0}, {1, 0, 0}, DS_temporary))))},
        {"unknown internal kind", as_node(internal_surface(7, 1, distance, plane))},
    };
    for (const damaged_case& c : damaged) {
        vector d[3];
        EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 0.5, 0.5, c.surface, true, false), 1) << c.name;
    }
}

TEST_F(Evaluation, BicubicPatchDerivativesMatchTheirClosedForms)
{
    // The patch of P(u, v) = (u, v, u^3 + u v^2 - v^3): its control points
    // follow from the Bernstein form of each monomial.
    const auto f = [](double u, double v) { return u * u * u + u * v * v - v * v * v; };
    double control[48];
    // z control values of the monomials: u^3 -> [0,0,0,1] in u; u v^2 ->
    // [0,1/3,2/3,1] x [0,0,1/3,1]; v^3 -> [0,0,0,1] in v.
    const double u3[4] = {0, 0, 0, 1}, u1[4] = {0, 1.0 / 3, 2.0 / 3, 1}, v2[4] = {0, 0, 1.0 / 3, 1};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double* p = control + 3 * (i + 4 * j);
            p[0] = i / 3.0;
            p[1] = j / 3.0;
            p[2] = u3[i] + u1[i] * v2[j] - u3[j];
        }
    const double u = 0.3, v = 0.8;
    vector d[6];
    QSU_bicubic_patch_derivs(control, d, 2, 2, u, v, nullptr, true);
    expect_near(d[0], {u, v, f(u, v)}, 1e-14, "point");
    expect_near(d[1], {1, 0, 3 * u * u + v * v}, 1e-13, "P_u");
    expect_near(d[2], {0, 0, 6 * u}, 1e-12, "P_uu");
    expect_near(d[3], {0, 1, 2 * u * v - 3 * v * v}, 1e-13, "P_v");
    expect_near(d[4], {0, 0, 2 * v}, 1e-12, "P_uv");
    expect_near(d[5], {0, 0, 2 * u - 6 * v}, 1e-12, "P_vv");

    // A triangular first-order request leaves P_uv out.
    vector t[3];
    QSU_bicubic_patch_derivs(control, t, 1, 1, u, v, nullptr, true);
    expect_near(t[2], d[3], 0.0, "P_v third");
}

namespace {

// An external PE surface without parameter properties; `found` false
// leaves the evaluator slot empty, as for a name the frustrum does not know.
PE_SURF_s* bare_foreign_surface(const char* name, const double (&reals)[3], bool found = true)
{
    const int length = static_cast<int>(std::strlen(name));
    EXT_PE_DATA_s* data = GDS_create_ext_pe_data(name, length, 1, 0, nullptr, 3, reals, DS_temporary);
    if (found) {
        int key_length = length, int_count = 0, real_count = 3, data_count = 1, status = -1;
        FRU_lookup_surface(name, &key_length, &int_count, nullptr, &real_count, reals, &data_count,
                           reinterpret_cast<FRU_evaluator_cell*>(data->data), &status);
        EXPECT_EQ(status, 0);
    }
    return GDS_create_pe_surf(as_node(data), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary);
}

std::string letters(const SU_PARAM_PROPS_s* p)
{
    return {p->u_start, p->u_end, p->v_start, p->v_end};
}

}  // namespace

TEST_F(Evaluation, PeSurfacePropertiesFromTheFrustrumAndTheShape)
{
    // The corrugated surface over u in [0, 2], v in [0, 3]: open both ways.
    PE_SURF_s* corrugated = bare_foreign_surface("ZEL/corrugated", {0.1, 2, 3});
    ASSERT_TRUE(QSU_pe_param_props(corrugated));
    SU_PARAM_PROPS_s* props = corrugated->props;
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->uint.low, 0.0);
    EXPECT_EQ(props->uint.high, 2.0);
    EXPECT_EQ(props->vint.high, 3.0);
    EXPECT_EQ(letters(props), "BBBB");
    EXPECT_TRUE(QSU_pe_param_props(corrugated)) << "a second call answers at once";
    EXPECT_EQ(corrugated->props, props);

    // Franke's surface has no interval from the frustrum: null intervals and
    // the letters of the shape test alone.
    PE_SURF_s* franke = bare_foreign_surface("ZEL/franke", {0, 1, 1});
    ASSERT_TRUE(QSU_pe_param_props(franke));
    EXPECT_TRUE(interval_is_null(franke->props->uint));
    EXPECT_TRUE(interval_is_null(franke->props->vint));
    EXPECT_EQ(letters(franke->props), "BBBB");

    // Franke reparameterised onto a line across it (u collapsed to 0.4):
    // each v side is one point and the u sides coincide.
    const double line_box[4] = {0.4, 0.4, 0.1, 0.5};
    PE_SURF_s* collapsed = internal_surface(1, 4, line_box, as_node(franke));
    ASSERT_TRUE(QSU_pe_param_props(collapsed));
    EXPECT_TRUE(interval_is_null(collapsed->props->uint));
    EXPECT_EQ(letters(collapsed->props), "CCDD");

    // An offset of a cylinder takes the cylinder's classes: periodic round u.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary, {1, 0, 0}));
    const double distance[1] = {0.5};
    PE_SURF_s* offset = internal_surface(2, 1, distance, cylinder);
    ASSERT_TRUE(QSU_pe_param_props(offset));
    EXPECT_NEAR(offset->props->uint.high - offset->props->uint.low, two_pi, 1e-12);
    EXPECT_EQ(offset->props->u_start, 'P');
    EXPECT_EQ(offset->props->u_end, 'P');
}

// A failed call leaves no properties behind, so that later enquiries do
// not read an empty node as known.
TEST_F(Evaluation, FailedPeSurfacePropertiesAreTakenOffAgain)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const double distance[1] = {0.5};
    PE_SURF_s* unknown_kind = internal_surface(3, 1, distance, plane);
    {
        report_capture reports;
        EXPECT_FALSE(QSU_pe_param_props(unknown_kind));
        EXPECT_EQ(unknown_kind->props, nullptr);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "Unknown internal PE surface");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_interface);
        EXPECT_EQ(reports.all()[0].file, "QSU_PE_UTILS");
    }
    PE_SURF_s* offset_of_nothing = internal_surface(2, 1, distance, nullptr);
    EXPECT_FALSE(QSU_pe_param_props(offset_of_nothing));
    EXPECT_EQ(offset_of_nothing->props, nullptr);

    // The frustrum does not know this evaluator, so the shape test cannot
    // evaluate it: the severe report unwinds and the node goes again.
    PE_SURF_s* unknown = bare_foreign_surface("ZEL/franke", {0, 1, 1}, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        report_capture reports;
        EXPECT_EQ(raised_by([&] { QSU_pe_param_props(unknown); }), "class 1 QSU_pe_shape") << attempt;
        EXPECT_EQ(unknown->props, nullptr) << attempt;
    }
}

// The host's parameters are mapped onto the surface's box unless the u
// interval is the unit one within RES_linear; then u is passed as given,
// and v is mapped only when its own interval is not unit.
TEST_F(Evaluation, PeBoxMapsParametersUnlessItsUIntervalIsUnit)
{
    const double near_one = 1.0 + 0.5 * RES_linear();
    struct box_case {
        const char* name;
        interval u_box;
        interval v_box;
        double u_factor;  // x of the point per unit u, and of D(1,0)
        double v_factor;  // y of the point per unit v, and of D(0,1)
    };
    const box_case cases[] = {
        {"u interval unit within RES_linear", {0.0, near_one}, {0.0, 1.0}, 1.0, 1.0},
        {"both intervals unit within RES_linear", {0.0, near_one}, {0.0, near_one}, 1.0, 1.0},
        {"u interval [0, 2]", {0.0, 2.0}, {0.0, 1.0}, 2.0, 1.0},
        {"u interval [0, 2], v within RES_linear of unit", {0.0, 2.0}, {0.0, near_one}, 2.0, near_one},
        {"v interval [0, 3] alone", {0.0, 1.0}, {0.0, 3.0}, 1.0, 3.0},
    };
    const double u = 0.3, v = 0.4;
    for (const box_case& c : cases) {
        PE_SURF_s* surface = foreign_surface("ZEL/franke");
        surface->props->uint = c.u_box;
        surface->props->vint = c.v_box;
        vector d[4];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 1, u, v, as_node(surface), false, false), 0) << c.name;
        EXPECT_EQ(d[0].x, c.u_factor * u) << c.name;
        EXPECT_EQ(d[0].y, c.v_factor * v) << c.name;
        EXPECT_EQ(d[1].x, c.u_factor) << c.name << ": D(1,0)";
        EXPECT_EQ(d[2].y, c.v_factor) << c.name << ": D(0,1)";
    }
}

// Derivatives the host leaves out come from the bicubic approximation: the
// orders it holds from its Bernstein form, every order above 3 a zero
// vector.
TEST_F(Evaluation, PeMissingDerivativesComeFromTheBicubicApproximation)
{
    double control[48];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double* p = control + 3 * (i + 4 * j);
            p[0] = i / 3.0;
            p[1] = j / 3.0;
            p[2] = (i == 3 ? 1.0 : 0.0) + (j == 3 ? 0.5 : 0.0);
        }
    PE_SURF_s* surface = foreign_surface("ZEL/franke");
    surface->approx = as_node(GDS_create_basic_patch(3, 4, 4, control, DS_temporary));
    const double u = 0.3, v = 0.4;
    vector d[5];
    for (vector& x : d) x = null_vector;
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 4, 0, u, v, as_node(surface), false, false), 0);
    expect_near(d[3], QSU__bicubic_patch_point(control, u, v, 3, 0), 1e-12, "D(3,0) from the patch");
    EXPECT_FALSE(vector_is_null(d[4])) << "D(4,0) is given";
    expect_near(d[4], {0.0, 0.0, 0.0}, 0.0, "D(4,0) of a bicubic");
}
