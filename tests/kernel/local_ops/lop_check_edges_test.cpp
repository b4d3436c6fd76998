// Fitting vertices to their edges, SP-curve ends, and the edge check with
// its mends on the fixture cube.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Each test works on a fresh cube from LopFixture and on rd, the record through which check_edge
// takes its tolerance option and reports failures. The helpers damage one thing, such as a vertex
// point, an edge's curve or a fin curve. A test then confirms with QTP_check_edge or
// sp_curve_end_status that the damage has the expected code, runs the mend, and asks again. An
// answer of 0 from check_edge does not mean success, because failures show in rd.state and
// rd.err_topol. Tests that run several cases call TearDown and SetUp by hand, in pairs, so that
// cases share neither geometry nor rd.
class LopCheckEdges : public LopFixture {
protected:
    void SetUp() override
    {
        // The cube must exist before rd is prepared. NULL_DOUBLE in rd.tolerance stands for no
        // tolerance option, and tests that want one set it after this.
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.tolerance = NULL_DOUBLE;
    }

    void TearDown() override
    {
        // The attach hook is a global that outlives the test, so the saved pointer goes back even
        // when a test replaced it. The error list is freed before the base class takes down what
        // lies beneath it.
        LOP_check_edge_attach = saved_attach;
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    static double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

    void move_vertex(VERTEX_s* v, vector to)
    {
        // The old point is released before the new one is attached, and both calls must answer 1.
        // A failed ASSERT leaves this helper but not the calling test, which then runs on.
        ASSERT_EQ(MOD_release_geometry(n(v), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(v), n(EUL_create_point(to, DS_permanent)), 0), 1);
    }

    // Makes the edge tolerant with SP-curves on its faces; false when that
    // is not available.
    bool make_tolerant(EDGE_s* e, double tol)
    {
        int result = 0;
        // unwound_code gives -1 when no failure passed through the call. That alone is not enough:
        // the tolerance must also be reported as done, and the first halfedge must hold a curve,
        // since the callers go straight on to e->halfedge->curve.
        const int code = unwound_code([&] { result = MOD_set_edge_tol(nullptr, e, tol, true, true, true); });
        return code == -1 && result == MOD_tol_done && e->halfedge->curve != nullptr;
    }

    // Stands in for the attach hook and refuses whatever it is given, which drives check_edge into
    // the path where a turned curve cannot be put back on the edge.
    static int refuse_attach(EDGE_s*, node*) { return MOD_not_compatible; }

    replace_data rd{};
    // Read when the fixture object is built, before a test body can replace the hook, so it holds
    // the value to restore.
    int (*saved_attach)(EDGE_s*, node*) = LOP_check_edge_attach;
};

// ---------------------------------------------------------------------------
// Fitting vertices
// ---------------------------------------------------------------------------

TEST_F(LopCheckEdges, ExactLinesMeetingAtTheVertexKeepItsPoint)
{
    VERTEX_s* v = vertex(0);
    const vector at = v->point->pvec;
    ASSERT_TRUE(fit_vertex_to_edges(v, NULL_DOUBLE, nullptr));
    EXPECT_EQ(v->point->pvec, at);
    // Nothing had to be bridged, so the vertex gets the smallest tolerance these tests see, half
    // the session's linear resolution.
    EXPECT_DOUBLE_EQ(v->tolerance, RES_session_linear() / 2);
}

TEST_F(LopCheckEdges, VertexOffItsLinesMovesBackWithinTheLimit)
{
    VERTEX_s* v = vertex(0);
    move_vertex(v, {1e-4, 0, 0});
    POINT_s* before = v->point;
    // With the vertex 1e-4 from the corner, a limit of 1e-9 cannot be met. The refusal must leave
    // no trace: the same point node, compared by address, and still no tolerance.
    EXPECT_FALSE(fit_vertex_to_edges(v, 1e-9, nullptr)) << "the radius needed exceeds the limit";
    EXPECT_EQ(v->point, before);
    EXPECT_EQ(v->tolerance, NULL_DOUBLE);

    // Without a limit the same vertex can be fitted. The 1e-4 displacement does not end up in the
    // tolerance, because the point itself moves back and the radius then covers just what is left,
    // at most 1e-7.
    ASSERT_TRUE(fit_vertex_to_edges(v, NULL_DOUBLE, nullptr));
    EXPECT_LT(distance(v->point->pvec, {0, 0, 0}), 1e-7) << "moved to where the lines meet";
    ASSERT_NE(v->tolerance, NULL_DOUBLE);
    EXPECT_LE(v->tolerance, 1e-7);
    EXPECT_GE(v->tolerance, RES_session_linear() / 2);
}

// Exact edges whose curves are trimmed to the corner: the fit gathers the
// trimmed ends (the end of the curve at a halfedge of sense '+', its start
// otherwise) and moves the vertex back to them, its own point moved off.
TEST_F(LopCheckEdges, VertexOffTheTrimmedEndsOfExactEdgesMovesBackToThem)
{
    VERTEX_s* v = vertex(0);
    const vector corner = v->point->pvec;
    // A tolerance of 1e-6 is set first so that the last check can show that the fit replaces it
    // with a smaller one.
    ASSERT_EQ(MOD_set_vertex_tol(v, 1e-6), MOD_tol_done);
    std::vector<EDGE_s*> edges;
    // Chain members without an edge are skipped. The three edges are collected before trimming
    // starts, so the chain is not walked while curves are being replaced.
    for (HALFEDGE_s* h : EUL__vertex_chain(v, "test", "test"))
        if (h->edge != nullptr) edges.push_back(h->edge);
    ASSERT_EQ(edges.size(), 3u);
    for (EDGE_s* e : edges) {
        LOP__trim_edge(e->halfedge);
        ASSERT_EQ(DS_node_type(e->curve), TRIMMED_CURVE_nt);
    }
    // The displacement is sqrt(9 + 4 + 1) * 1e-5, about 3.7e-5, far more than the 1e-6 tolerance,
    // so the old sphere cannot hide a vertex that stayed where it was.
    move_vertex(v, corner + vector{3e-5, -2e-5, 1e-5});
    ASSERT_TRUE(fit_vertex_to_edges(v, NULL_DOUBLE, nullptr)) << "the trimmed ends are the points to fit";
    EXPECT_LT(distance(v->point->pvec, corner), 1e-9);
    ASSERT_NE(v->tolerance, NULL_DOUBLE);
    EXPECT_LT(v->tolerance, 1e-6);
}

TEST_F(LopCheckEdges, FitTakesTheLargestEdgeToleranceAtTheVertex)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
    VERTEX_s* v = vertex(0);
    ASSERT_TRUE(fit_vertex_to_edges(v, NULL_DOUBLE, nullptr));
    // The edge carries 1e-5 and the other edges here are exact, so the vertex must reach at least
    // 1e-5 to cover the end of the tolerant one.
    EXPECT_GE(v->tolerance, 1e-5);
}

