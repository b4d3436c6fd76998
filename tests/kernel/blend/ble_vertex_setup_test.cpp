// The vertex set-up of halfedge blend records on the imported cube and on
// cubes cut with Euler operators: pairs of vertex types where two blends
// meet, a two-record vertex, a kept type 26, a failed type read, the depth
// cap of the first pass, a blend taking the place of the other edge of a
// two-edge face, the early answers of the triangle and single-segment
// cases, and the second pass relinking a blend wider than its face.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace {

class VertexSetup : public BlendCubeCorner {
protected:
    void TearDown() override
    {
        BLE__set_settle_single_blend_seam(nullptr);
        BlendCubeCorner::TearDown();
    }

    static void write(EDGE_s* edge, int type = BLE_exact_rb, double r = 0.001)
    {
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, type, r));
    }

    // The record of he with its segments built.
    static BLE_he_data* built(HALFEDGE_s* he)
    {
        BLE_get_he_convexity(he, false);
        return BLE_get_he_data(he);
    }
    static int end_type(const HALFEDGE_s* he)
    {
        const BLE_he_data* rec = record_of(he);
        return rec != nullptr && rec->last != nullptr ? rec->last->vxt : BLE_vxt_unset;
    }
    static void set_convexity(HALFEDGE_s* he, int convexity)
    {
        for (BLE_segment* s = built(he)->first; s != nullptr; s = s->next) {
            s->convexity = convexity;
            s->other->convexity = convexity;
        }
    }
    // Presets the types at the start and the end of he's blend, as an
    // earlier classification leaves them.
    static void preset_types(HALFEDGE_s* he, int at_start, int at_end)
    {
        built(he)->last->vxt = at_end;
        built(he->other)->last->vxt = at_start;
    }

    static std::vector<BLE_error_entry> coded_nodes() { return error_entries(); }
    // One internal error coded, against no node. Call under
    // ASSERT_NO_FATAL_FAILURE.
    static void expect_one_internal_error()
    {
        const auto codes = coded_nodes();
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].code, BLE_err_internal);
        EXPECT_EQ(codes[0].entity, nullptr);
    }
};

TEST_F(VertexSetup, AnEdgeWithoutABlendIsPassedAtOnce)
{
    EXPECT_TRUE(link_records_at_vertices(H, nullptr));
    EXPECT_EQ(halfedges_with_records(), 0) << "no record made";
    EXPECT_TRUE(coded_nodes().empty());
}

TEST_F(VertexSetup, AVertexTypeThatDoesNotReadStopsThePass)
{
    // A chamfer meeting two rolling balls at H's end vertex cannot be
    // classified.
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(H1->edge));
    ASSERT_NO_FATAL_FAILURE(write(H2->edge, BLE_chamfer));
    EXPECT_FALSE(link_records_at_vertices(H, nullptr));
    ASSERT_NO_FATAL_FAILURE(expect_one_internal_error());
}

// Two blended edges at a cube corner (H and H1, the third edge unblended):
// the pair of types written at H1's end and at H's end by how the
// convexity of the third edge compares with the blends'.
struct pair_case {
    const char* name;
    int convexity_H;        // of H's segments (0: as built, convex)
    int convexity_H1;       // of H1's
    int convexity_third;    // of the unblended third edge's (0: as built)
    int at_H1, at_H;
};

std::ostream& operator<<(std::ostream& os, const pair_case& c) { return os << c.name; }

class TypePairs : public VertexSetup, public ::testing::WithParamInterface<pair_case> {};

TEST_P(TypePairs, AtTheCorner)
{
    const pair_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(H1->edge));
    if (c.convexity_H != 0) set_convexity(H, c.convexity_H);
    if (c.convexity_H1 != 0) set_convexity(H1, c.convexity_H1);
    if (c.convexity_third != 0) set_convexity(H2, c.convexity_third);
    set_vertex_types_at_end(built(H));
    EXPECT_EQ(end_type(H1), c.at_H1);
    EXPECT_EQ(end_type(H), c.at_H);
}

INSTANTIATE_TEST_SUITE_P(
    Corner, TypePairs,
    ::testing::Values(pair_case{"equal convexity all round", 0, 0, 0, 4, 3},
                      pair_case{"the neighbour's convexity differs", BLE_concave, 0, 0, 16, 7},
                      pair_case{"both blends differ from the third edge", BLE_concave, BLE_concave, 0, 12, 15},
                      pair_case{"the blend and its neighbour differ, the third as the neighbour", 0, BLE_concave, 0,
                                8, 11},
                      pair_case{"a tangent third edge", 0, 0, BLE_tangent, 19, 21}),
    [](const ::testing::TestParamInfo<pair_case>& info) { return "case" + std::to_string(info.index); });

TEST_F(VertexSetup, AType26EndIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(H1->edge));
    built(H)->last->vxt = 26;
    built(H1);
    set_vertex_types_at_end(built(H));
    EXPECT_EQ(end_type(H), 26);
    EXPECT_EQ(end_type(H1), BLE_vxt_unset);
}

TEST_F(VertexSetup, LoopsOfFourRecordsOnTheCube)
{
    BLE_he_data* P = BLE_get_he_data(H);
    EXPECT_TRUE(loop_has_n_records(P, 4));
    EXPECT_FALSE(loop_has_n_records(P, 3));
    EXPECT_FALSE(loop_has_n_records(P, 5));
    FACE_s* face = BLE__he_face(H);
    node* kept = face->surface;
    face->surface = nullptr;
    EXPECT_FALSE(loop_has_n_records(P, 4)) << "a face without surface";
    face->surface = kept;
}

