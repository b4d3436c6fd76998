// Parameter extremes of bounded curves on surfaces: the turning points in
// u and v of open and closed pieces, the cvecs at the least and greatest u
// and v, and a march that starts on the seam of a closed B-surface and runs
// towards lower values, which is marched again from the other seam value.
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class ParameterExtremes : public FaceFixture {
protected:
    cvec at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 2);
        return c;
    }

    static std::vector<cvec*> entries(LIST_s* list)
    {
        std::vector<cvec*> out;
        for (int i = 1; i <= list->list_length; ++i) out.push_back(reinterpret_cast<cvec*>(LIS_pointer_at(list, i)));
        return out;
    }
};

// On the plane z = 0 with x axis along x, u is x and v is y.
TEST_F(ParameterExtremes, TurningPointsAndExtremeCvecsOfCirclesOnAPlane)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    // The march's turning point is the last march point before the turn:
    // within one step of the true turn.
    const double step = 0.1;
    struct row {
        const char* name;
        double t0, t1;
        std::vector<vector> u_turns, v_turns;  // in march order
        vector u_min, u_max, v_min, v_max;
    } rows[] = {
        {"left half circle: u turns at x = -1, v runs down; both lists end with the piece's ends",
         pi / 2, 3 * pi / 2,
         {{-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, -1, 0}},
         {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 1, 0}},
        {"whole circle from x = 1: u turns at x = -1 and, closing, at its start; v turns at its top and bottom",
         0, 2 * pi,
         {{-1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, -1, 0}},
         {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cvec start = at(circle, r.t0), end = at(circle, r.t1);
        svec point{};
        point.surface = plane;
        cvec u_min{}, u_max{}, v_min{}, v_max{};
        LIST_s* u_turns = nullptr;
        LIST_s* v_turns = nullptr;
        bool exact = false;
        bool ok = false;
        const std::string raised = raised_by([&] {
            ok = QCS_bcurve_extreme_cvecs(&u_min, &u_max, &v_min, &v_max, &u_turns, &v_turns, &exact, &point, &start,
                                          &end);
        });
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(ok);
        EXPECT_FALSE(exact);
        const auto check = [&](const std::vector<cvec*>& got, const std::vector<vector>& want, const char* what) {
            ASSERT_EQ(got.size(), want.size()) << what;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i]->curve, circle) << what << " " << i;
                EXPECT_LT(length(got[i]->pvec - want[i]), step) << what << " " << i;
                cvec again = at(circle, got[i]->t);
                EXPECT_LT(length(again.pvec - got[i]->pvec), 1e-12) << what << " " << i << ": t and point agree";
            }
        };
        check(entries(u_turns), r.u_turns, "u turns");
        check(entries(v_turns), r.v_turns, "v turns");
        EXPECT_LT(length(u_min.pvec - r.u_min), step);
        EXPECT_LT(length(u_max.pvec - r.u_max), step);
        EXPECT_LT(length(v_min.pvec - r.v_min), step);
        EXPECT_LT(length(v_max.pvec - r.v_max), step);
    }
}

// A rational cylinder whose u runs once round the axis over [0, 4] is
// closed in u but not periodic; its seam is at u = 0 (and 4), the points
// (1, 0, z). Quarter circles at z = 1 leave the seam either way.
TEST_F(ParameterExtremes, MarchesLeavingTheSeamOfAClosedSurfaceEitherWay)
{
    node* cylinder = as_node(surface_shapes::rational_cylinder(1.0));
    struct row {
        const char* name;
        vector normal;  // the quarter from (1, 0, 1) runs towards -y about -z
        interval u;
    } rows[] = {
        {"towards higher u", {0, 0, 1}, {0, 1}},
        {"towards lower u: marched again from u = 4", {0, 0, -1}, {3, 4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* circle = as_node(GDS_create_circle({0, 0, 1}, r.normal, 1.0, DS_temporary, {1, 0, 0}));
        cvec start = at(circle, 0.0), end = at(circle, pi / 2);
        svec point{};
        point.surface = cylinder;
        interval u{}, v{};
        bool exact = false;
        bool ok = false;
        const std::string raised =
            raised_by([&] { ok = QCS_bcurve_extremes(&u, &v, &exact, &point, &start, &end, false); });
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(ok);
        EXPECT_NEAR(u.low, r.u.low, 1e-6);
        EXPECT_NEAR(u.high, r.u.high, 1e-6);
        EXPECT_NEAR(v.low, 0.5, 1e-6);
        EXPECT_NEAR(v.high, 0.5, 1e-6);
        EXPECT_EQ(RES_linear(), RES_default_linear);
    }
}

}  // namespace