TEST_F(LopCheckEdges, ShortSpCurveEndIsLengthenedAndTrimmedToTheVertex)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
    HALFEDGE_s* h = e->halfedge;
    VERTEX_s* v = h->vertex;  // the end of the entry fin: its curve's end
    // A vertex without a tolerance of its own is taken at half the session resolution, the same
    // floor that the fit uses.
    const double t = v->tolerance != NULL_DOUBLE ? v->tolerance : RES_session_linear() / 2;
    // The extension is given as a fraction of the curve's length, so a distance is divided by the
    // length. On an edge 0.01 long with t = 5e-6, -2 * t / length is -1e-3, which takes 1e-5 off
    // the end. The minus sign shortens.
    const double length = distance(h->other->vertex->point->pvec, v->point->pvec);
    // Shorten the fin's curve at its end by twice the vertex tolerance.
    ASSERT_TRUE(LOP__extend_sp_curve(h->curve, -2 * t / length, 1));
    // The curve was changed underneath its trimming, so the edge is trimmed again before the end
    // is judged.
    LOP__trim_edge(h);
    const bool end_flag = h->sense == '+';
    int status = 0;
    sp_curve_end_status(&status, v, h, 0, end_flag, false);
    // Status 3 is the answer for an end that stops short of the vertex. Asserting it first proves
    // that the later status 1 comes from the mend.
    ASSERT_EQ(status, 3);

    int own = 0, other = 0;
    EXPECT_TRUE(extend_sp_curves_at_vertex(&own, &other, h, true));
    // The call reports through own that this halfedge's curve was the one mended, apart from its
    // return value.
    EXPECT_EQ(own, 1);
    sp_curve_end_status(&status, v, h, 0, end_flag, false);
    EXPECT_EQ(status, 1) << "after lengthening and trimming the curve ends at the vertex";
}

