// Sheet bodies made from blend blocks on the fixture cube: the blend of the
// edge where x and y are largest, its side and end blocks built by hand (or
// by the block code when it is there), made into a sheet of two faces
// bounded by four sheet edges; the phase's answers (made, none needed,
// failed), the blend bounded only by points, a surface the face refuses,
// a ring blend, a tolerant side block, a sliver face, two neighbouring
// blends in one sheet (their shared edge removed when too short for its
// tolerance), a drawing sheet, a vertex face beside the blend face (and the
// many-edge one finished last), the start of a face from a block interval (spur, ring, an
// existing sheet face merged in, a chamfer that is a single point), the
// blend attribute after a session restart, and the printed shell list
// entry.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/sheet_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

int refusing_attach(node*, node*, int) { return 2; }

class SheetMaking : public SheetBlocks {
protected:
    void TearDown() override
    {
        BLE__set_sheet_attach_seam(nullptr);
        BLE__clear_sheet_queue();
        SheetBlocks::TearDown();
    }

    // The cube's extent: lo and hi of its coordinates.
    void extent(double* lo, double* hi) const
    {
        *lo = 1e30;
        *hi = -1e30;
        for (VERTEX_s* v : vertices) {
            *lo = std::min(*lo, v->point->pvec.x);
            *hi = std::max(*hi, v->point->pvec.x);
        }
    }

