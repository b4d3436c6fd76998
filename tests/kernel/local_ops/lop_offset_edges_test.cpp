// Recomputing edges and vertices after face replacement on the fixture
// cube: faces are given offset planes as trial surfaces and the marks the
// replace operation lays, vertices are recomputed first, then the edges
// loop by loop; plus the special forms (moved and scaled curves, coincident
// surfaces) and the end and help points on two new surfaces.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopOffsetEdges : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.tolerance = NULL_DOUBLE;
    }

    void TearDown() override
    {
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    std::vector<FACE_s*> cube_faces() const
    {
        std::vector<FACE_s*> out;
        for (int i = 0; i < 6; ++i) out.push_back(face(i));
        return out;
    }

    // Gives the face a plane moved along its normal by `d` as its trial
    // surface, and `d` as its offset.
    static void offset_face(FACE_s* f, double d)
    {
        auto* plane = reinterpret_cast<PLANE_s*>(f->surface);
        const double sign = f->sense == '+' ? 1.0 : -1.0;
        PLANE_s* moved = GDS_create_plane(plane->pvec + (sign * d) * plane->normal, plane->normal, DS_permanent,
                                          plane->x_axis);
        LOP_set_trial_su_on_fa(f, n(moved));
        auto* record = static_cast<LOP_surf_offset*>(DS_alloc(sizeof(LOP_surf_offset), 2, nullptr));
        record->distance = d;
        DS_attach_ephemeral(f, record, LOP_eph_surf_offset);
    }

    // The face sets of the faces, and the marks the replace operation lays.
    void lay_marks(const std::vector<FACE_s*>& faces)
    {
        std::vector<void*> entries(faces.begin(), faces.end());
        LOP__make_face_sets(pointer_list(entries), false);
        LOP__process_he_sets(&rd, body, mark_smoothness_pass);
    }

    void vertex_phase()
    {
        for (int i = 0; i < 8; ++i) {
            VERTEX_s* v = vertex(i);
            if (DS_find_ephemeral(v, LOP_eph_smoothness) == nullptr) continue;
            EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, v->halfedge, true, false, false, false), 0);
        }
    }

    // Runs the edge callback over the faces' loops; the failure code it
    // unwound with, else -1.
    // Every edge of the faces' loops once: with all faces of the body in
    // the sets an edge is done from its first halfedge only; with one face
    // alone, from that face's halfedge.
    int edge_phase(const std::vector<FACE_s*>& faces, bool only_if_first = true)
    {
        return unwound_code([&] {
            for (FACE_s* f : faces)
                if (modify_edge_callback(&rd, f->loop, only_if_first) != 0) break;
        });
    }

    static const unsigned char* smoothness(const void* node)
    {
        return static_cast<const unsigned char*>(DS_find_ephemeral(node, LOP_eph_smoothness));
    }

    static node* trial_of(const void* entity)
    {
        const LOP_trial_record* r = LOP_get_trial_data(n(entity));
        return r != nullptr ? r->geometry : nullptr;
    }

    static vector trial_point(const VERTEX_s* v)
    {
        node* g = trial_of(v);
        if (g == nullptr || DS_node_type(g) != POINT_nt) return null_vector;
        return reinterpret_cast<POINT_s*>(g)->pvec;
    }

    static bool on_surface(vector p, node* surface)
    {
        svec on{};
        return COI_pvec_surface(&on, p, surface);
    }

    // Checks that the edge's trial curve is a line on both new surfaces
    // running as the edge's old line.
    static void expect_line_on_new_planes(const EDGE_s* e)
    {
        node* c = trial_of(e);
        ASSERT_NE(c, nullptr) << "the edge has a trial curve";
        ASSERT_EQ(DS_node_type(c), LINE_nt);
        auto* line = reinterpret_cast<LINE_s*>(c);
        auto* old = reinterpret_cast<LINE_s*>(LOP_basis_curve(e->curve));
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            node* s = trial_of(h->loop->face) != nullptr ? trial_of(h->loop->face) : h->loop->face->surface;
            EXPECT_TRUE(on_surface(line->pvec, s));
            EXPECT_TRUE(on_surface(line->pvec + 0.005 * line->direction, s));
        }
        const double along = dot(line->direction, old->direction) * (line->sense == old->sense ? 1.0 : -1.0);
        EXPECT_NEAR(along, 1.0, 1e-9) << "the new line runs as the old one";
    }

    replace_data rd{};
};

TEST_F(LopOffsetEdges, CubeOffsetOutwardGivesEveryEdgeItsLine)
{
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    lay_marks(cube_faces());
    vertex_phase();
    const vector p0 = trial_point(vertex(0)), p7 = trial_point(vertex(7));
    ASSERT_FALSE(vector_is_null(p0));
    ASSERT_FALSE(vector_is_null(p7));
    for (double c : {p0.x, p0.y, p0.z}) EXPECT_NEAR(c, -0.001, 1e-12);
    for (double c : {p7.x, p7.y, p7.z}) EXPECT_NEAR(c, 0.011, 1e-12);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(smoothness(vertex(i)), nullptr) << "vertex " << i << " is finished";

    ASSERT_EQ(edge_phase(cube_faces()), -1);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        expect_line_on_new_planes(edge(i));
        EXPECT_EQ(smoothness(edge(i)), nullptr) << "the edge is finished";
    }
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(rd.err_topol, nullptr);
}

TEST_F(LopOffsetEdges, TopFaceMovedUpGivesItsEdgesLinesOnTheNewPlane)
{
    offset_face(face(1), 0.001);
    lay_marks({face(1)});
    vertex_phase();
    for (int v : {4, 5, 6, 7})
        EXPECT_TRUE(vector_is_null(trial_point(vertex(v)))) << "a corner with an edge outside the sets waits";
    const int code = edge_phase({face(1)}, false);
    // The first edge has its line before its corners call for the
    // intersection method.
    int with_lines = 0;
    for (int i = 0; i < 12; ++i) {
        if (trial_of(edge(i)) == nullptr) continue;
        SCOPED_TRACE(i);
        expect_line_on_new_planes(edge(i));
        auto* line = reinterpret_cast<LINE_s*>(trial_of(edge(i)));
        EXPECT_NEAR(line->pvec.z, 0.011, 1e-12);
        ++with_lines;
    }
    EXPECT_GE(with_lines, 1);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(with_lines, 4);
    EXPECT_EQ(rd.state, 0);
}

