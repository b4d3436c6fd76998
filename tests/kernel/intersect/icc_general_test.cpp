// The general curve/curve method: coplanar B-curves through the strip
// solver (periodic ones included), SP-curve pairs in their surface's
// parameter space (a crossing, a meeting at a pole, pieces apart, one curve
// twice, control vertices spread over a million periods, a piece through
// the seam of a curve that closes round the surface) or by their
// polylines with their end contacts, an SP-curve against a line through the
// curve/surface route on the cheaper surface, the angle of an intersection
// curve's surfaces along a stretch, a line and a circle whose plane the
// entry finds itself, the costs behind the choice of method, and a line
// made an SP-curve whose end on the other SP-curve is found outside the box.
#include "kernel/construct/cns.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

struct piece {
    cvec start;
    cvec end;
    bounded_curve bc() const { return {&start, &end}; }
};

std::vector<ICC_result*> records(ICC_result* head)
{
    std::vector<ICC_result*> out;
    for (ICC_result* r = head; r != nullptr && r->cvec_1 != nullptr; r = r->next) out.push_back(r);
    return out;
}

bool reported(const report_capture& capture, const std::string& text)
{
    for (const captured_report& r : capture.all())
        if (r.format.find(text) != std::string::npos) return true;
    return false;
}

class CurveCurveGeneral : public Evaluation {
protected:
    static node* as_node(void* n) { return static_cast<node*>(n); }
    node* plane(vector normal = Z, vector at = {0, 0, 0})
    {
        return as_node(GDS_create_plane(at, normal, DS_temporary, MAT_perpendicular(normal)));
    }
    node* cylinder() { return as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X)); }
    // A clamped B-curve of the given degree through its control points
    // (vertex dimension `dim`), one span per vertex past the degree.
    static B_CURVE_s* clamped(int dim, int degree, const std::vector<double>& vertices)
    {
        const int n = static_cast<int>(vertices.size()) / dim;
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= n - degree; ++i) knots.push_back(i), mults.push_back(1);
        mults.front() = mults.back() = degree + 1;
        return GDS_create_b_curve(dim, degree, n, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                                  mults.data(), false, false, false, DS_temporary);
    }
    // A straight cubic from a to b.
    static node* straight_cubic(vector a, vector b)
    {
        std::vector<double> v;
        for (int i = 0; i < 4; ++i) {
            const vector p = a + (i / 3.0) * (b - a);
            v.insert(v.end(), {p.x, p.y, p.z});
        }
        return as_node(clamped(3, 3, v));
    }
    // The SP-curve of the straight line from (u0, v0) to (u1, v1) in the
    // surface's parameter space.
    static node* sp_line(node* surface, double u0, double v0, double u1, double v1)
    {
        return as_node(GDS_create_sp_curve(clamped(2, 1, {u0, v0, u1, v1}), surface, DS_temporary));
    }
    static piece between(node* curve, double t0, double t1)
    {
        piece p{};
        EXPECT_NE(QCU_cvec_at_parm(&p.start, nullptr, 0, t0, curve), 4);
        EXPECT_NE(QCU_cvec_at_parm(&p.end, nullptr, 0, t1, curve), 4);
        return p;
    }
    static piece whole(node* curve, double t0 = 0.0, double t1 = 1.0) { return between(curve, t0, t1); }
    int intersect(ICC_result* head, const piece& a, const piece& b, node* surface = nullptr, box region = null_box)
    {
        int code = -1;
        const std::string raised =
            raised_by([&] { code = ICC_intersect_bcurves(head, a.bc(), b.bc(), surface, region, nullptr); });
        EXPECT_EQ(raised, "");
        return code;
    }
};

}  // namespace

