// Points onto two implicit surfaces, iterated on the point: the touching
// spheres under the quadratic control, crossing cylinders under each
// control, a plane across a cylinder in a plane; the code on an unknown
// control; and an implicit surface with its silhouette (a failure of the
// silhouette field fails those cases).
#include "kernel/base/err_listener.h"
#include "kernel/construct/rel.h"
#include "kernel/maths/res.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <string>

namespace {

class ImplicitPair : public Solving {
protected:
    static node* as_node(void* p) { return static_cast<node*>(p); }
    static node* sphere(vector centre, double radius)
    {
        return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
    }
    static node* cylinder(vector root, vector axis, double radius)
    {
        return as_node(GDS_create_cylinder(root, axis, radius, '+', DS_temporary, null_vector));
    }
    static node* plane(vector root, vector normal) { return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector)); }

    // The signed distance of p from the surface.
    static double distance(node* surface, vector p)
    {
        char exact = 0;
        double d = 0.0;
        vector g{};
        QSU_distance(&exact, &d, &g, nullptr, surface, p, 1, NULL_DOUBLE);
        return d;
    }

    bool relax(node* s1, node* s2, vector start, int control, vector normal = null_vector)
    {
        code = -1;
        return REL__impl_impl(&first, &second, &code, s1, s2, start, NULL_DOUBLE, start, normal, control,
                              RES_linear());
    }

    svec first{}, second{};
    int code = -1;
};

TEST_F(ImplicitPair, TouchingSpheresUnderTheQuadraticControlGiveTheTouchingPoint)
{
    ASSERT_TRUE(relax(sphere({0, 0, 0}, 1), sphere({2, 0, 0}, 1), {0.9, 0, 0}, REL_quadratic));
    EXPECT_EQ(code, REL_q_two_su_tangent);
    EXPECT_NEAR(gap(first.pvec, {1, 0, 0}), 0.0, 1e-9);
    EXPECT_EQ(second.pvec, first.pvec);
    EXPECT_EQ(first.u, NULL_DOUBLE);
    EXPECT_EQ(second.v, NULL_DOUBLE);
}

TEST_F(ImplicitPair, CrossingCylindersUnderEachControl)
{
    node* c1 = cylinder({0, 0, 0}, {0, 0, 1}, 2.0);  // x² + y² = 4
    node* c2 = cylinder({0, 0, 0}, {1, 0, 0}, 1.0);  // y² + z² = 1
    const vector start{1.8, 0.5, 0.6};
    const vector normal{0, 0, 1};
    for (int control : {REL_orthogonal, REL_in_plane, REL_loose}) {
        SCOPED_TRACE(control);
        ASSERT_TRUE(relax(c1, c2, start, control, normal));
        EXPECT_EQ(code, REL_two_su_converged_normally);
        const vector p = first.pvec;
        EXPECT_LE(std::fabs(distance(c1, p)), RES_linear());
        EXPECT_LE(std::fabs(distance(c2, p)), RES_linear());
        if (control == REL_in_plane) {
            EXPECT_NEAR(p.z, start.z, 1e-12);
        }
        if (control == REL_orthogonal) {
            // The offset from the start is square to the intersection's tangent.
            const vector g1{p.x, p.y, 0}, g2{0, p.y, p.z};
            const vector t = cross(g1, g2);
            const vector d = start - p;
            EXPECT_LE(std::fabs(dot(d, t)), 1e-11 * std::sqrt(dot(d, d) * dot(t, t)));
        }
    }
}

TEST_F(ImplicitPair, PlaneAcrossACylinderInThePlaneAcrossTheCircle)
{
    const double a = std::atan2(0.5, 0.9);
    ASSERT_TRUE(relax(plane({0, 0, 0.25}, {0, 0, 1}), cylinder({0, 0, 0}, {0, 0, 1}, 1.0), {0.9, 0.5, 0.3},
                      REL_in_plane, {-std::sin(a), std::cos(a), 0}));
    EXPECT_EQ(code, REL_two_su_converged_normally);
    EXPECT_NEAR(gap(first.pvec, {std::cos(a), std::sin(a), 0.25}), 0.0, 1e-9);
}