TEST_F(LopOffsetEdges, WithoutNewVertexPointsTheEdgeIsFoundThroughAHelpPoint)
{
    // No vertex has a trial point and none is marked: the single-point pass
    // intersects the new planes through a point taken from the old edge's
    // middle.
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    lay_marks(cube_faces());
    for (int i = 0; i < 8; ++i) DS_free_any_ephemeral(vertex(i), LOP_eph_smoothness);
    EDGE_s* e = edge_between(0, 1);
    ASSERT_EQ(unwound_code([&] { EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge, false), 0); }), -1);
    expect_line_on_new_planes(e);
    auto* line = reinterpret_cast<LINE_s*>(trial_of(e));
    EXPECT_NEAR(line->pvec.y, -0.001, 1e-12);
    EXPECT_NEAR(line->pvec.z, -0.001, 1e-12);
    EXPECT_EQ(smoothness(e), nullptr);
    EXPECT_EQ(rd.state, 0);
}

TEST_F(LopOffsetEdges, OnlyTheFirstHalfedgeWorksUnderOnlyIfFirst)
{
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    lay_marks(cube_faces());
    vertex_phase();
    EDGE_s* e = edge(0);
    EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge->other, true), 0);
    EXPECT_EQ(trial_of(e), nullptr) << "skipped: not the first halfedge";
    EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge->other, false), 0);
    EXPECT_NE(trial_of(e), nullptr);
    EXPECT_EQ(smoothness(e), nullptr);
}

TEST_F(LopOffsetEdges, EdgeWithoutMarkOnlyRecomputesItsVertices)
{
    EDGE_s* e = edge(0);
    EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge, false), 0) << "no mark, no trial geometry: nothing";
    EXPECT_EQ(trial_of(e), nullptr);
}

TEST_F(LopOffsetEdges, RubberEdgesOnASheetBoundaryOrTolerantAndSmoothAreRefused)
{
    struct rubber_case {
        const char* name;
        bool sheet;
    };
    for (const rubber_case& c : {rubber_case{"on a sheet boundary", true}, rubber_case{"tolerant and smooth", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EDGE_s* e = edge_between(4, 5);
        ASSERT_EQ(MOD_unattach_geometry(n(e), false), 1);
        if (c.sheet) {
            ASSERT_EQ(MOD_unattach_geometry(n(face(1)), false), 1);
        } else {
            e->tolerance = 1e-5;
        }
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = c.sheet ? 0 : 1;
        DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
        EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge, false), 0);
        EXPECT_NE(smoothness(e), nullptr) << "left unfinished";
        EXPECT_EQ(rd.err_topol, nullptr) << "without an error entry";
        EXPECT_EQ(rd.state, 0);
    }
}

TEST_F(LopOffsetEdges, VertexPointOnTrialCurves)
{
    VERTEX_s* v = vertex(0);
    EDGE_s* e = edge_between(0, 1);
    LOP_set_trial_cu_on_ed(e, n(GDS_create_line({0, -0.001, -0.001}, {1, 0, 0}, DS_temporary)));
    vector at{};
    EXPECT_FALSE(vertex_point_on_trial_curves(v, &at, {0, 0, 0}, 1e-6)) << "farther than the tolerance";
    ASSERT_TRUE(vertex_point_on_trial_curves(v, &at, {0, 0, 0}, 0.01));
    EXPECT_NEAR(at.y, -0.001, 1e-12);
    EXPECT_NEAR(at.z, -0.001, 1e-12);
}

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------

TEST_F(LopOffsetEdges, FinishedVertexOnlyLosesItsMark)
{
    VERTEX_s* v = vertex(0);
    LOP_set_trial_pt_on_vx(v, n(EUL_create_point({1, 2, 3}, DS_temporary)));
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(v, byte, LOP_eph_smoothness);
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, v->halfedge, false, false, false, false), 0);
    EXPECT_EQ(smoothness(v), nullptr);
    EXPECT_NEAR(trial_point(v).y, 2, 0) << "the trial point stays";
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, v->halfedge, false, false, false, false), 0) << "again: nothing";
    EXPECT_NEAR(trial_point(v).z, 3, 0);
}

TEST_F(LopOffsetEdges, CornerOffTheTrialCurveOfAnEdgeIsNotTaken)
{
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    lay_marks(cube_faces());
    // The edge (0, 1) already has a trial line 0.001 away from the corner's
    // new point; a plane corner is no singular point to guess at.
    LOP_set_trial_cu_on_ed(edge_between(0, 1), n(GDS_create_line({0, 0, -0.002}, {1, 0, 0}, DS_temporary)));
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, vertex(0)->halfedge, true, false, false, false), 0);
    EXPECT_TRUE(vector_is_null(trial_point(vertex(0))));
    EXPECT_NE(smoothness(vertex(0)), nullptr) << "left for another method";
    rd.tolerance = 0.002;
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, vertex(0)->halfedge, true, false, false, false), 0);
    EXPECT_FALSE(vector_is_null(trial_point(vertex(0)))) << "within the operation's tolerance";
}

TEST_F(LopOffsetEdges, UnmarkedVertexIsLeftAloneInOrdinaryMode)
{
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, vertex(0)->halfedge, false, false, false, false), 0);
    EXPECT_TRUE(vector_is_null(trial_point(vertex(0))));
}

TEST_F(LopOffsetEdges, FullModeOnThreeEdgesAsksForTheIntersectionMethod)
{
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    const int code = unwound_code([&] { LOP__modify_vertex(nullptr, &rd, vertex(0)->halfedge, false, true, false, false); });
    ASSERT_FALSE(code == ERR_code_not_available) << "the intersection method failed: it raised code " << code;
    EXPECT_EQ(code, -1);
}