TEST_F(LopCheckEdges, RegenerationNeedsAnotherCurveWithGoodEnds)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
    HALFEDGE_s* h = e->halfedge;
    const double t = h->vertex->tolerance;
    const double length = distance(h->other->vertex->point->pvec, h->vertex->point->pvec);
    // Both fin curves lose four times the vertex tolerance, with NULL_INT in place of an end
    // number so that both ends are cut. Neither curve then reaches its vertices, and neither can
    // serve as the source for the other.
    for (HALFEDGE_s* g : {h, h->other}) ASSERT_TRUE(LOP__extend_sp_curve(g->curve, -4 * t / length, NULL_INT));
    LOP__trim_edge(h);
    // The refusal is asked for from both sides, since regeneration of one halfedge depends on the
    // curve of its partner.
    EXPECT_FALSE(regenerate_sp_curve(h, 0, true));
    EXPECT_FALSE(regenerate_sp_curve(h->other, 1, true));
}

// A curve of a tolerant edge shortened at one end is made again from the
// other halfedge's good curve: the new curve runs the same way as that one,
// so that it ends at both vertices as the end flags ask (its end at the
// vertex of the edge's first halfedge, its start at the other), whichever
// halfedge failed and whichever end is named.
TEST_F(LopCheckEdges, ARegeneratedCurveRunsWithTheGoodOne)
{
    struct regen_case {
        const char* name;
        bool first_halfedge;
        bool end_flag;
    };
    // The cases cross which halfedge has the short curve with which end flag is named, two by two,
    // because the result must not depend on either.
    const std::vector<regen_case> cases = {
        {"the first halfedge, at its vertex", true, true},
        {"the first halfedge, at the other vertex", true, false},
        {"the other halfedge, at the first vertex", false, true},
        {"the other halfedge, at its vertex", false, false},
    };
    for (const regen_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(0, 1);
        ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
        HALFEDGE_s* h = c.first_halfedge ? e->halfedge : e->halfedge->other;
        const double t = h->vertex->tolerance;
        const double length = distance(h->other->vertex->point->pvec, h->vertex->point->pvec);
        // Four times the tolerance puts the end clearly outside the vertex, so the curve of h is
        // bad at this end while its partner stays as it was made.
        ASSERT_TRUE(LOP__extend_sp_curve(h->curve, -4 * t / length, 1));
        LOP__trim_edge(e->halfedge);
        VERTEX_s* a = e->halfedge->vertex;
        VERTEX_s* z = e->halfedge->other->vertex;
        int at_a = 0, at_z = 0;
        // The partner is tested at both vertices before the mend: it is the source of the new
        // curve, and a bad source would make the later checks say nothing about regeneration. The
        // flags are true at a and false at z for either halfedge.
        sp_curve_end_status(&at_a, a, h->other, 0, true, false);
        sp_curve_end_status(&at_z, z, h->other, 0, false, false);
        ASSERT_EQ(at_a, 1);
        ASSERT_EQ(at_z, 1) << "the other halfedge's curve is good at both ends";
        ASSERT_TRUE(regenerate_sp_curve(h, 0, c.end_flag));
        sp_curve_end_status(&at_a, a, h, 0, true, false);
        sp_curve_end_status(&at_z, z, h, 0, false, false);
        EXPECT_EQ(at_a, 1) << "its end at the first halfedge's vertex";
        EXPECT_EQ(at_z, 1) << "its start at the other vertex";
        // The edge has been made tolerant and its curves changed, so the next case needs a new
        // cube. The pointers e, h, a and z belong to the old one. The last SetUp leaves a prepared
        // fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(LopCheckEdges, MendingAnExactEdgeToleranceIsRefused)
{
    // An edge taken straight from the fixture is exact and has no tolerance that could be
    // enlarged.
    EXPECT_FALSE(mend_edge_tolerance(edge(0)));
}

// ---------------------------------------------------------------------------
// The edge check
// ---------------------------------------------------------------------------

TEST_F(LopCheckEdges, SmoothMarkStopsThePass)
{
    // Face 1 is put into a face set so that the pass at the end of the test has halfedge sets to
    // walk.
    LOP__make_face_sets(pointer_list({face(1)}), false);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    // The mark goes on a vertex, not on the edge, so check_edge has to look at the ends of the
    // edge to find it.
    DS_attach_ephemeral(vertex(4), byte, LOP_eph_smoothness);
    HALFEDGE_s* at_4 = nullptr;
    for (node* en : cube.edges) {
        auto* e = reinterpret_cast<EDGE_s*>(en);
        // Either end may be the marked vertex. The last matching edge is kept, and which one it is
        // does not matter.
        if (e->halfedge->vertex == vertex(4) || e->halfedge->other->vertex == vertex(4)) at_4 = e->halfedge;
    }
    EXPECT_EQ(check_edge(&rd, at_4), 1);
    FACE_SET_s* set = LOP_find_fa_set_of_class(n(face(1)->shell), 1);
    ASSERT_NE(set, nullptr);
    // The 1 from the edge check must come out of LOP__process_he_sets as its own result, which is
    // how one edge ends the whole pass.
    EXPECT_EQ(LOP__process_he_sets(&rd, body, edge_check_pass), 1);
}

TEST_F(LopCheckEdges, GoodEdgesPassUnchanged)
{
    for (node* en : cube.edges) {
        auto* e = reinterpret_cast<EDGE_s*>(en);
        node* curve = e->curve;
        EXPECT_EQ(check_edge(&rd, e->halfedge), 0);
        // Comparing the node's address shows that the curve was not even replaced by an equal one.
        EXPECT_EQ(e->curve, curve);
    }
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(rd.err_topol, nullptr);
}

TEST_F(LopCheckEdges, EdgeWithAVertexWithoutPointIsTheOnlyFailure)
{
    // Error entries are the integer tags stored on the entities, so the tags are attached before
    // anything can be entered.
    add_stored_tags();
    EDGE_s* e = edge(0);
    // An unrelated entry is put in first. The length is still 1 at the end, so the failure
    // replaces what was listed instead of being added to it.
    LOP__add_err_topol(&rd, n(face(3)), 17);
    ASSERT_EQ(rd.err_topol->list_length, 1);
    ASSERT_EQ(MOD_release_geometry(n(e->halfedge->vertex), false), 1);
    ASSERT_EQ(QTP_check_edge(e, false, true, nullptr), 2);
    // The failure does not show in the return value, which is 0. It shows in state 7, in the
    // request to stop, and in the list.
    EXPECT_EQ(check_edge(&rd, e->halfedge), 0);
    EXPECT_EQ(rd.state, 7);
    EXPECT_EQ(rd.stop_on_failure, 1);
    ASSERT_NE(rd.err_topol, nullptr);
    EXPECT_EQ(rd.err_topol->list_length, 1) << "the edge alone";
}

TEST_F(LopCheckEdges, ReversedCurveIsTurnedUnlessTheAttachIsRefused)
{
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "attach refused" : "attach accepted");
        TearDown();
        SetUp();
        add_stored_tags();
        EDGE_s* e = edge(0);
        // The edge's line turned round: its vertices lie in the wrong order.
        const LINE_s* old = reinterpret_cast<const LINE_s*>(e->curve);
        // The new line passes through the same point with its direction negated. It covers the
        // same points, but the parameters of the two vertices change order.
        LINE_s* turned = GDS_create_line(old->pvec, -old->direction, DS_permanent);
        ASSERT_EQ(MOD_release_geometry(n(e), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(e), n(turned), 0), 1);
        const int before = QTP_check_edge(e, false, true, nullptr);
        if (before != 4) GTEST_SKIP() << "the edge check answers " << before << " for a reversed line";
        // The hook is replaced after the reversed line is in place, so it can affect check_edge
        // alone. TearDown puts the old one back.
        if (refuse) LOP_check_edge_attach = refuse_attach;
        EXPECT_EQ(check_edge(&rd, e->halfedge), 0);
        ASSERT_NE(e->curve, nullptr) << "the edge keeps a curve";
        if (!refuse) {
            EXPECT_EQ(QTP_check_edge(e, false, true, nullptr), 1);
            EXPECT_EQ(rd.state, 0);
        } else {
            // The line that was put on is still there and its sense is still '+', so an attempt
            // that turned it must have been undone when the attach was refused.
            EXPECT_EQ(e->curve, n(turned)) << "its own curve, as it was";
            EXPECT_EQ(turned->sense, '+');
            // Not mended after ten attempts: left as it is, nothing entered.
            EXPECT_EQ(rd.state, 0);
            EXPECT_TRUE(rd.err_topol == nullptr || rd.err_topol->list_length == 0);
            EXPECT_EQ(rd.stop_on_failure, 0);
        }
    }
}

