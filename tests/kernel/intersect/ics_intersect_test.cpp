// The curve/surface intersector's entry: its argument checks, the roads it
// chooses (clash, coincidence, closed form, the general method), the
// pruning of closed-form hits to the piece and the box, the ordering of a
// list along the curve, and what a failure beneath it answers.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/base/utl.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Runs the curve/surface entry on small scenes of planes, spheres, lines and curves, and checks
// the returned code together with the result list. A piece is built by evaluating a curve at two
// parameters, handed to the entry by a shared wrapper, and the list it fills is copied out for
// counting and comparison. The first item of a list is the caller's own storage and later ones
// hang from its next pointer, so a miss shows as a first item whose cvec is null. The ordering and
// merging tests skip the entry and build such lists by hand.
class CurveSurfaceEntry : public DerivedGeometry {
protected:
    // The normal is brought to unit length here, so tests may pass one of any nonzero length. The
    // sense is written into the node afterwards, because the creating call is given none.
    static node* plane(vector p, vector n, char sense = '+')
    {
        PLANE_s* s = GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector);
        s->sense = sense;
        return as_node(s);
    }
    // The cast holds only because line() makes a LINE node; a node of another kind must not be
    // passed through it.
    static node* line_with_sense(vector p, vector d, char sense)
    {
        node* l = line(p, d);
        reinterpret_cast<LINE_s*>(l)->sense = sense;
        return l;
    }
    // The piece of the curve from parameter a to b, in the curve's sense.
    struct piece {
        cvec start, end;
    };
    // The two parameters are not sorted. For a '-' curve the caller must give the higher one
    // first.
    static piece piece_of(node* curve, double a, double b) { return {at(curve, a), at(curve, b)}; }

    // Fixes the arguments these tests do not vary. The piece is taken by non-const reference
    // because the entry receives pointers to both its ends.
    static int intersect(ICS_results* results, piece& p, node* surface, box region = null_box,
                         int partial_check = 0)
    {
        return ICS_intersect(results, &p.start, &p.end, surface, region, partial_check, 2, nullptr, nullptr, 1,
                             nullptr);
    }

    // The walk stops at a null item or at one without a cvec, so an untouched first item gives an
    // empty vector rather than one blank hit. The copies are shallow: their cvec pointers still
    // lead to the points of the list itself.
    static std::vector<ICS_results> items(const ICS_results& first)
    {
        std::vector<ICS_results> all;
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) all.push_back(*r);
        return all;
    }

    // Makes an item to be linked behind a first item, with its point evaluated on the curve at t
    // so that position and parameter agree. It has no surface point.
    static ICS_results* extra_item(node* curve, double t, int kind)
    {
        auto* r = static_cast<ICS_results*>(DS_alloc(static_cast<int>(sizeof(ICS_results)), 2, nullptr));
        ICS__set_result(r, QCU_new_cvec(curve, point_of(curve, t), t), nullptr, kind, 0);
        return r;
    }
};

TEST_F(CurveSurfaceEntry, ArgumentsThatCannotBeIntersected)
{
    node* l = line(origin, Z);
    piece p = piece_of(l, -1, 1);
    {
        SCOPED_TRACE("a null surface fails and leaves the first item as it was");
        // Only the address of this cvec matters. With the odd kind 7 and flags 3 it shows up a
        // write to any of the three fields.
        cvec sentinel{};
        ICS_results first{&sentinel, nullptr, 7, 3, nullptr, nullptr};
        EXPECT_EQ(intersect(&first, p, nullptr), ICS_failure);
        EXPECT_EQ(first.cvec, &sentinel);
        EXPECT_EQ(first.kind, 7);
        EXPECT_EQ(first.flags, 3);
    }
    {
        SCOPED_TRACE("a null curve unwinds to the caller's handler");
        ICS_results first{};
        // Unlike the null surface, which comes back as a code, the null start is raised through
        // the entry; the text compared holds the class of the raise and the routine's name.
        EXPECT_EQ(raised_by([&] {
                      ICS_intersect(&first, nullptr, &p.end, plane(origin, Z), null_box, 0, 2, nullptr, nullptr, 1,
                                    nullptr);
                  }),
                  "class 8 ICS_intersect");
    }
}