// A flat pillow: a square loop of four vertices shared by two faces on
// z = 0, so that every vertex has two edges. Points and planes only.
class LopTwoEdgeVertex : public LopOffsetEdges {
protected:
    void SetUp() override
    {
        LopOffsetEdges::SetUp();
        const std::vector<vector> corners = {{0, 0, 0}, {0, 0.01, 0}, {0.01, 0.01, 0}, {0.01, 0, 0}};
        BODY_s* b = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(b->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(b, EUL_solid_body);
        FACE_s* face = nullptr;
        for (SHELL_s* sh = inside->shell; sh != nullptr && face == nullptr; sh = sh->next) face = sh->face;
        LOOP_s* loop = EUL_make_vertex_loop(face);
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        s.vertices.push_back(h0->vertex);
        for (std::size_t k = 1; k < corners.size(); ++k) {
            VERTEX_s* w = EUL_make_edge_vertex(tip);
            s.vertices.push_back(w);
            tip = w->halfedge;
        }
        HALFEDGE_s* p = EUL_make_edge_face(tip, h0);
        FACE_s* faces[2] = {p->loop->face, p->other->loop->face};
        for (std::size_t i = 0; i < corners.size(); ++i)
            EXPECT_EQ(MOD_attach_geometry(n(s.vertices[i]), n(EUL_create_point(corners[i], DS_permanent)), 0), 1);
        const double up[2] = {1, -1};
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(MOD_attach_geometry(n(faces[i]), n(GDS_create_plane({0, 0, 0}, {0, 0, up[i]}, DS_permanent, {1, 0, 0})), 0), 1);
        v = s.vertices[0];
        mark(v);
    }

    static void mark(void* node)
    {
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 0;
        DS_attach_ephemeral(node, byte, LOP_eph_smoothness);
    }

    // The two edges at the vertex.
    std::vector<EDGE_s*> edges_at_v() const
    {
        std::vector<EDGE_s*> out;
        for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->edge != nullptr) out.push_back(h->edge);
        return out;
    }

    solid s;
    VERTEX_s* v = nullptr;
};

TEST_F(LopTwoEdgeVertex, CrossingTrialLinesGiveTheirCrossing)
{
    const std::vector<EDGE_s*> at = edges_at_v();
    ASSERT_EQ(at.size(), 2u);
    LOP_set_trial_cu_on_ed(at[0], n(GDS_create_line({0, 0.001, 0}, {1, 0, 0}, DS_temporary)));
    LOP_set_trial_cu_on_ed(at[1], n(GDS_create_line({0.001, 0, 0}, {0, 1, 0}, DS_temporary)));
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, v->halfedge, false, true, false, false), 0);
    const vector p = trial_point(v);
    ASSERT_FALSE(vector_is_null(p));
    EXPECT_NEAR(p.x, 0.001, 1e-9);
    EXPECT_NEAR(p.y, 0.001, 1e-9);
    EXPECT_NEAR(p.z, 0, 1e-9);
    EXPECT_EQ(smoothness(v), nullptr);
}

TEST_F(LopTwoEdgeVertex, TrialLinesThatMissGiveTheMidpointOfTheFeet)
{
    const std::vector<EDGE_s*> at = edges_at_v();
    ASSERT_EQ(at.size(), 2u);
    LOP_set_trial_cu_on_ed(at[0], n(GDS_create_line({0, 0.001, 0}, {1, 0, 0}, DS_temporary)));
    LOP_set_trial_cu_on_ed(at[1], n(GDS_create_line({0, 0.002, 0}, {1, 0, 0}, DS_temporary)));
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, v->halfedge, false, true, false, false), 0);
    const vector p = trial_point(v);
    ASSERT_FALSE(vector_is_null(p));
    // Parallel lines in the face's plane: the feet of (0, 0, 0) are
    // (0, 0.001, 0) and (0, 0.002, 0).
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 0.0015, 1e-9);
    EXPECT_NEAR(p.z, 0, 1e-9);
}

TEST_F(LopTwoEdgeVertex, FullModeOnASpurTipGivesOne)
{
    HALFEDGE_s* fin = nullptr;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && fin == nullptr; h = h->next_at_vx)
        if (h->loop != nullptr) fin = h;
    ASSERT_NE(fin, nullptr);
    VERTEX_s* tip = EUL_make_edge_vertex(fin);
    ASSERT_EQ(MOD_attach_geometry(n(tip), n(EUL_create_point({0.002, 0.002, 0}, DS_permanent)), 0), 1);
    mark(tip);
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, tip->halfedge, false, true, false, false), 1);
    EXPECT_TRUE(vector_is_null(trial_point(tip)));
}

TEST_F(LopOffsetEdges, FourEdgeVertexBesideAFaceWithoutSurfaceUsesTheOtherThree)
{
    solid pyr = pyramid(2, 2);
    VERTEX_s* apex = pyr.vertices[4];
    // Every triangle offset by 0.1, one of them losing its surface.
    FACE_s* bare = nullptr;
    std::vector<FACE_s*> triangles;
    for (FACE_s* f : pyr.faces) {
        bool at_apex = false;
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            if (h->vertex == apex) at_apex = true;
        if (!at_apex) continue;
        triangles.push_back(f);
    }
    ASSERT_EQ(triangles.size(), 4u);
    for (FACE_s* f : triangles) offset_face(f, 0.1);
    bare = triangles[0];
    LOP_remove_trial_su_on_fa(bare);
    ASSERT_EQ(MOD_unattach_geometry(n(bare), false), 1);
    std::vector<void*> entries(pyr.faces.begin(), pyr.faces.end());
    LOP__make_face_sets(pointer_list(entries), false);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(apex, byte, LOP_eph_smoothness);
    HALFEDGE_s* he = nullptr;
    for (HALFEDGE_s* h = apex->halfedge; h != nullptr && he == nullptr; h = h->next_at_vx)
        if (h->loop != nullptr && h->loop->face == bare) he = h;
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(LOP__modify_vertex(nullptr, &rd, he, false, false, false, false), 0);
    const vector p = trial_point(apex);
    ASSERT_FALSE(vector_is_null(p));
    for (FACE_s* f : triangles) {
        if (f == bare) continue;
        EXPECT_TRUE(on_surface(p, trial_of(f))) << "on each of the three new surfaces";
    }
}