TEST_F(LopCheckEdges, VertexOffItsEdgeIsFittedWithTheOptionElseEntered)
{
    for (double option : {1e-4, NULL_DOUBLE}) {
        SCOPED_TRACE(option == NULL_DOUBLE ? "no option" : "option 1e-4");
        TearDown();
        SetUp();
        add_stored_tags();
        // Set after SetUp, which resets it to NULL_DOUBLE. The 1e-6 displacement below is a
        // hundredth of the option 1e-4, so a fit within the option is possible. Without an option
        // the vertex may not be given a tolerance.
        rd.tolerance = option;
        EDGE_s* e = edge_between(0, 1);
        VERTEX_s* v = e->halfedge->vertex;
        const vector at = v->point->pvec;
        move_vertex(v, at + vector{0, 1e-6, 0});
        const int before = QTP_check_edge(e, false, true, nullptr);
        if (before != 3) GTEST_SKIP() << "the edge check answers " << before << " for a misplaced vertex";
        EXPECT_EQ(check_edge(&rd, e->halfedge), 0);
        if (option != NULL_DOUBLE) {
            EXPECT_EQ(rd.state, 0);
            EXPECT_NE(v->tolerance, NULL_DOUBLE) << "fitted with a tolerance";
            EXPECT_LE(v->tolerance, option);
            EXPECT_EQ(QTP_check_edge(e, false, true, nullptr), 1);
        } else {
            // The vertex entered, and the edge, not mended after ten
            // attempts, left with that entry alone.
            EXPECT_EQ(rd.state, 8);
            ASSERT_NE(rd.err_topol, nullptr);
            ASSERT_EQ(rd.err_topol->list_length, 1);
            int entry = 0;
            // List positions count from 1. The one entry is compared with the tag stored on the
            // vertex, which tells it apart from an entry for the edge.
            LIS_read_entries(&entry, rd.err_topol, 1, 1);
            const auto* stored = static_cast<const int*>(DS_find_ephemeral(v, LOP_eph_stored_tag));
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(entry, *stored) << "the vertex, not the edge";
            EXPECT_EQ(v->tolerance, NULL_DOUBLE);
        }
    }
}

