// The mending driver on the tolerant cube: a body whose edges all fit, the
// same forced, an edge without a curve, a corner moved off its edges, an
// edge list, the trimmed version an exact edge cannot get, a body whose
// shells cannot be oriented, and the tolerant edge turned exact.
#include "tests/kernel/check/mending_fixture.h"

#include "kernel/check/gch.h"
#include "kernel/check/tch.h"
#include "kernel/data/gds_copy.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class MendingDriver : public Mending {
protected:
    LIST_s* body_list() { return pointer_list({body}); }

    static bool lines_equal(const LINE_s* a, const LINE_s* b)
    {
        const vector across = cross(a->direction, b->direction);
        const vector off = a->pvec - b->pvec;
        const vector off_across = off - dot(off, b->direction) * b->direction;
        return dot(across, across) < 1e-20 && dot(off_across, off_across) < 1e-20;
    }

    // Makes the edge tolerant (1e-5) with SP-curves on its faces, dropping
    // its curve when asked: `MOD_tol_done`, `raised_failure`, or the refusal.
    static int made_tolerant(EDGE_s* e, bool drop_curve)
    {
        int set = -1;
        const int reached = guarded([&] {
            set = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, drop_curve);
            return 0;
        });
        return reached == raised_failure ? raised_failure : set;
    }

    // MND_process_sps on the edge under a handler that takes any failure: 1
    // or 0 as it answers, -1 where it unwound.
    static int sps_processed_or_unwound(EDGE_s* e)
    {
        int result = -1;
        ERR_protect(
            [&] {
                result = MND_process_sps(e) ? 1 : 0;
                return 0;
            },
            [&](const ERR_record&) { return 0; });
        return result;
    }
};

// The set-up's edge is made tolerant, or the test fails there.
#define ASSERT_MADE_TOLERANT(edge, drop_curve) \
    ASSERT_EQ(made_tolerant(edge, drop_curve), MOD_tol_done) << "the edge is made tolerant"

TEST_F(MendingDriver, ABodyWhoseEdgesAllFitFillsNoListAndIsMended)
{
    const int result = mend(body_list(), false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    for (LIST_s* list : lists) EXPECT_EQ(length(list), 0) << "no list is filled";
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(edge(i)->tolerance, NULL_DOUBLE);
        EXPECT_EQ(MND__accuracy_of(edge(i)), nullptr) << "the marks are gone";
    }
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(MND__is_provisional(vertex(i)->point));
}

TEST_F(MendingDriver, ForcedEveryEdgeIsRebuiltOnAnEqualLineAndTheOldLinesAreHandedBack)
{
    std::vector<LINE_s> old_lines;
    std::vector<node*> old_nodes;
    for (int i = 0; i < 12; ++i) {
        old_lines.push_back(*reinterpret_cast<const LINE_s*>(edge(i)->curve));
        old_nodes.push_back(edge(i)->curve);
    }
    const int result = mend(body_list(), true);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    EXPECT_EQ(length(lists[0]), 12) << "every edge rebuilt";
    EXPECT_EQ(length(lists[2]), 0);
    ASSERT_NE(lists[6], nullptr);
    const std::vector<void*> replaced = entries(lists[6]);
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(curve_type(edge(i)), LINE_nt);
        EXPECT_TRUE(lines_equal(reinterpret_cast<const LINE_s*>(edge(i)->curve), &old_lines[i]));
        EXPECT_NE(std::find(replaced.begin(), replaced.end(), old_nodes[i]), replaced.end())
            << "the old line of edge " << i << " is in the replaced list";
    }
}

TEST_F(MendingDriver, AnEdgeWithoutACurveIsRebuiltAndListed)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(e), false), MOD_done);
    const int result = mend(pointer_list({e}), false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    ASSERT_EQ(length(lists[0]), 1);
    EXPECT_EQ(LIS_pointer_at(lists[0], 1), reinterpret_cast<node*>(e));
    ASSERT_EQ(curve_type(e), LINE_nt);
    EXPECT_EQ(MND__accuracy_of(e), nullptr);
}