TEST_F(CurveCurveGeneral, CoplanarBCurvesMeetThroughTheStripSolver)
{
    node* z0 = plane();
    node* a = straight_cubic({0, 0, 0}, {2, 2, 0});
    node* b = straight_cubic({0, 2, 0}, {2, 0, 0});
    const piece pa = whole(a), pb = whole(b);
    node* chosen = nullptr;
    bool bad = true;
    node* copy = nullptr;
    EXPECT_EQ(get_su_and_b_cu(&chosen, &bad, &copy, pa.bc(), pb.bc(), z0), ICC_method_coplanar_b_curves);

    DS_statistics_t before{};
    DS_statistics(&before);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, pa, pb, z0), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, {1, 1, 0}), 1e-9);
    EXPECT_LT(gap(head.cvec_2->pvec, {1, 1, 0}), 1e-9);
    const int crossing = head.crossing;
    EXPECT_TRUE(crossing == 2 || crossing == 3) << crossing;
    // Nothing of the strip solver's work stays behind the results.
    ICC_free_results(&head);
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks);
    ASSERT_EQ(intersect(&head, pb, pa, z0), ICC_isolated_points);
    EXPECT_EQ(head.crossing, 5 - crossing);

    // One piece twice.
    EXPECT_EQ(intersect(&head, pa, whole(a), z0), ICC_overlap);
}

TEST_F(CurveCurveGeneral, PeriodicBCurvesInAPlaneTakeTheCoplanarMethod)
{
    // A uniform periodic cubic over the hexagon of radius 2 in z = 0 (valid
    // over [3, 9]), the same with weights, and a clamped cubic.
    const double pi = std::acos(-1.0);
    std::vector<double> plain, weighted;
    for (int i = 0; i < 9; ++i) {
        const double a = (i % 6) * pi / 3;
        plain.insert(plain.end(), {2 * std::cos(a), 2 * std::sin(a), 0.0});
        weighted.insert(weighted.end(), {2 * std::cos(a), 2 * std::sin(a), 0.0, 1.0});
    }
    std::vector<double> knots;
    for (int i = 0; i < 13; ++i) knots.push_back(i);
    const std::vector<int> mults(13, 1);
    node* periodic = as_node(GDS_create_b_curve(3, 3, 9, plain.data(), 13, knots.data(), mults.data(), true, true,
                                                false, DS_temporary));
    node* rational = as_node(GDS_create_b_curve(4, 3, 9, weighted.data(), 13, knots.data(), mults.data(), true,
                                                true, true, DS_temporary));
    node* across = straight_cubic({0, 0, 0}, {3, 0, 0});
    const struct {
        const char* name;
        piece p;
        bool within;
    } cases[] = {
        {"periodic", between(periodic, 4.0, 6.0), true},
        {"periodic, rational", between(rational, 4.0, 6.0), false},
        {"clamped", whole(across), true},
    };
    for (const auto& c : cases) EXPECT_EQ(b_curve_within_range(&c.p.start, &c.p.end), c.within) << c.name;

    // The periodic piece and the clamped one go to the strip solver and
    // meet where the cubic crosses the positive x axis.
    node* z0 = plane();
    const piece arc = between(periodic, 7.5, 8.5);
    node* chosen = nullptr;
    bool bad = true;
    node* copy = nullptr;
    EXPECT_EQ(get_su_and_b_cu(&chosen, &bad, &copy, arc.bc(), whole(across).bc(), z0), ICC_method_coplanar_b_curves);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, arc, whole(across), z0), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(std::fabs(head.cvec_1->pvec.y), 1e-8);
    EXPECT_GT(head.cvec_1->pvec.x, 1.0);
    EXPECT_LT(gap(head.cvec_1->pvec, head.cvec_2->pvec), 1e-8);
}