// ---------------------------------------------------------------------------
// Moved and scaled curves, coincident surfaces
// ---------------------------------------------------------------------------

TEST_F(LopOffsetEdges, SpecialCaseMovesAndScalesCurves)
{
    // The top face on the fixture sphere (radius 0.005), its edge (4, 5) a
    // circle of radius 0.004 at z = 0.003 on it.
    FACE_s* top = face(1);
    EDGE_s* e = edge_between(4, 5);
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 0.005, '+', DS_permanent, {0, 0, 1}, {1, 0, 0});
    ASSERT_EQ(MOD_unattach_geometry(n(top), false), 1);
    ASSERT_EQ(MOD_affix_geometry(n(top), n(sphere), 0), 1);
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0.003}, {0, 0, 1}, 0.004, DS_permanent, {1, 0, 0});
    ASSERT_EQ(MOD_unattach_geometry(n(e), false), 1);
    ASSERT_EQ(MOD_affix_geometry(n(e), n(circle), 0), 1);
    HALFEDGE_s* on_top = e->halfedge->loop->face == top ? e->halfedge : e->halfedge->other;

    SPHERE_s* bigger = GDS_create_sphere({0, 0, 0}, 0.006, '+', DS_permanent, {0, 0, 1}, {1, 0, 0});
    node* made = special_case(on_top, n(bigger));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), CIRCLE_nt);
    auto* c = reinterpret_cast<CIRCLE_s*>(made);
    EXPECT_NEAR(c->radius, 0.0048, 1e-15);
    EXPECT_NEAR(c->centre.z, 0.0036, 1e-15);
    EXPECT_NEAR(c->centre.x, 0, 1e-15);

    // A parallel plane moves a line by the distance between the planes.
    EDGE_s* bottom_edge = edge_between(0, 1);
    HALFEDGE_s* on_bottom = bottom_edge->halfedge->loop->face == face(0) ? bottom_edge->halfedge : bottom_edge->halfedge->other;
    auto* bottom = reinterpret_cast<PLANE_s*>(on_bottom->loop->face->surface);
    PLANE_s* lower = GDS_create_plane(bottom->pvec + 0.002 * bottom->normal, bottom->normal, DS_permanent, bottom->x_axis);
    node* moved = special_case(on_bottom, n(lower));
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(DS_node_type(moved), LINE_nt);
    EXPECT_TRUE(on_surface(reinterpret_cast<LINE_s*>(moved)->pvec, n(lower)));

    const double a = 0.1;
    PLANE_s* turned = GDS_create_plane(bottom->pvec, {0, std::sin(a), -std::cos(a)}, DS_permanent, {1, 0, 0});
    EXPECT_EQ(special_case(on_bottom, n(turned)), nullptr) << "a turned plane moves no curve";

    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.01, '+', DS_permanent, {1, 0, 0});
    EXPECT_EQ(special_case(on_bottom, n(cylinder)), nullptr) << "no special case onto a cylinder";
}

TEST_F(LopOffsetEdges, BlendFacesOffsetAlikeGiveAConcentricCircle)
{
    // The edge (4, 5) a circle of radius 0.004 about the z axis between two
    // faces on blended edges whose spines run along that axis; both faces
    // offset by 0.001.
    EDGE_s* e = edge_between(4, 5);
    node* spine = n(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_permanent));
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
        FACE_s* f = h->loop->face;
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(DS_alloc_node(BLENDED_EDGE_nt, 0, DS_permanent, nullptr));
        blend->sense = '+';
        blend->spine = spine;
        ASSERT_EQ(MOD_unattach_geometry(n(f), false), 1);
        ASSERT_EQ(MOD_affix_geometry(n(f), n(blend), 0), 1);
        LOP_set_trial_su_on_fa(f, n(blend));
        auto* record = static_cast<LOP_surf_offset*>(DS_alloc(sizeof(LOP_surf_offset), 2, nullptr));
        record->distance = 0.001;
        DS_attach_ephemeral(f, record, LOP_eph_surf_offset);
    }
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.004, DS_permanent, {1, 0, 0});
    ASSERT_EQ(MOD_unattach_geometry(n(e), false), 1);
    ASSERT_EQ(MOD_affix_geometry(n(e), n(circle), 0), 1);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
    EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge, false), 0);
    node* c = trial_of(e);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(DS_node_type(c), CIRCLE_nt);
    EXPECT_NEAR(reinterpret_cast<CIRCLE_s*>(c)->radius, 0.005, 1e-15);
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(c)->sense, '+');
    EXPECT_EQ(smoothness(e), nullptr);
}

TEST_F(LopOffsetEdges, SmoothEdgeAlongAnIsoLineBecomesTheSameLineOfTheNewSurface)
{
    // The edge (0, 1) marked smooth lies along a parameter line of its first
    // face's plane: it becomes that line of the face's moved plane.
    for (FACE_s* f : cube_faces()) offset_face(f, 0.001);
    EDGE_s* e = edge_between(0, 1);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 1;
    DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
    EXPECT_EQ(LOP__modify_edge(&rd, e->halfedge, false), 0);
    node* c = trial_of(e);
    ASSERT_NE(c, nullptr);
    node* first_new = trial_of(e->halfedge->loop->face);
    vector p{};
    ASSERT_TRUE(tangent_at_point(&p, c, {0.005, -0.001, -0.001}));
    EXPECT_NEAR(std::fabs(p.x), 1, 1e-9) << "along x";
    auto* old = reinterpret_cast<LINE_s*>(LOP_basis_curve(e->curve));
    EXPECT_GT(p.x * old->direction.x, 0) << "running as the old edge";
    svec foot{};
    cvec mid{};
    ASSERT_TRUE(closest_cvec_on_curve(&mid, c, {0.005, 0, 0}));
    EXPECT_TRUE(COI_pvec_surface(&foot, mid.pvec, first_new)) << "on the first face's new plane";
    EXPECT_EQ(smoothness(e), nullptr);
}

