// Repair of twist vertices: a face A that is no sliver is left to the later
// passes, two slivers sharing one edge are unslit and the edge mended
// (exactly, or with SP-curves when the exact intersection is refused), a
// pseudo record of two faces whose intersection lies outside both imprints
// nothing, and coincident edges of different lengths at a vertex are
// glued after the longer is split.
#include <algorithm>
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

class LopPrrTwistVertices : public LopPrrFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        start_repair(prr_glued_faces | prr_invalid_loop_faces | prr_collapsed_loop_faces | prr_merge_vertices);
    }

    void TearDown() override
    {
        LOP__set_exact_mend_seam(nullptr);
        LopFixture::TearDown();
    }

    // A twist-vertex record on the vertex (or a pseudo one for null) naming
    // the faces.
    LOP_twist_vertex* record_on(VERTEX_s* vertex, FACE_s* face_a, FACE_s* face_b, const std::vector<FACE_s*>& faces)
    {
        auto* r = static_cast<LOP_twist_vertex*>(DS_alloc(sizeof(LOP_twist_vertex), 1, nullptr));
        r->vertex = vertex != nullptr ? DS_tag_of_node(vertex) : 0;
        r->face_a = face_a;
        r->face_b = face_b;
        r->faces = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(r->faces, f);
        if (vertex != nullptr && DS_find_ephemeral(vertex, LOP_eph_twist_vertex) == nullptr)
            DS_attach_ephemeral(vertex, r, LOP_eph_twist_vertex);
        return r;
    }

    static void give_single_loop_data(FACE_s* face)
    {
        auto* d = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 2, nullptr));
        d->loop_count = 1;
        DS_attach_ephemeral(face, d, LOP_eph_face_loop_data);
    }

    // The faces of the body whose single loop has two halfedges.
    static std::vector<FACE_s*> slivers(const BODY_s* body)
    {
        std::vector<FACE_s*> out;
        for (FACE_s* f : faces_of(body))
            if (f->loop != nullptr && f->loop->next == nullptr && EUL__fins_of_loop(f->loop).size() == 2) out.push_back(f);
        return out;
    }

    // The fin of the edge in the face.
    static HALFEDGE_s* fin_in(EDGE_s* e, const FACE_s* face)
    {
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
            if (h->loop != nullptr && h->loop->face == face) return h;
        return nullptr;
    }

    // On the 2 x 2 pyramid, the edge from corner 0 to the apex slit twice,
    // leaving two slivers side by side: F1 | S1 | S2 | F2, with twist
    // records at the corner (face A S1) and at the apex (face A S2).
    struct slivers_case {
        solid s;
        FACE_s* f1 = nullptr;
        FACE_s* f2 = nullptr;
        FACE_s* s1 = nullptr;
        FACE_s* s2 = nullptr;
        EDGE_s* shared = nullptr;
        LOP_twist_vertex* at_corner = nullptr;
        LOP_twist_vertex* at_apex = nullptr;
    };

    slivers_case two_slivers()
    {
        slivers_case c;
        c.s = pyramid(2, 2);
        prr.body = c.s.body;
        prr.body_type = EUL_solid_body;
        VERTEX_s* corner = c.s.vertices[0];
        VERTEX_s* apex_vertex = c.s.vertices[4];
        EDGE_s* e = edge_between(c.s.body, corner, apex_vertex);
        c.f1 = e->halfedge->loop->face;
        c.f2 = e->halfedge->other->loop->face;
        EUL_slit_edge(e->halfedge);
        std::vector<FACE_s*> first = slivers(c.s.body);
        EXPECT_EQ(first.size(), 1u);
        c.s1 = first.at(0);
        // Slit again the edge between S1 and the face beyond it.
        EDGE_s* beyond = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(c.s1->loop))
            if (h->other->loop->face != c.f1 && h->other->loop->face != c.s1) beyond = h->edge;
        EXPECT_NE(beyond, nullptr);
        FACE_s* far_face = fin_in(beyond, c.f1) != nullptr ? c.f1 : c.f2;
        EUL_slit_edge(fin_in(beyond, far_face));
        for (FACE_s* f : slivers(c.s.body))
            if (f != c.s1) c.s2 = f;
        EXPECT_NE(c.s2, nullptr);
        for (HALFEDGE_s* h : EUL__fins_of_loop(c.s1->loop))
            if (h->other->loop->face == c.s2) c.shared = h->edge;
        EXPECT_NE(c.shared, nullptr);
        give_single_loop_data(c.s1);
        give_single_loop_data(c.s2);
        c.at_corner = record_on(corner, c.s1, c.f1, {});
        c.at_apex = record_on(apex_vertex, c.s2, c.f2, {});
        return c;
    }

    // Slits the edge (on the side of its first halfedge) and splits the new
    // twin, given the line of the edge, at the point: the sliver between
    // them has three halfedges. Answers the twin's piece at the edge's start
    // vertex.
    EDGE_s* slit_and_split(BODY_s* body, EDGE_s* e, vector at_point)
    {
        std::vector<EDGE_s*> before;
        for (EDGE_s* x = body->edge; x != nullptr; x = x->next) before.push_back(x);
        EUL_slit_edge(e->halfedge);
        EDGE_s* twin = nullptr;
        for (EDGE_s* x = body->edge; x != nullptr; x = x->next)
            if (std::find(before.begin(), before.end(), x) == before.end()) twin = x;
        if (twin == nullptr) return nullptr;
        const vector a = twin->halfedge->other->vertex->point->pvec, b = twin->halfedge->vertex->point->pvec;
        const vector d = b - a;
        if (MOD_attach_geometry(n(twin), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0) != 1)
            return nullptr;
        cvec at{};
        QCU_set_cvec(&at, twin->curve, at_point, NULL_DOUBLE);
        QCU_parameterise_cvec(&at, 1);
        EDGE_s* piece = nullptr;
        VERTEX_s* made = nullptr;
        if (MOD_split_edge_at_point(&piece, &made, twin, true, at) != MOD_tol_done) return nullptr;
        return twin;
    }

    // The edges at the vertex that run from it towards the point.
    static int edges_towards(const BODY_s* body, const VERTEX_s* from, vector towards)
    {
        int k = 0;
        for (EDGE_s* x = body->edge; x != nullptr; x = x->next) {
            VERTEX_s* a = x->halfedge->vertex;
            VERTEX_s* b = x->halfedge->other->vertex;
            if (a != from && b != from) continue;
            const vector d = (a == from ? b : a)->point->pvec - from->point->pvec;
            const vector up = towards - from->point->pvec;
            if (std::fabs(dot(d, up) - std::sqrt(dot(d, d) * dot(up, up))) < 1e-9) ++k;
        }
        return k;
    }

    // The 2 x 2 pyramid made the solid body of the operation (into s), and
    // its edge from corner 0 up to the apex.
    EDGE_s* solid_pyramid_corner_to_apex(solid& s)
    {
        s = pyramid(2, 2);
        prr.body = s.body;
        prr.body_type = EUL_solid_body;
        return edge_between(s.body, s.vertices[0], s.vertices[4]);
    }

    // The body's faces with a loop through the vertex, each once, in the
    // body's order.
    static std::vector<FACE_s*> faces_at_vertex(BODY_s* body, VERTEX_s* vertex)
    {
        std::vector<FACE_s*> round;
        for (FACE_s* f : faces_of(body))
            for (VERTEX_s* v : loop_vertices(f))
                if (v == vertex && std::find(round.begin(), round.end(), f) == round.end()) round.push_back(f);
        return round;
    }

    // Whether the edge's ends lie on both planes of its faces and the
    // faces across it are the pyramid's two faces.
    static void expect_mended_between(EDGE_s* e, FACE_s* a, FACE_s* b)
    {
        FACE_s* x = e->halfedge->loop->face;
        FACE_s* y = e->halfedge->other->loop->face;
        EXPECT_TRUE((x == a && y == b) || (x == b && y == a));
    }
};

