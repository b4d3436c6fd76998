// The curve/surface intersection method of vertex recomputation on the
// fixture cube and pyramids: choosing among hits (normals, distance, the
// face's box centre, the direction check), the candidate faces round a
// vertex, the intersection of one curve with one surface, and whole
// attempts: a new edge curve lengthened until it meets the moved face and
// cut back at the hit, a curve that is not a curve, a vertex without curve.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Runs fn; the routine of a not-available failure it met, else "".
template <class Fn>
std::string missing_service(Fn&& fn)
{
    // Stays empty unless the handler below sees the not-available code. A failure with any other
    // code also comes back as "", so an empty answer alone does not prove that fn succeeded; the
    // tests check the results of the call as well.
    std::string routine;
    ERR_protect(
        [&] {
            fn();
            return 0;
        },
        [&](const ERR_record& r) {
            if (r.code == ERR_code_not_available) routine = r.routine;
            return 0;
        });
    return routine;
}

// Fixture for the vertex tests on the cube: it owns the replace_data record handed to the calls
// under test, finds faces and halfedges by position instead of by index, and builds chains of hits
// by hand, so that the choice among hits can be tested without running an intersection.
class IcsVertex : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        // The initialiser runs before the two assignments, so kind and tolerance keep the values
        // set here whatever it writes. NULL_DOUBLE means that the operation brings no tolerance of
        // its own.
        LOP__init_replace_data(&rd);
        rd.kind = 5;
        rd.tolerance = NULL_DOUBLE;
    }

    void TearDown() override
    {
        // The error list is made by the calls under test, for instance when a vertex without a
        // curve is entered, and stays null in runs that report nothing. It is released before the
        // base fixture is torn down.
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    // The cube face all of whose corners satisfy the test.
    FACE_s* cube_face(const std::function<bool(vector)>& all)
    {
        // A face qualifies when every vertex of its loop passes the test; the answer is null when
        // none does. The helpers below compare coordinates with == and so count on the cube's
        // corners holding the very value of side, not one computed close to it.
        for (int i = 0; i < 6; ++i) {
            bool every = true;
            for (HALFEDGE_s* h : EUL__fins_of_loop(face(i)->loop)) every = every && all(h->vertex->point->pvec);
            if (every) return face(i);
        }
        return nullptr;
    }
    FACE_s* face_at_x1() { return cube_face([](vector p) { return p.x == side; }); }
    FACE_s* top_face() { return cube_face([](vector p) { return p.z == side; }); }

    // The halfedge of the edge between the two cube vertices that ends at
    // the second.
    HALFEDGE_s* ending_at(int from, int to)
    {
        // A halfedge's vertex is the one it ends at, so the ring of the edge is searched for the
        // halfedge whose vertex is `to`. ending_at(0, 4) is thus the halfedge running up the
        // vertical edge at the origin. Null comes back if no halfedge of the ring ends there.
        EDGE_s* e = edge_between(from, to);
        for (HALFEDGE_s* h : EUL__ring_of(e))
            if (h->vertex == vertex(to)) return h;
        return nullptr;
    }

    // A chain of hits on the curve at the points, each with an svec on the
    // surface; its first item.
    static ICS_results* hits(node* curve, node* surface, const std::vector<vector>& points, int kind = 1)
    {
        // Items are linked in the order of the points, so an index into `points` is also the
        // position in the chain that the tests expect. No points give a null chain.
        ICS_results* first = nullptr;
        ICS_results* last = nullptr;
        for (const vector& p : points) {
            auto* r = static_cast<ICS_results*>(DS_alloc(sizeof(ICS_results), 2, nullptr));
            // Clearing the record supplies the null `next` that ends the chain; position_in walks
            // until it meets it. The parameters in the cvec and svec are left as NULL_DOUBLE, so a
            // hit is known by its point alone.
            std::memset(static_cast<void*>(r), 0, sizeof(ICS_results));
            r->cvec = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
            *r->cvec = {curve, p, NULL_DOUBLE};
            r->svec = static_cast<svec*>(DS_alloc(sizeof(svec), 2, nullptr));
            *r->svec = {surface, p, NULL_DOUBLE, NULL_DOUBLE};
            r->kind = kind;
            (last == nullptr ? first : last->next) = r;
            last = r;
        }
        return first;
    }

    static int position_in(ICS_results* chain, ICS_results* r)
    {
        // A null result and a result that is not an item of the chain both give -1, which the
        // tables use as the expected value for "none chosen".
        int i = 0;
        for (ICS_results* x = chain; x != nullptr; x = x->next, ++i)
            if (x == r) return i;
        return -1;
    }

    // Input and output at once: kind and tolerance go into the calls, while state and err_topol
    // are read back afterwards. A test that runs several rows shares one record among them.
    replace_data rd{};
};

// ---------------------------------------------------------------------------
// Choosing among hits
// ---------------------------------------------------------------------------

