// Orientation of new edge curves on the fixture cube: the chord check on an
// edge given a circle, and the tangent check at a vertex falling back to the
// other vertex when the tangents are perpendicular.
#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/construct/cns.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

class LopEdgeOrientation : public LopFixture {
protected:
    static CIRCLE_s* circle(vector centre, double radius)
    {
        return GDS_create_circle(centre, {0, 0, 1}, radius, DS_permanent, {1, 0, 0});
    }

    // Gives the edge a circle of its own in place of its line.
    void give_circle(EDGE_s* e)
    {
        ASSERT_EQ(MOD_release_geometry(n(e), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(e), n(circle({0.005, 0, 0}, 0.005)), 0), 1);
    }

    static void give_trial_point(VERTEX_s* v, vector at)
    {
        LOP_set_trial_geom(n(v), n(EUL_create_point(at, DS_temporary)));
    }
};

TEST_F(LopEdgeOrientation, ChordTurnedBeyond150DegreesFlipsTheNewCurve)
{
    EDGE_s* e = edge_between(0, 1);
    give_circle(e);
    HALFEDGE_s* he = e->halfedge;
    const vector from = he->other->vertex->point->pvec, to = he->vertex->point->pvec;
    const vector chord = to - from;  // along +x, length 0.01
    const double pi = std::acos(-1.0);
    struct chord_case {
        const char* name;
        double degrees;
        bool flipped;
    };
    for (const chord_case& c : {chord_case{"150 degrees: cosine -0.8660", 150, true},
                                chord_case{"149 degrees: cosine -0.8572", 149, false},
                                chord_case{"unturned", 0, false}}) {
        SCOPED_TRACE(c.name);
        const double a = c.degrees * pi / 180;
        const double length = std::sqrt(dot(chord, chord));
        give_trial_point(he->other->vertex, from);
        give_trial_point(he->vertex, from + vector{length * std::cos(a), length * std::sin(a), 0});
        CIRCLE_s* made = circle({0, 0, 0}, 0.02);
        check_chord_direction(he, n(made));
        EXPECT_EQ(made->sense, c.flipped ? '-' : '+');
    }
}

TEST_F(LopEdgeOrientation, PerpendicularTangentsLeaveTheVertexUndecidedAndTheOtherVertexDecides)
{
    // The old edge runs along +x; the new circle about the origin has a
    // tangent along y at (r, 0, 0) and along -x at (0, r, 0).
    EDGE_s* e = edge_between(0, 1);
    HALFEDGE_s* he = e->halfedge;
    const double r = 0.005;
    CIRCLE_s* made = circle({0, 0, 0}, r);
    POINT_s* here = EUL_create_point({r, 0, 0}, DS_temporary);

    bool decided = true;
    align_tangents(&decided, he->vertex->point->pvec, here->pvec, e->curve, n(made));
    EXPECT_FALSE(decided) << "perpendicular tangents";
    EXPECT_EQ(made->sense, '+');

    EXPECT_FALSE(check_vertex_tangent(he, n(made), here, nullptr, nullptr)) << "no other vertex to try";
    VERTEX_s* other = he->other->vertex;
    give_trial_point(other, {0, r, 0});
    EXPECT_TRUE(check_vertex_tangent(he, n(made), here, nullptr, other));
    EXPECT_EQ(made->sense, '-') << "the tangent at the other vertex runs against the old edge";
}

TEST_F(LopEdgeOrientation, FlipIfOpposedByTheSignOfTheDotProduct)
{
    struct flip_case {
        const char* name;
        vector a, b;
        bool decided;
        bool flipped;
    };
    for (const flip_case& c : {flip_case{"same way", {1, 0, 0}, {1, 1e-3, 0}, true, false},
                               flip_case{"opposed", {1, 0, 0}, {-1, 0.5, 0}, true, true},
                               flip_case{"perpendicular", {1, 0, 0}, {1e-12, 1, 0}, false, false},
                               flip_case{"tiny components count as zero", {1e-19, 1, 0}, {1, 0, 0}, false, false}}) {
        SCOPED_TRACE(c.name);
        CIRCLE_s* made = circle({0, 0, 0}, 1);
        bool decided = !c.decided;
        flip_if_opposed(&decided, c.a, c.b, n(made));
        EXPECT_EQ(decided, c.decided);
        EXPECT_EQ(made->sense, c.flipped ? '-' : '+');
    }
}

