// Growing faces over holes: deleting the chamfer of the fixture's chamfered
// cube grows the faces round it back into the sharp edge (with one pass,
// heal 1, and with three, heal 4); a ring of slopes round a sunken top is
// healed by cutting the sides down to the top's plane; a wound whose
// neighbours never meet (the cube's top between four side walls) fails with
// "failed to heal hole by growing"; the services of the passes (start segment, grown-edge marks,
// point classes against edges).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/check/tch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/check/qtp.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/box.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/geometry/wavy_sheet.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class Growing : public LopFixture {
protected:
    struct outcome {
        int result = -1;
        int code = -1;
        std::vector<int> statuses;
    };

    outcome delete_and_grow(BODY_s* b, const std::vector<FACE_s*>& faces, int heal, bool check)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        outcome out;
        out.code = unwound_code([&] { out.result = LOP_delete_faces(bodies, statuses, list, heal, nullptr, check); });
        for (int i = 1; i <= LIS_length(statuses); ++i) {
            int v = 0;
            LIS_get_entries(&v, statuses, i, 1);
            out.statuses.push_back(v);
        }
        (void)b;
        return out;
    }

    // The record of the failure fn unwound with (code -1 when none).
    template <class Fn>
    static ERR_record failure_of(Fn&& fn)
    {
        ERR_record out{};
        out.code = -1;
        ERR_protect(
            [&] {
                fn();
                return 0;
            },
            [&](const ERR_record& r) {
                out = r;
                return 0;
            });
        return out;
    }

    struct counts {
        int faces = 0, rubber = 0, edges = 0, vertices = 0, marked = 0;
    };
    static counts count(const BODY_s* b)
    {
        counts c;
        for (const FACE_s* f : faces_of(b)) {
            ++c.faces;
            if (f->surface == nullptr) ++c.rubber;
        }
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            ++c.edges;
            if (DS_find_ephemeral(e, LOP_eph_coinc_mark) != nullptr) ++c.marked;
        }
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    static FACE_s* chamfer_of(const solid& s)
    {
        for (FACE_s* f : faces_of(s.body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (p != nullptr && std::abs(p->normal.y - p->normal.z) < 1e-9 && p->normal.y > 0.5) return f;
        }
        return nullptr;
    }

    static bool has_vertex_at(const BODY_s* b, vector at)
    {
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) {
            const vector p = v->point->pvec;
            if (std::abs(p.x - at.x) < 1e-9 && std::abs(p.y - at.y) < 1e-9 && std::abs(p.z - at.z) < 1e-9) return true;
        }
        return false;
    }

    // The cube with its four sides taken out and the wound left between the
    // bottom and the top segmented (in the caller's frame).
    void open_sides(FACE_SET_s** wound)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int i = 2; i < 6; ++i) LIS_append_pointer(list, face(i));
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(bodies, body);
        bool all = false;
        ASSERT_EQ(unwound_code([&] { LOP__extract_faces(&all, bodies, nullptr, list, 1); }), -1);
        *wound = LOP_find_fa_set_of_class(n(face(0)->shell), LOP_set_parent_wound);
        ASSERT_NE(*wound, nullptr);
        ASSERT_EQ(unwound_code([&] { LOP__segment_circuit(*wound, 0, false); }), -1);
    }

    // The wound of open_sides, its one segment's surface replaced by a
    // sphere centred far below the middle of the bottom that meets the
    // other loop's plane in a circle of 0.3 side's radius.
    void open_sides_onto_sphere(FACE_SET_s** wound)
    {
        ASSERT_NO_FATAL_FAILURE(open_sides(wound));
        ASSERT_EQ((*wound)->tag->class_, 1);
        node** surfaces = reinterpret_cast<node**>((*wound)->surfaces);
        const double h = 0.5 * side, r = 0.3 * side, below = 2 * side;
        surfaces[0] = n(GDS_create_sphere({h, h, -below}, std::sqrt(r * r + below * below), '+', DS_permanent,
                                          {0, 0, 1}, {1, 0, 0}));
    }

    // The sunken-top box with its slopes taken out and the wound segmented:
    // the wound (null on failure) and the sunken top.
    FACE_SET_s* sunken_wound(const solid& s, FACE_s** sunken)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : s.faces) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (std::abs(p->normal.z) > 0.1 && std::abs(p->normal.z) < 0.99) LIS_append_pointer(list, f);
            if (p->normal.z > 0.99) *sunken = f;
        }
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(bodies, s.body);
        bool all = false;
        FACE_SET_s* wound = nullptr;
        const bool ok = ERR_protect(
            [&] {
                LOP__extract_faces(&all, bodies, nullptr, list, 1);
                for (REGION_s* r = s.body->region; r != nullptr && wound == nullptr; r = r->next)
                    for (SHELL_s* sh = r->shell; sh != nullptr && wound == nullptr; sh = sh->next)
                        wound = LOP_find_fa_set_of_class(reinterpret_cast<node*>(sh), LOP_set_parent_wound);
                if (wound != nullptr) LOP__segment_circuit(wound, 0, false);
                return true;
            },
            [&](const ERR_record&) { return false; });
        return ok ? wound : nullptr;
    }
};

