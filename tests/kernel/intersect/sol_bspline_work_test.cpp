// B-spline pieces against an independent de Boor evaluation of the curve
// they were made from: cuts inside spans and at knots on both sides,
// restrictions, joins and appends keep the curve and keep every vertex
// parameter the Greville abscissa of the piece's own knots; periodic set-up,
// slab clipping, freeing, and the memory a cut takes.
#include "kernel/intersect/sol.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A source curve: degree, distinct knots with multiplicities and
// homogeneous vertices (coordinates times the weight, weight last).
struct source_curve {
    const char* name;
    int degree;
    int dimension;
    bool rational;
    // The multiplicities in `mults` belong to these knots one for one, and their sum less degree
    // plus one must equal the vertex count. The cubic has 4 + 1 + 1 + 1 + 4 = 11, so 11 - 4 = 7
    // vertices, which is 14 values in the plane.
    std::vector<double> knots;
    std::vector<BGE_mult> mults;
    std::vector<double> vertices;
    // Passed on to the set-up alone; the reference evaluation works from the knots and
    // multiplicities as listed and ignores it.
    bool periodic = false;
};

// The middle vertex of the arc is the corner (1, 1) with this weight, so its stored coordinates
// are 1 times the weight as well.
const double w45 = std::sqrt(0.5);

// The x coordinates of the vertices are 0 to 6 in order, equal to the vertex index; the slab tests
// rely on this.
const source_curve cubic{"polynomial cubic of 4 spans",
                         3,
                         2,
                         false,
                         {0, 1, 2, 3, 4},
                         {4, 1, 1, 1, 4},
                         {0, 0, 1, 2, 2, -1, 3, 3, 4, 0, 5, 2, 6, 1}};
const source_curve quarter_circle{"rational quarter circle", 2, 2, true, {0, 1}, {3, 3},
                                  {1, 0, 1, w45, w45, w45, 0, 1, 1}};

// The point of `c` at t by de Boor's algorithm over the expanded knots.
std::vector<double> evaluate(int degree, const std::vector<double>& knots, const std::vector<BGE_mult>& mults,
                             int stride, bool rational, const double* vertices, double t)
{
    // Each knot is repeated by its multiplicity, so the span search and the blending below can
    // index a plain knot list.
    std::vector<double> x;
    for (std::size_t i = 0; i < knots.size(); ++i)
        for (int c = 0; c < mults[i]; ++c) x.push_back(knots[i]);
    const int n = static_cast<int>(x.size()) - degree - 1;
    // A parameter on an interior knot goes to the span after it. The bound n - 1 keeps the end of
    // the range in the last span: for the cubic at t = 4 the search stops at s = 6, between knots
    // 3 and 4. Going further would read past the vertices and divide by zero on the repeated end
    // knots.
    int s = degree;
    while (s < n - 1 && x[s + 1] <= t) ++s;
    std::vector<std::vector<double>> d(degree + 1, std::vector<double>(stride));
    // The degree + 1 vertices that influence span s are copied, since the blending overwrites
    // them. For the cubic at t = 1.5, s is 4 and vertices 1 to 4 are taken.
    for (int j = 0; j <= degree; ++j)
        for (int c = 0; c < stride; ++c) d[j][c] = vertices[(s - degree + j) * stride + c];
    // Within a level j runs downwards, because d[j] needs d[j - 1] from the level before; upwards
    // it would read a value already blended. The point ends up in d[degree].
    for (int r = 1; r <= degree; ++r)
        for (int j = degree; j >= r; --j) {
            const int i = s - degree + j;
            // The two knots lie on either side of span s, so the divisor is at least the length of
            // that span and is not zero.
            const double a = (t - x[i]) / (x[i + degree - r + 1] - x[i]);
            for (int c = 0; c < stride; ++c) d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
        }
    std::vector<double> point(d[degree]);
    // The blending is done on homogeneous coordinates, and the division comes last. The weight is
    // dropped from the result, so callers compare coordinates only.
    if (rational) {
        const double w = point[stride - 1];
        point.pop_back();
        for (double& v : point) v /= w;
    }
    return point;
}

