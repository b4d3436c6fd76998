// The convexity of a halfedge at its end vertex on the imported cube: the
// range test between the neighbouring blends, the end points recorded into
// the neighbours' segments, the keep flag, the split of a tangent edge
// whose two end points lie apart; the convexity of a rubber edge (one face
// without a surface) from the neighbouring boundary; the turn of a face's
// corners; and end points taken from a record or computed without writing.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>

namespace {

class HalfedgeConvexity : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        h = edges[0]->halfedge;
        across = h->other->backward;
        own = h->forward;
        V = point_of(h->vertex);
        along = unit(point_of(h->other->vertex) - V);
    }

    static vector point_of(const VERTEX_s* v) { return v->point->pvec; }
    static vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }
    static double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

    // An exact rolling-ball request of the given range on the edge.
    static void write_rolling_ball(EDGE_s* edge, double range)
    {
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_exact_rb, range));
    }

    // Blends the two neighbours' edges and reads their requests and the
    // segments that meet the vertex (the across neighbour's last, the own
    // side's first).
    void blend_neighbours(double across_range, double own_range)
    {
        write_rolling_ball(across->edge, across_range);
        write_rolling_ball(own->edge, own_range);
        ASSERT_EQ(BLE_he_blend_parameters(&across_params, across), BLE_fp_ok);
        ASSERT_EQ(BLE_he_blend_parameters(&own_params, own), BLE_fp_ok);
        across_seg = record_of(across)->last;
        own_seg = record_of(own)->first;
        BLE_get_he_convexity(h, false);
        ASSERT_NE(record_of(h), nullptr);
    }

    int classify(int* status, bool keep)
    {
        return BLE__halfedge_convexity(status, h, across, across_seg, own, own_seg, &across_params, &own_params, keep,
                                       null_vector);
    }

    static bool names(const BLE_seg_end* end, const HALFEDGE_s* he) { return end != nullptr && end->he == he; }

    HALFEDGE_s* h = nullptr;
    HALFEDGE_s* across = nullptr;
    HALFEDGE_s* own = nullptr;
    vector V{};
    vector along{};  // along h's edge, away from the vertex
    BLE_parameters across_params{}, own_params{};
    BLE_segment* across_seg = nullptr;
    BLE_segment* own_seg = nullptr;
};

TEST_F(HalfedgeConvexity, EqualNeighbouringBlendsRecordWhereTheyCutTheEdge)
{
    ASSERT_NO_FATAL_FAILURE(blend_neighbours(0.001, 0.001));
    int status = 0;
    EXPECT_EQ(classify(&status, false), BLE_convex);
    EXPECT_EQ(status, 3);
    ASSERT_TRUE(names(own_seg->start, h)) << "the own-side neighbour's start names the halfedge";
    ASSERT_TRUE(names(across_seg->end, h->other)) << "the across neighbour's end names its other";
    EXPECT_LT(distance(own_seg->start->pvec, V + 0.001 * along), 1e-9);
    EXPECT_LT(distance(across_seg->end->pvec, V + 0.001 * along), 1e-9);
    EXPECT_EQ(own_seg->start->tol, 0.0) << "an exact edge writes 0.0";
    const HALFEDGE_s* listed = h;
    EXPECT_NE(LIS_find_entry(own_seg->part_edge_hes, 0, &listed), NULL_INT);
    listed = h->other;
    EXPECT_NE(LIS_find_entry(across_seg->part_edge_hes, 0, &listed), NULL_INT);
    EXPECT_EQ(chain_length(record_of(h)), 1) << "nothing split";
}

TEST_F(HalfedgeConvexity, NeighboursOfDifferentRadiiLeaveTheConvexityAndWriteNothing)
{
    ASSERT_NO_FATAL_FAILURE(blend_neighbours(0.001, 0.002));
    int status = 0;
    EXPECT_EQ(classify(&status, false), BLE_convex);
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(names(own_seg->start, h));
    EXPECT_FALSE(names(across_seg->end, h->other));
}

TEST_F(HalfedgeConvexity, TheKeepFlagLeavesATangentEdgeTangent)
{
    ASSERT_NO_FATAL_FAILURE(blend_neighbours(0.001, 0.001));
    record_of(h)->last->convexity = BLE_tangent;
    int status = 0;
    EXPECT_EQ(classify(&status, true), BLE_tangent);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(names(own_seg->start, h)) << "no end-point work";
    EXPECT_FALSE(names(across_seg->end, h->other));
}

