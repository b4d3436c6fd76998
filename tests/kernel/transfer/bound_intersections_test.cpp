// Bounding the intersection curves of older files that run off their
// composite surfaces: a curve is bounded to given points (or left alone
// when they are its ends), a curve on an edge to the edge's vertices (a
// ring edge is left), the list of composites to grow takes composites only,
// and the part walk bounds nothing that stays inside its composites but
// grows the composites that a curve runs off.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/report_capture.h"
#include "kernel/maths/spl.h"
#include "kernel/model/ass.h"
#include "kernel/data/lis.h"
#include "kernel/model/mod_geometry_chains.h"
#include "kernel/transfer/mod.h"
#include "kernel/transfer/mod_rcv_walk.h"

namespace {

using receive_test::ReceiveDriver;


vector start_point(INTERSECTION_s* i) { return GDS_hvecs(i->start->hvec)[0].pvec; }
vector end_point(INTERSECTION_s* i) { return GDS_hvecs(i->end->hvec)[0].pvec; }

// The evaluation fixture's report of what a call raised.
struct evaluation_access : Evaluation {
    using Evaluation::raised_by;
};

class BoundIntersections : public ReceiveDriver {
protected:
    template <class Fn>
    static std::string raised_by(Fn&& fn)
    {
        return evaluation_access::raised_by(fn);
    }

    // The x axis as the intersection of y = 0 and z = 0 (running in +x),
    // from x = a to x = b.
    INTERSECTION_s* x_axis(double a, double b, node* second = nullptr)
    {
        PLANE_s* y0 = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
        if (second == nullptr) second = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector));
        hvec s = GDS_bare_hvec({a, 0, 0}), e = GDS_bare_hvec({b, 0, 0});
        INTERSECTION_s* i = GDS_create_intersection(as_node(y0), second, 'L', &s, 'L', &e, DS_permanent);
        MOD_attach_geometric_owner(as_node(y0), as_node(i));
        MOD_attach_geometric_owner(second, as_node(i));
        return i;
    }

    // A bilinear composite over [0, 1] x [-1, 1] in z = 0 (one patch).
    CPS_s* composite()
    {
        const double grid[] = {0, -1, 0, 1, -1, 0, 0, 1, 0, 1, 1, 0};
        const double knots[] = {0, 0, 1, 1};
        CPS_s* cps = GDS_create_cps(
            nullptr, GDS_create_bspline_surf(3, 2, 2, 2, 2, grid, knots, false, knots, false, DS_permanent), '+',
            DS_permanent);
        SPL_cps_ensure_bezier(cps);
        return cps;
    }

    // The x axis from x = a to x = b on the composite, its ends' composite
    // u as given (v at the middle).
    INTERSECTION_s* on_composite(CPS_s* cps, double u_start, double u_end, double a = 0.2, double b = 0.8)
    {
        INTERSECTION_s* i = x_axis(a, b, as_node(cps));
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, as_node(cps));
        const double middle = 0.5 * (space.v.low + space.v.high);
        GDS_hvecs(i->start->hvec)[0].u[1] = u_start;
        GDS_hvecs(i->end->hvec)[0].u[1] = u_end;
        GDS_hvecs(i->start->hvec)[0].v[1] = GDS_hvecs(i->end->hvec)[0].v[1] = middle;
        return i;
    }

    static int columns(CPS_s* c)
    {
        SPL_cps_ensure_bezier(c);
        return c->bezier->col_count;
    }
};

TEST_F(BoundIntersections, ACurveIsBoundedToPointsOnItOrLeftAsItWas)
{
    struct {
        const char* what;
        vector from, to;
        bool ok, same_limits;
        vector want_start, want_end;
    } const cases[] = {
        {"inner points", {0.1, 0, 0}, {0.3, 0, 0}, true, false, {0.1, 0, 0}, {0.3, 0, 0}},
        {"the start kept", {0, 0, 0}, {0.25, 0, 0}, true, false, {0, 0, 0}, {0.25, 0, 0}},
        {"its own ends", {0, 0, 0}, {0.4, 0, 0}, true, true, {0, 0, 0}, {0.4, 0, 0}},
        {"a point off the curve", {0.1, 0.05, 0}, {0.3, 0, 0}, false, true, {0, 0, 0}, {0.4, 0, 0}},
        {"an open curve to a point", {0.2, 0, 0}, {0.2, 0, 0}, false, true, {0, 0, 0}, {0.4, 0, 0}},
    };
    for (const auto& c : cases) {
        INTERSECTION_s* i = x_axis(0, 0.4);
        LIMIT_s* start = i->start;
        LIMIT_s* end = i->end;
        EXPECT_EQ(MOD__bound_intersection(i, c.from, c.to), c.ok) << c.what;
        EXPECT_EQ(i->start == start && i->end == end, c.same_limits) << c.what;
        EXPECT_LT(gap(start_point(i), c.want_start), RES_linear()) << c.what;
        EXPECT_LT(gap(end_point(i), c.want_end), RES_linear()) << c.what;
        ASSERT_NE(i->chart, nullptr) << c.what;
        const hvec* h = GDS_hvecs(i->chart->hvec);
        EXPECT_LT(gap(h[0].pvec, c.want_start), RES_linear()) << c.what << ": the chart follows the limits";
        EXPECT_LT(gap(h[i->chart->chart_count - 1].pvec, c.want_end), RES_linear()) << c.what;
    }
}

TEST_F(BoundIntersections, ACurveIsNotBoundedWithoutAnInterval)
{
    INTERSECTION_s* i = x_axis(0, 0.4);
    LIMIT_s* start = i->start;
    EXPECT_FALSE(MOD__trim_to_interval(i, {NULL_DOUBLE, NULL_DOUBLE}));
    EXPECT_EQ(i->start, start);
}