std::vector<double> evaluate(const source_curve& c, double t)
{
    const int stride = c.dimension + (c.rational ? 1 : 0);
    return evaluate(c.degree, c.knots, c.mults, stride, c.rational, c.vertices.data(), t);
}

// Reads the piece's own knots, multiplicities, stride and vertices, so a piece whose arrays
// disagree with each other shows up as a wrong point. The piece must not have been freed or
// emptied by a join.
std::vector<double> evaluate(const SOL_bspline_piece& p, double t)
{
    const std::vector<double> knots(p.knots.knots, p.knots.knots + p.knots.n_knots);
    const std::vector<BGE_mult> mults(p.knots.mults, p.knots.mults + p.knots.n_knots);
    return evaluate(p.knots.degree, knots, mults, p.stride, p.rational, p.vertices, t);
}

class Pieces : public NodeStore {
protected:
    // Sets a piece up over a copy of the source's vertices, kept by the test.
    SOL_bspline_piece make(const source_curve& c)
    {
        // Cuts write into the vertices they are given, so each piece gets a fresh copy and the
        // shared source curves stay intact for comparison.
        arrays_.push_back(c.vertices);
        SOL_bspline_piece piece{};
        // The null second argument leaves the vertex parameters to the set-up, which takes storage
        // for them, so the piece has to be freed. The scale 0.5 and the true flag are marks that
        // the cut test looks for in new pieces.
        SOL_bspline_piece_init(&piece, nullptr, c.rational, c.dimension, c.degree, static_cast<int>(c.knots.size()),
                               c.knots.data(), c.mults.data(), count_of(c), arrays_.back().data(), c.periodic, 0.5,
                               true);
        return piece;
    }

    static int count_of(const source_curve& c)
    {
        // Starting from -(degree + 1) gives the vertex count directly: the quarter circle has -3 +
        // 3 + 3 = 3.
        int sum = -c.degree - 1;
        for (int m : c.mults) sum += m;
        return sum;
    }

    // The tests compare this count before and after an action, since the absolute number may
    // include blocks taken elsewhere.
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }

    // The piece agrees with the source over its valid range, which is
    // `range`, at 50 parameters, and its vertex parameters are the Greville
    // abscissae of its own knots.
    static void expect_piece_of(const SOL_bspline_piece& p, const source_curve& c, interval range,
                                const std::string& what)
    {
        interval own{};
        BGE_knots_interval(&own, &p.knots);
        EXPECT_NEAR(own.low, range.low, 1e-14) << what;
        EXPECT_NEAR(own.high, range.high, 1e-14) << what;
        // The loops below index by this count, so a mismatch has to stop the helper. It returns
        // from the helper only; the calling test goes on.
        ASSERT_EQ(p.vertex_count, BGE_knots_vertex_count(&p.knots)) << what;
        for (int i = 0; i < 50; ++i) {
            // Dividing by 49 makes the 50 samples include both ends of the range, where a cut has
            // just built new end vertices.
            const double t = range.low + (range.high - range.low) * i / 49.0;
            const std::vector<double> a = evaluate(p, t);
            const std::vector<double> b = evaluate(c, t);
            for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-14) << what << " at " << t;
        }
        // The abscissae are computed afresh from the knots and compared with the stored ones,
        // which a cut, join or append has to update separately from the vertices.
        std::vector<double> greville(p.vertex_count);
        BGE_knots_greville(greville.data(), &p.knots, p.vertex_count);
        for (int i = 0; i < p.vertex_count; ++i)
            EXPECT_NEAR(p.vertex_parameters[i], greville[i], 1e-14) << what << " vertex " << i;
    }

    // Holds the vertices that the pieces point into, so it must outlive them. When a further
    // `make` enlarges the outer vector, the inner vectors are moved and keep their buffers, so
    // earlier pieces still point at valid values.
    std::vector<std::vector<double>> arrays_;
};