// ---------------------------------------------------------------------------
// The depth of the first pass
// ---------------------------------------------------------------------------

int settle_calls = 0;
bool always_turned_over(HALFEDGE_s*, bool)
{
    ++settle_calls;
    return true;
}

TEST_F(VertexSetup, ThePassStopsAtTwiceTheBlendedEdgesWhenEverySettleTurnsOver)
{
    for (EDGE_s* e : edges) ASSERT_NO_FATAL_FAILURE(write(e));
    settle_calls = 0;
    BLE__set_settle_single_blend_seam(always_turned_over);
    EXPECT_FALSE(link_records_at_vertices(H, nullptr));
    EXPECT_EQ(settle_calls, 24) << "one level for each of twice the twelve blended edges";
    ASSERT_NO_FATAL_FAILURE(expect_one_internal_error());

    // A fresh pass starts with a fresh depth.
    settle_calls = 0;
    BLE_reset_error_list();
    EXPECT_FALSE(link_records_at_vertices(edges[5]->halfedge, nullptr));
    EXPECT_EQ(settle_calls, 24);
}

TEST_F(VertexSetup, ASettleThatLeavesTheBlendEndsThePassForTheEdge)
{
    for (EDGE_s* e : edges) ASSERT_NO_FATAL_FAILURE(write(e));
    settle_calls = 0;
    BLE__set_settle_single_blend_seam([](HALFEDGE_s*, bool) {
        ++settle_calls;
        return false;
    });
    EXPECT_TRUE(link_records_at_vertices(H, nullptr));
    EXPECT_EQ(settle_calls, 1) << "the neighbours are not visited";
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
    EXPECT_EQ(type, 5) << "three equal blends at the corner";
}

// ---------------------------------------------------------------------------
// Early answers of the triangle and single-segment cases on the cube
// ---------------------------------------------------------------------------

TEST_F(VertexSetup, NoTriangleOnTheCube)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    int status = 0;
    EXPECT_FALSE(blend_across_triangle_face(&status, built(H)));
    EXPECT_EQ(status, BLE_fbb_ok);
    ASSERT_TRUE(BLE_split_last_segment(H, BLE_convex));
    status = 0;
    EXPECT_FALSE(blend_across_triangle_face(&status, built(H))) << "a record of two segments";
    EXPECT_EQ(status, BLE_fbb_ok);
}

TEST_F(VertexSetup, SingleSegmentBlendsLeftWithoutATest)
{
    struct types_case {
        const char* name;
        int at_start, at_end;
    };
    const types_case cases[] = {
        {"4 and 3: neither tangent nor both 23", 4, 3},
        {"19 and 21", 19, 21},
        {"12 and 21", 12, 21},
        {"21 and 19", 21, 19},
        {"23 and 5", 23, 5},
    };
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    BLE_he_data* P = built(H);
    for (const types_case& c : cases) {
        SCOPED_TRACE(c.name);
        preset_types(H, c.at_start, c.at_end);
        BLE_he_data* forward = P->forward;
        BLE_he_data* backward = P->backward;
        HALFEDGE_s* face_he = P->first->face_he;
        EXPECT_FALSE(settle_single_segment_blend(H, false));
        EXPECT_EQ(P->forward, forward);
        EXPECT_EQ(P->backward, backward);
        EXPECT_EQ(P->first->face_he, face_he);
        EXPECT_EQ(end_type(H), c.at_end);
        EXPECT_EQ(end_type(H->other), c.at_start);
    }
}


// ---------------------------------------------------------------------------
// A face of two edges: the cube face of H split by a second edge from H's
// start to H's end, on H's line; H's edge is blended, the new one is not.
// ---------------------------------------------------------------------------

class TwoEdgeFace : public VertexSetup {
protected:
    void SetUp() override
    {
        VertexSetup::SetUp();
        if (HasFatalFailure()) return;
        FACE_s* face = BLE__he_face(H);
        ASSERT_EQ(DS_node_type(H->edge->curve), LINE_nt);
        const auto* line = reinterpret_cast<const LINE_s*>(H->edge->curve);
        HALFEDGE_s* made = EUL_make_edge_face(H->backward, H);
        ASSERT_NE(made, nullptr);
        added = made->edge;
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(added),
                                      reinterpret_cast<node*>(GDS_create_line(line->pvec, line->direction,
                                                                              DS_permanent)),
                                      0),
                  1);
        FACE_s* other = made->loop->face == face ? made->other->loop->face : made->loop->face;
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(other), face->surface, 0), 1);
        other->sense = face->sense;
        EXPECT_TRUE(TCH__body(body, true)) << "the cut cube is a sound body topologically";
        // G: the halfedge of the blended edge on the face of two edges.
        G = H->loop->halfedge->forward->forward == H->loop->halfedge ? H : H->other;
        ASSERT_EQ(G->forward->forward, G) << "a loop of two halfedges";
        ASSERT_EQ(G->forward->edge, added);
    }
    EDGE_s* added = nullptr;
    HALFEDGE_s* G = nullptr;
};

