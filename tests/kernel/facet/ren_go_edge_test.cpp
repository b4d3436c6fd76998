// Edges and lines handed to graphical output: the geometry and integers a
// recording stub sees for lines, circles, ellipses, polylines and exact
// B-curves (the model's curve left as it was), hidden-line pieces, a stub
// that refuses; the edge classifications on hand-built faces; and the
// chaining of parallel entries.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Checks what REN_go_edge and REN_go_line hand to graphical output, then the edge classification,
// face and chaining calls of ren.h. Recording stubs stand in the output table and copy the calls
// they get into one shared list, which the tests read back as counts, integers and doubles. A
// model edge becomes a payload, the payload a segment, and the segment goes out with a visibility
// string; some tests fill the payload from a rendering curve instead, to supply their own polyline
// or transform. Table, options and list outlive a test, so the fixture sets them anew before each
// one.
constexpr double pi = std::numbers::pi;
constexpr vector O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// An owned copy of one call's arguments. The counts are kept beside the vectors because they need
// not equal the number of values: a polyline of five points has geometry_count 5 but fifteen
// doubles in geometry.
struct go_call {
    int segment_type;
    std::vector<int> tags;
    int geometry_count;
    std::vector<double> geometry;
    int integer_count;
    std::vector<int> integers;
};

// The stubs are plain functions with no argument for a context, so they reach the list through
// this function. The static list lives on from test to test; clear it before counting calls.
std::vector<go_call>& calls()
{
    static std::vector<go_call> list;
    return list;
}

// Doubles behind a geometry count: polylines count points, Bezier forms
// control points, every other edge code doubles.
int doubles_of(int code, int count)
{
    // A wrong factor makes the recorder copy too little or read past the caller's array. Five
    // points under 3006 give 15 doubles and three control points under 3010 give 3 x 4 = 12, the
    // fourth value being the weight; a closed circle under 3003 states its 7 doubles outright.
    if (code == 3006) return 3 * count;
    if (code == 3009) return 3 * count;
    if (code == 3010) return 4 * count;
    return count;
}

// Stands in all three table entries, so it has to cope with edges, lines and hidden-line pieces
// alike. Everything is copied during the call, so a record does not depend on the caller's arrays
// afterwards. Setting the status to 0 accepts the call; leaving it alone makes REN_go_edge raise
// an error.
void recording(const int* type, const int* n_tags, const int* tags, const int* n_geometry, const double* geometry,
               const int* n_integers, const int* integers, int* status)
{
    // The tags can be copied at once, but how much lies behind the other two counts depends on the
    // segment type, so integers and geometry start empty.
    go_call c{*type, std::vector<int>(tags, tags + *n_tags), *n_geometry, {}, *n_integers, {}};
    // Hidden-line pieces carry 2n codes behind their count of n.
    const bool pieces = *type == 2023 || *type == 2025;
    c.integers.assign(integers, integers + (pieces ? 2 * *n_integers : *n_integers));
    // Edges and lines carry their geometry code as the second integer, and it fixes the doubles
    // behind the count. Pieces have no such code and count doubles directly. With fewer than two
    // integers the code is taken as 0, which leaves the count as it is.
    const int n_doubles = pieces ? *n_geometry : doubles_of(*n_integers > 1 ? integers[1] : 0, *n_geometry);
    if (geometry != nullptr) c.geometry.assign(geometry, geometry + n_doubles);
    calls().push_back(c);
    *status = 0;
}

// Writes nothing, so the status keeps the value the caller gave it before the call, and that value
// reads as a refusal.
void refusing(const int*, const int*, const int*, const int*, const double*, const int*, const int*, int*) {}

// The index counts points, not doubles: point 2 is doubles 6 to 8. Nothing checks the range, so
// assert the size or the point count before calling.
vector point_at(const std::vector<double>& g, int i) { return {g[3 * i], g[3 * i + 1], g[3 * i + 2]}; }