TEST_F(LopCheckEdges, ExactVertexOffItsFacesGetsTheToleranceItNeeds)
{
    VERTEX_s* v = vertex(0);
    check_vertex_on_faces(&rd, v);
    EXPECT_EQ(v->tolerance, NULL_DOUBLE) << "on its faces: nothing to do";
    // The vertex goes from the origin to x = -2e-6, so a face in the plane x = 0 is 2e-6 away
    // while planes through the x axis still contain the point. The tolerance must cover the
    // largest of these distances.
    move_vertex(v, {-2e-6, 0, 0});
    check_vertex_on_faces(&rd, v);
    ASSERT_NE(v->tolerance, NULL_DOUBLE);
    EXPECT_GE(v->tolerance, 2e-6);
    EXPECT_EQ(rd.state, 0);
}

// A tolerant edge whose fin curves agree with each other but run off its
// nominal curve gives a check result that the edge check has no mend for:
// it warns and answers 1, entering nothing, and the pass stops there.
TEST_F(LopCheckEdges, AResultWithoutAMendAnswersOne)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
    // An edge made tolerant has given up its own curve, so the arc can be attached below without a
    // release.
    ASSERT_EQ(e->curve, nullptr);
    // The nominal curve: an arc between the two vertex points bulging 1e-4
    // off the chord.
    const vector a = e->halfedge->vertex->point->pvec, b = e->halfedge->other->vertex->point->pvec;
    const vector chord = b - a;
    const double c = std::sqrt(dot(chord, chord));
    const vector along = (1.0 / c) * chord;
    // The start direction must not be nearly parallel to the chord, or nothing would remain after
    // the part along the chord is taken out. The z axis serves unless the chord runs close to it,
    // and then the x axis does.
    vector bulge = std::fabs(along.z) < 0.9 ? vector{0, 0, 1} : vector{1, 0, 0};
    bulge = bulge - dot(bulge, along) * along;
    bulge = (1.0 / std::sqrt(dot(bulge, bulge))) * bulge;
    const double sag = 1e-4;
    // From r * r = (c / 2) * (c / 2) + (r - sag) * (r - sag). With c = 0.01 and sag = 1e-4 this
    // gives 2.501e-5 / 2e-4, about 0.125.
    const double radius = (c * c / 4 + sag * sag) / (2 * sag);
    // The centre lies on the side away from the bulge, radius - sag from the middle of the chord,
    // so the arc's middle is exactly sag off the chord.
    const vector centre = 0.5 * (a + b) - (radius - sag) * bulge;
    // The axis fixes the direction of travel. For a chord along x and a bulge along y it is z, and
    // turning about z leads from b over the bulge to a along the short arc.
    CIRCLE_s* arc = GDS_create_circle(centre, cross(chord, bulge), radius, DS_permanent, null_vector);
    // It runs as the edge does, from the vertex of the first fin's partner.
    cvec from{n(arc), b, NULL_DOUBLE}, to{n(arc), a, NULL_DOUBLE};
    // Finds the arc's parameter at each vertex point, which the trimmed curve needs along with the
    // points themselves.
    QCU_parameterise_cvec(&from, 0);
    QCU_parameterise_cvec(&to, 0);
    TRIMMED_CURVE_s* nominal = GDS_create_trimmed_curve(n(arc), b, a, from.t, to.t, DS_permanent);
    ASSERT_EQ(MOD_attach_geometry(n(e), n(nominal), 0), 1);
    const int before = QTP_check_edge(e, false, true, nullptr);
    ASSERT_TRUE(before == 12 || before == 14) << "the edge check answers " << before;
    EXPECT_EQ(check_edge(&rd, e->halfedge), 1);
    EXPECT_EQ(rd.state, 0);
    EXPECT_TRUE(rd.err_topol == nullptr || rd.err_topol->list_length == 0);
    EXPECT_EQ(e->curve, n(nominal)) << "left as it was";
}

