// The view property of faces: no surface, normal bounds of parametric
// faces, the surface-kind test, and the sampling across cylinder and cone
// faces, with the face's sense deciding which side is its outside.
#include "kernel/facet/qtp.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

constexpr vector origin{0, 0, 0}, X{1, 0, 0}, Z{0, 0, 1};

// A face alone (no shell) on the surface, with its parameter rectangle and
// model box known.
node* face_on(node* surface, interval u, interval v, box b, char sense = '+')
{
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    face->surface = surface;
    face->sense = sense;
    face->type = 'R';
    face->u_int = u;
    face->v_int = v;
    face->face_box = b;
    face->face_box_tightness = 'T';
    return as_node(face);
}

QSU_view_t along(vector d) { return {1, d}; }
QSU_view_t eye_at(vector e) { return {0, e}; }

bool reported(const report_capture& capture, const std::string& format)
{
    for (const captured_report& r : capture.all())
        if (r.format == format) return true;
    return false;
}

}  // namespace

TEST_F(Evaluation, FaceViewProperty)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    const box half_cylinder_box{{-1, 1}, {0, 1}, {0, 1}};
    const double h = std::sqrt(0.5);
    // Apex at the origin, opening up z; v runs along the axis from z = 1.
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, h, h, '+', DS_temporary, X));
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // A flat bilinear B-surface on z = 0 whose normal is +z.
    const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    node* sheet = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false,
                                                       false, false, false, false, 3, '+', DS_temporary));
    const box unit_box{{0, 1}, {0, 1}, {0, 0}};
    struct face_case {
        const char* name;
        node* face;
        QSU_view_t view;
        int code;
    };
    const face_case cases[] = {
        {"a face without a surface", face_on(nullptr, null_interval, null_interval, null_box), along(Z),
         QTP_view_no_surface},
        {"half cylinder facing away from the eye, sense +",
         face_on(cylinder, {0, pi}, {0, 1}, half_cylinder_box), eye_at({0, -10, 0}), QTP_view_back},
        {"half cylinder facing away from the eye, sense -",
         face_on(cylinder, {0, pi}, {0, 1}, half_cylinder_box, '-'), eye_at({0, -10, 0}), QTP_view_front},
        {"plane face seen along a direction in its plane", face_on(plane, {0, 1}, {0, 1}, unit_box), along(X),
         QTP_view_edge_on},
        {"plane face seen from above", face_on(plane, {0, 1}, {0, 1}, unit_box), along({0, 0, -1}), QTP_view_front},
        {"flat B-surface: its normal bound is edge-on", face_on(sheet, {0, 1}, {0, 1}, unit_box), along(X),
         QTP_view_edge_on},
        {"flat B-surface seen from below", face_on(sheet, {0, 1}, {0, 1}, unit_box), along(Z), QTP_view_back},
        {"cone face from its apex: sampled at its v high end",
         face_on(cone, {0, pi / 2}, {-1, 0}, {{0, 1}, {0, 1}, {0, 1}}), along(MAT_normalise({-1, -1, 0})),
         QTP_view_front},
    };
    for (const face_case& c : cases) EXPECT_EQ(QTP_view_property(c.face, &c.view), c.code) << c.name;
}

// A general body faces its outside from the region of a face's front shell:
// with that region the body's first (its exterior), a face of sense '+'
// keeps its surface's answer and one of sense '-' has front and back
// exchanged; with the front in another region it is the other way about.
TEST_F(Evaluation, FaceViewPropertyOfAGeneralBodyFollowsTheFrontShell)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    const box half_cylinder_box{{-1, 1}, {0, 1}, {0, 1}};
    auto* body = reinterpret_cast<BODY_s*>(DS_alloc_node(BODY_nt, 0, DS_temporary, nullptr));
    body->body_type = 6;
    auto* exterior = reinterpret_cast<REGION_s*>(DS_alloc_node(REGION_nt, 0, DS_temporary, nullptr));
    auto* interior = reinterpret_cast<REGION_s*>(DS_alloc_node(REGION_nt, 0, DS_temporary, nullptr));
    body->region = exterior;
    exterior->next = interior;
    exterior->body = interior->body = body;
    auto* outer = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    auto* inner = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_temporary, nullptr));
    outer->region = exterior;
    inner->region = interior;
    exterior->shell = outer;
    interior->shell = inner;
    struct side_case {
        char sense;
        bool front_outside;  // the front shell lies in the first region
        int code;
    };
    // The half cylinder faces away from the eye on its surface's side.
    const side_case cases[] = {
        {'+', true, QTP_view_back},
        {'-', true, QTP_view_front},
        {'+', false, QTP_view_front},
        {'-', false, QTP_view_back},
    };
    const QSU_view_t view = eye_at({0, -10, 0});
    for (const side_case& c : cases) {
        auto* face = reinterpret_cast<FACE_s*>(face_on(cylinder, {0, pi}, {0, 1}, half_cylinder_box, c.sense));
        face->shell = c.front_outside ? inner : outer;
        face->front_shell = c.front_outside ? outer : inner;
        EXPECT_EQ(QTP_view_property(as_node(face), &view), c.code)
            << "sense " << c.sense << (c.front_outside ? ", front outside" : ", front inside");
    }
}

TEST_F(Evaluation, FaceViewPropertyUndecidedWhereASampleFails)
{
    // A cone face whose v box lies wholly beyond the apex: no point there.
    const double h = std::sqrt(0.5);
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, h, h, '+', DS_temporary, X));
    node* face = face_on(cone, {0, pi / 2}, {-5, -3}, {{-4, 0}, {-4, 0}, {-4, -2}});
    const QSU_view_t view = along(MAT_normalise({-1, -1, 0}));
    report_capture capture;
    EXPECT_EQ(QTP_view_property(face, &view), QTP_view_mixed);
    EXPECT_TRUE(reported(capture, "QSU_svec_at_parms went wrong"));
}

// The normal bound of a parametric face is taken over the face's parameter
// box, which the enquiry leaves cached on the face for the stages after it.
TEST_F(Evaluation, FaceViewPropertyLeavesTheFacesParameterBoxCached)
{
    const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    node* sheet = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false,
                                                       false, false, false, false, 3, '+', DS_temporary));
    auto* face = reinterpret_cast<FACE_s*>(face_on(sheet, null_interval, null_interval, {{0, 1}, {0, 1}, {0, 0}}));
    face->type = '?';
    interval u{}, v{};
    ASSERT_EQ(QTP_parameter_box(&u, &v, as_node(face), 0, nullptr), 1) << "the face has a parameter box to cache";
    ASSERT_EQ(face->type, '?');
    const QSU_view_t view = along(Z);
    EXPECT_EQ(QTP_view_property(as_node(face), &view), QTP_view_back);
    EXPECT_NE(face->type, '?');
    EXPECT_EQ(face->u_int.low, u.low);
    EXPECT_EQ(face->v_int.high, v.high);
}
