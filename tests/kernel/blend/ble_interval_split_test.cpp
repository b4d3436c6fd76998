// Splitting blend-boundary intervals at points, and intersecting a
// boundary's intervals with their faces.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Supplies boundaries of a single straight interval, which the tests split at a point or intersect
// with a face of the cube. The split tests need no face and work on the unit line from the origin;
// the intersection tests place their intervals relative to real faces and edges.
class BlendIntervalSplit : public BlendCube {
protected:
    static node* as_node(void* p) { return static_cast<node*>(p); }

    // A boundary of one interval from a to b on a new line.
    static BLE_boundary* boundary_between(vector a, vector b, int type, FACE_s* face = nullptr)
    {
        BLE_boundary* list = BLE_create_boundary();
        BLE_interval* i = BLE_create_interval();
        const vector d = b - a;
        // Dividing by the length gives a unit direction, so the interval runs from parameter 0 to
        // l in units of distance. Equal points a and b would divide by zero.
        const double l = std::sqrt(dot(d, d));
        node* line = as_node(GDS_create_line(a, (1.0 / l) * d, DS_permanent));
        i->type = type;
        i->face = face;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, l};
        // The owner and both list ends must be set: splitting the last interval has to move
        // list->last, and the new piece must have the same owner.
        i->owner = list;
        list->first = list->last = i;
        return list;
    }
};

TEST_F(BlendIntervalSplit, SplitLinksTheCopyAfterTheInterval)
{
    struct row {
        const char* what;
        double at;      // where along the unit line the cut falls
        int type;
        int expected_first_type;
    };
    // A cut at 0.0 leaves a first piece of no length, so its type turns into the matching point
    // type: BLE_in_face becomes BLE_pnt_face and the extended type becomes BLE_pnt_face_ext.
    // BLE_in_3s has no such change. The remainder keeps the original type in every row.
    const row rows[] = {
        {"inside, in face", 0.5, BLE_in_face, BLE_in_face},
        {"at the start, in face", 0.0, BLE_in_face, BLE_pnt_face},
        {"at the start, extended", 0.0, BLE_in_face_ext, BLE_pnt_face_ext},
        {"at the start, other types kept", 0.0, BLE_in_3s, BLE_in_3s},
    };
    for (const row& r : rows) {
        BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, r.type);
        BLE_interval* first = list->first;
        // A value that binary floating point holds exactly, set so that the later check shows the
        // copy inherits the tolerance.
        first->tolerance = 0.125;
        BLE_interval* rest = BLE__split_interval(first, {r.at, 0, 0}, 1e-6);
        ASSERT_NE(rest, nullptr) << r.what;
        EXPECT_EQ(first->type, r.expected_first_type) << r.what;
        EXPECT_EQ(rest->type, r.type) << r.what;
        EXPECT_EQ(first->next, rest);
        EXPECT_EQ(rest->previous, first);
        EXPECT_EQ(rest->next, nullptr);
        EXPECT_EQ(list->last, rest) << "splitting the last interval makes the copy the last";
        EXPECT_EQ(rest->owner, list);
        EXPECT_DOUBLE_EQ(rest->tolerance, 0.125);
        EXPECT_DOUBLE_EQ(first->end.pvec.x, r.at);
        EXPECT_DOUBLE_EQ(rest->start.pvec.x, r.at);
        // The split leaves the parameter at the new start unset although the position is known, so
        // code that needs rest->start.t must compute it first.
        EXPECT_EQ(rest->start.t, NULL_DOUBLE);
        EXPECT_DOUBLE_EQ(rest->end.pvec.x, 1.0);
    }
}

TEST_F(BlendIntervalSplit, SplitInTheMiddleOfAChainRelinksTheNext)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
    BLE_interval* first = list->first;
    // Needs neither curve nor end points, since only its links are looked at. It is joined by hand
    // in both directions and made the last interval.
    BLE_interval* second = BLE_create_interval();
    first->next = second;
    second->previous = first;
    second->owner = list;
    list->last = second;
    BLE_interval* rest = BLE__split_interval(first, {0.25, 0, 0}, 1e-6);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->next, second);
    EXPECT_EQ(second->previous, rest);
    // Here the remainder goes in before an existing interval, so the end of the list must not
    // move, unlike a split of the last interval.
    EXPECT_EQ(list->last, second);
}