TEST_F(CurveSurfaceEntry, LineThroughPlaneTakesItsKindFromTheSenses)
{
    struct crossing_case {
        const char* name;
        char line_sense;
        char plane_sense;
        int kind;
    };
    // The kind follows the direction of travel against the plane's sensed normal. In the second
    // case the piece runs from z = 1 down to z = -1, so it starts on the front side. In the third
    // the '-' plane faces down, so the start at z = -1 is in front.
    const crossing_case cases[] = {
        {"same senses, along the normal: back to front", '+', '+', ICS_back_to_front},
        {"line '-' against the normal of a '+' plane: front to back", '-', '+', ICS_front_to_back},
        {"line '+' along the normal of a '-' plane: front to back", '+', '-', ICS_front_to_back},
    };
    for (const crossing_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* l = line_with_sense({0, 0, -1}, Z, c.line_sense);
        // A piece of a '-' curve starts at its higher parameter.
        piece p = c.line_sense == '+' ? piece_of(l, 0, 2) : piece_of(l, 2, 0);
        ICS_results first{};
        ASSERT_EQ(intersect(&first, p, plane(origin, Z, c.plane_sense)), ICS_intersections);
        const auto hits = items(first);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, c.kind);
        EXPECT_LT(gap(hits[0].cvec->pvec, origin), 1e-12);
        EXPECT_EQ(hits[0].flags, 0);
    }
}

TEST_F(CurveSurfaceEntry, HitBeyondThePieceIsKeptOnlyWhereTheCurveStaysInTheSurface)
{
    const double a = 0.01;
    node* shallow = line(origin, {std::cos(a), 0, -std::sin(a)});
    {
        SCOPED_TRACE("0.01 rad to the plane, ending 5e-9 above it: the hit moves to the end, kind 11");
        // Turns a height above the plane into a length along the line: 5e-9 / sin(0.01) is about
        // 5e-7. The true hit at t = 0 thus lies about 5e-7 past the end, while the end itself is
        // only 5e-9 from the plane.
        const double beyond = 5e-9 / std::sin(a);
        piece p = piece_of(shallow, -1, -beyond);
        ICS_results first{};
        ASSERT_EQ(intersect(&first, p, plane(origin, Z)), ICS_intersections);
        const auto hits = items(first);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, ICS_end_from_front);
        EXPECT_EQ(hits[0].cvec->pvec, p.end.pvec);
        // A hit moved to the end carries the end's exact position but a null parameter, so a
        // reader of the list cannot count on t being set.
        EXPECT_EQ(hits[0].cvec->t, NULL_DOUBLE);
    }
    {
        SCOPED_TRACE("a steep line leaving the plane: the only hit is dropped");
        node* steep = line(origin, {1, 0, -1});
        piece p = piece_of(steep, -1, -1e-3);
        ICS_results first{};
        EXPECT_EQ(intersect(&first, p, plane(origin, Z)), ICS_nointersection);
        EXPECT_EQ(first.cvec, nullptr);
        EXPECT_EQ(first.next, nullptr);
    }
}

TEST_F(CurveSurfaceEntry, BoxKeepsHitsWithinItsAllowance)
{
    struct box_case {
        const char* name;
        double outside;
        int code;
    };
    // The line meets the plane at x = 0 and the box begins at x = c.outside, so that value is
    // exactly how far the hit lies outside. The two cases bracket the allowance between 1e-7 and
    // 2e-7.
    const box_case cases[] = {
        {"1e-7 outside the box is kept", 1e-7, ICS_intersections},
        {"2e-7 outside the box is dropped", 2e-7, ICS_nointersection},
    };
    node* l = line({0, 0, -1}, Z);
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        piece p = piece_of(l, 0, 2);
        const box region{{c.outside, 1}, {-1, 1}, {-1, 1}};
        ICS_results first{};
        EXPECT_EQ(intersect(&first, p, plane(origin, Z), region), c.code);
    }
}

