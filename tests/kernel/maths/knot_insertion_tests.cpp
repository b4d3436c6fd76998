// Knot insertion into B-curve and B-surface data: knot and vertex counts,
// the multiplicity limits, and that the shape never changes.
#include "kernel/maths/bcu.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

class KnotInsertion : public BsurfProps {};

// A failed evaluation is recorded with its parameter but does not stop the test, so a comparison
// loop goes on to the remaining samples.
vector curve_point(const NURBS_CURVE_s* c, double t)
{
    vector out[1];
    EXPECT_EQ(BCU_de_boor_eval(out, c, t, true, 0), 0) << "at " << t;
    return out[0];
}

// The valid range begins at the knot that holds position degree + 1 when repeated knots are
// counted, and ends at the same position from the other side. For a cubic with simple knots 0 to 8
// the fourth from each side gives [3, 5]. With a first knot of multiplicity 4 it is that first
// knot.
double range_end(const NURBS_CURVE_s* c, bool high)
{
    const int i = high ? BGE_knot_index_from_end(c->degree + 1, c->n_knots, c->knot_mult->mult)
                       : BGE_knot_index_from_start(c->degree + 1, c->n_knots, c->knot_mult->mult);
    return c->knots->knots[i];
}

// The two curves trace the same points at 200 parameters over a's range.
void expect_same_curve(const NURBS_CURVE_s* a, const NURBS_CURVE_s* b, const std::string& what)
{
    const double lo = range_end(a, false);
    const double hi = range_end(a, true);
    // The ends are compared first, because an insertion may discard knots outside the range but
    // must not move the range itself.
    EXPECT_NEAR(range_end(b, false), lo, 1e-12) << what;
    EXPECT_NEAR(range_end(b, true), hi, 1e-12) << what;
    for (int i = 0; i < 200; ++i) {
        // Both curves are evaluated at the same parameter, so a curve with the right shape but
        // another parametrisation fails. The last sample is at 199/200 of the range, and the upper
        // end itself is not evaluated.
        const double t = lo + (hi - lo) * i / 200.0;
        const vector p = curve_point(a, t);
        const vector q = curve_point(b, t);
        EXPECT_NEAR(p.x, q.x, 1e-12) << what << " at " << t;
        EXPECT_NEAR(p.y, q.y, 1e-12) << what << " at " << t;
        EXPECT_NEAR(p.z, q.z, 1e-12) << what << " at " << t;
    }
}

// The two pointers select the vector constructor that copies a range. n_knots counts distinct
// knots, with their repetitions held in the parallel multiplicity array.
std::vector<double> knots_of(const NURBS_CURVE_s* c)
{
    return {c->knots->knots, c->knots->knots + c->n_knots};
}

std::vector<int> mults_of(const NURBS_CURVE_s* c)
{
    return {c->knot_mult->mult, c->knot_mult->mult + c->n_knots};
}

// Room for a few more vertices and knots than the curve has.
NURBS_CURVE_s* roomy_target(const NURBS_CURVE_s* c)
{
    // The first size counts doubles, not vertices, so the spare eight vertices are multiplied by
    // the vertex dimension. One insertion call adds at most one distinct knot, whatever the number
    // of repetitions.
    return BGE_create_nurbs_curve(c->vertex_dim * (c->n_vertices + 8), c->n_knots + 10);
}

const std::vector<double> five_vertices{0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -2, 0};

NURBS_CURVE_s* clamped_cubic()
{
    // The multiplicities add up to 4 + 1 + 4 = 9, which matches 5 vertices plus degree 3 plus 1.
    // The knot at 1 is simple and has room for two more repetitions.
    return bge_test_curve(3, 3, false, {{0, 1, 2}, {4, 1, 4}}, five_vertices);
}

}  // namespace