TEST_F(TwoEdgeFace, TheBlendTakesThePlaceOfTheUnblendedEdge)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    // The blend's type is 19 where the face's halfedge ends and 21 where it
    // starts.
    preset_types(G, 21, 19);
    BLE_he_data* Pg = built(G);
    EXPECT_TRUE(loop_has_n_records(Pg, 2));
    BLE_he_data* K = BLE_get_he_data(G->forward->other);
    BLE_he_data* beyond = BLE_he_data_forward(K);
    blend_across_two_edge_face(Pg->other);
    EXPECT_EQ(Pg->last->face_he, K->he) << "the blend lies on the face across the other edge";
    EXPECT_EQ(Pg->forward, beyond);
    EXPECT_EQ(K->forward, K->other) << "the other edge's records joined";
    EXPECT_EQ(K->other->forward, K);
    EXPECT_FALSE(BLE_he_is_blended(K->he));
    EXPECT_TRUE(BLE_he_is_blended(G)) << "the blend itself stays";
}

TEST_F(TwoEdgeFace, TypesOfAnotherKindLeaveTheFaceAlone)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    struct types_case {
        const char* name;
        int at_start, at_end;
    };
    const types_case cases[] = {
        {"a convexity joint at one end", 21, 1},
        {"26 at both ends", 26, 26},
        {"ends in the wrong order", 19, 21},
    };
    BLE_he_data* Pg = built(G);
    for (const types_case& c : cases) {
        SCOPED_TRACE(c.name);
        preset_types(G, c.at_start, c.at_end);
        blend_across_two_edge_face(Pg->other);
        EXPECT_EQ(Pg->last->face_he, G);
        EXPECT_EQ(end_type(G), c.at_end);
    }
}

// ---------------------------------------------------------------------------
// The second pass
// ---------------------------------------------------------------------------

class OverrunningBlend : public VertexSetup {
protected:
    // H's blend with type 19 at its end and 21 at its start, its end records
    // naming the halfedges next to it, and the face of H (and of H's other
    // with `both`) on a cylinder narrower than the blend.
    void prepare(bool both)
    {
        ASSERT_NO_FATAL_FAILURE(write(H->edge));
        X = built(H);
        preset_types(H, 21, 19);
        BLE_segment* seg = X->first;
        BLE_set_seg_end(seg, BLE_he_data_forward(X)->he, {0, 0, 0}, 0.0, false);
        BLE_set_seg_end(seg, BLE_he_data_backward(X)->he, {0, 0, 0}, 0.0, true);
        for (HALFEDGE_s* he : {H, H->other}) {
            if (he != H && !both) continue;
            FACE_s* face = BLE__he_face(he);
            kept.push_back({face, face->surface});
            face->surface =
                reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.0005, '+', DS_permanent, {1, 0, 0}));
        }
    }
    void TearDown() override
    {
        for (auto& [face, surface] : kept) face->surface = surface;
        VertexSetup::TearDown();
    }
    BLE_he_data* X = nullptr;
    std::vector<std::pair<FACE_s*, node*>> kept;
};

TEST_F(OverrunningBlend, ABlendWiderThanItsOwnFaceIsRelinkedRoundIt)
{
    ASSERT_NO_FATAL_FAILURE(prepare(false));
    ASSERT_EQ(BLE_he_face_overrun(X), 1);
    BLE_he_data* O = X->other;
    BLE_he_data* Fo = BLE_he_data_forward(O);
    BLE_he_data* Bo = BLE_he_data_backward(O);
    BLE_he_data* Fx = BLE_he_data_forward(X);
    BLE_he_data* Bx = BLE_he_data_backward(X);
    // The neighbours' segments, as the classification of the vertices makes
    // them.
    for (BLE_he_data* r : {Fo, Bo, Fx, Bx}) built(r->he);
    relink_overrunning_blend(H);
    EXPECT_EQ(X->last->vxt, 28);
    EXPECT_EQ(O->last->vxt, 28);
    EXPECT_EQ(Fo->other->last != nullptr ? Fo->other->last->vxt : -1, 27);
    EXPECT_EQ(Bo->last != nullptr ? Bo->last->vxt : -1, 27);
    EXPECT_EQ(Bo->forward, Fo) << "the partner's ring closed over it";
    EXPECT_EQ(Bx->forward, Fx) << "its own ring closed over it";
    EXPECT_EQ(X->forward, Bo->other);
    EXPECT_EQ(X->backward, Fx->other);
    EXPECT_EQ(O->forward, Bx->other);
    EXPECT_EQ(O->backward, Fo->other);
    for (BLE_segment* seg : {X->first, O->first}) {
        EXPECT_EQ(seg->type, BLE_exact_rb);
        EXPECT_TRUE(vector_is_null(seg->start->pvec));
        EXPECT_TRUE(vector_is_null(seg->end->pvec));
        EXPECT_EQ(seg->start->he, nullptr);
        EXPECT_EQ(seg->range, BLE_across_face_range(seg->face_he));
    }
    EXPECT_EQ(X->first->face_he, Fx->other->he) << "onto the face of the record now before it";
    EXPECT_EQ(O->first->face_he, Bx->other->he);
}

TEST_F(OverrunningBlend, ABlendWiderThanBothFacesIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(prepare(true));
    ASSERT_EQ(BLE_he_face_overrun(X), 3);
    BLE_he_data* forward = X->forward;
    relink_overrunning_blend(H);
    EXPECT_EQ(X->last->vxt, 19);
    EXPECT_EQ(X->forward, forward);
    EXPECT_EQ(X->first->face_he, H);
}

