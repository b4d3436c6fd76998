// Splitting blend-boundary intervals at points, and intersecting a
// boundary's intervals with their faces.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

class BlendIntervalSplit : public BlendCube {
protected:
    static node* as_node(void* p) { return static_cast<node*>(p); }

    // A boundary of one interval from a to b on a new line.
    static BLE_boundary* boundary_between(vector a, vector b, int type, FACE_s* face = nullptr)
    {
        BLE_boundary* list = BLE_create_boundary();
        BLE_interval* i = BLE_create_interval();
        const vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        node* line = as_node(GDS_create_line(a, (1.0 / l) * d, DS_permanent));
        i->type = type;
        i->face = face;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, l};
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
    const row rows[] = {
        {"inside, in face", 0.5, BLE_in_face, BLE_in_face},
        {"at the start, in face", 0.0, BLE_in_face, BLE_pnt_face},
        {"at the start, extended", 0.0, BLE_in_face_ext, BLE_pnt_face_ext},
        {"at the start, other types kept", 0.0, BLE_in_3s, BLE_in_3s},
    };
    for (const row& r : rows) {
        BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, r.type);
        BLE_interval* first = list->first;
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
        EXPECT_EQ(rest->start.t, NULL_DOUBLE);
        EXPECT_DOUBLE_EQ(rest->end.pvec.x, 1.0);
    }
}

TEST_F(BlendIntervalSplit, SplitInTheMiddleOfAChainRelinksTheNext)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
    BLE_interval* first = list->first;
    BLE_interval* second = BLE_create_interval();
    first->next = second;
    second->previous = first;
    second->owner = list;
    list->last = second;
    BLE_interval* rest = BLE__split_interval(first, {0.25, 0, 0}, 1e-6);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->next, second);
    EXPECT_EQ(second->previous, rest);
    EXPECT_EQ(list->last, second);
}

TEST_F(BlendIntervalSplit, PointOffTheCurveChangesNothing)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
    BLE_interval* first = list->first;
    EXPECT_EQ(BLE__split_interval(first, {0.5, 0.1, 0}, 1e-4), nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(list->last, first);
    EXPECT_DOUBLE_EQ(first->end.pvec.x, 1.0);
    EXPECT_EQ(first->type, BLE_in_face);
}

TEST_F(BlendIntervalSplit, SplitSettlesANearPointOntoTheCurve)
{
    BLE_boundary* list = boundary_between({0, 0, 0}, {1, 0, 0}, BLE_in_face);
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
    if (dot(along, along) < 0.1) along = cross(n, vector{0, 1, 0});
    const vector a = p + 1.0 * cross(n, along);
    BLE_boundary* list = boundary_between(a, a + 0.01 * along, BLE_in_face, F);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = H;
    node* error_edge = nullptr;
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, list, nullptr, seg), 5);
    EXPECT_EQ(list->first->next, nullptr);
}

TEST_F(BlendIntervalSplit, BoundaryAcrossItsFace)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    auto mid = [](HALFEDGE_s* h) {
        const vector a = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
        const vector b = reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec;
        return 0.5 * (a + b);
    };
    const vector A = mid(he);
    const vector B = mid(he->forward->forward);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = he->other;  // not this face: open mode

    BLE_boundary* list = boundary_between(A, B, BLE_in_face, F);
    node* error_edge = nullptr;
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, list, nullptr, seg), 1);
    EXPECT_NE(list->first->imp, nullptr);
    EXPECT_EQ(list->last, list->first);

    // Starting outside the face: the first piece does not begin at the start.
    BLE_boundary* longer = boundary_between(A + 0.5 * (A - B), B, BLE_in_face, F);
    EXPECT_EQ(BLE__ifa_boundary(&error_edge, longer, nullptr, seg), 6);
    EXPECT_NE(error_edge, nullptr);
}

TEST_F(BlendIntervalSplit, IntervalAcrossItsFace)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    auto mid = [](HALFEDGE_s* h) {
        const vector a = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
        const vector b = reinterpret_cast<POINT_s*>(h->other->vertex->point)->pvec;
        return 0.5 * (a + b);
    };
    const vector A = mid(he);
    const vector B = mid(he->forward->forward);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = he;

    // From edge to opposite edge: one piece, attached.
    BLE_boundary* list = boundary_between(A, B, BLE_in_face, F);
    node* error_edge = nullptr;
    EXPECT_EQ(BLE__ifa_sbb_interval(&error_edge, he, seg, list->first, nullptr, nullptr), 1);
    EXPECT_NE(list->first->imp, nullptr);
    EXPECT_EQ(list->last, list->first);
    EXPECT_EQ(error_edge, nullptr);

    // Starting outside the face: the start does not lie on the first piece.
    const vector outside = A + 0.5 * (A - B);
    BLE_boundary* longer = boundary_between(outside, B, BLE_in_face, F);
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

    for (double tiny : {NULL_DOUBLE, 5e-9}) {
        vector P{0.5, 0.3, 0};
        EXPECT_TRUE(BLE_settle_end_point(&P, &moved, tiny, nullptr, nullptr, line, true));
        EXPECT_DOUBLE_EQ(P.y, 0.3) << "left as it is";
    }

    vector P{0.5, 0.5 * t, 0};
    EXPECT_TRUE(BLE_settle_end_point(&P, &moved, t, nullptr, nullptr, line, true));
    EXPECT_NEAR(P.y, 0.0, 1e-12);
    EXPECT_NEAR(P.x, 0.5, 1e-12);

    vector Q{1.0 + 0.3 * t, 0, 0.3 * t};
    EXPECT_TRUE(BLE_settle_end_point(&Q, &moved, t, cylinder, plane, nullptr, false));
    EXPECT_NEAR(std::sqrt(Q.x * Q.x + Q.y * Q.y), 1.0, 1e-9);
    EXPECT_NEAR(Q.z, 0.0, 1e-9);
}

}  // namespace