// The vertex count follows from the multiplicities as their sum minus 4: {4, 1, 1, 4} gives 6 and
// {4, 3, 4} gives 7. An interior knot may reach the degree, 3, so adding 3 to a simple knot is
// refused. A parameter 1e-13 away from the knot 1 raises its multiplicity to 2 and makes no new
// knot.
TEST_F(KnotInsertion, ClampedCubicCountsAndLimits)
{
    struct row {
        const char* name;
        double t;
        int r;
        int result;
        std::vector<double> knots;
        std::vector<int> mults;
        int n_vertices;
    };
    const std::vector<row> rows{
        {"a new knot once", 0.5, 1, 0, {0, 0.5, 1, 2}, {4, 1, 1, 4}, 6},
        {"an interior knot up to 3", 1.0, 2, 0, {0, 1, 2}, {4, 3, 4}, 7},
        {"an interior knot up to 4 is refused", 1.0, 3, 1, {0, 1, 2}, {4, 1, 4}, 5},
        {"a clamped start is full", 0.0, 1, 1, {0, 1, 2}, {4, 1, 4}, 5},
        {"a clamped end is full", 2.0, 1, 1, {0, 1, 2}, {4, 1, 4}, 5},
        {"a knot within the angular precision of 1", 1.0 + 1e-13, 1, 0, {0, 1, 2}, {4, 2, 4}, 6},
        {"beyond the range", 2.5, 1, 1, {0, 1, 2}, {4, 1, 4}, 5},
    };
    for (const row& c : rows) {
        NURBS_CURVE_s* source = clamped_cubic();
        NURBS_CURVE_s* target = roomy_target(source);
        EXPECT_EQ(BCU_insert_knots(target, source, c.t, c.r, nullptr, 0), c.result) << c.name;
        // After a refusal the target holds no result, so the source is examined instead. The
        // refused rows list the original knots and counts, which proves that the source was left
        // alone.
        const NURBS_CURVE_s* result = c.result == 0 ? target : source;
        EXPECT_EQ(knots_of(result), c.knots) << c.name;
        EXPECT_EQ(mults_of(result), c.mults) << c.name;
        EXPECT_EQ(result->n_vertices, c.n_vertices) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok) << c.name;
            expect_same_curve(source, target, c.name);
        }
        BGE_free_nurbs_curve(source);
        BGE_free_nurbs_curve(target);
    }
    EXPECT_EQ(live_blocks(), 0);
}

