// Phase-2 boundary data of a parameter region: hits of the region's
// boundaries with the other surface as typed boundary points, corners met
// from two boundaries, and boundaries lying in the other surface as
// boundary pieces cut where the surfaces turn tangent.
#include "kernel/intersect/iss_boundary.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

class BoundaryData : public IntersectorFrame {
protected:
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // The unit cylinder about +z, x axis +x.
    static node* unit_cylinder() { return n(GDS_create_cylinder({0, 0, 0}, z_dir, 1, '+', DS_temporary, x_dir)); }

    // z = x y over [-1, 1]^2 as a bilinear B-surface: it contains both
    // axes and touches z = 0 at the origin only.
    static node* saddle()
    {
        const double vertices[] = {-1, -1, 1, -1, 1, -1, 1, -1, -1, 1, 1, 1};
        const double k[] = {-1, 1};
        const int m[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, k, k, m, m, false, false, false, false,
                                              false, 3, '+', DS_temporary));
    }

    // Pushes a frame for the two surfaces with the region of `region_surface`.
    void push_region(node* s1, node* s2, node* region_surface, uvbox region, bool clean = true)
    {
        push(s1, s2, ISS_caller_whole);
        if (region_surface == s1)
            stack.top->ranges_1 = region;
        else
            stack.top->ranges_2 = region;
        stack.top->clean_flag = clean ? 1 : 0;
        supp = ISS_supp_data{nullptr, nullptr, s1, s2};
    }

    struct found_point {
        vector p;
        int type;
    };
    static std::vector<found_point> points_of(const ISS2_bdry_pvec* list)
    {
        std::vector<found_point> out;
        for (; list != nullptr; list = list->next) out.push_back({list->svec_1->pvec, list->type});
        return out;
    }
    static int count(const ISS2_bdry_curve* list)
    {
        int k = 0;
        for (; list != nullptr; list = list->next) ++k;
        return k;
    }
    static bool near(vector a, vector b) { return ISS__points_coincide(a, b, 1e-7); }

    ISS2_bdry_pvec* parm_data(node* surface, uvbox region, node* other)
    {
        return ISS2_parm_bdry_data(&curves, &pairs, &supp, &stack, surface, region.u.low, region.u.high,
                                   region.v.low, region.v.high, other, nullptr, nullptr, null_box);
    }

    ISS2_bdry_curve* curves = nullptr;
    ISS_svec_pair* pairs = nullptr;
    ISS_supp_data supp{};
};

TEST_F(BoundaryData, HalfCylinderAgainstAPlaneEntersAndLeaves)
{
    const uvbox region{{0, pi}, {-1, 1}};
    struct row {
        const char* name;
        bool cylinder_first;
        int type_at_minus_x;
        int type_at_plus_x;
    };
    for (const row r : {row{"cylinder first", true, ISS2_bdry_entry, ISS2_bdry_exit},
                        row{"plane first", false, ISS2_bdry_exit, ISS2_bdry_entry}}) {
        SCOPED_TRACE(r.name);
        node* c = unit_cylinder();
        node* p = plane({0, 0, 0}, z_dir);
        push_region(r.cylinder_first ? c : p, r.cylinder_first ? p : c, c, region);
        const std::vector<found_point> got = points_of(parm_data(c, region, p));
        ASSERT_EQ(got.size(), 2u);
        for (const found_point& f : got) {
            if (near(f.p, {-1, 0, 0})) {
                EXPECT_EQ(f.type, r.type_at_minus_x);
            } else if (near(f.p, {1, 0, 0})) {
                EXPECT_EQ(f.type, r.type_at_plus_x);
            } else {
                ADD_FAILURE() << "unexpected point " << f.p.x << " " << f.p.y << " " << f.p.z;
            }
        }
        EXPECT_EQ(count(curves), 0);
        ISS_clear_stack(&stack);
        curves = nullptr;
    }
}