TEST_F(Pieces, CutsInsideSpansAndAtKnotsOnBothSides)
{
    struct cut_t {
        const source_curve* curve;
        // NULL_DOUBLE here means that the cut is chosen by `knot` instead.
        double x;
        // An index into the distinct knots, not the expanded list: 2 is the cubic's knot at 2.0,
        // although three further copies of the knot at 0 precede it.
        int knot;
        double at;
    };
    const cut_t cuts[] = {
        {&cubic, 1.5, 0, 1.5},         {&cubic, 0.25, 0, 0.25},        {&cubic, 3.9, 0, 3.9},
        {&cubic, NULL_DOUBLE, 2, 2.0}, {&cubic, NULL_DOUBLE, 1, 1.0},  {&quarter_circle, 0.3, 0, 0.3},
        {&cubic, 2.0, 0, 2.0},  // a value on a knot cuts at that knot
    };
    for (const cut_t& c : cuts)
        for (const int side : {0, 1}) {
            const std::string what = std::string(c.curve->name) + " cut at " + std::to_string(c.at) + " side " +
                                     std::to_string(side);
            SOL_bspline_piece piece = make(*c.curve);
            const double* vertices = piece.vertices;
            // The range has to be read before the split, which shortens the piece's knots.
            interval whole{};
            BGE_knots_interval(&whole, &piece.knots);
            SOL_bspline_piece other{};
            // Side 0 leaves the part after the cut in `piece` and puts the part before it in
            // `other`; side 1 does the reverse. For a cut of the cubic at 1.5 with side 0, `piece`
            // covers [1.5, 4] and `other` covers [0, 1.5].
            SOL_bspline_piece_split(&other, &piece, c.x, c.knot, side);
            const interval before{whole.low, c.at};
            const interval after{c.at, whole.high};
            expect_piece_of(piece, *c.curve, side == 0 ? after : before, what + ", kept side");
            expect_piece_of(other, *c.curve, side == 0 ? before : after, what + ", new piece");
            if (side == 1) {
                EXPECT_EQ(piece.vertices, vertices) << what << ": the side before stays in place";
            }
            EXPECT_EQ(other.rational, piece.rational);
            EXPECT_EQ(other.stride, piece.stride);
            EXPECT_EQ(other.scale, 0.5);
            EXPECT_TRUE(other.user_flag);
            // The new piece has storage of its own, so both pieces are freed below.
            EXPECT_NE(other.storage, nullptr);
            SOL_bspline_piece_free(&other);
            SOL_bspline_piece_free(&piece);
        }
}

TEST_F(Pieces, CutAtAKnotOfMultiplicityDegreeOnlyDividesTheVertices)
{
    // The knot at 1 has multiplicity 3, equal to the degree, so the curve passes through vertex 3
    // there. Seven vertices become four on each side, with vertex 3 in both.
    const source_curve bezier_spans{"cubic Bezier spans", 3, 2, false, {0, 1, 2}, {4, 3, 4},
                                    {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0}};
    SOL_bspline_piece piece = make(bezier_spans);
    SOL_bspline_piece before{};
    SOL_bspline_piece_split(&before, &piece, NULL_DOUBLE, 1, 0);
    ASSERT_EQ(before.vertex_count, 4);
    ASSERT_EQ(piece.vertex_count, 4);
    // Comparison is exact because no vertex needs blending. The second half starts at value 6,
    // which is vertex 3 times the stride of 2.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(before.vertices[i], bezier_spans.vertices[i]) << i;
        EXPECT_EQ(piece.vertices[i], bezier_spans.vertices[6 + i]) << i;
    }
    EXPECT_EQ(piece.knots.start_code, BGE_end_split);
    EXPECT_EQ(before.knots.end_code, BGE_end_split);
    EXPECT_TRUE(BGE_knots_is_bezier_form(&piece.knots));
    SOL_bspline_piece_free(&before);
    SOL_bspline_piece_free(&piece);
}