TEST_F(MendingDriver, ACornerMovedOffItsEdgesGoesBackToWhereTheyMeet)
{
    VERTEX_s* corner7 = vertex(7);
    POINT_s* old = corner7->point;
    DS_log_if_old(reinterpret_cast<node*>(old));
    old->pvec = {0.0101, side, side};
    const int result = mend(body_list(), false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    EXPECT_LT(distance(corner7->point->pvec, corner(7)), 1e-10);
    ASSERT_EQ(length(lists[1]), 1);
    EXPECT_EQ(LIS_pointer_at(lists[1], 1), reinterpret_cast<node*>(corner7));
    const std::vector<void*> replaced = entries(lists[6]);
    EXPECT_NE(std::find(replaced.begin(), replaced.end(), reinterpret_cast<void*>(old)), replaced.end())
        << "the old point is handed back";
}

TEST_F(MendingDriver, AnEdgeListMendsASharedVertexOnce)
{
    VERTEX_s* corner0 = vertex(0);
    DS_log_if_old(reinterpret_cast<node*>(corner0->point));
    corner0->point->pvec = {0.0, 0.0, 1e-4};
    const int result = mend(pointer_list({edge_between(0, 1), edge_between(0, 2)}), false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    ASSERT_EQ(length(lists[1]), 1) << "the shared vertex is mended once";
    EXPECT_LT(distance(corner0->point->pvec, corner(0)), 1e-10);
}

// Corner 0 tolerant through its edge along z and moved up the front face,
// off the line of the edge along x: the line is still where the planes
// meet, but no trimmed version of it reaches corner 0, so the edge keeps its
// curve and is recorded failed.
TEST_F(MendingDriver, AnExactEdgeThatCannotBeTrimmedIsRecordedFailed)
{
    EDGE_s* along_x = edge_between(0, 1);
    // Set in place: the operation would trim the line to the vertex.
    DS_log_if_old(reinterpret_cast<node*>(vertex(0)));
    vertex(0)->tolerance = 1e-5;
    EDGE_s* along_z = edge_between(0, 4);
    DS_log_if_old(reinterpret_cast<node*>(along_z));
    along_z->tolerance = 1e-5;
    DS_log_if_old(reinterpret_cast<node*>(vertex(0)->point));
    vertex(0)->point->pvec = {0.0, 0.0, 3e-3};
    node* line = along_x->curve;
    const int result = mend(pointer_list({along_x}), false);
    EXPECT_EQ(result, 0) << "a model known to be invalid is not reported mended";
    EXPECT_TRUE(was_reported("Failed to create trimmed version of $=node - replace on edge, model will be invalid"));
    ASSERT_EQ(length(lists[2]), 1);
    EXPECT_EQ(LIS_pointer_at(lists[2], 1), reinterpret_cast<node*>(along_x));
    int code = -1;
    LIS_read_entries(&code, lists[4], 1, 1);
    EXPECT_EQ(code, MND_edge_cannot_mend);
    EXPECT_EQ(along_x->curve, line) << "the untrimmed curve stays";
}

// A tolerant edge whose curve was dropped takes over its own SP-curve,
// whether the body or a list of edges is mended; the warning names the
// routine that mended it.
TEST_F(MendingDriver, TheOldSpCurveWarningNamesTheRoutineThatMendedTheEdge)
{
    struct {
        const char* routine;
        int from, to;
        bool whole_body;
    } cases[] = {{"mend_edge_list", 4, 5, false}, {"mend_body", 0, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        EDGE_s* e = edge_between(c.from, c.to);
        ASSERT_MADE_TOLERANT(e, true);
        reports().clear();
        mend(c.whole_body ? body_list() : pointer_list({e}), false);
        const seen_report* warning = nullptr;
        for (const seen_report& r : reports())
            if (r.format == "Old SP-curve used for $=node") warning = &r;
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->error_class, ERR_warning);
        EXPECT_EQ(warning->routine, c.routine);
        EXPECT_NE(e->curve, nullptr);
    }
}

TEST_F(MendingDriver, TurningAnExactEdgeExactChangesNothing)
{
    EDGE_s* e = edge(3);
    node* old = e->curve;
    EXPECT_EQ(guarded([&] { return MND_replace_etol(e, false, false); }), 1);
    EXPECT_EQ(e->curve, old);
}

TEST_F(MendingDriver, ATolerantEdgeBetweenTwoPlanesBecomesAnExactLine)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, true);
    const int result = guarded([&] { return MND_replace_etol(e, false, false); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    ASSERT_NE(e->curve, nullptr);
    const int t = curve_type(e);
    EXPECT_TRUE(t == LINE_nt || t == TRIMMED_CURVE_nt) << "node type " << t;
    EXPECT_EQ(MND__accuracy_of(e), nullptr);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the body checks clean";
}

}  // namespace

namespace {

// The top front edge made tolerant (1e-5) with SP-curves on its planes;
// then the top face's plane is replaced by one 3e-5 higher, off the
// SP-curve that lay on it. The edge's tolerance is raised over the
// SP-curve's deviation from the edge (none here: both SP-curves still lie
// on the edge's line), so by the margin alone, and the report says so;
// when that does not cover the moved plane the answer is false.
TEST_F(MendingDriver, ATolerantEdgeIsRaisedOverAnSpCurveOffItsMovedFace)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, false);
    FACE_s* top = nullptr;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (std::fabs(reinterpret_cast<const PLANE_s*>(h->loop->face->surface)->normal.z) > 0.99) top = h->loop->face;
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(top), false), MOD_done);
    node* moved = reinterpret_cast<node*>(GDS_create_plane({0, 0, side + 3e-5}, {0, 0, 1}, 2, {1, 0, 0}));
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(top), moved, 0), MOD_done);
    const int result = sps_processed_or_unwound(e);
    const seen_report* raise = nullptr;
    for (const seen_report& r : reports())
        if (r.format == "Attempting to raise tolerance of edge by a factor of $f to $f") raise = &r;
    ASSERT_NE(raise, nullptr);
    ASSERT_EQ(raise->reals.size(), 2u);
    EXPECT_NEAR(raise->reals[0], 1.5, 1e-9);
    EXPECT_NEAR(raise->reals[1], 1.5e-5, 1e-12);
    if (was_reported("CNS failed to create SP-curve from $bounded_curve and $node")) {
        // The margin alone does not cover the moved plane: the edge is not
        // dealt with, and the caller is told so.
        // (The severe report unwinds out of the call.)
        EXPECT_TRUE(was_reported("Failed to process all SP-curves correctly"));
        EXPECT_NE(result, 1);
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the mended body checks clean";
    EXPECT_NEAR(e->tolerance, 1.5e-5, 1e-12);
}

}  // namespace