// A new curve running with its halfedge or against it, and the sense it
// is to have after the check.
struct orientation_sense_case {
    const char* name;
    bool with;
    char sense_after;
};
const orientation_sense_case orientation_sense_cases[] = {
    {"running with the halfedge stays", true, '+'},
    {"running against it is flipped", false, '-'},
};

TEST_F(LopEdgeOrientation, NewCurveIsTurnedToRunWithTheHalfedgeAtItsTrialPoint)
{
    EDGE_s* e = edge_between(0, 1);
    HALFEDGE_s* he = e->halfedge;
    const vector from = he->other->vertex->point->pvec, to = he->vertex->point->pvec;
    const vector along = (1.0 / std::sqrt(dot(to - from, to - from))) * (to - from);
    // A trimmed line between the two points, running with the edge or
    // against it, as the bounded new curve.
    const auto trimmed = [&](bool with) {
        LINE_s* line = GDS_create_line(with ? from : to, with ? along : -along, DS_permanent);
        return GDS_create_trimmed_curve(n(line), with ? from : to, with ? to : from, NULL_DOUBLE, NULL_DOUBLE,
                                        DS_permanent);
    };
    const auto bounded = [](TRIMMED_CURVE_s* tc, cvec* s, cvec* t) {
        QCU_trimmed_curve_bcurve(s, t, tc);
        s->curve = t->curve = n(tc);
        return bounded_curve{s, t};
    };
    replace_data rd{};
    LOP__init_replace_data(&rd);
    cvec s{}, t{};

    TRIMMED_CURVE_s* any = trimmed(true);
    EXPECT_TRUE(set_curve_sense(&rd, false, he, bounded(any, &s, &t), nullptr, nullptr)) << "not enabled";
    EXPECT_FALSE(set_curve_sense(&rd, true, he, bounded(any, &s, &t), nullptr, nullptr)) << "no trial point";

    give_trial_point(he->vertex, to);
    give_trial_point(he->other->vertex, from);
    // The next halfedge has no new curve yet: the edge's own exact curve
    // decides, the new curve running as it ran; a tolerant edge's cannot,
    // and the report unwinds, the next edge named.
    {
        TRIMMED_CURVE_s* against = trimmed(false);
        EXPECT_TRUE(set_curve_sense(&rd, true, he, bounded(against, &s, &t), nullptr, nullptr));
        EXPECT_EQ(against->sense, '-') << "turned to run as the edge's old curve";
        e->tolerance = 1e-5;
        EXPECT_NE(unwound_code([&] { set_curve_sense(&rd, true, he, bounded(any, &s, &t), nullptr, nullptr); }), -1)
            << "the next halfedge has no new curve";
        e->tolerance = NULL_DOUBLE;
        // The fixture's faces carry no original tags, so the entry names
        // none; the failure is still offered.
        EXPECT_EQ(rd.state, 1) << "the next edge is offered to the error topology";
        ASSERT_NE(rd.err_topol, nullptr);
        LIS_free(rd.err_topol);
        rd.err_topol = nullptr;
        rd.state = 0;
    }
    HALFEDGE_s* next = he->forward;
    LOP_set_trial_cu_on_ed(next->edge, next->edge->curve);

    for (const orientation_sense_case& c : orientation_sense_cases) {
        SCOPED_TRACE(c.name);
        TRIMMED_CURVE_s* made = trimmed(c.with);
        EXPECT_TRUE(set_curve_sense(&rd, true, he, bounded(made, &s, &t), nullptr, nullptr));
        EXPECT_EQ(made->sense, c.sense_after);
    }
}