TEST_F(IcsVertex, ChoosingAmongHits)
{
    // Outside a solid the chosen hit is answered without the edge-curve
    // checks, so the choice itself shows.
    EUL_set_body_type(body, EUL_sheet_body);
    VERTEX_s* v = vertex(1);  // (0.01, 0, 0) on the face x = 0.01
    FACE_s* f = face_at_x1();
    ASSERT_NE(f, nullptr);
    const vector at_v = v->point->pvec;
    node* line = n(GDS_create_line(at_v, {0, 1, 0}, DS_temporary));
    node* flat = n(GDS_create_plane({side, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    // A cylinder on which the hit at the vertex faces along -y and the far
    // hit along +x, the face's own normal there.
    node* round = n(GDS_create_cylinder({side, 0.02, 0}, {0, 0, 1}, 0.02, '+', DS_temporary, null_vector));
    node* cone = n(GDS_create_cone({side, 0, 0}, {1, 0, 0}, 0.01, std::sin(0.3), std::cos(0.3), '+', DS_temporary,
                                   null_vector));
    // Against the face normal +x the cylinder's normal at near_v, (0, -1, 0), has dot 0 and the
    // one at far_x, (1, 0, 0), has dot 1. They differ by far more than 0.005, so facing decides
    // there although far_x is about 0.028 from the vertex and near_v lies on it.
    const vector near_v = at_v, far_x = {0.03, 0.02, 0};
    // Equally far from the vertex; the second nearer the face's box centre.
    const vector below = {side, -0.001, 0}, above = {side, 0.001, 0};
    // On the cylinder a little round from the vertex: its normal within
    // 0.005 of the vertex hit's against the face's.
    const vector tilted = {side + 0.02 * std::sin(0.002), 0.02 - 0.02 * std::cos(0.002), 0};
    // For the rows settled by the box centre: the face x = 0.01 spans 0 to 0.01 in y and z, so its
    // centre is (0.01, 0.005, 0.005). `below` at y = -0.001 is 0.006 away from it in y and `above`
    // at y = 0.001 only 0.004, hence position 1. Without a face, or with a cone as the face's
    // surface, the same pair stays undecided and gives none.
    struct row {
        const char* name;
        node* trial;            // the face's trial surface (none: no face)
        bool cone_face;         // the face's own surface a cone
        std::vector<vector> points;
        int expected;           // position in the chain, -1 none
    } rows[] = {
        {"normals apart: the hit facing like the face wins though farther", round, false, {near_v, far_x}, 1},
        {"normals within 0.005: the nearer hit", flat, false, {far_x, near_v}, 1},
        {"a tie stays though a later hit faces better: the nearest hit", round, false, {near_v, tilted, far_x}, 0},
        {"distances within RES_linear: the hit nearer the face box centre", flat, false, {below, above}, 1},
        {"distances within RES_linear on a cone: none", flat, true, {below, above}, -1},
        {"distances within RES_linear without a face: none", nullptr, false, {below, above}, -1},
        {"a tie drops every later result", nullptr, false, {below, above, {side + 0.0005, 0, 0}}, -1},
        {"a farther hit after the nearest is ignored", nullptr, false, {below, {0.02, 0, 0}}, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The trial surface of the previous row is taken off first, since rows without a trial set
        // no new one and would otherwise inherit it.
        LOP_remove_trial_su_on_fa(f);
        if (c.trial != nullptr) LOP_set_trial_su_on_fa(f, c.trial);
        // The face's own surface is swapped by hand for the cone rows and put back right after the
        // call, so that the next rows and the teardown meet the cube as it was built.
        node* own = f->surface;
        if (c.cone_face) f->surface = cone;
        ICS_results* chain = hits(line, c.trial != nullptr ? c.trial : flat, c.points);
        node* basis = line;
        node* curve = line;
        // The face is passed only in rows with a trial surface. With a null face there is neither
        // a normal to compare with nor a box centre, so distance alone has to decide.
        ICS_results* r =
            choose_ics_result(chain, v, c.trial != nullptr ? f : nullptr, &basis, &curve, nullptr, 1e-6, false);
        f->surface = own;
        EXPECT_EQ(position_in(chain, r), c.expected);
    }
    LOP_remove_trial_su_on_fa(f);
}

// The check sets the curve's tangent at the vertex against the one at the hit. On this circle the
// tangent is +y at the vertex, -y at the opposite point (dot -1, refused) and -x a quarter round
// (dot 0, still taken). A single hit is therefore not accepted merely because it has no rival.
TEST_F(IcsVertex, ASingleHitWhereTheCurveRunsBackIsRefusedUnderTheDirectionCheck)
{
    EUL_set_body_type(body, EUL_sheet_body);
    VERTEX_s* v = vertex(1);  // (0.01, 0, 0)
    // A circle through the vertex, running along +y there.
    node* circle = n(GDS_create_circle({0.005, 0, 0}, {0, 0, 1}, 0.005, DS_temporary, null_vector));
    node* plane = n(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    struct row {
        const char* name;
        vector hit;
        bool check;
        bool taken;
    } rows[] = {
        {"opposite the vertex the curve runs along -y: refused", {0, 0, 0}, true, false},
        {"the same without the direction check: taken", {0, 0, 0}, false, true},
        {"a quarter round, tangents perpendicular: taken", {0.005, 0.005, 0}, true, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        // The hits are made by hand, so they need not lie on the surface: the quarter-round point
        // has x = 0.005 and is off the plane x = 0. Only the curve matters to the direction check.
        ICS_results* chain = hits(circle, plane, {c.hit});
        node* basis = circle;
        node* curve = circle;
        ICS_results* r = choose_ics_result(chain, v, nullptr, &basis, &curve, nullptr, 1e-6, c.check);
        EXPECT_EQ(r != nullptr, c.taken);
    }
}

// The body keeps its solid type here, so the check against the edge curves does run. The hit is
// the corner's own point, through which the curves of its edges pass, and must come back as the
// very item of the chain.
TEST_F(IcsVertex, InASolidTheChosenHitMustLieOnTheEdgeCurves)
{
    VERTEX_s* v = vertex(1);
    node* line = n(GDS_create_line(v->point->pvec, {0, 1, 0}, DS_temporary));
    node* plane = n(GDS_create_plane(v->point->pvec, {0, 1, 0}, DS_temporary, null_vector));
    ICS_results* chain = hits(line, plane, {v->point->pvec});
    // Starts as null so that a call that fails before assigning cannot look like a chosen hit.
    ICS_results* r = nullptr;
    const std::string missing = missing_service([&] {
        node* basis = line;
        node* curve = line;
        r = choose_ics_result(chain, v, nullptr, &basis, &curve, nullptr, 1e-6, false);
    });
    ASSERT_FALSE(missing == "check_vx_against_edge_curves") << "the call failed: check_vx_against_edge_curves raised a failure";
    ASSERT_EQ(missing, "");
    EXPECT_EQ(r, chain) << "the vertex's own point lies on every edge curve";
}

// ---------------------------------------------------------------------------
// Candidate faces and the intersection of one curve with one surface
// ---------------------------------------------------------------------------

TEST_F(IcsVertex, CandidateFacesSkipTheFacesOfTheCurve)
{
    // At the pyramid's apex four faces meet: from a halfedge, the faces of
    // its own loop and across its edge are passed over.
    const solid p = pyramid(2, 2);
    // Halfedges round a vertex are counted by the step h->forward->other, which goes to the next
    // halfedge ending at the vertex, in the next face. Index 0 is the face of h's own loop and,
    // with four faces, index 3 is the face across its edge; that leaves 1 and 2.
    VERTEX_s* apex = p.vertices[4];
    HALFEDGE_s* h = apex->halfedge;
    ASSERT_NE(h->edge, nullptr);
    std::vector<int> index;
    std::vector<double> sine;
    int count = -1;
    collect_candidate_faces(&index, &count, &sine, h);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(index, (std::vector<int>{1, 2}));
    EXPECT_EQ(sine, (std::vector<double>{0, 0}));

    // At a cube corner one face is left: the one square to the edge.
    HALFEDGE_s* up = ending_at(0, 4);
    int i = -1;
    double s = -1;
    choose_surf(&i, &s, up);
    EXPECT_EQ(i, 1);
    EXPECT_NEAR(s, 0, 1e-12) << "the edge runs along the normal of the top face";
    EXPECT_EQ(up->forward->other->loop->face, top_face());

    // Without any curve at the edge the first face round is taken blind.
    ASSERT_EQ(MOD_unattach_geometry(n(up->edge), false), 1);
    choose_surf(&i, &s, up);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(s, NULL_DOUBLE);
}

// The last argument tells the call that the vertex has three surfaces. A curve lying in the
// surface is then accepted as a coincidence only if the vertex lies on that surface too; otherwise
// the point cannot be had from this pair and the answer is a failure.
TEST_F(IcsVertex, OneCurveAgainstOneSurface)
{
    VERTEX_s* v = vertex(4);  // (0, 0, 0.01)
    node* up = n(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary));
    cvec start{up, {0, 0, 0}, NULL_DOUBLE}, end{up, {0, 0, 0.02}, NULL_DOUBLE};
    // The bounds are built from points with the parameter NULL_DOUBLE; this fills in the
    // parameters along the line. Together they bound the stretch from z = 0 to z = 0.02, which the
    // plane z = 0.011 crosses once.
    QCU_parameterise_cvec(&start, 0);
    QCU_parameterise_cvec(&end, 0);
    node* across = n(GDS_create_plane({0, 0, 0.011}, {0, 0, 1}, DS_temporary, null_vector));
    node* along_v = n(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    node* along_off = n(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    ICS_results results{};
    EXPECT_EQ(ics_trial_curve(&results, &start, &end, across, RES_size_box(), true, v->point->pvec, v, true),
              ICS_intersections);
    ASSERT_NE(results.cvec, nullptr);
    EXPECT_NEAR(results.cvec->pvec.z, 0.011, 1e-9);
    // The line x = y = 0 lies wholly in the plane x = 0. Without the three-surface condition that
    // is reported as a coincidence straight away; with it, the vertex (0, 0, 0.01) is on the plane
    // and the answer stays the same.
    EXPECT_EQ(ics_trial_curve(&results, &start, &end, along_v, RES_size_box(), true, v->point->pvec, v, false),
              ICS_coincidence);
    EXPECT_EQ(ics_trial_curve(&results, &start, &end, along_v, RES_size_box(), true, v->point->pvec, v, true),
              ICS_coincidence)
        << "the vertex lies on the surface";
    // The same curve along a plane the vertex is off.
    node* shifted = n(GDS_create_line({0.001, 0, 0}, {0, 0, 1}, DS_temporary));
    node* plane_x = n(GDS_create_plane({0.001, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    (void)along_off;
    // The shifted line lies in the plane x = 0.001, but the vertex at x = 0 is 0.001 off it. The
    // pair coincides just as before, so the failure comes from the position of the vertex and not
    // from the curve.
    cvec s2{shifted, {0.001, 0, 0}, NULL_DOUBLE}, e2{shifted, {0.001, 0, 0.02}, NULL_DOUBLE};
    QCU_parameterise_cvec(&s2, 0);
    QCU_parameterise_cvec(&e2, 0);
    EXPECT_EQ(ics_trial_curve(&results, &s2, &e2, plane_x, RES_size_box(), true, v->point->pvec, v, true),
              ICS_failure)
        << "three surfaces: a coincidence away from the vertex is a failure";
}

// Two ways of finding the face are tested: by a surface among the faces at a vertex, and by a
// trial surface among the faces of a halfedge's edge. face_for_intersection picks between them by
// its first argument, as the two calls on it show.
TEST_F(IcsVertex, TheFaceThatBreaksTiesHasTheSurfaceOrTheTrialSurface)
{
    HALFEDGE_s* up = ending_at(0, 4);
    FACE_s* top = top_face();
    node* moved = n(GDS_create_plane({0, 0, 0.011}, {0, 0, 1}, DS_temporary, null_vector));
    EXPECT_EQ(face_with_trial_surface_at_he(up), nullptr) << "no face has a trial surface";
    EXPECT_EQ(face_with_surface_at_vx(vertex(4), top->surface), top);
    LOP_set_trial_su_on_fa(top, moved);
    // The top face now carries `moved` as its trial surface, yet is not found by it, because it
    // still has a surface of its own and that is the one compared.
    EXPECT_EQ(face_with_surface_at_vx(vertex(4), moved), nullptr) << "the own surface comes first";
    EXPECT_EQ(face_for_intersection(false, up, vertex(4), top->surface), top);
    EXPECT_EQ(face_with_trial_surface_at_he(up), nullptr) << "the top face is not on the edge";
    // The edge from corner 4 to corner 5 is part of the top face's rim, unlike the vertical edge,
    // so the search over the faces of the edge now reaches the trial surface. The surface argument
    // in the last call can be null because this way does not look at it.
    HALFEDGE_s* rim = ending_at(4, 5);
    EXPECT_EQ(face_with_trial_surface_at_he(rim), top) << "the only face of the edge with a trial surface";
    EXPECT_EQ(face_for_intersection(true, rim, vertex(5), nullptr), top);
}

// ---------------------------------------------------------------------------
// Whole attempts
// ---------------------------------------------------------------------------

class IcsAttempt : public IcsVertex {
protected:
    // The top face moved up to z = 0.011 as its trial surface.
    void move_top()
    {
        // Only the trial surface is set. The face's own surface and the corners stay at z = 0.01,
        // so a correct attempt has to deliver points 0.001 above the present ones.
        LOP_set_trial_su_on_fa(top_face(), n(GDS_create_plane({0, 0, 0.011}, {0, 0, 1}, DS_temporary, null_vector)));
    }

    // The vertical edge at the origin without its curve, carrying as its
    // new curve a straight SP-curve on the plane y = 0 from z = 0 to z_top.
    node* new_vertical_curve(double z_top)
    {
        // The edge's own curve is removed first, so the new one is the only curve the attempt can
        // use. EXPECT is used instead of ASSERT because a function returning a value cannot
        // contain a fatal assertion.
        HALFEDGE_s* up = ending_at(0, 4);
        EXPECT_EQ(MOD_unattach_geometry(n(up->edge), false), 1);
        // The plane's first axis is given as +z, so the uv line from (0, 0) to (z_top, 0) climbs
        // the edge and its parameter equals the height z. Such a curve has a bounded range, unlike
        // a plain line, and can therefore stop short of the moved face.
        node* plane = n(GDS_create_plane({0, 0, 0}, {0, -1, 0}, DS_temporary, {0, 0, 1}));
        node* sp = CNS_sp_curve_uv_line(plane, 0, 0, z_top, false, DS_temporary);
        EXPECT_NE(sp, nullptr);
        LOP_set_trial_cu_on_ed(up->edge, sp);
        return sp;
    }

    static vector at(node* curve, double t)
    {
        // For the curves of new_vertical_curve the parameter is the height, so at(sp, 0.0095)
        // should be (0, 0, 0.0095). The lengthening test confirms this before it relies on
        // parameter ranges.
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        return c.pvec;
    }
};

TEST_F(IcsAttempt, ANewCurveThatStopsShortIsLengthenedUntilItMeetsTheMovedFaceAndCutBackThere)
{
    // As a sheet body the chosen hit is not checked against the edge curves, so the outcome
    // depends on the new curve and the moved face alone.
    EUL_set_body_type(body, EUL_sheet_body);
    move_top();
    node* sp = new_vertical_curve(0.0095);
    ASSERT_NEAR(distance(at(sp, 0), {0, 0, 0}), 0, 1e-12);
    ASSERT_NEAR(distance(at(sp, 0.0095), {0, 0, 0.0095}), 0, 1e-12);
    HALFEDGE_s* up = ending_at(0, 4);
    // Set to the opposite of the expected answer, so that the assertion below proves that the call
    // has written it.
    bool retry = true;
    const int result = find_trial_vx_geom_with_ics(&rd, &retry, up, 3, 3, false);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(retry);
    EXPECT_EQ(rd.state, 0);
    // The new position is looked for in the vertex's trial record, whose geometry is a POINT_s
    // held through a general pointer. The record and its geometry are asserted separately, since
    // both are needed before the point can be read.
    const LOP_trial_record* trial = LOP_get_trial_data(n(vertex(4)));
    ASSERT_NE(trial, nullptr);
    ASSERT_NE(trial->geometry, nullptr);
    EXPECT_NEAR(distance(reinterpret_cast<POINT_s*>(trial->geometry)->pvec, {0, 0, 0.011}), 0, 1e-9);
    // Two lengthenings (0.010925, then 0.0127775) reached the face; the far
    // end is back at its own start and the near end at the hit.
    QCU_p_space_class cls{};
    // The range is read afresh from the curve, because the call changes it. The lengths follow
    // from adding 0.15 of the current length at each end: 0.0095 + 0.001425 = 0.010925 is still
    // below 0.011; the curve is then 0.01235 long, and 0.010925 + 0.0018525 = 0.0127775 passes it.
    // The low end has run below 0 meanwhile and must be cut back to 0.
    QCU_classify_p_space(&cls, sp);
    EXPECT_NEAR(cls.range.low, 0, 1e-12);
    EXPECT_NEAR(cls.range.high, 0.011, 1e-9);
    EXPECT_NE(DS_find_ephemeral(sp, LOP_eph_ics_cu_p_space), nullptr) << "the curve's parameter space was classified";
}

// Counterpart of the previous test: a curve reaching to 0.02 crosses z = 0.011 without help.
// Cutting back belongs to lengthening, so the range must still end at 0.02 and not at the hit.
TEST_F(IcsAttempt, ANewCurveThatMeetsTheFaceAtOnceIsLeftAsItIs)
{
    EUL_set_body_type(body, EUL_sheet_body);
    move_top();
    node* sp = new_vertical_curve(0.02);
    bool retry = true;
    EXPECT_EQ(find_trial_vx_geom_with_ics(&rd, &retry, ending_at(0, 4), 3, 3, false), 0);
    EXPECT_FALSE(retry);
    ASSERT_NE(LOP_get_trial_data(n(vertex(4))), nullptr);
    QCU_p_space_class cls{};
    QCU_classify_p_space(&cls, sp);
    EXPECT_NEAR(cls.range.high, 0.02, 1e-12);
}

// The last argument of the call is true here. The curve ends 0.0015 below the moved face and must
// keep its range, so no point is found. The return value is 0 all the same; what tells the caller
// that the vertex is still open is `retry`.
TEST_F(IcsAttempt, WithoutSplittingTheCurveIsNotLengthenedAndTheVertexIsLeftForARetry)
{
    EUL_set_body_type(body, EUL_sheet_body);
    move_top();
    node* sp = new_vertical_curve(0.0095);
    bool retry = false;
    EXPECT_EQ(find_trial_vx_geom_with_ics(&rd, &retry, ending_at(0, 4), 3, 3, true), 0);
    EXPECT_TRUE(retry);
    EXPECT_EQ(LOP_get_trial_data(n(vertex(4))), nullptr);
    QCU_p_space_class cls{};
    QCU_classify_p_space(&cls, sp);
    EXPECT_NEAR(cls.range.high, 0.0095, 1e-12);
}

// With four surfaces at a vertex the hits with different faces need not agree, so they are
// collected on the halfedge and not turned into a trial point. The record keeps the surface each
// hit came from, which the completion of the points works with later.
TEST_F(IcsAttempt, AtAVertexOfFourSurfacesEveryHitIsRecordedOnTheHalfedge)
{
    const solid p = pyramid(2, 2);
    EUL_set_body_type(p.body, EUL_sheet_body);
    VERTEX_s* top = p.vertices[4];
    HALFEDGE_s* he = top->halfedge;
    ASSERT_EQ(MOD_unattach_geometry(n(he->edge), false), 1);
    // The vertical line through the apex (0, 0, 1) lies in none of the slanted faces and crosses
    // the planes of both candidates at the apex itself. Both records therefore hold the same point
    // and differ in their surface.
    LOP_set_trial_cu_on_ed(he->edge, n(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary)));
    bool retry = true;
    EXPECT_EQ(find_trial_vx_geom_with_ics(&rd, &retry, he, 4, 4, false), 0);
    EXPECT_FALSE(retry);
    EXPECT_EQ(LOP_get_trial_data(n(top)), nullptr) << "the point waits for the splitting";
    LIST_s* list = LOP_trial_cvec_list(he, false);
    ASSERT_EQ(LIS_length(list), 2) << "one hit for each face not containing the curve";
    // The candidates are one and two steps round the vertex from the halfedge, the same faces that
    // collect_candidate_faces returns. The records must come in that order.
    node* expected[2] = {he->forward->other->loop->face->surface,
                         he->forward->other->forward->other->loop->face->surface};
    for (int i = 0; i < 2; ++i) {
        // List positions start at 1, hence i + 1.
        const auto* e = reinterpret_cast<const LOP_trial_cvec*>(LIS_pointer_at(list, i + 1));
        EXPECT_LT(distance(e->cv.pvec, {0, 0, 1}), 1e-9);
        EXPECT_EQ(e->surface, expected[i]);
        EXPECT_EQ(e->doubtful, 0);
    }
}

// A point node is put where the edge's trial curve belongs. The attempt must answer 1, unlike the
// missing curve of the next test, which answers 0 and reports through the record, and must leave
// the vertex without trial data.
TEST_F(IcsAttempt, ACurveThatIsNotACurveGivesOne)
{
    move_top();
    HALFEDGE_s* up = ending_at(0, 4);
    ASSERT_EQ(MOD_unattach_geometry(n(up->edge), false), 1);
    LOP_set_trial_cu_on_ed(up->edge, n(EUL_create_point({0, 0, 0}, DS_temporary)));
    bool retry = false;
    EXPECT_EQ(find_trial_vx_geom_with_ics(&rd, &retry, up, 3, 3, false), 1);
    EXPECT_EQ(LOP_get_trial_data(n(vertex(4))), nullptr);
}

// The edge loses its own curve and gets no new one, so there is nothing to intersect. The return
// value stays 0: the failure shows in rd.state and in the one entry of rd.err_topol, and a caller
// that looks at the result alone would miss it. The fixture's TearDown frees the list.
TEST_F(IcsAttempt, AVertexWithoutCurveIsEnteredInTheErrorTopology)
{
    add_stored_tags();
    move_top();
    HALFEDGE_s* up = ending_at(0, 4);
    ASSERT_EQ(MOD_unattach_geometry(n(up->edge), false), 1);
    bool retry = false;
    EXPECT_EQ(find_trial_vx_geom_with_ics(&rd, &retry, up, 3, 3, false), 0);
    EXPECT_EQ(rd.state, 4);
    ASSERT_NE(rd.err_topol, nullptr);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
}

TEST_F(IcsAttempt, TopCornersTakeTheirPointsFromTheUnchangedVerticalEdges)
{
    // Only the top face is in the operation; each top corner meets one
    // vertical edge outside it, whose line crosses the moved face.
    move_top();
    FACE_SET_s* set = LOP_create_fa_set(n(body), nullptr, 1);
    LOP_add_to_fa_set(set, nullptr, nullptr, 4, n(top_face()));
    HALFEDGE_SET_s* inside = LOP_create_he_set(set, nullptr, 4, nullptr);
    // Both halfedges of each rim edge go into the set, the top loop's own with 4 and their
    // partners across the edge with 8. At each top corner that leaves the vertical edge as the one
    // outside. The set is not an argument of the call below, which gets only rd and a halfedge.
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) LOP_add_to_he_set(inside, nullptr, nullptr, 4, n(h));
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop))
        LOP_add_to_he_set(inside, nullptr, nullptr, 8, n(h->other));
    struct row {
        int corner;
        int below;
        vector expected;
    } rows[] = {{4, 0, {0, 0, 0.011}}, {5, 1, {0.01, 0, 0.011}}, {7, 3, {0.01, 0.01, 0.011}}, {6, 2, {0, 0.01, 0.011}}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.corner);
        HALFEDGE_s* he = nullptr;
        // The attempt starts from the fin of the top loop that ends at the corner, not from the
        // vertical edge; it has to find the outside edge by itself. No new curve is set on any
        // edge, so the points must come from the vertical edges' own lines, which run on past z =
        // 0.01 to the moved plane.
        for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop))
            if (h->vertex == vertex(c.corner)) he = h;
        ASSERT_NE(he, nullptr);
        bool retry = false;
        // Starts at -1, so a call broken off by a failure cannot pass for one that returned 0.
        int result = -1;
        const std::string missing =
            missing_service([&] { result = find_trial_vx_geom_with_ics(&rd, &retry, he, 3, 3, false); });
        ASSERT_EQ(missing, "");
        EXPECT_EQ(result, 0);
        const LOP_trial_record* trial = LOP_get_trial_data(n(vertex(c.corner)));
        ASSERT_NE(trial, nullptr);
        EXPECT_NEAR(distance(reinterpret_cast<POINT_s*>(trial->geometry)->pvec, c.expected), 0, 1e-9);
    }
}

TEST_F(IcsAttempt, AMendThatAlwaysSucceedsWhileTheAttemptFailsStillEnds)
{
    // The vertical edge under corner 4 is tolerant (a line on each
    // halfedge) and its lines miss the new top surface, a plane parallel to
    // them; the mend answers true every time.
    LOP_set_trial_su_on_fa(top_face(), n(GDS_create_plane({0.001, 0, 0.011}, {1, 0, 0}, DS_temporary, null_vector)));
    EDGE_s* under = edge_between(0, 4);
    // The curve is first taken off the edge and then one line is attached to each halfedge, which
    // is how this tolerant edge carries its geometry. The lines have x = 0 and the new top plane
    // is x = 0.001, so they are parallel and no attempt can find a hit, mended or not.
    under->tolerance = 1e-5;
    ASSERT_EQ(MOD_unattach_geometry(n(under), false), 1);
    for (HALFEDGE_s* h : EUL__ring_of(under))
        ASSERT_EQ(MOD_attach_geometry(n(h), n(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_permanent)), 0), 1);
    // The counter is static because the replacement is a plain function pointer: a lambda
    // converted to one cannot capture a local variable. It is set to 0 separately, as the
    // initialiser runs only the first time and the test may be repeated in one process.
    static int mends = 0;
    mends = 0;
    // The hook is global, so the present function is kept and put back after the call. It claims
    // success each time without changing the edge; a loop that repeated the attempt after every
    // successful mend would never end.
    bool (*saved)(EDGE_s*) = LOP_ics_mend_edge;
    LOP_ics_mend_edge = [](EDGE_s*) {
        ++mends;
        return true;
    };
    HALFEDGE_s* he = nullptr;
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop))
        if (h->vertex == vertex(4)) he = h;
    FACE_SET_s* set = LOP_create_fa_set(n(body), nullptr, 1);
    LOP_add_to_fa_set(set, nullptr, nullptr, 4, n(top_face()));
    HALFEDGE_SET_s* inside = LOP_create_he_set(set, nullptr, 4, nullptr);
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) {
        LOP_add_to_he_set(inside, nullptr, nullptr, 4, n(h));
        LOP_add_to_he_set(inside, nullptr, nullptr, 8, n(h->other));
    }
    bool retry = false;
    const std::string missing =
        missing_service([&] { find_trial_vx_geom_with_ics(&rd, &retry, he, 3, 3, true); });
    // Restored before the first assertion after the call: a failing ASSERT leaves the test at once
    // and would hand the replaced hook on to later tests. missing_service catches the failure of
    // the call, so this point is reached in that case too.
    LOP_ics_mend_edge = saved;
    ASSERT_EQ(missing, "");
    EXPECT_EQ(mends, 1) << "the edge is mended once in the call";
    EXPECT_EQ(LOP_get_trial_data(n(vertex(4))), nullptr);
    EXPECT_TRUE(retry);
}