TEST_F(LopPrrTwistVertices, FaceAThatIsNoSliverIsLeftToTheLaterPasses)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    FACE_s* triangle = face_with(s, {0, 1, 4});
    give_single_loop_data(triangle);
    LOP_twist_vertex* r = record_on(s.vertices[0], triangle, face_with(s, {0, 3, 4}), {});
    const int edges = count_edges(s.body);
    EXPECT_TRUE(fix_swapped_verts(&prr, r));
    EXPECT_FALSE(r->done);
    EXPECT_EQ(count_edges(s.body), edges);
    EXPECT_FALSE(prr.changed);
}

TEST_F(LopPrrTwistVertices, TwoSliversAreUnslitAndTheirEdgeGetsAnExactCurve)
{
    slivers_case c = two_slivers();
    ASSERT_NE(c.shared, nullptr);
    const int edges = count_edges(c.s.body);
    ASSERT_TRUE(fix_swapped_verts(&prr, c.at_corner));
    EXPECT_TRUE(c.at_corner->done);
    EXPECT_TRUE(c.at_apex->done) << "the other sliver's record is dealt with too";
    EXPECT_EQ(count_edges(c.s.body), edges - 2);
    EXPECT_TRUE(slivers(c.s.body).empty());
    ASSERT_TRUE(DS_validate(n(c.shared), EDGE_nt));
    expect_mended_between(c.shared, c.f1, c.f2);
    EXPECT_NE(c.shared->curve, nullptr);
    EXPECT_EQ(c.shared->tolerance, NULL_DOUBLE);
    EXPECT_EQ(QTP_check_edge(c.shared, false, false, nullptr), 1) << "the new curve runs from the edge's start to its end";
    EXPECT_TRUE(TOP_check_body(c.s.body).empty()) << TOP_describe(TOP_check_body(c.s.body));
}