class EdgeOutput : public FaceLoops {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so options, table and buffer are
        // handled while its state is in place.
        FaceLoops::SetUp();
        REN_set_options(REN_options{});
        calls().clear();
        REN_go_table() = {recording, recording, recording};
    }
    void TearDown() override
    {
        REN_reset_go_table();
        REN_set_options(REN_options{});
        // A test may end without a buffer, or may have freed it itself, which leaves a null
        // pointer.
        if (points != nullptr) REN_free_point_buffer(&points, &capacity);
        FaceLoops::TearDown();
    }

    // Handed over by address together with the capacity, since a call that needs more room may
    // replace both. Do not keep a copy of the pointer across such a call.
    vector* points = nullptr;
    int capacity = 0;

    // The default item 7 comes back as the first integer of the recorded call, and kind 'E' gives
    // segment type 2006, where 'P' gives 2008. The null owner is why these calls carry no tags.
    static REN_go_segment segment_of(const REN_go_edge_payload& edge, char kind = 'E', int item = 7)
    {
        REN_go_payload payload;
        payload.edge = edge;
        return REN_init_go_segment(kind, nullptr, item, payload);
    }

    // REN_edge_segment takes the ends and the closed flag from the edge itself. The transform goes
    // into the payload, apart from any transform that a rendering curve carries.
    REN_go_segment edge_segment(EDGE_s* e, TRANSFORM_s* transform = nullptr)
    {
        REN_go_edge_payload payload{};
        REN_edge_segment(&payload, e, transform, -1, nullptr);
        return segment_of(payload);
    }

    // Outputs the edge with visibility "+S|-" and answers the one call made.
    go_call output(const REN_go_segment& segment)
    {
        // Clearing first lets a test call this several times and still expect exactly one call
        // from each output.
        calls().clear();
        REN_go_edge(&points, &capacity, &segment, "+S|-", 0, nullptr, 0, nullptr, nullptr, false, -1);
        // ASSERT cannot be used in a function that returns a value. If no call was made, an empty
        // go_call is answered, so the test's own size checks fail without an index into an empty
        // list.
        EXPECT_EQ(calls().size(), 1u);
        return calls().empty() ? go_call{} : calls()[0];
    }

    // The edge runs from a to b. For a curve of reversed sense the points must be given in the
    // reversed order too, as the test with the line of sense '-' does.
    static EDGE_s* edge_between(node* curve, vector a, vector b) { return edge(curve, vertex(a), vertex(b)); }

    // Replaces the whole set of options, so everything but these two fields returns to its
    // default. For the rational quarter, bezier selects code 3010 instead of 3014.
    static void set_exact_bcurves(bool bezier)
    {
        REN_options o{};
        o.exact_bcurves = 1;
        o.bezier_output = bezier ? 1 : 0;
        REN_set_options(o);
    }

    // A quarter of the unit circle as a rational quadratic B-curve, its
    // vertices stored homogeneous.
    static B_CURVE_s* rational_quarter()
    {
        // The middle weight of a quarter circle is cos 45 degrees, about 0.707. Homogeneous
        // storage multiplies the point by its weight, so the control point (1, 1, 0) is stored as
        // (0.707, 0.707, 0, 0.707). The two knots of multiplicity 3 make 6 knots, which is 3
        // vertices + degree 2 + 1.
        const double w = std::sqrt(0.5);
        const double vertices[12] = {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1};
        const double knots[2] = {0, 1};
        const int mults[2] = {3, 3};
        return GDS_create_b_curve(4, 2, 3, vertices, 2, knots, mults, false, false, true, DS_temporary);
    }
};

