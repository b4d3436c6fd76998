// The blended-edge and silhouette makers of boundary data: the fake blend
// bound of a contact line, and the strips of a region on which silhouette
// points can lie.
#include "kernel/data/mod_services.h"
#include "kernel/intersect/iss_boundary.h"
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

class BoundaryMakers : public IntersectorFrame {
protected:
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    static node* silhouette_of(node* surface, bool from_infinity, vector eye)
    {
        return n(GDS_create_silh_surf(surface, GDS_view{from_infinity, eye}, '+', DS_temporary));
    }
};

// The contact line searched on a side of zero range offsets its
// supporting surface by nothing, which hands back the surface itself: the
// search must leave that surface alive.
TEST_F(BoundaryMakers, ContactLineSearchKeepsASupportOffsetByNothing)
{
    struct row {
        const char* name;
        double range_0;
        double range_1;
        int boundary;
    };
    // Boundary 0 of a blend on a spine of positive sense uses side 1,
    // boundary 2 side 0.
    const row rows[] = {
        {"side 1 of range 0, boundary 0", 0.5, 0.0, 0},
        {"side 0 of range 0, boundary 2", 0.0, 0.5, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* support_0 = plane({0, 0, 0}, z_dir);
        node* support_1 = plane({0, 0, 0}, y_dir);
        const GDS_blend_side a{support_0, r.range_0, NULL_DOUBLE, 'R'}, b{support_1, r.range_1, NULL_DOUBLE, 'R'};
        auto* blend = GDS_create_blended_edge(a, b, line({0, 0, 0}, {1, 0, 0}), '_', nullptr, nullptr, '+',
                                              DS_temporary);
        ASSERT_NE(blend, nullptr);
        node* other = plane({0.5, 0, 0}, x_dir);
        push(ISS__node(blend), other, ISS_caller_whole);
        ICS_results hits{};
        cvec start{}, end{};
        const std::string raised = raised_by([&] {
            ISS2_contact_line_hits(&hits, &start, &end, blend, other, r.boundary, 0, 1, null_box);
        });
        // The spine search may stop in the general method; the fake nodes
        // are cleared on the way out all the same, and the supports stay.
        EXPECT_TRUE(raised.empty() || raised == "ICS__general") << raised;
        EXPECT_TRUE(DS_validate(support_0, PLANE_nt));
        EXPECT_TRUE(DS_validate(support_1, PLANE_nt));
        EXPECT_TRUE(DS_validate(other, PLANE_nt));
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryMakers, SilhouettePointsOnlyWhereNormalsMeetTheViewPlane)
{
    struct row {
        const char* name;
        node* surface;
        interval u;
        interval v;
        bool possible;
    };
    node* s = sphere({0, 0, 0}, 1);
    const row rows[] = {
        {"plane facing the view", plane({0, 0, 0}, z_dir), {-1, 1}, {-1, 1}, false},
        {"plane edge-on to the view", plane({0, 0, 0}, x_dir), {-1, 1}, {-1, 1}, true},
        {"whole sphere", s, {0, 6.283185307179586}, {-1.5, 1.5}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* silh = silhouette_of(r.surface, true, z_dir);
        EXPECT_EQ(silh_possible_on_strip(silh, r.u.low, r.u.high, r.v.low, r.v.high, null_box), r.possible);
    }
}

TEST_F(BoundaryMakers, SilhouetteEdgesClearOfTheViewAreNotSearched)
{
    // A plane facing the view has no silhouette points: no boundary is
    // built, so the search is never asked.
    node* p = plane({0, 0, 0}, z_dir);
    node* silh = silhouette_of(p, true, z_dir);
    push(p, silh, ISS_caller_whole);
    ISS2_bdry_curve* curves = nullptr;
    ISS_svec_pair* points = nullptr;
    ISS_supp_data supp{nullptr, nullptr, p, silh};
    ISS2_bdry_pvec* made = nullptr;
    ASSERT_EQ(raised_by([&] {
                  made = ISS2_silh_bdry_data(&curves, &points, &supp, &stack, p, -1, 1, -1, 1, silh, null_box);
              }),
              "");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(curves, nullptr);
}

TEST_F(BoundaryMakers, SilhouetteCornerWithoutItsNormals)
{
    struct row {
        const char* name;
        vector at;
        int warnings;
    };
    // Without the silhouette's normal a corner warns and makes no point; at
    // a pole of the sphere it makes none without a word.
    const row rows[] = {
        {"silhouette normal missing", {1, 0, 0}, 1},
        {"at a pole", {0, 0, 1}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        report_capture reports;
        node* s = sphere({0, 0, 0}, 1);
        node* silh = silhouette_of(s, true, z_dir);
        push(s, silh, ISS_caller_whole);
        svec on_sphere = at(s, r.at);
        ASSERT_EQ(QSU_parameterise_svec(&on_sphere), 0);
        svec on_silh = at(silh, r.at);
        cvec c{nullptr, r.at, NULL_DOUBLE};
        ISS_silh_point a{&c, &on_sphere, r.at, null_vector, y_dir, nullptr};
        ISS_silh_point b = a;
        ISS2_corner_state corner{};
        ISS2_bdry_pvec* points = nullptr;
        ISS_svec_pair* pairs = nullptr;
        ISS_supp_data supp{nullptr, nullptr, s, silh};
        int code = -1;
        EXPECT_FALSE(ISS2_process_silh_corner(&code, &points, &pairs, &supp, &corner, &stack, s, silh, &a, nullptr,
                                              nullptr, &b, nullptr, nullptr, &on_silh));
        EXPECT_EQ(points, nullptr);
        EXPECT_EQ(pairs, nullptr);
        EXPECT_EQ(count_of(reports, "Failed to get silh surf normal"), r.warnings);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryMakers, SilhouetteBoundariesOfASphereRegion)
{
    node* s = sphere({0, 0, 0}, 1);
    node* silh = silhouette_of(s, true, z_dir);
    push(s, silh, ISS_caller_whole);
    ISS2_bdry_curve* curves = nullptr;
    ISS_svec_pair* points = nullptr;
    ISS_supp_data supp{nullptr, nullptr, s, silh};
    ISS2_bdry_pvec* made = nullptr;
    RUN_FAILING_ON_RAISE(
        [&] { made = ISS2_silh_bdry_data(&curves, &points, &supp, &stack, s, 0, 3.0, -0.5, 0.5, silh, null_box); },
        "ISS__view_tangency_points");
    // The equator crosses boundaries 1 and 3 of the region.
    int n = 0;
    for (ISS2_bdry_pvec* p = made; p != nullptr; p = p->next) ++n;
    EXPECT_EQ(n, 2);
}


// A contact line whose support offset cannot be made is not found from the
// spine: it falls back to its isoparameter curve, whose hit with the other
// surface still becomes a boundary point.
TEST_F(BoundaryMakers, ContactLineWithoutItsSupportOffsetFallsBackToTheIsoCurve)
{
    // Side 0 is the plane z = 0 under offset surfaces by nothing, nested
    // deeper than an offset may be folded: it has no offset, and the
    // contact line v = 1 on it cannot be searched from the spine.
    node* support_0 = plane({0, 0, 0}, z_dir);
    node* support_1 = plane({0, 1, 0}, {0, -1, 0});
    for (int k = 0; k <= CNS_offset_nesting_limit + 1; ++k)
        support_0 = n(GDS_create_offset_surf(support_0, 0.0, '+', DS_temporary));
    node* spine = line({0, 0.5, 0.5}, {1, 0, 0});
    const GDS_blend_side a{support_0, 0.5, 0.0, 'R'}, b{support_1, 0.5, 0.0, 'R'};
    auto* blend = GDS_create_blended_edge(a, b, spine, '_', nullptr, nullptr, '+', DS_temporary);
    ASSERT_NE(blend, nullptr);
    // The contact line v = 1 on side 0, kept as the intersection of the
    // blend's boundary there with that side, is its isoparameter curve.
    node* across = plane({0, 0.5, 0}, y_dir);
    blend->boundary[1] = across;
    std::vector<hvec> contact;
    for (double x : {-1.0, 2.0}) {
        svec p = at(across, {x, 0.5, 0}), q = at(support_0, {x, 0.5, 0});
        QSU_parameterise_svec(&p);
        QSU_parameterise_svec(&q);
        hvec h = GDS_bare_hvec({x, 0.5, 0});
        h.u[0] = p.u, h.v[0] = p.v, h.u[1] = q.u, h.v[1] = q.v;
        h.tangent = x_dir;
        contact.push_back(h);
    }
    const hvec contact_end[2] = {contact[1], contact[1]};
    INTERSECTION_s* contact_line =
        GDS_create_intersection(across, support_0, 'L', &contact[0], 'L', contact_end, DS_temporary);
    const double errors[2] = {0, 0};
    contact_line->chart = GDS_create_chart(2, 1e-6, 1e-3, errors, 0, 1, DS_temporary);
    for (int i = 0; i < 2; ++i) GDS_hvecs(contact_line->chart->hvec)[i] = contact[i];
    MOD_attach_geometric_owner(across, ISS__node(contact_line));
    node* other = plane({0.5, 0, 0}, x_dir);
    push(ISS__node(blend), other, ISS_caller_whole);
    cvec spine_start{spine, {0, 0.5, 0.5}, 0.0}, spine_end{spine, {1, 0.5, 0.5}, 1.0};
    const unsigned char flags[4] = {0, 0, 0, 0};
    ISS2_bdry_curve* curves = nullptr;
    ISS_svec_pair* points = nullptr;
    ISS_supp_data terminators{};
    ISS2_bdry_pvec* made = nullptr;
    const std::string raised = raised_by([&] {
        made = ISS2_blend_bdry_data(&curves, &points, &terminators, &stack, nullptr, ISS__node(blend), &spine_start,
                                    &spine_end, 0.0, 1.0, 0.0, 1.0, other, flags, null_box);
    });
    ASSERT_TRUE(raised.empty()) << raised;
    const vector expected{0.5, 0.5, 0.0};
    bool found = false;
    for (const ISS2_bdry_pvec* p = made; p != nullptr; p = p->next) {
        const vector d = p->svec_1->pvec - expected;
        if (dot(d, d) <= 1e-10) found = true;
    }
    EXPECT_TRUE(found) << "no boundary point where the contact line v = 1 crosses the other surface";
}

}  // namespace