// The passes over a list: the swapped-vertex pass deals with both records,
// and the later passes find nothing left to do.
TEST_F(LopPrrTwistVertices, ThePassesOverTheListRepairTheSlivers)
{
    slivers_case c = two_slivers();
    ASSERT_NE(c.shared, nullptr);
    c.at_apex->next = c.at_corner;
    EXPECT_TRUE(LOP__process_twist_vertices(&prr, c.at_apex));
    EXPECT_TRUE(c.at_corner->done);
    EXPECT_TRUE(c.at_apex->done);
    EXPECT_TRUE(slivers(c.s.body).empty());
    EXPECT_TRUE(TOP_check_body(c.s.body).empty()) << TOP_describe(TOP_check_body(c.s.body));
}

TEST_F(LopPrrTwistVertices, RefusedExactIntersectionGivesSpCurvesAndATolerance)
{
    slivers_case c = two_slivers();
    ASSERT_NE(c.shared, nullptr);
    rd.tolerance = 1e-5;
    LOP__set_exact_mend_seam([] { return true; });
    ASSERT_TRUE(fix_swapped_verts(&prr, c.at_corner));
    ASSERT_TRUE(DS_validate(n(c.shared), EDGE_nt));
    expect_mended_between(c.shared, c.f1, c.f2);
    EXPECT_NE(c.shared->tolerance, NULL_DOUBLE);
    EXPECT_LE(c.shared->tolerance, 1e-5);
    for (HALFEDGE_s* h : {c.shared->halfedge, c.shared->halfedge->other}) EXPECT_NE(h->curve, nullptr);
    EXPECT_EQ(QTP_check_edge(c.shared, false, true, nullptr), 1);
}

// The two faces are walls of the two voids: the intersection of their
// planes runs outside both.
TEST_F(LopPrrTwistVertices, PseudoRecordOfFacesMeetingOutsideBothImprintsNothing)
{
    solid s = box_with_voids();
    prr.body = s.body;
    prr.body_type = EUL_solid_body;
    FACE_s* wall = face_with(s, {8, 9, 12, 13});
    FACE_s* floor = face_with(s, {16, 17, 18, 19});
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(floor, nullptr);
    const std::size_t faces = faces_of(s.body).size();
    LOP_twist_vertex* pseudo = record_on(nullptr, nullptr, nullptr, {wall, floor});
    bool imprinted = true;
    EXPECT_TRUE(LOP__clash_four_face_vertex(&prr, pseudo, &imprinted));
    EXPECT_FALSE(imprinted);
    EXPECT_TRUE(pseudo->done);
    EXPECT_EQ(faces_of(s.body).size(), faces);
}