TEST_F(BlendIntervalSplit, PointOffTheCurveChangesNothing)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
    BLE_interval* first = list->first;
    // The point is 0.1 from the line with a tolerance of 1e-4. The refusal has to come before
    // anything is written, so the links, the end point and the type are all checked afterwards.
    EXPECT_EQ(BLE__split_interval(first, {0.5, 0.1, 0}, 1e-4), nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(list->last, first);
    EXPECT_DOUBLE_EQ(first->end.pvec.x, 1.0);
    EXPECT_EQ(first->type, BLE_in_face);
}

TEST_F(BlendIntervalSplit, SplitSettlesANearPointOntoTheCurve)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
    // At 5e-5 from the line the point is within the tolerance of 1e-4, so the split is accepted,
    // but the new start is the point projected on the curve, (0.5, 0, 0), not the one passed in.
    BLE_interval* rest = BLE__split_interval(list->first, {0.5, 5e-5, 0}, 1e-4);
    ASSERT_NE(rest, nullptr);
    EXPECT_NEAR(rest->start.pvec.y, 0.0, 1e-12);
    EXPECT_NEAR(rest->start.pvec.x, 0.5, 1e-9);
}

TEST_F(BlendIntervalSplit, BoundaryMissingItsFaceGivesFive)
{
    FACE_s* F = faces[0];
    HALFEDGE_s* H = F->loop->halfedge;
    ASSERT_EQ(DS_node_type(F->surface), PLANE_nt);
    const vector n = reinterpret_cast<PLANE_s*>(F->surface)->normal;
    const vector p = reinterpret_cast<PLANE_s*>(F->surface)->pvec;
    // A line in the face's plane, a metre away from the face.
    vector along = cross(n, vector{1, 0, 0});
    // When the normal is nearly parallel to x the first cross product almost vanishes, so the y
    // axis is used instead. For n = (0, 0, 1) the first try gives (0, 1, 0); for n = (1, 0, 0) it
    // gives zero and the second gives (0, 0, 1).
    if (dot(along, along) < 0.1) along = cross(n, vector{0, 1, 0});
    // Crossing again with n stays in the plane of the face, so the interval misses the face by
    // distance within the plane and not by height above it.
    const vector a = p + 1.0 * cross(n, along);
    BLE_boundary* list = boundary_between(a, a + 0.01 * along, BLE_in_face, F);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = H;
    node* error_edge = nullptr;
    // Status 5 reports that no part of the interval lies on the face; the boundary keeps its
    // single interval.
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, list, nullptr, seg), 5);
    EXPECT_EQ(list->first->next, nullptr);
}

TEST_F(BlendIntervalSplit, ClosedBoundaryIsIntersectedFromItsStart)
{
    FACE_s* F = faces[0];
    ASSERT_EQ(DS_node_type(F->surface), PLANE_nt);
    const vector n = reinterpret_cast<PLANE_s*>(F->surface)->normal;
    HALFEDGE_s* h0 = F->loop->halfedge;
    vector centre{0, 0, 0};
    int count = 0;
    HALFEDGE_s* h = h0;
    // Averages the corners to find a point inside the face. The limit of 8 stops the walk if the
    // ring of halfedges never returns to h0.
    do {
        centre = centre + h->vertex->point->pvec;
        ++count;
        h = h->forward;
    } while (h != h0 && count < 8);
    centre = (1.0 / count) * centre;
    vector x = cross(n, vector{1, 0, 0});
    if (dot(x, x) < 0.1) x = cross(n, vector{0, 1, 0});
    x = MAT_normalise(x);
    // A small circle well inside the face, starting and ending at one point.
    const double r = 0.001;
    // The x direction is handed to the circle so that parameter 0 falls on s = centre + r * x,
    // which keeps the interval's start point and start parameter in agreement.
    node* circle = as_node(GDS_create_circle(centre, n, r, DS_permanent, x));
    const vector s = centre + r * x;

    struct row {
        const char* what;
        HALFEDGE_s* face_he;  // the segment's face halfedge
        bool ring;            // the face intersection left as one ring
    };
    // Both rows intersect the same circle with the same face F; only the segment's halfedge
    // differs. If it lies on F the closed curve is cut at the interval's start, otherwise the
    // intersection stays a ring without ends.
    const row rows[] = {
        {"on the segment's face: cut at its start", h0, false},
        {"on another face: open mode, one ring", h0->other, true},
    };
    for (const row& w : rows) {
        BLE_boundary* list = BLE_create_boundary();
        BLE_interval* i = BLE_create_interval();
        i->type = BLE_in_face;
        i->face = F;
        i->start = cvec{circle, s, 0.0};
        // The same point as the start, one full turn later, so the parameters 0 and 2 pi are all
        // that tells a closed interval from an empty one.
        i->end = cvec{circle, s, 2 * M_PI};
        i->owner = list;
        list->first = list->last = i;
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        seg->face_he = w.face_he;
        node* error_edge = nullptr;
        ASSERT_EQ(BLE__ifa_boundary(&error_edge, list, nullptr, seg), 1) << w.what;
        ASSERT_NE(list->first->imp, nullptr) << w.what;
        EXPECT_EQ(IFA_form_of_interval(list->first->imp) == IFA_ring_intl, w.ring) << w.what;
        // Only the cut form is expected to have a lower end. It must sit at s, which shows that
        // the cut was made at the interval's own start and not somewhere else on the circle.
        if (!w.ring) {
            ASSERT_NE(list->first->imp->lower, nullptr);
            EXPECT_NEAR(list->first->imp->lower->curve_cvec.pvec.z, s.z, 1e-9) << w.what;
            EXPECT_NEAR(list->first->imp->lower->curve_cvec.pvec.x, s.x, 1e-9) << w.what;
        }
    }
}