// ---------------------------------------------------------------------------
// A triangle: the cube's corner at H's end cut off by a plane through the
// points 3 mm along its three edges. Each corner of the triangle has three
// edges: two of the triangle and the rest of a cube edge.
// ---------------------------------------------------------------------------

class CutCorner : public VertexSetup {
protected:
    void SetUp() override
    {
        VertexSetup::SetUp();
        if (HasFatalFailure()) return;
        VERTEX_s* V = H->vertex;
        const vector corner = V->point->pvec;
        std::vector<EDGE_s*> at_corner;
        for (EDGE_s* e : edges)
            if (e->halfedge->vertex == V || e->halfedge->other->vertex == V) at_corner.push_back(e);
        ASSERT_EQ(at_corner.size(), 3u);
        std::vector<FACE_s*> corner_faces;
        for (EDGE_s* e : at_corner)
            for (HALFEDGE_s* he : {e->halfedge, e->halfedge->other})
                if (std::find(corner_faces.begin(), corner_faces.end(), BLE__he_face(he)) == corner_faces.end())
                    corner_faces.push_back(BLE__he_face(he));
        ASSERT_EQ(corner_faces.size(), 3u);

        // Split the three edges 3 mm from the corner.
        for (EDGE_s* e : at_corner) {
            const VERTEX_s* far = e->halfedge->vertex == V ? e->halfedge->other->vertex : e->halfedge->vertex;
            const vector along = MAT_normalise(far->point->pvec - corner);
            const auto* line = reinterpret_cast<const LINE_s*>(e->curve);
            EDGE_s* half = EUL_g_split_edge(e, true);
            ASSERT_NE(half, nullptr);
            VERTEX_s* m = nullptr;
            for (VERTEX_s* v : {e->halfedge->vertex, e->halfedge->other->vertex})
                if (v == half->halfedge->vertex || v == half->halfedge->other->vertex) m = v;
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(MOD_attach_geometry(as_node(m), as_node(EUL_create_point(corner + 0.003 * along, DS_permanent)), 0),
                      1);
            ASSERT_EQ(MOD_attach_geometry(as_node(half),
                                          as_node(GDS_create_line(line->pvec, line->direction, DS_permanent)), 0),
                      1);
            cuts.push_back(m);
        }

        // On each face round the corner, an edge between the two cut points.
        for (FACE_s* f : corner_faces) {
            HALFEDGE_s* into = nullptr;
            HALFEDGE_s* h = f->loop->halfedge;
            for (int n = 0; n < 12 && into == nullptr; ++n, h = h->forward)
                if (h->vertex == V) into = h;
            ASSERT_NE(into, nullptr);
            ASSERT_NO_FATAL_FAILURE(cut_face(into->backward, into->forward, f));
        }

        // Take the corner away: two of its edges with the faces beyond, then
        // the spur left.
        for (int k = 0; k < 2; ++k) {
            HALFEDGE_s* spoke = nullptr;
            for (HALFEDGE_s* h = V->halfedge; h != nullptr && spoke == nullptr; h = h->next_at_vx)
                if (h->edge != nullptr) spoke = h;
            ASSERT_NE(spoke, nullptr);
            EUL_kill_edge_face(spoke);
        }
        EUL_kill_edge_vertex(V);

        // The face left gets the cutting plane.
        HALFEDGE_s* side = nullptr;
        for (HALFEDGE_s* h = cuts[0]->halfedge; h != nullptr && triangle == nullptr; h = h->next_at_vx) {
            for (HALFEDGE_s* c : {h, h->other}) {
                if (c == nullptr || c->loop == nullptr) continue;
                HALFEDGE_s* first = c->loop->halfedge;
                if (first->forward->forward->forward == first && first->forward != first) {
                    triangle = c->loop->face;
                    side = first;
                }
            }
        }
        ASSERT_NE(triangle, nullptr);
        vector normal = MAT_normalise(cross(cuts[1]->point->pvec - cuts[0]->point->pvec,
                                            cuts[2]->point->pvec - cuts[0]->point->pvec));
        if (dot(normal, corner - vector{0.005, 0.005, 0.005}) < 0) normal = -1.0 * normal;
        ASSERT_EQ(MOD_detach_keep_geometry(as_node(triangle), false), 1);
        ASSERT_EQ(MOD_attach_geometry(as_node(triangle),
                                      as_node(GDS_create_plane(cuts[0]->point->pvec, normal, DS_permanent,
                                                               null_vector)),
                                      0),
                  1);
        triangle->sense = '+';
        EXPECT_TRUE(TCH__body(body, true)) << "the cut cube is a sound body topologically";
        for (int k = 0; k < 3; ++k, side = side->forward) loop.push_back(side);
        for (VERTEX_s* m : cuts) ASSERT_EQ(BLE_n_edges_at_he_vertex(m->halfedge), 3);
    }
    static node* as_node(void* p) { return static_cast<node*>(p); }