namespace {

// The top front edge made tolerant (1e-5) with SP-curves on its planes;
// then the top face's plane is replaced by one 3e-5 higher and the front
// face's SP-curve is moved up with it, to where the planes now meet, while
// the top face's SP-curve still lies on the old plane. The tolerance is
// raised over the 3e-5 the old SP-curve strays from the edge, with the
// margin: 4.5e-5, a factor of 4.5.
TEST_F(MendingDriver, ATolerantEdgeIsRaisedOverTheDeviationOfAnSpCurveLeftOnAReplacedPlane)
{
    constexpr double lift = 3e-5;
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, false);
    HALFEDGE_s* on_top = nullptr;
    HALFEDGE_s* on_front = nullptr;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        (std::fabs(reinterpret_cast<const PLANE_s*>(h->loop->face->surface)->normal.z) > 0.99 ? on_top : on_front) = h;
    ASSERT_NE(on_top, nullptr);
    ASSERT_NE(on_front, nullptr);
    ASSERT_NE(on_front->curve, nullptr);
    node* front_basis = on_front->curve;
    if (DS_node_type(front_basis) == TRIMMED_CURVE_nt)
        front_basis = reinterpret_cast<TRIMMED_CURVE_s*>(front_basis)->basis_curve;
    ASSERT_EQ(DS_node_type(front_basis), SP_CURVE_nt);
    auto* sp = reinterpret_cast<SP_CURVE_s*>(front_basis);
    // The parameter step that moves a point of the front plane up by `lift`.
    svec origin{}, along_u{}, along_v{};
    ASSERT_EQ(QSU_svec_at_parms(&origin, nullptr, 0, 0, 0.0, 0.0, sp->surface, false, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&along_u, nullptr, 0, 0, 1.0, 0.0, sp->surface, false, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&along_v, nullptr, 0, 0, 0.0, 1.0, sp->surface, false, false), 0);
    const double du = lift * (along_u.pvec.z - origin.pvec.z);
    const double dv = lift * (along_v.pvec.z - origin.pvec.z);
    NURBS_CURVE_s* data = sp->b_curve->nurbs;
    ASSERT_FALSE(data->rational);
    DS_log_if_old(reinterpret_cast<node*>(data->bspline_vertices));
    for (int i = 0; i < data->n_vertices; ++i) {
        data->bspline_vertices->vertices[i * data->vertex_dim] += du;
        data->bspline_vertices->vertices[i * data->vertex_dim + 1] += dv;
    }
    GDS_change(reinterpret_cast<node*>(sp->b_curve), GDS_change_shape);
    GDS_change(reinterpret_cast<node*>(sp), GDS_change_shape);
    FACE_s* top = on_top->loop->face;
    ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(top), false), MOD_done);
    node* moved = reinterpret_cast<node*>(GDS_create_plane({0, 0, side + lift}, {0, 0, 1}, 2, {1, 0, 0}));
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(top), moved, 0), MOD_done);
    const int result = guarded([&] { return MND_process_sps(e) ? 1 : 0; });
    const seen_report* raise = nullptr;
    for (const seen_report& r : reports())
        if (r.format == "Attempting to raise tolerance of edge by a factor of $f to $f") raise = &r;
    ASSERT_NE(raise, nullptr);
    ASSERT_EQ(raise->reals.size(), 2u);
    EXPECT_NEAR(raise->reals[0], 4.5, 1e-3);
    EXPECT_NEAR(raise->reals[1], 4.5e-5, 1e-8);
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(e->tolerance, 4.5e-5, 1e-8);
    EXPECT_FALSE(was_reported("Failed to process all SP-curves correctly"));
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the body checks clean";
}

}  // namespace