TEST_F(BoundaryData, SeamHitOfAWholeCylinderDependsOnTheCleanFlag)
{
    const uvbox region{{0, 2 * pi}, {-1, 1}};
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean" : "not clean");
        node* c = unit_cylinder();
        node* p = plane({0, 0, 0}, z_dir);
        push_region(c, p, c, region, clean);
        const std::vector<found_point> got = points_of(parm_data(c, region, p));
        // Boundary 3 (u = 0) is not made: the seam is met once.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(near(got[0].p, {1, 0, 0}));
        EXPECT_EQ(got[0].type, clean ? ISS2_bdry_entry_and_exit : ISS2_bdry_undirected);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryData, CornerMetFromTwoBoundariesMakesOnePoint)
{
    const uvbox region{{0, pi / 2}, {-1, 1}};
    node* c = unit_cylinder();
    node* p = plane({1, 0, 0}, MAT_normalise(vector{-1, 0, 1}));  // z = x - 1
    push_region(c, p, c, region);
    const std::vector<found_point> got = points_of(parm_data(c, region, p));
    ASSERT_EQ(got.size(), 2u);
    int at_corner = 0, at_side = 0;
    for (const found_point& f : got) {
        if (near(f.p, {0, 1, -1})) ++at_corner;
        if (near(f.p, {1, 0, 0})) ++at_side;
    }
    EXPECT_EQ(at_corner, 1);
    EXPECT_EQ(at_side, 1);
    // One is an entry, the other an exit.
    EXPECT_EQ(got[0].type + got[1].type, ISS2_bdry_entry + ISS2_bdry_exit);
    EXPECT_NE(got[0].type, got[1].type);
}

TEST_F(BoundaryData, BoundaryInThePlaneRunsAlongTheIntersection)
{
    const uvbox region{{0, pi / 2}, {0, 1}};
    node* c = unit_cylinder();
    node* p = plane({0, 0, 0}, z_dir);
    push_region(c, p, c, region);
    const std::vector<found_point> got = points_of(parm_data(c, region, p));
    EXPECT_TRUE(got.empty());  // no corner pairs
    ASSERT_EQ(count(curves), 1);
    EXPECT_TRUE(near(curves->first->pvec, {0, 1, 0}));
    EXPECT_TRUE(near(curves->second->pvec, {1, 0, 0}));
    EXPECT_EQ(curves->tangent, 0);
    EXPECT_EQ(supp.terminators, nullptr);
}

TEST_F(BoundaryData, BoundaryOnATouchingSphereIsATangentPiece)
{
    node* c = unit_cylinder();
    node* s = sphere({0, 0, 0}, 1);
    push_region(c, s, c, uvbox{{0, pi / 2}, {0, 1}});
    // The boundary v = 0, the quarter of the equator from (1, 0, 0).
    node* arc = circle({0, 0, 0}, z_dir, 1);
    cvec start{arc, {1, 0, 0}, NULL_DOUBLE}, end{arc, {0, 1, 0}, NULL_DOUBLE};
    ISS2_append_bdry_curve(&curves, &supp, &stack, &start, &end, c, 0, pi / 2, true);
    ASSERT_EQ(count(curves), 1);
    EXPECT_EQ(curves->tangent, 1);
    EXPECT_TRUE(near(curves->first->pvec, {1, 0, 0}));
    EXPECT_TRUE(near(curves->second->pvec, {0, 1, 0}));
    EXPECT_NE(curves->curve, arc);  // a copy
    EXPECT_EQ(ISS__sense(curves->curve), ISS__sense(arc));
    EXPECT_EQ(supp.terminators, nullptr);  // no terminator march
}