// Whether each segment's curve with the sunken top's plane runs through
// its side face from drop point to drop point, as found and with one drop
// point moved out beyond the faces.
TEST_F(Growing, SegmentCurvesMustRunThroughTheirFacesBetweenTheDropPoints)
{
    struct {
        const char* name;
        bool inside;
    } const cases[] = {
        {"the drop points as found", true},
        {"a drop point moved out past the faces' ends", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        solid s = sunken_box(0.002, 0.001);
        const DS_temp_scope frame;
        FACE_s* sunken = nullptr;
        FACE_SET_s* wound = sunken_wound(s, &sunken);
        ASSERT_NE(wound, nullptr);
        std::vector<HALFEDGE_SET_s*> segs;
        HALFEDGE_SET_s* first = LOP_find_he_set_of_class(wound, LOP_set_segment);
        for (HALFEDGE_SET_s* g = first; g != nullptr;) {
            segs.push_back(g);
            g = g->previous;
            if (g == first || segs.size() > 8) break;
        }
        ASSERT_EQ(segs.size(), 4u);
        std::vector<LOP_two_loop_segment> records(segs.size());
        for (std::size_t i = 0; i < segs.size(); ++i)
            ASSERT_EQ(failure_of([&] { grow_segment(&records[i], segs[i], segs[i]->next, sunken->surface, RES_size_box()); }).code, -1);
        for (const LOP_two_loop_segment& r : records) EXPECT_NEAR(r.junction_end.pvec.z, side - 0.001, 1e-9);
        // Out along both curves through the drop point, away from the box.
        if (!c.inside) {
            vector& q = records[1].junction_end.pvec;
            q.x += q.x < side / 2 ? -0.004 : 0.004;
            q.y += q.y < side / 2 ? -0.004 : 0.004;
        }
        bool inside = false;
        ASSERT_EQ(failure_of([&] { inside = segment_curves_run_inside_faces(wound, records.data()); }).code, -1);
        EXPECT_EQ(inside, c.inside);
        if (c.inside) {
            for (const LOP_two_loop_segment& r : records) EXPECT_NE(r.interval, nullptr);
            // A segment without its interval is refused before the body changes.
            records[2].interval = nullptr;
            const int faces_before = count(s.body).faces;
            HALFEDGE_s* ring_he = EUL_make_ring_face(reinterpret_cast<FACE_s*>(wound->tag->node));
            const ERR_record r = failure_of([&] { ifa_case(wound, records.data(), ring_he, sunken->surface); });
            EXPECT_EQ(r.code, 50);
            EXPECT_STREQ(r.routine, "ifa_case");
            EXPECT_EQ(count(s.body).faces, faces_before + 1) << "only the ring face made here";
        }
    }
}

TEST_F(Growing, DeletingTheChamferGivesBackTheSharpEdge)
{
    for (int heal : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "heal " << heal);
        solid s = chamfered_cube();
        FACE_s* chamfer = chamfer_of(s);
        ASSERT_NE(chamfer, nullptr);
        const double before = RES_linear();
        const outcome out = delete_and_grow(s.body, {chamfer}, heal, true);
        EXPECT_EQ(RES_linear(), before);
        const counts c = count(s.body);
        EXPECT_EQ(c.faces, 6);
        EXPECT_EQ(c.rubber, 0);
        EXPECT_EQ(c.edges, 12);
        EXPECT_EQ(c.vertices, 8);
        EXPECT_EQ(c.marked, 0) << "no grown-edge mark is left";
        EXPECT_TRUE(has_vertex_at(s.body, {0, side, side}));
        EXPECT_TRUE(has_vertex_at(s.body, {side, side, side}));
        EXPECT_FALSE(has_vertex_at(s.body, {0, side, side - 0.002}));
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
        EXPECT_EQ(TCH_check_part(n(s.body), false, false), 0);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 8);
        EXPECT_EQ(out.statuses, std::vector<int>{0});
    }
}