TEST_F(BlendIntervalSplit, BoundaryAcrossItsFace)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    const vector A = edge_middle(he);
    // The halfedge two steps on is the opposite side of the square face, so the line from A to B
    // crosses the face from edge to edge.
    const vector B = edge_middle(he->forward->forward);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = he->other;  // not this face: open mode

    BLE_boundary* list = boundary_between(A, B, BLE_in_face, F);
    node* error_edge = nullptr;
    // The interval fits the face exactly, so it gets its intersection without being split and
    // remains the only one in the boundary.
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, list, nullptr, seg), 1);
    EXPECT_NE(list->first->imp, nullptr);
    EXPECT_EQ(list->last, list->first);

    // Starting outside the face: the first piece does not begin at the
    // start. The edge crossed there is named, and the walk goes on: the one
    // piece reaches the interval's end, so the boundary passes.
    BLE_boundary* longer = boundary_between(A + 0.5 * (A - B), B, BLE_in_face, F);
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, longer, nullptr, seg), 1);
    // A status of 1 does not mean error_edge is untouched: the edge crossed at the start is
    // reported even though the boundary passes.
    EXPECT_EQ(error_edge, reinterpret_cast<node*>(he->edge));
    EXPECT_NE(longer->first->imp, nullptr);

    // Off the face at both ends: the edge at the start is named first, then
    // the walk stops at the end with 6 and the edge where the piece leaves.
    BLE_boundary* both = boundary_between(A + 0.5 * (A - B), B + 0.5 * (B - A), BLE_in_face, F);
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, both, nullptr, seg), 6);
    // error_edge still held he->edge from the previous call, so finding the opposite edge here
    // proves that the later report overwrites the earlier one.
    EXPECT_EQ(error_edge, reinterpret_cast<node*>(he->forward->forward->edge));
}

TEST_F(BlendIntervalSplit, IntervalAcrossItsFace)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    const vector A = edge_middle(he);
    const vector B = edge_middle(he->forward->forward);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    // This time the segment's halfedge lies on the face being intersected, unlike the boundary
    // test above.
    seg->face_he = he;

    // From edge to opposite edge: one piece, attached.
    BLE_boundary* list = boundary_between(A, B, BLE_in_face, F);
    node* error_edge = nullptr;
    EXPECT_EQ(BLE__ifa_sbb_interval(&error_edge, he, seg, list->first, nullptr, nullptr), 1);
    EXPECT_NE(list->first->imp, nullptr);
    EXPECT_EQ(list->last, list->first);
    // Still null after a success, so the non-null check further down can only be met by the
    // failing call.
    EXPECT_EQ(error_edge, nullptr);

    // Starting outside the face: the start does not lie on the first piece.
    const vector outside = A + 0.5 * (A - B);
    BLE_boundary* longer = boundary_between(outside, B, BLE_in_face, F);
    // The single-interval routine gives up with 4 when the start is off the face, whereas the
    // boundary walk above, with its segment on another face, carried on from the same position and
    // returned 1.
    EXPECT_EQ(BLE__ifa_sbb_interval(&error_edge, he, seg, longer->first, nullptr, nullptr), 4);
    EXPECT_NE(error_edge, nullptr);
}

}  // namespace