// The numbers of doubles add up from their parts. A circle has centre, axis and radius, 7; an
// ellipse centre, two axes and two radii, 11. An arc adds its start and end points, giving 13 and
// 17. A line has two points and a direction, 9. Null vertices make the edge closed, so no end
// points go out.
TEST_F(EdgeOutput, LinesAndConicsGoOutWithTheirExactData)
{
    const double r = 2;
    const struct {
        const char* name;
        EDGE_s* edge;
        int code;
        int doubles;
    } cases[] = {
        {"a closed circle", edge(as_node(circle({1, 1, 0}, Z, r)), nullptr, nullptr), 3003, 7},
        {"a quarter arc", edge_between(as_node(circle({1, 1, 0}, Z, r)), {3, 1, 0}, {1, 3, 0}), 3002, 13},
        {"a closed ellipse",
         edge(as_node(GDS_create_ellipse(O, Z, 3, X, 1, DS_temporary)), nullptr, nullptr), 3005, 11},
        {"an elliptic arc",
         edge_between(as_node(GDS_create_ellipse(O, Z, 3, X, 1, DS_temporary)), {3, 0, 0}, {0, 1, 0}), 3004, 17},
        {"a line", edge_between(as_node(GDS_create_line(O, X, DS_temporary)), {0, 0, 0}, {2, 0, 0}), 3001, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const go_call call = output(edge_segment(c.edge));
        EXPECT_EQ(call.segment_type, 2006);
        EXPECT_TRUE(call.tags.empty());
        EXPECT_EQ(call.geometry_count, c.doubles);
        // The visibility characters are coded by position as well as by value: '-' in fourth place
        // is 1019 here, while in first place it is 1002 and in third place 1015.
        EXPECT_EQ(call.integers, (std::vector<int>{7, c.code, 1001, 1022, 1017, 1019}))
            << "item, code, and \"+S|-\" mapped to its four codes";
    }

    const go_call whole = output(edge_segment(cases[0].edge));
    ASSERT_EQ(whole.geometry.size(), 7u);
    EXPECT_EQ(point_at(whole.geometry, 0), (vector{1, 1, 0})) << "centre";
    EXPECT_EQ(point_at(whole.geometry, 1), Z) << "axis";
    EXPECT_EQ(whole.geometry[6], r);
    const go_call arc = output(edge_segment(cases[1].edge));
    ASSERT_EQ(arc.geometry.size(), 13u);
    // Centre, axis and radius fill doubles 0 to 6, so the start point takes 7 to 9 and the end
    // point 10 to 12. The end (1, 3, 0) therefore has its y at 11.
    EXPECT_NEAR(arc.geometry[7], 3, 1e-12) << "start point after the radius";
    EXPECT_NEAR(arc.geometry[11], 3, 1e-12) << "end point's y";
    const go_call ellipse = output(edge_segment(cases[3].edge));
    ASSERT_EQ(ellipse.geometry.size(), 17u);
    EXPECT_EQ(point_at(ellipse.geometry, 1), X) << "major axis";
    EXPECT_EQ(point_at(ellipse.geometry, 2), Y) << "minor axis = axis x major axis";
    // The two radii follow the centre and both axes, after 3 x 3 = 9 doubles, with the major one
    // first.
    EXPECT_EQ(ellipse.geometry[9], 3);
    EXPECT_EQ(ellipse.geometry[10], 1);
}

TEST_F(EdgeOutput, ALineOfSenseMinusHandsOverItsReversedDirectionAndATransformMovesACopy)
{
    auto* line = GDS_create_line(O, X, DS_temporary);
    // Sense '-' turns the line's direction X round, which agrees with an edge from x = 2 to x = 0.
    // Sent out unturned, the direction would point away from the edge's end.
    line->sense = '-';
    EDGE_s* e = edge_between(as_node(line), {2, 0, 0}, {0, 0, 0});
    const go_call call = output(edge_segment(e));
    ASSERT_EQ(call.geometry.size(), 9u);
    EXPECT_EQ(point_at(call.geometry, 2), (vector{-1, 0, 0}));
    EXPECT_NEAR(call.geometry[0], 2, 1e-12) << "starts where the edge starts";
    EXPECT_NEAR(call.geometry[3], 0, 1e-12);

    const go_call moved = output(edge_segment(e, GTR_create_translation({0, 0, 5}, DS_temporary)));
    ASSERT_EQ(moved.geometry.size(), 9u);
    EXPECT_NEAR(moved.geometry[2], 5, 1e-12);
    EXPECT_NEAR(moved.geometry[5], 5, 1e-12);
    // Moving the line in place would leave its point at (0, 0, 5) and shift it once more with each
    // later output.
    EXPECT_EQ(line->pvec, O) << "the model's line is not moved";
}

TEST_F(EdgeOutput, BCurvesGoOutAsPolylinesByDefault)
{
    // Knots of multiplicity 4 = degree + 1 at both ends make the curve start and end on its outer
    // control points, (0, 0, 0) and (4, 3, 4). The ends of the polyline are thus known although
    // the number of points between them is not.
    const double polygon[12] = {0, 0, 0, 1, 4, 0, 3, -1, 2, 4, 3, 4};
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    node* cubic = as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    const go_call call = output(edge_segment(edge_between(cubic, {0, 0, 0}, {4, 3, 4})));
    EXPECT_EQ(call.integers[1], 3006);
    ASSERT_GE(call.geometry_count, 2);
    EXPECT_EQ(point_at(call.geometry, 0), (vector{0, 0, 0}));
    const vector last = point_at(call.geometry, call.geometry_count - 1);
    EXPECT_NEAR(last.x, 4, 1e-9);
    EXPECT_NEAR(last.z, 4, 1e-9);
    // Only the item, the code and four visibility codes; the exact form below appends further
    // integers.
    EXPECT_EQ(call.integers.size(), 6u);
}

TEST_F(EdgeOutput, APolylineEndsAtAKeptPointThatLiesOnItsEndAndAClosedPieceKeepsBothEnds)
{
    const double polygon[12] = {0, 0, 0, 1, 4, 0, 3, -1, 2, 4, 3, 4};
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    node* cubic = as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    cvec s{}, e{};
    QCU_cvec_at_parm(&s, nullptr, 0, 0.0, cubic);
    QCU_cvec_at_parm(&e, nullptr, 0, 1.0, cubic);
    // Half the linear resolution puts a point close enough to an end to count as lying on it, and
    // the expected lists then tell which of the two points stays.
    const double d = 0.5 * RES_linear();
    const struct {
        const char* name;
        std::vector<vector> polyline;
        std::vector<vector> expected;
    } cases[] = {
        {"the last inner point on the end ends the polyline",
         {s.pvec, {1, 1, 1}, e.pvec - vector{d, 0, 0}, e.pvec},
         {s.pvec, {1, 1, 1}, e.pvec - vector{d, 0, 0}}},
        {"inner points on the start are skipped", {s.pvec, s.pvec + vector{d, 0, 0}, {2, 2, 2}, e.pvec},
         {s.pvec, {2, 2, 2}, e.pvec}},
        {"a piece whose inner points all lie on its start keeps both ends",
         {s.pvec, s.pvec + vector{d, 0, 0}, s.pvec + vector{0, d, 0}, s.pvec},
         {s.pvec, s.pvec}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<vector> pv = c.polyline;
        std::vector<double> pr = {0, 0.25, 0.75, 1};
        ren_polyline polyline{1, 0, 3, pv.data(), pr.data()};
        // The end point comes from the polyline, not from the cubic: the third case ends at its
        // start, whereas the cubic ends at (4, 3, 4).
        cvec last = e;
        last.pvec = pv.back();
        ren_curve* curve = REN_make_curve(s, last, &polyline, nullptr, NULL_DOUBLE, nullptr, -1, nullptr);
        REN_go_edge_payload payload{};
        // The pointers lead into the payload, so REN_end_cvecs fills its start and end in place.
        // Left null, they come back pointing at the ends instead, as the test of lines uses them.
        ren_cvec* first = &payload.start;
        ren_cvec* second = &payload.end;
        REN_end_cvecs(&first, &second, curve);
        const go_call call = output(segment_of(payload));
        ASSERT_EQ(call.integers[1], 3006);
        // Asserted before the loop, which indexes the recorded points by the size of the expected
        // list.
        ASSERT_EQ(call.geometry_count, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(point_at(call.geometry, int(i)), c.expected[i]);
        REN_go_table() = {recording, recording, recording};
    }
}

TEST_F(EdgeOutput, ExactRationalBCurvesAreDividedByTheirWeightsInACopy)
{
    B_CURVE_s* quarter = rational_quarter();
    // Taken before any output, so the comparison at the end covers all four: plain, moved, tagged
    // and Bezier.
    const std::vector<double> stored(quarter->nurbs->bspline_vertices->vertices,
                                     quarter->nurbs->bspline_vertices->vertices + 12);
    EDGE_s* e = edge_between(as_node(quarter), {1, 0, 0}, {0, 1, 0});
    const double w = std::sqrt(0.5);

    set_exact_bcurves(false);
    const go_call spline = output(edge_segment(e));
    EXPECT_EQ(spline.integers, (std::vector<int>{7, 3014, 1001, 1022, 1017, 1019, 0, 0, 2, 3, 6}))
        << "extra (unset), 0, degree, vertices, knots";
    // Three vertices of four doubles and six knots written out with their multiplicities: 12 + 6 =
    // 18.
    ASSERT_EQ(spline.geometry_count, 18);
    EXPECT_NEAR(spline.geometry[4], 1, 1e-12) << "the middle vertex's x divided by its weight";
    EXPECT_NEAR(spline.geometry[5], 1, 1e-12);
    EXPECT_NEAR(spline.geometry[7], w, 1e-12) << "its weight is kept";
    EXPECT_EQ(std::vector<double>(spline.geometry.begin() + 12, spline.geometry.end()),
              (std::vector<double>{0, 0, 0, 1, 1, 1}));

    const go_call moved = output(edge_segment(e, GTR_create_translation({0, 0, 2}, DS_temporary)));
    ASSERT_EQ(moved.geometry_count, 18);
    // Doubles 4 to 7 are the middle vertex, so 6 is its z. It moves by the full 2, not by 2 times
    // its weight, about 1.41.
    EXPECT_NEAR(moved.geometry[6], 2, 1e-12) << "the middle vertex moved with the segment";

    REN_go_segment with_extra = edge_segment(e);
    // A set extra takes slot 6, where an unset one gives 0, and is repeated after the knot count,
    // so the eleven integers become twelve.
    with_extra.extra = 99;
    const go_call tagged = output(with_extra);
    EXPECT_EQ(tagged.integers.size(), 12u);
    EXPECT_EQ(tagged.integers[6], 99);
    EXPECT_EQ(tagged.integers[11], 99);

    set_exact_bcurves(true);
    const go_call bezier = output(edge_segment(e));
    // The Bezier form ends with the degree and has no vertex or knot counts. Its geometry count is
    // in control points, which the recorder turns into 3 x 4 = 12 doubles.
    EXPECT_EQ(bezier.integers, (std::vector<int>{7, 3010, 1001, 1022, 1017, 1019, 0, 0, 2}));
    EXPECT_EQ(bezier.geometry_count, 3) << "one segment of three control points";

    const std::vector<double> after(quarter->nurbs->bspline_vertices->vertices,
                                    quarter->nurbs->bspline_vertices->vertices + 12);
    EXPECT_EQ(after, stored) << "the model's curve keeps its homogeneous vertices";
}

TEST_F(EdgeOutput, HiddenLinePiecesGiveTwoCodesEach)
{
    EDGE_s* e = edge(as_node(circle(O, Z, 1)), nullptr, nullptr);
    const REN_go_segment segment = edge_segment(e);
    for (const int n : {10, 11}) {
        SCOPED_TRACE(n);
        calls().clear();
        // Only the last piece differs from the others, which shows where each run of codes ends.
        // For n = 10 the side codes fill integers 0 to 9, with 'S' as 1022 at 9, and the codes of
        // the second string fill 10 to 19, with '-' as 1015 at 19.
        const std::string sides = std::string(n - 1, '+') + "S";
        const std::string seen = std::string(n - 1, '|') + "-";
        std::vector<double> geometry(3 * n, 1.0);
        REN_go_edge(&points, &capacity, &segment, "+S|-", 3 * n, geometry.data(), n, sides.c_str(), seen.c_str(),
                    n == 11, -1);
        // The edge itself goes out first and its pieces follow in a call of their own.
        ASSERT_EQ(calls().size(), 2u);
        const go_call& pieces = calls()[1];
        EXPECT_EQ(pieces.segment_type, n == 11 ? 2025 : 2023);
        EXPECT_EQ(pieces.integer_count, n);
        ASSERT_EQ(pieces.integers.size(), static_cast<std::size_t>(2 * n));
        EXPECT_EQ(pieces.integers[0], 1006);
        EXPECT_EQ(pieces.integers[n - 1], 1022);
        EXPECT_EQ(pieces.integers[n], 1017);
        EXPECT_EQ(pieces.integers[2 * n - 1], 1015);
        EXPECT_EQ(pieces.geometry_count, 3 * n);
    }
}

TEST_F(EdgeOutput, LinesCarryTheirTagsAndEndIntegers)
{
    auto* line = GDS_create_line(O, X, DS_temporary);
    cvec s{as_node(line), O, NULL_DOUBLE}, e{as_node(line), {3, 0, 0}, NULL_DOUBLE};
    ren_curve* curve = REN_make_curve(s, e, nullptr, nullptr, NULL_DOUBLE, nullptr, -1, nullptr);
    ren_cvec* first = nullptr;
    ren_cvec* second = nullptr;
    REN_end_cvecs(&first, &second, curve);
    REN_go_edge_payload payload{};
    REN_line_segment(&payload, *first, *second, nullptr);
    EXPECT_FALSE(payload.closed);
    node* owner = DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr);
    REN_go_payload p;
    p.edge = payload;
    const REN_go_segment segment = REN_init_go_segment('P', owner, 3, p);
    // The tags are the owner's, then those of the two ends; a null end node gives tag 0, so the
    // places stay fixed. The integers 21 and 22 follow the visibility codes.
    const REN_line_ends ends{nullptr, owner, {21, 22}};
    REN_go_line(&points, &capacity, &segment, "-?+?", &ends, -1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].segment_type, 2008);
    EXPECT_EQ(calls()[0].tags, (std::vector<int>{DS_tag_of_node(owner), 0, DS_tag_of_node(owner)}));
    EXPECT_EQ(calls()[0].integers, (std::vector<int>{3, 3001, 1002, 1008, 1014, 1020, 21, 22}));
}

TEST_F(EdgeOutput, AStubThatLeavesTheStatusMakesTheCallUnwindWith201)
{
    EDGE_s* e = edge(as_node(circle(O, Z, 1)), nullptr, nullptr);
    const REN_go_segment segment = edge_segment(e);
    // All three entries refuse, so the test does not depend on which one REN_go_edge picks.
    REN_go_table() = {refusing, refusing, refusing};
    // ERR_protect answers with the first function's result if it runs through and with the
    // second's if an error is raised inside it. The empty record thus stands for no error at all.
    const ERR_record failure = ERR_protect(
        [&] {
            REN_go_edge(&points, &capacity, &segment, "+S|-", 0, nullptr, 0, nullptr, nullptr, false, -1);
            return ERR_record{};
        },
        [](const ERR_record& r) { return r; });
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_EQ(failure.code, 201);
    EXPECT_EQ(std::string(failure.routine), "REN_go_edge");
}

TEST_F(EdgeOutput, ATransformInTheRenderingCurveMovesExactOutputAndOneInBothIsASevereError)
{
    node* ring = as_node(circle(O, Z, 1));
    cvec s{}, e{};
    QCU_cvec_at_parm(&s, nullptr, 0, 0.0, ring);
    QCU_cvec_at_parm(&e, nullptr, 0, 2 * pi, ring);
    TRANSFORM_s* lift = GTR_create_translation({0, 0, 4}, DS_temporary);
    ren_curve* curve = REN_make_curve(s, e, nullptr, lift, NULL_DOUBLE, nullptr, -1, nullptr);
    REN_go_edge_payload payload{};
    ren_cvec* first = &payload.start;
    ren_cvec* second = &payload.end;
    REN_end_cvecs(&first, &second, curve);
    // Set by hand because this payload is not built from an edge. Its ends at 0 and 2 pi coincide,
    // and the flag makes them a whole circle of 7 doubles instead of an arc of 13.
    payload.closed = true;
    const go_call lifted = output(segment_of(payload));
    ASSERT_EQ(lifted.geometry.size(), 7u);
    EXPECT_NEAR(lifted.geometry[2], 4, 1e-12) << "the centre of the circle as the rendering curve places it";
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(ring)->centre, O) << "the model's circle stays";

    // The rendering curve still carries its lift by 4, so the payload now has a second transform,
    // and the call must raise an error instead of choosing or combining them.
    payload.transform = GTR_create_translation({0, 0, 1}, DS_temporary);
    const REN_go_segment both = segment_of(payload);
    const int error_class = ERR_protect(
        [&] {
            REN_go_edge(&points, &capacity, &both, "+S|-", 0, nullptr, 0, nullptr, nullptr, false, -1);
            return 0;
        },
        [](const ERR_record& r) { return r.error_class; });
    EXPECT_EQ(error_class, ERR_severe);
}