namespace {

// The top face on a flat B-surface that stops short of the back edge
// (y up to 0.008 of 0.01), and its front edge tolerant: once the edge is
// exact again, the surface is extended to cover the whole face.
TEST_F(MendingDriver, TurningAnEdgeExactExtendsASurfaceThatStopsShortOfItsFace)
{
    EDGE_s* e = edge_between(4, 5);
    FACE_s* top = nullptr;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (std::fabs(reinterpret_cast<const PLANE_s*>(h->loop->face->surface)->normal.z) > 0.99) top = h->loop->face;
    ASSERT_NE(top, nullptr);
    const double vertices[] = {0, 0, side, 0, 0.008, side, side, 0, side, side, 0.008, side};
    const double uk[] = {0, side}, vk[] = {0, 0.008};
    const int um[] = {2, 2}, vm[] = {2, 2};
    node* short_sheet = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, vertices, 2, 2, uk, vk, um, vm, false, false, false, false, false, 3, '+', 2));
    ASSERT_MADE_TOLERANT(e, true);
    ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(top), false), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(top), short_sheet, 0), MOD_done);
    const int result = guarded([&] { return MND_replace_etol(e, false, false); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    ASSERT_EQ(top->surface, short_sheet) << "the surface is extended in place";
    QSU_p_space_info space{};
    QSU_p_space_data(&space, short_sheet);
    EXPECT_GE(space.v.high, side - 1e-9) << "the surface reaches the back edge";
    EXPECT_LE(space.v.low, 1e-9);
    EXPECT_FALSE(was_reported("Failed to extend surface on $=node"));
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the body checks clean";
}

}  // namespace