namespace {

using BlendSettleEndPoint = BlendCube;

TEST_F(BlendSettleEndPoint, SettlesOntoACurveOrTwoSurfaces)
{
    const double t = 1e-4;
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_permanent));
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_permanent, {1, 0, 0}));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    bool moved = false;

    // With no tolerance, or one as small as 5e-9, the point is not moved at all, yet the call
    // reports success. The point is 0.3 from the line, so any projection would show in y.
    for (double tiny : {NULL_DOUBLE, 5e-9}) {
        vector P{0.5, 0.3, 0};
        EXPECT_TRUE(BLE_settle_end_point(&P, &moved, tiny, nullptr, nullptr, line, true));
        EXPECT_DOUBLE_EQ(P.y, 0.3) << "left as it is";
    }

    // Half the tolerance away from the line, 5e-5 against 1e-4, so the point drops onto the curve
    // and only y changes.
    vector P{0.5, 0.5 * t, 0};
    EXPECT_TRUE(BLE_settle_end_point(&P, &moved, t, nullptr, nullptr, line, true));
    EXPECT_NEAR(P.y, 0.0, 1e-12);
    EXPECT_NEAR(P.x, 0.5, 1e-12);

    // Off both surfaces at once: 3e-5 outside the cylinder of radius 1 and 3e-5 above the plane,
    // about 4.2e-5 in total and so within t. With no curve given, the point has to satisfy both
    // surfaces together, which puts it at (1, 0, 0).
    vector Q{1.0 + 0.3 * t, 0, 0.3 * t};
    EXPECT_TRUE(BLE_settle_end_point(&Q, &moved, t, cylinder, plane, nullptr, false));
    EXPECT_NEAR(std::sqrt(Q.x * Q.x + Q.y * Q.y), 1.0, 1e-9);
    EXPECT_NEAR(Q.z, 0.0, 1e-9);
}

}  // namespace

namespace {

// Linking an end boundary into the side boundaries of vertex work records.
class BlendRelinkVertexIntervals : public BlendCube {
protected:
    // An interval of the type on a new line from a to b.
    static BLE_interval* line_interval(vector a, vector b, int type = BLE_side_face_ext)
    {
        BLE_interval* i = BLE_create_interval();
        const vector d = b - a;
        // The same parameterisation as in the split tests: 0 at a, the length at b, with a and b
        // required to differ. The tests rely on it when they expect parameters such as 1.0 at a
        // junction.
        const double l = std::sqrt(dot(d, d));
        node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * d, DS_permanent));
        i->type = type;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, l};
        return i;
    }

    // A boundary holding the intervals in order.
    static BLE_boundary* boundary_of(std::initializer_list<BLE_interval*> intervals)
    {
        BLE_boundary* b = BLE_create_boundary();
        for (BLE_interval* i : intervals) append_interval(b, i);
        return b;
    }

    static BLE_vertex_work_record* record_with_side(BLE_boundary* side0)
    {
        BLE_vertex_work_record* r = BLE__new_vertex_work_record();
        // Only side 0 is filled, matching the side chosen in request_for. The tolerance of 1e-6
        // decides whether a junction counts as lying on a side boundary's curve.
        r->side[0] = side0;
        r->tolerance = 1e-6;
        return r;
    }

    // The intervals of the boundary in order (bounded).
    static std::vector<BLE_interval*> chain_of(const BLE_boundary* b)
    {
        std::vector<BLE_interval*> out;
        // The cap of 100 keeps a chain that was wrongly linked into a cycle from hanging the test;
        // it then fails on the comparison instead.
        for (BLE_interval* i = b->first; i != nullptr && out.size() < 100; i = i->next) out.push_back(i);
        return out;
    }

    static BLE_relink_request request_for(BLE_vertex_work_record* x, BLE_interval* xi, BLE_vertex_work_record* y,
                                          BLE_interval* yi, BLE_boundary* end, BLE_vertex_work_record** duplicate)
    {
        // Everything not set below stays zero or null, so a test that wants pairs stored or
        // records listed has to switch that on itself.
        BLE_relink_request R{};
        R.duplicate = duplicate;
        R.link = BLE__new_link_record();
        // The two records appear both in the link and in the request. They must agree, because a
        // duplication is expected to update the link's second end.
        R.link->first = x;
        R.link->second = y;
        R.record[0] = x;
        R.record[1] = y;
        R.interval[0] = xi;
        R.interval[1] = yi;
        R.side = 0;
        R.end_boundary = end;
        return R;
    }
};

