// Growing a composite surface of an older file by a column or row of
// patches at its open ends: the grown composite must reproduce the old one
// over its old box (shifted by a new first column or row), continue its
// edge polynomials into the new patches, and bring its users along (the
// "PARASURF" references move past a new first column or row, intersections
// lose their parameters on it).
#include "receive_driver_fixture.h"

#include <cmath>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/spl.h"
#include "kernel/transfer/mod.h"
#include "kernel/transfer/mod_rcv_walk.h"
#include "tests/kernel/maths/bge_reference.h"

namespace {

using receive_test::ReceiveDriver;
using mod_rcv::as_node;

double gap(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

// A 2 x 2 bicubic composite over 0, 0, 0, 0, 1, 2, 2, 2, 2 both ways, C2
// inside and curved in z, open at all four ends.
const std::vector<double> knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
std::vector<double> vertices()
{
    std::vector<double> v;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) v.insert(v.end(), {double(i), double(j), 0.1 * std::sin(i + 2.0 * j) + 0.05 * i * j});
    return v;
}

// The point of the clamped cubic B-spline of 3-d vertices at t, its first
// or last polynomial continued outside [0, 2] (de Boor on the end span).
vector curve_point(const std::vector<double>& vertices, double t)
{
    return bge_reference::de_boor_point(knots, vertices, 4, t);
}

// The surface of the 5 x 5 vertices at (u, v), end polynomials continued.
vector surface_point(const std::vector<double>& vertices, double u, double v)
{
    std::vector<double> column;
    for (int j = 0; j < 5; ++j) {
        const std::vector<double> row(vertices.begin() + j * 15, vertices.begin() + j * 15 + 15);
        const vector p = curve_point(row, u);
        column.insert(column.end(), {p.x, p.y, p.z});
    }
    return curve_point(column, v);
}

class GrowComposite : public ReceiveDriver {
protected:
    CPS_s* composite()
    {
        const std::vector<double> v = vertices();
        BSPLINE_SURF_s* b =
            GDS_create_bspline_surf(3, 5, 5, 4, 4, v.data(), knots.data(), false, knots.data(), false, DS_permanent);
        CPS_s* cps = GDS_create_cps(nullptr, b, '+', DS_permanent);
        SPL_cps_ensure_bezier(cps);
        return cps;
    }

    static vector point(node* s, double u, double v)
    {
        svec p{};
        EXPECT_EQ(QSU_svec_at_parms(&p, nullptr, 0, 0, u, v, s, false, false), 0) << u << ", " << v;
        return p.pvec;
    }