TEST_F(EdgeOutput, AVisibilityCharacterNotAcceptedIsASevereError)
{
    EDGE_s* e = edge(as_node(circle(O, Z, 1)), nullptr, nullptr);
    const REN_go_segment segment = edge_segment(e);
    // Each string has one character that is refused, in first, third and fourth place. 'S' is good
    // in second place but not in fourth. No string tests the second place, because an unknown
    // character there gives 1008, the same code as '?'.
    for (const char* visibility : {"x+++", "++x+", "+++S"}) {
        SCOPED_TRACE(visibility);
        const int error_class = ERR_protect(
            [&] {
                REN_go_edge(&points, &capacity, &segment, visibility, 0, nullptr, 0, nullptr, nullptr, false, -1);
                return 0;
            },
            [](const ERR_record& r) { return r.error_class; });
        EXPECT_EQ(error_class, ERR_severe);
    }
    EXPECT_TRUE(calls().empty()) << "nothing was handed over";
    EXPECT_EQ(REN_visibility_code(2, 'x'), 1008) << "any other side character reads as undecided";
}

TEST_F(EdgeOutput, PointBuffersStartAtFiftyAndGrowForMore)
{
    // NULL_INT asks for the default size. The 80 points that follow exceed it, so filling the
    // buffer has to enlarge it.
    REN_new_point_buffer(&points, &capacity, NULL_INT);
    EXPECT_EQ(capacity, 50);
    const std::vector<vector> many(80, vector{1, 2, 3});
    REN_fill_point_buffer(&points, &capacity, many.data(), 80);
    EXPECT_GE(capacity, 80);
    EXPECT_EQ(points[79], (vector{1, 2, 3}));
    REN_free_point_buffer(&points, &capacity);
    EXPECT_EQ(points, nullptr);
}

