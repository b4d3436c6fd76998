// Views: which view matrices are valid, the view records they give
// (parallel or perspective, eye, direction), image points and their
// overflow, the side of the line of sight, views moved into another frame
// and the item's view of a facet call with an instance transform.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/check/gch.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {

using namespace net_test;

// A null transform yields the identity view. The tests start from it and change single entries, so
// each case differs from a valid view in known places.
REN_view_matrix identity_view()
{
    REN_view_matrix m{};
    REN_view_parts(nullptr, &m);
    return m;
}

// q enters the divisor of the image, h3 = q.p + further[0]. With q = (0,0,-0.01) the point (1,2,3)
// has h3 = 1 - 0.03 = 0.97, and h3 reaches 0 at z = 100, which is the eye's height.
REN_view_matrix perspective_view(vector q)
{
    REN_view_matrix m = identity_view();
    m.perspective = q;
    return m;
}

void expect_near(vector a, vector b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The routine of the failure fn unwound with, "" when it ran through.
template <class Fn>
std::string unwound_from(Fn&& fn)
{
    // The text joins the error class and the routine, so a test can check both in one comparison.
    // Results of fn itself have to leave through its captures.
    return ERR_protect(
        [&] {
            fn();
            return std::string();
        },
        [](const ERR_record& r) { return "class " + std::to_string(r.error_class) + " " + r.routine; });
}

class Views : public FacetNet {};

TEST_F(Views, ValidMatricesAreOrthonormalWithPerspectiveAlongTheView)
{
    struct row {
        const char* name;
        REN_view_matrix matrix;
        bool valid;
    };
    REN_view_matrix mirror = identity_view();
    // The rows stay of unit length and at right angles; only the determinant, now -1, gives the
    // mirror away.
    mirror.rotation[2][2] = -1.0;
    REN_view_matrix stretched = identity_view();
    stretched.rotation[0][0] = 2.0;
    REN_view_matrix wrong_corner = identity_view();
    wrong_corner.further[0] = 2.0;
    REN_view_matrix turned = identity_view();  // a quarter turn about z
    // The determinant is 0 * 0 - (-1 * 1) = 1, so unlike the mirror this keeps its handedness and
    // is valid.
    turned.rotation[0][0] = 0.0;
    turned.rotation[0][1] = -1.0;
    turned.rotation[1][0] = 1.0;
    turned.rotation[1][1] = 0.0;
    const row rows[] = {
        {"the identity", identity_view(), true},
        {"a quarter turn", turned, true},
        {"perspective along the view", perspective_view({0, 0, -0.01}), true},
        {"a mirror", mirror, false},
        {"a row of length 2", stretched, false},
        {"perspective 1e-6 across the view", perspective_view({1e-6, 0, -0.01}), false},
        {"m33 that does not match", wrong_corner, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(REN_validate_view_matrix(r.matrix), r.valid) << r.name;
        // The depth must be back at 0 for refused matrices as well as for accepted ones.
        EXPECT_EQ(GCH_check_depth(), 0) << r.name << ": the check ran and ended";
    }
}

TEST_F(Views, RecordsOfParallelAndPerspectiveViews)
{
    REN_view_record view{};
    REN_view_of_matrix(identity_view(), &view);
    EXPECT_TRUE(view.parallel);
    EXPECT_EQ(view.direction, (vector{0, 0, -1}));
    // A parallel view has no real centre of projection, so its eye is placed 2 * 1000 back against
    // the direction and its distance is null.
    EXPECT_EQ(view.eye, (vector{0, 0, 2 * RES_size()}));
    EXPECT_DOUBLE_EQ(view.eye.z, 2000.0);
    EXPECT_EQ(view.distance, NULL_DOUBLE);
    EXPECT_EQ(view.up, (vector{0, 1, 0}));

    // The same record is filled again, so the null distance of the parallel view must be
    // overwritten, here by 1 / 0.01 = 100.
    REN_view_of_matrix(perspective_view({0, 0, -0.01}), &view);
    EXPECT_FALSE(view.parallel);
    expect_near(view.eye, {0, 0, 100}, 1e-9, "the centre of projection");
    EXPECT_DOUBLE_EQ(view.distance, 100.0);
    EXPECT_EQ(view.direction, (vector{0, 0, -1}));

    REN_view_matrix moved = identity_view();
    moved.translation = {1, 2, 3};
    REN_view_of_matrix(moved, &view);
    // With no rotation the origin is just the negated translation: (-1,-2,-3) + (1,2,3) = 0.
    EXPECT_EQ(view.origin, (vector{-1, -2, -3})) << "the point mapped to the image origin";
    EXPECT_EQ(REN_image_point(view.origin, moved), (vector{0, 0, 0}));
}

TEST_F(Views, ImagePointsDivideUntilTheQuotientWouldOverflow)
{
    REN_view_matrix halving = identity_view();
    halving.further[0] = 0.5;  // h3 = 0.5 for every point
    vector image{};
    // Dividing by 0.5 doubles the coordinates: 2e35 is still accepted, while 1e36 would become
    // 2e36 and is refused.
    EXPECT_EQ(unwound_from([&] { image = REN_image_point({1e35, -1e35, 0}, halving); }), "");
    EXPECT_EQ(image, (vector{2e35, -2e35, 0}));
    EXPECT_EQ(unwound_from([&] { REN_image_point({1e36, 0, 0}, halving); }), "class 1 REN_image_point");
    REN_view_matrix flat = identity_view();
    flat.further[0] = 0.0;
    // The numerators are 0 as well, so a test of their size alone would let this through to 0 / 0.
    EXPECT_EQ(unwound_from([&] { REN_image_point({0, 0, 0}, flat); }), "class 1 REN_image_point")
        << "h3 = 0 even at the origin";
    EXPECT_EQ(REN_image_point({1, 2, 3}, perspective_view({0, 0, -0.01})), (vector{1 / 0.97, 2 / 0.97, 3 / 0.97}));
}

TEST_F(Views, SideOfSight)
{
    REN_view_record view{};
    REN_view_of_matrix(identity_view(), &view);  // looking along -z
    // With c the product of sight and normal, the side is 2 for c positive, 0 for negative and 1
    // for edge-on. The tolerance is compared in squares: for (0,0,-0.5), c = 0.5 and 0.25 equals
    // 0.25, which counts as outside the tolerance, while c = 0.1 against 0.2 gives 0.01 < 0.04 and
    // is edge-on. At c = 0 the answer is 1 even with tolerance 0, so equality there must not pick
    // a side.
    struct row {
        const char* name;
        vector normal;
        double tolerance;
        int side;
    } rows[] = {
        {"edge-on with tolerance 0", {1, 0, 0}, 0.0, 1},
        {"along the sight, tolerance squared equal to c squared", {0, 0, -0.5}, 0.5, 2},
        {"against the sight, tolerance squared equal to c squared", {0, 0, 0.5}, 0.5, 0},
        {"within the tolerance", {0, 0.9, -0.1}, 0.2, 1},
        {"null tolerance, nearly edge-on", {1, 0, 1e-13}, NULL_DOUBLE, 1},
        {"null tolerance, along", {0, 0, -1}, NULL_DOUBLE, 2},
        {"null tolerance, against", {0, 0, 1}, NULL_DOUBLE, 0},
    };
    for (const row& r : rows) EXPECT_EQ(REN_side_of_sight({5, 5, 5}, r.normal, view, r.tolerance), r.side) << r.name;

    REN_view_of_matrix(perspective_view({0, 0, -0.01}), &view);  // eye at (0, 0, 100)
    // The sight is (100,0,0), along the normal. The view's direction (0,0,-1) would give c = 0 and
    // so 1, which tells the two apart.
    EXPECT_EQ(REN_side_of_sight({100, 0, 100}, {1, 0, 0}, view, NULL_DOUBLE), 2)
        << "a perspective sight runs from the eye to the point";
}

TEST_F(Views, MovedViewsKeepTheirImagesAndInvertBack)
{
    REN_view_matrix matrix = perspective_view({0, 0, -0.01});
    REN_view_record view{};
    REN_view_of_matrix(matrix, &view);
    TRANSFORM_s* shift = GTR_create_translation({0, 0, 5}, DS_temporary);
    // The last argument picks the way: false moves the view by the transform, true by its inverse,
    // as the round trip below shows.
    const REN_view_record moved = REN_transform_view(view, shift, false);
    expect_near(moved.eye, {0, 0, 105}, 1e-9, "eye");
    expect_near(moved.origin, {0, 0, 5}, 1e-12, "origin");
    expect_near(moved.direction, {0, 0, -1}, 1e-12, "direction");
    const vector p{1, 2, 3};
    // (1,2,8) is p moved by (0,0,5), so both images use the same divisor of 0.97.
    expect_near(REN_image_point({1, 2, 8}, moved.matrix), REN_image_point(p, matrix), 1e-12,
                "a point of the moved frame images as its original");
    const REN_view_record back = REN_transform_view(moved, shift, true);
    expect_near(back.eye, view.eye, 1e-9, "eye moved back");
    expect_near(REN_image_point(p, back.matrix), REN_image_point(p, matrix), 1e-12, "matrix moved back");

    // The inverse matrix takes image points of a parallel view back.
    REN_view_matrix parallel = identity_view();
    parallel.rotation[0][0] = 0.0;
    parallel.rotation[0][1] = -1.0;
    parallel.rotation[1][0] = 1.0;
    parallel.rotation[1][1] = 0.0;
    parallel.translation = {4, -2, 7};
    // Four rows of four. The last row is not needed below, because the divisor of a parallel view
    // is 1.
    double inverse[16];
    REN_invert_view_matrix(parallel, inverse);
    const vector image = REN_image_point(p, parallel);
    const vector model{inverse[0] * image.x + inverse[1] * image.y + inverse[2] * image.z + inverse[3],
                       inverse[4] * image.x + inverse[5] * image.y + inverse[6] * image.z + inverse[7],
                       inverse[8] * image.x + inverse[9] * image.y + inverse[10] * image.z + inverse[11]};
    expect_near(model, p, 1e-12, "inverse of a parallel view");
}

TEST_F(Views, AnItemWithATransformGetsTheCallsViewMovedByIt)
{
    BODY_s* body = body_with_shell();
    REN_view_record view{};
    REN_view_of_matrix(perspective_view({0, 0, -0.01}), &view);
    TRANSFORM_s* shift = GTR_create_translation({3, 0, 0}, DS_temporary);
    REN_item_list* items = nullptr;
    REN_add_facet_item(reinterpret_cast<node*>(body), reinterpret_cast<node*>(shift), 1, &view, &items);
    ASSERT_NE(items, nullptr);
    const REN_view_record* item_view = REN_item_view(items);
    ASSERT_NE(item_view, nullptr);
    const REN_view_record expected = REN_transform_view(view, shift, false);
    // The expected record comes from the same routine, so the literal origin (3,0,0) guards
    // against both being wrong together.
    EXPECT_EQ(item_view->eye, expected.eye);
    EXPECT_EQ(item_view->origin, (vector{3, 0, 0}));
    EXPECT_EQ(item_view->direction, expected.direction);

    REN_item_list* plain = nullptr;
    REN_add_facet_item(reinterpret_cast<node*>(body), nullptr, 1, &view, &plain);
    // The pointers are compared, not the contents: the item refers to the caller's record, which
    // must therefore outlive the list.
    EXPECT_EQ(REN_item_view(plain), &view) << "without a transform the call's record is passed on";
}

TEST_F(Views, CurvesSeenAsLinesAndApparentTangents)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    const cvec on_line{line, {2, 0, 0}, 2.0};
    const cvec on_circle{circle, {1, 0, 0}, 0.0};
    struct row {
        const char* name;
        cvec point;
        bool parallel;
        // For a parallel view this is the direction of sight, otherwise it is the position of the
        // eye. The same triple means different things in the two cases.
        vector sight;
        bool seen_as_line;
    } rows[] = {
        {"a line across the sight", on_line, true, {0, 0, -1}, true},
        {"a line along the sight", on_line, true, {1, 0, 0}, false},
        {"a line seen from an eye off it", on_line, false, {2, 0, 5}, true},
        {"a circle seen face on", on_circle, true, {0, 0, -1}, false},
        {"a circle seen edge on", on_circle, true, {0, 1, 0}, true},
    };
    for (const row& r : rows) {
        vector point{}, normal{};
        EXPECT_EQ(REN_line_in_view(r.point, r.parallel, r.sight, &point, &normal), r.seen_as_line) << r.name;
        if (r.seen_as_line && r.point.curve == line) {
            // The normal must be at right angles to the sight: the direction itself, or for the
            // eye at (2,0,5) the vector (2,0,0) - (2,0,5) = (0,0,-5).
            EXPECT_NEAR(dot(normal, r.parallel ? r.sight : r.point.pvec - r.sight), 0.0, 1e-12) << r.name;
            EXPECT_EQ(point, r.point.pvec) << r.name;
        } else {
            // Only a line gives the plane through it and the sight; a
            // planar curve seen edge-on leaves both outputs null.
            EXPECT_TRUE(vector_is_null(point)) << r.name;
            EXPECT_TRUE(vector_is_null(normal)) << r.name;
        }
    }
    // Set up after the table, so that just the report of the next call is counted.
    report_capture reports;
    vector point{}, normal{};
    // The eye is the very point on the line, so there is no sight to span a plane with; the call
    // answers false and reports it.
    EXPECT_FALSE(REN_line_in_view(on_line, false, {2, 0, 0}, &point, &normal));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Eye point on curve - return false");
    EXPECT_TRUE(vector_is_null(point));

    // The tangent of a line point seen along a sight partly along it.
    REN_view_record view{};
    REN_view_of_matrix(identity_view(), &view);
    // Only the direction is replaced; the record stays parallel.
    view.direction = MAT_normalise({1, 0, -1});
    cvec a{line, {0, 0, 0}, 0.0}, b{line, {4, 0, 0}, 4.0};
    ren_curve* c = REN_make_curve(a, b, nullptr, nullptr, 1e-3, nullptr, -1, nullptr);
    const ren_cvec p{c, false, {1, 0, 0}, 1.0};
    const vector apparent = REN_apparent_tangent(&p, view, true);
    // The part along the sight is taken off the unit tangent: (1,0,0) - 0.5 * (1,0,-1) =
    // (0.5,0,0.5). The result is not scaled back to unit length.
    EXPECT_NEAR(apparent.x, 0.5, 1e-12);
    EXPECT_NEAR(apparent.z, 0.5, 1e-12);

    // Image boxes hold the images of the corners, grown by `RES_linear`.
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    const box image = REN_image_box(unit, perspective_view({0, 0, -0.01}), nullptr);
    // The largest x comes from the corners with x = 1 nearest the eye, at z = 1, where the divisor
    // is 1 - 0.01 = 0.99. The lowest z stays 0 whatever the divisor, so only the growth remains.
    EXPECT_NEAR(image.x.high, 1 / 0.99 + RES_linear(), 1e-12);
    EXPECT_NEAR(image.z.low, -RES_linear(), 1e-15);
}

}  // namespace