    static void counts(CPS_s* c, int* cols, int* rows)
    {
        SPL_cps_ensure_bezier(c);
        *cols = c->bezier->col_count;
        *rows = c->bezier->row_count;
    }
};

TEST_F(GrowComposite, PatchGridGrowsOnlyWhereTheRequestedPointLiesOutside)
{
    const double tiny = 1e-3 * RES_linear();
    struct {
        double u, v;
        int cols, rows;
        double du, dv;  // where the old (0, 0) lies in the grown composite
    } const cases[] = {
        {-0.1, 1.0, 3, 2, 1, 0},   // a column before the first
        {2.1, 1.0, 3, 2, 0, 0},    // a column after the last
        {1.0, -0.1, 2, 3, 0, 1},   // a row before the first
        {1.0, 2.3, 2, 3, 0, 0},    // a row after the last
        {-0.1, 2.1, 3, 3, 1, 0},   // a column before and a row after
        {1.0, 1.0, 2, 2, 0, 0},    // inside: nothing
        {-tiny, 1.0, 2, 2, 0, 0},  // within the linear precision of the end
    };
    for (const auto& c : cases) {
        CPS_s* old = composite();
        CPS_s* cps = reinterpret_cast<CPS_s*>(GDS_plagiarize(as_node(old), DS_permanent));
        ASSERT_TRUE(MOD__grow_cps_at(cps, c.u, c.v)) << c.u << ", " << c.v;
        int cols = 0, rows = 0;
        counts(cps, &cols, &rows);
        EXPECT_EQ(cols, c.cols) << c.u << ", " << c.v;
        EXPECT_EQ(rows, c.rows) << c.u << ", " << c.v;
        for (double u : {0.0, 0.3, 1.0, 1.7, 2.0})
            for (double v : {0.0, 0.6, 1.0, 2.0})
                EXPECT_LT(gap(point(as_node(cps), u + c.du, v + c.dv), point(as_node(old), u, v)), 1e-10)
                    << "grown at " << c.u << ", " << c.v << ": old point " << u << ", " << v;
    }
}

TEST_F(GrowComposite, OpenEndsGainPatchesContinuingTheEdgePolynomials)
{
    CPS_s* old = composite();
    CPS_s* cps = reinterpret_cast<CPS_s*>(GDS_plagiarize(as_node(old), DS_permanent));
    MOD__grow_composite(cps);
    int cols = 0, rows = 0;
    counts(cps, &cols, &rows);
    ASSERT_EQ(cols, 4) << "two columns, the second one past the shifted numbering";
    ASSERT_EQ(rows, 4);
    // Inside the old box: the old composite at (u, v) is the grown one at
    // (u + 1, v + 1).
    for (double u = 0; u <= 2.0; u += 0.25)
        for (double v = 0; v <= 2.0; v += 0.25)
            EXPECT_LT(gap(point(as_node(cps), u + 1, v + 1), point(as_node(old), u, v)), 1e-10) << u << ", " << v;
    // The new patches continue the old end polynomials 0.1 past each end:
    // grown u = s in the first column is old u = -0.1 + 0.1 s, grown
    // u = 3 + s in the last is old u = 2 + 0.1 s (v likewise).
    const std::vector<double> v = vertices();
    for (double s : {0.0, 0.5, 1.0})
        for (double w : {0.0, 0.7, 2.0}) {
            EXPECT_LT(gap(point(as_node(cps), s, w + 1), surface_point(v, -0.1 + 0.1 * s, w)), 1e-10) << s << ", " << w;
            EXPECT_LT(gap(point(as_node(cps), 3 + s, w + 1), surface_point(v, 2 + 0.1 * s, w)), 1e-10) << s << ", " << w;
            EXPECT_LT(gap(point(as_node(cps), w + 1, s), surface_point(v, w, -0.1 + 0.1 * s)), 1e-10) << w << ", " << s;
            EXPECT_LT(gap(point(as_node(cps), w + 1, 3 + s), surface_point(v, w, 2 + 0.1 * s)), 1e-10) << w << ", " << s;
        }
    EXPECT_LT(gap(point(as_node(cps), 0, 0), surface_point(v, -0.1, -0.1)), 1e-10) << "the corner patch";
}

TEST_F(GrowComposite, UsersFollowTheGrownComposite)
{
    CPS_s* cps = composite();
    PARASURF_s* para = GDS_create_parasurf(cps, 1, 0, '+', DS_permanent);
    MOD_attach_geometric_owner(as_node(cps), as_node(para));
    PLANE_s* plane = GDS_create_plane({0, 1, 0}, {0, 1, 0}, DS_permanent, null_vector);
    hvec start = GDS_bare_hvec({0.5, 1, 0}), end = GDS_bare_hvec({1.5, 1, 0});
    for (hvec* h : {&start, &end}) {
        h->u[0] = 0.25;
        h->v[0] = 0.5;
        h->u[1] = -0.3;  // outside the box
        h->v[1] = 1.0;
    }
    INTERSECTION_s* on_cps =
        GDS_create_intersection(as_node(plane), as_node(cps), 'L', &start, 'L', &end, DS_permanent);
    MOD_attach_geometric_owner(as_node(cps), as_node(on_cps));
    MOD_attach_geometric_owner(as_node(plane), as_node(on_cps));

    MOD__grow_composite(cps);

    EXPECT_EQ(para->col, 2) << "past the new first column";
    EXPECT_EQ(para->row, 1) << "past the new first row";
    for (LIMIT_s* l : {on_cps->start, on_cps->end}) {
        const hvec& h = GDS_hvecs(l->hvec)[0];
        EXPECT_EQ(h.u[1], NULL_DOUBLE);
        EXPECT_EQ(h.v[1], NULL_DOUBLE);
        EXPECT_EQ(h.u[0], 0.25) << "the plane's side is kept";
        EXPECT_EQ(h.v[0], 0.5);
    }
}

}  // namespace