// Source and target are the same curve, so a write made before the multiplicity test would damage
// the caller's data. The request asks for 1 + 3 = 4 repetitions where 3 is the limit.
TEST_F(KnotInsertion, RefusalWarnsAndWritesNothing)
{
    NURBS_CURVE_s* c = clamped_cubic();
    const std::vector<double> before(c->bspline_vertices->vertices, c->bspline_vertices->vertices + 15);
    report_capture reports;
    EXPECT_EQ(BCU_insert_knots(c, c, 1.0, 3, nullptr, 0), 1);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Illegal knot multiplicity");
    EXPECT_EQ(reports.all()[0].error_class, ERR_warning);
    EXPECT_EQ(reports.all()[0].file, "BCU_INSERT_KNOTS");
    EXPECT_EQ(std::vector<double>(c->bspline_vertices->vertices, c->bspline_vertices->vertices + 15), before);
    EXPECT_EQ(c->n_knots, 3);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, InPlaceEqualsIntoAnotherTarget)
{
    for (double t : {0.5, 1.0, 1.75}) {
        NURBS_CURVE_s* source = clamped_cubic();
        NURBS_CURVE_s* other = roomy_target(source);
        NURBS_CURVE_s* in_place = clamped_cubic();
        // The result needs up to 5 + 2 = 7 vertices and 4 distinct knots, more than the curve was
        // made with. The caller has to provide this room before an insertion in place.
        BGE_resize_nurbs_curve(in_place, 3 * 8, 5);
        ASSERT_EQ(BCU_insert_knots(other, source, t, 2, nullptr, 0), 0) << t;
        ASSERT_EQ(BCU_insert_knots(in_place, in_place, t, 2, nullptr, 0), 0) << t;
        EXPECT_EQ(knots_of(in_place), knots_of(other)) << t;
        EXPECT_EQ(mults_of(in_place), mults_of(other)) << t;
        ASSERT_EQ(in_place->n_vertices, other->n_vertices) << t;
        // Vertices are compared exactly: working in place must follow the same arithmetic as
        // writing elsewhere. Even a last-bit difference would suggest that a vertex was read after
        // it had been overwritten.
        for (int i = 0; i < 3 * other->n_vertices; ++i)
            EXPECT_EQ(in_place->bspline_vertices->vertices[i], other->bspline_vertices->vertices[i]) << t;
        expect_same_curve(source, in_place, "in place");
        for (NURBS_CURVE_s* c : {source, other, in_place}) BGE_free_nurbs_curve(c);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, UnclampedStartAndEnd)
{
    // Uniform cubic knots 0 ... 8: the range is [3, 5].
    const bge_test_knots uniform{{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1}};
    NURBS_CURVE_s* source = bge_test_curve(3, 3, false, uniform, five_vertices);
    NURBS_CURVE_s* target = roomy_target(source);
    // Raising the start knot 3 to multiplicity 3 makes the outer knots 0 and 1 superfluous. Two
    // knots come and two go, so the expanded count stays 9 and the curve keeps 5 vertices.
    ASSERT_EQ(BCU_insert_knots(target, source, 3.0, 2, nullptr, 0), 0);
    EXPECT_EQ(target->n_vertices, 5);
    EXPECT_EQ(knots_of(target), (std::vector<double>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mults_of(target), (std::vector<int>{1, 3, 1, 1, 1, 1, 1}));
    const vector start = curve_point(source, 3.0);
    // With the start knot at multiplicity 3, the degree, the curve begins exactly at its first
    // vertex. The point of the source at parameter 3 can therefore be compared with vertex 0.
    EXPECT_NEAR(target->bspline_vertices->vertices[0], start.x, 1e-12);
    EXPECT_NEAR(target->bspline_vertices->vertices[1], start.y, 1e-12);
    EXPECT_NEAR(target->bspline_vertices->vertices[2], start.z, 1e-12);
    expect_same_curve(source, target, "start knot twice");
    // The request would reach multiplicity 1 + 3 = 4, which a clamped end has but an insertion at
    // an unclamped one may not produce. The refusal writes nothing, so the target still holds the
    // earlier result for the next step.
    EXPECT_EQ(BCU_insert_knots(target, source, 3.0, 3, nullptr, 0), 1) << "an unclamped start has the limit p";

    // The end knot the same way, in place.
    ASSERT_EQ(BCU_insert_knots(target, target, 5.0, 2, nullptr, 0), 0);
    EXPECT_EQ(target->n_vertices, 5);
    // The outer knots 7 and 8 are dropped in exchange for the two new repetitions of 5. The sum is
    // again 9 for 5 vertices.
    EXPECT_EQ(mults_of(target), (std::vector<int>{1, 3, 1, 3, 1}));
    expect_same_curve(source, target, "both ends");
    BGE_free_nurbs_curve(source);
    BGE_free_nurbs_curve(target);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, EndKnotsWithRowsOutsideTheRange)
{
    // Multiplicities 3, 2 before the start knot 1 (so one vertex lies
    // wholly before the range) and 2, 3 after the end knot 3: inserting at
    // such an end drops that vertex with the outer knots, keeping the
    // expanded knot count at n_vertices + 4.
    const bge_test_knots k{{0, 1, 2, 3, 4}, {3, 2, 1, 2, 3}};
    std::vector<double> v;
    for (int i = 0; i < 7; ++i) v.insert(v.end(), {double(i), std::sin(i), 0.1 * i * i});
    NURBS_CURVE_s* source = bge_test_curve(3, 3, false, k, v);
    ASSERT_EQ(BGE_check_nurbs_curve(source), BGE_nurbs_ok);
    NURBS_CURVE_s* target = roomy_target(source);
    // The source has 11 expanded knots for 7 vertices. One is added and two outer ones are
    // dropped, which leaves 10 knots and 6 vertices. The same step at the end knot then leaves 9
    // knots and 5 vertices.
    ASSERT_EQ(BCU_insert_knots(target, source, 1.0, 1, nullptr, 0), 0);
    EXPECT_EQ(target->n_vertices, 6);
    EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok);
    expect_same_curve(source, target, "at the start");
    ASSERT_EQ(BCU_insert_knots(target, target, 3.0, 1, nullptr, 0), 0);
    EXPECT_EQ(target->n_vertices, 5);
    EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok);
    expect_same_curve(source, target, "at both ends");
    BGE_free_nurbs_curve(source);
    BGE_free_nurbs_curve(target);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, RationalAndPeriodicCurvesKeepTheirShape)
{
    for (const curve_case& c : curve_cases()) {
        NURBS_CURVE_s* source = make(c);
        const double lo = range_end(source, false);
        const double hi = range_end(source, true);
        // The fractions 0.0 and 1.0 hit the range ends, and 0.5 may hit an interior knot, so a
        // refusal is allowed there. At 0.3 success is demanded for each r up to the degree.
        for (double f : {0.3, 0.5, 0.0, 1.0}) {
            const double t = lo + f * (hi - lo);
            for (int r = 1; r <= c.degree; ++r) {
                NURBS_CURVE_s* target = roomy_target(source);
                const int status = BCU_insert_knots(target, source, t, r, nullptr, 0);
                const std::string what = std::string(c.name) + " t " + std::to_string(t) + " r " + std::to_string(r);
                if (f == 0.3) {
                    EXPECT_EQ(status, 0) << what << ": inside a span every r up to p fits";
                }
                // For the other fractions a refusal is accepted without further checks, but an
                // insertion that reports success must give valid data and the same curve.
                if (status == 0) {
                    EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok) << what;
                    expect_same_curve(source, target, what);
                }
                BGE_free_nurbs_curve(target);
            }
        }
        BGE_free_nurbs_curve(source);
    }
    EXPECT_EQ(live_blocks(), 0);
}

