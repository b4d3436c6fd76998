// Composite geometry of older files turned into B-geometry on a received
// body: a cube whose edges and faces are moved onto "PARACURVE" and
// "PARASURF" references into composites built here. Pieces must reproduce
// their composites at the converted parameters, share nodes and rings where
// two references name one piece, carry the identifiers the conversion
// gives, and a reference outside its composite must fail the conversion
// before anything changes.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <cmath>
#include <utility>
#include <vector>

#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/spl.h"
#include "kernel/transfer/mod.h"
#include "kernel/transfer/mod_rcv_walk.h"
#include "tests/kernel/maths/bge_reference.h"

namespace {

using receive_test::ReceiveDriver;
using mod_rcv::as_node;
using mod_rcv::geometry_chain;
using mod_rcv::next_of;
using mod_rcv::owner_of;
using mod_rcv::previous_of;

double gap(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

// The point of a clamped non-rational B-spline of 3-d vertices at t.
vector bspline_point(const std::vector<double>& knots, const std::vector<double>& vertices, int order, double t)
{
    return bge_reference::de_boor_point(knots, vertices, order, t);
}

// A C2 cubic of three segments over 0, 0, 0, 0, 1, 2, 3, 3, 3, 3; with
// `closed` its last vertex is its first (the ends meet at a corner).
const std::vector<double> c2_knots{0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
std::vector<double> c2_vertices(bool closed)
{
    std::vector<double> v{0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0, 4, 2, -1, 5, 0, 0};
    if (closed) v[15] = v[16] = v[17] = 0;
    return v;
}

// 5 x 5 vertices of a bicubic over 0, 0, 0, 0, 1, 2, 2, 2, 2 both ways:
// 2 x 2 patches, C2 inside, open both ways.
const std::vector<double> bicubic_knots{0, 0, 0, 0, 1, 2, 2, 2, 2};
// With `closed` the last column of vertices is the first: the surface
// closes in u at a crease.
std::vector<double> bicubic_vertices(bool closed = false)
{
    std::vector<double> v;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const int k = closed && i == 4 ? 0 : i;
            const double x = closed ? std::cos(1.4 * k) : k, y = closed ? std::sin(1.4 * k) : 0;
            v.insert(v.end(), {x, closed ? y : double(j), closed ? double(j) : 0.1 * std::sin(i + 2.0 * j)});
        }
    return v;
}
vector bicubic_point(const std::vector<double>& vertices, double u, double v)
{
    std::vector<double> column;
    for (int j = 0; j < 5; ++j) {
        const std::vector<double> row(vertices.begin() + j * 15, vertices.begin() + j * 15 + 15);
        const vector p = bspline_point(bicubic_knots, row, 4, u);
        column.insert(column.end(), {p.x, p.y, p.z});
    }
    return bspline_point(bicubic_knots, column, 4, v);
}

void push(node** head, node* g)
{
    next_of(g) = *head;
    previous_of(g) = nullptr;
    if (*head != nullptr) previous_of(*head) = g;
    *head = g;
}

void unlink(node** head, node* g)
{
    if (next_of(g) != nullptr) previous_of(next_of(g)) = previous_of(g);
    if (previous_of(g) != nullptr) next_of(previous_of(g)) = next_of(g);
    else if (*head == g) *head = next_of(g);
    next_of(g) = previous_of(g) = nullptr;
    owner_of(g) = nullptr;
}

int count_of_type(node* chain, int type)
{
    int n = 0;
    for (node* g : geometry_chain(chain)) n += DS_node_type(g) == type ? 1 : 0;
    return n;
}

class CompositeConversion : public ReceiveDriver {
protected:
    void SetUp() override
    {
        ReceiveDriver::SetUp();
        cube = build_cube(false);
        body = reinterpret_cast<BODY_s*>(cube.body);
    }

    EDGE_s* edge(int k) { return reinterpret_cast<EDGE_s*>(cube.edges[k]); }
    FACE_s* face(int k) { return reinterpret_cast<FACE_s*>(cube.faces[k]); }

    CPC_s* composite_curve(bool closed, int id)
    {
        const std::vector<double> v = c2_vertices(closed);
        BSPLINE_CURVE_s* b = GDS_create_bspline_curve(3, 4, 6, v.data(), c2_knots.data(), false, DS_permanent);
        CPC_s* cpc = GDS_create_cpc(nullptr, b, DS_permanent);
        SPL_cpc_ensure_bezier(cpc);
        cpc->node_id = id;
        return cpc;
    }

    CPS_s* composite_surface(int id, bool closed = false)
    {
        const std::vector<double> v = bicubic_vertices(closed);
        BSPLINE_SURF_s* b = GDS_create_bspline_surf(3, 5, 5, 4, 4, v.data(), bicubic_knots.data(), false,
                                                   bicubic_knots.data(), false, DS_permanent);
        CPS_s* cps = GDS_create_cps(nullptr, b, '+', DS_permanent);
        SPL_cps_ensure_bezier(cps);
        cps->node_id = id;
        return cps;
    }

    // Edge k moved onto segment `seg` of the composite.
    PARACURVE_s* on_segment(int k, CPC_s* cpc, int seg, int id)
    {
        PARACURVE_s* p = GDS_create_paracurve(cpc, static_cast<short>(seg), DS_permanent);
        p->node_id = id;
        MOD_attach_geometric_owner(as_node(cpc), as_node(p));
        unlink(&body->boundary_curve, edge(k)->curve);
        edge(k)->curve = as_node(p);
        p->owner = as_node(edge(k));
        push(&body->boundary_curve, as_node(p));
        return p;
    }

    // Face k moved onto patch (col, row) of the composite.
    PARASURF_s* on_patch(int k, CPS_s* cps, int col, int row, int id)
    {
        PARASURF_s* s = GDS_create_parasurf(cps, static_cast<short>(col), static_cast<short>(row), '+', DS_permanent);
        s->node_id = id;
        MOD_attach_geometric_owner(as_node(cps), as_node(s));
        unlink(&body->boundary_surface, face(k)->surface);
        face(k)->surface = as_node(s);
        s->owner = as_node(face(k));
        push(&body->boundary_surface, as_node(s));
        return s;
    }

    // Runs the conversion, failing the test on an unwind.
    bool convert()
    {
        return ERR_protect([&] { return MOD__convert_b_geom_part(cube.body); },
                           [](const ERR_record& r) {
                               ADD_FAILURE() << "unwound in " << r.routine << ": class " << r.error_class;
                               return false;
                           });
    }

    // The curve at 50 parameters of [low, high] of the composite against
    // the spline it was built from, at the converted parameters.
    void expect_reproduces(node* curve, const std::vector<double>& converted, const std::vector<double>& vertices)
    {
        for (double t : converted) {
            cvec c{};
            ASSERT_EQ(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 0) << t;
            EXPECT_LT(gap(c.pvec, bspline_point(c2_knots, vertices, 4, t)), 1e-10) << t;
        }
    }

    cube_nodes cube;
    BODY_s* body = nullptr;
};

std::vector<double> converted_parms(CPC_s* cpc, double low, double high)
{
    std::vector<double> out;
    for (int k = 0; k < 50; ++k) out.push_back(SPL_cpc_parm_to_bspline(low + (high - low) * k / 49.0, cpc));
    return out;
}

TEST_F(CompositeConversion, ReferencesOutsideTheirCompositeFailBeforeAnythingChanges)
{
    // A three-segment curve and a 2 x 2 patch surface; each case puts one
    // reference out of range on an edge and a face of its own, and is put
    // back in range after it, so that only its own reference is wrong.
    struct {
        int seg, col, row;
    } const cases[] = {{7, 0, 0}, {3, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, 0, -1}, {0, -3, 1}};
    CPC_s* cpc = composite_curve(false, 900);
    ASSERT_EQ(cpc->bezier->segment_count, 3);
    CPS_s* cps = composite_surface(901);
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "seg " << c.seg << " col " << c.col << " row " << c.row);
        PARACURVE_s* p = on_segment(k, cpc, c.seg, 910 + k);
        PARASURF_s* s = on_patch(k, cps, c.col, c.row, 920 + k);
        EXPECT_FALSE(convert());
        EXPECT_EQ(edge(k)->curve, as_node(p));
        EXPECT_EQ(face(k)->surface, as_node(s));
        EXPECT_EQ(DS_node_type(p->cpc), CPC_nt);
        p->seg = 0;
        s->col = s->row = 0;
        ++k;
    }
}

