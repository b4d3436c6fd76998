// The deviation of two tolerant bounded curves: the common pieces found
// from the curves' ends, the walk and its samples under each sampling mode,
// the tolerance stop, and the head of a chain whose piece failed.
#include "kernel/check/dis.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the relaxation seam off on every way out of a test.
struct failing_relaxation {
    explicit failing_relaxation(int piece) { DIS__fail_relaxation_of_piece(piece); }
    ~failing_relaxation() { DIS__fail_relaxation_of_piece(0); }
};

class CurveDeviation : public DerivedGeometry {
protected:
    // A tolerant bounded curve on `curve` between parameters t0 and t1, end
    // tolerances `tol`, no mid tolerance. The records live in the test.
    struct tol_curve {
        tol_cvec start{}, end{};
        tol_bounded_curve bounded{};
    };
    std::vector<std::unique_ptr<tol_curve>> made;

    tol_bounded_curve* bounded(node* curve, double t0, double t1, double tol = 2e-4)
    {
        made.push_back(std::make_unique<tol_curve>());
        tol_curve& c = *made.back();
        const cvec a = at(curve, t0), b = at(curve, t1);
        QCU_set_tol_cvec(&c.start, curve, a.pvec, a.t, tol, null_vector);
        QCU_set_tol_cvec(&c.end, curve, b.pvec, b.t, tol, null_vector);
        c.bounded = {&c.start, &c.end, NULL_DOUBLE};
        return &c.bounded;
    }
    // The segment from p to q as a line parameterised by length.
    tol_bounded_curve* segment(vector p, vector q, double tol = 2e-4)
    {
        const vector d = q - p;
        return bounded(line(p, d), 0.0, std::sqrt(dot(d, d)), tol);
    }
    // The unit circle about the z axis as a full loop from angle 0.
    tol_bounded_curve* unit_circle() { return bounded(circle(origin, Z, 1.0, X), 0.0, 2.0 * pi); }

    static DIS_deviation_options options(int count, double tolerance = NULL_DOUBLE, bool ends_1 = false,
                                         bool ends_2 = false)
    {
        return {count, tolerance, NULL_DOUBLE, ends_1, ends_2};
    }

    // The deviation; a kernel failure under it is a test failure.
    DIS_deviation* deviation(const tol_bounded_curve* c1, const tol_bounded_curve* c2, const DIS_deviation_options& o)
    {
        DIS_deviation* result = nullptr;
        const std::string raised = raised_by([&] { result = DIS_curve_deviation(c1, c2, &o); });
        EXPECT_EQ(raised, "");
        EXPECT_NE(result, nullptr);
        return result;
    }

    static int chain_length(const DIS_deviation* d)
    {
        int n = 0;
        for (; d != nullptr; d = d->next) ++n;
        return n;
    }
};

#define DEVIATION_OR_FAIL(var, ...)                                                              \
    DIS_deviation* var = deviation(__VA_ARGS__);                                                 \
    ASSERT_NE(var, nullptr)

const vector O{0, 0, 0}, X1{1, 0, 0};
const vector A{0, 1e-4, 0}, B{1, 1e-4, 0};