TEST_F(HalfedgeConvexity, ATangentEdgeWhoseEndPointsLieApartIsSplitAtTheMiddle)
{
    ASSERT_NO_FATAL_FAILURE(blend_neighbours(0.001, 0.001));
    BLE_he_data* rec = record_of(h);
    rec->last->convexity = BLE_tangent;
    const vector a = rec->last->bcurve.start->pvec;
    const vector b = rec->last->bcurve.end->pvec;
    // The across end is already recorded, far from where the own side's
    // blend cuts the edge.
    BLE_set_seg_end(across_seg, h->other, V + 0.003 * along, 0.0, false);
    int status = 0;
    EXPECT_EQ(classify(&status, false), BLE_convex) << "both points read convex";
    EXPECT_EQ(status, 3);
    ASSERT_EQ(chain_length(rec), 2);
    EXPECT_EQ(rec->last->convexity, BLE_convex);
    EXPECT_LT(distance(rec->last->bcurve.start->pvec, 0.5 * (a + b)), 1e-12);
    EXPECT_EQ(rec->last->other, rec->other->first);
}

TEST_F(HalfedgeConvexity, EndPointsComeFromTheRecordOrAreComputedWithoutWriting)
{
    ASSERT_NO_FATAL_FAILURE(blend_neighbours(0.001, 0.001));
    const auto listed = [&]() { return across_seg->part_edge_hes ? LIS_length(across_seg->part_edge_hes) : 0; };
    const int listed_before = listed();
    vector P = null_vector;
    ASSERT_TRUE(BLE_he_end_point(&P, across, across_seg, h->other, false, false));
    EXPECT_LT(distance(P, V + 0.001 * along), 1e-9);
    EXPECT_FALSE(names(across_seg->end, h->other)) << "not asked to record";
    EXPECT_EQ(listed(), listed_before);
    const vector recorded = V + 0.004 * along;
    BLE_set_seg_end(across_seg, h->other, recorded, 0.0, false);
    ASSERT_TRUE(BLE_he_end_point(&P, across, across_seg, h->other, false, false));
    EXPECT_EQ(distance(P, recorded), 0.0) << "the record wins over the geometry";
    EXPECT_FALSE(BLE_he_end_point(&P, own, own_seg, across, true, false)) << "a blended halfedge gets no end point";
    EXPECT_EQ(P.x, NULL_DOUBLE);
}

TEST_F(HalfedgeConvexity, EveryCornerOfACubeFaceTurnsConvexly)
{
    for (EDGE_s* e : edges)
        for (HALFEDGE_s* he : {e->halfedge, e->halfedge->other}) EXPECT_EQ(BLE__vertex_convexity(he), BLE_convex);
}

TEST_F(HalfedgeConvexity, ARubberEdgeReadsTheNeighbouringBoundaryAgainstTheFaceNormal)
{
    FACE_s* bare = BLE__he_face(h);
    FACE_s* G = BLE__he_face(h->other);
    node* kept_bare = bare->surface;
    node* kept_G = G->surface;
    vector n0{};
    ASSERT_EQ(QTP_face_normal_at_pvec(&n0, V, reinterpret_cast<node*>(G)), 1);
    const double sense = G->sense == '-' ? -1.0 : 1.0;
    struct rubber_case {
        const char* name;
        vector face_normal;
        int convexity;
        int status;
    };
    const rubber_case cases[] = {
        {"the boundary runs against the face normal: convex", n0, BLE_convex, 3},
        {"along the face normal: concave", -1.0 * n0, BLE_concave, 3},
        {"square to it, the next boundary turning: tangent, status 2", along, BLE_tangent, 2},
    };
    bare->surface = nullptr;
    for (const rubber_case& c : cases) {
        SCOPED_TRACE(c.name);
        G->surface = reinterpret_cast<node*>(GDS_create_plane(V, sense * c.face_normal, DS_temporary, null_vector));
        int convexity = 0, status = 0;
        EXPECT_TRUE(BLE__get_rubber_convexity(&convexity, &status, h));
        EXPECT_EQ(convexity, c.convexity);
        EXPECT_EQ(status, c.status);
    }
    bare->surface = kept_bare;
    G->surface = kept_G;
}