TEST_F(Growing, SideWallsThatNeverMeetFailToHeal)
{
    // The four walls round the cube's top are two pairs of parallel planes.
    const outcome out = delete_and_grow(body, {face(1)}, 1, true);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);
    EXPECT_TRUE(out.statuses.empty());
}

TEST_F(Growing, PointsAgainstEdges)
{
    // Cube edge 0 runs along x at y = z = 0 (vertices 0 and 1).
    EDGE_s* e = nullptr;
    for (EDGE_s* d = body->edge; d != nullptr && e == nullptr; d = d->next) {
        const vector a = d->halfedge->vertex->point->pvec;
        const vector b = d->halfedge->other->vertex->point->pvec;
        if (std::abs(a.y) + std::abs(a.z) + std::abs(b.y) + std::abs(b.z) < 1e-12) e = d;
    }
    ASSERT_NE(e, nullptr);
    struct {
        const char* name;
        vector at;
        int cls;
    } const cases[] = {
        {"inside", {side / 2, 0, 0}, 0},
        {"at a vertex", {0, 0, 0}, 1},
        {"beside it", {side / 2, side / 4, 0}, 2},
        {"beyond its end on its line", {2 * side, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(point_on_edge_class(c.at, e), c.cls);
    }
}

TEST_F(Growing, GrownEdgeMarksAreOneByteAndGoWhenDropped)
{
    EDGE_s* e = body->edge;
    mark_grown_edge(e);
    mark_grown_edge(e);
    auto* mark = static_cast<unsigned char*>(DS_find_ephemeral(e, LOP_eph_coinc_mark));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, 1);
    drop_grown_mark(e);
    EXPECT_EQ(DS_find_ephemeral(e, LOP_eph_coinc_mark), nullptr);
}

TEST_F(Growing, AWoundBetweenParallelPlanesCannotBeGrown)
{
    // Without its four sides the cube's top and bottom leave one rubber face
    // of two loops between two parallel planes.
    const std::vector<FACE_s*> sides = {face(2), face(3), face(4), face(5)};
    const outcome out = delete_and_grow(body, sides, 1, true);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);

    // The same steps by hand, to see where it failed.
    LopFixture::TearDown();
    LopFixture::SetUp();
    const DS_temp_scope frame;
    FACE_SET_s* wound = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_sides(&wound));
    const ERR_record r = failure_of([&] { LOP__grow_over_holes_on_body(body, LOP_set_parent_wound, RES_size_box(), 1); });
    EXPECT_EQ(r.code, 50);
    EXPECT_STREQ(r.routine, "grow_single_segment_hole");
}