TEST_F(CompositeConversion, ACompositeOfAnOrderNoConversionCanWorkIsACorruptFile)
{
    // An older file's two-segment Bezier composite of order 23171 (whose
    // k x k conversion basis wraps to a small block in 32 bits) or 16384
    // (wraps negative): the conversion ends in the corrupt-data failure the
    // receive answers as a corrupt file, and the edge keeps its reference.
    // A sound order is converted.
    for (const int order : {23171, 16384, 5}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        cube = build_cube(false);  // a cube of its own for each case
        body = reinterpret_cast<BODY_s*>(cube.body);
        const int k = 0;
        node* segments[2];
        for (int s = 0; s < 2; ++s) {
            std::vector<double> v;
            for (int i = 0; i < order; ++i) {
                const double x = s + static_cast<double>(i) / (order - 1);
                v.insert(v.end(), {x, 0.5 * x, 0.0});
            }
            segments[s] = as_node(GDS_create_basic_segment(3, order, v.data(), DS_permanent));
        }
        CPC_s* cpc = GDS_create_cpc(
            GDS_create_bezier_curve(3, 2, static_cast<short>(order), segments, 'U', DS_permanent), nullptr,
            DS_permanent);
        cpc->node_id = 940;
        PARACURVE_s* p = on_segment(k, cpc, 1, 950);
        const auto failure = ERR_protect(
            [&] {
                MOD__convert_b_geom_part(cube.body);
                return std::pair<int, int>{0, 0};
            },
            [](const ERR_record& r) { return std::pair<int, int>{r.error_class, r.code}; });
        if (order == 5) {
            EXPECT_EQ(failure, std::make_pair(0, 0));
            EXPECT_EQ(DS_node_type(edge(k)->curve), B_CURVE_nt);
        } else {
            EXPECT_EQ(failure, std::make_pair(ERR_exception, DS_code_corrupt));
            EXPECT_EQ(edge(k)->curve, as_node(p));
            EXPECT_EQ(DS_node_type(p->cpc), CPC_nt);
        }
    }
}