TEST_F(HalfedgeConvexity, ARubberEdgeTangentToTheFaceReadsTheNextBoundaryFromTheVertex)
{
    // h's face without a surface: the neighbouring boundary is that of X.o
    // for X = next(h), square to the face G across h; the next boundary is
    // that of X.o.f, which starts at the vertex. Its partner X.o.f.o, whose
    // start lies at the far vertex, is given the opposite direction, so the
    // status tells which of the two was read.
    FACE_s* bare = BLE__he_face(h);
    FACE_s* G = BLE__he_face(h->other);
    node* kept_bare = bare->surface;
    node* kept_G = G->surface;
    const double sense = G->sense == '-' ? -1.0 : 1.0;
    bare->surface = nullptr;
    G->surface = reinterpret_cast<node*>(GDS_create_plane(V, sense * along, DS_temporary, null_vector));
    HALFEDGE_s* X = BLE_next_he(h);
    BLE_cvec ps{}, pe{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&ps, &pe, X->other));
    vector TP{};
    ASSERT_EQ(QCU_tangent(&TP, &pe), 0);
    TP = unit(TP);
    HALFEDGE_s* Y = X->other->forward;
    ASSERT_EQ(Y->other->vertex, h->vertex) << "the next boundary starts at the vertex";
    BLE_he_data* near_record = BLE_get_he_data(Y);
    BLE_he_data* far_record = BLE_get_he_data(Y->other);
    ASSERT_NE(near_record, nullptr);
    ASSERT_NE(far_record, nullptr);
    const auto boundary_along = [&](BLE_he_data* rec, vector from, vector direction) {
        node* line = reinterpret_cast<node*>(GDS_create_line(from, direction, DS_temporary));
        rec->first = rec->last =
            BLE_create_segment(BLE_convex, QCU_new_cvec(line, from, 0.0), QCU_new_cvec(line, from + direction, 1.0));
    };
    struct turn_case {
        const char* name;
        double near_sign;  // the next boundary's direction, times TP
        int status;
    };
    const turn_case cases[] = {
        {"the next boundary carries on: status 1", 1.0, 1},
        {"the next boundary turns back: status 2", -1.0, 2},
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(c.name);
        boundary_along(near_record, V, c.near_sign * TP);
        boundary_along(far_record, point_of(Y->vertex), -c.near_sign * TP);
        int convexity = 0, status = 0;
        EXPECT_TRUE(BLE__get_rubber_convexity(&convexity, &status, h));
        EXPECT_EQ(convexity, BLE_tangent);
        EXPECT_EQ(status, c.status);
    }
    near_record->first = near_record->last = nullptr;
    far_record->first = far_record->last = nullptr;
    bare->surface = kept_bare;
    G->surface = kept_G;
}

TEST_F(HalfedgeConvexity, HelpPointsLieInTheFaceAtTheRangeFromItsEdges)
{
    // A square loop of the cube: q, then p = q.forward, and so on round.
    HALFEDGE_s* q = h;
    const auto direction = [&](const HALFEDGE_s* he) { return unit(point_of(he->vertex) - point_of(he->other->vertex)); };
    const double x = 0.002;
    struct help_case {
        const char* name;
        HALFEDGE_s* p;
        vector expected;
    };
    HALFEDGE_s* middle = q->forward;  // two steps from q to p: the middle halfedge's middle
    const vector middle_point = 0.5 * (point_of(middle->vertex) + point_of(middle->other->vertex));
    const vector into_face = -1.0 * direction(q);  // q runs towards the middle edge across the face
    HALFEDGE_s* across_corner = q->forward->forward->forward;  // three steps: the vertex after the middle one
    const help_case cases[] = {
        {"adjacent halfedges: the corner at x from both edges", q->forward,
         point_of(q->vertex) + x * direction(q->forward) - x * direction(q)},
        {"an even number of steps: the middle of the middle edge, moved in", q->forward->forward,
         middle_point + x * into_face},
        {"an odd number of steps: the corner after the middle", across_corner,
         point_of(middle->vertex) + x * direction(middle->forward) - x * direction(middle)},
    };
    for (const help_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector out = null_vector;
        const vector answer = BLE__boundary_help(&out, c.p, q, x, nullptr);
        EXPECT_LT(distance(out, c.expected), 1e-9);
        EXPECT_EQ(distance(answer, out), 0.0);
    }
}

}  // namespace