    // A new edge on a line across the face, from the end vertex of `from`
    // to that of `to` (both in the face); the new face on a copy of the
    // face's plane. Call under ASSERT_NO_FATAL_FAILURE.
    static void cut_face(HALFEDGE_s* from, HALFEDGE_s* to, FACE_s* face)
    {
        HALFEDGE_s* made = EUL_make_edge_face(from, to);
        ASSERT_NE(made, nullptr);
        const vector p = made->other->vertex->point->pvec;
        const vector q = made->vertex->point->pvec;
        ASSERT_EQ(MOD_attach_geometry(as_node(made->edge),
                                      as_node(GDS_create_line(p, MAT_normalise(q - p), DS_permanent)), 0),
                  1);
        FACE_s* fresh = made->loop->face == face ? made->other->loop->face : made->loop->face;
        ASSERT_EQ(MOD_attach_geometry(as_node(fresh), GDS_plagiarize(face->surface, DS_permanent), 0), 1);
        fresh->sense = face->sense;
    }

    // A new edge across the face of `a` from a's end vertex to the vertex
    // two halfedges further on, on a line; the new face on a copy of the
    // plane.
    void add_diagonal(HALFEDGE_s* a)
    {
        ASSERT_NO_FATAL_FAILURE(cut_face(a, a->forward->forward, BLE__he_face(a)));
        EXPECT_TRUE(TCH__body(body, true)) << "the body with the diagonal is sound topologically";
    }

    // Blends the triangle edge X and the rest of the cube edges beyond its
    // two ends, classifies its ends and opens them again, as before the
    // ends are placed.
    // Without `classify` the types 4 and 3 are written instead.
    void blend_base(HALFEDGE_s* X, bool classify = true)
    {
        for (HALFEDGE_s* he : {X, X->other->backward, X->other->forward}) ASSERT_NO_FATAL_FAILURE(write(he->edge));
        int type = 0;
        if (classify)
            for (HALFEDGE_s* he : {X, X->other}) ASSERT_EQ(BLE__get_vx_type(&type, he, false), BLE_vxe_ok);
        else
            preset_types(X, 3, 4);
        for (BLE_segment* g : {record_of(X)->first, record_of(X)->first->other}) {
            BLE_set_seg_end(g, nullptr, null_vector, NULL_DOUBLE, true);
            BLE_set_seg_end(g, nullptr, null_vector, NULL_DOUBLE, false);
        }
    }

    // The halfedge beyond a triangle corner: the rest of the cube edge at
    // the end vertex of the loop halfedge t.
    static HALFEDGE_s* beyond_end_of(HALFEDGE_s* t) { return t->other->backward; }

    std::vector<VERTEX_s*> cuts;
    FACE_s* triangle = nullptr;
    std::vector<HALFEDGE_s*> loop;  // the triangle's three halfedges in order
};

TEST_F(CutCorner, TheTriangleIsALoopOfThreeRecords)
{
    EXPECT_TRUE(loop_has_n_records(BLE_get_he_data(loop[0]), 3));
    EXPECT_FALSE(loop_has_n_records(BLE_get_he_data(loop[0]->other), 3));
}

TEST_F(CutCorner, TwoBlendedEdgesOfTheTriangleAreAbsorbedWithTheThird)
{
    // R and X blended, the third edge not; the blends beyond R's start and
    // X's end (the rest of the cube edges there) of the same convexity.
    HALFEDGE_s* R = loop[0];
    HALFEDGE_s* X = loop[1];
    HALFEDGE_s* T = loop[2];
    HALFEDGE_s* A = X->other->backward;
    HALFEDGE_s* D = R->other->forward;
    for (HALFEDGE_s* he : {R, X, A, D}) ASSERT_NO_FATAL_FAILURE(write(he->edge));
    int type = 0;
    for (HALFEDGE_s* he : {R, X, R->other, X->other}) ASSERT_EQ(BLE__get_vx_type(&type, he, false), BLE_vxe_ok);
    // The classification recorded where R and X meet the third edge; the
    // triangle is absorbed only while those ends are open.
    BLE_set_seg_end(record_of(X)->first, nullptr, null_vector, NULL_DOUBLE, false);
    BLE_set_seg_end(record_of(R)->first, nullptr, null_vector, NULL_DOUBLE, true);
    const int at_X_other = end_type(X->other);
    const int at_R = end_type(R);
    BLE_he_data* after_A = BLE_get_he_data(X->other->forward);
    BLE_he_data* before_D = BLE_get_he_data(R->other->backward);

    EXPECT_TRUE(link_records_at_vertices(R, nullptr));
    EXPECT_TRUE(coded_nodes().empty());
    for (HALFEDGE_s* he : {R, X, T}) {
        EXPECT_FALSE(BLE_he_is_blended(he)) << "the triangle's records are out of play";
        EXPECT_EQ(record_of(he)->forward, record_of(he->other));
    }
    EXPECT_EQ(record_of(D->other)->forward, record_of(A->other)) << "the blends beyond the corners meet";
    EXPECT_EQ(record_of(A)->forward, after_A);
    EXPECT_EQ(before_D->forward, record_of(D));
    EXPECT_EQ(end_type(A), at_X_other);
    EXPECT_EQ(end_type(D->other), at_R);
}