// Runs the phase over a whole halfedge set and not on a single vertex. The vertices of the top
// loop carry no smoothness mark, so the phase has nothing to compute for them and must return 0.
TEST_F(IcsAttempt, TheVertexPhaseVisitsTheSetsVertices)
{
    FACE_SET_s* set = LOP_create_fa_set(n(body), nullptr, 1);
    LOP_add_to_fa_set(set, nullptr, nullptr, 4, n(top_face()));
    HALFEDGE_SET_s* inside = LOP_create_he_set(set, nullptr, 4, nullptr);
    for (HALFEDGE_s* h : EUL__fins_of_loop(top_face()->loop)) LOP_add_to_he_set(inside, nullptr, nullptr, 4, n(h));
    int result = -1;
    const std::string missing = missing_service([&] { result = modify_vertices_of_he_set(&rd, inside, true); });
    ASSERT_FALSE(missing == "LOP__modify_vertex") << "the call failed: LOP__modify_vertex raised a failure";
    ASSERT_EQ(missing, "");
    EXPECT_EQ(result, 0) << "vertices without smoothness marks are left alone";
}

}  // namespace

// ---------------------------------------------------------------------------
// Completing the candidate points round the apex of the square pyramid
// ---------------------------------------------------------------------------

namespace {

// Fixture for complete_trial_cvecs. It keeps the four halfedges ending at the pyramid's apex in
// rotation order, so index i means the same edge in new_curve, record and records, and the face of
// round[i] lies between edges i and i + 1.
class CompletingPoints : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(fresh_pyramid());
    }

    void fresh_pyramid()
    {
        // Builds a new pyramid and collects its halfedges again, so that rows of a table start
        // without the trial curves and records of the row before. Four steps of forward->other
        // must lead back to the first halfedge; otherwise the indices used by the tests would not
        // describe a full turn.
        p = pyramid(2, 2);
        apex = p.vertices[4];
        round.clear();
        HALFEDGE_s* h = apex->halfedge;
        for (int i = 0; i < 4; ++i) {
            round.push_back(h);
            h = h->forward->other;
        }
        ASSERT_EQ(h, round[0]) << "four faces round the apex";
    }

    // Where the first two faces' new curves meet.
    static constexpr vector meeting_point{0, 0, 1.1};
    // A unit vector in the xz plane. Its dot with +z is the cosine of the angle, so passing
    // acos(0.999) gives two directions whose dot is 0.999, the quantity the rows are named after.
    static vector at_angle_from_up(double angle) { return {std::sin(angle), 0, std::cos(angle)}; }

    // New curves on the four faces: the first face's up through the meeting
    // point q, the second's through q at `angle` to it (direction d1), the
    // third's through q + d1; the second face's trial surface the plane
    // z = 5, which is returned.
    node* curves_meeting_at_angle(double angle)
    {
        // The curves are laid so that neighbours share points: 0 and 1 meet at q, 1 and 2 at r2 =
        // q + d1, and 3 and 0 at (0, 0, 2). The tests record the last two themselves, which leaves
        // the pair at q as the one to be judged.
        const vector q = meeting_point;
        const vector d1 = at_angle_from_up(angle);
        const vector r2 = q + d1;
        new_curve(0, q, {0, 0, 1});
        new_curve(1, q, d1);
        new_curve(2, r2, {0, 1, 0});
        new_curve(3, {0, 0, 2}, {0.6, 0.8, 0});
        node* next_trial = n(GDS_create_plane({0, 0, 5}, {0, 0, 1}, DS_temporary, null_vector));
        LOP_set_trial_su_on_fa(round[1]->loop->face, next_trial);
        return next_trial;
    }

    // Lines that neither meet each other nor pass the apex's neighbourhood.
    void skew_curves_on(std::initializer_list<int> which)
    {
        const vector roots[4] = {{5, 0, 0}, {-5, 0, 3}, {0, 5, -4}, {1, -5, 7}};
        const vector dirs[4] = {{0, 1, 0}, {0.6, 0.8, 0}, {1, 0, 0}, {0, 0.6, 0.8}};
        for (int i : which) new_curve(i, roots[i], dirs[i]);
    }

    // The trial curve is set on the edge, so it serves both of its halfedges. The line is returned
    // so that a test can give the same curve to a second edge.
    node* new_curve(int i, vector root, vector direction)
    {
        node* line = n(GDS_create_line(root, direction, DS_temporary));
        LOP_set_trial_cu_on_ed(round[i]->edge, line);
        return line;
    }

    // Appends a hit on the curve the edge has at the moment of the call, so a test that wants a
    // hit on a new curve must set that curve first.
    LOP_trial_cvec* record(int i, vector at, node* surface, bool doubtful)
    {
        return LOP_append_trial_cvec(get_trial_cvec_list(round[i]), {curve_of_he_edge(round[i]), at, NULL_DOUBLE},
                                     surface, doubtful);
    }

    // Returns pointers to the list entries themselves, not copies, so comparing them tells whether
    // an entry is the one recorded before and not merely an equal one.
    std::vector<LOP_trial_cvec*> records(int i)
    {
        std::vector<LOP_trial_cvec*> out;
        LIST_s* list = LOP_trial_cvec_list(round[i], false);
        for (int k = 1; k <= LIS_length(list); ++k) out.push_back(reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, k)));
        return out;
    }

    static double gap(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }

    solid p;
    VERTEX_s* apex = nullptr;
    std::vector<HALFEDGE_s*> round;
};

