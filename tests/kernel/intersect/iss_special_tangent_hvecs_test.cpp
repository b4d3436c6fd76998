// Branch hvecs at terminators: the first step and its doubling, one or two
// branches, duplicates, branches ending on the region's boundary, and the
// failure after ten tries; and the regular-crossing test.
//
// The terminators sit on one of the two lines where the plane z = 0 cuts a
// unit cylinder along x at height 0.5, so that a real relaxation finds the
// branches along x. A scripted stand-in for the relaxation makes chosen
// branches miss or end on the boundary, and records each step taken.
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {
// What the stand-in relaxation does on successive calls: 'r' relaxes for
// real, 'b' ends on the boundary, 'm' misses. Past the script's end: 'r'.
struct relax_script {
    std::string outcomes;
    std::size_t next = 0;
    vector base{};
    std::vector<double> steps;  // distance of each estimate from the base point
};
relax_script script;

relax_script scripted(std::string outcomes)
{
    relax_script s;
    s.outcomes = std::move(outcomes);
    return s;
}

bool scripted_relax(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate)
{
    const vector d = estimate->first.relax_pvec - script.base;
    script.steps.push_back(std::sqrt(dot(d, d)));
    const char what = script.next < script.outcomes.size() ? script.outcomes[script.next] : 'r';
    ++script.next;
    if (what == 'b') {
        *status = REL_two_su_hit_boundary;
        return false;
    }
    if (what == 'm') {
        *status = REL_two_su_fail;
        return false;
    }
    return REL_to_two_surfaces(first, second, status, mode, estimate);
}

const double half_root_3 = std::sqrt(3.0) / 2.0;
}  // namespace

class TangentBranches : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        if (HasFatalFailure()) return;
        plane_z = plane({0, 0, 0}, z_dir);
        tube = cylinder({0, 0, 0.5}, x_dir, 1.0);
        script = relax_script{};
    }

    // Terminator svecs at the point (x, y on the crossing line, 0).
    void add_terminator(double x)
    {
        const vector p{x, half_root_3, 0};
        on_plane.push_back(QCU_new_svec(plane_z, p, NULL_DOUBLE, NULL_DOUBLE));
        on_tube.push_back(QCU_new_svec(tube, p, NULL_DOUBLE, NULL_DOUBLE));
    }

    int run(int k, double step = 0.1, double radius = 1.0)
    {
        script.base = on_plane.front()->pvec;
        int result = -1;
        EXPECT_EQ(raised_by([&] {
                      result = ISS__tangent_hvecs(&head, x_dir, step, radius, on_plane.data(), on_tube.data(),
                                                  int(on_plane.size()), k, scripted_relax);
                  }),
                  "");
        return result;
    }

    static int listed(const ISS_terminator* t)
    {
        int k = 0;
        for (; t != nullptr; t = t->next) ++k;
        return k;
    }

    node* plane_z = nullptr;
    node* tube = nullptr;
    std::vector<svec*> on_plane, on_tube;
    ISS_terminator* head = nullptr;
};

