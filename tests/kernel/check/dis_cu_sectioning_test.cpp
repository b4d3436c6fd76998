// Curve sectioning: arcs cut at the multiples of sixty degrees, lines cut
// by a box, the general march over a B-curve (its sections contiguous and
// boxed, the boundary limit), the list's cursor rules, samples and bounds.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Checks that a curve piece is split into sections that meet end to end, each with a parameter
// range, end codes and a box. DIS__cu_sections_generate takes the piece and two optional inputs, a
// box and a point, passed as null doubles when absent. The list it returns is read by index or
// walked by a cursor, and is given back with DIS__free_section_list. Samples and distance bounds
// are worked out from a section afterwards, on request. The fixture keeps the curve data alive
// until the test ends, because sections refer to it.
constexpr double pi = std::numbers::pi;
// Six nulls serve for both optional arguments: the box, which takes six doubles as low and high
// for x, y and z in turn, and the point, which takes three.
const double null_doubles[6] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};

struct expected_section {
    double t_low;
    double t_high;
    int low_code;
    int high_code;
};

class Sectioning : public DerivedGeometry {
protected:
    struct piece {
        cvec start{}, end{};
        dis_curve_data data{};
    };
    // Each piece has its own allocation, so the data pointers given out by make, and the start and
    // end addresses used to set that data up, stay valid when the vector grows.
    std::vector<std::unique_ptr<piece>> pieces;

    void TearDown() override
    {
        // The limit lives outside the fixture, so a test that sets it would otherwise change those
        // run after it, even when it ends early on a failed assertion.
        DIS__set_section_boundary_limit(0);
        DerivedGeometry::TearDown();
    }

    dis_curve_data* make(node* curve, double t0, double t1, int mode = DIS_all_minima_mode)
    {
        pieces.push_back(std::make_unique<piece>());
        piece& p = *pieces.back();
        p.start = at(curve, t0);
        p.end = at(curve, t1);
        DIS_init_curve_data(&p.data, &p.start, &p.end, nullptr, false, mode, nullptr);
        return &p.data;
    }

    // A failed assertion here leaves only this helper, so callers still reach their own free call,
    // which accepts a null list. The count is compared first because it bounds the index into
    // expected.
    static void expect_sections(dis_section_list* list, const std::vector<expected_section>& expected)
    {
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, static_cast<int>(expected.size()));
        for (int i = 0; i < list->count; ++i) {
            SCOPED_TRACE(i);
            const dis_section* s = DIS__section_at(list, i);
            EXPECT_NEAR(s->t_low, expected[i].t_low, 1e-12);
            EXPECT_NEAR(s->t_high, expected[i].t_high, 1e-12);
            EXPECT_EQ(s->low_code, expected[i].low_code);
            EXPECT_EQ(s->high_code, expected[i].high_code);
            EXPECT_EQ(s->min_sq, NULL_DOUBLE);
            EXPECT_NE(s->box.x.low, NULL_DOUBLE);
        }
    }

    static bool box_holds(const box& b, vector p, double slack)
    {
        return p.x >= b.x.low - slack && p.x <= b.x.high + slack && p.y >= b.y.low - slack &&
               p.y <= b.y.high + slack && p.z >= b.z.low - slack && p.z <= b.z.high + slack;
    }
};