// Each edge already has a record at the apex, which pairs with its neighbours on both sides.
// Comparing the entry pointers shows that nothing was copied, removed or replaced.
TEST_F(CompletingPoints, PointsThatCoincideRoundEveryFaceChangeNothing)
{
    std::vector<LOP_trial_cvec*> before;
    for (int i = 0; i < 4; ++i) before.push_back(record(i, {0, 0, 1}, nullptr, false));
    EXPECT_EQ(complete_trial_cvecs(round[0], 4), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records(i), std::vector<LOP_trial_cvec*>{before[i]}) << i;
}

TEST_F(CompletingPoints, TwoEmptyNeighboursOnOneCurveGetOnePairAtTheRelaxedVertexPoint)
{
    // One new curve serves both edges.
    LOP_set_trial_cu_on_ed(round[1]->edge, new_curve(0, {0, 0, 1.1}, {0, 0, 1}));
    skew_curves_on({2, 3});
    EXPECT_EQ(complete_trial_cvecs(round[0], 4), 1);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const std::vector<LOP_trial_cvec*> got = records(i);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_LT(gap(got[0]->cv.pvec, {0, 0, 1}), 1e-9);
        EXPECT_EQ(got[0]->surface, nullptr);
        EXPECT_EQ(got[0]->doubtful, 0);
    }
    EXPECT_TRUE(records(2).empty());
    EXPECT_TRUE(records(3).empty());
}