// ---------------------------------------------------------------------------
// Edge classifications
// ---------------------------------------------------------------------------

class EdgeClassifications : public EdgeOutput {
protected:
    // Two unit squares side by side on z = 0, the second either on the same
    // plane node or on a coincident one, sharing the edge x = 1: the edge
    // answered.
    EDGE_s* flat_pair(bool same_plane)
    {
        node* p = plane();
        FACE_s* left = face(p);
        LOOP_s* l = polygon_loop(left, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HALFEDGE_s* shared = l->halfedge->forward;  // (1, 0) to (1, 1)
        // A second plane() is a separate node with the same geometry, so faces on it can be found
        // smooth only by comparing the surfaces, not the node pointers.
        FACE_s* right = face(same_plane ? p : plane());
        LOOP_s* r = add_loop(right);
        // The right face takes the other halfedge of the same edge, which is what makes the two
        // faces neighbours there.
        close_ring(r, {shared->other});
        return shared->edge;
    }

    // A block edge: the faces z = 1 (top) and y = 0 (front) of the unit
    // cube, meeting along x at y = 0, z = 1.
    EDGE_s* block_edge()
    {
        // The face normals are Z and -Y, a right angle apart, so the edge cannot count as smooth.
        // The loop's first halfedge runs from (0, 0, 1) to (1, 0, 1), the edge shared with the
        // front.
        FACE_s* top = face(plane({0, 0, 1}, Z, X));
        LOOP_s* t = polygon_loop(top, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
        FACE_s* front = face(plane(O, {0, -1, 0}, X));
        LOOP_s* f = add_loop(front);
        close_ring(f, {t->halfedge->other});
        // Both faces look into the block's outer region.
        auto* body = make<BODY_s>(BODY_nt);
        auto* outside = make<REGION_s>(REGION_nt);
        auto* shell = make<SHELL_s>(SHELL_nt);
        // Body, region and shell are linked in both directions by hand, so the way from a face
        // through its front shell to the region and body is complete.
        body->region = outside;
        outside->body = body;
        outside->shell = shell;
        shell->region = outside;
        shell->body = body;
        top->front_shell = front->front_shell = shell;
        return t->halfedge->edge;
    }
};

TEST_F(EdgeClassifications, ABlockEdgeIsConvexAndNotSmoothAndFacesOnOnePlaneAreSmooth)
{
    EDGE_s* block = block_edge();
    EXPECT_EQ(REN_edge_smooth_by_surfaces(block), '-');
    EXPECT_EQ(REN_edge_smoothness(block), '-');
    EXPECT_FALSE(REN_edge_has_one_face(block));
    ren_curve* curve = REN_curve_of_edge(block, -1, nullptr, nullptr);
    ren_cvec* s = nullptr;
    ren_cvec* e = nullptr;
    REN_end_cvecs(&s, &e, curve);
    EXPECT_EQ(REN_edge_convexity(block, s, e, nullptr), QCU_convex);

    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "one plane node" : "coincident planes");
        EDGE_s* flat = flat_pair(same);
        EXPECT_EQ(REN_edge_smooth_by_surfaces(flat), '+');
        EXPECT_EQ(REN_edge_smoothness(flat), '+');
    }