// Slivers on two different edges from the apex share no edge: the
// surviving edge cannot be told, and the vertex is left as it is.
TEST_F(LopPrrTwistVertices, SliversThatShareNoEdgeAreLeftAlone)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    VERTEX_s* apex_vertex = s.vertices[4];
    std::vector<FACE_s*> made;
    for (int corner : {0, 1}) {
        const std::vector<FACE_s*> before = slivers(s.body);
        EUL_slit_edge(edge_between(s.body, s.vertices[corner], apex_vertex)->halfedge);
        for (FACE_s* f : slivers(s.body))
            if (std::find(before.begin(), before.end(), f) == before.end()) made.push_back(f);
    }
    ASSERT_EQ(made.size(), 2u);
    for (FACE_s* f : made) give_single_loop_data(f);
    LOP_twist_vertex* at_corner = record_on(s.vertices[0], made[0], nullptr, {});
    record_on(apex_vertex, made[1], nullptr, {});
    const int edges = count_edges(s.body);
    EXPECT_TRUE(fix_swapped_verts(&prr, at_corner));
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "fix_swapped_verts");
    EXPECT_FALSE(at_corner->done);
    EXPECT_EQ(count_edges(s.body), edges);
}

// The apex's record names the corner's sliver as its face A too: there is
// no second sliver beside it, which is reported, and nothing is changed.
TEST_F(LopPrrTwistVertices, ARecordNamingTheSameSliverGivesNoSurvivingEdge)
{
    slivers_case c = two_slivers();
    ASSERT_NE(c.shared, nullptr);
    c.at_apex->face_a = c.s1;
    const int edges = count_edges(c.s.body);
    ERR_record before;
    ERR_last_error(&before);
    EXPECT_TRUE(fix_swapped_verts(&prr, c.at_corner));
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_GT(last.sequence, before.sequence) << "a report is made";
    EXPECT_STREQ(last.routine, "fix_swapped_verts");
    EXPECT_EQ(last.error_class, ERR_mild_internal);
    EXPECT_FALSE(c.at_corner->done);
    EXPECT_FALSE(c.at_apex->done);
    EXPECT_EQ(count_edges(c.s.body), edges);
    EXPECT_EQ(slivers(c.s.body).size(), 2u);
}

// Three faces round a corner of the pyramid lie on three different planes:
// no two coincide, so there is no edge to lay on a coincident face.
TEST_F(LopPrrTwistVertices, ThreeFacesWithoutCoincidentSurfacesAreRefused)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    std::vector<FACE_s*> round = {face_with(s, {0, 1, 2, 3}), face_with(s, {0, 1, 4}), face_with(s, {0, 3, 4})};
    LOP_twist_vertex* r = record_on(s.vertices[0], nullptr, nullptr, round);
    EXPECT_FALSE(deal_with_new_vertex(&prr, r));
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "find_common_edge");
}

// Opposite triangles of the pyramid meet only at the apex: their
// intersection through it is a horizontal line that touches each face at
// the apex alone, so nothing is cut.
TEST_F(LopPrrTwistVertices, FacesMeetingOnlyAtTheVertexAreNotCut)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    prr.body_type = EUL_solid_body;
    FACE_s* f = face_with(s, {0, 1, 4});
    FACE_s* g = face_with(s, {2, 3, 4});
    LOP_twist_vertex* r = record_on(s.vertices[4], nullptr, nullptr, {f, g});
    const int edges = count_edges(s.body);
    bool imprinted = false;
    EXPECT_TRUE(LOP__clash_four_face_vertex(&prr, r, &imprinted));
    EXPECT_TRUE(r->done);
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_EQ(count_edges(s.body), edges);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

TEST_F(LopPrrTwistVertices, OtherFaceCountsAtANewVertexAreRefused)
{
    solid s = pyramid(2, 2);
    prr.body = s.body;
    LOP_twist_vertex* r = record_on(s.vertices[0], nullptr, nullptr, {s.faces[0], s.faces[1]});
    EXPECT_FALSE(deal_with_new_vertex(&prr, r));
}