    // The edge where the faces x = hi and y = hi meet.
    EDGE_s* far_vertical_edge() const
    {
        double lo = 0, hi = 0;
        extent(&lo, &hi);
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            const auto at = [&](vector p) { return std::abs(p.x - hi) < 1e-9 && std::abs(p.y - hi) < 1e-9; };
            if (at(a) && at(b)) return e;
        }
        return nullptr;
    }

    // A rolling-ball blend of a fifth of the cube's side on the far
    // vertical edge, its four blocks made by hand: the side blocks along
    // the faces x = hi (A to B) and y = hi (C to D), the end blocks across
    // the bottom (B to C) and the top (D to A).
    struct HandBlend {
        EDGE_s* edge;
        HALFEDGE_s* he;
        BLE_segment* seg;
        BLE_segment* partner;
        node* surface;
        vector A, B, C, D;
    };

    HandBlend hand_built_blend(int convexity)
    {
        HandBlend h{};
        double lo = 0, hi = 0;
        extent(&lo, &hi);
        const double r = 0.2 * (hi - lo);
        h.edge = far_vertical_edge();
        EXPECT_NE(h.edge, nullptr);
        write_exact_rolling_ball(h.edge);
        SidePair s = blended_side(h.edge);
        h.he = s.he;
        h.seg = s.seg;
        h.partner = s.seg->other;
        h.seg->type = h.partner->type = BLE_exact_rb;
        h.seg->convexity = h.partner->convexity = convexity;
        h.surface = reinterpret_cast<node*>(
            GDS_create_cylinder(vector{hi - r, hi - r, lo}, vector{0, 0, 1}, r, '+', DS_permanent, vector{1, 0, 0}));
        h.seg->blend = h.surface;
        h.A = pt(hi, hi - r, hi);
        h.B = pt(hi, hi - r, lo);
        h.C = pt(hi - r, hi, lo);
        h.D = pt(hi - r, hi, hi);
        add(block(BLE_normal_bound, &h.seg->sbb), BLE_in_face, h.A, h.B);
        add(block(BLE_normal_bound, &h.seg->ebb), BLE_in_face, h.B, h.C);
        add(block(BLE_normal_bound, &h.partner->sbb), BLE_in_face, h.C, h.D);
        add(block(BLE_normal_bound, &h.partner->ebb), BLE_in_face, h.D, h.A);
        return h;
    }

    // The blend of the top edge along x at y = z = hi, its end block
    // holding the interval it shares with the vertical blend (whose
    // partner's end block, D to A, runs inside it), both with the tolerance.
    struct TopBlend {
        EDGE_s* edge;
        HALFEDGE_s* he;
        BLE_segment* seg;
        node* surface;
        BLE_interval* back;  // A to D in the top blend's end block
    };

    TopBlend top_blend(const HandBlend& h, double tolerance)
    {
        TopBlend t{};
        double lo = 0, hi = 0;
        extent(&lo, &hi);
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            const auto on = [&](vector q) { return std::abs(q.y - hi) < 1e-9 && std::abs(q.z - hi) < 1e-9; };
            if (on(a) && on(b)) t.edge = e;
        }
        if (t.edge == nullptr) return t;
        write_exact_rolling_ball(t.edge);
        SidePair side = blended_side(t.edge);
        t.he = side.he;
        t.seg = side.seg;
        BLE_segment* partner = t.seg->other;
        t.seg->type = partner->type = BLE_exact_rb;
        t.seg->convexity = partner->convexity = BLE_convex;
        const double r = 0.2 * (hi - lo);
        t.surface = reinterpret_cast<node*>(
            GDS_create_cylinder(vector{lo, hi - r, hi - r}, vector{1, 0, 0}, r, '+', DS_permanent, vector{0, 1, 0}));
        t.seg->blend = t.surface;

        node* line = line_from(h.D, h.A);
        const double length = distance(h.D, h.A);
        BLE_interval* shared = h.partner->ebb->first;
        shared->type = BLE_in_blend;
        shared->other = reinterpret_cast<node*>(t.he);
        shared->start = BLE_cvec{line, h.D, 0.0};
        shared->end = BLE_cvec{line, h.A, length};
        shared->tolerance = tolerance;
        const vector E = h.A - pt(0.5 * (hi - lo), 0, 0);
        const vector F = h.D - pt(0.5 * (hi - lo), 0, 0);
        t.back = add(block(BLE_normal_bound, &t.seg->ebb), BLE_in_blend, h.A, h.D, line);
        t.back->start.t = length;
        t.back->end.t = 0.0;
        t.back->other = reinterpret_cast<node*>(h.he->other);
        t.back->tolerance = tolerance;
        add(block(BLE_normal_bound, &t.seg->sbb), BLE_in_face, E, h.A);
        add(block(BLE_normal_bound, &partner->ebb), BLE_in_face, F, E);
        add(block(BLE_normal_bound, &partner->sbb), BLE_in_face, h.D, F);
        return t;
    }

    static double distance(vector a, vector b)
    {
        const vector d = b - a;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    // A temporary line from a towards b, parametrised by length.
    static node* line_from(vector a, vector b)
    {
        return reinterpret_cast<node*>(GDS_create_line(a, (1.0 / distance(a, b)) * (b - a), DS_temporary));
    }

    // The sheet phase with fresh lists; the lists are freed on the way out.
    int make_sheets(std::vector<BLE_shell_list>* shells = nullptr, std::vector<FACE_s*>* made_faces = nullptr)
    {
        LIST_s* shell_list = nullptr;
        LIST_s* face_list = nullptr;
        LIST_s* pairs = LIS_create(LIS_pointer_type, LIS_temporary);
        const int result = BLE_make_sheets(&shell_list, &face_list, pairs, reinterpret_cast<BODY_s*>(body));
        EXPECT_NE(shell_list, nullptr);
        EXPECT_NE(face_list, nullptr);
        if (shells != nullptr && shell_list != nullptr)
            for (int i = 1; i <= LIS_length(shell_list); ++i)
                shells->push_back(*static_cast<BLE_shell_list*>(LIS_entry_address(shell_list, i)));
        if (made_faces != nullptr && face_list != nullptr)
            for (int i = 1; i <= LIS_length(face_list); ++i)
                made_faces->push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(face_list, i)));
        if (shell_list != nullptr) LIS_free(shell_list);
        if (face_list != nullptr) LIS_free(face_list);
        LIS_free(pairs);
        return result;
    }

    static std::vector<FACE_s*> faces_of(BODY_s* b)
    {
        std::vector<FACE_s*> out;
        for (REGION_s* r = b->region; r != nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr && out.size() < 100; f = f->next) out.push_back(f);
        return out;
    }
    static int edges_of(BODY_s* b)
    {
        int n = 0;
        for (EDGE_s* e = b->edge; e != nullptr && n < 100; e = e->next) ++n;
        return n;
    }
    static std::vector<vector> vertex_points_of(BODY_s* b)
    {
        std::vector<vector> out;
        for (VERTEX_s* v = b->vertex; v != nullptr && out.size() < 100; v = v->next)
            out.push_back(v->point != nullptr ? v->point->pvec : vector{1e30, 1e30, 1e30});
        return out;
    }
    static bool holds_point(const std::vector<vector>& points, vector p)
    {
        return std::any_of(points.begin(), points.end(), [&](vector q) {
            return std::abs(q.x - p.x) < 1e-12 && std::abs(q.y - p.y) < 1e-12 && std::abs(q.z - p.z) < 1e-12;
        });
    }

    // Checks the sheet made for the blend: type 3, four edges, the four
    // corners, one face on the blend surface with the sense, one without.
    void expect_blend_sheet(BODY_s* sheet, const HandBlend& h, char sense)
    {
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->body_type, EUL_sheet_body);
        EXPECT_EQ(edges_of(sheet), 4);
        const std::vector<vector> points = vertex_points_of(sheet);
        EXPECT_EQ(points.size(), 4u);
        for (vector p : {h.A, h.B, h.C, h.D}) EXPECT_TRUE(holds_point(points, p)) << p.x << " " << p.y << " " << p.z;
        const std::vector<FACE_s*> fs = faces_of(sheet);
        ASSERT_EQ(fs.size(), 2u);
        const FACE_s* on_blend = fs[0]->surface != nullptr ? fs[0] : fs[1];
        const FACE_s* bare = on_blend == fs[0] ? fs[1] : fs[0];
        EXPECT_EQ(on_blend->surface, h.surface);
        EXPECT_EQ(on_blend->sense, sense);
        EXPECT_EQ(bare->surface, nullptr);
        const std::vector<TOP_fault> faults = TOP_check_body(sheet);
        EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
    }

    // The top end of the blend meets a vertex face: the partner's end block
    // an interval of the type from D to A, the vertex face closed by the
    // partner's crossing block from A to the far corner Y (returned) and on
    // to D. The end interval in *end.
    vector end_at_vertex_face(const HandBlend& h, int type, BLE_interval** end)
    {
        double lo = 0, hi = 0;
        extent(&lo, &hi);
        const vector Y = pt(hi, hi, hi);
        *end = h.partner->ebb->first;
        (*end)->type = type;
        (*end)->other = reinterpret_cast<node*>(h.he->other);
        (*end)->start = BLE_cvec{line_from(h.D, h.A), h.D, 0.0};
        (*end)->end = BLE_cvec{(*end)->start.curve, h.A, distance(h.D, h.A)};
        BLE_boundary* xbb = block(BLE_normal_bound, &h.partner->xbb);
        add(xbb, BLE_in_face, h.A, Y);
        add(xbb, BLE_in_face, Y, h.D);
        return Y;
    }
};