TEST_F(CurveCurveGeneral, WavyBCurvesOnAPlaneGiveEveryCrossing)
{
    node* z0 = plane();
    node* a = as_node(clamped(3, 3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0}));
    node* b = as_node(clamped(3, 3, {0, 1, 0, 1, -1, 0, 2, 1, 0, 3, -1, 0}));
    ICC_result head{};
    ASSERT_EQ(intersect(&head, whole(a), whole(b), z0), ICC_isolated_points);
    const auto found = records(&head);
    ASSERT_FALSE(found.empty());
    for (ICC_result* r : found) EXPECT_LT(gap(r->cvec_1->pvec, r->cvec_2->pvec), 1e-8);
    // As many as a dense sampling brackets: both curves run at x = 3t, so
    // the crossings are the sign changes of their height difference (the
    // samples step off t = 0.5, where the two meet exactly).
    int changes = 0;
    double previous = 0.0;
    for (int i = 0; i < 600; ++i) {
        const double t = (i + 0.37) / 600.0;
        cvec p{}, q{};
        QCU_cvec_at_parm(&p, nullptr, 0, t, a);
        QCU_cvec_at_parm(&q, nullptr, 0, t, b);
        const double d = p.pvec.y - q.pvec.y;  // both curves run at x = 3t
        if (i > 0 && d * previous < 0) ++changes;
        previous = d;
    }
    EXPECT_EQ(static_cast<int>(found.size()), changes);
}

TEST_F(CurveCurveGeneral, ReversedBCurvePieceIsAnUnorderedInterval)
{
    node* z0 = plane();
    node* a = straight_cubic({0, 0, 0}, {2, 2, 0});
    node* b = straight_cubic({0, 2, 0}, {2, 0, 0});
    report_capture capture;
    ICC_result head{};
    const int code = ICC__coplanar_b_curves(&head, between(a, 0.8, 0.2).bc(), whole(b).bc(), z0, null_box);
    EXPECT_EQ(code, ICC_failure);
    EXPECT_TRUE(reported(capture, "Expected ordered interval"));
    // Reported by this module under the method's own file.
    ASSERT_FALSE(capture.all().empty());
    EXPECT_EQ(capture.all().back().module, "ICC");
    EXPECT_EQ(capture.all().back().file, "ICC_COPLANAR_B_CURVES");
}

TEST_F(CurveCurveGeneral, SPCurvesOnACylinderMeetInItsParameterSpace)
{
    node* c = cylinder();
    const double pi = std::acos(-1.0);
    struct {
        const char* name;
        double a[4];
        double b[4];
        int code;
        vector at;
    } cases[] = {
        {"crossing diagonals", {0, 0, pi, 1}, {0, 1, pi, 0}, ICC_isolated_points, {0, 1, 0.5}},
        {"v ranges apart", {0, 0, pi, 0.2}, {0, 0.5, pi, 0.9}, ICC_no_intersection, {}},
        {"one curve twice", {0, 0, pi, 1}, {0, 0, pi, 1}, ICC_overlap, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        node* a = sp_line(c, k.a[0], k.a[1], k.a[2], k.a[3]);
        node* b = sp_line(c, k.b[0], k.b[1], k.b[2], k.b[3]);
        const piece pa = whole(a), pb = whole(b);
        node* chosen = nullptr;
        bool bad = false;
        node* copy = nullptr;
        EXPECT_EQ(get_su_and_b_cu(&chosen, &bad, &copy, pa.bc(), pb.bc(), nullptr), ICC_method_sp_sp);
        ICC_result head{};
        ASSERT_EQ(intersect(&head, pa, pb), k.code);
        if (k.code != ICC_isolated_points) continue;
        ASSERT_EQ(records(&head).size(), 1u);
        EXPECT_LT(gap(head.cvec_1->pvec, k.at), 1e-8);
        EXPECT_EQ(head.crossing, 4);  // no caller's surface
    }
}

TEST_F(CurveCurveGeneral, MeridiansOfASphereMeetAtThePole)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    svec pole{};
    // The pole as the sphere names it: the end of a meridian from the
    // equator up.
    node* m0 = sp_line(sphere, 0, 0, 0, std::acos(-1.0) / 2);
    node* m1 = sp_line(sphere, 1, 0, 1, std::acos(-1.0) / 2);
    const piece p0 = whole(m0), p1 = whole(m1);
    ASSERT_LT(gap(p0.end.pvec, {0, 0, 1}), 1e-12) << "the meridians run to the north pole";
    (void)pole;
    ICC_result head{};
    ASSERT_EQ(intersect(&head, p0, p1), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, {0, 0, 1}), 1e-9);
    EXPECT_EQ(head.at_ends, 3);
    EXPECT_EQ(head.crossing, 4);
}

