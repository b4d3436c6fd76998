// The draft of sheet bodies: the fixture cube without its top drafted about
// a bottom edge (manifold during the call, a sheet again after it), the
// trial points of boundary vertices and the lines of boundary edges, the
// circles of a cylindrical sheet's ring edges, and the explicit curves of a
// tolerant edge between touching new surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

constexpr double sheet_ten_degrees = M_PI / 18;

// What the draft-surface seam saw of the body while the draft ran.
struct sheet_seen_record {
    int calls = 0;
    int rubber_faces = -1;
    int body_type = -1;
};
sheet_seen_record& sheet_seen()
{
    static sheet_seen_record seen;
    return seen;
}
BODY_s*& sheet_watched_body()
{
    static BODY_s* body = nullptr;
    return body;
}

int sheet_watching_maker(node** surface, double* parameter, bool* has_parameter, const cvec* start, const cvec* end,
                         node* reference, vector direction, double angle, bool side, double fitting, double low,
                         double high)
{
    ++sheet_seen().calls;
    sheet_seen().rubber_faces = static_cast<int>(LOP_rubber_faces_of(sheet_watched_body()).size());
    sheet_seen().body_type = sheet_watched_body()->body_type;
    return CNS_draft_surface(surface, parameter, has_parameter, start, end, reference, direction, angle, side, fitting,
                             low, high);
}

class DraftSheet : public LopFixture {
protected:
    replace_data rd{};

    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        sheet_seen() = {};
        sheet_watched_body() = body;
        LOP__set_draft_surface_seam(&sheet_watching_maker);
    }

    void TearDown() override
    {
        LOP__set_draft_surface_seam(nullptr);
        LOP__set_check_level(0);
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    // The cube's face whose plane has the outward normal.
    FACE_s* face_facing(vector normal) const
    {
        for (FACE_s* f : faces_of(body)) {
            if (f->surface == nullptr || DS_node_type(f->surface) != PLANE_nt) continue;
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (dot(p->normal, normal) > 0.999) return f;
        }
        return nullptr;
    }

    // The face's edge whose two vertices satisfy the test.
    template <class Test>
    static EDGE_s* edge_of(const FACE_s* f, Test&& test)
    {
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            if (test(h->vertex->point->pvec) && test(h->other->vertex->point->pvec)) return h->edge;
        return nullptr;
    }

    // The cube without its top: a sheet.
    void open_the_top()
    {
        EUL_g_delete_entities(pointer_list({face_facing({0, 0, 1})}), 0, 0);
        EUL_set_body_type(body, EUL_sheet_body);
        ASSERT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        ASSERT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
        ASSERT_EQ(TCH_check_part(n(body), false, false), 0);
    }

    // An open cylinder about z (radius 5 mm, 0 <= z <= 10 mm) bounded by two
    // ring edges, a sheet: its one face and its bottom and top rings, each
    // circle running the way the face's halfedge on it does.
    struct open_tube {
        BODY_s* body = nullptr;
        FACE_s* face = nullptr;
        EDGE_s* bottom = nullptr;
        EDGE_s* top = nullptr;
    };
    static constexpr double tube_radius = 0.005;
    open_tube make_open_tube()
    {
        open_tube t;
        t.body = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(t.body->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(t.body, EUL_solid_body);
        for (SHELL_s* sh = inside->shell; sh != nullptr && t.face == nullptr; sh = sh->next) t.face = sh->face;
        HALFEDGE_s* low = EUL_make_ring_face(t.face);
        HALFEDGE_s* high = EUL_make_ring_face(t.face);
        std::vector<FACE_s*> caps;
        for (HALFEDGE_s* ring : {low, high}) {
            HALFEDGE_s* in_face = ring->loop->face == t.face ? ring : ring->other;
            caps.push_back(in_face->other->loop->face);
            const bool bottom = ring == low;
            // Seen from outside the face lies to the left of its halfedges:
            // anticlockwise about +z round the bottom, clockwise round the top.
            const double turn = (bottom ? 1.0 : -1.0) * (in_face->sense == '+' ? 1.0 : -1.0);
            node* circle = n(GDS_create_circle({0, 0, bottom ? 0.0 : side}, {0, 0, turn}, tube_radius, DS_permanent,
                                               {1, 0, 0}));
            EXPECT_EQ(MOD_attach_geometry(n(ring->edge), circle, 0), 1);
            (bottom ? t.bottom : t.top) = ring->edge;
        }
        EXPECT_EQ(MOD_attach_geometry(n(t.face), n(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, tube_radius, '+',
                                                                        DS_permanent, {1, 0, 0})),
                                      0),
                  1);
        EUL_g_delete_entities(pointer_list({caps[0], caps[1]}), 0, 0);
        EUL_set_body_type(t.body, EUL_sheet_body);
        EXPECT_TRUE(TOP_check_body(t.body).empty()) << TOP_describe(TOP_check_body(t.body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, t.body, false), 1);
        return t;
    }

    int draft(const std::vector<FACE_s*>& fs, const std::vector<node*>& refs, double angle, int* unwound = nullptr,
              BODY_s* on = nullptr)
    {
        if (on == nullptr) on = body;
        sheet_watched_body() = on;
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* references = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : fs) LIS_append_pointer(faces, f);
        for (node* r : refs) LIS_append_pointer(references, r);
        int result = -1;
        const int code = unwound_code(
            [&] { result = LOP_draft_faces(&rd, on, faces, references, {0, 0, 1}, angle, 0, 1e-5, 0); });
        if (unwound != nullptr) *unwound = code;
        return result;
    }
};