TEST_F(Pieces, RestrictCutsWholeSpansBeforeCuttingInsideOne)
{
    SOL_bspline_piece piece = make(cubic);
    // With no end marked for clipping the range is ignored and the result is false; the calls that
    // cut return true.
    EXPECT_FALSE(SOL_bspline_piece_restrict(&piece, BGE_clip_none, {1.5, 2.5}));
    // The value 1.5 lies in [1, 2], which is not the first span, so this call removes only the
    // whole span [0, 1].
    EXPECT_TRUE(SOL_bspline_piece_restrict(&piece, BGE_clip_start, {1.5, 4}));
    expect_piece_of(piece, cubic, {1, 4}, "low end in an interior span: cut at the span's start");
    EXPECT_TRUE(SOL_bspline_piece_restrict(&piece, BGE_clip_end, {1.5, 2.5}));
    expect_piece_of(piece, cubic, {1, 3}, "high end in an interior span: cut at the span's end");
    // The earlier calls left [1, 3], so 1.5 is now in the first span and 2.5 in the last, and both
    // cuts can be exact.
    EXPECT_TRUE(SOL_bspline_piece_restrict(&piece, BGE_clip_both, {1.5, 2.5}));
    expect_piece_of(piece, cubic, {1.5, 2.5}, "ends in the end spans: exact cuts");
    // Ends made by exact cuts are expected to read as clamped, whereas the cut at the triple knot
    // in the test above leaves the split code.
    EXPECT_EQ(piece.knots.start_code, BGE_end_clamped);
    EXPECT_EQ(piece.knots.end_code, BGE_end_clamped);
    SOL_bspline_piece_free(&piece);
}

TEST_F(Pieces, JoinAndAppendRebuildTheCurve)
{
    for (const source_curve* c : {&cubic, &quarter_circle}) {
        const std::string what = c->name;
        interval whole{};
        const double mid = c == &cubic ? 2.5 : 0.4;

        // Pieces that meet at a point join with one vertex fewer, here into
        // the first piece itself.
        SOL_bspline_piece piece = make(*c);
        BGE_knots_interval(&whole, &piece.knots);
        SOL_bspline_piece before{};
        SOL_bspline_piece_split(&before, &piece, mid, 0, 0);
        // Counted before the join, which empties the second piece. For the cubic cut at 2.5 the
        // parts have 6 and 5 vertices, and the joined piece has 10.
        const int together = before.vertex_count + piece.vertex_count;
        SOL_bspline_piece_join(&before, &before, &piece);
        EXPECT_EQ(before.vertex_count, together - 1) << what;
        expect_piece_of(before, *c, whole, what + ", joined");
        // The join uses up its second input and resets it, so only the joined piece is freed at
        // the end.
        EXPECT_EQ(piece.vertex_count, NULL_INT) << what;
        EXPECT_EQ(piece.vertices, nullptr) << what;
        EXPECT_EQ(piece.knots.n_knots, NULL_INT) << what;

        // An append moves the second piece to start where the first ends.
        SOL_bspline_piece again = make(*c);
        SOL_bspline_piece first{};
        SOL_bspline_piece_split(&first, &again, mid, 0, 0);
        // The second piece is moved to start at 10, leaving a gap that the append has to close.
        BGE_knots_shift(&again.knots, 10 - mid);
        // The shift is given only the knots, so the vertex parameters have to be moved by the same
        // amount to remain their Greville abscissae.
        for (int i = 0; i < again.vertex_count; ++i) again.vertex_parameters[i] += 10 - mid;
        SOL_bspline_piece appended{};
        // Only the form of the vertices is filled in beforehand; all other fields are zero, so the
        // knots and vertices of the result come from the append.
        appended.rational = c->rational;
        appended.stride = first.stride;
        SOL_bspline_piece_append(&appended, &first, &again);
        expect_piece_of(appended, *c, whole, what + ", appended");

        SOL_bspline_piece_free(&appended);
        SOL_bspline_piece_free(&before);
    }
}

// A periodic curve is clamped at both ends of its valid range by the set-up,
// which keeps the periodic end codes; its single span is then of Bezier form.
TEST_F(Pieces, PeriodicSetUpClampsAndStaysPeriodic)
{
    // Eight simple knots of a cubic give 8 - 4 = 4 vertices and a single valid span from knot 3 to
    // knot 4. The curve is not clamped there until the set-up has run.
    source_curve periodic{"uniform periodic cubic", 3, 2, false, {0, 1, 2, 3, 4, 5, 6, 7},
                          {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 2, 3, -1, 4, 1}, true};
    SOL_bspline_piece piece = make(periodic);
    EXPECT_EQ(piece.knots.start_code, BGE_end_periodic);
    EXPECT_EQ(piece.knots.end_code, BGE_end_periodic);
    EXPECT_EQ(piece.vertex_count, 4);
    expect_piece_of(piece, periodic, {3, 4}, "clamped periodic");
    EXPECT_TRUE(BGE_knots_is_bezier_form(&piece.knots)) << "a clamped periodic span is a Bezier piece";
    SOL_bspline_piece_free(&piece);
}