TEST_F(CurveCurveGeneral, SPCurvesByTheirPolylinesGetTheirEndContacts)
{
    // SP-curves on two duplicate cylinders and no common surface given:
    // the parameter-space method has no surface to work in, and the
    // polylines stand in for it. A second curve that leaves the first's end
    // (or start) along its tangent, curving away, touches it only there;
    // the polylines see no crossing, the end contact gives the point.
    node* c1 = cylinder();
    node* c2 = cylinder();
    node* a = sp_line(c1, 0, 0.5, 1, 0.5);
    const struct {
        const char* name;
        std::vector<double> b;
        vector at;
    } cases[] = {
        {"from the end", {1, 0.5, 1.5, 0.5, 2, 1}, {std::cos(1.0), std::sin(1.0), 0.5}},
        {"from the start", {0, 0.5, -0.5, 0.5, -1, 1}, {1, 0, 0.5}},
    };
    for (const auto& c : cases) {
        node* b = as_node(GDS_create_sp_curve(clamped(2, 2, c.b), c2, DS_temporary));
        const piece pa = whole(a), pb = whole(b);
        node* chosen = nullptr;
        bool bad = false;
        node* copy = nullptr;
        EXPECT_EQ(get_su_and_b_cu(&chosen, &bad, &copy, pa.bc(), pb.bc(), nullptr), ICC_method_sp_sp) << c.name;
        ICC_result head{};
        ICC__reset_results(&head);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ICC__general(&head, pa.bc(), pb.bc(), nullptr, null_box, false); }), "");
        ASSERT_EQ(code, ICC_isolated_points) << c.name;
        ASSERT_EQ(records(&head).size(), 1u) << c.name;
        EXPECT_LT(gap(head.cvec_1->pvec, c.at), 1e-9) << c.name;
        EXPECT_EQ(head.at_ends, 3) << c.name;
    }
}

TEST_F(CurveCurveGeneral, SPCurveOverAMillionPeriodsFailsPromptly)
{
    node* c = cylinder();
    const double two_pi = 2.0 * std::acos(-1.0);
    node* a = sp_line(c, 0, 0.5, two_pi * 1e6, 0.5);
    node* b = sp_line(c, 1, 0, 1, 1);
    ICC_result head{};
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ICC__sp_sp(&head, whole(a).bc(), whole(b).bc(), c, null_box); }), "");
    EXPECT_EQ(code, ICC_failure);
}

TEST_F(CurveCurveGeneral, SPCurveAgainstALineGoesThroughTheCheaperSurface)
{
    node* c = cylinder();
    const double pi = std::acos(-1.0);
    node* sp = sp_line(c, 0, 0, pi, 1);
    node* line = as_node(GDS_create_line({0, 0, 0.5}, Y, DS_temporary));
    const piece ps = whole(sp), pl = between(line, -3, 3);
    node* chosen = nullptr;
    bool bad = true;
    node* copy = nullptr;
    ASSERT_EQ(get_su_and_b_cu(&chosen, &bad, &copy, ps.bc(), pl.bc(), nullptr), ICC_method_second_on_first);
    EXPECT_EQ(chosen, c);
    EXPECT_FALSE(bad);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, ps, pl), ICC_isolated_points);
    ASSERT_EQ(records(&head).size(), 1u);
    EXPECT_LT(gap(head.cvec_1->pvec, {0, 1, 0.5}), 1e-8);
    EXPECT_EQ(head.cvec_1->curve, sp);
    EXPECT_EQ(head.cvec_2->curve, line);
}