TEST_F(BoundaryData, BoundaryCurveIsCutAtTerminators)
{
    struct row {
        const char* name;
        vector from;
        vector to;
        int pieces;
    };
    const row rows[] = {
        {"interior tangency", {-1, 0, 0}, {1, 0, 0}, 2},
        {"tangency at the start", {0, 0, 0}, {1, 0, 0}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* b = saddle();
        node* p = plane({0, 0, 0}, z_dir);
        push_region(b, p, b, uvbox{{-1, 1}, {-1, 1}});
        curves = nullptr;
        node* l = line({0, 0, 0}, x_dir);
        cvec start{l, r.from, NULL_DOUBLE}, end{l, r.to, NULL_DOUBLE};
        ISS2_append_bdry_curve(&curves, &supp, &stack, &start, &end, b, -1, 1, true);
        ASSERT_EQ(count(curves), r.pieces);
        for (const ISS2_bdry_curve* piece = curves; piece != nullptr; piece = piece->next) {
            // Every end at the origin is special; no piece is degenerate.
            EXPECT_FALSE(near(piece->first->pvec, piece->second->pvec));
            if (near(piece->first->pvec, {0, 0, 0})) {
                EXPECT_EQ(piece->first_special, 1);
            }
            if (near(piece->second->pvec, {0, 0, 0})) {
                EXPECT_EQ(piece->second_special, 1);
            }
        }
        if (r.pieces == 2) {
            // The two pieces meet at the terminator.
            const bool meet = near(curves->second->pvec, {0, 0, 0}) || near(curves->first->pvec, {0, 0, 0});
            EXPECT_TRUE(meet);
            EXPECT_TRUE(near(curves->next->second->pvec, {0, 0, 0}) || near(curves->next->first->pvec, {0, 0, 0}));
        }
        EXPECT_NE(supp.terminators, nullptr);
        ISS_clear_stack(&stack);
    }
}

// z = x y^2 over [-1, 1]^2 touches z = 0 along the x axis and crosses it
// along the y axis: the touching line has a tangent singularity at the
// origin. Whichever place the B-surface (whose boundary this is) has in the
// frame, the terminator made there holds each surface's parameters in the
// frame's order.
TEST_F(BoundaryData, ATangentSingularityOnATouchingBoundaryKeepsTheFrameOrder)
{
    std::vector<double> vertices;
    const double b[3] = {1, -1, 1};
    for (double x : {-1.0, 1.0})
        for (int j = 0; j < 3; ++j) vertices.insert(vertices.end(), {x, -1.0 + j, x * b[j]});
    const double k[] = {-1, 1};
    const int um[] = {2, 2}, vm[] = {3, 3};
    for (const bool cubic_first : {true, false}) {
        SCOPED_TRACE(cubic_first ? "B-surface first" : "B-surface second");
        node* cubic = n(GDS_create_b_surface_of_data(1, 2, 2, 3, vertices.data(), 2, 2, k, k, um, vm, false, false,
                                                     false, false, false, 3, '+', DS_temporary));
        node* ground = plane({5, 5, 0}, z_dir);
        push_region(cubic_first ? cubic : ground, cubic_first ? ground : cubic, cubic, uvbox{{-1, 1}, {-1, 1}});
        curves = nullptr;
        node* l = line({0, 0, 0}, x_dir);
        cvec start{l, {-1, 0, 0}, NULL_DOUBLE}, end{l, {1, 0, 0}, NULL_DOUBLE};
        ISS2_append_bdry_curve(&curves, &supp, &stack, &start, &end, cubic, -1, 1, true);
        ASSERT_NE(supp.terminators, nullptr);
        const hvec& at = supp.terminators->point;
        EXPECT_TRUE(near(at.pvec, {0, 0, 0}));
        svec on_ground = svec{ground, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
        ASSERT_EQ(QSU_parameterise_svec(&on_ground), 0);
        const int g = cubic_first ? 1 : 0;
        EXPECT_NEAR(at.u[g], on_ground.u, 1e-9) << "the plane's parameters in its place";
        EXPECT_NEAR(at.v[g], on_ground.v, 1e-9);
        EXPECT_NEAR(at.u[1 - g], 0.0, 1e-9) << "the B-surface's in its";
        EXPECT_NEAR(at.v[1 - g], 0.0, 1e-9);
        EXPECT_EQ(count(curves), 2);
        for (const ISS2_bdry_curve* piece = curves; piece != nullptr; piece = piece->next)
            EXPECT_EQ(piece->tangent, 1);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryData, BranchesAlongTheBoundaryBeyondTheRegionAreSettled)
{
    // The terminator at the origin of z = x y against z = 0 has branches
    // along both axes. With the region's u range [0.5, 0.9] the branches
    // running along the boundary (the x axis) leave that range and are not
    // to be pursued; those leaving the boundary (along y) stay open.
    node* b = saddle();
    node* p = plane({0, 0, 0}, z_dir);
    push_region(b, p, b, uvbox{{0.5, 0.9}, {-1, 1}});
    node* l = line({0, 0, 0}, x_dir);
    cvec start{l, {-1, 0, 0}, NULL_DOUBLE}, end{l, {1, 0, 0}, NULL_DOUBLE};
    ISS2_append_bdry_curve(&curves, &supp, &stack, &start, &end, b, 0.5, 0.9, true);
    ASSERT_NE(supp.terminators, nullptr);
    const ISS_supp_terminator* t = supp.terminators;
    int along = 0, across = 0;
    for (int i = 0; i < t->branch_count; ++i) {
        const bool on_boundary = std::fabs(t->branches[i].pvec.y) < 1e-6;
        SCOPED_TRACE(i);
        if (on_boundary) {
            ++along;
            EXPECT_EQ(t->states[i], ISS_branch_analysed);
        } else {
            ++across;
            EXPECT_NE(t->states[i], ISS_branch_analysed);
        }
    }
    EXPECT_GT(along, 0);
    EXPECT_GT(across, 0);
}

TEST_F(BoundaryData, CrossingOfAHighUBoundaryIsClassifiedByItsAngle)
{
    // A hit at (-1, 0, 0) on boundary 1 (u = pi) of the unit cylinder; the
    // other surface a plane through it. t = -c for a normal (1, 0, c).
    struct row {
        const char* name;
        vector normal;
        int kind;
        int code;
        bool stays_clean;
    };
    const row rows[] = {
        {"clear crossing", {1, 0, 0.5}, ICS_front_to_back, 1, true},
        {"clear crossing the other way", {1, 0, -0.5}, ICS_back_to_front, 0, true},
        {"grazing", {1, 0, 1e-4}, ICS_front_to_back, 3, false},
        {"touching, leaning inwards, touch from behind", {0, 1, 0}, ICS_touch_back, 2, true},
        {"touching, leaning inwards, touch in front", {0, 1, 0}, ICS_touch_front, 3, false},
        {"touching square to the boundary", {1, 0, 0}, ICS_touch_back, 3, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* c = unit_cylinder();
        node* p = plane({-1, 0, 0}, MAT_normalise(r.normal));
        push_region(c, p, c, uvbox{{0, pi}, {-1, 1}});
        svec on_plane = at(p, {-1, 0, 0});
        svec on_cylinder = at(c, {-1, 0, 0});
        ASSERT_EQ(QSU_parameterise_svec(&on_cylinder), 0);
        cvec on_boundary{nullptr, {-1, 0, 0}, NULL_DOUBLE};
        ICS_results hit{&on_boundary, &on_plane, r.kind, 0, nullptr, nullptr};
        EXPECT_EQ(ISS2_classify_bdry_crossing(&stack, &hit, &on_cylinder, 1), r.code);
        EXPECT_EQ(stack.top->clean_flag != 0, r.stays_clean);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryData, BlendRulesTakeTheEndsAsGiven)
{
    // One hit in the middle of a boundary: the parametric rules find its
    // ends by distance, the blend rules by the bytes they are given.
    struct row {
        const char* name;
        bool blend;
        bool at_start;
        bool at_end;
        int index;
        int points;
        int pair_count;
        bool held;
    };
    const row rows[] = {
        {"parametric ignores the bytes", false, true, true, 1, 1, 0, false},
        {"blend, at the end: waits for its partner", true, false, true, 1, 0, 1, false},
        {"blend, at the start: waits for its partner", true, true, false, 1, 0, 1, false},
        {"blend, at the start of the first boundary: held", true, true, false, 0, 0, 0, true},
        {"blend, inside", true, false, false, 1, 1, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* c = unit_cylinder();
        node* p = plane({0, 0, 0}, z_dir);
        push_region(c, p, c, uvbox{{0, pi}, {-1, 1}});
        ISS2_corner_state corner{};
        ISS2_init_corner_state(&corner, c, 0, pi, -1, 1);
        ISS2_bdry_pvec* made = nullptr;
        const ISS2_sweep sweep{&made, &curves, &pairs, &supp, &corner, &stack, c, p, r.blend,
                               interval{0, pi}, interval{-1, 1}};
        node* l = line({-1, 0, 0}, z_dir);
        cvec start{l, {-1, 0, -1}, NULL_DOUBLE}, end{l, {-1, 0, 1}, NULL_DOUBLE};
        cvec on_boundary{l, {-1, 0, 0}, NULL_DOUBLE};
        svec on_plane = at(p, {-1, 0, 0});
        ICS_results hit{&on_boundary, &on_plane, ICS_front_to_back, 0, nullptr, nullptr};
        ISS2_process_intersection(sweep, &hit, r.index, &start, &end, r.at_start, r.at_end);
        EXPECT_EQ(int(points_of(made).size()), r.points);
        EXPECT_EQ(corner.pair_count, r.pair_count);
        EXPECT_EQ(corner.corner_held != 0, r.held);
        ISS_clear_stack(&stack);
    }
}

TEST_F(BoundaryData, AppendedPointTypeFollowsTheFrameOrder)
{
    // Codes 0 and 1 are exchanged so that an entry means N1 x N2 points
    // into the region, by the sense of the boundary surface.
    node* c = unit_cylinder();
    node* p = plane({0, 0, 0}, z_dir);
    struct row {
        const char* name;
        bool cylinder_first;
        char cylinder_sense;
        int code;
        int type;
    };
    const row rows[] = {
        {"other second, boundary positive", true, '+', 1, 0},
        {"other second, boundary negative", true, '-', 1, 1},
        {"other first, boundary positive", false, '+', 1, 1},
        {"other first, boundary negative", false, '-', 1, 0},
        {"code 2 passes", true, '+', 2, 2},
        {"code 4 passes", false, '-', 4, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ISS__sense(c) = r.cylinder_sense;
        push(r.cylinder_first ? c : p, r.cylinder_first ? p : c, ISS_caller_whole);
        svec on_plane = at(p, {1, 0, 0}), on_cylinder = at(c, {1, 0, 0});
        ISS2_bdry_pvec* list = nullptr;
        ISS2_bdry_pvec* made = ISS2_append_bdry_pvec(&list, &stack, &on_plane, &on_cylinder, r.code);
        EXPECT_EQ(list, made);
        EXPECT_EQ(made->type, r.type);
        EXPECT_EQ(made->svec_1, r.cylinder_first ? &on_cylinder : &on_plane);
        EXPECT_EQ(made->status, ISS2_bdry_status_made);
        EXPECT_EQ(made->owner, nullptr);
        ISS_clear_stack(&stack);
    }
}

}  // namespace

namespace {
// A blend bound has no parameteriser: the svec of a hit on it cannot be
// given parameters, and the hit is still a boundary point.
TEST_F(BoundaryData, HitsOnASurfaceWithoutParametersAreKept)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* bound = n(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    node* c = n(GDS_create_cylinder({0, 0, 0}, z_dir, 2, '+', DS_temporary, x_dir));
    const uvbox region{{0, pi}, {-3, 3}};
    push_region(c, bound, c, region);
    report_capture reports;
    const std::vector<found_point> got = points_of(parm_data(c, region, bound));
    EXPECT_EQ(count_of(reports, "Discard dodgy result from ICS"), 0);
    ASSERT_EQ(got.size(), 2u);
    const bool minus_first = got[0].p.x < 0;
    const found_point& minus = minus_first ? got[0] : got[1];
    const found_point& plus = minus_first ? got[1] : got[0];
    EXPECT_TRUE(near(minus.p, {-2, 0, 0.5}));
    EXPECT_TRUE(near(plus.p, {2, 0, 0.5}));
    EXPECT_NE(minus.type, plus.type) << "the half cylinder's rim is crossed in and out";
}

// A hit put a little off the crossing is moved onto it by relaxation; on a
// blend bound its svec then has no parameters to be given, and the moved
// hit still makes its boundary point.
TEST_F(BoundaryData, AMovedHitOnASurfaceWithoutParametersIsKept)
{
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 0.5);
    node* bound = n(GDS_create_blend_bound(blend, 0, '+', DS_temporary));
    node* c = n(GDS_create_cylinder({0, 0, 0}, z_dir, 2, '+', DS_temporary, x_dir));
    const uvbox region{{0, pi}, {-3, 3}};
    push_region(c, bound, c, region);
    cvec s{}, e{};
    const bounded_curve side = ISS2_bdry_curve_const_u(&stack, c, 0, -3, 3, &s, &e);
    ASSERT_NE(side.start, nullptr);
    cvec* at = QCU_new_cvec(side.start->curve, {2, 0, 0.501}, NULL_DOUBLE);
    svec* on_bound = QCU_new_svec(bound, {2, 0, 0.5}, NULL_DOUBLE, NULL_DOUBLE);
    ICS_results hit{at, on_bound, ICS_front_to_back, 0, nullptr, nullptr};
    ISS2_corner_state corner{};
    ISS2_init_corner_state(&corner, c, region.u.low, region.u.high, region.v.low, region.v.high);
    ISS2_bdry_pvec* made = nullptr;
    const ISS2_sweep sweep{&made, &curves, &pairs, &supp, &corner, &stack, c, bound, false, region.u, region.v};
    report_capture reports;
    ASSERT_EQ(raised_by([&] {
        ISS2_process_intersection(sweep, &hit, 1, const_cast<cvec*>(side.start), const_cast<cvec*>(side.end), false,
                                  false);
    }), "");
    EXPECT_EQ(count_of(reports, "Discard dodgy result from ICS"), 0);
    EXPECT_EQ(count_of(reports, "Moved ICS result onto true intersection. If things get tricky remember this warning"),
              1);
    const std::vector<found_point> got = points_of(made);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(near(got[0].p, {2, 0, 0.5}));
    EXPECT_EQ(got[0].type, ISS2_bdry_undirected);
    GDS_delete_node(side.start->curve);
}
}  // namespace