TEST_F(CurveSurfaceEntry, CurveWhoseBoxMissesTheSurfaceNeedsNoGeneralMethod)
{
    // The control points have x from 5 to 8 while the sphere ends at x = 1, so boxes around the
    // two are 4 apart.
    node* curve = b_curve(3, {5, 0, 0, 6, 1, 0, 7, -1, 0, 8, 0, 0});
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    piece p = piece_of(curve, 0, 1);
    ICS_results first{};
    // Starts at a value that is none of the expected codes, so a call that raised before assigning
    // cannot pass for an answer.
    int code = -1;
    EXPECT_EQ(raised_by([&] { code = intersect(&first, p, sphere); }), "");
    EXPECT_EQ(code, ICS_nointersection);
}

TEST_F(CurveSurfaceEntry, PairsWithoutAClosedFormReachTheGeneralMethod)
{
    // Both end points lie at distance sqrt(2) from the centre, outside the unit sphere, so the
    // crossings must come in a pair.
    node* curve = b_curve(3, {-1, 0, -1, 0, 1, 0, 0.5, -1, 0.5, 1, 0, 1});
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    piece p = piece_of(curve, 0, 1);
    ICS_results first{};
    int code = -1;
    EXPECT_EQ(raised_by([&] { code = intersect(&first, p, sphere); }), "");
    // The curve runs from outside the sphere through it and out again.
    EXPECT_EQ(code, ICS_intersections);
    int n = 0;
    for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next, ++n)
        EXPECT_NEAR(std::sqrt(dot(r->cvec->pvec, r->cvec->pvec)), 1.0, RES_linear());
    EXPECT_EQ(n, 2);
}

