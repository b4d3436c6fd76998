// Rolling-ball blends: points on the ball about the spine, the side order
// given by the spine's sense, derivatives against central differences,
// degenerate and opposite sections, the fold of an offset through an axis,
// and the parameters of blend points.
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

struct blend_fixture {
    node* surface;
    node* spine;
};

// A ball of radius r between the plane z = 0 (surface[0]) and the plane
// x = 0 (surface[1]); its spine is the line x = z = r along y with the
// given sense.
blend_fixture corner_blend(double r, char spine_sense = '+')
{
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    auto* line = GDS_create_line({r, 0, r}, Y, DS_temporary);
    line->sense = spine_sense;
    BLENDED_EDGE_s* blend = GDS_create_blended_edge({floor, r, 0.0, 'R'}, {wall, r, 0.0, 'R'}, as_node(line), '_',
                                                    nullptr, nullptr, '+', DS_temporary);
    return {as_node(blend), as_node(line)};
}

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

vector point_at(node* surface, double u, double v)
{
    svec s{};
    EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
    return s.pvec;
}

}  // namespace

TEST_F(Evaluation, CornerBlendPointsLieOnTheBallBetweenTheContacts)
{
    const double r = 0.75;
    const blend_fixture b = corner_blend(r);
    for (const double u : {-2.0, 0.0, 1.3}) {
        const vector centre{r, u, r};
        expect_near(point_at(b.surface, u, 0.0), {0, u, r}, 1e-14, "v = 0 touches surface[1], the wall");
        expect_near(point_at(b.surface, u, 1.0), {r, u, 0}, 1e-14, "v = 1 touches surface[0], the floor");
        for (const double v : {0.1, 0.5, 0.9})
            EXPECT_NEAR(gap(point_at(b.surface, u, v), centre), r, 1e-14) << "u " << u << " v " << v;
    }
    // A spine of sense '-' takes the sides the other way round.
    const blend_fixture reversed = corner_blend(r, '-');
    expect_near(point_at(reversed.surface, 0.5, 0.0), {r, 0.5, 0}, 1e-14, "v = 0 on the floor");
    expect_near(point_at(reversed.surface, 0.5, 1.0), {0, 0.5, r}, 1e-14, "v = 1 on the wall");
}

TEST_F(Evaluation, CornerBlendDerivativesAgreeWithCentralDifferences)
{
    const double r = 0.75, h = 1e-4;
    const blend_fixture b = corner_blend(r);
    for (const auto& [u, v] : {std::pair{0.2, 0.3}, std::pair{-1.0, 0.8}}) {
        vector d[6];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 2, u, v, b.surface, false, false), 0);
        auto P = [&](double du, double dv) { return point_at(b.surface, u + du, v + dv); };
        const vector P_u = (1 / (2 * h)) * (P(h, 0) - P(-h, 0));
        const vector P_v = (1 / (2 * h)) * (P(0, h) - P(0, -h));
        const vector P_uv = (1 / (4 * h * h)) * (P(h, h) - P(h, -h) - P(-h, h) + P(-h, -h));
        const vector P_vv = (1 / (h * h)) * (P(0, h) - 2.0 * P(0, 0) + P(0, -h));
        expect_near(d[0], s.pvec, 0.0, "entry 0 is the point");
        expect_near(d[1], P_u, 1e-6, "P_u");
        expect_near(d[2], P_v, 1e-6, "P_v");
        expect_near(d[3], P_uv, 1e-6, "P_uv");
        expect_near(d[4], P_vv, 1e-6, "P_vv");
        EXPECT_TRUE(vector_is_null(d[5])) << "(1, 2) is left for completion";
    }
}

TEST_F(Evaluation, CornerBlendLeavesEntriesOfThirdOrderNull)
{
    // Entries of u order 3 once took the place of the v derivatives in the
    // choice of formula: (3, 0) came back as P_v and (3, 1) as P_vv.
    const double r = 0.75;
    const blend_fixture b = corner_blend(r);
    struct request {
        const char* name;
        int n_u, n_v;
        bool triangular;
        int p_v;                 // place of (0, 1)
        std::vector<int> nulls;  // places of the entries not formed here
    };
    // Square 3 x 1: (3, 0) at 3, (2, 1) at 6, (3, 1) at 7. Triangular 3:
    // (3, 0) at 3, (2, 1) at 6, (1, 2) at 8, (0, 3) at 9.
    const std::vector<request> requests = {
        {"square 3 x 1", 3, 1, false, 4, {3, 6, 7}},
        {"triangular 3", 3, 3, true, 4, {3, 6, 8, 9}},
    };
    for (const request& q : requests) {
        vector d[16];
        for (vector& x : d) x = {7, 7, 7};
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, d, q.n_u, q.n_v, 0.2, 0.3, b.surface, q.triangular, false), 0) << q.name;
        vector p_v[3];
        ASSERT_EQ(QSU_svec_at_parms(&s, p_v, 0, 1, 0.2, 0.3, b.surface, false, false), 0);
        expect_near(d[q.p_v], p_v[1], 1e-14, std::string(q.name) + ": P_v at its own place");
        for (const int k : q.nulls)
            EXPECT_TRUE(vector_is_null(d[k])) << q.name << ": entry " << k << " is left for completion";
    }
}