// Where two curves run nearly parallel, a small error moves their common point far along them, so
// a point carried over to the next curve is marked on both. The rows lie either side of the limit
// and also show that the mark is set afresh: at dot 0.9 a mark that was there before is cleared.
TEST_F(CompletingPoints, ACopyOntoANearlyParallelCurveMarksBothPointsDoubtful)
{
    struct row {
        const char* name;
        double angle;  // between the two new curves at their common point
        bool was_doubtful;
        unsigned char expected;
    } rows[] = {
        {"dot 0.999: both doubtful", std::acos(0.999), false, 1},
        {"dot 0.9: neither, a doubtful original cleared", std::acos(0.9), true, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fresh_pyramid());
        const vector q = meeting_point;
        const vector r2 = q + at_angle_from_up(c.angle);
        node* next_trial = curves_meeting_at_angle(c.angle);
        // The record names the trial surface of the next face, which is how the completion knows
        // where the partner belongs. The records at (0, 0, 2) and r2 provide points for the other
        // neighbours.
        LOP_trial_cvec* found = record(0, q, next_trial, c.was_doubtful);
        record(0, {0, 0, 2}, nullptr, false);
        record(1, r2, nullptr, false);
        EXPECT_EQ(complete_trial_cvecs(round[0], 4), 1);
        EXPECT_EQ(found->doubtful, c.expected);
        LOP_trial_cvec* copy = nullptr;
        // The next curve also holds the record at r2, a unit away from q, so the copy is picked
        // out by its position and not by its place in the list.
        for (LOP_trial_cvec* r : records(1))
            if (gap(r->cv.pvec, q) < 1e-9) copy = r;
        ASSERT_NE(copy, nullptr) << "the point is copied onto the next face's curve";
        EXPECT_EQ(copy->doubtful, c.expected);
    }
}

// A partner already recorded on the next face's curve is linked, not
// copied, and the pair is judged the same way: both doubtful where the
// curves run nearly parallel, both trusted otherwise.
TEST_F(CompletingPoints, APartnerAlreadyRecordedIsJudgedLikeACopy)
{
    struct row {
        const char* name;
        double angle;  // between the two new curves at their common point
        bool was_doubtful, partner_was_doubtful;
        unsigned char expected;
    } rows[] = {
        {"dot 0.999: both doubtful", std::acos(0.999), false, false, 1},
        {"dot 0.9: a doubtful original cleared", std::acos(0.9), true, false, 0},
        {"dot 0.9: a doubtful partner cleared", std::acos(0.9), false, true, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fresh_pyramid());
        const vector q = meeting_point;
        const vector r2 = q + at_angle_from_up(c.angle);
        node* next_trial = curves_meeting_at_angle(c.angle);
        LOP_trial_cvec* found = record(0, q, next_trial, c.was_doubtful);
        record(0, {0, 0, 2}, nullptr, false);
        // Differs from the copy test in this record: the partner at q is there before the call.
        // The pointer is kept to check that its own mark is changed, which a new entry at the same
        // place would not show.
        LOP_trial_cvec* partner = record(1, q, nullptr, c.partner_was_doubtful);
        record(1, r2, nullptr, false);
        EXPECT_EQ(complete_trial_cvecs(round[0], 4), 1);
        // Counts the records at q on the next curve. One means the existing partner was used; two
        // would mean that a copy had been added beside it.
        int at_q = 0;
        for (LOP_trial_cvec* r : records(1))
            if (gap(r->cv.pvec, q) < 1e-9) ++at_q;
        EXPECT_EQ(at_q, 1) << "the recorded partner is linked, no copy is made";
        EXPECT_EQ(found->doubtful, c.expected);
        EXPECT_EQ(partner->doubtful, c.expected);
    }
}

TEST_F(CompletingPoints, OnFourFacesAPointWithoutPartnerIsRemoved)
{
    // Curve 0 is the z axis and the others are skew to it and to each other, so neither of the two
    // recorded points can find a partner on a neighbouring curve. Each lies on its own curve, yet
    // both are dropped and their lists end up empty.
    skew_curves_on({1, 2, 3});
    node* own = new_curve(0, {0, 0, 1}, {0, 0, 1});
    (void)own;
    LOP_trial_cvec* lone = record(0, {0, 0, 1.5}, nullptr, false);
    LOP_trial_cvec* kept = record(1, {-5, 0, 3}, nullptr, false);
    EXPECT_EQ(complete_trial_cvecs(round[0], 4), 1);
    EXPECT_TRUE(records(0).empty()) << "the lone point is taken out of its list";
    EXPECT_TRUE(records(1).empty()) << "so is the other lone point";
    (void)lone;
    (void)kept;
}

TEST_F(CompletingPoints, TwoCurvesMeetWhereTheyCross)
{
    const vector cross_at{0.3, -0.2, 1.4};
    node* a = n(GDS_create_line(cross_at, {0.6, 0, 0.8}, DS_temporary));
    node* b = n(GDS_create_line(cross_at, {0, 1, 0}, DS_temporary));
    node* apart = n(GDS_create_line({0.3, -0.2, 2.4}, {0, 1, 0}, DS_temporary));
    // The start is moved 0.1 along `a` from the crossing, by (0.06, 0, 0.08), so meet_curve has to
    // travel along the curve to find it and cannot just hand back its start. Each answer must name
    // its own curve, since the two cvecs share the point and differ in that.
    cvec start{a, cross_at + vector{0.06, 0, 0.08}, NULL_DOUBLE};
    QCU_parameterise_cvec(&start, 0);
    cvec on_a{}, on_b{};
    ASSERT_TRUE(meet_curve(&on_a, &on_b, start, b));
    EXPECT_LT(gap(on_a.pvec, cross_at), 1e-9);
    EXPECT_LT(gap(on_b.pvec, cross_at), 1e-9);
    EXPECT_EQ(on_a.curve, a);
    EXPECT_EQ(on_b.curve, b);
    EXPECT_FALSE(meet_curve(&on_a, &on_b, start, apart)) << "skew lines a unit apart never meet";
}

}  // namespace

// ---------------------------------------------------------------------------
// Splitting a vertex of many edges
// ---------------------------------------------------------------------------