// The open box's side x = side drafted by 10 degrees about its bottom edge,
// each sign of the angle: its free top edge slides along the free top edges
// of its neighbours onto the new plane, and the body is a sheet again.
TEST_F(DraftSheet, AnOpenBoxSideLeansAndTheSheetKeepsItsForm)
{
    const double lean = side * std::tan(sheet_ten_degrees);
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "leaning in" : "leaning out");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open_the_top());
        const DS_temp_scope frame;
        FACE_s* drafted = face_facing({1, 0, 0});
        ASSERT_NE(drafted, nullptr);
        EDGE_s* bottom = edge_of(drafted, [](vector p) { return p.z == 0; });
        ASSERT_NE(bottom, nullptr);
        const vector bottom_start = bottom->halfedge->other->vertex->point->pvec;
        const vector bottom_end = bottom->halfedge->vertex->point->pvec;
        int unwound = 0;
        const int result = draft({drafted}, {n(bottom)}, sign * sheet_ten_degrees, &unwound);
        EXPECT_EQ(unwound, -1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
        EXPECT_EQ(sheet_seen().calls, 1);
        EXPECT_EQ(sheet_seen().rubber_faces, 1) << "the hole is closed while the draft runs";
        EXPECT_EQ(body->body_type, EUL_sheet_body);
        EXPECT_TRUE(LOP_rubber_faces_of(body).empty());
        EXPECT_EQ(faces_of(body).size(), 5u);

        EXPECT_EQ(LOP_distance(bottom->halfedge->other->vertex->point->pvec, bottom_start), 0) << "the reference stays";
        EXPECT_EQ(LOP_distance(bottom->halfedge->vertex->point->pvec, bottom_end), 0);
        int top_corners = 0;
        for (HALFEDGE_s* h : EUL__fins_of_loop(drafted->loop)) {
            const vector at = h->vertex->point->pvec;
            if (at.z < side / 2) continue;
            ++top_corners;
            EXPECT_NEAR(at.z, side, 1e-9);
            EXPECT_NEAR(at.x, side - sign * lean, 1e-7) << "tilted away from the direction by the angle";
            EXPECT_TRUE(std::fabs(at.y) < 1e-9 || std::fabs(at.y - side) < 1e-9) << "slid along the free edge";
        }
        EXPECT_EQ(top_corners, 2);
        ASSERT_EQ(DS_node_type(drafted->surface), PLANE_nt);
        const auto* plane = reinterpret_cast<const PLANE_s*>(drafted->surface);
        EXPECT_NEAR(std::fabs(plane->normal.x), std::cos(sheet_ten_degrees), 1e-9);
        EXPECT_NEAR(std::fabs(plane->normal.z), std::sin(sheet_ten_degrees), 1e-9);
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
    }
}