TEST_F(Evaluation, BlendSectionRecordAndPointOnlyRequests)
{
    const double r = 0.5;
    const blend_fixture b = corner_blend(r);
    QSU_r_ball_section section{};
    vector point{}, scratch[1];
    int status = -1;
    cvec spine_point{};
    QSU_svec_at_parms_r_ball(&point, &status, scratch, &spine_point, &section, 0, 0, 2.0, 0.0, b.surface, false);
    EXPECT_EQ(status, 0);
    expect_near(section.centre, {r, 2.0, r}, 1e-15, "centre");
    expect_near(section.start, {-r, 0, 0}, 1e-15, "to the wall");
    expect_near(section.end, {0, 0, -r}, 1e-15, "to the floor");
    EXPECT_NEAR(section.theta, pi / 2, 1e-15);
    EXPECT_NEAR(section.inverse_sine, 1.0, 1e-15);
    EXPECT_NEAR(section.cotangent, 0.0, 1e-15);
    EXPECT_EQ(spine_point.curve, b.spine);
    EXPECT_EQ(section.u, 2.0);
}

TEST_F(Evaluation, BlendWithCoincidentContactsIsThePointOnTheSurface)
{
    // Both sides the floor: the contacts coincide, every v gives C + a, the
    // v derivatives vanish and P_uv = b' - a' = 0.
    const double r = 0.5;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* line = as_node(GDS_create_line({0, 0, r}, X, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {floor, r, 0.0, 'R'}, line, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    for (const double v : {0.0, 0.4, 1.0}) {
        vector d[4];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 1.5, v, blend, false, false), 0);
        expect_near(d[0], {1.5, 0, 0}, 1e-15, "the contact");
        expect_near(d[2], {0, 0, 0}, 0.0, "P_v");
        expect_near(d[3], {0, 0, 0}, 0.0, "P_uv");
    }
}

TEST_F(Evaluation, BlendWithOppositeContactsTurnsAboutTheSpine)
{
    // A floor at z = 0 and a ceiling at z = 2r facing down: the contacts are
    // opposite, the section is the half circle about the spine tangent and
    // any derivative request answers status 3 with the point.
    const double r = 0.5;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* ceiling = as_node(GDS_create_plane({0, 0, 2 * r}, -Z, DS_temporary, X));
    node* line = as_node(GDS_create_line({0, 0, r}, Y, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {ceiling, r, 0.0, 'R'}, line, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    // First side (spine sense '+') is surface[1], the ceiling.
    expect_near(point_at(blend, 0.0, 0.0), {0, 0, 2 * r}, 1e-15, "v = 0 on the ceiling");
    expect_near(point_at(blend, 0.0, 1.0), {0, 0, 0}, 1e-15, "v = 1 on the floor");
    // T x a with T = y and a = (0, 0, r).
    expect_near(point_at(blend, 0.0, 0.5), {r, 0, r}, 1e-15, "v = 1/2 beside the spine");
    vector d[4];
    svec s{};
    EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 0.0, 0.5, blend, false, false), 3);
    expect_near(s.pvec, {r, 0, r}, 1e-15, "the point stands");
}

TEST_F(Evaluation, BlendWithoutSpineFails)
{
    const blend_fixture b = corner_blend(0.5);
    reinterpret_cast<BLENDED_EDGE_s*>(b.surface)->spine = nullptr;
    svec s{};
    EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 0.0, 0.5, b.surface, false, false), 1);
    EXPECT_TRUE(vector_is_null(s.pvec));
}