namespace {

// Fixture for the splitting of a vertex: `apex` is the vertex and `round` its halfedges in
// rotation order. A test calls use() or sets both itself, gives edges new curves and hits by
// index, and calls run(). The halfedges in `round` stay valid as markers after a split, so their
// vertex tells which side each edge went to.
class SplittingVertices : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.kind = 5;
        rd.tolerance = NULL_DOUBLE;
    }

    void TearDown() override
    {
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    // The halfedges ending at the vertex in rotation order from its first.
    static std::vector<HALFEDGE_s*> rotation(VERTEX_s* v)
    {
        // Steps from one halfedge ending at the vertex to the next until the first comes round
        // again. The limit of 20 keeps a broken ring from looping for ever; such a ring then fails
        // the size checks of the tests.
        std::vector<HALFEDGE_s*> out;
        HALFEDGE_s* h = v->halfedge;
        do {
            out.push_back(h);
            h = h->forward->other;
        } while (h != v->halfedge && out.size() < 20);
        return out;
    }

    void use(const solid& s)
    {
        // Takes the last vertex of the solid as the apex, so it fits solids that list the apex
        // after the base corners, as both pyramid helpers do.
        apex = s.vertices.back();
        round = rotation(apex);
    }

    LOP_trial_cvec* hit(int i, vector at, bool doubtful = false)
    {
        return LOP_append_trial_cvec(get_trial_cvec_list(round[i]), {curve_of_he_edge(round[i]), at, NULL_DOUBLE},
                                     nullptr, doubtful);
    }

    void new_curve(int i, vector root, vector direction)
    {
        // The direction is scaled to unit length, so tests may pass differences of points or
        // vectors such as (1, 0, 0.2). It must not be zero, as the length is a divisor.
        const double l = std::sqrt(dot(direction, direction));
        LOP_set_trial_cu_on_ed(round[i]->edge, n(GDS_create_line(root, (1 / l) * direction, DS_temporary)));
    }

    int run()
    {
        // The surfaces are numbered starting from round[0], and the method under test gets the
        // same halfedge and count, so that entry and edge belong together.
        node** surfaces = LOP__number_surfs_at_vx(round[0], static_cast<int>(round.size()));
        return LOP__process_multi_edge_vx(&rd, round[0], surfaces, static_cast<int>(round.size()), null_box);
    }

    vector trial_point(VERTEX_s* v) const
    {
        // A vertex without trial data or without geometry gives null_vector, which lets a test ask
        // with vector_is_null whether a point has been set.
        const LOP_trial_record* r = LOP_get_trial_data(n(v));
        if (r == nullptr || r->geometry == nullptr) return null_vector;
        return reinterpret_cast<POINT_s*>(r->geometry)->pvec;
    }

    static double gap(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }

    static std::vector<vector> pentagon()
    {
        std::vector<vector> out;
        for (int k = 0; k < 5; ++k) out.push_back({std::cos(2 * M_PI * k / 5), std::sin(2 * M_PI * k / 5), 0});
        return out;
    }

    static int edge_count(const BODY_s* b)
    {
        int count = 0;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++count;
        return count;
    }

    const BODY_s* p_body() const { return apex->halfedge->loop->face->shell->body; }

    replace_data rd{};
    VERTEX_s* apex = nullptr;
    std::vector<HALFEDGE_s*> round;
};

TEST_F(SplittingVertices, AVertexOfThreeEdgesOrOnASheetBoundaryIsNotForThisMethod)
{
    round = rotation(vertex(0));
    apex = vertex(0);
    EXPECT_EQ(run(), 1);
    // The refusal is recorded as well as returned: the latest error must name this routine and be
    // a warning, so it does not interrupt the caller, who can turn to another method.
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_STREQ(last.routine, "LOP__process_multi_edge_vx");
    EXPECT_EQ(last.error_class, ERR_warning);

    use(pyramid(2, 2));
    FACE_s* open = round[1]->loop->face;
    node* own = open->surface;
    // Taking the surface from one face makes the apex look like a vertex on a sheet's boundary.
    // Four edges would suffice otherwise, so the refusal here comes from the open face. The
    // surface is put back before anything else uses the body.
    open->surface = nullptr;
    node** surfaces = LOP__number_surfs_at_vx(round[0], 4);
    EXPECT_EQ(LOP__process_multi_edge_vx(&rd, round[0], surfaces, 4, null_box), 1);
    open->surface = own;
    EXPECT_EQ(LOP_get_trial_data(n(apex)), nullptr);
}

TEST_F(SplittingVertices, FourEdgesWhosePointsNearlyMeetTakeAFittingPoint)
{
    use(pyramid(2, 2));
    const vector top = apex->point->pvec;
    // The four points differ by a quarter of the linear resolution along the axes, so the farthest
    // pair is about 0.35 of it apart. One point can serve all edges within the ordinary
    // resolution, which is why the vertex keeps its NULL_DOUBLE tolerance.
    const double close = RES_session_linear() / 4;
    hit(0, top + vector{0, 0, close});
    hit(1, top);
    hit(2, top + vector{close, 0, 0});
    hit(3, top + vector{0, close, 0});
    const int edges = edge_count(p_body());
    EXPECT_EQ(run(), 0);
    EXPECT_LT(gap(trial_point(apex), top), RES_session_linear());
    EXPECT_EQ(apex->tolerance, NULL_DOUBLE);
    EXPECT_EQ(edge_count(p_body()), edges) << "no split";
}

TEST_F(SplittingVertices, PointsWithinTheOperationsToleranceRaiseTheVertexTolerance)
{
    // The new curve of edge i runs through the points x[i - 1] and x[i],
    // 3e-5 round the apex: neighbouring curves meet there, and the four
    // points lie within the operation's tolerance of every face.
    use(pyramid(2, 2));
    rd.tolerance = 1e-4;
    const vector top = apex->point->pvec;
    std::vector<vector> x;
    for (int i = 0; i < 4; ++i) {
        // The points sit at 45, 135, 225 and 315 degrees, 3e-5 from the apex and in its horizontal
        // plane. That is within the operation's tolerance of 1e-4, so one point is enough, but the
        // vertex must take on that tolerance to cover the others.
        const double a = M_PI / 4 + M_PI / 2 * i;
        x.push_back(top + vector{3e-5 * std::cos(a), 3e-5 * std::sin(a), 0});
    }
    for (int i = 0; i < 4; ++i) {
        // (i + 3) % 4 is i - 1 taken round the ring: for i = 0 it gives 3. Curve 0 therefore runs
        // from x[3] to x[0], and since `from` is recorded first, x[3] is the first point met, the
        // one the test expects.
        const vector from = x[(i + 3) % 4], to = x[i];
        new_curve(i, from, to - from);
        hit(i, from);
        hit(i, to);
    }
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(apex->tolerance, 1e-4);
    EXPECT_LT(gap(trial_point(apex), x[3]), 1e-12) << "the first point, which fits the operation's tolerance";
}

TEST_F(SplittingVertices, FiveEdgesOfWhichAllButOneMeetTakeTheCommonPoint)
{
    use(pyramid_over(pentagon(), {0, 0, 1}));
    ASSERT_EQ(round.size(), 5u);
    const vector top = apex->point->pvec;
    // Edge 0 gets a curve and a hit ten units away while the other four share the apex. A single
    // edge that disagrees is not enough for a split: the common point is taken and the number of
    // edges stays the same.
    new_curve(0, {10, 0, 0}, {0, 1, 0});
    hit(0, {10, 0, 0});
    for (int i = 1; i < 5; ++i) hit(i, top);
    const int edges = edge_count(p_body());
    EXPECT_EQ(run(), 0);
    EXPECT_LT(gap(trial_point(apex), top), 1e-12);
    EXPECT_EQ(edge_count(p_body()), edges) << "no split";
}