TEST_F(CutCorner, ABlendOverAThreeEdgeApexReplacesTheTriangle)
{
    HALFEDGE_s* X = loop[1];
    ASSERT_NO_FATAL_FAILURE(blend_base(X));
    BLE_he_data* P = record_of(X);
    BLE_he_data* B = BLE_he_data_backward(P->other);  // the blend beyond X's end
    BLE_he_data* F = BLE_he_data_forward(P->other);   // the blend beyond X's start
    int status = 0;
    EXPECT_TRUE(blend_across_triangle_face(&status, P));
    EXPECT_EQ(status, BLE_fbb_ok);
    EXPECT_FALSE(BLE_he_is_blended(X)) << "X's records joined";
    EXPECT_EQ(P->forward, P->other);
    EXPECT_EQ(record_of(X->forward)->forward, record_of(X->backward)) << "the other two edges joined";
    EXPECT_EQ(B->forward, F) << "the blends beyond the base meet over the apex";
    EXPECT_EQ(B->last->vxt, 3);
    EXPECT_EQ(F->other->last->vxt, 4);
}

TEST_F(CutCorner, AThreeEdgeApexWithFourEdgesAtBothBaseCornersIsLeftAsItIs)
{
    HALFEDGE_s* X = loop[1];
    ASSERT_NO_FATAL_FAILURE(add_diagonal(X->other->backward));
    ASSERT_NO_FATAL_FAILURE(add_diagonal(loop[0]->other->backward));
    ASSERT_NO_FATAL_FAILURE(blend_base(X, false));
    BLE_he_data* P = record_of(X);
    ASSERT_EQ(BLE_count_he_data_round_vertex(P, true), 4);
    ASSERT_EQ(BLE_count_he_data_round_vertex(P, false), 4);
    BLE_he_data* forward = BLE_he_data_forward(P);
    const int types[2] = {end_type(X), end_type(X->other)};
    int status = 0;
    EXPECT_TRUE(blend_across_triangle_face(&status, P));
    EXPECT_EQ(status, BLE_fbb_ok);
    EXPECT_TRUE(BLE_he_is_blended(X));
    EXPECT_EQ(P->forward, forward);
    EXPECT_EQ(P->first->face_he, X);
    EXPECT_EQ(end_type(X), types[0]);
    EXPECT_EQ(end_type(X->other), types[1]);
}

TEST_F(CutCorner, ABlendOverAnApexOfFourEdgesWithoutEndPointsFails)
{
    HALFEDGE_s* X = loop[1];
    ASSERT_NO_FATAL_FAILURE(add_diagonal(X->forward->other->backward));
    ASSERT_EQ(BLE_n_edges_at_he_vertex(X->forward), 4);
    ASSERT_NO_FATAL_FAILURE(blend_base(X));
    int status = 0;
    EXPECT_TRUE(blend_across_triangle_face(&status, record_of(X)));
    EXPECT_EQ(status, BLE_fbb_failure);

    // The first pass reports it.
    record_of(X)->first->face_he = X;
    ASSERT_NO_FATAL_FAILURE(blend_base(X));
    BLE_reset_error_list();
    EXPECT_FALSE(link_records_at_vertices(X, nullptr));
    ASSERT_NO_FATAL_FAILURE(expect_one_internal_error());
}

// A blend between a type-23 vertex and a type-19 vertex, on a face whose
// radius is the blend's range: it is dropped, its records joined, and the
// type 19 passes to the neighbour that carried 23 (else to the one across).
struct drop_case {
    const char* name;
    int before_P;      // the type kept at the end of bwd(P)
    int at_before_P;   // afterwards
    int at_before_Po;  // at the end of bwd(P'), unset before
};

std::ostream& operator<<(std::ostream& os, const drop_case& c) { return os << c.name; }

class DroppedBlend : public VertexSetup, public ::testing::WithParamInterface<drop_case> {};

TEST_P(DroppedBlend, FromATwoEdgeVertexOnAFaceOfItsRadius)
{
    const drop_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    BLE_he_data* P = built(H);
    BLE_he_data* before = BLE_he_data_backward(P);
    BLE_he_data* before_o = BLE_he_data_backward(P->other);
    BLE_he_data* after = BLE_he_data_forward(P);
    BLE_he_data* after_o = BLE_he_data_forward(P->other);
    built(before->he)->last->vxt = c.before_P;
    built(before_o->he)->last->vxt = BLE_vxt_unset;
    preset_types(H, BLE_vxt_joint, 19);
    FACE_s* face = BLE__he_face(H);
    node* kept = face->surface;
    face->surface =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.001, '+', DS_permanent, {1, 0, 0}));
    EXPECT_FALSE(settle_single_segment_blend(H, false));
    face->surface = kept;
    EXPECT_FALSE(BLE_he_is_blended(H)) << "its records joined";
    EXPECT_EQ(P->forward, P->other);
    EXPECT_EQ(before->forward, after) << "unlinked from its rings";
    EXPECT_EQ(before_o->forward, after_o);
    EXPECT_EQ(before->last->vxt, c.at_before_P);
    EXPECT_EQ(before_o->last->vxt, c.at_before_Po);
}

INSTANTIATE_TEST_SUITE_P(
    Wide, DroppedBlend,
    ::testing::Values(drop_case{"the neighbour before carried 23", BLE_vxt_joint, 19, BLE_vxt_unset},
                      drop_case{"the neighbour before carried another type", 5, 5, 19}),
    [](const ::testing::TestParamInfo<drop_case>& info) { return "case" + std::to_string(info.index); });