// A refused face still takes the sheet out of its manifold form.
TEST_F(DraftSheet, ARefusedDraftLeavesASheet)
{
    ASSERT_NO_FATAL_FAILURE(open_the_top());
    const DS_temp_scope frame;
    FACE_s* drafted = face_facing({1, 0, 0});
    int unwound = 0;
    EXPECT_EQ(draft({drafted}, {nullptr}, sheet_ten_degrees, &unwound), 0);
    EXPECT_EQ(unwound, -1);
    EXPECT_EQ(rd.state, 3);
    EXPECT_EQ(body->body_type, EUL_sheet_body);
    EXPECT_TRUE(LOP_rubber_faces_of(body).empty());
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// A face whose two reference edges do not follow each other round its loop
// fails its split: the sheet's boundary vertices and edges are then left
// alone (a failure there could not change the answer), the refusal names
// nothing, and the sheet keeps its form.
TEST_F(DraftSheet, AFailedSplitSkipsTheSheetBoundary)
{
    ASSERT_NO_FATAL_FAILURE(open_the_top());
    const DS_temp_scope frame;
    FACE_s* drafted = face_facing({1, 0, 0});
    ASSERT_NE(drafted, nullptr);
    EDGE_s* bottom = edge_of(drafted, [](vector p) { return p.z == 0; });
    EDGE_s* top = edge_of(drafted, [](vector p) { return p.z == side; });
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    // Any boundary vertex looked at by the sheet step fails the draft.
    const forced_failure failure([this] {
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
            if (DS_find_ephemeral(v, MOD_seen_vertex_ephemeral) != nullptr) return true;
        return false;
    });
    int unwound = 0;
    EXPECT_EQ(draft({drafted, drafted}, {n(bottom), n(top)}, sheet_ten_degrees, &unwound), 1);
    EXPECT_EQ(unwound, -1);
    EXPECT_FALSE(forced_failure::raised()) << "the sheet step ran";
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(body->body_type, EUL_sheet_body);
    EXPECT_TRUE(LOP_rubber_faces_of(body).empty());
    EXPECT_EQ(faces_of(body).size(), 5u);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// The open tube drafted about its bottom ring: the face becomes a cone
// through the bottom circle and the top ring the circle of constant v on it
// through the old ring's nearest points, both ways of leaning.
TEST_F(DraftSheet, AnOpenTubeBecomesAConeAndItsTopRingACircleOnIt)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "narrowing upwards" : "widening upwards");
        const DS_temp_scope frame;
        open_tube t = make_open_tube();
        ASSERT_NE(t.top, nullptr);
        const vector bottom_normal = reinterpret_cast<const CIRCLE_s*>(t.bottom->curve)->normal;
        const vector top_normal = reinterpret_cast<const CIRCLE_s*>(t.top->curve)->normal;
        int unwound = 0;
        const int result = draft({t.face}, {n(t.bottom)}, sign * sheet_ten_degrees, &unwound, t.body);
        EXPECT_EQ(unwound, -1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
        EXPECT_EQ(sheet_seen().rubber_faces, 2) << "both ends closed while the draft runs";
        EXPECT_EQ(t.body->body_type, EUL_sheet_body);
        EXPECT_TRUE(LOP_rubber_faces_of(t.body).empty());
        ASSERT_EQ(DS_node_type(t.face->surface), CONE_nt);
        const auto* cone = reinterpret_cast<const CONE_s*>(t.face->surface);
        EXPECT_NEAR(std::fabs(cone->sin_half_angle), std::sin(sheet_ten_degrees), 1e-9);
        // The bottom ring stays; the top ring is the circle of constant v
        // through the foot of the old ring on the cone, side sin 10 away.
        const double tan_half = std::tan(sheet_ten_degrees);
        for (const auto& [edge, old_normal, moved] :
             {std::tuple{t.bottom, bottom_normal, 0.0},
              std::tuple{t.top, top_normal, side * std::sin(sheet_ten_degrees)}}) {
            ASSERT_EQ(DS_node_type(edge->curve), CIRCLE_nt);
            const auto* circle = reinterpret_cast<const CIRCLE_s*>(edge->curve);
            EXPECT_NEAR(std::hypot(circle->centre.x, circle->centre.y), 0, 1e-9) << "centred on the axis";
            EXPECT_NEAR(circle->radius, tube_radius - sign * circle->centre.z * tan_half, 1e-9) << "on the cone";
            const double old_z = edge == t.top ? side : 0;
            const double from_old = std::hypot(circle->radius - tube_radius, circle->centre.z - old_z);
            EXPECT_NEAR(from_old, moved, 1e-9);
            const vector runs = (circle->sense == '-' ? -1.0 : 1.0) * circle->normal;
            EXPECT_NEAR(dot(runs, old_normal), 1, 1e-9) << "the ring runs the way it did";
        }
        EXPECT_TRUE(TOP_check_body(t.body).empty()) << TOP_describe(TOP_check_body(t.body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, t.body, false), 1);
    }
}