// Two parallel segments 1e-4 apart, with no tolerance: one piece of length
// on both; every sampling mode measures 1e-4 everywhere.
TEST_F(CurveDeviation, parallel_segments_measure_their_gap_under_every_sampling_mode)
{
    struct mode {
        const char* name;
        int count;
        std::vector<double> expected_x;  // empty: at least three samples anywhere
    };
    const mode modes[] = {
        {"five even samples", 5, {0, 0.25, 0.5, 0.75, 1}},
        {"maximum only keeps the one largest sample", 1, {}},
        {"march stores every sample", 0, {}},
    };
    for (const mode& m : modes) {
        SCOPED_TRACE(m.name);
        node* mark = DS_temp_mark();
        DEVIATION_OR_FAIL(d, segment(O, X1), segment(A, B), options(m.count));
        EXPECT_EQ(chain_length(d), 1);
        EXPECT_EQ(d->status, DIS_dev_sampled);
        EXPECT_EQ(d->kind_1, DIS_piece_length);
        EXPECT_EQ(d->kind_2, DIS_piece_length);
        EXPECT_FALSE(d->reversed);
        if (m.count == 5) {
            ASSERT_EQ(d->n_samples, 5);
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(d->samples[i].point_1.pvec.x, m.expected_x[i], 1e-12) << i;
        } else if (m.count == 1) {
            EXPECT_EQ(d->n_samples, 1);
        } else {
            EXPECT_GE(d->n_samples, 3);
        }
        for (int i = 0; i < d->n_samples; ++i) {
            const DIS_deviation_sample& s = d->samples[i];
            EXPECT_NEAR(s.distance, 1e-4, 1e-12) << i;
            EXPECT_NEAR(s.point_1.pvec.y, 0.0, 1e-12) << "the first point lies on curve 1";
            EXPECT_NEAR(s.point_2.pvec.y, 1e-4, 1e-12) << "the second point lies on curve 2";
        }
        EXPECT_TRUE(DIS_free_deviation(d));
        EXPECT_EQ(d->n_samples, 0);
        EXPECT_EQ(d->capacity, 0);
        DS_temp_clear(mark);
    }
}