TEST_F(Sectioning, ArcsAndLinesCutAsExpected)
{
    const int e = DIS_distinct_ends, c = DIS_section_cut;
    node* arc = circle({0, 0, 0}, {0, 0, 1}, 2.0, {1, 0, 0});
    node* axis_line = line({0, 0, 0}, {1, 0, 0});
    // The box corners (2, 1, 1) and (3, 2, 2) have their feet on the x axis at 2 and 3, and both
    // become cuts. In the second box the low corner's foot is at -1, before the piece starts at 0,
    // so only 3 cuts it.
    const double box_inside[6] = {2, 3, 1, 2, 1, 2};
    const double box_half_out[6] = {-1, 3, 1, 2, 1, 2};
    struct table_case {
        const char* name;
        node* curve;
        double t0, t1;
        const double* box;
        std::vector<expected_section> expected;
    };
    // Cuts fall strictly inside the piece. From 0.1 to 6.0 the multiples of pi / 3 at 1.05, 2.09,
    // 3.14, 4.19 and 5.24 give five cuts and six sections, and 2 pi is past the end. From pi / 3
    // to 2 pi / 3 the multiples are the ends themselves, so the piece stays whole and keeps its
    // end codes.
    const table_case cases[] = {
        {"quarter circle", arc, 0, pi / 2, null_doubles, {{0, pi / 3, e, c}, {pi / 3, pi / 2, c, e}}},
        {"sixty degrees between cuts", arc, pi / 3, 2 * pi / 3, null_doubles, {{pi / 3, 2 * pi / 3, e, e}}},
        {"most of a turn", arc, 0.1, 6.0, null_doubles,
         {{0.1, pi / 3, e, c},
          {pi / 3, 2 * pi / 3, c, c},
          {2 * pi / 3, pi, c, c},
          {pi, 4 * pi / 3, c, c},
          {4 * pi / 3, 5 * pi / 3, c, c},
          {5 * pi / 3, 6.0, c, e}}},
        {"line, no box", axis_line, 0, 10, null_doubles, {{0, 10, e, e}}},
        {"line, both corner feet on the piece", axis_line, 0, 10, box_inside,
         {{0, 2, e, c}, {2, 3, c, c}, {3, 10, c, e}}},
        {"line, one foot off the piece", axis_line, 0, 10, box_half_out, {{0, 3, e, c}, {3, 10, c, e}}},
    };
    for (const table_case& t : cases) {
        SCOPED_TRACE(t.name);
        dis_section_list* list = DIS__cu_sections_generate(make(t.curve, t.t0, t.t1), t.box, null_doubles);
        expect_sections(list, t.expected);
        DIS__free_section_list(list);
    }
}

// Local mode never cuts.
TEST_F(Sectioning, LocalModeIsOneSection)
{
    node* arc = circle({0, 0, 0}, {0, 0, 1}, 2.0, {1, 0, 0});
    dis_section_list* list = DIS__cu_sections_generate(make(arc, 0, 6, DIS_local_mode), null_doubles, null_doubles);
    expect_sections(list, {{0, 6, DIS_distinct_ends, DIS_distinct_ends}});
    DIS__free_section_list(list);
}

// An arc's cheap box holds the arc; an ellipse section's tangent box too.
TEST_F(Sectioning, CheapBoxesHoldTheirArcs)
{
    // Both curves sit off the origin and the ellipse lies in a tilted plane, so a box that left
    // out the centre or took the plane as axis-aligned would fail.
    node* curves[2] = {circle({1, 2, 3}, {0, 0, 1}, 2.0, {1, 0, 0}),
                       ellipse({1, 2, 3}, {0, 1, 1}, 3.0, {1, 0, 0}, 1.0)};
    for (node* curve : curves) {
        dis_section_list* list = DIS__cu_sections_generate(make(curve, 0.2, 5.9), null_doubles, null_doubles);
        ASSERT_NE(list, nullptr);
        for (dis_section* s = DIS__next_section(list); s != nullptr; s = DIS__next_section(list)) {
            ASSERT_NE(s->box.x.low, NULL_DOUBLE);
            for (int k = 0; k <= 10; ++k)
                EXPECT_TRUE(box_holds(s->box, point_of(curve, s->t_low + k * (s->t_high - s->t_low) / 10), 1e-9));
        }
        DIS__free_section_list(list);
    }
}

class GeneralSectioning : public Sectioning {
protected:
    // A cubic B-curve over [0, 8] that doubles back on itself.
    static node* zigzag()
    {
        // Eleven vertices at degree 3 give 11 - 3 = 8 spans, hence [0, 8]. Between the end
        // vertices y alternates between 3 and -3, which makes the curve turn again and again.
        return b_curve(3, {0, 0, 0, 1, 3, 0, 2, -3, 0, 3, 3, 0, 4, -3, 1, 5, 3, 1, 6, -3, 0, 7, 3, 0, 8, -3, 0,
                           9, 3, 0, 10, 0, 0});
    }
};