// Sheets whose drafted faces meet at a free corner, or stand alone: the
// corner between two drafted sides relaxes onto both new planes, and a free
// corner of a lone face onto its one new plane; the free edges between the
// moved corners get parameter lines on the new plane.
TEST_F(DraftSheet, FreeCornersRelaxOntoTheNewSurfacesRoundThem)
{
    struct row {
        const char* name;
        std::vector<vector> drafted;  // the outward normals of the drafted sides
        bool lone;                    // every other face of the box removed
    } const rows[] = {
        {"two neighbouring sides of the open box", {{1, 0, 0}, {0, 1, 0}}, false},
        {"a lone side", {{1, 0, 0}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        std::vector<FACE_s*> fs;
        for (vector normal : r.drafted) fs.push_back(face_facing(normal));
        if (r.lone) {
            std::vector<void*> others;
            for (FACE_s* f : faces_of(body))
                if (f != fs[0]) others.push_back(f);
            EUL_g_delete_entities(pointer_list(others), 1, 0);
            EUL_set_body_type(body, EUL_sheet_body);
            ASSERT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
            ASSERT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
        } else {
            ASSERT_NO_FATAL_FAILURE(open_the_top());
        }
        const DS_temp_scope frame;
        std::vector<node*> refs;
        std::vector<vector> old_top;  // the drafted faces' top corners before
        for (FACE_s* f : fs) {
            refs.push_back(n(edge_of(f, [](vector p) { return p.z == 0; })));
            for (VERTEX_s* v : loop_vertices(f))
                if (v->point->pvec.z > side / 2) old_top.push_back(v->point->pvec);
        }
        int unwound = 0;
        EXPECT_EQ(draft(fs, refs, sheet_ten_degrees, &unwound), 0);
        EXPECT_EQ(unwound, -1);
        EXPECT_EQ(rd.state, 0);
        EXPECT_EQ(body->body_type, EUL_sheet_body);
        EXPECT_TRUE(LOP_rubber_faces_of(body).empty());
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
        // Every top corner of a drafted face lies on its new plane; one
        // that only drafted faces meet is the nearest point on them to where
        // it was.
        int between_drafted_corners = 0;
        for (FACE_s* f : fs) {
            ASSERT_EQ(DS_node_type(f->surface), PLANE_nt);
            const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
            EXPECT_NEAR(std::fabs(plane->normal.z), std::sin(sheet_ten_degrees), 1e-9);
            for (VERTEX_s* v : loop_vertices(f)) {
                const vector at = v->point->pvec;
                EXPECT_NEAR(dot(at - plane->pvec, plane->normal), 0, 1e-9);
                if (at.z < side / 2) continue;
                bool between_drafted = true;
                for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
                    for (HALFEDGE_s* g : {h, h->other})
                        if (g != nullptr && g->loop != nullptr &&
                            std::find(fs.begin(), fs.end(), g->loop->face) == fs.end())
                            between_drafted = false;
                if (!between_drafted) continue;
                ++between_drafted_corners;
                if (fs.size() == 1) {
                    // Side tan 10 off the new plane: its foot is side sin 10 away.
                    double nearest = 1;
                    for (vector old : old_top) nearest = std::min(nearest, LOP_distance(old, at));
                    EXPECT_NEAR(nearest, side * std::sin(sheet_ten_degrees), 1e-9);
                    continue;
                }
                // The foot of the old corner on the line where the two new
                // planes meet, which passes the common bottom corner.
                const vector n1 = reinterpret_cast<const PLANE_s*>(fs[0]->surface)->normal;
                const vector n2 = reinterpret_cast<const PLANE_s*>(fs[1]->surface)->normal;
                const vector d = cross(n1, n2);
                const vector foot_from{side, side, 0}, old_corner{side, side, side};
                const vector foot = foot_from + (dot(old_corner - foot_from, d) / dot(d, d)) * d;
                EXPECT_NEAR(LOP_distance(at, foot), 0, 1e-9);
            }
        }
        EXPECT_EQ(between_drafted_corners, 2) << "each face's free corners met";
    }
}

// The open box's side x = side drafted about its free top edge and the side
// y = 0 about its bottom edge: their common free corner slides along the
// top edge, which stays, onto the new plane of the side y = 0.
TEST_F(DraftSheet, AFreeCornerSlidesAlongAReferenceEdgeOntoItsNeighboursNewPlane)
{
    ASSERT_NO_FATAL_FAILURE(open_the_top());
    const DS_temp_scope frame;
    FACE_s* about_top = face_facing({1, 0, 0});
    FACE_s* about_bottom = face_facing({0, -1, 0});
    ASSERT_TRUE(about_top != nullptr && about_bottom != nullptr);
    EDGE_s* top = edge_of(about_top, [](vector p) { return p.z == side; });
    EDGE_s* bottom = edge_of(about_bottom, [](vector p) { return p.z == 0; });
    ASSERT_TRUE(top != nullptr && bottom != nullptr);
    VERTEX_s* corner = nullptr;
    for (VERTEX_s* v : loop_vertices(about_top))
        if (LOP_distance(v->point->pvec, {side, 0, side}) < 1e-12) corner = v;
    ASSERT_NE(corner, nullptr);
    int unwound = 0;
    EXPECT_EQ(draft({about_top, about_bottom}, {n(top), n(bottom)}, sheet_ten_degrees, &unwound), 0);
    EXPECT_EQ(unwound, -1);
    EXPECT_EQ(rd.state, 0);
    const double lean = side * std::tan(sheet_ten_degrees);
    EXPECT_NEAR(LOP_distance(corner->point->pvec, {side, lean, side}), 0, 1e-9);
    EXPECT_EQ(DS_node_type(top->curve), LINE_nt);
    for (VERTEX_s* v : {top->halfedge->vertex, top->halfedge->other->vertex})
        EXPECT_NEAR(v->point->pvec.z, side, 1e-12) << "the reference edge stays";
    EXPECT_EQ(body->body_type, EUL_sheet_body);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    EXPECT_EQ(QTP__check_body(nullptr, nullptr, body, false), 1);
}

// A square pyramid (10 mm base, 10 mm high) without its back side, a sheet,
// its three other sides drafted about their base edges: the free apex,
// where three drafted faces meet, goes to the point common to their new
// planes, 5 mm / tan 10 above the base's middle.
TEST_F(DraftSheet, AFreeApexGoesWhereThreeNewPlanesMeet)
{
    solid pyramid = pyramid_over({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}}, {side / 2, side / 2, side});
    VERTEX_s* apex = pyramid.vertices[4];
    FACE_s* back = face_with(pyramid, {2, 3, 4});
    ASSERT_NE(back, nullptr);
    EUL_g_delete_entities(pointer_list({back}), 0, 0);
    EUL_set_body_type(pyramid.body, EUL_sheet_body);
    ASSERT_TRUE(TOP_check_body(pyramid.body).empty()) << TOP_describe(TOP_check_body(pyramid.body));
    const DS_temp_scope frame;
    std::vector<FACE_s*> sides;
    std::vector<node*> bases;
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{3, 0}}) {
        FACE_s* f = face_with(pyramid, {a, b, 4});
        ASSERT_NE(f, nullptr);
        EDGE_s* base = nullptr;
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            if (h->vertex != apex && h->other->vertex != apex) base = h->edge;
        ASSERT_NE(base, nullptr);
        sides.push_back(f);
        bases.push_back(n(base));
    }
    int unwound = 0;
    EXPECT_EQ(draft(sides, bases, sheet_ten_degrees, &unwound, pyramid.body), 0);
    EXPECT_EQ(unwound, -1);
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(pyramid.body->body_type, EUL_sheet_body);
    EXPECT_TRUE(LOP_rubber_faces_of(pyramid.body).empty());
    const vector at = apex->point->pvec;
    for (FACE_s* f : sides) {
        ASSERT_EQ(DS_node_type(f->surface), PLANE_nt);
        const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
        EXPECT_NEAR(dot(at - plane->pvec, plane->normal), 0, 1e-9);
    }
    EXPECT_NEAR(LOP_distance(at, {side / 2, side / 2, side / 2 / std::tan(sheet_ten_degrees)}), 0, 1e-9);
    EXPECT_TRUE(TOP_check_body(pyramid.body).empty()) << TOP_describe(TOP_check_body(pyramid.body));
    EXPECT_EQ(QTP__check_body(nullptr, nullptr, pyramid.body, false), 1);
}