// The phase makes one sheet for the blend, listed with the shell of the
// blended edge's face; the blocks then hold their sheet halfedges, so the
// segment counts as processed and a second phase has nothing to make. A
// concave blend's face runs against its surface.
TEST_F(SheetMaking, BlendOfOneEdgeBecomesASheetOfTwoFaces)
{
    struct Case {
        const char* name;
        int convexity;
        char sense;
    };
    for (const Case c : {Case{"convex", BLE_convex, '+'}, Case{"concave", BLE_concave, '-'}}) {
        SCOPED_TRACE(c.name);
        HandBlend h = hand_built_blend(c.convexity);
        ASSERT_NE(h.edge, nullptr);
        std::vector<BLE_shell_list> shells;
        std::vector<FACE_s*> made;
        ASSERT_EQ(make_sheets(&shells, &made), 1);
        ASSERT_EQ(shells.size(), 1u);
        EXPECT_EQ(shells[0].shell, BLE__he_face(h.he)->shell);
        expect_blend_sheet(shells[0].body, h, c.sense);
        EXPECT_EQ(MOD_partition_of_node(reinterpret_cast<node*>(shells[0].body)), MOD_partition_of_node(body));
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->surface, h.surface);
        EXPECT_FALSE(BLE__not_processed(h.he, h.seg));
        EXPECT_FALSE(BLE__not_processed(h.he->other, h.partner));
        EXPECT_EQ(make_sheets(), 2);
        EUL_kill_body(shells[0].body);
        BLE_remove_blend_attrib(h.edge);
    }
}

// A blend round a ring (both ebbs unbounded, each side block closing on
// itself) gives one blend face with two loops, the opposite ring walked
// from the partner halfedge into the same face.
TEST_F(SheetMaking, RingBlendGivesOneFaceWithTwoLoops)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    for (BLE_segment* s : {h.seg, h.partner}) {
        s->ebb = nullptr;
        s->sbb = nullptr;
        block(BLE_no_bound, &s->ebb);
    }
    add(block(BLE_normal_bound, &h.seg->sbb), BLE_in_face, h.A, h.A);
    add(block(BLE_normal_bound, &h.partner->sbb), BLE_in_face, h.D, h.D);
    std::vector<BLE_shell_list> shells;
    ASSERT_EQ(make_sheets(&shells), 1);
    ASSERT_EQ(shells.size(), 1u);
    BODY_s* sheet = shells[0].body;
    EXPECT_EQ(edges_of(sheet), 2);
    const std::vector<vector> points = vertex_points_of(sheet);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_TRUE(holds_point(points, h.A));
    EXPECT_TRUE(holds_point(points, h.D));
    const std::vector<FACE_s*> fs = faces_of(sheet);
    ASSERT_EQ(fs.size(), 3u);
    int surfaced = 0;
    for (FACE_s* f : fs) {
        if (f->surface == nullptr) continue;
        ++surfaced;
        ASSERT_NE(f->loop, nullptr);
        ASSERT_NE(f->loop->next, nullptr);
        EXPECT_EQ(f->loop->next->next, nullptr) << "two loops";
    }
    EXPECT_EQ(surfaced, 1);
    const std::vector<TOP_fault> faults = TOP_check_body(sheet);
    EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
    EXPECT_FALSE(BLE__not_processed(h.he->other, h.partner));
}