TEST_F(CurveDeviation, a_curve_running_the_other_way_gives_a_reversed_piece_in_its_own_direction)
{
    DEVIATION_OR_FAIL(d, segment(O, X1), segment(B, A), options(5));
    ASSERT_EQ(chain_length(d), 1);
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_TRUE(d->reversed);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    EXPECT_EQ(d->kind_2, DIS_piece_length);
    // Curve 2 starts at x = 1: its piece starts there too.
    EXPECT_NEAR(d->piece_2.start->pvec.x, 1.0, 1e-12);
    EXPECT_NEAR(d->piece_2.end->pvec.x, 0.0, 1e-12);
    EXPECT_NEAR(d->piece_1.start->pvec.x, 0.0, 1e-12);
    EXPECT_NEAR(d->piece_1.end->pvec.x, 1.0, 1e-12);
    ASSERT_EQ(d->n_samples, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(d->samples[i].distance, 1e-4, 1e-12) << i;
}

// Under a tolerance below the gap the first sample passes (both points at
// their starts), the next one fails and ends the sampling; in maximum-only
// mode the failing sample replaces the stored one.
TEST_F(CurveDeviation, a_sample_beyond_the_tolerance_stops_the_piece)
{
    struct mode {
        const char* name;
        int count;
        std::vector<double> stored_x;
    };
    const mode modes[] = {
        {"five even samples", 5, {0.0, 0.25}},
        {"march", 0, {0.0, 0.1}},
        {"maximum only", 1, {0.1}},
    };
    for (const mode& m : modes) {
        SCOPED_TRACE(m.name);
        DEVIATION_OR_FAIL(d, segment(O, X1), segment(A, B), options(m.count, 5e-5));
        EXPECT_EQ(d->status, DIS_dev_out_of_tolerance);
        ASSERT_EQ(d->n_samples, static_cast<int>(m.stored_x.size()));
        for (int i = 0; i < d->n_samples; ++i) {
            EXPECT_NEAR(d->samples[i].point_1.pvec.x, m.stored_x[i], 1e-12) << i;
            EXPECT_NEAR(d->samples[i].distance, 1e-4, 1e-12) << i;
        }
    }
}

// Curve 2 leaves curve 1 at a slant: in maximum-only mode the one sample
// kept is the largest the full march finds.
TEST_F(CurveDeviation, maximum_only_keeps_the_largest_sample)
{
    tol_bounded_curve* c1 = segment(O, X1);
    tol_bounded_curve* c2 = segment(A, {1, 3e-4, 0}, 4e-4);
    double largest = 0;
    {
        DEVIATION_OR_FAIL(all, c1, c2, options(0));
        ASSERT_GE(all->n_samples, 3);
        for (int i = 0; i < all->n_samples; ++i) largest = std::max(largest, all->samples[i].distance);
    }
    DEVIATION_OR_FAIL(d, c1, c2, options(1));
    EXPECT_EQ(d->status, DIS_dev_sampled);
    ASSERT_EQ(d->n_samples, 1);
    EXPECT_NEAR(d->samples[0].distance, largest, 1e-12);
    EXPECT_GT(d->samples[0].distance, 2.9e-4);
}

// A piece the march would cross in one step: the end is refused while the
// march is young, so the piece still gets several samples.
TEST_F(CurveDeviation, a_short_marched_piece_is_still_sampled_several_times)
{
    DEVIATION_OR_FAIL(d, segment(O, {1e-3, 0, 0}), segment(A, {1e-3, 1e-4, 0}), options(0, 2e-3));
    EXPECT_EQ(d->status, DIS_dev_sampled);
    ASSERT_GE(d->n_samples, 4);
    EXPECT_NEAR(d->samples[d->n_samples - 1].point_1.pvec.x, 1e-3, 1e-12) << "the march ends at the end";
    for (int i = 1; i < d->n_samples; ++i)
        EXPECT_GT(d->samples[i].point_1.pvec.x, d->samples[i - 1].point_1.pvec.x) << i;
}

TEST_F(CurveDeviation, curves_without_a_common_piece_give_an_empty_head)
{
    DEVIATION_OR_FAIL(d, segment(O, X1), segment({0, 1, 0}, {1, 1, 0}, 2e-4), options(5, 1e-6));
    EXPECT_EQ(chain_length(d), 1);
    EXPECT_EQ(d->status, DIS_dev_no_piece);
    EXPECT_EQ(d->kind_1, DIS_piece_none);
    EXPECT_EQ(d->kind_2, DIS_piece_none);
    EXPECT_EQ(d->n_samples, 0);
    EXPECT_EQ(d->samples, nullptr);
    EXPECT_EQ(d->start_1, nullptr);
    EXPECT_EQ(d->start_2, nullptr);
    EXPECT_EQ(d->end_1, nullptr);
    EXPECT_EQ(d->end_2, nullptr);
}

// A curve whose ends are missing or lie on two curve nodes gives a failed
// empty head, not a crash.
TEST_F(CurveDeviation, a_curve_without_proper_ends_fails_the_head)
{
    tol_bounded_curve* good = segment(O, X1);
    tol_bounded_curve* mixed = segment(A, B);
    tol_bounded_curve* other = segment(O, {0, 0, 1});
    tol_bounded_curve missing_end{mixed->start, nullptr, NULL_DOUBLE};
    tol_bounded_curve two_nodes{mixed->start, other->end, NULL_DOUBLE};
    for (const tol_bounded_curve* bad : {&missing_end, &two_nodes}) {
        DEVIATION_OR_FAIL(d, good, bad, options(5));
        EXPECT_EQ(d->status, DIS_dev_failed);
        EXPECT_EQ(d->kind_1, DIS_piece_none);
        EXPECT_EQ(d->next, nullptr);
        DEVIATION_OR_FAIL(e, bad, good, options(0));
        EXPECT_EQ(e->status, DIS_dev_failed);
    }
}

// A piece a few precisions long: its march still gets a step the march
// accepts, and the piece is measured rather than failed.
TEST_F(CurveDeviation, a_piece_a_few_precisions_long_is_still_marched)
{
    DEVIATION_OR_FAIL(d, segment(O, {5e-8, 0, 0}, 0), segment({0, 1e-9, 0}, {5e-8, 1e-9, 0}, 0), options(0));
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    ASSERT_GE(d->n_samples, 2);
    for (int i = 0; i < d->n_samples; ++i) EXPECT_NEAR(d->samples[i].distance, 1e-9, 1e-15) << i;
}

// Curve 2 leaves curve 1's end at a right angle: the two meet in a point,
// sampled once whatever the sample count.
TEST_F(CurveDeviation, curves_touching_at_one_end_meet_in_a_single_sampled_point)
{
    for (const int count : {0, 1, 5}) {
        SCOPED_TRACE("sample count " + std::to_string(count));
        DEVIATION_OR_FAIL(d, segment(O, X1), segment(X1, {1, 1, 0}), options(count, 1e-6));
        EXPECT_EQ(chain_length(d), 1);
        EXPECT_EQ(d->status, DIS_dev_sampled);
        EXPECT_EQ(d->kind_1, DIS_piece_point);
        EXPECT_EQ(d->kind_2, DIS_piece_point);
        ASSERT_EQ(d->n_samples, 1);
        EXPECT_NEAR(d->samples[0].distance, 0.0, 1e-12);
        EXPECT_NEAR(d->samples[0].point_1.pvec.x, 1.0, 1e-12);
    }
}

// A full circle against itself: one piece covering the whole loop, with or
// without its ends counted as contacts.
TEST_F(CurveDeviation, a_full_loop_against_itself_is_one_whole_piece)
{
    for (const bool use_ends : {false, true}) {
        SCOPED_TRACE(use_ends ? "end-use flags set" : "end-use flags clear");
        tol_bounded_curve* c = unit_circle();
        DEVIATION_OR_FAIL(d, c, c, options(0, NULL_DOUBLE, use_ends, use_ends));
        EXPECT_EQ(chain_length(d), 1);
        EXPECT_EQ(d->status, DIS_dev_sampled);
        EXPECT_EQ(d->kind_1, DIS_piece_length);
        EXPECT_EQ(d->kind_2, DIS_piece_length);
        EXPECT_FALSE(d->reversed);
        ASSERT_GE(d->n_samples, 3);
        double lowest_y = 0, highest_y = 0;
        for (int i = 0; i < d->n_samples; ++i) {
            EXPECT_LE(d->samples[i].distance, RES_linear()) << i;
            lowest_y = std::min(lowest_y, d->samples[i].point_1.pvec.y);
            highest_y = std::max(highest_y, d->samples[i].point_1.pvec.y);
        }
        EXPECT_LT(lowest_y, -0.5) << "the walk covers the whole loop";
        EXPECT_GT(highest_y, 0.5) << "the walk covers the whole loop";
    }
}

// Curve 2 overhangs both ends of curve 1 and bends away from it: the piece
// is curve 1 whole, and each piece's end sits at curve 1's ends.
TEST_F(CurveDeviation, a_longer_curve_gives_the_piece_between_the_feet_of_the_shorter)
{
    DEVIATION_OR_FAIL(d, segment(O, X1), segment({-1, 1e-4, 0}, {2, 1e-4, 0}), options(3));
    ASSERT_EQ(chain_length(d), 1);
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    EXPECT_EQ(d->kind_2, DIS_piece_length);
    EXPECT_NEAR(d->piece_2.start->pvec.x, 0.0, 1e-9);
    EXPECT_NEAR(d->piece_2.end->pvec.x, 1.0, 1e-9);
    ASSERT_EQ(d->n_samples, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d->samples[i].distance, 1e-4, 1e-12) << i;
}

// A failed relaxation of a sample: under even sampling the piece fails
// with its samples freed and the head reads as failed; under marching the
// whole chain becomes a failed empty head. Either way a warning names it.
TEST_F(CurveDeviation, a_failed_relaxation_fails_the_head)
{
    struct mode {
        const char* name;
        int count;
    };
    for (const mode& m : {mode{"even sampling", 5}, mode{"marching", 0}}) {
        SCOPED_TRACE(m.name);
        report_capture capture;
        const failing_relaxation seam(1);
        DEVIATION_OR_FAIL(d, segment(O, X1), segment(A, B), options(m.count));
        EXPECT_EQ(d->status, DIS_dev_failed);
        EXPECT_EQ(d->n_samples, 0);
        EXPECT_EQ(d->samples, nullptr);
        EXPECT_TRUE(reported(capture, "Failed to relax from $v to $=bounded_curve"));
        if (m.count == 0) {
            EXPECT_EQ(d->kind_1, DIS_piece_none);
            EXPECT_EQ(d->start_1, nullptr);
        }
    }
}

// An arc against a full loop of its circle whose start lies inside the
// arc, running with it or against it: the piece on the loop is the arc,
// whichever way the loop runs, and the flag tells the direction.
TEST_F(CurveDeviation, a_loop_starting_inside_an_arc_gives_the_arc_on_both)
{
    struct loop {
        const char* name;
        vector normal;
        bool reversed;
    };
    for (const loop& l : {loop{"running with the arc", Z, false}, loop{"running against it", -1.0 * Z, true}}) {
        SCOPED_TRACE(l.name);
        // The left half, from the top to the bottom; the loop starts at
        // (-1, 0, 0).
        tol_bounded_curve* left = bounded(circle(origin, Z, 1.0, X), 0.5 * pi, 1.5 * pi);
        tol_bounded_curve* whole = bounded(circle(origin, l.normal, 1.0, -1.0 * X), 0.0, 2.0 * pi);
        DEVIATION_OR_FAIL(d, left, whole, options(5));
        ASSERT_EQ(chain_length(d), 1);
        EXPECT_EQ(d->status, DIS_dev_sampled);
        EXPECT_EQ(d->reversed, l.reversed);
        ASSERT_EQ(d->n_samples, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_LE(d->samples[i].distance, RES_linear()) << i;
            EXPECT_LE(d->samples[i].point_2.pvec.x, 1e-9) << "the foot lies on the left half";
        }
    }
}

// A full circle against the same circle run the other way, both loops with
// their ends counted: one whole piece, reversed.
TEST_F(CurveDeviation, a_loop_against_its_reverse_is_one_reversed_piece)
{
    tol_bounded_curve* forward = unit_circle();
    tol_bounded_curve* backward = bounded(circle(origin, -1.0 * Z, 1.0, X), 0.0, 2.0 * pi);
    DEVIATION_OR_FAIL(d, forward, backward, options(0, NULL_DOUBLE, true, true));
    ASSERT_EQ(chain_length(d), 1);
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    EXPECT_EQ(d->kind_2, DIS_piece_length);
    EXPECT_TRUE(d->reversed);
    ASSERT_GE(d->n_samples, 3);
    for (int i = 0; i < d->n_samples; ++i) EXPECT_LE(d->samples[i].distance, RES_linear()) << i;
}

// Half of a circle against its full loop: the half's ends fall inside the
// loop, and the piece is the half on both.
TEST_F(CurveDeviation, an_arc_against_its_full_circle_is_the_arc_on_both)
{
    tol_bounded_curve* half = bounded(circle(origin, Z, 1.0, X), 0.0, pi);
    DEVIATION_OR_FAIL(d, half, unit_circle(), options(5));
    ASSERT_EQ(chain_length(d), 1);
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    EXPECT_EQ(d->kind_2, DIS_piece_length);
    EXPECT_FALSE(d->reversed);
    EXPECT_NEAR(d->piece_2.end->pvec.x, -1.0, 1e-9);
    ASSERT_EQ(d->n_samples, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_LE(d->samples[i].distance, RES_linear()) << i;
        EXPECT_GE(d->samples[i].point_2.pvec.y, -1e-9) << "the foot lies on the upper half";
    }
}

// The angle of a point of the unit circle about the z axis, in [0, 2 pi).
double angle_on_unit_circle(vector p)
{
    const double a = std::atan2(p.y, p.x);
    return a < -1e-9 ? a + 2.0 * pi : std::max(a, 0.0);
}

// A sampled piece that is a length on both curves, running as `reversed`
// says, from the angle `from` to `to` on the unit circle, with 3 samples.
void expect_sampled_arc_of_unit_circle(const DIS_deviation* r, bool reversed, double from, double to)
{
    EXPECT_EQ(r->status, DIS_dev_sampled);
    EXPECT_EQ(r->kind_1, DIS_piece_length);
    EXPECT_EQ(r->kind_2, DIS_piece_length);
    EXPECT_EQ(r->reversed, reversed);
    EXPECT_NEAR(angle_on_unit_circle(r->piece_1.start->pvec), from, 1e-9);
    EXPECT_NEAR(angle_on_unit_circle(r->piece_1.end->pvec), to, 1e-9);
    ASSERT_EQ(r->n_samples, 3);
}

// A full circle with its ends counted as contacts against an arc of it
// that crosses the circle's start, from 3 pi / 2 round to pi / 2: the
// circle's start lies inside the arc, and the common piece runs through it
// as two records, 0 to pi / 2 and 3 pi / 2 back to 0; nothing of the left
// half is taken for common.
TEST_F(CurveDeviation, a_loop_whose_start_lies_inside_an_arc_joins_the_pieces_across_it)
{
    struct arc {
        const char* name;
        vector normal;
        bool reversed;
    };
    for (const arc& a : {arc{"running with the loop", Z, false}, arc{"running against it", -1.0 * Z, true}}) {
        SCOPED_TRACE(a.name);
        tol_bounded_curve* loop = unit_circle();
        tol_bounded_curve* right = bounded(circle(origin, a.normal, 1.0, X), 1.5 * pi, 2.5 * pi);
        DEVIATION_OR_FAIL(d, loop, right, options(5, NULL_DOUBLE, true, true));
        ASSERT_EQ(chain_length(d), 2);
        const double from[2] = {0.0, 1.5 * pi}, to[2] = {0.5 * pi, 0.0};
        int k = 0;
        for (const DIS_deviation* r = d; r != nullptr; r = r->next, ++k) {
            SCOPED_TRACE("piece " + std::to_string(k));
            ASSERT_NO_FATAL_FAILURE(expect_sampled_arc_of_unit_circle(r, a.reversed, from[k], to[k]));
            for (int i = 0; i < r->n_samples; ++i) {
                EXPECT_LE(r->samples[i].distance, RES_linear()) << i;
                EXPECT_GE(r->samples[i].point_1.pvec.x, -1e-9) << "sample " << i << " lies on the arc";
            }
        }
    }
}

// Two full circles of one circle, the second starting at pi / 2, both
// with their ends counted: the two starts split the loops into two
// pieces that cover them whole, each piece a length on both curves.
TEST_F(CurveDeviation, two_loops_with_their_ends_used_are_covered_by_the_arcs_between_their_starts)
{
    struct loop {
        const char* name;
        vector normal;
        bool reversed;
        bool end_at_full_turn;  // the ends' parameters 0 and 2 pi instead of 0 and 0
    };
    const loop loops[] = {
        {"running with the first", Z, false, false},
        {"running against it", -1.0 * Z, true, false},
        {"running with it, ends at a full turn", Z, false, true},
        {"running against it, ends at a full turn", -1.0 * Z, true, true},
    };
    for (const loop& l : loops) {
        SCOPED_TRACE(l.name);
        tol_bounded_curve* first = unit_circle();
        tol_bounded_curve* second = bounded(circle(origin, l.normal, 1.0, Y), 0.0, 2.0 * pi);
        if (l.end_at_full_turn) {
            made[made.size() - 2]->end.t = 2.0 * pi;
            made.back()->end.t = 2.0 * pi;
        }
        DEVIATION_OR_FAIL(d, first, second, options(5, NULL_DOUBLE, true, true));
        ASSERT_EQ(chain_length(d), 2);
        const double from[2] = {0.0, 0.5 * pi}, to[2] = {0.5 * pi, 0.0};
        bool left_half_seen = false;
        int k = 0;
        for (const DIS_deviation* r = d; r != nullptr; r = r->next, ++k) {
            SCOPED_TRACE("piece " + std::to_string(k));
            ASSERT_NO_FATAL_FAILURE(expect_sampled_arc_of_unit_circle(r, l.reversed, from[k], to[k]));
            for (int i = 0; i < r->n_samples; ++i) {
                EXPECT_LE(r->samples[i].distance, RES_linear()) << i;
                left_half_seen = left_half_seen || r->samples[i].point_1.pvec.x < -0.5;
            }
        }
        EXPECT_TRUE(left_half_seen) << "the second piece runs the long way round";
    }
}

// Two arcs of one circle, 0 to 3 pi / 2 and pi to 5 pi / 2, overlap in two
// pieces: 0 to pi / 2 and pi to 3 pi / 2.
class TwoPieces : public CurveDeviation {
protected:
    void SetUp() override
    {
        CurveDeviation::SetUp();
        node* loop = circle(origin, Z, 1.0, X);
        first = bounded(loop, 0.0, 1.5 * pi);
        second = bounded(loop, pi, 2.5 * pi);
    }
    tol_bounded_curve* first = nullptr;
    tol_bounded_curve* second = nullptr;
};

TEST_F(TwoPieces, each_piece_takes_half_the_samples_rounded_up)
{
    struct expectation {
        int count, per_piece;
    };
    for (const expectation e : {expectation{5, 3}, expectation{2, 2}, expectation{6, 3}}) {
        SCOPED_TRACE("sample count " + std::to_string(e.count));
        DEVIATION_OR_FAIL(d, first, second, options(e.count));
        ASSERT_EQ(chain_length(d), 2);
        const double starts[2] = {0.0, pi};
        int k = 0;
        for (const DIS_deviation* r = d; r != nullptr; r = r->next, ++k) {
            EXPECT_EQ(r->status, DIS_dev_sampled);
            EXPECT_EQ(r->kind_1, DIS_piece_length);
            EXPECT_EQ(r->kind_2, DIS_piece_length);
            EXPECT_FALSE(r->reversed);
            const vector p = r->piece_1.start->pvec;
            EXPECT_NEAR(p.x, std::cos(starts[k]), 1e-9) << "piece " << k;
            EXPECT_NEAR(p.y, std::sin(starts[k]), 1e-9) << "piece " << k;
            ASSERT_EQ(r->n_samples, e.per_piece) << "piece " << k;
            for (int i = 0; i < r->n_samples; ++i) EXPECT_LE(r->samples[i].distance, RES_linear());
        }
    }
}

// The second piece's relaxation fails under even sampling: that piece
// fails and loses its samples, the first keeps its own, and the head reads
// as failed so that no caller takes half the curve for the whole.
TEST_F(TwoPieces, a_failed_second_piece_under_even_sampling_fails_the_head)
{
    report_capture capture;
    const failing_relaxation seam(2);
    DEVIATION_OR_FAIL(d, first, second, options(5));
    ASSERT_EQ(chain_length(d), 2);
    EXPECT_EQ(d->next->status, DIS_dev_failed);
    EXPECT_EQ(d->next->n_samples, 0);
    EXPECT_EQ(d->n_samples, 3) << "the sound piece keeps its samples";
    EXPECT_EQ(d->status, DIS_dev_failed);
    EXPECT_TRUE(reported(capture, "Failed to relax from $v to $=bounded_curve"));
}

TEST_F(TwoPieces, freeing_leaves_only_the_head_in_the_frame)
{
    node* mark = DS_temp_mark();
    DEVIATION_OR_FAIL(d, first, second, options(0));
    ASSERT_EQ(chain_length(d), 2);
    ASSERT_GT(d->next->n_samples, 0);
    EXPECT_TRUE(DIS_free_deviation(d));
    EXPECT_EQ(d->next, nullptr);
    EXPECT_EQ(d->n_samples, 0);
    EXPECT_EQ(left_after(mark), 1) << "the head alone stays";
    DS_temp_clear(mark);
}

}  // namespace