// A free edge whose face's new surface is periodic: of the two parameter
// lines between its moved ends, the one nearer its old middle, whichever
// side of the seam the ends lie.
TEST_F(DraftSheet, AFreeEdgeOnAPeriodicSurfaceTakesTheWayRoundNearItsMiddle)
{
    ASSERT_NO_FATAL_FAILURE(open_the_top());
    FACE_s* f = face_facing({1, 0, 0});
    EDGE_s* free_edge = edge_of(f, [](vector p) { return p.z == side; });
    ASSERT_NE(free_edge, nullptr);
    HALFEDGE_s* in_face = free_edge->halfedge->loop != nullptr && free_edge->halfedge->loop->face == f
                              ? free_edge->halfedge
                              : free_edge->halfedge->other;
    // A cylinder about an upright axis 20 mm behind the face through both
    // ends of the edge; its near arc passes 0.6 mm outside the edge's middle.
    const double back = 0.02;
    const vector axis_at{side - back, side / 2, 0};
    const double radius = std::hypot(back, side / 2);
    const vector middle{side, side / 2, side};
    struct row {
        const char* name;
        vector x_axis;
    } const rows[] = {
        {"seam on the far side: the straight parameter line", {-1, 0, 0}},
        {"seam between the ends: the line shifted by a period", {1, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const DS_temp_scope frame;
        VERTEX_s* ends[2] = {in_face->other->vertex, in_face->vertex};  // in the halfedge's order
        for (VERTEX_s* v : ends) LOP_set_trial_pt_on_vx(v, n(v->point));
        LOP_set_trial_su_on_fa(f, n(GDS_create_cylinder(axis_at, {0, 0, 1}, radius, '+', DS_temporary, r.x_axis)));
        EXPECT_EQ(sp_line_rel_pts(n(in_face), nullptr), 0);
        const LOP_trial_record* trial = LOP_get_trial_data(n(free_edge));
        ASSERT_NE(trial, nullptr);
        ASSERT_NE(trial->geometry, nullptr);
        ASSERT_EQ(DS_node_type(trial->geometry), SP_CURVE_nt);
        cvec start{}, end{}, mid{};
        CNS_bound_whole_curve(&start, &end, trial->geometry);
        ASSERT_NE(QCU_mid_cvec(&mid, &start, &end, 0), 4);
        EXPECT_NEAR(LOP_distance(start.pvec, ends[0]->point->pvec), 0, 1e-9);
        EXPECT_NEAR(LOP_distance(end.pvec, ends[1]->point->pvec), 0, 1e-9);
        EXPECT_NEAR(LOP_distance(mid.pvec, middle), radius - back, 1e-7) << "the near arc";
        LOP_remove_trial_cu_on_ed(free_edge);
        LOP_remove_trial_su_on_fa(f);
        for (VERTEX_s* v : ends) LOP_remove_trial_pt_on_vx(v);
    }
}

// The upright edge between the cube's sides x = side and y = side, when
// the new surfaces of the two sides touch along it: an exact edge gets the
// line down the surfaces against the direction, a tolerant one on each
// halfedge the SP-curve of that line on its own side's new plane; new
// surfaces that cross leave the edge to the replacement.
class TouchingDraftSurfaces : public LopFixture {};

TEST_F(TouchingDraftSurfaces, AnEdgeBetweenTouchingNewSurfacesGetsTheLineDownThem)
{
    const vector slant = (1 / std::sqrt(2.0)) * vector{1, 1, 0};
    struct row {
        const char* name;
        bool tolerant;
        vector second_normal;  // the new plane of the side y = side
        bool touching;
    } const rows[] = {
        {"exact edge", false, slant, true},
        {"tolerant edge", true, slant, true},
        {"tolerant edge, surfaces crossing", true, {0, 1, 0}, false},
    };
    const vector corner{side, side, 0};
    const vector down{0, 0, -1};  // the direction +z, reversed and made tangent
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* sides[2] = {nullptr, nullptr};
        EDGE_s* upright = upright_between_x_and_y_sides(sides);
        ASSERT_NE(upright, nullptr);
        if (r.tolerant) {
            ASSERT_EQ(MOD_set_edge_tol(nullptr, upright, 1e-5, true, true, false), MOD_tol_done);
        }
        node* planes[2] = {n(GDS_create_plane(corner, slant, DS_temporary, {0, 0, 1})),
                           n(GDS_create_plane(corner, r.second_normal, DS_temporary, {0, 0, 1}))};
        for (int k = 0; k < 2; ++k) LOP_set_trial_su_on_fa(sides[k], planes[k]);
        LIST_s* faces = pointer_list({sides[0], sides[1]});
        LIST_s* references = pointer_list({nullptr, nullptr});
        LIST_s* lists[2] = {faces, references};
        check_smooth_edge(upright, corner, &ref_edge_tangent, lists, {0, 0, 1}, 1e-5, body);

        const auto* mark = static_cast<const unsigned char*>(DS_find_ephemeral(upright, LOP_eph_smoothness));
        if (!r.touching) {
            EXPECT_FALSE(LOP_has_trial_cu_on_ed(upright));
            for (HALFEDGE_s* h : EUL__ring_of(upright)) EXPECT_FALSE(LOP_has_trial_cu_on_he(h));
            EXPECT_TRUE(mark == nullptr || *mark == 0);
        } else if (!r.tolerant) {
            const LOP_trial_record* trial = LOP_get_trial_data(n(upright));
            ASSERT_NE(trial, nullptr);
            ASSERT_EQ(DS_node_type(trial->geometry), LINE_nt);
            const auto* line = reinterpret_cast<const LINE_s*>(trial->geometry);
            EXPECT_NEAR(LOP_distance(line->pvec, corner), 0, 1e-9);
            EXPECT_NEAR(dot(line->direction, down), 1, 1e-12);
        } else {
            EXPECT_FALSE(LOP_has_trial_cu_on_ed(upright)) << "the curves hang on the halfedges";
            for (HALFEDGE_s* h : EUL__ring_of(upright)) {
                const int k = h->loop->face == sides[0] ? 0 : 1;
                const LOP_trial_record* trial = LOP_get_trial_data(n(h));
                ASSERT_NE(trial, nullptr);
                ASSERT_NE(trial->geometry, nullptr);
                ASSERT_EQ(DS_node_type(trial->geometry), TRIMMED_CURVE_nt);
                node* basis = reinterpret_cast<const TRIMMED_CURVE_s*>(trial->geometry)->basis_curve;
                ASSERT_EQ(DS_node_type(basis), SP_CURVE_nt);
                EXPECT_EQ(reinterpret_cast<const SP_CURVE_s*>(basis)->surface, planes[k]) << "on its own side's plane";
                cvec start{}, end{};
                CNS_bound_whole_curve(&start, &end, basis);
                EXPECT_NEAR(LOP_distance(start.pvec, corner), 0, 1e-7);
                const vector along = end.pvec - start.pvec;
                EXPECT_NEAR(dot(along, down) / std::sqrt(dot(along, along)), 1, 1e-9) << "down the surface";
            }
        }
        if (r.touching) {
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(*mark, 1);
        }
        for (FACE_s* f : sides) LOP_remove_trial_su_on_fa(f);
        LOP_remove_trial_cu_on_ed(upright);
        for (HALFEDGE_s* h : EUL__ring_of(upright)) LOP_remove_trial_cu_on_he(h);
    }
}

}  // namespace