TEST_F(Growing, OneSegmentMeetingTheInnerSurfaceInNoClosedCurveFails)
{
    // The cube without its sides, the bottom's wound surface replaced by a
    // plane tilted across the top: they meet in a line, no closed curve.
    const DS_temp_scope frame;
    FACE_SET_s* wound = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_sides(&wound));
    ASSERT_EQ(wound->tag->class_, 1);
    node** surfaces = reinterpret_cast<node**>(wound->surfaces);
    auto* plane = reinterpret_cast<PLANE_s*>(DS_copy_node(surfaces[0], DS_permanent));
    plane->normal = {0, 0.6, -0.8};
    plane->pvec = {0, 0, side};
    surfaces[0] = n(plane);
    const ERR_record r =
        failure_of([&] { LOP__grow_over_holes_on_body(body, LOP_set_parent_wound, RES_size_box(), 1); });
    EXPECT_EQ(r.code, 50);
    EXPECT_STREQ(r.routine, "grow_single_segment_hole");
}

TEST_F(Growing, AnEdgeAcrossATwinnedWoundMergesTheSegmentsOnBothSides)
{
    // The cube's top as a wound of its four sides A, B, C, D, twinned
    // segment by segment with a wound on the chamfered cube's top. B and C
    // take the vertical plane through the diagonal from the junction before
    // B to the one after C, A and D a plane at the top's level, so that one
    // straight edge along the diagonal cuts each wound in two: B merges
    // into C and D into A, the twins of each pair as well, and every half
    // keeps one segment.
    const DS_temp_scope frame;
    auto wound_on = [&](FACE_s* top, int wound_class) {
        SHELL_s* shell = top->shell;
        FACE_SET_s* holder = LOP_create_fa_set(n(shell), nullptr, 1);
        HALFEDGE_SET_s* circuit = LOP_create_he_set(holder, nullptr, 8, nullptr);
        for (HALFEDGE_s* h : EUL__fins_of_loop(top->loop)) LOP_add_to_he_set(circuit, nullptr, nullptr, 8, n(h->other));
        FACE_SET_s* w = LOP_create_fa_set(n(shell), nullptr, wound_class);
        LOP_add_to_fa_set(w, nullptr, nullptr, 0, n(top));
        LOP_hang_wound_circuit(w, circuit);
        EXPECT_EQ(unwound_code([&] { LOP__segment_circuit(w, 0, false); }), -1);
        return w;
    };
    auto ring_of = [](FACE_SET_s* w) {
        std::vector<HALFEDGE_SET_s*> out;
        HALFEDGE_SET_s* first = LOP_find_he_set_of_class(w, LOP_set_segment);
        for (HALFEDGE_SET_s* x = first; x != nullptr && out.size() < 10;) {
            out.push_back(x);
            x = x->next;
            if (x == first) break;
        }
        return out;
    };
    auto junction_after = [](HALFEDGE_SET_s* x) {
        SET_ELEMENT_TAG_s* last = x->tag->forward != nullptr ? x->tag->forward : x->tag;
        return reinterpret_cast<POINT_s*>(reinterpret_cast<HALFEDGE_s*>(last->node)->vertex->point)->pvec;
    };
    FACE_s* top = face(1);
    const solid other = chamfered_cube();
    FACE_s* other_top = nullptr;
    for (FACE_s* f : faces_of(other.body))
        if (reinterpret_cast<const PLANE_s*>(f->surface)->normal.z > 0.99) other_top = f;
    ASSERT_NE(other_top, nullptr);
    FACE_SET_s* wound = wound_on(top, LOP_set_parent_wound);
    FACE_SET_s* twin = wound_on(other_top, LOP_set_child_wound);
    const std::vector<HALFEDGE_SET_s*> s = ring_of(wound), t = ring_of(twin);
    ASSERT_EQ(s.size(), 4u);
    ASSERT_EQ(t.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) s[i]->co_he_set = t[i];
    const vector jb = junction_after(s[0]), jc = junction_after(s[2]);
    const vector across = cross(jc - jb, vector{0, 0, 1});
    node** surfaces = reinterpret_cast<node**>(wound->surfaces);
    node* diagonal = n(GDS_create_plane(jb, (-1 / std::sqrt(dot(across, across))) * across, DS_permanent, jc - jb));
    node* level = n(GDS_create_plane(jb, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    surfaces[s[1]->tag->class_] = surfaces[s[2]->tag->class_] = diagonal;
    surfaces[s[0]->tag->class_] = surfaces[s[3]->tag->class_] = level;
    box b = RES_size_box();
    BOX_topol_item(&b, n(body), 0);
    LOP__enlarge_grow_box(&b, 1.5);
    int result = -1;
    ASSERT_EQ(unwound_code([&] { result = add_edge_hole(s[0], s[1], s[2], s[3], b, false); }), -1);
    ASSERT_EQ(result, 0);
    FACE_SET_s* split = s[0]->fa_set;
    FACE_SET_s* twin_split = t[0]->fa_set;
    ASSERT_NE(split, wound);
    ASSERT_NE(twin_split, twin);
    EXPECT_EQ(ring_of(wound).size(), 1u);
    EXPECT_EQ(ring_of(split).size(), 1u);
    EXPECT_EQ(ring_of(twin).size(), 1u);
    EXPECT_EQ(ring_of(twin_split).size(), 1u) << "the twins of A and D merged";
    for (FACE_SET_s* w : {wound, split, twin, twin_split}) EXPECT_EQ(w->tag->class_, 1);
}

TEST_F(Growing, AFallBackRingLeavesTheInnerFaceInTheCircuit)
{
    // The cube without its sides, the one segment's surface replaced by a
    // sphere that meets the other loop's plane in a small circle inside
    // that loop, on which no ring face between the loops checks: the ring
    // face goes and the circuit's own ring edge takes the circle on the
    // rubber face alone. The halfedges across the inner loop must then
    // join the circuit, as after a first attempt.
    const DS_temp_scope frame;
    FACE_SET_s* wound = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_sides_onto_sphere(&wound));
    node** surfaces = reinterpret_cast<node**>(wound->surfaces);
    auto* rubber = reinterpret_cast<FACE_s*>(wound->tag->node);
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    ASSERT_NE(circuit, nullptr);
    ASSERT_EQ(failure_of([&] { LOP__grow_2_loops(wound, RES_size_box(), 4); }).code, -1);
    ASSERT_EQ(faces_of(body).size(), 3u) << "the ring face is gone";
    EXPECT_EQ(rubber->surface, surfaces[0]);
    std::vector<node*> members;
    SET_ELEMENT_TAG_s* t = circuit->tag;
    for (int k = 0; t != nullptr && k < 1000; ++k) {
        if (t->class_ == 8) members.push_back(t->node);
        t = t->forward;
        if (t == circuit->tag) break;
    }
    for (FACE_s* f : {face(0), face(1)})
        for (HALFEDGE_s* fin : EUL__fins_of_loop(f->loop))
            EXPECT_NE(std::find(members.begin(), members.end(), n(fin)), members.end())
                << "a fin of the " << (f == face(0) ? "bottom" : "top");
}

TEST_F(Growing, ACircleInsideBothFacesIsTriedFirstOnlyWithHealFour)
{
    // The fall-back fixture: the sphere meets the other loop's plane in a
    // circle inside both faces. Heal 4 tries the curves in or on both faces
    // between the loops first; any other heal value takes only the curves
    // off both faces there, finds none, and skips straight to closing the
    // circuit on the rubber face alone. Both end without the ring face.
    struct skip_case {
        int heal;
        bool skipped;
    };
    for (const skip_case& c : {skip_case{1, true}, skip_case{4, false}}) {
        SCOPED_TRACE(c.heal);
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_SET_s* wound = nullptr;
        ASSERT_NO_FATAL_FAILURE(open_sides_onto_sphere(&wound));
        bool skipped = !c.skipped;
        ASSERT_EQ(failure_of([&] { skipped = LOP__grow_2_loops(wound, RES_size_box(), c.heal); }).code, -1);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(faces_of(body).size(), 3u) << "the ring face is gone";
    }
}

TEST_F(Growing, AClosedJunctionCurveTurnsWithItsCopyOnTheEdge)
{
    // A disc inside a ring edge on a circle: with the circle turned, the
    // disc's loop check answers fault 14. Turning the edge's copy back turns
    // the junction curve it was copied from as well, so that the copies made
    // from it later (the twin wound's) run the same way.
    const DS_temp_scope frame;
    const solid s = flat_pillow({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    FACE_s* base = faces_of(s.body)[0];
    HALFEDGE_s* fin = EUL_make_ring_face(base);
    EDGE_s* ring = fin->edge;
    FACE_s* disc = fin->other->loop->face;
    ASSERT_NE(disc, base);
    ASSERT_EQ(disc->surface, nullptr);
    ASSERT_EQ(MOD_attach_geometry(n(disc), GDS_plagiarize(base->surface, DS_permanent), 1), MOD_done);
    MOD_set_face_sense(disc, base->sense);
    auto circle = [](int perm) { return n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.5, perm, {1, 0, 0})); };
    node* copy = circle(DS_permanent);
    node* junction = circle(DS_temporary);
    ASSERT_EQ(MOD_attach_geometry(n(ring), copy, 0), 1);
    GDS_flip_sense(copy);
    GDS_flip_sense(junction);
    const QTP_check_tests loops{0, 0, 0, 1, 0};
    ASSERT_EQ(QTP_check_face(nullptr, disc, false, loops, nullptr), 14);
    orient_closed_junction_curves(junction, nullptr, ring, nullptr, disc);
    EXPECT_EQ(QTP_check_face(nullptr, disc, false, loops, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(ring->curve)->sense, '+') << "the edge's copy turned back";
    EXPECT_EQ(reinterpret_cast<CIRCLE_s*>(junction)->sense, '+') << "the junction curve turned with it";
}

TEST_F(Growing, ARubberFaceOfThreeLoopsIsRefused)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    std::vector<HALFEDGE_s*> circuit_fins;
    for (HALFEDGE_s* h : EUL__fins_of_loop(top->loop)) circuit_fins.push_back(h->other);
    ASSERT_EQ(MOD_unattach_geometry(n(top), false), 1);
    EUL_make_vertex_loop(top);
    EUL_make_vertex_loop(top);
    SHELL_s* shell = top->shell;
    FACE_SET_s* holder = LOP_create_fa_set(n(shell), nullptr, 1);
    HALFEDGE_SET_s* circuit = LOP_create_he_set(holder, nullptr, 8, nullptr);
    for (HALFEDGE_s* h : circuit_fins) LOP_add_to_he_set(circuit, nullptr, nullptr, 8, n(h));
    FACE_SET_s* wound = LOP_create_fa_set(n(shell), nullptr, LOP_set_parent_wound);
    LOP_add_to_fa_set(wound, nullptr, nullptr, 0, n(top));
    LOP_hang_wound_circuit(wound, circuit);
    ASSERT_EQ(unwound_code([&] { LOP__segment_circuit(wound, 0, false); }), -1);
    const ERR_record r = failure_of([&] { LOP__grow_2_loops(wound, RES_size_box(), 1); });
    EXPECT_EQ(r.code, 50);
    EXPECT_STREQ(r.routine, "LOP__grow_2_loops");
    int loops = 0;
    for (LOOP_s* l = top->loop; l != nullptr; l = l->next) ++loops;
    EXPECT_EQ(loops, 3) << "refused before anything changed";
}

TEST_F(Growing, TheStartSegmentPrefersPlanes)
{
    const DS_temp_scope frame;
    solid s = chamfered_cube();
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, chamfer_of(s));
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, s.body);
    bool all = false;
    ASSERT_EQ(unwound_code([&] { LOP__extract_faces(&all, bodies, nullptr, list, 1); }), -1);
    FACE_SET_s* wound = nullptr;
    for (REGION_s* r = s.body->region; r != nullptr && wound == nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && wound == nullptr; sh = sh->next)
            wound = LOP_find_fa_set_of_class(n(sh), LOP_set_parent_wound);
    ASSERT_NE(wound, nullptr);
    ASSERT_EQ(unwound_code([&] { LOP__segment_circuit(wound, 0, false); }), -1);
    HALFEDGE_SET_s* first = LOP_find_he_set_of_class(wound, LOP_set_segment);
    EXPECT_EQ(pick_start_segment(wound), first->next) << "all planes: the second segment scores 4 at once";
}