// The target has room for just the source's 5 vertices and 3 knots, while a new knot at 0.5 needs
// 6 and 4. The vertices must be untouched after the error, and the final block count shows that
// working storage is released on this path too.
TEST_F(KnotInsertion, ShortTargetIsASevereErrorAndFreesItsWork)
{
    NURBS_CURVE_s* source = clamped_cubic();
    NURBS_CURVE_s* small = BGE_create_nurbs_curve(3 * 5, 3);
    const std::vector<double> before(small->bspline_vertices->vertices, small->bspline_vertices->vertices + 15);
    EXPECT_NE(raised_by([&] { BCU_insert_knots(small, source, 0.5, 1, nullptr, 0); }), "");
    EXPECT_EQ(std::vector<double>(small->bspline_vertices->vertices, small->bspline_vertices->vertices + 15),
              before);
    BGE_free_nurbs_curve(source);
    BGE_free_nurbs_curve(small);
    EXPECT_EQ(live_blocks(), 0);
}

namespace {

vector surface_point(const NURBS_SURF_s* s, double u, double v)
{
    double out[4] = {};
    BSU_lee_pt_and_deriv(out, s, u, v, 0, 0, false, true, true);
    return {out[0], out[1], out[2]};
}

void expect_same_surface(const NURBS_SURF_s* a, const NURBS_SURF_s* b, double u0, double u1, double v0, double v1,
                         const std::string& what)
{
    for (int i = 0; i < 200; ++i) {
        // A walk over the box that meets every span in both directions.
        const double u = u0 + (u1 - u0) * i / 199.0;
        // 37 and 200 have no common factor, so v takes each of its 200 values once while u runs
        // through its range in order. Dividing by 199 includes both ends of each range.
        const double v = v0 + (v1 - v0) * ((i * 37) % 200) / 199.0;
        const vector p = surface_point(a, u, v);
        const vector q = surface_point(b, u, v);
        EXPECT_NEAR(p.x, q.x, 1e-12) << what << " at " << u << ", " << v;
        EXPECT_NEAR(p.y, q.y, 1e-12) << what << " at " << u << ", " << v;
        EXPECT_NEAR(p.z, q.z, 1e-12) << what << " at " << u << ", " << v;
    }
}

}  // namespace