// A new curve's piece that ends at the reference vertex, on a curve that
// runs on beyond it: the ends do not settle the sense, and the branches of
// the whole new curve through the vertex are ordered against the next
// edge's new curve.
TEST_F(LopEdgeOrientation, APieceEndingAtTheVertexOfALongerCurveIsOrderedThroughIt)
{
    EDGE_s* e = edge_between(0, 1);
    HALFEDGE_s* he = e->halfedge;
    const vector from = he->other->vertex->point->pvec, to = he->vertex->point->pvec;
    const vector along = (1.0 / std::sqrt(dot(to - from, to - from))) * (to - from);
    give_trial_point(he->vertex, to);
    give_trial_point(he->other->vertex, from);
    HALFEDGE_s* next = he->forward;
    LOP_set_trial_cu_on_ed(next->edge, next->edge->curve);
    replace_data rd{};
    LOP__init_replace_data(&rd);
    for (const orientation_sense_case& c : orientation_sense_cases) {
        SCOPED_TRACE(c.name);
        const vector first = c.with ? from : to, last = c.with ? to : from;
        LINE_s* made = GDS_create_line(first, c.with ? along : -along, DS_permanent);
        TRIMMED_CURVE_s* longer = GDS_create_trimmed_curve(n(made), first - 0.005 * (last - first),
                                                          last + 0.005 * (last - first), NULL_DOUBLE, NULL_DOUBLE,
                                                          DS_permanent);
        cvec s{n(longer), first, NULL_DOUBLE}, t{n(longer), last, NULL_DOUBLE};
        QCU_parameterise_cvec(&s, 0);
        QCU_parameterise_cvec(&t, 0);
        EXPECT_TRUE(set_curve_sense(&rd, true, he, bounded_curve{&s, &t}, nullptr, nullptr));
        EXPECT_EQ(longer->sense, c.sense_after);
    }
    LOP_remove_trial_cu_on_ed(next->edge);
}

// The next halfedge carries a new curve of its own while its edge has none:
// the branch is ordered with the edge's tolerance, so a branch shorter than
// half of it leaves the order, and the sense, unsettled.
TEST_F(LopEdgeOrientation, ANextHalfedgeCurveIsOrderedWithItsEdgesTolerance)
{
    EDGE_s* e = edge_between(0, 1);
    HALFEDGE_s* he = e->halfedge;
    const vector from = he->other->vertex->point->pvec, to = he->vertex->point->pvec;
    const vector along = (1.0 / std::sqrt(dot(to - from, to - from))) * (to - from);
    // The new curve's piece runs on beyond the vertex, so that its ends do
    // not settle the sense and the branches there are ordered.
    node* made = n(GDS_create_line(from, along, DS_permanent));
    cvec s{made, from, NULL_DOUBLE}, t{made, to + 0.003 * along, NULL_DOUBLE};
    QCU_parameterise_cvec(&s, 0);
    QCU_parameterise_cvec(&t, 0);
    give_trial_point(he->vertex, to);
    give_trial_point(he->other->vertex, from);

    // A straight B-curve 1e-4 long on the next halfedge, leaving the vertex
    // along it; its edge without a new curve.
    HALFEDGE_s* next = he->forward;
    const vector beyond = next->vertex->point->pvec;
    const vector away = (1.0 / std::sqrt(dot(beyond - to, beyond - to))) * (beyond - to);
    const vector tip = to + 1e-4 * away;
    const double xyz[6] = {to.x, to.y, to.z, tip.x, tip.y, tip.z};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    B_CURVE_s* stub = nullptr;
    ASSERT_EQ(CNS_b_curve(&stub, 1, 2, xyz, 2, knots, mults, true, 1, false, false, false, true, false, false, 3, false,
                          1, DS_permanent),
              CNS_b_curve_made);
    LOP_set_trial_cu_on_he(next, n(stub));
    replace_data rd{};
    LOP__init_replace_data(&rd);
    struct tolerance_case {
        const char* name;
        double edge_tolerance;
        bool settled;
    } cases[] = {
        {"an exact edge: 1e-6 without an operation tolerance, the branch counts", NULL_DOUBLE, true},
        {"an edge tolerance of 1e-3: the branch lies within it of the vertex", 1e-3, false},
    };
    for (const tolerance_case& c : cases) {
        SCOPED_TRACE(c.name);
        next->edge->tolerance = c.edge_tolerance;
        EXPECT_EQ(set_curve_sense(&rd, true, he, bounded_curve{&s, &t}, nullptr, nullptr), c.settled);
    }
    next->edge->tolerance = NULL_DOUBLE;
    LOP_remove_trial_cu_on_he(next);
}

