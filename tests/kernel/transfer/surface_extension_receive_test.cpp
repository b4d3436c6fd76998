// Receive's extension of face surfaces: a face on a B-surface whose
// parameter box reaches beyond the surface's range has its surface
// extended to cover the box, with the warning "Failed to extend surface"
// only when the extension is refused; and a received B-surface cut down to
// its used knots is extended back over its old range.
#include "kernel/construct/cns.h"
#include "kernel/maths/qsu.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class SurfaceExtensionReceive : public FaceFixture {
protected:
    // A B-surface of degree 1 in v over [0, 1]^2 whose u rows are `rows`.
    static B_SURFACE_s* ruled(int u_degree, const std::vector<vector>& rows, double height, bool u_closed)
    {
        std::vector<double> vertices;
        for (const vector& p : rows)
            for (double z : {0.0, height}) vertices.insert(vertices.end(), {p.x, p.y, p.z + z});
        const int n = static_cast<int>(rows.size());
        std::vector<double> uk;
        std::vector<int> um;
        for (int s = 0; s <= n - u_degree; ++s) {
            uk.push_back(double(s) / (n - u_degree));
            um.push_back(s == 0 || s == n - u_degree ? u_degree + 1 : 1);
        }
        const double vk[] = {0, 1};
        const int vm[] = {2, 2};
        return GDS_create_b_surface_of_data(u_degree, 1, n, 2, vertices.data(), static_cast<int>(uk.size()), 2,
                                            uk.data(), vk, um.data(), vm, false, false, u_closed, false, false, 3, '+',
                                            DS_temporary);
    }

    // A body of one face on the surface bounded by the uv rectangle, each
    // halfedge carrying an SP-curve (the fin of a tolerant edge).
    template <class Position>
    BODY_s* body_of_face(node* surface, double u0, double u1, double v0, double v1, Position position)
    {
        FACE_s* f = face(surface);
        const double corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        std::vector<VERTEX_s*> vs;
        std::vector<node*> sps;
        for (int k = 0; k < 4; ++k) vs.push_back(vertex(position(corners[k][0], corners[k][1])));
        std::vector<side> sides;
        for (int k = 0; k < 4; ++k) {
            const int m = (k + 1) % 4;
            const double uv[] = {corners[k][0], corners[k][1], corners[m][0], corners[m][1]};
            const double knots[] = {0, 1};
            const int mults[] = {2, 2};
            B_CURVE_s* pcurve = GDS_create_b_curve(2, 1, 2, uv, 2, knots, mults, false, false, false, DS_temporary);
            sps.push_back(as_node(GDS_create_sp_curve(pcurve, surface, DS_temporary)));
            sides.push_back({sps.back(), vs[k], vs[m], true});
        }
        const std::vector<HALFEDGE_s*> hs = loop(f, sides);
        for (std::size_t k = 0; k < hs.size(); ++k) hs[k]->curve = sps[k];
        auto* body = make<BODY_s>(BODY_nt);
        auto* region = make<REGION_s>(REGION_nt);
        auto* shell = make<SHELL_s>(SHELL_nt);
        body->region = region;
        region->shell = shell;
        shell->face = f;
        return body;
    }

    static vector point(node* surface, double u, double v)
    {
        svec s{};
        EXPECT_LE(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 2);
        return s.pvec;
    }

    static bool warned(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
};

TEST_F(SurfaceExtensionReceive, FaceSurfaceIsExtendedToCoverItsParameterBox)
{
    B_SURFACE_s* sheet = ruled(1, {{0, 0, 0}, {1, 0, 0}}, 1.0, false);
    BODY_s* body =
        body_of_face(as_node(sheet), -0.1, 1.0, 0.0, 1.0, [](double u, double v) { return vector{u, 0, v}; });
    report_capture capture;
    const std::string raised = raised_by([&] { MOD__rcv_extend_face_surfaces(body, true); });
    ASSERT_FALSE(raised == "QTP_parameter_box") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_FALSE(warned(capture, "Failed to extend surface"));
    EXPECT_FALSE(warned(capture, "Failed to get parameter box of face"));
    EXPECT_LE(sheet->nurbs->u_knots->knots[0], -0.1);
    EXPECT_LE(sheet->data->extended_uint.low, -0.1);
    EXPECT_EQ(sheet->data->extended_u_start, 'B');
    const vector p = point(as_node(sheet), -0.1, 0.5);
    EXPECT_NEAR(p.x, -0.1, 1e-12);
    EXPECT_NEAR(p.z, 0.5, 1e-12);
}

TEST_F(SurfaceExtensionReceive, RefusedExtensionWarns)
{
    // A square tube, closed in u: it cannot grow there.
    B_SURFACE_s* tube = ruled(1, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}, 1.0, true);
    BODY_s* body = body_of_face(as_node(tube), -0.1, 0.5, 0.0, 1.0,
                                [](double u, double v) { return vector{1 - 4 * u, 4 * u, v}; });
    const NURBS_SURF_s* data = tube->nurbs;
    report_capture capture;
    const std::string raised = raised_by([&] { MOD__rcv_extend_face_surfaces(body, true); });
    ASSERT_FALSE(raised == "QTP_parameter_box") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(warned(capture, "Failed to extend surface"));
    EXPECT_EQ(tube->nurbs, data);
}

TEST_F(SurfaceExtensionReceive, CutDownSurfaceGetsItsRangeBack)
{
    // A bicubic patch over [0, 1]^2 continued straight to u = -1e-5: the
    // short straight span is dropped and the surface extended back.
    std::vector<double> vertices;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) vertices.insert(vertices.end(), {double(i), double(j), 0.1 * i * j});
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, k, k, m, m, false, false, false,
                                                  false, false, 3, '+', DS_temporary);
    ASSERT_EQ(CNS_extend_b_surface_to_box(s, -0.5, 1.0, 0.0, 1.0), 0);
    // Pull the straight span in to [-1e-5, 0], keeping it straight at the
    // same speed.
    NURBS_SURF_s* d = s->nurbs;
    d->u_knots->knots[0] = -1e-5;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) {
                double& x = d->bspline_vertices->vertices[(i * 4 + j) * 3 + c];
                const double edge = d->bspline_vertices->vertices[(3 * 4 + j) * 3 + c];
                x = edge + (x - edge) * (1e-5 / 0.5);
            }
    GDS_change(as_node(s), GDS_change_shape);
    std::vector<vector> before;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b) before.push_back(point(as_node(s), -1e-5 + (1 + 1e-5) * a / 9.0, b / 9.0));

    auto* body = make<BODY_s>(BODY_nt);
    body->surface = as_node(s);
    const NURBS_SURF_s* cut_down = s->nurbs;
    const std::string raised = raised_by([&] { MOD__rcv_reextend_b_surfaces(as_node(body), true); });
    // The straight span of the 7 x 4 grid is found (the grid read with v
    // running fastest) and the surface is cut there.
    ASSERT_FALSE(raised == "CNS_extract_surface_region") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_NE(s->nurbs, cut_down) << "the surface took new data";
    EXPECT_LE(s->nurbs->u_knots->knots[0], -1e-5) << "the old range is covered again";
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b) {
            const vector p = point(as_node(s), -1e-5 + (1 + 1e-5) * a / 9.0, b / 9.0);
            const vector q = before[a * 10 + b];
            EXPECT_LT(std::sqrt(dot(p - q, p - q)), 1e-12) << a << ", " << b;
        }
}

}  // namespace