TEST_F(CurveCurveGeneral, SurfacesOfAnIntersectionCurveAlongAStretch)
{
    // The unit circle of a cylinder and a plane, charted over [-0.5, 0.5]:
    // the surfaces meet at right angles wherever the curve is. A stretch
    // that does not start on the curve counts as shallow without a report;
    // one that cannot be evaluated at its end is a failure that unwinds.
    INTERSECTION_s* circle = charted_unit_circle();
    node* curve = as_node(circle);
    node* cylinder = circle->surface[0];
    node* z0 = circle->surface[1];
    struct case_t {
        const char* name;
        double t0, t1;
        bool shallow;
        const char* raised;
        bool warned;
        bool plane_twice = false;  // both surfaces the plane: shallow all along the chart
    };
    const case_t cases[] = {
        {"on the chart", -0.3, 0.3, false, "", false},
        // A stretch whose ends cannot be evaluated (a null parameter).
        {"no point at its start", NULL_DOUBLE, 0.3, true, "", false},
        {"no point at its end", -0.3, NULL_DOUBLE, false, "class 1 inter_surfs_non_ortho", false},
        // The ends are tested after a shallow chart as well.
        {"shallow on the chart", -0.3, 0.3, true, "", true, true},
        {"shallow on the chart, no point at its start", NULL_DOUBLE, 0.3, true, "", false, true},
        {"shallow on the chart, no point at its end", -0.3, NULL_DOUBLE, false, "class 1 inter_surfs_non_ortho",
         false, true},
    };
    for (const case_t& c : cases) {
        report_capture capture;
        bool shallow = !c.shallow;
        node* other = c.plane_twice ? z0 : cylinder;
        const std::string raised = raised_by([&] { shallow = inter_surfs_non_ortho(c.t0, c.t1, curve, z0, other); });
        EXPECT_EQ(raised, c.raised) << c.name;
        if (raised.empty()) {
            EXPECT_EQ(shallow, c.shallow) << c.name;
        }
        EXPECT_EQ(reported(capture, "are not very orthogonal"), c.warned) << c.name;
    }
}

TEST_F(CurveCurveGeneral, ALineAndACircleFindTheirPlane)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    node* line = as_node(GDS_create_line({-2, 0.5, 0}, X, DS_temporary));
    int status = -1;
    node* const curves[2] = {circle, line};
    node* found = ICC_common_surfaces_of_curves(&status, 2, curves);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(DS_node_type(found), PLANE_nt);
    EXPECT_EQ(status, 1);
    const double pi = std::acos(-1.0);
    ICC_result head{};
    ASSERT_EQ(intersect(&head, between(line, 0, 4), between(circle, 0, 2 * pi - 0.1)), ICC_isolated_points);
    const auto r = records(&head);
    ASSERT_EQ(r.size(), 2u);
    for (ICC_result* x : r) {
        EXPECT_NEAR(x->cvec_1->pvec.y, 0.5, 1e-12);
        EXPECT_EQ(x->crossing, 4);
    }
}

TEST_F(CurveCurveGeneral, CostsSteerTheChoiceAwayFromShallowPlanes)
{
    node* z0 = plane();
    node* along = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* across = as_node(GDS_create_line({0, 0, 0}, MAT_normalise({1, 0, 1}), DS_temporary));
    struct {
        const char* name;
        node* surface;
        node* curve;
        int cost;
    } cases[] = {
        {"plane, no curve", z0, nullptr, 0},
        {"plane, a line in it", z0, along, 10},
        {"plane, a line across it", z0, across, 0},
        {"cylinder", cylinder(), nullptr, 1},
        {"offset of a cylinder", as_node(GDS_create_offset_surf(cylinder(), 0.1, '+', DS_temporary)), nullptr, 6},
    };
    for (const auto& k : cases) EXPECT_EQ(code_surface(k.surface, k.curve), k.cost) << k.name;
    EXPECT_EQ(code_curve(along), 1);
    EXPECT_EQ(code_curve(straight_cubic({0, 0, 0}, {1, 0, 0})), 6);
}