TEST_F(SplittingVertices, FiveEdgesOfWhichTwoNeighboursMeetSplitIntoThreeAndFour)
{
    struct row {
        const char* name;
        bool same_surface_beside;  // the faces either side of the new edge
    } rows[] = {
        {"different surfaces beside the new edge: the new vertex is marked smooth 0", false},
        {"one surface beside the new edge: the new vertex takes its own hit", true},
    };
    // Declared outside the rows because it is read again after the loop, where it holds the answer
    // of the last row. Within a row the name LOP__modify_edge is let through so that the state
    // left by the split can still be examined.
    std::string missing;
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const solid s = pyramid_over(pentagon(), {0, 0, 1});
        use(s);
        ASSERT_EQ(round.size(), 5u);
        // The record is shared by the rows, so the halfedge of the previous split is cleared; the
        // expectation near the end then speaks of this row's split alone.
        rd.first_split_halfedge = nullptr;
        std::vector<void*> sides;
        for (HALFEDGE_s* h : round) sides.push_back(h->loop->face);
        LOP__make_face_sets(pointer_list(sides), false);
        if (c.same_surface_beside) {
            // The new edge runs between the faces of round[2] and round[0].
            node* shared = n(GDS_create_plane({0, 0, 2}, {0, 0, 1}, DS_temporary, null_vector));
            LOP_set_trial_su_on_fa(round[0]->loop->face, shared);
            LOP_set_trial_su_on_fa(round[2]->loop->face, shared);
        }
        // Curves 1 and 2 both pass through q and have their hits there. The other three run far
        // apart, each with a point no neighbour shares, so 1 and 2 are the only pair to keep
        // together.
        const vector q{0, 0, 1.1}, own{10, 0, 0};
        new_curve(0, own, {0, 1, 0});
        new_curve(1, q, {1, 0, 0.2});
        new_curve(2, q, {0, 1, 0.2});
        new_curve(3, {0, 10, 5}, {1, 0, 0});
        new_curve(4, {-10, -10, -7}, {0, 0.6, 0.8});
        hit(0, own);
        hit(1, q);
        hit(2, q);
        hit(3, {0, 10, 5});
        hit(4, {-10, -10, -7});
        const int edges = edge_count(s.body);
        int result = -1;
        missing = missing_service([&] { result = run(); });
        ASSERT_TRUE(missing.empty() || missing == "LOP__modify_edge") << missing;
        ASSERT_EQ(edge_count(s.body), edges + 1) << "one new edge";
        // Five edges become two vertices joined by a new edge, which counts at both. The apex
        // keeps 1 and 2 and the new edge, making 3; the new vertex gets 3, 4 and 0 and the new
        // edge, making 4.
        EXPECT_EQ(LOP_n_edges_at_he_vertex(round[1]), 3) << "the meeting pair stays with the new edge";
        EXPECT_LT(gap(trial_point(apex), q), 1e-12);
        // Read again after the run: the split has moved halfedge 0 to the new vertex, while
        // round[1] still ends at the apex.
        VERTEX_s* made = round[0]->vertex;
        ASSERT_NE(made, apex);
        EXPECT_EQ(LOP_n_edges_at_he_vertex(round[0]), 4);
        // Between different surfaces the new vertex has no point yet and carries the smoothness
        // mark 0, which leaves it for later computation. With one surface on both sides there is
        // no mark and the vertex takes the hit of edge 0 directly.
        const auto* mark = static_cast<const unsigned char*>(DS_find_ephemeral(made, LOP_eph_smoothness));
        if (c.same_surface_beside) {
            EXPECT_EQ(mark, nullptr);
            EXPECT_LT(gap(trial_point(made), own), 1e-12);
        } else if (missing == "LOP__modify_edge") {
            // As the split leaves it, before the new edge is computed.
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(*mark, 0);
            EXPECT_TRUE(vector_is_null(trial_point(made)));
        } else {
            EXPECT_TRUE((mark != nullptr && *mark == 0) || !vector_is_null(trial_point(made)))
                << "the new vertex waits with its mark or has its point";
        }
        EDGE_s* joining = nullptr;
        // The new edge is found by its ends: among the halfedges ending at the new vertex, the one
        // whose partner ends at the apex.
        for (HALFEDGE_s* h = made->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->edge != nullptr && h->other != nullptr && h->other->vertex == apex) joining = h->edge;
        ASSERT_NE(joining, nullptr);
        if (missing == "LOP__modify_edge") {
            EXPECT_NE(DS_find_ephemeral(joining, LOP_eph_smoothness), nullptr) << "the new edge is still to be computed";
        }
        EXPECT_EQ(rd.first_split_halfedge, round[0]);
        if (missing.empty()) {
            EXPECT_EQ(result, 0);
        }
    }
    ASSERT_FALSE(missing == "LOP__modify_edge") << "the call failed: LOP__modify_edge raised a failure";
}

TEST_F(SplittingVertices, ASecondLapClumpGrowsOverEveryNeighbourSharingItsPoint)
{
    // Edges 1, 2 and 3 each carry the apex and, first met from the far end,
    // the middle of the edge: the first lap finds no neighbours whose own
    // points meet; the second finds the apex shared by 1 and 2 and grows the
    // clump over 3, which shares it too, but not over 4.
    const solid s = pyramid_over(pentagon(), {0, 0, 1});
    use(s);
    ASSERT_EQ(round.size(), 5u);
    std::vector<void*> sides;
    for (HALFEDGE_s* h : round) sides.push_back(h->loop->face);
    LOP__make_face_sets(pointer_list(sides), false);
    const vector top = apex->point->pvec;
    for (int i = 1; i <= 3; ++i) {
        // round[i] ends at the apex, so its partner ends at the far corner. Seen from there the
        // midpoint comes before the apex, although the apex is recorded first below; that makes
        // the midpoint the edge's own point in the first lap.
        const vector corner = round[i]->other->vertex->point->pvec;
        new_curve(i, corner, top - corner);
        hit(i, top);
        hit(i, 0.5 * (top + corner));
    }
    // Edges 0 and 4 run far off, each with a point of its own.
    new_curve(0, {10, 0, 0}, {0, 1, 0});
    new_curve(4, {-10, -10, -7}, {0, 0.6, 0.8});
    hit(0, {10, 0, 0});
    hit(4, {-10, -10, -7});
    const int edges = edge_count(s.body);
    std::string missing = missing_service([&] { run(); });
    ASSERT_TRUE(missing.empty() || missing == "LOP__modify_edge") << missing;
    ASSERT_EQ(edge_count(s.body), edges + 1) << "one new edge";
    EXPECT_EQ(round[1]->vertex, apex);
    EXPECT_EQ(round[3]->vertex, apex) << "the third sharer stays in the clump";
    EXPECT_NE(round[4]->vertex, apex);
    // The clump keeps edges 1, 2 and 3 and gains the new edge, 4 in all. The new vertex has edges
    // 4 and 0 and the new edge, 3 in all. Had the clump stopped at the first pair, these numbers
    // would be 3 and 4.
    EXPECT_EQ(LOP_n_edges_at_he_vertex(round[1]), 4) << "three sharers and the new edge";
    EXPECT_EQ(LOP_n_edges_at_he_vertex(round[4]), 3);
}

TEST_F(SplittingVertices, ThePointFirstMetFromTheFarEndOfTheEdge)
{
    use(pyramid(2, 2));
    HALFEDGE_s* h = round[0];
    const vector corner = h->other->vertex->point->pvec, top = apex->point->pvec;
    // Placed at 0.3 and 0.7 of the way from the corner to the apex. The point at 0.3 is recorded
    // second and is still the answer, so the order along the edge counts and not the order in the
    // list. Passing true skips doubtful entries, which leaves the one at 0.7.
    const vector near_corner = corner + 0.3 * (top - corner), near_top = corner + 0.7 * (top - corner);
    EXPECT_EQ(determine_trial_cv(h, false), nullptr) << "no list";
    LOP_trial_cvec* late = hit(0, near_top);
    EXPECT_EQ(determine_trial_cv(h, false), late) << "one entry";
    LOP_trial_cvec* early = hit(0, near_corner, true);
    EXPECT_EQ(determine_trial_cv(h, false), early);
    EXPECT_EQ(determine_trial_cv(h, true), late) << "the doubtful entry passed over";
    // The far vertex with a trial point beyond both: the walk starts there.
    LOP_set_trial_geom(n(h->other->vertex), n(EUL_create_point(corner + 0.9 * (top - corner), DS_temporary)));
    EXPECT_EQ(determine_trial_cv(h, false), late);
}