TEST_F(BoundIntersections, ACurveOnAnEdgeIsBoundedToItsVerticesUnlessTheEdgeIsARing)
{
    // The cube moved along x onto the middle of the composite (u is x on
    // it), so that a curve past both vertices can still lie on it.
    cube_nodes cube = build_cube(false, {0.1, 0, 0});
    // The edge along the x axis.
    EDGE_s* edge = nullptr;
    for (node* e : cube.edges) {
        auto* x = reinterpret_cast<EDGE_s*>(e);
        const vector p = x->halfedge->vertex->point->pvec, q = x->halfedge->other->vertex->point->pvec;
        if (p.y == 0 && p.z == 0 && q.y == 0 && q.z == 0) edge = x;
    }
    ASSERT_NE(edge, nullptr);
    HALFEDGE_s* h = edge->halfedge;
    const vector p = h->vertex->point->pvec, q = h->other->vertex->point->pvec;
    const double low = std::min(p.x, q.x), high = std::max(p.x, q.x);
    const struct {
        const char* name;
        bool ring;
        double a, b;  // the curve's ends in x (and composite u)
    } cases[] = {
        {"a ring edge, its curve starting off the composite", true, -0.005, high + 0.005},
        {"an edge between vertices, its curve past both on the composite", false, low - 0.005, high + 0.005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPS_s* cps = composite();
        INTERSECTION_s* i = on_composite(cps, c.a, c.b, c.a, c.b);
        // Along the curve the start is the vertex of lesser x.
        i->sense = p.x < q.x ? '+' : '-';
        i->owner = as_node(edge);
        edge->curve = as_node(i);
        VERTEX_s* kept[2] = {h->vertex, h->other->vertex};
        if (c.ring) h->vertex = h->other->vertex = nullptr;
        std::vector<CPS_s*> list;
        LIMIT_s* start = i->start;
        bool trimmed = false;
        ASSERT_EQ(raised_by([&] { trimmed = MOD__trim_to_edge(&list, i); }), "");
        EXPECT_TRUE(trimmed);
        if (c.ring) {
            h->vertex = kept[0];
            h->other->vertex = kept[1];
            EXPECT_EQ(i->start, start) << "a ring edge bounds nothing";
            EXPECT_LT(gap(start_point(i), {c.a, 0, 0}), RES_linear());
            ASSERT_EQ(list.size(), 1u) << "its composite, which it runs off, joins the list";
            EXPECT_EQ(list[0], cps);
        } else {
            EXPECT_LT(gap(start_point(i), {low, 0, 0}), RES_linear());
            EXPECT_LT(gap(end_point(i), {high, 0, 0}), RES_linear());
        }
    }
}

TEST_F(BoundIntersections, OnlyCompositesJoinTheListToGrow)
{
    CPS_s* cps = composite();
    PARASURF_s* para = GDS_create_parasurf(cps, 0, 0, '+', DS_permanent);
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    INTERSECTION_s* free_curve = x_axis(0, 0.4);
    struct {
        const char* what;
        std::vector<node*> added;
        std::vector<CPS_s*> want;
    } const cases[] = {
        {"a composite", {as_node(cps)}, {cps}},
        {"a composite twice", {as_node(cps), as_node(cps)}, {cps}},
        {"a patch of it", {as_node(para)}, {cps}},
        {"a plane", {as_node(plane)}, {}},
        {"a plane and a patch", {as_node(plane), as_node(para), as_node(cps)}, {cps}},
    };
    for (const auto& c : cases) {
        std::vector<CPS_s*> list;
        for (node* s : c.added) MOD__update_list(&list, s, free_curve);
        EXPECT_EQ(list, c.want) << c.what;
    }
    // The composite of each side is named whether or not it runs outside.
    INTERSECTION_s* on_patch = x_axis(0.2, 0.8, as_node(para));
    CPS_s* composites[2] = {nullptr, nullptr};
    EXPECT_FALSE(MOD__intersection_runs_outside(on_patch, composites));
    EXPECT_EQ(composites[0], nullptr);
    EXPECT_EQ(composites[1], cps);
}

TEST_F(BoundIntersections, ThePartWalkGrowsOnlyTheCompositesACurveRunsOff)
{
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    CPS_s* inside_cps = composite();
    CPS_s* outside_cps = composite();
    INTERSECTION_s* inside = on_composite(inside_cps, 0.25, 0.75);
    INTERSECTION_s* outside = on_composite(outside_cps, 0.25, 1.5);
    for (INTERSECTION_s* i : {inside, outside}) {
        i->owner = as_node(body);
        mod_chains::push_geometry(as_node(body), &body->curve, as_node(i));
    }
    LIMIT_s* inside_start = inside->start;
    MOD__rcv_bound_intersections(as_node(body), true);
    EXPECT_EQ(inside->start, inside_start) << "a curve inside its composite is not touched";
    EXPECT_EQ(GDS_hvecs(inside->start->hvec)[0].u[1], 0.25);
    EXPECT_EQ(columns(inside_cps), 1);
    EXPECT_EQ(columns(outside_cps), 3) << "a column at each open u end";
    EXPECT_EQ(GDS_hvecs(outside->end->hvec)[0].u[1], NULL_DOUBLE) << "side parameters on a grown composite";
    EXPECT_EQ(GDS_hvecs(outside->start->hvec)[0].u[1], NULL_DOUBLE);
}

// Without the all-good flag an assembly carrying bad foreign geometry is
// passed over as a body would be: nothing of it is bounded or grown.
TEST_F(BoundIntersections, APartCarryingBadForeignGeometryIsPassedOverWithoutTheAllGoodFlag)
{
    // The pre-pass finds the definition that marks bad foreign geometry.
    LIST_s* no_parts = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* deferred = LIS_create(LIS_pointer_type, LIS_temporary);
    unsigned char sp_kind = 0, all_good_flag = 1;
    ASSERT_TRUE(MOD__rcv_prepare_pe(nullptr, no_parts, deferred, &sp_kind, &all_good_flag));
    LIS_free(no_parts);
    LIS_free(deferred);
    ATTRIB_DEF_s* bad = ASS_find_attdef_by_name("ZEL/RADA_BAD_FG", 0);
    ASSERT_NE(bad, nullptr);
    struct bound_bad_fg_case {
        bool assembly, all_good;
        int columns;
    };
    const bound_bad_fg_case cases[] = {
        {true, false, 1}, {true, true, 3}, {false, false, 1}, {false, true, 3}};
    for (const bound_bad_fg_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "assembly " << c.assembly << " all good " << c.all_good);
        node* part = c.assembly ? permanent(ASSEMBLY_nt) : build_cube(false).body;
        node** chain = c.assembly ? &reinterpret_cast<ASSEMBLY_s*>(part)->curve : &reinterpret_cast<BODY_s*>(part)->curve;
        CPS_s* cps = composite();
        INTERSECTION_s* outside = on_composite(cps, 0.25, 1.5);
        outside->owner = part;
        mod_chains::push_geometry(part, chain, as_node(outside));
        ATTRIBUTE_s* mark = ASS_make_attrib(bad);
        ASSERT_EQ(ASS_attach_attrib(as_node(outside), mark), MOD_done);
        ASSERT_TRUE(MOD__part_has_bad_fg(part, part));
        MOD__rcv_bound_intersections(part, c.all_good);
        EXPECT_EQ(columns(cps), c.columns);
    }
}