// Types 19 at both ends of a single-segment blend whose end points lie in
// the wrong order along the edge (each recorded near the other vertex), no
// second centres, no vertex surrounded by blends: the blend is turned over.
TEST_F(VertexSetup, ABlendWhoseEndsCrossIsTurnedOver)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    BLE_he_data* P = built(H);
    BLE_he_data* Po = P->other;
    BLE_he_data* F = BLE_he_data_forward(P);
    BLE_he_data* B = BLE_he_data_backward(P);
    BLE_he_data* Fo = BLE_he_data_forward(Po);
    BLE_he_data* Bo = BLE_he_data_backward(Po);
    for (BLE_he_data* r : {F, B, Fo, Bo}) built(r->he);
    preset_types(H, 19, 19);
    const vector s = H->other->vertex->point->pvec;
    const vector e = H->vertex->point->pvec;
    BLE_set_seg_end(P->first, F->he, s + 0.2 * (e - s), 0.0, false);
    BLE_set_seg_end(Po->first, Fo->he, s + 0.8 * (e - s), 0.0, false);
    HALFEDGE_s* face_1 = Bo->other->first->face_he;
    HALFEDGE_s* face_2 = B->other->first->face_he;

    EXPECT_TRUE(settle_single_segment_blend(H, false));
    EXPECT_EQ(end_type(H), 21);
    EXPECT_EQ(end_type(H->other), 21);
    EXPECT_EQ(B->last->vxt, 19) << "the neighbours take the old types";
    EXPECT_EQ(Bo->last->vxt, 19);
    EXPECT_EQ(B->forward, F) << "its own rings closed";
    EXPECT_EQ(Bo->forward, Fo);
    EXPECT_EQ(F->other->forward, P) << "linked in on the other side of its vertices";
    EXPECT_EQ(Fo->other->forward, Po);
    EXPECT_EQ(P->forward, Bo->other);
    EXPECT_EQ(Po->forward, B->other);
    EXPECT_EQ(P->first->face_he, face_1) << "the faces of the neighbours' blends";
    EXPECT_EQ(Po->first->face_he, face_2);
    EXPECT_TRUE(BLE_he_is_blended(H));
}

// The same blend asked about by a neighbour (recursive): it would turn over,
// so its four end records are cleared and its links kept; with its ends in
// order nothing changes.
TEST_F(VertexSetup, ANeighbourAskingAboutABlendOnlyClearsItsEnds)
{
    struct ask_case {
        const char* name;
        double start_at, end_at;  // fractions along the edge of the recorded ends
        bool recursive;
        bool result;
        bool cleared;
    };
    const ask_case cases[] = {
        {"crossing ends, asked by a neighbour", 0.8, 0.2, true, true, true},
        {"ends in order, asked by a neighbour", 0.2, 0.8, true, false, false},
        {"ends in order, asked by the pass", 0.2, 0.8, false, false, false},
    };
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    BLE_he_data* P = built(H);
    BLE_he_data* Po = P->other;
    BLE_he_data* F = BLE_he_data_forward(P);
    BLE_he_data* Fo = BLE_he_data_forward(Po);
    for (BLE_he_data* r : {F, Fo, BLE_he_data_backward(P), BLE_he_data_backward(Po)}) built(r->he);
    const vector s = H->other->vertex->point->pvec;
    const vector e = H->vertex->point->pvec;
    for (const ask_case& c : cases) {
        SCOPED_TRACE(c.name);
        preset_types(H, 19, 19);
        BLE_set_seg_end(P->first, F->he, s + c.end_at * (e - s), 0.0, false);
        BLE_set_seg_end(Po->first, Fo->he, s + c.start_at * (e - s), 0.0, false);
        BLE_he_data* forward = BLE_he_data_forward(P);
        BLE_he_data* backward = BLE_he_data_backward(P);
        EXPECT_EQ(settle_single_segment_blend(H, c.recursive), c.result);
        EXPECT_EQ(vector_is_null(P->first->end->pvec), c.cleared);
        EXPECT_EQ(vector_is_null(Po->first->end->pvec), c.cleared);
        EXPECT_EQ(P->first->end->he == nullptr, c.cleared);
        EXPECT_EQ(BLE_he_data_forward(P), forward) << "links kept";
        EXPECT_EQ(BLE_he_data_backward(P), backward);
        EXPECT_EQ(end_type(H), 19);
        EXPECT_EQ(P->first->face_he, H);
    }
}

// A three-edge vertex of type 27 at one end of a blend with type 19 at the
// other, the third edge there unblended, the blended neighbour Z of the
// other convexity, and the blend's face a cylinder whose radius is Z's
// range: the blend is relinked round its face with the types 13, 28, 9, 17.
TEST_F(VertexSetup, ABlendBesideAnOddNeighbourAtAType27VertexIsRelinked)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(H1->edge));
    BLE_he_data* P = built(H);
    BLE_he_data* X = P->other;
    BLE_he_data* Z = BLE_he_data_forward(P)->other;
    ASSERT_EQ(Z->he, H1);
    built(H1);
    set_convexity(H, BLE_concave);
    preset_types(H, 19, 27);
    BLE_he_data* O = X->other;
    BLE_he_data* Fo = BLE_he_data_forward(O);
    BLE_he_data* Bo = BLE_he_data_backward(O);
    BLE_he_data* Fx = BLE_he_data_forward(X);
    BLE_he_data* Bx = BLE_he_data_backward(X);
    for (BLE_he_data* r : {Fo, Bo, Fx, Bx}) built(r->he);
    BLE_set_seg_end(X->first, Fx->he, {0, 0, 0}, 0.0, false);
    BLE_set_seg_end(X->first, Bx->he, {0, 0, 0}, 0.0, true);
    FACE_s* face = BLE__he_face(X->he);
    node* kept = face->surface;
    face->surface =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 0.001, '+', DS_permanent, {1, 0, 0}));
    relink_overrunning_blend(H);
    face->surface = kept;
    EXPECT_EQ(X->last->vxt, 13);
    EXPECT_EQ(O->last->vxt, 28);
    EXPECT_EQ(Bo->last->vxt, 9);
    EXPECT_EQ(Fo->other->last->vxt, 17);
    EXPECT_EQ(Bx->forward, Fx);
    EXPECT_EQ(X->forward, Bo->other);
    EXPECT_EQ(O->forward, Bx->other);
    for (BLE_segment* seg : {X->first, O->first}) {
        EXPECT_EQ(seg->type, BLE_exact_rb);
        EXPECT_EQ(seg->convexity, Z->first->convexity) << "the neighbour's convexity";
        EXPECT_TRUE(vector_is_null(seg->end->pvec));
    }
}