TEST_F(GeneralSectioning, MarchedSectionsAreContiguousAndBoxed)
{
    node* curve = zigzag();
    const double P[3] = {5, 0, 10};
    dis_section_list* list = DIS__cu_sections_generate(make(curve, 0, 8), null_doubles, P);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count, 2);
    EXPECT_NEAR(DIS__section_at(list, 0)->t_low, 0.0, 1e-9);
    EXPECT_NEAR(DIS__section_at(list, list->count - 1)->t_high, 8.0, 1e-9);
    EXPECT_EQ(DIS__section_at(list, 0)->low_code, DIS_distinct_ends);
    EXPECT_EQ(DIS__section_at(list, list->count - 1)->high_code, DIS_distinct_ends);
    for (int i = 0; i < list->count; ++i) {
        SCOPED_TRACE(i);
        const dis_section* s = DIS__section_at(list, i);
        EXPECT_LT(s->t_low, s->t_high);
        if (i > 0) {
            // Neighbours have to share their boundary: a gap would leave part of the curve out of
            // a search over the sections.
            EXPECT_DOUBLE_EQ(s->t_low, DIS__section_at(list, i - 1)->t_high);
            EXPECT_EQ(s->low_code, DIS_section_cut);
        }
        ASSERT_NE(s->box.x.low, NULL_DOUBLE);
        for (int k = 0; k <= 20; ++k)
            EXPECT_TRUE(box_holds(s->box, point_of(curve, s->t_low + k * (s->t_high - s->t_low) / 20), 1e-6));
    }
    DIS__free_section_list(list);
}

TEST_F(GeneralSectioning, BoundaryLimitStopsTheMarch)
{
    node* curve = zigzag();
    const double P[3] = {5, 0, 10};
    DIS__set_section_boundary_limit(3);
    const report_capture capture;
    dis_section_list* list = DIS__cu_sections_generate(make(curve, 0, 8), null_doubles, P);
    ASSERT_NE(list, nullptr);
    // Three boundaries enclose two sections. The list is still returned although the march stopped
    // early, and the report is what tells a caller so.
    EXPECT_EQ(list->count, 2);
    bool seen = false;
    for (const captured_report& r : capture.all())
        seen = seen || r.format == "Run out of space for sections during march!";
    EXPECT_TRUE(seen);
    DIS__free_section_list(list);
}

TEST_F(Sectioning, CursorRules)
{
    node* curve = line({0, 0, 0}, {1, 0, 0});
    dis_curve_data* data = make(curve, 0, 10);
    dis_section_list* list = DIS__new_section_list(data, 3);
    dis_section s{};
    s.owner = data;
    for (int i = 0; i < 3; ++i) {
        s.t_low = i;
        s.t_high = i + 1;
        ASSERT_TRUE(DIS__append_section(list, &s));
    }
    EXPECT_FALSE(DIS__append_section(list, &s));  // full
    // Next at the last gives null and leaves the cursor there.
    for (int i = 0; i < 3; ++i) ASSERT_NE(DIS__next_section(list), nullptr);
    EXPECT_EQ(DIS__next_section(list), nullptr);
    EXPECT_EQ(list->cursor, 2);
    // Removing before the cursor moves it down; inserting at it moves it up.
    ASSERT_TRUE(DIS__remove_section(list, 0));
    // The cursor follows its section, not its number. The starts 0, 1, 2 become 1, 2 and the
    // cursor drops from 2 to 1, still on the section starting at 2. Inserting 9 at index 1 then
    // gives 1, 9, 2 and takes the cursor back to 2.
    EXPECT_EQ(list->cursor, 1);
    EXPECT_EQ(DIS__section_at(list, 0)->t_low, 1.0);
    s.t_low = 9;
    ASSERT_TRUE(DIS__insert_section(list, &s, 1));
    EXPECT_EQ(list->cursor, 2);
    EXPECT_EQ(DIS__section_at(list, 2)->t_low, 2.0);
    EXPECT_FALSE(DIS__remove_section(list, 3));
    // Takes out index 2, where the cursor stands, leaving the sections that start at 1 and 9.
    ASSERT_TRUE(DIS__remove_current_section(list));
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(DIS__section_at(list, 2), nullptr);
    EXPECT_FALSE(DIS__set_section_at(list, &s, 3));
    DIS__rewind_section_list(list);
    EXPECT_EQ(DIS__next_section(list), DIS__section_at(list, 0));
    EXPECT_EQ(DIS__next_section(nullptr), nullptr);
    dis_section_interval codes{};
    DIS__section_interval_codes(&codes, nullptr);
    EXPECT_EQ(codes.range.low, NULL_DOUBLE);
    EXPECT_EQ(codes.low_code, 1);
    EXPECT_EQ(codes.high_code, 1);
    DIS__free_section_list(list);
    DIS__free_section_list(nullptr);
}