TEST_F(LopOffsetEdges, ConeShiftOnlyForAnInwardOffset)
{
    const double h = std::sqrt(0.5);
    CONE_s* old_cone = GDS_create_cone({0, 0, 0}, {0, 0, 1}, 0.01, h, h, '+', DS_permanent, {1, 0, 0});
    CONE_s* new_cone = GDS_create_cone({0, 0, 0}, {0, 0, 1}, 0.009, h, h, '+', DS_permanent, {1, 0, 0});
    FACE_s* f = face(1);
    ASSERT_EQ(MOD_unattach_geometry(n(f), false), 1);
    ASSERT_EQ(MOD_affix_geometry(n(f), n(old_cone), 0), 1);
    const double s = get_v_shift(n(old_cone), n(new_cone));
    EXPECT_EQ(get_v_shift(n(old_cone), face(0)->surface), 0) << "not two cones";

    const double vertices[4] = {0, 0, 1, 0.5};
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    B_CURVE_s* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
    ASSERT_NE(b, nullptr);
    // The given curve's whole box is cached before the shift copies it.
    box before{};
    ASSERT_EQ(QCU_reg_box(&before, reinterpret_cast<node*>(b), NULL_DOUBLE, NULL_DOUBLE, false, nullptr), 0);
    auto* record = static_cast<LOP_surf_offset*>(DS_alloc(sizeof(LOP_surf_offset), 2, nullptr));
    record->distance = 0.001;
    DS_attach_ephemeral(f, record, LOP_eph_surf_offset);
    EXPECT_EQ(shift_cone_b_curve(f, n(new_cone), b), nullptr) << "an outward offset shifts nothing";
    record->distance = -0.001;
    B_CURVE_s* shifted = shift_cone_b_curve(f, n(new_cone), b);
    ASSERT_LT(s, -RES_angular()) << "the narrower cone's parameters run behind the old one's";
    ASSERT_NE(shifted, nullptr);
    const double* moved = shifted->nurbs->bspline_vertices->vertices;
    EXPECT_DOUBLE_EQ(moved[0], 0);
    EXPECT_DOUBLE_EQ(moved[1], s);
    EXPECT_DOUBLE_EQ(moved[3], 0.5 + s);
    EXPECT_DOUBLE_EQ(b->nurbs->bspline_vertices->vertices[1], 0) << "the given curve stays";
    box after{};
    ASSERT_EQ(QCU_reg_box(&after, reinterpret_cast<node*>(shifted), NULL_DOUBLE, NULL_DOUBLE, false, nullptr), 0);
    EXPECT_NEAR(after.y.low, s, 1e-9) << "the shifted copy's box is its own, not the cached one";
    EXPECT_NEAR(after.y.high, 0.5 + s, 1e-9);
}