TEST_F(BoundIntersections, BlendBoundPointsArePlacedAcrossTheBlendBeforeTheBoxTest)
{
    // A blend between the plane z = 0 (side 0, range 0.5) and a composite
    // lying in z = 0.5 over [0, 1] x [-1, 1] (side 1): a point of the plane
    // moved 0.5 along its normal lands on the composite.
    const double grid[] = {0, -1, 0.5, 1, -1, 0.5, 0, 1, 0.5, 1, 1, 0.5};
    const double knots[] = {0, 0, 1, 1};
    CPS_s* cps = GDS_create_cps(
        nullptr, GDS_create_bspline_surf(3, 2, 2, 2, 2, grid, knots, false, knots, false, DS_permanent), '+',
        DS_permanent);
    PLANE_s* floor = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    LINE_s* spine = GDS_create_line({0, 0, 0.25}, {1, 0, 0}, DS_permanent);
    BLENDED_EDGE_s* blend = GDS_create_blended_edge(GDS_blend_side{as_node(floor), 0.5, 1, 'R'},
                                                    GDS_blend_side{as_node(cps), 0.5, 1, 'R'}, as_node(spine), '_',
                                                    nullptr, nullptr, '+', DS_permanent);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(cps));
    double u = 0, v = 0;
    MOD__parms_on_surf(&u, &v, {0.3, 0.2, 0}, blend, 1);
    ASSERT_NE(u, NULL_DOUBLE);
    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, u, v, as_node(cps), false, false), 0);
    EXPECT_LT(gap(on.pvec, {0.3, 0.2, 0.5}), RES_linear());

    // The curve on the blend's boundary 1 runs outside where its points
    // land off the composite; its side's composite is the composite.
    BLEND_BOUND_s* bound = GDS_create_blend_bound(as_node(blend), 1, '+', DS_permanent);
    PLANE_s* across = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
    for (double x : {0.5, -0.5}) {
        hvec a = GDS_bare_hvec({0.25, 0, 0}), b = GDS_bare_hvec({x, 0, 0});
        INTERSECTION_s* i =
            GDS_create_intersection(as_node(across), as_node(bound), 'L', &a, 'L', &b, DS_permanent);
        CPS_s* composites[2] = {nullptr, nullptr};
        EXPECT_EQ(MOD__intersection_runs_outside(i, composites), x < 0) << x;
        EXPECT_EQ(composites[1], cps) << x;
    }
}

}  // namespace