TEST_F(Growing, ABSurfaceIsExtendedToThreeTimesItsRange)
{
    {
        SCOPED_TRACE("u and v over [0, 1]");
        B_SURFACE_s* sheet = wavy_sheet::uniform_bicubic(1, DS_temporary);
        ASSERT_TRUE(extend_b_surface(n(sheet)));
        interval u{}, v{};
        QSU_extended_p_range(&u, &v, n(sheet));
        EXPECT_NEAR(u.low, -1, 1e-9);
        EXPECT_NEAR(u.high, 2, 1e-9);
        EXPECT_NEAR(v.low, -1, 1e-9);
        EXPECT_NEAR(v.high, 2, 1e-9);
    }
    {
        SCOPED_TRACE("an end of class 3 keeps its bound");
        B_SURFACE_s* fan = surface_shapes::collapsed_start(true);
        QSU_p_space_class before{};
        QSU_classify_extended_p_space(&before, n(fan));
        ASSERT_EQ(before.u_start, 3) << "the collapsed start degenerates";
        extend_b_surface(n(fan));
        interval u{}, v{};
        QSU_extended_p_range(&u, &v, n(fan));
        EXPECT_NEAR(u.low, before.u.low, 1e-12);
        EXPECT_GT(u.high, before.u.high + 0.5);
    }
    EXPECT_FALSE(extend_b_surface(face(0)->surface)) << "a plane is no B-surface";
}