TEST_F(CompositeConversion, OpenCurveWithoutDiscontinuitiesBecomesOnePieceWithTheCompositeId)
{
    CPC_s* cpc = composite_curve(false, 700);
    on_segment(0, cpc, 1, 701);
    const std::vector<double> parms = converted_parms(cpc, 0, 3);
    ASSERT_TRUE(convert());
    node* curve = edge(0)->curve;
    ASSERT_EQ(DS_node_type(curve), B_CURVE_nt);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(curve)->node_id, 700);
    EXPECT_EQ(owner_of(curve), as_node(edge(0)));
    expect_reproduces(curve, parms, c2_vertices(false));
    EXPECT_EQ(count_of_type(body->boundary_curve, PARACURVE_nt), 0);
    EXPECT_EQ(count_of_type(body->boundary_curve, CPC_nt), 0);
}

TEST_F(CompositeConversion, TwoReferencesToOnePieceShareItsCurveAndTheirEdgesFormARing)
{
    CPC_s* cpc = composite_curve(false, 700);
    on_segment(0, cpc, 0, 701);
    on_segment(1, cpc, 2, 702);
    ASSERT_TRUE(convert());
    ASSERT_EQ(DS_node_type(edge(0)->curve), B_CURVE_nt);
    EXPECT_EQ(edge(0)->curve, edge(1)->curve);
    EXPECT_EQ(edge(0)->next_on_curve, edge(1));
    EXPECT_EQ(edge(1)->next_on_curve, edge(0));
    EXPECT_EQ(edge(0)->previous_on_curve, edge(1));
    EXPECT_EQ(edge(1)->previous_on_curve, edge(0));
    EXPECT_EQ(count_of_type(body->boundary_curve, B_CURVE_nt), 1);
    EXPECT_EQ(count_of_type(body->boundary_curve, CPC_nt), 0);
}

TEST_F(CompositeConversion, ClosedCurveSplitsAtSegmentOneAndASegmentOnTheBreakStartsThere)
{
    CPC_s* cpc = composite_curve(true, 700);
    on_segment(0, cpc, 0, 701);
    on_segment(1, cpc, 1, 702);
    on_segment(2, cpc, 2, 703);
    const std::vector<double> first = converted_parms(cpc, 0, 1), second = converted_parms(cpc, 1, 3);
    ASSERT_TRUE(convert());
    node* a = edge(0)->curve;
    node* b = edge(1)->curve;
    ASSERT_EQ(DS_node_type(a), B_CURVE_nt);
    ASSERT_EQ(DS_node_type(b), B_CURVE_nt);
    EXPECT_NE(a, b);
    EXPECT_EQ(edge(2)->curve, b) << "segment 1 lies on the break at 1.0: the second piece";
    // The chain is worked from its head, where edge 2's reference was put
    // last: the second piece is made first and keeps the composite's id; the
    // first piece, made later, takes its reference's.
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(b)->node_id, 700);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(a)->node_id, 701);
    expect_reproduces(a, first, c2_vertices(true));
    expect_reproduces(b, second, c2_vertices(true));
}

