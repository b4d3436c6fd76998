// Received charts and limits that the curve enquiries would read past their
// arrays: a chart count above the hvecs or below 1 and a terminator limit
// of one hvec are refused as corrupt, while the same curves whole are
// received. (Segment trees are not transmitted by this schema; the walks
// themselves stop at a looping tree.)
#include "receive_driver_fixture.h"

#include "cube_fixture.h"
#include "kernel/maths/gds.h"

#include <cstring>
#include <functional>

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Hangs a curve at the head of the body's construction chain of curves.
void add_curve(BODY_s* body, node* curve)
{
    auto* c = reinterpret_cast<LINE_s*>(curve);
    c->node_id = ++body->highest_node_id;
    c->owner = N(body);
    c->next = body->curve;
    if (body->curve != nullptr) reinterpret_cast<LINE_s*>(body->curve)->previous = curve;
    body->curve = curve;
}

hvec point_hvec(double x)
{
    hvec h{};
    h.pvec = {x, 0, 0};
    h.u[0] = h.v[0] = h.u[1] = h.v[1] = NULL_DOUBLE;
    h.tangent = {1, 0, 0};
    h.t = NULL_DOUBLE;
    return h;
}

// An intersection of the cube's first two face planes with a chart of
// three hvecs.
INTERSECTION_s* add_intersection(cube_nodes& cube, char start_type)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    node* s1 = reinterpret_cast<FACE_s*>(cube.faces[0])->surface;
    node* s2 = reinterpret_cast<FACE_s*>(cube.faces[1])->surface;
    const hvec start[2] = {point_hvec(-0.001), point_hvec(0)};
    const hvec end[1] = {point_hvec(0.002)};
    INTERSECTION_s* c = GDS_create_intersection(s1, s2, start_type, start, 'L', end, DS_permanent);
    const double errors[2] = {0, 0};
    c->chart = GDS_create_chart(3, 0.0, 0.0, errors, 0.0, 1.0, DS_permanent);
    for (int i = 0; i < 3; ++i) GDS_hvecs(c->chart->hvec)[i] = point_hvec(0.001 * i);
    add_curve(body, N(c));
    return c;
}

class ChartReceive : public ReceiveDriver {
protected:
    int receive_spoilt(const char* name, const std::function<void(cube_nodes&)>& spoil)
    {
        cube_nodes cube = build_cube(false);
        spoil(cube);
        EXPECT_EQ(DS_transmit_parts(1, &cube.body, name, DS_xmt_format_text, false, 0, false), 0);
        std::vector<node*> parts;
        return receive(std::string(name) + ".xmt_txt", DS_xmt_format_text, &parts);
    }
};

TEST_F(ChartReceive, DamagedChartsLimitsAndTreesAreCorrupt)
{
    struct damage {
        const char* name;
        std::function<void(cube_nodes&)> spoil;
    };
    const damage cases[] = {
        {"count_above_hvecs", [](cube_nodes& c) { add_intersection(c, 'L')->chart->chart_count = 7; }},
        {"count_zero", [](cube_nodes& c) { add_intersection(c, 'L')->chart->chart_count = 0; }},
        {"one_hvec_terminator",
         [](cube_nodes& c) {
             INTERSECTION_s* i = add_intersection(c, 'L');
             auto* limit = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 1, DS_permanent, nullptr));
             limit->type = 'T';
             GDS_hvecs(limit->hvec)[0] = point_hvec(-0.001);
             i->start = limit;
         }},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(receive_spoilt(d.name, d.spoil), MOD_rcv_corrupt);
    }
}

TEST_F(ChartReceive, SoundChartsAndLimitsPassTheCheck)
{
    cube_nodes cube = build_cube(false);
    add_intersection(cube, 'T');
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "sound", DS_xmt_format_text, false, 0, false), 0);
    std::vector<node*> parts;
    EXPECT_NE(receive("sound.xmt_txt", DS_xmt_format_text, &parts), MOD_rcv_corrupt);
}

}  // namespace