TEST_F(Evaluation, FoldOfAnOffsetThroughTheAxis)
{
    struct fold_case {
        const char* name;
        char sense;
        double range;
        double distance;  // at the point 1 from the axis, after any fold
    };
    const std::vector<fold_case> cases = {
        {"range -3 passes the axis: -1 turns into -3", '+', -3.0, -3.0},
        {"range -1 stays on its side", '+', -1.0, -1.0},
        {"range -2 reaches the axis exactly: no fold", '+', -2.0, -1.0},
        {"range +3 grows away from the axis", '+', 3.0, -1.0},
        {"sense '-': the distance is +1 and range +3 passes the axis", '-', 3.0, 3.0},
    };
    for (const fold_case& c : cases) {
        node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, c.sense, DS_temporary, X));
        node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
        node* line = as_node(GDS_create_line({0, 0, 0}, Z, DS_temporary));
        node* blend = as_node(GDS_create_blended_edge({cylinder, c.range, 0.0, 'R'}, {plane, 1.0, 0.0, 'R'}, line,
                                                      '_', nullptr, nullptr, '+', DS_temporary));
        char exact = 0;
        double distance = 0;
        vector gradient{};
        double second[9];
        const int result = QSU_blend_underlying_distance(&exact, &distance, &gradient, second, blend, 0,
                                                         {1, 0, 0.5}, 1, NULL_DOUBLE);
        ASSERT_EQ(result, 1) << c.name;
        EXPECT_NEAR(distance, c.distance, 1e-14) << c.name;
        const bool folded = c.distance != (c.sense == '-' ? 1.0 : -1.0);
        const double outward = (c.sense == '-' ? -1.0 : 1.0) * (folded ? -1.0 : 1.0);
        expect_near(gradient, outward * X, 1e-14, c.name);
    }
}

TEST_F(Evaluation, CornerBlendParametersOfItsPoints)
{
    const double r = 0.75;
    const blend_fixture b = corner_blend(r);
    for (const auto& [u, v] : {std::pair{0.5, 0.25}, std::pair{-3.0, 0.0}, std::pair{2.0, 1.0}, std::pair{1.0, 0.6}}) {
        svec s{b.surface, point_at(b.surface, u, v), NULL_DOUBLE, NULL_DOUBLE};
        int result = -1;
        const std::string raised = raised_by([&] { result = QSU_parameterise_svec(&s); });
        ASSERT_FALSE(!raised.empty() && raised.find("class") == std::string::npos) << "the call failed in " << raised;
        ASSERT_EQ(raised, "");
        EXPECT_EQ(result, 0) << "u " << u << " v " << v;
        EXPECT_NEAR(s.u, u, 1e-12);
        EXPECT_NEAR(s.v, v, 1e-12);
        EXPECT_EQ(QSU_parameterise_svec(&s), 0) << "set parameters inside the blend";
    }
    // Beyond the wall's contact, on the ball's continuation.
    const double beyond = -0.2;
    svec s{b.surface, vector{r, 1.0, r} + r * vector{-std::cos(beyond * pi / 2), 0, -std::sin(beyond * pi / 2)},
           NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&s), 1);
    EXPECT_NEAR(s.v, beyond, 1e-12);
    EXPECT_EQ(QSU_parameterise_svec(&s), 1) << "set parameters outside [0, 1]";

    // A spine of sense '-' measures v from the floor.
    const blend_fixture reversed = corner_blend(r, '-');
    svec t{reversed.surface, point_at(reversed.surface, 0.5, 0.25), NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&t), 0);
    EXPECT_NEAR(t.v, 0.25, 1e-12);
}

TEST_F(Evaluation, BlendSideCarriedBySpineGivesItsPointWithoutDerivatives)
{
    // The first side is a tube of radius 1 about the z axis, the offset by
    // 1 of a swept circle (the wire); the spine runs along the wire where
    // the plane y = 0 cuts it, so that side is carried by the spine and its
    // contact is the tube's point at the spine's parameters on the wire.
    // The second side is the plane y = 1 facing the axis. A wire thinner
    // than the session precision collapses: the tube's point comes from
    // the surface normal and a point-only request answers 3 (the point
    // given, not derivatives), which is all the contact needs.
    struct wire_case {
        const char* name;
        double radius;
        int side_status;  // of the tube's point-only evaluation
    };
    const std::vector<wire_case> cases = {
        {"wire of radius 0.5", 0.5, 0},
        {"wire below the session precision", 1e-9, 3},
    };
    for (const wire_case& c : cases) {
        node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, c.radius, DS_temporary, X));
        node* wire = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
        node* tube = as_node(GDS_create_offset_surf(wire, 1.0, '+', DS_temporary));
        node* cut = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, Z));
        std::vector<hvec> path;
        for (int k = 0; k <= 10; ++k) {
            hvec h{};
            h.pvec = {c.radius, 0, double(k)};
            h.tangent = Z;
            h.t = k;
            path.push_back(h);
        }
        INTERSECTION_s* spine = charted_intersection(wire, cut, path);
        node* facing = as_node(GDS_create_plane({0, 1, 0}, -Y, DS_temporary, X));
        node* blend = as_node(GDS_create_blended_edge({tube, 1.0, 0.0, 'R'}, {facing, 1.0, 0.0, 'R'}, as_node(spine),
                                                      '_', nullptr, nullptr, '+', DS_temporary));
        svec on_tube{};
        ASSERT_EQ(QSU_svec_at_parms(&on_tube, nullptr, 0, 0, 0.0, 4.5, tube, false, false), c.side_status) << c.name;
        expect_near(on_tube.pvec, {c.radius + 1.0, 0, 4.5}, 1e-12, c.name);
        for (const double v : {0.3, 0.8}) {
            const vector p = point_at(blend, 4.5, v);
            expect_near(p, vector{c.radius, 0, 4.5} + vector{std::sin(v * pi / 2), std::cos(v * pi / 2), 0}, 1e-9,
                        c.name);
            svec s{blend, p, NULL_DOUBLE, NULL_DOUBLE};
            EXPECT_EQ(QSU_parameterise_svec(&s), 0) << c.name << " v " << v;
            EXPECT_NEAR(s.u, 4.5, 1e-9) << c.name;
            EXPECT_NEAR(s.v, v, 1e-9) << c.name;
        }
    }
}

