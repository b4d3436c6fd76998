// Plane loops with an edge on a cubic B-curve of several spans whose
// vertices lie inside its first and last spans: the class from the sign of
// the loop's area (integrated span by span) is the class of the general
// road, for the outer loop and for its twin, the hole, and on a face of
// either sense.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/geometry/qcu.h"

#include <vector>

namespace {

class PlaneLoopArea : public FaceLoops {
protected:
    // A wavy cubic over four spans from (2, 0, 0) to (-2, 0, 0).
    static node* wave()
    {
        const std::vector<double> points{2,    0,   0, 1.5, 1.2, 0, 0.7, 0.4, 0, 0, 1.5, 0,
                                         -0.7, 0.3, 0, -1.5, 1.4, 0, -2, 0,   0};
        const double knots[] = {0, 1, 2, 3, 4};
        const int mults[] = {4, 1, 1, 1, 4};
        return as_node(GDS_create_b_curve(3, 3, 7, points.data(), 5, knots, mults, false, false, false, DS_temporary));
    }

    static vector at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 2);
        return c.pvec;
    }

    static node* line(vector a, vector b)
    {
        const vector d = b - a;
        return as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
    }

    // The wave from t = 0.5 to 3.5 (right to left), then down, along the
    // bottom at y = -1 and up again: anticlockwise about +z.
    static LOOP_s* wave_over_a_base(FACE_s* f)
    {
        node* curve = wave();
        const vector right = at(curve, 0.5), left = at(curve, 3.5);
        const vector low_left{left.x, -1, 0}, low_right{right.x, -1, 0};
        VERTEX_s* a = vertex(right);
        VERTEX_s* b = vertex(left);
        VERTEX_s* c = vertex(low_left);
        VERTEX_s* d = vertex(low_right);
        LOOP_s* l = add_loop(f);
        close_ring(l, {halfedge_of(edge(curve, a, b), '+'), halfedge_of(edge(line(left, low_left), b, c), '+'),
                       halfedge_of(edge(line(low_left, low_right), c, d), '+'),
                       halfedge_of(edge(line(low_right, right), d, a), '+')});
        return l;
    }
};

TEST_F(PlaneLoopArea, ACurveOfSeveralSpansCutInsideItsEndSpansGivesTheGeneralRoadsClass)
{
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        LOOP_s* outer = wave_over_a_base(face(plane(), sense));
        LOOP_s* hole = twin_loop(outer);
        const int outer_class = sense == '+' ? QTP_loop_simple_positive : QTP_loop_simple_negative;
        const int hole_class = sense == '+' ? QTP_loop_simple_negative : QTP_loop_simple_positive;
        for (const auto& [loop, expected] : {std::pair{outer, outer_class}, std::pair{hole, hole_class}}) {
            const int special = QTP__compute_loop_type(loop);
            EXPECT_EQ(special, expected);
            EXPECT_EQ(QTP__general_loop_type(loop), special);
        }
    }
}

}  // namespace