namespace {

// The top front edge made tolerant (1e-5) with SP-curves on its planes;
// then the top face is given a copy of its plane. The SP-curve left on the
// old plane moves onto the copy, its geometric owner record with it, and
// the old plane, now unused, is deleted.
TEST_F(MendingDriver, AnSpCurveOnADuplicateOfItsFacesPlaneMovesOntoItAndTheOldPlaneGoes)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, false);
    HALFEDGE_s* on_top = nullptr;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (std::fabs(reinterpret_cast<const PLANE_s*>(h->loop->face->surface)->normal.z) > 0.99) on_top = h;
    ASSERT_NE(on_top, nullptr);
    ASSERT_NE(on_top->curve, nullptr);
    node* basis = on_top->curve;
    if (DS_node_type(basis) == TRIMMED_CURVE_nt) basis = reinterpret_cast<TRIMMED_CURVE_s*>(basis)->basis_curve;
    ASSERT_EQ(DS_node_type(basis), SP_CURVE_nt);
    auto* sp = reinterpret_cast<SP_CURVE_s*>(basis);
    FACE_s* top = on_top->loop->face;
    node* old_plane = top->surface;
    ASSERT_EQ(sp->surface, old_plane);
    const auto* p = reinterpret_cast<const PLANE_s*>(old_plane);
    node* copy = reinterpret_cast<node*>(GDS_create_plane(p->pvec, p->normal, 2, p->x_axis));
    ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(top), false), MOD_done);
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(top), copy, 0), MOD_done);
    const int result = guarded([&] { return MND_process_sps(e) ? 1 : 0; });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sp->surface, copy);
    bool listed = false;
    for (int i = 1; i <= GDS_count_owners(copy); ++i) listed = listed || GDS_owner(copy, i) == basis;
    EXPECT_TRUE(listed) << "the copy's ring names the SP-curve";
    bool old_kept = false;
    for (node* s = body->surface; s != nullptr; s = reinterpret_cast<PLANE_s*>(s)->next)
        old_kept = old_kept || s == old_plane;
    EXPECT_FALSE(old_kept) << "the old plane is deleted";
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0) << "the body checks clean";
}

// A tolerant edge none of whose halfedges carries a curve has no SP-curve
// to deal with: that is reported as a severe failure.
TEST_F(MendingDriver, AnEdgeWithoutSpCurvesIsReportedAsNotProcessed)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, false);
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (h->curve != nullptr) {
            ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(h), false), MOD_done);
        }
    const int result = sps_processed_or_unwound(e);
    EXPECT_NE(result, 1);
    EXPECT_TRUE(was_reported("Failed to process all SP-curves correctly"));
}

}  // namespace