// A side block with a tolerance gives its sheet edge a curve and, once the
// faces are done, that tolerance.
TEST_F(SheetMaking, TolerantSideBlockGivesATolerantSheetEdge)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    BLE_interval* side = h.seg->sbb->first;
    const vector along = h.B - h.A;
    const double length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    node* line = reinterpret_cast<node*>(GDS_create_line(h.A, (1.0 / length) * along, DS_temporary));
    side->start = BLE_cvec{line, h.A, 0.0};
    side->end = BLE_cvec{line, h.B, length};
    const double tolerance = 1e-5;
    side->tolerance = tolerance;
    std::vector<BLE_shell_list> shells;
    ASSERT_EQ(make_sheets(&shells), 1);
    ASSERT_EQ(shells.size(), 1u);
    BODY_s* sheet = shells[0].body;
    ASSERT_NE(side->sheet, nullptr);
    const EDGE_s* edge = reinterpret_cast<HALFEDGE_s*>(side->sheet)->edge;
    ASSERT_NE(edge, nullptr);
    EXPECT_DOUBLE_EQ(edge->tolerance, tolerance);
    EXPECT_EQ(edges_of(sheet), 4);
    EXPECT_EQ(faces_of(sheet).size(), 2u);
    const std::vector<TOP_fault> faults = TOP_check_body(sheet);
    EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
}

// Both side blocks degenerate and the two end blocks running along one
// another: the blend face is a sliver of two edges, which is unslit, the
// end blocks' sheet halfedges left as the two halves of the one edge kept;
// the sheet, down to one face, fails.
TEST_F(SheetMaking, SliverBlendFaceIsUnslit)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    const vector along = h.C - h.B;
    const double length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    node* line = reinterpret_cast<node*>(GDS_create_line(h.B, (1.0 / length) * along, DS_temporary));
    for (BLE_segment* s : {h.seg, h.partner}) {
        s->sbb = nullptr;
        s->ebb = nullptr;
        block(BLE_degen_bound, &s->sbb);
    }
    BLE_interval* there = add(block(BLE_normal_bound, &h.seg->ebb), BLE_in_face, h.B, h.C, line);
    there->end.t = length;
    BLE_interval* back = add(block(BLE_normal_bound, &h.partner->ebb), BLE_in_face, h.C, h.B, line);
    back->start.t = length;
    back->end.t = 0.0;
    EXPECT_EQ(make_sheets(), 3);
    ASSERT_NE(there->sheet, nullptr);
    ASSERT_NE(back->sheet, nullptr);
    HALFEDGE_s* one = reinterpret_cast<HALFEDGE_s*>(there->sheet);
    EXPECT_EQ(one->other, reinterpret_cast<HALFEDGE_s*>(back->sheet));
    BODY_s* sheet = BLE__he_face(one)->shell->body;
    EXPECT_EQ(faces_of(sheet).size(), 1u);
    EXPECT_EQ(edges_of(sheet), 1);
    const std::vector<vector> points = vertex_points_of(sheet);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_TRUE(holds_point(points, h.B));
    EXPECT_TRUE(holds_point(points, h.C));
    const std::vector<TOP_fault> faults = TOP_check_body(sheet);
    EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
}

