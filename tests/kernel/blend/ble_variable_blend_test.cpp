// Variable-radius blends along an edge of the imported 10 mm cube between
// its two planes: the law read from the request (or made from its ranges),
// the exact construction on an exact edge with the circular option, the
// fitted one on a tolerant edge, and the refusals. Both ends are given
// vertex type 1 (a joint the blend runs through) in the segments' cache,
// so the corners are the ends of the spine.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>
#include <vector>

namespace {

constexpr double circular = 0.41421356237309503;

struct law_entry {
    double parameter;
    vector value;
};

class VariableBlend : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        edge = edges[0];
        H = edge->halfedge;
    }
    // A variable request of range r with the flag word and the law (none:
    // the fields are left empty).
    void write(double r, int smooth, const std::vector<law_entry>& law = {})
    {
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
        const int integers[5] = {BLE_var_rad, 1, 1, 0, smooth};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        if (!law.empty()) {
            std::vector<double> parms, values;
            for (const law_entry& e : law) {
                parms.push_back(e.parameter);
                values.insert(values.end(), {e.value.x, e.value.y, e.value.z});
            }
            ASS_set_field(a, 2, static_cast<int>(parms.size()), parms.data());
            ASS_set_field(a, 3, static_cast<int>(law.size()), values.data());
        }
        ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
        BLE_get_he_convexity(H, false);
        ASSERT_NE(record_of(H), nullptr);
        G = record_of(H)->first;
        ASSERT_NE(G, nullptr);
    }
    void joints_at_both_ends()
    {
        record_of(H)->last->vxt = BLE_vxt_convexity_joint;
        record_of(H->other)->last->vxt = BLE_vxt_convexity_joint;
    }
    bool make(node** result)
    {
        BLE_parameters p{};
        BLE_he_blend_parameters_with_convexity(&p, H, G->convexity);
        BLE_vrb_args args{result, &p, edge, G, 3, nullptr};
        return BLE__variable_blend(&args);
    }
    // The law's point at its low end and that parameter.
    static vector law_start(node* law, double* t)
    {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, law);
        *t = space.range.low;
        cvec c{};
        EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, *t, law), 4);
        return c.pvec;
    }
    // The parameters of the edge's ends on its curve, low first.
    void edge_parameters(double* low, double* high) const
    {
        cvec a = *G->bcurve.start, b = *G->bcurve.end;
        a.t = b.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&a, 1);
        QCU_parameterise_cvec(&b, 1);
        *low = std::min(a.t, b.t);
        *high = std::max(a.t, b.t);
    }

    EDGE_s* edge = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* G = nullptr;
};

TEST_F(VariableBlend, AnExactEdgeBetweenPlanesIsBuiltExactlyWithTheCircularOption)
{
    ASSERT_NO_FATAL_FAILURE(write(0.001, 4));
    joints_at_both_ends();
    node* surface = nullptr;
    ASSERT_TRUE(make(&surface));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(DS_node_type(surface), B_SURFACE_nt);
    const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    EXPECT_TRUE(nurbs->rational);
    EXPECT_EQ(nurbs->u_degree, 2) << "circular across";
    EXPECT_EQ(nurbs->v_degree, 3) << "the cubic rational spine along";
    EXPECT_EQ(G->tolerance, 0.0);
    EXPECT_EQ(G->other->tolerance, 0.0);
    ASSERT_NE(G->law, nullptr) << "the law is kept in the segment";
}