TEST_F(Pieces, ClipToSlabs)
{
    // x of the cubic's vertices runs 0 to 6 over parameters 0 to 4.
    SOL_bspline_piece piece = make(cubic);
    std::vector<double> buffer(piece.vertex_count);
    const vector along_x{1, 0, 0};
    interval range{};
    // Null directions mean no slab to clip against, so the whole parameter range comes back.
    EXPECT_EQ(SOL_bspline_piece_clip_to_slabs(&range, buffer.data(), &piece, nullptr, nullptr, {0, 1}, {0, 1}),
              BGE_clip_none);
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 4.0);

    // Both slabs measure x, which grows along the curve: the first keeps a stretch near the start,
    // the second one near the end. With no common part the range is set to null values.
    EXPECT_EQ(SOL_bspline_piece_clip_to_slabs(&range, buffer.data(), &piece, &along_x, &along_x, {0.5, 1.0},
                                              {5.0, 5.5}),
              BGE_clip_empty)
        << "slabs whose clips do not overlap";
    EXPECT_EQ(range.low, NULL_DOUBLE);
    EXPECT_EQ(range.high, NULL_DOUBLE);

    interval alone{};
    bool ok = false;
    SOL_bspline_piece_project(buffer.data(), &piece, along_x);
    EXPECT_EQ(buffer[6], 6.0);
    // The first slab clipped by itself gives the reference range. The y coordinates of the
    // vertices lie between -1 and 3, well inside the second slab, so the combined clip must match
    // it exactly.
    BGE_clip_to_band(&alone, &ok, 3, piece.vertex_count, piece.vertex_parameters, buffer.data(), 1.0, 5.0);
    const vector along_y{0, 1, 0};
    const int code = SOL_bspline_piece_clip_to_slabs(&range, buffer.data(), &piece, &along_x, &along_y, {1.0, 5.0},
                                                     {-10.0, 10.0});
    EXPECT_EQ(code, BGE_clip_both) << "a wide second slab leaves the first slab's clip";
    EXPECT_EQ(range.low, alone.low);
    EXPECT_EQ(range.high, alone.high);
    SOL_bspline_piece_free(&piece);
}

TEST_F(Pieces, ClipToSlabsAtLargeParametersKeepsTheFixedOverlapTolerance)
{
    // A straight piece over parameters 1000 to 1001 whose x runs 0 to 1: the
    // first slab keeps [1000.5 + 5e-12, 1001], the second [1000, 1000.5].
    // They miss each other by 5e-12, more than the rounding tolerance of
    // about 1.6e-14, though less than that tolerance times the parameters.
    const source_curve far_line{"straight piece far along its parameter", 1, 2, false, {1000, 1001}, {2, 2},
                                {0, 0, 1, 0}};
    SOL_bspline_piece piece = make(far_line);
    std::vector<double> buffer(piece.vertex_count);
    const vector along_x{1, 0, 0};
    // Here x is the parameter less 1000, so a gap between the slabs is the same gap between the
    // clipped ranges.
    const double gap = 5e-12;
    interval first{}, second{};
    bool ok = true;
    SOL_bspline_piece_project(buffer.data(), &piece, along_x);
    ASSERT_EQ(BGE_clip_to_band(&first, &ok, 1, piece.vertex_count, piece.vertex_parameters, buffer.data(),
                               0.5 + gap, 2.0),
              BGE_clip_start);
    ASSERT_EQ(BGE_clip_to_band(&second, &ok, 1, piece.vertex_count, piece.vertex_parameters, buffer.data(), -1.0,
                               0.5),
              BGE_clip_end);
    // Doubles near 1000 are about 1.1e-13 apart, so rounding cannot close the gap; this confirms
    // it before the real check.
    ASSERT_GT(first.low - second.high, 2e-12) << "the two clips as set up";
    interval range{};
    // A tolerance scaled by the parameters would be about 1.6e-14 times 1000 = 1.6e-11, wider than
    // the gap, and would wrongly report an overlap.
    EXPECT_EQ(SOL_bspline_piece_clip_to_slabs(&range, buffer.data(), &piece, &along_x, &along_x, {0.5 + gap, 2.0},
                                              {-1.0, 0.5}),
              BGE_clip_empty);
    EXPECT_EQ(range.low, NULL_DOUBLE);
    SOL_bspline_piece_free(&piece);
}