// Two blends sharing a sheet edge: the partner's end block of the vertical
// blend runs inside the blend of the top edge x-wards, whose end block holds
// the common interval back. One sheet holds both blend faces; with a
// tolerance too large for it the shared edge goes, its two faces listed as
// a pair.
TEST_F(SheetMaking, NeighbouringBlendsShareOneSheet)
{
    struct Case {
        const char* name;
        double tolerance;  // of the shared interval; its edge is 2 tolerances
        int n_edges, n_vertices, n_pairs;
    };
    const Case cases[] = {
        {"exact shared edge", NULL_DOUBLE, 7, 6, 0},
        {"shared edge too short for its tolerance", 0.002, 6, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandBlend h = hand_built_blend(BLE_convex);
        ASSERT_NE(h.edge, nullptr);
        TopBlend t = top_blend(h, c.tolerance);
        ASSERT_NE(t.edge, nullptr);
        node* top_surface = t.surface;
        EDGE_s* top = t.edge;

        LIST_s* shell_list = nullptr;
        LIST_s* face_list = nullptr;
        LIST_s* pairs = LIS_create(LIS_pointer_type, LIS_temporary);
        ASSERT_EQ(BLE_make_sheets(&shell_list, &face_list, pairs, reinterpret_cast<BODY_s*>(body)), 1);
        ASSERT_EQ(LIS_length(shell_list), 1) << "the top blend is already in the vertical blend's sheet";
        BODY_s* sheet = static_cast<BLE_shell_list*>(LIS_entry_address(shell_list, 1))->body;
        EXPECT_EQ(LIS_length(face_list), 2);
        const std::vector<FACE_s*> fs = faces_of(sheet);
        EXPECT_EQ(fs.size(), 3u);
        std::vector<node*> surfaces;
        for (FACE_s* f : fs)
            if (f->surface != nullptr) surfaces.push_back(f->surface);
        EXPECT_EQ(surfaces.size(), 2u);
        EXPECT_TRUE(std::find(surfaces.begin(), surfaces.end(), top_surface) != surfaces.end());
        EXPECT_TRUE(std::find(surfaces.begin(), surfaces.end(), h.surface) != surfaces.end());
        EXPECT_EQ(edges_of(sheet), c.n_edges);
        EXPECT_EQ(vertex_points_of(sheet).size(), static_cast<std::size_t>(c.n_vertices));
        ASSERT_EQ(LIS_length(pairs), c.n_pairs);
        if (c.n_pairs == 1) {
            const int* tags = reinterpret_cast<const int*>(LIS_pointer_at(pairs, 1));
            std::vector<int> surfaced_tags;
            for (FACE_s* f : fs)
                if (f->surface != nullptr) surfaced_tags.push_back(DS_tag_of_node(f));
            EXPECT_TRUE(std::is_permutation(tags, tags + 2, surfaced_tags.begin()));
        }
        const std::vector<TOP_fault> faults = TOP_check_body(sheet);
        EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
        EXPECT_FALSE(BLE__not_processed(t.he, t.seg));
        LIS_free(shell_list);
        LIS_free(face_list);
        LIS_free(pairs);
        EUL_kill_body(sheet);
        BLE_remove_blend_attrib(h.edge);
        BLE_remove_blend_attrib(top);
    }
}

// With the drawing flag no neighbouring face is queued: the sheet of the
// vertical blend holds its own face only (every sheet edge with a curve),
// and the top blend's block is left without sheet halfedge.
TEST_F(SheetMaking, DrawingSheetQueuesNoNeighbour)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    TopBlend t = top_blend(h, NULL_DOUBLE);
    ASSERT_NE(t.edge, nullptr);
    for (BLE_boundary* b : {h.seg->sbb, h.seg->ebb, h.partner->sbb}) {
        BLE_interval* I = b->first;
        I->start = BLE_cvec{line_from(I->start.pvec, I->end.pvec), I->start.pvec, 0.0};
        I->end = BLE_cvec{I->start.curve, I->end.pvec, distance(I->start.pvec, I->end.pvec)};
    }
    BODY_s* sheet = BLE__make_sheet(nullptr, nullptr, h.edge, h.seg, true, true);
    ASSERT_NE(sheet, nullptr);
    const std::vector<FACE_s*> fs = faces_of(sheet);
    EXPECT_EQ(fs.size(), 2u);
    int surfaced = 0;
    for (FACE_s* f : fs) {
        if (f->surface == nullptr) continue;
        ++surfaced;
        EXPECT_EQ(f->surface, h.surface);
    }
    EXPECT_EQ(surfaced, 1);
    EXPECT_EQ(edges_of(sheet), 4);
    for (EDGE_s* e = sheet->edge; e != nullptr; e = e->next) EXPECT_NE(e->curve, nullptr);
    EXPECT_EQ(t.back->sheet, nullptr);
    EXPECT_TRUE(BLE__not_processed(t.he, t.seg));
    EXPECT_EQ(BLE__next_sheet_pos(), nullptr);
}

// A blend whose top end meets a vertex blend: the partner's end block is a
// three-surface interval, the vertex face closed by the partner's crossing
// block. The vertex face is built, a triangle beside the blend face; with
// no vertex blend surface to be found round the vertex the sheet fails.
TEST_F(SheetMaking, VertexFaceWithoutSurfaceFailsTheSheet)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    BLE_interval* end = nullptr;
    const vector Y = end_at_vertex_face(h, BLE_in_3s, &end);

    report_capture reports;
    EXPECT_EQ(make_sheets(), 3);
    const bool reported = std::any_of(reports.all().begin(), reports.all().end(), [](const captured_report& r) {
        return r.format == "failed to find surface for blended vertex" && r.error_class == ERR_mild_internal;
    });
    EXPECT_TRUE(reported);
    ASSERT_NE(end->sheet, nullptr);
    ASSERT_NE(end->sheet_o, nullptr);
    HALFEDGE_s* in_vertex_face = reinterpret_cast<HALFEDGE_s*>(end->sheet);
    EXPECT_EQ(reinterpret_cast<HALFEDGE_s*>(end->sheet_o), in_vertex_face->other);
    EXPECT_EQ(in_vertex_face->forward->forward->forward, in_vertex_face) << "a triangle";
    EXPECT_NE(BLE__he_face(in_vertex_face), BLE__he_face(in_vertex_face->other));
    EXPECT_EQ(BLE__he_face(in_vertex_face->other)->surface, h.surface);
    std::vector<vector> corners;
    HALFEDGE_s* x = in_vertex_face;
    for (int i = 0; i < 3; ++i, x = x->forward) corners.push_back(x->vertex->point->pvec);
    for (vector q : {h.A, Y, h.D}) EXPECT_TRUE(holds_point(corners, q));
}