TEST_F(KnotInsertion, SurfaceRowsAndColumns)
{
    // Bicubic with n_v_vertices 4: a u insertion moves rows of 12 doubles,
    // a v insertion gathers columns with a stride.
    const bge_test_knots u{{0, 1, 2.5, 3}, {4, 1, 2, 4}};
    const bge_test_knots v{{0, 1}, {4, 4}};
    struct row {
        const char* name;
        bool in_u;
        double t;
        int r;
        int n_u_vertices;
        int n_v_vertices;
    };
    const std::vector<row> rows{
        {"u new knot", true, 0.4, 1, 8, 4},     {"u knot up to p", true, 2.5, 1, 8, 4},
        {"u new knot twice", true, 1.7, 2, 9, 4}, {"v new knot", false, 0.3, 1, 7, 5},
        {"v new knot three times", false, 0.6, 3, 7, 7},
    };
    for (const row& c : rows) {
        for (bool in_place : {false, true}) {
            NURBS_SURF_s* source = bge_test_surf(3, 3, 3, false, u, v, bicubic_vertices(7, 4));
            // There is room for 10 by 8 vertices of three doubles, and the largest results are 9
            // by 4 and 7 by 7. For the run in place the source is first copied into this larger
            // surface, since the source itself has no spare room.
            NURBS_SURF_s* target = BGE_create_nurbs_surf(3 * 10 * 8, 8, 8);
            if (in_place) BSU__copy_clamping_ends(target, source);
            const std::string what = std::string(c.name) + (in_place ? " in place" : "");
            ASSERT_EQ(BSU_insert_knots(target, in_place ? target : source, c.t, c.r, c.in_u, nullptr, 0), 0) << what;
            EXPECT_EQ(target->n_u_vertices, c.n_u_vertices) << what;
            EXPECT_EQ(target->n_v_vertices, c.n_v_vertices) << what;
            EXPECT_EQ(BGE_check_nurbs_surf(target), BGE_nurbs_ok) << what;
            // An insertion in one direction must leave the knots and multiplicities of the other
            // unchanged, so a value and a count are sampled from the direction that was not
            // touched.
            if (c.in_u) {
                EXPECT_EQ(target->n_v_knots, 2) << what;
                EXPECT_EQ(target->v_knots->knots[1], 1.0) << what;
                EXPECT_EQ(target->v_knot_mult->mult[1], 4) << what;
            } else {
                EXPECT_EQ(target->n_u_knots, 4) << what;
                EXPECT_EQ(target->u_knots->knots[2], 2.5) << what;
                EXPECT_EQ(target->u_knot_mult->mult[2], 2) << what;
            }
            expect_same_surface(source, target, 0, 3, 0, 1, what);
            BGE_free_nurbs_surf(source);
            BGE_free_nurbs_surf(target);
        }
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, SurfaceRefusalsNameTheirDirection)
{
    NURBS_SURF_s* s = make(surface_cases()[1]);
    report_capture reports;
    EXPECT_EQ(BSU_insert_knots(s, s, 2.5, 2, true, nullptr, 0), 1);
    EXPECT_EQ(BSU_insert_knots(s, s, 0.5, 3, false, nullptr, 0), 1);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].routine, "insert_u_knots");
    EXPECT_EQ(reports.all()[1].routine, "insert_v_knots");
    EXPECT_EQ(reports.all()[1].file, "BSU_INSERT_KNOTS");
    // This call follows the report checks, so whatever it reports does not affect the expected
    // count of two. The test asks for a nonzero status and leaves its exact value open.
    EXPECT_NE(BSU_insert_knots(s, s, 5.0, 1, true, nullptr, 0), 0) << "outside the u range";
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(KnotInsertion, SurfaceColumnsAtARangeEndNeedRoomOnlyForTheResult)
{
    // v cubic with simple knots 0 ... 7 (unclamped, valid range [3, 4]),
    // u linear: inserting a v range end keeps the column count, so a target
    // of exactly the source's size, the source itself included, holds it.
    const bge_test_knots u{{0, 1}, {2, 2}};
    const bge_test_knots v{{0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}};
    struct knot_insertion_end_case {
        const char* name;
        double t;
        int r;
    };
    const std::vector<knot_insertion_end_case> cases{{"start once", 3.0, 1}, {"start twice", 3.0, 2},
                                                     {"end twice", 4.0, 2}};
    for (const knot_insertion_end_case& c : cases) {
        for (bool in_place : {false, true}) {
            // The eight simple v knots give 8 - 4 = 4 columns. Inserting 3 twice adds two knots
            // and drops 0 and 1, so 4 columns remain. A method that first built the larger set of
            // columns in the target would overrun it.
            NURBS_SURF_s* source = bge_test_surf(1, 3, 3, false, u, v, bicubic_vertices(2, 4));
            // The run in place overwrites its source, so a second, untouched surface with the same
            // data serves for the comparison.
            NURBS_SURF_s* reference = bge_test_surf(1, 3, 3, false, u, v, bicubic_vertices(2, 4));
            // The 2 * 4 * 3 = 24 doubles and the 2 and 8 knots match the source exactly, with
            // nothing to spare.
            NURBS_SURF_s* target = in_place ? source : BGE_create_nurbs_surf(2 * 4 * 3, 2, 8);
            const std::string what = std::string(c.name) + (in_place ? " in place" : "");
            ASSERT_EQ(BSU_insert_knots(target, source, c.t, c.r, false, nullptr, 0), 0) << what;
            EXPECT_EQ(target->n_u_vertices, 2) << what;
            EXPECT_EQ(target->n_v_vertices, 4) << what;
            EXPECT_EQ(BGE_check_nurbs_surf(target), BGE_nurbs_ok) << what;
            expect_same_surface(reference, target, 0, 1, 3, 4, what);
            // In place the target is the source, so it must be freed once only, through the
            // target.
            if (!in_place) BGE_free_nurbs_surf(source);
            BGE_free_nurbs_surf(target);
            BGE_free_nurbs_surf(reference);
        }
    }
    EXPECT_EQ(live_blocks(), 0);
}
