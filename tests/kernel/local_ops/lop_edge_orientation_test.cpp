// Orientation of new edge curves on the fixture cube: the chord check on an
// edge given a circle, and the tangent check at a vertex falling back to the
// other vertex when the tangents are perpendicular.
#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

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

}  // namespace