TEST_F(CurveSurfaceEntry, FailureOfTheModuleBeneathIsAFailureNotAMiss)
{
    // A curve kind the box cannot be made for: the general road's boxing
    // fails with a severe report of this module, which the entry catches.
    node* basis = line(origin, Z);
    node* trimmed = as_node(GDS_create_trimmed_curve(basis, {0, 0, -1}, {0, 0, 1}, -1, 1, DS_temporary));
    // The ends are written out by hand; their points and parameters must agree with the basis
    // line, where t is the height z.
    cvec s{trimmed, {0, 0, -1}, -1}, e{trimmed, {0, 0, 1}, 1};
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    // Must exist before the call, so that the report made during it is collected.
    report_capture capture;
    ICS_results first{};
    int code = -1;
    EXPECT_EQ(raised_by([&] {
                  code = ICS_intersect(&first, &s, &e, sphere, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
              }),
              "");
    EXPECT_TRUE(reported(capture, " Boxing was unsuccessful. "));
    // The list is as empty as after a miss, so only the code tells the two apart.
    EXPECT_EQ(code, ICS_failure);
    EXPECT_EQ(first.cvec, nullptr);
    EXPECT_EQ(first.next, nullptr);
}

TEST_F(CurveSurfaceEntry, LinesInASweptSurface)
{
    // The section line y = 0 swept along z: the plane y = 0.
    node* swept = as_node(GDS_create_swept_surf(line(origin, X), {0, 0, 2}, '+', DS_temporary));
    struct swept_case {
        const char* name;
        vector root, direction;
        int code;
    };
    // The surface is the plane y = 0, so the root's y decides: 0 with a direction free of y stays
    // in it, and 1 runs parallel to it at distance 1.
    const swept_case cases[] = {
        {"along the sweep, in the surface: coincidence", {1, 0, 0}, Z, ICS_coincidence},
        {"across the sweep, in the surface: coincidence, confirmed on the piece", {0, 0, 1}, {1, 0, 1},
         ICS_coincidence},
        {"along the sweep beside the surface: no meeting", {1, 1, 0}, Z, ICS_nointersection},
    };
    for (const swept_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* l = line(c.root, c.direction);
        piece p = piece_of(l, 0, 1);
        ICS_results first{};
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = intersect(&first, p, swept); }, "ICS__general");
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(CurveSurfaceEntry, OrderingAlongTheCurve)
{
    node* l = line(origin, X);
    piece p = piece_of(l, 0, 10);
    {
        SCOPED_TRACE("two hits in reverse order are swapped in place");
        ICS_results first{};
        ICS__set_result(&first, QCU_new_cvec(l, point_of(l, 2), 2), nullptr, ICS_back_to_front, 0);
        ICS_results* second = extra_item(l, 1, ICS_front_to_back);
        first.next = second;
        EXPECT_TRUE(ICS_order_results_on_bcurve(&first, ICS_intersections, &p.start, &p.end, false));
        // The items keep their places and links while their contents change over. The first is the
        // caller's storage and cannot be moved down the list.
        EXPECT_EQ(first.next, second);
        EXPECT_DOUBLE_EQ(first.cvec->t, 1);
        EXPECT_EQ(first.kind, ICS_front_to_back);
        EXPECT_DOUBLE_EQ(second->cvec->t, 2);
        EXPECT_EQ(second->kind, ICS_back_to_front);
        EXPECT_EQ(second->next, nullptr);
    }
    {
        SCOPED_TRACE("three hits are rebuilt in order, the first in the caller's storage");
        ICS_results first{};
        // The list starts as t = 3, 1, 2 with kinds 4, 1, 0. Sorted it reads 1, 2, 3, and kind 1
        // must travel with t = 1 into the first item.
        ICS__set_result(&first, QCU_new_cvec(l, point_of(l, 3), 3), nullptr, 4, 0);
        first.next = extra_item(l, 1, 1);
        first.next->next = extra_item(l, 2, 0);
        EXPECT_TRUE(ICS_order_results_on_bcurve(&first, ICS_intersections, &p.start, &p.end, true));
        std::vector<double> ts;
        for (const ICS_results& r : items(first)) ts.push_back(r.cvec->t);
        EXPECT_EQ(ts, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(first.kind, 1);
    }
    {
        SCOPED_TRACE("a list of another code is not read");
        ICS_results first{};
        // An address that cannot be read, so following the link would most likely crash the test.
        first.next = reinterpret_cast<ICS_results*>(0x10);
        EXPECT_TRUE(ICS_order_results_on_bcurve(&first, ICS_coincidence, &p.start, &p.end, false));
    }
}

TEST_F(CurveSurfaceEntry, DuplicateHitsMergeKeepingTheEndKind)
{
    node* l = line(origin, X);
    node* surface = plane(origin, X);
    piece p = piece_of(l, 0, 10);
    struct merge_case {
        const char* name;
        int first_kind, second_kind, kept;
    };
    // The end kinds win whichever comes first in the list, so the survivor is chosen by kind and
    // not by order of arrival.
    const merge_case cases[] = {
        {"kinds 9 then 1 keep 9", ICS_start_to_back, ICS_front_to_back, ICS_start_to_back},
        {"kinds 1 then 9 keep 9", ICS_front_to_back, ICS_start_to_back, ICS_start_to_back},
        {"kinds 1 then 11 keep 11", ICS_front_to_back, ICS_end_from_front, ICS_end_from_front},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        ICS_results first{};
        // The writer is bound to the first item before any point is appended, and processing comes
        // last, once both points are in the list.
        ICS_result_writer writer = ICS__writer(&first);
        ICS__append_point(&writer, l, surface, origin, 0, c.first_kind, 0);
        // The second point is 1e-9 from the first in both position and parameter, close enough to
        // count as the same hit.
        ICS__append_point(&writer, l, surface, {1e-9, 0, 0}, 1e-9, c.second_kind, 0);
        ICS__process_results(&writer, &p.start, &p.end, surface);
        const auto hits = items(first);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, c.kept);
    }
}

TEST_F(CurveSurfaceEntry, PrintNameOfTheCode)
{
    EXPECT_STREQ(ICS_intersect_name(ICS_coincidence), "ICS_coincidence");
    EXPECT_STREQ(ICS_intersect_name(ICS_failure), "ICS_failure");
    // 3 is no code of the enum; such a value gives a fixed text instead of a null pointer.
    EXPECT_STREQ(ICS_intersect_name(3), "Bad ICS_intersect_t enum");
    // Has to come before the print below, which relies on the $ICS_intersect escape being known.
    ICS_register_print_escapes();
    char printed[128] = {};
    UTL_sprintf(printed, "code $ICS_intersect", ICS_intersections);
    EXPECT_STREQ(printed, "code ICS_intersections");
}

}  // namespace