// The exact construction builds its law flat at an end whose slope flag
// is set even when a neighbouring segment runs on there (the constructor
// itself is only told to hold the slope at an end without a neighbour):
// the radius leaves the joint with the neighbour level, as it does at the
// far end without one.
TEST_F(VariableBlend, TheExactLawRunsFlatIntoANeighbouringSegment)
{
    ASSERT_NO_FATAL_FAILURE(
        write(0.001, 4, {{0, {0.001, 0.001, 0.3}}, {0.5, {0.0015, 0.0015, 0.3}}, {1, {0.002, 0.002, 0.3}}}));
    // A neighbouring segment pair on the same faces before G.
    BLE_segment* neighbour = BLE_create_segment(G->convexity, G->bcurve.start, G->bcurve.start);
    BLE_segment* partner = BLE_create_segment(G->convexity, G->other->bcurve.end, G->other->bcurve.end);
    neighbour->face_he = G->face_he;
    partner->face_he = G->other->face_he;
    BLE_insert_segment_pair(neighbour, partner, record_of(H), record_of(H->other), nullptr, G);
    ASSERT_EQ(G->previous, neighbour);
    joints_at_both_ends();
    node* surface = nullptr;
    ASSERT_TRUE(make(&surface));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(DS_node_type(surface), B_SURFACE_nt);
    ASSERT_EQ(reinterpret_cast<B_SURFACE_s*>(surface)->nurbs->u_degree, 2) << "the exact construction";
    const auto* line = reinterpret_cast<const LINE_s*>(edge->curve);
    ASSERT_EQ(DS_node_type(edge->curve), LINE_nt);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    // The radius across at v: the distance of the section's end on the first
    // plane from the edge's line.
    const auto radius_at = [&](double v) {
        svec at{};
        EXPECT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, space.u.low, v, surface, false, false), 0);
        const vector d = at.pvec - line->pvec;
        const vector across = d - dot(d, line->direction) * line->direction;
        return std::sqrt(dot(across, across));
    };
    const double h = 0.02 * (space.v.high - space.v.low);
    const double mean_change = 0.001 * 0.02;  // the whole change of radius, over 2 % of the run
    for (double v : {space.v.low, space.v.high}) {
        const double inwards = v == space.v.low ? h : -h;
        EXPECT_LT(std::fabs(radius_at(v + inwards) - radius_at(v)), 0.25 * mean_change) << "at v " << v;
    }
}

// At the cube's corners, where the edge's neighbours are unblended (vertex
// type 2 at both ends), the corners are found by the vertex cases against
// each segment's own bound: every end record of the pair names its
// halfedge there and lies where the ball touches the segment's face, r in
// from the edge in the plane of the end vertex.
TEST_F(VariableBlend, AtUnblendedCornersTheEndRecordsLieOnEachSegmentsOwnFace)
{
    const double r = 0.001;
    ASSERT_NO_FATAL_FAILURE(write(r, 4));
    int type = 0;
    ASSERT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
    ASSERT_EQ(type, 2);
    ASSERT_EQ(BLE__get_vx_type(&type, H->other, false), BLE_vxe_ok);
    ASSERT_EQ(type, 2);
    node* surface = nullptr;
    ASSERT_TRUE(make(&surface));
    const auto outward = [](const FACE_s* face) {
        const auto* plane = reinterpret_cast<const PLANE_s*>(face->surface);
        const vector n = plane->sense == '-' ? -1.0 * plane->normal : plane->normal;
        return face->sense == '-' ? -1.0 * n : n;
    };
    BLE_segment* P = G->other;
    const vector start = H->other->vertex->point->pvec;
    const vector end = H->vertex->point->pvec;
    // G runs along H from its start vertex; P runs the other way.
    const struct {
        const char* name;
        const BLE_seg_end* record;
        vector expected;
    } cases[] = {
        {"G's start", G->start, start - r * outward(BLE_seg_face(P))},
        {"G's end", G->end, end - r * outward(BLE_seg_face(P))},
        {"P's start", P->start, end - r * outward(BLE_seg_face(G))},
        {"P's end", P->end, start - r * outward(BLE_seg_face(G))},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.record, nullptr) << c.name;
        EXPECT_NE(c.record->he, nullptr) << c.name;
        const vector d = c.record->pvec - c.expected;
        EXPECT_LT(std::sqrt(dot(d, d)), 1e-9) << c.name << " at (" << c.record->pvec.x << ", " << c.record->pvec.y
                                              << ", " << c.record->pvec.z << ")";
    }
}

TEST_F(VariableBlend, ATolerantEdgeIsFitted)
{
    ASSERT_NO_FATAL_FAILURE(write(0.001, 4));
    joints_at_both_ends();
    edge->tolerance = 1e-6;
    node* surface = nullptr;
    ASSERT_TRUE(make(&surface));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(DS_node_type(surface), B_SURFACE_nt);
    EXPECT_EQ(G->tolerance, RES_linear()) << "the fit's tolerance";
}

TEST_F(VariableBlend, TwoLawPointsInTheRequestGiveWayToItsRanges)
{
    ASSERT_NO_FATAL_FAILURE(write(0.001, 4, {{0, {0.003, 0.003, 0.2}}, {1, {0.003, 0.003, 0.2}}}));
    joints_at_both_ends();
    node* surface = nullptr;
    make(&surface);
    ASSERT_NE(G->law, nullptr);
    double t = 0;
    const vector L = law_start(G->law, &t);
    EXPECT_NEAR(L.x, 0.001, 1e-12);
    EXPECT_NEAR(L.y, 0.001, 1e-12);
    EXPECT_NEAR(L.z, circular, 1e-12);
}

