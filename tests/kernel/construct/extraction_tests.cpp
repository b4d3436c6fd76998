// Interval extraction of B-curves and region extraction of B-surfaces: the
// sizes asked for beforehand, the knots of the piece, the periodic seam,
// refused intervals and boxes, and that every piece is its source
// restricted to the interval.
#include "kernel/construct/bcu.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

// Adds nothing to BsurfProps but a suite name of its own. Every test here frees the curves and
// surfaces it made and then expects live_blocks() to be 0, so a new test has to release its
// sources, answers and work data before that last check.
class Extraction : public BsurfProps {};

// Evaluates the position alone and fails the test if the evaluator returns non-zero. `on_right`
// picks the side from which a knot is approached, which matters at the high end of a range, where
// callers pass false.
vector curve_point(const NURBS_CURVE_s* c, double t, bool on_right = true)
{
    vector out[1];
    EXPECT_EQ(BCU_de_boor_eval(out, c, t, on_right, 0), 0) << "at " << t;
    return out[0];
}

// The tolerance is absolute, 1e-12 in each coordinate, which suits the test shapes because their
// coordinates are only a few units in size.
void expect_near(vector p, vector q, const std::string& what)
{
    EXPECT_NEAR(p.x, q.x, 1e-12) << what;
    EXPECT_NEAR(p.y, q.y, 1e-12) << what;
    EXPECT_NEAR(p.z, q.z, 1e-12) << what;
}

// The piece agrees with the source at 200 parameters of [lo, hi]; source
// parameters are taken `shift` lower (a piece moved by a period).
void expect_piece(const NURBS_CURVE_s* piece, const NURBS_CURVE_s* source, double lo, double hi,
                  const std::string& what, double period = 0.0)
{
    for (int i = 0; i <= 200; ++i) {
        const double t = lo + (hi - lo) * i / 200.0;
        double s = t;
        // Brings a parameter past the seam back into the source's range: with period 1, t = 1.25
        // on the piece is compared with s = 0.25 on the source.
        if (period > 0.0) s = std::fmod(t, period);
        // The last sample is taken from the left so that it stays inside the piece. When the
        // reduction turns that last parameter into 0, as t = 1 does with period 1, the source sits
        // at its low end and has to be evaluated from the right instead.
        expect_near(curve_point(piece, t, i < 200), curve_point(source, s, i < 200 || s == 0.0),
                    what + " at " + std::to_string(t));
    }
}

// Copies the distinct knot values, n_knots of them. Repeats are held apart in the multiplicity
// array, so the two lists have equal length and are read side by side.
std::vector<double> knots_of(const NURBS_CURVE_s* c) { return {c->knots->knots, c->knots->knots + c->n_knots}; }
std::vector<int> mults_of(const NURBS_CURVE_s* c) { return {c->knot_mult->mult, c->knot_mult->mult + c->n_knots}; }

std::vector<double> six_vertices()
{
    std::vector<double> v;
    // A twisted, non-symmetric polygon, so a piece with swapped or shifted vertices cannot match
    // by accident. Vertex 2, for example, is (2, sin 2.6, 0.8).
    for (int i = 0; i < 6; ++i) v.insert(v.end(), {double(i), std::sin(1.3 * i), 0.2 * i * i});
    return v;
}

// Clamped cubic on [0, 3] with simple knots 1 and 2.
NURBS_CURVE_s* clamped_cubic()
{
    // The multiplicities add up to 10, which is the 6 vertices plus degree 3 plus 1. Changing a
    // knot or a multiplicity means changing six_vertices() to match.
    return bge_test_curve(3, 3, false, {{0, 1, 2, 3}, {4, 1, 1, 4}}, six_vertices());
}

// Periodic cubic of period 1: uniform knots a quarter apart, four distinct
// vertices wrapped round.
NURBS_CURVE_s* periodic_cubic()
{
    std::vector<double> knots;
    // Gives 11 simple knots from -0.75 to 1.75. The fourth from each end bounds the usable range,
    // which is therefore [0, 1]; the three knots beyond each end continue the quarter spacing.
    for (int i = -3; i <= 7; ++i) knots.push_back(0.25 * i);
    const double ring[4][3] = {{1, 0, 0}, {0, 1, 0.5}, {-1, 0, 0}, {0, -1, -0.5}};
    std::vector<double> v;
    // 11 knots less 4 leave 7 vertices, so the last three repeat the first three. That repetition
    // is what makes the curve join up smoothly at the seam.
    for (int i = 0; i < 7; ++i) v.insert(v.end(), {ring[i % 4][0], ring[i % 4][1], ring[i % 4][2]});
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {knots, std::vector<int>(11, 1)}, v, true);
    // Set by hand because the rows that extract a whole period expect both the periodic and the
    // closed flag on the answer.
    c->closed = true;
    return c;
}

// What one extraction gave, together with the sizes asked for beforehand. The status starts at -1,
// which is neither the 0 of success nor the 1 of an empty interval. The holder of the struct has
// to free `answer`.
struct extracted {
    NURBS_CURVE_s* answer = nullptr;
    int status = -1;
    int reals = 0;
    int knots = 0;
};

extracted extract(const NURBS_CURVE_s* c, double lo, double hi, bool clamp)
{
    extracted e;
    // The sizing call must come first and with the same interval and clamp flag, since the answer
    // is created with exactly the room it reports. No work data is passed, hence the null and the
    // two zeros.
    BCU_extract_size(&e.reals, &e.knots, c, lo, hi, clamp);
    e.answer = BGE_create_nurbs_curve(e.reals, e.knots);
    e.status = BCU_extract_interval(e.answer, c, lo, hi, clamp, nullptr, 0, 0);
    return e;
}

}  // namespace