TEST_F(TangentBranches, FirstStepAndItsDoubling)
{
    struct step_case {
        const char* name;
        double step;
        double radius;
        std::string outcomes;
        std::vector<double> expected_steps;
    };
    const double null_step_first = 10.0 * std::sqrt(2.0 * 1e-8 * 0.01);  // about 1.414e-4
    const step_case cases[] = {
        {"null step at radius 0.01 starts near 1.414e-4", NULL_DOUBLE, 0.01, "", {null_step_first}},
        {"a given step is taken as it is", 0.05, 3.0, "", {0.05}},
        {"each failed try doubles the step", 0.01, 1.0, "mm", {0.01, 0.02}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        on_plane.clear();
        on_tube.clear();
        head = nullptr;
        add_terminator(0.0);
        script = scripted(c.outcomes);
        EXPECT_EQ(run(1, c.step, c.radius), 0);
        ASSERT_GE(script.steps.size(), c.expected_steps.size());
        for (std::size_t i = 0; i < c.expected_steps.size(); ++i)
            EXPECT_NEAR(script.steps[i], c.expected_steps[i], 1e-9 * c.expected_steps[i]) << "call " << i;
        EXPECT_EQ(listed(head), 1);
    }
    EXPECT_NEAR(null_step_first, 1.414e-4, 1e-7);
}

TEST_F(TangentBranches, OneBranchAlongTheDirectionTwoAlongAndAgainst)
{
    for (int k : {1, 2}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        on_plane.clear();
        on_tube.clear();
        head = nullptr;
        add_terminator(2.0);
        EXPECT_EQ(run(k, 0.1), 0);
        ASSERT_EQ(listed(head), 1);
        ASSERT_EQ(head->branch_count, k);
        EXPECT_EQ(head->svec_1, on_plane[0]);
        EXPECT_EQ(head->svec_2, on_tube[0]);
        EXPECT_NEAR(gap(head->branches[0].pvec, {2.1, half_root_3, 0}), 0.0, 1e-7);
        if (k == 2) {
            EXPECT_NEAR(gap(head->branches[1].pvec, {1.9, half_root_3, 0}), 0.0, 1e-7);
        }
        for (int j = 0; j < k; ++j) EXPECT_TRUE(vector_is_null(head->branches[j].tangent)) << "branch " << j;
    }
}

TEST_F(TangentBranches, TerminatorAlreadyListedIsNotAddedAgain)
{
    add_terminator(0.0);
    add_terminator(0.0 + 0.5e-8);
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(listed(head), 1);
}

// A branch that ends on the region's boundary holds no hvec: the try then
// records nothing, whichever branch it was, and the answer is 1.
TEST_F(TangentBranches, BranchOnTheBoundaryRecordsNothing)
{
    struct boundary_case {
        const char* name;
        std::string outcomes;
        int k;
    };
    const boundary_case cases[] = {
        {"first branch on the boundary, second converged", "br", 2},
        {"first converged, second on the boundary", "rb", 2},
        {"the one branch on the boundary", "b", 1},
        {"both on the boundary", "bb", 2},
    };
    for (const boundary_case& c : cases) {
        SCOPED_TRACE(c.name);
        on_plane.clear();
        on_tube.clear();
        head = nullptr;
        add_terminator(0.0);
        script = scripted(c.outcomes);
        EXPECT_EQ(run(c.k), 1);
        EXPECT_EQ(listed(head), 0);
        EXPECT_EQ(script.next, std::size_t(c.k)) << "the try counts as done: no second try";
    }
}

TEST_F(TangentBranches, TenFailedTriesReportAndStopTheLoop)
{
    add_terminator(0.0);
    add_terminator(3.0);
    add_terminator(6.0);
    // The first terminator succeeds on its tenth try, the second never.
    script = scripted(std::string(9, 'm') + std::string(1, 'r') + std::string(10, 'm'));
    report_capture reports;
    script.base = on_plane.front()->pvec;
    int result = -1;
    EXPECT_EQ(raised_by([&] {
                  result = ISS__tangent_hvecs(&head, x_dir, 0.001, 1.0, on_plane.data(), on_tube.data(), 3, 1,
                                              scripted_relax);
              }),
              "");
    EXPECT_EQ(result, 2);
    ASSERT_EQ(listed(head), 1) << "the terminator found on the tenth try stays listed";
    EXPECT_EQ(head->svec_1, on_plane[0]);
    EXPECT_EQ(script.next, std::size_t(20)) << "the third terminator is not tried";
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Failure to find branch hvecs on non-tangent branch of terminator");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].file, "ISS_TANGENT_HVECS");
}

TEST_F(TangentBranches, RegularCrossingByTheLocalConic)
{
    struct crossing_case {
        const char* name;
        node* first;
        node* second;
        vector point;
        bool regular;
    };
    node* sphere_5 = sphere({0, 0, 5}, 5.0);
    node* touching_tube = cylinder({0, 0, 1}, x_dir, 1.0);
    const crossing_case cases[] = {
        {"plane cutting a cylinder", plane_z, tube, {0, half_root_3, 0}, true},
        {"plane cutting a sphere", plane({0, 0, 3}, z_dir), sphere({0, 0, 0}, 5.0), {4, 0, 3}, true},
        {"plane touching a sphere at one point", plane_z, sphere_5, {0, 0, 0}, false},
        {"plane touching a cylinder along a line", plane_z, touching_tube, {0, 0, 0}, false},
    };
    for (const crossing_case& c : cases) {
        SCOPED_TRACE(c.name);
        svec a = at(c.first, c.point), b = at(c.second, c.point);
        ASSERT_EQ(QSU_parameterise_svec(&a), 0);
        ASSERT_EQ(QSU_parameterise_svec(&b), 0);
        bool regular = !c.regular;
        EXPECT_EQ(raised_by([&] { regular = ISS__is_regular_crossing(&a, &b); }), "");
        EXPECT_EQ(regular, c.regular);
    }
}