TEST_F(BlendRelinkVertexIntervals, EndBoundaryRunsGoToEachRecordUpToTheClimbVertex)
{
    BLE_interval* a = line_interval({0, 0, 0}, {1, 0, 0});
    BLE_interval* b = line_interval({2, 1, 0}, {1, 1, 0});
    BLE_boundary* x_side = boundary_of({a});
    BLE_vertex_work_record* X = record_with_side(x_side);
    BLE_vertex_work_record* Y = record_with_side(boundary_of({b}));

    BLE_interval* e1 = line_interval({1, 0, 0}, {1, 1, 0});
    BLE_interval* e2 = line_interval({1, 1, 0}, {1, 2, 0});
    // The vertex shared by e1 and e2 marks where the end boundary is divided: e1, before it, goes
    // to X and e2, after it, goes to Y. The positions fit, as a ends at (1, 0, 0) where e1 begins
    // and b ends at (1, 1, 0) where e2 begins.
    e1->end_vertex = e2->start_vertex = reinterpret_cast<node*>(vertices[0]);
    BLE_boundary* end = boundary_of({e1, e2});

    // A point pair at the junction, on a vertex of the cube's first face.
    FACE_s* F = faces[0];
    VERTEX_s* V = nullptr;
    HALFEDGE_s* h = F->loop->halfedge;
    // Tries the corners of the face in turn and takes the first vertex that has an open halfedge
    // on F, since the stored pair is later expected to have received such a halfedge.
    for (int k = 0; k < 4 && V == nullptr; ++k, h = h->forward)
        if (BLE_vertex_open_halfedge(h->vertex, F) != nullptr) V = h->vertex;
    ASSERT_NE(V, nullptr);
    X->faces = BLE__new_face_pair_record(F, faces[1]);
    BLE_he_point_pair* pair = BLE__new_he_point_pair();
    // The position equals the junction of a and e1, which is how the pair can be matched to it;
    // the vertex supplies the topology.
    pair->pv[0] = {1, 0, 0};
    pair->type[0]->vx = V;
    X->faces->first_pair = pair;

    // Starts as a non-null value so that the null check after the call shows it was cleared when
    // no duplication took place.
    BLE_vertex_work_record* duplicate = X;
    BLE_relink_request R = request_for(X, a, Y, b, end, &duplicate);
    R.store_pairs = true;
    ASSERT_EQ(BLE__link_cross_boundary(&R), 1);
    EXPECT_EQ(duplicate, nullptr);

    EXPECT_EQ(chain_of(X->side[0]), (std::vector<BLE_interval*>{a, e1}));
    EXPECT_EQ(X->side[0]->last, e1);
    EXPECT_EQ(e1->owner, X->side[0]);
    EXPECT_EQ(chain_of(Y->side[0]), (std::vector<BLE_interval*>{b, e2}));
    EXPECT_EQ(Y->side[0]->last, e2);
    EXPECT_EQ(e2->previous, b);

    // The junctions are parameterised on both curves.
    EXPECT_NEAR(a->end.t, 1.0, 1e-9);
    EXPECT_NEAR(e1->start.t, 0.0, 1e-9);
    EXPECT_NEAR(e1->end.t, 1.0, 1e-9);
    EXPECT_NEAR(e2->start.t, 0.0, 1e-9);

    // The end boundary is cut back to a point at the junction.
    ASSERT_NE(end->first, nullptr);
    EXPECT_EQ(end->first, end->last);
    EXPECT_EQ(end->first->type, BLE_pnt_face);
    EXPECT_DOUBLE_EQ(end->first->start.pvec.x, 1.0);
    EXPECT_DOUBLE_EQ(end->first->start.pvec.y, 0.0);
    EXPECT_EQ(end->first->owner, end);

    // Follows from store_pairs: the matched pair is recorded on X, flagged as used and given the
    // halfedge that leaves V on F.
    EXPECT_EQ(X->pairs[0], pair);
    EXPECT_TRUE(pair->used);
    ASSERT_NE(pair->he[0], nullptr);
    EXPECT_EQ(pair->he[0]->vertex, V);
    EXPECT_EQ(pair->he[0]->loop->face, F);
}