TEST_F(Pieces, CutsWithoutANewPieceTakeNoMemoryAndFreeingGivesAllBack)
{
    const int at_start = live_blocks();
    SOL_bspline_piece piece = make(cubic);
    const int set_up = live_blocks();
    EXPECT_GT(set_up, at_start);
    // A null new piece discards the part after 3.5, and the restriction then shortens what is
    // left. Both have to work within the storage taken by the set-up.
    SOL_bspline_piece_split(nullptr, &piece, 3.5, 0, 1);
    SOL_bspline_piece_restrict(&piece, BGE_clip_both, {0.5, 3.0});
    EXPECT_EQ(live_blocks(), set_up);
    expect_piece_of(piece, cubic, {0.5, 3.0}, "after the cuts");

    SOL_bspline_piece_free(&piece);
    EXPECT_EQ(live_blocks(), at_start);
    EXPECT_EQ(piece.storage, nullptr);
    EXPECT_EQ(piece.vertices, nullptr);
    EXPECT_EQ(piece.vertex_parameters, nullptr);
    EXPECT_EQ(piece.knots.knots, nullptr);
    EXPECT_EQ(piece.dimension, NULL_INT);
    EXPECT_EQ(piece.stride, NULL_INT);
    EXPECT_EQ(piece.scale, NULL_DOUBLE);
    EXPECT_EQ(piece.scale_squared, NULL_DOUBLE);
    EXPECT_FALSE(piece.rational);
    EXPECT_FALSE(piece.user_flag);
    EXPECT_FALSE(piece.work_flag);
}

// A piece over a caller's arrays writes into them and owns nothing; its copy
// owns one block and survives the original.
TEST_F(Pieces, CopyOwnsOneBlockAndOutlivesTheCallersArrays)
{
    std::vector<double> vertices = cubic.vertices;
    std::vector<double> parameters(7);
    SOL_bspline_piece piece{};
    // The expanded list goes in with null multiplicities, so the knot count passed is 11, repeats
    // included, and the vertex count is 11 - 4 = 7.
    const std::vector<double> full{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    SOL_bspline_piece_init(&piece, parameters.data(), false, 2, 3, 11, full.data(), nullptr, 7, vertices.data(),
                           false, 0.5, false);
    // The expanded list is merged into distinct knots.
    EXPECT_EQ(piece.knots.n_knots, 5);
    EXPECT_EQ(piece.knots.mults[0], 4);
    EXPECT_EQ(piece.storage, nullptr);
    EXPECT_EQ(piece.vertex_parameters, parameters.data());
    // Vertex 1 has the abscissa (0 + 0 + 1) / 3, written straight into the caller's array.
    EXPECT_EQ(parameters[1], 1.0 / 3);
    SOL_bspline_piece_split(nullptr, &piece, 1.5, 0, 1);
    EXPECT_NE(vertices, cubic.vertices) << "a cut rewrites the caller's vertices";
    SOL_bspline_piece copy{};
    SOL_bspline_piece_copy(&copy, &piece);
    EXPECT_NE(copy.storage, nullptr);
    // Both arrays share the one block, with the parameters behind the vertices. The cut at 1.5
    // leaves 5 vertices of stride 2, so they start at value 10.
    EXPECT_EQ(copy.vertex_parameters, copy.vertices + copy.vertex_count * copy.stride);
    SOL_bspline_piece_free(&piece);
    // If the copy still used the caller's arrays, every point of it would now evaluate to 99.
    vertices.assign(vertices.size(), 99.0);
    parameters.assign(parameters.size(), 99.0);
    expect_piece_of(copy, cubic, {0, 1.5}, "the copy");
    SOL_bspline_piece_free(&copy);
}

}  // namespace