TEST_F(SplittingVertices, FourSurfacesJoinTheShortDiagonal)
{
    use(pyramid(2, 2));
    // Common points of (q2, q1), (q1, q0), (q0, q3), (q3, q2).
    struct row {
        const char* name;
        vector a, b, c, d;
        // The halfedge handed back is the one before the chosen pair in rotation. B is shared by
        // halfedges 0 and 1, so 3 comes back; A is shared by 1 and 2, so 0 does.
        int expected_he;  // index in the rotation of the halfedge handed back
        int expected_point;  // 0 a, 1 b
    } rows[] = {
        {"C-A long against B-D: the pair B", {1, 0, 0}, {0, 0.5, 0}, {-1, 0, 0}, {0, -0.5, 0}, 3, 1},
        {"B-D long against C-A: the pair A", {0.5, 0, 0}, {0, 1, 0}, {-0.5, 0, 0}, {0, -1, 0}, 0, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(use(pyramid(2, 2)));
        // Each point is recorded on the two edges that share it: A on 1 and 2, B on 0 and 1, C on
        // 0 and 3, D on 2 and 3. In the first row A and C are 2 apart and B and D 1, so the new
        // edge is to join B and D; the second row turns this round.
        hit(0, c.b), hit(0, c.c);
        hit(1, c.a), hit(1, c.b);
        hit(2, c.a), hit(2, c.d);
        hit(3, c.c), hit(3, c.d);
        LOP_trial_cvec *record = nullptr, *other = nullptr;
        HALFEDGE_s* h = round[0];
        ASSERT_TRUE(choose_four_edge_pairing(&record, &other, &h));
        EXPECT_EQ(h, round[c.expected_he]);
        EXPECT_LT(gap(record->cv.pvec, c.expected_point == 0 ? c.a : c.b), 1e-12);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Splitting a vertex on a sheet's boundary: the cube's corner 4 with the face
// x = 0 taken as the outside of the sheet
// ---------------------------------------------------------------------------

namespace {

// Reuses the splitting fixture on a cube corner of three edges. `outside` is the face that the
// tests strip of its surface, and `inner` is the index of the one edge at the corner that does not
// touch this face; the other two are the boundary edges of the sheet.
class SheetBoundaryVertex : public SplittingVertices {
protected:
    void SetUp() override
    {
        SplittingVertices::SetUp();
        apex = vertex(4);
        round = rotation(apex);
        ASSERT_EQ(round.size(), 3u);
        for (int i = 0; i < 6; ++i) {
            bool at_x0 = true;
            // The face is recognised by all its corners having x exactly 0. It still has its
            // surface at the end of SetUp; each test removes it when it wants the boundary, which
            // lets the first test see the vertex with three surfaces.
            for (HALFEDGE_s* h : EUL__fins_of_loop(face(i)->loop)) at_x0 = at_x0 && h->vertex->point->pvec.x == 0;
            if (at_x0) outside = face(i);
        }
        ASSERT_NE(outside, nullptr);
        for (int i = 0; i < 3; ++i)
            if (round[i]->edge == edge_between(4, 5)) inner = i;
        ASSERT_GE(inner, 0);
    }

    int sheet_run(bool* finished, HALFEDGE_s** extended, int given)
    {
        // `given` is the index of the halfedge to start from. The surfaces are numbered from the
        // same halfedge, so the two stay in step.
        node** surfaces = LOP__number_surfs_at_vx(round[given], 3);
        return LOP__process_sheet_bdry_vx(finished, extended, &rd, round[given], surfaces, 3, null_box);
    }

    // A straight SP-curve on the plane through `origin` with the normal,
    // running from `origin` along `along` for `length`.
    static node* sp_line(vector origin, vector normal, vector along, double length)
    {
        // `along` becomes the plane's first axis, so the parameter of the curve is the distance
        // from `origin` and its range is 0 to `length`. The tests use this to read a lengthening
        // straight from the range.
        node* plane = n(GDS_create_plane(origin, normal, DS_temporary, along));
        return CNS_sp_curve_uv_line(plane, 0, 0, length, false, DS_temporary);
    }

    static interval range_of(node* curve)
    {
        QCU_p_space_class cls{};
        QCU_classify_p_space(&cls, curve);
        return cls.range;
    }

    FACE_s* outside = nullptr;
    int inner = -1;
};

// Both refusals are tested separately: the untouched corner has the right number of edges but a
// surface on all three faces, and the pyramid's apex has four edges. Either way the answer is 1.
TEST_F(SheetBoundaryVertex, OnlyAVertexOfThreeEdgesAndTwoSurfacesIsForThisMethod)
{
    bool finished = true;
    HALFEDGE_s* extended = nullptr;
    EXPECT_EQ(sheet_run(&finished, &extended, 0), 1) << "three surfaces";
    ASSERT_EQ(MOD_unattach_geometry(n(outside), false), 1);
    use(pyramid(2, 2));
    node** surfaces = LOP__number_surfs_at_vx(round[0], 4);
    EXPECT_EQ(LOP__process_sheet_bdry_vx(&finished, &extended, &rd, round[0], surfaces, 4, null_box), 1)
        << "four edges";
}

TEST_F(SheetBoundaryVertex, TwoCloseBoundaryPointsThatFitGiveTheFirst)
{
    ASSERT_EQ(MOD_unattach_geometry(n(outside), false), 1);
    const vector at = apex->point->pvec;
    const vector near = at + vector{0, 0, RES_session_linear() / 4};
    // The first boundary edge in rotation gets the corner's exact point and is also the start of
    // the run. The tight limit of 1e-15 below shows that this point is taken as it is and not
    // averaged with the other, a quarter of the resolution away.
    int first = -1;
    for (int i = 0; i < 3; ++i)
        if (i != inner) {
            if (first < 0) first = i;
            hit(i, i == first ? at : near);
        }
    const int edges = edge_count(body);
    bool finished = true;
    HALFEDGE_s* extended = nullptr;
    EXPECT_EQ(sheet_run(&finished, &extended, first), 0);
    EXPECT_TRUE(finished);
    EXPECT_LT(gap(trial_point(apex), at), 1e-15);
    EXPECT_EQ(edge_count(body), edges) << "no split";
}

TEST_F(SheetBoundaryVertex, PointsOffTheInteriorCurveLengthenTheOtherCurves)
{
    ASSERT_EQ(MOD_unattach_geometry(n(outside), false), 1);
    // The top face moved up: the interior edge's new curve runs along x at
    // z = 0.011; the boundary edges' new curves stop short of it.
    new_curve(inner, {0, 0, 0.011}, {1, 0, 0});
    node* vertical = sp_line({0, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0.0095);
    node* along_y = sp_line({0, 0, 0.01}, {0, 0, 1}, {0, 1, 0}, 0.01);
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(along_y, nullptr);
    LOP_set_trial_cu_on_ed(edge_between(0, 4), vertical);
    LOP_set_trial_cu_on_ed(edge_between(4, 6), along_y);
    int given = -1;
    for (int i = 0; i < 3; ++i) {
        if (i == inner) continue;
        if (given < 0) given = i;
        hit(i, round[i]->edge == edge_between(0, 4) ? vector{0, 0, 0.0095} : vector{0, 0.001, 0.01});
    }
    const int edges = edge_count(body);
    bool finished = true;
    HALFEDGE_s* extended = nullptr;
    EXPECT_EQ(sheet_run(&finished, &extended, given), 0);
    // A result of 0 with `finished` false means that the curves have been changed and the vertex
    // has to be tried again. No trial point is set, and the records are emptied because they
    // belong to the shorter curves.
    EXPECT_FALSE(finished);
    EXPECT_EQ(edge_count(body), edges) << "no split";
    EXPECT_EQ(LOP_get_trial_data(n(apex)), nullptr);
    for (HALFEDGE_s* h : round) EXPECT_EQ(LIS_length(LOP_trial_cvec_list(h, false)), 0) << "records gone";
    const interval v_range = range_of(vertical), y_range = range_of(along_y);
    // Each curve grows by a tenth of its length at both ends: 0.0095 gives 0.00095, so the range
    // becomes -0.00095 to 0.01045, and 0.01 gives 0.001, so it becomes -0.001 to 0.011.
    EXPECT_NEAR(v_range.low, -0.00095, 1e-12);
    EXPECT_NEAR(v_range.high, 0.01045, 1e-12);
    EXPECT_NEAR(y_range.low, -0.001, 1e-12);
    EXPECT_NEAR(y_range.high, 0.011, 1e-12);
    ASSERT_NE(extended, nullptr);
    EXPECT_NE(extended->edge, round[given]->edge) << "a halfedge of the other lengthened edge";
}

TEST_F(SheetBoundaryVertex, PointsOnTheInteriorCurveSplitTheVertexAlongIt)
{
    ASSERT_EQ(MOD_unattach_geometry(n(outside), false), 1);
    // The face sets are made from the five faces that still have a surface; the outside face is
    // left out.
    std::vector<void*> surfaced;
    for (int i = 0; i < 6; ++i)
        if (face(i) != outside) surfaced.push_back(face(i));
    LOP__make_face_sets(pointer_list(surfaced), false);
    new_curve(inner, {0, 0, 0.011}, {1, 0, 0});
    // Fetched before the run, so that the curve of the new edge can be compared with it by pointer
    // at the end.
    node* interior_curve = LOP_get_trial_data(n(round[inner]->edge))->geometry;
    // The hit nearer the far vertex (0.01, 0, 0.01) leads and stays.
    const vector lead{0.001, 0, 0.011}, trail{0, 0, 0.011};
    int given = -1, leading = -1;
    for (int i = 0; i < 3; ++i) {
        if (i == inner) continue;
        if (given < 0) given = i;
        const bool first = leading < 0;
        if (first) leading = i;
        hit(i, first ? lead : trail);
    }
    const int edges = edge_count(body);
    bool finished = false;
    HALFEDGE_s* extended = nullptr;
    EXPECT_EQ(sheet_run(&finished, &extended, given), 0);
    EXPECT_TRUE(finished);
    ASSERT_EQ(edge_count(body), edges + 1) << "one new edge";
    EXPECT_LT(gap(trial_point(apex), lead), 1e-15);
    // The indices 0, 1 and 2 add up to 3, so taking away the interior and the leading one leaves
    // the other boundary edge. Its halfedge must now end at the new vertex.
    int trailing = 3 - inner - leading;
    VERTEX_s* made = round[trailing]->vertex;
    ASSERT_NE(made, apex);
    EXPECT_LT(gap(trial_point(made), trail), 1e-15);
    HALFEDGE_s* joining = nullptr;
    // The joining edge must have the interior edge's trial curve as its own trial geometry, the
    // same node and not a copy, so that the two stretches continue one another along one curve.
    for (HALFEDGE_s* h = made->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->edge != nullptr && h->other != nullptr && h->other->vertex == apex) joining = h;
    ASSERT_NE(joining, nullptr);
    const LOP_trial_record* along = LOP_get_trial_data(n(joining->edge));
    ASSERT_NE(along, nullptr);
    EXPECT_EQ(along->geometry, interior_curve) << "the new edge runs along the interior curve";
}

}  // namespace