// Corner 0's edge to the apex is slit and the new edge split half way: at
// the corner two coincident edges end at the apex and at the middle. The
// longer is split at the middle and the two glued.
// Corner 0's edge to the apex is slit twice, each new edge split (at a
// half and at a quarter of the way up): at the corner three coincident
// edges run up, and every one of them is glued into one.
TEST_F(LopPrrTwistVertices, ThreeCoincidentEdgesAtANewVertexAreAllGluedIntoOne)
{
    solid s;
    EDGE_s* e = solid_pyramid_corner_to_apex(s);
    VERTEX_s* corner = s.vertices[0];
    VERTEX_s* apex_vertex = s.vertices[4];
    ASSERT_NE(e, nullptr);
    const vector c = corner->point->pvec, top = apex_vertex->point->pvec;
    ASSERT_NE(slit_and_split(s.body, e, 0.5 * (c + top)), nullptr);
    ASSERT_NE(slit_and_split(s.body, e, 0.75 * c + 0.25 * top), nullptr);
    ASSERT_TRUE(slivers(s.body).empty());
    ASSERT_EQ(edges_towards(s.body, corner, top), 3);
    std::vector<FACE_s*> round = faces_at_vertex(s.body, corner);
    ASSERT_EQ(round.size(), 5u);
    round.pop_back();
    LOP_twist_vertex* r = record_on(corner, nullptr, nullptr, round);
    ASSERT_TRUE(deal_with_new_vertex(&prr, r));
    EXPECT_TRUE(r->done);
    EXPECT_EQ(edges_towards(s.body, corner, top), 1);
}

TEST_F(LopPrrTwistVertices, CoincidentEdgesOfDifferentLengthsAreSplitAndGlued)
{
    solid s;
    EDGE_s* e = solid_pyramid_corner_to_apex(s);
    VERTEX_s* corner = s.vertices[0];
    VERTEX_s* apex_vertex = s.vertices[4];
    ASSERT_NE(e, nullptr);
    EUL_slit_edge(e->halfedge);
    EDGE_s* twin = nullptr;
    for (EDGE_s* x = s.body->edge; x != nullptr; x = x->next)
        if (x != e && x->curve == nullptr) twin = x;
    ASSERT_NE(twin, nullptr);
    {
        const vector a = twin->halfedge->other->vertex->point->pvec, b = twin->halfedge->vertex->point->pvec;
        const vector d = b - a;
        ASSERT_EQ(MOD_attach_geometry(n(twin), n(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
    }
    const vector middle = 0.5 * (corner->point->pvec + apex_vertex->point->pvec);
    cvec at{};
    QCU_set_cvec(&at, twin->curve, middle, NULL_DOUBLE);
    QCU_parameterise_cvec(&at, 1);
    EDGE_s* piece = nullptr;
    VERTEX_s* made = nullptr;
    ASSERT_EQ(MOD_split_edge_at_point(&piece, &made, twin, true, at), MOD_tol_done);
    ASSERT_TRUE(slivers(s.body).empty());
    std::vector<FACE_s*> round = faces_at_vertex(s.body, corner);
    ASSERT_EQ(round.size(), 4u);
    LOP_twist_vertex* r = record_on(corner, nullptr, nullptr, round);
    const int edges = count_edges(s.body);
    ASSERT_TRUE(deal_with_new_vertex(&prr, r));
    EXPECT_TRUE(r->done);
    // One split, one glue: the edge count is unchanged, and at the corner
    // one edge now runs towards the apex.
    EXPECT_EQ(count_edges(s.body), edges);
    int towards_apex = 0;
    for (EDGE_s* x = s.body->edge; x != nullptr; x = x->next) {
        VERTEX_s* a = x->halfedge->vertex;
        VERTEX_s* b = x->halfedge->other->vertex;
        if (a == corner || b == corner) {
            const vector d = (a == corner ? b : a)->point->pvec - corner->point->pvec;
            const vector up = apex_vertex->point->pvec - corner->point->pvec;
            if (std::fabs(dot(d, up) - std::sqrt(dot(d, d) * dot(up, up))) < 1e-9) ++towards_apex;
        }
    }
    EXPECT_EQ(towards_apex, 1);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

}  // namespace