TEST_F(ImplicitPair, AStartOutsideTheSphereLeavesTheRegion)
{
    node* c1 = cylinder({0, 0, 0}, {0, 0, 1}, 2.0);
    node* c2 = cylinder({0, 0, 0}, {1, 0, 0}, 1.0);
    code = -1;
    EXPECT_FALSE(REL__impl_impl(&first, &second, &code, c1, c2, {0, 0, 0}, 1.0, {1.8, 0.5, 0.6}, null_vector,
                                REL_loose, RES_linear()));
    EXPECT_EQ(code, REL_two_su_left_region);
}

TEST_F(ImplicitPair, AnUnknownControlFailsLeavingTheCallersCode)
{
    // The code is not preset: a control the routine does not know answers
    // false and leaves the caller's value (the solver presets the failure
    // code before it calls).
    EXPECT_FALSE(relax(sphere({0, 0, 0}, 1), sphere({1, 0, 0}, 1), {0.5, 0.8, 0}, 42));
    EXPECT_EQ(code, -1);
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_STREQ(last.routine, "REL__impl_impl");
}

// The words of the reports heard while it is alive, formatted with their
// arguments as the kernel shows them.
class heard_reports {
public:
    heard_reports() { ERR_set_report_listener(&hear, this); }
    ~heard_reports() { ERR_set_report_listener(nullptr, nullptr); }
    heard_reports(const heard_reports&) = delete;
    heard_reports& operator=(const heard_reports&) = delete;
    std::string text;

private:
    static void hear(int, const char*, const char*, const char* format, UTL_args args, void* context)
    {
        char buffer[2000];
        UTL__vformat(buffer, sizeof buffer, format, args);
        static_cast<heard_reports*>(context)->text += buffer;
    }
};

TEST_F(ImplicitPair, AnUnknownControlIsReportedWithItsValue)
{
    // "unrecognised enum $REL_control" shows the control it was given.
    REL_register_printers();
    node* s = sphere({0, 0, 0}, 1);
    node* silhouette = as_node(GDS_create_silh_surf(s, GDS_view{true, {0, 0, 1}}, '+', DS_temporary));
    REL_su_est_s estimate = surface_estimate(s, {1.01, 0, 0.01});
    for (const bool with_silhouette : {false, true}) {
        SCOPED_TRACE(with_silhouette);
        heard_reports heard;
        if (with_silhouette)
            EXPECT_FALSE(REL__impl_silh(&first, &second, &code, s, silhouette, &estimate, 42));
        else
            EXPECT_FALSE(relax(s, sphere({1, 0, 0}, 1), {0.5, 0.8, 0}, 42));
        // The silhouette pair presets the failure code; the implicit pair
        // leaves the caller's.
        EXPECT_EQ(code, with_silhouette ? REL_two_su_fail : -1);
        EXPECT_NE(heard.text.find("unrecognised enum"), std::string::npos) << heard.text;
        EXPECT_NE(heard.text.find("42"), std::string::npos) << heard.text;
        EXPECT_EQ(heard.text.find("missing argument"), std::string::npos) << heard.text;
    }
}

TEST_F(ImplicitPair, SilhouetteCases)
{
    node* s = sphere({0, 0, 0}, 1);
    node* silhouette = as_node(GDS_create_silh_surf(s, GDS_view{true, {0, 0, 1}}, '+', DS_temporary));
    REL_su_est_s estimate = surface_estimate(s, {1.01, 0, 0.01});
    estimate.estimate_pvec = {1.01, 0, 0.01};
    estimate.plane_normal = {0, 1, 0};

    code = -1;
    EXPECT_FALSE(REL__impl_silh(&first, &second, &code, s, silhouette, &estimate, REL_quadratic));
    EXPECT_EQ(code, REL_two_su_fail);

    for (int control : {REL_loose, REL_in_plane}) {
        SCOPED_TRACE(control);
        bool found = false;
        const std::string raised =
            raised_by([&] { found = REL__impl_silh(&first, &second, &code, s, silhouette, &estimate, control); });
        ASSERT_FALSE(raised == "QSU_silh_surf_distance") << "the silhouette field failed: QSU_silh_surf_distance raised a failure";
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(found);
        EXPECT_EQ(code, REL_two_su_converged_normally);
        EXPECT_NEAR(first.pvec.z, 0.0, 1e-8);
    }
}

// The last step of both pairs, given the iteration's answer directly: an
// answer the iteration should not give is reported once and leaves the
// code as it was, and the point is still taken when its values lie within
// the tolerance; a failed iteration, or one without the values it needs,
// writes the failure code and is not taken.
TEST_F(ImplicitPair, TheIterationsAnswerGivesTheCodeAndTheResiduesDecide)
{
    REL_register_printers();
    node* s = sphere({0, 0, 0}, 1);
    node* silhouette = as_node(GDS_create_silh_surf(s, GDS_view{true, {0, 0, 1}}, '+', DS_temporary));
    constexpr int held = 77;
    struct row {
        const char* name;
        bool silhouette_pair;
        int control;
        int answer;
        int status;      // both counts
        double value;    // both function values
        bool taken;
        int code;
        const char* report;  // the enumeration reported, or nullptr for none
    };
    const double t = RES_linear();
    const row rows[] = {
        {"loose, answer not unique", false, REL_loose, REL_impl_soln_not_unique, 1, 0.0, true, held, "$REL_implicit"},
        {"loose, stopped by the evaluator", false, REL_loose, REL_impl_stopped_by_ext, 1, 0.0, true, held,
         "$REL_implicit"},
        {"in plane, answer out of range", false, REL_in_plane, 7, 1, 0.0, true, held, "$REL_implicit"},
        {"orthogonal, answer not unique", false, REL_orthogonal, REL_impl_soln_not_unique, 1, 0.0, true, held,
         "$REL_implicit"},
        {"quadratic, answer out of range", false, REL_quadratic, 9, 1, 0.0, true, held, "$REL__q_implicit"},
        {"loose, unexpected and off the surfaces", false, REL_loose, REL_impl_soln_not_unique, 1, 10 * t, false,
         held, "$REL_implicit"},
        {"orthogonal, stopped by the evaluator", false, REL_orthogonal, REL_impl_stopped_by_ext, 1, 0.0, true,
         REL_two_su_singular, nullptr},
        {"loose, failed", false, REL_loose, REL_impl_fail, 1, 0.0, false, REL_two_su_fail, nullptr},
        {"loose, no value", false, REL_loose, REL_impl_converged_normally, -1, 0.0, false, REL_two_su_fail, nullptr},
        {"orthogonal, no gradient", false, REL_orthogonal, REL_impl_converged_normally, 0, 0.0, false,
         REL_two_su_fail, nullptr},
        {"quadratic, no gradient", false, REL_quadratic, REL__q_impl_single_root, 0, 0.0, false, REL_two_su_fail,
         nullptr},
        {"silhouette, answer not unique", true, REL_loose, REL_impl_soln_not_unique, 1, 0.0, true, held,
         "$REL_implicit"},
        {"silhouette, left the region", true, REL_loose, REL_impl_left_region, 1, 0.0, true, held, "$REL_implicit"},
        {"silhouette, failed", true, REL_loose, REL_impl_fail, 1, 0.0, false, held, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        REL_iteration_data data;
        REL_init_iteration_data(&data);
        data.status_1 = data.status_2 = r.status;
        data.f_1 = data.f_2 = r.value;
        data.grad_1 = {1, 0, 0};
        data.grad_2 = {0, 1, 0};
        const vector point{1, 0, 0};
        int got = held;
        heard_reports heard;
        const bool taken = r.silhouette_pair
                               ? REL__impl_silh_accept(&got, r.answer, &data, s, silhouette, point)
                               : REL__impl_impl_accept(&got, r.answer, &data, point, point, r.control, t);
        EXPECT_EQ(taken, r.taken);
        EXPECT_EQ(got, r.code);
        if (r.report == nullptr) {
            EXPECT_EQ(heard.text, "");
        } else {
            const std::size_t first = heard.text.find("Unexpected enum");
            EXPECT_NE(first, std::string::npos) << heard.text;
            EXPECT_EQ(heard.text.find("Unexpected enum", first + 1), std::string::npos) << heard.text;
        }
    }
}

}  // namespace
