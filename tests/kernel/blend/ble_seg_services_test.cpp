// Segment and interval services on the imported cube: the vertex type seen
// from the other end, and the face halfedge at an end of a face-intersection
// interval on a square face.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/blend/blend_fixture.h"

namespace {

using SegServices = BlendCube;

TEST_F(SegServices, TheVertexTypeFromTheOtherEnd)
{
    EXPECT_EQ(BLE__reverse_vx_type(19), 21);
    EXPECT_EQ(BLE__reverse_vx_type(21), 19);
    for (int t : {-1, 3, 4, 22, 23, 27}) EXPECT_EQ(BLE__reverse_vx_type(t), t);
}

TEST_F(SegServices, TheFaceHalfedgeAtAnIntervalEnd)
{
    HALFEDGE_s* H = edges[0]->halfedge;
    VERTEX_s* end_vertex = H->vertex;
    VERTEX_s* start_vertex = H->other->vertex;
    // A cube vertex that no halfedge of H's face ends at.
    VERTEX_s* elsewhere = nullptr;
    for (VERTEX_s* v : vertices) {
        bool on_face = false;
        HALFEDGE_s* h = H;
        for (int n = 0; n < 4; ++n, h = h->forward) on_face = on_face || h->vertex == v;
        if (!on_face) elsewhere = v;
    }
    ASSERT_NE(elsewhere, nullptr);

    struct end_case {
        const char* name;
        HALFEDGE_s* on;
        VERTEX_s* at;
        unsigned char type;
        bool upper;
        HALFEDGE_s* expected;
    };
    const end_case cases[] = {
        {"on H without a vertex, upper", H, nullptr, IFA_enter, true, H},
        {"on H without a vertex, lower", H, nullptr, IFA_leave, false, H},
        {"coincident at a vertex, upper", H, end_vertex, IFA_coincident, true, H->backward},
        {"coincident reversed at a vertex, lower", H, end_vertex, IFA_coincident_reversed, false, H->forward},
        {"through H's own vertex, lower", H, end_vertex, IFA_vertex, false, H->forward},
        {"through H's start vertex, upper", H, start_vertex, IFA_vertex, true, H->backward},
        {"through H's own vertex, upper", H, end_vertex, IFA_vertex, true, H},
        {"a vertex only, upper", nullptr, end_vertex, IFA_vertex, true, H},
        {"a vertex only, lower", nullptr, end_vertex, IFA_vertex, false, H->forward},
        {"a vertex off the face", nullptr, elsewhere, IFA_vertex, true, nullptr},
        {"neither halfedge nor vertex", nullptr, nullptr, IFA_enter, true, nullptr},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        IFA_e e{};
        e.halfedge = c.on;
        e.vertex = c.at;
        e.type = c.type;
        IFA_i interval{};
        interval.lower = interval.upper = &e;
        EXPECT_EQ(BLE__ifa_end_halfedge(&interval, H, c.upper), c.expected);
    }
}

TEST_F(SegServices, TheSectionCurveAcrossAFace)
{
    // From the start of H's boundary across H's square face to the far
    // corner: the diagonal; towards a point off the face along the normal:
    // none.
    HALFEDGE_s* H = edges[0]->halfedge;
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = H;
    BLE_interval* interval = BLE_create_interval();
    const vector A = H->other->vertex->point->pvec;
    const vector B = H->forward->vertex->point->pvec;
    interval->start.pvec = interval->end.pvec = B;
    cvec start{}, end{};
    ASSERT_TRUE(BLE__face_section_curve(&start, &end, seg, interval, false, false));
    EXPECT_TRUE(BLE__coincide(start.pvec, A, 1e-9));
    EXPECT_TRUE(BLE__coincide(end.pvec, B, 1e-9));
    EXPECT_NE(start.curve, nullptr);
    EXPECT_NEAR(BLE__snapped_length(end.pvec - start.pvec), 0.01414214, 1e-8);

    svec on{};
    QCU_set_svec(&on, BLE__he_face(H)->surface, A, NULL_DOUBLE, NULL_DOUBLE);
    vector normal{};
    ASSERT_EQ(QSU_normal(&normal, &on, true), 0);
    interval->start.pvec = A - 0.01 * normal;
    start = cvec{};
    EXPECT_FALSE(BLE__face_section_curve(&start, &end, seg, interval, false, false));
    EXPECT_EQ(start.curve, nullptr) << "nothing written";
}

}  // namespace