TEST_F(VariableBlend, PointsRepeatedAtTheStartLoseThePointAtZero)
{
    // With the circular option every shape becomes circular; the first two
    // points then agree and the one at 0 is dropped.
    ASSERT_NO_FATAL_FAILURE(write(0.001, 4,
                                  {{0, {0.001, 0.001, 0.3}}, {0.2, {0.001, 0.001, 0.3}}, {1, {0.002, 0.002, 0.3}}}));
    joints_at_both_ends();
    node* surface = nullptr;
    EXPECT_TRUE(make(&surface)) << "the one-point-at-each-end rule counts the dropped point";
    ASSERT_NE(G->law, nullptr);
    double low = 0, high = 0;
    edge_parameters(&low, &high);
    double t = 0;
    const vector L = law_start(G->law, &t);
    EXPECT_NEAR(t, low + 0.2 * (high - low), 1e-9) << "the law starts at law parameter 0.2";
    EXPECT_NEAR(L.x, 0.001, 1e-12);
    // Held flat there: the radius does not change at first.
    cvec c{};
    vector d[2];
    ASSERT_NE(QCU_cvec_at_parm(&c, d, 1, t, G->law), 4);
    EXPECT_NEAR(d[1].x, 0.0, 1e-9);
}

TEST_F(VariableBlend, ALawWithoutExactlyOnePointAtEachEndMakesNothingSilently)
{
    struct {
        const char* name;
        std::vector<law_entry> law;
    } cases[] = {
        {"parameters 0.2, 0.5 and 1", {{0.2, {0.001, 0.001, 0.4}}, {0.5, {0.002, 0.002, 0.4}}, {1, {0.001, 0.001, 0.4}}}},
        {"two points at 1", {{0, {0.001, 0.001, 0.4}}, {1, {0.002, 0.002, 0.4}}, {1, {0.001, 0.001, 0.4}}}},
    };
    for (const auto& c : cases) {
        ASS_find_attrib(reinterpret_cast<node*>(edge), BLE_blend_attdef());
        BLE_remove_blend_attrib(edge);
        ASSERT_NO_FATAL_FAILURE(write(0.001, 0, c.law));
        joints_at_both_ends();
        G->law = nullptr;
        ERR_record before{}, after{};
        ERR_ask_nth_error(&before, 0);
        node* surface = reinterpret_cast<node*>(1);
        EXPECT_FALSE(make(&surface)) << c.name;
        EXPECT_EQ(surface, nullptr) << c.name;
        ERR_ask_nth_error(&after, 0);
        EXPECT_EQ(after.sequence, before.sequence) << c.name << ": no report";
    }
}

TEST_F(VariableBlend, AFailedVertexClassificationReportsBothStatuses)
{
    // A variable blend vanishing at its end vertex beside a blend that does
    // not vanish there cannot be classified.
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {0.001, 0, 0, 0.001, 0, 0, 1, 1};
    const int integers[5] = {BLE_var_rad, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(H->edge->halfedge, H);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
    write_exact_rolling_ball(BLE_he_across_next(H)->edge);
    BLE_get_he_convexity(H, false);
    G = record_of(H)->first;
    node* surface = reinterpret_cast<node*>(1);
    EXPECT_FALSE(make(&surface));
    EXPECT_EQ(surface, nullptr);
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_STREQ(last.routine, "BLE__variable_blend");
    EXPECT_EQ(last.error_class, ERR_warning);
    EXPECT_EQ(G->law, nullptr) << "nothing made";
}

}  // namespace

namespace {

// Runs fn under a handler: the failure code it unwound with, else -1.
template <class Fn>
int failure_code(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return -1;
        },
        [](const ERR_record& r) { return r.code; });
}

TEST(VariableBlendOnAClosedEdge, TheLawOfACircularEdgeWithoutVerticesIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    EDGE_s* edge = first_edge_in_store();
    ASSERT_NE(edge, nullptr);
    ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_var_rad, 0.001));
    HALFEDGE_s* H = edge->halfedge;
    BLE_get_he_convexity(H, false);
    BLE_segment* G = BLE__he_record(H)->first;
    ASSERT_NE(G, nullptr);
    BLE_parameters p{};
    BLE_he_blend_parameters_with_convexity(&p, H, G->convexity);
    node* surface = nullptr;
    BLE_vrb_args args{&surface, &p, edge, G, 3, nullptr};
    const int code = failure_code([&] { BLE__variable_blend(&args); });
    EXPECT_EQ(code, -1);
    ASSERT_NE(G->law, nullptr);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, G->law);
    EXPECT_TRUE(space.start == QCU_periodic || space.start == QCU_closed) << "class " << space.start;
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace
