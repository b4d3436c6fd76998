// The replacing trial-geometry setters, the self-intersection record, the
// smooth-blend search, and the vertex and edge services of tweaking on the
// fixture cube.
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Drives the tweaking services on the fixture cube: setters that replace trial geometry, searches
// round a vertex, points and pieces on a curve, and ordered candidate lists. Most tests attach
// ephemeral data or trial geometry to an entity, call one service, and then read the entity's
// slots or the output arguments. The candidate tests also own the distance, key and score lists,
// which they pass again on every call so that each new entry can be placed among the earlier ones.
class LopTweak : public LopFixture {
protected:
    // Attaches a single byte of value 1 under LOP_eph_smoothness, which is how these tests make an
    // entity count as smooth.
    static void mark_smooth(void* entity)
    {
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 1;
        DS_attach_ephemeral(entity, byte, LOP_eph_smoothness);
    }
};

TEST_F(LopTweak, SettingTrialGeometryReplacesItAndDropsTheSmoothMark)
{
    VERTEX_s* v = vertex(0);
    mark_smooth(v);
    node* first = n(EUL_create_point({0, 0, 0}, DS_temporary));
    node* second = n(EUL_create_point({1, 0, 0}, DS_temporary));
    LOP_set_trial_geom(n(v), first);
    EXPECT_EQ(DS_find_ephemeral(v, LOP_eph_smoothness), nullptr);
    // Unlike LOP_set_trial_pt_on_vx, which refuses a filled slot, this setter puts the new
    // geometry in place of the old.
    LOP_set_trial_geom(n(v), second);
    ASSERT_NE(LOP_get_trial_data(n(v)), nullptr);
    EXPECT_EQ(LOP_get_trial_data(n(v))->geometry, second);

    HALFEDGE_s* h = edge(0)->halfedge;
    LOP_set_halfedge_trial_curve(h, edge(1)->curve);
    LOP_set_halfedge_trial_curve(h, edge(2)->curve);
    EXPECT_EQ(LOP_get_trial_data(n(h))->geometry, edge(2)->curve);
}

TEST_F(LopTweak, AnEdgesNewTrialCurvePointsItsHalfedgeCvecsAtTheBasis)
{
    EDGE_s* e = edge(0);
    mark_smooth(e);
    // The cvec starts with a curve and a parameter other than those expected at the end, so that
    // an update can be seen.
    cvec* c = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    *c = {edge(1)->curve, {0, 0, 0}, 0.25};
    LIST_s* cvecs = pointer_list({c});
    DS_attach_ephemeral(e->halfedge, cvecs, LOP_eph_trial_cvecs);

    // This first call sets the very curve the cvec already holds, so the parameter still at 0.25
    // is what shows that the list was not touched.
    LOP_set_edge_trial_curve(e, edge(1)->curve);
    EXPECT_EQ(c->curve, edge(1)->curve) << "no trial curve before: the lists are left alone";
    EXPECT_EQ(c->t, 0.25);
    EXPECT_EQ(DS_find_ephemeral(e, LOP_eph_smoothness), nullptr);

    const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
    TRIMMED_CURVE_s* trimmed = trimmed_on(e->curve, a, b);
    LOP_set_edge_trial_curve(e, n(trimmed));
    EXPECT_EQ(c->curve, e->curve) << "the basis of the trimmed curve";
    // The old 0.25 was a parameter on the previous curve and means nothing on the new one, so it
    // is reset to null.
    EXPECT_EQ(c->t, NULL_DOUBLE);
    EXPECT_EQ(LOP_get_trial_data(n(e))->geometry, n(trimmed));
}

TEST_F(LopTweak, TheFirstSelfIntersectionRecordStays)
{
    const double first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // All zeros, so a record overwritten by the second call could not be mistaken for 1 to 8.
    const double second[8] = {};
    LOP_attach_sx_data(n(face(0)), first);
    LOP_attach_sx_data(n(face(0)), second);
    const auto* record = static_cast<const double*>(DS_find_ephemeral(face(0), LOP_eph_sx_data));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<double>(record, record + 8), std::vector<double>(first, first + 8));
}

TEST_F(LopTweak, TheSmoothBlendSearchAtAVertex)
{
    HALFEDGE_s* he = nullptr;
    // A non-null dummy that is never dereferenced: the null check below passes only if the search
    // writes this output even when it finds nothing.
    node* surface = reinterpret_cast<node*>(1);
    BLEND_BOUND_s* bound = nullptr;
    // True means that no smooth edge was found, and false that one was. The result must not be
    // read as success.
    EXPECT_TRUE(LOP_find_smooth_blend_at_vertex(&he, &surface, &bound, vertex(0))) << "no smooth edge";
    EXPECT_EQ(he, nullptr);
    EXPECT_EQ(surface, nullptr);

    EDGE_s* smooth = edges_at(0)[1];
    mark_smooth(smooth);
    EXPECT_FALSE(LOP_find_smooth_blend_at_vertex(&he, &surface, &bound, vertex(0)));
    EXPECT_EQ(he, smooth->halfedge) << "its first halfedge";
    EXPECT_EQ(surface, nullptr) << "a line is no intersection";
    EXPECT_EQ(bound, nullptr);
}

TEST_F(LopTweak, SurfacesRoundAVertexPreferTheirTrialSurface)
{
    // A count of 0 gives a null pointer, not an empty array.
    EXPECT_EQ(LOP__number_surfs_at_vx(vertex(0)->halfedge, 0), nullptr);
    HALFEDGE_s* h = vertex(0)->halfedge;
    node* trial = n(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    // The step forward->other leads to the next face round the vertex. The trial surface goes on
    // the face one step from h, so it must appear at index 1, while indexes 0 and 2 keep the
    // faces' own surfaces.
    LOP_set_trial_su_on_fa(h->forward->other->loop->face, trial);
    node** surfaces = LOP__number_surfs_at_vx(h, 3);
    ASSERT_NE(surfaces, nullptr);
    EXPECT_EQ(surfaces[0], h->loop->face->surface);
    EXPECT_EQ(surfaces[1], trial);
    EXPECT_EQ(surfaces[2], h->forward->other->forward->other->loop->face->surface);

    HALFEDGE_s* dummy = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_temporary, nullptr));
    EXPECT_EQ(unwound_code([&] { LOP__number_surfs_at_vx(dummy, 1); }), 0);
}

TEST_F(LopTweak, AHelpPointIsRelaxedOntoTheCurve)
{
    vector out{};
    // The point lies 0.001 and 0.002 off the line in y and z. Its foot on the line keeps x = 0.005
    // and has zero for the other two.
    LOP__bound_edge_help(&out, edge_between(0, 1)->curve, {0.005, 0.001, 0.002});
    EXPECT_NEAR(out.x, 0.005, 1e-12);
    EXPECT_NEAR(out.y, 0.0, 1e-12);
    EXPECT_NEAR(out.z, 0.0, 1e-12);
}

TEST_F(LopTweak, ThePieceOfALineInABox)
{
    node* line = edge_between(0, 1)->curve;
    // Only the x range cuts the line; y and z are wide enough to have no effect, so the piece runs
    // from 0.002 to 0.004.
    const box b = {{0.002, 0.004}, {-1, 1}, {-1, 1}};
    bounded_curve piece = LOP_bounded_piece_in_box(line, {0.003, 0, 0}, b, 0);
    // A null curve in the end cvecs is the sign that there is no piece, so it is tested before the
    // points are read.
    ASSERT_NE(piece.start->curve, nullptr);
    EXPECT_NEAR(piece.start->pvec.x, 0.002, 1e-12);
    EXPECT_NEAR(piece.end->pvec.x, 0.004, 1e-12);
    const box far = {{1, 2}, {1, 2}, {1, 2}};
    piece = LOP_bounded_piece_in_box(line, {0.003, 0, 0}, far, 0);
    EXPECT_EQ(piece.start->curve, nullptr) << "the help point outside the box";
    EXPECT_EQ(piece.end->curve, nullptr);
}

TEST_F(LopTweak, CandidatePointsAreOrderedByDistanceThenCoordinates)
{
    VERTEX_s* v = vertex(0);
    LIST_s* distances = LIS_create(LIS_real_type, LIS_temporary);
    POINT_s* far = EUL_create_point({0.002, 0, 0}, DS_temporary);
    POINT_s* near_y = EUL_create_point({0, 0.001, 0}, DS_temporary);
    POINT_s* near_x = EUL_create_point({0.001, 0, 0}, DS_temporary);
    // Added farthest first, so insertion order cannot pass for sorted order. The two near points
    // tie at 0.001, and near_y goes first because its x of 0 is below 0.001.
    for (POINT_s* p : {far, near_y, near_x}) LOP_add_candidate_point(distances, v, p, nullptr);
    LIST_s* candidates = LOP_find_trial_list(n(v));
    ASSERT_NE(candidates, nullptr);
    EXPECT_EQ(entries(candidates), (std::vector<void*>{near_y, near_x, far})) << "a tie goes by x first";
}

TEST_F(LopTweak, CandidateCurvesAreOrderedByKeyThenScore)
{
    EDGE_s* e = edge(0);
    LIST_s* keys = LIS_create(LIS_integer_type, LIS_temporary);
    LIST_s* scores = LIS_create(LIS_real_type, LIS_temporary);
    node* a = edge(1)->curve;
    node* b = edge(2)->curve;
    node* c = edge(3)->curve;
    // The lower key wins whatever the score: b has key 1 and leads in spite of its 0.9. Within key
    // 2, c with 0.1 comes before a with 0.5.
    LOP_add_candidate_curve(keys, scores, n(e), a, 2, 0.5, false, true);
    LOP_add_candidate_curve(keys, scores, n(e), b, 1, 0.9, false, true);
    LOP_add_candidate_curve(keys, scores, n(e), c, 2, 0.1, false, true);
    EXPECT_EQ(entries(LOP_find_trial_list(n(e))), (std::vector<void*>{b, c, a}));
}

}  // namespace