// A cylinder whose top ring edge is split once into a closed edge with one
// vertex at (r, 0, h); the side face keeps a second loop (the bottom edge)
// that gives the loop test its point.
TEST_F(LopEdgeOrientation, ClosedEdgeCurveIsTurnedByTheSideOfAnotherLoopElseByTheVertexTangents)
{
    const double r = cylinder_radius, h = cylinder_height, grown = 0.006;
    struct closed_case {
        const char* name;
        bool side_trial_surface;  // the side face can answer by its other loop
        bool reversed;            // the new circle runs against the old one
    };
    for (const closed_case& c : {closed_case{"other loop: same way", true, false},
                                 closed_case{"other loop: reversed", true, true},
                                 closed_case{"vertex tangents: same way", false, false},
                                 closed_case{"vertex tangents: reversed", false, true}}) {
        SCOPED_TRACE(c.name);
        const cylinder_nodes cyl = build_cylinder();
        auto* top_edge = reinterpret_cast<EDGE_s*>(cyl.top_edge);
        cvec at{};
        at.curve = top_edge->curve;
        at.pvec = {r, 0, h};
        at.t = NULL_DOUBLE;
        EDGE_s* piece = nullptr;
        VERTEX_s* vx = nullptr;
        ASSERT_EQ(MOD_split_edge_at_point(&piece, &vx, top_edge, true, at), 7) << "an exact edge split";
        HALFEDGE_s* he = top_edge->halfedge;
        ASSERT_NE(he->vertex, nullptr);
        ASSERT_EQ(he->vertex, he->other->vertex) << "a closed edge";
        if (c.side_trial_surface)
            LOP_set_trial_geom(cyl.side, n(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, grown, '+', DS_permanent,
                                                              {1, 0, 0})));
        // Without the side's trial surface only the vertex's trial point can
        // decide; with it, the vertex is left without one.
        if (!c.side_trial_surface) give_trial_point(he->vertex, {grown, 0, h});
        CIRCLE_s* made = GDS_create_circle({0, 0, h}, {0, 0, c.reversed ? -1.0 : 1.0}, grown, DS_permanent,
                                           {1, 0, 0});
        check_closed_curve_sense(nullptr, he, n(made), nullptr, 0);
        EXPECT_EQ(made->sense, c.reversed ? '-' : '+');
    }
}

TEST_F(LopEdgeOrientation, ClosedCurveCheckLeavesOpenEdgesAndOpenCurvesAlone)
{
    // A cube edge has two vertices: not closed, even for a periodic curve.
    EDGE_s* e = edge_between(0, 1);
    give_trial_point(e->halfedge->vertex, e->halfedge->vertex->point->pvec);
    CIRCLE_s* made = circle({0.005, 0, 0}, 0.005);
    check_closed_curve_sense(nullptr, e->halfedge, n(made), nullptr, 0);
    EXPECT_EQ(made->sense, '+');

    // A closed edge given a line: only a periodic new curve is checked.
    const cylinder_nodes cyl = build_cylinder();
    auto* top_edge = reinterpret_cast<EDGE_s*>(cyl.top_edge);
    cvec at{};
    at.curve = top_edge->curve;
    at.pvec = {cylinder_radius, 0, cylinder_height};
    at.t = NULL_DOUBLE;
    EDGE_s* piece = nullptr;
    VERTEX_s* vx = nullptr;
    ASSERT_EQ(MOD_split_edge_at_point(&piece, &vx, top_edge, true, at), 7) << "an exact edge split";
    HALFEDGE_s* he = top_edge->halfedge;
    give_trial_point(he->vertex, {cylinder_radius, 0, cylinder_height});
    LINE_s* line = GDS_create_line({cylinder_radius, 0, cylinder_height}, {0, -1, 0}, DS_permanent);
    check_closed_curve_sense(nullptr, he, n(line), nullptr, 0);
    EXPECT_EQ(line->sense, '+');
}

}  // namespace
