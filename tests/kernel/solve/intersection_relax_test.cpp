// Moving a point onto an intersection curve: an estimate that already is
// the answer comes back with its svecs on both surfaces; anything else
// relaxes onto the two surfaces at once (the special case of two implicit
// surfaces must not fail).
#include "kernel/solve/rel.h"
#include "tests/kernel/geometry/intersection_fixture.h"

#include <string>

namespace {

class IntersectionRelax : public IntersectionCurves {};

TEST_F(IntersectionRelax, AnEstimateThatIsTheSolutionComesBackWithBothSvecs)
{
    INTERSECTION_s* c = curve(even_angles(5, 0.25));
    const hvec at = at_angle(0.5);
    const double parms[4] = {at.u[0], at.v[0], at.u[1], at.v[1]};
    REL_cu_est_s record{};
    REL_init_cu_est(&record, reinterpret_cast<node*>(c), nullptr, at.pvec, at.pvec, 0.7, 2, parms, QCU_between, true);
    cvec out{};
    svec first{}, second{};
    int code = -1;
    ASSERT_TRUE(REL_to_intersection_curve(&out, &code, &record, &first, &second, REL_orthogonal, 0));
    EXPECT_EQ(code, REL_cu_converged_normally);
    EXPECT_EQ(out.curve, reinterpret_cast<node*>(c));
    EXPECT_EQ(out.t, 0.7);
    EXPECT_EQ(first.surface, plane);
    EXPECT_EQ(second.surface, cylinder);
    EXPECT_EQ(first.u, at.u[0]);
    EXPECT_EQ(second.u, at.u[1]);
    EXPECT_EQ(second.pvec.y, at.pvec.y);

    // Either svec may be left out.
    ASSERT_TRUE(REL_to_intersection_curve(&out, &code, &record, nullptr, nullptr, REL_orthogonal, 0));
}

TEST_F(IntersectionRelax, APointNearTheCurveRelaxesOntoBothSurfaces)
{
    INTERSECTION_s* c = curve(even_angles(5, 0.25));
    const hvec near = at_angle(0.55);
    const double parms[4] = {near.u[0], near.v[0], near.u[1], near.v[1]};
    const vector off = 1.001 * near.pvec + vector{0, 0, 0.001};
    REL_cu_est_s record{};
    REL_init_cu_est(&record, reinterpret_cast<node*>(c), nullptr, off, near.pvec, NULL_DOUBLE, 2, parms, QCU_between,
                    false);
    cvec out{};
    svec first{}, second{};
    int code = -1;
    bool found = false;
    // A plane and a cylinder are both implicit: the two-surface solver hands
    // them to its special case for two implicit surfaces.
    const std::string missing = ERR_protect(
        [&] {
            found = REL_to_intersection_curve(&out, &code, &record, &first, &second, REL_orthogonal, 0);
            return std::string();
        },
        [](const ERR_record& r) {
            return r.code == ERR_code_not_available ? std::string(r.routine) : "failure " + std::to_string(r.code);
        });
    ASSERT_FALSE(missing == "REL__impl_impl") << "the call failed: REL__impl_impl raised a failure";
    ASSERT_EQ(missing, "");
    ASSERT_TRUE(found);
    EXPECT_NEAR(length(out.pvec), R, 1e-8);
    EXPECT_NEAR(out.pvec.z, 0.0, 1e-8);
    EXPECT_NE(out.t, NULL_DOUBLE);
    EXPECT_EQ(first.surface, plane);
    EXPECT_EQ(second.surface, cylinder);
}

}  // namespace
