// Intersection curves of older files that start at a terminator: the
// receive classifies the terminator limit and moves its help point onto
// the branch the curve leaves along.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>

#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/mod.h"

namespace {

using receive_test::ReceiveDriver;

struct evaluation_access : Evaluation {
    using Evaluation::raised_by;
};

class TerminatorLimitConversion : public ReceiveDriver {
protected:
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        return evaluation_access::raised_by(fn);
    }

    // A point of the branch of the unit cylinders about z and x that
    // leaves their crossing at (0, 1, 0) towards +x, +z.
    static hvec on_branch(double s)
    {
        hvec h = GDS_bare_hvec({std::sin(s), std::cos(s), std::sin(s)});
        h.tangent = MAT_normalise(vector{std::cos(s), -std::sin(s), std::cos(s)});
        return h;
    }
};

// The terminator as files hold it: the point alone, or with each
// surface's u and v (u of the first and second surface, then v of the
// first and second), which the classification must take for that surface.
TEST_F(TerminatorLimitConversion, HelpPointMovesOntoTheLeavingBranch)
{
    for (const bool with_parameters : {false, true}) {
        SCOPED_TRACE(with_parameters ? "terminator with parameters" : "terminator point alone");
        cube_nodes cube = build_cube(false);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        node* cyl_z = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_permanent, null_vector));
        node* cyl_x = as_node(GDS_create_cylinder({0, 0, 0}, {1, 0, 0}, 1.0, '+', DS_permanent, null_vector));
        hvec terminator = GDS_bare_hvec({0, 1, 0});
        if (with_parameters) {
            svec on_z{cyl_z, terminator.pvec, NULL_DOUBLE, NULL_DOUBLE};
            svec on_x{cyl_x, terminator.pvec, NULL_DOUBLE, NULL_DOUBLE};
            ASSERT_NE(QSU_parameterise_svec(&on_z), 2);
            ASSERT_NE(QSU_parameterise_svec(&on_x), 2);
            terminator.u[0] = on_z.u, terminator.v[0] = on_z.v;
            terminator.u[1] = on_x.u, terminator.v[1] = on_x.v;
        }
        // The old help point lies off the branch (on the first cylinder only).
        hvec help = on_branch(0.05);
        help.pvec = help.pvec + vector{0, 0, 1e-3};
        const hvec start[2] = {terminator, help};
        const hvec end = on_branch(0.6435);
        INTERSECTION_s* curve = GDS_create_intersection(cyl_z, cyl_x, 'T', start, 'L', &end, DS_permanent);
        ASSERT_NE(curve, nullptr);
        MOD_attach_geometric_owner(cyl_z, as_node(curve));
        MOD_attach_geometric_owner(cyl_x, as_node(curve));
        curve->owner = as_node(body);
        mod_chains::push_geometry(as_node(body), &body->curve, as_node(curve));

        RUN_FAILING_ON_RAISE([&] { MOD__rcv_convert_intersections(as_node(body)); }, "REL_terminator_hunter");
        const hvec moved = GDS_hvecs(curve->start->hvec)[1];
        // Now a point of the branch: on both cylinders, on the +x, +z side.
        EXPECT_NEAR(std::hypot(moved.pvec.x, moved.pvec.y), 1.0, 10 * RES_linear());
        EXPECT_NEAR(std::hypot(moved.pvec.y, moved.pvec.z), 1.0, 10 * RES_linear());
        EXPECT_GT(moved.pvec.x, 0.0);
        EXPECT_GT(moved.pvec.z, 0.0);
        EXPECT_EQ(GDS_hvecs(curve->start->hvec)[0].pvec.y, 1.0) << "the terminator itself stays";
    }
}

}  // namespace