TEST_F(BlendRelinkVertexIntervals, SheetEdgeIntervalsAreSkippedAndAnExtendedEndStaysAsCap)
{
    BLE_interval* a = line_interval({0, 0, 0}, {1, 0, 0});
    BLE_interval* s1 = line_interval({1, 0, 0}, {1, 0, 1}, BLE_in_sheet_edge);
    BLE_interval* s2 = line_interval({1, 0, 1}, {2, 0, 1}, BLE_in_sheet_edge);
    BLE_interval* c = line_interval({3, 0, 0}, {4, 0, 0});
    // The relink starts after a and has to drop s1 and s2, the sheet edge intervals, before the
    // run from the end boundary can go in front of c.
    BLE_boundary* side = boundary_of({a, s1, s2, c});
    BLE_vertex_work_record* X = record_with_side(side);

    BLE_interval* e1 = line_interval({1, 0, 0}, {2, 0, 0});
    // The extended type keeps this interval out of the side boundary: e1 is moved, while e2 stays
    // behind as the only interval of the end boundary.
    BLE_interval* e2 = line_interval({2, 0, 0}, {3, 0, 0}, BLE_in_face_ext);
    BLE_boundary* end = boundary_of({e1, e2});

    LIST_s* records = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(records, X);
    BLE_relink_request R = request_for(X, a, nullptr, nullptr, end, nullptr);
    R.records = records;
    ASSERT_EQ(BLE__relink_vertex_intervals(&R), 1);

    EXPECT_EQ(X->side[0], side) << "a side boundary going on past the interval is kept";
    EXPECT_EQ(chain_of(side), (std::vector<BLE_interval*>{a, e1, c}));
    // Checks the backward link as well, because chain_of follows only the next pointers and would
    // not notice a stale one.
    EXPECT_EQ(c->previous, e1);
    EXPECT_EQ(side->last, c);
    // The skipped intervals are detached from each other too, so neither can be used to walk back
    // into the side boundary.
    EXPECT_EQ(s1->next, nullptr);
    EXPECT_EQ(s2->previous, nullptr);

    EXPECT_EQ(end->first, e2);
    EXPECT_EQ(end->last, e2);
    EXPECT_EQ(e2->next, nullptr);
    EXPECT_EQ(e2->previous, nullptr);
    EXPECT_EQ(e2->owner, end);
}

TEST_F(BlendRelinkVertexIntervals, FailuresLeaveTheirStatus)
{
    struct row {
        const char* what;
        vector end_start;  // where the end boundary begins
        bool interval_in_side;
        int expected;
    };
    // Each row breaks one condition. In the first the junction (1, 0, 0) is the end of a, but the
    // request names an interval outside the side boundary. In the second the interval is right,
    // but the junction is 0.5 from its line, against a tolerance of 1e-6.
    const row rows[] = {
        {"the interval is not in the side boundary", {1, 0, 0}, false, 2},
        {"the junction lies off the side boundary's curve", {1, 0.5, 0}, true, 4},
    };
    for (const row& r : rows) {
        // Built afresh for each row, so that whatever one failing call may have changed cannot
        // affect the next.
        BLE_interval* a = line_interval({0, 0, 0}, {1, 0, 0});
        BLE_interval* stray = line_interval({0, 1, 0}, {1, 1, 0});
        BLE_vertex_work_record* X = record_with_side(boundary_of({a}));
        BLE_boundary* end = boundary_of({line_interval(r.end_start, {1, 2, 0})});
        BLE_relink_request R = request_for(X, r.interval_in_side ? a : stray, nullptr, nullptr, end, nullptr);
        EXPECT_EQ(BLE__relink_vertex_intervals(&R), r.expected) << r.what;
    }
    // All members are null or zero, so this also covers a request without records or link. The
    // missing end boundary shares status 2 with an interval that is not found.
    BLE_relink_request empty{};
    EXPECT_EQ(BLE__relink_vertex_intervals(&empty), 2) << "no end boundary";
}