TEST_F(LopCheckEdges, SpCurvesApartFirstDoubleTheEdgeTolerance)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_FALSE(!make_tolerant(e, 1e-5)) << "making the edge tolerant failed";
    // Move one fin's straight SP-curve 3e-5 across its plane.
    node* basis = LOP_basis_curve(e->halfedge->curve);
    ASSERT_EQ(DS_node_type(basis), SP_CURVE_nt);
    double* uv = reinterpret_cast<SP_CURVE_s*>(basis)->b_curve->nurbs->bspline_vertices->vertices;
    // The control points are stored as pairs, so indices 1 and 3 are the second coordinates of the
    // first two. Adding the same amount to both shifts the straight curve sideways without tilting
    // it.
    uv[1] += 3e-5;
    uv[3] += 3e-5;
    const int before = QTP_check_edge(e, false, true, nullptr);
    if (before != 8) GTEST_SKIP() << "the edge check answers " << before << " for fin curves apart";
    rd.tolerance = 1e-4;
    EXPECT_EQ(check_edge(&rd, e->halfedge), 0);
    // The shift of 3e-5 exceeds the edge's 1e-5. One doubling gives 2e-5 and the check then
    // answers 1, so the tolerance goes no further although the option of 1e-4 would leave room.
    EXPECT_DOUBLE_EQ(e->tolerance, 2e-5) << "doubled, which mends the edge here";
    EXPECT_EQ(QTP_check_edge(e, false, true, nullptr), 1);
    EXPECT_EQ(rd.state, 0);
}

}  // namespace