// A blended edge that leads to no body, and so to no partition, has
// nowhere to put its sheet: the failure is reported, not only answered
// with no sheet.
TEST_F(SheetMaking, EdgeInNoPartitionIsReported)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    node* owner = h.edge->owner;
    h.edge->owner = nullptr;
    report_capture reports;
    BODY_s* sheet = BLE__make_sheet(nullptr, nullptr, h.edge, h.seg, false, false);
    h.edge->owner = owner;
    EXPECT_EQ(sheet, nullptr);
    const bool reported = std::any_of(reports.all().begin(), reports.all().end(), [](const captured_report& r) {
        return r.routine == "BLE__make_sheet" && r.error_class == ERR_mild_internal &&
               r.format == "no partition for the sheet of $=node";
    });
    EXPECT_TRUE(reported);
}

// A vertex face at a vertex of many blends is finished last: when the
// many-edge routine is entered the blend face already has its surface and
// the vertex face is built, still without one.
TEST_F(SheetMaking, ManyEdgeVertexFaceIsFinishedLast)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    BLE_interval* end = nullptr;
    end_at_vertex_face(h, BLE_in_many, &end);

    int result = 0;
    ERR_protect(
        [&] {
            result = make_sheets();
            return 0;
        },
        [&](const ERR_record& r) {
            ADD_FAILURE() << "unexpected failure in " << r.routine;
            return 0;
        });
    ASSERT_NE(end->sheet, nullptr);
    HALFEDGE_s* in_vertex_face = reinterpret_cast<HALFEDGE_s*>(end->sheet);
    EXPECT_EQ(BLE__he_face(in_vertex_face->other)->surface, h.surface);
    EXPECT_EQ(in_vertex_face->forward->forward->forward, in_vertex_face);
    EXPECT_TRUE(result == 1 || result == 3) << result;
}

// The same through the block code: the fbbs, febbs, sbbs and ebbs of both
// segments of a rolling ball of a fifth of the side, then the sheets.
TEST_F(SheetMaking, BlendFromTheBlockCodeBecomesASheet)
{
    double lo = 0, hi = 0;
    extent(&lo, &hi);
    const double r = 0.2 * (hi - lo);
    EDGE_s* edge = far_vertical_edge();
    ASSERT_NE(edge, nullptr);
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
    const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
    HALFEDGE_s* he = edge->halfedge;
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, he);
    ASSERT_NE(BLE__he_record(he), nullptr);

    std::string unbuilt;
    const std::string failed = ERR_protect(
        [&] {
            for (HALFEDGE_s* h : {he, he->other}) {
                BLE_boundary* b = nullptr;
                node* failure = nullptr;
                EXPECT_EQ(BLE_get_he_fbb(&b, &failure, h, true), BLE_fbb_ok);
            }
            for (HALFEDGE_s* h : {he, he->other}) {
                BLE_segment* s = BLE__he_record(h)->first;
                BLE_boundary* b = nullptr;
                node* failure = nullptr;
                EXPECT_EQ(BLE_get_seg_febb(&b, &failure, h, s), BLE_febb_ok);
            }
            for (HALFEDGE_s* h : {he, he->other}) {
                BLE_segment* s = BLE__he_record(h)->first;
                BLE_boundary* b = nullptr;
                node* failure = nullptr;
                EXPECT_EQ(BLE_get_seg_sbb(&b, &failure, h, s), BLE_sbb_ok);
                EXPECT_EQ(BLE_get_seg_ebb(&b, &failure, h, s), BLE_ebb_ok);
            }
            return std::string();
        },
        [&](const ERR_record& rec) {
            if (rec.code == ERR_code_not_available) unbuilt = rec.routine;
            return std::string(rec.routine);
        });
    ASSERT_FALSE(!unbuilt.empty()) << "the call failed in " << unbuilt;
    ASSERT_EQ(failed, "");

    std::vector<BLE_shell_list> shells;
    ASSERT_EQ(make_sheets(&shells), 1);
    ASSERT_EQ(shells.size(), 1u);
    BODY_s* sheet = shells[0].body;
    EXPECT_EQ(sheet->body_type, EUL_sheet_body);
    EXPECT_EQ(edges_of(sheet), 4);
    const std::vector<vector> points = vertex_points_of(sheet);
    for (vector q : {pt(hi, hi - r, lo), pt(hi, hi - r, hi), pt(hi - r, hi, hi), pt(hi - r, hi, lo)})
        EXPECT_TRUE(holds_point(points, q));
    const std::vector<FACE_s*> fs = faces_of(sheet);
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ((fs[0]->surface != nullptr) + (fs[1]->surface != nullptr), 1);
    for (FACE_s* f : fs) {
        if (f->surface != nullptr) {
            EXPECT_EQ(f->sense, '+');
        }
    }
    const std::vector<TOP_fault> faults = TOP_check_body(sheet);
    EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
    EXPECT_FALSE(BLE__not_processed(he, BLE__he_record(he)->first));
    EXPECT_EQ(make_sheets(), 2);
}

