// Where a face blend ends at a blend corner, and which face of a pair bends
// more tightly than the blend.
#include "tests/kernel/blend/trace_fixture.h"

#include "kernel/base/null_values.h"

#include <cmath>

namespace {

class CornerEnd : public TraceCorner {
protected:
    void SetUp() override
    {
        TraceCorner::SetUp();
        data = BLE_face_blend_data{};
        data.type = BLE_exact_rb;
        data.range[0] = data.range[1] = 2.0;
        data.tolerance = NULL_DOUBLE;
        blend = BLE_face_blend{};
        blend.data = &data;
    }

    static FACE_s* bare_face(node* surface, char sense = '+')
    {
        auto* f = make<FACE_s>(FACE_nt);
        f->surface = surface;
        f->sense = sense;
        return f;
    }

    // Puts the face in a shell of a body of its own.
    static void in_own_body(FACE_s* f)
    {
        auto* shell = make<SHELL_s>(SHELL_nt);
        auto* body = make<BODY_s>(BODY_nt);
        shell->body = body;
        f->shell = shell;
    }

    // A corner of two work records over the faces whose end boundaries
    // (boundary 2 of the first, 3 of the second) begin with an interval of
    // the kind; four point pairs on each record.
    BLE_corner_record* corner_with_end(FACE_s* a, FACE_s* b, int kind)
    {
        auto* corner = static_cast<BLE_corner_record*>(DS_alloc(sizeof(BLE_corner_record), 2, nullptr));
        *corner = BLE_corner_record{};
        corner->first = work_record(a, b, BLE_exact_rb, nullptr, false);
        corner->second = work_record(a, b, BLE_exact_rb, nullptr, false);
        for (BLE_vertex_work_record* w : {corner->first, corner->second}) {
            w->cap[0] = boundary_of({interval_between({0, 0, 0}, {1, 0, 0}, kind, a)});
            w->cap[1] = boundary_of({interval_between({0, 1, 0}, {1, 1, 0}, kind, a)});
            for (int k = 0; k < 4; ++k) {
                w->pairs[k] = BLE__new_he_point_pair();
                w->pairs[k]->pv[0] = {double(k), 0, 0};
                w->pairs[k]->pv[1] = {double(k), 5, 0};
            }
        }
        blend.corners = corner;
        return corner;
    }

    // Face A: the square [0, 4] x [0, 4] on z = 0. F: a face on the plane
    // x + y = 4 with a corner at A's vertex (4, 0, 0), its halfedge g1 from
    // there up to (4, 0, 2); B: a bare face on z = 9. The corner of two work
    // records over B and A, whose first record's fbb on side 1 ends at
    // (2, 2, 0) and whose end boundary is one extension interval E on F.
    struct wall_corner {
        FACE_s* A;
        FACE_s* F;
        EDGE_s* g1;
        BLE_corner_record* corner;
        BLE_vertex_work_record* w;
        BLE_interval* E;
    };
    wall_corner square_wall_corner()
    {
        node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
        const double h = std::sqrt(0.5);
        node* wall = plane({4, 0, 0}, {h, h, 0}, {-h, h, 0});
        VERTEX_s* v0 = vertex({0, 0, 0});
        VERTEX_s* v1 = vertex({4, 0, 0});
        VERTEX_s* v2 = vertex({4, 4, 0});
        VERTEX_s* v3 = vertex({0, 4, 0});
        FACE_s* A = face_of(flat, {edge(v0, v1)->halfedge, edge(v1, v2)->halfedge, edge(v2, v3)->halfedge,
                                   edge(v3, v0)->halfedge});
        VERTEX_s* u1 = vertex({4, 0, 2});
        VERTEX_s* u2 = vertex({2, 2, 2});
        EDGE_s* g1 = edge(v1, u1);
        EDGE_s* g3 = edge(u2, v1);
        FACE_s* F = face_of(wall, {g1->halfedge, edge(u1, u2)->halfedge, g3->halfedge});
        v1->halfedge = g3->halfedge;
        FACE_s* B = bare_face(plane({0, 0, 9}, {0, 0, 1}, {1, 0, 0}));

        auto* corner = static_cast<BLE_corner_record*>(DS_alloc(sizeof(BLE_corner_record), 2, nullptr));
        *corner = BLE_corner_record{};
        BLE_vertex_work_record* w = work_record(B, A, BLE_exact_rb, nullptr, false);
        corner->first = w;
        corner->second = work_record(B, A, BLE_exact_rb, nullptr, false);
        w->side[1] = boundary_of({interval_between({2, 4, 0}, {2, 2, 0}, BLE_in_face, A)});
        BLE_interval* E = interval_between({3, 1, 1}, {4, 0, 1}, BLE_in_face_ext, F);
        w->cap[0] = boundary_of({E});
        return {A, F, g1, corner, w, E};
    }