// The sunken-top box without its four sloping faces: the rubber face has two
// loops, the sides' circuit of four segments and the sunken top inside. The
// side planes meet the top's plane inside the side faces, so the sides are
// cut down to the top's height and the top's plane closes the hole; the
// sunken top, on that same plane, is merged into the grown face, leaving a
// plain box of the lowered height.
TEST_F(Growing, ARingOfSlopesIsHealedByImprintingTheInnerPlane)
{
    struct {
        double inset, drop;
        int heal;
    } const cases[] = {{0.002, 0.001, 1}, {0.002, 0.001, 4}, {0.001, 0.004, 1}, {0.003, 0.0005, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "inset " << k.inset << ", drop " << k.drop << ", heal " << k.heal);
        solid s = sunken_box(k.inset, k.drop);
        std::vector<FACE_s*> slopes;
        for (FACE_s* f : s.faces) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (std::abs(p->normal.z) > 0.1 && std::abs(p->normal.z) < 0.99) slopes.push_back(f);
        }
        ASSERT_EQ(slopes.size(), 4u);
        const outcome out = delete_and_grow(s.body, slopes, k.heal, true);
        const counts c = count(s.body);
        EXPECT_EQ(c.rubber, 0);
        EXPECT_EQ(c.marked, 0);
        int top_faces = 0;
        for (FACE_s* f : faces_of(s.body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::abs(std::abs(p->normal.x) + std::abs(p->normal.y) + std::abs(p->normal.z) - 1) < 1e-9)
                << "only the box's own planes are left";
            if (p->normal.z > 0.99) {
                ++top_faces;
                int loops = 0;
                for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) ++loops;
                EXPECT_EQ(loops, 1) << "no loop of the sunken top is left inside the top";
            }
        }
        EXPECT_EQ(top_faces, 1) << "the sunken top is merged into the grown face on its plane";
        const double top = side - k.drop;
        for (const VERTEX_s* v = s.body->vertex; v != nullptr; v = v->next)
            EXPECT_LE(v->point->pvec.z, top + 1e-9) << "nothing stands above the sunken top";
        for (vector at : {vector{0, 0, top}, vector{side, 0, top}, vector{side, side, top}, vector{0, side, top}})
            EXPECT_TRUE(has_vertex_at(s.body, at));
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
        EXPECT_EQ(TCH_check_part(n(s.body), false, false), 0);
        EXPECT_EQ(c.faces, 6);
        EXPECT_EQ(c.edges, 12);
        EXPECT_EQ(c.vertices, 8);
        const body_measure::measures m = body_measure::measure_body(s.body);
        EXPECT_EQ(m.fault, "");
        EXPECT_NEAR(m.volume, side * side * top, 1e-9 * side * side * side);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 8);
        EXPECT_EQ(out.statuses, std::vector<int>{0});
    }
}