TEST_F(LopOffsetEdges, CoincidentNewSurfacesByKindAndOption)
{
    // The edge (0, 1) between the bottom (z = 0) and the front (y = 0): both
    // new surfaces the bottom plane.
    struct coincident_case {
        const char* name;
        int kind;
        double option;
        bool entered;
    };
    for (const coincident_case& c : {coincident_case{"kind 0 without option: entered", 0, NULL_DOUBLE, true},
                                      coincident_case{"kind 4 keeps the old line on the surface", 4, NULL_DOUBLE, false},
                                      coincident_case{"kind 0 with option: made tolerant", 0, 1e-5, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        rd.kind = c.kind;
        rd.tolerance = c.option;
        EDGE_s* e = edge_between(0, 1);
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 0;
        DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
        node* plane = face(0)->surface;
        int result = 0;
        const int code = unwound_code([&] {
            EXPECT_TRUE(coincident_surfaces(&result, &rd, e->halfedge, false, plane, plane));
        });
        if (code == ERR_code_not_available) continue;
        ASSERT_EQ(code, -1);
        EXPECT_EQ(rd.err_topol != nullptr, c.entered);
        if (c.entered) {
            EXPECT_EQ(rd.state, 5);
        }
        if (c.kind == 4) {
            EXPECT_EQ(trial_of(e), e->curve);
            EXPECT_EQ(smoothness(e), nullptr);
        }
        if (c.option != NULL_DOUBLE) {
            EXPECT_NE(e->tolerance, NULL_DOUBLE);
        }
    }
    int result = 0;
    node* a = face(0)->surface;
    node* b = face(2)->surface;
    EXPECT_FALSE(coincident_surfaces(&result, &rd, edge_between(0, 1)->halfedge, false, a, b)) << "distinct planes";
}

// The edge (4, 5) on a sheet boundary: the top face loses its surface,
// the front face's plane is given a diagonal x axis (so that the edge lies
// on no isoparameter line) and a turned trial plane (so that no parallel
// move applies); the vertices' new points lie 2e-6 apart.
TEST_F(LopOffsetEdges, SheetBoundaryEdgeToleranceFromItsEndPoints)
{
    struct sheet_case {
        const char* name;
        double option;
        bool tolerant;
    };
    for (const sheet_case& c : {sheet_case{"option 1e-5: 2e-7 raised to 1e-6", 1e-5, true},
                                 sheet_case{"no option: entered with 5", NULL_DOUBLE, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        rd.tolerance = c.option;
        EDGE_s* e = edge_between(4, 5);
        HALFEDGE_s* side = e->halfedge->loop->face == face(1) ? e->halfedge->other : e->halfedge;
        FACE_s* front = side->loop->face;
        ASSERT_EQ(MOD_unattach_geometry(n(face(1)), false), 1);
        auto* plane = reinterpret_cast<PLANE_s*>(front->surface);
        const double r = 1 / std::sqrt(2.0);
        PLANE_s* diagonal = GDS_create_plane(plane->pvec, plane->normal, DS_permanent, {r, 0, r});
        ASSERT_EQ(MOD_unattach_geometry(n(front), false), 1);
        ASSERT_EQ(MOD_affix_geometry(n(front), n(diagonal), 0), 1);
        const vector turned{0, -std::cos(0.01), std::sin(0.01)};
        LOP_set_trial_su_on_fa(front, n(GDS_create_plane(diagonal->pvec, turned, DS_permanent, {1, 0, 0})));
        LOP_set_trial_pt_on_vx(vertex(4), n(EUL_create_point(corner(4), DS_temporary)));
        LOP_set_trial_pt_on_vx(vertex(5), n(EUL_create_point(corner(4) + vector{2e-6, 0, 0}, DS_temporary)));
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 0;
        DS_attach_ephemeral(e, byte, LOP_eph_smoothness);

        const int code = unwound_code([&] { LOP__modify_edge(&rd, e->halfedge, false); });
        ASSERT_EQ(code, -1);
        if (c.tolerant) {
            EXPECT_NEAR(e->tolerance, 1e-6, 1e-15);
            EXPECT_NE(trial_of(side), nullptr) << "the side's SP-curve moved onto the trial plane";
            EXPECT_EQ(smoothness(e), nullptr);
        } else {
            EXPECT_EQ(e->tolerance, NULL_DOUBLE);
            EXPECT_EQ(rd.state, 5);
            EXPECT_NE(smoothness(e), nullptr) << "left unfinished";
        }
    }
}

TEST_F(LopOffsetEdges, SplitAndIntersectGivesTheNewPieceItsCurve)
{
    EDGE_s* e = edge_between(0, 1);
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = e->halfedge;
    ASSERT_TRUE(split_and_intersect(&rd, he, nullptr, {0.008, -0.001, -0.001}, below, front));
    EDGE_s* piece = he->forward->edge;
    ASSERT_NE(piece, e);
    EXPECT_NEAR(he->vertex->point->pvec.x, 0.005, 1e-9) << "split at the middle";
    node* c = trial_of(piece);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(on_surface(reinterpret_cast<LINE_s*>(c)->pvec, below));
    EXPECT_TRUE(on_surface(reinterpret_cast<LINE_s*>(c)->pvec, front));
    EXPECT_EQ(LOP_split_parent_tag(piece), DS_tag_of_node(n(e)));
}

// ---------------------------------------------------------------------------
// End points and help points
// ---------------------------------------------------------------------------

// An exact vertex's point off the new surfaces is not the end point: any
// point parameterises on a plane, and the answer must lie on both planes.
TEST_F(LopOffsetEdges, AnExactVertexPointOffTheNewPlanesIsMovedOntoThem)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    VERTEX_s* v0 = vertex(0);
    ASSERT_EQ(v0->tolerance, NULL_DOUBLE);
    const vector starts[] = {{0.004, 0, 0}, {0.004, -0.001, 0}, {0.004, 0, -0.001}};
    for (const vector& start : starts) {
        SCOPED_TRACE(::testing::Message() << start.y << ", " << start.z);
        svec a{}, b{};
        ASSERT_TRUE(end_point_on_surfaces(&a, &b, v0, start, below, front, false));
        for (const svec* s : {&a, &b}) {
            EXPECT_NEAR(s->pvec.y, -0.001, 1e-12);
            EXPECT_NEAR(s->pvec.z, -0.001, 1e-12);
            EXPECT_NEAR(s->pvec.x, 0.004, 1e-12);
        }
    }
}

// A plane and a cylinder meeting in a circle through p0: the middle of the
// old curve would be nudged towards the face's box centre first, but when
// there is no middle the start of the old curve is relaxed as it stands.
TEST_F(LopOffsetEdges, WithoutAMiddleTheStartOfTheOldCurveIsNotNudged)
{
    node* flat = n(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    const vector p0{0.002, 0, 0};
    const vector centre{0.008, 0.003, 0};
    const vector radial = p0 - centre;
    node* round = n(GDS_create_cylinder(centre, {0, 0, 1}, std::sqrt(dot(radial, radial)), '+', DS_permanent,
                                        null_vector));
    HALFEDGE_s* he = edge_between(0, 1)->halfedge;
    // The cached old curve: a start with its parameter, an end on no curve,
    // so that no middle is found.
    node* old_line = n(GDS_create_line(p0, {1, 0, 0}, DS_temporary));
    LOP_edge_bcurve cache;
    cache.made = true;
    cache.start = {old_line, p0, 0.0};
    cache.end = {nullptr, {0.008, 0, 0}, 0.006};
    cache.curve = {&cache.start, &cache.end};
    svec h1{}, h2{};
    ASSERT_TRUE(find_help_point(&h1, &h2, &cache, he, flat, round, false, false, nullptr, nullptr, nullptr, nullptr));
    const vector d = h1.pvec - p0;
    EXPECT_LT(std::sqrt(dot(d, d)), 1e-10) << "the start, relaxed from where it is";
}

TEST_F(LopOffsetEdges, EndPointsOnTwoNewPlanes)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    VERTEX_s* v0 = vertex(0);
    VERTEX_s* v1 = vertex(1);
    svec a{}, b{};
    // An exact vertex already on both surfaces is taken as it stands.
    const vector on_both{0.004, -0.001, -0.001};
    ASSERT_TRUE(end_point_on_surfaces(&a, &b, v0, on_both, below, front, false));
    EXPECT_EQ(a.pvec.x, 0.004);
    EXPECT_EQ(b.pvec.x, 0.004);
    // A tolerant vertex's point off them is relaxed onto their intersection.
    v0->tolerance = 1e-5;
    ASSERT_TRUE(end_point_on_surfaces(&a, &b, v0, {0.004, 0, 0}, below, front, false));
    v0->tolerance = NULL_DOUBLE;
    EXPECT_NEAR(a.pvec.y, -0.001, 1e-12);
    EXPECT_NEAR(a.pvec.z, -0.001, 1e-12);

    POINT_s* p0 = EUL_create_point({0, 0, 0}, DS_temporary);
    POINT_s* p1 = EUL_create_point({0.01, 0, 0}, DS_temporary);
    POINT_s* near0 = EUL_create_point({RES_linear() / 2, 0, 0}, DS_temporary);
    svec s1{}, s2{}, e1{}, e2{};
    EXPECT_TRUE(find_end_points(&s1, &s2, &e1, &e2, v0, p0, v1, p1, below, front, false));
    EXPECT_NEAR(e1.pvec.x, 0.01, 1e-12);
    EXPECT_FALSE(find_end_points(&s1, &s2, &e1, &e2, v0, p0, v1, near0, below, front, false))
        << "ends within RES_linear";

    // Help points: between two ends the middle; on the old edge its middle.
    LOP_edge_bcurve cache;
    HALFEDGE_s* he = edge_between(0, 1)->halfedge;
    svec h1{}, h2{};
    ASSERT_TRUE(find_help_point(&h1, &h2, &cache, he, below, front, false, false, nullptr, &s1.pvec, &e1.pvec, nullptr));
    EXPECT_NEAR(h1.pvec.x, 0.005, 1e-12);
    ASSERT_TRUE(find_help_point(&h1, &h2, &cache, he, below, front, false, false, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(h1.pvec.x, 0.005, 1e-9);
    EXPECT_NEAR(h1.pvec.z, -0.001, 1e-12);
    node* parallel = n(GDS_create_plane({0, 0, -0.002}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    EXPECT_FALSE(find_help_point(&h1, &h2, &cache, he, below, parallel, false, false, nullptr, nullptr, nullptr, nullptr))
        << "parallel planes have no common point";
}

// The end pairs along a blend's reference end on the edge from corner 0 to
// corner 1 (x = 0 to 0.01), new planes z = y = -0.001: the pair of the
// vertex at the reference end lies at the new reference point, the other
// pair at the old one relaxed onto the new planes. Whichever vertex the
// reference end is at, the two pairs are apart.
TEST_F(LopOffsetEdges, BlendEndPointsAtEitherVertexOfTheEdge)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    EDGE_s* e = edge_between(0, 1);
    VERTEX_s* v0 = vertex(0);
    VERTEX_s* v1 = vertex(1);
    POINT_s* p0 = EUL_create_point({-0.001, -0.001, -0.001}, DS_temporary);
    POINT_s* p1 = EUL_create_point({0.011, -0.001, -0.001}, DS_temporary);
    struct row {
        const char* name;
        vector old_ref, new_ref;
        bool with_data1, with_data2;
        bool found;
        double start_x, end_x;  // of the pairs found
    };
    const row rows[] = {
        {"reference end at vertex 1", {0, 0, 0}, {-0.001, -0.001, -0.001}, true, true, true, 0.0, -0.001},
        {"reference end at vertex 2", {0.01, 0, 0}, {0.011, -0.001, -0.001}, true, true, true, 0.011, 0.01},
        {"at vertex 2 without vertex 1's trial point", {0.01, 0, 0}, {0.011, -0.001, -0.001}, false, true, false, 0, 0},
        {"at vertex 1 without vertex 2's trial point", {0, 0, 0}, {-0.001, -0.001, -0.001}, true, false, false, 0, 0},
        {"reference point inside the edge", {0.005, 0, 0}, {0.005, -0.001, -0.001}, true, true, false, 0, 0},
        {"new reference at the old one's foot", {0.01, 0, 0}, {0.01, -0.001, -0.001}, true, true, false, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        svec s1{}, s2{}, e1{}, e2{};
        const bool found = find_blend_end_points(&s1, &s2, &e1, &e2, r.old_ref, r.new_ref, e, v0,
                                                 r.with_data1 ? p0 : nullptr, v1, r.with_data2 ? p1 : nullptr,
                                                 below, front);
        ASSERT_EQ(found, r.found);
        if (!found) continue;
        for (const svec* s : {&s1, &s2, &e1, &e2}) {
            EXPECT_NEAR(s->pvec.y, -0.001, 1e-12);
            EXPECT_NEAR(s->pvec.z, -0.001, 1e-12);
        }
        EXPECT_NEAR(s1.pvec.x, r.start_x, 1e-12);
        EXPECT_NEAR(s2.pvec.x, r.start_x, 1e-12);
        EXPECT_NEAR(e1.pvec.x, r.end_x, 1e-12);
        EXPECT_NEAR(e2.pvec.x, r.end_x, 1e-12);
        EXPECT_EQ(s1.surface, below);
        EXPECT_EQ(s2.surface, front);
    }
}

// A help point search that finds nothing on a new surface far from a swept
// one widens the surface under a new offset when it is a swept surface on
// a B-curve (through that curve), but leaves a bare swept surface alone;
// only an offset of a B-surface records its old range, so the offset of a
// swept surface carries no record.
TEST_F(LopOffsetEdges, HelpPointSearchWidensOnlyTheSweptSurfaceUnderAnOffset)
{
    const double vertices[] = {0, 0, 0, 0.01, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    const vector p0{0.002, 0, 0};
    node* old_line = n(GDS_create_line(p0, {1, 0, 0}, DS_temporary));
    node* far_plane = n(GDS_create_plane({0, 1, 0}, {0, 1, 0}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = edge_between(0, 1)->halfedge;
    struct row {
        const char* name;
        bool offset;
        bool widened;
    };
    const row rows[] = {
        {"bare swept surface on a B-curve", false, false},
        {"offset of a swept surface on a B-curve", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        B_CURVE_s* section = GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_permanent);
        node* swept = n(GDS_create_swept_surf(n(section), {0, 0, 1}, '+', DS_permanent));
        node* surface = r.offset ? n(GDS_create_offset_surf(swept, 0.001, '+', DS_permanent)) : swept;
        LOP_edge_bcurve cache;
        cache.made = true;
        cache.start = {old_line, p0, 0.0};
        cache.end = {old_line, {0.008, 0, 0}, 0.006};
        cache.curve = {&cache.start, &cache.end};
        svec h1{}, h2{};
        EXPECT_FALSE(
            find_help_point(&h1, &h2, &cache, he, surface, far_plane, false, false, nullptr, nullptr, nullptr, nullptr));
        const NURBS_CURVE_s* nurbs = section->nurbs;
        const double low = nurbs->knots->knots[0];
        const double high = nurbs->knots->knots[nurbs->n_knots - 1];
        EXPECT_EQ(low < 0.0 && high > 1.0, r.widened) << "section range " << low << " .. " << high;
        EXPECT_EQ(DS_find_ephemeral(surface, LOP_eph_sx_data), nullptr);
    }
}

// Every routine that finds nothing leaves its outputs reset: each svec on
// its surface with no point and no parameters, whatever it held before or
// was found on the way.
TEST_F(LopOffsetEdges, EndAndReferencePointsThatFailLeaveTheirOutputsReset)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    node* parallel = n(GDS_create_plane({0, 0, -0.002}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    EDGE_s* e = edge_between(0, 1);
    VERTEX_s* v0 = vertex(0);
    VERTEX_s* v1 = vertex(1);
    POINT_s* p0 = EUL_create_point({0, 0, 0}, DS_temporary);
    POINT_s* near0 = EUL_create_point({RES_linear() / 2, 0, 0}, DS_temporary);
    const svec stale{front, {1, 2, 3}, 0.5, 0.5};
    const auto expect_reset = [](const svec& s, node* surface) {
        EXPECT_EQ(s.surface, surface);
        EXPECT_TRUE(vector_is_null(s.pvec));
        EXPECT_EQ(s.u, NULL_DOUBLE);
        EXPECT_EQ(s.v, NULL_DOUBLE);
    };
    {
        SCOPED_TRACE("relaxation onto parallel planes");
        svec a = stale, b = stale;
        const vector p{0.003, 0, -0.001};
        EXPECT_FALSE(LOP__relax_to_surface_pair(&a, &b, below, parallel, &p));
        expect_reset(a, below);
        expect_reset(b, parallel);
    }
    {
        SCOPED_TRACE("end points within RES_linear");
        svec s1 = stale, s2 = stale, e1 = stale, e2 = stale;
        EXPECT_FALSE(find_end_points(&s1, &s2, &e1, &e2, v0, p0, v1, near0, below, front, false));
        for (const svec* s : {&s1, &e1}) expect_reset(*s, below);
        for (const svec* s : {&s2, &e2}) expect_reset(*s, front);
    }
    {
        SCOPED_TRACE("blend end points at one place");
        svec s1 = stale, s2 = stale, e1 = stale, e2 = stale;
        EXPECT_FALSE(find_blend_end_points(&s1, &s2, &e1, &e2, {0.01, 0, 0}, {0.01, -0.001, -0.001}, e, v0, p0, v1,
                                           near0, below, front));
        for (const svec* s : {&s1, &e1}) expect_reset(*s, below);
        for (const svec* s : {&s2, &e2}) expect_reset(*s, front);
    }
    {
        SCOPED_TRACE("a plane has no degenerate end");
        svec r = stale;
        EXPECT_FALSE(surface_reference_svec(&r, below));
        expect_reset(r, below);
    }
}

// Between two points on new planes meeting along y = z = -0.001 the help
// point is their middle (x = 0.002); a closed old curve asks the old edge
// first, whose middle is at x = 0.005. A trimmed arc of a circle is an open
// old curve, a whole circle a closed one.
TEST_F(LopOffsetEdges, OnlyAClosedOldCurveAsksTheOldEdgeBeforeTheEnds)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = edge_between(0, 1)->halfedge;
    node* circle = n(GDS_create_circle({0, 0, 0.5}, {0, 0, 1}, 0.01, DS_permanent, {1, 0, 0}));
    node* arc = n(GDS_create_trimmed_curve(circle, {0.01, 0, 0.5}, {0, 0.01, 0.5}, NULL_DOUBLE, NULL_DOUBLE,
                                           DS_permanent));
    const vector a{0, -0.001, -0.001}, b{0.004, -0.001, -0.001};
    struct row {
        const char* name;
        node* old_curve;
        double x;
    };
    const row rows[] = {
        {"no old curve", nullptr, 0.002},
        {"a trimmed arc", arc, 0.002},
        {"a whole circle", circle, 0.005},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LOP_edge_bcurve cache;
        svec h1{}, h2{};
        ASSERT_TRUE(find_help_point(&h1, &h2, &cache, he, below, front, false, false, r.old_curve, &a, &b, nullptr));
        EXPECT_NEAR(h1.pvec.x, r.x, 1e-9);
    }
}

// Every point between a = (0.003, -0.001, -0.001) and b straight below it
// relaxes back to a on the new planes' common line, so the between search
// finds no point apart from the ends; the second candidate then comes from
// the old edge's curve (its middle, x = 0.005), in the vertex mode too,
// not from the vertex (x = 0 or 0.01).
TEST_F(LopOffsetEdges, BetweenEndsTooCloseTheOldEdgeGivesTheSecondCandidateInEitherMode)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = edge_between(0, 1)->halfedge;
    const vector a{0.003, -0.001, -0.001}, b{0.003, -0.001, -0.011};
    for (const bool from_vertex : {false, true}) {
        SCOPED_TRACE(from_vertex ? "vertex mode" : "curve mode");
        LOP_edge_bcurve cache;
        svec h1{}, h2{};
        ASSERT_TRUE(find_help_point(&h1, &h2, &cache, he, below, front, from_vertex, false, nullptr, &a, &b, nullptr));
        EXPECT_NEAR(h1.pvec.x, 0.005, 1e-9);
        EXPECT_NEAR(h1.pvec.y, -0.001, 1e-12);
    }
}

TEST_F(LopOffsetEdges, RelaxToSurfacePairNeedsAPoint)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* tilted = n(GDS_create_plane({0, 0, -0.001}, {0, std::sin(0.1), -std::cos(0.1)}, DS_permanent, {1, 0, 0}));
    svec a{}, b{};
    EXPECT_FALSE(LOP__relax_to_surface_pair(&a, &b, below, tilted, nullptr));
    const vector p{0.003, 0.002, 0.0};
    // Normals at 0.1 rad: |N1.N2| = 0.995 > 0.98, relaxed again in mode 3.
    EXPECT_TRUE(LOP__relax_to_surface_pair(&a, &b, below, tilted, &p));
    EXPECT_NEAR(a.pvec.z, -0.001, 1e-9);
    EXPECT_NEAR(b.pvec.z, -0.001, 1e-9);
}

}  // namespace
