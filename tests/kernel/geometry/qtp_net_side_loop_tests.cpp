// A loop of four edges that are the four sides of a B-surface's net runs
// round the whole parameter box: its class is found from the order of its
// corners, and must be the class of the general road through the loop data
// for either way round, either face sense and either surface sense. A loop
// with a side that is not its net's row (one control point 1 mm off) is
// left to the general road.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <array>
#include <vector>

namespace {

class NetSideLoops : public FaceLoops {
protected:
    // A bicubic sheet over [0, 3] x [0, 2], knots {0, 0.4, 1} in u.
    static vector net(int i, int j)
    {
        const double xs[] = {0, 0.8, 1.6, 2.4, 3}, ys[] = {0, 0.7, 1.4, 2};
        return {xs[i], ys[j], 0.3 * std::sin(1.1 * i + 0.6 * j)};
    }

    static B_SURFACE_s* sheet(char sense)
    {
        std::vector<double> values;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) values.insert(values.end(), {net(i, j).x, net(i, j).y, net(i, j).z});
        const double u_knots[] = {0, 0.4, 1}, v_knots[] = {0, 1};
        const int u_mults[] = {4, 1, 4}, v_mults[] = {4, 4};
        return GDS_create_b_surface_of_data(3, 3, 5, 4, values.data(), 3, 2, u_knots, v_knots, u_mults, v_mults,
                                            false, false, false, false, false, 3, sense, DS_temporary);
    }

    // The B-curve through the points over the knots given.
    static node* b_curve(const std::vector<vector>& points, std::vector<double> knots, std::vector<int> mults)
    {
        std::vector<double> values;
        for (const vector& p : points) values.insert(values.end(), {p.x, p.y, p.z});
        return as_node(GDS_create_b_curve(3, 3, static_cast<int>(points.size()), values.data(),
                                          static_cast<int>(knots.size()), knots.data(), mults.data(), false, false,
                                          false, DS_temporary));
    }

    // The loop round the net's sides: corners (0, 0), (4, 0), (4, 3),
    // (0, 3) in turn, u turning into v; the side along j = 0 is given a
    // control point `off` out of place.
    static LOOP_s* round_the_sides(FACE_s* f, double off = 0.0)
    {
        std::vector<vector> low_v, high_u, high_v, low_u;
        for (int i = 0; i < 5; ++i) low_v.push_back(net(i, 0) + vector{0, 0, i == 2 ? off : 0.0});
        for (int j = 0; j < 4; ++j) high_u.push_back(net(4, j));
        for (int i = 0; i < 5; ++i) high_v.push_back(net(i, 3));
        for (int j = 0; j < 4; ++j) low_u.push_back(net(0, j));
        const std::array<VERTEX_s*, 4> c{vertex(net(0, 0)), vertex(net(4, 0)), vertex(net(4, 3)), vertex(net(0, 3))};
        // The sides along u run over knots scaled to [2, 7]; the sides
        // along v are written from their far end.
        const std::vector<vector> high_u_back(high_u.rbegin(), high_u.rend());
        EDGE_s* bottom = edge(b_curve(low_v, {2, 4, 7}, {4, 1, 4}), c[0], c[1]);
        EDGE_s* right = edge(b_curve(high_u_back, {0, 1}, {4, 4}), c[2], c[1]);
        EDGE_s* top = edge(b_curve(high_v, {2, 4, 7}, {4, 1, 4}), c[3], c[2]);
        EDGE_s* left = edge(b_curve(low_u, {0, 1}, {4, 4}), c[0], c[3]);
        LOOP_s* l = add_loop(f);
        close_ring(l, {halfedge_of(bottom, '+'), halfedge_of(right, '-'), halfedge_of(top, '-'),
                       halfedge_of(left, '-')});
        return l;
    }
};

TEST_F(NetSideLoops, ALoopRoundTheNetsSidesGetsTheGeneralRoadsClass)
{
    for (const char surface_sense : {'+', '-'})
        for (const char face_sense : {'+', '-'}) {
            char trace[] = "surface ?, face ?";
            trace[8] = surface_sense;
            trace[16] = face_sense;
            SCOPED_TRACE(trace);
            LOOP_s* loop = round_the_sides(face(as_node(sheet(surface_sense)), face_sense));
            LOOP_s* back = twin_loop(loop);
            const int outer = face_sense == surface_sense ? QTP_loop_simple_positive : QTP_loop_simple_negative;
            const int inner = outer == QTP_loop_simple_positive ? QTP_loop_simple_negative : QTP_loop_simple_positive;
            EXPECT_EQ(QTP__net_side_loop_type(loop, loop->face), outer);
            EXPECT_EQ(QTP__general_loop_type(loop), outer);
            EXPECT_EQ(QTP__net_side_loop_type(back, back->face), inner);
            EXPECT_EQ(QTP__general_loop_type(back), inner);
        }
}

TEST_F(NetSideLoops, ASideOffItsRowIsLeftToTheGeneralRoad)
{
    LOOP_s* loop = round_the_sides(face(as_node(sheet('+'))), 1e-3);
    EXPECT_EQ(QTP__net_side_loop_type(loop, loop->face), QTP_loop_error);
}

}  // namespace