// A blend bounded only by point intervals gives no sheet: the mild report
// names the edge and the phase answers 3; a record whose segments are all
// unblended needs no sheet.
TEST_F(SheetMaking, BlendOfPointsOnlyFailsAndUnblendedNeedsNone)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    for (BLE_boundary* b : {h.seg->sbb, h.seg->ebb, h.partner->sbb, h.partner->ebb})
        for (BLE_interval* I = b->first; I != nullptr; I = I->next) I->type = BLE_pnt_face;
    {
        report_capture reports;
        EXPECT_EQ(make_sheets(), 3);
        ASSERT_FALSE(reports.all().empty());
        const captured_report& last = reports.all().back();
        EXPECT_EQ(last.format, "blend on $=node is only bounded by degen intervals");
        EXPECT_EQ(last.error_class, ERR_mild_internal);
        EXPECT_EQ(last.routine, "BLE__make_sheet");
    }
    h.seg->type = h.partner->type = BLE_unblended;
    EXPECT_EQ(make_sheets(), 2);
}

// A face that refuses its surface fails the sheet rather than leaving a
// blend face without surface: the report, then 3.
TEST_F(SheetMaking, RefusedSurfaceFailsTheSheet)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    BLE__set_sheet_attach_seam(&refusing_attach);
    report_capture reports;
    EXPECT_EQ(make_sheets(), 3);
    const bool reported = std::any_of(reports.all().begin(), reports.all().end(), [](const captured_report& r) {
        return r.format == "failed to attach $=node to $=node code $d" && r.error_class == ERR_mild_internal;
    });
    EXPECT_TRUE(reported);
}

// The start of a face from the last usable interval of a segment's ebb:
// a spur for an open interval, a ring face for one that closes on itself,
// and the face of an existing sheet halfedge merged into the new face with
// its surface.
TEST_F(SheetMaking, FirstIntervalStartsTheFace)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    PARTITION_s* partition = MOD_partition_of_node(body);

    // An open interval: a spur in the face, its far halfedge kept.
    BODY_s* spur_body = EUL_make_minimal_solid_body(partition);
    FACE_s* spur_face = faces_of(spur_body)[0];
    BLE_sheet_pos P{};
    ASSERT_TRUE(BLE__first_interval(&P, h.he, h.seg, spur_face, BLE_bln_edge));
    BLE_interval* E = h.seg->ebb->last;
    EXPECT_EQ(P.intvl, E);
    EXPECT_FALSE(P.sbb);
    EXPECT_FALSE(P.ring_topol) << "a bounded ebb clears the ring flag";
    ASSERT_NE(E->sheet, nullptr);
    HALFEDGE_s* S = reinterpret_cast<HALFEDGE_s*>(E->sheet);
    EXPECT_EQ(BLE__he_face(S->other), spur_face);
    EXPECT_EQ(S->other->forward, S) << "a spur: the two halfedges follow each other";
    EXPECT_EQ(faces_of(spur_body).size(), 1u);

    // The same interval again in another face of the sheet: the face of
    // its sheet halfedge is merged into that one, which takes its surface.
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(spur_face), h.surface, 3), 1);
    FACE_s* given = BLE__he_face(EUL_make_ring_face(spur_face)->other);
    ASSERT_NE(given, spur_face);
    BLE_sheet_pos Q{};
    ASSERT_TRUE(BLE__first_interval(&Q, h.he, h.seg, given, BLE_bln_edge));
    EXPECT_EQ(given->surface, h.surface);
    EXPECT_EQ(BLE__he_face(S->other), given);
    EXPECT_EQ(faces_of(spur_body).size(), 1u);

    // A closed interval of an unbounded ebb: a ring face with a vertex on
    // its ring (the blended halfedge is no ring), the ring flag kept.
    BLE_segment* ring_seg = blended_side(h.edge).seg;
    add(block(BLE_no_bound, &ring_seg->ebb), BLE_in_face, h.A, h.A);
    BODY_s* ring_body = EUL_make_minimal_solid_body(partition);
    FACE_s* ring_face = faces_of(ring_body)[0];
    BLE_sheet_pos R{};
    ASSERT_TRUE(BLE__first_interval(&R, h.he, ring_seg, ring_face, BLE_bln_edge));
    EXPECT_TRUE(R.ring_topol);
    HALFEDGE_s* ring = reinterpret_cast<HALFEDGE_s*>(ring_seg->ebb->last->sheet);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(BLE__he_face(ring->other), ring_face);
    EXPECT_EQ(ring->forward, ring) << "a ring edge";
    EXPECT_NE(ring->vertex, nullptr);
    EXPECT_EQ(faces_of(ring_body).size(), 2u);
    EXPECT_TRUE(TOP_check_body(ring_body).empty());
}