TEST_F(BlendRelinkVertexIntervals, ARecordMetTwiceIsDuplicatedWithPrivateSurfaces)
{
    BLE_interval* a = line_interval({0, 0, 0}, {1, 0, 0});
    BLE_interval* a2 = line_interval({1, 0, 0}, {2, 0, 0});
    BLE_boundary* side = boundary_of({a, a2});
    BLE_vertex_work_record* X = record_with_side(side);
    // A follower in the record list, needed to show that the duplicate is inserted directly after
    // X and not put at the end.
    BLE_vertex_work_record* after = BLE__new_vertex_work_record();
    X->next = after;
    after->previous = X;
    X->bound[0] = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    X->bound[1] = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, {1, 0, 0}));
    // The second interval runs on the first bound surface and a third plane.
    node* third = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, {1, 0, 0}));
    // The two end points at x = 1 and x = 2 lie on the x axis, which is where the planes z = 0 and
    // y = 0 meet, so the intersection curve matches the positions of a2.
    const hvec ends[2] = {{{1, 0, 0}, {}, {}, {1, 0, 0}, 0}, {{2, 0, 0}, {}, {}, {1, 0, 0}, 1}};
    node* on_bound = reinterpret_cast<node*>(
        GDS_create_intersection(X->bound[0], third, 'L', &ends[0], 'L', &ends[1], DS_temporary));
    // Both ends refer to one curve node, and the copy must keep that: its two ends have to share
    // one new curve, not get one each.
    a2->start.curve = a2->end.curve = on_bound;
    BLE_boundary* end = boundary_of({line_interval({1, 0, 0}, {1, 1, 0})});

    BLE_vertex_work_record* duplicate = nullptr;
    // The same record stands at both ends of the link, which is what calls for the duplicate.
    BLE_relink_request R = request_for(X, a, X, a, end, &duplicate);
    // Status 3 tells the caller that a record was duplicated; the link now runs from X to the
    // copy.
    EXPECT_EQ(BLE__relink_vertex_intervals(&R), 3);
    EXPECT_EQ(R.link->first, X);
    EXPECT_EQ(R.link->second, duplicate) << "the link's ends differ after the duplication";
    ASSERT_NE(duplicate, nullptr);
    EXPECT_NE(duplicate, X);
    EXPECT_EQ(X->next, duplicate);
    EXPECT_EQ(duplicate->previous, X);
    EXPECT_EQ(duplicate->next, after);
    EXPECT_EQ(after->previous, duplicate);
    for (int k = 0; k < 2; ++k) {
        ASSERT_NE(duplicate->bound[k], nullptr);
        EXPECT_NE(duplicate->bound[k], X->bound[k]) << "bound " << k << " is private to the copy";
        EXPECT_EQ(DS_node_type(duplicate->bound[k]), PLANE_nt);
    }
    ASSERT_NE(duplicate->side[0], nullptr);
    EXPECT_NE(duplicate->side[0], X->side[0]);
    const std::vector<BLE_interval*> original = chain_of(X->side[0]);
    const std::vector<BLE_interval*> copied = chain_of(duplicate->side[0]);
    ASSERT_EQ(copied.size(), original.size());
    for (size_t k = 0; k < copied.size(); ++k) {
        // Copies must be new nodes owned by the new side boundary. A shared interval would let a
        // later relink of one record change the other.
        EXPECT_NE(copied[k], original[k]);
        EXPECT_EQ(copied[k]->owner, duplicate->side[0]);
        EXPECT_DOUBLE_EQ(copied[k]->end.pvec.x, original[k]->end.pvec.x);
    }
    // The copy of the curve on the bound surface refers to the private one;
    // a curve on no record surface is shared.
    const BLE_interval* last = copied.back();
    ASSERT_NE(last->start.curve, nullptr);
    EXPECT_NE(last->start.curve, on_bound);
    EXPECT_EQ(last->end.curve, last->start.curve);
    ASSERT_EQ(DS_node_type(last->start.curve), INTERSECTION_nt);
    const auto* copied_curve = reinterpret_cast<const INTERSECTION_s*>(last->start.curve);
    EXPECT_EQ(copied_curve->surface[0], duplicate->bound[0]);
    EXPECT_EQ(copied_curve->surface[1], third);
    // The original curve must still refer to X's own surface, which shows that the exchange was
    // made on a copy and not in place.
    EXPECT_EQ(reinterpret_cast<INTERSECTION_s*>(on_bound)->surface[0], X->bound[0]);
    // The line under the first interval depends on neither bound surface, so both records may keep
    // using the same node.
    EXPECT_EQ(copied.front()->start.curve, original.front()->start.curve);
}

}  // namespace