TEST_F(VertexSetup, ARingOfRecordsThatDoesNotCloseIsReported)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    BLE_he_data* P = built(H);
    // P's forward link leads into a ring of one record elsewhere.
    BLE_he_data* Q = BLE_get_he_data(edges[5]->halfedge);
    ASSERT_NE(Q, P);
    P->forward = Q;
    Q->other->forward = Q;
    int status = 0;
    EXPECT_FALSE(blend_across_triangle_face(&status, P));
    EXPECT_EQ(status, BLE_fbb_ok);
    ERR_record report;
    ERR_last_error(&report);
    EXPECT_EQ(report.error_class, ERR_mild_internal);
    EXPECT_STREQ(report.routine, "blend_across_triangle_face");
}

// The blend on H ends against the unblended edge after H (its end recorded
// there, without a point) on a face whose other two edges are blended or
// not: the walk beyond that edge reaches the blended edge after it, and
// the vertex counts as walked round exactly when the rest of the face's
// loop is blended; the centre is then the far vertex of the short edge.
struct walk_case {
    const char* name;
    bool blend_last;  // the edge before H in its loop
    bool walked;
};

std::ostream& operator<<(std::ostream& os, const walk_case& c) { return os << c.name; }

class WalkedRound : public VertexSetup, public ::testing::WithParamInterface<walk_case> {};

TEST_P(WalkedRound, WhenTheRestOfTheFaceIsBlended)
{
    const walk_case& c = GetParam();
    HALFEDGE_s* short_edge = H->forward;
    HALFEDGE_s* beyond = short_edge->forward;
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(beyond->edge));
    if (c.blend_last) {
        ASSERT_NO_FATAL_FAILURE(write(H->backward->edge));
    }
    BLE_he_data* P = built(H);
    for (HALFEDGE_s* h : {short_edge, beyond, H->backward}) built(h);
    ASSERT_FALSE(BLE_he_is_blended(short_edge));
    ASSERT_TRUE(BLE_he_is_blended(beyond));
    BLE_set_seg_end(P->first, short_edge, null_vector, NULL_DOUBLE, false);
    BLE_parameters Pm{};
    ASSERT_EQ(BLE_he_blend_parameters(&Pm, H), BLE_fp_ok);
    bool walked = !c.walked;
    vector second{};
    const vector R = single_blend_end_point(&walked, &second, H, P->first, Pm, true, false);
    EXPECT_EQ(walked, c.walked);
    if (c.walked) {
        EXPECT_TRUE(BLE__coincide(R, short_edge->vertex->point->pvec, 1e-12)) << "the short edge's far end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShortEdge, WalkedRound,
    ::testing::Values(walk_case{"the rest of the loop blended", true, true},
                      walk_case{"the edge before H unblended", false, false}),
    [](const ::testing::TestParamInfo<walk_case>& info) { return "case" + std::to_string(info.index); });

// Beside a blended neighbour the centre is found at the vertex: the vertex
// lifted off the blend's face by the side range along the face normal.
TEST_F(VertexSetup, TheCentreBesideABlendedNeighbourIsAtTheVertex)
{
    ASSERT_NO_FATAL_FAILURE(write(H->edge));
    ASSERT_NO_FATAL_FAILURE(write(H1->edge));
    BLE_he_data* P = built(H);
    built(H1);
    BLE_parameters Pm{};
    ASSERT_EQ(BLE_he_blend_parameters(&Pm, H), BLE_fp_ok);
    bool walked = true;
    vector second{};
    const vector R = single_blend_end_point(&walked, &second, H, P->first, Pm, true, false);
    const vector V = H->vertex->point->pvec;
    svec on{};
    QCU_set_svec(&on, BLE__he_face(H)->surface, V, NULL_DOUBLE, NULL_DOUBLE);
    vector normal{};
    ASSERT_EQ(QSU_normal(&normal, &on, true), 0);
    const double range = BLE_he_side_range(&Pm, H, false, P->first);
    EXPECT_NE(range, 0.0);
    EXPECT_TRUE(BLE__coincide(R, V + range * normal, 1e-9));
    EXPECT_FALSE(walked) << "the neighbour is not reached over unblended records";
    EXPECT_TRUE(vector_is_null(second));
}

}  // namespace