    FACE_s* alone = face(plane());
    LOOP_s* wire = wire_loop(alone, O, X);
    EXPECT_TRUE(REN_edge_has_one_face(wire->halfedge->edge));
    // With only one face there is no angle to classify, so the answer is the failure value, here
    // even with null ends.
    EXPECT_EQ(REN_edge_convexity(wire->halfedge->edge, nullptr, nullptr, nullptr), QCU_convexity_failed);
}

TEST_F(EdgeClassifications, FaceNormalsAndThinFaces)
{
    FACE_s* square = face(plane());
    polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The unit square's diagonal is about 1.414, below 3 x 1.0 but above 3 x 0.01 = 0.03.
    EXPECT_TRUE(REN_face_is_thin(square, 1.0)) << "its diagonal is below three times the size";
    EXPECT_FALSE(REN_face_is_thin(square, 0.01)) << "a plane's size is the modelling size";
    EXPECT_EQ(REN_face_normal_at({0.5, 0.5, 0}, square), Z);
    // The same plane under a face of sense '-' gives the opposite normal: the face's sense counts,
    // not just the surface's.
    FACE_s* reversed = face(plane(), '-');
    EXPECT_EQ(REN_face_normal_at({0.5, 0.5, 0}, reversed), (vector{0, 0, -1}));

    FACE_s* side = face(as_node(GDS_create_cylinder(O, Z, 2, '+', DS_temporary, X)));
    const vector n = REN_face_normal_at({0, 2, 5}, side);
    EXPECT_NEAR(n.y, 1, 1e-12) << "away from the axis";
    EXPECT_NEAR(n.z, 0, 1e-12);

    vector start{}, end{};
    bool ring = false;
    REN_edge_end_points(&start, &end, &ring, edge_between(as_node(GDS_create_line(O, X, DS_temporary)), O, X));
    EXPECT_EQ(start, O);
    EXPECT_EQ(end, X);
    EXPECT_FALSE(ring);
}