TEST_F(CompositeConversion, SurfaceBecomesOnePieceAndFaceBoxesMoveIntoItsParameters)
{
    CPS_s* cps = composite_surface(800);
    on_patch(0, cps, 1, 0, 801);
    face(0)->u_int = interval{0.25, 0.75};
    face(0)->v_int = interval{NULL_DOUBLE, NULL_DOUBLE};
    const double u_low = SPL_cps_u_parm_to_bspline(1.25, cps), u_high = SPL_cps_u_parm_to_bspline(1.75, cps);
    std::vector<std::pair<double, double>> parms;
    for (int i = 0; i < 50; ++i)
        parms.emplace_back(SPL_cps_u_parm_to_bspline(2.0 * i / 49.0, cps), SPL_cps_v_parm_to_bspline(2.0 * (i % 7) / 6.0, cps));
    ASSERT_TRUE(convert());
    node* s = face(0)->surface;
    ASSERT_EQ(DS_node_type(s), B_SURFACE_nt);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(s)->node_id, 800);
    EXPECT_EQ(owner_of(s), as_node(face(0)));
    EXPECT_DOUBLE_EQ(face(0)->u_int.low, u_low);
    EXPECT_DOUBLE_EQ(face(0)->u_int.high, u_high);
    EXPECT_EQ(face(0)->v_int.low, NULL_DOUBLE) << "a null interval stays null";
    const std::vector<double> v = bicubic_vertices();
    for (auto [u, w] : parms) {
        svec p{};
        ASSERT_EQ(QSU_svec_at_parms(&p, nullptr, 0, 0, u, w, s, false, false), 0);
        EXPECT_LT(gap(p.pvec, bicubic_point(v, u, w)), 1e-10) << u << ", " << w;
    }
    EXPECT_EQ(count_of_type(body->boundary_surface, PARASURF_nt), 0);
    EXPECT_EQ(count_of_type(body->boundary_surface, CPS_nt), 0);
}

// Each end of a face's parameter box moves into the new surface's
// parameters on its own: a null end stays null, the other is converted.
TEST_F(CompositeConversion, EachEndOfAFaceBoxIsConvertedOnItsOwn)
{
    struct composite_box_case {
        double low, high;
    };
    const composite_box_case cases[] = {{0.25, 0.75}, {NULL_DOUBLE, 0.75}, {0.25, NULL_DOUBLE}};
    for (const composite_box_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high);
        cube = build_cube(false);
        body = reinterpret_cast<BODY_s*>(cube.body);
        CPS_s* cps = composite_surface(800);
        on_patch(0, cps, 1, 0, 801);
        face(0)->u_int = interval{c.low, c.high};
        const double low = c.low == NULL_DOUBLE ? NULL_DOUBLE : SPL_cps_u_parm_to_bspline(1 + c.low, cps);
        const double high = c.high == NULL_DOUBLE ? NULL_DOUBLE : SPL_cps_u_parm_to_bspline(1 + c.high, cps);
        ASSERT_TRUE(convert());
        EXPECT_DOUBLE_EQ(face(0)->u_int.low, low);
        EXPECT_DOUBLE_EQ(face(0)->u_int.high, high);
    }
}

TEST_F(CompositeConversion, ClosedSurfaceSplitsAtItsMiddleParameter)
{
    CPS_s* cps = composite_surface(800, true);
    on_patch(0, cps, 0, 0, 801);
    on_patch(1, cps, 1, 1, 802);
    on_patch(2, cps, 0, 1, 803);
    std::vector<std::pair<double, double>> first, second;
    for (int i = 0; i < 50; ++i) {
        const double w = SPL_cps_v_parm_to_bspline(2.0 * (i % 10) / 9.0, cps);
        first.emplace_back(SPL_cps_u_parm_to_bspline(i / 49.0, cps), w);
        second.emplace_back(SPL_cps_u_parm_to_bspline(1 + i / 49.0, cps), w);
    }
    ASSERT_TRUE(convert());
    node* a = face(0)->surface;
    node* b = face(1)->surface;
    ASSERT_EQ(DS_node_type(a), B_SURFACE_nt);
    ASSERT_EQ(DS_node_type(b), B_SURFACE_nt);
    EXPECT_NE(a, b);
    EXPECT_EQ(face(2)->surface, a) << "v is open and smooth: column 0 is one piece";
    EXPECT_EQ(face(0)->next_on_surface, face(2));
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(a)->node_id, 800);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(b)->node_id, 802);
    const std::vector<double> v = bicubic_vertices(true);
    for (auto [piece, parms] : {std::pair{a, &first}, std::pair{b, &second}})
        for (auto [u, w] : *parms) {
            svec p{};
            ASSERT_EQ(QSU_svec_at_parms(&p, nullptr, 0, 0, u, w, piece, false, false), 0);
            EXPECT_LT(gap(p.pvec, bicubic_point(v, u, w)), 1e-10) << u << ", " << w;
        }
}