// The interval's sheet face cannot be merged into a given face on another
// surface: the surface cannot be attached there, so the position is refused
// and both faces stay as they were (a merge would have put the sheet's
// halfedges on the wrong surface).
TEST_F(SheetMaking, FirstIntervalRefusesAFaceThatCannotTakeTheSheetsSurface)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    PARTITION_s* partition = MOD_partition_of_node(body);
    BODY_s* spur_body = EUL_make_minimal_solid_body(partition);
    FACE_s* spur_face = faces_of(spur_body)[0];
    BLE_sheet_pos P{};
    ASSERT_TRUE(BLE__first_interval(&P, h.he, h.seg, spur_face, BLE_bln_edge));
    HALFEDGE_s* S = reinterpret_cast<HALFEDGE_s*>(h.seg->ebb->last->sheet);
    ASSERT_NE(S, nullptr);
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(spur_face), h.surface, 3), 1);

    FACE_s* given = BLE__he_face(EUL_make_ring_face(spur_face)->other);
    ASSERT_NE(given, spur_face);
    node* other_plane =
        reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 1}, vector{0, 0, 1}, DS_permanent, vector{1, 0, 0}));
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(given), other_plane, 3), 1);

    BLE_sheet_pos Q{};
    EXPECT_FALSE(BLE__first_interval(&Q, h.he, h.seg, given, BLE_bln_edge));
    EXPECT_EQ(given->surface, other_plane);
    EXPECT_EQ(spur_face->surface, h.surface);
    EXPECT_EQ(BLE__he_face(S->other), spur_face) << "the sheet's face is not merged away";
    EXPECT_EQ(faces_of(spur_body).size(), 2u);
}

// A chamfer on a cone whose sbb has no usable interval is a single point:
// the position is refused after the face has taken a vertex at the start
// of the sbb.
TEST_F(SheetMaking, ChamferOfAPointLeavesAVertexInTheFace)
{
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    h.seg->type = h.partner->type = BLE_chamfer;
    const double half = 0.5;
    h.seg->blend = reinterpret_cast<node*>(GDS_create_cone(h.A, vector{0, 0, 1}, 0.001, std::sin(half), std::cos(half),
                                                           '+', DS_permanent, vector{1, 0, 0}));
    for (BLE_boundary* b : {h.seg->sbb, h.seg->ebb})
        for (BLE_interval* I = b->first; I != nullptr; I = I->next) I->type = BLE_pnt_face;
    BODY_s* sheet = EUL_make_minimal_solid_body(MOD_partition_of_node(body));
    FACE_s* face = faces_of(sheet)[0];
    BLE_sheet_pos P{};
    EXPECT_FALSE(BLE__first_interval(&P, h.he, h.seg, face, BLE_bln_edge));
    ASSERT_NE(face->loop, nullptr);
    HALFEDGE_s* lone = face->loop->halfedge;
    EXPECT_EQ(lone->forward, lone);
    EXPECT_EQ(lone->edge, nullptr) << "a vertex loop";
    ASSERT_NE(lone->vertex->point, nullptr);
    EXPECT_TRUE(holds_point({lone->vertex->point->pvec}, h.A));

    h.seg->type = h.partner->type = BLE_exact_rb;  // no chamfer: refused with nothing added
    BODY_s* other = EUL_make_minimal_solid_body(MOD_partition_of_node(body));
    FACE_s* untouched = faces_of(other)[0];
    EXPECT_FALSE(BLE__first_interval(&P, h.he, h.seg, untouched, BLE_bln_edge));
    EXPECT_EQ(untouched->loop, nullptr);
}

// After a session stop and a new start, the blend attribute of the new
// session is found and its blends made into sheets.
TEST_F(SheetMaking, BlendAttributeFoundAgainAfterASessionRestart)
{
    ASSERT_NE(BLE_blend_attdef(), nullptr);
    edges.clear();
    faces.clear();
    vertices.clear();
    SheetBlocks::TearDown();
    ASSERT_NO_FATAL_FAILURE(SheetBlocks::SetUp());
    HandBlend h = hand_built_blend(BLE_convex);
    ASSERT_NE(h.edge, nullptr);
    std::vector<BLE_shell_list> shells;
    EXPECT_EQ(make_sheets(&shells), 1);
    EXPECT_EQ(shells.size(), 1u);
}

// The shell list entry prints its shell and its body.
TEST_F(SheetMaking, ShellListEntryPrintsShellAndBody)
{
    BLE_register_printers();
    FACE_s* f = faces[0];
    BLE_shell_list entry{f->shell, reinterpret_cast<BODY_s*>(body)};
    static char got[16000], shell_text[16000], body_text[16000];
    std::memset(got, 0, sizeof got);
    std::memset(shell_text, 0, sizeof shell_text);
    std::memset(body_text, 0, sizeof body_text);
    const auto a = UTL_make_args(static_cast<const void*>(&entry));
    UTL__vformat(got, sizeof got, "$BLE_shell_list", a);
    const auto s = UTL_make_args(reinterpret_cast<node*>(f->shell));
    UTL__vformat(shell_text, sizeof shell_text, "$=node", s);
    const auto b = UTL_make_args(body);
    UTL__vformat(body_text, sizeof body_text, "$=node", b);
    EXPECT_EQ(std::string(got), "\nshell " + std::string(shell_text) + "\nbody " + std::string(body_text));
}

}  // namespace