TEST_F(Growing, ImprintingLeavesOneFaceOnTheInnerPlaneRoundTheInnerLoop)
{
    const double drop = 0.001;
    solid s = sunken_box(0.002, drop);
    const DS_temp_scope frame;
    FACE_s* sunken = nullptr;
    FACE_SET_s* wound = sunken_wound(s, &sunken);
    ASSERT_NE(wound, nullptr);
    ASSERT_EQ(wound->tag->class_, 4) << "one segment per side";
    auto* rubber = reinterpret_cast<FACE_s*>(wound->tag->node);
    std::vector<tag> segment_surface_tags;
    for (int i = 0; i < 4; ++i) {
        node* g = reinterpret_cast<node**>(wound->surfaces)[i];
        ASSERT_TRUE(DS_validate(g, PLANE_nt)) << "segment surface " << i << " before the grow";
        segment_surface_tags.push_back(DS_tag_of_node(g));
        ASSERT_NE(segment_surface_tags.back(), 0) << "segment surface " << i << " is tagged";
    }

    const ERR_record r = failure_of([&] { LOP__grow_2_loops(wound, RES_size_box(), 1); });
    ASSERT_EQ(r.code, -1) << r.routine;
    EXPECT_EQ(rubber->surface, sunken->surface) << "the rubber face took the inner plane";
    EXPECT_EQ(rubber->sense, sunken->sense);
    int loops = 0;
    for (LOOP_s* l = rubber->loop; l != nullptr; l = l->next) ++loops;
    EXPECT_EQ(loops, 2) << "the imprinted edges outside, the sunken top's loop inside";
    const counts c = count(s.body);
    EXPECT_EQ(c.faces, 7);
    EXPECT_EQ(c.rubber, 0);
    EXPECT_EQ(c.edges, 16);
    EXPECT_EQ(c.vertices, 12);
    const double top = side - drop;
    for (const VERTEX_s* v = s.body->vertex; v != nullptr; v = v->next)
        EXPECT_LE(v->point->pvec.z, top + 1e-9);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
    for (tag t : segment_surface_tags)
        EXPECT_EQ(DS_node_of_tag(t), nullptr) << "unowned segment surfaces are deleted";
    for (HALFEDGE_SET_s* seg : LOP_he_sets_of_class(wound, LOP_set_segment)) {
        EXPECT_TRUE(LOP_set_members(seg).empty()) << "no set names a halfedge that went";
    }
    // The sunken top's halfedges are left in the circuit (class 8), where
    // the face deletion removes its edges when they part faces of one surface.
    std::vector<node*> in_circuit;
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    ASSERT_NE(circuit, nullptr);
    for (SET_ELEMENT_TAG_s* t : LOP_set_members(circuit)) {
        EXPECT_EQ(t->class_, 8);
        in_circuit.push_back(t->node);
    }
    std::vector<node*> top_fins;
    for (HALFEDGE_s* h : EUL__fins_of_loop(sunken->loop)) top_fins.push_back(n(h));
    std::sort(in_circuit.begin(), in_circuit.end());
    std::sort(top_fins.begin(), top_fins.end());
    EXPECT_EQ(in_circuit, top_fins);
}

}  // namespace