TEST_F(Sectioning, SamplesAndBoundsFromAPoint)
{
    node* arc = circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0});
    dis_section_list* list = DIS__cu_sections_generate(make(arc, 0, pi / 2), null_doubles, null_doubles);
    ASSERT_NE(list, nullptr);
    dis_section* s = DIS__section_at(list, 0);
    // With false the call only looks for samples, and none exist yet; with true it makes them and
    // keeps them for later calls.
    EXPECT_EQ(DIS__section_samples(s, false), nullptr);
    int worst = -1;
    const cvec* samples = DIS__section_samples(s, true, &worst);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(s->n_samples, 4);
    EXPECT_LT(worst, 3);
    // The first section ends at pi / 3, so the last of its four samples has x = cos(pi / 3) = 0.5.
    EXPECT_NEAR(samples[3].pvec.x, 0.5, 1e-12);
    EXPECT_EQ(DIS__section_samples(s, true), samples);  // made once

    vector P{5, 0, 0};
    double bounds[2];
    DIS__section_bounds(bounds, s, &P, DIS_reference_point);
    ASSERT_NE(bounds[0], NULL_DOUBLE);
    // The arc from (1, 0, 0) to (0.5, 0.87, 0): least distance 4.
    EXPECT_LE(bounds[0], 16.0 + 1e-12);
    EXPECT_GT(bounds[0], 9.0);
    // Bounds are squared distances. The section's far end (0.5, 0.87, 0) is at 4.5 * 4.5 + 0.75 =
    // 21 from P, and the upper bound must not fall below that.
    EXPECT_GE(bounds[1], 4.5 * 4.5 + 0.75);
    EXPECT_TRUE(DIS__section_within_bound(s, &P, DIS_reference_point, 16.0));
    // The limit is squared as well: 4.0 stands for a distance of 2, less than the lower bound
    // allows, so the section is ruled out.
    EXPECT_FALSE(DIS__section_within_bound(s, &P, DIS_reference_point, 4.0));

    // A curve reference raises the lower bound with the box-to-line bound:
    // the boxes of the section and of this piece of the line x - y = 20
    // overlap, but the line passes some 14 away.
    dis_section* second = DIS__section_at(list, 1);
    dis_curve_data* far_line = make(line({10, -10, 0}, {1, 1, 0}), -20, 20);
    DIS__section_bounds(bounds, second, far_line, DIS_reference_curve);
    // The section's end nearest the line, (0.5, 0.87, 0), is 20.37 / sqrt(2) = 14.4 away, so the
    // squares of 13 and 15 bracket the bound.
    EXPECT_GT(bounds[0], 13.0 * 13.0);
    EXPECT_LT(bounds[0], 15.0 * 15.0);
    DIS__free_section_list(list);
}

}  // namespace

namespace {

// A surface reference: the box-to-box bound of the section against the
// sphere's box is 0 (the section lies inside it), the sphere's own bound
// from inside raises it.
TEST_F(Sectioning, SurfaceReferenceRaisesTheLowerBound)
{
    node* arc = circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0});
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 10.0, '+', DS_temporary, null_vector, null_vector));
    dis_section_list* list = DIS__cu_sections_generate(make(arc, 0, pi / 2), null_doubles, null_doubles);
    ASSERT_NE(list, nullptr);
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere, nullptr, false, DIS_nearest_mode, nullptr);
    double bounds[2];
    DIS__section_bounds(bounds, DIS__section_at(list, 0), &data, DIS_reference_surface);
    // The unit arc is 9 away from the sphere of radius 10 all along, so a valid lower bound cannot
    // pass 81. A value above 64 shows that the box-to-box bound of 0 did not stand.
    EXPECT_GT(bounds[0], 8.0 * 8.0);
    EXPECT_LT(bounds[0], 9.0 * 9.0);
    EXPECT_NE(bounds[1], NULL_DOUBLE);
    DIS_reset_surface_data(&data);
    DIS__free_section_list(list);
}

}  // namespace