TEST_F(Evaluation, BlendPointAtTheSpineCannotBeParameterised)
{
    const double r = 0.75;
    const blend_fixture b = corner_blend(r);
    svec s{b.surface, {r, 0.3, r}, NULL_DOUBLE, NULL_DOUBLE};
    report_capture reports;
    EXPECT_EQ(QSU_parameterise_svec(&s), 2);
    EXPECT_EQ(s.u, NULL_DOUBLE);
    EXPECT_EQ(s.v, NULL_DOUBLE);
    bool warned = false;
    for (const captured_report& c : reports.all())
        warned = warned || c.format == "Can't calculate angle.  Parameterise fails";
    EXPECT_TRUE(warned);
}

namespace {

hvec limit_at(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

// A blend of the floor with itself along the given spine, limited at the
// spine points of parameters `start` and `end`.
BLENDED_EDGE_s* limited_blend(node* spine, vector start, vector end)
{
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const hvec s = limit_at(start), e = limit_at(end);
    return GDS_create_blended_edge({floor, 1.0, 0.0, 'R'}, {floor, 1.0, 0.0, 'R'}, spine, 'L', &s, &e, '+',
                                   DS_temporary);
}

// The curve parameter a limit holds (the last double of its hvec). Read
// through a pointer to the hvec's first double: an optimising g++ 12 takes
// the record's zero-length hvec array for one of no elements and warns of
// `hvec[0][10]`, though the node's hvec follows the record in its block.
double limit_parameter(const LIMIT_s* limit)
{
    const double* h = &limit->hvec[0][0];
    return h[10];
}

}  // namespace

TEST_F(Evaluation, BlendLimitParametersOnPeriodicAndOpenSpines)
{
    // A circle spine limited from angle 5 round to angle 1: the end moves
    // up by one whole period, in one step.
    node* circle = as_node(GDS_create_circle({0, 0, 1}, Z, 3.0, DS_temporary, X));
    auto at_angle = [](double a) { return vector{3 * std::cos(a), 3 * std::sin(a), 1}; };
    BLENDED_EDGE_s* round = limited_blend(circle, at_angle(5.0), at_angle(1.0));
    QSU__set_blend_limit_parms(round);
    EXPECT_NEAR(limit_parameter(round->start), 5.0, 1e-12);
    EXPECT_NEAR(limit_parameter(round->end), 1.0 + two_pi, 1e-12);

    // u one period below the limits is brought next to their middle: 6.5
    // asked as 6.5 - 2 pi lies inside [5, 1 + 2 pi].
    svec s{as_node(round), at_angle(6.5), 6.5 - two_pi, 0.5};
    EXPECT_EQ(QSU__check_blend_parms(&s), 0);
    svec outside{as_node(round), at_angle(3.5), 3.5, 0.5};
    EXPECT_EQ(QSU__check_blend_parms(&outside), 1);

    // A line spine whose end limit lies before its start has no period to
    // add: the parameters are stored as found.
    node* line = as_node(GDS_create_line({0, 0, 1}, X, DS_temporary));
    BLENDED_EDGE_s* open = limited_blend(line, {4, 0, 1}, {1, 0, 1});
    QSU__set_blend_limit_parms(open);
    EXPECT_NEAR(limit_parameter(open->start), 4.0, 1e-12);
    EXPECT_NEAR(limit_parameter(open->end), 1.0, 1e-12);

    svec no_parms{as_node(round), at_angle(1.0), NULL_DOUBLE, 0.5};
    EXPECT_EQ(QSU__check_blend_parms(&no_parms), 2);
    svec beyond_v{as_node(round), at_angle(5.5), 5.5, 1.5};
    EXPECT_EQ(QSU__check_blend_parms(&beyond_v), 1);
}