TEST_F(Extraction, ClampedPieceOfAClampedCubic)
{
    NURBS_CURVE_s* c = clamped_cubic();
    extracted e = extract(c, 0.5, 2.5, true);
    // The size is an upper bound for the knots: room for 6 is asked, while the answer below holds
    // 4 distinct ones. The vertex room is exact here, as 4 + 1 + 1 + 4 = 10 knots less 4 give 6
    // vertices of 3 reals.
    EXPECT_EQ(e.knots, 6);
    EXPECT_EQ(e.reals, 6 * 3);
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(knots_of(e.answer), (std::vector<double>{0.5, 1, 2, 2.5}));
    EXPECT_EQ(mults_of(e.answer), (std::vector<int>{4, 1, 1, 4}));
    EXPECT_EQ(e.answer->n_vertices, 6);
    EXPECT_EQ(BGE_check_nurbs_curve(e.answer), BGE_nurbs_ok);
    expect_piece(e.answer, c, 0.5, 2.5, "[0.5, 2.5]");
    BGE_free_nurbs_curve(e.answer);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(Extraction, PiecesOfCurves)
{
    struct row {
        const char* name;
        int curve;  // 0 clamped cubic, 1 periodic cubic, 2..5 the sample curves
        double lo;
        double hi;
        bool clamp;
        double piece_lo;  // the answer's range
        double piece_hi;
        bool periodic;
        bool closed;
    };
    // For the periodic curve the expected range shows how an interval is brought in: [1.75, 2.25]
    // and [-0.25, 0.25] both become [0.75, 1.25]. A length of exactly one period keeps its own
    // start, so [0.25, 1.25] stays, but [0.2, 1.5], being longer, falls back to [0, 1]. Without
    // clamping the range grows outwards to the enclosing knots, so [1.2, 1.7] becomes [1, 2].
    const std::vector<row> rows{
        {"unclamped piece inside one span keeps the span", 0, 1.2, 1.7, false, 1.0, 2.0, false, false},
        {"unclamped piece keeps the spans it touches", 0, 0.5, 2.5, false, 0.0, 3.0, false, false},
        {"clamped at knots", 0, 1.0, 2.0, true, 1.0, 2.0, false, false},
        {"interval leaving the range is clamped", 0, -1.0, 1.5, true, 0.0, 1.5, false, false},
        {"whole periodic curve keeps its flags", 1, 0.0, 1.0, true, 0.0, 1.0, true, true},
        {"part of a periodic curve clears them", 1, 0.3, 0.8, true, 0.3, 0.8, false, false},
        {"over the seam", 1, 0.75, 1.25, true, 0.75, 1.25, false, false},
        {"over the seam a period higher", 1, 1.75, 2.25, true, 0.75, 1.25, false, false},
        {"over the seam from below the range", 1, -0.25, 0.25, true, 0.75, 1.25, false, false},
        {"exactly one period over the seam", 1, 0.25, 1.25, true, 0.25, 1.25, true, true},
        {"longer than a period is the whole curve", 1, 0.2, 1.5, true, 0.0, 1.0, true, true},
        {"rational quarter circle", 2, 0.2, 0.9, true, 0.2, 0.9, false, false},
        {"cubic with a double knot", 3, 0.4, 2.8, true, 0.4, 2.8, false, false},
        {"quadratic Bezier chain", 5, 0.5, 1.5, false, 0.0, 2.0, false, false},
    };
    for (const row& r : rows) {
        const std::vector<curve_case> samples = curve_cases();
        // Curve numbers 0 and 1 are the local builders, so the sample list is indexed from 2. A
        // fresh source is made for each row because each row also frees it and checks the block
        // count.
        NURBS_CURVE_s* c = r.curve == 0 ? clamped_cubic() : r.curve == 1 ? periodic_cubic() : make(samples[r.curve - 2]);
        extracted e = extract(c, r.lo, r.hi, r.clamp);
        ASSERT_EQ(e.status, 0) << r.name;
        EXPECT_LE(e.answer->n_vertices * e.answer->vertex_dim, e.reals) << r.name;
        EXPECT_LE(e.answer->n_knots, e.knots) << r.name;
        EXPECT_EQ(BGE_check_nurbs_curve(e.answer), BGE_nurbs_ok) << r.name;
        // The range starts at the k-th knot counted with multiplicity, not at the first stored
        // one. With multiplicities 4, 1, 1, 4 that is index 0; with the periodic curve's 11 simple
        // knots it is index 3, whose value is 0.
        const int k = e.answer->degree + 1;
        const BGE_mult* m = e.answer->knot_mult->mult;
        EXPECT_NEAR(e.answer->knots->knots[BGE_knot_index_from_start(k, e.answer->n_knots, m)], r.piece_lo, 1e-12)
            << r.name;
        EXPECT_NEAR(e.answer->knots->knots[BGE_knot_index_from_end(k, e.answer->n_knots, m)], r.piece_hi, 1e-12)
            << r.name;
        EXPECT_EQ(e.answer->periodic, r.periodic) << r.name;
        EXPECT_EQ(e.answer->closed, r.closed) << r.name;
        // A clamped piece has full multiplicity k at both ends. An answer that is still periodic
        // is left out, because its end knots run on past the range instead of piling up at it.
        if (r.clamp && !r.periodic) {
            EXPECT_EQ(m[0], k) << r.name;
            EXPECT_EQ(m[e.answer->n_knots - 1], k) << r.name;
        }
        expect_piece(e.answer, c, r.piece_lo, r.piece_hi, r.name, r.curve == 1 ? 1.0 : 0.0);
        BGE_free_nurbs_curve(e.answer);
        BGE_free_nurbs_curve(c);
        EXPECT_EQ(live_blocks(), 0) << r.name;
    }
}

// The source has a simple knot at 1, but a piece across the seam is joined there from two parts,
// and the knot comes out with multiplicity 3, the degree. The total 4 + 3 + 4 = 11 leaves 7
// vertices: two cubic Bezier segments sharing the one at the join.
TEST_F(Extraction, SeamKnotHasMultiplicityDegree)
{
    NURBS_CURVE_s* c = periodic_cubic();
    extracted e = extract(c, 0.75, 1.25, true);
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(knots_of(e.answer), (std::vector<double>{0.75, 1.0, 1.25}));
    EXPECT_EQ(mults_of(e.answer), (std::vector<int>{4, 3, 4}));
    BGE_free_nurbs_curve(e.answer);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(Extraction, EmptyAndReversedIntervals)
{
    NURBS_CURVE_s* c = clamped_cubic();
    NURBS_CURVE_s* answer = BGE_create_nurbs_curve(30, 8);
    // A marker value: if it is still 5 after a refused call, the answer's knot count was not
    // written.
    answer->n_knots = 5;
    // An interval of length 1e-13 counts as empty: the call returns 1 and does not unwind, unlike
    // the reversed intervals below.
    EXPECT_EQ(BCU_extract_interval(answer, c, 1.0, 1.0 + 1e-13, true, nullptr, 0, 0), 1);
    EXPECT_EQ(answer->n_knots, 5) << "the answer is untouched";

    // Reversed by more than the tolerance, in range or after clamping.
    for (const interval reversed : {interval{2.5, 0.5}, interval{4.0, 3.5}, interval{-1.0, -2.0}}) {
        report_capture reports;
        int reals = 0;
        int knots = 0;
        BCU_extract_size(&reals, &knots, c, reversed.low, reversed.high, true);
        // For a reversed interval the sizes fall back to one vertex of 3 reals and one knot, so
        // the sizing call reports the problem but still gives positive sizes.
        EXPECT_EQ(reals, 3) << reversed.low;
        EXPECT_EQ(knots, 1) << reversed.low;
        ASSERT_FALSE(reports.all().empty());
        EXPECT_EQ(reports.all()[0].format, "Interval is out of bounds");
        // Separates the reports of the two calls, so that what follows can only come from the
        // extraction.
        reports.clear();
        EXPECT_NE(raised_by([&] { BCU_extract_interval(answer, c, reversed.low, reversed.high, true, nullptr, 0, 0); }),
                  "")
            << reversed.low;
        ASSERT_FALSE(reports.all().empty());
        // The last report is the one examined, so earlier ones from the same call do not matter.
        // The format is compared before its argument is filled in, spaces included.
        EXPECT_EQ(reports.all().back().format, " Bad t_int $i ");
        EXPECT_EQ(reports.all().back().error_class, ERR_severe);
        EXPECT_EQ(answer->n_knots, 5);
    }
    BGE_free_nurbs_curve(answer);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(Extraction, CallerWorkDataIsUsedAndMayBeTheAnswer)
{
    NURBS_CURVE_s* c = clamped_cubic();
    // Room for 6 more vertices and 2 more knots than the source has. The same capacities, 3 * 12
    // reals and 6 knots, are passed with each call and must not exceed what is created here.
    NURBS_CURVE_s* work = BGE_create_nurbs_curve(3 * (6 + 6), 6);
    ASSERT_EQ(BCU_extract_interval(work, c, 0.4, 2.2, true, work, 3 * 12, 6), 0);
    expect_piece(work, c, 0.4, 2.2, "into the work data");
    // The work data enters this loop holding the piece extracted above and then carries leftovers
    // from round to round. The intervals are [0, 1.1], [0.3, 1.4] and [0.6, 1.7], so old contents
    // that leaked into an answer would show as a mismatch.
    for (int i = 0; i < 3; ++i) {
        NURBS_CURVE_s* answer = BGE_create_nurbs_curve(3 * 12, 6);
        ASSERT_EQ(BCU_extract_interval(answer, c, 0.3 * i, 0.3 * i + 1.1, true, work, 3 * 12, 6), 0);
        expect_piece(answer, c, 0.3 * i, 0.3 * i + 1.1, "reused work data");
        BGE_free_nurbs_curve(answer);
    }
    BGE_free_nurbs_curve(work);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(Extraction, BezierPointsOfSpans)
{
    NURBS_CURVE_s* c = clamped_cubic();
    double rows[4 * 3];
    double local[6];
    // A single Bezier segment cannot cross a knot: 1 lies strictly inside [0.5, 1.5] and 2 inside
    // [1.5, 2.5], so both are refused with 1. Ends that only touch a knot are accepted, as the
    // intervals below show.
    EXPECT_EQ(BCU_bezier_between(rows, local, c, 0.5, 1.5), 1) << "two spans";
    EXPECT_EQ(BCU_bezier_between(rows, local, c, 1.5, 2.5), 1) << "two spans";
    struct piece {
        double a;
        double b;
    };
    for (const piece p : {piece{1.2, 1.7}, piece{1.0, 1.5}, piece{1.25, 2.0}, piece{1.0, 2.0}, piece{0.0, 0.5}}) {
        ASSERT_EQ(BCU_bezier_between(rows, local, c, p.a, p.b), 0) << p.a;
        // The Bezier form runs over [0, 1] whatever the interval, so x maps to a + x (b - a): for
        // [1.2, 1.7], x = 0.3 is compared with the curve at 1.35.
        for (double x : {0.0, 0.3, 1.0}) {
            double out[3];
            BGE_bezier_eval(out, x, rows, 4, 0, 3, nullptr);
            expect_near({out[0], out[1], out[2]}, curve_point(c, p.a + x * (p.b - p.a)),
                        "Bezier between " + std::to_string(p.a) + " and " + std::to_string(p.b));
        }
    }
    NURBS_CURVE_s* ring = periodic_cubic();
    for (NURBS_CURVE_s* curve : {c, ring}) {
        // A span is named by the index of its upper knot, so k starts at 1 and the span runs from
        // knot k - 1 to knot k.
        for (int k = 1; k < curve->n_knots; ++k) {
            const double a = curve->knots->knots[k - 1];
            const double b = curve->knots->knots[k];
            const int lo = BGE_knot_index_from_start(4, curve->n_knots, curve->knot_mult->mult);
            const int hi = BGE_knot_index_from_end(4, curve->n_knots, curve->knot_mult->mult);
            // Leaves out spans beyond the usable range, where a full set of four vertices does not
            // exist. For the periodic curve lo = 3 and hi = 7, so k = 4 to 7 remain; for the
            // clamped one all three spans do.
            if (k - 1 < lo || k > hi) continue;
            ASSERT_EQ(CNS_bezier_of_span(rows, local, curve, k), 0);
            for (double x : {0.0, 0.4, 1.0}) {
                double out[3];
                BGE_bezier_eval(out, x, rows, 4, 0, 3, nullptr);
                // The span's end is met from the left, which keeps the evaluation in the span
                // being tested and, for the last span, inside the curve's range.
                expect_near({out[0], out[1], out[2]}, curve_point(curve, a + x * (b - a), x < 1.0),
                            "span " + std::to_string(k));
            }
        }
    }
    BGE_free_nurbs_curve(ring);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

namespace {

// Takes the first three results as the point with no division by a weight, and this holds for the
// rational cylinder too.
vector surface_point(const NURBS_SURF_s* s, double u, double v, bool u_on_right = true, bool v_on_right = true)
{
    double out[4] = {};
    BSU_lee_pt_and_deriv(out, s, u, v, 0, 0, false, u_on_right, v_on_right);
    return {out[0], out[1], out[2]};
}

// The patch agrees with the source over the box (source parameters reduced
// by the u period when one is given).
void expect_patch(const NURBS_SURF_s* patch, const NURBS_SURF_s* source, const double box[4], const std::string& what,
                  double u_period = 0.0)
{
    // Samples a 13 by 13 grid that includes the box's edges, so both the boundary and the inside
    // of the patch are compared.
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double u = box[0] + (box[1] - box[0]) * i / 12.0;
            const double v = box[2] + (box[3] - box[2]) * j / 12.0;
            const double su = u_period > 0.0 ? std::fmod(u, u_period) : u;
            // The high ends are met from below (a periodic source's too).
            const bool u_right = i < 12;
            const bool v_right = j < 12;
            // As for curves, a u that reduces to 0 at the high end is evaluated on the source from
            // the right. For u = 1 and period 1 the patch is met from below at 1 while the source
            // is met from above at 0.
            expect_near(surface_point(patch, u, v, u_right, v_right),
                        surface_point(source, su, v, u_right || su == 0.0, v_right),
                        what + " at " + std::to_string(u) + ", " + std::to_string(v));
        }
}

// A surface periodic in u with period 1: the periodic cubic swept along z.
NURBS_SURF_s* periodic_in_u()
{
    NURBS_CURVE_s* ring = periodic_cubic();
    std::vector<double> v;
    // Vertices are stored with v running fastest: three heights for each of the 7 ring vertices.
    // The uneven offsets 0, 1, 3 make the height non-linear in v: at v = 1, halfway along, it
    // rises by 0.5 + 0.75 = 1.25 and not 1.5, so a wrong v parameter shows up.
    for (int i = 0; i < 7; ++i)
        for (double z : {0.0, 1.0, 3.0})
            v.insert(v.end(), {ring->bspline_vertices->vertices[3 * i], ring->bspline_vertices->vertices[3 * i + 1],
                               ring->bspline_vertices->vertices[3 * i + 2] + z});
    // The knots are copied out before the ring is freed on the next statement; the vertices were
    // copied in the loop above.
    bge_test_knots u{{knots_of(ring)}, std::vector<int>(11, 1)};
    BGE_free_nurbs_curve(ring);
    NURBS_SURF_s* s = bge_test_surf(3, 2, 3, false, u, {{0, 2}, {3, 3}}, v);
    s->u_periodic = true;
    s->u_closed = true;
    return s;
}

// The surface counterpart of `extracted`, with a knot count for each direction. The holder frees
// `answer`.
struct region {
    NURBS_SURF_s* answer = nullptr;
    int status = -1;
    int reals = 0;
    int u_knots = 0;
    int v_knots = 0;
};

// Boxes are given as u low, u high, v low, v high. Work data is optional, and when it is given its
// three capacities have to go with it.
region extract_region(const NURBS_SURF_s* s, const double box[4], bool clamp, NURBS_SURF_s* work = nullptr,
                      int work_reals = 0, int work_u = 0, int work_v = 0)
{
    region r;
    BSU_extract_size(&r.reals, &r.u_knots, &r.v_knots, s, box[0], box[1], box[2], box[3], clamp);
    // Sizing gives -1 for a box it refuses, so each size is raised to at least 1 and the surface
    // can still be created; the status then tells of the refusal.
    r.answer = BGE_create_nurbs_surf(std::max(r.reals, 1), std::max(r.u_knots, 1), std::max(r.v_knots, 1));
    r.status = BSU_extract_region(r.answer, s, box[0], box[1], box[2], box[3], clamp, work, work_reals, work_u, work_v);
    return r;
}

}  // namespace

TEST_F(Extraction, PatchesOfSurfaces)
{
    struct row {
        const char* name;
        int surface;  // 0..2 the sample surfaces, 3 periodic in u
        double box[4];
        bool clamp;
        bool u_periodic;
    };
    const std::vector<row> rows{
        {"clamped box over knots", 1, {0.5, 2.7, 0.2, 0.8}, true, false},
        {"unclamped box", 1, {0.5, 2.7, 0.2, 0.8}, false, false},
        {"box at knots", 1, {1.0, 2.5, 0.0, 0.5}, true, false},
        {"rational cylinder", 2, {0.1, 0.9, 0.5, 2.5}, true, false},
        {"one period in u is the whole surface", 3, {0.25, 1.25, 0.5, 1.5}, true, true},
        {"over the u seam", 3, {0.75, 1.25, 0.5, 1.5}, true, false},
        {"inside one period", 3, {0.1, 0.6, 0.0, 2.0}, true, false},
    };
    for (const row& r : rows) {
        const std::vector<surface_case> samples = surface_cases();
        NURBS_SURF_s* s = r.surface == 3 ? periodic_in_u() : make(samples[r.surface]);
        region e = extract_region(s, r.box, r.clamp);
        ASSERT_EQ(e.status, 0) << r.name;
        EXPECT_LE(e.answer->n_u_vertices * e.answer->n_v_vertices * e.answer->vertex_dim, e.reals) << r.name;
        EXPECT_LE(e.answer->n_u_knots, e.u_knots) << r.name;
        EXPECT_LE(e.answer->n_v_knots, e.v_knots) << r.name;
        EXPECT_EQ(BGE_check_nurbs_surf(e.answer), BGE_nurbs_ok) << r.name;
        EXPECT_EQ(e.answer->u_periodic, r.u_periodic) << r.name;
        // One flag in the row serves for both, since an answer should be closed in u just when it
        // is still periodic in u.
        EXPECT_EQ(e.answer->u_closed, r.u_periodic) << r.name;
        const double* box = r.box;
        const double whole[4] = {0.0, 1.0, r.box[2], r.box[3]};
        // A box one period long gives back the whole surface, so the comparison runs over u in [0,
        // 1] and not over the [0.25, 1.25] asked for. The v limits stay as requested.
        if (r.u_periodic) box = whole;
        expect_patch(e.answer, s, box, r.name, r.surface == 3 ? 1.0 : 0.0);
        BGE_free_nurbs_surf(e.answer);
        BGE_free_nurbs_surf(s);
        EXPECT_EQ(live_blocks(), 0) << r.name;
    }
}

// Surfaces are stricter than curves: a box partly outside is refused, whereas a curve interval
// such as [-1, 1.5] is cut back to [0, 1.5]. A reversed box also just returns 1, where a reversed
// curve interval unwinds.
TEST_F(Extraction, BoxesThatCannotBeExtracted)
{
    struct row {
        const char* name;
        double box[4];
    };
    const std::vector<row> rows{
        {"outside in u", {3.5, 4.0, 0.2, 0.8}},
        {"partly outside in v", {0.5, 1.0, 0.5, 1.5}},
        {"reversed in v", {0.5, 2.5, 0.8, 0.2}},
        {"reversed in u", {2.5, 0.5, 0.2, 0.8}},
    };
    NURBS_SURF_s* s = make(surface_cases()[1]);
    NURBS_SURF_s* answer = BGE_create_nurbs_surf(300, 8, 8);
    answer->n_u_knots = 5;
    for (const row& r : rows) {
        report_capture reports;
        int reals = 0, u_knots = 0, v_knots = 0;
        BSU_extract_size(&reals, &u_knots, &v_knots, s, r.box[0], r.box[1], r.box[2], r.box[3], true);
        EXPECT_EQ(reals, -1) << r.name;
        EXPECT_EQ(u_knots, -1) << r.name;
        EXPECT_EQ(v_knots, -1) << r.name;
        // Counted before the extraction is called, so exactly one report belongs to the sizing
        // alone.
        ASSERT_EQ(reports.all().size(), 1u) << r.name;
        EXPECT_EQ(reports.all()[0].format, "Region is out of bounds") << r.name;
        EXPECT_EQ(BSU_extract_region(answer, s, r.box[0], r.box[1], r.box[2], r.box[3], true, nullptr, 0, 0, 0), 1)
            << r.name;
        EXPECT_EQ(answer->n_u_knots, 5) << r.name;
    }
    EXPECT_EQ(BSU_extract_region(answer, s, 1.0, 1.0, 0.2, 0.8, true, nullptr, 0, 0, 0), 1) << "empty in u";
    BGE_free_nurbs_surf(answer);
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(Extraction, ReusedWorkDataGivesTheSamePatches)
{
    NURBS_SURF_s* s = make(surface_cases()[1]);
    // Allows 6 extra vertices in each direction, at 3 reals a vertex, and 2 extra knots each way.
    // These figures are handed on unchanged as the work capacities.
    const int reals = (s->n_v_vertices + 6) * (s->n_u_vertices + 6) * 3;
    NURBS_SURF_s* work = BGE_create_nurbs_surf(reals, s->n_u_knots + 2, s->n_v_knots + 2);
    for (int i = 0; i < 4; ++i) {
        // The box slides across the surface, from [0, 1.3] by [0, 0.5] to [1.2, 2.5] by [0.3,
        // 0.8], while one work surface serves all four rounds. Each round therefore starts with
        // the previous box's leftovers, and the run without work data gives the vertex counts to
        // match.
        const double box[4] = {0.4 * i, 0.4 * i + 1.3, 0.1 * i, 0.1 * i + 0.5};
        region with = extract_region(s, box, true, work, reals, s->n_u_knots + 2, s->n_v_knots + 2);
        region without = extract_region(s, box, true);
        ASSERT_EQ(with.status, 0);
        ASSERT_EQ(without.status, 0);
        ASSERT_EQ(with.answer->n_u_vertices, without.answer->n_u_vertices);
        ASSERT_EQ(with.answer->n_v_vertices, without.answer->n_v_vertices);
        expect_patch(with.answer, s, box, "with work data");
        BGE_free_nurbs_surf(with.answer);
        BGE_free_nurbs_surf(without.answer);
    }
    BGE_free_nurbs_surf(work);
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}