namespace {

// The top front edge tolerant with SP-curves on its planes; the front
// face's SP-curve taken off, and the top face's halfedge taken out of its
// loop for the call: the edge's only curve is then on a halfedge outside
// any loop. There is no SP-curve of a face to deal with, which is no
// failure: the answer is true, with no severe report.
TEST_F(MendingDriver, AnEdgeWhoseOnlyCurveIsOnAHalfedgeOutsideLoopsIsDealtWith)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_MADE_TOLERANT(e, true);
    HALFEDGE_s* on_top = nullptr;
    HALFEDGE_s* on_front = nullptr;
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        (std::fabs(reinterpret_cast<const PLANE_s*>(h->loop->face->surface)->normal.z) > 0.99 ? on_top : on_front) = h;
    ASSERT_NE(on_top, nullptr);
    ASSERT_NE(on_front, nullptr);
    ASSERT_NE(on_top->curve, nullptr);
    if (on_front->curve != nullptr) {
        ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(on_front), false), MOD_done);
    }
    LOOP_s* loop = on_top->loop;
    on_top->loop = nullptr;
    const int result = sps_processed_or_unwound(e);
    on_top->loop = loop;
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(was_reported("Failed to process all SP-curves correctly"));
}

// A damaged body whose edge or vertex chain comes back on itself: mending
// ends in the corrupt-file failure instead of walking round for ever, and
// the chain is put right again afterwards.
TEST_F(MendingDriver, AChainThatComesBackOnItselfEndsInTheCorruptFileFailure)
{
    struct chain_case {
        const char* name;
        std::function<void**()> head;  // the address of the chain's first link
        std::function<void**(void*)> next_of;
    };
    const auto holder_edge = [this]() -> void** {
        if (body->edge != nullptr) return reinterpret_cast<void**>(&body->edge);
        return reinterpret_cast<void**>(&body->region->shell->edge);
    };
    const auto holder_vertex = [this]() -> void** {
        if (body->vertex != nullptr) return reinterpret_cast<void**>(&body->vertex);
        return reinterpret_cast<void**>(&body->region->shell->vertex);
    };
    const chain_case cases[] = {
        {"edge chain", holder_edge, [](void* x) { return reinterpret_cast<void**>(&static_cast<EDGE_s*>(x)->next); }},
        {"vertex chain", holder_vertex,
         [](void* x) { return reinterpret_cast<void**>(&static_cast<VERTEX_s*>(x)->next); }},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        void* first = *c.head();
        ASSERT_NE(first, nullptr);
        void** last_link = c.next_of(first);
        while (*last_link != nullptr) last_link = c.next_of(*last_link);
        *last_link = first;
        int code = -1;
        const int answer = ERR_protect(
            [&] { return MND_mend_entities(outputs(), body_list(), RES_size_box(), false) ? 1 : 0; },
            [&](const ERR_record&) {
                ERR_record original{};
                ERR_last_error(&original);
                code = original.code;
                return -1;
            });
        *last_link = nullptr;
        EXPECT_EQ(answer, -1) << "the walk does not come back";
        EXPECT_EQ(code, 164) << "the corrupt-file failure";
        EXPECT_TRUE(was_reported("corrupt file: $s"));
    }
}

}  // namespace

namespace {

// Adding vertices at a body's singular points walks its face chains bounded:
// a face chain that comes back on itself ends in the corrupt-file failure.
TEST_F(MendingDriver, SingularVerticesOfABodyWhoseFaceChainComesBackOnItselfEndInTheCorruptFileFailure)
{
    SHELL_s* shell = nullptr;
    for (REGION_s* r = body->region; shell == nullptr && r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; shell == nullptr && s != nullptr; s = s->next)
            if (s->face != nullptr) shell = s;
    ASSERT_NE(shell, nullptr) << "a shell with faces";
    FACE_s* last = shell->face;
    while (last->next != nullptr) last = last->next;
    last->next = shell->face;
    int code = -1;
    const int answer = ERR_protect(
        [&] {
            MND__add_singular_vertices(body);
            return 1;
        },
        [&](const ERR_record&) {
            ERR_record original{};
            ERR_last_error(&original);
            code = original.code;
            return -1;
        });
    last->next = nullptr;
    EXPECT_EQ(answer, -1) << "the walk does not come back";
    EXPECT_EQ(code, 164) << "the corrupt-file failure";
}

}  // namespace