TEST_F(CompositeConversion, ConstructionSurfaceOwnedByAnotherEntityFailsTheConversion)
{
    CPS_s* cps = composite_surface(800);
    cps->owner = as_node(face(0));
    push(&body->surface, as_node(cps));
    EXPECT_FALSE(convert());
    EXPECT_EQ(body->surface, as_node(cps));
}

TEST_F(CompositeConversion, ConstructionCompositesAreReplacedInPlace)
{
    CPS_s* cps = composite_surface(800);
    cps->owner = as_node(body);
    push(&body->surface, as_node(cps));
    CPC_s* cpc = composite_curve(false, 801);
    cpc->owner = as_node(body);
    push(&body->curve, as_node(cpc));
    ASSERT_TRUE(convert());
    ASSERT_EQ(DS_node_type(body->surface), B_SURFACE_nt);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(body->surface)->node_id, 800);
    EXPECT_EQ(owner_of(body->surface), as_node(body));
    ASSERT_EQ(DS_node_type(body->curve), B_CURVE_nt);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(body->curve)->node_id, 801);
}

// Foreign geometry built on a construction composite follows it to its
// replacement: it owns the new surface and names it.
TEST_F(CompositeConversion, ForeignGeometryOnAConstructionCompositeFollowsItsReplacement)
{
    CPS_s* cps = composite_surface(800);
    cps->owner = as_node(body);
    push(&body->surface, as_node(cps));
    auto* foreign = reinterpret_cast<PE_SURF_s*>(permanent(PE_SURF_nt, 1));
    foreign->type = 'I';
    foreign->sense = '+';
    foreign->internal_geom[0] = as_node(cps);
    MOD_attach_geometric_owner(as_node(cps), as_node(foreign));
    ASSERT_TRUE(convert());
    node* fresh = body->surface;
    ASSERT_EQ(DS_node_type(fresh), B_SURFACE_nt);
    EXPECT_EQ(foreign->internal_geom[0], fresh);
    bool owns = false;
    for (GEOMETRIC_OWNER_s* o : mod_rcv::owners_of(fresh)) owns = owns || o->owner == as_node(foreign);
    EXPECT_TRUE(owns);
}

// An intersection between a plane and a flat B-surface (already B-geometry
// in the file) with side parameters that do not match its point: the plane
// side keeps its values, the B-surface side is placed again.
TEST_F(CompositeConversion, IntersectionIsReparameterisedOnlyOnItsBSurfaceSide)
{
    // u runs slowest in the vertex array: u along x, v along y.
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_SURFACE_s* flat = GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                     false, false, false, false, 3, '+', DS_permanent);
    PLANE_s* plane = GDS_create_plane({0, 0.5, 0}, {0, 1, 0}, DS_permanent, null_vector);
    auto h = [](double x) {
        hvec r = GDS_bare_hvec({x, 0.5, 0});
        r.u[0] = 0.125;
        r.v[0] = 0.375;
        r.u[1] = r.v[1] = 7.0;
        return r;
    };
    const hvec start = h(0.25), end = h(0.75);
    INTERSECTION_s* i = GDS_create_intersection(as_node(plane), as_node(flat), 'L', &start, 'L', &end, DS_permanent);
    push(&body->boundary_curve, as_node(i));
    ASSERT_TRUE(convert());
    for (auto [limit, x] : {std::pair{i->start, 0.25}, std::pair{i->end, 0.75}}) {
        const hvec& got = GDS_hvecs(limit->hvec)[0];
        EXPECT_EQ(got.u[0], 0.125);
        EXPECT_EQ(got.v[0], 0.375);
        EXPECT_NEAR(got.u[1], x, 1e-10);
        EXPECT_NEAR(got.v[1], 0.5, 1e-10);
    }
}

}  // namespace