TEST_F(CurveCurveGeneral, SPCurveAsTwoSPCurvesGetsEndContactsOutsideTheBox)
{
    // An SP-curve from (0, 1) to (1, 0) on the plane z = 0 and a line piece
    // from the origin that ends on it, at (0.5, 0.5, 0). The line is made an
    // SP-curve of the same plane and the two intersected; a box that leaves
    // out the meeting point hides it from that intersection, but the line's
    // end still lies on the SP-curve. (A box that is a point, on the line
    // but off the SP-curve, makes that intersection find nothing.)
    node* z0 = plane();
    node* sp = sp_line(z0, 0, 1, 1, 0);
    node* line = as_node(GDS_create_line({0, 0, 0}, MAT_normalise({1, 1, 0}), DS_temporary));
    const piece ps = whole(sp), pl = between(line, 0.0, std::sqrt(0.5));
    struct row {
        const char* name;
        box region;
    } rows[] = {
        {"no box", null_box},
        {"a box away from the meeting point", {{-1, 0.3}, {-1, 2}, {-1, 1}}},
        {"a point box on the line only", {{0.1, 0.1}, {0.1, 0.1}, {0, 0}}},
    };
    for (const row& r : rows) {
        ICC_result head{};
        ICC__reset_results(&head);
        int code = ICC_no_intersection;
        ICS_intersect_t ics_code = ICS_nointersection;
        ASSERT_EQ(raised_by([&] { icc_with_sps(&code, &head, &ics_code, ps.bc(), pl.bc(), r.region); }), "")
            << r.name;
        EXPECT_EQ(code, ICC_isolated_points) << r.name;
        EXPECT_EQ(ics_code, ICS_intersections) << r.name;
        ASSERT_EQ(records(&head).size(), 1u) << r.name;
        EXPECT_LT(gap(head.cvec_1->pvec, {0.5, 0.5, 0}), 1e-9) << r.name;
        EXPECT_EQ(head.cvec_1->curve, sp) << r.name;
        EXPECT_EQ(head.cvec_2->curve, line) << r.name;
        EXPECT_EQ(head.at_ends, 2) << r.name;
    }
}

TEST_F(CurveCurveGeneral, SPCurvePieceThroughTheSeamMeetsTheCurvesAcrossIt)
{
    // A closed SP-curve once round the cylinder: u = 0 to 2 pi along an
    // open cubic, v swinging between about -0.1 and 0.1. Its piece from
    // t = 0.75 round to 0.25 runs through the seam; it is met by a line of
    // constant u on either side of the seam, and by one across the seam's
    // point, each once, where that line's u is.
    node* c = cylinder();
    const double two_pi = 2.0 * std::acos(-1.0);
    node* loop = as_node(GDS_create_sp_curve(
        clamped(2, 3, {0, 0, two_pi / 3, 0.3, 2 * two_pi / 3, -0.3, two_pi, 0}), c, DS_temporary));
    const piece through = between(loop, 0.75, 0.25);
    for (const double u : {6.0, 0.3, 0.0}) {
        SCOPED_TRACE(u);
        node* across = sp_line(c, u, -1, u, 1);
        ICC_result head{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ICC__sp_sp(&head, through.bc(), whole(across).bc(), c, null_box); }), "");
        ASSERT_EQ(code, ICC_isolated_points);
        const std::vector<ICC_result*> found = records(&head);
        ASSERT_EQ(found.size(), 1u);
        const vector p = found[0]->cvec_1->pvec;
        EXPECT_LT(gap({p.x, p.y, 0}, {std::cos(u), std::sin(u), 0}), 1e-8);
        EXPECT_LT(std::fabs(p.z), 0.11);
        EXPECT_LT(gap(found[0]->cvec_2->pvec, p), 1e-8);
    }
}