// ---------------------------------------------------------------------------
// Chaining of parallel entries
// ---------------------------------------------------------------------------

TEST(ParallelEntries, EntriesWithOneKeyAndAlikeDirectionsFormARingAndGroupsAlongTheView)
{
    REN_entry_directions along{1, X, Z};
    REN_entry_directions against{1, {-1, 0, 0}, Z};
    REN_entry_position far{{0, 0, 5}}, near{{0, 0, 1}}, aside{{0, 3, 0}};
    // An entry points at its position and directions and does not hold them, so those objects must
    // outlive it. Links, chain and group start null.
    const auto make = [](int key, const REN_entry_position* p, const REN_entry_directions* d) {
        return REN_chain_entry{nullptr, key, p, d, nullptr, -1, nullptr};
    };

    // Three alike entries of key 1, one of key 2, one against the others.
    std::vector<REN_chain_entry> e = {make(1, &far, &along), make(2, &far, &along), make(1, &near, &along),
                                      make(1, &aside, &against), make(1, &aside, &along)};
    // Linked only once the vector is complete, since growth would move the entries and leave the
    // pointers dangling. The last entry's null next ends the list.
    for (std::size_t i = 0; i + 1 < e.size(); ++i) e[i].next = &e[i + 1];
    REN_chain_parallel_entries(&e[0], nullptr);
    EXPECT_EQ(e[0].chain, &e[2]);
    EXPECT_EQ(e[2].chain, &e[4]);
    EXPECT_EQ(e[4].chain, &e[0]) << "the chain is closed into a ring";
    EXPECT_EQ(e[1].chain, nullptr) << "alone with its key";
    EXPECT_EQ(e[3].chain, nullptr) << "its direction is opposed";
    EXPECT_EQ(e[0].group, nullptr) << "no view, no groups";

    // Seen along z, the first two coincide: grouped, the nearer one shown.
    std::vector<REN_chain_entry> v = {make(1, &far, &along), make(1, &near, &along), make(1, &aside, &along)};
    for (std::size_t i = 0; i + 1 < v.size(); ++i) v[i].next = &v[i + 1];
    // Far and near differ by (0, 0, 4), which is along the view, so they fall into one group.
    // Aside differs from far by (0, 3, -5), which is not. In the group the smaller z wins: 1 is
    // shown and 5 hidden.
    const vector view = Z;
    REN_chain_parallel_entries(&v[0], &view);
    EXPECT_EQ(v[0].chain, &v[1]);
    EXPECT_EQ(v[2].chain, &v[0]);
    EXPECT_EQ(v[0].group, &v[1]);
    EXPECT_EQ(v[1].group, &v[0]) << "the group is closed into a ring";
    EXPECT_EQ(v[2].group, nullptr) << "it lies aside of the others";
    EXPECT_EQ(v[1].hidden, 0) << "nearest along the view";
    EXPECT_EQ(v[0].hidden, 1);

    // A null position counts as the origin, so the difference is the position of the far entry
    // itself.
    const REN_chain_entry origin = make(0, nullptr, nullptr);
    EXPECT_EQ(REN_entry_point_difference(&v[0], &origin), (vector{0, 0, 5}));
}

}  // namespace