    BLE_face_blend_data data{};
    BLE_face_blend blend{};
};

TEST_F(CornerEnd, FaceTooCurvedComparesTheBlendRadiusWithTheFacesSmallestRadii)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    FACE_s* curved = bare_face(cylinder);
    FACE_s* plain = bare_face(flat);
    // The law's box spans x and y in [1, 3]: a radius of 2.
    node* law = as_node(GDS_create_circle({2, 2, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    struct row {
        const char* what;
        int type;
        double range;
        bool curved_first;
        int expected;
    };
    const row rows[] = {
        {"radius 2 exceeds the cylinder's 1 on the first side", BLE_exact_rb, 2.0, true, 0},
        {"the same on the second side", BLE_exact_rb, 2.0, false, 1},
        {"radius 1 equals the cylinder's: it must exceed it", BLE_exact_rb, 1.0, true, -1},
        {"a variable radius from the law's box: 2", BLE_var_rad, 0.0, true, 0},
        {"another blend type", BLE_chamfer, 2.0, true, -1},
        {"a null radius", BLE_exact_rb, NULL_DOUBLE, true, -1},
    };
    // The side sign picks the cylinder's bending side: find the sense byte
    // under which the cylinder bends the blend's way.
    data.type = BLE_exact_rb;
    data.range[0] = 2.0;
    FACE_s* probe[2] = {curved, plain};
    char bending = 0;
    data.sense[0] = 0;
    if (face_too_curved(probe, &blend) != 0) bending = 1;
    for (const row& r : rows) {
        data.type = r.type;
        data.range[0] = r.range;
        data.law = r.type == BLE_var_rad ? law : nullptr;
        data.sense[0] = data.sense[1] = bending;
        FACE_s* faces[2] = {r.curved_first ? curved : plain, r.curved_first ? plain : curved};
        EXPECT_EQ(face_too_curved(faces, &blend), r.expected) << r.what;
    }
    // Bending the other way the cylinder does not stop the blend.
    data.type = BLE_exact_rb;
    data.range[0] = 2.0;
    data.sense[0] = data.sense[1] = bending == 0 ? 1 : 0;
    FACE_s* faces[2] = {curved, plain};
    EXPECT_EQ(face_too_curved(faces, &blend), -1);
}

TEST_F(CornerEnd, TheKindOfTheEndBoundarysFirstIntervalDecides)
{
    node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    struct row {
        const char* what;
        int kind;
        bool neighbour_2;
        bool forward;
        int expected;
    };
    const row rows[] = {
        {"a first work record with a neighbour 2 is left alone", BLE_in_face_ext, true, true, 0},
        {"an end boundary beginning in the face", BLE_in_face, false, true, 0},
        {"an end boundary beginning with a three-surface interval", BLE_in_3d, false, true, 3},
        {"the same backwards", BLE_in_3d, false, false, 3},
        {"a point end on a face pair within one body", BLE_pnt_face, false, true, 0},
    };
    for (const row& r : rows) {
        FACE_s* a = bare_face(flat);
        FACE_s* b = bare_face(flat);
        BLE_corner_record* corner = corner_with_end(a, b, r.kind);
        if (r.neighbour_2) corner->first->previous = corner->second;
        blend.point_values = nullptr;
        EXPECT_EQ(BLE__face_blend_corner_end(corner, r.forward, &blend), r.expected) << r.what;
        EXPECT_EQ(blend.point_values, nullptr) << r.what << ": no end record without the result 2";
    }
}

TEST_F(CornerEnd, APointEndBetweenTwoBodiesIsRecordedAgainstTheStoppingFace)
{
    node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    FACE_s* a = bare_face(flat);
    FACE_s* b = bare_face(flat);
    in_own_body(a);
    in_own_body(b);
    BLE_corner_record* corner = corner_with_end(a, b, BLE_pnt_face);
    BLE_point_value* earlier = BLE__new_point_value();
    blend.point_values = earlier;
    ASSERT_EQ(BLE__face_blend_corner_end(corner, true, &blend), 2);
    BLE_point_value* v = blend.point_values;
    ASSERT_NE(v, earlier) << "the end record is pushed at the head";
    EXPECT_EQ(v->next, earlier);
    EXPECT_EQ(v->flag, 4);
    // Forwards the first end is the fourth point pair on side 1, whose
    // entity is face B of the pair (no halfedge), at that pair's point.
    EXPECT_EQ(v->reference, reinterpret_cast<node*>(b));
    EXPECT_DOUBLE_EQ(v->point.x, 3.0);
    EXPECT_DOUBLE_EQ(v->point.y, 5.0);

    // The other direction's end boundary is a point end at the same pairs'
    // points: nothing is recorded.
    corner->first->cap[0]->first->type = BLE_pnt_face;
    corner->second->cap[1]->first->type = BLE_pnt_face;
    for (int k : {0, 3}) corner->first->pairs[k]->pv[0] = corner->first->pairs[k]->pv[1] = {7, 7, 7};
    corner->first->pairs[2]->pv[1] = corner->first->pairs[3]->pv[1];
    corner->first->pairs[1]->pv[0] = corner->first->pairs[0]->pv[0];
    blend.point_values = nullptr;
    EXPECT_EQ(BLE__face_blend_corner_end(corner, true, &blend), 0);
    EXPECT_EQ(blend.point_values, nullptr);
}

TEST_F(CornerEnd, ASheetEdgeEndStopsAtAHalfedgeWhoseFaceAcrossHasASurface)
{
    node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    FACE_s* a = bare_face(flat);
    FACE_s* b = bare_face(flat);
    // End halfedges: one whose partner lies on a face with a surface, one
    // whose partner's face has none (the end stays open there).
    EDGE_s* closing = edge(vertex({0, 0, 0}), vertex({0, 5, 0}));
    EDGE_s* open = edge(vertex({3, 0, 0}), vertex({3, 5, 0}));
    face_of(flat, {closing->halfedge->other});
    face_of(nullptr, {open->halfedge->other});
    struct row {
        const char* what;
        HALFEDGE_s* first_he;
        HALFEDGE_s* second_he;
        int expected;
    };
    const row rows[] = {
        {"the first end closes against a face", closing->halfedge, open->halfedge, 2},
        {"both ends stay open", open->halfedge, open->halfedge, 0},
    };
    for (const row& r : rows) {
        BLE_corner_record* corner = corner_with_end(a, b, BLE_in_sheet_edge);
        // Forwards: the first end is the fourth pair on side 1, the second
        // the first pair on side 0.
        corner->first->pairs[3]->he[1] = r.first_he;
        corner->first->pairs[0]->he[0] = r.second_he;
        blend.point_values = nullptr;
        EXPECT_EQ(BLE__face_blend_corner_end(corner, true, &blend), r.expected) << r.what;
        if (r.expected == 2) {
            ASSERT_NE(blend.point_values, nullptr) << r.what;
            EXPECT_EQ(blend.point_values->flag, 4);
            EXPECT_EQ(blend.point_values->reference, reinterpret_cast<node*>(closing)) << r.what;
            EXPECT_DOUBLE_EQ(blend.point_values->point.x, 3.0) << r.what;
        } else {
            EXPECT_EQ(blend.point_values, nullptr) << r.what;
            EXPECT_EQ(corner->first->cap[0]->first->type, BLE_in_sheet_edge) << r.what;
        }
    }
}

TEST_F(CornerEnd, TheSectionOfARollingBallThroughAPoint)
{
    // Face A on z = 0 and face B on x = 0, radius 1 on both sides: the ball
    // at (1, y, 1) touches A at (1, y, 0) and B at (0, y, 1).
    FACE_s* a = bare_face(plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
    FACE_s* b = bare_face(plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    cvec section[2];
    vector centre{};
    ASSERT_TRUE(BLE_blend_section_at_point(section, &centre, a, b, {1, 0.25, 0}, 1.0, 1.0, nullptr, nullptr));
    EXPECT_NEAR(centre.x, 1.0, 1e-12);
    EXPECT_NEAR(centre.y, 0.25, 1e-12);
    EXPECT_NEAR(centre.z, 1.0, 1e-12);
    EXPECT_NEAR(section[0].pvec.x, 1.0, 1e-12);
    EXPECT_NEAR(section[0].pvec.z, 0.0, 1e-12);
    EXPECT_NEAR(section[1].pvec.x, 0.0, 1e-12);
    EXPECT_NEAR(section[1].pvec.z, 1.0, 1e-12);
    ASSERT_NE(section[0].t, NULL_DOUBLE);
    ASSERT_NE(section[1].t, NULL_DOUBLE);
    // The arc runs the short way: a quarter of the circle.
    double span = section[1].t - section[0].t;
    if (span < 0) span += 2 * 3.141592653589793;
    EXPECT_NEAR(span, 3.141592653589793 / 2, 1e-9);
    EXPECT_FALSE(BLE_blend_section_at_point(section, &centre, a, nullptr, {1, 0.25, 0}, 1.0, 1.0, nullptr, nullptr));
}

TEST_F(CornerEnd, AnExtensionEndIsTracedOverItsFaceToTheStoppingFace)
{
    // F's surface meets A along the diagonal from (2, 2, 0) (where the fbb
    // on A ends) to A's vertex (4, 0, 0), which the trace follows. The face
    // pair: B on side 0, A on side 1.
    const wall_corner s = square_wall_corner();
    FACE_s* A = s.A;
    EDGE_s* g1 = s.g1;
    BLE_corner_record* corner = s.corner;
    BLE_vertex_work_record* w = s.w;
    BLE_interval* E = s.E;
    for (int k = 0; k < 4; ++k) {
        w->pairs[k] = BLE__new_he_point_pair();
        w->pairs[k]->pv[0] = w->pairs[k]->pv[1] = {double(k), 5, 0};
    }
    blend.corners = corner;
    blend.point_values = nullptr;

    ASSERT_EQ(BLE__face_blend_corner_end(corner, true, &blend), 2);
    // Traced forwards from the fbb end on the second end's side: the
    // second slot.
    BLE_boundary* traced = corner->traced[1];
    ASSERT_NE(traced, nullptr);
    ASSERT_NE(traced->first, nullptr);
    EXPECT_EQ(traced->first, traced->last);
    EXPECT_EQ(traced->first->face, A);
    EXPECT_NEAR(traced->first->start.pvec.x, 2.0, 1e-9);
    EXPECT_NEAR(traced->first->start.pvec.y, 2.0, 1e-9);
    EXPECT_NEAR(traced->first->end.pvec.x, 4.0, 1e-9);
    EXPECT_NEAR(traced->first->end.pvec.y, 0.0, 1e-9);
    // The second end has no halfedge: the closed loop cannot be built and
    // the end is recorded at the first end's halfedge, the partner of F's
    // halfedge after the vertex reached.
    ASSERT_NE(blend.point_values, nullptr);
    EXPECT_EQ(blend.point_values->flag, 4);
    EXPECT_EQ(blend.point_values->reference, reinterpret_cast<node*>(g1));
    EXPECT_EQ(E->meeting, nullptr);
}

// The same extension end whose corner's other end (the second record's
// end boundary) is one extension interval E' on F starting where the fbb
// ends: the corner itself is the other corner found, the two ends meet and
// record each other's end boundary, and as E' crosses E the blend ends
// there without a trace.
TEST_F(CornerEnd, AnExtensionEndMeetsTheOtherEndOfItsOwnCorner)
{
    const wall_corner s = square_wall_corner();
    FACE_s* F = s.F;
    EDGE_s* g1 = s.g1;
    BLE_corner_record* corner = s.corner;
    BLE_vertex_work_record* w = s.w;
    BLE_vertex_work_record* w2 = corner->second;
    BLE_interval* E = s.E;
    // E' on F from the fbb's end (2, 2, 0), crossing E at (10/3, 2/3, 1).
    BLE_interval* E2 = interval_between({2, 2, 0}, {4, 0, 1.5}, BLE_in_face_ext, F);
    w2->cap[1] = boundary_of({E2});
    for (BLE_vertex_work_record* r : {w, w2})
        for (int k = 0; k < 4; ++k) {
            r->pairs[k] = BLE__new_he_point_pair();
            r->pairs[k]->pv[0] = r->pairs[k]->pv[1] = {double(k), 5, 0};
        }
    // Forwards the other corner's point pairs give Q: its second record's
    // third pair on side 1, whose halfedge has F across it, names E''s start.
    ASSERT_NE(g1->halfedge->other, nullptr);
    w2->pairs[2]->he[1] = g1->halfedge->other;
    blend.corners = corner;
    blend.point_values = nullptr;

    EXPECT_EQ(BLE__face_blend_corner_end(corner, true, &blend), 2);
    EXPECT_EQ(E->meeting, w2->cap[1]) << "E records the other end's boundary";
    EXPECT_EQ(E2->meeting, w->cap[0]) << "E' records this end's boundary";
    for (BLE_boundary* slot : corner->traced) EXPECT_EQ(slot, nullptr) << "no trace after a meeting";
    ASSERT_NE(blend.point_values, nullptr);
    EXPECT_EQ(blend.point_values->flag, 4);
}

// An extension end that cannot be traced (no fbb on the other side) is taken
// at the point pairs with their halfedges as they are: an end without one has
// no entity (no face stands in), and an end counts as internal only with its
// pair's own halfedge, not the face pair's side halfedge.
TEST_F(CornerEnd, AnExtensionEndAtThePointPairsKeepsTheirHalfedges)
{
    node* flat = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    FACE_s* a = bare_face(flat);
    FACE_s* b = bare_face(flat);
    FACE_s* F = bare_face(flat);
    // Halfedges whose faces across are the cylinder and a plane.
    EDGE_s* on_cylinder = edge(vertex({0, 0, 0}), vertex({0, 5, 0}));
    EDGE_s* on_plane = edge(vertex({3, 0, 0}), vertex({3, 5, 0}));
    FACE_s* curved = face_of(cylinder, {on_cylinder->halfedge->other});
    face_of(flat, {on_plane->halfedge->other});
    // The sense byte under which the cylinder stops the blend of radius 2.
    FACE_s* probe[2] = {curved, bare_face(flat)};
    data.sense[0] = data.sense[1] = 0;
    if (face_too_curved(probe, &blend) != 0) data.sense[0] = data.sense[1] = 1;
    ASSERT_EQ(face_too_curved(probe, &blend), 0);

    struct row {
        const char* what;
        bool first_from_side_halfedge;  // the first end's halfedge is the face pair's, its pair has none
        bool second_halfedge;
        node* reference;
    };
    const row rows[] = {
        {"no halfedges: no entity", false, false, nullptr},
        {"first end on the side halfedge is not internal: the first halfedge's edge", true, true,
         reinterpret_cast<node*>(on_cylinder)},
    };
    for (const row& r : rows) {
        BLE_corner_record* corner = corner_with_end(a, b, BLE_in_face_ext);
        BLE_vertex_work_record* w = corner->first;
        w->cap[0]->first->face = F;
        // Forwards: the first end is the fourth pair on side 1, the second
        // the first pair on side 0; both classified internal.
        for (int k : {3, 0}) {
            const int side = k == 3 ? 1 : 0;
            w->pairs[k]->type[side] = BLE__new_he_type();
            w->pairs[k]->type[side]->position = BLE_internal;
        }
        if (r.first_from_side_halfedge) w->faces->cliff[1] = on_cylinder->halfedge;
        if (r.second_halfedge) w->pairs[0]->he[0] = on_plane->halfedge;
        blend.point_values = nullptr;
        ASSERT_EQ(BLE__face_blend_corner_end(corner, true, &blend), 2) << r.what;
        ASSERT_NE(blend.point_values, nullptr) << r.what;
        EXPECT_EQ(blend.point_values->reference, r.reference) << r.what;
        EXPECT_DOUBLE_EQ(blend.point_values->point.x, 3.0) << r.what << ": the first end's point";
    }
}

}  // namespace
